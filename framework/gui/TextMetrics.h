// The one text-metrics service of the window layer. Every text measurement (canvas TextWidth,
// DrawText's layout, GetTextMetrics, control auto-sizing) asks the current service, so a test can
// install a fake with fixed widths and get layout that no font installation can change.
//
// The default service measures with Qt on the substituted fonts (Arial and MS Sans Serif ->
// Liberation Sans, Times New Roman -> Liberation Serif, Courier New -> Liberation Mono), loaded
// from the fonts-liberation files so the answer does not depend on the desktop's font setup.
#pragma once

#include <string>

#include "framework/gui/GuiTypes.h"

// The subset of TEXTMETRIC the layer's callers read.
struct TTextMetric {
  Integer tmHeight = 0;  // ascent + descent
  Integer tmAscent = 0;
  Integer tmDescent = 0;
  Integer tmInternalLeading = 0;  // tmHeight - em height
  Integer tmExternalLeading = 0;
  Integer tmAveCharWidth = 0;  // width of "x"
  Integer tmMaxCharWidth = 0;
  Integer tmWeight = 400;
  Byte tmItalic = 0;
  Byte tmUnderlined = 0;
  Byte tmStruckOut = 0;
  Byte tmPitchAndFamily = 0;
  Byte tmCharSet = 1;
};

class TTextMetricsService {
 public:
  virtual ~TTextMetricsService() = default;
  virtual TTextMetric Metrics(const TLogFont& Font) = 0;
  // Advance width in pixels of a cp1252 text on one line (no tab or prefix handling).
  virtual Integer TextWidth(const TLogFont& Font, const std::string& Text) = 0;
};

// The service in force (the Qt one unless a test installed another).
TTextMetricsService& TextMetrics();
// Installs a service (not owned) or, with nullptr, goes back to the Qt one.
void SetTextMetrics(TTextMetricsService* Service);

// A fake for tests: every character is CharWidth wide (blanks too), the height is Ascent + Descent.
class TFixedTextMetrics : public TTextMetricsService {
 public:
  TFixedTextMetrics(Integer CharWidth = 7, Integer Ascent = 11, Integer Descent = 3)
      : FCharWidth(CharWidth), FAscent(Ascent), FDescent(Descent) {}
  TTextMetric Metrics(const TLogFont& Font) override;
  Integer TextWidth(const TLogFont& Font, const std::string& Text) override;

 private:
  Integer FCharWidth, FAscent, FDescent;
};

// The family a face name is drawn with (the fixed substitution above; other names unchanged).
std::string SubstituteFontName(const std::string& FaceName);
// The default face of the layer ("MS Sans Serif", drawn as Liberation Sans).
extern const char* const DefaultFontName;
