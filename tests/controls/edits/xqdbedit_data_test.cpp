// The data-aware edit: date fill with Space, numeric key filters, when and how the field is
// written, keys ignored while the source only browses, Escape, leaving with a failing record
// update, wanted returns, keys handed to a grid, and copy painting of data rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbgrid.h"
#include "controls/common/Xqintl.h"
#include "controls/edits/xqdbedit.h"
#include "framework/db/Fields.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/TypInfo.h"
#include "support/ScopedFormatSettings.h"
#include "tests/controls/CopyPainting.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// A data set that publishes OnInvalidValue, as the library's own tables do.
class TInvalidValueDataSet : public TMemDataSet {
  FW_CLASS(TInvalidValueDataSet, TMemDataSet)
 public:
  using TMemDataSet::TMemDataSet;
  // Empty unless a test assigns it, so a picture failure can be tried first without a handler and
  // then with one.
  std::function<void(TDataSet*, TField*)> OnInvalidValue;
};

// Registering in a namespace-scope initializer makes the event known by name before the tests run;
// the bool exists just to give the lambda a place to execute.
const bool kPublished = [] {
  TPublisher<TInvalidValueDataSet>().Event("OnInvalidValue", &TInvalidValueDataSet::OnInvalidValue);
  return true;
}();

// The edit with its protected steps open to the tests.
class TTestDBEdit : public TxqDBCustomEdit {
  FW_CLASS(TTestDBEdit, TxqDBCustomEdit)
 public:
  using TxqDBCustomEdit::TxqDBCustomEdit;
  using TxqDBCustomEdit::UpdateData;
};

// Starts from the default settings and changes the date order and the two day-half strings. With
// those strings empty, the edit is expected to write the hour on a 24-hour clock and add no
// suffix.
TFormatSettings DayFirst24() {
  TFormatSettings s;
  s.ShortDateFormat = "dd/MM/yyyy";
  s.TimeAMString = "";
  s.TimePMString = "";
  return s;
}

// Common setup: one edit under test, a plain edit to move the focus to, and an open three-row data
// set behind a data source. The edit starts unbound; tests that need a field call Bind, and those
// that type or move the focus call Show.
class DBEditTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Form is passed as owner to both edits, so deleting it in TearDown disposes of them too, even
    // when a test has moved Edit to another parent.
    Form = new TForm(Application);
    Form->SetBounds(0, 0, 400, 300);
    Edit = new TTestDBEdit(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(10, 10, 150, 22);
    Other = new TEdit(Form);
    Other->SetParent(Form);
    Other->SetBounds(10, 60, 150, 22);
    Data = std::make_unique<TInvalidValueDataSet>();
    // The order of these definitions matters: the values in each AddRow below are matched to them
    // by position, and they have to exist before rows are added.
    Data->FieldDefs()->Add("S", ftString, 20);
    Data->FieldDefs()->Add("I", ftInteger);
    Data->FieldDefs()->Add("F", ftFloat);
    Data->FieldDefs()->Add("DT", ftDateTime);
    Data->FieldDefs()->Add("D", ftDate);
    Data->FieldDefs()->Add("M", ftMemo);
    Data->AddRow({Variant("one"), Variant(1), Variant(1.5), Variant(DT(2020, 5, 6, 7, 8)), Variant(DT(2020, 5, 6)),
                  Variant("memo one")});
    // Rows two and three leave DT and D null, so tests that need a readable date work on the first
    // row, which is current after Open.
    Data->AddRow({Variant("two"), Variant(2), Variant(2.5), Null(), Null(), Variant("memo two")});
    Data->AddRow({Variant("three"), Variant(3), Variant(3.5), Null(), Null(), Variant("memo three")});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Data->Open();
  }
  void TearDown() override {
    // Users go before what they use: the form with the edit bound to Source, then Source, which
    // refers to the data set, then the data set. Another order would leave a live object pointing
    // at a freed one.
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  // Seconds and milliseconds are zero, and leaving out the hour and minute gives midnight, so
  // DT(2020, 5, 6) also serves as a pure date value.
  static TDateTime DT(Word y, Word m, Word d, Word h = 0, Word n = 0) { return EncodeDateTime(y, m, d, h, n, 0, 0); }
  // May be called again within a test to move the edit to another field of the same open data set.
  void Bind(const std::string& Field) {
    Edit->SetDataSource(Source);
    Edit->SetDataField(Field);
  }
  // The form is shown first because a control in a hidden window can't take the focus, and the
  // typed keys go to the focused control.
  void Show() {
    Form->Show();
    Edit->SetFocus();
  }
  TForm* Form = nullptr;
  TTestDBEdit* Edit = nullptr;
  TEdit* Other = nullptr;
  std::unique_ptr<TInvalidValueDataSet> Data;
  TDataSource* Source = nullptr;
};

