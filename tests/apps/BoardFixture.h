// The receptionist's board started on a program folder, headless, as the program block starts it:
// people put on the board beforehand through a table of the test's own, the board shown, menu items
// clicked, dialog boxes answered by the scripted service, rows and cells read back.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppFolderFixture.h"
#include "controls/grid/Xqmemo.h"
#include "engine/session/VmxSession.h"
#include "framework/gui/Automation.h"
#include "framework/os/InstanceRegistry.h"
#include "receptionist/Abrelo.h"
#include "receptionist/MainForm.h"
#include "receptionist/uDataModule.h"
#include "tests/support/FullDiskFileSystem.h"
#include "tests/support/InstanceNamespace.h"

namespace apptest {

using namespace receptionist;

struct TPerson {
  std::string Name, Situation, Dept;
};

// Starts the board as StartBoard does, with both of its sessions on the disk Space, and shows it.
// BeforeShow runs once the board has opened its tables, before it shows (and puts back what the
// last session kept).
inline void StartBoardOnDisk(const std::shared_ptr<TDiskSpace>& Space, const std::function<void()>& BeforeShow = nullptr) {
  Application->CreateForm<Tdm1>();
  for (TVmxDatabase* Db : {dm1->VmxDatabase1, dm1->VmxDatabase2}) {
    Db->AfterConnect = [Db, Space](TObject*) {
      PutSessionOnDisk(SessionByNumber(Db->Session())->Services.get(), Space);
    };
    Db->Open();
  }
  Application->CreateForm<TfrmSummary>();
  if (BeforeShow) BeforeShow();
  frmSummary->Show();
  TGuiDriver::WaitIdle();
}

// Opens the note of the board's current row with F2, types Note into the memo box and takes it
// with OK: the row holds it, not posted yet.
inline void TypeNote(TfrmSummary* F, const std::string& Note) {
  // The board's own handler runs first, and is the grid's again afterwards.
  const TxqMemoOpenEvent Board = F->theGrid->OnMemoOpen;
  F->theGrid->OnMemoOpen = [&](TxqDBGrid* G, TxqMemoDialog* D) {
    if (Board) Board(G, D);
    D->OnInitDialog = [&](TxqMemoDlg* Dlg) {
      TGuiDriver::RunInLoop([&, Dlg] {
        Dlg->Memo->SetFocus();
        TGuiDriver::TypeText(Note);
        TGuiDriver::Click(Dlg->OKButton);
      });
    };
  };
  F->theGrid->Perform(WM_KEYDOWN, VK_F2, 0);
  TGuiDriver::WaitIdle();
  F->theGrid->OnMemoOpen = Board;
}

// The person's NOTES cell made current and the note typed into it as TypeNote types it: the note
// is in the board's row, waiting for the delayed post.
inline void TypeANote(TfrmSummary* Form, const std::string& Person, const std::string& Note) {
  Form->theGrid->SetFocus();
  ASSERT_TRUE(dm1->mainTblAbrelo1->Locate("EmpName", Variant(Person), TLocateOptions{}));
  Form->theGrid->SelectDataColumn(4);
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Form->theGrid->GetSelectedField()->FieldName(), "Job_Site");
  TypeNote(Form, Note);
  ASSERT_EQ(dm1->mainTblAbrelo1->State(), dsEdit);
  ASSERT_EQ(dm1->mainTblAbrelo1->FieldByName("Job_Site")->AsString(), Note);
}

// Types Keys one at a time, GapMs of the board's clock apart.
inline void TypeSlowly(const std::string& Keys, Int64 GapMs) {
  for (char K : Keys) {
    TGuiDriver::TypeText(std::string(1, K));
    TGuiDriver::Advance(GapMs);
  }
}

