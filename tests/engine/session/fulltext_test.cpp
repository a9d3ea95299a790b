// Keyword searches through a session's own tables: the flat interface's keyword search on a table
// cursor, the CONTAINING clause of a SELECT, and the script functions that build and search the
// keyword index.
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "engine/language/VmxExpression.h"
#include "engine/language/VmxVars.h"
#include "engine/session/VmxEng.h"
#include "engine/storage/VmxFullText.h"
#include "framework/os/CodePage.h"

namespace {

using namespace sesstest;
using TTitles = std::vector<std::string>;

// Words: Word String[30], Count SmallInt, Id AutoInc keyed by (Word, Id). Docs: Id AutoInc,
// Title String[40], Body Memo and the Relation field Keywords to Words (link table Keywords.rel).
class FullTextSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    InstallVmxVariablesFactory();
    SessionTest::SetUp();
  }
  void TearDown() override {
    for (SmallInt S : Flat) {
      VmxCloseCursorsAndTables(S);
      VmxDeleteSession(S);
    }
    SessionTest::TearDown();
  }

  // A flat session on the folder with the three tables open and the documents in them.
  SmallInt Open() {
    const SmallInt S = VmxCreateSession();
    Flat.push_back(S);
    EXPECT_EQ(VmxOpenDatabase(S, Dir.c_str(), 0), 0);
    TVmxSession& s = *SessionByNumber(S);
    EXPECT_EQ(s.CreateTable("Words", {Spec("Word", vftString, 30), Spec("Count", vftSmallInt),
                                      Spec("Id", vftAutoInc, 1, "$Word,$Id", 8)},
                            nullptr, 3, 0, 0, "", ""),
              0);
    EXPECT_EQ(s.CreateTable("Authors", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Name", vftString, 20)}, nullptr,
                            3, 0, 0, "", ""),
              0);
    EXPECT_EQ(s.CreateTable("Docs", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Title", vftString, 40),
                                     Spec("Body", vftMemo), Spec("Author", vftLink, 0, "Authors"),
                                     Spec("Keywords", vftRelation, 0, "Words")},
                            nullptr, 3, 1, 0, "", ""),
              0);
    Authors = VmxOpenTable(S, "Authors", "", 0, Word(SharedRights), false);
    TVmxRelation* a = RelationList->GetRelation(Authors);
    for (const char* name : {"Tolkien", "Austen"}) {
      a->DataFile->ClearRecord();
      a->DrawAutoIncValue();
      a->DataFile->SetColumnString(a->RecordBuffer(), 2, name);
      EXPECT_EQ(a->AppendRecord(true, 0), 0);
    }
    Docs = VmxOpenTable(S, "Docs", "", 0, Word(SharedRights), true);
    Words = VmxOpenTable(S, "Words", "", 0, Word(SharedRights), false);
    EXPECT_GT(Docs, 0);
    EXPECT_GT(Words, 0);
    Links = s.HandleOfSlot(s.FindRelation("Keywords.rel"));
    EXPECT_GT(Links, 0);
    TVmxRelation* d = RelationList->GetRelation(Docs);
    Integer author = 0;
    for (const auto& [title, body] : std::vector<std::pair<std::string, std::string>>{
             {"Miller report", "the mill is old"}, {"Mills and rivers", "river bank"},
             {"Smith notes", "apple pie and Miller"}, {"Apple orchard", "red green"}}) {
      d->DataFile->ClearRecord();
      d->DrawAutoIncValue();
      d->DataFile->SetColumnString(d->RecordBuffer(), 2, title);
      // Tolkien (id 1) wrote the first two, Austen (id 2) the others.
      d->DataFile->SetColumnLongInt(d->RecordBuffer(), d->DataFile->ColumnOfField(4), author++ / 2 + 1);
      EXPECT_EQ(d->WriteMemo(d->RecordBuffer(), 3, body), 0);
      EXPECT_EQ(d->AppendRecord(true, 0), 0);
    }
    return S;
  }

  std::string Fields() const {
    std::string s;
    for (Word column : {Word(2), Word(3)}) {
      if (!s.empty()) s += ',';
      s += char(185);
      s += char(TVmxSession::SlotOfHandle(Docs));
      s += char(column & 0xFF);
      s += char(column >> 8);
    }
    return s;
  }
  Integer Build() {
    return FullTextScanRecords(Docs, Fields(), Links, nullptr, "", 0, 0, 0, nullptr, 0, 0, "", Words);
  }

  // The request of a keyword search: keyword table, relation tables, keywords, word characters, a
  // further text and the tag, packed without alignment.
  static std::string Request(const std::string& Keywords, const std::vector<std::string>& Relations,
                             const std::u16string& Condition, SmallInt Tag = 0) {
    std::string r;
    auto text = [&](const std::string& T) { r.append(T).push_back('\0'); };
    auto wide = [&](const std::u16string& T) {
      for (char16_t c : T) {
        r.push_back(char(c & 0xFF));
        r.push_back(char(c >> 8));
      }
      r.append(2, '\0');
    };
    text(Keywords);
    for (const std::string& n : Relations) text(n);
    text("");
    wide(Condition);
    wide(u"_0123456789");
    wide(u"");
    r.push_back(char(Tag & 0xFF));
    r.push_back(char(Tag >> 8));
    return r;
  }

  static TTitles Titles(SmallInt C) {
    TTitles out;
    if (VmxFirst(C) != 1) return out;
    do {
      std::vector<Byte> row(std::size_t(VmxGetRecordSize(C)), 0);
      EXPECT_EQ(VmxReadRecord(C, row.data()), 0);
      char value[64] = {};
      Integer length = 0;
      EXPECT_EQ(VmxGetColumnValue(C, row.data(), 2, VmxValue::Text, value, 63, length), 0);
      out.push_back(value);
    } while (VmxSkip(C, 1) == 0 && out.size() < 20);
    return out;
  }

  std::vector<SmallInt> Flat;
  TRelationHandle Docs = 0, Words = 0, Links = 0, Authors = 0;
};

