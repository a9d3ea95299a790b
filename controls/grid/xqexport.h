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

  // The value as a text cell: in double quotes with esoDblQuoteFields (an empty one only in
  // fixed-width text). Delimited text doubles inner quotes and always quotes a value holding the
  // delimiter, a double quote or a line break.
  virtual std::string QuoteField(const std::string& Value);
  // Writes the grid's records (all, or only the selected ones) to FileName or the clipboard. The
  // current record and its screen row are the same afterwards. Refused while a run of this grid
  // is going on; a grid freed during the run stops it at the next record.
  virtual void ExportGrid();
  bool Running() const { return FRunning; }
  // Called by a grid going away during a run: the run ends and frees these options.
  void GridGone() { FGridGone = true; }

 private:
  class TRun;
  friend class TRun;
  TxqDBGrid* FGrid;
  bool FRunning = false;
  bool FGridGone = false;
  std::string FDelimiter = ",";
  std::string FFileName;
};
