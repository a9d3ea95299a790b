// The history-log window TfrmLogForm: every history row in a read-only grid, filtered by person or
// by a range of days, printed as a report, exported to a spreadsheet workbook, emptied, and cleared
// of rows without a name. The History Logs command of the board opens the history and board tables
// on the second database, shows this window modally and closes them after it.
#pragma once

#include <chrono>
#include <functional>

#include <string>

#include "controls/grid/Xqdbgrid.h"
#include "framework/gui/ComCtrls.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/Menus.h"
#include "framework/gui/StdCtrls.h"
#include "reports/output/OlmMeter.h"

namespace receptionist {

// The row count above which the window advises emptying the log.
constexpr Integer LogWarningRows = 8000;
// The sheet the export writes.
extern const char* const ExportSheetName;

// The filter of the rows whose Time_Out lies from the start of day Start up to midnight at the end of
// day End, with the dates in the short date format of the framework's settings (which the engine's
// filter reads them in).
std::string DateRangeFilter(TDateTime Start, TDateTime End);
// The filter of one person's rows.
std::string PersonFilter(const std::string& Name);

// Writes the cells of Grid (row by row, column by column) to FileName as a workbook of one sheet
// named SheetName; false after the message when the file cannot be written.
bool ExportGridToExcel(TStringGrid* Grid, const std::string& SheetName, const std::string& FileName);

// The row count from which an operation over the history shows its progress window: a fraction of
// a second on a local disk, but on the office's shared network folder it can take seconds.
constexpr Integer ProgressWindowRows = 2000;

// The window a long operation over the history shows while it walks the rows: what it does, how
// many rows of how many are done, a meter and a Stop button. The operation calls Step as it goes,
// which also lets the message loop run (so the Stop button is heard), and ends early once Stopped.
// Closing the window asks to stop as the button does.
class TfrmHistoryProgress : public TForm {
  FW_CLASS(TfrmHistoryProgress, TForm)
 public:
  TfrmHistoryProgress(TComponent* AOwner, const std::string& What, Integer Total);

  TLabel *lblWhat, *lblCount;
  TOlmMeter* Meter;
  TButton* btnStop;

  // Done rows of the total so far; shows them and runs the message loop every so many rows (the
  // first time at once, then at most every tenth of a second: a repaint costs as much as hundreds
  // of rows). False once the operation is to stop.
  bool Step(Integer Done);
  bool Stopped() const { return FStopped; }

 private:
  void ShowCount(Integer Done);
  Integer FTotal;
  bool FStopped = false;
  bool FTurned = false;
  std::chrono::steady_clock::time_point FLastTurn;
};

class TfrmLogForm : public TForm {
  FW_CLASS(TfrmLogForm, TForm)
 public:
  explicit TfrmLogForm(TComponent* AOwner);

  TMainMenu* MainMenu1;
  TMenuItem *Close1, *ools1, *EmptyDatabase1, *N1, *ExportToExcel1, *N2, *RepairHistoryLogs1, *ResetList1,
      *PrintReport1;
  TPanel* Panel1;
  TLabel *Label1, *lblFilter, *lblDatePrompt;
  TComboBox* cbxEmp;
  TDateTimePicker *dpDatePicker, *dpDatePicker2;
  TButton* btnDateRange;
  TxqDBGrid* theGrid;
  TStringGrid* StringGrid1;
  TSaveDialog* SaveDialog1;

  bool Printed() const { return FPrinted; }

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void cbxEmpChange(TObject* Sender);
  void ClearFilter();
  void PrintReport();
  void EmptyLogs();
  void RepairHistoryLogs();
  void ExportToExcel();
  void btnDateRangeClick(TObject* Sender);
  void dpDatePickerCloseUp(TObject* Sender);
  void dpDatePicker2CloseUp(TObject* Sender);
  void CMDialogKey(TMessage& M) override;

 private:
  void BuildMenu();
  void BuildTopPanel();
  void BuildGrids();
  // Fills StringGrid1 with the headings and the empty row that start the export.
  void FillExportGrid();
  // Writes the headings, the empty row and one row per history row shown to FileName, straight from
  // the table; false when the file was not written (after saying why: it could not be, or the
  // export was stopped, which leaves no file).
  bool WriteExport(const std::string& FileName);
  // Before a command works on the rows, the history is read again: with its folder out of reach
  // (moved, renamed, its share lost) that read fails with the condition's code, the user is told
  // so in one box (true), the window keeps the rows it showed and the command reads nothing more.
  // Any other failure goes on to the program's handler.
  bool FolderAway();
  // Choose sets the rows the window shows (a filter); false when the folder could not be reached,
  // told, with no filter claimed.
  bool ChooseRows(const std::function<void()>& Choose);
  bool FPrinted = false;
  // The name list is filled and the size warning given once per opening of the window.
  bool FActivated = false;
  std::string FStartDate, FEndDate;
  TDateTime FStart = 0;
  Integer FPromptLeft = 0;
};

}  // namespace receptionist
