// The database component: one engine session on a folder or compound file while connected, the
// tables it opens for its data sets, and its place in the process-wide list of databases.
#include <cstring>

#include "engine/dataset/VmxDataSet.h"
#include "engine/session/VmxEng.h"
#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxTableFormat.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/Files.h"

std::function<void(const std::exception&)> ApplicationExceptionHandler;

namespace {

// Holds the global list's lock for a scope.
class TDatabaseListLock {
 public:
  TDatabaseListLock() { DatabaseList().Acquire(); }
  ~TDatabaseListLock() { DatabaseList().Release(); }
  TDatabaseListLock(const TDatabaseListLock&) = delete;
  TDatabaseListLock& operator=(const TDatabaseListLock&) = delete;
};

TVmxDatabase* DatabaseAt(Integer Index) { return dynamic_cast<TVmxDatabase*>(DatabaseList().GetItem(Index)); }

std::string FileExt(const std::string& Name) {
  std::string Dir, Base, Ext;
  SplitFileName(Name, Dir, Base, Ext);
  return Ext;
}

std::string FileDir(const std::string& Name) {
  std::string Dir, Base, Ext;
  SplitFileName(Name, Dir, Base, Ext);
  return Dir;
}

}  // namespace

TVmxDatabase* TVmxDatabase::Default() {
  // Made on first use and kept for the life of the process: every data set whose database name
  // matches nothing falls back to it.
  static TVmxDatabase* Db = [] {
    auto* D = new TVmxDatabase(nullptr);
    D->Temporary = true;
    return D;
  }();
  return Db;
}

namespace {
// The default database exists from the unit's start, so it is the first entry of the list.
[[maybe_unused]] TVmxDatabase* const DefaultAtStart = TVmxDatabase::Default();
}  // namespace

TVmxDatabase::TVmxDatabase(TComponent* AOwner) : TCustomConnection(AOwner) { DatabaseList().Add(this); }

TVmxDatabase::~TVmxDatabase() {
  if (Connected()) Close();
  DatabaseList().Extract(this);
}

void TVmxDatabase::SetName(const std::string& NewName) {
  TCustomConnection::SetName(NewName);
  if (FDatabaseName.empty()) FDatabaseName = NewName;
}

void TVmxDatabase::UnRegisterClient(TObject* Client) { TCustomConnection::UnRegisterClient(Client); }

void TVmxDatabase::SetDatabaseName(const std::string& Value) {
  if (Connected()) throw EDatabaseError("Cannot change the database name when connected");
  FDatabaseName = Value;
  if (FAutoDatabaseName) {
    FDatabaseName = Format("%s_%d", {FDatabaseName, FAutoNameCounter});
    HandNameToDataSets();
  }
  if (FindDatabaseIndex(FDatabaseName, this) >= 0)
    throw EDatabaseError("VexmarDB database with that name already exists.");
}

void TVmxDatabase::SetAutoDatabaseName(bool Value) {
  if (Value == FAutoDatabaseName) return;
  if (Value) {
    if (Connected()) throw EDatabaseError("Cannot change the database name when connected");
    if (TComponent* O = Owner()) {
      for (Integer I = 0; I < O->ComponentCount(); ++I)
        if (O->Components(I) != this && dynamic_cast<TVmxDatabase*>(O->Components(I)))
          throw EDatabaseError(
              "Cannot enable AutoSessionName property with more than one session on a form or data-module");
    }
    FAutoNameCounter = 0;
    {
      TDatabaseListLock Lock;
      for (Integer I = 0, N = DatabaseList().GetCount(); I < N; ++I) {
        TVmxDatabase* D = DatabaseAt(I);
        if (D && D != this && D->FAutoNameCounter >= FAutoNameCounter) FAutoNameCounter = D->FAutoNameCounter + 1;
      }
    }
    FDatabaseName = Format("%s_%d", {FDatabaseName, FAutoNameCounter});
    FAutoDatabaseName = true;
    HandNameToDataSets();
    return;
  }
  FAutoDatabaseName = false;
}

void TVmxDatabase::HandNameToDataSets() {
  TComponent* O = Owner();
  if (!O) return;
  for (Integer I = 0; I < O->ComponentCount(); ++I)
    if (auto* DS = dynamic_cast<TVmxDataSet*>(O->Components(I)))
      if (!AnsiSameText(DS->DatabaseName(), FDatabaseName)) DS->SetDatabaseName(FDatabaseName);
}

