// Construction, opening, creating, closing and renaming of a relation's table.
#include "engine/storage/VmxRelation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzCompoundFile.h"
#include "engine/storage/qzFileSystem.h"
#include "framework/os/Files.h"
#include "framework/rtl/Exceptions.h"

namespace {

std::atomic<TVmxRelationLanguage*> gLanguage{nullptr};
std::atomic<TVmxLockFileFactory> gLockFileFactory{nullptr};

TVmxLockFile2* NewLockFile(TqzFileSystem* FileSystem) {
  const TVmxLockFileFactory f = gLockFileFactory.load();
  return f != nullptr ? f(FileSystem) : new TVmxLockFile2(FileSystem);
}

void SplitName(const std::string& Path, std::string& Dir, std::string& Base, std::string& Ext) {
  const std::size_t slash = Path.find_last_of("/\\");
  Dir = slash == std::string::npos ? std::string() : Path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    Base = name;
    Ext.clear();
  } else {
    Base = name.substr(0, dot);
    Ext = name.substr(dot);
  }
}


}  // namespace

std::function<void(Word, Word, Word)> TableChangedHook;
std::function<void(TRelationHandle, Integer, Integer)> RecordMovedHook;
std::function<void(TRelationHandle)> TableEmptiedHook;

void SetRelationLanguage(TVmxRelationLanguage* Language) { gLanguage.store(Language); }
TVmxRelationLanguage* RelationLanguage() { return gLanguage.load(); }
void SetLockFileFactory(TVmxLockFileFactory Factory) { gLockFileFactory.store(Factory); }

// What the handle routines of the relation list ask of a relation.
class TVmxRelationInspector : public TRelationInspector {
 public:
  bool IsOpen(const TVmxRelation* R) const override { return R->IsOpen(); }
  TRelationHandle BaseHandle(const TVmxRelation* R) const override { return R->BaseHandle; }
  Integer FieldCount(const TVmxRelation* R) const override { return R->DataFile ? R->DataFile->FieldCount : 0; }
  TVmxMarkList* Marks(TVmxRelation* R) const override { return &R->Marks; }
};

namespace {
const TVmxRelationInspector gInspector;
}  // namespace

// ---- Construction --------------------------------------------------------------------------------

TVmxRelation::TVmxRelation(TVmxServices* AServices)
    : Services(AServices), DataFile(std::make_unique<TVmxDataFile>()) {
  // The relation list learns about relations from the first one made; until then it holds none.
  if (RelationInspector() == nullptr) SetRelationInspector(&gInspector);
  MarkListInit(Marks);
  MemoFile = new TVmxMemoFile();
  BlobFile = new TVmxBlobFile();
  if (Services != nullptr && Services->OSFileSystem != nullptr) {
    LockFile = NewLockFile(Services->OSFileSystem);
  }
  if (LockFile != nullptr) {
    LockFile->OnTableError = [this](Integer Code, const std::string& Arg) { ReportError(Code, Arg); };
    LockFile->OnDeadConnection = [this](TVmxLockFile2*, Integer) { RecoverTransaction(); };
    LockFile->OnTableUnlocked = [](TVmxLockFile2*, bool) {};
  }
}

TVmxRelation* TVmxRelation::CreateLike(TVmxRelation& Source, TVmxServices* AServices, Word Level) {
  auto* R = new TVmxRelation(AServices);
  R->DataFile = TVmxDataFile::CreateLike(*Source.DataFile, Level);
  R->DisplayIndex = Source.DisplayIndex;
  R->LastSystemIndex = Source.LastSystemIndex;
  R->LinkMaster = Source.LinkMaster;
  R->LinkKey = Source.LinkKey;
  R->UniqueIndication = Source.UniqueIndication;
  R->AccessOrder = Source.AccessOrder;
  R->BaseHandle = Source.BaseHandle;
  R->MemoFile->CopySettings(*Source.MemoFile);
  R->BlobFile->CopySettings(*Source.BlobFile);
  R->IndexCount = R->DataFile->HasAutoInc ? 2 : 0;
  for (int i = R->DataFile->HasAutoInc ? 0 : 1; i <= R->IndexCount; ++i) {
    if (Source.Indexes[std::size_t(i)] != nullptr) {
      auto* idx = new TIndexFile(*Source.Indexes[std::size_t(i)], R->DataFile->FileSystem);
      idx->Description = Source.Indexes[std::size_t(i)]->Description;
      R->Indexes[std::size_t(i)] = idx;
    }
  }
  R->Rights = Source.Rights;
  R->IsRelationTable = Source.IsRelationTable;
  R->LinkTextCursor = Source.LinkTextCursor;
  R->LinkTextCache = Source.LinkTextCache;
  R->InTransaction = Source.InTransaction;
  return R;
}

