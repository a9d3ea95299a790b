// Page generation: bands laid out record by record onto recorded pages, checked through the page
// file's text dump (fixed text metrics).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <cstdio>
#include <sstream>

#include "framework/gui/GuiTestSupport.h"
#include "reports/output/OlmOut.h"
#include "reports/model/QelCtrl.h"
#include "reports/output/QelDest.h"
#include "reports/model/QelRep.h"
#include "reports/output/OlmPrev.h"
#include "tests/framework/db/MemDataSet.h"
#include "tests/reports/OlmPrintSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFolder.h"

namespace {

class QelGenTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Application->OnException = [](TObject*, Exception& E) { throw E; };
    Holder = std::make_unique<TComponent>(nullptr);
    Page = new TQelGrouppage(Holder.get());
    // 1 inch = 96 pixels; a page 4 inches high with 0.5-inch margins: the body runs from 48 to 336.
    TQelPageSetup* s = Page->PageSetup();
    s->SetWidth(4);
    s->SetHeight(4);
    s->SetLeftMargin(0.5);
    s->SetRightMargin(0.5);
    s->SetTopMargin(0.5);
    s->SetBottomMargin(0.5);
    Head = NewBand("Head", true, 0);
    Head->SetVisible(false);
    PageHead = NewBand("PageHead", true, 20);
    Detail = NewBand("Detail", false, 30);
    PageFoot = NewBand("PageFoot", false, 16);
    Foot = NewBand("Foot", false, 0);
    Foot->SetVisible(false);
    Page->SetHead(Head);
    Page->SetPageHead(PageHead);
    Page->SetDetail(Detail);
    Page->SetPageFoot(PageFoot);
    Page->SetFoot(Foot);
    Table = std::make_unique<TMemDataSet>();
    Table->SetName("Names");
    Table->FieldDefs()->Add("Name", ftString, 30);
    Table->FieldDefs()->Add("Region", ftString, 10);
    Table->FieldDefs()->Add("Amount", ftInteger);
    Source = new TDataSource(Holder.get());
    Source->SetDataSet(Table.get());
    Page->SetDataSource(Source);
  }
  void TearDown() override {
    Output.reset();
    Holder.reset();
    Table.reset();
    GuiTest::TearDown();
  }
  TQelBand* NewBand(const std::string& Name, bool HeaderLevel, Integer Height) {
    auto* band = new TQelBand(Holder.get());
    band->SetName(Name);
    band->SetBounds(0, 0, 300, Height);
    band->SetColor(clWhite);
    band->SetParent(Page);
    auto* level = new TQelLevel(Holder.get());
    level->SetName(Name + "level");
    level->SetParent(Page);
    level->SetIsHeader(HeaderLevel);
    band->SetUpdatelevel(level);
    return band;
  }
  TQelvarlabel* Text(TQelBand* Band, const std::string& Caption, Integer Left = 0, Integer Top = 0) {
    auto* l = new TQelvarlabel(Holder.get());
    l->SetParent(Band);
    l->SetCaption(Caption);
    l->SetBounds(Left, Top, 200, 17);
    return l;
  }
  TQelDBVar* Field(const std::string& Name, TQelBand* Level) {
    auto* v = new TQelDBVar(Holder.get());
    v->SetName(Name + "Var");
    v->SetParent(Page);
    v->SetDataSource(Source);
    v->SetDataField(Name);
    v->SetUpdateLevel(Level->Updatelevel());
    return v;
  }
  TQelvarlabel* Show(TQelBand* Band, TQelVar* Var, Integer Left = 0) {
    TQelvarlabel* l = Text(Band, "", Left);
    l->SetVariable(Var);
    return l;
  }
  void Rows(Integer N) {
    for (Integer i = 1; i <= N; ++i) Table->AddRow({Variant("Row" + std::to_string(i)), Variant("R"), Variant(i)});
  }
  // One pass into a page file, as a report run drives it.
  std::string Generate() {
    Output = std::make_unique<TOlmOutput>();
    Output->XPixelsPerInch = Output->YPixelsPerInch = 96;
    Output->SetDestination(odPageFile);
    Output->SaveOnEndDoc = false;
    Page->SetOutput(Output.get());
    if (Page->BeginGeneration()) {
      Page->ResetCounters();
      Output->BeginDoc();
      Page->StartReport();
      while (Page->MoreToGenerate()) Page->GenerateStep();
      Page->EndReport();
      Output->EndPage();
      Output->EndDoc();
    }
    Page->FinishGeneration();
    Page->SetOutput(nullptr);
    return Output->PageFile ? Output->PageFile->Dump() : std::string();
  }
  // The texts drawn, in order, each as "page:x,y:text".
  static std::vector<std::string> Texts(const std::string& Dump) {
    std::vector<std::string> out;
    Integer page = 0;
    std::istringstream in(Dump);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("page ", 0) == 0) page = std::stoi(line.substr(5));
      // Plain text and the memo's text lines alike.
      if (line.find(" text x=") == std::string::npos && line.find(" textline ") == std::string::npos) continue;
      const size_t at = line.find(" x=");
      int x = 0, y = 0;
      if (std::sscanf(line.c_str() + at, " x=%d y=%d", &x, &y) != 2) continue;
      const size_t q = line.find("text=\"", at);
      const size_t end = line.find('"', q + 6);
      const std::string text = line.substr(q + 6, end - q - 6);
      out.push_back(std::to_string(page) + ":" + std::to_string(x) + "," + std::to_string(y) + ":" + text);
    }
    return out;
  }
  std::unique_ptr<TComponent> Holder;
  TQelGrouppage* Page = nullptr;
  TQelBand *Head, *PageHead, *Detail, *PageFoot, *Foot;
  std::unique_ptr<TMemDataSet> Table;
  TDataSource* Source = nullptr;
  std::unique_ptr<TOlmOutput> Output;
};

using Strings = std::vector<std::string>;

// The body runs from 48 to 336: the page header takes 20, the footer reserve 16, so 30-pixel
// detail bands fit from 68 while they end below 320 - 1 (a band ending on the limit moves on).
TEST_F(QelGenTest, DetailBandsFillPagesBetweenHeaderAndFooter) {
  Rows(12);
  Text(PageHead, "Title");
  Show(Detail, Field("Name", Detail));
  auto* number = new TQelPageVar(Holder.get());
  number->SetParent(Page);
  number->SetUpdateLevel(PageHead->Updatelevel());
  Show(PageFoot, number, 100);
  const Strings texts = Texts(Generate());
  const Strings expected{"1:50,63:Title", "1:50,83:Row1", "1:50,113:Row2", "1:50,143:Row3", "1:50,173:Row4",
                         "1:50,203:Row5", "1:50,233:Row6", "1:50,263:Row7", "1:50,293:Row8", "1:150,335:1",
                         "2:50,63:Title", "2:50,83:Row9", "2:50,113:Row10", "2:50,143:Row11",
                         "2:50,173:Row12", "2:150,335:2"};
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(Page->PageNumber(), 2);
}

