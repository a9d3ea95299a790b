// What the receptionist is editing on the board, in one place and apart from the rows the board
// reads: the cell editor and the person it was opened on, the row as it was read when the edit
// began, and the state of the edit. The board's timers and handlers report what happened (a
// refresh's turn, a key, the post done or refused, the person gone from the view or removed, a box
// answered); the state machine answers what the board does about it, so that every interleaving of
// those events has one answer, readable in the table of Step.
//
//   state            what it means
//   Reading          nothing typed waits: the board reads its rows at each refresh
//   Typing           keys typed into a cell wait for the delayed post (5 seconds after the last)
//   Posting          the typed change is being written (compared first with the row as stored)
//   WaitingForKept   the folder refused a change (full disk, no write rights, out of reach): it is
//                    held apart for its person (several people's at once) and posted again at the
//                    delayed post's turns; the state is left once none waits
//   Asking           a box of the edit asks the person (another program changed what is being
//                    written, the person left the view); refreshes and posts wait for the answer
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
enum class TEditEvent { Refresh, Key, PostDone, PostRefused, PersonLeftView, PersonRemoved, BoxAnswered };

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
};

struct TEditStep {
  TEditState Next;
  TEditAction Action;
};

// The table: what event E does in state S (Asking returns to the state it was entered from, which
// the machine keeps; the table gives Reading there).
TEditStep Step(TEditState S, TEditEvent E);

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

// A change the folder refused (a full disk, write rights lost, the folder out of reach), held apart
// from the rows the board
// reads: its person, the columns it writes with their values, and the row as it was read when the
// edit began (what its post compares the row as stored with).
struct TKeptEdit {
  std::string Person;
  TBoardRowValues Typed;
  TBoardRowValues AsRead;
};

// The change a refused post of Mine would have made: the columns of Mine that differ from AsRead.
TKeptEdit KeptEditOf(const TBoardRowValues& AsRead, const TBoardRowValues& Mine);

class TBoardEditState {
 public:
  TEditState State() const { return FState; }
  // The event E happened: the state moves as the table says, and the action is the board's.
  TEditAction Handle(TEditEvent E);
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
  // order they were first refused. A later change of a person whose change waits joins it (the row
  // read first stays what it compares with).
  const std::vector<TKeptEdit>& KeptEdits() const { return FKept; }
  bool HasKept() const { return !FKept.empty(); }
  // Person's waiting change; nullptr when none waits for that person.
  const TKeptEdit* KeptOf(const std::string& Person) const;
  void Keep(const TKeptEdit& Change);
  // Person's kept change was posted, or dropped with a word.
  void KeptGone(const std::string& Person);

 private:
  TEditState FState = TEditState::Reading;
  TEditState FBeforeAsking = TEditState::Reading;
  bool FDeferred = false;
  std::string FPerson, FColumn;
  TBoardRowValues FOpenedRow;
  std::vector<TKeptEdit> FKept;
};

}  // namespace receptionist
