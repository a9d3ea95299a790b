// Format settings for tests that depend on the locale: a guard that installs settings for one test
// and restores the process-wide ones afterwards, and a "," decimal, "." thousands locale.
#pragma once

#include "framework/rtl/FormatSettings.h"

class ScopedFormatSettings {
 public:
  explicit ScopedFormatSettings(const TFormatSettings& s) : saved_(FormatSettings) { FormatSettings = s; }
  ~ScopedFormatSettings() { FormatSettings = saved_; }
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  TFormatSettings saved_;
};

// "," decimals, "." thousands, currency "EUR" after the amount ("1 EUR", "-1 EUR").
inline TFormatSettings CommaDecimal() {
  TFormatSettings s;
  s.DecimalSeparator = ',';
  s.ThousandSeparator = '.';
  s.CurrencyString = "EUR";
  s.CurrencyFormat = 3;  // "1 EUR"
  s.NegCurrFormat = 8;   // "-1 EUR"
  return s;
}