TVmxRelation* TVmxRelation::CreateClone(TVmxRelation& Source, TVmxServices* AServices) {
  auto* R = new TVmxRelation(AServices);
  // A clone works on its owner's objects: it frees only its data file.
  delete R->MemoFile;
  delete R->BlobFile;
  delete R->LockFile;
  R->FOwnsFiles = false;
  R->BaseHandle = Source.Handle();
  R->CurrentIndex = Source.CurrentIndex;
  R->LinkIndex = Source.LinkIndex;
  R->LinkKey = Source.LinkKey;
  R->LastSystemIndex = Source.LastSystemIndex;
  R->UniqueIndication = Source.UniqueIndication;
  R->Indexes = Source.Indexes;
  R->IndexCount = Source.IndexCount;
  R->MemoFile = Source.MemoFile;
  R->BlobFile = Source.BlobFile;
  R->KeyBuffer = Source.KeyBuffer;
  R->Rights = Source.Rights;
  R->IsRelationTable = Source.IsRelationTable;
  R->LinkTextCache = Source.LinkTextCache;
  R->LockFile = Source.LockFile;
  R->Journal = Source.Journal;
  R->AccessOrder = Source.AccessOrder == aoMarked ? aoRecordNumber : Source.AccessOrder;
  R->InTransaction = Source.InTransaction;
  return R;
}

TVmxRelation::~TVmxRelation() {
  if (IsOpen()) Close();
  if (FOwnsFiles) {
    FreeIndexObjects(false);
    delete LockFile;
    delete MemoFile;
    delete BlobFile;
    delete Journal;
  }
  MarkListClear(Marks);
}

void TVmxRelation::FreeIndexObjects(bool CloseFiles) {
  for (auto& idx : Indexes) {
    if (idx == nullptr) continue;
    if (CloseFiles) idx->Close(false);
    delete idx;
    idx = nullptr;
  }
  IndexCount = 0;
}

TRelationHandle TVmxRelation::Handle() const {
  return Services == nullptr ? 0 : TRelationList::MakeHandle(SmallInt(Services->SessionNo), Slot);
}

TVmxRelation* TVmxRelation::Owner() {
  if (BaseHandle == 0) return this;
  const TRelationHandle root = RootRelationHandle(BaseHandle);
  return root == 0 ? nullptr : RelationList->GetRelation(root);
}

void TVmxRelation::GetTableName(std::string& Name) const {
  std::string dir, ext;
  SplitName(DataFile->FileName, dir, Name, ext);
}

void GetTableFileName(TVmxRelation& Relation, std::string& Name) { Name = Relation.DataFile->FileName; }

// A table inside a compound file has its lock files in the operating system's folder of that file.
void TVmxRelation::TableDirectory(std::string& Dir) const {
  if (Services != nullptr && !Services->DirectoryDatabase && Services->OSFileSystem != nullptr &&
      dynamic_cast<TqzCompoundFileIntf*>(DataFile->FileSystem) != nullptr) {
    Dir = Services->OSFileSystem->BaseDir();
    if (!Dir.empty() && Dir.back() != '/' && Dir.back() != '\\') Dir += '/';
    return;
  }
  Dir = DataFile->Directory;
}

std::string TVmxRelation::FileBase() const {
  std::string base;
  GetTableName(base);
  return DataFile->Directory + base;
}

void TVmxRelation::ReportError(Integer Code, const std::string& Arg) {
  if (Services != nullptr) Services->SetError(Code, Arg);
}

// Error 95 "Index is damaged", its text naming the index file and the table, so that the message
// a program shows tells which index to rebuild. An index whose file is not there at all keeps the
// error number but is told as missing, so the user does not look for a fault in a file.
void TVmxRelation::ReportDamagedIndex(const std::string& IndexFile, bool Missing) {
  if (Services == nullptr) return;
  // A tree whose files went away under it (the folder renamed, a share unmounted) reads as a tree
  // with no pages: that is no fault of the index, and a user told so would repair a sound file.
  // (An index file missing beside its table is told below.)
  if (IndexFile.find_first_of("/\\") == std::string::npos && ReportMissingFile(DataFile->GetFullName())) return;
  Services->SetError(TIndexFile::DamagedError, IndexFile);
  if (Missing) Services->LastErrorText = "Index file is missing";
  std::string table = TableFullName();
  const std::size_t slash = table.find_last_of("/\\");
  if (slash != std::string::npos) table.erase(0, slash + 1);
  Services->LastErrorText += ": " + IndexFile + " (" + table + ")";
}

