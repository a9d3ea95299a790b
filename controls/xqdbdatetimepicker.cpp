/*
 * Edits a date, a time or both as formatted text, bound to a data field or unbound, with a
 * drop-down calendar. FValue holds the value in hand: DataChange loads it from the field, and
 * UpdateData writes it back when CMExit asks the link to update the record. The tokens of the
 * effective format decide what can be selected as a part and whether the picker counts as a date
 * or a time picker. The calendar hands its date over through SetDate, and CloseUp accepts it or
 * restores the value saved by DropDown. One mouse hook serves all pickers while a calendar shows,
 * so closing and destruction both have to remove it.
 */
#include "controls/xqdbdatetimepicker.h"

#include <algorithm>
#include <cmath>

#include "controls/Xqintl.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/SysUtils.h"

namespace {

void RemoveHook();
UINT DestroyCalendarMessage();
Integer DefaultButtonWidth();

// The whole-day part of a value (towards zero, as the framework reads negative values).
TDateTime DayOf(TDateTime V) { return std::trunc(V); }
// The time of day of a value, always positive.
TDateTime TimeOfDay(TDateTime V) { return std::fabs(V - std::trunc(V)); }
// Two times of day in whole milliseconds, so equal times compare equal whatever their rounding.
bool SameTimeOfDay(TDateTime A, TDateTime B) {
  // 0.25 and 45000.25 both give 21600000 milliseconds, so the day never enters the comparison.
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
    // A year written yyy is named "yyyy", as only one or two letters give the short form.
    case TDateTimeTokenKind::Year: return n <= 2 ? "yy" : "yyyy";
    case TDateTimeTokenKind::Hour: return n == 1 ? "h" : "hh";
    case TDateTimeTokenKind::Minute: return n == 1 ? "n" : "nn";
    case TDateTimeTokenKind::Second: return n == 1 ? "s" : "ss";
    case TDateTimeTokenKind::MSec: return n < 3 ? "z" : "zzz";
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
  // Runs during static initialisation, so the grid can create the editor through the factory
  // without knowing this class. The component passed in becomes the owner.
  EditControlFactories().CreateDateTimePicker = [](TComponent* Owner) -> TWinControl* {
    return new TxqDBDateTimePicker(Owner);
  };
  return true;
}();

std::string ReplaceAllText(const std::string& Text, const std::string& Pattern, const std::string& Replacement) {
  // An empty pattern would match at every position without advancing, and the loop would never
  // end. Replacements are not scanned again, so a replacement may contain the pattern.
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
  // The handlers hold a bare pointer to this picker, which is why the destructor detaches them
  // first.
  FDataLink->OnDataChange = [this](TObject*) { DataChange(); };
  FDataLink->OnUpdateData = [this](TObject*) { UpdateData(); };
  FCleared = true;  // no field yet
  FEpoch = LibraryIntl()->DefaultEpochYear;
  FCalendarAttributes = std::make_unique<TxqCalendarOptions>();
  // The button host and its button at the right edge.
  FButtonHost = new TCustomControl(this);
  FButtonHost->ControlStyle.Include(csReplicatable);
  FButtonHost->SetBounds(0, 0, std::max(DefaultButtonWidth() + 4, 17), 17);
  FButtonHost->SetParent(this);
  FButton = new TxqDateComboButton(this);
  FButton->ControlStyle.Include(csReplicatable);
  FButton->SetWidth(DefaultButtonWidth());
  FButton->SetParent(FButtonHost);
  FButton->OnClick = [this](TObject*) { ButtonClick(); };
  LayoutButton();
}

TxqDBCustomDateTimePicker::~TxqDBCustomDateTimePicker() {
  // Detached before the members go, so that the link cannot call into a half-destroyed picker
  // while it is torn down.
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
  // The hook outlives any single picker. Destroying one with its calendar open bypasses CloseUp,
  // so the hook is removed here.
  if (GetDroppedDown()) RemoveHook();
}

// ==== Kind ============================================================================================
TFieldType TxqDBCustomDateTimePicker::FieldType() const {
  TField* f = Field();
  return f ? f->DataType() : ftUnknown;
}

std::string TxqDBCustomDateTimePicker::FieldDisplayFormat() const {
  if (auto* f = dynamic_cast<TDateTimeField*>(Field())) return f->DisplayFormat();
  return std::string();
}

bool TxqDBCustomDateTimePicker::WaitsForField() const {
  // True while the picker is bound by a source or a field name but no field has been found yet. It
  // then shows nothing and does not drop down, rather than acting as an unbound picker.
  return Field() == nullptr && (DataSource() != nullptr || !DataField().empty());
}

bool TxqDBCustomDateTimePicker::IsDateTimeKind() const {
  if (Field()) return FieldType() == ftDateTime;
  return FUnboundDataType == xqDTEdtDateTime;
}

bool TxqDBCustomDateTimePicker::IsDateKind() const {
  if (Field()) return FieldType() == ftDate;
  return FUnboundDataType == xqDTEdtDate;
}

bool TxqDBCustomDateTimePicker::IsTimeKind() const {
  if (Field()) {
    if (FieldType() == ftTime) return true;
    // A date-time field shown as "hh:nn" has no date tokens and is edited as a time. Such a picker
    // is of the date-time kind and the time kind at once, so the order in which callers test the
    // kinds matters.
    return FieldType() == ftDateTime && !HasDateLetters(GetDisplayFormat(true));
  }
  return FUnboundDataType == xqDTEdtTime;
}

bool TxqDBCustomDateTimePicker::IsDateOnlyEdit() const {
  if (Field()) {
    if (FieldType() == ftDate) return true;
    // The counterpart for dates: a date-time field whose format shows no time. UpdateData relies
    // on this to keep the time of day that the user cannot see.
    return FieldType() == ftDateTime && !HasTimeLetters(GetDisplayFormat(true));
  }
  return FUnboundDataType == xqDTEdtDate;
}

// ==== Formats =========================================================================================
std::string TxqDBCustomDateTimePicker::GetDisplayFormat(bool WithDefault) const {
  // The picker's own format wins over the field's, and the system settings come last. Passing
  // false for WithDefault lets a caller find out whether a format was set explicitly.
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
  return isLong ? FormatSettings.LongDateFormat + " " + FormatSettings.LongTimeFormat : std::string("c");
}

std::string TxqDBCustomDateTimePicker::GetExpandedFormat() const {
  std::string f = GetDisplayFormat(true);
  f = ReplaceAllText(f, "c", FormatSettings.ShortDateFormat + " " + FormatSettings.LongTimeFormat);
  // The longer shorthand has to go first. With "ddddd" replaced before it, "dddddd" would become
  // the short date followed by a stray "d". The same holds for "tt" before "t".
  f = ReplaceAllText(f, "dddddd", FormatSettings.LongDateFormat);
  f = ReplaceAllText(f, "ddddd", FormatSettings.ShortDateFormat);
  f = ReplaceAllText(f, "tt", FormatSettings.LongTimeFormat);
  f = ReplaceAllText(f, "t", FormatSettings.ShortTimeFormat);
  return f;
}

bool TxqDBCustomDateTimePicker::IsPartToken(TDateTimeTokenKind Kind) const {
  if (IsDateToken(Kind)) return IsDateTimeKind() || IsDateKind();
  if (IsTimeToken(Kind)) return IsDateTimeKind() || IsTimeKind();
  // Other tokens, such as milliseconds, are shown but are never parts that can be selected.
  return false;
}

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
    // The leading text runs to the end of the part. For "dd-mm" showing "05-03" the second part
    // has offset 3, length 2 and leading text "05-03".
    p.LeadingText = text.substr(0, t.Offset + t.Length);
    parts.push_back(std::move(p));
  }
  if (Text) *Text = std::move(text);
  return parts;
}

