/*
 * Collects new people for the board, first one person through three boxes, then up to five at a
 * time on a panel that covers them. The constructor builds both parts, and the panel stays hidden
 * until AddTheEmployee has posted a person and the user asks for more. AddTheEmployee and
 * PanelAccept hand their texts to ProcessTheUser, which refuses duplicates, writes the row through
 * the table of dm1 and shows its own message on failure. Enter moves between boxes, so EditKeyDown
 * and EditKeyUp share FEnterDownIn and FIgnoreEnter to decide which release counts.
 */
#include "receptionist/NewUser.h"

#include <initializer_list>
#include <memory>

#include "framework/gui/Dialogs.h"
#include "framework/rtl/SysUtils.h"
#include "receptionist/MainForm.h"
#include "receptionist/uDataModule.h"
#include "receptionist/uFormParts.h"
#include "office/uModuleComponents.h"

namespace receptionist {

const char* const NewPersonStatus = "In";
const char* const SDuplicateDisplayName =
    "This name has already been entered!  You can not have two employees with the same display name !";

namespace {

const char* const SCompleteAll = "Please complete all entries !";
const char* const SAllCorrect = "Is everything correct ?";
const char* const SAddMore = "Do you wish to add more names ?";
const char* const SLoginsCorrect = "Is everyone's Login ID correct ?";
const char* const SPanelError = "An error has occured .. returning to main screen";
const char* const SDuplicateLogon =
    "This Logon name has already been entered!  You can not have duplicate logon names !";
const char* const SEnterHint = "Press your <Enter> key after making entry !";
// Indexed by the panel's row counted from 0, so there must be one text for each row PanelAccept
// walks.
const char* const SSkipped[5] = {"Skipping first entry .. no login ID was entered",
                                 "Skipping second individual's name .. no login ID was entered",
                                 "Skipping third employee's name .. no login ID was entered",
                                 "Skipping fourth individual's name .. no login ID was entered",
                                 "Skipping fifth employee's name .. no login ID was entered"};

// Only Yes confirms; a box dismissed in another way counts as a refusal.
bool NewUserConfirmed(const std::string& Question) { return MessageDlg(Question, mtConfirmation, mbYesNo, 0) == mrYes; }

}  // namespace

// Value is looked up as given, so ProcessTheUser trims it first. If Open or Locate throws, the
// unique_ptr still frees the table and the exception travels on to the caller.
bool BoardValueTaken(const std::string& Field, const std::string& Value) {
  std::unique_ptr<TVmxTable> T(NewTable(nullptr, "tblBoardValues", "VmxDatabase1_1", "Abrelo.dat"));
  T->Open();
  const bool Found = T->Locate(Field, Variant(Value), TLocateOptions{loCaseInsensitive});
  T->Close();
  return Found;
}

TfrmNewUser::TfrmNewUser(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmNewUser");
  SetCaption("Adding New Name ...");
  BorderIcons = {};
  Position = poScreenCenter;
  CloseOnEscape = true;
  SetClientWidth(498);
  SetClientHeight(365);
  SetFormFont(this, "Arial", -12, false);
  BuildSingleEntry();
  BuildPanel();
  OnShow = [this](TObject* S) { FormShow(S); };
  OnActivate = [this](TObject* S) { FormActivate(S); };
}

void TfrmNewUser::BuildSingleEntry() {
  NewLabel(this, this, "Label1", "1.    Employee  Name  To  Be  Displayed :", 16, 12);
  NewLabel(this, this, "Label2", "( examples:  Torben Quillane   or   Quillane, Torben   or   Torben Quillane-414 )", 36,
           30);
  empname = NewEdit(this, this, "empname", 36, 50, 220, 22);
  NewLabel(this, this, "Label3", "2.    Employee's Network 'Login ID' :", 16, 90);
  NewLabel(this, this, "Label4", "( example:  TQUILLANE )", 36, 108);
  emplogon = NewEdit(this, this, "emplogon", 36, 128, 220, 22, ecUpperCase);
  auto* Note = NewLabel(this, this, "Label5",
                        "Ask your network administrator if you are unsure!   If entered incorrectly the program will "
                        "not be able to find this user!",
                        36, 154, 440, 32);
  Note->SetWordWrap(true);
  NewLabel(this, this, "Label6", "3.    Department or Group (optional) :", 16, 200);
  NewLabel(this, this, "Label7", "( example:  Sales )", 36, 218);
  // The last number limits the length of the entry. BuildPanel repeats the limits 22, 22 and 10 in
  // Lengths, so a change here belongs there too.
  empDept = NewEdit(this, this, "empDept", 36, 238, 120, 10);
  BitBtn1 = NewBitBtn(this, this, "BitBtn1", " &Accept", 100, 300);
  BitBtn2 = NewBitBtn(this, this, "BitBtn2", "  &Cancel", 280, 300);
  BitBtn1->OnClick = [this](TObject*) { AddTheEmployee(); };
  BitBtn2->OnClick = [this](TObject*) { Close(); };
  // Each handler captures its own E by value, because the loop variable is gone by the time a key
  // arrives.
  for (TEdit* E : {empname, emplogon, empDept}) {
    E->OnKeyDown = [this, E](TObject*, Word& Key, TShiftState) { EditKeyDown(E, Key); };
    E->OnKeyUp = [this, E](TObject*, Word& Key, TShiftState) { EditKeyUp(E, Key); };
  }
}

void TfrmNewUser::BuildPanel() {
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetAlign(alClient);
  Panel1->SetCaption("");
  Panel1->SetVisible(false);
  auto* Heading = NewLabel(this, Panel1, "lblAddFive", "Add 5 More Employees Here !", 16, 10);
  SetFormFont(Heading, "Arial", -16, true);
  NewLabel(this, Panel1, "lblPressEnter", "Press your  <Enter>  key or  <Tab>  key after each entry !", 16, 36);
  // Alt and a heading's underlined letter go to that column's box in the first row.
  TLabel* Headings[3] = {NewLabel(this, Panel1, "lblDisplayName", "&Display Name", 56, 64),
                         NewLabel(this, Panel1, "lblLoginID", "Network &Login ID", 236, 64),
                         NewLabel(this, Panel1, "lblDepartment", "De&partment", 396, 64)};
  // The boxes are numbered row by row, which PanelAccept relies on when it reads Row * 3, + 1 and
  // + 2. The login of the third person has Row 2 and Col 1, so it is Edits[7], is named Edit8 and
  // sits at top 84 + 2 * 34 = 152.
  for (Integer Row = 0; Row < 5; ++Row) {
    const Integer Top = 84 + Row * 34;
    NewLabel(this, Panel1, "lblRow" + std::to_string(Row + 1), " " + std::to_string(Row + 1) + " > ", 16, Top + 3);
    const Integer Lefts[3] = {56, 236, 396}, Widths[3] = {170, 150, 90}, Lengths[3] = {22, 22, 10};
    for (Integer Col = 0; Col < 3; ++Col) {
      const Integer I = Row * 3 + Col;
      TEdit* E = NewEdit(this, Panel1, "Edit" + std::to_string(I + 1), Lefts[Col], Top, Widths[Col], Lengths[Col],
                         Col == 1 ? ecUpperCase : ecNormal);
      if (Row == 0) {
        E->Hint = SEnterHint;
        E->SetShowHint(true);
      }
      E->OnEnter = [E](TObject*) { E->SetColor(clYellow); };
      E->OnExit = [E](TObject*) { E->SetColor(clWhite); };
      E->OnKeyDown = [this, E](TObject*, Word& Key, TShiftState) { EditKeyDown(E, Key); };
      E->OnKeyUp = [this, E](TObject*, Word& Key, TShiftState) { EditKeyUp(E, Key); };
      Edits[static_cast<size_t>(I)] = E;
      if (Row == 0) Headings[Col]->FocusControl = E;
    }
  }
  BitBtn3 = NewBitBtn(this, Panel1, "BitBtn3", "  &Accept", 100, 270);
  BitBtn4 = NewBitBtn(this, Panel1, "BitBtn4", "  &Cancel", 280, 270);
  BitBtn3->OnClick = [this](TObject*) { PanelAccept(); };
  BitBtn4->OnClick = [this](TObject*) { Close(); };
}

// Armed at each showing, long before the panel may appear; EditKeyUp disarms it at the first key
// release it handles in Edits[0].
void TfrmNewUser::FormShow(TObject*) { FIgnoreEnter = true; }

// Once the panel is up, empname is hidden beneath it, so the focus is left where it is.
void TfrmNewUser::FormActivate(TObject*) {
  if (!Panel1->Visible() && empname->CanFocus()) empname->SetFocus();
}

void TfrmNewUser::EditKeyDown(TEdit* Edit, Word Key) {
  if (Key == VK_RETURN) FEnterDownIn = Edit;
}

void TfrmNewUser::EditKeyUp(TEdit* Edit, Word Key) {
  // Only an Enter pressed in this box moves on: the release of the Enter that chose the menu
  // command or answered the message box before it arrives here too, and must leave the focus in the
  // name box.
  if (Key == VK_RETURN) {
    const bool Pressed = FEnterDownIn == Edit;
    // Forgotten before the early return as well, so one press can move the focus once at most.
    FEnterDownIn = nullptr;
    if (!Pressed) return;
  }
  if (Edit == Edits[0]) {
    // The flag is spent by the release of any key here, not just Enter. Typing "A" first clears it
    // and the following Enter moves on, while an Enter in the still untouched box is swallowed
    // once and the second one moves.
    const bool Ignore = FIgnoreEnter;
    FIgnoreEnter = false;
    if (Ignore && Key == VK_RETURN) return;
  }
  if (Key != VK_RETURN) return;
  TWinControl* Next = nullptr;
  if (Edit == empname) {
    Next = emplogon;
  } else if (Edit == emplogon) {
    Next = empDept;
  } else {
    // Enter walks the panel in index order: from Edits[2], a department, to Edits[3], the next
    // row's name, and from Edits[14] to the Accept button.
    for (size_t I = 0; I < Edits.size(); ++I)
      if (Edits[I] == Edit) Next = I + 1 < Edits.size() ? static_cast<TWinControl*>(Edits[I + 1]) : BitBtn3;
  }
  if (Next && Next->CanFocus()) Next->SetFocus();
}

bool TfrmNewUser::ProcessTheUser(const std::string& Name, const std::string& Login, const std::string& Dept) {
  const std::string Logon = Trim(AnsiUpperCase(Login));
  // Cleared on every call, since AddTheEmployee reads it after a refusal and would otherwise act
  // on an earlier result.
  FNameTaken = false;
  TVmxTable* Board = dm1->mainTblAbrelo1;
  try {
    // The login is checked first, so when both values are taken the login is the one reported and
    // FNameTaken stays false. Both checks come before Append, so a refused person never puts the
    // board table into insert state.
    if (BoardValueTaken("Logon", Logon)) {
      MessageDlg(SDuplicateLogon, mtError, mbOK, 0);
      return false;
    }
    if (BoardValueTaken("EmpName", Trim(Name))) {
      FNameTaken = true;
      MessageDlg(SDuplicateDisplayName, mtError, mbOK, 0);
      return false;
    }
    // From here to Post the table is in insert state, and the handler below cancels a row that
    // fails on the way. An exception from the two lookups comes earlier and finds no insert to
    // cancel.
    Board->Append();
    Board->FieldByName("Logon")->SetAsString(Logon);
    Board->FieldByName("EmpName")->SetAsString(Trim(Name));
    // The caption of the main form's IN1 is used as the status, so the row matches what that form
    // shows; NewPersonStatus stands in when there is no main form.
    Board->FieldByName("Situation")->SetAsString(frmSummary ? frmSummary->IN1->Caption : NewPersonStatus);
    Board->FieldByName("Back_At")->SetAsString("");
    // The department is stored in the field AM_PM.
    Board->FieldByName("AM_PM")->SetAsString(Trim(Dept));
    Board->FieldByName("Return_Date")->Clear();
    Board->Post();
  } catch (const Exception& E) {
    // The row is not added; the program goes on (a folder that cannot be reached as well: the
    // board reads on by itself once it is back). A full disk, a folder the user may not write and
    // one gone are named as such: nothing is damaged, and the name can be added once they clear.
    if (Board->State() == dsInsert) Board->Cancel();
    MessageDlg(EdgeText(E, TEdgeMoment::NothingChanged), mtError, mbOK, 0);
    return false;
  }
  return true;
}

void TfrmNewUser::AddTheEmployee() {
  // A name or login of blanks only is no name: it would put a nameless row on the board.
  if (Trim(empname->Text()).empty() || Trim(emplogon->Text()).empty()) {
    MessageDlg(SCompleteAll, mtInformation, mbOK, 0);
    if (empname->CanFocus()) empname->SetFocus();
    return;
  }
  if (!NewUserConfirmed(SAllCorrect)) return;
  // By now the user has confirmed the entries; ProcessTheUser has already explained any failure,
  // so no second message is shown here.
  if (!ProcessTheUser(empname->Text(), emplogon->Text(), empDept->Text())) {
    // Nothing typed is lost: the entries stay for a correction.
    TEdit* Refused = FNameTaken ? empname : emplogon;
    if (Refused->CanFocus()) Refused->SetFocus();
    return;
  }
  if (NewUserConfirmed(SAddMore)) {
    // The single entry under the panel goes out of the keys' way: its buttons' access keys are
    // the panel's, and Tab stays on the panel.
    for (TControl* C : std::initializer_list<TControl*>{empname, emplogon, empDept, BitBtn1, BitBtn2})
      C->SetVisible(false);
    // Made visible before the focus is set, because CanFocus is false for a box on a hidden panel.
    Panel1->SetVisible(true);
    Panel1->BringToFront();
    if (Edits[0]->CanFocus()) Edits[0]->SetFocus();
  } else {
    Close();
  }
}

// Handles the five rows one after another. Each is posted before the next is checked, so a login
// typed in two rows is accepted for the first and refused for the second.
void TfrmNewUser::PanelAccept() {
  if (!NewUserConfirmed(SLoginsCorrect)) {
    if (Edits[0]->CanFocus()) Edits[0]->SetFocus();
    return;
  }
  FCloseRequested = false;
  for (size_t Row = 0; Row < 5; ++Row) {
    const std::string Name = Edits[Row * 3]->Text(), Login = Edits[Row * 3 + 1]->Text();
    const std::string Dept = Edits[Row * 3 + 2]->Text();
    // A row without a name counts as unused and is passed over silently, whatever its other two
    // boxes hold.
    if (Trim(Name).empty()) continue;
    if (Trim(Login).empty()) {
      MessageDlg(SSkipped[Row], mtInformation, mbOK, 0);
      continue;
    }
    // A refused row does not stop the loop: if row 2 fails, rows 3 to 5 are still tried and row 1
    // stays on the board. Closing waits until all of them are done.
    if (!ProcessTheUser(Name, Login, Dept)) {
      MessageDlg(SPanelError, mtInformation, mbOK, 0);
      FCloseRequested = true;
    }
  }
  if (FCloseRequested) {
    Close();
    return;
  }
  if (NewUserConfirmed(SAddMore)) {
    // Armed again for the next round, as the panel starts over with empty boxes and the focus in
    // the first one.
    FIgnoreEnter = true;
    for (TEdit* E : Edits) E->SetText("");
    if (Edits[0]->CanFocus()) Edits[0]->SetFocus();
  } else {
    Close();
  }
}

}  // namespace receptionist
