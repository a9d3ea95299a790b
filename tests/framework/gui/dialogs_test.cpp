/*
 * Exercises the dialog functions without opening a window: while a TScriptedDialogs object exists,
 * message boxes, input boxes and file dialogs are answered from the queue its Expect and
 * ExpectValue calls fill. A request must match the entry at the head of the queue, so answers are
 * queued in the order the boxes will appear. Each request is also kept in a transcript, through
 * which the tests check captions, icons and default buttons.
 */
#include "framework/gui/Dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(DialogsTest, ScriptedAnswersInOrderWithTranscript) {
  TScriptedDialogs d;
  // The title source is shared by the whole process, not held by d. ShowMessage takes its caption
  // from it, leading blanks included.
  SetApplicationTitleSource([] { return std::string("  Pellmora"); });
  d.Expect("Discard changes to this record?", mrNo)
      .Expect("Delete record?", mrOk)
      .Expect("*saved*", mrOk)
      .Expect("Printing*", IDCANCEL)
      .ExpectValue("Enter your name*", "Ann");
  EXPECT_EQ(MessageDlg("Discard changes to this record?", mtConfirmation, mbYesNo, 0), mrNo);
  EXPECT_EQ(MessageDlg("Delete record?", mtConfirmation, mbOKCancel, 0), mrOk);
  ShowMessage("The file was saved.\rClose it now.");
  EXPECT_EQ(ApplicationMessageBox("Printing in progress.", "Report", MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
            IDCANCEL);
  // The scripted value replaces the proposed "Bob", as if the user had typed over it.
  EXPECT_EQ(InputBox("Sign in", "Enter your name:", "Bob"), "Ann");
  EXPECT_EQ(d.Pending(), 0u);
  EXPECT_TRUE(d.Failures().empty());

  const auto& t = d.Transcript();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].Request.Caption, "Confirm");
  EXPECT_EQ(t[0].Request.Icon, diQuestion);
  EXPECT_EQ(t[0].Request.Buttons, (std::vector<Integer>{mrYes, mrNo}));
  EXPECT_EQ(t[0].Request.DefaultButton, mrYes);
  EXPECT_EQ(t[2].Request.Caption, "  Pellmora");
  EXPECT_EQ(t[2].Request.Text, "The file was saved.\rClose it now.");  // kept as given
  EXPECT_EQ(t[3].Request.Kind, dkMessageBox);
  // MB_DEFBUTTON2 moves the default to the second button, here Cancel; the transcript marks it
  // with a star.
  EXPECT_EQ(t[3].Request.DefaultButton, mrCancel);
  EXPECT_EQ(t[3].Request.Icon, diQuestion);
  EXPECT_EQ(d.TranscriptText(),
            "Message [Confirm] Discard changes to this record? {*Yes,No} -> No\n"
            "Message [Confirm] Delete record? {*OK,Cancel} -> OK\n"
            "Message [  Pellmora] The file was saved.\rClose it now. {*OK} -> OK\n"
            "MessageBox [Report] Printing in progress. {OK,*Cancel} -> Cancel\n"
            "Input [Sign in] Enter your name: {*OK,Cancel} -> OK \"Ann\"\n");
  // Reset so that later tests do not inherit this title.
  SetApplicationTitleSource(nullptr);
}

TEST(DialogsTest, UnexpectedBoxFailsWithItsText) {
  TScriptedDialogs d;
  try {
    ShowMessage("Surprise!");
    FAIL() << "no exception";
  } catch (const EUnexpectedDialog& e) {
    EXPECT_NE(e.Message.find("Surprise!"), std::string::npos);
  }
  d.Expect("Delete record?", mrOk);
  // The text differs from the queued "Delete record?", so the call throws and is recorded as a
  // failure, but the queued answer is not used up.
  EXPECT_THROW(MessageDlg("Delete all records?", mtWarning, mbOKCancel, 0), EUnexpectedDialog);
  EXPECT_EQ(d.Failures(), (std::vector<std::string>{"Surprise!", "Delete all records?"}));
  EXPECT_EQ(d.Pending(), 1u);  // the expected answer is still waiting
  EXPECT_NE(d.TranscriptText().find("-> UNEXPECTED"), std::string::npos);
}

