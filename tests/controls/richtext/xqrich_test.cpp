// The rich editor window, opened by a rich edit and driven as a user does: what a read-only caller
// and the options show, closing and its questions, the formatting keys, the lock indicators, the
// font boxes, the enabling of the commands, saving, page setup, the ruler, and printing.
#include "controls/richtext/xqrich.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "controls/edits/Xqdbcomb.h"
#include "framework/gui/Automation.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Messages.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/Lists.h"
#include "support/PdfPrinting.h"
#include "support/TestFolder.h"

namespace {

namespace fs = std::filesystem;

// Gives each test a caller rich edit on a shown form and a folder for its files. Options and text
// are set on Caller before Edit opens the window, and whatever the window hands back is read from
// Caller after Edit returns.
class RichEditorTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    RegisterRichEditForm();
    Host = new TForm(Application);
    Host->SetBounds(0, 0, 400, 300);
    Caller = new TxqCustomRichEdit(Host);
    Caller->SetParent(Host);
    Caller->SetBounds(10, 10, 300, 200);
    Host->Show();
    Dir = testsupport::MakeTestFolder("xqrich");
  }
  void TearDown() override {
    testsupport::RemoveTestFolder(Dir.string());
    GuiTest::TearDown();
  }
  // Opens the editor; Step runs once it shows and ends by closing it. Answers ExecuteEditor's result.
  bool Edit(std::function<void(TxqRichEditForm*)> Step) {
    // Queued ahead of ExecuteEditor, which returns only after the window closes. A Step that left
    // the window open without queuing a later step to close it would keep the test waiting.
    TGuiDriver::RunInLoop([Step] {
      auto stack = TGuiDriver::ModalStack();
      ASSERT_FALSE(stack.empty());
      auto* f = dynamic_cast<TxqRichEditForm*>(stack.back());
      ASSERT_NE(f, nullptr);
      Step(f);
    });
    return Caller->ExecuteEditor();
  }
  // Leaves without the question about changes.
  static void Quit(TxqRichEditForm* F) {
    // Clearing the flag makes Exit see no changes, so no answer has to be scripted. Edit then
    // returns false and the caller keeps its text, provided that reoNoConfirmation is not set.
    F->RichEdit1->SetModified(false);
    TGuiDriver::ClickMenu(F->Exit1);
  }
  // The start is set before the length because the length counts from it.
  static void Select(TxqRichEditForm* F, Integer Start, Integer Length) {
    F->RichEdit1->SetSelStart(Start);
    F->RichEdit1->SetSelLength(Length);
  }
  static std::string ReadFile(const fs::path& P) {
    // Binary mode keeps the carriage returns, which the tests compare. A file that cannot be
    // opened reads as an empty string.
    std::ifstream in(P, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  TForm* Host = nullptr;
  TxqCustomRichEdit* Caller = nullptr;
  fs::path Dir;
};

TEST_F(RichEditorTest, AReadOnlyCallerGetsNeitherBarsNorFileItemsAndEscapeCancels) {
  Caller->Lines()->SetText("Read me");
  TxqRichEditOptions all;
  // Turning on the whole range of options shows that the items are hidden because the caller is
  // read-only, and not because nobody asked for them.
  for (Integer o = reoShowLoad; o <= reoShowJustifyButton; ++o) all.Include(static_cast<TxqRichEditOption>(o));
  Caller->EditorOptions = all;
  Caller->SetReadOnly(true);
  // A false result alone would also fit a step that never ran or stopped early; the flag proves
  // that it reached its end.
  bool checked = false;
  EXPECT_FALSE(Edit([&checked](TxqRichEditForm* F) {
    EXPECT_EQ(F->Caption(), "Edit Rich Text");
    EXPECT_EQ(F->RichEdit1->Lines()->Strings(0), "Read me");
    for (TControl* c : std::initializer_list<TControl*>{F->Toolbar, F->FormatBar, F->Ruler, F->StatusBar,
                                                         F->NewButton, F->LoadButton1, F->SaveAsButton,
                                                         F->SpellButton, F->JustifyButton})
      EXPECT_FALSE(c->Visible()) << c->Name();
    for (TMenuItem* i : {F->Load1, F->SaveAs1, F->SaveExit1, F->Format1, F->View1, F->Tools1, F->Spelling1,
                         F->Insert1, F->FileSep1})
      EXPECT_FALSE(i->Visible()) << i->Name();
    EXPECT_TRUE(F->Print1->Visible());
    F->RichEdit1->SetFocus();
    TGuiDriver::PressKey(VK_ESCAPE);
    checked = true;
  }));
  EXPECT_TRUE(checked);
}

TEST_F(RichEditorTest, AWritableCallerSeesItsOptionsButNeverTheSpellingItems) {
  Caller->EditorOptions.Include(reoShowLoad);
  Caller->EditorOptions.Include(reoShowSaveAs);
  // Asked for on purpose: the spelling items must stay hidden even so.
  Caller->EditorOptions.Include(reoShowSpellCheck);
  EXPECT_FALSE(Edit([](TxqRichEditForm* F) {
    for (TControl* c : std::initializer_list<TControl*>{F->Toolbar, F->FormatBar, F->Ruler, F->StatusBar,
                                                         F->NewButton, F->LoadButton1, F->SaveAsButton})
      EXPECT_TRUE(c->Visible()) << c->Name();
    EXPECT_FALSE(F->SpellButton->Visible());
    EXPECT_FALSE(F->Tools1->Visible());
    EXPECT_FALSE(F->Spelling1->Visible());
    EXPECT_FALSE(F->JustifyButton->Visible());  // not asked for
    EXPECT_FALSE(F->Insert1->Visible());        // no embedded objects
    EXPECT_TRUE(F->Toolbar1->Checked && F->Ruler1->Checked);
    // The spell button's place goes to the bevel after the find button.
    EXPECT_EQ(F->ToolbarBevel1->Left(), F->FindButton->Left() + F->FindButton->Width() + 3);
    // The tool bar and the format bar stack above the ruler, the ruler above the edit.
    EXPECT_LT(F->Toolbar->Top(), F->FormatBar->Top());
    EXPECT_LT(F->FormatBar->Top(), F->Ruler->Top());
    EXPECT_EQ(F->RichEdit1->Top(), F->Ruler->Top() + F->Ruler->Height());
    // Nothing was typed, so Exit closes without a question and the result is false.
    TGuiDriver::ClickMenu(F->Exit1);
  }));
}

TEST_F(RichEditorTest, ClosingAsksOnlyAboutChangesAndNoConfirmationAlwaysAnswersOK) {
  // Without reoNoConfirmation the result follows the answer, and an unchanged text closes as false
  // without asking. With it the result is true even when nothing was typed.
  struct Case {
    bool NoConfirmation;
    bool Type;
    Integer Answer;  // to the exit warning; 0 when no question is expected
    bool Result;
  } cases[] = {{false, false, 0, false},     {false, true, mrYes, true}, {false, true, mrNo, false},
               {true, true, 0, true},        {true, false, 0, true}};
  for (const Case& c : cases) {
    // An accepted round leaves "xabc" in the caller, and its options persist as well, so both are
    // reset before each case.
    Caller->Lines()->SetText("abc");
    Caller->EditorOptions.Exclude(reoNoConfirmation);
    if (c.NoConfirmation) Caller->EditorOptions.Include(reoNoConfirmation);
    // The question comes up inside ExecuteEditor, so its answer has to be scripted before the
    // window opens.
    if (c.Answer) Dialogs->Expect("Changes have been made!  Do you wish to save your changes?", c.Answer);
    const bool result = Edit([&c](TxqRichEditForm* F) {
      F->RichEdit1->SetFocus();
      if (c.Type) TGuiDriver::TypeText("x");
      TGuiDriver::PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(result, c.Result) << c.NoConfirmation << c.Type << c.Answer;
    // An answer left over would mean that the expected question was never asked.
    EXPECT_EQ(Dialogs->Pending(), 0u);
    // The typed x lands before the text because the caret starts at 0. It reaches the caller only
    // when the window answers true.
    EXPECT_EQ(Caller->Lines()->Strings(0), c.Result && c.Type ? "xabc" : "abc");
  }
  // Cancel keeps the window open.
  Caller->EditorOptions.Exclude(reoNoConfirmation);
  Dialogs->Expect("Changes*", mrCancel);
  EXPECT_FALSE(Edit([this](TxqRichEditForm* F) {
    F->RichEdit1->SetFocus();
    TGuiDriver::TypeText("y");
    TGuiDriver::PressKey(VK_ESCAPE);
    // Looks again after the Escape has been dealt with: the window must still be on top. The
    // second answer is scripted only now, when the first has been used up.
    TGuiDriver::RunInLoop([this, F] {
      EXPECT_EQ(Dialogs->Pending(), 0u);
      EXPECT_EQ(TGuiDriver::ModalStack().back(), F);
      Dialogs->Expect("Changes*", mrNo);
      TGuiDriver::ClickMenu(F->Exit1);
    });
  }));
  // Without reoCloseOnEscape, Esc undoes.
  Caller->EditorOptions.Exclude(reoCloseOnEscape);
  EXPECT_FALSE(Edit([this](TxqRichEditForm* F) {
    F->RichEdit1->SetFocus();
    TGuiDriver::TypeText("z");
    TGuiDriver::PressKey(VK_ESCAPE);
    EXPECT_EQ(F->RichEdit1->Lines()->Strings(0), "abc");
    Dialogs->Expect("Changes*", mrNo);
    TGuiDriver::ClickMenu(F->Exit1);
  }));
}

TEST_F(RichEditorTest, CtrlBUAndIToggleTheirEffectAndUndoIsOneStep) {
  Caller->Lines()->SetText("word");
  EXPECT_FALSE(Edit([](TxqRichEditForm* F) {
    F->RichEdit1->SetFocus();
    Select(F, 0, 4);
    struct Key {
      Word VK;
      TFontStyle Style;
      TSpeedButton* Button;
    } keys[] = {{'B', fsBold, F->BoldButton}, {'U', fsUnderline, F->UnderlineButton}, {'I', fsItalic, F->ItalicButton}};
    // Each key is pressed twice, so both switching on and switching off are checked, in the text
    // and on the button.
    for (const Key& k : keys) {
      TGuiDriver::PressKey(k.VK, {ssCtrl});
      EXPECT_TRUE(F->RichEdit1->SelAttributes()->Style().Contains(k.Style)) << char(k.VK);
      EXPECT_TRUE(k.Button->Down());
      TGuiDriver::PressKey(k.VK, {ssCtrl});
      EXPECT_FALSE(F->RichEdit1->SelAttributes()->Style().Contains(k.Style)) << char(k.VK);
      EXPECT_FALSE(k.Button->Down());
    }
    EXPECT_EQ(F->RichEdit1->Lines()->Strings(0), "word");  // Ctrl+I typed no tab
    // Ctrl+Z takes back one step, not two.
    F->RichEdit1->SetSelStart(4);
    TGuiDriver::TypeText("s");
    F->RichEdit1->SetSelStart(0);
    TGuiDriver::PressKey(VK_RETURN);
    // Two steps can be undone here, the s and the line break. Undoing one gives "words"; undoing
    // both would give "word", and undoing none would leave the first line empty.
    TGuiDriver::PressKey('Z', {ssCtrl});
    EXPECT_EQ(F->RichEdit1->Lines()->Strings(0), "words");
    Quit(F);
  }));
}

TEST_F(RichEditorTest, TheLockIndicatorsFollowTheToggledKeys) {
  EXPECT_FALSE(Edit([](TxqRichEditForm* F) {
    F->RichEdit1->SetFocus();
    // The last case turns both keys off after both were on, so the panels must also be cleared
    // again.
    struct Case {
      bool Caps, Num;
    } cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const Case& c : cases) {
      Byte keys[256] = {};
      // Reading the present state first leaves the other keys as they are. The low bit of an entry
      // marks a key as toggled, so 1 means on without the key being held down.
      GetKeyboardState(keys);
      keys[VK_CAPITAL] = c.Caps ? 1 : 0;
      keys[VK_NUMLOCK] = c.Num ? 1 : 0;
      SetKeyboardState(keys);
      // Shift gives the editor a key to handle without typing anything into the text.
      TGuiDriver::PressKey(VK_SHIFT);
      EXPECT_EQ(F->StatusBar->Panels()->Items(1)->Text(), c.Caps ? "CAP" : "") << c.Caps << c.Num;
      EXPECT_EQ(F->StatusBar->Panels()->Items(2)->Text(), c.Num ? "NUM" : "") << c.Caps << c.Num;
    }
    Quit(F);
  }));
}

TEST_F(RichEditorTest, TheFontBoxesShowTheSelectionsFaceAndAnUnlistedOneInRed) {
  Caller->Lines()->SetText("one two");
  EXPECT_FALSE(Edit([](TxqRichEditForm* F) {
    TxqDBComboBox* names = F->FontNameCombo;
    // The first entry serves as the listed face below, so an empty list has to stop the step here.
    ASSERT_GT(names->Items()->Count(), 0);
    const std::string listed = names->Items()->Strings(0);
    Select(F, 0, 3);
    F->RichEdit1->SelAttributes()->SetName(listed);
    F->RichEdit1->SelAttributes()->SetSize(11);
    // The attributes were set by code, so the boxes are refreshed explicitly before they are read.
    F->UpdateControls();
    EXPECT_EQ(names->ItemIndex(), 0);
    EXPECT_EQ(names->Font()->Color(), clWindowText);
    EXPECT_EQ(F->FontSizeCombo->Text(), "11");
    F->RichEdit1->SelAttributes()->SetName("No Such Face");
    F->RichEdit1->SelAttributes()->SetSize(13);
    F->UpdateControls();
    EXPECT_EQ(names->Text(), "No Such Face");
    // A TColor keeps red in its low byte, so 255 is pure red.
    EXPECT_EQ(names->Font()->Color(), static_cast<TColor>(255));
    EXPECT_EQ(F->FontSizeCombo->Text(), "13");  // not in the list, shown as text
    // A chosen face longer than a face holds is cut to 31 characters.
    names->SetText(std::string(40, 'F'));
    // The handler is called directly instead of opening and closing the list. A Windows face name
    // has room for 32 characters including the closing null, which leaves 31.
    F->FontNameComboCloseUp(names, true);
    EXPECT_EQ(F->RichEdit1->SelAttributes()->Name(), std::string(31, 'F'));
    Quit(F);
  }));
}

TEST_F(RichEditorTest, CommandsAreEnabledByTheTextTheSelectionAndReadOnly) {
  EXPECT_FALSE(Edit([](TxqRichEditForm* F) {
    // Cut needs a selection and a writable text, Copy just the selection, Find just some text, and
    // Replace needs text that is writable.
    struct Case {
      const char* Text;
      Integer SelLength;
      bool ReadOnly;
      bool Cut, Copy, Find, Replace, Undo;
    } cases[] = {
        {"", 0, false, false, false, false, false, false},
        {"abc", 0, false, false, false, true, true, false},
        {"abc", 2, false, true, true, true, true, false},
        {"abc", 2, true, false, true, true, false, false},
    };
    for (const Case& c : cases) {
      // Read-only is lifted while the text is replaced and then set as the case wants. The
      // selection follows the text, and UpdateControls comes last so that it sees all three.
      F->RichEdit1->SetReadOnly(false);
      F->RichEdit1->Lines()->SetText(c.Text);
      F->RichEdit1->SetReadOnly(c.ReadOnly);
      Select(F, 0, c.SelLength);
      F->UpdateControls();
      const std::string at = std::string("'") + c.Text + "' " + std::to_string(c.SelLength) + (c.ReadOnly ? " ro" : "");
      EXPECT_EQ(F->Cut1->Enabled, c.Cut) << at;
      EXPECT_EQ(F->CutButton->Enabled(), c.Cut) << at;
      EXPECT_EQ(F->Clear1->Enabled, c.Cut) << at;
      EXPECT_EQ(F->Copy1->Enabled, c.Copy) << at;
      EXPECT_EQ(F->CopyButton->Enabled(), c.Copy) << at;
      EXPECT_EQ(F->Find1->Enabled, c.Find) << at;
      EXPECT_EQ(F->SelectAll1->Enabled, c.Find) << at;
      EXPECT_EQ(F->Replace1->Enabled, c.Replace) << at;
      // Paste also depends on what the clipboard holds, so the test claims only that it is off in
      // a read-only text.
      EXPECT_FALSE(F->Paste1->Enabled && c.ReadOnly) << at;
      EXPECT_FALSE(F->FindNext1->Enabled) << at;
    }
    // Typing makes undo possible; undoing makes redo possible.
    F->RichEdit1->SetReadOnly(false);
    F->RichEdit1->SetFocus();
    TGuiDriver::TypeText("q");
    F->UpdateControls();
    EXPECT_TRUE(F->Undo1->Enabled && F->UndoButton->Enabled());
    TGuiDriver::ClickMenu(F->Undo1);
    EXPECT_TRUE(F->Redo1->Enabled && F->RedoButton->Enabled());
    Quit(F);
  }));
}

TEST_F(RichEditorTest, TheColourMenuColoursTheSelection) {
  Caller->Lines()->SetText("red");
  EXPECT_FALSE(Edit([](TxqRichEditForm* F) {
    ASSERT_EQ(F->PopupMenu1->Items()->Count(), 17);
    EXPECT_EQ(F->ColorImages->Count(), 17);
    Select(F, 0, 3);
    // Scripted before the click, because the click opens the menu and the choice has to be waiting
    // for it.
    TGuiDriver::ChoosePopupItem(9);  // Red
    TGuiDriver::Click(F->ColorButton);
    EXPECT_EQ(F->RichEdit1->SelAttributes()->Color(), static_cast<TColor>(255));
    Quit(F);
  }));
}

TEST_F(RichEditorTest, SavingAsksBeforeOverwritingAndTextFilesHoldPlainText) {
  Caller->EditorOptions.Include(reoShowSaveAs);
  Caller->Lines()->SetText("Saved text");
  const fs::path file = Dir / "out.txt";
  {
    std::ofstream(file) << "old";
  }
  const std::string question = "OK to overwrite " + file.string();
  EXPECT_FALSE(Edit([&](TxqRichEditForm* F) {
    // Gives the text some formatting, which the plain text file must not contain.
    F->RichEdit1->SelAttributes()->SetStyle({fsBold});
    Dialogs->ExpectValue("", file.string(), 2);
    // Answering No must leave the old contents in place, which the next read confirms.
    Dialogs->Expect(question, mrNo);
    TGuiDriver::ClickMenu(F->SaveAs1);
    EXPECT_EQ(ReadFile(file), "old");
    Dialogs->ExpectValue("", file.string(), 2);
    Dialogs->Expect(question, mrYes);
    TGuiDriver::ClickMenu(F->SaveAs1);
    // The saved file ends with a line break although the text was set without one.
    EXPECT_EQ(ReadFile(file), "Saved text\r\n");
    // The text save must not leave the edit in plain text mode, since the next save has to write
    // rich text.
    EXPECT_FALSE(F->RichEdit1->PlainText);
    // The rich text form with the first filter.
    const fs::path rtf = Dir / "out.rtf";
    // This file does not exist yet, so no question about overwriting is scripted.
    Dialogs->ExpectValue("", rtf.string(), 1);
    TGuiDriver::ClickMenu(F->SaveAs1);
    EXPECT_EQ(ReadFile(rtf).rfind("{\\rtf1", 0), 0u);
    Quit(F);
  }));
  EXPECT_EQ(Dialogs->Pending(), 0u);
}

TEST_F(RichEditorTest, PageSetupInCentimetresGivesThousandthsAndTheCallerKeepsTheResult) {
  Caller->MeasurementUnits = muCentimeters;
  Caller->PrintMargins()->Left = 2.5;
  EXPECT_TRUE(Edit([this](TxqRichEditForm* F) {
    Dialogs->ExpectValue("Page Setup", "Left=2000");
    TGuiDriver::ClickMenu(F->PageSetup1);
    // The request shows what the dialog was given: 2.5 cm arrives as 2500 thousandths. The answer
    // of 2000 goes the other way and becomes 2.0.
    EXPECT_NE(Dialogs->Transcript().back().Request.Value.find("Left=2500;"), std::string::npos);
    EXPECT_DOUBLE_EQ(F->RichEdit1->PrintMargins()->Left, 2.0);
    // This command closes with a true result and hands the new margins to the caller, which the
    // check after the window confirms.
    TGuiDriver::ClickMenu(F->SaveExit1);
  }));
  EXPECT_DOUBLE_EQ(Caller->PrintMargins()->Left, 2.0);
}

TEST_F(RichEditorTest, RulerDragsSetTheParagraphsIndentsOnTheGrid) {
  Caller->Lines()->SetText("Indented paragraph");
  EXPECT_FALSE(Edit([](TxqRichEditForm* F) {
    TxqRulerPanel* r = F->Ruler;
    TxqTrackIcon* left = r->LeftIndentMarker();
    TxqTrackIcon* right = r->RightIndentMarker();
    // 1/2 inch and 5 pixels: the left indent snaps to 1/2 inch (720 twips).
    TGuiDriver::MouseDown(left, mbLeft, 5, 5);
    // 53 pixels are the 48 of half an inch at 96 pixels an inch plus 5. The grid step is 12
    // pixels, so the marker falls back to 48.
    TGuiDriver::MouseMove(left, 5 + 53, 5);
    TGuiDriver::MouseUp(left, mbLeft, 5, 5);
    Integer offset = 0, rightIndent = 0, start = 0;
    F->RichEdit1->GetIndents(offset, rightIndent, start);
    // The start belongs to the first line and the offset to the others, so their sum is the left
    // indent.
    EXPECT_EQ(start + offset, 720);
    // The right-indent marker stops 48 pixels right of the left-indent marker.
    TGuiDriver::MouseDown(right, mbLeft, 5, 5);
    // The drag goes far past the limit, so the marker's final place is decided by the gap and not
    // by the mouse.
    TGuiDriver::MouseMove(right, 5 - 2000, 5);
    TGuiDriver::MouseUp(right, mbLeft, 5, 5);
    EXPECT_EQ(right->Left(), left->Left() + 48);
    // The indents read back keep the markers where they were dropped.
    const Integer l = left->Left(), rr = right->Left();
    // Places the markers anew from the paragraph's indents. The trip from pixels to twips and back
    // must not shift them, or they would creep with each refresh.
    F->UpdateControls();
    EXPECT_EQ(left->Left(), l);
    EXPECT_EQ(right->Left(), rr);
    Quit(F);
  }));
}

TEST_F(RichEditorTest, AThreePageDocumentPrintsEveryPageWithinTheMargins) {
  std::string text;
  for (int i = 1; i <= 160; ++i) text += "Paragraph number " + std::to_string(i) + "\r\n";
  text += "The very last paragraph";
  Caller->Lines()->SetText(text);
  Caller->PrintJobName = "Three pages";
  testsupport::TPdfPrinterScope printers("xqrich-print");
  TRect margins;
  EXPECT_FALSE(Edit([&](TxqRichEditForm* F) {
    Dialogs->Expect("Print", mrOk);
    TGuiDriver::ClickMenu(F->Print1);
    EXPECT_NE(Dialogs->Transcript().back().Request.Value.find("Collate=1"), std::string::npos);
    // The rectangle is copied out while the window is open, because it is compared with the
    // printed page after the window has closed.
    F->RichEdit1->GetMarginRect(margins);
    Quit(F);
  }));
  const std::string pdf = Printer()->OutputFileName();
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_NE(pdf.find("Three pages"), std::string::npos);
  // pdftotext ends each page with a form feed.
  const std::string pages = testsupport::PdfToText(pdf);
  ASSERT_EQ(std::count(pages.begin(), pages.end(), '\f'), 3);
  // Finds the second form feed, where page three begins. Searching from there proves that the last
  // paragraph is on that page.
  const size_t third = pages.find('\f', pages.find('\f') + 1);
  EXPECT_NE(pages.find("The very last paragraph", third), std::string::npos);
  // The line break in the pattern keeps it from matching paragraphs 10 to 19 or 100 to 160.
  EXPECT_NE(pages.find("Paragraph number 1\n"), std::string::npos);
  // The first word's left edge, in points, lies at the printed rectangle's left.
  const fs::path box = Dir / "box.html";
  // Needs the pdftotext tool on the path. Only page one is converted, so the first xMin in the
  // output belongs to the first printed word.
  ASSERT_EQ(std::system(("pdftotext -bbox -f 1 -l 1 \"" + pdf + "\" \"" + box.string() + "\"").c_str()), 0);
  const std::string html = ReadFile(box);
  const size_t at = html.find("xMin=\"");
  ASSERT_NE(at, std::string::npos);
  // The 6 skips over xMin=" to the number, and stod stops at the closing quote. The margin is in
  // twips, 20 to a point, and 3 points of difference are allowed.
  EXPECT_NEAR(std::stod(html.substr(at + 6)), margins.Left / 20.0, 3.0);
}

}  // namespace
