// Table and record locks of a relation, following other connections' changes, the record-move
// journal and the transaction journal.
//
// The record-move journal (T.mov, T.rmv for n:m link tables) is a sequence of 8-byte entries
// (i32 Gap, i32 Old, little-endian): a delete moved the table's last record Old into the gap Gap
// (Old = Gap when the last record itself was deleted). Entries are appended under the write lock
// and never rewritten; every connection reads on from its own position.
//
// The transaction journal (T.tra, plain): i32 record count at the start of the transaction, then
// per overwritten record i32 file offset and the record's old bytes. A connection holds the write
// lock for the whole transaction, so a journal found while nobody holds the write lock belongs to a
// connection that died, and is rolled back.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxRelation.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/VmxTableFormat.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Threads.h"

// ---- Table locks ---------------------------------------------------------------------------------

void TVmxRelation::ChangeTest(bool FolderLooked) {
  if (!TracksChanges || !OpenComplete || FFollowing || LockFile == nullptr || !LockFile->IsOpen()) return;
  if (LockFile->ChangeCounter() != LockFile->SeenChangeCounter || FFilesReplaced)
    FollowChanges(LockFile->ChangeCounter(), LockFile->HeaderRecordCount(), LockFile->HeaderIndexCount(),
                  FolderLooked);
}

// In a local folder the table's files stay open between operations. Another process may delete
// one and make it anew meanwhile (an index repair deletes the index files and builds them again, a
// restore copies a table back): a handle kept from before still reaches the old, unlinked file,
// which nobody else reads or writes any more, so keys written through it would be lost and pages
// read through it stale. Deleting or copying a file takes no table lock, so the look is made at
// every outermost table lock of this connection (not at the nested ones, nor per page): every kept
// handle is compared with the file its name leads to now (status calls, no transfer). A handle that
// leads elsewhere is closed, so that the next transfer opens the name again, and the next change
// test reads again what was read through it, as after another connection's change. A file whose
// name leads nowhere stays closed: every transfer then fails as for a missing file, never writes
// into the unlinked one, and the name is looked for again at every lock until the file is back.
// Where the file system can tell that no name in the files' folders was made, deleted or moved
// since the last look (a watch of the folder), the per-file look is skipped: nothing can have been
// replaced. The folders' generations are asked before the look, so a change made during it is
// seen at the next lock.
void TVmxRelation::FollowReplacedFiles() {
  TqzFileSystem* fs = DataFile->FileSystem;
  if (fs == nullptr || !IsOpen()) return;
  FReplacedFilesCheckedAt = OSCoarseTickCount64();
  std::vector<Int64> generations;
  // This connection registered again since the last look (another took it for dead): the lock
  // file may be one made anew, whose published counts are not the table's. Everything is read
  // again, the record count from the table file.
  if (LockFile != nullptr && LockFile->IsOpen() && LockFile == FFilesLookedAtLockFile &&
      LockFile->Registrations() != FFilesLookedAtRegistration) {
    FFilesReplaced = true;
    FDataFileReplaced = true;
    NoteFilesLookedAt();
  }
  // On a network folder no watch tells of changed names, and a look costs a round trip to the
  // server per file. There the lock protocol answers: every program deletes or replaces a table's
  // files only under the table's exclusive lock (the programs' index repair only while nobody else
  // is connected), and the exclusive lock is granted only to a connection registered alone in the
  // lock file. While this connection has held its registration without a break since it opened its
  // files or last looked at them, nobody else can have replaced one, whatever else they wrote
  // meanwhile: the handles still lead to the files. A registration lost (the lock file's handle
  // gone, the slot cleared by a connection that took this one for dead) is noticed at the next
  // lock and made anew, and the look after that is made. (The server itself refuses to replace a
  // file an SMB client has open, and an NFS client's handle of a file deleted on the server fails
  // instead of reaching the old file.)
  if (FFilesGone.empty() && !FFilesReplaced && FolderIsRemote() && RegistrationHeldSinceLook()) return;
  if (FFilesGone.empty() && FoldersUnchangedSinceLook(*fs, generations)) return;
  FLookedAtGenerations = std::move(generations);
  NoteFilesLookedAt();
  if (!FFilesGone.empty()) {
    const std::size_t before = FFilesGone.size();
    std::erase_if(FFilesGone, [&](const std::string& Name) {
      if (!fs->FileExists(Name)) return false;
      if (DataFile->Stream() != nullptr && Name == DataFile->Stream()->FileName()) FDataFileReplaced = true;
      return true;
    });
    if (FFilesGone.size() != before) FFilesReplaced = true;
  }
  auto check = [&](TqzFileSystemStream* S) {
    if (S == nullptr || !S->IsOpen() || fs->IsHandleAtPath(S->Handle(), S->FileName())) return false;
    S->CloseFile();
    FFilesReplaced = true;
    if (!fs->FileExists(S->FileName()) &&
        std::find(FFilesGone.begin(), FFilesGone.end(), S->FileName()) == FFilesGone.end())
      FFilesGone.push_back(S->FileName());
    return true;
  };
  if (check(DataFile->Stream())) FDataFileReplaced = true;
  for (int i = 0; i <= IndexCount && i < MaxRelationIndexes; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx != nullptr && idx->Opened && check(idx->Tree()->Stream())) idx->Tree()->ForgetHeaderOnDisk();
  }
  check(MemoFile->Stream());
  check(BlobFile->Stream());
  // The images this process noted may be of a file that is gone now, whose identity a new file
  // may take once nobody has it open any more.
  if (FFilesReplaced && LockFile != nullptr) LockFile->ForgetFollowed();
}

bool TVmxRelation::RegistrationHeldSinceLook() const {
  return LockFile != nullptr && LockFile == FFilesLookedAtLockFile && LockFile->RegistrationHeld() &&
         LockFile->Registrations() == FFilesLookedAtRegistration;
}

void TVmxRelation::NoteFilesLookedAt() {
  FFilesLookedAtLockFile = LockFile;
  FFilesLookedAtRegistration = LockFile != nullptr ? LockFile->Registrations() : 0;
}

bool TVmxRelation::FoldersUnchangedSinceLook(TqzFileSystem& Fs, std::vector<Int64>& Now) {
  // The streams' names outlive the look: their folders are compared in place.
  std::string_view last;
  auto add = [&](TqzFileSystemStream* S) {
    if (S == nullptr || !S->IsOpen()) return;
    const std::string& name = S->FileName();
    std::size_t cut = name.size();
    while (cut > 0 && name[cut - 1] != '/' && name[cut - 1] != '\\') --cut;
    const std::string_view folder(name.data(), cut);
    if (!Now.empty() && folder == last) return;
    last = folder;
    Now.push_back(Fs.FolderChangeGeneration(name));
    if (S == DataFile->Stream() && Now.back() >= 0) FFolderAskedUnderLock = true;
  };
  add(DataFile->Stream());
  for (int i = 0; i <= IndexCount && i < MaxRelationIndexes; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx != nullptr && idx->Opened) add(idx->Tree()->Stream());
  }
  add(MemoFile->Stream());
  add(BlobFile->Stream());
  if (std::find(Now.begin(), Now.end(), Int64(-1)) != Now.end()) {
    Now.clear();
    return false;
  }
  return !Now.empty() && Now == FLookedAtGenerations;
}

// A read lock taken again while the deferred release still holds the lock file (a walk's every
// step is one) looks for replaced files only when the last look is older than the deferred
// release's own delay: a walk then costs a few status calls, not several per row, and a read sees
// a replaced file at most that much later than a read under a fresh lock would. Write locks and
// fresh locks always look; while a file is gone every lock looks for it. The clock is read at the
// timer tick's grain (the question is asked at every step), so the look may come one tick later.
bool TVmxRelation::ReplacedFilesCheckDue() const {
  return !FFilesGone.empty() || OSCoarseTickCount64() - FReplacedFilesCheckedAt >= ReplacedFilesCheckMs;
}

// A clone works on its owner's table through a data file of its own. At every lock call it takes
// the owner's record count (which follows other connections' changes) and forgets its cached
// records; at every release of a write lock it hands its count and unflushed writes to the owner and
// makes the owner forget its cached records. Without this, the owner and its clone would append over
// each other's records, read records the other changed, or leave a clone's writes unflushed when
// the write lock goes.
void TVmxRelation::TakeOwnerState(TVmxRelation& O) {
  DataFile->RecordCount = O.DataFile->RecordCount;
  DataFile->ClearCache();
}

const std::string& TVmxRelation::IndexWriteName(int I) const {
  const std::string& name = Indexes[std::size_t(I)]->FileName;
  auto& [from, made] = FIndexWriteNames[std::size_t(I)];
  if (made.empty() || from != name) {
    const std::size_t cut = name.find_last_of("/\\");
    made = "index:" + UpperCase(cut == std::string::npos ? name : name.substr(cut + 1));
    from = name;
  }
  return made;
}

void TVmxRelation::GateStreams(TVmxRelation& O) {
  O.FJournalGate.Relation = &O;
  // The calls of the write's own files that the lost share fails are counted for O's write (see
  // WriteMetFailure), not those of another table this thread reads meanwhile.
  auto gate = [&](TqzFileSystemStream* S) {
    if (S == nullptr) return;
    S->SetWriteGate(&O.FJournalGate);
    S->CountShareLossesIn(&O.FFileLosses);
  };
  gate(DataFile->Stream());
  if (this != &O) return;
  if (Journal != nullptr) Journal->CountShareLossesIn(&FFileLosses);
  for (int i = 0; i <= IndexCount && i < MaxRelationIndexes; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx != nullptr) gate(idx->Tree()->Stream());
  }
  gate(MemoFile->Stream());
  gate(BlobFile->Stream());
}

