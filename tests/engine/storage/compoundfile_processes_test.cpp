// Tables inside one compound file shared by several processes (helper: tests/tools/relation_helper.cpp
// with "CONTAINER::TABLE" paths).
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/VmxRelation.h"
#include "engine/storage/qzCompoundFile.h"
#include "framework/os/System.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace reltest;

class CompoundFileProcessTest : public testsupport::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    NoLockerThread = true;
    InstallFieldListLanguage();
    Container = File("Db.vdb");
    ASSERT_TRUE(CreateCompoundFile(Container));
    Path = Container + "::People.dat";
    TSession s(1, 1);
    ASSERT_EQ(CreatePeopleTable(s, Path), 0);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    ASSERT_GT(r->CreateIndex("Names", "$Name", false), 0);
    for (Integer n = 1; n <= 5; ++n) {
      r->DataFile->ClearRecord();
      r->DrawAutoIncValue();
      SetPerson(*r, "P" + std::to_string(n), n);
      ASSERT_EQ(r->AppendRecord(true, 0), 0);
      ASSERT_EQ(r->GoToRecord(n), 0);
      const std::vector<Byte> old(r->RecordBuffer(), r->RecordBuffer() + r->DataFile->RecordSize);
      ASSERT_EQ(r->WriteMemo(nullptr, 4, std::string(300, char('a' + n))), 0);
      bool kc = false;
      ASSERT_EQ(r->PostRecord(old.data(), kc, 0, true, true, false), 0);
    }
    s.Close(r);
  }

  std::string Container, Path;
};

std::string RunHelper(const std::vector<std::string>& Args, int* Status = nullptr) {
  testsupport::TChildProcess h("relation_helper", Args, {.Input = false, .Env = {}});
  std::string out;
  while (auto line = h.ReadLine(120000)) out += *line + "\n";
  const int st = h.Wait();
  if (Status != nullptr) *Status = st;
  return out;
}

// A write killed after any of its changes to the container's pages, with a connection open in this
// process all along: the next look finds the table before the write or after it, never between,
// the dead writer's journal gone, and every index agreeing with the records. One test per kind of
// write: each kill costs the survivor's wait for the dead writer, so the three run in parallel,
// and the post's kills, one after every change, in two halves (odd and even changes).
struct TKilledWrite {
  const char* Op;
  std::vector<std::string> After;
  int First, Step;  // the first change killed at, then every Step-th
  const char* Name;
};

class CompoundFileKilledWriteTest : public CompoundFileProcessTest,
                                    public ::testing::WithParamInterface<TKilledWrite> {};

TEST_P(CompoundFileKilledWriteTest, LeavesTheTableBeforeOrAfterIt) {
  const TKilledWrite& C = GetParam();
  const std::vector<std::string> Before{"P1", "P2", "P3", "P4", "P5"};
  const std::vector<Byte> Template = ReadFileBytes(Container);
  const std::string Counted = RunHelper({"write", Path, C.Op, "0", "300"});
  ASSERT_EQ(Counted.rfind("changes ", 0), 0u) << Counted;
  const int Changes = std::stoi(Counted.substr(8));
  ASSERT_GT(Changes, 3) << C.Op;
  for (int K = C.First; K <= Changes; K += C.Step) {
    SCOPED_TRACE(std::string(C.Op) + " killed after change " + std::to_string(K));
    WriteFileBytes(Container, Template);
    TSession s(1, 1);
    TVmxRelation* r = s.Open(Path);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(NamesInOrder(*r, r->IndexCount), Before);
    int Status = 0;
    RunHelper({"write", Path, C.Op, std::to_string(K), "301"}, &Status);
    // How often the container's lock is taken (and its counter written) depends on timing: the
    // write may end with fewer changes than counted before.
    EXPECT_TRUE(Status == KilledAtFileChangeExitCode || Status == 0) << Status;
    const std::vector<std::string> Seen = NamesInOrder(*r, r->IndexCount);
    EXPECT_TRUE(Seen == Before || Seen == C.After) << ::testing::PrintToString(Seen);
    EXPECT_FALSE(s.Services.FileSystem->FileExists("People.tra"));
    s.Close(r);
    EXPECT_EQ(CheckTableIntegrity(Path), "");
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, CompoundFileKilledWriteTest,
                         ::testing::Values(TKilledWrite{"post", {"P1", "P3", "P4", "P5", "Renamed"}, 1, 2, "post_odd"},
                                           TKilledWrite{"post", {"P1", "P3", "P4", "P5", "Renamed"}, 2, 2, "post_even"},
                                           TKilledWrite{"append", {"New", "P1", "P2", "P3", "P4", "P5"}, 1, 5, "append"},
                                           TKilledWrite{"delete", {"P1", "P3", "P4", "P5"}, 1, 5, "delete"}),
                         [](const ::testing::TestParamInfo<TKilledWrite>& I) { return std::string(I.param.Name); });

TEST_F(CompoundFileProcessTest, ProcessesAppendingAtOnceGetDistinctIds) {
  constexpr int Processes = 3, Rows = 40;
  std::vector<std::unique_ptr<testsupport::TChildProcess>> helpers;
  for (int p = 0; p < Processes; ++p)
    helpers.push_back(std::make_unique<testsupport::TChildProcess>(
        "relation_helper", std::vector<std::string>{"append", Path, std::to_string(Rows), std::to_string(400 + p)},
        testsupport::TChildProcess::TOptions{.Input = false, .Env = {}}));
  for (auto& h : helpers) {
    EXPECT_EQ(h->ReadLine(120000).value_or(""), "done 0");
    EXPECT_EQ(h->Wait(), 0);
  }
  TSession s(1, 1);
  TVmxRelation* r = s.Open(Path);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->GetRecordCount(), 5 + Processes * Rows);
  std::set<Integer> ids;
  for (Integer n = 1; n <= r->GetRecordCount(); ++n) {
    ASSERT_EQ(r->GoToRecord(n), 0);
    Integer id = 0;
    r->DataFile->GetColumnLongInt(r->RecordBuffer(), 1, id);
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), std::size_t(5 + Processes * Rows));
  s.Close(r);
  EXPECT_EQ(CheckTableIntegrity(Path), "");
}

}  // namespace
