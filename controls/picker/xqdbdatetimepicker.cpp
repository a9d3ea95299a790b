/*
 * Implements an edit control that shows a date, a time or both as formatted text and changes the
 * value one part at a time, with a drop-down calendar and a link to a dataset field. FValue holds
 * the value and FCurrentPart the number of the edited part, from 1. A key decodes FValue into
 * FFields, changes one field and stores the result through ComposeValue, after which the text is
 * built again. Digits that do not yet complete a part stand in the text under FDigitEdit until
 * CommitDigitEdit. DataChange reads the field; UpdateData writes it back if the edit is modified.
 */
#include "controls/picker/xqdbdatetimepicker.h"

#include <algorithm>
#include <cmath>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/xqSystem.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Caret.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/TextMetrics.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The grid finds and binds the controls over its cells through these published properties.
[[maybe_unused]] const bool gPickerPublished = [] {
  // The lambda runs once during static initialization; the bool merely gives the call a place. An
  // object of a class other than TDataSource becomes null in the dynamic_cast, so assigning it
  // disconnects the picker.
  TPublisher<TxqDBCustomDateTimePicker>()
      .Object("DataSource", [](TxqDBCustomDateTimePicker& c) -> TObject* { return c.DataSource(); },
              [](TxqDBCustomDateTimePicker& c, TObject* v) { c.SetDataSource(dynamic_cast<TDataSource*>(v)); })
      .Prop("DataField", tkLString, [](TxqDBCustomDateTimePicker& c) { return Variant(c.DataField()); },
            [](TxqDBCustomDateTimePicker& c, const Variant& v) { c.SetDataField(v.AsString()); });
  return true;
}();

// Declared ahead of their definitions because the constructor, the destructor and CMExit use them
// before the later unnamed namespace that defines them.
void RemoveHook();
UINT DestroyCalendarMessage();
Integer DefaultButtonWidth();

// The whole-day part of a value (towards zero, as the framework reads negative values).
TDateTime DayOf(TDateTime V) { return std::trunc(V); }
// The time of day of a value, always positive.
TDateTime TimeOfDay(TDateTime V) { return std::fabs(V - std::trunc(V)); }
// Two times of day in whole milliseconds, so equal times compare equal whatever their rounding.
bool SameTimeOfDay(TDateTime A, TDateTime B) {
  // Noon is 0.5 of a day and gives 43,200,000 ms on both sides. A value that is off by a tiny
  // floating-point error rounds to the same whole number, where a plain comparison of the two
  // doubles would call them different.
  return std::llround(TimeOfDay(A) * MSecsPerDay) == std::llround(TimeOfDay(B) * MSecsPerDay);
}

[[noreturn]] void RaiseAboveMax(TDateTime Max) {
  throw EDateTimeError(Format("Date exceeds maximum of %s", {DateToStr(Max)}));
}
[[noreturn]] void RaiseBelowMin(TDateTime Min) {
  throw EDateTimeError(Format("Date is less than minimum of %s", {DateToStr(Min)}));
}

bool IsDateToken(TDateTimeTokenKind K) {
  return K == TDateTimeTokenKind::Day || K == TDateTimeTokenKind::DayName || K == TDateTimeTokenKind::Month ||
         K == TDateTimeTokenKind::MonthName || K == TDateTimeTokenKind::Year;
}
// Milliseconds belong to neither group, so IsPartToken refuses them: a zzz in the format is shown
// but cannot be selected or typed into. The value still keeps its milliseconds, which travel
// through FFields.MSec.
bool IsTimeToken(TDateTimeTokenKind K) {
  return K == TDateTimeTokenKind::Hour || K == TDateTimeTokenKind::Minute || K == TDateTimeTokenKind::Second ||
         K == TDateTimeTokenKind::AmPm;
}

// The token as the editing code names it: the lower-case letter run of what it shows (an hour written
// hhh shows two digits and is "hh"; aaa shows the short day name and is "ddd"); AM/PM as written.
std::string TokenName(const TDateTimeToken& T) {
  const size_t n = T.Written.size();
  switch (T.Kind) {
    case TDateTimeTokenKind::Day: return n == 1 ? "d" : "dd";
    case TDateTimeTokenKind::DayName: return n == 3 ? "ddd" : "dddd";
    case TDateTimeTokenKind::Month: return n == 1 ? "m" : "mm";
    case TDateTimeTokenKind::MonthName: return n == 3 ? "mmm" : "mmmm";
    // The two names lead to different digit entry later: TypedPart turns "yy" into a two-digit
    // year and "yyyy" into one of up to four typed digits. A year written yyy therefore edits as
    // four digits.
    case TDateTimeTokenKind::Year: return n <= 2 ? "yy" : "yyyy";
    case TDateTimeTokenKind::Hour: return n == 1 ? "h" : "hh";
    case TDateTimeTokenKind::Minute: return n == 1 ? "n" : "nn";
    case TDateTimeTokenKind::Second: return n == 1 ? "s" : "ss";
    case TDateTimeTokenKind::MSec: return n < 3 ? "z" : "zzz";
    // The spelling is kept because MatchAmPm tells "am/pm", "a/p" and "ampm" apart by it.
    case TDateTimeTokenKind::AmPm: return T.Written;
  }
  return T.Written;
}

// Tokens of a format, each able to show: a "c" lists its time tokens also at midnight.
std::vector<TDateTimeToken> TokensOf(const std::string& Format, TDateTime Value, std::string* Text = nullptr) {
  std::vector<TDateTimeToken> tokens;
  std::string text = FormatDateTimeTokens(Format, Value, FormatSettings, tokens, true);
  if (Text) *Text = std::move(text);
  return tokens;
}

}  // namespace

// The grid's in-place date editor is this picker.
[[maybe_unused]] const bool gRegistered = [] {
  // The factory hands the picker out as a plain TWinControl, so whoever calls through the table
  // needs no knowledge of the picker's own type.
  EditControlFactories().CreateDateTimePicker = [](TComponent* Owner) -> TWinControl* {
    return new TxqDBDateTimePicker(Owner);
  };
  return true;
}();

// Scans once from left to right and is case-sensitive. Inserted text is not scanned again, so
// replacing "d" by "dd" in "d d" gives "dd dd" and ends.
std::string ReplaceAllText(const std::string& Text, const std::string& Pattern, const std::string& Replacement) {
  // An empty pattern would match at each position without moving i forward, and the loop would not
  // end.
  if (Pattern.empty()) return Text;
  std::string out;
  size_t i = 0;
  while (i < Text.size()) {
    if (Text.compare(i, Pattern.size(), Pattern) == 0) {
      out += Replacement;
      i += Pattern.size();
    } else {
      out += Text[i++];
    }
  }
  return out;
}

// ==== Construction ==================================================================================
TxqDBCustomDateTimePicker::TxqDBCustomDateTimePicker(TComponent* AOwner)
    : TCustomEdit(AOwner),
      FDataLink(std::make_unique<TFieldDataLink>()),
      FInterval(std::make_unique<TxqDTInterval>()) {
  ControlStyle.Include(csReplicatable);
  FDataLink->Control = this;
  // Both callbacks capture this, which is why the destructor takes them off the link before
  // anything else goes.
  FDataLink->OnDataChange = [this](TObject*) { DataChange(); };
  FDataLink->OnUpdateData = [this](TObject*) { UpdateData(); };
  FCleared = true;  // no field yet
  FEpoch = LibraryIntl()->DefaultEpochYear;
  FCalendarAttributes = std::make_unique<TxqCalendarOptions>();
  // The button host and its button at the right edge.
  FButtonHost = new TBtnWinControl(this);
  FButtonHost->ControlStyle.Include(csReplicatable);
  FButtonHost->SetBounds(0, 0, std::max(DefaultButtonWidth() + 4, 17), 17);
  FButtonHost->SetParent(this);
  FButton = new TxqDateComboButton(this);
  FButton->ControlStyle.Include(csReplicatable);
  FButton->SetWidth(DefaultButtonWidth());
  FButton->SetParent(FButtonHost);
  FButton->OnClick = [this](TObject*) { ButtonClick(); };
  FButton->OnMouseDown = [](TObject*, TMouseButton, TShiftState, Integer, Integer) {};
  FButton->OnMouseUp = [](TObject*, TMouseButton, TShiftState, Integer, Integer) {};
  Ctl3D = true;
  // The frame and the button effects are made before Attach, which takes pointers to both.
  // LayoutButton comes last because it ends in SetEditRect, which returns without doing anything
  // until the button host and the frame exist.
  FFrame = std::make_unique<TxqEditFrame>(this);
  FButtonEffects = std::make_unique<TxqComboButtonEffects>(this, FButton, [this] { LoadButtonGlyph(); });
  FButtonHost->Attach(FButton, FFrame.get(), FButtonEffects.get());
  LayoutButton();
}

// The link's callbacks are cut first, so a data event raised while members are being destroyed
// cannot run into a half-destroyed picker. The mouse hook is shared by the pickers; it is removed
// here only when this picker's own calendar is showing.
TxqDBCustomDateTimePicker::~TxqDBCustomDateTimePicker() {
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
  if (GetDroppedDown()) RemoveHook();
}

// ==== Kind ============================================================================================
TFieldType TxqDBCustomDateTimePicker::FieldType() const {
  TField* f = Field();
  return f ? f->DataType() : ftUnknown;
}

// A field that is not a TDateTimeField has no format of its own to offer; the empty result sends
// GetDisplayFormat on to its default.
std::string TxqDBCustomDateTimePicker::FieldDisplayFormat() const {
  if (auto* f = dynamic_cast<TDateTimeField*>(Field())) return f->DisplayFormat();
  return std::string();
}

// True when a data source or a field name is set but no field has been found, for example because
// the dataset is closed. The picker then shows nothing and takes no keys, instead of acting as an
// unbound picker with a value of its own.
bool TxqDBCustomDateTimePicker::WaitsForField() const {
  return Field() == nullptr && (DataSource() != nullptr || !DataField().empty());
}

// A bound picker goes by its field's type alone; FUnboundDataType counts only without a field. The
// date-and-time kind can overlap with the two tests below, since those also look at the format.
bool TxqDBCustomDateTimePicker::IsDateTimeKind() const {
  if (Field()) return FieldType() == ftDateTime;
  return FUnboundDataType == xqDTEdtDateTime;
}

bool TxqDBCustomDateTimePicker::IsDateKind() const {
  if (Field()) return FieldType() == ftDate;
  return FUnboundDataType == xqDTEdtDate;
}

// A date-and-time field shown with a format such as hh:nn makes both this test and IsDateTimeKind
// true. Code that treats the two differently has to ask this one first, as ComposeValue and
// FormatValue do; the day hidden from view is then carried along unchanged.
bool TxqDBCustomDateTimePicker::IsTimeKind() const {
  if (Field()) {
    if (FieldType() == ftTime) return true;
    return FieldType() == ftDateTime && !HasDateLetters(GetDisplayFormat(true));
  }
  return FUnboundDataType == xqDTEdtTime;
}

// True also for a date-and-time field whose format has no time letters, such as dd/mm/yyyy.
// UpdateData relies on this to keep the time of day already in the field when a new date is
// written.
bool TxqDBCustomDateTimePicker::IsDateOnlyEdit() const {
  if (Field()) {
    if (FieldType() == ftDate) return true;
    return FieldType() == ftDateTime && !HasTimeLetters(GetDisplayFormat(true));
  }
  return FUnboundDataType == xqDTEdtDate;
}

// ==== Formats =========================================================================================
std::string TxqDBCustomDateTimePicker::GetDisplayFormat(bool WithDefault) const {
  // The picker's own format wins over the field's, and that wins over the system default. With
  // WithDefault false the result is empty when neither was set, which is how FormatValue and
  // IsShortDateTimeMode learn that the default is in use.
  if (!FDisplayFormat.empty()) return FDisplayFormat;
  if (Field()) {
    std::string own = FieldDisplayFormat();
    if (!own.empty()) return own;
  }
  if (!WithDefault) return std::string();
  const bool isLong = FDateFormat == dfLong;
  const TFieldType t = FieldType();
  if (t == ftTime || (!Field() && FUnboundDataType == xqDTEdtTime))
    return isLong ? FormatSettings.LongTimeFormat : FormatSettings.ShortTimeFormat;
  if (t == ftDate || (!Field() && FUnboundDataType == xqDTEdtDate))
    return isLong ? FormatSettings.LongDateFormat : FormatSettings.ShortDateFormat;
  // "c" is the formatter's shorthand for short date plus long time. It drops the time at midnight,
  // so the number of parts on screen can change with the value; IsShortDateTimeMode exists for
  // this case.
  return isLong ? FormatSettings.LongDateFormat + " " + FormatSettings.LongTimeFormat : std::string("c");
}

// Writes the shorthand codes out so that CountParts can count what they stand for. The replacement
// is plain text, so the result serves for counting parts and not for finding positions in the
// shown text; LocatePart does that from the format itself.
std::string TxqDBCustomDateTimePicker::GetExpandedFormat() const {
  std::string f = GetDisplayFormat(true);
  f = ReplaceAllText(f, "c", FormatSettings.ShortDateFormat + " " + FormatSettings.LongTimeFormat);
  // The longer code goes before its own prefix. Were "ddddd" replaced first, "dddddd" would end as
  // the short date with a stray d behind it; the same holds for "tt" and "t" below.
  f = ReplaceAllText(f, "dddddd", FormatSettings.LongDateFormat);
  f = ReplaceAllText(f, "ddddd", FormatSettings.ShortDateFormat);
  f = ReplaceAllText(f, "tt", FormatSettings.LongTimeFormat);
  f = ReplaceAllText(f, "t", FormatSettings.ShortTimeFormat);
  return f;
}

// Decides which tokens count as numbered parts. An unbound time picker with a format such as dd
// hh:nn shows the day, but part 1 is the hour, because date tokens are not parts of its kind.
bool TxqDBCustomDateTimePicker::IsPartToken(TDateTimeTokenKind Kind) const {
  if (IsDateToken(Kind)) return IsDateTimeKind() || IsDateKind();
  if (IsTimeToken(Kind)) return IsDateTimeKind() || IsTimeKind();
  return false;
}

// Lists the editable parts in the order they appear. For 14/03/2024 shown as dd/mm/yyyy the
// offsets are 0, 3 and 6 and the lengths 2, 2 and 4. LeadingText runs from the start of the text
// to the end of the part, "14/03" for the month; its length tells which parts fit in the shown
// text, and its width where a part ends under the mouse.
std::vector<TxqDateTimePart> TxqDBCustomDateTimePicker::Parts(const std::string& Format, TDateTime Value,
                                                              std::string* Text) const {
  std::string text;
  std::vector<TxqDateTimePart> parts;
  for (const TDateTimeToken& t : TokensOf(Format, Value, &text)) {
    if (!IsPartToken(t.Kind)) continue;
    TxqDateTimePart p;
    p.Token = TokenName(t);
    p.Kind = t.Kind;
    p.Offset = static_cast<Integer>(t.Offset);
    p.Length = static_cast<Integer>(t.Length);
    p.LeadingText = text.substr(0, t.Offset + t.Length);
    parts.push_back(std::move(p));
  }
  if (Text) *Text = std::move(text);
  return parts;
}

// Any value would do here, since the tokens come from the format; 0 serves because a "c" lists its
// time tokens at midnight too.
Integer TxqDBCustomDateTimePicker::CountParts(const std::string& Format) const {
  return static_cast<Integer>(Parts(Format, 0, nullptr).size());
}

