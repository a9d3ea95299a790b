/*
 * Holds report values by kind, converts them between text, numbers, dates, Booleans and byte
 * streams, and turns them into printable text. CreateQelData picks the class for a kind; the value
 * is then written through StoreValue, a SetAs method or CopyFrom and read through the GetAs
 * methods, where a conversion the class does not override falls back to TQelData. The null flag is
 * kept apart from the contents: the SetAs methods and StoreValue leave it alone, so a caller sets
 * it separately. FormatText hands the value to TQelRootFormat::FormatData, which branches on the
 * kind and applies the letter case last.
 */
#include "reports/model/QelData.h"

#include <cmath>
#include <cstdlib>

#include "framework/gui/Controls.h"
#include "framework/gui/Mask.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

// Declared [[noreturn]], which is why the getters that call it need no return statement.
void QelAbstractError() { throw EAbstractError("Abstract Error"); }

namespace {

// Upper limit of the Boolean format's texts, as the stored formats were written with.
constexpr size_t MaxBooleanText = 255;

void WriteText(TStream* Stream, const std::string& Text) {
  if (!Text.empty()) Stream->WriteBuffer(Text.data(), static_cast<Integer>(Text.size()));
}

// Reads from the start whatever the current position is, and rewinds afterwards so the next reader
// also begins at byte 0.
std::string ReadAllText(TStream* Stream) {
  std::string text(static_cast<size_t>(Stream->Size()), '\0');
  Stream->SetPosition(0);
  if (!text.empty()) Stream->ReadBuffer(text.data(), static_cast<Integer>(text.size()));
  Stream->SetPosition(0);
  return text;
}

// Empty text counts as blank too, since no non-space character is found in it. A tab is not a
// space here and makes the format non-blank.
bool IsBlankFormat(const std::string& Format) { return Format.find_first_not_of(' ') == std::string::npos; }

// Days as hours and minutes: 1.25 days is "30:00". A negative duration keeps one leading sign.
std::string FormatHoursMinutes(double Days) {
  // Rounding to whole minutes comes before the split, so the minutes part stays within 0 to 59.
  // For -0.0625 days this gives -90, then 1 hour and 30 minutes, printed as "-01:30". The sign is
  // taken from the rounded figure, so a tiny negative duration prints "00:00" without a minus.
  const Int64 minutes = Round(Days * 1440.0);
  const Int64 whole = std::llabs(minutes);
  return std::string(minutes < 0 ? "-" : "") + FormatFloat("###00", static_cast<double>(whole / 60)) + ":" +
         FormatFloat("00", static_cast<double>(whole % 60));
}

// The format is "true text;false text": with "Yes;No", true gives "Yes" and false gives "No".
// Without a semicolon the whole format is the true text and false prints nothing. Only the first
// semicolon splits, and one at the very end leaves the false text empty.
std::string FormatBoolean(const std::string& Format, bool Value) {
  const size_t semi = Format.find(';');
  if (semi == std::string::npos) return Value ? Format.substr(0, MaxBooleanText) : std::string();
  return Value ? Format.substr(0, semi) : Format.substr(semi + 1, MaxBooleanText);
}

}  // namespace

// ---- accumulator -------------------------------------------------------------------------------

void TQelCalc::Add(double X) {
  LastSample = X;
  Total += X;
  // The first sample seeds both extremes. Without this the zeros left by Reset would take part,
  // and samples 5 and 8 would report a minimum of 0. Adding 5, 8 and 3 ends with total 16, count
  // 3, minimum 3, maximum 8 and last sample 3.
  if (Count == 0) {
    Minimum = X;
    Maximum = X;
  }
  if (X > Maximum) Maximum = X;
  // The negated test also holds when either side is NaN, so a NaN sample becomes the minimum and
  // the next sample replaces it.
  if (!(X >= Minimum)) Minimum = X;
  ++Count;
}

void TQelCalc::Reset() {
  LastSample = Total = Minimum = Maximum = 0;
  Count = 0;
}

// ---- base value --------------------------------------------------------------------------------

TQelData::TQelData(TQelDataKind Kind) : FKind(Kind), FLines(std::make_unique<TStringList>()) {}

TQelData::~TQelData() = default;

// Created on first use, so a value never asked for its bytes carries no stream.
TMemoryStream* TQelData::Bytes() {
  if (!FStream) FStream = std::make_unique<TMemoryStream>();
  return FStream.get();
}

