// Report pages, bands and groups: which parents they take, the order a page arranges its bands in,
// the band groups, reserve space, level operations and the automatic variables.
#include <gtest/gtest.h>

#include <memory>

#include "framework/gui/GuiTestSupport.h"
#include "reports/model/QelRep.h"
#include "tests/framework/db/MemDataSet.h"

namespace {

// Gives each test a grouping page that already holds five section bands, each with its own level.
// Tests add satellites, groups, overlays, variables or data through the helpers, run the page's
// arranging, level or data calls, and compare the resulting names and numbers. Bands must be
// arranged before band groups are built, and the footer reserve is read from those groups. A
// derived fixture further down reuses all of this and adds a table to walk.
class QelPageTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Holder owns what the helpers create with new, so resetting it frees the page, bands, levels
    // and groups together. A test may still delete one earlier, because a component leaves its
    // owner's list when it is destroyed.
    Holder = std::make_unique<TComponent>(nullptr);
    Page = new TQelGrouppage(Holder.get());
    Head = NewBand("ReportHeaderBand", true);
    PageHead = NewBand("PageHeaderBand", true);
    Detail = NewBand("DetailBand");
    PageFoot = NewBand("PageFooterBand");
    Foot = NewBand("ReportFooterBand");
    // NewBand only puts a band on the page; these setters give it its section role, which later
    // decides its place in the arranged list.
    Page->SetHead(Head);
    Page->SetPageHead(PageHead);
    Page->SetDetail(Detail);
    Page->SetPageFoot(PageFoot);
    Page->SetFoot(Foot);
  }
  void TearDown() override {
    // The components go before the GUI support they were built on is torn down.
    Holder.reset();
    GuiTest::TearDown();
  }
  // Parents a new band to Page and gives it a level of its own, so that tests can update or
  // compare levels per band. HeaderLevel matters for totals, which skip header levels. The default
  // height of 20 is counted on by the footer reserve test.
  template <class T = TQelBand>
  T* NewBand(const std::string& Name, bool HeaderLevel = false, Integer Height = 20) {
    auto* band = new T(Holder.get());
    band->SetName(Name);
    band->SetBounds(0, 0, 600, Height);
    band->SetParent(Page);
    auto* level = new TQelLevel(Holder.get());
    level->SetName(Name + "level");
    level->SetParent(Page);
    level->SetIsHeader(HeaderLevel);
    band->SetUpdatelevel(level);
    return band;
  }
  // Ties a band to another one through SetBand. Order ranks it among the satellites of the same
  // band, so creation order need not match the expected order.
  template <class T>
  T* NewSatellite(const std::string& Name, TQelBand* Of, Integer Order = 0) {
    T* band = NewBand<T>(Name);
    band->SetBand(Of);
    band->SetOrder(Order);
    return band;
  }
  // The bands are called Name + "H" and Name + "F", which is what the arranged list shows. Level
  // is only a relative rank: ArrangeBands renumbers the groups from 0.
  TQelGroup* NewGroup(const std::string& Name, Integer Level) {
    auto* g = new TQelGroup(Holder.get());
    g->SetParent(Page);
    g->SetHeader(NewBand(Name + "H"));
    g->SetFooter(NewBand(Name + "F"));
    g->SetName(Name);
    g->SetLevel(Level);
    return g;
  }
  // Names are compared instead of pointers, so a failed check prints a readable order.
  static std::vector<std::string> Names(const std::vector<TQelBand*>& Bands) {
    std::vector<std::string> names;
    for (TQelBand* b : Bands) names.push_back(b->Name());
    return names;
  }
  std::unique_ptr<TComponent> Holder;
  TQelGrouppage* Page = nullptr;
  TQelBand *Head, *PageHead, *Detail, *PageFoot, *Foot;
};

using Strings = std::vector<std::string>;

