// The data-aware rich edit: loading a field on demand, the grid's preview, damaged and unreadable
// blobs (shown, never written back), editing keys, re-parenting, the editor window's write-back,
// and copies of data rows painted as a grid paints them.
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/richtext/xqriched.h"
#include "framework/db/Fields.h"
#include "framework/gui/Automation.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/rtl/Exceptions.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// A data set whose blob streams can be made to fail on read, and which counts them.
class TBlobDataSet : public TMemDataSet {
  FW_CLASS(TBlobDataSet, TMemDataSet)
 public:
  using TMemDataSet::TMemDataSet;
  // Looked at on each request for a stream, so a test can switch failures on or off while the data
  // set is open. Write streams are unaffected.
  bool FailReads = false;
  // Counts read and write requests alike, including the ones that get a failing stream.
  Integer BlobStreams = 0;
  TStream* CreateBlobStream(TField* Field, TBlobStreamMode Mode) override {
    ++BlobStreams;
    // Creating the stream succeeds; the error comes only when the control first reads from it.
    if (FailReads && Mode == bmRead) return new TFailing;
    return TMemDataSet::CreateBlobStream(Field, Mode);
  }

 private:
  class TFailing : public TStream {
    FW_CLASS(TFailing, TStream)
   public:
    // The message matters: the control is expected to show this text in parentheses in place of
    // the field.
    Integer Read(void*, Integer) override { throw EReadError("Stream read error"); }
    Integer Write(const void*, Integer) override { return 0; }
    Int64 Seek(Int64, TSeekOrigin) override { return 0; }
  };
};

// Numbering from 1000 keeps every number at four digits, so searching for one paragraph cannot
// match the start of another. Each paragraph takes 28 bytes after a header of 45.
std::string LongRtf(Integer Paragraphs) {
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard ";
  for (Integer i = 0; i < Paragraphs; ++i) s += "Line" + std::to_string(1000 + i) + " {\\b bold} text\\par\n";
  return s + "}";
}

// Fixture with a form, a two-field data set and an edit that is not yet bound. A test adds its
// rows with Open and then calls Bind, so settings that must be in force at the first load go
// before Bind.
class RichEditDataTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 500, 400);
    Data = std::make_unique<TBlobDataSet>();
    // The order of the definitions counts: Notes is value 1 of a row, which Stored relies on, and
    // data column 1 of the grid.
    Data->FieldDefs()->Add("Name", ftString, 20);
    Data->FieldDefs()->Add("Notes", ftMemo);
    // Created without an owner, so TearDown has to delete it; the edit goes with the form.
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Edit = new TxqDBRichEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 300, 120);
    Form->Show();
  }
  void TearDown() override {
    // The hooks outlive a test and may hold lambdas that captured its local variables, so they are
    // emptied before anything else.
    RichEditorHooks() = {};
    // Users go before what they use: the form with its edit, then the data source, then the data
    // set.
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  void Open(const std::vector<std::string>& Notes) {
    // Rows go in before the data set is opened, one for each text, and the name is the same in all
    // of them.
    for (const std::string& n : Notes) Data->AddRow({Variant("row"), Variant(n)});
    Data->Open();
  }
  void Bind() {
    Edit->SetDataSource(Source);
    Edit->SetDataField("Notes");
  }
  // Reads the row's value directly, past the field and the blob streams, so it works while reads
  // are made to fail and does not add to the stream count.
  std::string Stored(Integer Row) { return Data->Rows[static_cast<size_t>(Row)].Values[1].AsString(); }
  TField* Notes() { return Data->FieldByName("Notes"); }
  // The edit painted once, as its window would be.
  void PaintOnce() {
    TBitmap bmp;
    bmp.SetSize(Edit->Width(), Edit->Height());
    // Paints straight into a bitmap, so a test need not wait for the window to be repainted.
    Edit->PaintTo(bmp.Canvas()->Handle(), 0, 0);
  }

  TForm* Form = nullptr;
  std::unique_ptr<TBlobDataSet> Data;
  TDataSource* Source = nullptr;
  TxqDBRichEdit* Edit = nullptr;
};

// ---- Loading and the grid's preview -----------------------------------------------------------------

