// The paged B-tree every index of a table lives in. Fixed-size keys in the order of a comparison
// the owner supplies, in a file of fixed-size pages with 16-bit page numbers. The tree knows
// nothing of tables: the owner gives the key size, the comparison and an opaque description block
// that the header page stores.
//
// File layout (little-endian u16 unless said; pages are never enciphered):
//   page 0, the header page:
//     0 page size (<= 32768)   2 key size   4 entry size (key size + 2)   6 height (0 = empty)
//     8 page count (pages 1..count exist)   10 order   12 maximum entries per page (2 x order)
//     14 the owner's description block (its length is the owner's)
//     page size - 2: head of the free-page list (0 = empty)
//   page n >= 1 at n x page size:
//     u16 leftmost child (0 in a leaf), u16 entry count, then the entries, each u16 child (the
//     subtree of keys greater than the entry's key; 0 in a leaf) followed by the key. Bytes after
//     the last entry carry no meaning. The root is always page 1.
//   a free page: its first word is the negated number of the next free page (0 ends the list).
//
// order = ((page size - 4) div entry size) div 2. Every page but the root holds order..2 x order
// entries; all leaves lie at depth height.
//
// Caching: slot k (1..20) of the path cache holds the page at level k of the last search path,
// slot 0 is scratch for pages built or read once. A page that leaves its slot goes to the page pool
// (up to PoolBytes of pages, least recently used out first), from where a later search takes it
// back without a read (a walk in key order that reads a leaf from the file brings the uncached
// pages after it into the pool in the same transfer); changed pages stay dirty in their slot or in the pool until the pool is full,
// WriteHeaderAndDescription, FlushAll or CloseTree: owners must write them before they release the
// table lock, or another process reads stale pages. Written pages stay cached, clean, until the
// owner learns that another connection changed the file (ReadHeaderAndDescription,
// DropWrittenPages). A page is held in at most one slot or in the pool, never twice. The header
// words are written at once when the page structure changes (allocation with write-through on,
// merges, height changes, Reset).
//
// Errors: operations answer 0/1 as documented and 2 on failure; Error() then tells why: the
// stream's error number (positive), 1 for a structural fault (a damaged header or page), 161 when
// no page can be allocated, -1 when a page size cannot hold the tree. A damaged file never makes
// the tree read or write outside its buffers.
//
// Threads: one thread uses a tree at a time. The process-wide list of open trees is guarded; when a
// page buffer cannot be allocated, the other open trees that are not in use give their page memory
// back (FlushAll) and the allocation is tried once more.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/storage/VmxStream.h"
#include "engine/storage/VmxWriteLog.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// The owner's comparison: True when Key1 sorts before Key2. Flag is the tree's flag byte (the
// index description's DuplicateFree), Description the owner's block given to CreateTree/OpenTree.
using TVmxBTreeLess = bool (*)(void* Self, const void* Key1, const void* Key2, Byte& Flag,
                               const void* Description);

class TVmxBTree : public TObject {
  FW_CLASS(TVmxBTree, TObject)
 public:
  static constexpr Word MaxPageSize = 32768;
  static constexpr Word MaxPages = 32767;
  static constexpr int MaxHeight = 20;
  static constexpr int HeaderSize = 14;  // the seven header words before the description
  // The bytes an open reads from the start of the file before it knows the page size: the header
  // page and the root (page 1) of a tree with pages of up to 8 KB.
  static constexpr Word OpenReadSize = 16384;
  // Memory of the page pool of one tree: the whole index of a history of about 200,000 rows, so
  // that a walk over all of its keys (a grouped query answered from the index) finds them again
  // at its next run instead of reading the file anew; a walk longer than the pool holds meets
  // none of its pages again (the least recently used go first). Pages are taken as they are read:
  // a small index holds no more than its own size.
  static constexpr int PoolBytes = 8 << 20;
  // The pool starts with room for PoolStartBytes of pages and earns more as it is used: each page
  // read from the file again after the pool had sent it out (it was needed again and the pool was
  // too small to keep it) widens the room by two pages, and the pages a walk reads ahead widen it
  // to hold them, up to PoolBytes. Pages looked up once (the leaves of people changed once each)
  // take no more than the starting room; a working set that comes back (lookups or inserts in
  // random order) grows the pool until it holds it, and a walk's pages stay for its next run.
  static constexpr int PoolStartBytes = 256 << 10;
  // The most a walk's read of a leaf brings along (see ReadPagesAhead).
  static constexpr int ReadAheadBytes = 32768;

