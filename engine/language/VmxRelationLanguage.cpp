#include "engine/language/VmxRelationLanguage.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxRelationTables.h"
#include "engine/language/VmxVars.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxReal48.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/os/CodePage.h"

namespace {

// The compiler and interpreter of the relation's session, when its table access serves the
// relation's slot. A session that has no compiler yet (a connection that only opened tables) gets
// one, and the relation-list table access when it has none.
bool SessionLanguage(TVmxRelation& R, TVmxCoreCoder*& Coder, TVmxCoreSolver*& Solver) {
  Coder = nullptr;
  Solver = nullptr;
  if (R.Services == nullptr) return false;
  if (R.Services->Coder == nullptr || R.Services->Solver == nullptr) InstallLanguage(*R.Services);
  TVmxTableAccess* A = EnsureSessionTables(static_cast<SmallInt>(R.Services->SessionNo));
  if (A == nullptr || A->Services() != R.Services || !A->IsValidSlot(R.Slot)) return false;
  Coder = R.Services->Coder;
  Solver = R.Services->Solver;
  return true;
}

// Compiles Text as an expression over the relation's table (the table is the default for plain
// field names). 0 or the compiler's negated error.
SmallInt CompileFor(TVmxRelation& R, TVmxCoreCoder& Coder, const std::string& Text, TVmxTableSet& Tables,
                    std::string& Code) {
  TVmxTableAccess* A = SessionTables(static_cast<SmallInt>(R.Services->SessionNo));
  return Coder.Compile(0, A->HandleOfSlot(R.Slot), Cp1252ToUtf16(Text), Tables, Code);
}

// Formula code compiled by CompileFormula, until the EvaluateFormula calls of the same calculation
// read it. A relation is used by one thread at a time and compiles its formulas again on every
// calculation, so the store is per thread and keyed by relation and field.
thread_local std::map<std::pair<const TVmxRelation*, int>, std::string> FormulaCode;
// The formula text last found complete, by relation and field.
thread_local std::map<std::pair<const TVmxRelation*, int>, std::string> FormulaChecked;

std::u16string TextOf(const TVmxVariant& V) {
  if (V.VType == vtVmxWideString || V.VType == vtVmxString) return V.Text;
  return std::u16string();
}

// Key texts compiled to plain fields of the relation's own table, with what their names were
// resolved against: the process's name-state count, the session, the table's slot, the session's
// link network and field search, and the variables' scope (whose numbers the interpreter moves
// directly). Expression keys and keys with variable parts are compiled every time. Per thread, as a
// session is used by one thread at a time.
struct TKeySpecScope {
  const TVmxServices* Services = nullptr;
  Byte Slot = 0;
  Cardinal Generation = 0;
  bool Extended = false;
  TVmxTableSet Links = 0;
  Word HighVar = 0, FrameBase = 0, FrameLimit = 0, Module = 0;
  bool UseModule = false;
  bool operator==(const TKeySpecScope&) const = default;
};

struct TKeptKeySpec {
  TKeySpecScope Scope;
  std::string Spec;
  TVmxKeyDesc Desc;
};

thread_local std::vector<TKeptKeySpec> KeptKeySpecs;

bool KeptKeySpec(const TKeySpecScope& Scope, const std::string& Spec, TVmxKeyDesc& Desc) {
  for (const TKeptKeySpec& k : KeptKeySpecs) {
    if (k.Scope == Scope && k.Spec == Spec) {
      Desc = k.Desc;
      return true;
    }
  }
  return false;
}

void KeepKeySpec(const TKeySpecScope& Scope, const std::string& Spec, const TVmxKeyDesc& Desc) {
  if (Desc.IsExpression()) return;
  for (int p = 1; p <= MaxKeyParts; ++p) {
    const Word field = Desc.Part(p).FieldNo;
    if (field == 0) break;
    if ((field & KeyPartVariable) != 0) return;
  }
  // Entries of an earlier name state can never match again.
  std::erase_if(KeptKeySpecs, [&](const TKeptKeySpec& K) { return K.Scope.Generation != Scope.Generation; });
  constexpr std::size_t kMostKept = 16;
  if (KeptKeySpecs.size() >= kMostKept) KeptKeySpecs.erase(KeptKeySpecs.begin());
  KeptKeySpecs.push_back({Scope, Spec, Desc});
}

}  // namespace

TVmxLanguageForRelations& LanguageForRelations() {
  static TVmxLanguageForRelations Instance;
  return Instance;
}