TxqDateTimePart TxqDBCustomDateTimePicker::LocatePart(Integer PartNumber, TDateTime Value) const {
  // The effective format itself, not its written-out copy: the formatter expands the shorthands with
  // their quoting intact, so the offsets are those of the shown text.
  const std::string format = GetDisplayFormat(true);
  // The picker's kind decides which tokens are parts, so it belongs to the cache key: a change of
  // field type or unbound type alters the parts even when format and value stay the same.
  const unsigned kindBits = (IsDateKind() ? 1u : 0u) | (IsTimeKind() ? 2u : 0u) | (IsDateTimeKind() ? 4u : 0u);
  TPartMapCache& c = FPartMap;
  if (!c.Valid || c.Value != Value || c.KindBits != kindBits || c.Format != format ||
      !(c.Settings == FormatSettings)) {
    // Marked invalid before the rebuild, so that an exception from the formatter cannot leave old
    // parts behind under a new key.
    c.Valid = false;
    c.Parts = Parts(format, Value, nullptr);
    c.Format = format;
    c.Value = Value;
    c.KindBits = kindBits;
    c.Settings = FormatSettings;
    c.Valid = true;
  }
  const std::vector<TxqDateTimePart>& parts = c.Parts;
  // Part numbers start at 1. The part is returned as a copy, so one that a caller holds survives
  // the next rebuild of the cache. A number outside the range gives a part without a token, which
  // callers can meet when the format has no editable part.
  if (PartNumber >= 1 && PartNumber <= static_cast<Integer>(parts.size())) return parts[PartNumber - 1];
  TxqDateTimePart none;
  none.Kind = TDateTimeTokenKind::Day;
  return none;
}

bool TxqDBCustomDateTimePicker::HasAmPm(const std::string& Format) const {
  if (Format.empty()) return false;
  for (const TDateTimeToken& t : TokensOf(Format, 0))
    if (t.Kind == TDateTimeTokenKind::AmPm) return true;
  return false;
}

// Looks at the parsed tokens and not at the characters, so a letter inside quoted text does not
// count. An empty format counts as having date letters, because it stands for the default format.
bool TxqDBCustomDateTimePicker::HasDateLetters(const std::string& Format) const {
  if (Format.empty()) return true;
  for (const TDateTimeToken& t : TokensOf(Format, 0))
    if (IsDateToken(t.Kind)) return true;
  return false;
}

bool TxqDBCustomDateTimePicker::HasTimeLetters(const std::string& Format) const {
  if (Format.empty()) return true;
  for (const TDateTimeToken& t : TokensOf(Format, 0))
    if (IsTimeToken(t.Kind)) return true;
  return false;
}

bool TxqDBCustomDateTimePicker::IsShortDateTimeMode() const {
  // The formatter leaves the time of c (in either case) out at midnight.
  auto isC = [](const std::string& f) { return f == "c" || f == "C"; };
  // In this mode 14/03/2024 at midnight shows the date alone, though the format still has hour,
  // minute and second parts. AllPartsShown and VisiblePartCount therefore measure the text instead
  // of trusting the format.
  if (Field()) return (IsDateTimeKind() && GetDisplayFormat(false).empty()) || isC(FieldDisplayFormat());
  return IsDateTimeKind() && (isC(FDisplayFormat) || (FDisplayFormat.empty() && FDateFormat == dfShort));
}

// Compares the length of the text on screen with the length it would need to reach the end of the
// last part. A shorter text means the time is hidden.
bool TxqDBCustomDateTimePicker::AllPartsShown() const {
  if (!IsShortDateTimeMode()) return true;
  const TxqDateTimePart last = LocatePart(CountParts(GetExpandedFormat()), FValue);
  return Text().size() >= last.LeadingText.size();
}

// Finds the last part that fits in the shown text. With "14/03/2024" on screen, 10 characters, the
// year's LeadingText is the first to reach 10, so the answer is 3 and the hidden time parts are
// left out. An empty text gives 1 when the format has several parts; a format without parts gives
// 0, so callers raise the result to at least 1 where they need a part.
Integer TxqDBCustomDateTimePicker::VisiblePartCount() const {
  const Integer count = CountParts(GetExpandedFormat());
  if (!IsShortDateTimeMode()) return count;
  const size_t shown = Text().size();
  for (Integer n = 1; n < count; ++n)
    if (LocatePart(n, FValue).LeadingText.size() >= shown) return n;
  return count;
}

std::string TxqDBCustomDateTimePicker::FormatValue(TDateTime Value) const {
  if (WaitsForField()) return std::string();
  // Day 0 stands for "no date", so outside a time picker even 0.5, noon without a day, shows as
  // empty.
  if (DayOf(Value) == 0 && !IsTimeKind()) return std::string();
  // The long date alone stands for a whole day only where the picker edits dates: a time picker
  // shows its time also at midnight.
  if (!GetDisplayFormat(false).empty() || FDateFormat == dfShort || TimeOfDay(Value) != 0 || IsTimeKind())
    return FormatDateTime(GetDisplayFormat(true), Value);
  return FormatDateTime(FormatSettings.LongDateFormat, Value);
}

std::string TxqDBCustomDateTimePicker::GetDisplayText(TDateTime Value) const {
  // Adds to FormatValue the cases in which there is a number but nothing to show. Its result
  // depends on whether the calendar is open, which matters to the order of steps in CloseUp.
  if (WaitsForField()) return std::string();
  // An empty field shows empty, unless a date has been typed into it while its row is in edit and
  // is not written yet: that date is shown, or the next key would find an empty text and lose it.
  if (Field() && Field()->IsNull() && !GetDroppedDown() && !(FValue != 0 && FDataLink->Editing())) return std::string();
  // Without a field, FCleared tells an emptied picker from one that was set to 0. For a time
  // picker the first shows nothing and the second shows midnight.
  if (!Field() && Value == 0 && FCleared) return std::string();
  return FormatValue(Value);
}

// Value must be the one the text was formatted from: part offsets depend on it, since a month name
// such as May is shorter than September. A picker that cannot be changed selects its whole text,
// and while the calendar shows nothing is selected.
void TxqDBCustomDateTimePicker::SelectCurrentPart(TDateTime Value) {
  if (!CanModify()) {
    SelectAll();
  } else if (GetDroppedDown()) {
    SetSelStart(0);
    SetSelLength(0);
  } else {
    const TxqDateTimePart p = LocatePart(FCurrentPart, Value);
    SetSelStart(p.Offset);
    SetSelLength(p.Length);
  }
  // One show and one hide leave the caret hidden once, however often it was hidden before: no
  // caret blinks inside a selected part.
  if (HandleAllocated()) {
    ShowCaret(Handle());
    HideCaret(Handle());
  }
}

// ==== Properties ======================================================================================
void TxqDBCustomDateTimePicker::SetDisplayFormat(const std::string& V) {
  if (V == FDisplayFormat) return;
  // A new format can turn a date-and-time field into a time-only edit or back. RefreshText lays
  // out the button along with the text, so the button follows that change.
  FDisplayFormat = V;
  RefreshText();
}

void TxqDBCustomDateTimePicker::SetDateFormat(TDTDateFormat V) {
  if (V == FDateFormat) return;
  FDateFormat = V;
  RefreshText();
}

void TxqDBCustomDateTimePicker::SetUnboundDataType(TxqDTEditDataType V) {
  if (V == FUnboundDataType) return;
  FUnboundDataType = V;
  RefreshText();
}

void TxqDBCustomDateTimePicker::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  // The request for a notice lets Notification drop the link when the data source is destroyed.
  // Disconnecting returns an unbound picker to the date-and-time kind, whatever it was set to
  // before.
  if (Value) Value->FreeNotification(this);
  else FUnboundDataType = xqDTEdtDateTime;
}

void TxqDBCustomDateTimePicker::SetDataField(const std::string& Value) {
  FDataLink->SetFieldName(Value);
  if (Value.empty()) FUnboundDataType = xqDTEdtDateTime;
}

void TxqDBCustomDateTimePicker::SetReadOnly(bool Value) {
  FDataLink->SetReadOnly(Value);
  // The base flag is set here too, but DropDown and KeyDown switch it on their own to follow
  // CanModify. It therefore tells the edit window's present state and not what was last set here.
  TCustomEdit::ReadOnly = Value;
}

void TxqDBCustomDateTimePicker::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomEdit::Notification(AComponent, Operation);
  // Without this the link would keep pointing to a destroyed data source.
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->DataSource()) SetDataSource(nullptr);
}

// A limit whose day is 0 is taken as not set and replaced by the last day of year 9999. Typing,
// stepping and the calendar use these effective limits, while SetDate and SetValue test the limits
// actually set.
TDateTime TxqDBCustomDateTimePicker::EffectiveMaxDate() const {
  return DayOf(FMaxDate) == 0 ? EncodeDate(9999, 12, 31) : FMaxDate;
}

// 31 December 1899 is day 1 of the TDateTime count, so the default minimum is the first day that
// cannot be mistaken for the 0 that means no date.
TDateTime TxqDBCustomDateTimePicker::EffectiveMinDate() const {
  return DayOf(FMinDate) == 0 ? EncodeDate(1899, 12, 31) : FMinDate;
}

// ==== Value =========================================================================================
TDateTime TxqDBCustomDateTimePicker::Date() {
  // Digits still waiting in the text are turned into a value first, so reading this in the middle
  // of typing can change the value, the text and the modified mark. The result still carries the
  // time of day; a time picker answers 0.
  CommitDigitEdit();
  return IsTimeKind() ? 0 : FValue;
}

TDateTime TxqDBCustomDateTimePicker::Time() {
  // As with Date, waiting digits are committed before the value is read. The returned value keeps
  // its day, except that a date picker answers 0.
  CommitDigitEdit();
  return IsDateKind() ? 0 : FValue;
}

// Replaces the day and keeps the time of day: with FValue 45000.75, setting 45010.25 gives
// 45010.75. The time in X is ignored, so a value on the same day changes nothing. Limits are
// tested before storing, because SetValue raises its error after it has stored.
void TxqDBCustomDateTimePicker::SetDate(TDateTime X) {
  if (IsTimeKind()) return;
  // For an unbound picker 0 is a value like any other here: FCleared goes off, so the picker is
  // not treated as emptied.
  if (!Field() && X == 0) {
    FCleared = false;
    SetValue(0);
    return;
  }
  if (DayOf(X) == DayOf(FValue)) return;
  const TDateTime old = FValue;
  const TDateTime next = ComposeDateTime(DayOf(X), TimeOfDay(FValue));
  try {
    if (next == 0) {
      SetValue(0);
      Invalidate();
    } else {
      // Whole days: a value with a time of day on the MaxDate day is inside the limits.
      if (FMaxDate != 0 && DayOf(next) > DayOf(FMaxDate)) RaiseAboveMax(FMaxDate);
      if (FMinDate != 0 && DayOf(next) < DayOf(FMinDate)) RaiseBelowMin(FMinDate);
      SetValue(next);
    }
  } catch (...) {
    // The value stays; the text shows it again.
    FValue = old;
    RefreshText();
    throw;
  }
}

// The counterpart of SetDate: takes the time of day from X and keeps the day of FValue. Times
// equal to the millisecond count as no change.
void TxqDBCustomDateTimePicker::SetTime(TDateTime X) {
  if (IsDateKind()) return;
  if (!Field() && X == 0) {
    FCleared = false;
    SetValue(0);
    return;
  }
  if (SameTimeOfDay(X, FValue)) return;
  const TDateTime next = ComposeDateTime(DayOf(FValue), TimeOfDay(X));
  SetValue(next);
  if (next == 0) Invalidate();
}

void TxqDBCustomDateTimePicker::SetMaxDate(TDateTime X) {
  // A maximum below the minimum is refused before anything is stored, so the pair does not cross;
  // 0 removes the limit. The present value is not tested against the new limit.
  if (X != 0 && FMinDate != 0 && X < FMinDate) RaiseBelowMin(FMinDate);
  FMaxDate = X;
}

void TxqDBCustomDateTimePicker::SetMinDate(TDateTime X) {
  // To move both limits past their old range, set the one that widens it first. Going from
  // 2020-2021 to 2023-2024, the maximum must be raised before the minimum, or this test raises.
  if (FMaxDate != 0 && X > FMaxDate) RaiseAboveMax(FMaxDate);
  FMinDate = X;
}

// The central setter: stores the value, shows it, selects the current part and then reports a
// broken limit. Setting the text clears the modified mark, so the mark is saved on entry and put
// back; callers that mean an edit by the person set it afterwards.
void TxqDBCustomDateTimePicker::SetValue(TDateTime X) {
  const bool modified = Modified();
  if (Field() || X != 0) {
    // The same non-zero value returns without touching the text. A caller that must get rid of
    // half-typed digits therefore needs RefreshText as well.
    if (X == FValue && FValue != 0) return;
  } else {
    FCleared = false;
  }
  if (X == 0) {
    FValue = 0;
    // A picker with dates shows an empty text for 0 and stops here. A time picker goes on, because
    // for it 0 is midnight and has to be shown.
    if (!IsTimeKind()) {
      if (!Text().empty()) SetText(std::string());
      return;
    }
  }
  // The limit error is raised after the value is stored and shown; callers that must not store an
  // out-of-range value test the limits first.
  int error = 0;
  // Limits are compared by whole days, so 45000.9 is inside a maximum of 45000. Nothing is tested
  // for 0, for a time picker's value without a day, or while the field is null.
  if (X != 0 && !(IsTimeKind() && DayOf(X) == 0) && !(Field() && Field()->IsNull())) {
    if (FMaxDate != 0 && DayOf(X) > DayOf(FMaxDate)) error = 1;
    else if (FMinDate != 0 && DayOf(X) < DayOf(FMinDate)) error = -1;
  }
  FValue = X;
  const std::string shown = FormatValue(FValue);
  if (Text() != shown) SetText(shown);
  SelectCurrentPart(FValue);
  SetModified(modified);
  if (error > 0) RaiseAboveMax(FMaxDate);
  if (error < 0) RaiseBelowMin(FMinDate);
}

void TxqDBCustomDateTimePicker::RefreshText() {
  LayoutButton();  // a time picker has no button
  // The text comes from FValue alone, so digits waiting in it are lost. Setting it also clears the
  // modified mark; callers that need the mark save it or set it again afterwards.
  SetText(GetDisplayText(FValue));
  Invalidate();
}

// ==== Data link =======================================================================================
bool TxqDBCustomDateTimePicker::CanModify() const {
  // Asks whether an edit may begin, before StartEdit is called. With AutoEdit off the picker does
  // not put the dataset into edit itself, so the dataset must already be in edit or insert state.
  if (ReadOnly()) return false;
  bool result = true;
  if (TField* f = Field()) result = !f->ReadOnly() && f->DataSet() != nullptr && f->DataSet()->CanModify();
  if (result && DataSource() && !DataSource()->AutoEdit) {
    TDataSet* ds = DataSource()->DataSet();
    result = ds != nullptr && (ds->State() == dsEdit || ds->State() == dsInsert);
  }
  return result;
}

// Asks whether the field can take a value now, unlike CanModify, which asks whether an edit may
// begin. Calculated and lookup fields take one without the edit state, provided they are not
// read-only and their dataset can be modified.
bool TxqDBCustomDateTimePicker::EditCanModify() const {
  TField* f = Field();
  if (!f) return true;
  TDataSet* ds = f->DataSet();
  if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) return true;
  if ((f->Calculated() || f->Lookup()) && !f->ReadOnly() && !ReadOnly()) return ds && ds->CanModify();
  return false;
}

void TxqDBCustomDateTimePicker::StartEdit() { FDataLink->Edit(); }

// Tells the data link as well as the edit, so that the record is written later. Marking is refused
// for a read-only field; clearing the mark does not inform the link.
void TxqDBCustomDateTimePicker::SetModifiedState(bool ModifiedNow) {
  if (ModifiedNow && Field() && Field()->ReadOnly()) return;
  if (ModifiedNow) FDataLink->Modified();
  SetModified(ModifiedNow);
}

