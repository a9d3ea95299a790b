// A database held in one compound file, used through the components as a folder is: tables with
// indexes, memos and blobs, queries, and several programs at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "ComponentFixture.h"
#include "engine/dataset/VmxQuery.h"
#include "engine/storage/qzCompoundFile.h"
#include "tests/support/ChildProcess.h"

using namespace comptest;

namespace {

// Gives each test its own container holding an empty People table, with an auto-increment key, a
// nullable integer, a memo and a blob. A failed ASSERT in SetUp stops it there, and GoogleTest
// then skips the test body.
class SingleFileTest : public ComponentTest {
 protected:
  void SetUp() override {
    ComponentTest::SetUp();
    File = Dir + "/Board.vdb";
    ASSERT_TRUE(CreateCompoundFile(File));
    Db->SetLocation(File);
    const SmallInt N = SessionList().NewSession();
    TVmxSession* S = SessionByNumber(N);
    S->SetLocation(File);
    ASSERT_EQ(S->OpenDatabase(N), 0);
    EXPECT_TRUE(S->IsSingleFile());
    ASSERT_EQ(S->CreateTable("People",
                             {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 30),
                              Spec("Dept", vftInteger, 0, "", vffNullMarker), Spec("Note", vftMemo),
                              Spec("Photo", vftBlob)},
                             nullptr, 3, 0, 0, "", ""),
              0);
    SessionList().FreeSession(N);
  }
  // The names of the container's files.
  std::set<std::string> Contents() {
    // Reads through a connection of its own, so the answer comes from the container itself and not
    // from the components under test.
    TqzCompoundFileIntf fs(File);
    fs.Connect();
    std::set<std::string> names;
    TqzFindFileRec rec;
    for (bool ok = fs.FindFirst("*", 0, rec); ok; ok = fs.FindNext(rec)) names.insert(rec.Name);
    return names;
  }
  // Lists the real directory on disk. Together with Contents it tells what lies beside the
  // container from what lies inside it.
  std::set<std::string> Folder() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.insert(e.path().filename().string());
    return names;
  }

  std::string File;
};

TEST_F(SingleFileTest, TablesWithIndexesMemosAndBlobsLiveInsideTheOneFile) {
  // The length is given because the bytes include zeros: 3 leading bytes, 7 letters and a final
  // zero make 11. Without it the string would end at the first byte.
  const std::string photo("\x00\x01\xFFpicture\x00", 11);
  {
    TVmxTable* T = NewTable("People");
    T->Open();
    // Names run backwards from N99 to N60, so index order is the reverse of insertion order. Memos
    // grow from 350 to 2300 characters, so each row has a different length to get back.
    for (int i = 1; i <= 40; ++i) {
      T->Append();
      T->FieldByName("Name")->SetAsString("N" + std::to_string(100 - i));
      T->FieldByName("Dept")->SetAsInteger(i % 3);
      T->FieldByName("Note")->SetAsString(std::string(std::size_t(300 + i * 50), char('a' + i % 26)));
      T->FieldByName("Photo")->SetAsString(photo + std::to_string(i));
      T->Post();
    }
    T->AddIndex("ByName", "Name", "", {});
    // The lock files lie beside the container while the table is open.
    EXPECT_TRUE(Folder().count("People.net") == 1) << testing::PrintToString(Folder());
    T->Close();
    delete T;
  }
  Db->Close();
  // Once the database is closed, nothing but the container may remain, so the lock files seen
  // above must be gone.
  EXPECT_EQ(Folder(), std::set<std::string>{"Board.vdb"});
  const std::set<std::string> inside = Contents();
  for (const char* f : {"People.dat", "People.mmo", "People.blb"}) EXPECT_EQ(inside.count(f), 1u) << f;

  TVmxTable* T = NewTable("People");
  T->SetIndexName("ByName");
  T->Open();
  EXPECT_EQ(T->RecordCount(), 40);
  T->First();
  // N60 is the row from i = 40, whose memo is 300 + 40 * 50 = 2300 characters long.
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "N60");
  EXPECT_EQ(T->FieldByName("Note")->AsString(), std::string(2300, char('a' + 40 % 26)));
  EXPECT_EQ(T->FieldByName("Photo")->AsString(), photo + "40");
  T->Last();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "N99");
  T->Edit();
  // The edited row was last in the index, and its new name sorts before N60. Finding it first
  // shows that Post moved its index entry.
  T->FieldByName("Name")->SetAsString("A first");
  T->Post();
  T->First();
  EXPECT_EQ(T->FieldByName("Name")->AsString(), "A first");
  T->Close();

  auto* Q = new TVmxQuery(Owner.get());
  Q->SetDatabaseName("TestDb");
  Q->SQL()->SetText("UPDATE People SET Dept = 7 WHERE Dept = 0");
  Q->ExecSQL();
  Q->SQL()->SetText("SELECT count(*) FROM People WHERE Dept = 7");
  Q->Open();
  // Dept was i % 3, so it was 0 for 3, 6, up to 39, which is 13 rows. No row held 7 before the
  // update.
  EXPECT_EQ(Q->FieldByName("Column1")->AsInteger(), 13);
  Q->Close();
}

