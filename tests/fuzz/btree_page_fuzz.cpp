// Fuzzes the B-tree header and page reader: the input is a whole index file image. It is put into
// a one-file in-memory file system, opened as a tree and walked forwards and backwards (step by
// step and in one walk), searched, changed and closed. Any answer is fine; reading or writing
// outside a buffer, a hang or a crash is not.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/VmxBTree.h"

namespace {

// Keys compare as bytes over the tree's key size.
bool Less(void* Self, const void* A, const void* B, Byte&, const void*) {
  const auto* Tree = static_cast<const TVmxBTree*>(Self);
  return std::memcmp(A, B, Tree->KeySize()) < 0;
}

// The file system holds one file, kept in memory, so a run costs no disk traffic.
class TMemoryFileSystem : public TqzFileSystem {
 public:
  std::vector<Byte> File;

  void SetLastError(Integer Code) override { FLast = Code; }
  Integer GetLastError() override { return FLast; }
  Integer FileCreate(const std::string&) override {
    File.clear();
    return 1;
  }
  Integer FileOpen(const std::string&, Integer) override { return 1; }
  Integer FileRead(Integer, void* Buffer, Integer Count, Int64 Position) override {
    if (Position < 0 || Position >= Int64(File.size())) return 0;
    const Integer N = Integer(std::min<Int64>(Count, Int64(File.size()) - Position));
    std::memcpy(Buffer, File.data() + Position, size_t(N));
    return N;
  }
  Integer FileWrite(Integer, const void* Buffer, Integer Count, Int64 Position) override {
    // Pages live at 16-bit numbers times at most 32768 bytes: never more than 1 GiB. Refuse more
    // than a few megabytes so that a hostile header cannot make the run slow.
    if (Position < 0 || Position + Count > (Int64(8) << 20)) return 0;
    if (size_t(Position + Count) > File.size()) File.resize(size_t(Position + Count));
    std::memcpy(File.data() + Position, Buffer, size_t(Count));
    return Count;
  }
  Int64 FileSize(Integer) override { return Int64(File.size()); }
  bool SetFileSize(Integer, Int64 Size) override {
    if (Size < 0 || Size > (Int64(8) << 20)) return false;
    File.resize(size_t(Size));
    return true;
  }
  bool AtEnd(Integer, Int64 Position) override { return Position >= Int64(File.size()); }
  void FileClose(Integer) override {}
  Integer LockRegion(Integer, bool, Int64, Int64) override { return 1; }
  Integer UnlockRegion(Integer, bool, Int64, Int64) override { return 1; }
  bool CreateDir(const std::string&) override { return false; }
  bool RemoveDir(const std::string&) override { return false; }
  bool FindFirst(const std::string&, Integer, TqzFindFileRec&) override { return false; }
  bool FindNext(TqzFindFileRec&) override { return false; }
  void FindClose(TqzFindFileRec&) override {}
  bool DeleteFile(const std::string&) override { return false; }
  bool RenameFile(const std::string&, const std::string&) override { return false; }
  void ExpandFileName(const std::string& Name, std::string& Full) override { Full = Name; }

 private:
  Integer FLast = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TMemoryFileSystem Fs;
  Fs.File.assign(Data, Data + Size);
  TVmxBTree T(&Fs);
  Byte Desc[8] = {};
  T.OpenTree("f.ind", Desc, sizeof Desc, 66, Less, &T);
  if (T.Error() != 0) return 0;
  std::vector<Byte> Key(T.KeySize()), Probe(T.KeySize());

  // Walk forwards and backwards; a consistent tree ends each walk with 1, a damaged one with 2.
  // The bound stops a damaged tree whose keys are not in order from walking in circles.
  int Steps = 0;
  for (SmallInt R = T.FindFirst(Key.data()); R == 0 && Steps < 4000; ++Steps) R = T.FindNext(Key.data());
  Steps = 0;
  for (SmallInt R = T.FindLast(Key.data()); R == 0 && Steps < 4000; ++Steps) R = T.FindPrior(Key.data());
  // The walk under one hold of the tree ends by itself: on a damaged tree at the latest after as
  // many keys as its pages can hold.
  const long Most = long(T.PageCount()) * T.Maximum();
  long Visited = 0;
  std::fill(Key.begin(), Key.end(), Byte(0));
  T.Walk(Key.data(), [&](const void*) { return ++Visited <= Most; });
  if (Visited > Most) __builtin_trap();

  // Searches for keys made from the input, then a few changes and a close that writes the header.
  for (size_t I = 0; I < 8; ++I) {
    for (size_t B = 0; B < Probe.size(); ++B) Probe[B] = Size ? Data[(I * 7 + B * 13) % Size] : Byte(I);
    std::vector<Byte> K = Probe;
    T.FindKey(K.data());
    if (I % 2 == 0)
      T.Insert(Probe.data());
    else
      T.Delete(Probe.data());
  }
  for (int I = 0; I < 4 && T.FindFirst(Key.data()) == 0; ++I) T.Delete(Key.data());
  T.CloseTree(Desc, sizeof Desc, true);
  return 0;
}