// A band that would end exactly on the limit goes to the next page; one pixel less fits.
TEST_F(QelGenTest, ABandEndingOnTheLimitMovesOn) {
  for (const auto& [height, onFirst] : std::vector<std::pair<Integer, size_t>>{{63, 4}, {62, 4}, {64, 3}}) {
    SCOPED_TRACE(height);
    Table->Rows.clear();
    Rows(6);
    Detail->SetBounds(0, 0, 300, height);
    if (Detail->Labels().empty()) Show(Detail, Field("Name", Detail));
    size_t first = 0;
    for (const std::string& t : Texts(Generate()))
      if (t.rfind("1:", 0) == 0) ++first;
    // 68 + 4 x 63 = 320: four bands end on the limit less the reserve, so the fourth moves on.
    EXPECT_EQ(first, height == 63 ? 3u : onFirst);
  }
}

TEST_F(QelGenTest, NewPageReportHeaderRangeAndOmittedLastFooter) {
  Rows(5);
  Show(Detail, Field("Name", Detail));
  Text(PageHead, "Title");
  Text(PageFoot, "Foot");
  Detail->SetNewPage(true);
  Strings texts = Texts(Generate());
  // The first record right after the page header, each later one on a page of its own.
  EXPECT_EQ(texts.size(), 15u);
  EXPECT_EQ(texts[1], "1:50,83:Row1");
  EXPECT_EQ(texts[4], "2:50,83:Row2");
  EXPECT_EQ(texts[13], "5:50,83:Row5");

  // Range 2 to 3 of five pages: two pages recorded, generation stopped when page 4 began.
  Page->PageSetup()->RangeStart = 2;
  Page->PageSetup()->RangeEnd = 3;
  texts = Texts(Generate());
  EXPECT_EQ(texts, (Strings{"1:50,63:Title", "1:50,83:Row2", "1:50,335:Foot", "2:50,63:Title", "2:50,83:Row3",
                            "2:50,335:Foot"}));
  EXPECT_TRUE(Page->Stop);
  EXPECT_EQ(Page->PageNumber(), 4);
  Page->PageSetup()->RangeStart = 0;
  Page->PageSetup()->RangeEnd = 0;

  // A visible report header takes a page of its own, without page header or footer.
  Detail->SetNewPage(false);
  Head->SetVisible(true);
  Head->SetBounds(0, 0, 300, 40);
  Text(Head, "Report");
  Page->SetOmitLastPgFt(true);
  texts = Texts(Generate());
  EXPECT_EQ(texts.front(), "1:50,63:Report");
  EXPECT_EQ(texts[1], "2:50,63:Title");
  EXPECT_EQ(texts.back(), "2:50,203:Row5");  // no footer on the last page
}

TEST_F(QelGenTest, AHiddenPageFooterKeepsItsStrip) {
  Rows(9);
  Show(Detail, Field("Name", Detail));
  Text(PageFoot, "Foot");
  PageFoot->OnPrintWhen = [](TQelBand*, bool& Print) { Print = false; };
  const Strings texts = Texts(Generate());
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("1:", 0) == 0; }), 8);
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "1:50,335:Foot"), texts.end());
}

// A wrapped, stretching label of 40 lines (13 pixels each) splits over three pages: each part fills
// the page down to the footer reserve; later parts start at the print origin + 1.
TEST_F(QelGenTest, StretchingLabelSplitsOverThreePages) {
  Rows(1);
  Detail->SetStretch(true);
  TQelvarlabel* text = Text(Detail, "", 0, 5);
  text->SetWrapText(true);
  for (Integer i = 1; i <= 40; ++i) text->Lines()->Add("Line " + std::to_string(i));
  Text(PageFoot, "Foot");
  const Strings texts = Texts(Generate());
  std::vector<Strings> pages(4);
  for (const std::string& t : texts) pages[static_cast<size_t>(t[0] - '0')].push_back(t);
  // Page 1: the detail at 68, the label 5 lower, its margin 2: (336 - 16 - 68 - 5 - 4) / 13 = 18 lines.
  ASSERT_EQ(pages[1].size(), 18u + 1);
  EXPECT_EQ(pages[1].front(), "1:50,75:Line 1");
  EXPECT_EQ(pages[1][17], "1:50,296:Line 18");
  EXPECT_EQ(pages[1].back(), "1:50,335:Foot");
  // Page 2 continues at the print origin + 1 + 2 with (336 - 16 - 68 - 4) / 13 = 19 lines; page 3
  // takes the last three.
  ASSERT_EQ(pages[2].size(), 19u + 1);
  EXPECT_EQ(pages[2].front(), "2:50,71:Line 19");
  EXPECT_EQ(pages[2][18], "2:50,305:Line 37");
  EXPECT_EQ(pages[3], (Strings{"3:50,71:Line 38", "3:50,84:Line 39", "3:50,97:Line 40", "3:50,335:Foot"}));
}

TEST_F(QelGenTest, GroupsBreakWithFootersOldAndHeadersNew) {
  for (auto [region, name] : std::vector<std::pair<const char*, const char*>>{
           {"East", "Ann"}, {"East", "Bob"}, {"West", "Cy"}, {"West", "Dee"}}) {
    Table->AddRow({Variant(name), Variant(region), Variant(10)});
  }
  TQelDBVar* region = Field("Region", Detail);
  TQelDBVar* name = Field("Name", Detail);
  TQelDBVar* amount = Field("Amount", Detail);
  auto* total = new TQelTotalvar(Holder.get());
  total->SetParent(Page);
  total->SetVariable(amount);
  total->SetUpdateLevel(Detail->Updatelevel());
  auto* group = new TQelGroup(Holder.get());
  group->SetParent(Page);
  group->SetVariable(region);
  TQelBand* header = NewBand("GroupHeader", false, 20);
  TQelBand* footer = NewBand("GroupFooter", false, 20);
  group->SetHeader(header);
  group->SetFooter(footer);
  Show(header, region);
  Show(footer, region);
  TQelvarlabel* sum = Text(footer, "", 100);
  sum->LabelPrintWhen = nullptr;
  // The footer shows the group's total through a handler reading the accumulator of its level.
  sum->OnBeforePrint = [&](TObject*) {
    sum->SetCaption(FloatToStr(total->Accumulator(footer->Updatelevel()->Index())->Calc()->Total));
  };
  Show(Detail, name);
  const Strings texts = Texts(Generate());
  const Strings expected{"1:50,83:East", "1:50,103:Ann", "1:50,133:Bob", "1:50,163:East", "1:150,163:20",
                         "1:50,183:West", "1:50,203:Cy", "1:50,233:Dee", "1:50,263:West", "1:150,263:20"};
  EXPECT_EQ(texts, expected);
}

