#include "framework/gui/Forms.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <QWindow>

#include "framework/gui/AppInternal.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/StdCtrls.h"
#include "tests/framework/gui/GuiTestSupport.h"

namespace {

class FormsTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Main = Application->CreateForm<TForm>();
    Main->SetName("frmMain");
    A = new TLogControl(Main, &Log);
    A->SetName("a");
    A->SetBounds(0, 0, 50, 20);
    A->SetParent(Main);
    Main->Show();
    TGuiDriver::WaitIdle();
    Log.clear();
  }
  TForm* NewDialog(const std::string& Name) {
    auto* d = new TForm(Application);
    d->SetName(Name);
    return d;
  }
  TForm* Main = nullptr;
  TLogControl* A = nullptr;
};

TEST_F(FormsTest, ModalLoopsKeepTimersAndPostedMessagesRunning) {
  EXPECT_EQ(Application->MainForm(), Main);
  int activations = 0;
  Main->OnActivate = [&](TObject*) { ++activations; };
  SetTimer(A->Handle(), 1, 100, nullptr);
  TForm* dlg = NewDialog("dlgA");
  TForm* inner = NewDialog("dlgB");
  std::vector<std::vector<TCustomForm*>> stacks;
  TGuiDriver::RunInLoop([&] {
    stacks.push_back(TGuiDriver::ModalStack());
    EXPECT_FALSE(Main->Enabled());
    PostMessage(A->Handle(), WM_USER + 1, 0, 0);
    TGuiDriver::Advance(250);  // two ticks, inside the modal loop
    // A second modal level: its loop runs timers and posted messages too.
    TGuiDriver::RunInLoop([&] {
      stacks.push_back(TGuiDriver::ModalStack());
      PostMessage(A->Handle(), WM_USER + 2, 0, 0);
      TGuiDriver::Advance(100);
      TGuiDriver::CloseModal(mrYes);
    });
    Log.push_back("inner returned " + std::to_string(inner->ShowModal()));
    TGuiDriver::CloseModal(mrOk);
  });
  EXPECT_EQ(dlg->ShowModal(), mrOk);
  std::erase_if(Log, [](const std::string& s) { return s.find("FOCUS") != std::string::npos; });
  EXPECT_EQ(Log, (std::vector<std::string>{"a:WM_TIMER", "a:WM_TIMER", "a:USER1", "a:WM_TIMER", "a:USER2",
                                           "inner returned 6"}));
  ASSERT_EQ(stacks.size(), 2u);
  EXPECT_EQ(stacks[0], (std::vector<TCustomForm*>{dlg}));
  EXPECT_EQ(stacks[1], (std::vector<TCustomForm*>{dlg, inner}));
  EXPECT_TRUE(TGuiDriver::ModalStack().empty());
  EXPECT_TRUE(Main->Enabled());
  EXPECT_FALSE(dlg->Visible());
  // The main form is the active form again, and says so.
  EXPECT_EQ(Screen->ActiveForm(), Main);
  EXPECT_EQ(activations, 1);
}

TEST_F(FormsTest, CloseDuringShowModalAnswersCancelAndCloseQueryMayRefuse) {
  TForm* dlg = NewDialog("dlg");
  bool allow = false;
  int queries = 0;
  dlg->OnCloseQuery = [&](TObject*, bool& CanClose) {
    ++queries;
    CanClose = allow;
  };
  TGuiDriver::RunInLoop([&] {
    dlg->Close();  // refused by OnCloseQuery: the loop goes on
    TGuiDriver::RunInLoop([&] {
      EXPECT_TRUE(dlg->Visible());
      allow = true;
      dlg->Close();
    });
  });
  EXPECT_EQ(dlg->ShowModal(), mrCancel);
  EXPECT_EQ(queries, 2);

  // caFree frees the form after its handler.
  TForm* gone = NewDialog("gone");
  gone->OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
  gone->Show();
  gone->Close();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(TGuiDriver::Find("gone"), nullptr);

  // Closing the main form ends the program.
  Main->Close();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, TerminateEndsNestedLoopsAndProcessMessagesReturnsAtOnce) {
  TForm* dlg = NewDialog("dlg");
  TGuiDriver::RunInLoop([&] { Application->Terminate(); });
  EXPECT_EQ(dlg->ShowModal(), mrCancel);
  EXPECT_TRUE(Application->Terminated());
  Log.clear();
  PostMessage(A->Handle(), WM_USER + 1, 0, 0);
  Application->ProcessMessages();
  EXPECT_TRUE(Log.empty());
  Application->Run();  // returns at once
}

