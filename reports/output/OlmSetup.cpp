/*
 * Reads what the current printer can do and how it is set up, and writes chosen settings back into
 * its device mode. A new TOlmPrinterInfo fills itself from a process-wide cache keyed by printer
 * name; on a miss the capabilities and defaults are read from the driver once and stored. Access
 * to the device mode goes through LockDeviceMode, a test that the lock succeeded, and
 * UnlockDeviceMode. TOlmPrinterSettings holds values with a flag for each slot; ApplyToPrinter
 * lets flagged values win over the cached defaults.
 */
#include "reports/output/OlmSetup.h"

#include <cstring>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/SysUtils.h"

namespace {

std::vector<std::unique_ptr<TOlmPrinterInfo>>& Cache() {
  static std::vector<std::unique_ptr<TOlmPrinterInfo>> C;
  return C;
}
// True while CopyFromCache runs. Filling the cache creates further TOlmPrinterInfo objects, whose
// constructors would otherwise enter CopyFromCache again without end.
bool CacheBusy = false;

std::string CurrentPrinterName() {
  TPrinter* Pr = Printer();
  Integer I = Pr->PrinterIndex();
  TStrings* L = Pr->Printers();
  // The index is negative when no printer is selected; the name is then empty.
  return I >= 0 && I < L->Count() ? L->Strings(I) : std::string();
}

// Driver names come in fixed-width fields that have no terminating NUL when the name fills the
// field, so the length is bounded by Max as well.
std::string CutAtNul(const char* P, size_t Max) {
  size_t N = 0;
  while (N < Max && P[N]) ++N;
  return std::string(P, N);
}

}  // namespace

// Objects already made keep their own copies; the next one constructed reads the driver again.
void ClearPrinterInfoCache() { Cache().clear(); }

// ---- TOlmPrinterInfo ------------------------------------------------------------------------------------

TOlmPrinterInfo::TOlmPrinterInfo() { CopyFromCache(); }

TOlmPrinterInfo::~TOlmPrinterInfo() { UnlockDeviceMode(); }

void TOlmPrinterInfo::Assign(const TOlmPrinterInfo& Source) {
  Bins = Source.Bins;
  Resolutions = Source.Resolutions;
  Papers = Source.Papers;
  MaxCopies = Source.MaxCopies;
  CanDuplex = Source.CanDuplex;
  PrinterName = Source.PrinterName;
  Defaults.Assign(Source.Defaults);
}

void TOlmPrinterInfo::CopyFromCache() {
  if (CacheBusy || PrinterCount() == 0) return;
  CacheBusy = true;
  try {
    const std::string Name = CurrentPrinterName();
    TOlmPrinterInfo* Entry = nullptr;
    for (auto& E : Cache())
      if (E->PrinterName == Name) Entry = E.get();
    if (!Entry) {
      auto Fresh = std::make_unique<TOlmPrinterInfo>();
      Fresh->ReadCapabilities();
      Entry = Fresh.get();
      // The cache holds pointers to the entries, so Entry stays valid when the vector grows.
      Cache().push_back(std::move(Fresh));
      Entry->Defaults.ReadFromPrinter();
    }
    Assign(*Entry);
  } catch (...) {
    // Left set, the flag would keep every later object from being filled.
    CacheBusy = false;
    throw;
  }
  CacheBusy = false;
}

Integer TOlmPrinterInfo::PrinterCount() {
  char Buf[80] = {};
  // The device entry names the default printer. Without one the count is 0, even if printers are
  // listed, and Printer() is not touched.
  GetProfileString("windows", "device", "", Buf, 80);
  if (Buf[0] == 0) return 0;
  return Printer()->Printers()->Count();
}

