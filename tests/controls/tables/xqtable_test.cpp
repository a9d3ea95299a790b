// The library's data sets on engine tables: class names, text and callback filters, tables opened
// from SQL, the refused query by example and stored procedure, key searches, ranges, index choice,
// picture masks before posting, lookup fields and the record search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqlocate.h"
#include "controls/tables/Xqqbe.h"
#include "controls/tables/Xqquery.h"
#include "controls/tables/Xqtable.h"
#include "controls/tables/xqfilter.h"
#include "controls/tables/xqstorep.h"
#include "engine/dataset/ComponentFixture.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Lists.h"

namespace {

using comptest::ErrorOf;
using fieldspecs::Spec;

// Each test starts from a fresh Staff table of five rows, and the name lists expected below depend
// on them: Ann 1 Rome, Bob 2 Oslo, Cid 2 Rome, Dan 3 Oslo, Eve 1 Bonn. Changing a row, or the
// order of appending, changes the expected results and record numbers throughout.
class XqTableTest : public comptest::ComponentTest {
 protected:
  void SetUp() override {
    // The filters' hourglass and the Escape check use the application's screen and message queue.
    InitApplication();
    ComponentTest::SetUp();
    CreateTable("Staff", {Spec("Name", vftString, 30), Spec("Dept", vftInteger), Spec("City", vftString, 20)});
    auto* T = NewTable("Staff");
    T->AddIndex("ByName", "Name", "", {});
    T->AddIndex("ByDeptName", "Dept;Name", "", {});
    T->Open();
    const struct {
      const char* Name;
      Integer Dept;
      const char* City;
    } Rows[] = {{"Ann", 1, "Rome"}, {"Bob", 2, "Oslo"}, {"Cid", 2, "Rome"}, {"Dan", 3, "Oslo"}, {"Eve", 1, "Bonn"}};
    for (const auto& R : Rows) {
      T->Append();
      T->FieldByName("Name")->SetAsString(R.Name);
      T->FieldByName("Dept")->SetAsInteger(R.Dept);
      T->FieldByName("City")->SetAsString(R.City);
      T->Post();
    }
    // The filling table goes away here, so a test begins with no cursor of the fixture's own on
    // Staff.
    delete T;
  }
  // Hands back a closed table owned by Owner, so tests don't delete it. They set filter, index or
  // query first and call Open themselves, because several checks are about what was set before
  // opening.
  TxqTable* NewXqTable(const std::string& TableName = "Staff") {
    auto* T = new TxqTable(Owner.get());
    T->SetDatabaseName("TestDb");
    T->SetTableName(TableName);
    return T;
  }
  // Writes straight into a list the data set already holds, without going through a property
  // setter. L dies on return, which is fine because Assign copies the strings.
  static void SetLines(TStrings* Lines, std::initializer_list<const char*> Texts) {
    TStringList L;
    for (const char* T : Texts) L.Add(T);
    Lines->Assign(&L);
  }
  // Goes through the SetQuery setter, unlike SetLines: giving a table query lines also empties its
  // table name, as TableOpenedFromSqlText checks.
  static void SetQueryLines(TxqTable* T, std::initializer_list<const char*> Texts) {
    TStringList L;
    for (const char* Text : Texts) L.Add(Text);
    T->SetQuery(&L);
  }
  static std::vector<std::string> Names(TDataSet* D) { return Column(D, "Name"); }

