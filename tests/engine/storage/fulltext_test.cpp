/*
 * Tests a full-text index kept in three tables: documents, keywords, and a link table that ties a
 * keyword to a document. The fixture creates the tables in a directory of its own, AddDocs fills
 * the documents, and a scan turns their words into keywords and links. Only then can a search
 * condition be answered, as a set of record numbers in the document table. The tests therefore
 * share the open session and its three relations, and run in the order create, add, scan, search.
 * Further tests cover HTML decoding, word lists, locking, several connections or processes at
 * once, and damaged index files.
 */
#include "engine/storage/VmxFullText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/VmxTableFormat.h"
#include "framework/os/System.h"
#include "framework/rtl/Exceptions.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RelationTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace reltest;

// A column list entry as the script compiler makes it: 185, slot, u16 column.
std::string Col(Byte Slot, Word Column) {
  // The column number goes in low byte first: column 2 in slot 1 gives the bytes 185, 1, 2, 0.
  std::string s;
  s += char(185);
  s += char(Slot);
  s += char(Column & 0xFF);
  s += char(Column >> 8);
  return s;
}

// One document for AddDocs. Title, Body and Tag go to columns 2, 3 and 4; the tag is a bit mask
// that searches can filter on.
struct TDoc {
  std::string Title;
  std::string Body;
  SmallInt Tag;
};

