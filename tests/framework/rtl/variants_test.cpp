/*
 * Pins down how Variant converts, compares, names its types and handles arrays, mostly with tables
 * of cases run in a loop. Try turns a conversion's outcome into text, so values, cast errors and
 * overflows can share one table column. The expected texts rely on '.' as decimal separator and on
 * the month coming before the day. Those settings are process-wide, so the one test that changes
 * them puts them back before it ends.
 */
#include "framework/rtl/Variants.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "framework/rtl/Exceptions.h"
#include "framework/rtl/FormatSettings.h"

namespace {

// The result of a conversion as text, or "!C" (EVariantTypeCastError) / "!O" (EVariantOverflowError).
std::string Try(const std::function<std::string()>& f) {
  try {
    return f();
  } catch (const EVariantTypeCastError&) {
    return "!C";
  } catch (const EVariantOverflowError&) {
    return "!O";
  }
}

// Fifteen significant digits keep 36526.5 exact and hide rounding noise in the last binary digits.
// Large values get C's exponent form, so 1e300 reads "1e+300" here while the variant's own text is
// "1E300".
std::string Num(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

// Rows are filled by position. A new target type needs a field here, a cell in each row and a
// check call in the loop; a cell left out at the end would be a null pointer, which check cannot
// turn into a string.
struct ConversionRow {
  const char* label;
  Variant value;
  // Expected Integer, Int64, Double, Boolean, String, TDateTime, Currency (raw, value * 10000).
  // "*" leaves a cell unchecked.
  const char* asInteger;
  // Separates range from rounding: 1e10 overflows Integer but fits here, while 1e300 overflows
  // both.
  const char* asInt64;
  // Single 0.1 is left unchecked because widening exposes its error, giving about 0.10000000149;
  // 2^62 has more digits than Num prints.
  const char* asDouble;
  // "T" for a nonzero number and "F" for zero. Text must read as a number or a truth word, so
  // "abc" and "" are cast errors.
  const char* asBoolean;
  // Fails only for Null and arrays. Empty gives "", which is a result and not an error.
  const char* asString;
  // A day number whose fraction is the time of day: 36526 is 1 January 2000, so 36526.5 is noon on
  // that day. The Boolean true converts to -1, but the text "True" is not a date and fails.
  const char* asDate;
  // The scaled integer is compared, so no floating-point formatting is involved: 1.2345 is
  // "12345". 2^62 fits Int64 but overflows here, since multiplying by 10000 leaves the 64-bit
  // range.
  const char* asCurrency;
};

// Every source type against every target type, with the framework's rules: Empty is 0/""/False,
// Null converts to nothing, True is -1, doubles round halves to even, text converts through the
// locale-bound format, out-of-range values overflow, arrays convert to nothing.
TEST(Variant, ConversionTable) {
  // Halves show the rounding rule: 1.5 and 2.5 both become 2, and -3.5 becomes -4, whether held as
  // floating point or as Currency. Text holding a number too large for Integer is an overflow, not
  // a cast error, because it did parse.
  const ConversionRow rows[] = {
      {"Empty", Variant(), "0", "0", "0", "F", "", "0", "0"},
      {"Null", Null(), "!C", "!C", "!C", "!C", "!C", "!C", "!C"},
      {"Smallint", Variant(SmallInt(-5)), "-5", "-5", "-5", "T", "-5", "-5", "-50000"},
      {"Integer", Variant(42), "42", "42", "42", "T", "42", "42", "420000"},
      {"Integer 0", Variant(0), "0", "0", "0", "F", "0", "0", "0"},
      {"Single", Variant(1.5f), "2", "2", "1.5", "T", "1.5", "1.5", "15000"},
      {"Single 0.1", Variant(0.1f), "0", "0", "*", "T", "0.1", "*", "1000"},
      {"Double half", Variant(2.5), "2", "2", "2.5", "T", "2.5", "2.5", "25000"},
      {"Double -3.5", Variant(-3.5), "-4", "-4", "-3.5", "T", "-3.5", "-3.5", "-35000"},
      {"Double big", Variant(1e10), "!O", "10000000000", "10000000000", "T", "10000000000", "10000000000",
       "100000000000000"},
      {"Double huge", Variant(1e300), "!O", "!O", "1e+300", "T", "1E300", "1e+300", "!O"},
      {"Currency", Variant(Currency::FromRaw(12345)), "1", "1", "1.2345", "T", "1.2345", "1.2345", "12345"},
      {"Currency half", Variant(Currency::FromRaw(25000)), "2", "2", "2.5", "T", "2.5", "2.5", "25000"},
      {"Currency -half", Variant(Currency::FromRaw(-35000)), "-4", "-4", "-3.5", "T", "-3.5", "-3.5", "-35000"},
      {"Date", VarFromDateTime(36526.5), "36526", "36526", "36526.5", "T", "1/1/2000 12:00:00 PM", "36526.5",
       "365265000"},
      {"String int", Variant("12"), "12", "12", "12", "T", "12", "*", "120000"},
      {"String float", Variant("3.5"), "4", "4", "3.5", "T", "3.5", "*", "35000"},
      {"String word", Variant("abc"), "!C", "!C", "!C", "!C", "abc", "!C", "!C"},
      {"String empty", Variant(""), "!C", "!C", "!C", "!C", "", "!C", "!C"},
      {"String True", Variant("True"), "-1", "-1", "-1", "T", "True", "!C", "-10000"},
      {"String big", Variant("99999999999"), "!O", "99999999999", "99999999999", "T", "99999999999", "*",
       "999999999990000"},
      {"String date", Variant("1/2/2000"), "!C", "!C", "!C", "!C", "1/2/2000", "36527", "!C"},
      {"OleStr", Variant(u"7"), "7", "7", "7", "T", "7", "*", "70000"},
      {"Boolean true", Variant(true), "-1", "-1", "-1", "T", "True", "-1", "-10000"},
      {"Boolean false", Variant(false), "0", "0", "0", "F", "False", "0", "0"},
      {"ShortInt", Variant(ShortInt(-128)), "-128", "-128", "-128", "T", "-128", "-128", "-1280000"},
      {"Byte", Variant(Byte(200)), "200", "200", "200", "T", "200", "200", "2000000"},
      {"Word", Variant(Word(65535)), "65535", "65535", "65535", "T", "65535", "65535", "655350000"},
      {"LongWord", Variant(LongWord(4000000000u)), "!O", "4000000000", "4000000000", "T", "4000000000",
       "4000000000", "40000000000000"},
      {"Int64", Variant(Int64(-9000000000)), "!O", "-9000000000", "-9000000000", "T", "-9000000000",
       "-9000000000", "-90000000000000"},
      {"Int64 huge", Variant(Int64(1) << 62), "!O", "4611686018427387904", "*", "T", "4611686018427387904", "*",
       "!O"},
      {"Array", VarArrayOf({1, 2}), "!C", "!C", "!C", "!C", "!C", "!C", "!C"},
  };
  for (const ConversionRow& r : rows) {
    SCOPED_TRACE(r.label);
    const Variant& v = r.value;
    // The conversion runs before check is called, so even a "*" cell still executes it, and an
    // exception that Try does not handle would fail the test.
    auto check = [](const char* expected, const std::string& got, const char* target) {
      if (std::string(expected) != "*") {
        EXPECT_EQ(got, expected) << "to " << target;
      }
    };
    check(r.asInteger, Try([&] { return std::to_string(v.AsInteger()); }), "Integer");
    check(r.asInt64, Try([&] { return std::to_string(v.AsInt64()); }), "Int64");
    check(r.asDouble, Try([&] { return Num(v.AsDouble()); }), "Double");
    check(r.asBoolean, Try([&] { return std::string(v.AsBoolean() ? "T" : "F"); }), "Boolean");
    check(r.asString, Try([&] { return v.AsString(); }), "String");
    check(r.asDate, Try([&] { return Num(v.AsDateTime()); }), "Date");
    check(r.asCurrency, Try([&] { return std::to_string(v.AsCurrency().Raw); }), "Currency");
  }
}

TEST(Variant, ErrorTextsNameBothTypes) {
  struct Case {
    // Held as a function so that the exception is raised inside the loop's try block and not while
    // the table is being built.
    std::function<void()> op;
    std::string message;
  };
  const Case cases[] = {
      {[] { (void)Null().AsInteger(); }, "Could not convert variant of type (Null) into type (Integer)"},
      {[] { (void)Null().AsString(); }, "Could not convert variant of type (Null) into type (String)"},
      {[] { (void)Null().AsDouble(); }, "Could not convert variant of type (Null) into type (Double)"},
      {[] { (void)Variant("1x").AsInteger(); }, "Could not convert variant of type (String) into type (Integer)"},
      {[] { (void)Variant(u"x").AsBoolean(); }, "Could not convert variant of type (OleStr) into type (Boolean)"},
      {[] { (void)Variant("x").AsDateTime(); }, "Could not convert variant of type (String) into type (Date)"},
      {[] { (void)VarArrayOf({1}).AsString(); },
       "Could not convert variant of type (Array Variant) into type (String)"},
      {[] { (void)Variant(3e9).AsInteger(); }, "Overflow while converting variant of type (Double) into type (Integer)"},
      {[] { (void)VarAsType(Variant(300), varByte); },
       "Overflow while converting variant of type (Integer) into type (Byte)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      c.op();
      ADD_FAILURE() << "no exception";
    } catch (const EVariantError& e) {
      EXPECT_EQ(e.Message, c.message);
    }
  }
}

TEST(Variant, NullAndEmptyHelpers) {
  EXPECT_TRUE(VarIsNull(Null()));
  EXPECT_FALSE(VarIsNull(Unassigned()));
  EXPECT_TRUE(VarIsEmpty(Unassigned()));
  EXPECT_TRUE(VarIsEmpty(Variant()));
  EXPECT_TRUE(VarIsClear(Null()));
  // These helpers replace Null before converting, where Null().AsString() would throw. Only Null
  // gets the default: 5 still gives "5".
  EXPECT_EQ(VarToStr(Null()), "");
  EXPECT_EQ(VarToStrDef(Null(), "n/a"), "n/a");
  EXPECT_EQ(VarToStrDef(Variant(5), "n/a"), "5");
  EXPECT_EQ(VarToStr(Variant()), "");
  // Byte E9 and U+00E9 have the same number, so plain widening would pass this line. The euro sign
  // next is the real test of the code page, since U+20AC must become byte 80.
  EXPECT_EQ(VarToWideStr(Variant("\xE9")), u"\u00E9");
  EXPECT_EQ(Variant(u"\u20AC").AsString(), "\x80");  // the euro sign in Windows-1252
  EXPECT_DOUBLE_EQ(VarToDateTime(Variant("1/2/2000")), 36527.0);
  Variant v(5);
  // Clearing leaves Empty, not Null.
  v.Clear();
  EXPECT_TRUE(v.IsEmpty());
}

TEST(Variant, TypeCodesAndNames) {
  struct Case {
    Variant v;
    TVarType type;
    std::string name;
  };
  // The C++ type of the argument picks the stored type: 1.0f is a Single and 1.0 a Double, and a
  // char becomes a String, not a small integer. An array's code is its element type combined with
  // varArray.
  const Case cases[] = {
      {Variant(), varEmpty, "Empty"},
      {Null(), varNull, "Null"},
      {Variant(SmallInt(1)), varSmallint, "Smallint"},
      {Variant(1), varInteger, "Integer"},
      {Variant(1.0f), varSingle, "Single"},
      {Variant(1.0), varDouble, "Double"},
      {Variant(Currency{}), varCurrency, "Currency"},
      {VarFromDateTime(1), varDate, "Date"},
      {Variant(u"a"), varOleStr, "OleStr"},
      {Variant(true), varBoolean, "Boolean"},
      {Variant(ShortInt(1)), varShortInt, "ShortInt"},
      {Variant(Byte(1)), varByte, "Byte"},
      {Variant(Word(1)), varWord, "Word"},
      {Variant(LongWord(1)), varLongWord, "LongWord"},
      {Variant(Int64(1)), varInt64, "Int64"},
      {Variant("a"), varString, "String"},
      {Variant('a'), varString, "String"},
      {VarArrayCreate({0, 1}, varInteger), varArray | varInteger, "Array Integer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VarType(c.v), c.type) << c.name;
    EXPECT_EQ(VarTypeAsText(VarType(c.v)), c.name);
  }
  EXPECT_EQ(varString, 0x100);
  // A single bit, clear of the element type codes, so it can be or-ed onto one of them and tested
  // separately.
  EXPECT_EQ(varArray, 0x2000);
  // These helpers look at the stored type and not the content: a Boolean is ordinal, Currency
  // counts as a float, and the text "1" is not numeric.
  EXPECT_TRUE(VarIsOrdinal(Variant(true)));
  EXPECT_TRUE(VarIsFloat(Variant(Currency{})));
  EXPECT_FALSE(VarIsNumeric(Variant("1")));
  EXPECT_TRUE(VarIsStr(Variant(u"1")));
}

TEST(Variant, VarAsTypeKeepsTheTargetType) {
  EXPECT_EQ(VarType(VarAsType(Variant("12"), varSmallint)), varSmallint);
  EXPECT_EQ(VarAsType(Variant("12"), varSmallint).AsInteger(), 12);
  EXPECT_EQ(VarType(VarAsType(Variant(1), varString)), varString);
  EXPECT_EQ(VarType(VarAsType(Variant(2.0), varDate)), varDate);
  // Converting to Null succeeds and drops the value.
  EXPECT_EQ(VarType(VarAsType(Variant(2), varNull)), varNull);
  // The limits crossed here are 0 to 65535 for Word, 32767 for Smallint and about 3.4e38 for
  // Single.
  EXPECT_THROW(VarAsType(Variant(-1), varWord), EVariantOverflowError);
  EXPECT_THROW(VarAsType(Variant(70000), varSmallint), EVariantOverflowError);
  EXPECT_THROW(VarAsType(Variant(1e39), varSingle), EVariantOverflowError);
}

// Text conversions follow the process-wide settings; a "," decimal locale reads and writes ",".
TEST(Variant, LocaleBoundTextConversions) {
  TFormatSettings saved = FormatSettings;
  FormatSettings.DecimalSeparator = ',';
  // Changed together with the decimal separator so that the two do not end up as the same
  // character.
  FormatSettings.ThousandSeparator = '.';
  EXPECT_EQ(Variant(1.5).AsString(), "1,5");
  EXPECT_EQ(Variant(Currency::FromRaw(15000)).AsString(), "1,5");
  EXPECT_DOUBLE_EQ(Variant("2,25").AsDouble(), 2.25);
  // The text is parsed as 2.5 with the new separator and then rounds half to even, giving 2.
  EXPECT_EQ(Variant("2,5").AsInteger(), 2);
  EXPECT_EQ(Variant("2,25").AsCurrency().Raw, 22500);
  // Try turns the expected exception into text, so control still reaches the line that restores
  // the settings.
  std::string dotResult = Try([] { return Num(Variant("2.25").AsDouble()); });
  FormatSettings = saved;
  EXPECT_EQ(dotResult, "!C") << "'.' accepted as decimal separator in a ',' locale";
}

TEST(Variant, ComparisonRules) {
  struct Case {
    Variant a, b;
    TVariantRelationship rel;
  };
  // Null and Empty equal only their own kind and have no order against other values, so the result
  // is vrNotEqual, not less or greater; even Empty against 0 is unequal. Numbers of different
  // types compare by value, and True counts as -1. Text is case-sensitive, with "a" after "A".
  const Case cases[] = {
      {Variant(), Variant(), vrEqual},
      {Null(), Null(), vrEqual},
      {Null(), Variant(), vrNotEqual},
      {Variant(), Variant(0), vrNotEqual},
      {Variant(0), Null(), vrNotEqual},
      {Variant(1), Variant(2), vrLessThan},
      {Variant(Int64(5)), Variant(Byte(5)), vrEqual},
      {Variant(2.5), Variant(2), vrGreaterThan},
      {Variant(Currency::FromRaw(25000)), Variant(2.5), vrEqual},
      {Variant("10"), Variant(9), vrGreaterThan},  // text against a number compares as numbers
      {Variant("10"), Variant("9"), vrLessThan},   // text against text compares as text
      {Variant("abc"), Variant("abd"), vrLessThan},
      {Variant("abc"), Variant(u"abc"), vrEqual},
      {Variant("a"), Variant("A"), vrGreaterThan},
      {Variant(true), Variant(-1), vrEqual},
      {VarFromDateTime(36526), Variant(36526), vrEqual},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VarTypeAsText(c.a.VType()) + " vs " + VarTypeAsText(c.b.VType()));
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.rel);
    // Both operators must agree with VarCompareValue; for vrNotEqual this means that == and < are
    // both false.
    EXPECT_EQ(c.a == c.b, c.rel == vrEqual);
    EXPECT_EQ(c.a < c.b, c.rel == vrLessThan);
  }
  // Text against a number needs the text converted first, so "abc" throws instead of comparing as
  // unequal.
  EXPECT_THROW(VarCompareValue(Variant("abc"), Variant(1)), EVariantTypeCastError);
}

TEST(VariantArray, BoundsElementsAndCopies) {
  // Bounds come as inclusive low and high pairs, so {1, 3} is one dimension with three elements.
  Variant a = VarArrayCreate({1, 3}, varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarArrayDimCount(a), 1);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarType(a[1]), varInteger) << "typed elements start as that type's zero";
  EXPECT_EQ(a[1].AsInteger(), 0);
  VarArrayPut(a, Variant("17"), {2});  // converted to the element type
  EXPECT_EQ(VarType(a[2]), varInteger);
  EXPECT_EQ(VarArrayGet(a, {2}).AsInteger(), 17);
  // Indexes 0 and 4 lie just outside 1 to 3, so both ends of the check are covered.
  EXPECT_THROW(a[0], EVariantBadIndexError);
  EXPECT_THROW(a[4], EVariantBadIndexError);
  EXPECT_THROW(VarArrayPut(a, Variant("x"), {1}), EVariantTypeCastError);
  // Dimensions are numbered from 1, and this array has no second one.
  EXPECT_THROW(VarArrayHighBound(a, 2), EVariantBadIndexError);

