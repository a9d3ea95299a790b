// Shared fixture of the session and browser tests: a temporary folder, sessions opened on it, a
// people table and a small condition language ("Field=Value", "Field>Value", "Field<Value", "*").
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxNet.h"
#include "framework/os/System.h"
#include "tests/support/RelationTestSupport.h"

namespace sesstest {

namespace fs = std::filesystem;

// Conditions compare one field's display text with a value: numerically when both are numbers.
class TTestConditions : public TVmxConditionLanguage {
 public:
  SmallInt CompileCondition(TVmxSession& S, Byte Slot, const std::u16string& Text, std::string& Code) override {
    Code.assign(Text.begin(), Text.end());
    if (Code == "*") return 0;
    const std::size_t op = Code.find_first_of("=<>");
    if (op == std::string::npos || op == 0) return 98;
    TVmxRelation* r = S.RelationOfSlot(Slot);
    return r != nullptr && r->DataFile->FindField(Code.substr(0, op)) > 0 ? SmallInt(0) : SmallInt(98);
  }
  SmallInt EvaluateCondition(TVmxSession& S, Byte Slot, const std::string& Code, bool& Result) override {
    if (Code == "*") {
      Result = true;
      return 0;
    }
    const std::size_t op = Code.find_first_of("=<>");
    TVmxRelation* r = S.RelationOfSlot(Slot);
    const int f = r->DataFile->FindField(Code.substr(0, op));
    std::string text;
    r->DataFile->GetFieldText(r->RecordBuffer(), f, 255, text);
    const std::string value = Code.substr(op + 1);
    int cmp;
    char* e1 = nullptr;
    char* e2 = nullptr;
    const long a = std::strtol(text.c_str(), &e1, 10), b = std::strtol(value.c_str(), &e2, 10);
    if (!text.empty() && !value.empty() && *e1 == 0 && *e2 == 0) cmp = a < b ? -1 : a > b ? 1 : 0;
    else cmp = text.compare(value) < 0 ? -1 : text.compare(value) > 0 ? 1 : 0;
    Result = Code[op] == '=' ? cmp == 0 : Code[op] == '<' ? cmp < 0 : cmp > 0;
    return 0;
  }
};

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

// Every right except exclusive use and flushing every write: tables shared through lock files.
constexpr SmallInt SharedRights = 0x00FF;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NoLockerThread = true;
    reltest::InstallFieldListLanguage();
    SetConditionLanguage(&Conditions);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = GetTempPath() + "h_sess_" + std::to_string(GetCurrentProcessId()) + "_" + info->name() + "/";
    fs::remove_all(Dir);
    fs::create_directories(Dir);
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
  // Names in the browser's visible order, from First.
  static std::vector<std::string> Names(TVmxBrowser& B) {
    std::vector<std::string> out;
    if (B.First() != 1) return out;
    do out.push_back(Text(B, "Name"));
    while (B.MoveBy(1) == 0 && out.size() < 1000);
    return out;
  }

  TTestConditions Conditions;
  std::string Dir;
  std::vector<SmallInt> Numbers;
  std::vector<std::unique_ptr<TVmxBrowser>> Browsers;
};

}  // namespace sesstest
