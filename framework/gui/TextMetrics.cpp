/*
 * Measures text for the window layer, through Qt or through a service the caller has installed.
 * TextMetrics() returns the installed pointer when one is set and otherwise a Qt service built on
 * first use. The pointer is a plain global, neither owned nor locked, so an installed service must
 * stay alive until SetTextMetrics replaces it or resets it to null.
 */
#include "framework/gui/TextMetrics.h"

#include <cctype>

#include "framework/gui/QtBridge.h"

const char* const DefaultFontName = "MS Sans Serif";

std::string SubstituteFontName(const std::string& FaceName) {
  struct Pair { const char* from; const char* to; };
  static const Pair table[] = {
      {"Arial", "Liberation Sans"},
      {"MS Sans Serif", "Liberation Sans"},
      {"System", "Liberation Sans"},
      {"Times New Roman", "Liberation Serif"},
      {"Courier New", "Liberation Mono"},
  };
  // A name matches only as a whole, so "ARIAL" gives "Liberation Sans" while "Arial Black" comes
  // back unchanged. An empty name falls through to the default family.
  for (const Pair& p : table) {
    // Face names compare without regard to case, as the system's font mapper does.
    if (FaceName.size() == std::char_traits<char>::length(p.from)) {
      bool same = true;
      for (size_t i = 0; i < FaceName.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(FaceName[i])) ==
               std::tolower(static_cast<unsigned char>(p.from[i]));
      if (same) return p.to;
    }
  }
  return FaceName.empty() ? std::string("Liberation Sans") : FaceName;
}

namespace {

class TQtTextMetrics : public TTextMetricsService {
 public:
  TTextMetric Metrics(const TLogFont& Font) override {
    const std::shared_ptr<const TQtFont> q = QtFontOf(Font);
    TTextMetric tm;
    tm.tmAscent = q->Ascent;
    tm.tmDescent = q->Descent;
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    Integer em = q->Font.pixelSize();
    // Ascent 15 and descent 4 with a 16 pixel font give 19 - 16 = 3. A font taller in em than in
    // height gives 0, not a negative value.
    tm.tmInternalLeading = tm.tmHeight > em ? tm.tmHeight - em : 0;
    tm.tmExternalLeading = q->Leading;
    tm.tmAveCharWidth = q->AveCharWidth;
    tm.tmMaxCharWidth = q->MaxCharWidth;
    tm.tmWeight = Font.lfWeight;
    tm.tmItalic = Font.lfItalic;
    tm.tmUnderlined = Font.lfUnderline;
    tm.tmStruckOut = Font.lfStrikeOut;
    tm.tmPitchAndFamily = Font.lfPitchAndFamily;
    tm.tmCharSet = Font.lfCharSet;
    return tm;
  }
  Integer TextWidth(const TLogFont& Font, const std::string& Text) override {
    if (Text.empty()) return 0;
    return QtFontOf(Font)->TextWidth(Text);
  }
};

TQtTextMetrics& QtMetrics() {
  static TQtTextMetrics m;
  return m;
}

TTextMetricsService* gService = nullptr;

}  // namespace

TTextMetricsService& TextMetrics() { return gService ? *gService : QtMetrics(); }
void SetTextMetrics(TTextMetricsService* Service) { gService = Service; }

TTextMetric TFixedTextMetrics::Metrics(const TLogFont& Font) {
  TTextMetric tm;
  tm.tmAscent = FAscent;
  tm.tmDescent = FDescent;
  tm.tmHeight = FAscent + FDescent;
  tm.tmAveCharWidth = FCharWidth;
  tm.tmMaxCharWidth = FCharWidth;
  tm.tmWeight = Font.lfWeight;
  tm.tmItalic = Font.lfItalic;
  tm.tmUnderlined = Font.lfUnderline;
  tm.tmStruckOut = Font.lfStrikeOut;
  tm.tmCharSet = Font.lfCharSet;
  return tm;
}

// Counts bytes, so it expects one byte per character: five characters at width 7 measure 35.
Integer TFixedTextMetrics::TextWidth(const TLogFont&, const std::string& Text) {
  return FCharWidth * static_cast<Integer>(Text.size());
}