  Variant copy = a;  // arrays copy by value
  copy[2] = Variant(5);
  EXPECT_EQ(a[2].AsInteger(), 17);

  // The argument is the new high bound, not a count. Existing elements keep their values and the
  // added ones start at zero.
  VarArrayRedim(a, 5);
  EXPECT_EQ(VarArrayHighBound(a, 1), 5);
  EXPECT_EQ(a[2].AsInteger(), 17);
  EXPECT_EQ(a[5].AsInteger(), 0);

  // Two pairs make two dimensions, 0 to 1 and 10 to 12, which is six elements.
  Variant m = VarArrayCreate({0, 1, 10, 12}, varVariant);
  EXPECT_EQ(VarArrayDimCount(m), 2);
  EXPECT_EQ(VarArrayLowBound(m, 2), 10);
  VarArrayPut(m, Variant("x"), {1, 12});
  // Differs from the previous write only in the first index, so reading both back shows that the
  // two do not share a slot.
  VarArrayPut(m, Variant(3), {0, 12});
  EXPECT_EQ(VarArrayGet(m, {1, 12}).AsString(), "x");
  EXPECT_EQ(VarArrayGet(m, {0, 12}).AsInteger(), 3);
  // An element of a varVariant array starts Empty, whereas an Integer element starts as 0.
  EXPECT_TRUE(VarIsEmpty(VarArrayGet(m, {1, 11})));
  // The number of indexes must match the number of dimensions, which also rules out the
  // single-index operator below.
  EXPECT_THROW(VarArrayGet(m, {1}), EVariantBadIndexError);
  EXPECT_THROW(m[0], EVariantBadIndexError);

