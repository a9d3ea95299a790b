// A small program driven from another process through the automation socket.
//
//   gui_automation_helper --automation SOCKET [--virtual-clock]
//
// One form, "frmHello": an edit "edtName", a button "btnHello" that asks "Hello <name>?" (Yes/No)
// and on Yes shows "Greeted <name>" in "lblResult", and a one-second timer counting in "lblTicks".
// It says "ready" on standard output once it serves, and "ended" when its loop returned.
#include <unistd.h>

#include <string>

#include "framework/gui/Automation.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/StdCtrls.h"

namespace {

void Say(const std::string& line) {
  std::string s = line + "\n";
  ssize_t r = write(1, s.data(), s.size());
  (void)r;
}

class TfrmHello : public TForm {
  FW_CLASS(TfrmHello, TForm)
 public:
  explicit TfrmHello(TComponent* Owner) : TForm(Owner) {
    SetName("frmHello");
    SetCaption("Hello");
    auto* edit = new TEdit(this);
    edit->SetName("edtName");
    edit->SetParent(this);
    edit->SetBounds(10, 10, 120, 21);
    auto* button = new TButton(this);
    button->SetName("btnHello");
    button->SetParent(this);
    button->SetBounds(140, 10, 75, 25);
    auto* result = new TLabel(this);
    result->SetName("lblResult");
    result->SetParent(this);
    result->SetBounds(10, 40, 200, 16);
    auto* ticks = new TLabel(this);
    ticks->SetName("lblTicks");
    ticks->SetParent(this);
    ticks->SetBounds(10, 60, 200, 16);
    button->OnClick = [edit, result](TObject*) {
      if (MessageDlg("Hello " + edit->Text() + "?", mtConfirmation, mbYesNo, 0) == mrYes)
        result->SetCaption("Greeted " + edit->Text());
    };
    auto* timer = new TTimer(this);
    timer->OnTimer = [this, ticks](TObject*) { ticks->SetCaption(std::to_string(++FTicks)); };
  }

 private:
  Integer FTicks = 0;
};

}  // namespace

int main(int argc, char** argv) {
  InitApplication();
  Application->Initialize();
  if (!TGuiDriver::ServeFromArguments(argc, argv)) return 2;
  Application->CreateForm<TfrmHello>();
  Application->MainForm()->Show();
  Say("ready");
  Application->Run();
  Say("ended");
  TGuiDriver::StopServing();
  DoneApplication();
  return 0;
}
