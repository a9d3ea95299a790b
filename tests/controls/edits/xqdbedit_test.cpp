/*
 * Types, pastes and moves the focus in a picture-masked edit and checks the resulting text, caret,
 * beeps and check events. A masked edit and a plain one share a shown form, so a test can try to
 * leave the first for the second. The fixture's start step loads mask, text and selection and then
 * clears the recorded state, so what a test sees afterwards comes from its own keys. Binding the
 * edit to a data set changes where its masks are read and written. The last tests cover copying of
 * settings, edit-mask literals, window styles and the formatting rectangle.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/controls/FakeFrameworkTable.h"
#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbgrid.h"
#include "controls/common/Xqintl.h"
#include "controls/edits/xqdbedit.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/TypInfo.h"

namespace xqdbedit_test {
namespace {

// A data set publishing PictureMasks, standing in for the library's framework data sets.
class TMaskedDataSet : public TFakeFrameworkTable {
  FW_CLASS(TMaskedDataSet, TFakeFrameworkTable)
 public:
  using TFakeFrameworkTable::TFakeFrameworkTable;
  // One tab-separated line for a field: field name, mask, auto-fill flag and a last flag, as in
  // "Phone\t###-####\tF\tT".
  TStringList PictureMasks;
};

// The initializer runs during static initialization, so the property is registered before a test
// looks it up; the bool only gives the lambda a place to run.
const bool kPublished = [] {
  TPublisher<TMaskedDataSet>().Object("PictureMasks", [](TMaskedDataSet& d) -> TObject* { return &d.PictureMasks; });
  return true;
}();

// The masked edit as the data-aware edit uses it: picture masks on, bound to a data set's field
// when one is given, check events counted.
class TTestMaskEdit : public TxqCustomMaskEdit {
 public:
  explicit TTestMaskEdit(TComponent* Owner) : TxqCustomMaskEdit(Owner) {
    UsePictureMask = true;
    OnCheckValue = [this](TObject*, bool Passes) { Checks.push_back(Passes); };
  }
  // Tells the picture which data set and field hold its masks. The out parameters are filled
  // either way, but with DataSet null the result is false and the picture falls back to its own
  // values.
  bool GetPictureDataField(TDataSet*& DS, std::string& Field) const override {
    DS = DataSet;
    Field = FieldName;
    return DataSet != nullptr;
  }
  TDataSet* DataSet = nullptr;
  std::string FieldName;
  // The result of each check event in order, so a test can tell a check that failed from one that
  // never ran.
  std::vector<bool> Checks;
};

class MaskEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitApplication();
    Form = std::make_unique<TForm>(nullptr);
    Edit = new TTestMaskEdit(Form.get());
    Edit->SetParent(Form.get());
    Other = new TEdit(Form.get());
    Other->SetParent(Form.get());
    Other->SetTop(40);
    Form->Show();
    Edit->SetFocus();
  }
  // Puts Text into the edit with the caret at Caret (the end when -1) and Selection selected.
  void Start(const std::string& Mask, const std::string& Text, Integer Caret = -1, Integer Selection = 0) {
    Edit->Picture()->SetPictureMask(Mask);
    Edit->SetText(Text);
    // The caret goes first because the selection length counts from it. The modified flag and
    // Checks are reset last, which drops whatever the set-up itself caused.
    Edit->SetSelStart(Caret < 0 ? static_cast<Integer>(Text.size()) : Caret);
    Edit->SetSelLength(Selection);
    Edit->SetModified(false);
    Edit->Checks.clear();
  }

  // Declared before Form, so it is destroyed after it and still takes dialogs and beeps while the
  // form goes down.
  TScriptedDialogs Dialogs;
  std::unique_ptr<TForm> Form;
  TTestMaskEdit* Edit = nullptr;
  TEdit* Other = nullptr;
};

TEST_F(MaskEditTest, PictureTyping) {
  struct Case {
    const char* Name;
    const char* Mask;
    const char* Text;
    Integer Caret, Selection;
    const char* Typed;
    const char* After;
    Integer CaretAfter;
    Integer Beeps;
    std::vector<bool> Checks;
    bool NoSpaceRetry = false;
  };
  // With "#[ #]" and "1", the key "2" does not fit directly behind the digit. A space is tried in
  // its place and the key follows, giving "1 2" with the caret at 3 and a passing check. With
  // switch 0 on, the key is dropped instead: one beep, no check, text unchanged.
  const Case cases[] = {
      {"a full picture beeps at the end", "###", "123", -1, 0, "4", "123", 3, 1, {}},
      {"a refused key in the middle goes to the edit", "###", "12", 1, 0, "x", "1x2", 2, 0, {false}},
      {"a complete value", "###", "12", -1, 0, "3", "123", 3, 0, {true}},
      {"an incomplete value", "###", "1", -1, 0, "2", "12", 2, 0, {false}},
      {"literals filled in", "###-####", "55", -1, 0, "5", "555-", 4, 0, {false}},
      {"the whole text replaced", "###", "123", 0, 3, "7", "7", 1, 0, {false}},
      {"a space retried in the key's place", "#[ #]", "1", -1, 0, "2", "1 2", 3, 0, {true}},
      {"switch 0 turns the retry off", "#[ #]", "1", -1, 0, "2", "1", 1, 1, {}, true},
      {"backspace checks what is left", "###", "123", -1, 0, "\b", "12", 2, 0, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Edit->BehaviorSwitches[0] = c.NoSpaceRetry;
    Start(c.Mask, c.Text, c.Caret, c.Selection);
    // The beep counter runs on through the whole table, so each case compares the difference.
    const Integer beeps = Dialogs.BeepCount();
    TGuiDriver::TypeText(c.Typed);
    EXPECT_EQ(Edit->Text(), c.After);
    EXPECT_EQ(Edit->SelStart(), c.CaretAfter);
    EXPECT_EQ(Dialogs.BeepCount() - beeps, c.Beeps);
    EXPECT_EQ(Edit->Checks, c.Checks);
    // The flag follows the text: it stays off in the two cases where the key is dropped.
    EXPECT_EQ(Edit->Modified(), std::string(c.Text) != c.After);
  }
  // Without picture masks in use the keys are the edit's.
  Edit->BehaviorSwitches[0] = false;
  Edit->UsePictureMask = false;
  Start("###", "123");
  TGuiDriver::TypeText("x");
  EXPECT_EQ(Edit->Text(), "123x");
  EXPECT_TRUE(Edit->Checks.empty());
}

// "12" does not complete "###", so the focus ends up back in the edit with both characters
// selected and one beep. The beep count is taken once, so the later expectation of 1 also shows
// that the empty text and the permitted exit stay silent.
TEST_F(MaskEditTest, LeavingWithAnInvalidValueIsRefused) {
  Start("###", "");
  TGuiDriver::TypeText("12");
  const Integer beeps = Dialogs.BeepCount();
  Other->SetFocus();
  EXPECT_TRUE(Edit->Focused());
  EXPECT_TRUE(Edit->ExitBlocked());
  EXPECT_EQ(Edit->SelLength(), 2);
  EXPECT_TRUE(Edit->Modified());
  EXPECT_EQ(Dialogs.BeepCount() - beeps, 1);
  // An empty text always passes.
  Edit->SetText("");
  // Set by hand, so that the exit passes because the text is empty and not because nothing was
  // changed.
  Edit->SetModified(true);
  Other->SetFocus();
  EXPECT_TRUE(Other->Focused());
  EXPECT_FALSE(Edit->ExitBlocked());
  // With AllowInvalidExit the value may be left, without a beep.
  Edit->SetFocus();
  Edit->Picture()->SetAllowInvalidExit(true);
  TGuiDriver::TypeText("1");
  Other->SetFocus();
  EXPECT_TRUE(Other->Focused());
  EXPECT_EQ(Dialogs.BeepCount() - beeps, 1);
  EXPECT_EQ(Edit->Text(), "1");
}

TEST_F(MaskEditTest, PasteIsCompletedByThePicture) {
  // Start leaves the modified flag off, so the flag seen below comes from the paste.
  Start("###-####", "");
  Clipboard()->SetAsText("555");
  Edit->PasteFromClipboard();
  EXPECT_EQ(Edit->Text(), "555-");
  EXPECT_TRUE(Edit->Modified());
}

// The order of precedence is the table's own picture, then the PictureMasks entry, then the edit's
// own value.
TEST_F(MaskEditTest, MasksComeFromTheDataSetOfABoundEdit) {
  TMaskedDataSet ds;
  ds.FieldDefs()->Add("Phone", ftString, 10);
  ds.FieldDefs()->Add("Code", ftString, 10);
  ds.Open();
  ds.PictureMasks.Add("Phone\t###-####\tF\tT");
  // These own values differ from the entry's, so the reads below show which source answered.
  Edit->Picture()->SetPictureMask("##");
  Edit->Picture()->SetAllowInvalidExit(true);
  Edit->DataSet = &ds;
  Edit->FieldName = "Phone";
  TxqDBPicture* picture = Edit->Picture();
  EXPECT_TRUE(picture->MasksFromDataSet());
  EXPECT_EQ(picture->PictureMask(), "###-####");
  EXPECT_FALSE(picture->AutoFill());
  EXPECT_FALSE(picture->AllowInvalidExit());
  // While bound, this write does not change what is reported; the own value shows again once the
  // binding is off.
  picture->SetAllowInvalidExit(true);
  EXPECT_FALSE(picture->AllowInvalidExit());
  // Written through: the mask alone, then the auto-fill flag alone.
  picture->SetPictureMask("(###)");
  EXPECT_EQ(ds.PictureMasks.Get(0), "Phone\t(###)\tF\tT");
  picture->SetAutoFill(true);
  EXPECT_EQ(ds.PictureMasks.Get(0), "Phone\t(###)\tT\tT");
  // A field without an entry: the own auto-fill value, a new entry once a mask is set.
  Edit->FieldName = "Code";
  // Without a mask there is no entry to write to, so the count stays 1. The own F is then taken
  // into the entry that the mask creates.
  picture->SetAutoFill(false);
  EXPECT_EQ(ds.PictureMasks.Count(), 1);
  EXPECT_FALSE(picture->AutoFill());
  picture->SetPictureMask("&&");
  EXPECT_EQ(ds.PictureMasks.Get(1), "Code\t&&\tF\tT");
  // A table's own picture wins and may not be replaced.
  ds.Pictures["Code"] = "###";
  EXPECT_EQ(picture->PictureMask(), "###");
  // Queued before the setter runs, because the dialog appears inside that call. Pending at 0
  // proves that it was shown.
  Dialogs.Expect("Picture mask already defined in Paradox table. ", mrOk);
  picture->SetPictureMask("#");
  EXPECT_EQ(Dialogs.Pending(), 0u);
  EXPECT_EQ(picture->PictureMask(), "###");
  // Unbound (or PictureMaskFromDataSet off): the own values.
  picture->PictureMaskFromDataSet = false;
  // The accepted "&&" was also kept as the own mask, replacing "##"; the refused "#" was not.
  EXPECT_EQ(picture->PictureMask(), "&&");
  EXPECT_TRUE(picture->AllowInvalidExit());
}

TEST_F(MaskEditTest, PictureSettingsThroughTheSeamAndAssign) {
  std::unique_ptr<IxqPictureSettings> made(CreatePictureSettings(nullptr));
  auto* picture = dynamic_cast<TxqDBPicture*>(made.get());
  ASSERT_NE(picture, nullptr);
  EXPECT_TRUE(picture->AutoFill());
  EXPECT_FALSE(picture->AllowInvalidExit());
  EXPECT_TRUE(picture->PictureMaskFromDataSet);
  picture->SetPictureMask("###");
  picture->SetAutoFill(false);
  picture->SetAllowInvalidExit(true);
  picture->PictureMaskFromDataSet = false;
  // Assign carries over the mask and the auto-fill flag only. The other two settings differ in the
  // source, yet the target keeps its false and true.
  Edit->Picture()->Assign(picture);
  EXPECT_EQ(Edit->Picture()->PictureMask(), "###");
  EXPECT_FALSE(Edit->Picture()->AutoFill());
  EXPECT_FALSE(Edit->Picture()->AllowInvalidExit());
  EXPECT_TRUE(Edit->Picture()->PictureMaskFromDataSet);
  EXPECT_EQ(GetStrProp(picture, "PictureMask"), "###");
  TxqFormPosition other;
  EXPECT_ANY_THROW(Edit->Picture()->Assign(&other));
}

TEST_F(MaskEditTest, EditMaskLiteralsAndBlankText) {
  Edit->UsePictureMask = false;
  // The last part of the mask names the blank character, here "*". A leading blank is dropped,
  // while one between digits becomes a space: "(1*2) 345" gives "1 2345".
  Edit->SetEditMask("!(999) 000;0;*");
  EXPECT_EQ(Edit->StripMaskLiterals("(*12) 345"), "12345");
  EXPECT_EQ(Edit->StripMaskLiterals("(1*2) 345"), "1 2345");
  EXPECT_EQ(Edit->StripMaskLiterals("(***) ***"), "");
  EXPECT_TRUE(Edit->IsMaskTextBlank());
  Edit->SetEditMask("000-00;1;_");
  EXPECT_EQ(Edit->StripMaskLiterals("123-4_"), "1234");
  Edit->SetText("12");
  EXPECT_FALSE(Edit->IsMaskTextBlank());
  // A picture mask in use: never blank by the edit mask.
  Edit->UsePictureMask = true;
  Edit->Picture()->SetPictureMask("#");
  Edit->SetText("");
  EXPECT_FALSE(Edit->IsMaskTextBlank());
}

TEST_F(MaskEditTest, WindowStyleAndEditRectangle) {
  // The same record goes through each call, so bits expected off later must be cleared or
  // rewritten, not just left unset.
  TCreateParams params{};
  struct TProbe : TTestMaskEdit {
    using TTestMaskEdit::TTestMaskEdit;
    using TTestMaskEdit::CreateParams;
  };
  auto* probe = new TProbe(Form.get());
  probe->SetParent(Form.get());
  probe->SetWordWrap(true);
  probe->SetWantReturns(true);
  probe->CreateParams(params);
  EXPECT_TRUE(params.Style & ES_MULTILINE);
  EXPECT_TRUE(params.Style & ES_AUTOVSCROLL);
  EXPECT_FALSE(params.Style & ES_AUTOHSCROLL);
  EXPECT_TRUE(params.Style & ES_WANTRETURN);
  probe->SetWordWrap(false);
  probe->SetWantReturns(false);
  probe->CreateParams(params);
  EXPECT_FALSE(params.Style & (ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL));
  probe->SetBorderStyle(bsNone);
  probe->CreateParams(params);
  EXPECT_TRUE(params.Style & ES_MULTILINE);
  // The formatting rectangle: 1, 1 borderless, 0, 0 with a border; right and bottom from the client.
  probe->SetBounds(0, 0, 100, 30);
  probe->HandleNeeded();
  TRect r;
  probe->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  // The bottom lies one pixel beyond the client: a client of 100 x 30 gives {1, 1, 99, 31}.
  EXPECT_EQ(r, (TRect{1, 1, probe->ClientWidth() - 1, probe->ClientHeight() + 1}));
  probe->SetBorderStyle(bsSingle);
  probe->HandleNeeded();
  probe->SetEditRect();
  probe->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r, (TRect{0, 0, probe->ClientWidth() - 1, probe->ClientHeight() + 1}));

  // Borderless in a grid: 2, 2, and top 1 in the library's data grid when it draws no row lines.
  auto* grid = new TxqDBGrid(Form.get());
  grid->SetParent(Form.get());
  grid->SetBounds(0, 50, 300, 150);
  probe->SetParent(grid);
  probe->SetBorderStyle(bsNone);
  // Both sets start from the grid's current options, so only the row-line settings differ between
  // the two runs.
  TxqDBGridOptions lines = grid->Options(), none = grid->Options();
  lines.Include(dgRowLines);
  none.Exclude(dgRowLines);
  none.Include(dgRowLinesDisableFixed);
  for (const auto& [options, top] : {std::pair{lines, 2}, std::pair{none, 1}}) {
    grid->SetOptions(options);
    probe->HandleNeeded();
    probe->SetEditRect();
    probe->Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.Left, 2);
    EXPECT_EQ(r.Top, top);
  }
}

}  // namespace
}  // namespace xqdbedit_test