Integer TxqDBCustomDateTimePicker::CountParts(const std::string& Format) const {
  // The value 0 is enough for counting, because TokensOf lists the time tokens of "c" at midnight
  // too.
  return static_cast<Integer>(Parts(Format, 0, nullptr).size());
}

TxqDateTimePart TxqDBCustomDateTimePicker::LocatePart(Integer PartNumber, TDateTime Value) const {
  // The effective format itself, not its written-out copy: the formatter expands the shorthands with
  // their quoting intact, so the offsets are those of the shown text.
  std::vector<TxqDateTimePart> parts = Parts(GetDisplayFormat(true), Value, nullptr);
  // Part numbers start at 1. A number outside the range gives a default part marked as a day
  // instead of failing.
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

bool TxqDBCustomDateTimePicker::HasDateLetters(const std::string& Format) const {
  // An empty format restricts nothing, so it counts as showing dates; HasTimeLetters treats it
  // likewise.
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
  if (Field()) return (IsDateTimeKind() && GetDisplayFormat(false).empty()) || isC(FieldDisplayFormat());
  return IsDateTimeKind() && (isC(FDisplayFormat) || (FDisplayFormat.empty() && FDateFormat == dfShort));
}

bool TxqDBCustomDateTimePicker::AllPartsShown() const {
  if (!IsShortDateTimeMode()) return true;
  // Compares lengths, since the short mode leaves the time out at midnight. If the full text is
  // "05-03-2024 00:00:00" with 19 characters and the edit shows only the 10 of the date, the
  // result is false.
  const TxqDateTimePart last = LocatePart(CountParts(GetExpandedFormat()), FValue);
  return Text().size() >= last.LeadingText.size();
}

Integer TxqDBCustomDateTimePicker::VisiblePartCount() const {
  const Integer count = CountParts(GetExpandedFormat());
  if (!IsShortDateTimeMode()) return count;
  const size_t shown = Text().size();
  // Finds the first part whose end reaches the shown length. With "05-03-2024" shown, the parts
  // end at 2, 5 and 10, so the answer is 3 and the time parts are left out.
  for (Integer n = 1; n < count; ++n)
    if (LocatePart(n, FValue).LeadingText.size() >= shown) return n;
  return count;
}

std::string TxqDBCustomDateTimePicker::FormatValue(TDateTime Value) const {
  if (WaitsForField()) return std::string();
  // Day 0 means that there is no date, so everything but a time picker shows blank, even if a time
  // of day is left in the value.
  if (DayOf(Value) == 0 && !IsTimeKind()) return std::string();
  // The long date alone stands for a whole day only where the picker edits dates: a time picker
  // shows its time also at midnight.
  if (!GetDisplayFormat(false).empty() || FDateFormat == dfShort || TimeOfDay(Value) != 0 || IsTimeKind())
    return FormatDateTime(GetDisplayFormat(true), Value);
  // Reached in the long format with no explicit format and no time of day. In an unbound date-time
  // picker 45000.0 shows the long date alone, while 45000.5 shows date and time.
  return FormatDateTime(FormatSettings.LongDateFormat, Value);
}

std::string TxqDBCustomDateTimePicker::GetDisplayText(TDateTime Value) const {
  if (WaitsForField()) return std::string();
  // A null field is blank except while the calendar is open, when the date being chosen has to
  // show before the field holds it.
  if (Field() && Field()->IsNull() && !GetDroppedDown()) return std::string();
  // FCleared tells an unbound zero that means nothing entered from one that was assigned, such as
  // midnight in a time picker.
  if (!Field() && Value == 0 && FCleared) return std::string();
  return FormatValue(Value);
}

void TxqDBCustomDateTimePicker::SelectCurrentPart(TDateTime Value) {
  // A picker that cannot be modified selects its whole text, an open calendar leaves no selection,
  // and otherwise the current part is selected for editing.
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
}

// ==== Properties ======================================================================================
void TxqDBCustomDateTimePicker::SetDisplayFormat(const std::string& V) {
  if (V == FDisplayFormat) return;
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
  // Asks to be told when the source is destroyed, so that Notification can clear the link. Without
  // a source the unbound type falls back to date and time, so a different type has to be set after
  // the source is cleared.
  if (Value) Value->FreeNotification(this);
  else FUnboundDataType = xqDTEdtDateTime;
}

void TxqDBCustomDateTimePicker::SetDataField(const std::string& Value) {
  FDataLink->SetFieldName(Value);
  // Clearing the field name resets the unbound type as well, so the type must be set afterwards.
  if (Value.empty()) FUnboundDataType = xqDTEdtDateTime;
}

void TxqDBCustomDateTimePicker::SetReadOnly(bool Value) {
  // Both the link and the edit control keep a flag. DropDown later changes only the edit
  // control's.
  FDataLink->SetReadOnly(Value);
  TCustomEdit::ReadOnly = Value;
}

void TxqDBCustomDateTimePicker::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomEdit::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->DataSource()) SetDataSource(nullptr);
}

