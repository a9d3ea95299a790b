// Part-wise editing of the date-time picker: key scripts, digit entry, spinning, names, the mouse
// and the clipboard.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/picker/xqdbdatetimepicker.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/TextMetrics.h"
#include "framework/rtl/Exceptions.h"
#include "support/ScopedFormatSettings.h"
#include "support/TypedDateCases.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

using namespace xqdbdatetimepicker;

TDateTime D(Integer y, Word m, Word d) {
  TDateTime v = 0;
  if (!TryEncodeDate(static_cast<Word>(y), m, d, v)) ADD_FAILURE() << "bad date " << y << "-" << m << "-" << d;
  return v;
}
TDateTime DT(Word y, Word m, Word d, Word h, Word n = 0, Word s = 0) { return EncodeDateTime(y, m, d, h, n, s, 0); }

class TKeyPicker : public TxqDBDateTimePicker {
  FW_CLASS(TKeyPicker, TxqDBDateTimePicker)
 public:
  using TxqDBDateTimePicker::TxqDBDateTimePicker;
  using TxqDBCustomDateTimePicker::CommitDigitEdit;
  using TxqDBCustomDateTimePicker::DecodeFields;
  using TxqDBCustomDateTimePicker::DigitEditPending;
  using TxqDBCustomDateTimePicker::PendingValue;
  using TxqDBCustomDateTimePicker::IsDecadeAllowed;
  using TxqDBCustomDateTimePicker::IsPartComplete;
  using TxqDBCustomDateTimePicker::IsTypedValueAllowed;
  using TxqDBCustomDateTimePicker::SetValue;
  using TxqDBCustomDateTimePicker::To24Hour;
  void StartDigitEntry() { FDigitEdit = true; }
};

// One key of a script: "3", "Right", "S+Home", "C+Up", "Num5", "Add", "Slash", "J" ...
struct TKeyStroke {
  Word VK;
  TShiftState Shift;
};

std::vector<TKeyStroke> ParseKeys(const std::string& Script) {
  std::vector<TKeyStroke> keys;
  std::istringstream in(Script);
  std::string w;
  while (in >> w) {
    TShiftState shift;
    while (w.size() > 2 && w[1] == '+') {
      if (w[0] == 'S') shift.Include(ssShift);
      if (w[0] == 'C') shift.Include(ssCtrl);
      if (w[0] == 'A') shift.Include(ssAlt);
      w = w.substr(2);
    }
    Word vk = 0;
    if (w == "Right") vk = VK_RIGHT;
    else if (w == "Left") vk = VK_LEFT;
    else if (w == "Up") vk = VK_UP;
    else if (w == "Down") vk = VK_DOWN;
    else if (w == "Home") vk = VK_HOME;
    else if (w == "End") vk = VK_END;
    else if (w == "Del") vk = VK_DELETE;
    else if (w == "Ins") vk = VK_INSERT;
    else if (w == "Back") vk = VK_BACK;
    else if (w == "Space") vk = VK_SPACE;
    else if (w == "Enter") vk = VK_RETURN;
    else if (w == "Esc") vk = VK_ESCAPE;
    else if (w == "F2") vk = VK_F2;
    else if (w == "Add") vk = VK_ADD;
    else if (w == "Sub") vk = VK_SUBTRACT;
    else if (w == "Plus") vk = VK_OEM_PLUS;
    else if (w == "Minus") vk = VK_OEM_MINUS;
    else if (w == "Slash") vk = VK_OEM_2;
    else if (w == "Colon") {
      vk = VK_OEM_1;
      shift.Include(ssShift);
    } else if (w.rfind("Num", 0) == 0) vk = static_cast<Word>(VK_NUMPAD0 + (w[3] - '0'));
    else if (w.size() == 1) vk = static_cast<Word>(w[0]);
    else ADD_FAILURE() << "unknown key " << w;
    keys.push_back({vk, shift});
  }
  return keys;
}

class PickerKeysTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Clock_.SetNow(DT(2024, 3, 12, 12));
    Form = new TForm(Application);
    Form->SetBounds(100, 100, 400, 200);
    Picker = new TKeyPicker(Form);
    Picker->SetParent(Form);
    Picker->SetBounds(10, 10, 200, 21);
    Other = new TEdit(Form);
    Other->SetParent(Form);
    Other->SetBounds(10, 60, 100, 21);
    Form->Show();
  }
  void TearDown() override {
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  // An unbound picker of the kind with the format and value, focused on part 1.
  void Prepare(TxqDTEditDataType Kind, const std::string& Format, TDateTime Value, TDateTime Min = 0,
               TDateTime Max = 0) {
    Picker->SetUnboundDataType(Kind);
    Picker->SetDisplayFormat(Format);
    Picker->SetMaxDate(0);
    Picker->SetMinDate(Min);
    Picker->SetMaxDate(Max);
    Picker->SetCurrentPart(1);
    Other->SetFocus();
    Picker->SetValue(Value);
    Picker->SetFocus();
  }
  // The picker bound to the field "DT" (of Type) of a data set of one row holding Value.
  void BindToOneRow(TFieldType Type, const Variant& Value) {
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("DT", Type);
    Data->AddRow({Value});
    Source = new TDataSource(nullptr);
    Source->SetDataSet(Data.get());
    Data->Open();
    Picker->SetDataSource(Source);
    Picker->SetDataField("DT");
  }
  void Press(const std::string& Script) {
    for (const TKeyStroke& k : ParseKeys(Script)) TGuiDriver::PressKey(k.VK, k.Shift);
  }
  std::string Selected() const { return Picker->SelText(); }
  TForm* Form = nullptr;
  TKeyPicker* Picker = nullptr;
  TEdit* Other = nullptr;
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
};

