// A bit set over record numbers: bit N lives in byte N div 8 under mask 1 shl (N mod 8).
//
// The array either owns its bytes or wraps a buffer that belongs to someone else (the storage of a
// script mark-set variable). Set operations work byte by byte over the shorter of two arrays.
//
// Sixteen process-wide save slots keep record selections between script statements. They are shared
// by every session without a lock, as the script functions that use them expect.
#pragma once

#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxBitArray : public TObject {
  FW_CLASS(TVmxBitArray, TObject)
 public:
  // Owns (BitCount + 7) div 8 zeroed bytes (none for a count below 1).
  explicit TVmxBitArray(Integer BitCount);
  // Wraps ByteCount bytes at Data without owning them.
  static TVmxBitArray* CreateOnBuffer(Integer ByteCount, Byte* Data);
  TVmxBitArray(const TVmxBitArray&) = delete;
  TVmxBitArray& operator=(const TVmxBitArray&) = delete;
  ~TVmxBitArray() override;

  // N is taken unsigned: a negative N lies beyond the array, where setting does nothing and testing
  // gives False.
  void IncludeBit(Integer N);
  void ExcludeBit(Integer N);
  bool BitIsSet(Integer N) const;
  void ClearAll();
  Integer CountBits() const;

  // Dest's first bytes := Source's, over the shorter byte length.
  static void CopyBits(TVmxBitArray* Dest, const TVmxBitArray* Source);
  // A := A and B / A or B / A and not B, over the shorter byte length; A's further bytes stay.
  static void Intersect(TVmxBitArray* A, const TVmxBitArray* B);
  static void Union(TVmxBitArray* A, const TVmxBitArray* B);
  static void Subtract(TVmxBitArray* A, const TVmxBitArray* B);

  // Slot and 15: replaces the slot's array by a copy of this one.
  void SaveToSlot(Integer Slot);
  // Slot and 15: copies the slot's array into this one over the shorter length; nothing when empty.
  void LoadFromSlot(Integer Slot);
  // Frees the arrays held in the save slots (program end; tests).
  static void ClearSlots();

  Integer BitCount() const { return FBitCount; }
  Integer ByteCount() const { return FByteCount; }
  Byte* Data() const { return FData; }
  bool External() const { return FExternal; }

 private:
  TVmxBitArray() = default;
  Integer FBitCount = 0;
  Byte* FData = nullptr;
  Integer FByteCount = 0;
  bool FExternal = false;
};
