#include "receptionist/MainForm.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "controls/grid/Xqmemo.h"
#include "controls/picker/xqdbdatetimepicker.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxEng.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Hints.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/IniFiles.h"
#include "framework/rtl/SysUtils.h"
#include "receptionist/Choices.h"
#include "receptionist/LogForm.h"
#include "receptionist/NewUser.h"
#include "receptionist/Reabout.h"
#include "receptionist/Searcher.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uEditNames.h"
#include "receptionist/uFixMyProgram.h"
#include "receptionist/uHelp.h"
#include "receptionist/uKeptChange.h"
#include "receptionist/uPikColors.h"
#include "receptionist/uQuickReport.h"
#include "office/uModuleComponents.h"
#include "office/uReturnTimePlaceholder.h"
#include "office/uStatusChange.h"
#include "office/uStatusChangeLock.h"
#include "office/uTypedPastWidth.h"

namespace receptionist {

TColor HighlightBrushColor = DefaultHighlightBrushColor;
TColor HighlightBackGroundColor = DefaultHighlightBackGroundColor;
TColor HighlightFontColor = DefaultHighlightFontColor;
bool bOutOnlyView = true;
bool bCloseAfterLog = false;
TfrmSummary* frmSummary = nullptr;

const char* const ColorsFileName = "ScreenOptions.ini";
const char* const ColorsSection = "Colors";
const char* const HighlightBrushKey = "HighlightBrushColor";
const char* const HighlightBackGroundKey = "HighlightBackGroundColor";
const char* const HighlightFontKey = "HighlightFontColor";
const char* const BoardCaption = "  Pellmora";

namespace {

const char* const SNoEntriesHere =
    "Do not make entries in this column !\r\rTo change a person's status simply click your right mouse button !";
const char* const SRightClick =
    "To change a person's status simply click your RIGHT mouse button on the appropriate name !";
const char* const SSelectedDept =
    "To see everyone in a particular department:\r\r1. Simply double click on any department in the \"DEPT\" "
    "column !\r2. Double click in the \"DEPT\" column again to see everyone !\r\r(hint: make sure you have "
    "assigned everyone to a department)";
const char* const SCloseLosesChange = "The change on the board could not be saved:\r";
const char* const SCloseAnyway = "\r\rClose the program anyway? The change is then lost.";
const char* const SWaitsForKeptChange =
    "A change on the board could not be saved yet; it is kept and saved again in 5 seconds. This "
    "command can be used once it is saved.\r\r";
const char* const SLeftTheView =
    " is no longer in the board's view: another program changed or removed the row. The cell being edited "
    "was closed; what was typed before is stored for that person, and no key goes to anybody else.";
const char* const SAllDepartments = "Double click again in the \"Department\" column to show everyone !";
const char* const SArrangeColumns =
    "You can change the order columns are displayed by dragging a column title to a new location with your "
    "mouse!";

const char* const SToGoneForTheDay =
    "This will change everyone currently \"In\" as \"Gone For The Day\".\rOK to continue?";
const char* const SToIn = "This will change everyone currently  \"Gone For The Day\"  back to  \"In\".\rOK to continue?";
const char* const SHeldRowsRefused =
    "The people whose rows another program held during the change of everyone were not all changed: once "
    "their rows were free, the folder refused the change. Change them again once the folder takes changes.";
// What a bulk change of everyone From to To that stopped at a refusal tells before the refusal's
// own text: how many it changed, and that the others were not.
std::string BulkStoppedText(Integer Changed, const std::string& From, const std::string& To) {
  if (Changed == 0) return "Nobody was changed to \"" + To + "\": the change stopped at the first person.";
  return (Changed == 1 ? std::string("1 person was") : std::to_string(Changed) + " people were") +
         " changed to \"" + To + "\", then the change stopped: the others who are \"" + From +
         "\" were not changed.";
}

const char* const SCannotDelete =
    "Cannot delete employee yet ... database is busy!   Please try again in a few seconds !";
const char* const SAddNamesHint =
    "When adding names you can add the individual's phone extension to their \"name to be displayed\" !\r\rAn "
    "example of a display name might be: Torben Quillane-414";
const char* const SEventTitles =
    "Please do not modify or change events No.1 or No.9.\r\r- Event No.1 must remain as \"In\".  This sets the "
    "display colors!\r- Event No.9 ( \"Other\" ) is a catch all event!";
const char* const SNewServer =
    "Please read  \"Need to move to a new server?\"  under \rQuick Start Guide  on the menu bar !";
const char* const SPrintAndSave = "Please print and save ...";
const char* const SColorsHint =
    "Before trying different screen colors please make sure several of the employees in the list are checked "
    "out of the office so that all of the colors (including the highlight color) will be viewable!";
const char* const SMoreNames = "Please add more employee names to the program before adjusting \rscreen colors!";
const char* const SRepairMustWait =
    "The history log indexes are missing and must be rebuilt, but another in/out program has the history log "
    "open.\r\rPlease close the in/out programs on the other computers and open the History Logs again!";
const char* const SRepairFailed = "The history log indexes could not be rebuilt:\r\r";

const char* const DefaultStatusCaptions[9] = {"In",           "Lunch",          "In Meeting",
                                              "At Job Site",  "With Customer",  "Medical / Sick",
                                              "Gone For The Day", "Vacation",   "Other"};

// The three history indexes the repair rebuilds, with their key fields.
const std::pair<const char*, const char*> HistoryIndexes[3] = {
    {"Logonidx.ind", "Logon"}, {"Outidx.ind", "Time_Out"}, {"Inidx.ind", "Time_In"}};

// The indexes the repair rebuilds on this folder: the three, and the name and row number index
// when the history lists it.
std::vector<std::pair<const char*, const char*>> RepairedIndexes(bool WithRecNoIndex) {
  std::vector<std::pair<const char*, const char*>> Indexes(std::begin(HistoryIndexes), std::end(HistoryIndexes));
  if (WithRecNoIndex) Indexes.emplace_back(office::HistoryRecNoIndex, office::HistoryRecNoIndexFields);
  return Indexes;
}

// What a key or a paste refused in Person's row, which another program holds just now, is told (no
// person: the board shows nobody, and the row is named without a name).
std::string HeldRowText(const std::string& Person) {
  return "Not typed: another program is changing " + (Person.empty() ? std::string("this row") : "the row of " + Person) +
         " just now. " +
         office::EdgeText(office::TFolderEdge::Busy, office::TEdgeMoment::NothingChanged);
}

// The columns a waiting change writes, a line each ("\rNote: Back at three").
std::string TypedLines(const TKeptEdit& Kept) {
  std::string Lines;
  for (const auto& [Field, Value] : Kept.Typed) Lines += "\r" + ColumnLabel(Field) + ": " + Value;
  return Lines;
}

// The box of a change refused and kept: what happens to it, a blank line, and the refusal as the
// engine gave it.
std::string KeptChangeBox(const std::string& Lead, const Exception& E) { return Lead + "\r\r" + E.Message; }

void MainScreenCursor(TCursor C) {
  if (Screen) Screen->SetCursor(C);
}

// Keys that would put something into the current cell: characters (without Ctrl or Alt), Delete,
// Backspace, F2 and Enter. Navigation and modifier keys only move or do nothing.
bool IsEditingKey(Word Key, TShiftState Shift) {
  if (Key == VK_DELETE || Key == VK_BACK || Key == VK_F2 || Key == VK_RETURN) return true;
  if (Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return false;
  return Key == VK_SPACE || (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z') ||
         (Key >= VK_NUMPAD0 && Key <= VK_DIVIDE) || (Key >= 0xBA && Key <= 0xC0) || (Key >= 0xDB && Key <= 0xDF);
}

// A read-only file gets its write permission back (the owner's, and the group's when the group
// shares it); a file that cannot be changed is left as it is.
void ClearReadOnly(const std::string& FileName) {
  const Integer Attr = FileGetAttr(FileName);
  if (Attr != -1 && (Attr & faReadOnly)) FileSetAttr(FileName, faArchive);
}

}  // namespace

void SetNotesCellFont(TField* Field, TFont* Font) {
  if (!Field || !Font || Field->FieldName() != "Job_Site") return;
  Font->SetSize(8);
  Font->SetStyle(TFontStyles{fsBold});
  Font->SetColor(clBlack);
}

std::string QuoteFilterText(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (char C : Text) {
    Out += C;
    if (C == '\'') Out += '\'';
  }
  return Out;
}

std::string DepartmentFilter(const std::string& D) {
  const std::string Upper = AnsiUpperCase(D);
  const std::string Lower = AnsiLowerCase(D);
  const std::string Capital = D.empty() ? std::string() : Upper.substr(0, 1) + Lower.substr(1);
  return "AM_PM = '" + QuoteFilterText(D) + "' OR AM_PM = '" + QuoteFilterText(Upper) + "' OR AM_PM = '" +
         QuoteFilterText(Lower) + "' OR AM_PM = '" + QuoteFilterText(Capital) + "'";
}

TfrmSummary::TfrmSummary(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmSummary");
  SetCaption(BoardCaption);
  SetClientWidth(891);
  SetClientHeight(550);
  TFont F;
  F.SetName("Arial");
  F.SetHeight(-11);
  SetFont(&F);
  Position = poScreenCenter;

  Timer1 = new TTimer(this);
  Timer1->SetName("Timer1");
  Timer1->SetEnabled(false);
  Timer1->SetInterval(15000);
  Timer1->OnTimer = [this](TObject* S) { Timer1Timer(S); };
  Timer2 = new TTimer(this);
  Timer2->SetName("Timer2");
  Timer2->SetEnabled(false);
  Timer2->SetInterval(5000);
  Timer2->OnTimer = [this](TObject* S) { Timer2Timer(S); };
  TimerShutDown = new TTimer(this);
  TimerShutDown->SetName("TimerShutDown");
  TimerShutDown->SetInterval(21600000);
  TimerShutDown->SetEnabled(true);
  TimerShutDown->OnTimer = [this](TObject* S) { TimerShutDownTimer(S); };
  TimerHeldRows = new TTimer(this);
  TimerHeldRows->SetName("TimerHeldRows");
  TimerHeldRows->SetEnabled(false);
  TimerHeldRows->SetInterval(HeldRowRetryMs);
  TimerHeldRows->OnTimer = [this](TObject* S) { TimerHeldRowsTimer(S); };

  BuildMenus();
  BuildGrid();
  BuildBackAt();
  BuildInstructions();

  // The cell editor of the read-only status column swallows Delete before the grid hears of it;
  // the form sees it first so that the status-column guard answers it as it answers other edits.
  KeyPreview = true;
  OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
    const bool OnGrid = theGrid->Visible() && (ActiveControl() == theGrid ||
                                               (ActiveControl() && ActiveControl()->Parent() == theGrid));
    // Every key on the grid or its cell editor, before the editor takes it (an editor keeps some,
    // Ctrl+A say, from the grid).
    if (OnGrid) TypingRunKey(Key, Shift);
    if (Key == VK_DELETE && OnGrid && CurrentColumnField() == "Situation") theGridKeyDown(theGrid, Key, Shift);
  };
  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
  OnQueryEndSession = [this](TMessage& M) { EndSessionQuery(M); };
  if (!frmSummary) frmSummary = this;
}

TfrmSummary::~TfrmSummary() {
  if (dm1 && dm1->OnFirstEventTitle) dm1->OnFirstEventTitle = nullptr;
  if (dm1) dm1->OnEnableRefreshTimer = nullptr;
  if (dm1) dm1->mainTblAbrelo1->AfterEdit = nullptr;
  if (dm1) dm1->mainTblAbrelo1->BeforePost = nullptr;
  if (dm1) dm1->mainTblAbrelo1->AfterPost = nullptr;
  if (dm1) dm1->OnFolderEdge = nullptr;
  if (dm1 && dm1->EdgesTold == &FEdges) dm1->EdgesTold = nullptr;
  if (dm1) dm1->BeforeUnforeseenEnd = nullptr;
  if (frmSummary == this) frmSummary = nullptr;
}

TMenuItem* TfrmSummary::AddItem(TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                                void (TfrmSummary::*Handler)()) {
  auto* Item = new TMenuItem(this);
  Item->SetName(Name);
  Item->Caption = Caption;
  if (Handler) Item->OnClick = [this, Handler](TObject*) { (this->*Handler)(); };
  Parent->Add(Item);
  return Item;
}

void TfrmSummary::BuildMenus() {
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  MainMenu1->AutoHotkeys = maManual;
  TMenuItem* Bar = MainMenu1->Items();

  Exit1 = AddItem(Bar, "Exit1", "E&xit", &TfrmSummary::Close);

  ChangeStatus1 = AddItem(Bar, "ChangeStatus1", "    C&hange Status");
  ChangeStatus1->OnClick = [this](TObject*) { Message(SRightClick); };
  TMenuItem** MainStatus[9] = {&IN1,           &Lunch1,        &InMeeting1,     &AtJobSite1, &WithCustomer1,
                               &MedicalSick1,  &GoneForTheDay1, &Vacation1,     &Other1};
  const char* MainNames[9] = {"IN1",          "Lunch1",         "InMeeting1", "AtJobSite1", "WithCustomer1",
                              "MedicalSick1", "GoneForTheDay1", "Vacation1",  "Other1"};
  for (Integer i = 0; i < 9; ++i) {
    *MainStatus[i] = AddItem(ChangeStatus1, MainNames[i], DefaultStatusCaptions[i]);
    (*MainStatus[i])->OnClick = [this, i](TObject*) { StatusItemClick(i); };
  }

  AddRemoveNames1 = AddItem(Bar, "AddRemoveNames1", "    Add / Remove Names");
  Add1 = AddItem(AddRemoveNames1, "Add1", "  - &Add Names");
  Add1->OnClick = [this](TObject*) {
    // The new row is appended to the board, which posts a change kept in the current row first.
    if (CommandWaits()) return;
    Timer2->SetEnabled(false);
    StopTimers();
    Message(SAddNamesHint);
    {
      std::unique_ptr<TfrmNewUser> Dialog(new TfrmNewUser(Application));
      if (Screen && Screen->PixelsPerInch() > 96)
        Dialog->SetBounds(Dialog->Left(), Dialog->Top(), 632, 485);
      else
        Dialog->SetBounds(Dialog->Left(), Dialog->Top(), 506, 392);
      Dialog->ShowModal();
    }
    StartTimers();
  };
  Delete1 = AddItem(AddRemoveNames1, "Delete1", "  - &Remove Name", &TfrmSummary::RemoveName);
  N8 = AddItem(AddRemoveNames1, "N8", "-");
  EditNames1 = AddItem(AddRemoveNames1, "EditNames1", "  - &Edit Names");
  EditNames1->OnClick = [this](TObject*) {
    // The names are edited in the board's own table: a change kept in its row is saved first, or
    // the window would take it for one of its own edits (and throw it away when it cannot be saved).
    if (CommandWaits()) return;
    MainScreenCursor(crHourGlass);
    Timer1->SetEnabled(false);
    {
      std::unique_ptr<TfrmEditNames> Dialog(new TfrmEditNames(Application));
      Dialog->ShowModal();
    }
    MainScreenCursor(crDefault);
    Timer1->SetEnabled(true);
  };

  ools1 = AddItem(Bar, "ools1", "    &Tools");
  Logs1 = AddItem(ools1, "Logs1", "History Logs", &TfrmSummary::HistoryLogs);
  N3 = AddItem(ools1, "N3", "-");
  EventList1 = AddItem(ools1, "EventList1", "Event Titles");
  EventList1->OnClick = [this](TObject*) {
    Message(SEventTitles);
    RunModalCommand([this] {
      // With the folder out of reach the titles cannot be read: the board says so (again, when an
      // earlier command or refresh told it already) and opens no window.
      if (FolderWaits()) return;
      {
        std::unique_ptr<TfrmChoices> Dialog(new TfrmChoices(Application));
        Dialog->ShowModal();
      }
      dm1->mainTblChoices1->Open();
      UpdateEventTitles();
    });
  };
  QuickListReport1 = AddItem(ools1, "QuickListReport1", "Quick List Report");
  QuickListReport1->OnClick = [this](TObject*) {
    // The report walks the whole board.
    if (CommandWaits()) return;
    RunModalCommand([this] {
      MainScreenCursor(crHourGlass);
      {
        std::unique_ptr<TfrmQuickList> List(new TfrmQuickList(Application));
        ShowEveryone();
        // The board keeps the rows last read while the folder is out of reach (told once): no
        // list of part of them.
        if (FolderOutOfReach()) {
          MainScreenCursor(crDefault);
          return;
        }
        List->Preview();
      }
      MainScreenCursor(crDefault);
      if (dm1->mainTblAbrelo1->Active()) dm1->mainTblAbrelo1->First();
    });
  };
  N4 = AddItem(ools1, "N4", "-");
  CheckEveryoneOut1 = AddItem(ools1, "CheckEveryoneOut1", "- Change Everyone  \"In\"  to  \"Gone For The Day\"",
                              &TfrmSummary::CheckEveryoneOut);
  SignEveryoneCurrentlyGoneForTheDayBackIn1 =
      AddItem(ools1, "SignEveryoneCurrentlyGoneForTheDayBackIn1",
              "- Change Everyone  \"Gone For The Day\"  to  \"In\"", &TfrmSummary::SignEveryoneBackIn);
  N9 = AddItem(ools1, "N9", "-");
  MovingtoaNewServer2 = AddItem(ools1, "MovingtoaNewServer2", "Moving To A New Server ?");
  MovingtoaNewServer2->OnClick = [this](TObject*) { Message(SNewServer); };
  N6 = AddItem(ools1, "N6", "-");
  FixMyProgram1 = AddItem(ools1, "FixMyProgram1", "Fix My Program");
  auto FixMyProgram = [this](TObject*) {
    MainScreenCursor(crHourGlass);
    Message(SPrintAndSave);
    {
      std::unique_ptr<TfrmFixMyProgram> Page(new TfrmFixMyProgram(Application));
      Page->Report->Run();
    }
    MainScreenCursor(crDefault);
  };
  FixMyProgram1->OnClick = FixMyProgram;

  Views1 = AddItem(Bar, "Views1", "      &Views");
  WhosNotIn1 = AddItem(Views1, "WhosNotIn1", "Show Out Only", &TfrmSummary::ShowOutOnly);
  ShowOnlyWhosIn1 = AddItem(Views1, "ShowOnlyWhosIn1", "Show IN Only", &TfrmSummary::ShowInOnly);
  ShowThisDept1 = AddItem(Views1, "ShowThisDept1", "Show A Selected Dept Only");
  ShowThisDept1->OnClick = [this](TObject*) { Message(SSelectedDept); };
  ShowAllDepartments1 = AddItem(Views1, "ShowAllDepartments1", "Show All Departments !");
  ShowAllDepartments1->OnClick = [this](TObject*) { Message(SAllDepartments); };
  ShowEveryone1 = AddItem(Views1, "ShowEveryone1", "Show Everyone !", &TfrmSummary::ShowEveryone);
  N1 = AddItem(Views1, "N1", "-");
  MoveAColumn1 = AddItem(Views1, "MoveAColumn1", "-  Arrange Columns");
  MoveAColumn1->OnClick = [this](TObject*) { Message(SArrangeColumns); };
  ChangeScreenColors1 =
      AddItem(Views1, "ChangeScreenColors1", "- Change Screen Colors", &TfrmSummary::ChangeScreenColors);

  Search1 = AddItem(Bar, "Search1", "    &Search ( F4 )");
  Search1->ShortCut = ShortCut(VK_F4, {});
  Search1->OnClick = [this](TObject*) {
    if (pnlInstructions->Visible()) return;
    RunModalCommand([this] {
      {
        std::unique_ptr<TfrmSearch> Dialog(new TfrmSearch(Application));
        // A search that cannot move the board (a change the disk or the folder refuses is kept in
        // its row, the folder cannot be reached) leaves the cursor where it is, as the grid does.
        Dialog->xqIncrementalSearch1->OnSearchFailed = [this](TObject*, const Exception& E) {
          return CursorMoveFailed(E);
        };
        Dialog->ShowModal();
      }
      if (theGrid->CanFocus()) theGrid->SetFocus();
      NameColumnCurrent();
    });
  };

  HowDoI1 = AddItem(Bar, "HowDoI1", "     Quick Start Guide");
  Usingtheprogram1 = AddItem(HowDoI1, "Usingtheprogram1", "Using the program", &TfrmSummary::UsingTheProgram);
  N2 = AddItem(HowDoI1, "N2", "-");
  auto HowTo = [this](TObject*) {
    RunModalCommand([] {
      MainScreenCursor(crHourGlass);
      {
        std::unique_ptr<TfrmHelp> Page(new TfrmHelp(Application));
        Page->Report->Run();
      }
      MainScreenCursor(crDefault);
    });
  };
  Relocatingthefolder1 =
      AddItem(HowDoI1, "Relocatingthefolder1", "- Need  to  Relocate  the  in/out  program  folder ?");
  Relocatingthefolder1->OnClick = HowTo;
  Movingtoanewserver1 = AddItem(HowDoI1, "Movingtoanewserver1", "- Need to move to a new server ?");
  Movingtoanewserver1->OnClick = HowTo;
  N5 = AddItem(HowDoI1, "N5", "-");
  About2 = AddItem(HowDoI1, "About2", "About ...");
  About2->OnClick = [this](TObject*) {
    RunModalCommand([] {
      MainScreenCursor(crHourGlass);
      std::unique_ptr<TfrmAboutBox> Box(new TfrmAboutBox(Application));
      MainScreenCursor(crDefault);
      Box->ShowModal();
    });
  };
  N7 = AddItem(HowDoI1, "N7", "-");
  FixMyProgram2 = AddItem(HowDoI1, "FixMyProgram2", "Fix My Program");
  FixMyProgram2->OnClick = FixMyProgram;
  SetMenu(MainMenu1);

  PopupMenu1 = new TPopupMenu(this);
  PopupMenu1->SetName("PopupMenu1");
  PopupMenu1->AutoHotkeys = maManual;
  // The grid shows the popup itself on a right-button press (theGridMouseDown), not the framework.
  PopupMenu1->AutoPopup = false;
  TMenuItem** PopupStatus[9] = {&In2,          &Lunch2,         &InMeeting2, &AtJobSite2, &WithCustomer2,
                                &MedicalSick2, &GoneForTheDay2, &Vacation2,  &Other2};
  const char* PopupNames[9] = {"In2",          "Lunch2",         "InMeeting2", "AtJobSite2", "WithCustomer2",
                               "MedicalSick2", "GoneForTheDay2", "Vacation2",  "Other2"};
  for (Integer i = 0; i < 9; ++i) {
    *PopupStatus[i] = AddItem(PopupMenu1->Items(), PopupNames[i], DefaultStatusCaptions[i]);
    (*PopupStatus[i])->OnClick = [this, i](TObject*) { StatusItemClick(i); };
  }
}

void TfrmSummary::BuildGrid() {
  theGrid = new TBoardGrid(this);
  theGrid->SetName("theGrid");
  theGrid->SetParent(this);
  theGrid->SetAlign(alClient);
  theGrid->SetColor(clSilver);
  theGrid->Ctl3D = false;
  TFont F;
  F.SetName("Arial");
  F.SetHeight(-12);
  F.SetStyle(TFontStyles{fsBold});
  theGrid->SetFont(&F);
  theGrid->SetTitleFont(&F);
  theGrid->SetTitleColor(clBtnFace);
  theGrid->SetTitleAlignment(taCenter);
  theGrid->SetTitleLines(1);
  theGrid->SetTitleButtons(true);
  theGrid->SetLineStyle(glsSingle);
  theGrid->LineColors()->SetDataColor(clGray);
  theGrid->LineColors()->SetHighlightColor(clWhite);
  theGrid->LineColors()->SetShadowColor(clGray);
  theGrid->LineColors()->SetFixedColor(clGray);
  theGrid->SetFixedCols(0);
  theGrid->SetShowHorzScrollBar(true);
  theGrid->SetRowHeightPercent(105);
  theGrid->SetPadColumnStyle(pcsPadHeader);
  theGrid->SetUseTFields(false);
  theGrid->KeyOptions = {dgEnterToTab};
  theGrid->MultiSelectOptions = {msoAutoUnselect};
  theGrid->SetOptions({dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                       dgRowLines, dgTabs, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgWordWrap,
                       dgFixedEditable});
  TStringList Types;
  Types.Add("Back_At;CustomEdit;luBackAt;F");
  theGrid->SetControlType(&Types);
  TStringList Columns;
  Columns.Add(FormatSelectedLine("EmpName", "22", "NAME", "T", ""));
  Columns.Add(FormatSelectedLine("Situation", "16", "STATUS", "T", ""));
  Columns.Add(FormatSelectedLine("Back_At", "12", " RETURN  TIME ", "F", ""));
  Columns.Add(FormatSelectedLine("Return_Date", "12", "RETURN  DATE", "F", ""));
  Columns.Add(FormatSelectedLine("Job_Site", "32", "NOTES   (double click to open)", "F", ""));
  Columns.Add(FormatSelectedLine("AM_PM", "11", "DEPT", "F", ""));
  Columns.Add(FormatSelectedLine("Cell_Phone", "12", "PHONE", "F", ""));
  theGrid->SetSelected(&Columns);
  theGrid->SetMemoAttributes({mWordWrap, mGridShow});
  theGrid->MemoMaxLength = office::NoteLimit;
  theGrid->IniAttributes()->SetEnabled(true);
  theGrid->IniAttributes()->SetDelimiter(";;");
  theGrid->SetPopupMenu(PopupMenu1);
  theGrid->OnCalcCellColors = [this](TObject* S, TField* Fld, TGridDrawState St, bool H, TFont* AF, TBrush* AB) {
    theGridCalcCellColors(S, Fld, St, H, AF, AB);
  };
  // The timed refresh repaints only the rows another program changed. Besides the row's own
  // values the colours read the first event title, the out-only view with the board's filter and
  // the colour file's colours: a change of any of them repaints the whole board.
  theGrid->SetRepaintChangedRowsOnly(true);
  theGrid->PaintStateKey = [this] {
    return FirstEventTitle() + '\x1f' + (bOutOnlyView ? "1" : "0") +
           (dm1->mainTblAbrelo1->Filtered() ? "1" : "0") + std::to_string(HighlightBrushColor) + ',' +
           std::to_string(HighlightBackGroundColor) + ',' + std::to_string(HighlightFontColor);
  };
  theGrid->OnKeyDown = [this](TObject* S, Word& K, TShiftState Sh) { theGridKeyDown(S, K, Sh); };
  // Every character typed into a cell editor comes here first (the return time's drop-down and the
  // return date's picker hand theirs on too).
  theGrid->OnKeyPress = [this](TObject*, char& K) {
    if (FDropNextChar) K = 0;
    FDropNextChar = false;
    if (K != 0) RefuseKeyPastWidth(K);
  };
  theGrid->OnEditPaste = [this](TObject*, const std::string& Text) { return PasteFitsTheCell(Text); };
  theGrid->OnMouseDown = [this](TObject* S, TMouseButton B, TShiftState Sh, Integer X, Integer Y) {
    theGridMouseDown(S, B, Sh, X, Y);
  };
  theGrid->OnDblClick = [this](TObject* S) { theGridDblClick(S); };
  theGrid->OnMemoOpen = [this](TxqDBGrid*, TxqMemoDialog* Dialog) {
    // The box says whose note it is.
    TVmxTable* Board = dm1->mainTblAbrelo1;
    if (Dialog && Board->Active() && !Board->IsEmpty()) {
      const std::string Person = Board->FieldByName("EmpName")->AsString();
      Dialog->Caption += " - " + Person;
      // A change of the person waits to be saved: the box says so, and where it writes the note,
      // shows the note as it waits, to go on with (what is confirmed joins the waiting change).
      if (const TKeptEdit* Kept = Board->State() == dsBrowse ? FEdit.KeptOf(Person) : nullptr) {
        Dialog->Caption += " (a change waits to be saved)";
        const auto Note = std::find_if(Kept->Typed.begin(), Kept->Typed.end(),
                                       [](const auto& P) { return P.first == "Job_Site"; });
        if (Note != Kept->Typed.end() && !Dialog->HoldsTypedText()) {
          // Once: a box opened again after a refused OK shows what was typed there.
          Dialog->OnInitDialog = [Shown = Dialog->OnInitDialog, Waiting = Note->second,
                                  First = true](TxqMemoDlg* Dlg) mutable {
            if (Shown) Shown(Dlg);
            if (!std::exchange(First, false)) return;
            Dlg->Memo->SetText(Waiting);
            Dlg->Memo->SetSelStart(static_cast<Integer>(Waiting.size()));
          };
        }
      }
    }
    theGridMemoOpen();
  };
  theGrid->OnMemoClose = [this](TxqDBGrid*, bool) { theGridMemoClose(); };
  theGrid->OnMemoWriteFailed = [this](TxqDBGrid*, const Exception& E, std::string& Reason) {
    return theGridMemoWriteFailed(E, Reason);
  };
  theGrid->OnEditFailed = [this](TObject*, const Exception& E) { return CellEditFailed(E); };
  theGrid->OnInputFailed = [this](TObject*, const Exception& E) { return CursorMoveFailed(E); };
}

// The drop-down sits on the form, hidden; the grid's control-type line makes it the editor of the
// Back_At cells. Its list shows BackAt.dat, opened just before each drop-down and closed again at
// close-up so that the board's connection does not keep the preset times open all day.
void TfrmSummary::BuildBackAt() {
  luBackAt = new TxqDBLookupCombo(this);
  luBackAt->SetName("luBackAt");
  luBackAt->SetVisible(false);
  luBackAt->SetParent(this);
  luBackAt->SetBounds(0, 0, 100, 21);
  luBackAt->DropDownCount = 15;
  luBackAt->DropDownAlignment = taLeftJustify;
  luBackAt->AutoDropDown = false;
  luBackAt->SetShowButton(true);
  luBackAt->OrderByDisplay = false;
  luBackAt->SetUseTFields(false);
  luBackAt->AllowClearKey = false;
  luBackAt->ShowMatchText = true;
  luBackAt->Picture()->SetAutoFill(false);
  luBackAt->OnBeforeDropDown = [this](TObject* S) { luBackAtBeforeDropDown(S); };
  luBackAt->OnDropDown = [this](TObject* S) { luBackAtDropDown(S); };
  luBackAt->OnCloseUp = [this](TObject* S, TDataSet* L, TDataSet* F, bool M) { luBackAtCloseUp(S, L, F, M); };
  luBackAt->OnDataFailed = [this](TObject*, const Exception& E) { return CellEditFailed(E); };
  luBackAt->OnPaste = [this](TObject*, const std::string& Text) { return PasteFitsTheCell(Text); };
  luBackAt->OnKeyPress = [this](TObject*, char& Key) {
    if (FDropNextChar) {
      Key = 0;
      FDropNextChar = false;
      return;
    }
    office::TypeOverPlaceholder(luBackAt, Key);
  };
}

void TfrmSummary::BuildInstructions() {
  pnlInstructions = new TPanel(this);
  pnlInstructions->SetName("pnlInstructions");
  pnlInstructions->SetParent(this);
  pnlInstructions->SetAlign(alClient);
  pnlInstructions->SetColor(0xF0FBFF);  // cream
  pnlInstructions->SetVisible(false);
  TFont Bold;
  Bold.SetName("Arial");
  Bold.SetHeight(-13);
  Bold.SetStyle(TFontStyles{fsBold});
  auto AddLabel = [&](const std::string& Name, const std::string& Text, Integer Top, Integer Height) {
    auto* L = new TLabel(this);
    L->SetName(Name);
    L->SetParent(pnlInstructions);
    L->SetFont(&Bold);
    L->SetWordWrap(true);
    L->SetBounds(24, Top, 840, Height);
    L->SetCaption(Text);
    return L;
  };
  AddLabel("lblWelcome", "Welcome !", 12, 20);
  const char* Steps[7] = {
      "1. Click \"Add / Remove Names\" and add each employee: the name to be displayed, the network login name "
      "and, if you like, a department (for example \"Ilsa Brenworth\" with the login name \"IlsaB\").",
      "2. To check someone out click the RIGHT mouse button on the person's name and pick an event.",
      "3. You may change the event titles under Tools, but leave the first one as \"In\".",
      "4. Double click a department in the \"DEPT\" column to see only that department; double click again to "
      "see everyone.",
      "5. The Views menu shows who is out or in; the Tools menu holds the history logs (please empty them every "
      "month).",
      "6. Press F4 to search for a name; Tools offers a quick list report of everyone.",
      "7. Drag a column title with the mouse to arrange the columns."};
  for (Integer i = 0; i < 7; ++i) AddLabel("lblStep" + std::to_string(i + 1), Steps[i], 48 + i * 52, 48);
  Label42 = AddLabel("Label42", "Logs", 420, 20);
  Label42->SetCursor(crHandPoint);
  Label42->OnClick = [this](TObject*) { HistoryLogs(); };
  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(pnlInstructions);
  Button1->SetBounds(400, 470, 90, 28);
  Button1->SetCaption("Close");
  Button1->OnClick = [this](TObject*) { CloseInstructions(); };
}

std::array<TMenuItem*, 9> TfrmSummary::StatusItems() const {
  return {In2, Lunch2, InMeeting2, AtJobSite2, WithCustomer2, MedicalSick2, GoneForTheDay2, Vacation2, Other2};
}

// A message box is modal: nothing of the board runs while it is open.
Integer TfrmSummary::TimersPausedFor(const std::function<Integer()>& Box) {
  const bool T1 = Timer1->Enabled(), T2 = Timer2->Enabled(), TS = TimerShutDown->Enabled();
  const bool TH = TimerHeldRows->Enabled();
  Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  TimerShutDown->SetEnabled(false);
  TimerHeldRows->SetEnabled(false);
  const Integer Answer = Box();
  Timer1->SetEnabled(T1);
  Timer2->SetEnabled(T2);
  TimerShutDown->SetEnabled(TS);
  TimerHeldRows->SetEnabled(TH);
  return Answer;
}

void TfrmSummary::Message(const std::string& Text) {
  TimersPausedFor([&] { return MessageDlg(Text, mtInformation, mbOK, 0); });
}

// ---- start and end -------------------------------------------------------------------------------

void TfrmSummary::FormCreate(TObject*) {
  if (Application) Application->HintPause = 0;
  FDataOpen = true;
  HighlightBrushColor = DefaultHighlightBrushColor;
  HighlightBackGroundColor = DefaultHighlightBackGroundColor;
  HighlightFontColor = DefaultHighlightFontColor;
  bCloseAfterLog = false;
  dm1->OnFirstEventTitle = [this] { return FirstEventTitle(); };
  dm1->OnEnableRefreshTimer = [this] { Timer1->SetEnabled(true); };
  dm1->OnFolderEdge = [this](const Exception& E) { FolderEdgeMet(E); };
  dm1->EdgesTold = &FEdges;
  // An unforeseen error ends the program: the changes held apart from the rows are saved first
  // when they can be, else kept for the next start as at any other end.
  dm1->BeforeUnforeseenEnd = [this] {
    try {
      KeepHeldChangeForNextStart();
    } catch (const Exception&) {
      MessageDlg(KeptChangeLostText(FEdges.KeptFailure()), mtError, mbOK, 0);
    }
  };
  FFolder = GetCurrentDir();
  // The board row as read when its edit begins: what a change kept at the session's end is
  // compared with at the next start.
  // Only the columns that can be read: a note that cannot be read fails no edit of the others.
  dm1->mainTblAbrelo1->AfterEdit = [this](TDataSet* D) { FRowAsStored = ReadableRowValues(D); };
  dm1->mainTblAbrelo1->BeforePost = [this](TDataSet* D) { ResolveChangesElsewhere(D); };
  // A post that carried a person's waiting change saved it: it waits no more, here or for the
  // next start.
  dm1->mainTblAbrelo1->AfterPost = [this](TDataSet* D) {
    TField* Name = D->FindField("EmpName");
    const std::string Person = Name ? Name->AsString() : std::string();
    if (!FEdit.PostSaved(Person)) return;
    ForgetKeptChange(FFolder, Person);
    theGrid->Invalidate();
  };
  dm1->OnKeepChange = [this] { KeepChangeForNextStart(FFolder, dm1->mainTblAbrelo1, FRowAsStored); };
  dm1->openTables();
  bOutOnlyView = true;
  GetColors();
  UpdateEventTitles();
  luBackAt->SetDataSource(dm1->dsmainTblAbrelo1);
  luBackAt->SetDataField("Back_At");
  luBackAt->SetLookupTable(dm1->mainTblBackAt);
  luBackAt->SetLookupField("ReturnTime");
  theGrid->SetDataSource(dm1->dsmainTblAbrelo1);
}

void TfrmSummary::FormShow(TObject*) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  const bool Long = Board->Active() && Board->RecordCount() > 22;
  SetHeight(Long && Screen ? Screen->Height() - 35 : 596);
  if (theGrid->CanFocus()) theGrid->SetFocus();
  if (Board->Active()) Board->First();
  Timer1->SetEnabled(true);
  // A change the end of the last session could not save goes back into its row and is saved; one
  // the disk or the folder still refuses stays kept there for the delayed post.
  if (Board->Active() && PutBackKeptChange(FFolder, Board, [this] { return PostPendingEdit(); }))
    Timer2->SetEnabled(true);
  if (!Screen || Screen->PixelsPerInch() <= 96) {
    theGrid->SetRowHeightPercent(105);
  } else {
    SetSelectedEntryPart(theGrid->Selected(), "Situation", "20", -1, 1);
    theGrid->LayoutChanged();
    theGrid->SetRowHeightPercent(115);
    SetWidth(940);
  }
}

void TfrmSummary::FormClose(TObject*, TCloseAction& Action) {
  if (Timer1->Enabled()) Timer1->SetEnabled(false);
  Action = caFree;
  // The column layout is saved while a box can still say that the settings folder refuses it (the
  // grid saves it again as it goes, silently). Not at the end of the desktop session, which has
  // closed the tables already: no box may hold that up.
  if (FDataOpen) theGrid->SaveToIniFile();
  TVmxTable* Board = dm1 ? dm1->mainTblAbrelo1 : nullptr;
  if (Board && FEdit.HasKept() && !PostKeptChange()) {
    if (MessageDlg(SCloseLosesChange + FEdges.KeptFailure() + SCloseAnyway, mtWarning, mbYesNo, 0) == mrYes) return;
    Action = caNone;
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(true);
    return;
  }
  if (!Board || (Board->State() != dsEdit && Board->State() != dsInsert)) return;
  try {
    Board->Post();
  } catch (const EDatabaseError& E) {
    // A change the disk or the folder refuses would end with the program: the user decides. The
    // program kept open keeps the change and posts it again.
    if (MessageDlg(SCloseLosesChange + E.Message + SCloseAnyway, mtWarning, mbYesNo, 0) == mrYes) return;
    Action = caNone;
    Timer1->SetEnabled(true);
    Timer2->SetEnabled(true);
  }
}

void TfrmSummary::EndSessionQuery(TMessage& M) {
  if (FDataOpen) CloseDataFiles();
  M.Result = 1;
  Close();
}

void TfrmSummary::CloseDataFiles() {
  if (Timer1->Enabled()) Timer1->SetEnabled(false);
  Timer2->SetEnabled(false);
  TimerHeldRows->SetEnabled(false);
  TimerShutDown->SetEnabled(false);
  if (dm1) {
    // A change still waiting for its post is written before the tables close, when it can be;
    // otherwise it is kept in the user's settings and put back into its row at the next start.
    TVmxTable* Board = dm1->mainTblAbrelo1;
    // (A change the post held apart from the rows has left the row: it is kept with the others.)
    if (InEdit() && !PostPendingEdit() && InEdit()) KeepChangeForNextStart(FFolder, Board, FRowAsStored);
    KeepHeldChangeForNextStart();
    dm1->mainTblAbrelo1->Close();
    dm1->mainTblEventLog1->Close();
    dm1->mainTblBackAt->Close();
    dm1->mainTblChoices1->Close();
    dm1->VmxDatabase1->Close();
    dm1->VmxDatabase2->Close();
  }
  TStatusChangeLock::CloseKeptFile();
  FDataOpen = false;
}

void TfrmSummary::GetColors() {
  TIniFile Ini(ColorsFileName);
  HighlightBrushColor = Ini.ReadInteger(ColorsSection, HighlightBrushKey, HighlightBrushColor);
  HighlightBackGroundColor = Ini.ReadInteger(ColorsSection, HighlightBackGroundKey, HighlightBackGroundColor);
  HighlightFontColor = Ini.ReadInteger(ColorsSection, HighlightFontKey, HighlightFontColor);
}

void TfrmSummary::UpdateEventTitles() {
  TVmxTable* Choices = dm1->mainTblChoices1;
  if (Choices->Active() && !Choices->IsEmpty()) {
    Choices->First();
    for (TMenuItem* Item : StatusItems()) {
      Item->Caption = Choices->FieldByName("EventName")->AsString();
      // Past the last row the table stays on it, so the last title repeats.
      Choices->Next();
    }
  }
  Choices->Close();
  dm1->VmxDatabase2->SetConnected(false);
}

// ---- timers --------------------------------------------------------------------------------------

void TfrmSummary::StopTimers() {
  Timer1->SetEnabled(false);
  TimerShutDown->SetEnabled(false);
}

void TfrmSummary::StartTimers() {
  Timer1->SetEnabled(true);
  TimerShutDown->SetEnabled(true);
}

void TfrmSummary::RunModalCommand(const std::function<void()>& Command) {
  // A command the person picks says why it could not be done, even when an earlier one said it.
  FEdges.Cleared(TFolderEdge::DiskFull);
  FEdges.Cleared(TFolderEdge::NoWriteRights);
  const bool PostPending = Timer2->Enabled();
  StopTimers();
  Timer2->SetEnabled(false);
  try {
    Command();
  } catch (const Exception& E) {
    MainScreenCursor(crDefault);
    if (PostPending) Timer2->SetEnabled(true);
    StartTimers();
    if (!CommandFailed(E)) throw;
    return;
  } catch (...) {
    if (PostPending) Timer2->SetEnabled(true);
    StartTimers();
    throw;
  }
  if (PostPending) Timer2->SetEnabled(true);
  StartTimers();
}

bool TfrmSummary::KeptChangeWaits() {
  if (PostPendingEdit() && PostKeptChange()) return false;
  Timer2->SetEnabled(true);
  return true;
}

bool TfrmSummary::CommandWaits() {
  FEdges.Cleared(TFolderEdge::DiskFull);
  FEdges.Cleared(TFolderEdge::NoWriteRights);
  const unsigned Told = FEdges.KeptTells();
  if (KeptChangeWaits()) {
    // A new cause of the refusal was told by the post just now.
    if (FEdges.KeptTells() == Told) Message(SWaitsForKeptChange + FEdges.KeptFailure());
    return true;
  }
  return FolderWaits();
}

bool TfrmSummary::FolderWaits() {
  const bool ToldFolder = FolderOutOfReach();
  RefreshBoard();
  if (!FolderOutOfReach()) return false;
  // The refresh told it just now when the folder went since the last one.
  if (ToldFolder)
    Message(EdgeText(TFolderEdge::FolderUnreachable, TEdgeMoment::BoardShown) + "\r\r" +
            FEdges.LastMessage(TFolderEdge::FolderUnreachable));
  return true;
}

bool TfrmSummary::CommandFailed(const Exception& E) {
  if (!IsForeseen(ClassifyFailure(E))) return false;
  FolderEdgeMet(E);
  return true;
}

void TfrmSummary::FolderEdgeMet(const Exception& E) {
  const TFolderEdge Edge = ClassifyFailure(E);
  TVmxTable* Board = dm1->mainTblAbrelo1;
  // The timers a command paused run again (a modal window open on the board pauses them until
  // it closes).
  if (!Screen || Screen->ModalStack().empty()) StartTimers();
  if (Board->Active() && (Board->State() == dsEdit || Board->State() == dsInsert)) {
    // A change kept in the board's row stays kept, and the cursor on it: the delayed post saves it
    // once it can. Its refusal is told as the post's own (once, not again for the same cause).
    if (!PostPendingEdit()) {
      Timer2->SetEnabled(true);
      // E was that refusal itself (the command posted the row first): told by the post.
      if (E.Message == FEdges.KeptFailure()) return;
    }
  }
  if (FEdit.HasKept() && E.Message == FEdges.KeptFailure()) return;
  // The board keeps the rows it has; a change the disk or the rights refused changed nothing.
  const TEdgeMoment Moment =
      Edge == TFolderEdge::DiskFull || Edge == TFolderEdge::NoWriteRights ? TEdgeMoment::NothingChanged
                                                                          : TEdgeMoment::BoardShown;
  FEdges.Answer(E, Moment, TellEdge(), true);
}

TFolderEdgeState::TTell TfrmSummary::TellEdge() {
  return [this](TFolderEdge, const std::string& Text) { Message(Text); };
}

bool TfrmSummary::PostPendingEdit() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  FEdit.PostBegins();
  try {
    if (Board->State() == dsEdit || Board->State() == dsInsert) Board->Post();
    // A change held apart still waits.
    if (!FEdit.HasKept()) {
      FEdges.ChangeSaved();
      EditEvent(TEditEvent::PostDone);
    }
    return true;
  } catch (const EDatabaseError& E) {
    // A refused change waits apart from the rows, whatever refused it.
    if (HoldChangeApart(E)) return false;
    // The typed values stay in the row buffer for the next try. Another program holding the row
    // or the table is waited out without a word; any other failure (a folder that refuses writes,
    // a full disk) is told once, naming the file and the cause, and again only when the cause
    // changes, not at every 5-second retry.
    if (FEdges.ChangeRefused(E)) {
      // The row keeps the change and the cursor: a click on another person goes nowhere until
      // the change is saved, which the box says, naming whose change it is.
      const std::string Person = Board->IsEmpty() ? std::string() : Board->FieldByName("EmpName")->AsString();
      Message(KeptChangeBox("The change could not be saved; it is kept and saved again in 5 seconds. Until then the "
                            "board stays on the row of " + Person + ".",
                            E));
    }
    return false;
  }
}

