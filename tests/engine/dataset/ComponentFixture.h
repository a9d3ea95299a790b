// Shared fixture of the component tests: a temporary folder with real table files and a database
// component on it; its sessions compile and run conditions in the engine's native language, as the
// programs' sessions do.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/os/System.h"
#include "programs/tables/FieldSpecs.h"
#include "tests/support/TestFolder.h"

namespace comptest {

namespace fs = std::filesystem;

// "<exception class>: <message>" of what F raises; "no error" when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const Exception& E) {
    return std::string(E.ClassName()) + ": " + E.Message;
  }
  return "no error";
}

using fieldspecs::Spec;

// A window of several rows, as a grid keeps: the current record need not be the last one read.
class TRowWindow : public TDataLink {
 public:
  explicit TRowWindow(Integer Rows) { SetBufferCount(Rows); }
  // The rows of People the window shows, "name:dept" each, the current one marked with "*".
  std::string Rows() {
    std::string Out;
    const Integer Active = ActiveRecord();
    for (Integer I = 0; I < RecordCount(); ++I) {
      SetActiveRecord(I);
      Out += (I == Active ? "*" : "") + DataSet()->FieldByName("Name")->AsString() + ":" +
             DataSet()->FieldByName("Dept")->AsString() + " ";
    }
    SetActiveRecord(Active);
    return Out;
  }
};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    Dir = testsupport::MakeTestFolder("h_comp_");
    Owner = std::make_unique<TComponent>(nullptr);
    Db = new TVmxDatabase(Owner.get());
    Db->SetName("TestDb");
    Db->SetLocation(Dir);
  }
  void TearDown() override {
    Owner.reset();
    if (TVmxDatabase::Default()->Connected()) TVmxDatabase::Default()->Close();
    fs::remove_all(Dir);
  }

  // Creates a table in the folder through a session of its own, closed again. Flags 1 also
  // creates the link tables of its relation fields.
  void CreateTable(const std::string& Name, const std::vector<TFieldSpec>& Specs, const std::string& Password = "",
                   Word Flags = 0) {
    const SmallInt N = SessionList().NewSession();
    TVmxSession* S = SessionByNumber(N);
    S->SetLocation(Dir + "/");
    ASSERT_EQ(S->OpenDatabase(N), 0);
    ASSERT_EQ(S->CreateTable(Name, Specs, nullptr, 3, Flags, 0, Password, ""), 0) << Name;
    SessionList().FreeSession(N);
  }
  // People: Id AutoInc, Name String[30], Dept Integer, Note Memo, Photo Blob.
  void CreatePeople(const std::string& Name = "People") {
    CreateTable(Name, {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 30),
                       Spec("Dept", vftInteger, 0, "", vffNullMarker), Spec("Note", vftMemo),
                       Spec("Photo", vftBlob)});
  }
  TVmxTable* NewTable(const std::string& TableName) {
    auto* T = new TVmxTable(Owner.get());
    T->SetDatabaseName("TestDb");
    T->SetTableName(TableName);
    return T;
  }
  // A table component on TableName through a database component of its own: another connection.
  TVmxTable* NewTableOfAnotherConnection(const std::string& TableName, const std::string& DbName = "OtherDb") {
    auto* OtherDb = new TVmxDatabase(Owner.get());
    OtherDb->SetName(DbName);
    OtherDb->SetLocation(Dir);
    auto* T = new TVmxTable(Owner.get());
    T->SetDatabaseName(DbName);
    T->SetTableName(TableName);
    return T;
  }
  static void AddPerson(TVmxTable* T, const std::string& Name, Integer Dept) {
    T->Append();
    T->FieldByName("Name")->SetAsString(Name);
    T->FieldByName("Dept")->SetAsInteger(Dept);
    T->Post();
  }
  // A note of 3,000 characters written on T's first row: new blocks of the memo file besides the
  // table's own write.
  static void WriteFirstNote(TVmxTable* T) {
    T->First();
    T->Edit();
    T->FieldByName("Note")->SetAsString(std::string(3000, 'x'));
    T->Post();
  }
  // T read again holds Rows rows and its first row no note: a refused write (an append, a note)
  // left the table as it was.
  static void ExpectRowsAndNoFirstNote(TVmxTable* T, int Rows) {
    T->Refresh();
    EXPECT_EQ(T->RecordCount(), Rows);
    T->First();
    EXPECT_EQ(T->FieldByName("Note")->AsString(), "");
  }
  // Editing the current record of T fails with the record-lock error (another connection holds the
  // record) and leaves T browsing. An edit that succeeds is a fatal failure: call it under
  // ASSERT_NO_FATAL_FAILURE.
  static void ExpectEditRefusedByRecordLock(TVmxTable* T) {
    try {
      T->Edit();
      FAIL() << "edit of a record another connection holds";
    } catch (const EVexmarDBError& E) {
      EXPECT_EQ(E.ErrorCode, -31);
      EXPECT_EQ(E.EngineErrorNo, -105);
      EXPECT_EQ(E.Message.rfind("Entering record: Table access not possible at this time. ", 0), 0u) << E.Message;
    }
    EXPECT_EQ(T->State(), dsBrowse);
  }
  static std::vector<std::string> Column(TDataSet* D, const std::string& Field) {
    std::vector<std::string> Out;
    D->First();
    while (!D->Eof() && Out.size() < 1000) {
      Out.push_back(D->FieldByName(Field)->AsString());
      D->Next();
    }
    return Out;
  }

  std::string Dir;
  std::unique_ptr<TComponent> Owner;
  TVmxDatabase* Db = nullptr;
};

}  // namespace comptest
