/*
 * Runs print jobs through Qt behind a printer object that callers drive with device modes and
 * device contexts. Settings live in one memory block per printer name. Handle() reads the block,
 * normalises it and answers a recording context of that page size, used for measuring while no job
 * runs. BeginDoc replaces that context with one drawing on a QPainter, and EndDoc or Abort takes
 * the job down, so the next Handle() builds a metrics context again. A map from context to printer
 * lets StartPage, EndPage and ResetDC find the job they act on.
 */
#include "framework/gui/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>

#include <cstring>
#include <map>
#include <vector>

#include "framework/gui/GdiDc.h"
#include "framework/gui/QtBridge.h"

namespace {

// Metrics contexts are sized at this resolution and jobs request it. The custom paper limit in
// PrinterDevMode.h is computed for the same value, so the two must change together.
constexpr Integer kPrinterDpi = 600;

// The page of a (normalised) device mode, the whole paper being the page.
QPageLayout LayoutOf(const TDevMode& d) {
  QPageSize size;
  // Custom sides are tenths of a millimetre, so 2159 becomes 215.9 mm. ExactMatch keeps Qt from
  // snapping a nearly standard size to the standard one.
  if (d.dmPaperSize == DMPAPER_USER)
    size = QPageSize(QSizeF(d.dmPaperWidth / 10.0, d.dmPaperLength / 10.0), QPageSize::Millimeter, QString(),
                     QPageSize::ExactMatch);
  else
    size = QPageSize(static_cast<QPageSize::PageSizeId>(PaperToQtPageSizeId(d.dmPaperSize)));
  QPageLayout layout(size, d.dmOrientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0));
  layout.setMode(QPageLayout::FullPageMode);
  return layout;
}

// Letter portrait, 8.5 by 11 inches, gives 5100 by 6600 pixels at 600 dpi; landscape swaps the
// two.
QSize PixelsOf(const TDevMode& d) { return LayoutOf(d).fullRectPixels(kPrinterDpi).size(); }

std::string Cut79(const std::string& s) { return s.size() > 79 ? s.substr(0, 79) : s; }

// Writes up to 80 bytes, 79 characters and the NUL, so a caller's buffer needs that much room. A
// null Dest means the caller does not want this value.
void CopyOut(char* Dest, const std::string& Src) {
  if (!Dest) return;
  std::string s = Cut79(Src);
  std::memcpy(Dest, s.c_str(), s.size() + 1);
}

// Used by BeginDoc when the printer has no PDF file name of its own. If both are empty, the file
// goes to the documents folder.
std::string DefaultPdfPathValue;

}  // namespace

// A job in progress.
struct TPrinterJob {
  std::unique_ptr<QPrinter> Printer;
  // Declared after Printer so that it is destroyed first: a painter must not outlive the device it
  // paints on.
  std::unique_ptr<QPainter> Painter;
  bool Pdf = true;
  bool PageOpen = false;
  // Set by ResetDC during a job. The layout waits in Pending until StartPage, because a page
  // already begun cannot change its size.
  bool PendingLayout = false;
  TDevMode Pending;
};

// A canvas that borrows the printer's context instead of owning one. Whoever deletes that context
// must first call SetHandle(nullptr) here, or the canvas would go on drawing on a dead handle.
class TPrinterCanvas : public TCanvas {
 public:
  explicit TPrinterCanvas(TPrinter* Owner) : FOwner(Owner) {}
  // The font keeps its point size at the resolution of the context.
  void UpdateFont() {
    if (!FHandle) return;
    Integer dpi = GetDeviceCaps(FHandle, LOGPIXELSY);
    if (dpi > 0 && Font()->PixelsPerInch() != dpi) {
      // The point size is read before the resolution changes and set again afterwards, so text
      // keeps its physical size: 10 points span about 83 dots at 600 dpi.
      Integer size = Font()->Size();
      Font()->SetPixelsPerInch(dpi);
      Font()->SetSize(size);
    }
  }

 protected:
  void CreateHandle() override {
    FHandle = FOwner->Handle();
    UpdateFont();
  }

 private:
  TPrinter* FOwner;
};

