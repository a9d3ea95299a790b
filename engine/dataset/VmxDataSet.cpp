/*
 * Turns failed engine calls into component exceptions, answers the engine's callbacks and
 * completes file names for the components. An error travels from the session's last-error record
 * through RaiseDatabaseError to RaiseEngineError, which picks the wording and throws. The password
 * and record-moved callbacks get only a session number, so they walk the global database list
 * under its lock to find the component concerned. Progress takes another way: it goes straight to
 * the table set for the current thread. At start-up the unit also registers the data-set
 * properties that controls reach by name.
 */
#include "engine/dataset/VmxDataSet.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "engine/session/VmxEng.h"
#include "engine/storage/VmxDiskFull.h"
#include "engine/storage/qzUtils.h"
#include "framework/rtl/TypInfo.h"

// ---- Component error -------------------------------------------------------------------------------

EVexmarDBError::EVexmarDBError(SmallInt AErrorCode, SmallInt AEngineErrorNo, std::string_view Fmt,
                               std::initializer_list<FormatArg> Args)
    : EDatabaseError(Format(Fmt, Args)), ErrorCode(AErrorCode), EngineErrorNo(AEngineErrorNo) {}

void RaiseDatabaseError(SmallInt Session, const std::string& Action, SmallInt Code) {
  SmallInt ErrorNo = 0;
  SmallInt Condition = 0;
  char Detail[256];
  if (VmxGetLastError(Session, ErrorNo, Detail, 255, &Condition) == VmxCode::InvalidSessionHandle)
    throw EDatabaseError("Invalid session handle");
  // One fetch supplies the number, text and folder condition together, so all three describe the
  // same failure.
  RaiseEngineError(Action, Code, ErrorNo, Detail, Condition);
}

namespace {

// The constructor takes no folder condition, so it is set on the finished exception just before
// the throw.
[[noreturn]] void Raise(EVexmarDBError&& E, SmallInt FolderCondition) {
  E.FolderCondition = FolderCondition;
  throw std::move(E);
}

}  // namespace

void RaiseEngineError(const std::string& Action, SmallInt Code, SmallInt ErrorNo, const char* Detail,
                      SmallInt FolderCondition) {
  const std::string CodeText = VmxErrorText(Code);
  // A write the disk refused (full, or for want of rights) or a lost share says all there is: the
  // interface's code beside it would only mislead ("Cannot open module" for a memo that did not
  // fit, "The database table is locked" for a lock the lost share refused).
  if (ErrorNo != 0 && Code != VmxCode::EngineError && !IsRefusedWriteError(ErrorNo) && !IsShareLostError(ErrorNo))
    Raise(EVexmarDBError(Code, ErrorNo, "%s: %s. %s.", {Action, CodeText, Detail}), FolderCondition);
  // Reached with an engine error when the code is the general EngineError, or when the disk or
  // share explains the failure; the engine's text then stands alone.
  if (ErrorNo != 0) Raise(EVexmarDBError(Code, ErrorNo, "%s: %s.", {Action, Detail}), FolderCondition);
  Raise(EVexmarDBError(Code, ErrorNo, "%s: %s.", {Action, CodeText}), FolderCondition);
}

void RaiseDatabaseErrorFmt(SmallInt Session, std::string_view Fmt,
                           std::initializer_list<FormatArg> Args, SmallInt Code) {
  // The finished action is later passed as a "%s" argument, so a percent sign in a file name is
  // not read as a format again.
  RaiseDatabaseError(Session, Format(Fmt, Args), Code);
}

// ---- Global list of database components ---------------------------------------------------------------