  // Results of Insert, Delete and the searches.
  static constexpr SmallInt btOk = 0;
  static constexpr SmallInt btNone = 1;  // not found / present already / no further key
  static constexpr SmallInt btFailed = 2;

  explicit TVmxBTree(TqzFileSystem* FileSystem);
  // A tree for a clone: the header write-through flag is taken from Source.
  TVmxBTree(TqzFileSystem* FileSystem, const TVmxBTree& Source);
  ~TVmxBTree() override;
  TVmxBTree(const TVmxBTree&) = delete;
  TVmxBTree& operator=(const TVmxBTree&) = delete;

  // Creates the file (replacing one that exists) holding an empty tree (height 0). Error() tells
  // the result: -1 when PageSize cannot hold two entries and the description (nothing created).
  void CreateTree(const std::string& Name, Word PageSize, void* Description, Word DescriptionLength,
                  TVmxBTreeLess Less, void* Self, Word KeySize);
  // Opens an existing file and reads the header and DescriptionLength bytes of description into
  // Description. Refused with error 1 (file closed) when the header is damaged or claims more
  // pages than the file holds.
  void OpenTree(const std::string& Name, void* Description, Word DescriptionLength, Byte Mode,
                TVmxBTreeLess Less, void* Self);
  // WriteHeader: flush, write header, description and free head, cut the file to its pages.
  // Otherwise only flush. Then leave the list of open trees and close the file.
  void CloseTree(const void* Description, Word DescriptionLength, bool WriteHeader);

  SmallInt Insert(const void* Key);
  SmallInt Delete(const void* Key);
  SmallInt FindFirst(void* Key);
  SmallInt FindLast(void* Key);
  // The smallest key not less than Key (Key itself, unchanged, when present); 1 when every key is
  // smaller.
  SmallInt FindKey(void* Key);
  // Key must be present; 1 when it is not or has no successor (predecessor). An answer that does
  // not lie beyond Key in the walk's direction (FindKey: below Key) can only come from a damaged
  // file: it fails with error 1 and Key stays as given, so a walk always ends.
  SmallInt FindNext(void* Key);
  SmallInt FindPrior(void* Key);
  // FindKey, then FindNext after every key Visit answers True for, under one hold of the tree:
  // Visit sees the keys from the first one not less than Key on, in order, until it answers
  // False (btOk) or the keys end (btNone). A failure stops it as FindNext would; so does a walk
  // that meets more keys than the tree's pages can hold (error 1).
  SmallInt Walk(void* Key, const std::function<bool(const void* Key)>& Visit);
  // The keys on either side of the place Key takes in the tree's order, for a caller that checks
  // an answer before it writes after it. After: the place right after Key (Prev the largest key not
  // above Key, Next the smallest above it); else right before it (Prev the largest key below Key,
  // Next the smallest not below it). The place is found with the steps FindKey takes, so that in
  // a damaged page it is where FindKey's answer came from. Checked on the way down, with two comparisons a page: every
  // page below the root holds keys, all of them between the two entries of the page above that
  // bound it (a child number or an entry count changed by damage leads to keys of another part of
  // the order). Unlisted gets the slot after the last entry of each page the way down left after
  // that entry, when the page has room for it and its bytes lie between that entry and the
  // page's upper bound: a key a smaller entry count hides, or one the page kept from before a
  // split, a merge or a deletion (only the owner can tell which: a key its record still gives and
  // the tree does not hold is a hidden one). btOk; btNone for an empty tree; btFailed, error 1,
  // for a page out of its bounds.
  struct TGap {
    std::vector<Byte> Prev, Next;  // empty: none
    std::vector<std::vector<Byte>> Unlisted;
  };
  SmallInt FindGap(const void* Key, bool After, TGap& Gap);
  // True when Key is, byte for byte, the key the last search (FindFirst, FindLast, FindKey,
  // FindNext, FindPrior, Walk) answered, and nothing was inserted, deleted or read again since:
  // the tree holds Key, wherever it stands. A search for Key cannot tell that in a damaged file,
  // where a key may stand out of order and so out of reach of every search.
  bool HoldsAnswered(const void* Key) const;
  // Moves whenever keys are inserted or deleted, pages are dropped or read again, or the tree is
  // made, opened, emptied or closed: while it stands, the keys are in the order they were in.
  Cardinal Edits() const { return FEdits; }

