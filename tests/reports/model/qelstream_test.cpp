// Report components as stored: their published properties with their defaults, the defined
// properties written and read back through the filer, and fonts brought to the report's resolution
// when a loaded report starts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "framework/gui/GuiTestSupport.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/TypInfo.h"
#include "reports/model/QelCtrl.h"
#include "reports/model/QelRep.h"

namespace {

// Builds the smallest nested report: report, page, band, label, each the parent of the next.
// Holder owns all four, so the raw pointers are valid until it is reset and must not be deleted
// one by one.
class QelStreamTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Holder = std::make_unique<TComponent>(nullptr);
    Report = new TQelReport(Holder.get());
    Page = new TQelGrouppage(Holder.get());
    Page->SetParent(Report);
    Band = new TQelBand(Holder.get());
    Band->SetParent(Page);
    Label = new TQelvarlabel(Holder.get());
    Label->SetParent(Band);
  }
  void TearDown() override {
    // The components go while the GUI environment still exists; the base teardown follows.
    Holder.reset();
    GuiTest::TearDown();
  }
  std::unique_ptr<TComponent> Holder;
  TQelReport* Report = nullptr;
  TQelGrouppage* Page = nullptr;
  TQelBand* Band = nullptr;
  TQelvarlabel* Label = nullptr;
};

// Writes From's defined properties, lets Edit change the stored bytes, reads them into To.
void RoundTrip(TPersistent& From, TPersistent& To, const std::function<void(std::string&)>& Edit = {}) {
  TMemoryStream m;
  {
    TWriter w(&m);
    w.WriteDefinedProperties(&From);
  }
  // Edit works on a copy in a string and the result goes into a fresh stream, so an edit may also
  // change the length. Without an Edit the bytes pass through unchanged.
  std::string bytes(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
  if (Edit) Edit(bytes);
  TMemoryStream in;
  in.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // Filling the stream leaves its position at the end, so it is rewound for the reader.
  in.SetPosition(0);
  TReader r(&in);
  r.ReadDefinedProperties(&To);
}

// Copies every published property of a simple kind that From stores onto To.
void CopyStored(TObject& From, TObject& To) {
  // The property list comes from From alone, and each entry is applied to To as well, so To has to
  // be of the same class.
  for (const TPropInfo* p : GetPropList(From.ClassInfo())) {
    if (p->Kind == tkClass || p->Kind == tkMethod || p->IsReadOnly()) continue;
    // A property without a Stored function is copied whatever its value. One that reports itself
    // as not stored is skipped, so To keeps its own value; the result matches From only if To is
    // fresh.
    if (p->Stored && !p->Stored(&From)) continue;
    p->Set(&To, p->Get(&From));
  }
}

TEST_F(QelStreamTest, PublishedPropertiesWithTheirDefaults) {
  struct Case {
    TObject* Object;
    const char* Name;
    Int64 Default, Other;
  };
  const Case cases[] = {
      {Page, "TwoPass", 0, 1},          {Page, "ClipLabels", 0, 1},       {Page, "BorderType", btNone, btSingle},
      {Page, "OutputType", otNormal, otRichText}, {Page, "DataRange", drAllRecords, drSingleRecord},
      {Page, "OmitLastPgFt", 0, 1},     {Page, "CloseDataSources", 1, 0}, {Page, "NoDataQuit", 0, 1},
      {Page, "NoRecordCount", 0, 1},    {Page, "GroupPageBreaks", 0, 1},  {Band, "Stretch", 0, 1},
      {Band, "NewPage", 0, 1},          {Band, "NewPageRepeat", 0, 1},    {Band, "KeepTogether", 0, 1},
      {Band, "Shade", spNone, spLight}, {Label, "Row", 0, 2},            {Label, "RtfPrint", 1, 0},
      {Label, "AlignVertical", laBottom, laTop}, {Label, "AlignHorizontal", laLeft, laRight},
      {Label, "BorderMargin", 2, 5},    {Label, "WrapHeightPercent", 100, 150}, {Label, "SuppressRepeats", 0, 1},
      {Label, "Transparent", 1, 0},     {Label, "ClipType", ctDefault, ctClip}};
  // The objects are shared by the rows and no value is put back. A setter that also moved a
  // property of a later row would therefore make that row's default check fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(IsPublishedProp(c.Object, c.Name));
    const TPropInfo* info = GetPropInfo(c.Object, c.Name);
    EXPECT_EQ(GetOrdProp(c.Object, c.Name), c.Default);
    // Guards the calls to Stored below, which need a function to call.
    ASSERT_TRUE(info->Stored);
    EXPECT_FALSE(info->Stored(c.Object));
    SetOrdProp(c.Object, c.Name, c.Other);
    EXPECT_EQ(GetOrdProp(c.Object, c.Name), c.Other);
    EXPECT_TRUE(info->Stored(c.Object));
  }

  // References by component, strings, objects and events.
  auto* detail = new TQelBand(Holder.get());
  detail->SetParent(Page);
  // A reference to another component is set by name like a value, and the page must return the
  // very same band.
  SetObjectProp(Page, "Detail", detail);
  EXPECT_EQ(Page->Detail(), detail);
  SetStrProp(Page, "RtfFile", "out.rtf");
  EXPECT_EQ(Page->RtfFile(), "out.rtf");
  SetStrProp(Label, "Caption", "Name");
  EXPECT_EQ(Label->Caption(), "Name");
  // Lines and ReserveSpace are objects held by their component. The property returns that object
  // itself, so setting BandCount through it changes the band.
  EXPECT_EQ(GetObjectProp(Label, "Lines"), Label->Lines());
  EXPECT_EQ(GetObjectProp(Band, "ReserveSpace"), Band->ReserveSpace());
  SetOrdProp(Band->ReserveSpace(), "BandCount", 3);
  EXPECT_EQ(Band->ReserveSpace()->BandCount(), 3);
  bool asked = false;
  // The handler travels in a std::any, which gives its content back only under the exact type
  // stored. The lambda is therefore wrapped in the event type first. It sets both the flag and the
  // answer, so ShouldPrint returning true shows that the handler was asked.
  SetMethodProp(Band, "OnPrintWhen", std::any(TQelPrintWhenEvent([&](TQelBand*, bool& R) { asked = R = true; })));
  EXPECT_TRUE(Band->ShouldPrint());
  EXPECT_TRUE(asked);
  // The report's published properties are stored whatever their value.
  for (const char* name : {"Minimized", "Prompt", "AutoRun", "SuppressStatus"}) {
    ASSERT_TRUE(IsPublishedProp(Report, name)) << name;
    // Here the Stored function itself must be absent, which CopyStored takes as "copy it in any
    // case".
    EXPECT_FALSE(GetPropInfo(Report, name)->Stored) << name;
  }
  for (const char* name : {"LineType", "Pen", "Transparent"}) EXPECT_TRUE(IsPublishedProp(TQelLine::StaticClassInfo(), name));
  for (const char* name : {"Picture", "Center", "Variable", "Stretch", "BorderType"})
    EXPECT_TRUE(IsPublishedProp(TQelImageLabel::StaticClassInfo(), name));
  // AutoSize is published by the text label but not by the variable label; the test of a stray
  // AutoSize entry below relies on this difference.
  EXPECT_TRUE(IsPublishedProp(TQelTextLabel::StaticClassInfo(), "AutoSize"));
  EXPECT_FALSE(IsPublishedProp(TQelvarlabel::StaticClassInfo(), "AutoSize"));
}

