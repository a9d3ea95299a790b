// A table whose files the user may read but not write, opened through the components by another
// program that runs as an ordinary user (the super-user may write any file).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "ComponentFixture.h"
#include "ComponentHelperProcess.h"

using namespace comptest;

namespace {

class ReadOnlyFilesComponentTest : public ComponentTest {};

TEST_F(ReadOnlyFilesComponentTest, ATableThatCannotBeWrittenOpensReadOnlyAndKeepsItsRows) {
  CreatePeople();
  TVmxTable* T = NewTable("People");
  T->Open();
  AddPerson(T, "Ann", 1);
  AddPerson(T, "Bob", 2);
  T->Close();
  Db->Close();
  for (const auto& E : fs::directory_iterator(Dir)) ASSERT_EQ(chmod(E.path().c_str(), 0444), 0) << E.path();
  ASSERT_EQ(chmod(Dir.c_str(), 0777), 0);

  {
    THelper H;
    // Where the rights cannot be dropped, or the files are not readable for an ordinary user, or
    // permissions are not enforced, there is nothing to see.
    if (H.Ask("asuser") != "ok " || H.Ask("canwrite " + Dir + "/People.dat") != "ok no")
      GTEST_SKIP() << "no ordinary user who may read but not write the files here";
    // The first open is refused for want of write rights; the second, without them, shows the rows.
    ASSERT_EQ(H.Ask("open " + Dir + " People"), "ok ");
    EXPECT_EQ(H.Ask("count"), "ok 2");
    ASSERT_EQ(H.Ask("goto Bob"), "ok ");
    EXPECT_EQ(H.Ask("get Dept"), "ok 2");
    // A change cannot reach the files: it is refused as a write the user has no rights to, naming
    // the file (what the programs tell as the folder's condition), not as a fault of the program.
    for (const char* Change : {"edit", "append"}) {
      SCOPED_TRACE(Change);
      const std::string Refused = H.Ask(Change);
      EXPECT_EQ(Refused.rfind("error EVexmarDBError: ", 0), 0u) << Refused;
      EXPECT_NE(Refused.find("no permission to write"), std::string::npos) << Refused;
      EXPECT_NE(Refused.find("People.dat"), std::string::npos) << Refused;
    }
    EXPECT_EQ(H.Ask("get Dept"), "ok 2");
  }
  for (const auto& E : fs::directory_iterator(Dir)) chmod(E.path().c_str(), 0644);
  T->Open();
  EXPECT_EQ(Column(T, "Dept"), (std::vector<std::string>{"1", "2"}));
}

}  // namespace
