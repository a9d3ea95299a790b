// Records of a relation: reading, the three access orders, append, post, delete, emptying the
// table, saved positions and auto-increment numbers.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStack.h"
#include "engine/storage/VmxStrings.h"

// ---- Reading -------------------------------------------------------------------------------------

SmallInt TVmxRelation::ReadRecordInto(Integer RecNo, Byte* Record, TVmxKeyBuffer& Key, Byte Index,
                                      TVmxAccessOrder Order) {
  SmallInt r;
  bool keyBuilt = false;
  if (RecNo != 0 && Services->ReadRecords) {
    r = -103;
    bool held = false;
    if (LockReadForStep(held) == 0) {
      // The count is the one just followed under the lock: a number beyond it names no record, even
      // when the file still holds bytes there (a delete leaves them until the table is closed).
      if (RecNo < 1 || RecNo > DataFile->RecordCount) {
        r = -seRead;
      } else {
        r = DataFile->ReadRecordAhead(Record, RecNo, DataFile->RecordCount);
        // A record the table counts and its file does not give: the file is damaged or was cut
        // short, and the user's message must say which file and how.
        if (r != 0) ReportUnreadRecord(RecNo);
      }
      if (r == 0 && Order == aoIndex && Indexes[Index] != nullptr && Key.RecNo() == RecNo) {
        // Checked under the same lock as the read, so another connection's change is either whole
        // in both or in neither.
        r = CheckIndexedRecord(RecNo, Record, Key, Index);
        keyBuilt = true;
      }
      if (!held) UnlockRead();
    }
  } else {
    std::memset(Record, 0, DataFile->RecordSize);
    r = 0;
  }
  if (r == 0 && !keyBuilt && Order == aoIndex && Indexes[Index] != nullptr)
    BuildKey(Index, Record, Key, RecNo, Indexes[Index]->Description.KeyDesc);
  return r;
}

SmallInt TVmxRelation::CheckIndexedRecord(Integer RecNo, const Byte* Record, TVmxKeyBuffer& Key, Byte Index,
                                          bool Held) {
  // A walk mostly reads the record whose key it stands on: when the record gives those very bytes,
  // the key stays as it is.
  if (IndexReady(Index, false) && !Indexes[Index]->Description.KeyDesc.IsExpression() &&
      RecordGivesKey(Index, RecNo, Record, Key))
    return 0;
  const TVmxKeyBuffer indexed = Key;
  BuildKey(Index, Record, Key, RecNo, Indexes[Index]->Description.KeyDesc);
  return StaleIndexKey(Index, indexed, Key, Held) ? SmallInt(-DamagedWalk(Index)) : SmallInt(0);
}

namespace {
// The slots of TBuiltKeys start at a cache line's boundary and none crosses one when it fits in a
// line.
constexpr std::size_t kCacheLine = 64;
}  // namespace

Byte* TVmxRelation::TBuiltKeys::Slot(std::size_t RecNo) {
  const std::size_t skip = (kCacheLine - reinterpret_cast<std::uintptr_t>(Store.data()) % kCacheLine) % kCacheLine;
  return Store.data() + skip + RecNo * Stride;
}

void TVmxRelation::TBuiltKeys::SizeSlots(std::size_t Count, bool Clear) {
  // The store is laid out again (and so aligned again) only when it grows: the slots kept move
  // with it.
  const std::size_t need = Count * Stride + kCacheLine;
  if (Clear || need > Store.size()) {
    std::vector<Byte> grown(Clear ? need : std::max(need, Store.size() + Store.size() / 2), 0);
    if (!Clear && Slots > 0) {
      const Byte* from = Slot(0);
      Store.swap(grown);
      std::memcpy(Slot(0), from, std::min(Slots, Count) * Stride);
    } else {
      Store.swap(grown);
    }
  } else if (Count > Slots) {
    std::memset(Slot(Slots), 0, (Count - Slots) * Stride);
  }
  Slots = Count;
}

bool TVmxRelation::RecordGivesKey(int Index, Integer RecNo, const Byte* Record, const TVmxKeyBuffer& Key) {
  const TVmxKeyDesc& desc = Indexes[std::size_t(Index)]->Description.KeyDesc;
  TBuiltKeys& c = FBuiltKeys[std::size_t(Index)];
  const TVmxBTree* tree = Indexes[std::size_t(Index)]->Tree();
  if (c.Content != DataFile->ContentGeneration() || c.Layout != DataFile->LayoutGeneration() || c.Tree != tree ||
      c.Edits != tree->Edits()) {
    const bool sameKey = c.Length >= 0 && c.Layout == DataFile->LayoutGeneration() && c.Tree == tree &&
                         std::memcmp(c.Desc.Bytes, desc.Bytes, KeyDescSize) == 0;
    c.Content = DataFile->ContentGeneration();
    c.Layout = DataFile->LayoutGeneration();
    c.Tree = tree;
    c.Edits = tree->Edits();
    const std::size_t records = std::size_t(std::max<Integer>(DataFile->RecordCount, 0)) + 1;
    if (sameKey && records * std::size_t(c.Length + c.FieldsLength) <= MaxBuiltKeyBytes) {
      // Records may have changed: what was kept stands for each record only after its key
      // fields' bytes are compared. A new epoch tells the parts made before it.
      if (++c.Epoch == 0) {
        // Every number was used: the slots start over empty.
        c.Epoch = 1;
        c.SizeSlots(records, true);
      } else {
        c.SizeSlots(records, false);
      }
    } else {
      c.Desc = desc;
      c.Length = -1;
      c.FieldsLength = 0;
      c.Spans.clear();
      c.Store.clear();
      c.Slots = 0;
      bool own = true;
      int length = 0;
      for (int i = 1; i <= MaxKeyParts && own; ++i) {
        const TVmxKeyPart p = desc.Part(i);
        if (p.FieldNo == 0) break;
        own = (p.FieldNo & KeyPartVariable) == 0 && p.PartType != vftLinkRecNo;
        length += p.Length;
        const int field = p.FieldNo & 0x3FFF;
        if (own && field >= 1 && field <= DataFile->FieldCount) {
          const TVmxFieldDesc& d = DataFile->Desc(field);
          const int stored = FieldHasStorage(d) ? std::min<int>(int(d.Size) + 1, VmxValueBufferSize) : 0;
          c.Spans.emplace_back(DataFile->FieldOffset(field), stored);
          c.FieldsLength += stored;
        }
      }
      // A slot of up to a line takes 16, 32 or 64 bytes, so that none crosses a line's boundary;
      // a longer one whole lines.
      const std::size_t slot = sizeof(std::uint32_t) + std::size_t(length) + std::size_t(c.FieldsLength);
      std::size_t stride = 16;
      while (stride < slot && stride < kCacheLine) stride *= 2;
      if (stride < slot) stride = (slot + kCacheLine - 1) / kCacheLine * kCacheLine;
      // The limit counts the parts and fields themselves, whatever room their slots take.
      if (own && length <= KeyDataSize && records * std::size_t(length + c.FieldsLength) <= MaxBuiltKeyBytes) {
        c.Length = length;
        c.Stride = stride;
        c.Epoch = 1;
        c.SizeSlots(records, true);
      }
    }
  }
  const bool kept = c.Length >= 0 && RecNo >= 1 && std::size_t(RecNo) < c.Slots;
  Byte* slot = kept ? c.Slot(std::size_t(RecNo)) : nullptr;
  Byte* parts = kept ? slot + sizeof(std::uint32_t) : nullptr;
  Byte* fields = kept ? parts + c.Length : nullptr;
  std::uint32_t epoch = 0;
  if (kept) std::memcpy(&epoch, slot, sizeof epoch);
  if (kept && epoch != 0 && epoch != c.Epoch) {
    bool same = true;
    const Byte* f = fields;
    for (const auto& [offset, size] : c.Spans) {
      if (std::memcmp(f, Record + offset, std::size_t(size)) != 0) {
        same = false;
        break;
      }
      f += size;
    }
    epoch = same ? c.Epoch : 0;
    std::memcpy(slot, &epoch, sizeof epoch);
  }
  if (kept && epoch == c.Epoch) return std::memcmp(parts, Key.Key(), std::size_t(c.Length)) == 0;
  Byte built[KeyDataSize];
  const int n = BuildKeyParts(Record, desc, built);
  if (kept && n == c.Length) {
    std::memcpy(parts, built, std::size_t(n));
    Byte* f = fields;
    for (const auto& [offset, size] : c.Spans) {
      std::memcpy(f, Record + offset, std::size_t(size));
      f += size;
    }
    std::memcpy(slot, &c.Epoch, sizeof c.Epoch);
  }
  return std::memcmp(built, Key.Key(), std::size_t(n)) == 0;
}

