// File-system calls per operation on a folder the engine treats as a network folder, where every
// call (open, status, read, write, byte-range lock, sync) is a round trip to the file server. The
// programs' data modules on their own tables (1,000 people, one in five with a note, 100,000
// history rows), counted through the engine's file layer, against SQLite in rollback-journal mode
// doing the same work in one transaction through a VFS that counts its calls, in the same run:
//   - start-up: the receptionist's data module made, its tables opened, the first 40 board rows read;
//   - a status change out, the program alone and right after another program's change;
//   - a check-in, alone and right after another program's change;
//   - the board's re-read of every row and field, nothing changed and one row changed by another
//     program;
//   - the individual program's status change after its 45-second idle disconnect (its index check,
//     the reconnect, its row found by login, the change);
//   - the board's re-read at 10,000 people, nothing changed.
// The other program is a second process (a copy of this one) with its own data module and its own
// SQLite connection on the same files. Each operation is counted kRuns times and the median kept;
// the count runs from a quiet moment to a quiet moment after it, so the calls the locker thread
// makes for the operation (its deferred releases) count with it.
//
// Counters: engine_calls and sqlite_calls per operation and their ratio engine/sqlite; the re-reads
// also record_cache_kb, the memory of the board table's record cache in the measuring program.
// BENCH_NETCALLS_KINDS=1 also prints the engine's calls of each operation by kind.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchFixtures.h"
#include "bench/OtherProgram.h"
#include "bench/CountingVfs.h"
#include "bench/StatusBoard.h"
#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxRelationList.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "individual/uKestrinDataModule.h"
#include "receptionist/uDataModule.h"
#include "office/uStatusChangeLock.h"
#include "programs/tables/AppTables.h"

