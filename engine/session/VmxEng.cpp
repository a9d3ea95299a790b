#include "engine/session/VmxEng.h"

#include "engine/session/VmxBrowser.h"
#include "engine/session/VmxEngInternal.h"
#include "engine/session/VmxFlatBackend.h"
#include "engine/session/VmxRowCursor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/language/VmxCgi.h"
#include "engine/language/VmxCursorHooks.h"
#include "engine/language/VmxExtCalls.h"
#include "engine/language/VmxUserText.h"
#include "engine/storage/qzUtils.h"
#include "framework/os/Files.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/Threads.h"

namespace {

// ---- Texts ---------------------------------------------------------------------------------------

struct TCodeText {
  SmallInt Code;
  const char* Text;
};

// The result codes and their texts, in the order the interface has always listed them. -103 and
// -105 have no entry and read as "Unknown error".
constexpr std::array<TCodeText, 58> CodeTexts = {{
    {1, "Unknown error"},
    {0, "No error"},
    {-1, "Cannot open table"},
    {-2, "Out of memory"},
    {-3, "Cannot open module"},
    {-5, "Record is invalid"},
    {-7, "Invalid expression"},
    {-10, "Unknown table column"},
    {-11, "The record does not exist"},
    {-12, "Invalid password"},
    {-14, "Could not create relation"},
    {-15, "Invalid access"},
    {-16, "The index does not exist"},
    {-17, "Invalid relation handle"},
    {-18, "Invalid index definition"},
    {-19, "Function can not be called in this context"},
    {-20, "Could not delete record"},
    {-21, "Restructuring relation failed"},
    {-22, "Relation does not have a record id column"},
    {-23, "Column has not the correct data type"},
    {-25, "Could not write record to table"},
    {-26, "Record violates unique constraint"},
    {-27, "The index is still in use"},
    {-30, "The database table is read-only"},
    {-31, "Table access not possible at this time"},
    {-32, "Index is not available"},
    {-33, "Record is null"},
    {-38, "Record is unchanged"},
    {-40, "The procedure does not exist"},
    {-41, "The module does not exist"},
    {-42, "The procedure already exists"},
    {-43, "The identifier is not a valid VexmarDB identifier"},
    {-44, "Search-condition is invalid"},
    {-45, "The relation is already open"},
    {-46, "Error while executing SQL command"},
    {-47, "The database table is locked"},
    {-48, "Cannot delete index"},
    {-49, "Could not close relation"},
    {-50, "Invalid equate join"},
    {-51, "Could not delete relation"},
    {-52, "Relation table (*.rel) not found"},
    {-53, "Could not create session"},
    {-54, "File already exists, directory not found or no write access"},
    {-55, "There is already a blob/memo transfer active"},
    {-56, "There is no active blob/memo transfer"},
    {-57, "Record is not in edit mode"},
    {-58, "Database not found"},
    {-59, "The SQL command has an error at row %d, column %d"},
    {-60, "Cannot execute SQL command"},
    {-61, "Compiler error"},
    {-100, "Error in VexmarDB Engine"},
    {-101, "The table handle is invalid"},
    {-102, "Internal error"},
    {-104, "The statement handle is invalid"},
    {-201, "Error while reading from table"},
    {-203, "Unspecified error"},
    {-204, "Export failed"},
    {-205, "Import failed"},
}};


// ---- Backend -------------------------------------------------------------------------------------

// The installed backend; nil: the one over the session layer.
TFlatEngineBackend* Installed = nullptr;
TFlatEngineBackend* Be() { return Installed ? Installed : &SessionFlatBackend(); }

// The record-moved callbacks given to the cursor handles.
std::array<TVmxRecordMovedCallback, MaxCursorHandles> MovedCallbacks{};

// ---- Cursor table and statement list -------------------------------------------------------------

// Entry h - 1 is the cursor of handle h. The table does not own the cursors: whoever opened a cursor
// closes it.
std::array<TVmxCursor*, MaxCursorHandles> CursorTable{};
// Every set entry lies below this many entries: walks over all cursors (one per table-changed
// notice) stop there rather than at the end of the table.
Integer CursorTableTop = 0;

void SetCursorEntry(Integer I, TVmxCursor* C) {
  CursorTable[I] = C;
  if (C && I + 1 > CursorTableTop) CursorTableTop = I + 1;
  while (CursorTableTop > 0 && !CursorTable[CursorTableTop - 1]) --CursorTableTop;
}

// Item h - 1 is the statement of handle h. Items are never removed: a freed statement leaves a nil
// item that the next new statement takes. The list owns its statements.
class TStatementList {
 public:
  ~TStatementList() {
    // The end of the process: free what is still held by its maker.
    for (TVmxStatement*& S : Items) {
      TVmxStatement* Old = S;
      S = nullptr;
      if (Old) Be()->FreeStatement(Old);
    }
  }
  std::vector<TVmxStatement*> Items;
};
TStatementList StatementList;

// The first free cursor entry (0-based), -1 when all are taken.
Integer FreeCursorEntry() {
  for (Integer I = 0; I < MaxCursorHandles; ++I)
    if (!CursorTable[I]) return I;
  return -1;
}

bool SessionHolds(SmallInt SessionNo, TRelationHandle Relation) {
  return TRelationList::SessionOf(Relation) == SessionNo;
}

// ---- Engine hooks --------------------------------------------------------------------------------

SmallInt HookOpenCursorOnRecord(TRelationHandle Relation) {
  SmallInt H = VmxOpenTableCursor(Relation);
  if (H > 0) Be()->LoadTableRecord(CursorTable[H - 1]);
  return H;
}

SmallInt HookCloseCursor(SmallInt Cursor) { return VmxCloseCursor(Cursor); }

Integer HookMarkedRecordCount(TRelationHandle Relation) {
  if (!RelationList->IsValid(Relation)) return -1;
  for (Integer I = CursorTableTop - 1; I >= 0; --I) {
    TVmxCursor* C = CursorTable[I];
    if (C && Be()->CursorRelation(C) == Relation) return Be()->CursorMarks(C).Count;
  }
  return -1;
}

// The blob type code of a file's extension (upper case, with the dot); 0 for a type the engine does
// not store.
Integer BlobTypeOfExtension(const std::string& Ext) {
  struct TExtType {
    const char* Ext;
    Integer Type;
  };
  static constexpr TExtType Types[] = {{".BMP", 1}, {".DIB", 1}, {".PCX", 2},  {".WAV", 3},
                                       {".WMF", 4}, {".GIF", 5}, {".JPG", 6}, {".JPEG", 6}};
  for (const TExtType& T : Types)
    if (Ext == T.Ext) return T.Type;
  return 0;
}

Integer HookLoadBlobFromFile(TRelationHandle Relation, SmallInt Column,
                             const std::string& FileName) {
  std::string Dir, Base, Ext;
  SplitFileName(FileName, Dir, Base, Ext);
  Integer Type = BlobTypeOfExtension(UpperCase(Ext));
  if (Type == 0) return 0;
  THandle F = FileOpen(FileName, fmOpenRead | fmShareDenyWrite);
  if (F == INVALID_HANDLE_VALUE) return 0;
  Int64 Size = FileSize64(F);
  SmallInt Cursor = VmxOpenTableCursor(Relation);
  // A file that cannot be measured, or is too large for a blob's 32-bit size, or a table without a
  // cursor for it: nothing is stored.
  Integer Result = 0;
  if (Cursor > 0 && Size >= 0 && Size <= std::numeric_limits<Integer>::max()) {
    std::string Name = Be()->ColumnName(Relation, Column);
    Result = static_cast<Integer>(Size);
    if (VmxBeginBlobWrite(Cursor, Name.c_str()) < 0) {
      Result = 0;
    } else {
      // The blob starts with its type word, twice the type code (an odd word would mark a blob
      // that only names an outside file).
      Byte TypeWord[2] = {static_cast<Byte>(Type * 2), 0};
      bool Ok = VmxWriteBlob(Cursor, TypeWord, 2) >= 0;
      std::vector<Byte> Block(BlobLoadBlockSize);
      while (Ok) {
        Integer Read = FileRead(F, Block.data(), BlobLoadBlockSize);
        if (Read < 0) {
          Ok = false;
          break;
        }
        if (Read > 0 && VmxWriteBlob(Cursor, Block.data(), Read) < 0) Ok = false;
        if (Read < BlobLoadBlockSize) break;
      }
      // The transfer is ended in any case; its id reaches the record only when the whole file was
      // copied and stored, so a failed read or write never leaves a cut or bogus value behind.
      Integer Id = VmxEndBlobWrite(Cursor);
      if (Ok && Id > 0)
        Be()->SetColumnLongInt(Relation, Column, Id);
      else
        Result = 0;
    }
  }
  FileClose(F);
  if (Cursor > 0) VmxCloseCursor(Cursor);
  return Result;
}

void HookSetMarks(SmallInt Cursor, const double* Marks, Integer Count) {
  TVmxCursor* C = CursorOfHandle(Cursor);
  if (!C) return;
  TVmxMarkList& L = Be()->CursorMarks(C);
  MarkListClear(L);
  for (Integer I = 0; Marks && I < Count; ++I) {
    if (Marks[I] == 0) break;
    MarkListAdd(L, static_cast<Integer>(Marks[I]));
  }
}

void HookReadMarks(SmallInt Cursor, double* Marks, Integer Count) {
  if (!Marks || Count <= 0) return;
  TVmxCursor* C = CursorOfHandle(Cursor);
  Integer I = 0;
  if (C) {
    for (TVmxMarkNode* N = Be()->CursorMarks(C).Head; N && I < Count; N = N->Next)
      Marks[I++] = N->RecNo;
  }
  for (; I < Count; ++I) Marks[I] = 0;
}

Integer HookMarkCount(SmallInt Cursor) {
  TVmxCursor* C = CursorOfHandle(Cursor);
  return C ? Be()->CursorMarks(C).Count : -1;
}

bool HookIsMarked(SmallInt Cursor, Integer RecNo) {
  TVmxCursor* C = CursorOfHandle(Cursor);
  if (!C) return false;
  if (RecNo == 0) RecNo = Be()->CursorRecNo(C);
  return MarkListContains(Be()->CursorMarks(C), RecNo);
}

// The unit's start: the random generator seeded (connection numbers are drawn from it) and the
// hooks installed. The cursor table starts empty and the text table is constant.
struct TUnitStart {
  TUnitStart() {
    Randomize();
    InstallEngineHooks();
  }
} UnitStart;

}  // namespace

