/*
 * Describes printers and their settings: it lists the devices, works out what each offers, and
 * builds, checks and reads the DEVMODE and DEVNAMES memory blocks. CapsOf is the centre. It
 * gathers a device's papers, bins and resolutions on first request and caches them for the rest of
 * the process, and the default settings, NormalizeDevMode and DeviceCapabilities all draw on that
 * entry. A built-in PDF printer is listed even when system printers are switched off, so there is
 * a device to fall back on.
 */
#include "framework/gui/PrinterDevMode.h"

#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "framework/gui/QtBridge.h"
#include "framework/rtl/Endian.h"

// ---- Papers and bins ------------------------------------------------------------------------------------

namespace {

struct TPaperDef {
  Integer Number;
  const char* Name;
  Integer Width, Length;  // tenths of a millimetre, portrait
};

// The papers of the standard codes as drivers report them.
const TPaperDef kPapers[] = {
    {1, "Letter", 2159, 2794},          {2, "Letter Small", 2159, 2794},  {3, "Tabloid", 2794, 4318},
    {4, "Ledger", 4318, 2794},          {5, "Legal", 2159, 3556},         {6, "Statement", 1397, 2159},
    {7, "Executive", 1842, 2667},       {8, "A3", 2970, 4200},            {9, "A4", 2100, 2970},
    {10, "A4 Small", 2100, 2970},       {11, "A5", 1480, 2100},           {12, "B4 (JIS)", 2570, 3640},
    {13, "B5 (JIS)", 1820, 2570},       {14, "Folio", 2159, 3302},        {15, "Quarto", 2150, 2750},
    {16, "10x14", 2540, 3556},          {17, "11x17", 2794, 4318},        {18, "Note", 2159, 2794},
    {19, "Envelope #9", 984, 2254},     {20, "Envelope #10", 1048, 2413}, {21, "Envelope #11", 1143, 2635},
    {22, "Envelope #12", 1207, 2794},   {23, "Envelope #14", 1270, 2921}, {24, "C size sheet", 4318, 5588},
    {25, "D size sheet", 5588, 8636},   {26, "E size sheet", 8636, 11176},
};

// Null means a number outside the table, which includes the custom size. The pointer refers to
// static data and stays valid.
const TPaperDef* FindPaperDef(Integer Paper) {
  for (const TPaperDef& p : kPapers)
    if (p.Number == Paper) return &p;
  return nullptr;
}

}  // namespace

std::string PaperName(Integer Paper) {
  if (Paper == DMPAPER_USER) return "Custom Size";
  const TPaperDef* p = FindPaperDef(Paper);
  return p ? p->Name : "";
}

// On false, Width and Length keep what the caller put there. DC_PAPERSIZE relies on this by
// presetting Letter.
bool PaperSizeTenthsMm(Integer Paper, Integer& Width, Integer& Length) {
  const TPaperDef* p = FindPaperDef(Paper);
  if (!p) return false;
  Width = p->Width;
  Length = p->Length;
  return true;
}

// Unlike PaperName, which gives an empty string for an unlisted number, this falls back to
// "Letter"; paper 1 also takes that route.
std::string StandardPaperName(Integer Paper) {
  switch (Paper) {
    case 2: return "LETTER SMALL";
    case 3: return "TABLOID";
    case 4: return "LEDGER";
    case 5: return "Legal";
    case 6: return "STATEMENT";
    case 7: return "Executive";
    case 8: return "A3";
    case 9: return "A4";
    case 10: return "A4 SMALL";
    case 11: return "A5";
    case 12: return "B4";
    case 13: return "B5";
    case 14: return "FOLIO";
    case 15: return "QUARTO";
    case 16: return "10 14";
    case 17: return "11 17";
    case 18: return "NOTE";
    case 19: return "ENV 9";
    case 20: return "ENV 10";
    case 21: return "ENV 11";
    case 22: return "ENV 12";
    case 23: return "ENV 14";
    case 24: return "C SHEET";
    case 25: return "D SHEET";
    case 26: return "E SHEET";
    case 256: return "Custom";
    default: return "Letter";
  }
}