TEST_F(QelGenTest, RepeatedGroupHeaderAndOverlays) {
  Rows(10);
  TQelDBVar* region = Field("Region", Detail);
  auto* group = new TQelGroup(Holder.get());
  group->SetParent(Page);
  group->SetVariable(region);
  TQelBand* header = NewBand("GroupHeader", false, 20);
  TQelBand* footer = NewBand("GroupFooter", false, 0);
  group->SetHeader(header);
  group->SetFooter(footer);
  header->SetNewPageRepeat(true);
  Text(header, "Region");
  Show(Detail, Field("Name", Detail));
  auto* first = new TQelOverlayBand(Holder.get());
  first->SetParent(Page);
  first->SetBounds(0, 0, 300, 20);
  first->SetUpdatelevel(PageHead->Updatelevel());
  first->SetTopOffset(10);
  first->SetLeftOffset(5);
  Text(first, "Under");
  auto* last = new TQelOverlayBand(Holder.get());
  last->SetParent(Page);
  last->SetBounds(0, 0, 300, 20);
  last->SetUpdatelevel(PageHead->Updatelevel());
  last->SetFirst(false);
  last->SetUseMargins(false);
  Text(last, "Over");
  const Strings texts = Texts(Generate());
  // Overlays: the first before anything else, from the margins; the last at the paper's corner.
  EXPECT_EQ(texts.front(), "1:55,73:Under");
  EXPECT_EQ(texts[1], "1:50,83:Region");
  EXPECT_EQ(texts[9], "1:2,15:Over");
  EXPECT_EQ(texts[10], "2:55,73:Under");
  // The group header is printed again on the next page, above the detail that broke the page.
  EXPECT_EQ(texts[11], "2:50,83:Region");
  EXPECT_EQ(texts[12], "2:50,103:Row8");
}

TEST_F(QelGenTest, NoDataHandlersAndNewPageRefusal) {
  Text(PageHead, "Title");
  Show(Detail, Field("Name", Detail));
  // No records: headers and footers only; with NoDataQuit nothing at all.
  EXPECT_EQ(Texts(Generate()), (Strings{"1:50,63:Title"}));
  Page->SetNoDataQuit(true);
  EXPECT_TRUE(Texts(Generate()).empty());
  Page->SetNoDataQuit(false);
  // A refusal of a new page that does not move y up is not a refusal.
  Rows(9);
  Integer asked = 0;
  Page->OnBeforeNewPage = [&](TQelPage*, bool& DoNewPage) {
    ++asked;
    DoNewPage = false;
  };
  const Strings texts = Texts(Generate());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(texts.back(), "2:50,83:Row9");
}

TEST_F(QelGenTest, SubDataBandPrintsItsRecordsForEachMaster) {
  Rows(2);
  TMemDataSet lines;
  lines.FieldDefs()->Add("Item", ftString, 10);
  for (const char* item : {"a", "b", "c"}) lines.AddRow({Variant(item)});
  auto* linesSource = new TDataSource(Holder.get());
  linesSource->SetDataSet(&lines);
  auto* data = new TQelSubDataBand(Holder.get());
  data->SetParent(Page);
  data->SetBand(Detail);
  data->SetBounds(0, 0, 300, 15);
  data->SetDataSource(linesSource);
  auto* dataLevel = new TQelLevel(Holder.get());
  dataLevel->SetParent(Page);
  data->SetUpdatelevel(dataLevel);
  auto* item = new TQelDBVar(Holder.get());
  item->SetParent(Page);
  item->SetDataSource(linesSource);
  item->SetDataField("Item");
  item->SetUpdateLevel(dataLevel);
  Show(data, item, 20);
  auto* head = new TQelDataHeadBand(Holder.get());
  head->SetParent(Page);
  head->SetBand(data);
  head->SetBounds(0, 0, 300, 10);
  head->SetUpdatelevel(dataLevel);
  Text(head, "Items", 20);
  Detail->SetBounds(0, 0, 300, 20);
  Show(Detail, Field("Name", Detail));
  const Strings texts = Texts(Generate());
  // Each master record: its data head, then one band per item (labels 17 high anchored at the bottom).
  const Strings expected{"1:50,83:Row1",  "1:70,103:Items", "1:70,113:a", "1:70,128:b", "1:70,143:c",
                         "1:50,158:Row2", "1:70,178:Items", "1:70,188:a", "1:70,203:b", "1:70,218:c"};
  EXPECT_EQ(texts, expected);
  EXPECT_FALSE(lines.Active());  // opened by the run, closed at its end
  delete linesSource;
}

// ==== labels ===========================================================================================

TEST_F(QelGenTest, LabelTextsFromLinesCaptionsAndRepeats) {
  Rows(3);
  Table->Rows[1].Values[1] = Variant("R");
  TQelvarlabel* single = Text(Detail, "", 0, 0);
  single->Lines()->Add("first");
  single->Lines()->Add("second");
  TQelvarlabel* region = Show(Detail, Field("Region", Detail), 100);
  region->SuppressRepeats = true;
  Detail->SetBounds(0, 0, 300, 20);
  const Strings texts = Texts(Generate());
  // Without a variable or caption: the first line; a repeated value is left blank.
  EXPECT_EQ(texts, (Strings{"1:50,83:first", "1:150,83:R", "1:50,103:first", "1:50,123:first"}));
}

TEST_F(QelGenTest, WrappedLabelWithoutStretchKeepsToItsHeight) {
  Rows(1);
  TQelvarlabel* wrapped = Text(Detail, "", 0, 0);
  wrapped->SetWrapText(true);
  wrapped->SetStretch(false);
  for (const char* line : {"one", "two", "three"}) wrapped->Lines()->Add(line);
  wrapped->SetBounds(0, 0, 200, 31);  // (31 - 4) / 13 = 2 lines
  TQelvarlabel* tiny = Text(Detail, "", 0, 40);
  tiny->SetWrapText(true);
  tiny->SetStretch(false);
  tiny->Lines()->Add("a");
  tiny->Lines()->Add("b");
  tiny->SetBounds(0, 40, 200, 5);  // at least one line
  const Strings texts = Texts(Generate());
  EXPECT_EQ(texts, (Strings{"1:50,70:one", "1:50,83:two", "1:50,110:a"}));
}

