// A grouped SELECT whose rows fit in memory is answered from rows in memory; past a bound on
// their number the rows go into a temporary table after all. Everything a caller sees of the
// result through the flat interface (counts, columns and their descriptions, the order of the rows
// and their record numbers, positions forth and back, values in every format, closing) must be
// what the temporary-table road gives: each case runs through every road and the transcripts are
// compared.
#include <algorithm>
#include <cstdio>

#include "engine/session/VmxEng.h"
#include "engine/session/VmxRowCursor.h"
#include "tests/engine/session/StatementFixture.h"

namespace {

using namespace stmttest;

std::string Hex(const void* Data, std::size_t Size) {
  std::string out;
  char buf[4];
  for (std::size_t i = 0; i < Size; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<const Byte*>(Data)[i]);
    out += buf;
  }
  return out;
}

class SqlGroupsInMemoryTest : public StatementTest {
 protected:
  // Visits: Id AutoInc, Who String[20], Seen DateTime, Hours Float, Rooms SmallInt, Visited Date,
  // Paid Boolean; four rows, the largest time stamp and the smallest name not in the last row.
  TVmxSession& Folder() {
    TVmxSession& s = Db();
    EXPECT_EQ(s.CreateTable("Visits",
                            {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Who", vftString, 20),
                             Spec("Seen", vftDateTime), Spec("Hours", vftFloat), Spec("Rooms", vftSmallInt),
                             Spec("Visited", vftDate), Spec("Paid", vftBoolean)},
                            nullptr, 3, 0, 0, "", ""),
              0);
    TVmxBrowser& b = OpenBrowser(s, "Visits");
    const char* rows[][6] = {{"Cid", "03.02.2024 08:15:00", "1.5", "2", "03.02.2024", "1"},
                             {"Ann", "17.11.2025 16:45:30", "2.25", "7", "17.11.2025", "0"},
                             {"Bob", "01.01.2023 00:00:01", "4", "-3", "01.01.2023", "1"},
                             {"Ann", "09.06.2024 12:00:00", "0.75", "5", "09.06.2024", "0"}};
    for (const auto& r : rows) {
      EXPECT_EQ(b.Insert(), 0);
      SetText(b, "Who", r[0]);
      SetText(b, "Seen", r[1]);
      SetText(b, "Hours", r[2]);
      SetText(b, "Rooms", r[3]);
      SetText(b, "Visited", r[4]);
      SetText(b, "Paid", r[5]);
      EXPECT_EQ(b.PostInsert(), 0);
    }
    return s;
  }

  // The result cursor of Text by one road, registered as a flat handle (0 after a failure):
  // InMemory, or through a temporary table; RowsInMemory: the most rows kept in memory before
  // they go into a temporary table.
  SmallInt ResultHandle(TVmxSession& S, const std::string& Text, bool InMemory, Integer RowsInMemory = 1000000) {
    TVmxStatement* st = Prepared(S, Text);
    if (st == nullptr) return 0;
    st->GroupRowsInMemory = InMemory ? RowsInMemory : 0;
    const Integer r = st->Execute(false, false);
    EXPECT_EQ(r, 0) << Text << ": " << S.Services->LastErrorText;
    if (r != 0 || !st->HasResult()) return 0;
    TVmxCursor* c = st->TakeResult();
    const Word h = c->RegisterHandle();
    EXPECT_GT(h, 0);
    return SmallInt(h);
  }

