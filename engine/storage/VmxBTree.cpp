#include "engine/storage/VmxBTree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

inline Word GetW(const Byte* P) { return Word(P[0] | (P[1] << 8)); }
inline void PutW(Byte* P, Word V) {
  P[0] = Byte(V);
  P[1] = Byte(V >> 8);
}

// Page fields.
inline Word Leftmost(const Byte* Page) { return GetW(Page); }
inline Word Count(const Byte* Page) { return GetW(Page + 2); }
inline void SetLeftmost(Byte* Page, Word V) { PutW(Page, V); }
inline void SetCount(Byte* Page, Word V) { PutW(Page + 2, V); }

// The process-wide list of open trees, newest first.
std::mutex gOpenTreesLock;
TVmxBTree* gOpenTrees = nullptr;

// Mode of a newly created tree file: read-write, exclusive.
constexpr Byte kCreateMode = 18;
constexpr Integer kCreateAttr = 15;

}  // namespace

TVmxBTree::TVmxBTree(TqzFileSystem* FileSystem) : FStream(std::make_unique<TVmxLowFile>(FileSystem)) {
  FStream->SetNeverRangeLocked(true);
}

TVmxBTree::TVmxBTree(TqzFileSystem* FileSystem, const TVmxBTree& Source) : TVmxBTree(FileSystem) {
  FWriteThrough = Source.FWriteThrough;
}

TVmxBTree::~TVmxBTree() {
  // A tree destroyed without CloseTree must not stay in the list: another tree short of memory
  // would walk into freed memory.
  LeaveList();
  FStream->CloseFile();
  FreeBuffers();
}

// ---- Page cache ----------------------------------------------------------------------------------

// Not zeroed: a buffer is either filled whole by a read or a copy of a page, or zeroed by the code
// that builds a new page in it (a split's new page, a new root, the first page), so that no byte
// of memory that was not set for the page ever reaches the file.
Byte* TVmxBTree::NewPageBuffer(Word Size) { return new Byte[Size]; }

Byte* TVmxBTree::AllocatePageBuffer() {
  try {
    return NewPageBuffer(FPageSize);
  } catch (const std::bad_alloc&) {
    TryFlushForMemory();
    return NewPageBuffer(FPageSize);  // a second failure goes to the caller
  }
}

// Free: the slots and the page pool give their buffers back (dirty pages are dropped). Otherwise
// only the slots forget their pages; the pool keeps its pages, whose numbers stay valid.
void TVmxBTree::ClearCache(bool Free) {
  FAnswered = false;
  ++FEdits;
  for (TSlot& S : FSlots) {
    S.Page = 0;
    S.Dirty = false;
    if (Free) {
      delete[] S.Buffer;
      S.Buffer = nullptr;
    }
  }
  if (Free) {
    DropPool();
    std::vector<Byte>().swap(FHeaderBuffer);
  }
}

void TVmxBTree::FreeBuffers() { ClearCache(true); }

bool TVmxBTree::EnsureBuffer(int K) {
  if (!FSlots[K].Buffer) FSlots[K].Buffer = SpareBuffer();
  return true;
}

// ---- Page pool -----------------------------------------------------------------------------------
//
// Searches and insertions in random order leave the path slots for other pages all the time; the
// pool keeps those pages, so that coming back to one costs no read, and a changed page is written
// once when it leaves the pool or at FlushAll rather than each time its slot is taken.

int TVmxBTree::PoolLimit() const {
  return FPageSize == 0 ? 0 : PoolBytes / FPageSize;
}

int TVmxBTree::PoolStartPages() const { return FPageSize == 0 ? 0 : std::max(PoolStartBytes / int(FPageSize), 16); }

int TVmxBTree::PoolRoom() const { return std::min(PoolLimit(), std::max(PoolStartPages(), FPoolEarned)); }

Byte* TVmxBTree::SpareBuffer() {
  if (FSpare) {
    Byte* B = FSpare;
    FSpare = nullptr;
    return B;
  }
  if (Byte* B = RecycledBuffer()) return B;
  return AllocatePageBuffer();
}

Byte* TVmxBTree::RecycledBuffer() {
  if (FRecycled.empty()) return nullptr;
  if (FRecycledSize != FPageSize) {
    FreeRecycled();
    return nullptr;
  }
  Byte* B = FRecycled.back();
  FRecycled.pop_back();
  return B;
}

void TVmxBTree::FreeRecycled() {
  for (Byte* B : FRecycled) delete[] B;
  FRecycled.clear();
  FPoolUseSpare.clear();
  FPoolSpareNodes.clear();
}

// Following another connection's change forgets every page the tree held (any may have been
// written), and a board's re-read then reads the pages it needs again at once: they go into the
// buffers the forgotten pages had rather than into memory freed and allocated anew.
void TVmxBTree::ForgetPagesKeepingBuffers(Word BufferSize) {
  if (FRecycledSize != BufferSize) FreeRecycled();
  FRecycledSize = BufferSize;
  FAnswered = false;
  ++FEdits;
  for (TSlot& S : FSlots) {
    S.Page = 0;
    S.Dirty = false;
    if (S.Buffer) FRecycled.push_back(S.Buffer);
    S.Buffer = nullptr;
  }
  for (auto& [Page, P] : FPool) FRecycled.push_back(P.Buffer);
  while (!FPool.empty()) FPoolSpareNodes.push_back(FPool.extract(FPool.begin()));
  FPoolUseSpare.splice(FPoolUseSpare.end(), FPoolUse);
  FPoolDirty.clear();
  FSentOut.clear();
  if (FSpare) FRecycled.push_back(FSpare);
  FSpare = nullptr;
}

void TVmxBTree::PoolPut(Word Page, Byte* Buffer, bool Dirty) {
  // Only a damaged file (a page that is its own descendant) brings a page into two slots; the copy
  // parked last is kept.
  PoolErase(Page);
  // The list's and the map's entries of pages forgotten before are used again, not allocated anew.
  if (FPoolUseSpare.empty())
    FPoolUse.push_front(Page);
  else {
    FPoolUse.splice(FPoolUse.begin(), FPoolUseSpare, FPoolUseSpare.begin());
    FPoolUse.front() = Page;
  }
  const TPooled Pooled{Buffer, Dirty, FPoolUse.begin()};
  if (FPoolSpareNodes.empty())
    FPool.emplace(Page, Pooled);
  else {
    auto Node = std::move(FPoolSpareNodes.back());
    FPoolSpareNodes.pop_back();
    Node.key() = Page;
    Node.mapped() = Pooled;
    FPool.insert(std::move(Node));
  }
  if (Dirty) FPoolDirty.push_back(Page);
}

// Takes Page's entry out of the pool; its list and map entries are kept for the next page pooled.
void TVmxBTree::PoolRemove(std::unordered_map<Word, TPooled>::iterator It) {
  FPoolUseSpare.splice(FPoolUseSpare.end(), FPoolUse, It->second.Use);
  FPoolSpareNodes.push_back(FPool.extract(It));
}

// The pages of the pool that are dirty now, in file order.
std::vector<Word> TVmxBTree::DirtyPooledPages() {
  std::sort(FPoolDirty.begin(), FPoolDirty.end());
  FPoolDirty.erase(std::unique(FPoolDirty.begin(), FPoolDirty.end()), FPoolDirty.end());
  std::erase_if(FPoolDirty, [this](Word Page) {
    const auto It = FPool.find(Page);
    return It == FPool.end() || !It->second.Dirty;
  });
  return FPoolDirty;
}

// Forgets the pooled copy of Page (when the file or a slot now holds a newer one).
void TVmxBTree::PoolErase(Word Page) {
  const auto It = FPool.find(Page);
  if (It == FPool.end()) return;
  if (!FSpare)
    FSpare = It->second.Buffer;
  else
    delete[] It->second.Buffer;
  PoolRemove(It);
}

// Sends the least recently parked pages out (written when dirty) while the pool is over its size.
bool TVmxBTree::TrimPool() {
  const int Room = PoolRoom();
  while (int(FPool.size()) > Room) {
    const Word Page = FPoolUse.back();
    TPooled& P = FPool[Page];
    if (P.Dirty && !WritePage(Page, P.Buffer)) return false;  // the page stays, dirty
    PoolErase(Page);
    if (FSentOut.size() <= Page) FSentOut.resize(std::size_t(Page) + 1);
    FSentOut[Page] = true;
  }
  return true;
}

// Writes the dirty pooled pages in file order; they stay pooled, clean.
bool TVmxBTree::WritePool() {
  for (Word Page : DirtyPooledPages()) {
    TPooled& P = FPool[Page];
    const SmallInt R = FStream->WriteUnchecked(Int64(Page) * FPageSize, FPageSize, P.Buffer);
    if (R != 0) return StreamFailed(R);
    P.Dirty = false;
  }
  FPoolDirty.clear();
  return true;
}

void TVmxBTree::DropPool() {
  for (auto& [Page, P] : FPool) delete[] P.Buffer;
  FPool.clear();
  FPoolUse.clear();
  FPoolDirty.clear();
  FSentOut.clear();
  delete[] FSpare;
  FSpare = nullptr;
  FreeRecycled();
}

bool TVmxBTree::StreamFailed(SmallInt Result) {
  FError = SmallInt(-Result);
  // After a failed transfer nothing is sure about what the file holds.
  FDiskHeaderKnown = false;
  return false;
}

