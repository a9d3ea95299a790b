/*
 * Checks the registry classes, which keep their keys and values in one ini file per root key. The
 * fixture points XDG_CONFIG_HOME at a fresh folder, so every test starts with an empty registry
 * and leaves the user's own settings alone. The tests write through one object and often read
 * through another, under different upper and lower case. They cover value types, key paths,
 * errors, deletion, damaged data and the ini-style interface on top.
 */
#include "framework/rtl/Registry.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/os/Files.h"
#include "tests/support/TestFolder.h"

namespace registry_test {
namespace {

using V = std::vector<std::string>;

V Items(const TStrings& l) {
  V out;
  for (Integer i = 0; i < l.Count(); ++i) out.push_back(l.Get(i));
  return out;
}

// Redirects the configuration folder for one test and puts the environment back afterwards. HadOld
// tells a variable that was unset from one that was set to an empty text.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTestFolder("registry_test_") + "/";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    HadOld = old != nullptr;
    // Copied, because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    if (old) Old = old;
    setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
  }
  void TearDown() override {
    if (HadOld)
      setenv("XDG_CONFIG_HOME", Old.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    testsupport::RemoveTestFolder(Dir);
  }
  std::string Dir, Old;
  bool HadOld = false;
};

TEST_F(RegistryTest, KeysAndValuesRoundTrip) {
  // Holds characters that have a meaning in ini files (equals sign, quotes, semicolon, brackets),
  // a byte above 127 and a trailing blank; all must survive storage.
  const std::string nameValue = "caf\xE9 = \"x\"; [y] ";
  {
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    // With false a missing key is not created and the call answers false; with true the whole path
    // is made.
    EXPECT_FALSE(reg.OpenKey("Software\\Vendor\\App", false));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Vendor\\App", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Vendor\\App");
    reg.WriteString("Name", nameValue);
    reg.WriteString("", "default value");
    const char multi[] = "line1\r\nline2\0tail";
    // The size leaves out the literal's own final zero but passes the one in the middle, where
    // reading later stops.
    reg.WriteString("Multi", std::string(multi, sizeof multi - 1));
    reg.WriteInteger("Count", -5);
    reg.WriteBool("Flag", true);
    const unsigned char bin[] = {0x00, 0xFF, 0x0D, 0x0A, 0x41};
    reg.WriteBinaryData("History", bin, sizeof bin);
    reg.WriteBinaryData("Empty", bin, 0);
    ASSERT_TRUE(reg.OpenKey("Sub", true));  // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), "Software\\Vendor\\App\\Sub");
    reg.WriteInteger("x=y", 7);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("software\\VENDOR\\app"));  // names ignore case
  EXPECT_EQ(reg.ReadString("NAME"), nameValue);
  EXPECT_EQ(reg.ReadString(""), "default value");
  EXPECT_EQ(reg.ReadString("Multi"), "line1\r\nline2");  // text ends at a zero byte
  EXPECT_EQ(reg.ReadInteger("Count"), -5);
  EXPECT_TRUE(reg.ReadBool("Flag"));
  unsigned char buf[8] = {};
  EXPECT_EQ(reg.ReadBinaryData("History", buf, sizeof buf), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 5), std::string("\x00\xFF\r\nA", 5));
  EXPECT_EQ(reg.GetDataSize("History"), 5);
  EXPECT_EQ(reg.GetDataSize("Empty"), 0);
  EXPECT_EQ(reg.GetDataSize("Name"), static_cast<Integer>(nameValue.size()) + 1);  // with the zero
  // -1 means there is no such value, as opposed to 0 for an existing value without data.
  EXPECT_EQ(reg.GetDataSize("missing"), -1);
  EXPECT_EQ(reg.GetDataType("Count"), rdInteger);
  EXPECT_EQ(reg.GetDataType("History"), rdBinary);
  EXPECT_EQ(reg.GetDataType("Name"), rdString);

  TStringList names;
  reg.GetValueNames(&names);
  // Names come back in the order they were written, and "x=y" is absent because it belongs to Sub.
  EXPECT_EQ(Items(names), (V{"Name", "", "Multi", "Count", "Flag", "History", "Empty"}));
  reg.GetKeyNames(&names);
  EXPECT_EQ(Items(names), (V{"Sub"}));
  EXPECT_TRUE(reg.HasSubKeys());
  EXPECT_TRUE(reg.KeyExists("Sub"));
  EXPECT_TRUE(reg.KeyExists("\\Software"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Other"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Vendor\\App\\Sub"));
  EXPECT_EQ(reg.ReadInteger("X=Y"), 7);
  // With no key open, names are relative to the root, so only the top key is listed.
  reg.CloseKey();
  reg.GetKeyNames(&names);
  EXPECT_EQ(Items(names), (V{"Software"}));

  // Each root is a file of its own.
  TRegistry machine;
  machine.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(machine.KeyExists("\\Software\\Vendor"));
  EXPECT_TRUE(FileExists(RegistryFileName(HKEY_CURRENT_USER)));
  EXPECT_EQ(RegistryFileName(HKEY_CURRENT_USER), Dir + "InOutBoard/Registry-HKEY_CURRENT_USER.ini");
}

