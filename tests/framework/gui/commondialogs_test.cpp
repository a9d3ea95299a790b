/*
 * Checks the text form in which the dialogs trade their settings, and how each dialog takes an
 * answer back. For the modal dialogs a scripted reply is queued first, then Execute sends the
 * current settings as Name=Value fields and merges the reply into the dialog's members. The
 * transcript keeps the request, so a test can compare what was offered with what was taken. The
 * find and replace dialog has no queued reply: Submit and CloseDialog act as its buttons while it
 * stays open.
 */
#include "GuiTestSupport.h"
#include "framework/gui/CommonDialogs.h"

namespace {

using CommonDialogsTest = GuiTest;

TEST(DialogFieldsTest, FormatAndParse) {
  // Fields come out ordered by name, not in the order given, so expected strings can be compared
  // exactly.
  EXPECT_EQ(FormatDialogFields({{"Size", "10"}, {"Name", "Arial"}}), "Name=Arial;Size=10");
  // Of the five pieces, "junk" has no equals sign and "=x" has no name, so both are dropped;
  // "Style=" stays, with an empty value.
  auto f = ParseDialogFields("Name=Times New Roman;Size=12;junk;=x;Style=");
  EXPECT_EQ(f.size(), 3u);
  EXPECT_EQ(f["Name"], "Times New Roman");
  EXPECT_EQ(f["Style"], "");
}

TEST_F(CommonDialogsTest, FontPrintAndPageSetupTakeBackWhatTheAnswerChanges) {
  TFontDialog font(Application);
  font.Font()->SetName("Arial");
  font.Font()->SetSize(10);
  font.MaxFontSize = 24;
  Dialogs->ExpectValue("Font", "Name=Times New Roman;Size=72;Style=BI");
  ASSERT_TRUE(font.Execute());
  // The request shows the state before the answer was merged: size 10, not 24, and an empty Style
  // is still sent.
  EXPECT_EQ(Dialogs->Transcript().back().Request.Value, "Color=" + std::to_string(static_cast<Integer>(clWindowText)) + ";Name=Arial;Size=10;Style=");
  EXPECT_EQ(font.Font()->Name(), "Times New Roman");
  EXPECT_EQ(font.Font()->Size(), 24);  // held to MaxFontSize
  EXPECT_EQ(font.Font()->Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(font.Font()->Color(), clWindowText);  // not named: unchanged
  Dialogs->Expect("Font", mrCancel);
  EXPECT_FALSE(font.Execute());

  TPrintDialog print(Application);
  print.Collate = true;
  print.MinPage = 1;
  print.MaxPage = 5;
  // Collate is left out and so keeps its true; To=9 is cut to MaxPage, 5.
  Dialogs->ExpectValue("Print", "Copies=2;Range=Pages;From=2;To=9");
  ASSERT_TRUE(print.Execute());
  EXPECT_EQ(print.Copies, 2);
  EXPECT_TRUE(print.Collate);
  EXPECT_EQ(print.PrintRange, prPageNums);
  EXPECT_EQ(print.FromPage, 2);
  EXPECT_EQ(print.ToPage, 5);  // within MinPage..MaxPage

  TPageSetupDialog page(Application);
  page.Units = pmMillimeters;
  // In hundredths of a millimetre, so 25.4 mm.
  page.MarginLeft = 2540;
  Dialogs->ExpectValue("Page Setup", "Left=1000;Bottom=-5;Paper=9;Orientation=Landscape");
  ASSERT_TRUE(page.Execute());
  EXPECT_EQ(Dialogs->Transcript().back().Request.Value,
            "Bottom=1000;Left=2540;Orientation=Portrait;Paper=1;Right=1000;Top=1000;Units=mm/100");
  EXPECT_EQ(page.MarginLeft, 1000);
  // The answered -5 is raised to zero.
  EXPECT_EQ(page.MarginBottom, 0);
  EXPECT_EQ(page.MarginTop, 1000);
  EXPECT_EQ(page.Paper, 9);
  EXPECT_EQ(page.Orientation, 2);

  // Without paper the dialog neither offers nor takes it; a paper number out of range is ignored.
  page.Options |= 1u << psoDisablePaper;
  Dialogs->ExpectValue("Page Setup", "Paper=1;Orientation=Portrait");
  ASSERT_TRUE(page.Execute());
  EXPECT_EQ(Dialogs->Transcript().back().Request.Value,
            "Bottom=0;Left=1000;Right=1000;Top=1000;Units=mm/100");
  EXPECT_EQ(page.Paper, 9);
  EXPECT_EQ(page.Orientation, 2);
  // Paper must be enabled again, or 70000 would be ignored for the option and not for its range.
  page.Options = 0;
  Dialogs->ExpectValue("Page Setup", "Paper=70000");
  ASSERT_TRUE(page.Execute());
  EXPECT_EQ(page.Paper, 9);
  EXPECT_EQ(page.Orientation, 2);
}

TEST_F(CommonDialogsTest, ModelessFindAndReplaceAreScriptedAsButtonPresses) {
  TReplaceDialog dlg(Application);
  dlg.Options = FindOptionBit(frHideUpDown);
  std::vector<std::string> calls;
  // The handlers read the dialog's own fields, so Submit has to store the texts and options before
  // it calls them.
  dlg.OnFind = [&](TObject*) { calls.push_back("find " + dlg.FindText); };
  // Serves both replace buttons; only frReplaceAll in Options tells them apart.
  dlg.OnReplace = [&](TObject*) {
    calls.push_back(std::string(HasFindOption(dlg.Options, frReplaceAll) ? "all " : "one ") + dlg.FindText + ">" +
                    dlg.ReplaceText);
  };
  dlg.OnClose = [&](TObject*) { calls.push_back("close"); };
  EXPECT_TRUE(dlg.Execute());
  EXPECT_TRUE(dlg.Showing());
  dlg.Submit(frFindNext, "cat", FindOptionBit(frMatchCase));
  EXPECT_TRUE(HasFindOption(dlg.Options, frFindNext));
  EXPECT_TRUE(HasFindOption(dlg.Options, frMatchCase));
  dlg.Submit(frReplace, "cat", 0, "dog");
  EXPECT_FALSE(HasFindOption(dlg.Options, frFindNext));  // one button at a time
  dlg.Submit(frReplaceAll, "cat", 0, "cow");
  dlg.CloseDialog();
  dlg.CloseDialog();  // closing twice tells once
  EXPECT_FALSE(dlg.Showing());
  EXPECT_EQ(calls, (std::vector<std::string>{"find cat", "one cat>dog", "all cat>cow", "close"}));
}

}  // namespace