// ---- Version, texts and the last engine error ------------------------------------------------------

SmallInt VmxGetVersion() { return 6135; }

std::string VmxErrorText(Integer Code) {
  for (const TCodeText& E : CodeTexts)
    if (E.Code == Code) return E.Text;
  return CodeTexts[0].Text;
}

void VmxGetErrorText(Integer Code, char* Buffer, Integer MaxLen) {
  FlatCopyText(VmxErrorText(Code), Buffer, MaxLen);
}

SmallInt VmxGetLastError(SmallInt Session, SmallInt& ErrorNo, char* Buffer, Integer MaxLen, SmallInt* Condition) {
  if (!Be()->IsSession(Session)) return VmxCode::InvalidSessionHandle;
  TVmxServices* S = Be()->SessionServices(Session);
  if (!S) {
    // A session whose database is not open (or failed to open) keeps no error.
    ErrorNo = 0;
    if (Condition) *Condition = 0;
    FlatCopyText({}, Buffer, MaxLen);
    return VmxCode::NoError;
  }
  ErrorNo = S->LastError;
  if (Condition) *Condition = S->LastErrorCondition();
  FlatCopyText(S->LastErrorText, Buffer, MaxLen);
  S->LastError = 0;
  S->LastRefusal = 0;
  S->LastErrorText.clear();
  return VmxCode::NoError;
}