void TVmxRelation::TrackWrites(TVmxRelation& O) {
  // Whatever the lock file, a clone's writes go through the owner's journal gate.
  GateStreams(O);
  if (O.LockFile == nullptr || !O.LockFile->IsOpen()) return;
  TVmxWriteLog& log = O.LockFile->Writes();
  O.LockFile->TracksWrites = true;
  auto attach = [&](TqzFileSystemStream* S, const std::string& File) {
    // A file keeps its entry for the log's life: a stream attached under the same name before
    // stays as it is.
    if (S != nullptr && !S->WritesLoggedAs(&log, File)) S->SetWriteLog(&log, log.FileIndex(File));
  };
  attach(DataFile->Stream(), "data");
  if (this != &O) return;  // a clone works on its owner's index, memo and blob objects
  for (int i = 0; i <= IndexCount && i < MaxRelationIndexes; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx != nullptr) attach(idx->Tree()->Stream(), IndexWriteName(i));
  }
  attach(MemoFile->Stream(), "memo");
  attach(BlobFile->Stream(), "blob");
}

void TVmxRelation::SealWrites(TVmxRelation& O) {
  if (O.LockFile == nullptr || !O.LockFile->IsOpen()) return;
  bool untracked = false;
  auto look = [&](TqzFileSystemStream* S) {
    if (S == nullptr || !S->UntrackedWrites()) return;
    untracked = true;
    S->ClearUntrackedWrites();
  };
  look(DataFile->Stream());
  if (this == &O) {
    for (int i = 0; i <= IndexCount && i < MaxRelationIndexes; ++i) {
      TIndexFile* idx = Indexes[std::size_t(i)];
      if (idx != nullptr) look(idx->Tree()->Stream());
    }
    look(MemoFile->Stream());
    look(BlobFile->Stream());
  }
  if (untracked) O.LockFile->Writes().SetEverything();
}

void TVmxRelation::HandStateToOwner(TVmxRelation& O) {
  O.DataFile->RecordCount = DataFile->RecordCount;
  O.DataFile->ClearCache();
  if (FDirty) O.FDirty = true;
  FDirty = false;
}

SmallInt TVmxRelation::LockRead() {
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (o != this) {
    const SmallInt r = o->LockRead();
    if (r == 0) TakeOwnerState(*o);
    return r;
  }
  if (LockFile == nullptr) return 0;
  const Cardinal losses = ShareLossesNoted();
  FFolderAskedUnderLock = false;
  const bool outermost = OutermostTableLock(), fresh = FreshTableLock() || (FOwnJournalLeft && outermost);
  SmallInt r = LockFile->LockRead();
  ForgetEarlierShareLoss(r == 0 && fresh);
  if (r == 0 && outermost && (fresh || ReplacedFilesCheckDue())) FollowReplacedFiles();
  // The look for replaced files asked the watch about the folder under this lock: following a
  // change needs no look of its own (the journal's look takes the flag).
  bool folderLooked = FFolderAskedUnderLock;
  const bool left = r == 0 && fresh && JournalLeftBehind();
  if (r == 0 && fresh && FJournalLookFailed) {
    // Whether a dead writer left a journal cannot be told: what the table holds cannot be read.
    LockFile->UnlockRead();
    r = -seRead;
  } else if (left) {
    // A writer died half-way: nothing may be read before its write is rolled back, which needs the
    // write lock. The read lock is given back at once (not deferred), so that two readers that
    // found the journal together do not wait for each other's upgrade.
    LockFile->UnlockRead();
    LockFile->ReleaseDeferred();
    r = RecoverLeftJournal();
    if (r == 0) r = LockFile->LockRead();
    folderLooked = false;
  }
  if (r == 0) ChangeTest(folderLooked);
  if (r != 0) ReportLockFailure(losses);
  return r;
}

SmallInt TVmxRelation::LockWrite() {
  ++FWriteLocks;
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (o != this) {
    const SmallInt r = o->LockWrite();
    if (r == 0) {
      TakeOwnerState(*o);
      TrackWrites(*o);
    }
    return r;
  }
  if (LockFile == nullptr) return 0;
  const Cardinal losses = ShareLossesNoted();
  FFolderAskedUnderLock = false;
  const bool outermost = OutermostTableLock(), fresh = FreshTableLock() || (FOwnJournalLeft && outermost);
  SmallInt r = LockFile->LockWrite();
  ForgetEarlierShareLoss(r == 0 && fresh);
  // A write taken back under an earlier lock was that write's failure, never a later one's.
  if (r == 0 && LockFile->WriteCount() == 1) FWriteLost = false;
  if (r == 0) TrackWrites(*this);
  if (r == 0 && outermost) FollowReplacedFiles();
  if (r == 0) r = RollBackAfterFreshWriteLock(fresh);
  if (r == 0) ChangeTest();
  if (r != 0) ReportLockFailure(losses);
  return r;
}

void TVmxRelation::ForgetEarlierShareLoss(bool Granted) {
  // The lock file granted a lock: the share answers again, and a note of a call it failed before
  // is not the cause of what fails from here on (the calls that meet it again note it again).
  if (Granted) ForgetShareLost();
}

void TVmxRelation::ReportLockFailure(Cardinal LossesBefore) {
  // A lock refused because a call on the table's files met the lost share: that is what the
  // caller must hear, not a lock held elsewhere.
  FLockMetLostShare = ShareLossesNoted() != LossesBefore;
  if (FLockMetLostShare) ReportError(errShareLost, ShareLostFile());
}

void TVmxRelation::ReportLockRefused(const std::string& File) {
  TVmxRelation* o = Owner();
  if (o != nullptr && o->FLockMetLostShare) return;
  ReportError(103, File);
}

SmallInt TVmxRelation::RollBackAfterFreshWriteLock(bool Fresh) {
  if (!Fresh) return 0;
  const bool left = JournalLeftBehind();
  if (FJournalLookFailed) {
    // Whether a dead writer left a journal cannot be told: nothing may be written now.
    UnlockWrite();
    return -seRead;
  }
  if (!left) return 0;
  // A writer died half-way: its write is rolled back before this connection reads or writes. Left
  // in place, the journal would be overwritten by this connection's own next write and the dead
  // write never undone; an emptied table would get its records back from it later.
  const SmallInt e = RollBackLeftJournal();
  if (e != 0) UnlockWrite();
  return e;
}

bool TVmxRelation::TryLockRead() { return LockRead() == 0; }

TVmxRelation::TReadStamp TVmxRelation::ReadStamp(int Index) {
  TReadStamp s;
  TVmxRelation* o = Owner();
  if (o == nullptr || !IsOpen()) return s;
  s.LockFile = o->LockFile;
  // A lock file that is not open (its registration lost) holds no lock to count on.
  if (s.LockFile != nullptr && !o->LockFile->HoldStamp(s.Hold)) return s;
  s.Writes = o->FWriteLocks;
  s.Content = DataFile->ContentGeneration();
  if (Index >= 0) {
    const TIndexFile* idx = Index < MaxRelationIndexes ? Indexes[std::size_t(Index)] : nullptr;
    if (idx == nullptr || idx->Tree() == nullptr) return s;
    s.Tree = idx->Tree();
    s.TreeEdits = s.Tree->Edits();
  }
  s.Valid = true;
  return s;
}

bool TVmxRelation::StampStands(const TReadStamp& Stamp) {
  if (!Stamp.Valid) return false;
  TVmxRelation* o = BaseHandle == 0 ? this : Owner();
  return o != nullptr && o->LockFile == Stamp.LockFile &&
         (Stamp.LockFile == nullptr || Stamp.LockFile->HoldGeneration() == Stamp.Hold) &&
         o->FWriteLocks == Stamp.Writes && DataFile->ContentGeneration() == Stamp.Content &&
         (Stamp.Tree == nullptr || Stamp.Tree->Edits() == Stamp.TreeEdits);
}

bool TVmxRelation::RenewStamp(TReadStamp& Stamp, int Index) {
  if (!Stamp.Valid) return false;
  const TReadStamp now = ReadStamp(Index);
  if (!now.Valid || now.LockFile != Stamp.LockFile || now.Writes != Stamp.Writes || now.Content != Stamp.Content ||
      now.Tree != Stamp.Tree || now.TreeEdits != Stamp.TreeEdits)
    return false;
  Stamp = now;
  return true;
}

bool TVmxRelation::TryLockWrite() {
  ++FWriteLocks;
  TVmxRelation* o = Owner();
  if (o == nullptr) return true;
  if (o != this) {
    const bool ok = o->TryLockWrite();
    if (ok) {
      TakeOwnerState(*o);
      TrackWrites(*o);
    }
    return ok;
  }
  if (LockFile == nullptr) return true;
  const Cardinal losses = ShareLossesNoted();
  FFolderAskedUnderLock = false;
  const bool outermost = OutermostTableLock(), fresh = FreshTableLock() || (FOwnJournalLeft && outermost);
  bool ok = LockFile->TryLockWrite();
  ForgetEarlierShareLoss(ok && fresh);
  if (ok) TrackWrites(*this);
  if (ok && outermost) FollowReplacedFiles();
  ok = ok && RollBackAfterFreshWriteLock(fresh) == 0;
  if (ok) ChangeTest();
  if (!ok) ReportLockFailure(losses);
  return ok;
}

