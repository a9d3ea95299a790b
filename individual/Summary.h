// The individual-user program's read-only board of everyone: the board table's rows in a grid,
// read again every 20 seconds, with the same views as the receptionist's board (in only, out only,
// everyone, one department by a double click on the department column) and no editing. The
// own-status screen shows it modally with its own tables closed; the board closes itself after four
// hours without use.
#pragma once

#include <functional>
#include <string>

#include "controls/grid/Xqdbgrid.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Menus.h"
#include "office/uFolderEdges.h"

namespace individual {

class TfrmSummary : public TForm {
  FW_CLASS(TfrmSummary, TForm)
 public:
  explicit TfrmSummary(TComponent* AOwner);
  ~TfrmSummary() override;

  TxqDBGrid* theGrid;
  TMainMenu* MainMenu1;
  TMenuItem *Exit1, *Top1, *Bottom1, *Views1, *WhosINonly1, *WhosOUT1, *ShowEveryone1, *ShowSelectedDeptOnly1,
      *ShowAllDepartments1, *GoToFirstName1, *GoToLastName1;
  TTimer* Timer1;
  TTimer* Timer3;

  // The out-only view is in force (the teal colours apply while the table is filtered).
  bool OutOnly() const { return FOutOnly; }

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void FormResize(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void EndSessionQuery(TMessage& Message);
  void Timer1Timer(TObject* Sender);
  void Timer3Timer(TObject* Sender);
  void theGridCalcCellColors(TObject* Sender, TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                             TBrush* ABrush);
  void theGridDblClick(TObject* Sender);
  void theGridMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void WhosINonly1Click(TObject* Sender);
  void WhosOUT1Click(TObject* Sender);
  void ShowEveryone1Click(TObject* Sender);
  void ShowSelectedDeptOnly1Click(TObject* Sender);
  void ShowAllDepartments1Click(TObject* Sender);

 private:
  void BuildMenu();
  void ReselectIndex();
  // Runs a view: hourglass and Timer1 stopped meanwhile; a failure is answered as Answered says.
  void RunView(const std::function<void()>& View);
  void FocusNames();
  // A move of the cursor failed (the grid's OnInputFailed, Top and Bottom): a folder that cannot
  // be reached, a full disk or one the user may not write keeps the rows read and is told once,
  // until a re-read reaches the folder again (true). Any other failure is left to the caller (false).
  bool MoveFailed(const Exception& E);
  // The window's one answer to a failure E (office::TFolderEdgeState::Answer): false when it is no
  // condition of the folder. Picked: a command the person chose, told also when the table is busy.
  bool Answered(const Exception& E, bool Picked);
  void GoTo(const std::function<void()>& Move);

  bool FOutOnly = true;
  // What the board told of the folder's edges.
  office::TFolderEdgeState FEdges;
  bool FDataOpen = true;
};

// The department filter of the board: the department as stored, in capitals, in small letters and
// with a capital first letter, each inside quotes with its quote characters doubled.
std::string DepartmentFilter(const std::string& Department);

}  // namespace individual