// ==== Space date fill ====

struct TNowParts {
  Word Year, Month, Day, Hour, Minute, Second, MSec;
};

TNowParts NowParts() {
  TNowParts p;
  DecodeDateTime(Now(), p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec);
  return p;
}

// Pads to two digits: 7 gives "07" and 12 gives "12". Used for minutes, seconds and the dd and MM
// parts; hours and month-first dates stay unpadded.
std::string Two(Word V) { return (V < 10 ? "0" : "") + std::to_string(V); }

// Space after Space in an empty unbound date-time edit: one part or one separator per key.
TEST_F(DBEditTest, SpaceBuildsTodayAndNowPartByPart) {
  const TNowParts n = NowParts();
  // Hour 0 and hour 12 both leave remainder 0 and are written as 12; hour 15 gives 3. The AM or PM
  // text below tells the two halves apart.
  const std::string h12 = std::to_string(n.Hour % 12 == 0 ? 12 : n.Hour % 12);
  const std::string ampm = n.Hour >= 12 ? "PM" : "AM";
  const std::string mdy = std::to_string(n.Month) + "/" + std::to_string(n.Day) + "/" + std::to_string(n.Year);
  const std::string dmy = Two(n.Day) + "/" + Two(n.Month) + "/" + std::to_string(n.Year);
  struct {
    const char* Name;
    TFormatSettings Settings;
    TxqEditDataType Kind;
    // Steps[i] is the whole text expected after Space number i + 1. An empty entry skips the text
    // comparison for that key and leaves just the caret check. A repeated last entry shows that a
    // further Space adds nothing.
    std::vector<std::string> Steps;
  } const cases[] = {
      {"month first, 12-hour clock",
       TFormatSettings{},
       xqEdtDateTime,
       {std::to_string(n.Month) + "/", std::to_string(n.Month) + "/" + std::to_string(n.Day) + "/", mdy, mdy + " ",
        mdy + " " + h12 + ":", mdy + " " + h12 + ":" + Two(n.Minute) + ":",
        mdy + " " + h12 + ":" + Two(n.Minute) + ":" + Two(n.Second),
        mdy + " " + h12 + ":" + Two(n.Minute) + ":" + Two(n.Second) + " " + ampm,
        // complete: nothing more
        mdy + " " + h12 + ":" + Two(n.Minute) + ":" + Two(n.Second) + " " + ampm}},
      {"day first, 24-hour clock",
       DayFirst24(),
       xqEdtDateTime,
       {Two(n.Day) + "/", Two(n.Day) + "/" + Two(n.Month) + "/", dmy, dmy + " ", dmy + " " + std::to_string(n.Hour) + ":",
        dmy + " " + std::to_string(n.Hour) + ":" + Two(n.Minute) + ":",
        dmy + " " + std::to_string(n.Hour) + ":" + Two(n.Minute) + ":" + Two(n.Second),
        dmy + " " + std::to_string(n.Hour) + ":" + Two(n.Minute) + ":" + Two(n.Second)}},
      {"a date edit stops at the date", TFormatSettings{}, xqEdtDate, {std::to_string(n.Month) + "/", "", mdy, mdy}},
  };
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedFormatSettings settings(c.Settings);
    // No data source is bound here, so this property is what tells the edit which parts to fill.
    Edit->UnboundDataType = c.Kind;
    Edit->SetText("");
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      SCOPED_TRACE(i);
      TGuiDriver::TypeText(" ");
      if (!c.Steps[i].empty()) {
        EXPECT_EQ(Edit->Text(), c.Steps[i]);
      }
      // The caret has to end up behind the new text, since a Space typed in the middle is inserted
      // as a plain character and the next fill step would not happen.
      EXPECT_EQ(Edit->SelStart(), static_cast<Integer>(Edit->Text().size()));
    }
    // Filled text counts as the user's change, just like typed characters.
    EXPECT_TRUE(Edit->Modified());
  }
}