  // Expect queues a dialog text with the answer to give. A Pending count of zero afterwards shows
  // that the dialog really appeared, and an empty Transcript shows that none did.
  TScriptedDialogs Dialogs;
};

TEST_F(XqTableTest, ClassNamesOfTheLayer) {
  std::unique_ptr<TDataSet> Sets[] = {std::make_unique<TxqTable>(nullptr), std::make_unique<TxqQuery>(nullptr),
                                      std::make_unique<TxqQBE>(nullptr), std::make_unique<TxqStoredProc>(nullptr)};
  // Paired with Sets by position: Own[I] is the framework class that Sets[I] must claim as an
  // ancestor. The query by example set has no closer one than TDBDataSet.
  const char* Own[] = {"TTable", "TQuery", "TDBDataSet", "TStoredProc"};
  for (size_t I = 0; I < 4; ++I) {
    SCOPED_TRACE(Sets[I]->ClassName());
    EXPECT_TRUE(Sets[I]->InheritsFrom(std::string(Own[I])));
    EXPECT_TRUE(Sets[I]->InheritsFrom(std::string("TDBDataSet")));
    EXPECT_TRUE(Sets[I]->InheritsFrom(std::string("TBDEDataSet")));
    EXPECT_TRUE(InheritsFromClassName(Sets[I]->ClassInfo(), "TBDEDataSet"));
    // This lets index 0 pass either way; the check after the loop settles that the table does
    // convert.
    EXPECT_TRUE(AsFrameworkTable(Sets[I].get()) == nullptr || I == 0);
    EXPECT_NE(GetLookupTableList(Sets[I].get()), nullptr);
  }
  EXPECT_EQ(Sets[0]->ClassName(), "TxqTable");
  EXPECT_NE(AsFrameworkTable(Sets[0].get()), nullptr);
  // The engine's own components stay outside the framework layer.
  TVmxTable Plain(nullptr);
  TVmxQuery PlainQuery(nullptr);
  for (const char* Name : {"TTable", "TQuery", "TDBDataSet", "TBDEDataSet"}) {
    EXPECT_FALSE(Plain.InheritsFrom(std::string(Name))) << Name;
    EXPECT_FALSE(PlainQuery.InheritsFrom(std::string(Name))) << Name;
  }
  EXPECT_EQ(AsFrameworkTable(&Plain), nullptr);
}

// Each case gives one condition twice, in the layer's syntax with bare words as text and in the
// engine's with quoted strings. The engine's own filter serves as the reference, so "Name >= Cid"
// must give Cid, Dan and Eve on both sides.
TEST_F(XqTableTest, ExpressionFilterGivesTheRowsOfTheDataSetsOwnFilter) {
  struct Case {
    const char* Text;
    const char* Engine;
  } Cases[] = {
      {"Dept > 1", "Dept > 1"},
      {"Name = Bob", "Name = 'Bob'"},
      {"City = \"Rome\" AND Dept < 2", "City = 'Rome' AND Dept < 2"},
      {"Dept = 3 OR City = Bonn", "Dept = 3 OR City = 'Bonn'"},
      {"Name >= Cid", "Name >= 'Cid'"},
      {"Name <> Bob AND Name <> Eve", "Name <> 'Bob' AND Name <> 'Eve'"},
  };
  TxqTable* X = NewXqTable();
  TVmxTable* V = NewTable("Staff");
  V->Open();
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Text);
    SetLines(X->xqFilter(), {C.Text});
    X->Open();
    // With an expression filter in force the table no longer counts as sequenced, so its row
    // numbers are not places among the visible rows.
    EXPECT_FALSE(X->IsSequenced());
    V->SetFilter(C.Engine);
    V->SetFiltered(true);
    const std::vector<std::string> Expected = Names(V);
    // Two empty lists would compare equal and prove nothing, so a case must select at least one
    // row.
    EXPECT_FALSE(Expected.empty());
    EXPECT_EQ(Names(X), Expected);
    // Closed again so that the next condition is also set before opening; changing a filter on an
    // open table is tested separately.
    X->Close();
  }
  EXPECT_TRUE(Dialogs.Transcript().empty()) << Dialogs.TranscriptText();
}

TEST_F(XqTableTest, FilterLinesAreJoinedAndARefusedChangeKeepsTheFilter) {
  TxqTable* X = NewXqTable();
  // Trailing blanks and the tab are trimmed, the empty line is skipped, and the following line is
  // joined with AND in parentheses. Of the two rows with Dept 2, Bob and Cid, just Cid is in Rome.
  SetLines(X->xqFilter(), {"Dept = 2 \t", "", "City = Rome"});
  EXPECT_EQ(X->FilterCondition(), "Dept = 2 AND (City = Rome)");
  X->Open();
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Cid"}));

  // A change on the open table applies at once.
  TStringList Lines;
  Lines.Add("Dept = 1");
  X->SetxqFilter(&Lines);
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Eve"}));
  // A refused change says so and keeps the filter in force.
  Dialogs.Expect("Fail to set filter", mrOk);
  Lines.Clear();
  // The AND has no right-hand side, so the text cannot be parsed. The setter reports this in a
  // dialog, not by an exception, and the rows of "Dept = 1" stay.
  Lines.Add("Dept = 1 AND");
  X->SetxqFilter(&Lines);
  EXPECT_EQ(Dialogs.Pending(), 0u);
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Eve"}));
  // Emptied, the filter goes.
  Lines.Clear();
  X->SetxqFilter(&Lines);
  EXPECT_EQ(Names(X).size(), 5u);
  EXPECT_TRUE(X->IsSequenced());
  EXPECT_TRUE(Dialogs.Failures().empty());
}

