// What the receptionist is editing on the board, in one place and apart from the rows the board
// reads: the cell editor and the person it was opened on, the row as it was read when the edit
// began, the state of the edit, the timers' turns that wait for the person, and the status changes
// that wait for rows another program holds. The board's timers and handlers report what happened (a
// refresh's turn, a key, the post done or refused, the person gone from the view or removed, a box
// answered, the delayed post's, the held rows' and the idle close's turns, the return-time list
// closed); the state machine answers what the board does about it, so that every interleaving of
// those events has one answer, readable in the table of Step.
//
//   state            what it means
//   Reading          nothing typed waits: the board reads its rows at each refresh
//   Typing           keys typed into a cell wait for the delayed post (5 seconds after the last)
//   Posting          the typed change is being written (compared first with the row as stored)
//   WaitingForKept   a post was refused (a full disk, no write rights, the folder out of reach, a
//                    row another program holds): the change is held apart for its person (several
//                    people's at once) while the board reads on, and posted again at the delayed
//                    post's turns; the state is left once none waits
//   Asking           a box of the edit asks the person (another program changed what is being
//                    written, the person left the view); refreshes and posts wait for the answer
//
// A timer's turn also depends on what the board sees then (TBoardFacts): a box, a modal window or
// an open menu holds the person (the turn is left out), the return-time list is open (the refresh's
// or the post's turn runs as it closes), the board's row is in edit, the delayed post is due.
//
// A post compares the row as stored with the row the editor was opened on: where another program
// changed what is being written meanwhile (or, for a return time or date, the status it belongs
// to), the person sees both and chooses.
#pragma once

#include <string>
#include <vector>

#include "receptionist/uKeptChange.h"

