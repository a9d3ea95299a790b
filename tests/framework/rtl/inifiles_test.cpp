#include "framework/rtl/IniFiles.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/os/Files.h"
#include "framework/os/System.h"
#include "framework/rtl/Lists.h"
#include "tests/support/TestFolder.h"

namespace {

using V = std::vector<std::string>;

std::string ReadAll(const std::string& path) {
  std::string data;
  EXPECT_TRUE(ReadProfileBytes(path, data)) << path;
  return data;
}

void WriteAll(const std::string& path, const std::string& data) {
  ASSERT_TRUE(WriteProfileBytes(path, data)) << path;
}

V Items(const TStrings& l) {
  V out;
  for (Integer i = 0; i < l.Count(); ++i) out.push_back(l.Get(i));
  return out;
}

// Each test gets its own folder, and XDG_CONFIG_HOME points into it, so relative ini names land
// in <folder>/config/InOutBoard/.
class IniFileTest : public testing::Test {
 protected:
  void SetUp() override {
    Dir = testsupport::MakeTestFolder("inifiles_test_") + "/";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    HadOld = old != nullptr;
    if (old) Old = old;
    setenv("XDG_CONFIG_HOME", (Dir + "config").c_str(), 1);
  }
  void TearDown() override {
    if (HadOld)
      setenv("XDG_CONFIG_HOME", Old.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    testsupport::RemoveTestFolder(Dir);
  }
  std::string ConfigDir() const { return Dir + "config/InOutBoard/"; }

  std::string Dir;
  std::string Old;
  bool HadOld = false;
};

TEST_F(IniFileTest, RelativeNameLivesInTheConfigurationFolder) {
  EXPECT_EQ(IniConfigFolder(), ConfigDir());
  EXPECT_EQ(ResolveIniFileName("ScreenOptions.ini"), ConfigDir() + "ScreenOptions.ini");
  EXPECT_EQ(ResolveIniFileName("/abs/x.ini"), "/abs/x.ini");

  TIniFile ini("ScreenOptions.ini");
  // A missing file (and folder) reads as empty: defaults come back.
  EXPECT_EQ(ini.ReadInteger("Colors", "HighlightBrushColor", 16776960), 16776960);
  EXPECT_FALSE(ini.SectionExists("Colors"));
  ini.WriteInteger("Colors", "HighlightBrushColor", 255);
  ini.WriteInteger("Colors", "HighlightFontColor", 0);
  EXPECT_EQ(ReadAll(ConfigDir() + "ScreenOptions.ini"),
            "[Colors]\r\nHighlightBrushColor=255\r\nHighlightFontColor=0\r\n");
  // A second object (as another program would) sees the values at once.
  TIniFile other("screenoptions.INI");
  EXPECT_EQ(other.ReadInteger("COLORS", "highlightbrushcolor", 1), 255);
  EXPECT_EQ(other.ReadInteger("Colors", "HighlightBackGroundColor", 12632256), 12632256);
}

// The settings are the user's alone, whatever the umask: the folder 0700 (one open to others, as
// older versions made it, is closed), a file made there 0600, kept changes too. Without HOME and
// XDG_CONFIG_HOME they go to the home the user database names, never into the temporary folder,
// where every user may plant files and links.
TEST_F(IniFileTest, SettingsAreTheUsersAloneAndNeverInASharedPlace) {
  const auto ModeOf = [](const std::string& Path) {
    struct stat St {};
    EXPECT_EQ(stat(Path.c_str(), &St), 0) << Path;
    return St.st_mode & 07777;
  };
  const mode_t OldMask = umask(022);
  TIniFile Ini("win.ini");
  Ini.WriteString("Window", "Width", "640");
  ASSERT_TRUE(ForceIniConfigFolder());
  TMemIniFile Kept(ConfigDir() + "KeptChanges.ini");
  Kept.WriteString("/srv/office", "Person", "Ann Peel");
  Kept.UpdateFile();
  EXPECT_EQ(ModeOf(ConfigDir()), 0700u);
  EXPECT_EQ(ModeOf(ConfigDir() + "win.ini"), 0600u);
  EXPECT_EQ(ModeOf(ConfigDir() + "KeptChanges.ini"), 0600u);
  ASSERT_EQ(chmod(ConfigDir().c_str(), 0755), 0);
  Ini.WriteString("Window", "Height", "480");
  EXPECT_EQ(ModeOf(ConfigDir()), 0700u);
  umask(OldMask);

  const char* Home = std::getenv("HOME");
  const std::string OldHome = Home != nullptr ? Home : "";
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  const std::string Folder = IniConfigFolder();
  if (Home != nullptr) setenv("HOME", OldHome.c_str(), 1);
  EXPECT_NE(Folder, GetTempPath() + ".config/InOutBoard/");
  const struct passwd* Pw = getpwuid(geteuid());
  if (Pw != nullptr && Pw->pw_dir != nullptr && Pw->pw_dir[0] == '/')
    EXPECT_EQ(Folder, std::string(Pw->pw_dir) + "/.config/InOutBoard/");
  else
    EXPECT_EQ(Folder, GetTempPath() + "InOutBoard-" + std::to_string(geteuid()) + "/.config/InOutBoard/");
}

// A settings folder that is not the user's own (another user made it first) is not written into,
// whichever way the settings are written: the write fails as one the folder refused.
TEST_F(IniFileTest, ASettingsFolderOfAnotherUserIsNotWrittenInto) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give the folder to another user";
  ASSERT_TRUE(ForceIniConfigFolder());
  ASSERT_EQ(chown(ConfigDir().c_str(), 61999, 61999), 0);
  ASSERT_EQ(chmod(ConfigDir().c_str(), 0777), 0);
  TIniFile Ini("win.ini");
  EXPECT_THROW(Ini.WriteString("Window", "Width", "640"), Exception);
  TMemIniFile Kept(ConfigDir() + "KeptChanges.ini");
  Kept.WriteString("/srv/office", "Person", "Ann Peel");
  EXPECT_THROW(Kept.UpdateFile(), Exception);
  EXPECT_FALSE(FileExists(ConfigDir() + "win.ini"));
  EXPECT_FALSE(FileExists(ConfigDir() + "KeptChanges.ini"));
  ASSERT_EQ(chown(ConfigDir().c_str(), geteuid(), getegid()), 0);
  Ini.WriteString("Window", "Width", "640");
  EXPECT_EQ(Ini.ReadString("Window", "Width", ""), "640");
}

TEST_F(IniFileTest, ReadingFollowsProfileRules) {
  std::string longValue(100000, 'v');
  std::string file =
      "top=outside any section\r\n"
      "[Main]\r\n"
      "  Key1 =  spaced value  \r\n"
      "dq=\"  quoted  \"\r\n"
      "sq='single'\r\n"
      "mixed=\"not closed'\r\n"
      "lone=\"\r\n"
      "inner=a \"b\" c\r\n"
      "; note=comment\r\n"
      "no equals sign here\r\n"
      "empty=\r\n"
      "eq=a=b\r\n"
      "dup=first\r\n"
      "DUP=second\r\n"
      "=nameless\r\n"
      "long=" + longValue + "\r\n"
      "  [ Other ]  trailing junk\n"
      "lf=unix\n"
      "[main]\r"
      "dup=from second Main section\r"
      "only2=in second section\r"
      "[Binary]\r\n"
      "bin=\x01\x02\xFF\xE9t\xE9\r\n"
      "junkZ\x01\x02=\x03x\r\n"
      "[Last]\r\n"
      "noeol=end";
  file[file.find("junkZ") + 4] = '\0';
  std::string path = Dir + "read.ini";
  WriteAll(path, file);
  TIniFile ini(path);

  struct Case {
    std::string section;
    std::string key;
    std::string expected;
  } cases[] = {
      {"Main", "Key1", "spaced value"},
      {"MAIN", "key1", "spaced value"},
      {"Main", "dq", "  quoted  "},
      {"Main", "sq", "single"},
      {"Main", "mixed", "\"not closed'"},
      {"Main", "lone", "\""},
      {"Main", "inner", "a \"b\" c"},
      {"Main", "; note", "<default>"},
      {"Main", "no equals sign here", "<default>"},
      {"Main", "empty", ""},
      {"Main", "eq", "a=b"},
      {"Main", "dup", "first"},
      {"Main", "only2", "<default>"},  // a repeated section is not read
      {"Main", "long", longValue},
      {"Main", "top", "<default>"},
      {"", "top", "<default>"},
      {"Other", "lf", "unix"},
      {"Binary", "bin", "\x01\x02\xFF\xE9t\xE9"},
      {"Binary", std::string("junk\0\x01\x02", 7), "\x03x"},
      {"Last", "noeol", "end"},
      {"Missing", "x", "<default>"},
  };
  for (auto& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;

  TStringList l;
  ini.ReadSections(&l);
  EXPECT_EQ(Items(l), (V{"Main", "Other", "Binary", "Last"}));
  ini.ReadSection("main", &l);
  EXPECT_EQ(Items(l), (V{"Key1", "dq", "sq", "mixed", "lone", "inner", "empty", "eq", "dup", "long"}));
  ini.ReadSectionValues("Other", &l);
  EXPECT_EQ(Items(l), (V{"lf=unix"}));
  EXPECT_TRUE(ini.ValueExists("Main", "EMPTY"));
  EXPECT_FALSE(ini.ValueExists("Main", "only2"));
  EXPECT_TRUE(ini.SectionExists("last"));
  EXPECT_FALSE(ini.SectionExists("nope"));
}

TEST_F(IniFileTest, WritingKeepsEverythingElse) {
  std::string path = Dir + "write.ini";
  WriteAll(path,
           "; header comment\n"
           "[A]\n"
           "x=1\n"
           "strange line\n"
           "\n"
           "; about B\n"
           "[B]\n"
           "y=2\n"
           "[a]\n"
           "x=second A\n"
           "[C]");
  TIniFile ini(path);
  ini.WriteString("a", "X", "10");     // in place, in the first A
  ini.WriteString("A", "z", "new");    // after A's last entry
  ini.WriteString("C", "k", "v");      // the last line had no line break
  ini.WriteString("D", "d", " kept "); // a new section at the end
  EXPECT_EQ(ReadAll(path),
            "; header comment\n"
            "[A]\n"
            "X=10\n"
            "z=new\r\n"
            "strange line\n"
            "\n"
            "; about B\n"
            "[B]\n"
            "y=2\n"
            "[a]\n"
            "x=second A\n"
            "[C]\r\n"
            "k=v\r\n"
            "[D]\r\n"
            "d= kept \r\n");
  EXPECT_EQ(ini.ReadString("D", "d", ""), "kept");  // values are trimmed on read

  ini.DeleteKey("B", "Y");
  ini.DeleteKey("B", "missing");
  ini.EraseSection("A");  // the first A, with every line up to the next section
  ini.EraseSection("nothing here");
  EXPECT_EQ(ReadAll(path),
            "; header comment\n"
            "[B]\n"
            "[a]\n"
            "x=second A\n"
            "[C]\r\n"
            "k=v\r\n"
            "[D]\r\n"
            "d= kept \r\n");
  // Now the second A section is the one that counts.
  EXPECT_EQ(ini.ReadString("A", "x", ""), "second A");
}

TEST_F(IniFileTest, TypedValues) {
  std::string path = Dir + "typed.ini";
  WriteAll(path,
           "[T]\r\n"
           "dec=42\r\nneg=-7\r\nhex0x=0x1F\r\nhexdollar=$ff\r\njunk=12abc\r\nspace=\"  5\"\r\n"
           "bzero=0\r\nbone=1\r\nbtwo=2\r\nbword=true\r\n"
           "float=2.5\r\nbadfloat=2,5,5\r\n");
  TIniFile ini(path);
  struct IntCase {
    const char* key;
    Integer expected;
  } ints[] = {{"dec", 42},  {"neg", -7},  {"hex0x", 31}, {"hexdollar", 255},
              {"junk", -1}, {"space", 5}, {"missing", -1}};
  for (auto& c : ints) EXPECT_EQ(ini.ReadInteger("T", c.key, -1), c.expected) << c.key;
  struct BoolCase {
    const char* key;
    bool deflt;
    bool expected;
  } bools[] = {{"bzero", true, false}, {"bone", false, true}, {"btwo", false, true},
               {"bword", false, false}, {"bword", true, true}, {"missing", true, true}};
  for (auto& c : bools) EXPECT_EQ(ini.ReadBool("T", c.key, c.deflt), c.expected) << c.key;
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "float", 0), 2.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "badfloat", 9), 9);

  ini.WriteBool("W", "on", true);
  ini.WriteBool("W", "off", false);
  ini.WriteFloat("W", "f", 0.125);
  ini.WriteDate("W", "date", 36526);  // 1 January 2000
  ini.WriteTime("W", "time", 0.75);
  EXPECT_EQ(ini.ReadString("W", "on", ""), "1");
  EXPECT_EQ(ini.ReadString("W", "off", ""), "0");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("W", "f", 0), 0.125);
  EXPECT_DOUBLE_EQ(ini.ReadDate("W", "date", 0), 36526);
  EXPECT_NEAR(ini.ReadTime("W", "time", 0), 0.75, 1e-9);
  EXPECT_DOUBLE_EQ(ini.ReadDate("T", "junk", 7), 7);
}

