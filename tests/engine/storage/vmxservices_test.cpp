/*
 * Checks the per-session services object: what it creates and owns, how it picks a file system,
 * keeps errors and asks callbacks, and how it compares text through the built-in collation or a
 * loaded language driver. The object depends on global hooks, so fixtures put doubles in the
 * variables factory or the driver loader and take them out again. The doubles record what happens
 * to them, such as destruction order, loads and frees, and the last comparison arguments. A driver
 * stays chosen from a successful SetLanguageDriver until UnloadLanguageDriver.
 */
#include "engine/storage/VmxServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/VmxStack.h"
#include "engine/storage/VmxStrings.h"
#include "engine/storage/qzFileSystem.h"

namespace {

// ---- Doubles -------------------------------------------------------------------------------------

std::vector<std::string>* DestroyLog = nullptr;

// Keeps the stack and sorter it was given and the last error code, so that tests can see how the
// services wired it. Its destruction is logged only while a test has set DestroyLog.
class TLoggingVariables : public TVmxVariablesBase {
 public:
  TLoggingVariables(TVmxStack* S, TVmxSorter* So) : Stack(S), Sorter(So) {}
  ~TLoggingVariables() override {
    if (DestroyLog) DestroyLog->push_back("Variables");
  }
  void SetErrorVariable(SmallInt Code) override { Error = Code; }
  TVmxStack* Stack;
  TVmxSorter* Sorter;
  SmallInt Error = 0;
};

TVmxVariablesBase* CreateLoggingVariables(TVmxStack* Stack, TVmxSorter* Sorter) {
  return new TLoggingVariables(Stack, Sorter);
}

class TLoggingFileSystem : public TqzOSFileSystem {
 public:
  explicit TLoggingFileSystem(std::string AName) : Name(std::move(AName)) {}
  ~TLoggingFileSystem() override {
    if (DestroyLog) DestroyLog->push_back(Name);
  }
  std::string Name;
};

// Installs the variables factory for one test and removes it again.
class ServicesTest : public ::testing::Test {
 protected:
  // The services use the factory while they are constructed, so a test must create them in its
  // body, after this has run.
  void SetUp() override { VmxVariablesFactory = &CreateLoggingVariables; }
  void TearDown() override { VmxVariablesFactory = nullptr; }
};

// ---- Construction --------------------------------------------------------------------------------

TEST_F(ServicesTest, ConstructionDefaults) {
  TVmxServices S(3);
  EXPECT_EQ(S.SessionNo, 3);
  EXPECT_TRUE(S.DirectFieldLookup);
  EXPECT_EQ(S.DecimalSeparator, ',');
  EXPECT_EQ(S.PrivateDir, "");
  EXPECT_EQ(S.ConnectionId, 0);
  EXPECT_EQ(S.ConnectionName, "");
  EXPECT_EQ(S.LocalPaths, "");
  EXPECT_EQ(S.NetPaths, "");
  EXPECT_EQ(S.LanguageDriver, "*");
  EXPECT_EQ(S.DriverLibrary, nullptr);
  EXPECT_EQ(S.DriverCompareL, nullptr);
  EXPECT_EQ(S.DriverCompareW, nullptr);
  EXPECT_EQ(S.DriverGetVersion, nullptr);
  EXPECT_EQ(S.CompareFlags, 0);
  EXPECT_TRUE(S.NotifyChanges);
  EXPECT_TRUE(S.ReadRecords);
  EXPECT_FALSE(S.ExtendedFieldSearch);
  EXPECT_FALSE(S.DirectoryDatabase);
  EXPECT_EQ(S.FileSystem, nullptr);
  EXPECT_EQ(S.OSFileSystem, nullptr);
  EXPECT_EQ(S.Coder, nullptr);
  EXPECT_EQ(S.Solver, nullptr);
  EXPECT_EQ(S.PendingMemoBlock, 0);
  EXPECT_EQ(S.PendingMemoTable, 0);
  EXPECT_EQ(S.PendingMemoField, 0);
  EXPECT_EQ(S.BlobBlockSize, 512);
  EXPECT_EQ(S.IndexPageSize, 4096);
  EXPECT_EQ(S.LastError, 0);
  EXPECT_EQ(S.LastErrorText, "");
  EXPECT_EQ(S.ErrorCode, 0);
  EXPECT_EQ(S.ErrorPosition, 0);
  // Stack, then the sorter on it, then the variables on both.
  ASSERT_NE(S.Stack, nullptr);
  ASSERT_NE(S.Sorter, nullptr);
  auto* V = dynamic_cast<TLoggingVariables*>(S.Variables);
  ASSERT_NE(V, nullptr);
  EXPECT_EQ(V->Stack, S.Stack);
  EXPECT_EQ(V->Sorter, S.Sorter);
}

TEST(ServicesNoLanguage, WithoutAVariablesFactoryThereAreNoVariables) {
  // The language's units install their factory when they are linked in; this case has none.
  const TVmxVariablesFactory Saved = VmxVariablesFactory;
  VmxVariablesFactory = nullptr;
  // Puts the factory back even if the test leaves early. It is declared before S, so S is
  // destroyed first, still without a factory.
  struct TRestore {
    TVmxVariablesFactory F;
    ~TRestore() { VmxVariablesFactory = F; }
  } Restore{Saved};
  TVmxServices S(1);
  EXPECT_EQ(S.Variables, nullptr);
  S.SetCompileError(50, "x := y", 6);  // no variables to tell: must not crash
  EXPECT_EQ(S.LastError, -50);
}

TEST_F(ServicesTest, DestroyFreesFileSystemsBeforeVariablesAndReplacedOnesAtOnce) {
  std::vector<std::string> Log;
  DestroyLog = &Log;
  {
    TVmxServices S(1);
    S.SetOSFileSystem(new TLoggingFileSystem("OS"));
    S.SetFileSystem(new TLoggingFileSystem("Old"));
    S.SetFileSystem(new TLoggingFileSystem("Table"));
    EXPECT_EQ(Log, std::vector<std::string>{"Old"});
    // Replacing a file system frees the old one; passing the current one must not, or S would keep
    // a pointer to a deleted object.
    S.SetFileSystem(S.FileSystem);  // the same one again is kept
    EXPECT_EQ(Log.size(), 1u);
  }
  // Log is a local, so the global pointer has to be reset before it goes, but after the block
  // whose end destroys S.
  DestroyLog = nullptr;
  EXPECT_EQ(Log, (std::vector<std::string>{"Old", "Table", "OS", "Variables"}));
}

TEST_F(ServicesTest, FileSystemForNamesWithAndWithoutDirectory) {
  TVmxServices S(1);
  auto* OS = new TqzOSFileSystem();
  auto* Table = new TqzOSFileSystem();
  S.SetOSFileSystem(OS);
  S.SetFileSystem(Table);
  struct {
    const char* Dir;
    TqzFileSystem* Expected;
  } Cases[] = {{"", Table}, {"/", Table}, {"\\", Table}, {"data/", OS}, {"C:\\data\\", OS}, {"x", OS}};
  // A lone delimiter counts as no directory and goes to the table file system; "x" has no
  // delimiter but is still a directory and goes to the OS one.
  for (const auto& C : Cases) EXPECT_EQ(S.FileSystemFor(C.Dir), C.Expected) << C.Dir;
}

TEST_F(ServicesTest, PrivateDirAlwaysEndsInADelimiter) {
  TVmxServices S(1);
  S.SetPrivateDir("");
  std::string Temp = GetTempPath();
  ASSERT_FALSE(Temp.empty());
  EXPECT_EQ(S.PrivateDir, Temp.back() == '/' ? Temp : Temp + "/");
  S.SetPrivateDir("/srv/tmp");
  EXPECT_EQ(S.PrivateDir, "/srv/tmp/");
  S.SetPrivateDir("/srv/tmp/");
  EXPECT_EQ(S.PrivateDir, "/srv/tmp/");
}

// ---- Errors and callbacks ------------------------------------------------------------------------

TEST_F(ServicesTest, ErrorStateThroughTheServices) {
  TVmxServices S(1);
  S.SetError(37, "Abrelo.dat");
  EXPECT_EQ(S.LastError, -37);
  EXPECT_EQ(S.LastErrorText, "File not found or access denied: \"Abrelo.dat\"");

  SetEngineErrorArgument("Fooo");
  // The statement has 13 characters, so position 99 is cut to 13. The tab is stored as one blank,
  // which leaves the positions after it unchanged.
  S.SetCompileError(50, "x := Fooo\t+ 1", 99);
  EXPECT_EQ(S.LastError, -50);
  EXPECT_EQ(S.LastErrorText, "Unknown identifier: Fooo");
  EXPECT_EQ(S.ErrorCode, 50);
  EXPECT_EQ(S.ErrorStatement, "x := Fooo + 1");
  EXPECT_EQ(S.ErrorPosition, 13);
  EXPECT_EQ(static_cast<TLoggingVariables*>(S.Variables)->Error, 50);

  S.SetPositionedError(122, "near FROM", false, "SELECT", 3);  // the first error stays
  EXPECT_EQ(S.ErrorCode, 50);
  S.Clear();
  EXPECT_EQ(S.LastError, 0);
  EXPECT_EQ(S.ErrorCode, 0);
}

TEST_F(ServicesTest, CallbacksAndTheirDefaults) {
  TVmxServices S(2);
  // Without a callback, progress means go on, no table is found, and a slot becomes a handle by
  // arithmetic: session 2, slot 5 gives 256 + 5 = 261.
  EXPECT_TRUE(S.ReportProgress(1, 10));
  S.ReportNotice(1, 2);  // nothing installed: nothing happens
  EXPECT_EQ(S.FindTable("Abrelo.dat"), 0);
  EXPECT_EQ(S.HandleOfSlot(5), 261);
  EXPECT_EQ(S.HandleOfSlot(0), 0);

  std::vector<Integer> Seen;
  // The session number comes first, hence the leading 2 in Seen. Clearing Continue is how a
  // callback makes ReportProgress return false.
  S.OnProgress = [&](Word No, Integer Pos, Integer Total, bool& Continue) {
    Seen = {No, Pos, Total};
    Continue = false;
  };
  S.OnNotice = [&](Word No, Integer A, Integer B) { Seen = {No, A, B}; };
  S.OnFindTable = [](const std::string& Name) { return Byte(Name == "Abrelo.dat" ? 4 : 0); };
  S.OnHandleOfSlot = [](Byte Slot) { return TRelationHandle(1000 + Slot); };
  EXPECT_FALSE(S.ReportProgress(7, 9));
  EXPECT_EQ(Seen, (std::vector<Integer>{2, 7, 9}));
  S.ReportNotice(3, 4);
  EXPECT_EQ(Seen, (std::vector<Integer>{2, 3, 4}));
  EXPECT_EQ(S.FindTable("Abrelo.dat"), 4);
  EXPECT_EQ(S.HandleOfSlot(5), 1005);
}

// ---- Table sets ----------------------------------------------------------------------------------

TEST(TableSets, MembershipAndInclusion) {
  TVmxTableSet S = EmptyTableSet();
  // One bit per table, 0 to 63. Numbers beyond that must be turned away before shifting, because
  // shifting a 64-bit value by 64 or by a negative count is undefined in C++.
  IncludeTable(S, 0);
  IncludeTable(S, 1);
  IncludeTable(S, 62);
  IncludeTable(S, 63);
  IncludeTable(S, 64);  // outside the set: ignored
  IncludeTable(S, -1);
  EXPECT_EQ(S, (TVmxTableSet(1) << 0) | (TVmxTableSet(1) << 1) | (TVmxTableSet(1) << 62) |
                   (TVmxTableSet(1) << 63));
  EXPECT_TRUE(TableInSet(62, S));
  EXPECT_FALSE(TableInSet(2, S));
  EXPECT_FALSE(TableInSet(64, S));
  ExcludeTable(S, 62);
  EXPECT_FALSE(TableInSet(62, S));
  EXPECT_EQ(TableSetOf(5), TVmxTableSet(1) << 5);
  EXPECT_EQ(TableSetOf(200), EmptyTableSet());

  struct {
    TVmxTableSet Super, Sub;
    bool Expected;
  } Cases[] = {
      {0, 0, true},
      {TableSetOf(3), 0, true},
      {~TVmxTableSet(0), 0, true},
      {0, TableSetOf(1), false},
      {TableSetOf(1) | TableSetOf(2), TableSetOf(2), true},
      {TableSetOf(1) | TableSetOf(2), TableSetOf(2) | TableSetOf(3), false},
  };
  // An empty Sub is included in every set, even an empty one. Tables 1 and 2 do not include 2 and
  // 3, because each bit of Sub has to be present, not just one.
  for (const auto& C : Cases) EXPECT_EQ(TableSetIncludes(C.Super, C.Sub), C.Expected);
}

// ---- Language drivers ----------------------------------------------------------------------------

// Drivers that live inside the test program, handed out by a loader double. The test collation is
// the reverse of the built-in one, so a comparison shows which of the two answered.
Integer LastFlags = -1, LastLen1 = -1, LastLen2 = -1;

// Records the flags and lengths it gets, then negates the built-in result: "a" against "b" gives 1
// in place of -1.
Integer ReverseCompareL(const char* S1, const char* S2, Integer Len1, Integer Len2, Integer Flags) {
  LastFlags = Flags, LastLen1 = Len1, LastLen2 = Len2;
  return -CollateBuf(S1, S2, Len1, Len2, Byte(Flags));
}
Integer ReverseCompareW(const char16_t* S1, const char16_t* S2, Integer Len1, Integer Len2,
                        Integer Flags) {
  LastFlags = Flags, LastLen1 = Len1, LastLen2 = Len2;
  return -CollateBufW(S1, S2, Len1, Len2, Byte(Flags));
}
// -2 lies outside the usual -1, 0 and 1, and makes SetLanguageDriver refuse the driver with -159.
Integer UnsupportedL(const char*, const char*, Integer, Integer, Integer) { return -2; }
Integer UnsupportedW(const char16_t*, const char16_t*, Integer, Integer, Integer) { return -2; }
Integer Version600() { return 600; }
Integer Version599() { return 599; }

struct TFakeDriver {
  void* GetVersion;
  void* CompareL;
  void* CompareW;
};

// Entries other than GER and SWE each have one defect, so a refusal can be traced to that cause.
// The map is not changed after it is built, so the addresses of its entries stay good as module
// handles.
std::map<std::string, TFakeDriver>& FakeDrivers() {
  static std::map<std::string, TFakeDriver> Drivers = {
      {"VmxLDr60.GER", {(void*)&Version600, (void*)&ReverseCompareL, (void*)&ReverseCompareW}},
      {"VmxLDr60.SWE", {(void*)&Version600, (void*)&ReverseCompareL, (void*)&ReverseCompareW}},
      {"VmxLDr60.OLD", {(void*)&Version599, (void*)&ReverseCompareL, (void*)&ReverseCompareW}},
      {"VmxLDr60.NOW", {(void*)&Version600, (void*)&ReverseCompareL, nullptr}},
      {"VmxLDr60.NOV", {nullptr, (void*)&ReverseCompareL, (void*)&ReverseCompareW}},
      {"VmxLDr60.BDL", {(void*)&Version600, (void*)&UnsupportedL, (void*)&ReverseCompareW}},
      {"VmxLDr60.BDW", {(void*)&Version600, (void*)&ReverseCompareL, (void*)&UnsupportedW}},
  };
  return Drivers;
}

Integer Loads = 0, Frees = 0;
std::vector<std::string> LoadedNames;

// Each name is noted, found or not, but only successful loads are counted, so that Loads equals
// Frees once nothing is left loaded.
HMODULE FakeLoad(const std::string& Name) {
  LoadedNames.push_back(Name);
  auto It = FakeDrivers().find(Name);  // found only under its plain name
  if (It == FakeDrivers().end()) return nullptr;
  ++Loads;
  return &It->second;
}
void* FakeGetProc(HMODULE Module, const std::string& Name) {
  auto* D = static_cast<TFakeDriver*>(Module);
  if (Name == "GetVersion") return D->GetVersion;
  if (Name == "CompareStrL") return D->CompareL;
  if (Name == "CompareStrW") return D->CompareW;
  return nullptr;
}
bool FakeFree(HMODULE) {
  ++Frees;
  return true;
}
const TLanguageDriverLoader FakeLoader = {&FakeLoad, &FakeGetProc, &FakeFree};

class LanguageDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Loads = Frees = 0;
    LoadedNames.clear();
    SetLanguageDriverLoader(&FakeLoader);
  }
  void TearDown() override { SetLanguageDriverLoader(nullptr); }
  // S is built before SetUp and destroyed after TearDown, when the fake loader has been withdrawn.
  // Tests therefore unload their driver themselves before they end.
  TVmxServices S{1};
};