std::string StandardBinName(Integer Bin) {
  switch (Bin) {
    case 1: return "Upper";
    case 2: return "Lower";
    case 3: return "Middle";
    case 4: return "Manual";
    case 5: return "Envelope";
    case 6: return "Envelope Manual";
    case 7: return "Auto";
    case 8: return "Tractor";
    case 9: return "Small Format";
    case 10: return "Large Format";
    case 11: return "Large Capacity";
    case 14: return "Cassette";
    case 15: return "Form Source";
    default: return "";
  }
}

// A number missing from kPapers becomes Custom even if Qt knows a page size for it, so the table
// decides which papers are supported.
Integer PaperToQtPageSizeId(Integer Paper) {
  if (Paper == DMPAPER_USER || !FindPaperDef(Paper)) return QPageSize::Custom;
  return QPageSize::id(static_cast<int>(Paper));
}

Integer BinToQtPaperSource(Integer Bin) {
  // This relies on Qt's enum running in the same order as bins 1 to 11: bin 1 is OnlyOne + 0 and
  // bin 7 is OnlyOne + 6, which is Auto. The numbering then has a gap, so 14 and 15 are mapped by
  // hand and other bins give -1.
  if (Bin >= 1 && Bin <= 11) return QPrinter::OnlyOne + (Bin - 1);  // Upper/OnlyOne ... LargeCapacity
  if (Bin == 14) return QPrinter::Cassette;
  if (Bin == 15) return QPrinter::FormSource;
  return -1;
}

// ---- Installed printers -----------------------------------------------------------------------------

namespace {

// While this is false, InstalledPrinters lists just the PDF printer and IsSystemPrinter answers
// false without touching Qt.
bool gSystemPrinters = true;

// What a printer offers, built once per printer name.
struct TCaps {
  // Stays false for a device that is neither built in nor found. Such a device still gets a cache
  // entry, with empty lists, and DeviceCapabilities answers 0 for it.
  bool Known = false;
  std::vector<Integer> Papers;  // numbers, in offered order
  // Bin number and display name; the first entry is the device's default source.
  std::vector<std::pair<Integer, std::string>> Bins;
  std::vector<Integer> Resolutions;
  bool Duplex = false;
  bool Color = true;
  Integer MaxCopies = 9999;
};

// A map keeps references to its entries valid while others are added. CapsOf hands out such
// references, so a container that moves its elements would not do here.
std::map<std::string, TCaps>& CapsCache() {
  static std::map<std::string, TCaps> cache;
  return cache;
}

bool IsSystemPrinter(const std::string& Device) {
  if (!gSystemPrinters) return false;
  EnsureGuiApplication();
  return !QPrinterInfo::printerInfo(QString::fromStdString(Device)).isNull();
}

const TCaps& CapsOf(const std::string& Device) {
  auto it = CapsCache().find(Device);
  if (it != CapsCache().end()) return it->second;
  TCaps c;
  // The built-in name is tested first, so a system printer of the same name is never consulted.
  if (Device == PdfPrinterName) {
    c.Known = true;
    for (const TPaperDef& p : kPapers) c.Papers.push_back(p.Number);
    c.Papers.push_back(DMPAPER_USER);
    c.Bins = {{DMBIN_UPPER, StandardBinName(DMBIN_UPPER)}};
    c.Resolutions = {300, 600, 1200};
  } else if (IsSystemPrinter(Device)) {
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(Device));
    c.Known = true;
    for (const QPageSize& ps : info.supportedPageSizes()) {
      int w = ps.windowsId();
      // Sizes without an entry in kPapers are dropped, since their name and measurements could not
      // be reported. The search also keeps a number from being listed twice when several Qt sizes
      // share it.
      if (FindPaperDef(w) && std::find(c.Papers.begin(), c.Papers.end(), w) == c.Papers.end()) c.Papers.push_back(w);
    }
    // A known printer thus always has at least one paper to fall back on, even if Qt reports none
    // that the table holds.
    if (c.Papers.empty()) c.Papers = {DMPAPER_LETTER, DMPAPER_A4};
    if (info.supportsCustomPageSizes()) c.Papers.push_back(DMPAPER_USER);
    c.Bins = {{DMBIN_AUTO, StandardBinName(DMBIN_AUTO)}};
    for (int r : info.supportedResolutions())
      if (r > 0) c.Resolutions.push_back(r);
    if (c.Resolutions.empty()) c.Resolutions = {300, 600};
    for (QPrinter::DuplexMode d : info.supportedDuplexModes())
      if (d == QPrinter::DuplexLongSide || d == QPrinter::DuplexShortSide) c.Duplex = true;
    // A colour default counts as colour support even when the list of modes does not mention it.
    c.Color = info.defaultColorMode() == QPrinter::Color ||
              info.supportedColorModes().contains(QPrinter::Color);
  }
  return CapsCache().emplace(Device, std::move(c)).first->second;
}

