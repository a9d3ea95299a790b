/*
 * Tests how data set fields convert, check, format, store and calculate values, using an in-memory
 * data set. Most tests start from one shared builder that gives a closed data set with a field
 * definition per type and a single row; the test opens it, puts the row into edit state, writes
 * through the fields and reads back. Writes need that edit state, and a value reaches the stored
 * row with Post, so the tests that only look at conversions end with Cancel. The last tests build
 * their own fields by hand, because calculated and lookup fields must have their kind set before
 * they join the data set and the data set is opened. Failures are compared by exact message text,
 * so a changed wording fails here too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/db/DataSet.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// The data set comes back closed, so a caller can still add to it before Open creates the fields
// from these definitions. The order of the Add calls matters: the class name test compares field
// positions with a list in the same order. A new type belongs in both places, and in the count
// there.
std::unique_ptr<TMemDataSet> AllTypes() {
  auto ds = std::make_unique<TMemDataSet>();
  ds->SetName("Mem");
  auto* d = ds->FieldDefs();
  d->Add("S", ftString, 5);
  d->Add("W", ftWideString, 5);
  d->Add("SI", ftSmallint);
  d->Add("I", ftInteger);
  d->Add("WD", ftWord);
  d->Add("L", ftLargeint);
  d->Add("F", ftFloat);
  d->Add("C", ftCurrency);
  d->Add("B", ftBoolean);
  d->Add("D", ftDate);
  d->Add("T", ftTime);
  d->Add("DT", ftDateTime);
  d->Add("M", ftMemo);
  d->Add("BL", ftBlob);
  d->Add("A", ftAutoInc);
  d->Add("BCD", ftBCD, 4);
  d->Add("G", ftGuid, 38);
  // One row without values: it gives Edit a record to work on, and fields start out null, which
  // the blob test checks before writing.
  ds->AddRow({});
  return ds;
}

// Runs f and hands back the message of the Exception it raises. The fallback text is not empty, so
// a call that wrongly succeeds shows up in the failure output as a readable mismatch. Exceptions
// not derived from Exception pass through and fail the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (Exception& e) {
    return e.Message;
  }
  return "(no error)";
}

TEST(FieldClasses, DefaultFieldsGetTheFrameworkClasses) {
  auto ds = AllTypes();
  ds->Open();
  const char* classes[] = {"TStringField", "TWideStringField", "TSmallintField", "TIntegerField",
                           "TWordField", "TLargeintField", "TFloatField", "TCurrencyField",
                           "TBooleanField", "TDateField", "TTimeField", "TDateTimeField",
                           "TMemoField", "TBlobField", "TAutoIncField", "TBCDField", "TGuidField"};
  // A fatal check, because the loop below indexes the fields by position and must not run past a
  // shorter list.
  ASSERT_EQ(ds->FieldCount(), 17);
  for (int i = 0; i < 17; ++i) EXPECT_EQ(ds->Fields()->Fields(i)->ClassName(), classes[i]);
  // A string field's data size counts the terminating 0: 5 characters + 1 = 6. A date takes 4
  // bytes.
  EXPECT_EQ(ds->FieldByName("S")->DataSize(), 6);
  EXPECT_EQ(ds->FieldByName("D")->DataSize(), 4);
}

// Each row: field, what is set (as text), what AsString/AsInteger/AsFloat/AsBoolean read back
// ("!" + message for an error).
TEST(FieldConversions, SetAsStringAndReadEveryWay) {
  auto ds = AllTypes();
  ds->Open();
  ds->Edit();
  struct Case {
    const char* field;
    const char* set;
    const char* asString;
    const char* asInteger;
    const char* asFloat;
    const char* asBoolean;
  };
  // The values sit where conversions lose something. "abcdefgh" is cut to the 5 characters of S,
  // and the later error texts quote the cut value. 9000000000 read as a 32-bit integer keeps its
  // low bits: 9000000000 - 2 * 4294967296 = 410065408. Halves round to the even neighbour, so 2.5
  // gives 2 while 3.5 gives 4. A boolean field accepts the beginning of a word ("t") and ignores
  // case.
  const Case cases[] = {
      {"S", "12", "12", "12", "12", "F"},
      {"S", "Yes", "Yes", "!'Yes' is not a valid integer value", "!'Yes' is not a valid floating point value", "T"},
      {"S", "abcdefgh", "abcde", "!'abcde' is not a valid integer value", "!'abcde' is not a valid floating point value", "F"},
      {"W", "xyz", "xyz", "!'xyz' is not a valid integer value", "!'xyz' is not a valid floating point value", "F"},
      {"SI", "-7", "-7", "-7", "-7", "!Cannot access field 'SI' as type Boolean"},
      {"I", "123456", "123456", "123456", "123456", "!Cannot access field 'I' as type Boolean"},
      {"L", "9000000000", "9000000000", "410065408", "9000000000", "!Cannot access field 'L' as type Boolean"},
      {"F", "2.5", "2.5", "2", "2.5", "!Cannot access field 'F' as type Boolean"},
      {"C", "3.5", "3.5", "4", "3.5", "!Cannot access field 'C' as type Boolean"},
      {"BCD", "1.25", "1.25", "1", "1.25", "!Cannot access field 'BCD' as type Boolean"},
      {"B", "t", "True", "!Cannot access field 'B' as type Integer", "!Cannot access field 'B' as type Float", "T"},
      {"B", "FALSE", "False", "!Cannot access field 'B' as type Integer", "!Cannot access field 'B' as type Float", "F"},
  };
  for (const Case& c : cases) {
    TField* f = ds->FieldByName(c.field);
    // The cases share one row and one edit, each overwriting what an earlier case left in the same
    // field.
    f->SetAsString(c.set);
    // Turns a raised error into text, so one string comparison covers both results and errors, and
    // a failing read does not keep the remaining reads from running.
    auto check = [&](const char* expect, const std::function<std::string()>& get, const char* what) {
      std::string got;
      try {
        got = get();
      } catch (Exception& e) {
        got = "!" + e.Message;
      }
      EXPECT_EQ(got, expect) << c.field << " := " << c.set << " read " << what;
    };
    check(c.asString, [&] { return f->AsString(); }, "AsString");
    check(c.asInteger, [&] { return std::to_string(f->AsInteger()); }, "AsInteger");
    check(c.asFloat, [&] { return FloatToStr(f->AsFloat()); }, "AsFloat");
    check(c.asBoolean, [&] { return std::string(f->AsBoolean() ? "T" : "F"); }, "AsBoolean");
  }
  ds->Cancel();
}

// Every field type keeps its value through the native buffer into the store and back.
TEST(FieldConversions, EveryTypeSurvivesAPostAsAVariant) {
  auto ds = AllTypes();
  ds->Open();
  ds->Edit();
  struct Case {
    const char* field;
    Variant value;
    TVarType type;
  };
  // The type column is what AsVariant returns, which can differ from the field's own type: SI and
  // WD come back as varInteger, and C as varDouble while BCD gives varCurrency. -32768 and 65535
  // are the ends of the 16-bit ranges. The second character of W has no Windows-1252 code, so it
  // would be lost on any detour through an 8-bit string. D and DT lie before 1899-12-30, day zero
  // of TDateTime, and are therefore negative.
  const Case cases[] = {
      {"S", Variant("abc"), varString},
      {"W", Variant(u"\u00e9\u4e2d"), varOleStr},
      {"SI", Variant(-32768), varInteger},
      {"I", Variant(-2000000000), varInteger},
      {"WD", Variant(65535), varInteger},
      {"L", Variant(-9000000000000LL), varInt64},
      {"F", Variant(-0.125), varDouble},
      {"C", Variant(1234.56), varDouble},
      {"BCD", Variant(Currency::FromRaw(-123456789)), varCurrency},
      {"B", Variant(true), varBoolean},
      {"D", VarFromDateTime(EncodeDate(1899, 12, 1)), varDate},
      {"T", VarFromDateTime(EncodeTime(23, 59, 59, 0)), varDate},
      {"DT", VarFromDateTime(EncodeDateTime(1850, 1, 2, 3, 4, 5, 6)), varDate},
      {"A", Variant(17), varInteger},
      {"G", Variant("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), varString},
  };
  for (const Case& c : cases) ds->FieldByName(c.field)->SetAsVariant(c.value);
  ds->Post();
  // Closing and opening again makes the reads below come from the stored row and not from the
  // buffer that was just edited.
  ds->Close();
  ds->Open();
  for (const Case& c : cases) {
    Variant got = ds->FieldByName(c.field)->AsVariant();
    // The type is checked apart from the value, so an equal value returned in another variant type
    // is still caught.
    EXPECT_EQ(VarType(got), c.type) << c.field;
    EXPECT_TRUE(VarSameValue(got, c.value)) << c.field << ": " << VarToStr(got) << " vs " << VarToStr(c.value);
  }
}

TEST(FieldConversions, BadValuesRaiseTheFrameworkTexts) {
  auto ds = AllTypes();
  ds->Open();
  ds->Edit();
  TField* si = ds->FieldByName("SI");
  TField* wd = ds->FieldByName("WD");
  TField* i = ds->FieldByName("I");
  TField* f = ds->FieldByName("F");
  TField* b = ds->FieldByName("B");
  TField* d = ds->FieldByName("D");
  // One past what the type can hold is not needed to fail here; the limits in the message are
  // those of the 16-bit type, since no MinValue or MaxValue is set.
  EXPECT_EQ(ErrorOf([&] { si->SetAsInteger(40000); }),
            "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
  EXPECT_EQ(ErrorOf([&] { wd->SetAsInteger(-1); }),
            "-1 is not a valid value for field 'WD'. The allowed range is 0 to 65535");
  EXPECT_EQ(ErrorOf([&] { i->SetAsString("12x"); }), "'12x' is not a valid integer value for field 'I'");
  // Digits only, but too large for 32 bits: this is reported as text that is no integer, not as a
  // range error.
  EXPECT_EQ(ErrorOf([&] { i->SetAsString("99999999999"); }),
            "'99999999999' is not a valid integer value for field 'I'");
  EXPECT_EQ(ErrorOf([&] { f->SetAsString("1,5,"); }), "'1,5,' is not a valid floating point value for field 'F'");
  EXPECT_EQ(ErrorOf([&] { b->SetAsString("maybe"); }), "'maybe' is not a valid boolean value for field 'B'");
  // Unlike the number and boolean texts above, the date message does not name the field.
  EXPECT_EQ(ErrorOf([&] { d->SetAsString("31/31/2020"); }), "'31/31/2020' is not a valid date");
  EXPECT_EQ(ErrorOf([&] { d->SetAsBoolean(true); }), "Cannot access field 'D' as type Boolean");
  // Limits set on the field replace the type's own range in both the check and the message.
  static_cast<TIntegerField*>(i)->MinValue = 1;
  static_cast<TIntegerField*>(i)->MaxValue = 10;
  EXPECT_EQ(ErrorOf([&] { i->SetAsInteger(11); }), "11 is not a valid value for field 'I'. The allowed range is 1 to 10");
  // With MaxValue alone set, the message still gives a lower limit, 0.
  static_cast<TFloatField*>(f)->MaxValue = 1.5;
  EXPECT_EQ(ErrorOf([&] { f->SetAsFloat(2); }), "2 is not a valid value for field 'F'. The allowed range is 0 to 1.5");
  ds->Cancel();
}

TEST(FieldConversions, NullsEmptiesAndVariants) {
  auto ds = AllTypes();
  ds->Open();
  ds->Edit();
  TField* s = ds->FieldByName("S");
  TField* i = ds->FieldByName("I");
  s->SetAsString("");
  EXPECT_FALSE(s->IsNull());  // an empty string is a value
  i->SetAsString("");
  EXPECT_TRUE(i->IsNull());  // an empty integer is null
  EXPECT_TRUE(VarIsNull(i->AsVariant()));
  EXPECT_EQ(i->AsInteger(), 0);
  EXPECT_EQ(i->AsString(), "");
  // Value goes through the variant path: an integer variant is stored as such, and a Null variant
  // clears the field.
  i->SetValue(Variant(5));
  EXPECT_EQ(VarType(i->Value()), varInteger);
  i->SetValue(Null());
  EXPECT_TRUE(i->IsNull());
  i->SetAsInteger(3);
  i->Clear();
  EXPECT_TRUE(i->IsNull());
  TField* b = ds->FieldByName("B");
  b->SetAsBoolean(true);
  EXPECT_EQ(VarType(b->AsVariant()), varBoolean);
  // The text for true comes first, the one for false after the semicolon. Setting by text uses the
  // same pair, so "nei" matches the start of "Nein" without regard to case. The field held true
  // before, so reading false proves the text was taken.
  static_cast<TBooleanField*>(b)->SetDisplayValues("Ja;Nein");
  EXPECT_EQ(b->AsString(), "Ja");
  b->SetAsString("nei");
  EXPECT_FALSE(b->AsBoolean());
  TField* w = ds->FieldByName("W");
  w->SetAsVariant(Variant(u"\u00e9t\u00e9"));
  EXPECT_EQ(static_cast<TWideStringField*>(w)->AsWideString(), u"\u00e9t\u00e9");
  // The wide text reads as Windows-1252 through AsString, where é is the single byte E9.
  EXPECT_EQ(w->AsString(), "\xe9t\xe9");
  ds->Cancel();
}

TEST(FieldConversions, DatesAndTimesRoundTripThroughNativeForms) {
  auto ds = AllTypes();
  ds->Open();
  ds->Edit();
  TField* d = ds->FieldByName("D");
  TField* t = ds->FieldByName("T");
  TField* dt = ds->FieldByName("DT");
  d->SetAsDateTime(EncodeDate(1850, 3, 5));  // before 1900: a negative date
  EXPECT_EQ(d->AsDateTime(), EncodeDate(1850, 3, 5));
  EXPECT_EQ(d->AsString(), "3/5/1850");
  t->SetAsDateTime(EncodeTime(8, 30, 0, 0));
  // GetData copies the field's native form into the caller's buffer, so the variable must have the
  // size of that form. 8:30 is 8 * 60 + 30 = 510 minutes.
  Integer native = 0;
  ASSERT_TRUE(t->GetData(&native));
  EXPECT_EQ(native, 510 * 60000);  // milliseconds of the day
  EXPECT_EQ(t->AsString(), "8:30:00 AM");
  TDateTime v = EncodeDateTime(2024, 3, 5, 14, 15, 16, 0);
  dt->SetAsDateTime(v);
  // Compared with a small tolerance, since the date and time pass through another native form and
  // the last bits of the double may differ.
  EXPECT_DOUBLE_EQ(dt->AsDateTime(), v);
  EXPECT_EQ(dt->AsString(), "3/5/2024 2:15:16 PM");
  // The display format changes DisplayText alone here; Text, the form used for editing, keeps the
  // default format.
  static_cast<TDateTimeField*>(dt)->SetDisplayFormat("dd.mm.yyyy");
  EXPECT_EQ(dt->DisplayText(), "05.03.2024");
  EXPECT_EQ(dt->Text(), "3/5/2024 2:15:16 PM");
  d->SetAsString("12/31/1999");
  EXPECT_EQ(d->AsDateTime(), EncodeDate(1999, 12, 31));
  EXPECT_EQ(VarType(d->AsVariant()), varDate);
  ds->Cancel();
}

TEST(FieldText, DisplayFormatsAndEvents) {
  auto ds = AllTypes();
  ds->Open();
  ds->Edit();
  auto* f = static_cast<TFloatField*>(ds->FieldByName("F"));
  f->SetAsFloat(1234.5);
  EXPECT_EQ(f->DisplayText(), "1234.5");
  f->SetDisplayFormat("#,##0.00");
  EXPECT_EQ(f->DisplayText(), "1,234.50");
  EXPECT_EQ(f->Text(), "1,234.50");  // no edit format: the display format
  // Once an edit format exists, Text stops following the display format.
  f->SetEditFormat("0.0");
  EXPECT_EQ(f->Text(), "1234.5");
  auto* c = ds->FieldByName("C");
  c->SetAsFloat(2.5);
  // A currency field shows the currency sign for display but leaves it out of the text to be
  // edited.
  EXPECT_EQ(c->DisplayText(), "$2.50");
  EXPECT_EQ(c->Text(), "2.50");
  auto* m = ds->FieldByName("M");
  // The capitals tell the two states apart: "(Memo)" for a memo without a value, "(MEMO)" for one
  // with content. The content itself is read with AsString.
  EXPECT_EQ(m->DisplayText(), "(Memo)");
  m->SetAsString("some text");
  EXPECT_EQ(m->DisplayText(), "(MEMO)");
  EXPECT_EQ(m->AsString(), "some text");
  auto* i = ds->FieldByName("I");
  // The handler supplies both texts, and its display flag says which is wanted, hence "#4" against
  // "4" below.
  i->OnGetText = [](TField* s, std::string& text, bool display) {
    text = (display ? "#" : "") + std::to_string(s->AsInteger());
  };
  // Storing the length instead of the text proves that SetText leaves the conversion to the
  // handler: "abcd" becomes 4.
  i->OnSetText = [](TField* s, const std::string& text) { s->SetAsInteger(static_cast<Integer>(text.size())); };
  i->SetText("abcd");
  EXPECT_EQ(i->AsInteger(), 4);
  EXPECT_EQ(i->DisplayText(), "#4");
  EXPECT_EQ(i->Text(), "4");
  std::vector<std::string> order;
  // OnValidate runs first and already reads the new value through the field, although it is not
  // stored yet. That is what lets a handler refuse it by raising.
  i->OnValidate = [&](TField* s) { order.push_back("validate:" + s->AsString()); };
  i->OnChange = [&](TField* s) { order.push_back("change:" + s->AsString()); };
  i->SetAsInteger(9);
  EXPECT_EQ(order, (std::vector<std::string>{"validate:9", "change:9"}));
  i->OnValidate = [](TField*) { DatabaseError("no"); };
  EXPECT_THROW(i->SetAsInteger(10), EDatabaseError);
  i->OnValidate = nullptr;
  EXPECT_EQ(i->AsInteger(), 9);  // a refused value is not stored
  EXPECT_TRUE(i->IsValidChar('5'));
  EXPECT_FALSE(i->IsValidChar('a'));
  EXPECT_TRUE(f->IsValidChar('.'));
  ds->Cancel();
}

TEST(FieldBlobs, StreamsReadWriteAndClear) {
  auto ds = AllTypes();
  ds->Open();
  auto* bl = static_cast<TBlobField*>(ds->FieldByName("BL"));
  EXPECT_TRUE(bl->IsNull());
  EXPECT_THROW(bl->SetAsString("x"), EDatabaseError);  // not editing
  ds->Edit();
  TStringStream src(std::string("\x01\x02\x03", 3));
  bl->LoadFromStream(&src);
  EXPECT_TRUE(bl->Modified());
  EXPECT_EQ(bl->BlobSize(), 3);
  TStringStream out;
  bl->SaveToStream(&out);
  EXPECT_EQ(out.DataString(), std::string("\x01\x02\x03", 3));
  // Clear happens within the same edit as the load, so the null below must win over both the
  // loaded bytes and the stored row.
  bl->Clear();
  EXPECT_TRUE(bl->IsNull());  // a cleared value stays cleared
  // Post has to write the new content and also reset Modified, which the load had set.
  bl->SetAsString("abc");
  ds->Post();
  EXPECT_FALSE(bl->Modified());
  EXPECT_EQ(bl->AsString(), "abc");
}

// A calculated wide string keeps its characters in the calculated area (which is cleared and
// copied as bytes), next to a calculated 8-bit string.
TEST(FieldKinds, CalculatedWideStringNextToACalculatedString) {
  auto ds = std::make_unique<TMemDataSet>();
  ds->FieldDefs()->Add("Name", ftString, 20);
  ds->AddRow({Variant("Zo\xEB")});
  ds->AddRow({Variant("Ann")});
  ds->AddRow({Variant("")});
  // Fields made by hand before Open are used in place of default ones. Name, size and kind are set
  // before SetDataSet, and the data set owns the fields, so they are not deleted here.
  auto* name = new TStringField(ds.get());
  name->SetFieldName("Name");
  name->SetDataSet(ds.get());
  auto* greeting = new TWideStringField(ds.get());
  greeting->SetFieldName("Greeting");
  greeting->SetSize(8);
  greeting->SetFieldKind(fkCalculated);
  greeting->SetDataSet(ds.get());
  auto* upper = new TStringField(ds.get());
  upper->SetFieldName("Upper");
  upper->SetSize(10);
  upper->SetFieldKind(fkCalculated);
  upper->SetDataSet(ds.get());
  ds->OnCalcFields = [&](TDataSet*) {
    // The empty name leaves both fields without a value.
    if (name->AsString().empty()) return;
    // For "Zoë" this makes 9 characters, one more than the field holds, so the final "!" is
    // dropped. The name is widened from Windows-1252 by way of the variant.
    greeting->SetAsWideString(u"\u4e2d " + name->AsVariant().AsWideString() + u" \u00e9\u20ac!");
    upper->SetAsString(AnsiUpperCase(name->AsString()));
  };
  ds->Open();
  // Has-value byte and 8 characters + 0 of two bytes each; has-value byte and 10 characters + 0.
  EXPECT_EQ(ds->CalcFieldsSize(), 1 + 18 + 1 + 11);
  // Cut to the field's 8 characters.
  EXPECT_EQ(greeting->AsWideString(), u"\u4e2d Zo\u00eb \u00e9\u20ac");
  EXPECT_EQ(greeting->AsVariant().AsWideString(), u"\u4e2d Zo\u00eb \u00e9\u20ac");
  EXPECT_EQ(upper->AsString(), "ZO\xCB");
  ds->Next();
  EXPECT_EQ(greeting->AsWideString(), u"\u4e2d Ann \u00e9\u20ac");
  EXPECT_EQ(upper->AsString(), "ANN");
  ds->Next();
  // The handler returned without setting anything for this row, so null here shows that no value
  // from the row before is carried over.
  EXPECT_TRUE(greeting->IsNull());
  EXPECT_TRUE(upper->IsNull());
  // The window's buffers keep their own values.
  ds->First();
  EXPECT_EQ(greeting->AsWideString(), u"\u4e2d Zo\u00eb \u00e9\u20ac");
  // Finds another row than the active one and has to calculate Greeting for it, since the value is
  // stored nowhere.
  EXPECT_EQ(ds->Lookup("Name", Variant("Ann"), "Greeting").AsWideString(), u"\u4e2d Ann \u00e9\u20ac");
  ds->Close();
}

TEST(FieldKinds, CalculatedAndLookupFields) {
  // Lookup data set: ID -> Name.
  auto people = std::make_unique<TMemDataSet>();
  people->FieldDefs()->Add("ID", ftInteger);
  people->FieldDefs()->Add("Name", ftString, 20);
  people->AddRow({Variant(1), Variant("Ann")});
  people->AddRow({Variant(2), Variant("Bob")});

  auto ds = std::make_unique<TMemDataSet>();
  ds->SetName("Board");
  ds->FieldDefs()->Add("PersonID", ftInteger);
  ds->FieldDefs()->Add("Hours", ftInteger);
  ds->AddRow({Variant(2), Variant(3)});
  ds->AddRow({Variant(7), Variant(5)});
  // Persistent fields: the data fields, one calculated and one lookup field.
  for (auto [name, cls] : {std::pair{"PersonID", 0}, std::pair{"Hours", 0}}) {
    (void)cls;
    auto* f = new TIntegerField(ds.get());
    f->SetFieldName(name);
    f->SetDataSet(ds.get());
  }
  auto* minutes = new TIntegerField(ds.get());
  minutes->SetFieldName("Minutes");
  minutes->SetFieldKind(fkCalculated);
  minutes->SetDataSet(ds.get());
  auto* person = new TStringField(ds.get());
  person->SetFieldName("Person");
  person->SetFieldKind(fkLookup);
  person->SetDataSet(ds.get());
  // The handler may write Minutes because the data set is in state dsCalcFields while it runs;
  // outside it the field refuses changes, as checked below.
  ds->OnCalcFields = [](TDataSet* d) {
    EXPECT_EQ(d->State(), dsCalcFields);
    d->FieldByName("Minutes")->SetAsInteger(d->FieldByName("Hours")->AsInteger() * 60);
  };

  // Open checks a lookup field's settings and refuses while they are missing. The failed attempt
  // must leave the data set closed and usable, as it is opened again below.
  EXPECT_EQ(ErrorOf([&] { ds->Open(); }), "Board: Lookup information for field 'Person' is incomplete");
  person->SetLookupDataSet(people.get());
  // PersonID of this data set is searched in ID of the other, and Name of the row found becomes
  // the value. The first row has PersonID 2, which gives "Bob", and 3 hours, which give 180
  // minutes.
  person->KeyFields = "PersonID";
  person->LookupKeyFields = "ID";
  person->LookupResultField = "Name";
  ds->Open();
  EXPECT_TRUE(people->Active());  // opened with the data set that looks into it
  // Each calculated or lookup field: a has-value byte and its data (4 bytes; 20 characters + 0).
  EXPECT_EQ(ds->CalcFieldsSize(), 5 + 22);
  EXPECT_EQ(minutes->AsInteger(), 180);
  EXPECT_EQ(person->AsString(), "Bob");
  EXPECT_FALSE(minutes->CanModify());
  // A lookup into this data set may ask for a calculated field of the found record.
  EXPECT_EQ(ds->Lookup("Hours", Variant(5), "Minutes").AsInteger(), 300);
  EXPECT_EQ(minutes->AsInteger(), 180);  // the active record is untouched
  ds->Next();
  EXPECT_TRUE(person->IsNull());  // no person 7
  // Changing a data field recalculates at once.
  ds->Edit();
  ds->FieldByName("Hours")->SetAsInteger(1);
  EXPECT_EQ(minutes->AsInteger(), 60);
  // Changing the key field repeats the lookup before Post, just as changing Hours repeated the
  // calculation.
  ds->FieldByName("PersonID")->SetAsInteger(1);
  EXPECT_EQ(person->AsString(), "Ann");
  ds->Post();
  EXPECT_EQ(minutes->AsInteger(), 60);
  EXPECT_EQ(person->AsString(), "Ann");
  EXPECT_THROW(minutes->SetAsInteger(5), EDatabaseError);  // not editing
  // Freeing the lookup data set leaves the field without one.
  people.reset();
  // The lookup data set is freed while this one is still open, so the field must have dropped its
  // pointer for the Close below to work.
  EXPECT_EQ(person->LookupDataSet(), nullptr);
  ds->Close();
}

}  // namespace
