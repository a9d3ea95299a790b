// dBase import and export through a session: the exact bytes of an exported DBF and DBT, an export
// read back by the import for every column type, dBase files of each version built byte by byte,
// damaged files, the progress and cancel paths, and the script functions DatToDbf and DbfToDat.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "SessionFixture.h"
#include "engine/language/VmxExpression.h"
#include "engine/language/VmxVars.h"
#include "engine/session/VmxDBase.h"
#include "engine/storage/VmxDateTime.h"
#include "framework/os/CodePage.h"

namespace {

using namespace sesstest;

std::string ReadFile(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& Name, const std::string& Bytes) {
  std::ofstream f(Name, std::ios::binary | std::ios::trunc);
  f.write(Bytes.data(), std::streamsize(Bytes.size()));
}

std::string Le32(Cardinal V) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char(V >> (8 * i));
  return s;
}
std::string Le16(Word V) { return std::string{char(V & 0xFF), char(V >> 8)}; }
std::string Be32(Cardinal V) { return std::string{char(V >> 24), char(V >> 16), char(V >> 8), char(V)}; }

// ---- dBase files built byte by byte ------------------------------------------------------------

struct TCol {
  std::string Name;
  char Type;
  int Length;
  int Decimals;
};

// A DBF file: header, descriptors, 0x0D, the records (each given whole, deletion mark first), 0x1A.
std::string BuildDbf(Byte Version, const std::vector<TCol>& Cols, const std::vector<std::string>& Records,
                     long Count = -1) {
  int recordSize = 1;
  for (const TCol& c : Cols) recordSize += c.Length;
  const int headerSize = 32 * int(Cols.size()) + 33;
  std::string h;
  h += char(Version);
  h += std::string{char(126), 12, 13};
  h += Le32(Cardinal(Count < 0 ? long(Records.size()) : Count));
  h += Le16(Word(headerSize));
  h += Le16(Word(recordSize));
  h += std::string(20, '\0');
  int offset = 1;
  for (const TCol& c : Cols) {
    std::string d(32, '\0');
    d.replace(0, c.Name.size(), c.Name);
    d[11] = c.Type;
    d.replace(12, 4, Le32(Cardinal(offset)));
    d[16] = char(c.Length);
    d[17] = char(c.Decimals);
    h += d;
    offset += c.Length;
  }
  h += char(0x0D);
  for (const std::string& r : Records) {
    EXPECT_EQ(int(r.size()), recordSize) << r;
    h += r;
  }
  return h + char(0x1A);
}

// dBase III memo file: the next free block, then each text from block 1 on, ended only by the
// 0x1A padding of its last block (Terminate false: a text that fills its block has none).
std::string BuildDbt3(const std::vector<std::string>& Texts) {
  std::string blocks;
  for (const std::string& t : Texts) {
    std::string b = t;
    b.resize((t.size() + 511) / 512 * 512, char(0x1A));
    blocks += b;
  }
  std::string f = Le32(Cardinal(1 + blocks.size() / 512)) + std::string(508, '\0');
  return f + blocks;
}

// A run of N characters Ch as the import reads it: without a blank to break at, each 79 characters
// become a line.
std::string Unbroken(char Ch, std::size_t N) {
  std::string t;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0 && i % 79 == 0) t += "\r\n";
    t.push_back(Ch);
  }
  return t;
}

// dBase IV memo file: each memo with its 8-byte header (FF FF 08 00, length with the header).
std::string BuildDbt4(const std::vector<std::string>& Texts) {
  std::string blocks;
  for (const std::string& t : Texts) {
    std::string b = std::string("\xFF\xFF\x08\x00", 4) + Le32(Cardinal(t.size() + 8)) + t;
    b.resize((b.size() + 511) / 512 * 512, char(0x1A));
    blocks += b;
  }
  return Le32(Cardinal(1 + blocks.size() / 512)) + std::string(508, '\0') + blocks;
}