  // Temporary table files in the folder (eight lower-case letters and ".dat").
  std::size_t TemporaryFiles() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(Dir)) {
      const std::string stem = e.path().stem().string();
      if (e.path().extension() == ".dat" && stem.size() == 8 &&
          std::all_of(stem.begin(), stem.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        ++n;
    }
    return n;
  }

  // Log: Who String[20], Team String[10], Hours Float, Rooms SmallInt; names that differ only in
  // case or accents, and empty values in every column but Hours.
  void MakeLog(TVmxSession& s) {
    ASSERT_EQ(s.CreateTable("Log",
                            {Spec("Who", vftString, 20), Spec("Team", vftString, 10), Spec("Hours", vftFloat),
                             Spec("Rooms", vftSmallInt)},
                            nullptr, 3, 0, 0, "", ""),
              0);
    TVmxBrowser& b = OpenBrowser(s, "Log");
    // Who, Team, Hours, Rooms; nullptr leaves the field empty.
    const char* rows[][4] = {{"Ann", "Red", "1.5", "2"},       {"bob", nullptr, "2", nullptr},
                             {"ann", "Red", "0.5", "3"},       {"\xC4rger", "Blue", "4", "1"},
                             {nullptr, "Blue", "3", "5"},      {"Bob", nullptr, "1", "2"},
                             {"apfel", "Red", "2.5", nullptr}, {"Ann", "Blue", "1", "4"},
                             {"zo\xEB", "Blue", "6", "1"},     {"\xC9" "clair", "Red", "0.25", "2"},
                             {nullptr, nullptr, "1", "1"},     {"ANN", "Red", "2", "3"},
                             {"Zoe", "red", "1.25", "2"}};
    const char* fields[] = {"Who", "Team", "Hours", "Rooms"};
    for (const auto& r : rows) {
      ASSERT_EQ(b.Insert(), 0);
      for (int f = 0; f < 4; ++f)
        if (r[f] != nullptr) SetText(b, fields[f], r[f]);
      ASSERT_EQ(b.PostInsert(), 0);
    }
  }

  // The current row: the record the flat interface hands out, every column's text by name and
  // its value in every format (result, length, bytes).
  static void Values(SmallInt H, std::vector<std::string>& Out) {
    const Integer size = VmxGetRecordSize(H);
    std::vector<Byte> row(std::size_t(std::max<Integer>(size, 0)) + 1, 0);
    Out.push_back("read=" + std::to_string(VmxReadRecord(H, row.data())) + " " + Hex(row.data(), row.size()));
    TVmxCursor* c = CursorOfHandle(H);
    for (SmallInt col = 1; col <= VmxGetColumnCount(H); ++col) {
      std::string name, text;
      c->GetColumnName(col, name);
      const SmallInt e = c->GetFieldText(name, 255, text);
      Out.push_back(name + " text=" + std::to_string(e) + " '" + text + "'");
      for (SmallInt format : {VmxValue::Int32, VmxValue::Float, VmxValue::Text, VmxValue::WideText, VmxValue::Int64}) {
        Byte value[600] = {};
        Integer length = -1;
        const SmallInt r = VmxGetColumnValue(H, row.data(), col, format, value, 255, length);
        Out.push_back(name + " format " + std::to_string(format) + ": " + std::to_string(r) + " length " +
                      std::to_string(length) + " " + Hex(value, 32));
      }
    }
  }

  // What a caller sees of the cursor, from its description over moving through it to closing it.
  static std::vector<std::string> Transcript(SmallInt H) {
    std::vector<std::string> out;
    auto add = [&](const std::string& What, Integer Value) { out.push_back(What + "=" + std::to_string(Value)); };
    add("count", VmxGetRecordCount(H));
    add("columns", VmxGetColumnCount(H));
    add("size", VmxGetRecordSize(H));
    add("recno", VmxGetRecNo(H));
    add("sequenced", VmxIsSequenced(H));
    add("modify", VmxCanModify(H));
    for (SmallInt col = 1; col <= VmxGetColumnCount(H) + 1; ++col) {
      TFieldSpec s;
      const SmallInt e = VmxGetColumnSpec(H, col, s);
      out.push_back("spec " + std::to_string(col) + "=" + std::to_string(e) + " " + std::to_string(s.Number) + " '" +
                    s.Name + "' flags " + std::to_string(s.Flags) + " '" + s.FormulaOrRange + "' '" + s.Spec +
                    "' type " + std::to_string(s.FieldType) + " size " + std::to_string(s.Size) + " " +
                    std::to_string(s.Reserved) + " column type " + std::to_string(VmxGetColumnType(H, col)));
    }
    add("first", VmxFirst(H));
    add("recno", VmxGetRecNo(H));
    Values(H, out);
    // Every row, forth and back, and each record by its number.
    const Integer count = VmxGetRecordCount(H);
    for (Integer i = 2; i <= count; ++i) {
      add("forth", VmxSkip(H, 1));
      add("recno", VmxGetRecNo(H));
      add("sequence", VmxGetSequenceNo(H));
      Values(H, out);
    }
    add("past the end", VmxSkip(H, 1));
    add("recno", VmxGetRecNo(H));
    for (Integer i = 2; i <= count; ++i) {
      add("back", VmxSkip(H, -1));
      add("recno", VmxGetRecNo(H));
    }
    add("before the start", VmxSkip(H, -1));
    add("recno", VmxGetRecNo(H));
    for (Integer n = 0; n <= count + 1; ++n) {
      add("goto " + std::to_string(n), VmxGoToRecord(H, n));
      add("recno", VmxGetRecNo(H));
      add("then", VmxSkip(H, 1));
      add("recno", VmxGetRecNo(H));
    }
    add("first", VmxFirst(H));
    add("next", VmxSkip(H, 1));
    add("recno", VmxGetRecNo(H));
    add("prior", VmxSkip(H, -1));
    add("recno", VmxGetRecNo(H));
    add("last", VmxLast(H));
    add("again", VmxSkip(H, 0));
    add("goto 1", VmxGoToRecord(H, 1));
    add("goto 3", VmxGoToRecord(H, 3));
    add("recno", VmxGetRecNo(H));
    Values(H, out);
    add("close", VmxCloseCursor(H));
    add("open", IsCursorHandle(H) ? 1 : 0);
    return out;
  }
};

