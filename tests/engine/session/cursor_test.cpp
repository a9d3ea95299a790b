// Cursor columns over real tables: geometry, origins and field descriptions, enum values, link
// texts, row comparison, positions, and the index guards of the cursor list.
#include "engine/session/VmxCursor.h"

#include <algorithm>
#include <cstring>

#include "engine/language/VmxExpression.h"
#include "engine/language/VmxVars.h"
#include "framework/os/CodePage.h"
#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

class CursorTest : public SessionTest {
 protected:

  // Dept (Id, DName; the indication index on DName): Sales, Works.
  // Staff (Id, Name String[10], Kind Enum Full/Part, Dept Link(Dept), Pay Float, Hired Date):
  //   Ann Full Sales 10, Bob Part - 20, ANN Part Works -.
  void MakeStaff(TVmxSession& S) {
    ASSERT_EQ(S.CreateTable("Dept", {Spec("Id", vftAutoInc, 1, "$DName", 8), Spec("DName", vftString, 10)}, nullptr,
                            3, 0, 0, "", ""),
              0);
    ASSERT_EQ(S.CreateTable("Staff",
                            {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 10),
                             Spec("Kind", vftEnum, 0, "Full,Part"), Spec("Dept", vftLink, 0, "Dept"),
                             Spec("Pay", vftFloat, 2, "", 8), Spec("Hired", vftDate)},
                            nullptr, 3, 0, 0, "", ""),
              0);
    TVmxBrowser& dept = OpenBrowser(S, "Dept");
    for (const char* n : {"Sales", "Works"}) {
      ASSERT_EQ(dept.Insert(), 0);
      SetText(dept, "DName", n);
      ASSERT_EQ(dept.PostInsert(), 0);
    }
    TVmxBrowser& staff = OpenBrowser(S, "Staff");
    struct {
      const char* Name;
      const char* Kind;
      Integer Dept;
      const char* Pay;
    } rows[] = {{"Ann", "Full", 1, "10"}, {"Bob", "Part", 0, "20"}, {"ANN", "Part", 2, ""}};
    for (const auto& row : rows) {
      ASSERT_EQ(staff.Insert(), 0);
      SetText(staff, "Name", row.Name);
      SetText(staff, "Kind", row.Kind);
      if (*row.Pay != 0) SetText(staff, "Pay", row.Pay);
      staff.Relation()->DataFile->SetColumnLongInt(staff.Row.data(), 4, row.Dept);
      ASSERT_EQ(staff.PostInsert(), 0);
    }
    S.RefreshLinkFields(1);
    Dept = &dept;
    Staff = &staff;
  }
  // The current row of B in column layout.
  static std::vector<Byte> RowOf(TVmxCursor& B) {
    std::vector<Byte> row(std::size_t(B.RowSizeOfColumns()), 0);
    B.GetRow(row.data());
    return row;
  }

  TVmxBrowser* Dept = nullptr;
  TVmxBrowser* Staff = nullptr;
};

TEST_F(CursorTest, TableColumnsKnowTheirPlaceOriginAndDescription) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  ASSERT_EQ(b.DefineColumns("", "Ident,Who"), 0);
  ASSERT_EQ(b.ColumnCount(), 6);
  // AutoInc 4, String[10] 1 + 10, Enum 1, Link 4 bytes, one after the other.
  const Integer offsets[] = {0, 4, 15, 16}, sizes[] = {4, 11, 1, 4};
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(b.ColumnOffset(c), offsets[c - 1]) << c;
    EXPECT_EQ(b.ColumnSize(c), sizes[c - 1]) << c;
  }
  EXPECT_EQ(b.RowSizeOfColumns(), 20 + b.ColumnSize(5) + b.ColumnSize(6));

  std::string table, field, qualified;
  b.GetColumnOrigin(2, table, field);
  EXPECT_EQ(table, "Staff.dat");
  EXPECT_EQ(field, "Name");
  b.GetQualifiedColumnName(2, qualified);
  EXPECT_EQ(qualified, "Staff.Who");
  EXPECT_EQ(b.ColumnByName(qualified), 2);

  TFieldSpec spec;
  ASSERT_EQ(b.GetColumnSpec(2, spec), 0);
  EXPECT_EQ(spec.Number, 2);
  EXPECT_STREQ(spec.Name, "Who");
  EXPECT_EQ(spec.FieldType, vftString);
  EXPECT_EQ(spec.Size, 10);
  ASSERT_EQ(b.GetColumnSpec(3, spec), 0);
  EXPECT_STREQ(spec.Name, "Kind");
  EXPECT_STREQ(spec.Spec, "Full,Part");
  ASSERT_EQ(b.GetColumnSpec(4, spec), 0);
  EXPECT_STREQ(spec.Spec, "Dept");

  // Out of range: -10 where a result is returned, empty texts otherwise.
  for (int c : {0, 7}) {
    EXPECT_EQ(b.GetColumnSpec(c, spec), -10);
    EXPECT_EQ(b.ColumnOffset(c), -10);
    EXPECT_EQ(b.ColumnSize(c), -10);
    EXPECT_EQ(b.FindEnumValue(c, "Full"), -10);
    b.GetColumnOrigin(c, table, field);
    b.GetQualifiedColumnName(c, qualified);
    EXPECT_EQ(table + field + qualified, "");
  }
}

