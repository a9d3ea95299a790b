/*
 * Keeps one table access per session in an array of atomic pointers, filled by SetSessionTables
 * and read by SessionTables, and works out handles and scan steps. Session numbers outside the
 * array are ignored when storing and give null when looked up.
 */
#include "engine/language/VmxTableAccess.h"

#include <array>
#include <atomic>

#include "engine/storage/VmxRelationList.h"

namespace {
// Indexed by session number; sessions beyond the relation list have no tables.
std::array<std::atomic<TVmxTableAccess*>, MaxRelationSessions + 1> Installed{};
}  // namespace

TRelationHandle TVmxTableAccess::HandleOfSlot(Byte Slot) const {
  return TRelationList::MakeHandle(SessionNumber(), Slot);
}

void SetSessionTables(SmallInt SessionNo, TVmxTableAccess* Access) {
  if (SessionNo < 1 || SessionNo > MaxRelationSessions) return;
  Installed[static_cast<std::size_t>(SessionNo)].store(Access);
}

TVmxTableAccess* SessionTables(SmallInt SessionNo) {
  if (SessionNo < 1 || SessionNo > MaxRelationSessions) return nullptr;
  return Installed[static_cast<std::size_t>(SessionNo)].load();
}

Integer ScanStepOf(const Byte* Slots, Integer Count, Byte Slot, Byte CurrentSlot) {
  if (Count < 0) return Slot == CurrentSlot ? 1 : 2;
  if (Slot == 0) return Count + 1;
  if (!Slots) return 0;
  // Count is the last index and not the length: Count 1 covers Slots[0] and Slots[1].
  for (Integer i = 0; i <= Count; ++i)
    if (Slots[i] == Slot) return i + 1;
  return 0;
}
