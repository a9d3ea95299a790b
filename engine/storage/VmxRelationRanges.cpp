// Index choice for a condition: the language's range analysis tries the table's indexes and the
// relation keeps the one whose key range narrows the scan most.
#include "engine/storage/VmxRelation.h"

#include <algorithm>

bool TVmxRelation::ChooseIndexForCondition(const std::string& Condition, Byte& OldIndex,
                                           TVmxAccessOrder& OldOrder) {
  OldIndex = CurrentIndex;
  OldOrder = AccessOrder;
  FRangeChosen = false;
  TVmxRelationLanguage* Language = RelationLanguage();
  // A range set by the caller, or the marks' order, already decide which records are read.
  if (Language == nullptr || Condition.empty() || RangeLow || RangeHigh || AccessOrder == aoMarked) return false;
  int From = CurrentIndex, To = CurrentIndex;
  if (AccessOrder == aoRecordNumber || CurrentIndex == 0) {
    From = FirstIndex();
    To = IndexCount;
  }
  Language->SetRangeAnalysis(*this, true);
  // An index gets a range only from a comparison on its first key part. The code's bytes tell
  // without an analysis which indexes' first fields it never compares; of the others, one analysis
  // that lists the fields compared spares the analysis of every index it rules out (not worth it
  // for a single index: its own analysis tells as much).
  std::vector<SmallInt> Fields;
  int Candidates = 0;
  for (int i = From; i <= To && Candidates < 2; ++i)
    if (IndexReady(i, false) && MayRangeOnIndex(Condition, i)) ++Candidates;
  const bool Listed = Candidates > 1 && Language->RangeFields(*this, Condition, Fields);
  auto MayRange = [&](int I) {
    if (!MayRangeOnIndex(Condition, I)) return false;
    if (!Listed) return true;
    const TVmxKeyDesc& Desc = Indexes[std::size_t(I)]->Description.KeyDesc;
    if (Desc.IsExpression()) return false;
    const Word F = Desc.Part(1).FieldNo;
    if ((F & 0x3FFF) == 0 || (F & KeyPartVariable) != 0) return false;
    return std::find(Fields.begin(), Fields.end(), SmallInt(F & 0x3FFF)) != Fields.end();
  };
  int Best = -1, Last = -1;
  Byte BestKind = 0;
  for (int i = From; i <= To; ++i) {
    if (!IndexReady(i, false) || !MayRange(i)) continue;
    AccessOrder = aoIndex;
    CurrentIndex = Byte(i);
    ClearRange();
    const Byte Kind = Language->DeriveRange(*this, Condition);
    Last = i;
    // The first index wins a tie: a later one must narrow the range strictly more.
    if ((RangeLow || RangeHigh) && Kind > BestKind) {
      Best = i;
      BestKind = Kind;
    }
  }
  if (Best < 0) {
    ClearRange();
    AccessOrder = OldOrder;
    CurrentIndex = OldIndex;
    Language->SetRangeAnalysis(*this, false);
    return false;
  }
  AccessOrder = aoIndex;
  CurrentIndex = Byte(Best);
  // The range of the index analysed last is still in place.
  if (Best != Last) {
    ClearRange();
    Language->DeriveRange(*this, Condition);
  }
  FRangeChosen = true;
  return true;
}

void TVmxRelation::RestoreAccessOrder(Byte OldIndex, TVmxAccessOrder OldOrder) {
  if (!FRangeChosen) return;
  FRangeChosen = false;
  ClearRange();
  AccessOrder = OldOrder;
  CurrentIndex = OldIndex;
  if (TVmxRelationLanguage* Language = RelationLanguage()) Language->SetRangeAnalysis(*this, false);
}

bool TVmxRelation::MayRangeOnIndex(const std::string& Condition, int Index) {
  TVmxRelationLanguage* Language = RelationLanguage();
  if (Language == nullptr || Condition.empty() || Index < 0 || Index > IndexCount || Index >= MaxRelationIndexes ||
      Indexes[std::size_t(Index)] == nullptr)
    return false;
  const TVmxKeyDesc& Desc = Indexes[std::size_t(Index)]->Description.KeyDesc;
  if (Desc.IsExpression()) return false;
  const Word F = Desc.Part(1).FieldNo;
  if ((F & 0x3FFF) == 0 || (F & KeyPartVariable) != 0) return false;
  return Language->MayBoundField(Condition, SmallInt(F & 0x3FFF));
}

bool TVmxRelation::RangeOnIndex(const std::string& Condition, int Index, Byte& OldIndex,
                                TVmxAccessOrder& OldOrder) {
  OldIndex = CurrentIndex;
  OldOrder = AccessOrder;
  FRangeChosen = false;
  if (RangeLow || RangeHigh || AccessOrder == aoMarked || !IndexReady(Index, false)) return false;
  TVmxRelationLanguage* Language = RelationLanguage();
  AccessOrder = aoIndex;
  CurrentIndex = Byte(Index);
  if (Language != nullptr && !Condition.empty()) {
    Language->SetRangeAnalysis(*this, true);
    Language->DeriveRange(*this, Condition);
  }
  FRangeChosen = true;
  return true;
}
