/*
 * Holds the mutable process-wide settings and a constant invariant set, built on first use, whose
 * unlisted fields keep the header's defaults.
 */
#include "framework/rtl/FormatSettings.h"

TFormatSettings FormatSettings;

const TFormatSettings& InvariantFormatSettings() {
  static const TFormatSettings s = [] {
    TFormatSettings f;
    f.DecimalSeparator = '.';
    f.ThousandSeparator = ',';
    f.DateSeparator = '-';
    f.TimeSeparator = ':';
    f.ShortDateFormat = "yyyy-mm-dd";
    f.LongDateFormat = "yyyy-mm-dd";
    f.ShortTimeFormat = "hh:nn";
    f.LongTimeFormat = "hh:nn:ss";
    return f;
  }();
  return s;
}
