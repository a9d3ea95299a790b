/*
 * Copies a rich edit's margins, and its paper when it wraps at the printer's width, into the
 * framework's page-setup dialog and writes the user's choices back after confirmation.
 */
#include "controls/richtext/xqrichtb.h"

#include <cmath>

#include "framework/gui/Printers.h"

bool TxqPageSetupDialog::Execute() {
  if (!Edit) return TPageSetupDialog::Execute();
  const bool paper = Edit->UsesPrinterWidth();
  // Each option is a bit at its own position, so the paper choice is disabled by adding one bit.
  Options = (1u << psoMargins) | (paper ? 0u : (1u << psoDisablePaper));
  Units = Edit->MeasuresInCentimeters() ? pmMillimeters : pmInches;
  double l = 0, t = 0, r = 0, b = 0;
  Edit->GetPrintMargins(l, t, r, b);
  // Thousandths of the unit: thousandths of an inch, or hundredths of a millimetre.
  auto thousandths = [](double V) { return static_cast<Integer>(std::trunc(V * 1000.0)); };
  MarginLeft = thousandths(l);
  MarginTop = thousandths(t);
  MarginRight = thousandths(r);
  MarginBottom = thousandths(b);
  if (paper) {
    Paper = Edit->PrintPageSize();
    Orientation = Printer()->Orientation() == poLandscape ? 2 : 1;
  }
  // Cancelling leaves before any setter runs, so edit and printer keep their values.
  if (!TPageSetupDialog::Execute()) return false;
  Edit->SetPrintMargins(MarginLeft / 1000.0, MarginTop / 1000.0, MarginRight / 1000.0, MarginBottom / 1000.0);
  if (paper) {
    Printer()->SetOrientation(Orientation == 2 ? poLandscape : poPortrait);
    Edit->SetPrintPageSize(Paper);
  }
  return true;
}