SmallInt TVmxBTree::Fail(SmallInt Error) {
  FError = Error;
  return btFailed;
}

// A page read from the file is checked before anything trusts it: its count must fit the page and,
// for an inner page, every child must be a page of the file. Positions and child numbers used later
// are then always inside the buffers.
bool TVmxBTree::CheckPage(const Byte* Buffer, bool Inner) {
  const Word C = Count(Buffer);
  if (C > FMaximum) return false;
  if (!Inner) return true;
  auto Valid = [this](Word Child) { return Child >= 1 && Child <= FPageCount; };
  if (!Valid(Leftmost(Buffer))) return false;
  for (int I = 1; I <= C; ++I)
    if (!Valid(GetW(Buffer + 4 + (I - 1) * FEntrySize))) return false;
  return true;
}

// Pages, free-list links and header words move without the file system's check of other handles'
// range locks: nobody ever locks a range of an index file (every lock of the multi-user protocol
// lives in the table's lock file, and the tree never locks its own stream), so the check would
// always answer "free" and only cost a system call per transfer.

// Reads Page into slot K; the page lies at Level (1 = root). Slot K >= 1 keeps a page it already
// holds; its previous page goes to the pool, dirty or not, and a pooled page is taken from there
// instead of the file. Slot 0 is always read, from the pool when the page is there.
bool TVmxBTree::ReadPage(int K, Word Page, int Level, bool Ahead) {
  TSlot& S = FSlots[K];
  if (K >= 1 && S.Page == Page && S.Page != 0 && S.Buffer) return true;
  if (Page < 1 || Page > FPageCount) {
    FError = 1;
    return false;
  }
  EnsureBuffer(K);
  FAllFlushed = false;
  const auto Pooled = FPool.find(Page);
  if (K == 0 && Pooled != FPool.end()) {
    // Slot 0 takes a copy: the pooled page stays until the changed copy is written (WritePage).
    std::memcpy(S.Buffer, Pooled->second.Buffer, FPageSize);
  } else if (Pooled != FPool.end()) {
    // The slot's page and the pooled one change places.
    Byte* Buffer = Pooled->second.Buffer;
    const bool Dirty = Pooled->second.Dirty;
    PoolRemove(Pooled);
    if (S.Page != 0)
      PoolPut(S.Page, S.Buffer, S.Dirty);
    else if (!FSpare)
      FSpare = S.Buffer;
    else
      delete[] S.Buffer;
    S.Buffer = Buffer;
    S.Page = Page;
    S.Dirty = Dirty;
  } else {
    if (K >= 1 && S.Page != 0) {
      // The slot's page goes to the pool; the slot reads into another buffer.
      Byte* Fresh = SpareBuffer();
      PoolPut(S.Page, S.Buffer, S.Dirty);
      S.Buffer = Fresh;
      if (!TrimPool()) {
        S.Page = 0;
        S.Dirty = false;
        return false;
      }
    }
    S.Page = 0;
    S.Dirty = false;
    if (Page < FSentOut.size() && FSentOut[Page]) {
      // Needed again after the pool sent it out for room: the pool earns room for two more pages.
      FSentOut[Page] = false;
      FPoolEarned = std::min(PoolLimit(), std::max(FPoolEarned, PoolStartPages()) + 2);
    }
    const bool Walk = Ahead && Level == FHeight;
    const SmallInt R = Walk ? ReadPagesAhead(Page, S.Buffer)
                            : FStream->ReadUnchecked(Int64(Page) * FPageSize, FPageSize, S.Buffer);
    if (R != 0) return StreamFailed(R);
    // A walk's pages are kept for its next run (a grouped query run again, the board's next
    // re-read): the pool's room grows with the pages it brought, and the path's pages it parks
    // before its next read of a leaf.
    if (Walk) FPoolEarned = std::min(PoolLimit(), std::max(FPoolEarned, int(FPool.size()) + MaxHeight + 1));
  }
  if (!CheckPage(S.Buffer, Level < FHeight)) {
    S.Page = 0;
    S.Dirty = false;
    FError = 1;
    return false;
  }
  S.Page = Page;
  return true;
}

bool TVmxBTree::Cached(Word Page) const {
  if (FPool.contains(Page)) return true;
  for (const TSlot& S : FSlots)
    if (S.Page == Page) return true;
  return false;
}

// A walk in key order reads leaf after leaf, and an index built or grown in key order keeps its
// leaves in file order too; on a file server every read is a round trip. So a leaf that a walk
// reads from the file brings the pages after it in the same transfer: up to ReadAheadBytes, only
// as many as the pool's limit (not its room: a pool at its room holds up to ReadAheadBytes more
// until the next page parked trims it) leaves space for, and only up to the first page
// held already (which may be newer than the file, and every page an allocation added and not yet
// wrote is held). They are parked clean in the pool, where the walk finds the next leaves; every
// page is checked as usual when a search takes it, and one that is no leaf of the walk costs its
// bytes only.
SmallInt TVmxBTree::ReadPagesAhead(Word Page, Byte* Into) {
  const int most = std::min(ReadAheadBytes / int(FPageSize), PoolLimit() - int(FPool.size()) + 1);
  int n = 1;
  while (n < most && Page + n <= FPageCount && !Cached(Word(Page + n))) ++n;
  if (n == 1) return FStream->ReadUnchecked(Int64(Page) * FPageSize, FPageSize, Into);
  // The run's bytes are only ever read where the transfer wrote them: not zeroed first.
  const std::size_t bytes = std::size_t(n) * FPageSize;
  std::unique_ptr<Byte[]> run(new Byte[bytes]);
  const Integer got = FStream->ReadUpTo(Int64(Page) * FPageSize, Word(bytes), run.get());
  // A file that ends early is left to the read of the page alone, which fails as it always did.
  if (got < Integer(FPageSize)) return FStream->ReadUnchecked(Int64(Page) * FPageSize, FPageSize, Into);
  std::memcpy(Into, run.get(), FPageSize);
  for (int i = 1; i < got / Integer(FPageSize); ++i) {
    Byte* buffer = RecycledBuffer();
    try {
      if (buffer == nullptr) buffer = NewPageBuffer(FPageSize);
    } catch (const std::bad_alloc&) {
      break;  // the page is read when it is needed
    }
    std::memcpy(buffer, run.get() + std::size_t(i) * FPageSize, FPageSize);
    PoolPut(Word(Page + i), buffer, false);
  }
  return 0;
}

bool TVmxBTree::WritePage(Word Page, const Byte* Buffer) {
  const SmallInt R = FStream->WriteUnchecked(Int64(Page) * FPageSize, FPageSize, Buffer);
  if (R != 0) return StreamFailed(R);
  // The file now holds the newest contents; a pooled copy is older (or is Buffer itself, when the
  // pool sends a page out, and is erased by its caller).
  if (Buffer != nullptr) {
    const auto It = FPool.find(Page);
    if (It != FPool.end() && It->second.Buffer != Buffer) PoolErase(Page);
  }
  return true;
}

bool TVmxBTree::WriteSlot(int K) {
  if (!WritePage(FSlots[K].Page, FSlots[K].Buffer)) return false;
  FSlots[K].Dirty = false;
  return true;
}

bool TVmxBTree::AssignPage(int K, Word Page) {
  TSlot& S = FSlots[K];
  if (S.Page == Page) return true;
  EnsureBuffer(K);
  PoolErase(Page);  // the slot's contents become the page
  if (S.Dirty && S.Page != 0 && !WriteSlot(K)) return false;
  S.Page = Page;
  S.Dirty = true;
  FAllFlushed = false;
  return true;
}

bool TVmxBTree::WriteDirtySlots() {
  for (int K = 1; K <= MaxHeight; ++K)
    if (FSlots[K].Dirty && FSlots[K].Page != 0 && !WriteSlot(K)) return false;
  return true;
}

// When the height changes every page moves one level, so the slots (one per level) no longer
// match the levels: write what is dirty and forget the page numbers.
bool TVmxBTree::FlushAndForget() {
  const bool Ok = WriteDirtySlots();
  ClearCache(false);
  return Ok;
}

void TVmxBTree::DoFlushAll() {
  if (!WriteDirtySlots() || !WritePool()) return;  // the dirty pages stay, nothing is lost silently
  FreeBuffers();
  FAllFlushed = true;
}

// The pages stay in their slots and in the pool, clean: they hold what the file holds, and the
// owner's next change test drops them when another connection writes the file meanwhile.
void TVmxBTree::DoWriteDirtyPages() {
  if (!WriteDirtySlots()) return;
  WritePool();
}

void TVmxBTree::HeaderWords(Byte* Header) const {
  const Word W[7] = {FPageSize, FKeySize, FEntrySize, FHeight, FPageCount, FOrder, FMaximum};
  for (int I = 0; I < 7; ++I) PutW(Header + 2 * I, W[I]);
}

bool TVmxBTree::WriteHeaderWords() {
  Byte H[HeaderSize];
  HeaderWords(H);
  FDiskHeaderKnown = false;
  SmallInt R = FStream->WriteUnchecked(0, HeaderSize, H);
  if (R != 0) return StreamFailed(R);
  Byte F[2];
  PutW(F, FFreeHead);
  R = FStream->WriteUnchecked(FPageSize - 2, 2, F);
  if (R != 0) return StreamFailed(R);
  std::memcpy(FDiskHeader, H, HeaderSize);
  FDiskFreeHead = FFreeHead;
  FDiskHeaderKnown = true;
  return true;
}