// State behind one printer object. DC is either the metrics context or, while Job is set, the
// job's context, never both. Devices and List are filled together, so an index means the same
// printer in each.
struct TPrinter::Impl {
  std::unique_ptr<TStringList> List;
  std::vector<TPrinterDeviceInfo> Devices;
  // Stays -1 until a printer is chosen; the first use that needs one picks the default.
  Integer Index = -1;
  // Keyed by printer name, so each printer keeps its own settings when the selection moves. The
  // blocks belong to this object and are freed in the destructor.
  std::map<std::string, HGLOBAL> DevModes;
  HDC DC = nullptr;
  TPrinterState State = psNoHandle;
  TDevMode Effective;  // the normalised device mode the context follows
  TDevMode LastRaw;    // the block's content when the metrics context was made
  std::unique_ptr<TPrinterJob> Job;
  std::unique_ptr<TPrinterCanvas> Canvas;
  std::unique_ptr<TStringList> Fonts;
  std::string Title, PdfFile, OutputFile;
  bool Aborted = false;
  Integer PageNumber = 0;

  // Needs a filled Devices and an Index of 0 or more; callers make sure with PrinterIndex() or a
  // test of Index.
  const std::string& DeviceName() const { return Devices[static_cast<size_t>(Index)].Device; }
};

namespace {

// Holds metrics and job contexts alike. An entry is erased before its context is deleted, so a
// handle value that gets reused cannot lead to the wrong printer.
std::map<HDC, TPrinter::Impl*>& PrinterDcs() {
  static std::map<HDC, TPrinter::Impl*> dcs;
  return dcs;
}

TPrinter::Impl* PrinterOf(HDC DC) {
  auto it = PrinterDcs().find(DC);
  return it == PrinterDcs().end() ? nullptr : it->second;
}

// Called for each page that StartPage opens, so pens, colours, origins and clipping left from the
// previous page do not carry over.
void ResetDcState(HDC DC) {
  SelectObject(DC, GetStockObject(SYSTEM_FONT));
  SelectObject(DC, GetStockObject(BLACK_PEN));
  SelectObject(DC, GetStockObject(WHITE_BRUSH));
  SetTextColor(DC, 0);
  SetBkColor(DC, 0xFFFFFF);
  SetBkMode(DC, OPAQUE);
  SetTextAlign(DC, TA_LEFT | TA_TOP);
  SetROP2(DC, R2_COPYPEN);
  SetMapMode(DC, MM_TEXT);
  SetWindowOrgEx(DC, 0, 0, nullptr);
  SetViewportOrgEx(DC, 0, 0, nullptr);
  SelectClipRgn(DC, nullptr);
}

std::string SafeTitle(const std::string& Title) {
  std::string s;
  // The cast matters where char is signed: without it, accented letters above 127 would count as
  // negative and turn into underscores. The title "a/b. " ends up as "a_b", and one of only dots
  // and spaces as "Document".
  for (char c : Title) s += (static_cast<unsigned char>(c) < 32 || c == '/' || c == '\\') ? '_' : c;
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s.empty() ? "Document" : s;
}

// Creates the job's file without touching an existing one and answers its name.
QString ReservePdfFile(const std::string& Configured, const std::string& Title) {
  QString base = QStringFromCp1252(Configured);
  QString name = QStringFromCp1252(SafeTitle(Title)) + ".pdf";
  // An empty setting means the documents folder, or the home folder if that is missing. A folder
  // gets the title as file name, and anything else is taken as the full file name.
  if (base.isEmpty()) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::homePath();
    base = dir + "/" + name;
  } else if (base.endsWith('/') || QFileInfo(base).isDir()) {
    base = QDir(base).filePath(name);
  }
  QString stem = base, ext;
  // The suffix is split off so that a number goes before it: "x.PDF" is followed by "x (2).PDF". A
  // name without the suffix gets none added and becomes "x (2)".
  if (base.endsWith(".pdf", Qt::CaseInsensitive)) {
    stem = base.left(base.size() - 4);
    ext = base.right(4);
  }
  for (int n = 1; n <= 10000; ++n) {
    QString candidate = n == 1 ? base : stem + QString(" (%1)").arg(n) + ext;
    QFile f(candidate);
    // NewOnly makes the test for an existing file and the creation a single step, so another file
    // is never truncated. The empty file left behind holds the name until Qt writes to it.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      f.close();
      return candidate;
    }
    // A file that exists only means the name is taken, so the next number is tried. If it does not
    // exist, the folder or the rights are the problem and more numbers would not help.
    if (!f.exists())
      throw EPrinter("Cannot create file \"" + Cp1252FromQString(candidate) + "\". " +
                     Cp1252FromQString(f.errorString()));
  }
  throw EPrinter("Cannot create file \"" + Cp1252FromQString(base) + "\"");
}

}  // namespace