// Filters add up: a row shows when the expression, the callback, the filters activated by handle
// and the data set's own filter all accept it. The test switches them on and off one at a time to
// see each one's share.
TEST_F(XqTableTest, ExpressionAndCallbackFiltersAllMustAccept) {
  TxqTable* X = NewXqTable();
  // This drops Dan (Dept 3); the callback then drops Bob for Oslo, which leaves Ann, Cid and Eve.
  SetLines(X->xqFilter(), {"Dept < 3"});
  std::vector<std::string> Seen;
  X->SetOnFilter([&](TDataSet* D, bool& Accept) {
    // The handler reads the candidate record.
    Seen.push_back(D->FieldByName("Name")->AsString());
    Accept = D->FieldByName("City")->AsString() != "Oslo";
  });
  X->Open();
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Cid", "Eve"}));
  // Bob is rejected, yet his name was read in the handler, so during the call the candidate is the
  // current record even if it never becomes visible.
  EXPECT_NE(std::find(Seen.begin(), Seen.end(), "Bob"), Seen.end());

  // A second expression filter by handle narrows further.
  auto Block = ParseFilterText("Name <> Eve", X);
  ASSERT_TRUE(Block);
  hDBIFilter H = 0;
  // Adding a filter yields a handle and 0 for success. The filter takes part from ActivateFilter
  // on, and Refresh fetches the rows again under it.
  ASSERT_EQ(X->AddFilter(0, 1, false, &*Block, {}, H), 0);
  ASSERT_EQ(X->ActivateFilter(H), 0);
  X->Refresh();
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Cid"}));
  X->DeactivateFilter(H);
  X->Refresh();
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Cid", "Eve"}));
  // The first drop frees the handle, so dropping it a second time answers NOSUCHFILTER and does no
  // harm.
  EXPECT_EQ(X->DropFilter(H), 0);
  EXPECT_EQ(X->DropFilter(H), DBIERR::NOSUCHFILTER);

  // The data set's own filter still applies on top.
  X->SetFilter("City = 'Rome'");
  X->SetFiltered(true);
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Cid"}));
  X->SetFiltered(false);

  // Removing the event removes its filter.
  X->SetOnFilter({});
  // Bob returns because just the callback had kept him out. Dan stays hidden, as "Dept < 3" is
  // still in force.
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Bob", "Cid", "Eve"}));
}

TEST_F(XqTableTest, FilterBlocksTheLayerRefuses) {
  TxqTable* X = NewXqTable();
  X->Open();
  // Starts at a value other than zero, so that the later check shows a refused AddFilter resetting
  // the handle.
  hDBIFilter H = 7;
  std::vector<Byte> Damaged = {1, 0, 10, 0};
  EXPECT_EQ(X->AddFilter(0, 1, false, &Damaged, {}, H), DBIERR::INVALIDFILTER);
  EXPECT_EQ(H, 0);
  // A block naming a field the table does not have.
  auto Block = ParseFilterText("Dept > 1", X);
  ASSERT_TRUE(Block);
  (*Block)[Block->size() - 1000 + 0] = 'X';
  EXPECT_EQ(X->AddFilter(0, 1, false, &*Block, {}, H), DBIERR::INVALIDFILTER);
  X->Close();
  // A callback without a block is refused too when the table is closed. No block is passed, so the
  // missing cursor is the cause and not a bad expression.
  EXPECT_EQ(X->AddFilter(0, 1, false, nullptr, [](intptr_t, char*) { return true; }, H), DBIERR::NOCURSOR);
}

// A row's number: its place among the rows the table's own filter shows (positions are sequence
// numbers), and its record number while a filter by handle leaves rows out.
TEST_F(XqTableTest, RowNumbersWithAndWithoutAFilterByHandle) {
  TxqTable* X = NewXqTable();
  X->Open();
  X->SetFilter("City = 'Rome'");
  X->SetFiltered(true);
  // Walks the table from the first row to the end and leaves it there; each call starts over with
  // First.
  auto Numbers = [&] {
    std::vector<Integer> N;
    for (X->First(); !X->Eof(); X->Next()) N.push_back(X->RecNo());
    return N;
  };
  EXPECT_TRUE(X->IsSequenced());
  EXPECT_EQ(Numbers(), (std::vector<Integer>{1, 2}));
  auto Block = ParseFilterText("Dept < 3", X);
  ASSERT_TRUE(Block);
  hDBIFilter H = 0;
  ASSERT_EQ(X->AddFilter(0, 1, false, &*Block, {}, H), 0);
  ASSERT_EQ(X->ActivateFilter(H), 0);
  X->Refresh();
  EXPECT_FALSE(X->IsSequenced());
  // "Dept < 3" hides neither Ann nor Cid, so the same two rows show as before. Their numbers still
  // change from 1, 2 to the record numbers 1, 3, since Cid was the third row appended.
  EXPECT_EQ(Numbers(), (std::vector<Integer>{1, 3}));
  X->DeactivateFilter(H);
  X->Refresh();
  EXPECT_TRUE(X->IsSequenced());
  EXPECT_EQ(Numbers(), (std::vector<Integer>{1, 2}));
}

