// OlmStr: the page stream (TOlmStream) that holds the records of every page of a page file, and the
// chunked page list (TOlmList of TOlmPagePosition).
//
// TOlmStream keeps its bytes in memory until the memory part grows past SpillSize (512,000 bytes by
// default); then the memory part moves to the end of a temporary file ("Olm" prefix in the temporary
// folder). Invariant: bytes 0 .. FilePart - 1 are in the temporary file, FilePart .. Size - 1 in
// memory. Reads below FilePart go through a read cache of at least 10,000 bytes; a write below
// FilePart drops the cache so that it never answers overwritten bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/rtl/Streams.h"

// The spill threshold new streams take (process-wide; tests lower it).
extern Integer OlmStreamSpillSize;

class TOlmStream : public TStream {
  FW_CLASS(TOlmStream, TStream)
 public:
  TOlmStream();
  ~TOlmStream() override;

  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  // Origin 0 sets, 1 adds, 2 counts from Size; no bounds are enforced.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 Size() override { return FSize; }
  void Clear();

  Integer SpillSize = 0;
  Integer FilePart() const { return FFilePart; }
  // The temporary file's name; empty before the first spill.
  const std::string& TempFileName() const { return FTempFileName; }

 private:
  void Spill();
  std::unique_ptr<TMemoryStream> FMemory;
  std::unique_ptr<TFileStream> FTempFile;
  std::string FTempFileName;
  Integer FPosition = 0;
  Integer FSize = 0;
  Integer FFilePart = 0;
  std::unique_ptr<TMemoryStream> FCache;
  Integer FCacheStart = 0;
  Integer FCacheEnd = 0;
};

// The offset of a page's first record in the page stream.
class TOlmPagePosition {
 public:
  explicit TOlmPagePosition(Integer APosition = 0) : Position(APosition) {}
  Integer Position;
};

// A list of page positions in chunks of 1000, so adding a page never moves more than one chunk. The
// entries belong to the list's owner, which frees them before Clear.
class TOlmList {
 public:
  static constexpr Integer ChunkSize = 1000;
  Integer Add(TOlmPagePosition* Entry);
  // EListError "List index out of bounds (%d)" outside the list.
  TOlmPagePosition* Items(Integer Index) const;
  void Clear();
  Integer Count() const { return FCount; }
  Integer ChunkCount() const { return static_cast<Integer>(FChunks.size()); }

 private:
  std::vector<std::vector<TOlmPagePosition*>> FChunks;
  Integer FCount = 0;
};
