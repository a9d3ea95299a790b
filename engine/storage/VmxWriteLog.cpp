/*
 * Collects which parts of which files were written until Take hands the result over and starts
 * afresh. Callers get a slot from FileIndex and pass it to Add or AddWhole. Each slot keeps merged
 * byte ranges and an ordered log of single writes; when a limit is reached, the record turns
 * coarser rather than incomplete. The log's methods share their state under FLock, while
 * ReplayWrites works only on its arguments.
 */
#include "engine/storage/VmxWriteLog.h"

#include <algorithm>
#include <cstring>

int TVmxWriteLog::FileIndex(const std::string& File) {
  // Search and append share one lock, so two threads naming the same new file get the same slot.
  std::lock_guard<std::mutex> g(FLock);
  for (std::size_t i = 0; i < FFiles.size(); ++i)
    if (FFiles[i].File == File) return int(i);
  TVmxFileWrites& f = FFiles.emplace_back();
  f.File = File;
  return int(FFiles.size() - 1);
}

bool TVmxWriteLog::IsFileIndex(int Index, const std::string& File) {
  std::lock_guard<std::mutex> g(FLock);
  return Index >= 0 && std::size_t(Index) < FFiles.size() && FFiles[std::size_t(Index)].File == File;
}

bool ReplayWrites(const std::vector<TVmxWrite>& Log, Int64 At, Byte* Image, Int64 Length, bool Known) {
  if (Length <= 0) return true;
  std::vector<bool> known(std::size_t(Length), Known);
  // The log must run oldest first: later writes overwrite earlier bytes, and one without kept
  // bytes makes its range unknown again until a later one fills it.
  for (const TVmxWrite& w : Log) {
    // For At 100, Length 50 and a write of 100 bytes at 120, the overlap is 120 to 150: 30 bytes
    // copied to Image + 20.
    const Int64 from = std::max(At, w.At), to = std::min(At + Length, w.At + w.Count);
    if (from >= to) continue;
    const bool kept = Int64(w.Bytes.size()) == w.Count;
    if (kept) std::memcpy(Image + (from - At), w.Bytes.data() + (from - w.At), std::size_t(to - from));
    std::fill(known.begin() + (from - At), known.begin() + (to - At), kept);
  }
  return std::find(known.begin(), known.end(), false) == known.end();
}

void TVmxWriteLog::Add(int File, Int64 Position, Int64 Count, const void* Bytes) {
  std::lock_guard<std::mutex> g(FLock);
  if (File < 0 || std::size_t(File) >= FFiles.size()) {
    FEverything = true;
    return;
  }
  TVmxFileWrites& f = FFiles[std::size_t(File)];
  if (f.Whole || Count <= 0) return;
  if (f.LogComplete) {
    // A log with gaps would replay wrongly, so the write beyond the limit discards all of it; the
    // ranges carry on.
    if (f.Log.size() >= MaxLogged) {
      f.LogComplete = false;
      f.Log.clear();
    } else {
      // Without bytes the entry still counts, as ReplayWrites has to mark its range unknown.
      // Logging precedes the merge below, which returns early.
      TVmxWrite& w = f.Log.emplace_back();
      w.At = Position;
      w.Count = Count;
      if (Bytes != nullptr && Count <= MaxKeptBytes)
        w.Bytes.assign(static_cast<const Byte*>(Bytes), static_cast<const Byte*>(Bytes) + Count);
    }
  }
  // A write that continues or repeats the last one (a record and its neighbour, a page written
  // twice) widens it instead of taking a place of its own.
  if (!f.Ranges.empty()) {
    auto& [p, c] = f.Ranges.back();
    if (Position >= p && Position <= p + c) {
      // Last range (100, 50) and a write of 20 at 150 give max(50, 70), so (100, 70). Only the
      // last range is compared, so ranges may overlap.
      c = std::max(c, Position + Count - p);
      return;
    }
  }
  if (f.Ranges.size() >= MaxRanges) {
    f.Whole = true;
    f.Ranges.clear();
    f.LogComplete = false;
    f.Log.clear();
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
  TVmxFileWrites& f = FFiles[std::size_t(File)];
  f.Whole = true;
  f.Ranges.clear();
  // The log cannot describe a write of unknown extent, so it is given up until the next Take.
  f.LogComplete = false;
  f.Log.clear();
}

void TVmxWriteLog::SetEverything() {
  std::lock_guard<std::mutex> g(FLock);
  FEverything = true;
}

void TVmxWriteLog::NoteJournal(bool Left) {
  std::lock_guard<std::mutex> g(FLock);
  FJournalLeft = Left;
}

std::shared_ptr<const TVmxWriteSet> TVmxWriteLog::Take() {
  std::lock_guard<std::mutex> g(FLock);
  auto set = std::make_shared<TVmxWriteSet>();
  set->Everything = FEverything;
  // Unlike FEverything, this flag is copied but not reset; it stays until NoteJournal changes it.
  set->JournalLeft = FJournalLeft;
  FEverything = false;
  for (TVmxFileWrites& f : FFiles) {
    // The copy must precede the clearing below. With Everything set, no files are listed, yet
    // their slots are still emptied and their indexes stay valid.
    if (!set->Everything && f.Written()) set->Files.push_back(f);
    f.Ranges.clear();
    f.Whole = false;
    f.Log.clear();
    f.LogComplete = true;
  }
  return set;
}