TEST_F(FullTextSessionTest, CursorKeywordSearchShowsTheMatches) {
  const SmallInt S = Open();
  ASSERT_TRUE(KeywordIndexCoversRecord(Words));
  ASSERT_GT(Build(), 0);
  const SmallInt C = VmxOpenTableCursor(Docs);
  ASSERT_GT(C, 0);
  // As the table component filters: the filter is switched on, then the keywords are searched.
  std::string req = Request("Words", {"Keywords.rel"}, u"mill*");
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  EXPECT_EQ(VmxSearchFullText(C, req.data(), false, nullptr), 3);
  EXPECT_EQ(Titles(C), (TTitles{"Miller report", "Mills and rivers", "Smith notes"}));
  EXPECT_EQ(VmxGetRecordCount(C), 3);
  // The keywords stay in force when the list is built again, and end with the filter.
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 3);
  ASSERT_EQ(VmxActivateFilter(C, false), 0);
  EXPECT_EQ(VmxGetRecordCount(C), 4);

  // Narrowed: only records already in the filter list remain.
  ASSERT_EQ(VmxSetFilterCondition(C, u"Id > 1", 1), 0);
  ASSERT_EQ(VmxActivateFilter(C, true), 0);
  req = Request("Words", {"Keywords.rel"}, u"miller+apple");
  EXPECT_EQ(VmxSearchFullText(C, req.data(), true, nullptr), 3);  // all matches, before narrowing
  EXPECT_EQ(Titles(C), (TTitles{"Smith notes", "Apple orchard"}));

  // A bad condition answers -7 and leaves engine error 128; an unknown keyword table -17; a
  // relation table that is not open contributes nothing.
  req = Request("Words", {"Keywords.rel"}, u"(mill");
  EXPECT_EQ(VmxSearchFullText(C, req.data(), false, nullptr), VmxCode::InvalidExpression);
  SmallInt no = 0;
  char text[256] = {};
  ASSERT_EQ(VmxGetLastError(S, no, text, 255), 0);
  EXPECT_EQ(no, -128);
  req = Request("Nowhere", {"Keywords.rel"}, u"mill");
  EXPECT_EQ(VmxSearchFullText(C, req.data(), false, nullptr), VmxCode::InvalidRelationHandle);
  req = Request("Words", {"Other.rel"}, u"mill*");
  EXPECT_EQ(VmxSearchFullText(C, req.data(), false, nullptr), 0);
  EXPECT_EQ(VmxSearchFullText(250, req.data(), false, nullptr), VmxCode::InvalidCursorHandle);
  EXPECT_EQ(VmxCloseCursor(C), 0);
}

