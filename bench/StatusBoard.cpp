/*
 * Builds the same status board and history log twice, as engine tables worked through the data
 * module and as an SQLite database, and runs matching work on each. Both sides draw their rows
 * from Person, Note and HistoryRow, which depend only on their arguments, so the contents agree
 * without being copied across. MakeBoardFolder lays down a folder with both; after that the free
 * functions taking a Tdm1 do the engine's part and TSqliteBoard does SQLite's. TSqliteBoard works
 * either with statements prepared once or with SQL text compiled at each call, chosen in its
 * constructor. The reading functions return a count of characters, which makes them fetch every
 * value they pass over.
 */
#include "bench/StatusBoard.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>

#include "framework/gui/Dialogs.h"
#include "framework/rtl/DateUtils.h"
#include "receptionist/LogForm.h"
#include "receptionist/uDataModule.h"
#include "programs/tables/AppTables.h"

namespace benchsupport {

// Numbers wrap at People, which must not be 0: with 200 people, 205 gives "Person 5".
std::string Person(long I, int People) { return "Person " + std::to_string(I % People); }
std::string Note(long I) { return "At the client's office in town until three; mobile " + std::to_string(5550000 + I); }

// Answers every dialog with OK, so that the work never waits for a user. The object is static and
// its driver outlives this call.
void AnswerDialogs() {
  static TScriptedDialogs Dialogs;
  Dialogs.Driver = [](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    // Each message is shown once on stderr: a failure of the work measured must not go unseen
    // (the warning about a long history log comes at every append, as in the program).
    static std::set<std::string> Shown;
    // insert reports true only for a text not seen before, so a repeated message is printed once.
    if (Shown.insert(R.Text).second) std::fprintf(stderr, "dialog: %s\n", R.Text.c_str());
    TDialogAnswer A;
    A.Result = mrOk;
    return A;
  };
}

namespace {

// HistoryRow picks from these with N % 8, so the number of entries and that 8 must change
// together.
const char* const OutStatuses[] = {"Lunch", "In Meeting", "At Job Site", "With Customer", "Medical / Sick",
                                   "Gone For The Day", "Vacation", "Other"};
// One row a minute from 08:00, which makes nine hours: the last row of a day goes out at 16:59.
constexpr long kRowsADay = 540;
constexpr int kPageRows = 40;  // the rows History Logs' grid shows

// Dates are day numbers with the time of day as the fraction, so one hour is 1.0 / 24.
double FirstDay() {
  static const double Day = EncodeDate(2024, 1, 1);
  return Day;
}

// A number as SQL text that reads back as the same double.
std::string SqlNumber(double V) {
  // 17 significant digits are enough for a double to survive the trip through text; the longest
  // result, with sign and exponent, is well under 40 characters.
  char Text[40];
  std::snprintf(Text, sizeof Text, "%.17g", V);
  return Text;
}

// Text inside an SQL string literal: every quote doubled.
std::string Quoted(std::string S) {
  // The search goes on two places further, past the pair just made; from At + 1 it would find the
  // same quote again and never end. O'Brien becomes 'O''Brien'.
  for (std::size_t At = S.find('\''); At != std::string::npos; At = S.find('\'', At + 2)) S.insert(At, 1, '\'');
  return "'" + S + "'";
}

}  // namespace

// Row 541 with 200 people, in turn: person 141, out on 2 January 2024 at 08:01 (541 / 540 = 1 day,
// remainder 1 minute), back at 09:01, status 5 "Gone For The Day", no comment.
THistoryRow HistoryRow(long N, int People, THistoryShape Shape) {
  THistoryRow R{};
  if (Shape == THistoryShape::InTurn) {
    R.Person = N % People;
  } else {
    // splitmix64 of the row number: the same draw on both sides and in every run.
    std::uint64_t Z = std::uint64_t(N) * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
    Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
    Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
    Z ^= Z >> 31;
    // The remainder is taken unsigned; as a signed number the draw could be negative and give a
    // person below 0.
    R.Person = long(Z % std::uint64_t(People));
  }
  // N / kRowsADay is a whole-number division, giving full days, and the remainder gives the
  // minutes after 08:00. Out times therefore rise with N.
  R.Out = FirstDay() + double(N / kRowsADay) + (8.0 * 60 + double(N % kRowsADay)) / (24.0 * 60);
  // Each row has its return an hour later, so the filled history holds no open row for a status
  // change to overwrite.
  R.In = R.Out + 1.0 / 24;
  R.Status = OutStatuses[N % 8];
  R.Comment = N % 5 == 0 ? "Main St" : "";
  return R;
}

// A "month" is a stretch of 30 days, not a calendar month: number 1 starts on 31 January 2024.
double HistoryMonthStart(int M) { return FirstDay() + 30.0 * M; }
// The last day of the stretch, itself included: month 0 ends on 30 January, the day before month 1
// starts. A comparison of times has to reach to the end of that day.
double HistoryMonthEnd(int M) { return FirstDay() + 30.0 * M + 29; }

// The board table must be open already; the history log is opened and closed by AppendHistory.
void FillBoard(receptionist::Tdm1& Dm, int People, int HistoryRows, THistoryShape Shape) {
  for (int I = 0; I < People; ++I) {
    Dm.mainTblAbrelo1->Append();
    Dm.mainTblAbrelo1->FieldByName("EmpName")->SetAsString(Person(I, People));
    Dm.mainTblAbrelo1->FieldByName("Situation")->SetAsString("In");
    Dm.mainTblAbrelo1->Post();
  }
  AppendHistory(Dm, People, 0, HistoryRows, Shape);
}

// Gives every fifth person a note on both sides, so that the two boards still hold the same text
// afterwards.
void AddNotes(receptionist::Tdm1& Dm, TSqliteBoard& Sql, int People) {
  // Text inside an SQL string literal: every quote doubled.
  auto quoted = [](std::string S) {
    for (std::size_t At = S.find('\''); At != std::string::npos; At = S.find('\'', At + 2)) S.insert(At, 1, '\'');
    return S;
  };
  TVmxTable* Board = Dm.mainTblAbrelo1;
  // SQLite's updates are committed together; the engine's rows are posted one by one.
  Sql.Exec("BEGIN");
  for (long I = 0; I < People; I += 5) {
    // Someone missing from the engine's board is skipped on both sides.
    if (!Board->Locate("EmpName", Variant(Person(I, People)), TLocateOptions{})) continue;
    Board->Edit();
    Board->FieldByName("Job_Site")->SetAsString(Note(I));
    Board->Post();
    Sql.Exec("UPDATE Abrelo SET Job_Site = '" + quoted(Note(I)) + "' WHERE EmpName = '" + quoted(Person(I, People)) + "'");
  }
  Sql.Exec("COMMIT");
}

// Rows From up to, but not including, From + Count of the one endless series: a later call with
// From at the old end carries the history on. The log is left closed.
void AppendHistory(receptionist::Tdm1& Dm, int People, long From, long Count, THistoryShape Shape) {
  TVmxTable* Log = Dm.eventlogTblEventLog1;
  Log->Open();
  for (long N = From; N < From + Count; ++N) {
    const THistoryRow R = HistoryRow(N, People, Shape);
    // The fields a status change writes, then the check-in's return time.
    Log->Append();
    Log->FieldByName("Logon")->SetAsString(Person(R.Person, People));
    Log->FieldByName("Time_Out")->SetAsDateTime(R.Out);
    Log->FieldByName("Situation")->SetAsString(R.Status);
    Log->FieldByName("Job_Site")->SetAsString(R.Comment);
    Log->FieldByName("Time_In")->SetAsDateTime(R.In);
    Log->Post();
  }
  Log->Close();
}

// TSqliteBoard::ReadHistoryAsLogWindow does the same steps in the same order: the row count, all
// names on the board, a first page, the last page of one person, and the first page of a month. A
// step changed here has to be changed there too.
long ReadHistoryAsLogWindow(receptionist::Tdm1& Dm, const std::string& Name, int Month) {
  Dm.VmxDatabase2->SetConnected(true);
  TVmxTable* Log = Dm.eventlogTblEventLog1;
  TVmxTable* Board = Dm.eventlogTblAbrelo1;
  Log->Open();
  Board->Open();
  long Chars = long(Log->RecordCount());
  for (Board->First(); !Board->Eof(); Board->Next()) Chars += long(Board->FieldByName("EmpName")->AsString().size());
  Board->Close();
  // A page of the grid: kPageRows rows from where the log stands, forward or back, every field.
  auto Page = [&](bool Back) {
    // Ends early when the log runs out of rows in the direction of travel, so a short or empty
    // selection is no special case.
    for (int R = 0; R < kPageRows && !(Back ? Log->Bof() : Log->Eof()); ++R) {
      for (Integer C = 0; C < Log->FieldCount(); ++C) Chars += long((*Log->Fields())[C]->AsString().size());
      if (Back) Log->Prior();
      else Log->Next();
    }
  };
  Log->First();
  Page(false);
  Log->SetFilter(receptionist::PersonFilter(Name));
  Log->SetFiltered(true);
  // From the person's last row the page is read backwards, which gives the newest rows without
  // passing over the older ones here.
  Log->Last();
  Page(true);
  Log->SetFiltered(false);
  Log->SetFilter(receptionist::DateRangeFilter(HistoryMonthStart(Month), HistoryMonthEnd(Month)));
  Log->SetFiltered(true);
  Log->First();
  Page(false);
  // The table belongs to the data module and is used again, so it is left without a filter for the
  // next reader.
  Log->SetFiltered(false);
  Log->SetFilter("");
  Log->Close();
  return Chars;
}

long NewestRowByQuery(receptionist::Tdm1& Dm, const std::string& Name) {
  TVmxQuery* Q = Dm.sqlUpDate;
  Q->Close();
  Q->SQL()->Clear();
  Q->SQL()->Add("SELECT max(TheRecNo) FROM EventLog");
  Q->SQL()->Add("Where EventLog.Logon = \"" + Name + "\"");
  Q->Open();
  // The max() is given no name in the query; its value is fetched as Column1.
  const long N = Q->FieldByName("Column1")->AsInteger();
  Q->Close();
  return N;
}

// Whatever Dir held before is deleted. The engine's tables are made and filled first, then
// board.sqlite beside them.
void MakeBoardFolder(const std::string& Dir, int People, int HistoryRows) {
  std::filesystem::remove_all(Dir);
  std::filesystem::create_directories(Dir);
  apptables::CreateAppTables(Dir);
  const std::filesystem::path Old = std::filesystem::current_path();
  std::filesystem::current_path(Dir);
  AnswerDialogs();
  {
    // The inner block destroys the data module while Dir is still the current folder, before the
    // old one is put back.
    receptionist::Tdm1 Dm(nullptr);
    Dm.AfterConstruction();
    Dm.openTables();
    FillBoard(Dm, People, HistoryRows);
  }
  // Put back before Dir is used again, so that a relative Dir still means the same folder in the
  // next line.
  std::filesystem::current_path(Old);
  // A temporary object: the database is closed again at the end of this statement.
  TSqliteBoard(Dir + "/board.sqlite", true).Fill(People, HistoryRows);
}

// CollectTheInfo runs only when Locate has found the person and made that row the current one. A
// name not on the board gives false and changes nothing.
bool StatusOut(receptionist::Tdm1& Dm, const std::string& Name, const char* Status) {
  return Dm.mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{}) &&
         Dm.CollectTheInfo(Status) == office::TStatusChangeResult::Recorded;
}

