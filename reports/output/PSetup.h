// PSetup: the page setup of a report page (TQelPageSetup: paper, margins, units, printer options,
// range, destination and preview options) kept in step with a TOlmPrinterSetup, the preview settings
// (TQelPreviewSettings) and the unit converter (TQelUnitMaster: inches, millimetres, centimetres).
// The four margins are stored as defined properties ("LeftMargin", "RightMargin", "TopMargin",
// "BottomMargin"), each only when it differs from 0.5; a "PixelsPerUnit" entry is read and ignored.
#pragma once

#include <memory>
#include <string>

#include "framework/gui/Forms.h"
#include "framework/rtl/Components.h"
#include "reports/output/OlmPSet.h"

// Scoped: the framework's printer orientation and form position use the same value names.
enum class TQelPaperOrientation : Byte { poPortrait, poLandscape, poUseCurrent };
enum TQelPaperSize : Byte {
  psLetter, psExecutive, psLegal, psA4, psCustom, psLetterSmall, psTabloid, psLedger, psStatement, psA3,
  psA4Small, psA5, psB4, psB5, psFolio, psQuarto, ps10x14, ps11x17, psNote, psEnv_9, psEnv_10, psEnv_11,
  psEnv_12, psEnv_14, psCSheet, psDSheet, psESheet, psUseCurrent
};
enum TQelPaperSource : Byte {
  psUpper, psLower, psAuto, psManual, psEnvelope, psEnvelopeManual, psCassette, psMiddle, psSmallFmt,
  psLargeCapacity, psTractor, psLargeFmt, ppsUseCurrent
};
enum TQelPaperDuplex : Byte { pdSimplex, pdDuplexLongEdge, pdDuplexShortEdge, pdUseCurrent };
enum TQelPrintQuality : Byte { pqHigh, pqMedium, pqLow, pqDraft, pqCustom, pqUseCurrent };
enum TQelTrueTypeOption : Byte { ttBitmap, ttDownLoad, ttSubDev, ttDownLoadOutline, ttUseCurrent };
enum TQelUnits : Byte { unitInches, unitMiliMeters, unitCentiMeters };
enum TQelDestination : Byte { destPrinter, destScreen, destFile };
enum TQelModalPreview : Byte { mpModal, mpNonModal, mpDefault };
enum class TQelPreviewOwner : Byte { poFormOwned, poAppOwned, poDefault };
enum TQelFormStyle : Byte { pfsNormal, pfsMDIChild, pfsStayOnTop, pfsDefault };
enum TOlmZoom : Byte { az200, az150, az100, az75, az50, az25, az10, azWidth, azHeight, azPage };

class TQelUnitMaster {
 public:
  virtual ~TQelUnitMaster() = default;
  virtual double ToInches(Byte Unit, double X) const;
  virtual double ToMillimeters(Byte Unit, double X) const;
  virtual double ToCentimeters(Byte Unit, double X) const;
  virtual double FromInches(Byte Unit, double X) const;
  virtual double FromMillimeters(Byte Unit, double X) const;
  virtual double FromCentimeters(Byte Unit, double X) const;
};

class TQelPreviewSettings : public TPersistent {
  FW_CLASS(TQelPreviewSettings, TPersistent)
 public:
  // Copies everything but Zoom from another preview settings object.
  void Assign(TPersistent* Source) override;
  TQelModalPreview ModalPreview = mpDefault;
  TQelPreviewOwner PreviewOwner = TQelPreviewOwner::poDefault;
  TQelFormStyle FormStyle = pfsDefault;
  TWindowState WindowState = wsMaximized;
  TOlmZoom Zoom = az100;
};

class TQelPageSetup : public TPersistent {
  FW_CLASS(TQelPageSetup, TPersistent)
 public:
  TQelPageSetup();
  ~TQelPageSetup() override;
  void Assign(TPersistent* Source) override;
  void DefineProperties(TFiler* Filer) override;

  virtual void ApplyToPrinter();
  virtual void ReadFromPrinter();
  void CopyPrinterSetupTo(TOlmPrinterSetup& Setup) const { Setup.Assign(*FPrinterSetup); }
  bool PrintersAvailable() const { return TOlmPrinterSetup::PrintersAvailable() > 0; }
  double PrintableHeight() const { return FHeight - FTopMargin - FBottomMargin; }
  double PrintableWidth() const { return FWidth - FLeftMargin - FRightMargin; }

