// Two programs on one folder through the components: this test process and a helper process with
// its own database and table component.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "ComponentFixture.h"
#include "ComponentHelperProcess.h"
#include "engine/dataset/VmxQuery.h"
#include "engine/session/VmxEng.h"
#include "engine/storage/VmxRelationList.h"
#include "tests/support/ChildProcess.h"

using namespace comptest;

namespace {

// The session tests' helper: a plain engine session that can hold a table's write lock.
class TLockHolder {
 public:
  TLockHolder() : FChild("session_helper", {}) {}
  ~TLockHolder() {
    FChild.Send("exit");
    FChild.Wait();
  }
  // The first number of the answer.
  long long Ask(const std::string& Command) {
    if (!FChild.Send(Command)) return -9999;
    const auto Line = FChild.ReadLine(60000);
    return Line ? std::atoll(Line->c_str()) : -9999;
  }

 private:
  testsupport::TChildProcess FChild;
};

class ComponentProcessTest : public ComponentTest {
 protected:
  // The people table filled by Fill (in record order), then given the name index "ByName" and
  // opened in its order, with the locker thread on as the programs run it and the other program H
  // on the table.
  TVmxTable* PeopleByName(THelper& H, const std::function<void(TVmxTable*)>& Fill) {
    NoLockerThread = false;
    CreatePeople();
    TVmxTable* T = NewTable("People");
    T->Open();
    Fill(T);
    T->Close();
    T->AddIndex("ByName", "Name", "", {});
    T->SetIndexName("ByName");
    T->Open();
    EXPECT_EQ(H.Ask("open " + Dir + " People"), "ok ");
    return T;
  }
};

// "N" and N in Width digits: names in the order of their numbers.
std::string NumberedName(int N, std::size_t Width) {
  const std::string S = std::to_string(N);
  return "N" + std::string(Width - S.size(), '0') + S;
}

// Sets Field of the row named Target to Value through Writer: "program" (another process, through
// its helper), "connection" (Other, a table of another connection of this process) or "table" (Same,
// another table of the test's own connection).
void ChangeRowThrough(const std::string& Writer, THelper& H, TVmxTable* Same, TVmxTable* Other,
                      const std::string& Target, const std::string& Field, const std::string& Value) {
  if (Writer == "program") {
    ASSERT_EQ(H.Ask("goto " + Target), "ok ");
    ASSERT_EQ(H.Ask("edit"), "ok ");
    ASSERT_EQ(H.Ask("set " + Field + " " + Value), "ok ");
    ASSERT_EQ(H.Ask("post"), "ok ");
    return;
  }
  TVmxTable* W = Writer == "table" ? Same : Other;
  ASSERT_TRUE(W->Locate("Name", Variant(Target), TLocateOptions{}));
  W->Edit();
  W->FieldByName(Field)->SetAsString(Value);
  W->Post();
}

TEST_F(ComponentProcessTest, APostedChangeIsSeenAfterRefresh) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 2);
  T->First();

  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  ASSERT_EQ(H.Ask("goto Ann"), "ok ");
  ASSERT_EQ(H.Ask("edit"), "ok ");
  ASSERT_EQ(H.Ask("set Dept 42"), "ok ");
  ASSERT_EQ(H.Ask("post"), "ok ");
  ASSERT_EQ(H.Ask("append"), "ok ");
  ASSERT_EQ(H.Ask("set Name Cid"), "ok ");
  ASSERT_EQ(H.Ask("post"), "ok ");

  T->Refresh();
  EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 42);
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
}