class MainBoardTest : public AppFolderTest {
 protected:
  void SetUp() override {
    AppFolderTest::SetUp();
    if (HasFatalFailure()) return;
    ConfigDir = Dir + "/config";
    setenv("XDG_CONFIG_HOME", ConfigDir.c_str(), 1);
    SetInstanceNamespace("InOutBoardTest" + std::to_string(GetCurrentProcessId()));
    InitApplication();
    // The board is laid out for the screen it opens on: the same screen whatever ran before.
    SetScreenSize(1024, 768);
  }
  void TearDown() override {
    bBulkChange = false;
    SetPopupResponder(nullptr);
    AppFolderTest::TearDown();
    // Settings written outside the test's folder (a test that takes the folder away) go too.
    testsupport::RemoveTestFolder(ConfigDir);
    testsupport::EndTestInstanceNamespace();
    unsetenv("XDG_CONFIG_HOME");
  }

  // A table of the test folder through a database component of its own.
  struct TFolderTable {
    TFolderTable(const std::string& Dir, const std::string& Name) {
      Db.SetName("TestFolderDb");
      Db.SetLocation(Dir);
      T.SetDatabaseName("TestFolderDb");
      T.SetTableName(Name);
      T.Open();
    }
    ~TFolderTable() {
      T.Close();
      Db.Close();
    }
    TVmxDatabase Db{nullptr};
    TVmxTable T{nullptr};
  };

  // Another program on the folder writes Values (field, value) into Person's row.
  void WriteElsewhere(const std::string& Person, const std::vector<std::pair<std::string, std::string>>& Values) {
    TFolderTable Other(Dir, "Abrelo.dat");
    ASSERT_TRUE(Other.T.Locate("EmpName", Variant(Person), TLocateOptions{})) << Person;
    Other.T.Edit();
    for (const auto& [Field, Value] : Values) Other.T.FieldByName(Field)->SetAsString(Value);
    Other.T.Post();
  }
  // The staff's board (AddStaff) in Show Out Only, on Bob's cell of data column Column. Call under
  // ASSERT_NO_FATAL_FAILURE.
  void ShowOutOnlyOnBobsCell(Integer Column) {
    ClickMenu("Views1|WhosNotIn1");
    ASSERT_EQ(Shown(), (std::vector<std::string>{"Bob Marsh", "Dee Stone", "Fay Moss"}));
    Form->theGrid->SetFocus();
    Select("Bob Marsh");
    Form->theGrid->SelectDataColumn(Column);
    TGuiDriver::WaitIdle();
  }
  // Another program signs Person In while the board shows Show Out Only: at the refresh the person
  // leaves the view, the board says so and stands on Next.
  void SignedInElsewhereLeavesTheView(const std::string& Person, const std::string& Next) {
    WriteElsewhere(Person, {{"Situation", "In"}});
    Dialogs->Expect(Person + " is no longer in the board's view*", mrOk);
    TGuiDriver::Advance(15500);
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_EQ(Field("EmpName"), Next);
  }
  // A field of a person's row as stored ("<no row>" without the person).
  std::string StoredField(const std::string& Person, const std::string& Name) {
    TFolderTable Stored(Dir, "Abrelo.dat");
    if (!Stored.T.Locate("EmpName", Variant(Person), TLocateOptions{})) return "<no row>";
    return Stored.T.FieldByName(Name)->AsString();
  }
  // Puts people on the board (before the program opens it).
  void AddPeople(const std::vector<TPerson>& People) {
    TFolderTable Board(Dir, "Abrelo.dat");
    TVmxTable& T = Board.T;
    for (const TPerson& P : People) {
      T.Append();
      T.FieldByName("EmpName")->SetAsString(P.Name);
      T.FieldByName("Logon")->SetAsString(AnsiUpperCase(P.Name));
      T.FieldByName("Situation")->SetAsString(P.Situation);
      T.FieldByName("AM_PM")->SetAsString(P.Dept);
      T.Post();
    }
  }
  // Renames the first event title.
  void RenameFirstTitle(const std::string& Title) {
    TFolderTable Choices(Dir, "Choices.dat");
    Choices.T.First();
    Choices.T.Edit();
    Choices.T.FieldByName("EventName")->SetAsString(Title);
    Choices.T.Post();
  }
  void AddNumberedPeople(Integer Count) {
    std::vector<TPerson> People;
    for (Integer i = 0; i < Count; ++i) People.push_back({"Person " + std::to_string(100 + i), "In", "Sales"});
    AddPeople(People);
  }
  // The usual board: six people in three departments.
  void AddStaff() {
    AddPeople({{"Ann Peel", "In", "Sales"},
               {"Bob Marsh", "Lunch", "SALES"},
               {"Cy O'Neil", "In", "R'n'D"},
               {"Dee Stone", "Vacation", "R'n'D"},
               {"Eve Lark", "In", ""},
               {"Fay Moss", "Gone For The Day", "sales"}});
  }

