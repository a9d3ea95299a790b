// Report levels and variables: registration with a page, the page-number and run-time variables,
// totals per level, and the values streamed besides the published properties.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <optional>

#include "framework/gui/GuiTestSupport.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/Filer.h"
#include "reports/model/QelVar.h"

namespace {

// The page side of levels and variables: lists in registration order, levels numbered.
class TTestPage : public TWinControl, public IQelVarHost {
 public:
  TTestPage() : TWinControl(nullptr) {}
  // Children are destroyed here, while Levels and Vars still exist. Left to the base destructor,
  // they would sign off through RemoveLevel and RemoveVariable on lists already gone.
  ~TTestPage() override { DestroyComponents(); }
  void AddLevel(TQelLevel* L) override { Levels.push_back(L); }
  void RemoveLevel(TQelLevel* L) override { std::erase(Levels, L); }
  void AddVariable(TQelVar* V) override { Vars.push_back(V); }
  void RemoveVariable(TQelVar* V) override { std::erase(Vars, V); }
  Integer LevelCount() const override { return static_cast<Integer>(Levels.size()); }
  // There is no range check: the index must lie between 0 and LevelCount() - 1.
  TQelLevel* Level(Integer I) const override { return Levels[I]; }
  void VariableChanged(TQelVar*) override { ++Changes; }

  // SetParent is what registers the level with the page, so the order of these calls fixes the
  // order of the levels, and with it the indexes given out in Start.
  TQelLevel* NewLevel(bool Header = false) {
    auto* l = new TQelLevel(this);
    l->SetParent(this);
    l->SetIsHeader(Header);
    return l;
  }
  // To be called once the levels and variables are in place. Levels are numbered before the
  // variables are initialised, because totals keep one accumulator per level index. Anything
  // registered later gets neither an index nor an initial value.
  void Start() {
    for (size_t i = 0; i < Levels.size(); ++i) Levels[i]->SetIndex(static_cast<Integer>(i));
    for (TQelVar* v : Vars) {
      v->SetRunning(true);
      v->InitVariable();
    }
  }
  // The page's update of a level: save, mark, compute, in list order.
  void UpdateAt(TQelLevel* L) {
    // Saving comes before anything changes, so that RestoreValue can return to the state before
    // this update.
    for (TQelVar* v : Vars)
      if (v->UpdateLevel() == L) v->SaveValue();
    // Marking has a loop of its own, so that every variable of the level is due before the first
    // one computes. A total may then ask for its source wherever the source stands in the list.
    for (TQelVar* v : Vars)
      if (v->UpdateLevel() == L) v->SetState(vsCompute);
    for (TQelVar* v : Vars)
      if (v->UpdateLevel() == L) v->UpdateValue();
  }