// A walk keeps the notes it read while the memo file stands still: a note replaced afterwards, by
// another program, by another connection of this one or through the walking table itself, is read
// anew by the next walk. A replaced note mostly takes the block its old text freed, so the block
// number in the row does not tell. With the locker thread on (as the programs run) the walk also
// asks for the memo file's generation without a lock of its own while the table's lock stands.
TEST_F(ComponentProcessTest, ANoteReplacedAnywhereIsReadByTheNextWalk) {
  for (const bool Locker : {false, true}) {
    SCOPED_TRACE(Locker ? "locker thread" : "no locker thread");
    NoLockerThread = !Locker;
    const std::string TableName = Locker ? "People2" : "People";
    CreatePeople(TableName);
    TVmxTable* T = NewTable(TableName);
    T->Open();
    for (const char* Name : {"Ann", "Bob", "Cid"}) AddPerson(T, Name, 1);
    auto SetNote = [](TVmxTable* Table, const std::string& Name, const std::string& Note) {
      ASSERT_TRUE(Table->Locate("Name", Variant(Name), TLocateOptions{}));
      Table->Edit();
      Table->FieldByName("Note")->SetAsString(Note);
      Table->Post();
    };
    ASSERT_NO_FATAL_FAILURE(SetNote(T, "Ann", "first"));
    ASSERT_NO_FATAL_FAILURE(SetNote(T, "Cid", "kept"));
    EXPECT_EQ(Column(T, "Note"), (std::vector<std::string>{"first", "", "kept"}));

    THelper H;
    ASSERT_EQ(H.Ask("open " + Dir + " " + TableName), "ok ");
    TVmxTable* Other = NewTableOfAnotherConnection(TableName, "OtherDb" + TableName);
    Other->Open();
    const struct {
      const char* Writer;
      std::string Note;
    } Cases[] = {{"program", "second"}, {"program", std::string(600, 'p')}, {"program", "third"},
                 {"table", std::string(5000, 't')}, {"program", "after a long one"},
                 {"connection", "fourth"}, {"connection", "fifth"}, {"table", "sixth"}, {"program", "seventh"}};
    for (const auto& C : Cases) {
      SCOPED_TRACE(std::string(C.Writer) + " " + C.Note.substr(0, 10));
      if (std::string(C.Writer) == "program") {
        ASSERT_EQ(H.Ask("goto Ann"), "ok ");
        ASSERT_EQ(H.Ask("edit"), "ok ");
        ASSERT_EQ(H.Ask("set Note " + C.Note), "ok ");
        ASSERT_EQ(H.Ask("post"), "ok ");
      } else {
        ASSERT_NO_FATAL_FAILURE(SetNote(std::string(C.Writer) == "table" ? T : Other, "Ann", C.Note));
      }
      T->Refresh();
      EXPECT_EQ(Column(T, "Note"), (std::vector<std::string>{C.Note, "", "kept"}));
    }
  }
}

// The notes a walk read are kept by block, and a block freed by one replaced note is mostly the
// one the next note written takes: when another program replaces two notes between two walks, the
// second taking the block the first one's old text had, the next walk reads each note anew and
// never shows a text the block held before.
TEST_F(ComponentProcessTest, NotesMovedIntoEachOthersBlocksAreReadAnew) {
  NoLockerThread = false;
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (const char* Name : {"Ann", "Bob", "Cid"}) AddPerson(T, Name, 1);
  for (const auto& [Name, Note] : {std::pair{"Ann", "ann1"}, std::pair{"Bob", "bob1"}}) {
    ASSERT_TRUE(T->Locate("Name", Variant(Name), TLocateOptions{}));
    T->Edit();
    T->FieldByName("Note")->SetAsString(Note);
    T->Post();
  }
  EXPECT_EQ(Column(T, "Note"), (std::vector<std::string>{"ann1", "bob1", ""}));

  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  const std::vector<std::string> Rounds[] = {
      {"ann2", "bob2"}, {"ann3", "bob3"}, {std::string(600, 'a'), "bob4"}, {"ann5", std::string(600, 'b')}};
  for (const auto& Notes : Rounds) {
    SCOPED_TRACE(Notes[0].substr(0, 8) + " " + Notes[1].substr(0, 8));
    for (const auto& [Name, Note] : {std::pair{"Ann", Notes[0]}, std::pair{"Bob", Notes[1]}}) {
      ASSERT_EQ(H.Ask(std::string("goto ") + Name), "ok ");
      ASSERT_EQ(H.Ask("edit"), "ok ");
      ASSERT_EQ(H.Ask("set Note " + Note), "ok ");
      ASSERT_EQ(H.Ask("post"), "ok ");
    }
    T->Refresh();
    EXPECT_EQ(Column(T, "Note"), (std::vector<std::string>{Notes[0], Notes[1], ""}));
  }
}