bool TVmxRelation::LockExclusive(bool Wait) {
  ++FWriteLocks;
  TVmxRelation* o = Owner();
  if (o == nullptr) return true;
  if (o != this) {
    const bool ok = o->LockExclusive(Wait);
    if (ok) {
      TakeOwnerState(*o);
      TrackWrites(*o);
    }
    return ok;
  }
  if (LockFile == nullptr) return true;
  // Without a lock file the call still counts a write lock, so that UnlockWrite pairs with it.
  const Cardinal losses = ShareLossesNoted();
  FFolderAskedUnderLock = false;
  const bool outermost = OutermostTableLock(), fresh = FreshTableLock() || (FOwnJournalLeft && outermost);
  bool ok = LockFile->TryLockExclusive(Wait);
  ForgetEarlierShareLoss(ok && fresh);
  if (ok) TrackWrites(*this);
  if (ok && outermost) FollowReplacedFiles();
  ok = ok && RollBackAfterFreshWriteLock(fresh) == 0;
  if (ok) ChangeTest();
  if (!ok) ReportLockFailure(losses);
  return ok;
}

SmallInt TVmxRelation::LockRecord() {
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (LockFile == nullptr) return 0;
  const Cardinal losses = ShareLossesNoted();
  Integer locked = FCurrentRecNo;
  SmallInt r = o->LockFile->LockRecord(locked);
  if (r == 0) o->ChangeTest();
  // The lock was taken on the number the record had before the follow: when another connection's
  // delete moved the record to another number, the lock goes to that number (and follows again).
  // A record deleted elsewhere keeps the lock on its old number: its caller refuses the write.
  while (r == 0 && FCurrentRecNo != locked && FCurrentRecNo > 0 && !FCurrentDeletedElsewhere) {
    o->LockFile->UnlockRecord();
    locked = FCurrentRecNo;
    r = o->LockFile->LockRecord(locked);
    if (r == 0) o->ChangeTest();
  }
  // A lock the lost share refused is not held elsewhere: the caller reports the lost share.
  if (r != 0 && ShareLossesNoted() != losses) return errShareLost;
  return r < 0 ? SmallInt(-r) : r;
}

Cardinal TVmxRelation::LockRegistrations() {
  TVmxRelation* o = Owner();
  return o == nullptr || o->LockFile == nullptr ? 0 : o->LockFile->ReRegistrations();
}

SmallInt TVmxRelation::UnlockRecord() {
  TVmxRelation* o = Owner();
  if (o == nullptr || o->LockFile == nullptr) return 0;
  return o->LockFile->UnlockRecord();
}

SmallInt TVmxRelation::UnlockRead() {
  TVmxRelation* o = Owner();
  if (o == nullptr || o->LockFile == nullptr) return 0;
  return o->LockFile->UnlockRead();
}

SmallInt TVmxRelation::UnlockWrite() {
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (o != this) {
    HandStateToOwner(*o);
    SealWrites(*o);
    if (FSyncFailed) {
      o->FSyncFailed = true;
      FSyncFailed = false;
    }
    return o->UnlockWrite();
  }
  if (LockFile == nullptr) return 0;
  // Before the outermost write lock goes, everything written under it reaches the files: dirty
  // index pages, index headers, the record count and the published counts. The next holder (in
  // this process or another) reads only what is on disk.
  if (LockFile->WriteCount() == 1) {
    if (FDirty && IsOpen()) FlushChanges(true);
    // The auto-increment number drawn under this write lock is in the synced table file now.
    GiveBackHeldResource();
    // Everything the write changed is in the files now: its journal goes. A write whose files
    // could not be synced is taken back from its journal instead.
    if (FWriteTransaction) {
      if (WriteMetFailure())
        TakeBackUnsyncedTransaction();
      else
        CommitWriteTransaction();
    }
  }
  SealWrites(*this);
  return LockFile->UnlockWrite();
}

SmallInt TVmxRelation::LockSharedResource(Byte Resource, bool Acquire, bool BumpChangeCounter) {
  TVmxRelation* o = Owner();
  if (o == nullptr || o->LockFile == nullptr) return 0;
  // What the resource guarded (the next auto-increment value in the table file's header) reaches
  // the file server before the resource goes, as every write does before the write lock goes: the
  // next program to take the resource reads the value from the server, and a value still only in
  // this machine's cache would be drawn there a second time.
  // When the sync fails, the number may be drawn again elsewhere: the write that would use it is
  // taken back as not synced (writing the value again could put back an older one).
  const bool syncing = !Acquire && (Rights & 0x0200) != 0 && DataFile->Stream() != nullptr && FolderIsRemote();
  if (syncing && Resource == 1 && o == this) {
    // Held back already: this release only ends a nested hold, the held one still guards the value.
    if (FResourceHeldForWrite) return LockFile->LockSharedResource(1, false, false);
    // While this connection holds the write lock in a status change, the resource would go back
    // only with the write lock's release anyway, and that comes after the write's flush, which
    // syncs the table file with the value in it: the resource is kept until then (one sync the
    // fewer). The write lock's release (or the number given back, or the close) lets go of it.
    if (LockFile->WriteLockCarriesGiveBacks()) {
      FResourceHeldForWrite = true;
      return 0;
    }
  }
  if (syncing && DataFile->Stream()->SyncData() != 0) {
    FSyncFailed = true;
    ReportError(3, DataFile->Stream()->FileName());
  }
  const SmallInt r = o->LockFile->LockSharedResource(Resource, Acquire, BumpChangeCounter);
  // A resource guards writes made without the write lock (the next auto-increment value in the
  // table file's header): they are noted too.
  if (r == 0 && Acquire) TrackWrites(*o);
  return r;
}

void TVmxRelation::GiveBackHeldResource() {
  if (!FResourceHeldForWrite) return;
  FResourceHeldForWrite = false;
  // Nothing left to sync when the write's flush synced the table file already.
  if (DataFile->Stream() != nullptr && DataFile->Stream()->SyncData() != 0) {
    FSyncFailed = true;
    ReportError(3, DataFile->Stream()->FileName());
  }
  if (LockFile != nullptr) LockFile->LockSharedResource(1, false, false);
}

void TVmxRelation::RegisterWaiter() {
  TVmxRelation* o = Owner();
  if (o != nullptr && o->LockFile != nullptr) o->LockFile->AddWaiter();
}

void TVmxRelation::UnregisterWaiter() {
  TVmxRelation* o = Owner();
  if (o != nullptr && o->LockFile != nullptr) o->LockFile->RemoveWaiter();
}

void TVmxRelation::MoveRecordLocks(Integer OldRecNo, Integer NewRecNo) {
  TVmxRelation* o = Owner();
  if (o != nullptr && o->LockFile != nullptr) o->LockFile->RenumberRecordLock(OldRecNo, NewRecNo);
}

void TVmxRelation::PublishCounts() {
  TVmxRelation* o = Owner();
  if (o == nullptr || o->LockFile == nullptr || !o->LockFile->IsOpen()) return;
  o->LockFile->SetChangeInfo(o->DataFile->RecordCount, Byte(std::max<SmallInt>(o->IndexCount, 0)));
}

void TVmxRelation::CheckForChanges() {
  TVmxRelation* o = Owner();
  if (o == nullptr) return;
  if (o != this) {
    o->CheckForChanges();
    return;
  }
  if (!OpenComplete || LockFile == nullptr) return;
  // One read of the counter answers "nothing new" without the header lock.
  if (LockFile->ChangedSinceSeen() && LockFile->CanLockHeader()) ChangeTest();
}

// ---- Following another connection's changes -----------------------------------------------------

SmallInt TVmxRelation::ReadIndexDirectoryFromFile(std::vector<std::string>& Names) {
  TVmxLowFile* s = DataFile->Stream();
  if (s == nullptr) return -seOpen;
  std::vector<Byte> dir(std::size_t(IndexDirSize(DataFile->Level)));
  const SmallInt r = s->ReadAt(RecordCountOffset(DataFile->Level) + 8, Word(dir.size()), 0, dir.data());
  if (r != 0) return r;
  Names.clear();
  // Names beyond the fifth of a level-1 table live in the ".cin" file, which the data file reads
  // with its header; they are kept from the list in memory.
  DecodeIndexDirectory(dir.data(), DataFile->Level, nullptr, Names);
  if (DataFile->Level == 1 && IndexDirectoryCount(dir.data()) > int(Names.size())) {
    for (std::size_t i = Names.size(); i < DataFile->IndexNames.size() && int(i) < IndexDirectoryCount(dir.data()); ++i)
      Names.push_back(DataFile->IndexNames[i]);
  }
  return 0;
}

// Makes the index objects 1..n follow Names (the directory on disk): objects of names no longer
// listed are closed and freed, new names get new objects, and the order becomes the directory's.
// When two objects carry one name (an index made again after its file was lost), the later one --
// the new index -- is kept.
void TVmxRelation::AdoptIndexDirectory(const std::vector<std::string>& Names) {
  std::array<TIndexFile*, MaxRelationIndexes> old = Indexes;
  std::array<TIndexFile*, MaxRelationIndexes> next{};
  next[0] = old[0];
  old[0] = nullptr;
  const int n = std::min<int>(int(Names.size()), MaxRelationIndexes - 1);
  for (int i = 1; i <= n; ++i) {
    for (int j = MaxRelationIndexes - 1; j >= 1; --j) {
      if (old[std::size_t(j)] != nullptr && CollateText(old[std::size_t(j)]->FileName, Names[std::size_t(i - 1)]) == 0 &&
          old[std::size_t(j)]->FileName.size() == Names[std::size_t(i - 1)].size()) {
        next[std::size_t(i)] = old[std::size_t(j)];
        old[std::size_t(j)] = nullptr;
        break;
      }
    }
  }
  for (auto* idx : old) {
    if (idx == nullptr) continue;
    idx->Close(false);
    delete idx;
  }
  Indexes = next;
  IndexCount = SmallInt(n);
  bool failed = false;
  for (int i = 1; i <= n; ++i) {
    if (Indexes[std::size_t(i)] != nullptr) continue;
    SetupIndexObject(i, "", failed, "");
    if (!failed) Indexes[std::size_t(i)]->FileName = Names[std::size_t(i - 1)].substr(0, 44);
  }
  DataFile->IndexNames.assign(Names.begin(), Names.begin() + n);
}

