#include "individual/MainMenu.h"

#include <iterator>
#include <vector>

#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Hints.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/SysUtils.h"
#include "individual/Summary.h"
#include "individual/uKestrinDataModule.h"
#include "office/uChangedMeanwhile.h"
#include "office/uModuleComponents.h"
#include "office/uRepairAdvice.h"
#include "office/uReturnTimePlaceholder.h"
#include "office/uStatusChange.h"
#include "office/uStatusChangeLock.h"
#include "office/uTypedPastWidth.h"

namespace individual {

std::string LoginArgument;
std::string UserLogin;
bool UserFound = false;
TfrmMainMenu* frmMainMenu = nullptr;

namespace {

const char* const SCaption = "  Pellmora";
const char* const SReconnectFailed = "Error in the \"Reconnect\" procedure ... please try again!";
const char* const SBusy =
    "Database is busy .....  please try again  .... if error persists have Receptionist click \"Fix My "
    "Program\" !";
const std::string SNotWritten = "What you did could not be written:\r\r";
const char* const SWaitingForTheRow =
    "The receptionist's board has your row for a moment: what you did is saved as soon as it lets go.";
const std::string SNoteChanged1 = "While you wrote your note, it was changed on the board to:\r\r";
const std::string SNoteChanged2 = "\r\rYours is:\r\r";
const std::string SNoteChanged3 =
    "\r\rYes keeps yours, No keeps the board's, All keeps both (the board's first, then yours).";
// A minute of waiting for the row: longer than any moment the board holds it.
constexpr Integer WaitForTheRowSeconds = 60;
const char* const SNotRecognizedTitle = "Network UserName Not Recognized !";
const char* const SNotRecognizedPrompt = "Please enter your login UserName.   Click OK if correct:";
const char* const SMessageCopyFailed =
    "An error has occurred ... possibly the receptionist was posting a comment at the same time!\r\rPlease "
    "try again in a minute!";
const char* const SRemoveMessage =
    "Clicking back  \"In\"  will also let you remove your message.  Delete your message from the program?";
const char* const SNoComments = "There are no comments to remove!";
const char* const SSummaryFailed =
    "In the \"individual user\" program an error ocurred .. cannot create your Summary screen!\r\rIf error "
    "continues please have receptionist run the  \"Fix My Program\"  utility under TOOLS on the menu bar!";
const char* const SRepairing = "Repairing Program Indexes . . .";
// Posted by the mouse hook for a press no control of the form takes (LParam: the window under it).
constexpr UINT PressWithoutInputMessage = WM_USER + 1;
// The history's secondary indexes the status change needs, with their fields, in repair order.
struct THistoryIndex {
  const char* File;
  const char* Field;
};
constexpr THistoryIndex HistoryIndexes[] = {
    {"Logonidx.ind", "Logon"}, {"Outidx.ind", "Time_Out"}, {"Inidx.ind", "Time_In"}};

constexpr const char* ReturnTimeCaptions[24] = {
    " 7:00", "  7:30", " 8:00", "  8:30", " 9:00", "  9:30", "10:00", "10:30", "11:00", "11:30", "12:00", "12:30",
    "1:00",  "1:30",   "2:00",  "2:30",   "3:00",  "3:30",   "4:00",  "4:30",  "5:00",  "5:30",  "6:00",  "6:30"};
constexpr const char* ReturnTimes[24] = {
    "7:00 am", "7:30 am", "8:00 am", "8:30 am", "9:00 am", "9:30 am", "10:00 am", "10:30 am",
    "11:00 am", "11:30 am", "12:00 pm", "12:30 pm", "1:00 pm", "1:30 pm", "2:00 pm", "2:30 pm",
    "3:00 pm", "3:30 pm", "4:00 pm", "4:30 pm", "5:00 pm", "5:30 pm", "6:00 pm", "6:30 pm"};

const char* const SQuickStart =
    "Quick Start Guide\r\r"
    "Checking out:  click an event such as Lunch or Vacation BEFORE entering any comments.  Then click a "
    "preset return time, or type one into the blue box, and pick a return date if you are not returning "
    "today.\r\r"
    "Posting comments:  click the  \"Create or View\"  button and type your notes.  Your comments show next to "
    "your name in the list of everyone.\r\r"
    "Checking back in:  click the  \"In\"  event.\r\r"
    "Viewing everyone:  click  \"Everyone\"  on the menu bar.  Double click a department to see only that "
    "department, and double click it again to show everyone.  Double click a comment to read it whole.";

void MenuInform(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK, 0); }
void HourGlass() { Screen->SetCursor(crHourGlass); }
void DefaultCursor() { Screen->SetCursor(crDefault); }

// The return-date picker: a key or a day picked puts the user's row into edit first. A row that
// cannot be put into edit (another program holds it, the folder went away) is the screen's to
// tell; the key or the day then changes nothing, and no error reaches the program.
class TReturnDatePicker : public TxqDBDateTimePicker {
 public:
  using TxqDBDateTimePicker::TxqDBDateTimePicker;
  std::function<void(const Exception&)> OnEditRefused;

 protected:
  void StartEdit() override {
    TDataSet* Row = DataSource() ? DataSource()->DataSet() : nullptr;
    const bool Starts = Row && Row->State() == dsBrowse;
    const TDateTime Shown = Value();
    const Integer SelFrom = SelStart(), SelCount = SelLength();
    try {
      TxqDBDateTimePicker::StartEdit();
    } catch (const Exception& E) {
      if (!OnEditRefused) throw;
      OnEditRefused(E);
      Abort();
    }
    // Put into edit, the row is read again and the picker would show the date stored now under
    // the key or the day picked (another program may have changed it since): the person goes on
    // from the date they see. The date stored now is compared when the date is written.
    if (Starts && Value() != Shown) {
      SetValue(Shown);
      SetSelStart(SelFrom);
      SetSelLength(SelCount);
    }
  }
};

template <class T>
T* Make(TComponent* Owner, TWinControl* Parent, const char* Name, Integer Left, Integer Top, Integer Width,
        Integer Height) {
  T* C = new T(Owner);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(Left, Top, Width, Height);
  return C;
}

}  // namespace

std::string WinUserName() {
  // The name fits a 25-character buffer with its terminating zero.
  std::string Name = GetUserName();
  if (Name.size() > 24) Name.resize(24);
  return Name;
}

TfrmMainMenu::TfrmMainMenu(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmMainMenu");
  SetCaption(SCaption);
  Position = poScreenCenter;
  Font()->SetName("Arial");
  Font()->SetHeight(-12);

  pnlShowName = Make<TPanel>(this, this, "pnlShowName", 8, 4, 594, 34);
  pnlShowName->SetCaption("");
  pnlShowName->Font()->SetName("Arial");
  pnlShowName->Font()->SetSize(14);
  pnlShowName->Font()->SetStyle({fsBold});
  pnlShowName->SetBevelOuter(bvLowered);

  BuildStatusGroup();
  BuildReturnTimeGroup();
  BuildReturnDateGroup();
  BuildMessageGroup();

  Label1 = Make<TLabel>(this, this, "Label1", 8, 398, 594, 16);
  Label1->SetCaption(SBusy);
  Label1->Font()->SetColor(clRed);
  Label1->Font()->SetStyle({fsBold});
  Label1->SetVisible(false);

  topper = Make<TEdit>(this, this, "topper", 600, 398, 2, 2);
  topper->SetBorderStyle(bsNone);
  topper->SetColor(clBtnFace);
  topper->ReadOnly = true;

  BuildInstructions();
  BuildMenu();

  TimerMain = new TTimer(this);
  TimerMain->SetName("TimerMain");
  TimerMain->SetEnabled(false);
  TimerMain->SetInterval(45000);
  TimerMain->OnTimer = [this](TObject* S) { TimerMainTimer(S); };
  Timer2 = new TTimer(this);
  Timer2->SetName("Timer2");
  Timer2->SetEnabled(false);
  Timer2->SetInterval(2000);
  Timer2->OnTimer = [this](TObject* S) { Timer2Timer(S); };
  TimerHeldRow = new TTimer(this);
  TimerHeldRow->SetName("TimerHeldRow");
  TimerHeldRow->SetEnabled(false);
  TimerHeldRow->SetInterval(1000);
  TimerHeldRow->OnTimer = [this](TObject* S) { TimerHeldRowTimer(S); };

  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnClose = [this](TObject*, TCloseAction& Action) {
    WriteWhatIsTyped();
    Action = caFree;
  };
  OnQueryEndSession = [this](TMessage& M) { EndSessionQuery(M); };
  // A press on a disabled control reaches no control of the form: the mouse hook sees it (and one
  // between the controls) and hands it to the form once the press is over.
  FPressHook = SetWindowsHookEx(
      WH_MOUSE,
      [this](Integer Code, WPARAM WParam, LPARAM LParam) -> LRESULT {
        const LRESULT Next = CallNextHookEx(FPressHook, Code, WParam, LParam);
        if (Code != HC_ACTION || WParam != WM_LBUTTONDOWN) return Next;
        const HWND Under = reinterpret_cast<TMouseHookStruct*>(LParam)->hwnd;
        if (TWinControl* C = Under ? FindControl(Under) : nullptr; C && TakesNoPress(C))
          PostMessage(Handle(), PressWithoutInputMessage, 0, reinterpret_cast<LPARAM>(Under));
        return Next;
      },
      nullptr, 0);
  if (!frmMainMenu) frmMainMenu = this;
}