struct TScriptRow {
  const char* Name;
  TxqDTEditDataType Kind;
  const char* Format;
  TDateTime Value, Min, Max;
  const char* Keys;
  const char* Text;       // the text afterwards
  Integer Part;           // the current part afterwards
  Integer Beeps;
  TDateTime Expected;     // the value afterwards (-1: not checked)
};

TEST_F(PickerKeysTest, KeyScripts) {
  const TDateTime none = -1;
  const TScriptRow rows[] = {
      // Digits on a day-first date.
      {"two digits make the day and move on", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "3 1", "31/03/2024", 2,
       0, D(2024, 3, 31)},
      {"a digit above 3 completes the day", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "4", "04/03/2024", 2, 0,
       D(2024, 3, 4)},
      {"00 beeps and leaves the 0 pending", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "0 0", "0/03/2024", 1, 1,
       D(2024, 3, 15)},
      {"day 31 takes the first month long enough", xqDTEdtDate, "dd/mm/yyyy", D(2023, 2, 15), 0, 0, "3 1",
       "31/01/2023", 2, 0, D(2023, 1, 31)},
      {"day 29 adjusts the month before the leap rule", xqDTEdtDate, "dd/mm/yyyy", D(2023, 2, 15), 0, 0, "2 9",
       "29/01/2023", 2, 0, D(2023, 1, 29)},
      {"month first: 29 February moves to a leap year", xqDTEdtDate, "mm/dd/yyyy", D(2023, 2, 15), 0, 0, "Right 2 9",
       "02/29/2024", 3, 0, D(2024, 2, 29)},
      {"month 2 clamps the 31st", xqDTEdtDate, "mm/dd/yyyy", D(2023, 1, 31), 0, 0, "2", "02/28/2023", 2, 0,
       D(2023, 2, 28)},
      {"month 2 clamps the 31st to 29 in a leap year", xqDTEdtDate, "mm/dd/yyyy", D(2024, 1, 31), 0, 0, "2",
       "02/29/2024", 2, 0, D(2024, 2, 29)},
      {"month 13 beeps", xqDTEdtDate, "mm/dd/yyyy", D(2024, 1, 15), 0, 0, "1 3", "1/15/2024", 1, 1, D(2024, 1, 15)},
      {"a day past MaxDate beeps", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, D(2024, 3, 20), "2 5", "2/03/2024",
       1, 1, D(2024, 3, 15)},
      // Years.
      {"yy 49 is 2049", xqDTEdtDate, "dd/mm/yy", D(2024, 3, 15), 0, 0, "Right Right 4 9", "15/03/49", 3, 0,
       D(2049, 3, 15)},
      {"yy 50 is 1950", xqDTEdtDate, "dd/mm/yy", D(2024, 3, 15), 0, 0, "Right Right 5 0", "15/03/50", 3, 0,
       D(1950, 3, 15)},
      {"a decade before MinDate beeps", xqDTEdtDate, "dd/mm/yy", D(2024, 3, 15), D(2001, 1, 1), 0, "Right Right 5",
       "15/03/24", 3, 1, D(2024, 3, 15)},
      {"yyyy: one digit is a two-digit year", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "Right Right 1 Right",
       "15/03/2001", 3, 0, D(2001, 3, 15)},
      {"yyyy: 199 is before the effective minimum", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0,
       "Right Right 1 9 9 Right", "15/03/2024", 3, 0, D(2024, 3, 15)},
      {"yyyy: 199 with an earlier MinDate", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), D(100, 1, 1), 0,
       "Right Right 1 9 9 Right", "15/03/0199", 3, 0, D(199, 3, 15)},
      {"yyyy: four digits", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "Right Right 1 9 8 7", "15/03/1987", 3,
       0, D(1987, 3, 15)},
      // Spinning with wrap.
      {"Up on the 31st gives the 1st", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 31), 0, 0, "Up", "01/03/2024", 1, 0,
       D(2024, 3, 1)},
      {"Down on the 1st gives the last day", xqDTEdtDate, "dd/mm/yyyy", D(2024, 2, 1), 0, 0, "Down", "29/02/2024", 1,
       0, D(2024, 2, 29)},
      {"Up past MaxDate does nothing", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 20), 0, D(2024, 3, 20), "Up",
       "20/03/2024", 1, 0, D(2024, 3, 20)},
      {"Up on December gives January of the same year", xqDTEdtDate, "dd/mm/yyyy", D(2024, 12, 15), 0, 0, "Right Up",
       "15/01/2024", 2, 0, D(2024, 1, 15)},
      {"Down on January gives December of the same year", xqDTEdtDate, "dd/mm/yyyy", D(2024, 1, 31), 0, 0,
       "Right Down", "31/12/2024", 2, 0, D(2024, 12, 31)},
      {"month Up clamps 31 January to 29 February", xqDTEdtDate, "dd/mm/yyyy", D(2024, 1, 31), 0, 0, "Right Up",
       "29/02/2024", 2, 0, D(2024, 2, 29)},
      {"year Up clamps 29 February", xqDTEdtDate, "dd/mm/yyyy", D(2024, 2, 29), 0, 0, "Right Right Up", "28/02/2025",
       3, 0, D(2025, 2, 28)},
      {"year Up at MaxDate's year takes the limit", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, D(2025, 1, 10),
       "Right Right Up", "10/01/2025", 3, 0, D(2025, 1, 10)},
      {"plus and equals are Up, minus is Down", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "Plus Add Minus",
       "16/03/2024", 1, 0, D(2024, 3, 16)},
      {"Sub is Down", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "Sub", "14/03/2024", 1, 0, D(2024, 3, 14)},
      {"keypad digits type", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "Num2 Num2", "22/03/2024", 2, 0,
       D(2024, 3, 22)},
      {"the date separator ends a digit entry", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "1 Slash",
       "01/03/2024", 2, 0, D(2024, 3, 1)},
      {"the time separator ends a digit entry", xqDTEdtTime, "hh:nn", DT(1899, 12, 30, 9, 30), 0, 0, "1 Colon",
       "01:30", 2, 0, none},
      {"Ctrl held changes nothing", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "C+Up C+Right", "15/03/2024", 1,
       0, D(2024, 3, 15)},
      {"Left stops at part 1", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "Left Right Right Right Right Left",
       "15/03/2024", 2, 0, D(2024, 3, 15)},
      {"Backspace with a part selected goes back", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "Right Back",
       "15/03/2024", 1, 0, D(2024, 3, 15)},
      // Home and End move to the first and the last part as in any text, and change no date: the
      // digits after End go into the year.
      {"End moves to the year", xqDTEdtDate, "dd/mm/yyyy", D(2024, 2, 10), 0, 0, "End", "10/02/2024", 3, 0,
       D(2024, 2, 10)},
      {"Home moves to the day", xqDTEdtDate, "dd/mm/yyyy", D(2024, 2, 10), 0, 0, "Right Right Home", "10/02/2024", 1,
       0, D(2024, 2, 10)},
      {"digits after End make the year", xqDTEdtDate, "dd/mm/yyyy", D(2024, 2, 10), 0, 0, "End 2 0 2 8",
       "10/02/2028", 3, 0, D(2028, 2, 10)},
      {"End ends the digits waiting in a part", xqDTEdtDate, "dd/mm/yyyy", D(2024, 2, 10), 0, 0, "1 End",
       "01/02/2024", 3, 0, D(2024, 2, 1)},
      {"Shift+End selects the whole text", xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), 0, 0, "Right S+End",
       "15/03/2024", 2, 0, D(2024, 3, 15)},
      // Names.
      {"a letter finds the next month", xqDTEdtDate, "dd mmm yyyy", D(2024, 3, 15), 0, 0, "Right J", "15 Jun 2024", 2, 0,
       D(2024, 6, 15)},
      {"the same letter again", xqDTEdtDate, "dd mmm yyyy", D(2024, 3, 15), 0, 0, "Right J J J", "15 Jan 2024", 2, 0,
       D(2024, 1, 15)},
      {"a month too short is clamped when nothing else fits", xqDTEdtDate, "dd mmmm yyyy", D(2024, 3, 31), 0, 0, "Right F",
       "29 February 2024", 2, 0, D(2024, 2, 29)},
      {"a month that holds the day wins over clamping", xqDTEdtDate, "dd mmm yyyy", D(2024, 1, 31), 0, 0, "Right M",
       "31 Mar 2024", 2, 0, D(2024, 3, 31)},
      {"a letter on a day number is dropped", xqDTEdtDate, "dd mmm yyyy", D(2024, 3, 15), 0, 0, "Right Right J",
       "15 Mar 2024", 3, 0, D(2024, 3, 15)},
      {"a weekday letter moves forward in the week", xqDTEdtDate, "ddd dd/mm/yyyy", D(2024, 3, 12), 0, 0, "F",
       "Fri 15/03/2024", 1, 0, D(2024, 3, 15)},
      {"a weekday letter earlier in the week moves back", xqDTEdtDate, "ddd dd/mm/yyyy", D(2024, 3, 12), 0, 0, "M",
       "Mon 11/03/2024", 1, 0, D(2024, 3, 11)},
      // Times.
      {"Up on minutes with a 15 interval, rounded", xqDTEdtTime, "hh:nn", DT(1899, 12, 30, 9, 7), 0, 0, "Right Up",
       "09:15", 2, 0, none},
      {"Down on minutes rounds down", xqDTEdtTime, "hh:nn", DT(1899, 12, 30, 9, 7), 0, 0, "Right Down", "09:00", 2,
       0, none},
      {"Down from 00 gives 45", xqDTEdtTime, "hh:nn", DT(1899, 12, 30, 9, 0), 0, 0, "Right Down", "09:45", 2, 0,
       none},
      {"hours wrap", xqDTEdtTime, "hh:nn", DT(1899, 12, 30, 23, 0), 0, 0, "Up", "00:00", 1, 0, none},
      {"1 2 in the AM half is 12 AM", xqDTEdtTime, "hh:nn am/pm", DT(1899, 12, 30, 9, 30), 0, 0, "1 2", "12:30 am",
       2, 0, none},
      {"3 in the PM half is 15", xqDTEdtTime, "hh:nn am/pm", DT(1899, 12, 30, 15, 30), 0, 0, "3", "03:30 pm", 2, 0,
       none},
      {"P switches to PM", xqDTEdtTime, "hh:nn am/pm", DT(1899, 12, 30, 9, 30), 0, 0, "Right Right P", "09:30 pm", 3,
       0, none},
      {"A switches back, a/p", xqDTEdtTime, "hh:nn a/p", DT(1899, 12, 30, 21, 30), 0, 0, "Right Right A", "09:30 a",
       3, 0, none},
      {"End on a time moves to AM/PM", xqDTEdtTime, "h:nn ampm", DT(1899, 12, 30, 9, 30), 0, 0, "End", "9:30 AM", 3,
       0, none},
      {"24-hour hours: 2 then 5 beeps", xqDTEdtTime, "hh:nn", DT(1899, 12, 30, 9, 30), 0, 0, "2 5", "2:30", 1, 1,
       none},
  };
  for (const TScriptRow& r : rows) {
    SCOPED_TRACE(r.Name);
    Picker->Interval()->MinutesInterval = std::string(r.Name).find("15 interval") != std::string::npos ||
                                                  std::string(r.Name).find("rounds down") != std::string::npos ||
                                                  std::string(r.Name).find("gives 45") != std::string::npos
                                              ? 15
                                              : 1;
    Picker->Interval()->RoundMinutes = Picker->Interval()->MinutesInterval == 15;
    Picker->CalendarAttributes()->FirstDayOfWeek = xqdowSunday;
    Prepare(r.Kind, r.Format, r.Value, r.Min, r.Max);
    const Integer beeps = Dialogs->BeepCount();
    Press(r.Keys);
    EXPECT_EQ(Picker->Text(), r.Text);
    EXPECT_EQ(Picker->CurrentPart(), r.Part);
    EXPECT_EQ(Dialogs->BeepCount() - beeps, r.Beeps);
    if (r.Expected != none) {
      EXPECT_DOUBLE_EQ(Picker->Value(), r.Expected);
    }
    Other->SetFocus();
  }
}

