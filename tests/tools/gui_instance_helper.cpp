// A second program for the desktop-session tests of the window layer: the first instance of a
// program, with one form on the offscreen platform.
//
//   gui_instance_helper NAMESPACE CAPTION
//
// It registers in the window registry under NAMESPACE, shows a minimised form of class TfrmProbe
// with the caption, installs the end-of-session signals and runs the loop. It reports on standard
// output, one line each:
//   "ready"             the form is shown and registered
//   "raised"            another program brought the form to the front (it is no longer minimised)
//   "queryendsession"   the form got WM_QUERYENDSESSION (it allows the session to end)
//   "ended <code>"      the loop returned; the program then exits with status 0
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/os/InstanceRegistry.h"

namespace {

void Say(const std::string& line) {
  std::string s = line + "\n";
  ssize_t r = write(1, s.data(), s.size());
  (void)r;
}

class TfrmProbe : public TForm {
  FW_CLASS(TfrmProbe, TForm)
 public:
  explicit TfrmProbe(TComponent* Owner) : TForm(Owner) {
    FPoll = new TTimer(this);
    FPoll->SetInterval(20);
    FPoll->OnTimer = [this](TObject*) {
      if (!FRaised && WindowState() == wsNormal) {
        FRaised = true;
        Say("raised");
      }
    };
    OnQueryEndSession = [](TMessage& M) {
      Say("queryendsession");
      M.Result = 1;
    };
  }

 private:
  TTimer* FPoll;
  bool FRaised = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  SetInstanceNamespace(argv[1]);
  InitApplication();
  Application->Initialize();
  auto* form = Application->CreateForm<TfrmProbe>();
  form->SetCaption(argv[2]);
  form->SetWindowState(wsMinimized);
  Application->InstallSessionSignals();
  form->Show();
  form->HandleNeeded();
  Say("ready");
  Application->Run();
  Say("ended " + std::to_string(Application->ExitCode));
  DoneApplication();
  return 0;
}