TfrmMainMenu::~TfrmMainMenu() {
  if (FPressHook) UnhookWindowsHookEx(FPressHook);
  if (frmMainMenu == this) frmMainMenu = nullptr;
  if (dm1) {
    dm1->OnFirstEventTitle = nullptr;
    dm1->OnShowReturnDate = nullptr;
    dm1->OnFolderEdge = nullptr;
    if (dm1->EdgesTold == &FEdges) dm1->EdgesTold = nullptr;
    dm1->dsmainTblAbrelo1->OnDataChange = nullptr;
    dm1->mainTblAbrelo1->BeforeEdit = nullptr;
    dm1->mainTblAbrelo1->AfterEdit = nullptr;
  }
}

void TfrmMainMenu::BuildStatusGroup() {
  GroupBox1 = Make<TGroupBox>(this, this, "GroupBox1", 8, 44, 180, 248);
  GroupBox1->SetCaption("");
  const struct {
    TRadioButton** Field;
    const char* Name;
    const char* Caption;
  } Buttons[] = {{&rbIN, "rbIN", "IN"},
                 {&rbLUNCH, "rbLUNCH", "Lunch"},
                 {&rbMEETING, "rbMEETING", "In Meeting"},
                 {&rbTAKEmsg, "rbTAKEmsg", "At JOB_SITE"},
                 {&rbCUSTOMER, "rbCUSTOMER", "With Customer"},
                 {&rbMEDICAL, "rbMEDICAL", "Medical / Sick"},
                 {&rbGONE, "rbGONE", "Gone For The Day"},
                 {&rbVACATION, "rbVACATION", "Vacation"},
                 {&rbOTHER, "rbOTHER", "Other"}};
  Integer Top = 14;
  for (const auto& B : Buttons) {
    TRadioButton* R = Make<TRadioButton>(this, GroupBox1, B.Name, 12, Top, 160, 22);
    R->SetCaption(B.Caption);
    R->Font()->SetStyle({fsBold});
    *B.Field = R;
    OnChoose(R, [this, R] { ChangeStatus_New(R->Caption()); });
    Top += 25;
  }
}

void TfrmMainMenu::BuildReturnTimeGroup() {
  GroupBox3 = Make<TGroupBox>(this, this, "GroupBox3", 196, 44, 226, 248);
  GroupBox3->SetCaption(" Return Time ");
  for (Integer I = 0; I < 24; ++I) {
    const std::string Name = "RadioButton" + std::to_string(11 + I);
    TRadioButton* R =
        Make<TRadioButton>(this, GroupBox3, Name.c_str(), 12 + (I / 12) * 108, 16 + (I % 12) * 19, 100, 18);
    R->SetCaption(ReturnTimeCaptions[I]);
    const std::string Time = ReturnTimes[I];
    OnChoose(R, [this, Time] { ProcessReturnTime(Time); });
    TimeButtons.push_back(R);
  }

  pnlShowTheTime = Make<TDBMemo>(this, this, "pnlShowTheTime", 430, 50, 172, 30);
  pnlShowTheTime->WantReturns = false;
  pnlShowTheTime->WordWrap = false;
  pnlShowTheTime->SetCursor(crIBeam);
  pnlShowTheTime->Font()->SetSize(12);
  pnlShowTheTime->Font()->SetStyle({fsBold});
  pnlShowTheTime->Font()->SetColor(clWhite);
  pnlShowTheTime->SetDataField("Back_At");
  pnlShowTheTime->OnKeyPress = [this](TObject* S, char& K) { pnlShowTheTimeKeyPress(S, K); };
  pnlShowTheTime->OnPaste = [this](TObject*, const std::string& Text) {
    // A time pasted over the placeholder replaces it, as a typed one does.
    SelectPlaceholder();
    return TimeFits(Text.size(), "the text pasted just now was");
  };
  pnlShowTheTime->OnKeyDown = [this](TObject* S, Word& K, TShiftState Sh) { pnlShowTheTimeKeyDown(S, K, Sh); };
  pnlShowTheTime->OnKeyUp = [this](TObject* S, Word& K, TShiftState Sh) { pnlShowTheTimeKeyUp(S, K, Sh); };
  pnlShowTheTime->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, Integer, Integer) { SelectPlaceholder(); };
}

void TfrmMainMenu::BuildReturnDateGroup() {
  GroupBox4 = Make<TGroupBox>(this, this, "GroupBox4", 430, 88, 172, 140);
  GroupBox4->SetCaption(" Return Date ");
  lblToday = Make<TLabel>(this, GroupBox4, "lblToday", 10, 22, 50, 16);
  lblToday->SetCaption("Today : ");
  pnlToday = Make<TPanel>(this, GroupBox4, "pnlToday", 62, 18, 100, 22);
  pnlToday->Font()->SetColor(clMaroon);
  pnlToday->Font()->SetStyle({fsBold});
  pnlToday->SetBevelOuter(bvNone);

  auto* Picker = Make<TReturnDatePicker>(this, GroupBox4, "xqDBDateTimePicker1", 10, 56, 152, 24);
  Picker->OnEditRefused = [this](const Exception& E) { WriteRefused(E); };
  xqDBDateTimePicker1 = Picker;
  xqDBDateTimePicker1->AutoSize = false;
  xqDBDateTimePicker1->SetEpoch(1950);
  xqDBDateTimePicker1->SetButtonWidth(20);
  xqDBDateTimePicker1->SetShowButton(true);
  xqDBDateTimePicker1->SetBorderStyle(bsNone);
  xqDBDateTimePicker1->SetDataField("Return_Date");
  // Without its table (while disconnected) it shows the kept return date as a date.
  xqDBDateTimePicker1->SetUnboundDataType(xqDTEdtDate);
  xqDBDateTimePicker1->OnEnter = [this](TObject* S) { PickerEnter(S); };
  xqDBDateTimePicker1->OnCloseUp = [this](TObject* S) { PickerCloseUp(S); };
  xqDBDateTimePicker1->OnExit = [this](TObject* S) { PickerExit(S); };

  pnlReturnDate = Make<TPanel>(this, GroupBox4, "pnlReturnDate", 10, 96, 152, 26);
  pnlReturnDate->SetColor(clBlue);
  pnlReturnDate->Font()->SetColor(clWhite);
  pnlReturnDate->Font()->SetStyle({fsBold});
}

void TfrmMainMenu::BuildMessageGroup() {
  GroupBox5 = Make<TGroupBox>(this, this, "GroupBox5", 8, 298, 594, 96);
  GroupBox5->SetCaption("  Post A Message ");
  boxComments = Make<TDBMemo>(this, GroupBox5, "boxComments", 10, 18, 430, 70);
  boxComments->SetDataField("Job_Site");
  boxComments->SetReadOnly(true);
  boxComments->SetEnabled(false);
  btnPost = Make<TButton>(this, GroupBox5, "btnPost", 450, 20, 134, 30);
  btnPost->SetCaption(" Create or View");
  btnPost->OnClick = [this](TObject* S) { btnPostClick(S); };
  xqMemoDialog1 = new TxqMemoDialog(this);
  xqMemoDialog1->SetName("xqMemoDialog1");
  xqMemoDialog1->SetDataField("Job_Site");
  xqMemoDialog1->MemoAttributes = {mWordWrap};
  xqMemoDialog1->Caption = "   Enter Your Notes and Comments Here !";
  xqMemoDialog1->DlgLeft = 0;
  xqMemoDialog1->DlgTop = 0;
  xqMemoDialog1->DlgWidth = 561;
  xqMemoDialog1->DlgHeight = 396;
  // A note longer than any a person writes is refused when confirmed, as the board's note box
  // refuses it; the editor keeps the text for the next "Create or View".
  xqMemoDialog1->MaxLength = office::NoteLimit;
  BitBtn2 = Make<TBitBtn>(this, GroupBox5, "BitBtn2", 450, 56, 134, 30);
  BitBtn2->SetCaption(" Remove It ");
  BitBtn2->OnClick = [this](TObject* S) { BitBtn2Click(S); };
}

void TfrmMainMenu::BuildInstructions() {
  pnlInstructions = Make<TPanel>(this, this, "pnlInstructions", 0, 0, 610, 420);
  pnlInstructions->SetAlign(alClient);
  pnlInstructions->SetColor(clCream);
  pnlInstructions->SetVisible(false);
  auto* Guide = Make<TLabel>(this, pnlInstructions, "lblQuickStart", 20, 12, 570, 340);
  Guide->SetAutoSize(false);
  Guide->SetWordWrap(true);
  Guide->SetCaption(SQuickStart);
  Button1 = Make<TButton>(this, pnlInstructions, "Button1", 260, 360, 90, 28);
  Button1->SetCaption("Return");
  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
}

void TfrmMainMenu::BuildMenu() {
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  auto Item = [this](const char* Name, const char* Caption, void (TfrmMainMenu::*Handler)(TObject*)) {
    auto* I = new TMenuItem(this);
    I->SetName(Name);
    I->Caption = Caption;
    I->OnClick = [this, Handler](TObject* S) { (this->*Handler)(S); };
    MainMenu1->Items()->Add(I);
    return I;
  };
  Exit1 = Item("Exit1", "E&xit", nullptr);
  Exit1->OnClick = [this](TObject*) { Close(); };
  Summary1 = Item("Summary1", "     E&veryone", &TfrmMainMenu::Summary1Click);
  QuickStartGuide1 = Item("QuickStartGuide1", "   Instructions", &TfrmMainMenu::QuickStartGuide1Click);
  SetMenu(MainMenu1);
}

