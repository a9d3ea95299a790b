// The spreadsheet workbook writer, read back by an independent reader: the sheet, the range it
// covers (blank cells included), texts in Windows-1252, and a file that cannot be written.
#include "framework/gui/Spreadsheet.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPREADSHEET_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SPREADSHEET_TEST_ASAN 1
#endif
#ifdef SPREADSHEET_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

#include "support/TestFolder.h"
#include "support/WorkbookReader.h"

namespace {

namespace fs = std::filesystem;

TEST(SpreadsheetTest, ColumnNames) {
  const std::pair<int, const char*> Cases[] = {{1, "A"}, {7, "G"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {703, "AAA"}};
  for (const auto& [Column, Name] : Cases) EXPECT_EQ(SpreadsheetColumnName(Column), Name) << Column;
}

// The bytes the heap holds for the program now (not what it has freed).
size_t HeapInUse() {
#ifdef SPREADSHEET_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

class SpreadsheetFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Dir = testsupport::MakeTestFolder("spreadsheet"); }
  void TearDown() override { testsupport::RemoveTestFolder(Dir); }
  std::string Dir;
};

TEST_F(SpreadsheetFileTest, TheSheetCoversEveryCellAsText) {
  const std::string File = Dir + "/book.xlsx";
  // Short rows and empty texts still belong to the range; cp1252 texts come back as Unicode.
  WriteSpreadsheet(File, "Event Logs",
                   {{"Name", "When", "Note"}, {}, {"Ren\xE9 Dub\xE9", "12/7/2026", ""}, {"42", "", "=1+1"}});
  const std::vector<std::string> Lines = testsupport::ReadWorkbookLines(File);
  ASSERT_EQ(Lines.size(), 7u) << (Lines.empty() ? "" : Lines[0]);
  EXPECT_EQ(Lines[0], "sheets:Event Logs");
  EXPECT_EQ(Lines[1], "dims:A1:C4");
  EXPECT_EQ(Lines[2], "nontext:0");
  EXPECT_EQ(Lines[3], "Name\tWhen\tNote");
  EXPECT_EQ(Lines[4], "\t\t");
  EXPECT_EQ(Lines[5], "Ren\xC3\xA9 Dub\xC3\xA9\t12/7/2026\t");
  EXPECT_EQ(Lines[6], "42\t\t=1+1");
  EXPECT_FALSE(fs::exists(File + ".~part"));
}

// A co-worker who may write the chosen file's folder plants links at the names a writer beside it
// could take, and at the chosen name itself, to a private file of whoever exports: the workbook
// takes the chosen name's place, nothing is written through a link, and nothing of the export's own
// is left beside the file or in the temporary folder.
TEST_F(SpreadsheetFileTest, LinksPlantedBesideOrAtTheChosenFileAreNeverWrittenThrough) {
  const std::string Private = Dir + "/private.txt";
  std::ofstream(Private) << "my own notes";
  const std::string File = Dir + "/book.xlsx";
  for (const char* Beside : {".~part", ".new", ".tmp"}) fs::create_symlink(Private, File + Beside);
  fs::create_symlink(Private, File);
  const std::string Temp = Dir + "/tmp";
  fs::create_directory(Temp);
  const char* OldTemp = std::getenv("TMPDIR");
  const std::string KeptTemp = OldTemp != nullptr ? OldTemp : "";
  setenv("TMPDIR", Temp.c_str(), 1);
  WriteSpreadsheet(File, "Sheet", {{"x"}});
  if (OldTemp != nullptr)
    setenv("TMPDIR", KeptTemp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::ifstream In(Private);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()), "my own notes");
  EXPECT_FALSE(fs::is_symlink(File));
  const std::vector<std::string> Lines = testsupport::ReadWorkbookLines(File);
  ASSERT_GE(Lines.size(), 1u);
  EXPECT_EQ(Lines[0], "sheets:Sheet");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 6);
  EXPECT_TRUE(fs::is_empty(Temp));
}