TEST_F(XqTableTest, EscapeStopsACallbackFilterAndTypedKeysStayQueued) {
  // The edit has the focus so that a key left in the queue during the filtering has somewhere to
  // arrive afterwards.
  TForm Form(nullptr);
  auto* Edit = new TEdit(&Form);
  Edit->SetParent(&Form);
  Form.Show();
  Edit->SetFocus();
  {
    auto* T = NewTable("Staff");
    T->Open();
    // Escape takes effect at the hundredth record asked for, which the five Staff rows would never
    // reach. With these 300 the table holds 305.
    for (Integer I = 0; I < 300; ++I) {
      T->Append();
      T->FieldByName("Name")->SetAsString("Z" + std::to_string(1000 + I));
      T->FieldByName("Dept")->SetAsInteger(9);
      T->Post();
    }
    delete T;
  }
  TxqTable* X = NewXqTable();
  X->SetOnFilterOptions({ofoEnabled, ofoCancelOnEscape});
  Integer Asked = 0;
  bool Escaped = false;
  X->SetOnFilter([&](TDataSet*, bool& Accept) {
    ++Asked;
    // Rejecting each record keeps Open searching for a first visible row, so the scan runs on
    // until Escape ends it.
    Accept = false;
  });
  X->OnFilterEscape = [&](TDataSet* D) {
    EXPECT_EQ(D, X);
    Escaped = true;
  };
  // Both keys are queued before Open. The filter's check must take the Escape and leave the
  // letter, which reaches the edit once messages are processed.
  TGuiDriver::QueueKeys(VK_ESCAPE);
  TGuiDriver::QueueText("a");
  X->Open();
  EXPECT_TRUE(Escaped);
  EXPECT_EQ(Asked, 100);
  // Escape switches the callback filter off and does not fail the open, so all 305 rows show.
  EXPECT_FALSE(X->OnFilterOptions().Contains(ofoEnabled));
  EXPECT_EQ(Names(X).size(), 305u);
  Application->ProcessMessages();
  EXPECT_EQ(Edit->Text(), "a");
  X->Close();
  Form.Hide();
}

TEST_F(XqTableTest, TableOpenedFromSqlText) {
  TxqTable* X = NewXqTable();
  // Query lines take the place of a table name, and the reverse holds further down: whichever is
  // set last empties the other.
  SetQueryLines(X, {"SELECT Name, City FROM Staff", "WHERE Dept = 2"});
  EXPECT_EQ(X->TableName(), "");
  // The field information of a closed table comes from running its query.
  X->FieldDefs()->Update();
  // The two selected columns are known although the table stays closed and holds no cursor, so the
  // run for the field information cleans up after itself.
  EXPECT_EQ(X->FieldDefs()->Count(), 2);
  EXPECT_FALSE(X->Active());
  EXPECT_EQ(X->Cursor(), 0);
  X->Open();
  EXPECT_EQ(X->QueryLanguage(), "SQL");
  // The engine's query with the same statement on one line is the reference; the table must give
  // the same rows, Bob and Cid, in the same order.
  auto* Q = new TVmxQuery(Owner.get());
  Q->SetDatabaseName("TestDb");
  Q->SetSQLText(u"SELECT Name, City FROM Staff WHERE Dept = 2");
  Q->Open();
  EXPECT_EQ(Names(X), Names(Q));
  EXPECT_EQ(Names(X).size(), 2u);
  EXPECT_EQ(Column(X, "City"), Column(Q, "City"));
  // A table opened from a query has no index to switch to, so the choice fails quietly.
  EXPECT_FALSE(X->ChooseIndexForFields("Name"));
  X->Close();
  // A table name empties the query.
  X->SetTableName("Staff");
  EXPECT_EQ(X->Query()->Count(), 0);
  X->Open();
  EXPECT_EQ(Names(X).size(), 5u);
}

TEST_F(XqTableTest, QueryByExampleAndStoredProceduresAreRefused) {
  TxqTable* X = NewXqTable();
  // A first line of "query" makes the table treat its lines as query by example. The refusal comes
  // at Open and not when the lines are set, and QueryLanguage still answers afterwards.
  SetQueryLines(X, {"query", "Staff.db | Name |"});
  EXPECT_EQ(ErrorOf([&] { X->Open(); }), "EDatabaseError: Query by example is not supported");
  EXPECT_EQ(X->QueryLanguage(), "QBE");
  TxqQBE QBE(Owner.get());
  QBE.SetDatabaseName("TestDb");
  SetLines(QBE.QBE(), {"Query", "Staff.db | Name |"});
  EXPECT_EQ(ErrorOf([&] { QBE.Open(); }), "EDatabaseError: Query by example is not supported");
  TxqStoredProc Proc(Owner.get());
  Proc.SetDatabaseName("TestDb");
  Proc.StoredProcName = "Anything";
  EXPECT_EQ(ErrorOf([&] { Proc.Open(); }), "EDatabaseError: Stored procedures are not supported");
  EXPECT_EQ(ErrorOf([&] { Proc.ExecProc(); }), "EDatabaseError: Stored procedures are not supported");
}