TEST_F(DBEditTest, SpaceIsTypedWithCtrlInTheMiddleOrInATextEdit) {
  Show();
  Edit->UnboundDataType = xqEdtDate;
  // Ctrl held: a plain space.
  Edit->SetText("5/");
  // The caret is at the end, where a bare Space would add the day, so Ctrl alone makes the
  // difference.
  Edit->SetSelStart(2);
  TGuiDriver::KeyDown(VK_CONTROL);
  TGuiDriver::TypeText(" ");
  TGuiDriver::KeyUp(VK_CONTROL);
  EXPECT_EQ(Edit->Text(), "5/ ");
  // The caret in the middle: typed normally.
  Edit->SetText("5/6/2020");
  // Between "5/" and "6/2020", with nothing selected, so the blank is inserted and replaces
  // nothing.
  Edit->SetSelStart(2);
  Edit->SetSelLength(0);
  TGuiDriver::TypeText(" ");
  EXPECT_EQ(Edit->Text(), "5/ 6/2020");
  // Not a date edit: a space.
  Edit->UnboundDataType = xqDefault;
  Edit->SetText("ab");
  Edit->SetSelStart(2);
  TGuiDriver::TypeText(" ");
  EXPECT_EQ(Edit->Text(), "ab ");
}

TEST_F(DBEditTest, ReadOnlyUnboundEditTakesNoKeys) {
  Show();
  Edit->UnboundDataType = xqEdtDate;
  Edit->SetReadOnly(true);
  Edit->SetText("");
  // The blank among these keys covers the date fill as well as ordinary typing. The same letter is
  // accepted once read-only is off, which ties the refusal to that flag.
  TGuiDriver::TypeText("a 1");
  EXPECT_EQ(Edit->Text(), "");
  Edit->SetReadOnly(false);
  TGuiDriver::TypeText("a");
  EXPECT_EQ(Edit->Text(), "a");
}

// ==== keys refused by the field ====

TEST_F(DBEditTest, NumericFieldsWithADisplayFormatFilterKeys) {
  Bind("I");
  static_cast<TNumericField*>(Data->FieldByName("I"))->SetDisplayFormat("#,##0");
  static_cast<TNumericField*>(Data->FieldByName("F"))->SetDisplayFormat("0.00");
  Show();
  // Kept lists the accepted characters in typing order. The integer field drops the letters and
  // the decimal point; the float field takes the point and both forms of the exponent letter but
  // refuses "a" and the comma.
  struct {
    const char* Field;
    const char* Typed;
    const char* Kept;
  } const cases[] = {
      {"I", "a.-+5e", "-+5"},
      {"F", "a.-+5e,E", ".-+5eE"},
      // Without a display format the field's own IsValidChar decides.
      {"S", "a.5", "a.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Field);
    Edit->SetDataField(c.Field);
    // Also prepares the check after the loop, which needs the integer field without its display
    // format.
    if (std::string(c.Field) == "S") static_cast<TNumericField*>(Data->FieldByName("I"))->SetDisplayFormat("");
    Edit->SelectAll();  // the first accepted key replaces the value
    // The counter keeps running across cases, so the difference is compared: one beep per refused
    // key. For "I", six keys typed and three kept make three beeps.
    const Integer beeps = Dialogs->BeepCount();
    TGuiDriver::TypeText(c.Typed);
    EXPECT_EQ(Edit->Text(), c.Kept);
    EXPECT_EQ(Dialogs->BeepCount() - beeps,
              static_cast<Integer>(std::string(c.Typed).size() - std::string(c.Kept).size()));
  }
  // An integer field without a display format: IsValidChar refuses a letter.
  Edit->SetDataField("I");
  Edit->SelectAll();
  const Integer beeps = Dialogs->BeepCount();
  TGuiDriver::TypeText("x7");
  EXPECT_EQ(Edit->Text(), "7");
  EXPECT_EQ(Dialogs->BeepCount() - beeps, 1);
}

// ==== writing the field ====

TEST_F(DBEditTest, UpdateDataWritesByFieldType) {
  static_cast<TNumericField*>(Data->FieldByName("F"))->SetDisplayFormat("#,##0.00");
  // Null and Expected describe the field after the write. "1,234.50" must lose its thousands
  // separator to become 1234.5, and "__-__" counts as empty because it holds just mask blanks and
  // the literal dash.
  struct {
    const char* Name;
    const char* Field;
    const char* EditMask;
    const char* Text;
    bool Null;
    std::string Expected;  // the field's AsString afterwards
  } const cases[] = {
      {"a memo takes the text", "M", "", "new memo", false, "new memo"},
      {"an empty text clears", "S", "", "", true, ""},
      {"other fields get Text", "S", "", "xyz", false, "xyz"},
      {"a formatted number is read back", "F", "", "1,234.50", false, "1234.5"},
      {"a blank mask text clears", "S", "99-99;1;_", "__-__", true, ""},
  };
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Data->First();
    // The mask is set on the field before Bind, so it is already there when the edit attaches.
    Data->FieldByName(c.Field)->SetEditMask(c.EditMask);
    Bind(c.Field);
    // The data set must be in edit state before the field can be written.
    Data->Edit();
    Edit->SetText(c.Text);
    // Stands in for typing, as the text was set from code; the record update is meant to write a
    // changed edit.
    Edit->SetModifiedFlag(true);
    Edit->DataLink()->UpdateRecord();
    TField* f = Data->FieldByName(c.Field);
    EXPECT_EQ(f->IsNull(), c.Null);
    EXPECT_EQ(f->AsString(), c.Expected);
    // Throws the written value away, so the next case starts from the stored row.
    Data->Cancel();
    // The mask belongs to the field rather than to the edit, so it would otherwise carry over into
    // a later case on the same field.
    Data->FieldByName(c.Field)->SetEditMask("");
  }
}