TEST_F(CursorTest, EnumValuesAreFoundByName) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  struct {
    const char* Text;
    SmallInt Value;
  } cases[] = {{"Full", 1}, {"Part", 2}, {"part", 0}, {"None", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(Staff->FindEnumValue(3, c.Text), c.Value) << c.Text;
}

TEST_F(CursorTest, LinkTextShowsTheLinkedRecord) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  std::string text = "old";
  ASSERT_EQ(b.GoToRecNo(3), 3);
  ASSERT_EQ(b.GetLinkText(nullptr, 4, 255, text), 0);
  EXPECT_EQ(text, "Works");
  ASSERT_EQ(b.GetLinkText(nullptr, 4, 3, text), 0);
  EXPECT_EQ(text, "Wor");
  // A row buffer of another record, read while the cursor stands elsewhere.
  ASSERT_EQ(b.GoToRecNo(1), 1);
  const std::vector<Byte> first = RowOf(b);
  ASSERT_EQ(b.GoToRecNo(2), 2);
  ASSERT_EQ(b.GetLinkText(first.data(), 4, 255, text), 0);
  EXPECT_EQ(text, "Sales");
  // No link value.
  ASSERT_EQ(b.GetLinkText(nullptr, 4, 255, text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(b.GetLinkText(nullptr, 2, 255, text), -7);
  EXPECT_EQ(b.GetLinkText(nullptr, 9, 255, text), -10);
  // The linked table closed: nothing to show.
  Browsers.erase(Browsers.begin());
  ASSERT_EQ(s.CloseRelation(s.FindRelation("Dept"), false), 0);
  s.RefreshLinkFields(1);
  ASSERT_EQ(b.GetLinkText(first.data(), 4, 255, text), 0);
  EXPECT_EQ(text, "");
}

TEST_F(CursorTest, SameRowComparesEveryColumnWithTheTableCollation) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  // Only the name: Ann and ANN are equal under the table's case-blind collation, Bob is not.
  ASSERT_EQ(b.DefineColumnsEx("", "", {b.Slot}), 0);
  b.Columns.erase(b.Columns.begin() + 2, b.Columns.end());
  b.Columns.erase(b.Columns.begin());
  b.Columns[0].Offset = 0;
  std::vector<Byte> rows[3];
  for (Integer n = 1; n <= 3; ++n) {
    ASSERT_EQ(b.GoToRecNo(n), n);
    rows[n - 1] = RowOf(b);
  }
  EXPECT_TRUE(b.SameRow(rows[0].data(), rows[2].data()));
  EXPECT_FALSE(b.SameRow(rows[0].data(), rows[1].data()));
  // Bytes past a text's length are not part of its value.
  std::vector<Byte> padded = rows[0];
  padded[8] = 'x';
  EXPECT_TRUE(b.SameRow(rows[0].data(), padded.data()));
  // With every column, the enum and the link tell Ann and ANN apart.
  ASSERT_EQ(b.DefineColumns("", ""), 0);
  for (Integer n = 1; n <= 3; ++n) {
    ASSERT_EQ(b.GoToRecNo(n), n);
    rows[n - 1] = RowOf(b);
  }
  EXPECT_FALSE(b.SameRow(rows[0].data(), rows[2].data()));
  EXPECT_TRUE(b.SameRow(rows[2].data(), rows[2].data()));
  b.Columns.clear();
  EXPECT_TRUE(b.SameRow(rows[0].data(), rows[1].data()));
}

TEST_F(CursorTest, PositionsFollowTheVisibleOrder) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  EXPECT_TRUE(b.IsListOrOrdinalOrder());
  EXPECT_EQ(b.RecNoAtPosition(2), 2);
  EXPECT_EQ(b.RecNo(), 2);
  EXPECT_EQ(b.Position(), 2);
  EXPECT_EQ(b.RecNoAtPosition(4), -1);
  EXPECT_EQ(b.RecNoAtPosition(0), -1);
  // A filter list: places count within the list.
  ASSERT_EQ(b.SetFilter(u"Kind=Part", 0), 0);
  b.Refresh();
  ASSERT_EQ(b.OrderKind, 1);
  EXPECT_EQ(b.VisibleRecordCount(), 2);
  EXPECT_EQ(b.RecNoAtPosition(2), 2);
  EXPECT_EQ(b.RecNo(), 3);
  EXPECT_EQ(b.Position(), 2);
  EXPECT_EQ(b.RecNoAtPosition(3), -1);
  // Index order has no places.
  b.ClearFilter();
  b.Refresh();
  ASSERT_EQ(b.SetIndexOrder(b.Relation()->Indexes[1]->FileName), 0);
  ASSERT_EQ(b.OrderKind, 2);
  EXPECT_FALSE(b.IsListOrOrdinalOrder());
  EXPECT_EQ(b.Position(), -1);
  EXPECT_EQ(b.RecNoAtPosition(1), -1);
}