TDateTime TxqDBCustomDateTimePicker::EffectiveMaxDate() const {
  return DayOf(FMaxDate) == 0 ? EncodeDate(9999, 12, 31) : FMaxDate;
}

TDateTime TxqDBCustomDateTimePicker::EffectiveMinDate() const {
  return DayOf(FMinDate) == 0 ? EncodeDate(1899, 12, 31) : FMinDate;
}

// ==== Value =========================================================================================
TDateTime TxqDBCustomDateTimePicker::Date() {
  CommitDigitEdit();
  // The result keeps its time of day; only a time picker gives 0.
  return IsTimeKind() ? 0 : FValue;
}

TDateTime TxqDBCustomDateTimePicker::Time() {
  CommitDigitEdit();
  return IsDateKind() ? 0 : FValue;
}

void TxqDBCustomDateTimePicker::SetDate(TDateTime X) {
  if (IsTimeKind()) return;
  if (!Field() && X == 0) {
    // An assigned zero is a value in its own right, unlike the untouched state in which FCleared
    // is set.
    FCleared = false;
    SetValue(0);
    return;
  }
  // Only the day counts here, so a value that differs just in its time of day changes nothing.
  if (DayOf(X) == DayOf(FValue)) return;
  const TDateTime old = FValue;
  // Takes the day from X and the time from the present value: X = 45010.75 with FValue = 45000.25
  // gives 45010.25.
  const TDateTime next = ComposeDateTime(DayOf(X), TimeOfDay(FValue));
  // The limits are tested before SetValue, which stores a value before it raises. The handler also
  // undoes a value whose display or change events fail.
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

void TxqDBCustomDateTimePicker::SetTime(TDateTime X) {
  if (IsDateKind()) return;
  if (!Field() && X == 0) {
    FCleared = false;
    SetValue(0);
    return;
  }
  // Compares whole milliseconds, so a rounding difference does not count as a change.
  if (SameTimeOfDay(X, FValue)) return;
  // The day stays: FValue = 45000.25 and X = 0.5 give 45000.5.
  const TDateTime next = ComposeDateTime(DayOf(FValue), TimeOfDay(X));
  SetValue(next);
  if (next == 0) Invalidate();
}

void TxqDBCustomDateTimePicker::SetMaxDate(TDateTime X) {
  // Zero removes the limit and skips the check. Neither limit setter tests the value the picker
  // already holds.
  if (X != 0 && FMinDate != 0 && X < FMinDate) RaiseBelowMin(FMinDate);
  FMaxDate = X;
}

void TxqDBCustomDateTimePicker::SetMinDate(TDateTime X) {
  if (FMaxDate != 0 && X > FMaxDate) RaiseAboveMax(FMaxDate);
  FMinDate = X;
}

void TxqDBCustomDateTimePicker::SetValue(TDateTime X) {
  // Showing new text can alter the modified mark, so it is saved here and put back once the text
  // is in place.
  const bool modified = Modified();
  if (Field() || X != 0) {
    // The same non-zero value is left alone, text included. Zero goes on, because the text may
    // still have to be blanked.
    if (X == FValue && FValue != 0) return;
  } else {
    FCleared = false;
  }
  if (X == 0) {
    FValue = 0;
    // Zero means no date here, so the text is blanked and the limits are skipped. For a time
    // picker zero is midnight and goes on to be formatted.
    if (!IsTimeKind()) {
      if (!Text().empty()) SetText(std::string());
      return;
    }
  }
  // The limit error is raised after the value is stored and shown; callers that must not store an
  // out-of-range value test the limits first.
  int error = 0;
  // A time without a day has no date to test, and a null field is exempt too. Whole days are
  // compared, so 45000.75 passes a maximum of 45000.
  if (X != 0 && !(IsTimeKind() && DayOf(X) == 0) && !(Field() && Field()->IsNull())) {
    if (FMaxDate != 0 && DayOf(X) > DayOf(FMaxDate)) error = 1;
    else if (FMinDate != 0 && DayOf(X) < DayOf(FMinDate)) error = -1;
  }
  FValue = X;
  const std::string shown = FormatValue(FValue);
  // Text that is already right is not set again, which spares a change event.
  if (Text() != shown) SetText(shown);
  SelectCurrentPart(FValue);
  SetModified(modified);
  if (error > 0) RaiseAboveMax(FMaxDate);
  if (error < 0) RaiseBelowMin(FMinDate);
}

void TxqDBCustomDateTimePicker::RefreshText() {
  LayoutButton();  // a time picker has no button
  SetText(GetDisplayText(FValue));
  Invalidate();
}

// ==== Data link =======================================================================================
bool TxqDBCustomDateTimePicker::CanModify() const {
  if (ReadOnly()) return false;
  bool result = true;
  // A bound picker needs a writable field in a data set that allows changes.
  if (TField* f = Field()) result = !f->ReadOnly() && f->DataSet() != nullptr && f->DataSet()->CanModify();
  // With AutoEdit off the picker may not start an edit itself, so the data set must already be in
  // edit or insert state.
  if (result && DataSource() && !DataSource()->AutoEdit) {
    TDataSet* ds = DataSource()->DataSet();
    result = ds != nullptr && (ds->State() == dsEdit || ds->State() == dsInsert);
  }
  return result;
}

bool TxqDBCustomDateTimePicker::EditCanModify() const {
  TField* f = Field();
  if (!f) return true;
  TDataSet* ds = f->DataSet();
  // Stricter than CanModify: the data set must already be editing, so StartEdit has to come first.
  // Calculated and lookup fields are let through without that state, and an unbound picker always
  // passes.
  if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) return true;
  if ((f->Calculated() || f->Lookup()) && !f->ReadOnly() && !ReadOnly()) return ds && ds->CanModify();
  return false;
}

