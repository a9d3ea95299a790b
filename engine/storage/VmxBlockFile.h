// Memo and blob block files: the companion files that hold the values too large for a record.
//
// A block file is a file of equal-sized blocks. Block 0 is the header; every other block belongs
// to one value's chain or to the free list. A record stores only the number of its value's first
// block (0 = empty value). The memo file (".mmo") keeps Memo texts in 256-byte blocks; the blob
// file (".blb") keeps the bytes of Blob and WideMemo values in blocks of the size fixed when the
// file was created.
//
// Layout (all values little-endian):
//   block 0        0 i32 free head (the block the next allocation hands out)
//                  4 i32 block count (blocks 1..count exist)
//                  8 i32 block size (the blob file reads it back; 0 means 4096)
//                  the rest of block 0 is unused. Block 0 is never enciphered.
//   block n >= 1   at n x block size: i32 link, then the payload; enciphered with the table key
//                  when the table has one.
//   link           the next block of the same value, -1 in a value's last block. Only the low
//                  28 bits are a block number, so files hold at most 2^28 - 1 blocks.
//   free list      starts at the free head, each free block's link names the next free block; it
//                  is empty when the free head is above the block count (allocation then appends
//                  block count + 1). A new file has free head 1 and count 0.
//   memo value     252 text bytes per block, CR alone as line end, ended by a 0 byte (the writer
//                  always stores it; a reader also stops at 26, the old end-of-file character).
//   blob value     first block: link, i32 length in bytes, block size - 8 data bytes; every
//                  further block: link, block size - 4 data bytes. A value of length 0 has no
//                  blocks.
//
// Results: 0 or a block number on success, a negated engine or stream error otherwise:
//   -112 a memo chain (or, when freeing, a blob chain) is broken: a link outside 1..count or a
//        loop; -113 a broken free list, a damaged blob value or header, or any write to a file
//        already found damaged; -156 the file would need a block number beyond 28 bits; stream
//        errors (-1 open, -2 read, -3 write, -9 locked) as the stream reports them.
// Once a file is found damaged it refuses every write for the rest of the object's life (Clear,
// which rebuilds an empty file, excepted); reading stays possible.
//
// Callers hold the table's lock around every call (read lock to read, write lock to write) and
// call Refresh after another connection changed the table. Writing a value never has to free the
// old one in the same call: WriteValue(0, New), storing the new block in the record, and only then
// FreeChain(Old) keeps every stored record pointing at a complete chain.
#pragma once

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>
#include <string>
#include <vector>

