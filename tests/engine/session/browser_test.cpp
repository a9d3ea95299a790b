#include "engine/session/VmxBrowser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/storage/VmxStack.h"
#include "framework/os/CodePage.h"
#include "framework/os/Files.h"
#include "tests/engine/session/SessionFixture.h"
#include "tests/support/LostShare.h"

namespace {

using namespace sesstest;

using TNames = std::vector<std::string>;

class BrowserTest : public SessionTest {
 protected:
  // People with Names.ind on Name: Eve 3, Ann 1, Dan 3, Bob 2, Cid 3 (records 1..5).
  TVmxBrowser& Fill(TVmxSession& S) {
    EXPECT_EQ(CreatePeople(S, "People"), 0);
    TVmxBrowser& b = OpenBrowser(S, "People");
    for (auto [n, d] : {std::pair{"Eve", 3}, {"Ann", 1}, {"Dan", 3}, {"Bob", 2}, {"Cid", 3}}) EXPECT_EQ(Add(b, n, d), 0);
    EXPECT_EQ(b.Relation()->AddIndex("Names.ind", "$Name", false), 0);
    return b;
  }
  static std::string Current(TVmxBrowser& B) { return B.RecNo() > 0 ? Text(B, "Name") : std::string("-"); }
};

// ---- Navigation and orders -----------------------------------------------------------------------

TEST_F(BrowserTest, RecordOrderWalksAndStopsAtBothEnds) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  EXPECT_EQ(Names(b), (TNames{"Eve", "Ann", "Dan", "Bob", "Cid"}));
  EXPECT_EQ(b.MoveBy(1), -11);
  EXPECT_EQ(Current(b), "Cid");
  EXPECT_EQ(b.MoveBy(-3), 0);
  EXPECT_EQ(Current(b), "Ann");
  EXPECT_EQ(b.MoveBy(-2), -11);
  EXPECT_EQ(b.Last(), 1);
  EXPECT_EQ(b.RecNo(), 5);
  // GoToRecNo is cut to the record count; 0 is no record.
  EXPECT_EQ(b.GoToRecNo(99), 5);
  EXPECT_EQ(b.GoToRecNo(0), -11);
  EXPECT_EQ(s.Services->LastError, -19);
  // A range of record numbers bounds both ends.
  b.RangeLow = std::make_unique<TVmxKeyBuffer>();
  b.RangeLow->SetRecNo(2);
  b.RangeHigh = std::make_unique<TVmxKeyBuffer>();
  b.RangeHigh->SetRecNo(4);
  EXPECT_EQ(Names(b), (TNames{"Ann", "Dan", "Bob"}));
  EXPECT_EQ(b.MoveBy(-3), -11);
}

TEST_F(BrowserTest, MoveByZeroRereadsTheRecordAnotherConnectionChanged) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  TVmxSession& other = NewDb();
  TVmxBrowser& o = OpenBrowser(other, "People");
  ASSERT_EQ(b.GoToRecNo(2), 2);
  ASSERT_EQ(o.GoToRecNo(2), 2);
  ASSERT_EQ(o.Edit(), 0);
  SetText(o, "Name", "Amy");
  ASSERT_EQ(o.PostEdit(), 0);
  EXPECT_EQ(Current(b), "Ann");
  EXPECT_EQ(b.MoveBy(0), 0);
  EXPECT_EQ(Current(b), "Amy");
  b.CurrentRecNo = 0;
  EXPECT_EQ(b.MoveBy(0), -11);
}

// Another connection deletes the record a browser stands on (Ann, record 2), and Cid, the last
// record, takes its number. The browser's edit or delete, whose lock follows that delete, is
// refused: Cid is neither edited nor deleted, in record-number and in name order.
TEST_F(BrowserTest, AnEditOrDeleteOfARecordAnotherConnectionDeletedIsRefused) {
  struct {
    const char* What;
    bool ByName;
    bool Delete;
  } cases[] = {
      {"edit, record-number order", false, false},
      {"edit, name order", true, false},
      {"delete, record-number order", false, true},
      {"delete, name order", true, true},
  };
  TVmxSession& s = NewDb();
  TVmxSession& other = NewDb();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Eve, Ann, Dan, Bob, Cid (records 1..5), a table of its own for each case.
    const std::string table = "People" + std::to_string(++n);
    ASSERT_EQ(CreatePeople(s, table), 0);
    TVmxBrowser& b = OpenBrowser(s, table);
    for (const char* name : {"Eve", "Ann", "Dan", "Bob", "Cid"}) ASSERT_EQ(Add(b, name, 1), 0);
    const std::string index = "Names" + std::to_string(n) + ".ind";
    ASSERT_EQ(b.Relation()->AddIndex(index, "$Name", false), 0);
    if (c.ByName) {
      ASSERT_EQ(b.SetIndexOrder(index), 0);
    }
    ASSERT_EQ(b.GoToRecNo(2), 2);
    ASSERT_EQ(Current(b), "Ann");
    TVmxBrowser& o = OpenBrowser(other, table);
    ASSERT_EQ(o.GoToRecNo(2), 2);
    ASSERT_GE(o.DeleteCurrent(), 0);
    if (c.Delete) {
      EXPECT_LT(b.DeleteCurrent(), 0);
    } else {
      EXPECT_EQ(b.Edit(), -11);
    }
    EXPECT_EQ(s.Services->LastError, -19);
    TNames left = Names(b);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (TNames{"Bob", "Cid", "Dan", "Eve"}));
  }
}