// Docs: Id AutoInc, Title String[40], Body Memo, Tag SmallInt, Note String[40].
// Keywords: Word String[30], Count SmallInt, Id AutoInc; index 1 = (Word, Id).
// Links.rel: Doc Link (to Docs), Key Link (to Keywords).
class FullTextTest : public ::testing::Test {
 protected:
  // The process id and the test name keep test runs at the same time out of each other's
  // directory. Removing it first clears what an aborted run may have left under the same name.
  void SetUp() override {
    NoLockerThread = true;
    InstallFieldListLanguage();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    Dir = GetTempPath() + "h_fts_" + std::to_string(GetCurrentProcessId()) + "_" + info->name() + "/";
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  // The session is destroyed before the directory that holds its tables is removed.
  void TearDown() override {
    S.reset();
    fs::remove_all(Dir);
  }

  // Creates the three tables, closes them and opens them again through OpenTables, so the tests
  // work on reopened files. The ASSERT macros leave only this helper when they fail, not the test
  // that called it.
  void CreateTables(bool CountColumn = true, bool CoveringIndex = true, SmallInt KeywordLevel = 3) {
    S = std::make_unique<TSession>(1, 1);
    TVmxRelation* d = S->NewRelation(Dir + "Docs.dat");
    ASSERT_EQ(d->DataFile->AddField("Id", vftAutoInc, 1, 0, "$Title", ""), 0);
    ASSERT_EQ(d->DataFile->AddField("Title", vftString, 40, 0, "", ""), 0);
    ASSERT_EQ(d->DataFile->AddField("Body", vftMemo, 0, 0, "", ""), 0);
    ASSERT_EQ(d->DataFile->AddField("Tag", vftSmallInt, 2, 0, "", ""), 0);
    ASSERT_EQ(d->DataFile->AddField("Note", vftString, 40, 0, "", ""), 0);
    TVmxKeyDesc dk;
    dk.SetPart(1, 2, Word(d->DataFile->Desc(2).Size + 1), vftString);
    d->DataFile->SetIndicationKey(dk.Bytes);
    ASSERT_EQ(d->CreateFiles(), 0);
    S->Close(d);

    TVmxRelation* k = S->NewRelation(Dir + "Keywords.dat");
    // The level is set before the first field is added and before the files are created, so the
    // whole table is laid out under it.
    k->DataFile->Level = KeywordLevel;
    ASSERT_EQ(k->DataFile->AddField("Word", vftString, 30, 0, "", ""), 0);
    if (CountColumn) {
      ASSERT_EQ(k->DataFile->AddField("Count", vftSmallInt, 2, 0, "", ""), 0);
    }
    ASSERT_EQ(k->DataFile->AddField("Id", vftAutoInc, 1, 0, "$Word", ""), 0);
    // Id comes after the optional Count column: Word 1, Count 2, Id 3 with it, and Word 1, Id 2
    // without it. The second key part below needs the right number.
    const int idField = CountColumn ? 3 : 2;
    TVmxKeyDesc kk;
    kk.SetPart(1, 1, Word(k->DataFile->Desc(1).Size + 1), vftString);
    if (CoveringIndex) kk.SetPart(2, Word(idField), Word(k->DataFile->Desc(idField).Size + 1), vftAutoInc);
    k->DataFile->SetIndicationKey(kk.Bytes);
    ASSERT_EQ(k->CreateFiles(), 0);
    S->Close(k);

    TVmxRelation* l = S->NewRelation(Dir + "Links.rel");
    ASSERT_EQ(l->DataFile->AddField("Doc", vftLink, 0, 0, "Docs", ""), 0);
    ASSERT_EQ(l->DataFile->AddField("Key", vftLink, 0, 0, "Keywords", ""), 0);
    ASSERT_EQ(l->CreateFiles(), 0);
    S->Close(l);
    OpenTables();
  }

  // Opens the tables in S and sets the pointers the other helpers use. Call it again after the
  // tables were closed or S was replaced.
  void OpenTables() {
    Docs = S->Open(Dir + "Docs.dat");
    Keywords = S->Open(Dir + "Keywords.dat");
    Links = S->Open(Dir + "Links.rel");
    ASSERT_NE(Docs, nullptr);
    ASSERT_NE(Keywords, nullptr);
    ASSERT_NE(Links, nullptr);
    // The link columns are tied to the handles of the tables just opened, so this has to be done
    // after each opening. FieldDescs counts from 0 while Desc() and the column setters count from
    // 1: entry 0 is column 1, Doc.
    Links->DataFile->FieldDescs[0].LinkHandle = Docs->Handle();
    Links->DataFile->FieldDescs[1].LinkHandle = Keywords->Handle();
  }

  // Appends each item as the next record, so record numbers follow the order of the calls: after
  // the five of Sample the next document is record 6. Expected results throughout the tests rest
  // on this.
  void AddDocs(const std::vector<TDoc>& Items) {
    for (const TDoc& d : Items) {
      Docs->DataFile->ClearRecord();
      Docs->DrawAutoIncValue();
      Docs->DataFile->SetColumnString(Docs->RecordBuffer(), 2, d.Title);
      Docs->DataFile->SetColumnSmallInt(Docs->RecordBuffer(), 4, d.Tag, false);
      if (!d.Body.empty()) {
        // The memo is written through the record buffer, so it must come before AppendRecord
        // stores that buffer. An empty body skips this step and the record gets no memo.
        ASSERT_EQ(Docs->WriteMemo(Docs->RecordBuffer(), 3, d.Body), 0);
      }
      ASSERT_EQ(Docs->AppendRecord(true, 0), 0);
    }
  }

  // Title and Body, the columns to be indexed. The list contains the current slot of Docs, so it
  // has to be built anew after a reopening. Note is left out; words there are not indexed.
  std::string Fields() const { return Col(Docs->Slot, 2) + "," + Col(Docs->Slot, 3); }

  // Builds the whole index with Tag (column 4) as the tag column and without progress reports. The
  // result is the number of link entries, or a negative error such as -103 when a lock is refused.
  Integer Scan(Integer Options = 0, Integer MaxRecords = 0, const TStringList* Stop = nullptr,
               const std::string& Exclude = "", Integer MemoryLimit = 0) {
    return FullTextScanRecords(Docs->Handle(), Fields(), Links->Handle(), nullptr, Exclude, MemoryLimit, Options, 0,
                               Stop, MaxRecords, 4, "", Keywords->Handle());
  }

  // Value initialisation sets the other entries to zero, which the search accepts as unused; only
  // the first one names a link table.
  TFullTextRelations Rels() const {
    TFullTextRelations r{};
    r[0] = Links->Handle();
    return r;
  }

  // The record numbers matching Condition, or the error as a single negative number.
  std::set<Integer> Find(const std::u16string& Condition, SmallInt Tag = 0, const std::string& Operators = "") {
    // Record numbers start at 1 and serve as bit numbers, so one bit more than there are records
    // is needed: 5 records take bits 0 to 5, with bit 0 unused.
    TVmxBitArray bits(Docs->GetRecordCount() + 1);
    const Integer n = FullTextSearch(Docs->Handle(), Keywords->Handle(), Condition, bits, Tag, Rels(), Operators, "");
    if (n < 0) return {n};
    std::set<Integer> out;
    for (Integer i = 0; i < bits.BitCount(); ++i)
      if (bits.BitIsSet(i)) out.insert(i);
    // The search's own count must agree with the bits it set, which checks both in every
    // successful call.
    EXPECT_EQ(Integer(out.size()), n);
    return out;
  }

  // Keyword -> count column, read in index-1 order.
  std::vector<std::pair<std::string, SmallInt>> KeywordList() {
    std::vector<std::pair<std::string, SmallInt>> out;
    TIndexFile& idx = *Keywords->Indexes[1];
    TVmxKeyBuffer k;
    std::vector<Byte> rec(std::size_t(Keywords->DataFile->RecordSize));
    // One read lock covers the whole walk. The checks inside use EXPECT, which does not return, so
    // the unlock after the loop is always reached.
    EXPECT_EQ(Keywords->LockRead(), 0);
    for (SmallInt st = idx.FindFirst(k); st == 0; st = idx.FindNext(k)) {
      // The read gets a copy of the key, so nothing it does to its argument can disturb k, from
      // which FindNext goes on.
      TVmxKeyBuffer key = k;
      EXPECT_EQ(Keywords->ReadRecordEx(k.RecNo(), rec.data(), key, 1, aoIndex), 0);
      std::string w;
      SmallInt c = 0;
      Keywords->DataFile->GetColumnString(rec.data(), 1, w);
      // Without a Count column the table has two columns and column 2 is Id, so the count stays 0
      // instead of reading the wrong column.
      if (Keywords->ColumnCount() > 2) Keywords->DataFile->GetColumnSmallInt(rec.data(), 2, c);
      out.emplace_back(w, c);
    }
    Keywords->UnlockRead();
    return out;
  }

  // The check works on the files by path and answers with a text; an empty one means it found
  // nothing to report.
  void ExpectIntact() {
    for (const char* name : {"Docs.dat", "Keywords.dat", "Links.rel"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(CheckTableIntegrity(Dir + name), "");
    }
  }

  // The position in this list is the record number used in the expected sets, so reordering or
  // rewording an entry changes many results. The tags 1, 2 and 4 are separate bits; record 5 has
  // none.
  const std::vector<TDoc> Sample = {
      {"Miller report", "The mill is old.\r\nMillers grind", 1},  // 1
      {"Mills and rivers", "river bank", 2},                       // 2
      {"Smith notes", "apple pie, and Miller", 1},                 // 3
      {"Apple orchard", "apples: red green", 4},                  // 4
      {"Empty", "", 0},                                            // 5
  };

  std::string Dir;
  // The three pointers below come from S->Open and are not deleted here. After S.reset() they must
  // not be used until they have been assigned again.
  std::unique_ptr<TSession> S;
  TVmxRelation* Docs = nullptr;
  TVmxRelation* Keywords = nullptr;
  TVmxRelation* Links = nullptr;
};

TEST_F(FullTextTest, HtmlEntitiesDecodeByNameAndPattern) {
  // A number is reduced to its low byte: 321 - 256 = 65. Case selects the letter in pairs such as
  // "auml" 228 and "Ouml" 214, but not in "AMP". Unknown names, digits without "#" and the empty
  // name give "?".
  const std::pair<std::string, int> cases[] = {
      {"#65", 65},      {"#321", 65},    {"auml", 228},   {"Ouml", 214},   {"Euml", 'E'},  {"aring", 197},
      {"Oslash", 216},  {"cslash", 162}, {"ntilde", 241}, {"AElig", 198},  {"aelig", 230}, {"SZLIG", 223},
      {"eacute", 233},  {"Ugrave", 217}, {"icirc", 238},  {"AMP", 38},     {"quot", 34},   {"trade", 153},
      {"nbsp", ' '},    {"foo", '?'},    {"233", '?'},    {"#", '?'},      {"", '?'},      {"x", '?'},
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(int(HtmlEntityToChar(name)), code);
  }
}

TEST_F(FullTextTest, HtmlToPlainTextDropsTagsAndDecodesEntities) {
  // A tag vanishes without leaving a blank, so "B<br>C" becomes "BC". An unknown entity stays as
  // it was written, although HtmlEntityToChar answers "?" for it.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"A &amp; B<br>C &foo;", u"A & BC &foo;"},
      {u"x < y", u"x "},                   // an open tag runs to the end
      {u"a & b", u"a & b"},                // "&" before a blank stays
      {u"end&", u"end&"},                  // and so does a final one
      {u"M&uuml;ller&#33", u"M\u00FCller!"},  // an entity may end the text without ";"
      {u"<p>caf&eacute;</p>", u"caf\u00E9"},
      {u"&trade;", u"\u2122"},             // through the 8-bit code page
  };
  for (const auto& [in, out] : cases) {
    std::u16string t = in;
    HtmlToPlainText(t);
    EXPECT_EQ(t, out);
  }
}

TEST_F(FullTextTest, SearchOperatorsAndWildcards) {
  CreateTables();
  AddDocs(Sample);
  // The build reports its progress from (0, total) to (total, total), never going back.
  std::vector<std::pair<Integer, Integer>> progress;
  // Called directly because Scan passes no progress callback.
  const Integer n = FullTextScanRecords(Docs->Handle(), Fields(), Links->Handle(),
                                        [&](Integer Current, Integer Total) { progress.emplace_back(Current, Total); },
                                        "", 0, 0, 0, nullptr, 0, 4, "", Keywords->Handle());
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().first, 0);
  EXPECT_EQ(progress.back().first, progress.back().second);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GE(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress[i].second, progress.front().second);
  }
  // The return value of a build is the number of rows now in the link table.
  EXPECT_EQ(n, Links->GetRecordCount());
  EXPECT_GT(n, 0);
  ExpectIntact();
  struct Case {
    std::u16string Condition;
    std::set<Integer> Expected;
  };
  // Two cases traced: "miller+river,notes" is miller or (river and notes); river is in {2} and
  // notes in {3}, which share nothing, so miller's {1, 3} remains. With brackets it is {1, 2, 3}
  // and {3}, which leaves {3}. An operator with no word after it is reported as trailing text, a
  // bracket left open has its own code.
  const Case cases[] = {
      {u"miller", {1, 3}},              // case does not matter
      {u"Mill*", {1, 2, 3}},            // mill, millers, mills, miller
      {u"Mill*,-Miller", {2}},          // AND NOT
      {u"Mill* - Miller", {2}},         // NOT alone, blanks between elements
      {u"apple+river", {2, 3, 4}},      // OR
      {u"apple,pie", {3}},              // AND
      {u"(miller+river),notes", {3}},   // brackets
      {u"miller+river,notes", {1, 3}},  // AND binds tighter than OR
      {u"appl?", {3, 4}},               // "?" is one character
      {u"appl?s", {4}},
      {u"*ills", {2}},                  // a leading wildcard reads every keyword
      {u"nothing", {}},
      {u"mil", {}},                     // a prefix alone is not a word
      {u"", {}},
      {u"x)", {ftErrTrailingText}},
      {u"a b", {ftErrTrailingText}},
      {u"(miller", {ftErrMissingBracket}},
      {u"miller,", {ftErrTrailingText}},
      {u"+", {ftErrTrailingText}},
  };
  for (const Case& c : cases) {
    // The conditions are plain ASCII, so copying each char16_t into a char gives a readable trace.
    SCOPED_TRACE(std::string(c.Condition.begin(), c.Condition.end()));
    EXPECT_EQ(Find(c.Condition), c.Expected);
  }
  // Other operator characters, and tags: only references whose tag shares a bit.
  EXPECT_EQ(Find(u"apple|river", 0, "&|!"), (std::set<Integer>{2, 3, 4}));
  // The operator string names the characters for AND, OR and NOT in that order; an empty one
  // selects the default ",", "+" and "-".
  EXPECT_EQ(Find(u"mill*&!miller", 0, "&|!"), (std::set<Integer>{2}));
  EXPECT_EQ(Find(u"Mill*", 2), (std::set<Integer>{2}));
  // Tag 5 is 4 + 1, so it lets through record 3 (tag 1) and record 4 (tag 4) but not record 2 (5 &
  // 2 = 0). Tag 0 in the calls above filters nothing.
  EXPECT_EQ(Find(u"apple+river", 5), (std::set<Integer>{3, 4}));
}

