// Shared fixture of the SQL statement tests: sessions on a temporary folder whose conditions,
// keys and computed columns run through the session's real compiler and interpreter.
#pragma once

#include <string>
#include <vector>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxRelationLanguage.h"
#include "engine/language/VmxRelationTables.h"
#include "engine/language/VmxVars.h"
#include "engine/session/VmxResultSet.h"
#include "engine/sql/VmxStatement.h"
#include "tests/engine/session/SessionFixture.h"

namespace stmttest {

using namespace sesstest;

// Conditions of browsers compiled and evaluated by the session's own language.
class TLanguageConditions : public TVmxConditionLanguage {
 public:
  SmallInt CompileCondition(TVmxSession& S, Byte Slot, const std::u16string& Text, std::string& Code) override {
    TVmxTableSet used = 0;
    SetStatementCurrentTable(S, Slot);
    const SmallInt e = S.Services->Coder->Compile(0, S.HandleOfSlot(Slot), Text, used, Code);
    return e < 0 ? SmallInt(-e) : e;
  }
  SmallInt EvaluateCondition(TVmxSession& S, Byte Slot, const std::string& Code, bool& Result) override {
    SetStatementCurrentTable(S, Slot);
    Word level = 0;
    SmallInt error = 0;
    Result = S.Services->Solver->SolveCondition(Code, ModeFull, level, error, -1, nullptr);
    return error > 0 ? error : SmallInt(0);
  }
};

class StatementTest : public SessionTest {
 protected:
  void SetUp() override {
    InstallVmxVariablesFactory();
    SessionTest::SetUp();
    SetRelationLanguage(&LanguageForRelations());
    SetConditionLanguage(&Language);
  }
  void TearDown() override {
    Statements.clear();
    SessionTest::TearDown();
  }
  // A session whose database is open on the folder, with its language.
  TVmxSession& Db() {
    TVmxSession& s = NewDb();
    if (s.Services->Coder == nullptr) InstallLanguage(*s.Services);
    EnsureSessionTables(s.Number());
    s.Services->SetPrivateDir(Dir);
    return s;
  }
  // Parses and prepares Text: the statement, or nil after ADD_FAILURE.
  TVmxStatement* Prepared(TVmxSession& S, const std::string& Text) {
    Statements.push_back(std::make_unique<TVmxStatement>(&S));
    TVmxStatement& st = *Statements.back();
    const SmallInt p = st.Parse(SqlWide(Text));
    EXPECT_EQ(p, 0) << Text << ": " << S.Services->LastErrorText;
    if (p != 0) return nullptr;
    const SmallInt q = st.Prepare(Dir);
    EXPECT_EQ(q, 0) << Text << ": " << S.Services->LastErrorText;
    return q == 0 ? &st : nullptr;
  }
  // Runs Text: the rows affected or the negative code.
  Integer Run(TVmxSession& S, const std::string& Text, bool Live = false) {
    TVmxStatement* st = Prepared(S, Text);
    if (st == nullptr) return -9999;
    return st->Execute(false, Live);
  }
  // The rows of a SELECT: each row's listed columns joined by "|".
  std::vector<std::string> Rows(TVmxSession& S, const std::string& Text, const std::vector<std::string>& Columns,
                                bool Live = false) {
    TVmxStatement* st = Prepared(S, Text);
    if (st == nullptr) return {"<not prepared>"};
    return Rows(S, *st, Columns, Live);
  }
  // The rows of a run of the prepared SELECT St.
  std::vector<std::string> Rows(TVmxSession& S, TVmxStatement& St, const std::vector<std::string>& Columns,
                                bool Live = false) {
    std::vector<std::string> out;
    const Integer r = St.Execute(false, Live);
    if (r < 0) return {"<error " + std::to_string(r) + ": " + S.Services->LastErrorText + ">"};
    if (!St.HasResult()) return {"<no result>"};
    std::unique_ptr<TVmxCursor> c(St.TakeResult());
    for (SmallInt m = c->First(); m >= 0 && c->RecNo() > 0 && out.size() < 1000; m = c->MoveBy(1)) {
      std::string line;
      for (std::size_t i = 0; i < Columns.size(); ++i) {
        std::string v;
        const SmallInt e = c->GetFieldText(Columns[i], 255, v);
        if (e != 0) v = "<" + std::to_string(e) + ">";
        line += (i > 0 ? "|" : "") + v;
      }
      out.push_back(line);
    }
    c->Close();
    ReleaseTemporaryTables(S, *c);
    return out;
  }

  TLanguageConditions Language;
  std::vector<std::unique_ptr<TVmxStatement>> Statements;
};

}  // namespace stmttest
