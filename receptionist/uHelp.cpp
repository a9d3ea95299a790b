/*
 * Builds a page of fixed text in its constructor: guides for the data sources first, then the
 * heading and the numbered steps, placed by hand on the header and detail bands.
 */
#include "receptionist/uHelp.h"

#include "receptionist/uDataModule.h"

namespace receptionist {

TfrmHelp::TfrmHelp(TComponent* AOwner) : TfrmPrintedPage(AOwner) {
  SetName("frmHelp");
  SetCaption("Pellmora Support");
  ReportPage->SetDescription("Pellmora Support");
  // Without a data module the guides and their variables are left out, and the page still gets all
  // its text.
  if (dm1) {
    for (TDataSource* source : {dm1->dsmainTblAbrelo1, dm1->dsmainTblEventLog1, dm1->dsmainTblChoices1,
                                dm1->dsMainTblBackAt, dm1->dschoicesTblChoices1, dm1->dseventlogTblEventLog1,
                                dm1->dseventlogTblAbrelo1}) {
      TQelDSGuide* guide = ReportPage->AddDataSourceGuide(source);
      // Set on all seven guides before the single CreateDefaultVariables call after the loop.
      guide->SetCreateVariables(true);
    }
    ReportPage->CreateDefaultVariables();
  }
  AddText(PageHeaderBand, "Heading", 0, 22, 700, 28, "       Pellmora  \"How To\"  Page !", 16, true, laCenter);
  AddLine(PageHeaderBand, "HeaderLine", 55, 2);
  AddText(DetailBand, "SectionTitle", 10, 4, 680, 22,
          "Change Program Location  or  Move In/Out Program To New Server", 12, true);
  // Neighbouring literals without a comma between them join into one string, so the list has six
  // entries, one per step. A comma added inside step 2 or 4 would split it into two entries.
  AddLines(DetailBand, "MoveSteps", 30,
           {"1.  Make sure everyone has closed the In/Out program on every computer.",
            "2.  Copy the in/out folder (the shared folder that holds the tables) to its new location, "
            "leaving out the files whose names end in \".net\" or \".mov\" (they are the live lock files of "
            "the tables). If any of them were copied, delete them in the new folder.",
            "3.  Bring the program on every computer up to the newest version.",
            "4.  On every computer, install the programs again for the new folder (built with "
            "-DINOUT_DATA_FOLDER set to the new folder, then \"cmake --install\"): the receptionists' "
            "\"Pellmora In/Out Board (receptionist)\" and everyone's \"Pellmora In/Out\" then start in it.",
            "5.  Start the receptionist's program from its menu entry to check that the board opens.",
            "6.  Remove the old folder, so that nobody works in the old tables."},
           10, false);
}

}  // namespace receptionist