// ---- Mappings --------------------------------------------------------------------------------------

SmallInt FlatOpenDatabaseResult(Integer SessionResult) {
  if (SessionResult == 0) return VmxCode::NoError;
  return SessionResult == -37 ? VmxCode::DatabaseNotFound : VmxCode::CouldNotCreateSession;
}

SmallInt FlatCreateSessionResult(Integer SessionNo) {
  if (SessionNo <= 0 || SessionNo > std::numeric_limits<SmallInt>::max())
    return VmxCode::CouldNotCreateSession;
  return static_cast<SmallInt>(SessionNo);
}

SmallInt FlatOpenTableResult(Integer SessionResult) {
  if (SessionResult > 0 && SessionResult <= RelationListSize)
    return static_cast<SmallInt>(SessionResult);
  return SessionResult == -38 ? VmxCode::InvalidPassword : VmxCode::CannotOpenTable;
}

SmallInt FlatDeleteTableResult(Integer SessionResult) {
  if (SessionResult == 0) return VmxCode::NoError;
  return SessionResult == -38 ? VmxCode::InvalidPassword : VmxCode::CouldNotDeleteRelation;
}

SmallInt FlatCloseTableResult(Integer SessionResult) {
  return SessionResult < 0 ? VmxCode::CouldNotDeleteRelation : VmxCode::NoError;
}

