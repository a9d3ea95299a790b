// Fuzz target for the memo and blob block files: the input is a block file image, read through
// every chain it can reach, then written to, so that hostile headers, links, lengths and free
// lists are all exercised. Nothing may crash, hang or read outside a block.
//
// Input: byte 0 selects the kind (bit 0: blob file, else memo file) and the cipher (bit 1: the
// data blocks are enciphered with a fixed key); the rest is the file image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/VmxBlockFile.h"

namespace {

// The files of one input, in memory: the engine's file-system interface over a byte vector per
// name, so that each input costs no disk traffic.
class TMemoryFileSystem : public TqzFileSystem {
 public:
  std::map<std::string, std::vector<Byte>> Files;

  void SetLastError(Integer Code) override { FError = Code; }
  Integer GetLastError() override { return FError; }
  Integer FileCreate(const std::string& Name) override {
    Files[Name].clear();
    return Handle(Name);
  }
  Integer FileOpen(const std::string& Name, Integer) override {
    if (Files.count(Name) == 0) {
      FError = 2;
      return -1;
    }
    return Handle(Name);
  }
  Integer FileRead(Integer H, void* Buffer, Integer Count, Int64 Position) override {
    std::vector<Byte>* f = File(H);
    if (f == nullptr || Position < 0 || Position >= Int64(f->size())) return Fail();
    const Integer n = Integer(std::min<Int64>(Count, Int64(f->size()) - Position));
    std::memcpy(Buffer, f->data() + Position, size_t(n));
    return n;
  }
  Integer FileWrite(Integer H, const void* Buffer, Integer Count, Int64 Position) override {
    std::vector<Byte>* f = File(H);
    // Keep hostile positions from growing the image without bound.
    if (f == nullptr || Position < 0 || Position + Count > (Int64(1) << 24)) return Fail();
    if (Int64(f->size()) < Position + Count) f->resize(size_t(Position + Count), 0);
    std::memcpy(f->data() + Position, Buffer, size_t(Count));
    return Count;
  }
  Int64 FileSize(Integer H) override {
    std::vector<Byte>* f = File(H);
    return f == nullptr ? 0 : Int64(f->size());
  }
  bool SetFileSize(Integer H, Int64 Size) override {
    std::vector<Byte>* f = File(H);
    if (f == nullptr || Size < 0 || Size > (Int64(1) << 24)) return false;
    f->resize(size_t(Size), 0);
    return true;
  }
  bool AtEnd(Integer H, Int64 Position) override { return Position >= FileSize(H); }
  void FileClose(Integer H) override {
    if (H >= 0 && size_t(H) < FHandles.size()) FHandles[size_t(H)].clear();
  }
  Integer LockRegion(Integer, bool, Int64, Int64) override { return 1; }
  Integer UnlockRegion(Integer, bool, Int64, Int64) override { return 1; }
  bool CreateDir(const std::string&) override { return false; }
  bool RemoveDir(const std::string&) override { return false; }
  bool FindFirst(const std::string& Path, Integer, TqzFindFileRec&) override { return Files.count(Path) != 0; }
  bool FindNext(TqzFindFileRec&) override { return false; }
  void FindClose(TqzFindFileRec&) override {}
  bool DeleteFile(const std::string& Name) override { return Files.erase(Name) != 0; }
  bool RenameFile(const std::string&, const std::string&) override { return false; }
  void ExpandFileName(const std::string& Name, std::string& Full) override { Full = Name; }

 private:
  Integer Handle(const std::string& Name) {
    FHandles.push_back(Name);
    return Integer(FHandles.size() - 1);
  }
  std::vector<Byte>* File(Integer H) {
    if (H < 0 || size_t(H) >= FHandles.size() || FHandles[size_t(H)].empty()) return nullptr;
    auto it = Files.find(FHandles[size_t(H)]);
    return it == Files.end() ? nullptr : &it->second;
  }
  Integer Fail() {
    FError = 30;  // ERROR_READ_FAULT
    return 0;
  }
  std::vector<std::string> FHandles;
  Integer FError = 0;
};

void Exercise(TVmxBlockedBinaryFile& F, bool Blob) {
  // Every block that may start a value (bounded: the image is small, the header may lie).
  const Integer last = std::min<Integer>(F.BlockCount(), 300);
  std::string value;
  for (Integer b = 0; b <= last + 1; ++b) {
    F.ReadValue(b, value);
    if (Blob) {
      F.BlobLength(b);
    } else {
      auto& m = static_cast<TVmxMemoFile&>(F);
      m.MemoTextLength(b);
      m.ReadText(b, value, true, 300);
    }
  }
  F.VerifyChains();
  // Writes walk the free list and free chains that may be broken.
  const Integer n = F.WriteValue(0, std::string(700, 'x') + "\r\n\n" + std::string(300, 'y'));
  if (n > 0) {
    F.ReadValue(n, value);
    F.FreeChain(n);
  }
  for (Integer b = 1; b <= std::min<Integer>(F.BlockCount(), 8); ++b) F.FreeChain(b);
  F.WriteValue(1, "z");
  F.Refresh();
  F.VerifyChains();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const bool blob = (Data[0] & 1) != 0;
  const Cardinal key = (Data[0] & 2) != 0 ? 0x1234ABCDu : 0;
  const std::string name = blob ? "f.blb" : "f.mmo";
  TMemoryFileSystem fs;
  fs.Files[name].assign(Data + 1, Data + Size);
  TVmxMemoFile memo;
  TVmxBlobFile blobFile;
  TVmxBlockedBinaryFile& f = blob ? static_cast<TVmxBlockedBinaryFile&>(blobFile) : memo;
  f.SetFileSystem(&fs);
  f.SetFileName(name);
  f.SetOpenMode(66);
  f.SetKey(key);
  if (f.OpenFile() == 0) Exercise(f, blob);
  f.Close();
  return 0;
}