// FoxPro memo file: a 512-byte header (next free block and block size 64, big-endian), each memo
// from block 8 on with its 8-byte header (type 1, length big-endian).
std::string BuildFpt(const std::vector<std::string>& Texts) {
  std::string blocks;
  for (const std::string& t : Texts) {
    std::string b = Be32(1) + Be32(Cardinal(t.size())) + t;
    b.resize((b.size() + 63) / 64 * 64, '\0');
    blocks += b;
  }
  std::string head = Be32(Cardinal(8 + blocks.size() / 64)) + std::string(2, '\0') + std::string{0, 64};
  head.resize(512, '\0');
  return head + blocks;
}

std::string Right(const std::string& S, int Width) { return std::string(std::size_t(Width) - S.size(), ' ') + S; }
std::string Left(const std::string& S, int Width) { return S + std::string(std::size_t(Width) - S.size(), ' '); }

class DBaseTest : public SessionTest {
 protected:
  void SetUp() override {
    InstallVmxVariablesFactory();
    SessionTest::SetUp();
  }

  // Opens a table, appends one record per row (column texts by field name; memo, blob and
  // wide-memo columns written as values) and leaves it open.
  static TVmxRelation& Fill(TVmxSession& S, const std::string& Table,
                            const std::vector<std::vector<std::pair<std::string, std::string>>>& Rows) {
    const TRelationHandle h = S.OpenTable(Table, "", false, SharedRights, 0);
    EXPECT_GT(h, 0);
    TVmxRelation& r = *S.RelationOfSlot(TVmxSession::SlotOfHandle(h));
    for (const auto& row : Rows) {
      EXPECT_EQ(r.LockWrite(), 0);
      r.DataFile->ClearRecord();
      r.DrawAutoIncValue();
      for (const auto& [name, text] : row) {
        const int f = r.FieldNoByName(name);
        EXPECT_GT(f, 0) << name;
        if (f <= 0) continue;
        const int c = r.DataFile->ColumnOfField(f);
        switch (r.DataFile->Desc(f).FieldType) {
          case vftMemo: EXPECT_EQ(r.WriteMemo(r.RecordBuffer(), c, text), 0); break;
          case vftBlob: EXPECT_EQ(r.WriteBlob(r.RecordBuffer(), c, text), 0); break;
          case vftWideMemo: EXPECT_EQ(r.WriteBlobWide(r.RecordBuffer(), c, Cp1252ToUtf16(text)), 0); break;
          default: EXPECT_EQ(r.DataFile->SetFieldText(r.RecordBuffer(), f, text), 0) << name; break;
        }
      }
      EXPECT_EQ(r.AppendRecord(true, 0), 0);
      EXPECT_EQ(r.UnlockWrite(), 0);
    }
    return r;
  }

  // Every record of a table in record-number order, each column as text: memos whole, Floats
  // with four decimals.
  static std::vector<std::vector<std::string>> Rows(TVmxSession& S, const std::string& Table) {
    const TRelationHandle h = S.OpenTable(Table, "", false, SharedRights, 0);
    EXPECT_GT(h, 0);
    std::vector<std::vector<std::string>> out;
    if (h <= 0) return out;
    TVmxRelation& r = *S.RelationOfSlot(TVmxSession::SlotOfHandle(h));
    EXPECT_EQ(r.LockRead(), 0);
    for (Integer n = 1; n <= r.GetRecordCount(); ++n) {
      EXPECT_EQ(r.GoToRecord(n), 0);
      std::vector<std::string> row;
      for (int c = 1; c <= r.ColumnCount(); ++c) {
        const int f = r.FieldNoOfColumn(c);
        std::string t;
        switch (r.DataFile->Desc(f).FieldType) {
          case vftMemo: r.ReadMemo(r.RecordBuffer(), c, false, -1, t); break;
          case vftFloat: {
            double x = 0;
            bool has = false;
            r.GetFieldValue(r.RecordBuffer(), c, has, 8, &x, 2);
            char b[64];
            std::snprintf(b, sizeof b, "%.4f", x);
            t = b;
            break;
          }
          default: r.DataFile->GetFieldText(r.RecordBuffer(), f, 255, t); break;
        }
        row.push_back(t);
      }
      out.push_back(row);
    }
    r.UnlockRead();
    S.CloseRelation(TVmxSession::SlotOfHandle(h), false);
    return out;
  }