std::string TQelData::GetAsString() { QelAbstractError(); }
Integer TQelData::GetAsInteger() { QelAbstractError(); }
// Unlike the neighbouring getters, this one and GetAsBoolean answer with a default instead of
// raising. Copying a blob into a float therefore stores a single sample of 0.
double TQelData::GetAsFloat() { return 0; }
TDateTime TQelData::GetAsDateTime() { QelAbstractError(); }
bool TQelData::GetAsBoolean() { return false; }

// Builds the bytes from the virtual GetAsString, so a class with a text form gets a stream form as
// well. The text is fetched before the stream is cleared; if that raises, the earlier bytes
// remain. Each call overwrites the stream returned by the previous one.
TMemoryStream* TQelData::GetAsBlob() {
  const std::string text = GetAsString();
  TMemoryStream* bytes = Bytes();
  bytes->Clear();
  WriteText(bytes, text);
  bytes->SetPosition(0);
  return bytes;
}

// The whole text is added as one entry; it is not split at line breaks here. TQelMemo overrides
// this to load real lines.
TStrings* TQelData::GetAsMemo() {
  const std::string text = GetAsString();
  FLines->Clear();
  FLines->Add(text);
  return FLines.get();
}

void TQelData::SetAsString(const std::string&) { QelAbstractError(); }
void TQelData::SetAsInteger(Integer) { QelAbstractError(); }
void TQelData::SetAsFloat(double) { QelAbstractError(); }
void TQelData::SetAsDateTime(TDateTime) { QelAbstractError(); }
void TQelData::SetAsBoolean(bool) { QelAbstractError(); }
void TQelData::SetAsBlob(TStream*) { QelAbstractError(); }
void TQelData::SetAsMemo(TStrings*) { QelAbstractError(); }
void TQelData::StoreValue(const void*) {}
void TQelData::CopyFrom(TQelData*) {}
// Despite being emptied, a cleared value is not null: it reads as the class's zero or empty
// content until SetNull(true) is called.
void TQelData::Clear() { FNull = false; }
std::string TQelData::FormatText(TQelRootFormat* Format) { return Format->FormatData(this); }

// ---- string ------------------------------------------------------------------------------------

TQelString::TQelString() : TQelData(dkString) { TQelString::Clear(); }
std::string TQelString::GetAsString() { return FValue; }
Integer TQelString::GetAsInteger() { return StrToInt(FValue); }
// Text that is not a number reads as 0 here, while GetAsInteger uses the strict StrToInt.
double TQelString::GetAsFloat() { return StrToFloatDef(FValue, 0.0); }
TDateTime TQelString::GetAsDateTime() { return StrToDateTime(FValue); }

// Looks at the first character alone: "Yes" and "true" are true, while "1", empty text and text
// with a leading space are false.
bool TQelString::GetAsBoolean() {
  return !FValue.empty() && (FValue[0] == 'T' || FValue[0] == 'Y' || FValue[0] == 't' || FValue[0] == 'y');
}

void TQelString::SetAsString(const std::string& Value) { FValue = Value; }
void TQelString::SetAsInteger(Integer Value) { FValue = IntToStr(Value); }
void TQelString::SetAsFloat(double Value) { FValue = FloatToStr(Value); }
// DateToStr writes the date without the time of day, so a time is not there to be read back by
// GetAsDateTime.
void TQelString::SetAsDateTime(TDateTime Value) { FValue = DateToStr(Value); }
void TQelString::SetAsBoolean(bool Value) { FValue = Value ? "True" : "False"; }
void TQelString::StoreValue(const void* Value) { FValue = *static_cast<const std::string*>(Value); }

// The conversion runs before anything is changed, so a blob source, whose GetAsString raises,
// leaves both the text and the null flag as they were.
void TQelString::CopyFrom(TQelData* Other) {
  FValue = Other->GetAsString();
  SetNull(Other->IsNull());
}

void TQelString::Clear() {
  TQelData::Clear();
  FValue.clear();
}

// ---- integer -----------------------------------------------------------------------------------

