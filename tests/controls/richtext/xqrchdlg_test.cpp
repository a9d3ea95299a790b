/*
 * Drives the paragraph and tab dialogs with simulated keys and clicks against a fake editor, and
 * checks the measurement helpers on their own. A dialog test fills the fake's Format and switches,
 * queues a step with WhenShown and only then runs the dialog, because that call does not return
 * until the step has closed it. Later stages of a step are queued from inside it, so they run once
 * the click before them has been handled. The test then reads what the dialog wrote from the fake,
 * whose call counts tell a fresh write from values left by an earlier run.
 */
#include "controls/richtext/xqrchdlg.h"

#include <gtest/gtest.h>

#include <functional>

#include "framework/gui/Automation.h"
#include "framework/rtl/Exceptions.h"
#include "framework/gui/GuiTestSupport.h"

namespace {

// A rich edit's paragraph as the dialogs see it, with what they wrote back.
class TFakeEditor : public IxqRichParagraphEditor {
 public:
  bool Centimeters = false;
  bool Hints = false;
  bool Justify = false;
  // With 2 the spacing fields are usable; with 1 the dialog disables them and writes line spacing
  // rule 0.
  Integer Version = 2;
  TxqRichParagraphValues Format;
  int SetParagraphCalls = 0, SetTabCalls = 0;
  std::string AlignmentText;
  TxqRichParagraphValues Written;
  std::vector<Integer> WrittenTabs;