namespace {

constexpr int kPeople = 1000;
const int kHistoryRows = bench::Sized(100000, 1000);
const int kBigPeople = bench::Sized(10000, 2000);
const int kBigHistoryRows = bench::Sized(10000, 1000);
const int kRuns = bench::Sized(7, 1);
// The pause before and after a counted operation: longer than the locker thread's deferred release
// (10 ms after the last read) and its look for waiters.
constexpr auto kQuiet = std::chrono::milliseconds(60);

std::string Person(long I, int People = kPeople) { return benchsupport::Person(I, People); }
std::string Login(long I, int People = kPeople) { return "USER" + std::to_string(I % People); }
const char* OutStatus(long I) { return I % 2 ? "Lunch" : "In Meeting"; }

void Quiet() { std::this_thread::sleep_for(kQuiet); }

// ---- The folders --------------------------------------------------------------------------------

// Gives every fifth person a note and everybody a login, on both sides.
void AddNotesAndLogins(receptionist::Tdm1& Dm, benchsupport::TSqliteBoard& Sql, int People) {
  TVmxTable* Board = Dm.mainTblAbrelo1;
  for (long I = 0; I < People; ++I) {
    if (!Board->Locate("EmpName", Variant(Person(I, People)), TLocateOptions{})) continue;
    Board->Edit();
    Board->FieldByName("Logon")->SetAsString(Login(I, People));
    Board->Post();
  }
  benchsupport::AddNotes(Dm, Sql, People);
}

// Makes Dir with the programs' tables and "board.sqlite" in rollback-journal mode, both filled.
void MakeFolder(const std::string& Dir, int People, int HistoryRows) {
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  apptables::CreateAppTables(Dir);
  const std::filesystem::path Old = std::filesystem::current_path();
  std::filesystem::current_path(Dir);
  {
    receptionist::Tdm1 Dm(nullptr);
    Dm.AfterConstruction();
    Dm.openTables();
    benchsupport::FillBoard(Dm, People, HistoryRows);
    benchsupport::TSqliteBoard Sql(Dir + "/board.sqlite", false);
    Sql.Fill(People, HistoryRows);
    AddNotesAndLogins(Dm, Sql, People);
  }
  std::filesystem::current_path(Old);
}

// BENCH_NETCALLS_FOLDER names a folder to keep between runs (made when missing); otherwise the
// folders are made in the temporary folder and removed at the end.
struct TFolders {
  TFolders() {
    const char* Given = std::getenv("BENCH_NETCALLS_FOLDER");
    // A smoke run's folders are smaller: it never keeps them for a measured run to find.
    Keep = Given != nullptr && *Given != 0 && !bench::Smoke();
    Root = Keep ? std::string(Given) : GetTempPath() + "bench_netcalls_" + std::to_string(GetCurrentProcessId());
    Small = Root + "/people1000";
    Big = Root + "/people10000";
    // The folders are made by a child process: the engine watches a local folder it writes in, and
    // a watch left from making them would answer questions that on a file server's folder cost
    // calls (a kept folder, made by an earlier run, has none either).
    const pid_t Maker = fork();
    if (Maker == 0) {
      if (!Keep || !std::filesystem::exists(Small + "/board.sqlite")) MakeFolder(Small, kPeople, kHistoryRows);
      if (!Keep || !std::filesystem::exists(Big + "/board.sqlite")) MakeFolder(Big, kBigPeople, kBigHistoryRows);
      std::fflush(nullptr);
      _exit(0);
    }
    int Status = 0;
    if (Maker < 0 || waitpid(Maker, &Status, 0) != Maker || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) std::abort();
    // From here on the engine takes the folders for a file server's.
    TreatAsNetworkFolder(Root);
  }
  ~TFolders() {
    if (!Keep) std::filesystem::remove_all(Root);
  }
  std::string Root, Small, Big;
  bool Keep = false;
};

TFolders& Folders() {
  return bench::Fixture<TFolders>();
}

// ---- The other program ----------------------------------------------------------------------------

// A copy of this program on the small folder: a receptionist's data module and an SQLite connection.
// Each command byte is answered with one byte once the work is done and the program is quiet again.
//   'E': an engine status change of the next person of its own; 'B': an engine change of one board
//   row's return time; 'S' and 'Q': the same two in SQLite, each in one transaction.
int RunOther(const std::string& Dir, int In, int Out) {
  std::filesystem::current_path(Dir);
  benchsupport::AnswerDialogs();
  receptionist::Tdm1 Dm(nullptr);
  Dm.AfterConstruction();
  Dm.openTables();
  TVmxTable* Board = Dm.eventlogTblAbrelo1;
  Board->Open();
  benchsupport::TSqliteBoard Sql(Dir + "/board.sqlite", false);
  Sql.Exec("PRAGMA synchronous=FULL");
  long N = 0;
  char C = 0;
  // The return times written differ from run to run: a value the row already holds (from an
  // earlier run on a kept folder) would leave SQLite's database as it was.
  const auto BackAt = [&] { return std::to_string((long(getpid()) * 101 + N) % 10000000); };
  while (read(In, &C, 1) == 1) {
    // Its people are the second half of the board; the measuring program changes the first half.
    const long I = kPeople / 2 + (N++ % (kPeople / 2));
    if (C == 'E') {
      benchsupport::StatusOut(Dm, Person(I), OutStatus(N));
    } else if (C == 'B') {
      Board->Locate("EmpName", Variant(Person(I)), TLocateOptions{});
      Board->Edit();
      Board->FieldByName("Back_At")->SetAsString(BackAt());
      Board->Post();
    } else if (C == 'S') {
      Sql.Exec("BEGIN");
      Sql.StatusOut(Person(I), OutStatus(N));
      Sql.Exec("COMMIT");
    } else if (C == 'Q') {
      Sql.Exec("UPDATE Abrelo SET Back_At = '" + BackAt() + "' WHERE EmpName = '" + Person(I) + "'");
    }
    Quiet();
    if (write(Out, &C, 1) != 1) break;
  }
  return 0;
}

using TOther = benchsupport::TOtherProgram;

// ---- Counting -------------------------------------------------------------------------------------

struct TCount {
  unsigned long Calls = 0;
  unsigned long Kinds[std::size_t(TFileCall::Kinds)] = {};
};

TCount CountEngine(const std::function<void()>& Work) {
  Quiet();
  CountFileCalls(true);
  Work();
  Quiet();
  CountFileCalls(false);
  TCount C;
  C.Calls = FileCallsCounted();
  for (std::size_t K = 0; K < std::size_t(TFileCall::Kinds); ++K) C.Kinds[K] = FileCallsCounted(TFileCall(K));
  return C;
}

// The SQLite connections of this program, each to be out of any transaction after an operation.
std::vector<sqlite3*>& Connections() {
  static std::vector<sqlite3*> C;
  return C;
}

TCount CountSqlite(const std::function<void()>& Work) {
  benchsupport::TCountingVfs::Count(true);
  Work();
  benchsupport::TCountingVfs::Count(false);
  for (sqlite3* Db : Connections())
    if (!sqlite3_get_autocommit(Db)) std::fprintf(stderr, "sqlite: a transaction was left open\n");
  TCount C;
  C.Calls = benchsupport::TCountingVfs::Counted();
  for (std::size_t K = 0; K < std::size_t(TFileCall::Kinds); ++K)
    C.Kinds[K] = benchsupport::TCountingVfs::Counted(TFileCall(K));
  return C;
}

// An SQLite connection through the counting VFS, in rollback-journal mode as SQLite runs by
// default (its write-ahead log needs memory shared between the programs, which a network folder
// does not give).
class TSqlite {
 public:
  explicit TSqlite(const std::string& File) {
    benchsupport::TCountingVfs::Register();
    sqlite3_open_v2(File.c_str(), &Db, SQLITE_OPEN_READWRITE, benchsupport::TCountingVfs::Name);
    sqlite3_busy_timeout(Db, 60000);
    Connections().push_back(Db);
  }
  ~TSqlite() {
    std::erase(Connections(), Db);
    for (sqlite3_stmt* S : Statements) sqlite3_finalize(S);
    sqlite3_close(Db);
  }
  void Exec(const std::string& Text) {
    char* Error = nullptr;
    if (sqlite3_exec(Db, Text.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
      std::fprintf(stderr, "sqlite: %s: %s\n", Error != nullptr ? Error : "?", Text.c_str());
    sqlite3_free(Error);
  }
  sqlite3_stmt* Prepare(const char* Text) {
    sqlite3_stmt* S = nullptr;
    sqlite3_prepare_v2(Db, Text, -1, &S, nullptr);
    Statements.push_back(S);
    return S;
  }
  // Every column of the rows of S (at most Max) as text: the characters read.
  static long ReadRows(sqlite3_stmt* S, long Max) {
    long Chars = 0;
    for (long R = 0; R < Max && sqlite3_step(S) == SQLITE_ROW; ++R)
      for (int C = 0; C < sqlite3_column_count(S); ++C) Chars += sqlite3_column_bytes(S, C);
    sqlite3_reset(S);
    return Chars;
  }
  sqlite3* Db = nullptr;
  std::vector<sqlite3_stmt*> Statements;
};

// The status-change steps of benchsupport::TSqliteBoard, on a connection of the counting VFS.
class TSqliteSteps {
 public:
  explicit TSqliteSteps(const std::string& File) : Conn(File) {
    Newest = Conn.Prepare("SELECT max(TheRecNo) FROM EventLog WHERE Logon = ?");
    Row = Conn.Prepare("SELECT Time_In FROM EventLog WHERE TheRecNo = ?");
    Overwrite = Conn.Prepare("UPDATE EventLog SET Logon = ?, Time_Out = ?, Situation = ?, Job_Site = '' WHERE TheRecNo = ?");
    Append = Conn.Prepare("INSERT INTO EventLog(Logon, Time_Out, Situation, Job_Site) VALUES(?, ?, ?, '')");
    BoardOut = Conn.Prepare("UPDATE Abrelo SET Situation = ?, Back_At = '?', Return_Date = ? WHERE EmpName = ?");
    CloseRow = Conn.Prepare("UPDATE EventLog SET Time_In = ? WHERE TheRecNo = ? AND Time_In IS NULL");
    BoardIn = Conn.Prepare("UPDATE Abrelo SET Back_At = NULL, Return_Date = NULL, Situation = 'In' WHERE EmpName = ?");
    Board = Conn.Prepare("SELECT * FROM Abrelo");
  }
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
  void StatusOut(const std::string& Name, const char* Status) {
    Conn.Exec("BEGIN");
    bool Open = false;
    const sqlite3_int64 N = NewestRow(Name, Open);
    sqlite3_stmt* Write = Open ? Overwrite : Append;
    sqlite3_bind_text(Write, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(Write, 2, 46000.5);
    sqlite3_bind_text(Write, 3, Status, -1, SQLITE_STATIC);
    if (Open) sqlite3_bind_int64(Write, 4, N);
    Step(Write);
    sqlite3_bind_text(BoardOut, 1, Status, -1, SQLITE_STATIC);
    sqlite3_bind_double(BoardOut, 2, 46000);
    sqlite3_bind_text(BoardOut, 3, Name.c_str(), -1, SQLITE_TRANSIENT);
    Step(BoardOut);
    Conn.Exec("COMMIT");
  }
  void CheckIn(const std::string& Name) {
    Conn.Exec("BEGIN");
    bool Open = false;
    const sqlite3_int64 N = NewestRow(Name, Open);
    if (N != 0) {
      sqlite3_bind_double(CloseRow, 1, 46000.7);
      sqlite3_bind_int64(CloseRow, 2, N);
      Step(CloseRow);
    }
    sqlite3_bind_text(BoardIn, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    Step(BoardIn);
    Conn.Exec("COMMIT");
  }
  long ReadBoard() { return TSqlite::ReadRows(Board, 1L << 30); }

  TSqlite Conn;

 private:
  static void Step(sqlite3_stmt* S) {
    sqlite3_step(S);
    sqlite3_reset(S);
  }
  sqlite3_stmt *Newest, *Row, *Overwrite, *Append, *BoardOut, *CloseRow, *BoardIn, *Board;
};

// Every field of the first Max rows of Table (all with Max < 0), after a refresh when Refresh.
long ReadTable(TVmxTable* Table, long Max, bool Refresh) {
  if (Refresh) Table->Refresh();
  long Chars = 0, Rows = 0;
  for (Table->First(); !Table->Eof() && (Max < 0 || Rows < Max); Table->Next(), ++Rows)
    for (Integer C = 0; C < Table->FieldCount(); ++C) Chars += long((*Table->Fields())[C]->AsString().size());
  return Chars;
}

// ---- The operations -------------------------------------------------------------------------------

struct TResult {
  std::string Name;
  std::vector<TCount> Engine, Sqlite;
};

std::vector<TResult>& Results() {
  static std::vector<TResult> R;
  return R;
}

unsigned long Median(const std::vector<TCount>& V) {
  std::vector<unsigned long> N;
  for (const TCount& C : V) N.push_back(C.Calls);
  if (N.empty()) return 0;
  std::sort(N.begin(), N.end());
  return N[N.size() / 2];
}

// The run of the receptionist's module: made and opened on Dir, as the program starts.
struct TReceptionist {
  explicit TReceptionist(const std::string& Dir) {
    std::filesystem::current_path(Dir);
    Dm = std::make_unique<receptionist::Tdm1>(nullptr);
    Dm->AfterConstruction();
    Dm->openTables();
  }
  std::unique_ptr<receptionist::Tdm1> Dm;
};

void Report(benchmark::State& State, const TResult& R) {
  const double E = double(Median(R.Engine)), Q = double(Median(R.Sqlite));
  State.counters["engine_calls"] = E;
  State.counters["sqlite_calls"] = Q;
  State.counters["engine/sqlite"] = Q > 0 ? E / Q : 0;
  Results().push_back(R);
}

// Runs Setup (not counted), then counts Engine and Sqlite, kRuns times.
void Measure(benchmark::State& State, const char* Name, const std::function<void(int)>& Setup,
             const std::function<void(int)>& Engine, const std::function<void(int)>& Sqlite) {
  TResult R{Name, {}, {}};
  for (auto _ : State) {
    for (int N = 0; N < kRuns; ++N) {
      Setup(N);
      R.Engine.push_back(CountEngine([&] { Engine(N); }));
      R.Sqlite.push_back(CountSqlite([&] { Sqlite(N); }));
    }
  }
  Report(State, R);
}

// The measuring program's state on the small folder, kept from one benchmark to the next.
struct TSmall {
  TSmall() : Sql(Folders().Small + "/board.sqlite") {
    benchsupport::AnswerDialogs();
    Recept = std::make_unique<TReceptionist>(Folders().Small);
    // The first change opens the history and fills the caches, on both sides.
    benchsupport::StatusOut(*Recept->Dm, Person(0), "Lunch");
    Sql.StatusOut(Person(0), "Lunch");
  }
  receptionist::Tdm1& Dm() { return *Recept->Dm; }
  TSqliteSteps Sql;
  std::unique_ptr<TReceptionist> Recept;
  TOther Other{Folders().Small};
  long Next = 1;
};

std::unique_ptr<TSmall>& SmallState() {
  static std::unique_ptr<TSmall> S;
  return S;
}
TSmall& Small() {
  if (!SmallState()) SmallState() = std::make_unique<TSmall>();
  return *SmallState();
}

void BM_StartUp(benchmark::State& State) {
  TSmall& S = Small();
  std::unique_ptr<TSqlite> Conn;
  Measure(
      State, "start-up (tables opened, first 40 rows)",
      [&](int) {
        S.Recept.reset();
        Conn.reset();
      },
      [&](int) {
        S.Recept = std::make_unique<TReceptionist>(Folders().Small);
        ReadTable(S.Dm().mainTblAbrelo1, 40, false);
      },
      [&](int) {
        Conn = std::make_unique<TSqlite>(Folders().Small + "/board.sqlite");
        TSqlite::ReadRows(Conn->Prepare("SELECT * FROM Abrelo"), 40);
      });
  // The next change opens the history again: not counted.
  benchsupport::StatusOut(S.Dm(), Person(0), "Lunch");
}

// A status change out of the next person of the first half; After: another program's change first.
void StatusChange(benchmark::State& State, bool After) {
  TSmall& S = Small();
  Measure(
      State, After ? "status change after another program's" : "status change, program alone",
      [&](int) {
        if (After) {
          S.Other.Do('E');
          S.Other.Do('S');
        }
      },
      [&](int N) { benchsupport::StatusOut(S.Dm(), Person(S.Next + N), OutStatus(N)); },
      [&](int N) { S.Sql.StatusOut(Person(S.Next + N), OutStatus(N)); });
  S.Next += kRuns;
}

void CheckIn(benchmark::State& State, bool After) {
  TSmall& S = Small();
  Measure(
      State, After ? "check-in after another program's change" : "check-in, program alone",
      [&](int N) {
        benchsupport::StatusOut(S.Dm(), Person(S.Next + N), "Lunch");
        S.Sql.StatusOut(Person(S.Next + N), "Lunch");
        if (After) {
          S.Other.Do('E');
          S.Other.Do('S');
        }
      },
      [&](int) { S.Dm().Check_IN(); },
      [&](int N) { S.Sql.CheckIn(Person(S.Next + N)); });
  S.Next += kRuns;
}

// The memory the board table's record cache takes in the measuring program, in kilobytes: the
// records it holds so that a re-read finding the table unchanged reads none of them again.
void ReportRecordCache(benchmark::State& State, TVmxTable* Board) {
  const TVmxRelation* R = RelationList->GetRelation(Board->Relation());
  State.counters["record_cache_kb"] = R ? double(R->DataFile->CacheBytes()) / 1024.0 : 0.0;
}

void BoardReread(benchmark::State& State, bool OneChanged) {
  TSmall& S = Small();
  TVmxTable* Board = S.Dm().mainTblAbrelo1;
  Measure(
      State, OneChanged ? "board re-read, one row changed by another program" : "board re-read, nothing changed",
      [&](int) {
        if (OneChanged) {
          S.Other.Do('B');
          S.Other.Do('Q');
        } else {
          ReadTable(Board, -1, true);
          S.Sql.ReadBoard();
        }
      },
      [&](int) { ReadTable(Board, -1, true); }, [&](int) { S.Sql.ReadBoard(); });
  ReportRecordCache(State, Board);
}

// The individual program on the small folder: alone on it (the receptionist's module closed), its
// connection closed as after 45 idle seconds; then its next status change.
void IndividualAfterIdle(benchmark::State& State) {
  TSmall& S = Small();
  S.Recept.reset();
  std::filesystem::current_path(Folders().Small);
  individual::Tdm1 Ind(nullptr);
  Ind.AfterConstruction();
  Ind.OpenTables();
  std::unique_ptr<TSqliteSteps> Sql;
  const auto Disconnect = [&] {
    Ind.mainTblChoices1->Close();
    Ind.mainTblAbrelo1->Close();
    Ind.VmxDatabase1->SetConnected(false);
    TStatusChangeLock::CloseKeptFile();
  };
  Measure(
      State, "individual program's change after its idle disconnect",
      [&](int) {
        Disconnect();
        Sql.reset();
      },
      [&](int N) {
        // The index check, the reconnect, the user's row found by login, the change, the locks
        // the reconnect takes kept for the change (as the program does).
        Ind.HistoryIndexFilesMissing();
        const TReleaseHold Hold;
        {
          const TFolderListingScope Listings;
          if (!Ind.mainTblAbrelo1->Active()) Ind.VmxDatabase1->Open();
          Ind.mainTblChoices1->SetActive(true);
          Ind.mainTblAbrelo1->SetActive(true);
          Ind.mainTblEventLog1->SetActive(true);
        }
        Ind.mainTblAbrelo1->Locate("Logon", Variant(Login(S.Next + N)), TLocateOptions{});
        Ind.CollectTheInfo(OutStatus(N));
      },
      [&](int N) {
        Sql = std::make_unique<TSqliteSteps>(Folders().Small + "/board.sqlite");
        Sql->StatusOut(Person(S.Next + N), OutStatus(N));
      });
  S.Next += kRuns;
  Disconnect();
  S.Recept = std::make_unique<TReceptionist>(Folders().Small);
}

void BM_BoardRereadTenThousand(benchmark::State& State) {
  SmallState().reset();
  TReceptionist R(Folders().Big);
  TVmxTable* Board = R.Dm->mainTblAbrelo1;
  TSqliteSteps Sql(Folders().Big + "/board.sqlite");
  Measure(
      State, "board re-read at 10,000 people, nothing changed",
      [&](int) {
        ReadTable(Board, -1, true);
        Sql.ReadBoard();
      },
      [&](int) { ReadTable(Board, -1, true); }, [&](int) { Sql.ReadBoard(); });
  ReportRecordCache(State, Board);
}

void BM_StatusChangeAlone(benchmark::State& S) { StatusChange(S, false); }
void BM_StatusChangeAfterAnother(benchmark::State& S) { StatusChange(S, true); }
void BM_CheckInAlone(benchmark::State& S) { CheckIn(S, false); }
void BM_CheckInAfterAnother(benchmark::State& S) { CheckIn(S, true); }
void BM_BoardRereadUnchanged(benchmark::State& S) { BoardReread(S, false); }
void BM_BoardRereadOneChanged(benchmark::State& S) { BoardReread(S, true); }
void BM_IndividualAfterIdle(benchmark::State& S) { IndividualAfterIdle(S); }

BENCHMARK(BM_StartUp)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChangeAlone)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatusChangeAfterAnother)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInAlone)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInAfterAnother)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardRereadUnchanged)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardRereadOneChanged)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndividualAfterIdle)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardRereadTenThousand)->Iterations(bench::Iterations(1))->Unit(benchmark::kMillisecond);