TQelInteger::TQelInteger() : TQelData(dkInteger) { TQelInteger::Clear(); }
std::string TQelInteger::GetAsString() { return IntToStr(FValue); }
Integer TQelInteger::GetAsInteger() { return FValue; }
double TQelInteger::GetAsFloat() { return FValue; }
bool TQelInteger::GetAsBoolean() { return FValue != 0; }
void TQelInteger::SetAsString(const std::string& Value) { FValue = StrToInt(Value); }
void TQelInteger::SetAsInteger(Integer Value) { FValue = Value; }
// Drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
void TQelInteger::SetAsFloat(double Value) { FValue = static_cast<Integer>(Trunc(Value)); }
void TQelInteger::SetAsBoolean(bool Value) { FValue = Value ? 1 : 0; }
void TQelInteger::StoreValue(const void* Value) { FValue = *static_cast<const Integer*>(Value); }

// Needs a source that offers GetAsInteger. A string must hold a whole number, and a date-time
// raises because it does not override that getter.
void TQelInteger::CopyFrom(TQelData* Other) {
  FValue = Other->GetAsInteger();
  SetNull(Other->IsNull());
}

void TQelInteger::Clear() {
  TQelData::Clear();
  FValue = 0;
}

// ---- float -------------------------------------------------------------------------------------

TQelFloat::TQelFloat() : TQelData(dkFloat) { TQelFloat::Clear(); }
std::string TQelFloat::GetAsString() { return FloatToStr(GetResult()); }
Integer TQelFloat::GetAsInteger() { return static_cast<Integer>(Trunc(GetResult())); }
double TQelFloat::GetAsFloat() { return GetResult(); }
bool TQelFloat::GetAsBoolean() { return GetResult() != 0; }
// Writing adds to the accumulator and does not replace what is there. After writing 10 and then
// 20, the value reads 20 as last sample, 30 as total and 15 as average. Text that fails to convert
// raises before a sample is added.
void TQelFloat::SetAsString(const std::string& Value) { AddSample(StrToFloat(Value)); }
void TQelFloat::SetAsInteger(Integer Value) { AddSample(Value); }
void TQelFloat::SetAsFloat(double Value) { AddSample(Value); }
void TQelFloat::SetAsBoolean(bool Value) { AddSample(Value ? 1.0 : 0.0); }
void TQelFloat::StoreValue(const void* Value) { AddSample(*static_cast<const double*>(Value)); }

void TQelFloat::CopyFrom(TQelData* Other) {
  // Copying the fields keeps count and extremes intact; adding the other's result would reduce
  // them to one sample. The source's result kind is ignored, so a copy set to rkTotal reads the
  // total even if the source reads its average.
  if (auto* other = dynamic_cast<TQelFloat*>(Other)) {
    FCalc.LastSample = other->FCalc.LastSample;
    FCalc.Total = other->FCalc.Total;
    FCalc.Minimum = other->FCalc.Minimum;
    FCalc.Maximum = other->FCalc.Maximum;
    FCalc.Count = other->FCalc.Count;
  } else {
    FCalc.Reset();
    // Goes straight to the accumulator, so an override of AddSample does not run for this sample.
    FCalc.Add(Other->GetAsFloat());
  }
  SetNull(Other->IsNull());
}

// The result kind survives clearing, so a value set up as a total goes on as a total from zero.
void TQelFloat::Clear() {
  TQelData::Clear();
  FCalc.Reset();
}

// The setters feed all figures at once, so the result kind can be changed afterwards without
// adding the samples again. The null flag is not looked at, and a kind outside the listed ones
// reads as 0.
double TQelFloat::GetResult() {
  switch (FResultKind) {
    case rkTotal: return FCalc.Total;
    case rkCount: return FCalc.Count;
    case rkMaximum: return FCalc.Maximum;
    case rkMinimum: return FCalc.Minimum;
    case rkAverage: return FCalc.Average();
    case rkLastSample: return FCalc.LastSample;
    default: return 0;
  }
}

void TQelFloat::AddSample(double X) { FCalc.Add(X); }

// ---- date-time ---------------------------------------------------------------------------------

TQelDateTime::TQelDateTime() : TQelData(dkDateTime) { TQelDateTime::Clear(); }

std::string TQelDateTime::GetAsString() {
  // Day 0 doubles as the empty date, so a cleared value prints nothing even though its null flag
  // is off.
  if (FValue == 0 || IsNull()) return std::string();
  return DateToStr(FValue);
}