TEditAction TfrmSummary::EditEvent(TEditEvent Event) { return FEdit.Handle(Event, Facts()); }

bool TfrmSummary::InEdit() const {
  const TDataSetState State = dm1->mainTblAbrelo1->State();
  return State == dsEdit || State == dsInsert;
}

bool TfrmSummary::HoldChangeApart(const EDatabaseError& E) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (Board->State() != dsEdit || EditEvent(TEditEvent::PostRefused) != TEditAction::KeepChange) return false;
  // Each person's change waits apart, whoever else's waits already. Another program holding the
  // row is waited out so too, without a word, while the board reads on.
  const TKeptEdit Change = KeptEditOf(FRowAsStored, ReadableRowValues(Board));
  try {
    Board->Cancel();
  } catch (const EDatabaseError&) {
    // The row is read again as the edit ends; the rows are read again at the refresh anyway.
  }
  if (!Change.Typed.empty()) FEdit.Keep(Change);
  Timer2->SetEnabled(true);
  if (FEdges.ChangeRefused(E))
    Message(KeptChangeBox("The change could not be saved; it is kept and saved again in 5 seconds. Meanwhile the board "
                          "reads on, and the row of " + Change.Person + " shows the change as waiting.",
                          E));
  theGrid->Invalidate();
  return true;
}

