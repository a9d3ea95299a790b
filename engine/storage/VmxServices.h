// The per-session engine context and the table sets.
//
// Every engine session owns one TVmxServices. All table and script code of the session reaches it
// through its relation or session: the session number, the error state, the script stack, sorter
// and variables, the compiler (coder) and interpreter (solver), the two file systems, the folder
// for temporary files, the connection identity written into lock files, the loaded language driver
// with its comparison entry points, the default page and block sizes of new index and blob files,
// and the callbacks through which the engine reports progress and notices to the data-set layer.
//
// A services object belongs to one session and is used by that session's thread only.
//
// Seams for layers that are built on top of this unit:
//   - Variables: the script language's variables class derives from TVmxVariablesBase and installs
//     VmxVariablesFactory; the constructor creates the variables through it (nil when none is set).
//   - Coder, Solver: the script compiler and interpreter, forward-declared here; the session hands
//     them over with SetCoder/SetSolver, and the services free them.
//   - FileSystem: any TqzFileSystem, the OS one for a folder database or the compound file
//     interface for a single-file database; OSFileSystem is always the OS file system.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/VmxErrors.h"
#include "engine/storage/VmxVariant.h"
#include "framework/os/System.h"
#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

class TVmxStack;
class TVmxSorter;
class TqzFileSystem;
class TqzOSFileSystem;
class TVmxLockFile2;
class TVmxCoreCoder;   // the session's compiler
class TVmxCoreSolver;  // the session's interpreter

// ---- Relation handles and table sets -------------------------------------------------------------

// Handle of an open table: (session number - 1) * 256 + slot; 0 = no handle.
using TRelationHandle = SmallInt;

// Set of relation slots of one session: bit s stands for slot s (sessions use slots 1..62). Slots
// outside 0..63 are never members: including one changes nothing.
using TVmxTableSet = UInt64;

void IncludeTable(TVmxTableSet& S, Integer Slot);
void ExcludeTable(TVmxTableSet& S, Integer Slot);
TVmxTableSet TableSetOf(Integer Slot);
constexpr TVmxTableSet EmptyTableSet() { return 0; }
bool TableInSet(Integer Slot, TVmxTableSet S);
// True when every member of Sub is in Super (so always for an empty Sub).
bool TableSetIncludes(TVmxTableSet Super, TVmxTableSet Sub);

// ---- What names mean -----------------------------------------------------------------------------

// A count of the process that moves at every change of what the expression language resolves a
// name against, in any session: the tables in the sessions' slots and their fields, the variables
// and their scopes, procedures, modules, column aliases and registered classes. A text compiled
// while the count stays compiles the same way again, so its result may be kept that long.
Cardinal NameStateGeneration();
void NameStateChanged();

// ---- Seam to the script variables ----------------------------------------------------------------

// What the services need of the session's script variables. The language's variables class derives
// from it; the services own the object.
class TVmxVariablesBase : public TObject {
  FW_CLASS(TVmxVariablesBase, TObject)
 public:
  // Stores Code in the script's error variable.
  virtual void SetErrorVariable(SmallInt Code) = 0;
  // The value of variable VarNo in field-buffer form (VType the buffer's type code), as an index key
  // part that names a variable takes it. 0, or a negative result when there is no value; the
  // part then stays empty (the default: no variables to read).
  virtual SmallInt KeyPartValue(Word /*VarNo*/, SmallInt& /*VType*/, TVmxFieldBuffer& /*Buffer*/) { return -1; }
};

// Creates the variables of a new services object on its stack and sorter. Installed by the script
// language before any session opens a database; nil leaves a services object without variables.
using TVmxVariablesFactory = TVmxVariablesBase* (*)(TVmxStack* Stack, TVmxSorter* Sorter);
extern TVmxVariablesFactory VmxVariablesFactory;

// ---- Language drivers ----------------------------------------------------------------------------

// The three exports of a language-driver library "VmxLDr60." + driver name.
using TDriverGetVersion = Integer (*)();
using TDriverCompareL = Integer (*)(const char* S1, const char* S2, Integer Len1, Integer Len2,
                                    Integer Flags);
using TDriverCompareW = Integer (*)(const char16_t* S1, const char16_t* S2, Integer Len1,
                                    Integer Len2, Integer Flags);

// Lowest driver interface version the engine accepts.
constexpr Integer LanguageDriverMinVersion = 600;
constexpr const char* LanguageDriverPrefix = "VmxLDr60.";
// LanguageDriver when no driver is loaded.
constexpr const char* NoLanguageDriver = "*";

