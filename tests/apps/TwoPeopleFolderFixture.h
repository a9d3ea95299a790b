// A folder of the programs' tables with two people on the board (Ann Peel, APEEL; Bob Lake, BLAKE),
// for tests that start the programs as real processes on it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "AppFolderFixture.h"
#include "ProgramProcess.h"

namespace apptest {

class TwoPeopleFolderTest : public AppFolderTest {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    if (HasFatalFailure()) return;
    TVmxDatabase Db(nullptr);
    Db.SetName("TwoPeopleDb");
    Db.SetLocation(Dir);
    TVmxTable T(nullptr);
    T.SetDatabaseName("TwoPeopleDb");
    T.SetTableName("Abrelo.dat");
    T.Open();
    for (const auto& [Name, Logon] : {std::pair{"Ann Peel", "APEEL"}, std::pair{"Bob Lake", "BLAKE"}}) {
      T.Append();
      T.FieldByName("EmpName")->SetAsString(Name);
      T.FieldByName("Logon")->SetAsString(Logon);
      T.FieldByName("Situation")->SetAsString("In");
      T.Post();
    }
    T.Close();
    Db.Close();
  }
  // The programs keep their per-user files (window registry, colours, layouts) in the test folder.
  TProgramProcess::TEnv Env() const {
    std::filesystem::create_directories(Dir + "/run");
    std::filesystem::permissions(Dir + "/run", std::filesystem::perms::owner_all);
    return {{"XDG_CONFIG_HOME", Dir + "/config"}, {"XDG_RUNTIME_DIR", Dir + "/run"}};
  }
  std::string Socket(const char* Name) const {
    return "/tmp/iob-" + std::string(Name) + std::to_string(getpid()) + ".sock";
  }
};

}  // namespace apptest