TEST_F(RichEditDataTest, TheGridPreviewWithLimitTwoShowsOnlyTheFirstChunksText) {
  Open({LongRtf(400)});
  TxqDBRichEdit* hidden = dynamic_cast<TxqDBRichEdit*>(CreateCellRichEdit(Form));
  ASSERT_NE(hidden, nullptr);
  hidden->LoadFieldPreview(Notes(), 2);
  const std::string preview = hidden->Text();
  // A match of rfind at position 0 means that the text starts with this string.
  EXPECT_EQ(preview.rfind("Line1000 bold text", 0), 0u) << preview.substr(0, 60);
  // With chunks of 2,048 source bytes, (2048 - 45) / 28 leaves 71 whole paragraphs, up to
  // Line1070. Line1100 starts at byte 2,845, well past the first chunk.
  EXPECT_EQ(preview.find("Line1100"), std::string::npos);
  // A preview must not pass for a loaded field, since the text is incomplete; the full load that
  // follows reaches the last paragraph, 1000 + 399.
  EXPECT_FALSE(hidden->FieldLoaded());
  hidden->LoadFromBlobField(Notes());
  EXPECT_NE(hidden->Text().find("Line1399 bold text"), std::string::npos);
}

TEST_F(RichEditDataTest, WithoutAutoDisplayTheLabelShowsUntilReturnOrADoubleClick) {
  Open({"{\\rtf1\\pard first\\par}", "{\\rtf1\\pard second\\par}"});
  // Switched off before binding too, so that binding does not load the first record by itself.
  Edit->SetAutoDisplay(false);
  Bind();
  Edit->SetAutoDisplay(false);
  Data->First();
  EXPECT_EQ(Edit->Text(), "(Notes)");
  Edit->SetFocus();
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(Edit->Text(), "first");
  // Loading on demand holds for one record only: the next one starts with the label again.
  Data->Next();
  EXPECT_EQ(Edit->Text(), "(Notes)");
  TGuiDriver::DoubleClick(Edit, 20, 10);
  EXPECT_EQ(Edit->Text(), "second");
}

TEST_F(RichEditDataTest, AnEmptyBlobGetsNoNumberingLeftAlignmentAndTheFontsColour) {
  Open({""});
  // Set before Bind, because the empty field takes its text colour from the font when it is
  // loaded.
  Edit->Font()->SetColor(clBlue);
  Bind();
  // An empty blob is a successful load, not a field still waiting to be shown.
  EXPECT_TRUE(Edit->FieldLoaded());
  EXPECT_EQ(Edit->Paragraph()->Numbering(), nsNone);
  EXPECT_EQ(Edit->Paragraph()->Alignment(), taLeftJustify);
  EXPECT_EQ(Edit->DefAttributes()->Color(), clBlue);
}

// ---- Damaged and unreadable blobs --------------------------------------------------------------------

TEST_F(RichEditDataTest, DamagedBlobsShowWhatWasReadAndAreNeverWrittenBack) {
  // Each entry breaks the format in its own way: text after the last brace, very deep nesting, an
  // oversized number, a binary count beyond the data, bad escapes, a megabyte in an unknown group,
  // a NUL, no RTF at all and a cut-off header. The NUL entry gives its length of 25, as the string
  // would otherwise end at the NUL.
  const std::vector<std::string> blobs = {
      "{\\rtf1\\pard one} two}",
      "{\\rtf1 " + std::string(100000, '{') + "deep",
      "{\\rtf1\\fs1234567890123456789012345678901234567890 big\\par}",
      "{\\rtf1\\pard x\\bin999999999 abc}",
      "{\\rtf1\\pard \\u-1 ? and \\'zz bad hex\\par}",
      "{\\rtf1{\\*\\unknown " + std::string(1 << 20, 'q') + "}\\pard after\\par}",
      std::string("{\\rtf1\\pard nul\0here\\par}", 25),
      "just text, no rtf",
      "{\\rtf",
  };
  Open(blobs);
  Bind();
  Data->First();
  for (size_t i = 0; i < blobs.size(); ++i) {
    // Either outcome is accepted: the field loaded, or a text in parentheses stands in its place.
    EXPECT_TRUE(Edit->FieldLoaded() || Edit->Text().rfind("(", 0) == 0) << i;
    Edit->SetFocus();
    Form->SetFocus();  // exit: the record is updated
    // An edit and a post without any change give the control its chance to write back. The stored
    // bytes must still equal the source, because re-saving a partly read text would lose the rest
    // of it.
    Data->Edit();
    Data->Post();
    EXPECT_EQ(Stored(static_cast<Integer>(i)), blobs[i]) << i;
    Data->Next();
  }
}

