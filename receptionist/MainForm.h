// The receptionist's main board TfrmSummary: a grid of every board row in the status colours, the
// status popup and the main menu of commands, and three timers: Timer1 re-reads the board every 15
// seconds, Timer2 posts a typed comment, contact or department 5 seconds after the last key (and
// again every 5 seconds while the post fails), TimerShutDown closes a program nobody used for 6 hours.
//
// Every command pauses Timer1 and TimerShutDown while it runs and starts them again afterwards; that
// restart is what keeps the idle close away while the program is used. A command that shows a modal
// window pauses Timer2 as well, so nothing of the board runs under the window.
//
// Another program may hold a board row locked (the individual user typing a return time, a second
// receptionist): a failing post holds the typed change apart from the rows for its person, and it is
// tried again at the next timer turn instead of ending the program, while the board reads on. A status change that meets such a row does not wait for it:
// the change is kept and made again at a timer's turn (Timer2 for one person; for the rows a bulk
// change met, TimerHeldRows every half second for two seconds, after which the user is told who
// was not changed), so the board keeps answering meanwhile.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/lookup/xqdblook.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Menus.h"
#include "framework/gui/StdCtrls.h"
#include "office/uFolderEdges.h"
#include "receptionist/uBoardEditState.h"
#include "receptionist/uKeptChange.h"

class THintWindow;

namespace receptionist {

// A typing ends when no key comes for this long (the board's clock): the keys refused with a key
// in a row another program holds, or past a cell's width, are the typing's.
constexpr unsigned TypingPauseMs = 1000;
// How long a key waits for a row another program holds a moment (a post) before it is refused.
constexpr unsigned HeldRowKeyWaitMs = 600;

// The data grid class the board and the colour sample show the board in.
using TBoardGrid = TxqDBGrid;

// The board's colours, read from the colour file: brush of rows whose status is not the first event
// title, brush of rows whose status is, and the font colour of the data.
extern TColor HighlightBrushColor;
extern TColor HighlightBackGroundColor;
extern TColor HighlightFontColor;
// The "Show Out Only" view is on (rows painted teal while the board is filtered).
extern bool bOutOnlyView;
// Set by the history log's spreadsheet export: the program closes when the log window closes.
extern bool bCloseAfterLog;

// The colour file and its keys; the file is per PC (a bare name resolves to the user's
// configuration folder, never the shared data folder).
extern const char* const ColorsFileName;
extern const char* const ColorsSection;
extern const char* const HighlightBrushKey;
extern const char* const HighlightBackGroundKey;
extern const char* const HighlightFontKey;

// The board colours' defaults.
constexpr TColor DefaultHighlightBrushColor = clAqua;
constexpr TColor DefaultHighlightBackGroundColor = clSilver;
constexpr TColor DefaultHighlightFontColor = clBlack;
// The font of the cells of a change that waits for the folder.
constexpr TColor WaitingChangeColor = clMaroon;

// The caption the single-instance check of the program block looks for.
extern const char* const BoardCaption;

class TfrmSummary : public TForm {
  FW_CLASS(TfrmSummary, TForm)
 public:
  explicit TfrmSummary(TComponent* AOwner);
  ~TfrmSummary() override;

  TBoardGrid* theGrid;
  // The return-time drop-down: the cell editor of the Back_At column, its list the preset times.
  TxqDBLookupCombo* luBackAt;
  TMainMenu* MainMenu1;
  TPopupMenu* PopupMenu1;
  TTimer* Timer1;
  TTimer* Timer2;
  TTimer* TimerShutDown;
  TTimer* TimerHeldRows;
  TPanel* pnlInstructions;
  TLabel* Label42;
  TButton* Button1;

  TMenuItem *Exit1, *ChangeStatus1, *IN1, *Lunch1, *InMeeting1, *AtJobSite1, *WithCustomer1, *MedicalSick1,
      *GoneForTheDay1, *Vacation1, *Other1;
  TMenuItem *AddRemoveNames1, *Add1, *Delete1, *N8, *EditNames1;
  TMenuItem *ools1, *Logs1, *N3, *EventList1, *QuickListReport1, *N4, *CheckEveryoneOut1,
      *SignEveryoneCurrentlyGoneForTheDayBackIn1, *N9, *MovingtoaNewServer2, *N6, *FixMyProgram1;
  TMenuItem *Views1, *WhosNotIn1, *ShowOnlyWhosIn1, *ShowThisDept1, *ShowAllDepartments1, *ShowEveryone1, *N1,
      *MoveAColumn1, *ChangeScreenColors1;
  TMenuItem* Search1;
  TMenuItem *HowDoI1, *Usingtheprogram1, *N2, *Relocatingthefolder1, *Movingtoanewserver1, *N5, *About2, *N7,
      *FixMyProgram2;
  TMenuItem *In2, *Lunch2, *InMeeting2, *AtJobSite2, *WithCustomer2, *MedicalSick2, *GoneForTheDay2, *Vacation2,
      *Other2;