// A bound picker gets its value back from the field through the link. An unbound one has only
// FEscapeValue, which CMEnter took when the focus arrived.
void TxqDBCustomDateTimePicker::ResetValue() {
  if (Field()) FDataLink->Reset();
  else SetValue(FEscapeValue);
  SetModified(false);
  FCurrentPart = 1;
}

void TxqDBCustomDateTimePicker::EscapeReset() {
  NewTypingRun();
  ResetValue();
  // Needed even if the value did not change: SetValue returns early for an equal value, and the
  // text may still hold half-typed digits.
  SetText(GetDisplayText(FValue));
  SelectCurrentPart(FValue);
  FDigitEdit = false;
  FPendingValue = 0;
}

void TxqDBCustomDateTimePicker::DataChange() {
  TField* f = Field();
  if (!f) {
    if (WaitsForField()) {
      RefreshText();
      if (Focused()) ShowCaret(Handle());
    }
    return;
  }
  // The text is emptied on a change of alignment, so that the text set below is a real change and
  // is laid out anew.
  if (f->Alignment() != FFieldAlignment) {
    SetText(std::string());
    FFieldAlignment = f->Alignment();
  }
  const TDataSetState state = DataSource() ? DataSource()->State() : dsInactive;
  if (f->IsNull()) {
    SetValue(0);
    SetText(std::string());
    if (HandleAllocated()) ShowCaret(Handle());
    // Outside an edit the whole text is selected. The first key then starts at part 1, as
    // StartingKey does for a fully selected text.
    if (state == dsBrowse || state == dsInsert) {
      FCurrentPart = 1;
      SelectAll();
    }
  } else {
    // Stored directly and not through SetValue: a date that comes from the record is shown even
    // when it lies outside the picker's limits.
    FValue = f->AsDateTime();
    SetText(GetDisplayText(FValue));
    if (state == dsBrowse) {
      FCurrentPart = 1;
      SelectAll();
    }
    Invalidate();
  }
  if (Text().empty()) {
    SetText(GetDisplayText(f->AsDateTime()));
    if (HandleAllocated()) ShowCaret(Handle());
  }
  LayoutButton();
}

// Writes the edited value to the field when the link asks for it. Nothing is written unless the
// edit is modified and the dataset is being edited, except that calculated and lookup fields need
// no edit state.
void TxqDBCustomDateTimePicker::UpdateData() {
  TField* f = Field();
  if (!f || TCustomEdit::ReadOnly || !Modified()) return;
  if (!FDataLink->Editing() && !f->Calculated() && !f->Lookup()) return;
  // The value that the waiting digits would make is used when the record is posted before those
  // digits were committed.
  if (FPendingValue != 0) {
    FValue = FPendingValue;
    FPendingValue = 0;
  }
  if (IsDateOnlyEdit()) {
    SetValue(FValue);
    // The time of day in the field is kept though it is not shown: a field at 14 March 10:30 with
    // 20 March typed becomes 20 March 10:30. When nothing at all is left, the field is cleared
    // below.
    FValue = ComposeDateTime(DayOf(FValue), TimeOfDay(f->AsDateTime()));
    if (FValue == 0) FCleared = true;
  } else if (IsTimeKind()) {
    const TDateTime v = ComposeDateTime(DayOf(f->AsDateTime()), TimeOfDay(FValue));
    // Midnight without a day is 0, the same number as no value, so the text decides: "00:00" is
    // stored as a time and an empty text clears the field.
    if (v == 0 && Text().empty()) f->Clear();
    else f->SetAsDateTime(v);
    return;
  }
  // A value of 0 clears the field only when the picker was emptied on purpose; otherwise the field
  // keeps what it has.
  if (FValue != 0) f->SetAsDateTime(FValue);
  else if (FCleared) f->Clear();
}

void TxqDBCustomDateTimePicker::Change() {
  // Setting the text clears the modified mark. While the calendar pushes a date into the picker,
  // FPushModified puts it back on each change of the text.
  if (FPushModified) SetModified(true);
  TCustomEdit::Change();
  FDataLink->Modified();
  // An emptied text removes the half that the picker edits and keeps the hidden one: the day in a
  // time picker, the time of day in the others.
  if (Text().empty()) FValue = IsTimeKind() ? DayOf(FValue) : TimeOfDay(FValue);
}

void TxqDBCustomDateTimePicker::CMEnter(TMessage& M) {
  // FFocused limits the link's reset to the first entry; it stays on until CMExit. A repeated
  // enter message then does not read the field over the person's typing.
  if (!FFocused) {
    FFocused = true;
    FDataLink->Reset();
  }
  if (Parent() && Parent()->InheritsFrom("TCustomGrid")) FCurrentPart = 1;
  NewTypingRun();
  if (Field() && Field()->IsNull()) {
    SetText(std::string());
  } else {
    // The value on entry serves Escape in an unbound picker and supplies the year for a typed
    // "0000".
    FEscapeValue = FValue;
    SetText(GetDisplayText(FValue));
    SelectCurrentPart(FValue);
  }
  TWinControl::CMEnter(M);
  if (FValue != 0 && !Text().empty()) {
    Invalidate();
    // A click or a press of the button sets FSkipSelectAll before moving the focus, because it
    // chooses the selection itself afterwards.
    if (!FSkipSelectAll) SelectAll();
  }
  if (!Field()) SetModified(false);
  if (FButtonEffects->Flat()) FButton->Invalidate();
  // A transparent frame is an opaque window while the picker has the focus.
  if (FFrame->Transparent() && FFrame->IsFrameEffective()) {
    FFrame->TransparentWindow = false;
    Invalidate();
  }
}

// Waiting digits are committed before the modified mark is read, since the commit sets the mark.
// The record is updated before the base class handles the exit, so an error there can still keep
// the focus in the picker.
void TxqDBCustomDateTimePicker::CMExit(TMessage& M) {
  CommitDigitEdit();
  FTip.Hide();  // the red frame stays while the refused digit's date is the one shown
  if (Modified()) {
    try {
      FDataLink->UpdateRecord();
    } catch (...) {
      // The record keeps its error: the focus comes back with the edit still modified.
      SelectCurrentPart(FValue);
      SetFocus();
      SetModified(true);
      throw;
    }
  }
  TCustomEdit::CMExit(M);
  // Posted and not done here, so the calendar is not freed while one of its own calls may still be
  // running. The handler checks again that the focus is gone and the calendar closed.
  if (HandleAllocated()) PostMessage(Handle(), DestroyCalendarMessage(), 0, 0);
  if (FFocused) {
    FFocused = false;
    if (Field() && Field()->Alignment() != 0) Invalidate();
    FDataLink->Reset();
  }
  if (FButtonEffects->Flat()) FButton->Invalidate();
  if (FFrame->Enabled()) {
    if (FFrame->Transparent() && FFrame->IsFrameEffective()) {
      FFrame->TransparentWindow = true;
      SetEditRect();
    }
    Invalidate();
    InvalidateTransparentParents(this);
  }
}

// ==== Drop-down calendar ============================================================================
namespace {

// The one mouse hook of all pickers while a calendar shows.
HHOOK gMouseHook = nullptr;

// Closes the calendar when the mouse is pressed outside it and outside the picker. The hook
// procedure gets no pointer to a picker, so it takes the active control. The press itself is
// passed on unchanged, and the close is posted so that it happens after the hook has returned. A
// zero LParam makes DefaultHandler accept the date.
LRESULT DropDownMouseHook(Integer Code, WPARAM WParam, LPARAM LParam) {
  const LRESULT next = CallNextHookEx(gMouseHook, Code, WParam, LParam);
  auto* picker = Screen ? dynamic_cast<TxqDBCustomDateTimePicker*>(Screen->ActiveControl()) : nullptr;
  if (!picker || !picker->GetDroppedDown()) return next;
  // A press that chooses from the calendar's month or year menu is the menu's.
  if (picker->Calendar()->IsPopupMenuShowing()) return next;
  if (IsPressOutside(Code, WParam, LParam, picker->Calendar(), picker))
    PostMessage(picker->Handle(), CM_CANCELMODE, 0, 0);
  return next;
}

// A second call while the hook is in place does nothing, so one RemoveHook is enough to take it
// away.
void InstallHook() {
  if (!gMouseHook) gMouseHook = SetWindowsHookEx(WH_MOUSE, DropDownMouseHook, nullptr, 0);
}

// May be called with no hook installed, as CloseUp does whenever it runs without an open calendar.
void RemoveHook() {
  if (gMouseHook) UnhookWindowsHookEx(gMouseHook);
  gMouseHook = nullptr;
}

// Windows gives the same number for the same string for as long as the session lasts, so it is
// asked for once and kept.
UINT DestroyCalendarMessage() {
  static const UINT msg = RegisterWindowMessage("KDDATEPICKERDESTROYCALENDAR");
  return msg;
}

// As wide as the system's vertical scroll bar, but at least 15 pixels.
Integer DefaultButtonWidth() { return std::max(GetSystemMetrics(SM_CXVSCROLL), 15); }

}  // namespace

bool TxqDBCustomDateTimePicker::HookInstalled() { return gMouseHook != nullptr; }

void TxqPopupCalendar::FocusIfVisible() {
  // The drop-down calendar never takes the focus: the picker keeps it.
}

// Starts hidden, because GetDroppedDown reads the visible state: a calendar that has been created
// but not yet placed does not count as open. It is no tab stop, since the focus stays with the
// picker.
TxqPopupCalendar::TxqPopupCalendar(TxqDBCustomDateTimePicker* Picker) : TxqMonthCalendar(Picker), FPicker(Picker) {
  DrawFocused = true;
  SetTabStop(false);
  TControl::SetVisible(false);
}