const char* KindName(std::size_t K) {
  static const char* const Names[] = {"open", "close", "stat", "read", "write", "lock", "sync", "name"};
  return Names[K];
}

// The table of every operation's medians (and, when asked, the engine's calls by kind).
void PrintTable() {
  const bool Kinds = std::getenv("BENCH_NETCALLS_KINDS") != nullptr;
  std::printf("\n%-56s %8s %8s %7s\n", "operation (medians of 7)", "engine", "SQLite", "ratio");
  for (const TResult& R : Results()) {
    const unsigned long E = Median(R.Engine), Q = Median(R.Sqlite);
    std::printf("%-56s %8lu %8lu %7.2f\n", R.Name.c_str(), E, Q, Q ? double(E) / double(Q) : 0.0);
    if (!Kinds) continue;
    for (const auto* Side : {&R.Engine, &R.Sqlite}) {
      std::printf("    %s runs:", Side == &R.Engine ? "engine" : "sqlite");
      for (const TCount& C : *Side) std::printf(" %lu", C.Calls);
      std::printf("\n     first run by kind:");
      if (!Side->empty())
        for (std::size_t K = 0; K < std::size_t(TFileCall::Kinds); ++K)
          std::printf(" %s %lu", KindName(K), (*Side)[0].Kinds[K]);
      std::printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--other") == 0) return RunOther(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  benchmark::Initialize(&argc, argv);
  benchsupport::AnswerDialogs();
  Folders();
  benchmark::RunSpecifiedBenchmarks();
  PrintTable();
  SmallState().reset();
  benchmark::Shutdown();
  bench::EndFixtures();
  return 0;
}
