// Report values: conversions of every value class, the accumulator of floating-point values, and
// the display formats that turn a value into label text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "framework/rtl/DateUtils.h"
#include "framework/rtl/TypInfo.h"
#include "reports/model/QelData.h"

namespace {

// The samples 3, 1, 2 are ordered so that the last one is neither the largest nor the smallest.
// One accumulator is read under each kind in turn, so changing the kind must leave the samples
// alone. Kind 9 matches none of the named kinds and must answer 0.
TEST(QelCalc, ResultKindsOfThreeSamples) {
  TQelFloat f;
  for (double x : {3.0, 1.0, 2.0}) f.AddSample(x);
  const struct {
    Byte Kind;
    double Expected;
  } cases[] = {{rkTotal, 6}, {rkCount, 3}, {rkMaximum, 3}, {rkMinimum, 1}, {rkAverage, 2}, {rkLastSample, 2}, {9, 0}};
  for (const auto& c : cases) {
    f.SetResultKind(c.Kind);
    EXPECT_DOUBLE_EQ(f.GetResult(), c.Expected) << int(c.Kind);
  }
  // Clearing drops the samples, so every kind must then answer 0. The loop counts from rkTotal to
  // rkLastSample, which relies on the kinds being numbered without gaps.
  f.Clear();
  for (Byte k = rkTotal; k <= rkLastSample; ++k) {
    f.SetResultKind(k);
    EXPECT_DOUBLE_EQ(f.GetResult(), 0) << int(k);
  }
  EXPECT_EQ(f.Calc()->Average(), 0);  // no sample: no division by zero
}

// With only negative samples, extremes that started from 0 would leave the maximum at 0. The first
// sample must therefore set both ends: after -5 and -7 the maximum is -5 and the minimum -7.
TEST(QelCalc, NegativeFirstSampleAndNaNReachTheExtremes) {
  TQelCalc c;
  c.Add(-5);
  c.Add(-7);
  EXPECT_EQ(c.Maximum, -5);
  EXPECT_EQ(c.Minimum, -7);
  c.Add(std::nan(""));  // not >= minimum: becomes the minimum, as the accumulator always did
  EXPECT_TRUE(std::isnan(c.Minimum));
  EXPECT_EQ(c.Count, 3);
}

// Kinds are walked by number, so a kind added between dkUnknown and dkGraphic is tested here too.
// Reading as a float or a Boolean must work on every new value, blobs included, although a blob
// raises when read as an integer.
TEST(QelData, NewValuesAreEmptyAndNotNull) {
  for (Byte k = dkUnknown; k <= dkGraphic; ++k) {
    auto v = CreateQelData(static_cast<TQelDataKind>(k));
    EXPECT_EQ(v->Kind(), k);
    EXPECT_FALSE(v->IsNull());
    EXPECT_EQ(v->GetAsFloat(), 0) << int(k);
    EXPECT_FALSE(v->GetAsBoolean()) << int(k);
  }
}

TEST(QelData, ConversionsOfScalarValues) {
  TQelString s;
  s.SetAsString("yes");
  EXPECT_TRUE(s.GetAsBoolean());
  s.SetAsString("no");
  EXPECT_FALSE(s.GetAsBoolean());
  s.SetAsString("abc");
  EXPECT_EQ(s.GetAsFloat(), 0);  // bad text converts to 0, no error
  EXPECT_THROW(s.GetAsInteger(), EConvertError);
  EXPECT_THROW(s.GetAsDateTime(), EConvertError);
  s.SetAsFloat(2.5);
  EXPECT_EQ(s.GetAsString(), "2.5");
  // Half a day is added to show that the text of a date set on a string value drops the time.
  s.SetAsDateTime(EncodeDate(2026, 3, 4) + 0.5);
  EXPECT_EQ(s.GetAsString(), "3/4/2026");
  s.SetAsBoolean(true);
  EXPECT_EQ(s.GetAsString(), "True");

  TQelBoolean b;
  for (const char* t : {"true", "TRUE", "True"}) {
    b.SetAsString(t);
    EXPECT_TRUE(b.GetAsBoolean()) << t;
  }
  // A Boolean value takes only the word true, in any letter case, whereas the string value above
  // also reads "yes" as true.
  b.SetAsString("Yes");
  EXPECT_FALSE(b.GetAsBoolean());
  // Truncating 0.5 to an integer first would give 0 and so false; the result 1 shows that the
  // fraction counts as true.
  b.SetAsFloat(0.5);
  EXPECT_EQ(b.GetAsInteger(), 1);

  TQelInteger i;
  i.SetAsFloat(-2.9);
  EXPECT_EQ(i.GetAsInteger(), -2);  // truncated towards zero
  EXPECT_THROW(i.SetAsString("1.5"), EConvertError);
  EXPECT_THROW(i.GetAsDateTime(), EAbstractError);

  // Each setter adds a sample instead of replacing the value: 1.5, 4 and 1 (from true) give a
  // count of 3 and a total of 6.5, which reads as 6 when truncated to an integer. Until a result
  // kind is set, the last sample is the answer.
  TQelFloat f;
  f.SetAsString("1.5");
  f.SetAsInteger(4);
  f.SetAsBoolean(true);
  EXPECT_EQ(f.Calc()->Count, 3);
  EXPECT_EQ(f.GetAsFloat(), 1);  // last sample
  f.SetResultKind(rkTotal);
  EXPECT_EQ(f.GetAsInteger(), 6);
  EXPECT_EQ(f.GetAsString(), "6.5");
  EXPECT_THROW(f.SetAsString("x"), EConvertError);
  EXPECT_THROW(f.SetAsDateTime(1), EAbstractError);

  TQelDateTime d;
  EXPECT_EQ(d.GetAsString(), "");  // 0 is empty
  d.SetAsDateTime(EncodeDate(2026, 12, 12) + 0.75);
  EXPECT_EQ(d.GetAsString(), "12/12/2026");  // date part only
  d.SetNull(true);
  EXPECT_EQ(d.GetAsString(), "");
  EXPECT_THROW(d.GetAsInteger(), EAbstractError);
  EXPECT_THROW(d.SetAsBoolean(true), EAbstractError);
}

TEST(QelData, RawStoreCopyAndClearCarryTheNullFlag) {
  TQelFloat a, b;
  double x = 4;
  a.StoreValue(&x);
  // Reusing the variable shows that the 4 was taken at the call: the total checked below is 4 + 8
  // = 12.
  x = 8;
  a.StoreValue(&x);
  a.SetNull(true);
  b.SetResultKind(rkTotal);
  b.CopyFrom(&a);
  EXPECT_TRUE(b.IsNull());
  EXPECT_EQ(b.GetResult(), 12);  // the whole accumulator, but its own result kind
  EXPECT_EQ(b.Calc()->Count, 2);
  b.Clear();
  EXPECT_FALSE(b.IsNull());
  EXPECT_EQ(b.Calc()->Count, 0);

  TQelString s;
  std::string text = "hello";
  s.StoreValue(&text);
  TQelInteger i;
  Integer n = 42;
  i.StoreValue(&n);
  i.SetNull(true);
  // Copying between kinds converts the value, here 42 to its text, and still carries the null
  // flag.
  s.CopyFrom(&i);
  EXPECT_EQ(s.GetAsString(), "42");
  EXPECT_TRUE(s.IsNull());

  TQelBoolean flag;
  Byte one = 1;
  flag.StoreValue(&one);
  EXPECT_TRUE(flag.GetAsBoolean());
}

TEST(QelData, BlobsMemosAndUnknownValues) {
  TQelBlob blob;
  // The literal ends at its zero byte when it is turned into a string, so only "ab" arrives and
  // the size is 2.
  blob.SetAsString("ab\0c");
  EXPECT_EQ(blob.GetAsBlob()->Size(), 2);
  try {
    blob.GetAsString();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "I am not allowing blob or graphic value AsString.");
  }
  EXPECT_THROW(blob.GetAsMemo(), Exception);
  EXPECT_THROW(blob.SetAsMemo(nullptr), EAbstractError);
  EXPECT_THROW(blob.GetAsInteger(), EAbstractError);

