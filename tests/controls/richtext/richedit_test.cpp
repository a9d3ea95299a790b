// The library's rich edit: limited stream loads and their chunk edges, failed loads, form storage,
// the commands (effects, alignment texts, measurements, highlight removal), find and replace, the
// popup menu, links, the mouse, and keys inside a grid.
#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqintl.h"
#include "controls/richtext/xqriched.h"
#include "framework/gui/Automation.h"
#include "framework/gui/CommonDialogs.h"
#include "framework/gui/Desktop.h"
#include "framework/gui/Forms.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Menus.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/Streams.h"

namespace {

// A stream whose reads fail.
class TFailingStream : public TStream {
  FW_CLASS(TFailingStream, TStream)
 public:
  // Fails on the very first read, before the control has received any text.
  Integer Read(void*, Integer) override { throw EReadError("Stream read error"); }
  Integer Write(const void*, Integer) override { return 0; }
  Int64 Seek(Int64, TSeekOrigin) override { return 0; }
};

// An RTF document of Paragraphs numbered paragraphs, each with a bold group.
std::string NumberedRtf(Integer Paragraphs) {
  // The header is 45 bytes long and its braces all come before "\pard"; each paragraph then adds
  // 23 bytes. The chunk tests depend on both.
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard ";
  for (Integer i = 0; i < Paragraphs; ++i) s += "Para" + std::to_string(1000 + i) + " {\\b bold}\\par\n";
  return s + "}";
}

// Fixture with a plain rich edit on a visible form, without any data binding. The helpers load and
// save through the control's lines or through the limited stream load.
class RichEditTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 500, 400);
    Edit = new TxqCustomRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 400, 200);
    Form->Show();
  }
  void TearDown() override {
    // Chunk size, link opener and popup responder are shared by the whole process. Left in place,
    // they would change later tests, and the lambdas would point at variables that no longer
    // exist.
    SetRichEditStreamChunkSize(0);
    SetUrlOpener(nullptr);
    SetPopupResponder(nullptr);
    delete Form;
    GuiTest::TearDown();
  }
  void LoadRtf(const std::string& Rtf) {
    TStringStream s(Rtf);
    Edit->RichLines()->LoadFromStream(&s);
  }
  // Gives the control's own RTF, which need not match the source it was loaded from byte for byte.
  std::string SavedRtf() {
    TStringStream s;
    Edit->RichLines()->SaveToStream(&s);
    return s.DataString();
  }
  // Each call replaces the whole text, so one test can compare several limits in a row.
  std::string LimitedText(const std::string& Source, Integer Limit) {
    TStringStream s(Source);
    Edit->LoadFromStreamLimited(&s, false, Limit);
    return Edit->Text();
  }

  TForm* Form = nullptr;
  TxqCustomRichEdit* Edit = nullptr;
};

// ---- Limited loads --------------------------------------------------------------------------------

TEST_F(RichEditTest, ChunkLimitsEndTheInputAfterHalfTheLimitAndCloseOddLimitsAtTheFirstBraceAfterPard) {
  const std::string rtf = NumberedRtf(300);  // about 7,500 bytes: four chunks of 2,048
  ASSERT_GT(rtf.size(), 6000u);
  // No limit: everything.
  const std::string all = LimitedText(rtf, 0);
  EXPECT_NE(all.find("Para1299 bold"), std::string::npos);
  // Limit 1: one chunk, closed at the first "{" after "\pard": only the first paragraph's word.
  EXPECT_EQ(LimitedText(rtf, 1), "Para1000 ");
  // Limit 2: exactly one chunk, no brace inserted: the paragraphs of the first 2,048 bytes.
  const std::string two = LimitedText(rtf, 2);
  EXPECT_NE(two.find("Para1010 bold"), std::string::npos);
  EXPECT_EQ(two.find("Para1100"), std::string::npos);
  // Works out the last complete paragraph instead of fixing it: (2048 - 45) / 23 gives 87 whole
  // paragraphs, so this finds Para1086, and the two bytes left over are the start of the next one.
  const std::string firstChunk = rtf.substr(0, 2048);
  const size_t lastWhole = firstChunk.rfind("\\par\n");
  const std::string lastPara = firstChunk.substr(firstChunk.rfind("Para", lastWhole), 8);
  EXPECT_NE(two.find(lastPara + " bold"), std::string::npos) << lastPara;
  // Limit 3: two chunks; the second holds no "\pard", so nothing is closed early.
  const std::string three = LimitedText(rtf, 3);
  EXPECT_GT(three.size(), two.size());
  // Two chunks hold 4,096 bytes, enough for 176 whole paragraphs, up to Para1175.
  EXPECT_EQ(three.find("Para1299"), std::string::npos);
}