  // Starts the program as its block does, without the loop: data module, board, shown.
  void StartBoard() {
    ASSERT_TRUE(CreateBoard()) << Dialogs->TranscriptText();
    Form = frmSummary;
    ASSERT_NE(Form, nullptr);
    Form->Show();
    TGuiDriver::WaitIdle();
  }

  // The same with both of the board's sessions on the disk Space.
  void StartBoardOn(const std::shared_ptr<TDiskSpace>& Space, const std::function<void()>& BeforeShow = nullptr) {
    StartBoardOnDisk(Space, BeforeShow);
    Form = frmSummary;
  }

  TVmxTable* Board() { return dm1->mainTblAbrelo1; }
  // The value of Field in the change the board holds apart for Person while the folder refuses it
  // ("<none>" when no change of Person waits).
  std::string Waiting(const std::string& Person, const std::string& Field = "Job_Site") {
    const TKeptEdit* Kept = Form->EditState().KeptOf(Person);
    return Kept ? RowValue(Kept->Typed, Field) : "<none>";
  }
  void Select(const std::string& Name) {
    ASSERT_TRUE(Board()->Locate("EmpName", Variant(Name), TLocateOptions{})) << Name;
    TGuiDriver::WaitIdle();
  }
  std::string Field(const std::string& Name) { return Board()->FieldByName(Name)->AsString(); }
  // The names the board shows, in its order.
  std::vector<std::string> Shown() {
    std::vector<std::string> Names;
    Board()->First();
    while (!Board()->Eof()) {
      Names.push_back(Field("EmpName"));
      Board()->Next();
    }
    Board()->First();
    return Names;
  }
  std::vector<THistoryRow> HistoryOf(const std::string& Name) {
    std::vector<THistoryRow> Out;
    for (const THistoryRow& R : HistoryRows(dm1->eventlogTblEventLog1))
      if (R.Logon == Name) Out.push_back(R);
    return Out;
  }
  // The background of a cell of a grid (data row and column from 0): a point near the cell's
  // right edge, clear of the text.
  static COLORREF CellPixelOf(TBoardGrid* Grid, Integer DataRow, Integer DataCol) {
    TRect R;
    Grid->GetCellRect(DataCol + Grid->IndicatorOffset(), DataRow + Grid->TitleOffset(), R);
    return TGuiDriver::PixelAt(Grid, R.Right - 3, R.Top + 3);
  }
  COLORREF CellPixel(Integer DataRow, Integer DataCol) { return CellPixelOf(Form->theGrid, DataRow, DataCol); }
  void ClickMenu(const std::string& Path) {
    TMenuItem* Item = TGuiDriver::FindMenuItem(Form->MainMenu1, Path);
    ASSERT_NE(Item, nullptr) << Path;
    TGuiDriver::ClickMenu(Item);
    TGuiDriver::WaitIdle();
  }
  void ExpectNoSurprises() {
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    EXPECT_TRUE(Dialogs->Failures().empty()) << Dialogs->TranscriptText();
    EXPECT_TRUE(Application->ExceptionLog.empty()) << Application->ExceptionLog.front();
  }

  // The programs' settings folder (XDG_CONFIG_HOME): "config" in the test's folder, or a folder
  // beside it that a test which takes its folder away sets; removed after the test either way.
  std::string ConfigDir;
  TfrmSummary* Form = nullptr;
};

}  // namespace apptest
