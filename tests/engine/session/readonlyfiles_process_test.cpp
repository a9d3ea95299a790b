// A table whose files the user may read but not write: the open is retried without write rights.
// The other program runs as an ordinary user, since the super-user may write any file.
#include <sys/stat.h>

#include "tests/engine/session/SessionFixture.h"
#include "tests/engine/session/SessionHelperProcess.h"

namespace {

using namespace sesstest;

class ReadOnlyFilesTest : public SessionTest {
 protected:
  // People (two rows) and Secret (password "pw", one row), then every file of the folder made
  // read-only; the folder itself stays open to everybody, as a shared folder is.
  void MakeReadOnlyTables() {
    TVmxSession& s = NewDb();
    ASSERT_EQ(CreatePeople(s, "People"), 0);
    ASSERT_EQ(CreatePeople(s, "Secret", "pw"), 0);
    TVmxBrowser& people = OpenBrowser(s, "People");
    ASSERT_EQ(Add(people, "Ann", 1), 0);
    ASSERT_EQ(Add(people, "Bob", 2), 0);
    const TRelationHandle h = s.OpenTable("Secret", "pw", false, SharedRights, 0);
    ASSERT_GT(h, 0);
    Browsers.push_back(std::make_unique<TVmxBrowser>(&s, TVmxSession::SlotOfHandle(h)));
    TVmxBrowser& secret = *Browsers.back();
    secret.RegisterHandle();
    secret.Open();
    secret.DefineColumns("", "");
    ASSERT_EQ(Add(secret, "Cid", 3), 0);
    Browsers.clear();
    s.CloseDatabase();
    for (const auto& e : fs::directory_iterator(Dir)) ASSERT_EQ(chmod(e.path().c_str(), 0444), 0) << e.path();
    ASSERT_EQ(chmod(Dir.c_str(), 0777), 0);
  }
};

TEST_F(ReadOnlyFilesTest, ATableWhoseFilesCannotBeWrittenOpensWithoutWriteRights) {
  MakeReadOnlyTables();
  THelper other;
  // Where the rights cannot be dropped, or the files are not readable for an ordinary user, or
  // permissions are not enforced, there is nothing to see.
  if (other.Ask("asuser") != 0 || other.Ask("canwrite " + Dir + "People.dat") != 0)
    GTEST_SKIP() << "no ordinary user who may read but not write the files here";

  long long handle = 0;
  ASSERT_EQ(other.Ask("open " + Dir + " People", &handle), 0);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(other.Ask("rights") & 0x000F, 0);
  EXPECT_EQ(other.Ask("count"), 2);
  // An edit may start, but its post is refused and nothing reaches the files.
  ASSERT_EQ(other.Ask("goto 2"), 2);
  ASSERT_EQ(other.Ask("edit"), 0);
  ASSERT_EQ(other.Ask("set Dept 9"), 0);
  EXPECT_EQ(other.Ask("postedit"), -38);
  ASSERT_EQ(other.Ask("open " + Dir + " People"), 0);
  ASSERT_EQ(other.Ask("goto 2"), 2);
  long long dept = 0;
  EXPECT_EQ(other.Ask("get Dept", &dept), 0);
  EXPECT_EQ(dept, 2);

  // The password asked for after the read-only retry opens the table read-only as well.
  ASSERT_EQ(other.Ask("open " + Dir + " Secret pw", &handle), 0);
  EXPECT_GT(handle, 0);
  EXPECT_EQ(other.Ask("rights") & 0x000F, 0);
  EXPECT_EQ(other.Ask("count"), 1);
  // Without the password it stays closed.
  EXPECT_EQ(other.Ask("open " + Dir + " Secret"), -38);
}

}  // namespace