  // The nine popup status items in order; their captions are the event titles.
  std::array<TMenuItem*, 9> StatusItems() const;
  // The first event title (the caption of In2): what "back in" and the row colours compare with.
  std::string FirstEventTitle() const { return In2->Caption; }
  // What is being edited on the board: the editor's person, the state of the edit, a change held
  // apart from the rows while the folder refuses it.
  const TBoardEditState& EditState() const { return FEdit; }
  // The data is open (cleared once CloseDataFiles ran).
  bool DataOpen() const { return FDataOpen; }

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void EndSessionQuery(TMessage& Message);
  void CloseDataFiles();
  // Reads the three colours from the colour file, each defaulting to its current value.
  void GetColors();
  void UpdateEventTitles();

  void Timer1Timer(TObject* Sender);
  void Timer2Timer(TObject* Sender);
  void TimerShutDownTimer(TObject* Sender);
  void TimerHeldRowsTimer(TObject* Sender);
  void theGridKeyDown(TObject* Sender, Word& Key, TShiftState Shift);
  void theGridMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void theGridDblClick(TObject* Sender);
  void theGridMemoOpen();
  void theGridMemoClose();
  bool theGridMemoWriteFailed(const Exception& E, std::string& Reason);
  // A key, a paste or a picked return time could not put the current row into edit with E: when
  // another program removed the person the user is told so and the board is re-read at once
  // (true); another program holding the row is told in a word under the cell (true); any other
  // failure is left to the control (false).
  bool CellEditFailed(const Exception& E);
  // When another program removed the board's current person, tells the user so (true).
  bool TellIfRemovedElsewhere();
  // A move of the board's cursor failed (the grid's OnInputFailed, a right click): on a full disk,
  // a folder the user may not write or one that cannot be reached it is handled as FolderEdgeMet
  // says (true). Any other failure is left to the caller (false).
  bool CursorMoveFailed(const Exception& E);
  // A condition of the folder's edges (uFolderEdges) stopped a command, a key or a move of the
  // board, or escaped to the application's handler: the cursor stays where it is, a change kept
  // in its row stays kept for the delayed post, the rows read stay, the paused timers run again,
  // and the user is told once (the kept change's refusal as the post's own).
  void FolderEdgeMet(const Exception& E);
  void theGridCalcCellColors(TObject* Sender, TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                             TBrush* ABrush);
  void luBackAtBeforeDropDown(TObject* Sender);
  void luBackAtDropDown(TObject* Sender);
  void luBackAtCloseUp(TObject* Sender, TDataSet* LookupTable, TDataSet* FillTable, bool Modified);

  // Status changes of the board's current row.
  void ChangeStatus(const std::string& Status);
  // Views.
  void ShowOutOnly();
  void ShowInOnly();
  void ShowEveryone();
  // Bulk changes (each asks first).
  void CheckEveryoneOut();
  void SignEveryoneBackIn();
  void RemoveName();
  // Name's path in the folder by the path the program started in: the working folder may be one
  // the folder was moved away from and that was deleted, while the folder is back at its path.
  std::string InFolder(const std::string& Name) const;
  // History indexes: rebuilt when one is missing.
  // False when a history index is still missing (the repair had to wait or failed; the user was
  // told).
  bool CheckIndexes();
  bool Fix3Indexes();
  // The board's tables the history repair closed are open again (none was left closed).
  bool TablesClosedByRepair() const { return FClosedByRepair.Board || FClosedByRepair.BackAt; }
  void HistoryLogs();
  void ChangeScreenColors();
  void ShowHideMenu(bool Value);