TEST_F(RichEditTest, ALineBreakSplitBetweenChunksStaysOneBreak) {
  SetRichEditStreamChunkSize(8);  // four source bytes a chunk
  // The cases are bare text, so nothing in them is to be read as RTF.
  Edit->PlainText = true;
  struct Case {
    std::string Source, Text;
  } cases[] = {
      {"abc\r\ndef", "abc\r\ndef"},      // CR ends chunk 1, LF starts chunk 2
      {"ab\r\ncdef", "ab\r\ncdef"},      // both in one chunk
      {"ab\rcd\nef", "ab\r\ncd\r\nef"},  // lone CR and lone LF
      {"abcdefg\r", "abcdefg"},          // a final CR is dropped
  };
  // The first case arrives as "abc\r" and "\ndef": the CR has to be remembered across the chunks,
  // or the break would be doubled. In the last case the second chunk is "efg\r", with nothing
  // after the CR.
  for (const Case& c : cases) EXPECT_EQ(LimitedText(c.Source, 0), c.Text) << c.Source;
}

TEST_F(RichEditTest, TextThatIsNotRtfLoadsAsTextAndAFailingStreamRaisesFailedToLoadStream) {
  EXPECT_EQ(LimitedText("plain words", 0), "plain words");
  TFailingStream failing;
  try {
    Edit->LoadFromStreamLimited(&failing, false, 0);
    // Reached only if the load returns normally. The stream's own EReadError must not come
    // through; the caller sees EOutOfResources with a fixed text.
    FAIL() << "no exception";
  } catch (const EOutOfResources& e) {
    EXPECT_EQ(e.Message, "Failed to Load Stream");
  }
}

// ---- Form storage ------------------------------------------------------------------------------------

TEST_F(RichEditTest, DataAndVersionRoundTripThroughTheFiler) {
  LoadRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard Some {\\b bold} text\\par}");
  // The comparison uses the control's saved form, as the writer may word the same document
  // differently from the literal above.
  const std::string rtf = SavedRtf();
  TMemoryStream ms;
  TWriter w(&ms);
  w.WriteComponent(Edit);
  // Back to the start, or the reader would begin behind the data just written.
  ms.SetPosition(0);
  auto* other = new TxqCustomRichEdit(Form);
  other->SetParent(Form);
  // A value that differs from the expected 2, so the version can only have come from the stream.
  other->SetRichEditVersion(7);
  TReader r(&ms);
  r.ReadComponent(other);
  EXPECT_EQ(other->RichEditVersion(), 2);
  EXPECT_TRUE(other->DataRead());
  TStringStream s;
  other->RichLines()->SaveToStream(&s);
  EXPECT_EQ(s.DataString(), rtf);
}

