/*
 * Checks an edit's text against a picture mask as keys arrive, after a paste, after Delete and on
 * leaving, and shapes the edit window. The settings object answers each question for mask and
 * auto-fill afresh, from the bound data set's list if there is one and otherwise from its own
 * fields, so the edit keeps no copy. A typed character is merged into the current text, matched as
 * a whole and, if accepted, written back in place of the key. The wrap, return and scroll bar
 * flags act only when the window is created, so changing one rebuilds an existing window.
 */
#include "controls/xqdbedit.h"

#include "controls/Xqcommon.h"
#include "controls/Xqpict.h"
#include "controls/xqframe.h"
#include "framework/db/DataSet.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/TypInfo.h"

namespace {

[[maybe_unused]] const bool gRegistered = [] {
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
    return new TxqDBPicture(Edit);
  };
  return true;
}();

// The picture's verdict on Text (which auto-fill may complete).
TxqPicResult MatchPicture(const std::string& Mask, bool AutoFill, std::string& Text) {
  TxqPictureValidator validator(Mask, AutoFill);
  return static_cast<TxqPicResult>(validator.Picture(Text, AutoFill));
}

}  // namespace

// ---- TxqDBPicture ----

TxqDBPicture::TxqDBPicture(TComponent* Edit) : FEdit(Edit) {}

// Callers must go by the result, not by DataSet: a bound data set without a masks list gives False
// with DataSet already filled in. A nil FEdit, or one of another class, fails the cast and also
// gives False.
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
  // A mask held by the Paradox table wins: the new value is dropped with a warning and
  // FPictureMask stays as it was.
  if (fromDataSet && !GetParadoxPictureMask(ds, field).empty()) {
    MessageDlg("Picture mask already defined in Paradox table. ", mtWarning, mbOK, 0);
    return;
  }
  // Kept even when the value is also written to the data set, so it is there once the settings no
  // longer take their mask from the list.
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
  // A field without a mask in the list falls back to the edit's own flag.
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

// With masks from the data set a failing text always holds the focus; the stored flag counts only
// for the edit's own mask.
bool TxqDBPicture::AllowInvalidExit() const { return MasksFromDataSet() ? false : FAllowInvalidExit; }

void TxqDBPicture::SetAllowInvalidExit(bool Value) {
  if (!MasksFromDataSet()) FAllowInvalidExit = Value;
}

// Reads the source through its getters, so a mask the source takes from its data set arrives as a
// plain value, and writes through the setters, which may pass it on to this edit's data set.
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

// Defined here because the header only forward-declares TxqEditFrame, and unique_ptr needs the
// complete type to delete it.
TxqCustomMaskEdit::~TxqCustomMaskEdit() = default;

// Without a handle nothing is lost: CreateParams reads the flags when the window is first made.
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

bool TxqCustomMaskEdit::GetPictureDataField(TDataSet*& DataSet, std::string& FieldName) const {
  DataSet = nullptr;
  FieldName.clear();
  return false;
}

bool TxqCustomMaskEdit::HasPictureMask() const { return UsePictureMask && !FPicture->PictureMask().empty(); }

