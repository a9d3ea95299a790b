// The incremental search box on the board table: one search after the typing pauses (or at an
// Enter typed before that), the found name completed in its stored letter case, keys that do not
// search, the empty box, a missing field, texts the engine must quote, and the warnings for a box
// without data.
#include <gtest/gtest.h>

#include "controls/common/Xqkeycb.h"
#include "tests/controls/FakeFrameworkTable.h"
#include "tests/controls/DbGridFixture.h"

namespace {

class IncrementalSearchTest : public gridtest::DbGridTest {
 protected:
  void SetUp() override {
    DbGridTest::SetUp();
    AddRows({{"Adams", "In", "", "", "", ""},
             {"Smith", "In", "", "", "", ""},
             {"Smythe", "In", "", "", "", ""},
             {"O'Neil \"Bud\"", "In", "", "", "", ""}});
    Grid->SetVisible(false);
    Box = new TxqIncrementalSearch(Form);
    Box->SetName("xqIncrementalSearch1");
    Box->SetParent(Form);
    Box->SetBounds(10, 10, 200, 21);
    Box->SetDataSource(Source);
    Box->SearchField = "EmpName";
    Box->ShowMatchText = true;
    Box->OnAfterSearch = [this](TObject*, bool Found) { Searches.push_back(Found); };
    Table->Open();
    ShowForm();
    Box->SetFocus();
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
  std::string Current() { return Table->FieldByName("EmpName")->AsString(); }

  TxqIncrementalSearch* Box = nullptr;
  std::vector<bool> Searches;
};

TEST_F(IncrementalSearchTest, QuickTypingSearchesOnceAndCompletesInTheStoredCase) {
  Type("s");
  Advance(120);
  Type("m");
  Advance(199);
  EXPECT_TRUE(Searches.empty());
  EXPECT_EQ(Current(), "Adams");
  Advance(1);
  EXPECT_EQ(Searches, std::vector<bool>{true});
  EXPECT_EQ(Current(), "Smith");
  EXPECT_EQ(Box->Text(), "Smith");
  EXPECT_EQ(Box->SelStart(), 2);
  EXPECT_EQ(Box->SelLength(), 3);
  // The next letter replaces the selection and searches again.
  Type("y");
  Advance(200);
  EXPECT_EQ(Current(), "Smythe");
  EXPECT_EQ(Box->Text(), "Smythe");
  // Backspace removes the completion and does not search.
  TGuiDriver::PressKey(VK_BACK);
  Advance(400);
  EXPECT_EQ(Searches.size(), 2u);
  EXPECT_EQ(Box->Text(), "Smy");
}

// Enter typed before the timer's pause is over (the search dialog's letters and Enter typed fast):
// the waiting search runs at once, before the form's default button acts on the record, and the
// timer does not search the same text again. Enter with no search waiting searches nothing.
TEST_F(IncrementalSearchTest, EnterRunsTheWaitingSearchBeforeTheDefaultButton) {
  auto* Ok = new TButton(Form);
  Ok->SetParent(Form);
  Ok->SetBounds(10, 40, 75, 25);
  Ok->SetDefault(true);
  std::vector<std::string> AtClick;
  Ok->OnClick = [&](TObject*) { AtClick.push_back(Current()); };
  Type("smy");
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(AtClick, std::vector<std::string>{"Smythe"});
  EXPECT_EQ(Searches, std::vector<bool>{true});
  EXPECT_EQ(Box->Text(), "Smythe");
  Advance(400);
  EXPECT_EQ(Searches.size(), 1u);
  TGuiDriver::PressKey(VK_RETURN);
  EXPECT_EQ(AtClick, (std::vector<std::string>{"Smythe", "Smythe"}));
  EXPECT_EQ(Searches.size(), 1u);
  // Fast typing rolls from the last letter onto Enter: the letter's key is still down (its timer
  // has not started) when Enter comes, and Enter still searches for it.
  Box->Clear();
  Type("sm");
  Advance(400);
  EXPECT_EQ(Current(), "Smith");
  TGuiDriver::KeyDown('Y');
  TGuiDriver::PressKey(VK_RETURN);
  TGuiDriver::KeyUp('Y');
  Advance(400);
  EXPECT_EQ(AtClick, (std::vector<std::string>{"Smythe", "Smythe", "Smythe"}));
  EXPECT_EQ(Searches.size(), 3u);
}

TEST_F(IncrementalSearchTest, AnEmptiedBoxGoesToTheFirstRecordWithoutTheEvent) {
  Box->ShowMatchText = false;
  Type("smy");
  Advance(200);
  EXPECT_EQ(Current(), "Smythe");
  Box->SelectAll();
  TGuiDriver::PressKey(VK_DELETE);
  Advance(200);
  EXPECT_EQ(Box->Text(), "");
  EXPECT_EQ(Current(), "Adams");
  EXPECT_EQ(Searches.size(), 1u);
}

TEST_F(IncrementalSearchTest, AMissingFieldAnswersFalseWithoutMoving) {
  Box->SearchField = "NoSuchField";
  Table->Last();
  Type("a");
  Advance(200);
  EXPECT_EQ(Searches, std::vector<bool>{false});
  EXPECT_EQ(Current(), "O'Neil \"Bud\"");
}

TEST_F(IncrementalSearchTest, TheIndexNamesTheFieldWhenSearchFieldIsEmpty) {
  Table->Close();
  Table->IndexDefs()->Add("Namesidx.ind", "EmpName", TIndexOptions{});
  Table->SetIndexName("Namesidx.ind");
  Table->Open();
  Box->SearchField.clear();
  EXPECT_EQ(Box->GetSearchFieldName(), "EmpName");
  // The index compares with case: so does the search.
  Type("smy");
  Advance(200);
  EXPECT_EQ(Searches, std::vector<bool>{false});
  Box->Clear();
  Type("Smy");
  Advance(200);
  EXPECT_EQ(Current(), "Smythe");
}

TEST_F(IncrementalSearchTest, TextsTheEngineMustQuoteFindOnlyWhatIsStored) {
  for (const char* text : {"\"", "*", "?", ";", "\\", "a*"}) {
    SCOPED_TRACE(text);
    Box->Clear();
    Table->First();
    Searches.clear();
    Type(text);
    Advance(200);
    EXPECT_EQ(Searches, std::vector<bool>{false});
    EXPECT_EQ(Current(), "Adams");
  }
  Box->Clear();
  Searches.clear();
  Type("o'neil \"b");
  Advance(200);
  EXPECT_EQ(Searches, std::vector<bool>{true});
  EXPECT_EQ(Current(), "O'Neil \"Bud\"");
  EXPECT_EQ(Box->Text(), "O'Neil \"Bud\"");
}

// A table of the framework's database layer, under its class name.
class TBDEDataSet : public TFakeFrameworkTable {
  FW_CLASS(TBDEDataSet, TFakeFrameworkTable)
 public:
  using TFakeFrameworkTable::TFakeFrameworkTable;
};

// The framework's tables search their current index: a dBase table's expression index by the
// nearest key of one field (a text that field cannot hold ends the search without the event),
// any other index by the library's nearest-key search at the search field's place in it.
TEST_F(IncrementalSearchTest, FrameworkTablesSearchTheirCurrentIndex) {
  auto* bde = new TBDEDataSet(Form);
  bde->FieldDefs()->Add("No", ftInteger);
  bde->FieldDefs()->Add("Boss", ftString, 20);
  bde->AddRow({Variant(1), Variant("Ann")});
  bde->AddRow({Variant(2), Variant("Bob")});
  bde->AddRow({Variant(5), Variant("Cy")});
  bde->Defs.Add("ByUpper", "", {ixExpression});
  bde->Defs.Items(0)->Expression = "UPPER(BOSS)";
  bde->CaseInsensitive = true;
  bde->Open();
  auto* source = new TDataSource(Form);
  source->SetDataSet(bde);
  Box->SetDataSource(source);
  struct {
    const char* Name;
    const char* Table;
    const char* Index;      // the current index's fields
    const char* IndexName;  // its definition
    const char* SearchField;
    const char* Typed;
    std::vector<bool> Searches;
    const char* Call;
    const char* Found;
  } const cases[] = {
      {"expression index", "STAFF.DBF", "Boss", "ByUpper", "", "bo", {true}, "FindNearest bo", "Bob"},
      {"expression index, no such key", "staff.dbf", "Boss", "ByUpper", "Boss", "bz", {false}, "FindNearest bz", "Cy"},
      {"a text the field cannot hold", "staff.dbf", "No", "ByUpper", "No", "x", {}, "", "Ann"},
      {"a plain index", "staff.db", "Boss", "", "Boss", "c", {true}, "Locate Boss", "Cy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    bde->Table = c.Table;
    bde->Index = c.Index;
    bde->IndexNameValue = c.IndexName;
    Box->SearchField = c.SearchField;
    bde->First();
    bde->Log.clear();
    Searches.clear();
    Box->Clear();
    Type(c.Typed);
    Advance(200);
    EXPECT_EQ(Searches, c.Searches);
    EXPECT_EQ(bde->Log.empty() ? std::string() : bde->Log.back(), c.Call);
    EXPECT_EQ(bde->FieldByName("Boss")->AsString(), c.Found);
  }
  Box->SetDataSource(Source);
}

TEST_F(IncrementalSearchTest, ABoxWithoutDataWarns) {
  Box->SetDataSource(nullptr);
  Dialogs->Expect("DataSource not defined - object xqIncrementalSearch1", mrOk);
  Type("a");
  EXPECT_EQ(Dialogs->Pending(), 0u);
  auto* empty = new TDataSource(Owner.get());
  Box->SetDataSource(empty);
  Dialogs->Expect("Dataset not defined for DataSource", mrOk);
  Type("b");
  EXPECT_EQ(Dialogs->Pending(), 0u);
  Advance(300);
  EXPECT_TRUE(Searches.empty());
}

}  // namespace