TEST_F(RichEditDataTest, ABlobThatCannotBeReadShowsTheMessageIsReadOnlyAndIsNotRetriedByPainting) {
  Open({"{\\rtf1\\pard stored\\par}", "{\\rtf1\\pard next\\par}"});
  // Must come before Bind, which makes the first attempt to load.
  Data->FailReads = true;
  Bind();
  EXPECT_EQ(Edit->Text(), "(Stream read error)");
  EXPECT_FALSE(Edit->FieldLoaded());
  // The qualified call asks the base control itself, whatever the derived class reports under the
  // same name.
  EXPECT_TRUE(Edit->TCustomRichEdit::ReadOnly());
  // Taken after the failed load. If painting tried again, each repaint of the window would read,
  // and fail, once more.
  const Integer streams = Data->BlobStreams;
  for (int i = 0; i < 3; ++i) PaintOnce();
  EXPECT_EQ(Data->BlobStreams, streams);
  // Typing changes nothing and nothing is written back.
  Edit->SetFocus();
  TGuiDriver::TypeText("abc");
  Form->SetFocus();
  // The test does not insist on whether typing opened an edit; if it did, the post must leave the
  // stored blob as it was.
  if (Data->State() != dsBrowse) Data->Post();
  Data->FailReads = false;
  EXPECT_EQ(Stored(0), "{\\rtf1\\pard stored\\par}");
  // Another record loads again.
  Data->Next();
  EXPECT_EQ(Edit->Text(), "next");
}

// ---- Editing -------------------------------------------------------------------------------------------

TEST_F(RichEditDataTest, TypingEditsTheRecordWithoutReloadingAndThePostWritesRtf) {
  Open({"{\\rtf1\\pard hello\\par}"});
  Bind();
  Edit->SetFocus();
  // Puts the caret behind "hello". A reload on entering edit mode would move it or drop the first
  // typed character, and the text would not come out as "hello world".
  Edit->SetSelStart(5);
  TGuiDriver::TypeText(" world");
  EXPECT_EQ(Data->State(), dsEdit);
  EXPECT_EQ(Edit->Text(), "hello world");  // entering edit mode did not reload (the caret stayed)
  // Leaving the edit hands its text to the record, so this has to happen before the post.
  Form->SetFocus();
  Data->Post();
  EXPECT_EQ(Stored(0).rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(Stored(0).find("hello world"), std::string::npos);
}

TEST_F(RichEditDataTest, ReturnWithoutWantReturnsMovesToTheStartAndInsertsNothing) {
  Open({"{\\rtf1\\pard abc\\par}"});
  Bind();
  Edit->WantReturns = false;
  Edit->SetFocus();
  // The caret starts inside the text, so that ending at 0 shows a real move.
  Edit->SetSelStart(2);
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(Edit->Text(), "abc");
  EXPECT_EQ(Edit->SelStart(), 0);
}

TEST_F(RichEditDataTest, MovingTheEditToAnotherParentReloadsTheField) {
  Open({"{\\rtf1\\pard original\\par}"});
  Bind();
  Edit->SetFocus();
  TGuiDriver::TypeText("changed ");
  // Without a visible change here, finding "original" again later would prove nothing.
  ASSERT_NE(Edit->Text(), "original");
  auto* panel = new TForm(Application);
  panel->SetBounds(0, 0, 300, 200);
  panel->Show();
  Edit->SetParent(panel);
  EXPECT_FALSE(Edit->FieldLoaded());
  // The new parent only marks the field as not loaded; it is the next paint that reads it, and the
  // unposted typing is gone.
  PaintOnce();
  EXPECT_EQ(Edit->Text(), "original");
  // Moved back before the panel is deleted, so the panel has no child left and the fixture still
  // has its edit.
  Edit->SetParent(Form);
  delete panel;
}

TEST_F(RichEditDataTest, TheEditorWindowsOkWritesTheInnerEditsTextIntoTheField) {
  Open({"{\\rtf1\\pard before\\par}"});
  Bind();
  TxqCustomRichEdit* seenInner = nullptr;
  // A bare form stands in for the editor window.
  RichEditorHooks().CreateForm = [](TComponent* Owner, TxqCustomRichEdit*) {
    auto* f = new TForm(Owner);
    f->SetBounds(0, 0, 640, 480);
    return f;
  };
  // The editor window would copy the text in when shown; here a step replaces it and confirms.
  RichEditorHooks().SetInnerEdit = [&seenInner](TForm*, TxqCustomRichEdit* Inner) {
    seenInner = Inner;
    // The hook runs before the window is modal, so the steps are queued for its message loop;
    // closing at once would find nothing to close.
    TGuiDriver::RunInLoop([Inner] {
      Inner->SetText("after");
      Inner->SetModified(true);
      TGuiDriver::CloseModal(mrOk);
    });
  };
  EXPECT_TRUE(Edit->ExecuteEditor());
  ASSERT_NE(seenInner, nullptr);
  EXPECT_EQ(Edit->EditorForm(), nullptr);
  // Confirming puts the record in edit mode but does not post it, so the test posts before looking
  // at the stored value.
  EXPECT_EQ(Data->State(), dsEdit);
  Data->Post();
  EXPECT_NE(Stored(0).find("after"), std::string::npos);
}

TEST_F(RichEditDataTest, F2AndADoubleClickOnARichTextCellOpenTheRichEditsEditor) {
  Open({"{\\rtf1\\pard cell text\\par}"});
  Edit->SetName("reNotes");
  Edit->SetVisible(false);
  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 140, 480, 200);
  grid->SetOptions({dgEditing, dgTitles, dgIndicator, dgColLines, dgRowLines, dgTabs, dgAlwaysShowSelection});
  // The entry joins the field, the kind of control and the control's name, so the name set above
  // must match its last part.
  grid->ControlType()->Add("Notes;RichEdit;reNotes");
  grid->SetDataSource(Source);
  grid->SelectDataColumn(1);
  grid->SetFocus();
  TGuiDriver::WaitIdle();
  Integer opened = 0;
  // Returning no form keeps any window from opening, so each attempt is just counted and no modal
  // loop has to be ended.
  RichEditorHooks().CreateForm = [&opened](TComponent*, TxqCustomRichEdit* Control) -> TForm* {
    ++opened;
    EXPECT_EQ(Control->Name(), "reNotes");
    return nullptr;
  };
  TGuiDriver::PressKey(VK_F2);
  EXPECT_EQ(opened, 1);
  const TRect cell = grid->CellRect(grid->Col(), grid->Row());
  // Five pixels inside the corner keeps the click off the grid lines.
  TGuiDriver::DoubleClick(grid, cell.Left + 5, cell.Top + 5);
  EXPECT_EQ(opened, 2);
}