// The share is lost at each call of an edit's start in turn, after another connection changed the
// record since the browser read it. An edit whose read of the record failed goes on from the row
// the browser had: its post must not write that row's old values over the changed record, and is
// refused as a record another user changed. An edit whose read went through posts as usual.
TEST_F(BrowserTest, AnEditWhoseRecordTheShareFailedToReadIsNotPostedOverTheStoredRow) {
  const testsupport::TShareBack back;
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  TVmxSession& other = NewDb();
  TVmxBrowser& o = OpenBrowser(other, "People");
  // Record 2 as a connection of its own reads it: "name dept".
  const auto stored = [&] {
    EXPECT_EQ(o.GoToRecNo(2), 2);
    return Text(o, "Name") + " " + Text(o, "Dept");
  };
  int unread = 0, read = 0;
  for (UInt64 n = 0;; ++n) {
    SCOPED_TRACE("share lost at call " + std::to_string(n + 1) + " of the edit's start");
    ASSERT_EQ(b.GoToRecNo(2), 2);
    const std::string changed = "Changed" + std::to_string(n);
    ASSERT_EQ(o.GoToRecNo(2), 2);
    ASSERT_EQ(o.Edit(), 0);
    SetText(o, "Name", changed);
    SetText(o, "Dept", "1");
    ASSERT_EQ(o.PostEdit(), 0);
    DropShareAfterCalls(EIO, n, false);
    const SmallInt edit = b.Edit();
    const bool failed = CallsSinceShareArmed() > n;
    DropShare(0);
    if (!failed) {
      // Every call of the start went through: the sweep is over.
      ASSERT_EQ(edit, 0);
      ASSERT_EQ(b.CancelEdit(), 0);
      break;
    }
    if (edit != 0) continue;  // the record's lock failed: no edit
    const bool wasRead = Text(b, "Name") == changed;
    SetText(b, "Dept", "9");
    const SmallInt post = b.PostEdit();
    if (wasRead) {
      ++read;
      EXPECT_EQ(post, 0);
      EXPECT_EQ(stored(), changed + " 9");
    } else {
      ++unread;
      EXPECT_EQ(post, -25);
      EXPECT_EQ(s.Services->LastError, -105) << s.Services->LastErrorText;
      EXPECT_EQ(stored(), changed + " 1");
    }
    // Nothing is left held: the other connection edits the row.
    ASSERT_EQ(o.GoToRecNo(2), 2);
    ASSERT_EQ(o.Edit(), 0);
    ASSERT_EQ(o.CancelEdit(), 0);
    if (HasFailure()) return;
  }
  EXPECT_GT(unread, 0);
  EXPECT_GT(read, 0);
}

TEST_F(BrowserTest, IndexOrderWithRangesAndOrderNames) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  EXPECT_EQ(b.SetIndexOrder("Nowhere.ind"), -16);
  ASSERT_EQ(b.SetIndexOrder("Names.ind"), 0);
  EXPECT_EQ(Names(b), (TNames{"Ann", "Bob", "Cid", "Dan", "Eve"}));
  b.SetRange(u"Bob", u"Dan");
  EXPECT_EQ(Names(b), (TNames{"Bob", "Cid", "Dan"}));
  ASSERT_EQ(b.Last(), 1);
  EXPECT_EQ(b.MoveBy(-2), 0);
  EXPECT_EQ(Current(b), "Bob");
  EXPECT_EQ(b.MoveBy(-1), -11);
  b.ClearRange();
  // Order names: "Nummer" is record order, an index by its file name, anything else is refused.
  EXPECT_EQ(b.SetAccessOrder("Nummer", false), 0);
  EXPECT_EQ(Names(b), (TNames{"Eve", "Ann", "Dan", "Bob", "Cid"}));
  EXPECT_EQ(b.SetAccessOrder("names.IND", false), 0);
  EXPECT_EQ(Names(b).front(), "Ann");
  EXPECT_EQ(b.SetAccessOrder("Unknown", false), -15);
  // The relation's own position is not disturbed by the browser's walks.
  TVmxRelation* r = b.Relation();
  r->SetAccessOrder(-1, 0);
  ASSERT_EQ(r->GoToRecord(4), 0);
  const TVmxKeyBuffer relationKey = r->KeyBuffer;
  Names(b);
  EXPECT_EQ(r->AccessOrder, aoRecordNumber);
  EXPECT_EQ(r->CurrentRecNo(), 4);
  EXPECT_EQ(std::memcmp(r->KeyBuffer.Bytes, relationKey.Bytes, KeyBufferSize), 0);
}

// Another connection changes the key of the record a walk stands on: the next step goes on from
// where the old key stood in the order, forward and backward.
TEST_F(BrowserTest, AStepGoesOnFromWhereTheKeyStoodThatAnotherConnectionChanged) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.SetIndexOrder("Names.ind"), 0);
  TVmxSession& other = NewDb();
  TVmxBrowser& o = OpenBrowser(other, "People");
  auto rename = [&](Integer RecNo, const char* Name) {
    ASSERT_EQ(o.GoToRecNo(RecNo), RecNo);
    ASSERT_EQ(o.Edit(), 0);
    SetText(o, "Name", Name);
    ASSERT_EQ(o.PostEdit(), 0);
  };
  ASSERT_EQ(b.First(), 1);
  ASSERT_EQ(b.MoveBy(1), 0);
  ASSERT_EQ(Current(b), "Bob");
  rename(4, "Dave");  // Ann Cid Dan Dave Eve
  EXPECT_EQ(b.MoveBy(1), 0);
  EXPECT_EQ(Current(b), "Cid");
  rename(5, "Al");  // Al Ann Dan Dave Eve
  EXPECT_EQ(b.MoveBy(-1), 0);
  EXPECT_EQ(Current(b), "Ann");
  EXPECT_EQ(b.MoveBy(1), 0);
  EXPECT_EQ(Current(b), "Dan");
  EXPECT_EQ(b.MoveBy(-2), 0);
  EXPECT_EQ(Current(b), "Al");
}

TEST_F(BrowserTest, FiltersMarksAndMarksAsFilter) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  EXPECT_EQ(b.SetFilter(u"Nothing=1", 0), -44);
  ASSERT_EQ(b.SetFilter(u"Dept=3", 0), 0);
  b.Refresh();
  EXPECT_EQ(Names(b), (TNames{"Eve", "Dan", "Cid"}));
  EXPECT_EQ(b.VisibleRecordCount(), 3);
  // A record outside the filter cannot be reached by number.
  EXPECT_EQ(b.GoToRecNo(2), -11);
  // In index order the filter list follows the index.
  ASSERT_EQ(b.SetIndexOrder("Names.ind"), 0);
  EXPECT_EQ(Names(b), (TNames{"Cid", "Dan", "Eve"}));
  // Cleared, the filter stays cleared at the next refresh.
  ASSERT_EQ(b.SetFilter(u"", 0), 0);
  EXPECT_TRUE(b.FilterCondition.empty());
  b.Refresh();
  EXPECT_EQ(Names(b).size(), 5u);

  ASSERT_EQ(b.SetIndexOrder(""), 0);
  ASSERT_EQ(b.SetMarkCondition(u"Dept<3", 0), 0);
  EXPECT_EQ(b.MarkList.Count, 2);
  EXPECT_EQ(b.SetAccessOrder("Markierung", false), -15);
  ASSERT_EQ(b.GoToRecNo(1), 1);
  EXPECT_EQ(b.FindMarked(1, false), 1);
  EXPECT_EQ(Current(b), "Ann");
  ASSERT_EQ(b.SwitchMarksAsFilter(true), 0);
  EXPECT_EQ(Names(b), (TNames{"Ann", "Bob"}));
  ASSERT_EQ(b.SwitchMarksAsFilter(false), 0);
  EXPECT_EQ(b.SwitchMarksAsFilter(false), -15);
  EXPECT_EQ(b.MarkList.Count, 2);
  ASSERT_EQ(b.SetAccessOrder("Markierung", true), 0);
  EXPECT_EQ(Names(b), (TNames{"Ann", "Bob"}));
}