void TVmxDatabase::Loaded() {
  TCustomConnection::Loaded();
  if (FAutoDatabaseName) HandNameToDataSets();
}

void TVmxDatabase::SetExclusive(bool Value) {
  if (Value != FExclusive && Connected()) Close();
  FExclusive = Value;
}

void TVmxDatabase::SetReadOnly(bool Value) {
  if (Connected()) Close();
  FReadOnly = Value;
}

void TVmxDatabase::SetDatabaseType(TVmxDatabaseType Value) {
  if (Value != FDatabaseType && Connected()) Close();
  FDatabaseType = Value;
}

void TVmxDatabase::SetIndexPageSize(Integer Value) {
  FIndexPageSize = Value;
  if (Connected()) VmxSetBlockSizes(FSession, FIndexPageSize, FBlobBlockSize);
}

void TVmxDatabase::SetBlobBlockSize(Integer Value) {
  FBlobBlockSize = Value;
  if (Connected()) VmxSetBlockSizes(FSession, FIndexPageSize, FBlobBlockSize);
}

std::string TVmxDatabase::AbsoluteLocation(const std::string& Value) {
  if (Value.empty() || Value[0] == '/' || Value[0] == '\\') return Value;
  const std::string Current = GetCurrentDir();
  if (Current.empty()) return Value;
  std::string Relative = Value;
  while (Relative.size() >= 2 && Relative[0] == '.' && (Relative[1] == '/' || Relative[1] == '\\')) Relative.erase(0, 2);
  if (Relative.empty() || Relative == ".") return Current;
  return Current + (Current.back() == '/' ? "" : "/") + Relative;
}

void TVmxDatabase::SetLocation(const std::string& Value) { FLocation = AbsoluteLocation(Value); }

std::string TVmxDatabase::Directory() const { return FDatabaseType == dbtSingleFile ? "\\" : FLocation; }

void TVmxDatabase::DoConnect() {
  TCustomConnection::DoConnect();
  if (FDatabaseName.empty() && !Temporary) DatabaseErrorFmt("%s: Database name missing.", {Name()});
  {
    TDatabaseListLock Lock;
    for (Integer I = 0, N = DatabaseList().GetCount(); I < N; ++I) {
      TVmxDatabase* D = DatabaseAt(I);
      if (D && D != this && D->Connected() && D->FDatabaseName == FDatabaseName)
        DatabaseErrorFmt("Duplicate database name: \"%s\"", {Name()});
    }
  }
  if (VmxGetVersion() < 6000) throw EDatabaseError("VexmarDB Engine VmxEng60.dll is an old version.");
  Word Mode = 0;
  if (FReadOnly) Mode |= 1;
  if (FExclusive) Mode |= 2;
  if (FFlushMode != tfmFast) Mode |= 4;
  const SmallInt S = VmxCreateSession();
  if (S <= 0) DatabaseErrorFmt("Cannot create VexmarDB session for \"%s\".", {FLocation});
  FSession = S;
  SmallInt R = OpenEngineDatabase(Mode);
  if (R == VmxCode::DatabaseNotFound && !FReadOnly && !FExclusive) {
    // A location the engine will not open for shared use may still open read-only and
    // exclusive (a compound file the user may only read); the component then stays so.
    R = OpenEngineDatabase(static_cast<Word>(Mode + 3));
    if (R == 0) {
      FReadOnly = true;
      FExclusive = true;
    }
  }
  if (R != 0) {
    // A folder that is not there or whose share is lost is a condition of the folder, carried by
    // its code as every other error at the folder is, so that the programs tell it as such.
    SmallInt ErrorNo = 0;
    char Why[256] = {};
    VmxGetOpenDatabaseError(FSession, ErrorNo, Why, 255);
    VmxDeleteSession(FSession);
    FSession = 0;
    if (ErrorNo == 0) DatabaseErrorFmt("Cannot open VexmarDB database \"%s\"", {FLocation});
    RaiseEngineError(Format("Cannot open VexmarDB database \"%s\"", {FLocation}), VmxCode::EngineError, ErrorNo, Why,
                     FolderConditionOf(ErrorNo, 0));
  }
  VmxSetSessionOption(FSession, FSessionOption);
  TVmxConnectionInfo Info;
  VmxInitConnectionInfo(Info);
  Info.NetTables[0] = '\0';
  FConnectionNo = Info.ConnectionNo;
  SetSpecText(Info.PrivateDir, sizeof Info.PrivateDir, FPrivateDir);
  SetSpecText(Info.ConnectionName, sizeof Info.ConnectionName, FConnectionName);
  VmxSetConnectionInfo(FSession, Info);
  VmxSetPasswordCallback(FSession, VmxPasswordCallback);
  VmxSetBlockSizes(FSession, FIndexPageSize, FBlobBlockSize);
  FDatabaseType = VmxIsSingleFile(FSession) == 1 ? dbtSingleFile : dbtDirectory;
}