bool TfrmSummary::PostKeptChange() {
  // Each person's change in the order it was first refused; one the folder still refuses keeps its
  // place, and the others are tried all the same (a row another program holds refuses only its own).
  if (!FEdit.HasKept()) return true;
  const std::vector<TKeptEdit> Waiting = FEdit.KeptEdits();
  bool Posted = false;
  for (const TKeptEdit& Kept : Waiting) Posted = PostKeptChangeOf(Kept) || Posted;
  if (FEdit.HasKept()) return false;
  FEdges.ChangeSaved();
  EditEvent(TEditEvent::PostDone);
  if (Posted) RefreshBoard();
  theGrid->Invalidate();
  return true;
}

std::string TfrmSummary::WaitingChangesRefusal() const {
  // The folder refuses changes: its one box, as the post told it.
  if (!FEdges.KeptRefusal().empty()) return FEdges.KeptRefusal();
  // Another program holds a row of theirs just now, or the post failed otherwise: what waits, and why.
  std::string Text;
  for (const TKeptEdit& Kept : FEdit.KeptEdits()) {
    Text += "The change to the row of " + Kept.Person + " waits to be saved:" + TypedLines(Kept) + "\r\r";
  }
  if (FEdges.KeptLastRefusal() == TFolderEdge::Busy)
    return Text + EdgeText(TFolderEdge::Busy, TEdgeMoment::NothingChanged);
  return Text + "The board tries again every 5 seconds." +
         (FEdges.KeptFailure().empty() ? std::string() : "\r\r" + FEdges.KeptFailure());
}

