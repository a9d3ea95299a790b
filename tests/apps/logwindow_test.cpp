// The receptionist's history-log window on real tables, headless, opened by the History Logs
// command: the person filter, the date range, emptying the log and removing blank rows, the printed
// report in the preview, and the spreadsheet export read back by an independent reader.
#include <algorithm>
#include <fstream>
#include <optional>

#include "BoardFixture.h"
#include "framework/gui/Printers.h"
#include "PreviewText.h"
#include "receptionist/LogForm.h"
#include "tests/reports/OlmPrintSupport.h"
#include "tests/support/WorkbookReader.h"

namespace {

using namespace apptest;

struct THistory {
  std::string Logon, Situation;
  TDateTime Out;
  std::optional<TDateTime> In;
  std::string JobSite;
};

class LogWindowTest : public MainBoardTest {
 protected:
  void AddHistory(const std::vector<THistory>& Rows) {
    TFolderTable Log(Dir, "EventLog.dat");
    for (const THistory& H : Rows) {
      Log.T.Append();
      Log.T.FieldByName("Logon")->SetAsString(H.Logon);
      Log.T.FieldByName("Situation")->SetAsString(H.Situation);
      Log.T.FieldByName("Time_Out")->SetAsDateTime(H.Out);
      if (H.In) Log.T.FieldByName("Time_In")->SetAsDateTime(*H.In);
      Log.T.FieldByName("Job_Site")->SetAsString(H.JobSite);
      Log.T.Post();
    }
  }
  // December 2026 at an hour and minute.
  static TDateTime Dec(Word Day, Word Hour, Word Minute = 0) {
    return EncodeDate(2026, 12, Day) + (Hour * 60 + Minute) / 1440.0;
  }
  // The usual log: Cy (with an apostrophe in his name) twice, Ann four times over three days, Bob once
  // still out.
  void AddLog() {
    AddHistory({{"Cy O'Neil", "Lunch", Dec(2, 12), Dec(2, 13), "Deli"},
                {"Ann Peel", "In Meeting", Dec(2, 9), Dec(2, 10), ""},
                {"Ann Peel", "At Job Site", Dec(3, 10), Dec(3, 15, 30), "Main St"},
                {"Cy O'Neil", "Medical / Sick", Dec(3, 11), Dec(3, 17), ""},
                {"Ann Peel", "Other", Dec(3, 23, 30), Dec(4, 1), ""},
                {"Ann Peel", "Lunch", Dec(4, 8), Dec(4, 9), ""},
                {"Bob Marsh", "Vacation", Dec(4, 17), std::nullopt, "Back Monday"}});
  }
  // Whether each command the shown box Text (found by its beginning) tells the person to click
  // ("click \"...\"") is one of the log window's menu items, by its caption.
  ::testing::AssertionResult NamesOnlyCommandsOf(TfrmLogForm* W, const std::string& Beginning) {
    const auto& Boxes = Dialogs->Transcript();
    const auto Box = std::find_if(Boxes.begin(), Boxes.end(), [&](const TDialogRecord& R) {
      return R.Request.Text.rfind(Beginning, 0) == 0;
    });
    if (Box == Boxes.end()) return ::testing::AssertionFailure() << "no box \"" << Beginning << "\"";
    const std::string& Text = Box->Request.Text;
    const std::string Mark = "click \"";
    size_t At = Text.find(Mark);
    if (At == std::string::npos) return ::testing::AssertionFailure() << "it names no command: " << Text;
    for (; At != std::string::npos; At = Text.find(Mark, At + 1)) {
      const size_t From = At + Mark.size();
      const std::string Command = Text.substr(From, Text.find('"', From) - From);
      bool Found = false;
      for (Integer I = 0; I < W->ComponentCount(); ++I)
        if (auto* Item = dynamic_cast<TMenuItem*>(W->Components(I)); Item && Trim(Item->Caption) == Command)
          Found = true;
      if (!Found)
        return ::testing::AssertionFailure() << "the window has no command \"" << Command << "\": " << Text;
    }
    return ::testing::AssertionSuccess();
  }
  // Opens the log window with its command; Step works it while it is shown.
  void WithLogWindow(const std::function<void(TfrmLogForm*)>& Step) {
    bool Ran = false;
    TGuiDriver::RunInLoop([&] {
      auto* W = dynamic_cast<TfrmLogForm*>(Screen->ActiveForm());
      ASSERT_NE(W, nullptr);
      Ran = true;
      Step(W);
      if (!TGuiDriver::ModalStack().empty() && TGuiDriver::ModalStack().back() == W) W->Close();
    });
    ClickMenu("ools1|Logs1");
    EXPECT_TRUE(Ran);
  }
  TVmxTable* Log() { return dm1->eventlogTblEventLog1; }
  // The history rows the window shows: name and status.
  std::vector<std::string> ShownRows() {
    std::vector<std::string> Rows;
    const TBookmark Mark = Log()->GetBookmark();
    for (Log()->First(); !Log()->Eof(); Log()->Next())
      Rows.push_back(Log()->FieldByName("Logon")->AsString() + "/" + Log()->FieldByName("Situation")->AsString());
    if (!Mark.empty() && Log()->BookmarkValid(Mark)) Log()->GotoBookmark(Mark);
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }
  // Picks a day in a picker's drop-down calendar.
  static void PickDay(TDateTimePicker* Picker, TDateTime Day) {
    Picker->DropDown();
    ASSERT_NE(Picker->Calendar(), nullptr);
    Picker->Calendar()->SetMarked(Day);
    Picker->CloseUp(true);
    TGuiDriver::WaitIdle();
  }
  // The date range from Start to End through the button and the two pickers.
  void ChooseRange(TfrmLogForm* W, TDateTime Start, TDateTime End, const char* Answer = nullptr) {
    Dialogs->Expect("Please select the following:*", mrOk);
    TGuiDriver::Click(W->btnDateRange);
    EXPECT_TRUE(W->dpDatePicker->Visible());
    EXPECT_FALSE(W->btnDateRange->Visible());
    EXPECT_EQ(W->lblDatePrompt->Caption(), "1. Select STARTING Date:");
    PickDay(W->dpDatePicker, Start);
    EXPECT_FALSE(W->dpDatePicker->Visible());
    EXPECT_TRUE(W->dpDatePicker2->Visible());
    EXPECT_EQ(W->lblDatePrompt->Caption(), "2. Select ENDING date:");
    if (Answer) Dialogs->Expect(Answer, mrOk);
    PickDay(W->dpDatePicker2, End);
    EXPECT_TRUE(W->btnDateRange->Visible());
    EXPECT_FALSE(W->lblDatePrompt->Visible());
  }
};

TEST_F(LogWindowTest, ThePersonFilterAndTheDateRangeChooseTheRows) {
  AddStaff();
  AddLog();
  StartBoard();
  const std::vector<std::string> Everyone = {"Ann Peel/At Job Site", "Ann Peel/In Meeting", "Ann Peel/Lunch",
                                             "Ann Peel/Other",       "Bob Marsh/Vacation",  "Cy O'Neil/Lunch",
                                             "Cy O'Neil/Medical / Sick"};
  WithLogWindow([&](TfrmLogForm* W) {
    EXPECT_EQ(W->Caption(), "Event Log");
    EXPECT_EQ(W->ClassName(), "TfrmLogForm");
    EXPECT_EQ(W->Height(), Screen->Height() - 40);
    // The name list: everyone on the board, sorted; the board table it was read from is closed.
    EXPECT_EQ(W->cbxEmp->Text(), "     Sort List");
    ASSERT_EQ(W->cbxEmp->Items()->Count(), 6);
    EXPECT_EQ(W->cbxEmp->Items()->Strings(2), "Cy O'Neil");
    EXPECT_FALSE(dm1->eventlogTblAbrelo1->Active());
    EXPECT_EQ(ShownRows(), Everyone);

    W->cbxEmp->SetItemIndex(2);
    W->cbxEmpChange(W->cbxEmp);
    EXPECT_EQ(ShownRows(), (std::vector<std::string>{"Cy O'Neil/Lunch", "Cy O'Neil/Medical / Sick"}));
    EXPECT_TRUE(W->lblFilter->Visible());
    TGuiDriver::ClickMenu(W->ResetList1);
    EXPECT_EQ(ShownRows(), Everyone);
    EXPECT_FALSE(W->lblFilter->Visible());
    // The name box no longer names the person whose rows are gone from the filter.
    EXPECT_EQ(W->cbxEmp->Text(), "     Sort List");

    // One day: every absence that began on it, the one at half past eleven at night included. A
    // person chosen before is no longer named in the name box.
    W->cbxEmp->SetItemIndex(2);
    W->cbxEmpChange(W->cbxEmp);
    ChooseRange(W, Dec(3, 0), Dec(3, 0));
    EXPECT_EQ(W->cbxEmp->Text(), "     Sort List");
    EXPECT_EQ(ShownRows(),
              (std::vector<std::string>{"Ann Peel/At Job Site", "Ann Peel/Other", "Cy O'Neil/Medical / Sick"}));
    EXPECT_TRUE(W->lblFilter->Visible());
    ChooseRange(W, Dec(2, 0), Dec(3, 0));
    EXPECT_EQ(ShownRows().size(), 5u);
    // A start after the end: cancelled, the filter off.
    ChooseRange(W, Dec(4, 0), Dec(2, 0),
                "Your beginning date is later than your ending date ... operation cancelled!");
    EXPECT_EQ(ShownRows(), Everyone);
    EXPECT_FALSE(W->lblFilter->Visible());
  });
  // Closing the window let the filter go and the tables close.
  EXPECT_FALSE(Log()->Active());
  EXPECT_EQ(Log()->Filter(), "");
  EXPECT_FALSE(dm1->VmxDatabase2->Connected());
  EXPECT_TRUE(Form->Timer1->Enabled());
  ExpectNoSurprises();
}

// The date range with the keys alone: each picker takes the keys when it is shown, so F4, the
// arrows and Enter choose both dates and no key reaches the name box (whose arrows would choose a
// person). The button takes them back at the end.
// The name list is in the board's own order (one collation for every list of names), and a name
// typed into it selects the name typed, letter for letter: "Zoë" is not Zoe.
TEST_F(LogWindowTest, TheNameListHasTheBoardsOrderAndTypingSelectsWhatWasTyped) {
  const std::string Zoe = "Zoe Marsh-425", ZoeUmlaut = "Zo\xEB \xC5ngstr\xF6m-Lukasiewicz";
  AddPeople({{"Ann Peel", "In", "Sales"}, {Zoe, "In", "Sales"}, {ZoeUmlaut, "In", "Sales"}, {"Bob Marsh", "In", ""}});
  AddHistory({{Zoe, "Lunch", Dec(2, 12), Dec(2, 13), ""}, {ZoeUmlaut, "Other", Dec(3, 12), Dec(3, 13), ""}});
  StartBoard();
  std::vector<std::string> OnTheBoard;
  for (Board()->First(); !Board()->Eof(); Board()->Next()) OnTheBoard.push_back(Field("EmpName"));
  WithLogWindow([&](TfrmLogForm* W) {
    std::vector<std::string> Listed;
    for (Integer I = 0; I < W->cbxEmp->Items()->Count(); ++I) Listed.push_back(W->cbxEmp->Items()->Strings(I));
    EXPECT_EQ(Listed, OnTheBoard);
    W->cbxEmp->SetFocus();
    TGuiDriver::WaitIdle();
    ASSERT_TRUE(W->cbxEmp->Focused());
    TGuiDriver::TypeText("Zo\xEB");
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_EQ(W->cbxEmp->Text(), ZoeUmlaut);
    EXPECT_EQ(ShownRows(), std::vector<std::string>{ZoeUmlaut + "/Other"});
  });
}

TEST_F(LogWindowTest, TheDateRangeIsChosenWithTheKeysAlone) {
  AddStaff();
  AddLog();
  StartBoard();
  WithLogWindow([&](TfrmLogForm* W) {
    Dialogs->Expect("Please select the following:*", mrOk);
    W->btnDateRange->SetFocus();
    TGuiDriver::PressKey(VK_SPACE);
    TGuiDriver::WaitIdle();
    ASSERT_TRUE(W->dpDatePicker->Visible());
    EXPECT_TRUE(W->dpDatePicker->Focused());
    W->dpDatePicker->SetDate(Dec(3, 0));
    TGuiDriver::PressKey(VK_F4);
    TGuiDriver::PressKey(VK_RETURN);
    ASSERT_TRUE(W->dpDatePicker2->Visible());
    EXPECT_TRUE(W->dpDatePicker2->Focused());
    W->dpDatePicker2->SetDate(Dec(3, 0));
    TGuiDriver::PressKey(VK_F4);
    TGuiDriver::PressKey(VK_DOWN);
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_EQ(W->cbxEmp->Text(), "     Sort List");
    EXPECT_TRUE(W->lblFilter->Visible());
    // The 3rd and the 4th of December.
    EXPECT_EQ(ShownRows().size(), 5u);
    EXPECT_TRUE(W->btnDateRange->Focused());
  });
  ExpectNoSurprises();
}

// Both dates typed into the pickers: Enter ends the starting date and Tab the ending one, each as a
// pick from the calendar does, so the ending picker takes the keys next and the range chooses the
// rows.
TEST_F(LogWindowTest, TheDateRangeIsTypedIntoThePickers) {
  AddStaff();
  AddLog();
  StartBoard();
  WithLogWindow([&](TfrmLogForm* W) {
    Dialogs->Expect("Please select the following:*", mrOk);
    TGuiDriver::Click(W->btnDateRange);
    TGuiDriver::WaitIdle();
    ASSERT_TRUE(W->dpDatePicker->Focused());
    TGuiDriver::TypeText("12/2/2026");
    TGuiDriver::PressKey(VK_RETURN);
    EXPECT_FALSE(W->dpDatePicker->Visible());
    ASSERT_TRUE(W->dpDatePicker2->Visible());
    EXPECT_TRUE(W->dpDatePicker2->Focused());
    EXPECT_EQ(W->lblDatePrompt->Caption(), "2. Select ENDING date:");
    TGuiDriver::TypeText("12/3/26");
    TGuiDriver::PressKey(VK_TAB);
    EXPECT_FALSE(W->dpDatePicker2->Visible());
    EXPECT_TRUE(W->lblFilter->Visible());
    EXPECT_TRUE(W->btnDateRange->Focused());
    EXPECT_EQ(ShownRows(), (std::vector<std::string>{"Ann Peel/At Job Site", "Ann Peel/In Meeting", "Ann Peel/Other",
                                                     "Cy O'Neil/Lunch", "Cy O'Neil/Medical / Sick"}));
  });
  ExpectNoSurprises();
}

TEST_F(LogWindowTest, TheSizeWarningAndTheNameListComeOncePerOpening) {
  AddStaff();
  std::vector<THistory> Many;
  for (Integer I = 0; I < LogWarningRows + 1; ++I) Many.push_back({"Ann Peel", "Lunch", Dec(1, 9) + I / 100000.0, Dec(1, 10), ""});
  AddHistory(Many);
  StartBoard();
  Dialogs->Expect("There are more than 8,000 entries in the log!*", mrOk);
  WithLogWindow([&](TfrmLogForm* W) {
    // A message box over the window activates it again afterwards: no second warning.
    Dialogs->Expect("This utility will check for and remove records that have blank entries.", mrOk);
    Dialogs->Expect("The utility completed successfully!", mrOk);
    TGuiDriver::ClickMenu(W->RepairHistoryLogs1);
    TGuiDriver::WaitIdle();
    EXPECT_EQ(W->cbxEmp->Items()->Count(), 6);
    EXPECT_TRUE(NamesOnlyCommandsOf(W, "There are more than 8,000 entries"));
  });
  ExpectNoSurprises();
}

TEST_F(LogWindowTest, RepairRemovesBlankRowsAndEmptyLogsEmptiesAfterTwoYeses) {
  AddStaff();
  AddLog();
  AddHistory({{"", "Lunch", Dec(5, 9), Dec(5, 10), ""}, {"", "Other", Dec(5, 11), std::nullopt, ""}});
  StartBoard();
  WithLogWindow([&](TfrmLogForm* W) {
    EXPECT_EQ(ShownRows().size(), 9u);
    Dialogs->Expect("This utility will check for and remove records that have blank entries.", mrOk);
    Dialogs->Expect("The utility completed successfully!", mrOk);
    TGuiDriver::ClickMenu(W->RepairHistoryLogs1);
    EXPECT_EQ(ShownRows().size(), 7u);

    const std::string Warning = "Warning: this will erase ALL entries in the history log!*";
    const std::string Again = "Click \"Yes\" to empty the database !";
    Dialogs->Expect(Warning, mrNo);
    TGuiDriver::ClickMenu(W->EmptyDatabase1);
    Dialogs->Expect(Warning, mrYes).Expect(Again, mrNo);
    TGuiDriver::ClickMenu(W->EmptyDatabase1);
    EXPECT_EQ(ShownRows().size(), 7u);
    Dialogs->Expect(Warning, mrYes).Expect(Again, mrYes);
    Dialogs->Expect("The database was successfully emptied!", mrOk);
    TGuiDriver::ClickMenu(W->EmptyDatabase1);
    // The grid shows nothing until the window is opened again; there is nothing to print.
    EXPECT_FALSE(Log()->Active());
    Dialogs->Expect("There is no data for the report !", mrOk);
    TGuiDriver::ClickMenu(W->PrintReport1);
  });
  EXPECT_TRUE(HistoryRows(dm1->mainTblEventLog1).empty());
  ExpectNoSurprises();
}

// The report of what the window shows, in the preview, with the window's current row kept.
TEST_F(LogWindowTest, PrintReportPreviewsTheFilteredRows) {
  AddStaff();
  AddLog();
  StartBoard();
  WithLogWindow([&](TfrmLogForm* W) {
    W->cbxEmp->SetItemIndex(0);  // Ann Peel
    W->cbxEmpChange(W->cbxEmp);
    Log()->First();
    Log()->Next();
    const std::string Current = Log()->FieldByName("Situation")->AsString();
    // The grid keeps still while the report walks the table, and follows it again afterwards.
    std::optional<bool> DisabledInRun;
    OlmViewerSettings().OnCreateViewer = [&](TOlmViewer*) { DisabledInRun = Log()->ControlsDisabled(); };
    TGuiDriver::ClickMenu(W->PrintReport1);
    OlmViewerSettings().OnCreateViewer = nullptr;
    EXPECT_EQ(DisabledInRun, std::optional<bool>(true));
    EXPECT_FALSE(Log()->ControlsDisabled());
    EXPECT_TRUE(W->Printed());
    EXPECT_EQ(Log()->FieldByName("Situation")->AsString(), Current);
    ASSERT_EQ(OpenViewers().size(), 1u);
    TOlmViewer* Viewer = OpenViewers()[0];
    // The finished report is in front of the log window.
    EXPECT_EQ(Screen->ActiveForm(), Viewer);
    ASSERT_NE(Viewer->Current()->PageFile(), nullptr);
    const std::string Dump = PageText(Viewer->Current()->PageFile());
    EXPECT_NE(Dump.find("Pellmora History Logs"), std::string::npos);
    EXPECT_NE(Dump.find("Main St"), std::string::npos);
    // The times with their dates.
    EXPECT_NE(Dump.find(FormatDateTime("ddddd t", Dec(3, 15, 30))), std::string::npos) << Dump.substr(0, 3000);
    EXPECT_EQ(Dump.find("Cy O'Neil"), std::string::npos);
    Viewer->Close();
    TGuiDriver::WaitIdle();
  });
  ExpectNoSurprises();
}

using testsupport::ReadWorkbookLines;

TEST_F(LogWindowTest, TheExportWritesTheShownRowsToAWorkbookAndEndsTheProgram) {
  AddStaff();
  AddLog();
  StartBoard();
  const std::string File = Dir + "/Logs of Ann.xlsx";
  WithLogWindow([&](TfrmLogForm* W) {
    W->cbxEmp->SetItemIndex(0);  // Ann Peel
    W->cbxEmpChange(W->cbxEmp);
    // A cancelled save dialog writes nothing and keeps the program open.
    Dialogs->Expect("", mrCancel);
    TGuiDriver::ClickMenu(W->ExportToExcel1);
    EXPECT_FALSE(bCloseAfterLog);
    const TDialogRecord& Save = Dialogs->Transcript().back();
    EXPECT_EQ(Save.Request.Kind, dkSaveFile);
    EXPECT_EQ(Save.Request.Filter, "Excel files (*.xlsx)|*.xlsx");
    EXPECT_EQ(Save.Request.DefaultExt, "xlsx");
    // A file that cannot be written: its message, and the window stays.
    Dialogs->ExpectValue("", Dir + "/no such folder/logs.xlsx");
    Dialogs->Expect("Unable to create Excel file ...*", mrOk);
    TGuiDriver::ClickMenu(W->ExportToExcel1);
    EXPECT_FALSE(bCloseAfterLog);
    ASSERT_FALSE(TGuiDriver::ModalStack().empty());
    EXPECT_EQ(TGuiDriver::ModalStack().back(), W);

    Dialogs->ExpectValue("", Dir + "/Logs of Ann");
    Dialogs->Expect("1. Your logs have been exported and saved as an Excel file!*Logs of Ann.xlsx", mrOk);
    Dialogs->Expect("Your Pellmora program must be closed and reopened*", mrOk);
    TGuiDriver::ClickMenu(W->ExportToExcel1);
    EXPECT_TRUE(NamesOnlyCommandsOf(W, "1. Your logs have been exported"));
  });
  EXPECT_TRUE(bCloseAfterLog);
  // The board closed after the window: the program ends.
  EXPECT_TRUE(Application->Terminated());
  const std::vector<std::string> Lines = ReadWorkbookLines(File);
  ASSERT_EQ(Lines.size(), 3u + 2 + 4) << olmtest::RunCommand("ls -la '" + Dir + "'");
  EXPECT_EQ(Lines[0], "sheets:Event Logs");
  EXPECT_EQ(Lines[1], "dims:A1:G6");
  EXPECT_EQ(Lines[2], "nontext:0");
  // The first column holds the people's display names.
  EXPECT_EQ(Lines[3], "Name\tDate Out\tTime Out\tDate Returned\tTime Returned\tReason\tComments");
  EXPECT_EQ(Lines[4], "\t\t\t\t\t\t");
  // In the window's order (by name), Ann's four rows with their dates and times as text.
  const std::string Row = "Ann Peel\t" + DateToStr(Dec(3, 0)) + "\t" + TimeToStr(Dec(3, 10)) + "\t" +
                          DateToStr(Dec(3, 0)) + "\t" + TimeToStr(Dec(3, 15, 30)) + "\tAt Job Site\tMain St";
  EXPECT_NE(std::find(Lines.begin() + 5, Lines.end(), Row), Lines.end()) << Row;
  for (size_t I = 5; I < Lines.size(); ++I) EXPECT_EQ(Lines[I].substr(0, 9), "Ann Peel\t");
  EXPECT_FALSE(fs::exists(Dir + "/no such folder"));
  ExpectNoSurprises();
}

TEST_F(LogWindowTest, AnOpenAbsenceIsExportedWithoutItsReturn) {
  AddStaff();
  AddLog();
  StartBoard();
  const std::string File = Dir + "/all.xlsx";
  WithLogWindow([&](TfrmLogForm* W) {
    Dialogs->ExpectValue("", File);
    Dialogs->Expect("1. Your logs have been exported*", mrOk);
    Dialogs->Expect("Your Pellmora program must be closed*", mrOk);
    TGuiDriver::ClickMenu(W->ExportToExcel1);
  });
  const std::vector<std::string> Lines = ReadWorkbookLines(File);
  ASSERT_EQ(Lines.size(), 3u + 2 + 7);
  EXPECT_EQ(Lines[1], "dims:A1:G9");
  // Every row with its own dates: neighbours on one day, on the next, an absence over midnight and
  // an open one among them.
  auto Row = [](const char* Name, TDateTime Out, std::optional<TDateTime> In, const char* Status, const char* Site) {
    return std::string(Name) + "\t" + DateToStr(Out) + "\t" + TimeToStr(Out) + "\t" + (In ? DateToStr(*In) : "") +
           "\t" + (In ? TimeToStr(*In) : "") + "\t" + Status + "\t" + Site;
  };
  std::vector<std::string> Expected = {
      Row("Cy O'Neil", Dec(2, 12), Dec(2, 13), "Lunch", "Deli"),
      Row("Ann Peel", Dec(2, 9), Dec(2, 10), "In Meeting", ""),
      Row("Ann Peel", Dec(3, 10), Dec(3, 15, 30), "At Job Site", "Main St"),
      Row("Cy O'Neil", Dec(3, 11), Dec(3, 17), "Medical / Sick", ""),
      Row("Ann Peel", Dec(3, 23, 30), Dec(4, 1), "Other", ""),
      Row("Ann Peel", Dec(4, 8), Dec(4, 9), "Lunch", ""),
      Row("Bob Marsh", Dec(4, 17), std::nullopt, "Vacation", "Back Monday")};
  std::vector<std::string> Exported(Lines.begin() + 5, Lines.end());
  std::sort(Expected.begin(), Expected.end());
  std::sort(Exported.begin(), Exported.end());
  EXPECT_EQ(Exported, Expected);
  ExpectNoSurprises();
}

// A long export shows how far it is; its Stop button ends it with nothing written (a workbook that
// was there stays as it was), says so, and leaves the window open and its grid following the table.
TEST_F(LogWindowTest, AStoppedExportWritesNoFileAndSaysSo) {
  AddStaff();
  std::vector<THistory> Many;
  for (Integer I = 0; I < ProgressWindowRows + 1000; ++I)
    Many.push_back({"Ann Peel", "Lunch", Dec(1, 9) + I / 100000.0, Dec(1, 10), ""});
  AddHistory(Many);
  StartBoard();
  const std::string File = Dir + "/stopped.xlsx";
  { std::ofstream(File) << "the workbook of last month"; }
  WithLogWindow([&](TfrmLogForm* W) {
    std::string Count;
    bool Disabled = false;
    TGuiDriver::RunInLoop([&] {
      for (Integer I = 0; I < Screen->FormCount(); ++I)
        if (auto* P = dynamic_cast<TfrmHistoryProgress*>(Screen->Forms(I))) {
          Count = P->lblCount->Caption();
          // Neither the grid nor the window's commands follow while the export runs.
          Disabled = Log()->ControlsDisabled() && !W->Enabled();
          TGuiDriver::Click(P->btnStop);
        }
    });
    Dialogs->ExpectValue("", File);
    Dialogs->Expect("The export was stopped: no Excel file was written.", mrOk);
    TGuiDriver::ClickMenu(W->ExportToExcel1);
    EXPECT_EQ(Count, "256 of 3,000 rows");
    EXPECT_TRUE(Disabled);
    EXPECT_FALSE(Log()->ControlsDisabled());
    EXPECT_TRUE(W->Enabled());
    EXPECT_FALSE(bCloseAfterLog);
    ASSERT_FALSE(TGuiDriver::ModalStack().empty());
    EXPECT_EQ(TGuiDriver::ModalStack().back(), W);
    for (Integer I = 0; I < Screen->FormCount(); ++I)
      EXPECT_EQ(dynamic_cast<TfrmHistoryProgress*>(Screen->Forms(I)), nullptr);
  });
  std::ifstream In(File);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), "the workbook of last month");
  EXPECT_FALSE(fs::exists(File + ".~part"));
  ExpectNoSurprises();
}