SmallInt TVmxDatabase::OpenEngineDatabase(Word Mode) { return VmxOpenDatabase(FSession, FLocation.c_str(), Mode); }

void TVmxDatabase::DoDisconnect() {
  for (Integer I = TCustomConnection::DataSetCount() - 1; I >= 0; --I) DataSets(I)->Close();
  VmxCloseCursorsAndTables(FSession);
  VmxCloseDatabase(FSession);
  VmxDeleteSession(FSession);
  FSession = 0;
  TCustomConnection::DoDisconnect();
}

Integer TVmxDatabase::DataSetCount() { return TCustomConnection::DataSetCount(); }

TVmxDataSetEntry* TVmxDatabase::DataSetAt(Integer Index) {
  return dynamic_cast<TVmxDataSetEntry*>(DataSets(Index));
}

Word TVmxDatabase::TableRights(bool AExclusive, bool AReadOnly, TVmxFlushMode AFlushMode) const {
  Word Rights = (AReadOnly || FReadOnly) ? 0 : 0xFCFF;
  if (AExclusive || FExclusive) Rights |= 0x100;
  if (AFlushMode == tfmSecure || (AFlushMode == tfmDefault && FFlushMode != tfmFast)) Rights |= 0x200;
  return Rights;
}

void TVmxDatabase::CloseUnusedTables() {
  for (SmallInt Slot = 1; Slot <= 64; ++Slot) {
    const TRelationHandle H = VmxTableHandleOfSlot(FSession, Slot);
    if (H <= 0 || VmxTableUseCount(H) != 0) continue;
    char Name[256];
    VmxGetTableName(H, Name, 255, true);
    if (UpperCase(FileExt(Name)) == ".REL") continue;
    VmxCloseTable(H);
  }
}

Integer TVmxDatabase::OpenTable(const std::string& FileName, const std::string& Password, Word Rights,
                                Integer Key) {
  Integer Result = VmxFindTable(FSession, FileName.c_str());
  if (Result <= 0) {
    std::string Pass = Password;
    for (;;) {
      Result = VmxOpenTable(FSession, FileName.c_str(), AnsiUpperCase(Pass).c_str(), Key, Rights, true);
      if (Result == VmxCode::CannotOpenTable) {
        // The session may be out of table slots: free the ones nobody uses and try once more.
        CloseUnusedTables();
        Result = VmxOpenTable(FSession, FileName.c_str(), AnsiUpperCase(Pass).c_str(), Key, Rights, true);
      }
      if (Result != VmxCode::InvalidPassword) break;
      Pass.clear();
      Key = 0;
      bool Retry = false;
      if (OnPassword) OnPassword(this, FileName, Pass, Key, Retry);
      if (!Retry) break;
    }
    if (Result <= 0) return Result;
  }
  // The tables that link and relation fields name are opened too, relative to this table's folder.
  // Most tables have no such field: they are told apart without making a cursor, which would
  // define every column and read the table once more at every open of a data set.
  if (!VmxTableHasLinkColumns(static_cast<TRelationHandle>(Result))) return Result;
  const SmallInt C = VmxOpenTableCursor(static_cast<TRelationHandle>(Result));
  if (C <= 0) return Result;
  const SmallInt Count = VmxGetColumnCount(C);
  for (SmallInt Col = 1; Col <= Count; ++Col) {
    TFieldSpec Spec;
    if (VmxGetColumnSpec(C, Col, Spec) < 0) continue;
    if (Spec.FieldType != 10 && Spec.FieldType != 12) continue;
    const std::string Linked = TableFileName(FileDir(FileName), std::string(Spec.Spec));
    if (VmxFindTable(FSession, Linked.c_str()) > 0) continue;
    OpenTable(Linked, Password, Rights, Key);
  }
  VmxCloseCursor(C);
  return Result;
}