TEST_F(QelPageTest, PartsTakeOnlyThePagesTheyBelongOn) {
  TQelPage plain(nullptr);
  TWinControl other(nullptr);
  TQelBand band(nullptr);
  // A refused parent raises EAbort and leaves the band without one, so the same object can be
  // given a valid page next.
  EXPECT_THROW(band.SetParent(&other), EAbort);
  EXPECT_EQ(band.Parent(), nullptr);
  band.SetParent(&plain);
  EXPECT_EQ(plain.Bands().size(), 1u);
  band.SetParent(nullptr);
  EXPECT_TRUE(plain.Bands().empty());

  // These three need a grouping page; a plain TQelPage, which took the ordinary band above,
  // refuses them.
  TQelSubBand sub(nullptr);
  TQelGroup group(nullptr);
  TQelDataSourceGuide guide(nullptr);
  EXPECT_THROW(sub.SetParent(&plain), EAbort);
  EXPECT_THROW(group.SetParent(&plain), EAbort);
  EXPECT_THROW(guide.SetParent(&plain), EAbort);
  sub.SetParent(Page);
  group.SetParent(Page);
  guide.SetParent(Page);
  EXPECT_EQ(Page->SubBands().size(), 1u);
  EXPECT_EQ(Page->Groups().size(), 1u);
  EXPECT_EQ(Page->Guides().size(), 1u);
  EXPECT_EQ(sub.Caption(), " ");
  // A group stays invisible and without size whatever it is given.
  group.SetBounds(10, 10, 50, 50);
  EXPECT_EQ(group.Width(), 0);
  EXPECT_EQ(group.Left(), 0);
  // A page takes only a report.
  EXPECT_THROW(Page->SetParent(&other), EAbort);
  // The parts are locals while Page lives on until TearDown, so they are detached before they go
  // out of scope.
  sub.SetParent(nullptr);
  group.SetParent(nullptr);
  guide.SetParent(nullptr);
}

TEST_F(QelPageTest, ArrangesSectionsGroupsAndOverlays) {
  // The inner group is created first, with levels 5 and 2, so neither creation order nor the raw
  // numbers can pass for the result: sorted by level, 2 becomes 0 and 5 becomes 1.
  TQelGroup* inner = NewGroup("Inner", 5);
  TQelGroup* outer = NewGroup("Outer", 2);
  // Created before the other overlays but marked as not first, so it has to end up behind them.
  auto* last = NewBand<TQelOverlayBand>("OverLast");
  last->SetFirst(false);
  auto* first1 = NewBand<TQelOverlayBand>("OverFirst1");
  first1->SetOrder(3);
  auto* first0 = NewBand<TQelOverlayBand>("OverFirst0");
  first0->SetOrder(3);  // equal orders: the later in the list first
  Page->ArrangeBands();
  EXPECT_EQ(outer->Level(), 0);
  EXPECT_EQ(inner->Level(), 1);
  EXPECT_EQ(Page->Groups().front(), outer);
  EXPECT_EQ(Names(Page->Bands()),
            (Strings{"ReportHeaderBand", "PageHeaderBand", "OuterH", "InnerH", "DetailBand", "InnerF", "OuterF",
                     "PageFooterBand", "ReportFooterBand", "OverFirst0", "OverFirst1", "OverLast"}));
  // Arranging also rewrites the orders: the tied values 3 and 3 become 0 and 1, following the
  // final positions.
  EXPECT_EQ(first0->Order(), 0);
  EXPECT_EQ(first1->Order(), 1);
  // Renaming a group retitles its bands.
  outer->SetName("Region");
  EXPECT_EQ(outer->Header()->BandName(), "Region Header");
  EXPECT_EQ(outer->Footer()->BandName(), "Region Footer");
}