  TQelPaperOrientation Orientation() const { return FOrientation; }
  virtual void SetOrientation(TQelPaperOrientation Value);
  TQelPaperSize Size() const { return FSize; }
  virtual void SetSize(TQelPaperSize Value);
  TQelPaperSource Source() const { return FSource; }
  virtual void SetSource(TQelPaperSource Value) { FSource = Value; }
  TQelPaperDuplex Duplex() const { return FDuplex; }
  virtual void SetDuplex(TQelPaperDuplex Value) { FDuplex = Value; }
  Integer Copies() const { return FCopies; }
  virtual void SetCopies(Integer Value) { FCopies = static_cast<Word>(std::clamp(Value, 0, 9999)); }
  double Height() const { return FHeight; }
  virtual void SetHeight(double Value) { FHeight = Value; }
  double Width() const { return FWidth; }
  virtual void SetWidth(double Value) { FWidth = Value; }
  TQelPrintQuality PrintQuality() const { return FPrintQuality; }
  virtual void SetPrintQuality(TQelPrintQuality Value) { FPrintQuality = Value; }
  double LeftMargin() const { return FLeftMargin; }
  virtual void SetLeftMargin(double Value) { FLeftMargin = Value; }
  double TopMargin() const { return FTopMargin; }
  virtual void SetTopMargin(double Value) { FTopMargin = Value; }
  double BottomMargin() const { return FBottomMargin; }
  virtual void SetBottomMargin(double Value) { FBottomMargin = Value; }
  double RightMargin() const { return FRightMargin; }
  virtual void SetRightMargin(double Value) { FRightMargin = Value; }
  bool Color() const { return FColor; }
  virtual void SetColor(bool Value) { FColor = Value; }
  TQelUnits Units() const { return FUnits; }
  virtual void SetUnits(TQelUnits Value);
  TQelTrueTypeOption TrueTypeOption() const { return FTrueTypeOption; }
  virtual void SetTrueTypeOption(TQelTrueTypeOption Value) { FTrueTypeOption = Value; }
  double UnprintableLeft() const { return FUnprintableLeft; }
  double UnprintableTop() const { return FUnprintableTop; }
  double UnprintableRight() const { return FUnprintableRight; }
  double UnprintableBottom() const { return FUnprintableBottom; }
  TOlmPrinterSetup& PrinterSetup() { return *FPrinterSetup; }

  Integer RangeStart = 0, RangeEnd = 0;
  TQelDestination Destination = destScreen;
  bool AdjustMargin = true;
  std::unique_ptr<TQelPreviewSettings> PreviewSettings;
  bool TextDriverCompatibility = false;
  bool DirectPrinter = false;
  bool CollatedCopies = true;
  std::string FormName;
  // The owning page's state: the units of a page being read stay as stored.
  bool OwnerExists = false;
  bool OwnerLoading = false;
  TQelUnitMaster UnitMaster;

 protected:
  // Takes the printer setup's values (and unprintable margins) into the page setup's fields.
  void TakeFromPrinterSetup();

 private:
  void WriteToPrinterSetup();
  TQelPaperOrientation FOrientation = TQelPaperOrientation::poUseCurrent;
  TQelPaperSize FSize = psUseCurrent;
  TQelPaperSource FSource = ppsUseCurrent;
  TQelPaperDuplex FDuplex = pdUseCurrent;
  Word FCopies = 1;
  double FHeight = 11, FWidth = 8.5;
  double FResolution = 300;
  double FLeftMargin = 0.5, FTopMargin = 0.5, FBottomMargin = 0.5, FRightMargin = 0.5;
  bool FColor = true;
  TQelUnits FUnits = unitInches;
  TQelPrintQuality FPrintQuality = pqUseCurrent;
  TQelTrueTypeOption FTrueTypeOption = ttUseCurrent;
  double FUnprintableLeft = 0, FUnprintableTop = 0, FUnprintableBottom = 0, FUnprintableRight = 0;
  std::unique_ptr<TOlmPrinterSetup> FPrinterSetup;
  bool FCustomSize = false;
};

// The Windows paper number of a paper size, and the size of a paper number (psUseCurrent for none).
Integer QelPaperNumber(TQelPaperSize Size);
TQelPaperSize QelPaperSizeOf(Integer Number);