bool TVmxBTree::DescriptionOnDisk(const void* Description, Word Length, Word From) const {
  return FDiskHeaderKnown && FDiskDescription.size() == Length && From >= FDiskDescriptionFrom &&
         std::memcmp(static_cast<const Byte*>(Description) + From, FDiskDescription.data() + From, Length - From) == 0;
}

void TVmxBTree::RememberDescription(const void* Description, Word Length, Word From) {
  // Bytes before From stay known when they were known before and the length is the same.
  if (FDiskDescription.size() != Length || From < FDiskDescriptionFrom) {
    FDiskDescription.assign(Length, 0);
    FDiskDescriptionFrom = From;
  }
  std::memcpy(FDiskDescription.data() + From, static_cast<const Byte*>(Description) + From, Length - From);
}

void TVmxBTree::ForgetHeaderOnDisk() {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FDiskHeaderKnown = false;
  FDiskDescription.clear();
}

// ---- Pages and entries ---------------------------------------------------------------------------

// Entry I (1-based) of a page. Callers only pass positions within a checked count (at most the
// maximum), so the entry lies inside the page.
Byte* TVmxBTree::Entry(Byte* Buffer, int I) { return Buffer + 4 + (I - 1) * FEntrySize; }

bool TVmxBTree::AllocatePage(Word& Page) {
  if (FFreeHead != 0) {
    const Word P = FFreeHead;
    if (P > FPageCount) {
      FError = 1;
      return false;
    }
    Byte W[2];
    const SmallInt R = FStream->ReadUnchecked(Int64(P) * FPageSize, 2, W);
    if (R != 0) return StreamFailed(R);
    const SmallInt Link = SmallInt(GetW(W));
    const Integer Next = -Integer(Link);
    if (Next < 0 || Next > FPageCount || Next == P) {
      FError = 1;
      return false;
    }
    FFreeHead = Word(Next);
    Page = P;
    PoolErase(Page);
    return true;
  }
  if (FPageCount >= MaxPages) {
    FError = 161;
    return false;
  }
  Page = ++FPageCount;
  PoolErase(Page);
  return true;
}

bool TVmxBTree::FreePage(Word Page, Byte* Buffer) {
  PutW(Buffer, Word(-Integer(FFreeHead)));
  if (!WritePage(Page, Buffer)) return false;
  FFreeHead = Page;
  for (int K = 1; K <= MaxHeight; ++K)
    if (FSlots[K].Page == Page) {
      FSlots[K].Page = 0;
      FSlots[K].Dirty = false;
    }
  return true;
}

// True when Needed pages can be allocated: below the page limit, or enough pages on the free list.
// Checked before an insertion changes anything, so a full file never leaves half a split behind.
bool TVmxBTree::PagesAvailable(int Needed) {
  const int Fresh = MaxPages - FPageCount;
  if (Needed <= Fresh) return true;
  int Missing = Needed - Fresh;
  Word P = FFreeHead;
  int Walked = 0;
  while (Missing > 0 && P != 0) {
    if (P > FPageCount || ++Walked > FPageCount) {
      FError = 1;
      return false;
    }
    Byte W[2];
    const SmallInt R = FStream->ReadUnchecked(Int64(P) * FPageSize, 2, W);
    if (R != 0) return StreamFailed(R);
    --Missing;
    const Integer Next = -Integer(SmallInt(GetW(W)));
    if (Next < 0 || Next > FPageCount) {
      FError = 1;
      return false;
    }
    P = Word(Next);
  }
  if (Missing > 0) {
    FError = 161;
    return false;
  }
  return true;
}

// ---- Searching -----------------------------------------------------------------------------------

bool TVmxBTree::BinarySearch(Byte* Buffer, const void* Key, int& Position) {
  // Narrows the page down to the entry the key is compared with last (Position; 0 for an empty
  // page). Search then decides between found, before it and after it. False only on a fault.
  const int C = Count(Buffer);
  Position = 0;
  if (C == 0) return true;
  int Lo = 1, Hi = C, Steps = 0;
  do {
    const int Mid = (Lo + Hi) / 2;
    if (FLess(FSelf, Entry(Buffer, Mid) + 2, Key, Flag, FDescription))
      Lo = Mid + 1;
    else
      Hi = Mid;
    ++Steps;
  } while (Lo < Hi && Steps <= 100);
  if (Steps > 100) {
    FError = 1;
    return false;
  }
  Position = Hi;
  return true;
}

bool TVmxBTree::Search(const void* Key, bool& Found, int& Level, int& Position) {
  Found = false;
  Level = 0;
  Position = 0;
  if (FHeight == 0) return true;
  int L = 1;
  Word Page = 1;
  for (;;) {
    if (OnPathAbove(L, Page) || !ReadPage(L, Page, L)) return false;
    Byte* Buf = FSlots[L].Buffer;
    int P;
    if (!BinarySearch(Buf, Key, P)) return false;
    if (P > 0) {
      const Byte* K = Entry(Buf, P) + 2;
      if (FLess(FSelf, Key, K, Flag, FDescription)) {
        P = P - 1;
      } else if (!FLess(FSelf, K, Key, Flag, FDescription)) {
        FPathPos[L] = P;
        Found = true;
        Level = L;
        Position = P;
        return true;
      }
    }
    FPathPos[L] = P;
    if (L >= FHeight) {
      Level = FHeight;
      Position = P;
      return true;
    }
    Page = P > 0 ? GetW(Entry(Buf, P)) : Leftmost(Buf);
    ++L;
  }
}

// A page that lies higher up the path being descended (levels 1..Level - 1) cannot be its own
// descendant in a sound tree: in a damaged file whose child points back up, a walk would go round
// for ever. Slots 1..Level - 1 hold the pages of the descent so far.
bool TVmxBTree::OnPathAbove(int Level, Word Page) {
  for (int L = 1; L < Level; ++L)
    if (FSlots[L].Page == Page) {
      FError = 1;
      return true;
    }
  return false;
}

// Every search answer is checked against the key it started from, with the one comparison the
// order needs: FindNext must answer a greater key, FindPrior a smaller one, FindKey one that is not
// smaller. A damaged page (keys out of order, an entry leading back) answers otherwise, and a
// walk that took the answer would never end; it fails as a structural fault instead, and Key is
// left as it was given.
SmallInt TVmxBTree::CheckedStep(SmallInt Result, void* Key, int Direction) {
  const Word stepPage = FHintStepPage;
  const int stepFrom = FHintStepFrom;
  FHintStepPage = 0;
  if (Result != btOk || !FWalkBuf) return Answer(Result, Key);
  // A step from a leaf entry to its neighbour: the two entries are a pair of the leaf, whose
  // order an earlier step may have found already.
  TOrderedRun* run = nullptr;
  if (stepPage != 0 && Direction != 0) {
    if (stepPage >= FOrderedRuns.size()) FOrderedRuns.resize(std::size_t(stepPage) + 1);
    run = &FOrderedRuns[stepPage];
    if (run->Edits != FEdits) *run = TOrderedRun{FEdits, 0, 0};
    if (run->First != 0 && run->First <= stepFrom && stepFrom + 1 <= run->Last) return Answer(btOk, Key);
  }
  const Byte* From = FWalkBuf.get();
  bool Moved;
  if (Direction > 0)
    Moved = FLess(FSelf, From, Key, Flag, FDescription);
  else if (Direction < 0)
    Moved = FLess(FSelf, Key, From, Flag, FDescription);
  else
    Moved = !FLess(FSelf, Key, From, Flag, FDescription);
  if (Moved) {
    if (run != nullptr) {
      const int first = stepFrom, last = stepFrom + 1;
      if (run->First != 0 && first == run->Last)
        run->Last = Word(last);
      else if (run->First != 0 && last == run->First)
        run->First = Word(first);
      else
        *run = TOrderedRun{FEdits, Word(first), Word(last)};
    }
    return Answer(btOk, Key);
  }
  CopyKey(From, Key);
  return Answer(Fail(1), Key);
}

SmallInt TVmxBTree::Answer(SmallInt Result, const void* Key) {
  FAnswered = Result == btOk && FAnswerBuf != nullptr;
  if (FAnswered) CopyKey(Key, FAnswerBuf.get());
  return Result;
}

bool TVmxBTree::HoldsAnswered(const void* Key) const {
  return FAnswered && std::memcmp(FAnswerBuf.get(), Key, FKeySize) == 0;
}

// The first key of the subtree whose root Page lies at Level.
bool TVmxBTree::DescendFirst(int Level, Word Page, void* Key, bool Ahead) {
  for (int L = Level;; ++L) {
    if (OnPathAbove(L, Page) || !ReadPage(L, Page, L, Ahead)) return false;
    Byte* Buf = FSlots[L].Buffer;
    FPathPos[L] = 0;
    if (L < FHeight) {
      Page = Leftmost(Buf);
      continue;
    }
    if (Count(Buf) == 0) {
      FError = 1;  // only the root may be empty
      return false;
    }
    CopyKey(Entry(Buf, 1) + 2, Key);
    return true;
  }
}