// ---- Handles ---------------------------------------------------------------------------------------

bool IsCursorHandle(SmallInt Cursor) {
  return Cursor >= 1 && Cursor <= MaxCursorHandles && CursorTable[Cursor - 1] != nullptr;
}

bool IsTableCursorHandle(SmallInt Cursor) {
  return IsCursorHandle(Cursor) && Be()->IsBrowser(CursorTable[Cursor - 1]);
}

bool IsStatementHandle(SmallInt Statement) {
  return Statement > 0 && static_cast<size_t>(Statement) <= StatementList.Items.size() &&
         StatementList.Items[Statement - 1] != nullptr;
}

SmallInt HighestCursorHandle() { return SmallInt(CursorTableTop); }

TVmxCursor* CursorOfHandle(SmallInt Cursor) {
  return IsCursorHandle(Cursor) ? CursorTable[Cursor - 1] : nullptr;
}

TVmxStatement* StatementOf(SmallInt Statement) {
  return IsStatementHandle(Statement) ? StatementList.Items[Statement - 1] : nullptr;
}

SmallInt CursorSessionNo(SmallInt Cursor) {
  TVmxCursor* C = CursorOfHandle(Cursor);
  return C ? TRelationList::SessionOf(Be()->CursorRelation(C)) : 0;
}

SmallInt RegisterCursorHandle(TVmxCursor* Cursor) {
  if (!Cursor) return 0;
  Integer I = FreeCursorEntry();
  if (I < 0) return 0;
  SetCursorEntry(I, Cursor);
  MovedCallbacks[I] = nullptr;
  ForgetFlatCursorState(static_cast<SmallInt>(I + 1));
  return static_cast<SmallInt>(I + 1);
}

void UnregisterCursorHandle(SmallInt Cursor) {
  if (Cursor >= 1 && Cursor <= MaxCursorHandles) SetCursorEntry(Cursor - 1, nullptr);
}

// ---- Tables, cursors and statements ----------------------------------------------------------------

Integer VmxTableUseCount(TRelationHandle Relation) {
  if (!RelationList->IsValid(Relation)) return VmxCode::InvalidRelationHandle;
  SmallInt SessionNo = TRelationList::SessionOf(Relation);
  Byte Slot = TRelationList::SlotOf(Relation);
  Integer Count = 0;
  for (TVmxCursor* C : CursorTable)
    if (C && SessionHolds(SessionNo, Be()->CursorRelation(C)) &&
        TableInSet(Slot, Be()->CursorTables(C)))
      ++Count;
  for (TVmxStatement* S : StatementList.Items)
    if (S && Be()->StatementSession(S) == SessionNo &&
        TableInSet(Slot, Be()->StatementTables(S)))
      ++Count;
  return Count;
}

SmallInt VmxCloseTable(TRelationHandle Relation) {
  if (!RelationList->IsValid(Relation)) return VmxCode::InvalidRelationHandle;
  return FlatCloseTableResult(Be()->CloseRelation(TRelationList::SessionOf(Relation),
                                                     TRelationList::SlotOf(Relation), true));
}

SmallInt VmxOpenTableCursor(TRelationHandle Relation) {
  if (!RelationList->IsValid(Relation)) return VmxCode::InvalidRelationHandle;
  Integer I = FreeCursorEntry();
  if (I < 0) return VmxCode::OutOfMemory;
  SmallInt Handle = static_cast<SmallInt>(I + 1);
  TVmxCursor* C = Be()->NewTableCursor(Handle, TRelationList::SessionOf(Relation),
                                          TRelationList::SlotOf(Relation));
  if (!C) return VmxCode::OutOfMemory;
  SetCursorEntry(I, C);
  MovedCallbacks[I] = nullptr;
  ForgetFlatCursorState(Handle);
  return Handle;
}