bool TxqCustomMaskEdit::IsValidPictureValue(const std::string& Text) {
  bool result = true;
  if (!Text.empty() && HasPictureMask()) {
    // The picture may complete this copy, but the caller's text is not changed. Only picComplete
    // passes; picIncomplete counts as a failure.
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
  FSetModifiedInChange = true;
  SetText(Text);
  SetModified(true);
  FSetModifiedInChange = false;
}

void TxqCustomMaskEdit::KeyPress(char& Key) {
  // The inherited handler goes first; if it sets Key to 0, PictureKeyPress leaves the key alone.
  TCustomMaskEdit::KeyPress(Key);
  FModifiedInKeyPress = false;
  if (HasPictureMask()) PictureKeyPress(Key);
  if (!FWantReturns && Key == '\r') Key = 0;
}

void TxqCustomMaskEdit::PictureKeyPress(char& Key) {
  const unsigned char u = static_cast<unsigned char>(Key);
  if (u == 0) return;
  const std::string text = Text();
  const Integer selStart = SelStart();
  const Integer selLength = SelLength();
  if (u == 8) {
    StartEdit();
    // Key is left as it is, so the edit does the deleting itself; this only works out the
    // resulting text for the event. With "abc", the caret at 2 and no selection, "ac" is checked.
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
  // Kept within the text because substr throws when its start lies past the end.
  const size_t afterSelection = static_cast<size_t>(std::min(length, selStart + selLength));
  const std::string before = text.substr(0, static_cast<size_t>(selStart));
  const std::string rest = text.substr(afterSelection);
  std::string candidate = before + Key + rest;
  // A key that replaces a selection without lengthening the text goes on to the picture even at
  // the limit. With MaxLength 5, five characters and one of them selected, the candidate is still
  // 5 long.
  if (MaxLength > 0 && static_cast<Integer>(candidate.size()) > MaxLength &&
      length < static_cast<Integer>(candidate.size()))
    return;

  const std::string mask = FPicture->PictureMask();
  const bool autoFill = FPicture->AutoFill();
  TxqPicResult result = MatchPicture(mask, autoFill, candidate);
  if (result == picError && autoFill && !BehaviorSwitches[0]) {
    // A literal blank the user did not type: retry with a space in the key's place.
    std::string spaced = before + ' ' + rest;
    // This match may alter spaced, so the string is rebuilt before the real try. For "ab" and the
    // key c, "ab " is probed first and then "ab c" is matched.
    if (MatchPicture(mask, autoFill, spaced) != picError) {
      spaced = before + ' ' + Key + rest;
      candidate = spaced;
      result = MatchPicture(mask, autoFill, candidate);
    }
  }

  const bool wholeSelected = selLength > 0 && selLength == length;
  // Counts auto-filled characters too: if typing 3 after "12" yields "123-", growth is 2 and the
  // caret moves from 2 to 4. Replacing a selection can make it zero or negative, which is why the
  // caret then advances by 1.
  const Integer growth = static_cast<Integer>(candidate.size()) - length;
  bool passes = true;
  switch (result) {
    case picComplete:
    case picIncomplete: {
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
      // The whole text has been set already; passing the key on would insert it a second time.
      Key = 0;
      FModifiedInKeyPress = true;
      if (result == picIncomplete) {
        Perform(EM_SCROLLCARET, 0, 0);
        passes = false;
      }
      break;
    }
    case picError:
      // At the end of the text a failing key is swallowed with a beep and no event is fired. With
      // "1234" and the caret at 2, 2 < 4 holds, so the key goes through and the event reports a
      // failure.
      if (selStart + selLength < length) {
        passes = false;  // the edit takes the key in the middle of the text
        break;
      }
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
  // Delete sends no character, so KeyPress never sees it; by key release the text has already
  // changed.
  if (Key == VK_DELETE && OnCheckValue) IsValidPictureValue(Text());
}

void TxqCustomMaskEdit::DefaultHandler(TMessage& M) {
  // The inherited handler does the paste, so Text() below is the result. The match outcome is not
  // used: a failing text stays in the edit for now.
  TCustomMaskEdit::DefaultHandler(M);
  if (M.Msg == WM_PASTE && HasPictureMask()) {
    // A pasted text is completed by the picture as typing would.
    std::string text = Text();
    MatchPicture(FPicture->PictureMask(), FPicture->AutoFill(), text);
    if (text != Text()) SetTextModified(text);
  }
}

void TxqCustomMaskEdit::DoExit() {
  TCustomMaskEdit::DoExit();
  FExitBlocked = false;
  // The validity check stands before AllowInvalidExit so that OnCheckValue fires even where
  // leaving is allowed.
  if (HasPictureMask() && Modified() && !IsValidPictureValue(Text()) && !FPicture->AllowInvalidExit()) {
    SelectAll();
    SetFocus();
    // An unmodified text is not checked on exit, so the flag must stay set for the next attempt to
    // be checked again.
    SetModified(true);
    MessageBeep(0);
    FExitBlocked = true;
  }
}

// Literals are found by position, and characters past the mask's end are kept. With a literal at
// index 3 and blank "_", "12_-4_" becomes "12_4_", is trimmed to "12_4" and comes back as "12 4".
// A reversed mask is trimmed at the front instead.
std::string TxqCustomMaskEdit::StripMaskLiterals(const std::string& Text) const {
  const TEditMask mask(EditMask());
  const auto& positions = mask.Positions();
  std::string s;
  for (size_t i = 0; i < Text.size(); ++i)
    if (i >= positions.size() || positions[i].Type != mcLiteral) s += Text[i];
  const char blank = mask.Blank();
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

bool TxqCustomMaskEdit::IsMaskTextBlank() const {
  if (HasPictureMask() || EditMask().empty()) return false;
  std::string s = StripMaskLiterals(EditText());
  // Typed spaces survive the stripping when the mask's blank is another character, yet they still
  // count as nothing entered.
  const size_t last = s.find_last_not_of(' ');
  return last == std::string::npos;
}

void TxqCustomMaskEdit::CreateParams(TCreateParams& Params) {
  TCustomMaskEdit::CreateParams(Params);
  Params.Style &= ~(ES_AUTOVSCROLL | ES_WANTRETURN);
  // A borderless edit is made multi-line even without word wrap, because Windows honours
  // EM_SETRECTNP only in multi-line edits.
  if (BorderStyle() == bsNone || FWordWrap) Params.Style |= ES_MULTILINE;
  if (FWordWrap) {
    // A multi-line edit wraps its lines only when horizontal auto-scroll is off.
    Params.Style &= ~ES_AUTOHSCROLL;
    Params.Style |= ES_AUTOVSCROLL;
  }
  if (FWantReturns) Params.Style |= ES_WANTRETURN;
  if (FShowVertScrollBar) Params.Style |= WS_VSCROLL;
}

void TxqCustomMaskEdit::CreateWnd() {
  TCustomMaskEdit::CreateWnd();
  if (BorderStyle() == bsNone && AutoSize && !HasGridParent(this)) FFrame->AdjustHeight();
  SetEditRect();
}

void TxqCustomMaskEdit::SetEditRect() {
  if (!HandleAllocated()) return;
  // The first matching case below sets the margins, and a borderless edit in a grid comes before
  // the frame. A client area of 100 by 20 without border, grid or frame gives 1, 1, 99, 21.
  TRect r{0, 0, ClientWidth() - 1, ClientHeight() + 1};
  if (BorderStyle() == bsNone && HasGridParent(this)) {
    r.Left = 2;
    r.Top = 2;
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
  // The rectangle is derived from the client size, so it must be set again after each resize.
  SetEditRect();
}

void TxqCustomMaskEdit::WMVScroll(TMessage& M) {
  if (Parent() && Parent()->InheritsFrom("TxqCustomDBGrid") && !Focused()) SetFocus();
  TCustomMaskEdit::WMVScroll(M);
}