TEST_F(DBEditTest, DateTimeTextTakesItsYearByTheEpochAndItsTime) {
  Bind("DT");
  Show();
  Data->Edit();
  // The two-digit year 49 becomes 2049 under the default epoch, and 10:30 PM must be stored as
  // 22:30.
  Edit->SetText("5/6/49 10:30 PM");
  Edit->SetModifiedFlag(true);
  Edit->DataLink()->UpdateRecord();
  EXPECT_EQ(Data->FieldByName("DT")->AsDateTime(), DT(2049, 5, 6, 22, 30));
  // With the epoch at 1900 the same 49 becomes 1949. This text has no time, so the field must go
  // to midnight and not keep the 22:30 written before.
  Edit->EpochYear = 1900;
  Edit->SetText("5/6/49");
  Edit->SetModifiedFlag(true);
  Edit->DataLink()->UpdateRecord();
  EXPECT_EQ(Data->FieldByName("DT")->AsDateTime(), DT(1949, 5, 6));
}

// Unreadable text raises the library's validation error and leaves the field as it was.
TEST_F(DBEditTest, UnreadableTextRaisesTheValidationError) {
  static_cast<TNumericField*>(Data->FieldByName("F"))->SetDisplayFormat("#,##0.00");
  struct {
    const char* Field;
    // "5/6/2020 xx" starts with a valid date: leftover characters must fail the whole text and not
    // be dropped.
    const char* Text;
  } const cases[] = {{"DT", "5/6/2020 xx"}, {"DT", "yesterday"}, {"F", "abc"}};
  Show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Bind(c.Field);
    const std::string before = Data->FieldByName(c.Field)->AsString();
    Data->Edit();
    Edit->SetText(c.Text);
    Edit->SetModifiedFlag(true);
    // A try block is used in place of EXPECT_THROW because the message text is compared too.
    try {
      Edit->DataLink()->UpdateRecord();
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Invalid input value.  Use escape key to abandon changes");
    }
    EXPECT_EQ(Data->FieldByName(c.Field)->AsString(), before);
    Data->Cancel();
  }
}

TEST_F(DBEditTest, PictureFailureCallsTheDataSetsHandlerOrRaises) {
  Bind("S");
  // Makes the edit use the mask set on it here and not one supplied by the data set.
  Edit->Picture()->PictureMaskFromDataSet = false;
  Edit->Picture()->SetPictureMask("###");
  Show();
  Data->Edit();
  // Two digits for a three-digit mask, so the picture is incomplete. With no handler assigned yet,
  // the first update has to raise.
  Edit->SetText("12");
  Edit->SetModifiedFlag(true);
  EXPECT_THROW(Edit->DataLink()->UpdateRecord(), Exception);
  std::vector<std::string> calls;
  Data->OnInvalidValue = [&](TDataSet*, TField* f) { calls.push_back(f->FieldName()); };
  // Marks the link as changed again, so the second update does not depend on what state the failed
  // one left behind.
  Edit->DataLink()->Modified();
  Edit->DataLink()->UpdateRecord();
  // Exactly one call, for the bound field, and no exception: an assigned handler takes the place
  // of the error.
  EXPECT_EQ(calls, std::vector<std::string>{"S"});
  Data->Cancel();
}