// The same Stop, clicked on a real X server with the mouse (XTest through xdotool) while the export
// runs: the program hears it between rows. Run by the test_apps/xvfb_log test; skipped offscreen.
// The folder goes while the log window is open: a person or a date range picked then, and Print
// Report, say that the folder cannot be reached; the window does not claim a filter it could not
// apply (an empty list under "Filter is on") nor an empty log. Once the folder is back the same
// person's rows show.
TEST_F(LogWindowTest, WithTheFolderGoneThePickedRowsAndTheReportSaySo) {
  AddStaff();
  AddLog();
  StartBoard();
  const std::string Away = Dir + ".away";
  const std::string Unreachable = "The in/out program folder cannot be reached*";
  WithLogWindow([&](TfrmLogForm* W) {
    fs::rename(Dir, Away);
    Dialogs->Expect(Unreachable, mrOk);
    W->cbxEmp->SetItemIndex(2);  // Cy O'Neil
    W->cbxEmpChange(W->cbxEmp);
    EXPECT_FALSE(W->lblFilter->Visible());
    EXPECT_EQ(W->cbxEmp->Text(), "     Sort List");
    // The date range: refused at its button, and at its end when the folder went meanwhile.
    Dialogs->Expect(Unreachable, mrOk);
    TGuiDriver::Click(W->btnDateRange);
    EXPECT_FALSE(W->dpDatePicker->Visible());
    EXPECT_TRUE(W->btnDateRange->Visible());
    fs::rename(Away, Dir);
    Dialogs->Expect("Please select the following:*", mrOk);
    TGuiDriver::Click(W->btnDateRange);
    PickDay(W->dpDatePicker, Dec(3, 0));
    fs::rename(Dir, Away);
    Dialogs->Expect(Unreachable, mrOk);
    PickDay(W->dpDatePicker2, Dec(3, 0));
    EXPECT_FALSE(W->lblFilter->Visible());
    EXPECT_TRUE(W->btnDateRange->Visible());
    Dialogs->Expect(Unreachable, mrOk);
    TGuiDriver::ClickMenu(W->PrintReport1);
    EXPECT_TRUE(OpenViewers().empty());
    EXPECT_EQ(Dialogs->Pending(), 0u) << Dialogs->TranscriptText();
    fs::rename(Away, Dir);
    W->cbxEmp->SetItemIndex(2);
    W->cbxEmpChange(W->cbxEmp);
    EXPECT_EQ(ShownRows(), (std::vector<std::string>{"Cy O'Neil/Lunch", "Cy O'Neil/Medical / Sick"}));
    EXPECT_TRUE(W->lblFilter->Visible());
  });
  ExpectNoSurprises();
}

