/*
 * Implements text edits that check typing against a picture mask and can be tied to a field of a
 * data set. A key is turned into the text it would produce, the picture judges that text, and the
 * edit either writes the result itself, lets the window insert the key, or refuses it. Field data
 * enters the text through the link's data change callback and goes back through its update
 * callback, which the exit message sets off before focus is given up. The inherited ReadOnly field
 * follows whether the link is editing, so handlers must start editing before they change text. The
 * focus flag decides between edit text and display text, and helps decide whether the window or
 * this code paints.
 */
#include "controls/edits/xqdbedit.h"

#include <algorithm>
#include <cmath>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "controls/common/Xqpict.h"
#include "controls/common/xqframe.h"
#include "controls/common/Xqintl.h"
#include "controls/common/xqSystem.h"
#include "framework/db/Fields.h"
#include "framework/gui/Caret.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/db/DataSet.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The registration is a side effect of initialising this constant. Its value has no use of its
// own, hence maybe_unused.
[[maybe_unused]] const bool gxqdbeditRegistered = [] {
  TPublisher<TxqDBPicture>()
      .Field("PictureMaskFromDataSet", &TxqDBPicture::PictureMaskFromDataSet)
      .Prop("PictureMask", tkLString, [](TxqDBPicture& p) { return Variant(p.PictureMask()); },
            [](TxqDBPicture& p, const Variant& v) { p.SetPictureMask(v.AsString()); })
      .Prop("AutoFill", tkEnumeration, [](TxqDBPicture& p) { return Variant(p.AutoFill()); },
            [](TxqDBPicture& p, const Variant& v) { p.SetAutoFill(v.AsBoolean()); })
      .Prop("AllowInvalidExit", tkEnumeration, [](TxqDBPicture& p) { return Variant(p.AllowInvalidExit()); },
            [](TxqDBPicture& p, const Variant& v) { p.SetAllowInvalidExit(v.AsBoolean()); });
  // Every edit's, the grid editor's and the lookup combo's picture settings are these.
  EditControlFactories().CreatePicture = [](TComponent* Edit) -> IxqPictureSettings* {
    // The caller receives a bare pointer to a new object. Nothing here keeps it or frees it.
    return new TxqDBPicture(Edit);
  };
  return true;
}();

// The picture's verdict on Text (which auto-fill may complete).
TxqPicResult MatchPicture(const std::string& Mask, bool AutoFill, std::string& Text) {
  // Text is both input and output, so a caller that only wants the verdict must pass a copy.
  TxqPictureValidator validator(Mask, AutoFill);
  return static_cast<TxqPicResult>(validator.Picture(Text, AutoFill));
}

}  // namespace

// ---- TxqDBPicture ----

TxqDBPicture::TxqDBPicture(TComponent* Edit) : FEdit(Edit) {}

// Says whether mask settings live with the data set instead of in this object. Both outputs are
// cleared first, but they may be filled in even when the answer is false, for instance when the
// data set has no masks list. Use them only after a true result.
bool TxqDBPicture::MasksFromDataSet(TDataSet*& DataSet, std::string& FieldName) const {
  DataSet = nullptr;
  FieldName.clear();
  if (!PictureMaskFromDataSet) return false;
  auto* edit = dynamic_cast<TxqCustomMaskEdit*>(FEdit);
  if (!edit || !edit->GetPictureDataField(DataSet, FieldName)) return false;
  return DataSet && !FieldName.empty() && GetPictureMasksList(DataSet);
}

bool TxqDBPicture::MasksFromDataSet() const {
  TDataSet* ds;
  std::string field;
  return MasksFromDataSet(ds, field);
}

// The data set's entry takes precedence over FPictureMask, even when that entry holds an empty
// mask. The own mask counts again once the masks no longer come from the data set.
std::string TxqDBPicture::PictureMask() const {
  TDataSet* ds;
  std::string field;
  if (!MasksFromDataSet(ds, field)) return FPictureMask;
  std::string mask;
  bool autoFill, useMask;
  GetFieldPictureMask(ds, field, true, mask, autoFill, useMask);
  return mask;
}

void TxqDBPicture::SetPictureMask(const std::string& Value) {
  TDataSet* ds;
  std::string field;
  const bool fromDataSet = MasksFromDataSet(ds, field);
  // A mask held by the table itself cannot be replaced from here. The method leaves before
  // FPictureMask changes, so neither copy is touched.
  if (fromDataSet && !GetParadoxPictureMask(ds, field).empty()) {
    MessageDlg("Picture mask already defined in Paradox table. ", mtWarning, mbOK, 0);
    return;
  }
  // The own copy is stored in both cases, so it is there if PictureMaskFromDataSet is later turned
  // off.
  FPictureMask = Value;
  if (!fromDataSet) return;
  SetFieldPictureMask(ds, field, Value, FAutoFill, true, true, false, false);
  if (IsFormDesigning(dynamic_cast<TControl*>(FEdit))) NotifyFormDesigner(FEdit);
}

bool TxqDBPicture::AutoFill() const {
  TDataSet* ds;
  std::string field;
  if (!MasksFromDataSet(ds, field)) return FAutoFill;
  std::string mask;
  bool autoFill, useMask;
  GetFieldPictureMask(ds, field, true, mask, autoFill, useMask);
  // An entry without a mask says nothing useful about auto-fill, so the own flag decides then.
  return mask.empty() ? FAutoFill : autoFill;
}

void TxqDBPicture::SetAutoFill(bool Value) {
  FAutoFill = Value;
  TDataSet* ds;
  std::string field;
  if (!MasksFromDataSet(ds, field)) return;
  SetFieldPictureMask(ds, field, std::string(), Value, false, false, true, false);
  if (IsFormDesigning(dynamic_cast<TControl*>(FEdit))) NotifyFormDesigner(FEdit);
}

// A data set's mask cannot be left unsatisfied. The own setting is hidden meanwhile, not lost.
bool TxqDBPicture::AllowInvalidExit() const { return MasksFromDataSet() ? false : FAllowInvalidExit; }

void TxqDBPicture::SetAllowInvalidExit(bool Value) {
  // A value set while the masks come from the data set is dropped, not remembered for later.
  if (!MasksFromDataSet()) FAllowInvalidExit = Value;
}

// Copies through the getters and setters, so the source's effective values are taken, wherever
// they are stored, and may be written into this edit's data set entry. PictureMaskFromDataSet and
// AllowInvalidExit keep their present values here.
void TxqDBPicture::Assign(TPersistent* Source) {
  if (auto* source = dynamic_cast<TxqDBPicture*>(Source)) {
    SetPictureMask(source->PictureMask());
    SetAutoFill(source->AutoFill());
    return;
  }
  TPersistent::Assign(Source);
}

// ---- TxqCustomMaskEdit ----

TxqCustomMaskEdit::TxqCustomMaskEdit(TComponent* AOwner)
    : TCustomMaskEdit(AOwner),
      FPicture(std::make_unique<TxqDBPicture>(this)),
      FFrame(std::make_unique<TxqEditFrame>(this)) {}

TxqCustomMaskEdit::~TxqCustomMaskEdit() = default;

// Word wrap, Enter handling and the scroll bar are window styles that CreateParams works out, so a
// change needs a new window. Without a handle there is nothing to do, because the later creation
// reads the new values.
void TxqCustomMaskEdit::RecreateIfHandle() {
  if (HandleAllocated()) RecreateWnd();
}

void TxqCustomMaskEdit::SetWordWrap(bool Value) {
  if (FWordWrap == Value) return;
  FWordWrap = Value;
  RecreateIfHandle();
}

void TxqCustomMaskEdit::SetWantReturns(bool Value) {
  if (FWantReturns == Value) return;
  FWantReturns = Value;
  RecreateIfHandle();
}

void TxqCustomMaskEdit::SetShowVertScrollBar(bool Value) {
  if (FShowVertScrollBar == Value) return;
  FShowVertScrollBar = Value;
  RecreateIfHandle();
}

// A plain edit has no field, so its picture settings come from its own TxqDBPicture. Data-bound
// edits answer with their link's data set and field.
bool TxqCustomMaskEdit::GetPictureDataField(TDataSet*& DataSet, std::string& FieldName) const {
  DataSet = nullptr;
  FieldName.clear();
  return false;
}

bool TxqCustomMaskEdit::HasPictureMask() const { return UsePictureMask && !FPicture->PictureMask().empty(); }