  // Field types and Float decimals of a table's columns.
  static std::vector<std::pair<int, int>> Types(TVmxSession& S, const std::string& Table) {
    const TRelationHandle h = S.OpenTable(Table, "", false, SharedRights, 0);
    std::vector<std::pair<int, int>> out;
    if (h <= 0) return out;
    TVmxRelation& r = *S.RelationOfSlot(TVmxSession::SlotOfHandle(h));
    for (int c = 1; c <= r.ColumnCount(); ++c) {
      const TVmxFieldDesc& d = r.DataFile->Desc(r.FieldNoOfColumn(c));
      out.emplace_back(d.FieldType, d.FieldType == vftFloat ? d.Width & 15 : 0);
    }
    S.CloseRelation(TVmxSession::SlotOfHandle(h), false);
    return out;
  }

  bool TableExists(const std::string& Name) const { return fs::exists(Dir + Name + ".dat"); }

  static SmallInt Run(TVmxSession& S, Byte Slot, const std::string& Text) {
    double value = 0;
    return RunScript(S, Slot, Text, value);
  }
};

// ---- Export ------------------------------------------------------------------------------------

TEST_F(DBaseTest, ExportWritesTheDbfAndDbtByteForByte) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(s.CreateTable("Golden", {Spec("Gr\xF6\xDF" "e_", vftString, 5), Spec("N", vftSmallInt), Spec("Ok", vftBoolean),
                                     Spec("D", vftDate), Spec("Note", vftMemo)},
                          nullptr, 2, 0, 0, "", ""),
            0);
  TVmxRelation& r = Fill(s, "Golden",
                         {{{"Gr\xF6\xDF" "e", "\xC4" "bc"}, {"N", "42"}, {"Ok", "T"}, {"D", "01.02.2003"}, {"Note", "Hi\r\nyou"}},
                          {{"N", "-7"}, {"Ok", "F"}}});
  (void)r;
  ASSERT_EQ(ExportToDBase(s.Number(), "Golden", "golden", 0, nullptr), 0);

  std::string dbf = std::string("\x83", 1) + std::string{90, 6, 26} + Le32(2) + Le16(193) + Le16(31) +
                    std::string(20, '\0');
  auto desc = [](const std::string& Name, char Type, int Offset, int Length) {
    std::string d(32, '\0');
    d.replace(0, Name.size(), Name);
    d[11] = Type;
    d.replace(12, 4, Le32(Cardinal(Offset)));
    d[16] = char(Length);
    return d;
  };
  dbf += desc("GROESSE", 'C', 1, 5) + desc("N", 'N', 6, 6) + desc("OK", 'L', 12, 1) + desc("D", 'D', 13, 8) +
         desc("NOTE", 'M', 21, 10) + "\x0D";
  // Text in code page 850: the A umlaut is 0x8E there.
  dbf += std::string(" \x8E") + "bc  " + "    42" + "T" + "20030201" + "         1";
  dbf += std::string(" ") + "     " + "    -7" + "F" + "        " + "         2";
  dbf += "\x1A";
  EXPECT_EQ(ReadFile(Dir + "golden.DBF"), dbf);

  std::string dbt = Le32(3) + std::string(508, '\0');
  dbt += std::string("Hi\r\nyou") + std::string(512 - 7, '\x1A');
  dbt += std::string(512, '\x1A');  // an empty memo takes a block too
  EXPECT_EQ(ReadFile(Dir + "golden.dbt"), dbt);
}

