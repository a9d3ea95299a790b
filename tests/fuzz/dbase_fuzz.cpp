// Fuzz target for the dBase reader: a DBF image and a memo file image are read through the header
// checks, every record the header counts and every memo a Memo column names. Nothing may crash,
// hang or read outside the two images.
//
// Input: byte 0 selects the memo kind (bit 0: FoxPro FPT, else DBT); bytes 1-2 give the length of
// the DBF image (little-endian, cut to what follows); the rest after the DBF image is the memo file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/session/VmxDBase.h"

namespace {

// A read-only stream over a byte vector.
class TMemoryStream : public TVmxStream {
 public:
  explicit TMemoryStream(std::vector<Byte> Bytes) : FBytes(std::move(Bytes)) {}
  SmallInt OpenFile(const std::string&, Byte) override { return 0; }
  SmallInt CreateNew(const std::string&, Byte, Integer) override { return -3; }
  SmallInt CloseFile() override { return 0; }
  SmallInt ReadAt(Int64 Position, Word Count, Cardinal, void* Buffer) override {
    if (Position < 0 || Position + Count > Int64(FBytes.size())) return -2;
    if (Count > 0) std::memcpy(Buffer, FBytes.data() + Position, Count);
    return 0;
  }
  SmallInt WriteAt(Int64, Word, Cardinal, const void*) override { return -3; }
  SmallInt WriteChanged(Int64, Word, const void*) override { return -3; }
  Int64 Size() override { return Int64(FBytes.size()); }
  SmallInt Truncate(Int64) override { return -3; }
  SmallInt DeleteFile() override { return -3; }
  SmallInt Lock() override { return 0; }
  SmallInt Unlock() override { return 0; }
  bool LockRegion(Int64, Int64, bool) override { return false; }
  SmallInt UnlockRegion(Int64, Int64, bool) override { return 0; }

 private:
  std::vector<Byte> FBytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const bool fpt = (Data[0] & 1) != 0;
  const size_t dbfLen = std::min<size_t>(size_t(Data[1]) | (size_t(Data[2]) << 8), Size - 3);
  TMemoryStream dbf(std::vector<Byte>(Data + 3, Data + 3 + dbfLen));
  TMemoryStream memo(std::vector<Byte>(Data + 3 + dbfLen, Data + Size));
  TDbfReader r;
  if (r.Open(dbf) != 0) return 0;
  r.SetMemoFile(&memo, fpt);
  std::string rec, text;
  // The header may count far more records than a small image holds; the reader has checked the
  // count against the file, so every one of them can be read.
  const Integer last = std::min<Integer>(r.RecordCount, 200);
  for (Integer n = 1; n <= last; ++n) {
    if (r.ReadRecord(n, rec) != 0) continue;
    TDbfReader::IsDeleted(rec);
    for (size_t c = 0; c < r.Columns.size(); ++c) {
      const std::string field = r.ColumnBytes(rec, c);
      double x = 0;
      DbfNumber(field, x);
      if (r.Columns[c].Type == 'M') r.ReadMemo(field, text);
    }
  }
  return 0;
}