// Empty text counts as valid, and so does any text when no picture is in use. An incomplete match
// counts as invalid. The match runs on a copy, so auto-fill cannot change the edit, but each call
// reports its result to OnCheckValue.
bool TxqCustomMaskEdit::IsValidPictureValue(const std::string& Text) {
  bool result = true;
  if (!Text.empty() && HasPictureMask()) {
    std::string s = Text;
    result = MatchPicture(FPicture->PictureMask(), FPicture->AutoFill(), s) == picComplete;
  }
  DoCheckValue(result);
  return result;
}

void TxqCustomMaskEdit::DoCheckValue(bool PassesPictureTest) {
  if (OnCheckValue) OnCheckValue(this, PassesPictureTest);
}

void TxqCustomMaskEdit::SetTextModified(const std::string& Text) {
  // The flag is up while the text and the modified state are being set, so code that runs during
  // the change can tell it apart from other changes. SetModified follows SetText because putting
  // new text into an edit window clears its modified state.
  FSetModifiedInChange = true;
  SetText(Text);
  SetModified(true);
  FSetModifiedInChange = false;
}

void TxqCustomMaskEdit::KeyPress(char& Key) {
  TCustomMaskEdit::KeyPress(Key);
  // Cleared for each key, so that afterwards ModifiedInKeyPress tells whether the picture wrote
  // the text. TxqDBCustomEdit::KeyPress relies on this to tell a key that was used from one that
  // was refused.
  FModifiedInKeyPress = false;
  if (HasPictureMask()) PictureKeyPress(Key);
  if (!FWantReturns && Key == '\r') Key = 0;
}

// Handles one typed character under a picture. On a match it writes the whole new text and zeroes
// Key. On an error at the end of the text it beeps and zeroes Key, and on an error further in it
// leaves Key for the window to insert.
void TxqCustomMaskEdit::PictureKeyPress(char& Key) {
  const unsigned char u = static_cast<unsigned char>(Key);
  if (u == 0) return;
  const std::string text = Text();
  const Integer selStart = SelStart();
  const Integer selLength = SelLength();
  // Backspace is not held to the picture, since deleting must stay possible. The window does the
  // deleting later, so the resulting text is worked out here only for OnCheckValue. With "123",
  // the caret at 3 and no selection, "12" is checked.
  if (u == 8) {
    StartEdit();
    if (OnCheckValue && !ReadOnly) {
      std::string after = text;
      if (selLength > 0)
        after.erase(static_cast<size_t>(selStart), static_cast<size_t>(selLength));
      else if (selStart > 0)
        after.erase(static_cast<size_t>(selStart - 1), 1);
      IsValidPictureValue(after);
    }
    return;
  }
  if (u < ' ') return;  // Enter is dealt with by the caller

  const Integer length = static_cast<Integer>(text.size());
  // Limited to the text's length because substr throws when it starts past the end. With "abcd",
  // "bc" selected and X typed, before is "a", rest is "d" and the candidate is "aXd".
  const size_t afterSelection = static_cast<size_t>(std::min(length, selStart + selLength));
  const std::string before = text.substr(0, static_cast<size_t>(selStart));
  const std::string rest = text.substr(afterSelection);
  std::string candidate = before + Key + rest;
  // A key that would lengthen the text past MaxLength gets no picture handling and is left as it
  // is. With a limit of 5 and five characters, plain typing gives 6 and stops here, while typing
  // over one selected character gives 5 and goes on.
  if (MaxLength > 0 && static_cast<Integer>(candidate.size()) > MaxLength &&
      length < static_cast<Integer>(candidate.size()))
    return;

  const std::string mask = FPicture->PictureMask();
  const bool autoFill = FPicture->AutoFill();
  // Auto-fill may add literals to the candidate, so it can grow by more than the one typed
  // character.
  TxqPicResult result = MatchPicture(mask, autoFill, candidate);
  if (result == picError && autoFill && !BehaviorSwitches[0]) {
    // A literal blank the user did not type: retry with a space in the key's place.
    std::string spaced = before + ' ' + rest;
    // This first match only tests whether a blank fits here, and it may alter the string it is
    // given. The string is therefore built again with the key in it: after "12", typing A tests
    // "12 " and then "12 A".
    if (MatchPicture(mask, autoFill, spaced) != picError) {
      spaced = before + ' ' + Key + rest;
      candidate = spaced;
      result = MatchPicture(mask, autoFill, candidate);
    }
  }

  const bool wholeSelected = selLength > 0 && selLength == length;
  // Counts auto-filled characters too and is negative when a longer selection was replaced. If
  // "12" becomes "123-", growth is 2 and the caret moves from 2 to 4. If "bc" in "abcd" is
  // replaced by X, growth is -1 and the caret goes to 2, just behind the X.
  const Integer growth = static_cast<Integer>(candidate.size()) - length;
  bool passes = true;
  switch (result) {
    case picComplete:
    case picIncomplete: {
      // Must come before the ReadOnly test: in a data-bound edit this starts editing, and
      // EditingChange then clears the ReadOnly field.
      StartEdit();
      if (!ReadOnly) SetTextModified(candidate);
      Integer caret;
      if (wholeSelected)
        caret = static_cast<Integer>(candidate.size());
      else if (result == picComplete)
        caret = selStart + (growth > 0 ? growth : 1);
      else
        caret = selStart + (selLength > 0 ? 1 : growth);
      SetSelStart(caret);
      SetSelLength(0);
      // The text already contains the key, so passing it on would insert it twice.
      Key = 0;
      FModifiedInKeyPress = true;
      if (result == picIncomplete) {
        Perform(EM_SCROLLCARET, 0, 0);
        passes = false;
      }
      break;
    }
    case picError:
      if (selStart + selLength < length) {
        passes = false;  // the edit takes the key in the middle of the text
        break;
      }
      // At the end of the text the refused key is dropped and OnCheckValue is not called, because
      // the text stays the same.
      Key = 0;
      MessageBeep(0);
      return;
    default:
      break;
  }
  if (!ReadOnly) DoCheckValue(passes);
}

void TxqCustomMaskEdit::KeyUp(Word& Key, TShiftState Shift) {
  TCustomMaskEdit::KeyUp(Key, Shift);
  // Delete produces no character message, so KeyPress does not see it. By the time the key is
  // released the window has removed the text, and the remaining text can be checked.
  if (Key == VK_DELETE && OnCheckValue) IsValidPictureValue(Text());
}

void TxqCustomMaskEdit::DefaultHandler(TMessage& M) {
  TCustomMaskEdit::DefaultHandler(M);
  if (M.Msg == WM_PASTE && HasPictureMask()) {
    // A pasted text is completed by the picture as typing would.
    std::string text = Text();
    // The inherited handler has already put the pasted text into the window. The verdict is
    // ignored here and only the completion is used, so a text that does not match is dealt with at
    // exit.
    MatchPicture(FPicture->PictureMask(), FPicture->AutoFill(), text);
    if (text != Text()) SetTextModified(text);
  }
}

// Only text that was modified is checked. The check comes before the AllowInvalidExit test, so
// OnCheckValue hears of an invalid text even when leaving is allowed. On refusal the modified
// state is kept, so the next attempt to leave is checked again, and FExitBlocked tells CMExit not
// to treat the edit as left.
void TxqCustomMaskEdit::DoExit() {
  TCustomMaskEdit::DoExit();
  FExitBlocked = false;
  if (HasPictureMask() && Modified() && !IsValidPictureValue(Text()) && !FPicture->AllowInvalidExit()) {
    SelectAll();
    SetFocus();
    SetModified(true);
    MessageBeep(0);
    FExitBlocked = true;
  }
}

// Returns what the user typed under the edit mask. With literals at the slashes and "_" as blank,
// "1_/2_" first becomes "1_2_", then loses its trailing blank, and the inner one turns into a
// space: "1 2". Characters beyond the mask's last position are kept.
std::string TxqCustomMaskEdit::StripMaskLiterals(const std::string& Text) const {
  const TEditMask mask(EditMask());
  const auto& positions = mask.Positions();
  std::string s;
  for (size_t i = 0; i < Text.size(); ++i)
    if (i >= positions.size() || positions[i].Type != mcLiteral) s += Text[i];
  const char blank = mask.Blank();
  // A reversed mask is filled from the right, so its unused places are at the front. If nothing
  // but blanks is left, both branches empty the string.
  if (mask.Reverse()) {
    const size_t first = s.find_first_not_of(blank);
    s.erase(0, first == std::string::npos ? s.size() : first);
  } else {
    const size_t last = s.find_last_not_of(blank);
    s.erase(last == std::string::npos ? 0 : last + 1);
  }
  if (blank != ' ')
    for (char& c : s)
      if (c == blank) c = ' ';
  return s;
}