TEST_F(RichEditTest, AStreamWithoutVersionGivesVersionOneAndEmptyDataCountsAsRead) {
  // A property list holding only "Data" with a count of 0.
  const std::string list =
      std::string("\x04") + "Data" + "\x0F" + std::string(4, '\0') + std::string(1, '\0');
  TStringStream ms(list);
  TReader r(&ms);
  // Text is loaded first, to show that an empty "Data" entry leaves it alone.
  LoadRtf("{\\rtf1\\pard kept\\par}");
  r.ReadComponent(Edit);
  // A missing version is taken as 1, the older behaviour, which the highlight checks below depend
  // on.
  EXPECT_EQ(Edit->RichEditVersion(), 1);
  EXPECT_TRUE(Edit->DataRead());
  EXPECT_EQ(Edit->Text(), "kept");  // nothing loaded, nothing re-read as RTF
  // Version 1: highlighting does nothing and the highlight reads white.
  Edit->SelectAll();
  Edit->SetHighlightColor(clYellow);
  EXPECT_EQ(Edit->GetHighlightColor(), clWhite);
  EXPECT_EQ(SavedRtf().find("\\highlight"), std::string::npos);
}

// ---- Commands --------------------------------------------------------------------------------------

TEST_F(RichEditTest, EffectsAreSetAndClearedOnlyForTheirOwnBit) {
  // The text is "both plain": characters 0 to 3 are bold and italic, and "plain" starts at 5.
  LoadRtf("{\\rtf1\\pard {\\b\\i both} plain\\par}");
  Edit->SetSelStart(0);
  Edit->SetSelLength(4);
  Edit->SetSelEffect(0, true);  // already bold: stays
  EXPECT_TRUE(Edit->SelAttributes()->Style().Contains(fsBold));
  // Clearing bold must leave italic alone, as both are set on the same characters.
  Edit->SetSelEffect(0, false);
  EXPECT_FALSE(Edit->SelAttributes()->Style().Contains(fsBold));
  EXPECT_TRUE(Edit->SelAttributes()->Style().Contains(fsItalic));
  // An index outside the known effects is ignored and must not fall back to bold.
  Edit->SetSelEffect(4, true);  // no such effect
  EXPECT_FALSE(Edit->SelAttributes()->Style().Contains(fsBold));
  Edit->SetSelStart(5);
  Edit->SetSelLength(5);
  // Clearing an effect that is not there must not work as a toggle and switch it on.
  Edit->SetSelEffect(2, false);  // no underline to clear: unchanged
  EXPECT_EQ(Edit->SelAttributes()->Style(), TFontStyles{});
}

// A face the font system does not know keeps the control font's character set; an installed face,
// listed or not, is Western (a symbol face would be the symbol set, but none need be installed).
TEST_F(RichEditTest, CharsetOfAFaceDependsOnWhetherItIsInstalled) {
  // Differs from ANSI_CHARSET, so the fallback to the control's font can be told from the Western
  // answer.
  Edit->Font()->SetCharset(186);
  EXPECT_EQ(Edit->CharsetOfFont("Arial"), ANSI_CHARSET);
  EXPECT_EQ(Edit->CharsetOfFont("Liberation Sans Narrow"), ANSI_CHARSET);
  EXPECT_EQ(Edit->CharsetOfFont("No Such Face At All"), 186);
  // An empty name is treated like an unknown face.
  EXPECT_EQ(Edit->CharsetOfFont(""), 186);
}

TEST_F(RichEditTest, AlignmentTextsAreComparedExactlyAndAnythingElseCentres) {
  // The texts come from the library's own table, so the exact matches do not depend on the
  // wording.
  const TxqRichEditParagraphDlg& t = LibraryIntl()->RichEdit.ParagraphDialog;
  struct Case {
    std::string Text;
    TAlignment Expected;
  } cases[] = {{t.AlignLeft, taLeftJustify},
               {t.AlignRight, taRightJustify},
               {t.AlignJustify, taLeftJustify},
               {"left", taCenter},
               {"Left ", taCenter},
               {"", taCenter}};
  LoadRtf("{\\rtf1\\pard one\\par}");
  for (const Case& c : cases) {
    // The set names alignment alone, so the other arguments are just filled in.
    Edit->SetParagraph({pmAlignment}, c.Text, false, 0, 0, 0, 0, nullptr, 0, 0, 0, 0);
    PARAFORMAT2 f;
    Edit->GetParaFormat(f);
    // Justified is tested first because TAlignment has no value for it and the table holds
    // taLeftJustify there. The paragraph format does have one, so the check reads the format
    // directly.
    const Word expected = c.Text == t.AlignJustify       ? PFA_JUSTIFY
                          : c.Expected == taLeftJustify  ? PFA_LEFT
                          : c.Expected == taRightJustify ? PFA_RIGHT
                                                         : PFA_CENTER;
    EXPECT_EQ(f.wAlignment, expected) << "'" << c.Text << "'";
  }
}