TEST_F(FormsTest, ExceptionsFromHandlersReachTheApplication) {
  A->Hook = [](TMessage& M) {
    if (M.Msg == WM_USER + 1) throw EConvertError("bad number");
    if (M.Msg == WM_USER + 2) Abort();
  };
  // Without OnException the error box is shown and the program goes on.
  Dialogs->Expect("bad number", mrOk);
  PostMessage(A->Handle(), WM_USER + 1, 0, 0);
  PostMessage(A->Handle(), WM_USER + 2, 0, 0);  // EAbort: silent
  Application->ProcessMessages();
  EXPECT_EQ(Dialogs->Transcript().size(), 1u);
  EXPECT_EQ(Dialogs->Transcript()[0].Request.Caption, Application->Title);
  // With OnException the handler decides.
  std::vector<std::string> seen;
  Application->OnException = [&](TObject*, Exception& E) { seen.push_back(E.Message); };
  PostMessage(A->Handle(), WM_USER + 1, 0, 0);
  Application->ProcessMessages();
  EXPECT_EQ(seen, (std::vector<std::string>{"bad number"}));
  // Sent messages propagate to the sender.
  EXPECT_THROW(SendMessage(A->Handle(), WM_USER + 1, 0, 0), EConvertError);
}

TEST_F(FormsTest, QueryEndSessionAsksEveryFormTopmostFirstThenQuits) {
  TForm* other = NewDialog("other");
  other->Show();
  std::vector<std::string> order;
  Main->OnQueryEndSession = [&](TMessage& M) {
    order.push_back("main");
    M.Result = 1;
  };
  other->OnQueryEndSession = [&](TMessage& M) {
    order.push_back("other");
    M.Result = 0;  // refuses
  };
  EXPECT_FALSE(Application->QueryEndSession());
  EXPECT_FALSE(Application->Terminated());
  EXPECT_EQ(order, (std::vector<std::string>{"other"}));  // active (topmost) first; a refusal stops
  other->OnQueryEndSession = nullptr;                      // default: may end
  order.clear();
  EXPECT_TRUE(Application->QueryEndSession());
  EXPECT_EQ(order, (std::vector<std::string>{"main"}));
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, OuterSizeIsClientPlusDecoration) {
  TForm* f = NewDialog("sized");
  f->SetClientWidth(600);
  f->SetClientHeight(400);
  EXPECT_EQ(f->Width(), 606);
  EXPECT_EQ(f->Height(), 425);
  f->SetBorderStyle(bsNone);
  EXPECT_EQ(f->ClientWidth(), 606);
  f->SetCaption("  Pellmora");
  EXPECT_EQ(f->Caption(), "  Pellmora");
}

