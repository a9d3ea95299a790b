// Shared fixture of the component tests: a temporary folder with real table files, a database
// component connected to it, and a small condition language standing in for the engine's native
// one (comparisons of "$Field" with literals, "not $Field", AND, OR and parentheses; literals follow
// the native language's quoting: apostrophe or double-quote segments joined by "+").
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxCursor.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxNet.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/os/System.h"
#include "tests/support/RelationTestSupport.h"

namespace comptest {

namespace fs = std::filesystem;

// The condition language of the tests. Comparisons read the field's display text; numbers compare
// as numbers. The scan's comparison flags (case, trailing "*") come from the session's services.
class TTestConditions : public TVmxConditionLanguage {
 public:
  SmallInt CompileCondition(TVmxSession& S, Byte Slot, const std::u16string& Text, std::string& Code) override {
    Code = Variant(Text).AsString();
    Compiled.push_back(Code);
    TVmxRelation* R = S.RelationOfSlot(Slot);
    if (!R) return 98;
    size_t Pos = 0;
    bool Dummy = false;
    return Parse(R, nullptr, Code, Pos, Dummy) && Pos == Code.size() ? 0 : 98;
  }
  SmallInt EvaluateCondition(TVmxSession& S, Byte Slot, const std::string& Code, bool& Result) override {
    TVmxRelation* R = S.RelationOfSlot(Slot);
    size_t Pos = 0;
    Flags = S.Services ? S.Services->CompareFlags : 1;
    return R && Parse(R, R->RecordBuffer(), Code, Pos, Result) ? 0 : 98;
  }
  std::vector<std::string> Compiled;

 private:
  Byte Flags = 1;