  // All keys gone: height, page count and free head 0, header written; the file keeps its length.
  void Reset();
  // Writes header words that no open takes (a page maximum that does not match the order): from
  // now on every connection refuses the file as damaged, until it is made anew. For an index that
  // no longer holds what its records give and could not be put right. False when the write failed.
  bool MarkUnsound();
  // Writes the dirty pages (they stay cached, clean), the header words, the free head and the
  // description bytes From.. Length - 1 at 14 + From. Bytes the file holds already (as this tree last read or wrote them)
  // are not written again.
  void WriteHeaderAndDescription(const void* Description, Word Length, Word From);
  // Forgets what the file's header and description hold: the next WriteHeaderAndDescription
  // writes them whole (the file was changed behind this tree, for example by a rollback).
  void ForgetHeaderOnDisk();
  // Drops the path cache (dirty pages are discarded: they were made under an earlier lock and
  // must not overwrite what another connection wrote since) and re-reads the header, the
  // description bytes From.. and the free head. A header that no longer fits the open tree
  // (other page or key size, or damaged) gives error 1 and keeps the previous header.
  // The root page comes along in the same transfer and is kept in the page pool. HeaderPage, when
  // given, receives what was read when the header page was read whole and taken: the header page,
  // followed by the root page when it was read too; it is left empty otherwise.
  void ReadHeaderAndDescription(void* Description, Word Length, Word From, std::vector<Byte>* HeaderPage = nullptr);
  // Drops the path cache and the pool as ReadHeaderAndDescription does, without reading: the
  // header words, the free head and the description held stay as they were and must be read again
  // (ReadHeaderAndDescription) before the tree is searched, changed or its header written.
  void ForgetPagesAndHeader();
  // As ReadHeaderAndDescription, with Page (what ReadHeaderAndDescription gave another tree on the
  // same file, as the file holds it now) taken instead of a read. False when Page does not fit this open
  // tree (another size, a damaged or different header): the caller then reads.
  bool TakeHeaderPage(const std::vector<Byte>& Page, void* Description, Word Length, Word From);
  // Another connection of this process wrote the byte ranges (offset, length) of the file, and
  // nothing else: the pages cached from them are dropped (with every dirty page), the others stay.
  // The header, the description bytes From.. and the free head are read again, as by
  // ReadHeaderAndDescription, when the header page is among the pages written. Log, when given,
  // holds every one of those writes in order: header words, description and free head that this
  // tree knew before them and that were written only with bytes the log keeps are taken from it
  // instead of the file.
  void DropWrittenPages(const std::vector<std::pair<Int64, Int64>>& Ranges, const std::vector<TVmxWrite>* Log,
                        void* Description, Word Length, Word From);
  // Writes every dirty page and frees all page buffers.
  void FlushAll();
  void CopyKey(const void* Source, void* Dest) const;