// The window manager draws a form's frame from the hints its window carries: the border icons
// the form asks for (minimise and maximise only with the system menu, none on a dialog border) and,
// for every border but a sizeable one, a size the person cannot change.
TEST_F(FormsTest, BorderStyleAndIconsReachTheWindowsHints) {
  struct Case {
    TBorderStyle Style;
    TBorderIcons Icons;
    bool Close, Minimize, Maximize, Fixed;
  } cases[] = {
      {bsSizeable, {biSystemMenu, biMinimize, biMaximize}, true, true, true, false},
      {bsSingle, {biSystemMenu, biMinimize}, true, true, false, true},
      {bsSingle, {}, false, false, false, true},
      {bsSizeable, {biSystemMenu}, true, false, false, false},
      {bsSizeable, {biMinimize, biMaximize}, false, false, false, false},
      {bsDialog, {biSystemMenu, biMinimize, biMaximize}, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "style " << c.Style << " icons " << c.Icons.Bits);
    TForm* f = NewDialog("bordered");
    f->SetBorderStyle(c.Style);
    f->BorderIcons = c.Icons;
    f->SetBounds(40, 40, 300, 200);
    f->Show();
    TGuiDriver::WaitIdle();
    QWidget* w = ControlWidget(f);
    ASSERT_TRUE(w);
    Qt::WindowFlags fl = w->windowFlags();
    EXPECT_EQ(fl.testFlag(Qt::WindowCloseButtonHint), c.Close);
    EXPECT_EQ(fl.testFlag(Qt::WindowMinimizeButtonHint), c.Minimize);
    EXPECT_EQ(fl.testFlag(Qt::WindowMaximizeButtonHint), c.Maximize);
    EXPECT_EQ(w->minimumSize() == w->maximumSize(), c.Fixed);
    // The program still sizes a fixed form; the window follows.
    f->SetBounds(40, 40, 320, 220);
    EXPECT_EQ(w->width(), 320 - f->DecorationSize().cx);
    EXPECT_EQ(f->Width(), 320);
    delete f;
  }
}

TEST_F(FormsTest, LoadedAndOnCreateRunOnceAfterConstruction) {
  struct TMyForm : TForm {
    explicit TMyForm(TComponent* O) : TForm(O) {
      SetName("frmMine");
      OnCreate = [this](TObject*) { Events.push_back("create"); };
    }
    void Loaded() override {
      TForm::Loaded();
      Events.push_back(ComponentState().Contains(csLoading) ? "loaded (loading)" : "loaded");
    }
    std::vector<std::string> Events;
  };
  auto* f = Application->CreateForm<TMyForm>();
  f->Show();
  EXPECT_EQ(f->Events, (std::vector<std::string>{"loaded", "create"}));
  EXPECT_EQ(TGuiDriver::Find("frmMine"), f);
}

}  // namespace

