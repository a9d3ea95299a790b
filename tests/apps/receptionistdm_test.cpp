// The receptionist's data module on real table files: out statuses overwrite the open history row
// or append one, check-in closes the newest row and resets the board row, the return date of "Gone
// For The Day", the bulk flag, the log-size warning and the boxes of a failed write (both once the
// change's locks are given back), names with quotes, and the start-up opening.
#include "receptionist/uDataModule.h"

#include <cerrno>
#include <optional>

#include "AppFolderFixture.h"
#include "engine/session/VmxSession.h"
#include "framework/os/Files.h"
#include "office/uRepairAdvice.h"
#include "office/uStatusChangeLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FullDiskFileSystem.h"
#include "tests/support/IndexFileBytes.h"
#include "tests/support/LostShare.h"
#include "tests/support/RelationTestSupport.h"

namespace {

using namespace apptest;
using receptionist::Tdm1;

class ReceptionistDmTest : public DataModuleTest<Tdm1> {
 protected:
  void TearDown() override {
    receptionist::bBulkChange = false;
    DataModuleTest::TearDown();
  }
  // Opens the main tables with the given people on the board (all in).
  void OpenWith(const std::vector<std::string>& People) {
    // The board is empty when the tables open.
    Dialogs->Expect("Please click \"Add\" on the menu bar*", mrOk);
    Dm->openTables();
    AddPeopleIn(*Dm->mainTblAbrelo1, People);
  }
  void Select(const std::string& Name) {
    ASSERT_TRUE(Dm->mainTblAbrelo1->Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
  }
  void SetComment(const std::string& Text) {
    Dm->mainTblAbrelo1->Edit();
    Dm->mainTblAbrelo1->FieldByName("Job_Site")->SetAsString(Text);
    Dm->mainTblAbrelo1->Post();
  }
  std::vector<THistoryRow> History() { return HistoryRows(Dm->eventlogTblEventLog1); }
  std::string HistoryText() {
    std::string Text;
    for (const THistoryRow& R : History())
      Text += std::to_string(R.RecNo) + " " + R.Logon + " " + R.Situation + (R.Open ? " open " : " closed ") +
              std::to_string(R.TimeOut) + "\n";
    return Text;
  }
  std::vector<THistoryRow> HistoryOf(const std::string& Name) {
    std::vector<THistoryRow> Out;
    for (const THistoryRow& R : History())
      if (R.Logon == Name) Out.push_back(R);
    return Out;
  }
};

TEST_F(ReceptionistDmTest, OutStatusesOverwriteTheOpenRowAndCheckInClosesIt) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  Select("Ann Peel");
  // No history yet: the first absence appends a row.
  Dm->CollectTheInfo("Lunch");
  auto Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_TRUE(Rows[0].Open);
  EXPECT_EQ(Rows[0].Situation, "Lunch");
  EXPECT_EQ(Board("Situation"), "Lunch");
  EXPECT_EQ(Board("Back_At"), "?");
  EXPECT_EQ(Dm->mainTblAbrelo1->FieldByName("Return_Date")->AsDateTime(), EncodeDate(2026, 12, 7));
  const Integer First = Rows[0].RecNo;