// Size must be at least 1. The field is zeroed first, so the text is terminated and no old bytes
// follow it; a 40-byte name in a 32-byte field keeps its first 31 bytes.
void CopyName(char* Dest, Integer Size, const std::string& Src) {
  std::memset(Dest, 0, static_cast<size_t>(Size));
  std::memcpy(Dest, Src.data(), std::min<size_t>(Src.size(), static_cast<size_t>(Size - 1)));
}

// Stops at Size as well as at a NUL, because a completely filled field has no terminator.
std::string FieldText(const char* Field, Integer Size) {
  size_t n = 0;
  while (n < static_cast<size_t>(Size) && Field[n]) ++n;
  return std::string(Field, n);
}

bool SameTextIgnoringCase(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(A[i])) != std::toupper(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

}  // namespace

void SetSystemPrintersEnabled(bool Enabled) { gSystemPrinters = Enabled; }
bool SystemPrintersEnabled() { return gSystemPrinters; }

std::vector<TPrinterDeviceInfo> InstalledPrinters() {
  std::vector<TPrinterDeviceInfo> list;
  list.push_back({PdfPrinterName, "winspool", "PDF:", true});
  if (gSystemPrinters) {
    EnsureGuiApplication();
    for (const QString& n : QPrinterInfo::availablePrinterNames()) {
      std::string name = n.toStdString();
      // A name needs room for its NUL in the DEVMODE device field, so longer ones are left out
      // rather than listed under a name that would be cut. The PDF printer is already in the list.
      if (name.empty() || name == PdfPrinterName || name.size() >= CCHDEVICENAME) continue;
      list.push_back({name, "winspool", "CUPS:", false});
    }
  }
  return list;
}

std::string DefaultPrinterName() {
  if (gSystemPrinters) {
    EnsureGuiApplication();
    std::string name = QPrinterInfo::defaultPrinterName().toStdString();
    // The system default is used only if InstalledPrinters lists it. One that was left out there,
    // for instance for its long name, gives way to the PDF printer.
    if (!name.empty())
      for (const TPrinterDeviceInfo& p : InstalledPrinters())
        if (p.Device == name) return name;
  }
  return PdfPrinterName;
}

Integer GetProfileString(const std::string& Section, const std::string& Key, const std::string& Default,
                         char* Buffer, Integer Size) {
  // Only the "device" key of "windows" has a value of its own, made of device, driver and port
  // joined by commas. Every other request gets the caller's default.
  std::string value = Default;
  if (SameTextIgnoringCase(Section, "windows") && SameTextIgnoringCase(Key, "device")) {
    std::string name = DefaultPrinterName();
    for (const TPrinterDeviceInfo& p : InstalledPrinters())
      if (p.Device == name) value = p.Device + "," + p.Driver + "," + p.Port;
  }
  if (!Buffer || Size <= 0) return 0;
  // One byte is kept for the NUL, which the result does not count: a 10-character value with Size
  // 5 copies 4 characters and returns 4.
  Integer n = std::min<Integer>(static_cast<Integer>(value.size()), Size - 1);
  std::memcpy(Buffer, value.data(), static_cast<size_t>(n));
  Buffer[n] = 0;
  return n;
}