// A board's walk keeps the notes it read, by block, for the next walk: with many notes, rewritten
// by another program round after round (every note longer, so that each takes a new block and the
// texts kept before are left behind; some shorter again, in the blocks they had; one given a text
// larger than a walk keeps, then a short one), the next walk shows every note as now stored.
TEST_F(ComponentProcessTest, ManyNotesRewrittenByAnotherProgramAreShownAsStoredByTheNextWalk) {
  NoLockerThread = false;
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  constexpr int kRows = 80;
  auto name = [](int I) { return "P" + std::to_string(1000 + I); };
  std::vector<std::string> Notes;
  for (int I = 0; I < kRows; ++I) {
    AddPerson(T, name(I), 0);
    Notes.push_back(I % 4 == 3 ? "" : "note " + std::to_string(I));
    if (Notes.back().empty()) continue;
    T->Edit();
    T->FieldByName("Note")->SetAsString(Notes.back());
    T->Post();
  }
  EXPECT_EQ(Column(T, "Note"), Notes);
  auto text = [](int I, int Round, std::size_t Length) {
    std::string S = "P" + std::to_string(I) + " round " + std::to_string(Round) + " ";
    S.resize(Length, char('a' + Round));
    return S;
  };
  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  const struct {
    int Every;           // the rows rewritten: every Every-th
    std::size_t Length;  // the new notes' length
  } Rounds[] = {{1, 200}, {1, 201}, {1, 202}, {3, 20}, {2, 300}, {5, 0}, {1, 40}};
  for (int Round = 0; Round < int(std::size(Rounds)); ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    for (int I = 0; I < kRows; I += Rounds[Round].Every) {
      Notes[size_t(I)] = Rounds[Round].Length ? text(I, Round, Rounds[Round].Length) : "";
      ASSERT_EQ(H.Ask("goto " + name(I)), "ok ");
      ASSERT_EQ(H.Ask("edit"), "ok ");
      ASSERT_EQ(H.Ask("set Note " + Notes[size_t(I)]), "ok ");
      ASSERT_EQ(H.Ask("post"), "ok ");
    }
    T->Refresh();
    EXPECT_EQ(Column(T, "Note"), Notes);
    if (Round == 3) {
      // A note larger than a walk keeps, written through the walking table, then a short one by
      // the other program.
      ASSERT_TRUE(T->Locate("Name", Variant(name(7)), TLocateOptions{}));
      T->Edit();
      Notes[7] = std::string((std::size_t(1) << 20) + 10, 'x');
      T->FieldByName("Note")->SetAsString(Notes[7]);
      T->Post();
      EXPECT_EQ(Column(T, "Note"), Notes);
      EXPECT_EQ(Column(T, "Note"), Notes);
      Notes[7] = "short again";
      ASSERT_EQ(H.Ask("goto " + name(7)), "ok ");
      ASSERT_EQ(H.Ask("edit"), "ok ");
      ASSERT_EQ(H.Ask("set Note " + Notes[7]), "ok ");
      ASSERT_EQ(H.Ask("post"), "ok ");
      T->Refresh();
      EXPECT_EQ(Column(T, "Note"), Notes);
    }
  }
}

TEST_F(ComponentProcessTest, EditingARecordTheOtherProgramEditsRaisesTheRecordLockError) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 2);

  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  ASSERT_EQ(H.Ask("goto Bob"), "ok ");
  ASSERT_EQ(H.Ask("edit"), "ok ");

  T->Last();
  ASSERT_NO_FATAL_FAILURE(ExpectEditRefusedByRecordLock(T));

  // Once the other program is done, the record is free.
  ASSERT_EQ(H.Ask("cancel"), "ok ");
  T->Edit();
  T->FieldByName("Dept")->SetAsInteger(5);
  T->Post();
  ASSERT_EQ(H.Ask("refresh"), "ok ");
  EXPECT_EQ(H.Ask("get Dept"), "ok 5");
}

TEST_F(ComponentProcessTest, AnInsertQueuedBehindTheOtherProgramsLockShowsAsPending) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);

  TLockHolder H;
  ASSERT_EQ(H.Ask("open " + Dir + "/ People"), 0);
  ASSERT_EQ(H.Ask("lockwrite"), 0);
  AddPerson(T, "Queued", 50);
  // The engine keeps the row until it can write it: the data set shows what was inserted.
  EXPECT_TRUE(T->RecordPending());
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "Queued");
  EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 50);
  EXPECT_EQ(ErrorOf([&] { T->Edit(); }), "EDatabaseError: This record has been deleted");

  ASSERT_EQ(H.Ask("unlockwrite"), 0);
  // The next post writes the queued row first.
  AddPerson(T, "Second", 51);
  EXPECT_FALSE(T->RecordPending());
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Queued", "Second"}));
}