// Level-1 tables keep their texts in code page 850; words and searched prefixes pass through it.
TEST_F(FullTextTest, LevelOneKeywordTablesFindAccentedWords) {
  // Only the keyword table gets level 1; the documents keep their default level, so words have to
  // be converted on the way between the two.
  CreateTables(true, true, 1);
  // The literal is split before the "e" because a hex escape takes every hex digit that follows,
  // and "\xDFe" would be read as one number. "\xFC" needs no split, since "l" is not a hex digit.
  AddDocs({{"M\xFCller Stra\xDF" "e", "", 0}, {"Muller", "", 0}});
  ASSERT_GT(Scan(), 0);
  EXPECT_EQ(Find(u"M\u00FCller"), (std::set<Integer>{1}));
  EXPECT_EQ(Find(u"m\u00FC*"), (std::set<Integer>{1}));
  EXPECT_EQ(Find(u"muller"), (std::set<Integer>{2}));
  EXPECT_EQ(Find(u"stra\u00DFe"), (std::set<Integer>{1}));
  ExpectIntact();
}

TEST_F(FullTextTest, SearchRejectsUnusableTables) {
  CreateTables();
  AddDocs(Sample);
  ASSERT_GT(Scan(), 0);
  TVmxBitArray bits(10);
  // The keyword table needs an auto-increment column; every relation table must be a link table.
  EXPECT_EQ(FullTextSearch(Docs->Handle(), Links->Handle(), u"x", bits, 0, Rels(), "", ""), ftErrNoAutoInc);
  TFullTextRelations bad = Rels();
  // Entry 3 is used although entries 1 and 2 are unused, which shows that the check does not stop
  // at the first zero entry.
  bad[3] = Docs->Handle();
  EXPECT_EQ(FullTextSearch(Docs->Handle(), Keywords->Handle(), u"x", bits, 0, bad, "", ""), ftErrBadRelation);
  bad[3] = 200;  // not open
  EXPECT_EQ(FullTextSearch(Docs->Handle(), Keywords->Handle(), u"x", bits, 0, bad, "", ""), ftErrBadRelation);
  // A link index that is not ordered by linked records cannot answer.
  ASSERT_EQ(Links->BuildIndex(2, true, 0, 0), 0);
  // Blanks the second key part in the description held in memory, so the open index no longer
  // looks ordered by linked records.
  Links->Indexes[2]->Description.KeyDesc.SetPart(2, 0, 0, 0);
  // Here the refusal arrives as an exception, while the ones above are returned as negative codes.
  try {
    FullTextSearch(Docs->Handle(), Keywords->Handle(), u"miller", bits, 0, Rels(), "", "");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Kein Relindex");
  }
}