 private:
  TMenuItem* AddItem(TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                     void (TfrmSummary::*Handler)() = nullptr);
  void BuildMenus();
  void BuildGrid();
  void BuildBackAt();
  // Closes an open return-time list, writing the time marked in it; false when the board row
  // refused the time (another program holds it), which the next turn tries again.
  bool CloseBackAtList();
  void BuildInstructions();
  // Timer1 and TimerShutDown off / on.
  void StopTimers();
  void StartTimers();
  // Runs a command that shows a modal window: all three timers paused meanwhile; Timer1 and
  // TimerShutDown (and Timer2 when a post was pending) started again afterwards.
  // A full disk or a folder out of reach that the command meets is told as CommandFailed tells it.
  void RunModalCommand(const std::function<void()>& Command);
  // A change kept in the board's row (the disk or the folder refused it) is saved now. While it
  // cannot be, a command that moves the board's cursor or writes the board waits (true): the
  // delayed post has told the user and saves the change once it can.
  bool KeptChangeWaits();
  // What a command refused while changes held apart wait is told: the folder's refusal, or what
  // waits and why it could not be saved just now (never an empty box).
  std::string WaitingChangesRefusal() const;
  // Before a command that opens a window on the board or writes the tables: a change kept in the
  // board's row is saved first and the board read again. While the change cannot be saved, or the
  // folder cannot be reached, the command waits (true) and says why in one box (the box of the
  // post or of the refresh when that told the cause just now); the change stays kept.
  bool CommandWaits();
  // Before a command that opens the folder's tables: the board is read again, and while the folder
  // cannot be reached the command waits (true) and says so in one box (the refresh's own when it
  // told it just now). A change kept in the board's row stays kept.
  bool FolderWaits();
  // A command met a condition of the folder's edges: handled as FolderEdgeMet says, and the
  // program goes on (true). Any other failure is the caller's (false).
  bool CommandFailed(const Exception& E);
  // What holds the person now: a box, a modal window or an open menu, or the return-time list.
  TAskedBy AskedBy() const;
  // What the board sees for the editing state's events: who is asked, the row in edit, the post due.
  TBoardFacts Facts() const;
  // The cell editor over the grid that holds the keys (none: nullptr), and as it shows now.
  TCustomEdit* GridEditor() const;
  TCellEditorShown CellEditorShown() const;
  // After a timed refresh or post: the editor stays as the user left it (its text, caret and
  // selection, on its person, whom the board follows to their row), or, where its person left the
  // view, closes with a word, typed in or not.
  void KeepCellEditor(const TCellEditorShown& Before);
  // The first key typed into a cell puts its row into edit, which reads the row as stored: where
  // another program changed the cell meanwhile, the editor would show their text under the typing.
  // It keeps the text it showed (Shown, before the edit; the post compares it with the row as
  // stored).
  void KeepShownTextAcrossTheEdit(const TCellEditorShown& Shown);
  // An editing key on Person's row in the column Field, the row not yet in edit: the key's edit of
  // the row. Another program holding the row a moment is waited out (Edited); holding it longer,
  // the key is refused (Refused) with a word under the cell editor, and so is every key of the
  // same typing in that cell (FRun), so that nothing is stored of what was typed but its end. Any
  // other failure is met again by the key's own edit, which handles it (LeftToEditor).
  enum class TKeyEdit { Edited, Refused, LeftToEditor };
  TKeyEdit EditRowForKey(const std::string& Person, const std::string& Field, Word Key);
  // The characters typed into a cell editor one after another, no other key, click, post or pause
  // (TypingPauseMs) between: the editor as it was before the first, and the cell typed in. A
  // character that would make the text longer than its column holds takes the editor back to that
  // (nothing of the run is stored cut), and the run's further characters are refused; so are they
  // after a key refused because another program holds the row.
  enum class TRunRefusal { None, PastWidth, HeldRow };
  struct TTypingRun {
    bool On = false;
    TRunRefusal Refusing = TRunRefusal::None;
    UInt64 At = 0;  // the board's clock at the run's last key
    TCellEditorShown Start;
    std::string Person, Column;
  } FRun;
  // A click, a post or any key that is no character ends the typing run.
  void EndTypingRun() { FRun = TTypingRun{}; }
  // A key went down in a cell that takes typing: a character key begins a run or goes on with
  // it; any other key (not a modifier alone) ends it.
  void TypingRunKey(Word Key, TShiftState Shift);
  // The character Key, typed into the open cell editor, would make its text longer than its
  // column holds: refused (Key := 0) as above, with a word under the editor; a key taken hides
  // the word.
  void RefuseKeyPastWidth(char& Key);
  // Whether Text, pasted into the open cell editor in place of its selection, fits the column:
  // a paste that does not is refused whole with the keys' word, never stored cut.
  bool PasteFitsTheCell(const std::string& Text);
  // The word for text refused past the width of Field's column (Refused: what was not taken).
  void TellPastWidth(TField* Field, const std::string& Refused);
  // The word under the open cell editor: why a key was refused (a tip that takes no keys).
  void TellUnderCellEditor(const std::string& Text);
  void HideCellEditorTip();
  THintWindow* FCellTip = nullptr;
  // The character of a key refused in a held row is dropped as it comes.
  bool FDropNextChar = false;
  // What is being edited on the board, and the state of the edit.
  TBoardEditState FEdit;
  // Reports Event to the editing state and does what it answers.
  TEditAction EditEvent(TEditEvent Event);
  // Before the board's row is posted: where another program changed what the post writes since
  // the editor was opened on the row, the person sees both and chooses what is stored.
  void ResolveChangesElsewhere(TDataSet* Board);
  // Where another program changed what a post of Person's row writes (Mine) since the row was
  // read as Opened (Stored: as stored now), the person sees both and chooses; Board's fields are
  // set to the choice.
  void ResolveChanges(TDataSet* Board, const std::string& Person, const TBoardRowValues& Opened,
                      const TBoardRowValues& Stored, const TBoardRowValues& Mine);
  // The board's row is in edit.
  bool InEdit() const;
  // A post of the board's row was refused with E (a full disk, lost write rights, the folder out of
  // reach, a row another program holds): the change is held apart from the rows for its person,
  // beside those of others that wait already (the folder's refusals told once), the row's edit
  // ends and the board reads on (true). A row being added stays in the board (false).
  bool HoldChangeApart(const EDatabaseError& E);
  // Posts every change held apart, each compared first with its row as stored; true when none
  // waits any more (posted, or their people removed, which is told).
  bool PostKeptChange();
  // Posts Kept, one person's change held apart: true when it was saved (and no longer waits).
  bool PostKeptChangeOf(const TKeptEdit& Kept);
  // As the program ends: the changes held apart that still cannot be saved are kept for the next
  // start, each person's in a section of its own.
  void KeepHeldChangeForNextStart();
  // A box the editing state waits on: asked, answered, the timers paused meanwhile.
  Integer AskAboutEdit(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons);
  // Posts a pending edit of the board row; false (the edit kept) when the engine refuses it.
  bool PostPendingEdit();
  void RefreshBoard();
  // Switches the board's filter on; a filter the engine refuses is shown and the board left
  // unfiltered. Answers whether the filter is on.
  bool ApplyBoardFilter(const std::string& Filter);
  void NameColumnCurrent();
  void SelectColumnOf(const std::string& FieldName);
  std::string CurrentColumnField() const;
  void StatusItemClick(Integer Index);
  void ViewCommand(const std::function<void()>& Command);
  void BulkChange(const std::string& Question, const std::string& From, const std::string& To);
  void UsingTheProgram();
  void CloseInstructions();
  void Message(const std::string& Text);
  // Shows a box (Box answers its result) with every timer of the board paused meanwhile.
  Integer TimersPausedFor(const std::function<Integer()>& Box);