// How driver libraries are loaded: the operating system's loader by default. A test installs its
// own to hand out drivers that live inside the test program. Set only while no session runs; nil
// restores the operating system's loader.
struct TLanguageDriverLoader {
  HMODULE (*Load)(const std::string& Name);
  void* (*GetProc)(HMODULE Module, const std::string& Name);
  bool (*Free)(HMODULE Module);
};
void SetLanguageDriverLoader(const TLanguageDriverLoader* Loader);

// ---- The services object -------------------------------------------------------------------------

class TVmxServices : public TObject, public TVmxErrorState {
  FW_CLASS(TVmxServices, TObject)
 public:
  // (SessionNo, Position, Total, var Continue)
  using TProgressEvent = std::function<void(Word SessionNo, Integer Position, Integer Total,
                                            bool& Continue)>;
  // (SessionNo, Value1, Value2)
  using TNoticeEvent = std::function<void(Word SessionNo, Integer Value1, Integer Value2)>;
  // (SessionNo, Slot, Index, var Allowed): may index Index of the table in Slot be deleted?
  using TIndexGuardEvent = std::function<void(Word SessionNo, Integer Slot, Integer Index, bool& Allowed)>;
  // (FileName): slot of the session's open table with that file name, 0 when none.
  using TFindTableEvent = std::function<Byte(const std::string& FileName)>;
  // (Slot): relation handle of the slot.
  using THandleOfSlotEvent = std::function<TRelationHandle(Byte Slot)>;

  // Creates Stack, then Sorter on it, then Variables on both (through VmxVariablesFactory).
  explicit TVmxServices(Word ASessionNo);
  // Frees FileSystem, OSFileSystem, Solver, Coder, Variables, Sorter and Stack, in this order. The
  // driver library is left alone: the session calls UnloadLanguageDriver first.
  ~TVmxServices() override;
  TVmxServices(const TVmxServices&) = delete;
  TVmxServices& operator=(const TVmxServices&) = delete;

  Word SessionNo;
  // Column names are looked up through the table file's own lookup (False: by scanning in order).
  bool DirectFieldLookup = true;
  char DecimalSeparator = ',';
  // Folder for temporary files, absolute and with a trailing delimiter once set (SetPrivateDir).
  std::string PrivateDir;
  // Connection number and name written into lock-file slots; set by the session.
  Integer ConnectionId = 0;
  std::string ConnectionName;
  // Path prefix lists separated by blanks, commas or semicolons (PathInList): LocalPaths are opened
  // without a lock file; NetPaths restrict lock files to network tables (the entry AUTO: remote drives).
  std::string LocalPaths;
  std::string NetPaths;
  // A table's lock-file registration set aside, locks and all, while the table's files change
  // names (a restructure): the next table of this session opened under HeldRegistrationTable takes
  // it over instead of registering anew, so that no other connection gets in between. Owned here
  // while set.
  TVmxLockFile2* HeldRegistration = nullptr;
  std::string HeldRegistrationTable;

  TVmxStack* Stack = nullptr;
  TVmxSorter* Sorter = nullptr;
  TVmxVariablesBase* Variables = nullptr;
  TVmxCoreCoder* Coder = nullptr;    // read-only here: set with SetCoder
  TVmxCoreSolver* Solver = nullptr;  // read-only here: set with SetSolver

  // True when the database is a folder of table files, False for a compound file.
  bool DirectoryDatabase = false;
  TqzFileSystem* FileSystem = nullptr;      // owned; set with SetFileSystem
  TqzOSFileSystem* OSFileSystem = nullptr;  // owned; set with SetOSFileSystem

  std::string LanguageDriver = NoLanguageDriver;
  HMODULE DriverLibrary = nullptr;
  TDriverGetVersion DriverGetVersion = nullptr;
  TDriverCompareL DriverCompareL = nullptr;
  TDriverCompareW DriverCompareW = nullptr;

  // Comparison flags set by cursors for the current operation.
  Byte CompareFlags = 0;
  // The table layer calls its change callback after posting and deleting.
  bool NotifyChanges = true;
  // False: every record read of the table layer gives a record of zeros and result 0.
  bool ReadRecords = true;
  bool ExtendedFieldSearch = false;
  // The Boolean option the flat interface sets for the session (the components always pass False).
  bool SessionOption = false;

  TFindTableEvent OnFindTable;
  THandleOfSlotEvent OnHandleOfSlot;
  TProgressEvent OnProgress;
  TNoticeEvent OnNotice;
  // The index-deletion guard and notice. Kept apart from OnProgress and OnNotice, which report the
  // progress of long operations such as building an index: a progress report must never be read
  // as "slot, index".
  TIndexGuardEvent OnIndexDeleting;
  TNoticeEvent OnIndexDeleted;