#include "engine/storage/VmxStream.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxBlockedBinaryFile : public TObject {
  FW_CLASS(TVmxBlockedBinaryFile, TObject)
 public:
  // Largest block number (28 bits) and the mask that takes the block number out of a link.
  static constexpr Integer MaxBlockNumber = 0x0FFFFFFF;
  static constexpr Integer BlockNumberMask = 0x0FFFFFFF;
  // Blob block sizes: a stored 0 means DefaultBlobBlockSize. Sizes above MaxBlobBlockSize cannot
  // be moved in one transfer and sizes below MinBlobBlockSize leave no room for data; a header
  // holding either marks the file damaged, and such a file reads no blocks at all.
  static constexpr Integer DefaultBlobBlockSize = 4096;
  static constexpr Integer MinBlobBlockSize = 16;
  static constexpr Integer MaxBlobBlockSize = 65535;
  // Errors.
  static constexpr SmallInt ErrMemoDamaged = -112;
  static constexpr SmallInt ErrBlobDamaged = -113;
  static constexpr SmallInt ErrTooLarge = -156;

  TVmxBlockedBinaryFile() = default;
  ~TVmxBlockedBinaryFile() override;
  TVmxBlockedBinaryFile(const TVmxBlockedBinaryFile&) = delete;
  TVmxBlockedBinaryFile& operator=(const TVmxBlockedBinaryFile&) = delete;

  // ---- Settings (before CreateFile/OpenFile) ----
  void SetFileSystem(TqzFileSystem* FileSystem) { FFileSystem = FileSystem; }
  void SetFileName(const std::string& Name) { FFileName = Name; }
  void SetKey(Cardinal Key) { FKey = Key; }
  void SetOpenMode(Byte Mode) { FOpenMode = Mode; }
  // The block size of a new blob file; ignored by memo files (their size is fixed).
  void SetBlockSize(Integer Size);
  // Copies file system, name, key, open mode, fixed-size flag, block size and damaged flag.
  void CopySettings(const TVmxBlockedBinaryFile& Source);

  TqzFileSystem* FileSystem() const { return FFileSystem; }
  const std::string& FileName() const { return FFileName; }
  Cardinal Key() const { return FKey; }
  Byte OpenMode() const { return FOpenMode; }
  bool FixedSize() const { return FFixedSize != 0; }
  // 0 when an opened blob file's header holds an unusable size.
  Integer BlockSize() const { return FBlockSize; }
  // As the file holds them (a header a Refresh forgot is read first).
  Integer FreeHead() {
    EnsureHeader();
    return FFreeHead;
  }
  Integer BlockCount() {
    EnsureHeader();
    return FBlockCount;
  }
  bool Damaged() {
    EnsureHeader();
    return FDamaged != 0;
  }
  bool IsOpen() const { return FStream != nullptr; }
  TqzFileSystemStream* Stream() const { return FStream.get(); }

  // ---- File ----
  // Creates the file with an empty header block and closes it again.
  SmallInt CreateFile();
  // Opens the file and reads the header (see the layout); a damaged header marks the file damaged
  // but still opens it.
  SmallInt OpenFile();
  // For a file of fixed-size blocks known to be there: OpenFile with the open and the header's read
  // left to the first use of the file, which opens it as OpenFile would and reads the header
  // first (under the table's lock, as every use). A table whose notes are not read costs no call.
  void OpenFileLater();
  // Frees the buffers and closes and frees the stream; nothing when not open.
  void Close();
  // Closes the operating-system handle only; the next transfer reopens it.
  SmallInt CloseStream();
  // After another connection changed the file: forgets every block kept, and free head and block
  // count, which the next use of them reads again (a read of a block of the first run brings them
  // in the same transfer).
  SmallInt Refresh();
  // Refresh after changes of which only the byte ranges Ranges (position, count) of the file were
  // written: the blocks kept outside them stay, and so does the header unless it was written.
  SmallInt Refresh(const std::vector<std::pair<Int64, Int64>>& Ranges);
  // Empties the file: header (1, 0, block size) and the file cut to one block.
  SmallInt Clear();

  // ---- Blocks ----
  // Buffer holds BlockSize() bytes. Block 0 is transferred plain, every other block with the key.
  // Blocks are read by runs of CacheRunBytes (one transfer) and kept as read, until this object
  // writes them or a Refresh (another connection's change) or a close drops them: reading the same
  // values again, or the values next to them, reads nothing from the file. The caller's table lock
  // and its following of other connections' changes (which call Refresh) keep them current; a file
  // without a lock file is used by this connection alone.
  static constexpr Integer CacheRunBytes = 16384;
  // A number that changes whenever a kept block is dropped (written by this object, changed by
  // another connection, the file closed): no two moments of any file of the process share one. A
  // value read from the file while it stood still is still the file's value.
  Int64 Generation() const { return FGeneration; }
  static constexpr std::size_t CacheMaxBytes = std::size_t(8) << 20;
  SmallInt ReadBlock(Integer N, Byte* Buffer);
  SmallInt WriteBlock(Integer N, const Byte* Buffer);
  // Writes free head, block count and block size at offsets 0, 4 and 8 of block 0.
  SmallInt WriteHeader();
  // Takes the next block (from the free list, else appended), sets the link of Buffer (-1 when
  // Last, else the block the following allocation will hand out, so consecutive allocations form
  // a chain), writes it and returns its number or a negative error. The header is not written.
  Integer AllocateWrite(Byte* Buffer, bool Last);
  // Before a value's blocks are written: when any of the next Count allocations would take a block
  // from the free list, the header is written with the free head and block count those allocations
  // leave, so that a process killed while it writes the blocks leaves them taken (unused) rather
  // than half taken on a free list that no longer ends where the header says. 0 or a negative error;
  // a free list found broken is left for AllocateWrite to report.
  SmallInt ReserveBlocks(Integer Count);
  // The length word of a blob value's first block, or a negative error.
  Integer BlobLength(Integer Block);

  // Where a value's allocations start: free head, block count and the size of the file's blocks.
  struct TAllocationMark {
    Integer FreeHead = 1;
    Integer BlockCount = 0;
    Int64 Size = 0;
  };
  TAllocationMark MarkAllocations();
  // After a value's write failed (a full disk refused a block appended): gives back every block
  // taken since Mark. The blocks taken from the free list kept its order in their links (each
  // links to the block the next allocation hands out), so the header of Mark puts them back on
  // it as they were; the blocks appended are cut off the file. Nothing for a file found damaged.
  void TakeBackAllocations(const TAllocationMark& Mark);

  // ---- Values ----
  // Reads the value starting at Block (0 gives an empty value).
  virtual SmallInt ReadValue(Integer Block, std::string& Value) = 0;
  // Frees OldBlock's chain when OldBlock > 0, stores Value as a new chain and returns its first
  // block (0 for an empty value) or a negative error.
  virtual Integer WriteValue(Integer OldBlock, const std::string& Value) = 0;
  // Puts the chain starting at Block at the head of the free list (Block 0: nothing).
  virtual SmallInt FreeChain(Integer Block) = 0;
  // Checks the chains and the free list of the whole file: 0 sound, 1 a chain runs in a loop,
  // 2 two chains share blocks, or a negative read error. Blob files answer 0.
  virtual SmallInt VerifyChains() = 0;

 protected:
  // The error a broken chain of this kind of file is reported with.
  virtual SmallInt ChainError() const = 0;
  // Marks the file damaged and returns Error; while the file cannot be reached at its name it
  // marks nothing and returns the open error instead (see Reachable).
  SmallInt Fail(SmallInt Error);
  // The file is there at its name: a look at the file system, made only when a read went wrong.
  bool Reachable() const;
  // The block number that Link names, or 0 when it names no block of the file.
  Integer LinkTarget(Integer Link) const;
  // Block is one of 1..count.
  bool ValidBlock(Integer Block) const { return Block >= 1 && Block <= FBlockCount; }
  SmallInt ReadHeader(bool Opening);
  // Takes the header's fields from H (HeaderBytes bytes of block 0).
  void TakeHeader(const Byte* H, bool Opening);
  // Reads free head and block count again when a Refresh forgot them, before anything uses them;
  // Block: the block the caller reads first (its run brings the header when it is the first).
  SmallInt EnsureHeader(Integer Block = -1);
  Byte* Buffer1() { return FBuffer1.data(); }
  Byte* Buffer2() { return FBuffer2.data(); }

  TqzFileSystem* FFileSystem = nullptr;
  std::string FFileName;
  Cardinal FKey = 0;
  Byte FOpenMode = 0;
  Byte FFixedSize = 0;
  Integer FBlockSize = 512;
  Word FReserved = 0;
  Integer FFreeHead = 1;
  Integer FBlockCount = 0;
  Byte FDamaged = 0;
  bool FHeaderStale = false;  // see Refresh
  bool FHeaderUnread = false;  // see OpenFileLater: the first read is the open's
  bool FKeptOnly = false;     // see ReadKeptText: no transfer, NotKept instead
  std::unique_ptr<TqzFileSystemStream> FStream;
  std::vector<Byte> FBuffer1;
  std::vector<Byte> FBuffer2;

 private:
  // The blocks of one run as the file holds them (enciphered when the file is), by run number;
  // the bytes may end early at the end of the file.
  std::unordered_map<Integer, std::vector<Byte>> FCache;
  std::size_t FCacheBytes = 0;
  Int64 FGeneration = NextGeneration();
  static Int64 NextGeneration();
  Integer RunBlocks() const { return std::max<Integer>(1, CacheRunBytes / std::max<Integer>(FBlockSize, 1)); }
  // The kept run Run, read when it is not kept; nullptr with Error set when the read failed.
  const std::vector<Byte>* Run(Integer Run, SmallInt& Error);
  // The buffers of runs forgotten, for the runs read next: after another program's change the
  // same runs are mostly read again, into buffers that need neither an allocation nor zeroing.
  std::vector<std::vector<Byte>> FSpareRuns;
  static constexpr std::size_t MaxSpareRuns = 64;
  void SpareRun(std::vector<Byte>&& Bytes) {
    if (FSpareRuns.size() < MaxSpareRuns) FSpareRuns.push_back(std::move(Bytes));
  }
  void ForgetCache() {
    for (auto& [n, bytes] : FCache) SpareRun(std::move(bytes));
    FCache.clear();
    FCacheBytes = 0;
    FGeneration = NextGeneration();
  }
  void ForgetBlock(Integer N) {
    FGeneration = NextGeneration();
    auto it = FCache.find(N / RunBlocks());
    if (it == FCache.end()) return;
    FCacheBytes -= it->second.size();
    SpareRun(std::move(it->second));
    FCache.erase(it);
  }
};

