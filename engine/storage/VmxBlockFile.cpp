#include "engine/storage/VmxBlockFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "engine/storage/VmxCrypt.h"

namespace {

Integer GetI32(const Byte* P) {
  const Cardinal v = Cardinal(P[0]) | (Cardinal(P[1]) << 8) | (Cardinal(P[2]) << 16) | (Cardinal(P[3]) << 24);
  return Integer(v);
}

void PutI32(Byte* P, Integer Value) {
  const Cardinal v = Cardinal(Value);
  P[0] = Byte(v);
  P[1] = Byte(v >> 8);
  P[2] = Byte(v >> 16);
  P[3] = Byte(v >> 24);
}

constexpr Integer HeaderBytes = 12;
constexpr Integer LastLink = -1;
constexpr Byte CR = 13;
constexpr Byte LF = 10;
constexpr Byte EndOfFileChar = 26;

bool IsMemoEnd(Byte C) { return C == 0 || C == EndOfFileChar; }

// The characters of a memo block's text part before its end byte (0 or EOF), all of them when it
// has none. Searched with memchr: a board reads every note of its table after each change.
Integer MemoTextEnd(const Byte* Text) {
  Integer n = TVmxMemoFile::MemoTextPerBlock;
  if (const void* z = std::memchr(Text, 0, std::size_t(n))) n = Integer(static_cast<const Byte*>(z) - Text);
  if (const void* e = std::memchr(Text, EndOfFileChar, std::size_t(n))) n = Integer(static_cast<const Byte*>(e) - Text);
  return n;
}

// The first CR or LF of Text[From, Count), or Count.
Integer LineEndFrom(const Byte* Text, Integer From, Integer Count) {
  Integer end = Count;
  if (const void* cr = std::memchr(Text + From, CR, std::size_t(end - From))) end = Integer(static_cast<const Byte*>(cr) - Text);
  if (const void* lf = std::memchr(Text + From, LF, std::size_t(end - From))) end = Integer(static_cast<const Byte*>(lf) - Text);
  return end;
}

// Blocks a walk has passed, to stop at a loop. Chains are short as a rule, so walks enter their
// first block only when they follow its link: a one-block value allocates nothing.
class TVisitedBlocks {
 public:
  // False when Block was visited before.
  bool Enter(Integer Block) { return FSet.insert(Block).second; }

 private:
  std::unordered_set<Integer> FSet;
};

}  // namespace

// ---- TVmxBlockedBinaryFile --------------------------------------------------------------------------