double TQelDateTime::GetAsFloat() { return FValue; }
TDateTime TQelDateTime::GetAsDateTime() { return FValue; }
void TQelDateTime::SetAsString(const std::string& Value) { FValue = StrToDateTime(Value); }
void TQelDateTime::SetAsFloat(double Value) { FValue = Value; }
void TQelDateTime::SetAsDateTime(TDateTime Value) { FValue = Value; }
void TQelDateTime::StoreValue(const void* Value) { FValue = *static_cast<const double*>(Value); }

// Of the kinds here, strings and date-times offer GetAsDateTime; the others raise, which leaves
// this value unchanged.
void TQelDateTime::CopyFrom(TQelData* Other) {
  FValue = Other->GetAsDateTime();
  SetNull(Other->IsNull());
}

void TQelDateTime::Clear() {
  TQelData::Clear();
  FValue = 0;
}

// ---- Boolean -----------------------------------------------------------------------------------

TQelBoolean::TQelBoolean() : TQelData(dkBoolean) { TQelBoolean::Clear(); }
std::string TQelBoolean::GetAsString() { return FValue ? "True" : "False"; }
Integer TQelBoolean::GetAsInteger() { return FValue ? 1 : 0; }
double TQelBoolean::GetAsFloat() { return FValue ? 1.0 : 0.0; }
bool TQelBoolean::GetAsBoolean() { return FValue; }
// Accepts the word "True" in any letter case and takes everything else as false, "Yes" included.
// CopyFrom from a string value goes through TQelString::GetAsBoolean instead, where "Yes" is true.
void TQelBoolean::SetAsString(const std::string& Value) { FValue = SameText(Value, "True"); }
void TQelBoolean::SetAsInteger(Integer Value) { FValue = Value != 0; }
void TQelBoolean::SetAsFloat(double Value) { FValue = Value != 0; }
void TQelBoolean::SetAsBoolean(bool Value) { FValue = Value; }
// Reads exactly one byte, and any non-zero byte is true.
void TQelBoolean::StoreValue(const void* Value) { FValue = *static_cast<const Byte*>(Value) != 0; }

void TQelBoolean::CopyFrom(TQelData* Other) {
  FValue = Other->GetAsBoolean();
  SetNull(Other->IsNull());
}

void TQelBoolean::Clear() {
  TQelData::Clear();
  FValue = false;
}

// ---- blob, memo, graphic, unknown --------------------------------------------------------------

TQelBlob::TQelBlob() : TQelBlob(dkBlob) {}
TQelBlob::TQelBlob(TQelDataKind Kind) : TQelData(Kind) { TQelBlob::Clear(); }

std::string TQelBlob::GetAsString() { throw Exception("I am not allowing blob or graphic value AsString."); }

// Hands out the live stream, not a copy: writing to it changes this value. The rewind is needed
// because SetAsString leaves the position at the end.
TMemoryStream* TQelBlob::GetAsBlob() {
  FValue.SetPosition(0);
  return &FValue;
}

void TQelBlob::SetAsString(const std::string& Value) {
  FValue.Clear();
  WriteText(&FValue, Value);
}

void TQelBlob::SetAsBlob(TStream* Value) {
  // Copying a blob onto itself arrives here with its own stream, which must not be loaded from
  // itself.
  if (Value == &FValue) return;
  FValue.LoadFromStream(Value);
}

// The pointer must have been a TStream* when it was turned into void*, because it is cast back to
// exactly that type. The const is dropped because reading a stream moves its position.
void TQelBlob::StoreValue(const void* Value) { SetAsBlob(const_cast<TStream*>(static_cast<const TStream*>(Value))); }

// Works for other kinds too, since the base GetAsBlob supplies their text: an integer 42 arrives
// as the two characters "42".
void TQelBlob::CopyFrom(TQelData* Other) {
  SetAsBlob(Other->GetAsBlob());
  SetNull(Other->IsNull());
}

void TQelBlob::Clear() {
  TQelData::Clear();
  FValue.Clear();
}

TQelMemo::TQelMemo() : TQelBlob(dkMemo) {}
std::string TQelMemo::GetAsString() { return ReadAllText(Value()); }

// Rebuilds the lines from the bytes on every call, so edits to the returned list are lost unless
// they are passed on through SetAsMemo. The rewind before loading matters because the list reads
// from the current position.
TStrings* TQelMemo::GetAsMemo() {
  Lines()->Clear();
  Value()->SetPosition(0);
  Lines()->LoadFromStream(Value());
  Value()->SetPosition(0);
  return Lines();
}

