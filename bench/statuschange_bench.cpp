// The receptionist's data module on a folder of the programs' own tables (1,000 people, 100,000
// history rows), run as the program runs it: its two sessions, the locker thread of every lock file
// on. Against SQLite doing the same steps on the same kind of data in the same run:
//   - one status change out (the newest-row lookup, the history write and the board write),
//   - one check-in (the lookup, closing the history row, resetting the board row),
//   - the newest-row lookup alone through the module's query component,
//   - the board's re-read of every row and field, with nothing changed and after another session
//     changed one row.
// The variants named ...NoLockerThread run the module with the locker thread off, which the
// programs never do; they show what the deferred release costs.
//
// Counters: engine_us and sqlite_us per piece of work, and their ratio engine/sqlite.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/EngineVsSqlite.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "framework/os/System.h"
#include "framework/rtl/DateUtils.h"
#include "receptionist/uDataModule.h"
#include "tests/support/AppTables.h"

#include <sqlite3.h>

namespace {

constexpr int kPeople = 1000;
constexpr int kHistoryRows = 100000;

std::string Person(long I) { return "Person " + std::to_string(I % kPeople); }

// Every dialog is answered with OK (or No to a question).
TScriptedDialogs& Dialogs() {
  static TScriptedDialogs D;
  static const bool Installed = [] {
    D.Driver = [](const TDialogRequest&) -> std::optional<TDialogAnswer> {
      TDialogAnswer A;
      A.Result = mrOk;
      return A;
    };
    return true;
  }();
  (void)Installed;
  return D;
}

void Exec(sqlite3* Db, const std::string& Text) { sqlite3_exec(Db, Text.c_str(), nullptr, nullptr, nullptr); }

// A folder of the programs' tables with the receptionist's data module open on it, and an SQLite
// database of the same rows beside it. LockerThread: whether the module's lock files run their
// locker threads.
class Folder {
 public:
  explicit Folder(bool LockerThread) : Locker(LockerThread) {
    Dialogs();
    Dir = GetTempPath() + "bench_statuschange_" + std::to_string(GetCurrentProcessId()) + (Locker ? "_l" : "_n");
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    apptables::CreateAppTables(Dir);
    Enter();
    Dm = std::make_unique<receptionist::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dm->openTables();
    for (int I = 0; I < kPeople; ++I) {
      Dm->mainTblAbrelo1->Append();
      Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString(Person(I));
      Dm->mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
      Dm->mainTblAbrelo1->Post();
    }
    // Closed absences of everybody, so the lookup has rows to pass over.
    TVmxTable* Log = Dm->eventlogTblEventLog1;
    Log->Open();
    for (int N = 0; N < kHistoryRows; ++N) {
      Log->Append();
      Log->FieldByName("Logon")->SetAsString(Person(N));
      Log->FieldByName("Situation")->SetAsString("Lunch");
      Log->FieldByName("Time_Out")->SetAsDateTime(Now());
      Log->FieldByName("Time_In")->SetAsDateTime(Now());
      Log->Post();
    }
    Log->Close();
    sqlite3_open((Dir + "/board.sqlite").c_str(), &Sql);
    // Neither side waits for the disk.
    Exec(Sql,
         "PRAGMA synchronous=OFF;"
         "CREATE TABLE Abrelo(EmpName TEXT, Situation TEXT, Back_At TEXT, Return_Date REAL, Job_Site TEXT);"
         "CREATE INDEX Namesidx ON Abrelo(EmpName);"
         "CREATE TABLE EventLog(TheRecNo INTEGER PRIMARY KEY, Logon TEXT, Time_Out REAL, Time_In REAL,"
         " Situation TEXT, Job_Site TEXT);"
         "CREATE INDEX Logonidx ON EventLog(Logon); BEGIN");
    for (int I = 0; I < kPeople; ++I)
      Exec(Sql, "INSERT INTO Abrelo(EmpName, Situation) VALUES('" + Person(I) + "', 'In')");
    for (int N = 0; N < kHistoryRows; ++N)
      Exec(Sql, "INSERT INTO EventLog(Logon, Situation, Time_Out, Time_In) VALUES('" + Person(N) + "', 'Lunch', 1, 2)");
    Exec(Sql, "COMMIT");
    Prepare(Newest, "SELECT max(TheRecNo) FROM EventLog WHERE Logon = ?");
    Prepare(Row, "SELECT Time_In FROM EventLog WHERE TheRecNo = ?");
    Prepare(Overwrite, "UPDATE EventLog SET Logon = ?, Time_Out = ?, Situation = ?, Job_Site = '' WHERE TheRecNo = ?");
    Prepare(Append, "INSERT INTO EventLog(Logon, Time_Out, Situation, Job_Site) VALUES(?, ?, ?, '')");
    Prepare(BoardOut, "UPDATE Abrelo SET Situation = ?, Back_At = '?', Return_Date = ? WHERE EmpName = ?");
    Prepare(CloseRow, "UPDATE EventLog SET Time_In = ? WHERE TheRecNo = ? AND Time_In IS NULL");
    Prepare(BoardIn, "UPDATE Abrelo SET Back_At = NULL, Return_Date = NULL, Situation = 'In' WHERE EmpName = ?");
    Prepare(Board, "SELECT * FROM Abrelo");
  }
  ~Folder() {
    for (sqlite3_stmt* S : {Newest, Row, Overwrite, Append, BoardOut, CloseRow, BoardIn, Board}) sqlite3_finalize(S);
    sqlite3_close(Sql);
    Enter();
    Dm.reset();
    std::filesystem::current_path(OldDir);
    std::filesystem::remove_all(Dir);
  }