  // Another out status while the absence is open overwrites that row, comment cut to the field.
  Clock.Advance(60000);
  SetComment(std::string(40, 'c'));
  Dm->CollectTheInfo("In Meeting");
  Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].RecNo, First);
  EXPECT_EQ(Rows[0].Situation, "In Meeting");
  EXPECT_EQ(Rows[0].JobSite, std::string(35, 'c'));
  EXPECT_GT(Rows[0].TimeOut, Clock.Now() - 1.0 / 86400 / 2);
  EXPECT_TRUE(Rows[0].Open);

  // Back in: the row closes, the board row is reset; the comment stays on No.
  Clock.Advance(60000);
  Dialogs->Expect("Do you wish to have the notes or comments cleared?", mrNo);
  Dm->Check_IN();
  Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_FALSE(Rows[0].Open);
  const TDateTime Returned = Rows[0].TimeIn;
  EXPECT_EQ(Board("Situation"), "In");
  EXPECT_EQ(Board("Back_At"), "");
  EXPECT_TRUE(Dm->mainTblAbrelo1->FieldByName("Return_Date")->IsNull());
  EXPECT_EQ(Board("Job_Site"), std::string(40, 'c'));

  // A second check-in keeps the real return time; Yes clears the comment.
  Clock.Advance(3600000);
  Dialogs->Expect("Do you wish to have the notes or comments cleared?", mrYes);
  Dm->Check_IN();
  EXPECT_EQ(HistoryOf("Ann Peel")[0].TimeIn, Returned);
  EXPECT_EQ(Board("Job_Site"), "");

  // The newest row is closed: the next out status gets a new row; Bob's rows are his own.
  Dm->CollectTheInfo("Vacation");
  Select("Bob Marsh");
  Dm->CollectTheInfo("Other");
  Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_FALSE(Rows[0].Open);
  EXPECT_TRUE(Rows[1].Open);
  EXPECT_EQ(Rows[1].Situation, "Vacation");
  EXPECT_EQ(HistoryOf("Bob Marsh").size(), 1u);
  // The changes open the history in record order for themselves and leave it closed in its own.
  EXPECT_FALSE(Dm->eventlogTblEventLog1->Active());
  EXPECT_EQ(Dm->eventlogTblEventLog1->IndexName(), "Logonidx.ind");
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(ReceptionistDmTest, GoneForTheDayReturnsOnTheNextWeekday) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  Select("Ann Peel");
  struct Case {
    Word Day;  // December 2026: the 7th is a Monday
    const char* Status;
    Integer Days;
  };
  const Case Cases[] = {
      {7, "Gone For The Day", 1},  {8, "Gone For The Day", 1},  {9, "Gone For The Day", 1},
      {10, "Gone For The Day", 1}, {11, "Gone For The Day", 3}, {12, "Gone For The Day", 2},
      {13, "Gone For The Day", 1}, {11, "GONE FOR THE DAY", 0}, {11, "gone for the day", 0},
      {11, "Lunch", 0},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Day) + " " + C.Status);
    SetDay(2026, 12, C.Day);
    Dm->CollectTheInfo(C.Status);
    EXPECT_EQ(Board("Situation"), C.Status);
    EXPECT_EQ(Dm->mainTblAbrelo1->FieldByName("Return_Date")->AsDateTime(), EncodeDate(2026, 12, C.Day) + C.Days);
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(ReceptionistDmTest, BulkChangeNeitherAsksNorMarksTheReturnTime) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  struct Case {
    const char* Comment;
    bool Bulk;
    bool Asked;
  };
  for (const Case C : {Case{"", false, false}, Case{"at the bank", false, true}, Case{"at the bank", true, false}}) {
    SCOPED_TRACE(std::string(C.Comment) + (C.Bulk ? " bulk" : ""));
    Select("Ann Peel");
    SetComment(C.Comment);
    Dm->mainTblAbrelo1->Edit();
    Dm->mainTblAbrelo1->FieldByName("Back_At")->SetAsString("7:00 am");
    Dm->mainTblAbrelo1->Post();
    receptionist::bBulkChange = C.Bulk;
    Dm->CollectTheInfo("Lunch");
    EXPECT_EQ(Board("Back_At"), C.Bulk ? "7:00 am" : "?");
    if (C.Asked) Dialogs->Expect("Do you wish to have the notes or comments cleared?", mrNo);
    const size_t Before = Dialogs->Transcript().size();
    Dm->Check_IN();
    EXPECT_EQ(Dialogs->Transcript().size() - Before, C.Asked ? 1u : 0u);
    EXPECT_EQ(Board("Situation"), "In");
    EXPECT_EQ(Board("Job_Site"), C.Comment);
    receptionist::bBulkChange = false;
  }
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(ReceptionistDmTest, NamesWithQuotesAndApostrophesFindTheirRows) {
  const std::vector<std::string> Names{"Ann \"Red\" Peel", "Bob O'Marsh", "\"", "Cid \" OR 1=1 \""};
  OpenWith(Names);
  for (int Round = 0; Round < 2; ++Round)
    for (const std::string& N : Names) {
      Select(N);
      Dm->CollectTheInfo("Lunch");
      Dm->CollectTheInfo("In Meeting");
      Dm->Check_IN();
    }
  for (const std::string& N : Names) {
    SCOPED_TRACE(N);
    const auto Rows = HistoryOf(N);
    ASSERT_EQ(Rows.size(), 2u);
    EXPECT_FALSE(Rows[0].Open);
    EXPECT_FALSE(Rows[1].Open);
    EXPECT_EQ(Rows[1].Situation, "In Meeting");
  }
  EXPECT_EQ(History().size(), 2 * Names.size());
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(ReceptionistDmTest, AnOpenRowThatIsGoneGetsANewRow) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  Select("Ann Peel");
  Dm->CollectTheInfo("Lunch");
  // The row is deleted behind the service's back; the newest remaining row of nobody else counts.
  Dm->eventlogTblEventLog1->Open();
  Dm->eventlogTblEventLog1->First();
  Dm->eventlogTblEventLog1->Delete();
  Dm->eventlogTblEventLog1->Close();
  Select("Bob Marsh");
  Dm->CollectTheInfo("Lunch");
  Select("Ann Peel");
  Dm->CollectTheInfo("Vacation");
  const auto Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 1u);
  EXPECT_EQ(Rows[0].Situation, "Vacation");
  EXPECT_TRUE(Rows[0].Open);
  EXPECT_EQ(Board("Situation"), "Vacation");
}