// The memo file: 256-byte blocks holding texts with CR line ends.
class TVmxMemoFile : public TVmxBlockedBinaryFile {
  FW_CLASS(TVmxMemoFile, TVmxBlockedBinaryFile)
 public:
  static constexpr Integer MemoBlockSize = 256;
  static constexpr Integer MemoTextPerBlock = MemoBlockSize - 4;

  TVmxMemoFile();

  // The text with CR LF line ends.
  SmallInt ReadValue(Integer Block, std::string& Value) override;
  // Line ends are stored as one CR: LF and CR LF both become CR.
  Integer WriteValue(Integer OldBlock, const std::string& Value) override;
  SmallInt FreeChain(Integer Block) override;
  SmallInt VerifyChains() override;

  // The text of the chain at Block: a stored CR becomes CR LF (one blank with BlankForCR), a
  // stored LF a blank. MaxLen >= 0 stops at MaxLen characters, dropping a CR LF that would cross
  // the limit; MaxLen < 0 reads all.
  SmallInt ReadText(Integer Block, std::string& S, bool BlankForCR, Integer MaxLen);
  // ReadText from the kept blocks alone: NotKept (S empty) when the text needs a block or a header
  // that is not kept, which a read of the file would bring. Needs no table lock while the caller
  // knows that nobody changed the file since the kept blocks were read (see Generation).
  static constexpr SmallInt NotKept = 1;
  SmallInt ReadKeptText(Integer Block, std::string& S, bool BlankForCR, Integer MaxLen);
  // The length ReadValue would return, or a negative error.
  Integer MemoTextLength(Integer Block);