// ---- TPrinter -------------------------------------------------------------------------------------------

TPrinter::TPrinter() : P(std::make_unique<Impl>()) {}

TPrinter::~TPrinter() {
  if (P->Job) {
    // Abort can throw, and an exception leaving a destructor would end the program.
    try {
      Abort();
    } catch (...) {
    }
  }
  if (P->Canvas) P->Canvas->SetHandle(nullptr);
  if (P->DC) {
    PrinterDcs().erase(P->DC);
    DeleteDC(P->DC);
  }
  for (auto& e : P->DevModes)
    if (e.second) GlobalFree(e.second);
}

namespace {

// Value is the state the caller requires: true for calls that need a running job, false for those
// that must not disturb one.
void CheckPrinting(const TPrinter::Impl& P, bool Value) {
  if (static_cast<bool>(P.Job) != Value)
    throw EPrinter(Value ? "Printer is not currently printing" : SPrinting);
}

void EnsureList(TPrinter::Impl& P) {
  // A null List is the sign to ask for the printers again; Refresh and SetPrinter reset it for
  // that purpose.
  if (P.List) return;
  P.Devices = InstalledPrinters();
  P.List = std::make_unique<TStringList>();
  for (const TPrinterDeviceInfo& d : P.Devices) P.List->Add(d.Device);
}

void SelectDefault(TPrinter::Impl& P) {
  EnsureList(P);
  if (P.Devices.empty()) throw EPrinter("There is no default printer currently selected");
  std::string name = DefaultPrinterName();
  // The first printer is the fallback when the default's name is not in the list.
  P.Index = 0;
  for (size_t i = 0; i < P.Devices.size(); ++i)
    if (P.Devices[i].Device == name) P.Index = static_cast<Integer>(i);
}

// Drops the metrics context (a job's context stays).
void DropHandle(TPrinter::Impl& P) {
  // A job's context must survive, since its painter is still drawing; only State is brought into
  // line.
  if (P.Job || !P.DC) {
    P.State = P.Job ? psHandleDC : psNoHandle;
    return;
  }
  if (P.Canvas) P.Canvas->SetHandle(nullptr);
  PrinterDcs().erase(P.DC);
  DeleteDC(P.DC);
  P.DC = nullptr;
  P.State = psNoHandle;
}

// Answers a reference into the map, so a replaced block is stored at once. A printer used for the
// first time, or one whose block is too small for a device mode, gets the driver's defaults.
HGLOBAL& CurrentDevMode(TPrinter::Impl& P) {
  if (P.Index < 0) SelectDefault(P);
  HGLOBAL& h = P.DevModes[P.DeviceName()];
  if (GlobalSize(h) < sizeof(TDevMode)) h = AllocDevMode(DriverDefaultDevMode(P.DeviceName()));
  return h;
}

// The context draws through the job's painter, so it is deleted before the job. References to the
// job are dead after this call.
void FinishJob(TPrinter::Impl& P) {
  if (P.Canvas) P.Canvas->SetHandle(nullptr);
  if (P.DC) {
    PrinterDcs().erase(P.DC);
    DeleteDC(P.DC);
  }
  P.DC = nullptr;
  P.State = psNoHandle;
  P.Job.reset();
}

}  // namespace

bool TPrinter::Printing() const { return static_cast<bool>(P->Job); }
bool TPrinter::Aborted() const { return P->Aborted; }
Integer TPrinter::PageNumber() const { return P->PageNumber; }
const std::string& TPrinter::Title() const { return P->Title; }
void TPrinter::SetTitle(const std::string& Value) { P->Title = Value; }
const std::string& TPrinter::PdfFileName() const { return P->PdfFile; }
void TPrinter::SetPdfFileName(const std::string& Value) { P->PdfFile = Value; }
// Remains readable after the job has ended; empty when the last job went to a system printer.
const std::string& TPrinter::OutputFileName() const { return P->OutputFile; }
TPrinterState TPrinter::State() const { return P->State; }

