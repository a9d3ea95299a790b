// The printer "driver" side of the window layer: movable global memory blocks (the form in which
// device modes and device names travel between the printer object and its callers), the emulated
// DEVMODE with its driver defaults and normalisation, DEVNAMES blocks, DeviceCapabilities, the
// standard paper and bin codes with their page sizes, and the list of installed printers.
//
// Printers: a virtual "PDF" printer always exists (it writes PDF files, see Printers.h); printers of
// the system's print service follow when system printers are enabled. The default printer is the
// system's default when it has one, else "PDF".
//
// Device modes are plain in-memory records. The driver accepts any record and answers with the
// values it really uses (NormalizeDevMode): unknown papers become Letter, unsupported duplex becomes
// simplex, a custom paper is limited so that a page at 600 dpi keeps 16-bit coordinates.
#pragma once

#include <string>
#include <vector>

#include "framework/gui/GlobalMemory.h"
#include "framework/gui/OSVersion.h"
#include "framework/rtl/Types.h"

// ---- DEVMODE --------------------------------------------------------------------------------------------
constexpr Integer CCHDEVICENAME = 32, CCHFORMNAME = 32;

constexpr DWORD DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8,
                DM_SCALE = 0x10, DM_COPIES = 0x100, DM_DEFAULTSOURCE = 0x200, DM_PRINTQUALITY = 0x400,
                DM_COLOR = 0x800, DM_DUPLEX = 0x1000, DM_YRESOLUTION = 0x2000, DM_TTOPTION = 0x4000,
                DM_COLLATE = 0x8000, DM_FORMNAME = 0x10000;
constexpr SmallInt DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
constexpr SmallInt DMPAPER_LETTER = 1, DMPAPER_LEGAL = 5, DMPAPER_A3 = 8, DMPAPER_A4 = 9, DMPAPER_A5 = 11,
                   DMPAPER_LAST = 26, DMPAPER_USER = 256;
constexpr SmallInt DMBIN_UPPER = 1, DMBIN_ONLYONE = 1, DMBIN_LOWER = 2, DMBIN_MIDDLE = 3, DMBIN_MANUAL = 4,
                   DMBIN_ENVELOPE = 5, DMBIN_ENVMANUAL = 6, DMBIN_AUTO = 7, DMBIN_TRACTOR = 8,
                   DMBIN_SMALLFMT = 9, DMBIN_LARGEFMT = 10, DMBIN_LARGECAPACITY = 11, DMBIN_CASSETTE = 14,
                   DMBIN_FORMSOURCE = 15;
constexpr SmallInt DMRES_DRAFT = -1, DMRES_LOW = -2, DMRES_MEDIUM = -3, DMRES_HIGH = -4;
constexpr SmallInt DMCOLOR_MONOCHROME = 1, DMCOLOR_COLOR = 2;
constexpr SmallInt DMDUP_SIMPLEX = 1, DMDUP_VERTICAL = 2, DMDUP_HORIZONTAL = 3;
constexpr SmallInt DMTT_BITMAP = 1, DMTT_DOWNLOAD = 2, DMTT_SUBDEV = 3, DMTT_DOWNLOAD_OUTLINE = 4;
constexpr SmallInt DMCOLLATE_FALSE = 0, DMCOLLATE_TRUE = 1;

// The printer part of the Windows device mode; lengths in tenths of a millimetre. Only the fields
// whose bit is in dmFields are meant; the others keep the driver's values.
struct TDevMode {
  char dmDeviceName[CCHDEVICENAME] = {};
  Word dmSpecVersion = 0x0401;
  Word dmDriverVersion = 0x0100;
  Word dmSize = 156;
  Word dmDriverExtra = 0;
  DWORD dmFields = 0;
  SmallInt dmOrientation = 0;
  SmallInt dmPaperSize = 0;
  SmallInt dmPaperLength = 0;
  SmallInt dmPaperWidth = 0;
  SmallInt dmScale = 0;
  SmallInt dmCopies = 0;
  SmallInt dmDefaultSource = 0;
  SmallInt dmPrintQuality = 0;
  SmallInt dmColor = 0;
  SmallInt dmDuplex = 0;
  SmallInt dmYResolution = 0;
  SmallInt dmTTOption = 0;
  SmallInt dmCollate = 0;
  char dmFormName[CCHFORMNAME] = {};
  Word dmLogPixels = 0;
  DWORD dmBitsPerPel = 0, dmPelsWidth = 0, dmPelsHeight = 0, dmDisplayFlags = 0, dmDisplayFrequency = 0;
};
using DEVMODE = TDevMode;
using PDevMode = TDevMode*;