TEST_F(RegistryTest, ReadErrorsFollowTheFramework) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\T", true));
  reg.WriteString("Text", "abc");
  reg.WriteInteger("Int", 1);
  unsigned char buf[2];
  // Missing text and binary data read as empty, while a missing number or flag raises. A value of
  // another type raises in each case listed.
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* message;  // nullptr: no error
  } cases[] = {
      {"ReadString missing", [&] { EXPECT_EQ(reg.ReadString("none"), ""); }, nullptr},
      {"ReadBinaryData missing", [&] { EXPECT_EQ(reg.ReadBinaryData("none", buf, 2), 0); }, nullptr},
      {"ReadInteger missing", [&] { reg.ReadInteger("none"); }, "Failed to get data for 'none'"},
      {"ReadBool missing", [&] { reg.ReadBool("none"); }, "Failed to get data for 'none'"},
      {"ReadInteger of text", [&] { reg.ReadInteger("Text"); }, "Invalid data type for 'Text'"},
      {"ReadString of integer", [&] { reg.ReadString("Int"); }, "Invalid data type for 'Int'"},
      {"ReadBinaryData of text", [&] { reg.ReadBinaryData("Text", buf, 2); },
       "Invalid data type for 'Text'"},
  };
  for (auto& c : cases) {
    try {
      c.op();
      // Reached only when the operation did not raise, which is right just for the cases without a
      // message.
      EXPECT_EQ(c.message, nullptr) << c.what << " did not raise";
    } catch (const ERegistryException& e) {
      ASSERT_NE(c.message, nullptr) << c.what << ": " << e.Message;
      EXPECT_EQ(e.Message, c.message) << c.what;
    }
  }
  // The same key, now opened for reading only: writing raises, whereas DeleteValue merely answers
  // false.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\T"));
  EXPECT_THROW(reg.WriteString("Text", "x"), ERegistryException);
  EXPECT_FALSE(reg.DeleteValue("Text"));
}

TEST_F(RegistryTest, DeleteKeyTakesSubKeysAndDeleteValue) {
  TRegistry reg;
  // Creates A and B on the way to C, so B has a subkey when it is deleted below.
  ASSERT_TRUE(reg.OpenKey("\\A\\B\\C", true));
  reg.WriteInteger("v", 1);
  ASSERT_TRUE(reg.OpenKey("\\A\\Bx", true));
  reg.WriteInteger("w", 1);
  EXPECT_TRUE(reg.DeleteValue("w"));
  EXPECT_FALSE(reg.ValueExists("w"));
  EXPECT_FALSE(reg.DeleteValue("w"));
  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey("\\A\\B"));
  EXPECT_FALSE(reg.KeyExists("\\A\\B\\C"));
  EXPECT_FALSE(reg.KeyExists("\\A\\B"));
  EXPECT_TRUE(reg.KeyExists("\\A\\Bx"));  // a sibling that only starts with the same letters
  EXPECT_FALSE(reg.DeleteKey("\\A\\B"));
}

TEST_F(RegistryTest, DamagedRegistryFileGivesErrorsNotCrashes) {
  // Nothing has used the registry yet in this test, so its folder has to be made before the file
  // can be planted.
  ASSERT_TRUE(ForceDirectories(Dir + "InOutBoard"));
  ASSERT_TRUE(WriteProfileBytes(RegistryFileName(HKEY_CURRENT_USER),
                                "[K]\r\nbad1=dword:zz\r\nbad2=hex:0\r\nbad3=garbage\r\nbad4=sz:%4\r\n"));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\K", false));
  unsigned char buf[64];
  EXPECT_THROW(reg.ReadInteger("bad1"), ERegistryException);
  EXPECT_THROW(reg.ReadString("bad2"), ERegistryException);
  EXPECT_EQ(reg.GetDataType("bad3"), rdUnknown);
  // 7 is the length of "garbage": data without a known type prefix is handed over as it stands.
  EXPECT_EQ(reg.ReadBinaryData("bad3", buf, sizeof buf), 7);  // unknown data reads as bytes
  // A percent sign followed by a single digit is an incomplete escape and stays in the text.
  EXPECT_EQ(reg.ReadString("bad4"), "%4");
}

TEST_F(RegistryTest, RegIniFileUsesSubKeysAsSections) {
  {
    TRegIniFile ini("Kestrin32.ini");
    ini.WriteString("frmSummarytheGrid", "EmpName", "22;;NAME;;T");
    ini.WriteString("frmSummarytheGrid", "Back_At", "12;; RETURN  TIME ;;F");
    ini.WriteInteger("Other", "n", 3);
  }
  // A second object with the name in other letter case must reach the same data.
  TRegIniFile ini("kestrin32.INI");
  TStringList l;
  ini.ReadSectionValues("frmSummarytheGrid", &l);
  EXPECT_EQ(Items(l), (V{"EmpName=22;;NAME;;T", "Back_At=12;; RETURN  TIME ;;F"}));
  ini.ReadSections(&l);
  EXPECT_EQ(Items(l), (V{"frmSummarytheGrid", "Other"}));
  EXPECT_EQ(ini.ReadInteger("Other", "n", 0), 3);
  EXPECT_EQ(ini.ReadString("Missing", "n", "dflt"), "dflt");
  ini.EraseSection("frmSummarytheGrid");
  ini.ReadSectionValues("frmSummarytheGrid", &l);
  // The list still held two section names from above, so a count of 0 also shows that reading a
  // missing section empties it.
  EXPECT_EQ(l.Count(), 0);
  ini.DeleteKey("Other", "n");
  EXPECT_FALSE(ini.ValueExists("Other", "n"));
}

}  // namespace
}  // namespace registry_test