bool TfrmSummary::PostKeptChangeOf(const TKeptEdit& Kept) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  // The person's row as stored, apart from the board's rows and view.
  // (Named as the board's table, so that its refusals read as the board's own, told once.)
  TVmxTable Row(nullptr);
  Row.SetName(Board->Name());
  Row.SetDatabaseName(Board->DatabaseName());
  Row.SetTableName(Board->TableName());
  // Once the person was asked about what another program changed: the change as the answer made
  // it, against the row as stored then.
  std::optional<TKeptEdit> Answered;
  try {
    Row.Open();
    if (!Row.Locate("EmpName", Variant(Kept.Person), TLocateOptions{})) {
      Row.Close();
      FEdit.KeptGone(Kept.Person);
      // An editor open on the person goes with them.
      if (FEdit.EditorPerson() == Kept.Person) FEdit.EditorClosed();
      AskAboutEdit(RemovedElsewhereText(Kept.Person) + "\r\rThe change that waited for the row was not saved:" +
                       TypedLines(Kept),
                   mtInformation, mbOK);
      return false;
    }
    Row.Edit();
    const TBoardRowValues Stored = ReadableRowValues(&Row);
    TBoardRowValues Mine = Stored;
    for (auto& Column : Mine)
      for (const auto& Typed : Kept.Typed)
        if (Typed.first == Column.first) Column.second = Typed.second;
    for (const auto& [Field, Value] : Kept.Typed)
      if (TField* F = Row.FindField(Field)) F->SetAsString(Value);
    const bool Asks = !ChangedElsewhere(Kept.AsRead, Stored, Mine).empty();
    ResolveChanges(&Row, Kept.Person, Kept.AsRead, Stored, Mine);
    if (Asks) Answered = KeptEditOf(Stored, ReadableRowValues(&Row));
    Row.Post();
    Row.Close();
  } catch (const EDatabaseError& E) {
    try {
      if (Row.State() == dsEdit) Row.Cancel();
      Row.Close();
    } catch (const EDatabaseError&) {
      // The table is closed as the component goes.
    }
    if (Answered) {
      // The answer stands: what waits now is the change as answered, against the row as stored
      // when it was given, so the next try asks only about what another program changes after it.
      // Theirs kept whole leaves nothing to write.
      FEdit.KeptGone(Kept.Person);
      if (Answered->Typed.empty()) ForgetKeptChange(FFolder, Kept.Person);
      else FEdit.Keep(*Answered);
    }
    if (FEdges.ChangeRefused(E))
      Message(KeptChangeBox("The change to the row of " + Kept.Person +
                                " could not be saved yet; it is kept and saved again in 5 seconds.",
                            E));
    return false;
  }
  FEdit.KeptGone(Kept.Person);
  // A change put back at the start and held apart again was still in the settings.
  ForgetKeptChange(FFolder, Kept.Person);
  return true;
}