  bool MeasuresInCentimeters() override { return Centimeters; }
  bool ShowsHints() override { return Hints; }
  bool ShowsJustifyButton() override { return Justify; }
  Integer RichEditVersion() override { return Version; }
  // StartIndent is where the first line begins and Offset is how far the other lines lie from it,
  // so the left indent the dialog shows is the sum of the two.
  void GetIndents(Integer& Offset, Integer& RightIndent, Integer& StartIndent) override {
    Offset = Format.Offset;
    RightIndent = Format.RightIndent;
    StartIndent = Format.StartIndent;
  }
  TxqRichParagraphValues GetParaFormat() override { return Format; }
  void SetParagraph(const std::string& Text, const TxqRichParagraphValues& V) override {
    ++SetParagraphCalls;
    AlignmentText = Text;
    Written = V;
  }
  void SetTabStops(const std::vector<Integer>& Tabs) override {
    ++SetTabCalls;
    WrittenTabs = Tabs;
  }
};

class RichDialogTest : public GuiTest {
 protected:
  // Runs Step on the dialog once it shows; Step ends by closing it or leaves that to a later step.
  template <class TDialog>
  static void WhenShown(std::function<void(TDialog*)> Step) {
    // Must be queued before the dialog is run, since the dialog's own loop carries it out. A
    // failed ASSERT leaves only this lambda, so Step is never called with a null dialog.
    TGuiDriver::RunInLoop([Step] {
      auto Stack = TGuiDriver::ModalStack();
      ASSERT_FALSE(Stack.empty());
      auto* D = dynamic_cast<TDialog*>(Stack.back());
      ASSERT_NE(D, nullptr);
      Step(D);
    });
  }
  // Focus comes first because the typed keys go to the focused control; clearing the text keeps
  // the old value out of the new one.
  static void Type(TWinControl* C, const std::string& Text) {
    C->SetFocus();
    C->SetText("");
    TGuiDriver::TypeText(Text);
  }
  // Chooses a line of a drop-down list through its list, as a user does.
  static void Choose(TxqDBComboBox* Combo, Integer Index) {
    Combo->SetFocus();
    TGuiDriver::PressKey(VK_F4);
    ASSERT_TRUE(Combo->ListVisible());
    const Integer From = Combo->ListBox()->ItemIndex();
    for (Integer I = From; I < Index; ++I) TGuiDriver::PressKey(VK_DOWN);
    for (Integer I = From; I > Index; --I) TGuiDriver::PressKey(VK_UP);
    TGuiDriver::PressKey(VK_RETURN);
  }
  TFakeEditor Editor;
};

TEST(RichMeasurementTest, ConversionsAndSnapping) {
  EXPECT_DOUBLE_EQ(TwipsToMeasurement(1440, true), 2.54);
  EXPECT_DOUBLE_EQ(TwipsToMeasurement(1440, false), 1.0);
  EXPECT_DOUBLE_EQ(TwipsToMeasurement(-360, false), -0.25);
  // A centimetre is 1440 / 2.54 = 566.9 twips, which rounds to 567.
  EXPECT_EQ(MeasurementToTwips("1 cm", true), 567);
  EXPECT_EQ(MeasurementToTwips("0.5''", false), 720);
  EXPECT_EQ(MeasurementToTwips("-1.5 ", false), -2160);
  EXPECT_THROW(MeasurementToTwips("abc", false), EConvertError);
  // Divisions 0 selects the coarse grid and 100 keeps hundredths. In eighths of an inch 0.2 is 1.6
  // steps, which rounds to 2 and gives 0.25, while 0.04 is 0.32 of a step and falls to 0.
  struct Case {
    Integer Divisions;
    double Value;
    bool Cm;
    std::string Text;
  } Cases[] = {{0, 0.2, false, "0.25''"},  {0, 0.04, false, "0''"},     {0, 0.75, false, "0.75''"},
               {0, -0.25, false, "-0.25''"}, {0, 1.24, true, "1.25 cm"}, {100, 0.08, false, "0.08''"},
               {100, 0.42, true, "0.42 cm"}};
  for (const Case& C : Cases)
    EXPECT_EQ(FormatMeasurementSnapped(C.Divisions, C.Value, C.Cm), C.Text) << C.Value;
  // The limit is 22 inches whichever unit is used: 22 * 2.54 = 55.88, so 55.8 cm passes and 55.9
  // cm does not. A unit without a number counts as empty, which is allowed.
  struct Valid {
    std::string Text;
    bool Ok;
  } Texts[] = {{"", true}, {" ''", true}, {"22", true}, {"22.01", false}, {"-22", true},
               {"x1", false}, {"55.8 cm", true}, {"55.9 cm", false}};
  for (const Valid& V : Texts)
    EXPECT_EQ(IsValidMeasurementText(V.Text, V.Text.find("cm") != std::string::npos), V.Ok) << V.Text;
}

TEST_F(RichDialogTest, ParagraphDialogShowsTheParagraphAndWritesItBack) {
  // The left indent is 720 + 360 = 1080 twips, or 0.75 inch; the first line starts 360 twips
  // before it, hence -0.25.
  Editor.Format.StartIndent = 720;
  Editor.Format.Offset = 360;
  Editor.Format.RightIndent = 144;
  // 120 twips are 0.0833 inch, shown as 0.08. The dialog writes back what it shows, so an
  // untouched field returns as 0.08 * 1440 = 115.
  Editor.Format.SpaceBefore = 120;
  // This value is not a list index: the list has three entries, and the last, index 2, is Right.
  Editor.Format.Alignment = 3;
  Editor.Format.LineSpacingRule = 5;
  // A multiple is stored in twentieths of a line, so 30 is 1.5 lines.
  Editor.Format.LineSpacing = 30;
  WhenShown<TxqRichParagraphDialog>([](TxqRichParagraphDialog* D) {
    EXPECT_EQ(D->Caption(), "Paragraph");
    EXPECT_EQ(D->LeftEdit->Text(), "0.75''");
    EXPECT_EQ(D->FirstLineEdit->Text(), "-0.25''");
    EXPECT_EQ(D->RightEdit->Text(), "0.125''");  // snapped to eighths
    EXPECT_EQ(D->BeforeParagraphEdit->Text(), "0.08''");
    EXPECT_EQ(D->AfterParagraphEdit->Text(), "0''");
    EXPECT_EQ(D->AlignmentCombo->Text(), "Center");
    EXPECT_EQ(D->AlignmentCombo->Items()->Count(), 3);  // no justify without its button
    EXPECT_EQ(D->LineSpacingComboBox->ItemIndex(), 5);
    EXPECT_EQ(D->LineSpacingComboBox->Text(), "Multiple");
    EXPECT_EQ(D->WithinParagraphEdit->Text(), "1.5");
    EXPECT_TRUE(D->LeftEdit->Hint.empty());
    Type(D->FirstLineEdit, "0.5");
    Choose(D->AlignmentCombo, 2);
    TGuiDriver::Click(D->OKBtn);
  });
  EXPECT_TRUE(RunParagraphDialog(&Editor));
  ASSERT_EQ(Editor.SetParagraphCalls, 1);
  EXPECT_EQ(Editor.AlignmentText, "Right");
  // Left 0.75 and first line 0.5 inch: the first line starts at 1.25 inch, the others 0.5 back.
  EXPECT_EQ(Editor.Written.StartIndent, 1800);
  EXPECT_EQ(Editor.Written.Offset, -720);
  // The 144 twips read in were shown as 0.125 inch, and it is that snapped text that is written:
  // 0.125 * 1440 = 180.
  EXPECT_EQ(Editor.Written.RightIndent, 180);
  EXPECT_EQ(Editor.Written.SpaceBefore, 115);  // 0.08 inch
  EXPECT_EQ(Editor.Written.LineSpacingRule, 5);
  EXPECT_EQ(Editor.Written.LineSpacing, 30);

  // Cancel writes nothing.
  WhenShown<TxqRichParagraphDialog>([](TxqRichParagraphDialog* D) { TGuiDriver::Click(D->CancelBtn); });
  EXPECT_FALSE(RunParagraphDialog(&Editor));
  // Written still holds the values of the first run, so only the count can show that Cancel made
  // no call.
  EXPECT_EQ(Editor.SetParagraphCalls, 1);
}

TEST_F(RichDialogTest, LineSpacingChoicesFillTheirDefaults) {
  Editor.Centimeters = true;
  Editor.Justify = true;
  Editor.Hints = true;
  WhenShown<TxqRichParagraphDialog>([](TxqRichParagraphDialog* D) {
    EXPECT_EQ(D->AlignmentCombo->Items()->Count(), 4);
    EXPECT_EQ(D->LeftEdit->Hint, "Left Indentation");
    EXPECT_EQ(D->LeftEdit->Text(), "0 cm");
    Choose(D->LineSpacingComboBox, 3);
    EXPECT_EQ(D->WithinParagraphEdit->Text(), "0.42 cm");  // one sixth of an inch
    Choose(D->LineSpacingComboBox, 1);
    EXPECT_EQ(D->WithinParagraphEdit->Text(), "");
    // Typing a value under a fixed rule makes it a multiple.
    D->WithinParagraphEdit->SetFocus();
    TGuiDriver::TypeText("2");
    EXPECT_EQ(D->LineSpacingComboBox->ItemIndex(), 5);
    Choose(D->LineSpacingComboBox, 4);
    EXPECT_EQ(D->WithinParagraphEdit->Text(), "0.42 cm");
    // Passing through rule 4 replaced the typed 2, so the multiple starts again from one line.
    Choose(D->LineSpacingComboBox, 5);
    EXPECT_EQ(D->WithinParagraphEdit->Text(), "1");
    TGuiDriver::Click(D->OKBtn);
  });
  EXPECT_TRUE(RunParagraphDialog(&Editor));
  EXPECT_EQ(Editor.Written.LineSpacingRule, 5);
  EXPECT_EQ(Editor.Written.LineSpacing, 20);  // one line
}

TEST_F(RichDialogTest, ParagraphDialogValidation) {
  WhenShown<TxqRichParagraphDialog>([](TxqRichParagraphDialog* D) {
    // Empty fields count as 0; an empty multiple as one line.
    for (TEdit* E : {D->LeftEdit, D->RightEdit, D->FirstLineEdit, D->BeforeParagraphEdit, D->AfterParagraphEdit})
      E->SetText("");
    // Under rule 5 the box holds a number of lines, so leaving it empty must still produce 20, one
    // line, and not 0.
    D->LineSpacingComboBox->SetItemIndex(5);
    D->WithinParagraphEdit->SetText("");
    // A bad value keeps the dialog open with the focus on the first bad field.
    D->RightEdit->SetText("abc");
    // Two fields are bad at once, so the focus also shows the order of checking: the right indent
    // is reported before the space after.
    D->AfterParagraphEdit->SetText("23");
    TGuiDriver::Click(D->OKBtn);
    TGuiDriver::RunInLoop([D] {
      ASSERT_EQ(TGuiDriver::ModalStack().back(), D);
      EXPECT_TRUE(D->RightEdit->Focused());
      D->RightEdit->SetText("");
      TGuiDriver::Click(D->OKBtn);
      TGuiDriver::RunInLoop([D] {
        ASSERT_EQ(TGuiDriver::ModalStack().back(), D);
        EXPECT_TRUE(D->AfterParagraphEdit->Focused());  // more than 22 inches
        D->AfterParagraphEdit->SetText("");
        TGuiDriver::Click(D->OKBtn);
      });
    });
  });
  EXPECT_TRUE(RunParagraphDialog(&Editor));
  EXPECT_EQ(Editor.Written.StartIndent, 0);
  EXPECT_EQ(Editor.Written.Offset, 0);
  EXPECT_EQ(Editor.Written.RightIndent, 0);
  EXPECT_EQ(Editor.Written.SpaceAfter, 0);
  EXPECT_EQ(Editor.Written.LineSpacing, 20);
}

TEST_F(RichDialogTest, VersionOneDisablesSpacing) {
  Editor.Version = 1;
  Editor.Format.SpaceBefore = 240;
  // The stored rule and spacing must be ignored for version 1: the list shows its first entry, and
  // 0 is written in place of 4.
  Editor.Format.LineSpacingRule = 4;
  Editor.Format.LineSpacing = 300;
  WhenShown<TxqRichParagraphDialog>([](TxqRichParagraphDialog* D) {
    EXPECT_EQ(D->BeforeParagraphEdit->Text(), "0");
    EXPECT_FALSE(D->BeforeParagraphEdit->Enabled());
    EXPECT_EQ(D->AfterParagraphEdit->Text(), "0");
    EXPECT_EQ(D->WithinParagraphEdit->Text(), "");
    EXPECT_FALSE(D->WithinParagraphEdit->Enabled());
    EXPECT_EQ(D->LineSpacingComboBox->ItemIndex(), 0);
    EXPECT_FALSE(D->LineSpacingComboBox->Enabled());
    TGuiDriver::Click(D->OKBtn);
  });
  EXPECT_TRUE(RunParagraphDialog(&Editor));
  EXPECT_EQ(Editor.Written.LineSpacingRule, 0);
}

TEST_F(RichDialogTest, TabDialogKeepsStopsInOrder) {
  Editor.Format.Tabs = {360, 1440};
  WhenShown<TxqRichTabDialog>([this](TxqRichTabDialog* D) {
    EXPECT_EQ(D->Caption(), "Tab");
    EXPECT_EQ(D->ListBox1->Items()->Text(), "0.25''\r\n1''\r\n");
    // Enter in the edit sets the stop: in order, once.
    Type(D->Edit1, "0.5");
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_EQ(D->Edit1->Text(), "");
    // The same stop spelled with its unit must not add a second entry.
    Type(D->Edit1, "0.5''");
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_EQ(D->ListBox1->Items()->Text(), "0.25''\r\n0.5''\r\n1''\r\n");
    Type(D->Edit1, "3");
    TGuiDriver::Click(D->Button1);
    Type(D->Edit1, "23");  // beyond 22 inches: not added
    TGuiDriver::Click(D->Button1);
    EXPECT_EQ(D->ListBox1->Items()->Count(), 4);
    EXPECT_EQ(D->ListBox1->Items()->Get(3), "3''");
    // Clear takes the selected stop.
    D->ListBox1->SetItemIndex(0);
    TGuiDriver::Click(D->Button2);
    EXPECT_EQ(D->ListBox1->Items()->Get(0), "0.5''");
    // A 33rd stop is refused with a beep.
    TGuiDriver::Click(D->Button4);
    // These stops run from 0.5 to 16 inches, all different and within 22, so they fill the list to
    // exactly 32.
    for (int I = 1; I <= 32; ++I) {
      D->Edit1->SetText(std::to_string(I * 0.5));
      TGuiDriver::Click(D->Button1);
    }
    // Earlier steps may have beeped, so the test compares against the count taken here.
    const Integer Beeps = Dialogs->BeepCount();
    // 20 inches is within range and not yet in the list, leaving the full list as the only ground
    // for refusal.
    D->Edit1->SetText("20");
    TGuiDriver::Click(D->Button1);
    EXPECT_EQ(D->ListBox1->Items()->Count(), 32);
    EXPECT_EQ(Dialogs->BeepCount(), Beeps + 1);
    TGuiDriver::Click(D->Button4);
    // OK refuses a negative stop inside the dialog; an empty edit and Enter confirm.
    D->Edit1->SetText("-1");
    TGuiDriver::Click(D->OKButton);
    TGuiDriver::RunInLoop([D] {
      ASSERT_EQ(TGuiDriver::ModalStack().back(), D);
      EXPECT_TRUE(D->Edit1->Focused());
      Type(D->Edit1, "2 ");
      TGuiDriver::Click(D->OKButton);
    });
  });
  EXPECT_TRUE(RunTabDialog(&Editor));
  // OK was clicked twice, but the refused click must not have written anything.
  EXPECT_EQ(Editor.SetTabCalls, 1);
  // The text still in the edit when OK is clicked becomes a stop: 2 * 1440 twips.
  EXPECT_EQ(Editor.WrittenTabs, std::vector<Integer>{2880});

  Editor.Centimeters = true;
  Editor.Format.Tabs = {567};
  WhenShown<TxqRichTabDialog>([](TxqRichTabDialog* D) {
    EXPECT_EQ(D->ListBox1->Items()->Get(0), "1 cm");
    D->Edit1->SetFocus();
    EXPECT_FALSE(D->OKButton->Default());  // the edit's Enter sets a stop
    TGuiDriver::PressKey(VK_RETURN);       // empty: closes with OK
  });
  EXPECT_TRUE(RunTabDialog(&Editor));
  EXPECT_EQ(Editor.WrittenTabs, std::vector<Integer>{567});
}

}  // namespace
