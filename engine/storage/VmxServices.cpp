/*
 * Carries the state one engine session shares among its table and script code, and the table-set
 * operations, which are plain bit work on a 64-bit mask. Construction builds the stack, then the
 * sorter and variables that use it, and destruction runs the other way. A language driver passes
 * through one loading routine, whether it is to be kept or only tested, and the comparison methods
 * then go to its entry points or to the built-in collation. The driver loader and the name-state
 * counter are process-wide, while the rest belongs to a single services object.
 */
#include "engine/storage/VmxServices.h"

#include <algorithm>
#include <atomic>

#include "engine/storage/VmxStack.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzFileSystem.h"
#include "engine/storage/qzUtils.h"

// ---- Table sets ----------------------------------------------------------------------------------

namespace {

// The set functions test this before they shift, because shifting a 64-bit value by a negative
// count or by 64 or more is undefined in C++.
bool IsSetSlot(Integer Slot) { return Slot >= 0 && Slot < 64; }

}  // namespace

void IncludeTable(TVmxTableSet& S, Integer Slot) {
  // The 1 is widened to the set type before the shift, since a plain int could not reach the upper
  // slots. Slot 3 gives the mask 8.
  if (IsSetSlot(Slot)) S |= TVmxTableSet(1) << Slot;
}

void ExcludeTable(TVmxTableSet& S, Integer Slot) {
  if (IsSetSlot(Slot)) S &= ~(TVmxTableSet(1) << Slot);
}

TVmxTableSet TableSetOf(Integer Slot) {
  TVmxTableSet S = 0;
  IncludeTable(S, Slot);
  return S;
}

bool TableInSet(Integer Slot, TVmxTableSet S) {
  return IsSetSlot(Slot) && (S & (TVmxTableSet(1) << Slot)) != 0;
}

// Masking Sub with the complement of Super leaves the members Super lacks. With Super 1010 and Sub
// 0110 in binary, 0100 remains, so the answer is false.
bool TableSetIncludes(TVmxTableSet Super, TVmxTableSet Sub) { return (Sub & ~Super) == 0; }

// ---- Seams ---------------------------------------------------------------------------------------

TVmxVariablesFactory VmxVariablesFactory = nullptr;

namespace {

const TLanguageDriverLoader OSDriverLoader = {&LoadLibrary, &GetProcAddress, &FreeLibrary};
const TLanguageDriverLoader* DriverLoader = &OSDriverLoader;

// A driver name becomes part of a library file name, and it comes from table headers: anything but
// a plain name (a path, a blank, a control character) would let a table file pick a library from
// anywhere on the disk.
bool IsPlainDriverName(const std::string& Name) {
  // Names of up to 32 characters pass. An empty name would pass too, as all_of is true for an
  // empty range, so LoadDriver deals with it before calling here.
  if (Name.size() > 32) return false;
  return std::all_of(Name.begin(), Name.end(), [](char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' ||
           C == '-';
  });
}

// The library is looked for beside the program first (where Windows looks first), then through
// the system's library search.
HMODULE LoadDriverLibrary(const std::string& FileName) {
  HMODULE Library = DriverLoader->Load(ProgramDir() + FileName);
  if (!Library) Library = DriverLoader->Load(FileName);
  return Library;
}

// Brings a driver's result down to -1, 0 or 1, so callers need not know how large its values get.
Integer Sign(Integer Value) { return Value < 0 ? -1 : (Value > 0 ? 1 : 0); }

}  // namespace

void SetLanguageDriverLoader(const TLanguageDriverLoader* Loader) {
  // Only the pointer is kept, so the caller's structure must live as long as it is installed.
  DriverLoader = Loader ? Loader : &OSDriverLoader;
}

// ---- Construction --------------------------------------------------------------------------------

TVmxServices::TVmxServices(Word ASessionNo) : SessionNo(ASessionNo) {
  Stack = new TVmxStack();
  Sorter = new TVmxSorter(Stack);
  // The factory is read once, here. Installing one later does not give variables to an object that
  // already exists.
  if (VmxVariablesFactory) Variables = VmxVariablesFactory(Stack, Sorter);
}

// Variables received both the stack and the sorter, and the sorter received the stack, so each
// goes before what it was built on. The public Solver and Coder pointers only mirror their owners
// and are cleared along with them.
TVmxServices::~TVmxServices() {
  delete FileSystem;
  FileSystem = nullptr;
  delete OSFileSystem;
  OSFileSystem = nullptr;
  FSolverOwner.reset();
  Solver = nullptr;
  FCoderOwner.reset();
  Coder = nullptr;
  delete Variables;
  Variables = nullptr;
  delete Sorter;
  Sorter = nullptr;
  delete Stack;
  Stack = nullptr;
}

void TVmxServices::SetFileSystem(TqzFileSystem* FS) {
  // Passing the file system already held must not free it, as the same pointer is stored again
  // below. Passing null frees the old one and leaves none.
  if (FileSystem != FS) delete FileSystem;
  FileSystem = FS;
}