// A filtered table kept open while the other program writes: a search sees the table as it is now,
// not the filter's list of rows from when it was made. A program that looks up its newest row in
// a filtered table and appends when the lookup fails would otherwise add a second open row.
TEST_F(ComponentProcessTest, LocateInAFilteredTableSeesTheOtherProgramsWrites) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 1);
  T->SetFilter("Dept = 1");
  T->SetFiltered(true);
  ASSERT_TRUE(T->Locate("Name", Variant("Bob"), TLocateOptions{}));

  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  ASSERT_EQ(H.Ask("append"), "ok ");
  ASSERT_EQ(H.Ask("set Name Cid"), "ok ");
  ASSERT_EQ(H.Ask("set Dept 1"), "ok ");
  ASSERT_EQ(H.Ask("post"), "ok ");
  ASSERT_EQ(H.Ask("goto Bob"), "ok ");
  ASSERT_EQ(H.Ask("edit"), "ok ");
  ASSERT_EQ(H.Ask("set Dept 2"), "ok ");
  ASSERT_EQ(H.Ask("post"), "ok ");

  // The new row matches the filter; Bob no longer does.
  ASSERT_TRUE(T->Locate("Name", Variant("Cid"), TLocateOptions{}));
  EXPECT_EQ(T->FieldByName("Dept")->AsInteger(), 1);
  EXPECT_TRUE(T->Locate("Id", Variant(3), TLocateOptions{}));
  EXPECT_FALSE(T->Locate("Name", Variant("Bob"), TLocateOptions{}));
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Cid"}));
}


// A filtered table in an index's order makes its list of rows and sorts it. The other program
// appends a row the moment this one first lets the table go while it makes the list again: the
// next search must find the row, however the list was made.
TEST_F(ComponentProcessTest, ARowAppendedWhileAFilteredTableMakesItsListIsFoundByTheNextSearch) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 1);
  T->Close();
  T->AddIndex("ByName", "Name", "", {});
  T->SetIndexName("ByName");
  T->SetFilter("Dept = 1");
  T->SetFiltered(true);
  T->Open();
  ASSERT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann", "Bob"}));

  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  TVmxLockFile2* Locks = RelationList->GetRelation(T->Relation())->LockFile;
  ASSERT_NE(Locks, nullptr);
  bool Armed = true;
  std::vector<std::string> Answers;
  Locks->OnTableUnlocked = [&](TVmxLockFile2*, bool) {
    if (!Armed) return;
    Armed = false;
    for (const char* Command : {"append", "set Name Abe", "set Dept 1", "post"}) Answers.push_back(H.Ask(Command));
  };
  // The filter made again, as a program switching it on does.
  ASSERT_EQ(VmxActivateFilter(T->Cursor(), true), 0);
  Locks->OnTableUnlocked = [](TVmxLockFile2*, bool) {};
  ASSERT_FALSE(Armed);
  EXPECT_EQ(Answers, (std::vector<std::string>(4, "ok ")));

  EXPECT_TRUE(T->Locate("Name", Variant("Abe"), TLocateOptions{}));
  EXPECT_TRUE(T->Locate("Id", Variant(3), TLocateOptions{}));
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Abe", "Ann", "Bob"}));
}

// A walk reads the rows of its next steps under the lock of one step and hands them out without
// a lock (a board's re-read). Stopped half-way, it holds no lock: another program or another
// connection of this one that changes a row the walk has read ahead gets the table at once (the
// connection is in this very thread: a lock kept would never be given up), and the walk's next
// steps show the row as changed, as they do after a change through another table of the walk's
// own connection. In record and in index order, with the locker thread on as the programs run.
TEST_F(ComponentProcessTest, AWalkStoppedHalfWayHoldsNoLockAndShowsARowChangedMeanwhile) {
  NoLockerThread = false;
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  constexpr int kRows = 300;
  auto name = [](int I) { return "P" + std::to_string(1000 + I); };
  for (int I = 0; I < kRows; ++I) AddPerson(T, name(I), 0);
  T->Close();
  T->AddIndex("ByName", "Name", "", {});

  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->Open();
  TVmxTable* Same = NewTable("People");
  Same->Open();
  const struct {
    const char* Writer;
    const char* Index;
  } Cases[] = {{"program", ""}, {"connection", ""}, {"table", ""},
               {"program", "ByName"}, {"connection", "ByName"}, {"table", "ByName"}};
  int Dept = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Writer) + " " + C.Index);
    T->Close();
    T->SetIndexName(C.Index);
    T->Open();
    // Far enough for the walk to read ahead, stopped well before the row the writer changes.
    T->First();
    for (int I = 0; I < 40; ++I) T->Next();
    ASSERT_EQ(T->FieldByName("Name")->AsString(), name(40));
    const std::string Target = name(60);
    ++Dept;
    const auto Start = std::chrono::steady_clock::now();
    if (std::string(C.Writer) == "program") {
      ASSERT_EQ(H.Ask("goto " + Target), "ok ");
      ASSERT_EQ(H.Ask("edit"), "ok ");
      ASSERT_EQ(H.Ask("set Dept " + std::to_string(Dept)), "ok ");
      ASSERT_EQ(H.Ask("post"), "ok ");
    } else {
      TVmxTable* W = std::string(C.Writer) == "table" ? Same : Other;
      ASSERT_TRUE(W->Locate("Name", Variant(Target), TLocateOptions{}));
      W->Edit();
      W->FieldByName("Dept")->SetAsInteger(Dept);
      W->Post();
    }
    // The usual wait is a few milliseconds; a lock kept by the walk would hold the writer until the
    // lock's timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
    std::vector<int> Seen;
    for (T->Next(); !T->Eof(); T->Next()) Seen.push_back(T->FieldByName("Dept")->AsInteger());
    ASSERT_EQ(Seen.size(), std::size_t(kRows - 41));
    EXPECT_EQ(Seen[60 - 41], Dept);
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), Dept), 1);
  }
}