// ---- DEVMODE --------------------------------------------------------------------------------------------

namespace {
// The fields that NormalizeDevMode settles, and the answer to DC_FIELDS. A field added to one must
// be added to the other.
constexpr DWORD kAllFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                             DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX | DM_YRESOLUTION |
                             DM_TTOPTION | DM_COLLATE | DM_FORMNAME;

bool Offers(const std::vector<Integer>& List, Integer Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}
}  // namespace

TDevMode DriverDefaultDevMode(const std::string& Device) {
  TDevMode dm;
  CopyName(dm.dmDeviceName, CCHDEVICENAME, Device);
  dm.dmFields = kAllFields;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmPaperSize = DMPAPER_LETTER;
  // These measurements must agree with the Letter entry of kPapers, 2159 wide by 2794 long.
  dm.dmPaperLength = 2794;
  dm.dmPaperWidth = 2159;
  dm.dmScale = 100;
  dm.dmCopies = 1;
  const TCaps& caps = CapsOf(Device);
  dm.dmDefaultSource = caps.Bins.empty() ? DMBIN_UPPER : static_cast<SmallInt>(caps.Bins.front().first);
  dm.dmPrintQuality = DMRES_HIGH;
  dm.dmColor = DMCOLOR_COLOR;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmYResolution = 0;
  dm.dmTTOption = DMTT_DOWNLOAD;
  dm.dmCollate = DMCOLLATE_TRUE;
  CopyName(dm.dmFormName, CCHFORMNAME, PaperName(DMPAPER_LETTER));
  return dm;
}

