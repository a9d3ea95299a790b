#include "bench/StatusBoard.h"

#include <cstdio>
#include <filesystem>
#include <set>

#include "framework/gui/Dialogs.h"
#include "framework/rtl/DateUtils.h"
#include "receptionist/uDataModule.h"
#include "programs/tables/AppTables.h"

namespace benchsupport {

std::string Person(long I, int People) { return "Person " + std::to_string(I % People); }
std::string Note(long I) { return "At the client's office in town until three; mobile " + std::to_string(5550000 + I); }

void AnswerDialogs() {
  static TScriptedDialogs Dialogs;
  Dialogs.Driver = [](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    // Each message is shown once on stderr: a failure of the work measured must not go unseen
    // (the warning about a long history log comes at every append, as in the program).
    static std::set<std::string> Shown;
    if (Shown.insert(R.Text).second) std::fprintf(stderr, "dialog: %s\n", R.Text.c_str());
    TDialogAnswer A;
    A.Result = mrOk;
    return A;
  };
}

void FillBoard(receptionist::Tdm1& Dm, int People, int HistoryRows) {
  for (int I = 0; I < People; ++I) {
    Dm.mainTblAbrelo1->Append();
    Dm.mainTblAbrelo1->FieldByName("EmpName")->SetAsString(Person(I, People));
    Dm.mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
    Dm.mainTblAbrelo1->Post();
  }
  AppendHistory(Dm, People, 0, HistoryRows);
}

void AddNotes(receptionist::Tdm1& Dm, TSqliteBoard& Sql, int People) {
  // Text inside an SQL string literal: every quote doubled.
  auto quoted = [](std::string S) {
    for (std::size_t At = S.find('\''); At != std::string::npos; At = S.find('\'', At + 2)) S.insert(At, 1, '\'');
    return S;
  };
  TVmxTable* Board = Dm.mainTblAbrelo1;
  Sql.Exec("BEGIN");
  for (long I = 0; I < People; I += 5) {
    if (!Board->Locate("EmpName", Variant(Person(I, People)), TLocateOptions{})) continue;
    Board->Edit();
    Board->FieldByName("Job_Site")->SetAsString(Note(I));
    Board->Post();
    Sql.Exec("UPDATE Abrelo SET Job_Site = '" + quoted(Note(I)) + "' WHERE EmpName = '" + quoted(Person(I, People)) + "'");
  }
  Sql.Exec("COMMIT");
}

void AppendHistory(receptionist::Tdm1& Dm, int People, long From, long Count) {
  TVmxTable* Log = Dm.eventlogTblEventLog1;
  Log->Open();
  for (long N = From; N < From + Count; ++N) {
    Log->Append();
    Log->FieldByName("Logon")->SetAsString(Person(N, People));
    Log->FieldByName("Situation")->SetAsString("Lunch");
    Log->FieldByName("Time_Out")->SetAsDateTime(Now());
    Log->FieldByName("Time_In")->SetAsDateTime(Now());
    Log->Post();
  }
  Log->Close();
}

long NewestRowByQuery(receptionist::Tdm1& Dm, const std::string& Name) {
  TVmxQuery* Q = Dm.sqlUpDate;
  Q->Close();
  Q->SQL()->Clear();
  Q->SQL()->Add("SELECT max(TheRecNo) FROM EventLog");
  Q->SQL()->Add("Where EventLog.Logon = \"" + Name + "\"");
  Q->Open();
  const long N = Q->FieldByName("Column1")->AsInteger();
  Q->Close();
  return N;
}

void MakeBoardFolder(const std::string& Dir, int People, int HistoryRows) {
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  apptables::CreateAppTables(Dir);
  const std::filesystem::path Old = std::filesystem::current_path();
  std::filesystem::current_path(Dir);
  AnswerDialogs();
  {
    receptionist::Tdm1 Dm(nullptr);
    Dm.AfterConstruction();
    Dm.openTables();
    FillBoard(Dm, People, HistoryRows);
  }
  std::filesystem::current_path(Old);
  TSqliteBoard(Dir + "/board.sqlite", true).Fill(People, HistoryRows);
}

bool StatusOut(receptionist::Tdm1& Dm, const std::string& Name, const char* Status) {
  return Dm.mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{}) &&
         Dm.CollectTheInfo(Status) == receptionist::TStatusChangeResult::Recorded;
}