bool TVmxBTree::DescendLast(int Level, Word Page, void* Key) {
  for (int L = Level;; ++L) {
    if (OnPathAbove(L, Page) || !ReadPage(L, Page, L)) return false;
    Byte* Buf = FSlots[L].Buffer;
    const int C = Count(Buf);
    FPathPos[L] = C;
    if (L < FHeight) {
      Page = C > 0 ? GetW(Entry(Buf, C)) : Leftmost(Buf);
      continue;
    }
    if (C == 0) {
      FError = 1;
      return false;
    }
    CopyKey(Entry(Buf, C) + 2, Key);
    return true;
  }
}

// From the leaf of the last search path, climb to the first upper level whose entry after the
// followed position exists: that entry's key is the successor.
SmallInt TVmxBTree::NextFromPath(int Level, int Position, void* Key) {
  Byte* Leaf = FSlots[Level].Buffer;
  if (Position < Count(Leaf)) {
    CopyKey(Entry(Leaf, Position + 1) + 2, Key);
    return btOk;
  }
  for (int L = Level - 1; L >= 1; --L) {
    Byte* Buf = FSlots[L].Buffer;
    if (FPathPos[L] + 1 <= Count(Buf)) {
      CopyKey(Entry(Buf, FPathPos[L] + 1) + 2, Key);
      return btOk;
    }
  }
  return btNone;
}

SmallInt TVmxBTree::FindFirst(void* Key) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  if (FHeight == 0) return btFailed;
  if (!ReadPage(1, 1, 1)) return btFailed;
  if (FHeight == 1 && Count(FSlots[1].Buffer) == 0) return btNone;
  return Answer(DescendFirst(1, 1, Key, true) ? btOk : btFailed, Key);
}

SmallInt TVmxBTree::FindLast(void* Key) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  if (FHeight == 0) return btFailed;
  if (!ReadPage(1, 1, 1)) return btFailed;
  if (FHeight == 1 && Count(FSlots[1].Buffer) == 0) return btNone;
  FHintPage = 0;
  if (!DescendLast(1, 1, Key)) return Answer(btFailed, Key);
  SetHint(FHeight, Count(FSlots[FHeight].Buffer));
  return Answer(btOk, Key);
}

SmallInt TVmxBTree::FindKey(void* Key) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  if (FWalkBuf) CopyKey(Key, FWalkBuf.get());
  return CheckedStep(DoFindKey(Key), Key, 0);
}

SmallInt TVmxBTree::DoFindKey(void* Key) {
  FHintPage = 0;
  if (FHeight == 0) return btNone;
  bool Found;
  int L, P;
  if (!Search(Key, Found, L, P)) return btFailed;
  if (Found) {
    SetHint(L, P);
    return btOk;
  }
  Byte* Leaf = FSlots[L].Buffer;
  const int C = Count(Leaf);
  if (P < C) {
    SetHint(L, P + 1);
    CopyKey(Entry(Leaf, P + 1) + 2, Key);
    return btOk;
  }
  if (C == 0) return btNone;
  // Every key of the leaf is smaller: the page's last key is taken and its successor looked for.
  CopyKey(Entry(Leaf, C) + 2, Key);
  return NextFromPath(L, C, Key);
}

SmallInt TVmxBTree::FindNext(void* Key) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  if (FWalkBuf) CopyKey(Key, FWalkBuf.get());
  return CheckedStep(DoFindNext(Key), Key, 1);
}

SmallInt TVmxBTree::Walk(void* Key, const std::function<bool(const void* Key)>& Visit) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  if (FWalkBuf) CopyKey(Key, FWalkBuf.get());
  SmallInt R = CheckedStep(DoFindKey(Key), Key, 0);
  // No walk meets more keys than the pages can hold: one that does goes round in a damaged file
  // (only a key order that contradicts itself lets it pass the check of every step).
  const long Capacity = long(FPageCount) * FMaximum;
  for (long Visited = 1; R == btOk; ++Visited) {
    if (Visited > Capacity) return Answer(Fail(1), Key);
    if (!Visit(Key)) return btOk;
    if (FWalkBuf) CopyKey(Key, FWalkBuf.get());
    R = CheckedStep(DoFindNext(Key), Key, 1);
  }
  return R;
}

SmallInt TVmxBTree::FindGap(const void* Key, bool After, TGap& Gap) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  Gap = TGap{};
  if (FHeight == 0) return btNone;
  auto Less = [this](const Byte* A, const Byte* B) { return FLess(FSelf, A, B, Flag, FDescription); };
  auto Bytes = [this](const Byte* K) { return std::vector<Byte>(K, K + FKeySize); };
  // The keys that bound the page being read, from the pages above (nil: no bound on that side).
  // They point into the buffers of the slots above, which the reads below leave alone.
  const Byte* Low = nullptr;
  const Byte* High = nullptr;
  Word Page = 1;
  for (int L = 1;; ++L) {
    if (OnPathAbove(L, Page) || !ReadPage(L, Page, L)) return btFailed;
    Byte* Buf = FSlots[L].Buffer;
    const int C = Count(Buf);
    if (L > 1 && (C == 0 || (Low && !Less(Low, Entry(Buf, 1) + 2)) || (High && !Less(Entry(Buf, C) + 2, High))))
      return Fail(1);
    // The place a search for Key takes in the page (the same steps as Search's, so that a page out
    // of order is read as the search read it): P entries lie before it.
    int P = 0;
    if (!BinarySearch(Buf, Key, P)) return btFailed;
    if (P > 0) {
      const Byte* K = static_cast<const Byte*>(Key);
      const Byte* E = Entry(Buf, P) + 2;
      if (Less(K, E))
        --P;
      else if (!Less(E, K) && !After)
        --P;
    }
    FPathPos[L] = P;
    if (P == C && C < FMaximum) {
      const Byte* Slot = Entry(Buf, C + 1) + 2;
      const Byte* Last = C > 0 ? Entry(Buf, C) + 2 : Low;
      if ((!Last || Less(Last, Slot)) && (!High || Less(Slot, High))) Gap.Unlisted.push_back(Bytes(Slot));
    }
    const Byte* NextLow = P > 0 ? Entry(Buf, P) + 2 : Low;
    const Byte* NextHigh = P < C ? Entry(Buf, P + 1) + 2 : High;
    if (L >= FHeight) {
      if (NextLow) Gap.Prev = Bytes(NextLow);
      if (NextHigh) Gap.Next = Bytes(NextHigh);
      return btOk;
    }
    Page = P > 0 ? GetW(Entry(Buf, P)) : Leftmost(Buf);
    Low = NextLow;
    High = NextHigh;
  }
}

void TVmxBTree::SetHint(int Level, int Position) {
  const bool leaf = Level >= 1 && Level == FHeight && FSlots[Level].Buffer != nullptr;
  FHintPage = leaf ? FSlots[Level].Page : Word(0);
  FHintPos = leaf ? Position : 0;
}

SmallInt TVmxBTree::NextFromHint(void* Key) {
  FHintStepPage = 0;
  if (FHintPage == 0 || FHeight == 0) return btNone;
  const TSlot& S = FSlots[FHeight];
  if (S.Page != FHintPage || S.Buffer == nullptr) return btNone;
  // The leaf's entries are in key order and every key is unique (it ends with the record number):
  // the key found at FHintPos has its successor right after it when that is in the same leaf.
  if (FHintPos < 1 || FHintPos >= Count(S.Buffer)) return btNone;
  if (std::memcmp(Entry(S.Buffer, FHintPos) + 2, Key, FKeySize) != 0) return btNone;
  ++FHintPos;
  FPathPos[FHeight] = FHintPos;
  CopyKey(Entry(S.Buffer, FHintPos) + 2, Key);
  FHintStepPage = S.Page;
  FHintStepFrom = FHintPos - 1;
  return btOk;
}

SmallInt TVmxBTree::DoFindNext(void* Key) {
  if (NextFromHint(Key) == btOk) return btOk;
  FHintPage = 0;
  bool Found;
  int L, P;
  if (!Search(Key, Found, L, P)) return btFailed;
  if (!Found) return btNone;
  if (L < FHeight) {
    if (!DescendFirst(L + 1, GetW(Entry(FSlots[L].Buffer, P)), Key, true)) return btFailed;
    SetHint(FHeight, 1);
    return btOk;
  }
  if (P < Count(FSlots[L].Buffer)) SetHint(L, P + 1);
  return NextFromPath(L, P, Key);
}

SmallInt TVmxBTree::FindPrior(void* Key) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  if (FWalkBuf) CopyKey(Key, FWalkBuf.get());
  return CheckedStep(DoFindPrior(Key), Key, -1);
}

SmallInt TVmxBTree::PriorFromHint(void* Key) {
  FHintStepPage = 0;
  if (FHintPage == 0 || FHeight == 0) return btNone;
  const TSlot& S = FSlots[FHeight];
  if (S.Page != FHintPage || S.Buffer == nullptr) return btNone;
  // The mirror of NextFromHint: the key's predecessor is the entry before it in the same leaf.
  if (FHintPos < 2 || FHintPos > Count(S.Buffer)) return btNone;
  if (std::memcmp(Entry(S.Buffer, FHintPos) + 2, Key, FKeySize) != 0) return btNone;
  --FHintPos;
  FPathPos[FHeight] = FHintPos;
  CopyKey(Entry(S.Buffer, FHintPos) + 2, Key);
  FHintStepPage = S.Page;
  FHintStepFrom = FHintPos;
  return btOk;
}