// Each setting goes through the same steps: an unmarked field takes the driver default, then a
// value the device does not offer is replaced or clamped. The result is complete and consistent,
// and a second pass leaves it unchanged.
void NormalizeDevMode(const std::string& Device, TDevMode& DevMode) {
  const TCaps& caps = CapsOf(Device);
  const TDevMode def = DriverDefaultDevMode(Device);
  TDevMode& d = DevMode;
  const DWORD f = d.dmFields;
  // Replaces only fields the caller did not mark. Marked ones keep their value and must still pass
  // the check that follows each call.
  auto pick = [&](DWORD bit, SmallInt& field, SmallInt fallback) {
    if (!(f & bit)) field = fallback;
  };
  pick(DM_ORIENTATION, d.dmOrientation, def.dmOrientation);
  if (d.dmOrientation != DMORIENT_PORTRAIT && d.dmOrientation != DMORIENT_LANDSCAPE) d.dmOrientation = DMORIENT_PORTRAIT;

  // Paper: the number when it is marked (it is the more specific of the two), else the form name.
  Integer paper = def.dmPaperSize;
  // A marked number wins even if the device turns out not to offer it; the form name is not tried
  // afterwards. A form name that matches no offered paper leaves the default, Letter.
  if (f & DM_PAPERSIZE) {
    paper = d.dmPaperSize;
  } else if (f & DM_FORMNAME) {
    std::string form = FieldText(d.dmFormName, CCHFORMNAME);
    for (Integer n : caps.Papers)
      if (SameTextIgnoringCase(PaperName(n), form)) {
        paper = n;
        break;
      }
  }
  // Letter is preferred, and also used when the device lists no papers at all. A printer offering
  // only A3 and A4, in that order, turns a request for Legal into A3.
  if (!Offers(caps.Papers, paper)) paper = Offers(caps.Papers, DMPAPER_LETTER) || caps.Papers.empty()
                                               ? DMPAPER_LETTER
                                               : caps.Papers.front();
  d.dmPaperSize = static_cast<SmallInt>(paper);
  Integer w = 0, l = 0;
  // Only the custom size uses the caller's measurements. A marked length of 5 is raised to 10, and
  // an unmarked one becomes Letter's 2794.
  if (paper == DMPAPER_USER) {
    l = (f & DM_PAPERLENGTH) ? d.dmPaperLength : 2794;
    w = (f & DM_PAPERWIDTH) ? d.dmPaperWidth : 2159;
    l = std::clamp<Integer>(l, 10, MaxPaperTenthsMm);
    w = std::clamp<Integer>(w, 10, MaxPaperTenthsMm);
  } else {
    // For a listed paper the table overrides whatever measurements came in, so number and size
    // cannot disagree.
    PaperSizeTenthsMm(paper, w, l);
  }
  d.dmPaperLength = static_cast<SmallInt>(l);
  d.dmPaperWidth = static_cast<SmallInt>(w);
  // The name is rewritten from the final number, since the paper may have changed above.
  CopyName(d.dmFormName, CCHFORMNAME, PaperName(paper));

  pick(DM_SCALE, d.dmScale, def.dmScale);
  d.dmScale = static_cast<SmallInt>(std::clamp<Integer>(d.dmScale, 10, 400));
  pick(DM_COPIES, d.dmCopies, def.dmCopies);
  d.dmCopies = static_cast<SmallInt>(std::clamp<Integer>(d.dmCopies, 1, caps.MaxCopies));
  pick(DM_DEFAULTSOURCE, d.dmDefaultSource, def.dmDefaultSource);
  bool binOffered = false;
  for (const auto& b : caps.Bins) binOffered = binOffered || b.first == d.dmDefaultSource;
  // The default source is the device's first bin, so this replacement is offered whenever the
  // device has bins.
  if (!binOffered) d.dmDefaultSource = def.dmDefaultSource;
  pick(DM_PRINTQUALITY, d.dmPrintQuality, def.dmPrintQuality);
  // Values from 0 up are dots per inch and must be offered; negative ones are quality levels, with
  // DMRES_HIGH the lowest accepted. On the PDF printer 600 stays and 450 becomes DMRES_HIGH.
  if (d.dmPrintQuality >= 0 ? !Offers(caps.Resolutions, d.dmPrintQuality) : d.dmPrintQuality < DMRES_HIGH)
    d.dmPrintQuality = DMRES_HIGH;
  pick(DM_COLOR, d.dmColor, def.dmColor);
  if (d.dmColor != DMCOLOR_MONOCHROME && d.dmColor != DMCOLOR_COLOR) d.dmColor = DMCOLOR_COLOR;
  // Comes after the range check so that it overrides both the caller's choice and the colour
  // default on a monochrome device.
  if (!caps.Color) d.dmColor = DMCOLOR_MONOCHROME;
  pick(DM_DUPLEX, d.dmDuplex, def.dmDuplex);
  if (!caps.Duplex || d.dmDuplex < DMDUP_SIMPLEX || d.dmDuplex > DMDUP_HORIZONTAL) d.dmDuplex = DMDUP_SIMPLEX;
  pick(DM_YRESOLUTION, d.dmYResolution, def.dmYResolution);
  // Zero is kept as it is and is also the default; any other value must be an offered resolution.
  if (d.dmYResolution != 0 && !Offers(caps.Resolutions, d.dmYResolution)) d.dmYResolution = 0;
  pick(DM_TTOPTION, d.dmTTOption, def.dmTTOption);
  if (d.dmTTOption < DMTT_BITMAP || d.dmTTOption > DMTT_DOWNLOAD_OUTLINE) d.dmTTOption = DMTT_DOWNLOAD;
  pick(DM_COLLATE, d.dmCollate, def.dmCollate);
  if (d.dmCollate != DMCOLLATE_FALSE) d.dmCollate = DMCOLLATE_TRUE;
  // Every field now holds a checked value, so all are marked. This must stay last in effect: the
  // choices above depend on the caller's marks, held in f.
  d.dmFields = kAllFields;
}