TEST_F(FullTextTest, KeywordCountsAndMaxRecords) {
  CreateTables();
  AddDocs(Sample);
  ASSERT_GT(Scan(), 0);
  const auto all = KeywordList();
  // Compares the spelling exactly and gives -1 for a word not in the list. That is how "miller"
  // shows that the keyword exists only in the form "Miller".
  auto countOf = [&](const std::vector<std::pair<std::string, SmallInt>>& L, const std::string& W) {
    for (const auto& [w, c] : L)
      if (w == W) return int(c);
    return -1;
  };
  EXPECT_EQ(countOf(all, "Miller"), 2);  // stored in the form first met
  EXPECT_EQ(countOf(all, "apple"), 2);  // "Apple" in record 4 is the same keyword
  EXPECT_EQ(countOf(all, "pie"), 1);
  EXPECT_EQ(countOf(all, "The"), 1);
  EXPECT_EQ(countOf(all, "miller"), -1);
  // Keywords come in collation order.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_LE(CollateText(all[i - 1].first, all[i].first), 0);

  // "and" is in 2 records, "Miller" in 2, "pie" in 1: with MaxRecords 2 only words in fewer
  // than 2 records are written.
  ASSERT_GT(Scan(0, 2), 0);
  const auto few = KeywordList();
  EXPECT_EQ(countOf(few, "Miller"), -1);
  EXPECT_EQ(countOf(few, "and"), -1);
  // "apple" is in records 3 and 4, so it reaches the limit of 2 as well and is left out.
  EXPECT_EQ(countOf(few, "apple"), -1);
  EXPECT_EQ(countOf(few, "pie"), 1);
  EXPECT_EQ(Find(u"miller"), std::set<Integer>{});
  EXPECT_EQ(Find(u"pie"), std::set<Integer>{3});
  ExpectIntact();
}

