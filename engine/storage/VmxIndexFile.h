// One index of a table: a B-tree file together with the key description that says which fields
// make up its keys, the index file's name, its unique marker and its entry count. Every tree
// operation runs between the owner's lock and unlock callbacks; failures go to its error callback.
// Keys are built and compared by the owner (the relation); this unit fixes the stored forms.
//
// Stored forms (bytes exactly as in the file; read and written through the accessors):
//   TVmxKeyPart, 5 bytes: u16 field number (bit 15 descending, bit 14 script variable; 0xFFFF in
//     the first part = an expression key whose text fills the description from byte 10 on),
//     u16 length of the part in the key, u8 part type (a field type code, or 25).
//   TVmxKeyDesc, 50 bytes: 10 parts; the first part with field number 0 ends the list. A 10th
//     part (0, 0, 255) marks a unique index.
//   TVmxKeyBuffer, 516 bytes: i32 record number, then the key parts (at most 512 bytes). The tree
//     stores KeyLength bytes of it.
//   Index description block, 57 bytes at offset 14 of the tree file: the key description,
//     DuplicateFree (u8), i32 entry count, 2 reserved bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/VmxBTree.h"
#include "engine/storage/VmxFieldTypes.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

constexpr int KeyPartSize = 5;
constexpr int MaxKeyParts = 10;
constexpr int KeyDescSize = 50;
constexpr int KeyDataSize = 512;
constexpr int KeyBufferSize = 4 + KeyDataSize;
constexpr int IndexDescriptionSize = 57;
constexpr Word ExpressionKeyField = 0xFFFF;
constexpr Word KeyPartDescending = 0x8000;
constexpr Word KeyPartVariable = 0x4000;
// Key length of an expression key.
constexpr int ExpressionKeyLength = 54;
// Part type of the 10th part of a unique index.
constexpr Byte UniqueMarkerType = 255;

struct TVmxKeyPart {
  Word FieldNo = 0;
  Word Length = 0;
  Byte PartType = 0;
  bool operator==(const TVmxKeyPart&) const = default;
};

struct TVmxKeyDesc {
  Byte Bytes[KeyDescSize] = {};
  // Parts are numbered 1..10. Read at every key comparison, so decoded here in place.
  TVmxKeyPart Part(int I) const {
    const Byte* P = Bytes + (I - 1) * KeyPartSize;
    return TVmxKeyPart{Word(P[0] | (P[1] << 8)), Word(P[2] | (P[3] << 8)), P[4]};
  }
  void SetPart(int I, const TVmxKeyPart& P);
  void SetPart(int I, Word FieldNo, Word Length, Byte PartType) { SetPart(I, TVmxKeyPart{FieldNo, Length, PartType}); }
  bool IsExpression() const { return Part(1).FieldNo == ExpressionKeyField; }
};

struct TVmxKeyBuffer {
  Byte Bytes[KeyBufferSize] = {};
  Integer RecNo() const;
  void SetRecNo(Integer RecNo);
  Byte* Key() { return Bytes + 4; }
  const Byte* Key() const { return Bytes + 4; }
};

struct TVmxIndexDescription {
  TVmxKeyDesc KeyDesc;
  Byte DuplicateFree = 0;
  Byte Count[4] = {};
  Byte Reserved[2] = {};
  Integer EntryCount() const;
  void SetEntryCount(Integer N);
  Byte* Data() { return KeyDesc.Bytes; }
  const Byte* Data() const { return KeyDesc.Bytes; }
};
static_assert(sizeof(TVmxKeyDesc) == KeyDescSize);
static_assert(sizeof(TVmxKeyBuffer) == KeyBufferSize);
static_assert(sizeof(TVmxIndexDescription) == IndexDescriptionSize);

// 54 for an expression key, else 4 + the lengths of the parts in use.
Integer KeyLength(const TVmxKeyDesc& Desc);
// -1 for an expression key, else the number of parts before the first field number 0.
SmallInt KeyPartCount(const TVmxKeyDesc& Desc);
// Zero-fills the 512 key bytes; the record number stays.
void ClearKey(TVmxKeyBuffer& Key);