// Tells an untouched mask from entered text, since the literals alone make the text non-empty.
// Without an edit mask the answer is false even for empty text, so callers must test for that
// themselves.
bool TxqCustomMaskEdit::IsMaskTextBlank() const {
  if (HasPictureMask() || EditMask().empty()) return false;
  std::string s = StripMaskLiterals(EditText());
  const size_t last = s.find_last_not_of(' ');
  return last == std::string::npos;
}

void TxqCustomMaskEdit::CreateParams(TCreateParams& Params) {
  TCustomMaskEdit::CreateParams(Params);
  Params.Style &= ~(ES_AUTOVSCROLL | ES_WANTRETURN);
  // The formatting rectangle that SetEditRect sends is honoured by multi-line edit windows only,
  // so a borderless edit is made multi-line even when it does not wrap.
  if (BorderStyle() == bsNone || FWordWrap) Params.Style |= ES_MULTILINE;
  if (FWordWrap) {
    // A multi-line window wraps its lines only when it does not scroll sideways.
    Params.Style &= ~ES_AUTOHSCROLL;
    Params.Style |= ES_AUTOVSCROLL;
  }
  if (FWantReturns) Params.Style |= ES_WANTRETURN;
  if (FShowVertScrollBar) Params.Style |= WS_VSCROLL;
}

void TxqCustomMaskEdit::CreateWnd() {
  TCustomMaskEdit::CreateWnd();
  // The height has to be settled before SetEditRect, which works from the client size. An edit
  // inside a grid keeps the height it was given.
  if (BorderStyle() == bsNone && AutoSize && !HasGridParent(this)) FFrame->AdjustHeight();
  SetEditRect();
}

// Sets the area in which the window lays out its text. It depends on client size, frame and
// border, so it is sent again after creation, resizing, font changes and on entry. The order of
// the cases matters: the grid rule comes before the frame's, except inside a data inspector.
void TxqCustomMaskEdit::SetEditRect() {
  if (!HandleAllocated()) return;
  TRect r{0, 0, ClientWidth() - 1, ClientHeight() + 1};
  if (BorderStyle() == bsNone && HasGridParent(this) && !HasDataInspectorParent(this)) {
    r.Left = 2;
    // One pixel higher in the library's data grid when it draws no line under its rows.
    auto* grid = dynamic_cast<TxqCustomDBGrid*>(Parent());
    r.Top = grid && grid->InheritsFrom("TxqDBGrid") && !grid->RowLinesVisible() ? 1 : 2;
  } else if (FFrame->Enabled()) {
    FFrame->AdjustEditRect(r);
  } else if (BorderStyle() != bsNone) {
    r.Left = 0;
    r.Top = 0;
  } else {
    r.Left = 1;
    r.Top = 1;
  }
  Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

void TxqCustomMaskEdit::WMSize(TMessage& M) {
  TCustomMaskEdit::WMSize(M);
  SetEditRect();
}

void TxqCustomMaskEdit::WMVScroll(TMessage& M) {
  // Using the scroll bar of an edit hosted by a grid does not move the focus by itself, so it is
  // taken before the scrolling is handled.
  if (Parent() && Parent()->InheritsFrom("TxqCustomDBGrid") && !Focused()) SetFocus();
  TCustomMaskEdit::WMVScroll(M);
}

// ---- TxqDBCustomEdit ----

namespace {

bool InDBGridClass(const TControl* C) { return C->Parent() && C->Parent()->InheritsFrom("TxqCustomDBGrid"); }

// Gives Key to the grid: the grid takes the focus and, when it has it, the key; the key is consumed.
void KeyToGrid(TWinControl* Grid, Word& Key) {
  // The key is copied because the caller's variable is zeroed at once. If the grid cannot take the
  // focus, the key is consumed without reaching it.
  const Word key = Key;
  Key = 0;
  if (!Grid->CanFocus()) return;
  Grid->SetFocus();
  if (Grid->Focused()) Grid->Perform(WM_KEYDOWN, key, 0);
}

std::string TwoDigits(Word Value) { return (Value < 10 ? "0" : "") + std::to_string(Value); }

bool EndsWith(const std::string& S, char C) { return !S.empty() && S.back() == C; }

Integer CountOf(const std::string& S, char C) { return static_cast<Integer>(std::count(S.begin(), S.end(), C)); }

}  // namespace

TxqDBCustomEdit::TxqDBCustomEdit(TComponent* AOwner)
    : TxqCustomMaskEdit(AOwner), FDataLink(std::make_unique<TFieldDataLink>()) {
  // This is the window's own flag, distinct from this class's ReadOnly(), which reports the link's
  // setting. It starts locked and is released by EditingChange, or for an edit without a source by
  // Loaded or UnboundMayEdit.
  TCustomEdit::ReadOnly = true;
  AutoSize = true;
  ControlStyle.Include(csReplicatable);
  FDataLink->Control = this;
  // The callbacks hold a plain pointer to this edit, which is why the destructor takes them off
  // again.
  FDataLink->OnDataChange = [this](TObject*) { DataChange(); };
  FDataLink->OnEditingChange = [this](TObject*) { EditingChange(); };
  FDataLink->OnUpdateData = [this](TObject*) { UpdateData(); };
  UsePictureMask = true;
}

// The callbacks are removed before the link is destroyed, so nothing it sends while closing down
// can reach a half-destroyed edit. Notification tests the link for null because notices may still
// come in after this point.
TxqDBCustomEdit::~TxqDBCustomEdit() {
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnEditingChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
  FDataLink.reset();
  FCanvas.reset();
}

TDataSource* TxqDBCustomEdit::DataSource() const { return FDataLink->DataSource(); }

void TxqDBCustomEdit::SetDataSource(TDataSource* Value) {
  // A new source makes the window read-only until the link says it may edit.
  if (Value && Value != FDataLink->DataSource()) TCustomEdit::ReadOnly = true;
  FDataLink->SetDataSource(Value);
  // Asks to be told when the source is destroyed. Notification then clears the link, which would
  // otherwise keep a dangling pointer.
  if (Value) Value->FreeNotification(this);
}

std::string TxqDBCustomEdit::DataField() const { return FDataLink->FieldName(); }

void TxqDBCustomEdit::SetDataField(const std::string& Value) {
  // Must run before the name changes, since it looks up the old field through DataField().
  if (!ComponentState().Contains(csDesigning)) ResetInheritedMaxLength();
  FDataLink->SetFieldName(Value);
}

TField* TxqDBCustomEdit::Field() const { return FDataLink->Field(); }

bool TxqDBCustomEdit::ReadOnly() const { return FDataLink->ReadOnly(); }

void TxqDBCustomEdit::SetReadOnly(bool Value) {
  FDataLink->SetReadOnly(Value);
  // With a data set attached, making the edit read-only leaves the window flag to EditingChange.
  // During loading the flag is left alone too, and Loaded makes up for that when there is no
  // source.
  if (!ComponentState().Contains(csLoading) && !(Value && FDataLink->DataSet())) TCustomEdit::ReadOnly = Value;
}

TxqDBPicture* TxqDBCustomEdit::Picture() {
  // The settings read through to the data set's entry while the masks come from there; such
  // settings never allow leaving with an invalid value.
  return TxqCustomMaskEdit::Picture();
}

void TxqDBCustomEdit::SetPicture(TxqDBPicture* Value) {
  TxqDBPicture* picture = TxqCustomMaskEdit::Picture();
  picture->Assign(Value);
  // The picture and the field's edit mask exclude each other: the edit mask is emptied while a
  // picture is in use and taken from the field again when there is none.
  if (HasPictureMask() || !Field()) SetEditMask(std::string());
  else SetEditMask(Field()->EditMask());
}

bool TxqDBCustomEdit::GetPictureDataField(TDataSet*& DataSet, std::string& FieldName) const {
  DataSet = FDataLink->DataSet();
  FieldName = FDataLink->FieldName();
  return DataSet != nullptr && !FieldName.empty();
}

// A hook for descendants that show something other than the field's value. A true answer makes a
// painted copy show the mapped text and lets typed characters skip the field's own character test.
bool TxqDBCustomEdit::GetMappedDisplayText(const std::string&, std::string&) { return false; }

// DataChange takes a string field's size only while MaxLength is 0. If the old field had size 20
// and MaxLength is 20, it goes back to 0 so the next field can supply its own. A limit of 10 on
// that field stays, as it differs from the size.
void TxqDBCustomEdit::ResetInheritedMaxLength() {
  TDataSet* ds = FDataLink->DataSet();
  if (MaxLength <= 0 || !ds) return;
  // A size copied from the previous field must not stick to the next one.
  TField* f = ds->FindField(DataField());
  if (f && f->DataType() == ftString && f->Size() == MaxLength) MaxLength = 0;
}

void TxqDBCustomEdit::Loaded() {
  TxqCustomMaskEdit::Loaded();
  ResetInheritedMaxLength();
  // SetReadOnly skips the window flag during loading, and the constructor left it set. Calling it
  // again here unlocks an edit that has no source and is not meant to be read-only.
  if (!DataSource() && !ReadOnly()) SetReadOnly(false);
}

void TxqDBCustomEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TxqCustomMaskEdit::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == DataSource()) SetDataSource(nullptr);
}