TEST(DialogsTest, InputCancelAndDriverAndBeeps) {
  TScriptedDialogs d;
  d.Expect("Name:", mrCancel).Expect("Name:", mrCancel);
  // A cancelled InputBox returns the proposed default, while InputQuery returns false and leaves
  // its variable alone.
  EXPECT_EQ(InputBox("Who", "Name:", "default"), "default");
  std::string v = "kept";
  EXPECT_FALSE(InputQuery("Who", "Name:", v));
  EXPECT_EQ(v, "kept");
  // A driver answers before the queue (as a nested-loop driver would).
  d.Driver = [](const TDialogRequest& r) -> std::optional<TDialogAnswer> {
    if (r.Text != "Continue?") return std::nullopt;
    TDialogAnswer a;
    a.Result = mrYes;
    return a;
  };
  // Both queued answers are spent by now, so mrYes can only come from the driver.
  EXPECT_EQ(MessageDlg("Continue?", mtConfirmation, mbYesNoCancel, 0), mrYes);
  MessageBeep(0);
  MessageBeep(MB_ICONERROR);
  EXPECT_EQ(d.BeepCount(), 2);
}

TEST(DialogsTest, FileDialogsThroughTheService) {
  TScriptedDialogs d;
  // One answer for each Execute below: a name without extension, which gains ".xls" from
  // DefaultExt, a name whose own extension is kept, and a cancel.
  d.ExpectValue("", "/tmp/board/export").ExpectValue("", "/tmp/notes.TXT").Expect("", mrCancel);
  TSaveDialog save(nullptr);
  save.Filter = "Excel files (*.xls)|*.XLS";
  save.DefaultExt = "xls";
  ASSERT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, "/tmp/board/export.xls");
  TOpenDialog open(nullptr);
  open.Filter = "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT";
  open.DefaultExt = "rtf";
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/tmp/notes.TXT");
  // Filter indexes count label and pattern pairs from 1; ".TXT" fits the second pair.
  EXPECT_EQ(open.FilterIndex, 2);
  open.FileName = "unchanged.rtf";
  EXPECT_FALSE(open.Execute());
  EXPECT_EQ(open.FileName, "unchanged.rtf");
  EXPECT_EQ(d.Transcript()[0].Request.Kind, dkSaveFile);
  EXPECT_EQ(d.Transcript()[0].Request.Filter, "Excel files (*.xls)|*.XLS");

  EXPECT_EQ(FilterPatterns("Olm File (*.olm)|*.olm|All Files (*.*)|*.*", 2), (std::vector<std::string>{"*.*"}));
  EXPECT_TRUE(FileMatchesFilter("/x/Report.OLM", {"*.olm"}));
  EXPECT_FALSE(FileMatchesFilter("/x/Report.olx", {"*.olm"}));
  // The filter holds one pair, so index 3 yields an empty list.
  EXPECT_TRUE(FilterPatterns("A|*.a", 3).empty());
}

// A star matches any run of characters, even none, and a question mark exactly one. In "abXcYe"
// the stars of "a*c*e" take "bX" and "Y"; without the final "e" the match fails, since the whole
// text must be covered.
TEST(DialogsTest, GlobPatterns) {
  struct Case { const char* pattern; const char* text; bool match; } cases[] = {
      {"", "anything", true}, {"abc", "abc", true}, {"abc", "abcd", false}, {"a*", "abcd", true},
      {"*d", "abcd", true}, {"a?c", "abc", true}, {"a*c*e", "abXcYe", true}, {"a*c*e", "abXcY", false},
      {"*", "", true}, {"Delete?", "Delete", false},
  };
  for (const Case& c : cases) EXPECT_EQ(DialogTextMatches(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

}  // namespace
