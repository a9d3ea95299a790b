// What one connection wrote to a table's files while it held the write lock, so that the other
// connections of the same process can drop from their caches only what was written rather than
// everything they hold.
//
// The writer's streams note every transfer they make (byte ranges; a file made anew, cut or deleted
// counts as written whole) in the write log of the table's lock file. When the write lock is given
// up and the change counter steps, the lock file hands the log over as the write set of that
// counter value (see TVmxLockFile2::WritesSinceSeen). Files are named by their part in the table
// ("data", "memo", "blob", "index:" and the index file's name), so that every connection of the
// process finds its own objects for them.
//
// Threads: a log is guarded by its own mutex. Writes are noted by the connection's thread, also
// while its release is still pending (a value guarded by a shared resource is written without the
// write lock), and the release that publishes the log may run on the locker thread. A published
// set is never changed.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/rtl/Types.h"

// The name under which the entries a delete appends to the table's record-move journal are
// noted: a connection following only sets without it knows the journal has no new entries.
inline const std::string kMoveJournalWrites = "moves";

// One write, as made: where, how many bytes, and the bytes themselves when they were kept (small
// writes: headers, counts, records), else none.
struct TVmxWrite {
  Int64 At = 0;
  Int64 Count = 0;
  std::vector<Byte> Bytes;
};

// The byte ranges (offset, length) written to one file. Whole: nothing read from the file before is
// known to be current (made anew, cut, or written at more places than are kept).
//
// Log holds every write in the order made while LogComplete is set (not Whole, not more writes
// than are kept): a reader that knew bytes of the file before them can then work out what the file
// holds now wherever only kept bytes were written (ReplayWrites), without reading it again.
struct TVmxFileWrites {
  std::string File;
  std::vector<std::pair<Int64, Int64>> Ranges;
  bool Whole = false;
  std::vector<TVmxWrite> Log;
  bool LogComplete = true;

  bool Written() const { return Whole || !Ranges.empty(); }
};

// Replays Log over the Length bytes of the file from At, which Image holds as the file held them
// before the writes when Known (else nothing of them is known). True when every one of the bytes is
// known afterwards: each was known and only written with kept bytes, or was last written with kept
// bytes; Image then holds what the file holds now.
bool ReplayWrites(const std::vector<TVmxWrite>& Log, Int64 At, Byte* Image, Int64 Length, bool Known);

// Everything written between two values of the change counter. Everything: the writer could not
// tell what it wrote (a stream without a log wrote): readers drop all they hold, as after another
// program's change.
struct TVmxWriteSet {
  bool Everything = false;
  std::vector<TVmxFileWrites> Files;  // only files written
  // The writer's transaction journal may still have been in the folder when the set was taken: made
  // and not deleted since, or its deletion failed.
  bool JournalLeft = false;
};

class TVmxWriteLog {
 public:
  // Ranges kept per file; beyond, the file counts as written whole.
  static constexpr std::size_t MaxRanges = 512;
  // Writes logged per file, and the largest write whose bytes are kept.
  static constexpr std::size_t MaxLogged = 64;
  static constexpr Int64 MaxKeptBytes = 512;

  // The number of the file's entry (made on first use, kept for the log's life).
  int FileIndex(const std::string& File);
  // True when entry Index is File's: a stream attached before can keep its entry number.
  bool IsFileIndex(int Index, const std::string& File);
  // Bytes: what the write put in the file (its bytes are kept when it is small), or nullptr.
  void Add(int File, Int64 Position, Int64 Count, const void* Bytes = nullptr);
  void AddWhole(int File);
  void SetEverything();
  // The writer's transaction journal was made (Left) or deleted (not Left). Every set taken carries
  // the latest state noted, which stays until the next note.
  void NoteJournal(bool Left);
  // The writes noted so far, as a set; the log starts empty again.
  std::shared_ptr<const TVmxWriteSet> Take();

 private:
  std::mutex FLock;
  std::vector<TVmxFileWrites> FFiles;
  bool FEverything = false;
  bool FJournalLeft = false;
};
