// The programs' four tables as the folder-preparing routine and tool create them.
#include "programs/tables/AppTables.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/session/VmxSession.h"
#include "engine/storage/VmxRelation.h"
#include "framework/os/System.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace reltest;
using apptables::CreateAppTables;

// An engine session of its own on a folder, freed with the object; tables opened for shared use.
class TFolderSession {
 public:
  explicit TFolderSession(const std::string& Folder) : FNo(SessionList().NewSession()) {
    Session().SetLocation(Folder);
    EXPECT_EQ(Session().OpenDatabase(FNo), 0);
  }
  ~TFolderSession() { SessionList().FreeSession(FNo); }
  TFolderSession(const TFolderSession&) = delete;
  TFolderSession& operator=(const TFolderSession&) = delete;

  TVmxSession& Session() { return *SessionByNumber(FNo); }
  // The open table, nil when the open fails (Result gets its result).
  TVmxRelation* Open(const std::string& Path, SmallInt* Result = nullptr) {
    const TRelationHandle h = Session().OpenTable(Path, "", false, 0x00FF, 0);
    if (Result != nullptr) *Result = h < 0 ? SmallInt(h) : SmallInt(0);
    return h > 0 ? Session().RelationOfSlot(TVmxSession::SlotOfHandle(h)) : nullptr;
  }
  // Closes the table and frees its slot.
  void Close(TVmxRelation* Relation) { EXPECT_EQ(Session().CloseRelation(Relation->Slot, false), 0); }

 private:
  SmallInt FNo;
};

class AppTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    Dir = testsupport::MakeTestFolder("h_apptab_") + "/";
  }
  void TearDown() override { testsupport::RemoveTestFolder(Dir); }

  // Every file in the folder with its bytes.
  std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(Dir)) {
      std::ifstream in(e.path(), std::ios::binary);
      files[e.path().filename().string()] =
          e.is_directory() ? "<dir>" : std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
  }

  static std::string Text(TVmxRelation& R, const char* Column) {
    std::string s;
    R.DataFile->GetColumnString(R.RecordBuffer(), R.ColumnByName(Column), s);
    return s;
  }
  static Integer Number(TVmxRelation& R, const char* Column) {
    Integer v = 0;
    R.DataFile->GetColumnLongInt(R.RecordBuffer(), R.ColumnByName(Column), v);
    return v;
  }
  // A date or date-time column as a TDateTime; HasValue False when the column is null.
  static double Moment(TVmxRelation& R, const char* Column, bool& HasValue) {
    double v = 0;
    EXPECT_TRUE(R.GetFieldValue(R.RecordBuffer(), R.ColumnByName(Column), HasValue, 8, &v, 2));
    return v;
  }
  static void SetMoment(TVmxRelation& R, const char* Column, double Value, bool IsNull = false) {
    ASSERT_TRUE(R.SetColumnValue(R.RecordBuffer(), R.ColumnByName(Column), IsNull, &Value, 2));
  }

  // The rows of a table in record order, each read by Row.
  template <class F>
  static void EachRow(TVmxRelation& R, F Row) {
    for (Integer n = 1; n <= R.GetRecordCount(); ++n) {
      ASSERT_EQ(R.GoToRecord(n), 0) << n;
      Row(n);
    }
  }

  // Values of Column in the order of index Index.
  static std::vector<std::string> InIndexOrder(TVmxRelation& R, int Index, const char* Column) {
    std::vector<std::string> values;
    R.SetAccessOrder(SmallInt(Index), 3);
    SmallInt st = 0;
    Integer n = R.FirstLastRecNo(true, st);
    while (st == 0 && values.size() < 1000) {
      EXPECT_EQ(R.GoToRecord(n), 0);
      values.push_back(Text(R, Column));
      n = R.NextPriorRecNo(true, st);
    }
    return values;
  }

  std::string Dir;
};

// ---- Structure -----------------------------------------------------------------------------------