// ==== a source that only browses ====

TEST_F(DBEditTest, BrowsingSourceIgnoresKeysPasteCutAndUndo) {
  // With this off, a key can't move the data set from browse to edit state, which is what the edit
  // must respect.
  Source->AutoEdit = false;
  Bind("S");
  Show();
  // Stops the test if the value was not loaded; otherwise the same comparison at the end would not
  // prove that nothing changed.
  ASSERT_EQ(Edit->Text(), "one");
  Edit->SelectAll();
  TGuiDriver::TypeText("x");
  TGuiDriver::PressKey(VK_BACK);
  Clipboard()->SetAsText("pasted");
  Edit->PasteFromClipboard();
  Edit->CutToClipboard();
  Edit->Undo();
  TGuiDriver::PressKey(VK_DELETE);
  EXPECT_EQ(Edit->Text(), "one");
  EXPECT_EQ(Data->State(), dsBrowse);
  EXPECT_FALSE(Edit->Modified());
}

TEST_F(DBEditTest, TypingStartsAnEditAndPasteFillsThePicture) {
  Bind("S");
  Show();
  Edit->SelectAll();
  TGuiDriver::TypeText("ab");
  EXPECT_EQ(Data->State(), dsEdit);
  EXPECT_TRUE(Edit->Modified());
  Data->Cancel();
  // Paste through the picture: the literal is filled in.
  Edit->Picture()->PictureMaskFromDataSet = false;
  Edit->Picture()->SetPictureMask("###-###");
  Edit->SelectAll();
  Clipboard()->SetAsText("123");
  Edit->PasteFromClipboard();
  // Three digits fill the first group of "###-###", and the dash that must follow is added,
  // leaving the second group open.
  EXPECT_EQ(Edit->Text(), "123-");
  EXPECT_EQ(Data->State(), dsEdit);
  EXPECT_TRUE(Edit->Modified());
}

// ==== Escape, leaving, Enter ====

TEST_F(DBEditTest, EscapeResetsAndOnlyInAGridGivesTheFocusAway) {
  Bind("S");
  Show();
  Edit->SelectAll();
  TGuiDriver::TypeText("changed");
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_EQ(Edit->Text(), "one");
  EXPECT_FALSE(Edit->Modified());
  EXPECT_TRUE(Edit->Focused());

  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 100, 300, 150);
  // The grid as parent is the one difference from the first half, where Escape restored the text
  // and the focus stayed.
  Edit->SetParent(grid);
  Edit->SetFocus();
  Edit->SelectAll();
  TGuiDriver::TypeText("changed");
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_EQ(Edit->Text(), "one");
  EXPECT_TRUE(grid->Focused());
}

TEST_F(DBEditTest, FailingUpdateOnExitKeepsTheFocus) {
  Bind("DT");
  Show();
  Edit->SelectAll();
  TGuiDriver::TypeText("5/6/2020 zz");
  // Puts the caret inside the text with nothing selected, so the full selection found afterwards
  // must come from the failed exit.
  Edit->SetSelStart(3);
  // Moving the focus makes the edit write its record; the validation error comes out through
  // SetFocus and the move is undone.
  EXPECT_THROW(Other->SetFocus(), Exception);
  EXPECT_TRUE(Edit->Focused());
  EXPECT_TRUE(Edit->IsAllTextSelected());
  EXPECT_TRUE(Edit->Modified());
  EXPECT_EQ(Edit->Text(), "5/6/2020 zz");
}

// A form that records the dialog keys it is offered.
class TDialogKeyForm : public TForm {
  FW_CLASS(TDialogKeyForm, TForm)
 public:
  using TForm::TForm;
  // Counts Return first and then passes the message on, so the form's normal dialog key handling
  // still runs.
  void CMDialogKey(TMessage& M) override {
    if (M.WParam == VK_RETURN) ++Returns;
    TForm::CMDialogKey(M);
  }
  Integer Returns = 0;
};