TEST_F(PickerKeysTest, AmPmLettersWithTheSameInitial) {
  TFormatSettings s;
  s.TimeAMString = "Vm";
  s.TimePMString = "Vn";
  ScopedFormatSettings scope(s);
  Prepare(xqDTEdtTime, "hh:nn ampm", DT(1899, 12, 30, 9, 30));
  Press("Right Right X");
  EXPECT_EQ(Picker->Text(), "09:30 Vn");
  Press("Q");
  EXPECT_EQ(Picker->Text(), "09:30 Vm");
}

TEST_F(PickerKeysTest, ShortDateTimeModeBringsInAndDropsTheTime) {
  Prepare(xqDTEdtDateTime, "", D(2024, 3, 12));
  EXPECT_EQ(Picker->Text(), "3/12/2024");
  EXPECT_EQ(Picker->VisiblePartCount(), 3);
  // Right on the year brings in the time of now and moves to the hour.
  Press("Right Right Right");
  EXPECT_EQ(Picker->Text(), "3/12/2024 12:00:00 PM");
  EXPECT_EQ(Picker->CurrentPart(), 4);
  EXPECT_TRUE(Picker->Modified());
  // Space moves on like Right.
  Press("Space");
  EXPECT_EQ(Picker->CurrentPart(), 5);
  // Delete on a time part keeps the day only, on the last visible part.
  Press("Del");
  EXPECT_EQ(Picker->Text(), "3/12/2024");
  EXPECT_DOUBLE_EQ(Picker->Value(), D(2024, 3, 12));
  EXPECT_EQ(Picker->CurrentPart(), 3);
  // Spinning the hour back to midnight hides the time and selects the last visible part.
  Picker->SetValue(DT(2024, 3, 12, 1));
  Picker->SetCurrentPart(4);
  Press("Down");
  EXPECT_EQ(Picker->Text(), "3/12/2024");
  EXPECT_EQ(Picker->CurrentPart(), 3);
}