void TxqDBCustomDateTimePicker::StartEdit() { FDataLink->Edit(); }

void TxqDBCustomDateTimePicker::SetModifiedState(bool ModifiedNow) {
  if (ModifiedNow && Field() && Field()->ReadOnly()) return;
  // Setting the mark tells the link as well, while clearing it touches only the edit control.
  if (ModifiedNow) FDataLink->Modified();
  SetModified(ModifiedNow);
}

void TxqDBCustomDateTimePicker::ResetValue() {
  // A bound picker reloads its field; an unbound one goes back to the value saved when it was
  // entered.
  if (Field()) FDataLink->Reset();
  else SetValue(FEscapeValue);
  SetModified(false);
  FCurrentPart = 1;
}

void TxqDBCustomDateTimePicker::EscapeReset() {
  ResetValue();
  // Needed even if the value did not change, because SetValue returns early for an equal value and
  // would leave altered text standing.
  SetText(GetDisplayText(FValue));
  SelectCurrentPart(FValue);
  FDigitEdit = false;
  FPendingValue = 0;
}

void TxqDBCustomDateTimePicker::CommitDigitEdit() {
  // Digit entry is part of the keyboard editing; nothing is pending without it.
  FDigitEdit = false;
}

void TxqDBCustomDateTimePicker::DataChange() {
  TField* f = Field();
  if (!f) {
    // A picker without any binding keeps its value. One whose field has gone missing is blanked.
    if (WaitsForField()) RefreshText();
    return;
  }
  if (f->Alignment() != FFieldAlignment) {
    SetText(std::string());
    FFieldAlignment = f->Alignment();
  }
  const TDataSetState state = DataSource() ? DataSource()->State() : dsInactive;
  if (f->IsNull()) {
    SetValue(0);
    // SetValue(0) makes a time picker show midnight, so the text is blanked afterwards to show
    // that the field is null.
    SetText(std::string());
    if (state == dsBrowse || state == dsInsert) {
      FCurrentPart = 1;
      SelectAll();
    }
  } else {
    // Assigned directly, not through SetValue, so a stored value outside the limits is shown
    // without raising an error.
    FValue = f->AsDateTime();
    SetText(GetDisplayText(FValue));
    if (state == dsBrowse) {
      FCurrentPart = 1;
      SelectAll();
    }
    Invalidate();
  }
  if (Text().empty()) SetText(GetDisplayText(f->AsDateTime()));
  LayoutButton();
}