TEST_F(IniFileTest, WriteFailuresRaise) {
  // The folder of an absolute name is not created.
  TIniFile missingFolder(Dir + "no/such/folder/x.ini");
  EXPECT_EQ(missingFolder.ReadString("s", "k", "d"), "d");
  try {
    missingFolder.WriteString("s", "k", "v");
    ADD_FAILURE() << "no error";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(e.Message.rfind("Unable to write to " + Dir + "no/such/folder/x.ini", 0), 0u) << e.Message;
  }
  // A configuration folder that cannot be created (a file is in the way).
  WriteAll(Dir + "blocker", "x");
  setenv("XDG_CONFIG_HOME", (Dir + "blocker").c_str(), 1);
  TIniFile blocked("Settings.ini");
  EXPECT_THROW(blocked.WriteInteger("s", "k", 1), EIniFileException);
  // A name that is a folder.
  TIniFile folder(Dir);
  EXPECT_THROW(folder.WriteBool("s", "k", true), EIniFileException);
  // Erasing what is not there touches nothing and does not fail.
  EXPECT_NO_THROW(missingFolder.EraseSection("s"));
}

TEST_F(IniFileTest, ReadOnlyFolderRaises) {
  std::string ro = Dir + "readonly/";
  ASSERT_TRUE(ForceDirectories(ro));
  chmod(ro.c_str(), 0555);
  // The super-user writes anywhere; the case cannot happen then.
  bool enforced = !WriteProfileBytes(ro + "probe", "x");
  if (enforced) {
    TIniFile ini(ro + "x.ini");
    EXPECT_THROW(ini.WriteString("s", "k", "v"), EIniFileException);
  }
  chmod(ro.c_str(), 0755);
  if (!enforced) GTEST_SKIP() << "running with rights that ignore folder permissions";
}