namespace receptionist {

enum class TEditState { Reading, Typing, Posting, WaitingForKept, Asking };
enum class TEditEvent {
  Refresh,  // the refresh's turn (every 15 seconds)
  Key,
  PostDone,
  PostRefused,
  PersonLeftView,
  PersonRemoved,
  BoxAnswered,
  PostTurn,      // the delayed post's turn (5 seconds after the last key, and again while it fails)
  HeldRowsTurn,  // the held rows' turn (every half second after a change of everyone met held rows)
  IdleTurn,      // the idle close's turn (6 hours after the last command)
  ListClosed,    // the return-time list closed
};

// What holds the person when a timer's turn comes: nothing, a box, a modal window or an open menu
// (Box), or the board's return-time list (List; a box over the open list counts as the list).
enum class TAskedBy { Nobody, Box, List };

// What the board sees when an event comes, read off the screen and the board's row.
struct TBoardFacts {
  TAskedBy Asked = TAskedBy::Nobody;
  // The board's row is in edit: typed keys, or a change kept in its row, wait in it.
  bool RowInEdit = false;
  // The delayed post is due (its timer runs).
  bool PostDue = false;
};

// What the board does for an event.
enum class TEditAction {
  None,         // nothing
  ReadRows,     // read every row now
  WaitForPost,  // the refresh waits: the delayed post writes the keys first, then the rows are read
  ArmPost,      // the delayed post counts its 5 seconds again from now
  KeepChange,   // the refused change is kept and posted again at the delayed post's turns
  CloseEditor,  // the editor's person left the view: it closes, and the person is told
  TellRemoved,  // the editor's person was removed by another program: told, the rows read again
  Deferred,     // a box is open: the event's work waits for the answer
  RunDeferred,  // the box was answered: the refresh or post that waited runs now
  Post,         // the typed change and the kept change are posted now
  RetryHeldRows,  // the status changes that met held rows are made again now
  CloseProgram,   // nobody used the program for 6 hours: it closes (a change it cannot save is kept)
  WaitForList,    // the turn runs as the return-time list closes
  PostTurnNow,    // the list closed: the post's turn that waited for it runs now
  RefreshTurnNow, // the list closed: the refresh's turn that waited for it runs now
};

struct TEditStep {
  TEditState Next;
  TEditAction Action;
};

// The delayed post's turn (its action Post), the board seeing Facts as it begins: the refresh waits
// while the post writes a row in edit (read meanwhile, the row would be read again under the keys);
// while only changes held apart wait, it keeps its pace (stopped and started again at each of these
// turns, 5 seconds apart, its 15 seconds would never run out).
inline bool RefreshWaitsForPost(const TBoardFacts& Facts) { return Facts.RowInEdit; }

// What the board does once the delayed post's turn has posted, Saved when nothing waits any more,
// the board seeing Facts then.
struct TAfterPostTurn {
  bool PostAgain;    // the post's turn comes again in 5 seconds
  bool ReadsOn;      // the refresh runs meanwhile
  bool KeepEditor;   // the editor goes on as the person left it, on its person
  bool MakePending;  // the status changes that waited for their rows are made now, each on its person
};
TAfterPostTurn AfterPostTurn(bool Saved, const TBoardFacts& Facts);

// The table: what event E does in state S, the board seeing Facts (Asking returns to the state it
// was entered from, which the machine keeps; the table gives Reading there). ListClosed's answer
// depends on the turns that waited for the list, which the machine keeps; the table gives None.
TEditStep Step(TEditState S, TEditEvent E, const TBoardFacts& Facts = {});

const char* EditStateName(TEditState S);
const char* EditEventName(TEditEvent E);

// The columns of a board row that the board's editors write.
bool IsEditorColumn(const std::string& Field);

// The fields a post would write (Mine differs from Stored) that another program changed since the
// editor was opened (Stored differs from Opened), each once, in the row's order. A return time or
// date belongs to the status it was typed for: a status changed meanwhile counts as a change of
// them. Fields absent from Opened or Stored (not read) are not compared.
std::vector<std::string> ChangedElsewhere(const TBoardRowValues& Opened, const TBoardRowValues& Stored,
                                          const TBoardRowValues& Mine);

// A value of Row by field name, "" when it is not in the row.
std::string RowValue(const TBoardRowValues& Row, const std::string& Field);

// Board's current row as its buffer holds it now, leaving out a column that cannot be read (a note
// whose notes file cannot be read): an edit of the other columns goes on without it.
TBoardRowValues ReadableRowValues(TDataSet* Board);

// What the person calls a column of the board row ("Notes", "Return time" ...).
std::string ColumnLabel(const std::string& Field);

// A change whose post was refused (a full disk, write rights lost, the folder out of reach, a row
// another program holds), held apart from the rows the board reads: its person, the columns it
// writes with their values, and the row as it was read when the edit began (what its post compares
// the row as stored with).
struct TKeptEdit {
  std::string Person;
  TBoardRowValues Typed;
  TBoardRowValues AsRead;
};

// A post of the board's row for a person whose change waits apart: the waiting change joined in.
// Mine is what the post writes (the waiting change's columns not typed again now take its values),
// Opened what it compares with (for those columns, the row as read when the waiting change was
// made), Carried the waiting change's columns taken into the post.
struct TJoinedPost {
  TBoardRowValues Mine, Opened;
  std::vector<std::string> Carried;
};

// The change a refused post of Mine would have made: the columns of Mine that differ from AsRead.
TKeptEdit KeptEditOf(const TBoardRowValues& AsRead, const TBoardRowValues& Mine);

// The cell editor holding the keys (the return-time drop-down, the grid's date picker or its text
// editor) as the board showed it: its person, column, text and selection (not Open: the keys are
// elsewhere).
struct TCellEditorShown {
  bool Open = false;
  std::string Person, Column, Text;
  int SelStart = 0, SelLength = 0;
  // The date picker's part being typed in (0 for the other editors).
  int Part = 0;
  bool Picker = false;
};

// Where the editor goes once the rows were read again under it.
enum class TEditorMove {
  LeaveAlone,    // nothing to do (no editor, or nothing the board follows)
  Stays,         // the board still stands on the editor's person
  FindPerson,    // the board stands on somebody else: it looks for the editor's person in its view
  SelectColumn,  // found: the editor's column is made current on the person's row
  Close,         // the person left the view: the editor closes, and the person is told
};
// What of the editor as shown is given back to the editor shown now.
// Text: the text shown as well, with its caret and selection.
enum class TEditorRestore { Nothing, Part, Caret, Text };
TEditorRestore EditorRestore(const TCellEditorShown& Before, const TCellEditorShown& Now);

// A status change that met a row another program held: its person and status, made again at a
// timer's turn (Bulk: met by a change of everyone, tried at the held rows' turns).
struct TPendingChange {
  std::string Name, Status;
  bool Bulk = false;
};
// The held rows' turns come this often, for this long, after a change of everyone met held rows.
constexpr unsigned HeldRowRetryMs = 500;
constexpr unsigned HeldRowWaitMs = 2000;
// What the board does after a held rows' turn.
enum class THeldRowsOutcome {
  TryAgain,     // rows are still held: the next turn tries them again
  AllMade,      // nothing waits any more: the turns stop
  Refused,      // the folder refused the changes tried: the turns stop, the rest are dropped, told why
  NotChanged,   // rows still held after the wait: the turns stop, the people not changed are named
};

class TBoardEditState {
 public:
  TEditState State() const { return FState; }
  // The event E happened, the board seeing Facts: the state moves as the table says, and the action
  // is the board's.
  TEditAction Handle(TEditEvent E, const TBoardFacts& Facts = {});
  // A box of the edit opens: the machine waits for its answer (BoxAnswered).
  void Ask();
  // The post of a typed or kept change begins (it ends with PostDone or PostRefused).
  void PostBegins();

