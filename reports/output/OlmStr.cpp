/*
 * Stores a byte sequence that starts in memory and moves to a temporary file as it grows, and
 * keeps a chunked list of pointers. Write spills before it picks a branch, so its test of the
 * position against the file part sees the border as it then stands. Read and Write both spill when
 * they start below that border, which lets one call run across it. FPosition is the stream's own
 * position, and the memory and file parts are sought from it on each call.
 */
#include "reports/output/OlmStr.h"

#include <algorithm>

#include "framework/os/System.h"
#include "framework/rtl/SysUtils.h"

Integer OlmStreamSpillSize = 512000;

namespace {
constexpr Integer CacheFill = 10000;
}

TOlmStream::TOlmStream()
    : SpillSize(OlmStreamSpillSize),
      FMemory(std::make_unique<TMemoryStream>()),
      FCache(std::make_unique<TMemoryStream>()) {}

TOlmStream::~TOlmStream() { Clear(); }

void TOlmStream::Clear() {
  FPosition = 0;
  FSize = 0;
  FMemory->Clear();
  FCache->Clear();
  FCacheStart = 0;
  FCacheEnd = 0;
  if (FTempFile) {
    // The file is closed before DeleteFile, since Windows does not delete a file that is held open
    // without delete sharing.
    FTempFile.reset();
    DeleteFile(FTempFileName);
    FTempFileName.clear();
    FFilePart = 0;
  }
}

// Appends the memory part to the temporary file (made on first use) and empties it.
void TOlmStream::Spill() {
  if (FMemory->Size() == 0) return;
  if (!FTempFile) {
    std::string Name = GetTempFileName(GetTempPath(), "Olm");
    if (Name.empty()) throw EFCreateError("Cannot create file \"" + GetTempPath() + "Olm\". " + SysErrorMessage(GetLastError()));
    FTempFile = std::make_unique<TFileStream>(Name, fmCreate);
    FTempFileName = Name;
  }
  FTempFile->Seek(0, soEnd);
  FTempFile->WriteBuffer(FMemory->Memory(), static_cast<Integer>(FMemory->Size()));
  FMemory->Clear();
  FFilePart = FSize;
}

Integer TOlmStream::Write(const void* Buffer, Integer Count) {
  if (FMemory->Size() > SpillSize) Spill();
  Integer Written;
  if (FTempFile && FPosition < FFilePart) {
    // The memory bytes must join the file first. With a file part of 1000 and 200 bytes in memory,
    // a write of 100 bytes at 950 then overwrites 950 to 1049 in one file of 1200 bytes.
    Spill();
    FTempFile->Seek(FPosition, soBeginning);
    Written = FTempFile->Write(Buffer, Count);
    // The cache may hold the bytes just overwritten.
    FCache->Clear();
    FCacheStart = FCacheEnd = 0;
    FSize = static_cast<Integer>(FTempFile->Size());
    FPosition = static_cast<Integer>(FTempFile->Position());
    FFilePart = FSize;
  } else if (FTempFile) {
    FMemory->Seek(FPosition - FFilePart, soBeginning);
    Written = FMemory->Write(Buffer, Count);
    FSize = static_cast<Integer>(FMemory->Size()) + FFilePart;
    FPosition = static_cast<Integer>(FMemory->Position()) + FFilePart;
  } else {
    FMemory->Seek(FPosition, soBeginning);
    Written = FMemory->Write(Buffer, Count);
    FPosition = static_cast<Integer>(FMemory->Position());
    FSize = static_cast<Integer>(FMemory->Size());
  }
  return Written;
}

Integer TOlmStream::Read(void* Buffer, Integer Count) {
  if (Count <= 0 || FPosition < 0) return 0;
  if (!FTempFile) {
    FMemory->Seek(FPosition, soBeginning);
    Integer Got = FMemory->Read(Buffer, Count);
    FPosition = static_cast<Integer>(FMemory->Position());
    return Got;
  }
  if (FPosition < FFilePart) {
    if (FMemory->Size() > 0) Spill();
    if (FCache->Size() == 0 || FPosition < FCacheStart || FCacheEnd < FPosition + Count) {
      FCache->Clear();
      FCacheStart = FPosition;
      // A small read loads 10000 bytes, or as many as the file part still has: 40 bytes wanted at
      // 25000 with a file part of 30000 load 5000. N is at least 1 here, as FPosition is below
      // FFilePart.
      Integer N = Count <= CacheFill ? CacheFill : Count;
      N = std::min(N, FFilePart - FPosition);
      FCacheEnd = FPosition + N;
      FTempFile->Seek(FPosition, soBeginning);
      FCache->CopyFrom(FTempFile.get(), N);
    }
    FCache->Seek(FPosition - FCacheStart, soBeginning);
    // Advance by the bytes actually read, so a short read leaves the position at the end.
    Integer Got = FCache->Read(Buffer, Count);
    FPosition += Got;
    return Got;
  }
  FMemory->Seek(FPosition - FFilePart, soBeginning);
  Integer Got = FMemory->Read(Buffer, Count);
  FPosition = static_cast<Integer>(FMemory->Position()) + FFilePart;
  return Got;
}

Int64 TOlmStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = static_cast<Integer>(Offset); break;
    case soCurrent: FPosition = static_cast<Integer>(FPosition + Offset); break;
    case soEnd: FPosition = static_cast<Integer>(FSize + Offset); break;
  }
  return FPosition;
}

// ---- TOlmList -----------------------------------------------------------------------------------------

Integer TOlmList::Add(TOlmPagePosition* Entry) {
  ++FCount;
  // A new chunk opens once the count passes the room in the present ones: entry 1001 makes 1 *
  // 1000 < 1001 true.
  if (static_cast<Integer>(FChunks.size()) * ChunkSize < FCount) {
    FChunks.emplace_back();
    FChunks.back().reserve(ChunkSize);
  }
  FChunks.back().push_back(Entry);
  return FCount - 1;
}

TOlmPagePosition* TOlmList::Items(Integer Index) const {
  if (Index < 0 || Index >= FCount) throw EListError(Format("List index out of bounds (%d)", {Index}));
  // Index 2345 is slot 345 of chunk 2. This holds because a chunk is filled completely before the
  // next one starts.
  return FChunks[Index / ChunkSize][Index % ChunkSize];
}

void TOlmList::Clear() {
  FChunks.clear();
  FCount = 0;
}