// ---- state tests ----

bool TxqDBCustomEdit::IsDataSourceBrowsing() {
  // True when typing must not start an edit: there is a source, its AutoEdit is off, and it is not
  // already editing or inserting. An edit without a source gives false, so callers deal with that
  // case separately.
  TDataSource* source = DataSource();
  return source && !source->AutoEdit && source->State() != dsEdit && source->State() != dsInsert;
}

bool TxqDBCustomEdit::IsDateEdit() const {
  // A field, when there is one, decides by its class, and UnboundDataType is not looked at. The
  // two tests below work the same way.
  if (TField* f = Field()) return dynamic_cast<TDateField*>(f) != nullptr;
  return UnboundDataType == xqEdtDate;
}

bool TxqDBCustomEdit::IsTimeEdit() const {
  if (TField* f = Field()) return dynamic_cast<TTimeField*>(f) != nullptr;
  return UnboundDataType == xqEdtTime;
}

bool TxqDBCustomEdit::IsDateTimeEdit() const {
  if (TField* f = Field()) return dynamic_cast<TDateTimeField*>(f) != nullptr;
  return UnboundDataType == xqEdtDateTime;
}

bool TxqDBCustomEdit::IsMemoField() const {
  auto* blob = dynamic_cast<TBlobField*>(Field());
  return blob && blob->BlobType() == ftMemo;
}

TAlignment TxqDBCustomEdit::EffectiveAlignment() const {
  if (HasDataInspectorParent(const_cast<TxqDBCustomEdit*>(this))) return taLeftJustify;
  if (TField* f = Field()) return static_cast<TAlignment>(f->Alignment());
  return UnboundAlignment;
}

bool TxqDBCustomEdit::IsTransparentFrameActive() const {
  return Frame()->Transparent() && Frame()->IsFrameEffective() &&
         !IsFormDesigning(const_cast<TxqDBCustomEdit*>(this));
}

bool TxqDBCustomEdit::IsInFocusedDBGrid() const {
  // Here the grid itself has the focus, not this edit, so the edit is painted like the grid's
  // selected cell.
  TWinControl* p = Parent();
  return p && p->InheritsFrom("TxqDBGrid") && p->Focused();
}

bool TxqDBCustomEdit::IsAllTextSelected() const {
  // Empty text gives true as well, since 0 equals 0. FillDateTimePart uses this to start from the
  // first part.
  return SelStart() == 0 && SelLength() == static_cast<Integer>(Text().size());
}

// ---- modification ----

void TxqDBCustomEdit::SetModifiedFlag(bool Value) {
  // Setting the flag is refused for read-only fields and links, but clearing it goes through in
  // any case.
  if (Value && ((Field() && Field()->ReadOnly()) || FDataLink->ReadOnly())) return;
  // The link must also know of the change, because it asks for the edit's text only when it has
  // been marked as modified.
  if (Value && DataSource() && DataSource()->State() != dsBrowse) FDataLink->Modified();
  SetModified(Value);
}

bool TxqDBCustomEdit::EditCanModify() {
  TField* f = Field();
  if (!f) return true;
  const bool editing = FDataLink->Edit();
  // The link does not start editing for a calculated or lookup field. Such a field may still be
  // changed if the window is unlocked, the field is not read-only and its data set can be
  // modified.
  if (!editing && !TCustomEdit::ReadOnly && IsCalculatedOrLookupField(f) && !f->ReadOnly())
    return f->DataSet() && f->DataSet()->CanModify();
  return editing;
}

void TxqDBCustomEdit::StartEdit() {
  if (!IsDataSourceBrowsing()) FDataLink->Edit();
}

bool TxqDBCustomEdit::UnboundMayEdit() {
  if (ReadOnly()) return false;
  // Clears the window flag as well, which may still be set from construction or from an earlier
  // source.
  SetReadOnly(false);
  return true;
}

// Undoes the entry. A bound edit reads its field again through the link, and an unbound one
// returns to the text CMEnter saved. The modified flag is cleared last because setting the text
// can reach Change, which sets it for unbound edits.
void TxqDBCustomEdit::Reset() {
  if (Field()) FDataLink->Reset();
  else SetText(FStartValue);
  SelectAll();
  SetModifiedFlag(false);
  if (OnCheckValue) IsValidPictureValue(Text());
}

void TxqDBCustomEdit::Change() {
  // Limited to unbound edits: in a bound one DataChange sets the text too, and that must not count
  // as an entry by the user. There the key and clipboard handlers set the flag.
  if (!ComponentState().Contains(csLoading) && !Field()) SetModifiedFlag(true);
  TxqCustomMaskEdit::Change();
}

void TxqDBCustomEdit::DoValidationError(TField* AField) { LibraryIntl()->DoValidationError(this, AField); }

TRect TxqDBCustomEdit::GetEditClientRect() {
  TRect r = ClientRect();
  // With a client width of 100 and a button of 17, the right edge is 83, or 82 when the frame is
  // on.
  if (GetButtonWidth() > 0 && GetShowButton()) r.Right -= GetButtonWidth() + (Frame()->Enabled() ? 1 : 0);
  return r;
}

// ---- field link ----

void TxqDBCustomEdit::DataChange() {
  TField* f = Field();
  if (!f) {
    FAlignment = taLeftJustify;
    SetEditMask(std::string());
    SetText(ComponentState().Contains(csDesigning) ? Name() : std::string());
    return;
  }
  if (static_cast<TAlignment>(f->Alignment()) != FAlignment) {
    SetText(std::string());
    FAlignment = static_cast<TAlignment>(f->Alignment());
  }
  // The mask is put in place before the text below, so the text is laid out under the current
  // field's mask.
  if (!HasPictureMask()) SetEditMask(f->EditMask());
  if (!ComponentState().Contains(csDesigning) && f->DataType() == ftString && MaxLength == 0) MaxLength = f->Size();
  const bool memo = IsMemoField();
  // While focused and modifiable the edit shows the field's edit form, otherwise its display form.
  // A memo shows its full string in both cases. SetFocused resets the link so that this choice is
  // made again.
  if ((FFocused || memo) && FDataLink->CanModify())
    SetText(memo ? f->AsString() : f->Text());
  else
    SetText(memo ? f->AsString() : f->DisplayText());
}

void TxqDBCustomEdit::EditingChange() { TCustomEdit::ReadOnly = !FDataLink->Editing(); }