// A file of the table that is not there any more: error 15 naming its folder when the folder
// itself cannot be reached (the user looks for the folder or the share, not for a damaged file),
// otherwise error 37 naming the file. False (nothing reported) while the file is there.
bool TVmxRelation::ReportMissingFile(const std::string& File) {
  TqzFileSystem* fs = DataFile->FileSystem;
  if (Services == nullptr || fs == nullptr) return false;
  fs->SetLastError(0);
  if (fs->FileExists(File)) return false;
  // A look the lost share failed finds nothing missing: the share is what is gone.
  if (fs->GetLastError() == Integer(ERROR_NETNAME_DELETED)) {
    NoteShareLost(File);
    Services->SetError(errShareLost, File);
    return true;
  }
  const std::size_t slash = File.find_last_of("/\\");
  const bool osFolder = dynamic_cast<TqzCompoundFileIntf*>(fs) == nullptr;
  const std::string folder = slash != std::string::npos ? File.substr(0, slash) : std::string();
  if (osFolder && !folder.empty() && !DirectoryExists(folder)) {
    Services->SetError(errFolderUnreachable, folder);
    if (Services->LastError == -errFolderUnreachable)
      Services->LastErrorText = "The folder \"" + folder + "\" cannot be reached (" + File.substr(slash + 1) + ")";
  } else {
    Services->SetError(FileNotFoundError, File);
  }
  return true;
}

void TVmxRelation::ReportUnreadRecord(Integer RecNo) {
  if (Services == nullptr) return;
  if (ReportMissingFile(DataFile->GetFullName())) return;
  ReportError(2, TableFullName());
  const TVmxLowFile* f = DataFile->Stream();
  const Integer cause = f != nullptr ? f->SystemError() : 0;
  std::string why;
  if (cause == Integer(ERROR_HANDLE_EOF)) {
    why = "record " + std::to_string(RecNo) + " is past the file's end (the table counts " +
          std::to_string(DataFile->RecordCount) + " records)";
  } else if (cause != 0) {
    why = SysErrorMessage(DWORD(cause));
    if (!why.empty() && why.back() == '.') why.pop_back();
  }
  if (!why.empty()) Services->LastErrorText += ": " + why;
}

SmallInt TVmxRelation::DamagedWalk(int Index) {
  TIndexFile* idx = Index >= 0 && Index < MaxRelationIndexes ? Indexes[std::size_t(Index)] : nullptr;
  if (idx == nullptr) {
    ReportDamagedIndex(TableFullName());
  } else {
    // An index that could not be opened may simply be gone.
    const bool missing = idx->Damaged != 0 && DataFile->FileSystem != nullptr &&
                         !DataFile->FileSystem->FileExists(idx->Directory + idx->FileName);
    ReportDamagedIndex(idx->FileName, missing);
  }
  return TIndexFile::DamagedError;
}

// ---- Index objects -------------------------------------------------------------------------------

void TVmxRelation::SetupIndexObject(int Index, const std::string& BaseName, bool& Failed,
                                    const std::string& Extension) {
  Failed = false;
  if (Index < 0 || Index >= MaxRelationIndexes) {
    Failed = true;
    return;
  }
  TIndexFile*& idx = Indexes[std::size_t(Index)];
  if (idx == nullptr) idx = new TIndexFile(DataFile->FileSystem);
  std::string name;
  if (DataFile->Level >= 2) {
    name = BaseName.substr(0, 40) + Extension;
  } else {
    std::string dir, base, ext;
    SplitName(BaseName, dir, base, ext);
    name = base.substr(0, 8) + Extension.substr(0, 4);
  }
  idx->FileName = name.substr(0, 44);
  idx->Directory = DataFile->Directory;
  idx->OpenMode = idx->FileName.find(".$") != std::string::npos ? 66 : DataFile->OpenMode;
  idx->TableKey = DataFile->TableKey;
  idx->Less = &TVmxRelation::KeyLessCallback;
  idx->LessSelf = this;
  // An index read inside a step or a scan that holds the table's read lock already only runs the
  // change test; locking once more would count up and down at every key. One bit per read under
  // way on this index, innermost lowest, tells its release whether it took a lock to give back.
  auto nestedReads = std::make_shared<UInt64>(0);
  idx->LockProc = [this, nestedReads](Byte Mode) {
    if (Mode == 1) return LockWrite();
    bool nested = false;
    const SmallInt r = LockReadForStep(nested);
    if (r == 0) *nestedReads = (*nestedReads << 1) | (nested ? 1 : 0);
    return r;
  };
  idx->UnlockProc = [this, nestedReads](Byte Mode) {
    if (Mode == 1) {
      UnlockWrite();
      return;
    }
    const bool nested = (*nestedReads & 1) != 0;
    *nestedReads >>= 1;
    if (!nested) UnlockRead();
  };
  idx->HeaderProc = [this](TIndexFile& Index) { ReadIndexHeaderAgain(Index); };
  idx->ErrorProc = [this](SmallInt Error, const std::string& FileName) {
    if (Error == TIndexFile::DamagedError)
      ReportDamagedIndex(FileName);
    else
      ReportError(Error, FileName);
  };
}