TEST_F(FullTextTest, StopWordsExcludedColumnsAndHtml) {
  CreateTables();
  AddDocs({{"AND the Miller", "Ma&uuml;ller <b>bold</b> a&#233;b", 0},
           {"apple", "", 0}});
  // The second record's note names a word that is not indexed for it.
  ASSERT_EQ(Docs->GoToRecord(2), 0);
  // PostRecord wants the former contents as well as the changed buffer, so they are copied before
  // the setter overwrites them.
  const std::vector<Byte> old(Docs->DataFile->RecordBuffer);
  Docs->DataFile->SetColumnString(Docs->RecordBuffer(), 5, "apple");
  bool kc = false;
  ASSERT_EQ(Docs->PostRecord(old.data(), kc, 0, false, true, false), 0);

  TStringList stop;
  // The stop word "and" also has to catch "AND" in the first title, so the lookup ignores case.
  stop.SetSorted(true);
  stop.Add("and");
  // Excluding column 5 applies record by record: the note of record 2 says "apple", so "apple"
  // from that record's title is not indexed.
  ASSERT_GT(Scan(ftHtml, 0, &stop, Col(Docs->Slot, 5)), 0);
  EXPECT_EQ(Find(u"and"), std::set<Integer>{});
  EXPECT_EQ(Find(u"Ma\u00FCller"), std::set<Integer>{1});
  EXPECT_EQ(Find(u"bold"), std::set<Integer>{1});
  EXPECT_EQ(Find(u"b"), std::set<Integer>{1});  // "a&#233;b" is two words
  EXPECT_EQ(Find(u"a"), std::set<Integer>{1});
  EXPECT_EQ(Find(u"apple"), std::set<Integer>{});
  // Without option 8 the markup is text: "uuml" and "233" are words of their own.
  ASSERT_GT(Scan(0, 0, &stop), 0);
  EXPECT_EQ(Find(u"uuml"), std::set<Integer>{1});
  // No excluded column is passed this time, so the title of record 2 is indexed again.
  EXPECT_EQ(Find(u"apple"), std::set<Integer>{2});
}

TEST_F(FullTextTest, ScanRecordAddsTheCurrentRecord) {
  CreateTables();
  AddDocs(Sample);
  ASSERT_GT(Scan(), 0);
  const Integer before = Links->GetRecordCount();
  AddDocs({{"Miller again", "brand new words", 8}});
  // FullTextScanRecord takes no record number and works on the current record of Docs, so the
  // position must be set first.
  ASSERT_EQ(Docs->GoToRecord(6), 0);
  EXPECT_EQ(FullTextScanRecord(Docs->Handle(), Fields(), Links->Handle(), 0, 0, 0, 0, nullptr, 0, 4, "",
                               Keywords->Handle()),
            0);
  EXPECT_EQ(Links->GetRecordCount(), before + 5);  // Miller, again, brand, new, words
  EXPECT_EQ(Find(u"miller"), (std::set<Integer>{1, 3, 6}));
  EXPECT_EQ(Find(u"brand,new"), (std::set<Integer>{6}));
  EXPECT_EQ(Find(u"miller", 8), (std::set<Integer>{6}));
  for (const auto& [w, c] : KeywordList()) {
    // "Miller" was in two records and rises to 3, while "brand" is a new keyword and starts at 1.
    if (w == "Miller") {
      EXPECT_EQ(c, 3);
    }
    if (w == "brand") {
      EXPECT_EQ(c, 1);
    }
  }
  // Option 2 adds no keywords: only known words are linked.
  AddDocs({{"Miller unknownword", "", 0}});
  ASSERT_EQ(Docs->GoToRecord(7), 0);
  EXPECT_EQ(FullTextScanRecord(Docs->Handle(), Fields(), Links->Handle(), 0, 0, ftNoNewKeywords, 0, nullptr, 0, 4,
                               "", Keywords->Handle()),
            0);
  EXPECT_EQ(Find(u"miller"), (std::set<Integer>{1, 3, 6, 7}));
  // The word was never stored as a keyword, so the search has nothing to look up and finds no
  // record.
  EXPECT_EQ(Find(u"unknownword"), std::set<Integer>{});
  ExpectIntact();
}

TEST_F(FullTextTest, IndexOnlyStorageKeepsNoRecords) {
  CreateTables();
  AddDocs(Sample);
  const Integer n = Scan(ftIndexOnly);
  ASSERT_GT(n, 0);
  // The index key has to hold what a search needs from the keyword record, because no records are
  // stored in this mode.
  ASSERT_TRUE(KeywordIndexCoversRecord(Keywords->Handle()));
  // A RecordCount of -1 marks a table whose rows exist only in its index. GetRecordCount still
  // gives the number of entries, and the link file consists of its header alone.
  EXPECT_EQ(Links->DataFile->RecordCount, -1);
  EXPECT_EQ(Keywords->DataFile->RecordCount, -1);
  EXPECT_EQ(Links->GetRecordCount(), n);
  EXPECT_EQ(fs::file_size(Dir + "Links.rel"), std::uintmax_t(Links->DataFile->HeaderSize));
  EXPECT_EQ(Find(u"Mill*,-Miller"), (std::set<Integer>{2}));
  EXPECT_EQ(Find(u"apple+river"), (std::set<Integer>{2, 3, 4}));
  ExpectIntact();

  // A record added later is numbered after the entries and found; the tables survive reopening.
  AddDocs({{"zebra crossing", "", 0}});
  ASSERT_EQ(Docs->GoToRecord(6), 0);
  EXPECT_EQ(FullTextScanRecord(Docs->Handle(), Fields(), Links->Handle(), 0, 0, ftIndexOnly, 0, nullptr, 0, 4, "",
                               Keywords->Handle()),
            0);
  // "zebra" and "crossing" add one link entry each.
  EXPECT_EQ(Links->GetRecordCount(), n + 2);
  // The tables are closed so that the files are checked as they lie on disk; OpenTables then
  // replaces the pointers, which are no longer usable.
  S->Close(Links);
  S->Close(Keywords);
  S->Close(Docs);
  ExpectIntact();
  OpenTables();
  EXPECT_EQ(Find(u"zebra"), (std::set<Integer>{6}));
  EXPECT_EQ(Find(u"miller"), (std::set<Integer>{1, 3}));
}

