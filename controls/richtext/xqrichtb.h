// The rich editor window's page setup: TxqPageSetupDialog runs the framework's page-setup dialog on
// a rich edit's printed margins and paper. Margins are exchanged in thousandths of an inch or, when
// the edit measures in centimetres, hundredths of a millimetre (a margin of 2.5 cm is 2500); the
// paper and orientation are offered only when the edit wraps at the printed page's width.
#pragma once

#include "framework/gui/CommonDialogs.h"

// What the page setup reads and sets on the rich edit.
class IxqPageSetupEdit {
 public:
  virtual ~IxqPageSetupEdit() = default;
  virtual bool UsesPrinterWidth() = 0;
  virtual bool MeasuresInCentimeters() = 0;
  // The printed margins in the edit's unit: left, top, right, bottom.
  virtual void GetPrintMargins(double& Left, double& Top, double& Right, double& Bottom) = 0;
  virtual void SetPrintMargins(double Left, double Top, double Right, double Bottom) = 0;
  virtual Integer PrintPageSize() = 0;
  // Sets PrintPageSize (through its setter) and writes it into the printer's settings.
  virtual void SetPrintPageSize(Integer Value) = 0;
};

class TxqPageSetupDialog : public TPageSetupDialog {
  FW_CLASS(TxqPageSetupDialog, TPageSetupDialog)
 public:
  explicit TxqPageSetupDialog(TComponent* AOwner) : TPageSetupDialog(AOwner) {}
  IxqPageSetupEdit* Edit = nullptr;
  // True when the user confirmed: the edit's margins, and with paper its page size and the
  // printer's orientation, take the chosen values.
  bool Execute() override;
};
