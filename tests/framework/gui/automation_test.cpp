// A small demonstration program driven end to end through the automation seam, as a scripted run
// of one of the system's programs would be: components addressed by owner path, a menu clicked and
// its shortcut pressed, text typed, message boxes answered, a modal form worked from inside its own
// loop while the clock moves, and the result read back from the screen.
#include "GuiTestSupport.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Menus.h"
#include "framework/gui/StdCtrls.h"

namespace {

class TfrmDetails : public TForm {
  FW_CLASS(TfrmDetails, TForm)
 public:
  explicit TfrmDetails(TComponent* Owner) : TForm(Owner) {
    SetName("frmDetails");
    SetCaption("Details");
    SetBorderStyle(bsDialog);
    SetClientWidth(200);
    SetClientHeight(80);
    btnOK = new TButton(this);
    btnOK->SetName("btnOK");
    btnOK->SetParent(this);
    btnOK->SetCaption("OK");
    btnOK->SetBounds(10, 40, 75, 25);
    btnOK->SetDefault(true);
    btnOK->ModalResult = mrOk;
    btnCancel = new TButton(this);
    btnCancel->SetName("btnCancel");
    btnCancel->SetParent(this);
    btnCancel->SetCaption("Cancel");
    btnCancel->SetBounds(100, 40, 75, 25);
    btnCancel->Cancel = true;
    btnCancel->ModalResult = mrCancel;
  }
  TButton* btnOK;
  TButton* btnCancel;
};

class TfrmDemo : public TForm {
  FW_CLASS(TfrmDemo, TForm)
 public:
  explicit TfrmDemo(TComponent* Owner) : TForm(Owner) {
    SetName("frmDemo");
    SetCaption("Demo");
    SetClientWidth(300);
    SetClientHeight(160);

    mnuMain = new TMainMenu(this);
    mnuMain->SetName("mnuMain");
    auto* file = Item(mnuMain->Items(), "mnuFile", "&File");
    mnuGreet = Item(file, "mnuGreet", "&Greet");
    mnuGreet->ShortCut = ShortCut(VK_F4, {});
    mnuGreet->OnClick = [this](TObject*) { Greet(); };
    SetMenu(mnuMain);

    edtName = new TEdit(this);
    edtName->SetName("edtName");
    edtName->SetParent(this);
    edtName->SetBounds(10, 10, 150, 21);
    edtName->SetTabOrder(0);

    btnDetails = new TButton(this);
    btnDetails->SetName("btnDetails");
    btnDetails->SetParent(this);
    btnDetails->SetCaption("Details...");
    btnDetails->SetBounds(170, 10, 90, 25);
    btnDetails->OnClick = [this](TObject*) {
      TfrmDetails dlg(this);
      Integer r = dlg.ShowModal();
      lblResult->SetCaption(r == mrOk ? "Details: OK" : "Details: Cancel");
    };

    lblResult = new TLabel(this);
    lblResult->SetName("lblResult");
    lblResult->SetParent(this);
    lblResult->SetBounds(10, 50, 200, 16);

    lblTicks = new TLabel(this);
    lblTicks->SetName("lblTicks");
    lblTicks->SetParent(this);
    lblTicks->SetBounds(10, 70, 200, 16);

    pnlSwatch = new TPanel(this);
    pnlSwatch->SetName("pnlSwatch");
    pnlSwatch->SetParent(this);
    pnlSwatch->SetBounds(10, 100, 60, 40);
    pnlSwatch->SetBevelOuter(bvNone);
    pnlSwatch->SetColor(clRed);

    tmrClock = new TTimer(this);
    tmrClock->SetName("tmrClock");
    tmrClock->SetInterval(1000);
    tmrClock->OnTimer = [this](TObject*) { lblTicks->SetCaption("Ticks: " + std::to_string(++FTicks)); };
  }

  void Greet() {
    if (MessageDlg("Greet " + edtName->Text() + "?", mtConfirmation, mbYesNo, 0) == mrYes)
      lblResult->SetCaption("Hello, " + edtName->Text());
  }

  TMainMenu* mnuMain;
  TMenuItem* mnuGreet;
  TEdit* edtName;
  TButton* btnDetails;
  TLabel* lblResult;
  TLabel* lblTicks;
  TPanel* pnlSwatch;
  TTimer* tmrClock;