void TfrmSummary::KeepHeldChangeForNextStart() {
  if (!FEdit.HasKept() || PostKeptChange()) return;
  const std::vector<TKeptEdit> Waiting = FEdit.KeptEdits();
  for (const TKeptEdit& Kept : Waiting) {
    FEdit.KeptGone(Kept.Person);
    KeepChangeForNextStart(FFolder, Kept.Person, Kept.Typed, Kept.AsRead);
  }
}

Integer TfrmSummary::AskAboutEdit(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) {
  FEdit.Ask();
  Integer Answer = mrNone;
  try {
    Answer = TimersPausedFor([&] { return MessageDlg(Text, Type, Buttons, 0); });
  } catch (...) {
    FEdit.Handle(TEditEvent::BoxAnswered);
    throw;
  }
  FEdit.Handle(TEditEvent::BoxAnswered);
  return Answer;
}

void TfrmSummary::ResolveChangesElsewhere(TDataSet* Board) {
  if (Board->State() != dsEdit) return;
  TField* NameField = Board->FindField("EmpName");
  const std::string Person = NameField ? NameField->AsString() : std::string();
  if (!FEdit.ComparesPostOf(Person)) return;
  // A change of the person that waits apart goes with this post: the person's one change.
  const TJoinedPost Post = FEdit.JoinWaiting(Person, FRowAsStored, FEdit.OpenedRow(), ReadableRowValues(Board));
  for (const std::string& Carried : Post.Carried)
    if (TField* F = Board->FindField(Carried)) F->SetAsString(RowValue(Post.Mine, Carried));
  ResolveChanges(Board, Person, Post.Opened, FRowAsStored, Post.Mine);
  // Answered: a post tried again (a row held a moment) does not ask again.
  FEdit.EditorOpened(Person, FEdit.EditorColumn(), FRowAsStored);
}

void TfrmSummary::ResolveChanges(TDataSet* Board, const std::string& Person, const TBoardRowValues& Opened,
                                 const TBoardRowValues& Stored, const TBoardRowValues& Mine) {
  const std::vector<std::string> Fields = ChangedElsewhere(Opened, Stored, Mine);
  if (Fields.empty()) return;
  // Both are shown; the person chooses. A note can keep both, theirs first.
  const bool Note = std::find(Fields.begin(), Fields.end(), "Job_Site") != Fields.end();
  std::string Text = "Another program changed " + Person + "'s row after it was opened here:\r";
  for (const std::string& F : Fields) {
    Text += "\r" + ColumnLabel(F) + " stored now: \"" + RowValue(Stored, F) + "\"";
    if ((F == "Back_At" || F == "Return_Date") && RowValue(Stored, "Situation") != RowValue(Opened, "Situation"))
      Text += " (the status is now \"" + RowValue(Stored, "Situation") + "\", was \"" + RowValue(Opened, "Situation") +
              "\")";
    Text += "\r" + ColumnLabel(F) + " typed here: \"" + RowValue(Mine, F) + "\"";
  }
  Text += Note ? "\r\rYes: store yours in its place.  No: keep theirs.  All: keep both, theirs first."
               : "\r\rYes: store yours in its place.  No: keep theirs.";
  const Integer Answer =
      AskAboutEdit(Text, mtConfirmation, Note ? TMsgDlgButtons{mbYes, mbNo, mbAll} : TMsgDlgButtons{mbYes, mbNo});
  for (const std::string& F : Fields) {
    TField* Field = Board->FindField(F);
    if (!Field) continue;
    const std::string Theirs = RowValue(Stored, F);
    if (Answer == mrAll && F == "Job_Site")
      Field->SetAsString(Theirs + (Theirs.empty() ? "" : "\r\n") + RowValue(Mine, F));
    else if (Answer != mrYes)
      Field->SetAsString(Theirs);
  }
}

void TfrmSummary::RefreshBoard() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (TablesClosedByRepair()) {
    // The folder went while the history repair had the tables closed: they open once it is back,
    // and meanwhile the board says once that it cannot be reached.
    try {
      ReopenAfterRepair();
      FEdges.Cleared(TFolderEdge::FolderUnreachable);
    } catch (const EDatabaseError& E) {
      if (!FEdges.Answer(E, TEdgeMoment::BoardShown, TellEdge())) throw;
    }
    theGrid->Invalidate();
    return;
  }
  if (!Board->Active()) return;
  if (!PostPendingEdit()) {
    // The delayed post tries again in 5 seconds. A refused change is held apart from the rows,
    // which are read on; a row still in edit (a row being added) would be thrown away by the
    // refresh.
    Timer2->SetEnabled(true);
    if (Board->State() == dsEdit || Board->State() == dsInsert) return;
  }
  try {
    Board->Refresh();
    FEdges.Cleared(TFolderEdge::FolderUnreachable);
  } catch (const EDatabaseError& E) {
    // The rows last read stay on the board. A folder that cannot be reached (renamed, or its share
    // lost) is told once, not at every turn, and the board reads on by itself once it is back;
    // a table busy in another program is read at the next turn without a word. Any other failure
    // is no condition of the folder: the program's handler answers it.
    if (!FEdges.Answer(E, TEdgeMoment::BoardShown, TellEdge())) throw;
  }
}


bool TfrmSummary::CursorMoveFailed(const Exception& E) {
  if (!RefusesChanges(E)) return false;
  FolderEdgeMet(E);
  return true;
}

bool TfrmSummary::CloseBackAtList() {
  try {
    luBackAt->CloseUp(true);
    return true;
  } catch (const EDatabaseError&) {
    // Another program holds the row: the list is closed, the time is chosen again later.
    return false;
  }
}

TAskedBy TfrmSummary::AskedBy() const {
  if (luBackAt->ListVisible()) return TAskedBy::List;
  // An open menu counts too: its status items act on the board's current row, which a refresh
  // (a person leaving the view) or a waiting change (made on its own person) would move away from
  // the person the menu was opened on.
  if (DialogShowing() || (Screen && !Screen->ModalStack().empty()) || IsPopupMenuShowing() || MenuBarOpen())
    return TAskedBy::Box;
  return TAskedBy::Nobody;
}

TBoardFacts TfrmSummary::Facts() const {
  TBoardFacts F;
  F.Asked = AskedBy();
  F.RowInEdit = InEdit();
  F.PostDue = Timer2->Enabled();
  return F;
}

void TfrmSummary::Timer1Timer(TObject*) {
  // A word on a refused key goes by the next refresh at the latest (a key refused in a held row
  // starts no post).
  HideCellEditorTip();
  if (EditEvent(TEditEvent::Refresh) != TEditAction::ReadRows) return;
  const TCellEditorShown Editor = CellEditorShown();
  // The return-time drop-down closes (writing a marked time) before the board is read again, so
  // the refresh posts the time instead of throwing it away.
  CloseBackAtList();
  RefreshBoard();
  KeepCellEditor(Editor);
  dm1->LetHistoryGo();
}

void TfrmSummary::Timer2Timer(TObject*) {
  // The word on a refused key stays until the typing's post, which ends the typing.
  HideCellEditorTip();
  EndTypingRun();
  if (EditEvent(TEditEvent::PostTurn) != TEditAction::Post) return;
  if (RefreshWaitsForPost(Facts()) || !Timer1->Enabled())
    StopTimers();
  else
    TimerShutDown->SetEnabled(false);
  const TCellEditorShown Editor = CellEditorShown();
  const bool Saved = PostPendingEdit() && PostKeptChange();
  const TAfterPostTurn After = AfterPostTurn(Saved, Facts());
  // A time marked in the open list is written before the editor is given back.
  if (Saved) CloseBackAtList();
  if (After.KeepEditor) KeepCellEditor(Editor);
  Timer2->SetEnabled(After.PostAgain);
  TimerShutDown->SetEnabled(true);
  if (After.ReadsOn) Timer1->SetEnabled(true);
  if (After.MakePending) RetryPendingChanges(false);
}

TCustomEdit* TfrmSummary::GridEditor() const {
  auto* Editor = dynamic_cast<TCustomEdit*>(FindControl(GetFocus()));
  return Editor && Editor->Parent() == theGrid ? Editor : nullptr;
}

TCellEditorShown TfrmSummary::CellEditorShown() const {
  TCellEditorShown S;
  TVmxTable* Board = dm1->mainTblAbrelo1;
  TCustomEdit* Editor = GridEditor();
  if (!Editor || !Board->Active() || Board->IsEmpty()) return S;
  S.Open = true;
  S.Person = Board->FieldByName("EmpName")->AsString();
  S.Column = CurrentColumnField();
  S.Text = Editor->Text();
  S.SelStart = Editor->SelStart();
  S.SelLength = Editor->SelLength();
  if (auto* Picker = dynamic_cast<TxqDBCustomDateTimePicker*>(Editor)) {
    S.Picker = true;
    S.Part = Picker->CurrentPart();
  }
  return S;
}

void TfrmSummary::KeepCellEditor(const TCellEditorShown& Before) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  const bool OnRow = Board->Active() && !Board->IsEmpty();
  TEditorMove Move = FEdit.EditorAfterRead(Before, OnRow ? Board->FieldByName("EmpName")->AsString() : "");
  if (Move == TEditorMove::FindPerson)
    Move = FEdit.EditorAfterFind(Before, OnRow && Board->Locate("EmpName", Variant(Before.Person), TLocateOptions{}));
  switch (Move) {
    case TEditorMove::LeaveAlone:
    case TEditorMove::FindPerson:
      return;
    case TEditorMove::Close:
      if (theGrid->CanFocus()) theGrid->SetFocus();
      NameColumnCurrent();
      AskAboutEdit(Before.Person + SLeftTheView, mtInformation, mbOK);
      return;
    case TEditorMove::SelectColumn:
      SelectColumnOf(Before.Column);
      break;
    case TEditorMove::Stays:
      break;
  }
  // Reading the row again hides the control over the cell, and the grid's next paint shows it
  // with the whole text selected, so that the next key would replace what was typed: it is
  // painted now and given back the caret and selection it had.
  theGrid->Update();
  TCustomEdit* Editor = GridEditor();
  switch (FEdit.EditorRestoreOf(Before, CellEditorShown())) {
    case TEditorRestore::Nothing:
      return;
    case TEditorRestore::Text:
      Editor->SetText(Before.Text);
      Editor->SetSelStart(Before.SelStart);
      Editor->SetSelLength(Before.SelLength);
      return;
    case TEditorRestore::Part:
      if (auto* Picker = dynamic_cast<TxqDBCustomDateTimePicker*>(Editor)) {
        Picker->SetCurrentPart(Before.Part);
        Picker->SelectCurrentPart(Picker->Value());
      }
      return;
    case TEditorRestore::Caret:
      Editor->SetSelStart(Before.SelStart);
      Editor->SetSelLength(Before.SelLength);
      return;
  }
}

void TfrmSummary::KeepPendingChange(const std::string& Name, const std::string& Status) {
  FEdit.KeepPending(Name, Status, bBulkChange);
  if (!bBulkChange) Timer2->SetEnabled(true);
}

