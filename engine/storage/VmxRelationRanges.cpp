// Index choice for a condition: the language's range analysis tries the table's indexes and the
// relation keeps the one whose key range narrows the scan most.
#include "engine/storage/VmxRelation.h"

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
  int Best = -1;
  Byte BestKind = 0;
  for (int i = From; i <= To; ++i) {
    if (!IndexReady(i, false)) continue;
    AccessOrder = aoIndex;
    CurrentIndex = Byte(i);
    ClearRange();
    const Byte Kind = Language->DeriveRange(*this, Condition);
    // The first index wins a tie: a later one must narrow the range strictly more.
    if ((RangeLow || RangeHigh) && Kind > BestKind) {
      Best = i;
      BestKind = Kind;
    }
  }
  ClearRange();
  if (Best < 0) {
    AccessOrder = OldOrder;
    CurrentIndex = OldIndex;
    Language->SetRangeAnalysis(*this, false);
    return false;
  }
  AccessOrder = aoIndex;
  CurrentIndex = Byte(Best);
  Language->DeriveRange(*this, Condition);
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