void TxqPopupCalendar::CreateParams(TCreateParams& Params) {
  TxqMonthCalendar::CreateParams(Params);
  // The style is replaced outright, so the child style goes and the calendar becomes a top-level
  // popup that may reach beyond the form. The tool window style keeps it off the taskbar, and
  // topmost keeps it above the form.
  Params.Style = WS_POPUP | WS_BORDER;
  Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

// Each change in the calendar goes to the picker at once, so the text follows while the calendar
// is still open. The edit starts before the date is set, because an unbound or bound value must be
// marked as the person's change.
void TxqPopupCalendar::Change() {
  TxqMonthCalendar::Change();
  if (!FPicker->CanModify()) return;
  FPicker->StartEdit();
  FPicker->SetModifiedState(true);
  FPicker->FPushModified = true;
  try {
    FPicker->SetDate(Date());
  } catch (...) {
    // SetDate can raise on a limit. The flag has to go off on this path too, or later text changes
    // by the program would count as edits.
    FPicker->FPushModified = false;
    throw;
  }
  FPicker->FPushModified = false;
}

void TxqPopupCalendar::WMLButtonUp(TMessage& M) {
  TxqMonthCalendar::WMLButtonUp(M);
  MCHITTESTINFO info;
  info.pt = Point(TWMMouse{M}.XPos(), TWMMouse{M}.YPos());
  // The hit is tested after the base class has handled the click, so the calendar already has its
  // new date. Both bits are compared below because the code for the today link also contains the
  // one for the calendar area.
  const UINT hit = static_cast<UINT>(Perform(MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  // A day, a day of the neighbouring months or the background; not the weekday header or a week.
  if ((hit & 0x30000) == MCHT_CALENDAR && hit != MCHT_CALENDARDAY && hit != MCHT_CALENDARWEEKNUM)
    FPicker->CloseUp(true);
}

// The open state is read from the calendar itself and is not kept separately, so it turns true or
// false at the very call that shows or hides it.
bool TxqDBCustomDateTimePicker::GetDroppedDown() const { return FCalendar && FCalendar->Visible(); }

void TxqDBCustomDateTimePicker::WMSize(TMessage& M) {
  TCustomEdit::WMSize(M);
  LayoutButton();
}

Integer TxqDBCustomDateTimePicker::DialogCode() {
  // While the calendar shows, Enter and Escape are the picker's, not the form's buttons'.
  return TCustomEdit::DialogCode() | (GetDroppedDown() ? DLGC_WANTALLKEYS : 0);
}

// A second press closes the calendar and accepts its date. To open it, the picker takes the focus
// first; another control may refuse to give it up, for instance over an invalid entry, so the
// focus is checked again before dropping down.
void TxqDBCustomDateTimePicker::ButtonClick() {
  FButtonHost->InvalidateButtonArea();
  if (GetDroppedDown()) {
    CloseUp(true);
    return;
  }
  FSkipSelectAll = true;
  try {
    if (!Focused() && CanFocus()) SetFocus();
  } catch (...) {
    FSkipSelectAll = false;
    throw;
  }
  FSkipSelectAll = false;
  if (Focused()) DropDown();
}

// Opens the calendar below or above the picker, creating it on first use. A time picker has none.
// On an empty picker opening already counts as an edit: today's date is put in and marked, and
// Escape takes the value back.
void TxqDBCustomDateTimePicker::DropDown() {
  if (GetDroppedDown() || WaitsForField() || IsTimeKind()) return;
  if (!CanModify()) {
    TCustomEdit::ReadOnly = true;
    return;
  }
  TCustomEdit::ReadOnly = false;
  // Saved before waiting digits are committed, so cancelling the calendar returns to the value
  // from before those digits.
  FDropDownValue = FValue;
  CommitDigitEdit();
  const TPoint origin = ClientToScreen({0, 0});
  Integer top = origin.Y + Height() - 1;
  const bool existed = FCalendar != nullptr;
  if (!FCalendar) FCalendar = new TxqPopupCalendar(this);
  FCalendar->SetBorderStyle(bsSingle);
  FCalendar->SetCalColors(FCalendarAttributes->Colors());
  FCalendar->OnCalcBoldDay = OnCalcBoldDay;
  FCalendar->SetOptions(FCalendarAttributes->Options);
  // The limits as one pair: set one by one they could cross the calendar's previous pair.
  FCalendar->SetLimits(EffectiveMinDate(), EffectiveMaxDate());
  FCalendar->Font()->Assign(Font());
  FCalendar->PopupYearOptions()->Assign(&FCalendarAttributes->PopupYearOptions);
  FCalendar->SetFirstDayOfWeek(FCalendarAttributes->FirstDayOfWeek);
  TRect req;
  // The calendar's needed size depends on its font and options, so it is asked for after both are
  // set.
  FCalendar->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&req));

  const bool startsEmpty = Text().empty() || FValue == 0;
  if (startsEmpty) {
    StartEdit();
    SetModifiedState(true);
    if (Text().empty()) {
      // Today, inside the limits.
      TDateTime today = ::Date();
      if (today < EffectiveMinDate()) today = DayOf(EffectiveMinDate());
      if (today > EffectiveMaxDate()) today = DayOf(EffectiveMaxDate());
      // Stored directly, as the date has just been brought inside the limits.
      FValue = today;
    }
  }
  SetText(FormatValue(FValue));
  if (startsEmpty) SetModifiedState(true);  // the new text does not undo the mark
  FCalendar->ApplyDate(FValue);
  SetSelStart(0);
  SetSelLength(0);
  if (OnDropDown) OnDropDown(this);
  // Hints are off while the calendar shows; CloseUp puts the saved setting back.
  FSavedShowHint = ShowHint();
  SetShowHint(false);

  const Integer h = req.Bottom, w = req.Right;
  TRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // Goes above the picker when the calendar does not fit below and there is room. With the picker
  // at 700 and 21 high, the top is 720; a calendar 160 high would end at 880, past a work area
  // ending at 860, so it opens at 540.
  if (top + h > work.Bottom && origin.Y > h) top = origin.Y - h;
  const Integer x = origin.X, pw = Width(), screen = GetSystemMetrics(SM_CXSCREEN), b = DefaultButtonWidth();
  Integer left = x;
  // For a picker at 100, 120 wide, with a button of 17 and a calendar of 180, right alignment
  // gives 100 + 120 - 17 - 180 - 1 = 22. Where the calendar would pass the right edge of the
  // screen, its right side is lined up with the picker's instead.
  switch (FCalendarAttributes->Alignment) {
    case xqdtaLeft: left = x + w >= screen ? x + pw - w - 1 : x; break;
    case xqdtaRight: left = std::max(0, x + w < screen ? x + pw - b - w - 1 : x + pw - w - 1); break;
    case xqdtaCenter: left = std::max(0, x + w < screen ? x + (pw - w - b - 1) / 2 : x + pw - w - 1); break;
  }
  FCalendar->SetBounds(left + 1, top, w, h);
  // The handle is made before SetWindowPos uses it. The window is then shown without being
  // activated, so the picker keeps the focus and goes on receiving the keys.
  FCalendar->HandleNeeded();
  SetWindowPos(FCalendar->Handle(), HWND_TOPMOST, left + 1, top, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  FCalendar->SetVisible(true);
  if (existed) FCalendar->BringToFront();
  // Installed last, once GetDroppedDown answers true, since the hook ignores a picker whose
  // calendar is closed.
  InstallHook();
}

// Closes the calendar and either accepts its date or returns to the value from before it opened.
// Also runs when nothing is open, as on each loss of focus, and then just removes the hook.
void TxqDBCustomDateTimePicker::CloseUp(bool Accept) {
  // Hiding the window or ending a capture can send messages that lead back here; the flag makes
  // such an inner call return at once.
  if (FInCloseUp) return;
  FInCloseUp = true;
  try {
    if (GetDroppedDown()) {
      // A press held in the calendar (a menu or a scroll) ends with it.
      if (HWND capture = GetCapture()) SendMessage(capture, WM_CANCELMODE, 0, 0);
      // Date and text are taken before the calendar is hidden. GetDisplayText shows a date for an
      // empty field while the calendar is open, but afterwards it could answer with an empty text
      // and the choice would be lost.
      const TDateTime chosen = Accept ? FCalendar->Date() : 0;
      const std::string chosenText = Accept ? GetDisplayText(FCalendar->Date()) : std::string();
      SetWindowPos(FCalendar->Handle(), nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
      FCalendar->SetVisible(false);
      // A bound picker compares the chosen text with the field's and leaves the field alone when
      // both are equal, so opening and closing without a choice makes no edit. An unbound picker
      // needs nothing here: the calendar has already passed on each change.
      if (Accept && Field()) {
        const std::string fieldText = Field()->IsNull() ? std::string() : GetDisplayText(Field()->AsDateTime());
        if (chosenText != fieldText && EditCanModify()) {
          if (chosenText.empty()) SetText(std::string());
          else SetDate(chosen);
          SetModifiedState(true);
        }
      } else if (!Accept) {
        SetValue(FDropDownValue);
      }
      if (OnCloseUp) OnCloseUp(this);
      SetShowHint(FSavedShowHint);
      Invalidate();
      SelectCurrentPart(FValue);
      SelectAll();
    }
  } catch (...) {
    // The flag and the hook are released on this path too; otherwise the calendar could not be
    // closed again.
    FInCloseUp = false;
    RemoveHook();
    throw;
  }
  FInCloseUp = false;
  RemoveHook();
}

// Returns true when the key was used up, and sets Key to 0 so that no later handler sees it. F4
// and Alt with Up or Down open or close; Enter and Escape count only while the calendar shows.
bool TxqDBCustomDateTimePicker::HandleDropDownKeys(Word& Key, TShiftState Shift) {
  const bool alt = Shift.Contains(ssAlt);
  if (Key == VK_F4 || (alt && (Key == VK_DOWN || Key == VK_UP))) {
    if (GetDroppedDown()) CloseUp(true);
    else DropDown();
    Key = 0;
    return true;
  }
  if (!GetDroppedDown()) return false;
  if (Key == VK_RETURN) {
    CloseUp(true);
    Key = 0;
    return true;
  }
  if (Key == VK_ESCAPE) {
    CloseUp(false);
    FSkipEscape = true;  // its character must not run the Escape reset
    Key = 0;
    return true;
  }
  return false;
}

void TxqDBCustomDateTimePicker::WMSetFocus(TMessage& M) {
  TCustomEdit::WMSetFocus(M);
  // A shown value has a part selected: the caret stays hidden, except while digits are typed.
  if (!InGrid() && (!Field() || !Field()->IsNull()) && !Text().empty() && !FDigitEdit) HideCaret(Handle());
}

void TxqDBCustomDateTimePicker::WMKillFocus(TMessage& M) {
  TCustomEdit::WMKillFocus(M);
  // Losing the focus accepts the date, as a press outside the calendar does. Clicks in the
  // calendar do not end up here, because it does not take the focus.
  CloseUp(true);
}

void TxqDBCustomDateTimePicker::DefaultHandler(TMessage& M) {
  if (M.Msg == CM_CANCELMODE) {
    auto* sender = reinterpret_cast<TControl*>(M.LParam);
    // A press on the picker's own button must not close the calendar here, as the click that
    // follows would find it closed and open it again. Such a press, or one in the calendar, just
    // commits waiting digits.
    if (sender != FCalendar && sender != FButton) CloseUp(true);
    else CommitDigitEdit();
    return;
  }
  if (M.Msg == DestroyCalendarMessage()) {
    // Freed once the focus has gone for good.
    if (!Focused() && FCalendar && !GetDroppedDown()) {
      delete FCalendar;
      FCalendar = nullptr;
    }
    return;
  }
  TCustomEdit::DefaultHandler(M);
}

// ==== Part-wise editing =============================================================================
namespace xqdbdatetimepicker {

Integer DaysInMonth(Integer Month, Integer Year) {
  static const Integer days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 gives 31, so clamping a day leaves it as it is until a real month is
  // known.
  if (Month < 1 || Month > 12) return 31;
  if (Month == 2 && Year >= 1 && Year <= 9999 && IsLeapYear(static_cast<Word>(Year))) return 29;
  return days[Month - 1];
}

TDateTime AddMonths(Integer Count, TDateTime Date) {
  Word y, m, d;
  DecodeDate(Date, y, m, d);
  // The quotient moves the years and the remainder the months, both with the sign of Count.
  // January 2024 and -14 gives year 2023 and month -1, which the correction below turns into
  // November 2022.
  Integer year = y + Count / 12;
  Integer month = m + Count % 12;
  if (month > 12) {
    month -= 12;
    ++year;
  } else if (month < 1) {
    month += 12;
    --year;
  }
  // Past year 9999 the date comes back unchanged, so the caller sees no step.
  if (year > 9999) return Date;
  // The day is cut to the length of the new month: 31 January 2024 plus one month gives 29
  // February 2024.
  const Integer day = std::min<Integer>(d, DaysInMonth(month, year));
  // A year before 1 cannot be encoded: the caller keeps its value.
  const TDateTime day0 =
      EncodeDate(static_cast<Word>(std::max(year, 0)), static_cast<Word>(month), static_cast<Word>(day));
  return ComposeDateTime(day0, TimeOfDay(Date));
}

bool SameOrLaterDay(TDateTime A, TDateTime B) { return DayOf(A) >= DayOf(B); }

}  // namespace xqdbdatetimepicker

using namespace xqdbdatetimepicker;


bool TxqDBCustomDateTimePicker::InGrid() const { return HasGridParent(const_cast<TxqDBCustomDateTimePicker*>(this)); }

// Tells a picker just entered, with its text selected as a whole, from one with a single part
// selected. An empty text counts as not selected.
bool TxqDBCustomDateTimePicker::WholeTextSelected() const {
  return !Text().empty() && SelStart() == 0 && SelLength() == static_cast<Integer>(Text().size());
}

Word TxqDBCustomDateTimePicker::ClampDay(Word Y, Word M, Word D) {
  return static_cast<Word>(std::min<Integer>(D, DaysInMonth(M, Y)));
}

// Fields can name an impossible day, such as 31 February, while a change is under way. The very
// early date returned then fails DayWithinLimits, and a clamp to the limits turns it into the
// first allowed day.
TDateTime TxqDBCustomDateTimePicker::FieldsDay(const TxqDTFields& F) const {
  TDateTime d = 0;
  if (!TryEncodeDate(F.Year, F.Month, F.Day, d)) return -700000;  // before every limit
  return d;
}

bool TxqDBCustomDateTimePicker::DayWithinLimits(TDateTime Day) const {
  return DayOf(Day) >= DayOf(EffectiveMinDate()) && DayOf(Day) <= DayOf(EffectiveMaxDate());
}

Integer TxqDBCustomDateTimePicker::PartPosition(TDateTimeTokenKind A, TDateTimeTokenKind B) const {
  // -1 when A comes first, 1 when B does, 0 when either is missing.
  Integer a = -1, b = -1;
  for (const TxqDateTimePart& p : Parts(GetDisplayFormat(true), FValue, nullptr)) {
    if (a < 0 && p.Kind == A) a = p.Offset;
    if (b < 0 && p.Kind == B) b = p.Offset;
  }
  if (a < 0 || b < 0) return 0;
  return a < b ? -1 : 1;
}

// The month may be written as a number or as a name, so the name is tried when no numeric month is
// found. With either part missing the answer is false.
bool TxqDBCustomDateTimePicker::DayBeforeMonth() const {
  Integer r = PartPosition(TDateTimeTokenKind::Day, TDateTimeTokenKind::Month);
  if (r == 0) r = PartPosition(TDateTimeTokenKind::Day, TDateTimeTokenKind::MonthName);
  return r < 0;
}
bool TxqDBCustomDateTimePicker::DayBeforeYear() const {
  return PartPosition(TDateTimeTokenKind::Day, TDateTimeTokenKind::Year) < 0;
}
bool TxqDBCustomDateTimePicker::MonthBeforeYear() const {
  Integer r = PartPosition(TDateTimeTokenKind::Month, TDateTimeTokenKind::Year);
  if (r == 0) r = PartPosition(TDateTimeTokenKind::MonthName, TDateTimeTokenKind::Year);
  return r < 0;
}

Integer TxqDBCustomDateTimePicker::GetWeekStart() const {
  return ResolveFirstDayOfWeek(FCalendarAttributes->FirstDayOfWeek);
}

// Takes a snapshot of FValue and the current part. FFields and FPart go stale as soon as the value
// or FCurrentPart changes, so this has to run again before either is used.
void TxqDBCustomDateTimePicker::DecodeFields() {
  DecodeDateTime(FValue, FFields.Year, FFields.Month, FFields.Day, FFields.Hour, FFields.Minute, FFields.Second,
                 FFields.MSec);
  FPart = LocatePart(FCurrentPart, FValue);
}

// Collects what the typing functions need to know: limits, the epoch for short years and the order
// of the parts. It is built afresh on each call, so a changed format or limit takes effect with
// the next digit.
datetyping::TDateTypingRules TxqDBCustomDateTimePicker::TypingRules() const {
  datetyping::TDateTypingRules r;
  r.Epoch = FEpoch;
  r.MinDate = FMinDate;
  r.MaxDate = DayOf(FMaxDate) != 0 ? FMaxDate : 0;
  r.NoMinDate = EffectiveMinDate();
  Word y, m, d;
  DecodeDate(FEscapeValue, y, m, d);
  r.ZeroYear = y;  // "0000" takes the year the picker had when it got the focus
  r.DayBeforeMonth = DayBeforeMonth();
  r.DayBeforeYear = DayBeforeYear();
  r.MonthBeforeYear = MonthBeforeYear();
  r.AmPm = HasAmPm(GetDisplayFormat(true));
  return r;
}

// Reads FPart, so DecodeFields must have run for the current part. Two-digit and four-digit years
// are told apart by the token's name.
datetyping::TTypedPart TxqDBCustomDateTimePicker::TypedPart() const {
  switch (FPart.Kind) {
    case TDateTimeTokenKind::Day: return datetyping::TTypedPart::Day;
    case TDateTimeTokenKind::Month: return datetyping::TTypedPart::Month;
    case TDateTimeTokenKind::Year:
      return FPart.Token == "yy" ? datetyping::TTypedPart::Year2 : datetyping::TTypedPart::Year4;
    case TDateTimeTokenKind::Hour: return datetyping::TTypedPart::Hour;
    case TDateTimeTokenKind::Minute: return datetyping::TTypedPart::Minute;
    case TDateTimeTokenKind::Second: return datetyping::TTypedPart::Second;
    default: return datetyping::TTypedPart::None;  // names and AM/PM take no digits
  }
}

Integer TxqDBCustomDateTimePicker::To24Hour(Integer CurrentHour, Integer TypedHour) const {
  return datetyping::To24Hour(HasAmPm(GetDisplayFormat(true)), CurrentHour, TypedHour);
}

bool TxqDBCustomDateTimePicker::IsPartComplete(Integer FirstDigit) const {
  return datetyping::IsPartComplete(TypedPart(), FirstDigit, HasAmPm(GetDisplayFormat(true)));
}

bool TxqDBCustomDateTimePicker::IsDecadeAllowed(Integer FirstDigit) const {
  return datetyping::IsDecadeAllowed(FirstDigit, TypingRules());
}

// An empty answer from the check means there is no problem with the number.
bool TxqDBCustomDateTimePicker::IsTypedValueAllowed(Integer Number) {
  return datetyping::CheckTypedNumber(TypedPart(), Number, FFields, TypingRules()).empty();
}

// The way back from edited fields to the value. A day too large for its month is cut, so stepping
// the month from 31 January gives the last day of February. The limits are tested before SetValue,
// which would raise an error; here a value outside them is dropped and the old one shown again.
void TxqDBCustomDateTimePicker::ComposeValue(const TxqDTFields& F) {
  if (IsTimeKind()) {
    TDateTime t = 0;
    // A time picker keeps the day of FValue, which it does not show. An impossible time changes
    // nothing.
    if (TryEncodeTime(F.Hour, F.Minute, F.Second, F.MSec, t)) SetTime(ComposeDateTime(DayOf(FValue), t));
    return;
  }
  TDateTime day = 0, t = 0;
  const bool valid = TryEncodeDate(F.Year, F.Month, ClampDay(F.Year, F.Month, F.Day), day) &&
                     TryEncodeTime(F.Hour, F.Minute, F.Second, F.MSec, t);
  if (valid && DayWithinLimits(day)) SetValue(ComposeDateTime(day, t));
  else RefreshText();  // the change is dropped
}

// Writes a number into the field that belongs to the current part, in the fields passed in and not
// in FFields. The hour is converted from FFields.Hour, the hour before the change. The year comes
// separately, because a short one has to be expanded by the caller.
void TxqDBCustomDateTimePicker::PutNumber(TxqDTFields& F, Integer Number, Integer Year, bool SkipZero) const {
  switch (FPart.Kind) {
    case TDateTimeTokenKind::Day:
      if (Number != 0 || !SkipZero) F.Day = static_cast<Word>(Number);
      break;
    case TDateTimeTokenKind::Month:
      if (Number != 0 || !SkipZero) F.Month = static_cast<Word>(Number);
      break;
    case TDateTimeTokenKind::Hour: F.Hour = static_cast<Word>(To24Hour(FFields.Hour, Number)); break;
    case TDateTimeTokenKind::Minute: F.Minute = static_cast<Word>(Number); break;
    case TDateTimeTokenKind::Second: F.Second = static_cast<Word>(Number); break;
    case TDateTimeTokenKind::Year: F.Year = static_cast<Word>(Year); break;
    default: break;
  }
}

// ---- Digits -------------------------------------------------------------------------------------------
std::string TxqDBCustomDateTimePicker::DigitsAtPart(Integer Count) const {
  // Reads Count characters from the start of the part and puts "0" for one that is not a digit or
  // lies past the end. With "14/03/20" on screen, the year at offset 6 and Count 4, the result is
  // "2000". A Count of 0 or less gives an empty string.
  const std::string text = Text();
  std::string digits;
  for (Integer i = FPart.Offset; i < FPart.Offset + Count; ++i) {
    const char c = i >= 0 && i < static_cast<Integer>(text.size()) ? text[static_cast<size_t>(i)] : '0';
    digits += c >= '0' && c <= '9' ? c : '0';
  }
  return digits;
}

std::string TxqDBCustomDateTimePicker::WaitingDigits() const {
  // During digit entry the caret stands right behind the last typed digit, so its distance from
  // the start of the part is the number of digits waiting.
  return FDigitEdit ? DigitsAtPart(SelStart() - FPart.Offset) : std::string();
}

// Enters one digit into the current part. Returns the number typed so far, the full year once a
// year is complete, or -1 when the digit is refused. KeyDown must have decoded the fields and set
// FDigitEditBeforeKey first; afterwards FDigitEdit tells it whether the part still waits for more.
Integer TxqDBCustomDateTimePicker::EnterDigit(Integer Digit) {
  const TxqDateTimePart& p = FPart;
  const datetyping::TTypedPart part = TypedPart();
  const bool fourDigits = part == datetyping::TTypedPart::Year4;
  std::string text = Text();
  // The digits typed into the part before this one: up to the caret while an entry was pending.
  std::string before;
  // In a part of up to two digits one digit can be waiting, so the caret must stand right behind
  // it; anywhere else the new digit starts the part over. A four-digit year may have several
  // waiting.
  if (FDigitEditBeforeKey && SelLength() == 0 && (fourDigits || SelStart() == p.Offset + 1))
    before = DigitsAtPart(SelStart() - p.Offset);
  TxqDTFields f = FFields;
  // Works on a copy of the fields, so a refused digit leaves FFields as it was. The run is told
  // about the step before the refusal is handled, because it keeps the reason.
  const datetyping::TDigitStep step = datetyping::TypeDigit(part, before, Digit, f, TypingRules());
  FRun.Typed(FCurrentPart, step);
  if (step.Kind == datetyping::TDigitStep::Refused) return -1;
  const Integer number = std::atoi(step.Digits.c_str());
  if (step.Kind == datetyping::TDigitStep::Wait) {
    // The typed digits stand in the part's place, the caret after them.
    const Integer from = std::clamp<Integer>(p.Offset, 0, static_cast<Integer>(text.size()));
    // Once a year's digits stand in the text, the part is shorter than its formatted length. With
    // yyyy/mm/dd and "2/03/14" on screen, replacing four characters would swallow "/03"; replacing
    // up to the caret turns it into "20/03/14".
    const Integer to = std::clamp<Integer>(fourDigits && !before.empty() ? SelStart() : p.Offset + p.Length, from,
                                           static_cast<Integer>(text.size()));
    text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), step.Digits);
    SetText(text);
    SetSelStart(from + static_cast<Integer>(step.Digits.size()));
    SetSelLength(0);
    FDigitEdit = true;
    return number;
  }
  // The part is complete: its field takes the number.
  FFields = f;
  // No digit was waiting, so the number is shown and selected without composing a value here;
  // KeyDown composes it from the returned number. A 5 that completes a dd part appears as "05".
  if (before.empty() && !fourDigits) {
    // One digit completes it: shown at once, with a leading 0 in a two-letter part.
    std::string shown = step.Digits;
    if (p.Token.size() == 2) shown.insert(0, "0");
    const Integer from = std::clamp<Integer>(p.Offset, 0, static_cast<Integer>(text.size()));
    const Integer to = std::clamp<Integer>(p.Offset + p.Length, from, static_cast<Integer>(text.size()));
    text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), shown);
    SetText(text);
    SetSelStart(from);
    SetSelLength(static_cast<Integer>(shown.size()));
    return number;
  }
  FDigitEdit = false;
  ComposeValue(FFields);
  RefreshText();
  SelectCurrentPart(FValue);
  // A typed 24 in a two-digit year must reach the caller as the full year, since KeyDown stores
  // the returned number as the year.
  if (part == datetyping::TTypedPart::Year2 || fourDigits) return FFields.Year;
  return number;
}