// True when the index and the record disagree: the walk stands on Indexed, an entry of the index
// for record number R, while the record's fields give Built. A damaged or half-restored file
// leaves that (a key changed by a flipped bit, an entry naming another record), and a walk that
// went on from either key would visit records again and again, or skip them.
// Another connection may have changed the record since the walk took Indexed from the index; it
// changed the index under the same lock, so a sound index now holds Built for R and no longer
// Indexed. When the tree still holds the very key it answered last, nothing was written or read
// again since, and the mismatch is the file's; so it is when the caller took Indexed from the
// tree's pages and the tree has changed nothing and read nothing again since (Held: a walk that
// took many keys at once, of which the tree keeps only the last). Otherwise a search decides; it
// cannot reach a key that stands out of order, but it reaches Built in a sound index. A walk that
// went on from Built there would go back in its order (an entry naming another record, whose key
// lies behind it) and come round to the same entry again, for ever. Keys of script variables,
// expressions and linked records depend on more than the record and are not compared.
bool TVmxRelation::StaleIndexKey(int Index, const TVmxKeyBuffer& Indexed, const TVmxKeyBuffer& Built, bool Held) {
  TIndexFile* idx = Indexes[std::size_t(Index)];
  const TVmxKeyDesc& desc = idx->Description.KeyDesc;
  if (desc.IsExpression()) return false;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = desc.Part(i);
    if (p.FieldNo == 0) break;
    if ((p.FieldNo & KeyPartVariable) != 0 || p.PartType == vftLinkRecNo) return false;
  }
  if (KeysEqual(Indexed, Built, desc)) return false;
  if (Held || idx->Tree()->HoldsAnswered(Indexed.Bytes)) return true;
  const auto holds = [&](const TVmxKeyBuffer& K, bool& Known) {
    TVmxKeyBuffer at = K;
    const SmallInt f = idx->FindKey(at);
    // Found, not found, an empty index or a tree that fails: the index's answer. A lock refused
    // tells nothing about it.
    Known = f == 0 || f == 1 || f == -1 || (f < 0 && idx->Tree()->Error() != 0);
    return f == 0 && at.RecNo() == K.RecNo() && KeysEqual(at, K, desc);
  };
  bool known = false;
  if (!holds(Built, known)) return known;
  return holds(Indexed, known);
}

SmallInt TVmxRelation::CheckAnswerNeighbours(int Index, const TVmxKeyBuffer& Key, bool After) {
  // An index-only table keeps its records in the index alone: nothing to hold the keys against.
  if (IsIndexOnly() || !IndexReady(Index, false)) return 0;
  TIndexFile* idx = Indexes[std::size_t(Index)];
  const TVmxKeyDesc& desc = idx->Description.KeyDesc;
  if (desc.IsExpression()) return 0;
  for (int i = 1; i <= MaxKeyParts; ++i) {
    const TVmxKeyPart p = desc.Part(i);
    if (p.FieldNo == 0) break;
    if ((p.FieldNo & KeyPartVariable) != 0 || p.PartType == vftLinkRecNo) return 0;
  }
  TVmxBTree::TGap gap;
  const SmallInt found = idx->FindGap(Key, After, gap);
  if (found == -TIndexFile::DamagedError) return TIndexFile::DamagedError;  // reported by the index
  if (found != 0) return 0;  // an empty index, or a lock refused: nothing to check
  const std::size_t stored = std::min<std::size_t>(idx->Tree()->KeySize(), KeyBufferSize);
  std::vector<Byte> record(DataFile->RecordSize);
  // 1 when the record Bytes names gives that key, 0 when not (or there is no such record), -1
  // when the record could not be read.
  const auto gives = [&](const std::vector<Byte>& Bytes, TVmxKeyBuffer& Indexed) {
    std::memcpy(Indexed.Bytes, Bytes.data(), stored);
    const Integer recNo = Indexed.RecNo();
    if (recNo < 1 || recNo > DataFile->RecordCount) return 0;
    if (DataFile->ReadRecordAhead(record.data(), recNo, DataFile->RecordCount) != 0) {
      ReportUnreadRecord(recNo);
      return -1;
    }
    TVmxKeyBuffer built;
    BuildKey(SmallInt(Index), record.data(), built, recNo, desc);
    return KeysEqual(Indexed, built, desc) ? 1 : 0;
  };
  for (const std::vector<Byte>* side : {&gap.Prev, &gap.Next}) {
    if (side->empty()) continue;
    TVmxKeyBuffer indexed;
    const int g = gives(*side, indexed);
    if (g < 0) return 2;
    if (g == 0) return DamagedWalk(Index);
  }
  // A key past a page's last entry: left there by a split, a merge or a deletion it names a record
  // that no longer gives it, or one the tree holds elsewhere; a record that gives it while the
  // tree does not hold it is a row the index lost.
  for (const std::vector<Byte>& slot : gap.Unlisted) {
    TVmxKeyBuffer indexed;
    const int g = gives(slot, indexed);
    if (g < 0) return 2;
    if (g == 0) continue;
    TVmxKeyBuffer at = indexed;
    const SmallInt f = idx->FindKey(at);
    if (f == -TIndexFile::DamagedError) return TIndexFile::DamagedError;
    if (f == 0 && at.RecNo() == indexed.RecNo() && KeysEqual(at, indexed, desc)) continue;
    if (f == 0 || f == 1) return DamagedWalk(Index);
  }
  return 0;
}

