// One status change of the receptionist's data module on a folder of real tables (the newest-row
// lookup, the history write and the board write), against the same three steps in SQLite on the same
// kind of data in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "framework/os/System.h"
#include "framework/rtl/DateUtils.h"
#include "receptionist/uDataModule.h"
#include "tests/support/AppTables.h"

#ifdef HAVE_SQLITE3
#include <sqlite3.h>
#endif

namespace {

constexpr int kPeople = 50;
constexpr int kHistoryPerPerson = 40;

std::string Person(int I) { return "Person " + std::to_string(I); }

class Folder {
 public:
  Folder() {
    NoLockerThread = true;
    Dir = GetTempPath() + "bench_statuschange_" + std::to_string(GetCurrentProcessId());
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    apptables::CreateAppTables(Dir);
    OldDir = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    Dialogs.Driver = [](const TDialogRequest&) -> std::optional<TDialogAnswer> {
      TDialogAnswer A;
      A.Result = mrOk;
      return A;
    };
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
    for (int N = 0; N < kHistoryPerPerson * kPeople; ++N) {
      Log->Append();
      Log->FieldByName("Logon")->SetAsString(Person(N % kPeople));
      Log->FieldByName("Situation")->SetAsString("Lunch");
      Log->FieldByName("Time_Out")->SetAsDateTime(Now());
      Log->FieldByName("Time_In")->SetAsDateTime(Now());
      Log->Post();
    }
    Log->Close();
#ifdef HAVE_SQLITE3
    sqlite3_open((Dir + "/board.sqlite").c_str(), &Sql);
    // Neither side waits for the disk.
    sqlite3_exec(Sql,
                 "PRAGMA synchronous=OFF;"
                 "CREATE TABLE Abrelo(EmpName TEXT, Situation TEXT, Back_At TEXT, Return_Date REAL, Job_Site TEXT);"
                 "CREATE INDEX Namesidx ON Abrelo(EmpName);"
                 "CREATE TABLE EventLog(TheRecNo INTEGER PRIMARY KEY, Logon TEXT, Time_Out REAL, Time_In REAL,"
                 " Situation TEXT, Job_Site TEXT);"
                 "CREATE INDEX Logonidx ON EventLog(Logon); BEGIN",
                 nullptr, nullptr, nullptr);
    for (int I = 0; I < kPeople; ++I)
      sqlite3_exec(Sql, ("INSERT INTO Abrelo(EmpName, Situation) VALUES('" + Person(I) + "', 'In')").c_str(), nullptr,
                   nullptr, nullptr);
    for (int N = 0; N < kHistoryPerPerson * kPeople; ++N)
      sqlite3_exec(Sql,
                   ("INSERT INTO EventLog(Logon, Situation, Time_Out, Time_In) VALUES('" + Person(N % kPeople) +
                    "', 'Lunch', 1, 2)")
                       .c_str(),
                   nullptr, nullptr, nullptr);
    sqlite3_exec(Sql, "COMMIT", nullptr, nullptr, nullptr);
#endif
  }
  ~Folder() {
#ifdef HAVE_SQLITE3
    sqlite3_close(Sql);
#endif
    Dm.reset();
    std::filesystem::current_path(OldDir);
    std::filesystem::remove_all(Dir);
  }

  std::string Dir;
  std::filesystem::path OldDir;
  TScriptedDialogs Dialogs;
  std::unique_ptr<receptionist::Tdm1> Dm;
#ifdef HAVE_SQLITE3
  sqlite3* Sql = nullptr;
#endif
};

Folder& Data() {
  static Folder F;
  return F;
}

// Out statuses of people in turn: the first change of each opens a row, later ones overwrite it.
void BM_StatusChangeEngine(benchmark::State& State) {
  Folder& F = Data();
  int I = 0;
  for (auto _ : State) {
    F.Dm->mainTblAbrelo1->Locate("EmpName", Variant(Person(I % kPeople)), TLocateOptions{});
    F.Dm->CollectTheInfo(I % 2 ? "Lunch" : "In Meeting");
    ++I;
  }
}
BENCHMARK(BM_StatusChangeEngine);

#ifdef HAVE_SQLITE3
void BM_StatusChangeSQLite(benchmark::State& State) {
  Folder& F = Data();
  sqlite3_stmt *Newest = nullptr, *Row = nullptr, *Overwrite = nullptr, *Append = nullptr, *Board = nullptr;
  sqlite3_prepare_v2(F.Sql, "SELECT max(TheRecNo) FROM EventLog WHERE Logon = ?", -1, &Newest, nullptr);
  sqlite3_prepare_v2(F.Sql, "SELECT Time_In FROM EventLog WHERE TheRecNo = ?", -1, &Row, nullptr);
  sqlite3_prepare_v2(F.Sql, "UPDATE EventLog SET Logon = ?, Time_Out = ?, Situation = ?, Job_Site = '' WHERE TheRecNo = ?",
                     -1, &Overwrite, nullptr);
  sqlite3_prepare_v2(F.Sql, "INSERT INTO EventLog(Logon, Time_Out, Situation, Job_Site) VALUES(?, ?, ?, '')", -1,
                     &Append, nullptr);
  sqlite3_prepare_v2(F.Sql, "UPDATE Abrelo SET Situation = ?, Back_At = '?', Return_Date = ? WHERE EmpName = ?", -1,
                     &Board, nullptr);
  int I = 0;
  for (auto _ : State) {
    const std::string Name = Person(I % kPeople);
    const char* Status = I % 2 ? "Lunch" : "In Meeting";
    const double Moment = Now();
    sqlite3_bind_text(Newest, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    bool OpenRow = false;
    sqlite3_int64 N = 0;
    if (sqlite3_step(Newest) == SQLITE_ROW && sqlite3_column_type(Newest, 0) != SQLITE_NULL) {
      N = sqlite3_column_int64(Newest, 0);
      sqlite3_bind_int64(Row, 1, N);
      OpenRow = sqlite3_step(Row) == SQLITE_ROW && sqlite3_column_type(Row, 0) == SQLITE_NULL;
      sqlite3_reset(Row);
    }
    sqlite3_reset(Newest);
    sqlite3_stmt* Write = OpenRow ? Overwrite : Append;
    sqlite3_bind_text(Write, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(Write, 2, Moment);
    sqlite3_bind_text(Write, 3, Status, -1, SQLITE_STATIC);
    if (OpenRow) sqlite3_bind_int64(Write, 4, N);
    sqlite3_step(Write);
    sqlite3_reset(Write);
    sqlite3_bind_text(Board, 1, Status, -1, SQLITE_STATIC);
    sqlite3_bind_double(Board, 2, Date());
    sqlite3_bind_text(Board, 3, Name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(Board);
    sqlite3_reset(Board);
    ++I;
  }
  for (sqlite3_stmt* S : {Newest, Row, Overwrite, Append, Board}) sqlite3_finalize(S);
}
BENCHMARK(BM_StatusChangeSQLite);
#endif

}  // namespace

BENCHMARK_MAIN();
