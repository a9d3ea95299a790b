/*
 * Shows everyone's board rows in a read-only grid that a timer re-reads, with filtered views for
 * people in, people out or one department. FormCreate opens the table, by its index when that can
 * be read; after that, Timer1 keeps the rows fresh, and Timer3 closes the board once it has been
 * left alone long enough. Menu moves go through GoTo and the Views filters through RunView, and
 * failures in them, as in the re-reads, end in Answered, which shares one record of what the user
 * was already told. The table belongs to the data module and outlives the form, so FormClose takes
 * the filter off and closes it.
 */
#include "individual/Summary.h"

#include "framework/gui/Dialogs.h"
#include "framework/os/Files.h"
#include "framework/rtl/SysUtils.h"
#include "individual/MainMenu.h"
#include "individual/uKestrinDataModule.h"
#include "office/uModuleComponents.h"
#include "office/uRepairAdvice.h"

namespace individual {

namespace {

const char* const SIndexFile = "Namesidx.ind";
const char* const SIndexDamaged = "The index file  \"Namesidx.ind\"  is missing or has become corrupt!";
const char* const SSelectedDept =
    "To see everyone in a particular department:\r\r1. Simply double click on any department in the \"DEPT\" "
    "column !\r2. Double click in the \"DEPT\" column again to see everyone !\r\r(hint: make sure everyone has "
    "been assigned to a department)";
const char* const SAllDepartments = "Double click again in the \"Department\" column to show everyone !";
// theGridCalcCellColors tests the same two spellings to colour a row, so a spelling added here or
// in SOutOnly has to be added there too.
const char* const SInOnly = "Situation = 'In' OR Situation = 'IN'";
const char* const SOutOnly = "Situation <> 'In' AND Situation <> 'IN'";
// The department column: the sixth mapped column, wherever the user moved the columns.
constexpr Integer DepartmentColumn = 5;

void SummaryInform(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK, 0); }

// Doubles each apostrophe so that the value cannot end its own literal: O'Neil becomes 'O''Neil'.
std::string Quoted(const std::string& Value) { return "'" + StringReplace(Value, "'", "''", rfReplaceAll) + "'"; }

}  // namespace

// Matches the department as typed and in upper, lower and capitalised form: "sALES" gives 'sALES',
// 'SALES', 'sales' and 'Sales'. Only the first letter is raised, so "front desk" gives "Front
// desk". The size test keeps substr(1) from throwing on an empty department, for which all four
// terms compare with ''.
std::string DepartmentFilter(const std::string& D) {
  const std::string Upper = UpperCase(D), Lower = LowerCase(D);
  const std::string Capital = Upper.substr(0, 1) + (Lower.size() > 1 ? Lower.substr(1) : std::string());
  return "AM_PM = " + Quoted(D) + " OR AM_PM = " + Quoted(Upper) + " OR AM_PM = " + Quoted(Lower) +
         " OR AM_PM = " + Quoted(Capital);
}