TEST_F(BrowserTest, FiltersAreConditionsOfTheNativeLanguage) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  struct Case {
    std::u16string Text;
    Word Mode;
    TNames Expected;
  } cases[] = {
      {u"Dept = 3", 0, {"Eve", "Dan", "Cid"}},
      {u"Name = 'Bob'", 0, {"Bob"}},
      // Mode bit 4 compares case-insensitively.
      {u"Name = 'bob'", 0, {}},
      {u"Name = 'bob'", 0x10, {"Bob"}},
      // The scan walks the key range of the name index: the list follows that index.
      {u"Name >= 'Cid' & Dept = 3", 0, {"Cid", "Dan", "Eve"}},
      {u"Name < 'Cid' & Dept > 1", 0, {"Bob"}},
      {u"Name Like 'D*'", 0, {"Dan"}},
      // An OR at the top cannot be answered from one key range.
      {u"Name = 'Ann' Or Dept = 2", 0, {"Ann", "Bob"}},
      {u"Upper(Name) = 'EVE'", 0, {"Eve"}},
      // Comparisons of numbers with constants, tested on the record's bytes: a range of one field,
      // and two fields, each test with its own field's value.
      {u"Dept >= 2 & Dept <= 2", 0, {"Bob"}},
      {u"Dept > 1 & Id < 4", 0, {"Eve", "Dan"}},
      {u"Id > 1 & Dept < 3", 0, {"Ann", "Bob"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(b.SetFilter(c.Text, c.Mode), 0) << Utf16ToCp1252(c.Text);
    b.Refresh();
    EXPECT_EQ(b.FilterList.Count, Integer(c.Expected.size())) << Utf16ToCp1252(c.Text);
    EXPECT_EQ(c.Expected.empty() ? TNames{} : Names(b), c.Expected) << Utf16ToCp1252(c.Text);
    // The scan leaves the table as it found it: record order, no range.
    EXPECT_EQ(b.Relation()->AccessOrder, aoRecordNumber);
    EXPECT_EQ(b.Relation()->RangeLow, nullptr);
  }
  // Texts that do not compile are refused and leave the filter as it was.
  for (const char16_t* bad : {u"Nothing = 1", u"Name = 'Ann", u"(Dept = 3"}) {
    EXPECT_EQ(b.SetFilter(bad, 0), -44) << Utf16ToCp1252(bad);
    EXPECT_FALSE(b.FilterCondition.empty());
  }
  // A locate: mode 5 stops at the first match and reads it.
  ASSERT_EQ(b.SetFilter(u"", 0), 0);
  b.Refresh();
  ASSERT_EQ(b.GoToRecNo(1), 1);
  EXPECT_EQ(b.MarkByCode(Compiled(b, u"Dept = 2"), 5, nullptr), 1);
  EXPECT_EQ(Current(b), "Bob");
}

TEST_F(BrowserTest, ConditionScanReadsOnlyTheKeyRangeOfTheBestIndex) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  for (int i = 0; i < 150; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "P%03d", 149 - i);
    ASSERT_EQ(Add(b, name, i % 5), 0);
  }
  ASSERT_EQ(b.Relation()->AddIndex("Names.ind", "$Name", false), 0);
  struct Case {
    std::u16string Text;
    Integer Matches;
    Integer MostVisited;
  } cases[] = {
      {u"Name = 'P120'", 1, 2},
      {u"Name >= 'P140'", 10, 11},
      {u"Name Like 'P13*' & Dept = 0", 2, 11},
      // The range comes from the second comparison; the first is tested on each key of it before
      // its record is read.
      {u"Name Like '*7' & Name >= 'P130'", 2, 21},
      {u"Name <> 'P135' & Name >= 'P130' & Name < 'P140'", 9, 11},
      {u"Dept = 0", 30, 150},                  // no index on Dept: every record
      {u"Name = 'P120' Or Dept = 9", 1, 150},   // an OR at the top: every record
  };
  for (const Case& c : cases) {
    Integer visited = 0;
    const Integer n = b.MarkByCode(Compiled(b, c.Text), 1, [&](Integer Done, Integer Total) {
      if (Done < Total) visited = std::max(visited, Done);
      return 0;
    });
    EXPECT_EQ(n, c.Matches) << Utf16ToCp1252(c.Text);
    EXPECT_LE(visited, c.MostVisited) << Utf16ToCp1252(c.Text);
    EXPECT_EQ(b.Relation()->AccessOrder, aoRecordNumber);
    EXPECT_EQ(b.Relation()->RangeLow, nullptr);
    MarkListClear(b.MarkList);
  }
}

// A key range read from the index in batches of growing size: every key of the range is visited
// and none beyond it, wherever the range ends (within the first batch, on a batch's last key, on
// the next batch's first key, deep in a later batch, at the last key of the index, before the
// first key).
TEST_F(BrowserTest, ConditionScanTakesTheWholeKeyRangeWhereverItEnds) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxBrowser& b = OpenBrowser(s, "People");
  const int rows = 1500;
  auto name = [](int I) {
    char text[8];
    std::snprintf(text, sizeof text, "P%04d", I);
    return std::string(text);
  };
  // Added in another order than the names'.
  for (int i = 0; i < rows; ++i) ASSERT_EQ(Add(b, name((i * 7) % rows + 1), 0), 0);
  ASSERT_EQ(b.Relation()->AddIndex("Names.ind", "$Name", false), 0);
  for (const auto& [from, to] : std::vector<std::pair<int, int>>{
           {1, 10}, {1, 64}, {1, 65}, {2, 65}, {1, 320}, {1, 321}, {100, 1344}, {1, 1345}, {5, 1499}, {1, 1500}}) {
    const std::string text = "Name >= '" + name(from) + "' & Name <= '" + name(to) + "'";
    SCOPED_TRACE(text);
    const Integer n = b.MarkByCode(Compiled(b, Cp1252ToUtf16(text)), 1, nullptr);
    ASSERT_EQ(n, to - from + 1);
    ASSERT_EQ(b.MarkList.Count, to - from + 1);
    std::vector<std::string> names;
    for (const TVmxMarkNode* m = b.MarkList.Head; m != nullptr; m = m->Next) {
      ASSERT_EQ(b.GoToRecNo(m->RecNo), m->RecNo);
      names.push_back(Current(b));
    }
    EXPECT_EQ(names.front(), name(from));
    EXPECT_EQ(names.back(), name(to));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    MarkListClear(b.MarkList);
  }
  EXPECT_EQ(b.MarkByCode(Compiled(b, u"Name < 'P0001'"), 1, nullptr), 0);
}