SmallInt TVmxBTree::DoFindPrior(void* Key) {
  if (PriorFromHint(Key) == btOk) return btOk;
  FHintPage = 0;
  bool Found;
  int L, P;
  if (!Search(Key, Found, L, P)) return btFailed;
  if (!Found) return btNone;
  Byte* Buf = FSlots[L].Buffer;
  if (L < FHeight) {
    const Word Child = P - 1 == 0 ? Leftmost(Buf) : GetW(Entry(Buf, P - 1));
    FPathPos[L] = P - 1;
    if (!DescendLast(L + 1, Child, Key)) return btFailed;
    SetHint(FHeight, Count(FSlots[FHeight].Buffer));
    return btOk;
  }
  if (P >= 2) {
    SetHint(L, P - 1);
    CopyKey(Entry(Buf, P - 1) + 2, Key);
    return btOk;
  }
  for (int Up = L - 1; Up >= 1; --Up) {
    const int Pos = FPathPos[Up];
    if (Pos > 0) {
      CopyKey(Entry(FSlots[Up].Buffer, Pos) + 2, Key);
      return btOk;
    }
  }
  return btNone;
}

// ---- Inserting -----------------------------------------------------------------------------------

SmallInt TVmxBTree::Insert(const void* Key) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  FAnswered = false;
  ++FEdits;
  return DoInsert(Key);
}

SmallInt TVmxBTree::DoInsert(const void* Key) {
  const int Es = FEntrySize;
  EnsureBuffer(0);
  Byte* Scratch = FSlots[0].Buffer;

  if (FHeight == 0) {
    // The first key: page 1 becomes a leaf root holding it. Whatever pages the file had are gone.
    ClearCache(false);
    DropPool();
    std::memset(Scratch, 0, FPageSize);
    SetCount(Scratch, 1);
    CopyKey(Key, Entry(Scratch, 1) + 2);
    if (!WritePage(1, Scratch)) return btFailed;
    FHeight = 1;
    FPageCount = 1;
    FFreeHead = 0;
    FAllFlushed = false;
    if (FWriteThrough && !WriteHeaderWords()) return btFailed;
    return btOk;
  }

  bool Found;
  int L, P;
  if (!Search(Key, Found, L, P)) return btFailed;
  if (Found) return btNone;

  // Count the splits this insertion causes and make sure their pages exist before changing
  // anything: a split whose parent cannot take the median would lose half a page of keys.
  int Needed = 0;
  int Up = L;
  while (Up >= 1 && Count(FSlots[Up].Buffer) >= FMaximum) {
    ++Needed;
    --Up;
  }
  if (Up == 0) {
    if (FHeight >= MaxHeight) return Fail(161);
    ++Needed;  // the root's left half moves to a page of its own
  }
  if (Needed == 0) {
    // The leaf has room: nothing is written, nothing can fail.
    Byte* Page = FSlots[L].Buffer;
    const int C = Count(Page);
    FSlots[L].Dirty = true;
    FAllFlushed = false;
    std::memmove(Entry(Page, P + 2), Entry(Page, P + 1), size_t(C - P) * Es);
    Byte* D = Entry(Page, P + 1);
    PutW(D, 0);
    CopyKey(Key, D + 2);
    SetCount(Page, Word(C + 1));
    return btOk;
  }
  if (!PagesAvailable(Needed)) return btFailed;

  // A split writes its new pages while the pages it cuts are still only in their slots. Any of
  // those writes can fail (a full disk refuses the new pages at the end of the file), and a cut
  // page written later without the page that took its other half would lose that half's keys. So
  // everything the insertion changes is kept first: the path pages from the highest one it
  // changes down to the leaf, the page count and the free head; the new pages are taken from the
  // free list or the file's end before any page is changed, in the order the splits use them. A
  // failure puts all of it back (see UndoInsert) and the index is as it was before the insertion.
  const int Top = Up == 0 ? 1 : Up;
  const int Bottom = L;
  const Word SavedCount = FPageCount;
  const Word SavedFree = FFreeHead;
  const size_t Ps = FPageSize;
  FUndoPages.resize(size_t(Bottom - Top + 1) * Ps);
  for (int K = Top; K <= Bottom; ++K) std::memcpy(FUndoPages.data() + size_t(K - Top) * Ps, FSlots[K].Buffer, Ps);
  Word Reserved[MaxHeight + 2];
  for (int I = 0; I < Needed; ++I) {
    if (!AllocatePage(Reserved[I])) {
      FPageCount = SavedCount;
      FFreeHead = SavedFree;
      return btFailed;
    }
  }
  int Used = 0;  // reserved pages handed out so far
  auto Undo = [&]() {
    UndoInsert(Top, Bottom, Reserved, Needed, SavedCount, SavedFree);
    return btFailed;
  };

  Byte* E = FEntryBuf.get();
  PutW(E, 0);
  CopyKey(Key, E + 2);
  const int O = FOrder;

  for (;;) {
    TSlot& S = FSlots[L];
    Byte* Page = S.Buffer;
    S.Dirty = true;
    FAllFlushed = false;
    const int C = Count(Page);
    if (C < FMaximum) {
      std::memmove(Entry(Page, P + 2), Entry(Page, P + 1), size_t(C - P) * Es);
      std::memcpy(Entry(Page, P + 1), E, Es);
      SetCount(Page, Word(C + 1));
      break;
    }

    // Split: the page and E are 2o + 1 entries; the first o stay, the middle one moves up, the
    // last o go to a new page built in the scratch slot. A key that goes after every key of the
    // tree (the ascending record numbers of an append) splits off alone instead: the page keeps
    // 2o - 1 entries, its last one moves up, and the new page starts with E. Halving would leave
    // every page of an ascending index half empty for good and stop the file at half the keys
    // its page numbers can reach.
    Byte* Median = FMedianBuf.get();
    std::memset(Scratch, 0, FPageSize);
    int Left = O, Right = O;
    if (P == C && OnRightEdge(L)) {
      Left = C - 1;
      Right = 1;
      std::memcpy(Median, Entry(Page, C), Es);
      std::memcpy(Entry(Scratch, 1), E, Es);
    } else if (P > O) {
      std::memcpy(Median, Entry(Page, O + 1), Es);
      Byte* D = Entry(Scratch, 1);
      const int Before = P - O - 1;  // entries o+2..p
      std::memcpy(D, Entry(Page, O + 2), size_t(Before) * Es);
      std::memcpy(D + size_t(Before) * Es, E, Es);
      std::memcpy(D + size_t(Before + 1) * Es, Entry(Page, P + 1), size_t(2 * O - P) * Es);
    } else if (P == O) {
      std::memcpy(Median, E, Es);
      std::memcpy(Entry(Scratch, 1), Entry(Page, O + 1), size_t(O) * Es);
    } else {
      std::memcpy(Median, Entry(Page, O), Es);
      std::memcpy(Entry(Scratch, 1), Entry(Page, O + 1), size_t(O) * Es);
      std::memmove(Entry(Page, P + 2), Entry(Page, P + 1), size_t(O - 1 - P) * Es);
      std::memcpy(Entry(Page, P + 1), E, Es);
    }
    SetCount(Page, Word(Left));
    SetCount(Scratch, Word(Right));
    SetLeftmost(Scratch, GetW(Median));
    const Word N = Reserved[Used++];
    PutW(Median, N);
    if (!WritePage(N, Scratch)) return Undo();

    if (L == 1) {
      // The root splits: its left half moves to a new page M, page 1 becomes the new root over M
      // and N, and the tree grows by one level. The lower pages of the path are written first
      // (the slots no longer match the levels afterwards), page 1 last: until then the file's
      // root is the old one.
      const Word M = Reserved[Used++];
      if (!WritePage(M, FSlots[1].Buffer)) return Undo();
      for (int K = 2; K <= MaxHeight; ++K)
        if (FSlots[K].Dirty && FSlots[K].Page != 0 && !WriteSlot(K)) return Undo();
      std::memset(Scratch, 0, FPageSize);
      SetLeftmost(Scratch, M);
      SetCount(Scratch, 1);
      std::memcpy(Entry(Scratch, 1), Median, Es);
      if (!WritePage(1, Scratch)) return Undo();
      ++FHeight;
      ClearCache(false);
      // The tree is whole in the file now, under the new root; a header that cannot be written
      // is written whole by the next header write (the header on disk is no longer known).
      if (FWriteThrough) WriteHeaderWords();
      FError = 0;
      return btOk;
    }
    std::memcpy(E, Median, Es);
    --L;
    P = FPathPos[L];
  }
  if (FWriteThrough && !WriteHeaderWords()) return Undo();
  return btOk;
}

// Puts back what a failed insertion changed: the path pages Top..Bottom as DoInsert kept them
// (dirty, so that the next flush writes them over whatever of the insertion reached the file), the
// page count (the new pages at the file's end belong to nothing again; the file may be longer than
// its pages, as after any allocation) and the free head, with the links of the free pages among
// the Needed pages of Reserved written back (the insertion may have written over them: a link
// written again where it still is changes nothing). Should that write fail as well,
// the free list is given up (its pages stay unused) rather than followed into pages that are no
// longer free. The error of the failure stays.
void TVmxBTree::UndoInsert(int Top, int Bottom, const Word* Reserved, int Needed, Word SavedCount, Word SavedFree) {
  const SmallInt Error = FError;
  const size_t Ps = FPageSize;
  for (int K = Top; K <= Bottom; ++K) {
    std::memcpy(FSlots[K].Buffer, FUndoPages.data() + size_t(K - Top) * Ps, Ps);
    FSlots[K].Dirty = true;
  }
  // The free pages were taken in list order: each one's link named the next one taken, and the
  // last one's the free head that followed it.
  bool LinksBack = true;
  Word Next = FFreeHead;
  for (int I = Needed; I-- > 0;) {
    const Word Page = Reserved[I];
    if (Page > SavedCount) continue;  // from the file's end
    Byte W[2];
    PutW(W, Word(-Integer(Next)));
    if (FStream->WriteUnchecked(Int64(Page) * FPageSize, 2, W) != 0) LinksBack = false;
    PoolErase(Page);
    Next = Page;
  }
  FPageCount = SavedCount;
  FFreeHead = LinksBack ? SavedFree : 0;
  if (!LinksBack) FDiskHeaderKnown = false;
  FAnswered = false;
  ++FEdits;
  FError = Error;
}

