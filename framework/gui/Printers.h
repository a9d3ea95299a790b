// The framework's printer object and the printer side of the device-context emulation.
//
// `Printer()` is the process's printer. Before BeginDoc its Handle is a metrics-only device context
// (600 dots per inch, the paper of the selected printer's device mode; drawing on it does nothing);
// BeginDoc starts a job and the first page, and the Handle becomes the job's drawing context. The
// origin is the corner of the paper and the unprintable margins are 0.
//
// The "PDF" printer writes each job to a PDF file: the file name set for the printer (the printer
// setup's choice, SetPdfFileName) or the process's (SetDefaultPdfPath), else "<Title>.pdf" in the
// user's documents folder. A path naming a folder gets "<Title>.pdf" in it. An existing file is never
// overwritten: the job then writes "name (2).pdf", "name (3).pdf" ... (OutputFileName tells which).
// Abort discards the job and deletes its file. Printers of the system's print service print there.
//
// Pages: StartPage/EndPage on the job's context open and close pages; BeginDoc opens the first, NewPage
// is EndPage + StartPage, EndDoc closes an open page. A page is only emitted when started, so a second
// EndPage adds no blank page. StartPage resets the context's objects and attributes (stock font, pen,
// brush; black text on white, opaque background, MM_TEXT, zero origins, no clipping). ResetDC with a
// changed device mode while printing takes effect from the next page on.
#pragma once

#include <memory>
#include <string>

#include "framework/gui/Graphics.h"
#include "framework/gui/GuiTypes.h"
#include "framework/gui/PrinterDevMode.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Lists.h"

FW_EXCEPTION(EPrinter, Exception)

// The text of the EPrinter raised when a job is started while one runs (also used by the views
// that print through the printer and refuse a second run).
inline constexpr const char* SPrinting = "Printing in progress.";

enum TPrinterOrientation { poPortrait, poLandscape };
enum TPrinterState { psNoHandle, psHandleIC, psHandleDC };

class TPrinter : public TObject {
  FW_CLASS(TPrinter, TObject)
 public:
  TPrinter();
  ~TPrinter() override;
  TPrinter(const TPrinter&) = delete;
  TPrinter& operator=(const TPrinter&) = delete;

  // Jobs. BeginDoc raises EPrinter SPrinting during a job, and when the output cannot
  // be opened; NewPage, EndDoc and Abort raise EPrinter "Printer is not currently printing" outside one.
  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  bool Printing() const;
  bool Aborted() const;
  Integer PageNumber() const;
  const std::string& Title() const;
  void SetTitle(const std::string& Value);

  // Printers: the names of the installed printers; PrinterIndex -1 selects the default one (reading
  // answers the real index). Selecting (also the same index again) rebuilds the context from the
  // printer's device mode, so a change made through GlobalLock takes effect. EPrinter "Printer index
  // out of range" for a bad index. Each printer keeps its own device mode while the object lives.
  TStrings* Printers();
  Integer PrinterIndex();
  void SetPrinterIndex(Integer Value);
  void Refresh();  // re-reads the installed printers

  // Names (79 characters at most; buffers must hold 80) and the device-mode block of the selected
  // printer. SetPrinter selects the printer named ADevice and takes the block over (freeing the one it
  // had); with nullptr it loads the driver's defaults. EPrinter "Printer selected is not valid" for an
  // unknown printer.
  void GetPrinter(char* ADevice, char* ADriver, char* APort, HGLOBAL& ADeviceMode);
  void SetPrinter(const char* ADevice, const char* ADriver, const char* APort, HGLOBAL ADeviceMode);

  // The context (see above); reading it before a job re-reads the device mode.
  HDC Handle();
  TPrinterState State() const;
  // A canvas on Handle; its font keeps its point size at the printer's resolution.
  TCanvas* Canvas();
  TStrings* Fonts();
  TPrinterOrientation Orientation();
  void SetOrientation(TPrinterOrientation Value);
  Integer Copies();
  void SetCopies(Integer Value);
  Integer PageWidth();   // HORZRES
  Integer PageHeight();  // VERTRES

  // PDF output (see above).
  const std::string& PdfFileName() const;
  void SetPdfFileName(const std::string& Value);
  const std::string& OutputFileName() const;  // the file of the current or last job

  struct Impl;
  std::unique_ptr<Impl> P;
};

// The process's printer, made on first use.
TPrinter* Printer();
// Replaces the process's printer and answers the previous one (the caller frees it).
TPrinter* SetPrinter(TPrinter* NewPrinter);
// The per-process PDF path used when the printer has none of its own.
void SetDefaultPdfPath(const std::string& Path);
const std::string& DefaultPdfPath();

// ---- The printer side of the device-context emulation ----------------------------------------------
constexpr Integer SP_ERROR = -1;
constexpr Integer QUERYESCSUPPORT = 8, GETPHYSPAGESIZE = 12, GETPRINTINGOFFSET = 13;

// Open and close a page of a printer job's context; SP_ERROR (or 0 for a second EndPage) otherwise.
Integer StartPage(HDC DC);
Integer EndPage(HDC DC);
// Gives a printer context a new device mode: before a job at once, during one from the next page.
// Answers DC, or nullptr for a context that is not a printer's.
HDC ResetDC(HDC DC, const TDevMode* DevMode);
// GETPHYSPAGESIZE and GETPRINTINGOFFSET write a TPoint in device pixels (the paper's size; the offset
// of the printable area, 0 here); QUERYESCSUPPORT answers 1 for those. 0 for anything else and for
// contexts that are not a printer's.
Integer Escape(HDC DC, Integer Code, Integer InSize, const void* In, void* Out);