void TVmxRelation::SetupSystemIndexes() {
  std::string base;
  GetTableName(base);
  const bool autoInc = DataFile->HasAutoInc;
  LastSystemIndex = autoInc ? 1 : 0;
  bool failed = false;
  for (int f = 1; f <= DataFile->FieldCount; ++f) {
    const TVmxFieldDesc& d = DataFile->Desc(f);
    if (d.FieldType != vftLink || !FieldHasStorage(d) || (d.Flags & vffNullMarker)) continue;
    if (LastSystemIndex + 1 >= MaxRelationIndexes) break;
    ++LastSystemIndex;
    std::string ext = ".in";
    ext += char('0' + (LastSystemIndex - (autoInc ? 1 : 0)));
    SetupIndexObject(LastSystemIndex, base, failed, ext);
    if (failed) continue;
    TVmxKeyDesc k;
    k.SetPart(1, Word(f), 4, vftLink);
    Indexes[LastSystemIndex]->Description.KeyDesc = k;
  }
  if (autoInc) {
    SetupIndexObject(0, base, failed, ".inr");
    TVmxKeyDesc k0;
    k0.SetPart(1, Word(DataFile->AutoIncField), 4, vftAutoInc);
    Indexes[0]->Description.KeyDesc = k0;
    SetupIndexObject(1, base, failed, ".id");
    std::memcpy(Indexes[1]->Description.KeyDesc.Bytes, DataFile->IndicationKey.data(), KeyDescSize);
  }
  if (IndexCount < LastSystemIndex) IndexCount = LastSystemIndex;
}

bool TVmxRelation::SystemKeyDesc(int Index, TVmxKeyDesc& Desc) {
  if (Index > LastSystemIndex) return false;
  const bool autoInc = DataFile->HasAutoInc;
  Desc = TVmxKeyDesc();
  if (autoInc && Index == 0) {
    Desc.SetPart(1, Word(DataFile->AutoIncField), 4, vftAutoInc);
    return true;
  }
  if (autoInc && Index == 1) {
    std::memcpy(Desc.Bytes, DataFile->IndicationKey.data(), KeyDescSize);
    return true;
  }
  int n = autoInc ? 1 : 0;
  for (int f = 1; f <= DataFile->FieldCount; ++f) {
    const TVmxFieldDesc& d = DataFile->Desc(f);
    if (d.FieldType != vftLink || !FieldHasStorage(d) || (d.Flags & vffNullMarker)) continue;
    if (++n == Index) {
      Desc.SetPart(1, Word(f), 4, vftLink);
      return true;
    }
  }
  return false;
}

// ---- Opening -------------------------------------------------------------------------------------

void TVmxRelation::AssignFileSystem() {
  TqzFileSystem* fs = Services->FileSystemFor(DataFile->Directory);
  if (fs == nullptr) fs = Services->OSFileSystem;
  DataFile->FileSystem = fs;
  if (FOwnsFiles) {
    MemoFile->SetFileSystem(fs);
    BlobFile->SetFileSystem(fs);
  }
  std::string full;
  if (fs != nullptr) fs->ExpandFileName(DataFile->GetFullName(), full);
  if (!full.empty()) DataFile->SetFileName(full);
  if (FOwnsFiles && fs != nullptr) {
    delete Journal;
    Journal = new TVmxLowFile(fs);
    Journal->SetNeverRangeLocked(true);
  }
  if (FOwnsFiles && LockFile == nullptr && Services->OSFileSystem != nullptr) {
    LockFile = NewLockFile(Services->OSFileSystem);
    LockFile->OnTableError = [this](Integer Code, const std::string& Arg) { ReportError(Code, Arg); };
    LockFile->OnDeadConnection = [this](TVmxLockFile2*, Integer) { RecoverTransaction(); };
  }
}