  Variant of = VarArrayOf({Variant(1), Variant("two"), Null()});
  EXPECT_EQ(VarArrayHighBound(of, 1), 2);
  EXPECT_EQ(of[1].AsString(), "two");
  EXPECT_TRUE(VarIsNull(of[2]));
  Variant empty = VarArrayOf({});
  // An empty array starts at 0, so its high bound is one below that.
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);

  EXPECT_THROW(Variant(1)[0], EVariantError);
  EXPECT_THROW(VarArrayHighBound(Variant(1), 1), EVariantError);
  // Asking a plain value for its dimension count gives 0, while asking for its bounds throws.
  EXPECT_EQ(VarArrayDimCount(Variant(1)), 0);
  // Creation refuses a bound without its partner, a high bound of 2 under a low bound of 5, and
  // Null as element type.
  EXPECT_THROW(VarArrayCreate({0}, varVariant), EVariantError);
  EXPECT_THROW(VarArrayCreate({5, 2}, varVariant), EVariantError);
  EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantError);
  // Expecting EVariantError means the size has to be refused up front; a failed allocation would
  // raise std::bad_alloc and fail this check.
  EXPECT_THROW(VarArrayCreate({0, 2000000000}, varVariant), EVariantError) << "an absurd size must not allocate";
}

}  // namespace