TEST_F(PickerKeysTest, ClearingKeys) {
  // Backspace with the whole text selected clears; Delete on a date part clears.
  Prepare(xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15));
  Picker->SelectAll();
  Press("Back");
  EXPECT_EQ(Picker->Text(), "");
  EXPECT_DOUBLE_EQ(Picker->Value(), 0);
  EXPECT_TRUE(Picker->Cleared());
  EXPECT_EQ(Picker->CurrentPart(), 1);

  Prepare(xqDTEdtDateTime, "dd/mm/yyyy hh:nn", DT(2024, 3, 15, 10, 30));
  Press("Right Del");
  EXPECT_EQ(Picker->Text(), "");
  EXPECT_TRUE(Picker->Cleared());

  // An empty picker: the first key shows today (or MinDate when today is earlier) and types into part 1.
  Prepare(xqDTEdtDate, "dd/mm/yyyy", 0);
  Press("Right");
  EXPECT_EQ(Picker->Text(), "12/03/2024");
  EXPECT_EQ(Picker->CurrentPart(), 2);
  Prepare(xqDTEdtDate, "dd/mm/yyyy", 0, D(2024, 3, 13));
  Press("Right");
  EXPECT_EQ(Picker->Text(), "13/03/2024");
  Prepare(xqDTEdtDate, "dd/mm/yyyy", 0);
  Press("2 0");
  EXPECT_EQ(Picker->Text(), "20/03/2024");
  // Up on an empty picker starts from today.
  Prepare(xqDTEdtDate, "dd/mm/yyyy", 0);
  Press("Up");
  EXPECT_EQ(Picker->Text(), "13/03/2024");
}

TEST_F(PickerKeysTest, BoundFieldsAndDelete) {
  Data = std::make_unique<TMemDataSet>();
  Data->FieldDefs()->Add("DT", ftDateTime);
  Data->FieldDefs()->Add("T", ftTime);
  Data->AddRow({Variant(DT(2024, 3, 15, 10, 30)), Variant(DT(2024, 3, 15, 10, 30))});
  Source = new TDataSource(nullptr);
  Source->SetDataSet(Data.get());
  Data->Open();
  Picker->SetDataSource(Source);
  Picker->SetDataField("DT");
  Picker->SetDisplayFormat("hh:nn");  // a time picker on a date-time field
  Picker->SetFocus();
  Press("Del");
  EXPECT_EQ(Picker->Text(), "");
  EXPECT_DOUBLE_EQ(Picker->Value(), D(2024, 3, 15));
  EXPECT_TRUE(Picker->Cleared());

  // A required field: Backspace and Delete never clear it; Delete on a shown time part drops the time.
  Other->SetFocus();
  Data->Cancel();
  Data->FieldByName("DT")->SetRequired(true);
  Picker->SetDisplayFormat("");
  Picker->SetFocus();
  Picker->SelectAll();
  Press("Back");
  EXPECT_EQ(Picker->Text(), "3/15/2024 10:30:00 AM");
  Press("Del");
  EXPECT_EQ(Picker->Text(), "3/15/2024 10:30:00 AM");
  Picker->SetCurrentPart(4);
  Picker->SelectCurrentPart(Picker->Value());
  Press("Del");
  EXPECT_EQ(Picker->Text(), "3/15/2024");
}