  TQelMemo memo;
  EXPECT_EQ(memo.GetAsString(), "");
  TStringList lines;
  lines.Add("first");
  lines.Add("second");
  // Each line, the last included, ends in CR LF. That makes 7 + 8 = 15 bytes, the size expected of
  // the copy further down.
  memo.SetAsMemo(&lines);
  EXPECT_EQ(memo.GetAsString(), "first\r\nsecond\r\n");
  TStrings* back = memo.GetAsMemo();
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->Strings(1), "second");

  TQelGraphic copy;
  memo.SetNull(true);
  copy.CopyFrom(&memo);
  EXPECT_TRUE(copy.IsNull());
  EXPECT_EQ(copy.GetAsBlob()->Size(), memo.GetAsBlob()->Size());
  // A copy that emptied its target before reading the source would lose the bytes here.
  copy.CopyFrom(&copy);  // itself: keeps its bytes
  EXPECT_EQ(copy.GetAsBlob()->Size(), 15);
  copy.Clear();
  EXPECT_EQ(copy.GetAsBlob()->Size(), 0);
  EXPECT_FALSE(copy.IsNull());

  TQelUnknown unknown;
  EXPECT_EQ(unknown.GetAsString(), "Unknown type, check to see if field exists.");

  // Text values give their text as bytes and as one line.
  TQelInteger i;
  i.SetAsInteger(-7);
  EXPECT_EQ(i.GetAsBlob()->Size(), 2);
  ASSERT_EQ(i.GetAsMemo()->Count(), 1);
  EXPECT_EQ(i.GetAsMemo()->Strings(0), "-7");
}