void TfrmMainMenu::OnChoose(TRadioButton* Button, std::function<void()> Action) {
  Button->OnMouseUp = [Action](TObject*, TMouseButton, TShiftState, Integer, Integer) { Action(); };
  // An arrow key checks the button it moves the focus to; the change is recorded when that key is
  // released, outside the focus change. Space records the focused button's choice again.
  Button->OnClick = [this, Button](TObject*) {
    if (FocusByArrowKey()) FArrowChecked = Button;
  };
  Button->OnKeyUp = [this, Button, Action](TObject*, Word& Key, TShiftState) {
    const bool Arrow = Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN;
    if ((Key == VK_SPACE || (Arrow && FArrowChecked == Button)) && Button->Checked()) {
      FArrowChecked = nullptr;
      Action();
    }
  };
}

// ---- Start-up ---------------------------------------------------------------------------------------

void TfrmMainMenu::FormCreate(TObject*) {
  HourGlass();
  Application->HintPause = 0;
  FDataOpen = true;
  CloseAfterBoard = false;
  if (Screen->PixelsPerInch() <= 96) {
    SetWidth(618);
    SetHeight(474);
  } else {
    SetWidth(701);
    SetHeight(547);
  }
  UserFound = false;
  pnlShowTheTime->SetDataSource(dm1->dsmainTblAbrelo1);
  xqDBDateTimePicker1->SetDataSource(dm1->dsmainTblAbrelo1);
  boxComments->SetDataSource(dm1->dsmainTblAbrelo1);
  xqMemoDialog1->SetDataSource(dm1->dsmainTblAbrelo1);
  dm1->OnFirstEventTitle = [this] { return rbIN->Caption(); };
  dm1->OnShowReturnDate = [this](const std::string& D) { pnlReturnDate->SetCaption(D); };
  // A condition of the folder's edges that no command caught is told as the screen's own (once);
  // another program holding the row shows the busy line.
  dm1->EdgesTold = &FEdges;
  dm1->OnFolderEdge = [this](const Exception& E) {
    if (!FolderEdgeTold(E)) Label1->SetVisible(true);
  };
  // Every read or write of the user's row (a field's change while editing excepted) keeps it for
  // the screen: what it shows once the tables are closed, or once the folder went away, is stored.
  // The note as each edit of the row reads it: what the note written is compared with.
  // The return date and the status as the screen showed them when an edit began, and the date and
  // time as the edit read them: what is written compares with them.
  dm1->mainTblAbrelo1->BeforeEdit = [this](TDataSet* D) {
    FDateSeenAtEdit = D->FieldByName("Return_Date")->AsString();
    FStatusSeenAtEdit = FShownSituation;
  };
  dm1->mainTblAbrelo1->AfterEdit = [this](TDataSet* D) {
    FNoteAtEdit = D->FieldByName("Job_Site")->AsString();
    FDateAtEdit = D->FieldByName("Return_Date")->AsString();
    FTimeAtEdit = D->FieldByName("Back_At")->AsString();
  };
  dm1->dsmainTblAbrelo1->OnDataChange = [this](TObject*, TField* Field) {
    if (!Field) KeepShownRow();
  };
  dm1->OpenTables();
  // A program asked to end goes no further: its tables did not open or nobody was found.
  if (Application->Terminated()) return;
  if (!FindTheUser()) return;
  SetUpEvents();
  SyncRadioButtons();
  ShowStoredPreset();
  StartTimerMain();
}

void TfrmMainMenu::FormShow(TObject*) {
  DefaultCursor();
  if (topper->CanFocus()) topper->SetFocus();
  pnlToday->SetCaption(DateToStr(Date()));
}

bool TfrmMainMenu::FindTheUser() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  auto LocateLogon = [Board](const std::string& Logon) {
    return Board->Locate("Logon", Variant(Logon), TLocateOptions{});
  };
  // Found again (a reconnect): another program may have changed the row since the screen last
  // read it (the receptionist set an absence, or checked the user in), and the screen shows it as
  // stored now.
  const bool Again = UserFound;
  const std::string BackAtBefore = FKept.BackAt;
  auto Found = [this, Board, Again, BackAtBefore](const std::string& Login) {
    UserLogin = Login;
    UserFound = true;
    pnlShowName->SetCaption(Board->FieldByName("EmpName")->AsString());
    // The window's title names its person on the desktop (the task bar, the window list).
    SetTitleDetail(Trim(pnlShowName->Caption()));
    KeepShownRow();
    if (Again && (FKept.Situation != FShownSituation || FKept.BackAt != BackAtBefore)) ShowStoredRow();
    return true;
  };
  if (!UserFound) {
    if (!LoginArgument.empty()) {
      const std::string Login = UpperCase(LoginArgument);
      if (LocateLogon(Login)) {
        DefaultCursor();
        return Found(Login);
      }
    }
    UserLogin = UpperCase(WinUserName());
  }
  if (LocateLogon(Trim(UserLogin))) return Found(UserLogin);
  DefaultCursor();
  const std::string Answer = UpperCase(InputBox(SNotRecognizedTitle, SNotRecognizedPrompt, UserLogin));
  if (LocateLogon(Answer)) {
    DefaultCursor();
    return Found(Answer);
  }
  DefaultCursor();
  MenuInform("Cannot find this individual's name yet !\r\rPlease make sure  \" " + Trim(UserLogin) +
         " \"  has been added to the receptionist's program !");
  Application->Terminate();
  return false;
}

void TfrmMainMenu::SetUpEvents() {
  TVmxTable* Choices = dm1->mainTblChoices1;
  Choices->First();
  for (Integer I = 0; I < GroupBox1->ControlCount() && !Choices->Eof(); ++I) {
    GroupBox1->Controls(I)->SetCaption(Choices->FieldByName("EventName")->AsString());
    Choices->Next();
  }
}

void TfrmMainMenu::CheckRecordedStatus(bool FocusIt) {
  // While the tables are closed: the status last read.
  const std::string S =
      dm1->mainTblAbrelo1->Active() ? dm1->mainTblAbrelo1->FieldByName("Situation")->AsString() : FKept.Situation;
  TRadioButton* Match = nullptr;
  for (Integer I = 0; I < GroupBox1->ControlCount() && !Match; ++I) {
    auto* R = dynamic_cast<TRadioButton*>(GroupBox1->Controls(I));
    if (R && R->Caption() == S) Match = R;
  }
  // No button stays checked for a status that is not recorded.
  for (Integer I = 0; I < GroupBox1->ControlCount(); ++I)
    if (auto* R = dynamic_cast<TRadioButton*>(GroupBox1->Controls(I)); R && R != Match) R->SetChecked(false);
  FShownSituation = S;
  if (Match) {
    Match->SetChecked(true);
    if (FocusIt && Visible() && Match->CanFocus()) Match->SetFocus();
  }
}

void TfrmMainMenu::ShowOutControls(bool Out) {
  pnlShowTheTime->SetColor(Out ? clBlue : clBtnFace);
  pnlShowTheTime->SetEnabled(Out);
  pnlReturnDate->SetVisible(Out);
  xqDBDateTimePicker1->SetEnabled(Out);
  GroupBox3->SetEnabled(Out);
}

void TfrmMainMenu::SyncRadioButtons() {
  CheckRecordedStatus(true);
  if (rbIN->Checked()) {
    ShowOutControls(false);
  } else {
    ShowOutControls(true);
    pnlReturnDate->SetCaption(dm1->mainTblAbrelo1->Active()
                                  ? dm1->mainTblAbrelo1->FieldByName("Return_Date")->AsString()
                                  : std::string());
  }
}

void TfrmMainMenu::ClearTimes() {
  for (TRadioButton* R : TimeButtons) R->SetChecked(false);
}

void TfrmMainMenu::ShowStoredPreset() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  const std::string BackAt = Board->Active() ? Board->FieldByName("Back_At")->AsString() : FKept.BackAt;
  TRadioButton* Stored = nullptr;
  for (size_t I = 0; I < TimeButtons.size(); ++I)
    if (BackAt == ReturnTimes[I]) Stored = TimeButtons[I];
  if (Stored) {
    Stored->SetChecked(true);
  } else {
    ClearTimes();
  }
}

void TfrmMainMenu::ShowStoredRow() {
  CheckRecordedStatus(false);
  const bool Out = !rbIN->Checked();
  ShowOutControls(Out);
  if (Out) {
    TVmxTable* Board = dm1->mainTblAbrelo1;
    pnlReturnDate->SetCaption(Board->Active() ? Board->FieldByName("Return_Date")->AsString() : FKept.ReturnDateText);
  }
  ShowStoredPreset();
}


void TfrmMainMenu::SelectPlaceholder() {
  if (pnlShowTheTime->Text() == office::ReturnTimePlaceholder) pnlShowTheTime->SelectAll();
}

