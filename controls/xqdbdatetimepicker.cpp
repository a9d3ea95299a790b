#include "controls/xqdbdatetimepicker.h"

#include <cmath>

#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/rtl/SysUtils.h"

namespace {

// The whole-day part of a value (towards zero, as the framework reads negative values).
TDateTime DayOf(TDateTime V) { return std::trunc(V); }
// The time of day of a value, always positive.
TDateTime TimeOfDay(TDateTime V) { return std::fabs(V - std::trunc(V)); }
// Two times of day in whole milliseconds, so equal times compare equal whatever their rounding.
bool SameTimeOfDay(TDateTime A, TDateTime B) {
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

std::string ReplaceAllText(const std::string& Text, const std::string& Pattern, const std::string& Replacement) {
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
  FDataLink->OnDataChange = [this](TObject*) { DataChange(); };
  FDataLink->OnUpdateData = [this](TObject*) { UpdateData(); };
  FCleared = true;  // no field yet
}

TxqDBCustomDateTimePicker::~TxqDBCustomDateTimePicker() {
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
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
    return FieldType() == ftDateTime && !HasDateLetters(GetDisplayFormat(true));
  }
  return FUnboundDataType == xqDTEdtTime;
}

bool TxqDBCustomDateTimePicker::IsDateOnlyEdit() const {
  if (Field()) {
    if (FieldType() == ftDate) return true;
    return FieldType() == ftDateTime && !HasTimeLetters(GetDisplayFormat(true));
  }
  return FUnboundDataType == xqDTEdtDate;
}

// ==== Formats =========================================================================================
std::string TxqDBCustomDateTimePicker::GetDisplayFormat(bool WithDefault) const {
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
  f = ReplaceAllText(f, "dddddd", FormatSettings.LongDateFormat);
  f = ReplaceAllText(f, "ddddd", FormatSettings.ShortDateFormat);
  f = ReplaceAllText(f, "tt", FormatSettings.LongTimeFormat);
  f = ReplaceAllText(f, "t", FormatSettings.ShortTimeFormat);
  return f;
}

bool TxqDBCustomDateTimePicker::IsPartToken(TDateTimeTokenKind Kind) const {
  if (IsDateToken(Kind)) return IsDateTimeKind() || IsDateKind();
  if (IsTimeToken(Kind)) return IsDateTimeKind() || IsTimeKind();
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
    p.LeadingText = text.substr(0, t.Offset + t.Length);
    parts.push_back(std::move(p));
  }
  if (Text) *Text = std::move(text);
  return parts;
}

Integer TxqDBCustomDateTimePicker::CountParts(const std::string& Format) const {
  return static_cast<Integer>(Parts(Format, 0, nullptr).size());
}

TxqDateTimePart TxqDBCustomDateTimePicker::LocatePart(Integer PartNumber, TDateTime Value) const {
  // The effective format itself, not its written-out copy: the formatter expands the shorthands with
  // their quoting intact, so the offsets are those of the shown text.
  std::vector<TxqDateTimePart> parts = Parts(GetDisplayFormat(true), Value, nullptr);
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
  const TxqDateTimePart last = LocatePart(CountParts(GetExpandedFormat()), FValue);
  return Text().size() >= last.LeadingText.size();
}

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
  if (DayOf(Value) == 0 && !IsTimeKind()) return std::string();
  // The long date alone stands for a whole day only where the picker edits dates: a time picker
  // shows its time also at midnight.
  if (!GetDisplayFormat(false).empty() || FDateFormat == dfShort || TimeOfDay(Value) != 0 || IsTimeKind())
    return FormatDateTime(GetDisplayFormat(true), Value);
  return FormatDateTime(FormatSettings.LongDateFormat, Value);
}

std::string TxqDBCustomDateTimePicker::GetDisplayText(TDateTime Value) const {
  if (WaitsForField()) return std::string();
  if (Field() && Field()->IsNull() && !GetDroppedDown()) return std::string();
  if (!Field() && Value == 0 && FCleared) return std::string();
  return FormatValue(Value);
}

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
  if (Value) Value->FreeNotification(this);
  else FUnboundDataType = xqDTEdtDateTime;
}

void TxqDBCustomDateTimePicker::SetDataField(const std::string& Value) {
  FDataLink->SetFieldName(Value);
  if (Value.empty()) FUnboundDataType = xqDTEdtDateTime;
}

void TxqDBCustomDateTimePicker::SetReadOnly(bool Value) {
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
  return IsTimeKind() ? 0 : FValue;
}

TDateTime TxqDBCustomDateTimePicker::Time() {
  CommitDigitEdit();
  return IsDateKind() ? 0 : FValue;
}

