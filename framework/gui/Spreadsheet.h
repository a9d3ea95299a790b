// The spreadsheet workbook the programs export to, in place of driving an office program: one
// worksheet of text cells written as an .xlsx file.
#pragma once

#include <string>
#include <vector>

#include "framework/rtl/Exceptions.h"

// A workbook that cannot be written (a folder that does not exist, a file another program holds
// open, a full disk).
FW_EXCEPTION(ESpreadsheetError, Exception)
// A row past the last one a worksheet holds.
FW_EXCEPTION(ESpreadsheetFull, ESpreadsheetError)

// The rows a worksheet holds at most (the file format's limit), headings included.
constexpr size_t SpreadsheetMaxRows = 1048576;

// The letters of a 1-based column as a spreadsheet names it: 1 "A", 7 "G", 26 "Z", 27 "AA".
std::string SpreadsheetColumnName(int Column);

// Writes FileName (replacing it) as a workbook of one worksheet named SheetName. Rows[r][c] goes to
// the cell of row r + 1 and column c + 1, as text. The sheet covers every cell from "A1" to the
// longest row's last column in the last row: an empty text is a blank cell of that range. Texts
// are Windows-1252. Raises ESpreadsheetError when the file cannot be written; a file that existed
// is then left as it was.
void WriteSpreadsheet(const std::string& FileName, const std::string& SheetName,
                      const std::vector<std::vector<std::string>>& Rows);

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// The same workbook written a row at a time, for rows that come from a table and need not all be
// held at once. The file appears under FileName only at Commit; a writer destroyed (or abandoned)
// before that leaves no file behind and a file that existed as it was.
class TSpreadsheetWriter {
 public:
  // Every row has Columns cells (an empty text is a blank cell of the range). Raises
  // ESpreadsheetError when the workbook cannot be started.
  TSpreadsheetWriter(const std::string& FileName, const std::string& SheetName, size_t Columns);
  ~TSpreadsheetWriter();
  TSpreadsheetWriter(const TSpreadsheetWriter&) = delete;
  TSpreadsheetWriter& operator=(const TSpreadsheetWriter&) = delete;

  // Appends the next row: Cells[0 .. Columns - 1]. A row past SpreadsheetMaxRows raises
  // ESpreadsheetFull, and the workbook is abandoned.
  void AddRow(const std::string* Cells);
  size_t RowsWritten() const { return FRows; }
  // Writes the workbook and puts it in place; ESpreadsheetError when that fails (nothing is left).
  void Commit();
  // Drops what was written: no file appears.
  void Abandon();

 private:
  // Deletes the written workbook and its folder.
  void RemovePart();

 private:
  // The workbook is written in a folder of the user's own (FPartFolder), then copied beside the
  // target and renamed over it.
  std::string FFileName, FPartFolder, FPart;
  size_t FColumns, FRows = 0;
  lxw_workbook* FBook = nullptr;
  lxw_worksheet* FSheet = nullptr;
  lxw_format* FBlank = nullptr;
};