TEST_F(FullTextSessionTest, ColumnsAtTheEndOfALinkPathAreIndexed) {
  Open();
  // The title, and the name of the author the Link column leads to.
  std::string fields = Fields().substr(0, 4) + ",";
  fields += char(254);
  fields += char(1);
  for (const auto& [slot, field] : {std::pair<Byte, Word>{TVmxSession::SlotOfHandle(Docs), 4},
                                    std::pair<Byte, Word>{TVmxSession::SlotOfHandle(Authors), 2}}) {
    fields += char(slot);
    fields += char(field & 0xFF);
    fields += char(field >> 8);
  }
  ASSERT_GT(FullTextScanRecords(Docs, fields, Links, nullptr, "", 0, 0, 0, nullptr, 0, 0, "", Words), 0);
  TVmxBitArray bits(5);
  EXPECT_EQ(FullTextSearch(Docs, Words, u"austen", bits, 0, {Links}, "", ""), 2);
  EXPECT_TRUE(bits.BitIsSet(3) && bits.BitIsSet(4));
  EXPECT_EQ(FullTextSearch(Docs, Words, u"tolkien,mill*", bits, 0, {Links}, "", ""), 2);
  EXPECT_EQ(FullTextSearch(Docs, Words, u"pie", bits, 0, {Links}, "", ""), 0);  // bodies were not indexed
  // The author table is where it was.
  EXPECT_EQ(RelationList->GetRelation(Authors)->CurrentRecNo(), 2);
}

TEST_F(FullTextSessionTest, BrowserSearchMarksOrNarrowsTheMarksServingAsFilter) {
  const SmallInt S = Open();
  ASSERT_GT(Build(), 0);
  TVmxSession& s = *SessionByNumber(S);
  TVmxBrowser b(&s, TVmxSession::SlotOfHandle(Docs));
  b.Open();
  const std::vector<Byte> slots{TVmxSession::SlotOfHandle(Links)};
  const Byte words = TVmxSession::SlotOfHandle(Words);
  auto list = [](const TVmxMarkList& L) {
    std::vector<Integer> out;
    for (const TVmxMarkNode* m = L.Head; m != nullptr; m = m->Next) out.push_back(m->RecNo);
    return out;
  };
  // The matches become the marks, in record-number order.
  EXPECT_EQ(b.SearchFullText(words, u"mill*", false, 0, 1, slots, u""), 3);
  EXPECT_EQ(list(b.MarkList), (std::vector<Integer>{1, 2, 3}));
  // While the marks serve as filter, the filter list is narrowed.
  ASSERT_EQ(b.SwitchMarksAsFilter(true), 0);
  EXPECT_EQ(b.SearchFullText(words, u"apple+river", true, 0, 1, slots, u""), 3);
  EXPECT_EQ(list(b.FilterList), (std::vector<Integer>{2, 3}));
  EXPECT_EQ(b.SearchFullText(words, u"apple,", true, 0, 1, slots, u""), -7);
  EXPECT_EQ(list(b.FilterList), (std::vector<Integer>{2, 3}));  // a bad condition changes nothing
  b.Close();
}