TEST_F(FullTextTest, KeepKeywordsKeepsIdsAndSmallBatches) {
  CreateTables();
  AddDocs(Sample);
  ASSERT_GT(Scan(), 0);
  // Maps each keyword to its id by reading records 1 to the count by number. This needs stored
  // records, so it suits only a build without ftIndexOnly.
  auto ids = [&]() {
    std::map<std::string, Integer> out;
    std::vector<Byte> rec(std::size_t(Keywords->DataFile->RecordSize));
    for (Integer r = 1; r <= Keywords->GetRecordCount(); ++r) {
      TVmxKeyBuffer k;
      EXPECT_EQ(Keywords->ReadRecordInto(r, rec.data(), k, 0, aoRecordNumber), 0);
      std::string w;
      Integer id = 0;
      Keywords->DataFile->GetColumnString(rec.data(), 1, w);
      Keywords->DataFile->GetAutoIncValue(rec.data(), id);
      out[w] = id;
    }
    return out;
  };
  const auto first = ids();
  AddDocs({{"aardvark", "", 0}});
  // With option 1 known words keep their ids and a new one continues the counter; a memory limit
  // of one reference writes the references in many batches with the same result.
  ASSERT_GT(Scan(ftKeepKeywords, 0, nullptr, "", 1), 0);
  const auto second = ids();
  // at() throws for a word that is missing, so a keyword lost in the second build fails the test
  // too.
  for (const auto& [w, id] : first) EXPECT_EQ(second.at(w), id) << w;
  Integer highest = 0;
  for (const auto& [w, id] : first) highest = std::max(highest, id);
  EXPECT_EQ(second.at("aardvark"), highest + 1);
  EXPECT_EQ(Find(u"aardvark"), (std::set<Integer>{6}));
  EXPECT_EQ(Find(u"Mill*,-Miller"), (std::set<Integer>{2}));
  for (const auto& [w, c] : KeywordList())
    if (w == "Miller") {
      EXPECT_EQ(c, 2);  // counted once per scan, not added to the old count
    }
  ExpectIntact();
}

TEST_F(FullTextTest, MarkTableMarksTheMatches) {
  CreateTables();
  AddDocs(Sample);
  ASSERT_GT(Scan(), 0);
  // Record 5 does not match the condition; its mark has to disappear, which shows that a
  // successful search replaces the old marks instead of adding to them.
  MarkListAdd(Docs->Marks, 5);
  EXPECT_EQ(FullTextMarkTable(Docs->Handle(), Keywords->Handle(), u"miller+apple", 0, Rels(), "", ""), 0);
  std::vector<Integer> marks;
  for (const TVmxMarkNode* m = Docs->Marks.Head; m != nullptr; m = m->Next) marks.push_back(m->RecNo);
  // "miller" gives {1, 3} and "apple" {3, 4}; record 3 is in both and is marked once.
  EXPECT_EQ(marks, (std::vector<Integer>{1, 3, 4}));
  EXPECT_EQ(FullTextMarkTable(Docs->Handle(), Keywords->Handle(), u"(x", 0, Rels(), "", ""), ftErrMissingBracket);
  EXPECT_EQ(Docs->Marks.Head->RecNo, 1);  // a failed search leaves the marks
}

TEST_F(FullTextTest, RefusedLockOrBadColumnListChangesNothing) {
  CreateTables();
  AddDocs(Sample);
  const Integer n = Scan();
  ASSERT_GT(n, 0);
  const auto keywords = KeywordList();
  // A second session holds the write lock on the keyword table, so both the full build and the
  // scan of one record must be refused with -103.
  TSession other(2, 2);
  TVmxRelation* k2 = other.Open(Dir + "Keywords.dat");
  ASSERT_NE(k2, nullptr);
  ASSERT_EQ(k2->LockWrite(), 0);
  EXPECT_EQ(Scan(), -103);
  ASSERT_EQ(Docs->GoToRecord(1), 0);
  EXPECT_EQ(FullTextScanRecord(Docs->Handle(), Fields(), Links->Handle(), 0, 0, 0, 0, nullptr, 0, 4, "",
                               Keywords->Handle()),
            -103);
  // Released before the next cases, so that their result comes from the bad column list and not
  // from the lock.
  k2->UnlockWrite();
  other.Close(k2);
  // A column list the compiler cannot have made: nothing is scanned and nothing changes.
  for (const std::string& bad : {std::string("\x01"), Col(Docs->Slot, 2) + ";", Col(Docs->Slot, 2) + ",",
                                 Col(Docs->Slot, 2).substr(0, 2), std::string("\xFE\x01") + Col(1, 1).substr(1)}) {
    // The lists in turn: a wrong first byte, a wrong separator, a trailing comma, an entry cut off
    // before its column number, and an entry with a foreign leading byte. The result 0 means no
    // entries were made.
    EXPECT_EQ(FullTextScanRecords(Docs->Handle(), bad, Links->Handle(), nullptr, "", 0, 0, 0, nullptr, 0, 0, "",
                                  Keywords->Handle()),
              0);
    EXPECT_EQ(FullTextScanRecord(Docs->Handle(), bad, Links->Handle(), 0, 0, 0, 0, nullptr, 0, 0, "",
                                 Keywords->Handle()),
              0);
  }
  EXPECT_EQ(Links->GetRecordCount(), n);
  EXPECT_EQ(KeywordList(), keywords);
  ExpectIntact();
}

