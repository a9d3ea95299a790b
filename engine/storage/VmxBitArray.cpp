/*
 * Keeps bit sets as plain byte arrays, either allocated here or laid over a caller's buffer, and
 * combines them bytewise. Bounds checks, counting and set operations all go by the byte length;
 * the bit count is only stored and passed along. Saving to a slot makes a separate copy, so later
 * changes to the array don't reach it, and loading copies bytes back into an array that keeps its
 * own size. The slots are shared by the whole process and are emptied at its end.
 */
#include "engine/storage/VmxBitArray.h"

#include <bit>
#include <cstring>

namespace {

// The process-wide save slots, freed when the process ends.
TVmxBitArray* SaveSlots[16] = {};
struct TSlotsRelease {
  ~TSlotsRelease() { TVmxBitArray::ClearSlots(); }
} SlotsRelease;

}  // namespace

TVmxBitArray::TVmxBitArray(Integer BitCount) {
  FBitCount = BitCount < 0 ? 0 : BitCount;
  // Rounds up to whole bytes: 9 bits give (9 + 7) / 8 = 2. The sum is made in 64 bits because a
  // count near 0x7FFFFFFF would overflow with the 7 added.
  FByteCount = static_cast<Integer>((static_cast<Int64>(FBitCount) + 7) / 8);
  if (FByteCount > 0) {
    FData = new Byte[static_cast<size_t>(FByteCount)];
    std::memset(FData, 0, static_cast<size_t>(FByteCount));
  }
}

TVmxBitArray* TVmxBitArray::CreateOnBuffer(Integer ByteCount, Byte* Data) {
  TVmxBitArray* a = new TVmxBitArray();
  a->FByteCount = ByteCount < 0 || Data == nullptr ? 0 : ByteCount;
  // From 0x10000000 bytes on, the bit count no longer fits an Integer and is capped; the byte
  // count stays exact.
  a->FBitCount = static_cast<Integer>(static_cast<Int64>(a->FByteCount) * 8 > 0x7FFFFFFF
                                          ? 0x7FFFFFFF
                                          : static_cast<Int64>(a->FByteCount) * 8);
  a->FData = Data;
  a->FExternal = true;
  return a;
}

TVmxBitArray::~TVmxBitArray() {
  // A wrapped buffer stays with its owner, who must keep it alive as long as this object uses it.
  if (!FExternal) delete[] FData;
}

void TVmxBitArray::IncludeBit(Integer N) {
  uint32_t n = static_cast<uint32_t>(N);
  // The limit is the byte length, so a 9-bit array also takes bits 9 to 15, and CountBits counts
  // them.
  if (n / 8 < static_cast<uint32_t>(FByteCount)) FData[n / 8] |= static_cast<Byte>(1u << (n % 8));
}

void TVmxBitArray::ExcludeBit(Integer N) {
  uint32_t n = static_cast<uint32_t>(N);
  if (n / 8 < static_cast<uint32_t>(FByteCount)) FData[n / 8] &= static_cast<Byte>(~(1u << (n % 8)));
}

bool TVmxBitArray::BitIsSet(Integer N) const {
  uint32_t n = static_cast<uint32_t>(N);
  if (n / 8 >= static_cast<uint32_t>(FByteCount)) return false;
  return (FData[n / 8] & (1u << (n % 8))) != 0;
}

void TVmxBitArray::ClearAll() {
  if (FByteCount > 0) std::memset(FData, 0, static_cast<size_t>(FByteCount));
}

Integer TVmxBitArray::CountBits() const {
  Integer n = 0;
  for (Integer i = 0; i < FByteCount; ++i) n += std::popcount(static_cast<unsigned>(FData[i]));
  return n;
}

void TVmxBitArray::CopyBits(TVmxBitArray* Dest, const TVmxBitArray* Source) {
  Integer n = Dest->FByteCount < Source->FByteCount ? Dest->FByteCount : Source->FByteCount;
  if (n > 0 && Dest->FData != Source->FData) std::memmove(Dest->FData, Source->FData, static_cast<size_t>(n));
}

void TVmxBitArray::Intersect(TVmxBitArray* A, const TVmxBitArray* B) {
  Integer n = A->FByteCount < B->FByteCount ? A->FByteCount : B->FByteCount;
  for (Integer i = 0; i < n; ++i) A->FData[i] &= B->FData[i];
}

void TVmxBitArray::Union(TVmxBitArray* A, const TVmxBitArray* B) {
  Integer n = A->FByteCount < B->FByteCount ? A->FByteCount : B->FByteCount;
  for (Integer i = 0; i < n; ++i) A->FData[i] |= B->FData[i];
}

void TVmxBitArray::Subtract(TVmxBitArray* A, const TVmxBitArray* B) {
  Integer n = A->FByteCount < B->FByteCount ? A->FByteCount : B->FByteCount;
  for (Integer i = 0; i < n; ++i) A->FData[i] &= static_cast<Byte>(~B->FData[i]);
}

void TVmxBitArray::SaveToSlot(Integer Slot) {
  // Any number maps to a slot: 17 gives 1, -1 gives 15.
  Integer s = Slot & 15;
  // The copy owns a buffer of the same byte length (a wrapped buffer's bit count need not match it).
  TVmxBitArray* copy = new TVmxBitArray();
  copy->FBitCount = FBitCount;
  copy->FByteCount = FByteCount;
  if (FByteCount > 0) {
    copy->FData = new Byte[static_cast<size_t>(FByteCount)];
    std::memcpy(copy->FData, FData, static_cast<size_t>(FByteCount));
  }
  // The old array goes only once the copy is complete.
  delete SaveSlots[s];
  SaveSlots[s] = copy;
}

void TVmxBitArray::LoadFromSlot(Integer Slot) {
  const TVmxBitArray* held = SaveSlots[Slot & 15];
  if (held != nullptr) CopyBits(this, held);
}

void TVmxBitArray::ClearSlots() {
  // By reference, so that the slot itself becomes null and a second call deletes nothing twice.
  for (TVmxBitArray*& s : SaveSlots) {
    delete s;
    s = nullptr;
  }
}