TEST_F(BrowserTest, IndexChoiceKeepsTheIndexWithTheNarrowestRange) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  TVmxRelation* r = b.Relation();
  ASSERT_EQ(r->AddIndex("Depts.ind", "$Dept", false), 0);
  const int names = r->FindIndexByName("Names.ind"), depts = r->FindIndexByName("Depts.ind");
  ASSERT_LT(names, depts);
  struct Case {
    std::u16string Text;
    int Index;  // -1: no index chosen
  } cases[] = {
      {u"Id = 3", 0},
      {u"Name > 'B' & Dept = 3", depts},  // an equality beats one bound
      {u"Dept = 3 & Name = 'Dan'", names},  // a tie goes to the first index
      {u"Name Like 'D*'", names},
      {u"Dept > 1 Or Name = 'Bob'", -1},
      {u"Name = 'Bob' Or Upper(Name) = 'DAN'", -1},  // one index compared, an OR: still no range
      {u"Upper(Name) = 'BOB'", -1},
  };
  for (const Case& c : cases) {
    const std::string code = Compiled(b, c.Text);
    r->SetAccessOrder(-1, 0);
    Byte oldIndex = 9;
    TVmxAccessOrder oldOrder = aoMarked;
    EXPECT_EQ(r->ChooseIndexForCondition(code, oldIndex, oldOrder), c.Index >= 0) << Utf16ToCp1252(c.Text);
    EXPECT_EQ(oldOrder, aoRecordNumber);
    if (c.Index >= 0) {
      EXPECT_EQ(r->AccessOrder, aoIndex) << Utf16ToCp1252(c.Text);
      EXPECT_EQ(r->CurrentIndex, c.Index) << Utf16ToCp1252(c.Text);
      EXPECT_TRUE(r->RangeLow != nullptr || r->RangeHigh != nullptr) << Utf16ToCp1252(c.Text);
    } else {
      EXPECT_EQ(r->AccessOrder, aoRecordNumber) << Utf16ToCp1252(c.Text);
    }
    r->RestoreAccessOrder(oldIndex, oldOrder);
    EXPECT_EQ(r->AccessOrder, aoRecordNumber);
    EXPECT_EQ(r->RangeLow, nullptr);
    EXPECT_EQ(r->RangeHigh, nullptr);
  }
  // A range the caller set already decides what is read: it stays.
  r->SetAccessOrder(SmallInt(names), 3);
  r->SetRange(u"A", u"C");
  Byte oldIndex = 0;
  TVmxAccessOrder oldOrder = aoRecordNumber;
  EXPECT_FALSE(r->ChooseIndexForCondition(Compiled(b, u"Dept = 3"), oldIndex, oldOrder));
  r->RestoreAccessOrder(oldIndex, oldOrder);
  EXPECT_EQ(r->CurrentIndex, names);
  EXPECT_NE(r->RangeLow, nullptr);
  r->ClearRange();
}

// The index chosen keeps the range its own analysis gives, whether it was the last one analysed
// or another one was analysed after it; indexes whose first part the condition never compares are
// passed over without changing the choice.
TEST_F(BrowserTest, IndexChoiceLeavesTheChosenIndexWithItsOwnRange) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  TVmxRelation* r = b.Relation();
  ASSERT_EQ(r->AddIndex("Depts.ind", "$Dept", false), 0);
  ASSERT_EQ(r->AddIndex("DeptName.ind", "$Dept,$Name", false), 0);
  const int names = r->FindIndexByName("Names.ind"), depts = r->FindIndexByName("Depts.ind"),
            both = r->FindIndexByName("DeptName.ind");
  ASSERT_LT(names, depts);
  ASSERT_LT(depts, both);
  struct Case {
    std::u16string Text;
    int Index;
  } cases[] = {
      {u"Dept = 3 & Name = 'Dan'", both},  // two equal parts beat one; the last index analysed
      {u"Name = 'Dan' & Dept > 1", names},  // an equality beats a bound; analysed before others
      {u"Dept = 3", depts},                 // a tie goes to the first index
      {u"Name = 'Dan'", names},             // the only index on Name
      {u"Dept > 2 & Id > 0 & Name <= 'C'", 0},  // one bound each: the first index
  };
  auto range = [&](const TVmxKeyBuffer* K) { return K ? std::string(reinterpret_cast<const char*>(K->Bytes), sizeof K->Bytes) : std::string(); };
  for (const Case& c : cases) {
    const std::string code = Compiled(b, c.Text);
    r->SetAccessOrder(-1, 0);
    Byte oldIndex = 0;
    TVmxAccessOrder oldOrder = aoRecordNumber;
    ASSERT_TRUE(r->ChooseIndexForCondition(code, oldIndex, oldOrder)) << Utf16ToCp1252(c.Text);
    EXPECT_EQ(r->CurrentIndex, c.Index) << Utf16ToCp1252(c.Text);
    const std::string low = range(r->RangeLow.get()), high = range(r->RangeHigh.get());
    r->RestoreAccessOrder(oldIndex, oldOrder);
    ASSERT_TRUE(r->RangeOnIndex(code, c.Index, oldIndex, oldOrder)) << Utf16ToCp1252(c.Text);
    EXPECT_EQ(low, range(r->RangeLow.get())) << Utf16ToCp1252(c.Text);
    EXPECT_EQ(high, range(r->RangeHigh.get())) << Utf16ToCp1252(c.Text);
    r->RestoreAccessOrder(oldIndex, oldOrder);
    EXPECT_EQ(r->RangeLow, nullptr);
  }
}