TEST_F(CursorTest, CompareFlagsFollowTheModeBits) {
  struct {
    Word Mode;
    Byte Flags;
  } cases[] = {{0x01, 1}, {0x11, 0}, {0x21, 3}, {0x31, 2}, {0x45, 1}};
  for (const auto& c : cases) EXPECT_EQ(TVmxCursor::CompareFlags(c.Mode), c.Flags) << c.Mode;
}

TEST_F(CursorTest, HandleKinds) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  const Word h = Staff->CursorHandle;
  EXPECT_TRUE(TVmxCursor::IsBrowserHandle(h));
  EXPECT_FALSE(TVmxCursor::IsResultHandle(h));
  EXPECT_TRUE(TVmxCursor::IsResultHandle(200));
  EXPECT_TRUE(TVmxCursor::IsValidRelationHandle(Staff->Handle));
  const TRelationHandle dept = Dept->Handle;
  Browsers.erase(Browsers.begin());
  ASSERT_EQ(s.CloseRelation(TVmxSession::SlotOfHandle(dept), false), 0);
  EXPECT_FALSE(TVmxCursor::IsValidRelationHandle(dept));
}

// A change of a table marks the other cursors that read or watch it; a detail cursor whose master is
// over the same table only while that master stands on a record and does not edit it.
TEST_F(CursorTest, TableChangesReachTheCursorsThatReadTheTable) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& master = *Staff;
  TVmxBrowser& detail = OpenBrowser(s, "Staff");
  TVmxBrowser& other = *Dept;
  detail.IsDetail = true;
  detail.MasterCursor = Byte(master.CursorHandle);
  struct {
    Byte ChangedSlot;
    Integer MasterRecNo;
    Word MasterEdits;
    bool Master, Detail, Other;
  } cases[] = {
      {Staff->Slot, 1, 0, false, true, false},  // the writer itself is not told
      {Staff->Slot, 1, 1, false, false, false},
      {Staff->Slot, 0, 0, false, false, false},
      {Dept->Slot, 1, 1, false, true, true},    // Dept is a link target of Staff
  };
  for (const auto& c : cases) {
    for (TVmxCursor* b : {static_cast<TVmxCursor*>(&master), static_cast<TVmxCursor*>(&detail),
                          static_cast<TVmxCursor*>(&other)})
      b->Changed = false;
    master.CurrentRecNo = c.MasterRecNo;
    master.EditCount = c.MasterEdits;
    NotifyTableChanged(Word(s.Number()), c.ChangedSlot, master.CursorHandle);
    EXPECT_EQ(master.Changed, c.Master) << int(c.ChangedSlot) << " " << c.MasterRecNo << " " << c.MasterEdits;
    EXPECT_EQ(detail.Changed, c.Detail) << int(c.ChangedSlot) << " " << c.MasterRecNo << " " << c.MasterEdits;
    EXPECT_EQ(other.Changed, c.Other) << int(c.ChangedSlot) << " " << c.MasterRecNo << " " << c.MasterEdits;
  }
  master.EditCount = 0;
}

