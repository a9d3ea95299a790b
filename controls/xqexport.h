// Grid export: TxqExportOptions, owned by every TxqDBGrid, writes the grid's records as the grid
// shows them to a file or to the clipboard as delimited or fixed-width text, an HTML table or a
// SYLK spreadsheet (XML is declared and writes an empty file).
#pragma once

#include <string>

#include "framework/gui/Controls.h"
#include "framework/rtl/Components.h"

class TxqDBGrid;

enum TxqGridExportType { xqgetTxt, xqgetHTML, xqgetSYLK, xqgetXML };
enum TxqExportSaveOption {
  esoShowHeader, esoShowFooter, esoDynamicColors, esoShowTitle, esoDblQuoteFields, esoSaveSelectedOnly,
  esoAddControls, esoBestColFit, esoShowRecordNo, esoEmbedURL, esoShowAlternating, esoTransparentGrid,
  esoClipboard
};
using TxqExportSaveOptions = TSetOf<TxqExportSaveOption>;

class TxqExportOptions : public TPersistent {
  FW_CLASS(TxqExportOptions, TPersistent)
 public:
  explicit TxqExportOptions(TxqDBGrid* AGrid);

  TxqGridExportType ExportType = xqgetTxt;
  const std::string& Delimiter() const { return FDelimiter; }
  void SetDelimiter(const std::string& Value);
  // The stored name; else (at run time) the program's name without folder and extension + ".txt".
  std::string FileName() const;
  void SetFileName(const std::string& Value);
  TxqExportSaveOptions Options{esoShowHeader, esoShowTitle, esoDblQuoteFields, esoShowAlternating};
  std::string TitleName;
  Integer OutputWidthinTwips = 0;
  Integer HTMLBorderWidth = 1;

  TxqDBGrid* Grid() const { return FGrid; }

 private:
  TxqDBGrid* FGrid;
  std::string FDelimiter = ",";
  std::string FFileName;
};
