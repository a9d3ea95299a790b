#include "controls/picker/xqdbdatetimepicker.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqintl.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/rtl/Exceptions.h"
#include "support/ScopedFormatSettings.h"
#include "tests/framework/db/MemDataSet.h"

namespace xqdbdatetimepicker_test {
namespace {

TDateTime DT(Word y, Word m, Word d, Word h = 0, Word n = 0, Word s = 0) {
  return EncodeDateTime(y, m, d, h, n, s, 0);
}

// A day-first, 24-hour locale.
TFormatSettings DayFirst24() {
  TFormatSettings s;
  s.DateSeparator = '.';
  s.ShortDateFormat = "dd/MM/yyyy";
  s.LongDateFormat = "dddd, d. MMMM yyyy";
  s.ShortTimeFormat = "HH:mm";
  s.LongTimeFormat = "HH:mm:ss";
  return s;
}

// The picker with its internal value setter open to the tests.
class TTestPicker : public TxqDBDateTimePicker {
  FW_CLASS(TTestPicker, TxqDBDateTimePicker)
 public:
  using TxqDBDateTimePicker::TxqDBDateTimePicker;
  using TxqDBCustomDateTimePicker::EscapeReset;
  using TxqDBCustomDateTimePicker::SetModifiedState;
  using TxqDBCustomDateTimePicker::SetValue;
};

class PickerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Form = new TForm(Application);
    Picker = new TTestPicker(Form);
    Picker->SetParent(Form);
  }
  void TearDown() override {
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  // A data set with one row: a date-time, a date and a time column; Picker bound to Column.
  void Bind(const std::string& Column, const std::vector<Variant>& Row) {
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("DT", ftDateTime);
    Data->FieldDefs()->Add("D", ftDate);
    Data->FieldDefs()->Add("T", ftTime);
    Data->AddRow(Row);
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Data->Open();
    Picker->SetDataSource(Source);
    Picker->SetDataField(Column);
  }
  std::vector<std::string> PartTokens(TDateTime Value) {
    std::vector<std::string> tokens;
    for (Integer i = 1; i <= Picker->CountParts(Picker->GetExpandedFormat()); ++i)
      tokens.push_back(Picker->LocatePart(i, Value).Token);
    return tokens;
  }
  TForm* Form = nullptr;
  TTestPicker* Picker = nullptr;
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
};

// ==== Display format engine ==========================================================================

// Unbound pickers in the United States locale (M/d/yyyy, h:mm:ss AMPM): format, kind, value -> text,
// the parts in order, and how many show.
TEST_F(PickerTest, FormatEnginePicksTheFormatAndMapsItsParts) {
  const TDateTime midnight = DT(2024, 1, 5);
  const TDateTime morning = DT(2024, 1, 5, 10, 30);
  const std::vector<std::string> all = {"m", "d", "yyyy", "h", "nn", "ss", "AMPM"};
  struct {
    const char* Format;
    TDTDateFormat DateFormat;
    TxqDTEditDataType Kind;
    TDateTime Value;
    const char* Text;
    std::vector<std::string> Parts;
    Integer Visible;
  } const cases[] = {
      // No format: "c", whose time the formatter leaves out at midnight.
      {"", dfShort, xqDTEdtDateTime, midnight, "1/5/2024", all, 3},
      {"", dfShort, xqDTEdtDateTime, morning, "1/5/2024 10:30:00 AM", all, 7},
      {"c", dfLong, xqDTEdtDateTime, midnight, "1/5/2024", all, 3},
      // The long default: the long date alone for a whole day, date and long time otherwise.
      {"", dfLong, xqDTEdtDateTime, midnight, "Friday, January 5, 2024",
       {"dddd", "mmmm", "d", "yyyy", "h", "nn", "ss", "AMPM"}, 8},
      {"", dfLong, xqDTEdtDateTime, morning, "Friday, January 5, 2024 10:30:00 AM",
       {"dddd", "mmmm", "d", "yyyy", "h", "nn", "ss", "AMPM"}, 8},
      {"", dfShort, xqDTEdtDate, morning, "1/5/2024", {"m", "d", "yyyy"}, 3},
      {"", dfLong, xqDTEdtTime, morning, "10:30:00 AM", {"h", "nn", "ss", "AMPM"}, 4},
      // m after an hour is minutes, also across a blank; not after a day.
      {"hh:mm", dfShort, xqDTEdtDateTime, morning, "10:30", {"hh", "nn"}, 2},
      {"h mm", dfShort, xqDTEdtDateTime, morning, "10 30", {"h", "nn"}, 2},
      {"mm/dd/yy", dfShort, xqDTEdtDateTime, morning, "01/05/24", {"mm", "dd", "yy"}, 3},
      {"h:nn am/pm", dfShort, xqDTEdtDateTime, DT(2024, 1, 5, 15, 4), "3:04 pm", {"h", "nn", "am/pm"}, 3},
      {"h:nn a/p", dfShort, xqDTEdtDateTime, morning, "10:30 a", {"h", "nn", "a/p"}, 3},
      {"h:nn ampm", dfShort, xqDTEdtDateTime, morning, "10:30 AM", {"h", "nn", "ampm"}, 3},
      // A date picker shows the time of "c" but edits only the date.
      {"c", dfShort, xqDTEdtDate, morning, "1/5/2024 10:30:00 AM", {"m", "d", "yyyy"}, 3},
      // Quoted text is text, also when it holds format letters; upper-case shorthands expand.
      {"'Day' dd 'at' hh:nn", dfShort, xqDTEdtDateTime, morning, "Day 05 at 10:30", {"dd", "hh", "nn"}, 3},
      {"C", dfShort, xqDTEdtDateTime, morning, "1/5/2024 10:30:00 AM", all, 7},
      {"T", dfShort, xqDTEdtTime, morning, "10:30 AM", {"h", "nn", "AMPM"}, 3},
      {"ddd mmm yyyy", dfShort, xqDTEdtDateTime, morning, "Fri Jan 2024", {"ddd", "mmm", "yyyy"}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("format \"") + c.Format + "\"");
    Picker->SetUnboundDataType(c.Kind);
    Picker->SetDisplayFormat(c.Format);
    Picker->SetDateFormat(c.DateFormat);
    Picker->SetValue(c.Value);
    EXPECT_EQ(Picker->Text(), c.Text);
    EXPECT_EQ(PartTokens(c.Value), c.Parts);
    EXPECT_EQ(Picker->VisiblePartCount(), c.Visible);
    EXPECT_EQ(Picker->AllPartsShown(), c.Visible == Picker->CountParts(Picker->GetExpandedFormat()));
  }
}

TEST_F(PickerTest, FormatEngineFindsNoPartPastTheLast) {
  Picker->SetDisplayFormat("hh:nn");
  const TxqDateTimePart p = Picker->LocatePart(3, DT(2024, 1, 5, 10, 30));
  EXPECT_EQ(p.LeadingText, "");
  EXPECT_EQ(p.Length, 0);
  EXPECT_EQ(Picker->LocatePart(0, DT(2024, 1, 5, 10, 30)).LeadingText, "");
  const TxqDateTimePart second = Picker->LocatePart(2, DT(2024, 1, 5, 10, 30));
  EXPECT_EQ(second.Offset, 3);
  EXPECT_EQ(second.LeadingText, "10:30");
}

// Locating the parts of one value again after the format, the settings' month names or the value
// changed gives the new text's places, never those of the text located before.
TEST_F(PickerTest, PartsAreLocatedInTheTextAsItIsNow) {
  const TFormatSettings saved = FormatSettings;
  const TDateTime v = DT(2024, 1, 5, 10, 30);
  Picker->SetDisplayFormat("mmmm d");
  EXPECT_EQ(Picker->LocatePart(2, v).Offset, 8);  // "January 5"
  FormatSettings.LongMonthNames[0] = "Jan.";
  EXPECT_EQ(Picker->LocatePart(2, v).Offset, 5);  // "Jan. 5"
  FormatSettings = saved;
  EXPECT_EQ(Picker->LocatePart(2, DT(2024, 5, 5, 10, 30)).Offset, 4);  // "May 5"
  Picker->SetDisplayFormat("d mmmm");
  EXPECT_EQ(Picker->LocatePart(2, v).Offset, 2);  // "5 January"
  EXPECT_EQ(Picker->LocatePart(2, v).LeadingText, "5 January");
}

TEST_F(PickerTest, FormatClassification) {
  struct {
    const char* Format;
    bool AmPm, DateLetters, TimeLetters;
  } const cases[] = {
      {"", false, true, true},
      {"hh:nn", false, false, true},
      {"h mm", false, false, true},        // minutes written with m are no date
      {"dd/mm/yyyy", false, true, false},
      {"t", true, false, true},            // the short time format h:mm AMPM
      {"c", true, true, true},
      {"'at' dd", false, true, false},     // the quoted a and t are text
      {"mmm a", false, true, false},       // a lone a is text, no 12-hour clock
      {"h:nn a/p", true, false, true},
      {"ddddd", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("format \"") + c.Format + "\"");
    EXPECT_EQ(Picker->HasAmPm(c.Format), c.AmPm);
    EXPECT_EQ(Picker->HasDateLetters(c.Format), c.DateLetters);
    EXPECT_EQ(Picker->HasTimeLetters(c.Format), c.TimeLetters);
  }
  EXPECT_EQ(ReplaceAllText("t tt c", "t", "X"), "X XX c");
  EXPECT_EQ(ReplaceAllText("aaa", "aa", "b"), "ba");
}

// Every format crossed with the three kinds, values at the ends of the day and of the calendar, and
// two locales: the text is the formatter's text of the format the rules pick; each part shown is
// exactly its token's own text; no more parts show than there are.
TEST_F(PickerTest, FormatEnginePartsAgreeWithTheTextEverywhere) {
  const char* formats[] = {"",         "c",          "t",          "tt",      "ddddd",      "dddddd",
                           "hh:mm",    "h mm",       "h:nn am/pm", "h:nn a/p", "hh:nn ampm", "a/p h:nn",
                           "'d' dd 'at' hh:nn", "C", "T",          "mmm/mmmm", "ddd/dddd",   "yy/yyyy",
                           "dd.mm.yyyy hh:nn:ss"};
  const TDateTime values[] = {DT(2024, 1, 5),          DT(2024, 1, 5, 12),       DT(2024, 1, 5, 23, 59, 59),
                              DT(2024, 2, 29, 10, 5, 7), DT(1, 1, 1, 8),          DT(9999, 12, 31, 23, 59, 59),
                              DT(1899, 12, 30, 6, 15)};
  for (const TFormatSettings& settings : {TFormatSettings(), DayFirst24()}) {
    ScopedFormatSettings scope(settings);
    for (TxqDTEditDataType kind : {xqDTEdtDateTime, xqDTEdtDate, xqDTEdtTime}) {
      Picker->SetUnboundDataType(kind);
      for (const char* format : formats) {
        for (TDTDateFormat dateFormat : {dfShort, dfLong}) {
          Picker->SetDisplayFormat(format);
          Picker->SetDateFormat(dateFormat);
          for (TDateTime v : values) {
            SCOPED_TRACE(std::string("format \"") + format + "\" kind " + std::to_string(kind) + " value " +
                         std::to_string(v) + " long " + std::to_string(dateFormat));
            // The format the rules pick.
            std::string expected;
            const bool hasDate = static_cast<long long>(v) != 0;
            const bool hasTime = v != static_cast<double>(static_cast<long long>(v));
            if (hasDate || kind == xqDTEdtTime) {
              std::string picked = Picker->GetDisplayFormat(true);
              if (*format == '\0' && dateFormat == dfLong && !hasTime && kind != xqDTEdtTime)
                picked = FormatSettings.LongDateFormat;
              expected = FormatDateTime(picked, v);
            }
            const std::string text = Picker->FormatValue(v);
            EXPECT_EQ(text, expected);
            Picker->SetText(text);

            const Integer count = Picker->CountParts(Picker->GetExpandedFormat());
            std::vector<TxqDateTimePart> parts;
            for (Integer i = 1; i <= count; ++i) parts.push_back(Picker->LocatePart(i, v));
            // An hour is on the 12-hour clock when an AM/PM token follows it before the next hour.
            auto twelveHour = [&](Integer i) {
              for (size_t k = static_cast<size_t>(i); k < parts.size(); ++k) {
                if (parts[k].Kind == TDateTimeTokenKind::Hour) return false;
                if (parts[k].Kind == TDateTimeTokenKind::AmPm) return true;
              }
              return false;
            };
            for (Integer i = 1; i <= count; ++i) {
              const TxqDateTimePart& p = parts[static_cast<size_t>(i - 1)];
              ASSERT_FALSE(p.LeadingText.empty()) << "part " << i;
              if (static_cast<size_t>(p.Offset + p.Length) > text.size()) continue;  // not shown
              EXPECT_EQ(p.LeadingText, text.substr(0, p.Offset + p.Length)) << "part " << i;
              // The part's own text: its token formatted alone (an hour on the clock of the format).
              std::string alone;
              if (p.Kind == TDateTimeTokenKind::Hour && twelveHour(i)) {
                alone = FormatDateTime(p.Token + " a/p", v);
                alone.resize(alone.size() - 2);
              } else {
                alone = FormatDateTime(p.Token, v);
              }
              EXPECT_EQ(text.substr(p.Offset, p.Length), alone) << "part " << i << " " << p.Token;
            }
            EXPECT_LE(Picker->VisiblePartCount(), count);
          }
        }
      }
    }
  }
}

TEST_F(PickerTest, BoundFieldDecidesKindAndFormat) {
  Bind("DT", {VarFromDateTime(DT(2024, 3, 9, 14, 5)), VarFromDateTime(DT(2024, 3, 9)),
              VarFromDateTime(EncodeTime(14, 5, 0, 0))});
  auto* dt = static_cast<TDateTimeField*>(Data->FieldByName("DT"));
  EXPECT_TRUE(Picker->IsDateTimeKind());
  EXPECT_FALSE(Picker->IsTimeKind());
  EXPECT_FALSE(Picker->IsDateOnlyEdit());
  EXPECT_TRUE(Picker->IsShortDateTimeMode());
  EXPECT_EQ(Picker->Text(), "3/9/2024 2:05:00 PM");

  // The field's own display format: hours and minutes make a time picker, a date alone date-only.
  dt->SetDisplayFormat("hh:nn");
  EXPECT_TRUE(Picker->IsTimeKind());
  EXPECT_EQ(Picker->GetDisplayFormat(false), "hh:nn");
  dt->SetDisplayFormat("dd/mm/yyyy");
  EXPECT_FALSE(Picker->IsTimeKind());
  EXPECT_TRUE(Picker->IsDateOnlyEdit());
  EXPECT_FALSE(Picker->IsShortDateTimeMode());
  dt->SetDisplayFormat("c");
  Picker->SetDisplayFormat("hh:nn");
  EXPECT_TRUE(Picker->IsShortDateTimeMode());  // the field's own "c" still counts
  Picker->SetDisplayFormat("");
  dt->SetDisplayFormat("");

  Picker->SetDataField("D");
  EXPECT_TRUE(Picker->IsDateKind());
  EXPECT_EQ(Picker->GetDisplayFormat(true), "M/d/yyyy");
  Picker->SetDataField("T");
  EXPECT_TRUE(Picker->IsTimeKind());
  EXPECT_EQ(Picker->GetDisplayFormat(true), "h:mm AMPM");
  Picker->SetDateFormat(dfLong);
  EXPECT_EQ(Picker->GetDisplayFormat(true), "h:mm:ss AMPM");
}

TEST_F(PickerTest, GridCellsGetThisPickerWithTheLibraryEpoch) {
  TWinControl* made = CreateCellDateTimePicker(Form);
  auto* picker = dynamic_cast<TxqDBDateTimePicker*>(made);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->Epoch(), LibraryIntl()->DefaultEpochYear);
  dynamic_cast<IxqDateTimePicker*>(made)->SetReadOnly(true);
  EXPECT_TRUE(picker->ReadOnly());
}