// The caller owns the returned handle, which comes back unlocked. Null means that the allocation
// failed.
HGLOBAL AllocDevMode(const TDevMode& DevMode) {
  HGLOBAL h = GlobalAlloc(GHND, sizeof(TDevMode));
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  // Placement new copies the record into the locked block without allocating anything further.
  new (p) TDevMode(DevMode);
  GlobalUnlock(h);
  return h;
}

TDevMode ReadDevMode(HGLOBAL Mem, const std::string& Device) {
  // A block too small for the record gives the device's defaults; extra bytes in a larger one are
  // ignored. The values read are not checked here, which is the work of NormalizeDevMode.
  if (GlobalSize(Mem) < sizeof(TDevMode)) return DriverDefaultDevMode(Device);
  TDevMode dm = *static_cast<TDevMode*>(GlobalLock(Mem));
  GlobalUnlock(Mem);
  return dm;
}

// ---- DEVNAMES -----------------------------------------------------------------------------------------

HGLOBAL CreateDevNames(const std::string& Driver, const std::string& Device, const std::string& Port,
                       bool IsDefault) {
  // The block starts with four 16-bit words, three offsets and a flag, followed by the strings
  // with their NULs. For "winspool", "PDF" and "PDF:" that is 8 + 9 + 4 + 5 = 26 bytes, with
  // offsets 8, 17 and 21.
  size_t size = 8 + Driver.size() + 1 + Device.size() + 1 + Port.size() + 1;
  // Offsets are stored in 16 bits, so a larger block could not be addressed.
  if (size > 0xFFFF) return nullptr;
  HGLOBAL h = GlobalAlloc(GHND, size);
  if (!h) return nullptr;
  auto* b = static_cast<Byte*>(GlobalLock(h));
  size_t pos = 8;
  Word offs[3];
  const std::string* names[3] = {&Driver, &Device, &Port};
  for (int i = 0; i < 3; ++i) {
    offs[i] = static_cast<Word>(pos);
    std::memcpy(b + pos, names[i]->data(), names[i]->size());
    pos += names[i]->size() + 1;  // the block is zero-filled: the NUL is there
  }
  PutLE(b, offs[0], 2);
  PutLE(b + 2, offs[1], 2);
  PutLE(b + 4, offs[2], 2);
  PutLE(b + 6, IsDefault ? DN_DEFAULTPRN : 0, 2);
  GlobalUnlock(h);
  return h;
}

// The strings are assigned one by one, so after a false result the earlier ones may already have
// changed. IsDefault may be null and is written only on success.
bool ReadDevNames(HGLOBAL Mem, std::string& Driver, std::string& Device, std::string& Port, bool* IsDefault) {
  Integer size = static_cast<Integer>(GlobalSize(Mem));
  if (size < 8) return false;
  const auto* b = static_cast<const Byte*>(GlobalLock(Mem));
  bool ok = true;
  std::string* outs[3] = {&Driver, &Device, &Port};
  for (int i = 0; i < 3 && ok; ++i) {
    Word off = GetLE16(b + 2 * i);
    // An offset below 8 would point into the header, and one at or beyond size would point outside
    // the block.
    if (off < 8 || off >= size) {
      ok = false;
      break;
    }
    // The search is limited to the rest of the block, so a string without a NUL is rejected
    // instead of being read past the end.
    const Byte* end = static_cast<const Byte*>(std::memchr(b + off, 0, static_cast<size_t>(size - off)));
    if (!end) {
      ok = false;
      break;
    }
    outs[i]->assign(reinterpret_cast<const char*>(b + off), static_cast<size_t>(end - (b + off)));
  }
  if (ok && IsDefault) *IsDefault = (GetLE16(b + 6) & DN_DEFAULTPRN) != 0;
  GlobalUnlock(Mem);
  return ok;
}

// ---- Capabilities -------------------------------------------------------------------------------------

