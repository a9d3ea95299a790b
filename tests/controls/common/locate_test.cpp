/*
 * Runs FindMatch and LocateIfDifferent on in-memory data sets, engine tables and a fake framework
 * table that logs its index calls. Each search is judged by its answer and by the record that is
 * current afterwards, since a miss must leave a known position too. The table-driven tests go
 * through the ways to search: a scan, the data set's own Locate, and an index lookup by exact or
 * nearest key. One engine test checks something else: that the properties the controls look up by
 * name are published by the engine's components.
 */
#include <gtest/gtest.h>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqlocate.h"
#include "tests/controls/FakeFrameworkTable.h"
#include "engine/dataset/ComponentFixture.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/rtl/TypInfo.h"
#include "framework/db/MemDataSet.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"

namespace {

// Name String, Amount Float, Note Memo; the fourth row's name is empty.
std::unique_ptr<TMemDataSet> MakePeople() {
  auto ds = std::make_unique<TMemDataSet>();
  ds->FieldDefs()->Add("Name", ftString, 30);
  ds->FieldDefs()->Add("Amount", ftFloat);
  ds->FieldDefs()->Add("Note", ftMemo);
  const char* names[] = {"ADAMS", "baker", "Say \"hi\"", "", "O'Neil*?;", "Bakerloo"};
  const double amounts[] = {1.5, 2, 3.25, 4, 5, 6};
  // The 300 leading characters push the name past position 255, so a memo search that read only a
  // short piece of the text would miss it. They also mean that no note starts with its name.
  for (int i = 0; i < 6; ++i)
    ds->AddRow({Variant(names[i]), Variant(amounts[i]), Variant(std::string(300, 'x') + names[i])});
  ds->Open();
  return ds;
}

class FindMatchTest : public ::testing::Test {
 protected:
  void SetUp() override { InitApplication(); }
};

TEST_F(FindMatchTest, SearchesByValueFromTheStartOrAfterTheCurrentRecord) {
  struct Case {
    const char* Field;
    std::string Text;
    // 0 compares the whole value, 1 the start of it, and 2 looks for the text anywhere inside. For
    // "baker", the text "ba" fits with 1 and "KER" only with 2, both ignoring case.
    Byte Match;
    bool CaseSensitive;
    bool FromStart;
    // Has an effect on the search only when FromStart is false; otherwise it shows where a miss
    // must return to. "bak" from record 2 skips "baker" there and stops at "Bakerloo", record 6.
    Integer StartRecNo;
    bool Found;
    Integer RecNo;  // the current record afterwards
  };
  const Case cases[] = {
      {"Name", "", 0, true, true, 2, true, 4},            // an empty exact text finds the empty value
      {"Name", "ba", 1, false, true, 1, true, 2},         // case-insensitive prefix
      {"Name", "BA", 1, true, true, 1, false, 1},         // the same, case-sensitive: no match
      {"Name", "bak", 1, false, false, 2, true, 6},       // after the current record
      {"Name", "KER", 2, false, true, 1, true, 2},        // anywhere
      {"Name", "adam", 0, false, true, 3, false, 3},      // exact needs the whole value; the miss stays
      {"Name", "Say \"hi\"", 0, true, true, 1, true, 3},  // quotes are plain characters
      {"Name", "o'neil*?;", 0, false, true, 1, true, 5},  // so are apostrophes, wildcards and ";"
      {"Name", "*", 2, false, true, 1, true, 5},
      {"Amount", "3.25", 0, true, true, 1, true, 3},      // a number compares as a number
      {"Amount", "2.00", 0, true, true, 1, true, 2},
      {"Amount", "abc", 0, true, true, 4, false, 4},      // a non-number never matches a number field
      {"Note", "xxbaker", 1, false, true, 1, false, 1},   // memo: the whole text, longer than 255
      {"Note", std::string(300, 'x') + "BAKER", 0, false, true, 1, true, 2},
      {"Note", "OO", 2, false, true, 1, true, 6},
      {"Nobody", "x", 0, true, true, 2, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " / " + c.Text);
    // A new data set for each case, so neither position nor state carries over from the one
    // before.
    auto ds = MakePeople();
    ds->SetRecNo(c.StartRecNo);
    TScriptedDialogs dialogs;
    // A missing field is reported in a message box and answered with false, not with an exception.
    // The Pending check below proves that the box was really shown.
    if (std::string(c.Field) == "Nobody") dialogs.Expect("Field Nobody not found.", mrOk);
    EXPECT_EQ(FindMatch(c.FromStart, ds.get(), c.Field, c.Text, c.Match, c.CaseSensitive, false), c.Found);
    EXPECT_EQ(ds->RecNo(), c.RecNo);
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(dialogs.Pending(), 0u);
  }
}

TEST_F(FindMatchTest, LocateWhenAskedAndBalancedControlsWhenItRaises) {
  class TRaisingDataSet : public TMemDataSet {
   public:
    bool Locate(const std::string& KeyFields, const Variant& KeyValues, TLocateOptions Options) override {
      // Counted before the raise, so a failing call is included in the total.
      ++Locates;
      LastOptions = Options;
      if (Raise) DatabaseError("locate failed");
      // The qualified name calls the base class; an unqualified call would come back to this
      // override without end.
      return TMemDataSet::Locate(KeyFields, KeyValues, Options);
    }
    Integer Locates = 0;
    TLocateOptions LastOptions;
    bool Raise = false;
  };
  TRaisingDataSet ds;
  ds.FieldDefs()->Add("Name", ftString, 30);
  for (const char* n : {"ADAMS", "baker", "Carter"}) ds.AddRow({Variant(n)});
  ds.Open();
  // The last argument asks for Locate. Match 1 turns into loPartialKey and the false for case into
  // loCaseInsensitive, so "car" finds "Carter" in record 3.
  EXPECT_TRUE(FindMatch(true, &ds, "Name", "car", 1, false, true));
  EXPECT_EQ(ds.Locates, 1);
  EXPECT_TRUE(ds.LastOptions.Contains(loPartialKey));
  EXPECT_TRUE(ds.LastOptions.Contains(loCaseInsensitive));
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Raise = true;
  EXPECT_THROW(FindMatch(true, &ds, "Name", "baker", 0, true, true), EDatabaseError);
  // The exception passes through FindMatch, yet the controls must be enabled and the cursor
  // restored on the way out, or the form would stay frozen under a wait cursor.
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(Screen->Cursor(), crDefault);
  // Without the request the data set is scanned, not located.
  ds.Raise = false;
  EXPECT_TRUE(FindMatch(true, &ds, "Name", "baker", 0, true, false));
  // Still the two calls from above, the good one and the raising one; the scan added none.
  EXPECT_EQ(ds.Locates, 2);
}

TEST_F(FindMatchTest, LocateIfDifferentKeepsARecordThatAlreadyShowsTheValue) {
  auto ds = MakePeople();
  ds->SetRecNo(6);
  ds->LogCalls = true;
  // The last argument is case sensitivity. Ignoring case, "bakerloo" equals the "Bakerloo" already
  // current, so the answer is true without a move.
  EXPECT_TRUE(LocateIfDifferent(ds.get(), "bakerloo", "Name", 0, false));
  EXPECT_EQ(ds->RecNo(), 6);
  // With case, the current value differs and the search runs, but no row holds "bakerloo" in lower
  // case. The answer is false and record 6 stays current.
  EXPECT_FALSE(LocateIfDifferent(ds.get(), "bakerloo", "Name", 0, true));
  EXPECT_EQ(ds->RecNo(), 6);
  EXPECT_TRUE(LocateIfDifferent(ds.get(), "baker", "Name", 0, true));
  EXPECT_EQ(ds->RecNo(), 2);
}

class FindMatchEngineTest : public comptest::ComponentTest {};

TEST_F(FindMatchEngineTest, SearchesAnEngineTable) {
  // This fixture does not derive from FindMatchTest, so the application has to be set up here.
  InitApplication();
  CreatePeople();
  TVmxTable* t = NewTable("People");
  t->Open();
  // Dept numbers the rows, which gives the checks a key for the row with the empty name as well.
  for (auto [name, dept] : {std::pair{"Adams", 1}, {"BAKER", 2}, {"", 3}, {"Car;ter", 4}}) AddPerson(t, name, dept);
  t->First();
  EXPECT_TRUE(FindMatch(true, t, "Name", "ba", 1, false, false));
  EXPECT_EQ(t->FieldByName("Dept")->AsInteger(), 2);
  EXPECT_TRUE(FindMatch(true, t, "Name", "", 0, true, false));
  EXPECT_EQ(t->FieldByName("Dept")->AsInteger(), 3);
  EXPECT_FALSE(FindMatch(true, t, "Name", "zz", 2, false, false));
  EXPECT_EQ(t->FieldByName("Dept")->AsInteger(), 3);
  // The semicolon separates field names in Locate's first argument; in the searched value it must
  // count as an ordinary character.
  EXPECT_TRUE(FindMatch(true, t, "Name", "car;ter", 0, false, true));
  EXPECT_EQ(t->FieldByName("Dept")->AsInteger(), 4);
}

TEST_F(FindMatchEngineTest, EngineComponentsPublishWhatTheControlsReadByName) {
  TVmxTable* t = NewTable("People");
  auto* master = new TDataSource(Owner.get());
  auto* q = new TVmxQuery(Owner.get());
  q->SetDatabaseName("TestDb");
  EXPECT_EQ(GetDatabaseNameProp(t), "TestDb");
  EXPECT_EQ(GetStrProp(t, "TableName"), "People");
  SetStrProp(t, "IndexName", "ByName");
  EXPECT_EQ(GetStrProp(t, "IndexName"), t->IndexName());
  // Without this, two empty strings would satisfy the comparison above.
  EXPECT_NE(t->IndexName(), "");
  EXPECT_EQ(GetObjectProp(t, "IndexDefs"), t->IndexDefs());
  SetObjectProp(t, "MasterSource", master);
  EXPECT_EQ(GetMasterSourceProp(t), master);
  SetStrProp(t, "MasterFields", "Dept");
  EXPECT_EQ(t->MasterFields(), "Dept");
  SetOrdProp(t, "ReadOnly", 1);
  EXPECT_TRUE(t->ReadOnly());
  SetStrProp(t, "Filter", "Dept = 1");
  EXPECT_EQ(t->Filter(), "Dept = 1");
  EXPECT_EQ(GetOrdProp(t, "Filtered"), 0);
  for (const char* name : {"DatabaseName", "Filter", "Filtered", "SQL", "DataSource", "RequestLive"})
    EXPECT_TRUE(IsPublishedProp(q, name)) << name;
  EXPECT_EQ(GetObjectProp(q, "SQL"), q->SQL());
  SetObjectProp(q, "DataSource", master);
  EXPECT_EQ(GetDataSourceProp(q), master);
  SetOrdProp(q, "RequestLive", 0);
  EXPECT_FALSE(q->RequestLive);
  // What the engine does not publish answers the library's defaults.
  EXPECT_EQ(GetPictureMasksList(t), nullptr);
  EXPECT_EQ(GetLookupFieldsList(q), nullptr);
  EXPECT_FALSE(IsPublishedProp(t, "IndexFieldNames"));
  EXPECT_EQ(GetFilterOptions(t).Bits, 0u);
  // The class name is given in capitals, so the match by name must ignore case.
  EXPECT_TRUE(t->InheritsFrom("TDATASET"));
}

}  // namespace