// A cursor reading in the order of an index keeps that index from being deleted; deleting an
// earlier index renumbers the order of the cursors that read in a later one.
TEST_F(CursorTest, IndexInUseIsKeptAndLaterIndexesAreRenumbered) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  s.Services->OnIndexDeleting = [](Word Session, Integer Slot, Integer Index, bool& Allowed) {
    CheckIndexInUse(Session, Word(Slot), Index, Allowed);
  };
  s.Services->OnIndexDeleted = [](Word Session, Integer Slot, Integer Index) { IndexDeleted(Session, Word(Slot), Index); };
  TVmxBrowser& byName = *Staff;
  TVmxRelation& r = *byName.Relation();
  ASSERT_EQ(r.AddIndex("Names.ind", "$Name", false), 0);
  ASSERT_EQ(r.AddIndex("Kinds.ind", "$Kind,$Name", false), 0);
  TVmxBrowser& byKind = OpenBrowser(s, "Staff");
  ASSERT_EQ(byName.SetIndexOrder("Names.ind"), 0);
  ASSERT_EQ(byKind.SetIndexOrder("Kinds.ind"), 0);
  const Integer names = r.FindIndexByName("Names.ind"), kinds = r.FindIndexByName("Kinds.ind");
  ASSERT_EQ(kinds, names + 1);
  const std::vector<std::string> kindOrder = Names(byKind);
  EXPECT_EQ(kindOrder, (std::vector<std::string>{"Ann", "ANN", "Bob"}));

  EXPECT_EQ(r.DeleteIndex(kinds), -116);
  EXPECT_EQ(r.DeleteIndex(names), -116);
  EXPECT_EQ(s.Services->LastError, -116);
  ASSERT_EQ(byName.SetIndexOrder(""), 0);
  ASSERT_EQ(r.DeleteIndex(names), 0);
  EXPECT_EQ(byKind.OrderIndex, names);
  EXPECT_EQ(r.FindIndexByName("Kinds.ind"), names);
  EXPECT_EQ(Names(byKind), kindOrder);
  EXPECT_EQ(byName.OrderKind, 0);
}

// ---- Columns given as texts --------------------------------------------------------------------