// Checks the text and stores it in the field. Checks come before the Modified test, so an
// unchanged text is still validated but not written. Errors raised here stop the record update and
// reach CMExit.
void TxqDBCustomEdit::UpdateData() {
  TField* f = Field();
  if (!f || TCustomEdit::ReadOnly) return;
  if (HasPictureMask()) {
    if (!IsValidPictureValue(Text())) {
      // A handler found for the data set replaces the standard error. If it returns normally, the
      // steps below go on and still store the value.
      if (TxqInvalidValueEvent onInvalid = GetOnInvalidValueEvent(f->DataSet())) onInvalid(f->DataSet(), f);
      else DoValidationError(f);
    }
  } else if (!IsMaskTextBlank()) {
    // Skipped for a mask left blank, so that an empty entry can clear the field further down.
    ValidateEdit();
  }
  if (!Modified()) return;
  const std::string text = GetMaskedText();
  // Comes before the empty test, so an emptied memo is stored as an empty string instead of going
  // through Clear.
  if (IsMemoField()) {
    f->SetAsString(text);
    return;
  }
  // Calculated and lookup fields can be written although the link is not editing, matching what
  // KeyPress and EditCanModify allow.
  if (!FDataLink->Editing() && !IsCalculatedOrLookupField(f)) return;
  if (text.empty()) {
    f->Clear();
    return;
  }
  // Time fields are left out and take their text through the field's own conversion at the end.
  if (dynamic_cast<TDateTimeField*>(f) && !dynamic_cast<TTimeField*>(f)) {
    // A date, or a date and a time: the date by the edit's epoch, the time from the rest. Text that
    // cannot be read raises instead of leaving the field as it was without a word.
    const Integer epoch = EpochYear == 0 ? 1950 : EpochYear;
    Integer pos = 1;
    TDateTime date = 0;
    if (ScanDateEx(text, pos, date, epoch)) {
      TDateTime time = 0;
      // The date scan moves pos to the first character it did not use. A 10-character date leaves
      // pos at 11, so no time follows. Anything left must be a time that runs to the very end of
      // the text.
      if (pos <= static_cast<Integer>(text.size()) &&
          !(ScanTime(text, pos, time) && pos > static_cast<Integer>(text.size())))
        DoValidationError(f);
      // Before day zero the fraction still counts forward within the day, so it is subtracted from
      // a negative date. Date -2 with time 0.25 is -2.25, six in the morning of that day. Adding
      // would give -1.75, which is the evening of the next day.
      f->SetAsDateTime(date < 0 ? date - time : date + time);
      return;
    }
    // An untouched mask is not an error; it falls through to the test below, which clears the
    // field.
    if (!IsMaskTextBlank()) DoValidationError(f);
  }
  if (IsMaskTextBlank()) {
    f->Clear();
    return;
  }
  // Text typed in the display format may hold characters that a plain conversion rejects, so it is
  // parsed with that format. For integer fields the value is rounded to the nearest whole number,
  // so 2.5 becomes 3.
  if (auto* numeric = dynamic_cast<TNumericField*>(f); numeric && !numeric->DisplayFormat().empty()) {
    Extended value = 0;
    if (!ParseFormattedFloat(text, value, numeric->DisplayFormat())) DoValidationError(f);
    if (dynamic_cast<TFloatField*>(f) || dynamic_cast<TBCDField*>(f)) f->SetAsFloat(value);
    else f->SetAsInteger(static_cast<Integer>(std::llround(value)));
    return;
  }
  f->SetText(text);
}

// ---- keys ----

void TxqDBCustomEdit::KeyPress(char& Key) {
  if (auto* grid = dynamic_cast<TCustomGrid*>(Parent())) {
    // The grid sees each character first.
    if (grid->OnKeyPress) grid->OnKeyPress(grid, Key);
    if (Key == 0) return;
  }
  // Read only after the grid's handler has run, as that may have replaced the key.
  Byte ch = static_cast<Byte>(Key);
  if (ch == 9) {
    Key = 0;
    return;
  }
  // Only keys that would alter the text need permission to edit. Other control characters go past
  // this block.
  if (ch >= 32 || ch == 8 || (ch == 13 && WantReturns())) {
    if (!DataSource()) {
      if (!UnboundMayEdit()) {
        Key = 0;
        return;
      }
    } else if (IsDataSourceBrowsing()) {
      Key = 0;
      return;
    } else if (!ReadOnly() && Field() && IsCalculatedOrLookupField(Field())) {
      TDataSet* ds = Field()->DataSet();
      if (Field()->ReadOnly() || !ds || !ds->CanModify()) {
        Key = 0;
        return;
      }
      // The link does not start editing for this kind of field, so the data set is put into edit
      // mode directly and the window is unlocked by hand.
      ds->Edit();
      TCustomEdit::ReadOnly = false;
    }
  }

  // Space in a date or time edit fills in the next part of now.
  if (!(Picture()->AutoFill() && HasPictureMask()) && AutoFillDate && ch == ' ') {
    // Starts editing first, since FillDateTimePart gives up while the window is still read-only.
    // With Ctrl held down, the space is treated as an ordinary character.
    StartEdit();
    if (GetKeyState(VK_CONTROL) >= 0 && FillDateTimePart()) {
      Key = 0;
      if (OnCheckValue) IsValidPictureValue(Text());
      return;
    }
  }

  // The inherited handler reports by zeroing the key, so the original is needed to tell what
  // happened to it.
  const char saved = Key;
  TxqCustomMaskEdit::KeyPress(Key);
  bool consumeAtEnd = false;
  if (Key == 0 && saved != 0) {
    if (ModifiedInKeyPress()) {
      SetModifiedFlag(true);
      return;
    }
    // Neither the picture nor an edit mask used the key, so it was refused and nothing more is
    // done with it.
    if (!IsMasked()) return;
    // The framework's mask typing took the key: the checks below still see it.
    Key = saved;
    // The mask typing has already inserted the character, so the key is zeroed again at the end or
    // it would appear twice.
    consumeAtEnd = true;
  }
  ch = static_cast<Byte>(Key);

  TField* f = Field();
  std::string mapped;
  if (f && ch >= 32 && !GetMappedDisplayText(f->AsString(), mapped)) {
    const bool integer = dynamic_cast<TIntegerField*>(f) != nullptr;
    const bool floating = dynamic_cast<TFloatField*>(f) != nullptr;
    auto* numeric = dynamic_cast<TNumericField*>(f);
    bool refused;
    // With a display format the field's own character test does not apply: digits and signs pass,
    // and a floating field also takes E and the decimal separator. UpdateData later parses the
    // text with the same format.
    if ((integer || floating) && !numeric->DisplayFormat().empty()) {
      const bool sign = Key == '+' || Key == '-' || (Key >= '0' && Key <= '9');
      refused = !(sign || (floating && (Key == 'E' || Key == 'e' || Key == FormatSettings.DecimalSeparator)));
    } else {
      refused = !f->IsValidChar(Key);
    }
    if (refused) {
      MessageBeep(0);
      Key = 0;
      return;
    }
  }

  switch (ch) {
    case 0: break;
    case 9:
      if (InDBGridClass(this)) Key = 0;
      break;
    case 13:
      if (WantReturns()) {
        FDataLink->Edit();
        SetModifiedFlag(true);
      } else if (InDBGridClass(this)) {
        Key = 0;
      }
      break;
    case 27:
      // Escape restores the old value and, inside a grid, hands the focus back to it.
      Reset();
      Invalidate();
      Key = 0;
      if (InDBGridClass(this) && Parent()->CanFocus()) Parent()->SetFocus();
      break;
    default:
      // Codes 8, 22 and 24 are Backspace, Ctrl+V and Ctrl+X, which change the text. Others, such
      // as Ctrl+C, must not start an edit.
      if (ch == 8 || ch == 22 || ch == 24 || ch >= 32) {
        FDataLink->Edit();
        SetModifiedFlag(true);
        // Editing has begun and the flag is set even though the character itself is dropped.
        if (!IsTextEditable()) Key = 0;
      }
      break;
  }
  if (consumeAtEnd) Key = 0;
}