bool TfrmMainMenu::TakesNoPress(TWinControl* Under) const {
  if (Under->GetParentForm() != this || !Visible() || !Enabled() || pnlInstructions->Visible()) return false;
  if (Under == this || dynamic_cast<TGroupBox*>(Under)) return true;
  for (TControl* C = Under; C; C = C->Parent())
    if (!C->Enabled()) return true;
  return false;
}

void TfrmMainMenu::Dispatch(TMessage& M) {
  if (M.Msg != PressWithoutInputMessage) {
    TForm::Dispatch(M);
    return;
  }
  if (TWinControl* Under = FindControl(reinterpret_cast<HWND>(M.LParam)); Under && TakesNoPress(Under))
    PressWithoutInput(Under);
}

void TfrmMainMenu::PressWithoutInput(TWinControl* Under) {
  const auto Within = [Under](TControl* Outer) {
    for (TControl* C = Under; C; C = C->Parent())
      if (C == Outer) return true;
    return false;
  };
  if ((!pnlShowTheTime->Enabled() && Within(pnlShowTheTime)) || (!GroupBox3->Enabled() && Within(GroupBox3)) ||
      (!xqDBDateTimePicker1->Enabled() && Within(xqDBDateTimePicker1))) {
    // The return time or date is greyed because the screen shows the user in: the row may say
    // otherwise by now (the receptionist set an absence), and the screen shows what it says.
    PersonActs(false);
    StopTimerMain();
    const bool Read = DoShortReconnect();
    if (Application->Terminated()) return;
    StartTimerMain();
    if (Read && Within(pnlShowTheTime) && pnlShowTheTime->CanFocus()) {
      // The press could put no caret into a box that took no input: its whole text is selected,
      // so that what is typed replaces the stored time (the "?" or the receptionist's time)
      // instead of landing in front of it.
      pnlShowTheTime->SetFocus();
      pnlShowTheTime->SelectAll();
      return;
    }
  }
  if (topper->CanFocus() && !topper->Focused()) topper->SetFocus();
}

// ---- Connection -------------------------------------------------------------------------------------

void TfrmMainMenu::StartTimerMain() { TimerMain->SetEnabled(true); }
void TfrmMainMenu::StopTimerMain() { TimerMain->SetEnabled(false); }

bool TfrmMainMenu::LocateUser() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  return Board->Active() && Board->Locate("Logon", Variant(Trim(UserLogin)), TLocateOptions{});
}

bool TfrmMainMenu::DoShortReconnect() {
  StopTimerMain();
  try {
    {
      // The tables are opened in one burst: the folder is listed once for them.
      const TFolderListingScope Listings;
      if (!dm1->mainTblAbrelo1->Active()) dm1->VmxDatabase1->Open();
      dm1->mainTblChoices1->SetActive(true);
      dm1->mainTblAbrelo1->SetActive(true);
      dm1->mainTblEventLog1->SetActive(true);
    }
    BindReturnDatePicker();
    FEdges.ClearAll();
    return FindTheUser();
  } catch (const Exception& E) {
    // Nothing stays half open: the next action opens the tables afresh (from the folder that is
    // there then, not from files this try may still hold), and the screen keeps showing the row.
    try {
      CloseTables();
    } catch (const Exception&) {
    }
    if (!FolderEdgeTold(E)) MenuInform(SReconnectFailed);
    return false;
  }
}

void TfrmMainMenu::PersonActs(bool ReplacesWaitingStatus) {
  FEdges.ClearAll();
  if (ReplacesWaitingStatus) ForgetWaitingStatus();
}

void TfrmMainMenu::ForgetWaitingStatus() {
  // The user's newest action goes before a status still waiting for the row.
  FWaitingStatus.clear();
  if (FNoteWaits || !TimerHeldRow->Enabled()) return;
  TimerHeldRow->SetEnabled(false);
  Label1->SetVisible(false);
  Label1->SetCaption(SBusy);
  Label1->Font()->SetColor(clRed);
}

void TfrmMainMenu::CloseTables() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  const bool ShowKept = Board->Active();
  // What is typed into the row is written first; a write refused is told, and the kept row (the
  // row as stored) is what the screen shows.
  if (ShowKept) PostBoard();
  const TBoxState Box = ReturnTimeBox();
  dm1->mainTblChoices1->Close();
  Board->Close();
  dm1->VmxDatabase1->SetConnected(false);
  TStatusChangeLock::CloseKeptFile();
  // Closed already (a reconnect that failed): the screen shows the kept row, and what the user is
  // typing into the return-time box stays.
  if (!ShowKept) return;
  // The screen keeps showing the row while the tables are closed, the return-time box with its
  // caret and selection (the "?" selected after an out status is still replaced by what is typed).
  RestoreReturnTimeBox({FKept.BackAt, Box.SelStart, Box.SelLength});
  boxComments->SetText(FKept.JobSite);
  pnlReturnDate->SetCaption(FKept.ReturnDateText);
  // The date picker shows only what its field holds, nothing while the table is closed: it lets
  // go of the table meanwhile and shows the date kept.
  xqDBDateTimePicker1->SetDataSource(nullptr);
  xqDBDateTimePicker1->SetDataField("");
  ShowKeptReturnDate();
}

void TfrmMainMenu::KeepShownRow() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (FCancelling || !UserFound || !Board->Active() || Board->State() != dsBrowse || Board->IsEmpty()) return;
  // The reconnect passes other rows on its way to the user's.
  if (!AnsiSameText(Trim(Board->FieldByName("Logon")->AsString()), Trim(UserLogin))) return;
  TField* ReturnDate = Board->FieldByName("Return_Date");
  FKept = {Board->FieldByName("Situation")->AsString(), Board->FieldByName("Back_At")->AsString(),
           Board->FieldByName("Job_Site")->AsString(), ReturnDate->AsString(),
           ReturnDate->IsNull() ? 0 : ReturnDate->AsDateTime()};
}

void TfrmMainMenu::ShowKeptReturnDate() {
  if (xqDBDateTimePicker1->DataSource()) return;
  xqDBDateTimePicker1->SetDate(0);
  xqDBDateTimePicker1->SetDate(FKept.ReturnDate);
}

void TfrmMainMenu::CancelBoardEdit() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!Board->Active() || (Board->State() != dsEdit && Board->State() != dsInsert)) return;
  FCancelling = true;
  try {
    Board->Cancel();
  } catch (const Exception&) {
    // The edit is dropped; only the row's new read failed (its folder went away). The caller
    // tells why the write failed, and the tables are closed with the row kept as stored.
  }
  FCancelling = false;
}

void TfrmMainMenu::FolderUnreachable(const std::string& Detail) {
  Label1->SetVisible(false);
  CancelBoardEdit();
  if (dm1->mainTblAbrelo1->Active()) CloseTables();
  if (!FEdges.ShouldTell(office::TFolderEdge::FolderUnreachable, Detail)) return;
  DefaultCursor();
  MenuInform(office::EdgeText(office::TFolderEdge::FolderUnreachable, office::TEdgeMoment::OwnStatusShown) + "\r\r" +
             Detail);
}

bool TfrmMainMenu::FolderGoneTold(const Exception& E) {
  if (!office::IsFolderUnreachable(E)) return false;
  // Named once until it is reached again: the keys typed into the return-time box, each trying
  // again, would otherwise bring a box apiece.
  FolderUnreachable(E.Message);
  return true;
}

bool TfrmMainMenu::FolderEdgeTold(const Exception& E) {
  if (FolderGoneTold(E)) return true;
  if (!office::RefusesChanges(office::ClassifyFailure(E))) return false;
  // Opening the tables writes the folder's lock files; like a folder gone, a full disk or a
  // folder the user may not write is told once, not at every key typed into the return-time box.
  if (FEdges.ShouldTell(E)) {
    DefaultCursor();
    MenuInform(office::EdgeText(E, office::TEdgeMoment::NothingChanged));
  }
  return true;
}

void TfrmMainMenu::BindReturnDatePicker() {
  if (xqDBDateTimePicker1->DataSource() == dm1->dsmainTblAbrelo1) return;
  xqDBDateTimePicker1->SetDataField("Return_Date");
  xqDBDateTimePicker1->SetDataSource(dm1->dsmainTblAbrelo1);
}

bool TfrmMainMenu::WriteRefused(const Exception& E) {
  if (FolderGoneTold(E)) return true;
  const office::TFolderEdge Edge = office::ClassifyFailure(E);
  if (Edge == office::TFolderEdge::Busy) {
    Label1->SetVisible(true);
    return false;
  }
  // Nobody is busy: the line would send the user to try again, and the receptionist to a repair.
  // A failure nobody foresaw (a note longer than a note may be, damage) is told as it is.
  Label1->SetVisible(false);
  DefaultCursor();
  MenuInform(office::IsForeseen(Edge) ? office::EdgeText(E, office::TEdgeMoment::NothingChanged)
                                      : SNotWritten + E.Message);
  return true;
}