TEST_F(DBEditTest, WantReturnsKeepsEnterCtrlEnterReachesTheForm) {
  auto* form = new TDialogKeyForm(Application);
  form->SetBounds(0, 0, 300, 200);
  Edit->SetParent(form);
  Edit->SetWantReturns(true);
  Edit->SetWordWrap(true);
  Edit->SetBounds(10, 10, 150, 60);
  form->Show();
  Edit->SetFocus();
  Edit->SetText("a");
  Edit->SetSelStart(1);
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(form->Returns, 0);
  EXPECT_EQ(Edit->Text(), "a\r\n");
  TGuiDriver::PressKey(VK_RETURN, {ssCtrl});
  EXPECT_EQ(form->Returns, 1);
  // Moves the edit back before the temporary form is deleted: a window destroys its child
  // controls, and the fixture's Form still owns this one.
  Edit->SetParent(Form);
  delete form;
}

// ==== keys handed to a grid ====

// The edit's own key-down handling (the data grid's keyboard hook, which may take some of these keys
// first, is left out of the way by sending the message directly).
void SendKeyDown(TWinControl* Control, Word Key, TShiftState Shift) {
  // A key message carries no Ctrl or Shift state, so these are held down on the simulated keyboard
  // around it. Alt travels in the message itself, as bit 29 of the LParam of WM_KEYDOWN.
  if (Shift.Contains(ssCtrl)) TGuiDriver::KeyDown(VK_CONTROL);
  if (Shift.Contains(ssShift)) TGuiDriver::KeyDown(VK_SHIFT);
  Control->Perform(WM_KEYDOWN, Key, Shift.Contains(ssAlt) ? 0x20000000 : 0);
  if (Shift.Contains(ssShift)) TGuiDriver::KeyUp(VK_SHIFT);
  if (Shift.Contains(ssCtrl)) TGuiDriver::KeyUp(VK_CONTROL);
}

TEST_F(DBEditTest, GridTakesNavigationKeysByTheRules) {
  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 100, 300, 150);
  Edit->SetParent(grid);
  Bind("S");
  std::vector<Word> gridKeys;
  grid->OnKeyDown = [&](TObject*, Word& Key, TShiftState) { gridKeys.push_back(Key); };
  Show();
  // Positions refer to the text "one": 0 is the start, 1 is in the middle and 3 is the end. A
  // start of 1 with length 2 selects "ne", a partial selection.
  struct {
    const char* Name;
    bool AlwaysShowEditor;
    Integer SelStart, SelLength;
    Word Key;
    TShiftState Shift;
    bool Passed;
  } const cases[] = {
      {"Down", false, 0, 0, VK_DOWN, {}, true},
      {"Alt+Down stays", false, 0, 0, VK_DOWN, {ssAlt}, false},
      {"Home without always-show-editor stays", false, 0, 0, VK_HOME, {}, false},
      {"Home at the start", true, 0, 0, VK_HOME, {}, true},
      {"Left in the middle stays", true, 1, 0, VK_LEFT, {}, false},
      {"Ctrl+Left in the middle", true, 1, 0, VK_LEFT, {ssCtrl}, true},
      {"Right at the end", true, 3, 0, VK_RIGHT, {}, true},
      {"End with a partial selection stays", true, 1, 2, VK_END, {}, false},
      {"Insert", false, 0, 0, VK_INSERT, {}, true},
      {"Shift+Insert stays", false, 0, 0, VK_INSERT, {ssShift}, false},
      {"Ctrl+Delete", false, 0, 0, VK_DELETE, {ssCtrl}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TxqDBGridOptions o = grid->Options();
    if (c.AlwaysShowEditor) o.Include(dgAlwaysShowEditor);
    else o.Exclude(dgAlwaysShowEditor);
    grid->SetOptions(o);
    // A passed key in the case before may have left the focus, or the edit's visibility, changed,
    // so parent, visibility and focus are set again each time.
    Edit->SetParent(grid);
    Edit->SetVisible(true);
    Edit->SetFocus();
    // Lost focus is read below as "passed to the grid", so a case must not begin without it.
    ASSERT_TRUE(Edit->Focused());
    Edit->SetSelStart(c.SelStart);
    Edit->SetSelLength(c.SelLength);
    gridKeys.clear();
    SendKeyDown(Edit, c.Key, c.Shift);
    // Passed: the grid took the focus (with always-show-editor its own editor then may have it).
    EXPECT_EQ(!Edit->Focused(), c.Passed);
    // A key the edit keeps is offered to the grid's OnKeyDown.
    std::erase_if(gridKeys, [](Word K) { return K == VK_CONTROL || K == VK_SHIFT; });
    if (!c.Passed) {
      EXPECT_EQ(gridKeys, std::vector<Word>{c.Key});
    }
    // Drops whatever edit or insert the key may have begun, so the next case finds the first row's
    // text again.
    Data->Cancel();
  }
}