SmallInt TVmxRelation::GoToRecord(Integer RecNo) {
  const SmallInt r = ReadRecordInto(RecNo, RecordBuffer(), KeyBuffer, CurrentIndex, AccessOrder);
  if (r == 0) FCurrentRecNo = RecNo;
  return r;
}

// An index-only table keeps its records nowhere but in the key of its index and in the record
// cache: a record that is not cached is made from its key.
SmallInt TVmxRelation::ReadRecordEx(Integer RecNo, Byte* Record, TVmxKeyBuffer& Key, Byte Index,
                                    TVmxAccessOrder Order) {
  if (!IsIndexOnly() || RecNo <= 0) return ReadRecordInto(RecNo, Record, Key, Index, Order);
  if (DataFile->CachedRecord(RecNo, Record)) {
    if (IndexReady(Index, false)) BuildKey(Index, Record, Key, RecNo, Indexes[Index]->Description.KeyDesc);
  } else if (IndexReady(Index, false)) {
    KeyPartsToRecord(Indexes[Index]->Description.KeyDesc, Key, Record);
  } else {
    std::memset(Record, 0, DataFile->RecordSize);
  }
  DataFile->CacheRecord(RecNo, Record);
  return 0;
}

SmallInt TVmxRelation::ReadCurrentRecord() {
  if (IsIndexOnly() && FCurrentRecNo > 0)
    return ReadRecordEx(FCurrentRecNo, RecordBuffer(), KeyBuffer, Byte(IndexOnlyIndex()), aoIndex);
  return GoToRecord(FCurrentRecNo);
}

// ---- Navigation ----------------------------------------------------------------------------------

Integer TVmxRelation::FirstLastRecNo(bool First, SmallInt& Status) {
  Status = 0;
  if (IsIndexOnly()) {
    AccessOrder = aoIndex;
    CurrentIndex = 1;
    return 0;
  }
  // The lock brings the counts and index headers up to date with other connections.
  const bool locked = LockRead() == 0;
  Integer result = FCurrentRecNo;
  if (DataFile->RecordCount <= 0) {
    Status = 1;
    result = 0;
  } else if (AccessOrder == aoRecordNumber) {
    result = First ? (RangeLow ? std::max<Integer>(RangeLow->RecNo(), 1) : 1) : DataFile->RecordCount;
  } else if (AccessOrder == aoMarked) {
    SmallInt st = 0;
    result = First ? MarkListFirst(Marks, st) : MarkListLast(Marks, st);
    if (st != 0) {
      Status = 19;
      result = 0;
    }
  } else if (!IndexReady(CurrentIndex, false)) {
    Status = IndexUnreadable(CurrentIndex) ? DamagedWalk(CurrentIndex) : SmallInt(1);
  } else {
    TIndexFile* idx = Indexes[CurrentIndex];
    TVmxKeyBuffer k;
    SmallInt s;
    if (First) {
      if (RangeLow) {
        k = *RangeLow;
        s = idx->FindKey(k);
        Status = s < 0 ? SmallInt(-s) : s;
        if (Status == 0 && KeyOutOfRange(CurrentIndex, RangeLow.get(), k, RangeHigh.get())) Status = 1;
      } else {
        s = idx->FindFirst(k);
        Status = s < 0 ? SmallInt(-s) : 0;
      }
    } else {
      if (RangeHigh) {
        k = *RangeHigh;
        s = idx->FindKey(k);
        if (s == 1) {
          s = idx->FindLast(k);
        } else if (s == 0) {
          Byte dup = 1;
          if (KeyLessThan(*RangeHigh, k, dup, idx->Description.KeyDesc)) s = idx->FindPrior(k);
        }
        Status = s < 0 ? SmallInt(-s) : s;
        if (Status == 0 && KeyOutOfRange(CurrentIndex, RangeLow.get(), k, RangeHigh.get())) Status = 1;
      } else {
        s = idx->FindLast(k);
        Status = s < 0 ? SmallInt(-s) : 0;
      }
    }
    if (Status == 0 && (k.RecNo() < 1 || k.RecNo() > DataFile->RecordCount)) Status = DamagedWalk(CurrentIndex);
    if (Status == 0) {
      KeyBuffer = k;
      result = k.RecNo();
    }
  }
  if (locked) UnlockRead();
  return result;
}

// An index of the table that exists but could not be opened or read (its file is damaged): a walk
// in its order must report that, not find the table empty.
bool TVmxRelation::IndexUnreadable(int Index) const {
  const TIndexFile* idx = Index >= 0 && Index < MaxRelationIndexes ? Indexes[std::size_t(Index)] : nullptr;
  return idx != nullptr && idx->Damaged != 0;
}

SmallInt TVmxRelation::LockReadForStep(bool& Nested) {
  Nested = Owner() == this && LockFile != nullptr && LockFile->IsOpen() && LockFile->IsTableLocked();
  if (!Nested) return LockRead();
  ChangeTest();
  return 0;
}

Integer TVmxRelation::NextPriorRecNo(bool Forward, SmallInt& Status) {
  bool nested = false;
  const bool locked = LockReadForStep(nested) == 0 && !nested;
  // The position is read under the lock: following another connection's change may move it.
  const Integer result =
      StepInOrder(Forward, AccessOrder, CurrentIndex, KeyBuffer, FCurrentRecNo, RangeLow.get(), RangeHigh.get(), Status);
  if (locked) UnlockRead();
  return result;
}

Integer TVmxRelation::StepFrom(bool Forward, TVmxAccessOrder Order, Byte Index, TVmxKeyBuffer& Key, Integer RecNo,
                               const TVmxKeyBuffer* Low, const TVmxKeyBuffer* High, SmallInt& Status) {
  bool nested = false;
  const bool locked = LockReadForStep(nested) == 0 && !nested;
  const Integer result = StepInOrder(Forward, Order, Index, Key, RecNo, Low, High, Status);
  if (locked) UnlockRead();
  return result;
}