// The list belongs to the printer object. Refresh, or a SetPrinter call that does not find its
// device at first, replaces it and leaves earlier pointers dangling.
TStrings* TPrinter::Printers() {
  EnsureList(*P);
  return P->List.get();
}

void TPrinter::Refresh() {
  CheckPrinting(*P, false);
  // The printer is remembered by name, as a copy, because its position may change in the new list.
  // If it is gone, Index stays -1 and the next use selects the default.
  std::string current = P->Index >= 0 ? P->DeviceName() : std::string();
  P->List.reset();
  EnsureList(*P);
  P->Index = -1;
  for (size_t i = 0; i < P->Devices.size(); ++i)
    if (P->Devices[i].Device == current) P->Index = static_cast<Integer>(i);
  DropHandle(*P);
}

Integer TPrinter::PrinterIndex() {
  EnsureList(*P);
  if (P->Index < 0) SelectDefault(*P);
  return P->Index;
}

void TPrinter::SetPrinterIndex(Integer Value) {
  CheckPrinting(*P, false);
  EnsureList(*P);
  if (Value == -1)
    SelectDefault(*P);
  else if (Value < 0 || Value >= static_cast<Integer>(P->Devices.size()))
    throw EPrinter("Printer index out of range");
  else
    P->Index = Value;
  P->Fonts.reset();
  DropHandle(*P);
}

void TPrinter::GetPrinter(char* ADevice, char* ADriver, char* APort, HGLOBAL& ADeviceMode) {
  PrinterIndex();
  const TPrinterDeviceInfo& d = P->Devices[static_cast<size_t>(P->Index)];
  CopyOut(ADevice, d.Device);
  CopyOut(ADriver, d.Driver);
  CopyOut(APort, d.Port);
  // This is the printer's own block, not a copy, so the caller must not free it. Changes written
  // into it are noticed by the next Handle() outside a job.
  ADeviceMode = CurrentDevMode(*P);
}

// Only the device name selects the printer; driver and port are ignored. The block passes into
// this object's ownership.
void TPrinter::SetPrinter(const char* ADevice, const char*, const char*, HGLOBAL ADeviceMode) {
  CheckPrinting(*P, false);
  EnsureList(*P);
  std::string device = ADevice ? Cut79(ADevice) : std::string();
  auto find = [&]() {
    for (size_t i = 0; i < P->Devices.size(); ++i)
      if (P->Devices[i].Device == device) return static_cast<Integer>(i);
    return -1;
  };
  Integer index = find();
  // The printer may have been installed since the list was read, so the list is reloaded once
  // before giving up.
  if (index < 0) {
    P->List.reset();
    EnsureList(*P);
    index = find();
  }
  if (index < 0) throw EPrinter("Printer selected is not valid");
  P->Index = index;
  // Another printer's entry holding the same block forgets it, so a block is freed only once.
  for (auto& e : P->DevModes)
    if (e.first != device && e.second == ADeviceMode) e.second = nullptr;
  HGLOBAL& cur = P->DevModes[device];
  // A caller may hand back the very block it got from GetPrinter; it must then be kept, not freed.
  if (ADeviceMode != cur) {
    if (cur) GlobalFree(cur);
    cur = ADeviceMode;
  }
  if (!cur) {
    cur = AllocDevMode(DriverDefaultDevMode(device));
  } else if (GlobalSize(cur) < sizeof(TDevMode)) {
    GlobalFree(cur);
    cur = AllocDevMode(DriverDefaultDevMode(device));
  } else {
    // The driver takes the block over and answers with the values it will use.
    auto* dm = static_cast<TDevMode*>(GlobalLock(cur));
    NormalizeDevMode(device, *dm);
    std::memset(dm->dmDeviceName, 0, sizeof(dm->dmDeviceName));
    // At most 31 characters are copied, so the cleared field always ends in a NUL.
    std::memcpy(dm->dmDeviceName, device.data(), std::min<size_t>(device.size(), CCHDEVICENAME - 1));
    GlobalUnlock(cur);
  }
  P->Fonts.reset();
  DropHandle(*P);
}

