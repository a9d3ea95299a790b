// Session list, session slots, opening and closing databases and tables.
#include "engine/session/VmxSession.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/language/VmxExpression.h"
#include "engine/session/VmxSessionLanguage.h"
#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/VmxStack.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzCompoundFile.h"
#include "engine/storage/qzFileSystem.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/Files.h"
#include "framework/rtl/Threads.h"

namespace {

// Where the name's folder part ends: one past its last separator, 0 without one. Searched from
// the end, as table names are looked up at every statement and every compiled field name.
std::size_t FileStart(std::string_view Name) {
  std::size_t i = Name.size();
  while (i > 0 && Name[i - 1] != '/' && Name[i - 1] != '\\') --i;
  return i;
}

std::string_view ExtView(std::string_view Name) {
  const std::size_t start = FileStart(Name);
  const std::size_t dot = Name.rfind('.');
  if (dot == std::string_view::npos || dot < start) return {};
  return Name.substr(dot);
}

std::string ExtOf(const std::string& Name) { return std::string(ExtView(Name)); }

std::string_view FileView(std::string_view Name) { return Name.substr(FileStart(Name)); }

std::string FilePart(const std::string& Name) { return std::string(FileView(Name)); }

bool DirPartEmpty(std::string_view Name) { return FileStart(Name) == 0; }

// The platform's file-name comparison; table names are compared ignoring case everywhere.
bool SameName(std::string_view A, std::string_view B) { return CollateText(A, B) == 0; }

}  // namespace

// ---- Session list --------------------------------------------------------------------------------

SmallInt TSessionList::NewSession() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  for (std::size_t i = 0; i < FSessions.size(); ++i) {
    if (!FSessions[i]) {
      FSessions[i] = std::make_unique<TVmxSession>();
      return SmallInt(i + 1);
    }
  }
  FSessions.push_back(std::make_unique<TVmxSession>());
  return SmallInt(FSessions.size());
}

void TSessionList::FreeSession(SmallInt SessionNo) {
  std::unique_ptr<TVmxSession> gone;
  {
    std::lock_guard<std::recursive_mutex> g(FLock);
    if (SessionNo < 1 || std::size_t(SessionNo) > FSessions.size()) return;
    gone = std::move(FSessions[std::size_t(SessionNo - 1)]);
  }
  // The session closes its tables outside the list's lock: closing may wait for file locks.
}

TVmxSession* TSessionList::GetSession(SmallInt SessionNo) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  if (SessionNo < 1 || std::size_t(SessionNo) > FSessions.size()) return nullptr;
  return FSessions[std::size_t(SessionNo - 1)].get();
}

bool TSessionList::IsSession(SmallInt SessionNo) { return GetSession(SessionNo) != nullptr; }

bool TSessionList::IsOpenSession(SmallInt SessionNo) {
  std::lock_guard<std::recursive_mutex> g(FLock);
  TVmxSession* s = GetSession(SessionNo);
  return s != nullptr && s->Services != nullptr;
}

Integer TSessionList::Count() {
  std::lock_guard<std::recursive_mutex> g(FLock);
  return Integer(FSessions.size());
}

TSessionList& SessionList() {
  // Never destroyed: data sets with static storage still close their tables through the list while
  // a program's static objects are destroyed at exit. The flat interface closes what is still open
  // then from an exit handler (CloseAllAtExit).
  static TSessionList& list = *new TSessionList;
  return list;
}

TVmxSession* SessionByNumber(SmallInt SessionNo) { return SessionList().GetSession(SessionNo); }

void SetCurrentSlotOfHandle(TRelationHandle Handle) {
  if (Handle <= 0) return;
  if (TVmxSession* s = SessionByNumber(TRelationList::SessionOf(Handle))) s->SetCurrentSlot(Handle);
}

SmallInt ActivateRelation(TRelationHandle Handle) {
  TVmxSession* s = SessionByNumber(TRelationList::SessionOf(Handle));
  return s != nullptr ? s->SetCurrentRelation(Handle) : SmallInt(0);
}

// ---- Session accessors ---------------------------------------------------------------------------

