// Fuzzes the lock-file protocol's reader: the input is a whole lock file image. It is put into an
// in-memory file system, a connection registers in it, takes and gives back table, record and
// resource locks, counts the users and closes. Slots whose connection id is odd belong to live
// connections of other processes (their liveness bytes are locked and unreadable); the others are
// dead. Any answer is fine; reading or writing outside a buffer, a hang or a crash is not.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/VmxNet.h"

namespace {

class TMemoryFileSystem : public TqzFileSystem {
 public:
  // Files stay at their place in the map while they exist, so handles point at them directly.
  std::map<std::string, std::vector<Byte>> Files;

  void SetLastError(Integer Code) override { FLast = Code; }
  Integer GetLastError() override { return FLast; }
  Integer FileCreate(const std::string& Name) override {
    std::vector<Byte>& F = Files[Name];
    F.clear();
    return NewHandle(Name, F);
  }
  Integer FileOpen(const std::string& Name, Integer) override {
    auto F = Files.find(Name);
    if (F == Files.end()) {
      FLast = Integer(ERROR_FILE_NOT_FOUND);
      return -1;
    }
    return NewHandle(Name, F->second);
  }
  Integer FileRead(Integer Handle, void* Buffer, Integer Count, Int64 Position) override {
    std::vector<Byte>* F = FileOf(Handle);
    FLast = 0;
    if (F == nullptr || Position < 0 || Count <= 0) return 0;
    if (LockedByOther(*F, Position, Count)) {
      FLast = Integer(ERROR_LOCK_VIOLATION);
      return 0;
    }
    if (Position >= Int64(F->size())) return 0;
    const Integer N = Integer(std::min<Int64>(Count, Int64(F->size()) - Position));
    std::memcpy(Buffer, F->data() + Position, size_t(N));
    return N;
  }
  Integer FileWrite(Integer Handle, const void* Buffer, Integer Count, Int64 Position) override {
    std::vector<Byte>* F = FileOf(Handle);
    FLast = 0;
    if (F == nullptr || Position < 0 || Count < 0 || Position + Count > (Int64(1) << 20)) return 0;
    if (LockedByOther(*F, Position, Count)) {
      FLast = Integer(ERROR_LOCK_VIOLATION);
      return 0;
    }
    if (size_t(Position + Count) > F->size()) F->resize(size_t(Position + Count));
    std::memcpy(F->data() + Position, Buffer, size_t(Count));
    return Count;
  }
  Int64 FileSize(Integer Handle) override {
    std::vector<Byte>* F = FileOf(Handle);
    return F ? Int64(F->size()) : 0;
  }
  bool SetFileSize(Integer Handle, Int64 Size) override {
    std::vector<Byte>* F = FileOf(Handle);
    if (F == nullptr || Size < 0 || Size > (Int64(1) << 20)) return false;
    F->resize(size_t(Size));
    return true;
  }
  bool AtEnd(Integer Handle, Int64 Position) override { return Position >= FileSize(Handle); }
  void FileClose(Integer Handle) override { FHandles.erase(Handle); }
  Integer LockRegion(Integer Handle, bool, Int64 From, Int64 To) override {
    std::vector<Byte>* F = FileOf(Handle);
    return F != nullptr && !LockedByOther(*F, From, To - From) ? 1 : 0;
  }
  Integer UnlockRegion(Integer, bool, Int64, Int64) override { return 1; }
  bool CreateDir(const std::string&) override { return false; }
  bool RemoveDir(const std::string&) override { return false; }
  bool FindFirst(const std::string&, Integer, TqzFindFileRec&) override { return false; }
  bool FindNext(TqzFindFileRec&) override { return false; }
  void FindClose(TqzFindFileRec&) override {}
  bool DeleteFile(const std::string& Name) override {
    auto F = Files.find(Name);
    if (F == Files.end()) return false;
    // Handles still open on the file read and write nothing from now on.
    for (auto& [Handle, Open] : FHandles)
      if (Open == &F->second) Open = nullptr;
    if (FLockFile == &F->second) FLockFile = nullptr;
    Files.erase(F);
    return true;
  }
  bool RenameFile(const std::string&, const std::string&) override { return false; }
  void ExpandFileName(const std::string& Name, std::string& Full) override { Full = Name; }

 private:
  Integer NewHandle(const std::string& Name, std::vector<Byte>& F) {
    if (Name == "T.net") FLockFile = &F;
    FHandles[FNext] = &F;
    return FNext++;
  }
  std::vector<Byte>* FileOf(Integer Handle) {
    auto H = FHandles.find(Handle);
    return H == FHandles.end() ? nullptr : H->second;
  }
  // In the lock file, the liveness bytes (20 to 23 of a slot) of a slot with an odd connection id
  // are held by another process. Only the slots whose liveness bytes the range can touch are looked
  // at: the protocol reads slot by slot, and its waits read the file thousands of times per input.
  bool LockedByOther(const std::vector<Byte>& F, Int64 Position, Int64 Count) const {
    if (&F != FLockFile || Count <= 0) return false;
    const Int64 Slots = (Int64(F.size()) - LockFileHeaderSize) / LockFileSlotSize;
    const Int64 First = std::max<Int64>(0, (Position - 23 - LockFileHeaderSize) / LockFileSlotSize);
    for (Int64 I = First; I < Slots; ++I) {
      const Int64 Slot = LockFileHeaderSize + I * LockFileSlotSize;
      const Int64 Live = Slot + 20;
      if (Live >= Position + Count) break;
      if ((F[size_t(Slot)] & 1) != 0 && Position < Live + 4) return true;
    }
    return false;
  }

  std::map<Integer, std::vector<Byte>*> FHandles;
  const std::vector<Byte>* FLockFile = nullptr;
  Integer FNext = 1;
  Integer FLast = 0;
};

// Waits cost nothing here: a run must stay fast however long the protocol would wait.
class TFuzzLockFile : public TVmxLockFile2 {
 public:
  explicit TFuzzLockFile(TqzFileSystem* Fs) : TVmxLockFile2(Fs) {}

 protected:
  void Pause(Cardinal) override {}
  void WaitPause(Cardinal) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // A file system of the input's own: whatever it allocates is freed before the input ends, so
  // libFuzzer sees as many frees as allocations and does not run the input again to look for a leak.
  TMemoryFileSystem Fs;
  NoLockerThread = true;
  Fs.Files["T.net"].assign(Data, Data + Size);
  TFuzzLockFile F(&Fs);
  // An even id: this connection is the one that registers in this process.
  if (F.Open("T.dat", false, "fuzz", 1000) != 0) return 0;
  if (F.LockRead() == 0) {
    if (F.LockWrite() == 0) {
      F.SetChangeInfo(Integer(Size), Byte(Size));
      F.UnlockWrite();
    }
    F.UnlockRead();
  }
  if (F.LockRecord(7) == 0) {
    F.RenumberRecordLock(7, 3);
    F.UnlockRecord();
  }
  if (F.LockSharedResource(1, true, true) == 0) F.LockSharedResource(1, false, false);
  F.AddWaiter();
  F.RemoveWaiter();
  F.NetUsers();
  if (F.TryLockExclusive()) F.UnlockWrite();
  F.Close();
  return 0;
}