// A walk in a name index's order over records that the names scatter through the file reads the
// records of many steps at once, in file order. Every row comes once, in name order, with its own
// record's fields (each name is on two rows: the index's check of a record against its key cannot
// tell them apart), over the boundaries of the batches and past rows deleted before the walk.
// Stopped half-way for longer than its lock is kept, it goes on with the rows it read when nobody
// changed the table meanwhile, and shows a row further on changed and another one deleted by
// another program meanwhile.
TEST_F(ComponentProcessTest, AWalkInAnIndexOrderScatteredOverTheFileShowsEveryRowOnce) {
  constexpr int kRows = 3000;
  auto name = [](int N) { return NumberedName(N, 4); };
  std::vector<int> Rows;  // the row numbers left, in name order (the twins of a name in either order)
  THelper H;
  TVmxTable* T = PeopleByName(H, [&](TVmxTable* Table) {
    // Row number K (each once, scattered by the multiplier) is named K / 2 and has Dept K.
    for (int I = 0; I < kRows; ++I) AddPerson(Table, name(I * 1237 % kRows / 2), I * 1237 % kRows);
    for (int K = 0; K < kRows; ++K) {
      if (K % 97 == 5) {
        ASSERT_TRUE(Table->Locate("Dept", Variant(K), TLocateOptions{}));
        Table->Delete();
      } else {
        Rows.push_back(K);
      }
    }
  });
  ASSERT_FALSE(HasFailure());

  std::vector<std::pair<std::string, int>> Seen;
  auto walkTo = [&](std::size_t Count) {
    for (; Seen.size() < Count && !T->Eof(); T->Next())
      Seen.emplace_back(T->FieldByName("Name")->AsString(), T->FieldByName("Dept")->AsInteger());
  };
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(80)); };
  T->First();
  walkTo(1000);
  pause();  // nobody changes the table
  walkTo(2500);
  // Another program changes a row and deletes another one further on in the order, among the rows
  // the walk has read already (it reads up to a few thousand at a time). Its "goto" finds either
  // twin of the name.
  const std::string Changed = name(Rows[2600] / 2), Deleted = name(Rows[2800] / 2);
  ASSERT_EQ(H.Ask("goto " + Changed), "ok ");
  ASSERT_EQ(H.Ask("edit"), "ok ");
  ASSERT_EQ(H.Ask("set Dept -1"), "ok ");
  ASSERT_EQ(H.Ask("post"), "ok ");
  ASSERT_EQ(H.Ask("goto " + Deleted), "ok ");
  const std::string Gone = H.Ask("get Dept");
  ASSERT_EQ(H.Ask("delete"), "ok ");
  pause();
  walkTo(std::size_t(kRows));
  Rows.erase(std::find(Rows.begin(), Rows.end(), std::atoi(Gone.c_str() + 3)));
  ASSERT_EQ(Seen.size(), Rows.size());
  std::vector<int> Depts;
  for (std::size_t I = 0; I < Seen.size(); ++I) {
    ASSERT_EQ(Seen[I].first, name(Rows[I] / 2)) << I;
    if (Seen[I].second == -1) {
      EXPECT_EQ(Seen[I].first, Changed) << I;
      continue;
    }
    EXPECT_EQ(Seen[I].second / 2, Rows[I] / 2) << I;  // a row of this name
    Depts.push_back(Seen[I].second);
  }
  // One row shows the change; every other row is a record of its own.
  EXPECT_EQ(Depts.size(), Rows.size() - 1);
  std::sort(Depts.begin(), Depts.end());
  EXPECT_EQ(std::adjacent_find(Depts.begin(), Depts.end()), Depts.end());
}