void TVmxServices::SetOSFileSystem(TqzOSFileSystem* FS) {
  if (OSFileSystem != FS) delete OSFileSystem;
  OSFileSystem = FS;
}

TqzFileSystem* TVmxServices::FileSystemFor(const std::string& Dir) const {
  std::string_view D = Dir;
  // One delimiter at most is removed: "data/" becomes "data" and selects the OS file system, while
  // "/" becomes empty and selects FileSystem.
  if (!D.empty() && (D.back() == '\\' || D.back() == '/')) D.remove_suffix(1);
  if (!D.empty()) return OSFileSystem;
  return FileSystem;
}

void TVmxServices::SetPrivateDir(const std::string& Dir) {
  PrivateDir = Dir.empty() ? GetTempPath() : Dir;
  // A relative folder is taken from the current folder, here and once: that is the folder made for
  // it, while a relative table name would be put under the session's location as well.
  if (!IsAbsolutePath(PrivateDir)) {
    std::string full;
    ExpandShortFileName(PrivateDir, full);
    PrivateDir = full;
  }
  // The test for empty comes first because back() must not be called on an empty string.
  if (PrivateDir.empty() || (PrivateDir.back() != '/' && PrivateDir.back() != '\\'))
    PrivateDir += '/';
}

// ---- Language driver -----------------------------------------------------------------------------

Integer TVmxServices::LoadDriver(const std::string& Name, HMODULE& Library,
                                 TDriverCompareW& CompareW, TDriverCompareL& CompareL,
                                 TDriverGetVersion& GetVersion, bool Keep) {
  // A name already in use succeeds without touching the output variables, so callers set them to
  // null beforehand and can tell that nothing new was loaded.
  if (Name == LanguageDriver) return 0;
  // Changing from one driver to another needs UnloadLanguageDriver in between, which puts the "*"
  // back that this test looks for.
  if (LanguageDriver != NoLanguageDriver) {
    SetEngineErrorArgument(Name);
    return -147;
  }
  // The empty name stands for working without a driver library. It succeeds with the outputs
  // untouched, and only a call with Keep records it as in use.
  if (Name.empty()) {
    if (Keep) LanguageDriver.clear();
    return 0;
  }
  if (!IsPlainDriverName(Name)) {
    SetEngineErrorArgument(Name);
    return -138;
  }
  HMODULE Lib = LoadDriverLibrary(LanguageDriverPrefix + Name);
  if (!Lib) {
    SetEngineErrorArgument(Name);
    return -138;
  }
  // All three exports are looked up first, and the test below calls Version only after finding
  // none of them null.
  auto Version = reinterpret_cast<TDriverGetVersion>(DriverLoader->GetProc(Lib, "GetVersion"));
  auto CompL = reinterpret_cast<TDriverCompareL>(DriverLoader->GetProc(Lib, "CompareStrL"));
  auto CompW = reinterpret_cast<TDriverCompareW>(DriverLoader->GetProc(Lib, "CompareStrW"));
  // A library that is no driver, or too old a one, is not kept loaded.
  if (!Version || !CompL || !CompW || Version() < LanguageDriverMinVersion) {
    DriverLoader->Free(Lib);
    SetEngineErrorArgument(Name);
    return -138;
  }
  // A trial comparison of one character each in both widths, with flags 0. An ordinary answer such
  // as -1 passes, while anything lower, such as -2, is the driver's way of reporting failure.
  const char A = 'a', B = 'b';
  const char16_t AW = u'a', BW = u'b';
  if (CompL(&A, &B, 1, 1, 0) < -1 || CompW(&AW, &BW, 1, 1, 0) < -1) {
    // The driver's collation is not available on this system: nothing of it may stay in use.
    DriverLoader->Free(Lib);
    SetEngineErrorArgument(Name);
    return -159;
  }
  // The outputs are written only after every check has passed, so a failed load leaves the
  // caller's variables as they were.
  Library = Lib;
  CompareW = CompW;
  CompareL = CompL;
  GetVersion = Version;
  return 0;
}

Integer TVmxServices::LoadLanguageDriver(const std::string& Name, HMODULE& Library,
                                         TDriverCompareW& CompareW, TDriverCompareL& CompareL,
                                         TDriverGetVersion& GetVersion) {
  return LoadDriver(Name, Library, CompareW, CompareL, GetVersion, true);
}

Integer TVmxServices::SetLanguageDriver(const std::string& Name) {
  if (Name == LanguageDriver) return 0;
  HMODULE Library = nullptr;
  TDriverCompareW CompW = nullptr;
  TDriverCompareL CompL = nullptr;
  TDriverGetVersion Version = nullptr;
  Integer Result = LoadDriver(Name, Library, CompW, CompL, Version, true);
  if (Result != 0) return Result;
  // Library stays null for the empty name, and the driver fields are then left alone.
  if (Library) {
    DriverLibrary = Library;
    DriverCompareW = CompW;
    DriverCompareL = CompL;
    DriverGetVersion = Version;
  }
  LanguageDriver = Name;
  return 0;
}

