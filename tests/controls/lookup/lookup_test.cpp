/*
 * Checks the lookup helpers: filling calculated fields from lookup tables, placing such a table on
 * a master record's key, searching on an index, and naming query answer tables. Most tests build a
 * small staff data set and a department table in memory, call a helper, then compare field values,
 * the cursor position and the fake table's Log, whose entries show which search ran and with which
 * key. Log grows across calls, so tests clear it before a call whose entries they compare by
 * position. FrameworkTableFactory, DatabaseEngine and LibraryIntl hold state that outlives a test,
 * so whatever changes them puts them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/controls/FakeFrameworkTable.h"
#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/Xqlocate.h"
#include "engine/dataset/ComponentFixture.h"
#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/TypInfo.h"

namespace {

// A framework data set with lookup lists, as the library's query and table publish them.
class TLookupMaster : public TFakeFrameworkTable {
  FW_CLASS(TLookupMaster, TFakeFrameworkTable)
 public:
  using TFakeFrameworkTable::TFakeFrameworkTable;
  // Line i of LookupFields belongs to line i of LookupLinks. A LookupFields line holds the
  // calculated field, database, table, shown field and index name, then optionally the index's
  // field list and a flag. A LookupLinks line alternates master and lookup field names.
  // ControlType lines start with a field name.
  TStringList LookupFields, LookupLinks, ControlType;
};

// The initializer runs during static initialization, before main starts the tests, so the lists
// are already published when a helper is handed nothing but the data set. The bool exists just to
// give the lambda something to initialize.
const bool kMasterPublished = [] {
  TPublisher<TLookupMaster>()
      .Object("LookupFields", [](TLookupMaster& d) -> TObject* { return &d.LookupFields; })
      .Object("LookupLinks", [](TLookupMaster& d) -> TObject* { return &d.LookupLinks; })
      .Object("ControlType", [](TLookupMaster& d) -> TObject* { return &d.ControlType; })
      .Prop("DatabaseName", tkLString, [](TLookupMaster& d) { return Variant(d.Database); }, nullptr);
  return true;
}();

// Name, size and kind are set before the field joins the data set. A calculated field has no entry
// in the FieldDefs to size it, hence the fixed 30.
TField* AddField(TDataSet* ds, TField* f, const std::string& name, bool calculated = false) {
  f->SetFieldName(name);
  if (calculated) {
    f->SetSize(30);
    f->SetFieldKind(fkCalculated);
  }
  f->SetDataSet(ds);
  return f;
}

// Depts: No (index), Name, Boss; rows in index order.
TFakeFrameworkTable* MakeDepts(TComponent* Owner) {
  // The caller gets a plain pointer: the table belongs to Owner, which must outlive its use.
  auto* t = new TFakeFrameworkTable(Owner);
  t->FieldDefs()->Add("No", ftInteger);
  t->FieldDefs()->Add("Name", ftString, 20);
  t->FieldDefs()->Add("Boss", ftString, 20);
  // The numbers leave gaps, so a key such as 9 finds no department.
  t->AddRow({Variant(1), Variant("Sales"), Variant("Ann")});
  t->AddRow({Variant(2), Variant("Admin"), Variant("Bob")});
  t->AddRow({Variant(5), Variant("Stores"), Variant("Cy")});
  return t;
}

// Staff: Who, Dept and the calculated DeptName, Boss; rows for departments 1, 2 and 9.
std::unique_ptr<TLookupMaster> MakeStaff() {
  auto ds = std::make_unique<TLookupMaster>();
  ds->FieldDefs()->Add("Who", ftString, 20);
  ds->FieldDefs()->Add("Dept", ftInteger);
  AddField(ds.get(), new TStringField(ds.get()), "Who");
  AddField(ds.get(), new TIntegerField(ds.get()), "Dept");
  AddField(ds.get(), new TStringField(ds.get()), "DeptName", true);
  AddField(ds.get(), new TStringField(ds.get()), "Boss", true);
  ds->AddRow({Variant("Ann"), Variant(1)});
  ds->AddRow({Variant("Bob"), Variant(2)});
  // Department 9 is not among the Depts rows; Dan is the record whose lookup must come up empty.
  ds->AddRow({Variant("Dan"), Variant(9)});
  ds->Database = "Office";
  return ds;
}

class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitApplication();
    // Stands in for the library's table creation: each table a helper asks for is counted and
    // remembered here. FailOpen is read at creation, so a test has to set it before the staff data
    // set opens; the exception then comes from BeforeOpen.
    FrameworkTableFactory() = [this](TComponent* Owner) -> TDataSet* {
      ++Made;
      TFakeFrameworkTable* t = MakeDepts(Owner);
      t->Index = "No";
      Tables.push_back(t);
      if (FailOpen) t->BeforeOpen = [](TDataSet*) { DatabaseError("cannot open"); };
      return t;
    };
  }
  // The installed lambda captures this fixture, so it must not stay behind after the test.
  void TearDown() override { FrameworkTableFactory() = nullptr; }

  // rfind with start 0 matches at the beginning of an entry only, so "FindKey 2" and "FindKey
  // 2,Bob" each add 1 while "FindNearest 2" adds 0. The sum runs over all tables made so far;
  // callers compare two readings.
  Integer FindKeys() const {
    Integer n = 0;
    for (TFakeFrameworkTable* t : Tables)
      for (const std::string& s : t->Log) n += s.rfind("FindKey", 0) == 0;
    return n;
  }

  Integer Made = 0;
  bool FailOpen = false;
  // Not owning: the tables belong to the component passed to the factory, so these pointers are
  // good only while that data set lives.
  std::vector<TFakeFrameworkTable*> Tables;
};

TEST_F(LookupTest, CalcLookupFieldsFillsEachRecordPositioningASharedTableOnce) {
  auto staff = MakeStaff();
  // Both lines agree on database, table, index and link, and differ only in the shown field. That
  // is what lets them share one table and one search.
  staff->LookupFields.SetText("DeptName;Office;Depts.dat;Name;ByNo\r\nBoss;Office;Depts.dat;Boss;ByNo");
  staff->LookupLinks.SetText("Dept;No\r\nDept;No");
  staff->OnCalcFields = [&](TDataSet* ds) {
    CalcLookupFields(ds, &staff->LookupFields, &staff->LookupLinks, &staff->Lookups);
  };
  staff->Open();
  ASSERT_EQ(Made, 1);
  TFakeFrameworkTable* depts = Tables[0];
  EXPECT_EQ(depts->Database, "Office");
  EXPECT_EQ(depts->Table, "Depts.dat");
  EXPECT_EQ(depts->IndexNameValue, "ByNo");
  EXPECT_TRUE(depts->ReadOnlyTable);
  EXPECT_EQ(depts->Marks.LinkText, "Dept;No");
  // Ownership by the staff data set means the lookup table is freed along with it.
  EXPECT_EQ(depts->Owner(), staff.get());
  const struct {
    const char* DeptName;
    const char* Boss;
  } expected[] = {{"Sales", "Ann"}, {"Admin", "Bob"}, {"", ""}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.DeptName);
    // Moving to the next record calculates too, so the count is read again after each move; only
    // the Resync falls between the two readings.
    const Integer before = FindKeys();
    staff->Resync({});  // calculates the current record once more
    EXPECT_EQ(FindKeys() - before, 1);  // two fields, one search
    EXPECT_EQ(staff->FieldByName("DeptName")->AsString(), e.DeptName);
    EXPECT_EQ(staff->FieldByName("Boss")->AsString(), e.Boss);
    staff->Next();
  }
  EXPECT_EQ(Made, 1);
  // The flag must be down again after the pass, including after the last record, whose key was not
  // found.
  EXPECT_FALSE(depts->Marks.PositioningLink);
}

TEST_F(LookupTest, CalcLookupFieldsHidesAFieldWhoseMasterFieldIsMissingAndEndsThePass) {
  auto staff = MakeStaff();
  // A six-part line chooses the index by its field list; the "N" flag cuts the table name.
  staff->LookupFields.SetText("Boss;Office;Depts.dat;Boss;;Gone;N\r\nDeptName;Office;Depts;Name;ByNo");
  // The first link names a master field that staff lacks; the second is valid and would give
  // "Sales" for Ann's department 1.
  staff->LookupLinks.SetText("Gone;No\r\nDept;No");
  staff->OnCalcFields = [&](TDataSet* ds) {
    CalcLookupFields(ds, &staff->LookupFields, &staff->LookupLinks, &staff->Lookups);
  };
  staff->Open();
  EXPECT_FALSE(staff->FieldByName("Boss")->Visible());
  // Empty although its own line is sound: the pass stopped at the Boss line before reaching this
  // one.
  EXPECT_EQ(staff->FieldByName("DeptName")->AsString(), "");
  ASSERT_GE(Made, 1);
  EXPECT_EQ(Tables[0]->Table, "Depts");
  // The sixth part, "Gone", supplies the index fields because the index name in the fifth part is
  // empty.
  EXPECT_EQ(Tables[0]->Log.front(), "ChooseIndexForFields Gone");
}

TEST_F(LookupTest, CalcLookupFieldsSkipsLinesWhoseTableCannotBeOpened) {
  auto staff = MakeStaff();
  staff->LookupFields.SetText("DeptName;Office;Depts.dat;Name;ByNo");
  staff->LookupLinks.SetText("Dept;No");
  staff->OnCalcFields = [&](TDataSet* ds) {
    CalcLookupFields(ds, &staff->LookupFields, &staff->LookupLinks, &staff->Lookups);
  };
  FailOpen = true;
  EXPECT_NO_THROW(staff->Open());
  EXPECT_EQ(staff->FieldByName("DeptName")->AsString(), "");
  // A table that failed to open must not stay in the list, where a later pass would take it for a
  // usable one.
  EXPECT_TRUE(staff->Lookups.empty());
  // Without any table class at all the lines are skipped as well.
  FrameworkTableFactory() = nullptr;
  // Resync calculates the current record again. With the list empty a table has to be requested
  // anew, which now meets the missing factory.
  EXPECT_NO_THROW(staff->Resync({}));
  EXPECT_TRUE(staff->Lookups.empty());
}

TEST_F(LookupTest, FindLookupRecordSearchesByKeyForEvenPartCountsUpToTwelve) {
  TComponent owner(nullptr);
  TFakeFrameworkTable* depts = MakeDepts(&owner);
  depts->Index = "No;Name";
  depts->Open();
  auto staff = MakeStaff();
  staff->Open();
  staff->Next();  // Bob, department 2
  const struct {
    // Names alternate between master and lookup field, and the key is built from the master values
    // at positions 0, 2, 4 and so on. On Bob's record, Dept;No;Who;Name gives the key 2,Bob, which
    // misses because department 2 is called Admin. Odd counts, and 14 names, make no search at
    // all; 12 names still make one with six values.
    std::vector<std::string> Parts;
    bool Found;
    const char* Search;  // the key search made, empty when none
  } cases[] = {
      {{"Dept", "No"}, true, "FindKey 2"},
      {{"Dept", "No", "Who", "Name"}, false, "FindKey 2,Bob"},
      {{"Dept", "No", "Who"}, false, ""},
      {{"Dept"}, false, ""},
      {std::vector<std::string>(14, "Dept"), false, ""},
      {std::vector<std::string>(12, "Dept"), false, "FindKey 2,2,2,2,2,2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Parts.size());
    depts->Log.clear();
    EXPECT_EQ(FindLookupRecord(depts, staff.get(), c.Parts), c.Found);
    // The empty check comes first because front() on an empty vector is undefined.
    EXPECT_EQ(depts->Log.empty() ? std::string() : depts->Log.front(), c.Search);
  }
  // Without index fields the table is located by the master's text, with the find counter raised.
  depts->Index.clear();
  depts->Log.clear();
  EXPECT_TRUE(FindLookupRecord(depts, staff.get(), {"Dept", "No"}));
  EXPECT_EQ(depts->FieldByName("Name")->AsString(), "Admin");
  // A peak of 1 with a final 0 shows that the counter went up for the search and came down
  // afterwards.
  EXPECT_EQ(depts->MaxFindCounter, 1);
  EXPECT_EQ(depts->FindCounter, 0);
  // A data set that is no framework table is no lookup table.
  TMemDataSet plain;
  EXPECT_FALSE(FindLookupRecord(&plain, staff.get(), {"Dept", "No"}));
}

TEST_F(LookupTest, DefinitionsAndLinksAreReadFromTheLists) {
  auto staff = MakeStaff();
  staff->LookupFields.SetText("Boss;Office;Depts.dat;Boss\r\nDeptName;Office;Depts.dat;Name;ByNo");
  staff->LookupLinks.SetText("Dept;No\r\nDept;No;Who;Name");
  staff->Open();
  // The field's position in LookupFields picks the link: DeptName is the second line, so the
  // second link comes back whole.
  EXPECT_EQ(GetLookupLinkOfField(staff.get(), "DeptName"), "Dept;No;Who;Name");
  EXPECT_EQ(GetLookupLinkOfField(staff.get(), "deptname"), "");  // case-sensitive
  // A four-part line is enough for this function, though GetLookupDefinition below wants a longer
  // one.
  EXPECT_EQ(GetLookupFieldOfField(staff.get(), "Boss"), "Boss");
  EXPECT_EQ(GetLookupFieldOfField(staff.get(), "Who"), "");
  std::string db, table, link, field;
  GetLookupDefinition(staff->FieldByName("DeptName"), db, table, link, field);
  EXPECT_EQ(db + "|" + table + "|" + link + "|" + field, "Office|Depts.dat|Dept;No;Who;Name|Name");
  // The four-part line does not define Boss: the data set's database, nothing else.
  GetLookupDefinition(staff->FieldByName("Boss"), db, table, link, field);
  // The strings still held DeptName's answer before this call, so the blanks prove that the
  // outputs are overwritten and not left as they were.
  EXPECT_EQ(db + "|" + table + "|" + link + "|" + field, "Office|||");
  // The record of a lookup field, through the table list.
  TFakeFrameworkTable* depts = MakeDepts(staff.get());
  depts->Index = "No";
  depts->Database = "Office";
  depts->Table = "Depts.dat";
  // Written in capitals on purpose: the link text is matched without regard to case, unlike the
  // database name checked below.
  depts->Marks.LinkText = "DEPT;NO;WHO;NAME";
  depts->Open();
  staff->Lookups.push_back(depts);
  staff->Next();
  std::string value;
  TField* lookupField = nullptr;
  EXPECT_TRUE(FindLookupRecordForField(staff->FieldByName("DeptName"), value, lookupField));
  // The value is the master's text for the link's first field: Bob's Dept, 2.
  EXPECT_EQ(value, "2");
  EXPECT_EQ(lookupField, depts->FieldByName("Name"));
  EXPECT_EQ(depts->FieldByName("Boss")->AsString(), "Bob");
  // The first part plays no role in the match; the database and table parts decide.
  EXPECT_TRUE(IsLookupTableFor(depts, {"X", "Office", "Depts.dat"}));
  EXPECT_TRUE(IsLookupTableFor(depts, {"X", "Office", "Depts.dat", "", "", "", "Y"}));
  EXPECT_FALSE(IsLookupTableFor(depts, {"X", "office", "Depts.dat"}));
  depts->Table = "Depts";
  // With "N" as the seventh part the extension is cut before comparing, so "Depts.dat" matches
  // "Depts". The "Y" above left the name whole.
  EXPECT_TRUE(IsLookupTableFor(depts, {"X", "Office", "Depts.dat", "", "", "", "N"}));
}

TEST_F(LookupTest, PositionLookupTableDropsStaleLinesAndChoosesTheIndex) {
  auto staff = MakeStaff();
  // The first line names no field of the staff data set and is the stale one. The second differs
  // from the table below in case and extension ("depts.db" against "DEPTS.dat") and must still
  // match it.
  staff->LookupFields.SetText("Gone;Office;Depts;Name;ByNo\r\nDEPTNAME;Office;depts.db;Name;ByNo\r\nBoss;Office;Depts;Boss;;No;T");
  staff->LookupLinks.SetText("Dept;No\r\nDept;No\r\nWho;No");
  staff->ControlType.SetText("Gone;Combo\r\nDept;Combo");
  staff->Open();
  staff->Next();
  TComponent owner(nullptr);
  TFakeFrameworkTable* depts = MakeDepts(&owner);
  depts->Index = "No";
  depts->Table = "DEPTS.dat";
  depts->Open();
  std::string master;
  EXPECT_TRUE(PositionLookupTable(staff.get(), depts, "DeptName", master));
  // The output is the name of the master field in the link, not its value.
  EXPECT_EQ(master, "Dept");
  EXPECT_EQ(depts->IndexNameValue, "ByNo");
  EXPECT_EQ(depts->FieldByName("Name")->AsString(), "Admin");
  // Dropping a line has to remove its link as well, or the two lists would no longer pair up by
  // position. The ControlType line for the same missing field goes too.
  EXPECT_EQ(staff->LookupFields.Count(), 2);
  EXPECT_EQ(staff->LookupLinks.Get(0), "Dept;No");
  EXPECT_EQ(staff->ControlType.Text(), "Dept;Combo\r\n");
  // More parts: the index is chosen for the listed fields with the master link suspended.
  depts->Log.clear();
  // The Boss link is Who;No, so Bob's name is looked for in the number field and nothing can
  // match.
  EXPECT_FALSE(PositionLookupTable(staff.get(), depts, "Boss", master));  // no department "Bob"
  EXPECT_EQ(depts->Log.front(), "ChooseIndexForFields No (no master)");
  EXPECT_FALSE(depts->IgnoreMasterLink);
  // A link naming a missing master field hides the field.
  staff->LookupLinks.Put(1, "Missing;No");
  // Boss was the third line at first; with the stale line gone its link is at position 1, the one
  // just replaced.
  EXPECT_FALSE(PositionLookupTable(staff.get(), depts, "Boss", master));
  EXPECT_FALSE(staff->FieldByName("Boss")->Visible());
}

// Staff ordered by the index Dept;Who: rows (1, Ann), (2, Bob), (2, Cy), (9, Dan).
TFakeFrameworkTable* MakeIndexedStaff(TComponent* Owner) {
  auto* t = new TFakeFrameworkTable(Owner);
  t->FieldDefs()->Add("Dept", ftInteger);
  // The size of 8 sets the length of the range bounds below: "B" is padded with seven high
  // characters and "Bo" with six.
  t->FieldDefs()->Add("Who", ftString, 8);
  t->FieldDefs()->Add("Pay", ftFloat);
  t->AddRow({Variant(1), Variant("Ann"), Variant(1.5)});
  t->AddRow({Variant(2), Variant("Bob"), Variant(2.5)});
  t->AddRow({Variant(2), Variant("Cy"), Variant(3.0)});
  t->AddRow({Variant(9), Variant("Dan"), Variant(4.0)});
  t->Index = "Dept;Who";
  t->Table = "Staff";
  t->Open();
  return t;
}

TEST_F(LookupTest, FindValueOnIndexTakesThePathTheTableAsksFor) {
  TComponent owner(nullptr);
  // StartRecNo matters beyond the cursor check: when FieldIndex is 1, the key's Dept value comes
  // from the current record. Starting on record 1, "b" is searched as 1,b; starting on record 2,
  // "C" is searched as 2,C.
  struct Case {
    const char* Name;
    std::function<void(TFakeFrameworkTable*)> Setup;
    Integer StartRecNo;
    std::string Value;
    Integer FieldIndex;
    bool Found;
    Integer RecNo;
    std::string Log;  // the table's index calls, joined by " | "
  };
  const auto locateOff = [](TFakeFrameworkTable*) { LibraryIntl()->UseLocateMethodForSearch = false; };
  // Locate is the default path. Narrowing tables set a range on a text field, with the bounds
  // swapped for a descending index, and report not found; on a number field they use FindNearest.
  // Tables that synchronize by range on SQL also use FindNearest, even with Locate switched on. An
  // empty value calls no search: it goes to the first record, or cancels the range on the
  // narrowing and SQL tables.
  const Case cases[] = {
      {"abc on a number field", nullptr, 3, "abc", 0, false, 3, ""},
      {"locate on the first field", nullptr, 1, "2", 0, true, 2, "Locate Dept"},
      {"locate with the earlier field", nullptr, 3, "c", 1, true, 3, "Locate Dept;Who"},
      {"locate an empty value goes first", nullptr, 3, "", 1, true, 1, ""},
      {"nearest key", locateOff, 1, "b", 1, true, 2, "FindNearest 1,b"},
      {"nearest past every key", locateOff, 1, "9", 0, true, 4, "FindNearest 9"},
      {"narrowing, ascending", [](TFakeFrameworkTable* t) { t->Narrow = true; t->Index = "Who"; }, 1, "B", 0, false, 1,
       "SetRange B..B\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {"narrowing, descending",
       [](TFakeFrameworkTable* t) { t->Narrow = true; t->Descending = true; t->UpperChar = 'z'; t->Index = "Who"; },
       1, "Bo", 0, false, 1, "SetRange Bozzzzzz..Bo"},
      {"narrowing, empty", [](TFakeFrameworkTable* t) { t->Narrow = true; t->Index = "Who"; }, 1, "", 0, true, 1,
       "CancelRange"},
      {"narrowing a number", [](TFakeFrameworkTable* t) { t->Narrow = true; }, 1, "2", 0, true, 2, "FindNearest 2"},
      {"SQL range sync", [](TFakeFrameworkTable* t) { t->SyncByRange = true; t->SQLBased = true; }, 2, "C", 1, true, 3,
       "FindNearest 2,C"},
      {"SQL range sync, empty", [](TFakeFrameworkTable* t) { t->SyncByRange = true; t->SQLBased = true; }, 2, "", 1,
       true, 2, "CancelRange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The setting is shared, and a case may have switched it off, so it is restored before the
    // next Setup runs.
    LibraryIntl()->UseLocateMethodForSearch = true;
    TFakeFrameworkTable* t = MakeIndexedStaff(&owner);
    // Setup may change the index, so it comes before the start record is chosen; the log is
    // cleared after both, leaving only the search's own calls. An empty std::function would throw
    // if called.
    if (c.Setup) c.Setup(t);
    t->SetRecNo(c.StartRecNo);
    t->Log.clear();
    EXPECT_EQ(FindValueOnIndex(t, c.Value, c.FieldIndex), c.Found);
    EXPECT_EQ(t->RecNo(), c.RecNo);
    std::string log;
    for (const std::string& s : t->Log) log += (log.empty() ? "" : " | ") + s;
    EXPECT_EQ(log, c.Log);
    EXPECT_FALSE(t->ControlsDisabled());
    delete t;
  }
  LibraryIntl()->UseLocateMethodForSearch = true;
}

TEST_F(LookupTest, FindValueOnIndexAnswersNothingForTablesItCannotSearch) {
  TComponent owner(nullptr);
  TFakeFrameworkTable* t = MakeIndexedStaff(&owner);
  t->Index.clear();
  TScriptedDialogs dialogs;
  // The expected message is queued before the call that shows it; a pending count of 0 afterwards
  // proves it appeared.
  dialogs.Expect("Table Staff: Table index not found", mrOk);
  EXPECT_FALSE(FindValueOnIndex(t, "Ann", 0));
  EXPECT_EQ(dialogs.Pending(), 0u);
  // A float index field compares as a number.
  t->Index = "Pay";
  LibraryIntl()->UseLocateMethodForSearch = false;
  t->First();
  // "2.50" is not how 2.5 would be written as text, so only a numeric comparison can land on Bob's
  // record.
  EXPECT_TRUE(FindValueOnIndex(t, "2.50", 0));
  EXPECT_EQ(t->RecNo(), 2);
  LibraryIntl()->UseLocateMethodForSearch = true;
  EXPECT_FALSE(IsIndexedTxqTable(nullptr));
  EXPECT_TRUE(IsIndexedTxqTable(t));
  EXPECT_FALSE(HasQueryText(t));
  t->QueryText = true;
  EXPECT_TRUE(HasQueryText(t));
}

TEST_F(LookupTest, IndexSwitchesKeepThePositionOnSqlTablesThatSyncByRange) {
  TComponent owner(nullptr);
  TFakeFrameworkTable* t = MakeIndexedStaff(&owner);
  t->Defs.Add("ByDept", "Dept;Who", {});
  t->Defs.Add("ByName", "Who", {});
  // In lower case so that "Pay" has no exact match and the second, case-ignoring attempt is
  // needed.
  t->Defs.Add("ByPay", "pay", {});
  SetIndexForFields(t, "Pay");  // an exact match first, then ignoring case
  EXPECT_EQ(t->IndexNameValue, "ByPay");
  // Fields that no index definition covers leave the current index as it was.
  SetIndexForFields(t, "Nothing");
  EXPECT_EQ(t->IndexNameValue, "ByPay");
  t->SQLBased = true;
  t->SyncByRange = true;
  t->Index = "Who";
  t->SetRecNo(3);  // Cy
  t->Log.clear();
  SetIndexForFields(t, "Who");
  EXPECT_EQ(t->IndexNameValue, "ByName");
  // Stops the test here if entries are missing, since Log[2] below would read past the end.
  ASSERT_EQ(t->Log.size(), 3u);
  // The key comes from the record that was current before the switch, which is how the cursor gets
  // back to Cy.
  EXPECT_EQ(t->Log[2], "FindNearest Cy");
  EXPECT_EQ(t->RecNo(), 3);
  EXPECT_FALSE(t->ControlsDisabled());
  EXPECT_TRUE(t->Active());
}

class LookupEngineTest : public comptest::ComponentTest {};

// Tables that publish no lookup lists must get plain negative answers, without an exception or a
// moved cursor. FindLookupRecordForField still hands back the field itself when it returns false,
// so callers cannot take a non-null field as success.
TEST_F(LookupEngineTest, EngineTablesHaveNoLookupsAndNoIndexSearch) {
  InitApplication();
  CreatePeople();
  TVmxTable* t = NewTable("People");
  t->Open();
  AddPerson(t, "Adams", 1);
  AddPerson(t, "Baker", 2);
  t->First();
  std::string master, value;
  TField* lookupField = nullptr;
  EXPECT_EQ(GetLookupTableList(t), nullptr);
  EXPECT_EQ(GetLookupLinkOfField(t, "Name"), "");
  EXPECT_FALSE(FindLookupRecordForField(t->FieldByName("Name"), value, lookupField));
  EXPECT_EQ(lookupField, t->FieldByName("Name"));
  EXPECT_FALSE(FindValueOnIndex(t, "Baker", 0));
  EXPECT_FALSE(PositionLookupTable(t, t, "Name", master));
  EXPECT_FALSE(IsIndexedTxqTable(t));
  const std::string index = t->IndexName();
  SetIndexForFields(t, "Dept");
  EXPECT_EQ(t->IndexName(), index);
  EXPECT_EQ(t->FieldByName("Name")->AsString(), "Adams");
}

TEST(LookupHelpers, QbeAnswerNamesAndAliases) {
  InitApplication();
  class TEngine : public IxqDatabaseEngine {
   public:
    // WORK's path ends in a backslash and HOME's does not, so the cases cover joining with and
    // without an added separator. Returning false means the alias is unknown.
    bool ReadConfigEntry(const std::string& Path, const std::string& Entry, std::string& Value) override {
      Calls.push_back("config " + Path + " " + Entry);
      if (Path == "\\Databases\\WORK\\db info") Value = "C:\\work\\";
      else if (Path == "\\Databases\\HOME\\db info") Value = "D:\\home";
      else return false;
      return true;
    }
    // Lower-case drive letter: WORK on "C:" must still count as the same drive.
    std::string PrivateDirectory() override { return "c:\\priv"; }
    void PrepareAnswer(TxqStatementHandle) override { Calls.push_back("prepare"); }
    Integer DeleteTable(TDataSet*, const std::string& Name) override {
      Calls.push_back("delete " + Name);
      return DeleteResult;
    }
    void CreateAnswer(TxqStatementHandle, TDataSet*, const std::string& Name) override {
      Calls.push_back("create " + Name);
    }
    Integer SetAnswerName(TxqStatementHandle, const std::string& Name) override {
      Calls.push_back("answer " + Name);
      return AnswerResult;
    }
    bool AnswerReady(TxqStatementHandle) override { return true; }
    std::string ResultText(Integer Code) override { return "Code " + std::to_string(Code) + " "; }
    std::vector<std::string> Calls;
    Integer DeleteResult = 0, AnswerResult = 0;
  } engine;
  TScriptedDialogs dialogs;
  EXPECT_EQ(GetAliasPath("WORK"), "");  // no engine registered
  EXPECT_FALSE(PrepareQBEAnswerTable(nullptr, nullptr, ""));
  // The global keeps the address of a local object, so it is set back to null before the function
  // ends.
  DatabaseEngine() = &engine;
  EXPECT_EQ(GetAliasPath("WORK"), "C:\\work\\");
  EXPECT_EQ(engine.Calls.back(), "config \\Databases\\WORK\\db info path");
  EXPECT_EQ(GetAliasPath("NONE"), "");
  // Same drive as the private folder: the answer is only given its full name. Another drive: the
  // old table is deleted, then the new one created; a delete result of 10024 lets the creation go
  // ahead, while 3 stops it with a message. The last row depends on the one before it: ":WORK" has
  // no closing colon and reads no configuration, so the newest call is still the NONE lookup.
  const struct {
    std::string Name;
    Integer DeleteResult, AnswerResult;
    bool Answer;
    std::string LastCall;
    const char* Message;
  } cases[] = {
      {":WORK:answer.db", 0, 0, true, "answer C:\\work\\answer.db", nullptr},  // same drive as the private folder
      {":WORK:\\answer.db", 0, 0, true, "answer C:\\work\\answer.db", nullptr},
      {":HOME:answer.db", 0, 0, true, "create D:\\home\\answer.db", nullptr},
      {":HOME:answer.db", 10024, 0, true, "create D:\\home\\answer.db", nullptr},
      {":HOME:answer.db", 3, 0, false, "delete D:\\home\\answer.db", "Unable to create answer table D:\\home\\answer.db"},
      {"answer", 0, 7, false, "answer answer", "Code 7 (answer)"},
      {":NONE:answer.db", 0, 0, false, "config \\Databases\\NONE\\db info path", "Invalid Alias in QBE"},
      {":WORK", 0, 0, false, "config \\Databases\\NONE\\db info path", "Invalid Alias in QBE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    engine.DeleteResult = c.DeleteResult;
    engine.AnswerResult = c.AnswerResult;
    if (c.Message) dialogs.Expect(c.Message, mrOk);
    EXPECT_EQ(PrepareQBEAnswerTable(nullptr, nullptr, c.Name), c.Answer);
    EXPECT_EQ(engine.Calls.back(), c.LastCall);
    EXPECT_EQ(dialogs.Pending(), 0u);
  }
  DatabaseEngine() = nullptr;
}

// A dBase table on an expression index is searched by the key of one field: the search field, or
// the first word of the expression that names a field; other tables and indexes have none.
TEST(LookupHelpers, ExpressionIndexesOfDBaseTablesSearchOneFieldByItsNearestKey) {
  TComponent owner(nullptr);
  TFakeFrameworkTable* t = MakeDepts(&owner);
  t->Defs.Add("ByUpper", "", {ixExpression});
  // Read word by word, "upper" names no field and "Boss" does, so Boss is chosen; the later "no"
  // is never reached.
  t->Defs.Items(0)->Expression = "upper(Boss)+str(no)";
  t->Defs.Add("ByName", "Name", {});
  // This orders the fake's rows by Boss, standing in for the order the expression would give.
  t->Index = "Boss";
  t->CaseInsensitive = true;
  t->Open();
  struct {
    const char* Table;
    const char* Index;
    const char* SearchField;
    const char* Field;
  } const cases[] = {
      {"DEPTS.DBF", "ByUpper", "", "Boss"},
      {"depts.dbf", "ByUpper", "Name", "Name"},
      {"depts.db", "ByUpper", "", ""},   // not dBase
      {"depts.dbf", "ByName", "", ""},   // not an expression
      {"depts.dbf", "", "Name", ""},     // no current index
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Table) + " " + c.Index + " " + c.SearchField);
    t->Table = c.Table;
    t->IndexNameValue = c.Index;
    EXPECT_EQ(ExpressionIndexSearchField(t, c.SearchField), c.Field);
  }
  bool accepted = false;
  // The loop left the index name empty and the search still runs: choosing the field and searching
  // by it are separate steps.
  EXPECT_TRUE(FindNearestOnExpressionIndex(t, "Boss", "bo", accepted));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(t->FieldByName("Boss")->AsString(), "Bob");
  EXPECT_EQ(t->Log.back(), "FindNearest bo");
  // Found and accepted are separate answers: "Bz" is a valid text, so the search runs, but the
  // nearest key does not begin with it.
  EXPECT_FALSE(FindNearestOnExpressionIndex(t, "Boss", "Bz", accepted));
  EXPECT_TRUE(accepted);
  // A text the field cannot hold moves nothing.
  t->First();
  t->Log.clear();
  // "x1" cannot become an integer for No, so the call ends before any search is logged and the
  // cursor stays on record 1.
  EXPECT_FALSE(FindNearestOnExpressionIndex(t, "No", "x1", accepted));
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(t->Log.empty());
  EXPECT_EQ(t->RecNo(), 1);
}

TEST(LookupHelpers, StringsToPCharJoinsTheLines) {
  TStringList list;
  list.SetText("SELECT *\r\nFROM T\r\n");
  // The line break after the last line yields no trailing separator. The returned buffer is held
  // by a temporary, which lives until this comparison is finished.
  EXPECT_STREQ(StringsToPChar(&list, true).get(), "SELECT * FROM T");
  EXPECT_STREQ(StringsToPChar(&list, false).get(), "SELECT *\r\nFROM T");
  list.Clear();
  // An empty list gives an empty string, not null; EXPECT_STREQ tells the two apart.
  EXPECT_STREQ(StringsToPChar(&list, false).get(), "");
}

}  // namespace