SmallInt TVmxRelation::Open() {
  ForgetShareLost();
  AssignFileSystem();
  const std::string full = TableFullName();
  if (DataFile->FileSystem == nullptr || LockFile == nullptr) {
    ReportError(37, full);
    return -37;
  }
  const bool mayWrite = (Rights & 0x000F) != 0;
  Byte mode = mayWrite ? 66 : 64;
  // Whether the table file is there is not asked first (a call to the file server at every open):
  // the open of the table file under the registration tells, with the same error 37, and the lock
  // file made for a missing table goes with the registration. Only a registration that fails asks,
  // so that a missing table is still told as such.
  OpenComplete = false;
  // A registration this session set aside for this table name is taken over with its locks.
  const bool adopted = Services->HeldRegistration != nullptr && Services->HeldRegistrationTable == full;
  if (adopted) {
    delete LockFile;
    LockFile = Services->HeldRegistration;
    Services->HeldRegistration = nullptr;
    LockFile->OnTableError = [this](Integer Code, const std::string& Arg) { ReportError(Code, Arg); };
    LockFile->OnDeadConnection = [this](TVmxLockFile2*, Integer) { RecoverTransaction(); };
  }
  const SmallInt c = adopted ? SmallInt(0) : ConnectLockFile();
  if (c != 0 && !DataFile->FileSystem->FileExists(full)) {
    OpenComplete = true;
    // The look failed on a share that is lost: no table is missing, the folder is out of reach.
    ReportError(GetLastError() == ERROR_NETNAME_DELETED ? errShareLost : 37, full);
    return -37;
  }
  if (c != 0) {
    // Lock-file results are mapped by their absolute value: the stream reports negated numbers,
    // the connection check a positive one.
    Integer mapped;
    switch (c < 0 ? -c : c) {
      case 5: mapped = 115; break;
      case 107: mapped = 107; break;
      case 6: mapped = 110; break;
      case 7: mapped = 141; break;
      case 8: mapped = 142; break;
      case 3: mapped = 160; break;
      default: mapped = 106; break;
    }
    OpenComplete = true;
    ReportError(mapped, full);
    // "Error in login" has no place for a name: the table and what refused its lock file follow.
    if (mapped == 106 && Services != nullptr) {
      const std::string why = DescribeRefusal(LockFile->RefusalCause(), LockFile->RefusedFile());
      Services->LastErrorText += ": \"" + full + "\"";
      if (!why.empty()) Services->LastErrorText += ": " + why;
      // The number stays the login's; what refused the lock file goes up beside it as a code.
      Services->LastRefusal = RefusalCondition(LockFile->RefusalCause());
    }
    return SmallInt(-mapped);
  }
  const bool shared = LockFile->IsOpen();
  // The files are opened from here on, under this registration.
  NoteFilesLookedAt();
  // Without a lock file the table is used exclusively; the file system's share emulation keeps
  // every other handle (of this process or another) out while it is open.
  if (!shared) mode = (mayWrite && !LockFile->NoLockFile) ? 18 : 16;

  bool readLocked = false;
  bool oldMemo = false;
  // The files are opened under the read lock (or used alone): their sizes cannot change between
  // an open and the look right after it.
  std::optional<TWritersKeptAway> kept;
  try {
    const SmallInt l = LockRead();
    if (l != 0) RaiseEngineError(SmallInt(l < 0 ? l : -l), full);
    readLocked = true;
    kept.emplace();
    DataFile->OpenMode = mode;
    // A header whose record count the file's size contradicts is repaired only by a connection that
    // holds the write lock (or uses the table alone).
    DataFile->RepairAllowed = !shared;
    SmallInt r = DataFile->ReadHeader();
    if (r == -21 && shared && mayWrite) {
      if (LockWrite() == 0) {
        DataFile->RepairAllowed = true;
        r = DataFile->ReadHeader();
        UnlockWrite();
      }
    }
    DataFile->RepairAllowed = false;
    if (r != 0) RaiseEngineError(r, full);
    const Integer ld = Services->SetLanguageDriver(DataFile->DriverId);
    if (ld < 0) RaiseEngineError(SmallInt(ld), DataFile->DriverId);
    if (DataFile->HasMemo && !DataFile->HasBlockMemos()) {
      oldMemo = true;
      RaiseEngineError(0, full);
    }
    AccessOrder = aoRecordNumber;
    IndexCount = 0;
    bool failed = false;
    const auto names = DataFile->IndexNames;
    for (std::size_t i = 0; i < names.size() && i + 1 < MaxRelationIndexes; ++i) {
      SetupIndexObject(int(i + 1), "", failed, "");
      if (failed) RaiseEngineError(-99, full);
      Indexes[i + 1]->FileName = names[i].substr(0, 44);
      IndexCount = SmallInt(i + 1);
    }
    if (names.size() > 15) IndexCount = 0;
    DisplayIndex = IndexCount > 0 ? 1 : 0;
    SetupSystemIndexes();
    if (DataFile->HasMemo) {
      MemoFile->SetFileName(FileBase() + ".mmo");
      MemoFile->SetOpenMode(mode);
      MemoFile->SetKey(DataFile->TableKey);
    }
    if (DataFile->HasBlob) {
      BlobFile->SetFileName(FileBase() + ".blb");
      BlobFile->SetOpenMode(mode);
      BlobFile->SetKey(DataFile->TableKey);
      if (BlobFile->OpenFile() != 0) {
        MemoFile->Close();
        RaiseEngineError(-111, FileBase() + ".blb");
      }
    }
    DisplayIndex = (DataFile->HasAutoInc && IndexCount > 0) ? 1 : 0;
    // One listing of the table's folder, taken under the read lock, tells this open how the table
    // file is spelled there and whether a definition file and a journal are there under any
    // spelling: a look of its own for each costs up to six calls to a file server. A name the
    // listing shows is then looked at as before; one it does not show is not there (a journal is
    // made only under the write lock, which nobody holds while this read lock is held).
    // The same listing tells the lock file whether the record-move journal is there, when it lies
    // in the table's folder (as it does for a table in a folder of table files).
    std::string base;
    GetTableName(base);
    std::vector<std::string> leaves{DataFile->FileName, base + ".tdf", base + ".tra"};
    const std::string& journal = shared ? LockFile->JournalFileName() : std::string();
    const bool journalListed = shared && dynamic_cast<TqzOSFileSystem*>(DataFile->FileSystem) != nullptr &&
                               journal.size() > DataFile->Directory.size() &&
                               journal.compare(0, DataFile->Directory.size(), DataFile->Directory) == 0 &&
                               journal.find_first_of("/\\", DataFile->Directory.size()) == std::string::npos;
    if (journalListed) leaves.push_back(journal.substr(DataFile->Directory.size()));
    // The note file too: on a network folder, one the listing shows is opened at its first use (a
    // program that changes a status and no note never opens it); the data file's open already
    // keeps out a program that wants the table alone, and the note file is deleted or replaced
    // only with the table. On a local folder it is opened now, so that the watch of its writes
    // begins with the table's.
    const std::size_t memoLeaf = leaves.size();
    if (DataFile->HasMemo) leaves.push_back(base + ".mmo");
    std::vector<std::string> spelled;
    // A registration that made the lock file, nobody registered before it, kept the listing the
    // look for the missing lock file took just before: it stands for one taken now (see
    // TakeListingBeforeCreate), when it is of this folder.
    TFolderNames keptNames;
    const std::string& lockName = shared ? LockFile->LockFileName() : std::string();
    const bool keptListing = journalListed && LockFile->TakeListingBeforeCreate(keptNames) &&
                             lockName.size() > DataFile->Directory.size() &&
                             lockName.compare(0, DataFile->Directory.size(), DataFile->Directory) == 0 &&
                             lockName.find_first_of("/\\", DataFile->Directory.size()) == std::string::npos;
    if (keptListing) SpellingsAmong(keptNames, leaves, spelled);
    // Within a burst of opens (see TFolderListingScope) the listing may be one an earlier open of
    // the burst took, before this read lock: what it says of the journal and the record-move
    // journal is then looked at again below.
    bool earlier = false;
    const bool listed =
        !DataFile->Directory.empty() && !base.empty() && base[0] != '.' &&
        (keptListing || DataFile->FileSystem->SpellingsInFolderOnce(DataFile->Directory, leaves, spelled, earlier)) &&
        spelled.size() == leaves.size() && !spelled[0].empty();
    if (listed) NoteTableSpelling(spelled[0]);
    if (DataFile->HasMemo) {
      if (listed && !spelled[memoLeaf].empty() && FolderIsRemote()) {
        MemoFile->OpenFileLater();
      } else if (MemoFile->OpenFile() != 0) {
        RaiseEngineError(-31, FileBase() + ".mmo");
      }
    }
    // A record-move journal missing from an earlier listing may have been made since: looked at.
    if (shared)
      LockFile->NoteJournalUnderReadLock(listed && journalListed ? (spelled[3].empty() ? (earlier ? -1 : 0) : 1) : -1);
    if (!listed || !spelled[1].empty()) {
      // The definition file is only probed.
      TVmxLowFile probe(DataFile->FileSystem);
      if (probe.OpenFile(FileBase() + ".tdf", 16) == 0) probe.CloseFile();
    }
    bool noJournal = false;
    bool journalAbsent = listed && spelled[2].empty();
    // Missing from an earlier listing under every spelling: a journal made since under this
    // table's spelling is looked for under this read lock (one status call, where a listing costs
    // two); later locks look for it so spelled too.
    if (journalAbsent && earlier) journalAbsent = DataFile->FileSystem->LookUpNameInKnownFolder(TransactionFileName()) == 0;
    if (RecoverTransaction(&noJournal, journalAbsent) != 0) RaiseEngineError(-1, full);
    // A look that found no journal under the read lock held since its grant is what the first
    // fresh lock on a network folder would look for again: the change counter answers for it from
    // now on (see JournalLeftBehind).
    if (noJournal && shared && FolderIsRemote()) {
      FJournalAbsentKnown = true;
      FJournalAbsentAt = LockFile->ChangeCounter();
      FJournalAbsentRegistration = LockFile->Registrations();
    }
    if (shared) PublishCounts();
    kept.reset();
    UnlockRead();
    readLocked = false;
    OpenComplete = true;
    // The journal of a connection that died could not be rolled back under the read lock while
    // others read the table: it is, now, under the write lock. When the lock cannot be had (a live
    // writer holds it longer), the next lock taken from the file tries again. When the look under
    // the read lock found no journal there is nothing to look for again: a journal made since is
    // a writer's that took the lock after this read lock went, live or dead, and the check every
    // lock taken from the file makes finds one left behind.
    if (shared && !noJournal && JournalLeftBehind(true)) RecoverLeftJournal();
    return 0;
  } catch (const EVmxEngine& e) {
    kept.reset();
    if (readLocked) UnlockRead();
    MemoFile->Close();
    BlobFile->Close();
    FreeIndexObjects(true);
    if (DataFile->IsOpen()) DataFile->Close();
    if (adopted) {
      // A registration taken over goes back, still held, to whoever set it aside.
      Services->HeldRegistration = LockFile;
      LockFile = NewLockFile(Services->OSFileSystem);
      LockFile->OnTableError = [this](Integer Code, const std::string& Arg) { ReportError(Code, Arg); };
      LockFile->OnDeadConnection = [this](TVmxLockFile2*, Integer) { RecoverTransaction(); };
    } else {
      LockFile->Close();
    }
    OpenComplete = true;
    if (oldMemo) throw Exception("Cannot open VMX-4 memo files.");
    if (e.Code != 0) ReportError(-e.Code, e.Message);
    return e.Code;
  }
}