void TVmxRelation::FollowChanges(Integer Counter, Integer RecordCount, Integer AIndexCount,
                                 bool FolderLooked) {
  if (FFollowing) return;
  FFollowing = true;
  ClearLinkTextCache();
  DataFile->RecordCount = RecordCount;
  // When every change since the last one followed was made by a connection of this process, which
  // said what it wrote, only that is read again: a status change elsewhere in the program then
  // costs the pages it wrote, not every index page this connection had read.
  std::vector<std::shared_ptr<const TVmxWriteSet>> sets;
  const bool own = !FFilesReplaced && AIndexCount == IndexCount && Counter == LockFile->ChangeCounter() &&
                   LockFile->WritesSinceSeen(sets) && FollowOwnProcessWrites(sets);
  if (!own) {
    // The protocol says only that the table changed. Where the system follows the files' writes
    // (a local folder: every program writing to it runs on this machine), a file no write reached
    // since this connection last read it anew keeps what was read from it: another program's
    // change of one record's plain fields leaves the index pages and the notes as they were. On a
    // network folder the writes of programs on other desks are never reported.
    const bool anew = FFilesReplaced || AIndexCount != IndexCount || FolderIsRemote();
    // The first question looks at the watch's events (one look serves the process's every
    // question), unless that was done under this lock already.
    bool look = !FolderLooked;
    auto unwritten = [&](std::size_t File, TqzFileSystemStream* S) {
      Int64 now = -1;
      if (!anew && S != nullptr && S->IsOpen() && S->FileSystem() != nullptr) {
        now = S->FileSystem()->FileWriteGeneration(S->Handle(), S->FileName(), look);
        look = false;
      }
      const bool same = !anew && now >= 0 && now == FWrittenAt[File];
      FWrittenAt[File] = now;
      return same;
    };
    if (!unwritten(0, DataFile->Stream())) DataFile->ClearCache();
    // A table file put in place of the one this connection had open holds its own count, which
    // the lock file never published.
    if (FDataFileReplaced && DataFile->Stream() != nullptr) DataFile->ReadRecordCount();
    FFilesReplaced = false;
    FDataFileReplaced = false;
    DataFile->ForgetNextAutoInc();
    if (AIndexCount != IndexCount && LockRead() == 0) {
      // Another connection added or removed an index: the directory on disk is taken over.
      std::vector<std::string> names;
      if (ReadIndexDirectoryFromFile(names) == 0) AdoptIndexDirectory(names);
      UnlockRead();
    }
    // An index's header is read again when the index is next used: an operation that leaves an
    // index alone (a check-in changes the record of one index's key) reads nothing of it. The
    // records of an index-only table are counted by its index's header: read now.
    for (int i = 0; i <= IndexCount; ++i) {
      TIndexFile* idx = Indexes[std::size_t(i)];
      if (idx == nullptr || !idx->Opened) continue;
      if (i < MaxRelationIndexes && unwritten(std::size_t(kFirstIndexWrites + i), idx->Tree()->Stream())) continue;
      if (IsIndexOnly()) {
        FollowIndexHeader(*idx, Counter);
        if (idx->Tree()->Error() != 0) ReportError(2, idx->FileName);
      } else {
        idx->ForgetHeader(RecordCount);
      }
    }
    if (MemoFile->IsOpen() && !unwritten(1, MemoFile->Stream())) MemoFile->Refresh();
    if (BlobFile->IsOpen() && !unwritten(2, BlobFile->Stream())) BlobFile->Refresh();
  }
  LockFile->SeenChangeCounter = Counter;

  // Every entry of the record-move journal written before the counter value last followed was read
  // then (entries are written only under the write lock, whose release steps the counter). When
  // every step since was this process's and none wrote an entry, there is nothing new to read, and
  // the journal's size need not be asked of the server. Otherwise it is opened only when it holds
  // entries this connection has not followed yet.
  const bool noNewEntries = own && std::none_of(sets.begin(), sets.end(), [](const auto& Set) {
    return std::any_of(Set->Files.begin(), Set->Files.end(),
                       [](const TVmxFileWrites& F) { return F.File == kMoveJournalWrites; });
  });
  const Int64 size = LockFile->IsOpen() && !noNewEntries ? FollowedJournalSize(Counter) : -1;
  TVmxLowFile* j = size >= 0 ? LockFile->JournalForReading(size) : nullptr;
  if (j != nullptr) {
    bool repositioned = false;
    // The entries not followed yet come in as few transfers as the stream allows, not one each:
    // on a network folder every read is a round trip to the server.
    constexpr Int64 kEntriesRead = 8 * 8190;
    std::vector<Byte> entries;
    Int64 entriesAt = 0;
    while (size >= 0 && Int64(LockFile->JournalStartSize) + 8 <= size) {
      const Int64 at = LockFile->JournalStartSize;
      if (at < entriesAt || at + 8 > entriesAt + Int64(entries.size())) {
        entries.resize(std::size_t(std::min<Int64>((size - at) / 8 * 8, kEntriesRead)));
        if (j->ReadAt(at, Word(entries.size()), 0, entries.data()) != 0) break;
        entriesAt = at;
      }
      const Byte* e = entries.data() + (at - entriesAt);
      const Integer gap = LeGetInteger(e), old = LeGetInteger(e + 4);
      const Integer r = FCurrentRecNo;
      if (r != 0 && r == gap) {
        repositioned = true;
        FCurrentDeletedElsewhere = true;
        switch (AccessOrder) {
          case aoRecordNumber:
            FCurrentRecNo = r < DataFile->RecordCount ? r + 1 : r - 1;
            break;
          case aoMarked: {
            SmallInt st = 0;
            Integer n = MarkListNext(Marks, r, st);
            if (st != 0) n = MarkListPrior(Marks, r, st);
            FCurrentRecNo = st == 0 ? n : 0;
            break;
          }
          default: {
            TIndexFile* idx = Indexes[std::size_t(CurrentIndex)];
            if (idx != nullptr && IndexReady(CurrentIndex, false)) {
              TVmxKeyBuffer k = KeyBuffer;
              SmallInt fr = idx->FindKey(k);
              if (fr != 0) fr = idx->FindLast(k);
              if (fr == 0) {
                KeyBuffer = k;
                FCurrentRecNo = k.RecNo();
              }
            }
            break;
          }
        }
        // The record that took the gap's number is the one that followed in record order.
        if (AccessOrder == aoRecordNumber && FCurrentRecNo == gap && old != gap) FCurrentRecNo = gap;
      } else if (r != 0 && r == old) {
        FCurrentRecNo = gap;
        if (AccessOrder == aoIndex) KeyBuffer.SetRecNo(gap);
      }
      if (RecordMovedHook) RecordMovedHook(Handle(), gap, old);
      MarkListDelete(Marks, gap);
      if (old != gap) MarkListReplace(Marks, old, gap);
      LockFile->JournalStartSize += 8;
    }
    // During an append the buffer is the caller's new record, not the current record's copy: the
    // append stores it and makes it the current record, so the record moved to is not read in.
    if (repositioned && FCurrentRecNo > 0 && !FAppending) ReadCurrentRecord();
  }
  if (TableChangedHook && Services != nullptr) TableChangedHook(Services->SessionNo, Slot, 0);
  FFollowing = false;
}

namespace {
// The identity of the file Stream has open, for the images a lock file keeps; false when the
// stream is closed or its file system cannot tell without asking the system.
bool FollowedFileOf(TqzFileSystemStream* Stream, Int64 At, TVmxLockFile2::TFollowedFile& File) {
  if (Stream == nullptr || !Stream->IsOpen() || Stream->FileSystem() == nullptr) return false;
  File.At = At;
  return Stream->FileSystem()->HandleIdentity(Stream->Handle(), File.Device, File.Inode);
}
}  // namespace

// Both sessions of a program follow another program's change to the same counter value: the
// index headers one of them read then are the ones the other would read (nobody writes them while
// the counter stays), so the second takes them. The file is matched by its identity, not its
// name: a file made anew under the name is read again.
void TVmxRelation::FollowIndexHeader(TIndexFile& Idx, Integer Counter) {
  TVmxBTree* tree = Idx.Tree();
  // Only a program with another connection to the table shares what one of them read.
  const bool shared = LockFile->NeighbourListed();
  TVmxLockFile2::TFollowedFile file;
  if (shared && FollowedFileOf(tree->Stream(), 0, file)) {
    const auto page = LockFile->FollowedImage(Counter, file);
    if (page && tree->TakeHeaderPage(*page, Idx.Description.Data(), IndexDescriptionSize, KeyDescSize)) return;
  }
  std::vector<Byte> page;
  tree->ReadHeaderAndDescription(Idx.Description.Data(), IndexDescriptionSize, KeyDescSize, shared ? &page : nullptr);
  if (tree->Error() == 0 && !page.empty() && FollowedFileOf(tree->Stream(), 0, file))
    LockFile->NoteFollowedImage(Counter, file, std::move(page));
}

void TVmxRelation::ReadIndexHeaderAgain(TIndexFile& Idx) {
  if (LockFile != nullptr && LockFile->IsOpen())
    FollowIndexHeader(Idx, LockFile->SeenChangeCounter);
  else
    Idx.Tree()->ReadHeaderAndDescription(Idx.Description.Data(), IndexDescriptionSize, KeyDescSize);
  if (Idx.Tree()->Error() != 0) ReportError(2, Idx.FileName);
}