TEST_F(XqTableTest, FindKeyValuesStaysOnTheKeyAndWarnsOnTooManyValues) {
  TxqTable* X = NewXqTable();
  X->SetIndexName("ByDeptName");
  X->Open();
  // The second argument is the position of the last value to use, not a count: 1 with two values,
  // 0 with one.
  EXPECT_TRUE(X->FindKeyValues({Variant(2), Variant("Cid")}, 1));
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Cid");
  // Already on the key: the table does not move (no scroll events).
  Integer Scrolls = 0;
  X->AfterScroll = [&](TDataSet*) { ++Scrolls; };
  // The text differs in case from the current row's "Cid" and still counts as being on the key.
  EXPECT_TRUE(X->FindKeyValues({Variant(2), Variant("cid")}, 1));
  EXPECT_EQ(Scrolls, 0);
  EXPECT_TRUE(X->FindKeyValues({Variant(3)}, 0));
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Dan");
  EXPECT_EQ(Scrolls, 1);
  // A failed search leaves the table on the row it was on, here Dan.
  EXPECT_FALSE(X->FindKeyValues({Variant(7)}, 0));
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Dan");

  // ByDeptName has two fields and three values are given. This brings up a dialog and a result of
  // false, not an exception, and the index is named with its extension.
  Dialogs.Expect("Table Staff: FindKey has too many lookup values for index ByDeptName.ind", mrOk);
  EXPECT_FALSE(X->FindKeyValues({Variant(1), Variant("Ann"), Variant("x")}, 2));
  EXPECT_EQ(Dialogs.Pending(), 0u);
  EXPECT_TRUE(Dialogs.Failures().empty());
}

TEST_F(XqTableTest, KeySearchesSkipRecordsTheFilterRejects) {
  TxqTable* X = NewXqTable();
  X->SetIndexName("ByName");
  // Bob, Cid and Dan remain. Ann and Eve are still in the index, so a key search can run into them
  // and has to pass over them.
  SetLines(X->xqFilter(), {"Dept > 1"});
  X->Open();
  X->Last();
  EXPECT_FALSE(X->FindKey({"Ann"}));
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Dan");
  EXPECT_TRUE(X->FindKey({"Cid"}));
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Cid");
  // Ann is the first key from "A" on, but the filter rejects her, so the search goes on to Bob.
  X->FindNearest({"A"});
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Bob");
  // No key follows "Zz", so the search ends on the last accepted row. That is Dan, because Eve has
  // Dept 1.
  X->FindNearest({"Zz"});
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Dan");
}

// The order of preference is an exact case-insensitive index, an exact case-sensitive one, then a
// longer index starting with the fields, again case-insensitive first. Field names match whatever
// their case, and "?" means that nothing fits.
TEST_F(XqTableTest, FindIndexForFieldsPrefersExactCaseInsensitiveIndexes) {
  TxqTable* X = NewXqTable();
  TIndexDefs* Defs = X->IndexDefs();
  auto Add = [&](const char* Name, const char* Fields, bool CaseInsensitive) {
    TIndexDef* D = Defs->AddIndexDef();
    D->Name = Name;
    D->Fields = Fields;
    if (CaseInsensitive) D->Options.Include(ixCaseInsensitive);
  };
  Add("LongCI", "Name;Dept", true);
  Add("LongCS", "Name;City", false);
  Add("ExactCS", "Name", false);
  Add("ExactCI", "NAME", true);
  // Marks the hand-made definitions as current, so that the table's real indexes are not read in
  // their place.
  Defs->SetUpdated(true);
  EXPECT_EQ(X->FindIndexForFields("name"), "ExactCI");
  // Deleting from the end leaves the positions of the earlier definitions alone: first ExactCI at
  // 3, then ExactCS at 2.
  Defs->Delete(3);
  EXPECT_EQ(X->FindIndexForFields("Name"), "ExactCS");
  Defs->Delete(2);
  EXPECT_EQ(X->FindIndexForFields("Name"), "LongCI");
  EXPECT_EQ(X->FindIndexForFields("Name;City"), "LongCS");
  EXPECT_EQ(X->FindIndexForFields("City"), "?");
  // The list stands at the start of the index's fields.
  EXPECT_EQ(X->FindIndexForFields("Dept"), "?");
}

