// The programs' folder for the status-change benchmarks: the receptionist's data module on the
// programs' own tables filled with people and history rows, and an SQLite database of the same
// rows doing the same steps.
#pragma once

#include <sqlite3.h>

#include <string>

namespace receptionist {
class Tdm1;
}

namespace benchsupport {

std::string Person(long I, int People);
// The note of person I, as the comments the receptionist types go (with a quote in it).
std::string Note(long I);

// Answers every dialog the module shows with OK (printing each text once on stderr), for the rest
// of the program.
void AnswerDialogs();

// The order of the people in the history log.
//   Shuffled: as the programs write it, the person of each row drawn pseudo-randomly (the same
//   draw on both sides), so that each person's rows are spread over the log unevenly, as a day's
//   changes are.
//   InTurn: everybody in turn (row N is person N mod People), each person's rows exactly People
//   rows apart.
enum class THistoryShape { Shuffled, InTurn };

// History row N as the programs write it: a closed absence of person Person, out at Out and back
// an hour later, with a status and now and then a comment. The rows go forward in time, a
// working day's changes a minute apart from 8:00 (540 a day), from 1 January 2024.
struct THistoryRow {
  long Person;
  double Out, In;
  const char* Status;
  const char* Comment;
};
THistoryRow HistoryRow(long N, int People, THistoryShape Shape);
// The first and the last day (TDateTime, whole days) of month M (0 the first) of the rows
// HistoryRow makes: the range History Logs' View By Date Range is given.
double HistoryMonthStart(int M);
double HistoryMonthEnd(int M);

// Fills the module's board with People people ("Person 0" ...) all in, and its history log with
// HistoryRows closed absences (HistoryRow). The module's tables are open.
void FillBoard(receptionist::Tdm1& Dm, int People, int HistoryRows, THistoryShape Shape = THistoryShape::Shuffled);
// Appends Count closed absences to the module's history log, rows From .. From + Count - 1 of
// HistoryRow, through the log's table component as the programs append them.
void AppendHistory(receptionist::Tdm1& Dm, int People, long From, long Count,
                   THistoryShape Shape = THistoryShape::Shuffled);
// The newest history row of Name through the module's query component, as the module asks it.
long NewestRowByQuery(receptionist::Tdm1& Dm, const std::string& Name);

// Makes the folder Dir anew with both sides' data: the programs' tables through the module, filled
// as FillBoard fills them, and "board.sqlite" in write-ahead-log mode with the same rows.
void MakeBoardFolder(const std::string& Dir, int People, int HistoryRows);

// What History Logs reads when it opens and is used, through the module's log table as the window
// reads it: the row count, the board's names for the name list, the first page of rows in the
// name order, a person's rows (the name list's filter, then the last of them, as the window goes
// there) and a month's rows (View By Date Range), a page of each read field by field. Returns the
// characters read.
long ReadHistoryAsLogWindow(receptionist::Tdm1& Dm, const std::string& Name, int Month);

// Moves the module's board to person Name and records a change to Status: whether the change was
// recorded (false: the person was not found, or the change answered Busy or Failed).
bool StatusOut(receptionist::Tdm1& Dm, const std::string& Name, const char* Status);

class TSqliteBoard;
// Gives every fifth of the People people a note (Job_Site), on both sides: as many as offices
// keep.
void AddNotes(receptionist::Tdm1& Dm, TSqliteBoard& Sql, int People);

// The same board and history in SQLite, with the same indexes: the board's name index, and the
// history's five beside its row numbers (the engine's six index files: the record numbers, which
// are SQLite's rowid table itself, the indication on Logon, Logonidx, Outidx, Inidx and
// LogonRecNo). The steps of a change run as the programs run theirs: statements whose text names
// the change's values, compiled anew at each change (TStatements::TextEachTime), or, for a
// comparison, prepared once and bound (PreparedOnce).
enum class TStatements { TextEachTime, PreparedOnce };
class TSqliteBoard {
 public:
  // Opens (creating when Fill) the database File. Wal: write-ahead log with synchronous=NORMAL for
  // several processes; otherwise the rollback journal with synchronous=OFF.
  TSqliteBoard(const std::string& File, bool Wal, TStatements Statements = TStatements::TextEachTime);
  ~TSqliteBoard();
  TSqliteBoard(const TSqliteBoard&) = delete;
  TSqliteBoard& operator=(const TSqliteBoard&) = delete;

  void Fill(int People, int HistoryRows, THistoryShape Shape = THistoryShape::Shuffled);
  // Rows From .. From + Count - 1 of the history, as AppendHistory makes them, in one transaction.
  void FillHistory(int People, long From, long Count, THistoryShape Shape = THistoryShape::Shuffled);
  void Exec(const std::string& Text);
  // The newest history row of Name: its number, 0 when none; Open tells whether it is still open.
  sqlite3_int64 NewestRow(const std::string& Name, bool& Open);
  // The newest-row lookup alone, the module's query (its text with the name in it, or prepared
  // once and bound): the row's number, 0 when none.
  sqlite3_int64 NewestRowNumber(const std::string& Name);
  // A status change out: the lookup, the history row overwritten or appended, the board row.
  void StatusOut(const std::string& Name, const char* Status);
  // A check-in: the lookup, the history row closed, the board row reset.
  void CheckIn(const std::string& Name);
  // Every field of every board row, as text: the characters read.
  long ReadBoard();
  // What ReadHistoryAsLogWindow reads, in SQL: the characters read.
  long ReadHistoryAsLogWindow(const std::string& Name, int Month);

 private:
  void Prepare(sqlite3_stmt*& St, const char* Text);
  static void Step(sqlite3_stmt* St);
  // The statement Text compiled now, run to its end and finalized: the first column of its first
  // row (0 when there is none or it is NULL; Null tells which).
  sqlite3_int64 RunText(const std::string& Text, bool* Null = nullptr);
  // The statement Text compiled now, at most Rows of its rows read field by field: the characters.
  long ReadRows(const std::string& Text, long Rows);

  bool FText;
  sqlite3* FDb = nullptr;
  sqlite3_stmt *FNewest = nullptr, *FRow = nullptr, *FOverwrite = nullptr, *FAppend = nullptr, *FBoardOut = nullptr,
               *FCloseRow = nullptr, *FBoardIn = nullptr, *FBoard = nullptr;
};

}  // namespace benchsupport
