#include "receptionist/LogForm.h"

#include <algorithm>
#include <memory>

#include "framework/gui/Spreadsheet.h"
#include "framework/os/Files.h"
#include "framework/rtl/DateUtils.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/FormatSettings.h"
#include "framework/rtl/SysUtils.h"
#include "office/uFolderEdges.h"
#include "office/uModuleComponents.h"
#include "receptionist/MainForm.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uFormParts.h"
#include "receptionist/uLogsReport.h"

namespace receptionist {

const char* const ExportSheetName = "Event Logs";

namespace {

const char* const SManyEntries =
    "There are more than 8,000 entries in the log!  I  recommend emptying the table (click \"Empty Logs\" "
    "under \"Tools\") every month!\r\r 1. This will help prevent program slow downs!\r 2. The report (if "
    "printed) would exceed 100 pages!";
// What the name box shows while it names nobody.
const char* const SNameBoxPrompt = "     Sort List";
const char* const SNoData = "There is no data for the report !";
const char* const SEmptyWarning =
    "Warning: this will erase ALL entries in the history log!  Are you sure you want to empty the database ?";
const char* const SEmptyConfirm = "Click \"Yes\" to empty the database !";
const char* const SEmptied = "The database was successfully emptied!";
const char* const SEmptyFailed =
    "An error occurred in the logs module while trying to empty the event logs !\r\rPlease try again later.  If "
    "error persists please make sure your computer person has given you full rights and permissions to ALL of the "
    "files in the in/out program folder !";
const char* const SRepairStart = "This utility will check for and remove records that have blank entries.";
const char* const SRepairDone = "The utility completed successfully!";
const char* const SSelectDates =
    "Please select the following:\r\r\r1. A  STARTING  date from the yellow date picker\r\r2. An  ENDING  date "
    "from the green date picker";
const char* const SDatesReversed = "Your beginning date is later than your ending date ... operation cancelled!";
const char* const SExported =
    "1. Your logs have been exported and saved as an Excel file!\r2. Please remember to periodically click "
    "\"Empty Logs\" under \"Tools\" on the menu bar.\r3. If you see any ### characters in your Excel file "
    "simply widen the column!\r\rYour Excel file name and location is:  ";
const char* const SMustReopen =
    "Your Pellmora program must be closed and reopened to re-establish connection.   Your program will now be "
    "closed!";
const char* const SExcelFailed =
    "Unable to create Excel file ...\r\rPlease make sure Excel file is not currently open or in use!";
const char* const SExportStopped = "The export was stopped: no Excel file was written.";
const char* const SExportTooLong =
    "The log has more rows than an Excel sheet holds (1,048,576 with the headings): show fewer rows (one "
    "person's, or a date range) and export again.\r\rNo Excel file was written.";
const char* const SExporting = "Exporting the history log ...";
// Rows between two turns of the message loop while a long operation walks the history.
constexpr Integer RowsPerTurn = 256;
// The least time between two turns after the first: the Stop button is still heard at once.
constexpr std::chrono::milliseconds TurnInterval{100};

// The first column holds the display names the history keeps (in its field Logon).
const char* const ExportHeadings[7] = {"Name",          "Date Out", "Time Out", "Date Returned",
                                       "Time Returned", "Reason",   "Comments"};

void ScreenCursor(TCursor C) {
  if (Screen) Screen->SetCursor(C);
}

void LogInform(const std::string& Text) { MessageDlg(Text, mtInformation, mbOK, 0); }
bool Confirmed(const std::string& Text) { return MessageDlg(Text, mtConfirmation, mbYesNo, 0) == mrYes; }

}  // namespace

std::string DateRangeFilter(TDateTime Start, TDateTime End) {
  const std::string From = FormatDateTime(FormatSettings.ShortDateFormat, Start, FormatSettings);
  const std::string To = FormatDateTime(FormatSettings.ShortDateFormat, End + 1, FormatSettings);
  return "Time_Out >= '" + QuoteFilterText(From) + "' AND Time_Out <= '" + QuoteFilterText(To) + "'";
}

std::string PersonFilter(const std::string& Name) { return "Logon = '" + QuoteFilterText(Name) + "'"; }

bool ExportGridToExcel(TStringGrid* Grid, const std::string& SheetName, const std::string& FileName) {
  ScreenCursor(crHourGlass);
  bool Written = true;
  try {
    const auto Columns = static_cast<size_t>(Grid->ColCount());
    TSpreadsheetWriter Writer(FileName, SheetName, Columns);
    std::vector<std::string> Cells(Columns);
    for (Integer R = 0; R < Grid->RowCount(); ++R) {
      for (size_t C = 0; C < Columns; ++C) Cells[C] = Grid->Cells(static_cast<Integer>(C), R);
      Writer.AddRow(Cells.data());
    }
    Writer.Commit();
  } catch (const ESpreadsheetError&) {
    ScreenCursor(crDefault);
    LogInform(SExcelFailed);
    Written = false;
  }
  ScreenCursor(crDefault);
  return Written;
}

TfrmHistoryProgress::TfrmHistoryProgress(TComponent* AOwner, const std::string& What, Integer Total)
    : TForm(AOwner), FTotal(Total) {
  SetName("frmHistoryProgress");
  SetCaption("Event Log");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientWidth(320);
  SetClientHeight(124);
  SetFormFont(this, "Arial", -13, false);
  lblWhat = NewLabel(this, this, "lblWhat", What, 16, 14);
  lblCount = NewLabel(this, this, "lblCount", "", 16, 40);
  Meter = new TOlmMeter(this);
  Meter->SetName("Meter");
  Meter->SetParent(this);
  Meter->SetBounds(16, 70, 180, 26);
  btnStop = new TButton(this);
  btnStop->SetName("btnStop");
  btnStop->SetParent(this);
  btnStop->SetBounds(212, 68, 92, 30);
  btnStop->SetCaption("Stop");
  btnStop->Cancel = true;
  btnStop->OnClick = [this](TObject*) { FStopped = true; };
  OnClose = [this](TObject*, TCloseAction& Action) {
    FStopped = true;
    Action = caNone;
  };
  ShowCount(0);
}

void TfrmHistoryProgress::ShowCount(Integer Done) {
  lblCount->SetCaption(FormatFloat("#,##0", Done) + " of " + FormatFloat("#,##0", FTotal) + " rows");
  Meter->SetProgress(FTotal > 0 ? static_cast<Integer>(static_cast<Int64>(Done) * 100 / FTotal) : 0);
}

bool TfrmHistoryProgress::Step(Integer Done) {
  if (Done % RowsPerTurn == 0) {
    const auto Now = std::chrono::steady_clock::now();
    if (FTurned && Now - FLastTurn < TurnInterval) return !FStopped;
    FTurned = true;
    FLastTurn = Now;
    ShowCount(Done);
    Application->ProcessMessages();
    if (Application->Terminated()) FStopped = true;
  }
  return !FStopped;
}

TfrmLogForm::TfrmLogForm(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmLogForm");
  SetCaption("Event Log");
  Position = poScreenCenter;
  CloseOnEscape = true;
  SetWidth(812);
  SetHeight(554);
  SetFormFont(this, "Arial", -11, false);
  BuildMenu();
  BuildTopPanel();
  BuildGrids();
  OnCreate = [this](TObject* S) { FormCreate(S); };
  OnShow = [this](TObject* S) { FormShow(S); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
  OnClose = [this](TObject* S, TCloseAction& A) { FormClose(S, A); };
}

void TfrmLogForm::BuildMenu() {
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  auto Add = [this](TMenuItem* Parent, const std::string& Name, const std::string& Caption,
                    std::function<void()> Action) {
    auto* Item = new TMenuItem(this);
    Item->SetName(Name);
    Item->Caption = Caption;
    if (Action) Item->OnClick = [Action](TObject*) { Action(); };
    Parent->Add(Item);
    return Item;
  };
  TMenuItem* Bar = MainMenu1->Items();
  Close1 = Add(Bar, "Close1", "Close", [this] { Close(); });
  ools1 = Add(Bar, "ools1", "   Tools", nullptr);
  EmptyDatabase1 = Add(ools1, "EmptyDatabase1", "   Empty Logs", [this] { EmptyLogs(); });
  N1 = Add(ools1, "N1", "-", nullptr);
  ExportToExcel1 = Add(ools1, "ExportToExcel1", "  Export To Excel", [this] { ExportToExcel(); });
  N2 = Add(ools1, "N2", "-", nullptr);
  RepairHistoryLogs1 = Add(ools1, "RepairHistoryLogs1", "Repair History Logs", [this] { RepairHistoryLogs(); });
  ResetList1 = Add(Bar, "ResetList1", "    Clear Filter", [this] { ClearFilter(); });
  PrintReport1 = Add(Bar, "PrintReport1", "   Print Report", [this] { PrintReport(); });
  SetMenu(MainMenu1);
}

void TfrmLogForm::BuildTopPanel() {
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(alTop);
  Panel1->SetHeight(41);
  Panel1->SetCaption("");
  Label1 = NewLabel(this, Panel1, "Label1", "To print an individual's report select a name >", 8, 13);
  cbxEmp = new TComboBox(this);
  cbxEmp->SetName("cbxEmp");
  cbxEmp->SetParent(Panel1);
  cbxEmp->SetBounds(250, 9, 170, 21);
  cbxEmp->SetColor(clBlue);
  cbxEmp->Font()->SetColor(clWhite);
  // The names come in the board's order (its names index) and stay so: a list sorted again here
  // put "Zoë Ångström" after "Zoe Marsh" where the board puts it before.
  cbxEmp->SetSorted(false);
  cbxEmp->DropDownCount = 15;
  cbxEmp->OnChange = [this](TObject* S) { cbxEmpChange(S); };
  // A name typed into the box is looked for in the list: the list opens at the first character,
  // which then starts the search instead of being added to the prompt.
  cbxEmp->OnKeyPress = [this](TObject*, char& Key) {
    if (!cbxEmp->DroppedDown() && static_cast<unsigned char>(Key) >= 32 && Key != 0x7F)
      cbxEmp->SetDroppedDown(true);
  };
  lblFilter = NewLabel(this, Panel1, "lblFilter", "Filter is on", 430, 13);
  lblFilter->Font()->SetColor(clRed);
  lblFilter->SetVisible(false);
  lblDatePrompt = NewLabel(this, Panel1, "lblDatePrompt", "Select Starting Date:", 500, 13);
  lblDatePrompt->SetVisible(false);
  auto Picker = [this](const std::string& Name, TColor Colour) {
    auto* P = new TDateTimePicker(this);
    P->SetName(Name);
    P->SetParent(Panel1);
    P->SetBounds(640, 9, 100, 21);
    P->SetColor(Colour);
    P->SetDateFormat(dfShort);
    P->DateMode = dmComboBox;
    P->Kind = dtkDate;
    P->SetVisible(false);
    return P;
  };
  dpDatePicker = Picker("dpDatePicker", clYellow);
  dpDatePicker2 = Picker("dpDatePicker2", clMoneyGreen);
  dpDatePicker->OnCloseUp = [this](TObject* S) { dpDatePickerCloseUp(S); };
  dpDatePicker2->OnCloseUp = [this](TObject* S) { dpDatePicker2CloseUp(S); };
  btnDateRange = new TButton(this);
  btnDateRange->SetName("btnDateRange");
  btnDateRange->SetParent(Panel1);
  btnDateRange->SetBounds(650, 8, 140, 24);
  btnDateRange->SetCaption("  View By Date Range");
  btnDateRange->OnClick = [this](TObject* S) { btnDateRangeClick(S); };
}

void TfrmLogForm::BuildGrids() {
  theGrid = new TxqDBGrid(this);
  theGrid->SetName("theGrid");
  theGrid->SetParent(this);
  theGrid->SetAlign(alClient);
  theGrid->ReadOnly = true;
  TStringList Columns;
  Columns.Add(FormatSelectedLine("Logon", "18", "NAME", "F", ""));
  Columns.Add(FormatSelectedLine("Situation", "19", "STATUS", "F", ""));
  Columns.Add(FormatSelectedLine("Time_Out", "21", "SIGNED  OUT", "F", ""));
  Columns.Add(FormatSelectedLine("Time_In", "21", "SIGNED  BACK  IN", "F", ""));
  Columns.Add(FormatSelectedLine("Job_Site", "48", "COMMENTS", "F", ""));
  theGrid->SetSelected(&Columns);
  theGrid->SetMemoAttributes({mSizeable, mWordWrap, mGridShow});
  // Tab from the last cell (Shift+Tab from the first) goes on to the window's other controls.
  theGrid->SetOptions({dgEditing, dgTitles, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgConfirmDelete,
                       dgCancelOnExit, dgWordWrap, dgTabExitsOnLastCol});
  TFont TitleFont;
  TitleFont.SetName("MS Sans Serif");
  TitleFont.SetHeight(-11);
  TitleFont.SetStyle(TFontStyles{fsBold});
  theGrid->SetTitleFont(&TitleFont);
  theGrid->SetTitleButtons(false);
  theGrid->SetDataSource(dm1->dseventlogTblEventLog1);

  StringGrid1 = new TStringGrid(this);
  StringGrid1->SetName("StringGrid1");
  StringGrid1->SetParent(this);
  StringGrid1->SetVisible(false);
  StringGrid1->SetFixedCols(0);
  StringGrid1->SetFixedRows(0);
  StringGrid1->SetColCount(7);
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog1->SetName("SaveDialog1");
  SaveDialog1->DefaultExt = "xlsx";
}

void TfrmLogForm::FormCreate(TObject*) {
  FPrinted = false;
  FStartDate.clear();
  FEndDate.clear();
  FPromptLeft = lblDatePrompt->Left();
}

void TfrmLogForm::FormShow(TObject*) {
  if (Screen) SetHeight(Screen->Height() - 40);
}

void TfrmLogForm::FormActivate(TObject*) {
  // Once per opening: the window is activated again after every message box and the preview.
  if (FActivated) return;
  FActivated = true;
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  if (Log->Active() && Log->RecordCount() > LogWarningRows) LogInform(SManyEntries);
  if (FPrinted) return;
  cbxEmp->SetText(SNameBoxPrompt);
  cbxEmp->Items()->Clear();
  TVmxTable* Board = dm1->eventlogTblAbrelo1;
  if (!Board->Active()) return;
  Board->First();
  while (!Board->Eof()) {
    cbxEmp->Items()->Add(Board->FieldByName("EmpName")->AsString());
    Board->Next();
  }
  Board->Close();
}

void TfrmLogForm::FormClose(TObject*, TCloseAction&) {
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  try {
    Log->SetFiltered(false);
  } catch (const Exception& E) {
    // The rows cannot be read again unfiltered (the folder went, or refuses the table): the window
    // closes all the same, and the history is closed, to be opened unfiltered the next time. The
    // condition was told where it was met, or is told by the board's next read.
    if (!IsForeseen(ClassifyFailure(E))) throw;
    Log->Close();
    Log->SetFiltered(false);
  }
  lblFilter->SetVisible(false);
  Log->SetFilter("");
}

bool TfrmLogForm::FolderAway() {
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  if (!Log->Active()) return false;
  try {
    // Read through the files the window keeps open, the rows could seem there after the folder
    // went: the read looks for the folder by its name, and fails with its condition when it went.
    Log->Refresh();
    return false;
  } catch (const EDatabaseError& E) {
    if (!IsFolderUnreachable(E)) throw;
    LogInform(EdgeText(E, TEdgeMoment::LogShown));
    return true;
  }
}

bool TfrmLogForm::ChooseRows(const std::function<void()>& Choose) {
  if (FolderAway()) return false;
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  try {
    Choose();
    return true;
  } catch (const EDatabaseError& E) {
    // The folder went while the rows were being chosen: no filter is claimed for a list that
    // could not be read.
    if (!IsFolderUnreachable(E)) throw;
    if (Log->Active() && Log->Filtered()) Log->SetFiltered(false);
    lblFilter->SetVisible(false);
    cbxEmp->SetText(SNameBoxPrompt);
    LogInform(EdgeText(E, TEdgeMoment::LogShown));
    return false;
  }
}

void TfrmLogForm::cbxEmpChange(TObject*) {
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  if (!Log->Active()) return;
  const bool Chosen = ChooseRows([&] {
    Log->SetFilter(PersonFilter(cbxEmp->Text()));
    Log->SetFiltered(true);
    Log->Last();
  });
  if (!Chosen) {
    cbxEmp->SetText(SNameBoxPrompt);
    return;
  }
  if (theGrid->CanFocus()) theGrid->SetFocus();
  theGrid->SetSelectedField(Log->FieldByName("Logon"));
  lblFilter->SetVisible(true);
}

void TfrmLogForm::ClearFilter() {
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  if (FolderAway()) return;
  if (Log->Active()) Log->SetFiltered(false);
  lblFilter->SetVisible(false);
  // The name box names nobody once the person's filter is gone.
  cbxEmp->SetText(SNameBoxPrompt);
}

void TfrmLogForm::PrintReport() {
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  if (FolderAway()) return;
  if (!Log->Active() || Log->IsEmpty()) {
    ShowMessage(SNoData);
    return;
  }
  FPrinted = true;
  ScreenCursor(crHourGlass);
  std::unique_ptr<TfrmLogsReport> Report(new TfrmLogsReport(Application));
  ScreenCursor(crDefault);
  Report->Preview();
}

void TfrmLogForm::EmptyLogs() {
  if (FolderAway()) return;
  if (!Confirmed(SEmptyWarning) || !Confirmed(SEmptyConfirm)) return;
  dm1->eventlogTblEventLog1->Close();
  try {
    dm1->sqlUpDate->Close();
    dm1->sqlUpDate->SQL()->Clear();
    dm1->sqlUpDate->SQL()->Add("Delete From EventLog");
    dm1->sqlUpDate->ExecSQL();
    LogInform(SEmptied);
  } catch (const Exception& E) {
    ScreenCursor(crDefault);
    // A condition of the folder is told by its code (the folder out of reach, the disk full, no
    // rights); only another failure sends the person to the rights.
    LogInform(IsForeseen(ClassifyFailure(E)) ? EdgeText(E, TEdgeMoment::NothingChanged) : SEmptyFailed);
  }
}

void TfrmLogForm::RepairHistoryLogs() {
  if (FolderAway()) return;
  LogInform(SRepairStart);
  dm1->DeleteBlankLogs();
  if (dm1->eventlogTblEventLog1->Active()) dm1->eventlogTblEventLog1->Refresh();
  LogInform(SRepairDone);
}

void TfrmLogForm::btnDateRangeClick(TObject*) {
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  if (FolderAway()) return;
  lblDatePrompt->SetLeft(FPromptLeft);
  if (Log->Active()) Log->SetFiltered(false);
  Log->SetFilter("");
  lblFilter->SetVisible(false);
  cbxEmp->SetText(SNameBoxPrompt);
  dpDatePicker2->SetVisible(false);
  btnDateRange->SetVisible(false);
  lblDatePrompt->SetVisible(true);
  lblDatePrompt->SetCaption("1. Select STARTING Date:");
  lblDatePrompt->Font()->SetColor(clBlack);
  dpDatePicker->SetDate(Date());
  dpDatePicker->SetVisible(true);
  LogInform(SSelectDates);
  lblDatePrompt->Font()->SetColor(clMaroon);
  // The button just hid itself: the keys go to the picker that is the next step, not to the name
  // box, whose arrows would choose a person.
  if (dpDatePicker->CanFocus()) dpDatePicker->SetFocus();
}

void TfrmLogForm::dpDatePickerCloseUp(TObject*) {
  // Closed from the keys (not by the focus leaving it): the ending picker takes them next.
  const bool HadKeys = dpDatePicker->Focused();
  FStart = dpDatePicker->Date();
  FStartDate = DateToStr(FStart);
  dpDatePicker->SetVisible(false);
  dpDatePicker2->SetDate(Date());
  dpDatePicker2->SetVisible(true);
  lblDatePrompt->SetLeft(lblDatePrompt->Left() + 12);
  lblDatePrompt->SetCaption("2. Select ENDING date:");
  lblDatePrompt->Font()->SetColor(clRed);
  if (HadKeys && dpDatePicker2->CanFocus()) dpDatePicker2->SetFocus();
}

// A date typed into a picker is ended with Enter or Tab (the picker has taken the digits that waited
// by then), as a pick from its calendar ends it: the starting date leads on to the ending picker,
// the ending date chooses the rows.
void TfrmLogForm::CMDialogKey(TMessage& M) {
  const Word Key = static_cast<Word>(M.WParam);
  const bool Plain = GetKeyState(VK_MENU) >= 0 && GetKeyState(VK_CONTROL) >= 0 && GetKeyState(VK_SHIFT) >= 0;
  if ((Key == VK_RETURN || Key == VK_TAB) && Plain) {
    for (TDateTimePicker* Picker : {dpDatePicker, dpDatePicker2}) {
      if (ActiveControl() != Picker || !Picker->Visible() || Picker->DroppedDown()) continue;
      M.Result = 1;
      if (Picker == dpDatePicker) dpDatePickerCloseUp(Picker);
      else dpDatePicker2CloseUp(Picker);
      return;
    }
  }
  TForm::CMDialogKey(M);
}

void TfrmLogForm::dpDatePicker2CloseUp(TObject*) {
  const bool HadKeys = dpDatePicker2->Focused();
  const TDateTime End = dpDatePicker2->Date();
  FEndDate = DateToStr(End + 1);
  lblDatePrompt->SetVisible(false);
  dpDatePicker2->SetVisible(false);
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  if (End >= FStart && !FStartDate.empty()) {
    const bool Chosen = !Log->Active() || ChooseRows([&] {
      Log->SetFilter(DateRangeFilter(FStart, End));
      Log->SetFiltered(true);
    });
    lblFilter->SetVisible(Chosen);
  } else {
    LogInform(SDatesReversed);
  }
  btnDateRange->SetVisible(true);
  if (HadKeys && btnDateRange->CanFocus()) btnDateRange->SetFocus();
  FStartDate.clear();
  FEndDate.clear();
}

void TfrmLogForm::FillExportGrid() {
  StringGrid1->SetRowCount(2);
  for (Integer C = 0; C < 7; ++C) {
    StringGrid1->SetCells(C, 0, ExportHeadings[C]);
    StringGrid1->SetCells(C, 1, "");
  }
}

bool TfrmLogForm::WriteExport(const std::string& FileName) {
  TVmxTable* Log = dm1->eventlogTblEventLog1;
  std::unique_ptr<TSpreadsheetWriter> Writer;
  std::unique_ptr<TfrmHistoryProgress> Progress;
  bool Stopped = false, Disabled = false;
  // Puts back what the walk took: the grid following the table, this window's commands (kept from
  // the user while the progress window lets the message loop run), the cursor.
  auto Finish = [&] {
    if (Progress) SetEnabled(true);
    Progress.reset();
    if (Disabled) Log->EnableControls();
    Disabled = false;
    ScreenCursor(crDefault);
  };
  // A log longer than a sheet is refused before anything is written (and before the long walk).
  if (Log->Active() && static_cast<size_t>(std::max<Integer>(Log->RecordCount(), 0)) +
                               static_cast<size_t>(StringGrid1->RowCount()) >
                           SpreadsheetMaxRows) {
    LogInform(SExportTooLong);
    return false;
  }
  ScreenCursor(crHourGlass);
  try {
    Writer = std::make_unique<TSpreadsheetWriter>(FileName, ExportSheetName, 7);
    std::string Cells[7];
    for (Integer R = 0; R < StringGrid1->RowCount(); ++R) {
      for (Integer C = 0; C < 7; ++C) Cells[C] = StringGrid1->Cells(C, R);
      Writer->AddRow(Cells);
    }
    if (Log->Active()) {
      // The grid on the table must not follow the walk: it would repaint at every row.
      Log->DisableControls();
      Disabled = true;
      const Integer Total = Log->RecordCount();
      if (Total >= ProgressWindowRows) {
        Progress = std::make_unique<TfrmHistoryProgress>(this, SExporting, Total);
        SetEnabled(false);
        Progress->Show();
      }
      TField* Logon = Log->FieldByName("Logon");
      TField* Out = Log->FieldByName("Time_Out");
      TField* In = Log->FieldByName("Time_In");
      TField* Situation = Log->FieldByName("Situation");
      TField* JobSite = Log->FieldByName("Job_Site");
      Integer Done = 0;
      // The dates and times as DateToStr and TimeToStr write them, into the cells' own strings
      // (no new string for each cell of a million rows).
      const std::string DateFormat = "ddddd", TimeFormat = "tt";
      // A date's text depends on its day alone (the day the formatter decodes), and neighbouring
      // rows mostly share their days: a cell whose day is the one its column wrote last keeps that
      // text.
      struct TDayWritten {
        bool Known = false;
        Integer Day = 0;
      } DayWritten[2];
      auto WriteDate = [&](std::string& Cell, int Column, TDateTime At) {
        const Integer Day = DateTimeToTimeStamp(At).Date;
        TDayWritten& W = DayWritten[Column];
        if (W.Known && W.Day == Day) return;
        DateTimeToString(Cell, DateFormat, At);
        W = {true, Day};
      };
      for (Log->First(); !Log->Eof(); Log->Next()) {
        const TDateTime OutAt = Out->AsDateTime();
        const bool Returned = !In->IsNull();
        Cells[0] = Logon->AsString();
        WriteDate(Cells[1], 0, OutAt);
        DateTimeToString(Cells[2], TimeFormat, OutAt);
        if (Returned) {
          const TDateTime InAt = In->AsDateTime();
          WriteDate(Cells[3], 1, InAt);
          DateTimeToString(Cells[4], TimeFormat, InAt);
        } else {
          Cells[3].clear();
          Cells[4].clear();
          DayWritten[1].Known = false;
        }
        Cells[5] = Situation->AsString();
        Cells[6] = JobSite->AsString();
        Writer->AddRow(Cells);
        if (Progress && !Progress->Step(++Done)) {
          Stopped = true;
          break;
        }
      }
      Log->First();
    }
    Finish();
    if (Stopped) {
      Writer->Abandon();
    } else {
      Writer->Commit();
    }
  } catch (const ESpreadsheetFull&) {
    // Rows another program added during the walk filled the sheet.
    Finish();
    Writer.reset();
    LogInform(SExportTooLong);
    return false;
  } catch (const ESpreadsheetError&) {
    Finish();
    Writer.reset();
    LogInform(SExcelFailed);
    return false;
  } catch (...) {
    Finish();
    Writer.reset();
    throw;
  }
  // A program told to end (the end of the desktop session) stops without asking anything.
  if (Stopped && !Application->Terminated()) LogInform(SExportStopped);
  return !Stopped;
}

void TfrmLogForm::ExportToExcel() {
  if (FolderAway()) return;
  FillExportGrid();
  SaveDialog1->Filter = "Excel files (*.xlsx)|*.xlsx";
  // The workbook is the user's own: offered in the user's documents, not in the shared folder the
  // program runs in.
  if (SaveDialog1->InitialDir.empty()) SaveDialog1->InitialDir = UserDocumentsFolder();
  // A cancelled dialog ends the export: nothing is written and the program stays open.
  if (!SaveDialog1->Execute()) return;
  const std::string FileName = SaveDialog1->FileName;
  if (!WriteExport(FileName)) return;
  LogInform(SExported + FileName);
  LogInform(SMustReopen);
  bCloseAfterLog = true;
  Close();
}

}  // namespace receptionist