void TQelMemo::SetAsMemo(TStrings* Source) {
  Lines()->Clear();
  Value()->Clear();
  Source->SaveToStream(Value());
  Value()->SetPosition(0);
}

TQelGraphic::TQelGraphic() : TQelBlob(dkGraphic) {}

TQelUnknown::TQelUnknown() : TQelBlob(dkUnknown) {}
// Returns a message where the parent class raises, so a label bound to such a value prints the
// hint through FormatData. GetAsBlob still gives the stored bytes, not this message.
std::string TQelUnknown::GetAsString() { return "Unknown type, check to see if field exists."; }

// The default covers dkUnknown and any number outside the enumeration, so the result is never
// null.
std::unique_ptr<TQelData> CreateQelData(TQelDataKind Kind) {
  switch (Kind) {
    case dkString: return std::make_unique<TQelString>();
    case dkFloat: return std::make_unique<TQelFloat>();
    case dkInteger: return std::make_unique<TQelInteger>();
    case dkBoolean: return std::make_unique<TQelBoolean>();
    case dkDateTime: return std::make_unique<TQelDateTime>();
    case dkBlob: return std::make_unique<TQelBlob>();
    case dkMemo: return std::make_unique<TQelMemo>();
    case dkGraphic: return std::make_unique<TQelGraphic>();
    default: return std::make_unique<TQelUnknown>();
  }
}

// ---- formats -----------------------------------------------------------------------------------

TQelRootFormat::~TQelRootFormat() = default;

// Copies the fields directly and calls Changed once, where the setters could repaint up to seven
// times. The label and the stream are not copied: the format stays with its own label. A source of
// another type, or null, goes to the base class.
void TQelRootFormat::Assign(TPersistent* Source) {
  auto* source = dynamic_cast<TQelRootFormat*>(Source);
  if (!source) {
    TPersistent::Assign(Source);
    return;
  }
  FDisplayFormat = source->FDisplayFormat;
  FTextCase = source->FTextCase;
  FFloatFormat = source->FFloatFormat;
  FWidth = source->FWidth;
  FDigits = source->FDigits;
  FSuppressNulls = source->FSuppressNulls;
  FUseCurrencyDecimals = source->FUseCurrencyDecimals;
  Changed();
}

void TQelRootFormat::Changed() {
  // A format without a label is allowed; its changes are simply not shown anywhere.
  if (FLabel) FLabel->Invalidate();
}

void TQelRootFormat::SetDisplayFormat(const std::string& Value) {
  // Setting an equal value returns early, here and in the other setters, so it causes no repaint.
  if (Value == FDisplayFormat) return;
  FDisplayFormat = Value;
  Changed();
}

void TQelRootFormat::SetTextCase(TQelTextCase Value) {
  if (Value == FTextCase) return;
  FTextCase = Value;
  Changed();
}

void TQelRootFormat::SetFloatFormat(TFloatFormat Value) {
  if (Value == FFloatFormat) return;
  FFloatFormat = Value;
  Changed();
}

void TQelRootFormat::SetWidth(Integer Value) {
  if (Value == FWidth) return;
  FWidth = Value;
  Changed();
}

void TQelRootFormat::SetDigits(Integer Value) {
  if (Value == FDigits) return;
  FDigits = Value;
  Changed();
}

void TQelRootFormat::SetSuppressNulls(bool Value) {
  if (Value == FSuppressNulls) return;
  FSuppressNulls = Value;
  Changed();
}

void TQelRootFormat::SetUseCurrencyDecimals(bool Value) {
  if (Value == FUseCurrencyDecimals) return;
  FUseCurrencyDecimals = Value;
  Changed();
}

