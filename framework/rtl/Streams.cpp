/*
 * Moves bytes between callers and three kinds of storage: an operating system handle, a growable
 * memory block and a string. The base class builds its exact-count transfers, copying and default
 * size query on the virtual Read, Write and Seek, so a descendant supplies just the raw moves.
 * Those raw moves report trouble as a short count, often 0, and the exact-count wrappers turn it
 * into an exception. Each stream has one position shared by reading and writing, so a caller that
 * writes and then wants to read back must seek first.
 */
#include "framework/rtl/Streams.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* SReadError = "Stream read error";
constexpr const char* SWriteError = "Stream write error";
constexpr Int64 MemoryDelta = 0x2000;  // memory streams grow in 8 KB steps
// Memory and string streams hold at most what a 32-bit count can address, as in the framework.
constexpr Int64 MaxMemorySize = 0x7FFFFFFF;

// The error code is fetched before anything else, since a later system call could replace it.
std::string OsErrorText() {
  DWORD code = GetLastError();
  std::string text = SysErrorMessage(code);
  if (text.empty()) text = "System error, code: " + std::to_string(code) + ".";
  return text;
}

// The new position for a seek on a stream of the given size; negative results are clamped to 0
// by the caller where the stream allows no negative position.
Int64 SeekTarget(Int64 Offset, TSeekOrigin Origin, Int64 Position, Int64 Size) {
  switch (Origin) {
    case TSeekOrigin::soBeginning:
      return Offset;
    case TSeekOrigin::soCurrent:
      return Position + Offset;
    case TSeekOrigin::soEnd:
      return Size + Offset;
  }
  return Position;
}

}  // namespace

// =============================================================================================
// TStream

Int64 TStream::Seek(Int64 Offset, Integer Origin) {
  // Maps the integer origins to the enum and then calls the virtual Seek, so descendants implement
  // just the enum form.
  switch (Origin) {
    case soFromBeginning:
      return Seek(Offset, soBeginning);
    case soFromCurrent:
      return Seek(Offset, soCurrent);
    case soFromEnd:
      return Seek(Offset, soEnd);
    default:
      // An origin the framework does not know moves nothing.
      return Seek(0, soCurrent);
  }
}

// Finds the size by seeking to the end and back, so the position moves for a moment. Descendants
// that know their size override this.
Int64 TStream::Size() {
  Int64 pos = Seek(0, soCurrent);
  Int64 size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// Does nothing by default: a stream without its own resizing ignores the request silently.
void TStream::SetSize(Int64) {}

void TStream::ReadBuffer(void* Buffer, Integer Count) {
  // A count of 0 succeeds without calling Read, so Buffer may then be null. On a short read the
  // bytes already moved stay consumed.
  if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count)) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* Buffer, Integer Count) {
  if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count)) throw EWriteError(SWriteError);
}

Int64 TStream::CopyFrom(TStream* Source, Int64 Count) {
  // Size() puts the position back where it found it, so the copy below still starts at 0.
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  if (Count < 0) throw EReadError(SReadError);
  const Int64 result = Count;
  constexpr Integer MaxBufSize = 0xF000;
  std::vector<char> buffer(static_cast<size_t>(std::min<Int64>(Count, MaxBufSize)));
  // Copies in blocks of at most 0xF000 (61440) bytes: a Count of 100000 takes one of 61440 and one
  // of 38560. If the source runs short, ReadBuffer raises, and blocks written earlier remain in
  // this stream.
  while (Count != 0) {
    Integer n = static_cast<Integer>(std::min<Int64>(Count, MaxBufSize));
    Source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    Count -= n;
  }
  return result;
}

// =============================================================================================
// THandleStream

Integer THandleStream::Read(void* Buffer, Integer Count) {
  if (Count <= 0) return 0;
  Integer n = FileRead(FHandle, Buffer, static_cast<Cardinal>(Count));
  // A failed read looks like the end of the stream here; ReadBuffer then raises because the count
  // does not match.
  return n < 0 ? 0 : n;
}