TEST_F(CursorTest, ColumnTextsBecomeTableExpressionAndAggregateColumns) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  const TVmxTableSet linked = s.LinkedTables;
  ASSERT_EQ(b.DefineColumnsEx("Name\n Name + \"!\" \nPay * 2\nSum(Pay)\nMax(Dept)\nMax(Kind)\nCount(Name)\n"
                              "Dept.DName\nName\nMin(Hired)\n\n",
                              "", {b.Slot, Dept->Slot}),
            0);
  EXPECT_EQ(s.LinkedTables, linked);
  struct {
    Byte Kind;
    Byte Type;
    Word Size;
    Byte Flags;
    const char* Name;
    Byte Slot;
  } want[] = {
      {0, vftString, 10, 0, "Name", b.Slot},          {1, vftWideString, 255, 1, "Column2", 0},
      {1, vftFloat, 7, 1, "Column3", 0},              {2, vftFloat, 8, 9, "Column4", 0},
      {2, vftInteger, 4, 9, "Column5", 0},            {2, vftEnum, 1, 9, "Column6", 0},
      {2, vftFloat, 8, 9, "Column7", 0},              {0, vftString, 10, 0, "DName", Dept->Slot},
      {0, vftString, 10, 0, "Name_1", b.Slot},        {2, vftDate, 3, 1, "Column10", 0},
  };
  ASSERT_EQ(b.ColumnCount(), 10);
  Integer offset = 0;
  for (int i = 0; i < 10; ++i) {
    const TVmxColumn& c = b.Columns[std::size_t(i)];
    EXPECT_EQ(c.Kind, want[i].Kind) << i;
    EXPECT_EQ(c.Desc.FieldType, want[i].Type) << i;
    EXPECT_EQ(c.Desc.Size, want[i].Size) << i;
    EXPECT_EQ(c.Desc.Flags, want[i].Flags) << i;
    EXPECT_EQ(c.Desc.Name, want[i].Name) << i;
    EXPECT_EQ(c.Kind == 0 ? Byte(c.ColumnSlot) : Byte(0), want[i].Slot) << i;
    EXPECT_EQ(c.Kind != 0, !c.Code.empty()) << i;
    EXPECT_EQ(c.Offset, offset) << i;
    offset += b.ColumnSize(i + 1);
  }
  // Computed columns describe themselves; an aggregate over an enum keeps its value list.
  TFieldSpec spec;
  ASSERT_EQ(b.GetColumnSpec(6, spec), 0);
  EXPECT_STREQ(spec.Name, "Column6");
  EXPECT_EQ(spec.FieldType, vftEnum);
  EXPECT_STREQ(spec.Spec, "Full,Part");
  ASSERT_EQ(b.GetColumnSpec(2, spec), 0);
  EXPECT_EQ(spec.FieldType, vftWideString);
  std::string table = "x", field = "x";
  b.GetColumnOrigin(3, table, field);
  EXPECT_EQ(table + field, "");
  EXPECT_EQ(b.FindEnumValue(6, "Full"), -10);
  EXPECT_EQ(b.ColumnByName("Staff.Name_1"), 9);
  EXPECT_EQ(b.ColumnByName("Column3"), 3);

  // Given names replace the made ones, in order.
  ASSERT_EQ(b.DefineColumnsEx("Pay * 2\nPay * 3\nName", "Twice", {b.Slot}), 0);
  std::vector<std::string> names;
  for (int c = 1; c <= b.ColumnCount(); ++c) {
    names.emplace_back();
    b.GetColumnName(c, names.back());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Twice", "Column2", "Name"}));

  // Equal names, given or taken from the fields, are numbered on from the first, case ignored.
  for (const auto& [Given, Want] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"", {"Name", "Name_1", "Name_2", "Name_3"}},
           {"Twice\nTWICE\ntwice", {"Twice", "TWICE_1", "twice_2", "Name"}},
       }) {
    ASSERT_EQ(b.DefineColumnsEx("Name\nName\nName\nName", Given, {b.Slot}), 0) << Given;
    names.clear();
    for (int c = 1; c <= b.ColumnCount(); ++c) {
      names.emplace_back();
      b.GetColumnName(c, names.back());
    }
    EXPECT_EQ(names, Want) << Given;
  }
}

TEST_F(CursorTest, ColumnTextsThatFailDefineNothing) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  const TVmxTableSet linked = s.LinkedTables;
  struct {
    const char* Texts;
    SmallInt Error;
  } cases[] = {
      {"Max(Name)", -139},             // an aggregate needs a number ...
      {"Name\nSum(Name + Name)", -139}, // ... whatever the argument is
      {"Name +", -41},                 // incomplete
      {"Nobody", -50},                 // unknown name
  };
  for (const auto& c : cases) {
    ASSERT_EQ(b.DefineColumnsEx("Name", "", {b.Slot}), 0);
    s.Services->Clear();
    EXPECT_EQ(b.DefineColumnsEx(c.Texts, "", {b.Slot, Dept->Slot}), -46) << c.Texts;
    EXPECT_EQ(b.ColumnCount(), 0) << c.Texts;
    EXPECT_EQ(s.Services->LastError, c.Error) << c.Texts;
    EXPECT_EQ(s.LinkedTables, linked) << c.Texts;
  }
  // Counting needs no number.
  EXPECT_EQ(b.DefineColumnsEx("Count(Name)", "", {b.Slot}), 0);
  // A field of another table of the cursor is found by its name alone.
  EXPECT_EQ(b.DefineColumnsEx("DName", "", {b.Slot, Dept->Slot}), 0);
}

// ---- Conditions over the column names -----------------------------------------------------------