// A page, band and label set up, their stored values carried over to fresh ones of their class.
TEST_F(QelStreamTest, StoredValuesCarryOverToFreshComponents) {
  Page->SetOutputType(otRichText);
  Page->SetDescription("Quick list");
  Page->SetGroupPageBreaks(true);
  Band->SetStretch(true);
  Band->SetBorderType(btUnderLine);
  Label->SetAlignHorizontal(laCenter);
  // Only wrapping is set here, yet the copy is expected to stretch as well: wrapping brings
  // Stretch with it.
  Label->SetWrapText(true);
  Label->UseDisplayText = true;
  Label->SetCaption("Name");
  TQelGrouppage page(nullptr);
  TQelBand band(nullptr);
  TQelvarlabel label(nullptr);
  // The targets are fresh and have no owner, so a value that differs from the default can only
  // have come through the copied properties.
  CopyStored(*Page, page);
  CopyStored(*Band, band);
  CopyStored(*Label, label);
  EXPECT_EQ(page.OutputType(), otRichText);
  EXPECT_EQ(page.Description(), "Quick list");
  EXPECT_TRUE(page.GroupPageBreaks());
  // Never changed on the source, so it is not stored and not copied; true is the fresh page's own
  // default.
  EXPECT_TRUE(page.CloseDataSources());
  EXPECT_TRUE(band.Stretch());
  EXPECT_EQ(band.BorderType(), btUnderLine);
  EXPECT_EQ(label.AlignHorizontal(), laCenter);
  EXPECT_TRUE(label.WrapText() && label.Stretch());
  EXPECT_TRUE(label.UseDisplayText);
  EXPECT_EQ(label.Caption(), "Name");
}