  static void Blanks(const std::string& C, size_t& P) {
    while (P < C.size() && C[P] == ' ') ++P;
  }
  static bool Word(const std::string& C, size_t& P, const char* W) {
    Blanks(C, P);
    const size_t N = std::strlen(W);
    if (C.size() - P < N || strncasecmp(C.c_str() + P, W, N) != 0) return false;
    if (P + N < C.size() && std::isalnum(static_cast<unsigned char>(C[P + N]))) return false;
    P += N;
    return true;
  }
  // Condition := Term { OR Term }; Term := Factor { AND Factor }.
  bool Parse(TVmxRelation* R, const Byte* Rec, const std::string& C, size_t& P, bool& Result) {
    bool Any = false;
    if (!Term(R, Rec, C, P, Any)) return false;
    while (Word(C, P, "OR")) {
      bool B = false;
      if (!Term(R, Rec, C, P, B)) return false;
      Any = Any || B;
    }
    Blanks(C, P);
    Result = Any;
    return true;
  }
  bool Term(TVmxRelation* R, const Byte* Rec, const std::string& C, size_t& P, bool& Result) {
    bool All = true;
    do {
      bool B = false;
      if (!Factor(R, Rec, C, P, B)) return false;
      All = All && B;
    } while (Word(C, P, "AND"));
    Result = All;
    return true;
  }
  bool Factor(TVmxRelation* R, const Byte* Rec, const std::string& C, size_t& P, bool& Result) {
    Blanks(C, P);
    if (Word(C, P, "NOT")) {
      bool B = false;
      if (!Factor(R, Rec, C, P, B)) return false;
      Result = !B;
      return true;
    }
    if (P < C.size() && C[P] == '(') {
      ++P;
      if (!Parse(R, Rec, C, P, Result)) return false;
      Blanks(C, P);
      if (P >= C.size() || C[P] != ')') return false;
      ++P;
      return true;
    }
    if (P < C.size() && C[P] == '$') ++P;
    size_t S = P;
    while (P < C.size() && (std::isalnum(static_cast<unsigned char>(C[P])) || C[P] == '_')) ++P;
    const std::string Field = C.substr(S, P - S);
    const int F = R->DataFile->FindField(Field);
    if (F <= 0) return false;
    std::string Text;
    if (Rec) R->DataFile->GetFieldText(Rec, F, 255, Text);
    Blanks(C, P);
    std::string Op;
    while (P < C.size() && (C[P] == '=' || C[P] == '<' || C[P] == '>')) Op += C[P++];
    if (Op.empty()) {
      Result = !Text.empty();
      return true;
    }
    std::string Value;
    bool Quoted = false;
    if (!Literal(C, P, Value, Quoted)) return false;
    if (!Rec) return true;
    int Cmp;
    char *E1 = nullptr, *E2 = nullptr;
    const double A = std::strtod(Text.c_str(), &E1), B = std::strtod(Value.c_str(), &E2);
    if (!Quoted && !Text.empty() && !Value.empty() && *E1 == 0 && *E2 == 0) {
      Cmp = A < B ? -1 : A > B ? 1 : 0;
    } else {
      std::string L = Text, V = Value;
      if ((Flags & 1) == 0) {
        L = AnsiUpperCase(L);
        V = AnsiUpperCase(V);
      }
      if ((Flags & 2) && !V.empty() && V.back() == '*') {
        V.pop_back();
        L = L.substr(0, V.size());
      }
      Cmp = L.compare(V) < 0 ? -1 : L.compare(V) > 0 ? 1 : 0;
    }
    if (Op == "=") Result = Cmp == 0;
    else if (Op == "<>") Result = Cmp != 0;
    else if (Op == "<") Result = Cmp < 0;
    else if (Op == ">") Result = Cmp > 0;
    else if (Op == "<=") Result = Cmp <= 0;
    else if (Op == ">=") Result = Cmp >= 0;
    else return false;
    return true;
  }
  // Quoted segments joined by "+", or a bare word (number, True, False, a date).
  static bool Literal(const std::string& C, size_t& P, std::string& Value, bool& Quoted) {
    Blanks(C, P);
    if (P < C.size() && (C[P] == '\'' || C[P] == '"')) {
      Quoted = true;
      for (;;) {
        const char Q = C[P++];
        const size_t End = C.find(Q, P);
        if (End == std::string::npos) return false;
        Value += C.substr(P, End - P);
        P = End + 1;
        Blanks(C, P);
        if (P < C.size() && C[P] == '+') {
          ++P;
          Blanks(C, P);
          if (P >= C.size() || (C[P] != '\'' && C[P] != '"')) return false;
          continue;
        }
        return true;
      }
    }
    const size_t S = P;
    while (P < C.size() && C[P] != ' ' && C[P] != ')') ++P;
    Value = C.substr(S, P - S);
    return !Value.empty();
  }
};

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
    if (RelationLanguage() == nullptr) reltest::InstallFieldListLanguage();
    SetConditionLanguage(&Conditions);
    Conditions.Compiled.clear();
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = GetTempPath() + "h_comp_" + std::to_string(GetCurrentProcessId()) + "_" + Info->name();
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    Owner = std::make_unique<TComponent>(nullptr);
    Db = new TVmxDatabase(Owner.get());
    Db->SetName("TestDb");
    Db->SetLocation(Dir);
  }
  void TearDown() override {
    Owner.reset();
    if (TVmxDatabase::Default()->Connected()) TVmxDatabase::Default()->Close();
    SetConditionLanguage(nullptr);
    fs::remove_all(Dir);
  }

  // Creates a table in the folder through a session of its own, closed again.
  void CreateTable(const std::string& Name, const std::vector<TFieldSpec>& Specs) {
    const SmallInt N = SessionList().NewSession();
    TVmxSession* S = SessionByNumber(N);
    S->SetLocation(Dir + "/");
    ASSERT_EQ(S->OpenDatabase(N), 0);
    ASSERT_EQ(S->CreateTable(Name, Specs, nullptr, 3, 0, 0, "", ""), 0) << Name;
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

  inline static TTestConditions Conditions;
  std::string Dir;
  std::unique_ptr<TComponent> Owner;
  TVmxDatabase* Db = nullptr;
};

}  // namespace comptest
