// The name editor TfrmEditNames: the board's display names in a grid, typed over in place (the
// login names are shown but read-only). The history log is kept by display name, so a rename also
// renames that person's history rows, and an open absence stays that person's. A name another board
// row has, or an empty name, is refused.
#pragma once

#include <string>

#include "controls/common/Xqdatsrc.h"
#include "controls/grid/Xqdbgrid.h"
#include "engine/dataset/VmxQuery.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"

namespace receptionist {

class TfrmEditNames : public TForm {
  FW_CLASS(TfrmEditNames, TForm)
 public:
  explicit TfrmEditNames(TComponent* AOwner);
  ~TfrmEditNames() override;

  TxqDBGrid* xqDBGrid1;
  TxqDataSource* dsEditNames;
  TBitBtn* BitBtn1;
  TEdit* Edit1;
  TVmxQuery* sqlRenameHistory;

  void FormClose(TObject* Sender, TCloseAction& Action);
  void xqDBGrid1CalcCellColors(TObject* Sender, TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                               TBrush* ABrush);

 private:
  void BoardBeforeEdit(TDataSet* DataSet);
  void BoardBeforePost(TDataSet* DataSet);
  void BoardAfterPost(TDataSet* DataSet);
  // The board's own handlers, put back when the editor goes.
  TDataSetNotifyEvent FOldBeforeEdit, FOldBeforePost, FOldAfterPost;
  // The display name of the row being edited as it was stored, and the rename the last post made.
  std::string FEditedName, FRenameFrom, FRenameTo;
};

}  // namespace receptionist