// A board's re-read on a local folder: the walk in name order reads its rows in batches through
// the record cache, which keeps them while the table file is not written (the folder's watch tells
// the writes of every program on the machine). Between walks another program changes rows, a third
// of them renamed (their place in the order moves, their key changes): every walk shows each row
// as the file holds it, none missing, none twice, none as it was before.
TEST_F(ComponentProcessTest, WalksInNameOrderOnALocalFolderShowEveryRowAsAnotherProgramLeftIt) {
  constexpr int kRows = 600;
  auto name = [](int N) { return NumberedName(N, 6); };
  std::map<std::string, int> Stored;  // name -> Dept, as the file holds them
  THelper H;
  TVmxTable* T = PeopleByName(H, [&](TVmxTable* Table) {
    // Names scattered through the file, so that a walk in their order reads records far apart.
    for (int I = 0; I < kRows; ++I) {
      const int K = I * 241 % kRows;
      AddPerson(Table, name(K * 10), K);
      Stored[name(K * 10)] = K;
    }
  });
  ASSERT_FALSE(HasFailure());
  using TRows = std::vector<std::pair<std::string, int>>;
  auto walk = [&] {
    TRows Seen;
    T->Refresh();
    for (T->First(); !T->Eof(); T->Next())
      Seen.emplace_back(T->FieldByName("Name")->AsString(), T->FieldByName("Dept")->AsInteger());
    return Seen;
  };
  auto stored = [&] { return TRows(Stored.begin(), Stored.end()); };
  ASSERT_EQ(walk(), stored());
  ASSERT_EQ(walk(), stored());  // from the cache
  int Dept = 100000;
  for (int Round = 1; Round <= 6; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    for (int J = 0; J < 9; ++J) {
      const auto It = std::next(Stored.begin(), long((Round * 37 + J * 53) % Stored.size()));
      const std::string Old = It->first;
      std::string New = Old;
      // Every third one renamed to a name elsewhere in the order.
      if (J % 3 == 0) New = name((Round * 7919 + J * 4729) % kRows * 10 + Round);
      ASSERT_EQ(Stored.count(New == Old ? "" : New), 0u) << New;
      ++Dept;
      ASSERT_EQ(H.Ask("goto " + Old), "ok ");
      ASSERT_EQ(H.Ask("edit"), "ok ");
      ASSERT_EQ(H.Ask("set Dept " + std::to_string(Dept)), "ok ");
      if (New != Old) {
        ASSERT_EQ(H.Ask("set Name " + New), "ok ");
      }
      ASSERT_EQ(H.Ask("post"), "ok ");
      Stored.erase(It);
      Stored[New] = Dept;
    }
    ASSERT_EQ(walk(), stored());
    ASSERT_EQ(walk(), stored());
  }
}

// A live query's walk along its filter's rows takes the rows its filter's scan read, and reads the
// next ones ahead, while the lock they were read under stands. Stopped half-way, another program,
// another connection or another table of the walk's own connection changes a row further along the
// list: the walk's next steps show it changed. An edit through the live result lands in the table
// (another program finds it), and a walk after it shows it.
TEST_F(ComponentProcessTest, ALiveQueryWalkShowsARowChangedMeanwhileAndItsOwnEdit) {
  NoLockerThread = false;
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  constexpr int kRows = 300;
  auto name = [](int I) { return "P" + std::to_string(1000 + I); };
  // Every other row in the filter's list.
  for (int I = 0; I < kRows; ++I) AddPerson(T, name(I), I % 2);
  T->Close();

  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->Open();
  TVmxTable* Same = NewTable("People");
  Same->Open();
  auto* Q = new TVmxQuery(Owner.get());
  Q->SetDatabaseName("TestDb");
  Q->RequestLive = true;
  int Round = 0;
  for (const char* Writer : {"program", "connection", "table"}) {
    SCOPED_TRACE(Writer);
    ++Round;
    Q->Close();
    Q->SQL()->Clear();
    Q->SQL()->Add("SELECT * FROM People WHERE Dept = 0");
    Q->Open();
    Q->First();
    for (int I = 0; I < 40; ++I) Q->Next();
    ASSERT_EQ(Q->FieldByName("Name")->AsString(), name(80));
    // Row 120 + 2 * Round (even: in the list), renamed.
    const std::string Target = name(120 + 2 * Round), Renamed = "R" + std::to_string(Round);
    ASSERT_NO_FATAL_FAILURE(ChangeRowThrough(Writer, H, Same, Other, Target, "Name", Renamed));
    std::vector<std::string> Seen;
    for (Q->Next(); !Q->Eof(); Q->Next()) Seen.push_back(Q->FieldByName("Name")->AsString());
    ASSERT_EQ(Seen.size(), std::size_t(kRows / 2 - 41));
    EXPECT_EQ(Seen[std::size_t(60 + Round - 41)], Renamed);
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), Target), 0);

    // An edit through the live result, half-way along the list (list position 20 + Round).
    Q->First();
    for (int I = 0; I < 20 + Round; ++I) Q->Next();
    const std::string Before = name(2 * (20 + Round)), Edited = "E" + std::to_string(Round);
    ASSERT_EQ(Q->FieldByName("Name")->AsString(), Before);
    Q->Edit();
    Q->FieldByName("Name")->SetAsString(Edited);
    Q->Post();
    Seen.clear();
    for (Q->First(); !Q->Eof(); Q->Next()) Seen.push_back(Q->FieldByName("Name")->AsString());
    EXPECT_EQ(Seen.size(), std::size_t(kRows / 2));
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), Edited), 1);
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), Before), 0);
    EXPECT_EQ(H.Ask("goto " + Edited), "ok ");
    ASSERT_TRUE(Other->Locate("Name", Variant(Edited), TLocateOptions{}));
  }
  Q->Close();
}