// Needs dm1 to exist already, since the menu and the grid take their table and data source from
// it. Both timers are created stopped: FormCreate starts Timer1 once the table is open, and
// FormShow starts Timer3.
TfrmSummary::TfrmSummary(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmSummary");
  SetCaption("  Summary");
  SetWidth(901);
  SetHeight(549);
  BorderIcons = TBorderIcons{biSystemMenu, biMinimize};
  SetFormStyle(fsStayOnTop);
  Position = poScreenCenter;
  CloseOnEscape = true;

  theGrid = new TxqDBGrid(this);
  theGrid->SetName("theGrid");
  theGrid->SetParent(this);
  theGrid->SetAlign(alClient);
  theGrid->ReadOnly = true;
  theGrid->SetColor(clSilver);
  theGrid->Ctl3D = false;
  theGrid->SetLineStyle(glsSingle);
  theGrid->LineColors()->SetDataColor(clGray);
  theGrid->LineColors()->SetHighlightColor(clWhite);
  theGrid->LineColors()->SetShadowColor(clGray);
  theGrid->LineColors()->SetFixedColor(clGray);
  theGrid->TitleFont()->SetName("Arial");
  theGrid->TitleFont()->SetHeight(-12);
  theGrid->TitleFont()->SetStyle({fsBold});
  theGrid->SetTitleButtons(true);
  theGrid->SetPadColumnStyle(pcsPadHeader);
  theGrid->SetMemoAttributes({mWordWrap, mGridShow});
  theGrid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                       dgTabs, dgConfirmDelete, dgCancelOnExit, dgWordWrap});
  // DepartmentColumn counts from zero in this list: AM_PM stands at 5. A column put in before it,
  // or a new order, means changing that constant as well.
  const struct {
    const char* Field;
    const char* Width;
    const char* Title;
  } Columns[] = {{"EmpName", "21", "NAME"},
                 {"Situation", "16", "STATUS"},
                 {"Back_At", "12", "RETURN TIME"},
                 {"Return_Date", "12", "RETURN  DATE"},
                 {"Job_Site", "32", "NOTES   (double click to open)"},
                 {"AM_PM", "12", "DEPT"},
                 {"Cell_Phone", "12", "Contact"}};
  for (const auto& C : Columns) theGrid->Selected()->Add(FormatSelectedLine(C.Field, C.Width, C.Title, "F", ""));
  theGrid->OnCalcCellColors = [this](TObject* S, TField* F, TGridDrawState St, bool H, TFont* Fo, TBrush* B) {
    theGridCalcCellColors(S, F, St, H, Fo, B);
  };
  theGrid->OnDblClick = [this](TObject* S) { theGridDblClick(S); };
  theGrid->OnMouseUp = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    theGridMouseUp(S, B, Sh, X, Y);
  };
  // A failure while the grid handles the user's input is judged as a menu move is in GoTo.
  theGrid->OnInputFailed = [this](TObject*, const Exception& E) { return MoveFailed(E); };

  BuildMenu();

  Timer1 = new TTimer(this);
  Timer1->SetName("Timer1");
  Timer1->SetEnabled(false);
  // 20 seconds between two re-reads of the board.
  Timer1->SetInterval(20000);
  Timer1->OnTimer = [this](TObject* S) { Timer1Timer(S); };
  Timer3 = new TTimer(this);
  Timer3->SetName("Timer3");
  Timer3->SetEnabled(false);
  // 14,400,000 ms is four hours.
  Timer3->SetInterval(14400000);
  Timer3->OnTimer = [this](TObject* S) { Timer3Timer(S); };

  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnResize = [this](TObject* S) { FormResize(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  OnQueryEndSession = [this](TMessage& M) { EndSessionQuery(M); };
  theGrid->SetDataSource(dm1->dssummaryTblAbrelo1);
  AfterConstruction();
}

// Covers a form destroyed without having gone through FormClose, which otherwise stops the timer.
TfrmSummary::~TfrmSummary() { Timer1->SetEnabled(false); }

void TfrmSummary::BuildMenu() {
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  // An empty name leaves the item unnamed, and a null action leaves it without a click handler, as
  // for the Views heading and the separators.
  auto Item = [this](TMenuItem* Parent, const char* Name, const char* Caption, std::function<void()> Action) {
    auto* I = new TMenuItem(this);
    if (*Name) I->SetName(Name);
    I->Caption = Caption;
    if (Action) I->OnClick = [Action](TObject*) { Action(); };
    Parent->Add(I);
    return I;
  };
  TMenuItem* Root = MainMenu1->Items();
  // The menu actions capture this pointer by value, because they run long after this method has
  // returned.
  TVmxTable* Table = dm1->summaryTblAbrelo1;
  Exit1 = Item(Root, "Exit1", "R&eturn", [this] { Close(); });
  Top1 = Item(Root, "Top1", "  T&op", [this, Table] { GoTo([Table] { Table->First(); }); });
  Bottom1 = Item(Root, "Bottom1", "   Bo&ttom", [this, Table] { GoTo([Table] { Table->Last(); }); });
  Views1 = Item(Root, "Views1", "   Views", nullptr);
  WhosINonly1 = Item(Views1, "WhosINonly1", "Show  IN only", [this] { WhosINonly1Click(this); });
  WhosOUT1 = Item(Views1, "WhosOUT1", "Show  OUT  only", [this] { WhosOUT1Click(this); });
  Item(Views1, "N1", "-", nullptr);
  ShowEveryone1 = Item(Views1, "ShowEveryone1", "Show  Everyone", [this] { ShowEveryone1Click(this); });
  Item(Views1, "N2", "-", nullptr);
  ShowSelectedDeptOnly1 =
      Item(Views1, "ShowSelectedDeptOnly1", "Show A Selected Dept Only", [this] { ShowSelectedDeptOnly1Click(this); });
  ShowAllDepartments1 =
      Item(Views1, "ShowAllDepartments1", "Show All Departments !", [this] { ShowAllDepartments1Click(this); });
  Item(Views1, "N3", "-", nullptr);
  GoToFirstName1 =
      Item(Views1, "GoToFirstName1", "Go To First Name", [this, Table] { GoTo([Table] { Table->First(); }); });
  GoToLastName1 =
      Item(Views1, "GoToLastName1", "Go To Last Name", [this, Table] { GoTo([Table] { Table->Last(); }); });
  SetMenu(MainMenu1);
}

// Tries the index first and falls back to opening without one. An exception that leaves this
// method also leaves Timer1 stopped, so no re-read starts on a table that did not open.
void TfrmSummary::FormCreate(TObject*) {
  TVmxTable* Table = dm1->summaryTblAbrelo1;
  if (FileExists(SIndexFile)) {
    try {
      Table->SetIndexName(SIndexFile);
      Table->Open();
      // A damaged index opens and fails at the first read: read the first row here.
      Table->First();
    } catch (const Exception& E) {
      // Closed before the failure is judged, so that the Active test below sees a closed table and
      // opens it without the index.
      Table->Close();
      // A folder gone, a full disk or one the user may not write is no damage of the index: the
      // own-status screen tells it as what it is.
      if (office::RefusesChanges(office::ClassifyFailure(E))) throw;
      SummaryInform(SIndexDamaged);
      ShowBoardRepairAdvice();
    }
  }
  // Reached with a closed table in two cases: no index file was there, or it turned out damaged.
  if (!Table->Active()) {
    Table->SetIndexName("");
    Table->Open();
  }
  if (Table->Filtered()) Table->SetFiltered(false);
  Timer1->SetEnabled(true);
}

void TfrmSummary::FormShow(TObject*) {
  TVmxTable* Table = dm1->summaryTblAbrelo1;
  // With 22 rows or fewer the height is 596; from 23 on it is the screen's height less 35, so 1045
  // on a screen 1080 high.
  if (Table->Active()) SetHeight(Table->RecordCount() > 22 ? Screen->Height() - 35 : 596);
  if (theGrid->CanFocus()) theGrid->SetFocus();
  if (Table->Active()) Table->First();
  // The idle close counts from the moment the board is shown.
  Timer3->SetEnabled(true);
}

// Switching the timer off and on starts its four hours again from zero. The re-reads of Timer1 do
// not do this, so a board nobody touches still closes.
void TfrmSummary::FormResize(TObject*) {
  Timer3->SetEnabled(false);
  Timer3->SetEnabled(true);
}

void TfrmSummary::theGridMouseUp(TObject*, TMouseButton, TShiftState, Integer, Integer) {
  Timer3->SetEnabled(false);
  Timer3->SetEnabled(true);
}

// Passes through no index first, so that naming the index file is a real change of index and not
// the same value assigned again.
void TfrmSummary::ReselectIndex() {
  TVmxTable* Table = dm1->summaryTblAbrelo1;
  Table->SetIndexName("");
  Table->SetIndexName(SIndexFile);
  Table->SetIndexName(SIndexFile);
}

// A turn that fails between the Close and the Open below leaves the table closed; the next turn
// then takes the first branch and opens it.
void TfrmSummary::Timer1Timer(TObject*) {
  TVmxTable* Table = dm1->summaryTblAbrelo1;
  try {
    if (!Table->Active()) {
      Table->Open();
    } else {
      Table->Refresh();
      if (Table->Filtered()) {
        // Reopening puts a filtered table on its first row: the board goes back to the person it
        // stood on, so that someone reading far down a long view keeps their place.
        const bool Empty = Table->Bof() && Table->Eof();
        const std::string Name = Empty ? std::string() : Table->FieldByName("EmpName")->AsString();
        Table->Close();
        Table->Open();
        // The person may have left the view meanwhile, for example by coming back in while only
        // those out are shown; the board then goes to the first row.
        if (!Empty && !Table->Locate("EmpName", Variant(Name), TLocateOptions{})) Table->First();
      }
    }
    // Reached only when the re-read succeeded: a folder lost again later is then told again.
    FEdges.Cleared(office::TFolderEdge::FolderUnreachable);
  } catch (const Exception& E) {
    // The board keeps the rows it has and the next turn tries again. A folder out of reach
    // (renamed, or its share lost) is told once, as a move past the rows read tells it; a file
    // busy in another program is waited out without a word, and so is any other failure of a
    // re-read (a table file away while a repair runs): the board only shows, and the own-status
    // screen reports its own failures.
    Answered(E, false);
  }
}

// Picked is true for something the user did and false for the timer's re-read. The result tells
// the callers whether the failure is dealt with; on false they throw it on, except Timer1Timer,
// which ignores it.
bool TfrmSummary::Answered(const Exception& E, bool Picked) {
  return FEdges.Answer(
      E, office::TEdgeMoment::BoardShown, [](office::TFolderEdge, const std::string& Text) { SummaryInform(Text); },
      Picked);
}

// Only failures classed as refusing changes are answered here. For others it returns false without
// a message, and GoTo throws them on.
bool TfrmSummary::MoveFailed(const Exception& E) {
  if (!office::RefusesChanges(office::ClassifyFailure(E))) return false;
  return Answered(E, true);
}

void TfrmSummary::GoTo(const std::function<void()>& Move) {
  try {
    Move();
  } catch (const Exception& E) {
    if (!MoveFailed(E)) throw;
  }
}

// Closes the table before its connection, then the form; FormClose still runs and finds the table
// closed.
void TfrmSummary::Timer3Timer(TObject*) {
  Timer3->SetEnabled(false);
  dm1->summaryTblAbrelo1->Close();
  dm1->VmxDatabase1->SetConnected(false);
  Close();
}

// FindField gives null for a field that is not there, where FieldByName would raise, so the
// selection is then left as it is.
void TfrmSummary::FocusNames() {
  if (theGrid->CanFocus()) theGrid->SetFocus();
  if (TField* F = dm1->summaryTblAbrelo1->FindField("EmpName")) theGrid->SetSelectedField(F);
}

// Timer1 stands still while a view changes filter and index, so that a re-read cannot close and
// reopen the table halfway. On failure the cursor and the timer are put back before Answered,
// since that may show a box and the exception may leave from here.
void TfrmSummary::RunView(const std::function<void()>& View) {
  Timer1->SetEnabled(false);
  Screen->SetCursor(crHourGlass);
  try {
    View();
  } catch (const Exception& E) {
    Screen->SetCursor(crDefault);
    Timer1->SetEnabled(true);
    if (!Answered(E, true)) throw;
  }
  Screen->SetCursor(crDefault);
  Timer1->SetEnabled(true);
}

void TfrmSummary::WhosINonly1Click(TObject*) {
  RunView([this] {
    TVmxTable* Table = dm1->summaryTblAbrelo1;
    FOutOnly = false;
    ReselectIndex();
    Table->SetFilter(SInOnly);
    Table->SetFiltered(true);
    FocusNames();
  });
}

// FOutOnly stays true after the filter is taken off again, which is why the colouring also asks
// whether the table is filtered.
void TfrmSummary::WhosOUT1Click(TObject*) {
  RunView([this] {
    TVmxTable* Table = dm1->summaryTblAbrelo1;
    FOutOnly = true;
    Table->SetFilter(SOutOnly);
    ReselectIndex();
    Table->SetFiltered(true);
    FocusNames();
  });
}

void TfrmSummary::ShowEveryone1Click(TObject*) {
  RunView([this] {
    dm1->summaryTblAbrelo1->SetFiltered(false);
    ReselectIndex();
    FocusNames();
  });
}

// Only explains the double click; the department is chosen in theGridDblClick.
void TfrmSummary::ShowSelectedDeptOnly1Click(TObject*) { SummaryInform(SSelectedDept); }

void TfrmSummary::ShowAllDepartments1Click(TObject*) { SummaryInform(SAllDepartments); }

void TfrmSummary::theGridDblClick(TObject*) {
  if (theGrid->GetCurrentDataColumn() != DepartmentColumn) return;
  TVmxTable* Table = dm1->summaryTblAbrelo1;
  // Any filter counts, not just a department's: from the IN only view, the first double click
  // shows everyone and the second narrows to a department.
  if (Table->Filtered()) {
    Table->SetFiltered(false);
    return;
  }
  Timer1->SetEnabled(false);
  try {
    // The department comes from the row the table stands on, read before the filter can move it.
    Table->SetFilter(DepartmentFilter(Table->FieldByName("AM_PM")->AsString()));
    Table->SetFiltered(true);
  } catch (const Exception& E) {
    // The board stays unfiltered.
    if (Table->Filtered()) Table->SetFiltered(false);
    Timer1->SetEnabled(true);
    if (!Answered(E, true)) throw;
  }
  Timer1->SetEnabled(true);
  FOutOnly = false;
  FocusNames();
}

void TfrmSummary::theGridCalcCellColors(TObject*, TField* Field, TGridDrawState, bool, TFont* AFont, TBrush* ABrush) {
  TVmxTable* Table = dm1->summaryTblAbrelo1;
  if (Field && Field->FieldName() == "Job_Site") {
    AFont->SetSize(8);
    AFont->SetStyle({fsBold});
    AFont->SetColor(clBlack);
  }
  // Read from the row and not from the cell's own field, so that all cells of a row get the same
  // background.
  const std::string S = Table->FieldByName("Situation")->AsString();
  ABrush->SetColor(S == "IN" || S == "In" ? clSilver : clAqua);
  theGrid->LineColors()->SetDataColor(clGray);
  // Comes last because it overrides the colours set above, the black of the notes included. A
  // department view clears FOutOnly and keeps the usual colours.
  if (FOutOnly && Table->Filtered()) {
    ABrush->SetColor(clTeal);
    theGrid->LineColors()->SetDataColor(clSilver);
    AFont->SetColor(clYellow);
    AFont->SetStyle({fsBold});
  }
}

void TfrmSummary::FormClose(TObject*, TCloseAction& Action) {
  // The timers stop first: a turn of Timer1 that finds the table closed would open it again.
  Timer1->SetEnabled(false);
  Timer3->SetEnabled(false);
  TVmxTable* Table = dm1->summaryTblAbrelo1;
  if (Table->Filtered()) {
    Table->SetFiltered(false);
    // After the idle close or the end of the session the table is closed already, and the index is
    // then left alone.
    if (Table->Active()) ReselectIndex();
  }
  Table->Close();
  // The own-status screen frees the board after its modal run.
  Action = caHide;
}

void TfrmSummary::EndSessionQuery(TMessage& Message) {
  // FDataOpen lets the closing run once, even if the session's end is asked about again.
  // CloseAfterBoard makes the own-status screen close too once the board is gone.
  if (FDataOpen) {
    if (frmMainMenu) frmMainMenu->CloseAfterBoard = true;
    dm1->summaryTblAbrelo1->Close();
    dm1->VmxDatabase1->Close();
    FDataOpen = false;
  }
  // A result of 1 agrees to the end of the session.
  Message.Result = 1;
  Close();
}

}  // namespace individual
