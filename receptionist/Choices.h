// The event-title editor TfrmChoices: the nine event titles of Choices.dat in a grid, typed over in
// place. The nine rows stay nine: an insert or a delete the grid starts is refused, and so is an
// empty title. The board takes the new titles when the editor closes.
#pragma once

#include "controls/grid/Xqdbgrid.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Menus.h"

namespace receptionist {

class TfrmChoices : public TForm {
  FW_CLASS(TfrmChoices, TForm)
 public:
  explicit TfrmChoices(TComponent* AOwner);
  ~TfrmChoices() override;

  TMainMenu* MainMenu1;
  TMenuItem* Exit1;
  TxqDBGrid* theGrid;
  TPanel* Panel1;

  void FormCreate(TObject* Sender);
  void FormActivate(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void theGridCalcCellColors(TObject* Sender, TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                             TBrush* ABrush);

 private:
  TDataSetNotifyEvent FOldBeforePost, FOldBeforeDelete;
};

}  // namespace receptionist