TEST_F(LanguageDriverTest, LoadOnceCompareThroughItAndUnload) {
  EXPECT_EQ(S.CompareShort("a", "b", 0), -1);  // built-in collation
  ASSERT_EQ(S.SetLanguageDriver("GER"), 0);
  EXPECT_EQ(S.LanguageDriver, "GER");
  EXPECT_NE(S.DriverLibrary, nullptr);
  EXPECT_EQ(S.DriverGetVersion(), 600);
  EXPECT_EQ(S.SetLanguageDriver("GER"), 0);  // the same driver is not loaded again
  EXPECT_EQ(Loads, 1);

  // "a" sorts before "bc", so the built-in answer would be -1. 0xFF & 3 is 3, while the 4 passed
  // to CompareWide below masks to 0.
  EXPECT_EQ(S.CompareShort("a", "bc", 0xFF), 1);  // now the driver answers
  EXPECT_EQ(LastFlags, 3);                        // flags masked to bits 0 and 1
  EXPECT_EQ(LastLen1, 1);
  EXPECT_EQ(LastLen2, 2);
  EXPECT_EQ(S.CompareWide(u"abc", u"b", 4), 1);
  EXPECT_EQ(LastFlags, 0);
  EXPECT_EQ(LastLen1, 3);
  EXPECT_EQ(LastLen2, 1);
  // The raw form takes the second length first.
  EXPECT_EQ(S.CompareBuf("ab", "abc", 0, 3, 2), 1);
  EXPECT_EQ(LastLen1, 2);
  EXPECT_EQ(LastLen2, 3);

  S.UnloadLanguageDriver();
  EXPECT_EQ(Frees, 1);
  EXPECT_EQ(S.LanguageDriver, "*");
  EXPECT_EQ(S.DriverLibrary, nullptr);
  EXPECT_EQ(S.DriverCompareL, nullptr);
  EXPECT_EQ(S.CompareShort("a", "b", 0), -1);
  EXPECT_EQ(S.CompareWide(u"a", u"b", 0), -1);
}

