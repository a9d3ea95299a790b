// The status-change and history-log service both programs' data modules carry: changing a person's
// status on the board and keeping the history log in step with it.
//
// The service always works on the current row of the board table: the caller positions it on the
// person first. A change to an out status overwrites the person's open history row or appends a new
// one, then writes the board row; a change back in closes the newest history row and resets the
// board row.
//
// A change holds the board row before it writes anything, so another program holding the row (the
// individual user typing a return time, the receptionist editing a comment) makes the change give
// up at once with nothing written (it never waits on the user-interface thread): the change answers
// Busy, shows no box, and the caller tries again later. A history row another program holds is treated the same way. When the
// board row cannot be written after the history row was, the history row is put back as it was, so
// the board and the history never disagree. Other failures are reported in message boxes, shown once
// the change is over and has given back its locks, so that no other program waits while a box is
// open (a board row whose write failed stays in edit with the change's values, for the caller's
// delayed post).
//
// A data module derives from TStatusChangeDataModule, makes its components and hands the board
// table, the history table and the lookup query over with UseStatusChange, together with the rules
// in which the two programs differ. What it must add of its own (the bulk flag, a screen showing the
// new return date, a timer to switch on after a failed board write) comes in through the virtual
// hooks.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/VmxDataSet.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "office/uFolderEdges.h"

namespace office {

// The history log grows past this many rows: a module that warns does so at every append.
constexpr Integer MaxHistoryRows = 15000;

// The text of a name inside double quotes in an SQL text: every double quote doubled.
std::string QuoteSQLText(const std::string& Text);

// Days from Today to the return date of "Gone For The Day": the next weekday (Monday after a
// Friday, Saturday or Sunday).
Integer DaysToNextWeekday(TDateTime Today);

// What a status change did.
enum class TStatusChangeResult {
  Recorded,  // history and board written
  Busy,      // another program held a row or the table: nothing written, no box shown
  Failed,    // an error, reported in message boxes
  Refused    // an error before anything was written, reported in message boxes
};

// The one box's text for a change refused before anything was written because the disk is full,
// the user may not write the folder or the folder cannot be reached (E's message, which names the
// file, at its end); "" for any other failure.
std::string RefusedChangeText(const Exception& E);

// The live connections in a table's lock file ("EventLog.net" for "EventLog.dat"): every active slot
// whose liveness bytes are locked by their owner, so a program that died (its slot still marked
// active) is not counted. Zero when there is no lock file. An index repair waits while it is not.
Integer LiveConnections(const std::string& LockFile);

// The history's index on name then row number, from which a person's newest row is read at once.
// Folders made by the tables tool have it; folders made before do not, and keep working without it.
constexpr const char* HistoryRecNoIndex = "LogonRecNo.ind";
constexpr const char* HistoryRecNoIndexFields = "Logon;TheRecNo";

// True when Table's index directory lists File, whether or not the file is there; false also when
// the table cannot be opened. A closed table is opened in record order for the look and closed
// again.
bool ListsIndex(TVmxTable* Table, const std::string& File);

// The failure messages of one program's service, each shown in an information box.
struct TStatusChangeTexts {
  const char* CollectInfoFailed;   // the lookup of the newest history row failed
  const char* AppendFailed;        // appending a history row failed
  const char* BoardPostFailed;     // writing the out status into the board row failed
  const char* CheckInFailed;       // closing the history row on check-in failed
  const char* CheckInBoardFailed;  // resetting the board row on check-in failed
  // Shown after an append that leaves more than MaxHistoryRows history rows (outside bulk
  // changes), at every such append; none: no warning.
  const char* LogTooLong;
};

// Where the programs' services differ.
struct TStatusChangeRules {
  TStatusChangeTexts Texts;
  // A failed append is followed by the repair advice before the exception's message.
  bool AdviseRepairAfterAppendFailure;
  // "Gone For The Day" in any capitals takes the weekday rule; otherwise only those exact words.
  bool GoneForTheDayInAnyCase;
};

class TStatusChangeDataModule : public TDataModule {
  FW_CLASS(TStatusChangeDataModule, TDataModule)
 public:
  explicit TStatusChangeDataModule(TComponent* AOwner);

  // The caption of the first status the program's screen offers (the first event title), which a
  // person checked back in gets; "In" while no screen answers.
  std::function<std::string()> OnFirstEventTitle;

  // While a bulk change runs, a change refused for a cause that refuses every change in the folder
  // (the disk full, no rights to write the folder, the folder out of reach) shows no box: the text
  // of its box is kept here instead, for the bulk change to stop at and to tell once. The bulk
  // change clears it.
  std::string BulkRefusal;

  // What the program's screen told of the folder's edges (nullptr: none kept). A change refused
  // because the folder is out of reach says so in its own box and notes it there as told, so that
  // the screen's reads meanwhile do not tell it again.
  TFolderEdgeState* EdgesTold = nullptr;

  // Records a change of the current person to an out status.
  TStatusChangeResult CollectTheInfo(const std::string& Status);
  // The two ways of writing the history row, each followed by UpdateAbreloTable.
  void EditCurrentRecord(const std::string& Status, const std::string& RecNoText);
  void PostNewRecord(const std::string& Status);
  // Writes the out status into the board row.
  void UpdateAbreloTable(const std::string& Status);
  // Records the current person's return. A person with a comment is first asked whether to clear
  // it, unless another program holds the row (then Busy, nothing asked).
  TStatusChangeResult Check_IN();