// Adds the next missing piece of the current date or time to the end of the text, one piece for
// each press of the space bar. With month first, a slash as separator and 5 March, empty text
// becomes "3/". A true result means the space is used up.
bool TxqDBCustomEdit::FillDateTimePart() {
  const bool dateEdit = IsDateEdit(), timeEdit = IsTimeEdit();
  if (TCustomEdit::ReadOnly || !(dateEdit || timeEdit || IsDateTimeEdit())) return false;
  const Integer length = static_cast<Integer>(Text().size());
  const bool all = IsAllTextSelected();
  // Pieces are added at the end only, so the caret must be there, unless all the text is selected
  // and is to be replaced.
  if (!all && SelStart() != length) return false;
  if (ReadOnly()) {
    MessageBeep(0);
    return false;
  }
  std::string s = all ? std::string() : Text();
  Word year, month, day, hour, minute, second, msec;
  DecodeDateTime(Now(), year, month, day, hour, minute, second, msec);
  if (IsDataSourceBrowsing()) return true;
  FDataLink->Edit();

  const TFormatSettings& fs = FormatSettings;
  const char dateSep = fs.DateSeparator, timeSep = fs.TimeSeparator;
  auto finish = [this](const std::string& Value) {
    SetText(Value);
    SetSelStart(static_cast<Integer>(Value.size()));
    SetSelLength(0);
    SetModifiedFlag(true);
    return true;
  };
  // The order matters: the date parts come before the time parts, which the comparisons with pYear
  // use, and the numbers from the position helpers are read on the same scale.
  enum { pDay, pMonth, pYear, pHour, pMinute, pSecond, pAmPm };
  Integer part;
  // Complete means two separators with something after the second: "3/5/2024" is complete, "3/5/"
  // is not.
  const bool dateComplete = CountOf(s, dateSep) >= 2 && !EndsWith(s, dateSep);
  if (timeEdit) {
    part = GetTimePartAtPos(SelStart(), s);
  } else if (all) {
    switch (GetDateOrder(fs.ShortDateFormat)) {
      case TDateOrder::doMDY: part = pMonth; break;
      case TDateOrder::doDMY: part = pDay; break;
      default: part = pYear; break;
    }
  } else if (!dateComplete && !EndsWith(s, dateSep)) {
    // A part typed without its separator gets that first, so "3" becomes "3/" and the next space
    // adds the following part.
    return finish(s + dateSep);
  } else {
    part = GetDateTimePartAtPos(SelStart(), s);
  }
  // The helper can still name a date part when the date is finished or when only a time is wanted.
  // Filling then goes on with the hour.
  if ((dateComplete || timeEdit) && part <= pYear) part = pHour;

  std::string lowerFormat = LowerCase(fs.ShortDateFormat);
  if (part <= pYear) {
    if (part == pDay) s += lowerFormat.find("dd") != std::string::npos ? TwoDigits(day) : std::to_string(day);
    else if (part == pMonth) s += lowerFormat.find("mm") != std::string::npos ? TwoDigits(month) : std::to_string(month);
    else s += fs.ShortDateFormat.find("yyyy") != std::string::npos ? std::to_string(year) : TwoDigits(year % 100);
    // A separator follows the first and second part but not the third: "3/5/" already has two, so
    // the year ends the date.
    if (!s.empty() && !EndsWith(s, dateSep) && CountOf(s, dateSep) < 2) s += dateSep;
    return finish(s);
  }
  if (dateEdit) return finish(s);
  const bool twelveHour = !fs.TimeAMString.empty();
  bool timeComplete;
  // With a 12-hour clock the time is complete once a marker's first letter stands in the text.
  // Otherwise it takes two separators and something after the last one.
  if (twelveHour) {
    const std::string upper = UpperCase(s);
    const auto has = [&](const std::string& Marker) {
      return !Marker.empty() && upper.find(static_cast<char>(std::toupper(static_cast<Byte>(Marker[0])))) != std::string::npos;
    };
    timeComplete = has(fs.TimeAMString) || has(fs.TimePMString);
  } else {
    timeComplete = CountOf(s, timeSep) >= 2 && !EndsWith(s, timeSep);
  }
  if (timeComplete) return finish(s);
  // The seconds are already there, so the AM or PM marker is the next piece.
  if (CountOf(s, timeSep) >= 2 && !EndsWith(s, timeSep) && part == pSecond) part = pAmPm;
  // A date needs a space before the hour, and adding it uses up one key press.
  if (!timeEdit && part == pHour && !EndsWith(s, ' ')) return finish(s + ' ');
  if (part == pMinute && !EndsWith(s, timeSep)) return finish(s + timeSep);
  switch (part) {
    case pHour:
      // On a 12-hour clock, hour 0 becomes 12 and hour 13 becomes 1.
      s += std::to_string(twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour);
      s += timeSep;
      break;
    case pMinute:
      s += TwoDigits(minute);
      s += timeSep;
      break;
    case pSecond: s += TwoDigits(second); break;
    case pAmPm:
      if (!EndsWith(s, ' ')) s += ' ';
      s += hour >= 12 ? "PM" : "AM";
      break;
    default: break;
  }
  return finish(s);
}

// Decides whether a key belongs to the grid or to the edit, and sends it off if it is the grid's.
// The cast is unchecked, so the parent must be a TCustomGrid, as KeyDown makes sure.
bool TxqDBCustomEdit::PassKeyToGrid(Word& Key, TShiftState Shift) {
  auto* grid = static_cast<TCustomGrid*>(Parent());
  const bool ctrl = Shift.Contains(ssCtrl);
  const bool alwaysEditor = grid->InheritsFrom("TxqDBGrid") && grid->Options().Contains(goAlwaysShowEditor);
  const bool inspector = HasDataInspectorParent(this);
  const Integer length = static_cast<Integer>(Text().size());
  const Integer selStart = SelStart(), selEnd = SelStart() + SelLength();
  bool passes = false;
  switch (Key) {
    // Once the text is modified, Escape stays here, where KeyPress uses it to restore the old
    // value.
    case VK_ESCAPE: passes = !Modified(); break;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_UP:
    case VK_DOWN: passes = !Shift.Contains(ssAlt); break;
    case VK_HOME:
    case VK_LEFT:
      // Moving left leaves the cell only from the start of the text or when all of it is selected.
      // For text of length 4 that means a selection from 0 to 0 or 0 to 4. In a masked edit 0 to 1
      // counts too, as it keeps the character at the caret selected.
      passes = alwaysEditor && (ctrl || (selStart == 0 && (selEnd == 0 || selEnd == length || (selEnd == 1 && IsMasked()))));
      break;
    case VK_END:
    case VK_RIGHT: passes = alwaysEditor && (ctrl || (selEnd == length && (selStart == selEnd || selStart == 0))); break;
    // Shift+Insert is paste and stays with the edit.
    case VK_INSERT: passes = !Shift.Contains(ssShift); break;
    case VK_DELETE: passes = ctrl; break;
    default: break;
  }
  if (!IsTextEditable() && (Key == VK_END || Key == VK_HOME || Key == VK_LEFT || Key == VK_RIGHT)) passes = true;
  // Comes last so that it overrides the rules above: in a data inspector, left and right stay with
  // the edit.
  if (inspector && (Key == VK_LEFT || Key == VK_RIGHT)) passes = false;
  if (!passes) return false;
  KeyToGrid(grid, Key);
  return true;
}

void TxqDBCustomEdit::KeyDown(Word& Key, TShiftState Shift) {
  if (auto* grid = dynamic_cast<TCustomGrid*>(Parent())) {
    // With part of a memo selected, the navigation keys keep working on the selection instead of
    // moving the grid.
    const bool partlySelectedMemo = IsMemoField() && SelLength() > 0 && !IsAllTextSelected();
    if (!partlySelectedMemo) {
      if (PassKeyToGrid(Key, Shift)) return;
      if (Key == VK_F2) {
        if (grid->OnKeyDown) grid->OnKeyDown(grid, Key, Shift);
        // The grid's handler may have changed or consumed the key, so it is tested again.
        if (Key == VK_F2 && IsTextEditable()) {
          Perform(EM_SETSEL, static_cast<WPARAM>(-1), 0);
          SetSelLength(0);
        }
        return;
      }
    }
    const bool active = Screen && Screen->ActiveControl() == this;
    if (Key != 0 && grid->OnKeyDown && (active || (Key != VK_RETURN && Key != VK_TAB))) grid->OnKeyDown(grid, Key, Shift);
    if (Key == 0) return;
  }
  TxqCustomMaskEdit::KeyDown(Key, Shift);
  // Delete and Shift+Insert change the text without passing through KeyPress, so permission and
  // edit mode have to be dealt with here.
  if (Key == VK_DELETE || (Key == VK_INSERT && Shift.Contains(ssShift))) {
    if (!DataSource()) {
      if (!ReadOnly()) SetReadOnly(false);
    } else if (IsDataSourceBrowsing()) {
      Key = 0;
    } else {
      FDataLink->Edit();
      SetModifiedFlag(true);
    }
  }
}