std::string TQelRootFormat::FormatData(TQelData* Value) {
  // Without suppression a null string, number or Boolean prints whatever content it still holds.
  if (FSuppressNulls && Value->IsNull()) return std::string();
  const bool blank = IsBlankFormat(FDisplayFormat);
  std::string text;
  switch (Value->Kind()) {
    case dkString:
      text = blank ? Value->GetAsString() : FormatMaskText(FDisplayFormat, Value->GetAsString());
      break;
    case dkFloat:
    // Integers are formatted as doubles, so both kinds share one set of format rules.
    case dkInteger: {
      const double x = Value->GetAsFloat();
      if (blank) {
        // The system's currency decimals replace the Digits property when the format is ffCurrency
        // and the option is on; otherwise Digits counts.
        const Integer digits =
            FFloatFormat == ffCurrency && FUseCurrencyDecimals ? FormatSettings.CurrencyDecimals : FDigits;
        text = FloatToStrF(x, FFloatFormat, FWidth, digits);
      } else if (FDisplayFormat == "HH:MM") {
        text = FormatHoursMinutes(x);
      } else {
        text = FormatFloat(FDisplayFormat, x);
      }
      break;
    }
    case dkBoolean:
      text = blank ? Value->GetAsString() : FormatBoolean(FDisplayFormat, Value->GetAsBoolean());
      break;
    case dkDateTime:
      // An empty date or time (a null field, or day 0 that an empty one reads as) prints blank
      // whatever the format: "12/30/1899 12:00 AM" is no date anyone entered.
      if (Value->IsNull() || Value->GetAsDateTime() == 0)
        text.clear();
      else
        text = blank ? Value->GetAsString() : FormatDateTime(FDisplayFormat, Value->GetAsDateTime());
      break;
    default:
      // Memos and unknown values give text here; blobs and graphics raise from GetAsString.
      text = Value->GetAsString();
      break;
  }
  // Applied to the finished text, so literal words from the format change as well: "Yes;No" under
  // tcUpper prints "YES" or "NO".
  if (FTextCase == tcUpper) return AnsiUpperCase(text);
  if (FTextCase == tcLower) return AnsiLowerCase(text);
  return text;
}

TMemoryStream* TQelRootFormat::FormatToStream(TQelData* Value) {
  // Formatting comes first, so if it raises, the stream keeps its earlier text. The stream belongs
  // to the format and is reused, so a caller must finish with it before the next call.
  const std::string text = FormatData(Value);
  if (!FStream) FStream = std::make_unique<TMemoryStream>();
  FStream->Clear();
  WriteText(FStream.get(), text);
  FStream->SetPosition(0);
  return FStream.get();
}

namespace {

// Initialising this constant runs the registration once at program start. Writes go through the
// setters, so a loaded property repaints the label like any other change. Enumerations travel as
// their ordinal numbers, so reordering TQelTextCase would change the meaning of stored values.
const bool dataRegistered = [] {
  TPublisher<TQelRootFormat>()
      .Prop("DisplayFormat", tkLString, [](TQelRootFormat& o) { return Variant(o.DisplayFormat()); },
            [](TQelRootFormat& o, const Variant& v) { o.SetDisplayFormat(v.AsString()); })
      .Prop("Width", tkInteger, [](TQelRootFormat& o) { return Variant(o.Width()); },
            [](TQelRootFormat& o, const Variant& v) { o.SetWidth(v.AsInteger()); })
      .Prop("TextCase", tkEnumeration, [](TQelRootFormat& o) { return Variant(Integer(o.TextCase())); },
            [](TQelRootFormat& o, const Variant& v) { o.SetTextCase(static_cast<TQelTextCase>(v.AsInteger())); })
      .Prop("SuppressNulls", tkEnumeration, [](TQelRootFormat& o) { return Variant(o.SuppressNulls()); },
            [](TQelRootFormat& o, const Variant& v) { o.SetSuppressNulls(v.AsBoolean()); })
      .Prop("UseCurrencyDecimals", tkEnumeration,
            [](TQelRootFormat& o) { return Variant(o.UseCurrencyDecimals()); },
            [](TQelRootFormat& o, const Variant& v) { o.SetUseCurrencyDecimals(v.AsBoolean()); });
  // FloatFormat and Digits are published for TQelFormat alone, although their storage and setters
  // sit in TQelRootFormat.
  TPublisher<TQelFormat>()
      .Prop("FloatFormat", tkEnumeration, [](TQelFormat& o) { return Variant(Integer(o.FloatFormat())); },
            [](TQelFormat& o, const Variant& v) { o.SetFloatFormat(static_cast<TFloatFormat>(v.AsInteger())); })
      .Prop("Digits", tkInteger, [](TQelFormat& o) { return Variant(o.Digits()); },
            [](TQelFormat& o, const Variant& v) { o.SetDigits(v.AsInteger()); });
  return true;
}();

}  // namespace