TEST_F(LanguageDriverTest, ASessionKeepsOneDriver) {
  ASSERT_EQ(S.SetLanguageDriver("GER"), 0);
  SetEngineErrorArgument("");
  EXPECT_EQ(S.SetLanguageDriver("SWE"), -147);
  EXPECT_EQ(EngineErrorArgument, "SWE");
  EXPECT_EQ(S.LanguageDriver, "GER");
  EXPECT_EQ(S.TestLanguageDriver("SWE"), -147);
  S.UnloadLanguageDriver();

  // The empty name (no driver) is a choice too: a named driver is refused until unloaded.
  EXPECT_EQ(S.SetLanguageDriver(""), 0);
  EXPECT_EQ(S.LanguageDriver, "");
  EXPECT_EQ(S.DriverLibrary, nullptr);
  EXPECT_EQ(S.SetLanguageDriver("GER"), -147);
  EXPECT_EQ(S.SetLanguageDriver(""), 0);
  S.UnloadLanguageDriver();
  EXPECT_EQ(S.SetLanguageDriver("GER"), 0);
  S.UnloadLanguageDriver();
  EXPECT_EQ(Loads, Frees);
}

TEST_F(LanguageDriverTest, RefusedDriversLeaveNothingBehind) {
  struct {
    const char* Name;
    Integer Expected;
  } Cases[] = {
      {"XYZ", -138},        // no such library
      {"OLD", -138},        // version 599
      {"NOW", -138},        // CompareStrW missing
      {"NOV", -138},        // GetVersion missing
      {"BDL", -159},        // CompareStrL says the system cannot support it
      {"BDW", -159},        // the same from CompareStrW
      {"../GER", -138},     // a path is no driver name
      {"GER/x", -138},
      {"G R", -138},
  };
  for (const auto& C : Cases) {
    // The argument is global, so it is emptied to make sure that each refusal sets the name
    // itself.
    SetEngineErrorArgument("");
    EXPECT_EQ(S.SetLanguageDriver(C.Name), C.Expected) << C.Name;
    EXPECT_EQ(EngineErrorArgument, C.Name);
    EXPECT_EQ(S.LanguageDriver, "*") << C.Name;
    EXPECT_EQ(S.DriverLibrary, nullptr) << C.Name;
    EXPECT_EQ(S.DriverCompareL, nullptr) << C.Name;
    EXPECT_EQ(S.TestLanguageDriver(C.Name), C.Expected) << C.Name;
  }
  EXPECT_EQ(Loads, Frees);  // every library loaded for a refused driver was freed again
  // LoadedNames includes failed tries, so this shows that "../GER" was refused before the loader
  // saw it.
  for (const auto& Name : LoadedNames) EXPECT_EQ(Name.find(".."), std::string::npos) << Name;
  // After all refusals a good driver still loads.
  EXPECT_EQ(S.SetLanguageDriver("GER"), 0);
  S.UnloadLanguageDriver();
}