 protected:
  SmallInt ChainError() const override { return ErrMemoDamaged; }

 private:
  // Walks the chain from Block, calling Visit(text bytes, their count) for each block; stops
  // after the block holding the end byte, or when Visit returns false. Last gets the number of
  // the last block visited.
  template <typename F>
  SmallInt WalkChain(Integer Block, Integer& Last, F&& Visit);
};

// The blob file: blocks of the size stored in its header, holding byte values with their length.
class TVmxBlobFile : public TVmxBlockedBinaryFile {
  FW_CLASS(TVmxBlobFile, TVmxBlockedBinaryFile)
 public:
  SmallInt ReadValue(Integer Block, std::string& Value) override;
  Integer WriteValue(Integer OldBlock, const std::string& Value) override;
  SmallInt FreeChain(Integer Block) override;
  SmallInt VerifyChains() override { return 0; }

  // WriteValue for a buffer of Length bytes.
  Integer WriteBytes(Integer OldBlock, const void* Data, Integer Length);

 protected:
  SmallInt ChainError() const override { return ErrBlobDamaged; }
};

// Reads the value at Block of Source and writes it into Dest as a new value: the new first block
// or a negative error. Used when a table is copied or restructured.
Integer CopyBlockValue(TVmxBlockedBinaryFile& Dest, TVmxBlockedBinaryFile& Source, Integer Block);
