// The combo history list: its ini and registry formats, what MaxSize keeps, the default file name,
// lists without storage, merging saves of two lists on one section, and unreadable stored values.
#include "controls/edits/xqhistorylist.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/common/Xqintl.h"
#include "framework/gui/Forms.h"
#include "framework/os/System.h"
#include "framework/rtl/IniFiles.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Registry.h"
#include "support/TestFolder.h"

namespace {

class HistoryListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTestFolder("h_history_");
    const char* old = getenv("XDG_CONFIG_HOME");
    SavedConfig = old ? old : "";
    HadConfig = old != nullptr;
    setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
    InitApplication();  // the library's global options belong to the application
    LibraryIntl()->IniFileName.clear();
  }
  void TearDown() override {
    if (HadConfig) setenv("XDG_CONFIG_HOME", SavedConfig.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(Dir);
  }
  static std::vector<std::string> Lines(TStrings* S) {
    std::vector<std::string> v;
    for (Integer i = 0; i < S->Count(); ++i) v.push_back(S->Strings(i));
    return v;
  }
  static std::string ReadFile(const std::string& Name) {
    std::ifstream f(Name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // A list on Section of "History.ini" (or the registry key of that name).
  static std::unique_ptr<TxqHistoryList> NewList(TxqStorageType Storage, Integer MaxSize = -1) {
    auto list = std::make_unique<TxqHistoryList>();
    list->SetEnabled(true);
    list->SetStorageType(Storage);
    list->SetFileName("History.ini");
    list->SetSection("Names");
    list->SetMaxSize(MaxSize);
    return list;
  }
  std::string Dir, SavedConfig;
  bool HadConfig = false;
};

TEST_F(HistoryListTest, IniKeepsTheNewestEntriesUnderTheirPositions) {
  auto list = NewList(stIniFile, 3);
  for (const char* v : {"a", "b", "c", "d", "e"}) list->AddItem(v, false);
  list->Save();
  EXPECT_EQ(ReadFile(ResolveIniFileName("History.ini")), "[Names]\r\n2=c\r\n3=d\r\n4=e\r\n");
  // The memory keeps all five; reading back takes the keys in file order.
  EXPECT_EQ(list->Entries()->Count(), 5);
  std::ofstream(ResolveIniFileName("History.ini"), std::ios::binary) << "[Names]\r\n7=x\r\n2=y\r\n";
  TStringList target;
  target.Add("y");
  list->LoadInto(&target);
  EXPECT_EQ(Lines(list->Entries()), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Lines(&target), (std::vector<std::string>{"y", "x"}));
}

TEST_F(HistoryListTest, RegistryValueIsTheLinesWithCrLf) {
  auto list = NewList(stRegistry, 3);
  for (const char* v : {"a", "b", "c", "d", "e"}) list->AddItem(v, false);
  list->Save();
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("History.ini", false));
  EXPECT_EQ(registry.GetDataType("Names"), rdBinary);
  char buffer[64] = {};
  const Integer size = registry.ReadBinaryData("Names", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(size)), "c\r\nd\r\ne\r\n");
  // MaxSize trims the memory too; a second list reads the same entries.
  EXPECT_EQ(Lines(list->Entries()), (std::vector<std::string>{"c", "d", "e"}));
  auto other = NewList(stRegistry);
  TStringList target;
  other->LoadInto(&target);
  EXPECT_EQ(Lines(&target), (std::vector<std::string>{"c", "d", "e"}));
}

TEST_F(HistoryListTest, WithoutAFileNameNothingIsStored) {
  TxqHistoryList list;
  list.SetEnabled(true);
  list.SetStorageType(stRegistry);
  list.SetSection("Names");
  EXPECT_EQ(list.FileName(), "");
  EXPECT_FALSE(list.HasStorage());
  list.AddItem("a", true);
  list.Save();
  EXPECT_FALSE(std::filesystem::exists(RegistryFileName(HKEY_CURRENT_USER)));
  // The entries still feed the drop-down list.
  TStringList target;
  list.LoadInto(&target);
  EXPECT_EQ(Lines(&target), std::vector<std::string>{"a"});
  // The library's IniFileName serves as the name.
  LibraryIntl()->IniFileName = "Library.ini";
  EXPECT_EQ(list.FileName(), "Library.ini");
  LibraryIntl()->IniFileName.clear();
}