  // Puts Table's current row into edit. False when another program holds it (Table left browsing);
  // other errors are raised.
  static bool HoldRow(TVmxTable* Table);
  // Tells, once, that another program removed the board's current person (Name) and answers True;
  // False when the row is still there.
  bool RemovedElsewhere(const std::string& Name);
  // Posts Table's row. False when the table's write lock did not come within the engine's wait (the
  // row stays in edit); other errors are raised.
  static bool PostHeldRow(TVmxTable* Table);

 protected:
  // Board: the board table the caller positions; History: the history table the service writes;
  // Lookup: the query it reuses for every lookup of a person's newest history row.
  void UseStatusChange(TVmxTable* Board, TVmxTable* History, TVmxQuery* Lookup,
                       const TStatusChangeRules& Rules);

  // True while a bulk change runs: no "?" into Back_At, no log-size warning, no question about
  // clearing comments.
  virtual bool BulkChange() const { return false; }
  // The board row's new return date has been set (before the row is posted).
  virtual void ReturnDateSet(TDateTime) {}
  // Writing the out status into the board row failed; its messages have been shown.
  virtual void BoardPostFailed() {}

 private:
  std::string FirstEventTitle() const;
  // CollectTheInfo and Check_IN under the status-change lock; their boxes are left to the caller.
  TStatusChangeResult RecordAbsence(const std::string& Status);
  TStatusChangeResult RecordReturn(bool ClearComment);
  // Runs Change noting its boxes (and the board-post-failed hook) instead of showing them, then
  // shows them in their order and calls the hook: once Change has given its locks back.
  TStatusChangeResult WithBoxesAfterwards(const std::function<TStatusChangeResult()>& Change);
  // Shows a box, or notes it while a change runs under WithBoxesAfterwards.
  void Tell(const std::string& Text, TMsgDlgType Type = mtInformation);
  void TellRepairAdvice();
  // Tells the boxes of a failed change (see FailureBoxes in the source), or keeps the refusal for
  // the bulk change that runs.
  void TellFailure(const char* Text, bool Advise, const Exception* E, bool NothingWritten);
  // BoardPostFailed now, or after the noted boxes.
  void NoteBoardPostFailed();
  // Before the check-in's question: puts the board's current row into edit and back, which reads it
  // as stored. Nothing when the row was free; Busy when another program holds it, Failed after the
  // boxes for another error.
  std::optional<TStatusChangeResult> ReadRowIfFree();
  struct TDueBox {
    std::string Text;
    TMsgDlgType Type;
  };
  bool FDeferBoxes = false;
  std::vector<TDueBox> FDueBoxes;
  bool FBoardPostFailedDue = false;
  // Runs the lookup of the person's newest history row in the lookup query, left open.
  void OpenNewestRowLookup(const std::string& Select, const std::string& Name);
  // The person's newest history row: its TheRecNo, 0 when the person has none. The history table
  // is left open, standing on the row when Positioned; otherwise (the lookup query Select
  // answered) the caller finds the row.
  Integer NewestHistoryRow(const std::string& Select, const std::string& Name, bool& Positioned);
  // Fills the history row being edited or appended with the absence (the person's name, now as the
  // time out, the status and the comment) and posts it.
  void PostAbsence(const std::string& Status, const std::string& Name, const std::string& Comment);
  // After a failed write: cancels the history's row and closes the table, so that the program
  // holds the history only while it writes (another program's index repair waits for it).
  void CloseHistory();
  // Ends this change's hold on the board row when the caller had no edit of its own on it.
  void ReleaseBoard(bool CallerEditing);
  // The history row written by this change, to put back when the board row cannot follow.
  struct THistoryUndo {
    bool Written = false;
    bool Appended = false;
    Variant RecNo;
    std::vector<std::pair<std::string, Variant>> Fields;  // the old values of an overwritten row
  };
  // Remembers the old values of the history row about to be overwritten.
  void RememberHistoryRow(THistoryUndo& Undo, std::initializer_list<const char*> Fields) const;
  // Puts the history row back; false when that failed too.
  bool UndoHistoryRow(const THistoryUndo& Undo);
  // The history row is written (or nothing was): the board row follows with the out status. Row
  // OpenRecNo takes the absence when it is there (and, with OnlyWhenOpen, has no time in yet);
  // otherwise a new row does. Positioned: the history table is open and stands on that row.
  TStatusChangeResult WriteAbsence(const std::string& Status, Integer OpenRecNo, bool CallerEditing,
                                   bool OnlyWhenOpen = false, bool Positioned = false);
  // Writes the out status into the held board row and posts it; Busy after the history row was put
  // back, Failed after the messages.
  TStatusChangeResult WriteBoard(const std::string& Status, const THistoryUndo& Undo, bool CallerEditing);
  // Posts the board row the change holds. When the table's write lock does not come: Busy, with the
  // caller's own edit kept (its delayed post writes the change) or else the history row put back;
  // raises when the history row could not be put back.
  TStatusChangeResult PostBoard(const THistoryUndo& Undo, bool CallerEditing);

  TVmxTable* FBoard = nullptr;
  TVmxTable* FHistory = nullptr;
  TVmxQuery* FLookup = nullptr;
  TStatusChangeRules FRules{};
};

}  // namespace office