namespace {

// Holds the list's lock for a scope.
class TListLock {
 public:
  explicit TListLock(TqzSynchronizedObjectList& L) : FList(L) { FList.Acquire(); }
  ~TListLock() { FList.Release(); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TqzSynchronizedObjectList& FList;
};

// Gives nil for an empty slot or an object without the interface, so callers test the result
// before use.
TVmxDatabaseEntry* EntryAt(TqzSynchronizedObjectList& L, Integer Index) {
  return dynamic_cast<TVmxDatabaseEntry*>(L.GetItem(Index));
}

}  // namespace

TqzSynchronizedObjectList& DatabaseList() {
  // Created on first use and never freed: components on other threads or in static objects may
  // still leave it while the process ends.
  static TqzSynchronizedObjectList* List = [] {
    auto* L = new TqzSynchronizedObjectList();
    L->SetOwnsObjects(false);
    return L;
  }();
  return *List;
}

// The lock ends with the call, so the position holds only while the list stays unchanged.
Integer FindDatabaseIndex(const std::string& Name, const TObject* Except) {
  TqzSynchronizedObjectList& L = DatabaseList();
  TListLock Lock(L);
  for (Integer I = 0, N = L.GetCount(); I < N; ++I) {
    // Compared by identity before the names, so a component checking its own new name does not
    // find itself.
    if (L.GetItem(I) == Except) continue;
    TVmxDatabaseEntry* D = EntryAt(L, I);
    if (D && AnsiSameText(D->DatabaseName(), Name)) return I;
  }
  return -1;
}

// ---- Callbacks --------------------------------------------------------------------------------------------

static_assert(std::is_same_v<decltype(&VmxPasswordCallback), TVmxPasswordCallback>);
static_assert(std::is_same_v<decltype(&VmxRecordMovedCallback), TVmxRecordMovedCallback>);
static_assert(std::is_same_v<decltype(&VmxProgressCallback), TVmxProgressCallback>);

// Starts nil on each thread, so a report outside a TProgressTableScope reaches no handler.
thread_local TVmxDataSetEntry* CurrentProgressTable = nullptr;

SmallInt VmxPasswordCallback(SmallInt Session, const char* FileName, char* Password, Integer& Key) {
  TqzSynchronizedObjectList& L = DatabaseList();
  TListLock Lock(L);
  for (Integer I = 0, N = L.GetCount(); I < N; ++I) {
    TVmxDatabaseEntry* D = EntryAt(L, I);
    if (!D || D->EngineSession() != Session || !D->PasswordEvent()) continue;
    std::string Text;
    bool Retry = false;
    // Key is handed through by reference, so a change the handler makes reaches the engine even
    // when Retry stays False. The list stays locked while the handler runs, and other threads'
    // walks wait for it.
    D->PasswordEvent()(nullptr, FileName ? FileName : "", Text, Key, Retry);
    if (!Retry) return 1;
    Text = AnsiUpperCase(Text);
    // Cut after the upper-casing, so the final text is what must fit: 50 characters become 40, and
    // the zero goes to Password[40], the buffer's last byte.
    Text.resize(std::min<size_t>(Text.size(), PasswordBufferSize - 1));
    if (Password) {
      std::memcpy(Password, Text.data(), Text.size());
      Password[Text.size()] = '\0';
    }
    return 0;
  }
  return 1;
}

void VmxRecordMovedCallback(SmallInt Session, SmallInt Cursor, Integer RecNo, Integer MovedRecNo) {
  if (MovedRecNo < 0) return;
  TqzSynchronizedObjectList& L = DatabaseList();
  TListLock Lock(L);
  for (Integer I = 0, N = L.GetCount(); I < N; ++I) {
    TVmxDatabaseEntry* D = EntryAt(L, I);
    if (!D || D->EngineSession() != Session) continue;
    for (Integer J = 0, M = D->DataSetCount(); J < M; ++J) {
      TVmxDataSetEntry* DS = D->DataSetAt(J);
      if (!DS || DS->CursorHandle() != Cursor) continue;
      for (Integer B = 0, Count = DS->RecordBufferCount(); B < Count; ++B) {
        // Read once, before either change. With RecNo 5 and MovedRecNo 20, a buffer holding 5 is
        // marked deleted and one holding 20 becomes 5, without then being taken for the deleted
        // record.
        Integer Held = DS->BufferRecordNumber(B);
        if (Held == RecNo)
          DS->MarkBufferDeleted(B);
        else if (Held == MovedRecNo)
          DS->SetBufferRecordNumber(B, RecNo);
      }
    }
  }
}

SmallInt VmxProgressCallback(Integer Done, Integer Total) {
  TVmxDataSetEntry* Table = CurrentProgressTable;
  if (!Table || !Table->ProgressEvent()) return 0;
  // Computed wide and kept within 0..100: Done * 100 overflows 32 bits on large tables, and a
  // report past the total must not wrap around in the byte.
  Int64 Percent = Total > 0 ? static_cast<Int64>(Done) * 100 / Total : 100;
  // For 30,000,000 of 40,000,000 the product is 3,000,000,000, past the 32-bit limit, and the
  // result 75. A report of 300 of 100 gives 100 here; cast unclamped, it would arrive as 44.
  Percent = std::clamp<Int64>(Percent, 0, 100);
  bool Stop = false;
  Table->ProgressEvent()(Table->Component(), static_cast<Byte>(Percent), Stop);
  return Stop ? 1 : 0;
}

// ---- File names -------------------------------------------------------------------------------------------

std::string AddIndexExtension(const std::string& FileName) {
  if (FileName.empty()) return FileName;
  // Handled before the general case, which would turn "Orders." into "Orders..ind".
  if (FileName.back() == '.') return FileName + "ind";
  std::string Dir, Base, Ext;
  SplitFileName(FileName, Dir, Base, Ext);
  const std::string Upper = UpperCase(Ext);
  if (Upper == ".IND" || Upper == ".ID" || Upper == ".INR") return FileName;
  // The length test keeps longer endings out: ".IN1" is accepted, while ".IN12" and ".IN0" get
  // ".ind" added.
  if (Upper.size() == 4 && Upper.compare(0, 3, ".IN") == 0 && Upper[3] >= '1' && Upper[3] <= '9')
    return FileName;
  // Appended, not replaced: "Orders.dat" becomes "Orders.dat.ind".
  return FileName + ".ind";
}

std::string TableFileName(const std::string& Folder, const std::string& Name) {
  std::string Result;
  if (IsQualifiedPath(Name) || Folder.empty()) {
    Result = Name;
  } else {
    Result = Folder;
    // Folder is not empty here, so back() is valid. "data" and "data/" both lead to
    // "data/Clients.dat" for the name "Clients".
    if (Result.back() != '/' && Result.back() != '\\') Result += '/';
    Result += Name;
  }
  std::string Dir, Base, Ext;
  SplitFileName(Result, Dir, Base, Ext);
  if (Ext.empty()) Result += ".dat";
  return Result;
}

std::string ResolveRelativePath(const std::string& Base, const std::string& Path) {
  std::string Result;
  ExpandRelativePath(Base, Path, Result);
  return Result;
}

// ---- Published properties ---------------------------------------------------------------------------
// The data-aware controls read these by name (they never see the engine's classes).
namespace {
// The constant exists so that its initialiser registers the properties while the program's static
// objects are set up. Writes go through the ordinary setters, so setting DatabaseName by name also
// closes and reopens an active data set.
const bool kVmxDataSetPublished = [] {
  TPublisher<TVmxDataSet>()
      .Prop("DatabaseName", tkLString, [](TVmxDataSet& d) { return Variant(d.DatabaseName()); },
            [](TVmxDataSet& d, const Variant& v) { d.SetDatabaseName(v.AsString()); })
      .Prop("Filter", tkLString, [](TVmxDataSet& d) { return Variant(d.Filter()); },
            [](TVmxDataSet& d, const Variant& v) { d.SetFilter(v.AsString()); })
      .Prop("Filtered", tkEnumeration, [](TVmxDataSet& d) { return Variant(d.Filtered()); },
            [](TVmxDataSet& d, const Variant& v) { d.SetFiltered(v.AsBoolean()); });
  return true;
}();
}  // namespace