TEST_F(PickerTest, DisplayTextIsEmptyWhileWaitingForAFieldOrForANullField) {
  Bind("DT", {Null(), Null(), Null()});
  EXPECT_EQ(Picker->GetDisplayText(DT(2024, 1, 1)), "");  // the field is null
  EXPECT_EQ(Picker->Text(), "");
  Picker->SetDataField("");  // a data source but no field: the picker waits for one
  EXPECT_EQ(Picker->Field(), nullptr);
  EXPECT_EQ(Picker->FormatValue(DT(2024, 1, 1)), "");
  // Unbound, a cleared picker shows nothing for 0; a time picker shows midnight otherwise.
  auto* unbound = new TxqDBDateTimePicker(Form);
  EXPECT_TRUE(unbound->Cleared());
  EXPECT_EQ(unbound->GetDisplayText(0), "");
  unbound->SetUnboundDataType(xqDTEdtTime);
  unbound->SetTime(0);
  EXPECT_FALSE(unbound->Cleared());
  EXPECT_EQ(unbound->GetDisplayText(0), "12:00 AM");
}

// ==== Value, limits and data link ====================================================================

// Setter sequences on an unbound date-time picker holding 5 January 2024 08:00: the value, the text
// and the error that come out.
TEST_F(PickerTest, SetterSequences) {
  const TDateTime start = DT(2024, 1, 5, 8);
  struct {
    const char* Name;
    std::function<void(TTestPicker*)> Steps;
    TDateTime Value;
    const char* Error;
  } const cases[] = {
      {"same day with another time does nothing", [](TTestPicker* p) { p->SetDate(DT(2024, 1, 5, 22)); }, start, ""},
      {"another day keeps the time of day", [](TTestPicker* p) { p->SetDate(DT(2024, 1, 9, 22)); },
       DT(2024, 1, 9, 8), ""},
      {"time keeps the day", [](TTestPicker* p) { p->SetTime(EncodeTime(17, 45, 0, 0)); }, DT(2024, 1, 5, 17, 45), ""},
      {"a day past the maximum raises and stays",
       [](TTestPicker* p) {
         p->SetMaxDate(DT(2024, 1, 10));
         p->SetDate(DT(2024, 1, 11));
       },
       start, "Date exceeds maximum of 1/10/2024"},
      {"a day before the minimum raises and stays",
       [](TTestPicker* p) {
         p->SetMinDate(DT(2024, 1, 3));
         p->SetDate(DT(2024, 1, 2));
       },
       start, "Date is less than minimum of 1/3/2024"},
      {"the maximum day with a time of day is inside",
       [](TTestPicker* p) {
         p->SetMaxDate(DT(2024, 1, 10));
         p->SetDate(DT(2024, 1, 10, 23));
       },
       DT(2024, 1, 10, 8), ""},
      {"a maximum below the minimum raises",
       [](TTestPicker* p) {
         p->SetMinDate(DT(2024, 1, 3));
         p->SetMaxDate(DT(2024, 1, 2));
       },
       start, "Date is less than minimum of 1/3/2024"},
      {"a minimum above the maximum raises",
       [](TTestPicker* p) {
         p->SetMaxDate(DT(2024, 1, 10));
         p->SetMinDate(DT(2024, 1, 11));
       },
       start, "Date exceeds maximum of 1/10/2024"},
      {"limits do not move the value", [](TTestPicker* p) { p->SetMaxDate(DT(2024, 1, 1)); }, start, ""},
      {"SetValue out of range stores and raises",
       [](TTestPicker* p) {
         p->SetMaxDate(DT(2024, 1, 10));
         p->SetValue(DT(2024, 2, 1, 9));
       },
       DT(2024, 2, 1, 9), "Date exceeds maximum of 1/10/2024"},
      {"Date 0 empties an unbound picker", [](TTestPicker* p) { p->SetDate(0); }, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* p = new TTestPicker(Form);
    p->SetParent(Form);
    p->SetValue(start);
    std::string error;
    try {
      c.Steps(p);
    } catch (EDateTimeError& e) {
      error = e.Message;
    }
    EXPECT_EQ(error, c.Error);
    EXPECT_DOUBLE_EQ(p->Value(), c.Value);
    EXPECT_EQ(p->Text(), p->FormatValue(c.Value));
    delete p;
  }
  // A failed MaxDate keeps the old one.
  auto* p = new TTestPicker(Form);
  p->SetMinDate(DT(2024, 1, 3));
  EXPECT_THROW(p->SetMaxDate(DT(2024, 1, 2)), EDateTimeError);
  EXPECT_EQ(p->MaxDate(), 0);
  EXPECT_DOUBLE_EQ(p->EffectiveMaxDate(), DT(9999, 12, 31));
  EXPECT_DOUBLE_EQ(p->EffectiveMinDate(), DT(2024, 1, 3));
  delete p;
}

// What a post writes into the field: the kind of editing decides which half of the field's value
// is the picker's.
TEST_F(PickerTest, UpdateDataWritesTheEditedHalfOfTheField) {
  const TDateTime fieldValue = DT(2024, 3, 9, 14, 5);
  struct {
    const char* Name;
    const char* Column;
    const char* FieldFormat;
    std::function<void(TTestPicker*)> Edit;
    bool Null;
    TDateTime Written;
    bool Cleared = true;  // the picker was made without a field, so emptying it clears the field
  } const cases[] = {
      {"date-only format keeps the field's time", "DT", "dd/mm/yyyy",
       [](TTestPicker* p) { p->SetDate(DT(2024, 3, 12)); }, false, DT(2024, 3, 12, 14, 5)},
      {"time kind keeps the field's date", "DT", "hh:nn",
       [](TTestPicker* p) { p->SetTime(EncodeTime(16, 30, 0, 0)); }, false, DT(2024, 3, 9, 16, 30)},
      {"full date-time writes both", "DT", "",
       [](TTestPicker* p) { p->SetValue(DT(2024, 4, 1, 9, 15)); }, false, DT(2024, 4, 1, 9, 15)},
      {"an emptied date is cleared", "D", "", [](TTestPicker* p) { p->SetText(""); }, true, 0},
      {"an emptied time is cleared", "T", "", [](TTestPicker* p) { p->SetText(""); }, true, 0},
      {"0 without the cleared flag writes nothing", "DT", "",
       [](TTestPicker* p) { p->SetValue(0); }, false, DT(2024, 3, 9, 14, 5), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Cleared) Picker->SetDate(0);  // unbound: a value set to 0 is not an emptied picker
    EXPECT_EQ(Picker->Cleared(), c.Cleared);
    Bind(c.Column, {VarFromDateTime(fieldValue), VarFromDateTime(DT(2024, 3, 9)),
                    VarFromDateTime(EncodeTime(14, 5, 0, 0))});
    TField* f = Data->FieldByName(c.Column);
    static_cast<TDateTimeField*>(f)->SetDisplayFormat(c.FieldFormat);
    Data->Edit();
    c.Edit(Picker);
    Picker->SetModifiedState(true);
    Data->Post();
    EXPECT_EQ(f->IsNull(), c.Null);
    if (!c.Null && std::string(c.Column) == "DT") {
      EXPECT_DOUBLE_EQ(f->AsDateTime(), c.Written);
    }
    Picker->SetDataSource(nullptr);
    Picker->SetDataField("");
    delete Source;
    Source = nullptr;
  }
}

TEST_F(PickerTest, EscapeReloadsTheFieldOrTheValueAtEntry) {
  auto* other = new TEdit(Form);
  other->SetParent(Form);
  other->SetTop(40);
  Form->Show();

  // Unbound: the value at focus entry comes back.
  other->SetFocus();
  Picker->SetValue(DT(2024, 5, 6, 7, 8));
  Picker->SetFocus();
  ASSERT_TRUE(Picker->Focused());
  Picker->SetDate(DT(2024, 6, 1));
  Picker->SetModifiedState(true);
  Picker->EscapeReset();
  EXPECT_DOUBLE_EQ(Picker->Value(), DT(2024, 5, 6, 7, 8));
  EXPECT_EQ(Picker->Text(), "5/6/2024 7:08:00 AM");
  EXPECT_FALSE(Picker->Modified());
  EXPECT_EQ(Picker->CurrentPart(), 1);

  // Bound: the field's value comes back.
  other->SetFocus();
  Bind("DT", {VarFromDateTime(DT(2024, 3, 9, 14, 5)), Null(), Null()});
  Picker->SetFocus();
  Data->Edit();
  Picker->SetDate(DT(2024, 3, 20));
  Picker->SetModifiedState(true);
  Picker->EscapeReset();
  EXPECT_DOUBLE_EQ(Picker->Value(), DT(2024, 3, 9, 14, 5));
  EXPECT_EQ(Picker->Text(), "3/9/2024 2:05:00 PM");
  EXPECT_FALSE(Picker->Modified());
}

TEST_F(PickerTest, CanModifyFollowsReadOnlyAutoEditAndTheField) {
  Bind("DT", {VarFromDateTime(DT(2024, 3, 9)), Null(), Null()});
  EXPECT_TRUE(Picker->CanModify());
  Source->AutoEdit = false;
  EXPECT_FALSE(Picker->CanModify());  // browsing without AutoEdit
  Data->Edit();
  EXPECT_TRUE(Picker->CanModify());
  Data->Cancel();
  Source->AutoEdit = true;
  Data->FieldByName("DT")->SetReadOnly(true);
  EXPECT_FALSE(Picker->CanModify());
  EXPECT_FALSE(Picker->EditCanModify());
  Data->FieldByName("DT")->SetReadOnly(false);
  Picker->SetReadOnly(true);
  EXPECT_FALSE(Picker->CanModify());
  EXPECT_TRUE(Picker->ReadOnly());
  // The whole text is selected where the picker may not be changed.
  Picker->SelectCurrentPart(Picker->Value());
  EXPECT_EQ(Picker->SelLength(), static_cast<Integer>(Picker->Text().size()));
}

// A refused write on leaving: the focus comes back, the edit stays modified, the error is shown.
TEST_F(PickerTest, FailedUpdateOnExitKeepsTheFocus) {
  auto* other = new TEdit(Form);
  other->SetParent(Form);
  other->SetTop(40);
  Form->Show();
  Bind("DT", {VarFromDateTime(DT(2024, 3, 9, 14, 5)), Null(), Null()});
  Data->FieldByName("DT")->OnValidate = [](TField*) { throw EDatabaseError("Return date refused"); };
  Picker->SetFocus();
  Data->Edit();
  Picker->SetDate(DT(2024, 3, 20));
  Picker->SetModifiedState(true);
  TGuiDriver::Click(other);
  Application->ProcessMessages();
  EXPECT_TRUE(Picker->Focused());
  EXPECT_TRUE(Picker->Modified());
  ASSERT_FALSE(Dialogs->Transcript().empty());
  EXPECT_NE(Dialogs->Transcript().back().Request.Text.find("Return date refused"), std::string::npos);
}

}  // namespace
}  // namespace xqdbdatetimepicker_test