TEST_F(AppTablesTest, TablesHaveTheProgramsLayoutAndIndexes) {
  ASSERT_EQ(CreateAppTables(Dir), "");
  struct Field {
    std::string Name;
    int Type;
    int Width;  // strings only
  };
  struct Expected {
    const char* Table;
    std::vector<Field> Fields;
    std::vector<std::string> IndexFiles;  // from index 0 with an AutoInc field, else from index 1
    std::vector<std::string> IndexSpecs;
  };
  const Expected cases[] = {
      {"Abrelo.dat",
       {{"EmpName", vftString, 25},
        {"Logon", vftString, 25},
        {"Situation", vftString, 17},
        {"Back_At", vftString, 8},
        {"Job_Site", vftMemo, 0},
        {"AM_PM", vftString, 10},
        {"Return_Date", vftDate, 0},
        {"Cell_Phone", vftString, 12}},
       {"Namesidx.ind"},
       {"$EmpName"}},
      {"EventLog.dat",
       {{"Logon", vftString, 25},
        {"Time_Out", vftDateTime, 0},
        {"Time_In", vftDateTime, 0},
        {"Situation", vftString, 17},
        {"Job_Site", vftString, 35},
        {"TheRecNo", vftAutoInc, 0}},
       {"EventLog.inr", "EventLog.id", "Logonidx.ind", "Outidx.ind", "Inidx.ind", "LogonRecNo.ind"},
       {"$TheRecNo", "$Logon:25", "$Logon", "$Time_Out", "$Time_In", "$Logon, $TheRecNo"}},
      {"Choices.dat", {{"EventNumber", vftInteger, 0}, {"EventName", vftString, 16}}, {}, {}},
      {"BackAt.dat", {{"ReturnTime", vftString, 10}}, {}, {}},
  };
  TFolderSession s(Dir);
  for (const Expected& want : cases) {
    SCOPED_TRACE(want.Table);
    SmallInt res = 0;
    TVmxRelation* r = s.Open(Dir + want.Table, &res);
    ASSERT_NE(r, nullptr) << res;
    TVmxDataFile& d = *r->DataFile;
    EXPECT_EQ(d.Level, 3);
    ASSERT_EQ(r->ColumnCount(), Integer(want.Fields.size()));
    for (std::size_t c = 0; c < want.Fields.size(); ++c) {
      const Field& f = want.Fields[c];
      SCOPED_TRACE(f.Name);
      std::string name;
      r->GetColumnName(int(c + 1), name);
      EXPECT_EQ(name, f.Name);
      const TVmxFieldDesc& desc = d.Desc(r->FieldNoOfColumn(int(c + 1)));
      EXPECT_EQ(desc.FieldType, f.Type);
      // The programs bind exactly this width; another would be refused when they open the table.
      if (f.Type == vftString) {
        EXPECT_EQ(int(desc.Size), f.Width);
      }
      // Dates and numbers may be empty (an open absence has no Time_In).
      const bool nullable = f.Type == vftDate || f.Type == vftDateTime || f.Type == vftInteger;
      EXPECT_EQ(FieldHasNullMarker(desc), nullable);
    }
    std::vector<std::string> files, specs;
    for (int i = r->FirstIndex(); i <= r->IndexCount; ++i) {
      ASSERT_TRUE(r->IndexReady(i, false)) << i;
      files.push_back(r->Indexes[std::size_t(i)]->FileName);
      std::string spec;
      r->GetIndexSpecification(i, false, spec, i == 1 && d.HasAutoInc, false);
      specs.push_back(spec);
      // Many rows share a name or a time.
      EXPECT_FALSE(r->Indexes[std::size_t(i)]->Unique) << files.back();
    }
    EXPECT_EQ(files, want.IndexFiles);
    EXPECT_EQ(specs, want.IndexSpecs);
    s.Close(r);
    EXPECT_EQ(CheckTableIntegrity(Dir + want.Table), "");
  }
  // The history log's indexes get pages large enough for millions of rows (512-byte pages stop the
  // record numbers' index near 1.6 million, 4096-byte ones a name index near 2 million); the
  // board's index keeps the programs' 4096.
  const std::pair<const char*, int> pageSizes[] = {{"EventLog.inr", 1024}, {"EventLog.id", 8192},
                                                   {"Logonidx.ind", 8192}, {"Outidx.ind", 8192},
                                                   {"Inidx.ind", 8192},    {"LogonRecNo.ind", 8192},
                                                   {"Namesidx.ind", 4096}};
  for (const auto& [file, size] : pageSizes) {
    std::ifstream in(Dir + file, std::ios::binary);
    unsigned char word[2] = {};
    in.read(reinterpret_cast<char*>(word), 2);
    EXPECT_EQ(word[0] | (word[1] << 8), size) << file;
  }
}