TEST_F(XqTableTest, ChooseIndexForFieldsSwitchesToAnIndexStartingWithThem) {
  TxqTable* X = NewXqTable();
  X->Open();
  EXPECT_TRUE(X->ChooseIndexForFields("Dept"));
  EXPECT_EQ(X->IndexName(), "ByDeptName.ind");
  EXPECT_EQ(X->IndexFieldCount(), 2);
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Eve", "Bob", "Cid", "Dan"}));
  // Asking again while a fitting index is already active also succeeds.
  EXPECT_TRUE(X->ChooseIndexForFields("Dept"));
  EXPECT_FALSE(X->ChooseIndexForFields("City"));
  EXPECT_FALSE(X->ChooseIndexForFields(""));
  EXPECT_EQ(TxqTable::GetIndexFieldsOfIndex(X, "ByName.ind"), "Name");
  EXPECT_EQ(TxqTable::GetIndexFieldsOfIndex(X, ""), "");
  EXPECT_TRUE(IndexMapsFields(X, "Dept;Name", true));
  EXPECT_TRUE(IndexMapsFields(X, "dept", true));
  // Name is part of the active index but not its first field, and a list must match from the
  // start.
  EXPECT_FALSE(IndexMapsFields(X, "Name", true));
  // The engine's indexes are case-sensitive.
  EXPECT_FALSE(IndexMapsFields(X, "Dept", false));
  // An unknown field raises an error, whereas a field that merely isn't indexed gives false.
  EXPECT_THROW(IndexMapsFields(X, "Nobody", true), EDatabaseError);
}

TEST_F(XqTableTest, RangesAndTheNarrowingIncrementalSearch) {
  TxqTable* X = NewXqTable();
  X->SetIndexName("ByDeptName");
  X->Open();
  // The bounds give just the leading field, and both ends are included: all rows of Dept 2 and 3
  // show, whatever the name.
  X->SetRange({"2"}, {"3"});
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Bob", "Cid", "Dan"}));
  X->CancelRange();
  EXPECT_EQ(Names(X).size(), 5u);
  // Again the last argument is the position of the last value used, so "x" is ignored. Were it
  // used, the range would start past the key 3, Dan, and hide him.
  X->SetRangeStartKey({"3", "x"}, 0);
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Dan"}));
  X->ResetRange();
  EXPECT_EQ(Names(X).size(), 5u);

  // The incremental search on a narrowing table leaves only the names starting with the text.
  X->SetIndexName("ByName");
  X->SetNarrowSearch(true);
  EXPECT_TRUE(FindValueOnIndex(X, "C", 0));
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Cid"}));
  // Empty text lifts the narrowing that the search for "C" left behind.
  EXPECT_TRUE(FindValueOnIndex(X, "", 0));
  EXPECT_EQ(Names(X).size(), 5u);
  // Without narrowing the search moves to the nearest key.
  X->SetNarrowSearch(false);
  EXPECT_TRUE(FindValueOnIndex(X, "Da", 0));
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Dan");
  EXPECT_EQ(Names(X).size(), 5u);
}

TEST_F(XqTableTest, DetailOfAnEngineMasterTableShowsTheMastersRows) {
  // A master table of plain integers (no auto-increment field); the detail is ordered by the index
  // its index field names pick, led by the linked field.
  CreateTable("Depts", {Spec("Dept", vftInteger)});
  TxqTable* Depts = NewXqTable("Depts");
  Depts->Open();
  for (Integer D : {1, 2, 3}) {
    Depts->Append();
    Depts->FieldByName("Dept")->SetAsInteger(D);
    Depts->Post();
  }
  // Appending leaves the master on its last row, so it goes back to Dept 1 before the detail
  // opens.
  Depts->First();
  auto* Source = new TDataSource(Owner.get());
  Source->SetDataSet(Depts);
  TxqTable* X = NewXqTable();
  X->SetIndexFieldNames("Dept;Name");
  X->SetMasterSource(Source);
  X->SetMasterFields("Dept");
  X->Open();
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Eve"}));
  Depts->Next();
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Bob", "Cid"}));
  // Without a master the link no longer restricts the rows, and all five show in the order of
  // Dept, then Name.
  X->SetMasterSource(nullptr);
  EXPECT_EQ(Names(X), (std::vector<std::string>{"Ann", "Eve", "Bob", "Cid", "Dan"}));
}

TEST_F(XqTableTest, PictureMaskRefusesThePostWithTheFieldName) {
  TxqTable* X = NewXqTable();
  // The line holds the field name, its picture and two flags, separated by tabs. The picture takes
  // "123" and refuses "Paris".
  X->PictureMasks()->Add("City\t###\tF\tT");
  TField* Failed = nullptr;
  X->OnInvalidValue = [&](TDataSet*, TField* F) { Failed = F; };
  X->Open();
  X->Edit();
  X->FieldByName("City")->SetAsString("Paris");
  EXPECT_EQ(ErrorOf([&] { X->Post(); }), "EDatabaseError: Invalid characters. Field : City");
  EXPECT_EQ(Failed, X->FieldByName("City"));
  // The refused post leaves the record in edit state, so the value can be corrected and posted
  // without another Edit.
  X->FieldByName("City")->SetAsString("123");
  X->Post();
  // Without the check the post goes through.
  X->ValidateWithMask = false;
  X->Edit();
  X->FieldByName("City")->SetAsString("Lima");
  X->Post();
  EXPECT_EQ(X->FieldByName("City")->AsString(), "Lima");
}