void TfrmSummary::RetryPendingChanges(bool Bulk) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!FEdit.HasPending(Bulk) || !Board->Active()) return;
  // The changes are made on their people, but the user is meanwhile on a row of her own, maybe
  // typing there: the board comes back to her row and cell afterwards, so that her next keys go
  // where she left them, unless the last change made was her own person's.
  const bool Keep = !Board->IsEmpty();
  const TBookmark Mark = Keep ? Board->GetBookmark() : TBookmark{};
  TField* const Column = theGrid->GetSelectedField();
  bool EndsOnStanding = false;
  const std::vector<TPendingChange> Due =
      FEdit.TakePending(Bulk, Keep ? Board->FieldByName("EmpName")->AsString() : std::string(), EndsOnStanding);
  for (const TPendingChange& C : Due) {
    if (!Board->Locate("EmpName", Variant(C.Name), TLocateOptions{})) continue;
    bBulkChange = Bulk;
    try {
      ChangeStatus(C.Status);
    } catch (...) {
      bBulkChange = false;
      throw;
    }
    bBulkChange = false;
  }
  if (Keep && !EndsOnStanding && Board->BookmarkValid(Mark)) {
    Board->GotoBookmark(Mark);
    if (Column && Board->Active()) theGrid->SetSelectedField(Column);
  }
  if (Bulk) StartTimers();
}

void TfrmSummary::TimerHeldRowsTimer(TObject*) {
  if (EditEvent(TEditEvent::HeldRowsTurn) != TEditAction::RetryHeldRows) return;
  dm1->BulkRefusal.clear();
  RetryPendingChanges(true);
  const std::string Refusal = dm1->BulkRefusal;
  dm1->BulkRefusal.clear();
  std::vector<std::string> Held;
  const THeldRowsOutcome Outcome = FEdit.AfterHeldRowsTurn(!Refusal.empty(), Held);
  if (Outcome == THeldRowsOutcome::TryAgain) return;
  TimerHeldRows->SetEnabled(false);
  if (Outcome == THeldRowsOutcome::Refused) {
    // The folder refused the changes tried now (the disk filled, its rights were taken away, it
    // went): told once, with why.
    Message(std::string(SHeldRowsRefused) + "\r\r" + Refusal);
  } else if (Outcome == THeldRowsOutcome::NotChanged) {
    std::string Names;
    for (const std::string& N : Held) Names += (Names.empty() ? "" : ", ") + N;
    Message("These people were not changed, because another program holds their rows: " + Names +
            ".\rChange them again once the other program lets them go.");
  }
}

void TfrmSummary::TimerShutDownTimer(TObject*) {
  if (EditEvent(TEditEvent::IdleTurn) != TEditAction::CloseProgram) return;
  Timer1->SetEnabled(false);
  TimerShutDown->SetEnabled(false);
  Timer2->SetEnabled(false);
  TVmxTable* Board = dm1->mainTblAbrelo1;
  // A change kept in its row is tried once more; still refused, it is kept for the next start, as
  // at the desktop session's end, never dropped without a word. (A change the post held apart from
  // the rows has left the row: it is kept with the others.)
  if (InEdit() && !PostPendingEdit() && InEdit()) KeepChangeForNextStart(FFolder, Board, FRowAsStored);
  KeepHeldChangeForNextStart();
  Board->Close();
  dm1->VmxDatabase1->SetConnected(false);
  dm1->VmxDatabase2->SetConnected(false);
  TStatusChangeLock::CloseKeptFile();
  Close();
}

// ---- grid events ---------------------------------------------------------------------------------

std::string TfrmSummary::CurrentColumnField() const {
  TField* F = theGrid->GetSelectedField();
  return F ? F->FieldName() : std::string();
}

void TfrmSummary::SelectColumnOf(const std::string& FieldName) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!Board->Active()) return;
  if (TField* F = Board->FindField(FieldName)) theGrid->SetSelectedField(F);
}

void TfrmSummary::NameColumnCurrent() { SelectColumnOf("EmpName"); }

void TfrmSummary::theGridKeyDown(TObject*, Word& Key, TShiftState Shift) {
  // Return in the open return-time list comes to the grid (as Enter from any control over a
  // cell), which would make it a Tab and carry the cursor from the name the list's close made
  // current on to the time cell again. It takes the marked time and closes the list instead, and
  // the cursor stays on the name, as after a pick with the mouse.
  if (Key == VK_RETURN && luBackAt->ListVisible()) {
    Key = 0;
    CloseBackAtList();
    if (theGrid->CanFocus()) theGrid->SetFocus();
    return;
  }
  const std::string Field = CurrentColumnField();
  if (Field == "Situation") {
    if (Key == VK_CONTROL || !IsEditingKey(Key, Shift)) return;
    StopTimers();
    Message(SNoEntriesHere);
    dm1->mainTblAbrelo1->Cancel();
    Key = 0;
    StartTimers();
  } else if (Field == "Back_At" || Field == "Return_Date" || Field == "Job_Site" || Field == "Cell_Phone" ||
             Field == "AM_PM") {
    // Every cell that takes typing (the return time's drop-down and the return date's picker hand
    // their keys here too): the board is not read again under the keys, and what was typed is
    // posted 5 seconds after the last one.
    if (Key == VK_MENU) return;
    if (IsEditingKey(Key, Shift)) {
      // The row as the board shows it, before the key's edit reads it as stored: what the post is
      // compared with.
      TVmxTable* Board = dm1->mainTblAbrelo1;
      if (Board->Active() && !Board->IsEmpty() && Board->State() == dsBrowse) {
        // Typed into a person whose change waits, the keys join that change (the post carries it).
        const std::string Person = Board->FieldByName("EmpName")->AsString();
        const TBoardRowValues Shown = ReadableRowValues(Board);
        const TCellEditorShown Editor = CellEditorShown();
        const bool Types = Key != VK_RETURN && Key != VK_F2;
        if (Types && EditRowForKey(Person, Field, Key) == TKeyEdit::Refused) {
          Key = 0;
          return;
        }
        FEdit.EditorOpened(Person, Field, Shown);
        if (Types) KeepShownTextAcrossTheEdit(Editor);
      }
      EditEvent(TEditEvent::Key);
    }
    StopTimers();
    Timer2->SetEnabled(false);
    Timer2->SetEnabled(true);
    TimerShutDown->SetEnabled(true);
  }
}

TfrmSummary::TKeyEdit TfrmSummary::EditRowForKey(const std::string& Person, const std::string& Field, Word Key) {
  const bool RefusingTyping = FRun.On && FRun.Refusing == TRunRefusal::HeldRow && FRun.Person == Person &&
                              FRun.Column == Field && GetTickCount64() - FRun.At < TypingPauseMs;
  if (!RefusingTyping) {
    // The row is put into edit here, before the editor's own edit: a row another program holds for
    // a moment (its post) is waited out, and a longer hold is told in the board's words, never the
    // engine's.
    TVmxTable* Board = dm1->mainTblAbrelo1;
    for (const UInt64 Until = OSTickCount64() + HeldRowKeyWaitMs;;) {
      try {
        Board->Edit();
        return TKeyEdit::Edited;
      } catch (const EDatabaseError& E) {
        if (!office::IsBusy(E)) return TKeyEdit::LeftToEditor;
      }
      if (OSTickCount64() >= Until) break;
      SleepMs(50);
    }
  }
  // The typing goes on refused (a Delete or Backspace refused begins one).
  FRun.On = true;
  FRun.Refusing = TRunRefusal::HeldRow;
  FRun.At = GetTickCount64();
  FRun.Person = Person;
  FRun.Column = Field;
  // The key's character (the keys that type one) is not typed: no editor takes it.
  FDropNextChar = Key != VK_DELETE;
  TellUnderCellEditor(HeldRowText(Person));
  return TKeyEdit::Refused;
}

void TfrmSummary::TypingRunKey(Word Key, TShiftState Shift) {
  if (Key == VK_SHIFT || Key == VK_CONTROL || Key == VK_MENU) return;
  const bool Character = IsEditingKey(Key, Shift) && Key != VK_DELETE && Key != VK_BACK && Key != VK_F2 &&
                         Key != VK_RETURN;
  if (!Character) {
    EndTypingRun();
    return;
  }
  // A pause (a click into the text, say) ends the run too.
  const UInt64 Now = GetTickCount64();
  const bool GoesOn = FRun.On && Now - FRun.At < TypingPauseMs;
  FRun.At = Now;
  if (GoesOn) return;
  FRun.On = true;
  FRun.Refusing = TRunRefusal::None;
  FRun.Start = CellEditorShown();
  TVmxTable* Board = dm1->mainTblAbrelo1;
  FRun.Person = Board->Active() && !Board->IsEmpty() ? Board->FieldByName("EmpName")->AsString() : std::string();
  FRun.Column = CurrentColumnField();
}

void TfrmSummary::RefuseKeyPastWidth(char& Key) {
  const auto Typed = static_cast<unsigned char>(Key);
  if (Typed < 32 || Typed == 0x7F) return;
  TCustomEdit* Editor = GridEditor();
  TField* Field = Editor ? theGrid->GetSelectedField() : nullptr;
  if (!Field || Field->DataType() != ftString || Field->Size() <= 0) {
    HideCellEditorTip();
    return;
  }
  if (FRun.On && FRun.Refusing != TRunRefusal::None) {
    Key = 0;
    return;
  }
  const std::string Text = Editor->Text();
  // The key replaces the selection; a return time's placeholder is typed over whole.
  const size_t Kept = Field->FieldName() == "Back_At" && Text == office::ReturnTimePlaceholder
                          ? 0
                          : Text.size() - std::min<size_t>(Text.size(), static_cast<size_t>(Editor->SelLength()));
  if (Kept + 1 <= static_cast<size_t>(Field->Size())) {
    HideCellEditorTip();
    return;
  }
  // The run's characters taken so far go back out with it: the cell holds what it held before
  // the run, never the run cut at the column's width.
  const TCellEditorShown Now = CellEditorShown();
  const bool Back = FRun.On && FRun.Start.Open && FRun.Start.Person == Now.Person && FRun.Start.Column == Now.Column;
  if (Back && Editor->Text() != FRun.Start.Text) {
    Editor->SetText(FRun.Start.Text);
    Editor->SetSelStart(FRun.Start.SelStart);
    Editor->SetSelLength(FRun.Start.SelLength);
    // Still the person's edit (the text set here clears the mark): the post ends it, and the grid
    // loads the editor afresh for the next typing.
    Editor->SetModified(true);
  }
  if (FRun.On) FRun.Refusing = TRunRefusal::PastWidth;
  TellPastWidth(Field, "the keys typed just now were");
  Key = 0;
}

bool TfrmSummary::PasteFitsTheCell(const std::string& Text) {
  TCustomEdit* Editor = GridEditor();
  TField* Field = Editor ? theGrid->GetSelectedField() : nullptr;
  if (!Field || Field->DataType() != ftString || Field->Size() <= 0) return true;
  if (office::FitsWidth(Editor, Text.size(), Field->Size())) {
    HideCellEditorTip();
    return true;
  }
  TellPastWidth(Field, "the text pasted just now was");
  return false;
}

void TfrmSummary::TellPastWidth(TField* Field, const std::string& Refused) {
  TellUnderCellEditor(office::PastWidthWord("the " + LowerCase(ColumnLabel(Field->FieldName())), Field->Size(), Refused));
}

void TfrmSummary::TellUnderCellEditor(const std::string& Text) {
  TCustomEdit* Editor = GridEditor();
  TWinControl* Under = Editor ? static_cast<TWinControl*>(Editor) : theGrid;
  if (!FCellTip) {
    FCellTip = new THintWindow(this);
    FCellTip->SetName("CellEditorTip");
  }
  TRect R = FCellTip->CalcHintRect(360, Text, nullptr);
  const TPoint At = Under->ClientToScreen({0, Editor ? Under->Height() : 0});
  OffsetRect(R, At.X, At.Y);
  FCellTip->ActivateHint(R, Text);
}

void TfrmSummary::HideCellEditorTip() {
  if (FCellTip && FCellTip->IsHintShowing()) FCellTip->ReleaseHandle();
}

void TfrmSummary::KeepShownTextAcrossTheEdit(const TCellEditorShown& Shown) {
  TCustomEdit* Editor = GridEditor();
  // Not in edit: the key's own edit meets the same failure, and the grid handles it there.
  if (!Shown.Open || Shown.Picker || !Editor || !InEdit()) return;
  // The edit reloads the editor (its text selected whole): the key goes where the caret was.
  if (Editor->Text() != Shown.Text) Editor->SetText(Shown.Text);
  Editor->SetSelStart(Shown.SelStart);
  Editor->SetSelLength(Shown.SelLength);
}