// A date typed into an empty bound field: the first key starts from today, and each part typed
// after it stays shown while the field is still empty, so that the next key goes on from it; the
// whole date is written when the focus leaves. An empty field in browse still shows empty.
TEST_F(PickerKeysTest, ADateTypedIntoAnEmptyBoundFieldStaysShownAndIsWrittenWhole) {
  BindToOneRow(ftDate, Null());
  Picker->SetFocus();
  ASSERT_TRUE(Data->FieldByName("DT")->IsNull());
  EXPECT_EQ(Picker->Text(), "");
  const struct {
    const char *Key, *Text;
  } Steps[] = {{"1", "1/12/2024"},   {"2", "12/12/2024"}, {"Slash", "12/12/2024"}, {"2", "12/2/2024"},
               {"4", "12/24/2024"},  {"Slash", "12/24/2024"}, {"2", "12/24/2"},  {"0", "12/24/20"},
               {"2", "12/24/202"},   {"6", "12/24/2026"}};
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Key);
    Press(S.Key);
    EXPECT_EQ(Picker->Text(), S.Text);
  }
  Other->SetFocus();
  EXPECT_EQ(Data->FieldByName("DT")->AsDateTime(), D(2026, 12, 24));
  Data->Cancel();
  EXPECT_TRUE(Data->FieldByName("DT")->IsNull());
  EXPECT_EQ(Picker->Text(), "");
}

// The caret never blinks inside a selected part; an empty bound picker shows it for typing.
TEST_F(PickerKeysTest, TheCaretHidesWhileAPartIsSelectedAndShowsInAnEmptyPicker) {
  auto caretShows = [&] {
    // A column in the text colour as high as the caret's line: glyphs are shorter.
    const TRect fr = Picker->FormattingRect();
    auto px = TGuiDriver::GrabPixels(Picker);
    for (Integer x = fr.Left; x < fr.Right; ++x) {
      bool line = true;
      for (Integer y = fr.Top + 1; y < fr.Top + 12 && line; ++y) line = px.At(x, y) == ColorToRGB(clWindowText);
      if (line) return true;
    }
    return false;
  };
  Prepare(xqDTEdtDate, "", D(2024, 3, 15));
  ASSERT_TRUE(Picker->Focused());
  EXPECT_EQ(Selected(), "3/15/2024");  // the focus selects the whole value
  EXPECT_FALSE(caretShows());
  Press("Right");
  EXPECT_EQ(Selected(), "15");
  EXPECT_FALSE(caretShows());

  BindToOneRow(ftDateTime, Variant(DT(2024, 3, 15, 10, 30)));
  Other->SetFocus();
  Picker->SetFocus();
  EXPECT_FALSE(caretShows());
  Data->Edit();
  Data->FieldByName("DT")->Clear();  // the picker empties and shows its caret
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Picker->Text(), "");
  EXPECT_TRUE(caretShows());
}