TEST_F(QelStreamTest, ReportAndPageDefinedPropertiesRoundTrip) {
  // The values set here differ from those of a fresh report, such as 895 against 800 for SWidth,
  // so that a property lost on the way shows up.
  Report->SetPixelsPerInch(120);
  Report->SWidth = 895;
  Report->SHeight = 585;
  Report->STop = 7;
  Report->MLeft = 11;
  Report->SAlign = alClient;
  TQelReport back(nullptr);
  EXPECT_EQ(back.SWidth, 800);
  EXPECT_EQ(back.SHeight, 400);
  // A wrong value planted on purpose: the 0 expected at the end proves that the version was read
  // from the stream and not just left alone.
  back.Version = 1;
  // Stored identifiers are compared without regard to case.
  RoundTrip(*Report, back, [](std::string& Bytes) {
    const size_t at = Bytes.find("alClient");
    // Keeps memcpy from writing at npos. A failed assertion leaves only this lambda; RoundTrip
    // then goes on with the unedited bytes.
    ASSERT_NE(at, std::string::npos);
    // The replacement has the same eight characters, so the length stored with the identifier
    // stays right.
    std::memcpy(&Bytes[at], "ALCLIENT", 8);
    ASSERT_NE(Bytes.find("vOlm1_0"), std::string::npos);
  });
  EXPECT_EQ(back.PixelsPerInch(), 120);
  EXPECT_EQ(back.SWidth, 895);
  EXPECT_EQ(back.SHeight, 585);
  EXPECT_EQ(back.STop, 7);
  EXPECT_EQ(back.MLeft, 11);
  EXPECT_EQ(back.SAlign, alClient);
  EXPECT_EQ(back.Version, 0);

  Page->SetOrder(3);
  Page->NoDsgList()->Add("dm1.dsmainTblEventLog1");
  TQelGrouppage page(nullptr);
  RoundTrip(*Page, page);
  EXPECT_EQ(page.Order(), 3);
  EXPECT_EQ(page.NoDsgList()->Text(), Page->NoDsgList()->Text());
}

// A stored form may give "AutoSize" for a label class that does not publish it: read and ignored.
TEST_F(QelStreamTest, AnAutoSizeEntryOfAVariableLabelIsReadAndIgnored) {
  // Plays the part of a stored form: it has only writers, no readers. The last argument says
  // whether an entry is written, so AutoSize always is and Unknown only once the flag is set.
  struct TStored : TPersistent {
    void DefineProperties(TFiler* Filer) override {
      Filer->DefineProperty("AutoSize", nullptr, [](TWriter* W) { W->WriteVariant(Variant(true)); }, true);
      Filer->DefineProperty("Unknown", nullptr, [](TWriter* W) { W->WriteVariant(Variant(1)); }, Unknown);
    }
    bool Unknown = false;
  } stored;
  // An AutoSize that took effect could resize the label to its text; bounds of 65 by 17 that
  // survive the read show that the entry was dropped.
  Label->SetBounds(3, 4, 65, 17);
  RoundTrip(stored, *Label);
  EXPECT_EQ(Label->Width(), 65);
  EXPECT_EQ(Label->Height(), 17);
  // The label takes no other stray entry, and writes no AutoSize of its own.
  stored.Unknown = true;
  // The tolerance covers AutoSize alone. Any other unknown entry must still raise an exception, so
  // that damaged or foreign data is not skipped in silence.
  EXPECT_ANY_THROW(RoundTrip(stored, *Label));
  TMemoryStream m;
  {
    TWriter w(&m);
    w.WriteDefinedProperties(Label);
  }
  // Property names stand in the stream as plain text, so a search of the raw bytes is enough.
  EXPECT_EQ(std::string(static_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size())).find("AutoSize"),
            std::string::npos);
}

TEST_F(QelStreamTest, LoadedFontsTakeTheReportResolution) {
  Report->SetPixelsPerInch(120);
  // Report and label each get a font of their own, so that both are checked separately and neither
  // merely follows its parent.
  Report->SetParentFont(false);
  Report->Font()->SetHeight(-11);
  Label->SetParentFont(false);
  Label->Font()->SetHeight(-13);
  // This pair on the owner stands for reading a form; the end of loading is what brings the fonts
  // to the report's 120 pixels per inch. The heights of -11 and -13 must not be rescaled along
  // with it.
  Holder->BeginLoading();
  Holder->EndLoading();
  EXPECT_EQ(Report->Font()->PixelsPerInch(), 120);
  EXPECT_EQ(Report->Font()->Height(), -11);
  EXPECT_EQ(Label->Font()->PixelsPerInch(), 120);
  EXPECT_EQ(Label->Font()->Height(), -13);
}

}  // namespace