TEST_F(XqTableTest, LookupFieldsFillACalculatedFieldFromASecondTable) {
  // Depts has no row for Dept 3, which is why Dan's title is expected to be empty.
  CreateTable("Depts", {Spec("DeptNo", vftInteger), Spec("Title", vftString, 20)});
  {
    auto* D = NewTable("Depts");
    D->AddIndex("ByNo", "DeptNo", "", {});
    D->Open();
    for (auto [No, Title] : {std::pair{1, "Sales"}, std::pair{2, "Support"}}) {
      D->Append();
      D->FieldByName("DeptNo")->SetAsInteger(No);
      D->FieldByName("Title")->SetAsString(Title);
      D->Post();
    }
    delete D;
  }
  TxqTable* X = NewXqTable();
  X->SetIndexName("ByName");
  X->FieldDefs()->Update();
  // Gives each Staff column a field object, so that Dept, which the lookup link reads, exists
  // beside the calculated field added by hand.
  for (Integer I = 0; I < X->FieldDefs()->Count(); ++I) X->FieldDefs()->Items(I)->CreateField(X);
  auto* Calc = new TStringField(X);
  Calc->SetFieldName("DeptTitle");
  Calc->SetSize(20);
  Calc->SetFieldKind(fkCalculated);
  Calc->SetDataSet(X);
  // The parts are the field to fill, the database, the lookup table, the field to read there and
  // the index to search. The link below pairs Staff's Dept with DeptNo, the field of index ByNo.
  X->LookupFields()->Add("DeptTitle;TestDb;Depts;Title;ByNo");
  X->LookupLinks()->Add("Dept;DeptNo");
  X->Open();
  std::vector<std::string> Titles = Column(X, "DeptTitle");
  EXPECT_EQ(Titles, (std::vector<std::string>{"Sales", "Support", "Support", "", "Sales"}));
  // Opening the table opened one lookup table of its own, and closing it must empty the list
  // again.
  ASSERT_EQ(GetLookupTableList(X)->size(), 1u);
  EXPECT_EQ(GetLookupTableList(X)->front()->ClassName(), "TxqTable");
  X->Close();
  EXPECT_TRUE(GetLookupTableList(X)->empty());
}

TEST_F(XqTableTest, RecordSearchUsesTheTableIndex) {
  TxqTable* X = NewXqTable();
  X->SetIndexName("ByName");
  X->Open();
  EXPECT_TRUE(FindMatch(true, X, "Name", "Dan", 0, true, false));
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Dan");
  // With 1 in place of 0 the beginning of a value is enough, so "Bo" finds Bob.
  EXPECT_TRUE(FindMatch(true, X, "Name", "Bo", 1, true, false));
  EXPECT_EQ(X->FieldByName("Name")->AsString(), "Bob");
  EXPECT_FALSE(FindMatch(true, X, "Name", "Zed", 0, true, false));
}

TEST_F(XqTableTest, QuotesStarsAndSemicolonsOnlyEverGiveTheRefusals) {
  TxqTable* X = NewXqTable();
  X->SetIndexName("ByName");
  X->Open();
  // Answers each dialog with OK, since a text may or may not bring one up. The transcript is
  // checked at the end, where just two messages are allowed.
  Dialogs.Driver = [](const TDialogRequest&) -> std::optional<TDialogAnswer> {
    TDialogAnswer A;
    A.Result = mrOk;
    return A;
  };
  for (const char* Text : {"Name = \"O'Brien\"", "Name = O'Brien", "Name = \"a\"b\"", "Name = *", "Name = ;",
                           "Name = \"x;y*z\"", "'Name' = 1", "\"Name\" = Bob", "Name = 'Bob' ; DROP", "*", ";"}) {
    SCOPED_TRACE(Text);
    TStringList Lines;
    Lines.Add(Text);
    // The check is that nothing is thrown; whether the text is accepted as a filter or refused is
    // left open.
    EXPECT_NO_THROW(X->SetxqFilter(&Lines));
  }
  for (const char* Text : {"O'Brien", "\"", "*", ";", "a;b", "'"}) {
    SCOPED_TRACE(Text);
    EXPECT_NO_THROW(FindMatch(true, X, "Name", Text, 0, true, false));
    EXPECT_NO_THROW(FindMatch(true, X, "Name", Text, 1, false, false));
    EXPECT_NO_THROW(FindValueOnIndex(X, Text, 0));
  }
  for (const TDialogRecord& R : Dialogs.Transcript())
    EXPECT_TRUE(R.Request.Text == "Fail to set filter" || R.Request.Text.find("Field not found in Table. ") != std::string::npos)
        << R.Request.Text;
}