Integer TVmxRelation::StepInOrder(bool Forward, TVmxAccessOrder Order, Byte Index, TVmxKeyBuffer& Key, Integer Cur,
                                  const TVmxKeyBuffer* Low, const TVmxKeyBuffer* High, SmallInt& Status) {
  Status = 0;
  if (Order == aoRecordNumber) {
    if (Forward) {
      if (Cur < DataFile->RecordCount && (!High || Cur < High->RecNo())) return Cur + 1;
    } else {
      if (Cur >= 2 && (!Low || Low->RecNo() < Cur)) return Cur - 1;
    }
    Status = 1;
    return Cur;
  }
  if (Order == aoMarked) {
    SmallInt st = 0;
    const Integer n = Forward ? MarkListNext(Marks, Cur, st) : MarkListPrior(Marks, Cur, st);
    if (st == 0) return n;
    Status = 19;
    return Cur;
  }
  if (!IndexReady(Index, false)) {
    Status = IndexUnreadable(Index) ? DamagedWalk(Index) : SmallInt(1);
    return Cur;
  }
  TIndexFile* idx = Indexes[Index];
  const TVmxKeyDesc& d = idx->Description.KeyDesc;
  // The tree reads and writes only the stored length of a key: the step works on Key itself, with
  // those bytes of the key it started from kept to put back when it does not move.
  const std::size_t stored = std::min<std::size_t>(idx->Tree()->KeySize(), KeyBufferSize);
  Byte from[KeyBufferSize];
  std::memcpy(from, Key.Bytes, stored);
  SmallInt s = Forward ? idx->FindNext(Key) : idx->FindPrior(Key);
  // A key the tree found by the step itself lies beyond the one it started from: the tree compares
  // the two before it answers.
  bool beyondChecked = s == 0;
  if (s == 1) {
    // The current key may be gone (another connection changed the record): continue from where
    // it would stand.
    TVmxKeyBuffer start;
    std::memcpy(start.Bytes, from, stored);
    TVmxKeyBuffer at = start;
    const SmallInt f = idx->FindKey(at);
    if (f == 0 && std::memcmp(at.Bytes, start.Bytes, std::size_t(idx->KeyLen ? idx->KeyLen : 4)) != 0) {
      Key = at;
      s = Forward ? SmallInt(0) : idx->FindPrior(Key);
    } else if (f == 1 && !Forward) {
      s = idx->FindLast(Key);
    }
    beyondChecked = false;
  }
  Status = s < 0 ? SmallInt(-s) : s;
  if (Status == 0 && !beyondChecked) {
    // Whichever way the key was found, it must lie beyond the one the walk stood on: a step that
    // does not move on (a damaged index) would repeat for ever.
    TVmxKeyBuffer start;
    std::memcpy(start.Bytes, from, stored);
    Byte dup = 1;
    const bool moved = Forward ? KeyLessThan(start, Key, dup, d) : KeyLessThan(Key, start, dup, d);
    if (!moved) Status = DamagedWalk(Index);
  }
  // Records are numbered 1 to the count without gaps: an entry naming another number is the
  // index's fault (a walk that read it as an empty record would go on from an empty key).
  if (Status == 0 && !IsIndexOnly() && (Key.RecNo() < 1 || Key.RecNo() > DataFile->RecordCount))
    Status = DamagedWalk(Index);
  if (Status == 0) {
    Byte dup = 1;
    if (Forward && High && KeyLessThan(*High, Key, dup, d)) Status = 1;
    if (!Forward && Low && KeyLessThan(Key, *Low, dup, d)) Status = 1;
  }
  if (Status == 0) return Key.RecNo();
  std::memcpy(Key.Bytes, from, stored);
  return Cur;
}

void TVmxRelation::SetAccessOrder(SmallInt Index, Byte Kind) {
  if (Index == -2 || Kind == 1) {
    AccessOrder = aoMarked;
    CurrentIndex = 0;
  } else if (Index != -1 && Kind != 0 && Index >= 0 && Index < MaxRelationIndexes) {
    AccessOrder = aoIndex;
    CurrentIndex = Byte(Index);
    // The key of the current record in the new order, so that navigation continues from it.
    if (FCurrentRecNo > 0 && IndexReady(CurrentIndex, false))
      BuildKey(CurrentIndex, RecordBuffer(), KeyBuffer, FCurrentRecNo, Indexes[CurrentIndex]->Description.KeyDesc);
  } else {
    AccessOrder = aoRecordNumber;
    CurrentIndex = 0;
  }
}

void TVmxRelation::SetAccessOrderByName(const std::string& Name) {
  CheckForChanges();
  ClearRange();
  if (CollateText(Name, "Markierung") == 0) {
    SetAccessOrder(-2, 3);
  } else if (CollateText(Name, "Nummer") == 0) {
    SetAccessOrder(-1, 3);
  } else {
    for (int i = FirstIndex(); i <= IndexCount; ++i) {
      if (Indexes[std::size_t(i)] != nullptr && CollateText(Indexes[std::size_t(i)]->FileName, Name) == 0) {
        SetAccessOrder(SmallInt(i), 3);
        return;
      }
    }
  }
}

Integer TVmxRelation::GetAccessIndex() const {
  if (AccessOrder == aoMarked) return 0xFFFE;
  if (AccessOrder == aoIndex) return CurrentIndex;
  return -1;
}

// ---- Writing -------------------------------------------------------------------------------------

Integer TVmxRelation::WriteRecord(Integer RecNo) {
  if (RecNo < 1 || RecNo > DataFile->RecordCount + 1) return 99;
  if (LockWrite() != 0) return 103;
  TVmxRelation* o = Owner();
  bool alone = false;
  if (o != nullptr && o->InTransaction && RecNo <= DataFile->RecordCount) {
    // The old image goes to the transaction journal first; without it the write must not happen,
    // or a rollback could not undo it. A record cached under this lock is what the file holds (the
    // change test at the lock dropped whatever other connections wrote), so it is not read again.
    std::vector<Byte> old(DataFile->RecordSize);
    const Int64 offset = DataFile->HeaderSize + Int64(RecNo - 1) * DataFile->RecordSize;
    SmallInt e = 0;
    if (!DataFile->CachedRecord(RecNo, old.data()))
      e = DataFile->Stream() ? DataFile->Stream()->ReadAt(offset, DataFile->RecordSize, DataFile->TableKey, old.data())
                             : SmallInt(-seOpen);
    // A post that changes nothing but this record stores it without a journal while none is made
    // yet (see MayStoreRecordAlone); its old image is kept for the journal that a later change of
    // the same write would make.
    alone = e == 0 && o == this && FStoreAloneRecNo == RecNo && FJournalFileWaiting && !FStoredAlone;
    if (alone) {
      FAloneImage = std::move(old);
      FAloneOffset = Integer(offset);
      FStoredAlone = true;
    } else if (e == 0) {
      e = o->AppendRecordImage(Integer(offset), old.data());
    }
    if (e != 0) {
      UnlockWrite();
      ClearLinkTextCache();
      return SmallInt(-e);
    }
  }
  // The journal gate lets the record stored alone pass without making the journal.
  FWritingAlone = alone;
  const SmallInt r = DataFile->WriteRecord(RecordBuffer(), RecNo);
  FWritingAlone = false;
  FDirty = true;
  UnlockWrite();
  ClearLinkTextCache();
  return r < 0 ? SmallInt(-r) : r;
}