TVmxSession::TVmxSession() = default;

TVmxSession::~TVmxSession() {
  CloseDatabase();
  FTableAccess.reset();
  for (auto& r : FSlots) r.reset();
  if (Services) Services->UnloadLanguageDriver();
}

TRelationHandle TVmxSession::HandleOfSlot(Byte Slot) const {
  return Slot == 0 ? TRelationHandle(0) : TRelationList::MakeHandle(Number(), Slot);
}

TVmxRelation* TVmxSession::RelationOfSlot(Byte Slot) const {
  if (Slot == 0 || Slot > SlotCount) return nullptr;
  return FSlots[Slot - 1].get();
}

bool TVmxSession::IsOpenSlot(Byte Slot) const {
  TVmxRelation* r = RelationOfSlot(Slot);
  return r != nullptr && r->IsOpen();
}

Integer TVmxSession::OpenCount() const {
  Integer n = 0;
  for (Byte s = 1; s <= MaxSessionSlot; ++s)
    if (RelationList->IsValidSlot(Number(), s)) ++n;
  return n;
}

Byte TVmxSession::HighestSlot() const {
  for (Byte s = MaxSessionSlot; s >= 1; --s)
    if (FSlots[s - 1]) return s;
  return 0;
}

TVmxTableSet TVmxSession::OpenTables() const {
  // A slot is entered in the relation list only together with its relation here (and left with
  // it), so an empty slot is passed over without asking the list: most of the slots are empty,
  // and the set is made several times in every statement.
  TVmxTableSet t = 0;
  for (Byte s = 1; s <= MaxSessionSlot; ++s)
    if (FSlots[s - 1] && RelationList->IsValidSlot(Number(), s)) IncludeTable(t, s);
  return t;
}

void TVmxSession::AttachRelation(TVmxRelation& Relation) {
  Relation.FormulaLock = [this](bool ForWrite, TVmxTableSet Tables) { return LockTables(ForWrite, Tables); };
  Relation.FormulaUnlock = [this](bool ForWrite, TVmxTableSet Tables) { return UnlockTables(ForWrite, Tables); };
  Relation.OnChange = [](Word Session, Word Slot, Word Arg) {
    if (TableChangedHook) TableChangedHook(Session, Slot, Arg);
  };
}

void TVmxSession::PlaceRelation(Byte Slot, TVmxRelation* Relation) {
  Relation->SetSlot(Slot);
  FSlots[Slot - 1].reset(Relation);
  SlotChanged(Slot);
  RelationList->SetRelation(HandleOfSlot(Slot), Relation);
}

void TVmxSession::FreeSlot(Byte Slot) {
  RelationList->Remove(HandleOfSlot(Slot));
  FSlots[Slot - 1].reset();
  SlotChanged(Slot);
}

TVmxRelation* TVmxSession::ReleaseSlot(Byte Slot) {
  RelationList->Remove(HandleOfSlot(Slot));
  SlotChanged(Slot);
  return FSlots[Slot - 1].release();
}

std::string TVmxSession::TablePath(const std::string& Name) const {
  if (Name.empty() || Name[0] == '/' || Location.empty() || !Services || !Services->DirectoryDatabase) return Name;
  return Location + (Location.back() == '/' ? "" : "/") + Name;
}

SmallInt TVmxSession::Fail(Integer Code, const std::string& Arg) {
  if (Services) Services->SetError(Code, Arg);
  return SmallInt(-Code);
}

// ---- Databases -----------------------------------------------------------------------------------

bool TVmxSession::FolderAtLocation() {
  SetLastError(ERROR_SUCCESS);
  if (DirectoryExists(Location)) return true;
  // The look's own failure tells why: a folder that is not there (moved, renamed, a share not
  // mounted) or a share whose server or link is gone. Something else at the name (a file of
  // another kind) or a refusal is neither.
  const DWORD Why = GetLastError();
  if (Why == ERROR_NETNAME_DELETED) {
    OpenError = errShareLost;
    OpenErrorText = ShareLostMessage(Location);
  } else if (Why == ERROR_FILE_NOT_FOUND || Why == ERROR_PATH_NOT_FOUND) {
    OpenError = errFolderUnreachable;
    OpenErrorText = "The folder \"" + Location + "\" cannot be reached";
  }
  return false;
}