class CursorConditionTest : public CursorTest {
 protected:
  // The records MarkWhere marked, in record order.
  static std::vector<Integer> Marked(TVmxCursor& C) {
    std::vector<Integer> out;
    for (Integer i = 0; i < C.MarkList.Count; ++i) out.push_back(MarkListGet(C.MarkList, i));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(CursorConditionTest, ConditionsNameTheColumns) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  ASSERT_EQ(b.DefineColumns("Name\nPay + 1\nSum(Pay)", "Who,Next,Total"), 0);
  s.SetCurrentRelation(Dept->Handle);
  struct {
    const char16_t* Condition;
    SmallInt Mode;
    Integer Count;
    std::vector<Integer> Records;
  } cases[] = {
      {u"Who = \"Ann\"", 1, 1, {1}},             // a renamed table column, case-sensitive
      {u"Who = \"ann\"", 0x11, 2, {1, 3}},       // ... and case-blind
      {u"Next > 20", 1, 1, {2}},                  // an expression column
      {u"Who = \"Bob\" or Next > 10", 1, 2, {1, 2}},
      {u"Total > 0", 1, -44, {}},                 // aggregate columns have no name here
      {u"Nobody > 1", 1, -44, {}},
  };
  for (const auto& c : cases) {
    MarkListClear(b.MarkList);
    EXPECT_EQ(b.MarkWhere(c.Condition, c.Mode, nullptr), c.Count) << Utf16ToCp1252(c.Condition);
    EXPECT_EQ(Marked(b), c.Records) << Utf16ToCp1252(c.Condition);
    // The session's current table and its variables are as they were.
    EXPECT_EQ(s.CurrentHandle(), Dept->Handle);
    std::string alias;
    dynamic_cast<TVmxVariables*>(s.Services->Variables)->GetColumnAlias("Who", alias);
    EXPECT_EQ(alias, "");
  }
  EXPECT_NE(s.Services->LastError, 0);
}

TEST_F(CursorConditionTest, ConditionsThatCannotYieldATruthAreRefused) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  ASSERT_EQ(b.SetFilter(u"Pay > 0", 0), 0);
  ASSERT_EQ(b.SetMarkCondition(u"Kind = Full", 1), 0);
  const std::string filter = b.FilterCondition, marks = b.MarkCondition;
  struct {
    const char16_t* Condition;
    SmallInt Error;
  } refused[] = {
      {u"Pay >", 41},              // an operand is missing
      {u"Pay > 10 &", 45},         // a joining word without a second condition is left over
      {u"Name = 'Ann' Or", 45},
      {u"Name > 5", 44},           // a text against a number
      {u"Pay = 'ten'", 44},
      {u"Name + 1 = 'x'", 44},
      {u"Pay > 10 20", 45},        // code left over
  };
  for (const auto& c : refused) {
    const std::string text = Utf16ToCp1252(c.Condition);
    std::string code = "stale";
    s.Services->Clear();
    EXPECT_EQ(b.CompileCondition(code, c.Condition), -44) << text;
    EXPECT_EQ(s.Services->LastError, -c.Error) << text;
    EXPECT_EQ(code, "") << text;
    EXPECT_EQ(b.SetFilter(c.Condition, 0), -44) << text;
    EXPECT_EQ(b.SetMarkCondition(c.Condition, 1), -44) << text;
    EXPECT_EQ(b.MarkWhere(c.Condition, 1, nullptr), -44) << text;
  }
  // The conditions in force stay as they were.
  EXPECT_EQ(b.FilterCondition, filter);
  EXPECT_EQ(b.MarkCondition, marks);

  // Conditions whose evaluation depends on the record compile; a record on which one fails (Pay
  // is empty for ANN: 0 / 0) does not match.
  struct {
    const char16_t* Condition;
    std::vector<Integer> Records;
  } accepted[] = {
      {u"Pay / Pay = 1", {1, 2}},
      {u"Staff.Dept.DName = 'Works'", {3}},
      {u"Name = 'Bob' Or Pay > 15", {2}},
      {u"Hired = 0 & Kind = Part", {2, 3}},
  };
  for (const auto& c : accepted) {
    MarkListClear(b.MarkList);
    EXPECT_EQ(b.MarkWhere(c.Condition, 1, nullptr), Integer(c.Records.size())) << Utf16ToCp1252(c.Condition);
    EXPECT_EQ(Marked(b), c.Records) << Utf16ToCp1252(c.Condition);
  }

  // Over an empty table the same holds: nothing is read to check a condition.
  ASSERT_EQ(CreatePeople(s, "Empty"), 0);
  TVmxBrowser& empty = OpenBrowser(s, "Empty");
  ASSERT_EQ(empty.RecordCount(), 0);
  std::string code;
  EXPECT_EQ(empty.CompileCondition(code, u"Dept / Id > 1 & Name Like 'A*'"), 0);
  EXPECT_EQ(empty.MarkWhere(u"Name = 'Ann'", 1, nullptr), 0);
  EXPECT_EQ(empty.SetFilter(u"Dept >=", 0), -44);
  EXPECT_EQ(empty.SetFilter(u"Name = Dept", 0), -44);
}

