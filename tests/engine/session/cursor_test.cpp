// Cursor columns over real tables: geometry, origins and field descriptions, enum values, link
// texts, row comparison, positions, and the index guards of the cursor list.
#include "engine/session/VmxCursor.h"

#include <cstring>

#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

class CursorTest : public SessionTest {
 protected:
  // Dept (Id, DName; the indication index on DName): Sales, Works.
  // Staff (Id, Name String[10], Kind Enum Full/Part, Dept Link(Dept)):
  //   Ann Full Sales, Bob Part -, ANN Part Works.
  void MakeStaff(TVmxSession& S) {
    ASSERT_EQ(S.CreateTable("Dept", {Spec("Id", vftAutoInc, 1, "$DName", 8), Spec("DName", vftString, 10)}, nullptr,
                            3, 0, 0, "", ""),
              0);
    ASSERT_EQ(S.CreateTable("Staff",
                            {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 10),
                             Spec("Kind", vftEnum, 0, "Full,Part"), Spec("Dept", vftLink, 0, "Dept")},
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
    } rows[] = {{"Ann", "Full", 1}, {"Bob", "Part", 0}, {"ANN", "Part", 2}};
    for (const auto& row : rows) {
      ASSERT_EQ(staff.Insert(), 0);
      SetText(staff, "Name", row.Name);
      SetText(staff, "Kind", row.Kind);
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
  ASSERT_EQ(b.ColumnCount(), 4);
  // AutoInc 4, String[10] 1 + 10, Enum 1, Link 4 bytes, one after the other.
  const Integer offsets[] = {0, 4, 15, 16}, sizes[] = {4, 11, 1, 4};
  for (int c = 1; c <= 4; ++c) {
    EXPECT_EQ(b.ColumnOffset(c), offsets[c - 1]) << c;
    EXPECT_EQ(b.ColumnSize(c), sizes[c - 1]) << c;
  }
  EXPECT_EQ(b.RowSizeOfColumns(), 20);

  std::string table, field, qualified;
  b.GetColumnOrigin(2, table, field);
  EXPECT_EQ(table, "Staff.dat");
  EXPECT_EQ(field, "Name");
  b.GetQualifiedColumnName(2, qualified);
  EXPECT_EQ(qualified, "Staff.Who");
  EXPECT_EQ(b.ColumnByName(qualified), 2);

  TFieldSpec spec;
  ASSERT_EQ(b.GetColumnSpec(2, spec), 0);
  EXPECT_STREQ(spec.Name, "Who");
  EXPECT_EQ(spec.FieldType, vftString);
  EXPECT_EQ(spec.Size, 10);
  ASSERT_EQ(b.GetColumnSpec(3, spec), 0);
  EXPECT_STREQ(spec.Name, "Kind");
  EXPECT_STREQ(spec.Spec, "Full,Part");
  ASSERT_EQ(b.GetColumnSpec(4, spec), 0);
  EXPECT_STREQ(spec.Spec, "Dept");

  // Out of range: -10 where a result is returned, empty texts otherwise.
  for (int c : {0, 5}) {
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

// A cursor reading in the order of an index keeps that index from being deleted; deleting an
// earlier index renumbers the order of the cursors that read in a later one.
TEST_F(CursorTest, IndexInUseIsKeptAndLaterIndexesAreRenumbered) {
  TVmxSession& s = NewDb();
  MakeStaff(s);
  s.Services->OnProgress = [](Word Session, Integer Slot, Integer Index, bool& Continue) {
    CheckIndexInUse(Session, Word(Slot), Index, Continue);
  };
  s.Services->OnNotice = [](Word Session, Integer Slot, Integer Index) { IndexDeleted(Session, Word(Slot), Index); };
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

}  // namespace
