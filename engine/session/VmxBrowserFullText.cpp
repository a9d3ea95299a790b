// TVmxBrowser: keyword search (the full-text index of engine/storage/VmxFullText).
#include "engine/session/VmxBrowser.h"

#include <algorithm>

#include "engine/language/VmxTableAccess.h"
#include "engine/storage/VmxFullText.h"
#include "framework/os/CodePage.h"
#include "framework/rtl/Exceptions.h"

namespace {

// The keyword index reads columns at the end of Link paths through the session's link network:
// the table reached is left positioned, with its state saved, and its slot answered.
Byte FollowKeywordPath(Word SessionNo, const std::vector<TFullTextPathStep>& Steps) {
  TVmxSession* s = SessionByNumber(SmallInt(SessionNo));
  if (s == nullptr || Steps.size() < 2) return 0;
  std::vector<TVmxPathStep> path;
  for (const TFullTextPathStep& step : Steps) path.push_back({step.Slot, step.FieldNo});
  SmallInt error = 0, lastField = 0;
  TVmxKeyBuffer key;
  Byte lastSlot = 0;
  s->FollowLinkPath(path, error, key, lastField, lastSlot);
  if (error != 0 && lastSlot != 0) {
    // The table reached is not read: its saved state goes back at once.
    if (TVmxRelation* r = s->RelationOfSlot(lastSlot)) r->RestoreState();
    return 0;
  }
  return lastSlot;
}

// Installed once, before any session can scan: a plain function pointer needs no construction.
const bool KeywordPathInstalled = (FullTextLinkPathHook = FollowKeywordPath, true);

}  // namespace

Integer TVmxBrowser::SearchFullText(Byte KeywordSlot, const std::u16string& Keywords, bool Narrow, SmallInt Mode,
                                    Integer Count, const std::vector<Byte>& TableSlots, const std::u16string& Options) {
  TVmxRelation* r = Relation();
  if (r == nullptr) return -7;
  TFullTextRelations tables{};
  const std::size_t n = std::min<std::size_t>({std::size_t(std::max<Integer>(Count, 0)), TableSlots.size(),
                                               std::size_t(FullTextRelationTables)});
  for (std::size_t i = 0; i < n; ++i)
    tables[i] = TableSlots[i] != 0 ? Session->HandleOfSlot(TableSlots[i]) : TRelationHandle(0);
  TVmxBitArray bits(r->GetRecordCount() + 1);
  Integer found = 0;
  try {
    found = FullTextSearch(r->Handle(), Session->HandleOfSlot(KeywordSlot), Keywords, bits, Mode, tables, "",
                           Utf16ToCp1252(Options));
  } catch (const Exception&) {
    // A relation table whose link index does not lead to the records: the search cannot run.
    found = -1;
  }
  if (found < 0) {
    TVmxServices* s = Session->Services.get();
    s->SetError(128, "");
    s->ErrorStatement = Utf16ToCp1252(Keywords);
    return -7;
  }
  TVmxMarkList& target = MarksAsFilter ? FilterList : MarkList;
  if (Narrow) {
    TVmxMarkList kept;
    MarkListInit(kept);
    for (const TVmxMarkNode* m = target.Head; m != nullptr; m = m->Next)
      if (bits.BitIsSet(m->RecNo)) MarkListAdd(kept, m->RecNo);
    MarkListClear(target);
    MarkListAssign(kept, target);
    MarkListClear(kept);
  } else {
    MarkListClear(target);
    for (Integer i = 1; i < bits.BitCount(); ++i)
      if (bits.BitIsSet(i)) MarkListAdd(target, i);
  }
  return found;
}

Integer TVmxBrowser::FilterByFullText(Byte KeywordSlot, const std::u16string& Keywords, bool Narrow, SmallInt Mode,
                                      Integer Count, const std::vector<Byte>& TableSlots,
                                      const std::u16string& Options) {
  // The search works on the mark list: the filter list takes its place for the search.
  TVmxMarkList marks;
  MarkListInit(marks);
  MarkListAssign(MarkList, marks);
  MarkListAssign(FilterList, MarkList);
  const Integer found = SearchFullText(KeywordSlot, Keywords, Narrow, Mode, Count, TableSlots, Options);
  if (found >= 0) {
    MarkListAssign(MarkList, FilterList);
    OrderKind = 1;
  }
  MarkListAssign(marks, MarkList);
  MarkListClear(marks);
  if (found >= 0) {
    if (!MarkListContains(FilterList, CurrentRecNo)) First();
    else ReadCurrent();
  }
  return found;
}