// True when the page at Level on the last search's path is the last page of its level: the path
// took the last entry of every page above it.
bool TVmxBTree::OnRightEdge(int Level) const {
  for (int L = 1; L < Level; ++L)
    if (FPathPos[L] != Count(FSlots[L].Buffer)) return false;
  return true;
}

// ---- Deleting ------------------------------------------------------------------------------------

SmallInt TVmxBTree::Delete(const void* Key) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  FAnswered = false;
  ++FEdits;
  return DoDelete(Key);
}

SmallInt TVmxBTree::DoDelete(const void* Key) {
  const int Es = FEntrySize;
  bool Found;
  int L, P;
  if (!Search(Key, Found, L, P)) return btFailed;
  if (!Found) return btNone;
  EnsureBuffer(0);

  if (L < FHeight) {
    // An inner entry takes the smallest key of its right subtree; that key then leaves its leaf.
    const int Inner = L;
    FPathPos[Inner] = P;
    Byte* Tmp = FMoveBuf.get();
    if (!DescendFirst(Inner + 1, GetW(Entry(FSlots[Inner].Buffer, P)), Tmp + 2)) return btFailed;
    CopyKey(Tmp + 2, Entry(FSlots[Inner].Buffer, P) + 2);
    FSlots[Inner].Dirty = true;
    L = FHeight;
    P = 1;
  }
  Byte* Leaf = FSlots[L].Buffer;
  const int C = Count(Leaf);
  std::memmove(Entry(Leaf, P), Entry(Leaf, P + 1), size_t(C - P) * Es);
  SetCount(Leaf, Word(C - 1));
  FSlots[L].Dirty = true;
  FAllFlushed = false;
  return RebalanceAfterDelete(L) ? btOk : btFailed;
}

bool TVmxBTree::RebalanceAfterDelete(int L) {
  const int Es = FEntrySize;
  const int Ks = FKeySize;
  while (L > 1) {
    Byte* Page = FSlots[L].Buffer;
    const int C = Count(Page);
    if (C >= FOrder) return true;
    Byte* Parent = FSlots[L - 1].Buffer;
    const int Pc = Count(Parent);
    const int Q = FPathPos[L - 1];
    Word Sib;
    bool Right;
    int Sep;
    if (Q == 0) {
      if (Pc < 1) {
        FError = 1;
        return false;
      }
      Sib = GetW(Entry(Parent, 1));
      Right = true;
      Sep = 1;
    } else {
      Sib = Q == 1 ? Leftmost(Parent) : GetW(Entry(Parent, Q - 1));
      Right = false;
      Sep = Q;
    }
    if (Sib == FSlots[L].Page) {
      FError = 1;
      return false;
    }
    if (!ReadPage(0, Sib, L)) return false;
    Byte* Scratch = FSlots[0].Buffer;
    const int S = Count(Scratch);

    if (C + S < FMaximum) {
      // Merge the two pages around their separator and free one of them.
      if (Right) {
        Byte* D = Entry(Page, C + 1);
        std::memcpy(D, Entry(Parent, Sep), Es);
        PutW(D, Leftmost(Scratch));
        std::memcpy(Entry(Page, C + 2), Entry(Scratch, 1), size_t(S) * Es);
        SetCount(Page, Word(C + 1 + S));
        FSlots[L].Dirty = true;
        if (!FreePage(Sib, Scratch)) return false;
      } else {
        Byte* D = Entry(Scratch, S + 1);
        std::memcpy(D, Entry(Parent, Sep), Es);
        PutW(D, Leftmost(Page));
        std::memcpy(Entry(Scratch, S + 2), Entry(Page, 1), size_t(C) * Es);
        SetCount(Scratch, Word(S + 1 + C));
        if (!WritePage(Sib, Scratch)) return false;
        if (!FreePage(FSlots[L].Page, Page)) return false;
      }
      std::memmove(Entry(Parent, Sep), Entry(Parent, Sep + 1), size_t(Pc - Sep) * Es);
      SetCount(Parent, Word(Pc - 1));
      FSlots[L - 1].Dirty = true;

      if (L - 1 == 1 && Pc - 1 == 0) {
        // The root lost its last entry: its only child moves into page 1, one level less.
        const Word Only = Leftmost(Parent);
        if (!FlushAndForget()) return false;
        if (!ReadPage(0, Only, 2)) return false;
        if (!WritePage(1, FSlots[0].Buffer)) return false;
        if (!FreePage(Only, FSlots[0].Buffer)) return false;
        --FHeight;
        return WriteHeaderWords();
      }
      if (!WriteHeaderWords()) return false;
      --L;
      continue;
    }

    // Borrow one entry from the sibling through the parent.
    if (Right) {
      Byte* D = Entry(Page, C + 1);
      std::memcpy(D, Entry(Parent, Sep), Es);
      PutW(D, Leftmost(Scratch));
      SetCount(Page, Word(C + 1));
      std::memcpy(Entry(Parent, Sep) + 2, Entry(Scratch, 1) + 2, Ks);
      SetLeftmost(Scratch, GetW(Entry(Scratch, 1)));
      std::memmove(Entry(Scratch, 1), Entry(Scratch, 2), size_t(S - 1) * Es);
      SetCount(Scratch, Word(S - 1));
    } else {
      std::memmove(Entry(Page, 2), Entry(Page, 1), size_t(C) * Es);
      Byte* D = Entry(Page, 1);
      PutW(D, Leftmost(Page));
      std::memcpy(D + 2, Entry(Parent, Sep) + 2, Ks);
      SetLeftmost(Page, GetW(Entry(Scratch, S)));
      std::memcpy(Entry(Parent, Sep) + 2, Entry(Scratch, S) + 2, Ks);
      SetCount(Scratch, Word(S - 1));
      SetCount(Page, Word(C + 1));
    }
    FSlots[L].Dirty = true;
    FSlots[L - 1].Dirty = true;
    return WritePage(Sib, Scratch);
  }
  return true;
}

// ---- Files ---------------------------------------------------------------------------------------

// Checks the seven header words and takes them over. Reread: the tree is open already and must
// keep its page and key size (its buffers are made for them).
bool TVmxBTree::ParseHeader(const Byte* H, bool Reread) {
  const Word Ps = GetW(H), Ks = GetW(H + 2), Es = GetW(H + 4), Ht = GetW(H + 6), Pc = GetW(H + 8),
             Ord = GetW(H + 10), Max = GetW(H + 12);
  if (Ps > MaxPageSize || Ps < 8 || Ks == 0 || Es != Ks + 2) return false;
  const int Fit = (Ps - 4) / Es;
  if (Ord == 0 || Ord != Fit / 2 || Max != 2 * Ord) return false;
  // An empty tree has no pages (only Reset and a new file make height 0, and both drop the pages):
  // a height of 0 over pages would hide every key.
  if (Ht > MaxHeight || Pc > MaxPages || Pc < Ht || (Ht == 0 && Pc != 0)) return false;
  if (Reread && (Ps != FPageSize || Ks != FKeySize)) return false;
  FPageSize = Ps;
  FKeySize = Ks;
  FEntrySize = Es;
  FHeight = Ht;
  FPageCount = Pc;
  FOrder = Ord;
  FMaximum = Max;
  return true;
}

void TVmxBTree::CreateTree(const std::string& Name, Word PageSize, void* Description,
                           Word DescriptionLength, TVmxBTreeLess Less, void* Self, Word KeySize) {
  ++FEdits;
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  ClearCache(true);
  const int Order = (PageSize >= 4 && KeySize > 0) ? ((PageSize - 4) / (KeySize + 2)) / 2 : 0;
  // The header words, the description and the free head must fit page 0 as well.
  if (Order == 0 || PageSize > MaxPageSize || HeaderSize + DescriptionLength + 2 > PageSize) {
    FError = -1;
    return;
  }
  FHeight = 0;
  FKeySize = KeySize;
  FEntrySize = Word(KeySize + 2);
  FPageSize = PageSize;
  FOrder = Word(Order);
  SmallInt R = FStream->CreateNew(Name, kCreateMode, kCreateAttr);
  if (R != 0) {
    FError = SmallInt(-R);
    return;
  }
  FMaximum = Word(2 * Order);
  FPageCount = 0;
  FFreeHead = 0;
  FLess = Less;
  FSelf = Self;
  FEntryBuf.reset(new Byte[FEntrySize]());
  FMedianBuf.reset(new Byte[FEntrySize]());
  FMoveBuf.reset(new Byte[FEntrySize]());
  FWalkBuf.reset(new Byte[FEntrySize]());
  FAnswerBuf.reset(new Byte[FEntrySize]());
  R = FStream->Truncate(PageSize);
  if (R == 0) {
    if (!WriteHeaderWords()) R = SmallInt(-FError);
  }
  if (R == 0 && DescriptionLength > 0) R = FStream->WriteChanged(HeaderSize, DescriptionLength, Description);
  if (R != 0) {
    FError = SmallInt(-R);
    FDiskHeaderKnown = false;
    FStream->CloseFile();
    return;
  }
  FDiskDescription.clear();
  if (DescriptionLength > 0) RememberDescription(Description, DescriptionLength, 0);
  FAllFlushed = true;
  FDescription = Description;
  JoinList();
}

