// OlmPSet: TOlmPrinterSetup, the printer setup of one report page: 13 values (paper length and
// width in inches) and a form name, one changed flag per value, and the printer's unprintable
// margins. It applies itself to the printer and reads itself back, and reads and writes the
// printer-setup record that page files keep in their header and at the start of every page.
//
// The record (little-endian): i16 code 101, i32 L, then L bytes of entries, each an i16 tag and its
// value in tag order: 0 orientation, 1 paper size, 6 default source and 9 duplex always; 2 and 3
// (length, width; i32 tenths of a millimetre), 4, 5, 7, 8, 10, 11 (i16), 12 (collate, one byte) and
// 13 (form name: i16 length and the bytes) only when changed. The fixed 37-byte form of older files
// holds every value (lengths as doubles in inches); files before version 3.0 carry its first 36.
#pragma once

#include <string>

#include "framework/rtl/Streams.h"
#include "reports/output/OlmSetup.h"
#include "reports/output/OlmStr.h"

class TOlmPrinterSetup {
 public:
  static constexpr Integer FixedRecordSize = 37;
  static constexpr Integer MaxFormNameLength = 255;

  TOlmPrinterSetup();
  virtual ~TOlmPrinterSetup() = default;
  // Values, form name, changed flags and settings; not the unprintable margins.
  virtual void Assign(const TOlmPrinterSetup& Source);

  // Each setter stores and raises the slot's changed flag only when the value differs.
  void SetOrientation(Integer V) { SetInt(psOrientation, V); }
  void SetPaperSize(Integer V) { SetInt(psPaperSize, V); }
  void SetPaperLength(double V);
  void SetPaperWidth(double V);
  void SetScale(Integer V) { SetInt(psScale, V); }
  void SetCopies(Integer V) { SetInt(psCopies, V); }
  void SetDefaultSource(Integer V) { SetInt(psDefaultSource, V); }
  void SetPrintQuality(Integer V) { SetInt(psPrintQuality, V); }
  void SetColor(Integer V) { SetInt(psColor, V); }
  void SetDuplex(Integer V) { SetInt(psDuplex, V); }
  void SetYResolution(Integer V) { SetInt(psYResolution, V); }
  void SetTTOption(Integer V) { SetInt(psTTOption, V); }
  void SetCollate(bool V) { SetInt(psCollate, V ? 1 : 0); }
  void SetFormName(const std::string& V);

  Integer Orientation() const { return FValues[psOrientation]; }
  Integer PaperSize() const { return FValues[psPaperSize]; }
  double PaperLength() const { return FPaperLength; }
  double PaperWidth() const { return FPaperWidth; }
  Integer Scale() const { return FValues[psScale]; }
  Integer Copies() const { return FValues[psCopies]; }
  Integer DefaultSource() const { return FValues[psDefaultSource]; }
  Integer PrintQuality() const { return FValues[psPrintQuality]; }
  Integer Color() const { return FValues[psColor]; }
  Integer Duplex() const { return FValues[psDuplex]; }
  Integer YResolution() const { return FValues[psYResolution]; }
  Integer TTOption() const { return FValues[psTTOption]; }
  bool Collate() const { return FValues[psCollate] != 0; }
  const std::string& FormName() const { return FFormName; }
  bool Changed(Integer Slot) const { return FChanged[Slot]; }
  bool AnyChanged() const;

  void ClearChanged();
  bool SameAs(const TOlmPrinterSetup& Other) const;
  bool SamePageFormat(const TOlmPrinterSetup& Other) const;

  void PushChanged();
  void LoadFromSettings();
  void ApplyToPrinter();
  void ReadFromPrinter();
  static Integer PrintersAvailable() { return TOlmPrinterInfo::PrinterCount(); }

  // The tagged record: code 101, L, entries.
  void WriteRecord(TStream* Stream) const;
  // Reads after the code: False (and nothing more read) when L is 0 or less. An unknown tag skips to
  // the end of the record; an entry running past L or the stream stops the reading there.
  bool ReadRecord(TStream* Stream);
  // The 37-byte fixed form; raises every changed flag, keeps the form name.
  void AssignFixedRecord(const Byte* Record);
  void WriteFixedRecord(Byte* Record) const;
  void WriteToFile(TOlmStream* Stream) const { WriteRecord(Stream); }
  bool ReadFromFile(TOlmStream* Stream) { return ReadRecord(Stream); }

  TOlmPrinterSettings Settings;
  double UnprintableLeft = 0, UnprintableRight = 0, UnprintableTop = 0, UnprintableBottom = 0;

 private:
  void SetInt(Integer Slot, Integer V);
  Integer FValues[OlmSetupValueSlots] = {};
  double FPaperLength = 11.0, FPaperWidth = 8.5;
  std::string FFormName;
  bool FChanged[14] = {};
};

// Inches to tenths of a millimetre, rounded to nearest with halves to even.
Integer InchesToTenthsMm(double Inches);
