// Flat interface: sessions, databases and tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxEngInternal.h"
#include "engine/storage/VmxStrings.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Threads.h"

namespace {

// The text of a zero-terminated array field of at most Capacity bytes (a missing zero ends it at
// the array's end).
std::string ArrayText(const char* Text, std::size_t Capacity) {
  return std::string(Text, strnlen(Text, Capacity));
}

// A table's file name without folder, with or without its extension.
std::string TableName(TVmxRelation& R, bool WithExtension) {
  std::string Name = R.DataFile->FileName;
  if (!WithExtension) {
    const std::size_t Dot = Name.rfind('.');
    if (Dot != std::string::npos) Name.erase(Dot);
  }
  return Name;
}

// The slot of an index named Name (case-insensitive), -1 when the table has none.
int SessionIndexByName(TVmxRelation& R, const std::string& Name) {
  for (int I = R.FirstIndex(); I <= R.IndexCount; ++I) {
    TIndexFile* Idx = R.Indexes[std::size_t(I)];
    if (Idx != nullptr && CollateText(Idx->FileName, Name) == 0) return I;
  }
  return -1;
}

// A key description as the link description writes it: the expression in parentheses, or the key
// fields' names separated by ", ", a string part with ":" and its length minus one.
std::string KeyDescText(TVmxRelation& R, const TVmxKeyDesc& Desc) {
  if (Desc.IsExpression()) return "(" + ReadShortStr(Desc.Bytes + 10, KeyDescSize - 10) + ")";
  std::string Text;
  for (int I = 1; I <= MaxKeyParts; ++I) {
    const TVmxKeyPart P = Desc.Part(I);
    if (P.FieldNo == 0 || P.FieldNo == 0xFFFF) break;
    if (!Text.empty()) Text += ", ";
    const int Field = P.FieldNo & 0x3FFF;
    std::string Name;
    if (Field >= 1 && Field <= R.DataFile->FieldCount) R.DataFile->GetFieldNameOf(Field, false, Name);
    Text += Name;
    if (P.PartType == vftString && P.Length > 0) Text += ":" + std::to_string(P.Length - 1).substr(0, 3);
  }
  return Text;
}

// Runs Fn with the session's progress reports going to Progress (when given).
template <class F>
SmallInt WithProgress(TVmxRelation& R, TVmxProgressCallback Progress, F Fn) {
  TVmxServices* S = R.Services;
  TVmxServices::TProgressEvent Saved = S->OnProgress;
  if (Progress)
    S->OnProgress = [Progress](Word, Integer Position, Integer Total, bool& Continue) {
      if (Progress(Position, Total) == 1) Continue = false;
    };
  const SmallInt Result = Fn();
  S->OnProgress = Saved;
  return Result;
}

}  // namespace

// ---- Shared helpers ------------------------------------------------------------------------------

TVmxSession* FlatOpenSession(SmallInt Session) {
  return SessionList().IsOpenSession(Session) ? SessionByNumber(Session) : nullptr;
}

TVmxRelation* FlatRelation(TRelationHandle Relation) {
  return RelationList->IsValid(Relation) ? RelationList->GetRelation(Relation) : nullptr;
}

TVmxProgress FlatProgress(TVmxProgressCallback Progress) {
  if (!Progress) return nullptr;
  return [Progress](Integer Done, Integer Total) { return Integer(Progress(Done, Total)); };
}

// ---- Sessions and databases ----------------------------------------------------------------------

SmallInt VmxCreateSession() {
  // What a program still holds when it ends is closed then: cursors first (their new records are
  // written), then the sessions' tables, so the shared folder's lock files are left clean. The
  // handler runs before the objects made earlier than the first session are destroyed; those find
  // their cursors closed.
  static const bool ExitHandler = std::atexit(CloseAllAtExit) == 0;
  (void)ExitHandler;
  return FlatCreateSessionResult(SessionList().NewSession());
}

SmallInt VmxOpenDatabase(SmallInt Session, const char* Location, Word Mode) {
  if (!SessionList().IsSession(Session)) return VmxCode::InvalidSessionHandle;
  TVmxSession* S = SessionByNumber(Session);
  S->SetLocation(FlatString(Location));
  S->ReadOnly = (Mode & VmxOpenReadOnly) != 0;
  S->Exclusive = (Mode & VmxOpenExclusive) != 0;
  S->FlushEveryWrite = (Mode & VmxOpenFlush) != 0;
  const SmallInt Result = FlatOpenDatabaseResult(S->OpenDatabase(Session));
  if (Result == 0) {
    InstallCursorHooks();
    // An index a cursor reads in stays; deleting an earlier one renumbers the cursors' orders.
    S->Services->OnIndexDeleting = [](Word No, Integer Slot, Integer Index, bool& Allowed) {
      CheckIndexInUse(No, Word(Slot), Index, Allowed);
    };
    S->Services->OnIndexDeleted = [](Word No, Integer Slot, Integer Index) { IndexDeleted(No, Word(Slot), Index); };
  }
  return Result;
}

