// Every order a browser walks in (record numbers, an index, a record list from a filter, the marks or
// a master's links), with and without ranges, walked from both ends and stepped both ways.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "engine/language/VmxVars.h"
#include "tests/engine/session/SessionFixture.h"

namespace {

using namespace sesstest;

using TNames = std::vector<std::string>;

class BrowserOrderTest : public SessionTest {
 protected:
  static std::string Current(TVmxBrowser& B) { return B.RecNo() > 0 ? Text(B, "Name") : std::string("-"); }
  // Names from Last back to the first visible record.
  static TNames BackNames(TVmxBrowser& B) {
    TNames out;
    if (B.Last() != 1) return out;
    do out.push_back(Text(B, "Name"));
    while (B.MoveBy(-1) == 0 && out.size() < 1000);
    return out;
  }
};

TEST_F(BrowserOrderTest, EveryOrderWalksTheSameRecordsForwardAndBackward) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  {
    TVmxBrowser& b = OpenBrowser(s, "People");
    // Records 1..8 with their departments.
    for (auto [n, d] : {std::pair{"Eve", 3}, {"Ann", 1}, {"Dan", 3}, {"Bob", 2}, {"Cid", 3}, {"Fay", 1}, {"Gus", 2},
                        {"Hal", 3}})
      ASSERT_EQ(Add(b, n, d), 0);
    ASSERT_EQ(b.Relation()->AddIndex("Names.ind", "$Name", false), 0);
    ASSERT_EQ(b.Relation()->AddIndex("Depts.ind", "$Dept", false), 0);
  }
  const auto recordRange = [](TVmxBrowser& B, Integer Low, Integer High) {
    B.RangeLow = std::make_unique<TVmxKeyBuffer>();
    B.RangeLow->SetRecNo(Low);
    B.RangeHigh = std::make_unique<TVmxKeyBuffer>();
    B.RangeHigh->SetRecNo(High);
  };
  const auto filter = [](TVmxBrowser& B, const std::u16string& Condition) {
    ASSERT_EQ(B.SetFilter(Condition, 0), 0);
    B.Refresh();
  };
  const auto marksAsFilter = [](TVmxBrowser& B, const std::u16string& Condition) {
    ASSERT_EQ(B.SetMarkCondition(Condition, 0), 0);
    ASSERT_EQ(B.SwitchMarksAsFilter(true), 0);
  };
  struct Case {
    const char* What;
    std::function<void(TVmxBrowser&)> Setup;
    TNames Visible;
  } cases[] = {
      {"record order", [](TVmxBrowser&) {}, {"Eve", "Ann", "Dan", "Bob", "Cid", "Fay", "Gus", "Hal"}},
      {"record order within records 3..6", [&](TVmxBrowser& B) { recordRange(B, 3, 6); },
       {"Dan", "Bob", "Cid", "Fay"}},
      {"record order, filtered", [&](TVmxBrowser& B) { filter(B, u"Dept=3"); }, {"Eve", "Dan", "Cid", "Hal"}},
      {"index order", [](TVmxBrowser& B) { ASSERT_EQ(B.SetIndexOrder("Names.ind"), 0); },
       {"Ann", "Bob", "Cid", "Dan", "Eve", "Fay", "Gus", "Hal"}},
      {"index order within Bob..Fay",
       [](TVmxBrowser& B) {
         ASSERT_EQ(B.SetIndexOrder("Names.ind"), 0);
         B.SetRange(u"Bob", u"Fay");
       },
       {"Bob", "Cid", "Dan", "Eve", "Fay"}},
      {"index order within keys that no record has",
       [](TVmxBrowser& B) {
         ASSERT_EQ(B.SetIndexOrder("Names.ind"), 0);
         B.SetRange(u"Bz", u"Ez");
       },
       {"Cid", "Dan", "Eve"}},
      {"index order, filtered",
       [&](TVmxBrowser& B) {
         filter(B, u"Dept=3");
         ASSERT_EQ(B.SetIndexOrder("Names.ind"), 0);
       },
       {"Cid", "Dan", "Eve", "Hal"}},
      {"filtered, then index order",
       [&](TVmxBrowser& B) {
         ASSERT_EQ(B.SetIndexOrder("Names.ind"), 0);
         filter(B, u"Dept=3");
       },
       {"Cid", "Dan", "Eve", "Hal"}},
      // The filter's list takes the order from the records its scan reads: equal keys by record
      // number, and a scan over another index's range (the departments') still in the names' order.
      {"department order, filtered",
       [&](TVmxBrowser& B) {
         ASSERT_EQ(B.SetIndexOrder("Depts.ind"), 0);
         filter(B, u"Dept<>2");
       },
       {"Ann", "Fay", "Eve", "Dan", "Cid", "Hal"}},
      {"index order, filtered on a range of another index",
       [&](TVmxBrowser& B) {
         ASSERT_EQ(B.SetIndexOrder("Names.ind"), 0);
         filter(B, u"Dept>=2 And Dept<=2");
       },
       {"Bob", "Gus"}},
      {"index order, filtered on an open range of another index",
       [&](TVmxBrowser& B) {
         ASSERT_EQ(B.SetIndexOrder("Names.ind"), 0);
         filter(B, u"Dept>1");
       },
       {"Bob", "Cid", "Dan", "Eve", "Gus", "Hal"}},
      {"marks as filter", [&](TVmxBrowser& B) { marksAsFilter(B, u"Dept<>3"); }, {"Ann", "Bob", "Fay", "Gus"}},
      {"marks as filter in index order",
       [&](TVmxBrowser& B) {
         ASSERT_EQ(B.SetIndexOrder("Names.ind"), 0);
         marksAsFilter(B, u"Dept=3");
       },
       {"Cid", "Dan", "Eve", "Hal"}},
      {"marks as filter within a filter",
       [&](TVmxBrowser& B) {
         filter(B, u"Dept=3");
         ASSERT_EQ(B.SetMarkCondition(u"Name>'Cz'", 0), 0);
         ASSERT_EQ(B.SwitchMarksAsFilter(true), 0);
       },
       {"Eve", "Dan", "Hal"}},
      {"the marks' order",
       [](TVmxBrowser& B) {
         ASSERT_EQ(B.SetMarkCondition(u"Dept = 1 Or Dept = 2", 0), 0);
         ASSERT_EQ(B.SetAccessOrder("Markierung", true), 0);
       },
       {"Ann", "Bob", "Fay", "Gus"}},
      {"filter matching nothing", [&](TVmxBrowser& B) { filter(B, u"Dept=9"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TVmxBrowser& b = OpenBrowser(s, "People");
    c.Setup(b);
    EXPECT_EQ(Names(b), c.Visible);
    TNames back(c.Visible.rbegin(), c.Visible.rend());
    EXPECT_EQ(BackNames(b), back);
    if (c.Visible.empty()) {
      EXPECT_EQ(b.First(), -11);
      EXPECT_EQ(b.Last(), -11);
      continue;
    }
    // Past either end the browser stays on the end record.
    ASSERT_EQ(b.First(), 1);
    EXPECT_EQ(b.MoveBy(-1), -11);
    EXPECT_EQ(Current(b), c.Visible.front());
    ASSERT_EQ(b.Last(), 1);
    EXPECT_EQ(b.MoveBy(1), -11);
    EXPECT_EQ(Current(b), c.Visible.back());
    // Steps of more than one, from the middle.
    if (c.Visible.size() >= 3) {
      ASSERT_EQ(b.First(), 1);
      EXPECT_EQ(b.MoveBy(2), 0);
      EXPECT_EQ(Current(b), c.Visible[2]);
      EXPECT_EQ(b.MoveBy(-1), 0);
      EXPECT_EQ(Current(b), c.Visible[1]);
      EXPECT_EQ(b.MoveBy(Integer(c.Visible.size())), -11);
    }
  }
}

TEST_F(BrowserOrderTest, ADetailFollowsAFilteredMasterWalkedBothWays) {
  TVmxSession& s = NewDb();
  ASSERT_NO_FATAL_FAILURE(CreateDeptAndStaff(s));
  TVmxBrowser& dept = OpenBrowser(s, "Dept");
  for (const char* n : {"Sales", "Works", "Stores", "Shop"}) {
    ASSERT_EQ(dept.Insert(), 0);
    SetText(dept, "DName", n);
    ASSERT_EQ(dept.PostInsert(), 0);
  }
  TVmxBrowser& staff = OpenBrowser(s, "Staff");
  for (auto [n, d] : {std::pair{"Eve", 4}, {"Ann", 1}, {"Dan", 4}, {"Bob", 3}, {"Cid", 1}, {"Fay", 2}}) {
    ASSERT_EQ(staff.Insert(), 0);
    SetText(staff, "Name", n);
    staff.Relation()->DataFile->SetColumnLongInt(staff.Row.data(), 3, d);
    ASSERT_EQ(staff.PostInsert(), 0);
  }
  ASSERT_EQ(staff.Relation()->AddIndex("StaffDept.ind", "$Dept", false), 0);
  s.RefreshLinkFields(1);
  // The master shows the departments whose names begin with S, by name.
  ASSERT_EQ(dept.SetFilter(u"DName Like 'S*'", 0), 0);
  ASSERT_EQ(dept.SetOrder("DName"), 0);
  dept.Refresh();
  ASSERT_EQ(dept.First(), 1);
  ASSERT_EQ(staff.SetLink(dept, "", "$Name"), 0);
  const std::vector<std::pair<std::string, TNames>> expected{
      {"Sales", {"Ann", "Cid"}}, {"Shop", {"Dan", "Eve"}}, {"Stores", {"Bob"}}};
  const auto seen = [&] {
    staff.Refresh();
    return std::pair{Text(dept, "DName"), Names(staff)};
  };
  EXPECT_EQ(seen(), expected[0]);
  for (size_t i = 1; i < expected.size(); ++i) {
    ASSERT_EQ(dept.MoveBy(1), 0);
    EXPECT_EQ(seen(), expected[i]);
    EXPECT_EQ(BackNames(staff), TNames(expected[i].second.rbegin(), expected[i].second.rend()));
  }
  EXPECT_EQ(dept.MoveBy(1), -11);
  for (size_t i = expected.size() - 1; i-- > 0;) {
    ASSERT_EQ(dept.MoveBy(-1), 0);
    EXPECT_EQ(seen(), expected[i]);
  }
}

// A cursor finds the index of its order again at every refresh, from the names in its order text:
// what a name means may have changed since (a variable or a column alias of that name, a context
// of the script's variables begun or ended), and the order follows what the name means now.
TEST_F(BrowserOrderTest, AnOrderByNameFollowsWhatTheNameMeansAtEachRefresh) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  for (auto [n, d] : {std::pair{"Cy", 1}, {"ann", 3}, {"Bob", 2}}) ASSERT_EQ(Add(b, n, d), 0);
  TVmxRelation& r = *b.Relation();
  ASSERT_EQ(r.AddIndex("Names.ind", "$Name", false), 0);
  ASSERT_EQ(r.AddIndex("Depts.ind", "$Dept", false), 0);
  const int names = r.FindIndexByName("Names.ind"), depts = r.FindIndexByName("Depts.ind");
  const Word nameField = Word(r.FieldNoByName("Name")), deptField = Word(r.FieldNoByName("Dept"));
  auto* vars = dynamic_cast<TVmxVariables*>(s.Services->Variables);
  ASSERT_NE(vars, nullptr);
  std::string deptCode;
  TVmxCoder::FieldRefCode(b.Slot, SmallInt(deptField), deptCode);
  // The first part of "Name" compiled as a key now (twice: the second may be a kept one).
  const auto part = [&] {
    TVmxKeyDesc first, second;
    const bool ok = RelationLanguage()->CompileKeySpec(r, "Name", first);
    EXPECT_EQ(RelationLanguage()->CompileKeySpec(r, "Name", second), ok);
    EXPECT_EQ(first.Part(1), second.Part(1));
    // A variable's part is no field of the table.
    return ok && (first.Part(1).FieldNo & KeyPartVariable) == 0 ? first.Part(1).FieldNo : Word(0);
  };
  const TNames byName = {"ann", "Bob", "Cy"}, byDept = {"Cy", "Bob", "ann"};
  ASSERT_EQ(b.SetOrder("Name"), 0);
  b.Refresh();
  ASSERT_EQ(Names(b), byName);
  EXPECT_EQ(part(), nameField);

  struct TCase {
    const char* What;
    std::function<void()> Change, Undo;
    int Index;    // the index the order text finds meanwhile (0: none)
    TNames Seen;  // the cursor's rows after a refresh meanwhile
  } cases[] = {
      {"a column alias of the name shows Dept", [&] { vars->AddColumnAlias("Name", deptCode); },
       [&] { vars->ClearColumnAliases(); }, depts, byDept},
      {"a variable of the name, in a context of its own",
       [&] {
         vars->PushContext();
         ASSERT_GT(vars->CreateVariable("Name", nullptr, 0, 0, vtVarReal, 0, 0, 0), 0);
       },
       [&] { vars->PopContext(); }, 0, byName},
  };
  for (const TCase& c : cases) {
    c.Change();
    EXPECT_EQ(r.FindIndexBySpecification("Name"), c.Index) << c.What;
    b.Refresh();
    EXPECT_EQ(Names(b), c.Seen) << c.What;
    EXPECT_EQ(part(), c.Index == depts ? deptField : Word(0)) << c.What;
    c.Undo();
    EXPECT_EQ(r.FindIndexBySpecification("Name"), names) << c.What;
    EXPECT_EQ(part(), nameField) << c.What;
    b.Refresh();
    EXPECT_EQ(Names(b), byName) << c.What;
  }
}

// A filter over an index's range of thousands of records (the keys are taken from the index in
// batches): every record of the range is listed once, in the order of the browser's index, or of
// the range's index (key, then record number) when the browser has none.
TEST_F(BrowserOrderTest, AFilterOverALongIndexRangeListsEachRecordOnceInOrder) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  constexpr int rows = 10000;
  std::vector<std::pair<std::string, int>> people;  // record i + 1
  {
    TVmxBrowser& b = OpenBrowser(s, "People");
    for (int i = 0; i < rows; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "P%05d", (i * 7919) % rows);
      people.emplace_back(name, i % 7);
      ASSERT_EQ(Add(b, name, i % 7), 0);
    }
    ASSERT_EQ(b.Relation()->AddIndex("Names.ind", "$Name", false), 0);
    ASSERT_EQ(b.Relation()->AddIndex("Depts.ind", "$Dept", false), 0);
  }
  struct Case {
    const char* What;
    bool ByName;
    std::u16string Condition;
    int Low, High;
  } cases[] = {
      {"an open range, in the range's order", false, u"Dept>=1", 1, 6},
      {"a closed range, in the range's order", false, u"Dept>=2 And Dept<=5", 2, 5},
      {"an open range, in the names' order", true, u"Dept>=1", 1, 6},
      {"a closed range, in the names' order", true, u"Dept>=2 And Dept<=5", 2, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::vector<Integer> expected;
    for (int i = 0; i < rows; ++i)
      if (people[std::size_t(i)].second >= c.Low && people[std::size_t(i)].second <= c.High) expected.push_back(i + 1);
    std::stable_sort(expected.begin(), expected.end(), [&](Integer A, Integer B) {
      const auto& a = people[std::size_t(A - 1)];
      const auto& b = people[std::size_t(B - 1)];
      return c.ByName ? a.first < b.first : a.second < b.second;
    });
    TVmxBrowser& b = OpenBrowser(s, "People");
    if (c.ByName) {
      ASSERT_EQ(b.SetIndexOrder("Names.ind"), 0);
    }
    ASSERT_EQ(b.SetFilter(c.Condition, 0), 0);
    ASSERT_GE(b.Refresh(), 0);
    std::vector<Integer> listed;
    for (const TVmxMarkNode* n = b.FilterList.Head; n != nullptr; n = n->Next) listed.push_back(n->RecNo);
    EXPECT_EQ(listed.size(), expected.size());
    EXPECT_EQ(listed, expected);
  }
}

}  // namespace