TEST_F(BrowserTest, DetailBrowserShowsTheRecordsLinkedToTheMaster) {
  TVmxSession& s = NewDb();
  ASSERT_NO_FATAL_FAILURE(CreateDeptAndStaff(s));
  TVmxBrowser& dept = OpenBrowser(s, "Dept");
  for (const char* n : {"Sales", "Works"}) {
    ASSERT_EQ(dept.Insert(), 0);
    SetText(dept, "DName", n);
    ASSERT_EQ(dept.PostInsert(), 0);
  }
  TVmxBrowser& staff = OpenBrowser(s, "Staff");
  for (auto [n, d] : {std::pair{"Eve", 2}, {"Ann", 1}, {"Dan", 2}, {"Bob", 0}}) {
    ASSERT_EQ(staff.Insert(), 0);
    SetText(staff, "Name", n);
    staff.Relation()->DataFile->SetColumnLongInt(staff.Row.data(), 3, d);
    ASSERT_EQ(staff.PostInsert(), 0);
  }
  ASSERT_EQ(staff.Relation()->AddIndex("StaffDept.ind", "$Dept", false), 0);
  s.RefreshLinkFields(1);
  ASSERT_EQ(dept.GoToRecNo(2), 2);
  ASSERT_EQ(staff.SetLink(dept, ""), 0);
  EXPECT_EQ(Names(staff), (TNames{"Eve", "Dan"}));
  ASSERT_EQ(dept.GoToRecNo(1), 1);
  staff.Refresh();
  EXPECT_EQ(Names(staff), (TNames{"Ann"}));
  // A record inserted in the detail takes its link from the master's current row.
  ASSERT_EQ(dept.GoToRecNo(2), 2);
  ASSERT_EQ(staff.InsertLinked(dept), 0);
  SetText(staff, "Name", "Fay");
  ASSERT_EQ(staff.PostInsert(), 0);
  Integer link = 0;
  staff.Relation()->DataFile->GetColumnLongInt(staff.Row.data(), 3, link);
  EXPECT_EQ(link, 2);
  staff.Refresh();
  EXPECT_EQ(Names(staff), (TNames{"Eve", "Dan", "Fay"}));
  // With an order the linked records come sorted, and stay so at every refresh.
  ASSERT_EQ(staff.SetLink(dept, "", "-$Name"), 0);
  EXPECT_EQ(Names(staff), (TNames{"Fay", "Eve", "Dan"}));
  ASSERT_EQ(dept.GoToRecNo(1), 1);
  ASSERT_EQ(staff.InsertLinked(dept), 0);
  SetText(staff, "Name", "Gus");
  ASSERT_EQ(staff.PostInsert(), 0);
  staff.Refresh();
  EXPECT_EQ(Names(staff), (TNames{"Gus", "Ann"}));
}

TEST_F(BrowserTest, ABrowserThatDoesNotFollowTheMasterShowsEveryRecord) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(CreatePeople(s, "Other"), 0);
  TVmxBrowser& other = OpenBrowser(s, "Other");
  // An index whose key fits the order becomes the browser's order; none is created for one that
  // has no index.
  ASSERT_EQ(b.SetLink(other, "", "$Name"), 0);
  EXPECT_EQ(b.OrderKind, 2);
  EXPECT_EQ(Names(b), (TNames{"Ann", "Bob", "Cid", "Dan", "Eve"}));
  const SmallInt indexes = b.Relation()->IndexCount;
  ASSERT_EQ(b.SetLink(other, "", "$Dept"), 0);
  EXPECT_EQ(b.OrderKind, 0);
  EXPECT_EQ(b.Relation()->IndexCount, indexes);
  EXPECT_EQ(Names(b), (TNames{"Eve", "Ann", "Dan", "Bob", "Cid"}));
}

TEST_F(BrowserTest, SetOrderSortsTheListsAtTheNextRefresh) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.SetFilter(u"Dept = 3", 0), 0);
  // Column names become the table's field names; "-" sorts downwards; brackets keep their commas.
  ASSERT_EQ(b.SetOrder("-name"), 0);
  EXPECT_EQ(b.IndexSpec, "-Name");
  b.Refresh();
  EXPECT_EQ(Names(b), (TNames{"Eve", "Dan", "Cid"}));
  ASSERT_EQ(b.SetOrder("DEPT, (Copy(Name, 2, 2))"), 0);
  EXPECT_EQ(b.IndexSpec, "Dept,(Copy(Name, 2, 2))");
  ASSERT_EQ(b.SetFilter(u"", 0), 0);
  ASSERT_EQ(b.SetOrder("Name"), 0);
  b.Refresh();
  // Without a filter an index of that order is the browser's order.
  EXPECT_EQ(b.OrderKind, 2);
  EXPECT_EQ(Names(b), (TNames{"Ann", "Bob", "Cid", "Dan", "Eve"}));
}

// ---- Editing -------------------------------------------------------------------------------------

TEST_F(BrowserTest, InsertPostCancelAndUniqueViolation) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.GoToRecNo(3), 3);
  // A cancelled insert gives its number back and returns to the record it started from.
  ASSERT_EQ(b.Insert(), 0);
  EXPECT_EQ(Text(b, "Id"), "6");
  ASSERT_EQ(b.CancelInsert(), 0);
  EXPECT_EQ(Current(b), "Dan");
  ASSERT_EQ(b.Insert(), 0);
  EXPECT_EQ(Text(b, "Id"), "6");
  SetText(b, "Name", "Fay");
  ASSERT_EQ(b.PostInsert(), 0);
  EXPECT_EQ(b.RecNo(), 6);
  EXPECT_EQ(b.RecordCount(), 6);
  EXPECT_EQ(b.PostInsert(), -57);
  EXPECT_EQ(b.CancelInsert(), -57);

  // A unique index refuses an equal key; the browser stays inserting.
  ASSERT_EQ(b.Relation()->AddIndex("UNames.ind", "$Name", true), 0);
  ASSERT_EQ(b.Insert(), 0);
  SetText(b, "Name", "Ann");
  EXPECT_EQ(b.PostInsert(), -26);
  EXPECT_EQ(b.InsertCount, 1);
  SetText(b, "Name", "Gus");
  EXPECT_EQ(b.PostInsert(), 0);
  EXPECT_EQ(b.RecordCount(), 7);
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

