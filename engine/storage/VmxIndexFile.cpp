#include "engine/storage/VmxIndexFile.h"

#include <cstring>

#include "engine/storage/VmxDiskFull.h"

namespace {

inline void PutW(Byte* P, Word V) {
  P[0] = Byte(V);
  P[1] = Byte(V >> 8);
}
inline Integer GetI(const Byte* P) {
  return Integer(Cardinal(P[0]) | (Cardinal(P[1]) << 8) | (Cardinal(P[2]) << 16) | (Cardinal(P[3]) << 24));
}
inline void PutI(Byte* P, Integer V) {
  const Cardinal U = Cardinal(V);
  P[0] = Byte(U);
  P[1] = Byte(U >> 8);
  P[2] = Byte(U >> 16);
  P[3] = Byte(U >> 24);
}

bool IsUniqueMarker(const TVmxKeyPart& P) { return P == TVmxKeyPart{0, 0, UniqueMarkerType}; }

}  // namespace

void TVmxKeyDesc::SetPart(int I, const TVmxKeyPart& Part) {
  Byte* P = Bytes + (I - 1) * KeyPartSize;
  PutW(P, Part.FieldNo);
  PutW(P + 2, Part.Length);
  P[4] = Part.PartType;
}

Integer TVmxKeyBuffer::RecNo() const { return GetI(Bytes); }
void TVmxKeyBuffer::SetRecNo(Integer RecNo) { PutI(Bytes, RecNo); }

Integer TVmxIndexDescription::EntryCount() const { return GetI(Count); }
void TVmxIndexDescription::SetEntryCount(Integer N) { PutI(Count, N); }

Integer KeyLength(const TVmxKeyDesc& Desc) {
  if (Desc.IsExpression()) return ExpressionKeyLength;
  Integer L = 4;
  for (int I = 1; I <= MaxKeyParts; ++I) {
    const TVmxKeyPart P = Desc.Part(I);
    if (P.FieldNo == 0) break;
    L += P.Length;
  }
  return L;
}

SmallInt KeyPartCount(const TVmxKeyDesc& Desc) {
  if (Desc.IsExpression()) return -1;
  SmallInt N = 0;
  while (N < MaxKeyParts && Desc.Part(N + 1).FieldNo != 0) ++N;
  return N;
}

void ClearKey(TVmxKeyBuffer& Key) { std::memset(Key.Key(), 0, KeyDataSize); }

// ---- TIndexFile ----------------------------------------------------------------------------------

TIndexFile::TIndexFile(TqzFileSystem* FileSystem) : FTree(std::make_unique<TVmxBTree>(FileSystem)) {}

TIndexFile::TIndexFile(const TIndexFile& Source, TqzFileSystem* FileSystem)
    : Directory(Source.Directory),
      OpenMode(Source.OpenMode),
      FileName(Source.FileName),
      KeyLen(Source.KeyLen),
      FTree(std::make_unique<TVmxBTree>(FileSystem, *Source.FTree)) {}

TIndexFile::~TIndexFile() = default;

SmallInt TIndexFile::CreateFile(Integer PageSize) {
  const Integer KeySize = KeyLength(Description.KeyDesc);
  if (KeySize == 8) PageSize = PageSize > 4096 ? PageSize / 8 : 512;
  if (Unique) Description.KeyDesc.SetPart(MaxKeyParts, 0, 0, UniqueMarkerType);
  // Keys are copied in and out of 516-byte key buffers; a longer key cannot be used.
  if (KeySize > KeyBufferSize || PageSize < 0 || PageSize > TVmxBTree::MaxPageSize) return 1;
  FTree->CreateTree(FullName(), Word(PageSize), Description.Data(), IndexDescriptionSize, Less, LessSelf,
                    Word(KeySize));
  const SmallInt E = FTree->Error();
  if (E == 0) Opened = 1;
  FHeaderStale = false;
  return SmallInt(-E);
}

