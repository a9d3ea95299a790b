// A lookup combo whose lookup table is a detail table (a library table with a master source): its
// index searches run on the looked-up field after the master's fields, within the master's rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/tables/Xqtable.h"
#include "controls/lookup/xqdblook.h"
#include "engine/dataset/ComponentFixture.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/Clock.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

using fieldspecs::Spec;

class LookupDetailTest : public comptest::ComponentTest {
 protected:
  void SetUp() override {
    // The virtual clock goes in before the application starts and is removed only after
    // DoneApplication, so the application never runs here without it.
    SetClock(&Clock_);
    InitApplication();
    ComponentTest::SetUp();
    CreateTable("Depts", {Spec("Dept", vftInteger)});
    CreateTable("Staff", {Spec("Name", vftString, 30), Spec("Dept", vftInteger)});
    auto* depts = NewTable("Depts");
    depts->Open();
    for (Integer d : {1, 2, 3}) {
      depts->Append();
      depts->FieldByName("Dept")->SetAsInteger(d);
      depts->Post();
    }
    delete depts;
    auto* staff = NewTable("Staff");
    staff->AddIndex("ByName", "Name", "", {});
    // Dept leads this index and Name follows, so the rows of one department lie together in name
    // order. That is what lets a name be searched within a single master value.
    staff->AddIndex("ByDeptName", "Dept;Name", "", {});
    staff->Open();
    // Department 2 holds only Bob and Cid. Cy in 3 and Ann in 1 are there to be missed: they match
    // typed letters but lie outside the master's rows.
    const struct {
      const char* Name;
      Integer Dept;
    } rows[] = {{"Ann", 1}, {"Bob", 2}, {"Cid", 2}, {"Cy", 3}, {"Eve", 1}};
    for (const auto& r : rows) {
      staff->Append();
      staff->FieldByName("Name")->SetAsString(r.Name);
      staff->FieldByName("Dept")->SetAsInteger(r.Dept);
      staff->Post();
    }
    delete staff;

    // The single master row has Dept 2, and linking Dept to Dept narrows the detail table to that
    // department.
    Master = std::make_unique<TMemDataSet>();
    Master->FieldDefs()->Add("Dept", ftInteger);
    Master->AddRow({Variant(2)});
    Master->Open();
    MasterSource = new TDataSource(Owner.get());
    MasterSource->SetDataSet(Master.get());
    Detail = new TxqTable(Owner.get());
    Detail->SetDatabaseName("TestDb");
    Detail->SetTableName("Staff");
    Detail->SetIndexName("ByDeptName");
    Detail->SetMasterSource(MasterSource);
    Detail->SetMasterFields("Dept");
    Detail->SetDetailFields("Dept");
    Detail->Open();

    Form = new TForm(Application);
    Form->SetBounds(0, 0, 400, 300);
    Combo = new TxqDBLookupCombo(Form);
    Combo->SetParent(Form);
    Combo->SetBounds(10, 10, 150, 21);
    Combo->SetLookupTable(Detail);
    Combo->SetLookupField("Name");
    Combo->ShowMatchText = true;
    Form->Show();
    // Typed keys go to the focused control, so the form must be shown and the combo focused before
    // a test types.
    Combo->SetFocus();
    TGuiDriver::WaitIdle();
  }
  void TearDown() override {
    // The form goes first, because its combo still refers to the detail table. Master is released
    // after the base teardown, since MasterSource was given its address.
    delete Form;
    ComponentTest::TearDown();
    Master.reset();
    DoneApplication();
    SetClock(nullptr);
  }
  // Types the text and moves the clock past the search delay, so the result can be checked at
  // once. Keys sent with PressKey alone do not advance the clock.
  void Type(const std::string& Text) {
    TGuiDriver::TypeText(Text);
    TGuiDriver::Advance(200);  // the search runs 200 ms after the last key
  }

  TVirtualClock Clock_{45000.0, 100000};
  std::unique_ptr<TMemDataSet> Master;
  TDataSource* MasterSource = nullptr;
  TxqTable* Detail = nullptr;
  TForm* Form = nullptr;
  TxqDBLookupCombo* Combo = nullptr;
};

TEST_F(LookupDetailTest, TypingSearchesTheLookedUpFieldWithinTheMastersRows) {
  TGuiDriver::PressKey(VK_F4);
  TGuiDriver::WaitIdle();
  ASSERT_TRUE(Combo->ListVisible());
  // The value order keeps the master's field first and the looked-up field after it.
  EXPECT_EQ(Detail->IndexName(), "ByDeptName.ind");
  EXPECT_EQ(Detail->IndexFieldCount(), 2);

  // The table's index is case-sensitive.
  Type("C");
  EXPECT_EQ(Combo->Text(), "Cid");
  // The completed part is left selected, so the next key typed would replace it.
  EXPECT_EQ(Combo->SelText(), "id");
  // The search moves the lookup table's own cursor, not just the text in the edit.
  EXPECT_EQ(Detail->FieldByName("Name")->AsString(), "Cid");
  EXPECT_EQ(Detail->FieldByName("Dept")->AsInteger(), 2);

  // "Cy" and "Ann" belong to other departments: the search stays within department 2.
  TGuiDriver::PressKey(VK_RIGHT);
  // VK_RIGHT drops the selection and puts the caret at the end; two backspaces then cut "Cid" to
  // "C", and "y" makes "Cy".
  TGuiDriver::PressKey(VK_BACK);
  TGuiDriver::PressKey(VK_BACK);
  Type("y");
  EXPECT_EQ(Combo->Text(), "Cy");
  EXPECT_EQ(Detail->FieldByName("Dept")->AsInteger(), 2);
  Combo->SelectAll();
  Type("A");
  // With no match in the department the text stays as typed, uncompleted, and the cursor stays
  // within department 2.
  EXPECT_EQ(Combo->Text(), "A");
  EXPECT_EQ(Detail->FieldByName("Dept")->AsInteger(), 2);

  Combo->SelectAll();
  Type("B");
  EXPECT_EQ(Combo->Text(), "Bob");
  TGuiDriver::PressKey(VK_RETURN);
  TGuiDriver::WaitIdle();
  EXPECT_FALSE(Combo->ListVisible());
  EXPECT_EQ(Combo->Text(), "Bob");
  // Enter closes the list and takes the completed name as the value, though only "B" was typed.
  EXPECT_EQ(Combo->LookupValue(), "Bob");
}

}  // namespace