TEST_F(QelGenTest, AnchorsShadeLinesAndDividers) {
  TQelvarlabel label(nullptr);
  label.SetShade(spMedium);
  EXPECT_FALSE(label.Transparent());
  label.SetCaption("x");
  label.SetBounds(0, 0, 65, 17);
  label.SetAlignVertical(laCenterVert);
  label.Font()->SetHeight(-15);
  Output = std::make_unique<TOlmOutput>();
  Output->SetDestination(odPageFile);
  Output->BeginDoc();
  label.DrawOnCanvas(Output->Canvas.get(), TRect{10, 100, 75, 117}, 17);
  // A line 3 pixels high with a pen of 2 anchored at the bottom; a divider in a part 80 high.
  TQelLine line(nullptr);
  line.Pen()->SetWidth(2);
  line.SetBounds(0, 0, 40, 3);
  line.DrawOnCanvas(Output->Canvas.get(), TRect{0, 200, 40, 203}, 3);
  TQelVerticalDivider divider(nullptr);
  divider.SetDividerWidth(3);
  EXPECT_EQ(divider.Width(), 4);
  divider.DrawOnCanvas(Output->Canvas.get(), TRect{5, 301, 9, 302}, 80);
  Output->EndDoc();
  const std::string d = Output->PageFile->Dump();
  // laCenterVert: 100 + (17 - 20) div 2 = 99, text aligned at its top.
  EXPECT_NE(d.find("shade rect=(10,100,75,117) level=4"), std::string::npos) << d;
  EXPECT_NE(d.find("text x=12 y=99 text=\"x\""), std::string::npos) << d;
  EXPECT_NE(d.find("fill rect=(0,201,41,203)"), std::string::npos) << d;
  EXPECT_NE(d.find("fill rect=(5,300,8,380)"), std::string::npos) << d;
}

TEST_F(QelGenTest, PicturesStretchOrCentre) {
  TBitmap bitmap;
  bitmap.SetSize(40, 10);
  TQelImageLabel stretched(nullptr);
  stretched.Picture()->SetGraphic(&bitmap);
  stretched.SetStretch(true);
  stretched.SetBounds(0, 0, 100, 50);
  TQelImageLabel centred(nullptr);
  centred.Picture()->SetGraphic(&bitmap);
  centred.Center = true;
  centred.SetBounds(0, 0, 20, 6);
  EXPECT_EQ(centred.GetLabelText(), "Fill in variable.");
  Output = std::make_unique<TOlmOutput>();
  Output->SetDestination(odPageFile);
  Output->BeginDoc();
  stretched.DrawOnCanvas(Output->Canvas.get(), TRect{10, 10, 110, 60}, 50);
  centred.DrawOnCanvas(Output->Canvas.get(), TRect{200, 100, 220, 106}, 6);
  Output->EndDoc();
  const std::string d = Output->PageFile->Dump();
  // The stretched picture fills its rectangle whatever its ratio; the centred one, larger than the
  // control, moves up and left by half the difference.
  // A bitmap goes to the page file as the bitmap file it is.
  EXPECT_NE(d.find("stretchbitmap rect=(10,10,110,60)"), std::string::npos) << d;
  EXPECT_NE(d.find("bitmap x=190 y=98"), std::string::npos) << d;
}

// Each new page hands the handler the output it is recorded on; a setup it changes reaches the
// page being started and stays for the pages after it.
TEST_F(QelGenTest, NewPageTakesTheSetupTheHandlerGives) {
  Rows(30);
  Show(Detail, Field("Name", Detail));
  std::vector<Integer> calls;
  Page->OnNewPage = [&](TQelGrouppage* P, TOlmOutput* O, Integer Number) {
    EXPECT_EQ(P, Page);
    EXPECT_EQ(O, Output.get());
    calls.push_back(Number);
    if (Number == 2) Page->PageSetup()->SetCopies(3);
  };
  const std::string dump = Generate();
  EXPECT_EQ(calls, (std::vector<Integer>{2, 3, 4}));
  std::vector<std::string> setups;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);)
    if (line.find("setup ") != std::string::npos) setups.push_back(line.substr(line.find("setup ")));
  // The file's own setup, then one per page: three copies from page 2 on.
  const std::string before = "setup setup=L=16 0:1 1:1 6:1 9:1", after = "setup setup=L=20 0:1 1:1 5:3 6:1 9:1";
  EXPECT_EQ(setups, (std::vector<std::string>{"setup L=16 0:1 1:1 6:1 9:1", before, after, after, after}));
}

// A list shaped like the board's quick list: landscape Letter, a title, a picture and seven column
// titles over a line in the page header, one band per row with seven field labels and a line, the
// page number in the page footer. Every row prints once and in order, the header on every page, the
// pages numbered 1 to n; a filtered table gives only the rows it accepts.
TEST_F(QelGenTest, QuickListOverTwoHundredRows) {
  Page->PageSetup()->SetSize(psCustom);
  Page->PageSetup()->SetWidth(11);
  Page->PageSetup()->SetHeight(8.5);
  PageHead->SetBounds(0, 0, 960, 60);
  Detail->SetBounds(0, 0, 960, 18);
  PageFoot->SetBounds(0, 0, 960, 20);
  const char* extra[] = {"Phone", "InTime", "OutTime", "Note"};
  for (const char* f : extra) Table->FieldDefs()->Add(f, ftString, 20);
  for (Integer i = 1; i <= 200; ++i)
    Table->AddRow({Variant("Row" + std::to_string(i)), Variant("R"), Variant(i), Variant("555"), Variant("8:00"),
                   Variant("17:00"), Variant("n")});
  Text(PageHead, "In/Out Board");
  TBitmap bitmap;
  bitmap.SetSize(20, 20);
  auto* picture = new TQelImageLabel(Holder.get());
  picture->SetParent(PageHead);
  picture->Picture()->SetGraphic(&bitmap);
  picture->SetBounds(900, 0, 20, 20);
  const char* columns[] = {"Name", "Region", "Amount", "Phone", "InTime", "OutTime", "Note"};
  for (Integer c = 0; c < 7; ++c) {
    Text(PageHead, std::string("Title") + columns[c], 130 * c, 40)->SetBounds(130 * c, 40, 120, 17);
    Show(Detail, Field(columns[c], Detail), 130 * c)->SetBounds(130 * c, 0, 120, 17);
  }
  for (TQelBand* band : {PageHead, Detail}) {
    auto* line = new TQelLine(Holder.get());
    line->SetParent(band);
    line->SetBounds(0, band->Height() - 1, 900, 1);
  }
  auto* number = new TQelPageVar(Holder.get());
  number->SetParent(Page);
  number->SetUpdateLevel(PageHead->Updatelevel());
  Show(PageFoot, number, 800)->SetBounds(800, 0, 60, 17);

  const auto check = [&](const std::vector<Integer>& Expected) {
    const Strings texts = Texts(Generate());
    std::vector<Integer> rows;
    std::map<Integer, Integer> titles, numbers;
    Integer pages = 0;
    for (const std::string& t : texts) {
      const Integer page = std::stoi(t.substr(0, t.find(':')));
      const std::string text = t.substr(t.rfind(':') + 1);
      pages = std::max(pages, page);
      if (text.rfind("Row", 0) == 0) rows.push_back(std::stoi(text.substr(3)));
      if (text == "In/Out Board") ++titles[page];
      if (text == std::to_string(page) && t.find(":850,") != std::string::npos) ++numbers[page];
    }
    EXPECT_EQ(rows, Expected);
    EXPECT_GT(pages, 1);
    for (Integer p = 1; p <= pages; ++p) {
      EXPECT_EQ(titles[p], 1) << p;
      EXPECT_EQ(numbers[p], 1) << p;
    }
    return pages;
  };
  std::vector<Integer> all(200);
  for (Integer i = 0; i < 200; ++i) all[static_cast<size_t>(i)] = i + 1;
  const Integer pages = check(all);
  Table->SetOnFilterRecord([](TDataSet* D, bool& Accept) { Accept = D->FieldByName("Amount")->AsInteger() % 3 == 0; });
  Table->SetFiltered(true);
  std::vector<Integer> third;
  for (Integer i = 3; i <= 200; i += 3) third.push_back(i);
  EXPECT_LT(check(third), pages);
}

