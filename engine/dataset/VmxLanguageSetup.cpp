// The engine's native language for the data-set components and the programs, in a unit of its own:
// the language's headers and the framework's variants share names that must not meet in one file.
#include "engine/dataset/VmxLanguageSetup.h"

#include <string>
#include <vector>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxRelationLanguage.h"
#include "engine/language/VmxRelationTables.h"
#include "engine/language/VmxVars.h"
#include "engine/session/VmxCursor.h"
#include "engine/session/VmxSession.h"
#include "engine/sql/VmxStatement.h"

namespace {

// Conditions of cursors compiled and evaluated by the session's own language.
class TLanguageConditions : public TVmxConditionLanguage {
 public:
  SmallInt CompileCondition(TVmxSession& S, Byte Slot, const std::u16string& Text, std::string& Code) override {
    if (Compiled) Compiled->push_back(std::string(Text.begin(), Text.end()));
    TVmxTableSet Used = 0;
    SetStatementCurrentTable(S, Slot);
    const SmallInt E = S.Services->Coder->Compile(0, S.HandleOfSlot(Slot), Text, Used, Code);
    return E < 0 ? SmallInt(-E) : E;
  }
  SmallInt EvaluateCondition(TVmxSession& S, Byte Slot, const std::string& Code, bool& Result) override {
    SetStatementCurrentTable(S, Slot);
    Word Level = 0;
    SmallInt Error = 0;
    Result = S.Services->Solver->SolveCondition(Code, ModeFull, Level, Error, -1, nullptr);
    return Error > 0 ? Error : SmallInt(0);
  }
  std::vector<std::string>* Compiled = nullptr;
};

TLanguageConditions Language;

}  // namespace

void InstallEngineLanguage(std::vector<std::string>* Compiled) {
  InstallVmxVariablesFactory();
  SetRelationLanguage(&LanguageForRelations());
  Language.Compiled = Compiled;
  SetConditionLanguage(&Language);
}

void InstallSessionLanguage(SmallInt Session) {
  TVmxSession* S = SessionByNumber(Session);
  if (!S || !S->Services) return;
  if (S->Services->Coder == nullptr) InstallLanguage(*S->Services);
  EnsureSessionTables(Session);
}