void TfrmSummary::theGridMouseDown(TObject*, TMouseButton Button, TShiftState, Integer X, Integer Y) {
  HideCellEditorTip();
  EndTypingRun();
  if (Button != mbRight) return;
  // The menu changes the current person: a right click on a data row makes that row current
  // first, so the menu acts on the person clicked, not on the row the cursor stood on.
  const TGridCoord Cell = theGrid->MouseCoord(X, Y);
  TxqGridDataLink* Link = theGrid->DataLink();
  if (Link->Active() && Cell.Y >= theGrid->TitleOffset()) {
    const Integer DataRow = Cell.Y - theGrid->TitleOffset();
    if (DataRow < Link->RecordCount() && DataRow != Link->ActiveRecord()) {
      if (TDataSet* Board = Link->DataSet()) {
        try {
          Board->MoveBy(DataRow - Link->ActiveRecord());
        } catch (const EDatabaseError& E) {
          // The cursor could not reach the person clicked: no menu for the row it stands on.
          if (!CursorMoveFailed(E)) throw;
          return;
        }
      }
    }
  }
  const TPoint P = theGrid->ClientToScreen(TPoint{X, Y});
  PopupMenu1->PopupComponent = theGrid;
  PopupMenu1->Popup(P.X + 55, P.Y + 20);
}

void TfrmSummary::theGridCalcCellColors(TObject*, TField* Field, TGridDrawState, bool, TFont* AFont, TBrush*) {
  TCanvas* Canvas = theGrid->Canvas();
  SetNotesCellFont(Field, AFont);
  TVmxTable* Board = dm1->mainTblAbrelo1;
  const std::string Situation = Board->FieldByName("Situation")->AsString();
  Canvas->Brush()->SetColor(Situation != FirstEventTitle() ? HighlightBrushColor : HighlightBackGroundColor);
  theGrid->Font()->SetColor(HighlightFontColor);
  theGrid->LineColors()->SetDataColor(clGray);
  if (bOutOnlyView && Board->Filtered()) {
    Canvas->Brush()->SetColor(clTeal);
    theGrid->LineColors()->SetDataColor(clSilver);
    Canvas->Font()->SetColor(clYellow);
    Canvas->Font()->SetStyle(TFontStyles{fsBold});
  }
  const TKeptEdit* Kept = Field && FEdit.HasKept() ? FEdit.KeptOf(Board->FieldByName("EmpName")->AsString()) : nullptr;
  const auto Writes = [&](const std::string& Name) {
    return Name == "EmpName" || std::any_of(Kept->Typed.begin(), Kept->Typed.end(), [&](const auto& P) { return P.first == Name; });
  };
  if (Kept && Writes(Field->FieldName())) {
    // A change held apart waits for the folder: the person's name and the cells it writes say so
    // (italic, dark red), whatever the cells hold as stored, in every view. (The grid takes the
    // canvas font's colour and style last.)
    Canvas->Font()->SetStyle(TFontStyles{fsBold, fsItalic});
    Canvas->Font()->SetColor(WaitingChangeColor);
  }
}

void TfrmSummary::theGridDblClick(TObject*) {
  if (CurrentColumnField() != "AM_PM") return;
  // The department view, as the other views, waits for a change kept in the row to be saved.
  if (!PostPendingEdit() && InEdit()) {
    Timer2->SetEnabled(true);
    return;
  }
  // With the folder out of reach (told once by the refresh) the board keeps its view and rows.
  RefreshBoard();
  if (FolderOutOfReach()) return;
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (Board->Filtered()) {
    Board->SetFiltered(false);
    return;
  }
  StopTimers();
  const std::string D = Board->FieldByName("AM_PM")->AsString();
  ApplyBoardFilter(DepartmentFilter(D));
  Timer2->SetEnabled(true);
  TimerShutDown->SetEnabled(true);
  NameColumnCurrent();
  bOutOnlyView = false;
}

// The notes' memo dialog, opened by F2 or a double click on a NOTES cell: the board is neither
// re-read nor posted under the open dialog, and the note it wrote into the row is posted 5 seconds
// after it closed, as a note typed into the cell would be.
void TfrmSummary::theGridMemoOpen() {
  StopTimers();
  Timer2->SetEnabled(false);
  // The note box asks the person; what its OK writes is compared with the row it opened on.
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (Board->Active() && !Board->IsEmpty() && Board->State() == dsBrowse)
    FEdit.EditorOpened(Board->FieldByName("EmpName")->AsString(), "Job_Site", ReadableRowValues(Board));
  EditEvent(TEditEvent::Key);
  FEdit.Ask();
}

void TfrmSummary::theGridMemoClose() {
  Timer2->SetEnabled(true);
  TimerShutDown->SetEnabled(true);
  if (EditEvent(TEditEvent::BoxAnswered) == TEditAction::RunDeferred) {
    // The person was removed while the box was open: the board shows the people as they are,
    // standing on the next one.
    RefreshBoard();
    StartTimers();
  }
}

bool TfrmSummary::TellIfRemovedElsewhere() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!Board->RecordDeletedElsewhere()) return false;
  Message(RemovedElsewhereText(Board->FieldByName("EmpName")->AsString()));
  return true;
}

bool TfrmSummary::theGridMemoWriteFailed(const Exception& E, std::string& Reason) {
  // The folder out of reach: the row cannot be read again to take the note (the engine's words
  // would speak of a record that does not exist). The note opens again with what was typed.
  if (IsFolderUnreachable(E)) {
    Reason = EdgeText(TFolderEdge::FolderUnreachable, TEdgeMoment::NoteNotSaved);
    return false;
  }
  // Another program removed the person while their note was open: the note can go nowhere.
  if (!TellIfRemovedElsewhere()) return false;
  EditEvent(TEditEvent::PersonRemoved);
  return true;
}

bool TfrmSummary::CellEditFailed(const Exception& E) {
  if (TellIfRemovedElsewhere()) {
    RefreshBoard();
    return true;
  }
  // A paste or a time picked from the list in a row another program holds: refused in the
  // board's words, as a key is.
  if (!office::IsBusy(E)) return false;
  TVmxTable* Board = dm1->mainTblAbrelo1;
  const std::string Person = Board->IsEmpty() ? std::string() : Board->FieldByName("EmpName")->AsString();
  TellUnderCellEditor(HeldRowText(Person));
  return true;
}

// ---- the return-time drop-down ---------------------------------------------------------------------

void TfrmSummary::luBackAtBeforeDropDown(TObject*) { dm1->mainTblBackAt->Open(); }

// The board is not re-read under the open list; both timers count again from the drop-down.
void TfrmSummary::luBackAtDropDown(TObject*) {
  StopTimers();
  StartTimers();
}

void TfrmSummary::luBackAtCloseUp(TObject*, TDataSet*, TDataSet*, bool) {
  NameColumnCurrent();
  dm1->mainTblBackAt->Close();
  StartTimers();
  // The post or the refresh that waited while the list was open runs now, with the time just
  // chosen in the row.
  switch (EditEvent(TEditEvent::ListClosed)) {
    case TEditAction::PostTurnNow: Timer2Timer(Timer2); break;
    case TEditAction::RefreshTurnNow: Timer1Timer(Timer1); break;
    default: break;
  }
}

// ---- status changes ------------------------------------------------------------------------------

void TfrmSummary::StatusItemClick(Integer Index) { ChangeStatus(StatusItems()[static_cast<size_t>(Index)]->Caption); }

void TfrmSummary::ChangeStatus(const std::string& Status) {
  StopTimers();
  MainScreenCursor(crHourGlass);
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!Board->Active() || Board->IsEmpty()) {
    MainScreenCursor(crDefault);
    StartTimers();
    return;
  }
  // A change held apart (the full disk, the lost rights) is saved first; while it cannot be, the
  // status change is refused in one box, as for a change kept in the row.
  if (!bBulkChange && FEdit.HasKept() && !PostKeptChange()) {
    MainScreenCursor(crDefault);
    MessageDlg(WaitingChangesRefusal(), mtError, mbOK, 0);
    Timer2->SetEnabled(true);
    StartTimers();
    return;
  }
  // A comment typed into the row goes in first; if the row is held by another program the change
  // waits for the next try rather than overwriting what was typed. A row another program holds
  // makes the change itself answer Busy with nothing written (below).
  if (!PostPendingEdit()) {
    if (!bBulkChange && !FEdges.KeptRefusal().empty()) {
      // The full disk, a folder the user may not write or one that cannot be reached: the typed
      // change stays kept for the delayed post, and the status change is refused in one box. Kept
      // too, it would be made by itself whenever the disk has room again, maybe hours later, at a
      // time and on a status nobody chose then.
      MainScreenCursor(crDefault);
      MessageDlg(FEdges.KeptRefusal(), mtError, mbOK, 0);
      Timer2->SetEnabled(true);
      TimerShutDown->SetEnabled(true);
      return;
    }
    KeepPendingChange(Board->FieldByName("EmpName")->AsString(), Status);
    MainScreenCursor(crDefault);
    TimerShutDown->SetEnabled(true);
    return;
  }
  TStatusChangeResult Result;
  if (Status != FirstEventTitle()) {
    const TBookmarkStr Person = Board->Bookmark();
    Result = dm1->CollectTheInfo(Status);
    if (!bBulkChange) MainScreenCursor(crDefault);
    // The return time is asked for once the change is made (not for one that waits for its row,
    // nor for one refused or failed: the person keeps the status shown, maybe In, and a time
    // typed there would be stored for nobody's absence). In a view the new status takes the
    // person out of (Show IN Only), the row has gone and the board stands on the next person:
    // the return-time cell there is somebody else's, so the name column is made current instead.
    if (Result == TStatusChangeResult::Recorded && Board->Bookmark() == Person)
      SelectColumnOf("Back_At");
    else if (Result != TStatusChangeResult::Busy)
      NameColumnCurrent();
    if (!bBulkChange) StartTimers();
  } else {
    Result = dm1->Check_IN();
    NameColumnCurrent();
    MainScreenCursor(crDefault);
    StartTimers();
  }
  // A board write the engine refused keeps its values; the delayed post writes them once the
  // other program lets the row go.
  if (Board->State() == dsEdit || Board->State() == dsInsert) {
    Timer2->SetEnabled(true);
  } else if (Result == TStatusChangeResult::Busy) {
    // Another program held the row or the history: nothing was written, and the change is made
    // again at a timer's turn.
    KeepPendingChange(Board->FieldByName("EmpName")->AsString(), Status);
  } else if (Board->RecordDeletedElsewhere()) {
    // Another program removed the person (told by the change): the board shows the people as
    // they are, standing on the next one.
    RefreshBoard();
  }
}

// ---- views ---------------------------------------------------------------------------------------

bool TfrmSummary::ApplyBoardFilter(const std::string& Filter) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  try {
    Board->SetFilter(Filter);
    Board->SetFiltered(true);
    return true;
  } catch (const Exception& E) {
    MainScreenCursor(crDefault);
    try {
      Board->SetFiltered(false);
      Board->SetFilter("");
    } catch (const Exception&) {
    }
    // The board keeps its rows and view: a condition of the folder is told as such (once), a busy
    // table too, in words; anything else goes on to the program's handler.
    if (!FEdges.Answer(E, TEdgeMoment::BoardShown, TellEdge(), true)) throw;
    return false;
  }
}

void TfrmSummary::ViewCommand(const std::function<void()>& Command) {
  // A view re-reads and filters the rows, which posts the row being changed first: a change the
  // disk or the folder refuses stays kept in its row for the delayed post (which has told the
  // user), and the board keeps its view until it is saved. A change held apart from the rows
  // lets every view read them.
  if (!PostPendingEdit() && InEdit()) {
    Timer2->SetEnabled(true);
    return;
  }
  MainScreenCursor(crHourGlass);
  StopTimers();
  try {
    Command();
  } catch (const Exception& E) {
    MainScreenCursor(crDefault);
    StartTimers();
    // A folder that cannot be reached is told once; the board keeps the rows it has.
    if (!CommandFailed(E)) throw;
    return;
  }
  if (theGrid->CanFocus()) theGrid->SetFocus();
  NameColumnCurrent();
  MainScreenCursor(crDefault);
  StartTimers();
}

// The views read the table again: with the folder out of reach (told once by the refresh) the
// board keeps the view and the rows it has, rather than a view of no rows.
void TfrmSummary::ShowOutOnly() {
  ViewCommand([this] {
    RefreshBoard();
    if (FolderOutOfReach()) return;
    bOutOnlyView = true;
    ApplyBoardFilter("Situation <> 'In' AND Situation <> 'IN'");
  });
}