// One row of the format table. Make and Setup are functions so that each row builds its own value
// and settings when it runs; Expected is compared byte for byte, with accented letters as single
// bytes.
struct FormatCase {
  const char* Name;
  std::function<std::unique_ptr<TQelData>()> Make;
  std::function<void(TQelFormat&)> Setup;
  std::string Expected;
};

std::unique_ptr<TQelData> Str(const std::string& s) {
  auto v = CreateQelData(dkString);
  v->SetAsString(s);
  return v;
}
std::unique_ptr<TQelData> Num(double x) {
  auto v = CreateQelData(dkFloat);
  v->SetAsFloat(x);
  return v;
}
std::unique_ptr<TQelData> Int(Integer x) {
  auto v = CreateQelData(dkInteger);
  v->SetAsInteger(x);
  return v;
}
std::unique_ptr<TQelData> Bool(bool x) {
  auto v = CreateQelData(dkBoolean);
  v->SetAsBoolean(x);
  return v;
}
std::unique_ptr<TQelData> Date(TDateTime x) {
  auto v = CreateQelData(dkDateTime);
  v->SetAsDateTime(x);
  return v;
}
// The format text is captured by value because the returned function runs long after the argument
// has gone.
auto Fmt(const std::string& f) {
  return [f](TQelFormat& q) { q.SetDisplayFormat(f); };
}