SmallInt TIndexFile::Open() {
  ClearedOnOpen = 0;
  if (LockProc && LockProc(0) != 0) return -103;
  const Cardinal Losses = ShareLossesNoted();
  FTree->OpenTree(FullName(), Description.Data(), IndexDescriptionSize, OpenMode, Less, LessSelf);
  FHeaderStale = false;
  bool Bad = FTree->Error() != 0;
  if (!Bad) {
    // The tree's key size must be the one the description gives, and fit a key buffer: the owner's
    // comparison and the key buffers rely on it.
    const Integer Expected = KeyLength(Description.KeyDesc);
    if (Expected > KeyBufferSize || FTree->KeySize() != Expected) {
      FTree->CloseTree(nullptr, 0, false);
      Bad = true;
    }
  }
  if (UnlockProc) UnlockProc(0);
  // A file the lost share kept from being opened or read is not damaged: it is opened again at
  // its next use, once the share is back.
  if (Bad && ShareLossesNoted() != Losses) return -3;
  if (Bad) {
    Damaged = 1;
    return -2;
  }
  // A Blob part longer than 10 bytes is a String part, as for field descriptors. An expression
  // key's description holds text after its first part and is left alone.
  if (!Description.KeyDesc.IsExpression()) {
    for (int I = 1; I <= MaxKeyParts; ++I) {
      TVmxKeyPart P = Description.KeyDesc.Part(I);
      if (P.FieldNo == 0) break;
      if (P.PartType == vftBlob && P.Length > 10) {
        P.PartType = vftString;
        Description.KeyDesc.SetPart(I, P);
      }
    }
  }
  Unique = IsUniqueMarker(Description.KeyDesc.Part(MaxKeyParts)) ? 1 : 0;
  Opened = 1;
  return 0;
}

SmallInt TIndexFile::Close(bool WriteHeader) {
  if (!Opened) return 0;
  if (WriteHeader) EnsureHeader();
  FTree->CloseTree(Description.Data(), IndexDescriptionSize, WriteHeader);
  const SmallInt E = FTree->Error();
  if (E != 0 && ErrorProc) ErrorProc(10, FileName);
  Opened = 0;
  return SmallInt(-E);
}

SmallInt TIndexFile::Execute(TOp Op, Byte Mode, TVmxKeyBuffer* Key,
                             const std::function<bool(const TVmxKeyBuffer& Key)>* Visit, TVmxBTree::TGap* Gap) {
  if (!Opened) Open();
  if (!Opened || !FTree) return -1;
  if (LockProc) {
    const SmallInt L = LockProc(Mode);
    if (L != 0) return L;
  }
  // The height is looked at under the lock: before it, another connection may have changed the
  // tree, and the owner's lock leaves the header to be read again.
  EnsureHeader();
  const bool Changes = Op == TOp::Insert || Op == TOp::Delete;
  if (Op != TOp::Insert && FTree->Height() == 0) {
    if (UnlockProc) UnlockProc(Mode);
    return -1;
  }
  SmallInt R = 0;
  if (Op == TOp::Insert) FTree->Flag = Description.DuplicateFree;
  switch (Op) {
    case TOp::First: R = FTree->FindFirst(Key->Bytes); break;
    case TOp::Last: R = FTree->FindLast(Key->Bytes); break;
    case TOp::Key: R = FTree->FindKey(Key->Bytes); break;
    case TOp::Next: R = FTree->FindNext(Key->Bytes); break;
    case TOp::Prior: R = FTree->FindPrior(Key->Bytes); break;
    case TOp::Insert: R = FTree->Insert(Key->Bytes); break;
    case TOp::Delete: R = FTree->Delete(Key->Bytes); break;
    case TOp::Walk:
      // The tree hands back the bytes of Key itself.
      R = FTree->Walk(Key->Bytes, [&](const void*) { return (*Visit)(*Key); });
      break;
    case TOp::GapBefore:
    case TOp::GapAfter: R = FTree->FindGap(Key->Bytes, Op == TOp::GapAfter, *Gap); break;
  }
  if (Op == TOp::Insert) Description.DuplicateFree = FTree->Flag;
  SmallInt Result;
  if (R == TVmxBTree::btOk || R == TVmxBTree::btNone) {
    Result = R;
  } else {
    // A structural fault of the tree (a page or key order a sound file never has) is engine error
    // 95 "Index is damaged": the caller must not read it as the end of the index. Otherwise a
    // failed search is a read of the index (91 "Error while reading index"), a failed insertion or
    // deletion a write (90 "Error while writing index"), so the message names what failed.
    if (FTree->Error() == 1) {
      if (ErrorProc) ErrorProc(DamagedError, FileName);
      Result = -DamagedError;
    } else {
      if (ErrorProc) ErrorProc(Changes ? 90 : 91, FileName);
      Result = SmallInt(-FTree->Error());
      if (Result == 0) Result = -1;  // a failure never reads as success
    }
  }
  if (UnlockProc) UnlockProc(Mode);
  if (Result == 0 && Op == TOp::Insert) Description.SetEntryCount(Description.EntryCount() + 1);
  if (Result == 0 && Op == TOp::Delete) Description.SetEntryCount(Description.EntryCount() - 1);
  return Result;
}