// The device mode a printer's driver starts with: Letter, portrait, scale 100, one copy, upper bin,
// high quality, colour, simplex, TrueType downloaded, collated, form name "Letter", every field
// marked. An unknown device gets the same.
TDevMode DriverDefaultDevMode(const std::string& Device);
// What the driver makes of a device mode: fields without their bit take the driver's default, and
// unsupported values are replaced (orientation 1/2; a paper the printer offers, by number, or by
// form name when only the form name is marked; custom lengths 1 mm ... the 16-bit limit at 600 dpi;
// scale 10-400; copies 1-9999; an offered bin; quality -4...-1 or an offered resolution; colour 1/2;
// duplex 1 on printers without duplex, else 1-3; y resolution 0 or offered; TrueType 1-4; collate
// 0/1). Afterwards every field is marked and dmFormName names the paper in use.
void NormalizeDevMode(const std::string& Device, TDevMode& DevMode);
// A movable block holding a device mode (nullptr when none could be made).
HGLOBAL AllocDevMode(const TDevMode& DevMode);
// The device mode a block holds; the driver default when the block is missing or too small.
TDevMode ReadDevMode(HGLOBAL Mem, const std::string& Device);
// The largest custom paper side, in tenths of a millimetre, that keeps 600-dpi coordinates 16-bit.
constexpr Integer MaxPaperTenthsMm = 13871;  // 32767 / 600 inch

// ---- DEVNAMES -----------------------------------------------------------------------------------------
// A block of four u16 (offsets, in characters from the block's start, of the driver, device and
// port names, and 1 when it describes the default printer) followed by the three NUL-terminated
// names, the driver's at offset 8.
constexpr Word DN_DEFAULTPRN = 1;
HGLOBAL CreateDevNames(const std::string& Driver, const std::string& Device, const std::string& Port,
                       bool IsDefault);
// False when the block is missing or an offset or name lies outside it.
bool ReadDevNames(HGLOBAL Mem, std::string& Driver, std::string& Device, std::string& Port, bool* IsDefault);

// ---- Capabilities -------------------------------------------------------------------------------------
constexpr Integer DC_FIELDS = 1, DC_PAPERS = 2, DC_PAPERSIZE = 3, DC_MINEXTENT = 4, DC_MAXEXTENT = 5,
                  DC_BINS = 6, DC_DUPLEX = 7, DC_SIZE = 8, DC_EXTRA = 9, DC_VERSION = 10, DC_DRIVER = 11,
                  DC_BINNAMES = 12, DC_ENUMRESOLUTIONS = 13, DC_FILEDEPENDENCIES = 14, DC_TRUETYPE = 15,
                  DC_PAPERNAMES = 16, DC_ORIENTATION = 17, DC_COPIES = 18, DC_COLLATE = 22,
                  DC_COLORDEVICE = 32;
constexpr Integer BinNameLength = 24, PaperNameLength = 64;

// The Windows call: with Output nullptr the count of entries (or the value); otherwise the entries
// are written to Output: DC_PAPERS and DC_BINS u16 each, DC_PAPERSIZE a TPoint-like pair of 32-bit
// values (tenths of a millimetre, portrait), DC_BINNAMES 24 and DC_PAPERNAMES 64 characters each
// (NUL-padded), DC_ENUMRESOLUTIONS pairs of 32-bit dots per inch. DC_DUPLEX answers 1 or 0,
// DC_COPIES the most copies, DC_MIN/MAXEXTENT the paper limits packed as two 16-bit values (width
// low). An unknown printer or index answers 0. The printer's tables are built once per name.
Integer DeviceCapabilities(const std::string& Device, const std::string& Port, Integer Index, void* Output,
                           const TDevMode* DevMode);

// ---- Papers and bins ------------------------------------------------------------------------------------
// The driver's name of a paper number ("Letter", "A4", "Envelope #10" ...); empty when unknown.
std::string PaperName(Integer Paper);
// Portrait width and length of a paper in tenths of a millimetre; false for unknown numbers and 256.
bool PaperSizeTenthsMm(Integer Paper, Integer& Width, Integer& Length);
// The report engine's standard names of paper and bin codes: paper 2 "LETTER SMALL" ... 26 "E SHEET",
// 256 "Custom", any other "Letter"; bins 1 "Upper" ... 15 "Form Source", others "".
std::string StandardPaperName(Integer Paper);
std::string StandardBinName(Integer Bin);
// Qt's page size id (QPageSize::PageSizeId as an integer) of a paper number; QPageSize::Custom for
// 256 and unknown numbers.
Integer PaperToQtPageSizeId(Integer Paper);
// Qt's paper source (QPrinter::PaperSource as an integer) of a bin number; -1 for unknown bins.
Integer BinToQtPaperSource(Integer Bin);

// ---- Installed printers -----------------------------------------------------------------------------
constexpr const char* PdfPrinterName = "PDF";
struct TPrinterDeviceInfo {
  std::string Device;  // the printer's name, as listed
  std::string Driver;  // "winspool"
  std::string Port;    // "PDF:" or "CUPS:"
  bool Pdf = false;
};
// "PDF" first, then the system's printers (when enabled) in their order.
std::vector<TPrinterDeviceInfo> InstalledPrinters();
// The system's default printer when it has one, else "PDF".
std::string DefaultPrinterName();
// The system's print service is asked about printers only while this is on (it is by default); tests
// switch it off to see the "PDF" printer alone.
void SetSystemPrintersEnabled(bool Enabled);
bool SystemPrintersEnabled();

// GetProfileString: section "windows", key "device" answers "name,winspool,port" of the default
// printer (never empty: the "PDF" printer always exists); anything else answers Default. Copies at
// most Size - 1 characters and a NUL into Buffer; answers the characters copied.
Integer GetProfileString(const std::string& Section, const std::string& Key, const std::string& Default,
                         char* Buffer, Integer Size);