SmallInt VmxGetOpenDatabaseError(SmallInt Session, SmallInt& ErrorNo, char* Buffer, Integer MaxLen) {
  if (!SessionList().IsSession(Session)) return VmxCode::InvalidSessionHandle;
  const TVmxSession* S = SessionByNumber(Session);
  ErrorNo = SmallInt(-S->OpenError);
  FlatCopyText(S->OpenErrorText, Buffer, MaxLen);
  return VmxCode::NoError;
}

SmallInt VmxSetConnectionInfo(SmallInt Session, const TVmxConnectionInfo& Info) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  TVmxServices& V = *S->Services;
  V.ConnectionId = Info.ConnectionNo;
  V.ConnectionName = ArrayText(Info.ConnectionName, sizeof Info.ConnectionName);
  V.LocalPaths = ArrayText(Info.OtherTables, sizeof Info.OtherTables);
  V.NetPaths = ArrayText(Info.NetTables, sizeof Info.NetTables);
  V.SetPrivateDir(ArrayText(Info.PrivateDir, sizeof Info.PrivateDir));
  // A folder that cannot be made shows when a temporary file is written there. The system's
  // temporary folder (the private folder unless one is given), once this process has found it, is
  // not asked for again at every connection (a program reconnects after each idle disconnect): the
  // system keeps it. A folder of the program's own is looked at each time, so that one deleted
  // meanwhile is made again.
  static std::mutex Mutex;
  static std::string Found;  // the system's temporary folder as found
  const bool SystemTemp = V.PrivateDir == GetTempPath();
  if (SystemTemp) {
    const std::lock_guard<std::mutex> Guard(Mutex);
    if (Found == V.PrivateDir) return VmxCode::NoError;
  }
  if (ForceDirectories(V.PrivateDir) && SystemTemp) {
    const std::lock_guard<std::mutex> Guard(Mutex);
    Found = V.PrivateDir;
  }
  return VmxCode::NoError;
}

void VmxInitConnectionInfo(TVmxConnectionInfo& Info) {
  std::memset(&Info, 0, sizeof Info);
  std::strcpy(Info.NetTables, "AUTO");
  std::strcpy(Info.ConnectionName, "Undefined");
  Info.ConnectionNo = Random(2147483647);
}

SmallInt VmxSetPasswordCallback(SmallInt Session, TVmxPasswordCallback Callback) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  if (!Callback) {
    S->PasswordCallback = nullptr;
    return VmxCode::NoError;
  }
  S->PasswordCallback = [Callback](SmallInt No, const std::string& FileName, std::string& Password,
                                   Integer& Key) {
    char Buffer[41] = {};
    std::memcpy(Buffer, Password.data(), std::min<std::size_t>(Password.size(), 40));
    const SmallInt Answer = Callback(No, FileName.c_str(), Buffer, Key);
    Buffer[40] = '\0';
    Password = Buffer;
    return Answer;
  };
  return VmxCode::NoError;
}

SmallInt VmxSetSessionOption(SmallInt Session, bool Value) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  S->Services->SessionOption = Value;
  return VmxCode::NoError;
}

SmallInt VmxSetBlockSizes(SmallInt Session, Integer IndexPageSize, Integer BlobBlockSize) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  S->Services->IndexPageSize = IndexPageSize;
  S->Services->BlobBlockSize = BlobBlockSize;
  return VmxCode::NoError;
}

SmallInt VmxIsSingleFile(SmallInt Session) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  return S->IsSingleFile() ? 1 : 0;
}

SmallInt VmxFindTable(SmallInt Session, const char* FileName) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  const Byte Slot = S->FindRelation(FlatString(FileName));
  return Slot == 0 ? 0 : S->HandleOfSlot(Slot);
}

SmallInt VmxTableHandleOfSlot(SmallInt Session, SmallInt Slot) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  if (Slot < 1 || Slot > MaxSessionSlot || !S->IsOpenSlot(Byte(Slot))) return 0;
  return S->HandleOfSlot(Byte(Slot));
}

SmallInt VmxOpenTable(SmallInt Session, const char* FileName, const char* Password, Integer Key,
                      Word Rights, bool OpenLinked) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  const TRelationHandle H =
      S->OpenTable(FlatString(FileName), FlatString(Password), OpenLinked, SmallInt(Rights), Key);
  const SmallInt Result = FlatOpenTableResult(H);
  if (Result > 0) InstallCursorHooks();
  return Result;
}