void TfrmSummary::ShowInOnly() {
  ViewCommand([this] {
    RefreshBoard();
    if (FolderOutOfReach()) return;
    bOutOnlyView = false;
    ApplyBoardFilter("Situation = 'In' OR Situation = 'IN'");
  });
}

void TfrmSummary::ShowEveryone() {
  ViewCommand([this] {
    TVmxTable* Board = dm1->mainTblAbrelo1;
    if (Board->Active()) {
      RefreshBoard();
      if (FolderOutOfReach()) return;
      Board->SetFiltered(false);
      RefreshBoard();
    }
  });
}

// ---- bulk changes, names, indexes ----------------------------------------------------------------

void TfrmSummary::BulkChange(const std::string& Question, const std::string& From, const std::string& To) {
  // The change walks the whole board, from its first row.
  if (CommandWaits()) return;
  if (MessageDlg(Question, mtConfirmation, mbYesNo, 0) != mrYes) return;
  StopTimers();
  TVmxTable* Board = dm1->mainTblAbrelo1;
  try {
    Board->SetFiltered(false);
  } catch (const Exception& E) {
    StartTimers();
    if (!CommandFailed(E)) throw;
    return;
  }
  RefreshBoard();
  // With the folder out of reach (told once) nobody can be changed: the board keeps its rows.
  if (FolderOutOfReach()) {
    StartTimers();
    return;
  }
  Board->First();
  Board->DisableControls();
  // A full disk, a folder the user may not write or one out of reach refuses every next person as
  // well: the change stops at the first such refusal and tells it once, with how many it changed.
  dm1->BulkRefusal.clear();
  Integer Changed = 0;
  try {
    while (!Board->Eof()) {
      if (Board->FieldByName("Situation")->AsString() == From) {
        bBulkChange = true;
        ChangeStatus(To);
        if (Board->State() == dsBrowse && Board->FieldByName("Situation")->AsString() == To) ++Changed;
        if (!dm1->BulkRefusal.empty()) break;
      }
      Board->Next();
    }
  } catch (...) {
    bBulkChange = false;
    dm1->BulkRefusal.clear();
    Board->EnableControls();
    throw;
  }
  bBulkChange = false;
  const std::string Refusal = dm1->BulkRefusal;
  dm1->BulkRefusal.clear();
  // A row the refusal left in edit (the history took the change, the board row did not) stays
  // where it is, kept for the delayed post.
  if (Board->State() == dsBrowse) Board->First();
  Board->EnableControls();
  NameColumnCurrent();
  StartTimers();
  MainScreenCursor(crDefault);
  if (!Refusal.empty()) {
    // The rows another program held before the stop would meet the same refusal: they are among
    // the others not changed.
    FEdit.DropBulkPending();
    Message(BulkStoppedText(Changed, From, To) + "\r\r" + Refusal);
  }
  // Rows another program held were left as they were: they are tried again on a timer.
  if (FEdit.HasPending(true)) {
    FEdit.BulkChangeEnded();
    TimerHeldRows->SetEnabled(true);
  }
}

void TfrmSummary::CheckEveryoneOut() { BulkChange(SToGoneForTheDay, "In", "Gone For The Day"); }

// Back in is the first event title, whatever it is called now.
void TfrmSummary::SignEveryoneBackIn() { BulkChange(SToIn, "Gone For The Day", FirstEventTitle()); }

void TfrmSummary::RemoveName() {
  StopTimers();
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!Board->Active() || Board->IsEmpty()) {
    StartTimers();
    return;
  }
  // A change kept in the row is saved before the person can be removed.
  if (CommandWaits()) {
    StartTimers();
    return;
  }
  const std::string Name = Board->FieldByName("EmpName")->AsString();
  if (MessageDlg("Completely remove " + Name + " ?", mtConfirmation, mbYesNo, 0) == mrYes) {
    try {
      if (Board->State() == dsEdit || Board->State() == dsInsert) Board->Cancel();
      Board->Delete();
      StartTimers();
      NameColumnCurrent();
    } catch (const EDatabaseError& E) {
      if (RefusesChanges(E)) {
        // The disk, the rights or the folder refused the removal: said as such, not as a busy
        // table to try again in a few seconds.
        FolderEdgeMet(E);
      } else if (Board->RecordDeletedElsewhere()) {
        // Another program removed the person while the question was open: nothing is left to
        // remove, and the board shows the people as they are.
        Message(RemovedElsewhereText(Name));
        RefreshBoard();
        NameColumnCurrent();
      } else {
        Message(SCannotDelete);
      }
      StartTimers();
    }
  } else {
    NameColumnCurrent();
    StartTimers();
  }
}

std::string TfrmSummary::InFolder(const std::string& Name) const {
  return FFolder.empty() ? Name : FFolder + (FFolder.back() == '/' ? "" : "/") + Name;
}

bool TfrmSummary::CheckIndexes() {
  // Only files the folder says are not there are repaired: a share lost meanwhile fails every look
  // at them, and a repair then would close the board's tables with no way to open them again.
  const bool Logon = !office::FileMissing(InFolder("Logonidx.ind")),
             Out = !office::FileMissing(InFolder("Outidx.ind")),
             In = !office::FileMissing(InFolder("Inidx.ind"));
  // Without its file a listed index makes every write to the history fail.
  if (!Logon || !Out || !In ||
      (office::FileMissing(InFolder(office::HistoryRecNoIndex)) &&
       office::ListsIndex(dm1->mainTblEventLog1, office::HistoryRecNoIndex)))
    return Fix3Indexes();
  return true;
}

bool TfrmSummary::Fix3Indexes() {
  // A deleted index file that another program still has open keeps being written under its old
  // name's inode, so the rebuilt file would miss that program's keys: the repair waits until this
  // program is alone with the history log.
  // This program's own sessions let the history go first (a session keeps a table its queries
  // read), so that every connection left in the history's lock file is another program's.
  TVmxTable* Board = dm1->mainTblAbrelo1;
  TVmxTable* History = dm1->mainTblEventLog1;
  const auto Indexes = RepairedIndexes(office::ListsIndex(History, office::HistoryRecNoIndex));
  const bool BoardOpen = Board->Active(), BackAtOpen = dm1->mainTblBackAt->Active();
  const std::string Current = BoardOpen && !Board->IsEmpty() ? Board->FieldByName("EmpName")->AsString() : "";
  // A change kept in its row is saved first; while it cannot be, the repair waits for it, as the
  // other commands that close the board's tables do.
  if (BoardOpen && KeptChangeWaits()) {
    Message(SWaitsForKeptChange + FEdges.KeptFailure());
    return false;
  }
  dm1->VmxDatabase1->SetConnected(false);
  dm1->VmxDatabase2->SetConnected(false);
  // From here the tables are closed until they open again, at the refresh if the folder goes
  // before that.
  // (Tables a repair before left closed stay to be opened.)
  FClosedByRepair = {BoardOpen || FClosedByRepair.Board, BackAtOpen || FClosedByRepair.BackAt,
                     BoardOpen ? Current : FClosedByRepair.Current};
  const auto Reopen = [this] { ReopenAfterRepair(); };
  if (LiveConnections(InFolder("EventLog.net")) > 0) {
    Reopen();
    Message(SRepairMustWait);
    return false;
  }
  MainScreenCursor(crHourGlass);
  for (const auto& Index : Indexes) ClearReadOnly(InFolder(Index.first));
  for (const char* Name : {"EventLog.dat", "Abrelo.dat", "Choices.dat", "BackAt.dat"}) ClearReadOnly(InFolder(Name));
  const std::string IndexName = History->IndexName();
  try {
    for (const auto& [File, Field] : Indexes) {
      (void)Field;
      if (FileExists(InFolder(File))) DeleteFile(InFolder(File));
    }
    // Opened in record order: the table's own order index is one of the files being rebuilt.
    History->SetIndexName("");
    for (const auto& [File, Field] : Indexes) {
      if (!FileExists(InFolder(File))) {
        History->AddIndex(File, Field, "", TIndexOptions{});
        History->Open();
      }
      History->UpdateIndex(File);
    }
    History->Close();
    History->SetIndexName(IndexName);
    Reopen();
  } catch (const Exception& E) {
    if (History->Active()) History->Close();
    History->SetIndexName(IndexName);
    MainScreenCursor(crDefault);
    // The folder out of reach, the tables open again at the refresh once it is back; the command
    // tells why, once.
    const bool FolderEdge = IsForeseen(ClassifyFailure(E));
    try {
      Reopen();
    } catch (const Exception&) {
      if (!FolderEdge) throw;
    }
    if (FolderEdge) throw;
    MessageDlg(SRepairFailed + E.Message, mtError, mbOK, 0);
    return false;
  }
  MainScreenCursor(crDefault);
  return true;
}

void TfrmSummary::ReopenAfterRepair() {
  if (FClosedByRepair.BackAt) {
    dm1->mainTblBackAt->Open();
    FClosedByRepair.BackAt = false;
  }
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (FClosedByRepair.Board) {
    // Open and back on its person, or left for the next try.
    if (!Board->Active()) Board->Open();
    if (!FClosedByRepair.Current.empty()) Board->Locate("EmpName", Variant(FClosedByRepair.Current), TLocateOptions{});
  }
  FClosedByRepair = {};
}

void TfrmSummary::HistoryLogs() {
  RunModalCommand([this] {
    // With the folder out of reach the log does not open (its indexes would seem missing, and
    // their repair closes the board's tables): the board keeps its rows and reads on once the
    // folder is back.
    if (FolderWaits()) return;
    // The log reads the board's folder by the board's path, not the working folder, which may be
    // one the folder was renamed to or moved away from. Its database follows the working folder
    // again afterwards, as the other users of that database expect.
    struct TLogFolder {
      explicit TLogFolder(const std::string& Folder) { dm1->VmxDatabase2->SetLocation(Folder); }
      ~TLogFolder() { dm1->VmxDatabase2->SetLocation(""); }
    } LogFolder(FFolder);
    // The board may read on from files it keeps open after the folder was moved away and back,
    // without noticing that it has gone again: the log's database connects at the folder's path
    // first, and a folder not there fails it with its condition (told by the command's handler)
    // before the indexes are looked for there.
    dm1->VmxDatabase2->SetConnected(true);
    // The log cannot open without its indexes: the board stays, and the user has been told why.
    if (!CheckIndexes()) {
      dm1->VmxDatabase2->SetConnected(false);
      return;
    }
    dm1->VmxDatabase2->SetConnected(true);
    dm1->eventlogTblEventLog1->Open();
    dm1->eventlogTblAbrelo1->Open();
    {
      std::unique_ptr<TfrmLogForm> Log(new TfrmLogForm(Application));
      if (Screen) Log->SetHeight(Screen->Height() - 5);
      Log->ShowModal();
    }
    MainScreenCursor(crHourGlass);
    dm1->eventlogTblEventLog1->Close();
    dm1->eventlogTblAbrelo1->Close();
    dm1->VmxDatabase2->SetConnected(false);
    MainScreenCursor(crDefault);
  });
  if (bCloseAfterLog) Close();
}

void TfrmSummary::ChangeScreenColors() {
  RunModalCommand([this] {
    TVmxTable* Board = dm1->mainTblAbrelo1;
    if (Board->Active() && Board->RecordCount() > 1) {
      Message(SColorsHint);
      {
        std::unique_ptr<TfrmPikColors> Dialog(new TfrmPikColors(Application));
        Dialog->ShowModal();
      }
      GetColors();
      theGrid->Invalidate();
    } else {
      Message(SMoreNames);
    }
  });
}

// ---- instructions --------------------------------------------------------------------------------

void TfrmSummary::ShowHideMenu(bool Value) {
  for (TMenuItem* Item : {Exit1, ChangeStatus1, AddRemoveNames1, ools1, Views1, Search1, HowDoI1})
    Item->SetVisible(Value);
}

void TfrmSummary::UsingTheProgram() {
  StopTimers();
  Timer2->SetEnabled(false);
  pnlInstructions->SetVisible(true);
  pnlInstructions->BringToFront();
  theGrid->SetVisible(false);
  ShowHideMenu(false);
  // The guide's Close button takes the focus the hidden board had: Enter or Space closes it.
  if (Button1->CanFocus()) Button1->SetFocus();
}

void TfrmSummary::CloseInstructions() {
  ShowHideMenu(true);
  pnlInstructions->SetVisible(false);
  theGrid->SetVisible(true);
  if (theGrid->CanFocus()) theGrid->SetFocus();
  NameColumnCurrent();
  StartTimers();
  // A change still kept in the board's row (the disk or the folder refused it) is posted again.
  if (InEdit() || FEdit.HasKept()) Timer2->SetEnabled(true);
}

}  // namespace receptionist