// ==== the report run ==================================================================================

class QelRunTest : public QelGenTest {
 protected:
  void SetUp() override {
    QelGenTest::SetUp();
    Dir = testsupport::MakeTestFolder("qelrun");
    // Printed jobs go into the test's folder: a job's file is named by the first free number, and
    // another test process printing into a shared folder meanwhile could take a number freed here.
    SetDefaultPdfPath(Dir + "/");
    Report = new TQelReport(Holder.get());
    Page->SetParent(Report);
    Report->Prompt = false;
    Report->SuppressStatus = true;
    // A size of its own, kept whatever the printer's paper is.
    Page->PageSetup()->SetSize(psCustom);
    Page->PageSetup()->SetWidth(4);
    Page->PageSetup()->SetHeight(4);
    Rows(12);
    Text(PageHead, "Title");
    Show(Detail, Field("Name", Detail));
    Text(PageFoot, "Foot");
    Report->OnBeforePrint = [this](TQelReport*) { Log.push_back("before"); };
    Report->OnAfterPrint = [this](TQelReport*) { Log.push_back("after"); };
  }
  void TearDown() override {
    QelGenTest::TearDown();
    SetDefaultPdfPath("");
    testsupport::RemoveTestFolder(Dir);
  }
  std::string Reloaded(const std::string& Name) {
    TOlmOlmFile file;
    file.LoadFromFile(Name);
    return file.Dump();
  }
  std::vector<TOlmViewer*> Viewers() {
    std::vector<TOlmViewer*> out;
    for (Integer i = 0; i < Application->ComponentCount(); ++i)
      if (auto* v = dynamic_cast<TOlmViewer*>(Application->Components(i))) out.push_back(v);
    return out;
  }
  std::string Dir;
  TQelReport* Report = nullptr;
};

TEST_F(QelRunTest, FileRunOneAndTwoPasses) {
  const Strings direct = Texts(Generate());
  Page->PageSetup()->Destination = destFile;
  Page->SetOlmFileName(Dir + "/list.olm");
  Page->SetDescription("Quick list");
  Report->Run();
  EXPECT_FALSE(Report->Running());
  EXPECT_EQ(Texts(Reloaded(Dir + "/list.olm")), direct);
  EXPECT_EQ(Log, (Strings{"before", "after"}));
  EXPECT_EQ(Page->TotalPages(), 2);

  // Two passes: the events twice, the data started again, the page count kept for pass 2.
  Log.clear();
  Page->SetTwoPass(true);
  Integer starts = 0;
  Page->OnUpdateStatus = nullptr;
  Report->OnBeforePrint = [&](TQelReport*) {
    Log.push_back("before " + std::to_string(Page->TotalPages()));
    ++starts;
  };
  Page->SetOlmFileName(Dir + "/two.olm");
  Page->SetTotalPages(7);
  Report->Run();
  // Pass 2 starts knowing the count of pass 1, which recorded nothing.
  EXPECT_EQ(Log, (Strings{"before 7", "after", "before 2", "after"}));
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(Texts(Reloaded(Dir + "/two.olm")), direct);
  EXPECT_EQ(Page->TotalPages(), 2);
  EXPECT_FALSE(Table->Active());  // the run opened it and closed it again
}

TEST_F(QelRunTest, PromptRefusedGeneratesNothing) {
  Report->Prompt = true;
  Page->PageSetup()->Destination = destFile;
  Page->SetOlmFileName(Dir + "/no.olm");
  Integer asked = 0;
  Report->OnPromptPrint = [&](TQelPage* P, bool& Result) {
    ++asked;
    EXPECT_EQ(P, Page);
    EXPECT_FALSE(Result);
  };
  Report->Run();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(Log.empty());
  EXPECT_FALSE(FileExists(Dir + "/no.olm"));
  // A handler that raises refuses too.
  Report->OnPromptPrint = [](TQelPage*, bool&) { throw Exception("no"); };
  Report->Run();
  EXPECT_TRUE(Log.empty());
}

TEST_F(QelRunTest, FileNamesEmptyOrInAMissingFolder) {
  Page->PageSetup()->Destination = destFile;
  Report->Run();  // no name: the run completes and writes nothing
  EXPECT_EQ(Log, (Strings{"before", "after"}));
  EXPECT_FALSE(Report->Running());
  Page->SetOlmFileName(Dir + "/missing/list.olm");
  Dialogs->Expect("*", mrOk);
  Report->Run();
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_FALSE(Report->Running());
  EXPECT_TRUE(Application->ExceptionLog.empty());  // not the program's exception handler
  Page->SetOlmFileName(Dir + "/list.olm");
  Report->Run();
  EXPECT_TRUE(FileExists(Dir + "/list.olm"));
}

TEST_F(QelRunTest, ScreenRunLeavesThePreviewOpen) {
  Page->PageSetup()->Destination = destScreen;
  Page->PageSetup()->PreviewSettings->ModalPreview = mpNonModal;
  Report->Run();
  EXPECT_FALSE(Report->Running());
  TOlmViewer* viewer = nullptr;
  for (Integer i = 0; i < Application->ComponentCount(); ++i)
    if (auto* v = dynamic_cast<TOlmViewer*>(Application->Components(i))) viewer = v;
  ASSERT_NE(viewer, nullptr);
  EXPECT_FALSE(viewer->Generating());
  ASSERT_NE(viewer->Current()->PageFile(), nullptr);
  EXPECT_EQ(viewer->Current()->PageFile()->PageCount(), 2);
  // The form holding the report goes first; the preview closes safely afterwards.
  Holder.reset();
  viewer->Close();
  Application->ProcessMessages();
}