TEST_F(BrowserTest, EditPostCancelAndMemoValues) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.GoToRecNo(2), 2);
  ASSERT_EQ(b.Edit(), 0);
  SetText(b, "Name", "Zed");
  ASSERT_EQ(b.CancelEdit(), 0);
  EXPECT_EQ(Current(b), "Ann");
  EXPECT_EQ(b.CancelEdit(), -57);

  ASSERT_EQ(b.Edit(), 0);
  SetText(b, "Name", "Abe");
  const int note = b.Relation()->ColumnByName("Note");
  EXPECT_EQ(b.AddPendingValue(note, "first"), 0);
  EXPECT_EQ(b.AddPendingValue(note, "a longer note"), 0);
  ASSERT_EQ(b.PostEdit(), 0);
  EXPECT_EQ(b.MoveBy(0), 0);
  EXPECT_EQ(Current(b), "Abe");
  std::string text;
  ASSERT_EQ(b.ReadMemo(note, text), 0);
  EXPECT_EQ(text, "a longer note");
  EXPECT_EQ(b.AddPendingValue(note, "x"), -57);
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

TEST_F(BrowserTest, RowsInColumnLayoutRoundTrip) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.GoToRecNo(4), 4);
  Integer size = 0;
  for (const TVmxColumn& c : b.Columns) size = std::max<Integer>(size, c.Offset + c.Desc.Size + 1);
  std::vector<Byte> row(std::size_t(size), 0);
  b.GetRow(row.data());
  bool notNull = false;
  Integer dept = 0;
  ASSERT_EQ(b.GetColumnValue(row.data(), 3, notNull, 4, &dept, 1), 0);
  EXPECT_EQ(dept, 2);
  EXPECT_EQ(b.GetColumnValue(row.data(), 9, notNull, 4, &dept, 1), -10);
  const Integer seven = 7;
  ASSERT_EQ(b.SetColumnData(row.data(), 3, false, &seven, 1), 0);
  EXPECT_EQ(b.SetColumnData(row.data(), 0, false, &seven, 1), -10);
  b.PushBrowserState();
  ASSERT_EQ(b.GoToRecNo(1), 1);
  b.PopBrowserState();
  EXPECT_TRUE(s.Services->Stack->IsEmpty());
  EXPECT_EQ(b.RecNo(), 4);
  ASSERT_EQ(b.Edit(), 0);
  b.PutRow(row.data());
  ASSERT_EQ(b.PostEdit(), 0);
  ASSERT_EQ(b.MoveBy(0), 0);
  EXPECT_EQ(Current(b), "Bob");
  EXPECT_EQ(Text(b, "Dept"), "7");
}

// Expression columns of a row are evaluated on the browser's own record, whatever record the
// table's buffer holds meanwhile, and read back in the kinds their type converts to.
TEST_F(BrowserTest, ExpressionColumnsOfARowAreEvaluatedOnTheBrowsersRecord) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.DefineColumns("Name\nDept * 2.5\nName + \"!\"", ""), 0);
  ASSERT_EQ(b.GoToRecNo(4), 4);  // Bob, department 2
  TVmxRelation& r = *b.Relation();
  ASSERT_EQ(r.GoToRecord(1), 0);  // the table's buffer holds Eve
  std::vector<Byte> row(std::size_t(b.RowSizeOfColumns()), 0xEE);
  b.GetRow(row.data());
  std::string held;
  r.DataFile->GetFieldText(r.RecordBuffer(), r.DataFile->FindField("Name"), 255, held);
  EXPECT_EQ(held, "Eve");

  bool notNull = false;
  Double x = 0;
  ASSERT_EQ(b.GetColumnValue(row.data(), 2, notNull, 8, &x, 2), 0);
  EXPECT_TRUE(notNull);
  EXPECT_EQ(x, 5.0);
  char text[32] = {};
  ASSERT_EQ(b.GetColumnValue(row.data(), 1, notNull, 32, text, 3), 0);
  EXPECT_STREQ(text, "Bob");
  struct {
    int Kind;
    int MaxLen;
    const char* Text;
  } cases[] = {{3, 32, "Bob!"}, {3, 3, "Bo"}, {4, 32, "Bob!"}, {5, 32, "Bob!"}, {5, 6, "Bo"}};
  for (const auto& c : cases) {
    Byte out[64];
    std::memset(out, 0xEE, sizeof out);
    notNull = false;
    ASSERT_EQ(b.GetColumnValue(row.data(), 3, notNull, c.MaxLen, out, c.Kind), 0) << c.Kind;
    EXPECT_TRUE(notNull) << c.Kind;
    std::string got;
    if (c.Kind == 3) got = reinterpret_cast<const char*>(out);
    if (c.Kind == 4) got.assign(reinterpret_cast<const char*>(out + 1), out[0]);
    if (c.Kind == 5)
      for (int i = 0; LeGetWord(out + 2 * i) != 0; ++i) got += char(LeGetWord(out + 2 * i));
    EXPECT_EQ(got, c.Text) << c.Kind << " " << c.MaxLen;
  }
}

TEST_F(BrowserTest, MemoValuesTravelInChunks) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.GoToRecNo(1), 1);
  EXPECT_EQ(b.BeginTransferWrite("Note"), -57);
  ASSERT_EQ(b.Edit(), 0);
  EXPECT_EQ(b.BeginTransferWrite("Nowhere"), -10);
  ASSERT_EQ(b.BeginTransferWrite("Note"), 0);
  EXPECT_EQ(b.BeginTransferWrite("Note"), -55);
  ASSERT_EQ(b.WriteTransferChunk("hello ", 6), 0);
  ASSERT_EQ(b.WriteTransferChunk("world", 5), 0);
  ASSERT_EQ(b.EndTransferWrite(), 0);
  EXPECT_EQ(b.EndTransferWrite(), -56);
  ASSERT_EQ(b.PostEdit(), 0);

  ASSERT_EQ(b.BeginMemoRead("Note"), 11);
  EXPECT_EQ(b.BeginBlobRead("Note"), -55);
  EXPECT_EQ(b.WriteTransferChunk("x", 1), -55);
  char buf[8];
  std::string got;
  for (Integer n; (n = b.ReadTransferChunk(buf, 4)) > 0;) got.append(buf, std::size_t(n));
  EXPECT_EQ(got, "hello world");
  EXPECT_EQ(b.ReadTransferChunk(buf, 4), 0);
  EXPECT_EQ(b.EndTransferRead(), 0);
  EXPECT_EQ(b.ReadTransferChunk(buf, 4), -56);
}

