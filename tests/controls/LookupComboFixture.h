// Shared fixture of the lookup combo tests: the programs' folder (board rows and BackAt.dat with its
// 24 preset times) on a database component, and a form holding the receptionist's return-time combo
// luBackAt set as the board sets it: the board table's source, "Back_At", BackAt.dat's table
// component, "ReturnTime", 15 rows, left-aligned, ShowMatchText, no UseTFields, the lookup table
// opened before each drop-down and closed at close-up.
#pragma once

#include <string>
#include <vector>

#include "controls/lookup/xqdblook.h"
#include "tests/controls/DbGridFixture.h"

namespace looktest {

class LookupComboTest : public gridtest::DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    BackAt = new TVmxTable(Owner.get());
    BackAt->SetDatabaseName("BoardDb");
    BackAt->SetTableName("BackAt.dat");
    AddRows({{"Adams", "Lunch", "?", "", "Sales", "1"},
             {"Baker", "Lunch", "12:30 pm", "", "Sales", "2"},
             {"Clark", "In", "", "", "Office", "3"}});
    Grid->SetVisible(false);
    Combo = new TxqDBLookupCombo(Form);
    Combo->SetName("luBackAt");
    Combo->SetParent(Form);
    Combo->SetBounds(100, 40, 120, 21);
    Other = new TEdit(Form);
    Other->SetName("edOther");
    Other->SetParent(Form);
    Other->SetBounds(400, 300, 80, 21);
    Table->Open();
    Combo->SetDataSource(Source);
    Combo->SetDataField("Back_At");
    Combo->SetLookupTable(BackAt);
    Combo->SetLookupField("ReturnTime");
    Combo->DropDownCount = 15;
    Combo->DropDownAlignment = taLeftJustify;
    Combo->AutoDropDown = false;
    Combo->SetShowButton(true);
    Combo->OrderByDisplay = false;
    Combo->SetUseTFields(false);
    Combo->AllowClearKey = false;
    Combo->ShowMatchText = true;
    Combo->OnBeforeDropDown = [this](TObject*) {
      Log.push_back("before");
      BackAt->Open();
    };
    Combo->OnDropDown = [this](TObject*) { Log.push_back("dropdown"); };
    Combo->OnCloseUp = [this](TObject*, TDataSet*, TDataSet* Fill, bool Modified) {
      Log.push_back(std::string("closeup ") + (Modified ? "modified" : "unchanged") + (Fill ? "" : " nofill"));
      BackAt->Close();
    };
    ShowForm();
  }

  // Keeps the first N preset times (N <= 24), or adds times up to N rows.
  void ResizeBackAt(Integer N) {
    BackAt->Open();
    while (BackAt->RecordCount() > N) {
      BackAt->Last();
      BackAt->Delete();
    }
    const Integer count = BackAt->RecordCount();
    for (Integer i = count; i < N; ++i) {
      BackAt->Append();
      BackAt->FieldByName("ReturnTime")->SetAsString("9:" + std::to_string(10 + i) + " pm");
      BackAt->Post();
    }
    BackAt->Close();
  }

  void Key(Word VK, TShiftState Shift = {}) {
    TGuiDriver::PressKey(VK, Shift);
    TGuiDriver::WaitIdle();
  }
  void Type(const std::string& Text) {
    TGuiDriver::TypeText(Text);
    TGuiDriver::WaitIdle();
  }
  void Advance(Integer Ms) {
    TGuiDriver::Advance(Ms);
    TGuiDriver::WaitIdle();
  }
  // Focuses the combo on the board row of Name and drops the list down with F4.
  void OpenOn(const std::string& Name) {
    ASSERT_TRUE(Table->Locate("EmpName", Variant(Name), {}));
    Combo->SetFocus();
    TGuiDriver::WaitIdle();
    Key(VK_F4);
    ASSERT_TRUE(Combo->ListVisible());
  }
  std::string BackAtOf(const std::string& Name) {
    TVmxTable* t = new TVmxTable(Owner.get());
    t->SetDatabaseName("BoardDb");
    t->SetTableName("Abrelo.dat");
    t->Open();
    std::string v = t->Locate("EmpName", Variant(Name), {}) ? t->FieldByName("Back_At")->AsString() : "<none>";
    t->Close();
    delete t;
    return v;
  }
  // The data row of the list's current record.
  std::string ListRecord() { return BackAt->Active() ? BackAt->FieldByName("ReturnTime")->AsString() : "<closed>"; }

  TVmxTable* BackAt = nullptr;
  TxqDBLookupCombo* Combo = nullptr;
  TEdit* Other = nullptr;
  std::vector<std::string> Log;
};

}  // namespace looktest