// Lock modes handed to the callbacks: 0 reading and ordinary insertion, 1 deletion and exclusive
// insertion. The owner decides what they lock.
using TIndexLockProc = std::function<SmallInt(Byte Mode)>;
using TIndexUnlockProc = std::function<void(Byte Mode)>;
// Error numbers handed to the error callback: 10 closing failed, 91 a search failed (reading the
// index), 90 an insertion or deletion failed (writing it).
using TIndexErrorProc = std::function<void(SmallInt Error, const std::string& FileName)>;

class TIndexFile : public TObject {
  FW_CLASS(TIndexFile, TObject)
 public:
  explicit TIndexFile(TqzFileSystem* FileSystem);
  // A clone of Source on FileSystem: its directory, file name, open mode and key length word, and a
  // tree with Source's write-through flag. Not opened.
  TIndexFile(const TIndexFile& Source, TqzFileSystem* FileSystem);
  ~TIndexFile() override;
  TIndexFile(const TIndexFile&) = delete;
  TIndexFile& operator=(const TIndexFile&) = delete;

  // Creates the file with the session's index page size (8-byte keys get small pages): 0, a
  // negated stream error, or 1 when the page size cannot hold two keys or the key description is
  // longer than a key buffer.
  SmallInt CreateFile(Integer PageSize);
  // 0; -103 when the lock is refused; -3 when the lost share failed a call (not damage: opened
  // again at the next use); -2 (and Damaged) when the file is unreadable or inconsistent.
  SmallInt Open();
  // 0 when not open; otherwise the negated tree error of closing.
  SmallInt Close(bool WriteHeader);

  // Engine error 95 "Index is damaged": answered (negated) for a structural fault of the tree.
  static constexpr SmallInt DamagedError = 95;

  // 0 success; 1 not found / no further key / present already; -1 not open or (search, delete) an
  // empty index; a lock callback's non-zero result; -95 when the tree found its file damaged (a
  // page or key order a sound file never has; the error callback gets 95); the negated tree error
  // after any other failure. FindNext answers 0 only with a key after the one given and FindPrior
  // only with one before it: the tree compares the two in the index's order before it answers.
  SmallInt FindFirst(TVmxKeyBuffer& Key);
  SmallInt FindLast(TVmxKeyBuffer& Key);
  SmallInt FindKey(TVmxKeyBuffer& Key);
  SmallInt FindNext(TVmxKeyBuffer& Key);
  SmallInt FindPrior(TVmxKeyBuffer& Key);
  // FindKey and then FindNext while Visit answers True, under one lock callback and one hold of the
  // tree: a range walk pays for them once. 0 when Visit stopped the walk, 1 at the end of the
  // index, otherwise as FindNext.
  SmallInt Walk(TVmxKeyBuffer& Key, const std::function<bool(const TVmxKeyBuffer& Key)>& Visit);
  // The keys around the place of Key in the index (see TVmxBTree::FindGap): 0, 1 for an empty
  // index, otherwise as FindKey.
  SmallInt FindGap(const TVmxKeyBuffer& Key, bool After, TVmxBTree::TGap& Gap);
  SmallInt Insert(const TVmxKeyBuffer& Key);
  SmallInt InsertExclusive(const TVmxKeyBuffer& Key);
  SmallInt Delete(const TVmxKeyBuffer& Key);

  // Key sorts after every key of the index (also when the index is empty).
  bool GoesAfterLast(const TVmxKeyBuffer& Key);