// This layer presents itself as the NT platform.
Integer TOlmPrinterInfo::GetPlatform() {
  TOSVersionInfo V;
  if (!GetVersionEx(&V)) return 0;
  if (V.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return 1;
  if (V.dwPlatformId == VER_PLATFORM_WIN32_NT) return 2;
  return 0;
}

void TOlmPrinterInfo::ResetPrinter() {
  if (PrinterCount() == 0 || Printer()->Printing()) return;
  TPrinter* Pr = Printer();
  Integer Index = Pr->PrinterIndex();
  // Deselecting and reselecting the printer, then passing a null device mode to SetPrinter, drops
  // earlier changes so that the driver's defaults apply again. During a print job none of this
  // happens.
  Pr->SetPrinterIndex(-1);
  Pr->SetPrinterIndex(Index);
  char D[80], Dr[80], Po[80];
  HGLOBAL Mode = nullptr;
  Pr->GetPrinter(D, Dr, Po, Mode);
  Pr->SetPrinter(D, Dr, Po, nullptr);
}

void TOlmPrinterInfo::LockDeviceMode(bool Reset) {
  // An existing lock is kept, and Reset is then ignored. The method reports no failure, so callers
  // must test for the lock afterwards.
  if (FDevMode || PrinterCount() == 0) return;
  if (Reset) ResetPrinter();
  TPrinter* Pr = Printer();
  Pr->Handle();
  Pr->GetPrinter(Device, Driver, Port, DeviceModeHandle);
  if (!DeviceModeHandle) {
    // Selecting the same printer again gives it a second chance to supply a device mode.
    Pr->SetPrinterIndex(Pr->PrinterIndex());
    Pr->GetPrinter(Device, Driver, Port, DeviceModeHandle);
  }
  if (DeviceModeHandle) {
    PrinterDc = Pr->Handle();
    // The pointer leads into the printer's own device mode block, so writes through it change the
    // printer's settings directly. It is valid only until UnlockDeviceMode.
    FDevMode = static_cast<TDevMode*>(GlobalLock(DeviceModeHandle));
  }
}

void TOlmPrinterInfo::UnlockDeviceMode() {
  // Without a lock this only clears the fields, so the destructor may run it after an explicit
  // unlock.
  if (DeviceModeHandle && FDevMode) GlobalUnlock(DeviceModeHandle);
  FDevMode = nullptr;
  DeviceModeHandle = nullptr;
  PrinterDc = nullptr;
}

void TOlmPrinterInfo::ReadCapabilities() {
  LockDeviceMode(false);
  if (!FDevMode) return;
  const std::string Dev = Device, Po = Port;
  // DeviceCapabilities returns -1 on failure, which becomes 0 here. The lists below are asked for
  // twice: first without a buffer for the count, then with one of that size.
  MaxCopies = std::max(0, DeviceCapabilities(Dev, Po, DC_COPIES, nullptr, FDevMode));
  Bins.clear();
  Integer N = DeviceCapabilities(Dev, Po, DC_BINS, nullptr, FDevMode);
  if (N > 0) {
    std::vector<Word> Numbers(N);
    std::vector<char> Names(static_cast<size_t>(N) * BinNameLength);
    DeviceCapabilities(Dev, Po, DC_BINS, Numbers.data(), FDevMode);
    DeviceCapabilities(Dev, Po, DC_BINNAMES, Names.data(), FDevMode);
    for (Integer I = 0; I < N && I < 256; ++I)
      Bins.push_back({CutAtNul(Names.data() + I * BinNameLength, BinNameLength), static_cast<SmallInt>(Numbers[I])});
  }
  CanDuplex = DeviceCapabilities(Dev, Po, DC_DUPLEX, nullptr, FDevMode) == 1;
  Resolutions.clear();
  N = DeviceCapabilities(Dev, Po, DC_ENUMRESOLUTIONS, nullptr, FDevMode);
  if (N > 0) {
    std::vector<Integer> Pairs(static_cast<size_t>(N) * 2);
    DeviceCapabilities(Dev, Po, DC_ENUMRESOLUTIONS, Pairs.data(), FDevMode);
    // Resolutions arrive as flat pairs: two entries of 600 x 600 and 1200 x 1200 fill four
    // integers.
    for (Integer I = 0; I < N; ++I) Resolutions.push_back({Pairs[2 * I], Pairs[2 * I + 1]});
  }
  Papers.clear();
  N = DeviceCapabilities(Dev, Po, DC_PAPERNAMES, nullptr, FDevMode);
  if (N > 0) {
    std::vector<char> Names(static_cast<size_t>(N) * PaperNameLength);
    std::vector<Word> Numbers(N);
    std::vector<Integer> Sizes(static_cast<size_t>(N) * 2);
    DeviceCapabilities(Dev, Po, DC_PAPERNAMES, Names.data(), FDevMode);
    DeviceCapabilities(Dev, Po, DC_PAPERS, Numbers.data(), FDevMode);
    // Sizes are width then length in tenths of a millimetre, so A4 arrives as 2100, 2970.
    DeviceCapabilities(Dev, Po, DC_PAPERSIZE, Sizes.data(), FDevMode);
    for (Integer I = 0; I < N; ++I)
      Papers.push_back({CutAtNul(Names.data() + I * PaperNameLength, PaperNameLength),
                        static_cast<SmallInt>(Numbers[I]), Sizes[2 * I], Sizes[2 * I + 1]});
  }
  // This is the key CopyFromCache searches by; it is set only when the device mode could be
  // locked.
  PrinterName = CurrentPrinterName();
  UnlockDeviceMode();
}

// The result points into Papers and is valid only while that list is unchanged; the other Find
// methods work the same way on their lists.
const TOlmPaper* TOlmPrinterInfo::FindPaperByNumber(Integer Number) const {
  for (const auto& P : Papers)
    if (P.Number == Number) return &P;
  return nullptr;
}

const TOlmPaper* TOlmPrinterInfo::FindPaperByName(const std::string& Name) const {
  for (const auto& P : Papers)
    if (SameText(P.Name, Name)) return &P;
  return nullptr;
}

const TOlmPaper* TOlmPrinterInfo::FindPaperByWords(const std::string& Words) const {
  for (const auto& P : Papers)
    if (ContainsAllWords(Words, P.Name)) return &P;
  return nullptr;
}

const TOlmBinInfo* TOlmPrinterInfo::FindBinByNumber(Integer Number) const {
  for (const auto& B : Bins)
    if (B.Number == Number) return &B;
  return nullptr;
}

const TOlmBinInfo* TOlmPrinterInfo::FindBinByWords(const std::string& Words) const {
  for (const auto& B : Bins)
    if (ContainsAllWords(Words, B.Name)) return &B;
  return nullptr;
}

const TOlmBinInfo* TOlmPrinterInfo::FindBin(Integer Number) const {
  // Drivers may number their bins differently, so a number that is not found is tried again
  // through the words of its standard name.
  if (const TOlmBinInfo* B = FindBinByNumber(Number)) return B;
  return FindBinByWords(StandardBinName(Number));
}

bool TOlmPrinterInfo::ContainsAllWords(const std::string& Words, const std::string& Text) {
  const std::string W = UpperCase(Words), T = UpperCase(Text);
  size_t Start = 0;
  while (true) {
    size_t Blank = W.find(' ', Start);
    std::string Piece = W.substr(Start, Blank == std::string::npos ? std::string::npos : Blank - Start);
    // Words match as substrings in any order and case: "A4 small" fits "Small A4 sheet". Empty
    // text, a leading blank or a double blank gives an empty piece and fails; a single trailing
    // blank is accepted.
    if (Piece.empty() || T.find(Piece) == std::string::npos) return false;
    if (Blank == std::string::npos || Blank + 1 == W.size()) return true;
    Start = Blank + 1;
  }
}

// ---- TOlmPrinterSettings --------------------------------------------------------------------------------

void TOlmPrinterSettings::Assign(const TOlmPrinterSettings& Source) {
  std::memcpy(Values, Source.Values, sizeof Values);
  std::memcpy(SetFlags, Source.SetFlags, sizeof SetFlags);
  FormName = Source.FormName;
  CustomPaper = Source.CustomPaper;
}

void TOlmPrinterSettings::SetValue(Integer Slot, Integer Value) {
  if (Slot < 0 || Slot >= OlmSetupValueSlots) return;
  Values[Slot] = Value;
  // The flag, not the value, marks a slot as chosen, so 0 can be set as well.
  SetFlags[Slot] = true;
}

void TOlmPrinterSettings::SetFormName(const std::string& Value) {
  FormName = Value;
  SetFlags[psFormName] = true;
}

void TOlmPrinterSettings::ReadFromPrinter() {
  TOlmPrinterInfo Info;
  Info.LockDeviceMode(false);
  if (!Info.Locked()) return;
  const TDevMode& M = *Info.FDevMode;
  const TOlmPaper* Paper = nullptr;
  // Only fields the driver marks in dmFields are taken; the other slots keep their earlier value
  // and flag.
  if (M.dmFields & DM_ORIENTATION) SetValue(psOrientation, M.dmOrientation);
  if (M.dmFields & DM_PAPERSIZE) {
    SetValue(psPaperSize, M.dmPaperSize);
    Paper = Info.FindPaperByNumber(M.dmPaperSize);
  }
  if (M.dmFields & DM_FORMNAME) {
    // The psFormName flag is not set here, so a name merely read from the printer does not outrank
    // the paper number in ApplyToPrinter.
    FormName = CutAtNul(M.dmFormName, CCHFORMNAME);
    if (const TOlmPaper* ByName = Info.FindPaperByName(FormName)) Paper = ByName;
  }
  if (M.dmFields & DM_SCALE) SetValue(psScale, M.dmScale);
  if (M.dmFields & DM_COPIES) SetValue(psCopies, M.dmCopies);
  if (M.dmFields & DM_DEFAULTSOURCE) SetValue(psDefaultSource, M.dmDefaultSource);
  if (M.dmFields & DM_PRINTQUALITY) SetValue(psPrintQuality, M.dmPrintQuality);
  if (M.dmFields & DM_COLOR) SetValue(psColor, M.dmColor);
  if (M.dmFields & DM_DUPLEX) SetValue(psDuplex, M.dmDuplex);
  if (M.dmFields & DM_YRESOLUTION) SetValue(psYResolution, M.dmYResolution);
  if (M.dmFields & DM_TTOPTION) SetValue(psTTOption, M.dmTTOption);
  if (M.dmFields & DM_COLLATE) SetValue(psCollate, M.dmCollate);
  if (Paper) {
    if (Paper->Number == DMPAPER_USER) {
      CustomPaper = true;
      if (M.dmFields & DM_PAPERLENGTH) SetValue(psPaperLength, M.dmPaperLength);
      if (M.dmFields & DM_PAPERWIDTH) SetValue(psPaperWidth, M.dmPaperWidth);
    } else if (Values[psOrientation] == 1) {
      SetValue(psPaperLength, Paper->Length);
      SetValue(psPaperWidth, Paper->Width);
    } else {
      // Turned paper swaps its sides: landscape A4, listed as 2100 x 2970, gives length 2100 and
      // width 2970.
      SetValue(psPaperLength, Paper->Width);
      SetValue(psPaperWidth, Paper->Length);
    }
  }
  Info.UnlockDeviceMode();
}

void TOlmPrinterSettings::ApplyToPrinter() {
  TOlmPrinterInfo Info;
  // Starting from reset defaults keeps changes of an earlier call from lingering, except during a
  // job, when the reset is skipped.
  Info.LockDeviceMode(true);
  if (!Info.Locked()) return;
  TDevMode& M = *Info.FDevMode;
  // Own value first, then the printer's default; false means neither exists and the field stays as
  // it is.
  auto Value = [&](Integer Slot, Integer& Out) {
    if (SetFlags[Slot]) { Out = Values[Slot]; return true; }
    if (Info.Defaults.SetFlags[Slot]) { Out = Info.Defaults.Values[Slot]; return true; }
    return false;
  };
  auto Put = [&](SmallInt& Field, DWORD Bit, Integer V) {
    Field = static_cast<SmallInt>(V);
    // Without its bit in dmFields the driver ignores the field.
    M.dmFields |= Bit;
  };
  Integer V;
  if (Value(psOrientation, V) && (V == 1 || V == 2)) Put(M.dmOrientation, DM_ORIENTATION, V);
  if (SetFlags[psFormName] || SetFlags[psPaperSize]) {
    const std::string Name = SetFlags[psFormName] ? FormName : Info.Defaults.FormName;
    Integer Size = 0;
    const bool HasSize = Value(psPaperSize, Size);
    const TOlmPaper* Paper = nullptr;
    // The search goes from the explicit name to the number, then the words of the standard paper
    // name for drivers with their own numbering, and last the default form name.
    if (SetFlags[psFormName] && !Name.empty()) Paper = Info.FindPaperByName(Name);
    if (!Paper && HasSize) Paper = Info.FindPaperByNumber(Size);
    if (!Paper && HasSize) Paper = Info.FindPaperByWords(StandardPaperName(Size));
    if (!Paper && !Name.empty()) Paper = Info.FindPaperByName(Name);
    // Both bits are cleared so that an old form name cannot contradict the new number; they return
    // only for a paper that was found.
    M.dmFields &= ~(DM_PAPERSIZE | DM_FORMNAME);
    if (Paper) {
      if (SetFlags[psFormName] && TOlmPrinterInfo::GetPlatform() == 2) {
        M.dmFields |= DM_FORMNAME;
        std::memset(M.dmFormName, 0, CCHFORMNAME);
        // Form names are cut to what the device mode holds.
        std::memcpy(M.dmFormName, Paper->Name.data(), std::min<size_t>(Paper->Name.size(), CCHFORMNAME - 1));
      }
      Put(M.dmPaperSize, DM_PAPERSIZE, Paper->Number);
      if (Paper->Number == DMPAPER_USER || CustomPaper) {
        if (Value(psPaperLength, V)) Put(M.dmPaperLength, DM_PAPERLENGTH, V);
        if (Value(psPaperWidth, V)) Put(M.dmPaperWidth, DM_PAPERWIDTH, V);
      }
    }
  }
  if (Value(psScale, V)) Put(M.dmScale, DM_SCALE, V);
  if (Value(psCopies, V)) Put(M.dmCopies, DM_COPIES, V);
  // The driver's own bin number is written, which may differ from V; an unknown bin changes
  // nothing.
  if (Value(psDefaultSource, V))
    if (const TOlmBinInfo* Bin = Info.FindBin(V)) Put(M.dmDefaultSource, DM_DEFAULTSOURCE, Bin->Number);
  // Only the device-independent quality levels -4 to -1 are passed on; a resolution such as 600 is
  // not.
  if (Value(psPrintQuality, V) && V >= -4 && V <= -1) Put(M.dmPrintQuality, DM_PRINTQUALITY, V);
  if (Value(psColor, V) && (V == 1 || V == 2)) Put(M.dmColor, DM_COLOR, V);
  if (Value(psDuplex, V)) Put(M.dmDuplex, DM_DUPLEX, V);
  if (Value(psCollate, V)) Put(M.dmCollate, DM_COLLATE, V);
  TPrinter* Pr = Printer();
  if (Pr->Printing()) {
    HDC Dc = Pr->Handle();
    HGDIOBJ OldPen = SelectObject(Dc, GetStockObject(BLACK_PEN));
    HGDIOBJ OldBrush = SelectObject(Dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ OldFont = SelectObject(Dc, GetStockObject(SYSTEM_FONT));
    // A running job takes the new mode only through its device context. The selected pen, brush
    // and font are set aside during the reset and put back, so drawing goes on with the same
    // objects.
    ResetDC(Dc, &M);
    SelectObject(Dc, OldPen);
    SelectObject(Dc, OldBrush);
    SelectObject(Dc, OldFont);
  }
  Info.UnlockDeviceMode();
}