Integer TVmxRelation::AppendRecord(bool Flush, Word NotifyArg) {
  const std::string full = TableFullName();
  // The write lock follows other connections' changes: another connection's delete of the current
  // record moves it, and the record buffer, which holds the record to append, stays as it is.
  struct TAppending {
    bool& Flag;
    const bool Was;
    explicit TAppending(bool& F) : Flag(F), Was(F) { Flag = true; }
    ~TAppending() { Flag = Was; }
  } appending(FAppending);
  if (LockWrite() != 0) {
    ReportLockRefused(full);
    return 103;
  }
  // The header's count is the table's, unless this connection wrote under the lock it still holds
  // without flushing: then its own count is the newer one. When the lock file's header, read as the
  // write lock was taken, shows no change this connection has not followed and publishes the count
  // it holds, the table file's header has that count: it is not read again (a call to the file
  // server on a network folder). A damaged count refuses the append before anything is written.
  if (Flush && !IsIndexOnly() && !FDirty &&
      !(LockFile != nullptr && LockFile->PublishesRecordCount(DataFile->RecordCount)) &&
      CountRefusedAsDamaged()) {
    UnlockWrite();
    return 21;
  }
  if (BeginWriteTransaction() != 0) {
    ReportWriteNotBegun();
    UnlockWrite();
    return 3;
  }
  // A record whose number could not be drawn (a lost share failed the header's read or write)
  // would store a number another connection draws as well: it is drawn again, or not stored.
  if (FAutoIncUndrawn && !IsIndexOnly()) {
    const Cardinal losses = ShareLossesNoted();
    DrawAutoIncValue();
    if (FAutoIncUndrawn) {
      // The header could not be written, or another connection holds the number's resource.
      const Integer e = ShareLossesNoted() != losses ? 3 : 103;
      ReportError(e, full);
      UnlockWrite();
      return e;
    }
  }
  Integer result = 0;
  if (IsIndexOnly()) {
    // The record is a key of the table's index and nothing else. Its number is the table's next
    // auto-increment value (index 1) or the new entry count (index 2 of an n:m link table).
    const int i = IndexOnlyIndex();
    if (!IndexReady(i, true)) {
      ReportError(95, Indexes[std::size_t(i)] != nullptr ? Indexes[std::size_t(i)]->FileName : full);
      UnlockWrite();
      return 95;
    }
    TIndexFile& idx = *Indexes[std::size_t(i)];
    const Integer entries = idx.Description.EntryCount() + 1;
    const Integer recNo = i == 1 ? DataFile->CurrentNextAutoInc() : entries;
    TVmxKeyBuffer k;
    BuildKey(SmallInt(i), RecordBuffer(), k, recNo, idx.Description.KeyDesc);
    FDirty = true;
    if (idx.Insert(k) != 0) {
      ReportError(4, idx.FileName);
      result = 4;
    } else {
      FCurrentRecNo = recNo;
      DataFile->CacheRecord(recNo, RecordBuffer());
      if (AccessOrder == aoIndex && IndexReady(CurrentIndex, false))
        BuildKey(CurrentIndex, RecordBuffer(), KeyBuffer, recNo, Indexes[CurrentIndex]->Description.KeyDesc);
    }
  } else {
    for (int i = FirstIndex(); i <= IndexCount; ++i) {
      if (Indexes[std::size_t(i)] != nullptr && !IndexReady(i, true)) {
        ReportError(95, Indexes[std::size_t(i)]->FileName);
        UnlockWrite();
        return 95;
      }
    }
    if (UniqueViolated(0)) {
      result = 30;
      Flush = false;
    } else {
      const Integer n = DataFile->RecordCount + 1;
      if (WriteRecord(n) != 0) {
        ReportError(3, full);
        result = 3;
      } else {
        DataFile->RecordCount = n;
        const SmallInt k = InsertKeys();
        if (k != 0) {
          DataFile->RecordCount = n - 1;
          result = k;
        } else {
          FCurrentRecNo = n;
          if (AccessOrder == aoIndex && IndexReady(CurrentIndex, false))
            BuildKey(CurrentIndex, RecordBuffer(), KeyBuffer, n, Indexes[CurrentIndex]->Description.KeyDesc);
          CommitBlockWrites();
        }
      }
    }
  }
  if (Flush) {
    FlushChanges(true);
    if (Services->NotifyChanges && OnChange) OnChange(Services->SessionNo, Slot, NotifyArg);
  }
  UnlockWrite();
  if (TakeWriteLost() && result == 0) result = 3;
  return result;
}

