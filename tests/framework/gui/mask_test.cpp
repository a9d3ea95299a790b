/*
 * Checks edit masks at two levels: the functions that parse a mask and lay a value into it, then a
 * masked edit on a shown form, driven by keys, the clipboard and focus changes. A mask has up to
 * three parts split by semicolons: the positions, a flag that decides whether literals are kept in
 * the value, and the character shown for a blank.
 */
#include "GuiTestSupport.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/Mask.h"

namespace {

TEST(MaskLanguageTest, MaskFieldsAndCharacterTypes) {
  // Without the C++ escaping the mask is !\(999)>L<l;0;* and offsets count from 0: the backslash
  // is at 1, the bracket it makes literal at 2, the first separator at 11. Offset 40 lies past the
  // end and yields mcNone.
  const std::string m = "!\\(999)>L<l;0;*";
  EXPECT_EQ(MaskGetFldSeparator(m), 11);
  EXPECT_FALSE(MaskGetMaskSave(m));
  EXPECT_EQ(MaskGetMaskBlank(m), '*');
  EXPECT_TRUE(MaskGetMaskSave("000"));
  EXPECT_EQ(MaskGetMaskBlank("000;1"), '_');
  EXPECT_EQ(MaskGetFldSeparator("a\\;b;0"), 4);  // an escaped ';' is a literal
  struct TCase {
    Integer Offset;
    TMaskCharType Type;
  } cases[] = {{0, mcDirective}, {1, mcDirective}, {2, mcLiteral},  {3, mcMaskOpt},
               {6, mcLiteral},   {7, mcDirective}, {8, mcMask},     {9, mcDirective},
               {10, mcMaskOpt},  {11, mcFieldSeparator}, {12, mcField}, {40, mcNone}};
  for (const TCase& c : cases) EXPECT_EQ(MaskGetCharType(m, c.Offset), c.Type) << c.Offset;
  EXPECT_EQ(MaskGetCharType("99/99", 2), mcIntlLiteral);
}

TEST(MaskLanguageTest, FormatMaskTextLaysValuesIntoTheMask) {
  // Flag 0 means the value comes without literals, flag 1 that it carries them. Positions left
  // unfilled come out as spaces here: "42" in six places gains four.
  struct TCase {
    const char* Mask;
    const char* Value;
    const char* Formatted;
  } cases[] = {
      {"(999)000-0000;0;_", "5551234567", "(555)123-4567"},
      {"(999)000-0000;1;_", "(555)123-4567", "(555)123-4567"},
      {"!999999;0", "42", "    42"},             // reversed: right-aligned
      {"999999;0", "42", "42    "},
      {">LL<ll;0", "abCD", "ABcd"},             // case directives
      {">L<>l;0", "aB", "AB"},                  // "<>" ends the case change
      {"00:00;1;_", "12:30", "12:30"},
      {"LL;0", "a1", "a "},                     // a digit refused by a letter position
      {"\\A00;0", "12", "A12"},                 // an escaped mask character is a literal
  };
  for (const TCase& c : cases) EXPECT_EQ(FormatMaskText(c.Mask, c.Value), c.Formatted) << c.Mask;
}

// Edit and Other are created with Form as their owner, and Form with Application, so the fixture
// holds plain pointers and deletes nothing itself. Other gives the focus somewhere else to be.
class MaskEditTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Edit = new TMaskEdit(Form);
    Edit->SetParent(Form);
    Other = new TEdit(Form);
    Other->SetParent(Form);
    Other->SetTop(30);
    Form->Show();
    Other->SetFocus();  // the edit takes the focus in each test, after its mask is set
  }
  TForm* Form;
  TMaskEdit* Edit;
  TEdit* Other;
};