void TxqDBCustomDateTimePicker::UpdateData() {
  TField* f = Field();
  if (!f || TCustomEdit::ReadOnly || !Modified()) return;
  // Calculated and lookup fields may take a value although the link is not editing.
  if (!FDataLink->Editing() && !f->Calculated() && !f->Lookup()) return;
  if (FPendingValue != 0) {
    FValue = FPendingValue;
    FPendingValue = 0;
  }
  if (IsDateOnlyEdit()) {
    SetValue(FValue);
    // Keeps the hidden time of the field: a stored 45000.75 and a chosen day of 45010 give
    // 45010.75.
    FValue = ComposeDateTime(DayOf(FValue), TimeOfDay(f->AsDateTime()));
    // Nothing is left in either part, so the field is set to null below.
    if (FValue == 0) FCleared = true;
  } else if (IsTimeKind()) {
    // The reverse for times: a stored 45000.75 and an edited time of 0.5 give 45000.5.
    const TDateTime v = ComposeDateTime(DayOf(f->AsDateTime()), TimeOfDay(FValue));
    // Zero with blank text means no value, while zero with text shown is midnight and is stored.
    if (v == 0 && Text().empty()) f->Clear();
    else f->SetAsDateTime(v);
    return;
  }
  // A zero is not written as a date. It clears the field, and only if FCleared says that the value
  // was removed.
  if (FValue != 0) f->SetAsDateTime(FValue);
  else if (FCleared) f->Clear();
}

void TxqDBCustomDateTimePicker::Change() {
  // Set by the calendar around its SetDate call, so that the text change keeps the edit marked as
  // modified.
  if (FPushModified) SetModified(true);
  TCustomEdit::Change();
  FDataLink->Modified();
  // Blank text removes only the part being edited: 45000.75 becomes 0.75 in a date picker and
  // 45000 in a time picker.
  if (Text().empty()) FValue = IsTimeKind() ? DayOf(FValue) : TimeOfDay(FValue);
}

void TxqDBCustomDateTimePicker::CMEnter(TMessage& M) {
  // When CMExit fails to store the record, it returns the focus with FFocused still true. The
  // reload is then skipped, so the user's entry survives for correction.
  if (!FFocused) {
    FFocused = true;
    FDataLink->Reset();
  }
  if (Parent() && Parent()->InheritsFrom("TCustomGrid")) FCurrentPart = 1;
  if (Field() && Field()->IsNull()) {
    SetText(std::string());
  } else {
    // Kept for ResetValue, which has no field to reload from when the picker is unbound.
    FEscapeValue = FValue;
    SetText(GetDisplayText(FValue));
    SelectCurrentPart(FValue);
  }
  TWinControl::CMEnter(M);
  if (FValue != 0 && !Text().empty()) {
    Invalidate();
    SelectAll();
  }
  // Showing the text on entry is no edit by the user.
  if (!Field()) SetModified(false);
}