TEST_F(QelPageTest, SatellitesNestAroundTheirBands) {
  // Created in reverse of their Order values, so Above0 before Above1 in the result shows that
  // Order decides.
  auto* above1 = NewSatellite<TQelSubBand>("Above1", Detail, 1);
  auto* above0 = NewSatellite<TQelSubBand>("Above0", Detail, 0);
  above1->SetAbove(true);
  above0->SetAbove(true);
  NewSatellite<TQelSubBand>("Below", Detail);
  // Data and Below both have order 0 on Detail. Data, created later, comes out first and brings
  // its own satellites along.
  auto* data = NewSatellite<TQelSubDataBand>("Data", Detail);
  // The foot is created before the head, yet the head must land in front of Data and the foot
  // behind DataSub: the band type sets the place, not creation order.
  NewSatellite<TQelDataFootBand>("DataFoot", data);
  NewSatellite<TQelDataHeadBand>("DataHead", data);
  NewSatellite<TQelSubBand>("DataSub", data);
  // A satellite of a satellite: it must come directly before Above0, which itself comes before
  // DetailBand.
  auto* nested = NewSatellite<TQelSubBand>("AboveAbove", above0);
  nested->SetAbove(true);
  // Never tied to a band, so it is kept at the end of the list and gets no group.
  auto* orphan = NewBand<TQelSubBand>("Orphan");
  Page->ArrangeBands();
  const Strings expected{"ReportHeaderBand", "PageHeaderBand", "AboveAbove", "Above0", "Above1", "DetailBand",
                         "DataHead", "Data", "DataSub", "DataFoot", "Below", "PageFooterBand",
                         "ReportFooterBand", "Orphan"};
  EXPECT_EQ(Names(Page->Bands()), expected);

  Page->BuildBandGroups();
  ASSERT_NE(Page->BandGroup(Detail), nullptr);
  // A group holds a band and its direct satellites only. AboveAbove is missing here because it
  // belongs to Above0's group, just as DataHead belongs to Data's.
  EXPECT_EQ(Names(*Page->BandGroup(Detail)), (Strings{"Above0", "Above1", "DetailBand", "Data", "Below"}));
  EXPECT_EQ(Names(*Page->BandGroup(data)), (Strings{"DataHead", "Data", "DataSub", "DataFoot"}));
  EXPECT_EQ(Names(*Page->BandGroup(above0)), (Strings{"AboveAbove", "Above0"}));
  EXPECT_EQ(Page->BandGroup(orphan), nullptr);  // never printed
  Page->FreeBandGroups();
  EXPECT_EQ(Page->BandGroup(Detail), nullptr);
}

TEST_F(QelPageTest, ReserveSpaceAndFooterReserve) {
  auto* band = NewBand("Thirty", false, 30);
  TQelReserveSpace* reserve = Detail->ReserveSpace();
  EXPECT_EQ(reserve->Total(), 0);
  reserve->SetSpace(10);
  reserve->SetBand(band);
  reserve->SetBandCount(2);
  // Space plus count times band height: 10 + 2 x 30 = 70.
  EXPECT_EQ(reserve->Total(), 70);
  // Deleting the band must clear the reference held by the reserve; only the fixed space of 10 is
  // then left.
  delete band;
  EXPECT_EQ(reserve->Band(), nullptr);
  EXPECT_EQ(reserve->Total(), 10);

  // The page footer's group: its visible bands only.
  NewSatellite<TQelSubBand>("FootSub", PageFoot)->SetBounds(0, 0, 600, 15);
  // Keeps the default height of 20, so counting it by mistake would give 55 instead of 35.
  auto* hidden = NewSatellite<TQelSubBand>("HiddenSub", PageFoot);
  hidden->SetVisible(false);
  Page->ArrangeBands();
  Page->BuildBandGroups();
  EXPECT_EQ(Page->ComputeFooterReserve(), 20 + 15);
}