  SmallInt Error() const { return FError; }
  bool WriteThrough() const { return FWriteThrough; }
  void SetWriteThrough(bool Value) { FWriteThrough = Value; }
  // The comparison flag byte handed to every call of the comparison.
  Byte Flag = 0;

  Word PageSize() const { return FPageSize; }
  Word KeySize() const { return FKeySize; }
  Word EntrySize() const { return FEntrySize; }
  Word Height() const { return FHeight; }
  Word PageCount() const { return FPageCount; }
  // Key1 sorts before Key2 by the tree's comparison (the duplicate flag is left as it is).
  bool KeyLess(const void* Key1, const void* Key2) {
    Byte F = Flag;
    return FLess(FSelf, Key1, Key2, F, FDescription);
  }
  Word Order() const { return FOrder; }
  Word Maximum() const { return FMaximum; }
  Word FreeHead() const { return FFreeHead; }
  bool AllFlushed() const { return FAllFlushed; }
  // Pages held in the page pool (not counting the path slots).
  int PooledPages() const { return int(FPool.size()); }
  bool IsOpen() const { return FInList; }
  TVmxLowFile* Stream() const { return FStream.get(); }

 protected:
  // Allocates one page buffer, its bytes not set (every user fills it whole or zeroes it first);
  // may raise std::bad_alloc (tests replace it).
  virtual Byte* NewPageBuffer(Word Size);
  // Pages the pool may hold at most: PoolBytes of them (tests make it small).
  virtual int PoolLimit() const;
  // Pages the pool holds before it has earned more room: PoolStartBytes of them, at least 16 (tests
  // make it small).
  virtual int PoolStartPages() const;

 private:
  struct TSlot {
    Word Page = 0;
    Byte* Buffer = nullptr;
    bool Dirty = false;
  };

  void ClearCache(bool FreeBuffers);
  void FreeBuffers();
  Byte* AllocatePageBuffer();
  bool EnsureBuffer(int K);
  // Ahead: a walk in key order reads the leaf, see ReadPagesAhead.
  bool ReadPage(int K, Word Page, int Level, bool Ahead = false);
  // Reads leaf Page into Into, and the uncached pages after it in the same transfer into the pool.
  SmallInt ReadPagesAhead(Word Page, Byte* Into);
  // Page is held in a slot or in the pool.
  bool Cached(Word Page) const;
  // The page pool.
  void PoolPut(Word Page, Byte* Buffer, bool Dirty);
  void PoolErase(Word Page);
  bool TrimPool();
  bool WritePool();
  std::vector<Word> DirtyPooledPages();
  void DropPool();
  // Every page forgotten, as ClearCache(true) does, with the buffers of the slots and the pool
  // kept for the pages read next (see FRecycled); BufferSize: the size they were made with.
  void ForgetPagesKeepingBuffers(Word BufferSize);
  // A kept buffer of the current page size, still holding the page it held (not zeroed, as
  // NewPageBuffer's); nil when none is kept.
  Byte* RecycledBuffer();
  void FreeRecycled();
  Byte* SpareBuffer();
  bool WriteSlot(int K);
  bool WritePage(Word Page, const Byte* Buffer);
  bool AssignPage(int K, Word Page);
  bool WriteDirtySlots();
  bool FlushAndForget();
  bool WriteHeaderWords();
  // The header words and the free head as they are in memory now.
  void HeaderWords(Byte* Header) const;
  // Description bytes From..Length - 1 are known to be in the file as given.
  bool DescriptionOnDisk(const void* Description, Word Length, Word From) const;
  void RememberDescription(const void* Description, Word Length, Word From);
  bool CheckPage(const Byte* Buffer, bool Inner);
  bool ParseHeader(const Byte* Header, bool Reread);