// The helper program's next line that is not a progress line.
std::string Answer(testsupport::TChildProcess& P) {
  for (;;) {
    // The time limit applies to each read, not to the whole wait. A read that yields nothing
    // becomes a text that matches no expected answer, so the caller's assertion fails.
    const auto line = P.ReadLine(120000);
    if (!line) return "no answer";
    if (line->rfind("posted ", 0) != 0) return *line;
  }
}

TEST_F(SingleFileTest, ProgramsAppendingAtOnceLoseNoRowAndAKilledOneLeavesTheFileSound) {
  TVmxTable* T = NewTable("People");
  T->Open();
  T->AddIndex("ByName", "Name", "", {});
  AddPerson(T, "Here0", 0);

  testsupport::TChildProcess a("component_helper", {}), b("component_helper", {});
  ASSERT_TRUE(a.Send("open " + File + " People"));
  ASSERT_EQ(Answer(a), "ok ");
  ASSERT_TRUE(b.Send("open " + File + " People"));
  ASSERT_EQ(Answer(b), "ok ");
  // Both commands go out before either answer is awaited, so the two helpers and the loop below
  // can append at the same time.
  ASSERT_TRUE(a.Send("addmany A 60"));
  ASSERT_TRUE(b.Send("addmany B 60"));
  for (int i = 1; i <= 20; ++i) AddPerson(T, "Here" + std::to_string(i), i);
  ASSERT_EQ(Answer(a), "ok 60");
  ASSERT_EQ(Answer(b), "ok 60");

  // One program is killed in the middle of its appends.
  ASSERT_TRUE(a.Send("addmany K 100000"));
  // Waiting for 25 progress lines out of 100000 proves that rows were posted and puts the kill
  // inside the run.
  for (int seen = 0; seen < 25;) {
    const auto line = a.ReadLine(120000);
    ASSERT_TRUE(line.has_value());
    if (line->rfind("posted ", 0) == 0) ++seen;
  }
  // SIGKILL cannot be caught, so the helper gets no chance to close its table or release anything.
  a.Kill(SIGKILL);
  a.Wait();
  // This program goes on: it appends and edits past the dead one's leftovers.
  AddPerson(T, "After", 99);
  ASSERT_TRUE(b.Send("addmany C 10"));
  ASSERT_EQ(Answer(b), "ok 10");
  ASSERT_TRUE(b.Send("exit"));
  b.Wait();

  T->Refresh();
  std::set<int> ids;
  std::map<char, std::set<int>> byPrefix;
  int rows = 0;
  for (T->First(); !T->Eof(); T->Next()) {
    ++rows;
    ids.insert(T->FieldByName("Id")->AsInteger());
    const std::string name = T->FieldByName("Name")->AsString();
    // The number follows the prefix: Here12 gives 12 after four characters, A7 gives 7 after one.
    // After has to be left out, since stoi would throw on its letters.
    if (name != "After") byPrefix[name[0]].insert(std::stoi(name.substr(name[0] == 'H' ? 4 : 1)));
  }
  // The set drops duplicates, so equal counts mean that no two programs were given the same Id.
  EXPECT_EQ(int(ids.size()), rows);
  EXPECT_EQ(byPrefix['A'].size(), 60u);
  EXPECT_EQ(byPrefix['B'].size(), 60u);
  EXPECT_EQ(byPrefix['C'].size(), 10u);
  EXPECT_EQ(byPrefix['H'].size(), 21u);
  // The killed program's rows are those it posted, in order, none torn.
  const std::set<int>& k = byPrefix['K'];
  // More than 25 is fine, because the helper may have posted further rows before the signal
  // reached it.
  EXPECT_GE(k.size(), 25u);
  // With distinct numbers counted from 1, the largest equals the count only if there is no gap: 1,
  // 2, 4 has largest 4 but count 3.
  EXPECT_EQ(k.empty() ? 0 : *k.rbegin(), int(k.size()));
  // The name index holds every row once, in order.
  T->SetIndexName("ByName");
  std::vector<std::string> ordered;
  for (T->First(); !T->Eof(); T->Next()) ordered.push_back(T->FieldByName("Name")->AsString());
  // Compared with the earlier scan's count, so an entry missing from the index or listed twice
  // shows up here.
  EXPECT_EQ(int(ordered.size()), rows);
  EXPECT_TRUE(std::is_sorted(ordered.begin(), ordered.end()));
  T->Close();
}

}  // namespace