  // All keys gone (entry count 0), header rewritten.
  void Clear();
  // Writes the description block to the tree header: all of it (Full) or from DuplicateFree on.
  // A header left to be read again is read first (see ForgetHeader).
  void WriteDescription(bool Full);
  // Another connection may have changed the tree: every page held is dropped, and the header (its
  // words, free head, DuplicateFree and entry count) is read again only when the index is next
  // searched, changed, emptied, closed with its header written or asked for by EnsureHeader. An
  // operation that leaves the index alone costs no read of it. RecordCount: the table's record
  // count published with that change (see HeaderStale).
  void ForgetHeader(Integer RecordCount);
  // Reads the header again when ForgetHeader left it to be read (through HeaderProc when given).
  void EnsureHeader();
  // Set by ForgetHeader until the header is read again. StaleRecordCount: the record count the
  // change published, which the connection that made it wrote as every index's entry count: while
  // the table's count is still that, an index this connection did not change needs no header
  // write.
  bool HeaderStale() const { return FHeaderStale; }
  Integer StaleRecordCount() const { return FStaleRecordCount; }
  void CloseStream();

  TVmxBTree* Tree() const { return FTree.get(); }

  TIndexLockProc LockProc;
  TIndexUnlockProc UnlockProc;
  TIndexErrorProc ErrorProc;
  // Reads the header again for EnsureHeader (the owner shares what it read with its other
  // connections); without one the tree reads it.
  std::function<void(TIndexFile& Index)> HeaderProc;
  std::string Directory;  // with trailing delimiter
  Byte OpenMode = 66;     // read-write, deny none
  TVmxBTreeLess Less = nullptr;
  void* LessSelf = nullptr;  // the relation
  Cardinal TableKey = 0;     // kept; index pages are never enciphered
  TVmxIndexDescription Description;
  std::string FileName;  // at most 44 characters
  Byte ClearedOnOpen = 0;
  Byte Unique = 0;
  Byte Opened = 0;
  Byte Damaged = 0;
  // Damaged by a key change or a build of this connection's that could not be ended: its
  // description is the sound one read at its open, and a rollback builds it again.
  Byte LeftUnsound = 0;
  Word KeyLen = 0;  // kept for the relation layer

 private:
  enum class TOp { First, Last, Key, Next, Prior, Insert, Delete, Walk, GapBefore, GapAfter };
  // Visit: the walk's visitor (TOp::Walk only); Gap: what FindGap answers (TOp::GapBefore,
  // TOp::GapAfter only).
  SmallInt Execute(TOp Op, Byte Mode, TVmxKeyBuffer* Key,
                   const std::function<bool(const TVmxKeyBuffer& Key)>* Visit = nullptr,
                   TVmxBTree::TGap* Gap = nullptr);
  std::string FullName() const { return Directory + FileName; }

  std::unique_ptr<TVmxBTree> FTree;
  bool FHeaderStale = false;
  Integer FStaleRecordCount = 0;
};

// Inserts Count keys that arrive in ascending order (KeyAt(i)) through Insert(Key), which answers 0
// to go on; its first other answer ends the run and is returned. A run that comes after every key
// of the index goes in as it is: the tree then fills its pages (a key past the last one splits off
// alone). A run in between existing keys would leave every page it splits half empty, so it goes
// in as Order keys, then repeatedly Order keys held back, Order + 1 inserted and the held keys
// inserted in reverse order.
template <class TKeyAt, class TInsert>
SmallInt InsertAscendingRun(TIndexFile& Index, std::size_t Count, const TKeyAt& KeyAt, const TInsert& Insert) {
  if (Count == 0) return 0;
  std::size_t pos = 0;
  if (Index.GoesAfterLast(KeyAt(0))) {
    for (; pos < Count; ++pos)
      if (SmallInt r = Insert(KeyAt(pos)); r != 0) return r;
    return 0;
  }
  const std::size_t order = std::size_t(std::max<int>(Index.Tree()->Order(), 1));
  for (; pos < std::min(order, Count); ++pos)
    if (SmallInt r = Insert(KeyAt(pos)); r != 0) return r;
  while (pos < Count) {
    const std::size_t heldFrom = pos, heldTo = std::min(Count, pos + order);
    pos = heldTo;
    const std::size_t upTo = std::min(Count, pos + order + 1);
    for (; pos < upTo; ++pos)
      if (SmallInt r = Insert(KeyAt(pos)); r != 0) return r;
    for (std::size_t k = heldTo; k > heldFrom; --k)
      if (SmallInt r = Insert(KeyAt(k - 1)); r != 0) return r;
  }
  return 0;
}
