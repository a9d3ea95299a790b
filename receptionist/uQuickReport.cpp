/*
 * Sets up the quick list by handing the board's data source, the title and the column table to the
 * base report, then draws a small picture of the board for the page header. The data module must
 * exist before the form is created, because the base class arguments already read from it.
 */
#include "receptionist/uQuickReport.h"

#include "receptionist/uDataModule.h"

namespace receptionist {

TfrmQuickList::TfrmQuickList(TComponent* AOwner)
    : TfrmListReport(AOwner, dm1->dsmainTblAbrelo1, "Quick List Report", true,
                     {{"Employee", "EmpName", 170},
                      {"Status", "Situation", 125},
                      {"Back At", "Back_At", 80},
                      {"Return Date", "Return_Date", 95},
                      {"Comments", "Job_Site", 265},
                      {"Department", "AM_PM", 100},
                      {"Contact", "Cell_Phone", 121}}) {
  SetName("frmQuickList");
  SetCaption("Quick List Report");
  // The board in small: a title bar over rows in the board's two colours.
  TBitmap Board;
  Board.SetSize(32, 24);
  Board.Canvas()->Brush()->SetColor(clNavy);
  Board.Canvas()->FillRect(TRect{0, 0, 32, 6});
  // The rows cover heights 6 to 12, 12 to 18 and 18 to 24, filling the bitmap below the title bar;
  // only the middle one is aqua.
  for (Integer Row = 0; Row < 3; ++Row) {
    Board.Canvas()->Brush()->SetColor(Row == 1 ? clAqua : clSilver);
    Board.Canvas()->FillRect(TRect{0, 6 + Row * 6, 32, 12 + Row * 6});
  }
  HeaderPicture = new TQelImageLabel(this);
  HeaderPicture->SetName("HeaderPicture");
  HeaderPicture->SetParent(PageHeaderBand);
  HeaderPicture->SetBounds(0, TitleTop, 40, 30);
  HeaderPicture->Picture()->SetGraphic(&Board);
  HeaderPicture->SetStretch(true);
}

}  // namespace receptionist