TEST_F(RichEditTest, LineSpacingRulesOneAndTwoBecomeMultiplesAndTabsStopAtThirtyTwo) {
  LoadRtf("{\\rtf1\\pard one\\par}");
  struct Case {
    Byte Rule;
    Integer Spacing, ExpectedSpacing;
    Byte ExpectedRule;
  } cases[] = {{1, 0, 30, 5}, {2, 0, 40, 5}, {3, 300, 300, 3}, {4, 280, 280, 4}, {5, 24, 24, 5}};
  // Rule 5 counts in twentieths of a line, so one and a half lines become 30 and double spacing
  // 40. The passed spacing of 0 plays no part in these two; rules 3 to 5 keep their values.
  for (const Case& c : cases) {
    Edit->SetParagraph({pmLineSpacing}, "", false, 0, 0, 0, 0, nullptr, 0, 0, c.Spacing, c.Rule);
    PARAFORMAT2 f;
    Edit->GetParaFormat(f);
    EXPECT_EQ(f.bLineSpacingRule, c.ExpectedRule) << int(c.Rule);
    EXPECT_EQ(f.dyLineSpacing, c.ExpectedSpacing) << int(c.Rule);
  }
  std::vector<Integer> tabs;
  // Forty stops, a quarter of an inch apart, are more than a paragraph format can hold; those
  // beyond 32 are dropped without an error.
  for (Integer i = 1; i <= 40; ++i) tabs.push_back(i * 360);
  Edit->SetTabStops(tabs);
  EXPECT_EQ(Edit->GetParaFormat().Tabs.size(), 32u);
}

TEST_F(RichEditTest, MeasurementsUseTheControlsUnit) {
  Edit->MeasurementUnits = muCentimeters;
  EXPECT_DOUBLE_EQ(Edit->TwipsToMeasurement(1440), 2.54);
  // 1440 / 2.54 is 566.9 twips, rounded to the nearest whole one.
  EXPECT_EQ(Edit->MeasurementToTwips("1 cm"), 567);
  Edit->MeasurementUnits = muInches;
  EXPECT_DOUBLE_EQ(Edit->TwipsToMeasurement(1440), 1.0);
  // Snapping goes to the nearest eighth: 0.2 * 8 = 1.6 rounds to 2, which is 0.25, while 0.04 * 8
  // = 0.32 rounds to 0.
  EXPECT_EQ(Edit->FormatMeasurementSnapped(8, 0.2), Edit->FormatMeasurement(0.25));
  EXPECT_EQ(Edit->FormatMeasurementSnapped(8, 0.04), Edit->FormatMeasurement(0));
  // Text without a number raises an error and is not read as zero.
  EXPECT_THROW(Edit->MeasurementToTwips("wide"), EConvertError);
}

