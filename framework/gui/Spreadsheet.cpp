#include "framework/gui/Spreadsheet.h"

#include <xlsxwriter.h>

#include <algorithm>

#include "framework/os/CodePage.h"
#include "framework/os/Files.h"

std::string SpreadsheetColumnName(int Column) {
  std::string Name;
  for (int C = Column; C > 0; C = (C - 1) / 26) Name.insert(Name.begin(), static_cast<char>('A' + (C - 1) % 26));
  return Name;
}

namespace {

// The workbook, closed (and so written) or freed exactly once.
class TWorkbook {
 public:
  explicit TWorkbook(const std::string& Path) : FBook(workbook_new(Path.c_str())) {}
  ~TWorkbook() {
    if (FBook) workbook_close(FBook);
  }
  lxw_workbook* Book() const { return FBook; }
  // Writes the file; the library's error number (LXW_NO_ERROR when written).
  lxw_error Close() {
    lxw_workbook* B = FBook;
    FBook = nullptr;
    return workbook_close(B);
  }

 private:
  lxw_workbook* FBook;
};

}  // namespace

void WriteSpreadsheet(const std::string& FileName, const std::string& SheetName,
                      const std::vector<std::vector<std::string>>& Rows) {
  // Written beside the target and renamed over it once complete, so a failed write never leaves a
  // half-written workbook in place of one that existed.
  const std::string Part = FileName + ".~part";
  const std::string PartPath = ResolveFileName(Part);
  TWorkbook Book(PartPath);
  if (!Book.Book()) throw ESpreadsheetError("Cannot create the workbook " + FileName);
  try {
    lxw_worksheet* Sheet = workbook_add_worksheet(Book.Book(), Cp1252ToUtf8(SheetName).c_str());
    if (!Sheet) throw ESpreadsheetError("Invalid worksheet name " + SheetName);
    // An empty text is written as a blank cell with a (default) format: a blank cell without one is
    // not stored, and the sheet would not cover the whole range.
    lxw_format* Blank = workbook_add_format(Book.Book());
    size_t Columns = 0;
    for (const auto& Row : Rows) Columns = std::max(Columns, Row.size());
    for (size_t R = 0; R < Rows.size(); ++R) {
      for (size_t C = 0; C < Columns; ++C) {
        const std::string Text = C < Rows[R].size() ? Rows[R][C] : std::string();
        const auto Row = static_cast<lxw_row_t>(R);
        const auto Col = static_cast<lxw_col_t>(C);
        const lxw_error E = Text.empty() ? worksheet_write_blank(Sheet, Row, Col, Blank)
                                         : worksheet_write_string(Sheet, Row, Col, Cp1252ToUtf8(Text).c_str(), nullptr);
        if (E != LXW_NO_ERROR) throw ESpreadsheetError(std::string("Cannot write the workbook: ") + lxw_strerror(E));
      }
    }
  } catch (const ESpreadsheetError&) {
    Book.Close();
    DeleteFile(Part);
    throw;
  }
  const lxw_error E = Book.Close();
  if (E != LXW_NO_ERROR) {
    DeleteFile(Part);
    throw ESpreadsheetError("Cannot create " + FileName + ": " + lxw_strerror(E));
  }
  if (!RenameFileReplacing(Part, FileName)) {
    DeleteFile(Part);
    throw ESpreadsheetError("Cannot create " + FileName + ": " + SysErrorMessage(GetLastError()));
  }
}
