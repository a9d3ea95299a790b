/*
 * Turns each modal dialog's settings into one text of fields, sends it through Ask to the dialog
 * service and reads the answer over the current settings, so a field the answer lacks keeps its
 * present value, within the limits applied. ShowQtCommonDialog is the Qt end of that exchange: it
 * parses the request, runs a Qt dialog and formats what was chosen. Find and replace work
 * differently: Execute opens a modeless window, ShowQtFindDialog keeps one window for each dialog
 * object, and the window's buttons call Submit, which stores the input before it fires the
 * handler.
 */
#include "framework/gui/CommonDialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include "framework/gui/CommonDialogsInternal.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Printers.h"
#include "framework/gui/QtBridge.h"
#include "framework/rtl/SysUtils.h"

// The map's order decides the text: To 2 and From 1 give "From=1;To=2". Nothing is escaped, so
// keys must be free of '=' and ';', and values of ';'.
std::string FormatDialogFields(const std::map<std::string, std::string>& Fields) {
  std::string out;
  for (const auto& [k, v] : Fields) {
    if (!out.empty()) out += ';';
    out += k + "=" + v;
  }
  return out;
}

// Cuts the text at ';' and each part at its first '='. Parts without '=' or with an empty key are
// skipped: "A=1;;=2;B=x=y" gives A "1" and B "x=y".
std::map<std::string, std::string> ParseDialogFields(const std::string& Text) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  // After a trailing ';' start equals the size, which substr still accepts; the empty part is
  // skipped and the loop ends.
  while (start <= Text.size()) {
    size_t end = Text.find(';', start);
    std::string part = Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t eq = part.find('=');
    if (eq != std::string::npos && eq > 0) out[part.substr(0, eq)] = part.substr(eq + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

namespace {

// A missing key and a text that is no number both give Default. The Execute methods pass the
// current setting, so an unreadable field changes nothing.
Integer FieldInt(const std::map<std::string, std::string>& F, const char* Key, Integer Default) {
  auto it = F.find(Key);
  return it == F.end() ? Default : StrToIntDef(it->second, Default);
}

// A request with the fields, a caption and OK/Cancel.
TDialogAnswer Ask(TDialogKind Kind, const std::string& Caption, const std::map<std::string, std::string>& Fields) {
  TDialogRequest r;
  r.Kind = Kind;
  r.Caption = Caption;
  r.Text = Caption;
  r.Value = FormatDialogFields(Fields);
  r.Buttons = {mrOk, mrCancel};
  r.DefaultButton = mrOk;
  r.CancelButton = mrCancel;
  return ShowDialogRequest(r);
}

// The letters come in a fixed order, so bold with underline is "BU" and no style is an empty text.
std::string StyleLetters(TFontStyles S) {
  std::string out;
  if (S.Contains(fsBold)) out += 'B';
  if (S.Contains(fsItalic)) out += 'I';
  if (S.Contains(fsUnderline)) out += 'U';
  if (S.Contains(fsStrikeOut)) out += 'S';
  return out;
}

// Other letters, lower case ones included, are ignored. An empty text gives the empty set, so a
// Style field without letters clears the style.
TFontStyles StyleOfLetters(const std::string& L) {
  TFontStyles s;
  for (char c : L) {
    switch (c) {
      case 'B': s.Include(fsBold); break;
      case 'I': s.Include(fsItalic); break;
      case 'U': s.Include(fsUnderline); break;
      case 'S': s.Include(fsStrikeOut); break;
      default: break;
    }
  }
  return s;
}

// The face names the forms use for the substitute families a Qt dialog offers.
std::string ClassicFaceName(const std::string& Family) {
  if (SameText(Family, "Liberation Sans")) return "Arial";
  if (SameText(Family, "Liberation Serif")) return "Times New Roman";
  if (SameText(Family, "Liberation Mono")) return "Courier New";
  return Family;
}

// Indexed by TPrintRange, so the order must stay that of prAllPages, prSelection, prPageNums.
const char* kRanges[] = {"All", "Selection", "Pages"};

}  // namespace

// ==== TFontDialog ==============================================================================================
TFontDialog::TFontDialog(TComponent* AOwner) : TComponent(AOwner), FFont(std::make_unique<TFont>()) {}
TFontDialog::~TFontDialog() = default;

bool TFontDialog::Execute() {
  std::map<std::string, std::string> f{{"Name", FFont->Name()},
                                       {"Size", IntToStr(FFont->Size())},
                                       {"Style", StyleLetters(FFont->Style())},
                                       {"Color", IntToStr(static_cast<Integer>(FFont->Color()))}};
  TDialogAnswer a = Ask(dkFont, "Font", f);
  // Cancel returns before the font is touched.
  if (a.Result != mrOk) return false;
  auto chosen = ParseDialogFields(a.Value);
  if (auto it = chosen.find("Name"); it != chosen.end() && !it->second.empty()) FFont->SetName(it->second);
  Integer size = FieldInt(chosen, "Size", FFont->Size());
  // A limit of zero means no limit. With limits 8 and 12, an answer of 20 becomes 12. The upper
  // limit is applied last, so it wins if the two cross.
  if (MinFontSize > 0 && size < MinFontSize) size = MinFontSize;
  if (MaxFontSize > 0 && size > MaxFontSize) size = MaxFontSize;
  if (size > 0) FFont->SetSize(size);
  if (auto it = chosen.find("Style"); it != chosen.end()) FFont->SetStyle(StyleOfLetters(it->second));
  // The Qt font dialog's answer carries no Color, so the font keeps its colour there; another
  // answer may name one.
  if (chosen.count("Color")) FFont->SetColor(static_cast<TColor>(FieldInt(chosen, "Color", FFont->Color())));
  return true;
}

// ==== TPrintDialog, TPageSetupDialog =============================================================================
bool TPrintDialog::Execute() {
  std::map<std::string, std::string> f{{"Copies", IntToStr(Copies)},
                                       {"Collate", Collate ? "1" : "0"},
                                       {"Range", kRanges[PrintRange]},
                                       {"From", IntToStr(FromPage)},
                                       {"To", IntToStr(ToPage)}};
  TDialogAnswer a = Ask(dkPrint, "Print", f);
  if (a.Result != mrOk) return false;
  auto c = ParseDialogFields(a.Value);
  Copies = std::max<Integer>(1, FieldInt(c, "Copies", Copies));
  Collate = FieldInt(c, "Collate", Collate ? 1 : 0) != 0;
  if (auto it = c.find("Range"); it != c.end()) {
    // A name outside the table leaves PrintRange as it was.
    for (Integer i = 0; i < 3; ++i)
      if (SameText(it->second, kRanges[i])) PrintRange = static_cast<TPrintRange>(i);
  }
  FromPage = FieldInt(c, "From", FromPage);
  ToPage = FieldInt(c, "To", ToPage);
  // Both limits at zero mean the page numbers are not limited.
  if (MinPage > 0 || MaxPage > 0) {
    // std::clamp needs its lower bound not above its upper one, hence the inner max: MinPage 5
    // with MaxPage 0 limits to 5..5. With limits 2 and 10, page 1 becomes 2 and page 12 becomes
    // 10.
    FromPage = std::clamp(FromPage, MinPage, std::max(MinPage, MaxPage));
    ToPage = std::clamp(ToPage, MinPage, std::max(MinPage, MaxPage));
  }
  return true;
}

namespace {
// Runs F on the selected printer's device mode, locked.
template <class F>
void WithDevMode(TPrinter* P, F Fn) {
  char dev[80] = {}, drv[80] = {}, port[80] = {};
  HGLOBAL h = nullptr;
  P->GetPrinter(dev, drv, port, h);
  auto* dm = h ? static_cast<TDevMode*>(GlobalLock(h)) : nullptr;
  // Without a device mode Fn is not called at all, so callers must cope with their results staying
  // as they were.
  if (!dm) return;
  try {
    Fn(*dm, std::string(dev));
  } catch (...) {
    // The lock count must be brought back down when Fn throws, or the block would stay locked.
    GlobalUnlock(h);
    throw;
  }
  GlobalUnlock(h);
}
}  // namespace

// Uses the device mode in two separate visits, one to read the fields and one to write them, so it
// is not locked while the dialog is open. Without a device mode the request has no fields and the
// second visit writes nothing.
bool TPrinterSetupDialog::Execute() {
  TPrinter* p = Printer();
  std::map<std::string, std::string> f;
  WithDevMode(p, [&](TDevMode& d, const std::string& dev) {
    f = {{"Printer", dev},
         {"Orientation", d.dmOrientation == DMORIENT_LANDSCAPE ? "Landscape" : "Portrait"},
         {"Paper", IntToStr(d.dmPaperSize)},
         {"Bin", IntToStr(d.dmDefaultSource)},
         {"Copies", IntToStr(d.dmCopies)}};
  });
  TDialogAnswer a = Ask(dkPrinterSetup, "Print Setup", f);
  if (a.Result != mrOk) return false;
  // A running job keeps its printer and device mode: nothing is changed.
  if (p->Printing()) throw EPrinter(SPrinting);
  auto c = ParseDialogFields(a.Value);
  // Another printer: selected first, so the changes below go to its device mode. A name that is not
  // installed keeps the current printer.
  if (auto it = c.find("Printer"); it != c.end() && !SameText(it->second, f["Printer"])) {
    Integer i = p->Printers()->IndexOf(it->second);
    if (i >= 0) p->SetPrinterIndex(i);
  }
  WithDevMode(p, [&](TDevMode& d, const std::string&) {
    if (auto it = c.find("Orientation"); it != c.end()) {
      d.dmOrientation = SameText(it->second, "Landscape") ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
      // In a Windows device mode the bits of dmFields tell which members count, so each member
      // written here also sets its bit.
      d.dmFields |= DM_ORIENTATION;
    }
    if (c.count("Paper")) {
      d.dmPaperSize = static_cast<SmallInt>(FieldInt(c, "Paper", d.dmPaperSize));
      d.dmFields |= DM_PAPERSIZE;
    }
    if (c.count("Bin")) {
      d.dmDefaultSource = static_cast<SmallInt>(FieldInt(c, "Bin", d.dmDefaultSource));
      d.dmFields |= DM_DEFAULTSOURCE;
    }
    if (c.count("Copies")) {
      // The clamp comes before the cast, so the number always fits the 16-bit member: 0 becomes 1
      // and 70000 becomes 9999.
      d.dmCopies = static_cast<SmallInt>(std::clamp<Integer>(FieldInt(c, "Copies", d.dmCopies), 1, 9999));
      d.dmFields |= DM_COPIES;
    }
  });
  // Selecting the printer again applies the changed device mode.
  p->SetPrinterIndex(p->PrinterIndex());
  return true;
}

bool TPageSetupDialog::Execute() {
  // Units tells the receiver how to read the margins. It is not read back, so the answer's margins
  // must be in the same units.
  std::map<std::string, std::string> f{{"Left", IntToStr(MarginLeft)},
                                       {"Top", IntToStr(MarginTop)},
                                       {"Right", IntToStr(MarginRight)},
                                       {"Bottom", IntToStr(MarginBottom)},
                                       {"Units", Units == pmMillimeters ? "mm/100" : "in/1000"}};
  // With psoDisablePaper set, paper and orientation are neither sent nor read, so an answer that
  // names them has no effect.
  const bool paper = !(Options & (1u << psoDisablePaper));
  if (paper) {
    f["Paper"] = IntToStr(Paper);
    f["Orientation"] = Orientation == 2 ? "Landscape" : "Portrait";
  }
  TDialogAnswer a = Ask(dkPageSetup, "Page Setup", f);
  if (a.Result != mrOk) return false;
  auto c = ParseDialogFields(a.Value);
  // Margins are never negative.
  MarginLeft = std::max<Integer>(0, FieldInt(c, "Left", MarginLeft));
  MarginTop = std::max<Integer>(0, FieldInt(c, "Top", MarginTop));
  MarginRight = std::max<Integer>(0, FieldInt(c, "Right", MarginRight));
  MarginBottom = std::max<Integer>(0, FieldInt(c, "Bottom", MarginBottom));
  if (paper) {
    // A paper number the device mode cannot hold is ignored.
    const Integer p = FieldInt(c, "Paper", Paper);
    if (p > 0 && p <= 0x7FFF) Paper = p;
    if (auto it = c.find("Orientation"); it != c.end()) Orientation = SameText(it->second, "Landscape") ? 2 : 1;
  }
  return true;
}

// ==== TFindDialog ================================================================================================
TFindDialog::TFindDialog(TComponent* AOwner) : TComponent(AOwner) {}

TFindDialog::~TFindDialog() {
  // Takes the window away without firing OnClose. The Qt window's handlers hold a plain pointer to
  // this object, so the window must not go on serving it.
  if (FShowing) DialogService().ShowModeless(*this, false);
}

bool TFindDialog::Execute() {
  // A second call while the dialog is open does nothing, so OnShow fires once for each opening.
  if (!FShowing) {
    FShowing = true;
    DialogService().ShowModeless(*this, true);
    if (OnShow) OnShow(this);
  }
  return true;
}

void TFindDialog::CloseDialog() {
  if (!FShowing) return;
  // Cleared before the window is taken away, so a nested or repeated close returns at the check
  // above and OnClose fires once for each opening.
  FShowing = false;
  DialogService().ShowModeless(*this, false);
  if (OnClose) OnClose(this);
}

void TFindDialog::Submit(TFindOption Button, const std::string& AFindText, TFindOptions AOptions,
                         const std::string& AReplaceText) {
  FindText = AFindText;
  // Button bits left from an earlier press are dropped before the new one is set, so a handler of
  // OnReplace can tell Replace from Replace All by Options.
  Options = AOptions & ~(FindOptionBit(frFindNext) | FindOptionBit(frReplace) | FindOptionBit(frReplaceAll));
  Options |= FindOptionBit(Button);
  if (Button == frFindNext) {
    DoFind();
    return;
  }
  // The cast gives null for a plain find dialog, and the text is then dropped. ReplaceText must be
  // set before DoReplace, whose handler may read it. Find Next has returned by now and leaves
  // ReplaceText alone.
  if (auto* r = dynamic_cast<TReplaceDialog*>(this)) r->ReplaceText = AReplaceText;
  DoReplace();
}

// ==== The Qt windows ==============================================================================================
TDialogAnswer ShowQtCommonDialog(const TDialogRequest& R, QWidget* Parent) {
  TDialogAnswer a;
  // Starting from Cancel makes each early return below, and a kind with no case here, report a
  // cancelled dialog.
  a.Result = mrCancel;
  auto f = ParseDialogFields(R.Value);
  switch (R.Kind) {
    case dkFont: {
      QFont initial(QStringFromCp1252(f["Name"]));
      // Qt accepts only point sizes above zero; a missing or unreadable Size gives 8.
      initial.setPointSize(std::max<Integer>(1, FieldInt(f, "Size", 8)));
      TFontStyles st = StyleOfLetters(f["Style"]);
      initial.setBold(st.Contains(fsBold));
      initial.setItalic(st.Contains(fsItalic));
      initial.setUnderline(st.Contains(fsUnderline));
      initial.setStrikeOut(st.Contains(fsStrikeOut));
      bool ok = false;
      QFont chosen = QFontDialog::getFont(&ok, initial, Parent, QStringFromCp1252(R.Caption));
      if (!ok) return a;
      TFontStyles out;
      if (chosen.bold()) out.Include(fsBold);
      if (chosen.italic()) out.Include(fsItalic);
      if (chosen.underline()) out.Include(fsUnderline);
      if (chosen.strikeOut()) out.Include(fsStrikeOut);
      a.Result = mrOk;
      // The family goes back under its classic name, so choosing "Liberation Sans" answers
      // "Arial".
      a.Value = FormatDialogFields({{"Name", ClassicFaceName(Cp1252FromQString(chosen.family()))},
                                   {"Size", IntToStr(chosen.pointSize())},
                                   {"Style", StyleLetters(out)}});
      return a;
    }
    case dkPrint: {
      // This printer object only carries the settings into the dialog and back out; nothing is
      // printed on it.
      QPrinter printer;
      printer.setCopyCount(std::max<Integer>(1, FieldInt(f, "Copies", 1)));
      printer.setCollateCopies(FieldInt(f, "Collate", 0) != 0);
      QPrintDialog d(&printer, Parent);
      d.setWindowTitle(QStringFromCp1252(R.Caption));
      if (d.exec() != QDialog::Accepted) return a;
      a.Result = mrOk;
      // Any range other than a selection or a page range is answered as "All".
      std::string range = d.printRange() == QAbstractPrintDialog::Selection ? "Selection"
                          : d.printRange() == QAbstractPrintDialog::PageRange ? "Pages"
                                                                              : "All";
      a.Value = FormatDialogFields({{"Copies", IntToStr(printer.copyCount())},
                                   {"Collate", printer.collateCopies() ? "1" : "0"},
                                   {"Range", range},
                                   {"From", IntToStr(d.fromPage())},
                                   {"To", IntToStr(d.toPage())}});
      return a;
    }
    case dkPageSetup: {
      // The dialog works in millimetres; the request's units are converted both ways.
      bool mm = f["Units"] == "mm/100";
      // 1000 thousandths of an inch and 2540 hundredths of a millimetre both give 25.4 mm.
      auto toMm = [mm](Integer v) { return mm ? v / 100.0 : v * 25.4 / 1000.0; };
      // The cast cuts off the fraction, so adding 0.5 first rounds a margin to the nearest unit:
      // 25.4 mm gives 1000 or 2540 again.
      auto fromMm = [mm](double v) { return static_cast<Integer>(mm ? v * 100.0 + 0.5 : v * 1000.0 / 25.4 + 0.5); };
      QPrinter printer;
      // The presence of the Paper field alone decides whether paper and orientation take part,
      // both here and in the answer.
      const bool paper = f.count("Paper") != 0;
      if (paper) {
        printer.setPageOrientation(f["Orientation"] == "Landscape" ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer.setPageSize(
            QPageSize(static_cast<QPageSize::PageSizeId>(PaperToQtPageSizeId(FieldInt(f, "Paper", 1)))));
      }
      // Set after the paper and orientation, because Qt checks margins against the page they
      // belong to.
      printer.setPageMargins(QMarginsF(toMm(FieldInt(f, "Left", 0)), toMm(FieldInt(f, "Top", 0)),
                                       toMm(FieldInt(f, "Right", 0)), toMm(FieldInt(f, "Bottom", 0))),
                             QPageLayout::Millimeter);
      QPageSetupDialog d(&printer, Parent);
      if (d.exec() != QDialog::Accepted) return a;
      QPageLayout l = printer.pageLayout();
      // Asked for in millimetres whatever unit the layout holds, since fromMm expects them.
      QMarginsF m = l.margins(QPageLayout::Millimeter);
      a.Result = mrOk;
      std::map<std::string, std::string> chosen{{"Left", IntToStr(fromMm(m.left()))},
                                                {"Top", IntToStr(fromMm(m.top()))},
                                                {"Right", IntToStr(fromMm(m.right()))},
                                                {"Bottom", IntToStr(fromMm(m.bottom()))}};
      if (paper) {
        chosen["Orientation"] = l.orientation() == QPageLayout::Landscape ? "Landscape" : "Portrait";
        // Qt gives 0 for a size without a Windows paper number. Paper is then left out, and
        // TPageSetupDialog::Execute keeps its present number.
        if (l.pageSize().windowsId() > 0) chosen["Paper"] = IntToStr(l.pageSize().windowsId());
      }
      a.Value = FormatDialogFields(chosen);
      return a;
    }
    case dkPrinterSetup: {
      // Qt offers the orientation and the paper here; printer, bin and copies stay as they are.
      QPrinter printer;
      printer.setPageOrientation(f["Orientation"] == "Landscape" ? QPageLayout::Landscape : QPageLayout::Portrait);
      printer.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(PaperToQtPageSizeId(FieldInt(f, "Paper", 1)))));
      QPageSetupDialog d(&printer, Parent);
      d.setWindowTitle(QStringFromCp1252(R.Caption));
      if (d.exec() != QDialog::Accepted) return a;
      a.Result = mrOk;
      QPageLayout l = printer.pageLayout();
      Integer paper = l.pageSize().windowsId();
      f["Orientation"] = l.orientation() == QPageLayout::Landscape ? "Landscape" : "Portrait";
      if (paper > 0) f["Paper"] = IntToStr(paper);
      // The request's own map is changed and sent back, so Printer returns under the same name and
      // Execute does not select another one.
      a.Value = FormatDialogFields(f);
      return a;
    }
    default: return a;
  }
}

namespace {
// Maps each dialog object to its open window. The keys are plain addresses, so an entry must be
// removed before its dialog is destroyed.
std::map<TFindDialog*, QDialog*>& FindWindows() {
  static std::map<TFindDialog*, QDialog*> m;
  return m;
}
}  // namespace

void ShowQtFindDialog(TFindDialog& D, bool Show) {
  auto& windows = FindWindows();
  auto it = windows.find(&D);
  if (!Show) {
    if (it != windows.end()) {
      QDialog* w = it->second;
      // The window pointer is copied out first, as erasing makes the iterator invalid.
      windows.erase(it);
      w->hide();
      // Deletion waits for the event loop, because this call may come from a signal of the
      // window's own Cancel button, and deleting at once would destroy the sender while it is
      // still at work.
      w->deleteLater();
    }
    return;
  }
  if (it != windows.end()) {
    it->second->raise();
    return;
  }
  // Qt needs its application object before the first widget is made.
  EnsureGuiApplication();
  auto* w = new QDialog(nullptr, Qt::Tool);
  w->setWindowTitle(D.IsReplace() ? "Replace" : "Find");
  // The layout belongs to the window, and the widgets added to it become the window's children, so
  // deleting the window frees them all.
  auto* grid = new QGridLayout(w);
  auto* find = new QLineEdit(QStringFromCp1252(D.FindText));
  grid->addWidget(new QLabel("Fi&nd what:"), 0, 0);
  grid->addWidget(find, 0, 1);
  QLineEdit* replace = nullptr;
  if (D.IsReplace()) {
    // The cast relies on IsReplace: a class that answers true must derive from TReplaceDialog.
    replace = new QLineEdit(QStringFromCp1252(static_cast<TReplaceDialog&>(D).ReplaceText));
    grid->addWidget(new QLabel("Re&place with:"), 1, 0);
    grid->addWidget(replace, 1, 1);
  }
  auto* whole = new QCheckBox("Match &whole word only");
  auto* matchCase = new QCheckBox("Match &case");
  whole->setChecked(HasFindOption(D.Options, frWholeWord));
  matchCase->setChecked(HasFindOption(D.Options, frMatchCase));
  // A hidden box keeps its checked state, so submit passes that option on unchanged.
  whole->setVisible(!HasFindOption(D.Options, frHideWholeWord));
  matchCase->setVisible(!HasFindOption(D.Options, frHideMatchCase));
  grid->addWidget(whole, 2, 0, 1, 2);
  grid->addWidget(matchCase, 3, 0, 1, 2);
  TFindDialog* dialog = &D;
  // Captures plain pointers by value, since the buttons call it long after this function has
  // returned.
  auto submit = [dialog, find, replace, whole, matchCase](TFindOption button) {
    // Only the bits of the two boxes are taken from the window; others, such as frDown, come from
    // the dialog's current Options. With frDown and frMatchCase set and the case box unchecked,
    // frDown remains, and Submit adds the button's bit.
    TFindOptions o = dialog->Options & ~(FindOptionBit(frWholeWord) | FindOptionBit(frMatchCase));
    if (whole->isChecked()) o |= FindOptionBit(frWholeWord);
    if (matchCase->isChecked()) o |= FindOptionBit(frMatchCase);
    // Qt does not support exceptions that leave a slot and pass through its event loop, so they
    // must end here.
    try {
      dialog->Submit(button, Cp1252FromQString(find->text()), o, replace ? Cp1252FromQString(replace->text()) : "");
    } catch (...) {
      // A handler's error is the application's to show, as for any other event.
      if (Application) Application->HandleException(dialog);
    }
  };
  auto* next = new QPushButton("&Find Next");
  // Enter then works as Find Next.
  next->setDefault(true);
  QObject::connect(next, &QPushButton::clicked, [submit] { submit(frFindNext); });
  grid->addWidget(next, 0, 2);
  // A plain find dialog with frReplace set gets these two buttons as well, but no replacement
  // field, so submit passes an empty text for it.
  if (D.IsReplace() || HasFindOption(D.Options, frReplace)) {
    auto* one = new QPushButton("&Replace");
    auto* all = new QPushButton("Replace &All");
    QObject::connect(one, &QPushButton::clicked, [submit] { submit(frReplace); });
    QObject::connect(all, &QPushButton::clicked, [submit] { submit(frReplaceAll); });
    grid->addWidget(one, 1, 2);
    grid->addWidget(all, 2, 2);
  }
  auto* cancel = new QPushButton("Cancel");
  QObject::connect(cancel, &QPushButton::clicked, [dialog] { dialog->CloseDialog(); });
  // Escape and the window's close button arrive here as a rejection, while Cancel calls
  // CloseDialog directly. Both ways clear FShowing, so a later Execute can open the dialog again.
  QObject::connect(w, &QDialog::rejected, [dialog] { dialog->CloseDialog(); });
  grid->addWidget(cancel, 3, 2);
  // From here on a further call with Show raises this window instead of building a second one.
  windows[&D] = w;
  w->show();
}
