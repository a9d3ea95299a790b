// The individual-user program's own-status screen: one person's name, the nine status buttons, the
// preset and typed return times, the return date and the person's message, each written straight
// into that person's board row (and the matching history row) through the data module.
//
// Many copies of the program run on one folder, so the screen holds its database connection only
// while it is used: TimerMain closes the tables 45 seconds after the last action, and the next action
// reconnects and finds the person's row again by the login it was found under. Every action stops
// TimerMain first and starts it again at its end. An action that can no longer find the person's row
// (the receptionist removed it) writes nothing and the program ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/picker/xqdbdatetimepicker.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Menus.h"
#include "framework/gui/StdCtrls.h"
#include "office/uChangedMeanwhile.h"
#include "office/uFolderEdges.h"

class THintWindow;

namespace individual {

// The login given on the command line (the program block sets it; empty when none).
extern std::string LoginArgument;
// The login, in upper case, under which the user's board row was found; later lookups use it.
extern std::string UserLogin;
// Set once a board row has been found: lookups then only locate UserLogin.
extern bool UserFound;
// The operating system's user name of this process, at most 24 characters.
std::string WinUserName();

class TfrmMainMenu : public TForm {
  FW_CLASS(TfrmMainMenu, TForm)
 public:
  explicit TfrmMainMenu(TComponent* AOwner);
  ~TfrmMainMenu() override;

  TPanel* pnlShowName;
  TGroupBox* GroupBox1;
  TRadioButton *rbIN, *rbLUNCH, *rbMEETING, *rbTAKEmsg, *rbCUSTOMER, *rbMEDICAL, *rbGONE, *rbVACATION, *rbOTHER;
  TGroupBox* GroupBox3;
  // RadioButton11 to RadioButton34, in order.
  std::vector<TRadioButton*> TimeButtons;
  TDBMemo* pnlShowTheTime;
  TGroupBox* GroupBox4;
  TLabel* lblToday;
  TPanel* pnlToday;
  TxqDBDateTimePicker* xqDBDateTimePicker1;
  TPanel* pnlReturnDate;
  TGroupBox* GroupBox5;
  TDBMemo* boxComments;
  TButton* btnPost;
  TBitBtn* BitBtn2;
  TLabel* Label1;
  TEdit* topper;
  TPanel* pnlInstructions;
  TButton* Button1;
  TMainMenu* MainMenu1;
  TMenuItem *Exit1, *Summary1, *QuickStartGuide1;
  TTimer* TimerMain;
  TTimer* Timer2;
  // While the receptionist's board holds the user's row for a moment (it does for a few seconds
  // after a note or a time is typed there): the status clicked and the note confirmed are tried
  // again every second, the waiting line saying so, until the row is free; the red busy line only
  // after a minute.
  TTimer* TimerHeldRow;

  // Set by the read-only board when the session ends while it is shown: the screen closes after it.
  bool CloseAfterBoard = false;
  // The tables are open (cleared by the end of the session).
  bool DataOpen() const { return FDataOpen; }
  // The message editor of btnPost: edits Job_Site of the user's board row.
  TxqMemoDialog* xqMemoDialog1;

  // Finds the user's board row (see the unit's comment); false when the program was asked to end.
  bool FindTheUser();
  void SetUpEvents();
  void SyncRadioButtons();
  void ClearTimes();
  // Opens the tables when closed and finds the user's row again; false when the row is gone (the
  // program has been asked to end) or the reconnect failed (told in a box; a folder that cannot be
  // reached is named, once until a reconnect succeeds or the person acts anew). It never starts
  // TimerMain.
  bool DoShortReconnect();
  // A click (or key) of the person's that writes or reads the folder begins: what refuses it is
  // told again for it, however often it was told before. The told-once flags are for the work
  // done without the person asking (the idle disconnect, the timers) and for the keys typed into
  // the return-time box, each of which tries again. ReplacesWaitingStatus: the action gives the row
  // a status or a return of its own (a status, a return time or date), which a status still waiting
  // for the row would write over; reading the row, Everyone and a note leave the status waiting.
  void PersonActs(bool ReplacesWaitingStatus);
  void CheckIndexes();
  void Fix3indexes();
  void FilterAndGoToEnd();
  void ChangeStatus_New(const std::string& Status);
  void ClearAll();
  void ProcessReturnTime(const std::string& Text);

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void EndSessionQuery(TMessage& Message);
  void Dispatch(TMessage& M) override;
  void TimerMainTimer(TObject* Sender);
  void Timer2Timer(TObject* Sender);
  void btnPostClick(TObject* Sender);
  // Posts the message the editor put into the board row, with its copy in the newest history row
  // while the user is out. Held by another program, neither is written: the busy label shows and
  // the editor keeps the text; other errors end in a message box.
  void PostMessageCopy(const std::string& OldText);
  // Writes the board row's old message back after its copy could not be written.
  bool RestoreMessage(const std::string& OldText);
  void BitBtn2Click(TObject* Sender);
  void Summary1Click(TObject* Sender);
  void QuickStartGuide1Click(TObject* Sender);
  void Button1Click(TObject* Sender);