SmallInt TVmxSession::OpenDatabase(SmallInt SessionNo) {
  FTableAccess.reset();
  OpenError = 0;
  OpenErrorText.clear();
  Services = std::make_unique<TVmxServices>(Word(SessionNo));
  Services->OnFindTable = [this](const std::string& Name) { return FindRelation(Name); };
  Services->OnHandleOfSlot = [this](Byte Slot) { return HandleOfSlot(Slot); };
  Services->SetOSFileSystem(new TqzOSFileSystem());
  if (!Location.empty() && IsExistingFile(Location)) {
    // A database in one compound file: its tables live inside it, their lock files in the folder
    // beside it.
    auto compound = std::make_unique<TqzCompoundFileIntf>(Location);
    compound->ReadOnly = ReadOnly;
    compound->Exclusive = Exclusive;
    try {
      compound->Connect();
    } catch (const std::exception&) {
      Services.reset();
      return -37;
    }
    Services->SetDirectoryDatabase(false);
    Services->SetFileSystem(compound.release());
    const std::size_t slash = Location.find_last_of("/\\");
    Services->OSFileSystem->SetBaseDir(slash == std::string::npos ? std::string() : Location.substr(0, slash + 1));
  } else if (!Location.empty() && !FolderAtLocation()) {
    Services.reset();
    return -37;
  } else {
    auto* fs = new TqzOSFileSystem();
    std::string base = Location;
    if (!base.empty() && base.back() != '/') base += '/';
    fs->SetBaseDir(base);
    Services->SetFileSystem(fs);
    Services->SetDirectoryDatabase(true);
  }
  // The session's compiler and interpreter, reading the session's tables.
  InstallLanguage(*Services);
  FTableAccess = std::make_unique<TVmxSessionTableAccess>(*this);
  Services->ConnectionId = Random(2147483647);
  if (Services->ConnectionId == 0) Services->ConnectionId = 1;  // 0 means "no connection" to the lock layer
  Services->ConnectionName = std::to_string(Services->ConnectionId);
  return 0;
}

void TVmxSession::AdoptPendingWriter(Byte Slot, std::function<bool()> Flush) {
  FPendingWriters.push_back({Slot, std::move(Flush)});
}

bool TVmxSession::HasPendingWriters(Byte Slot) const {
  for (const TPendingWriter& w : FPendingWriters)
    if (Slot == 0 || w.Slot == Slot) return true;
  return false;
}

bool TVmxSession::FlushPendingWriters(Byte Slot) {
  if (FFlushingWriters) return !HasPendingWriters(Slot);
  FFlushingWriters = true;
  for (std::size_t i = 0; i < FPendingWriters.size();) {
    if ((Slot == 0 || FPendingWriters[i].Slot == Slot) && FPendingWriters[i].Flush()) {
      FPendingWriters.erase(FPendingWriters.begin() + std::ptrdiff_t(i));
      continue;
    }
    ++i;
  }
  FFlushingWriters = false;
  return !HasPendingWriters(Slot);
}

void TVmxSession::CloseDatabase() {
  // Rows that destroyed browsers left are written before their tables close; each round waits
  // for the other connection's write lock. Only what still fails then is given up, with the error
  // recorded.
  for (int round = 0; round < 5 && !FlushPendingWriters(0); ++round) {
  }
  if (!FPendingWriters.empty()) {
    Fail(103, "");
    FPendingWriters.clear();
  }
  // A clone shares its original's index objects: clones close before the tables they were made
  // from, or closing them would read freed objects. Each pass closes the tables no open clone
  // depends on; should a pass close nothing, the next one closes whatever is left.
  for (int pass = 0;; ++pass) {
    const bool force = pass >= MaxSessionSlot;
    bool left = false, closedAny = false;
    for (Byte s = 1; s <= MaxSessionSlot; ++s) {
      TVmxRelation* r = FSlots[s - 1].get();
      if (r == nullptr) continue;
      if (!force && CountClones(s) > 0) {
        left = true;
        continue;
      }
      if (r->IsOpen()) r->Close();
      RelationList->Remove(HandleOfSlot(s));
      FSlots[s - 1].reset();
      SlotChanged(s);
      closedAny = true;
    }
    if (!left) break;
    if (!closedAny) pass = MaxSessionSlot - 1;
  }
  CurrentSlot = 0;
  ScanState = TVmxScanState();
  if (Services) {
    if (Services->FileSystem) Services->FileSystem->Disconnect();
    if (Services->OSFileSystem) Services->OSFileSystem->Disconnect();
  }
}