// A walk reads the notes of the rows it hands out from the memo blocks it read before, without a
// lock of its own, while the lock it last looked at the memo file under stands. Stopped half-way,
// it holds no lock: a note of a row ahead replaced meanwhile by another program, another
// connection or another table of the walk's own connection (in place: the new text takes the old
// one's block, which the walk has read along with the notes before it) is shown as replaced by the
// walk's next steps.
TEST_F(ComponentProcessTest, AWalkStoppedHalfWayShowsANoteReplacedMeanwhile) {
  NoLockerThread = false;
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  constexpr int kRows = 100;
  auto name = [](int I) { return "P" + std::to_string(1000 + I); };
  auto note = [](int I) { return "note " + std::to_string(I); };
  for (int I = 0; I < kRows; ++I) {
    AddPerson(T, name(I), 0);
    T->Edit();
    T->FieldByName("Note")->SetAsString(note(I));
    T->Post();
  }
  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->Open();
  TVmxTable* Same = NewTable("People");
  Same->Open();
  const char* Writers[] = {"program", "connection", "table", "program"};
  int Round = 0;
  for (const char* Writer : Writers) {
    SCOPED_TRACE(std::string(Writer) + " " + std::to_string(Round));
    const std::string Replaced = "replaced " + std::to_string(++Round);
    T->Refresh();
    T->First();
    for (int I = 0; I < 40; ++I) {
      ASSERT_EQ(T->FieldByName("Note")->AsString(), note(I)) << I;
      T->Next();
    }
    const std::string Target = name(60);
    ASSERT_NO_FATAL_FAILURE(ChangeRowThrough(Writer, H, Same, Other, Target, "Note", Replaced));
    for (int I = 40; !T->Eof(); ++I, T->Next())
      ASSERT_EQ(T->FieldByName("Note")->AsString(), I == 60 ? Replaced : note(I)) << I;
  }
}

// A walk in an index's order checks each record against the key it stands on, and keeps the key
// parts records gave while the table stays as it was. A row renamed by another program, another
// connection or another table of the walk's own connection moves in the order, and the next walk
// shows every row once in the new order (a kept key would take the renamed row for a damaged
// index entry).
TEST_F(ComponentProcessTest, ARowRenamedAnywhereMovesInTheNextWalksOrder) {
  NoLockerThread = false;
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  std::vector<std::string> Names;
  for (int I = 0; I < 120; ++I) Names.push_back("P" + std::to_string(1000 + I));
  for (const std::string& N : Names) AddPerson(T, N, 0);
  T->Close();
  T->AddIndex("ByName", "Name", "", {});
  T->SetIndexName("ByName");
  T->Open();
  ASSERT_EQ(Column(T, "Name"), Names);

  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  TVmxTable* Other = NewTableOfAnotherConnection("People");
  Other->Open();
  TVmxTable* Same = NewTable("People");
  Same->Open();
  // Each renames a row of the middle to the front of the order.
  const struct {
    const char* Writer;
    const char* From;
    const char* To;
  } Cases[] = {{"program", "P1050", "A3"}, {"connection", "P1070", "A2"}, {"table", "P1090", "A1"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Writer);
    ASSERT_NO_FATAL_FAILURE(ChangeRowThrough(C.Writer, H, Same, Other, C.From, "Name", C.To));
    Names.erase(std::find(Names.begin(), Names.end(), C.From));
    Names.insert(Names.begin(), C.To);
    std::sort(Names.begin(), Names.end());
    T->Refresh();
    EXPECT_EQ(Column(T, "Name"), Names);
  }
}