namespace {

TEST_F(FormsTest, ClosingTheMainFormEndsRunAndCaFreeFreesAfterTheHandler) {
  // A form that frees itself when closed (Alt+F4 here), with the handler still running safely.
  TForm* log = NewDialog("frmLog");
  log->OnClose = [&](TObject*, TCloseAction& Action) {
    Log.push_back("close log");
    Action = caFree;
  };
  log->OnDestroy = [&](TObject*) { Log.push_back("destroy log"); };
  log->Show();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(Screen->ActiveForm(), log);
  Log.clear();
  TGuiDriver::PressKey(VK_F4, {ssAlt});
  EXPECT_EQ(Log, (std::vector<std::string>{"close log", "destroy log"}));
  EXPECT_EQ(TGuiDriver::Find("frmLog"), nullptr);

  // Closing the main form (the default caHide) ends the loop; Run returns.
  TGuiDriver::RunInLoop([this] { Main->Close(); });
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(FormsTest, ScreenCentredFormsAndActivationAfterAMessageBox) {
  TForm* d = NewDialog("dlgCentre");
  d->Position = poScreenCenter;
  d->SetBounds(0, 0, 200, 100);
  d->Show();
  EXPECT_EQ(d->Left(), (1024 - 200) / 2);
  EXPECT_EQ(d->Top(), (768 - 100) / 2);

  TGuiDriver::WaitIdle();
  Log.clear();
  int activations = 0;
  d->OnActivate = [&](TObject*) { ++activations; };
  d->OnDeactivate = [&](TObject*) { Log.push_back("deactivate"); };
  Dialogs->Expect("Saved.", mrOk);
  Application->MessageBox("Saved.", "Pellmora", MB_OK | MB_ICONINFORMATION);
  EXPECT_EQ(activations, 1);  // the form that opened the box is active again
  EXPECT_EQ(Log, (std::vector<std::string>{"deactivate"}));
  EXPECT_EQ(Screen->ActiveForm(), d);
  EXPECT_EQ(Dialogs->Transcript().back().Request.Caption, "Pellmora");
}

// Alt and the underlined letter of a caption act as a click on the control, wherever the focus is
// on the form: a button or a bit button is pressed, a check box toggles, a radio button is checked,
// a label focuses its control. A letter nobody carries, a disabled or hidden control, and a letter
// typed without Alt do nothing.
// A modal form opened from a second window gives the activation straight back to that window when
// it closes: the main form (first among the forms) is neither activated nor raised on the way.
TEST_F(FormsTest, AClosingModalFormHandsTheActivationBackToTheFormThatOpenedIt) {
  TForm* viewer = NewDialog("frmViewer");
  viewer->Show();
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Screen->ActiveForm(), viewer);
  std::vector<std::string> order;
  Main->OnActivate = [&](TObject*) { order.push_back("main"); };
  viewer->OnActivate = [&](TObject*) { order.push_back("viewer"); };
  TForm* dlg = NewDialog("dlgPrint");
  TGuiDriver::RunInLoop([&] { dlg->Close(); });
  dlg->ShowModal();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(order, std::vector<std::string>{"viewer"});
  EXPECT_EQ(Screen->ActiveForm(), viewer);
}

// A modal form's window is transient for the window of the form it belongs to (the window
// manager keeps it above that one): the form active when it opened, the modal form a second one
// opens from, the main form when no form is active. Closed, it belongs to no window again.
TEST_F(FormsTest, AModalFormIsTransientForTheFormThatOpenedIt) {
  auto Window = [](TCustomForm* f) { return ControlWidget(f)->windowHandle(); };
  auto Parent = [](TCustomForm* f) -> QWindow* {
    QWidget* w = ControlWidget(f);
    return w && w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
  };
  TForm* viewer = NewDialog("frmViewer");
  viewer->Show();
  TGuiDriver::WaitIdle();
  ASSERT_EQ(Screen->ActiveForm(), viewer);
  TForm* dlg = NewDialog("dlgA");
  TForm* inner = NewDialog("dlgB");
  std::vector<QWindow*> seen;
  TGuiDriver::RunInLoop([&] {
    seen.push_back(Parent(dlg));
    TGuiDriver::RunInLoop([&] {
      seen.push_back(Parent(inner));
      TGuiDriver::CloseModal(mrOk);
    });
    inner->ShowModal();
    TGuiDriver::CloseModal(mrOk);
  });
  dlg->ShowModal();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], Window(viewer));
  EXPECT_EQ(seen[1], Window(dlg));
  EXPECT_EQ(Parent(dlg), nullptr);
  EXPECT_EQ(Parent(inner), nullptr);
  // No form active: the main form.
  Screen->SetActiveForm(nullptr);
  TGuiDriver::RunInLoop([&] {
    seen.push_back(Parent(dlg));
    TGuiDriver::CloseModal(mrOk);
  });
  dlg->ShowModal();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2], Window(Main));
}