// Turns waiting digits into a value. It depends on the caret still standing behind them and on
// FCurrentPart being their part, so callers run it before they move either. With nothing waiting,
// or with the calendar open, it does nothing.
void TxqDBCustomDateTimePicker::CommitDigitEdit() {
  if (GetDroppedDown() || !FDigitEdit) return;
  // Cleared first, so a call that comes back here while the value is being set returns at once.
  FDigitEdit = false;
  DecodeFields();
  const TxqDateTimePart p = FPart;
  if (p.Kind == TDateTimeTokenKind::MonthName || p.Kind == TDateTimeTokenKind::DayName ||
      p.Kind == TDateTimeTokenKind::AmPm || p.Length == 0)
    return;
  // The digits typed: the first of a one- or two-digit part, up to the caret in a four-digit year.
  const Integer caret = SelStart() - p.Offset;
  std::string digits;
  bool write = FRun.Problem().empty();  // digits typed before a refused one make no date of their own
  // A part of up to two digits takes its first digit. In a yyyy part the caret tells how many were
  // typed: a caret 2 behind the start gives two digits. A caret outside 0 to 3 there means nothing
  // is written.
  if (p.Token != "yyyy" && caret != 0) digits = DigitsAtPart(1);
  else if (caret >= 0 && caret <= 3) digits = DigitsAtPart(caret);
  else write = false;
  TxqDTFields f = FFields;
  std::string problem;
  if (write) write = datetyping::CommitDigits(TypedPart(), digits, f, TypingRules(), problem);
  if (write) ComposeValue(f);
  // Digits that make no date leave the value alone. The reason is kept in the run, which keeps the
  // red frame on, and is shown in the tip.
  if (!problem.empty()) {
    FRun.Refused(problem);
    FTip.Show(this, problem);
    Invalidate();
  }
  FPendingValue = 0;
  RefreshText();
  SelectCurrentPart(FValue);
  SetModifiedState(true);
}

// Shows a part again after Backspace has taken back a digit. Digits holds what is left: if that is
// nothing, the part shows its value and is selected; otherwise the digits stand in its place and
// the entry is open again, with the caret behind them.
void TxqDBCustomDateTimePicker::ReopenPart(Integer Part, const std::string& Digits) {
  // The date shown afterwards is still the person's edit (setting the text clears the mark).
  const bool modified = Modified();
  FCurrentPart = Part;
  DecodeFields();
  FPendingValue = 0;
  // Backspace can leave an earlier problem standing or remove it, so the tip is given the run's
  // present text.
  FTip.Show(this, FRun.Problem());
  std::string text = GetDisplayText(FValue);
  if (Digits.empty()) {
    FDigitEdit = false;
    SetText(text);
    SelectCurrentPart(FValue);
    SetModified(modified);
    Invalidate();
    return;
  }
  const Integer from = std::clamp<Integer>(FPart.Offset, 0, static_cast<Integer>(text.size()));
  const Integer to = std::clamp<Integer>(FPart.Offset + FPart.Length, from, static_cast<Integer>(text.size()));
  text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), Digits);
  SetText(text);
  SetSelStart(from + static_cast<Integer>(Digits.size()));
  SetSelLength(0);
  SetModified(modified);
  FDigitEdit = true;
  Invalidate();
}

// Ends the current run of typing. After a refused digit the waiting digits are dropped, so a later
// CommitDigitEdit finds nothing to commit. Without a problem they stay, and the caller's own
// CommitDigitEdit still turns them into a value.
void TxqDBCustomDateTimePicker::NewTypingRun() {
  if (!FRun.Problem().empty()) {
    // The digits typed before the refused one go with it. The date shown then is still the
    // person's edit (setting the text clears the mark): it is written as it shows.
    if (FDigitEdit) {
      const bool modified = Modified();
      FDigitEdit = false;
      FPendingValue = 0;
      RefreshText();
      SelectCurrentPart(FValue);
      SetModified(modified);
    }
    Invalidate();
  }
  FRun.Reset();
  FTip.Hide();
}

// Gives the separator that a key types, or 0. The keypad keys have fixed codes; the others are
// looked up in the current keyboard layout.
char TxqDBCustomDateTimePicker::SeparatorOf(Word Key, TShiftState Shift) const {
  if (Key == VK_SPACE) return ' ';
  if (Key == VK_SUBTRACT) return '-';
  if (Key == VK_DIVIDE) return '/';
  if (Key == VK_DECIMAL) return '.';
  for (char sep : {'/', '-', '.', FormatSettings.DateSeparator, FormatSettings.TimeSeparator}) {
    const SmallInt scan = VkKeyScan(sep);
    if (scan == -1) continue;
    // The low byte of the scan is the key and bit 0 of the high byte is Shift. Shift has to match:
    // where "/" is typed with Shift and 7, a plain 7 must remain a digit.
    if ((scan & 0xFF) == Key && ((scan >> 8) & 1) == (Shift.Contains(ssShift) ? 1 : 0)) return sep;
  }
  return 0;
}

// ---- Date steps and names --------------------------------------------------------------------------------
void TxqDBCustomDateTimePicker::StepDatePart(TDateTimeTokenKind Kind, Integer Step, bool Wrap) {
  // Changes FFields only; the caller composes the value. With Wrap a part turns round inside its
  // own range, as the arrow keys want it. Without Wrap a month step carries into the year, and a
  // step past the limits is ignored.
  TxqDTFields& f = FFields;
  const TDateTime minDay = DayOf(EffectiveMinDate()), maxDay = DayOf(EffectiveMaxDate());
  const TDateTime cur = FieldsDay(f);
  auto clampToLimits = [&](TDateTime d) { return std::clamp(d, minDay, maxDay); };
  auto take = [&](TDateTime d) {
    Word y, m, dd;
    DecodeDate(d, y, m, dd);
    f.Year = y;
    f.Month = m;
    f.Day = dd;
  };
  if (!Wrap) {
    try {
      const TDateTime d = Kind == TDateTimeTokenKind::Year ? AddMonths(12 * Step, cur) : AddMonths(Step, cur);
      if (DayWithinLimits(d)) take(d);
    } catch (const EConvertError&) {
      // Before the year 1: the value stays.
    }
    return;
  }
  switch (Kind) {
    case TDateTimeTokenKind::Day: {
      // Stepping up past the last allowed day does nothing, where clamping would have the same day
      // taken again.
      if (Step > 0 && cur + Step > maxDay) return;
      const Integer last = DaysInMonth(f.Month, f.Year);
      TxqDTFields t = f;
      // The day turns round inside its month: up from 31 March gives 1 March, and down from 1
      // March gives 31 March.
      if (Step > 0 && f.Day >= last) t.Day = 1;
      else if (Step < 0 && f.Day <= 1) t.Day = static_cast<Word>(last);
      else t.Day = static_cast<Word>(f.Day + Step);
      take(clampToLimits(FieldsDay(t)));
      return;
    }
    case TDateTimeTokenKind::DayName: {
      // DayOfWeek counts from 1 for Sunday and the week start from 0 for Monday. For a Monday in a
      // week that starts on Monday, (2 + 5 - 0) % 7 is 0; for a Sunday in a week that starts on
      // Sunday, (1 + 5 - 6) % 7 is 0 as well.
      const Integer index = (DayOfWeek(cur) + 5 - GetWeekStart()) % 7;  // 0 = first day of the week
      TDateTime d = cur;
      // The weekday stays in its week: up from the last day goes back 6 days to the first, and
      // down from the first goes forward 6.
      if (Step > 0) d = index == 6 ? cur - 6 : cur + 1;
      else d = index == 0 ? cur + 6 : cur - 1;
      take(clampToLimits(d));
      return;
    }
    case TDateTimeTokenKind::Month:
    case TDateTimeTokenKind::MonthName: {
      try {
        Word y, m, d;
        DecodeDate(AddMonths(Step, cur), y, m, d);
        TxqDTFields t = f;
        t.Month = m;  // only the month moves: December up gives January of the same year
        t.Day = ClampDay(t.Year, m, t.Day);
        const TDateTime day = FieldsDay(t);
        take(clampToLimits(day));
      } catch (const EConvertError&) {
      }
      return;
    }
    case TDateTimeTokenKind::Year: {
      try {
        // 29 February 2024 stepped up gives 28 February 2025. A result beyond a limit becomes the
        // limit itself.
        take(clampToLimits(AddMonths(12 * Step, cur)));
      } catch (const EConvertError&) {
      }
      return;
    }
    default: return;
  }
}

// Goes to the next month whose name starts with the letter, first after the present month and then
// from January on, so pressing J again and again walks through January, June and July. Without
// AllowDayClamp months too short for the day are passed over: from 31 May, J goes to July and not
// June. KeyDown tries that way first.
bool TxqDBCustomDateTimePicker::MatchMonthName(char Letter, bool AllowDayClamp) {
  const bool shortNames = FPart.Token == "mmm";
  const Integer month = FFields.Month;
  const TDateTime before = FieldsDay(FFields);
  auto search = [&](Integer From, Integer To) {
    for (Integer m = From; m <= To; ++m) {
      const std::string& name =
          shortNames ? FormatSettings.ShortMonthNames[static_cast<size_t>(m - 1)]
                     : FormatSettings.LongMonthNames[static_cast<size_t>(m - 1)];
      if (name.empty() || name[0] != Letter) continue;
      if (!AllowDayClamp && FFields.Day > DaysInMonth(m, FFields.Year)) continue;
      // A month outside the limits is not taken, and FFields stays as it was. The comparison below
      // notices this and goes on to the earlier months.
      StepDatePart(TDateTimeTokenKind::MonthName, m - month, false);
      return;
    }
  };
  search(month + 1, 12);
  if (FieldsDay(FFields) == before) search(1, month - 1);
  return FieldsDay(FFields) != before;
}

// Moves to another day of the same week whose name starts with the letter: later days first, then
// earlier ones. T on a Tuesday goes to Thursday, and T again goes back to Tuesday. False means no
// such day, or one outside the limits.
bool TxqDBCustomDateTimePicker::MatchDayName(char Letter) {
  const bool shortNames = FPart.Token == "ddd";
  const TDateTime cur = FieldsDay(FFields);
  const Integer start = GetWeekStart();                 // 0 Monday ... 6 Sunday
  const Integer index = (DayOfWeek(cur) + 5 - start) % 7;  // position of the value in its week
  auto nameAt = [&](Integer Position) {                  // the name of the week's day at a position
    // The name tables start with Sunday. In a week that starts on Monday, position 0 gives (0 + 1
    // + 0) % 7 = 1, Monday; with a start on Sunday it gives 7 % 7 = 0.
    const Integer sunday0 = (start + 1 + Position) % 7;  // 0 Sunday ... 6 Saturday
    return shortNames ? FormatSettings.ShortDayNames[static_cast<size_t>(sunday0)]
                      : FormatSettings.LongDayNames[static_cast<size_t>(sunday0)];
  };
  auto take = [&](TDateTime d) {
    Word y, m, dd;
    DecodeDate(d, y, m, dd);
    FFields.Year = y;
    FFields.Month = m;
    FFields.Day = dd;
  };
  for (Integer pos = index + 1; pos <= 6; ++pos) {
    const std::string name = nameAt(pos);
    if (!name.empty() && name[0] == Letter) {
      const TDateTime d = cur + (pos - index);
      if (d > DayOf(EffectiveMaxDate())) return false;
      take(d);
      return true;
    }
  }
  for (Integer pos = 0; pos < index; ++pos) {
    const std::string name = nameAt(pos);
    if (!name.empty() && name[0] == Letter) {
      const TDateTime d = cur - (index - pos);
      if (!DayWithinLimits(d)) return false;
      take(d);
      return true;
    }
  }
  return false;
}