// Entries are appended only under the write lock, whose release steps the counter: at one counter
// value the journal has one size.
Int64 TVmxRelation::FollowedJournalSize(Integer Counter) {
  Int64 size = LockFile->FollowedJournalSize(Counter);
  if (size >= 0) return size;
  size = LockFile->JournalSize();
  if (size >= 0) LockFile->NoteFollowedJournalSize(Counter, size);
  return size;
}

bool TVmxRelation::FollowOwnProcessWrites(const std::vector<std::shared_ptr<const TVmxWriteSet>>& Sets) {
  // The writes of every set, gathered per file of this connection: 0 the table file, 1 the memo
  // file, 2 the blob file, 3 + i index i.
  constexpr int kFirstIndex = 3;
  std::vector<TVmxFileWrites> parts(std::size_t(kFirstIndex + MaxRelationIndexes));
  std::array<const std::string*, MaxRelationIndexes> indexNames{};
  // An index this connection has not opened yet holds nothing to drop; it is still matched, so
  // that its writes are not taken for a file this connection does not know.
  for (int i = 0; i <= IndexCount && i < MaxRelationIndexes; ++i)
    if (Indexes[std::size_t(i)] != nullptr) indexNames[std::size_t(i)] = &IndexWriteName(i);
  for (const auto& set : Sets) {
    for (const TVmxFileWrites& f : set->Files) {
      // Entries of the record-move journal: read by FollowChanges.
      if (f.File == kMoveJournalWrites) continue;
      int part = -1;
      if (f.File == "data") part = 0;
      else if (f.File == "memo") part = 1;
      else if (f.File == "blob") part = 2;
      for (int i = 0; part < 0 && i < MaxRelationIndexes; ++i)
        if (indexNames[std::size_t(i)] != nullptr && *indexNames[std::size_t(i)] == f.File) part = kFirstIndex + i;
      // A file this connection does not know (an index it has not opened, another spelling):
      // everything is read again, as after another program's change.
      if (part < 0) return false;
      TVmxFileWrites& p = parts[std::size_t(part)];
      if (f.Whole) p.Whole = true;
      // The writes of later sets come after those of earlier ones.
      p.LogComplete = p.LogComplete && f.LogComplete && !p.Whole;
      if (p.LogComplete) p.Log.insert(p.Log.end(), f.Log.begin(), f.Log.end());
      else p.Log.clear();
      if (!p.Whole) p.Ranges.insert(p.Ranges.end(), f.Ranges.begin(), f.Ranges.end());
      if (p.Ranges.size() > TVmxWriteLog::MaxRanges) p.Whole = true;
      if (p.Whole) p.Ranges.clear();
    }
  }
  // The next auto-increment value is read again only when it is used, as after another program's
  // change: a value taken from the file now would also let a number this connection gives back
  // (an insert cancelled) be the one the writer drew meanwhile.
  const TVmxFileWrites& data = parts[0];
  if (data.Whole) {
    DataFile->ClearCache();
    DataFile->ForgetNextAutoInc();
  } else if (data.Written() && DataFile->FollowWrites(data)) {
    // The header (with the next auto-increment value) was written.
    DataFile->ForgetNextAutoInc();
  }
  for (int i = 0; i <= IndexCount && i < MaxRelationIndexes; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    const TVmxFileWrites& p = parts[std::size_t(kFirstIndex + i)];
    if (idx == nullptr || !idx->Opened || !p.Written()) continue;
    // A header left to be read again still is: the pages held since are dropped with it.
    if (idx->HeaderStale())
      idx->ForgetHeader(DataFile->RecordCount);
    else if (p.Whole)
      idx->Tree()->ReadHeaderAndDescription(idx->Description.Data(), IndexDescriptionSize, KeyDescSize);
    else
      idx->Tree()->DropWrittenPages(p.Ranges, p.LogComplete ? &p.Log : nullptr, idx->Description.Data(),
                                    IndexDescriptionSize, KeyDescSize);
    if (idx->Tree()->Error() != 0) ReportError(2, idx->FileName);
  }
  // The blocks kept outside what was written stay.
  if (MemoFile->IsOpen() && parts[1].Written()) parts[1].Whole ? MemoFile->Refresh() : MemoFile->Refresh(parts[1].Ranges);
  if (BlobFile->IsOpen() && parts[2].Written()) parts[2].Whole ? BlobFile->Refresh() : BlobFile->Refresh(parts[2].Ranges);
  return true;
}

// ---- Flushing ------------------------------------------------------------------------------------

void TVmxRelation::FlushChanges(bool WriteHeader) {
  if (DataFile->IsOpen() && (DataFile->OpenMode & 3) != 0) {
    if (WriteHeader && DataFile->WriteRecordCount() != 0) ReportError(2, TableFullName());
    for (int i = FirstIndex(); i <= IndexCount; ++i) {
      TIndexFile* idx = Indexes[std::size_t(i)];
      if (idx == nullptr || !idx->Opened) continue;
      // An index this write left alone, whose header is still to be read again after another
      // connection's change: that connection wrote the record count it published as its entry
      // count, and the count is still that.
      if (idx->HeaderStale() && DataFile->RecordCount >= 0 && DataFile->RecordCount == idx->StaleRecordCount()) continue;
      idx->EnsureHeader();
      if (DataFile->RecordCount >= 0) idx->Description.SetEntryCount(DataFile->RecordCount);
      idx->WriteDescription(false);
    }
    if (LockFile != nullptr && LockFile->IsOpen()) PublishCounts();
  }
  FDirty = false;
  // Rights $0200 makes every write reach the file server before the write lock goes, so that the
  // next holder (a program on another desk reading through its own copy of the share) finds it
  // there. Each file written since the last flush is synced through its open handle (one call a
  // file): closing and opening the table's files again would give the same and cost about ninety
  // calls a status change. In a folder on a local drive every process shares the system's one copy
  // of the file: a write is seen by all at once, and nothing is forced.
  if ((Rights & 0x0200) == 0 || !FolderIsRemote()) {
    // Every thousandth flush still closes the files, as the engine always has.
    if (FlushCounter < 1000) {
      ++FlushCounter;
      return;
    }
    DataFile->CloseStream();
    for (int i = FirstIndex(); i <= IndexCount; ++i) {
      TIndexFile* idx = Indexes[std::size_t(i)];
      if (idx != nullptr && idx->Opened && idx->Tree()->Stream() != nullptr) idx->CloseStream();
    }
    if (BlobFile->IsOpen()) BlobFile->CloseStream();
    if (MemoFile->IsOpen()) MemoFile->CloseStream();
    FlushCounter = 0;
    return;
  }
  // A sync that fails means the server does not have the write (a full disk or quota there, a
  // lost connection): the write must not be reported done, nor its journal deleted.
  std::string failed;
  auto sync = [&](TqzFileSystemStream* S) {
    if (S != nullptr && S->SyncData() != 0 && failed.empty()) failed = S->FileName();
  };
  sync(DataFile->Stream());
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx != nullptr && idx->Opened) sync(idx->Tree()->Stream());
  }
  if (BlobFile->IsOpen()) sync(BlobFile->Stream());
  if (MemoFile->IsOpen()) sync(MemoFile->Stream());
  if (!failed.empty()) {
    FSyncFailed = true;
    ReportError(3, failed);
  }
}

bool TVmxRelation::TakeWriteLost() {
  TVmxRelation* o = Owner();
  if (o == nullptr) return false;
  const bool lost = o->FWriteLost || o->FSyncFailed || FSyncFailed;
  o->FWriteLost = false;
  return lost;
}

bool TVmxRelation::WriteMetFailure() const {
  // A call the lost share failed may have been a write that reached the file in part, or one that
  // undid a part of the change in place (an index's key taken out again): the files are not known
  // to hold all of the change nor none of it. Only the journal can tell, as after a kill.
  return FSyncFailed || FFileLosses != FLossesAtWriteStart;
}

void TVmxRelation::TakeBackUnsyncedTransaction() {
  // A call the lost share failed may be one whose failure nothing reported (an index header
  // written at the flush): the write's caller hears why it is taken back. That is the lost share,
  // counted by the streams, also when its note on the thread is gone by now (a lock granted
  // since, the share answering again for a moment).
  if (!FSyncFailed && FFileLosses != FLossesAtWriteStart) ReportError(errShareLost, TableFullName());
  FSyncFailed = false;
  FWriteLost = true;
  // What the take-back meets on its way (a system index it makes anew from the records) is not
  // why the write failed: the caller hears the write's own failure.
  std::optional<TVmxErrorState> failure;
  if (Services != nullptr) failure = static_cast<const TVmxErrorState&>(*Services);
  // The journal holds the record count and the old image of every record the transaction
  // overwrote: restoring them (and rebuilding the indexes from the records) gives the table as it
  // was before, which the server may still take.
  const Cardinal losses = ShareLossesNoted();
  const SmallInt r = RollbackTransaction();
  if (FDirty && IsOpen()) FlushChanges(true);
  if (failure) static_cast<TVmxErrorState&>(*Services) = *failure;
  if (r == 0 && !FSyncFailed && ShareLossesNoted() == losses) {
    CommitWriteTransaction();
  } else {
    // Neither the write nor its undo is known to be on the server: the journal stays, and the
    // next connection to take the table's lock (this one included) rolls it back. This one's next
    // lock may come while its released lock is still held for it (not fresh from the file): it
    // looks for the journal all the same, in the folder itself.
    FOwnJournalLeft = true;
    FJournalAbsentKnown = false;
    FJournalHeadWaiting = false;
    FJournalFileWaiting = false;
    FStoredAlone = false;
    Journal->CloseFile();
    InTransaction = false;
    FWriteTransaction = false;
    FinishTransactionChains(false);
  }
  // The error stays the one the failed sync reported, naming the file the server did not take.
  FSyncFailed = false;
}

