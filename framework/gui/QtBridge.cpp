#include "framework/gui/QtBridge.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "framework/gui/TextMetrics.h"
#include "framework/os/CodePage.h"

namespace {

const char* const kFontFolder = "/usr/share/fonts/truetype/liberation/";
const char* const kFontFiles[] = {
    "LiberationSans-Regular.ttf",  "LiberationSans-Bold.ttf",  "LiberationSans-Italic.ttf",
    "LiberationSans-BoldItalic.ttf", "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf",
    "LiberationSerif-Italic.ttf",  "LiberationSerif-BoldItalic.ttf", "LiberationMono-Regular.ttf",
    "LiberationMono-Bold.ttf",     "LiberationMono-Italic.ttf", "LiberationMono-BoldItalic.ttf",
};

bool gFontsLoaded = false;

}  // namespace

std::vector<std::string> EnsureGuiApplication(int argc, char** argv) {
  if (!QCoreApplication::instance() && argc > 0) {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt keeps the count and the vector for the application's lifetime and removes the options it
    // takes from both; the copies live until the process ends, as the application does.
    static std::vector<std::string> texts(argv, argv + argc);
    static std::vector<char*> args;
    for (std::string& t : texts) args.push_back(t.data());
    args.push_back(nullptr);
    static int count = argc;
    static QApplication* app = new QApplication(count, args.data());
    (void)app;
    std::vector<std::string> left(args.data(), args.data() + count);
    EnsureGuiApplication();
    return left;
  }
  EnsureGuiApplication();
  return std::vector<std::string>(argv, argv + argc);
}

void EnsureGuiApplication() {
  if (!QCoreApplication::instance()) {
    // The program normally makes its application object first; this is the fallback for code
    // (and tests) that draws or measures before that. It lives until the process ends.
    // Without any display (a headless run that did not choose a platform) Qt would abort on the
    // default platform; the offscreen one draws and measures all the same.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char arg0[] = "inout";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
  }
  ApplyProgramIdentity();
  if (!gFontsLoaded && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    gFontsLoaded = true;
    // Loaded explicitly so the substitutes are there whatever the font configuration says.
    for (const char* f : kFontFiles) QFontDatabase::addApplicationFont(QString(kFontFolder) + f);
  }
}

QString QStringFromCp1252(const std::string& s) {
  std::u16string w = Cp1252ToUtf16(s);
  return QString::fromUtf16(w.data(), static_cast<qsizetype>(w.size()));
}

std::string Cp1252FromQString(const QString& s) {
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()),
                                           static_cast<size_t>(s.size())));
}

std::vector<char32_t> CharactersOutsideCp1252(const QString& s) {
  std::vector<char32_t> out;
  for (char32_t c : s.toUcs4())
    if (c != U'?' && Cp1252FromUnicode(c) == '?' && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  return out;
}

QString QStringFromMessageText(const std::string& s) {
  std::string t;
  t.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      t += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      t += s[i];
    }
  }
  return QStringFromCp1252(t);
}

namespace {

// What Measure reads from the metrics of a face (family, bold, italic) at 2048 pixels: measured
// once per face and kept in Cache.
template <class T, class TMeasure>
T MeasuredOnce(std::map<QString, T>& Cache, const QFont& Base, TMeasure Measure) {
  const QString key = Base.family() + (Base.bold() ? "b" : "") + (Base.italic() ? "i" : "");
  auto it = Cache.find(key);
  if (it != Cache.end()) return it->second;
  QFont f(Base);
  f.setPixelSize(2048);
  const T r = Measure(QFontMetricsF(f));
  Cache[key] = r;
  return r;
}

// Em height per pixel of cell height (ascent + descent) for a family, measured once.
double EmPerCell(const QFont& base) {
  static std::map<QString, double> cache;
  return MeasuredOnce(cache, base, [](const QFontMetricsF& fm) {
    double cell = fm.ascent() + fm.descent();
    return cell > 0 ? 2048.0 / cell : 1.0;
  });
}

// Design ascent and descent per pixel of em height, measured once per face at a large size.
std::pair<double, double> DesignMetrics(const QFont& base) {
  static std::map<QString, std::pair<double, double>> cache;
  return MeasuredOnce(cache, base, [](const QFontMetricsF& fm) {
    return std::pair<double, double>{fm.ascent() / 2048.0, fm.descent() / 2048.0};
  });
}

}  // namespace

void CellMetrics(const QFont& Font, Integer& Ascent, Integer& Descent) {
  std::pair<double, double> d = DesignMetrics(Font);
  int px = Font.pixelSize() > 0 ? Font.pixelSize() : 1;
  Ascent = static_cast<Integer>(std::ceil(d.first * px - 1e-6));
  Descent = static_cast<Integer>(std::ceil(d.second * px - 1e-6));
}