TEST_F(DBaseTest, ExportReadBackByTheImportKeepsEveryColumnType) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(s.CreateTable("All",
                          {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("C1", vftChar), Spec("Name", vftString, 20),
                           Spec("Small", vftSmallInt), Spec("Amount", vftFloat, 2), Spec("Count", vftByte),
                           Spec("Flag", vftBoolean), Spec("Born", vftDate), Spec("Note", vftMemo),
                           Spec("Kind", vftEnum, 0, "red,green"), Spec("Pic", vftBlob), Spec("At", vftTime),
                           Spec("Big", vftInteger), Spec("Wide", vftWideString, 10), Spec("WNote", vftWideMemo)},
                          nullptr, 3, 0, 0, "", ""),
            0);
  const std::string longMemo = std::string(600, 'a') + "\r\n" + std::string(100, 'b') + " end";
  Fill(s, "All",
       {{{"C1", "x"}, {"Name", "M\xFCller"}, {"Small", "-1234"}, {"Amount", "1234.5"}, {"Count", "200"},
         {"Flag", "T"}, {"Born", "13.12.2026"}, {"Note", "line one\r\nline two"}, {"Kind", "green"},
         {"Pic", "data"}, {"At", "09:30"}, {"Big", "-2147483647"}, {"Wide", "Wide"}, {"WNote", "wide memo"}},
        {{"Flag", "F"}, {"Note", longMemo}}});
  ASSERT_EQ(ExportToDBase(s.Number(), "All", "all", 0, nullptr), 0);
  ASSERT_EQ(ImportFromDBase(s.Number(), "all", "Back", true, nullptr), 0);

  EXPECT_EQ(Types(s, "Back"), (std::vector<std::pair<int, int>>{
                                  {vftFloat, 0},     // AutoInc: N 10
                                  {vftChar, 0},      // C 1
                                  {vftString, 0},    // C 20
                                  {vftInteger, 0},   // SmallInt: N 6
                                  {vftFloat, 2},     // N 15.2
                                  {vftSmallInt, 0},  // Byte: N 3
                                  {vftBoolean, 0},   // L
                                  {vftDate, 0},      // D
                                  {vftMemo, 0},      // M
                                  {vftString, 0},    // Enum: C 40
                                  {vftString, 0},    // Blob: C 9
                                  {vftString, 0},    // Time: C 5
                                  {vftFloat, 0},     // Integer: N 11
                                  {vftString, 0},    // WideString: C 10
                                  {vftMemo, 0},      // WideMemo: M
                              }));
  const auto rows = Rows(s, "Back");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1.0000", "x", "M\xFCller", "-1234", "1234.5000", "200", "Ja",
                                               "13.12.2026", "line one\r\nline two", "green", "(BLOB)", "09:30",
                                               "-2147483647.0000", "Wide", "wide memo"}));
  // An empty Char goes out as a blank, which the import copies.
  // The long lines come back broken into lines of a memo's width.
  const std::string longRead = Unbroken('a', 600) + "\r\n" + Unbroken('b', 79) + "\r\n" + std::string(21, 'b') + " end";
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2.0000", " ", "", "0", "0.0000", "0", "Nein", "", longRead, "",
                                               "(Blob)", "00:00", "0.0000", "", ""}));
}

// Texts leave in code page 850 whatever the table's level (a level-1 table keeps them in 850, the
// others in Windows-1252); a number too wide for its column loses decimals before it turns into
// "*"; a memo that fills its block exactly still has an end mark.
TEST_F(DBaseTest, ExportFitsTextsNumbersAndMemosToTheDBaseFile) {
  TVmxSession& s = NewDb();
  const std::string fullBlock(512, 'q');
  for (int level = 1; level <= 3; ++level) {
    SCOPED_TRACE(level);
    const std::string t = "L" + std::to_string(level);
    ASSERT_EQ(s.CreateTable(t, {Spec("Name", vftString, 8), Spec("X", vftFloat, 4), Spec("Note", vftMemo)}, nullptr,
                            SmallInt(level), 0, 0, "", ""),
              0);
    Fill(s, t,
         {{{"Name", "M\xFCller"}, {"X", "123456789012.5"}, {"Note", fullBlock}},
          {{"Name", "x"}, {"X", "1e20"}, {"Note", "after"}}});
    ASSERT_EQ(ExportToDBase(s.Number(), t, t, 0, nullptr), 0);
    const std::string dbf = ReadFile(Dir + t + ".DBF");
    const std::size_t hs = 32 * 3 + 33, rs = 1 + 8 + 15 + 10;
    ASSERT_EQ(dbf.size(), hs + 2 * rs + 1);
    // N 15.4: 123456789012.5 fits with two decimals, 1e20 with none at all.
    EXPECT_EQ(dbf.substr(hs, rs), std::string(" M\x81ller  123456789012.50") + "         1");
    EXPECT_EQ(dbf.substr(hs + rs + 9, 15), std::string(15, '*'));
    // The full memo took blocks 1 and 2 (the second only for its end mark), the next memo block 3.
    EXPECT_EQ(dbf.substr(hs + rs + 24, 10), "         3");
    ASSERT_EQ(ImportFromDBase(s.Number(), t, t + "b", true, nullptr), 0);
    const auto rows = Rows(s, t + "b");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "M\xFCller");
    EXPECT_EQ(rows[0][2], Unbroken('q', 512));
    EXPECT_EQ(rows[1][2], "after");
  }
}

