// Result sets over real tables: sorted rows of a join, navigation at the ends, values read again
// from the tables, rows following deleted and moved records, the filter list, and ORDER BY errors.
#include "engine/session/VmxResultSet.h"

#include <cstring>

#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

// Gives the tests one session with both tables already open. Staff and Depts hold slot numbers,
// not handles, because the helpers reach the relations through RelationOfSlot. Rows are written
// straight into the relations, without a browser.
class ResultSetTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    S = &NewDb();
    ASSERT_EQ(S->CreateTable("Staff", {Spec("Name", vftString, 20), Spec("Dept", vftInteger), Spec("Seen", vftDateTime)},
                             nullptr, 3, 0, 0, "", ""),
              0);
    ASSERT_EQ(S->CreateTable("Depts", {Spec("Dept", vftInteger), Spec("Title", vftString, 20)}, nullptr, 3, 0, 0, "", ""),
              0);
    Staff = Open("Staff");
    Depts = Open("Depts");
  }
  // A handle above zero means success; SlotOfHandle then reduces it to the slot that
  // RelationOfSlot and the plan take.
  Byte Open(const std::string& Name) {
    const TRelationHandle h = S->OpenTable(Name, "", false, SharedRights, 0);
    EXPECT_GT(h, 0);
    return TVmxSession::SlotOfHandle(h);
  }
  void AddStaff(const std::string& Name, int Dept, const std::string& Seen) {
    TVmxRelation& r = *S->RelationOfSlot(Staff);
    // Clearing first keeps the previous row's bytes out of the new record. Fields are numbered
    // from 1 in the order SetUp listed them.
    r.DataFile->ClearRecord();
    ASSERT_EQ(r.DataFile->SetFieldText(r.RecordBuffer(), 1, Name), 0);
    ASSERT_EQ(r.DataFile->SetFieldText(r.RecordBuffer(), 2, std::to_string(Dept)), 0);
    ASSERT_EQ(r.DataFile->SetFieldText(r.RecordBuffer(), 3, Seen), 0) << Seen;
    ASSERT_EQ(r.AppendRecord(true, 0), 0);
  }
  void AddDept(int Dept, const std::string& Title) {
    TVmxRelation& r = *S->RelationOfSlot(Depts);
    r.DataFile->ClearRecord();
    r.DataFile->SetColumnLongInt(r.RecordBuffer(), 1, Dept);
    ASSERT_EQ(r.DataFile->SetFieldText(r.RecordBuffer(), 2, Title), 0);
    ASSERT_EQ(r.AppendRecord(true, 0), 0);
  }
  // A result set over Staff joined (inner) with Depts on Dept, or over Staff alone.
  std::unique_ptr<TVmxResultSet> Result(const std::string& OrderBy, bool Join, SmallInt* Error = nullptr,
                                        const std::string& ColumnTexts = "") {
    // Tables, join, Complete and Prepare come in that order before the plan is moved into the
    // result set. Define checks ORDER BY before a handle is registered or the rows are opened, so
    // a bad name ends in a null pointer with the code in Error.
    auto plan = std::make_unique<TVmxQueryExecutionPlan>(S);
    plan->AddTable(Staff);
    if (Join) {
      plan->AddTable(Depts);
      TVmxKeyDesc a, b;
      // The same text "Dept" is compiled once per relation, since it is field 2 in Staff (key a)
      // and field 1 in Depts (key b). Join takes the Depts key before the Staff key.
      EXPECT_TRUE(RelationLanguage()->CompileKeySpec(*S->RelationOfSlot(Staff), "Dept", a));
      EXPECT_TRUE(RelationLanguage()->CompileKeySpec(*S->RelationOfSlot(Depts), "Dept", b));
      plan->Join(1, Staff, b, a, Depts);
    }
    plan->Complete();
    plan->Prepare();
    auto rs = std::make_unique<TVmxResultSet>(0, S);
    rs->SetPlan(std::move(plan));
    const SmallInt e = rs->Define(OrderBy, "", ColumnTexts);
    if (Error != nullptr) *Error = e;
    if (e != 0) return nullptr;
    rs->RegisterHandle();
    rs->Open();
    return rs;
  }
  static std::string Field(TVmxResultSet& R, const std::string& Name) {
    std::string t;
    EXPECT_EQ(R.GetFieldText(Name, 255, t), 0) << Name;
    return t;
  }
  static std::vector<std::string> Column(TVmxResultSet& R, const std::string& Name) {
    std::vector<std::string> out;
    // MoveBy answers 1 while it reaches a row and -11 past the end, which ends the loop; an empty
    // result gives an empty vector. The limit of 100 stops a walk that would not end. The result
    // set stays on its last row.
    for (SmallInt r = R.First(); r == 1 && out.size() < 100; r = R.MoveBy(1)) out.push_back(Field(R, Name));
    return out;
  }

  TVmxSession* S = nullptr;
  Byte Staff = 0, Depts = 0;
};