  Byte* Entry(Byte* Buffer, int I);
  bool BinarySearch(Byte* Buffer, const void* Key, int& Position);
  bool Search(const void* Key, bool& Found, int& Level, int& Position);
  bool ChildOf(int Level, int Position, Word& Child);
  bool OnPathAbove(int Level, Word Page);
  bool OnRightEdge(int Level) const;
  SmallInt CheckedStep(SmallInt Result, void* Key, int Direction);
  SmallInt DoFindKey(void* Key);
  SmallInt DoFindNext(void* Key);
  SmallInt DoFindPrior(void* Key);
  bool DescendFirst(int Level, Word Page, void* Key, bool Ahead = false);
  bool DescendLast(int Level, Word Page, void* Key);
  SmallInt NextFromPath(int Level, int Position, void* Key);
  // The hint's answer to FindNext (btOk with Key the next key), or btNone when it does not apply.
  SmallInt NextFromHint(void* Key);
  // The same for FindPrior: the entry before the hint's in its leaf.
  SmallInt PriorFromHint(void* Key);
  void SetHint(int Level, int Position);
  // Keeps Key as the last search's answer when Result is btOk, else forgets the answer.
  SmallInt Answer(SmallInt Result, const void* Key);
  bool PagesAvailable(int Needed);
  bool AllocatePage(Word& Page);
  bool FreePage(Word Page, Byte* Buffer);
  SmallInt Fail(SmallInt Error);
  bool StreamFailed(SmallInt Result);

  SmallInt DoInsert(const void* Key);
  // Puts back what a failed insertion changed (see DoInsert).
  void UndoInsert(int Top, int Bottom, const Word* Reserved, int Needed, Word SavedCount, Word SavedFree);
  SmallInt DoDelete(const void* Key);
  bool RebalanceAfterDelete(int Level);
  void DoFlushAll();
  void DoWriteDirtyPages();
  // ReadHeaderAndDescription without touching the page cache.
  void ReadHeader(void* Description, Word Length, Word From, std::vector<Byte>* HeaderPage = nullptr);
  // At least Bytes of the buffer ReadHeader reads into, kept between reads.
  Byte* HeaderBuffer(std::size_t Bytes);
  std::vector<Byte> FHeaderBuffer;
  // Root: page 1 as the file holds it now, read along with the header page. It goes to the page
  // pool, clean, unless the tree holds the page already or has no page 1.
  void PoolRoot(const Byte* Root);
  // The header, description bytes From.. and free head as the file holds them after Log, worked
  // out from what this tree knew the file held before: False (nothing changed) when a byte of
  // them is not known so, or the result is refused as a header.
  bool HeaderAfterWrites(const std::vector<TVmxWrite>& Log, void* Description, Word Length, Word From);
  void JoinList();
  void LeaveList();
  bool TryFlushForMemory();