TSqliteBoard::TSqliteBoard(const std::string& File, bool Wal, TStatements Statements)
    : FText(Statements == TStatements::TextEachTime) {
  sqlite3_open(File.c_str(), &FDb);
  // Waits up to a minute for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(FDb, 60000);
  // WAL with NORMAL syncs at checkpoints and not at each commit; OFF leaves syncing to the system
  // altogether.
  Exec(Wal ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=OFF");
  // IF NOT EXISTS lets the constructor open a filled board without touching its rows. TheRecNo is
  // the table's row id, which SQLite hands out as the highest so far plus one, so the highest
  // number of a person is the newest row. The index on (Logon, TheRecNo) finds that number without
  // reading the person's other rows.
  Exec("CREATE TABLE IF NOT EXISTS Abrelo(EmpName TEXT, Situation TEXT, Back_At TEXT, Return_Date REAL,"
       " Job_Site TEXT);"
       "CREATE INDEX IF NOT EXISTS Namesidx ON Abrelo(EmpName);"
       "CREATE TABLE IF NOT EXISTS EventLog(TheRecNo INTEGER PRIMARY KEY, Logon TEXT, Time_Out REAL, Time_In REAL,"
       " Situation TEXT, Job_Site TEXT);"
       "CREATE INDEX IF NOT EXISTS Indication ON EventLog(Logon);"
       "CREATE INDEX IF NOT EXISTS Logonidx ON EventLog(Logon);"
       "CREATE INDEX IF NOT EXISTS Outidx ON EventLog(Time_Out);"
       "CREATE INDEX IF NOT EXISTS Inidx ON EventLog(Time_In);"
       "CREATE INDEX IF NOT EXISTS LogonRecNo ON EventLog(Logon, TheRecNo)");
  // Working with text, only the board's SELECT is prepared. The other statement pointers have to
  // be null then, as the destructor finalizes all of them and finalizing null does nothing.
  if (FText) {
    Prepare(FBoard, "SELECT * FROM Abrelo");
    return;
  }
  Prepare(FNewest, "SELECT max(TheRecNo) FROM EventLog WHERE Logon = ?");
  Prepare(FRow, "SELECT Time_In FROM EventLog WHERE TheRecNo = ?");
  // The first three parameters are the same, in the same order, as those of FAppend, so StatusOut
  // can bind either through one pointer.
  Prepare(FOverwrite, "UPDATE EventLog SET Logon = ?, Time_Out = ?, Situation = ?, Job_Site = '' WHERE TheRecNo = ?");
  Prepare(FAppend, "INSERT INTO EventLog(Logon, Time_Out, Situation, Job_Site) VALUES(?, ?, ?, '')");
  // The '?' in quotes is the text written to Back_At, not a parameter. The parameters are 1
  // Situation, 2 Return_Date and 3 EmpName.
  Prepare(FBoardOut, "UPDATE Abrelo SET Situation = ?, Back_At = '?', Return_Date = ? WHERE EmpName = ?");
  // A row that already has its return time keeps it.
  Prepare(FCloseRow, "UPDATE EventLog SET Time_In = ? WHERE TheRecNo = ? AND Time_In IS NULL");
  Prepare(FBoardIn, "UPDATE Abrelo SET Back_At = NULL, Return_Date = NULL, Situation = 'In' WHERE EmpName = ?");
  Prepare(FBoard, "SELECT * FROM Abrelo");
}

TSqliteBoard::~TSqliteBoard() {
  // Before the close: sqlite3_close refuses a connection that still has statements.
  for (sqlite3_stmt* S : {FNewest, FRow, FOverwrite, FAppend, FBoardOut, FCloseRow, FBoardIn, FBoard}) sqlite3_finalize(S);
  sqlite3_close(FDb);
}

void TSqliteBoard::Fill(int People, int HistoryRows, THistoryShape Shape) {
  Exec("BEGIN");
  for (int I = 0; I < People; ++I)
    Exec("INSERT INTO Abrelo(EmpName, Situation) VALUES('" + Person(I, People) + "', 'In')");
  Exec("COMMIT");
  FillHistory(People, 0, HistoryRows, Shape);
}

void TSqliteBoard::FillHistory(int People, long From, long Count, THistoryShape Shape) {
  Exec("BEGIN");
  for (long N = From; N < From + Count; ++N) {
    const THistoryRow R = HistoryRow(N, People, Shape);
    // TheRecNo is left to SQLite: in an empty table row N gets number N + 1.
    Exec("INSERT INTO EventLog(Logon, Time_Out, Situation, Job_Site, Time_In) VALUES(" +
         Quoted(Person(R.Person, People)) + ", " + SqlNumber(R.Out) + ", " + Quoted(R.Status) + ", " +
         Quoted(R.Comment) + ", " + SqlNumber(R.In) + ")");
  }
  Exec("COMMIT");
}

// A failure is printed and the program goes on. With several statements in Text, those after the
// failed one are not run.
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
  // Ends the statement, and with it the locks it held, and makes it ready for new values; the
  // bound ones stay until they are replaced.
  sqlite3_reset(St);
}