TEST_F(ResultSetTest, JoinedRowsSortNewestFirstAndEqualKeysKeepTheirOrder) {
  AddDept(1, "Sales");
  AddDept(2, "Support");
  AddStaff("Ann", 1, "01.03.2024 10:00:00");
  AddStaff("Bob", 2, "05.03.2024 09:00:00");
  AddStaff("Cid", 1, "01.03.2024 10:00:00");
  AddStaff("Dan", 3, "09.03.2024 09:00:00");  // no department: no row in an inner join
  AddStaff("Eve", 2, "01.03.2024 10:00:00");
  auto rs = Result("-Seen", true);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 4);
  // Bob's 5 March comes before the three equal times of 1 March, which keep record order 1, 3, 5.
  // Dan's 9 March would lead the list if the join had let him through.
  EXPECT_EQ(Column(*rs, "Name"), (std::vector<std::string>{"Bob", "Ann", "Cid", "Eve"}));
  EXPECT_EQ(Column(*rs, "Title"), (std::vector<std::string>{"Support", "Sales", "Sales", "Support"}));
  // The second table's Dept column is told apart from the first's.
  EXPECT_EQ(rs->ColumnByName("Dept_1"), 4);
  EXPECT_EQ(rs->ColumnType(2), vftInteger);
  // Columns count from 1, here Name, Dept, Seen, Dept_1 and Title; column 0 gives -10 instead of a
  // type.
  EXPECT_EQ(rs->ColumnType(0), -10);
  EXPECT_EQ(rs->GoToRecNo(2), 2);
  EXPECT_EQ(Field(*rs, "Name"), "Ann");
  // Row numbers are places in the sorted result, while this is the record number in Staff: Ann is
  // row 2 but was appended first.
  EXPECT_EQ(rs->PhysicalRecNo(), 1);
  EXPECT_EQ(rs->GoToRecNo(0), -11);
  EXPECT_EQ(rs->GoToRecNo(5), -11);
  EXPECT_EQ(rs->Last(), 1);
  EXPECT_EQ(Field(*rs, "Name"), "Eve");
  // Both overshoots answer -11 but stop at the nearest end: from row 4 a step of 1 stays on Eve,
  // and a step of -10 lands on row 1, Bob.
  EXPECT_EQ(rs->MoveBy(1), -11);
  EXPECT_EQ(Field(*rs, "Name"), "Eve");
  EXPECT_EQ(rs->MoveBy(-10), -11);
  EXPECT_EQ(Field(*rs, "Name"), "Bob");
  EXPECT_FALSE(rs->CanModify());

  // Ascending by name, text compared as the table compares it.
  auto byName = Result("Name", false);
  ASSERT_TRUE(byName);
  EXPECT_EQ(Column(*byName, "Name"), (std::vector<std::string>{"Ann", "Bob", "Cid", "Dan", "Eve"}));
}

TEST_F(ResultSetTest, AnEmptyResultHasNoRowAtEitherEnd) {
  AddStaff("Ann", 7, "01.03.2024 10:00:00");
  auto rs = Result("", true);  // no department at all: the inner join yields nothing
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 0);
  EXPECT_EQ(rs->First(), -11);
  EXPECT_EQ(rs->Last(), -11);
  // GoToEnd reports the missing row with 1, where First and Last use -11. RecNo 0 then stands for
  // no current row.
  EXPECT_EQ(rs->GoToEnd(true), 1);
  EXPECT_EQ(rs->RecNo(), 0);
  EXPECT_EQ(rs->PhysicalRecNo(), 0);
}

TEST_F(ResultSetTest, RowsAreReadAgainAndFollowDeletedAndMovedRecords) {
  for (const char* n : {"Ann", "Bob", "Cid", "Dan"}) AddStaff(n, 1, "01.03.2024 10:00:00");
  auto rs = Result("Name", false);
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 4);

  // A value changed after the result was collected shows when the row is read.
  TVmxRelation& r = *S->RelationOfSlot(Staff);
  ASSERT_EQ(r.GoToRecord(2), 0);
  // The old record has to be copied before the field is changed, because PostRecord is handed both
  // states: this copy and the relation's buffer.
  std::vector<Byte> old(r.RecordBuffer(), r.RecordBuffer() + r.DataFile->RecordSize);
  ASSERT_EQ(r.DataFile->SetFieldText(r.RecordBuffer(), 1, "Bea"), 0);
  bool keyChanged = false;
  ASSERT_EQ(r.PostRecord(old.data(), keyChanged, 0, false, true, false), 0);
  EXPECT_EQ(rs->GoToRecNo(2), 2);
  EXPECT_EQ(Field(*rs, "Name"), "Bea");

  // Deleting record 1 drops its row; the last record moves into its place and its row follows.
  TVmxBrowser& b = OpenBrowser(*S, "Staff");
  ASSERT_EQ(b.GoToRecNo(1), 1);
  ASSERT_GE(b.DeleteCurrent(), 0);
  EXPECT_EQ(rs->RecordCount(), 3);
  EXPECT_EQ(Column(*rs, "Name"), (std::vector<std::string>{"Bea", "Cid", "Dan"}));
  // After the delete the rows Bea, Cid, Dan lead to records 2, 3 and 1, as Dan's record 4 took the
  // place of Ann's.
  EXPECT_EQ(rs->GoToRecNo(3), 3);
  EXPECT_EQ(rs->PhysicalRecNo(), 1);
}