// ---- Creating ------------------------------------------------------------------------------------

SmallInt TVmxRelation::CreateFiles() {
  // A write refused before this create is not its cause: a refusal of this create's own writes
  // (a full disk, a folder the user may not write) is what its error tells.
  ForgetDiskFull();
  AssignFileSystem();
  const std::string full = TableFullName();
  DataFile->OpenMode = 18;
  // Index objects described before the file system was known are made again on it.
  for (int i = 0; i < MaxRelationIndexes; ++i) {
    TIndexFile*& idx = Indexes[std::size_t(i)];
    if (idx == nullptr) continue;
    const std::string name = idx->FileName;
    const TVmxIndexDescription desc = idx->Description;
    const Byte unique = idx->Unique;
    delete idx;
    idx = nullptr;
    bool failed = false;
    SetupIndexObject(i, "", failed, "");
    if (failed) continue;
    idx->FileName = name;
    idx->Description = desc;
    idx->Unique = unique;
  }
  SetupSystemIndexes();
  DataFile->IndexNames.clear();
  for (int i = 1; i <= IndexCount; ++i)
    DataFile->IndexNames.push_back(Indexes[std::size_t(i)] ? Indexes[std::size_t(i)]->FileName : std::string());
  SmallInt r = DataFile->CreateFile();
  if (r != 0) {
    for (auto& idx : Indexes) {
      delete idx;
      idx = nullptr;
    }
    IndexCount = 0;
    ReportError(-r, full);
    return r;
  }
  const bool hasMemo = DataFile->HasMemo, hasBlob = DataFile->HasBlob, autoInc = DataFile->HasAutoInc;
  const Cardinal key = DataFile->TableKey;
  DataFile->Close();
  SmallInt result = 0;
  for (int i = autoInc ? 0 : 1; i <= IndexCount; ++i) {
    TIndexFile* idx = Indexes[std::size_t(i)];
    if (idx == nullptr) continue;
    idx->KeyLen = Word(KeyLength(idx->Description.KeyDesc));
    idx->Unique = (i == 1 && UniqueIndication) ? 1 : 0;
    if (idx->CreateFile(Services->IndexPageSize) == 0) {
      idx->Close(true);
    } else if (result == 0) {
      ReportError(4, idx->FileName);
      result = -4;
    }
  }
  for (auto& idx : Indexes) {
    delete idx;
    idx = nullptr;
  }
  IndexCount = 0;
  if (hasMemo && result == 0) {
    MemoFile->SetFileName(FileBase() + ".mmo");
    MemoFile->SetOpenMode(18);
    MemoFile->SetKey(key);
    r = MemoFile->CreateFile();
    MemoFile->Close();
    if (r != 0) {
      ReportError(31, FileBase() + ".mmo");
      result = r;
    }
  }
  if (hasBlob && result == 0) {
    BlobFile->SetFileName(FileBase() + ".blb");
    BlobFile->SetOpenMode(18);
    BlobFile->SetKey(key);
    BlobFile->SetBlockSize(Services->BlobBlockSize);
    r = BlobFile->CreateFile();
    BlobFile->Close();
    // A blob file that cannot be made leaves a table whose blob fields could never be used.
    if (r != 0) {
      ReportError(111, FileBase() + ".blb");
      result = r;
    }
  }
  return result;
}

