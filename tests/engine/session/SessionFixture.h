// Shared fixture of the session and browser tests: a temporary folder, sessions opened on it (each
// with its own compiler and interpreter) and a people table.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/language/VmxExpression.h"
#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxNet.h"
#include "framework/os/CodePage.h"
#include "framework/os/System.h"
#include "programs/tables/FieldSpecs.h"
#include "tests/support/RelationTestSupport.h"
#include "tests/support/TestFolder.h"

namespace sesstest {

namespace fs = std::filesystem;

using fieldspecs::Spec;

// Every right except exclusive use and flushing every write: tables shared through lock files.
constexpr SmallInt SharedRights = 0x00FF;

// Creates Dept (Id, DName) and Staff (Id, Name, Dept linked to Dept), both empty, in S's database.
inline void CreateDeptAndStaff(TVmxSession& S) {
  ASSERT_EQ(S.CreateTable("Dept", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("DName", vftString, 10)}, nullptr, 3, 0,
                          0, "", ""),
            0);
  ASSERT_EQ(S.CreateTable("Staff", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 10),
                                    Spec("Dept", vftLink, 0, "Dept")},
                          nullptr, 3, 0, 0, "", ""),
            0);
}

// Runs Text as an executing script of the session, the table of Slot being the compile's table:
// the evaluation's error; Value gets the script's value.
inline SmallInt RunScript(TVmxSession& S, Byte Slot, const std::string& Text, double& Value) {
  TVmxTableSet used = 0;
  std::string code;
  EXPECT_EQ(S.Services->Coder->Compile(0, S.HandleOfSlot(Slot), Cp1252ToUtf16(Text), used, code), 0) << Text;
  S.Services->Solver->ExecEnabled = true;
  Word level = 0;
  Integer pos = 1;
  TVmxVariant v;
  const SmallInt error = S.Services->Solver->Evaluate(0, code, level, v, -1, nullptr, ModeFull, pos);
  Value = v.AsReal();
  return error;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    SetConditionLanguage(nullptr);
    Dir = testsupport::MakeTestFolder("h_sess_") + "/";
  }
  void TearDown() override {
    Browsers.clear();
    for (SmallInt n : Numbers) SessionList().FreeSession(n);
    TVmxSession::RestructureFaultHook = nullptr;
    SetLockFileFactory(nullptr);
    fs::remove_all(Dir);
  }

  // A new session with its database open on the test folder.
  TVmxSession& NewDb() {
    const SmallInt n = SessionList().NewSession();
    Numbers.push_back(n);
    TVmxSession* s = SessionByNumber(n);
    s->SetLocation(Dir);
    EXPECT_EQ(s->OpenDatabase(n), 0);
    return *s;
  }

  // People: Id AutoInc (unique indication), Name String[20], Dept Integer, Note Memo.
  static SmallInt CreatePeople(TVmxSession& S, const std::string& Name, const std::string& Password = "") {
    return S.CreateTable(Name, {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20),
                                Spec("Dept", vftInteger), Spec("Note", vftMemo)},
                         nullptr, 3, 0, 0, Password, "");
  }

  TVmxBrowser& OpenBrowser(TVmxSession& S, const std::string& Table) {
    const TRelationHandle h = S.OpenTable(Table, "", false, SharedRights, 0);
    EXPECT_GT(h, 0);
    Browsers.push_back(std::make_unique<TVmxBrowser>(&S, TVmxSession::SlotOfHandle(h)));
    TVmxBrowser& b = *Browsers.back();
    b.RegisterHandle();
    b.Open();
    b.DefineColumns("", "");
    return b;
  }

  static void SetText(TVmxBrowser& B, const std::string& Field, const std::string& Text) {
    TVmxDataFile& d = *B.Relation()->DataFile;
    ASSERT_EQ(d.SetFieldText(B.Row.data(), d.FindField(Field), Text), 0) << Field;
  }
  static std::string Text(TVmxBrowser& B, const std::string& Field) {
    std::string t;
    EXPECT_EQ(B.GetFieldText(Field, 255, t), 0);
    return t;
  }
  static SmallInt Add(TVmxBrowser& B, const std::string& Name, int Dept) {
    EXPECT_EQ(B.Insert(), 0);
    SetText(B, "Name", Name);
    SetText(B, "Dept", std::to_string(Dept));
    return B.PostInsert();
  }
  // A condition compiled for the browser's table.
  static std::string Compiled(TVmxBrowser& B, const std::u16string& Text) {
    std::string code;
    EXPECT_EQ(B.CompileCondition(code, Text), 0);
    return code;
  }
  // A condition every record of the people table meets.
  static std::string AllCode(TVmxBrowser& B) { return Compiled(B, u"Id > 0"); }
  // Names in the browser's visible order, from First.
  static std::vector<std::string> Names(TVmxBrowser& B) {
    std::vector<std::string> out;
    if (B.First() != 1) return out;
    do out.push_back(Text(B, "Name"));
    while (B.MoveBy(1) == 0 && out.size() < 1000);
    return out;
  }

  std::string Dir;
  std::vector<SmallInt> Numbers;
  std::vector<std::unique_ptr<TVmxBrowser>> Browsers;
};

}  // namespace sesstest