Integer THandleStream::Write(const void* Buffer, Integer Count) {
  if (Count <= 0) return 0;
  Integer n = FileWrite(FHandle, Buffer, static_cast<Cardinal>(Count));
  return n < 0 ? 0 : n;
}

Int64 THandleStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  return FileSeek(FHandle, Offset, static_cast<Integer>(Origin));
}

void THandleStream::SetSize(Int64 NewSize) {
  Int64 pos = Position();
  if (!SetFileEnd(FHandle, NewSize)) throw EStreamError(OsErrorText());
  // After truncation the position may not lie past the new end: position 500 with a new size of
  // 200 becomes 200.
  if (pos > NewSize) pos = NewSize;
  Seek(pos, soBeginning);
}

// =============================================================================================
// TFileStream

namespace {

THandle OpenFileForStream(const std::string& FileName, Cardinal Mode) {
  THandle h;
  // Every bit of fmCreate must be set for the create branch. Just bits 4 to 7, the sharing mode,
  // are passed on to FileCreate.
  if ((Mode & fmCreate) == fmCreate) {
    h = FileCreate(FileName, Mode & 0xF0);
    if (h == INVALID_HANDLE_VALUE)
      throw EFCreateError("Cannot create file \"" + FileName + "\". " + OsErrorText());
  } else {
    h = FileOpen(FileName, Mode);
    if (h == INVALID_HANDLE_VALUE)
      throw EFOpenError("Cannot open file \"" + FileName + "\". " + OsErrorText());
  }
  return h;
}

}  // namespace

// The file is opened while the base class is being initialised, so when opening raises, the
// destructor does not run and there is no handle to close.
TFileStream::TFileStream(const std::string& AFileName, Cardinal Mode)
    : THandleStream(OpenFileForStream(AFileName, Mode)), FFileName(AFileName) {}

TFileStream::TFileStream(const std::string& AFileName, Cardinal Mode, Cardinal)
    : TFileStream(AFileName, Mode) {}

TFileStream::~TFileStream() {
  // Unlike its base class, this stream owns the handle and must close it.
  if (FHandle != INVALID_HANDLE_VALUE) FileClose(FHandle);
}

// =============================================================================================
// TCustomMemoryStream

void TCustomMemoryStream::SetPointer(void* Ptr, Int64 ASize) {
  FMemory = static_cast<char*>(Ptr);
  FSize = ASize;
}

Integer TCustomMemoryStream::Read(void* Buffer, Integer Count) {
  if (FPosition >= 0 && Count > 0) {
    // With size 10 and position 8, a request for 5 bytes yields 2. A position past the end makes n
    // negative, which falls through to 0.
    Int64 n = std::min<Int64>(FSize - FPosition, Count);
    if (n > 0) {
      std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(n));
      FPosition += n;
      return static_cast<Integer>(n);
    }
  }
  return 0;
}

Integer TCustomMemoryStream::Write(const void*, Integer) { return 0; }

Int64 TCustomMemoryStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  // As in the framework, any position may be set, also past the end (a later write fills the
  // gap with zeros) or before the start (reads then answer 0 bytes).
  FPosition = SeekTarget(Offset, Origin, FPosition, FSize);
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  // WriteBuffer takes a 32-bit count, so a larger block is refused before the cast could cut it.
  // The whole block is saved whatever the position, which stays unchanged.
  if (FSize > 0x7FFFFFFF) throw EWriteError(SWriteError);
  if (FSize != 0) Stream->WriteBuffer(FMemory, static_cast<Integer>(FSize));
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream stream(FileName, fmCreate);
  SaveToStream(&stream);
}

// =============================================================================================
// TMemoryStream

void TMemoryStream::SetCapacity(Int64 NewCapacity) {
  // Rounds up to a multiple of 8192, which works because MemoryDelta is a power of two: 8192 stays
  // 8192, 8193 becomes 16384.
  if (NewCapacity > 0) NewCapacity = (NewCapacity + (MemoryDelta - 1)) & ~(MemoryDelta - 1);
  if (NewCapacity == Capacity()) return;
  FBuffer.resize(static_cast<size_t>(NewCapacity));
  FBuffer.shrink_to_fit();
  // Resizing can move the block, so FMemory must be refreshed or it would point at released
  // memory.
  SetPointer(FBuffer.empty() ? nullptr : FBuffer.data(), FSize);
}