Integer TVmxRelation::PostRecord(const Byte* OldRecord, bool& KeyChanged, Word NotifyArg, bool TestEditLock,
                                 bool Flush, bool Calc) {
  KeyChanged = false;
  Integer result = 3;
  const std::string full = TableFullName();
  if (Calc && !DataFile->Formulas.empty()) CalcFormulaFields(nullptr, true);
  if (std::memcmp(RecordBuffer(), OldRecord, DataFile->RecordSize) == 0) return 0;
  // The locks follow other connections' changes. A record another connection deleted is not
  // written: its number holds another record now, which the edit would overwrite. The follow has
  // placed this connection on the record that followed it and read that one into the buffer, so
  // that buffer and position agree; the caller still has the edit and its old record. A record
  // that was only moved is written at its new number.
  FCurrentDeletedElsewhere = false;
  const auto deletedElsewhere = [&]() {
    if (!FCurrentDeletedElsewhere) return false;
    FCurrentDeletedElsewhere = false;
    ReportError(19, full);
    return true;
  };
  if (TestEditLock) {
    const SmallInt l = LockRecord();
    if (l != 0) {
      ReportError(l, full);
      return l;
    }
    UnlockRecord();
    if (deletedElsewhere()) return 19;
  }
  if (LockWrite() != 0) {
    ReportLockRefused(full);
    return 103;
  }
  if (deletedElsewhere()) {
    UnlockWrite();
    return 19;
  }
  const Integer r = FCurrentRecNo;
  const bool inPlace = !IsIndexOnly() && r >= 1 && r <= DataFile->RecordCount;
  // The indexes hold the keys of the record as stored, which another connection may have changed
  // since the caller read it: the stored record, not the caller's copy, gives the keys to replace.
  std::vector<Byte> stored;
  const Byte* old = OldRecord;
  if (inPlace) {
    stored.resize(DataFile->RecordSize);
    if (DataFile->ReadRecord(stored.data(), r) == 0) old = stored.data();
  }
  const bool alone = inPlace && MayStoreRecordAlone(old, r);
  if (BeginWriteTransaction(alone) != 0) {
    ReportWriteNotBegun();
    UnlockWrite();
    return 3;
  }
  if (IsIndexOnly() && r >= 1) {
    // The old key goes and the new one comes; when the new one cannot be inserted, the old one is
    // put back, so that the record is never lost.
    const int i = IndexOnlyIndex();
    if (IndexReady(i, true)) {
      TIndexFile& idx = *Indexes[std::size_t(i)];
      const TVmxKeyDesc& desc = idx.Description.KeyDesc;
      TVmxKeyBuffer oldKey, newKey;
      BuildKey(SmallInt(i), OldRecord, oldKey, r, desc);
      BuildKey(SmallInt(i), RecordBuffer(), newKey, r, desc);
      FDirty = true;
      const Cardinal losses = ShareLossesNoted();
      if (idx.Delete(oldKey) != 0) {
        result = KeyChangeError(5, losses);
        ReportError(result, idx.FileName);
      } else if (idx.Insert(newKey) != 0) {
        ReportError(KeyChangeError(4, losses), idx.FileName);
        PutKeyBack(i, oldKey);
        result = 4;
      } else {
        result = 0;
        KeyChanged = !IndexBytesEqual(oldKey, newKey, i);
        DataFile->CacheRecord(r, RecordBuffer());
        if (AccessOrder == aoIndex && IndexReady(CurrentIndex, false))
          BuildKey(CurrentIndex, RecordBuffer(), KeyBuffer, r, Indexes[CurrentIndex]->Description.KeyDesc);
      }
    }
  } else if (inPlace) {
    bool ready = true;
    for (int i = FirstIndex(); i <= IndexCount; ++i)
      if (Indexes[std::size_t(i)] != nullptr && !IndexReady(i, true)) ready = false;
    if (!ready) {
      result = 3;
    } else if (UniqueViolated(r)) {
      result = 30;
    } else {
      // The record is written before its keys change: its old image goes to the journal together
      // with the journal's head, so that nothing is left to be refused for want of room once the
      // indexes change (a tree deleting a key writes its pages in place and cannot take that back).
      // A key change refused then (an index page split on a full disk) takes back the key changes
      // and puts the record's old bytes back in place, which needs no room; should even that fail,
      // the write is taken back from its journal when the write lock goes.
      if (alone) FStoreAloneRecNo = r;
      const bool written = WriteRecord(r) == 0;
      FStoreAloneRecNo = 0;
      if (written) KeyChanged = UpdateIndexKeys(old, r);
      if (!written) {
        ReportError(3, full);
        result = 3;
      } else if (FKeyUpdateFailed) {
        ClearLinkTextCache();
        if (DataFile->WriteRecord(old, r) != 0) {
          if (TVmxRelation* o = Owner(); o != nullptr) o->FSyncFailed = true;
        }
        result = 4;
        KeyChanged = false;
      } else {
        result = 0;
        if (AccessOrder == aoIndex && IndexReady(CurrentIndex, false))
          BuildKey(CurrentIndex, RecordBuffer(), KeyBuffer, r, Indexes[CurrentIndex]->Description.KeyDesc);
        CommitBlockWrites();
      }
    }
  }
  if (Flush) {
    FlushChanges(false);
    if (Services->NotifyChanges && OnChange) OnChange(Services->SessionNo, Slot, NotifyArg);
  }
  UnlockWrite();
  if (TakeWriteLost() && result == 0) result = 3;
  return result;
}