bool TVmxLanguageForRelations::CompileKeySpec(TVmxRelation& Relation, const std::string& Spec, TVmxKeyDesc& Desc) {
  TVmxCoreCoder* Coder = nullptr;
  TVmxCoreSolver* Solver = nullptr;
  Desc = TVmxKeyDesc();
  if (!SessionLanguage(Relation, Coder, Solver)) return false;
  // A cursor's order is found again at every refresh (after every change another program made):
  // a key text compiled before, under the same meaning of every name, gives the same parts.
  TKeySpecScope scope;
  scope.Services = Relation.Services;
  scope.Slot = Relation.Slot;
  scope.Generation = NameStateGeneration();
  scope.Extended = Relation.Services->ExtendedFieldSearch;
  if (TVmxTableAccess* A = SessionTables(static_cast<SmallInt>(Relation.Services->SessionNo)))
    scope.Links = A->LinkSet();
  if (const auto* V = dynamic_cast<const TVmxVariables*>(Relation.Services->Variables)) {
    scope.HighVar = V->HighVar;
    scope.FrameBase = V->FrameBase;
    scope.FrameLimit = V->FrameLimit;
    scope.Module = V->CurrentModule;
    scope.UseModule = V->UseCurrentModule;
  }
  if (KeptKeySpec(scope, Spec, Desc)) return true;
  const SmallInt R = Coder->KeyParts(Spec, Relation.Slot, Desc);
  if (R != 0) {
    Desc = TVmxKeyDesc();
    return false;
  }
  if (Desc.Part(1).FieldNo == 0) return false;
  KeepKeySpec(scope, Spec, Desc);
  return true;
}

SmallInt TVmxLanguageForRelations::EvaluateKeyExpression(TVmxRelation& Relation, const std::string& Text,
                                                         Byte PartType, Byte* Value) {
  std::memset(Value, 0, VmxValueBufferSize);
  TVmxCoreCoder* Coder = nullptr;
  TVmxCoreSolver* Solver = nullptr;
  if (!SessionLanguage(Relation, Coder, Solver)) return 25;
  TVmxTableSet Tables = 0;
  std::string Code;
  const SmallInt C = CompileFor(Relation, *Coder, Text, Tables, Code);
  if (C != 0) return static_cast<SmallInt>(-C);
  TVmxVariant V;
  Word Level = 0;
  Integer Pos = 1;
  SmallInt E = Solver->Evaluate(0, Code, Level, V, -1, nullptr, ModeFull, Pos);
  // A real overflow still gives a key; any other error leaves the key part empty.
  if (E == 43) E = 0;
  if (E != 0) return E;
  const bool level1 = Relation.DataFile->Level == 1;
  switch (PartType) {
    case vftString: {
      std::string s = Utf16ToCp1252(TextOf(V));
      if (s.size() > 255) s.resize(255);
      if (level1) AnsiToOemShort(s);
      Value[0] = static_cast<Byte>(s.size());
      std::memcpy(Value + 1, s.data(), s.size());
      break;
    }
    case vftWideString: {
      std::u16string s = TextOf(V);
      if (s.size() > 255) s.resize(255);
      Value[0] = static_cast<Byte>(s.size());
      for (std::size_t i = 0; i < s.size(); ++i) {
        Value[2 + 2 * i] = static_cast<Byte>(s[i]);
        Value[3 + 2 * i] = static_cast<Byte>(s[i] >> 8);
      }
      break;
    }
    default: {
      const Double X = V.VType == vtVmxNull || V.VType == vtVmxEmpty ? 0.0 : V.AsReal();
      if (level1) DoubleToReal48(X, Value);
      else LePutDouble(Value, X);
      break;
    }
  }
  return 0;
}

bool TVmxLanguageForRelations::SameKeyExpression(TVmxRelation& Relation, const std::string& A, const std::string& B) {
  TVmxCoreCoder* Coder = nullptr;
  TVmxCoreSolver* Solver = nullptr;
  if (!SessionLanguage(Relation, Coder, Solver)) return A == B;
  TVmxTableSet TA = 0, TB = 0;
  std::string CA, CB;
  if (CompileFor(Relation, *Coder, A, TA, CA) != 0 || CompileFor(Relation, *Coder, B, TB, CB) != 0) return false;
  return CA == CB;
}

SmallInt TVmxLanguageForRelations::CompileFormula(TVmxRelation& Relation, int FieldNo, const std::string& Text,
                                                  TVmxTableSet& Tables) {
  const auto key = std::make_pair(static_cast<const TVmxRelation*>(&Relation), FieldNo);
  FormulaCode.erase(key);
  TVmxCoreCoder* Coder = nullptr;
  TVmxCoreSolver* Solver = nullptr;
  if (!SessionLanguage(Relation, Coder, Solver)) return 25;
  TVmxTableSet Used = 0;
  std::string Code;
  if (CompileFor(Relation, *Coder, Text, Used, Code) != 0 || Code.empty()) return 25;
  // The compiler checks names and brackets only: a trial run finds a formula that stops short of
  // its end or misses an operand, so that it is refused now and not on every record. The run reads
  // the record without side effects; an analysing run would not do, as a field it cannot decide
  // hides a missing operand behind it. A formula text is tried once per relation and field.
  auto& Checked = FormulaChecked[key];
  if (Checked != Text) {
    TVmxVariant V;
    Word Level = 0;
    Integer Pos = 1;
    const bool SavedExec = Solver->ExecEnabled;
    Solver->ExecEnabled = false;
    const SmallInt E = Solver->Evaluate(0, Code, Level, V, -1, nullptr, ModeFull, Pos);
    Solver->ExecEnabled = SavedExec;
    if (E == 41 || Pos <= static_cast<Integer>(Code.size())) {
      FormulaChecked.erase(key);
      return 25;
    }
    Checked = Text;
  }
  Tables |= Used;
  FormulaCode[key] = std::move(Code);
  return 0;
}

