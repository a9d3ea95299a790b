// The spreadsheet workbook writer, read back by an independent reader: the sheet, the range it
// covers (blank cells included), texts in Windows-1252, and a file that cannot be written.
#include "framework/gui/Spreadsheet.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestFolder.h"
#include "support/WorkbookReader.h"

namespace {

namespace fs = std::filesystem;

TEST(SpreadsheetTest, ColumnNames) {
  const std::pair<int, const char*> Cases[] = {{1, "A"}, {7, "G"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {703, "AAA"}};
  for (const auto& [Column, Name] : Cases) EXPECT_EQ(SpreadsheetColumnName(Column), Name) << Column;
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

}  // namespace