Integer TVmxRelation::DeleteRecord(bool Flush, bool Notify, bool& Moved, Word NotifyArg) {
  Moved = true;
  const std::string full = TableFullName();
  // The locks follow other connections' changes, which may move the current record to another
  // number or tell that it was deleted: the number to delete is taken once they are held, and a
  // record deleted elsewhere is not deleted again (its number holds another record now).
  FCurrentDeletedElsewhere = false;
  const SmallInt l = LockRecord();
  if (l != 0) {
    ReportError(l, full);
    return l;
  }
  UnlockRecord();
  if (LockWrite() != 0) {
    ReportLockRefused(full);
    return 103;
  }
  if (FCurrentDeletedElsewhere) {
    FCurrentDeletedElsewhere = false;
    ReportError(19, full);
    UnlockWrite();
    return 19;
  }
  const Integer d = FCurrentRecNo;
  // A delete may move a record, which the other connections learn from the record-move journal:
  // a journal that cannot be opened or made refuses the delete before anything changes.
  if (TVmxRelation* o = Owner();
      o != nullptr && o->LockFile != nullptr && o->LockFile->IsOpen() && o->LockFile->JournalStream() == nullptr) {
    ReportError(3, o->LockFile->JournalFileName());
    UnlockWrite();
    return 3;
  }
  // A damaged count refuses the delete before anything is written.
  if (Flush && !IsIndexOnly() && !FDirty && CountRefusedAsDamaged()) {
    UnlockWrite();
    return 21;
  }
  if (BeginWriteTransaction() != 0) {
    ReportWriteNotBegun();
    UnlockWrite();
    return 3;
  }
  const Integer n = DataFile->RecordCount;
  Integer p = d;
  SmallInt s = 0;
  Integer err = 0;
  std::string errFile = full;  // the file named with a failure other than an index's
  bool deleted = false;
  if (IsIndexOnly()) {
    const Integer e = DeleteIndexOnlyRecord(d, Moved);
    if (e != 0) ReportError(e, Indexes[std::size_t(IndexOnlyIndex())] != nullptr
                                   ? Indexes[std::size_t(IndexOnlyIndex())]->FileName
                                   : full);
    if (Flush) FlushChanges(false);
    if (e == 0 && Notify && Flush && Services->NotifyChanges && OnChange)
      OnChange(Services->SessionNo, Slot, NotifyArg);
    UnlockWrite();
    if (TakeWriteLost() && e == 0) return 3;
    return e;
  } else if (d >= 1 && d <= n) {
    if (GoToRecord(d) != 0) {
      err = 2;
    } else {
      p = NextPriorRecNo(false, s);
      if (p == n) p = d;
      const std::vector<Byte> rec(DataFile->RecordBuffer.begin(), DataFile->RecordBuffer.begin() + DataFile->RecordSize);
      // A delete refused part-way (the disk full under the journal, an index page or the
      // record-move journal) is taken back right here, step by step in reverse, so that the table,
      // its memo and blob chains and every index are as they were: the journal's rollback would
      // rebuild every index, which itself needs room. Every step that may grow a file comes before
      // the index changes it would leave half done: the transaction journal's head (with the old
      // image of record D when the last record moves there) is written first, for a tree deleting
      // a key writes its pages in place and cannot take its deletion back.
      bool overwritten = false;  // record D holds the last record's bytes
      TVmxRelation* o = Owner();
      if (d < n) {
        if (GoToRecord(n) != 0) {
          err = 2;
        } else {
          overwritten = true;
          if (WriteRecord(d) != 0) err = 3;
        }
      } else if (o != nullptr && o->WriteJournalHead() != 0) {
        err = 3;
      }
      const std::vector<Byte> moved(DataFile->RecordBuffer.begin(), DataFile->RecordBuffer.begin() + DataFile->RecordSize);
      int keysOut = FirstIndex() - 1;   // D's keys are gone from the indexes up to this one
      int movedDone = FirstIndex() - 1; // the moved record's keys name D in the indexes up to this one
      int movedHalf = -1;               // the index that lost the moved record's key for N only
      if (err == 0) err = DeleteKeysOf(rec.data(), d, keysOut);
      if (err == 0 && d < n) {
        for (int i = FirstIndex(); i <= IndexCount && err == 0; ++i) {
          if (!IndexReady(i, false)) continue;
          const TVmxKeyDesc& desc = Indexes[std::size_t(i)]->Description.KeyDesc;
          TVmxKeyBuffer oldKey, newKey;
          BuildKey(SmallInt(i), moved.data(), oldKey, n, desc);
          BuildKey(SmallInt(i), moved.data(), newKey, d, desc);
          const Cardinal losses = ShareLossesNoted();
          const SmallInt del = Indexes[std::size_t(i)]->Delete(oldKey);
          if (del < 0) KeyChangeFailed(i, losses);
          if (del != 0) {
            err = KeyChangeError(5, losses);
          } else if (Indexes[std::size_t(i)]->Insert(newKey) != 0) {
            err = 4;
            movedHalf = i;
          } else {
            movedDone = i;
          }
        }
      }
      // The record-move journal's entry is the last step that may be refused.
      if (err == 0 && !AppendJournalEntry(d, n)) {
        err = 3;
        errFile = o->LockFile->JournalFileName();
      }
      if (err != 0) {
        // Taken back in reverse: the moved record's keys, D's keys, D's bytes.
        auto keyOf = [&](int I, const std::vector<Byte>& R, Integer N) {
          TVmxKeyBuffer k;
          BuildKey(SmallInt(I), R.data(), k, N, Indexes[std::size_t(I)]->Description.KeyDesc);
          return k;
        };
        auto open = [&](int I) { return Indexes[std::size_t(I)] != nullptr && Indexes[std::size_t(I)]->Opened; };
        if (movedHalf >= 0 && open(movedHalf)) PutKeyBack(movedHalf, keyOf(movedHalf, moved, n));
        for (int i = movedDone; i >= FirstIndex(); --i) {
          if (!open(i)) continue;
          TakeKeyOut(i, keyOf(i, moved, d));
          PutKeyBack(i, keyOf(i, moved, n));
        }
        for (int i = keysOut; i >= FirstIndex(); --i)
          if (open(i)) PutKeyBack(i, keyOf(i, rec, d));
        // Record D's old bytes go back in place, which needs no room. Should even that fail, the
        // write is taken back from its journal (which holds D's old image) when the write lock goes.
        if (overwritten) {
          ClearLinkTextCache();
          if (DataFile->WriteRecord(rec.data(), d) != 0 && o != nullptr) o->FSyncFailed = true;
        }
        std::copy(rec.begin(), rec.end(), DataFile->RecordBuffer.begin());
        FCurrentRecNo = d;
      } else {
        // The value chains of the deleted record go back to the free lists. Inside a transaction
        // they are freed only at commit: a rollback brings the record back, and its chains with it.
        for (int f = 1; f <= DataFile->FieldCount; ++f) {
          const TVmxFieldDesc& fd = DataFile->Desc(f);
          if (fd.FieldType != vftMemo && fd.FieldType != vftBlob && fd.FieldType != vftWideMemo) continue;
          const int col = DataFile->ColumnOfField(f);
          Integer block = 0;
          if (col <= 0 || DataFile->GetColumnLongInt(rec.data(), col, block) < 0 || block <= 0) continue;
          FreeChainNow(fd.FieldType == vftMemo, block);
        }
        DataFile->RecordCount = n - 1;
        FDirty = true;
        deleted = true;
      }
    }
  }
  if (err != 0) ReportError(err, err == 4 || err == 5 ? std::string() : errFile);
  if (Flush) FlushChanges(true);
  if (Notify && deleted) {
    MarkListDelete(Marks, d);
    MarkListReplace(Marks, n, d);
    if (Flush && Services->NotifyChanges && OnChange) OnChange(Services->SessionNo, Slot, NotifyArg);
  }
  if (deleted) {
    // The new position.
    if (s != 0) {
      SmallInt st = 0;
      FCurrentRecNo = FirstLastRecNo(true, st);
      if (st != 0) FCurrentRecNo = 0;
    } else if (AccessOrder != aoMarked || Notify) {
      if (GoToRecord(p) == 0) {
        SmallInt s2 = 0;
        const Integer next = NextPriorRecNo(true, s2);
        if (s2 == 0) {
          FCurrentRecNo = next;
          Moved = false;
        } else {
          FCurrentRecNo = p;
        }
      }
    } else {
      SmallInt st = 0;
      const Integer next = MarkListNext(Marks, d, st);
      if (st == 0) {
        FCurrentRecNo = next;
        Moved = false;
      } else {
        FCurrentRecNo = p;
      }
      if (FCurrentRecNo > DataFile->RecordCount) FCurrentRecNo = d;
    }
    if (FCurrentRecNo > DataFile->RecordCount) FCurrentRecNo = DataFile->RecordCount;
    ReadCurrentRecord();
  }
  UnlockWrite();
  if (TakeWriteLost() && err == 0) err = 3;
  return err;
}