void TVmxLanguageForRelations::BeginFormulas(TVmxRelation& Relation) {
  if (Relation.Services == nullptr) return;
  if (auto* V = dynamic_cast<TVmxVariables*>(Relation.Services->Variables)) V->PushContext();
}

void TVmxLanguageForRelations::EndFormulas(TVmxRelation& Relation) {
  if (Relation.Services == nullptr) return;
  if (auto* V = dynamic_cast<TVmxVariables*>(Relation.Services->Variables)) V->PopContext();
}

SmallInt TVmxLanguageForRelations::EvaluateFormula(TVmxRelation& Relation, int FieldNo, TVmxVariant& Result) {
  VmxVarSetNull(Result);
  const auto it = FormulaCode.find(std::make_pair(static_cast<const TVmxRelation*>(&Relation), FieldNo));
  TVmxCoreCoder* Coder = nullptr;
  TVmxCoreSolver* Solver = nullptr;
  if (it == FormulaCode.end() || !SessionLanguage(Relation, Coder, Solver)) return 25;
  Word Level = 0;
  Integer Pos = 1;
  const SmallInt E = Solver->Evaluate(0, it->second, Level, Result, -1, nullptr, ModeFull, Pos);
  if (E != 0) return E;
  // No value leaves the field empty; any other value must suit the field's type.
  if (Result.VType == vtVmxNull || Result.VType == vtVmxEmpty) return 0;
  if (!FormulaResultFits(Relation.DataFile->Desc(FieldNo).FieldType, Result.VType)) {
    std::string name;
    Relation.DataFile->GetFieldNameOf(FieldNo, false, name);
    SetEngineErrorArgument(name);
    return 44;
  }
  return 0;
}

// ---- Key ranges of conditions --------------------------------------------------------------------

void TVmxLanguageForRelations::SetRangeAnalysis(TVmxRelation& Relation, bool On) {
  TVmxCoreCoder* Coder = nullptr;
  TVmxCoreSolver* Solver = nullptr;
  if (SessionLanguage(Relation, Coder, Solver)) Solver->RangeEnabled = On;
}

Byte TVmxLanguageForRelations::DeriveRange(TVmxRelation& Relation, const std::string& Condition) {
  TVmxCoreCoder* Coder = nullptr;
  TVmxCoreSolver* Solver = nullptr;
  if (!SessionLanguage(Relation, Coder, Solver) || !Solver->RangeEnabled) return 0;
  // The analysis derives bounds for the session's current table: the relation is current meanwhile.
  TVmxTableAccess* A = SessionTables(static_cast<SmallInt>(Relation.Services->SessionNo));
  const TRelationHandle Previous = A->CurrentHandle();
  A->SetCurrentSlot(A->HandleOfSlot(Relation.Slot));
  Solver->ClearRangeKind();
  Solver->RunCondition(Condition, ModeAnalysis);
  const Byte Kind = Solver->GetRangeKind();
  A->SetCurrentSlot(Previous);
  return Kind;
}

bool TVmxLanguageForRelations::RangeFields(TVmxRelation& Relation, const std::string& Condition,
                                           std::vector<SmallInt>& Fields) {
  Fields.clear();
  TVmxCoreCoder* Coder = nullptr;
  TVmxCoreSolver* Solver = nullptr;
  if (!SessionLanguage(Relation, Coder, Solver)) return false;
  if (!Solver->RangeEnabled) return true;
  TVmxTableAccess* A = SessionTables(static_cast<SmallInt>(Relation.Services->SessionNo));
  const TRelationHandle Previous = A->CurrentHandle();
  A->SetCurrentSlot(A->HandleOfSlot(Relation.Slot));
  Solver->ClearRangeKind();
  Solver->RangeFieldSink = &Fields;
  Solver->RunCondition(Condition, ModeAnalysis);
  Solver->RangeFieldSink = nullptr;
  Solver->ClearRangeKind();
  A->SetCurrentSlot(Previous);
  // An OR switched the analysis off: no index gets a range from this condition.
  if (!Solver->RangeEnabled) Fields.clear();
  return true;
}

bool TVmxLanguageForRelations::MayBoundField(const std::string& Condition, SmallInt FieldNo) {
  // The analysis bounds a field only from a comparison whose left side is the field's own code:
  // opField, the table's slot, the field's number (two bytes, low first). Without those four bytes
  // anywhere in the code (a literal's bytes may look like them: that only costs an analysis) no
  // comparison of the field is there.
  const std::size_t n = Condition.size();
  const char lo = static_cast<char>(FieldNo & 0xFF), hi = static_cast<char>((FieldNo >> 8) & 0xFF);
  for (std::size_t at = Condition.find(static_cast<char>(opField)); at != std::string::npos && at + 3 < n;
       at = Condition.find(static_cast<char>(opField), at + 1)) {
    if (Condition[at + 2] == lo && Condition[at + 3] == hi) return true;
  }
  return false;
}