TEST_F(XqTableTest, QueryCallbackFilterInstallsOnlyOnceOpen) {
  TxqQuery Q(Owner.get());
  Q.SetDatabaseName("TestDb");
  Q.SetSQLText(u"SELECT Name, Dept FROM Staff");
  Integer Asked = 0;
  // Assigned while closed: nothing is installed until the query opens.
  Q.SetOnFilter([&](TDataSet* D, bool& Accept) {
    ++Asked;
    Accept = D->FieldByName("Dept")->AsInteger() == 2;
  });
  EXPECT_EQ(Asked, 0);
  EXPECT_FALSE(Q.IsSequenced());
  Q.Open();
  EXPECT_EQ(Names(&Q), (std::vector<std::string>{"Bob", "Cid"}));
  EXPECT_GT(Asked, 0);
  // The hourglass shown while filtering must be gone once the rows are fetched.
  EXPECT_EQ(Screen->Cursor(), crArrow);
  // Switching the filter off shows every record at once; on again, it applies at the next fetch.
  Q.SetOnFilterOptions({ofoShowHourGlass});
  EXPECT_EQ(Q.RecordCount(), 5);
  EXPECT_EQ(Names(&Q).size(), 5u);
  Q.SetOnFilterOptions({ofoEnabled, ofoShowHourGlass});
  EXPECT_EQ(Names(&Q), (std::vector<std::string>{"Bob", "Cid"}));
  // Asked is declared after Q and so is destroyed before it; clearing the event also drops the
  // handler's reference to it.
  Q.SetOnFilter({});
  EXPECT_EQ(Names(&Q).size(), 5u);
  EXPECT_TRUE(Dialogs.Transcript().empty());
}

TEST_F(XqTableTest, QueryByExampleTextTakesParametersForTildes) {
  TxqQBE QBE(Owner.get());
  TStringList Lines;
  Lines.Add("Query");
  Lines.Add("Staff.db | Name | Dept");
  // A tilde name without a value becomes a single blank, and "#1" counts as part of the name. With
  // Dept set to 2, "~dept" becomes "2", so names match whatever their case.
  Lines.Add("  | Check ~Customer | ~dept, ~Other#1 |");
  QBE.SetQBE(&Lines);
  EXPECT_EQ(QBE.QBEText(), "Query\r\nStaff.db | Name | Dept\r\n  | Check   |  ,   |");
  QBE.ParamNames.Add("Dept");
  QBE.ParamValues.Add("2");
  EXPECT_EQ(QBE.QBEText(), "Query\r\nStaff.db | Name | Dept\r\n  | Check   | 2,   |");
  // What follows a replacement keeps only 255 characters, so a tilde further on is lost with it;
  // lines without a tilde keep their length.
  const std::string Long(300, 'x');
  Lines.Clear();
  Lines.Add("| ~dept" + Long + "~Other");
  Lines.Add("| ~Customer |" + Long);
  Lines.Add("| " + Long);
  QBE.SetQBE(&Lines);
  // In the second line the text after the replacement begins with " |", so 253 of the 300 x's fit
  // into the 255 characters. The first line loses "~Other" completely.
  EXPECT_EQ(QBE.QBEText(), "| 2" + Long.substr(0, 255) + "\r\n|   |" + Long.substr(0, 253) + "\r\n| " + Long);
  // Starts at a value other than zero to show that the refused call resets the cursor.
  SmallInt Cursor = 5;
  EXPECT_EQ(QBE.ExecuteQBE(Cursor), DBIERR::QBENOTSUPPORTED);
  EXPECT_EQ(Cursor, 0);
}

TEST_F(XqTableTest, AliasPathIsTheFolderOfTheNamedDatabase) {
  NewXqTable();
  EXPECT_EQ(GetAliasPath("TestDb"), Dir);
  // Alias names match whatever their case, and an unknown alias gives an empty path, not an error.
  EXPECT_EQ(GetAliasPath("testdb"), Dir);
  EXPECT_EQ(GetAliasPath("NoSuchAlias"), "");
  EXPECT_EQ(Session().PrivateDir("TestDb"), Db->PrivateDir());
  // Deleting a table that is not there answers the ignored "not found" code.
  TTable Missing(Owner.get());
  Missing.SetDatabaseName("TestDb");
  Missing.SetTableName("Nowhere");
  EXPECT_EQ(Missing.DeleteTableFiles(), DBIERR::NOSUCHTABLE);
  TTable Staff(Owner.get());
  Staff.SetDatabaseName("TestDb");
  Staff.SetTableName("Staff");
  // Here 0 means success, and the data file must really be gone from the database folder.
  EXPECT_EQ(Staff.DeleteTableFiles(), 0);
  EXPECT_FALSE(comptest::fs::exists(Dir + "/Staff.dat"));
}

}  // namespace
