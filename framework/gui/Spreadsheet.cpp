#include "framework/gui/Spreadsheet.h"

#include <xlsxwriter.h>

#include <algorithm>

#include "framework/os/CodePage.h"
#include "framework/os/Files.h"
#include "framework/os/System.h"

std::string SpreadsheetColumnName(int Column) {
  std::string Name;
  for (int C = Column; C > 0; C = (C - 1) / 26) Name.insert(Name.begin(), static_cast<char>('A' + (C - 1) % 26));
  return Name;
}

TSpreadsheetWriter::TSpreadsheetWriter(const std::string& FileName, const std::string& SheetName, size_t Columns)
    : FFileName(FileName), FPartFolder(CreatePrivateTempFolder()), FPart(FPartFolder + "book.xlsx"), FColumns(Columns) {
  // The library writes the workbook by name: it goes to a folder nobody else can enter, never
  // beside the target, where another user who may write that folder could plant a link at the name
  // it writes to. Once complete it is copied into a new file of its own beside the target (under a
  // name nobody can foresee, made only where nothing has it) and renamed over the target, so a
  // failed or stopped write never leaves a half-written workbook in place of one that existed.
  if (FPartFolder.empty())
    throw ESpreadsheetError("Cannot create the workbook " + FileName + ": " + SysErrorMessage(GetLastError()));
  // Rows come in order, so each is written out to a temporary file as the next one starts (the
  // library's constant-memory mode): memory stays the same whatever the number of rows, where
  // holding the sheet took about 900 bytes a row. The temporary file goes to the program's
  // temporary folder (the library's own default ignores TMPDIR).
  std::string TempDir = ResolveFileName(GetTempPath());
  lxw_workbook_options Options{};
  Options.constant_memory = LXW_TRUE;
  Options.tmpdir = TempDir.data();
  FBook = workbook_new_opt(ResolveFileName(FPart).c_str(), &Options);
  if (!FBook) {
    RemovePart();
    throw ESpreadsheetError("Cannot create the workbook " + FileName);
  }
  const std::string Utf8Name = Cp1252ToUtf8(SheetName);
  if (workbook_validate_sheet_name(FBook, Utf8Name.c_str()) != LXW_NO_ERROR) {
    Abandon();
    throw ESpreadsheetError("Invalid worksheet name " + SheetName);
  }
  FSheet = workbook_add_worksheet(FBook, Utf8Name.c_str());
  if (!FSheet) {
    Abandon();
    throw ESpreadsheetError("Cannot create the workbook " + FileName);
  }
  // An empty text is written as a blank cell with a (default) format: a blank cell without one is
  // not stored, and the sheet would not cover the whole range.
  FBlank = workbook_add_format(FBook);
}

TSpreadsheetWriter::~TSpreadsheetWriter() { Abandon(); }

void TSpreadsheetWriter::AddRow(const std::string* Cells) {
  if (!FBook) throw ESpreadsheetError("The workbook " + FFileName + " is closed");
  if (FRows >= SpreadsheetMaxRows) {
    Abandon();
    throw ESpreadsheetFull("A worksheet holds at most 1,048,576 rows: " + FFileName + " was not written");
  }
  const auto Row = static_cast<lxw_row_t>(FRows);
  std::string Utf8;
  for (size_t C = 0; C < FColumns; ++C) {
    const std::string& Text = Cells[C];
    const auto Col = static_cast<lxw_col_t>(C);
    lxw_error E;
    if (Text.empty()) {
      E = worksheet_write_blank(FSheet, Row, Col, FBlank);
    } else if (std::all_of(Text.begin(), Text.end(), [](char Ch) { return static_cast<unsigned char>(Ch) < 0x80; })) {
      // Plain ASCII (most cells: names, dates, times) is the same in UTF-8.
      E = worksheet_write_string(FSheet, Row, Col, Text.c_str(), nullptr);
    } else {
      Utf8 = Cp1252ToUtf8(Text);
      E = worksheet_write_string(FSheet, Row, Col, Utf8.c_str(), nullptr);
    }
    if (E != LXW_NO_ERROR) {
      Abandon();
      throw ESpreadsheetError(std::string("Cannot write the workbook: ") + lxw_strerror(E));
    }
  }
  ++FRows;
}

void TSpreadsheetWriter::Commit() {
  if (!FBook) throw ESpreadsheetError("The workbook " + FFileName + " is closed");
  lxw_workbook* B = FBook;
  FBook = nullptr;
  const lxw_error E = workbook_close(B);
  if (E != LXW_NO_ERROR) {
    RemovePart();
    throw ESpreadsheetError("Cannot create " + FFileName + ": " + lxw_strerror(E));
  }
  const bool Placed = CopyFileReplacing(FPart, FFileName);
  const DWORD Err = GetLastError();
  RemovePart();
  if (!Placed) throw ESpreadsheetError("Cannot create " + FFileName + ": " + SysErrorMessage(Err));
}

void TSpreadsheetWriter::RemovePart() {
  DeleteFile(FPart);
  RemoveDir(FPartFolder);
}

void TSpreadsheetWriter::Abandon() {
  if (!FBook) return;
  lxw_workbook* B = FBook;
  FBook = nullptr;
  // Freed without being written: the part file is made only when a workbook is closed.
  lxw_workbook_free(B);
  RemovePart();
}

void WriteSpreadsheet(const std::string& FileName, const std::string& SheetName,
                      const std::vector<std::vector<std::string>>& Rows) {
  size_t Columns = 0;
  for (const auto& Row : Rows) Columns = std::max(Columns, Row.size());
  TSpreadsheetWriter Writer(FileName, SheetName, Columns);
  std::vector<std::string> Cells(Columns);
  for (const auto& Row : Rows) {
    for (size_t C = 0; C < Columns; ++C) Cells[C] = C < Row.size() ? Row[C] : std::string();
    Writer.AddRow(Cells.data());
  }
  Writer.Commit();
}