// Sees a key before it is handled as an ordinary key press and decides who gets it. A Result of 1
// marks the key as dealt with.
void TxqDBCustomEdit::CNKeyDown(TMessage& M) {
  if (ComponentState().Contains(csDesigning)) {
    TxqCustomMaskEdit::CNKeyDown(M);
    return;
  }
  const Word key = static_cast<Word>(M.WParam);
  const bool ctrl = GetKeyState(VK_CONTROL) < 0;
  if (WantReturns() && key == VK_RETURN) {
    // A plain Enter stays with the edit (a new line, never the form's default button); Ctrl+Enter
    // is the form's.
    M.Result = 0;
    if (ctrl)
      if (TCustomForm* form = GetParentForm(); form && form->Perform(CM_DIALOGKEY, VK_RETURN, 0) != 0)
        M.Result = 1;
    return;
  }
  if (auto* grid = dynamic_cast<TCustomGrid*>(Parent())) {
    if (key == VK_RETURN || (key == VK_TAB && grid->Options().Contains(goTabs))) {
      // KeyToGrid zeroes the key it is given, so it gets a copy.
      Word k = key;
      KeyToGrid(grid, k);
      M.Result = 1;
      return;
    }
  }
  const bool multiLine = HandleAllocated() && (GetWindowLong(Handle(), GWL_STYLE) & ES_MULTILINE) != 0;
  if (multiLine && !BehaviorSwitches[3] && (key == VK_RETURN || key == VK_ESCAPE) &&
      (!Modified() || (key == VK_RETURN && !WantReturns())) && Parent() && Parent()->HandleAllocated()) {
    // A multi-line edit offers Enter and Escape to its parent first.
    const LRESULT answer = SendMessage(Parent()->Handle(), CN_KEYDOWN, M.WParam, M.LParam);
    // The parent's answer is final for Escape only. Enter goes on to the inherited handling
    // whatever the parent replied.
    if (answer != 0 && key == VK_ESCAPE) {
      M.Result = 1;
      return;
    }
  }
  TxqCustomMaskEdit::CNKeyDown(M);
}

// ---- focus ----

void TxqDBCustomEdit::SetFocused(bool Value) {
  if (FFocused == Value) return;
  FFocused = Value;
  if (EffectiveAlignment() != taLeftJustify && !IsMasked()) Invalidate();
  // The link's reset leads to DataChange, which picks edit or display text by FFocused, so the
  // flag must be set before this. It also discards typed text, so CMExit updates the record before
  // it calls here.
  if (Field()) FDataLink->Reset();
  else if (Focused()) SetText(FStartValue);
}

void TxqDBCustomEdit::WMSetFocus(TMessage& M) {
  TxqCustomMaskEdit::WMSetFocus(M);
  // A text that takes no typing shows no caret.
  if (!IsTextEditable()) HideCaret(Handle());
}

void TxqDBCustomEdit::CMEnter(TMessage& M) {
  SetEditRect();
  // Must be saved before SetFocused, which writes FStartValue back into an unbound edit.
  if (!Field()) FStartValue = Text();
  SetFocused(true);
  TxqCustomMaskEdit::CMEnter(M);
  if (!IsTextEditable()) Invalidate();
  if (IsTransparentFrameActive()) {
    Frame()->TransparentWindow = false;
    Invalidate();
  }
  if (Frame()->Enabled()) Invalidate();
}

void TxqDBCustomEdit::DoEnter() {
  TxqCustomMaskEdit::DoEnter();
  Picture();
  if (Parent() && Parent()->InheritsFrom("TxqDBGrid")) SelectAll();
  // From here on, Modified in an unbound edit means changed since it was entered.
  if (!Field()) SetModified(false);
}

void TxqDBCustomEdit::CMExit(TMessage& M) {
  const bool wasModified = Modified();
  try {
    // Calls UpdateData for a modified edit, and a failed check there throws. This has to happen
    // before the focus state changes, because that reads the field again and would lose the typed
    // text.
    FDataLink->UpdateRecord();
  } catch (...) {
    // The record keeps its error: the edit keeps the focus, its text selected and still modified.
    SelectAll();
    SetFocus();
    SetModified(wasModified);
    throw;
  }
  TxqCustomMaskEdit::CMExit(M);
  // The inherited exit runs DoExit, which may have refused to let go and taken the focus back. The
  // edit then stays in its focused state.
  if (!ExitBlocked()) {
    SetFocused(false);
    SetSelStart(0);
    SetSelLength(0);
  }
  if (!IsTextEditable()) Invalidate();
  if (IsTransparentFrameActive()) {
    Frame()->TransparentWindow = true;
    Invalidate();
  }
  if (Frame()->Enabled()) {
    Invalidate();
    InvalidateTransparentParents(this);
  }
}

void TxqDBCustomEdit::CMFontChanged(TMessage& M) {
  TxqCustomMaskEdit::CMFontChanged(M);
  if (!(Owner() && Owner()->ComponentState().Contains(csLoading))) SetEditRect();
}

void TxqDBCustomEdit::CMTextChanged(TMessage& M) {
  // A transparent edit does not erase its own background, so what lies behind it must be redrawn
  // or the old text would show through the new.
  if (IsTransparentFrameActive() && !FFocused) Frame()->RefreshBackground(false, true);
  TxqCustomMaskEdit::CMTextChanged(M);
}

// The pointer is lent out; the edit still owns the link and destroys it with itself.
void TxqDBCustomEdit::CMGetDataLink(TMessage& M) { M.Result = reinterpret_cast<LRESULT>(FDataLink.get()); }

void TxqDBCustomEdit::WndProc(TMessage& M) {
  if (M.Msg == WM_VSCROLL && !FFocused && IsTransparentFrameActive() && CanFocus()) SetFocus();
  TxqCustomMaskEdit::WndProc(M);
}

void TxqDBCustomEdit::WMEraseBkgnd(TMessage& M) {
  if (IsPaintCopyInDataInspector(this) || (IsTransparentFrameActive() && !FFocused)) {
    // A result of 1 tells Windows the background is done, so what the parent or the grid has
    // already painted there stays visible.
    M.Result = 1;
    return;
  }
  TxqCustomMaskEdit::WMEraseBkgnd(M);
}

// ---- mouse ----

void TxqDBCustomEdit::DoMouseEnter() {
  try {
    if (OnMouseEnter) OnMouseEnter(this);
  } catch (const Exception&) {
    return;  // a failing handler ends the handling, as the framework's events do
  }
  if (Frame()->IsFrameEffective() && !FFocused && Frame()->MouseEnterSameAsFocus) Frame()->InvalidateFrame();
}

void TxqDBCustomEdit::DoMouseLeave() {
  try {
    if (OnMouseLeave) OnMouseLeave(this);
  } catch (const Exception&) {
    return;
  }
  if (Frame()->IsFrameEffective() && !FFocused && Frame()->MouseEnterSameAsFocus) {
    if (IsTransparentFrameActive()) Frame()->TransparentWindow = true;
    Frame()->InvalidateFrame();
  }
}

void TxqDBCustomEdit::CMMouseEnter(TMessage& M) {
  TxqCustomMaskEdit::CMMouseEnter(M);
  DoMouseEnter();
}

void TxqDBCustomEdit::CMMouseLeave(TMessage& M) {
  // The window layer reports no leave while the pointer moves onto a child (a combo's button), so
  // every leave here is one out of the client area.
  TxqCustomMaskEdit::CMMouseLeave(M);
  DoMouseLeave();
}

// ---- clipboard ----

void TxqDBCustomEdit::WMPaste(TMessage& M) {
  const std::string before = Text();
  const Integer caret = SelStart();
  if (!DataSource()) {
    if (!UnboundMayEdit()) return;
  } else if (IsDataSourceBrowsing()) {
    return;
  }
  // The window is read-only until the link is editing, so this has to come before the inherited
  // paste.
  StartEdit();
  TxqCustomMaskEdit::WMPaste(M);
  SetModifiedFlag(true);
  // If the caret ended up at the start, it is put behind the inserted text. With the caret at 3
  // and the text growing from 6 to 8 characters, it goes to 5.
  if (SelStart() == 0)
    SetSelStart(caret + static_cast<Integer>(Text().size()) - static_cast<Integer>(before.size()));
  if (OnCheckValue) IsValidPictureValue(Text());
}

// As with paste, editing starts before the window acts, because a read-only window would ignore
// the cut. The new text is checked once it is in place.
void TxqDBCustomEdit::WMCut(TMessage& M) {
  if (IsDataSourceBrowsing()) return;
  StartEdit();
  TxqCustomMaskEdit::WMCut(M);
  SetModifiedFlag(true);
  if (OnCheckValue) IsValidPictureValue(Text());
}

void TxqDBCustomEdit::WMUndo(TMessage& M) {
  if (IsDataSourceBrowsing()) return;
  StartEdit();
  TxqCustomMaskEdit::WMUndo(M);
  SetModifiedFlag(true);
}

// ---- window ----