  bool FDataOpen = true;
  // A status change met a row another program held: kept by the editing state for a timer's turn.
  void KeepPendingChange(const std::string& Name, const std::string& Status);
  // Makes the pending changes of the kind again (each on its person); those still held stay.
  void RetryPendingChanges(bool Bulk);
  // What the board told of the folder's edges, and the refusal of the change kept in its row.
  office::TFolderEdgeState FEdges;
  // The board's folder could not be reached at the last refresh or move, and the user was told so.
  bool FolderOutOfReach() const { return FEdges.Told(office::TFolderEdge::FolderUnreachable); }
  // How the board tells a condition of the folder: a box of its own.
  office::TFolderEdgeState::TTell TellEdge();
  // The folder of the tables by its full path, as the program found it at its start.
  std::string FFolder;
  // The tables the history repair closed and could not open again (the folder went meanwhile), and
  // the person the board stood on: the refresh opens them once the folder is back.
  struct TClosedByRepair {
    bool Board = false, BackAt = false;
    std::string Current;
  } FClosedByRepair;
  // Opens the tables the repair closed, the board on its person again; the folder's refusal is
  // thrown, and what it refused stays to be opened.
  void ReopenAfterRepair();
  // The board's row as read when its current edit began.
  TBoardRowValues FRowAsStored;
};

extern TfrmSummary* frmSummary;

// The notes column of the board and of the colour sample: an 8-point bold black font.
void SetNotesCellFont(TField* Field, TFont* Font);

// A text inside single quotes in a filter condition: every single quote doubled.
std::string QuoteFilterText(const std::string& Text);
// The department filter for the department D: D as stored, in upper case, in lower case, and with a
// capital first letter (the empty department: the empty text).
std::string DepartmentFilter(const std::string& D);

}  // namespace receptionist