bool TfrmMainMenu::TypedValuesKept() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  // What the picker and the return-time box hold goes into the row first.
  Board->UpdateRecord();
  TField* ReturnDate = Board->FieldByName("Return_Date");
  TField* BackAt = Board->FieldByName("Back_At");
  const bool DateGiven = ReturnDate->AsString() != FDateAtEdit;
  const bool DateCleared = ReturnDate->IsNull();
  const TDateTime Date = DateCleared ? 0 : ReturnDate->AsDateTime();
  const std::string Time = BackAt->AsString();
  const bool TimeTyped = FTimeTyped;
  const std::string Status = Board->FieldByName("Situation")->AsString();
  const office::TWriteOver DateOver{FDateSeenAtEdit, FDateAtEdit, ReturnDate->AsString(), FStatusSeenAtEdit, Status};
  const office::TWriteOver TimeOver{FTimeTypedOver, FTimeAtEdit, Time, FStatusTypedFor, Status};
  const bool AskDate = DateGiven && office::ChangedMeanwhile(DateOver);
  const bool AskTime = TimeTyped && office::ChangedMeanwhile(TimeOver);
  bool WriteDate = DateGiven, WriteTime = TimeTyped;
  if (AskDate || AskTime) {
    // Nobody waits on the row while the person is asked, and a time typed is not written meanwhile.
    CancelBoardEdit();
    Timer2->SetEnabled(false);
    FTimeTyped = false;
    DefaultCursor();
    const bool DateForAnother = DateGiven && office::StatusChangedMeanwhile(DateOver);
    if (DateForAnother || (TimeTyped && office::StatusChangedMeanwhile(TimeOver))) {
      // Given for an absence the screen showed, no longer the one stored: told once, neither written.
      office::PersonKeepsTheirs(DateForAnother ? office::TOwnRowWrite::DateGiven : office::TOwnRowWrite::TimeTyped,
                                DateForAnother ? DateOver : TimeOver);
      WriteDate = WriteTime = false;
    } else {
      // Each value is answered for itself: the date kept as stored leaves the time typed to its own
      // answer.
      if (AskDate) WriteDate = office::PersonKeepsTheirs(office::TOwnRowWrite::DateGiven, DateOver);
      if (AskTime) WriteTime = office::PersonKeepsTheirs(office::TOwnRowWrite::TimeTyped, TimeOver);
    }
    if (!WriteDate && !WriteTime) {
      ShowStoredRow();
      return false;
    }
    // Into the row put into edit again: what is not written stays as stored.
    Board->Edit();
  }
  if (WriteDate) {
    if (DateCleared) {
      ReturnDate->Clear();
    } else {
      ReturnDate->SetAsDateTime(Date);
    }
  }
  if (WriteTime) BackAt->SetAsString(Time);
  return true;
}

bool TfrmMainMenu::PostBoard() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (Board->State() != dsEdit && Board->State() != dsInsert) return true;
  try {
    if (!TypedValuesKept()) return false;
    Board->Post();
    return true;
  } catch (const Exception& E) {
    CancelBoardEdit();
    WriteRefused(E);
    return false;
  }
}

void TfrmMainMenu::TimerMainTimer(TObject*) {
  StopTimerMain();
  if (dm1->mainTblAbrelo1->Active()) CloseTables();
}

// ---- Index repair -----------------------------------------------------------------------------------

void TfrmMainMenu::CheckIndexes() {
  if (dm1->HistoryIndexFilesMissing()) Fix3indexes();
}

void TfrmMainMenu::Fix3indexes() {
  TVmxTable* History = dm1->mainTblEventLog1;
  std::vector<THistoryIndex> Indexes(std::begin(HistoryIndexes), std::end(HistoryIndexes));
  if (office::ListsIndex(History, office::HistoryRecNoIndex))
    Indexes.push_back({office::HistoryRecNoIndex, office::HistoryRecNoIndexFields});
  // A deleted index file that another program still has open would go on being written there while
  // the new file misses its keys: the repair waits until this program is the only one on the table.
  // This program's own connection goes first (the next action reconnects): only other programs
  // count then.
  PostBoard();
  dm1->VmxDatabase1->SetConnected(false);
  TStatusChangeLock::CloseKeptFile();
  if (office::LiveConnections("EventLog.net") > 0) return;
  const std::string Name = pnlShowName->Caption();
  HourGlass();
  pnlShowName->Font()->SetSize(12);
  pnlShowName->Font()->SetColor(clRed);
  pnlShowName->SetCaption(SRepairing);
  pnlShowName->Repaint();
  Application->ProcessMessages();
  const std::string IndexName = History->IndexName();
  try {
    // Opening the table in its usual order would fail on a missing file.
    History->SetIndexName("");
    // Only the missing files are made again: an index file deleted here could not be made again
    // while the table's index directory still lists it, and the history would lose a good index.
    for (const THistoryIndex& I : Indexes) {
      if (!FileExists(I.File)) {
        History->AddIndex(I.File, I.Field, "", TIndexOptions{});
        History->Open();
        History->UpdateIndex(I.File);
      }
    }
    History->Close();
  } catch (const Exception&) {
    History->Close();
  }
  History->SetIndexName(IndexName);
  DefaultCursor();
  pnlShowName->SetCaption(Name);
}

void TfrmMainMenu::FilterAndGoToEnd() {
  TVmxTable* History = dm1->mainTblEventLog1;
  History->Open();
  History->SetFilter("Logon = '" +
                     StringReplace(dm1->mainTblAbrelo1->FieldByName("EmpName")->AsString(), "'", "''", rfReplaceAll) +
                     "'");
  History->SetFiltered(true);
  History->Last();
}

// ---- Actions ----------------------------------------------------------------------------------------

void TfrmMainMenu::ChangeStatus_New(const std::string& Status) {
  PersonActs(true);
  // A status still waiting for the row gives way to this one.
  FWaitingStatus.clear();
  Timer2->SetEnabled(false);
  FTimeTyped = false;
  StopTimerMain();
  HourGlass();
  CheckIndexes();
  office::TStatusChangeResult Result;
  {
    // The locks the reconnect takes stay for the change (see TReleaseHold).
    const TReleaseHold Hold;
    // What the user chose from: the status the screen showed.
    const std::string Shown = FShownSituation;
    // The service works on the current row: it must be the user's, also while connected (another
    // program may have moved or removed it).
    if (!DoShortReconnect()) {
      DefaultCursor();
      if (!Application->Terminated()) {
        CheckRecordedStatus(false);
        StartTimerMain();
      }
      return;
    }
    // Checking in on a screen that no longer shows what is stored would undo the receptionist's
    // absence and offer to delete the note.
    if (ChangedUnderTheScreen(Shown)) {
      StartTimerMain();
      return;
    }
    if (Status != rbIN->Caption()) {
      ShowOutControls(true);
      if (pnlShowTheTime->CanFocus()) pnlShowTheTime->SetFocus();
      Result = dm1->CollectTheInfo(Status);
    } else {
      Result = dm1->Check_IN();
    }
  }
  if (Result == office::TStatusChangeResult::Recorded) {
    // Written: the busy line of an earlier try goes; an out status wrote "?" as the return time, so
    // no preset time stays ticked.
    Label1->SetVisible(false);
    if (Status != rbIN->Caption()) ClearTimes();
  }
  if (Status == rbIN->Caption()) {
    // A check-in that wrote nothing leaves the board row as the history has it.
    if (Result != office::TStatusChangeResult::Busy && Result != office::TStatusChangeResult::Refused) {
      GroupBox3->SetEnabled(false);
      ClearAll();
    }
    dm1->mainTblEventLog1->Close();
  }
  // The receptionist held the row: nothing was written, the busy label says so and the next
  // action tries again.
  if (Result == office::TStatusChangeResult::Busy) {
    FWaitingStatus = Status;
    WaitForTheRow();
  }
  // The checked button shows what was recorded (a failed change leaves the old status).
  CheckRecordedStatus(false);
  if (rbIN->Checked()) ShowOutControls(false);
  // The return-time box has the focus with the "?" the change wrote: it is selected, so that the
  // time the user types next replaces it instead of landing in front of it ("3:15?").
  if (Status != rbIN->Caption() && pnlShowTheTime->Focused()) pnlShowTheTime->SelectAll();
  DefaultCursor();
  StartTimerMain();
}

bool TfrmMainMenu::ChangedUnderTheScreen(const std::string& Shown) {
  const std::string Stored = dm1->mainTblAbrelo1->FieldByName("Situation")->AsString();
  if (Stored == Shown) return false;
  ShowStoredRow();
  DefaultCursor();
  MenuInform(office::StatusChangedText(office::TOwnRowWrite::StatusClicked, Stored));
  return true;
}

void TfrmMainMenu::ClearAll() {
  try {
    ClearTimes();
    if (LocateUser()) {
      TVmxTable* Board = dm1->mainTblAbrelo1;
      Board->Edit();
      Board->FieldByName("Situation")->SetAsString(rbIN->Caption());
      Board->FieldByName("Back_At")->Clear();
      Board->FieldByName("Return_Date")->Clear();
      Board->Post();
      ShowOutControls(false);
    }
  } catch (const Exception& E) {
    CancelBoardEdit();
    WriteRefused(E);
    rbIN->SetChecked(false);
  }
}