QFont QFontFromLogFont(const TLogFont& lf) {
  EnsureGuiApplication();
  QFont f(QString::fromStdString(SubstituteFontName(LogFontFaceName(lf))));
  f.setBold(lf.lfWeight >= 600);
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  f.setKerning(false);
  f.setStyleStrategy(QFont::PreferMatch);
  Integer h = lf.lfHeight;
  if (h == 0) h = 16;
  int px;
  if (h < 0) {
    px = -h;
  } else {
    px = static_cast<int>(std::lround(h * EmPerCell(f)));
  }
  f.setPixelSize(px > 0 ? px : 1);
  return f;
}

TQtFont::TQtFont(const TLogFont& lf) : Font(QFontFromLogFont(lf)), Metrics(Font) {
  CellMetrics(Font, Ascent, Descent);
  AveCharWidth = Metrics.horizontalAdvance(QLatin1Char('x'));
  MaxCharWidth = Metrics.maxWidth();
  Leading = std::max(0, Metrics.leading());
  std::fill(std::begin(Advance64), std::end(Advance64), -1);
}

Integer TQtFont::TextWidth(const std::string& Text) const {
  // Without kerning a line's advance is the sum of its characters' advances, rounded once at the
  // end as Qt does, except where the shaper joins characters: the Latin ligatures (fi, fl, ff,
  // ffi, ffl) all begin with an f. Such texts, and control characters, are shaped by Qt.
  long long sum = 0;
  for (unsigned char c : Text) {
    if (c < 32 || c == 'f') return Metrics.horizontalAdvance(QStringFromCp1252(Text));
    int& a = Advance64[c];
    if (a < 0)
      a = static_cast<int>(std::lround(QFontMetricsF(Font).horizontalAdvance(QStringFromCp1252(std::string(1, static_cast<char>(c)))) * 64));
    sum += a;
  }
  return static_cast<Integer>((sum + 32) >> 6);
}

namespace {

struct TLogFontHash {
  size_t operator()(const TLogFont& lf) const {
    size_t h = 1469598103934665603ull;
    auto mix = [&h](long long v) { h = (h ^ static_cast<size_t>(v)) * 1099511628211ull; };
    mix(lf.lfHeight);
    mix(lf.lfWidth);
    mix(lf.lfEscapement);
    mix(lf.lfOrientation);
    mix(lf.lfWeight);
    mix(lf.lfItalic | lf.lfUnderline << 8 | lf.lfStrikeOut << 16 | lf.lfCharSet << 24);
    mix(lf.lfOutPrecision | lf.lfClipPrecision << 8 | lf.lfQuality << 16 | lf.lfPitchAndFamily << 24);
    for (char c : lf.lfFaceName) {
      if (!c) break;
      mix(c);
    }
    return h;
  }
};

}  // namespace

std::shared_ptr<const TQtFont> QtFontOf(const TLogFont& lf) {
  EnsureGuiApplication();
  // Never destroyed: the fonts must not outlive the application object at exit.
  static auto* cache = new std::unordered_map<TLogFont, std::shared_ptr<const TQtFont>, TLogFontHash>();
  static TLogFont lastKey;
  static std::shared_ptr<const TQtFont> last;
  if (last && lastKey == lf) return last;
  auto it = cache->find(lf);
  if (it == cache->end()) {
    // Zooming report previews make a font per scale; start again rather than grow without end.
    if (cache->size() >= 256) cache->clear();
    it = cache->emplace(lf, std::make_shared<const TQtFont>(lf)).first;
  }
  lastKey = lf;
  last = it->second;
  return last;
}

int QtCursorShape(Integer Cursor) {
  switch (Cursor) {
    case -4: return Qt::IBeamCursor;        // crIBeam
    case -9: return Qt::SizeHorCursor;      // crSizeWE
    case -7: return Qt::SizeVerCursor;      // crSizeNS
    case -6: return Qt::SizeFDiagCursor;    // crSizeNWSE
    case -8: return Qt::SizeBDiagCursor;    // crSizeNESW
    case -22: return Qt::SizeAllCursor;     // crSizeAll
    case -11: return Qt::WaitCursor;        // crHourGlass
    case -19: return Qt::BusyCursor;        // crAppStart
    case -14: return Qt::SplitHCursor;      // crHSplit
    case -15: return Qt::SplitVCursor;      // crVSplit
    case -21: return Qt::PointingHandCursor;  // crHandPoint
    case -18: return Qt::ForbiddenCursor;   // crNo
    case -3: return Qt::CrossCursor;        // crCross
    case -10: return Qt::UpArrowCursor;     // crUpArrow
    case -1: return Qt::BlankCursor;        // crNone
    default: return Qt::ArrowCursor;        // crDefault, crArrow and the rest
  }
}

// GCC tells an AddressSanitizer build by __SANITIZE_ADDRESS__, clang by __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INOUT_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(INOUT_ADDRESS_SANITIZER)
// Fontconfig keeps the patterns of application fonts for the life of the process and never frees
// them; under the leak checker that is noise from a system library, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