// ---- Rows ----------------------------------------------------------------------------------------

TEST_F(AppTablesTest, TitlesAndReturnTimesReadBackWholeInRecordOrder) {
  ASSERT_EQ(CreateAppTables(Dir), "");
  TFolderSession s(Dir);
  TVmxRelation* choices = s.Open(Dir + "Choices.dat");
  ASSERT_NE(choices, nullptr);
  ASSERT_EQ(choices->GetRecordCount(), 9);
  const std::vector<std::string> titles{"In",           "Lunch",    "In Meeting", "At Job Site", "With Customer",
                                        "Medical / Sick", "Gone For The Day", "Vacation", "Other"};
  EachRow(*choices, [&](Integer n) {
    EXPECT_EQ(Number(*choices, "EventNumber"), n);
    EXPECT_EQ(Text(*choices, "EventName"), titles[std::size_t(n - 1)]);  // 16 characters fit whole
  });

  TVmxRelation* backAt = s.Open(Dir + "BackAt.dat");
  ASSERT_NE(backAt, nullptr);
  ASSERT_EQ(backAt->GetRecordCount(), 24);
  std::vector<std::string> times;
  EachRow(*backAt, [&](Integer) { times.push_back(Text(*backAt, "ReturnTime")); });
  ASSERT_EQ(times.size(), 24u);
  EXPECT_EQ(times.front(), "7:00 am");
  EXPECT_EQ(times[10], "12:00 pm");
  EXPECT_EQ(times.back(), "6:30 pm");

  TVmxRelation* board = s.Open(Dir + "Abrelo.dat");
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(board->GetRecordCount(), 0);
  TVmxRelation* log = s.Open(Dir + "EventLog.dat");
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->GetRecordCount(), 0);
}

