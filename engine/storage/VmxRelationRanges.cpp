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
  // An index gets a range only from a comparison on its first key part: one analysis that lists
  // the fields compared spares the analysis of every other index.
  std::vector<SmallInt> Fields;
  const bool Listed = Language->RangeFields(*this, Condition, Fields);
  auto MayRange = [&](int I) {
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