// ---- Closing -------------------------------------------------------------------------------------

Integer TVmxRelation::Close() {
  if (!FOwnsFiles) {
    for (int i = IndexCount; i >= 1; --i) {
      TIndexFile* idx = Indexes[std::size_t(i)];
      if (idx != nullptr && idx->FileName.size() >= 4 && idx->FileName.ends_with(".$$$")) {
        idx->Close(false);
        DataFile->FileSystem->DeleteFile(idx->Directory + idx->FileName);
        // A temporary index of a clone is the clone's own object (the others are its table's).
        delete idx;
        Indexes[std::size_t(i)] = nullptr;
      }
    }
    ClearMarks();
    DataFile->ReleaseStructure();
    DataFile = std::make_unique<TVmxDataFile>();
    return 0;
  }
  if (!IsOpen()) return 0;
  GiveBackHeldResource();
  // The tidying below needs the table to itself. While another connection has it open, that one
  // tidies when it closes last: this close does not wait for it.
  if (LockExclusive(false)) {
    bool removed = false;
    for (int i = IndexCount; i >= 1; --i) {
      TIndexFile* idx = Indexes[std::size_t(i)];
      if (idx == nullptr) continue;
      // Only the engine's own temporary indexes go. A damaged index stays on disk and listed: it
      // may hold the only copy of what a repair needs, and a program that names it must find it
      // to report it (and rebuild it) rather than fail to start.
      if (idx->FileName.find(".$") != std::string::npos) {
        idx->Close(false);
        RemoveIndexEntry(i);
        removed = true;
      }
    }
    if (!IsReadOnly()) {
      if (removed) WriteIndexDirectory();
      // Writes still held back under an outer write lock reach the header before it is trusted.
      if (FDirty) FlushChanges(true);
      // The file is cut only to the records a count names. A negative count (an index-only table)
      // or a count refused as damaged (a header damaged while the table was open) keeps the file
      // as it is: cutting it would take records with it, where the bytes left behind cost nothing.
      if (DataFile->ReadRecordCount() != -21 && DataFile->RecordCount >= 0) DataFile->Truncate();
    }
    UnlockWrite();
  }
  // Pages still dirty (a table opened without writes leaves none) are written by the close.
  if (MemoFile->IsOpen()) MemoFile->Close();
  if (BlobFile->IsOpen()) BlobFile->Close();
  FreeIndexObjects(true);
  ClearLinkTextCache();
  DataFile->Close();
  if (LockFile != nullptr) LockFile->Close();
  MarkListClear(Marks);
  FCurrentRecNo = 0;
  return 0;
}