// What the status-change service does to the two shared tables: board rows with memo comments and
// return dates, history rows with an open absence (no Time_In), a closed one, and an overwrite.
// The indexes follow every step.
TEST_F(AppTablesTest, BoardAndHistoryRowsKeepTheirIndexes) {
  ASSERT_EQ(CreateAppTables(Dir), "");
  TFolderSession s(Dir);
  TVmxRelation* board = s.Open(Dir + "Abrelo.dat");
  ASSERT_NE(board, nullptr);
  const char* people[] = {"Torben Quillane-414", "Ada O'Neil", "Bo \"Doc\" Varga", "Ada Brisk"};
  for (const char* name : people) {
    board->DataFile->ClearRecord();
    board->DataFile->SetColumnString(board->RecordBuffer(), board->ColumnByName("EmpName"), name);
    board->DataFile->SetColumnString(board->RecordBuffer(), board->ColumnByName("Situation"), "In");
    ASSERT_EQ(board->AppendRecord(true, 0), 0) << name;
  }
  // One person goes out for the day with a comment.
  ASSERT_EQ(board->GoToRecord(1), 0);
  const std::vector<Byte> old(board->RecordBuffer(), board->RecordBuffer() + board->DataFile->RecordSize);
  board->DataFile->SetColumnString(board->RecordBuffer(), board->ColumnByName("Situation"), "Gone For The Day");
  board->DataFile->SetColumnString(board->RecordBuffer(), board->ColumnByName("Back_At"), "?");
  SetMoment(*board, "Return_Date", 46370.0);
  ASSERT_EQ(board->WriteMemo(board->RecordBuffer(), board->ColumnByName("Job_Site"), "at the harbour site"), 0);
  bool keyChanged = false;
  ASSERT_EQ(board->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
  EXPECT_EQ(InIndexOrder(*board, 1, "EmpName"),
            (std::vector<std::string>{"Ada Brisk", "Ada O'Neil", "Bo \"Doc\" Varga", "Torben Quillane-414"}));
  ASSERT_EQ(board->GoToRecord(1), 0);
  bool has = false;
  EXPECT_EQ(Moment(*board, "Return_Date", has), 46370.0);
  EXPECT_TRUE(has);
  std::string memo;
  board->ReadMemo(board->RecordBuffer(), board->ColumnByName("Job_Site"), false, 1000, memo);
  EXPECT_EQ(memo, "at the harbour site");
  ASSERT_EQ(board->GoToRecord(2), 0);
  Moment(*board, "Return_Date", has);
  EXPECT_FALSE(has);  // nobody set it: the person is in

  TVmxRelation* log = s.Open(Dir + "EventLog.dat");
  ASSERT_NE(log, nullptr);
  auto addAbsence = [&](const char* name, double out, const char* situation) {
    log->DataFile->ClearRecord();
    log->DrawAutoIncValue();
    log->DataFile->SetColumnString(log->RecordBuffer(), log->ColumnByName("Logon"), name);
    SetMoment(*log, "Time_Out", out);
    SetMoment(*log, "Time_In", 0, true);
    log->DataFile->SetColumnString(log->RecordBuffer(), log->ColumnByName("Situation"), situation);
    // The history keeps 35 characters of the board's comment.
    log->DataFile->SetColumnString(log->RecordBuffer(), log->ColumnByName("Job_Site"),
                                   "a comment far longer than the thirty-five characters kept");
    ASSERT_EQ(log->AppendRecord(true, 0), 0) << name;
  };
  addAbsence("Torben Quillane-414", 46369.40, "Lunch");
  addAbsence("Ada O'Neil", 46369.50, "In Meeting");
  addAbsence("Torben Quillane-414", 46369.60, "Gone For The Day");

  // Close Torben's first absence, overwrite Ada's open one.
  ASSERT_EQ(log->GoToRecord(1), 0);
  std::vector<Byte> before(log->RecordBuffer(), log->RecordBuffer() + log->DataFile->RecordSize);
  SetMoment(*log, "Time_In", 46369.45);
  ASSERT_EQ(log->PostRecord(before.data(), keyChanged, 0, true, true, false), 0);
  ASSERT_EQ(log->GoToRecord(2), 0);
  before.assign(log->RecordBuffer(), log->RecordBuffer() + log->DataFile->RecordSize);
  log->DataFile->SetColumnString(log->RecordBuffer(), log->ColumnByName("Situation"), "Vacation");
  SetMoment(*log, "Time_Out", 46369.65);
  ASSERT_EQ(log->PostRecord(before.data(), keyChanged, 0, true, true, false), 0);

  struct Row {
    Integer RecNo;
    std::string Logon, Situation;
    bool Open;
  };
  const Row want[] = {{1, "Torben Quillane-414", "Lunch", false},
                      {2, "Ada O'Neil", "Vacation", true},
                      {3, "Torben Quillane-414", "Gone For The Day", true}};
  EachRow(*log, [&](Integer n) {
    const Row& w = want[n - 1];
    EXPECT_EQ(Number(*log, "TheRecNo"), w.RecNo);
    EXPECT_EQ(Text(*log, "Logon"), w.Logon);
    EXPECT_EQ(Text(*log, "Situation"), w.Situation);
    EXPECT_EQ(Text(*log, "Job_Site"), "a comment far longer than the thirt");
    bool hasIn = false;
    Moment(*log, "Time_In", hasIn);
    EXPECT_EQ(hasIn, !w.Open) << n;
  });
  EXPECT_EQ(InIndexOrder(*log, log->FindIndexByName("Logonidx.ind"), "Logon"),
            (std::vector<std::string>{"Ada O'Neil", "Torben Quillane-414", "Torben Quillane-414"}));
  // Time_Out order follows the overwritten time of Ada's row.
  EXPECT_EQ(InIndexOrder(*log, log->FindIndexByName("Outidx.ind"), "Situation"),
            (std::vector<std::string>{"Lunch", "Gone For The Day", "Vacation"}));
  s.Close(board);
  s.Close(log);
  for (const char* table : {"Abrelo.dat", "EventLog.dat"}) EXPECT_EQ(CheckTableIntegrity(Dir + table), "") << table;
}

// The receptionist program keeps two sessions on the folder: history rows are written through one
// and looked up through the other. Each sees the other's rows, in index order, at its next read.
TEST_F(AppTablesTest, TwoSessionsShareTheHistoryAndItsIndexes) {
  ASSERT_EQ(CreateAppTables(Dir), "");
  TFolderSession lookups(Dir), writes(Dir);
  TVmxRelation* a = lookups.Open(Dir + "EventLog.dat");
  TVmxRelation* b = writes.Open(Dir + "EventLog.dat");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const int logonIdx = a->FindIndexByName("Logonidx.ind");
  EXPECT_EQ(InIndexOrder(*a, logonIdx, "Logon"), std::vector<std::string>{});
  for (const char* name : {"Mira Holt", "Ada O'Neil", "Mira Holt"}) {
    b->DataFile->ClearRecord();
    b->DrawAutoIncValue();
    b->DataFile->SetColumnString(b->RecordBuffer(), b->ColumnByName("Logon"), name);
    SetMoment(*b, "Time_Out", 46369.5);
    ASSERT_EQ(b->AppendRecord(true, 0), 0) << name;
  }
  EXPECT_EQ(InIndexOrder(*a, logonIdx, "Logon"),
            (std::vector<std::string>{"Ada O'Neil", "Mira Holt", "Mira Holt"}));
  // The first session closes Mira's newest absence; the second reads the return time.
  ASSERT_EQ(a->GoToRecord(3), 0);
  EXPECT_EQ(Number(*a, "TheRecNo"), 3);
  const std::vector<Byte> old(a->RecordBuffer(), a->RecordBuffer() + a->DataFile->RecordSize);
  SetMoment(*a, "Time_In", 46369.7);
  bool keyChanged = false;
  ASSERT_EQ(a->PostRecord(old.data(), keyChanged, 0, true, true, false), 0);
  ASSERT_EQ(b->GoToRecord(3), 0);
  bool has = false;
  EXPECT_EQ(Moment(*b, "Time_In", has), 46369.7);
  EXPECT_TRUE(has);
  lookups.Close(a);
  writes.Close(b);
  EXPECT_EQ(CheckTableIntegrity(Dir + "EventLog.dat"), "");
}

// The history's name and row number index deleted under a folder: the table opens and reads in its
// other orders, and a write is refused whole (the row is neither stored nor half-indexed), until
// a program's repair makes the index again.
TEST_F(AppTablesTest, AMissingNameAndRowNumberIndexRefusesWritesAndLosesNothing) {
  ASSERT_EQ(CreateAppTables(Dir), "");
  auto append = [](TVmxRelation& Log, const char* Name) {
    Log.DataFile->ClearRecord();
    Log.DrawAutoIncValue();
    Log.DataFile->SetColumnString(Log.RecordBuffer(), Log.ColumnByName("Logon"), Name);
    SetMoment(Log, "Time_Out", 46369.5);
    return Log.AppendRecord(true, 0);
  };
  {
    TFolderSession s(Dir);
    TVmxRelation* log = s.Open(Dir + "EventLog.dat");
    ASSERT_NE(log, nullptr);
    for (const char* name : {"Mira Holt", "Ada O'Neil", "Mira Holt"}) ASSERT_EQ(append(*log, name), 0) << name;
    s.Close(log);
  }
  ASSERT_TRUE(fs::remove(Dir + "LogonRecNo.ind"));
  TFolderSession s(Dir);
  SmallInt opened = 0;
  TVmxRelation* log = s.Open(Dir + "EventLog.dat", &opened);
  ASSERT_NE(log, nullptr) << opened;
  EXPECT_EQ(InIndexOrder(*log, log->FindIndexByName("Logonidx.ind"), "Logon"),
            (std::vector<std::string>{"Ada O'Neil", "Mira Holt", "Mira Holt"}));
  EXPECT_NE(append(*log, "Ada O'Neil"), 0);
  EXPECT_EQ(log->GetRecordCount(), 3);
  EXPECT_EQ(InIndexOrder(*log, log->FindIndexByName("Logonidx.ind"), "Logon"),
            (std::vector<std::string>{"Ada O'Neil", "Mira Holt", "Mira Holt"}));
  EXPECT_EQ(InIndexOrder(*log, log->FindIndexByName("Outidx.ind"), "Logon").size(), 3u);
  EachRow(*log, [&](Integer n) { EXPECT_EQ(Number(*log, "TheRecNo"), n); });
  s.Close(log);
  EXPECT_FALSE(fs::exists(Dir + "LogonRecNo.ind"));
}

// ---- Refusals ------------------------------------------------------------------------------------

TEST_F(AppTablesTest, RefusesAFolderThatHoldsAnyOfTheTablesAndChangesNothing) {
  const char* present[] = {"Abrelo.dat", "Abrelo.mmo", "Namesidx.ind", "EventLog.dat", "EventLog.inr", "EventLog.id",
                           "Logonidx.ind", "Outidx.ind", "Inidx.ind", "LogonRecNo.ind", "Choices.dat", "BackAt.dat"};
  for (const char* name : present) {
    SCOPED_TRACE(name);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    std::ofstream(Dir + name) << "someone's data";
    const auto before = Snapshot();
    const std::string error = CreateAppTables(Dir);
    EXPECT_NE(error.find(name), std::string::npos) << error;
    EXPECT_EQ(Snapshot(), before);
  }
  // A whole folder made earlier is refused as well: its rows stay.
  fs::remove_all(Dir);
  fs::create_directories(Dir);
  ASSERT_EQ(CreateAppTables(Dir), "");
  const auto made = Snapshot();
  EXPECT_NE(CreateAppTables(Dir), "");
  EXPECT_EQ(Snapshot(), made);

  EXPECT_NE(CreateAppTables(Dir + "missing/").find("does not exist"), std::string::npos);
  EXPECT_FALSE(fs::exists(Dir + "missing"));
}

// A failure half-way (here: the history table's lock file cannot be made, so its indexes cannot be
// added) removes what the run made and leaves what was there before.
TEST_F(AppTablesTest, AFailedRunLeavesTheFolderAsItWas) {
  fs::create_directories(Dir + "EventLog.net");
  std::ofstream(Dir + "notes.txt") << "keep me";
  const auto before = Snapshot();
  const std::string error = CreateAppTables(Dir);
  EXPECT_NE(error, "");
  EXPECT_NE(error.find("EventLog.dat"), std::string::npos) << error;
  EXPECT_EQ(Snapshot(), before);
}

// ---- The tool ------------------------------------------------------------------------------------

// Runs the tool with Args; its exit status, standard output and error in Out.
int RunTool(const std::vector<std::string>& Args, std::string& Out) {
  testsupport::TChildProcess tool("../../inout_make_tables", Args, {.Input = false, .ErrorToOutput = true, .Env = {}});
  Out = tool.ReadToEnd(600000);
  return tool.Wait();
}

TEST_F(AppTablesTest, ToolMakesAFolderOnceAndExplainsRefusals) {
  std::string out;
  ASSERT_EQ(RunTool({Dir.substr(0, Dir.size() - 1)}, out), 0) << out;  // no trailing delimiter
  for (const char* table : {"Abrelo.dat", "EventLog.dat", "Choices.dat", "BackAt.dat"})
    EXPECT_EQ(CheckTableIntegrity(Dir + table), "") << table;
  {
    TFolderSession s(Dir);
    TVmxRelation* choices = s.Open(Dir + "Choices.dat");
    ASSERT_NE(choices, nullptr);
    EXPECT_EQ(choices->GetRecordCount(), 9);
  }
  const auto made = Snapshot();
  EXPECT_EQ(RunTool({Dir}, out), 1);
  EXPECT_NE(out.find("Abrelo.dat"), std::string::npos) << out;
  EXPECT_EQ(Snapshot(), made);
  EXPECT_EQ(RunTool({}, out), 2);
  EXPECT_NE(out.find("usage"), std::string::npos) << out;
}

// A bigger office: the people asked for, and the history rows asked for (the year before today, in
// the order they happened) with the open absences of those out on top; a count that is not a
// positive whole number is a wrong command line.
TEST_F(AppTablesTest, ToolMakesAnOfficeOfTheSizeAskedFor) {
  std::string out;
  for (const std::vector<std::string>& Wrong :
       std::vector<std::vector<std::string>>{{"--people", "0", Dir}, {"--history", "12x", Dir}, {"--people", Dir}})
    EXPECT_EQ(RunTool(Wrong, out), 2) << Wrong[0] << " " << Wrong[1];
  ASSERT_EQ(RunTool({"--people", "50", "--history", "300", Dir}, out), 0) << out;
  TFolderSession s(Dir);
  TVmxRelation* board = s.Open(Dir + "Abrelo.dat");
  TVmxRelation* log = s.Open(Dir + "EventLog.dat");
  ASSERT_NE(board, nullptr);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(board->GetRecordCount(), 50);
  EXPECT_EQ(log->GetRecordCount(), 300 + 13);  // every fourth of 50 is out
  for (const char* table : {"Abrelo.dat", "EventLog.dat"}) EXPECT_EQ(CheckTableIntegrity(Dir + table), "") << table;
}

// A relative folder is taken against the current folder once (not again against itself), and a
// folder not there yet is made with the folders above it.
TEST_F(AppTablesTest, ToolTakesARelativeFolderAndMakesItWhenMissing) {
  const std::string Relative = fs::relative(Dir + "new/demo", fs::current_path()).string();
  ASSERT_NE(Relative[0], '/');
  std::string out;
  ASSERT_EQ(RunTool({"--demo", Relative}, out), 0) << out;
  for (const char* table : {"Abrelo.dat", "EventLog.dat", "Choices.dat", "BackAt.dat"})
    EXPECT_EQ(CheckTableIntegrity(Dir + "new/demo/" + table), "") << table;
  TFolderSession s(Dir + "new/demo/");
  TVmxRelation* board = s.Open(Dir + "new/demo/Abrelo.dat");
  ASSERT_NE(board, nullptr);
  EXPECT_GT(board->GetRecordCount(), 10);
}

// A disk too small for the office asked for: the run fails naming the full disk, and leaves nothing of what it made,
// neither the tables it had filled half-way nor the folders it made; a folder that was there keeps
// what it held. Needs a small file system of its own, mounted here (as root; skipped otherwise).
TEST_F(AppTablesTest, ToolOnADiskTooSmallLeavesNothingOfWhatItMade) {
  const std::string Small = Dir + "small";
  fs::create_directories(Small);
  if (::mount("tmpfs", Small.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  struct TCase {
    const char* What;
    std::string Folder;  // inside the small disk
    bool There;          // the folder is there before, with a file of its own
  };
  const TCase Cases[] = {
      {"folders made by the run", Small + "/office/desk", false},
      {"a folder that was there", Small + "/kept", true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    if (C.There) {
      fs::create_directories(C.Folder);
      std::ofstream(C.Folder + "/notes.txt") << "kept";
    }
    std::string out;
    EXPECT_EQ(RunTool({"--people", "1000", "--history", "20000", C.Folder}, out), 1) << out;
    // One sentence a person reads: the step, then the full disk, then the folder as it was.
    EXPECT_NE(out.find("inout_make_tables: cannot add the demo rows: The disk is full"), std::string::npos) << out;
    EXPECT_EQ(out.find("dataset"), std::string::npos) << out;
    EXPECT_EQ(out.find(".;"), std::string::npos) << out;
    std::vector<std::string> Left;
    for (const auto& Entry : fs::recursive_directory_iterator(Small))
      Left.push_back(fs::relative(Entry.path(), Small).string());
    std::sort(Left.begin(), Left.end());
    const std::vector<std::string> Kept = C.There ? std::vector<std::string>{"kept", "kept/notes.txt"}
                                                  : std::vector<std::string>{};
    EXPECT_EQ(Left, Kept) << out;
    fs::remove_all(C.Folder);
  }
  ::umount(Small.c_str());
}

// A disk with only a few pages left, and a disk mounted read-only: the run fails naming the full
// disk or the write protection (not a memo file that cannot be opened, nor a failed write as if the
// disk were broken), and leaves nothing of what it made. Needs a small file system of its own,
// mounted here (as root; skipped otherwise).
TEST_F(AppTablesTest, ToolNamesAFullOrWriteProtectedDiskAndLeavesNothing) {
  const std::string Small = Dir + "small";
  fs::create_directories(Small);
  if (::mount("tmpfs", Small.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  struct TUnmount {
    std::string Path;
    ~TUnmount() { ::umount(Path.c_str()); }
  } Unmount{Small};
  const auto Left = [&] {
    std::vector<std::string> Names;
    for (const auto& Entry : fs::recursive_directory_iterator(Small))
      Names.push_back(fs::relative(Entry.path(), Small).string());
    std::sort(Names.begin(), Names.end());
    return Names;
  };
  const auto Fill = [&](std::uintmax_t Free) {
    fs::remove(Small + "/fill");
    std::ofstream(Small + "/fill", std::ios::binary) << std::string(64 * 1024 - Free, 'x');
  };
  for (const std::uintmax_t Free : {std::uintmax_t(0), std::uintmax_t(4096), std::uintmax_t(12288)}) {
    SCOPED_TRACE(std::to_string(Free) + " bytes free");
    Fill(Free);
    std::string out;
    EXPECT_EQ(RunTool({Small + "/office"}, out), 1) << out;
    EXPECT_NE(out.find("The disk is full"), std::string::npos) << out;
    EXPECT_EQ(out.find("Cannot open memo file"), std::string::npos) << out;
    EXPECT_EQ(out.find(".;"), std::string::npos) << out;
    EXPECT_EQ(Left(), std::vector<std::string>{"fill"}) << out;
  }
  fs::remove(Small + "/fill");
  fs::create_directories(Small + "/kept");
  ASSERT_EQ(::mount("tmpfs", Small.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
  for (const char* Folder : {"/kept", "/office"}) {
    SCOPED_TRACE(Folder);
    std::string out;
    EXPECT_EQ(RunTool({Small + Folder}, out), 1) << out;
    EXPECT_TRUE(out.find("write-protected") != std::string::npos || out.find("write protected") != std::string::npos)
        << out;
    EXPECT_EQ(out.find("Error while writing"), std::string::npos) << out;
    EXPECT_EQ(out.find(".;"), std::string::npos) << out;
    EXPECT_EQ(Left(), std::vector<std::string>{"kept"}) << out;
  }
}

}  // namespace