namespace {

// Names in the order of the table's index on Who: Ann, Bob, Bobby, Cy, Dan, plus a flag and a memo.
TFakeFrameworkTable* MakeIndexedNames(TComponent* Owner) {
  auto* t = new TFakeFrameworkTable(Owner);
  t->FieldDefs()->Add("Who", ftString, 10);
  t->FieldDefs()->Add("Flag", ftBoolean);
  t->FieldDefs()->Add("Note", ftMemo);
  // The rows are added in index order already, so a record number is also the position in the
  // index: Ann is 1 and Dan is 5.
  for (const char* n : {"Ann", "Bob", "Bobby", "Cy", "Dan"}) t->AddRow({Variant(n), Variant(false), Variant(n)});
  t->Index = "Who";
  t->Open();
  return t;
}

TEST_F(FindMatchTest, IndexFastPathsOfAFrameworkTable) {
  struct Case {
    const char* Name;
    // Runs on the open table and may be null, which leaves a case-sensitive index on Who.
    std::function<void(TFakeFrameworkTable*)> Setup;
    const char* Field;
    const char* Text;
    Byte Match;
    bool CaseSensitive;
    bool FromStart;
    Integer StartRecNo;
    bool Found;
    Integer RecNo;
    const char* Search;  // the index call made, empty when the data set was scanned
  };
  const auto caseIns = [](TFakeFrameworkTable* t) { t->CaseInsensitive = true; };
  // A missed exact key leaves the record alone, but a missed nearest key does not: "Ca" lands on
  // Cy, record 4, and stays there with the answer false. When not searching from the start, the
  // current value decides. "Al" sorts before Bobby, so nothing later can match and no call is
  // made. "Bo" already matches Bob, where the nearest key would stop again, so a scan steps on to
  // Bobby, record 3. From there "Bob" meets Cy and the scan ends.
  const Case cases[] = {
      {"exact by key", nullptr, "Who", "Cy", 0, true, true, 1, true, 4, "FindKey Cy"},
      {"exact key missing", nullptr, "Who", "Cx", 0, true, true, 2, false, 2, "FindKey Cx"},
      {"exact, index case differs: scan", caseIns, "Who", "Cy", 0, true, true, 1, true, 4, ""},
      {"exact ignoring case on a case-insensitive index", caseIns, "Who", "cy", 0, false, true, 1, true, 4,
       "FindKey cy"},
      {"exact, already there and not from the start: scan", nullptr, "Who", "Bob", 0, true, false, 2, false, 2, ""},
      {"exact on a Boolean: scan", [](TFakeFrameworkTable* t) { t->Index = "Flag"; }, "Flag", "False", 0, true, true,
       3, true, 1, ""},
      {"prefix from the start", nullptr, "Who", "Bo", 1, true, true, 5, true, 2, "FindNearest Bo"},
      {"prefix missing", nullptr, "Who", "Ca", 1, true, true, 1, false, 4, "FindNearest Ca"},
      {"prefix sorting before the current record", nullptr, "Who", "Al", 1, true, false, 3, false, 3, ""},
      {"prefix after the current record", nullptr, "Who", "Da", 1, true, false, 2, true, 5, "FindNearest Da"},
      {"prefix matching the current record: next one", nullptr, "Who", "Bo", 1, true, false, 2, true, 3, ""},
      {"prefix: the first other value ends the scan", nullptr, "Who", "Bob", 1, true, false, 3, false, 3, ""},
      {"memo: never by index", [](TFakeFrameworkTable* t) { t->Index = "Note"; }, "Note", "Cy", 0, true, true, 1,
       true, 4, ""},
      {"query text: never by index", [](TFakeFrameworkTable* t) { t->QueryText = true; }, "Who", "Cy", 0, true, true,
       1, true, 4, ""},
      {"not the first index field", [](TFakeFrameworkTable* t) { t->Index = "Flag;Who"; }, "Who", "Cy", 0, true, true,
       1, true, 4, ""},
  };
  TComponent owner(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeFrameworkTable* t = MakeIndexedNames(&owner);
    if (c.Setup) c.Setup(t);
    t->SetRecNo(c.StartRecNo);
    // Drops what opening, setup and positioning may have logged, so that only the search is seen.
    t->Log.clear();
    EXPECT_EQ(FindMatch(c.FromStart, t, c.Field, c.Text, c.Match, c.CaseSensitive, false), c.Found);
    EXPECT_EQ(t->RecNo(), c.RecNo);
    std::string search;
    // Refreshing the index definitions is preparation and not a search, so it is passed over. The
    // last other entry is kept, and an empty result means the rows were scanned.
    for (const std::string& s : t->Log)
      if (s != "UpdateIndexDefs") search = s;
    EXPECT_EQ(search, c.Search);
    EXPECT_FALSE(t->ControlsDisabled());
    // Frees the table before the next pass; owner would otherwise keep all of them until the test
    // ends.
    delete t;
  }
}

}  // namespace