// After another program's change the next walk shows every field of every row as it now is: a
// plain field changed (only the table file written; the notes and the name index's pages read
// before stand), a note replaced, a name changed (the row moves in the index's order), one after
// another, each walk in the index's order with the locker thread on as the programs run.
TEST_F(ComponentProcessTest, TheNextWalkAfterAnotherProgramsChangeShowsEveryFieldAsItNowIs) {
  NoLockerThread = false;
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  for (const char* Name : {"Ann", "Bob", "Cid"}) AddPerson(T, Name, 1);
  for (const char* Name : {"Ann", "Cid"}) {
    ASSERT_TRUE(T->Locate("Name", Variant(Name), TLocateOptions{}));
    T->Edit();
    T->FieldByName("Note")->SetAsString(std::string("note of ") + Name);
    T->Post();
  }
  T->Close();
  T->AddIndex("ByName", "Name", "", {});
  T->SetIndexName("ByName");
  T->Open();
  using TColumn = std::vector<std::string>;
  THelper H;
  ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
  const struct {
    const char* Row;
    const char* Field;
    const char* Value;
    TColumn Names, Depts, Notes;
  } Cases[] = {
      {"Bob", "Dept", "5", {"Ann", "Bob", "Cid"}, {"1", "5", "1"}, {"note of Ann", "", "note of Cid"}},
      {"Cid", "Dept", "7", {"Ann", "Bob", "Cid"}, {"1", "5", "7"}, {"note of Ann", "", "note of Cid"}},
      {"Cid", "Note", "new", {"Ann", "Bob", "Cid"}, {"1", "5", "7"}, {"note of Ann", "", "new"}},
      {"Ann", "Name", "Dan", {"Bob", "Cid", "Dan"}, {"5", "7", "1"}, {"", "new", "note of Ann"}},
      {"Bob", "Note", "bobs", {"Bob", "Cid", "Dan"}, {"5", "7", "1"}, {"bobs", "new", "note of Ann"}},
      {"Dan", "Dept", "9", {"Bob", "Cid", "Dan"}, {"5", "7", "9"}, {"bobs", "new", "note of Ann"}},
  };
  EXPECT_EQ(Column(T, "Note"), (TColumn{"note of Ann", "", "note of Cid"}));
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Row) + " " + C.Field);
    ASSERT_EQ(H.Ask(std::string("goto ") + C.Row), "ok ");
    ASSERT_EQ(H.Ask("edit"), "ok ");
    ASSERT_EQ(H.Ask(std::string("set ") + C.Field + " " + C.Value), "ok ");
    ASSERT_EQ(H.Ask("post"), "ok ");
    T->Refresh();
    EXPECT_EQ(Column(T, "Name"), C.Names);
    EXPECT_EQ(Column(T, "Dept"), C.Depts);
    EXPECT_EQ(Column(T, "Note"), C.Notes);
  }
}

std::vector<std::string> FilesIn(const std::string& Dir) {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(Dir)) Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// A program that ends with a table open and a record in edit, its components destroyed only with
// the program's static objects, ends cleanly and leaves the folder as it found it.
TEST_F(ComponentProcessTest, AProgramEndingWithItsTableOpenEndsCleanly) {
  CreatePeople();
  const auto FilesBefore = FilesIn(Dir);
  testsupport::TChildProcess Child("component_helper", {});
  auto Ask = [&Child](const std::string& Command) {
    Child.Send(Command);
    const auto Line = Child.ReadLine(60000);
    return Line ? *Line : "no answer to " + Command;
  };
  ASSERT_EQ(Ask("open " + Dir + " People"), "ok ");
  ASSERT_EQ(Ask("append"), "ok ");
  ASSERT_EQ(Ask("set Name Ann"), "ok ");
  ASSERT_EQ(Ask("post"), "ok ");
  ASSERT_EQ(Ask("first"), "ok ");
  ASSERT_EQ(Ask("edit"), "ok ");
  Child.Send("quit");
  EXPECT_EQ(Child.Wait(), 0);
  EXPECT_EQ(FilesIn(Dir), FilesBefore);

  TVmxTable* T = NewTable("People");
  T->Open();
  EXPECT_EQ(Column(T, "Name"), (std::vector<std::string>{"Ann"}));
}

}  // namespace