void TVmxRelation::ForgetIndexHeaders() {
  for (int i = 0; i <= IndexCount && i < MaxRelationIndexes; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx != nullptr && idx->Opened) idx->Tree()->ForgetHeaderOnDisk();
  }
}

bool TVmxRelation::FolderIsRemote() {
  if (FolderRemote == 2) {
    std::string dir;
    TableDirectory(dir);
    FolderRemote = IsNetworkDrive(dir) ? 1 : 0;
  }
  return FolderRemote == 1;
}

// ---- Connecting ----------------------------------------------------------------------------------

SmallInt TVmxRelation::ConnectLockFile() {
  std::string dir;
  TableDirectory(dir);
  if (PathInList(Services->LocalPaths, dir, false, false)) {
    LockFile->NoLockFile = true;
    return 0;
  }
  const bool useLockFile =
      (Rights & 0x0100) != 0 ? PathInList(Services->NetPaths, dir, true, IsNetworkDrive(dir)) : true;
  if (!useLockFile) return 0;
  if (Services->ConnectionId == 0) {
    ReportError(107, "");
    return 107;
  }
  if (Services->ConnectionName.empty()) Services->ConnectionName = "Conn" + std::to_string(Random(999) + 1);
  LockFile->OnNetworkFolder = FolderIsRemote();
  // Open reads the table's header under a read lock next: the registration takes it along.
  return LockFile->Open(dir + DataFile->FileName, IsRelationTable, Services->ConnectionName,
                        Services->ConnectionId, true);
}

// ---- Record-move journal writer ------------------------------------------------------------------

bool TVmxRelation::AppendJournalEntry(Integer Gap, Integer Old) {
  TVmxRelation* o = Owner();
  if (o == nullptr || o->LockFile == nullptr || !o->LockFile->IsOpen()) return true;
  TVmxLowFile* j = o->LockFile->JournalStream();
  if (j == nullptr) return true;
  const Int64 size = j->Size();
  if (size < 0) return false;
  // Entries are whole: a torn tail from a crashed writer is overwritten.
  const Int64 at = size - size % 8;
  Byte e[8];
  LePutInteger(e, Gap);
  LePutInteger(e + 4, Old);
  // Noted before the write: a write that fails half-way may still have reached the file.
  TVmxWriteLog& log = o->LockFile->Writes();
  log.Add(log.FileIndex(kMoveJournalWrites), at, 8, e);
  if (j->WriteAt(at, 8, 0, e) != 0) {
    // A part that reached the file is no whole entry: readers pass over it and the next entry is
    // written over it.
    return false;
  }
  o->LockFile->JournalStartSize = Integer(at + 8);
  if (Old != Gap) MoveRecordLocks(Old, Gap);
  return true;
}

// ---- Transactions --------------------------------------------------------------------------------

// The journal's name takes the table file's name as it is spelled in the folder, so that every
// connection makes and looks for the same spelling, however it spelled the table's name. When the
// table's name as given is that spelling (folder included), a look for the journal needs no search
// of the folder: see JournalLeftBehind.
std::string TVmxRelation::TransactionFileName() const {
  const std::string table = DataFile->GetFullName();
  if (FJournalNameFor == table && !FJournalName.empty()) return FJournalName;
  std::string leaf = DataFile->FileName;
  TqzFileSystem* fs = DataFile->FileSystem;
  FJournalNameSpelled = fs != nullptr && fs->LookUpSpelledName(table) == 1;
  if (!FJournalNameSpelled && fs != nullptr) {
    TqzFindFileRec rec;
    if (fs->FindFirst(table, 0, rec)) leaf = rec.Name;
    fs->FindClose(rec);
  }
  const std::size_t dot = leaf.rfind('.');
  FJournalName = DataFile->Directory + (dot == std::string::npos ? leaf : leaf.substr(0, dot)) + ".tra";
  FJournalNameFor = table;
  return FJournalName;
}

void TVmxRelation::NoteTableSpelling(const std::string& OnDisk) {
  const std::size_t dot = OnDisk.rfind('.');
  FJournalNameFor = DataFile->GetFullName();
  FJournalNameSpelled = OnDisk == DataFile->FileName;
  FJournalName = DataFile->Directory + (dot == std::string::npos ? OnDisk : OnDisk.substr(0, dot)) + ".tra";
}

SmallInt TVmxRelation::StartTransaction() {
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (o != this) return o->StartTransaction();
  if (FWriteTransaction) {
    // A transaction started inside a write that is already journalled: the journal becomes the
    // caller's, and with it the write lock it holds until commit or rollback.
    const SmallInt r = LockWrite();
    if (r != 0) return r;
    FWriteTransaction = false;
    return 0;
  }
  if (InTransaction) return 0;
  // The write lock is held until commit or rollback; taking it follows what others changed, so the
  // count saved below is the table's real count.
  SmallInt r = LockWrite();
  if (r != 0) return r;
  FLossesAtWriteStart = FFileLosses;
  r = CreateJournal();
  InTransaction = r == 0;
  if (!InTransaction) UnlockWrite();
  return r;
}

SmallInt TVmxRelation::CommitTransaction() {
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (o != this) return o->CommitTransaction();
  if (!InTransaction || FWriteTransaction) return 0;
  // Everything the transaction wrote reaches the files before its journal goes: a kill between
  // the two must find the journal.
  if (FDirty && IsOpen() && LockFile != nullptr && LockFile->WriteCount() == 1) FlushChanges(true);
  if (WriteMetFailure()) {
    TakeBackUnsyncedTransaction();
    FWriteLost = false;
    UnlockWrite();
    return 3;
  }
  InTransaction = false;
  EndJournal();
  FinishTransactionChains(true);
  UnlockWrite();
  if (FWriteLost) {
    FWriteLost = false;
    return 3;
  }
  return 0;
}

SmallInt TVmxRelation::RollbackTransaction() {
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (o != this) return o->RollbackTransaction();
  SmallInt r = LockWrite();
  if (r != 0) return r;
  // A head still waiting protects nothing written yet; it is written all the same, so that the
  // rollback below reads the journal as it always does.
  if (InTransaction && WriteJournalHead() != 0) {
    UnlockWrite();
    return -seWrite;
  }
  if (!Journal->IsOpen()) Journal->OpenFile(TransactionFileName(), 66);
  Int64 size = Journal->Size();
  if (size <= 3) {
    UnlockWrite();
    return 0;
  }
  const Int64 entry = Int64(DataFile->RecordSize) + 4;
  // An entry cut short by a crash was never followed by the write it protects: it is skipped.
  size = 4 + ((size - 4) / entry) * entry;
  SmallInt err = 0;
  std::vector<Byte> image(DataFile->RecordSize);
  while (err == 0 && size > 4) {
    size -= entry;
    Byte off[4];
    err = Journal->ReadAt(size, 4, 0, off);
    if (err == 0) err = Journal->ReadAt(size + 4, DataFile->RecordSize, 0, image.data());
    if (err == 0 && DataFile->Stream() != nullptr)
      err = DataFile->Stream()->WriteAt(LeGetInteger(off), DataFile->RecordSize, DataFile->TableKey, image.data());
  }
  if (err == 0) {
    Byte b[4];
    err = Journal->ReadAt(0, 4, 0, b);
    if (err == 0) {
      DataFile->RecordCount = LeGetInteger(b);
      err = DataFile->WriteRecordCount();
    }
    Journal->CloseFile();
    DataFile->ClearCache();
    // The dead write may have changed index headers this connection never read: each is written
    // whole at the next flush.
    ForgetIndexHeaders();
    // Every index is made from the restored records, also one the write left unsound. Until
    // that is done the journal stays: it is all that says the indexes must be made again.
    err = RebuildIndexes(true);
  }
  // Chains written inside the transaction belong to records that are gone again.
  if (err == 0) {
    DiscardBlockWrites();
    FinishTransactionChains(false);
  }
  FDirty = true;
  PublishCounts();
  UnlockWrite();
  return SmallInt(err < 0 ? err : -err);
}

SmallInt TVmxRelation::RecoverTransaction(bool* NoJournal, bool ListedAbsent) {
  if (NoJournal != nullptr) *NoJournal = false;
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (o != this) return o->RecoverTransaction(NoJournal, ListedAbsent);
  TqzFileSystem* fs = DataFile->FileSystem;
  // Called by the lock file before the table file is open (a sweep during Open's first lock):
  // Open itself recovers once the structure is known.
  if (fs == nullptr || Journal == nullptr || !IsOpen() || DataFile->RecordSize == 0) return 0;
  const std::string name = TransactionFileName();
  if (ListedAbsent || !fs->FileExists(name)) {
    if (NoJournal != nullptr) *NoJournal = true;
    return 0;
  }
  // This connection's own journal is never rolled back from here, nor while it follows another
  // connection's change (the next fresh lock finds the journal).
  if (InTransaction || FFollowing) return 0;
  // A live connection in a transaction holds the write lock: without it the journal is orphaned.
  const bool fresh = FreshTableLock();
  if (!LockFile->TryLockWrite()) return 0;
  TrackWrites(*this);
  // Like every write lock, this one follows first what other connections changed since this one
  // last looked: the release below steps the change counter and notes the new value as seen, so
  // a change not followed now would never be, and the next write of this connection would write
  // its stale index pages over other connections' keys. (The journal may well be gone by now:
  // the short wait for the lock can end with a live writer's release.)
  if (fresh) FollowReplacedFiles();
  ChangeTest();
  const SmallInt r = RollBackLeftJournal();
  if (LockFile->WriteCount() == 1 && FDirty && IsOpen()) FlushChanges(true);
  SealWrites(*this);
  LockFile->UnlockWrite();
  return r;
}