Integer TVmxServices::TestLanguageDriver(const std::string& Name) {
  HMODULE Library = nullptr;
  TDriverCompareW CompW = nullptr;
  TDriverCompareL CompL = nullptr;
  TDriverGetVersion Version = nullptr;
  Integer Result = LoadDriver(Name, Library, CompW, CompL, Version, false);
  // A driver already in use also returns 0 but leaves Library null, so testing it does not unload
  // it from under the session.
  if (Library) DriverLoader->Free(Library);
  return Result;
}

void TVmxServices::UnloadLanguageDriver() {
  if (DriverLibrary) DriverLoader->Free(DriverLibrary);
  DriverLibrary = nullptr;
  DriverGetVersion = nullptr;
  DriverCompareL = nullptr;
  DriverCompareW = nullptr;
  LanguageDriver = NoLanguageDriver;
}

// ---- Collation -----------------------------------------------------------------------------------

Integer TVmxServices::CompareBuf(const char* S1, const char* S2, Integer Flags, Integer Len2,
                                 Integer Len1) const {
  // This method takes Len2 before Len1, while the driver and CollateBuf take Len1 first. Keep the
  // swap in mind when adding a call, as both are plain integers and the compiler will not notice a
  // mix-up.
  if (DriverLibrary && DriverCompareL) return Sign(DriverCompareL(S1, S2, Len1, Len2, Flags & 3));
  return CollateBuf(S1, S2, Len1, Len2, Byte(Flags & 3));
}

Integer TVmxServices::CompareShort(std::string_view S1, std::string_view S2, Integer Flags) const {
  return CompareBuf(S1.data(), S2.data(), Flags, Integer(S2.size()), Integer(S1.size()));
}

Integer TVmxServices::CompareBufW(const char16_t* S1, const char16_t* S2, Integer Flags,
                                  Integer Len2, Integer Len1) const {
  if (DriverLibrary && DriverCompareW) return Sign(DriverCompareW(S1, S2, Len1, Len2, Flags & 3));
  return CollateBufW(S1, S2, Len1, Len2, Byte(Flags & 3));
}

Integer TVmxServices::CompareWide(std::u16string_view S1, std::u16string_view S2,
                                  Integer Flags) const {
  return CompareBufW(S1.data(), S2.data(), Flags, Integer(S2.size()), Integer(S1.size()));
}

void TVmxServices::MaxStr(Integer Count, std::string& S) {
  // A negative Count gives an empty string, and one above ShortStrMaxLen is cut to that length.
  S.assign(std::size_t(std::clamp(Count, 0, ShortStrMaxLen)), char(254));
}

void TVmxServices::MaxStrW(Integer Count, std::u16string& S) {
  S.assign(std::size_t(std::clamp(Count, 0, ShortStrMaxLen)), char16_t(254));
}

// ---- Callbacks -----------------------------------------------------------------------------------

bool TVmxServices::ReportProgress(Integer Position, Integer Total) {
  // Starts as true, so a callback that does not touch the flag lets the operation go on.
  bool Continue = true;
  if (OnProgress) OnProgress(SessionNo, Position, Total, Continue);
  return Continue;
}

void TVmxServices::ReportNotice(Integer Value1, Integer Value2) {
  if (OnNotice) OnNotice(SessionNo, Value1, Value2);
}

bool TVmxServices::MayDeleteIndex(Integer Slot, Integer Index) {
  bool Allowed = true;
  if (OnIndexDeleting) OnIndexDeleting(SessionNo, Slot, Index, Allowed);
  return Allowed;
}

void TVmxServices::ReportIndexDeleted(Integer Slot, Integer Index) {
  if (OnIndexDeleted) OnIndexDeleted(SessionNo, Slot, Index);
}

Byte TVmxServices::FindTable(const std::string& FileName) {
  return OnFindTable ? OnFindTable(FileName) : Byte(0);
}

TRelationHandle TVmxServices::HandleOfSlot(Byte Slot) {
  // The callback takes precedence, even for slot 0. Without it, slot 5 of session 2 gives 1 * 256
  // + 5 = 261.
  if (OnHandleOfSlot) return OnHandleOfSlot(Slot);
  if (Slot == 0) return 0;
  return TRelationHandle((Integer(SessionNo) - 1) * 256 + Slot);
}

// ---- Errors --------------------------------------------------------------------------------------

void TVmxServices::SetCompileError(Integer Code, std::string_view Text, Word Position) {
  TVmxErrorState::SetCompileError(Code, Text, Position);
  // Variables is null when no factory was installed, and the error is then kept in the error state
  // alone.
  if (Variables) Variables->SetErrorVariable(SmallInt(Code));
}

namespace {
std::atomic<Cardinal> NameState{0};
}  // namespace

// Compare the count with a remembered one for equality only, since it wraps around to 0 at its
// upper end.
Cardinal NameStateGeneration() { return NameState.load(std::memory_order_acquire); }

// Call this after the change is made: a thread that reads the new count through the acquire load
// then also sees what was written before the increment.
void NameStateChanged() { NameState.fetch_add(1, std::memory_order_acq_rel); }