TEST_F(FullTextTest, AnotherConnectionSeesTheNewIndex) {
  for (const Integer options : {Integer(0), ftIndexOnly}) {
    SCOPED_TRACE(options);
    // SetUp runs once per test, not once per pass, so each pass drops the session and empties the
    // directory itself.
    S.reset();
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    CreateTables();
    AddDocs(Sample);
    ASSERT_GT(Scan(options), 0);
    // The other connection has the tables open before they change.
    TSession other(2, 2);
    TVmxRelation* d2 = other.Open(Dir + "Docs.dat");
    TVmxRelation* k2 = other.Open(Dir + "Keywords.dat");
    TVmxRelation* l2 = other.Open(Dir + "Links.rel");
    ASSERT_TRUE(d2 != nullptr && k2 != nullptr && l2 != nullptr);
    // The other session has handles of its own, so its link columns must be set here as OpenTables
    // does for S.
    l2->DataFile->FieldDescs[0].LinkHandle = d2->Handle();
    l2->DataFile->FieldDescs[1].LinkHandle = k2->Handle();
    auto find = [&](const std::u16string& Condition) {
      TVmxBitArray bits(10);
      TFullTextRelations rels{};
      rels[0] = l2->Handle();
      std::set<Integer> out;
      // An error gives an empty set, which differs from each expected set below and so fails the
      // check.
      if (FullTextSearch(d2->Handle(), k2->Handle(), Condition, bits, 0, rels, "", "") < 0) return out;
      for (Integer i = 0; i < bits.BitCount(); ++i)
        if (bits.BitIsSet(i)) out.insert(i);
      return out;
    };
    EXPECT_EQ(find(u"miller"), (std::set<Integer>{1, 3}));
    // A new record indexed here, and the whole index built again with other words there.
    AddDocs({{"zebra", "", 0}});
    ASSERT_EQ(Docs->GoToRecord(6), 0);
    ASSERT_EQ(FullTextScanRecord(Docs->Handle(), Fields(), Links->Handle(), 0, 0, options, 0, nullptr, 0, 4, "",
                                 Keywords->Handle()),
              0);
    EXPECT_EQ(find(u"zebra"), (std::set<Integer>{6}));
    ASSERT_EQ(Docs->GoToRecord(1), 0);
    const std::vector<Byte> old(Docs->DataFile->RecordBuffer);
    // Record 1 had "Miller" only in its title; its body keeps "mill" and "Millers", which are
    // other words. After the rebuild "miller" therefore leads to record 3 alone.
    Docs->DataFile->SetColumnString(Docs->RecordBuffer(), 2, "Renamed");
    bool kc = false;
    ASSERT_EQ(Docs->PostRecord(old.data(), kc, 0, false, true, false), 0);
    ASSERT_GT(Scan(options), 0);
    EXPECT_EQ(find(u"miller"), (std::set<Integer>{3}));
    EXPECT_EQ(find(u"renamed+zebra"), (std::set<Integer>{1, 6}));
    // Without a tag column index 2 must be made anew, which cannot happen while the other
    // connection has it open: the build is refused before anything is emptied.
    const Integer r = FullTextScanRecords(Docs->Handle(), Fields(), Links->Handle(), nullptr, "", 0, options, 0,
                                          nullptr, 0, 0, "", Keywords->Handle());
    EXPECT_EQ(r, -4);
    EXPECT_EQ(find(u"renamed+zebra"), (std::set<Integer>{1, 6}));
    // Both connections must still get the old answer, so the refused build left the index usable
    // on either side.
    EXPECT_EQ(Find(u"renamed+zebra"), (std::set<Integer>{1, 6}));
  }
}

TEST_F(FullTextTest, ProcessesAddingRecordsAtOnceLoseNoEntry) {
  CreateTables();
  AddDocs(Sample);
  ASSERT_GT(Scan(), 0);
  // The test's own session is closed before the helpers start; the tables are opened again once
  // they have finished.
  S.reset();
  constexpr int Processes = 3, Each = 20;
  std::vector<std::unique_ptr<testsupport::TChildProcess>> helpers;
  // The helpers get the number ranges 1 to 20, 21 to 40 and 41 to 60, so no document word is used
  // twice. All are started before the first is waited for, which lets them run at the same time.
  for (int p = 0; p < Processes; ++p)
    helpers.push_back(std::make_unique<testsupport::TChildProcess>(
        "fulltext_helper",
        std::vector<std::string>{"add", Dir, std::to_string(1 + p * Each), std::to_string(Each), std::to_string(100 + p)},
        testsupport::TChildProcess::TOptions{.Input = false, .ErrorToOutput = false, .Env = {}}));
  for (auto& h : helpers) {
    // A missing line becomes an empty text and fails the comparison instead of throwing.
    EXPECT_EQ(h->ReadLine(120000).value_or(""), "done 0");
    EXPECT_EQ(h->Wait(), 0);
  }
  ExpectIntact();
  S = std::make_unique<TSession>(1, 1);
  OpenTables();
  ASSERT_EQ(Docs->GetRecordCount(), 5 + Processes * Each);
  std::set<Integer> all;
  // The 60 new documents follow the five of Sample as records 6 to 65.
  for (Integer r = 6; r <= 5 + Processes * Each; ++r) all.insert(r);
  EXPECT_EQ(Find(u"shared"), all);
  // Every document's own word leads to it alone.
  std::set<Integer> seen;
  for (int n = 1; n <= Processes * Each; ++n) {
    const std::string digits = std::to_string(n);
    const std::set<Integer> hit = Find(u"w" + std::u16string(digits.begin(), digits.end()));
    ASSERT_EQ(hit.size(), 1u) << n;
    // Which record a word landed in depends on how the processes took turns, so only the whole is
    // checked: 60 words with one hit each that together cover all 60 records.
    seen.insert(*hit.begin());
  }
  EXPECT_EQ(seen, all);
  for (const auto& [w, c] : KeywordList()) {
    if (w == "shared") {
      // Each added document raises this one counter, so an update lost between two processes would
      // leave it below 60.
      EXPECT_EQ(c, Processes * Each);
    }
  }
}

