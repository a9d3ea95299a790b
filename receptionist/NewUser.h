// The add-names dialog TfrmNewUser: one person through the three boxes of the single entry, then,
// on request, five at a time through the panel that covers the dialog. Each person becomes a board
// row with the login in upper case and the status "In". A login or a display name another board
// row already has is refused; a row the engine refuses to write (a lock, a full disk) is shown and
// not added.
#pragma once

#include <array>
#include <string>

#include "framework/gui/Buttons.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"

namespace receptionist {

// The status a newly added person starts with.
extern const char* const NewPersonStatus;

// The refusal of a display name another board row already has (the history rows go by display
// name, so two people of one name would share them).
extern const char* const SDuplicateDisplayName;

// Whether a stored board row has Value in Field (compared without case), read through a table component of its own so that the board's filter, order and
// current row stay as they are.
bool BoardValueTaken(const std::string& Field, const std::string& Value);

class TfrmNewUser : public TForm {
  FW_CLASS(TfrmNewUser, TForm)
 public:
  explicit TfrmNewUser(TComponent* AOwner);

  TEdit *empname, *emplogon, *empDept;
  TBitBtn *BitBtn1, *BitBtn2;
  TPanel* Panel1;
  // Edit1 to Edit15: five rows of display name, login and department.
  std::array<TEdit*, 15> Edits{};
  TBitBtn *BitBtn3, *BitBtn4;

  void FormShow(TObject* Sender);
  void FormActivate(TObject* Sender);
  void AddTheEmployee();
  void PanelAccept();
  // Appends one person and posts; false (after its message) when the person was not added: a login
  // or a display name another row has, or a row the engine refused.
  bool ProcessTheUser(const std::string& Name, const std::string& Login, const std::string& Dept);
  bool IgnoreNextEnter() const { return FIgnoreEnter; }

 private:
  void BuildSingleEntry();
  void BuildPanel();
  void EditKeyUp(TEdit* Edit, Word Key);
  bool FIgnoreEnter = false;
  // The box the last Enter was pressed in (its release moves on only there).
  TEdit* FEnterDownIn = nullptr;
  void EditKeyDown(TEdit* Edit, Word Key);
  // Set by a refused row of the panel: the dialog closes once the rows are processed.
  bool FCloseRequested = false;
  // Set when ProcessTheUser refused the display name (the box to correct is the name's).
  bool FNameTaken = false;
};

}  // namespace receptionist