void TxqDBCustomDateTimePicker::CMExit(TMessage& M) {
  CommitDigitEdit();
  if (Modified()) {
    try {
      // Makes the link call UpdateData, which writes the value to the field.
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
  // Posted rather than sent, so the calendar is destroyed after the focus change is over.
  // DefaultHandler checks the focus again then.
  if (HandleAllocated()) PostMessage(Handle(), DestroyCalendarMessage(), 0, 0);
  if (FFocused) {
    FFocused = false;
    if (Field() && Field()->Alignment() != 0) Invalidate();
    FDataLink->Reset();
  }
}

// ==== Drop-down calendar ============================================================================
namespace {

// The one mouse hook of all pickers while a calendar shows.
HHOOK gMouseHook = nullptr;

LRESULT DropDownMouseHook(Integer Code, WPARAM WParam, LPARAM LParam) {
  // The next hook is called first and its result is returned on every path, so this hook never
  // swallows a click.
  const LRESULT next = CallNextHookEx(gMouseHook, Code, WParam, LParam);
  const UINT msg = static_cast<UINT>(WParam);
  if (Code != HC_ACTION || (msg != WM_LBUTTONDOWN && msg != WM_NCLBUTTONDOWN)) return next;
  // A hook procedure receives no object, so the picker is found through the active control.
  auto* picker = Screen ? dynamic_cast<TxqDBCustomDateTimePicker*>(Screen->ActiveControl()) : nullptr;
  if (!picker || !picker->GetDroppedDown()) return next;
  const TPoint pt = reinterpret_cast<TMouseHookStruct*>(LParam)->pt;
  TxqMonthCalendar* cal = picker->Calendar();
  const TRect calRect = cal->BoundsRect();
  // The calendar is a popup window whose bounds are already in screen coordinates, but the
  // picker's own have to be converted before they are compared with the mouse position.
  const TPoint pickerOrigin = picker->ClientToScreen({0, 0});
  const TRect pickerRect = Rect(pickerOrigin.X, pickerOrigin.Y, pickerOrigin.X + picker->Width(),
                                pickerOrigin.Y + picker->Height());
  // Posted, so the calendar closes after the hook has returned. The zero parameter names no
  // sender, which DefaultHandler takes as a click outside. Clicks on the picker itself are left to
  // it.
  if (!PtInRect(calRect, pt) && !PtInRect(pickerRect, pt)) PostMessage(picker->Handle(), CM_CANCELMODE, 0, 0);
  return next;
}

void InstallHook() {
  // Does nothing if a hook is already set, as a second handle would overwrite the first and that
  // hook could not be removed.
  if (!gMouseHook) gMouseHook = SetWindowsHookEx(WH_MOUSE, DropDownMouseHook, nullptr, 0);
}

void RemoveHook() {
  // May be called without a hook; CloseUp does so even when no calendar was open.
  if (gMouseHook) UnhookWindowsHookEx(gMouseHook);
  gMouseHook = nullptr;
}

UINT DestroyCalendarMessage() {
  // The system gives the same number for the same name throughout the session, so it is asked only
  // once.
  static const UINT msg = RegisterWindowMessage("KDDATEPICKERDESTROYCALENDAR");
  return msg;
}

Integer DefaultButtonWidth() { return std::max(GetSystemMetrics(SM_CXVSCROLL), 15); }

}  // namespace

bool TxqDBCustomDateTimePicker::HookInstalled() { return gMouseHook != nullptr; }

TxqPopupCalendar::TxqPopupCalendar(TxqDBCustomDateTimePicker* Picker) : TxqMonthCalendar(Picker), FPicker(Picker) {
  DrawFocused = true;
  SetTabStop(false);
  // Starts hidden because GetDroppedDown takes visibility to mean open.
  TControl::SetVisible(false);
}

void TxqPopupCalendar::CreateParams(TCreateParams& Params) {
  TxqMonthCalendar::CreateParams(Params);
  // A popup window is not clipped by the form, so the calendar can reach beyond it. The tool
  // window style keeps it off the taskbar.
  Params.Style = WS_POPUP | WS_BORDER;
  Params.ExStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

void TxqPopupCalendar::Change() {
  TxqMonthCalendar::Change();
  if (!FPicker->CanModify()) return;
  // The data set goes into edit state and the mark is set before the date is handed over, so the
  // change events of SetDate meet an edit already under way.
  FPicker->StartEdit();
  FPicker->SetModifiedState(true);
  FPicker->FPushModified = true;
  try {
    FPicker->SetDate(Date());
  } catch (...) {
    // Reset on failure too, or later text changes made by the program would count as the user's.
    FPicker->FPushModified = false;
    throw;
  }
  FPicker->FPushModified = false;
}

void TxqPopupCalendar::WMLButtonUp(TMessage& M) {
  // The inherited handler runs first, so the clicked day is selected before the calendar closes
  // and its date is read.
  TxqMonthCalendar::WMLButtonUp(M);
  MCHITTESTINFO info;
  info.pt = Point(TWMMouse{M}.XPos(), TWMMouse{M}.YPos());
  const UINT hit = static_cast<UINT>(Perform(MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
  // A day, a day of the neighbouring months or the background; not the weekday header or a week.
  if ((hit & 0x30000) == MCHT_CALENDAR && hit != MCHT_CALENDARDAY && hit != MCHT_CALENDARWEEKNUM)
    FPicker->CloseUp(true);
}

void TxqDateComboButton::Paint() {
  TSpeedButton::Paint();
  // The drop-down arrow in the middle of the face.
  TCanvas* c = Canvas();
  const Integer cx = Width() / 2, cy = Height() / 2;
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Enabled() ? clBtnText : clGrayText);
  c->Pen()->SetColor(Enabled() ? clBtnText : clGrayText);
  // A triangle six pixels wide and three high. A 15 by 17 button has its centre at 7, 8 and gets
  // the corners (4, 7), (10, 7) and (7, 10).
  c->Polygon({Point(cx - 3, cy - 1), Point(cx + 3, cy - 1), Point(cx, cy + 2)});
}

// The calendar is kept hidden for reuse after closing, so its existence alone does not mean that
// it is open.
bool TxqDBCustomDateTimePicker::GetDroppedDown() const { return FCalendar && FCalendar->Visible(); }

void TxqDBCustomDateTimePicker::SetShowButton(bool Value) {
  if (Value == FShowButton) return;
  FShowButton = Value;
  FButtonHost->SetVisible(Value && !IsTimeKind());
  Invalidate();
}

void TxqDBCustomDateTimePicker::SetButtonWidth(Integer Value) {
  if (Value == FButtonWidth) return;
  FButtonWidth = Value;
  // A width of 0 stands for the default, which follows the system's scroll bar width but is at
  // least 15.
  FButton->SetWidth(Value == 0 ? DefaultButtonWidth() : Value);
  LayoutButton();
}

void TxqDBCustomDateTimePicker::LayoutButton() {
  if (!FButtonHost) return;
  const Integer w = FButton->Width();
  const Integer ch = ClientHeight();
  FButtonHost->SetBounds(ClientWidth() - w, 0, w, ch);
  FButton->SetBounds(0, 0, w, ch);
  FButtonHost->SetVisible(FShowButton && !IsTimeKind());
}

void TxqDBCustomDateTimePicker::WMSize(TMessage& M) {
  TCustomEdit::WMSize(M);
  LayoutButton();
}

Integer TxqDBCustomDateTimePicker::DialogCode() {
  // While the calendar shows, Enter and Escape are the picker's, not the form's buttons'.
  return TCustomEdit::DialogCode() | (GetDroppedDown() ? DLGC_WANTALLKEYS : 0);
}

void TxqDBCustomDateTimePicker::ButtonClick() {
  if (GetDroppedDown()) {
    // A second click on the button closes the calendar and accepts its date.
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
  // Taking the focus can fail, for example when the control being left refuses its value. The
  // calendar must not open then, as it relies on the picker losing the focus to close.
  if (Focused()) DropDown();
}

void TxqDBCustomDateTimePicker::DropDown() {
  if (GetDroppedDown() || WaitsForField() || IsTimeKind()) return;
  if (!CanModify()) {
    // Locks the text of a picker that cannot be modified; the flag is lifted below once modifying
    // is possible.
    TCustomEdit::ReadOnly = true;
    return;
  }
  TCustomEdit::ReadOnly = false;
  // Saved so that CloseUp(false) can bring it back.
  FDropDownValue = FValue;
  CommitDigitEdit();
  const TPoint origin = ClientToScreen({0, 0});
  // One pixel less than the full height, so the calendar overlaps the picker's lower edge.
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
  // Asked after the font is assigned, since the size the calendar needs depends on it.
  FCalendar->Perform(MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&req));

  const bool startsEmpty = Text().empty() || FValue == 0;
  if (startsEmpty) {
    // An empty picker is about to receive a date that the user may accept without moving the
    // calendar, so the edit starts now.
    StartEdit();
    SetModifiedState(true);
    if (Text().empty()) {
      // Today, inside the limits.
      TDateTime today = ::Date();
      // With a minimum of 45010 and today at 45000 the calendar opens on 45010.
      if (today < EffectiveMinDate()) today = DayOf(EffectiveMinDate());
      if (today > EffectiveMaxDate()) today = DayOf(EffectiveMaxDate());
      FValue = today;
    }
  }
  SetText(FormatValue(FValue));
  if (startsEmpty) SetModifiedState(true);  // the new text does not undo the mark
  FCalendar->ApplyDate(FValue);
  SetSelStart(0);
  SetSelLength(0);
  if (OnDropDown) OnDropDown(this);
  // Hints are off while the calendar shows; CloseUp restores the setting.
  FSavedShowHint = ShowHint();
  SetShowHint(false);

  const Integer h = req.Bottom, w = req.Right;
  TRect work;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  // Opens above the picker if there is no room below. An origin of 700, a height of 21, a calendar
  // of 160 and a work area ending at 768 give top = 720, then 540.
  if (top + h > work.Bottom && origin.Y > h) top = origin.Y - h;
  const Integer x = origin.X, pw = Width(), screen = GetSystemMetrics(SM_CXSCREEN), b = DefaultButtonWidth();
  Integer left = x;
  switch (FCalendarAttributes->Alignment) {
    case xqdtaLeft: left = x + w >= screen ? x + pw - w - 1 : x; break;
    // Ends the calendar where the button begins: x = 100, pw = 120, b = 17 and w = 200 give left =
    // 2, and the window spans 3 to 203. Near the screen's right edge it ends at the picker's right
    // edge instead.
    case xqdtaRight: left = std::max(0, x + w < screen ? x + pw - b - w - 1 : x + pw - w - 1); break;
    case xqdtaCenter: left = std::max(0, x + w < screen ? x + (pw - w - b - 1) / 2 : x + pw - w - 1); break;
  }
  FCalendar->SetBounds(left + 1, top, w, h);
  FCalendar->HandleNeeded();
  // Shown without being activated, because WMKillFocus would close the calendar at once if the
  // picker lost the focus.
  SetWindowPos(FCalendar->Handle(), HWND_TOPMOST, left + 1, top, w, h, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  FCalendar->SetVisible(true);
  if (existed) FCalendar->BringToFront();
  InstallHook();
}

void TxqDBCustomDateTimePicker::CloseUp(bool Accept) {
  // Hiding the window or running the event handlers can move the focus, and WMKillFocus would then
  // enter here again.
  if (FInCloseUp) return;
  FInCloseUp = true;
  try {
    if (GetDroppedDown()) {
      const TDateTime chosen = Accept ? FCalendar->Date() : 0;
      // Formatted while the calendar is still open, because GetDisplayText gives blank text for a
      // null field once it is closed.
      const std::string chosenText = Accept ? GetDisplayText(FCalendar->Date()) : std::string();
      SetWindowPos(FCalendar->Handle(), nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
      FCalendar->SetVisible(false);
      if (Accept && Field()) {
        const std::string fieldText = Field()->IsNull() ? std::string() : GetDisplayText(Field()->AsDateTime());
        // Comparing the shown texts keeps an unchanged choice from touching the record. An unbound
        // picker needs nothing here, since it took each calendar move as it happened.
        if (chosenText != fieldText && EditCanModify()) {
          if (chosenText.empty()) SetText(std::string());
          else SetDate(chosen);
          SetModifiedState(true);
        }
      } else if (!Accept) {
        // Undoes the moves that the calendar has already passed on to the picker.
        SetValue(FDropDownValue);
      }
      if (OnCloseUp) OnCloseUp(this);
      SetShowHint(FSavedShowHint);
      Invalidate();
      SelectCurrentPart(FValue);
      SelectAll();
    }
  } catch (...) {
    FInCloseUp = false;
    // The hook must go on failure as well, or it would go on watching every click.
    RemoveHook();
    throw;
  }
  FInCloseUp = false;
  RemoveHook();
}

bool TxqDBCustomDateTimePicker::HandleDropDownKeys(Word& Key, TShiftState Shift) {
  const bool alt = Shift.Contains(ssAlt);
  // F4 and Alt with the up or down arrow open and close the calendar. Setting Key to 0 keeps the
  // key from further handling.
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

void TxqDBCustomDateTimePicker::KeyDown(Word& Key, TShiftState Shift) {
  TCustomEdit::KeyDown(Key, Shift);
  // The inherited handler or an event may have used the key up already.
  if (Key == 0) return;
  if (HandleDropDownKeys(Key, Shift)) return;
  if (GetDroppedDown()) {
    if (Key == VK_TAB) {
      // Tab accepts the date but is not consumed, so it still moves the focus.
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
  }
}

void TxqDBCustomDateTimePicker::KeyPress(char& Key) {
  TCustomEdit::KeyPress(Key);
  // Swallows only the one Escape character that follows the key which closed the calendar; the
  // next Escape works as usual.
  if (Key == 27 && FSkipEscape) {
    FSkipEscape = false;
    Key = 0;
  }
}

void TxqDBCustomDateTimePicker::WMKillFocus(TMessage& M) {
  TCustomEdit::WMKillFocus(M);
  // Leaving the picker accepts the date. With no calendar open this only makes sure that the hook
  // is gone.
  CloseUp(true);
}

void TxqDBCustomDateTimePicker::DefaultHandler(TMessage& M) {
  if (M.Msg == CM_CANCELMODE) {
    auto* sender = reinterpret_cast<TControl*>(M.LParam);
    // The button is excepted because its own click closes an open calendar; closing it here first
    // would make that click open it again.
    if (sender != FCalendar && sender != FButton) CloseUp(true);
    else CommitDigitEdit();
    return;
  }
  if (M.Msg == DestroyCalendarMessage()) {
    // Freed once the focus has gone for good.
    if (!Focused() && FCalendar && !GetDroppedDown()) {
      delete FCalendar;
      // GetDroppedDown tests this pointer, and DropDown creates a new calendar when it is null.
      FCalendar = nullptr;
    }
    return;
  }
  TCustomEdit::DefaultHandler(M);
}