Int64 TVmxBlockedBinaryFile::NextGeneration() {
  static std::atomic<Int64> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

TVmxBlockedBinaryFile::~TVmxBlockedBinaryFile() { Close(); }

void TVmxBlockedBinaryFile::SetBlockSize(Integer Size) {
  if (FFixedSize == 0) FBlockSize = Size;
}

void TVmxBlockedBinaryFile::CopySettings(const TVmxBlockedBinaryFile& Source) {
  FFileSystem = Source.FFileSystem;
  FFileName = Source.FFileName;
  FKey = Source.FKey;
  FOpenMode = Source.FOpenMode;
  FFixedSize = Source.FFixedSize;
  FBlockSize = Source.FBlockSize;
  FDamaged = Source.FDamaged;
}

SmallInt TVmxBlockedBinaryFile::Fail(SmallInt Error) {
  // What this object holds of a file it cannot reach (its folder renamed or moved away, a share
  // unmounted) may be older than the file: a record read before names a block this object's header
  // does not count yet, and the header cannot be read again. That is no fault of the file, and a
  // mark would refuse its writes for as long as it is open, long after the folder is back. The
  // call fails as for a file that cannot be opened.
  if (!Reachable()) return -seOpen;
  FDamaged = 1;
  return Error;
}

bool TVmxBlockedBinaryFile::Reachable() const {
  return FFileSystem != nullptr && !FFileName.empty() && FFileSystem->FileExists(FFileName);
}

Integer TVmxBlockedBinaryFile::LinkTarget(Integer Link) const {
  const Integer n = Link & BlockNumberMask;
  return ValidBlock(n) ? n : 0;
}

SmallInt TVmxBlockedBinaryFile::CreateFile() {
  if (FFileSystem == nullptr) return -seOpen;
  // A blob file whose size could not be read back must never be created.
  if (FFixedSize == 0 && (FBlockSize < MinBlobBlockSize || FBlockSize > MaxBlobBlockSize)) {
    return ErrBlobDamaged;
  }
  TqzFileSystemStream stream(FFileSystem);
  SmallInt r = stream.CreateNew(FFileName, FOpenMode, 15);
  if (r == 0) {
    // The whole of block 0 is written: the file must hold at least one block, or opening it
    // would find the free head beyond the file.
    std::vector<Byte> header(size_t(FBlockSize), 0);
    PutI32(&header[0], 1);
    PutI32(&header[4], 0);
    PutI32(&header[8], FBlockSize);
    r = stream.WriteAt(0, Word(FBlockSize), 0, header.data());
    if (r == 0) {
      FFreeHead = 1;
      FBlockCount = 0;
    }
  }
  stream.CloseFile();
  return r;
}

SmallInt TVmxBlockedBinaryFile::OpenFile() {
  Close();
  if (FFileSystem == nullptr) return -seOpen;
  FStream = std::make_unique<TqzFileSystemStream>(FFileSystem);
  FStream->SetNeverRangeLocked(true);
  SmallInt r = FStream->OpenFile(FFileName, FOpenMode);
  if (r != 0) {
    FStream.reset();
    return r;
  }
  r = ReadHeader(true);
  if (r != 0) {
    FStream->CloseFile();
    FStream.reset();
    return r;
  }
  if (FBlockSize > 0) {
    FBuffer1.assign(size_t(FBlockSize), 0);
    FBuffer2.assign(size_t(FBlockSize), 0);
  }
  return 0;
}

void TVmxBlockedBinaryFile::OpenFileLater() {
  Close();
  if (FFileSystem == nullptr || FFixedSize == 0) {
    OpenFile();
    return;
  }
  FStream = std::make_unique<TqzFileSystemStream>(FFileSystem);
  FStream->SetNeverRangeLocked(true);
  FStream->OpenFileLater(FFileName, FOpenMode);
  FHeaderStale = true;
  FHeaderUnread = true;
  FBuffer1.assign(size_t(FBlockSize), 0);
  FBuffer2.assign(size_t(FBlockSize), 0);
}

SmallInt TVmxBlockedBinaryFile::ReadHeader(bool Opening) {
  Byte h[HeaderBytes];
  const SmallInt r = FStream->ReadAt(0, HeaderBytes, 0, h);
  if (r != 0) return r;
  TakeHeader(h, Opening);
  if (Opening && FBlockSize > 0) {
    const Int64 size = FStream->SizeAfterOpen();
    if (size < 0) return SmallInt(size);
    if (size / FBlockSize < Int64(FFreeHead)) FDamaged = 1;
  }
  return 0;
}

void TVmxBlockedBinaryFile::TakeHeader(const Byte* h, bool Opening) {
  FHeaderStale = false;
  FFreeHead = GetI32(&h[0]);
  FBlockCount = GetI32(&h[4]);
  if (FFixedSize == 0) {
    Integer size = GetI32(&h[8]);
    if (size == 0) size = DefaultBlobBlockSize;
    if (size < MinBlobBlockSize || size > MaxBlobBlockSize) {
      // No transfer could move such a block: the file is damaged and has no usable blocks.
      FDamaged = 1;
      size = 0;
    }
    if (Opening) {
      FBlockSize = size;
    } else if (size != FBlockSize) {
      FDamaged = 1;  // the size is fixed for the file's life
    }
  }
  // A free head beyond count + 1 is never written: the list ends at count + 1 exactly.
  if (FBlockCount < 0 || FBlockCount > MaxBlockNumber || FFreeHead < 1 ||
      Int64(FFreeHead) > Int64(FBlockCount) + 1) {
    FDamaged = 1;
  }
}

SmallInt TVmxBlockedBinaryFile::EnsureHeader(Integer Block) {
  if (!FHeaderStale) return 0;
  if (FKeptOnly) return TVmxMemoFile::NotKept;
  if (!FStream) return -seOpen;
  if (FHeaderUnread) {
    // The first read of a file opened later is the open's, with its look at the file's size. The
    // caller holds the table's lock: when the read opens the file, the size the open saw is the
    // file's size.
    TWritersKeptAway kept(!FStream->IsOpen());
    const SmallInt r = ReadHeader(true);
    if (r == 0) FHeaderUnread = false;
    return r;
  }
  if (Block >= 0 && FBlockSize > 0 && Block / RunBlocks() == 0) {
    SmallInt e = 0;
    const std::vector<Byte>* run = Run(0, e);
    if (run == nullptr) return e;
    if (run->size() >= HeaderBytes) {
      TakeHeader(run->data(), false);
      return 0;
    }
  }
  return ReadHeader(false);
}

void TVmxBlockedBinaryFile::Close() {
  ForgetCache();
  FHeaderUnread = false;
  FBuffer1.clear();
  FBuffer1.shrink_to_fit();
  FBuffer2.clear();
  FBuffer2.shrink_to_fit();
  if (FStream) {
    FStream->CloseFile();
    FStream.reset();
  }
}

SmallInt TVmxBlockedBinaryFile::CloseStream() {
  ForgetCache();
  if (!FStream) return 0;
  return FStream->CloseFile();
}

SmallInt TVmxBlockedBinaryFile::Refresh() {
  ForgetCache();
  if (!FStream) return -seOpen;
  FHeaderStale = true;
  return 0;
}

SmallInt TVmxBlockedBinaryFile::Refresh(const std::vector<std::pair<Int64, Int64>>& Ranges) {
  if (FBlockSize <= 0) return Refresh();
  for (const auto& [At, Count] : Ranges) {
    if (Count <= 0) continue;
    if (At < HeaderBytes) FHeaderStale = true;
    const Int64 first = At / FBlockSize, last = (At + Count - 1) / FBlockSize;
    if (last - first > Int64(FCache.size()) * RunBlocks()) return Refresh();
    for (Int64 b = first; b <= last; b += RunBlocks()) ForgetBlock(Integer(b));
    ForgetBlock(Integer(last));
  }
  if (!FStream) return -seOpen;
  return 0;
}

SmallInt TVmxBlockedBinaryFile::Clear() {
  ForgetCache();
  if (!FStream) return -seOpen;
  if (FBlockSize <= 0) return ErrBlobDamaged;
  std::memset(Buffer1(), 0, size_t(FBlockSize));
  PutI32(Buffer1(), 1);
  PutI32(Buffer1() + 4, 0);
  PutI32(Buffer1() + 8, FBlockSize);
  SmallInt r = WriteBlock(0, Buffer1());
  if (r != 0) return r;
  r = FStream->Truncate(FBlockSize);
  if (r != 0) return r;
  FFreeHead = 1;
  FBlockCount = 0;
  FHeaderStale = false;
  FHeaderUnread = false;
  return 0;
}

const std::vector<Byte>* TVmxBlockedBinaryFile::Run(Integer Run, SmallInt& Error) {
  auto it = FCache.find(Run);
  if (it != FCache.end()) return &it->second;
  if (FKeptOnly) {
    Error = TVmxMemoFile::NotKept;
    return nullptr;
  }
  if (FCacheBytes >= CacheMaxBytes) ForgetCache();
  const Integer per = RunBlocks();
  std::vector<Byte> bytes;
  if (!FSpareRuns.empty()) {
    bytes = std::move(FSpareRuns.back());
    FSpareRuns.pop_back();
  }
  // Only bytes beyond what the spare held are zeroed; the read overwrites the rest, and what it
  // does not reach is cut off below.
  bytes.resize(std::size_t(per) * std::size_t(FBlockSize));
  const Integer got = FStream->ReadUpTo(Int64(Run) * per * FBlockSize, Word(bytes.size()), bytes.data());
  if (got < 0) {
    Error = SmallInt(got);
    return nullptr;
  }
  bytes.resize(std::size_t(got));
  FCacheBytes += bytes.size();
  return &FCache.emplace(Run, std::move(bytes)).first->second;
}

SmallInt TVmxBlockedBinaryFile::ReadBlock(Integer N, Byte* Buffer) {
  if (!FStream) return -seOpen;
  if (FBlockSize <= 0) return ErrBlobDamaged;
  if (N <= 0) return FStream->ReadAt(Int64(N) * FBlockSize, Word(FBlockSize), N == 0 ? 0 : FKey, Buffer);
  if (const SmallInt e = EnsureHeader(N); e != 0) return e;
  const Integer per = RunBlocks(), run = N / per;
  const std::size_t at = std::size_t(N - run * per) * std::size_t(FBlockSize);
  SmallInt e = 0;
  const std::vector<Byte>* bytes = Run(run, e);
  if (bytes == nullptr) return e;
  // A block the file does not hold (whole) is read by itself, which reports it as before.
  if (bytes->size() < at + std::size_t(FBlockSize))
    return FKeptOnly ? TVmxMemoFile::NotKept : FStream->ReadAt(Int64(N) * FBlockSize, Word(FBlockSize), FKey, Buffer);
  std::memcpy(Buffer, bytes->data() + at, std::size_t(FBlockSize));
  if (FKey != 0) DecryptBuffer(Buffer, Word(FBlockSize), FKey);
  return 0;
}

SmallInt TVmxBlockedBinaryFile::WriteBlock(Integer N, const Byte* Buffer) {
  if (!FStream) return -seOpen;
  if (FBlockSize <= 0) return ErrBlobDamaged;
  if (N > 0) ForgetBlock(N);
  return FStream->WriteAt(Int64(N) * FBlockSize, Word(FBlockSize), N == 0 ? 0 : FKey, Buffer);
}

SmallInt TVmxBlockedBinaryFile::WriteHeader() {
  if (!FStream) return -seOpen;
  if (const SmallInt e = EnsureHeader(); e != 0) return e;
  Byte h[HeaderBytes];
  PutI32(&h[0], FFreeHead);
  PutI32(&h[4], FBlockCount);
  PutI32(&h[8], FBlockSize);
  return FStream->WriteAt(0, HeaderBytes, 0, h);
}

Integer TVmxBlockedBinaryFile::AllocateWrite(Byte* Buffer, bool Last) {
  if (const SmallInt e = EnsureHeader(); e != 0) return e;
  if (FDamaged != 0) return ErrBlobDamaged;
  if (!FStream) return -seOpen;
  if (FBlockSize <= 0) return Fail(ErrBlobDamaged);
  Integer a = FFreeHead;
  // An empty free list appends block count + 1, whatever the free head says beyond that.
  const bool append = a > FBlockCount;
  if (append) a = FBlockCount + 1;
  // A free head of 0 or below would hand out the header block.
  if (a < 1) return Fail(ErrBlobDamaged);
  if (Int64(a) + 1 > MaxBlockNumber) return ErrTooLarge;
  if (append) {
    PutI32(Buffer, Last ? LastLink : a + 1);
    const SmallInt r = WriteBlock(a, Buffer);
    if (r != 0) return r;
    FFreeHead = a + 1;
    FBlockCount = FBlockCount + 1;
    return a;
  }
  // Block a is free: the low 28 bits of its link name the next free block, as in a value's
  // chain. The new block's link must name the block the next allocation hands out, so a negative
  // free link, or one naming a block outside 1..count + 1 (the latter ending the list), breaks the
  // chain being written: refuse before writing anything.
  Byte* freeBlock = (Buffer == Buffer2()) ? Buffer1() : Buffer2();
  const SmallInt rr = ReadBlock(a, freeBlock);
  if (rr != 0) return rr;
  const Integer link = GetI32(freeBlock);
  const Integer next = link & BlockNumberMask;
  if (link < 0 || next < 1 || next > FBlockCount + 1) {
    FFreeHead = FBlockCount + 1;
    return Fail(ErrBlobDamaged);
  }
  PutI32(Buffer, Last ? LastLink : next);
  const SmallInt r = WriteBlock(a, Buffer);
  if (r != 0) return r;
  FFreeHead = next;
  return a;
}

SmallInt TVmxBlockedBinaryFile::ReserveBlocks(Integer Count) {
  if (FStream && EnsureHeader() != 0) return 0;
  if (FDamaged != 0 || !FStream || FBlockSize <= 0) return 0;
  Integer head = FFreeHead, count = FBlockCount;
  bool fromFreeList = false;
  Byte* scratch = Buffer2();
  for (Integer i = 0; i < Count; ++i) {
    if (head > count) {
      // The rest is appended: the header written at the end covers it.
      count += Count - i;
      head = count + 1;
      break;
    }
    if (head < 1 || ReadBlock(head, scratch) != 0) return 0;
    const Integer link = GetI32(scratch);
    const Integer next = link & BlockNumberMask;
    if (link < 0 || next < 1 || next > count + 1) return 0;
    fromFreeList = true;
    head = next;
  }
  if (!fromFreeList) return 0;
  Byte h[HeaderBytes];
  PutI32(&h[0], head);
  PutI32(&h[4], count);
  PutI32(&h[8], FBlockSize);
  return FStream->WriteAt(0, HeaderBytes, 0, h);
}

TVmxBlockedBinaryFile::TAllocationMark TVmxBlockedBinaryFile::MarkAllocations() {
  TAllocationMark m;
  m.FreeHead = FFreeHead;
  m.BlockCount = FBlockCount;
  m.Size = (Int64(FBlockCount) + 1) * FBlockSize;
  return m;
}

void TVmxBlockedBinaryFile::TakeBackAllocations(const TAllocationMark& Mark) {
  if (FDamaged != 0 || !FStream) return;
  const Int64 reached = (Int64(FBlockCount) + 2) * FBlockSize;
  FFreeHead = Mark.FreeHead;
  FBlockCount = Mark.BlockCount;
  ForgetCache();
  // The header first: once it is written no block beyond the old count is named by it, whether
  // or not the file can be cut. The bytes this write appended (up to the block it failed on)
  // belong to no block; a file longer than that was so before, and is left.
  if (WriteHeader() != 0) return;
  const Int64 size = FStream->Size();
  if (Mark.Size > 0 && size > Mark.Size && size <= reached) FStream->Truncate(Mark.Size);
}

Integer TVmxBlockedBinaryFile::BlobLength(Integer Block) {
  if (!FStream) return -seOpen;
  if (const SmallInt e = EnsureHeader(Block); e != 0) return e;
  if (!ValidBlock(Block)) return Fail(ErrBlobDamaged);
  const SmallInt r = ReadBlock(Block, Buffer1());
  if (r != 0) return r;
  const Integer length = GetI32(Buffer1() + 4);
  if (length < 0) return Fail(ErrBlobDamaged);
  return length;
}

Integer CopyBlockValue(TVmxBlockedBinaryFile& Dest, TVmxBlockedBinaryFile& Source, Integer Block) {
  std::string value;
  const SmallInt r = Source.ReadValue(Block, value);
  if (r != 0) return r;
  return Dest.WriteValue(0, value);
}

// ---- TVmxMemoFile ------------------------------------------------------------------------------------

TVmxMemoFile::TVmxMemoFile() {
  FFixedSize = 1;
  FBlockSize = MemoBlockSize;
}

template <typename F>
SmallInt TVmxMemoFile::WalkChain(Integer Block, Integer& Last, F&& Visit) {
  Last = 0;
  if (!FStream) return -seOpen;
  if (const SmallInt e = EnsureHeader(Block); e != 0) return e;
  if (!ValidBlock(Block)) return Fail(ErrMemoDamaged);
  TVisitedBlocks visited;
  Integer b = Block;
  for (;;) {
    const SmallInt r = ReadBlock(b, Buffer1());
    if (r != 0) return r;
    Last = b;
    const Byte* text = Buffer1() + 4;
    const Integer n = MemoTextEnd(text);
    if (!Visit(text, n)) return 0;
    if (n < MemoTextPerBlock) return 0;  // the end byte is in this block
    const Integer next = LinkTarget(GetI32(Buffer1()));
    if (next == 0) return Fail(ErrMemoDamaged);
    if (b == Block) visited.Enter(b);
    if (!visited.Enter(next)) return Fail(ErrMemoDamaged);
    b = next;
  }
}

SmallInt TVmxMemoFile::ReadValue(Integer Block, std::string& Value) {
  return ReadText(Block, Value, false, -1);
}

SmallInt TVmxMemoFile::ReadText(Integer Block, std::string& S, bool BlankForCR, Integer MaxLen) {
  S.clear();
  if (Block == 0 || MaxLen == 0) return 0;
  Integer last = 0;
  try {
    const SmallInt r = WalkChain(Block, last, [&](const Byte* Text, Integer Count) {
      for (Integer i = 0; i < Count;) {
        // The characters up to the next line end go in as one piece, cut at the limit.
        const Integer run = LineEndFrom(Text, i, Count);
        if (run > i) {
          const Integer take = MaxLen >= 0 ? std::min<Integer>(run - i, MaxLen - Integer(S.size())) : run - i;
          S.append(reinterpret_cast<const char*>(Text + i), std::size_t(take));
          if (MaxLen >= 0 && Integer(S.size()) >= MaxLen) return false;
          i = run;
          continue;
        }
        if (Text[i] == CR && !BlankForCR) {
          if (MaxLen >= 0 && Integer(S.size()) + 2 > MaxLen) {
            return false;  // a line end that would cross the limit is dropped whole
          }
          S += "\r\n";
        } else {
          S += ' ';
        }
        ++i;
        if (MaxLen >= 0 && Integer(S.size()) >= MaxLen) return false;
      }
      return true;
    });
    if (r != 0) S.clear();
    return r;
  } catch (const std::bad_alloc&) {
    S.clear();
    return Fail(ErrMemoDamaged);
  } catch (const std::length_error&) {
    S.clear();
    return Fail(ErrMemoDamaged);
  }
}

SmallInt TVmxMemoFile::ReadKeptText(Integer Block, std::string& S, bool BlankForCR, Integer MaxLen) {
  // Whatever way the read ends, the next ones may read the file again.
  struct TKeptOnly {
    bool& Flag;
    explicit TKeptOnly(bool& F) : Flag(F) { Flag = true; }
    ~TKeptOnly() { Flag = false; }
  } keptOnly(FKeptOnly);
  return ReadText(Block, S, BlankForCR, MaxLen);
}

Integer TVmxMemoFile::MemoTextLength(Integer Block) {
  if (Block == 0) return 0;
  Int64 length = 0;
  Integer last = 0;
  const SmallInt r = WalkChain(Block, last, [&](const Byte* Text, Integer Count) {
    length += Count;
    for (Integer i = 0; i < Count; ++i) {
      if (Text[i] == CR) ++length;
    }
    return true;
  });
  if (r != 0) return r;
  // At most 2^28 blocks of 252 characters, each at most doubled: beyond 32 bits only for a file
  // that could not exist, but do not let it wrap into an error number.
  if (length > 0x7FFFFFFF) return Fail(ErrMemoDamaged);
  return Integer(length);
}

SmallInt TVmxMemoFile::FreeChain(Integer Block) {
  if (FStream) {
    if (const SmallInt e = EnsureHeader(Block); e != 0) return e;
  }
  if (FDamaged != 0) return ErrBlobDamaged;
  if (Block == 0) return 0;
  Integer last = 0;
  SmallInt r = WalkChain(Block, last, [](const Byte*, Integer) { return true; });
  if (r != 0) return r;
  // Buffer1 still holds the last block.
  PutI32(Buffer1(), FFreeHead);
  r = WriteBlock(last, Buffer1());
  if (r != 0) return r;
  FFreeHead = Block;
  return WriteHeader();
}

Integer TVmxMemoFile::WriteValue(Integer OldBlock, const std::string& Value) {
  if (!FStream) return FDamaged != 0 ? ErrBlobDamaged : -seOpen;
  if (const SmallInt e = EnsureHeader(OldBlock); e != 0) return e;
  if (FDamaged != 0) return ErrBlobDamaged;
  if (OldBlock > 0) {
    const SmallInt r = FreeChain(OldBlock);
    if (r != 0) return r;
  }
  if (Value.empty()) return 0;
  {
    // Stored length: a CR LF pair and a lone LF both become one CR; the end byte follows.
    Integer stored = 0;
    for (size_t i = 0; i < Value.size(); ++i, ++stored)
      if (Byte(Value[i]) == CR && i + 1 < Value.size() && Byte(Value[i + 1]) == LF) ++i;
    const SmallInt r = ReserveBlocks(stored / MemoTextPerBlock + 1);
    if (r != 0) return r;
  }
  const TAllocationMark mark = MarkAllocations();
  Byte* block = Buffer1();
  std::memset(block, 0, MemoBlockSize);
  Integer used = 0;
  Integer first = 0;
  Integer result = 0;
  auto put = [&](Byte C) -> bool {
    block[4 + used] = C;
    if (++used < MemoTextPerBlock) return true;
    const Integer n = AllocateWrite(block, false);
    if (n < 0) {
      result = n;
      return false;
    }
    if (first == 0) first = n;
    std::memset(block, 0, MemoBlockSize);
    used = 0;
    return true;
  };
  const size_t len = Value.size();
  bool ok = true;
  for (size_t i = 0; ok && i < len; ++i) {
    const Byte c = Byte(Value[i]);
    if (c == CR && i + 1 < len && Byte(Value[i + 1]) == LF) {
      ok = put(CR);
      ++i;
    } else if (c == LF) {
      ok = put(CR);
    } else {
      ok = put(c);
    }
  }
  if (ok) {
    // The end byte always goes into the last block (used < 252 here, so there is room).
    block[4 + used] = 0;
    const Integer n = AllocateWrite(block, true);
    if (n < 0) {
      result = n;
    } else if (first == 0) {
      first = n;
    }
  }
  // A failed write gives back the blocks it took: no record points to them, and the last of them
  // links to a block that was never written, which a later value appended would become.
  if (result < 0) {
    TakeBackAllocations(mark);
    return result;
  }
  const SmallInt h = WriteHeader();
  if (h != 0) return h;
  return first;
}

SmallInt TVmxMemoFile::VerifyChains() {
  if (!FStream) return -seOpen;
  if (const SmallInt e = EnsureHeader(1); e != 0) return e;
  // Links and end-byte flags of every block; the vector grows only with blocks really read, so a
  // header claiming more blocks than the file holds stops at the first failed read.
  std::vector<Integer> links;
  std::vector<bool> hasEnd;
  links.push_back(0);
  hasEnd.push_back(true);
  for (Integer b = 1; b <= FBlockCount; ++b) {
    const SmallInt r = ReadBlock(b, Buffer1());
    if (r != 0) return r;
    links.push_back(GetI32(Buffer1()));
    bool end = false;
    for (Integer i = 0; i < MemoTextPerBlock && !end; ++i) end = IsMemoEnd(Buffer1()[4 + i]);
    hasEnd.push_back(end);
  }
  const size_t n = links.size();
  std::vector<Integer> mark(n, -1);
  // Set for a block that its walk entered from a block without end byte (a real chain link,
  // as opposed to a walk that merely started at the block).
  std::vector<bool> enteredFromText(n, false);

  auto walk = [&](Integer Start, Integer Mark) -> SmallInt {
    Integer b = Start;
    bool fromText = false;
    for (;;) {
      if (mark[size_t(b)] == Mark) return 1;
      if (mark[size_t(b)] >= 0) return (fromText && enteredFromText[size_t(b)]) ? 2 : 0;
      mark[size_t(b)] = Mark;
      enteredFromText[size_t(b)] = fromText;
      const Integer next = LinkTarget(links[size_t(b)]);
      if (next == 0) return 0;
      fromText = !hasEnd[size_t(b)];
      b = next;
    }
  };

  if (ValidBlock(FFreeHead)) {
    const SmallInt r = walk(FFreeHead, 0);
    if (r != 0) return r;
  }
  Integer nextMark = 1;
  for (Integer b = 1; b <= FBlockCount; ++b) {
    if (mark[size_t(b)] >= 0) continue;
    const SmallInt r = walk(b, nextMark++);
    if (r != 0) return r;
  }
  return 0;
}

// ---- TVmxBlobFile ------------------------------------------------------------------------------------

SmallInt TVmxBlobFile::ReadValue(Integer Block, std::string& Value) {
  Value.clear();
  if (Block == 0) return 0;
  if (!FStream) return -seOpen;
  if (const SmallInt e = EnsureHeader(Block); e != 0) return e;
  if (FBlockSize <= 0 || !ValidBlock(Block)) return Fail(ErrBlobDamaged);
  SmallInt r = ReadBlock(Block, Buffer1());
  if (r != 0) return r;
  const Integer length = GetI32(Buffer1() + 4);
  if (length < 0) return Fail(ErrBlobDamaged);
  try {
    // The value grows block by block: a damaged length word cannot make us reserve more memory
    // than the blocks really read.
    Integer remaining = length;
    Integer take = std::min(remaining, FBlockSize - 8);
    Value.append(reinterpret_cast<const char*>(Buffer1() + 8), size_t(take));
    remaining -= take;
    TVisitedBlocks visited;
    Integer b = Block;
    while (remaining > 0) {
      const Integer next = LinkTarget(GetI32(Buffer1()));
      if (b == Block) visited.Enter(b);
      if (next == 0 || !visited.Enter(next)) {
        Value.clear();
        return Fail(ErrBlobDamaged);
      }
      r = ReadBlock(next, Buffer1());
      if (r != 0) {
        Value.clear();
        return r;
      }
      b = next;
      take = std::min(remaining, FBlockSize - 4);
      Value.append(reinterpret_cast<const char*>(Buffer1() + 4), size_t(take));
      remaining -= take;
    }
  } catch (const std::bad_alloc&) {
    Value.clear();
    return Fail(ErrBlobDamaged);
  } catch (const std::length_error&) {
    Value.clear();
    return Fail(ErrBlobDamaged);
  }
  return 0;
}

Integer TVmxBlobFile::WriteValue(Integer OldBlock, const std::string& Value) {
  if (Value.size() > size_t(0x7FFFFFFF)) return ErrTooLarge;
  return WriteBytes(OldBlock, Value.data(), Integer(Value.size()));
}

Integer TVmxBlobFile::WriteBytes(Integer OldBlock, const void* Data, Integer Length) {
  if (!FStream) return FDamaged != 0 ? ErrBlobDamaged : -seOpen;
  if (const SmallInt e = EnsureHeader(OldBlock); e != 0) return e;
  if (FDamaged != 0) return ErrBlobDamaged;
  if (OldBlock >= 1) {
    const SmallInt r = FreeChain(OldBlock);
    if (r != 0) return r;
  }
  if (Length <= 0) return 0;
  {
    const Int64 rest = Int64(Length) - (FBlockSize - 8);
    const Int64 blocks = 1 + (rest > 0 ? (rest + FBlockSize - 5) / (FBlockSize - 4) : 0);
    const SmallInt r = ReserveBlocks(Integer(std::min<Int64>(blocks, MaxBlockNumber)));
    if (r != 0) return r;
  }
  const TAllocationMark mark = MarkAllocations();
  const Byte* src = static_cast<const Byte*>(Data);
  Byte* block = Buffer1();
  Integer first = 0;
  Integer result = 0;
  Integer done = 0;
  while (done < Length) {
    std::memset(block, 0, size_t(FBlockSize));
    Integer take;
    if (first == 0) {
      PutI32(block + 4, Length);
      take = std::min(Length - done, FBlockSize - 8);
      std::memcpy(block + 8, src + done, size_t(take));
    } else {
      take = std::min(Length - done, FBlockSize - 4);
      std::memcpy(block + 4, src + done, size_t(take));
    }
    done += take;
    const Integer n = AllocateWrite(block, done >= Length);
    if (n < 0) {
      result = n;
      break;
    }
    if (first == 0) first = n;
  }
  if (result < 0) {
    TakeBackAllocations(mark);
    return result;
  }
  const SmallInt h = WriteHeader();
  if (h != 0) return h;
  return first;
}

SmallInt TVmxBlobFile::FreeChain(Integer Block) {
  if (FStream) {
    if (const SmallInt e = EnsureHeader(Block); e != 0) return e;
  }
  if (FDamaged != 0) return ErrBlobDamaged;
  if (Block == 0) return 0;
  if (!FStream) return -seOpen;
  if (FBlockSize <= 0 || !ValidBlock(Block)) return Fail(ErrMemoDamaged);
  SmallInt r = ReadBlock(Block, Buffer1());
  if (r != 0) return r;
  const Integer length = GetI32(Buffer1() + 4);
  Int64 capacity = FBlockSize - 8;
  Integer last = Block;
  TVisitedBlocks visited;
  while (capacity < Int64(length)) {
    const Integer next = LinkTarget(GetI32(Buffer1()));
    if (last == Block) visited.Enter(Block);
    if (next == 0 || !visited.Enter(next)) return Fail(ErrMemoDamaged);
    r = ReadBlock(next, Buffer1());
    if (r != 0) return r;
    last = next;
    capacity += FBlockSize - 4;
  }
  PutI32(Buffer1(), FFreeHead);
  r = WriteBlock(last, Buffer1());
  if (r != 0) return r;
  FFreeHead = Block;
  return WriteHeader();
}