TEST_F(RichEditTest, RemovingHighlightDeletesTheControlWordsButNotEscapedText) {
  struct Case {
    std::string In, Out;
  } cases[] = {
      {"{\\highlight2 yellow\\highlight0 }", "{yellow}"},
      {"a\\\\highlight1 b", "a\\\\highlight1 b"},  // literal backslash, then text
      {"a\\\\\\highlight1 b", "a\\\\b"},           // literal backslash, then the word
      {"\\highlight12\\b x", "\\b x"},
      {"\\highlight", ""},
  };
  // The word goes together with its number and the one space that ends it. Backslashes are taken
  // in pairs from the left: with three in a row, the first two are a literal backslash and the
  // third starts the control word, so only that part is removed.
  for (const Case& c : cases) EXPECT_EQ(RemoveRtfHighlight(c.In), c.Out) << c.In;

  LoadRtf(
      "{\\rtf1{\\colortbl;\\red255\\green255\\blue0;}\\pard \\highlight1 marked\\highlight0  a\\\\highlight1 "
      "b\\par}");
  // Removal works on the selection, so everything is selected first.
  Edit->SelectAll();
  Edit->RemoveHighlighting();
  const std::string rtf = SavedRtf();
  // The search includes the word "marked", because the saved RTF still rightly holds the escaped
  // "\\highlight1" of the literal text.
  EXPECT_EQ(rtf.find("\\highlight1 marked"), std::string::npos) << rtf;
  EXPECT_NE(Edit->Text().find("a\\highlight1 b"), std::string::npos);
}

// ---- Find and replace --------------------------------------------------------------------------------

TEST_F(RichEditTest, ReplaceAllWithALongerTextAfterWrappingStopsAtTheStart) {
  Edit->SetText("cat cat cat");
  // Starts at the second "cat", so the first is reached only after wrapping. Replacing it adds two
  // characters and moves the starting point from 4 to 6; the search has to stop there and not go
  // round again.
  Edit->SetSelStart(4);
  Edit->PrepareReplace();
  // The closing message appears inside Submit, so it has to be expected beforehand.
  Dialogs->Expect("No more matches found", mrOk);
  Edit->ReplaceDialog()->Submit(frReplaceAll, "cat", 0, "tiger");
  EXPECT_EQ(Edit->Text(), "tiger tiger tiger");
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Dialogs->Failures().empty());
}

TEST_F(RichEditTest, FindSelectsTheNextMatchWrapsOnceAndThenSaysThereAreNoMore) {
  Edit->SetText("one two one two");
  // The caret stands inside the first "two"; "one" is found at 0 and at 8.
  Edit->SetSelStart(5);
  Edit->PrepareFind();
  // The selection stays visible while the find dialog has the focus, or the match could not be
  // seen. Closing the dialog restores the setting.
  EXPECT_FALSE(Edit->HideSelection());
  Edit->FindDialog()->Submit(frFindNext, "one", 0);
  EXPECT_EQ(Edit->SelStart(), 8);
  EXPECT_EQ(Edit->SelLength(), 3);
  Edit->FindDialog()->Submit(frFindNext, "one", 0);  // wraps to the first
  EXPECT_EQ(Edit->SelStart(), 0);
  Dialogs->Expect("No more matches found", mrOk);
  // The next match would be the one at 8, but that lies beyond the starting point 5, so the round
  // is complete.
  Edit->FindDialog()->Submit(frFindNext, "one", 0);  // past the start: none
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Edit->HasFindText());
  Edit->FindDialog()->CloseDialog();
  EXPECT_TRUE(Edit->HideSelection());
}

TEST_F(RichEditTest, ReplaceTextReplacesTheNextMatchAndPutsTheCaretAfterIt) {
  Edit->SetText("a b a b");
  // Behind the first "a", so the match is the one at 4; the three new characters take up 4 to 6
  // and the caret ends at 7.
  Edit->SetSelStart(1);
  EXPECT_TRUE(Edit->ReplaceText("a", "xyz", {}));
  EXPECT_EQ(Edit->Text(), "a b xyz b");
  EXPECT_EQ(Edit->SelStart(), 7);
  // This search does not wrap: the "a" at 0 is still there but lies before the caret.
  EXPECT_FALSE(Edit->ReplaceText("a", "xyz", {}));
}