TEST_F(FormsTest, AltAndACaptionsAccessKeyActOnTheControl) {
  TForm* d = NewDialog("dlgKeys");
  d->SetBounds(0, 0, 400, 300);
  std::vector<std::string> clicks;
  auto* name = new TEdit(d);
  name->SetParent(d);
  name->SetBounds(10, 10, 100, 21);
  auto* login = new TEdit(d);
  login->SetParent(d);
  login->SetBounds(10, 40, 100, 21);
  auto* label = new TLabel(d);
  label->SetParent(d);
  label->SetCaption("&Login:");
  label->FocusControl = login;
  auto* panel = new TPanel(d);
  panel->SetParent(d);
  panel->SetBounds(0, 100, 400, 200);
  auto* accept = new TBitBtn(d);
  accept->SetParent(panel);
  accept->SetBounds(10, 10, 80, 25);
  accept->SetCaption(" &Accept");
  accept->OnClick = [&](TObject*) { clicks.push_back("accept"); };
  auto* cancel = new TButton(d);
  cancel->SetParent(panel);
  cancel->SetBounds(100, 10, 80, 25);
  cancel->SetCaption("&Cancel");
  cancel->SetEnabled(false);
  cancel->OnClick = [&](TObject*) { clicks.push_back("cancel"); };
  auto* hidden = new TButton(d);
  hidden->SetParent(panel);
  hidden->SetBounds(190, 10, 80, 25);
  hidden->SetCaption("&Hidden");
  hidden->SetVisible(false);
  hidden->OnClick = [&](TObject*) { clicks.push_back("hidden"); };
  auto* bold = new TCheckBox(d);
  bold->SetParent(panel);
  bold->SetBounds(10, 50, 80, 20);
  bold->SetCaption("&Bold");
  auto* upper = new TRadioButton(d);
  upper->SetParent(panel);
  upper->SetBounds(10, 80, 80, 20);
  upper->SetCaption("&Upper && lower");
  d->Show();
  name->SetFocus();
  TGuiDriver::WaitIdle();

  TGuiDriver::PressKey('A', {ssAlt});
  EXPECT_EQ(clicks, std::vector<std::string>{"accept"});
  for (Word k : {Word('C'), Word('H'), Word('Z')}) TGuiDriver::PressKey(k, {ssAlt});
  EXPECT_EQ(clicks, std::vector<std::string>{"accept"});
  TGuiDriver::PressKey('B', {ssAlt});
  EXPECT_TRUE(bold->Checked());
  TGuiDriver::PressKey('U', {ssAlt});
  EXPECT_TRUE(upper->Checked());
  TGuiDriver::PressKey('L', {ssAlt});
  EXPECT_EQ(Screen->ActiveControl(), login);
  // Without Alt the letter is typed into the edit.
  TGuiDriver::TypeText("a");
  TGuiDriver::WaitIdle();
  EXPECT_EQ(login->Text(), "a");
  EXPECT_EQ(clicks, std::vector<std::string>{"accept"});
}

}  // namespace

namespace {

TEST(ProgramParametersTest, TheAutomationOptionsAreNotTheProgramsParameters) {
  std::string Texts[] = {"Kestrin32", "apeel", "--automation", "/tmp/socket", "--virtual-clock", "second"};
  char* Argv[] = {Texts[0].data(), Texts[1].data(), Texts[2].data(), Texts[3].data(), Texts[4].data(),
                  Texts[5].data(), nullptr};
  InitApplication(6, Argv);
  EXPECT_EQ(ParamCount(), 2);
  EXPECT_EQ(ParamStr(0), "Kestrin32");
  EXPECT_EQ(ParamStr(1), "apeel");
  EXPECT_EQ(ParamStr(2), "second");
  EXPECT_EQ(ParamStr(3), "");
  EXPECT_EQ(ParamStr(-1), "");
  DoneApplication();
}

}  // namespace

namespace {

class FormPlacementTest : public GuiTest {};

// A form placed or sized by the program keeps within the screen's work area (here 1024 x 740, a
// desktop panel below it): too tall, it is made as tall as the area; beyond an edge, moved inside.
TEST_F(FormPlacementTest, AFormOpensAndGrowsWithinTheWorkArea) {
  SetWorkArea(Rect(0, 0, 1024, 740));
  auto* F = new TForm(Application);
  F->SetBounds(100, 50, 600, 900);
  F->Show();
  TGuiDriver::WaitIdle();
  EXPECT_EQ(F->Top(), 0);
  EXPECT_EQ(F->Height(), 740);
  // The board grows by its rows while it shows: still inside.
  F->SetBounds(100, 300, 600, 600);
  EXPECT_EQ(F->Top() + F->Height(), 740);
  EXPECT_EQ(F->Height(), 600);
  F->SetBounds(900, 10, 400, 300);
  EXPECT_EQ(F->Left(), 1024 - 400);
  // Centred on the screen, inside too.
  auto* G = new TForm(Application);
  G->Position = poScreenCenter;
  G->SetBounds(0, 0, 1200, 500);
  G->Show();
  EXPECT_EQ(G->Left(), 0);
  EXPECT_EQ(G->Width(), 1024);
  SetWorkArea(Rect(0, 0, 1024, 768));
}

}  // namespace
