// The individual user's return date on real table files: a date-time picker placed as the own-status
// screen places it, on the data module's board table, picked from its drop-down calendar.
#include <unistd.h>

#include <cmath>

#include "AppFolderFixture.h"
#include "controls/picker/xqdbdatetimepicker.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Forms.h"
#include "framework/os/InstanceRegistry.h"
#include "individual/uKestrinDataModule.h"
#include "tests/support/InstanceNamespace.h"

namespace returndate_picker_test {
namespace {

using namespace apptest;
using individual::Tdm1;

class ReturnDatePickerTest : public DataModuleTest<Tdm1> {
 protected:
  void SetUp() override {
    SetInstanceNamespace("IOBTests-" + std::to_string(getpid()));
    InitApplication();
    SetScreenSize(1024, 768);
    TGuiDriver::Reset();
    DataModuleTest<Tdm1>::SetUp();
    if (HasFatalFailure()) return;
    Dm->OpenTables();
    Dm->mainTblAbrelo1->Append();
    Dm->mainTblAbrelo1->FieldByName("EmpName")->SetAsString("Ann Peel");
    Dm->mainTblAbrelo1->FieldByName("Logon")->SetAsString("APEEL");
    Dm->mainTblAbrelo1->Post();

    Form = new TForm(Application);
    Form->SetBounds(100, 100, 400, 200);
    Other = new TEdit(Form);
    Other->SetParent(Form);
    Other->SetBounds(10, 100, 100, 21);
    // As the own-status screen places it.
    Picker = new TxqDBDateTimePicker(Form);
    Picker->SetParent(Form);
    Picker->SetBounds(120, 30, 100, 21);
    Picker->SetDataSource(Dm->dsmainTblAbrelo1);
    Picker->SetDataField("Return_Date");
    Picker->SetEpoch(1950);
    Picker->SetButtonWidth(20);
    Picker->SetShowButton(true);
    Picker->SetBorderStyle(bsNone);
    Picker->AutoSize = false;
    Picker->SetTabStop(false);
    Picker->CalendarAttributes()->FirstDayOfWeek = xqdowSunday;
    Picker->OnCloseUp = [this](TObject*) {
      // The screen's handler: the picked date into the board row, posted at once.
      ClosedDate = Picker->Date();
      ClosedText = Picker->Text();
      TVmxTable* t = Dm->mainTblAbrelo1;
      t->Edit();
      t->FieldByName("Return_Date")->SetAsDateTime(Picker->Date());
      t->Post();
    };
    Form->Show();
  }
  void TearDown() override {
    delete Form;
    DataModuleTest<Tdm1>::TearDown();
    testsupport::EndTestInstanceNamespace();
  }
  // The board row as a new reader of the table sees it.
  TDateTime StoredReturnDate() {
    TVmxTable* t = Dm->summaryTblAbrelo1;
    if (!t->Active()) t->Open();
    t->Refresh();
    t->First();
    return t->FieldByName("Return_Date")->IsNull() ? 0 : t->FieldByName("Return_Date")->AsDateTime();
  }
  void ClickButton() {
    TGuiDriver::Click(Picker->Button(), Picker->Button()->Width() / 2, Picker->Button()->Height() / 2);
  }
  TForm* Form = nullptr;
  TEdit* Other = nullptr;
  TxqDBDateTimePicker* Picker = nullptr;
  TDateTime ClosedDate = -1;
  std::string ClosedText;
};

TEST_F(ReturnDatePickerTest, ADayPickedInTheCalendarReachesTheBoardRow) {
  ASSERT_EQ(StoredReturnDate(), 0);
  ClickButton();
  ASSERT_TRUE(Picker->GetDroppedDown());
  // A null field drops down on today: Monday 7 December 2026.
  EXPECT_DOUBLE_EQ(std::trunc(Picker->Calendar()->Date()), EncodeDate(2026, 12, 7));
  // December 2026, Sunday first: row 2, column 4 is Thursday 17 December.
  const TRect cell = Picker->Calendar()->DayCellRect(2, 4);
  TGuiDriver::Click(Picker->Calendar(), cell.Left + 3, cell.Top + 3);
  EXPECT_FALSE(Picker->GetDroppedDown());
  EXPECT_DOUBLE_EQ(ClosedDate, EncodeDate(2026, 12, 17));
  EXPECT_EQ(ClosedText, "12/17/2026");
  EXPECT_DOUBLE_EQ(StoredReturnDate(), EncodeDate(2026, 12, 17));
  EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();

  // Escape instead: the calendar moved, the row stays as it was.
  ClickButton();
  ASSERT_TRUE(Picker->GetDroppedDown());
  TGuiDriver::PressKey(VK_RIGHT);
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_FALSE(Picker->GetDroppedDown());
  EXPECT_DOUBLE_EQ(ClosedDate, EncodeDate(2026, 12, 17));
  EXPECT_DOUBLE_EQ(StoredReturnDate(), EncodeDate(2026, 12, 17));
  EXPECT_EQ(Picker->Text(), "12/17/2026");
}

}  // namespace
}  // namespace returndate_picker_test