SmallInt VmxDeleteTable(SmallInt Session, const char* FileName, const char* Password, Integer Key) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  return FlatDeleteTableResult(S->DeleteTable(FlatString(FileName), FlatString(Password), Key));
}

SmallInt VmxCloseCursorsAndTables(SmallInt Session) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  SmallInt Result = VmxCode::NoError;
  TVmxTableSet Kept = 0;
  for (SmallInt H = 1; H <= MaxCursorHandles; ++H) {
    TVmxCursor* C = CursorOfHandle(H);
    if (C == nullptr || C->Session != S) continue;
    // A cursor whose close fails (new records still queued behind another connection's write
    // lock) stays open with its tables, so that nothing it holds is lost.
    const Integer Closed = FlatEngineBackend()->CloseCursor(C);
    if (Closed != 0) {
      Kept |= C->ReadTables | TableSetOf(C->Slot);
      if (Result == 0) Result = SmallInt(Closed);
      continue;
    }
    UnregisterCursorHandle(H);
    SetFlatRecordMovedCallback(H, nullptr);
    ForgetFlatCursorState(H);
    FlatEngineBackend()->FreeCursor(C);
  }
  S->CloseTables(S->OpenTables() & ~Kept);
  S->CurrentSlot = 0;
  return Result;
}

SmallInt VmxCloseUnusedTables(SmallInt Session) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  for (Byte Slot = 1; Slot <= MaxSessionSlot; ++Slot) {
    const TRelationHandle H = S->HandleOfSlot(Slot);
    if (S->IsOpenSlot(Slot) && RelationList->IsValid(H) && VmxTableUseCount(H) == 0)
      S->CloseRelation(Slot, true);
  }
  return VmxCode::NoError;
}

SmallInt VmxCloseDatabase(SmallInt Session) {
  TVmxSession* S = FlatOpenSession(Session);
  if (!S) return VmxCode::InvalidSessionHandle;
  S->CloseDatabase();
  return VmxCode::NoError;
}

SmallInt VmxDeleteSession(SmallInt Session) {
  if (!SessionList().IsSession(Session)) return VmxCode::InvalidSessionHandle;
  FreeSessionStatements(Session);
  SessionList().FreeSession(Session);
  return VmxCode::NoError;
}

// ---- Tables --------------------------------------------------------------------------------------

SmallInt VmxGetTableName(TRelationHandle Relation, char* Buffer, Integer MaxLen, bool WithExtension) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) return VmxCode::InvalidRelationHandle;
  FlatCopyText(TableName(*R, WithExtension), Buffer, MaxLen);
  return VmxCode::NoError;
}

SmallInt VmxGetLanguageDriver(TRelationHandle Relation, char* Buffer) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) return VmxCode::InvalidRelationHandle;
  const std::string& Driver = R->Services->LanguageDriver;
  FlatCopyText(Driver.empty() ? std::string("*") : Driver, Buffer, 3);
  return VmxCode::NoError;
}

SmallInt VmxGetIndexNames(TRelationHandle Relation, char* Buffer, Integer MaxLen) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) return VmxCode::InvalidRelationHandle;
  std::string Names;
  // Index 0 (the record-id index) is never a named index of these tables.
  for (int I = 1; I <= R->IndexCount; ++I) {
    TIndexFile* Idx = R->Indexes[std::size_t(I)];
    if (Idx == nullptr) continue;
    if (!Names.empty()) Names += ",";
    Names += Idx->FileName;
  }
  FlatCopyText(Names, Buffer, MaxLen);
  return VmxCode::NoError;
}

SmallInt VmxGetIndexSpecification(TRelationHandle Relation, const char* IndexName, char* Buffer,
                                  Integer MaxLen, bool NoDollar, bool WithSizes) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) {
    FlatCopyText({}, Buffer, MaxLen);
    return VmxCode::InvalidRelationHandle;
  }
  const int I = SessionIndexByName(*R, FlatString(IndexName));
  if (I < 0) return VmxCode::IndexNotFound;
  if (!R->IndexReady(I, false)) return VmxCode::IndexNotAvailable;
  std::string Text;
  R->GetIndexSpecification(I, NoDollar, Text, WithSizes, false);
  FlatCopyText(Text, Buffer, MaxLen);
  return R->Indexes[std::size_t(I)]->Unique != 0 ? 1 : 0;
}

SmallInt VmxAddIndex(TRelationHandle Relation, const char* IndexName, const char* Specification,
                     bool Unique, TVmxProgressCallback Progress) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) return VmxCode::InvalidRelationHandle;
  const SmallInt Result = WithProgress(*R, Progress, [&] {
    return R->AddIndex(FlatString(IndexName), FlatString(Specification), Unique);
  });
  // A new index may be the one a link field of the session's tables follows.
  if (Result == 0)
    if (TVmxSession* S = SessionByNumber(TRelationList::SessionOf(Relation))) S->RefreshLinkFields(1);
  return Result;
}

