// The native language behind the relations: index key texts, expression keys and formula
// fields compiled and evaluated by the session's compiler and interpreter.
//
// The relations reach it through TVmxRelationLanguage (installed by InstallLanguage). A relation's
// session must have its table access installed (SessionTables, normally a TVmxRelationTables over
// the session's relations): without it nothing compiles.
#pragma once

#include "engine/storage/VmxRelation.h"

class TVmxLanguageForRelations : public TVmxRelationLanguage {
 public:
  bool CompileKeySpec(TVmxRelation& Relation, const std::string& Spec, TVmxKeyDesc& Desc) override;
  SmallInt EvaluateKeyExpression(TVmxRelation& Relation, const std::string& Text, Byte PartType,
                                 Byte* Value) override;
  bool SameKeyExpression(TVmxRelation& Relation, const std::string& A, const std::string& B) override;
  SmallInt CompileFormula(TVmxRelation& Relation, int FieldNo, const std::string& Text,
                          TVmxTableSet& Tables) override;
  SmallInt EvaluateFormula(TVmxRelation& Relation, int FieldNo, TVmxVariant& Result) override;
  void BeginFormulas(TVmxRelation& Relation) override;
  void EndFormulas(TVmxRelation& Relation) override;
  void SetRangeAnalysis(TVmxRelation& Relation, bool On) override;
  Byte DeriveRange(TVmxRelation& Relation, const std::string& Condition) override;
  bool RangeFields(TVmxRelation& Relation, const std::string& Condition, std::vector<SmallInt>& Fields) override;
  bool MayBoundField(const std::string& Condition, SmallInt FieldNo) override;
};

// The process-wide instance that InstallLanguage hands to the relations.
TVmxLanguageForRelations& LanguageForRelations();