TEST_F(DBaseTest, ExportRefusesWhatDBaseCannotHoldAndReportsFailures) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(s.CreateTable("Guid", {Spec("Name", vftString, 5), Spec("G", vftGUID)}, nullptr, 3, 0, 0, "", ""), 0);
  EXPECT_EQ(ExportToDBase(s.Number(), "Guid", "guid", 0, nullptr), 152);
  EXPECT_EQ(s.Services->LastError, -152);
  EXPECT_FALSE(fs::exists(Dir + "guid.DBF"));
  // The columns before the GUID fit.
  EXPECT_EQ(ExportToDBase(s.Number(), "Guid", "guid", 1, nullptr), 0);

  // A dBase file that cannot be created: error 3 with its name, and the result says so too.
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  EXPECT_EQ(ExportToDBase(s.Number(), "People", Dir + "no/such/folder/p", 0, nullptr), 3);
  EXPECT_EQ(s.Services->LastError, -3);
  EXPECT_NE(s.Services->LastErrorText.find("no/such/folder/p.DBF"), std::string::npos) << s.Services->LastErrorText;
}

TEST_F(DBaseTest, ProgressIsCalledEveryTwentiethAndCancelErasesBothFiles) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  for (int i = 1; i <= 45; ++i) rows.push_back({{"Name", "P" + std::to_string(i)}, {"Note", "n"}});
  Fill(s, "People", rows);

  std::vector<std::pair<Integer, Integer>> calls;
  auto record = [&](Integer P, Integer T) {
    calls.emplace_back(P, T);
    return 0;
  };
  ASSERT_EQ(ExportToDBase(s.Number(), "People", "p", 0, record), 0);
  std::vector<std::pair<Integer, Integer>> want;
  for (Integer p = 2; p <= 44; p += 2) want.emplace_back(p, 45);
  want.emplace_back(45, 45);
  EXPECT_EQ(calls, want);

  calls.clear();
  ASSERT_EQ(ImportFromDBase(s.Number(), "p", "Back", true, record), 0);
  EXPECT_EQ(calls, want);
  EXPECT_EQ(Rows(s, "Back").size(), 45u);

  auto cancelAt10 = [](Integer P, Integer) { return P >= 10 ? 1 : 0; };
  EXPECT_EQ(ExportToDBase(s.Number(), "People", "q", 0, cancelAt10), 114);
  EXPECT_EQ(s.Services->LastError, -114);
  EXPECT_FALSE(fs::exists(Dir + "q.DBF"));
  EXPECT_FALSE(fs::exists(Dir + "q.dbt"));

  EXPECT_EQ(ImportFromDBase(s.Number(), "p", "Cut", true, cancelAt10), 114);
  EXPECT_EQ(s.Services->LastError, -114);
  EXPECT_FALSE(TableExists("Cut"));
}

// ---- Import of files of each version -----------------------------------------------------------