void TfrmMainMenu::ProcessReturnTime(const std::string& Text) {
  PersonActs(true);
  StopTimerMain();
  const std::string Shown = FShownSituation;
  // A time typed and still waiting for its write gives way to the time clicked, the person's newest
  // choice: left in the row, the reconnect would write it and the click would take it for another
  // program's change.
  if (FTimeTyped) {
    Timer2->SetEnabled(false);
    FTimeTyped = false;
    CancelBoardEdit();
  }
  // The time the person chose over: the row as the screen showed it (read before the reconnect).
  const std::string SeenTime = FKept.BackAt;
  if (!DoShortReconnect()) {
    // Nothing written: the preset of the time stored stays ticked, none for the one clicked.
    ShowStoredPreset();
    if (!Application->Terminated()) StartTimerMain();
    return;
  }
  // A time for an absence the screen no longer shows (the receptionist checked the user in, or
  // set another status): not written, and said, instead of a click that seems to do nothing.
  if (ChangedUnderTheScreen(Shown) || RecordedInNow()) {
    StartTimerMain();
    return;
  }
  TVmxTable* Board = dm1->mainTblAbrelo1;
  try {
    Board->Edit();
    if (!WriteOverAsked(office::TOwnRowWrite::TimeChosen, {SeenTime, Board->FieldByName("Back_At")->AsString(), Text,
                                                           Shown, Board->FieldByName("Situation")->AsString()})) {
      StartTimerMain();
      return;
    }
    Board->FieldByName("Back_At")->SetAsString(Text);
    Board->Post();
    Label1->SetVisible(false);
    // The time clicked is ticked (the row read again may have ticked the board's meanwhile).
    ShowStoredPreset();
  } catch (const Exception& E) {
    CancelBoardEdit();
    // Not written: the box shows the stored time again, and the preset ticked is the stored
    // time's (none for the time clicked).
    WriteRefused(E);
    ShowStoredPreset();
  }
  StartTimerMain();
}

TfrmMainMenu::TBoxState TfrmMainMenu::ReturnTimeBox() const {
  return {pnlShowTheTime->Text(), pnlShowTheTime->SelStart(), pnlShowTheTime->SelLength()};
}

void TfrmMainMenu::RestoreReturnTimeBox(const TBoxState& State) {
  pnlShowTheTime->SetText(State.Text);
  pnlShowTheTime->SetSelStart(State.SelStart);
  pnlShowTheTime->SetSelLength(State.SelLength);
}

bool TfrmMainMenu::ReconnectForTheBox() {
  if (dm1->mainTblAbrelo1->Active()) return true;
  // The reconnect opens the board on its first row and then finds the user's: the box shows each
  // row's time on the way and loses its caret. The key goes where the user put it, into the text
  // the user sees.
  const TBoxState Shown = ReturnTimeBox();
  if (!DoShortReconnect()) return true;
  if (RecordedInNow()) {
    // The box is disabled now and may see no key release: the disconnect counts from here.
    StartTimerMain();
    return false;
  }
  RestoreReturnTimeBox(Shown);
  ShowReadReturnDate();
  return true;
}

void TfrmMainMenu::ShowReadReturnDate() {
  pnlReturnDate->SetCaption(dm1->mainTblAbrelo1->FieldByName("Return_Date")->AsString());
}

bool TfrmMainMenu::EditRowUnderTheBox() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!Board->Active() || Board->State() != dsBrowse) return true;
  // Put into edit, the row is read again and the box would show the time stored now under the
  // keys (another program may have changed it since the box was filled): the key goes where the
  // user put it, into the text the user sees. The time stored now is compared when the typed time
  // is written.
  const TBoxState Shown = ReturnTimeBox();
  // The first key of a time typed: the time the user types over and the status it is typed for,
  // what the write compares with.
  if (!FTimeTyped) {
    FTimeTypedOver = Shown.Text;
    FStatusTypedFor = FShownSituation;
  }
  FTimeTyped = true;
  try {
    Board->Edit();
  } catch (const Exception& E) {
    WriteRefused(E);
    return false;
  }
  RestoreReturnTimeBox(Shown);
  ShowReadReturnDate();
  return true;
}

bool TfrmMainMenu::WriteOverAsked(office::TOwnRowWrite How, const office::TWriteOver& W) {
  if (!office::ChangedMeanwhile(W)) return true;
  // Nobody waits on the row while the person is asked, and a time typed is not written meanwhile.
  CancelBoardEdit();
  Timer2->SetEnabled(false);
  FTimeTyped = false;
  DefaultCursor();
  if (!office::PersonKeepsTheirs(How, W)) {
    ShowStoredRow();
    return false;
  }
  dm1->mainTblAbrelo1->Edit();
  return true;
}

bool TfrmMainMenu::KeepTypedTime(const std::string& Typed) {
  const std::string Stored = dm1->mainTblAbrelo1->FieldByName("Back_At")->AsString();
  const office::TWriteOver Over{FTimeTypedOver, Stored, Typed, FStatusTypedFor,
                                dm1->mainTblAbrelo1->FieldByName("Situation")->AsString()};
  // A question asked: the time and status the user saw in it are the ones typed over from now on.
  if (office::ChangedMeanwhile(Over)) {
    FTimeTypedOver = Stored;
    FStatusTypedFor = Over.StatusStored;
  }
  if (WriteOverAsked(office::TOwnRowWrite::TimeTyped, Over)) return true;
  pnlShowTheTime->SetText(Stored);
  return false;
}

bool TfrmMainMenu::RecordedInNow() {
  CheckRecordedStatus(false);
  if (dm1->mainTblAbrelo1->FieldByName("Situation")->AsString() != rbIN->Caption()) return false;
  ShowOutControls(false);
  ClearTimes();
  return true;
}

void TfrmMainMenu::pnlShowTheTimeKeyPress(TObject*, char& Key) {
  // A time typed goes before a status still waiting for the row (which would write "?" over it).
  ForgetWaitingStatus();
  if (!ReconnectForTheBox()) {
    Key = 0;
    return;
  }
  // A time typed over the "?" placeholder replaces it, wherever the caret stood in it.
  office::TypeOverPlaceholder(pnlShowTheTime, Key);
  const auto Character = static_cast<unsigned char>(Key);
  if (Character >= 32 && Character != 0x7F && !TimeFits(1, "the keys typed just now were")) {
    Key = 0;
    return;
  }
  // The key puts the row into edit; while the receptionist holds the row the key is refused here,
  // with the busy label (a folder gone or one that may not be written is told instead), rather
  // than reaching the memo and ending in an error box.
  if (Key != 0 && !EditRowUnderTheBox()) Key = 0;
  // A time typed into the box replaces the preset one: no preset time button stays ticked.
  const auto Typed = static_cast<unsigned char>(Key);
  if (Typed == 8 || (Typed >= 32 && Typed != 0x7F)) ClearTimes();
}

bool TfrmMainMenu::TimeFits(std::size_t Added, const std::string& Refused) {
  const int Width = dm1->mainTblAbrelo1->FieldByName("Back_At")->Size();
  if (office::FitsWidth(pnlShowTheTime, Added, Width)) {
    if (FTimeTip && FTimeTip->IsHintShowing()) FTimeTip->ReleaseHandle();
    return true;
  }
  if (!FTimeTip) {
    FTimeTip = new THintWindow(this);
    FTimeTip->SetName("ReturnTimeTip");
  }
  const std::string Text = office::PastWidthWord("the return time", Width, Refused);
  TRect R = FTimeTip->CalcHintRect(360, Text, nullptr);
  const TPoint At = pnlShowTheTime->ClientToScreen({0, pnlShowTheTime->Height()});
  OffsetRect(R, At.X, At.Y);
  FTimeTip->ActivateHint(R, Text);
  return false;
}

void TfrmMainMenu::pnlShowTheTimeKeyDown(TObject*, Word& Key, TShiftState Shift) {
  // Delete and Shift+Insert edit the text without a key press: they reconnect as typing does, and
  // the preset time is no longer the one shown.
  if (Key == VK_DELETE || (Key == VK_INSERT && Shift.Contains(ssShift))) {
    if (!ReconnectForTheBox() || !EditRowUnderTheBox()) {
      Key = 0;
      return;
    }
    ClearTimes();
  }
}

void TfrmMainMenu::pnlShowTheTimeKeyUp(TObject*, Word& Key, TShiftState) {
  StopTimerMain();
  if (Key == VK_RETURN && topper->CanFocus()) topper->SetFocus();
  Timer2->SetEnabled(false);
  Timer2->SetEnabled(true);
  StartTimerMain();
}

void TfrmMainMenu::Timer2Timer(TObject*) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  // Written or given up: the next key starts a new time typed over the one shown then.
  struct TTypedEnds {
    TfrmMainMenu* Form;
    ~TTypedEnds() {
      if (!Form->Timer2->Enabled()) Form->FTimeTyped = false;
    }
  } TypedEnds{this};
  try {
    const std::string Text = pnlShowTheTime->Text();
    // A return date typed into the picker since the time's first key is in the same edit of the
    // row: the time goes with it, each compared as the picker's own write compares them, and the
    // picker keeps the date under the person's keys.
    if (DateTypedIntoTheEdit()) {
      StopTimerMain();
      if (PostBoard()) {
        ShowReadReturnDate();
        Label1->SetVisible(false);
        Timer2->SetEnabled(false);
      }
      StartTimerMain();
      return;
    }
    // The typed text is written below in one edit of the row found again; what the memo put into
    // the record buffer is not posted on its own.
    CancelBoardEdit();
    if (!Board->Active()) {
      // The reconnect of the first key failed (told then): the time typed since is not written,
      // and the box shows the time stored.
      Timer2->SetEnabled(false);
      pnlShowTheTime->SetText(FKept.BackAt);
      ShowStoredPreset();
      return;
    }
    if (!LocateUser()) return;  // tried again two seconds later
    StopTimerMain();
    if (Text != office::ReturnTimePlaceholder && !RecordedInNow()) {
      try {
        Board->Edit();
        if (!KeepTypedTime(Text)) {
          StartTimerMain();
          return;
        }
        Board->FieldByName("Back_At")->SetAsString(Text);
        Board->Post();
        Label1->SetVisible(false);
      } catch (const Exception& E) {
        CancelBoardEdit();
        // A full disk, a folder the user may not write or one that cannot be reached: told, and
        // the box shows the time stored; the typed one is not tried again every two seconds.
        if (WriteRefused(E)) {
          Timer2->SetEnabled(false);
          ShowStoredPreset();
          StartTimerMain();
          return;
        }
        // Another program holds the row: the text stays in the box and the next turn tries again.
        pnlShowTheTime->SetText(Text);
        StartTimerMain();
        return;
      }
    }
    Timer2->SetEnabled(false);
    StartTimerMain();
  } catch (const Exception& E) {
    Timer2->SetEnabled(false);
    // The row could not be found again: a folder gone is told (once), and the screen shows the
    // row as last read.
    FolderGoneTold(E);
    ShowStoredPreset();
  }
}