TEST_F(PickerKeysTest, DigitRules) {
  Prepare(xqDTEdtDate, "dd/mm/yy", D(2024, 3, 15));
  struct Row {
    Integer Part;
    Integer Digit;
    bool Complete;
  };
  // IsPartComplete: day above 3, month above 1, minute above 5; never a year.
  const Row complete[] = {{1, 3, false}, {1, 4, true}, {2, 1, false}, {2, 2, true}, {3, 9, false}};
  for (const Row& r : complete) {
    Picker->SetCurrentPart(r.Part);
    Picker->DecodeFields();
    EXPECT_EQ(Picker->IsPartComplete(r.Digit), r.Complete) << r.Part << " " << r.Digit;
  }
  Prepare(xqDTEdtTime, "h:nn:ss am/pm", DT(1899, 12, 30, 9, 0));
  Picker->DecodeFields();
  EXPECT_FALSE(Picker->IsPartComplete(1));
  EXPECT_TRUE(Picker->IsPartComplete(2));  // 12-hour clock
  EXPECT_TRUE(Picker->IsTypedValueAllowed(12));
  EXPECT_FALSE(Picker->IsTypedValueAllowed(13));
  Picker->SetCurrentPart(3);
  Picker->DecodeFields();
  EXPECT_TRUE(Picker->IsPartComplete(6));
  EXPECT_TRUE(Picker->IsTypedValueAllowed(59));
  EXPECT_FALSE(Picker->IsTypedValueAllowed(60));
  // To24Hour with an AM/PM token.
  EXPECT_EQ(Picker->To24Hour(9, 12), 0);
  EXPECT_EQ(Picker->To24Hour(9, 11), 11);
  EXPECT_EQ(Picker->To24Hour(15, 3), 15);
  EXPECT_EQ(Picker->To24Hour(15, 12), 12);
  Prepare(xqDTEdtTime, "HH:nn", DT(1899, 12, 30, 15, 0));
  EXPECT_EQ(Picker->To24Hour(15, 3), 3);  // the typed hour stands without AM/PM
  Picker->DecodeFields();
  EXPECT_FALSE(Picker->IsPartComplete(2));
  EXPECT_TRUE(Picker->IsPartComplete(3));
  EXPECT_TRUE(Picker->IsTypedValueAllowed(23));
  EXPECT_FALSE(Picker->IsTypedValueAllowed(24));

  // IsDecadeAllowed: the decade's last year against MinDate (epoch 1950).
  Prepare(xqDTEdtDate, "dd/mm/yy", D(2024, 3, 15), D(2001, 1, 1));
  EXPECT_TRUE(Picker->IsDecadeAllowed(0));   // 2000..2009
  EXPECT_TRUE(Picker->IsDecadeAllowed(4));   // 2040..2049
  EXPECT_FALSE(Picker->IsDecadeAllowed(5));  // 1950..1959
  EXPECT_FALSE(Picker->IsDecadeAllowed(9));
  Picker->SetMinDate(0);
  EXPECT_TRUE(Picker->IsDecadeAllowed(5));

  EXPECT_EQ(ExpandTwoDigitYear(1, 1950), 2001);
  EXPECT_EQ(ExpandTwoDigitYear(49, 1950), 2049);
  EXPECT_EQ(ExpandTwoDigitYear(50, 1950), 1950);
  EXPECT_EQ(ExpandTwoDigitYear(99, 1950), 1999);
  EXPECT_EQ(DaysInMonth(2, 2024), 29);
  EXPECT_EQ(DaysInMonth(2, 1900), 28);
  EXPECT_DOUBLE_EQ(AddMonths(1, D(2024, 1, 31)), D(2024, 2, 29));
  EXPECT_DOUBLE_EQ(AddMonths(-13, D(2024, 1, 31)), D(2022, 12, 31));
  EXPECT_DOUBLE_EQ(AddMonths(12, D(9999, 3, 1)), D(9999, 3, 1));
  EXPECT_THROW(AddMonths(-12, D(1, 3, 1)), EConvertError);
  EXPECT_TRUE(SameOrLaterDay(DT(2024, 3, 1, 1), DT(2024, 3, 1, 23)));
  EXPECT_FALSE(SameOrLaterDay(D(2024, 2, 29), D(2024, 3, 1)));
}

TEST_F(PickerKeysTest, CommitDigitEditByCaretDistance) {
  struct Row {
    const char* Typed;  // the year part's text while the entry is pending
    Integer Caret;      // characters typed
    TDateTime Expected;
  };
  const Row rows[] = {
      {"2024", 0, D(2000, 3, 15)},  // nothing typed: the year of ExpandTwoDigitYear(0)
      {"7", 1, D(2007, 3, 15)},
      {"87", 2, D(1987, 3, 15)},
      {"199", 3, D(199, 3, 15)},
      {"000", 3, D(2024, 3, 15)},  // 0 writes nothing
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Typed);
    Prepare(xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15), D(100, 1, 1));
    Picker->SetCurrentPart(3);
    Picker->SetText("15/03/" + std::string(r.Typed));
    Picker->SetSelStart(6 + r.Caret);
    Picker->SetSelLength(0);
    Picker->StartDigitEntry();
    Picker->CommitDigitEdit();
    EXPECT_DOUBLE_EQ(Picker->Value(), r.Expected);
    EXPECT_FALSE(Picker->DigitEditPending());
    EXPECT_TRUE(Picker->Modified());
    EXPECT_EQ(Picker->SelText(), FormatDateTime("yyyy", r.Expected));
  }
  // The Date getter ends a pending entry too; the day part takes its single digit.
  Prepare(xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15));
  Press("2");
  EXPECT_TRUE(Picker->DigitEditPending());
  EXPECT_DOUBLE_EQ(Picker->PendingValue(), D(2024, 3, 2));
  EXPECT_DOUBLE_EQ(Picker->Date(), D(2024, 3, 2));
  EXPECT_FALSE(Picker->DigitEditPending());
}

// The table of typed dates the window layer's picker is run against too. A refused digit is shown in
// a tip under the field while the focus stays; leaving keeps the date typed before it, and the reason.
TEST_F(PickerKeysTest, TypedDatesAsTheWindowLayersPickerTakesThem) {
  for (const typeddates::TTypedDateCase& c : typeddates::TypedDateCases()) {
    SCOPED_TRACE(c.Keys);
    Prepare(xqDTEdtDate, "m/d/yyyy", D(2026, 3, 15));
    typeddates::TypeDateKeys(c.Keys);
    EXPECT_EQ(Picker->TypingProblemShown(), Picker->TypingProblem());
    Other->SetFocus();
    EXPECT_EQ(Picker->TypingProblem(), c.Problem);
    EXPECT_EQ(Picker->TypingProblemShown(), "");
    EXPECT_EQ(FormatDateTime("m/d/yyyy", Picker->Value()), FormatDateTime("m/d/yyyy", D(c.Year, c.Month, c.Day)));
  }
}

// A refused digit frames the field in red, also after the focus left (the date shown is not the one
// typed); entering the field again starts afresh.
TEST_F(PickerKeysTest, ARefusedDigitFramesTheFieldInRed) {
  Prepare(xqDTEdtDate, "m/d/yyyy", D(2026, 3, 15));
  const COLORREF red = ColorToRGB(clRed);
  const Integer y = Picker->ClientHeight() / 2;
  EXPECT_NE(TGuiDriver::PixelAt(Picker, 0, y), red);
  Press("1 3");
  EXPECT_EQ(TGuiDriver::PixelAt(Picker, 0, y), red);
  Other->SetFocus();
  EXPECT_EQ(TGuiDriver::PixelAt(Picker, 0, y), red);
  EXPECT_DOUBLE_EQ(Picker->Value(), D(2026, 3, 15));
  Picker->SetFocus();
  EXPECT_NE(TGuiDriver::PixelAt(Picker, 0, y), red);
  EXPECT_EQ(Picker->TypingProblem(), "");
}

