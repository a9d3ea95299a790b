// A program folder for the data-module tests: the four tables made by CreateAppTables in a fresh
// temporary folder that is the process's working folder for the test (the programs open their tables
// by relative names), a scripted dialog service, and a virtual clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/VmxDataSet.h"
#include "engine/storage/VmxNet.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/os/System.h"
#include "framework/rtl/Clock.h"
#include "framework/rtl/DateUtils.h"
#include "programs/tables/AppTables.h"
#include "tests/support/TestFolder.h"

namespace apptest {

namespace fs = std::filesystem;

// Adds People to the board table Board (open), each "In".
inline void AddPeopleIn(TDataSet& Board, const std::vector<std::string>& People) {
  for (const std::string& P : People) {
    Board.Append();
    Board.FieldByName("EmpName")->SetAsString(P);
    Board.FieldByName("Situation")->SetAsString("In");
    Board.Post();
  }
}

// One history row as read back.
struct THistoryRow {
  Integer RecNo = 0;
  std::string Logon, Situation, JobSite;
  bool Open = true;  // Time_In null
  TDateTime TimeOut = 0, TimeIn = 0;
};

// The history rows in TheRecNo order, read through Table (opened and closed again when it was
// closed).
inline std::vector<THistoryRow> HistoryRows(TVmxTable* Table) {
  const bool WasActive = Table->Active();
  if (!WasActive) Table->Open();
  std::vector<THistoryRow> Rows;
  Table->First();
  while (!Table->Eof()) {
    THistoryRow R;
    R.RecNo = Table->FieldByName("TheRecNo")->AsInteger();
    R.Logon = Table->FieldByName("Logon")->AsString();
    R.Situation = Table->FieldByName("Situation")->AsString();
    R.JobSite = Table->FieldByName("Job_Site")->AsString();
    R.Open = Table->FieldByName("Time_In")->IsNull();
    R.TimeOut = Table->FieldByName("Time_Out")->AsDateTime();
    if (!R.Open) R.TimeIn = Table->FieldByName("Time_In")->AsDateTime();
    Rows.push_back(R);
    Table->Next();
  }
  if (!WasActive) Table->Close();
  std::sort(Rows.begin(), Rows.end(), [](const THistoryRow& A, const THistoryRow& B) { return A.RecNo < B.RecNo; });
  return Rows;
}

class AppFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    Dir = testsupport::MakeTestFolder("h_appdm_");
    ASSERT_EQ(apptables::CreateAppTables(Dir), "");
    OldDir = fs::current_path();
    fs::current_path(Dir);
    Dialogs = std::make_unique<TScriptedDialogs>();
    SetClock(&Clock);
  }
  void TearDown() override {
    SetClock(nullptr);
    Dialogs.reset();
    fs::current_path(OldDir);
    // A fresh application for the next case: one that was asked to end stays ended. Its forms
    // may write their settings as they go (into the test's folder), so the folder goes after.
    DoneApplication();
    fs::remove_all(Dir);
  }

  // Sets the clock to a day at 9:00.
  void SetDay(Word Year, Word Month, Word Day) { Clock.SetNow(EncodeDate(Year, Month, Day) + 9.0 / 24); }

  std::string Dir;
  fs::path OldDir;
  std::unique_ptr<TScriptedDialogs> Dialogs;
  // Monday 7 December 2026, 9:00.
  TVirtualClock Clock{EncodeDate(2026, 12, 7) + 9.0 / 24};
};

// A program folder with a data module of class TModule made on it (not yet opened).
template <class TModule>
class DataModuleTest : public AppFolderTest {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    if (HasFatalFailure()) return;
    Dm = std::make_unique<TModule>(nullptr);
    Dm->AfterConstruction();
  }
  void TearDown() override {
    Dm.reset();
    AppFolderTest::TearDown();
  }
  // A field of the board row the module's board table stands on, as text.
  std::string Board(const std::string& Field) { return Dm->mainTblAbrelo1->FieldByName(Field)->AsString(); }

  std::unique_ptr<TModule> Dm;
};

}  // namespace apptest