 private:
  TMenuItem* Item(TMenuItem* Parent, const std::string& Name, const std::string& Caption) {
    auto* i = new TMenuItem(this);
    i->SetName(Name);
    i->Caption = Caption;
    Parent->Add(i);
    return i;
  }
  Integer FTicks = 0;
};

using AutomationTest = GuiTest;

// Queues Step to run inside the loop of the next modal form (it waits, re-queued, until one runs).
void WhenModal(std::function<void()> Step) {
  TGuiDriver::RunInLoop([Step] {
    if (TGuiDriver::ModalStack().empty()) WhenModal(Step);
    else Step();
  });
}

TEST_F(AutomationTest, DemonstrationFormDrivenEndToEnd) {
  Application->Title = "Demo";
  Application->CreateForm<TfrmDemo>()->Show();
  TGuiDriver::WaitIdle();

  // Addressed by owner path, whatever the parent.
  auto* edit = TGuiDriver::Get<TEdit>("frmDemo.edtName");
  auto* result = TGuiDriver::Get<TLabel>("frmDemo.lblResult");
  EXPECT_EQ(TGuiDriver::Find("frmDemo.nothing"), nullptr);
  EXPECT_THROW(TGuiDriver::Get<TButton>("frmDemo.edtName"), Exception);

  // Text typed into the focused edit, character by character.
  TGuiDriver::Click(edit);
  EXPECT_TRUE(edit->Focused());
  TGuiDriver::TypeText("Ann Lee");
  EXPECT_EQ(edit->Text(), "Ann Lee");

  // The menu by its captions, and the confirmation answered.
  auto* form = TGuiDriver::Get<TfrmDemo>("frmDemo");
  TMenuItem* greet = TGuiDriver::FindMenuItem(form->Menu(), "File|Greet");
  ASSERT_EQ(greet, TGuiDriver::FindMenuItem(form->Menu(), "mnuFile|mnuGreet"));
  Dialogs->Expect("Greet Ann Lee?", mrYes);
  TGuiDriver::ClickMenu(greet);
  EXPECT_EQ(result->Caption(), "Hello, Ann Lee");

  // A disabled item does nothing; the shortcut reaches it through the key path while enabled.
  greet->Enabled = false;
  TGuiDriver::ClickMenu(greet);
  TGuiDriver::PressKey(VK_F4);
  EXPECT_EQ(Dialogs->Transcript().size(), 1u);
  greet->Enabled = true;
  Dialogs->Expect("Greet *?", mrNo);
  result->SetCaption("");
  TGuiDriver::PressKey(VK_F4);
  EXPECT_EQ(result->Caption(), "");
  EXPECT_EQ(Dialogs->Transcript().size(), 2u);

  // A modal form worked from inside its loop: the main form's timer keeps ticking meanwhile, and
  // Enter clicks the default button.
  bool ranInside = false;
  WhenModal([&] {
    ranInside = true;
    std::vector<TCustomForm*> stack = TGuiDriver::ModalStack();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0]->Name(), "frmDetails");
    EXPECT_EQ(Screen->ActiveForm(), stack[0]);
    TGuiDriver::Advance(3500);
    EXPECT_EQ(TGuiDriver::Get<TLabel>("frmDemo.lblTicks")->Caption(), "Ticks: 3");
    TGuiDriver::PressKey(VK_RETURN);
  });
  TGuiDriver::Click(TGuiDriver::Get<TButton>("frmDemo.btnDetails"));
  EXPECT_TRUE(ranInside);
  EXPECT_TRUE(TGuiDriver::ModalStack().empty());
  EXPECT_EQ(result->Caption(), "Details: OK");
  EXPECT_EQ(Screen->ActiveForm(), form);

  // Escape answers the cancel button.
  WhenModal([] { TGuiDriver::PressKey(VK_ESCAPE); });
  TGuiDriver::Click(TGuiDriver::Get<TButton>("frmDemo.btnDetails"));
  EXPECT_EQ(result->Caption(), "Details: Cancel");

  // The screen as a picture.
  std::vector<Byte> png = TGuiDriver::Grab(form);
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  auto* swatch = TGuiDriver::Get<TPanel>("frmDemo.pnlSwatch");
  EXPECT_EQ(TGuiDriver::PixelAt(form, swatch->Left() + 30, swatch->Top() + 20), static_cast<COLORREF>(clRed));
  // The tick counter and the result are on the screen, each label as large as its text.
  TGuiDriver::TPixels shown = TGuiDriver::GrabPixels(form);
  for (const char* name : {"frmDemo.lblTicks", "frmDemo.lblResult"}) {
    SCOPED_TRACE(name);
    auto* label = TGuiDriver::Get<TLabel>(name);
    form->Canvas()->Font()->Assign(label->Font());
    EXPECT_EQ(label->Width(), form->Canvas()->TextWidth(label->Caption()));
    EXPECT_GT(CountNear(shown, label->BoundsRect(), ColorToRGB(clWindowText)), 10);
  }

  EXPECT_TRUE(Dialogs->Failures().empty());
  EXPECT_EQ(Dialogs->Pending(), 0u);
  EXPECT_TRUE(Application->ExceptionLog.empty());
}

}  // namespace