void TxqDBCustomDateTimePicker::SetDate(TDateTime X) {
  if (IsTimeKind()) return;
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
  if (X != 0 && FMinDate != 0 && X < FMinDate) RaiseBelowMin(FMinDate);
  FMaxDate = X;
}

void TxqDBCustomDateTimePicker::SetMinDate(TDateTime X) {
  if (FMaxDate != 0 && X > FMaxDate) RaiseAboveMax(FMaxDate);
  FMinDate = X;
}

void TxqDBCustomDateTimePicker::SetValue(TDateTime X) {
  const bool modified = Modified();
  if (Field() || X != 0) {
    if (X == FValue && FValue != 0) return;
  } else {
    FCleared = false;
  }
  if (X == 0) {
    FValue = 0;
    if (!IsTimeKind()) {
      if (!Text().empty()) SetText(std::string());
      return;
    }
  }
  // The limit error is raised after the value is stored and shown; callers that must not store an
  // out-of-range value test the limits first.
  int error = 0;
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
  SetText(GetDisplayText(FValue));
  Invalidate();
}

// ==== Data link =======================================================================================
bool TxqDBCustomDateTimePicker::CanModify() const {
  if (ReadOnly()) return false;
  bool result = true;
  if (TField* f = Field()) result = !f->ReadOnly() && f->DataSet() != nullptr && f->DataSet()->CanModify();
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
  if (ds && (ds->State() == dsEdit || ds->State() == dsInsert)) return true;
  if ((f->Calculated() || f->Lookup()) && !f->ReadOnly() && !ReadOnly()) return ds && ds->CanModify();
  return false;
}

void TxqDBCustomDateTimePicker::StartEdit() { FDataLink->Edit(); }

void TxqDBCustomDateTimePicker::SetModifiedState(bool ModifiedNow) {
  if (ModifiedNow && Field() && Field()->ReadOnly()) return;
  if (ModifiedNow) FDataLink->Modified();
  SetModified(ModifiedNow);
}

void TxqDBCustomDateTimePicker::ResetValue() {
  if (Field()) FDataLink->Reset();
  else SetValue(FEscapeValue);
  SetModified(false);
  FCurrentPart = 1;
}

void TxqDBCustomDateTimePicker::EscapeReset() {
  ResetValue();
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
    SetText(std::string());
    if (state == dsBrowse || state == dsInsert) {
      FCurrentPart = 1;
      SelectAll();
    }
  } else {
    FValue = f->AsDateTime();
    SetText(GetDisplayText(FValue));
    if (state == dsBrowse) {
      FCurrentPart = 1;
      SelectAll();
    }
    Invalidate();
  }
  if (Text().empty()) SetText(GetDisplayText(f->AsDateTime()));
}

void TxqDBCustomDateTimePicker::UpdateData() {
  TField* f = Field();
  if (!f || TCustomEdit::ReadOnly || !Modified()) return;
  if (!FDataLink->Editing() && !f->Calculated() && !f->Lookup()) return;
  if (FPendingValue != 0) {
    FValue = FPendingValue;
    FPendingValue = 0;
  }
  if (IsDateOnlyEdit()) {
    SetValue(FValue);
    FValue = ComposeDateTime(DayOf(FValue), TimeOfDay(f->AsDateTime()));
    if (FValue == 0) FCleared = true;
  } else if (IsTimeKind()) {
    const TDateTime v = ComposeDateTime(DayOf(f->AsDateTime()), TimeOfDay(FValue));
    if (v == 0 && Text().empty()) f->Clear();
    else f->SetAsDateTime(v);
    return;
  }
  if (FValue != 0) f->SetAsDateTime(FValue);
  else if (FCleared) f->Clear();
}

void TxqDBCustomDateTimePicker::Change() {
  if (FPushModified) SetModified(true);
  TCustomEdit::Change();
  FDataLink->Modified();
  if (Text().empty()) FValue = IsTimeKind() ? DayOf(FValue) : TimeOfDay(FValue);
}

void TxqDBCustomDateTimePicker::CMEnter(TMessage& M) {
  if (!FFocused) {
    FFocused = true;
    FDataLink->Reset();
  }
  if (Parent() && Parent()->InheritsFrom("TCustomGrid")) FCurrentPart = 1;
  if (Field() && Field()->IsNull()) {
    SetText(std::string());
  } else {
    FEscapeValue = FValue;
    SetText(GetDisplayText(FValue));
    SelectCurrentPart(FValue);
  }
  TWinControl::CMEnter(M);
  if (FValue != 0 && !Text().empty()) {
    Invalidate();
    SelectAll();
  }
  if (!Field()) SetModified(false);
}

void TxqDBCustomDateTimePicker::CMExit(TMessage& M) {
  CommitDigitEdit();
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
  if (FFocused) {
    FFocused = false;
    if (Field() && Field()->Alignment() != 0) Invalidate();
    FDataLink->Reset();
  }
}