bool TIndexFile::GoesAfterLast(const TVmxKeyBuffer& Key) {
  TVmxKeyBuffer Last;
  const SmallInt R = FindLast(Last);
  if (R == -1 && Opened && FTree && FTree->Height() == 0) return true;
  return R == 0 && FTree->KeyLess(Last.Bytes, Key.Bytes);
}

SmallInt TIndexFile::FindFirst(TVmxKeyBuffer& Key) { return Execute(TOp::First, 0, &Key); }
SmallInt TIndexFile::FindLast(TVmxKeyBuffer& Key) { return Execute(TOp::Last, 0, &Key); }
SmallInt TIndexFile::FindKey(TVmxKeyBuffer& Key) { return Execute(TOp::Key, 0, &Key); }
SmallInt TIndexFile::FindNext(TVmxKeyBuffer& Key) { return Execute(TOp::Next, 0, &Key); }
SmallInt TIndexFile::FindPrior(TVmxKeyBuffer& Key) { return Execute(TOp::Prior, 0, &Key); }
SmallInt TIndexFile::Walk(TVmxKeyBuffer& Key, const std::function<bool(const TVmxKeyBuffer& Key)>& Visit) {
  return Execute(TOp::Walk, 0, &Key, &Visit);
}
SmallInt TIndexFile::FindGap(const TVmxKeyBuffer& Key, bool After, TVmxBTree::TGap& Gap) {
  return Execute(After ? TOp::GapAfter : TOp::GapBefore, 0, const_cast<TVmxKeyBuffer*>(&Key), nullptr, &Gap);
}
SmallInt TIndexFile::Insert(const TVmxKeyBuffer& Key) {
  return Execute(TOp::Insert, 0, const_cast<TVmxKeyBuffer*>(&Key));
}
SmallInt TIndexFile::InsertExclusive(const TVmxKeyBuffer& Key) {
  return Execute(TOp::Insert, 1, const_cast<TVmxKeyBuffer*>(&Key));
}
SmallInt TIndexFile::Delete(const TVmxKeyBuffer& Key) {
  return Execute(TOp::Delete, 1, const_cast<TVmxKeyBuffer*>(&Key));
}

void TIndexFile::Clear() {
  // Reset writes only the header bytes that differ from what the tree last knew the file held.
  EnsureHeader();
  FTree->Reset();
  Description.SetEntryCount(0);
}

void TIndexFile::ForgetHeader(Integer RecordCount) {
  FTree->ForgetPagesAndHeader();
  FHeaderStale = true;
  FStaleRecordCount = RecordCount;
}

void TIndexFile::EnsureHeader() {
  if (!FHeaderStale) return;
  FHeaderStale = false;
  if (HeaderProc)
    HeaderProc(*this);
  else
    FTree->ReadHeaderAndDescription(Description.Data(), IndexDescriptionSize, KeyDescSize);
}

void TIndexFile::WriteDescription(bool Full) {
  // Written over a header held from before another connection's change, the tree's words would
  // undo that change.
  EnsureHeader();
  FTree->WriteHeaderAndDescription(Description.Data(), IndexDescriptionSize, Full ? 0 : KeyDescSize);
}

void TIndexFile::CloseStream() { FTree->Stream()->CloseFile(); }