void TMemoryStream::SetSize(Int64 NewSize) {
  if (NewSize < 0 || NewSize > MaxMemorySize) throw EStreamError("Invalid stream size");
  Int64 old = FSize;
  if (NewSize > Capacity()) SetCapacity(NewSize);
  // Shrinking keeps the capacity and its old bytes, so growing again must clear them: going from
  // 100 to 10 and then to 50 zeroes bytes 10 to 49.
  if (NewSize > old) std::memset(FMemory + old, 0, static_cast<size_t>(NewSize - old));
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

Integer TMemoryStream::Write(const void* Buffer, Integer Count) {
  // Compares by subtraction, so the sum cannot overflow even for a huge position. A write that
  // would pass the limit is refused whole, not cut short.
  if (FPosition < 0 || Count <= 0 || FPosition > MaxMemorySize - Count) return 0;
  Int64 end = FPosition + Count;
  if (end > FSize) {
    if (end > Capacity()) SetCapacity(end);
    // Bytes between the old end and a position set past it read as zeros.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

void TMemoryStream::Clear() {
  // FSize is reset first because SetCapacity hands it on to SetPointer along with the new block.
  FSize = 0;
  FPosition = 0;
  SetCapacity(0);
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  Stream->SetPosition(0);
  Int64 count = Stream->Size();
  if (count > 0x7FFFFFFF) throw EReadError(SReadError);
  // The old contents are given up here, so a read that fails below does not bring them back.
  SetSize(count);
  if (count != 0) Stream->ReadBuffer(FMemory, static_cast<Integer>(count));
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&stream);
}

// =============================================================================================
// TStringStream

Integer TStringStream::Read(void* Buffer, Integer Count) {
  Int64 size = Size();
  if (FPosition < 0 || Count <= 0 || FPosition >= size) return 0;
  Int64 n = std::min<Int64>(size - FPosition, Count);
  std::memcpy(Buffer, FDataString.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<Integer>(n);
}

Integer TStringStream::Write(const void* Buffer, Integer Count) {
  if (FPosition < 0 || Count <= 0 || FPosition > MaxMemorySize - Count) return 0;
  Int64 end = FPosition + Count;
  // Seek and SetSize keep the position within the string, so growth leaves no gap to fill; the
  // added bytes are overwritten at once.
  if (end > Size()) FDataString.resize(static_cast<size_t>(end), '\0');
  std::memcpy(FDataString.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

Int64 TStringStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  // The string stream keeps its position inside the string.
  FPosition = std::clamp<Int64>(SeekTarget(Offset, Origin, FPosition, Size()), 0, Size());
  return FPosition;
}

void TStringStream::SetSize(Int64 NewSize) {
  if (NewSize < 0 || NewSize > MaxMemorySize) throw EStreamError("Invalid stream size");
  FDataString.resize(static_cast<size_t>(NewSize), '\0');
  // Keeps the position inside the string after shrinking, as Seek does.
  if (FPosition > NewSize) FPosition = NewSize;
}

std::string TStringStream::ReadString(Integer Count) {
  Int64 size = Size();
  // Shares the position with Read, and answers a shorter or empty string near the end instead of
  // raising.
  if (Count <= 0 || FPosition >= size) return std::string();
  Int64 n = std::min<Int64>(size - FPosition, Count);
  std::string result = FDataString.substr(static_cast<size_t>(FPosition), static_cast<size_t>(n));
  FPosition += n;
  return result;
}

void TStringStream::WriteString(const std::string& AString) {
  // Overwrites at the position and does not insert: "XY" written at position 2 of "abcdef" gives
  // "abXYef".
  Write(AString.data(), static_cast<Integer>(AString.size()));
}