TEST_F(QelRunTest, PrinterRunWritesThePdf) {
  Page->PageSetup()->Destination = destPrinter;
  PageHead->SetBorderType(btSingle);
  Dialogs->Expect("The report was written to *", mrOk);
  Report->Run();
  EXPECT_FALSE(Report->Running());
  const Strings pages = olmtest::PdfPages(Printer()->OutputFileName());
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].substr(0, 9), "TitleRow1");
  // At 96 dots per inch a report pixel is a dot: the page header's frame runs from the margins
  // (48, 48) to the right margin and 20 down, blank inside right of the title.
  const olmtest::GreyPage page = olmtest::RenderPdfPage(Printer()->OutputFileName(), 1, 96);
  ASSERT_EQ(page.Width, 384);
  ASSERT_EQ(page.Height, 384);
  const auto dark = [&](Integer X, Integer Y) { return page.At(X, Y) < 128; };
  for (const auto& [x, y] : std::vector<std::pair<Integer, Integer>>{{150, 48}, {150, 68}, {48, 58}, {335, 58}})
    EXPECT_TRUE(dark(x, y)) << x << "," << y << ": " << int(page.At(x, y));
  for (const auto& [x, y] : std::vector<std::pair<Integer, Integer>>{{150, 44}, {150, 58}, {150, 72}, {44, 58}, {339, 58}})
    EXPECT_FALSE(dark(x, y)) << x << "," << y << ": " << int(page.At(x, y));
}

TEST_F(QelRunTest, AReportWithoutAPageOrAlreadyRunningDoesNothing) {
  TQelReport empty(nullptr);
  empty.Run();
  EXPECT_FALSE(empty.Running());
  Page->PageSetup()->Destination = destFile;
  Integer inner = 0;
  Report->OnBeforePrint = [&](TQelReport* R) {
    ++inner;
    R->Run();  // a second Run inside the first returns at once
  };
  Report->Run();
  EXPECT_EQ(inner, 1);
}

}  // namespace

namespace {

// A rich-text run writes its bands as RTF paragraphs: labels in anchor order with their tab stops,
// rows for wrapped lines, no page breaks but the one a NewPage band asks for, page events silent.
TEST_F(QelRunTest, RichTextRunWritesTheRtfFile) {
  Table->Rows.clear();
  Rows(2);
  Page->SetOutputType(otRichText);
  Page->SetRtfFile(Dir + "/list.rtf");
  Page->PageSetup()->Destination = destFile;
  Detail->SetNewPage(true);
  // Amount right-aligned ending at 2 inches, written after Name though placed first.
  TQelvarlabel* amount = Show(Detail, Field("Amount", Detail), 96);
  amount->SetBounds(96, 0, 96, 17);
  amount->SetAlignHorizontal(laRight);
  TQelvarlabel* hidden = Text(Detail, "not in rtf", 10);
  hidden->SetRtfPrint(false);
  // A second row, in a bold underlined face of its own: the tab before it is not underlined.
  TQelvarlabel* note = Text(Detail, "note", 48);
  note->SetRow(1);
  note->Font()->SetName("Arial");
  note->Font()->SetSize(10);
  note->Font()->SetStyle(TFontStyles{fsBold, fsUnderline});
  // Two wrapped lines, the first cut in two by a tab, centred.
  TQelvarlabel* wrapped = Text(Foot, "", 0);
  Foot->SetVisible(true);
  Foot->SetBounds(0, 0, 300, 20);
  Foot->SetBorderType(btUnderLine);
  wrapped->Lines()->SetText("a\tb\r\nc");
  wrapped->SetWrapText(true);
  wrapped->SetAlignHorizontal(laCenter);
  PageFoot->SetBorderType(btSingle);
  Integer pageEvents = 0;
  Page->OnBeforeNewPage = [&](TQelPage*, bool&) { ++pageEvents; };
  Page->OnNewPage = [&](TQelGrouppage*, TOlmOutput*, Integer) { ++pageEvents; };
  Report->Run();
  EXPECT_FALSE(Report->Running());
  EXPECT_EQ(pageEvents, 0);
  EXPECT_EQ(Log, (Strings{"before", "after"}));
  const std::vector<Byte> bytes = ReadFileBytes(Dir + "/list.rtf");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "{\\rtf1\\ansi {\\fonttbl{\\f1\\fnil\\fcharset0\\fprq0 MS Sans Serif;}{\\f2\\fnil\\fcharset0\\fprq0 Arial;}}"
            "\\paperw5760\\paperh5760\\psz256\\margl720\\margr720\\margt720\\margb720 "
            "\\pard\\plain \\f1\\fs16 "
            // page header
            "\\pard\\f1\\fs16 \\tx0 \\tab Title\\par "
            // first record: two rows, the note in its own font group
            "\\pard\\f1\\fs16 \\tx0 \\tqr\\tx2880 \\tab Row1\\tab 1\\par "
            "\\pard\\f1\\fs16 \\tx720 {\\f2\\fs20\\b \\tab }{\\f2\\fs20\\b\\ul note\\par "
            // second record on a new page
            "}\\pard \\page\\f1\\fs16 \\tx0 \\tqr\\tx2880 \\tab Row2\\tab 2\\par "
            "\\pard\\f1\\fs16 \\tx720 {\\f2\\fs20\\b \\tab }{\\f2\\fs20\\b\\ul note\\par "
            // report footer, underlined: the wrapped lines, tab stops centred on each piece
            "}\\pard\\brdrb\\brdrs \\f1\\fs16 \\tqc\\tx75 \\tqc\\tx795 \\tab a\\tab b\\par "
            "\\pard\\brdrb\\brdrs \\f1\\fs16 \\tqc\\tx1500 \\tab c\\par "
            // page footer, boxed, closed by an empty paragraph
            "\\pard\\box\\brdrs \\f1\\fs16 \\tx0 \\tab Foot\\par \\pard\\f1\\fs16 \\par }");
}

// An RTF file that cannot be made ends the run with an error box, not the program's handler.
TEST_F(QelRunTest, RichTextFileInAMissingFolder) {
  Page->SetOutputType(otRichText);
  Page->SetRtfFile(Dir + "/missing/list.rtf");
  Dialogs->Expect("*", mrOk);
  Report->Run();
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_FALSE(Report->Running());
  EXPECT_TRUE(Application->ExceptionLog.empty());
  Page->SetRtfFile(Dir + "/list.rtf");
  Report->Run();
  EXPECT_TRUE(FileExists(Dir + "/list.rtf"));
}