void TVmxBTree::OpenTree(const std::string& Name, void* Description, Word DescriptionLength, Byte Mode,
                         TVmxBTreeLess Less, void* Self) {
  ++FEdits;
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  const SmallInt R = FStream->OpenFile(Name, Mode);
  if (R != 0) {
    FError = SmallInt(-R);
    return;
  }
  ClearCache(true);
  FEntryBuf.reset();  // not open yet: the header is read as a new one
  ReadHeaderAndDescription(Description, DescriptionLength, 0);
  if (FError == 0 && FPageCount != 0) {
    // The header's read tells the size when it ended at the file's end, and that the file is long
    // enough when it brought every page already; otherwise the size is asked.
    const Int64 Needed = (Int64(FPageCount) + 1) * FPageSize;
    const bool Known = FOpenReadBytes >= 0 && (FOpenReadToEnd || FOpenReadBytes >= Needed);
    const Int64 Size = Known ? Int64(FOpenReadBytes) : FStream->SizeAfterOpen();
    if (Size < 0)
      FError = SmallInt(-Size);
    else if (Size < Needed)
      FError = 1;
  }
  FOpenReadBytes = -1;
  if (FError != 0) {
    ClearCache(true);  // nothing of a refused file stays, not the root its first read brought
    FStream->CloseFile();
    return;
  }
  FEntryBuf.reset(new Byte[FEntrySize]());
  FMedianBuf.reset(new Byte[FEntrySize]());
  FMoveBuf.reset(new Byte[FEntrySize]());
  FWalkBuf.reset(new Byte[FEntrySize]());
  FAnswerBuf.reset(new Byte[FEntrySize]());
  FLess = Less;
  FSelf = Self;
  FDescription = Description;
  FAllFlushed = true;
  JoinList();
}

void TVmxBTree::ReadHeaderAndDescription(void* Description, Word Length, Word From, std::vector<Byte>* HeaderPage) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  ForgetPagesKeepingBuffers(FPageSize);
  ReadHeader(Description, Length, From, HeaderPage);
}

void TVmxBTree::ForgetPagesAndHeader() {
  std::lock_guard<std::recursive_mutex> G(FUse);
  ForgetPagesKeepingBuffers(FPageSize);
  FDiskHeaderKnown = false;
  FDiskDescription.clear();
}

bool TVmxBTree::TakeHeaderPage(const std::vector<Byte>& Page, void* Description, Word Length, Word From) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  // Only what a whole read of page 0 by ReadHeader would have taken: an open tree whose page holds
  // header, description and free head.
  if (FEntryBuf == nullptr || (Page.size() != FPageSize && Page.size() != 2 * std::size_t(FPageSize)) ||
      HeaderSize + Length + 2 > FPageSize)
    return false;
  const Word Saved[7] = {FPageSize, FKeySize, FEntrySize, FHeight, FPageCount, FOrder, FMaximum};
  if (!ParseHeader(Page.data(), true) || GetW(Page.data() + FPageSize - 2) > FPageCount) {
    FPageSize = Saved[0], FKeySize = Saved[1], FEntrySize = Saved[2], FHeight = Saved[3];
    FPageCount = Saved[4], FOrder = Saved[5], FMaximum = Saved[6];
    return false;
  }
  FError = 0;
  // The page just parsed may give another page size than the buffers were made with.
  ForgetPagesKeepingBuffers(Saved[0]);
  FFreeHead = GetW(Page.data() + FPageSize - 2);
  if (Length > From && Description)
    std::memcpy(static_cast<Byte*>(Description) + From, Page.data() + HeaderSize + From, Length - From);
  std::memcpy(FDiskHeader, Page.data(), HeaderSize);
  FDiskFreeHead = FFreeHead;
  FDiskHeaderKnown = true;
  FDiskDescription.clear();
  if (Length > From) RememberDescription(Page.data() + HeaderSize, Length, From);
  if (Page.size() == 2 * std::size_t(FPageSize)) PoolRoot(Page.data() + FPageSize);
  return true;
}

void TVmxBTree::PoolRoot(const Byte* Root) {
  if (FPageCount < 1 || FPool.count(1) != 0) return;
  for (const TSlot& S : FSlots)
    if (S.Page == 1) return;
  Byte* B = nullptr;
  try {
    B = SpareBuffer();
  } catch (const std::bad_alloc&) {
    return;  // the root is read when it is needed
  }
  std::memcpy(B, Root, FPageSize);
  PoolPut(1, B, false);
  TrimPool();
}

void TVmxBTree::DropWrittenPages(const std::vector<std::pair<Int64, Int64>>& Ranges, const std::vector<TVmxWrite>* Log,
                                 void* Description, Word Length, Word From) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  FAnswered = false;
  ++FEdits;
  // The pages written, in order; more than the pool and the slots can hold: all of them.
  std::vector<Word> Written;
  const std::size_t Most = std::size_t(PoolLimit()) + MaxHeight + 1;
  bool All = FPageSize == 0;
  for (const auto& [At, Count] : Ranges) {
    if (All || Count <= 0) continue;
    const Int64 First = At / FPageSize, Last = (At + Count - 1) / FPageSize;
    if (Last - First + 1 > Int64(Most) || Written.size() > Most) {
      All = true;
      break;
    }
    for (Int64 P = First; P <= Last && P <= MaxPages; ++P) Written.push_back(Word(P));
  }
  if (All) {
    ReadHeaderAndDescription(Description, Length, From);
    return;
  }
  std::sort(Written.begin(), Written.end());
  const auto WasWritten = [&](Word Page) { return std::binary_search(Written.begin(), Written.end(), Page); };
  // The path slots give their pages to the pool: the next search takes them back from there, and
  // nothing of the last path (hint, positions) is trusted. Dirty pages were made under an earlier
  // lock and are dropped, as ReadHeaderAndDescription drops them.
  for (int K = 0; K <= MaxHeight; ++K) {
    TSlot& S = FSlots[K];
    if (K >= 1 && S.Page != 0 && S.Buffer && !S.Dirty && !WasWritten(S.Page)) {
      PoolPut(S.Page, S.Buffer, false);
      S.Buffer = nullptr;
    }
    S.Page = 0;
    S.Dirty = false;
  }
  for (Word Page : Written) PoolErase(Page);
  for (Word Page : DirtyPooledPages()) PoolErase(Page);
  FPoolDirty.clear();
  TrimPool();
  // The header page was written, or what this tree holds of it is not known to be what the file
  // holds: it is read again. A new height or page count leaves the pooled pages as they are: each
  // is still the page the file holds under its number.
  Byte H[HeaderSize];
  HeaderWords(H);
  const bool HeaderOnDisk = FDiskHeaderKnown && FDiskFreeHead == FFreeHead &&
                            std::memcmp(H, FDiskHeader, HeaderSize) == 0 &&
                            (From >= Length || DescriptionOnDisk(Description, Length, From));
  if (!WasWritten(0) && HeaderOnDisk) return;
  if (Log != nullptr && HeaderAfterWrites(*Log, Description, Length, From)) return;
  ReadHeader(Description, Length, From);
  if (FError != 0) ClearCache(true);
}

bool TVmxBTree::HeaderAfterWrites(const std::vector<TVmxWrite>& Log, void* Description, Word Length, Word From) {
  const bool DescriptionKnown =
      From >= Length || (FDiskDescription.size() == Length && FDiskDescriptionFrom <= From);
  if (!FDiskHeaderKnown || !DescriptionKnown || FEntryBuf == nullptr || HeaderSize + Length + 2 > FPageSize)
    return false;
  Byte H[HeaderSize];
  std::memcpy(H, FDiskHeader, HeaderSize);
  std::vector<Byte> D(FDiskDescription);
  Byte F[2];
  PutW(F, FDiskFreeHead);
  if (!ReplayWrites(Log, 0, H, HeaderSize, true) || !ReplayWrites(Log, FPageSize - 2, F, 2, true) ||
      (From < Length && !ReplayWrites(Log, HeaderSize + From, D.data() + From, Length - From, true)))
    return false;
  const Word Saved[7] = {FPageSize, FKeySize, FEntrySize, FHeight, FPageCount, FOrder, FMaximum};
  const Word Free = GetW(F);
  if (!ParseHeader(H, true) || Free > FPageCount) {
    FPageSize = Saved[0], FKeySize = Saved[1], FEntrySize = Saved[2], FHeight = Saved[3];
    FPageCount = Saved[4], FOrder = Saved[5], FMaximum = Saved[6];
    return false;
  }
  FFreeHead = Free;
  if (From < Length && Description)
    std::memcpy(static_cast<Byte*>(Description) + From, D.data() + From, Length - From);
  std::memcpy(FDiskHeader, H, HeaderSize);
  FDiskFreeHead = Free;
  if (From < Length) RememberDescription(D.data(), Length, From);
  return true;
}