// ---- Opening tables ------------------------------------------------------------------------------

TRelationHandle TVmxSession::OpenRelation(const std::string& FileName, const std::string& Password, bool KeepMode,
                                          bool CheckOpen, bool OpenLinked, SmallInt Rights, Integer Key) {
  if (!Services) return -37;
  const TRelationHandle free = RelationList->FindFreeHandle(Number());
  if (free == 0) return Fail(TRelationList::NoFreeHandleError(Number()), "");
  const Byte slot = TRelationList::SlotOf(free);
  std::string name = TablePath(FileName);
  if (ExtOf(name).empty()) name += ".dat";
  if (CheckOpen) {
    const Byte other = FindRelation(FilePart(name));
    if (other != 0) return Fail(35, FilePart(name));
  }
  const Byte before = CurrentSlot;
  const TVmxTableSet openBefore = OpenTables();
  auto* r = new TVmxRelation(Services.get());
  AttachRelation(*r);
  PlaceRelation(slot, r);
  Word rights = Word(Rights);
  if (!KeepMode) {
    if (ReadOnly) rights &= Word(~0x000F);
    if (Exclusive) rights |= 0x0100;
  }
  r->Rights = rights;
  r->DataFile->SetFileName(name);
  r->IsRelationTable = SameName(ExtOf(name), ".rel");
  r->DataFile->TableKey = Cardinal(Key);
  const SmallInt o = r->Open();
  if (o < 0) {
    FreeSlot(slot);
    return o;
  }
  if (r->DataFile->Password != Password.substr(0, 10)) {
    r->Close();
    FreeSlot(slot);
    return Fail(38, "");
  }
  if (OpenLinked) OpenRelationTables(openBefore);
  RefreshLinkFields(1);
  SetCurrentRelation(HandleOfSlot(before != 0 && RelationOfSlot(before) != nullptr ? before : 1));
  return HandleOfSlot(slot);
}

TRelationHandle TVmxSession::OpenTable(const std::string& FileName, const std::string& Password, bool OpenLinked,
                                       SmallInt Rights, Integer Key) {
  const Byte found = FindRelation(FileName);
  if (found != 0) return HandleOfSlot(found);
  if (FlushEveryWrite) Rights = SmallInt(Word(Rights) | 0x0200);
  TRelationHandle h = OpenRelation(FileName, Password, false, true, OpenLinked, Rights, Key);
  if (h == -37) {
    // Files the user may only read: the table opens without write rights, and so do the retries
    // with the passwords asked for below (with write rights they would only fail again).
    Rights = SmallInt(Word(Rights) & ~0x000F);
    h = OpenRelation(FileName, Password, false, true, OpenLinked, Rights, Key);
  }
  // A callback that keeps answering "try again" with wrong passwords must not hold the caller in
  // the loop for ever: after a bounded number of rounds the open fails with the password error.
  for (int round = 0; h == -38 && PasswordCallback && round < MaxPasswordRounds; ++round) {
    std::string pw;
    Integer key = 0;
    if (PasswordCallback(Number(), FileName, pw, key) != 0) break;
    h = OpenRelation(FileName, pw.substr(0, 40), false, true, OpenLinked, Rights, key);
  }
  return h;
}