// Returns the hour, from 0 to 23, after an AM or PM letter: A at 15 gives 3 and P at 3 gives 15. A
// letter for the half already shown, or an unrelated one, leaves the hour as it is.
Integer TxqDBCustomDateTimePicker::MatchAmPm(char Letter) {
  Integer h = FFields.Hour;
  std::string token = FPart.Token;
  for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(Letter)));
  if (token == "am/pm" || token == "a/p") {
    if (h < 12 && upper == 'P') h += 12;
    else if (h >= 12 && upper == 'A') h -= 12;
  } else if (token == "ampm") {
    auto first = [](const std::string& s) {
      return s.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    };
    const char am = first(FormatSettings.TimeAMString), pm = first(FormatSettings.TimePMString);
    // When both names begin with the same letter, or both are empty, the letter cannot tell the
    // halves apart, so it switches between them.
    if (am == pm) h = h < 12 ? h + 12 : h - 12;
    else if (h < 12 && upper == pm) h += 12;
    else if (h >= 12 && upper == am) h -= 12;
  }
  return h;
}

// ---- Actions ----------------------------------------------------------------------------------------------
void TxqDBCustomDateTimePicker::StartingKey(Word Key) {
  // Prepares the picker for the first key of an edit. A fully selected text makes the key work on
  // part 1. An empty one gets a value to edit, because the keys change parts of a value and would
  // find none.
  if (!Text().empty() && WholeTextSelected()) {
    FCurrentPart = 1;
    SelectCurrentPart(FValue);
    return;
  }
  if (!Text().empty()) return;
  const bool usable = FValue != 0 && (IsTimeKind() ? TimeOfDay(FValue) != 0 : DayOf(FValue) != 0);
  if (usable) return;
  StartEdit();
  if (IsTimeKind()) {
    const bool digit = (Key >= '0' && Key <= '9') || (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9);
    // A typed digit starts from midnight, so the parts not typed yet are 0. Another key brings in
    // the present time.
    FValue = digit ? 0 : TimeOfDay(Now());
    SetText(FormatValue(FValue));
  } else {
    TDateTime today = ::Date();
    if (today < DayOf(EffectiveMinDate())) today = DayOf(EffectiveMinDate());
    if (today > DayOf(EffectiveMaxDate())) today = DayOf(EffectiveMaxDate());
    FValue = today;
    FCleared = false;
    SetText(FormatValue(FValue));
  }
  SetModifiedState(true);
  FCurrentPart = 1;
  SelectCurrentPart(FValue);
}

// Maps keys onto those the switch in KeyDown knows, so keypad digits need no cases of their own.
Word TxqDBCustomDateTimePicker::TranslateKey(Word Key) const {
  if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) return static_cast<Word>('0' + (Key - VK_NUMPAD0));
  const char ch = static_cast<char>(MapVirtualKey(Key, MAPVK_VK_TO_CHAR));
  // The keyboard mapping gives the character without Shift, so a plus sign typed with Shift
  // arrives as "=" on layouts that share that key.
  if (ch == '+' || ch == '=') return VK_UP;
  // The separators during a digit entry were taken before (KeyDown); '-' with nothing typed steps down.
  if (ch == '-') return VK_DOWN;
  return Key;
}

// Empties what the current kind of picker edits. FCleared is set with it, so that UpdateData
// clears the field and an unbound picker shows nothing.
void TxqDBCustomDateTimePicker::DeleteValue() {
  auto clearAll = [this] {
    FValue = 0;
    SetText(std::string());
    FCurrentPart = 1;
    FCleared = true;
  };
  if (IsTimeKind() && FieldType() == ftDateTime) {
    // The day is kept, because this picker does not show it.
    FValue = DayOf(FValue);
    SetText(std::string());
    FCurrentPart = 1;
    FCleared = true;
  } else if (IsDateOnlyEdit()) {
    SetDate(0);
    FCurrentPart = 1;
    // SetDate keeps the time of day. If none was left, the value is 0 and the picker is fully
    // cleared.
    if (FValue == 0) clearAll();
  } else if (IsShortDateTimeMode() && AllPartsShown() && FCurrentPart > 1 &&
             (FPart.Kind == TDateTimeTokenKind::Hour || FPart.Kind == TDateTimeTokenKind::Minute ||
              FPart.Kind == TDateTimeTokenKind::Second || FPart.Kind == TDateTimeTokenKind::AmPm)) {
    // Deleting a time part sets midnight, which hides the whole time in this mode. The selected
    // part no longer exists then, so the selection falls back to the last one shown.
    SetValue(DayOf(FValue));
    FCurrentPart = VisiblePartCount();
    SelectCurrentPart(FValue);
  } else {
    clearAll();
  }
}

void TxqDBCustomDateTimePicker::NextPart(bool BringInTime) {
  // Counted from the written-out format, so time parts hidden at midnight are included and the
  // step below can bring them in.
  const Integer count = CountParts(GetExpandedFormat());
  if (FCurrentPart >= count) {
    CommitDigitEdit();
    SelectCurrentPart(FValue);
    return;
  }
  CommitDigitEdit();
  if (BringInTime && IsShortDateTimeMode() && FCurrentPart >= VisiblePartCount()) {
    // The time is hidden at midnight: the next part brings in the time of day now.
    const TDateTime day = DayOf(FValue) != 0 ? DayOf(FValue) : ::Date();
    const TDateTime t = DayOf(FValue) != 0 ? TimeOfDay(Now()) : 0;
    TxqDTFields f;
    DecodeDateTime(ComposeDateTime(day, t), f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.MSec);
    ComposeValue(f);
    SetModifiedState(true);
  }
  // Counted again after the value may have changed: if the time was brought in, there are more
  // parts, and if the value was refused, the selection stays on the last part shown.
  FCurrentPart = std::min(FCurrentPart + 1, VisiblePartCount());
  SelectCurrentPart(FValue);
}

// Changes the current part in FFields by one step; the caller composes the value. Hours, minutes
// and seconds turn round without carrying: hour 0 down is (0 - 1 + 24) % 24 = 23 on the same day.
void TxqDBCustomDateTimePicker::SpinPart(Integer Step) {
  TxqDTFields& f = FFields;
  switch (FPart.Kind) {
    case TDateTimeTokenKind::AmPm: f.Hour = static_cast<Word>(f.Hour < 12 ? f.Hour + 12 : f.Hour - 12); break;
    case TDateTimeTokenKind::Day:
    case TDateTimeTokenKind::DayName:
    case TDateTimeTokenKind::Month:
    case TDateTimeTokenKind::MonthName:
    case TDateTimeTokenKind::Year: StepDatePart(FPart.Kind, Step, true); break;
    case TDateTimeTokenKind::Hour: f.Hour = static_cast<Word>((f.Hour + Step + 24) % 24); break;
    case TDateTimeTokenKind::Second: f.Second = static_cast<Word>((f.Second + Step + 60) % 60); break;
    case TDateTimeTokenKind::Minute: {
      // Kept at 1 or more, so the remainder below does not divide by zero.
      const Integer step = std::clamp<Integer>(FInterval->MinutesInterval, 1, 60);
      Integer n = f.Minute;
      // With an interval of 15 and rounding on, 52 goes up to 67 % 60 = 7 and is rounded down to
      // 0. Down, 52 first goes to 45 and from there to 30. Without rounding, 52 gives 7 and 37.
      if (Step > 0) {
        n = (n + step) % 60;
        if (FInterval->RoundMinutes) n -= n % step;
      } else if (FInterval->RoundMinutes && n % step != 0) {
        n -= n % step;
      } else {
        n = (n + 60 - step) % 60;
      }
      f.Minute = static_cast<Word>(n);
      break;
    }
    default: break;
  }
}

// ---- Keys ----------------------------------------------------------------------------------------------------
void TxqDBCustomDateTimePicker::KeyDown(Word& Key, TShiftState Shift) {
  // The order of the stages matters: drop-down keys first, then keys for the grid, then an open
  // calendar, and the picker's own editing last. Each stage sets Key to 0 when it has used the key
  // up, and the next one does not see it.
  if (GetKeyState(VK_MENU) < 0) Shift.Include(ssAlt);
  if (HandleDropDownKeys(Key, Shift)) return;
  if (InGrid()) HandleGridKeys(Key, Shift);
  if (Key == 0) return;
  if (GetDroppedDown()) {
    TCustomEdit::KeyDown(Key, Shift);
    if (Key == 0) return;
    if (Key == VK_TAB) {
      CloseUp(true);
      return;
    }
    // Other keys move the calendar; the picker takes its date.
    FCalendar->Perform(WM_KEYDOWN, Key, 0);
    if (CanModify()) {
      StartEdit();
      SetModifiedState(true);
      SetDate(FCalendar->Date());
    }
    Key = 0;
    return;
  }
  TCustomEdit::KeyDown(Key, Shift);
  if (Key == 0) return;
  // Read before anything below moves the selection. Backspace on the whole text deletes it, while
  // elsewhere it works on digits or moves left.
  const bool whole = WholeTextSelected();
  if (Key == VK_BACK && !whole) {
    // Backspace takes back the digit typed last; with nothing typed it moves back as Left does.
    if (!WaitsForField() && CanModify() && !GetDroppedDown()) {
      DecodeFields();
      const datetyping::TDateTypingRun::TBackStep back = FRun.Backspace(FCurrentPart, WaitingDigits());
      if (back.Taken) {
        ReopenPart(back.Part, back.Digits);
        Key = 0;
        return;
      }
    }
    Key = VK_LEFT;
  }
  if (WaitsForField()) return;
  // A required field cannot be emptied from the keyboard, so the deleting keys are dropped. Delete
  // on a shown time part is let through, as it sets midnight and keeps the date.
  if (Field() && Field()->Required()) {
    DecodeFields();
    const bool timePart = FCurrentPart > 1 && (FPart.Kind == TDateTimeTokenKind::Hour ||
                                               FPart.Kind == TDateTimeTokenKind::Minute ||
                                               FPart.Kind == TDateTimeTokenKind::Second ||
                                               FPart.Kind == TDateTimeTokenKind::AmPm);
    if (Key == VK_BACK || (Key == VK_DELETE && !(IsShortDateTimeMode() && AllPartsShown() && timePart && !whole))) {
      Key = 0;
      return;
    }
  }
  if (Key == VK_RIGHT && Shift.Contains(ssShift) && FCurrentPart == 1) {
    SelectAll();
    Key = 0;
    return;
  }
  if (!CanModify()) {
    TCustomEdit::ReadOnly = true;
    Key = 0;
    return;
  }
  TCustomEdit::ReadOnly = false;
  // Combinations with Ctrl, such as copy and paste, and Tab inside a grid are left to the handling
  // that follows this method.
  if (Shift.Contains(ssCtrl) || (Key == VK_TAB && InGrid())) return;
  const bool alt = Shift.Contains(ssAlt);
  if (!alt && (Key == VK_BACK || Key == VK_SPACE || Key == VK_DELETE || Key == VK_RIGHT ||
               (Key >= 48 && Key <= 111) || Key > 145))
    StartingKey(Key);
  if (!alt) {
    if (SeparatorOf(Key, Shift) != 0) {
      DecodeFields();
      const std::string waiting = WaitingDigits();
      // A separator ends the part being typed. One that comes after the part has already gone on
      // by itself is passed over, so 14/03 and 1403 lead to the same place.
      switch (FRun.Separator(FDigitEdit)) {
        case datetyping::TDateTypingRun::TSeparatorStep::Refuse:
          MessageBeep(0);
          Key = 0;
          return;
        case datetyping::TDateTypingRun::TSeparatorStep::EndPart: {
          // The digits waiting end their part; Backspace may still take them back.
          const Integer part = FCurrentPart;
          CommitDigitEdit();
          if (!FRun.Problem().empty()) {  // they made no date: the part stays
            Key = 0;
            return;
          }
          NextPart(true);
          FRun.Committed(part, waiting);
          Key = 0;
          return;
        }
        case datetyping::TDateTypingRun::TSeparatorStep::PassOver: Key = 0; return;
        case datetyping::TDateTypingRun::TSeparatorStep::Untyped: break;  // Space moves on, '-' steps down
      }
    }
    Key = TranslateKey(Key);
  }
  if (Key == VK_LEFT || Key == VK_RIGHT || Key == VK_SPACE || Key == VK_UP || Key == VK_DOWN || Key == VK_HOME ||
      Key == VK_END || Key == VK_DELETE || Key == VK_F2 || (Key >= 'A' && Key <= 'Z') || Key > 128)
    NewTypingRun();

  if (Key == VK_HOME || Key == VK_END) {
    // Home and End move to the first and the last part, as in any text (Shift with them selects
    // the whole text); they change no date, so digits typed after End go into the last part.
    if (Shift.Contains(ssShift)) {
      SelectAll();
    } else {
      CommitDigitEdit();
      FCurrentPart = Key == VK_HOME ? 1 : std::max<Integer>(1, VisiblePartCount());
      SelectCurrentPart(FValue);
    }
    Key = 0;
    return;
  }
  const bool letter = (Key >= 'A' && Key <= 'Z') || Key > 128;
  const bool digit = Key >= '0' && Key <= '9';
  const bool editing = Key == VK_DELETE || Key == VK_BACK || Key == VK_UP || Key == VK_DOWN || letter || digit;
  // FDigitEdit goes off below for a new digit or letter. EnterDigit still has to know that digits
  // were waiting, and a refused key puts the old state back.
  FDigitEditBeforeKey = FDigitEdit;
  if (editing) {
    FCleared = false;
    // With digits waiting, Delete is swallowed; Backspace takes them back.
    if (Key == VK_DELETE && FDigitEdit) {
      Key = 0;
      return;
    }
    if (letter || digit) FDigitEdit = false;
    if (FValue == 0 && (Key == VK_UP || Key == VK_DOWN)) FValue = ::Date();
    // Decoded after StartingKey and any commit have settled the value, so the cases below change
    // fields that match what is shown.
    DecodeFields();
    StartEdit();
  }

  // Set by the cases that changed FFields. Storing, showing and selecting are then done once,
  // after the switch.
  bool compose = false;
  switch (Key) {
    case VK_DELETE:
    case VK_BACK: DeleteValue(); break;
    case VK_RIGHT:
    case VK_SPACE: NextPart(true); break;
    case VK_LEFT:
      CommitDigitEdit();
      FCurrentPart = std::clamp<Integer>(FCurrentPart - 1, 1, std::max<Integer>(1, VisiblePartCount()));
      SelectCurrentPart(FValue);
      break;
    case VK_UP:
    case VK_DOWN:
      if (FDigitEdit) {
        CommitDigitEdit();
        DecodeFields();
      }
      SpinPart(Key == VK_UP ? 1 : -1);
      compose = true;
      break;
    case VK_F2: SelectCurrentPart(FValue); break;
    default:
      if (letter) {
        const char ch = Key <= 'Z' ? static_cast<char>(Key) : static_cast<char>(MapVirtualKey(Key, MAPVK_VK_TO_CHAR));
        switch (FPart.Kind) {
          case TDateTimeTokenKind::MonthName:
            // The first call refuses months in which the day would have to be cut; the second
            // accepts them when there is no other match.
            if (!MatchMonthName(ch, false)) MatchMonthName(ch, true);
            compose = true;
            break;
          case TDateTimeTokenKind::DayName:
            MatchDayName(ch);
            compose = true;
            break;
          case TDateTimeTokenKind::AmPm:
            FFields.Hour = static_cast<Word>(MatchAmPm(ch));
            compose = true;
            break;
          default:
            FDigitEdit = FDigitEditBeforeKey;
            Key = 0;
            return;
        }
      } else if (digit) {
        // Nothing goes on from a refused digit until Backspace takes it back.
        const Integer number = FRun.Problem().empty() ? EnterDigit(Key - '0') : -1;
        if (number < 0) {
          MessageBeep(0);  // once for every refused digit
          FDigitEdit = FDigitEditBeforeKey;
          if (!FRun.Problem().empty()) FPendingValue = 0;  // the digits typed so far make no date now
          FTip.Show(this, FRun.Problem());
          Invalidate();
          Key = 0;
          return;
        }
        if (!FDigitEdit) {
          // The part is complete: its field takes the number and the next part comes.
          compose = true;
          // The number serves as the year too, because EnterDigit returns a complete year in full.
          PutNumber(FFields, number, number, false);
        } else {
          // Works out on a copy which value the digits typed so far would give. FPendingValue
          // keeps it for the case that the record is written or the mouse is pressed before the
          // part is complete; the value and the other fields stay as they are.
          TxqDTFields f = FFields;
          PutNumber(f, number, number <= 99 ? ExpandTwoDigitYear(number, FEpoch) : number, false);
          TDateTime day = 0, t = 0;
          if (IsTimeKind()) {
            if (TryEncodeTime(f.Hour, f.Minute, f.Second, f.MSec, t)) FPendingValue = ComposeDateTime(DayOf(FValue), t);
          } else if (f.Month != 0 && f.Day != 0 && TryEncodeDate(f.Year, f.Month, f.Day, day) &&
                     TryEncodeTime(f.Hour, f.Minute, f.Second, f.MSec, t) && DayWithinLimits(day)) {
            FPendingValue = ComposeDateTime(day, t);
          }
        }
      }
      break;
  }

  if (compose) {
    // Remembered before composing: stepping 01:00:00 down to midnight hides the time in this mode,
    // and the selection then has to return to a part that still shows.
    const bool hadTime = IsDateTimeKind() && IsShortDateTimeMode() && TimeOfDay(FValue) != 0;
    ComposeValue(FFields);
    RefreshText();
    if (hadTime && TimeOfDay(FValue) == 0) FCurrentPart = VisiblePartCount();
    // A complete part passes the typing on to the next one, so 14032024 can be typed without
    // separators. The last visible part keeps the selection.
    if (digit && FCurrentPart < VisiblePartCount()) ++FCurrentPart;  // auto-advance
    SelectCurrentPart(FValue);
    FPendingValue = 0;
    // Marked at the end, because each text set on the way has cleared the mark.
    SetModifiedState(true);
  } else if (editing && (Key == VK_DELETE || Key == VK_BACK)) {
    FPendingValue = 0;
    SetModifiedState(true);
  } else if (digit) {
    SetModifiedState(true);
  }
  // These keys have been dealt with, so the edit window must not move the caret or delete text on
  // its own. Other keys go on to it.
  if (Key == VK_LEFT || Key == VK_RIGHT || Key == VK_UP || Key == VK_DOWN || Key == VK_HOME || Key == VK_END ||
      Key == VK_DELETE || Key == VK_BACK || digit || letter)
    Key = 0;
}