void TVmxBTree::ReadHeader(void* Description, Word Length, Word From, std::vector<Byte>* HeaderPage) {
  if (HeaderPage != nullptr) HeaderPage->clear();
  FDiskHeaderKnown = false;
  FDiskDescription.clear();
  const bool Reread = FEntryBuf != nullptr;
  // An open tree knows its page size: header, description and free head come in one read of
  // page 0 (a header that says another page size is read again in parts below).
  const bool WholePage = Reread && FPageSize >= HeaderSize + Length + 2;
  // The root (page 1) comes in the same transfer: after another connection's change every cached
  // page is dropped, and a search starts by reading the root.
  const bool WithRoot = WholePage && 2 * Integer(FPageSize) <= 0xFFFF;
  // The bytes read go to a buffer the tree keeps for the next read (the header is read again after
  // every change of another program), Size of them in use: a buffer made and zero-filled anew cost
  // more than the read itself.
  std::size_t Size = WholePage ? size_t(FPageSize) : size_t(HeaderSize) + Length;
  bool RootRead = false;
  SmallInt R = 1;  // 1: not read yet
  // A tree opened anew does not know its page size yet: one transfer of the file's first bytes
  // brings header, description and free head of a page of the usual sizes at once, with the root
  // after it, and when it stops short it tells the file's size too (see OpenTree).
  Integer Got = -1;
  FOpenReadBytes = -1;
  if (!Reread) {
    Byte* First = HeaderBuffer(OpenReadSize);
    const Integer N = FStream->ReadUpTo(0, OpenReadSize, First);
    if (N >= HeaderSize + Integer(Length)) {
      Got = N;
      FOpenReadBytes = N;
      FOpenReadToEnd = N < Integer(OpenReadSize);
      Size = std::size_t(N);
      R = 0;
    }
  }
  if (WithRoot) {
    Size = 2 * size_t(FPageSize);
    const Integer N = FStream->ReadUpTo(0, Word(Size), HeaderBuffer(Size));
    RootRead = N == Integer(Size);
    // A file of one page holds no root. A shorter one, or a failed read, is read again below as
    // the header page alone, which fails as it always did.
    if (N >= Integer(FPageSize)) R = 0;
    if (!RootRead) Size = FPageSize;
  }
  Byte* const Buf = HeaderBuffer(Size);
  if (R > 0) {
    if (WholePage || From == 0)
      R = FStream->ReadAt(0, Word(Size), 0, Buf);
    else
      R = FStream->ReadAt(0, HeaderSize, 0, Buf);
  }
  if (R != 0) {
    StreamFailed(R);
    return;
  }
  // Keep the current header when the new one is refused.
  const Word Saved[7] = {FPageSize, FKeySize, FEntrySize, FHeight, FPageCount, FOrder, FMaximum};
  auto Restore = [&] {
    FPageSize = Saved[0], FKeySize = Saved[1], FEntrySize = Saved[2], FHeight = Saved[3];
    FPageCount = Saved[4], FOrder = Saved[5], FMaximum = Saved[6];
  };
  if (!ParseHeader(Buf, Reread) || HeaderSize + Length + 2 > FPageSize) {
    Restore();
    FError = 1;
    return;
  }
  const bool Whole = (WholePage && (Size == FPageSize || RootRead)) || (Got >= 0 && Got >= Integer(FPageSize));
  if (!Whole && From > 0 && From < Length && Got < HeaderSize + Integer(Length)) {
    R = FStream->ReadAt(HeaderSize + From, Word(Length - From), 0, Buf + HeaderSize + From);
    if (R != 0) {
      Restore();
      StreamFailed(R);
      return;
    }
  }
  Byte F[2];
  if (Whole) {
    std::memcpy(F, Buf + FPageSize - 2, 2);
  } else {
    R = FStream->ReadAt(FPageSize - 2, 2, 0, F);
    if (R != 0) {
      Restore();
      StreamFailed(R);
      return;
    }
  }
  const Word Free = GetW(F);
  if (Free > FPageCount) {
    Restore();
    FError = 1;
    return;
  }
  FFreeHead = Free;
  if (Length > From && Description)
    std::memcpy(static_cast<Byte*>(Description) + From, Buf + HeaderSize + From, Length - From);
  // What was read is what the file holds: a later write of the same bytes is left out.
  std::memcpy(FDiskHeader, Buf, HeaderSize);
  FDiskFreeHead = Free;
  FDiskHeaderKnown = true;
  if (Length > From) RememberDescription(Buf + HeaderSize, Length, From);
  // The open's first transfer brought the root with the header when the pages are small enough: it
  // is what the file held with that header, and the first search or insert starts there.
  if (RootRead || (Got >= 2 * Integer(FPageSize) && FHeight > 0)) PoolRoot(Buf + FPageSize);
  if (HeaderPage != nullptr && Whole && Got < 0) HeaderPage->assign(Buf, Buf + Size);
}

Byte* TVmxBTree::HeaderBuffer(std::size_t Bytes) {
  // Grown only: the bytes held stay, and a buffer of the size wanted is not filled again.
  if (FHeaderBuffer.size() < Bytes) FHeaderBuffer.resize(Bytes);
  return FHeaderBuffer.data();
}

void TVmxBTree::WriteHeaderAndDescription(const void* Description, Word Length, Word From) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  DoWriteDirtyPages();
  if (FError != 0) return;
  // A post that changed no key leaves the header as it was: nothing is written then.
  Byte H[HeaderSize];
  HeaderWords(H);
  const bool WordsOnDisk =
      FDiskHeaderKnown && FDiskFreeHead == FFreeHead && std::memcmp(H, FDiskHeader, HeaderSize) == 0;
  if (!WordsOnDisk && !WriteHeaderWords()) return;
  if (From < Length && !DescriptionOnDisk(Description, Length, From)) {
    const SmallInt R = FStream->WriteChanged(HeaderSize + From, Word(Length - From),
                                             static_cast<const Byte*>(Description) + From);
    if (R != 0)
      StreamFailed(R);
    else
      RememberDescription(Description, Length, From);
  }
}

void TVmxBTree::CloseTree(const void* Description, Word DescriptionLength, bool WriteHeader) {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  DoFlushAll();
  if (WriteHeader && FError == 0 && WriteHeaderWords()) {
    SmallInt R = 0;
    if (DescriptionLength > 0) R = FStream->WriteChanged(HeaderSize, DescriptionLength, Description);
    if (R == 0) R = FStream->Truncate((Int64(FPageCount) + 1) * FPageSize);
    if (R != 0) StreamFailed(R);
  }
  LeaveList();
  FDiskHeaderKnown = false;
  FDiskDescription.clear();
  FEntryBuf.reset();
  FMedianBuf.reset();
  FMoveBuf.reset();
  FWalkBuf.reset();
  FAnswerBuf.reset();
  FAnswered = false;
  ++FEdits;
  FreeBuffers();
  FStream->CloseFile();
}

bool TVmxBTree::MarkUnsound() {
  std::lock_guard<std::recursive_mutex> G(FUse);
  Byte H[HeaderSize];
  HeaderWords(H);
  PutW(H + 12, 0);
  FDiskHeaderKnown = false;
  const SmallInt R = FStream->WriteUnchecked(0, HeaderSize, H);
  return R == 0 || StreamFailed(R);
}

void TVmxBTree::Reset() {
  ++FEdits;
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  DoFlushAll();
  ClearCache(false);
  FPageCount = 0;
  FHeight = 0;
  FFreeHead = 0;
  WriteHeaderWords();
}

void TVmxBTree::FlushAll() {
  std::lock_guard<std::recursive_mutex> G(FUse);
  FError = 0;
  DoFlushAll();
}

void TVmxBTree::CopyKey(const void* Source, void* Dest) const { std::memmove(Dest, Source, FKeySize); }

// ---- The list of open trees ----------------------------------------------------------------------

void TVmxBTree::JoinList() {
  std::lock_guard<std::mutex> G(gOpenTreesLock);
  if (FInList) return;
  FNextOpen = gOpenTrees;
  gOpenTrees = this;
  FInList = true;
}

void TVmxBTree::LeaveList() {
  std::lock_guard<std::mutex> G(gOpenTreesLock);
  if (!FInList) return;
  for (TVmxBTree** P = &gOpenTrees; *P; P = &(*P)->FNextOpen)
    if (*P == this) {
      *P = FNextOpen;
      break;
    }
  FNextOpen = nullptr;
  FInList = false;
}

// Out of page memory: every other open tree that holds page buffers and is not in use right now
// writes its dirty pages and frees its buffers, until one of them fails.
bool TVmxBTree::TryFlushForMemory() {
  std::lock_guard<std::mutex> G(gOpenTreesLock);
  for (TVmxBTree* T = gOpenTrees; T; T = T->FNextOpen) {
    if (T == this) continue;
    if (!T->FUse.try_lock()) continue;
    T->FreeRecycled();
    if (T->FAllFlushed) {
      T->FUse.unlock();
      continue;
    }
    const SmallInt Before = T->FError;
    T->FError = 0;
    T->DoFlushAll();
    const bool Ok = T->FError == 0;
    if (Ok) T->FError = Before;
    T->FUse.unlock();
    if (!Ok) return false;
  }
  return true;
}