TEST_F(BrowserTest, InsertWithKeyFillsTheFieldsOfTheCurrentIndex) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.Relation()->AddIndex("NameDept.ind", "$Name, $Dept", false), 0);
  ASSERT_EQ(b.SetIndexOrder("NameDept.ind"), 0);
  ASSERT_EQ(b.InsertWithKey(u"Hal,7"), 0);
  EXPECT_EQ(Text(b, "Name"), "Hal");
  EXPECT_EQ(Text(b, "Dept"), "7");
  ASSERT_EQ(b.PostInsert(), 0);
  EXPECT_EQ(b.RecordCount(), 6);
}

TEST_F(BrowserTest, PostedEditThatLeavesTheFilterMovesToTheNextVisibleRecord) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.SetFilter(u"Dept=3", 0), 0);
  b.Refresh();
  ASSERT_EQ(b.GoToRecNo(3), 3);
  ASSERT_EQ(b.Edit(), 0);
  SetText(b, "Dept", "1");
  ASSERT_EQ(b.PostEdit(), 0);
  EXPECT_EQ(Current(b), "Cid");
  EXPECT_EQ(Names(b), (TNames{"Eve", "Cid"}));
  // A new matching record joins the list; a new one that does not match is not shown.
  ASSERT_EQ(Add(b, "Fay", 3), 0);
  ASSERT_EQ(Add(b, "Gus", 1), 0);
  EXPECT_EQ(Names(b), (TNames{"Eve", "Cid", "Fay"}));
}

TEST_F(BrowserTest, DeletesKeepEveryBrowserOnItsRecord) {
  TVmxSession& s = NewDb();
  TVmxBrowser& a = Fill(s);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Add(a, "P" + std::to_string(i + 6), 9), 0);
  TVmxBrowser& onLast = OpenBrowser(s, "People");
  TVmxBrowser& onGap = OpenBrowser(s, "People");
  ASSERT_EQ(onLast.GoToRecNo(10), 10);
  ASSERT_EQ(onGap.SetFilter(u"Id > 0", 0), 0);
  onGap.Refresh();
  ASSERT_EQ(onGap.GoToRecNo(3), 3);
  ASSERT_EQ(onGap.MarkByCode(AllCode(onGap), 1, nullptr), 10);
  // Record 3 goes; record 10 moves into its place.
  ASSERT_EQ(a.GoToRecNo(3), 3);
  EXPECT_GE(a.DeleteCurrent(), 0);
  EXPECT_EQ(onLast.RecNo(), 3);
  EXPECT_EQ(Current(onLast), "P10");
  EXPECT_EQ(onGap.RecNo(), 4);  // the next list entry
  EXPECT_EQ(Current(onGap), "Bob");
  EXPECT_EQ(onGap.FilterList.Count, 9);
  EXPECT_EQ(onGap.MarkList.Count, 9);
  EXPECT_FALSE(MarkListContains(onGap.MarkList, 10));
  // In list order the deleting browser stands on the next visible record.
  ASSERT_EQ(onGap.GoToRecNo(4), 4);
  EXPECT_GE(onGap.DeleteCurrent(), 0);
  EXPECT_EQ(Current(onGap), "Cid");
  EXPECT_EQ(onGap.FilterList.Count, 8);
  EXPECT_EQ(Names(onGap).size(), 8u);
}

TEST_F(BrowserTest, DeleteMarkedAsksProgressAndRollsBackWhenStopped) {
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  ASSERT_EQ(b.SetMarkCondition(u"Dept=3", 0), 0);
  ASSERT_EQ(b.MarkList.Count, 3);
  int asked = 0;
  EXPECT_EQ(b.DeleteMarked([&](Integer Done, Integer) { return Done > 0 && ++asked ? 1 : 0; }), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(b.RecordCount(), 5);
  std::vector<Integer> done;
  EXPECT_EQ(b.DeleteMarked([&](Integer Done, Integer) {
              done.push_back(Done);
              return 0;
            }),
            0);
  EXPECT_EQ(done, (std::vector<Integer>{0, 1, 2, 3}));
  EXPECT_EQ(b.RecordCount(), 2);
  EXPECT_EQ(b.MarkList.Count, 0);
  EXPECT_EQ(Names(b), (TNames{"Bob", "Ann"}));
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "People.dat"), "");
}

TEST_F(BrowserTest, AppendFromACursorStopsAtAFailedRowAndRollsBack) {
  TVmxSession& s = NewDb();
  TVmxBrowser& src = Fill(s);  // Eve, Ann, Dan, Bob, Cid
  ASSERT_EQ(CreatePeople(s, "Dst"), 0);
  TVmxBrowser& dst = OpenBrowser(s, "Dst");
  ASSERT_EQ(Add(dst, "Dan", 0), 0);
  ASSERT_EQ(dst.Relation()->AddIndex("DstNames.ind", "$Name", true), 0);
  // Target columns Id, Name, Dept, Note: Name and Dept from the source's Name and Dept.
  const std::vector<SmallInt> map = {0, 2, 3, 0};
  s.SetCurrentRelation(dst.Handle);
  EXPECT_EQ(src.AppendFrom(map, nullptr, true, 1), -25);
  EXPECT_EQ(Names(dst), (TNames{"Dan"}));
  // Without a transaction the rows before the failure stay.
  s.SetCurrentRelation(dst.Handle);
  EXPECT_EQ(src.AppendFrom(map, nullptr, false, 1), -25);
  EXPECT_EQ(Names(dst), (TNames{"Dan", "Eve", "Ann"}));
  ASSERT_EQ(dst.GoToRecNo(2), 2);
  EXPECT_EQ(Text(dst, "Dept"), "3");
  // A clean append counts its rows.
  ASSERT_EQ(s.CreateTable("Plain", {Spec("Name", vftString, 20), Spec("Dept", vftInteger)}, nullptr, 3, 0, 0, "", ""), 0);
  TVmxBrowser& plain = OpenBrowser(s, "Plain");
  s.SetCurrentRelation(plain.Handle);
  EXPECT_EQ(src.AppendFrom({2, 3}, nullptr, false, 1), 5);
  EXPECT_EQ(Names(plain), (TNames{"Eve", "Ann", "Dan", "Bob", "Cid"}));
}

