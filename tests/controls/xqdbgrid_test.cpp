// The published grid: construction defaults, published properties, fixed data columns.
#include <gtest/gtest.h>

#include "framework/rtl/TypInfo.h"
#include "tests/controls/DBGridPublishedFixture.h"

namespace {

using gridtest::DBGridPublishedTest;

TEST_F(DBGridPublishedTest, DefaultsAndPublishedProperties) {
  EXPECT_EQ(DBGrid->FixedCols(), 0);
  EXPECT_EQ(DBGrid->MemoAttributes(), (TxqMemoAttributes{mSizeable, mWordWrap}));
  EXPECT_FALSE(DBGrid->IniAttributes()->Enabled());
  EXPECT_EQ(DBGrid->IniAttributes()->Delimiter(), ";;");
  EXPECT_EQ(DBGrid->ExportOptions()->ExportType, xqgetTxt);
  EXPECT_EQ(DBGrid->ExportOptions()->Delimiter(), ",");
  EXPECT_EQ(DBGrid->ExportOptions()->Options,
            (TxqExportSaveOptions{esoShowHeader, esoShowTitle, esoDblQuoteFields, esoShowAlternating}));
  EXPECT_EQ(DBGrid->ExportOptions()->HTMLBorderWidth, 1);
  EXPECT_TRUE(DBGrid->InheritsFrom("TxqCustomDBGrid"));
  // The controls find the grid's data source and lists by name.
  SetObjectProp(DBGrid, "DataSource", Source);
  EXPECT_EQ(DBGrid->DataSource(), Source);
  EXPECT_EQ(GetObjectProp(DBGrid, "ControlType"), DBGrid->ControlType());
  SetOrdProp(DBGrid->IniAttributes(), "Enabled", 1);
  EXPECT_TRUE(DBGrid->IniAttributes()->Enabled());
  EXPECT_EQ(GetStrProp(DBGrid->IniAttributes(), "Delimiter"), ";;");
}

TEST_F(DBGridPublishedTest, FixedDataColumnsFixTheGridColumnsAndDropTheirTabStops) {
  AddPeople(3);
  SetBoardColumns(DBGrid);
  DBGrid->SetDataSource(Source);
  ShowForm();
  Table->Open();
  // No fixed data columns: only the indicator is fixed.
  EXPECT_EQ(DBGrid->TCustomGrid::FixedCols(), 1);
  EXPECT_TRUE(DBGrid->TabStops(3));
  DBGrid->SetFixedCols(2);
  EXPECT_EQ(DBGrid->TCustomGrid::FixedCols(), 3);
  for (Integer c = 0; c <= 3; ++c) EXPECT_FALSE(DBGrid->TabStops(c)) << c;
  EXPECT_TRUE(DBGrid->TabStops(4));
  // Fixed columns take the title colour.
  DBGrid->SetTitleColor(clAqua);
  for (Integer c = 0; c <= 2; ++c) EXPECT_EQ(DBGrid->GetColumnColor(c), clAqua) << c;
  EXPECT_EQ(DBGrid->GetColumnColor(3), DBGrid->Color());
  // More fixed columns than the grid has: left as it was (no message at run time).
  DBGrid->SetFixedCols(20);
  EXPECT_EQ(DBGrid->TCustomGrid::FixedCols(), 3);
  EXPECT_TRUE(Dialogs->Transcript().empty());
}

}  // namespace