  std::vector<TQelLevel*> Levels;
  std::vector<TQelVar*> Vars;
  int Changes = 0;
};

// A number variable fed from a queue; an empty entry is a null source.
class TFeedVar : public TQelVar {
 public:
  explicit TFeedVar(TComponent* AOwner) : TQelVar(AOwner, dkFloat, vidDBVar) {}
  void UpdateValue() override {
    // Makes a second call within one update harmless: if a total has already asked for the value,
    // the state is vsComputed and no further entry leaves the queue.
    if (State() != vsCompute) return;
    Current()->Clear();
    // The test for an empty queue comes first because front() on an empty deque is undefined. An
    // exhausted queue therefore acts like a null entry.
    if (Feed.empty() || !Feed.front()) {
      Current()->SetNull(true);
    } else {
      Current()->SetAsFloat(*Feed.front());
    }
    if (!Feed.empty()) Feed.pop_front();
    SetState(vsComputed);
  }
  std::deque<std::optional<double>> Feed;
};

class QelVarTest : public GuiTest {};

TEST_F(QelVarTest, LevelsJoinOnlyPages) {
  TTestPage page;
  TWinControl other(nullptr);
  TQelLevel* level = page.NewLevel();
  EXPECT_EQ(page.LevelCount(), 1);
  // The refusal must leave things as they were: the level keeps its old parent and stays
  // registered, and the loose level below stays without a parent.
  EXPECT_THROW(level->SetParent(&other), EAbort);
  EXPECT_EQ(level->Parent(), &page);
  EXPECT_EQ(page.LevelCount(), 1);
  TQelLevel loose(nullptr);
  EXPECT_THROW(loose.SetParent(&other), EAbort);
  EXPECT_EQ(loose.Parent(), nullptr);
  level->SetParent(nullptr);
  EXPECT_EQ(page.LevelCount(), 0);

  // A variable takes any parent but registers only with pages.
  TQelPageVar var(nullptr);
  EXPECT_FALSE(var.Visible());
  var.SetParent(&other);
  EXPECT_EQ(var.Host(), nullptr);
  var.SetParent(&page);
  EXPECT_EQ(page.Vars.size(), 1u);
  // This and the naming in the next line each notify the page, which makes the two changes
  // expected.
  var.SetUpdateLevel(page.NewLevel());
  var.SetName("svarPage");
  EXPECT_EQ(page.Changes, 2);
  // The first level was taken off the page above, so entry 0 is the variable's update level. The
  // variable must not keep a pointer to it.
  delete page.Levels[0];  // the freed level is dropped
  EXPECT_EQ(var.UpdateLevel(), nullptr);
  var.SetParent(nullptr);
  EXPECT_TRUE(page.Vars.empty());
}

TEST_F(QelVarTest, PageNumberAndRunTimeVariables) {
  TTestPage page;
  TQelLevel* head = page.NewLevel(true);
  TQelLevel* pageHead = page.NewLevel(true);
  auto* number = new TQelPageVar(&page);
  number->SetParent(&page);
  number->SetUpdateLevel(pageHead);
  auto* when = new TQelDateTimeVar(&page);
  when->SetParent(&page);
  when->SetUpdateLevel(head);
  // A date plus a time of day makes one value in days, so adding 1 in the loop moves the clock by
  // a whole day.
  const TDateTime start = EncodeDate(2026, 12, 12) + EncodeTime(9, 30, 0, 0);
  Clock_.SetNow(start);
  page.Start();
  // The report header is updated once and the page header three times. The page number therefore
  // runs 1, 2, 3, while the date variable keeps the moment of its single update although the clock
  // moves on.
  page.UpdateAt(head);
  for (Integer expected = 1; expected <= 3; ++expected) {
    page.UpdateAt(pageHead);
    EXPECT_EQ(number->GetAsInteger(), expected);
    Clock_.SetNow(start + expected);
    EXPECT_EQ(when->GetAsDateTime(), start);
  }
  number->SetRunning(false);  // prepared again: the next run counts from 1
  number->SetRunning(true);
  page.UpdateAt(pageHead);
  EXPECT_EQ(number->GetAsString(), "1");
}

TEST_F(QelVarTest, TotalsPerLevel) {
  struct {
    bool IgnoreNulls;
    // The feed is 2, null, 3. With nulls ignored that makes a count of 2 and a total of 5;
    // otherwise the null counts as a zero, giving 3 and still 5.
    double DetailCount, DetailTotal;
  } cases[] = {{true, 2, 5}, {false, 3, 5}};
  for (const auto& c : cases) {
    TTestPage page;
    TQelLevel* header = page.NewLevel(true);
    TQelLevel* group = page.NewLevel();
    TQelLevel* detail = page.NewLevel();
    auto* source = new TFeedVar(&page);
    // The source joins the page before the total and so comes first in the update order.
    source->SetParent(&page);
    source->SetUpdateLevel(detail);
    auto* total = new TQelTotalvar(&page);
    total->SetName("Total1");
    total->SetParent(&page);
    total->SetUpdateLevel(detail);
    total->SetVariable(source);
    total->SetIgnoreNulls(c.IgnoreNulls);
    page.Start();
    source->Feed = {2.0, std::nullopt, 3.0};
    for (int i = 0; i < 3; ++i) page.UpdateAt(detail);
    // An update at the detail level adds to the accumulators of the group and the detail alike;
    // the header level's accumulator stays at 0.
    for (TQelLevel* l : {group, detail}) {
      TQelFloat* acc = total->Accumulator(l->Index());
      EXPECT_EQ(acc->Calc()->Count, c.DetailCount) << c.IgnoreNulls;
      EXPECT_EQ(acc->Calc()->Total, c.DetailTotal) << c.IgnoreNulls;
    }
    EXPECT_EQ(total->Accumulator(header->Index())->Calc()->Count, 0);

    // After the group's band printed, its sum starts again at the next update.
    total->MarkLevelReset(group);
    total->SnapshotLevel(group);
    source->Feed = {10.0};
    page.UpdateAt(detail);
    EXPECT_EQ(total->Accumulator(group->Index())->Calc()->Total, 10);
    EXPECT_EQ(total->Accumulator(detail->Index())->Calc()->Total, 15);
    // A restore takes the sums back to before that update.
    total->RestoreValue();
    EXPECT_EQ(total->Accumulator(group->Index())->Calc()->Total, 5);
    EXPECT_EQ(total->Accumulator(detail->Index())->Calc()->Total, c.DetailTotal);
    total->MarkLevelReset(detail);
    // Carries out a marked reset right away, without waiting for an update.
    total->ClearPendingLevel(detail);
    EXPECT_EQ(total->Accumulator(detail->Index())->Calc()->Count, 0);

    try {
      // A total has no single value to read, only one accumulator per level, so direct access
      // raises an exception that names the variable.
      total->GetAsFloat();
      ADD_FAILURE();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, "Invalid access to totalvar: Total1");
    }
  }
}