void TVmxSession::OpenRelationTables(TVmxTableSet Before) {
  // Relation tables keep the n:m links of Relation fields: each is opened beside its owner.
  std::vector<Byte> opened;
  bool failed = false;
  for (Byte s = 1; s <= MaxSessionSlot && !failed; ++s) {
    TVmxRelation* r = RelationOfSlot(s);
    if (r == nullptr || !r->IsOpen()) continue;
    for (int f = 1; f <= r->DataFile->FieldCount && !failed; ++f) {
      const TVmxFieldDesc& d = r->DataFile->Desc(f);
      if (d.FieldType != vftRelation || FieldHasStorage(d)) continue;
      std::string rel;
      r->RelationTableFileName(d.Name, rel);
      const std::string relName = r->DataFile->Directory + rel;
      if (FindRelation(relName) != 0) continue;
      if (OpenCount() >= 61) {
        failed = true;
        break;
      }
      const TRelationHandle h = OpenRelation(relName, "", true, true, false, SmallInt(r->Rights), 0);
      if (h <= 0) {
        failed = true;
        break;
      }
      opened.push_back(TRelationList::SlotOf(h));
    }
  }
  if (failed)
    for (Byte s : opened)
      if (!TableInSet(s, Before)) CloseRelation(s, false);
}

TRelationHandle TVmxSession::OpenClone(const std::string& FileName, TVmxRelation& Source) {
  const TRelationHandle free = RelationList->FindFreeHandle(Number());
  if (free == 0) return Fail(94, "");
  const Byte slot = TRelationList::SlotOf(free);
  TVmxRelation* r = TVmxRelation::CreateClone(Source, Services.get());
  AttachRelation(*r);
  std::string name = FileName;
  if (ExtOf(name).empty()) name += ".dat";
  r->DataFile->SetFileName(Source.DataFile->GetFullName());
  r->DataFile->ShareFrom(*Source.DataFile);
  // The clone shares the table's files but is found, and its columns are qualified, by its own name.
  r->DataFile->FileName = FilePart(name);
  PlaceRelation(slot, r);
  return HandleOfSlot(slot);
}

Byte TVmxSession::FindRelation(const std::string& FileName) const {
  auto find = [this](const std::string& Name) -> Byte {
    const std::string_view file = FileView(Name);
    for (Byte s = 1; s <= MaxSessionSlot; ++s) {
      TVmxRelation* r = RelationOfSlot(s);
      if (r == nullptr || !r->IsOpen() || !SameName(r->DataFile->FileName, file)) continue;
      if (DirPartEmpty(Name)) return s;
      // Both sides expanded: a table opened under a relative name is the same table as its
      // absolute name.
      std::string full, open;
      if (r->DataFile->FileSystem != nullptr) {
        r->DataFile->FileSystem->ExpandFileName(Name, full);
        r->DataFile->FileSystem->ExpandFileName(r->DataFile->GetFullName(), open);
      }
      return SameName(full, open) ? s : Byte(0);
    }
    return 0;
  };
  if (!ExtView(FileName).empty()) return find(FileName);
  const Byte s = find(FileName + ".dat");
  return s != 0 ? s : find(FileName + ".rel");
}

SmallInt TVmxSession::CloseRelation(Byte Slot, bool Cascade) {
  TVmxRelation* r = RelationOfSlot(Slot);
  if (r == nullptr) return 0;
  const TRelationHandle h = HandleOfSlot(Slot);
  // A clone shares this table's files: the table stays open while any clone does. The caller
  // learns it through the distinct answer 1 (nothing closed).
  if (CountClones(Slot) > 0) return 1;
  // Rows still waiting to be written keep the table open: -25 and nothing closed.
  if (HasPendingWriters(Slot) && !FlushPendingWriters(Slot)) return Fail(25, r->DataFile->GetFullName());
  if (Cascade) {
    for (int f = 1; f <= r->DataFile->FieldCount; ++f) {
      const TVmxFieldDesc& d = r->DataFile->Desc(f);
      if (d.FieldType != vftRelation || d.LinkHandle <= 0) continue;
      const Byte rs = TRelationList::SlotOf(d.LinkHandle);
      if (rs == Slot || !IsOpenSlot(rs)) continue;
      const SmallInt c = CloseRelation(rs, true);
      if (c < 0) return c;
    }
  }
  const Integer c = r->Close();
  if (c != 0) return SmallInt(c > 0 ? -c : c);
  FreeSlot(Slot);
  (void)h;
  RefreshLinkFields(1);
  if (CurrentSlot != 0 && RelationOfSlot(CurrentSlot) != nullptr) SetCurrentRelation(CurrentHandle());
  else ChooseCurrentTable();
  return 0;
}