TEST_F(SpreadsheetFileTest, AFileThatCannotBeWrittenRaisesAndKeepsTheOldOne) {
  EXPECT_THROW(WriteSpreadsheet(Dir + "/missing/book.xlsx", "Sheet", {{"x"}}), ESpreadsheetError);
  EXPECT_FALSE(fs::exists(Dir + "/missing"));
  // A sheet name the format refuses leaves an existing workbook as it was.
  const std::string File = Dir + "/book.xlsx";
  WriteSpreadsheet(File, "Old", {{"kept"}});
  EXPECT_THROW(WriteSpreadsheet(File, "Bad[name]", {{"new"}}), ESpreadsheetError);
  const std::vector<std::string> Lines = testsupport::ReadWorkbookLines(File);
  ASSERT_EQ(Lines.size(), 4u);
  EXPECT_EQ(Lines[0], "sheets:Old");
  EXPECT_EQ(Lines[3], "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

// A big export must not hold its rows: each goes out as the next starts, so the heap stays the same
// from the thousandth row to the last (holding them took about 900 bytes a row), and every row is
// in the workbook.
TEST_F(SpreadsheetFileTest, RowsAreNotHeldWhileTheyAreWritten) {
  const std::string File = Dir + "/big.xlsx";
  constexpr size_t Rows = 5000;
  size_t AtStart = 0, AtEnd = 0;
  {
    TSpreadsheetWriter Writer(File, "Event Logs", 7);
    std::string Cells[7];
    for (size_t R = 0; R < Rows; ++R) {
      Cells[0] = "Person " + std::to_string(R);
      Cells[1] = "12/" + std::to_string(R % 28 + 1) + "/2026";
      Cells[2] = "1:" + std::to_string(R % 50 + 10) + ":00 PM";
      Cells[3] = R % 3 ? Cells[1] : "";
      Cells[4] = R % 3 ? Cells[2] : "";
      Cells[5] = "Lunch";
      Cells[6] = R % 5 ? "" : "Main St";
      Writer.AddRow(Cells);
      if (R == 1000) AtStart = HeapInUse();
    }
    AtEnd = HeapInUse();
    Writer.Commit();
  }
  EXPECT_LT(AtEnd, AtStart + 256 * 1024) << "the heap grew by " << (AtEnd - AtStart) << " bytes";
  const std::vector<std::string> Lines = testsupport::ReadWorkbookLines(File);
  ASSERT_EQ(Lines.size(), Rows + 3) << (Lines.empty() ? "" : Lines[0]);
  EXPECT_EQ(Lines[1], "dims:A1:G5000");
  EXPECT_EQ(Lines[2], "nontext:0");
  EXPECT_EQ(Lines[3], "Person 0\t12/1/2026\t1:10:00 PM\t\t\tLunch\tMain St");
  EXPECT_EQ(Lines.back(), "Person 4999\t12/16/2026\t1:59:00 PM\t12/16/2026\t1:59:00 PM\tLunch\t");
}

// A worksheet holds 1,048,576 rows: the next one is refused as such (not as a file that cannot be
// written), and no workbook is left.
TEST_F(SpreadsheetFileTest, ARowPastTheSheetsLastIsRefusedAndNothingIsWritten) {
  const std::string File = Dir + "/full.xlsx";
  TSpreadsheetWriter Writer(File, "Event Logs", 1);
  const std::string Cell;
  for (size_t R = 0; R < SpreadsheetMaxRows; ++R) Writer.AddRow(&Cell);
  EXPECT_EQ(Writer.RowsWritten(), SpreadsheetMaxRows);
  EXPECT_THROW(Writer.AddRow(&Cell), ESpreadsheetFull);
  EXPECT_THROW(Writer.Commit(), ESpreadsheetError);
  EXPECT_FALSE(fs::exists(File));
  EXPECT_FALSE(fs::exists(File + ".~part"));
}

}  // namespace
