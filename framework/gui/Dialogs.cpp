/*
 * Turns messages, questions, input boxes and file dialogs into a TDialogRequest and hands it to
 * one replaceable service. The entry points fill in the request and its default and cancel
 * buttons, then call ShowDialogRequest, which passes it to DialogService(): the service in
 * gService, or the Qt one when none is set. TScriptedDialogs puts itself into gService while it
 * lives and answers from a queue instead of the screen. Once the session is ending no box opens,
 * and each request gets the answer Escape would give. Open boxes are counted, so DialogShowing
 * also holds while they are nested.
 */
#include "framework/gui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "framework/gui/AppInternal.h"
#include "framework/gui/CommonDialogsInternal.h"
#include "framework/gui/Forms.h"
#include "framework/gui/QtBridge.h"
#include "framework/rtl/SysUtils.h"

// ---- The Qt service -------------------------------------------------------------------------------

namespace {

QMessageBox::Icon QtIcon(TDialogIcon i) {
  switch (i) {
    case diWarning: return QMessageBox::Warning;
    case diError: return QMessageBox::Critical;
    case diInformation: return QMessageBox::Information;
    case diQuestion: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

// The & marks the access key. A result that is not listed is captioned Help, and the caller still
// gets back its own number, as the answer does not depend on the caption.
QString ButtonCaption(Integer r) {
  switch (r) {
    case mrOk: return "OK";
    case mrCancel: return "Cancel";
    case mrAbort: return "&Abort";
    case mrRetry: return "&Retry";
    case mrIgnore: return "&Ignore";
    case mrYes: return "&Yes";
    case mrNo: return "&No";
    case mrAll: return "&All";
    case mrNoToAll: return "N&o to All";
    case mrYesToAll: return "Yes to &All";
    default: return "&Help";
  }
}

// Qt filters are case-sensitive on this platform: "*.XLS" becomes "*.[xX][lL][sS]".
QString QtFilter(const std::string& filter) {
  // The filter is a row of description and patterns pairs; a last part without a partner is
  // dropped. "Sheets|*.xls;*.csv" becomes "Sheets (*.[xX][lL][sS] *.[cC][sS][vV])". The entries
  // keep their order, on which the counting of FilterIndex relies.
  QStringList parts = QStringFromCp1252(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList pats = parts[i + 1].split(';');
    QStringList qp;
    for (const QString& p : pats) {
      QString r;
      for (QChar c : p) {
        // Digits, signs and letters without a second case stay as they are.
        if (c.isLetter() && c.toLower() != c.toUpper()) r += QString("[%1%2]").arg(c.toLower()).arg(c.toUpper());
        else r += c;
      }
      qp << r;
    }
    out << parts[i] + " (" + qp.join(' ') + ")";
  }
  return out.join(";;");
}

// The window a box belongs to: the active window of the program, else its active form, else
// the first form it shows. A box is transient for it, so that the window manager keeps the box
// above it and gives it the focus, even when the program is not the active one.
QWidget* DialogOwner() {
  if (QWidget* w = QApplication::activeWindow()) return w;
  // A hidden form is passed over, since a box would gain nothing from belonging to a window that
  // is not on the screen. With nothing visible the answer is nullptr and the box has no owner.
  if (Screen) {
    if (TCustomForm* f = Screen->ActiveForm())
      if (QWidget* w = ControlWidget(f); w && w->isVisible()) return w;
    for (Integer i = 0; i < Screen->FormCount(); ++i)
      if (QWidget* w = ControlWidget(Screen->Forms(i)); w && w->isVisible()) return w;
  }
  return nullptr;
}

// A box comes up above every window, as the program waits for its answer: a stay-on-top window
// of the program or of another one would hide it otherwise, and the program would look dead.
// Transient for a stay-on-top owner, it shares the owner's layer above the others; for any
// other owner the window manager would keep it in the owner's (normal) layer, so it is made a
// stay-on-top window of its own instead. It raises itself and takes the focus once shown.
QWidget* BoxParent(QWidget* Owner) {
  return Owner && (Owner->windowFlags() & Qt::WindowStaysOnTopHint) ? Owner : nullptr;
}
void PlaceBox(QWidget* Box) {
  // Has to happen before the box is shown, because Qt hides a visible window when its flags
  // change.
  if (!Box->parentWidget()) Box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // The queued call waits for the event loop that exec starts, when the box is on the screen;
  // called directly, raise and activateWindow would come too early. With Box as the context, the
  // call is dropped if the box is destroyed first.
  QMetaObject::invokeMethod(
      Box,
      [Box] {
        Box->raise();
        Box->activateWindow();
      },
      Qt::QueuedConnection);
}

class TQtDialogs : public TDialogService {
 public:
  // Blocks until the box is answered. The owner is looked up before the box exists, so that the
  // box cannot be taken for its own owner.
  TDialogAnswer Show(const TDialogRequest& r) override {
    EnsureGuiApplication();
    TDialogAnswer a;
    QWidget* parent = DialogOwner();
    switch (r.Kind) {
      case dkInput: {
        bool ok = false;
        QString v = QInputDialog::getText(parent, QStringFromCp1252(r.Caption), QStringFromMessageText(r.Text),
                                          QLineEdit::Normal, QStringFromCp1252(r.Value), &ok);
        a.Result = ok ? mrOk : mrCancel;
        // After Cancel the answer carries the value the box was opened with, not what was typed.
        a.Value = ok ? Cp1252FromQString(v) : r.Value;
        return a;
      }
      case dkOpenFile:
      case dkSaveFile: {
        QFileDialog d(parent, QStringFromCp1252(r.Caption), QStringFromCp1252(r.InitialDir), QtFilter(r.Filter));
        // The list of types shows each entry's description as the program wrote it, not the
        // case-blind patterns made of its own patterns.
        d.setOption(QFileDialog::HideNameFilterDetails);
        d.setAcceptMode(r.Kind == dkSaveFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d.setFileMode(r.Kind == dkSaveFile ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!r.DefaultExt.empty()) d.setDefaultSuffix(QStringFromCp1252(r.DefaultExt));
        QStringList filters = d.nameFilters();
        // FilterIndex counts from 1, so 2 selects filters[1]. An index outside the list leaves the
        // dialog's own first choice.
        if (r.FilterIndex >= 1 && r.FilterIndex <= filters.size()) d.selectNameFilter(filters[r.FilterIndex - 1]);
        if (!r.Value.empty()) d.selectFile(QStringFromCp1252(r.Value));
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) {
          a.Result = mrCancel;
          return a;
        }
        a.Result = mrOk;
        a.Value = Cp1252FromQString(d.selectedFiles().first());
        // indexOf gives -1 for an entry it does not find, which makes FilterIndex 0;
        // TOpenDialog::Execute then works the entry out from the file name.
        a.FilterIndex = static_cast<Integer>(filters.indexOf(d.selectedNameFilter())) + 1;
        return a;
      }
      case dkFont:
      case dkPrint:
      case dkPageSetup:
      case dkPrinterSetup: return ShowQtCommonDialog(r, parent);
      default: {
        QMessageBox box(QtIcon(r.Icon), QStringFromCp1252(r.Caption), QStringFromMessageText(r.Text),
                        QMessageBox::NoButton, BoxParent(parent));
        std::vector<std::pair<QAbstractButton*, Integer>> map;
        for (Integer b : r.Buttons) {
          // With one role for all, Qt has no reason to sort the buttons, and they stand in the
          // order of r.Buttons. The role says nothing about the answer; the pairs in map do.
          QPushButton* pb = box.addButton(ButtonCaption(b), QMessageBox::ActionRole);
          map.emplace_back(pb, b);
          if (b == r.DefaultButton) box.setDefaultButton(pb);
          if (b == r.CancelButton) box.setEscapeButton(pb);
        }
        PlaceBox(&box);
        box.exec();
        // Stands when no button was clicked, as when CloseOpenDialogs ends the box.
        a.Result = r.CancelButton;
        for (auto& [btn, res] : map)
          if (box.clickedButton() == btn) a.Result = res;
        return a;
      }
    }
  }
  void Beep(Integer) override { QApplication::beep(); }
  void ShowModeless(TFindDialog& Dialog, bool Show) override { ShowQtFindDialog(Dialog, Show); }
};

TQtDialogs& QtDialogs() {
  static TQtDialogs d;
  return d;
}

// Not owned: whoever sets a service must keep it alive until it is replaced. Null means the Qt
// service.
TDialogService* gService = nullptr;
std::function<std::string()> gTitleSource;

}  // namespace

TDialogService& DialogService() { return gService ? *gService : QtDialogs(); }
// Answers the Qt service even while another one is set.
TDialogService& ScreenDialogService() { return QtDialogs(); }
void SetDialogService(TDialogService* Service) { gService = Service; }

namespace {
// A count rather than a flag: when a box opened from within another closes, the outer one still
// counts as showing.
Integer gOpenDialogs = 0;
}  // namespace

namespace {
bool gSessionEnding = false;

// The answer of Escape: the box's cancel button (No where it has no Cancel), the input value as
// it was.
TDialogAnswer EscapeAnswer(const TDialogRequest& Request) {
  auto has = [&](Integer b) { return std::find(Request.Buttons.begin(), Request.Buttons.end(), b) != Request.Buttons.end(); };
  TDialogAnswer a;
  // A message box with Yes and No has mrNone as its cancel button, so No is the answer; Abort,
  // Retry and Ignore have neither, which gives mrCancel.
  a.Result = Request.CancelButton != mrNone ? Request.CancelButton : has(mrNo) ? mrNo : mrCancel;
  a.Value = Request.Value;
  return a;
}
}  // namespace

void SetSessionEnding(bool Ending) { gSessionEnding = Ending; }
bool SessionEnding() { return gSessionEnding; }

// Ends the modal dialogs that are visible and leaves modeless ones open. The code waiting for each
// box then goes on and may ask something else, so SetSessionEnding(true) has to come first if no
// new box is to appear.
void CloseOpenDialogs() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Each box is a window of its own (its owner is only its transient parent); the exec of each
  // returns once it is done, the innermost first.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->isModal()) d->done(QDialog::Rejected);
}

TDialogAnswer ShowDialogRequest(const TDialogRequest& Request) {
  // Comes before the service is asked, so a scripted service neither uses up an answer nor records
  // the request.
  if (gSessionEnding) return EscapeAnswer(Request);
  // The destructor lowers the count also when Show throws, as the scripted service does for an
  // unexpected box.
  struct TOpen {
    TOpen() { ++gOpenDialogs; }
    ~TOpen() { --gOpenDialogs; }
  } Open;
  return DialogService().Show(Request);
}

bool DialogShowing() { return gOpenDialogs > 0; }

void SetApplicationTitleSource(std::function<std::string()> Source) { gTitleSource = std::move(Source); }

std::string ApplicationTitleForDialogs() {
  if (gTitleSource) return gTitleSource();
  char buf[4096];
  // readlink writes no terminating zero, so the string is built from the length it returns.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last extension goes: "stock.v2.bin" gives "stock.v2". A name whose only dot comes
  // first, such as ".stock", is kept whole.
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// ---- The scripted responder -----------------------------------------------------------------------

bool DialogTextMatches(const std::string& Pattern, const std::string& Text) {
  // An empty pattern lets a script accept any box without naming its text.
  if (Pattern.empty()) return true;
  // Iterative glob with backtracking to the last '*'.
  size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  // The whole text has to match. For "*ab" on "aab" the star first takes nothing and 'a' matches,
  // but the second 'a' is not 'b'; so the star takes one character, the comparison starts again at
  // text position 1, and "ab" matches to the end.
  while (t < Text.size()) {
    if (p < Pattern.size() && (Pattern[p] == '?' || Pattern[p] == Text[t])) {
      ++p;
      ++t;
    } else if (p < Pattern.size() && Pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string::npos) {
      // The last star takes one character more, and what follows it is tried again from there.
      // Earlier stars need no second try.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < Pattern.size() && Pattern[p] == '*') ++p;
  // The text is used up here; a pattern with anything but stars left over asked for more than
  // there was.
  return p == Pattern.size();
}

std::string ModalResultName(Integer Result) {
  switch (Result) {
    case mrNone: return "None";
    case mrOk: return "OK";
    case mrCancel: return "Cancel";
    case mrAbort: return "Abort";
    case mrRetry: return "Retry";
    case mrIgnore: return "Ignore";
    case mrYes: return "Yes";
    case mrNo: return "No";
    case mrAll: return "All";
    case mrNoToAll: return "NoToAll";
    case mrYesToAll: return "YesToAll";
    default: return IntToStr(Result);
  }
}

// FPrevious takes the old service before this one is set, so scripted services can be nested.
TScriptedDialogs::TScriptedDialogs() : FPrevious(gService) { SetDialogService(this); }

TScriptedDialogs::~TScriptedDialogs() {
  // If another service was set in the meantime it stays; only its own place is given back.
  if (gService == this) SetDialogService(FPrevious);
}

// Answers are used up in the order they were added, one for each box. The reference returned lets
// calls be chained.
TScriptedDialogs& TScriptedDialogs::Expect(const std::string& Pattern, Integer Result) {
  TDialogAnswer a;
  a.Result = Result;
  FQueue.push_back({Pattern, a});
  return *this;
}

// For input and file boxes answered with OK. A FilterIndex of 0 leaves TOpenDialog::Execute to
// find the entry that fits the name.
TScriptedDialogs& TScriptedDialogs::ExpectValue(const std::string& Pattern, const std::string& Value,
                                                Integer FilterIndex) {
  TDialogAnswer a;
  a.Result = mrOk;
  a.Value = Value;
  a.FilterIndex = FilterIndex;
  FQueue.push_back({Pattern, a});
  return *this;
}

// The Driver is asked first, and when it gives no answer the queue decides. Only the front of the
// queue is compared, so a box that comes out of order is unexpected even if a later entry would
// match it.
TDialogAnswer TScriptedDialogs::Show(const TDialogRequest& Request) {
  if (Driver) {
    if (std::optional<TDialogAnswer> a = Driver(Request)) {
      FTranscript.push_back({Request, *a});
      return *a;
    }
  }
  if (FQueue.empty() || !DialogTextMatches(FQueue.front().Pattern, Request.Text)) {
    TDialogAnswer none;
    none.Result = mrNone;
    // Recorded before the throw, so the transcript and the list of failures still show the box
    // when some code on the way catches the exception.
    FTranscript.push_back({Request, none});
    FFailures.push_back(Request.Text);
    std::string msg = "Unexpected dialog: \"" + Request.Text + "\"";
    if (!FQueue.empty()) msg += " (expected \"" + FQueue.front().Pattern + "\")";
    throw EUnexpectedDialog(msg);
  }
  // Copied first, because erase destroys the entry.
  TDialogAnswer a = FQueue.front().Answer;
  FQueue.erase(FQueue.begin());
  // An input box answered with OK and no scripted text keeps the value shown.
  if ((Request.Kind == dkInput) && a.Result == mrOk && a.Value.empty()) a.Value = Request.Value;
  FTranscript.push_back({Request, a});
  return a;
}

void TScriptedDialogs::Beep(Integer) { ++FBeeps; }

// One line for each box, with a star before the default button: "MessageBox [Error] Save?
// {*Yes,No} -> No". An answer of mrNone is written as UNEXPECTED.
std::string TScriptedDialogs::TranscriptText() const {
  // Indexed by the request's kind, so the names must keep the order of that enumeration, and a new
  // kind needs its name here.
  static const char* kinds[] = {"Message", "MessageBox", "Exception", "Input", "Open", "Save", "Font", "Print",
                                "PageSetup", "PrinterSetup"};
  std::string out;
  for (const TDialogRecord& r : FTranscript) {
    out += kinds[r.Request.Kind];
    out += " [" + r.Request.Caption + "] " + r.Request.Text;
    if (!r.Request.Buttons.empty()) {
      out += " {";
      for (size_t i = 0; i < r.Request.Buttons.size(); ++i) {
        if (i) out += ",";
        if (r.Request.Buttons[i] == r.Request.DefaultButton) out += "*";
        out += ModalResultName(r.Request.Buttons[i]);
      }
      out += "}";
    }
    out += " -> " + (r.Answer.Result == mrNone ? std::string("UNEXPECTED") : ModalResultName(r.Answer.Result));
    if (!r.Answer.Value.empty()) out += " \"" + r.Answer.Value + "\"";
    out += "\n";
  }
  return out;
}

// ---- Entry points ---------------------------------------------------------------------------------

namespace {

// Needs Buttons filled in. Yes and No give Yes as default and No as cancel; OK alone is both.
// Abort, Retry and Ignore give Abort as default and mrCancel as cancel, which no button carries,
// so the Qt box gets no escape button from it.
void ChooseDefaults(TDialogRequest& r) {
  auto has = [&](Integer b) { return std::find(r.Buttons.begin(), r.Buttons.end(), b) != r.Buttons.end(); };
  r.DefaultButton = has(mrOk) ? mrOk : has(mrYes) ? mrYes : r.Buttons.empty() ? mrNone : r.Buttons.front();
  r.CancelButton = has(mrCancel) ? mrCancel : has(mrNo) ? mrNo : has(mrOk) ? mrOk : mrCancel;
}

}  // namespace

void ShowMessage(const std::string& Msg) {
  TDialogRequest r;
  r.Kind = dkMessage;
  r.Caption = ApplicationTitleForDialogs();
  r.Text = Msg;
  r.Buttons = {mrOk};
  ChooseDefaults(r);
  ShowDialogRequest(r);
}

Integer MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, Integer) {
  // Both tables are indexed by DlgType and must follow the order of its values. The empty caption
  // belongs to mtCustom, which takes the application title instead.
  static const char* captions[] = {"Warning", "Error", "Information", "Confirm", ""};
  static const TDialogIcon icons[] = {diWarning, diError, diInformation, diQuestion, diNone};
  TDialogRequest r;
  r.Kind = dkMessage;
  r.Caption = DlgType == mtCustom ? ApplicationTitleForDialogs() : captions[DlgType];
  r.Text = Msg;
  r.Icon = icons[DlgType];
  // A set has no order of its own, so this table fixes the order of the buttons on the box. A
  // button that is not in it is left out.
  static const std::pair<TMsgDlgBtn, Integer> order[] = {
      {mbYes, mrYes}, {mbNo, mrNo}, {mbOK, mrOk}, {mbCancel, mrCancel}, {mbAbort, mrAbort},
      {mbRetry, mrRetry}, {mbIgnore, mrIgnore}, {mbAll, mrAll}, {mbNoToAll, mrNoToAll},
      {mbYesToAll, mrYesToAll}};
  for (auto [b, res] : order)
    if (Buttons.Contains(b)) r.Buttons.push_back(res);
  ChooseDefaults(r);
  return ShowDialogRequest(r).Result;
}

// Flags holds the buttons in its lowest four bits, the icon in the next four and the number of the
// default button in the four after that. 0x124 has 4 for Yes and No, 0x20 for the question icon
// and 1 for the second button, so No is the default.
Integer ApplicationMessageBox(const std::string& Text, const std::string& Caption, Integer Flags) {
  TDialogRequest r;
  r.Kind = dkMessageBox;
  r.Caption = Caption.empty() ? std::string("Error") : Caption;
  r.Text = Text;
  switch (Flags & 0xF0) {
    case MB_ICONERROR: r.Icon = diError; break;
    case MB_ICONQUESTION: r.Icon = diQuestion; break;
    case MB_ICONWARNING: r.Icon = diWarning; break;
    case MB_ICONINFORMATION: r.Icon = diInformation; break;
    default: r.Icon = diNone; break;
  }
  switch (Flags & 0x0F) {
    case MB_OKCANCEL: r.Buttons = {mrOk, mrCancel}; break;
    case MB_ABORTRETRYIGNORE: r.Buttons = {mrAbort, mrRetry, mrIgnore}; break;
    case MB_YESNOCANCEL: r.Buttons = {mrYes, mrNo, mrCancel}; break;
    case MB_YESNO: r.Buttons = {mrYes, mrNo}; break;
    case MB_RETRYCANCEL: r.Buttons = {mrRetry, mrCancel}; break;
    default: r.Buttons = {mrOk}; break;
  }
  // The first button is the default unless MB_DEFBUTTON2/3 say otherwise.
  size_t def = static_cast<size_t>((Flags >> 8) & 0x0F);
  // A number beyond the last button falls back to the first, so OK alone stays the default
  // whatever the flags ask for.
  r.DefaultButton = r.Buttons[def < r.Buttons.size() ? def : 0];
  auto has = [&](Integer b) { return std::find(r.Buttons.begin(), r.Buttons.end(), b) != r.Buttons.end(); };
  // Differs from ChooseDefaults: Yes and No without Cancel get mrNone, so no button is made the
  // escape button and the person has to choose one.
  r.CancelButton = has(mrCancel) ? mrCancel : (r.Buttons.size() == 1 ? mrOk : mrNone);
  Integer res = ShowDialogRequest(r).Result;
  // Modal results and ID* answers share their numbers.
  return res;
}

void ShowExceptionDialog(const std::string& Message) {
  TDialogRequest r;
  r.Kind = dkException;
  r.Caption = ApplicationTitleForDialogs();
  r.Text = Message;
  r.Icon = diError;
  r.Buttons = {mrOk};
  ChooseDefaults(r);
  ShowDialogRequest(r);
}

// Value is the text shown at first and the text typed afterwards; it is written only when the box
// was answered with OK.
bool InputQuery(const std::string& ACaption, const std::string& APrompt, std::string& Value) {
  TDialogRequest r;
  r.Kind = dkInput;
  r.Caption = ACaption;
  r.Text = APrompt;
  r.Value = Value;
  r.Buttons = {mrOk, mrCancel};
  ChooseDefaults(r);
  TDialogAnswer a = ShowDialogRequest(r);
  if (a.Result != mrOk) return false;
  Value = a.Value;
  return true;
}

std::string InputBox(const std::string& ACaption, const std::string& APrompt, const std::string& ADefault) {
  std::string v = ADefault;
  // The result can be ignored because v still holds the default after Cancel. The caller cannot
  // tell that from OK on an unchanged text.
  InputQuery(ACaption, APrompt, v);
  return v;
}

// Goes through the current service, so a scripted one counts the beep instead of sounding it.
bool MessageBeep(Integer Type) {
  DialogService().Beep(Type);
  return true;
}

std::string RefusedCharactersText(const std::vector<char32_t>& Chars) {
  std::string Names;
  for (char32_t C : Chars) {
    char Code[16];
    // At least four digits, more when needed: 0x3B1 gives "U+03B1" and 0x1F600 gives "U+1F600".
    // Even eight digits fit in Code.
    std::snprintf(Code, sizeof Code, "U+%04X", static_cast<unsigned>(C));
    Names += (Names.empty() ? "" : ", ") + std::string(Code);
  }
  return std::string(Chars.size() == 1 ? "The character " : "The characters ") + Names +
         " cannot be stored: the tables hold only the characters of the Windows-1252 code page (English and the other Western "
         "European languages). Nothing was changed.";
}

void RefuseCharacters(const std::vector<char32_t>& Chars) {
  // With nothing refused there is neither beep nor box, so a caller may pass its list without
  // testing it.
  if (Chars.empty()) return;
  MessageBeep(MB_ICONEXCLAMATION);
  MessageDlg(RefusedCharactersText(Chars), mtError, mbOK, 0);
}

// ---- File dialogs -----------------------------------------------------------------------------------

std::vector<std::string> FilterPatterns(const std::string& Filter, Integer Index) {
  // Splits at '|' and takes the patterns of entry Index, counted from 1. The loop runs one step
  // past the end, so that the last part is added too.
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= Filter.size(); ++i)
    if (i == Filter.size() || Filter[i] == '|') {
      parts.push_back(Filter.substr(start, i - start));
      start = i + 1;
    }
  // Patterns stand at the odd places: entry 1 at 1, entry 2 at 3. For an Index of 0 the
  // subtraction wraps round, which does no harm because Index is tested before k is used. An empty
  // result also tells TOpenDialog::Execute that there are no more entries.
  size_t k = static_cast<size_t>(Index) * 2 - 1;
  std::vector<std::string> out;
  if (Index < 1 || k >= parts.size()) return out;
  const std::string& p = parts[k];
  start = 0;
  for (size_t i = 0; i <= p.size(); ++i)
    if (i == p.size() || p[i] == ';') {
      // Blanks round a pattern are dropped, so "*.xls; *.csv" gives "*.xls" and "*.csv"; an empty
      // piece gives nothing.
      std::string one = Trim(p.substr(start, i - start));
      if (!one.empty()) out.push_back(one);
      start = i + 1;
    }
  return out;
}

// Compares the name without its folder, with both sides in capitals so that case does not matter.
// An empty list of patterns matches nothing.
bool FileMatchesFilter(const std::string& FileName, const std::vector<std::string>& Patterns) {
  size_t slash = FileName.find_last_of('/');
  std::string base = AnsiUpperCase(slash == std::string::npos ? FileName : FileName.substr(slash + 1));
  for (const std::string& p : Patterns) {
    std::string up = AnsiUpperCase(p);
    // "*.*" stands for every file, also one without a dot, which the plain comparison would turn
    // down.
    if (up == "*.*" || DialogTextMatches(up, base)) return true;
  }
  return false;
}

std::string UserDocumentsFolder() {
  const QString Docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Qt may name a documents folder that does not exist; the home folder is used then.
  if (!Docs.isEmpty() && QDir(Docs).exists()) return Cp1252FromQString(QDir::cleanPath(Docs));
  return Cp1252FromQString(QDir::cleanPath(QDir::homePath()));
}

// FileName and FilterIndex change only after OK with a name, so a cancelled dialog leaves them as
// they were.
bool TOpenDialog::Execute() {
  TDialogRequest r;
  r.Kind = Kind();
  r.Caption = Title.empty() ? std::string(Kind() == dkSaveFile ? "Save As" : "Open") : Title;
  // A scripted service compares its pattern with Text, so a file dialog is matched by its title.
  r.Text = r.Caption;
  r.Value = FileName;
  r.Filter = Filter;
  r.FilterIndex = FilterIndex;
  r.DefaultExt = DefaultExt;
  r.InitialDir = InitialDir;
  r.Buttons = {mrOk, mrCancel};
  ChooseDefaults(r);
  TDialogAnswer a = ShowDialogRequest(r);
  if (a.Result != mrOk || a.Value.empty()) return false;
  std::string name = a.Value;
  size_t slash = name.find_last_of('/');
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  // Only the name after the last slash is searched, as a dot in a folder's name is no extension.
  // With DefaultExt "xls", "/a.b/report" becomes "/a.b/report.xls", while "v1.2" stays as it is.
  // DefaultExt is given without its dot.
  if (!DefaultExt.empty() && base.find('.') == std::string::npos) name += "." + DefaultExt;
  FileName = name;
  // An index from the service is taken as it is. Otherwise the entries are tried in turn until one
  // has no patterns; if none fits, FilterIndex keeps its value.
  if (a.FilterIndex > 0) {
    FilterIndex = a.FilterIndex;
  } else {
    // The first filter entry the chosen name matches (without regard to case) becomes current.
    for (Integer i = 1; !FilterPatterns(Filter, i).empty(); ++i)
      if (FileMatchesFilter(name, FilterPatterns(Filter, i))) {
        FilterIndex = i;
        break;
      }
  }
  return true;
}