bool TfrmMainMenu::DateTypedIntoTheEdit() {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!Board->Active() || Board->State() != dsEdit) return false;
  // The picker's digits go into the row first.
  Board->UpdateRecord();
  return Board->FieldByName("Return_Date")->AsString() != FDateAtEdit;
}

// A return time typed in the last two seconds (Timer2 still waiting) is written now: the program
// is ending, and the typed time would otherwise go with it.
void TfrmMainMenu::WriteTypedReturnTime() {
  if (Timer2->Enabled() && dm1 && dm1->mainTblAbrelo1->Active()) Timer2Timer(Timer2);
  Timer2->SetEnabled(false);
}

void TfrmMainMenu::PickerEnter(TObject*) {
  if (!dm1->mainTblAbrelo1->Active()) {
    if (DoShortReconnect()) StartTimerMain();
  }
}

void TfrmMainMenu::PickerCloseUp(TObject*) {
  PersonActs(true);
  TVmxTable* Board = dm1->mainTblAbrelo1;
  StopTimerMain();
  // The day picked, read before a reconnect shows the stored one again: a picker that kept the
  // focus since before the idle disconnect drops down without entering it anew.
  const TDateTime Picked = xqDBDateTimePicker1->Date();
  // The date the person chose from: the row as the screen showed it when the calendar's day put it
  // into edit, or as shown now (kept while the tables are closed), read before a reconnect.
  const std::string Seen = !Board->Active()               ? FKept.ReturnDateText
                           : Board->State() == dsBrowse ? Board->FieldByName("Return_Date")->AsString()
                                                          : FDateSeenAtEdit;
  const std::string StatusSeen = Board->Active() && Board->State() != dsBrowse ? FStatusSeenAtEdit : FShownSituation;
  if (!Board->Active() && !DoShortReconnect()) {
    // Nothing written: the picker shows the date stored.
    ShowKeptReturnDate();
    if (!Application->Terminated()) StartTimerMain();
    return;
  }
  if (RecordedInNow()) {
    StartTimerMain();
    return;
  }
  WritePickedDate(Picked, Seen, StatusSeen);
  StartTimerMain();
}

void TfrmMainMenu::WritePickedDate(TDateTime Picked, const std::string& Seen, const std::string& StatusSeen) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  try {
    Board->Edit();
    // What the post compares with: the date and status the person chose from, read before any
    // reconnect.
    FDateSeenAtEdit = Seen;
    FStatusSeenAtEdit = StatusSeen;
    Board->FieldByName("Return_Date")->SetAsDateTime(Picked);
  } catch (const Exception& E) {
    CancelBoardEdit();
    WriteRefused(E);
    return;
  }
  if (PostBoard()) {
    // The date stored: the person may have kept the one another program wrote meanwhile.
    ShowReadReturnDate();
    Label1->SetVisible(false);
  }
}

// A date typed into the picker with the keys (not picked from its calendar) is in the row's buffer
// once the picker is left: it is written at once, as a picked one is. Left in the buffer it would
// hold the row until the idle disconnect posted it, and be thrown away by a return time typed
// meanwhile (whose write starts from the stored row) or by the program's end.
void TfrmMainMenu::PickerExit(TObject* Sender) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!Board->Active()) {
    // Typed while the tables were closed (the picker lets go of the table meanwhile): written as
    // a day picked then is, after a reconnect; one that fails shows the date stored again.
    if (xqDBDateTimePicker1->Date() != FKept.ReturnDate) PickerCloseUp(Sender);
    return;
  }
  if (Board->State() != dsEdit) return;
  StopTimerMain();
  if (PostBoard()) {
    ShowReadReturnDate();
    Label1->SetVisible(false);
  }
  StartTimerMain();
}

// The program ends: a date still being typed into the picker, and a return time typed in the
// last two seconds, are written first.
void TfrmMainMenu::WriteWhatIsTyped() {
  if (xqDBDateTimePicker1->Focused() && topper->CanFocus()) {
    try {
      topper->SetFocus();  // leaving the picker writes its date (PickerExit)
    } catch (const Exception&) {
      // The row is held by the receptionist: the date cannot be written.
    }
  }
  WriteTypedReturnTime();
}

void TfrmMainMenu::btnPostClick(TObject*) {
  PersonActs(false);
  // A note still waiting for the row: the editor shows it, to be confirmed again.
  if (FNoteWaits) {
    FNoteWaits = false;
    xqMemoDialog1->HoldTypedText(FWaitingNote);
  }
  StopTimerMain();
  TVmxTable* Board = dm1->mainTblAbrelo1;
  // The editor writes into the current row: the user's, found again even while connected.
  if (!DoShortReconnect()) {
    if (!Application->Terminated()) StartTimerMain();
    return;
  }
  const std::string OldText = Board->FieldByName("Job_Site")->AsString();
  try {
    xqMemoDialog1->Execute();
  } catch (const Exception& E) {
    CancelBoardEdit();
    if (!office::IsFolderUnreachable(E) && Board->RecordDeletedElsewhere()) {
      // The receptionist removed the user meanwhile: the row is gone, not busy. The user is
      // looked for again, as a status change would.
      DoShortReconnect();
      if (!Application->Terminated()) StartTimerMain();
      return;
    }
    // The receptionist's board holds the row for a moment: the note waits and is written once
    // the row is free. The folder refusing it is told: the typed text stays with the editor,
    // which shows it again at the next "Create or View" to be confirmed once more.
    if (office::IsBusy(E) && xqMemoDialog1->HoldsTypedText()) {
      FNoteWaits = true;
      FWaitingNote = xqMemoDialog1->TypedText();
      FNoteBefore = OldText;
      WaitForTheRow();
    } else {
      WriteRefused(E);
    }
    StartTimerMain();
    return;
  }
  if (Board->State() == dsEdit || Board->State() == dsInsert) WriteNote(OldText);
  StartTimerMain();
}

bool TfrmMainMenu::KeepTypedNote(const std::string& Before) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  const std::string Mine = Board->FieldByName("Job_Site")->AsString();
  const std::string Theirs = FNoteAtEdit;
  if (Theirs == Before || Theirs == Mine) return true;
  // Another program changed the note since the user began: neither is overwritten without a word.
  DefaultCursor();
  const Integer Answer = MessageDlg(SNoteChanged1 + Theirs + SNoteChanged2 + Mine + SNoteChanged3, mtConfirmation,
                                    TMsgDlgButtons{mbYes, mbNo, mbAll}, 0);
  if (Answer == mrYes) return true;
  if (Answer == mrAll) {
    Board->FieldByName("Job_Site")->SetAsString(Theirs + "\r\n" + Mine);
    return true;
  }
  CancelBoardEdit();
  return false;
}

void TfrmMainMenu::WriteNote(const std::string& Before) {
  if (!KeepTypedNote(Before)) return;
  // Put back on a failure: the note stored when the edit began.
  PostMessageCopy(FNoteAtEdit);
}

void TfrmMainMenu::WaitForTheRow() {
  // A first refusal starts the count; one of a try again goes on with it.
  if (!TimerHeldRow->Enabled() && !FTryingAgain) FSecondsWaited = 0;
  Label1->SetCaption(SWaitingForTheRow);
  Label1->Font()->SetColor(clNavy);
  Label1->SetVisible(true);
  TimerHeldRow->SetEnabled(true);
}