TEST(QelFormat, DisplayFormatsByKind) {
  const TDateTime when = EncodeDate(2026, 7, 4) + EncodeTime(14, 5, 0, 0);
  // HH:MM in capitals shows a number of days as hours: 0.0625 is 01:30 and 1.25 is 30:00, with no
  // wrap at 24. Rounding comes before the split, so 59.6 minutes gives 01:00 and not 00:60. In
  // lower case the letters come out as they stand. A Boolean format splits at its first semicolon
  // only, so "A;B;C" gives "B;C" for false; without a semicolon false is empty, and the false text
  // is cut to 255 characters.
  const FormatCase cases[] = {
      {"string blank", [] { return Str("abc"); }, Fmt("   "), "abc"},
      {"string mask", [] { return Str("5551234"); }, Fmt("000-0000;0;_"), "555-1234"},
      {"string upper", [] { return Str("Hello \xe9t\xe9"); }, [](TQelFormat& q) { q.SetTextCase(tcUpper); },
       "HELLO \xc9T\xc9"},
      {"string lower", [] { return Str("MiXed"); }, [](TQelFormat& q) { q.SetTextCase(tcLower); }, "mixed"},
      {"third general", [] { return Num(1.0 / 3); }, Fmt(""), "0.333333333333333"},
      {"third width 4", [] { return Num(1.0 / 3); }, [](TQelFormat& q) { q.SetWidth(4); }, "0.3333"},
      {"fixed digits", [] { return Num(2.345); },
       [](TQelFormat& q) {
         q.SetFloatFormat(ffFixed);
         q.SetDigits(1);
       },
       "2.3"},
      {"currency digits", [] { return Num(1234.5); },
       [](TQelFormat& q) {
         q.SetFloatFormat(ffCurrency);
         // With no decimals 1234.5 is a tie, and it must round up to 1,235, not to the even 1,234.
         q.SetDigits(0);
       },
       "$1,235"},
      {"currency decimals", [] { return Num(1234.5); },
       [](TQelFormat& q) {
         q.SetFloatFormat(ffCurrency);
         q.SetDigits(0);
         // This setting overrides the 0 digits set just before, so two decimals appear.
         q.SetUseCurrencyDecimals(true);
       },
       "$1,234.50"},
      {"integer format", [] { return Int(1234567); }, Fmt("#,##0"), "1,234,567"},
      {"float format", [] { return Num(-3.14159); }, Fmt("0.00;(0.00)"), "(3.14)"},
      {"hours 1.5", [] { return Num(0.0625); }, Fmt("HH:MM"), "01:30"},
      {"hours 30", [] { return Num(1.25); }, Fmt("HH:MM"), "30:00"},
      {"hours rounding", [] { return Num(59.6 / 1440); }, Fmt("HH:MM"), "01:00"},
      {"hours 100+", [] { return Num(125.0 / 24); }, Fmt("HH:MM"), "125:00"},
      {"hours negative", [] { return Num(-0.0625); }, Fmt("HH:MM"), "-01:30"},
      {"hours integer", [] { return Int(2); }, Fmt("HH:MM"), "48:00"},
      {"hours case", [] { return Num(0.0625); }, Fmt("hh:mm"), "hh:mm"},
      {"bool blank", [] { return Bool(true); }, Fmt(""), "True"},
      {"bool yes", [] { return Bool(true); }, Fmt("Yes;No"), "Yes"},
      {"bool no", [] { return Bool(false); }, Fmt("Yes;No"), "No"},
      {"bool open", [] { return Bool(true); }, Fmt("Open"), "Open"},
      {"bool open false", [] { return Bool(false); }, Fmt("Open"), ""},
      {"bool second semicolon", [] { return Bool(false); }, Fmt("A;B;C"), "B;C"},
      {"bool false capped", [] { return Bool(false); }, Fmt("T;" + std::string(300, 'x')), std::string(255, 'x')},
      {"date blank", [=] { return Date(when); }, Fmt(""), "7/4/2026"},
      {"date format", [=] { return Date(when); }, Fmt("yyyy-mm-dd hh:nn"), "2026-07-04 14:05"},
      {"date zero", [] { return Date(0); }, Fmt(""), ""},
      {"date zero with a format", [] { return Date(0); }, Fmt("ddddd t"), ""},
      {"null date with a format",
       [] {
         // Nulls are not suppressed in this row; the text is empty because the date itself is 0.
         auto v = Date(0);
         v->SetNull(true);
         return v;
       },
       Fmt("ddddd t"), ""},
      {"unknown", [] { return CreateQelData(dkUnknown); }, Fmt("x"), "Unknown type, check to see if field exists."},
      {"memo", [] { return CreateQelData(dkMemo); }, Fmt(""), ""},
      {"null suppressed upper",
       [] {
         auto v = Str("x");
         v->SetNull(true);
         return v;
       },
       [](TQelFormat& q) {
         // Suppression must win over the letter case: the stored "x" may not come out as "X".
         q.SetSuppressNulls(true);
         q.SetTextCase(tcUpper);
       },
       ""},
      {"null shown", [] {
         // Without suppression a null value still shows what it holds, here 0.
         auto v = Int(0);
         v->SetNull(true);
         return v;
       },
       Fmt(""), "0"},
  };
  for (const auto& c : cases) {
    // A fresh format for each row keeps one row's settings from reaching the next.
    TQelFormat f;
    c.Setup(f);
    auto v = c.Make();
    EXPECT_EQ(v->FormatText(&f), c.Expected) << c.Name;
    // The stream must come back at position 0, ready to be read, and hold just the text with no
    // terminating zero.
    TMemoryStream* m = f.FormatToStream(v.get());
    EXPECT_EQ(m->Position(), 0) << c.Name;
    EXPECT_EQ(m->Size(), static_cast<Int64>(c.Expected.size())) << c.Name;
  }
}

TEST(QelFormat, BlobTextRaisesThroughTheFormat) {
  TQelFormat f;
  TQelBlob b;
  // The blob's refusal to become text must pass through the format and not turn into an empty
  // result.
  EXPECT_THROW(f.FormatData(&b), Exception);
}

TEST(QelFormat, DefaultsAssignAndPublishedProperties) {
  TQelFormat a;
  EXPECT_EQ(a.Width(), 15);
  EXPECT_EQ(a.Digits(), 0);
  EXPECT_EQ(a.FloatFormat(), ffGeneral);
  EXPECT_EQ(a.TextCase(), tcNone);
  a.SetDisplayFormat("0.0");
  a.SetTextCase(tcLower);
  a.SetDigits(3);
  TQelFormat b;
  b.Assign(&a);
  EXPECT_EQ(b.DisplayFormat(), "0.0");
  EXPECT_EQ(b.TextCase(), tcLower);
  EXPECT_EQ(b.Digits(), 3);
  // Properties are set by name here, so renaming a published property breaks this test even if its
  // setter stays.
  SetOrdProp(&b, "Width", 9);
  SetOrdProp(&b, "FloatFormat", ffFixed);
  EXPECT_EQ(b.Width(), 9);
  EXPECT_EQ(b.FloatFormat(), ffFixed);
  EXPECT_EQ(GetStrProp(&b, "DisplayFormat"), "0.0");
  // The root format publishes the null setting but not the numeric Digits.
  TQelRootFormat root;
  EXPECT_FALSE(IsPublishedProp(&root, "Digits"));
  EXPECT_TRUE(IsPublishedProp(&root, "SuppressNulls"));
}

}  // namespace