TEST_F(DBaseTest, ImportReadsEachVersionWithItsMemoKind) {
  const std::vector<TCol> cols = {{"NAME", 'C', 10, 0}, {"N2", 'N', 2, 0},   {"N4", 'N', 4, 0},
                                  {"AMT", 'N', 10, 2},  {"BIG", 'N', 20, 2}, {"INTN", 'N', 8, 0},
                                  {"OK", 'L', 1, 0},    {"D", 'D', 8, 0},    {"CH", 'C', 1, 0},
                                  {"MEMO", 'M', 10, 0}};
  // Record 2 is deleted and must not reach the table.
  auto rec = [](char Mark, const std::string& Name, const std::string& N2, const std::string& N4,
                const std::string& Amt, const std::string& Big, const std::string& IntN, char Ok,
                const std::string& D, char Ch, const std::string& Memo) {
    return std::string(1, Mark) + Left(Name, 10) + Right(N2, 2) + Right(N4, 4) + Right(Amt, 10) + Right(Big, 20) +
           Right(IntN, 8) + Ok + Left(D, 8) + Ch + Right(Memo, 10);
  };
  // "M\x81ller" is "M\xFCller" in code page 850.
  const std::vector<std::string> records = {
      rec(' ', "M\x81ller", "-5", "1234", "-12.25", "1234567890123456.78", "-9999999", 'T', "20261213", 'x', "1"),
      rec('*', "Gone", "1", "1", "1", "1", "1", 'T', "20000101", 'y', ""),
      rec(' ', "Anna", " 7", "", "", "", "", '?', "", 'z', "0"),
  };
  const std::string memo1 = std::string(520, 'm') + "\r\nsecond\nline";  // spans two 512-byte blocks
  const std::string memoRead = Unbroken('m', 520) + "\r\nsecondline";

  struct TCase {
    Byte Version;
    std::string MemoExt;
    std::string Memo;
  } cases[] = {
      {0x03, "", ""},
      {0x83, "DBT", BuildDbt3({memo1})},
      {0x8B, "DBT", BuildDbt4({memo1})},
      {0xF5, "FPT", BuildFpt({memo1})},
  };
  TVmxSession& s = NewDb();
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Version));
    std::vector<TCol> cc = cols;
    std::vector<std::string> rr = records;
    if (c.MemoExt.empty()) {
      cc.pop_back();
      for (std::string& r : rr) r.resize(r.size() - 10);
    }
    // The FoxPro memo lies at block 8 (behind the 512-byte header of 64-byte blocks).
    if (c.Version == 0xF5) rr[0].replace(rr[0].size() - 10, 10, Right("8", 10));
    const std::string base = "v" + std::to_string(k++);
    WriteFile(Dir + base + ".DBF", BuildDbf(c.Version, cc, rr));
    if (!c.MemoExt.empty()) WriteFile(Dir + base + "." + c.MemoExt, c.Memo);
    ASSERT_EQ(ImportFromDBase(s.Number(), base, base, true, nullptr), 0) << s.Services->LastErrorText;

    std::vector<std::pair<int, int>> types = {{vftString, 0}, {vftSmallInt, 0}, {vftSmallInt, 0},
                                              {vftFloat, 2},  {vftFloat, 2},    {vftInteger, 0},
                                              {vftBoolean, 0}, {vftDate, 0},    {vftChar, 0}};
    std::vector<std::string> row1 = {"M\xFCller", "-5", "1234", "-12.2500", "1234567890123456.7500", "-9999999",
                                     "Ja", "13.12.2026", "x"};
    std::vector<std::string> row2 = {"Anna", "7", "0", "0.0000", "0.0000", "0", "Ja", "", "z"};
    if (!c.MemoExt.empty()) {
      types.emplace_back(vftMemo, 0);
      row1.push_back(memoRead);
      row2.push_back("");
    }
    EXPECT_EQ(Types(s, base), types);
    const auto rows = Rows(s, base);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], row1);
    EXPECT_EQ(rows[1], row2);
  }
}

TEST_F(DBaseTest, ImportIntoAnExistingTableReportsTheTableAndLeavesItAlone) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  Fill(s, "People", {{{"Name", "Karl"}}});
  WriteFile(Dir + "x.DBF", BuildDbf(0x03, {{"NAME", 'C', 4, 0}}, {" Anna"}));
  EXPECT_EQ(ImportFromDBase(s.Number(), "x", "People", true, nullptr), -1);
  EXPECT_EQ(s.Services->LastError, -72);
  EXPECT_EQ(s.Services->LastErrorText, "Table file \"People.dat\" already exists");
  const auto rows = Rows(s, "People");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "Karl");
}

