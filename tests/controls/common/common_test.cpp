/*
 * Tests the control library's shared helpers: the per-field configuration lists of a data set,
 * text and key checks, picture-mask typing, placement, drawing and a few message-queue helpers.
 * The list tests work on TListsDataSet, whose lists the library finds by published name, so test
 * and helper change the same objects. Drawing is checked either on bitmap pixels or through a
 * recorder that keeps the calls made on a device context. Where input is posted or queued, nothing
 * reaches a control until messages are processed, so the order of queueing, checking and
 * processing matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "framework/db/MemDataSet.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/TypInfo.h"

namespace {

// A data set publishing the library's configuration lists, as the framework data sets do.
class TListsDataSet : public TMemDataSet {
  FW_CLASS(TListsDataSet, TMemDataSet)
 public:
  TStringList PictureMasks;
  TStringList ControlType;
  // Holds a set as bits: an option with ordinal n is stored as 1u << n.
  unsigned OnFilterOptions = 0;
  TxqInvalidValueEvent OnInvalidValue;
};

// The initialiser runs the registration during static initialisation, before the test bodies look
// the properties up by name. The bool has no other use than to give the lambda something to
// initialise.
const bool kListsPublished = [] {
  // The object getters return the address of the member itself, so a line added through the
  // library shows up in the test's list and the other way round. The option set travels as an
  // integer Variant, and both casts keep its bits.
  TPublisher<TListsDataSet>()
      .Object("PictureMasks", [](TListsDataSet& d) -> TObject* { return &d.PictureMasks; })
      .Object("ControlType", [](TListsDataSet& d) -> TObject* { return &d.ControlType; })
      .Prop("OnFilterOptions", tkSet, [](TListsDataSet& d) { return Variant(static_cast<Integer>(d.OnFilterOptions)); },
            [](TListsDataSet& d, const Variant& v) { d.OnFilterOptions = static_cast<unsigned>(v.AsInteger()); })
      .Event("OnInvalidValue", &TListsDataSet::OnInvalidValue);
  return true;
}();

std::unique_ptr<TListsDataSet> MakeDataSet() {
  auto ds = std::make_unique<TListsDataSet>();
  ds->FieldDefs()->Add("Phone", ftString, 20);
  ds->FieldDefs()->Add("Dept", ftInteger);
  ds->FieldDefs()->Add("Body", ftBlob);
  // Values follow the order of the field definitions. "555-12" is two digits short of the mask
  // ###-####, and the validation test relies on that mismatch.
  ds->AddRow({Variant("555-12"), Variant(3), Null()});
  ds->Open();
  return ds;
}

TEST(ConfigurationLists, PictureMaskLinesRoundTrip) {
  auto ds = MakeDataSet();
  std::string mask;
  // Both flags start as false, so the true values expected below can only come from the call.
  bool autoFill = false, useMask = false;
  GetFieldPictureMask(ds.get(), "phone", true, mask, autoFill, useMask);
  EXPECT_EQ(mask, "");
  EXPECT_TRUE(autoFill);
  EXPECT_TRUE(useMask);

  // After the mask come two values, auto-fill and use-mask, then three switches that say which of
  // mask, auto-fill and use-mask to write. Here the values true and false with all switches on
  // give T and F in the stored line.
  SetFieldPictureMask(ds.get(), "Phone", "###-####", true, false, true, true, true);
  EXPECT_EQ(ds->PictureMasks.Text(), "Phone\t###-####\tT\tF\r\n");
  GetFieldPictureMask(ds.get(), "PHONE", true, mask, autoFill, useMask);
  EXPECT_EQ(mask, "###-####");
  EXPECT_TRUE(autoFill);
  EXPECT_FALSE(useMask);
  // Without SetMask the old mask stays and only the flags asked for are rewritten.
  SetFieldPictureMask(ds.get(), "phone", "", false, true, false, false, true);
  // Auto-fill was passed as false, but its switch was off, so the stored T survives. The name in
  // the line takes the spelling of the latest call.
  EXPECT_EQ(ds->PictureMasks.Get(0), "phone\t###-####\tT\tT");
  // An empty mask with SetMask deletes the line.
  SetFieldPictureMask(ds.get(), "Phone", "", true, true, true, true, true);
  EXPECT_EQ(ds->PictureMasks.Count(), 0);
  // A line with only name and mask reads both flags as False.
  ds->PictureMasks.Add("Dept\t###");
  // Two kinds of absence must stay apart: a field with no line reads both flags as True, while a
  // line that is there but too short reads them as False.
  GetFieldPictureMask(ds.get(), "Dept", true, mask, autoFill, useMask);
  EXPECT_EQ(mask, "###");
  EXPECT_FALSE(autoFill);
  EXPECT_FALSE(useMask);

  // A data set without the list: defaults, and writing does nothing.
  TMemDataSet plain;
  GetFieldPictureMask(&plain, "Phone", true, mask, autoFill, useMask);
  EXPECT_EQ(mask, "");
  EXPECT_TRUE(autoFill && useMask);
  SetFieldPictureMask(&plain, "Phone", "#", true, true, true, true, true);
  EXPECT_EQ(GetPictureMasksList(&plain), nullptr);
}

// A property that an object doesn't publish is an ordinary case: readers answer with a neutral
// value and setters return false, and neither throws. A null data set is accepted by the two list
// readers tried here.
TEST(ConfigurationLists, PropertyReadersOnObjectsWithoutTheProperty) {
  TMemDataSet ds;
  TWinControl control(nullptr);
  TDataSource source(nullptr);
  EXPECT_FALSE(GetOnInvalidValueEvent(&ds));
  EXPECT_EQ(GetPictureMasksList(&ds), nullptr);
  EXPECT_EQ(GetPictureMasksList(nullptr), nullptr);
  EXPECT_EQ(GetControlTypeList(nullptr), nullptr);
  // The exception among the flag readers: the missing property counts as true here, not false.
  EXPECT_TRUE(GetPictureMaskFromDataSet(&control));
  EXPECT_EQ(GetLookupFieldsList(&ds), nullptr);
  EXPECT_EQ(GetLookupLinksList(&ds), nullptr);
  EXPECT_EQ(GetDatabaseNameProp(&ds), "");
  EXPECT_EQ(GetDataSourceProp(&control), nullptr);
  EXPECT_FALSE(SetDataSourceProp(&control, &source));
  EXPECT_FALSE(SetDataSourceProp(&ds, &source));
  EXPECT_EQ(GetDataFieldProp(&control), "");
  EXPECT_FALSE(SetDataFieldProp(&control, "Name"));
  EXPECT_EQ(GetMasterSourceProp(&ds), nullptr);
  EXPECT_FALSE(SetBorderStyleProp(&control, true));
  EXPECT_FALSE(HasBorderProp(&control));
  EXPECT_FALSE(GetWantReturnsProp(&control));
  EXPECT_EQ(GetFilterOptions(&ds).Bits, 0u);
  // Without a published option set, the reader derives ofoEnabled from the data set's Filtered
  // state.
  ds.SetFiltered(true);
  EXPECT_TRUE(GetFilterOptions(&ds).Contains(ofoEnabled));
  // The fallback works for reading only. With no option set to write to, the call leaves Filtered
  // as it was.
  SetFilterEnabled(&ds, false);
  EXPECT_TRUE(ds.Filtered());
  std::string type, params;
  GetControlTypeEntry(&ds, "Name", type, params);
  EXPECT_EQ(type + params, "");
  // An edit publishes its border: the readers find it.
  TEdit edit(nullptr);
  EXPECT_TRUE(HasBorderProp(&edit));
  EXPECT_TRUE(SetBorderStyleProp(&edit, false));
  EXPECT_EQ(edit.BorderStyle(), bsNone);
}

TEST(ConfigurationLists, PublishedListsEventsAndFilterOptions) {
  auto ds = MakeDataSet();
  // A line is name;type;parameters. Asking for "Dept" gives LookupCombo, so the later of two lines
  // with the same spelling wins, and the last line doesn't count because this lookup, unlike the
  // one for picture masks, respects case.
  ds->ControlType.Add("Dept;Combo;a;b");
  ds->ControlType.Add("Body;RichEdit;");
  ds->ControlType.Add("Dept;LookupCombo;x");
  ds->ControlType.Add("dept;CustomEdit;y");
  std::string type, params;
  GetControlTypeEntry(ds.get(), "Dept", type, params);
  EXPECT_EQ(type, "LookupCombo");
  EXPECT_EQ(params, "x");
  EXPECT_TRUE(IsCustomControlType("lookupcombo"));
  EXPECT_FALSE(IsCustomControlType("Check"));
  EXPECT_TRUE(IsRichEditField(ds->FieldByName("Body"), false));
  EXPECT_FALSE(IsRichEditField(ds->FieldByName("Dept"), true));

  // Another option is set beforehand to prove that switching the filter on and off changes the
  // ofoEnabled bit alone; at the end the set must equal this starting value exactly.
  ds->OnFilterOptions = 1u << ofoCancelOnEscape;
  SetFilterEnabled(ds.get(), true);
  EXPECT_TRUE(GetFilterOptions(ds.get()).Contains(ofoEnabled));
  EXPECT_TRUE(GetFilterOptions(ds.get()).Contains(ofoCancelOnEscape));
  SetFilterEnabled(ds.get(), false);
  EXPECT_EQ(ds->OnFilterOptions, 1u << ofoCancelOnEscape);

  bool called = false;
  ds->OnInvalidValue = [&](TDataSet*, TField*) { called = true; };
  // The returned event is called directly, which shows that it leads to the handler assigned on
  // the data set and isn't merely non-empty.
  GetOnInvalidValueEvent(ds.get())(ds.get(), nullptr);
  EXPECT_TRUE(called);
}

TEST(ConfigurationLists, ValidatePictureMasksReportsTheFirstWritableFailingField) {
  // Discards the object LibraryIntl() returns, along with any texts an earlier test changed on it,
  // because the message is compared word for word below.
  delete LibraryIntl();
  auto ds = MakeDataSet();
  ds->PictureMasks.Add("Phone\t###-####\tT\tT");
  TField* seen = nullptr;
  // The handler notes the field it is given; the check after the catch shows that it ran although
  // the call ended in an exception.
  auto handler = [&](TDataSet*, TField* f) { seen = f; };
  try {
    ValidatePictureMasks(ds.get(), handler);
    // FAIL also returns from the test, so the checks below don't run when no exception came.
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message, "Invalid characters. Field : Phone");
  }
  EXPECT_EQ(seen, ds->FieldByName("Phone"));
  // The value still doesn't fit the mask; the read-only state alone takes the field out of the
  // validation.
  ds->FieldByName("Phone")->SetReadOnly(true);
  EXPECT_NO_THROW(ValidatePictureMasks(ds.get(), handler));
  // Empty values pass.
  ds->FieldByName("Phone")->SetReadOnly(false);
  ds->Edit();
  ds->FieldByName("Phone")->Clear();
  ds->Post();
  EXPECT_NO_THROW(ValidatePictureMasks(ds.get(), nullptr));
}

TEST(ConfigurationLists, SelectedLayoutSavedAndRestored) {
  auto ds = MakeDataSet();
  ds->FieldByName("Body")->SetVisible(false);
  TStringList layout;
  SaveFieldLayout(ds.get(), &layout);
  // A line holds name, display width and label, in field order. Body is missing because hidden
  // fields aren't saved.
  EXPECT_EQ(layout.Text(), "Phone\t20\tPhone\r\nDept\t10\tDept\r\n");
  // A line for a missing field still counts for the positions of the following ones.
  TStringList list;
  list.Add("Missing\t5\tGone");
  list.Add("dept\t7\tDepartment");
  list.Add("Body\t9\tText");
  RestoreFieldLayout(ds.get(), &list);
  // Phone has no line in the list, and restoring hides such fields.
  EXPECT_FALSE(ds->FieldByName("Phone")->Visible());
  EXPECT_EQ(ds->FieldByName("Dept")->Index(), 1);
  EXPECT_EQ(ds->FieldByName("Dept")->DisplayWidth(), 7);
  EXPECT_EQ(ds->FieldByName("Dept")->DisplayLabel(), "Department");
  EXPECT_TRUE(ds->FieldByName("Body")->Visible());
  EXPECT_EQ(ds->FieldByName("Body")->Index(), 2);
  Integer index = -1;
  EXPECT_TRUE(FindSelectedLine(&list, "BODY", index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(FindSelectedLine(&list, "Phone", index));
  // The width "x" isn't a number, so restoring stops with an exception part of the way through.
  list.Add("Phone\tx\tP");
  EXPECT_THROW(RestoreFieldLayout(ds.get(), &list), Exception);
  // Controls must be enabled again on the exception path too, or the data set's controls would
  // stay frozen after a bad layout.
  EXPECT_FALSE(ds->ControlsDisabled());
}

TEST(ConfigurationLists, TextChecksByFieldType) {
  struct Case {
    TFieldType Type;
    const char* Text;
    bool Valid;
  };
  // Integer types refuse a fraction, and 2/30/2001 is refused because neither order of day and
  // month makes it a real date. A date-time may leave out the time. Strings and Booleans accept
  // whatever is typed, even "x".
  const Case cases[] = {{ftInteger, "12", true},    {ftInteger, "1.5", false},  {ftSmallint, "-3", true},
                        {ftFloat, "1.5", true},     {ftCurrency, "x", false},   {ftDate, "2/3/2001", true},
                        {ftDate, "2/30/2001", false}, {ftTime, "9:30", true}, {ftDateTime, "2/3/2001", true},
                        {ftDateTime, "2/3/2001 9:30", true}, {ftString, "anything", true}, {ftBoolean, "x", true}};
  for (const Case& c : cases) EXPECT_EQ(IsValidTextForType(c.Type, c.Text), c.Valid) << c.Text;
  auto ds = MakeDataSet();
  // Empty text depends on the type: an integer field refuses it, a string field takes it. Without
  // a field the answer is false.
  EXPECT_FALSE(IsValidNonEmptyTextForField(ds->FieldByName("Dept"), ""));
  EXPECT_TRUE(IsValidNonEmptyTextForField(ds->FieldByName("Phone"), ""));
  EXPECT_FALSE(IsValidNonEmptyTextForField(nullptr, "1"));
  EXPECT_TRUE(IsNumericFieldType(ftAutoInc));
  EXPECT_FALSE(IsNumericFieldType(ftBCD));
  EXPECT_TRUE(FieldExists(ds.get(), "PHONE"));
  EXPECT_FALSE(FieldExists(nullptr, "Phone"));
  EXPECT_TRUE(IsCalcLookupOrNonBDEField(ds->FieldByName("Phone")));
  // Empty text passes the mask, but a started and unfinished entry such as "12" for three digits
  // doesn't.
  EXPECT_TRUE(IsTextValidForMask("###", ""));
  EXPECT_FALSE(IsTextValidForMask("###", "12"));
  // The codes sit at the edges of the accepted ranges: 111, the keypad's divide key, is in and
  // 112, F1, is out; 145, Scroll Lock, is out and 146 is in again. Backspace, space and Delete
  // count as editing, while Tab, Enter and the left arrow don't.
  for (Word k : {Word(8), Word(32), Word(46), Word(48), Word(111), Word(146)}) EXPECT_TRUE(IsEditingKey(k)) << k;
  for (Word k : {Word(9), Word(13), Word(37), Word(112), Word(145)}) EXPECT_FALSE(IsEditingKey(k)) << k;
}

// An edit whose typed keys go through the picture mask first, as the masked edits do.
class TMaskedTestEdit : public TEdit {
 public:
  explicit TMaskedTestEdit(TComponent* AOwner) : TEdit(AOwner) {}
  std::string Mask = "###-####";
  bool AutoFill = true;
  Integer LeftToEdit = 0;

 protected:
  void KeyPress(char& Key) override {
    // A false result means the mask leaves the key to the edit. The inherited handler runs in both
    // cases, so a key the mask has dealt with must be neutralised through the reference, or the
    // character would be inserted twice.
    if (!ApplyPictureKey(this, Mask, AutoFill, Key)) ++LeftToEdit;
    TEdit::KeyPress(Key);
  }
};

TEST(PictureKeys, TypedThroughTheAutomationSeam) {
  InitApplication();
  delete LibraryIntl();
  TScriptedDialogs dialogs;
  TForm form(nullptr);
  auto* edit = new TMaskedTestEdit(&form);
  edit->SetParent(&form);
  form.Show();
  edit->SetFocus();
  edit->SetText("55");
  // The caret has to stand at the end of the text, since a key typed in the middle bypasses the
  // mask.
  edit->SetSelStart(2);
  TGuiDriver::TypeText("5");
  // The third digit completes the first group, so auto-fill adds the dash at once and the caret
  // moves behind it, to 4.
  EXPECT_EQ(edit->Text(), "555-");
  EXPECT_EQ(edit->SelStart(), 4);
  TGuiDriver::TypeText("x");
  EXPECT_EQ(edit->Text(), "555-");
  // A refused key leaves the text alone and gives one beep; the count runs on through the test.
  EXPECT_EQ(dialogs.BeepCount(), 1);
  // A key in the middle of the text is left to the edit.
  edit->SetSelStart(1);
  edit->SetSelLength(0);
  TGuiDriver::TypeText("9");
  EXPECT_EQ(edit->LeftToEdit, 1);
  // "5955-" doesn't fit the mask, which confirms that the edit inserted the 9 without a mask
  // check.
  EXPECT_EQ(edit->Text(), "5955-");
  // Without auto-fill the literal must be typed.
  edit->AutoFill = false;
  edit->SetText("555");
  edit->SetSelStart(3);
  TGuiDriver::TypeText("1");
  // The mask expects the dash here, so the digit is refused with a second beep; typing "-1" then
  // goes through.
  EXPECT_EQ(edit->Text(), "555");
  EXPECT_EQ(dialogs.BeepCount(), 2);
  TGuiDriver::TypeText("-1");
  EXPECT_EQ(edit->Text(), "555-1");
  // The whole text selected: replaced, caret at the end.
  edit->SelectAll();
  TGuiDriver::TypeText("7");
  EXPECT_EQ(edit->Text(), "7");
  EXPECT_EQ(edit->SelStart(), 1);
  form.Hide();
}

// ---- placement and drawing ----

TEST(Placement, ClassNamesCompareIgnoringCase) {
  EXPECT_TRUE(InheritsFromClassName(TStringGrid::StaticClassInfo(), "TCUSTOMGRID"));
  EXPECT_TRUE(InheritsFromClassName(TStringGrid::StaticClassInfo(), "tcontrol"));
  EXPECT_FALSE(InheritsFromClassName(TEdit::StaticClassInfo(), "TCustomGrid"));
  EXPECT_FALSE(InheritsFromClassName(nullptr, "TCustomGrid"));
  InitApplication();
  TForm form(nullptr);
  auto* grid = new TStringGrid(&form);
  grid->SetParent(&form);
  auto* edit = new TEdit(&form);
  edit->SetParent(grid);
  EXPECT_TRUE(HasGridParent(edit));
  EXPECT_FALSE(IsPaintCopyInGrid(edit));
  // Being inside a grid isn't enough: the helper also wants the paint-copy state, which is set
  // here by hand. A string grid still doesn't count as a data grid.
  edit->ControlState.Include(csPaintCopy);
  EXPECT_TRUE(IsPaintCopyInGrid(edit));
  EXPECT_FALSE(IsPaintCopyInDBGrid(edit));
  EXPECT_FALSE(HasDataInspectorParent(edit));
  // The variant taking raw state bits looks at bit 7, the same bit the combo arrow cases below
  // pass as ControlState.
  EXPECT_TRUE(HasPaintCopyState(1u << 7));
  EXPECT_FALSE(HasPaintCopyState(1u << 6));
  EXPECT_FALSE(IsFormDesigning(edit));
  EXPECT_EQ(FindOwnerFormOrFrame(edit), &form);
  EXPECT_EQ(FindOwnerFormOrFrame(nullptr), nullptr);
  EXPECT_EQ(Clamp(5, 10, 20), 10);
  EXPECT_EQ(Clamp(25, 10, 20), 20);
  EXPECT_EQ(Clamp(15, 10, 20), 15);
  // Sizes are scaled from 96 pixels per inch: 77 * 120 / 96 = 96.25, which gives 96.
  EXPECT_EQ(ScaleByPixelsPerInch(77, 120), 96);
}

TEST(Drawing, EllipsisButtonSquares) {
  InitApplication();
  struct Case {
    TxqButtonState State;
    Integer X;
    Integer Y;
    bool Enabled;
  };
  // X and Y are the top left corner of the middle dot. In a 16 by 16 button it is at 7,7, and the
  // pressed state moves the three dots one pixel right and down.
  for (const Case& c : {Case{xbsUp, 7, 7, true}, Case{xbsDown, 8, 8, true}, Case{xbsUp, 7, 7, false}}) {
    SCOPED_TRACE(c.State);
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(16, 16);
    DrawEllipsisButton(bmp.Canvas(), TRect{0, 0, 16, 16}, c.State, 0, false, false, c.Enabled);
    // Pixels come back as plain RGB, so the system colour is resolved and cut to 24 bits before
    // comparing.
    const TColor dot = c.Enabled ? TColor(0) : TColor(ColorToRGB(clGrayText) & 0xFFFFFF);
    for (Integer dx : {-4, 0, 4}) {
      for (Integer i = 0; i < 2; ++i)
        for (Integer j = 0; j < 2; ++j) EXPECT_EQ(bmp.Canvas()->Pixel(c.X + dx + i, c.Y + j), dot) << dx;
      // The pixels just right of and just below a dot must differ, which limits it to two by two.
      EXPECT_NE(bmp.Canvas()->Pixel(c.X + dx + 2, c.Y), dot);
      EXPECT_NE(bmp.Canvas()->Pixel(c.X + dx, c.Y + 2), dot);
    }
  }
}

TEST(Drawing, ControlTextRectanglesAndComboArrows) {
  TDcRecorder rec;
  HDC dc = CreateRecordingDc(&rec, 200, 50);
  TCanvas canvas;
  canvas.SetHandle(dc);
  DrawControlText(&canvas, TRect{10, 5, 110, 25}, 3, 2, "Total", taRightJustify, 0);
  auto texts = rec.Texts();
  ASSERT_EQ(texts.size(), 1u);
  // For right-justified text the right edge moves in by 2, from 110 to 108, and the bottom by 1,
  // from 25 to 24; the horizontal offset of 3 doesn't affect the right edge.
  EXPECT_EQ(texts[0].Rect.Right, 108);
  EXPECT_EQ(texts[0].Rect.Bottom, 24);
  EXPECT_EQ(texts[0].Flags & (DT_RIGHT | DT_NOPREFIX), DT_RIGHT | DT_NOPREFIX);
  rec.Clear();
  DrawControlText(&canvas, TRect{0, 0, 100, 20}, 5, 1, "&Name", taCenter, 1 | 0x10);
  texts = rec.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Rect.Left, 2);
  // With options 0 the ampersand is drawn as a character; with these options DT_NOPREFIX is
  // absent, so "&N" marks an accelerator, and no background is filled.
  EXPECT_EQ(texts[0].Flags & DT_NOPREFIX, 0);
  for (const TDrawRecord& r : rec.Records) EXPECT_NE(r.Kind, TDrawRecord::drFill);

  struct Case {
    TxqButtonState State;
    Word ControlState;
    bool Enabled;
    Integer Flags;
  };
  // The pressed look needs an enabled button outside a paint copy: bit 7 of the control state
  // gives the normal look, and a disabled button is drawn inactive even when its state is down.
  const Case cases[] = {{xbsDown, 0, true, DFCS_SCROLLCOMBOBOX | DFCS_PUSHED | DFCS_FLAT},
                        {xbsUp, 0, true, DFCS_SCROLLCOMBOBOX},
                        {xbsDown, 1u << 7, true, DFCS_SCROLLCOMBOBOX},
                        {xbsDown, 0, false, DFCS_SCROLLCOMBOBOX | DFCS_INACTIVE}};
  for (const Case& c : cases) {
    rec.Clear();
    DrawComboArrowButton(&canvas, TRect{0, 0, 17, 20}, c.State, c.ControlState, c.Enabled);
    ASSERT_EQ(rec.Records.size(), 1u);
    EXPECT_EQ(rec.Records[0].Kind, TDrawRecord::drFrameControl);
    EXPECT_EQ(rec.Records[0].Flags & 0xFFFF, c.Flags);
  }
  // The canvas must let go of the context before it is deleted, as it outlives this call and would
  // otherwise still hold a dead handle.
  canvas.SetHandle(nullptr);
  DeleteDC(dc);
}

class TKeyRecorder : public TWinControl {
 public:
  explicit TKeyRecorder(TComponent* AOwner) : TWinControl(AOwner) {}
  Word LastKey = 0;
  TShiftState LastShift;
  Integer ButtonUps = 0;
  void WMLButtonUp(TMessage& M) override {
    ++ButtonUps;
    TWinControl::WMLButtonUp(M);
  }

 protected:
  // Stores the shift state as it was when the key was delivered, which the posting test compares
  // with the state right after posting.
  void KeyDown(Word& Key, TShiftState Shift) override {
    LastKey = Key;
    LastShift = Shift;
  }
};

TEST(WindowTricks, PostedKeyWithModifierAndReleasedMouseDown) {
  InitApplication();
  TForm form(nullptr);
  auto* target = new TKeyRecorder(&form);
  target->SetParent(&form);
  form.Show();
  PostKeyWithModifier(target->Handle(), 'C', VK_CONTROL);
  // A non-negative key state means the key is up. Ctrl must not stay pressed after the call, yet
  // the message delivered later still has to carry ssCtrl.
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  Application->ProcessMessages();
  EXPECT_EQ(target->LastKey, 'C');
  EXPECT_TRUE(target->LastShift.Contains(ssCtrl));

  Screen->SetActiveForm(&form);
  ReleaseActiveMouseDown();
  Application->ProcessMessages();
  // No control is marked as having the button down, so no button-up may arrive. Once csLButtonDown
  // is set, the same call produces exactly one.
  EXPECT_EQ(target->ButtonUps, 0);
  target->ControlState.Include(csLButtonDown);
  ReleaseActiveMouseDown();
  Application->ProcessMessages();
  EXPECT_EQ(target->ButtonUps, 1);
  form.Hide();
}

TEST(WindowTricks, CheckFilterEscapeLeavesTypedCharactersQueued) {
  InitApplication();
  TForm form(nullptr);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  form.Show();
  edit->SetFocus();
  auto ds = MakeDataSet();
  ds->OnFilterOptions = 1u << ofoEnabled;
  TGuiDriver::QueueText("a");
  // Looking for Escape must not consume other input: the "a" stays queued and reaches the edit
  // when messages are processed.
  EXPECT_FALSE(CheckFilterEscape(ds.get()));
  EXPECT_EQ(ds->OnFilterOptions, 1u << ofoEnabled);
  Application->ProcessMessages();
  EXPECT_EQ(edit->Text(), "a");
  TGuiDriver::QueueKeys(VK_ESCAPE);
  EXPECT_TRUE(CheckFilterEscape(ds.get()));
  // Escape switches the filter off, although ofoCancelOnEscape isn't set here; the helper doesn't
  // ask for that option.
  EXPECT_EQ(ds->OnFilterOptions, 0u);
  form.Hide();
}

}  // namespace