TEST_F(PickerKeysTest, SelectionKeys) {
  Prepare(xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15));
  Press("S+Right");
  EXPECT_EQ(Selected(), "15/03/2024");
  Press("Right");
  EXPECT_EQ(Selected(), "03");  // from the whole text, part 1 first, then on
  Press("S+Home");
  EXPECT_EQ(Selected(), "15/03/2024");
  Press("F2");
  EXPECT_EQ(Selected(), "03");
}

TEST_F(PickerKeysTest, KeyPressCharacters) {
  // Ctrl+Space on an empty picker takes now.
  Prepare(xqDTEdtDateTime, "dd/mm/yyyy hh:nn", 0);
  Picker->SetText("");
  // Ctrl+Space: the key does nothing itself, its character (a blank, as Windows makes it) fills in now.
  Press("C+Space");
  Picker->Perform(WM_CHAR, ' ', 0);
  EXPECT_EQ(Picker->Text(), "12/03/2024 12:00");
  EXPECT_TRUE(Picker->Modified());
  // Enter commits a pending digit.
  Prepare(xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15));
  Press("2 Enter");
  EXPECT_FALSE(Picker->DigitEditPending());
  EXPECT_EQ(Picker->Text(), "02/03/2024");
  EXPECT_EQ(Selected(), "02");
  // Escape resets to the value at focus entry.
  Press("Up Up Esc");
  EXPECT_EQ(Picker->Text(), "15/03/2024");
  EXPECT_EQ(Selected(), "15/03/2024");
  // An OnKeyPress that eats the character marks the picker modified.
  Prepare(xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15));
  Picker->OnKeyPress = [](TObject*, char& Key) { Key = 0; };
  EXPECT_FALSE(Picker->Modified());
  Press("F2 Enter");
  EXPECT_TRUE(Picker->Modified());
  Picker->OnKeyPress = nullptr;
}

TEST_F(PickerKeysTest, MouseChoosesThePartUnderThePointer) {
  Prepare(xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15));
  Other->SetFocus();
  const Integer left = Picker->FormattingRect().Left;
  const Integer wDay = TextMetrics().TextWidth(Picker->Font()->LogFont(), "15/");
  const Integer wMonth = TextMetrics().TextWidth(Picker->Font()->LogFont(), "15/03/");
  struct Row {
    Integer X;
    Integer Part;
    const char* Selected;
  };
  const Row rows[] = {{left + 2, 1, "15"}, {left + wDay + 2, 2, "03"}, {left + wMonth + 2, 3, "2024"},
                      {Picker->Width() - 40, 3, "2024"}};
  for (const Row& r : rows) {
    TGuiDriver::Click(Picker, r.X, 8);
    EXPECT_TRUE(Picker->Focused());
    EXPECT_EQ(Picker->CurrentPart(), r.Part) << r.X;
    EXPECT_EQ(Selected(), r.Selected) << r.X;
  }
  // A pending digit entry becomes the value at a click.
  TGuiDriver::Click(Picker, left + 2, 8);
  Press("2");
  TGuiDriver::Click(Picker, left + wMonth + 2, 8);
  EXPECT_DOUBLE_EQ(Picker->Value(), D(2024, 3, 2));
  EXPECT_EQ(Picker->Text(), "02/03/2024");
  // A double-click selects everything.
  TGuiDriver::DoubleClick(Picker, left + 2, 8);
  EXPECT_EQ(Selected(), "02/03/2024");
  // A click after the focus went elsewhere, and another at the same place within the double-click
  // time after the focus went elsewhere again (Tab after typing a year): the second press comes as
  // a double click, and the picker takes the focus as at a single press.
  for (const char* Press : {"single", "double"}) {
    Other->SetFocus();
    TGuiDriver::Click(Picker, left + 2, 8);
    EXPECT_TRUE(Picker->Focused()) << Press;
  }
}

TEST_F(PickerKeysTest, CutAndPaste) {
  Prepare(xqDTEdtDate, "dd/mm/yyyy", D(2024, 3, 15));
  Picker->SelectAll();
  Picker->CutToClipboard();
  EXPECT_EQ(Clipboard()->AsText(), "15/03/2024");
  EXPECT_EQ(Picker->Text(), "");
  EXPECT_TRUE(Picker->Cleared());
  EXPECT_TRUE(Picker->Modified());

  struct Row {
    TxqDTEditDataType Kind;
    const char* Format;
    const char* Pasted;
    const char* Text;
    Integer Beeps;
  };
  const Row rows[] = {
      {xqDTEdtDate, "mm/dd/yyyy", "4/30/2024", "04/30/2024", 0},
      {xqDTEdtDateTime, "mm/dd/yyyy hh:nn", "4/30/2024 5:15 PM", "04/30/2024 17:15", 0},
      {xqDTEdtTime, "hh:nn", "5:15 PM", "17:15", 0},
      {xqDTEdtDate, "mm/dd/yyyy", "not a date", "03/15/2024", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Pasted);
    Prepare(r.Kind, r.Format, r.Kind == xqDTEdtTime ? DT(1899, 12, 30, 9) : D(2024, 3, 15));
    Clipboard()->SetAsText(r.Pasted);
    const Integer beeps = Dialogs->BeepCount();
    Press("S+Ins");
    EXPECT_EQ(Picker->Text(), r.Text);
    EXPECT_EQ(Dialogs->BeepCount() - beeps, r.Beeps);
  }
  // Ctrl+V pastes through the same parsing.
  Prepare(xqDTEdtDate, "mm/dd/yyyy", D(2024, 3, 15));
  Clipboard()->SetAsText("5/1/2024");
  Press("C+V");
  EXPECT_EQ(Picker->Text(), "05/01/2024");
  // A paste outside the limits: the value and the text go back; the error reaches the handler.
  Prepare(xqDTEdtDate, "mm/dd/yyyy", D(2024, 3, 15), 0, D(2024, 12, 31));
  Clipboard()->SetAsText("1/1/2025");
  Picker->PasteFromClipboard();
  EXPECT_EQ(Picker->Text(), "03/15/2024");
  EXPECT_DOUBLE_EQ(Picker->Value(), D(2024, 3, 15));
  EXPECT_NE(Dialogs->TranscriptText().find("Date exceeds maximum of 12/31/2024"), std::string::npos)
      << Dialogs->TranscriptText();
}

}  // namespace