TEST_F(HistoryListTest, DefaultNameOfAProgramWithoutExtension) {
  InitApplication();
  TComponent combo(nullptr);
  TxqHistoryList list(&combo);
  const std::string exe = std::filesystem::path(ProgramFileName()).filename().string();
  ASSERT_EQ(exe.find('.'), std::string::npos);
  EXPECT_EQ(list.FileName(), exe + ".ini");
  list.SetStorageType(stRegistry);
  EXPECT_EQ(list.FileName(), "");
  DoneApplication();
}

TEST_F(HistoryListTest, ReAddingMovesTheEntryToTheEndSpelledAsNow) {
  auto list = NewList(stIniFile);
  for (const char* v : {"Apple", "pear", "APPLE"}) list->AddItem(v, false);
  EXPECT_EQ(Lines(list->Entries()), (std::vector<std::string>{"pear", "APPLE"}));
}

TEST_F(HistoryListTest, MaxSizeZeroOrNegativeKeepsEverything) {
  for (Integer max : {0, -1}) {
    for (TxqStorageType storage : {stIniFile, stRegistry}) {
      auto list = NewList(storage, max);
      list->SetSection("Keep" + std::to_string(max));
      for (Integer i = 0; i < 12; ++i) list->AddItem("v" + std::to_string(i), false);
      list->Save();
      auto reader = NewList(storage);
      reader->SetSection("Keep" + std::to_string(max));
      reader->LoadInto(nullptr);
      EXPECT_EQ(reader->Entries()->Count(), 12) << max << storage;
    }
  }
}

TEST_F(HistoryListTest, MostRecentlyUsedCount) {
  auto list = NewList(stIniFile);
  list->MRUEnabled = true;
  list->AddItem("one", false);
  EXPECT_EQ(list->MRUCount(), 1);
  list->AddItem("two", false);
  list->AddItem("three", false);
  EXPECT_EQ(list->MRUCount(), 2);
  list->SetEnabled(false);
  EXPECT_EQ(list->MRUCount(), 0);
}

// Two combos on one section, each adding while the other has loaded: both entries survive, and an
// entry saved at once is still there after the next load (a drop-down).
TEST_F(HistoryListTest, SavesMergeWithWhatIsStored) {
  for (TxqStorageType storage : {stIniFile, stRegistry}) {
    SCOPED_TRACE(storage);
    auto first = NewList(storage);
    auto second = NewList(storage);
    first->SetSection(storage == stIniFile ? "MergeIni" : "MergeReg");
    second->SetSection(first->Section());
    first->LoadInto(nullptr);
    second->LoadInto(nullptr);
    first->AddItem("from first", true);
    second->AddItem("from second", true);
    TStringList target;
    first->LoadInto(&target);
    EXPECT_EQ(Lines(&target), (std::vector<std::string>{"from first", "from second"}));
    // A removal is merged too; the other's entry stays.
    second->LoadInto(nullptr);
    second->RemoveItem("from first");
    second->Save();
    first->LoadInto(nullptr);
    EXPECT_EQ(Lines(first->Entries()), std::vector<std::string>{"from second"});
    // Clearing writes an empty list.
    first->Clear();
    second->LoadInto(nullptr);
    EXPECT_EQ(second->Entries()->Count(), 0);
  }
}

TEST_F(HistoryListTest, UnreadableRegistryValueReadsEmptyAndIsRewritten) {
  {
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey("History.ini", true));
    registry.WriteString("Names", "not binary");
  }
  auto list = NewList(stRegistry);
  TStringList target;
  EXPECT_NO_THROW(list->LoadInto(&target));
  EXPECT_EQ(target.Count(), 0);
  list->AddItem("fresh", true);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey("History.ini", false));
  EXPECT_EQ(registry.GetDataType("Names"), rdBinary);
}

}  // namespace