void TfrmMainMenu::TimerHeldRowTimer(TObject*) {
  TimerHeldRow->SetEnabled(false);
  // Once nothing waits any more, the line is the busy line again for the next refusal.
  FTryingAgain = true;
  struct TLineBack {
    TfrmMainMenu* Form;
    ~TLineBack() {
      Form->FTryingAgain = false;
      if (Form->TimerHeldRow->Enabled()) return;
      Form->Label1->SetCaption(SBusy);
      Form->Label1->Font()->SetColor(clRed);
    }
  } LineBack{this};
  if (++FSecondsWaited > WaitForTheRowSeconds) {
    // Held far longer than a moment: the red line, and the note stays with the editor for the
    // next "Create or View".
    FWaitingStatus.clear();
    if (FNoteWaits) xqMemoDialog1->HoldTypedText(FWaitingNote);
    FNoteWaits = false;
    Label1->SetVisible(true);
    return;
  }
  Label1->SetVisible(false);
  if (!FWaitingStatus.empty()) {
    const std::string Status = FWaitingStatus;  // the change starts by forgetting what waits
    ChangeStatus_New(Status);
    if (Application->Terminated()) return;
  }
  if (!FNoteWaits) return;
  FNoteWaits = false;
  StopTimerMain();
  TVmxTable* Board = dm1->mainTblAbrelo1;
  if (!DoShortReconnect()) {
    // Told (a folder gone or refusing): the note stays with the editor.
    xqMemoDialog1->HoldTypedText(FWaitingNote);
    if (!Application->Terminated()) StartTimerMain();
    return;
  }
  try {
    Board->Edit();
    Board->FieldByName("Job_Site")->SetAsString(FWaitingNote);
  } catch (const Exception& E) {
    CancelBoardEdit();
    if (office::IsBusy(E)) {
      FNoteWaits = true;
      WaitForTheRow();
    } else {
      xqMemoDialog1->HoldTypedText(FWaitingNote);
      WriteRefused(E);
    }
    StartTimerMain();
    return;
  }
  xqMemoDialog1->ForgetTypedText();
  WriteNote(FNoteBefore);
  StartTimerMain();
}

void TfrmMainMenu::PostMessageCopy(const std::string& OldText) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  TVmxTable* History = dm1->mainTblEventLog1;
  const std::string Text = Board->FieldByName("Job_Site")->AsString();
  bool BoardPosted = false;
  bool Busy = false;
  bool Failed = false;
  // What refused the message, by its kind, and the engine's words for it (naming the file).
  office::TFolderEdge Refusal = office::TFolderEdge::Unforeseen;
  std::string Why;
  try {
    // An absent user's newest history row takes the message too. It is held before anything is
    // written, so the board and the history take the message together or not at all.
    bool Copy = Board->FieldByName("Situation")->AsString() != rbIN->Caption();
    if (Copy) {
      FilterAndGoToEnd();
      Copy = !History->IsEmpty();
    }
    if (Copy && !Tdm1::HoldRow(History)) {
      Busy = true;
    } else {
      if (Copy) History->FieldByName("Job_Site")->SetAsString(Text.substr(0, 35));
      BoardPosted = Tdm1::PostHeldRow(Board);
      Busy = !BoardPosted || (Copy && !Tdm1::PostHeldRow(History));
    }
  } catch (const Exception& E) {
    Refusal = office::ClassifyFailure(E);
    Busy = Refusal == office::TFolderEdge::Busy;
    Failed = !Busy;
    Why = E.Message;
  }
  if (History->Active()) {
    if (History->State() == dsEdit || History->State() == dsInsert) History->Cancel();
    History->Close();
  }
  if (Refusal == office::TFolderEdge::FolderUnreachable) {
    // Nothing can be written or put back while the folder is gone or its share lost: the editor
    // keeps the text for the next "Create or View", and the screen shows the row as last read.
    xqMemoDialog1->HoldTypedText(Text);
    FolderUnreachable(Why);
    return;
  }
  if (!Busy && !Failed) {
    Label1->SetVisible(false);
    return;
  }
  // Nothing of the message stays written: the board row gets its old text back when the history
  // row could not follow, and the editor keeps the typed text for the next "Create or View".
  bool Restored = true;
  if (BoardPosted) {
    Restored = RestoreMessage(OldText);
  } else {
    CancelBoardEdit();
  }
  xqMemoDialog1->HoldTypedText(Text);
  if (Busy && Restored) {
    // Held for a moment (the history row, or the board row at the post): tried again each second.
    xqMemoDialog1->ForgetTypedText();
    FNoteWaits = true;
    FWaitingNote = Text;
    FNoteBefore = OldText;
    WaitForTheRow();
    return;
  }
  DefaultCursor();
  // A full disk or a folder the user may not write: no one else is to blame.
  if (Restored && office::RefusesChanges(Refusal))
    MenuInform(office::EdgeText(Refusal, office::TEdgeMoment::NothingChanged) + "\r\r" + Why);
  else
    MenuInform(SMessageCopyFailed);
}

bool TfrmMainMenu::RestoreMessage(const std::string& OldText) {
  TVmxTable* Board = dm1->mainTblAbrelo1;
  try {
    if (!Tdm1::HoldRow(Board)) return false;
    Board->FieldByName("Job_Site")->SetAsString(OldText);
    if (Tdm1::PostHeldRow(Board)) return true;
  } catch (const Exception&) {
    // Not put back: the caller tells that the message could not be written.
  }
  CancelBoardEdit();
  return false;
}

void TfrmMainMenu::BitBtn2Click(TObject*) {
  PersonActs(false);
  Timer2->SetEnabled(false);
  FTimeTyped = false;
  StopTimerMain();
  if (!DoShortReconnect()) {
    if (!Application->Terminated()) StartTimerMain();
    return;
  }
  if (!boxComments->Text().empty()) {
    if (MessageDlg(SRemoveMessage, mtConfirmation, mbYesNo, 0) == mrYes) {
      TVmxTable* Board = dm1->mainTblAbrelo1;
      try {
        Board->Edit();
        Board->FieldByName("Job_Site")->SetAsString("");
        Board->Post();
        Label1->SetVisible(false);
      } catch (const Exception& E) {
        CancelBoardEdit();
        WriteRefused(E);
      }
    }
  } else {
    MenuInform(SNoComments);
  }
  // Every action ends with TimerMain running, so the disconnect always comes.
  StartTimerMain();
}

void TfrmMainMenu::Summary1Click(TObject*) {
  PersonActs(false);
  StopTimerMain();
  dm1->mainTblEventLog1->Close();
  // The screen keeps showing the user's row (as stored) under the board, and after it when the
  // reconnect fails; what is typed into the row is written first.
  CloseTables();
  HourGlass();
  try {
    dm1->VmxDatabase1->Open();
    SetWindowState(wsMinimized);
    TfrmSummary* Board = new TfrmSummary(Application);
    try {
      if (Screen->PixelsPerInch() <= 96) {
        Board->theGrid->SetRowHeightPercent(110);
      } else {
        Board->SetWidth(925);
        dm1->summaryTblAbrelo1->FieldByName("Situation")->SetDisplayWidth(18);
        Board->theGrid->SetRowHeightPercent(110);
      }
      Board->ShowModal();
    } catch (...) {
      delete Board;
      throw;
    }
    delete Board;
  } catch (const Exception& E) {
    DefaultCursor();
    // A folder gone, a full disk or one the user may not write is told as such (once), not as a
    // failure to repair; the reconnect below says no more of it.
    if (!FolderEdgeTold(E)) MenuInform(SSummaryFailed);
  }
  if (CloseAfterBoard) {
    dm1->mainTblChoices1->Close();
    dm1->mainTblEventLog1->Close();
    dm1->mainTblAbrelo1->Close();
    dm1->VmxDatabase1->SetConnected(false);
    Close();
    return;
  }
  SetWindowState(wsNormal);
  const bool Found = DoShortReconnect();
  if (Application->Terminated()) return;
  if (Found) SyncRadioButtons();
  ShowStoredPreset();
  DefaultCursor();
  // The busy line of an earlier try goes; the waiting line stays while a status or a note waits.
  if (!TimerHeldRow->Enabled()) Label1->SetVisible(false);
  Application->ProcessMessages();
  StartTimerMain();
}

void TfrmMainMenu::QuickStartGuide1Click(TObject*) {
  if (pnlInstructions->Visible()) return;
  for (TMenuItem* I : {Exit1, Summary1, QuickStartGuide1}) I->SetVisible(false);
  // The controls under the guide take no keys while it covers them: a key meant for the guide
  // would otherwise change the user's status or return time unseen. Their own enabled states come
  // back with the guide's Return.
  FFocusBeforeGuide = ActiveControl();
  FCoveredByGuide.clear();
  for (Integer I = 0; I < ControlCount(); ++I) {
    TControl* C = Controls(I);
    if (C == pnlInstructions || !C->Enabled()) continue;
    FCoveredByGuide.push_back(C);
    C->SetEnabled(false);
  }
  pnlInstructions->SetVisible(true);
  pnlInstructions->BringToFront();
  if (Button1->CanFocus()) Button1->SetFocus();
}

void TfrmMainMenu::Button1Click(TObject*) {
  for (TMenuItem* I : {Exit1, Summary1, QuickStartGuide1}) I->SetVisible(true);
  pnlInstructions->SetVisible(false);
  for (TControl* C : FCoveredByGuide) C->SetEnabled(true);
  FCoveredByGuide.clear();
  TWinControl* Back = FFocusBeforeGuide && FFocusBeforeGuide->CanFocus() ? FFocusBeforeGuide : topper;
  FFocusBeforeGuide = nullptr;
  if (Back->CanFocus()) Back->SetFocus();
}

void TfrmMainMenu::EndSessionQuery(TMessage& Message) {
  if (FDataOpen) {
    WriteWhatIsTyped();
    dm1->mainTblChoices1->Close();
    dm1->mainTblEventLog1->Close();
    dm1->mainTblAbrelo1->Close();
    dm1->VmxDatabase1->Close();
    FDataOpen = false;
  }
  Message.Result = 1;
  Close();
}

}  // namespace individual