SmallInt TVmxRelation::RollBackLeftJournal() {
  const std::string name = TransactionFileName();
  bool lookFailed = false;
  if (!JournalFileThere(name, lookFailed)) return lookFailed ? -seRead : 0;
  // The dead writer's own writes were never noted here: the other connections of the process
  // read everything again after this rollback.
  if (LockFile != nullptr && LockFile->IsOpen()) LockFile->Writes().SetEverything();
  Journal->OpenFile(name, 66);
  const SmallInt r = RollbackTransaction();
  Journal->CloseFile();
  if (r == 0 && Journal->DeleteFile() == 0) FOwnJournalLeft = false;
  return r;
}

// ---- Writes as transactions of their own ----------------------------------------------------------
//
// An append, post or delete changes the table file (the record, and for a delete the record moved
// into the gap), every index, the memo and blob files and the header counts, in many writes. A
// process killed between two of them would leave indexes that disagree with the records. So each
// write under a write lock is journalled like a transaction: the journal holds the record count
// and the old image of every record overwritten, and its rollback (the one a dead connection's
// transaction gets) restores the records and the count and rebuilds the indexes from the records.
//
// Only the order of the writes matters, not their reaching the disk: the journal is written before
// the first change it protects and deleted only after the last one (dirty index pages, headers,
// counts) was written, still under the write lock. Chains that the write gives up are freed after
// the journal is gone; chains it wrote come from blocks the memo and blob files reserve first (see
// ReserveBlocks). A kill can therefore leave unused blocks, never a chain that two records share or
// a record pointing into the free list.

void TVmxRelation::ReportWriteNotBegun() {
  // The table's own file gone with its folder: that, not the journal, is what the user must hear.
  if (ReportMissingFile(DataFile->GetFullName())) return;
  ReportError(3, TableFullName());
  TVmxRelation* o = Owner();
  // A full disk's error, or the missing rights', names the journal already; the missing rights'
  // names the table too.
  if (Services != nullptr && IsNoWriteRightsError(Services->LastError))
    Services->LastErrorText = FormatEngineError(3, TableFullName()) + ": " + Services->LastErrorText;
  else if (Services != nullptr && o != nullptr && !o->FJournalRefusal.empty() &&
           !IsRefusedWriteError(Services->LastError))
    Services->LastErrorText += ": " + o->FJournalRefusal;
}

SmallInt TVmxRelation::RefusalCondition(Integer Cause) {
  // A link planted where a file of the table's belongs is refused as a file the user may not write
  // is: the change is refused, and the message names the link.
  if (Cause == Integer(ERROR_ACCESS_DENIED) || Cause == Integer(ERROR_WRITE_PROTECT) ||
      Cause == Integer(ERROR_STOPPED_ON_SYMLINK))
    return errNoWriteRights;
  if (Cause == Integer(ERROR_DISK_FULL)) return errDiskFull;
  if (Cause == Integer(ERROR_PATH_NOT_FOUND)) return errFolderUnreachable;
  return 0;
}

std::string TVmxRelation::DescribeRefusal(Integer Cause, const std::string& File) {
  if (Cause == Integer(ERROR_ACCESS_DENIED) || Cause == Integer(ERROR_WRITE_PROTECT))
    return "no permission to write " + File;
  if (Cause == Integer(ERROR_DISK_FULL)) return "the disk is full, writing " + File;
  if (Cause == Integer(ERROR_PATH_NOT_FOUND)) return "the folder of " + File + " is not there";
  if (Cause == Integer(ERROR_STOPPED_ON_SYMLINK))
    return File + " is a symbolic link, not a file of the programs' own (remove it)";
  return {};
}

SmallInt TVmxRelation::BeginWriteTransaction(bool Waiting) {
  // Every append, post and delete begins here: a write the full disk refused in an earlier one is
  // not this one's cause.
  ForgetDiskFull();
  TVmxRelation* o = Owner();
  if (o == nullptr) return 0;
  if (o != this) return o->BeginWriteTransaction();
  // A write taken back earlier was reported by its own operation (or was refused before it asked):
  // its flag is not this write's.
  if (!InTransaction) FWriteLost = false;
  if (InTransaction || !IsOpen() || IsReadOnly() || IsIndexOnly() || Journal == nullptr) return 0;
  // A journal of this connection's that is still to be rolled back would be written over.
  if (FOwnJournalLeft) return -seWrite;
  FLossesAtWriteStart = FFileLosses;
  const SmallInt r = CreateJournal(Waiting);
  if (r != 0) return r;
  InTransaction = true;
  FWriteTransaction = true;
  return 0;
}

// The journal stays open until the transaction ends: every record image goes to its end, which is
// kept here, without opening the file or asking its size again. When the journal's name is known
// to be spelled as every connection spells it, the folder is not searched for other spellings.
// Every connection opens or deletes a journal only under the table's write lock, which this one
// holds from here until the journal is deleted: nobody else can have it open, so the file system
// need not look for other handles when it makes and deletes it.
SmallInt TVmxRelation::CreateJournal(bool Waiting) {
  FJournalFileWaiting = false;
  FStoredAlone = false;
  if (!Waiting) {
    const SmallInt r = MakeJournalFile();
    if (r != 0) {
      FJournalEnd = 0;
      FJournalHeadWaiting = false;
      return r;
    }
  }
  FJournalFileWaiting = Waiting;
  // The head waits for the first change it protects; every file that change can touch opens the
  // gate first (a clone's table file is gated at its write lock).
  GateStreams(*this);
  LePutInteger(FJournalHead, DataFile->RecordCount);
  FJournalHeadWaiting = true;
  FJournalEnd = 4;
  return 0;
}

SmallInt TVmxRelation::MakeJournalFile() {
  const std::string name = TransactionFileName();
  // Noted before the file is made: a creation that fails half-way may leave it.
  NoteOwnJournal(true);
  // The journal takes the table's group and permission bits (see TqzNewFilesLike).
  const TVmxLowFile* table = DataFile->Stream();
  const TqzNewFilesLike like(DataFile->FileSystem, DataFile->GetFullName(), table != nullptr ? table->Handle() : -1);
  if (FJournalNameSpelled)
    Journal->CreateUncontended(name, 0x42);
  else
    Journal->CreateNew(name, 0x42, 63);
  const SmallInt r = Journal->LastError();
  if (r == 0) return 0;
  FJournalRefusal = DescribeRefusal(DataFile->FileSystem->GetLastError(), name);
  Journal->CloseFile();
  Journal->DeleteFile();
  return SmallInt(r < 0 ? r : -r);
}

SmallInt TVmxRelation::MakeWaitingJournal() {
  SmallInt e = MakeJournalFile();
  if (e != 0) return e;
  FJournalFileWaiting = false;
  FJournalEnd = 4;
  if (FStoredAlone) {
    // The head goes with the image in one transfer.
    e = AppendRecordImage(FAloneOffset, FAloneImage.data());
    if (e == 0) FStoredAlone = false;
  }
  return e;
}

bool TVmxRelation::MayStoreRecordAlone(const Byte* Old, Integer RecNo) {
  if (Owner() != this || InTransaction || FDirty || !FOldChains.empty() || !FNewChains.empty()) return false;
  // A database in one file writes its pages its own way.
  if (dynamic_cast<TqzOSFileSystem*>(DataFile->FileSystem) == nullptr) return false;
  // The record must reach the file whole or not at all: it lies in one page of the system's cache
  // and, on a network folder, in one request of the client to the file server (a client whose
  // requests are smaller than a page could send a longer write in pieces, and die between them).
  Int64 unit = 4096;
  if (FolderIsRemote()) {
    const Int64 requests = DataFile->Stream() ? DataFile->FileSystem->HandleTransferUnit(DataFile->Stream()->Handle()) : 0;
    if (requests < 512) return false;
    unit = std::min(unit, requests);
  }
  const Int64 at = DataFile->HeaderSize + Int64(RecNo - 1) * DataFile->RecordSize;
  if (at / unit != (at + DataFile->RecordSize - 1) / unit) return false;
  for (int i = FirstIndex(); i <= IndexCount; ++i) {
    if (!IndexReady(i, false)) continue;
    TVmxKeyBuffer oldKey, newKey;
    if (!BuildOldAndNewKeys(i, Old, RecNo, oldKey, newKey)) return false;
  }
  // A folder that would refuse the journal refuses this write too, so that a read-only folder
  // takes no change at all rather than some.
  return FolderTakesNewFiles(DataFile->GetFullName());
}

SmallInt TVmxRelation::WriteJournalHead() {
  // The record stored alone passes; any other change makes the journal that waits first.
  if (FWritingAlone) return 0;
  if (FJournalFileWaiting) {
    if (const SmallInt e = MakeWaitingJournal(); e != 0) return e;
  }
  if (!FJournalHeadWaiting) return 0;
  SmallInt e = 0;
  if (!Journal->IsOpen()) e = Journal->OpenFile(TransactionFileName(), 66);
  if (e == 0) e = Journal->WriteAt(0, 4, 0, FJournalHead);
  if (e != 0) {
    Journal->CloseFile();
    return e < 0 ? e : SmallInt(-e);
  }
  FJournalHeadWaiting = false;
  return 0;
}