TEST_F(LanguageDriverTest, TestingADriverKeepsNothing) {
  EXPECT_EQ(S.TestLanguageDriver("GER"), 0);
  EXPECT_EQ(Loads, 1);
  EXPECT_EQ(Frees, 1);
  EXPECT_EQ(S.LanguageDriver, "*");
  EXPECT_EQ(S.DriverLibrary, nullptr);
  EXPECT_EQ(S.TestLanguageDriver(""), 0);
  EXPECT_EQ(S.LanguageDriver, "*");
  // Setting SWE succeeds only because testing GER and "" did not count as a choice.
  EXPECT_EQ(S.SetLanguageDriver("SWE"), 0);
  S.UnloadLanguageDriver();
}

// Runs without the fixture, so no fake loader is in place and the refusal comes through the
// default one.
TEST(LanguageDriverOS, AMissingLibraryIsRefused) {
  TVmxServices S(1);
  EXPECT_EQ(S.SetLanguageDriver("QZX"), -138);
  EXPECT_EQ(S.LanguageDriver, "*");
  EXPECT_EQ(FormatEngineError(138, EngineErrorArgument),
            "Language driver \"QZX\" cannot be found, is an old version or does not match "
            "specification");
  EXPECT_EQ(S.TestLanguageDriver("QZX"), -138);
}