TEST_F(DBaseTest, DamagedFilesGiveAnErrorAndLeaveNoTable) {
  const std::vector<TCol> cols = {{"NAME", 'C', 4, 0}, {"MEMO", 'M', 10, 0}};
  // The header takes 97 bytes; the record's memo field lies at 97 + 5 .. 97 + 14.
  const std::string good = BuildDbf(0x83, cols, {" Anna         1"});
  const std::string dbt = BuildDbt3({"text"});
  auto with = [](std::string S, std::size_t At, const std::string& Bytes) { return S.replace(At, Bytes.size(), Bytes); };
  struct TCase {
    const char* What;
    std::string Dbf;
    std::string Dbt;  // "-": no memo file
    Integer Result;
  } cases[] = {
      {"unknown version", with(good, 0, "\x30"), dbt, 1},
      {"shorter than a header", good.substr(0, 20), dbt, 1},
      {"header size beyond the file", with(good, 8, Le16(5000)), dbt, 1},
      {"header size without room for a column", with(good, 8, Le16(40)), dbt, 1},
      {"more records than the file holds", with(good, 4, Le32(3)), dbt, 1},
      {"a record count that is negative", with(good, 4, Le32(0xFFFFFFFF)), dbt, 1},
      {"columns longer than the record", with(good, 10, Le16(10)), dbt, 1},
      {"a column of length 0", with(good, 32 + 16, std::string(1, '\0')), dbt, 1},
      {"memo block beyond the memo file", with(good, 97 + 14, "9"), dbt, 2},
      {"memo block that is no number", with(good, 97 + 13, "x1"), dbt, 2},
      {"memo block without a memo file", good, "-", 2},
      {"FoxPro memo length beyond the file", with(good, 0, "\xF5"),
       with(BuildFpt({"text"}), 512 + 4, Be32(100000)), 2},
      {"dBase IV memo length beyond the file", with(good, 0, "\x8B"),
       with(BuildDbt4({"text"}), 512 + 4, Le32(100000)), 2},
  };
  TVmxSession& s = NewDb();
  int k = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string base = "d" + std::to_string(k++);
    std::string dbf = c.Dbf;
    // The FoxPro memo lies at block 8.
    if (Byte(dbf[0]) == 0xF5 && dbf.size() == good.size()) dbf = with(dbf, dbf.size() - 11, Right("8", 10));
    WriteFile(Dir + base + ".DBF", dbf);
    if (c.Dbt != "-") WriteFile(Dir + base + (Byte(dbf[0]) == 0xF5 ? ".FPT" : ".DBT"), c.Dbt);
    EXPECT_EQ(ImportFromDBase(s.Number(), base, base, true, nullptr), c.Result);
    EXPECT_EQ(s.Services->LastError, Byte(dbf[0]) == 0x30 ? -129 : -c.Result);
    EXPECT_FALSE(TableExists(base));
    EXPECT_FALSE(fs::exists(Dir + base + ".mmo"));
  }
}

TEST_F(DBaseTest, AnUnknownColumnTypeRaisesBeforeAnythingIsCreated) {
  TVmxSession& s = NewDb();
  WriteFile(Dir + "t.DBF", BuildDbf(0x03, {{"NAME", 'C', 4, 0}, {"PIC", 'G', 10, 0}}, {" Anna         1"}));
  try {
    ImportFromDBase(s.Number(), "t", "t", true, nullptr);
    FAIL() << "no exception";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message, "Unknown field type in table: G");
  }
  EXPECT_FALSE(TableExists("t"));
}