// With Prompt the destination dialog asks first: cancelled, nothing runs; answered with the
// printer, the report prints.
TEST_F(QelRunTest, DestinationDialogCancelledOrAnswered) {
  Report->Prompt = true;
  const auto dialog = [] {
    TQelReportDestination* found = nullptr;
    for (Integer i = 0; i < Application->ComponentCount(); ++i)
      if (auto* d = dynamic_cast<TQelReportDestination*>(Application->Components(i))) found = d;
    return found;
  };
  bool shown = false;
  TGuiDriver::RunInLoop([&] {
    shown = dialog() != nullptr;
    TGuiDriver::Click(dialog()->btnCancel);
  });
  Report->Run();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(Log.empty());
  EXPECT_FALSE(Report->Running());

  TGuiDriver::RunInLoop([&] {
    TGuiDriver::Click(dialog()->goPrinter);
    TGuiDriver::Click(dialog()->btnPrint);
  });
  Dialogs->Expect("The report was written to *", mrOk);
  Report->Run();
  EXPECT_EQ(Log, (Strings{"before", "after"}));
  EXPECT_EQ(olmtest::PdfPages(Printer()->OutputFileName()).size(), 2u);
}

const char* const AbortQuestion =
    "Yes      - Discard Report\rNo       - Retain partial report\rCancel - Continue generating report";

// Closing the status window during generation asks whether to abort: No keeps the pages made so
// far, Yes discards the report.
TEST_F(QelRunTest, AbortFromTheStatusWindow) {
  Report->SuppressStatus = false;
  Page->PageSetup()->Destination = destFile;
  const char* question = AbortQuestion;
  for (const auto& [answer, keep] : {std::pair{mrNo, true}, std::pair{mrYes, false}}) {
    SCOPED_TRACE(keep);
    const std::string name = Dir + (keep ? "/kept.olm" : "/gone.olm");
    Page->SetOlmFileName(name);
    Integer printed = 0;
    Detail->OnBeforePrint = [&, answer = answer](TQelBand*) {
      if (++printed != 3) return;
      ASSERT_NE(Report->StatusWindow(), nullptr);
      Dialogs->Expect(question, answer);
      Report->StatusWindow()->Close();
    };
    Report->Run();
    EXPECT_FALSE(Report->Running());
    EXPECT_EQ(printed, 3);
    EXPECT_EQ(Dialogs->Pending(), 0u);
    if (keep) {
      const Strings texts = Texts(Reloaded(name));
      EXPECT_EQ(texts.back(), "1:50,143:Row3");
    } else {
      EXPECT_FALSE(FileExists(name));
    }
  }
}

// A modal preview: the status window shows while the pages are made, the preview opens modally
// only once they are, and Run returns after it closes. Abort No shows the pages made so far, Yes
// frees the preview without showing it.
TEST_F(QelRunTest, ModalPreviewOpensAfterGeneration) {
  Report->SuppressStatus = false;
  Page->PageSetup()->Destination = destScreen;
  Page->PageSetup()->PreviewSettings->ModalPreview = mpModal;
  struct Case {
    TModalResult Answer;  // mrNone: no abort
    Integer Pages;        // in the modal preview; 0: never shown
  };
  for (const Case& c : {Case{mrNone, 2}, Case{mrNo, 1}, Case{mrYes, 0}}) {
    SCOPED_TRACE(c.Answer);
    Log.clear();
    Integer printed = 0;
    bool statusShown = true, previewHidden = true;
    Detail->OnBeforePrint = [&](TQelBand*) {
      statusShown = statusShown && Report->StatusWindow() && Report->StatusWindow()->Visible();
      for (TOlmViewer* v : Viewers()) previewHidden = previewHidden && !v->Visible();
      if (++printed == 3 && c.Answer != mrNone) {
        Dialogs->Expect(AbortQuestion, c.Answer);
        Report->StatusWindow()->Close();
      }
    };
    Integer shownPages = 0, shown = 0;
    Strings logWhenShown;
    Application->OnLoopTurn = [&] {
      const std::vector<TCustomForm*> stack = TGuiDriver::ModalStack();
      auto* viewer = stack.empty() ? nullptr : dynamic_cast<TOlmViewer*>(stack.back());
      if (!viewer || viewer->ModalResult() != mrNone) return;
      ++shown;
      shownPages = viewer->Current()->PageFile() ? viewer->Current()->PageFile()->PageCount() : -1;
      logWhenShown = Log;
      TGuiDriver::CloseModal(mrOk);
    };
    Report->Run();
    Application->OnLoopTurn = nullptr;
    EXPECT_FALSE(Report->Running());
    EXPECT_TRUE(statusShown);
    EXPECT_TRUE(previewHidden);
    EXPECT_EQ(printed, c.Answer == mrNone ? 12 : 3);
    EXPECT_EQ(shown, c.Pages > 0 ? 1 : 0);
    EXPECT_EQ(shownPages, c.Pages);
    // The pass ends only after the preview closed.
    if (c.Pages > 0) {
      EXPECT_EQ(logWhenShown, Strings{"before"});
    }
    EXPECT_EQ(Log, (Strings{"before", "after"}));
    EXPECT_TRUE(Viewers().empty());
    EXPECT_EQ(Dialogs->Pending(), 0u);
  }
}

// The abort question while the recorded pages print: No stops after the page being printed and
// keeps those printed; Yes discards the job and leaves no file. The next run prints every page.
TEST_F(QelRunTest, AbortWhilePrinting) {
  Report->SuppressStatus = false;
  Page->PageSetup()->Destination = destPrinter;
  Table->Rows.clear();
  Rows(40);  // five pages
  for (const TModalResult answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    bool asked = false;
    Application->OnLoopTurn = [&] {
      TFormPrintStatus* status = Report->StatusWindow();
      if (asked || !status || status->lbWait->Caption() != "Printing, Please Wait..." ||
          Report->PagesGenerated() != 2)
        return;
      asked = true;
      EXPECT_TRUE(Printer()->Printing());
      Dialogs->Expect(AbortQuestion, answer);
      if (answer == mrNo) Dialogs->Expect("The report was written to *", mrOk);
      status->Close();
    };
    Report->Run();
    Application->OnLoopTurn = nullptr;
    EXPECT_TRUE(asked);
    EXPECT_FALSE(Report->Running());
    EXPECT_FALSE(Printer()->Printing());
    EXPECT_EQ(Dialogs->Pending(), 0u);
    const std::string pdf = Printer()->OutputFileName();
    if (answer == mrNo) {
      const Strings pages = olmtest::PdfPages(pdf);
      ASSERT_EQ(pages.size(), 2u);
      EXPECT_EQ(pages[1].substr(0, 10), "TitleRow9R");
    } else {
      EXPECT_FALSE(FileExists(pdf)) << pdf;
    }
  }
  Dialogs->Expect("The report was written to *", mrOk);
  Report->Run();
  EXPECT_EQ(olmtest::PdfPages(Printer()->OutputFileName()).size(), 5u);
}