// The key of the current record goes from the table's index; the key that follows it becomes the
// current record. Moved: the new current record sorts before the deleted one.
//
// Record numbers stay 1..count, as in a table with records: the record with the highest number
// takes the deleted one's number (a record-move journal entry tells the other connections). An
// append numbers its record count + 1, which would otherwise be a number still in use.
Integer TVmxRelation::DeleteIndexOnlyRecord(Integer RecNo, bool& Moved) {
  Moved = false;
  const int i = IndexOnlyIndex();
  if (RecNo < 1) return 0;
  if (!IndexReady(i, true)) return 95;
  TIndexFile& idx = *Indexes[std::size_t(i)];
  const TVmxKeyDesc& desc = idx.Description.KeyDesc;
  const Integer last = idx.Description.EntryCount();
  TVmxKeyBuffer k;
  BuildKey(SmallInt(i), RecordBuffer(), k, RecNo, desc);
  FDirty = true;
  const Cardinal losses = ShareLossesNoted();
  const SmallInt gone = idx.Delete(k);  // the index counts its entries itself
  if (gone < 0) KeyChangeFailed(i, losses);
  if (gone != 0) return KeyChangeError(5, losses);
  // A step refused later takes back the ones before it, the last one first.
  bool renumberedDone = false;
  TVmxKeyBuffer m, renumbered;
  auto takeBack = [&](Integer Error) {
    if (renumberedDone) {
      TakeKeyOut(i, renumbered);
      PutKeyBack(i, m);
    }
    PutKeyBack(i, k);
    DataFile->ClearCache();
    return Error;
  };
  if (RecNo < last) {
    // Only the keys know their record numbers: the last record is looked for among all of them.
    SmallInt st = idx.FindFirst(m);
    while (st == 0 && m.RecNo() != last) st = idx.FindNext(m);
    if (st == 0) {
      renumbered = m;
      renumbered.SetRecNo(RecNo);
      const Cardinal outLosses = ShareLossesNoted();
      const SmallInt out = idx.Delete(m);
      if (out < 0) KeyChangeFailed(i, outLosses);
      if (out != 0) return takeBack(KeyChangeError(5, outLosses));
      if (idx.Insert(renumbered) != 0) {
        PutKeyBack(i, m);
        return takeBack(4);
      }
      renumberedDone = true;
      DataFile->ClearCache();
    }
  }
  if (!AppendJournalEntry(RecNo, last)) return takeBack(3);
  TVmxKeyBuffer at = k;
  if (idx.FindKey(at) == 0) {
    Byte dup = 1;
    Moved = KeyLessThan(at, k, dup, desc);
    FCurrentRecNo = at.RecNo();
    if (CurrentIndex == i) KeyBuffer = at;
    ReadRecordEx(FCurrentRecNo, RecordBuffer(), at, Byte(i), aoIndex);
  } else {
    FCurrentRecNo = 0;
    std::memset(RecordBuffer(), 0, DataFile->RecordSize);
  }
  return 0;
}

Integer TVmxRelation::EmptyTable() {
  if (!TryLockWrite()) {
    ReportLockRefused(TableFullName());
    return 103;
  }
  DataFile->RecordCount = 0;
  FlushChanges(true);
  RebuildIndexes();
  DataFile->SetNextAutoInc(1);
  if (MemoFile->IsOpen()) MemoFile->Clear();
  if (BlobFile->IsOpen()) BlobFile->Clear();
  FOldChains.clear();
  FNewChains.clear();
  if (TableEmptiedHook) TableEmptiedHook(Handle());
  ClearLinkTextCache();
  if (DataFile->HasAutoInc) DataFile->WriteNextAutoInc();
  FlushChanges(true);
  DataFile->Truncate();
  DataFile->ClearCache();
  FCurrentRecNo = 0;
  FDirty = true;
  UnlockWrite();
  if (TableChangedHook) TableChangedHook(Services->SessionNo, Slot, 0);
  return 0;
}

Integer TVmxRelation::GetRecordCount() {
  if (DataFile->RecordCount < 0) {
    // The records of an index-only table are the entries of its index (index 2 of an n:m link
    // table, whose index 1 is not maintained), opened on first use.
    const int i = IndexOnlyIndex();
    return IndexReady(i, false) ? Indexes[std::size_t(i)]->Description.EntryCount() : 0;
  }
  return DataFile->RecordCount;
}

// ---- Saved positions -----------------------------------------------------------------------------

void TVmxRelation::SaveState() {
  TVmxStack* st = Services->Stack;
  Byte b[4];
  LePutInteger(b, FCurrentRecNo);
  st->Push(b, 4);
  st->Push(RecordBuffer(), DataFile->RecordSize);
  st->Push(&AccessOrder, 1);
  st->Push(&CurrentIndex, 1);
  st->Push(&LinkIndex, 1);
  Byte m[2];
  LePutWord(m, Word(LinkMaster));
  st->Push(m, 2);
  st->Push(KeyBuffer.Bytes, KeyBufferSize);
}

void TVmxRelation::RestoreState() {
  TVmxStack* st = Services->Stack;
  st->Pop(KeyBuffer.Bytes, KeyBufferSize);
  Byte m[2] = {};
  st->Pop(m, 2);
  LinkMaster = SmallInt(LeGetWord(m));
  st->Pop(&LinkIndex, 1);
  st->Pop(&CurrentIndex, 1);
  st->Pop(&AccessOrder, 1);
  st->Pop(RecordBuffer(), DataFile->RecordSize);
  Byte b[4] = {};
  st->Pop(b, 4);
  FCurrentRecNo = LeGetInteger(b);
}

// ---- Auto-increment numbers ----------------------------------------------------------------------

void TVmxRelation::DrawAutoIncValue() {
  if (!DataFile->HasAutoInc) return;
  // Until the table file's header holds the number after the one drawn, another connection may
  // draw it too: a draw that failed half-way leaves the record's number undrawn, and the append
  // draws again (see AppendRecord).
  FAutoIncUndrawn = true;
  if (LockSharedResource(1, true, false) == 0) {
    FAutoIncUndrawn = DataFile->AssignNextAutoInc(RecordBuffer()) != 0;
    LockSharedResource(1, false, false);
  }
}

void TVmxRelation::ReleaseAutoIncValue() {
  if (!DataFile->HasAutoInc) return;
  // Only the number this insert drew goes back. A draw the lost share failed took none: the number
  // before the header's is another record's, and given back it would be drawn a second time.
  const bool drawn = !FAutoIncUndrawn && CurrentAutoIncValue() == DataFile->NextAutoInc - 1;
  FAutoIncUndrawn = false;
  if (drawn && LockSharedResource(1, true, false) == 0) {
    DataFile->ReturnLastAutoInc();
    LockSharedResource(1, false, false);
  }
  // No write follows to carry a kept resource back.
  GiveBackHeldResource();
}

Integer TVmxRelation::CurrentAutoIncValue() const {
  if (!DataFile->HasAutoInc) return 0;
  Integer v = 0;
  return DataFile->GetAutoIncValue(DataFile->RecordBuffer.data(), v) < 0 ? 0 : v;
}