TEST_F(SqlGroupsInMemoryTest, TheRowInMemoryShowsWhatTheTemporaryTableShows) {
  TVmxSession& s = Folder();
  const char* cases[] = {
      "SELECT MAX(Seen) FROM Visits",
      "SELECT COUNT(Who) FROM Visits",
      "SELECT COUNT(Hours), SUM(Hours), AVG(Hours) FROM Visits",
      "SELECT MAX(Id) AS Newest FROM Visits WHERE Who = \"Ann\"",
      "SELECT MIN(Rooms), MAX(Visited), MIN(Paid) FROM Visits",
      "SELECT MAX(Seen), COUNT(Id) FROM Visits WHERE Who = \"Nobody\"",
      "SELECT COUNT(Id) FROM Visits HAVING COUNT(Id) > 3",
      "SELECT COUNT(Id) FROM Visits HAVING COUNT(Id) > 4",
      "SELECT DISTINCT SUM(Rooms) FROM Visits WHERE Hours > 1",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const SmallInt table = ResultHandle(s, text, false);
    ASSERT_GT(table, 0);
    EXPECT_EQ(TemporaryFiles(), 1u);
    const std::vector<std::string> expected = Transcript(table);
    EXPECT_EQ(TemporaryFiles(), 0u);

    const SmallInt memory = ResultHandle(s, text, true);
    ASSERT_GT(memory, 0);
    EXPECT_NE(dynamic_cast<TVmxRowCursor*>(CursorOfHandle(memory)), nullptr);
    EXPECT_EQ(TemporaryFiles(), 0u);
    EXPECT_EQ(Transcript(memory), expected);
  }
}