// A preview shown while its pages are made counts them as they come, and a run stopped from it
// says how many pages it kept: a long report shows its progress, not "Page: 1/0" until the end.
TEST_F(QelRunTest, ThePreviewCountsThePagesAsTheyAreMadeAndAfterAStop) {
  Page->PageSetup()->Destination = destScreen;
  Page->PageSetup()->PreviewSettings->ModalPreview = mpNonModal;
  Rows(40);
  std::vector<std::string> counters;
  Detail->OnBeforePrint = [&](TQelBand*) {
    if (!Viewers().empty()) counters.push_back(Viewers().at(0)->PageNum->Caption());
  };
  Report->Run();
  ASSERT_EQ(Viewers().size(), 1u);
  TOlmViewer* viewer = Viewers().at(0);
  const Integer pages = viewer->Current()->PageCount();
  ASSERT_GT(pages, 3);
  // The last row is printed on the last page, before the run ends.
  ASSERT_FALSE(counters.empty());
  EXPECT_EQ(counters.back(), "Page: 1/" + std::to_string(pages));
  viewer->Close();
  Application->ProcessMessages();

  // Stopped on the third page: the window keeps and counts the pages made so far.
  counters.clear();
  bool stopped = false;
  Detail->OnBeforePrint = [&](TQelBand*) {
    if (!stopped && Page->PageNumber() == 3) {
      stopped = true;
      Viewers().at(0)->StopClick(nullptr);
    }
  };
  Report->Run();
  ASSERT_EQ(Viewers().size(), 1u);
  viewer = Viewers().at(0);
  EXPECT_FALSE(viewer->Generating());
  const Integer kept = viewer->Current()->PageCount();
  EXPECT_GE(kept, 2);
  EXPECT_LT(kept, pages);
  EXPECT_EQ(viewer->PageNum->Caption(), "Page: 1/" + std::to_string(kept));
  viewer->Close();
  Application->ProcessMessages();
}

// What acts on a run from its message loop: closing the preview stops generation and the window
// keeps the pages made; another report runs whole inside the first one's loop; the application
// ending discards the run.
TEST_F(QelRunTest, ThePreviewClosedAnotherReportAndTheEndOfTheProgramDuringARun) {
  Page->PageSetup()->Destination = destScreen;
  Page->PageSetup()->PreviewSettings->ModalPreview = mpNonModal;
  Integer printed = 0;
  Detail->OnBeforePrint = [&](TQelBand*) {
    if (++printed == 3) Viewers().at(0)->Close();
  };
  Report->Run();
  EXPECT_FALSE(Report->Running());
  EXPECT_EQ(printed, 3);
  EXPECT_EQ(Log, (Strings{"before", "after"}));
  Application->ProcessMessages();
  EXPECT_TRUE(Viewers().empty());

  // A second report, its page holding only a detail band, with data of its own, run from the first
  // one's message loop.
  TQelReport* other = new TQelReport(Holder.get());
  auto* otherPage = new TQelGrouppage(Holder.get());
  otherPage->SetParent(other);
  other->Prompt = false;
  other->SuppressStatus = true;
  otherPage->PageSetup()->Destination = destFile;
  otherPage->SetOlmFileName(Dir + "/other.olm");
  TMemDataSet otherTable;
  otherTable.FieldDefs()->Add("Name", ftString, 30);
  otherTable.AddRow({Variant("Other")});
  auto* otherSource = new TDataSource(Holder.get());
  otherSource->SetDataSet(&otherTable);
  otherPage->SetDataSource(otherSource);
  auto* otherDetail = new TQelBand(Holder.get());
  otherDetail->SetBounds(0, 0, 300, 20);
  otherDetail->SetParent(otherPage);
  otherPage->SetDetail(otherDetail);
  auto* otherLabel = new TQelvarlabel(Holder.get());
  otherLabel->SetParent(otherDetail);
  otherLabel->SetCaption("Other");
  Log.clear();
  printed = 0;
  Detail->OnBeforePrint = [&](TQelBand*) { ++printed; };
  Page->PageSetup()->Destination = destFile;
  Page->SetOlmFileName(Dir + "/first.olm");
  bool inner = false;
  TGuiDriver::RunInLoop([&] {
    inner = Report->Running();
    other->Run();
    EXPECT_FALSE(other->Running());
  });
  Report->Run();
  EXPECT_TRUE(inner);
  EXPECT_EQ(printed, 12);
  EXPECT_EQ(Texts(Reloaded(Dir + "/first.olm")).size(), 2u + 12 + 2);  // title, rows and foot on two pages
  EXPECT_NE(Reloaded(Dir + "/other.olm").find("Other"), std::string::npos);
  otherSource->SetDataSet(nullptr);

  // The program ends during the run: the run stops at its next step and saves nothing.
  Log.clear();
  printed = 0;
  Page->SetOlmFileName(Dir + "/ended.olm");
  Detail->OnBeforePrint = [&](TQelBand*) {
    if (++printed == 3) Application->Terminate();
  };
  Report->Run();
  EXPECT_FALSE(Report->Running());
  EXPECT_EQ(printed, 3);
  EXPECT_EQ(Log, (Strings{"before", "after"}));
  EXPECT_FALSE(FileExists(Dir + "/ended.olm"));
}

// The status window takes over the page's status handler for the run; with SuppressStatus none is
// shown and the form's handler hears every step. AutoRun runs the report once its form is loaded.
TEST_F(QelRunTest, SuppressStatusAndAutoRun) {
  Page->PageSetup()->Destination = destFile;
  for (const bool suppress : {false, true}) {
    SCOPED_TRACE(suppress);
    Report->SuppressStatus = suppress;
    std::vector<Integer> kinds;
    Page->OnUpdateStatus = [&](TQelPage*, Byte Kind) { kinds.push_back(Kind); };
    bool statusShown = false;
    Detail->OnBeforePrint = [&](TQelBand*) { statusShown = statusShown || Report->StatusWindow() != nullptr; };
    Report->Run();
    EXPECT_EQ(statusShown, !suppress);
    if (suppress) {
      ASSERT_FALSE(kinds.empty());
      EXPECT_EQ(kinds.front(), qsStarted);
      EXPECT_EQ(kinds.back(), qsEnded);
    } else {
      EXPECT_TRUE(kinds.empty());
    }
  }
  Page->OnUpdateStatus = nullptr;
  Detail->OnBeforePrint = nullptr;
  Log.clear();
  Page->SetOlmFileName(Dir + "/auto.olm");
  Report->AutoRun = true;
  Holder->BeginLoading();
  Holder->EndLoading();
  EXPECT_EQ(Log, (Strings{"before", "after"}));
  EXPECT_TRUE(FileExists(Dir + "/auto.olm"));
}

}  // namespace
