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

// Fills the module's board with People people ("Person 0" ...) all in, and its history log with
// HistoryRows closed absences of everybody in turn. The module's tables are open.
void FillBoard(receptionist::Tdm1& Dm, int People, int HistoryRows);
// Appends Count closed absences to the module's history log, rows From .. From + Count - 1 of
// everybody in turn, through the log's table component as the programs append them.
void AppendHistory(receptionist::Tdm1& Dm, int People, long From, long Count);
// The newest history row of Name through the module's query component, as the module asks it.
long NewestRowByQuery(receptionist::Tdm1& Dm, const std::string& Name);

// Makes the folder Dir anew with both sides' data: the programs' tables through the module, filled
// as FillBoard fills them, and "board.sqlite" in write-ahead-log mode with the same rows.
void MakeBoardFolder(const std::string& Dir, int People, int HistoryRows);

// Moves the module's board to person Name and records a change to Status: whether the change was
// recorded (false: the person was not found, or the change answered Busy or Failed).
bool StatusOut(receptionist::Tdm1& Dm, const std::string& Name, const char* Status);

class TSqliteBoard;
// Gives every fifth of the People people a note (Job_Site), on both sides: as many as offices
// keep.
void AddNotes(receptionist::Tdm1& Dm, TSqliteBoard& Sql, int People);

// The same board and history in SQLite, with the same steps prepared.
class TSqliteBoard {
 public:
  // Opens (creating when Fill) the database File. Wal: write-ahead log with synchronous=NORMAL for
  // several processes; otherwise the rollback journal with synchronous=OFF.
  TSqliteBoard(const std::string& File, bool Wal);
  ~TSqliteBoard();
  TSqliteBoard(const TSqliteBoard&) = delete;
  TSqliteBoard& operator=(const TSqliteBoard&) = delete;

  void Fill(int People, int HistoryRows);
  // Rows From .. From + Count - 1 of the history, as AppendHistory makes them, in one transaction.
  void FillHistory(int People, long From, long Count);
  void Exec(const std::string& Text);
  // The newest history row of Name: its number, 0 when none; Open tells whether it is still open.
  sqlite3_int64 NewestRow(const std::string& Name, bool& Open);
  // A status change out: the lookup, the history row overwritten or appended, the board row.
  void StatusOut(const std::string& Name, const char* Status);
  // A check-in: the lookup, the history row closed, the board row reset.
  void CheckIn(const std::string& Name);
  // Every field of every board row, as text: the characters read.
  long ReadBoard();

 private:
  void Prepare(sqlite3_stmt*& St, const char* Text);
  static void Step(sqlite3_stmt* St);

  sqlite3* FDb = nullptr;
  sqlite3_stmt *FNewest = nullptr, *FRow = nullptr, *FOverwrite = nullptr, *FAppend = nullptr, *FBoardOut = nullptr,
               *FCloseRow = nullptr, *FBoardIn = nullptr, *FBoard = nullptr;
};

}  // namespace benchsupport