HDC TPrinter::Handle() {
  if (P->Job) return P->DC;
  PrinterIndex();
  const std::string& name = P->DeviceName();
  TDevMode raw = ReadDevMode(CurrentDevMode(*P), name);
  // Comparing the whole record catches edits made directly in the block by someone holding its
  // handle, without any notice to this object.
  if (P->DC && std::memcmp(&raw, &P->LastRaw, sizeof(TDevMode)) == 0) return P->DC;
  TDevMode eff = raw;
  NormalizeDevMode(name, eff);
  P->Effective = eff;
  P->LastRaw = raw;
  QSize px = PixelsOf(eff);
  // An existing context is resized rather than replaced, so handles already given out, such as the
  // canvas's, stay valid.
  if (!P->DC) {
    P->DC = CreateRecordingDc(nullptr, px.width(), px.height());
    PrinterDcs()[P->DC] = P.get();
  }
  SetDcDevice(P->DC, DT_RASPRINTER, kPrinterDpi, px.width(), px.height());
  P->State = psHandleIC;
  return P->DC;
}

TCanvas* TPrinter::Canvas() {
  if (!P->Canvas) P->Canvas = std::make_unique<TPrinterCanvas>(this);
  return P->Canvas.get();
}

TStrings* TPrinter::Fonts() {
  if (!P->Fonts) {
    EnsureGuiApplication();
    P->Fonts = std::make_unique<TStringList>();
    // Sorting lets dupIgnore drop repeats, so the four fixed names below appear once whether or
    // not the system has them.
    P->Fonts->SetSorted(true);
    P->Fonts->SetDuplicates(dupIgnore);
    for (const QString& f : QFontDatabase::families()) P->Fonts->Add(Cp1252FromQString(f));
    for (const char* f : {"Arial", "Courier New", "MS Sans Serif", "Times New Roman"}) P->Fonts->Add(f);
  }
  return P->Fonts.get();
}

TPrinterOrientation TPrinter::Orientation() {
  // Called for its effect: outside a job it brings Effective up to date, so the answer is the
  // normalised value and not the raw one in the block.
  Handle();
  return P->Effective.dmOrientation == DMORIENT_LANDSCAPE ? poLandscape : poPortrait;
}

void TPrinter::SetOrientation(TPrinterOrientation Value) {
  CheckPrinting(*P, false);
  PrinterIndex();
  HGLOBAL h = CurrentDevMode(*P);
  auto* dm = static_cast<TDevMode*>(GlobalLock(h));
  dm->dmOrientation = Value == poLandscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  // Without its bit the value would be replaced by the driver's default when the mode is
  // normalised.
  dm->dmFields |= DM_ORIENTATION;
  GlobalUnlock(h);
  DropHandle(*P);
}

Integer TPrinter::Copies() {
  Handle();
  return P->Effective.dmCopies;
}

void TPrinter::SetCopies(Integer Value) {
  CheckPrinting(*P, false);
  PrinterIndex();
  HGLOBAL h = CurrentDevMode(*P);
  auto* dm = static_cast<TDevMode*>(GlobalLock(h));
  // Limited before the cast to 16 bits: 70000 becomes 9999, where a bare cast would wrap to 4464.
  dm->dmCopies = static_cast<SmallInt>(std::clamp<Integer>(Value, 1, 9999));
  dm->dmFields |= DM_COPIES;
  GlobalUnlock(h);
  DropHandle(*P);
}

Integer TPrinter::PageWidth() { return GetDeviceCaps(Handle(), HORZRES); }
Integer TPrinter::PageHeight() { return GetDeviceCaps(Handle(), VERTRES); }