void TxqDBCustomEdit::CreateParams(TCreateParams& Params) {
  TxqCustomMaskEdit::CreateParams(Params);
  if (Frame()->Enabled()) Params.Style &= ~WS_BORDER;
  // The area left for text beside the button, used to find out whether the edit has the height of
  // a single line only.
  TRect r{0, 0, Width() - GetButtonWidth(), Height()};
  HDC dc = GetDC(0);
  const bool singleLine = IsSingleLineRect(dc, r);
  ReleaseDC(0, dc);
  if (singleLine) {
    // Wrapping in a one-line edit would push text onto a second line out of sight, so sideways
    // scrolling is put back.
    if (WordWrap()) Params.Style |= ES_AUTOHSCROLL;
    // Multi-line edit windows do not hide their text behind a password character, so that style
    // has to go.
    if (PasswordChar && (BorderStyle() == bsNone || Frame()->Enabled())) Params.Style &= ~ES_MULTILINE;
  }
  Params.ExStyle &= ~WS_EX_RIGHT;
  if (IsTransparentFrameActive() && Frame()->TransparentWindow) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TxqDBCustomEdit::CreateWnd() {
  TxqCustomMaskEdit::CreateWnd();
  // A parent that clips its children would leave the area under a transparent edit unpainted.
  if (IsTransparentFrameActive() && Parent()) RemoveClipChildrenStyle(Parent());
}

// ---- painting ----

void TxqDBCustomEdit::PaintText(TCanvas* Canvas, const TRect& Rect, Integer X, Integer Y, const std::string& Text) {
  // Used only when OwnerDrawsText() says so; a descendant can draw its text differently here.
  Canvas->TextRect(Rect, X, Y, Text);
}

void TxqDBCustomEdit::DrawFrame(TCanvas* Canvas) { DrawEditFrame(this, Frame(), Canvas, FFocused); }

void TxqDBCustomEdit::PaintWindow(HDC DC) {
  const bool copy = ControlState.Contains(csPaintCopy);
  const bool frameOn = Frame()->IsFrameEffective();
  // The window paints only a plain or focused edit that takes typing. Everything else is drawn
  // here: other alignments and frames without focus, text that cannot be typed in, the selected
  // cell of a focused grid, and copies painted for other records.
  const bool self = ((EffectiveAlignment() != taLeftJustify || frameOn) && !FFocused) || !IsTextEditable() ||
                    IsInFocusedDBGrid() || copy;
  if (!self) {
    TxqCustomMaskEdit::PaintWindow(DC);
    if (frameOn) {
      TControlCanvas canvas;
      canvas.Control = this;
      // The device context belongs to the caller, so the canvas only borrows it and must let go
      // before it is destroyed.
      canvas.BindDC(DC);
      DrawFrame(&canvas);
      canvas.Unbind();
    }
    return;
  }
  PaintSelf(DC, copy);
}

// Draws the edit in layers: background, highlight, text, frame and last the focus outline. Later
// layers cover earlier ones, so their order must stay. The canvas is created once and kept, but it
// holds the device context for this call only.
void TxqDBCustomEdit::PaintSelf(HDC DC, bool Copy) {
  if (!FCanvas) {
    FCanvas = std::make_unique<TControlCanvas>();
    FCanvas->Control = this;
  }
  TCanvas* canvas = FCanvas.get();
  FCanvas->BindDC(DC);
  const bool grid = HasGridParent(this);
  const bool copyInGrid = Copy && grid;
  const bool inspector = HasDataInspectorParent(this);
  const bool frameOn = Frame()->IsFrameEffective();
  const bool transparent = IsTransparentFrameActive();
  const TAlignment alignment = EffectiveAlignment();
  canvas->Font()->Assign(Font());
  if (!Enabled() && Color() != clGrayText) canvas->Font()->SetColor(clGrayText);
  else if (copyInGrid) canvas->Font()->SetColor(static_cast<TColor>(GetTextColor(DC)));
  else if (grid) canvas->Font()->SetColor(static_cast<TControl*>(Parent())->Font()->Color());
  TRect r = ClientRect();
  const bool dbGridParent = Parent() && Parent()->InheritsFrom("TxqDBGrid");
  if (BorderStyle() == bsSingle && dbGridParent && !Copy) {
    canvas->Brush()->SetColor(clWindowFrame);
    canvas->FrameRect(r);
  }
  InflateRect(r, -1, -1);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(Color());
  // A transparent edit or a copy inside a grid skips the fill, because the background is already
  // there.
  if (!transparent && !copyInGrid) {
    if (Frame()->Enabled() && !FFocused && Frame()->NonFocusColor != clNone) {
      canvas->Brush()->SetColor(Frame()->NonFocusColor);
      canvas->FillRect(ClientRect());
    } else {
      canvas->FillRect(r);
    }
  }
  TRect textRect = GetShowButton() && !copyInGrid ? GetEditClientRect() : ClientRect();
  InflateRect(textRect, -1, -1);

  std::string text;
  TField* f = Field();
  const bool memo = IsMemoField();
  // A copy stands for another record, so its text comes from the field and not from this edit's
  // window.
  if (Copy && f) {
    if (!GetMappedDisplayText(f->AsString(), text)) text = memo ? f->AsString() : f->DisplayText();
  } else {
    text = memo && f ? f->AsString() : Text();
  }

  const bool highlight = !Copy && (IsInFocusedDBGrid() || (!IsTextEditable() && Focused() && !GetDroppedDown()));
  if (highlight) {
    canvas->Brush()->SetColor(clHighlight);
    canvas->Font()->SetColor(clHighlightText);
    if (IsInFocusedDBGrid())
      if (auto* dbGrid = dynamic_cast<TxqCustomDBGrid*>(Parent()))
        dbGrid->CalcCellColors(f, TGridDrawState{}, canvas->Brush(), canvas->Font(), true);
  }

  Integer top;
  if (inspector) top = 1;
  else if (grid) {
    auto* dbGrid = dynamic_cast<TxqCustomDBGrid*>(Parent());
    top = dbGrid && dbGrid->InheritsFrom("TxqDBGrid") && dbGrid->RowLinesVisible() ? 2 : 1;
  }
  else top = 1;
  Integer left = grid ? 2 : top + 1;
  if (frameOn) Frame()->GetTextOffsets(left, top, FFocused);
  const Integer textWidth = canvas->TextWidth(text);
  if (alignment == taRightJustify) {
    Integer right;
    if (copyInGrid) right = ClientRect().Right;
    else if (GetShowButton()) right = GetTextAreaRight() - (Frame()->Transparent() ? 1 : 0);
    else right = textRect.Right;
    // Placed by its measured width from the right edge: with right at 99, a width of 40 and top at
    // 1, the text starts at 57.
    left = right - textWidth - top - 1;
    if (frameOn) left -= Frame()->NonFocusTextOffsetX;
  } else if (alignment == taCenter) {
    // For a text area from 1 to 99 and a width of 40, the text starts at 30.
    left = (textRect.Left + textRect.Right - textWidth) / 2;
  }
  if (PasswordChar) text.assign(text.size(), PasswordChar);
  Integer x = left, y = top;
  if (Copy) x = inspector ? left - 1 : grid ? left : left - 1;
  --x;
  --y;
  Integer flags = 0;
  if (WordWrap()) flags |= 4;
  if (copyInGrid || (transparent && !FFocused)) flags |= 0x10;
  if (!FFocused) {
    if (transparent && Frame()->NonFocusTransparentFontColor != clNone)
      canvas->Font()->SetColor(Frame()->NonFocusTransparentFontColor);
    else if (!transparent && Frame()->Enabled() && Frame()->NonFocusFontColor != clNone)
      canvas->Font()->SetColor(Frame()->NonFocusFontColor);
  }
  if (highlight) canvas->FillRect(textRect);
  if (frameOn && FFocused) {
    // A focused frame takes its own space at both sides, one pixel for thin styles and two for
    // others, so the text area shrinks before drawing.
    InflateRect(textRect, TxqEditFrame::IsThinFrameStyle(Frame()->FocusStyle) ? -1 : -2, 0);
    x = 1;
    y = 0;
  }
  if (OwnerDrawsText()) PaintText(canvas, textRect, x, y, text);
  else DrawControlText(canvas, textRect, x, y, text, alignment, flags);
  if (frameOn) DrawFrame(canvas);
  if (highlight) {
    TRect outline = GetEditClientRect();
    if (BorderStyle() == bsSingle) {
      outline.Top += 1;
      outline.Bottom -= 1;
      outline.Left += 1;
    }
    if (!(frameOn && FFocused)) {
      if (grid) outline = GetEditClientRect();
      else outline.Right -= 1;
    }
    canvas->Brush()->SetColor(clHighlight);
    canvas->FrameRect(outline);
    canvas->Font()->SetColor(clHighlightText);
    canvas->DrawFocusRect(outline);
  }
  // The canvas outlives this call but the device context may not, so it must not stay bound.
  FCanvas->Unbind();
}