SmallInt VmxCloseCursor(SmallInt Cursor) {
  TVmxCursor* C = CursorOfHandle(Cursor);
  if (!C) return VmxCode::InvalidCursorHandle;
  TRelationHandle Relation = Be()->CursorRelation(C);
  SmallInt SessionNo = TRelationList::SessionOf(Relation);
  std::string FileName, Password;
  Integer Key = 0;
  // A temporary table of the SQL executor goes with the last cursor over it.
  bool DropTable = RelationList->IsValid(Relation) &&
                   Be()->TemporaryTable(Relation, FileName, Password, Key) &&
                   VmxTableUseCount(Relation) == 1;
  // A cursor whose close fails (new records that could not be written yet) stays open, so that
  // nothing it holds is lost; the caller may close it again.
  const Integer Closed = Be()->CloseCursor(C);
  if (Closed != 0) return static_cast<SmallInt>(Closed);
  // The entry is cleared before the cursor goes, so that nothing its end triggers finds it.
  SetCursorEntry(Cursor - 1, nullptr);
  MovedCallbacks[Cursor - 1] = nullptr;
  ForgetFlatCursorState(Cursor);
  Be()->FreeCursor(C);
  if (!DropTable) return VmxCode::NoError;
  SmallInt Result = VmxCloseTable(Relation);
  if (Result != 0) return Result;
  return FlatDeleteTableResult(Be()->DeleteTable(SessionNo, FileName, Password, Key));
}

bool HeldByOtherCursor(SmallInt Cursor, TRelationHandle Relation, Integer RecNo) {
  if (RecNo == 0) {
    if (!RelationList->IsValid(Relation)) return false;
    RecNo = Be()->TableRecNo(Relation);
  }
  for (Integer I = 0; I < CursorTableTop; ++I) {
    TVmxCursor* C = CursorTable[I];
    if (C && I + 1 != Cursor && Be()->IsEditingRecord(C, Relation, RecNo)) return true;
  }
  return false;
}

Integer VmxBeginBlobWrite(SmallInt Cursor, const char* Column) {
  if (!IsTableCursorHandle(Cursor)) return VmxCode::InvalidCursorHandle;
  return Be()->BeginBlobWrite(CursorTable[Cursor - 1], Column ? Column : "");
}

Integer VmxWriteBlob(SmallInt Cursor, const void* Buffer, Integer Count) {
  if (!IsTableCursorHandle(Cursor)) return VmxCode::InvalidCursorHandle;
  if (Count <= 0) return VmxCode::NoError;
  return Be()->WriteBlob(CursorTable[Cursor - 1], Buffer, Count);
}

Integer VmxEndBlobWrite(SmallInt Cursor) {
  if (!IsTableCursorHandle(Cursor)) return VmxCode::InvalidCursorHandle;
  return Be()->EndBlobWrite(CursorTable[Cursor - 1]);
}

SmallInt VmxNewStatement(SmallInt Session) {
  if (!Be()->IsOpenSession(Session)) return VmxCode::InvalidSessionHandle;
  std::vector<TVmxStatement*>& Items = StatementList.Items;
  auto Free = std::find(Items.begin(), Items.end(), nullptr);
  size_t Index = static_cast<size_t>(Free - Items.begin());
  // Handles are SmallInt: the list ends at 32767 items.
  if (Index >= static_cast<size_t>(std::numeric_limits<SmallInt>::max())) return VmxCode::OutOfMemory;
  TVmxStatement* S = Be()->NewStatement(Session);
  if (!S) return VmxCode::OutOfMemory;
  if (Index < Items.size())
    Items[Index] = S;
  else
    Items.push_back(S);
  return static_cast<SmallInt>(Index + 1);
}

SmallInt VmxIsStatement(SmallInt Statement) {
  return IsStatementHandle(Statement) ? VmxCode::NoError : VmxCode::InvalidStatementHandle;
}

SmallInt VmxFreeStatement(SmallInt Statement) {
  if (!IsStatementHandle(Statement)) return VmxCode::InvalidStatementHandle;
  TVmxStatement* S = StatementList.Items[Statement - 1];
  StatementList.Items[Statement - 1] = nullptr;
  Be()->FreeStatement(S);
  return VmxCode::NoError;
}

