// Feeds arbitrary bytes to the table header reader as a table file, and when a header is accepted,
// reads the first records and every field of them as text and as a script value. Nothing may crash
// or read outside its buffers; a refused file must leave the data file closed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/storage/VmxDataFile.h"
#include "framework/os/System.h"

namespace {

struct Folder {
  Folder() {
    Dir = GetTempPath() + "table_header_fuzz_" + std::to_string(GetCurrentProcessId());
    std::filesystem::create_directories(Dir);
    Fs.SetBaseDir(Dir);
  }
  ~Folder() { std::filesystem::remove_all(Dir); }
  std::string Dir;
  TqzOSFileSystem Fs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  const std::string path = folder.Dir + "/fuzz.dat";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  std::filesystem::remove(folder.Dir + "/fuzz.cin");
  TVmxDataFile d;
  d.FileSystem = &folder.Fs;
  d.SetFileName("fuzz.dat");
  d.OpenMode = 66;
  d.RepairAllowed = (size & 1) != 0;
  const SmallInt r = d.ReadHeader();
  if (r != 0) {
    if (d.IsOpen()) std::abort();
    return 0;
  }
  const Integer records = d.RecordCount < 3 ? d.RecordCount : 3;
  for (Integer n = 1; n <= records; ++n) {
    if (d.ReadCurrentRecord(n) != 0) break;
    for (int f = 1; f <= d.FieldCount; ++f) {
      std::string text;
      d.GetFieldText(d.RecordBuffer.data(), f, 255, text);
      TVmxVariant v;
      d.ReadFieldValue(f, d.RecordBuffer.data(), v);
      d.StoreFieldValue(f, d.RecordBuffer.data(), v);
      d.SetFieldText(d.RecordBuffer.data(), f, text);
      std::string name;
      d.GetFieldNameOf(f, true, name);
      d.FindField(name);
    }
    for (int c = 1; c <= d.ColumnCount; ++c) {
      std::u16string w;
      d.GetColumnWideString(d.RecordBuffer.data(), c, w);
      Double x;
      d.GetColumnFloat(d.RecordBuffer.data(), c, x);
    }
  }
  d.Close();
  return 0;
}