// ---- Copy painting -------------------------------------------------------------------------------------

TEST_F(RichEditDataTest, ACopiedCellShowsItsBoldRedRunAndYellowHighlightWithoutAFocusFrame) {
  // The colour table starts with an empty entry for the automatic colour, so red is colour 1 and
  // yellow is colour 2.
  Open(
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}"
       "\\pard\\f0\\fs24\\b\\cf1 RED\\b0\\cf0  and \\highlight2 yellow\\highlight0\\par}"});
  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 150, 480, 200);
  Edit->SetParent(grid);
  Edit->SetBounds(0, 0, 260, 24);
  Edit->SetBorderStyle(bsNone);
  Bind();
  grid->SetFocus();
  TBitmap bmp;
  bmp.SetSize(260, 24);
  // A white ground makes every red, yellow or highlight pixel counted below come from the edit's
  // own painting.
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(TRect{0, 0, 260, 24});
  // The flag is set just around the call, which is how a grid asks for a copy of the cell instead
  // of the live control.
  Edit->ControlState.Include(csPaintCopy);
  Edit->PaintTo(bmp.Canvas()->Handle(), 0, 0);
  Edit->ControlState.Exclude(csPaintCopy);
  Integer redLeft = 0, yellowRight = 0, highlightFrame = 0, redRight = 0;
  const COLORREF frame = ColorToRGB(clHighlight);
  for (Integer y = 0; y < 24; ++y)
    for (Integer x = 0; x < 260; ++x) {
      const COLORREF c = ColorToRGB(bmp.Canvas()->Pixel(x, y));
      // A COLORREF keeps red in its low byte: 0x0000FF gives r = 255, g = 0, b = 0.
      const Byte r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
      // The loose limits let in smoothed glyph edges. "RED" ends left of x = 60, so red beyond
      // that would mean the colour ran on into the following text.
      if (r > 180 && g < 90 && b < 90) (x < 60 ? redLeft : redRight)++;
      if (r > 230 && g > 230 && b < 60 && x >= 60) ++yellowRight;
      // Compared exactly, since a frame would be drawn in the plain system highlight colour.
      if (c == frame) ++highlightFrame;
    }
  EXPECT_GT(redLeft, 20);
  EXPECT_EQ(redRight, 0);
  EXPECT_GT(yellowRight, 100);
  EXPECT_EQ(highlightFrame, 0);
  // Painting the same cell again lays nothing out anew and gives the same pixels.
  TBitmap again;
  again.SetSize(260, 24);
  again.Canvas()->Brush()->SetColor(clWhite);
  again.Canvas()->FillRect(TRect{0, 0, 260, 24});
  Edit->ControlState.Include(csPaintCopy);
  Edit->PaintTo(again.Canvas()->Handle(), 0, 0);
  Edit->ControlState.Exclude(csPaintCopy);
  // Every third pixel both ways gives 8 rows of 87 points. ASSERT stops at the first difference
  // instead of reporting hundreds.
  for (Integer y = 0; y < 24; y += 3)
    for (Integer x = 0; x < 260; x += 3) ASSERT_EQ(again.Canvas()->Pixel(x, y), bmp.Canvas()->Pixel(x, y));
}

}  // namespace
