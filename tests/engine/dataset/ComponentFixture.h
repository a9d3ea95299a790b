// Shared fixture of the component tests: a temporary folder with real table files and a database
// component on it whose session conditions run through the engine's own native language.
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
#include "engine/dataset/VmxLanguageSetup.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/os/System.h"

namespace comptest {

namespace fs = std::filesystem;

// The engine's native language for relations and cursor conditions (VmxLanguageSetup): installed
// for the process; every condition text compiled is appended to *Compiled. Sessions get it from
// InstallSessionLanguage (the programs' start-up does this for the sessions it opens).
using ::InstallEngineLanguage;
using ::InstallSessionLanguage;

inline void InstallDatabaseLanguage(TObject* Sender) {
  if (auto* D = dynamic_cast<TVmxDatabase*>(Sender)) InstallSessionLanguage(D->Session());
}

// "<exception class>: <message>" of what F raises; "no error" when it raises nothing.
inline std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const Exception& E) {
    return std::string(E.ClassName()) + ": " + E.Message;
  }
  return "no error";
}

inline TFieldSpec Spec(const std::string& Name, int Type, int Size = 0, const std::string& SpecText = "",
                       Byte Flags = 0) {
  TFieldSpec s;
  SetSpecText(s.Name, sizeof s.Name, Name);
  SetSpecText(s.Spec, sizeof s.Spec, SpecText);
  s.FieldType = Word(Type);
  s.Size = SmallInt(Size);
  s.Flags = Flags;
  return s;
}

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    InstallEngineLanguage(&Compiled);
    Compiled.clear();
    TVmxDatabase::Default()->AfterConnect = InstallDatabaseLanguage;
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = GetTempPath() + "h_comp_" + std::to_string(GetCurrentProcessId()) + "_" + Info->name();
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Owner = std::make_unique<TComponent>(nullptr);
    Db = new TVmxDatabase(Owner.get());
    Db->SetName("TestDb");
    Db->SetLocation(Dir);
    Db->AfterConnect = InstallDatabaseLanguage;
  }
  void TearDown() override {
    Owner.reset();
    if (TVmxDatabase::Default()->Connected()) TVmxDatabase::Default()->Close();
    TVmxDatabase::Default()->AfterConnect = nullptr;
    fs::remove_all(Dir);
  }

  // Creates a table in the folder through a session of its own, closed again.
  void CreateTable(const std::string& Name, const std::vector<TFieldSpec>& Specs, const std::string& Password = "") {
    const SmallInt N = SessionList().NewSession();
    TVmxSession* S = SessionByNumber(N);
    S->SetLocation(Dir + "/");
    ASSERT_EQ(S->OpenDatabase(N), 0);
    InstallSessionLanguage(N);
    ASSERT_EQ(S->CreateTable(Name, Specs, nullptr, 3, 0, 0, Password, ""), 0) << Name;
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
  static void AddPerson(TVmxTable* T, const std::string& Name, Integer Dept) {
    T->Append();
    T->FieldByName("Name")->SetAsString(Name);
    T->FieldByName("Dept")->SetAsInteger(Dept);
    T->Post();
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

  // The condition texts compiled since the test began.
  std::vector<std::string> Compiled;
  std::string Dir;
  std::unique_ptr<TComponent> Owner;
  TVmxDatabase* Db = nullptr;
};

}  // namespace comptest