TEST_F(QelPageTest, GeometryInReportPixels) {
  TQelPageSetup* setup = Page->PageSetup();
  // The printable size is what the margins leave: 8.5 - 0.5 - 0.25 = 7.75 wide and 11 - 0.4 - 0.4
  // = 10.2 high, each times 96.
  setup->SetWidth(8.5);
  setup->SetHeight(11);
  setup->SetLeftMargin(0.5);
  setup->SetRightMargin(0.25);
  setup->SetTopMargin(0.4);
  setup->SetBottomMargin(0.4);
  EXPECT_EQ(Page->PrintableWidth(), 744);   // 96 x 7.75
  EXPECT_EQ(Page->PrintableHeight(), 979);  // 96 x 10.2 = 979.2
  // The origin is added to the left and top margins in pixels, giving 53 and 45. The fractions
  // used here (979.2 and 38.4) come out the same whether cut or rounded.
  Page->SetOrigin(5, 7);
  EXPECT_EQ(Page->X(), 5 + 48);
  EXPECT_EQ(Page->Y(), 7 + 38);  // 38.4
}

TEST_F(QelPageTest, DefaultVariablesAndGuideVariables) {
  TMemDataSet table(Holder.get());
  // Mixed case on purpose: the automatic variable names below start with the data set name in
  // lower case, followed by the field name as written and "Var".
  table.SetName("mainTblAbrelo1");
  table.FieldDefs()->Add("EmpName", ftString, 30);
  table.FieldDefs()->Add("Logon", ftString, 20);
  auto* source = new TDataSource(Holder.get());
  source->SetDataSet(&table);
  TQelDSGuide* guide = Page->AddDataSourceGuide(source);
  // A new guide starts on the detail band's level, and the variables made from its data set take
  // that level too.
  EXPECT_EQ(guide->UpdateLevel(), Detail->Updatelevel());
  Page->CreateDefaultVariables();
  // Lookup goes through Holder, so the page must create its variables with that owner and under
  // these fixed names.
  auto* date = dynamic_cast<TQelDateTimeVar*>(Holder->FindComponent("svarDateTime"));
  auto* number = dynamic_cast<TQelPageVar*>(Holder->FindComponent("svarPage"));
  ASSERT_TRUE(date && number);
  EXPECT_TRUE(date->AutoVar());
  EXPECT_EQ(date->UpdateLevel(), Head->Updatelevel());
  EXPECT_EQ(number->UpdateLevel(), PageHead->Updatelevel());
  auto* name = dynamic_cast<TQelDBVar*>(Holder->FindComponent("maintblabrelo1EmpNameVar"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->ID(), vidAutoDataVar);
  EXPECT_EQ(name->DataField(), "EmpName");
  EXPECT_EQ(name->UpdateLevel(), Detail->Updatelevel());
  ASSERT_NE(Holder->FindComponent("maintblabrelo1LogonVar"), nullptr);
  // Asked again: nothing new.
  const size_t count = Page->Variables().size();
  Page->CreateDefaultVariables();
  EXPECT_EQ(Page->Variables().size(), count);
  // The guide's level freed: it falls back to the detail level.
  TQelLevel* level = new TQelLevel(Holder.get());
  level->SetParent(Page);
  guide->SetUpdateLevel(level);
  // The guide must drop its pointer to the freed level instead of keeping it.
  delete level;
  EXPECT_EQ(guide->UpdateLevel(), Detail->Updatelevel());
  // The data source gone: its automatic variables go at the next call.
  delete source;
  Page->CreateDefaultVariables();
  EXPECT_EQ(Holder->FindComponent("maintblabrelo1EmpNameVar"), nullptr);
  // Of the four variables, the two made for the fields are gone; svarDateTime and svarPage remain.
  EXPECT_EQ(Page->Variables().size(), 2u);
}

TEST_F(QelPageTest, LevelUpdatesSaveMarkAndComputeInListOrder) {
  auto* number = new TQelPageVar(Holder.get());
  number->SetParent(Page);
  number->SetUpdateLevel(PageHead->Updatelevel());
  // The total follows the number in the variable list, so each update sums the fresh count: 1,
  // then 1 + 2 = 3. Computed the other way round, it would lag one step behind.
  auto* total = new TQelTotalvar(Holder.get());
  total->SetParent(Page);
  total->SetVariable(number);
  total->SetUpdateLevel(PageHead->Updatelevel());
  EXPECT_EQ(Page->Totals().size(), 1u);
  // Levels are numbered before the variables are initialised, because a total's accumulators are
  // looked up by level Index.
  Page->NumberLevels();
  for (TQelVar* v : Page->Variables()) {
    v->SetRunning(true);
    v->InitVariable();
  }
  // Each update saves the old value first; a restore gives back the value before the last update,
  // totals included (summed in the non-header levels only).
  Page->UpdateLevelValues(PageHead->Updatelevel());
  Page->UpdateLevelValues(PageHead->Updatelevel());
  EXPECT_EQ(number->GetAsInteger(), 2);
  EXPECT_EQ(total->Accumulator(Detail->Updatelevel()->Index())->Calc()->Total, 3.0);
  // PageHead's level is a header level, so nothing is summed there although it is the level being
  // updated.
  EXPECT_EQ(total->Accumulator(PageHead->Updatelevel()->Index())->Calc()->Total, 0.0);
  Page->RestoreLevelValues(PageHead->Updatelevel());
  EXPECT_EQ(number->GetAsInteger(), 1);
  EXPECT_EQ(total->Accumulator(Detail->Updatelevel()->Index())->Calc()->Total, 1.0);
}

// The page's data loop over a numbered table; errors are collected instead of shown.
class QelPageDataTest : public QelPageTest {
 protected:
  void SetUp() override {
    QelPageTest::SetUp();
    Application->OnException = [](TObject*, Exception&) {};
  }
  // Builds a new table whose N runs from 1 to Rows, so a value equals its record position. The old
  // source is deleted while the table it points to still exists; on the first call it is null and
  // the delete does nothing.
  void Fill(Integer Rows) {
    delete Source;
    Table = std::make_unique<TMemDataSet>();
    Table->FieldDefs()->Add("N", ftInteger);
    for (Integer i = 1; i <= Rows; ++i) Table->AddRow({Variant(i)});
    Source = new TDataSource(Holder.get());
    Source->SetDataSet(Table.get());
    Page->SetDataSource(Source);
  }
  Integer Current() { return Table->FieldByName("N")->AsInteger(); }
  // Record numbers the loop stops at, with the percent done after each move.
  std::vector<std::pair<Integer, float>> Walk() {
    std::vector<std::pair<Integer, float>> seen;
    Page->StartData();
    // NoData is tested before anything is read, so an empty table or a filter that rejects all
    // records gives an empty list.
    while (!Page->NoData) {
      seen.push_back({Current(), Page->PercentDone()});
      Page->NextRecord();
    }
    Page->FinishData();
    return seen;
  }
  // Source belongs to Holder and points at Table, so Holder goes first. The base TearDown resets
  // it again, which does nothing on an empty pointer.
  void TearDown() override {
    Holder.reset();
    Table.reset();
    QelPageTest::TearDown();
  }
  std::unique_ptr<TMemDataSet> Table;
  TDataSource* Source = nullptr;
};

TEST_F(QelPageDataTest, WalksAllRecordsWithPercentDone) {
  Fill(4);
  const auto seen = Walk();
  ASSERT_EQ(seen.size(), 4u);
  // The percentage counts records already passed: standing on record 2 of 4, one is done, hence
  // 25.
  EXPECT_EQ(seen[1], (std::pair<Integer, float>{2, 25.0f}));
  EXPECT_EQ(seen[2].second, 50.0f);
  EXPECT_EQ(seen[3].second, 75.0f);
  EXPECT_EQ(Page->PercentDone(), 99.0f);  // 100 only when the pass ends
  EXPECT_EQ(Page->RecordNumber(), 4);
  EXPECT_TRUE(Table->Active());  // opened by the run, closed only by CloseAll
  Page->DataSourceManager()->CloseAll();
  EXPECT_FALSE(Table->Active());
}

TEST_F(QelPageDataTest, SingleRecordFilterAndEmptyData) {
  Fill(5);
  Table->Open();
  // From record 1, two steps lead to record 3. A single record run must use that position rather
  // than go back to the start.
  Table->MoveBy(2);
  Page->SetDataRange(drSingleRecord);
  const auto single = Walk();
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].first, 3);
  EXPECT_EQ(Current(), 3);  // not moved

  Page->SetDataRange(drAllRecords);
  Page->OnDataFilter = [this](TObject*, bool& Result) { Result = Current() % 2 == 0; };
  const auto even = Walk();
  ASSERT_EQ(even.size(), 2u);
  EXPECT_EQ(even[0].first, 2);
  EXPECT_EQ(even[1].first, 4);
  // A filter that leaves Result alone rejects every record, so Result arrives as false and a
  // handler must set it to accept.
  Page->OnDataFilter = [](TObject*, bool&) {};
  EXPECT_TRUE(Walk().empty());
  // Cleared so that the empty walk below is due to the table having no rows, not to the filter.
  Page->OnDataFilter = nullptr;

  Fill(0);
  EXPECT_TRUE(Walk().empty());
}