TEST_F(QelVarTest, TotalsOfBooleansAndCircularTotals) {
  TTestPage page;
  TQelLevel* detail = page.NewLevel();
  auto* a = new TQelTotalvar(&page);
  a->SetName("TotalA");
  a->SetParent(&page);
  auto* b = new TQelTotalvar(&page);
  b->SetParent(&page);
  // The two totals now sum each other. Only the first has an update level, so the update starts
  // there and comes back to it through the second; the message names the total entered twice.
  b->SetVariable(a);
  a->SetVariable(b);
  a->SetUpdateLevel(detail);
  page.Start();
  try {
    page.UpdateAt(detail);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, "Circular variable reference for variable: TotalA");
  }
  // vsComputing marks a variable in the middle of its own update. Being asked to update in that
  // state is the sign of a circle, tested here without a second variable.
  a->SetState(vsComputing);
  EXPECT_THROW(a->UpdateValue(), Exception);
  a->SetVariable(nullptr);  // without a source: adds 0 and counts
  // The state is set by hand again, since the failed updates above give no state to rely on.
  a->SetState(vsCompute);
  a->UpdateValue();
  EXPECT_EQ(a->Accumulator(0)->Calc()->Count, 1);
  EXPECT_FALSE(a->IsDataActive());
}

TEST_F(QelVarTest, ResetValueMarksNull) {
  TTestPage page;
  auto* v = new TQelPageVar(&page);
  v->SetParent(&page);
  page.Start();
  v->SetState(vsCompute);
  // A reset counts as a finished computation: the state becomes vsComputed, and the null value
  // reads as 0 when taken as an integer.
  v->ResetValue();
  EXPECT_EQ(v->State(), vsComputed);
  EXPECT_TRUE(v->IsNull());
  EXPECT_EQ(v->GetAsInteger(), 0);
}

// The variable's defined properties written and read back, with the stored identifier edited.
void RoundTrip(TQelVar& From, TQelVar& To, const char* Find = nullptr, const char* Replace = nullptr) {
  TMemoryStream m;
  {
    TWriter w(&m);
    w.WriteDefinedProperties(&From);
  }
  if (Find) {
    auto* bytes = static_cast<char*>(m.Memory());
    std::string text(bytes, static_cast<size_t>(m.Size()));
    const size_t at = text.find(Find);
    ASSERT_NE(at, std::string::npos);
    // Overwrites the bytes in place without touching the stored length, so Replace must be as long
    // as Find; the identifiers used below all have ten characters.
    std::memcpy(bytes + at, Replace, std::strlen(Replace));
  }
  m.SetPosition(0);
  TReader r(&m);
  r.ReadDefinedProperties(&To);
}

TEST_F(QelVarTest, DefinedPropertiesStream) {
  TQelTotalvar from(nullptr);
  from.SetAutoVar(true);
  from.SetID(vidExprVar);
  // The target is a page variable, so vidExprVar can only have come from the stream, and the read
  // must not depend on the two classes being the same.
  TQelPageVar to(nullptr);
  RoundTrip(from, to, "vidExprVar", "videxprvar");
  EXPECT_EQ(to.ID(), vidExprVar);
  EXPECT_TRUE(to.AutoVar());
  try {
    RoundTrip(from, to, "vidExprVar", "vidBogusVa");
    ADD_FAILURE();
  } catch (const Exception& e) {
    // The text is searched for rather than compared whole, so the reader may add words of its own
    // around it.
    EXPECT_NE(e.Message.find("Cannot find vidBogusVa in TQelVarId"), std::string::npos) << e.Message;
  }
  EXPECT_EQ(QelVarIdFromIdent("VIDPAGEVAR"), vidPageVar);

  TQelLevel header(nullptr), plain(nullptr), back(nullptr);
  header.SetIsHeader(true);
  TMemoryStream m;
  {
    TWriter w(&m);
    w.WriteDefinedProperties(&plain);
  }
  // The size for a plain level is the yardstick; the header's entry must make the second stream
  // longer.
  const Int64 without = m.Size();
  // The same stream is used again and must be emptied, or the two sizes could not be compared.
  m.Clear();
  {
    TWriter w(&m);
    w.WriteDefinedProperties(&header);
  }
  EXPECT_GT(m.Size(), without);  // written only when True
  m.SetPosition(0);
  TReader r(&m);
  r.ReadDefinedProperties(&back);
  EXPECT_TRUE(back.IsHeader());
}

}  // namespace