namespace {

// The picker as the in-place editor of a grid cell: keys that leave the cell reach the grid.
class PickerInGridTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Clock_.SetNow(DT(2024, 3, 12, 12));
    Form = new TForm(Application);
    Form->SetBounds(100, 100, 500, 300);
    Grid = new TStringGrid(Form);
    Grid->SetParent(Form);
    Grid->SetBounds(0, 0, 480, 250);
    Grid->SetColCount(4);
    Grid->SetRowCount(6);
    Grid->OnKeyDown = [this](TObject*, Word& Key, TShiftState) { GridKeys.push_back(Key); };
    Picker = new TKeyPicker(Grid);
    Picker->SetParent(Grid);
    Picker->SetBounds(70, 30, 150, 20);
    Picker->SetUnboundDataType(xqDTEdtDate);
    Picker->SetDisplayFormat("dd/mm/yyyy");
    Form->Show();
    Grid->SetCol(1);
    Grid->SetRow(1);
  }
  void TearDown() override {
    delete Form;
    GuiTest::TearDown();
  }
  TForm* Form = nullptr;
  TStringGrid* Grid = nullptr;
  TKeyPicker* Picker = nullptr;
  std::vector<Word> GridKeys;
};

TEST_F(PickerInGridTest, KeysThatLeaveTheCell) {
  struct Row {
    const char* Name;
    bool AlwaysShowEditor;
    Integer Part;  // 0: the whole text selected
    const char* Keys;
    bool GridFocused;
    Integer Col, GridRow;
  };
  const Row rows[] = {
      {"Right on the last part leaves with always-show-editor", true, 3, "Right", true, 3, 2},
      {"Right on the last part stays without it", false, 3, "Right", false, 2, 2},
      {"Right inside the text stays", true, 1, "Right", false, 2, 2},
      {"Ctrl+Right always leaves with always-show-editor", true, 1, "C+Right", true, 3, 2},
      {"Left at the start leaves", true, 1, "Left", true, 1, 2},
      {"Up with the whole text selected moves the row", false, 0, "Up", true, 2, 1},
      {"Down with a part selected spins the part", false, 1, "Down", false, 2, 2},
      {"Ctrl+Down moves the row", false, 1, "C+Down", true, 2, 3},
      {"Page Down goes to the grid", false, 1, "PgDn", true, 2, 5},
      {"Escape while unmodified goes to the grid", false, 1, "Esc", true, 2, 2},
      {"End with the whole text selected stays", true, 0, "End", false, 2, 2},
      {"Home with the whole text selected stays", true, 0, "Home", false, 2, 2},
      {"End on a part stays", true, 1, "End", false, 2, 2},
      {"Ctrl+End leaves for the last cell", true, 1, "C+End", true, 3, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TGridOptions o = Grid->Options();
    if (r.AlwaysShowEditor) o.Include(goAlwaysShowEditor);
    else o.Exclude(goAlwaysShowEditor);
    Grid->SetOptions(o);
    Grid->SetCol(2);
    Grid->SetRow(2);
    Picker->SetValue(D(2024, 3, 15));
    Picker->SetFocus();
    Picker->SetModified(false);
    if (r.Part == 0) {
      Picker->SelectAll();
    } else {
      Picker->SetCurrentPart(r.Part);
      Picker->SelectCurrentPart(Picker->Value());
    }
    std::string keys = r.Keys;
    if (keys == "PgDn") TGuiDriver::PressKey(VK_NEXT);
    else if (keys == "Esc") TGuiDriver::PressKey(VK_ESCAPE);
    else for (const TKeyStroke& k : ParseKeys(keys)) TGuiDriver::PressKey(k.VK, k.Shift);
    EXPECT_EQ(Grid->Focused(), r.GridFocused);
    EXPECT_EQ(Grid->Col(), r.Col);
    EXPECT_EQ(Grid->Row(), r.GridRow);
  }
}

TEST_F(PickerInGridTest, OtherKeysReachTheGridsEventAndF2SelectsPartOne) {
  Picker->SetValue(D(2024, 3, 15));
  Picker->SetFocus();
  Picker->SetCurrentPart(2);
  Picker->SelectCurrentPart(Picker->Value());
  GridKeys.clear();
  TGuiDriver::PressKey('5');
  EXPECT_EQ(GridKeys, std::vector<Word>{'5'});
  EXPECT_EQ(Picker->Text(), "15/05/2024");
  TGuiDriver::PressKey(VK_F2);
  EXPECT_EQ(Picker->CurrentPart(), 1);
  EXPECT_EQ(Picker->SelText(), "15");
  EXPECT_TRUE(Picker->Focused());
  // Enter goes to the grid.
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_TRUE(Grid->Focused());
}

}  // namespace