class LogWindowScreenTest : public LogWindowTest {};

TEST_F(LogWindowScreenTest, AStopClickedOnTheScreenEndsTheExport) {
  if (TGuiDriver::PlatformName() != "xcb") GTEST_SKIP() << "needs a real X server";
  AddStaff();
  std::vector<THistory> Many;
  for (Integer I = 0; I < 4 * ProgressWindowRows; ++I)
    Many.push_back({"Ann Peel", "Lunch", Dec(1, 9) + I / 100000.0, Dec(1, 10), ""});
  AddHistory(Many);
  StartBoard();
  const std::string File = Dir + "/clicked.xlsx";
  WithLogWindow([&](TfrmLogForm* W) {
    int Clicked = -1;
    TGuiDriver::RunInLoop([&] {
      for (Integer I = 0; I < Screen->FormCount(); ++I)
        if (auto* P = dynamic_cast<TfrmHistoryProgress*>(Screen->Forms(I))) {
          const TPoint At = P->btnStop->ClientToScreen({P->btnStop->Width() / 2, P->btnStop->Height() / 2});
          Clicked = std::system(("xdotool mousemove --sync " + std::to_string(At.X) + " " + std::to_string(At.Y) +
                                 " click 1")
                                    .c_str());
        }
    });
    Dialogs->ExpectValue("", File);
    Dialogs->Expect("The export was stopped: no Excel file was written.", mrOk);
    TGuiDriver::ClickMenu(W->ExportToExcel1);
    EXPECT_EQ(Clicked, 0);
    EXPECT_FALSE(bCloseAfterLog);
  });
  EXPECT_FALSE(fs::exists(File));
  EXPECT_FALSE(fs::exists(File + ".~part"));
  ExpectNoSurprises();
}

}  // namespace