// The person's newest history row is looked up afresh at every change, while this program's
// sessions keep the history open between changes: a row another program appended meanwhile is the
// one the next out status overwrites and the next check-in closes.
TEST_F(ReceptionistDmTest, ARowAnotherProgramAppendedIsTheOneTheNextChangeTakes) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  Select("Ann Peel");
  Dm->CollectTheInfo("Lunch");
  Dm->Check_IN();
  testsupport::TChildProcess Other("component_helper", {});
  const auto Ask = [&](const std::string& Command) {
    ASSERT_TRUE(Other.Send(Command));
    const auto Line = Other.ReadLine(60000);
    ASSERT_TRUE(Line && Line->rfind("ok", 0) == 0) << Command << ": " << Line.value_or("no answer");
  };
  const auto AppendOpenRow = [&](const std::string& Name, const std::string& Situation) {
    Ask("append");
    Ask("set Logon " + Name);
    Ask("set Situation " + Situation);
    Ask("post");
  };
  Ask("open " + Dir + " EventLog.dat");
  AppendOpenRow("Ann Peel", "Vacation");
  AppendOpenRow("Bob Marsh", "Lunch");
  Select("Ann Peel");
  EXPECT_EQ(Dm->CollectTheInfo("Medical / Sick"), office::TStatusChangeResult::Recorded);
  auto Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_FALSE(Rows[0].Open);
  EXPECT_TRUE(Rows[1].Open);
  EXPECT_EQ(Rows[1].Situation, "Medical / Sick");

  AppendOpenRow("Ann Peel", "Other");
  EXPECT_EQ(Dm->Check_IN(), office::TStatusChangeResult::Recorded);
  Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 3u);
  // The row before stays open: only the newest is closed, as it would be after the other
  // program's own change.
  EXPECT_TRUE(Rows[1].Open);
  EXPECT_FALSE(Rows[2].Open);
  EXPECT_EQ(Rows[2].Situation, "Other");
  Other.Send("exit");
  Other.Wait();
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(ReceptionistDmTest, MoreThan15000HistoryRowsWarnAtEveryAppendOutsideBulkChanges) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  TVmxTable* Log = Dm->eventlogTblEventLog1;
  Log->Open();
  for (Integer I = 0; I < office::MaxHistoryRows - 1; ++I) {
    Log->Append();
    Log->FieldByName("Logon")->SetAsString("Old Timer");
    Log->FieldByName("Situation")->SetAsString("Lunch");
    Log->FieldByName("Time_In")->SetAsDateTime(Clock.Now());
    Log->Post();
  }
  Log->Close();
  const char* Warning = "Warning!  There are more than 15,000 records in the \"History Logs\" !*EMPTY LOGS";
  // The box waits for the person: by then the change is stored, the board row is let go of and the
  // status-change lock is free, so that no other program waits for the box to be closed.
  std::vector<std::string> SeenAtWarning;
  Dialogs->Driver = [&](const TDialogRequest& R) -> std::optional<TDialogAnswer> {
    if (R.Text.rfind("Warning!  There are more than 15,000 records", 0) == 0) {
      const TStatusChangeLock Other(0);
      SeenAtWarning.push_back(std::string(Other.Held() ? "free" : "held") + " " + Board("Situation") + " " +
                              (Dm->mainTblAbrelo1->State() == dsBrowse ? "browsing" : "editing"));
    }
    return std::nullopt;
  };
  Select("Ann Peel");
  Dm->CollectTheInfo("Lunch");  // the 15,000th row: no warning yet
  Dm->Check_IN();
  Dialogs->Expect(Warning, mrOk);
  Dm->CollectTheInfo("Lunch");
  Dm->Check_IN();
  receptionist::bBulkChange = true;
  Dm->CollectTheInfo("Lunch");
  Dm->Check_IN();
  receptionist::bBulkChange = false;
  Dialogs->Expect(Warning, mrOk);
  Dm->CollectTheInfo("Lunch");
  EXPECT_EQ(Board("Situation"), "Lunch");
  EXPECT_EQ(SeenAtWarning, (std::vector<std::string>{"free Lunch browsing", "free Lunch browsing"}));
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// A write that fails (the history's or the board's) is told in boxes that come once the change has
// given its locks back, so that no other program's status change waits for the person to close
// them. Nothing is lost: a board row that could not be written stays in edit with the change's
// values, and its later post leaves the board and the history in step.
TEST_F(ReceptionistDmTest, AFailedWriteIsToldOnceTheChangesLocksAreGivenBack) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  struct TCase {
    const char* What;
    const char* Status;  // "In": a check-in
    bool OutBefore;      // Ann is first set out (an open history row to overwrite or close)
    bool HistoryFails;   // otherwise the board row's write fails
    std::vector<std::string> Boxes;
  };
  const std::string Advice = RepairAdviceText(), Cause = "The disk is full";
  const TCase Cases[] = {
      {"absence appended, history fails", "Lunch", false, true, {"*appending new record*", Advice, Cause}},
      {"open row overwritten, history fails", "Vacation", true, true, {"*collecting info*", Advice, Cause}},
      {"absence, board fails", "Lunch", false, false, {"*UpDate Abrelo Table*", Advice, Cause}},
      {"check-in, history fails", "In", true, true, {"*Check_IN routine*", Advice}},
      {"check-in, board fails", "In", true, false, {"*checking an individual back*", Advice}},
  };
  // At each box: whether another program could take the status-change lock, and the board row.
  std::vector<std::string> Seen;
  Dialogs->Driver = [&](const TDialogRequest&) -> std::optional<TDialogAnswer> {
    const TStatusChangeLock Other(0);
    Seen.push_back(std::string(Other.Held() ? "free " : "held ") +
                   (Dm->mainTblAbrelo1->State() == dsBrowse ? "browsing" : "editing ") +
                   (Dm->mainTblAbrelo1->State() == dsBrowse ? "" : Board("Situation")));
    return std::nullopt;
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    Select("Ann Peel");
    const bool Out = Board("Situation") != "In";
    if (C.OutBefore != Out) {
      ASSERT_EQ(C.OutBefore ? Dm->CollectTheInfo("Lunch") : Dm->Check_IN(), office::TStatusChangeResult::Recorded);
    }
    const std::string Before = HistoryText();
    Seen.clear();
    TVmxTable* Failing = C.HistoryFails ? Dm->eventlogTblEventLog1 : Dm->mainTblAbrelo1;
    Failing->BeforePost = [&Cause](TDataSet*) { throw EDatabaseError(Cause); };
    for (const std::string& Box : C.Boxes) Dialogs->Expect(Box, mrOk);
    const auto Result = C.Status == std::string("In") ? Dm->Check_IN() : Dm->CollectTheInfo(C.Status);
    Failing->BeforePost = nullptr;
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_NE(Result, office::TStatusChangeResult::Recorded);
    EXPECT_NE(Result, office::TStatusChangeResult::Busy);
    const std::string AtBox = C.HistoryFails ? "free browsing" : std::string("free editing ") + C.Status;
    EXPECT_EQ(Seen, std::vector<std::string>(C.Boxes.size(), AtBox));
    if (C.HistoryFails) {
      EXPECT_EQ(HistoryText(), Before);
      continue;
    }
    // The board row kept what it could not write: posted now, it agrees with the history.
    ASSERT_EQ(Dm->mainTblAbrelo1->State(), dsEdit);
    Dm->mainTblAbrelo1->Post();
    const std::vector<THistoryRow> Rows = HistoryOf("Ann Peel");
    ASSERT_FALSE(Rows.empty());
    EXPECT_EQ(Rows.back().Open, C.Status != std::string("In"));
    if (Rows.back().Open) {
      EXPECT_EQ(Rows.back().Situation, C.Status);
    }
    EXPECT_EQ(Board("Situation"), C.Status);
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// A full disk is not damage, nor a folder the user may not write (no rights to make files in it, or
// its disk mounted read-only): a status change either refuses tells the person so in one box, with
// the file that could not be written and that nothing was changed, without the advice to repair
// the history indexes; and nothing was changed. Once the disk takes writes again the change is made.
TEST_F(ReceptionistDmTest, AChangeTheDiskRefusesIsToldAsSuchInOneBoxAndChangesNothing) {
  std::vector<TFullDiskFileSystem*> Disks;
  for (TVmxDatabase* Db : {Dm->VmxDatabase1, Dm->VmxDatabase2}) {
    Db->Open();
    // The folder is the current one: its tables are reached through the session's file system.
    TVmxServices* Services = SessionByNumber(Db->Session())->Services.get();
    Disks.push_back(new TFullDiskFileSystem);
    if (auto* Before = dynamic_cast<TqzOSFileSystem*>(Services->FileSystem)) Disks.back()->SetBaseDir(Before->BaseDir());
    Services->SetFileSystem(Disks.back());
    Disks.push_back(new TFullDiskFileSystem);
    Services->SetOSFileSystem(Disks.back());
  }
  OpenWith({"Ann Peel", "Bob Marsh"});
  struct TRefusal {
    const char* What;
    int Errno;
    bool Full;  // the disk is full; otherwise no file may be made or opened for writing
    const char* Told;
  };
  const TRefusal Refusals[] = {
      {"full disk", ENOSPC, true,
       "The disk that holds the in/out program folder is full (or your disk quota is used up), so the change "
       "could not be written. Nothing was changed.*The disk is full (or the user's disk quota is used up): "
       "\"*EventLog.*\" cannot be written*"},
      {"no rights to write the folder", EACCES, false,
       "You have no rights to write in the in/out program folder (or its disk is write-protected), so the "
       "change could not be written. Nothing was changed.*full rights and permissions*The user has no "
       "permission to write \"*\"*"},
      {"disk mounted read-only", EROFS, false,
       "You have no rights to write in the in/out program folder*Nothing was changed.*The disk is "
       "write-protected (mounted read-only): \"*"},
  };
  struct TCase {
    const char* What;
    const char* Status;  // "In": a check-in
    bool OutBefore;      // Ann is first set out (an open history row to close)
  };
  const TCase Cases[] = {
      {"absence appended", "Lunch", false},
      {"check-in", "In", true},
  };
  for (const TRefusal& R : Refusals) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(R.What) + ", " + C.What);
      Select("Ann Peel");
      const bool Out = Board("Situation") != "In";
      if (C.OutBefore != Out) {
        ASSERT_EQ(C.OutBefore ? Dm->CollectTheInfo("Lunch") : Dm->Check_IN(),
                  office::TStatusChangeResult::Recorded);
      }
      const std::string Before = HistoryText(), BoardBefore = Board("Situation");
      for (auto* Disk : Disks) {
        Disk->Errno = R.Errno;
        if (R.Full)
          Disk->Fill();
        else
          Disk->RefuseWriteOpens = true;
      }
      Dialogs->Expect(R.Told, mrOk);
      const size_t BoxesBefore = Dialogs->Transcript().size();
      const auto Result = C.Status == std::string("In") ? Dm->Check_IN() : Dm->CollectTheInfo(C.Status);
      for (auto* Disk : Disks) {
        Disk->Free();
        Disk->RefuseWriteOpens = false;
      }
      EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
      EXPECT_EQ(Dialogs->Transcript().size(), BoxesBefore + 1) << Dialogs->TranscriptText();
      EXPECT_NE(Result, office::TStatusChangeResult::Recorded);
      EXPECT_NE(Result, office::TStatusChangeResult::Busy);
      int Refused = 0;
      for (auto* Disk : Disks) Refused += Disk->Refused;
      EXPECT_GT(Refused, 0);
      EXPECT_EQ(HistoryText(), Before);
      Select("Ann Peel");
      EXPECT_EQ(Board("Situation"), BoardBefore);
      // The disk takes writes again: the same change is made.
      EXPECT_EQ(C.Status == std::string("In") ? Dm->Check_IN() : Dm->CollectTheInfo(C.Status),
                office::TStatusChangeResult::Recorded);
      EXPECT_EQ(Board("Situation"), C.Status);
    }
  }
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

