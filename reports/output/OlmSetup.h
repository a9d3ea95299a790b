// OlmSetup: the report engine's link to the printer's device mode.
//
// TOlmPrinterInfo knows what the selected printer can do (bins, papers, resolutions, copies,
// duplex) and the device-mode values it had when first met (Defaults); one entry per printer name
// lives in a process-wide cache, read once. TOlmPrinterSettings is a sparse set of device-mode values
// (13 integer slots and a form name, each with a set flag) that reads itself from the printer's device
// mode and writes itself into it. Lengths in the settings are tenths of a millimetre.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GuiTypes.h"
#include "framework/gui/PrinterDevMode.h"

// The value slots of a printer setup, in record-tag order.
enum TOlmSetupSlot {
  psOrientation, psPaperSize, psPaperLength, psPaperWidth, psScale, psCopies, psDefaultSource,
  psPrintQuality, psColor, psDuplex, psYResolution, psTTOption, psCollate, psFormName
};
constexpr Integer OlmSetupValueSlots = 13;

struct TOlmBinInfo {
  std::string Name;
  SmallInt Number = 0;
};
struct TOlmResolution {
  Integer X = 0, Y = 0;
};
struct TOlmPaper {
  std::string Name;
  SmallInt Number = 0;
  Integer Width = 0, Length = 0;  // tenths of a millimetre, portrait
};

class TOlmPrinterSettings {
 public:
  virtual ~TOlmPrinterSettings() = default;
  virtual void Assign(const TOlmPrinterSettings& Source);
  Integer GetValue(Integer Slot) const { return Values[Slot]; }
  void SetValue(Integer Slot, Integer Value);
  void SetFormName(const std::string& Value);
  bool IsSet(Integer Slot) const { return SetFlags[Slot]; }
  void ReadFromPrinter();
  void ApplyToPrinter();

  Integer Values[OlmSetupValueSlots] = {};
  bool SetFlags[14] = {};
  std::string FormName;
  bool CustomPaper = false;
};

class TOlmPrinterInfo {
 public:
  TOlmPrinterInfo();  // copies the cached information of the selected printer
  virtual ~TOlmPrinterInfo();
  virtual void Assign(const TOlmPrinterInfo& Source);

  static void ResetPrinter();
  void LockDeviceMode(bool Reset);
  void UnlockDeviceMode();
  bool Locked() const { return FDevMode != nullptr; }
  void ReadCapabilities();

  const TOlmPaper* FindPaperByNumber(Integer Number) const;
  const TOlmPaper* FindPaperByName(const std::string& Name) const;
  const TOlmPaper* FindPaperByWords(const std::string& Words) const;
  const TOlmBinInfo* FindBinByNumber(Integer Number) const;
  const TOlmBinInfo* FindBinByWords(const std::string& Words) const;
  const TOlmBinInfo* FindBin(Integer Number) const;

  static Integer PrinterCount();
  static Integer GetPlatform();
  static bool ContainsAllWords(const std::string& Words, const std::string& Text);

  std::vector<TOlmBinInfo> Bins;  // at most 256
  Integer MaxCopies = 0;
  bool CanDuplex = false;
  std::vector<TOlmResolution> Resolutions;
  std::vector<TOlmPaper> Papers;
  std::string PrinterName;
  TOlmPrinterSettings Defaults;

  // While locked: the names and the device mode of the selected printer.
  char Device[80] = {}, Driver[80] = {}, Port[80] = {};
  HGLOBAL DeviceModeHandle = nullptr;
  TDevMode* FDevMode = nullptr;
  HDC PrinterDc = nullptr;

 private:
  void CopyFromCache();
};

// Empties the process-wide printer information cache (the next use reads the printer again).
void ClearPrinterInfoCache();