// ---- Popup menu ----------------------------------------------------------------------------------------

std::vector<std::string> VisibleCaptions(TxqCustomRichEdit* Edit, std::vector<bool>* Enabled = nullptr) {
  std::vector<std::string> out;
  // Walks all item positions in menu order and leaves out the hidden ones. Separators are listed
  // as "-", and Enabled, if given, gets one entry for each caption returned.
  for (Integer i = 0; i < 20; ++i) {
    TMenuItem* item = Edit->PopupItem(i);
    if (!item->Visible()) continue;
    out.push_back(item->Caption);
    if (Enabled) Enabled->push_back(item->Enabled);
  }
  return out;
}

TEST_F(RichEditTest, AReadOnlyControlsPopupOffersViewCutCopyPasteAndFindOnly) {
  Edit->SetText("some text");
  Edit->SetReadOnly(true);
  Edit->SelectAll();
  std::vector<bool> enabled;
  // Called directly, this brings the items up to date without opening a menu.
  Edit->PopupMenuPopup(nullptr);
  EXPECT_EQ(VisibleCaptions(Edit, &enabled),
            (std::vector<std::string>{"&View", "-", "Cu&t", "&Copy", "&Paste", "-", "Fin&d"}));
  // In the order of the captions, separators included: Cut and Paste are off although text is
  // selected, since both would change it.
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, true, false, true, true}));
  EXPECT_EQ(Edit->PopupOptions.Contains(rpoPopupFont), true);  // the options themselves stay
}

TEST_F(RichEditTest, AWritableControlsPopupShowsItsOptionsWithoutObjectOrSpellingItems) {
  Edit->SetText("some text");
  // Added so that the Bold item and the separator after it show up in the list.
  Edit->PopupOptions.Include(rpoPopupBold);
  Edit->PopupMenuPopup(nullptr);
  EXPECT_EQ(VisibleCaptions(Edit),
            (std::vector<std::string>{"&Edit", "-", "Cu&t", "&Copy", "&Paste", "-", "B&old", "-", "&Font",
                                      "&Bullet Style", "P&aragraph", "&Tabs", "-", "Fin&d", "&Replace"}));
  EXPECT_FALSE(Edit->PopupItem(2)->Enabled);  // nothing selected: no Cut
  // The toggles follow the selection's style at each popup and flip it when chosen.
  Edit->SelectAll();
  // Item 6 is Bold. Its check mark is brought up to date only when the menu pops up, hence the
  // second call before Checked is read.
  Edit->PopupItem(6)->Click();
  EXPECT_TRUE(Edit->SelAttributes()->Style().Contains(fsBold));
  Edit->PopupMenuPopup(nullptr);
  EXPECT_TRUE(Edit->PopupItem(6)->Checked);
  Edit->PopupItem(6)->Click();
  EXPECT_FALSE(Edit->SelAttributes()->Style().Contains(fsBold));
  // Both object commands report that nothing was done, in line with their items missing from the
  // menu.
  EXPECT_FALSE(Edit->InsertObjectDialog());
  EXPECT_FALSE(Edit->ObjectPropertiesDialog());
}

TEST_F(RichEditTest, ARightClickOpensThePopupOnceKeepsTheSelectionAndReportsTheLeftButton) {
  Edit->SetText("alpha beta gamma");
  Edit->SetSelStart(6);
  Edit->SetSelLength(4);
  std::vector<TMouseButton> downs;
  Edit->OnMouseDown = [&downs](TObject*, TMouseButton B, TShiftState, Integer, Integer) {
    downs.push_back(B);
  };
  Integer popups = 0;
  SetPopupResponder([&popups](TPopupMenu*) -> TMenuItem* {
    ++popups;
    // No item is the answer for a menu closed without a choice.
    return nullptr;
  });
  // The point lies on "alpha", outside the selected "beta", where an ordinary click would move the
  // caret and lose the selection.
  TGuiDriver::Click(Edit, 5, 8, mbRight);
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(Edit->SelStart(), 6);
  EXPECT_EQ(Edit->SelLength(), 4);
  // The handler hears of the right press once, and as the left button.
  EXPECT_EQ(downs, (std::vector<TMouseButton>{mbLeft}));
  EXPECT_FALSE(Edit->MouseWentDown());
}