  // The memo, blob or wide-memo value last read as a field value: its first block, the relation
  // handle of its table and its column number, so that the interpreter can fetch the text later.
  Integer PendingMemoBlock = 0;
  SmallInt PendingMemoTable = 0;
  SmallInt PendingMemoField = 0;

  Integer BlobBlockSize = 512;   // block size of new blob files
  Integer IndexPageSize = 4096;  // page size of new B-tree index files

  // ---- Configuration by the session ----
  void SetDirectoryDatabase(bool Value) { DirectoryDatabase = Value; }
  // Take ownership of FS; a different file system held before is freed.
  void SetFileSystem(TqzFileSystem* FS);
  void SetOSFileSystem(TqzOSFileSystem* FS);
  // The file system for a table whose name has the directory part Dir: OSFileSystem when Dir
  // (without its trailing delimiter) is not empty, else FileSystem.
  TqzFileSystem* FileSystemFor(const std::string& Dir) const;
  // PrivateDir := Dir, or the system's temporary folder when Dir is empty; a relative Dir is taken
  // from the current folder (now, not at each use); then a trailing delimiter is added when missing.
  void SetPrivateDir(const std::string& Dir);

  // Take ownership of the session's compiler and interpreter (a previous one is freed). Templates,
  // so that this header needs only the forward declarations: the caller has the complete class.
  template <class TCoder>
  void SetCoder(TCoder* ACoder) {
    FCoderOwner.reset(ACoder);
    Coder = ACoder;
  }
  template <class TSolver>
  void SetSolver(TSolver* ASolver) {
    FSolverOwner.reset(ASolver);
    Solver = ASolver;
  }

  // ---- Language driver ----
  // Loads the driver Name into this object's fields; on 0, LanguageDriver := Name. Results: 0;
  // -147 when another driver (or the empty name) is in use already; -138 when the library cannot
  // be loaded, misses an export, is older than version 600 or Name is not a plain driver name;
  // -159 when the driver's test comparisons report that the system cannot support its collation.
  // Name goes to EngineErrorArgument with every error. A failed load changes nothing.
  Integer SetLanguageDriver(const std::string& Name);
  // The same checks and results, but nothing is kept: a library loaded for the test is freed.
  Integer TestLanguageDriver(const std::string& Name);
  // Frees the driver library when one is loaded and clears the entry points; LanguageDriver := "*".
  void UnloadLanguageDriver();
  // The loading steps behind SetLanguageDriver, into the caller's variables; on success they hold
  // the library and its entry points (the caller owns the library). Loading the empty name marks
  // it as in use in this object (LanguageDriver := "").
  Integer LoadLanguageDriver(const std::string& Name, HMODULE& Library, TDriverCompareW& CompareW,
                             TDriverCompareL& CompareL, TDriverGetVersion& GetVersion);

  // ---- Collation ----
  // -1, 0 or 1: through the loaded driver (flags masked to bits 0 and 1), else the built-in collation.
  Integer CompareBuf(const char* S1, const char* S2, Integer Flags, Integer Len2, Integer Len1) const;
  Integer CompareShort(std::string_view S1, std::string_view S2, Integer Flags) const;
  Integer CompareBufW(const char16_t* S1, const char16_t* S2, Integer Flags, Integer Len2,
                      Integer Len1) const;
  Integer CompareWide(std::u16string_view S1, std::u16string_view S2, Integer Flags) const;
  // Count (0..255) characters of code 254, which sorts after ordinary text: the upper bound of key ranges.
  static void MaxStr(Integer Count, std::string& S);
  static void MaxStrW(Integer Count, std::u16string& S);

  // ---- Callbacks ----
  // OnProgress's Continue; True when no callback is set.
  bool ReportProgress(Integer Position, Integer Total);
  void ReportNotice(Integer Value1, Integer Value2);
  // OnIndexDeleting's Allowed; True when no guard is set.
  bool MayDeleteIndex(Integer Slot, Integer Index);
  void ReportIndexDeleted(Integer Slot, Integer Index);
  // The session's lookups; without a callback: 0, and the handle computed from SessionNo.
  Byte FindTable(const std::string& FileName);
  TRelationHandle HandleOfSlot(Byte Slot);

  // ---- Errors ----
  // As TVmxErrorState::SetCompileError, and then the script's error variable := Code.
  void SetCompileError(Integer Code, std::string_view Text, Word Position);

 private:
  Integer LoadDriver(const std::string& Name, HMODULE& Library, TDriverCompareW& CompareW,
                     TDriverCompareL& CompareL, TDriverGetVersion& GetVersion, bool Keep);

  std::unique_ptr<TObject> FCoderOwner;
  std::unique_ptr<TObject> FSolverOwner;
};