void TVmxRelation::SetRegistrationAside() {
  if (!FOwnsFiles || LockFile == nullptr) return;
  if (TVmxLockFile2* stale = Services->HeldRegistration; stale != nullptr) {
    stale->Close();
    delete stale;
  }
  Services->HeldRegistration = LockFile;
  Services->HeldRegistrationTable = TableFullName();
  LockFile = NewLockFile(Services->OSFileSystem);
  LockFile->OnTableError = [this](Integer Code, const std::string& Arg) { ReportError(Code, Arg); };
  LockFile->OnDeadConnection = [this](TVmxLockFile2*, Integer) { RecoverTransaction(); };
}

// ---- Renaming ------------------------------------------------------------------------------------

Integer RenameTableFiles(TVmxRelation& Relation, const std::string& NewName) {
  TVmxDataFile& df = *Relation.DataFile;
  std::string dir, oldBase, ext, newDir, newBase, newExt;
  SplitName(df.GetFullName(), dir, oldBase, ext);
  SplitName(NewName, newDir, newBase, newExt);
  if (newExt.empty()) newExt = ext;
  const bool autoInc = df.HasAutoInc, memo = df.HasMemo, blob = df.HasBlob;
  const int level = df.Level;
  const int linkIndexes = Relation.LastSystemIndex - (autoInc ? 1 : 0);
  TqzFileSystem* fs = df.FileSystem;
  Relation.Close();

  // The file family: (old name, new name) pairs.
  std::vector<std::pair<std::string, std::string>> family;
  family.emplace_back(dir + oldBase + ext, dir + newBase + newExt);
  family.emplace_back(dir + oldBase + ".rel", dir + newBase + ".rel");
  family.emplace_back(dir + oldBase + ".cin", dir + newBase + ".cin");
  auto indexBase = [level](const std::string& B) { return level == 1 ? B.substr(0, 8) : B.substr(0, 40); };
  std::vector<std::string> indexExts;
  if (autoInc) {
    indexExts.push_back(".inr");
    indexExts.push_back(".id");
  }
  for (int k = 1; k <= linkIndexes; ++k) indexExts.push_back(std::string(".in") + char('0' + k));
  for (const auto& e : indexExts)
    family.emplace_back(dir + indexBase(oldBase) + e, dir + indexBase(newBase) + e);
  if (memo) family.emplace_back(dir + oldBase + ".mmo", dir + newBase + ".mmo");
  if (blob) family.emplace_back(dir + oldBase + ".blb", dir + newBase + ".blb");

  // Every member that exists is renamed; when one rename fails, the ones done are undone, so that
  // the table is never split between two names.
  Integer result = 0;
  std::vector<std::size_t> done;
  for (std::size_t i = 0; i < family.size(); ++i) {
    if (!fs->FileExists(family[i].first)) continue;
    if (!fs->RenameFile(family[i].first, family[i].second)) {
      Relation.ReportError(3, family[i].second);
      result = -3;
      break;
    }
    done.push_back(i);
  }
  if (result != 0) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) fs->RenameFile(family[*it].second, family[*it].first);
    df.SetFileName(dir + oldBase + ext);
  } else {
    df.SetFileName(dir + newBase + newExt);
  }
  const SmallInt r = Relation.Open();
  if (r != 0) return r;
  // The directory now lists the system indexes under their new names.
  if (result == 0) Relation.WriteIndexDirectory();
  return result;
}
