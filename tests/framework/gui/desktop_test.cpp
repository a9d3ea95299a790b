#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "GuiTestSupport.h"
#include "framework/gui/Desktop.h"
#include "framework/os/InstanceRegistry.h"
#include "tests/support/ChildProcess.h"

namespace {

// The first instance of a program: tests/tools/gui_instance_helper, read line by line.
class TFirstInstance {
 public:
  TFirstInstance(const std::string& Namespace, const std::string& Caption)
      : FChild("gui_instance_helper", {Namespace, Caption},
               {.Input = false, .Env = {{"QT_QPA_PLATFORM", "offscreen"}}}) {}
  // The next line the program says ("" after 20 s of silence or at its end).
  std::string Line() { return FChild.ReadLine(20000).value_or(""); }
  void Signal(int Sig) { FChild.Kill(Sig); }
  // The exit status after the program ended by itself (-1 when killed by a signal).
  int Wait() { return FChild.Wait(); }
  void Kill() {
    FChild.Kill(SIGKILL);
    FChild.Wait();
  }

 private:
  testsupport::TChildProcess FChild;
};

class DesktopTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Short: the socket path of an endpoint must fit in 108 bytes.
    static int serial = 0;
    Namespace = "IOBTest-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    SetInstanceNamespace(Namespace);
  }
  void TearDown() override {
    GuiTest::TearDown();  // removes this test's registry folder
    SetUrlOpener(nullptr);
  }
  std::string Namespace;
};

class TfrmSummary : public TForm {
  FW_CLASS(TfrmSummary, TForm)
 public:
  using TForm::TForm;
};

TEST_F(DesktopTest, AnotherProgramsWindowIsFoundByClassAndExactCaptionAndBroughtToFront) {
  TFirstInstance first(Namespace, "  Pellmora");
  ASSERT_EQ(first.Line(), "ready");

  // The caption's leading blanks are part of the key; the class compares without regard to case.
  EXPECT_EQ(FindWindow("TfrmProbe", "Pellmora"), nullptr);
  EXPECT_EQ(FindWindow("TfrmOther", "  Pellmora"), nullptr);
  HWND h = FindWindow("tfrmprobe", "  Pellmora");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsForeignWindow(h));
  EXPECT_EQ(FindWindow("TfrmProbe", "  Pellmora"), h);

  // The first instance restores its minimised form.
  ASSERT_TRUE(SetForegroundWindow(h));
  EXPECT_EQ(first.Line(), "raised");

  // Killed without a chance to clean up: its entry no longer counts and is removed.
  first.Kill();
  EXPECT_EQ(FindWindow("TfrmProbe", "  Pellmora"), nullptr);
  EXPECT_FALSE(SetForegroundWindow(h));
  EXPECT_TRUE(ListInstances().empty());
}

TEST_F(DesktopTest, OwnFormsRegisterFollowTheirCaptionAndLeaveWhenDestroyed) {
  auto* f = new TfrmSummary(Application);
  f->SetCaption("  Summary");
  EXPECT_EQ(FindWindow("TfrmSummary", "  Summary"), nullptr);  // no window yet
  f->HandleNeeded();
  EXPECT_EQ(FindWindow("TfrmSummary", "  Summary"), f->Handle());
  EXPECT_FALSE(IsForeignWindow(f->Handle()));

  f->SetCaption("  Summary 2");
  EXPECT_EQ(FindWindow("TfrmSummary", "  Summary"), nullptr);
  EXPECT_EQ(FindWindow("TfrmSummary", "  Summary 2"), f->Handle());
  ASSERT_EQ(ListInstances().size(), 1u);

  f->SetWindowState(wsMinimized);
  f->Show();
  EXPECT_TRUE(SetForegroundWindow(f->Handle()));
  EXPECT_EQ(f->WindowState(), wsNormal);
  EXPECT_EQ(Screen->ActiveForm(), f);

  delete f;
  EXPECT_EQ(FindWindow("TfrmSummary", ""), nullptr);
  EXPECT_TRUE(ListInstances().empty());
  // With no window left to find, the process's socket is gone from the folder as well.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(InstanceRegistryFolder())) files += e.exists();
  EXPECT_EQ(files, 0u);
}

TEST_F(DesktopTest, SigtermSendsTheEndOfSessionMessageThenTheLoopEnds) {
  TFirstInstance first(Namespace, "  Summary");
  ASSERT_EQ(first.Line(), "ready");
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Line(), "queryendsession");
  EXPECT_EQ(first.Line(), "ended 0");
  EXPECT_EQ(first.Wait(), 0);
  // It unregistered on the way out.
  EXPECT_EQ(FindWindow("TfrmProbe", "  Summary"), nullptr);
}

TEST_F(DesktopTest, ShellExecuteOpensOnlyWebAndMailLinks) {
  std::vector<std::string> opened;
  SetUrlOpener([&](const std::string& u) {
    opened.push_back(u);
    return true;
  });
  struct TCase {
    const char* Link;
    bool Opens;
  } cases[] = {
      {"http://example.invalid/a", true},   {"HTTPS://example.invalid", true},
      {"MailTo:someone@example.invalid", true}, {"file:///etc/passwd", false},
      {"/usr/bin/xterm", false},           {"javascript:alert(1)", false},
      {"", false},
  };
  Integer beeps = Dialogs->BeepCount();
  for (const TCase& c : cases) {
    Integer r = ShellExecute(nullptr, "OPEN", c.Link, "", "", SW_SHOWNORMAL);
    EXPECT_EQ(r > 32, c.Opens) << c.Link;
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"http://example.invalid/a", "HTTPS://example.invalid",
                                              "MailTo:someone@example.invalid"}));
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 4);
}

TEST(LocaleInfoTest, ItemsComeFromTheFormatSettings) {
  struct TCase {
    LCTYPE Item;
    const char* Value;
  } cases[] = {{LOCALE_SDAYNAME1, "Monday"},          {LOCALE_SDAYNAME1 + 6, "Sunday"},
               {LOCALE_SABBREVDAYNAME1 + 2, "Wed"},   {LOCALE_SMONTHNAME1 + 11, "December"},
               {LOCALE_SABBREVMONTHNAME1, "Jan"},     {LOCALE_SDATE, "/"},
               {LOCALE_IFIRSTDAYOFWEEK, "6"},         {0x7777, ""}};
  for (const TCase& c : cases) EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, c.Item), c.Value) << c.Item;
  SetFirstDayOfWeek(0);
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK), "0");
  SetFirstDayOfWeek(9);  // ignored
  EXPECT_EQ(GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_IFIRSTDAYOFWEEK), "0");
  SetFirstDayOfWeek(6);
  EXPECT_GE(GetComCtlVersion(), ComCtlVersionIE4);
}

}  // namespace
