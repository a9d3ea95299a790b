/*
 * Lets the user retype display names in the rows of dm1's board table and carries each rename over
 * to the history rows. While the window exists, its handlers sit on the shared table: the start of
 * an edit notes the stored name, the start of a post checks the new one and notes the old and new
 * pair, and the end of the post updates EventLog with that pair. Closing posts an edit still open,
 * so it passes through the same steps. dm1 must exist before the window is made.
 */
#include "receptionist/uEditNames.h"

#include "framework/gui/Dialogs.h"
#include "framework/rtl/SysUtils.h"
#include "receptionist/NewUser.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uFormParts.h"
#include "office/uModuleComponents.h"
#include "office/uStatusChange.h"

namespace receptionist {

namespace {

const char* const SEmptyName = "Please enter the employee's name !";
const char* const SHistoryNotRenamed = "The history log rows could not be renamed; they stay under the name ";

}  // namespace

TfrmEditNames::TfrmEditNames(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmEditNames");
  SetCaption("  Edit Employee Names");
  Position = poScreenCenter;
  SetClientWidth(520);
  SetClientHeight(420);
  SetFormFont(this, "Arial", -12, false);

  auto* Heading = NewLabel(this, this, "lblHeading", "Edit Employee Names", 16, 8);
  SetFormFont(Heading, "Arial", -16, true);
  NewLabel(this, this, "lblAddNote", "If adding a new employee, please exit and click \"Add Names\"", 16, 32);
  auto* Explain = NewLabel(this, this, "lblLoginNote",
                           "If you need to change a  \"Network Login Name\"  please  \"Delete\"  the employee and  "
                           "\"Add\"  them back in with the correct  login name.",
                           16, 52, 488, 32);
  Explain->SetWordWrap(true);

  dsEditNames = new TxqDataSource(this);
  dsEditNames->SetName("dsEditNames");
  // The grid works on the board's own table component, so the current row and the edit state are
  // shared with everything else that uses it.
  dsEditNames->SetDataSet(dm1->mainTblAbrelo1);
  xqDBGrid1 = new TxqDBGrid(this);
  xqDBGrid1->SetName("xqDBGrid1");
  xqDBGrid1->SetParent(this);
  xqDBGrid1->SetBounds(16, 92, 488, 270);
  TStringList Columns;
  Columns.Add(FormatSelectedLine("EmpName", "26", "Employee  Name", "F", ""));
  Columns.Add(FormatSelectedLine("Logon", "26", "Network Login Name", "T", ""));
  xqDBGrid1->SetSelected(&Columns);
  xqDBGrid1->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                         dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit, dgWordWrap});
  xqDBGrid1->SetTitleButtons(false);
  TFont TitleFont;
  TitleFont.SetName("Arial");
  TitleFont.SetHeight(-12);
  xqDBGrid1->SetTitleFont(&TitleFont);
  xqDBGrid1->SetDataSource(dsEditNames);
  xqDBGrid1->OnCalcCellColors = [this](TObject* S, TField* F, TGridDrawState St, bool H, TFont* AF, TBrush* AB) {
    xqDBGrid1CalcCellColors(S, F, St, H, AF, AB);
  };

  BitBtn1 = NewBitBtn(this, this, "BitBtn1", "  Close", 205, 376);
  BitBtn1->OnClick = [this](TObject*) { Close(); };
  Edit1 = NewEdit(this, this, "Edit1", 0, 376, 8, 0);
  Edit1->SetBorderStyle(bsNone);
  Edit1->SetTabStop(false);
  // It only takes the focus (to end the grid's edit as the window closes): in the window's own
  // colour it shows nothing beside the Close button.
  Edit1->SetColor(Color());

  sqlRenameHistory = NewQuery(this, "sqlRenameHistory", "VmxDatabase1_1");

  TVmxTable* Board = dm1->mainTblAbrelo1;
  // Kept so that the new handlers can call the earlier ones first and the destructor can put them
  // back; the new ones capture this window and must not outlive it.
  FOldBeforeEdit = Board->BeforeEdit;
  FOldBeforePost = Board->BeforePost;
  FOldAfterPost = Board->AfterPost;
  Board->BeforeEdit = [this](TDataSet* D) { BoardBeforeEdit(D); };
  Board->BeforePost = [this](TDataSet* D) { BoardBeforePost(D); };
  Board->AfterPost = [this](TDataSet* D) { BoardAfterPost(D); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TfrmEditNames::~TfrmEditNames() {
  // The data module clears dm1 when it is destroyed; its table can then no longer be reached.
  if (!dm1) return;
  TVmxTable* Board = dm1->mainTblAbrelo1;
  Board->BeforeEdit = FOldBeforeEdit;
  Board->BeforePost = FOldBeforePost;
  Board->AfterPost = FOldAfterPost;
}

void TfrmEditNames::FormClose(TObject*, TCloseAction&) {
  // Leaving the grid puts the cell editor's text into the row; the rename is written now, while the
  // editor still watches the post, not later by the board's refresh.
  if (Edit1->CanFocus()) Edit1->SetFocus();
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (Board->State() != dsEdit) return;
  try {
    Board->Post();
  } catch (const EAbort&) {
    // The name check ends a refused post with Abort after telling the user, so the edit is dropped
    // here without a second box.
    Board->Cancel();
  } catch (const EDatabaseError& E) {
    Board->Cancel();
    MessageDlg(E.Message, mtError, mbOK, 0);
  }
}

void TfrmEditNames::xqDBGrid1CalcCellColors(TObject*, TField* Field, TGridDrawState, bool, TFont* AFont, TBrush*) {
  // The login names are shown for reference only: grey, regular.
  if (Field && Field->FieldName() == "Logon") {
    AFont->SetColor(clGray);
    AFont->SetStyle(TFontStyles{});
  } else {
    AFont->SetColor(clBlack);
  }
}

void TfrmEditNames::BoardBeforeEdit(TDataSet* DataSet) {
  if (FOldBeforeEdit) FOldBeforeEdit(DataSet);
  FEditedName = DataSet->FieldByName("EmpName")->AsString();
}

void TfrmEditNames::BoardBeforePost(TDataSet* DataSet) {
  if (FOldBeforePost) FOldBeforePost(DataSet);
  // Cleared on each post, so a pair left by a post that failed after this check cannot rename
  // history later.
  FRenameFrom.clear();
  FRenameTo.clear();
  if (DataSet->State() != dsEdit) return;
  TField* Name = DataSet->FieldByName("EmpName");
  const std::string NewName = Trim(Name->AsString());
  if (NewName == FEditedName) return;
  // Changing "ann lee" to "Ann Lee" gives "ANN LEE" on both sides and skips the duplicate check,
  // as the name is still this row's own; "Ann Leigh" would be looked up.
  const bool OnlyCase = AnsiUpperCase(NewName) == AnsiUpperCase(FEditedName);
  if (NewName.empty() || (!OnlyCase && BoardValueTaken("EmpName", NewName))) {
    MessageDlg(NewName.empty() ? SEmptyName : SDuplicateDisplayName, mtError, mbOK, 0);
    // The stored name goes back into the field before Abort stops the post, and the rename pair
    // stays empty.
    Name->SetAsString(FEditedName);
    Abort();
  }
  // The trimmed name goes to both the row and the history update, so the two keep matching.
  Name->SetAsString(NewName);
  FRenameFrom = FEditedName;
  FRenameTo = NewName;
}

void TfrmEditNames::BoardAfterPost(TDataSet* DataSet) {
  if (FOldAfterPost) FOldAfterPost(DataSet);
  // Posts without a rename end here, as does a row whose stored name was empty: history rows
  // without a name are not given the new one.
  if (FRenameFrom.empty()) return;
  const std::string From = FRenameFrom, To = FRenameTo;
  FRenameFrom.clear();
  FRenameTo.clear();
  FEditedName = To;
  try {
    sqlRenameHistory->Close();
    sqlRenameHistory->SQL()->Clear();
    // Renaming Ann Lee to Ann Leigh sets Logon to "Ann Leigh" where it is "Ann Lee". The names
    // stand between double quotes in the statement, hence QuoteSQLText.
    sqlRenameHistory->SQL()->Add("Update EventLog Set Logon = \"" + QuoteSQLText(To) + "\"");
    sqlRenameHistory->SQL()->Add("Where Logon = \"" + QuoteSQLText(From) + "\"");
    sqlRenameHistory->ExecSQL();
    sqlRenameHistory->Close();
  } catch (const Exception& E) {
    sqlRenameHistory->Close();
    // The board row is already stored by now, so the failure is told and not passed on: the board
    // shows the new name, the history keeps the old one.
    MessageDlg(SHistoryNotRenamed + From + "\r\r" + E.Message, mtError, mbOK, 0);
  }
}

}  // namespace receptionist