TEST_F(MaskEditTest, TypingFillsPositionsSkipsLiteralsAndRefusesWrongCharacters) {
  Edit->SetEditMask("(999)000-0000;0;_");
  EXPECT_EQ(Edit->EditText(), "(___)___-____");
  EXPECT_EQ(Edit->Text(), "");
  // With the text selected on entry, the caret position checked below would not show where input
  // starts.
  Edit->AutoSelect = false;
  Edit->SetFocus();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Edit->SelStart(), 1);  // the first position that takes input
  Integer beeps = Dialogs->BeepCount();
  TGuiDriver::TypeText("55x5123");
  EXPECT_EQ(Edit->EditText(), "(555)123-____");
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);  // the letter
  EXPECT_EQ(Edit->Text(), "555123");
  EXPECT_TRUE(Edit->Modified());

  // Arrows skip literals; backspace blanks the position before the caret.
  EXPECT_EQ(Edit->SelStart(), 9);
  // Offset 8 holds the dash, so the caret moves from 9 to 7 and back again.
  TGuiDriver::PressKey(VK_LEFT);
  EXPECT_EQ(Edit->SelStart(), 7);
  TGuiDriver::PressKey(VK_RIGHT);
  EXPECT_EQ(Edit->SelStart(), 9);
  // From 7 the backspace blanks offset 6, the 2. The 3 after it stays put, because characters in a
  // mask do not close up.
  TGuiDriver::PressKey(VK_LEFT);
  TGuiDriver::TypeText("\b");
  EXPECT_EQ(Edit->EditText(), "(555)1_3-____");
  TGuiDriver::PressKey(VK_HOME);
  TGuiDriver::PressKey(VK_DELETE);
  EXPECT_EQ(Edit->EditText(), "(_55)1_3-____");

  // A formatted paste steps over the literals.
  Edit->SetText("");
  Edit->SetCursor(1);
  Clipboard()->SetAsText("(800)555-0199");
  Edit->Perform(WM_PASTE);
  EXPECT_EQ(Edit->Text(), "8005550199");
  Clipboard()->Clear();
}

TEST_F(MaskEditTest, LeavingWithARequiredPositionBlankFailsUntilEscapeAbandonsTheChange) {
  // Each 9 is optional and the 0 is required, so "7", right-aligned by the !, is valid with two
  // blanks before it.
  Edit->SetEditMask("!990;0; ");
  Edit->SetText("7");
  EXPECT_EQ(Edit->EditText(), "  7");
  Edit->SetFocus();
  TGuiDriver::WaitIdle();
  Edit->SetCursor(2);
  TGuiDriver::PressKey(VK_DELETE);  // the required last digit is now blank
  EXPECT_EQ(Edit->Text(), "");
  EXPECT_THROW(Edit->ValidateEdit(), EDBEditError);
  // The failed check leaves the caret on the blank that caused it.
  EXPECT_EQ(Edit->SelStart(), 2);

  // Tab away: the exit is refused, the error reaches the application and the focus stays.
  Dialogs->Expect("Invalid input value.  Use escape key to abandon changes", mrOk);
  TGuiDriver::PressKey(VK_TAB);
  EXPECT_TRUE(Edit->Focused());
  ASSERT_FALSE(Application->ExceptionLog.empty());
  EXPECT_EQ(Application->ExceptionLog.back(), "Invalid input value.  Use escape key to abandon changes");

  // Escape brings back the value from before the edit and clears Modified, so the next Tab can
  // leave.
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_EQ(Edit->EditText(), "  7");
  EXPECT_FALSE(Edit->Modified());
  TGuiDriver::PressKey(VK_TAB);
  EXPECT_TRUE(Other->Focused());
}

TEST_F(MaskEditTest, SavedLiteralsAndChangingTheMaskKeepTheValue) {
  Edit->SetEditMask("00/00/0000;1;_");
  Edit->SetText("12/24/2026");
  EXPECT_EQ(Edit->Text(), "12/24/2026");
  // The missing digits show as underscores but read back as spaces, while the slashes stay because
  // the flag is 1.
  Edit->SetText("12/2");
  EXPECT_EQ(Edit->EditText(), "12/2_/____");
  EXPECT_EQ(Edit->Text(), "12/2 /    ");
  Edit->SetEditMask("");
  EXPECT_EQ(Edit->Text(), "12/2 /    ");
  EXPECT_FALSE(Edit->IsMasked());
  Edit->SetEditMask(">LLL;0;_");
  // Three letter positions take "abc" in upper case and the rest is dropped.
  Edit->SetText("abcdef");
  EXPECT_EQ(Edit->Text(), "ABC");
}

}  // namespace