SmallInt VmxRebuildIndex(TRelationHandle Relation, const char* IndexName,
                         TVmxProgressCallback Progress) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) return VmxCode::InvalidRelationHandle;
  const std::string Name = FlatString(IndexName);
  if (!Name.empty()) {
    const int I = SessionIndexByName(*R, Name);
    if (I < 0) return VmxCode::IndexNotFound;
    return WithProgress(*R, Progress, [&] { return R->BuildIndex(I, true, 0, 0); });
  }
  SmallInt Result = WithProgress(*R, Progress, [&] { return R->RebuildIndexes(); });
  // The n:m relation tables of the table's Relation fields that are open.
  for (int F = 1; F <= R->DataFile->FieldCount; ++F) {
    const TVmxFieldDesc& D = R->DataFile->Desc(F);
    if (D.FieldType != vftRelation) continue;
    // The field keeps the handle of its relation table while that table is open.
    TVmxRelation* T = FlatRelation(D.LinkHandle);
    if (T != nullptr) Result = WithProgress(*T, Progress, [&] { return T->RebuildIndexes(); });
  }
  return Result;
}

bool VmxTableHasLinkColumns(TRelationHandle Relation) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) return false;
  // The columns of a table cursor are the visible fields; a Link or Relation field keeps its
  // type in the column's specification.
  for (int F = 1; F <= R->DataFile->FieldCount; ++F) {
    const TVmxFieldDesc& D = R->DataFile->Desc(F);
    if (IsVisibleField(D) && (D.FieldType == vftLink || D.FieldType == vftRelation)) return true;
  }
  return false;
}

SmallInt VmxGetRelationTableName(TRelationHandle Relation, const char* FieldName, char* Buffer,
                                 Integer MaxLen) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) return VmxCode::InvalidRelationHandle;
  std::string FileName;
  R->RelationTableFileName(FlatString(FieldName), FileName);
  FlatCopyText(FileName, Buffer, MaxLen);
  return VmxCode::NoError;
}

SmallInt VmxGetRelationFields(TRelationHandle Relation, TRelationHandle Target, char* Buffer,
                              Integer MaxLen) {
  TVmxRelation* R = FlatRelation(Relation);
  if (!R) return VmxCode::InvalidRelationHandle;
  // Names, each followed by a zero; the buffer's last zero after them.
  std::string Names;
  for (int F = 1; F <= R->DataFile->FieldCount; ++F) {
    const TVmxFieldDesc& D = R->DataFile->Desc(F);
    if (D.FieldType != vftRelation || D.LinkValue2 != Target) continue;
    std::string Name;
    R->DataFile->GetFieldNameOf(F, false, Name);
    Names += Name;
    Names += '\0';
  }
  FlatCopyText(Names, Buffer, MaxLen);
  return VmxCode::NoError;
}

SmallInt VmxGetLinkDescription(TRelationHandle Detail, TRelationHandle Master, char* Buffer,
                               Integer MaxLen) {
  TVmxRelation* D = FlatRelation(Detail);
  if (!D || !FlatRelation(Master)) return VmxCode::InvalidRelationHandle;
  TVmxSession* S = SessionByNumber(TRelationList::SessionOf(Master));
  if (S == nullptr || TRelationList::SessionOf(Detail) != TRelationList::SessionOf(Master))
    return VmxCode::IndexNotAvailable;
  const TRelationHandle Previous = S->CurrentHandle();
  S->SetCurrentRelation(Master);
  SmallInt Result = VmxCode::IndexNotAvailable;
  // From the detail along the link masters to the table linked straight to Master.
  TVmxRelation* End = D;
  for (int Steps = 0; End != nullptr && End->LinkMaster != 0 && End->LinkMaster != Master &&
                      Steps < MaxSessionSlot;
       ++Steps)
    End = FlatRelation(End->LinkMaster);
  if (End != nullptr && End->LinkMaster == Master && End->IndexReady(End->LinkIndex, false)) {
    TVmxRelation& M = *FlatRelation(Master);
    const std::string Text =
        TableName(*End, false) + "[" +
        KeyDescText(*End, End->Indexes[End->LinkIndex]->Description.KeyDesc) + "]=" +
        TableName(M, false) + "[" + KeyDescText(M, End->LinkKey) + "]";
    FlatCopyText(Text, Buffer, MaxLen);
    Result = VmxCode::NoError;
  }
  if (Previous != 0 && RelationList->IsValid(Previous)) S->SetCurrentRelation(Previous);
  return Result;
}