// Compiles, runs and discards Text, so each call pays for the compiling. Returns the first column
// of the first row as a whole number; *Null becomes true when there is no row, when the value is
// NULL or when Text does not compile. Null itself may be a null pointer.
sqlite3_int64 TSqliteBoard::RunText(const std::string& Text, bool* Null) {
  sqlite3_stmt* St = nullptr;
  if (sqlite3_prepare_v2(FDb, Text.c_str(), int(Text.size()), &St, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sqlite3_errmsg(FDb), Text.substr(0, 80).c_str());
    if (Null) *Null = true;
    return 0;
  }
  sqlite3_int64 V = 0;
  bool IsNull = true;
  int Rc = sqlite3_step(St);
  if (Rc == SQLITE_ROW && sqlite3_column_count(St) > 0 && sqlite3_column_type(St, 0) != SQLITE_NULL) {
    V = sqlite3_column_int64(St, 0);
    IsNull = false;
  }
  while (Rc == SQLITE_ROW) Rc = sqlite3_step(St);
  if (Rc != SQLITE_DONE) std::fprintf(stderr, "sqlite: %s: %s\n", sqlite3_errmsg(FDb), Text.substr(0, 80).c_str());
  sqlite3_finalize(St);
  if (Null) *Null = IsNull;
  return V;
}