TEST_F(FullTextTest, DamagedIndexFilesFindNothingAndDoNotCrash) {
  for (const char* file : {"Links.in2", "Keywords.id"}) {
    SCOPED_TRACE(file);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    CreateTables();
    AddDocs(Sample);
    ASSERT_GT(Scan(), 0);
    // The session must be gone before its files are overwritten; a new one then reads the damaged
    // contents from disk.
    S.reset();
    // Everything after the tree's header becomes garbage.
    {
      // The first 80 bytes stay as they are. The filler depends only on the position, so each run
      // damages a file of the same size alike. The stream is closed at the end of the block,
      // before the tables are opened.
      std::fstream f(Dir + file, std::ios::binary | std::ios::in | std::ios::out);
      const auto size = fs::file_size(Dir + file);
      f.seekp(80);
      for (std::uintmax_t i = 80; i < size; ++i) f.put(char(0xA5 ^ (i * 7)));
    }
    S = std::make_unique<TSession>(1, 1);
    // OpenTables is not used here because its assertions would fail on a table that cannot be
    // opened, and that is an allowed outcome.
    Docs = S->Open(Dir + "Docs.dat");
    Keywords = S->Open(Dir + "Keywords.dat");
    Links = S->Open(Dir + "Links.rel");
    if (Docs == nullptr || Keywords == nullptr || Links == nullptr) continue;  // refused at opening
    Links->DataFile->FieldDescs[0].LinkHandle = Docs->Handle();
    Links->DataFile->FieldDescs[1].LinkHandle = Keywords->Handle();
    // A link index the opening had to make anew is no longer ordered by linked records: the search
    // says so instead of answering from it.
    for (const std::u16string c : {u"miller", u"Mill*,-Miller", u"*"}) {
      try {
        const std::set<Integer> found = Find(c);
        // Damage may cost hits or give an error code, but a record number outside the five
        // existing documents must not appear.
        for (Integer n : found) EXPECT_TRUE(n < 0 || (n >= 1 && n <= 5)) << n;
      } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Kein Relindex");
      }
    }
  }
}

TEST_F(FullTextTest, MemoHtmlIsRewrittenAsPlainText) {
  CreateTables();
  AddDocs({{"a", "<p>Gr&uuml;&szlig;e</p>\r\nline &amp; more", 0}, {"b", "plain", 0}, {"c", "", 0}});
  // The conversion works on the current record and column 3. Record 2 has no markup and record 3
  // has no memo at all, and both must still return 0.
  for (Integer r = 1; r <= 3; ++r) {
    ASSERT_EQ(Docs->GoToRecord(r), 0);
    EXPECT_EQ(MemoHtmlToPlainText(Docs->Handle(), 3), 0);
  }
  std::string t;
  ASSERT_EQ(Docs->GoToRecord(1), 0);
  Docs->ReadMemo(nullptr, 3, false, 1000, t);
  // The line break inside the memo survives the conversion. The literal is split before "e" to end
  // the hex escape.
  EXPECT_EQ(t, "Gr\xFC\xDF" "e\r\nline & more");
  ASSERT_EQ(Docs->GoToRecord(2), 0);
  Docs->ReadMemo(nullptr, 3, false, 1000, t);
  EXPECT_EQ(t, "plain");
  ExpectIntact();
}

TEST_F(FullTextTest, WordListFromFile) {
  // The temporary stream is destroyed at the end of this statement, so the file is complete before
  // it is read. Both kinds of line end are mixed on purpose.
  std::ofstream(Dir + "stop.txt") << "the\r\nAnd\nthe\n\nand\n" << std::string(300, 'x') << "\n";
  auto list = LoadWordList(Dir + "stop.txt");
  // Six lines give three words: the empty line is dropped, the second "the" is a duplicate, and
  // "and" counts as the same word as "And", which came first and keeps its spelling.
  ASSERT_EQ(list->Count(), 3);
  EXPECT_TRUE(list->Sorted());
  EXPECT_EQ((*list)[0], "And");
  // The line of 300 characters sorts last and is cut to 255.
  EXPECT_EQ((*list)[2].size(), 255u);
  // An empty file name and a missing file both give an empty list, not an error.
  EXPECT_EQ(LoadWordList("")->Count(), 0);
  EXPECT_EQ(LoadWordList(Dir + "missing.txt")->Count(), 0);
}

}  // namespace
