// The framework's streams: TStream and its file, handle, memory and string descendants.
//
// Seek takes either the framework's integer origins soFromBeginning (0), soFromCurrent (1) and
// soFromEnd (2) (declared in framework/os/Files.h) or a TSeekOrigin (soBeginning, soCurrent,
// soEnd). Read and Write move as many bytes as they can and answer the count; ReadBuffer and
// WriteBuffer insist on the full count and raise EReadError "Stream read error" / EWriteError
// "Stream write error" otherwise.
#pragma once

#include <string>
#include <vector>

#include "framework/os/Files.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

// Create (or truncate) the file; the sharing bits may be or-ed in.
constexpr Cardinal fmCreate = 0xFF00;

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };
constexpr TSeekOrigin soBeginning = TSeekOrigin::soBeginning;
constexpr TSeekOrigin soCurrent = TSeekOrigin::soCurrent;
constexpr TSeekOrigin soEnd = TSeekOrigin::soEnd;

class TStream : public TObject {
  FW_CLASS(TStream, TObject)
 public:
  TStream() = default;
  ~TStream() override = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Bytes actually moved (0 at the end of the stream; never negative).
  virtual Integer Read(void* Buffer, Integer Count) = 0;
  virtual Integer Write(const void* Buffer, Integer Count) = 0;
  // The new position.
  virtual Int64 Seek(Int64 Offset, TSeekOrigin Origin) = 0;
  Int64 Seek(Int64 Offset, Integer Origin);

  void ReadBuffer(void* Buffer, Integer Count);
  void WriteBuffer(const void* Buffer, Integer Count);
  // Copies Count bytes from Source's position; Count 0 copies all of Source from its start.
  // Answers the number of bytes copied.
  Int64 CopyFrom(TStream* Source, Int64 Count);

  Int64 Position() { return Seek(0, soCurrent); }
  void SetPosition(Int64 Pos) { Seek(Pos, soBeginning); }
  virtual Int64 Size();
  virtual void SetSize(Int64 NewSize);
};

// ---------------------------------------------------------------------------------------------
// A stream over an open file handle (not closed by the stream).

class THandleStream : public TStream {
  FW_CLASS(THandleStream, TStream)
 public:
  explicit THandleStream(THandle AHandle) : FHandle(AHandle) {}
  Integer Read(void* Buffer, Integer Count) override;
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  // Truncates or extends the file; raises EStreamError when the system refuses.
  void SetSize(Int64 NewSize) override;
  THandle Handle() const { return FHandle; }

 protected:
  THandle FHandle;
};

// ---------------------------------------------------------------------------------------------
// A stream on a named file, opened with the framework's mode bits (fmOpenRead, fmOpenWrite,
// fmOpenReadWrite or fmCreate, or-ed with a sharing mode). Failure raises EFCreateError
// "Cannot create file "%s". %s" or EFOpenError "Cannot open file "%s". %s" with the system's
// error text.

class TFileStream : public THandleStream {
  FW_CLASS(TFileStream, THandleStream)
 public:
  TFileStream(const std::string& AFileName, Cardinal Mode);
  // Rights are accepted for compatibility; new files get the default permissions.
  TFileStream(const std::string& AFileName, Cardinal Mode, Cardinal Rights);
  ~TFileStream() override;
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};

// ---------------------------------------------------------------------------------------------
// Memory streams. TCustomMemoryStream reads, seeks and saves a memory block it does not manage;
// TMemoryStream owns and grows its block.

class TCustomMemoryStream : public TStream {
  FW_CLASS(TCustomMemoryStream, TStream)
 public:
  Integer Read(void* Buffer, Integer Count) override;
  // Writing is refused (0 bytes) unless a descendant provides storage.
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 Size() override { return FSize; }
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);
  void* Memory() const { return FMemory; }

 protected:
  // Points the stream at an outside block (not copied, not freed); the position is kept.
  void SetPointer(void* Ptr, Int64 ASize);
  char* FMemory = nullptr;
  Int64 FSize = 0;
  Int64 FPosition = 0;
};

class TMemoryStream : public TCustomMemoryStream {
  FW_CLASS(TMemoryStream, TCustomMemoryStream)
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override = default;

  Integer Write(const void* Buffer, Integer Count) override;
  // Grows with zero bytes or shrinks; the position is clamped to the new size.
  void SetSize(Int64 NewSize) override;
  void Clear();
  // Replaces the contents with all of Stream (from its start); the position becomes 0.
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  Int64 Capacity() const { return static_cast<Int64>(FBuffer.size()); }

 protected:
  // Grows the block in steps of 8 KB, as the framework does, so appending stays linear.
  void SetCapacity(Int64 NewCapacity);

 private:
  std::vector<char> FBuffer;
};

// ---------------------------------------------------------------------------------------------
// A stream over a string held by the stream.

class TStringStream : public TStream {
  FW_CLASS(TStringStream, TStream)
 public:
  explicit TStringStream(const std::string& AString = std::string()) : FDataString(AString) {}
  Integer Read(void* Buffer, Integer Count) override;
  // Overwrites at the position and extends the string as needed.
  Integer Write(const void* Buffer, Integer Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  using TStream::Seek;
  Int64 Size() override { return static_cast<Int64>(FDataString.size()); }
  void SetSize(Int64 NewSize) override;
  // Up to Count bytes from the position.
  std::string ReadString(Integer Count);
  void WriteString(const std::string& AString);
  const std::string& DataString() const { return FDataString; }

 private:
  std::string FDataString;
  Int64 FPosition = 0;
};