TEST_F(FullTextSessionTest, SelectContainingKeepsTheMatchingRows) {
  const SmallInt S = Open();
  ASSERT_GT(Build(), 0);
  auto run = [&](const std::u16string& Sql, bool Live, Integer& Rows) {
    const SmallInt h = VmxNewStatement(S);
    EXPECT_GT(h, 0);
    EXPECT_EQ(VmxParseStatement(h, Sql.c_str()), 0);
    EXPECT_EQ(VmxPrepare(h, Dir.c_str()), 0);
    const Integer e = VmxExecute(h, Live);
    Rows = -1;
    if (e == 0) {
      const SmallInt c = VmxGetResultCursor(h);
      Rows = VmxGetRecordCount(c);
      VmxCloseCursor(c);
    }
    VmxFreeStatement(h);
    return e;
  };
  Integer rows = 0;
  EXPECT_EQ(run(u"SELECT * FROM Docs CONTAINING 'mill*' IN Keywords", true, rows), 0);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(run(u"SELECT * FROM Docs WHERE Id > 1 CONTAINING 'mill*,-miller' IN Keywords", true, rows), 0);
  EXPECT_EQ(rows, 1);
  // A copied result could not hold the matches: refused rather than answering every row.
  EXPECT_EQ(run(u"SELECT * FROM Docs CONTAINING 'mill*' IN Keywords", false, rows), -46);
  EXPECT_EQ(run(u"SELECT COUNT(*) FROM Docs CONTAINING 'mill*' IN Keywords", true, rows), -46);
  EXPECT_EQ(run(u"SELECT * FROM Docs CONTAINING '(mill' IN Keywords", true, rows), -46);
}

TEST_F(FullTextSessionTest, ScriptFunctionsBuildAndSearchTheIndex) {
  const SmallInt S = Open();
  TVmxSession& s = *SessionByNumber(S);
  const Byte docs = TVmxSession::SlotOfHandle(Docs);
  const std::string args = std::to_string(docs) + ", " + std::to_string(TVmxSession::SlotOfHandle(Words)) + ", ";
  const std::string links = std::to_string(TVmxSession::SlotOfHandle(Links));
  auto run = [&](const std::string& Text, SmallInt& Error) {
    TVmxTableSet used = 0;
    std::string code;
    EXPECT_EQ(s.Services->Coder->Compile(0, Docs, Cp1252ToUtf16(Text), used, code), 0) << Text;
    s.Services->Solver->ExecEnabled = true;
    Word level = 0;
    Integer pos = 1;
    TVmxVariant v;
    Error = s.Services->Solver->Evaluate(0, code, level, v, -1, nullptr, ModeFull, pos);
    return v.AsReal();
  };
  SmallInt e = 0;
  EXPECT_GT(run("ScanRecs(" + args + links + ", Fields($Title, $Body))", e), 0);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(run("MarkTable(" + args + "'apple', '', '', 0, " + links + ")", e), 0);
  EXPECT_EQ(e, 0);
  TVmxRelation* d = RelationList->GetRelation(Docs);
  ASSERT_EQ(d->Marks.Count, 2);
  EXPECT_EQ(d->Marks.Head->RecNo, 3);
  // The relation table must be a link table.
  run("ScanRecs(" + args + std::to_string(docs) + ", Fields($Title))", e);
  EXPECT_EQ(e, 58);
  // A record added later joins the index through ScanRec.
  d->DataFile->ClearRecord();
  d->DrawAutoIncValue();
  d->DataFile->SetColumnString(d->RecordBuffer(), 2, "Apple cake");
  ASSERT_EQ(d->AppendRecord(true, 0), 0);
  EXPECT_EQ(run("ScanRec(" + args + links + ", Fields($Title))", e), 0);
  EXPECT_EQ(run("MarkTable(" + args + "'apple', '', '', 0, " + links + ")", e), 0);
  EXPECT_EQ(d->Marks.Count, 3);
}

}  // namespace