Integer DeviceCapabilities(const std::string& Device, const std::string&, Integer Index, void* Output,
                           const TDevMode*) {
  // For the list queries a null Output gives just the entry count, so a caller can ask once for
  // the count, allocate, and ask again. The port and the DEVMODE argument play no part in the
  // answers.
  const TCaps& caps = CapsOf(Device);
  if (!caps.Known) return 0;
  const Integer papers = static_cast<Integer>(caps.Papers.size());
  const Integer bins = static_cast<Integer>(caps.Bins.size());
  auto* out = static_cast<Byte*>(Output);
  // Copies bytes, so the caller's buffer needs no particular alignment.
  auto put32 = [](Byte* p, Integer v) { std::memcpy(p, &v, 4); };
  switch (Index) {
    case DC_FIELDS: return static_cast<Integer>(kAllFields);
    case DC_SIZE: return static_cast<Integer>(sizeof(TDevMode));
    case DC_EXTRA: return 0;
    case DC_VERSION: return 0x0401;
    case DC_DRIVER: return 0x0100;
    // Numbers, sizes and names are written in the same order, so entry i of all three lists
    // describes the same paper. Numbers take 2 bytes each.
    case DC_PAPERS:
      if (out)
        for (Integer i = 0; i < papers; ++i) {
          Word v = static_cast<Word>(caps.Papers[static_cast<size_t>(i)]);
          std::memcpy(out + 2 * i, &v, 2);
        }
      return papers;
    case DC_PAPERSIZE:
      if (out)
        for (Integer i = 0; i < papers; ++i) {
          Integer n = caps.Papers[static_cast<size_t>(i)], w = 2159, l = 2794;
          PaperSizeTenthsMm(n, w, l);  // the custom entry reports Letter
          // Each entry is 8 bytes, width then length, so the third paper has its width at byte 16
          // and its length at byte 20.
          put32(out + 8 * i, w);
          put32(out + 8 * i + 4, l);
        }
      return papers;
    // Names lie in fixed slots of PaperNameLength bytes; a longer name is cut to leave a NUL and a
    // shorter one is padded with zeros.
    case DC_PAPERNAMES:
      if (out)
        for (Integer i = 0; i < papers; ++i)
          CopyName(reinterpret_cast<char*>(out) + PaperNameLength * i, PaperNameLength,
                   PaperName(caps.Papers[static_cast<size_t>(i)]));
      return papers;
    case DC_BINS:
      if (out)
        for (Integer i = 0; i < bins; ++i) {
          Word v = static_cast<Word>(caps.Bins[static_cast<size_t>(i)].first);
          std::memcpy(out + 2 * i, &v, 2);
        }
      return bins;
    // Follows the order of DC_BINS, so the two lists can be read side by side.
    case DC_BINNAMES:
      if (out)
        for (Integer i = 0; i < bins; ++i)
          CopyName(reinterpret_cast<char*>(out) + BinNameLength * i, BinNameLength,
                   caps.Bins[static_cast<size_t>(i)].second);
      return bins;
    case DC_ENUMRESOLUTIONS: {
      Integer n = static_cast<Integer>(caps.Resolutions.size());
      if (out)
        for (Integer i = 0; i < n; ++i) {
          // The same figure is written for both directions: 600 is reported as the pair 600, 600.
          put32(out + 8 * i, caps.Resolutions[static_cast<size_t>(i)]);
          put32(out + 8 * i + 4, caps.Resolutions[static_cast<size_t>(i)]);
        }
      return n;
    }
    case DC_DUPLEX: return caps.Duplex ? 1 : 0;
    case DC_COPIES: return caps.MaxCopies;
    case DC_COLLATE: return 1;
    case DC_COLORDEVICE: return caps.Color ? 1 : 0;
    case DC_ORIENTATION: return 90;
    case DC_TRUETYPE: return 0x1 | 0x2;  // bitmap, download
    // Width is in the low word and length in the high word. This minimum and the maximum below
    // match the range that NormalizeDevMode clamps custom sizes to, so they must change together.
    case DC_MINEXTENT: return 10 | (10 << 16);
    case DC_MAXEXTENT: return MaxPaperTenthsMm | (MaxPaperTenthsMm << 16);
    default: return 0;
  }
}