// Reads at most Rows rows, or all of them when Rows is negative, and adds up the length of every
// column as text.
long TSqliteBoard::ReadRows(const std::string& Text, long Rows) {
  sqlite3_stmt* St = nullptr;
  long Chars = 0;
  if (sqlite3_prepare_v2(FDb, Text.c_str(), int(Text.size()), &St, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sqlite3_errmsg(FDb), Text.substr(0, 80).c_str());
    return 0;
  }
  // The limit is tested before the step, so no row beyond the page is fetched.
  for (long R = 0; (Rows < 0 || R < Rows) && sqlite3_step(St) == SQLITE_ROW; ++R)
    for (int C = 0; C < sqlite3_column_count(St); ++C) {
      const unsigned char* T = sqlite3_column_text(St, C);
      Chars += T ? long(std::char_traits<char>::length(reinterpret_cast<const char*>(T))) : 0;
    }
  sqlite3_finalize(St);
  return Chars;
}

// Returns 0, with Open false, for a person without history; real rows are numbered from 1. Open
// means that the newest row has no return time yet.
sqlite3_int64 TSqliteBoard::NewestRow(const std::string& Name, bool& Open) {
  if (FText) {
    // The module's query text, with the name in it, then the row's return time.
    bool None = true;
    // max() over no rows still gives one row, holding NULL, so None is what tells that the person
    // has no history.
    const sqlite3_int64 N = RunText("SELECT max(TheRecNo) FROM EventLog WHERE Logon = " + Quoted(Name), &None);
    Open = false;
    if (None) return 0;
    bool NoReturn = true;
    RunText("SELECT Time_In FROM EventLog WHERE TheRecNo = " + std::to_string(N), &NoReturn);
    Open = NoReturn;
    return N;
  }
  sqlite3_bind_text(FNewest, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_int64 N = 0;
  Open = false;
  if (sqlite3_step(FNewest) == SQLITE_ROW && sqlite3_column_type(FNewest, 0) != SQLITE_NULL) {
    N = sqlite3_column_int64(FNewest, 0);
    sqlite3_bind_int64(FRow, 1, N);
    Open = sqlite3_step(FRow) == SQLITE_ROW && sqlite3_column_type(FRow, 0) == SQLITE_NULL;
    sqlite3_reset(FRow);
  }
  // Both statements are reset before returning: an unfinished read would hold its lock into the
  // write that follows.
  sqlite3_reset(FNewest);
  return N;
}

sqlite3_int64 TSqliteBoard::NewestRowNumber(const std::string& Name) {
  if (FText) return RunText("SELECT max(TheRecNo) FROM EventLog WHERE Logon = " + Quoted(Name));
  sqlite3_bind_text(FNewest, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_int64 N = 0;
  // For a person without rows the value is NULL, which is read as 0.
  if (sqlite3_step(FNewest) == SQLITE_ROW) N = sqlite3_column_int64(FNewest, 0);
  sqlite3_reset(FNewest);
  return N;
}

// Someone still out gets the open row overwritten, and anyone else a new row; then the board row
// is changed. Going from Lunch to In Meeting without a check-in thus leaves one history row.
void TSqliteBoard::StatusOut(const std::string& Name, const char* Status) {
  bool Open = false;
  const sqlite3_int64 N = NewestRow(Name, Open);
  if (FText) {
    if (Open)
      RunText("UPDATE EventLog SET Logon = " + Quoted(Name) + ", Time_Out = " + SqlNumber(Now()) +
              ", Situation = " + Quoted(Status) + ", Job_Site = '' WHERE TheRecNo = " + std::to_string(N));
    else
      RunText("INSERT INTO EventLog(Logon, Time_Out, Situation, Job_Site) VALUES(" + Quoted(Name) + ", " +
              SqlNumber(Now()) + ", " + Quoted(Status) + ", '')");
    RunText("UPDATE Abrelo SET Situation = " + Quoted(Status) + ", Back_At = '?', Return_Date = " +
            SqlNumber(Date()) + " WHERE EmpName = " + Quoted(Name));
    return;
  }
  sqlite3_stmt* Write = Open ? FOverwrite : FAppend;
  sqlite3_bind_text(Write, 1, Name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(Write, 2, Now());
  // SQLITE_STATIC makes no copy, so Status must stay valid until the Step below has run.
  sqlite3_bind_text(Write, 3, Status, -1, SQLITE_STATIC);
  // Only FOverwrite has a fourth parameter, the row to change.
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
  if (FText) {
    if (N != 0)
      RunText("UPDATE EventLog SET Time_In = " + SqlNumber(Now()) + " WHERE TheRecNo = " + std::to_string(N) +
              " AND Time_In IS NULL");
    RunText("UPDATE Abrelo SET Back_At = NULL, Return_Date = NULL, Situation = 'In' WHERE EmpName = " + Quoted(Name));
    return;
  }
  // Without history there is no row to close, but the board is still set to In.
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
  // Makes the next call start again at the first row.
  sqlite3_reset(FBoard);
  return Chars;
}

long TSqliteBoard::ReadHistoryAsLogWindow(const std::string& Name, int Month) {
  const std::string Fields = "SELECT Logon, Situation, Time_Out, Time_In, Job_Site, TheRecNo FROM EventLog";
  long Chars = long(RunText("SELECT count(*) FROM EventLog"));
  Chars += ReadRows("SELECT EmpName FROM Abrelo", -1);
  Chars += ReadRows(Fields + " ORDER BY Logon, TheRecNo", kPageRows);
  // The last page of a person's rows: the cursor goes through them all to their end.
  Chars += ReadRows(Fields + " WHERE Logon = " + Quoted(Name) + " ORDER BY Logon, TheRecNo", -1);
  // The end is the start of the day after the last one and is left out: month 0 takes 1 January up
  // to 31 January at 00:00, so a row of 30 January at 16:59 is in.
  Chars += ReadRows(Fields + " WHERE Time_Out >= " + SqlNumber(HistoryMonthStart(Month)) + " AND Time_Out < " +
                        SqlNumber(HistoryMonthEnd(Month) + 1) + " ORDER BY Logon, TheRecNo",
                    kPageRows);
  return Chars;
}

}  // namespace benchsupport