SmallInt TVmxRelation::AppendRecordImage(Integer Offset, const Byte* Image) {
  if (FJournalFileWaiting) {
    if (const SmallInt w = MakeWaitingJournal(); w != 0) return w;
  }
  SmallInt e = 0;
  const std::string name = TransactionFileName();
  // An image written to a journal that is no longer at its name (deleted or replaced meanwhile)
  // would reach no rollback: the handle is given up and the name opened again. The journal of a
  // write of its own was made by that write, under the write lock held since; of the programs on
  // the folder only one that took this connection for dead deletes it (after rolling it back), and
  // while this connection still holds its registration in the lock file nobody can have: the look
  // is left out then. A transaction's journal, which lives as long as its caller wants, is always
  // looked at.
  const bool madeByThisWrite = FWriteTransaction && LockFile != nullptr && LockFile->RegistrationHeld();
  if (Journal->IsOpen() && !madeByThisWrite && !DataFile->FileSystem->IsHandleAtPath(Journal->Handle(), name))
    Journal->CloseFile();
  if (!Journal->IsOpen()) {
    // Closed after a failed transfer: the end is asked from the file again.
    e = Journal->OpenFile(name, 66);
    FJournalEnd = e == 0 ? Journal->Size() : -1;
  }
  if (e == 0 && !FJournalHeadWaiting && FJournalEnd < 4) e = -seWrite;
  // The entry in one transfer, after the head when that still waits (the file is empty then).
  const std::size_t head = FJournalHeadWaiting ? 4 : 0;
  std::vector<Byte> entry(head + 4 + DataFile->RecordSize);
  if (head != 0) std::memcpy(entry.data(), FJournalHead, 4);
  LePutInteger(entry.data() + head, Offset);
  std::memcpy(entry.data() + head + 4, Image, DataFile->RecordSize);
  const Int64 at = head != 0 ? 0 : FJournalEnd;
  if (e == 0) e = Journal->WriteAt(at, Word(entry.size()), 0, entry.data());
  if (e == 0) {
    FJournalHeadWaiting = false;
    FJournalEnd = at + Int64(entry.size());
  } else {
    Journal->CloseFile();
  }
  return e;
}

void TVmxRelation::NoteOwnJournal(bool Left) {
  if (LockFile != nullptr && LockFile->IsOpen()) LockFile->Writes().NoteJournal(Left);
}

// Deletes the journal of a transaction whose writes are all in the files; false when the file is
// still there. A journal that cannot be deleted is emptied instead (an empty journal takes nothing
// back): left with its entries, the next lock would roll the finished write back. When it cannot
// be emptied either, the write is reported as failed, since the next lock will take it back.
bool TVmxRelation::DeleteFinishedJournal() {
  if (Journal->CloseAndDeleteFile() == 0) return true;
  const std::string name = TransactionFileName();
  bool lookFailed = false;
  if (!JournalFileThere(name, lookFailed) && !lookFailed) return true;
  bool emptied = false;
  if (Journal->OpenFile(name, 66) == 0) {
    emptied = Journal->Truncate(0) == 0 && Journal->SyncData() == 0;
    Journal->CloseFile();
  }
  if (!emptied) {
    FWriteLost = true;
    ReportError(3, name);
    // The write is in the files, and so is its journal: whoever takes the table's lock next takes
    // the write back, this connection too (its next lock looks in the folder).
    FOwnJournalLeft = true;
    FJournalAbsentKnown = false;
  }
  return false;
}

bool TVmxRelation::JournalFileThere(const std::string& Name, bool& LookFailed) {
  TqzFileSystem* fs = DataFile->FileSystem;
  fs->SetLastError(0);
  const bool there = fs->FileExists(Name);
  // A look the lost share failed tells nothing: taken for "no journal", a journal still there
  // would be counted gone (a finished write's, or one still to be rolled back).
  LookFailed = !there && fs->GetLastError() == Integer(ERROR_NETNAME_DELETED);
  if (LookFailed) NoteShareLost(Name);
  return there;
}

void TVmxRelation::EndJournal() {
  FJournalHeadWaiting = false;
  FStoredAlone = false;
  FAloneImage.clear();
  // A journal still waiting was never made: there is nothing to delete.
  if (FJournalFileWaiting) {
    FJournalFileWaiting = false;
    return;
  }
  NoteOwnJournal(!DeleteFinishedJournal());
}

void TVmxRelation::CommitWriteTransaction() {
  EndJournal();
  InTransaction = false;
  FWriteTransaction = false;
  FinishTransactionChains(true);
}

bool TVmxRelation::OutermostTableLock() const {
  return OpenComplete && !FRecovering && !InTransaction && LockFile->IsOpen() && LockFile->ReadCount() == 0 &&
         LockFile->WriteCount() == 0;
}

bool TVmxRelation::FreshTableLock() const {
  return OpenComplete && !FRecovering && !InTransaction && LockFile->IsOpen() && LockFile->TableLockState() == 0;
}

// Asked at every fresh table lock. A journal is made and deleted only by a connection holding the
// write lock, so one left by a connection that died was made before this lock was taken: the
// folder's watch, asked after taking it, has seen it. When FollowReplacedFiles asked the watch of
// the journal's folder under this lock, the watch's answer needs no question of its own, and
// there is no look at the folder at all.
//
// On a network folder, where every look is a round trip to the file server and no watch answers,
// the change counter answers instead once a look has found no journal. A journal is made and
// deleted only by a connection holding the write lock, and this connection has just been granted
// a table lock from the file, which no connection gets while another holds the write lock. So a
// journal there now was left by a writer that no longer holds its lock, and every way a write lock
// ends steps the counter: giving it up does, and a writer that died stays registered with its write
// lock (which keeps every other lock from being granted) until a sweep clears it, and the sweep
// steps the counter for it. While the counter stands where it stood at a look that found no
// journal, no write lock was held since that look, and no journal can have been left. A look that
// finds one is made again at every lock until one finds none (a rollback that could not have the
// write lock leaves the journal, and the counter perhaps unmoved). A registration made anew may
// be in a lock file made anew whose counter repeats old values: the noted value is then not used.
//
// The counter may also have moved since the look by writes of this process alone (this
// connection's own, or another session's): every step from the noted value to the one read now
// then has the write set its release published, which tells whether the writer's journal was
// still there. When none was, every write lock held since the look was given up by a live
// connection that had deleted its journal first (a dead writer's step is the sweep's, which
// publishes no set), and no journal can have been left: the noted value moves on without a look.
bool TVmxRelation::JournalLeftBehind(bool Search) {
  FJournalLookFailed = false;
  const bool remote = LockFile != nullptr && LockFile->IsOpen() && IsOpen() && FolderIsRemote();
  if (!Search && remote && FJournalAbsentKnown && LockFile->Registrations() == FJournalAbsentRegistration &&
      (LockFile->ChangeCounter() == FJournalAbsentAt || LockFile->StepsLeftNoJournal(FJournalAbsentAt))) {
    FJournalAbsentAt = LockFile->ChangeCounter();
    FFolderAskedUnderLock = false;
    return false;
  }
  const bool found = LookForLeftJournal(Search);
  if (!found && !FJournalLookFailed) FOwnJournalLeft = false;
  FJournalAbsentKnown = remote && !found && !FJournalLookFailed;
  if (FJournalAbsentKnown) {
    FJournalAbsentAt = LockFile->ChangeCounter();
    FJournalAbsentRegistration = LockFile->Registrations();
  }
  return found;
}

bool TVmxRelation::LookForLeftJournal(bool Search) {
  FJournalLookFailed = false;
  if (!IsOpen() || DataFile->RecordSize == 0 || IsIndexOnly()) {
    FFolderAskedUnderLock = false;
    return false;
  }
  TqzFileSystem* fs = DataFile->FileSystem;
  fs->SetLastError(0);
  const bool found = LookForJournalFile(Search);
  // A look that failed tells nothing: taken for "no journal", a dead writer's journal would be
  // written over by this connection's own write, and rolled back over it later.
  if (!found && fs->GetLastError() == Integer(ERROR_NETNAME_DELETED)) {
    FJournalLookFailed = true;
    NoteShareLost(TransactionFileName());
  }
  return found;
}

bool TVmxRelation::LookForJournalFile(bool Search) {
  const bool asked = FFolderAskedUnderLock;
  FFolderAskedUnderLock = false;
  const std::string name = TransactionFileName();
  TqzFileSystem* fs = DataFile->FileSystem;
  if (Search || !FJournalNameSpelled) return fs->FileExists(name);
  // A network folder has no watch to answer (asking whether it has one costs calls to the server
  // at every look): the name itself is looked for. Its folder is the table file's, which this
  // connection keeps open there under its name as spelled: a name not there says no journal,
  // without a second look at the folder.
  if (FolderIsRemote()) {
    const Integer there = fs->LookUpNameInKnownFolder(name);
    return there < 0 ? fs->FileExistsAsSpelled(name) : there == 1;
  }
  const TqzFileSystemStream* table = DataFile->Stream();
  const std::size_t cut = name.find_last_of("/\\");
  const bool sameFolder = asked && table != nullptr && cut != std::string::npos &&
                          table->FileName().size() > cut &&
                          table->FileName().compare(0, cut + 1, name, 0, cut + 1) == 0 &&
                          table->FileName().find_first_of("/\\", cut + 1) == std::string::npos;
  const Integer watched = fs->WatchedSpelledName(name, !sameFolder);
  return watched < 0 ? fs->FileExistsAsSpelled(name) : watched == 1;
}

SmallInt TVmxRelation::RecoverLeftJournal() {
  FRecovering = true;
  SmallInt r = LockFile->LockWrite();
  if (r == 0) {
    TrackWrites(*this);
    FollowReplacedFiles();
    ChangeTest();
    r = RollBackLeftJournal();
    if (LockFile->WriteCount() == 1 && FDirty && IsOpen()) FlushChanges(true);
    SealWrites(*this);
    LockFile->UnlockWrite();
  }
  FRecovering = false;
  return r;
}