void CloseAllAtExit() {
  for (SmallInt H = 1; H <= CursorTableTop; ++H)
    if (CursorTable[H - 1]) VmxCloseCursor(H);
  for (Integer N = SessionList().Count(); N >= 1; --N) {
    FreeSessionStatements(SmallInt(N));
    SessionList().FreeSession(SmallInt(N));
  }
  // The scripts' text files are flushed and closed, the request's parameters freed.
  CloseAllUserTexts();
  FreeCgiParams();
  ExternalCalls().UnloadAll();
}

void FreeSessionStatements(SmallInt Session) {
  for (TVmxStatement*& S : StatementList.Items) {
    if (S == nullptr || Be()->StatementSession(S) != Session) continue;
    TVmxStatement* Gone = S;
    S = nullptr;
    Be()->FreeStatement(Gone);
  }
}

// ---- Hooks and backend -----------------------------------------------------------------------------

void InstallEngineHooks() {
  InterpreterCursorHooks.OpenCursorOnRecord = &HookOpenCursorOnRecord;
  InterpreterCursorHooks.CloseCursor = &HookCloseCursor;
  InterpreterCursorHooks.HeldByOtherCursor = &HeldByOtherCursor;
  InterpreterCursorHooks.MarkedRecordCount = &HookMarkedRecordCount;
  InterpreterCursorHooks.LoadBlobFromFile = &HookLoadBlobFromFile;
  InterpreterCursorHooks.SetMarks = &HookSetMarks;
  InterpreterCursorHooks.ReadMarks = &HookReadMarks;
  InterpreterCursorHooks.MarkCount = &HookMarkCount;
  InterpreterCursorHooks.IsMarked = &HookIsMarked;
}

void SetFlatEngineBackend(TFlatEngineBackend* NewBackend) { Installed = NewBackend; }

TFlatEngineBackend* FlatEngineBackend() { return Be(); }

// ---- Helpers of the flat units ---------------------------------------------------------------------

void FlatCopyText(std::string_view Text, char* Buffer, Integer MaxLen) {
  if (!Buffer) return;
  size_t N = std::min<size_t>(Text.size(), static_cast<size_t>(std::max<Integer>(MaxLen, 0)));
  if (N > 0) std::memcpy(Buffer, Text.data(), N);
  Buffer[N] = '\0';
}

TVmxBrowser* FlatBrowser(SmallInt Cursor) {
  // The functions over browsers need the session layer's own cursors.
  if (Installed) return nullptr;
  return IsTableCursorHandle(Cursor) ? static_cast<TVmxBrowser*>(CursorTable[Cursor - 1]) : nullptr;
}

TVmxBrowser* FlatBrowserMade(SmallInt Cursor) {
  if (TVmxBrowser* B = FlatBrowser(Cursor); B != nullptr || Installed || !IsCursorHandle(Cursor)) return B;
  auto* Kept = dynamic_cast<TVmxRowCursor*>(CursorTable[Cursor - 1]);
  if (Kept == nullptr || !Kept->MakeTableCursor) return nullptr;
  auto* B = static_cast<TVmxBrowser*>(Kept->MakeTableCursor(*Kept));
  if (B == nullptr) return nullptr;
  // The table's records are the rows in record order: the same numbers.
  if (Kept->RecNo() > 0) B->GoToRecNo(Kept->RecNo());
  std::swap(B->MarkList, Kept->MarkList);
  B->CursorHandle = Word(Cursor);
  SetCursorEntry(Cursor - 1, B);
  Kept->CursorHandle = 0;
  Kept->Close();
  Be()->FreeCursor(Kept);
  return B;
}

TVmxRecordMovedCallback FlatRecordMovedCallback(SmallInt Cursor) {
  return Cursor >= 1 && Cursor <= MaxCursorHandles ? MovedCallbacks[Cursor - 1] : nullptr;
}

void SetFlatRecordMovedCallback(SmallInt Cursor, TVmxRecordMovedCallback Callback) {
  if (Cursor >= 1 && Cursor <= MaxCursorHandles) MovedCallbacks[Cursor - 1] = Callback;
}
