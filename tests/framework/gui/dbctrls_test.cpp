#include "GuiTestSupport.h"
#include "framework/gui/DBCtrls.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

class DBMemoTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Data = std::make_unique<TMemDataSet>();
    Data->FieldDefs()->Add("ID", ftInteger);
    Data->FieldDefs()->Add("Name", ftString, 20);
    Data->AddRow({Variant(1), Variant("Ann")});
    Data->AddRow({Variant(2), Variant("Bob")});
    Source = new TDataSource(Application);
    Source->SetDataSet(Data.get());
    Form = new TForm(Application);
    Memo = new TDBMemo(Form);
    Memo->SetParent(Form);
    Memo->SetDataSource(Source);
    Memo->SetDataField("Name");
    Other = new TEdit(Form);
    Other->SetParent(Form);
    Other->SetTop(60);
    Form->Show();
    Data->Open();
  }
  void TearDown() override {
    delete Form;
    delete Source;
    Data.reset();
    GuiTest::TearDown();
  }
  std::unique_ptr<TMemDataSet> Data;
  TDataSource* Source = nullptr;
  TForm* Form = nullptr;
  TDBMemo* Memo = nullptr;
  TEdit* Other = nullptr;
};

TEST_F(DBMemoTest, ShowsTheFieldEditsThroughTheLinkAndPostCollectsThePendingText) {
  EXPECT_EQ(Memo->Text(), "Ann");
  EXPECT_TRUE(Memo->ReadOnly);  // as an edit, until the field is being edited
  Memo->SetFocus();
  TGuiDriver::PressKey(VK_END);
  TGuiDriver::TypeText("e");
  EXPECT_EQ(Data->State(), dsEdit);
  EXPECT_EQ(Memo->Text(), "Anne");
  EXPECT_EQ(Data->FieldByName("Name")->AsString(), "Ann");  // nothing written yet
  Data->Post();
  EXPECT_EQ(Data->FieldByName("Name")->AsString(), "Anne");

  // Scrolling shows the next record; Escape throws typing away.
  Data->Next();
  EXPECT_EQ(Memo->Text(), "Bob");
  TGuiDriver::TypeText("x");
  EXPECT_NE(Memo->Text(), "Bob");
  TGuiDriver::PressKey(VK_ESCAPE);
  EXPECT_EQ(Memo->Text(), "Bob");
  Data->Cancel();

  // Leaving the memo writes its text into the field (the record stays in edit).
  TGuiDriver::PressKey(VK_END);
  TGuiDriver::TypeText("by");
  Other->SetFocus();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Data->FieldByName("Name")->AsString(), "Bobby");
  Data->Post();
}

TEST_F(DBMemoTest, ReadOnlyMemosAndClosedDataSetsEditNothing) {
  Memo->SetReadOnly(true);
  Memo->SetFocus();
  Integer beeps = Dialogs->BeepCount();
  TGuiDriver::TypeText("z");
  EXPECT_EQ(Data->State(), dsBrowse);
  EXPECT_EQ(Memo->Text(), "Ann");
  EXPECT_EQ(Dialogs->BeepCount(), beeps + 1);  // the read-only edit refused the key

  Data->Close();
  EXPECT_EQ(Memo->Text(), "");
  EXPECT_EQ(Memo->Field(), nullptr);
  Data->Open();
  EXPECT_EQ(Memo->Field(), Data->FieldByName("Name"));
  EXPECT_EQ(Memo->Text(), "Ann");
}

TEST_F(GuiTest, AMemoWithoutAutoDisplayLoadsItsBlobOnEnterAndNeverWritesThePlaceholder) {
  TMemDataSet data;
  data.FieldDefs()->Add("ID", ftInteger);
  data.FieldDefs()->Add("Notes", ftMemo);
  data.AddRow({Variant(1), Variant("first note")});
  data.AddRow({Variant(2), Variant("second note")});
  auto* source = new TDataSource(Application);
  source->SetDataSet(&data);
  auto* form = new TForm(Application);
  auto* memo = new TDBMemo(form);
  memo->SetParent(form);
  memo->SetAutoDisplay(false);
  memo->SetDataSource(source);
  memo->SetDataField("Notes");
  form->Show();
  data.Open();
  TField* notes = data.FieldByName("Notes");
  EXPECT_EQ(memo->Text(), "(" + notes->DisplayLabel() + ")");
  EXPECT_FALSE(memo->MemoLoaded());
  // With the record in edit, typing into the placeholder changes nothing and writes nothing.
  memo->SetFocus();
  data.Edit();
  TGuiDriver::TypeText("xy");
  TGuiDriver::PressKey(VK_DELETE);
  EXPECT_EQ(memo->Text(), "(" + notes->DisplayLabel() + ")");
  data.Post();
  EXPECT_EQ(notes->AsString(), "first note");
  // Enter loads the blob; then it edits as usual.
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_TRUE(memo->MemoLoaded());
  EXPECT_EQ(memo->Text(), "first note");
  TGuiDriver::PressKey(VK_END, {ssCtrl});
  TGuiDriver::TypeText("!");
  data.Post();
  EXPECT_EQ(notes->AsString(), "first note!");
  // Another record shows its placeholder again; a double click loads it too.
  data.Next();
  EXPECT_FALSE(memo->MemoLoaded());
  TGuiDriver::DoubleClick(memo);
  EXPECT_EQ(memo->Text(), "second note");
  // Switching AutoDisplay on loads at once.
  data.First();
  EXPECT_FALSE(memo->MemoLoaded());
  memo->SetAutoDisplay(true);
  EXPECT_EQ(memo->Text(), "first note!");
  delete form;
  delete source;
}

}  // namespace