TEST_F(DBaseTest, ReaderReadsMemosUpToTheirEnd) {
  // Memo block texts as DbfNumber and the memo reader see them.
  double x = 1;
  EXPECT_TRUE(DbfNumber("   ", x));
  EXPECT_EQ(x, 0);
  EXPECT_TRUE(DbfNumber(" - 1 2.5", x));
  EXPECT_EQ(x, -12.5);
  EXPECT_FALSE(DbfNumber("1e5", x));
  EXPECT_FALSE(DbfNumber("**", x));

  // A dBase III memo whose block holds no 0x1A runs on to the end mark in the next block; a zero
  // byte ends a memo too.
  WriteFile(Dir + "m.dbt", BuildDbt3({std::string(512, 'a') + "b", std::string("c\0d", 3)}));
  TVmxOldLowFile dbt;
  ASSERT_EQ(dbt.OpenFile(Dir + "m.dbt", 0), 0);
  TDbfReader r;
  r.Version = 0x83;
  r.SetMemoFile(&dbt, false);
  std::string t;
  EXPECT_EQ(r.ReadMemo("         1", t), 0);
  EXPECT_EQ(t, Unbroken('a', 512) + "b");
  EXPECT_EQ(r.ReadMemo("3", t), 0);
  EXPECT_EQ(t, "c");
  EXPECT_EQ(r.ReadMemo("", t), 0);
  EXPECT_EQ(t, "");
  dbt.CloseFile();
}

TEST_F(DBaseTest, ImportBreaksMemoLinesLongerThan78Characters) {
  const std::string a78(78, 'a'), b10(10, 'b');
  struct TCase {
    const char* Name;
    std::string Memo;
    std::string Read;
  } cases[] = {
      {"78 characters stay one line", a78, a78},
      {"broken at the last blank, which is dropped", "one two " + std::string(75, 'c'),
       "one two\r\n" + std::string(75, 'c')},
      {"a blank as 79th character ends the line", a78 + " " + b10, a78 + "\r\n" + b10},
      {"79 characters without a blank, then the memo ends", a78 + "a", a78 + "a"},
      {"79 characters without a blank, then a line end", a78 + "a\r\n" + b10, a78 + "a\r\n" + b10},
      {"each line is measured from its own start", "x\r\n" + a78 + "\r\n" + a78, "x\r\n" + a78 + "\r\n" + a78},
      {"a long text breaks again and again", a78 + " " + a78 + " " + a78, a78 + "\r\n" + a78 + "\r\n" + a78},
      {"text after a line without a blank", a78 + "a" + b10, a78 + "a\r\n" + b10},
  };
  std::vector<std::string> memos;
  for (const TCase& c : cases) memos.push_back(c.Memo);
  WriteFile(Dir + "w.dbt", BuildDbt3(memos));
  TVmxOldLowFile dbt;
  ASSERT_EQ(dbt.OpenFile(Dir + "w.dbt", 0), 0);
  TDbfReader r;
  r.Version = 0x83;
  r.SetMemoFile(&dbt, false);
  int block = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string t;
    EXPECT_EQ(r.ReadMemo(std::to_string(block), t), 0);
    EXPECT_EQ(t, c.Read);
    block += int((c.Memo.size() + 511) / 512);
  }
  dbt.CloseFile();
}

// ---- Script functions --------------------------------------------------------------------------

TEST_F(DBaseTest, ScriptFunctionsExportAndImportThroughTheSession) {
  TVmxSession& s = NewDb();
  ASSERT_EQ(CreatePeople(s, "People"), 0);
  TVmxRelation& r = Fill(s, "People", {{{"Name", "Karl"}, {"Dept", "3"}, {"Note", "memo"}}});
  const Byte slot = r.Slot;
  const std::string h = std::to_string(s.HandleOfSlot(slot));
  EXPECT_EQ(Run(s, slot, "DatToDbf(" + h + ", '" + Dir + "people.dbf', 0, 2)"), 0);
  EXPECT_TRUE(fs::exists(Dir + "people.dbf"));
  EXPECT_EQ(Run(s, slot, "DbfToDat('" + Dir + "people.dbf', 'Back')"), 0);
  const auto rows = Rows(s, "Back");
  ASSERT_EQ(rows.size(), 1u);
  // Two columns asked for: Id and Name.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1.0000", "Karl"}));
  // A second import meets the table.
  EXPECT_EQ(Run(s, slot, "DbfToDat('" + Dir + "people.dbf', 'Back')"), -1);
  EXPECT_EQ(s.Services->LastError, -72);
  // A file that is not there.
  EXPECT_EQ(Run(s, slot, "DbfToDat('" + Dir + "none.dbf', 'None')"), 1);
}

}  // namespace