 private:
  void BuildStatusGroup();
  void BuildReturnTimeGroup();
  void BuildReturnDateGroup();
  void BuildMessageGroup();
  void BuildInstructions();
  void BuildMenu();
  // Runs Action when the user chooses Button: released by the mouse, or checked by Space or an
  // arrow key.
  void OnChoose(TRadioButton* Button, std::function<void()> Action);
  // The status buttons' checks follow the board row's Situation (none when no caption matches).
  void CheckRecordedStatus(bool FocusIt);
  // The screen shows the user's row as read last: the status, the controls of an absence with the
  // return date, and the preset of the stored return time ticked (none when it is no preset).
  void ShowStoredRow();
  // The status stored (the row just read again) is not Shown, the one the screen showed when the
  // user clicked: the screen shows the stored row, a box says that the status was changed
  // elsewhere and that the click changed nothing (true).
  bool ChangedUnderTheScreen(const std::string& Shown);
  // Ticks the preset return time button of the time stored in the row; none for another time.
  void ShowStoredPreset();
  // A press that no control of the form takes (on a disabled control, or between the controls;
  // Under: the window under it): the keys leave the control that had them (a status button would
  // take a space typed next as a press), and a press on the disabled return time or date reads the
  // row again first: when it says the user is out now, a press on the return-time box gives it the
  // focus with its placeholder selected.
  void PressWithoutInput(TWinControl* Under);
  bool TakesNoPress(TWinControl* Under) const;
  // A press in the return-time box: a "?" placeholder in it is selected, so that the time typed
  // next replaces it.
  void SelectPlaceholder();
  void ShowOutControls(bool Out);
  // Locates the user's row by the stored login; true when found.
  bool LocateUser();
  void StartTimerMain();
  void StopTimerMain();
  // Closes the tables (the idle disconnect, a failed reconnect, the board of everyone); what is typed
  // into the row is written first, and the screen keeps showing the row as stored: its status,
  // return time and date, and message.
  void CloseTables();
  // The user's row as read or written last (the tables' open row in browse state), kept for the
  // screen while the tables are closed.
  void KeepShownRow();
  // The date picker shows the kept return date (a day picked that could not be written goes).
  void ShowKeptReturnDate();
  // Drops the board row's edit. A row that cannot be read again afterwards (its folder gone) is
  // left as it is: the caller tells what refused the write, and the screen shows the kept row.
  void CancelBoardEdit();
  // The folder cannot be reached (Detail: what the engine says, naming it): the tables are closed,
  // the screen shows the row as last read, and the user is told once until a reconnect succeeds.
  void FolderUnreachable(const std::string& Detail);
  // E says the folder cannot be reached (by its code: not there, moved or renamed, or its share
  // lost): told as FolderUnreachable tells it (true).
  bool FolderGoneTold(const Exception& E);
  // A reconnect or the board of everyone failed with E: a full disk, a folder the user may not
  // write, and a folder that cannot be reached are told once each until a reconnect succeeds or
  // the person acts anew (true); anything else is left to the caller (false).
  bool FolderEdgeTold(const Exception& E);
  // The date picker on the board table's return date again (let go while the tables are closed).
  void BindReturnDatePicker();
  // Posts the board row when it is being edited; a write that fails is cancelled and Label1 shown.
  // What is typed into it is compared first (TypedValuesKept): false when it is not written.
  bool PostBoard();
  // The row in edit, before it is posted: a return date given and a return time typed, each over
  // a value another program changed meanwhile, are asked about, each for itself; over a status
  // changed meanwhile neither is written (the person is told). False when nothing of the person's
  // is to be written (the row is left as stored).
  bool TypedValuesKept();
  // A write of the user's board row failed with E (its edit cancelled). Another program holding
  // the row shows the busy line, and the next action tries again. A full disk or a folder the user
  // may not write is told in a box instead (trying again helps only once the computer person has
  // acted), and a folder that cannot be reached as FolderUnreachable tells it. A failure nobody
  // foresaw is told with its own message (no busy line: nobody holds the row). True for all but
  // a held row.
  bool WriteRefused(const Exception& E);
  void WriteTypedReturnTime();
  // The row is in edit (a time typed) and the picker has put another return date into it than the
  // edit read: a date typed meanwhile.
  bool DateTypedIntoTheEdit();
  void WriteWhatIsTyped();
  // Writes the day picked in the calendar over the date Seen, given for the status StatusSeen.
  void WritePickedDate(TDateTime Picked, const std::string& Seen, const std::string& StatusSeen);
  void PickerExit(TObject* Sender);
  // The return-time box's text with its caret and selection.
  struct TBoxState {
    std::string Text;
    Integer SelStart = 0;
    Integer SelLength = 0;
  };
  TBoxState ReturnTimeBox() const;
  void RestoreReturnTimeBox(const TBoxState& State);
  // Before a key edits the return-time box: reconnects when disconnected, the box keeping the text,
  // caret and selection the user sees. False when the key must not reach the box: the user is
  // recorded in now (see RecordedInNow).
  bool ReconnectForTheBox();
  // Before a key edits the return-time box: the row into edit, the box keeping the text, caret and
  // selection the user sees (the edit reads the row again). False when the row cannot be edited
  // (told, or the busy line).
  bool EditRowUnderTheBox();
  // The return date beside the picker shows the date of the row as read again (the picker, on the
  // row's field, shows it already): another program's date meanwhile shows in both or in neither.
  void ShowReadReturnDate();
  // The row held by another program: What waits (the status clicked, or the note Text typed over
  // Before) and is tried again each second.
  void WaitForTheRow();
  void ForgetWaitingStatus();
  void TimerHeldRowTimer(TObject* Sender);
  std::string FWaitingStatus;
  bool FNoteWaits = false;
  std::string FWaitingNote, FNoteBefore;
  Integer FSecondsWaited = 0;
  bool FTryingAgain = false;
  // The note of the row as its last edit read it (Create or View's, or the note waiting), and the
  // note written into the row in edit, compared first: another program's note meanwhile is shown and
  // the user chooses. False when nothing is to be written.
  std::string FNoteAtEdit;
  bool KeepTypedNote(const std::string& Before);
  void WriteNote(const std::string& Before);
  // The row in edit, before Typed is written as the return time: true to write it. When the time
  // stored is no longer the one the user typed over, the user is asked (the row left as stored on
  // No).
  bool KeepTypedTime(const std::string& Typed);
  std::string FTimeTypedOver;
  std::string FStatusTypedFor;  // the status shown at the first key of a time typed
  // The row in edit, before W.Mine is written over the value the person saw: true to write it.
  // Another program's change meanwhile (W) is shown and the person chooses: the row is let go
  // while asked and put into edit again for Yes (the caller writes the value again); on No the row
  // stays as stored and the screen shows it.
  bool WriteOverAsked(office::TOwnRowWrite How, const office::TWriteOver& W);
  // The return date and the status as the screen showed them when the last edit of the row began,
  // and the date and time as that edit read them.
  std::string FDateSeenAtEdit, FStatusSeenAtEdit, FDateAtEdit, FTimeAtEdit;
  bool FTimeTyped = false;  // a time typed waits for Timer2
  // After the user's row was found again: another program may have changed the status meanwhile
  // (while the tables were closed). The screen follows the status recorded now; true when it is
  // "In", when a return time or date has no absence to belong to and is not written.
  bool RecordedInNow();
  void pnlShowTheTimeKeyPress(TObject* Sender, char& Key);
  void pnlShowTheTimeKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void pnlShowTheTimeKeyUp(TObject* Sender, Word& Key, TShiftState Shift);
  // Whether Added characters, typed or pasted into the return-time box in place of its selection,
  // fit the column: text that does not is refused whole with a word under the box (Refused: what
  // was not taken), never stored cut. Text that fits takes the word away.
  bool TimeFits(std::size_t Added, const std::string& Refused);
  THintWindow* FTimeTip = nullptr;
  void PickerEnter(TObject* Sender);
  void PickerCloseUp(TObject* Sender);

  bool FDataOpen = true;
  // The status the status buttons show (as CheckRecordedStatus read it last): a status click that
  // finds another one stored acts on neither (see ChangeStatus_New).
  std::string FShownSituation;
  HHOOK FPressHook = nullptr;
  // The user's row as last read, shown while the tables are closed.
  struct TKeptRow {
    std::string Situation, BackAt, JobSite, ReturnDateText;
    TDateTime ReturnDate = 0;
  } FKept;
  // What the user was told of the folder's edges (a folder out of reach, a full disk, no rights
  // to write it), each once; cleared by a reconnect that succeeds, and by a new action of the
  // person's (PersonActs).
  office::TFolderEdgeState FEdges;
  // A cancel of the board row's edit is re-reading the row: what it shows meanwhile is not kept.
  bool FCancelling = false;
  TRadioButton* FArrowChecked = nullptr;
  // While the quick start guide shows: the controls it disabled and the control that had the focus.
  std::vector<TControl*> FCoveredByGuide;
  TWinControl* FFocusBeforeGuide = nullptr;
};

extern TfrmMainMenu* frmMainMenu;

}  // namespace individual