TEST_F(IniFileTest, DamagedFilesNeverFail) {
  // Junk of every byte value, lone brackets and separators: reads answer defaults or values,
  // writes keep working.
  std::string junk;
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) & 0xFF);
  junk += "\n[\n]\n[]\n=\n[x\n==\n";
  std::string path = Dir + "junk.ini";
  WriteAll(path, junk);
  TIniFile ini(path);
  TStringList l;
  ini.ReadSections(&l);
  for (Integer i = 0; i < l.Count(); ++i) {
    TStringList keys;
    ini.ReadSectionValues(l[i], &keys);
  }
  EXPECT_EQ(ini.ReadString("x", "nothing", "d"), "d");
  ini.WriteString("Fresh", "k", "v");
  EXPECT_EQ(ini.ReadString("Fresh", "k", ""), "v");
  EXPECT_EQ(ReadAll(path).substr(0, junk.size()), junk);  // the old bytes are all still there
}

TEST_F(IniFileTest, MemIniFileWritesOnlyOnUpdate) {
  std::string path = Dir + "mem.ini";
  WriteAll(path, "[S]\r\na=1\r\n");
  TMemIniFile mem(path);
  mem.WriteString("S", "b", "2");
  mem.DeleteKey("S", "a");
  EXPECT_EQ(mem.ReadString("S", "b", ""), "2");
  EXPECT_EQ(ReadAll(path), "[S]\r\na=1\r\n");
  mem.UpdateFile();
  EXPECT_EQ(ReadAll(path), "[S]\r\nb=2\r\n");
  TMemIniFile bad(Dir + "missing/x.ini");
  bad.WriteString("s", "k", "v");
  EXPECT_THROW(bad.UpdateFile(), EIniFileException);
}

}  // namespace