// Groups with empty keys, keys that differ only in case or in accents (texts are ordered without
// regard to case, in the Windows code page), HAVING, ORDER BY on an aggregate and on a key, and
// DISTINCT: in memory, in memory until the bound sends the rows into a temporary table in the
// middle of the fold, and through the table from the start.
TEST_F(SqlGroupsInMemoryTest, GroupedRowsInMemoryShowWhatTheTemporaryTableShows) {
  TVmxSession& s = Db();
  ASSERT_NO_FATAL_FAILURE(MakeLog(s));
  const char* cases[] = {
      "SELECT Who, COUNT(Hours) FROM Log GROUP BY Who",
      "SELECT Team, Who, SUM(Hours), MAX(Rooms) FROM Log GROUP BY Team, Who",
      "SELECT COUNT(Who) FROM Log GROUP BY Team",
      "SELECT Team, COUNT(Rooms), AVG(Hours) FROM Log GROUP BY Team HAVING COUNT(Rooms) > 1",
      "SELECT Rooms, COUNT(Who), MIN(Hours) FROM Log GROUP BY Rooms",
      "SELECT Who, SUM(Hours) AS Total FROM Log GROUP BY Who ORDER BY Total DESC",
      "SELECT Team, COUNT(Who) AS N FROM Log GROUP BY Team ORDER BY N",
      "SELECT Who, MIN(Hours) FROM Log WHERE Hours > 0.75 GROUP BY Who ORDER BY Who DESC",
      "SELECT DISTINCT Who FROM Log",
      "SELECT DISTINCT Team, Rooms FROM Log ORDER BY Rooms DESC",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const SmallInt table = ResultHandle(s, text, false);
    ASSERT_GT(table, 0);
    ASSERT_EQ(TemporaryFiles(), 1u);
    EXPECT_GT(VmxGetRecordCount(table), 2) << "too few rows to show an order";
    const std::vector<std::string> expected = Transcript(table);
    for (const Integer bound : {Integer(1000000), Integer(2)}) {
      SCOPED_TRACE("rows in memory at most " + std::to_string(bound));
      const SmallInt memory = ResultHandle(s, text, true, bound);
      ASSERT_GT(memory, 0);
      EXPECT_EQ(dynamic_cast<TVmxRowCursor*>(CursorOfHandle(memory)) != nullptr, bound > 2);
      EXPECT_EQ(TemporaryFiles(), bound > 2 ? 0u : 1u);
      EXPECT_EQ(Transcript(memory), expected);
      EXPECT_EQ(TemporaryFiles(), 0u);
    }
  }
}