void TPrinter::BeginDoc() {
  CheckPrinting(*P, false);
  Handle();  // selects the printer and settles its device mode
  const TPrinterDeviceInfo dev = P->Devices[static_cast<size_t>(P->Index)];
  const TDevMode eff = P->Effective;
  EnsureGuiApplication();
  // The job is built in a local and handed to P only at the end, so a failure to reserve the file
  // or start the painter leaves the printer idle with its metrics context intact.
  auto job = std::make_unique<TPrinterJob>();
  job->Pdf = dev.Pdf;
  job->Printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QPrinter& qp = *job->Printer;
  QString file;
  if (dev.Pdf) {
    file = ReservePdfFile(P->PdfFile.empty() ? DefaultPdfPathValue : P->PdfFile, P->Title);
    qp.setOutputFormat(QPrinter::PdfFormat);
    qp.setOutputFileName(file);
  } else {
    qp.setPrinterName(QString::fromStdString(dev.Device));
    qp.setOutputFormat(QPrinter::NativeFormat);
    // Copies, collation, duplex, colour and paper source are passed on to system printers only; a
    // PDF job does not use them.
    qp.setCopyCount(eff.dmCopies);
    qp.setCollateCopies(eff.dmCollate != 0);
    qp.setDuplex(eff.dmDuplex == DMDUP_VERTICAL     ? QPrinter::DuplexLongSide
                 : eff.dmDuplex == DMDUP_HORIZONTAL ? QPrinter::DuplexShortSide
                                                    : QPrinter::DuplexNone);
    qp.setColorMode(eff.dmColor == DMCOLOR_MONOCHROME ? QPrinter::GrayScale : QPrinter::Color);
    Integer source = BinToQtPaperSource(eff.dmDefaultSource);
    if (source >= 0) qp.setPaperSource(static_cast<QPrinter::PaperSource>(source));
  }
  qp.setResolution(kPrinterDpi);
  qp.setFullPage(true);
  qp.setPageLayout(LayoutOf(eff));
  qp.setDocName(QStringFromCp1252(P->Title));
  qp.setCreator(QStringLiteral("In/Out Board"));
  job->Painter = std::make_unique<QPainter>();
  if (!job->Painter->begin(&qp)) {
    // The painter goes before the file is removed, and the file reserved above must not stay
    // behind empty.
    job->Painter.reset();
    if (dev.Pdf) QFile::remove(file);
    throw EPrinter("Printer selected is not valid");
  }
  P->OutputFile = Cp1252FromQString(file);
  // The job's context replaces the metrics context.
  if (P->Canvas) P->Canvas->SetHandle(nullptr);
  if (P->DC) {
    PrinterDcs().erase(P->DC);
    DeleteDC(P->DC);
  }
  P->DC = CreateDcOnPainter(job->Painter.get(), nullptr);
  // Takes the values from the QPrinter, as its resolution may differ from the one requested.
  SetDcDevice(P->DC, DT_RASPRINTER, qp.resolution(), qp.width(), qp.height());
  PrinterDcs()[P->DC] = P.get();
  P->State = psHandleDC;
  // Starting the painter has already opened the first page, so no StartPage is needed before
  // drawing.
  job->PageOpen = true;
  P->Job = std::move(job);
  P->Aborted = false;
  P->PageNumber = 1;
}

void TPrinter::NewPage() {
  CheckPrinting(*P, true);
  ::EndPage(P->DC);
  ::StartPage(P->DC);
  // Only BeginDoc and NewPage set this number; calling StartPage directly adds a page without
  // counting it.
  ++P->PageNumber;
}

void TPrinter::EndDoc() {
  CheckPrinting(*P, true);
  TPrinterJob& job = *P->Job;
  job.PageOpen = false;
  bool ok = job.Painter->end();
  // Copied because FinishJob destroys the job. The errors are thrown after it, so the printer is
  // ready for another job even when this one failed.
  bool pdf = job.Pdf;
  FinishJob(*P);
  if (!ok) throw EPrinter("Printer selected is not valid");
  if (pdf && QFileInfo(QStringFromCp1252(P->OutputFile)).size() == 0)
    throw EPrinter("Cannot create file \"" + P->OutputFile + "\"");
}

void TPrinter::Abort() {
  CheckPrinting(*P, true);
  TPrinterJob& job = *P->Job;
  // Aborted before the painter ends, since ending it normally would complete the job and send it
  // to the printer.
  if (!job.Pdf) job.Printer->abort();
  job.Painter->end();
  bool pdf = job.Pdf;
  FinishJob(*P);
  // The file is deleted only after FinishJob has released the printer that was writing it.
  if (pdf && !P->OutputFile.empty()) QFile::remove(QStringFromCp1252(P->OutputFile));
  P->Aborted = true;
}

// ---- The process's printer --------------------------------------------------------------------------

