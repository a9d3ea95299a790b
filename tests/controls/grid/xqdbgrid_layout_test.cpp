// The published grid's stored column layout: the board's section in the user's configuration
// folder, the round trip of the value forms, damaged entries, new fields, and the messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "framework/rtl/IniFiles.h"
#include "support/FileBytes.h"
#include "tests/controls/DBGridPublishedFixture.h"

namespace {

using gridtest::DBGridPublishedTest;

// Collects the bare names directly inside Dir, without descending. A set is used because directory
// iteration has no fixed order, so two snapshots can be compared as they are.
std::set<std::string> FilesIn(const std::string& Dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Dir)) names.insert(e.path().filename().string());
  return names;
}

std::vector<std::string> Lines(TStrings* L) {
  std::vector<std::string> out;
  for (Integer i = 0; i < L->Count(); ++i) out.push_back(L->Get(i));
  return out;
}

// Points XDG_CONFIG_HOME at a folder below the test's own Dir, so that the layouts a grid saves
// and loads stay apart from the real user's configuration.
class GridLayoutTest : public DBGridPublishedTest {
 protected:
  void SetUp() override {
    DBGridPublishedTest::SetUp();
    // The pointer from getenv may not survive the later setenv, so the text is copied into Old.
    // HadOld keeps a variable that was unset apart from one that was set but empty.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    HadOld = old != nullptr;
    if (old) Old = old;
    Config = Dir + "/config";
    setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    // The section name is the form's name followed by the grid's: frmSummary and theGrid give
    // frmSummarytheGrid. Renaming either one breaks every lookup below.
    Form->SetName("frmSummary");
    AddPeople(3);
    SetBoardColumns(DBGrid);
    DBGrid->IniAttributes()->SetEnabled(true);
    DBGrid->SetDataSource(Source);
  }
  void TearDown() override {
    // A grid with its layout enabled saves when it is destroyed, so the variable must still name
    // the test's folder while the base class tears down. It is put back only afterwards.
    DBGridPublishedTest::TearDown();
    if (HadOld)
      setenv("XDG_CONFIG_HOME", Old.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  std::string WinIni() const { return Config + "/InOutBoard/win.ini"; }
  // Writes the board's section as Entries ("Key=Value" lines).
  void StoreSection(const std::vector<std::string>& Entries) {
    TIniFile ini("");
    // Keys left by an earlier call would otherwise mix with the new ones. With no Entries this
    // leaves the section without any values.
    ini.EraseSection("frmSummarytheGrid");
    for (const std::string& e : Entries) {
      // Splits at the first equals sign: "EmpName=30;;Who;;T" gives the key EmpName and the value
      // 30;;Who;;T. Each entry needs the sign; without it the whole text would become both key and
      // value.
      const size_t eq = e.find('=');
      ini.WriteString("frmSummarytheGrid", e.substr(0, eq), e.substr(eq + 1));
    }
  }

  std::string Config, Old;
  bool HadOld = false;
};

TEST_F(GridLayoutTest, TheBoardsColumnsGoToTheUsersConfigurationFolderNeverTheDataFolder) {
  const std::set<std::string> dataBefore = FilesIn(Dir);
  const std::set<std::string> workBefore = FilesIn(std::filesystem::current_path().string());
  ShowForm();
  Table->Open();
  EXPECT_EQ(DBGrid->IniAttributes()->FileName(), "");
  EXPECT_EQ(DBGrid->IniAttributes()->SectionName(), "frmSummarytheGrid");
  DBGrid->SaveToIniFile();
  TStringList values;
  TIniFile("").ReadSectionValues("frmSummarytheGrid", &values);
  // Each line is field=width;;title;;flag, in column order. The spaces around RETURN  TIME must
  // survive the trip, so they are part of the expected text.
  EXPECT_EQ(Lines(&values),
            (std::vector<std::string>{"EmpName=22;;NAME;;T", "Situation=16;;STATUS;;T", "Back_At=12;; RETURN  TIME ;;F",
                                      "Return_Date=12;;RETURN  DATE;;F",
                                      "Job_Site=32;;NOTES   (double click to open);;F", "AM_PM=11;;DEPT;;F",
                                      "Cell_Phone=12;;PHONE;;F"}));
  EXPECT_TRUE(std::filesystem::exists(WinIni()));
  std::set<std::string> dataAfter = FilesIn(Dir);
  // The configuration folder itself lies inside Dir and is created by the save, so it is taken out
  // before the two listings are compared.
  dataAfter.erase("config");
  EXPECT_EQ(dataAfter, dataBefore);
  EXPECT_EQ(FilesIn(std::filesystem::current_path().string()), workBefore);
  EXPECT_TRUE(Dialogs->Transcript().empty());
}

TEST_F(GridLayoutTest, StoredLayoutLoadsAtTheFirstWindowAndIsSavedWhenTheGridGoes) {
  // The stored section differs from the board's list in three ways: only three columns, Back_At
  // ahead of Situation, and a fourth part on Back_At. The load has to replace the list, not merge
  // into it.
  StoreSection({"EmpName=30;;Who;;T", "Back_At=12;; RETURN  TIME ;;F;;Return", "Situation=16;;STATUS;;T"});
  ShowForm();
  Table->Open();
  EXPECT_EQ(Lines(DBGrid->Selected()),
            (std::vector<std::string>{"EmpName\t30\tWho\tT", "Back_At\t12\t RETURN  TIME \tF\tReturn",
                                      "Situation\t16\tSTATUS\tT"}));
  // A character takes 7 pixels and the cell 4 more, so a stored width of 30 gives 30 * 7 + 4 = 214
  // pixels.
  EXPECT_EQ(DBGrid->ColWidths(1), 30 * 7 + 4);
  // A resized column reaches the stored layout when the grid goes.
  DBGrid->ColumnByName("Situation")->SetDisplayWidth(20);
  delete Form;
  // Cleared so that nothing later in the test or its tear-down uses the deleted form.
  Form = nullptr;
  TStringList values;
  TIniFile("").ReadSectionValues("frmSummarytheGrid", &values);
  EXPECT_EQ(Lines(&values), (std::vector<std::string>{"EmpName=30;;Who;;T", "Back_At=12;; RETURN  TIME ;;F;;Return",
                                                      "Situation=20;;STATUS;;T"}));
}

TEST_F(GridLayoutTest, AColumnMovedAndWidenedWithTheMouseIsStoredAndComesBack) {
  ShowForm();
  Table->Open();
  DBGrid->SetFocus();
  TGuiDriver::WaitIdle();
  // STATUS dragged by its title onto NAME's place.
  const TRect name = DBGrid->CellRect(1, 0), status = DBGrid->CellRect(2, 0);
  // The press lands 30 pixels inside the title, well clear of the border, where it would start
  // sizing the column instead of moving it.
  TGuiDriver::MouseDown(DBGrid, mbLeft, status.Left + 30, status.Top + 5);
  TGuiDriver::MouseMove(DBGrid, status.Left + 20, status.Top + 5);
  TGuiDriver::MouseMove(DBGrid, name.Left + 5, name.Top + 5);
  TGuiDriver::MouseUp(DBGrid, mbLeft, name.Left + 5, name.Top + 5);
  ASSERT_EQ(DBGrid->GetColumnFieldName(1), "Situation");
  // NAME, now second, widened by two characters at its right edge.
  const Integer edge = DBGrid->CellRect(2, 0).Right;
  // Pressing on the border starts the sizing. Moving 14 pixels adds two characters of 7, so the
  // width goes from 22 to 24 characters and from 158 to 172 pixels.
  TGuiDriver::MouseDown(DBGrid, mbLeft, edge, 5);
  TGuiDriver::MouseMove(DBGrid, edge + 7, 5);
  TGuiDriver::MouseMove(DBGrid, edge + 14, 5);
  TGuiDriver::MouseUp(DBGrid, mbLeft, edge + 14, 5);
  ASSERT_EQ(DBGrid->ColWidths(2), 24 * 7 + 4);
  // Destroying the form destroys its grid, which writes the layout. DBGrid dangles from here on,
  // so the rest of the test works through the new grid.
  delete Form;
  TStringList values;
  TIniFile("").ReadSectionValues("frmSummarytheGrid", &values);
  ASSERT_GE(values.Count(), 2);
  EXPECT_EQ(values.Get(0), "Situation=16;;STATUS;;T");
  EXPECT_EQ(values.Get(1), "EmpName=24;;NAME;;T");
  // A new grid of the board comes up as it was left.
  Form = new TForm(Application);
  // Both names must match those of the first form and grid, or the new grid would look in another
  // section.
  Form->SetName("frmSummary");
  Form->SetBounds(10, 10, 700, 400);
  auto* again = new gridtest::TTestPublishedGrid(Form);
  again->SetName("theGrid");
  again->SetParent(Form);
  again->SetBounds(0, 0, 600, 300);
  // The new grid starts with the board's original order and widths. The checks after ShowForm
  // therefore prove that the stored layout replaced them.
  SetBoardColumns(again);
  again->IniAttributes()->SetEnabled(true);
  again->SetDataSource(Source);
  ShowForm();
  EXPECT_EQ(again->GetColumnFieldName(1), "Situation");
  EXPECT_EQ(again->GetColumnFieldName(2), "EmpName");
  EXPECT_EQ(again->ColWidths(2), 24 * 7 + 4);
}

TEST_F(GridLayoutTest, EntriesWithoutTheDelimiterEmptySectionsAndNewFields) {
  struct Case {
    const char* Name;
    std::vector<std::string> Stored;
    bool CheckNewFields;
    std::vector<std::string> Expected;  // Selected afterwards; empty: the board's list unchanged
    const char* Message;
  };
  const std::vector<Case> cases = {
      {"empty section", {}, false, {}, ""},
      {"value without the delimiter", {"EmpName=22;;NAME;;T", "Situation=16"}, false, {}, "Key Delimiter Not Found"},
      {"new fields appended",
       {"Job_Site=40;;NOTES;;F"},
       true,
       {"Job_Site\t40\tNOTES\tF", "EmpName\t22\tNAME\tT", "Situation\t16\tSTATUS\tT", "Back_At\t12\t RETURN  TIME \tF",
        "Return_Date\t12\tRETURN  DATE\tF", "AM_PM\t11\tDEPT\tF", "Cell_Phone\t12\tPHONE\tF"},
       ""},
      {"new fields left out", {"Job_Site=40;;NOTES;;F"}, false, {"Job_Site\t40\tNOTES\tF"}, ""},
  };
  // A successful load overwrites the grid's list, so a copy of the board's columns is kept and put
  // back before each case.
  TStringList board;
  board.Assign(DBGrid->Selected());
  ShowForm();
  Table->Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DBGrid->SetSelected(&board);
    StoreSection(c.Stored);
    DBGrid->IniAttributes()->CheckNewFields = c.CheckNewFields;
    if (*c.Message) Dialogs->Expect(c.Message, mrOk);
    DBGrid->LoadFromIniFile();
    // One bad entry rejects the whole section: EmpName is well formed in the second case, yet all
    // seven board columns remain. With CheckNewFields the columns missing from the section follow
    // the stored one, in the board's order.
    EXPECT_EQ(Lines(DBGrid->Selected()), c.Expected.empty() ? Lines(&board) : c.Expected);
    // A message that was expected but never shown stays pending, so a load that fails silently is
    // caught here.
    EXPECT_EQ(Dialogs->Pending(), 0u);
  }
}

TEST_F(GridLayoutTest, FieldsLayoutSavesWidthTitleAndFlagOnly) {
  DBGrid->SetUseTFields(true);
  ShowForm();
  Table->Open();
  // With the columns taken from the fields, the stored flag comes from the field's ReadOnly: T for
  // Situation, F for the untouched Job_Site.
  Table->FieldByName("Situation")->SetReadOnly(true);
  DBGrid->SaveToIniFile();
  TIniFile ini("");
  EXPECT_EQ(ini.ReadString("frmSummarytheGrid", "Situation", ""),
            std::to_string(Table->FieldByName("Situation")->DisplayWidth()) + ";;" +
                Table->FieldByName("Situation")->DisplayLabel() + ";;T");
  const std::string notes = ini.ReadString("frmSummarytheGrid", "Job_Site", "");
  EXPECT_EQ(notes.substr(notes.size() - 3), ";;F");
}

TEST_F(GridLayoutTest, MessagesAndAGridGoingAwayWithoutADelimiter) {
  ShowForm();
  Table->Open();
  TxqIniAttributes* a = DBGrid->IniAttributes();
  a->SetDelimiter("");
  Dialogs->Expect("Key delimiter required", mrOk);
  DBGrid->SaveToIniFile();
  // Each setting is repaired before the next is spoiled, so that every message has a single cause.
  a->SetDelimiter(";;");
  a->SetFileName(Dir + "/nowhere/layout.ini");
  Dialogs->Expect("Directory does not exist", mrOk);
  DBGrid->LoadFromIniFile();
  a->SetFileName("");
  a->SaveToRegistry = true;
  Dialogs->Expect("FileName required when saving to registry", mrOk);
  DBGrid->SaveToIniFile();
  EXPECT_EQ(Dialogs->Pending(), 0u);
  // Going away with no delimiter: no box, nothing written.
  a->SaveToRegistry = false;
  a->SetDelimiter("");
  // The boxes provoked above are already in the transcript, so the check compares against this
  // count instead of zero.
  const size_t shown = Dialogs->Transcript().size();
  delete Form;
  Form = nullptr;
  EXPECT_EQ(Dialogs->Transcript().size(), shown);
  // This also covers the refused saves above: none of them may have created the file.
  EXPECT_FALSE(std::filesystem::exists(WinIni()));
}

}  // namespace
