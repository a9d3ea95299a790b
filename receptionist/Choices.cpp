/*
 * Edits rows of the data module's shared table choicesTblChoices1 in a grid, with two refusing
 * hooks on that table for as long as the form lives. The constructor chains the hooks onto the
 * handlers it finds, and the destructor puts those back. FormCreate opens the table and then binds
 * the grid; FormClose posts a pending edit before closing the table, so the title check also runs
 * on the way out. Both hooks refuse by showing a message and raising the silent Abort exception.
 */
#include "receptionist/Choices.h"

#include "framework/gui/Dialogs.h"
#include "framework/rtl/SysUtils.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uFormParts.h"

namespace receptionist {

namespace {

const char* const SCannotConnect = "Cannot connect to the \"events\" table at thist time !";
const char* const SOnlyNine = "Please note only 9 events are allowed !";
const char* const SEmptyTitle = "An event title cannot be empty !   Please type a title for this event.";

}  // namespace

TfrmChoices::TfrmChoices(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmChoices");
  SetCaption("Event List Titles");
  BorderIcons = {biSystemMenu};
  Position = poScreenCenter;
  CloseOnEscape = true;
  SetClientWidth(330);
  SetClientHeight(330);
  SetFormFont(this, "Arial", -12, false);
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  Exit1 = new TMenuItem(this);
  Exit1->SetName("Exit1");
  Exit1->Caption = "E&xit";
  // Close() goes through FormClose, so leaving by the menu also posts a title still being typed.
  Exit1->OnClick = [this](TObject*) { Close(); };
  MainMenu1->Items()->Add(Exit1);
  SetMenu(MainMenu1);

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetBounds(10, 8, 310, 28);
  Panel1->SetCaption("Type over any event title to make changes");

  theGrid = new TxqDBGrid(this);
  theGrid->SetName("theGrid");
  theGrid->SetParent(this);
  theGrid->SetBounds(30, 44, 270, 214);
  TStringList Columns;
  Columns.Add(FormatSelectedLine("EventNumber", "7", "Item", "T", ""));
  Columns.Add(FormatSelectedLine("EventName", "17", "Event Title", "F", ""));
  theGrid->SetSelected(&Columns);
  theGrid->SetShowHorzScrollBar(false);
  theGrid->SetShowVertScrollBar(false);
  theGrid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                       dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit, dgWordWrap});
  theGrid->SetTitleButtons(false);
  TFont TitleFont;
  TitleFont.SetName("Arial");
  TitleFont.SetHeight(-13);
  TitleFont.SetStyle(TFontStyles{fsBold});
  theGrid->SetTitleFont(&TitleFont);
  theGrid->OnCalcCellColors = [this](TObject* S, TField* F, TGridDrawState St, bool H, TFont* AF, TBrush* AB) {
    theGridCalcCellColors(S, F, St, H, AF, AB);
  };

  auto* Note = NewLabel(this, this, "lblOther",
                        "It is recommended that the event  \"Other\"  remain unchanged ... it is a \" catch all \" "
                        "category.",
                        20, 266, 290, 40);
  Note->SetWordWrap(true);

  TVmxTable* Choices = dm1->choicesTblChoices1;
  // The earlier handlers must be saved before the assignments below, or each hook would end up
  // calling itself.
  FOldBeforePost = Choices->BeforePost;
  FOldBeforeDelete = Choices->BeforeDelete;
  Choices->BeforePost = [this](TDataSet* D) {
    if (FOldBeforePost) FOldBeforePost(D);
    // Trimmed first, so a title of three spaces is refused like an empty one. The exception stops
    // the post and the typed row stays in edit state.
    if (Trim(D->FieldByName("EventName")->AsString()).empty()) {
      MessageDlg(SEmptyTitle, mtInformation, mbOK, 0);
      Abort();
    }
  };
  Choices->BeforeDelete = [this](TDataSet* D) {
    if (FOldBeforeDelete) FOldBeforeDelete(D);
    MessageDlg(SOnlyNine, mtInformation, mbOK, 0);
    Abort();
  };
  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

TfrmChoices::~TfrmChoices() {
  // The hooks capture this form, so leaving them on the table would let a later post call into a
  // destroyed object. With the data module already gone there is nothing to restore.
  if (!dm1) return;
  dm1->choicesTblChoices1->BeforePost = FOldBeforePost;
  dm1->choicesTblChoices1->BeforeDelete = FOldBeforeDelete;
}

void TfrmChoices::FormCreate(TObject*) {
  try {
    dm1->choicesTblChoices1->Open();
  } catch (const Exception& E) {
    // A full disk, a folder the user may not write or one gone: the window does not open empty;
    // the command that opens it tells the cause.
    if (RefusesChanges(E)) throw;
    MessageDlg(SCannotConnect, mtInformation, mbOK, 0);
  }
  // Reached after a failed open too: the grid is then bound to a closed table, which is why
  // FormActivate tests Active.
  theGrid->SetDataSource(dm1->dschoicesTblChoices1);
}

void TfrmChoices::FormActivate(TObject*) {
  if (theGrid->CanFocus()) theGrid->SetFocus();
  // Starts the editor on the title column, not on the number.
  if (dm1->choicesTblChoices1->Active()) theGrid->SetSelectedField(dm1->choicesTblChoices1->FieldByName("EventName"));
}

void TfrmChoices::theGridCalcCellColors(TObject*, TField* Field, TGridDrawState, bool, TFont* AFont, TBrush*) {
  AFont->SetColor(Field && Field->FieldName() == "EventNumber" ? clBlack : clBlue);
}

void TfrmChoices::FormClose(TObject*, TCloseAction& Action) {
  TVmxTable* Choices = dm1->choicesTblChoices1;
  // A table that is browsing or closed has nothing to post.
  if (Choices->State() == dsEdit || Choices->State() == dsInsert) {
    try {
      Choices->Post();
    } catch (const EAbort&) {
      // An empty title: the editor stays open on it.
      Action = caNone;
      // Returning here skips Close, which would discard the unposted row.
      return;
    }
  }
  Choices->Close();
}

}  // namespace receptionist
