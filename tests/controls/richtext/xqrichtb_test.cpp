// The rich editor's page setup: margins go to the dialog in thousandths of an inch or hundredths
// of a millimetre and come back in the edit's unit; the paper is offered only to an edit that
// wraps at the printed page's width, and a cancelled dialog changes nothing.
#include "controls/richtext/xqrichtb.h"

#include <string>

#include "framework/gui/GuiTestSupport.h"
#include "framework/gui/Printers.h"

namespace {

class TFakePageEdit : public IxqPageSetupEdit {
 public:
  bool PrinterWidth = false, Centimeters = false;
  double Margins[4] = {1.0, 1.0, 1.0, 1.0};
  Integer PageSize = 1;
  int PageSizeSets = 0;
  bool UsesPrinterWidth() override { return PrinterWidth; }
  bool MeasuresInCentimeters() override { return Centimeters; }
  void GetPrintMargins(double& L, double& T, double& R, double& B) override {
    L = Margins[0];
    T = Margins[1];
    R = Margins[2];
    B = Margins[3];
  }
  void SetPrintMargins(double L, double T, double R, double B) override {
    Margins[0] = L;
    Margins[1] = T;
    Margins[2] = R;
    Margins[3] = B;
  }
  Integer PrintPageSize() override { return PageSize; }
  void SetPrintPageSize(Integer V) override {
    PageSize = V;
    ++PageSizeSets;
  }
};

class PageSetupTest : public GuiTest {
 protected:
  std::string Asked() const { return Dialogs->Transcript().back().Request.Value; }
  TFakePageEdit Edit;
};

TEST_F(PageSetupTest, MarginsTravelInThousandthsOfTheEditsUnit) {
  TxqPageSetupDialog dlg(Application);
  dlg.Edit = &Edit;
  Edit.Centimeters = true;
  Edit.Margins[0] = 2.5;
  Dialogs->ExpectValue("Page Setup", "Left=2000;Bottom=1250");
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(Asked(), "Bottom=1000;Left=2500;Right=1000;Top=1000;Units=mm/100");
  EXPECT_DOUBLE_EQ(Edit.Margins[0], 2.0);
  EXPECT_DOUBLE_EQ(Edit.Margins[3], 1.25);
  EXPECT_EQ(Edit.PageSizeSets, 0);  // no paper without the printer's width

  Edit.Centimeters = false;
  Edit.Margins[0] = 0.75;
  Dialogs->Expect("Page Setup", mrCancel);
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(Asked(), "Bottom=1250;Left=750;Right=1000;Top=1000;Units=in/1000");
  EXPECT_DOUBLE_EQ(Edit.Margins[0], 0.75);
}

TEST_F(PageSetupTest, AnEditAtThePrintersWidthGetsThePaperAndOrientation) {
  TxqPageSetupDialog dlg(Application);
  dlg.Edit = &Edit;
  Edit.PrinterWidth = true;
  Edit.PageSize = 9;
  Printer()->SetOrientation(poPortrait);
  Dialogs->ExpectValue("Page Setup", "Paper=1;Orientation=Landscape");
  ASSERT_TRUE(dlg.Execute());
  EXPECT_EQ(Asked(), "Bottom=1000;Left=1000;Orientation=Portrait;Paper=9;Right=1000;Top=1000;Units=in/1000");
  EXPECT_EQ(Edit.PageSize, 1);
  EXPECT_EQ(Edit.PageSizeSets, 1);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  Printer()->SetOrientation(poPortrait);
}

}  // namespace