// KeyDown has already acted on digits and letters. The task here is to keep their characters out
// of the edit window, which would insert them as raw text, and to handle the control characters
// that arrive this way.
void TxqDBCustomDateTimePicker::KeyPress(char& Key) {
  const Byte ch = static_cast<Byte>(Key);
  if ((ch >= 32 || ch == 8) && !CanModify()) {
    Key = 0;
    return;
  }
  const bool grid = InGrid();
  if (grid) {
    // The grid sees each character first.
    auto* g = static_cast<TWinControl*>(Parent());
    if (g->OnKeyPress) g->OnKeyPress(g, Key);
    if (Key == 0) return;
  }
  TCustomEdit::KeyPress(Key);
  // A handler that used the character up may have changed the value, so the edit is marked as
  // modified.
  if (Key == 0) {
    SetModifiedState(true);
    return;
  }
  if (ch == ' ' && Text().empty()) {
    Key = 0;
    if (WaitsForField()) return;
    StartEdit();
    // A space in an empty text puts in the present date and time.
    SetValue(Now());
    SetModifiedState(true);
    SelectCurrentPart(FValue);
    return;
  }
  if (ch >= 32 && Field() && !Field()->IsValidChar(static_cast<char>(ch))) {
    MessageBeep(0);
    Key = 0;
    return;
  }
  switch (ch) {
    case 22:  // Ctrl+V and Ctrl+X go through the picker's own paste and cut, never as raw text
      Key = 0;
      PasteFromClipboard();
      return;
    case 24:
      Key = 0;
      CutToClipboard();
      return;
    case 8:
    case 28:
    case 29:
    case 30:
    case 31: Key = 0; return;
    case 9:
      if (grid) Key = 0;
      return;
    case 13:
      // The character is dropped so that the edit does not see it. Outside a grid Enter also
      // commits digits still waiting.
      Key = 0;
      if (grid) return;
      CommitDigitEdit();
      SelectCurrentPart(FValue);
      return;
    case 27:
      Key = 0;
      if (FSkipEscape) {
        FSkipEscape = false;
        return;
      }
      EscapeReset();
      if (!Text().empty()) FCleared = false;
      // Outside a grid the restored value is selected as a whole. Inside one the focus goes back
      // to the grid, which ends the editing of the cell.
      if (!grid) SelectAll();
      else if (Parent() && Parent()->CanFocus()) Parent()->SetFocus();
      return;
    default:
      if (ch >= 32) Key = 0;
      return;
  }
}

// Gives the focus to the grid and replays the key there. The key counts as used even when the grid
// cannot take the focus, and it is sent only after the grid really has it.
void TxqDBCustomDateTimePicker::KeyToGrid(Word& Key) {
  auto* grid = dynamic_cast<TWinControl*>(Parent());
  const Word key = Key;
  Key = 0;
  if (!grid || !grid->CanFocus()) return;
  grid->SetFocus();
  if (grid->Focused()) grid->Perform(WM_KEYDOWN, key, 0);
}

// Decides which keys leave the cell and which stay with the picker. A key that stays is still
// shown to the grid's OnKeyDown handler, which may set it to 0.
void TxqDBCustomDateTimePicker::HandleGridKeys(Word& Key, TShiftState Shift) {
  auto* grid = dynamic_cast<TCustomGrid*>(Parent());
  if (!grid) return;
  const bool ctrl = Shift.Contains(ssCtrl), alt = Shift.Contains(ssAlt), shift = Shift.Contains(ssShift);
  const bool closed = !GetDroppedDown();
  const bool whole = WholeTextSelected();
  // The grid's always-show-editor option (the data-aware grid's dgAlwaysShowEditor sets it).
  const bool always = grid->Options().Contains(goAlwaysShowEditor) && closed;
  bool leaves = false;
  switch (Key) {
    // Escape goes to the grid when nothing was changed; otherwise it first undoes the edit in
    // KeyPress.
    case VK_ESCAPE: leaves = !Modified(); break;
    case VK_PRIOR:
    case VK_NEXT: leaves = !alt && closed; break;
    case VK_UP:
    // With the whole text selected the arrows move between rows; once a single part is selected
    // they step that part.
    case VK_DOWN: leaves = ctrl || whole; break;
    case VK_INSERT: leaves = !shift; break;
    case VK_DELETE: leaves = ctrl; break;
    case VK_HOME:
    case VK_END: leaves = always && ctrl; break;  // without Ctrl they move inside the text
    // Left leaves from the start of the text and Right from its end, if the grid keeps its editor
    // open. Elsewhere they move between parts.
    case VK_LEFT: leaves = always && (ctrl || (SelStart() == 0)); break;
    case VK_RIGHT:
      leaves = always && (ctrl || SelStart() + SelLength() >= static_cast<Integer>(Text().size()));
      break;
    default: break;
  }
  // A picker that cannot be changed has no use for moving inside its text, so these keys move in
  // the grid.
  if (!CanModify() && (Key == VK_HOME || Key == VK_END || Key == VK_LEFT || Key == VK_RIGHT)) leaves = true;
  if (leaves) {
    KeyToGrid(Key);
    return;
  }
  if (Key == VK_F2) {
    if (grid->OnKeyDown) grid->OnKeyDown(grid, Key, Shift);
    SetSelLength(0);
    FCurrentPart = 1;
    SelectCurrentPart(FValue);
    Key = 0;
    return;
  }
  const bool active = Screen && Screen->ActiveControl() == this;
  // Enter and Tab are shown to the handler only while the picker is the active control.
  if (Key != 0 && grid->OnKeyDown && (active || (Key != VK_RETURN && Key != VK_TAB))) grid->OnKeyDown(grid, Key, Shift);
}

void TxqDBCustomDateTimePicker::CNKeyDown(TMessage& M) {
  const Word key = static_cast<Word>(M.WParam);
  // Tab accepts the calendar's date before the focus moves on.
  if (key == VK_TAB && GetDroppedDown()) CloseUp(true);
  if (auto* grid = dynamic_cast<TCustomGrid*>(Parent())) {
    // Enter, and Tab where the grid uses it to move between cells, go to the grid. The result of 1
    // marks the message as handled, so the form does not treat it as a dialog key.
    if (key == VK_RETURN || (key == VK_TAB && grid->Options().Contains(goTabs))) {
      Word k = key;
      KeyToGrid(k);
      M.Result = 1;
      return;
    }
  }
  // A multi-line window would keep Enter and Escape from the form's default and cancel buttons:
  // the parent sees them first (Escape only while nothing was typed). With the calendar showing
  // they close it instead.
  if ((key == VK_RETURN || (key == VK_ESCAPE && !Modified())) && !GetDroppedDown() &&
      (WindowStyle() & ES_MULTILINE) && Parent() && !ComponentState().Contains(csDesigning)) {
    const LRESULT r = Parent()->Perform(CN_KEYDOWN, M.WParam, M.LParam);
    // Only Escape ends here when the parent has handled it. Enter goes on to the base class
    // whatever the parent answered.
    if (key == VK_ESCAPE && r != 0) {
      M.Result = r;
      return;
    }
  }
  TCustomEdit::CNKeyDown(M);
}

// ---- Mouse and clipboard -------------------------------------------------------------------------------------
void TxqDBCustomDateTimePicker::WMLButtonDown(TMessage& M) {
  // An empty text has no part to choose, so the edit's own handling is enough.
  if (Text().empty()) {
    TCustomEdit::WMLButtonDown(M);
    return;
  }
  TWMMouse m{M};
  // The framework's steps without the edit's caret placement: the part under the pointer is chosen.
  SetMouseCapture(true);
  if (ControlStyle.Contains(csClickEvents)) ControlState.Include(csClicked);
  TShiftState shift;
  if (M.WParam & MK_SHIFT) shift.Include(ssShift);
  if (M.WParam & MK_CONTROL) shift.Include(ssCtrl);
  shift.Include(ssLeft);
  MouseDown(mbLeft, shift, m.XPos(), m.YPos());
  FSkipSelectAll = true;
  try {
    if (CanFocus() && !Focused()) SetFocus();
  } catch (...) {
    FSkipSelectAll = false;
    throw;
  }
  FSkipSelectAll = false;
  // Runs before the pending value is looked at: after a refused digit it drops that value, so a
  // click cannot bring it in.
  NewTypingRun();
  if (FPendingValue != 0) {
    FDigitEdit = false;
    SetValue(FPendingValue);
    FPendingValue = 0;
  }
  const TDateTime value = GetDroppedDown() ? FCalendar->Date() : FValue;
  // Must come before FCurrentPart changes, because the digits belong to the part that was being
  // typed.
  CommitDigitEdit();
  const Integer visible = VisiblePartCount();
  const Integer left = TextLeft(WindowText());
  // Looks for the first part whose right edge lies beyond the pointer. If parts end 14, 31 and 60
  // pixels from the start of the text, a press at 20 chooses part 2; a press behind the text keeps
  // the last visible part.
  Integer part = visible;
  for (Integer n = 1; n <= visible; ++n) {
    const TxqDateTimePart p = LocatePart(n, value);
    if (left + TextMetrics().TextWidth(Font()->LogFont(), p.LeadingText) > m.XPos()) {
      part = n;
      break;
    }
  }
  FCurrentPart = std::max<Integer>(part, 1);
  SelectCurrentPart(value);
}

void TxqDBCustomDateTimePicker::WMLButtonUp(TMessage& M) {
  SetMouseCapture(false);
  TCustomEdit::WMLButtonUp(M);
}

void TxqDBCustomDateTimePicker::WMCut(TMessage& M) {
  StartEdit();
  TCustomEdit::WMCut(M);  // the edit copies the selection
  if (!CanModify()) return;
  // Though the selection may be one part, the whole value goes; a date without one of its parts
  // could not be stored.
  FValue = 0;
  SetText(std::string());
  FCurrentPart = 1;
  FCleared = true;
  SetModifiedState(true);
}

// Lets the edit paste over the whole text and then reads the result. The pasted text itself does
// not stay: RefreshText writes the accepted value in the picker's format, or the old value again
// with a beep when nothing could be read.
void TxqDBCustomDateTimePicker::WMPaste(TMessage& M) {
  if (!CanModify()) return;
  StartEdit();
  const std::string before = Text();
  const TDateTime oldValue = FValue;
  SelectAll();
  TCustomEdit::WMPaste(M);
  bool parsed = false;
  try {
    if (IsTimeKind()) {
      const TDateTime v = ParseTimeText(Text());
      if (v != 0) {
        parsed = true;
        SetValue(ComposeDateTime(DayOf(FValue), v));
      }
    } else {
      TDateTime v = ParseDateTimeText(Text());
      // A text that gives no day as date and time is tried once more as a date alone.
      if (DayOf(v) == 0) v = ParseDateText(Text());
      if (DayOf(v) != 0) {
        parsed = true;
        SetValue(v);
      }
    }
  } catch (Exception&) {
    // The value goes back with the text: SetValue stores before it raises.
    FValue = oldValue;
    SetText(before);
    RefreshText();
    SelectCurrentPart(FValue);
    Application->HandleException(this);
    return;
  }
  if (!parsed) MessageBeep(0);
  RefreshText();
  SelectCurrentPart(FValue);
  SetModifiedState(true);
}