TEST_F(CursorConditionTest, ExpressionColumnsAreEvaluatedIntoTheRow) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  ASSERT_EQ(b.DefineColumns("Name + \"!\"\nPay * 2\nName", ""), 0);
  std::vector<Byte> row(std::size_t(b.RowSizeOfColumns()), 0xEE);
  ASSERT_EQ(b.Relation()->GoToRecord(2), 0);
  ASSERT_EQ(b.EvaluateColumnInto(1, row.data()), 0);
  ASSERT_EQ(b.EvaluateColumnInto(2, row.data()), 0);
  const Byte* text = row.data() + b.ColumnOffset(1);
  ASSERT_EQ(LeGetWord(text), 4);
  std::u16string name;
  for (int i = 0; i < 4; ++i) name += char16_t(LeGetWord(text + 2 + 2 * i));
  EXPECT_EQ(name, u"Bob!");
  EXPECT_EQ(text[10], 0);  // the rest of the column is cleared
  EXPECT_EQ(LeGetDouble(row.data() + b.ColumnOffset(2)), 40.0);
  EXPECT_EQ(row[std::size_t(b.ColumnOffset(3))], 0xEE);
  EXPECT_EQ(b.EvaluateColumnInto(3, row.data()), -10);
  EXPECT_EQ(b.EvaluateColumnInto(4, row.data()), -10);
}

TEST_F(CursorConditionTest, BrowserRowsHoldTheAggregatesAsTheLastScanLeftThem) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  TVmxBrowser& b = *Staff;
  ASSERT_EQ(b.DefineColumns("Name\nSum(Pay)\nMax(Dept)\nCount(Name)\nMax(Kind)", ""), 0);
  TVmxCoreSolver& solver = *s.Services->Solver;
  TVmxTableSet set = 0;
  IncludeTable(set, b.Slot);
  const Integer lo = Integer(set & 0xFFFFFFFFu), hi = Integer(set >> 32);
  solver.ResetAggregates(0, false, lo, hi);
  ASSERT_EQ(b.GoToRecNo(1), 1);
  std::vector<Byte> row(std::size_t(b.RowSizeOfColumns()), 0xEE);
  b.GetRow(row.data());
  bool notNull = true;
  Double x = -1;
  // Before a scan an aggregate is 0.
  EXPECT_EQ(b.GetColumnValue(row.data(), 2, notNull, 0, &x, 2), 0);
  EXPECT_EQ(x, 0.0);
  for (Integer n = 1; n <= 3; ++n) {
    ASSERT_EQ(b.Relation()->GoToRecord(n), 0);
    solver.AccumulateAggregates(lo, hi);
  }
  std::fill(row.begin(), row.end(), Byte(0xEE));
  b.GetRow(row.data());
  EXPECT_EQ(b.GetColumnValue(row.data(), 2, notNull, 0, &x, 2), 0);
  EXPECT_TRUE(notNull);
  EXPECT_EQ(x, 30.0);
  Integer i = 0;
  EXPECT_EQ(b.GetColumnValue(row.data(), 3, notNull, 0, &i, 1), 0);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(b.GetColumnValue(row.data(), 4, notNull, 0, &x, 2), 0);
  EXPECT_EQ(x, 3.0);
  char text[32] = {};
  EXPECT_EQ(b.GetColumnValue(row.data(), 1, notNull, sizeof text, text, 3), 0);
  EXPECT_STREQ(text, "Ann");
  // The largest value of an Enum field reads as its name.
  EXPECT_EQ(b.GetColumnValue(row.data(), 5, notNull, sizeof text, text, 3), 0);
  EXPECT_STREQ(text, "Part");
  EXPECT_EQ(b.GetColumnValue(row.data(), 5, notNull, sizeof text, text, 4), 0);
  EXPECT_EQ(std::string(text + 1, std::size_t(Byte(text[0]))), "Part");
  EXPECT_EQ(b.GetColumnValue(row.data(), 5, notNull, 0, &i, 1), 0);
  EXPECT_EQ(i, 2);
}

}  // namespace