void TVmxSession::CloseTables(TVmxTableSet Tables) {
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if (!TableInSet(s, Tables) || !RelationList->IsValidSlot(Number(), s)) continue;
    if (CloseRelation(s, false) == 0) ExcludeTable(OpenTablesAtLink, s);
  }
  CurrentSlot = 0;
  if (ScanState.Active()) {
    for (int i = 0; i <= ScanState.StepCount(); ++i)
      if (!IsOpenSlot(ScanState.SlotAt(i))) ScanState.SetActive(false);
  }
  for (std::size_t i = Joins.size(); i-- > 0;) {
    if (!IsOpenSlot(Joins[i].SlotA) || !IsOpenSlot(Joins[i].SlotB)) {
      Joins.erase(Joins.begin() + std::ptrdiff_t(i));
      if (TempJoinCount > 0) --TempJoinCount;
    }
  }
}

void TVmxSession::ChooseCurrentTable() {
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if (FSlots[s - 1]) {
      SetCurrentRelation(HandleOfSlot(s));
      return;
    }
  }
  CurrentSlot = 0;
  if (Services) Services->UnloadLanguageDriver();
}

Byte TVmxSession::SetCurrentRelationSlot(Byte Slot) {
  const Byte prev = CurrentSlot;
  SetCurrentRelation(HandleOfSlot(Slot));
  return prev;
}

Integer TVmxSession::CountClones(Byte Slot) const {
  const TRelationHandle h = HandleOfSlot(Slot);
  Integer n = 0;
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    TVmxRelation* r = RelationOfSlot(s);
    if (r != nullptr && s != Slot && r->BaseHandle == h) ++n;
  }
  return n;
}

// ---- Table sets ----------------------------------------------------------------------------------

namespace {

// The slots of a set in ascending order, visiting only its members: a scan takes and gives back the
// locks of its tables at every row, and most sets hold one or two of the 62 slots.
template <class F>
Integer ForEachSlotInSet(TVmxTableSet Tables, F Each) {
  for (TVmxTableSet rest = Tables; rest != 0; rest &= rest - 1) {
    const int s = std::countr_zero(rest);
    if (s < 1 || s > MaxSessionSlot) continue;
    const Integer e = Each(Byte(s));
    if (e != 0) return e;
  }
  return 0;
}

}  // namespace

Integer TVmxSession::LockTables(bool ForWrite, TVmxTableSet Tables) {
  return ForEachSlotInSet(Tables, [&](Byte s) -> Integer {
    TVmxRelation* r = RelationList->GetRelation(RootRelationHandle(HandleOfSlot(s)));
    if (r == nullptr) return 0;
    return ForWrite ? r->LockWrite() : r->LockRead();
  });
}

Integer TVmxSession::UnlockTables(bool ForWrite, TVmxTableSet Tables) {
  return ForEachSlotInSet(Tables, [&](Byte s) -> Integer {
    TVmxRelation* r = RelationList->GetRelation(RootRelationHandle(HandleOfSlot(s)));
    if (r == nullptr) return 0;
    return ForWrite ? r->UnlockWrite() : r->UnlockRead();
  });
}

void TVmxSession::SaveTableStates(TVmxTableSet Tables) {
  Services->Stack->Push(ScanState.Bytes, TVmxScanState::Size);
  for (Byte s = 1; s <= MaxSessionSlot; ++s)
    if (TableInSet(s, Tables) && RelationOfSlot(s) != nullptr) RelationOfSlot(s)->SaveState();
}

void TVmxSession::RestoreTableStates(TVmxTableSet Tables) {
  for (Byte s = MaxSessionSlot; s >= 1; --s)
    if (TableInSet(s, Tables) && RelationOfSlot(s) != nullptr) RelationOfSlot(s)->RestoreState();
  Services->Stack->Pop(ScanState.Bytes, TVmxScanState::Size);
}