// The batch append takes over what another connection wrote before it (records, keys, counts),
// follows no changes while it holds the write lock, and follows them again afterwards.
TEST_F(BrowserTest, AppendFromBuildsOnAnotherConnectionsWrites) {
  TVmxSession& s = NewDb();
  TVmxBrowser& src = Fill(s);  // Eve, Ann, Dan, Bob, Cid
  ASSERT_EQ(CreatePeople(s, "Dst"), 0);
  TVmxBrowser& dst = OpenBrowser(s, "Dst");
  ASSERT_EQ(dst.Relation()->AddIndex("DstNames.ind", "$Name", true), 0);
  ASSERT_EQ(Names(dst), TNames{});
  TVmxSession& other = NewDb();
  TVmxBrowser& o = OpenBrowser(other, "Dst");
  for (const char* n : {"Zed", "Amy", "Kim"}) ASSERT_EQ(Add(o, n, 7), 0);
  s.SetCurrentRelation(dst.Handle);
  EXPECT_EQ(src.AppendFrom({0, 2, 3, 0}, nullptr, false, 1), 5);
  EXPECT_TRUE(dst.Relation()->TracksChanges);
  EXPECT_EQ(Names(dst), (TNames{"Zed", "Amy", "Kim", "Eve", "Ann", "Dan", "Bob", "Cid"}));
  // The other connection sees the batch, and this one sees the other's next record.
  EXPECT_NE(Add(o, "Ann", 1), 0);
  o.CancelInsert();
  ASSERT_EQ(Add(o, "Liz", 7), 0);
  EXPECT_EQ(Names(dst).back(), "Liz");
  Browsers.clear();
  s.CloseDatabase();
  other.CloseDatabase();
  EXPECT_EQ(reltest::CheckTableIntegrity(Dir + "Dst.dat"), "");
}

// Lock waits without pauses: a lock another connection holds is refused at once.
class TNoWaitLockFile : public TVmxLockFile2 {
 public:
  using TVmxLockFile2::TVmxLockFile2;

 protected:
  void Pause(Cardinal) override {}
  void WaitPause(Cardinal) override {}
};

TEST_F(BrowserTest, AQueuedRecordIsKeptUntilItCanBeWritten) {
  SetLockFileFactory([](TqzFileSystem* FS) -> TVmxLockFile2* { return new TNoWaitLockFile(FS); });
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  TVmxSession& other = NewDb();
  TVmxRelation* o = other.RelationOfSlot(TVmxSession::SlotOfHandle(other.OpenTable("People", "", false, SharedRights, 0)));
  ASSERT_EQ(o->LockWrite(), 0);
  ASSERT_EQ(Add(b, "Queued", 9), 0);
  EXPECT_EQ(b.DeferredCount(), 1u);
  // The close cannot write it: it says so and keeps it.
  EXPECT_EQ(b.Close(), -25);
  EXPECT_EQ(s.Services->LastError, -103);
  EXPECT_EQ(b.DeferredCount(), 1u);
  o->UnlockWrite();
  EXPECT_EQ(b.Close(), 0);
  EXPECT_EQ(b.DeferredCount(), 0u);
  SetLockFileFactory(nullptr);
  EXPECT_EQ(Names(OpenBrowser(s, "People")).back(), "Queued");
  ASSERT_EQ(o->LockRead(), 0);
  EXPECT_EQ(o->GetRecordCount(), 6);
  o->UnlockRead();
}

TEST_F(BrowserTest, ADestroyedBrowserLeavesItsQueuedRecordsToTheSession) {
  SetLockFileFactory([](TqzFileSystem* FS) -> TVmxLockFile2* { return new TNoWaitLockFile(FS); });
  TVmxSession& s = NewDb();
  TVmxBrowser& b = Fill(s);
  const Byte slot = b.Slot;
  TVmxSession& other = NewDb();
  TVmxRelation* o = other.RelationOfSlot(TVmxSession::SlotOfHandle(other.OpenTable("People", "", false, SharedRights, 0)));
  ASSERT_EQ(o->LockWrite(), 0);
  ASSERT_EQ(Add(b, "Orphan", 9), 0);
  ASSERT_EQ(b.DeferredCount(), 1u);
  Browsers.clear();
  EXPECT_TRUE(s.HasPendingWriters(slot));
  // The table cannot close while its rows wait: it stays open.
  EXPECT_EQ(s.CloseRelation(slot, false), -25);
  EXPECT_TRUE(s.IsOpenSlot(slot));
  o->UnlockWrite();
  // The next browser's queued post writes the orphan first.
  ASSERT_EQ(o->LockWrite(), 0);
  TVmxBrowser& next = OpenBrowser(s, "People");
  ASSERT_EQ(Add(next, "Later", 9), 0);
  o->UnlockWrite();
  ASSERT_EQ(next.FlushDeferredAppends(), 0);
  EXPECT_FALSE(s.HasPendingWriters(slot));
  SetLockFileFactory(nullptr);
  const TNames names = Names(next);
  EXPECT_EQ(TNames(names.end() - 2, names.end()), (TNames{"Orphan", "Later"}));
  Browsers.clear();
  EXPECT_EQ(s.CloseRelation(slot, false), 0);

  // Given up only when the database closes and the rows still cannot be written.
  SetLockFileFactory([](TqzFileSystem* FS) -> TVmxLockFile2* { return new TNoWaitLockFile(FS); });
  TVmxBrowser& last = OpenBrowser(s, "People");
  ASSERT_EQ(o->LockWrite(), 0);
  ASSERT_EQ(Add(last, "Lost", 9), 0);
  Browsers.clear();
  s.CloseDatabase();
  EXPECT_EQ(s.Services->LastError, -103);
  EXPECT_FALSE(s.HasPendingWriters(0));
  o->UnlockWrite();
  SetLockFileFactory(nullptr);
}

TEST_F(BrowserTest, CursorHandlesRunOutAndAreReused) {
  TVmxSession& s = NewDb();
  Fill(s);
  const Byte slot = s.FindRelation("People");
  std::vector<std::unique_ptr<TVmxBrowser>> many;
  Word last = 0;
  for (int i = 0; i < TVmxCursor::MaxHandles; ++i) {
    many.push_back(std::make_unique<TVmxBrowser>(&s, slot));
    last = many.back()->RegisterHandle();
  }
  EXPECT_EQ(last, 0);  // one handle went to the fixture's browser
  const Word freed = many[10]->CursorHandle;
  many[10].reset();
  auto again = std::make_unique<TVmxBrowser>(&s, slot);
  EXPECT_EQ(again->RegisterHandle(), freed);
  EXPECT_TRUE(TVmxCursor::IsBrowserHandle(freed));
}

}  // namespace