// A search over a grouped result finds the same rows in memory as in the temporary table: a
// locate stops on the first match in record order (with case or without), a search marks every
// match and the marked rows are visited in the result's order; a condition that does not compile
// is refused.
TEST_F(SqlGroupsInMemoryTest, SearchesFindTheSameRowsInMemory) {
  TVmxSession& s = Db();
  ASSERT_NO_FATAL_FAILURE(MakeLog(s));
  const struct {
    const char* Sql;
    const char16_t* Condition;
  } cases[] = {
      {"SELECT Who, COUNT(Hours) AS N FROM Log GROUP BY Who", u"N > 1"},
      {"SELECT Who, COUNT(Hours) AS N FROM Log GROUP BY Who ORDER BY N DESC", u"Who = 'ann'"},
      {"SELECT DISTINCT Team, Rooms FROM Log ORDER BY Rooms DESC", u"Rooms < 3 And Team = 'Red'"},
      {"SELECT Team, SUM(Hours) AS H FROM Log GROUP BY Team", u"H > 5"},
      {"SELECT Team, SUM(Hours) AS H FROM Log GROUP BY Team", u"Nope > 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    SCOPED_TRACE(Utf16ToCp1252(c.Condition));
    std::vector<std::vector<Integer>> seen;
    for (const bool inMemory : {false, true}) {
      const SmallInt h = ResultHandle(s, c.Sql, inMemory);
      ASSERT_GT(h, 0);
      EXPECT_EQ(dynamic_cast<TVmxRowCursor*>(CursorOfHandle(h)) != nullptr, inMemory);
      std::vector<Integer> out;
      for (const Byte flags : {VmxLocateMode, Byte(VmxLocateMode | 0x10)}) {
        EXPECT_EQ(VmxLast(h), 1);
        out.push_back(VmxSearch(h, c.Condition, flags, nullptr));
        out.push_back(VmxGetRecNo(h));
      }
      out.push_back(VmxSearch(h, c.Condition, VmxFilterMode, nullptr));
      for (Integer found = VmxGetRecNo(h), n = 0; found > 0 && n < 20; ++n) {
        out.push_back(VmxGetRecNo(h));
        if (CursorOfHandle(h)->FindMarked(1, false) != 1) break;
      }
      EXPECT_EQ(VmxCloseCursor(h), 0);
      seen.push_back(out);
    }
    EXPECT_EQ(seen[1], seen[0]);
    if (std::u16string(c.Condition).find(u"Nope") == std::u16string::npos) {
      EXPECT_GT(seen[0][0], 0) << "the locate should find a row";
    } else {
      EXPECT_LT(seen[0][0], 0) << "the condition should be refused";
    }
  }
  EXPECT_EQ(TemporaryFiles(), 0u);
}

// A filter over a grouped result shows the rows the temporary table's browser shows: the same
// rows, counts, values and bookmark order, with case or without, with a partial compare, switched
// on and off, changed while on, over a key range, in record order, and after another session
// changed the grouped table; the rows in memory go into the table on demand, behind the same
// handle and at the same row.
TEST_F(SqlGroupsInMemoryTest, FiltersAndRangesShowWhatTheTemporaryTableShows) {
  TVmxSession& s = Db();
  ASSERT_NO_FATAL_FAILURE(MakeLog(s));
  TVmxBrowser& log = OpenBrowser(NewDb(), "Log");  // another session's
  const struct {
    const char* Sql;
    const char16_t* Condition;
    Byte Flags;
    const char16_t* Then;  // the condition the filter is changed to while on
    const char* Low;       // a key range over the result's order
    const char* High;
  } cases[] = {
      {"SELECT Who, COUNT(Hours) AS N FROM Log GROUP BY Who", u"N > 1", 1, u"Who = 'ann'", "b", "z"},
      {"SELECT Who, COUNT(Hours) AS N FROM Log GROUP BY Who", u"Who = 'ann'", 0x11, u"N < 2", "A", "B"},
      {"SELECT Who, SUM(Hours) AS Total FROM Log GROUP BY Who ORDER BY Total DESC", u"Who = 'a*'", 0x31,
       u"Who = 'A*'", "", ""},
      {"SELECT Who, SUM(Hours) AS Total FROM Log GROUP BY Who ORDER BY Total DESC", u"Who = 'A*'", 0x21,
       u"Total > 2", "", ""},
      {"SELECT DISTINCT Team, Rooms FROM Log ORDER BY Rooms DESC", u"Team = 'red'", 0x11, u"Rooms < 3", "", ""},
      {"SELECT Team, SUM(Hours) AS H FROM Log GROUP BY Team HAVING SUM(Hours) > 1", u"H > 5", 1, u"H < 5", "Blue",
       "Red"},
      {"SELECT COUNT(Who), SUM(Hours) FROM Log", u"Column1 > 3", 1, u"Column1 > 30", "", ""},
      {"SELECT Team, SUM(Hours) AS H FROM Log GROUP BY Team", u"Nope > 5", 1, u"H > 5", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Sql);
    SCOPED_TRACE(Utf16ToCp1252(c.Condition));
    std::vector<std::vector<std::string>> seen;
    for (const bool inMemory : {false, true}) {
      const SmallInt h = ResultHandle(s, c.Sql, inMemory);
      ASSERT_GT(h, 0);
      EXPECT_EQ(dynamic_cast<TVmxRowCursor*>(CursorOfHandle(h)) != nullptr, inMemory);
      std::vector<std::string> out;
      auto add = [&](const std::string& What, Integer Value) { out.push_back(What + "=" + std::to_string(Value)); };
      // Every row the cursor shows now, forth through the filter list and back.
      auto walk = [&](bool Filtered) {
        add("count", VmxGetRecordCount(h));
        add("first", Filtered ? VmxSkipFiltered(h, 1, true) : VmxFirst(h));
        for (int n = 0; n < 20 && VmxGetRecNo(h) > 0; ++n) {
          add("recno", VmxGetRecNo(h));
          Values(h, out);
          if ((Filtered ? VmxSkipFiltered(h, 1, false) : VmxSkip(h, 1)) < 0) break;
        }
        add("last", Filtered ? VmxSkipFiltered(h, -1, true) : VmxLast(h));
        add("recno", VmxGetRecNo(h));
        add("prior", Filtered ? VmxSkipFiltered(h, -1, false) : VmxSkip(h, -1));
        add("recno", VmxGetRecNo(h));
      };
      // The filter comes while the cursor stands on a row, which it keeps while that row passes.
      add("second", VmxSkip(h, 1));
      const Integer before = VmxGetRecNo(h);
      add("set", VmxSetFilterCondition(h, c.Condition, c.Flags));
      add("on", VmxActivateFilter(h, true));
      add("kept", VmxGetRecNo(h) == before ? 1 : 0);
      EXPECT_EQ(dynamic_cast<TVmxRowCursor*>(CursorOfHandle(h)), nullptr) << "the rows should be in a table now";
      walk(true);
      for (const char* order : {VmxMarkOrderName, VmxRecNoOrderName})
        add(std::string("bookmarks ") + order, VmxCompareBookmarks(h, order, 1, VmxGetRecordCount(h)));
      add("changed", VmxSetFilterCondition(h, c.Then, c.Flags));
      add("on again", VmxActivateFilter(h, true));
      walk(true);
      add("off", VmxActivateFilter(h, false));
      walk(false);
      if (*c.Low != 0) {
        add("range", VmxSetKeyRange(h, c.Low, c.High));
        walk(false);
        add("no range", VmxSetKeyRange(h, "", ""));
      }
      add("record order", VmxSetOrderByName(h, VmxRecNoOrderName, false));
      walk(false);
      // The grouped table changes; the result stays what the query made.
      EXPECT_EQ(log.Insert(), 0);
      SetText(log, "Who", "Ann");
      SetText(log, "Team", "Red");
      SetText(log, "Hours", "9");
      EXPECT_EQ(log.PostInsert(), 0);
      add("after a change", VmxActivateFilter(h, true));
      walk(true);
      EXPECT_EQ(VmxCloseCursor(h), 0);
      EXPECT_EQ(TemporaryFiles(), 0u);
      // The next road starts from the same rows.
      EXPECT_EQ(log.GoToRecNo(log.RecordCount()), log.RecordCount());
      EXPECT_GE(log.DeleteCurrent(), 0);
      seen.push_back(out);
    }
    EXPECT_EQ(seen[1], seen[0]);
    const bool refused = std::u16string(c.Condition).find(u"Nope") != std::u16string::npos;
    EXPECT_EQ(seen[0][1], refused ? "set=" + std::to_string(VmxCode::SearchConditionInvalid) : "set=0");
  }
}

TEST_F(SqlGroupsInMemoryTest, AggregatesGiveTheirValuesAndNoRowOverNothing) {
  TVmxSession& s = Folder();
  struct TCase {
    const char* Sql;
    std::vector<std::string> Columns;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {"SELECT MAX(Id), SUM(Rooms) FROM Visits", {"Column1", "Column2"}, {"4|11.000000000000"}},
      {"SELECT COUNT(Id), MAX(Rooms) FROM Visits WHERE Who = \"Ann\"", {"Column1", "Column2"},
       {"2.000000000000|7"}},
      {"SELECT MAX(Id) FROM Visits WHERE Who = \"Nobody\"", {"Column1"}, {}},
      {"SELECT COUNT(Id) FROM Visits HAVING COUNT(Id) > 4", {"Column1"}, {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Rows(s, c.Sql, c.Columns), c.Rows) << c.Sql;
}

// MAX and MIN of one field give a value of that field's type (AutoInc as Integer); SUM, COUNT, AVG
// and aggregates of expressions are Float. Both roads agree; MIN and MAX of a text are refused.
TEST_F(SqlGroupsInMemoryTest, AnAggregateOfOneFieldHasTheFieldsType) {
  TVmxSession& s = Folder();
  const std::string text =
      "SELECT MAX(Seen), MIN(Visited), MAX(Rooms), MAX(Id), MIN(Hours), SUM(Rooms), COUNT(Who), "
      "MAX(Rooms + 1), MAX(Seen) + 0 FROM Visits";
  const struct {
    Byte Type;
    const char* Text;
  } expected[] = {{vftDateTime, "17.11.2025_16:45:30.000"},
                  {vftDate, "01.01.2023"},
                  {vftSmallInt, "7"},
                  {vftInteger, "4"},
                  {vftFloat, "0.750000000000"},
                  {vftFloat, "11.000000000000"},
                  {vftFloat, "4.000000000000"},
                  {vftFloat, "8.000000000000"},
                  {vftFloat, "0"}};
  for (bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "in memory" : "temporary table");
    const SmallInt h = ResultHandle(s, text, inMemory);
    ASSERT_GT(h, 0);
    TVmxCursor* c = CursorOfHandle(h);
    // The result's columns only: the row numbering column of the temporary table is not shown.
    EXPECT_EQ(VmxGetColumnCount(h), SmallInt(std::size(expected)));
    EXPECT_EQ(VmxFirst(h), 1);
    for (int i = 1; i <= std::min<int>(VmxGetColumnCount(h), int(std::size(expected))); ++i) {
      std::string name, value;
      c->GetColumnName(i, name);
      EXPECT_EQ(c->GetFieldText(name, 255, value), 0);
      EXPECT_EQ(int(c->ColumnDesc(i).FieldType), int(expected[i - 1].Type)) << name;
      if (i < int(std::size(expected))) {
        EXPECT_EQ(value, expected[i - 1].Text) << name;
      }
    }
    EXPECT_EQ(VmxCloseCursor(h), 0);
  }
  for (const char* refused : {"SELECT MIN(Who) FROM Visits", "SELECT MAX(Who), COUNT(Id) FROM Visits"}) {
    for (bool inMemory : {false, true}) {
      TVmxStatement* st = Prepared(s, refused);
      ASSERT_NE(st, nullptr);
      st->GroupRowsInMemory = inMemory ? 1000000 : 0;
      EXPECT_LT(st->Execute(false, false), 0) << refused;
      EXPECT_EQ(s.Services->LastError, -139) << refused;
      EXPECT_EQ(TemporaryFiles(), 0u);
    }
  }
}

TEST_F(SqlGroupsInMemoryTest, InsertSelectOfAnAggregateAndResultsThatNeedATableStillWork) {
  TVmxSession& s = Folder();
  ASSERT_EQ(s.CreateTable("Totals",
                          {Spec("Rooms", vftInteger), Spec("Hours", vftFloat), Spec("Mean", vftSmallInt),
                           Spec("Big", vftLargeInt), Spec("Tiny", vftByte)},
                          nullptr, 3, 0, 0, "", ""),
            0);
  // Float sums reach the whole-number fields as numbers, rounded; one out of a field's range
  // leaves it empty. The same row is appended by either road.
  for (bool inMemory : {false, true}) {
    TVmxStatement* st = Prepared(s,
                                 "INSERT INTO Totals (Rooms, Hours, Mean, Big, Tiny) SELECT SUM(Rooms), MAX(Hours), "
                                 "AVG(Hours), SUM(Hours) * 1000000, SUM(Rooms) - 12 FROM Visits");
    ASSERT_NE(st, nullptr);
    st->GroupRowsInMemory = inMemory ? 1000000 : 0;
    EXPECT_EQ(st->Execute(false, false), 1) << s.Services->LastErrorText;
  }
  const std::vector<std::string> rows =
      Rows(s, "SELECT Rooms, Hours, Mean, Big, Tiny FROM Totals", {"Rooms", "Hours", "Mean", "Big", "Tiny"});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "11|4.000000000000000|2|8500000|0");
  EXPECT_EQ(rows[0], rows[1]);
  EXPECT_EQ(TemporaryFiles(), 0u);
  // A memo column keeps the temporary table.
  ASSERT_EQ(s.CreateTable("Notes", {Spec("Who", vftString, 20), Spec("Text", vftMemo)}, nullptr, 3, 0, 0, "", ""),
            0);
  ASSERT_EQ(Run(s, "INSERT INTO Notes (Who) VALUES ('Ann'); INSERT INTO Notes (Who) VALUES ('Bob'); "
                   "INSERT INTO Notes (Who) VALUES ('Cid')"),
            3);
  const SmallInt grouped = ResultHandle(s, "SELECT Who, Text, COUNT(Who) FROM Notes GROUP BY Who", true);
  ASSERT_GT(grouped, 0);
  EXPECT_EQ(TemporaryFiles(), 1u);
  EXPECT_EQ(VmxGetRecordCount(grouped), 3);
  EXPECT_EQ(VmxCloseCursor(grouped), 0);
  EXPECT_EQ(TemporaryFiles(), 0u);
}

}  // namespace
