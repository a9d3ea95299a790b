#include "engine/storage/VmxWriteLog.h"

#include <algorithm>

int TVmxWriteLog::FileIndex(const std::string& File) {
  std::lock_guard<std::mutex> g(FLock);
  for (std::size_t i = 0; i < FFiles.size(); ++i)
    if (FFiles[i].File == File) return int(i);
  FFiles.push_back(TVmxFileWrites{File, {}, false});
  return int(FFiles.size() - 1);
}

void TVmxWriteLog::Add(int File, Int64 Position, Int64 Count) {
  std::lock_guard<std::mutex> g(FLock);
  if (File < 0 || std::size_t(File) >= FFiles.size()) {
    FEverything = true;
    return;
  }
  TVmxFileWrites& f = FFiles[std::size_t(File)];
  if (f.Whole || Count <= 0) return;
  // A write that continues or repeats the last one (a record and its neighbour, a page written
  // twice) widens it instead of taking a place of its own.
  if (!f.Ranges.empty()) {
    auto& [p, c] = f.Ranges.back();
    if (Position >= p && Position <= p + c) {
      c = std::max(c, Position + Count - p);
      return;
    }
  }
  if (f.Ranges.size() >= MaxRanges) {
    f.Whole = true;
    f.Ranges.clear();
    return;
  }
  f.Ranges.emplace_back(Position, Count);
}

void TVmxWriteLog::AddWhole(int File) {
  std::lock_guard<std::mutex> g(FLock);
  if (File < 0 || std::size_t(File) >= FFiles.size()) {
    FEverything = true;
    return;
  }
  FFiles[std::size_t(File)].Whole = true;
  FFiles[std::size_t(File)].Ranges.clear();
}

void TVmxWriteLog::SetEverything() {
  std::lock_guard<std::mutex> g(FLock);
  FEverything = true;
}

std::shared_ptr<const TVmxWriteSet> TVmxWriteLog::Take() {
  std::lock_guard<std::mutex> g(FLock);
  auto set = std::make_shared<TVmxWriteSet>();
  set->Everything = FEverything;
  FEverything = false;
  for (TVmxFileWrites& f : FFiles) {
    if (!set->Everything && f.Written()) set->Files.push_back(f);
    f.Ranges.clear();
    f.Whole = false;
  }
  return set;
}