  // The cell editor was opened on Person's Column, the row read then being Row (typed in or not:
  // the editor belongs to that person).
  void EditorOpened(const std::string& Person, const std::string& Column, const TBoardRowValues& Row);
  // The editor closed (its person left the view, or the edit was dropped): it belongs to nobody.
  void EditorClosed();
  const std::string& EditorPerson() const { return FPerson; }
  const std::string& EditorColumn() const { return FColumn; }
  // The row as read when the editor was opened on its person.
  const TBoardRowValues& OpenedRow() const { return FOpenedRow; }
  // A post of Person's row is to be compared with the row the editor was opened on: a change typed
  // into the board's editor waits or is being written for that person.
  bool ComparesPostOf(const std::string& Person) const;

  // The changes kept apart from the rows while the folder refuses them, one per person, in the
  // order they were first refused. A later change of a person whose change waits joins it (Keep,
  // JoinWaiting).
  const std::vector<TKeptEdit>& KeptEdits() const { return FKept; }
  bool HasKept() const { return !FKept.empty(); }
  // Person's waiting change; nullptr when none waits for that person.
  const TKeptEdit* KeptOf(const std::string& Person) const;
  // Change, refused, waits apart. A change of the person waiting already takes it in: the
  // columns typed later win (each compared with the row as read when it was typed); a refused post
  // that carried the waiting change (JoinWaiting) replaces it.
  void Keep(const TKeptEdit& Change);
  // A post of Person's row typed on the board (Mine, the row read as AsStored at the edit, Opened as
  // the editor was opened on) takes in Person's waiting change: what the post is to write and what it
  // compares with. The board's row then holds the person's one change.
  TJoinedPost JoinWaiting(const std::string& Person, const TBoardRowValues& AsStored, const TBoardRowValues& Opened,
                          const TBoardRowValues& Mine);
  // A post of Person's row was saved: the waiting change it carried no longer waits (true).
  bool PostSaved(const std::string& Person);
  // Person's kept change was posted, or dropped with a word.
  void KeptGone(const std::string& Person);

  // After the rows were read again under the editor shown as Before, the board standing on Standing
  // ("" on no row): the editor stays, or its person is looked for (LeaveAlone: no editor).
  TEditorMove EditorAfterRead(const TCellEditorShown& Before, const std::string& Standing) const;
  // The person looked for was Found in the view: the editor follows them to their row; otherwise
  // an editor of a column the board's editors write closes (the machine's PersonLeftView).
  TEditorMove EditorAfterFind(const TCellEditorShown& Before, bool Found);
  // What of the editor as shown (Before) is given back to the editor shown now: as EditorRestore
  // says, and where Before showed what waits apart for its person's column, that text (the row
  // read again shows the column as stored), so that the keys after it go on with the change.
  TEditorRestore EditorRestoreOf(const TCellEditorShown& Before, const TCellEditorShown& Now) const;

  // A status change of Name met a row another program held: kept for a later turn (the newest of a
  // person replaces an older one). A change of everyone starts the held rows' turns anew.
  void KeepPending(const std::string& Name, const std::string& Status, bool Bulk);
  void BulkChangeEnded() { FHeldRowTurns = 0; }
  bool HasPending(bool Bulk) const;
  // The pending changes of the kind, taken out to be made again, in the order to make them: a single
  // change of the person the board stands on (Standing) last, which EndsOnStanding then says.
  std::vector<TPendingChange> TakePending(bool Bulk, const std::string& Standing, bool& EndsOnStanding);
  // The changes of everyone still held are dropped (the folder refused the change of everyone).
  void DropBulkPending();
  // After a held rows' turn whose changes the folder Refused or not: what the board does, with the
  // people not changed (NotChanged) named in StillHeld. Refused and NotChanged drop the rest.
  THeldRowsOutcome AfterHeldRowsTurn(bool Refused, std::vector<std::string>& StillHeld);

 private:
  TEditState FState = TEditState::Reading;
  TEditState FBeforeAsking = TEditState::Reading;
  bool FDeferred = false;
  std::string FPerson, FColumn;
  TBoardRowValues FOpenedRow;
  std::vector<TKeptEdit> FKept;
  // The person whose waiting change the post being made carries (JoinWaiting).
  std::string FJoined;
  // A refresh's or a post's turn fell while the return-time list was open: it runs as it closes.
  bool FRefreshWaitsForList = false, FPostWaitsForList = false;
  std::vector<TPendingChange> FPending;
  // Held rows' turns since the change of everyone ended.
  unsigned FHeldRowTurns = 0;
};

}  // namespace receptionist
