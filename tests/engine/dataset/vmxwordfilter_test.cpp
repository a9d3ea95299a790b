// The table component's keyword filter: WordFilter searched through the keyword table named by
// FullTextTable, alone and together with a filter text.
#include <gtest/gtest.h>

#include "ComponentFixture.h"
#include "engine/session/VmxSession.h"
#include "engine/storage/VmxFullText.h"
#include "engine/storage/VmxRelation.h"

namespace {

using namespace comptest;
using TTitles = std::vector<std::string>;

class WordFilterTest : public ComponentTest {
 protected:
  // Words (Word, Count, Id keyed by Word and Id) and Docs (Id, Title, Body, Keywords Relation(Words))
  // with four documents and their keyword index.
  TVmxTable* MakeDocs(bool WithIndex = true) {
    CreateTable("Words", {Spec("Word", vftString, 30), Spec("Count", vftSmallInt), Spec("Id", vftAutoInc, 1, "$Word,$Id", 8)});
    CreateTable("Docs", {Spec("Id", vftAutoInc, 1, "$Id", 8), Spec("Title", vftString, 40), Spec("Body", vftMemo),
                         Spec("Keywords", vftRelation, 0, "Words")},
                "", 1);
    Words = NewTable("Words");
    Words->Open();
    TVmxTable* T = NewTable("Docs");
    T->Open();
    for (const auto& [Title, Body] : std::vector<std::pair<std::string, std::string>>{
             {"Miller report", "the mill is old"}, {"Mills and rivers", "river bank"},
             {"Smith notes", "apple pie and Miller"}, {"Apple orchard", "red green"}}) {
      T->Append();
      T->FieldByName("Title")->SetAsString(Title);
      T->FieldByName("Body")->SetAsString(Body);
      T->Post();
    }
    if (WithIndex) {
      TVmxSession* S = SessionByNumber(TRelationList::SessionOf(T->Relation()));
      const TRelationHandle Links = S->HandleOfSlot(S->FindRelation("Keywords.rel"));
      std::string Fields;
      for (Word Column : {Word(2), Word(3)}) {
        if (!Fields.empty()) Fields += ',';
        Fields += char(185);
        Fields += char(TRelationList::SlotOf(T->Relation()));
        Fields += char(Column & 0xFF);
        Fields += char(Column >> 8);
      }
      EXPECT_GT(FullTextScanRecords(T->Relation(), Fields, Links, nullptr, "", 0, 0, 0, nullptr, 0, 0, "",
                                    Words->Relation()),
                0);
    }
    return T;
  }
  TVmxTable* Words = nullptr;
};

TEST_F(WordFilterTest, KeywordsFilterTheRowsAloneAndWithAFilterText) {
  TVmxTable* T = MakeDocs();
  T->SetFullTextTable(Words);
  T->SetWordFilterText(u"mill*");
  T->SetFiltered(true);
  EXPECT_EQ(Column(T, "Title"), (TTitles{"Miller report", "Mills and rivers", "Smith notes"}));
  // With a filter text the keywords narrow what it lets through.
  T->SetFilter("Id > 1");
  EXPECT_EQ(Column(T, "Title"), (TTitles{"Mills and rivers", "Smith notes"}));
  T->SetWordFilterText(u"apple+river");
  EXPECT_EQ(Column(T, "Title"), (TTitles{"Mills and rivers", "Smith notes", "Apple orchard"}));
  // The keywords stay applied when the rows are read again.
  T->Refresh();
  EXPECT_EQ(Column(T, "Title"), (TTitles{"Mills and rivers", "Smith notes", "Apple orchard"}));
  T->SetWordFilterText(u"");
  T->SetFilter("");
  EXPECT_EQ(Column(T, "Title").size(), 4u);
  // A condition that does not parse is the engine's error.
  EXPECT_NE(ErrorOf([&] { T->SetWordFilterText(u"(mill"); }).find("Setting filter"), std::string::npos);
}

TEST_F(WordFilterTest, KeywordFilterNeedsAnOpenKeywordTableLinkedByARelationField) {
  TVmxTable* T = MakeDocs(false);
  T->SetFiltered(true);
  EXPECT_EQ(ErrorOf([&] { T->SetWordFilterText(u"mill"); }),
            "EDatabaseError: Keyword table must be defined and active for keyword filtering.");
  // A table that no Relation field of Docs leads to.
  CreatePeople();
  TVmxTable* People = NewTable("People");
  People->Open();
  T->SetFullTextTable(People);
  EXPECT_EQ(ErrorOf([&] { T->SetWordFilterText(u"mill"); }),
            "EDatabaseError: The full text table is not linked via a relation field or its first column is not "
            "alphanumeric.");
  // Freeing the keyword table's component clears the reference.
  T->SetFullTextTable(Words);
  delete Words;
  EXPECT_EQ(T->FullTextTable(), nullptr);
}

}  // namespace