TEST_F(ReceptionistDmTest, ATenthEventTitleIsRefused) {
  Dm->choicesTblChoices1->Open();
  Dialogs->Expect("Please note only 9 events are allowed !", mrOk);
  EXPECT_THROW(Dm->choicesTblChoices1->Append(), EAbort);
  EXPECT_EQ(Dm->choicesTblChoices1->State(), dsBrowse);
  EXPECT_EQ(Dm->choicesTblChoices1->RecordCount(), 9);
  // Editing a title is fine.
  Dm->choicesTblChoices1->Last();
  Dm->choicesTblChoices1->Edit();
  Dm->choicesTblChoices1->FieldByName("EventName")->SetAsString("Elsewhere");
  Dm->choicesTblChoices1->Post();
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

// A board table that cannot be opened (gone, empty) ends the program after
// the advice that mends it: the tables tool's repair. The history's repair in the board cannot help
// a board that does not start.
struct TBoardDamage {
  const char* What;
  void (*Damage)(const std::string& Dir);
};
const TBoardDamage BoardDamages[] = {
    {"gone", [](const std::string& Dir) { fs::remove(Dir + "/Abrelo.dat"); }},
    {"empty", [](const std::string& Dir) { fs::resize_file(Dir + "/Abrelo.dat", 0); }}};

class ABoardThatCannotBeOpened : public ReceptionistDmTest, public ::testing::WithParamInterface<TBoardDamage> {};

TEST_P(ABoardThatCannotBeOpened, EndsTheProgramAfterTheTablesToolsRepairAdvice) {
  GetParam().Damage(Dir);
  Dialogs->Expect("In the receptionist program an error occurred opening the main  \"Abrelo.dat\"  table !*", mrOk);
  Dialogs->Expect(BoardRepairAdviceText(), mrOk);
  ASSERT_FALSE(Application->Terminated());
  Dm->openTables();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_NE(BoardRepairAdviceText().find("inout_make_tables --repair FOLDER"), std::string::npos);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(ReceptionistDm, ABoardThatCannotBeOpened, ::testing::ValuesIn(BoardDamages),
                         [](const auto& Info) { return std::string(Info.param.What); });

TEST_F(ReceptionistDmTest, AFailedLookupReportsAndWritesNothing) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  Select("Ann Peel");
  fs::remove(Dir + "/EventLog.dat");
  Dialogs->Expect("In the \"Receptionist\" program an error occurred collecting info from the EventLog database !*",
                  mrOk);
  Dialogs->Expect(RepairAdviceText(), mrOk);
  Dialogs->Expect("*", mrOk);  // the exception's message
  Dm->CollectTheInfo("Lunch");
  EXPECT_EQ(Dialogs->Transcript().back().Request.Icon, diError);
  EXPECT_EQ(Board("Situation"), "In");
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

// The history's index of each person's rows by row number, damaged where Ann's rows are: the entry
// of her open absence names another person (one byte of it changed), so that the search for her
// newest row ends at her older, closed one. Taken as the answer, the check-in would set her in with
// the absence left open, and the next absence would append a row beside it. Both changes find the
// index damaged instead: they write nothing, to the history or the board, and give the repair
// advice.
TEST_F(ReceptionistDmTest, ADamagedHistoryIndexNeverSendsAChangeToAnOlderRow) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  Select("Ann Peel");
  Dm->CollectTheInfo("Lunch");
  Clock.Advance(60000);
  Dm->Check_IN();
  Select("Bob Marsh");
  Dm->CollectTheInfo("Other");
  Select("Ann Peel");
  Dm->CollectTheInfo("Vacation");
  const std::vector<THistoryRow> Rows = HistoryOf("Ann Peel");
  ASSERT_EQ(Rows.size(), 2u);
  ASSERT_TRUE(Rows[1].Open);
  const std::string Before = HistoryText();

  Dm->VmxDatabase1->SetConnected(false);
  Dm->VmxDatabase2->SetConnected(false);
  std::vector<Byte> F = ReadFileBytes(Dir + "/LogonRecNo.ind");
  // "Bnn Peel" sorts between Ann's rows and Bob's, so that the index's order stays sound.
  ASSERT_TRUE(ChangeEntryFirstLetter(F, Rows[1].RecNo, 'A', 'B'));
  WriteFileBytes(Dir + "/LogonRecNo.ind", F);
  Dm->mainTblAbrelo1->Open();
  Select("Ann Peel");

  const std::string Advice = RepairAdviceText();
  Dialogs->Expect("*Check_IN routine*", mrOk);
  Dialogs->Expect(Advice, mrOk);
  EXPECT_EQ(Dm->Check_IN(), receptionist::TStatusChangeResult::Refused);
  Dialogs->Expect("*collecting info*", mrOk);
  Dialogs->Expect(Advice, mrOk);
  Dialogs->Expect("*Index is damaged*LogonRecNo.ind*", mrOk);
  EXPECT_EQ(Dm->CollectTheInfo("Lunch"), receptionist::TStatusChangeResult::Failed);
  EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
  EXPECT_EQ(HistoryText(), Before);
  EXPECT_EQ(Board("Situation"), "Vacation");
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
}

// The share is lost part-way through a status change, at each of its calls in turn (with each errno
// a lost share gives), and stays down while the change lets go of what it holds, so that each
// cancel and close of that clean-up may fail again (a cancel's re-read of the row fails here). Every one of them still runs: with the share
// back the history is closed, a board row left in edit (with the change, for the delayed post) is
// posted, another program edits every row of the board and of the history, and the next change is
// made. (An edit lock whose release the share failed goes at the program's
// next lock call on its table: the board's refresh, the history's next change.)
TEST_F(ReceptionistDmTest, AChangeTheShareFailsPartWayLetsGoOfEverythingItHeld) {
  const testsupport::TShareBack Back;
  OpenWith({"Ann Peel", "Bob Marsh"});
  Dialogs->Driver = [](const TDialogRequest&) -> std::optional<TDialogAnswer> {
    TDialogAnswer A;
    A.Result = mrOk;
    return A;
  };
  TVmxTable* Board = Dm->mainTblAbrelo1;
  // A cancel's re-read of the row fails again while the share is down.
  for (TVmxTable* T : {Board, Dm->eventlogTblEventLog1})
    T->AfterCancel = [](TDataSet*) {
      if (ShareDown()) throw EDatabaseError("The row could not be read again: the share is lost");
    };
  // The change of Ann Peel to Status: "Recorded", "Busy", ... or "raised".
  const auto Change = [&](const std::string& Status) -> std::string {
    try {
      Board->Refresh();
      if (!Board->Locate("EmpName", Variant("Ann Peel"), TLocateOptions{})) return "not found";
      switch (Status == "In" ? Dm->Check_IN() : Dm->CollectTheInfo(Status)) {
        case office::TStatusChangeResult::Recorded:
          return "Recorded";
        case office::TStatusChangeResult::Busy:
          return "Busy";
        case office::TStatusChangeResult::Failed:
          return "Failed";
        case office::TStatusChangeResult::Refused:
          return "Refused";
      }
    } catch (const Exception& E) {
      return "raised: " + E.Message;
    }
    return "?";
  };
  // The rows of Table in the folder that another program cannot put into edit.
  const auto HeldRows = [&](const std::string& Table) {
    TVmxDatabase Db(nullptr);
    Db.SetName("OtherProgramDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("OtherProgramDb");
    T.SetTableName(Table);
    T.Open();
    std::string Held;
    for (T.First(); !T.Eof(); T.Next()) {
      try {
        T.Edit();
        T.Cancel();
      } catch (const Exception& E) {
        Held += "row " + std::to_string(T.RecNo()) + ": " + E.Message + "\n";
      }
    }
    T.Close();
    Db.Close();
    return Held;
  };
  struct TCase {
    const char* From;
    const char* To;
  };
  // A new history row, the open row overwritten, the open row closed.
  for (const TCase& C : {TCase{"In", "Lunch"}, TCase{"Vacation", "Lunch"}, TCase{"Vacation", "In"}}) {
    const auto SetUpFrom = [&] {
      Board->Refresh();
      Select("Ann Peel");
      if (Board->FieldByName("Situation")->AsString() != C.From) {
        ASSERT_EQ(Change(C.From), "Recorded");
      }
    };
    ASSERT_NO_FATAL_FAILURE(SetUpFrom());
    DropShareAfterCalls(EIO, ~UInt64(0));
    ASSERT_EQ(Change(C.To), "Recorded");
    const UInt64 Calls = CallsSinceShareArmed();
    DropShare(0);
    ASSERT_GT(Calls, 0u);
    for (UInt64 N = 0; N < Calls; ++N) {
      const int Errno = testsupport::LostShareErrno(N);
      SCOPED_TRACE(std::string(C.From) + " to " + C.To + ", the share lost from call " + std::to_string(N + 1) +
                   " of " + std::to_string(Calls) + ", errno " + std::to_string(Errno));
      ASSERT_NO_FATAL_FAILURE(SetUpFrom());
      DropShareAfterCalls(Errno, N);
      const std::string Result = Change(C.To);
      DropShare(0);
      // The history is held only while the change writes it.
      EXPECT_FALSE(Dm->eventlogTblEventLog1->Active()) << Result;
      if (Board->State() == dsEdit) {
        EXPECT_NO_THROW(Board->Post()) << Result;
      }
      EXPECT_EQ(Board->State(), dsBrowse) << Result;
      // The board's next read (the screen's refresh) makes the release of its row again when the
      // share failed it.
      Board->Refresh();
      EXPECT_EQ(HeldRows("Abrelo.dat"), "") << Result;
      Select("Ann Peel");
      const std::string Next = Board->FieldByName("Situation")->AsString() == C.To ? C.From : C.To;
      EXPECT_EQ(Change(Next), "Recorded") << "after " << Result;
      EXPECT_EQ(HeldRows("Abrelo.dat"), "") << Result;
      EXPECT_EQ(HeldRows("EventLog.dat"), "") << Result;
      if (HasFailure()) return;
    }
  }
  for (const char* Table : {"Abrelo.dat", "EventLog.dat"})
    EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "/" + Table), "") << Table;
}

TEST_F(ReceptionistDmTest, AnUncaughtExceptionClosesEverythingAndEndsTheProgram) {
  OpenWith({"Ann Peel", "Bob Marsh"});
  Dm->mainTblEventLog1->Open();
  Dm->VmxDatabase2->Open();
  ASSERT_TRUE(Application->OnException);
  ASSERT_FALSE(Application->Terminated());
  Dialogs->Expect("Disk on fire", mrOk);
  Exception E("Disk on fire");
  Application->OnException(nullptr, E);
  EXPECT_FALSE(Dm->mainTblAbrelo1->Active());
  EXPECT_FALSE(Dm->mainTblEventLog1->Active());
  EXPECT_FALSE(Dm->VmxDatabase1->Connected());
  EXPECT_FALSE(Dm->VmxDatabase2->Connected());
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

}  // namespace