// ==== Button ============================================================================================
void TxqDateComboButton::Paint() {
  // The picker draws its button itself in most states. The speed button's own painting follows if
  // the picker leaves defaultPaint on, as it does for the custom style.
  auto* picker = dynamic_cast<TxqDBCustomDateTimePicker*>(Owner());
  if (!picker) {
    TSpeedButton::Paint();
    return;
  }
  if (picker->FButtonHost->Repainting()) return;
  // A grid painting a copy of the picker into its other rows shows no button there.
  if (picker->ControlState.Contains(csPaintCopy) && picker->InGrid()) return;
  picker->FMouseInButton = MouseInControl();
  const bool inDBGrid = picker->Parent() && picker->Parent()->InheritsFrom("TxqDBGrid");
  const bool focused = picker->Focused();
  const TxqButtonEffects* fx = picker->ButtonEffects();
  const TRect r = ClientRect();
  const bool pressed = State() == bsDown;
  bool defaultPaint = true;
  if ((Glyph()->Empty() || MouseInControl() || focused || inDBGrid) &&
      !(fx->Transparent() && picker->ButtonStyle() == cbsDownArrow)) {
    const TxqButtonState state = !Enabled() ? xbsDisabled : pressed ? xbsDown : xbsUp;
    picker->PaintButton(Canvas(), r, defaultPaint, pressed, state);
  }
  if (defaultPaint) TSpeedButton::Paint();
  // A flat button gets its edge only under the mouse, with the focus or in a data grid; one that
  // is not flat has it at all times.
  if (MouseInControl() || !fx->Flat() || focused || inDBGrid) {
    TRect e = r;
    DrawEdge(Canvas()->Handle(), &e, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  }
}

void TxqDBCustomDateTimePicker::PaintButton(TCanvas* Canvas, const TRect& Rect, bool& DefaultPaint, bool Pressed,
                                            TxqButtonState State) {
  // Returning with DefaultPaint untouched leaves a custom button to its own glyph.
  if (FButtonStyle == cbsCustom) return;
  DefaultPaint = false;
  const bool idleFlat = FButtonEffects->Flat() && !FMouseInButton && !Focused();
  const Word controlState = Pressed ? 1 : 0;
  if (FButtonStyle == cbsDownArrow) {
    DrawComboArrowButton(Canvas, Rect, State, controlState, Enabled());
  } else {
    DrawEllipsisButton(Canvas, Rect, State, controlState, FButtonEffects->Transparent(), idleFlat, Enabled());
  }
}

// A flat or transparent arrow button needs the arrow as a glyph, because Paint may then leave the
// drawing to the speed button.
void TxqDBCustomDateTimePicker::LoadButtonGlyph() {
  if (FButtonStyle == cbsDownArrow && (FButtonEffects->Flat() || FButtonEffects->Transparent())) {
    TBitmap arrow;
    LoadDropDownArrowGlyph(&arrow);
    FButton->SetGlyph(&arrow);
  }
  FButton->Invalidate();
}

void TxqDBCustomDateTimePicker::SetButtonStyle(TxqComboButtonStyle Value) {
  if (Value == FButtonStyle) return;
  FButtonStyle = Value;
  LoadButtonGlyph();
  FButton->Invalidate();
}

TBitmap* TxqDBCustomDateTimePicker::ButtonGlyph() const { return FButton->Glyph(); }

void TxqDBCustomDateTimePicker::SetButtonGlyph(TBitmap* Value) {
  FButton->SetGlyph(Value);
  FButton->Invalidate();
}

Integer TxqDBCustomDateTimePicker::GetButtonWidth() const { return FButtonHost->Width(); }

Integer TxqDBCustomDateTimePicker::GetTextAreaRight() const { return FButtonHost->Left() - 1; }

void TxqDBCustomDateTimePicker::SetShowButton(bool Value) {
  if (Value == FShowButton) return;
  FShowButton = Value;
  FButtonHost->SetVisible(Value && !IsTimeKind());
  SetEditRect();
  Invalidate();
}

// 0 stands for the system's width. It is stored as 0, so Loaded can measure the default again.
void TxqDBCustomDateTimePicker::SetButtonWidth(Integer Value) {
  if (Value == FButtonWidth) return;
  FButtonWidth = Value;
  FButton->SetWidth(Value == 0 ? DefaultButtonWidth() : Value);
  LayoutButton();
}

void TxqDBCustomDateTimePicker::LayoutButton() {
  // A size or text change can arrive before the constructor has made the button host. The edit
  // rectangle comes after the layout, as it is measured from the host's new position.
  if (!FButtonHost) return;
  FButtonHost->Layout(FShowButton && !IsTimeKind());
  SetEditRect();
}

// Sets the area in which the edit window places its text: up to one pixel before the button, or to
// the client's edge less two without one. Windows obeys this message only for multi-line edits,
// which is why CreateParams makes the window multi-line where the rectangle matters.
void TxqDBCustomDateTimePicker::SetEditRect() {
  if (!FButtonHost || !FFrame) return;
  TRect r = Rect(0, 0, FShowButton && FButtonHost->Visible() ? FButtonHost->Left() - 1 : ClientWidth() - 2,
                 ClientHeight() + 1);
  if (Parent() && Parent()->InheritsFrom("TxqDataInspector")) {
    r.Left = 1;
    r.Top = 1;
  } else {
    PlaceEditRect(this, FFrame.get(), InGrid(), r);
  }
  Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

void TxqDBCustomDateTimePicker::DrawFrame() {
  TControlCanvas canvas;
  canvas.Control = this;
  DrawEditFrame(this, FFrame.get(), &canvas, Focused());
}

bool TxqDBCustomDateTimePicker::InDBGrid() const { return Parent() && Parent()->InheritsFrom("TxqDBGrid"); }

void TxqDBCustomDateTimePicker::Loaded() {
  TCustomEdit::Loaded();
  if (FButtonWidth == 0) FButton->SetWidth(DefaultButtonWidth());
  LayoutButton();
}

void TxqDBCustomDateTimePicker::CMEnabledChanged(TMessage& M) {
  TCustomEdit::CMEnabledChanged(M);
  FButton->SetEnabled(Enabled());
}

void TxqDBCustomDateTimePicker::CMFontChanged(TMessage& M) {
  TCustomEdit::CMFontChanged(M);
  // While the owner is loading, fonts may change several times; Loaded does the layout once at the
  // end.
  if (!(Owner() && Owner()->ComponentState().Contains(csLoading))) SetEditRect();
}

void TxqDBCustomDateTimePicker::DoMouseEnter() {
  if (OnMouseEnter) OnMouseEnter(this);
}
void TxqDBCustomDateTimePicker::DoMouseLeave() {
  if (OnMouseLeave) OnMouseLeave(this);
}

void TxqDBCustomDateTimePicker::CMMouseEnter(TMessage& M) {
  TCustomEdit::CMMouseEnter(M);
  try {
    DoMouseEnter();
  } catch (Exception&) {
    return;  // the handler's error ends the mouse-enter look
  }
  // Draws the focused look of the frame while the mouse is over an unfocused picker. CMMouseLeave
  // repaints it away.
  if (FFrame->IsFrameEffective() && FFrame->MouseEnterSameAsFocus && !Focused()) {
    TControlCanvas canvas;
    canvas.Control = this;
    DrawEditFrame(this, FFrame.get(), &canvas, true);
  }
}

void TxqDBCustomDateTimePicker::CMMouseLeave(TMessage& M) {
  // The window layer reports no leave while the pointer moves onto the button (a child), so every
  // leave here is one out of the picker's client area.
  TCustomEdit::CMMouseLeave(M);
  try {
    DoMouseLeave();
  } catch (Exception&) {
    return;
  }
  if (FFrame->IsFrameEffective() && FFrame->MouseEnterSameAsFocus && !Focused()) {
    FFrame->TransparentWindow = FFrame->Transparent();
    Invalidate();
  }
}

// ==== Window ============================================================================================
bool TxqDBCustomDateTimePicker::HasTransparentFrame() const { return FButtonHost && FButtonHost->HasTransparentFrame(); }

void TxqDBCustomDateTimePicker::CreateParams(TCreateParams& Params) {
  TCustomEdit::CreateParams(Params);
  // Without these two styles a multi-line window does not scroll or take Enter as a line break.
  // Clipping the children keeps the edit from painting over the button.
  Params.Style &= ~(ES_AUTOVSCROLL | ES_WANTRETURN);
  Params.Style |= WS_CLIPCHILDREN;
  // A multi-line window lets the formatting rectangle place the text without a border, and right to
  // left keeps it off the button.
  if (BorderStyle() == bsNone || (UseRightToLeftAlignment() && FShowButton && !IsTimeKind()))
    Params.Style |= ES_MULTILINE;
  if (HasTransparentFrame() && FFrame->TransparentWindow) Params.ExStyle |= WS_EX_TRANSPARENT;
}

// Works in two passes. The first closes the calendar and lets the base class act, then posts the
// same message with 1; the second creates the window again, because the reading direction can
// change the styles chosen in CreateParams.
void TxqDBCustomDateTimePicker::CMBiDiModeChanged(TMessage& M) {
  if (M.WParam == 0) {
    if (GetDroppedDown()) CloseUp(false);
    TCustomEdit::CMBiDiModeChanged(M);
    if (HandleAllocated()) PostMessage(Handle(), CM_BIDIMODECHANGED, 1, 0);
    return;
  }
  if (HandleAllocated()) RecreateWnd();
}

void TxqDBCustomDateTimePicker::CreateWnd() {
  TCustomEdit::CreateWnd();
  if (BorderStyle() == bsNone && AutoSize && !InGrid()) FFrame->AdjustHeight();
  SetEditRect();
  // A parent that clips its children would not paint beneath the picker, and a transparent frame
  // would have nothing to show through.
  if (HasTransparentFrame() && Parent()) RemoveClipChildrenStyle(Parent());
}

void TxqDBCustomDateTimePicker::CMTextChanged(TMessage& M) {
  // What lies under a transparent frame is drawn again before the new text.
  if (HasTransparentFrame() && !Focused()) FFrame->RefreshBackground(false, true);
  TCustomEdit::CMTextChanged(M);
}

// ==== Painting ==========================================================================================
void TxqDBCustomDateTimePicker::WMEraseBkgnd(TMessage& M) {
  // What lies under a transparent frame shows through while the picker is unfocused.
  if (FFrame->Transparent() && !Focused()) {
    M.Result = 1;
    return;
  }
  TCustomEdit::WMEraseBkgnd(M);
}

void TxqDBCustomDateTimePicker::PaintWindow(HDC DC) {
  const bool timeKind = IsTimeKind();
  const bool showHost = FShowButton && !timeKind;
  // A change of field or format can turn the picker into a time picker or back, so the button's
  // visibility is matched again before painting.
  if (FButtonHost->Visible() != showHost) FButtonHost->SetVisible(showHost);
  const bool copy = ControlState.Contains(csPaintCopy);
  // In a focused data grid the picker shows the current cell, so it is drawn in the highlight
  // colours like the cells around it.
  const bool highlighted = !copy && Field() && InDBGrid() && static_cast<TWinControl*>(Parent())->Focused();
  // The edit window paints itself only while someone types in it. Otherwise PaintSelf draws, which
  // knows the field's alignment, the grid's colours and the look without focus.
  if (Focused() && !highlighted && !copy) {
    TCustomEdit::PaintWindow(DC);
    if (FFrame->IsFrameEffective()) {
      TControlCanvas canvas;
      canvas.Control = this;
      canvas.BindDC(DC);
      DrawEditFrame(this, FFrame.get(), &canvas, true);
      canvas.Unbind();
    }
  } else {
    PaintSelf(DC, copy, highlighted);
  }
  // A refused digit: a red frame round the text while its date is the one shown.
  if (!copy && !FRun.Problem().empty())
    datetyping::DrawTypingProblemFrame(DC, Rect(0, 0, showHost ? GetTextAreaRight() : ClientWidth(), ClientHeight()));
}

Integer TxqDBCustomDateTimePicker::AlignedTextLeft(Integer TextWidth, bool CopyInGrid, Integer& Top) {
  IxqDBGridView* gridView = dynamic_cast<IxqDBGridView*>(Parent());
  // One pixel lower in a data grid that draws a line under each row.
  Top = InDBGrid() && gridView && gridView->RowLinesVisible() ? 2 : 1;
  Integer left = InGrid() ? 2 : Top;
  const bool frameOn = FFrame->IsFrameEffective();
  if (frameOn) FFrame->GetTextOffsets(left, Top, false);
  // A copy in a grid has no button, so its text may use the full width.
  const bool buttonShown = FShowButton && FButtonHost->Visible() && !CopyInGrid;
  TRect r = ClientRect();
  InflateRect(r, -1, -1);
  if (Field() && FFieldAlignment == taRightJustify) {
    // With the button host at 100, a text 60 wide and Top 1, the text starts at 99 - 60 - 1 = 38.
    // Centred in a client 120 wide with a button of 20, it starts at (1 + 99 - 60) / 2 = 20.
    left = (buttonShown ? GetTextAreaRight() : r.Right) - TextWidth - Top;
    if (frameOn) left -= FFrame->NonFocusTextOffsetX;
  } else if (Field() && FFieldAlignment == taCenter) {
    left = (r.Left + (r.Right - (buttonShown ? GetButtonWidth() : 0)) - TextWidth) / 2;
  }
  return left;
}

Integer TxqDBCustomDateTimePicker::TextLeft(const std::string& Shown) {
  const Integer edit = TCustomEdit::TextLeft(Shown);
  if (!Field() || (FFieldAlignment != taRightJustify && FFieldAlignment != taCenter)) return edit;
  Integer top = 1;
  // A text wider than the box starts at the edit's left edge, as typing it would show it.
  return std::max(edit, AlignedTextLeft(TextMetrics().TextWidth(Font()->LogFont(), Shown), false, top));
}

void TxqDBCustomDateTimePicker::PaintSelf(HDC DC, bool Copy, bool Highlighted) {
  const bool grid = InGrid();
  const bool copyInGrid = Copy && grid;
  const bool focused = Focused();
  const bool frameOn = FFrame->IsFrameEffective();
  const bool transparentUnfocused = FFrame->Transparent() && !focused;
  TControlCanvas canvas;
  canvas.Control = this;
  // The canvas only borrows the device context; it is unbound at the end, because the context
  // belongs to the caller.
  canvas.BindDC(DC);
  canvas.Font()->Assign(Font());
  const bool disabled = !ShowsEnabled();
  // The disabled colour comes first. A copy in a grid takes the text colour that the grid has
  // already set in the device context, and a live picker in a grid takes the grid's font colour.
  if (disabled && Color() != clGrayText) canvas.Font()->SetColor(clGrayText);
  else if (copyInGrid) canvas.Font()->SetColor(static_cast<TColor>(GetTextColor(DC)));
  else if (grid) canvas.Font()->SetColor(static_cast<TControl*>(Parent())->Font()->Color());
  // Disabled, the window colour gives way to the face colour, as the platform's edits show it.
  canvas.Brush()->SetColor(disabled && Color() == clWindow ? clBtnFace : Color());
  canvas.Brush()->SetStyle(bsSolid);
  const TRect client = ClientRect();
  // The background is left alone under a transparent frame and for a copy in a grid, where what
  // has already been painted must remain.
  if (!FFrame->Transparent() && !copyInGrid) {
    if (FFrame->Enabled() && !focused && FFrame->NonFocusColor != clNone) canvas.Brush()->SetColor(FFrame->NonFocusColor);
    canvas.FillRect(client);
  }
  TRect r = client;
  InflateRect(r, -1, -1);
  // The text: the field's value of the painted row as a copy; the edited value when modified.
  std::string text;
  TField* f = Field();
  // A copy stands for the row being painted, which need not be the row being edited, so it goes by
  // the field and ignores FValue.
  if (Copy && f) text = f->IsNull() ? std::string() : GetDisplayText(f->AsDateTime());
  else if (!f || Modified()) text = GetDisplayText(FValue);
  else if (f->IsNull() || FValue != 0) text = f->IsNull() ? std::string() : GetDisplayText(f->AsDateTime());
  else text = FormatValue(0);
  IxqDBGridView* gridView = dynamic_cast<IxqDBGridView*>(Parent());
  if (Highlighted) {
    canvas.Brush()->SetColor(clHighlight);
    canvas.Font()->SetColor(clHighlightText);
    // The grid's colour event may recolour the highlighted cell as it does its own cells.
    if (gridView) gridView->DoCalcCellColors(f, TGridDrawState{}, true, canvas.Font(), canvas.Brush());
  }
  Integer top = 1;
  const Integer left = AlignedTextLeft(canvas.TextWidth(text), copyInGrid, top);
  // The colours for the unfocused look come after the ones above and override them, including the
  // highlight text colour.
  if (!focused) {
    if (FFrame->Transparent() && FFrame->NonFocusTransparentFontColor != clNone)
      canvas.Font()->SetColor(FFrame->NonFocusTransparentFontColor);
    else if (FFrame->Enabled() && FFrame->NonFocusFontColor != clNone)
      canvas.Font()->SetColor(FFrame->NonFocusFontColor);
  }
  Integer x = left - 1;
  if (Copy && !grid) --x;
  const Integer flags = copyInGrid || transparentUnfocused ? 0x10 : 0;
  if (Highlighted) canvas.FillRect(r);
  DrawControlText(&canvas, r, x, top - 1, text, taLeftJustify, flags);
  if (Highlighted) {
    TRect fr = ClientRect();
    // With a single border the focus rectangle is drawn one pixel further in on three sides.
    if (BorderStyle() == bsSingle) {
      fr.Left += 1;
      fr.Top += 1;
      fr.Bottom -= 1;
    }
    canvas.DrawFocusRect(fr);
  }
  if (frameOn) DrawEditFrame(this, FFrame.get(), &canvas, focused);
  canvas.Unbind();
}
