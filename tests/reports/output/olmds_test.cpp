// The run's data-source manager: what it opens, what it answers, and what it closes again; and
// the record count a page reads.
#include <gtest/gtest.h>

#include <memory>

#include "framework/gui/GuiTestSupport.h"
#include "reports/output/OlmDS.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// A data set that refuses to open.
class TBrokenDataSet : public TMemDataSet {
  FW_CLASS(TBrokenDataSet, TMemDataSet)
 protected:
  void InternalOpen() override { throw EDatabaseError("Table is locked"); }
};

// A query class by the name the count rule looks for, in another letter case, and one below it.
class TQuery : public TMemDataSet {
  FW_CLASS(TQuery, TMemDataSet)
};
class TVmxQueryLike : public TQuery {
  FW_CLASS(TVmxQueryLike, TQuery)
};

class OlmDSTest : public GuiTest {
 protected:
  template <class T = TMemDataSet>
  std::pair<std::unique_ptr<T>, std::unique_ptr<TDataSource>> Make(Integer Rows, bool Open) {
    auto ds = std::make_unique<T>();
    ds->FieldDefs()->Add("N", ftInteger);
    for (Integer i = 0; i < Rows; ++i) ds->AddRow({Variant(i)});
    if (Open) ds->Open();
    auto source = std::make_unique<TDataSource>(nullptr);
    source->SetDataSet(ds.get());
    return {std::move(ds), std::move(source)};
  }
};

TEST_F(OlmDSTest, OpensOnceAndClosesOnlyWhatItOpened) {
  auto [closed, closedSource] = Make(2, false);
  auto [open, openSource] = Make(2, true);
  auto [broken, brokenSource] = Make<TBrokenDataSet>(1, false);
  TDataSource empty(nullptr);
  {
    TOlmDataSourceManager manager;
    EXPECT_FALSE(manager.Open(nullptr));
    EXPECT_FALSE(manager.Open(&empty));
    EXPECT_TRUE(manager.Open(closedSource.get()));
    EXPECT_TRUE(closed->Active());
    EXPECT_TRUE(manager.Open(openSource.get()));
    EXPECT_FALSE(manager.Open(brokenSource.get()));  // the failure is not raised
    EXPECT_FALSE(broken->Active());
    // Named again: only answered. A data set closed meanwhile is not opened again.
    closed->Close();
    EXPECT_FALSE(manager.Open(closedSource.get()));
    closed->Open();
    EXPECT_TRUE(manager.Open(closedSource.get()));
    EXPECT_EQ(manager.Count(), 4);
    manager.CloseAll();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_FALSE(closed->Active());
    EXPECT_TRUE(open->Active());
    // A manager freed with entries closes what it opened.
    EXPECT_TRUE(manager.Open(closedSource.get()));
  }
  EXPECT_FALSE(closed->Active());
  EXPECT_TRUE(open->Active());
}

TEST_F(OlmDSTest, AFreedSourceIsForgotten) {
  auto [ds, source] = Make(1, false);
  TOlmDataSourceManager manager;
  EXPECT_TRUE(manager.Open(source.get()));
  manager.Forget(source.get());
  source.reset();
  manager.CloseAll();
  EXPECT_TRUE(ds->Active());
}

TEST_F(OlmDSTest, RecordCountOf) {
  auto [open, s1] = Make(4, true);
  auto [query, s2] = Make<TQuery>(3, false);
  auto [derived, s3] = Make<TVmxQueryLike>(3, false);
  auto [openQuery, s4] = Make<TQuery>(3, true);
  TDataSource notADataSet(nullptr);
  EXPECT_EQ(RecordCountOf(nullptr), 0);
  EXPECT_EQ(RecordCountOf(&notADataSet), 0);
  EXPECT_EQ(RecordCountOf(open.get()), 4);
  EXPECT_EQ(RecordCountOf(query.get()), 0);
  EXPECT_EQ(RecordCountOf(derived.get()), 0);
  EXPECT_EQ(RecordCountOf(openQuery.get()), 3);
}

}  // namespace