TEST(ServicesCollation, MaxStrSortsAfterText) {
  std::string S;
  // Fills S with bytes of 0xFE. A length of 300 is cut to 255 and a negative one gives an empty
  // string; each call replaces what S held.
  TVmxServices::MaxStr(4, S);
  EXPECT_EQ(S, std::string(4, '\xFE'));
  TVmxServices::MaxStr(300, S);
  EXPECT_EQ(S.size(), 255u);
  TVmxServices::MaxStr(-1, S);
  EXPECT_EQ(S, "");
  std::u16string W;
  TVmxServices::MaxStrW(3, W);
  EXPECT_EQ(W, std::u16string(3, char16_t(254)));

  TVmxServices Svc(1);
  // S was left empty by the length of -1, so it is filled again. Four characters on both sides
  // keep the length from deciding the result.
  TVmxServices::MaxStr(4, S);
  EXPECT_EQ(Svc.CompareShort("zzzz", S, 0), -1);
  // The letters b and e are written as escapes because a hex escape takes in every hex digit that
  // follows: \xDCbe would be read as one number.
  EXPECT_EQ(Svc.CompareShort("\xDC\x62\x65r", S, 0), -1);  // "Über"
  TVmxServices::MaxStrW(4, W);
  EXPECT_EQ(Svc.CompareWide(u"zzzz", W, 0), -1);
}

}  // namespace