TEST_F(ResultSetTest, TheFilterListRestrictsNavigationAndOrderNamesAreChecked) {
  for (const char* n : {"Ann", "Bob", "Cid", "Dan"}) AddStaff(n, 1, "01.03.2024 10:00:00");
  auto rs = Result("", false);
  ASSERT_TRUE(rs);
  // The list holds row numbers, here those of Bob and Dan.
  MarkListAdd(rs->FilterList, 2);
  MarkListAdd(rs->FilterList, 4);
  EXPECT_EQ(rs->SetAccessOrder("Markierung", true), 0);
  EXPECT_EQ(Column(*rs, "Name"), (std::vector<std::string>{"Bob", "Dan"}));
  EXPECT_EQ(rs->GoToEnd(false), 0);
  EXPECT_EQ(rs->RecNo(), 4);
  // Stepping back from row 4 skips row 3, which is not in the list, and lands on 2. Before row 2
  // nothing is listed, so the next step answers 1.
  EXPECT_EQ(rs->Step(false), 0);
  EXPECT_EQ(rs->RecNo(), 2);
  EXPECT_EQ(rs->Step(false), 1);
  EXPECT_EQ(rs->SetAccessOrder("Nummer", false), 0);
  EXPECT_EQ(Column(*rs, "Name").size(), 4u);
  EXPECT_EQ(rs->SetAccessOrder("", false), -15);
  EXPECT_EQ(rs->SetAccessOrder("Namesidx.ind", false), -15);

  MarkListAdd(rs->MarkList, 3);
  // Row 3 is found although the walk above ended on row 4. The search with false goes on from
  // there, finds no further mark and leaves the position alone.
  EXPECT_EQ(rs->FindMarked(1, true), 1);
  EXPECT_EQ(rs->RecNo(), 3);
  EXPECT_EQ(rs->FindMarked(1, false), -11);
  EXPECT_EQ(rs->RecNo(), 3);

  SmallInt e = 0;
  // The minus sign asks for descending order and is not part of the name. One bad name refuses the
  // whole list, even though Name before it is valid.
  EXPECT_FALSE(Result("Name,-Nope", false, &e));
  EXPECT_EQ(e, -46);
  EXPECT_EQ(S->Services->LastError, -98);
  EXPECT_NE(S->Services->LastErrorText.find("Nope"), std::string::npos) << S->Services->LastErrorText;
}

TEST_F(ResultSetTest, ComputedColumnsAreReadFromTheRowTheyAreAskedFrom) {
  AddStaff("Ann", 2, "01.02.2003 10:00");
  AddStaff("Bob", 5, "01.02.2003 11:00");
  // Column texts are separated by line breaks: column 1 is a plain field, columns 2 and 3 are
  // expressions.
  auto rs = Result("", false, nullptr, "Name\nDept * 1.5\nName + '!'");
  ASSERT_NE(rs, nullptr);
  ASSERT_EQ(rs->First(), 1);
  std::vector<Byte> ann(rs->Row.size());
  rs->GetRow(ann.data());
  ASSERT_EQ(rs->MoveBy(1), 1);
  // A saved row gives its own values, not those of the current row.
  struct {
    const Byte* Buffer;
    Double Number;
    const char* Text;
  } cases[] = {{ann.data(), 3.0, "Ann!"}, {nullptr, 7.5, "Bob!"}};
  // A null buffer stands for the current row, Bob's: 5 * 1.5 = 7.5. Ann's saved row gives 2 * 1.5
  // = 3.0.
  for (const auto& c : cases) {
    bool notNull = false;
    Double x = 0;
    EXPECT_EQ(rs->GetColumnValue(c.Buffer, 2, notNull, 0, &x, 2), 0);
    EXPECT_EQ(x, c.Number);
    EXPECT_TRUE(notNull);
    char text[32] = {};
    EXPECT_EQ(rs->GetColumnValue(c.Buffer, 3, notNull, sizeof text, text, 3), 0);
    EXPECT_STREQ(text, c.Text);
    // A number has no integer form here, a text no number form.
    Integer i = 0;
    EXPECT_EQ(rs->GetColumnValue(c.Buffer, 2, notNull, 0, &i, 1), -203);
    EXPECT_EQ(rs->GetColumnValue(c.Buffer, 3, notNull, 0, &x, 2), -203);
  }
  // Rows compare by their computed values as well.
  std::vector<Byte> bob(rs->Row.size());
  rs->GetRow(bob.data());
  EXPECT_FALSE(rs->SameRow(ann.data(), bob.data()));
  // Copies the bytes before column 2, so Bob's saved row now has Ann's name. It must still differ,
  // through the computed columns alone.
  std::memcpy(bob.data(), ann.data(), std::size_t(rs->ColumnOffset(2)));
  EXPECT_FALSE(rs->SameRow(ann.data(), bob.data()));
  EXPECT_EQ(Field(*rs, "Column3"), "Bob!");
}

}  // namespace
