// Fuzzes the compound file container's reader. The input is a container folded small: byte 0 gives
// the number of pages (2 to 8), the next 28 bytes are the header, the next 4 bytes per page the
// page table's links, and the rest is shared out evenly to the starts of pages 1 and up (directory
// entries, file contents). The unfolded file is opened, every directory listed, every file read,
// and a file is created, written, shrunk, renamed and deleted. Any answer is fine; reading or
// writing outside a buffer, a hang or a crash is not.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/qzCompoundFile.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"

namespace {

constexpr std::size_t kPage = 8192;

// The file the container is written to, one for the process, removed when the process ends.
struct TContainerFile {
  std::string Path = GetTempPath() + "compound_fuzz_" + std::to_string(getpid()) + ".vdb";
  ~TContainerFile() { std::remove(Path.c_str()); }
};

void ListAndRead(TqzCompoundFileIntf& Fs, const std::string& Dir, int Depth, int& Budget) {
  TqzFindFileRec rec;
  std::vector<std::string> dirs;
  std::vector<Byte> buf;
  for (bool ok = Fs.FindFirst(Dir + "*", 0, rec); ok && Budget > 0; ok = Fs.FindNext(rec), --Budget) {
    const std::string name = Dir + rec.Name;
    if ((rec.Attr & faDirectory) != 0) {
      dirs.push_back(name + "\\");
      continue;
    }
    const Integer h = Fs.FileOpen(name, 0);
    if (h < 0) continue;
    const Int64 size = Fs.FileSize(h);
    buf.resize(std::size_t(std::clamp<Int64>(size, 0, 3 * Int64(kPage))));
    if (!buf.empty()) Fs.FileRead(h, buf.data(), Integer(buf.size()), 0);
    Fs.FileRead(h, buf.data(), 0, size);
    Fs.AtEnd(h, size);
    Fs.FileClose(h);
  }
  Fs.FindClose(rec);
  if (Depth < 3)
    for (const std::string& d : dirs) ListAndRead(Fs, d, Depth + 1, Budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const std::size_t pages = 2 + Data[0] % 7;
  std::vector<Byte> image(pages * kPage, 0);
  std::size_t at = 1;
  const std::size_t head = std::min<std::size_t>(28, Size - at);
  std::memcpy(image.data(), Data + at, head);
  at += head;
  const std::size_t links = std::min<std::size_t>(4 * pages, Size - at);
  std::memcpy(image.data() + 1024, Data + at, links);
  at += links;
  const std::size_t rest = Size - at, share = rest / (pages - 1);
  for (std::size_t p = 1; p < pages; ++p) {
    const std::size_t n = p + 1 == pages ? rest - share * (pages - 2) : share;
    std::memcpy(image.data() + p * kPage, Data + at, n);
    at += n;
  }

  static const TContainerFile file;
  const std::string& path = file.Path;
  const THandle f = FileCreate(path);
  if (f < 0) return 0;
  FileWriteAt(f, image.data(), Cardinal(image.size()), 0);
  FileClose(f);

  TqzCompoundFileIntf fs(path);
  try {
    fs.Connect();
  } catch (const Exception&) {
    return 0;
  }
  int budget = 200;
  ListAndRead(fs, "\\", 0, budget);
  std::vector<Byte> data(20000, 0x5A);
  const Integer h = fs.FileCreate("Fuzz.dat");
  if (h >= 0) {
    fs.FileWrite(h, data.data(), Integer(data.size()), 0);
    fs.SetFileSize(h, 3000);
    fs.FileWrite(h, data.data(), 100, 3000);
    fs.FileClose(h);
  }
  fs.RenameFile("Fuzz.dat", "Fuzz2.dat");
  fs.CreateDir("FuzzDir");
  fs.FileClose(fs.FileCreate("FuzzDir\\Inner"));
  fs.DeleteFile("FuzzDir\\Inner");
  fs.RemoveDir("FuzzDir");
  budget = 200;
  ListAndRead(fs, "\\", 0, budget);
  fs.DeleteFile("Fuzz2.dat");
  fs.Disconnect();
  return 0;
}