TEST_F(DBEditTest, F2AndPartlySelectedMemoStayInTheEdit) {
  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 100, 300, 150);
  Edit->SetParent(grid);
  Bind("M");
  Show();
  // F2: the selection goes, the focus stays.
  Edit->SelectAll();
  SendKeyDown(Edit, VK_F2, {});
  EXPECT_TRUE(Edit->Focused());
  EXPECT_EQ(Edit->SelLength(), 0);
  // A memo whose text is partly selected keeps Down.
  Edit->SetSelStart(1);
  Edit->SetSelLength(2);
  SendKeyDown(Edit, VK_DOWN, {});
  EXPECT_TRUE(Edit->Focused());
  // Wholly selected, Down goes to the grid.
  Edit->SelectAll();
  SendKeyDown(Edit, VK_DOWN, {});
  EXPECT_TRUE(grid->Focused());
}

// ==== copy painting ====

// In a focused data grid the edit paints highlighted, through the grid's cell-colour hook.
TEST_F(DBEditTest, FocusedGridHighlightsThroughTheCellColourHook) {
  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 100, 300, 150);
  Edit->SetParent(grid);
  Bind("S");
  // Collects the Highlight argument of each hook call; the last one belongs to the painting that
  // is checked.
  std::vector<bool> highlights;
  grid->OnCalcCellColors = [&](TObject*, TField* Field, TGridDrawState, bool Highlight, TFont*, TBrush* Brush) {
    EXPECT_EQ(Field, Data->FieldByName("S"));
    highlights.push_back(Highlight);
    Brush->SetColor(clYellow);
  };
  Form->Show();
  grid->SetFocus();
  ASSERT_TRUE(grid->Focused());
  const TGuiDriver::TPixels p = TGuiDriver::GrabPixels(Edit);
  // Must stop the test here, as back() on an empty vector is undefined.
  ASSERT_FALSE(highlights.empty());
  EXPECT_TRUE(highlights.back());
  // Sampled near the right edge at mid-height, clear of the short text "one", so the pixel shows
  // the background brush the hook set.
  EXPECT_EQ(p.At(Edit->ClientWidth() - 4, Edit->ClientHeight() / 2), ColorToRGB(clYellow));
}

// The edit painted as a copy for each of three rows shows that row's value in the DC's colour.
TEST_F(DBEditTest, CopyPaintingShowsEachRowsValue) {
  auto* grid = new TxqDBGrid(Form);
  grid->SetParent(Form);
  grid->SetBounds(0, 100, 300, 150);
  Edit->SetParent(grid);
  // A border would put extra ink in each band and spoil the count of pixels in other colours.
  Edit->SetBorderStyle(bsNone);
  Bind("S");
  Show();
  // Takes the focus away from the edit, so neither a caret nor a selection is drawn into the
  // copies.
  Other->SetFocus();
  const std::unique_ptr<TBitmap> bmp = copytest::PaintRowCopies(Edit, Edit->DataLink(), 3, 150, 22);
  // Each band has text in the context's colour only (as many pixels as its value needs), and no
  // highlight or focus.
  std::vector<Integer> reds;
  // The bands are 22 pixels high, matching the row height given to the painting above, so each one
  // covers a single row's copy.
  for (const copytest::TBandInk& band : copytest::InkPerBand(*bmp, 3, 22)) {
    EXPECT_GT(band.Red, 0);
    EXPECT_EQ(band.Other, 0);
    reds.push_back(band.Red);
  }
  EXPECT_NE(reds[0], reds[1]);
  EXPECT_LT(reds[1], reds[2]);  // "two" is narrower than "three"
}

}  // namespace