void TVmxSession::PushAllPositions(TRelationHandle ExceptHandle) {
  TVmxStack* st = Services->Stack;
  st->Push(&CurrentSlot, 1);
  st->Push(ScanState.Bytes, TVmxScanState::Size);
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if (HandleOfSlot(s) == ExceptHandle || !RelationList->IsValidSlot(Number(), s)) continue;
    TVmxRelation* r = RelationOfSlot(s);
    Byte b[4];
    LePutInteger(b, r->CurrentRecNo());
    st->Push(b, 4);
    st->Push(r->KeyBuffer.Bytes, KeyBufferSize);
    st->Push(&r->LinkIndex, 1);
    st->Push(r->LinkKey.Bytes, KeyDescSize);
    Byte m[2];
    LePutWord(m, Word(r->LinkMaster));
    st->Push(m, 2);
  }
}

void TVmxSession::PopAllPositions(TRelationHandle ExceptHandle) {
  TVmxStack* st = Services->Stack;
  for (Byte s = MaxSessionSlot; s >= 1; --s) {
    if (HandleOfSlot(s) == ExceptHandle || !RelationList->IsValidSlot(Number(), s)) continue;
    TVmxRelation* r = RelationOfSlot(s);
    Byte m[2] = {};
    st->Pop(m, 2);
    r->LinkMaster = SmallInt(LeGetWord(m));
    st->Pop(r->LinkKey.Bytes, KeyDescSize);
    st->Pop(&r->LinkIndex, 1);
    st->Pop(r->KeyBuffer.Bytes, KeyBufferSize);
    Byte b[4] = {};
    st->Pop(b, 4);
    r->SetCurrentRecNo(LeGetInteger(b));
  }
  st->Pop(ScanState.Bytes, TVmxScanState::Size);
  st->Pop(&CurrentSlot, 1);
}

TVmxTableSet TVmxSession::AddLinkMasters(TVmxTableSet Tables) const {
  TVmxTableSet result = Tables;
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if (!TableInSet(s, Tables)) continue;
    TVmxRelation* r = RelationOfSlot(s);
    int guard = 0;
    while (r != nullptr && r->LinkMaster != 0 && guard++ < MaxSessionSlot) {
      TVmxRelation* m = RelationList->GetRelation(r->LinkMaster);
      if (m == nullptr || m->LinkMaster == 0) break;  // the chain's root is left out
      IncludeTableHandle(result, r->LinkMaster);
      r = m;
    }
  }
  return result;
}

TVmxTableSet TVmxSession::AddLinkTargets(TVmxTableSet Tables) const {
  TVmxTableSet result = Tables;
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if (!TableInSet(s, Tables)) continue;
    TVmxRelation* r = RelationOfSlot(s);
    if (r == nullptr) continue;
    for (int f = 1; f <= r->DataFile->FieldCount; ++f) {
      const TVmxFieldDesc& d = r->DataFile->Desc(f);
      if (d.FieldType == vftLink && d.LinkHandle > 0) IncludeTableHandle(result, d.LinkHandle);
    }
  }
  return result;
}

bool TVmxSession::FindColumn(const std::string& Name, Byte& Slot, SmallInt& Column, TVmxTableSet Tables) const {
  const std::size_t dot = Name.find('.');
  if (dot != std::string::npos) {
    const Byte s = FindRelation(Name.substr(0, dot));
    if (s == 0 || !TableInSet(s, Tables)) return false;
    const int c = RelationOfSlot(s)->ColumnByName(Name.substr(dot + 1));
    if (c <= 0) return false;
    Slot = s;
    Column = SmallInt(c);
    return true;
  }
  for (Byte s = 1; s <= MaxSessionSlot; ++s) {
    if (!TableInSet(s, Tables) || !IsOpenSlot(s)) continue;
    const int c = RelationOfSlot(s)->ColumnByName(Name);
    if (c > 0) {
      Slot = s;
      Column = SmallInt(c);
      return true;
    }
  }
  return false;
}