  SmallInt FError = 0;
  bool FWriteThrough = true;
  Word FPageSize = 0;
  Word FKeySize = 0;
  Word FEntrySize = 0;
  Word FHeight = 0;
  Word FPageCount = 0;
  Word FOrder = 0;
  Word FMaximum = 0;
  Word FFreeHead = 0;
  std::unique_ptr<TVmxLowFile> FStream;
  std::unique_ptr<Byte[]> FEntryBuf;   // the entry being inserted
  std::unique_ptr<Byte[]> FMedianBuf;  // the median of a split
  std::unique_ptr<Byte[]> FMoveBuf;    // entry moves
  std::unique_ptr<Byte[]> FWalkBuf;    // the key a search started from
  std::unique_ptr<Byte[]> FAnswerBuf;  // the key the last search answered (see HoldsAnswered)
  bool FAnswered = false;
  Cardinal FEdits = 0;  // see Edits
  TVmxBTreeLess FLess = nullptr;
  void* FSelf = nullptr;
  void* FDescription = nullptr;
  bool FAllFlushed = true;
  // The header words, the free head and the description bytes as this tree last read them from
  // the file or wrote them there; FDiskDescriptionFrom.. are the description bytes known.
  bool FDiskHeaderKnown = false;
  // Bytes the open's first read of the file brought from its start, and whether that read ended at
  // the file's end (then they are the file's size); -1 when the header was not read so.
  Integer FOpenReadBytes = -1;
  bool FOpenReadToEnd = false;
  Byte FDiskHeader[HeaderSize] = {};
  Word FDiskFreeHead = 0;
  std::vector<Byte> FDiskDescription;
  Word FDiskDescriptionFrom = 0;
  TSlot FSlots[MaxHeight + 1];
  // Where the last FindKey, FindLast, FindNext or FindPrior answered inside a leaf: the leaf's page
  // and the position of the key answered. A FindNext (FindPrior) given that key again takes the
  // next (previous) entry of the same leaf without searching from the root: a walk along an index
  // asks for every next key in turn, and in a damaged leaf, where a key may stand out of order,
  // the walk still goes from entry to entry instead of jumping to where a search lands. Used
  // only while the leaf's slot still holds that page and the entry there is the key, byte for
  // byte; anything else searches.
  Word FHintPage = 0;
  int FHintPos = 0;
  // Per leaf page, the positions First..Last of a run of entries each found before the next by a
  // walk's steps, while Edits() stood at Edits. A later step between two entries of the run moved
  // on without a comparison of its own (a board's re-read walks the same leaves again and again);
  // any other step compares as always and, when the pair it compared is in order, extends the run
  // (or starts a new one). In a leaf out of order every step that meets the fault compares.
  struct TOrderedRun {
    Cardinal Edits = 0;
    Word First = 0;
    Word Last = 0;
  };
  std::vector<TOrderedRun> FOrderedRuns;
  // The hint's last step inside a leaf: its page (0: the step was no such step) and the lower of
  // the two positions it stepped between (CheckedStep takes them).
  Word FHintStepPage = 0;
  int FHintStepFrom = 0;
  struct TPooled {
    Byte* Buffer = nullptr;
    bool Dirty = false;
    std::list<Word>::iterator Use;  // place in FPoolUse
  };
  std::unordered_map<Word, TPooled> FPool;
  std::list<Word> FPoolUse;          // pooled page numbers, most recently parked first
  // Entries of FPoolUse and FPool whose pages left the pool, kept for the pages pooled next (a
  // board's re-read after another connection's change forgets and pools the same pages again);
  // freed with the recycled buffers.
  std::list<Word> FPoolUseSpare;
  std::vector<std::unordered_map<Word, TPooled>::node_type> FPoolSpareNodes;
  void PoolRemove(std::unordered_map<Word, TPooled>::iterator It);
  // Every page parked dirty since the pool was last written (some may be clean or gone since): a
  // write of the pool visits these, not the whole pool, which stays full between changes.
  std::vector<Word> FPoolDirty;
  Byte* FSpare = nullptr;            // a page buffer kept for the next slot that needs one
  // Buffers of pages forgotten when another connection's change was followed, FRecycledSize bytes
  // each: the pages read again after the change go into them instead of freshly allocated memory.
  // Never more than the slots and the pool held; freed with the pool and when memory runs short.
  std::vector<Byte*> FRecycled;
  Word FRecycledSize = 0;
  // The room the pool has earned (see PoolStartBytes), in pages; PoolRoom: what it may hold now.
  int FPoolEarned = 0;
  int PoolRoom() const;
  // Pages the pool sent out for room since the pages were last forgotten: one read again widens
  // the room.
  std::vector<bool> FSentOut;
  int FPathPos[MaxHeight + 1] = {};  // the position followed at each level of the last search
  // The path pages an insertion that splits is about to change, kept until it succeeds.
  std::vector<Byte> FUndoPages;

  // Held by every public operation; a tree short of memory flushes another tree only when it
  // can take that tree's lock without waiting.
  std::recursive_mutex FUse;
  TVmxBTree* FNextOpen = nullptr;
  bool FInList = false;
};