  // Makes this folder the working folder (the module opens its tables by relative names) and the
  // locker-thread setting the one its tables open with.
  void Enter() {
    NoLockerThread = !Locker;
    if (OldDir.empty()) OldDir = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
  }

  // The engine's status change of person I to Status, the board standing on the person.
  void EngineOut(long I, const char* Status) {
    Dm->mainTblAbrelo1->Locate("EmpName", Variant(Person(I)), TLocateOptions{});
    Dm->CollectTheInfo(Status);
  }

  // The newest history row of Name: its number, 0 when none; Open tells whether it is still open.
  sqlite3_int64 NewestRow(const std::string& Name, bool& Open) {
    sqlite3_bind_text(Newest, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_int64 N = 0;
    Open = false;
    if (sqlite3_step(Newest) == SQLITE_ROW && sqlite3_column_type(Newest, 0) != SQLITE_NULL) {
      N = sqlite3_column_int64(Newest, 0);
      sqlite3_bind_int64(Row, 1, N);
      Open = sqlite3_step(Row) == SQLITE_ROW && sqlite3_column_type(Row, 0) == SQLITE_NULL;
      sqlite3_reset(Row);
    }
    sqlite3_reset(Newest);
    return N;
  }

  void SqliteOut(long I, const char* Status) {
    const std::string Name = Person(I);
    bool Open = false;
    const sqlite3_int64 N = NewestRow(Name, Open);
    sqlite3_stmt* Write = Open ? Overwrite : Append;
    sqlite3_bind_text(Write, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(Write, 2, Now());
    sqlite3_bind_text(Write, 3, Status, -1, SQLITE_STATIC);
    if (Open) sqlite3_bind_int64(Write, 4, N);
    Step(Write);
    sqlite3_bind_text(BoardOut, 1, Status, -1, SQLITE_STATIC);
    sqlite3_bind_double(BoardOut, 2, Date());
    sqlite3_bind_text(BoardOut, 3, Name.c_str(), -1, SQLITE_TRANSIENT);
    Step(BoardOut);
  }

  void SqliteIn(long I) {
    const std::string Name = Person(I);
    bool Open = false;
    const sqlite3_int64 N = NewestRow(Name, Open);
    if (N != 0) {
      sqlite3_bind_double(CloseRow, 1, Now());
      sqlite3_bind_int64(CloseRow, 2, N);
      Step(CloseRow);
    }
    sqlite3_bind_text(BoardIn, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    Step(BoardIn);
  }

  // Every field of every board row, as text: the characters read.
  long SqliteBoard() {
    long Chars = 0;
    while (sqlite3_step(Board) == SQLITE_ROW)
      for (int C = 0; C < sqlite3_column_count(Board); ++C) {
        const unsigned char* T = sqlite3_column_text(Board, C);
        Chars += T ? long(std::char_traits<char>::length(reinterpret_cast<const char*>(T))) : 0;
      }
    sqlite3_reset(Board);
    return Chars;
  }

  void Prepare(sqlite3_stmt*& St, const char* Text) { sqlite3_prepare_v2(Sql, Text, -1, &St, nullptr); }
  void Step(sqlite3_stmt* St) {
    sqlite3_step(St);
    sqlite3_reset(St);
  }

  bool Locker;
  std::string Dir;
  std::filesystem::path OldDir;
  std::unique_ptr<receptionist::Tdm1> Dm;
  sqlite3* Sql = nullptr;
  sqlite3_stmt *Newest = nullptr, *Row = nullptr, *Overwrite = nullptr, *Append = nullptr, *BoardOut = nullptr,
               *CloseRow = nullptr, *BoardIn = nullptr, *Board = nullptr;
};

// The folder of each setting, made when a benchmark first needs it.
Folder& Data(bool LockerThread) {
  static std::map<bool, std::unique_ptr<Folder>> Folders;
  auto& F = Folders[LockerThread];
  if (!F) F = std::make_unique<Folder>(LockerThread);
  F->Enter();
  return *F;
}


// Out statuses of people in turn: the first change of each opens a row, later ones overwrite it.
void StatusChange(benchmark::State& State, bool LockerThread) {
  Folder& F = Data(LockerThread);
  benchsupport::Compare(
      State,
      [&](long I) -> long {
        F.EngineOut(I, I / kPeople % 2 ? "Lunch" : "In Meeting");
        return 0;
      },
      [&](long I) -> long {
        F.SqliteOut(I, I / kPeople % 2 ? "Lunch" : "In Meeting");
        return 0;
      });
}

// A person out (not timed) comes back in.
void CheckIn(benchmark::State& State, bool LockerThread) {
  Folder& F = Data(LockerThread);
  benchsupport::CompareWithSetup(
      State,
      [&](long I) {
        F.EngineOut(I, "Lunch");
        F.SqliteOut(I, "Lunch");
      },
      [&](long) -> long {
        F.Dm->Check_IN();
        return 0;
      },
      [&](long I) -> long {
        F.SqliteIn(I);
        return 0;
      });
}

// The lookup of a person's newest history row through the module's query component.
void NewestRow(benchmark::State& State, bool LockerThread) {
  Folder& F = Data(LockerThread);
  TVmxQuery* Q = F.Dm->sqlUpDate;
  benchsupport::Compare(
      State,
      [&](long I) -> long {
        Q->Close();
        Q->SQL()->Clear();
        Q->SQL()->Add("SELECT max(TheRecNo) FROM EventLog");
        Q->SQL()->Add("Where EventLog.Logon = \"" + Person(I * 7) + "\"");
        Q->Open();
        const long N = Q->FieldByName("Column1")->AsInteger();
        Q->Close();
        return N;
      },
      [&](long I) -> long {
        bool Open = false;
        return long(F.NewestRow(Person(I * 7), Open));
      });
}

// The board's refresh: every field of every row read again. OneChanged: before each re-read (not
// timed) the other session changes one row.
void BoardReread(benchmark::State& State, bool LockerThread, bool OneChanged) {
  Folder& F = Data(LockerThread);
  TVmxTable* Board = F.Dm->mainTblAbrelo1;
  TVmxTable* Other = F.Dm->eventlogTblAbrelo1;
  if (OneChanged) Other->Open();
  benchsupport::CompareWithSetup(
      State,
      [&](long I) {
        if (!OneChanged) return;
        Other->Locate("EmpName", Variant(Person(I * 13)), TLocateOptions{});
        Other->Edit();
        Other->FieldByName("Back_At")->SetAsString(std::to_string(I % 100));
        Other->Post();
        Exec(F.Sql, "UPDATE Abrelo SET Back_At = '" + std::to_string(I % 100) + "' WHERE EmpName = '" +
                        Person(I * 13) + "'");
      },
      [&](long) -> long {
        Board->Refresh();
        long Chars = 0;
        for (Board->First(); !Board->Eof(); Board->Next())
          for (Integer C = 0; C < Board->FieldCount(); ++C) Chars += long(Board->Fields()->Get(C)->AsString().size());
        return Chars;
      },
      [&](long) -> long { return F.SqliteBoard(); });
  if (OneChanged) Other->Close();
}

void BM_StatusChange(benchmark::State& S) { StatusChange(S, true); }
void BM_StatusChangeNoLockerThread(benchmark::State& S) { StatusChange(S, false); }
void BM_CheckIn(benchmark::State& S) { CheckIn(S, true); }
void BM_CheckInNoLockerThread(benchmark::State& S) { CheckIn(S, false); }
void BM_NewestRowLookup(benchmark::State& S) { NewestRow(S, true); }
void BM_BoardRereadUnchanged(benchmark::State& S) { BoardReread(S, true, false); }
void BM_BoardRereadOneChanged(benchmark::State& S) { BoardReread(S, true, true); }

BENCHMARK(BM_StatusChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestRowLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardRereadUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardRereadOneChanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChangeNoLockerThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInNoLockerThread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