// ---- Links ----------------------------------------------------------------------------------------------

TEST_F(RichEditTest, AClickedLinkOpensThroughTheShellUnlessRefusedAndFileLinksOnlyBeep) {
  std::vector<std::string> opened;
  // Records the address and reports success, so no browser is started.
  SetUrlOpener([&opened](const std::string& Url) {
    opened.push_back(Url);
    return true;
  });
  Edit->SetAutoURLDetect(true);
  auto clickAt = [this](Integer Pos) {
    TGuiDriver::Advance(1000);  // no double-click with the click before
    TPoint p;
    // The rich edit form of this message takes the point in the first parameter and the
    // character's index in the second.
    Edit->Perform(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&p), Pos);
    TGuiDriver::Click(Edit, p.X + 2, p.Y + 4);
  };
  Edit->SetText("see http://example.com/a now");
  // Character 8 is the colon after the scheme, inside the link here and in the "file:" text below,
  // which also starts at 4.
  clickAt(8);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://example.com/a"}));

  std::string asked;
  Edit->OnURLOpen = [&asked](TxqCustomRichEdit*, const std::string& Url, bool& UseDefault) {
    asked = Url;
    // Clearing the flag refuses the default action: the handler is given the address, but the
    // opener's count stays at one.
    UseDefault = false;
  };
  clickAt(8);
  EXPECT_EQ(asked, "http://example.com/a");
  EXPECT_EQ(opened.size(), 1u);

  // Without a handler, the refusal that follows can only be the control's own.
  Edit->OnURLOpen = nullptr;
  Edit->SetText("run file:///bin/sh here");
  const Integer beeps = Dialogs->BeepCount();
  clickAt(8);
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);
}

// ---- Inside a grid ----------------------------------------------------------------------------------------

TEST_F(RichEditTest, InAGridCtrlReturnGoesToTheGridAndTabOnlyWithGoTabs) {
  auto* grid = new TStringGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 220, 300, 150);
  // The key handling depends on the parent, so the edit is moved into the grid before the keys are
  // sent.
  Edit->SetParent(grid);
  Edit->SetBounds(10, 10, 100, 20);
  // With this on, the edit would take Tab for itself; the cases show that goTabs on the grid
  // decides instead.
  Edit->WantTabs = true;
  struct Case {
    Word Key;
    TShiftState Shift;
    bool Tabs;
    bool ToGrid;
  } cases[] = {
      {VK_RETURN, {ssCtrl}, false, true},
      {VK_RETURN, {}, false, false},  // WantReturns: the edit keeps a plain Return
      {VK_TAB, {}, false, false},
      {VK_TAB, {}, true, true},
  };
  for (const Case& c : cases) {
    TGridOptions o = grid->Options();
    if (c.Tabs)
      o.Include(goTabs);
    else
      o.Exclude(goTabs);
    grid->SetOptions(o);
    // Focus and text are set again for each case, as the one before may have moved the focus to
    // the grid or added a line break.
    Edit->SetFocus();
    Edit->SetText("x");
    TGuiDriver::PressKey(c.Key, c.Shift);
    // Focus on the grid is the sign that the key was passed on; otherwise it stays in the edit.
    EXPECT_EQ(grid->Focused(), c.ToGrid) << c.Key << " tabs " << c.Tabs;
    // A tab character is never typed in a grid.
    if (c.Key == VK_TAB) {
      EXPECT_EQ(Edit->Text(), "x");
    }
  }
}

}  // namespace