namespace {
TPrinter* gPrinter = nullptr;  // lives until the process ends
}

TPrinter* Printer() {
  if (!gPrinter) gPrinter = new TPrinter;
  return gPrinter;
}

// Ownership of the previous printer goes to the caller. After passing nullptr, the next Printer()
// call creates a fresh one.
TPrinter* SetPrinter(TPrinter* NewPrinter) {
  TPrinter* old = gPrinter;
  gPrinter = NewPrinter;
  return old;
}

void SetDefaultPdfPath(const std::string& Path) { DefaultPdfPathValue = Path; }
const std::string& DefaultPdfPath() { return DefaultPdfPathValue; }

// ---- Printer contexts -----------------------------------------------------------------------------------

Integer StartPage(HDC DC) {
  TPrinter::Impl* p = PrinterOf(DC);
  if (!p || !p->Job) return SP_ERROR;
  TPrinterJob& job = *p->Job;
  // With a page already open this succeeds without doing anything, so a StartPage right after
  // BeginDoc adds no blank page.
  if (job.PageOpen) return 1;
  QPrinter& qp = *job.Printer;
  // The layout has to be set before newPage(), because Qt applies it to the page begun next.
  if (job.PendingLayout) {
    qp.setPageLayout(LayoutOf(job.Pending));
    p->Effective = job.Pending;
    job.PendingLayout = false;
  }
  if (!qp.newPage()) return SP_ERROR;
  job.PageOpen = true;
  SetDcDevice(DC, DT_RASPRINTER, qp.resolution(), qp.width(), qp.height());
  ResetDcState(DC);
  return 1;
}

Integer EndPage(HDC DC) {
  TPrinter::Impl* p = PrinterOf(DC);
  if (!p || !p->Job) return SP_ERROR;
  if (!p->Job->PageOpen) return 0;
  // Only marks the page as closed. Qt finishes it at the next newPage() or when the painter ends,
  // so an EndPage before EndDoc leaves no empty page.
  p->Job->PageOpen = false;
  return 1;
}

HDC ResetDC(HDC DC, const TDevMode* DevMode) {
  TPrinter::Impl* p = PrinterOf(DC);
  if (!p || !DevMode || p->Index < 0) return nullptr;
  // Normalises a copy, so the caller's record keeps its values.
  TDevMode d = *DevMode;
  NormalizeDevMode(p->DeviceName(), d);
  QSize px = PixelsOf(d);
  if (p->Job) {
    p->Job->Pending = d;
    p->Job->PendingLayout = true;
    // Between pages the context answers the new page's size at once.
    if (!p->Job->PageOpen) SetDcDevice(DC, DT_RASPRINTER, GetDeviceCaps(DC, LOGPIXELSX), px.width(), px.height());
  } else {
    // The printer's block is not changed, so this mode lasts until the block's content changes or
    // the context is dropped.
    p->Effective = d;
    SetDcDevice(DC, DT_RASPRINTER, kPrinterDpi, px.width(), px.height());
  }
  return DC;
}

Integer Escape(HDC DC, Integer Code, Integer InSize, const void* In, void* Out) {
  if (!DC || GetDeviceCaps(DC, TECHNOLOGY) != DT_RASPRINTER) return 0;
  switch (Code) {
    case QUERYESCSUPPORT: {
      // The code asked about is read as four bytes from In; memcpy avoids any demand on the
      // buffer's alignment.
      if (!In || InSize < 4) return 0;
      Integer asked;
      std::memcpy(&asked, In, 4);
      return asked == GETPHYSPAGESIZE || asked == GETPRINTINGOFFSET || asked == QUERYESCSUPPORT ? 1 : 0;
    }
    case GETPHYSPAGESIZE:
      // A null Out is accepted and still answers 1; the size is simply not written.
      if (Out) *static_cast<TPoint*>(Out) = {GetDeviceCaps(DC, PHYSICALWIDTH), GetDeviceCaps(DC, PHYSICALHEIGHT)};
      return 1;
    case GETPRINTINGOFFSET:
      if (Out) *static_cast<TPoint*>(Out) = {GetDeviceCaps(DC, PHYSICALOFFSETX), GetDeviceCaps(DC, PHYSICALOFFSETY)};
      return 1;
    default: return 0;
  }
}