TEST_F(QelPageDataTest, HostMovesTheDataAndMarksTheEnd) {
  // No table is filled in here. The start sets position to 1, the skips raise it to 2, 3 and 4,
  // and the last one sets NoData, so three rows are counted.
  Integer position = 0;
  Page->OnDataStart = [&](TObject*) { position = 1; };
  Page->OnDataSkip = [&](TObject*) {
    if (++position > 3) Page->NoData = true;
  };
  Page->StartData();
  Integer rows = 0;
  // The limit of 10 ends the loop should NoData never be set, so a failure shows as a wrong count
  // instead of a hang.
  while (!Page->NoData && rows < 10) {
    ++rows;
    Page->NextRecord();
  }
  EXPECT_EQ(rows, 3);
  // With neither a start handler nor a data source, StartData reports the error through the
  // application and leaves NoData set, so a loop would not run.
  Page->OnDataStart = nullptr;
  Page->StartData();
  EXPECT_TRUE(Page->NoData);
  ASSERT_FALSE(Application->ExceptionLog.empty());
  EXPECT_EQ(Application->ExceptionLog.back(),
            "The DataSource property on the TQelGroupPage component is not filled in.  You need to set this "
            "property to let the report know what database to skip thru.  Right click the glasses button, this "
            "selects the TQelGroupPage component.");
}

TEST_F(QelPageDataTest, SubDataBandLoopsOverItsDataSet) {
  Fill(3);
  auto* band = NewSatellite<TQelSubDataBand>("Lines", Detail);
  band->SetDataSource(Source);
  std::vector<Integer> seen;
  // The band runs its own loop with EndOfData, separate from the page's NoData, though both share
  // the same source here.
  for (band->StartData(); !band->EndOfData; band->NextRecord()) seen.push_back(Current());
  band->FinishData();
  EXPECT_EQ(seen, (std::vector<Integer>{1, 2, 3}));
  // Set only after the first pass, which leaves the table open for the First and Next calls below.
  // With it set, FinishData closes the table.
  band->SetCloseDataSet(true);
  band->SetDataRange(drSingleRecord);
  Table->First();
  Table->Next();
  seen.clear();
  for (band->StartData(); !band->EndOfData; band->NextRecord()) seen.push_back(Current());
  band->FinishData();
  EXPECT_EQ(seen, (std::vector<Integer>{2}));
  EXPECT_FALSE(Table->Active());
  // No data set: no records.
  band->SetDataSource(nullptr);
  band->StartData();
  EXPECT_TRUE(band->EndOfData);
}

}  // namespace