TSqliteBoard::TSqliteBoard(const std::string& File, bool Wal) {
  sqlite3_open(File.c_str(), &FDb);
  sqlite3_busy_timeout(FDb, 60000);
  Exec(Wal ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=OFF");
  Exec("CREATE TABLE IF NOT EXISTS Abrelo(EmpName TEXT, Situation TEXT, Back_At TEXT, Return_Date REAL,"
       " Job_Site TEXT);"
       "CREATE INDEX IF NOT EXISTS Namesidx ON Abrelo(EmpName);"
       "CREATE TABLE IF NOT EXISTS EventLog(TheRecNo INTEGER PRIMARY KEY, Logon TEXT, Time_Out REAL, Time_In REAL,"
       " Situation TEXT, Job_Site TEXT);"
       "CREATE INDEX IF NOT EXISTS Logonidx ON EventLog(Logon)");
  Prepare(FNewest, "SELECT max(TheRecNo) FROM EventLog WHERE Logon = ?");
  Prepare(FRow, "SELECT Time_In FROM EventLog WHERE TheRecNo = ?");
  Prepare(FOverwrite, "UPDATE EventLog SET Logon = ?, Time_Out = ?, Situation = ?, Job_Site = '' WHERE TheRecNo = ?");
  Prepare(FAppend, "INSERT INTO EventLog(Logon, Time_Out, Situation, Job_Site) VALUES(?, ?, ?, '')");
  Prepare(FBoardOut, "UPDATE Abrelo SET Situation = ?, Back_At = '?', Return_Date = ? WHERE EmpName = ?");
  Prepare(FCloseRow, "UPDATE EventLog SET Time_In = ? WHERE TheRecNo = ? AND Time_In IS NULL");
  Prepare(FBoardIn, "UPDATE Abrelo SET Back_At = NULL, Return_Date = NULL, Situation = 'In' WHERE EmpName = ?");
  Prepare(FBoard, "SELECT * FROM Abrelo");
}

TSqliteBoard::~TSqliteBoard() {
  for (sqlite3_stmt* S : {FNewest, FRow, FOverwrite, FAppend, FBoardOut, FCloseRow, FBoardIn, FBoard}) sqlite3_finalize(S);
  sqlite3_close(FDb);
}

void TSqliteBoard::Fill(int People, int HistoryRows) {
  Exec("BEGIN");
  for (int I = 0; I < People; ++I)
    Exec("INSERT INTO Abrelo(EmpName, Situation) VALUES('" + Person(I, People) + "', 'In')");
  Exec("COMMIT");
  FillHistory(People, 0, HistoryRows);
}

void TSqliteBoard::FillHistory(int People, long From, long Count) {
  Exec("BEGIN");
  for (long N = From; N < From + Count; ++N)
    Exec("INSERT INTO EventLog(Logon, Situation, Time_Out, Time_In) VALUES('" + Person(N, People) + "', 'Lunch', 1, 2)");
  Exec("COMMIT");
}

void TSqliteBoard::Exec(const std::string& Text) {
  // A failure of the work compared must not go unseen.
  char* Error = nullptr;
  if (sqlite3_exec(FDb, Text.c_str(), nullptr, nullptr, &Error) != SQLITE_OK)
    std::fprintf(stderr, "sqlite: %s: %s\n", Error != nullptr ? Error : "?", Text.substr(0, 80).c_str());
  sqlite3_free(Error);
}

void TSqliteBoard::Prepare(sqlite3_stmt*& St, const char* Text) { sqlite3_prepare_v2(FDb, Text, -1, &St, nullptr); }

void TSqliteBoard::Step(sqlite3_stmt* St) {
  sqlite3_step(St);
  sqlite3_reset(St);
}

sqlite3_int64 TSqliteBoard::NewestRow(const std::string& Name, bool& Open) {
  sqlite3_bind_text(FNewest, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_int64 N = 0;
  Open = false;
  if (sqlite3_step(FNewest) == SQLITE_ROW && sqlite3_column_type(FNewest, 0) != SQLITE_NULL) {
    N = sqlite3_column_int64(FNewest, 0);
    sqlite3_bind_int64(FRow, 1, N);
    Open = sqlite3_step(FRow) == SQLITE_ROW && sqlite3_column_type(FRow, 0) == SQLITE_NULL;
    sqlite3_reset(FRow);
  }
  sqlite3_reset(FNewest);
  return N;
}

void TSqliteBoard::StatusOut(const std::string& Name, const char* Status) {
  bool Open = false;
  const sqlite3_int64 N = NewestRow(Name, Open);
  sqlite3_stmt* Write = Open ? FOverwrite : FAppend;
  sqlite3_bind_text(Write, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(Write, 2, Now());
  sqlite3_bind_text(Write, 3, Status, -1, SQLITE_STATIC);
  if (Open) sqlite3_bind_int64(Write, 4, N);
  Step(Write);
  sqlite3_bind_text(FBoardOut, 1, Status, -1, SQLITE_STATIC);
  sqlite3_bind_double(FBoardOut, 2, Date());
  sqlite3_bind_text(FBoardOut, 3, Name.c_str(), -1, SQLITE_TRANSIENT);
  Step(FBoardOut);
}

void TSqliteBoard::CheckIn(const std::string& Name) {
  bool Open = false;
  const sqlite3_int64 N = NewestRow(Name, Open);
  if (N != 0) {
    sqlite3_bind_double(FCloseRow, 1, Now());
    sqlite3_bind_int64(FCloseRow, 2, N);
    Step(FCloseRow);
  }
  sqlite3_bind_text(FBoardIn, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
  Step(FBoardIn);
}

long TSqliteBoard::ReadBoard() {
  long Chars = 0;
  while (sqlite3_step(FBoard) == SQLITE_ROW)
    for (int C = 0; C < sqlite3_column_count(FBoard); ++C) {
      const unsigned char* T = sqlite3_column_text(FBoard, C);
      Chars += T ? long(std::char_traits<char>::length(reinterpret_cast<const char*>(T))) : 0;
    }
  sqlite3_reset(FBoard);
  return Chars;
}

}  // namespace benchsupport
