// Forms and the application: TCustomForm/TForm (top-level windows with Close/ShowModal, the active
// control and the key preview), TDataModule, TFrame, TScreen (forms, the active form and control, the
// cursor, the screen size) and TApplication (the loop, Terminate, ProcessMessages, exceptions, hints,
// the title and the end-of-session message).
//
// Loops: Run and every modal loop (ShowModal, message boxes, popup menus) turn the same loop, so
// timers, posted messages and paints go on inside them. Terminate ends every loop at its next turn.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/Controls.h"

class TMainMenu;
class TMenuItem;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
// pmAuto: a form shown without ShowModal belongs to the window it is opened from, as a modal one
// does (the window manager keeps it above that window, which stays usable); pmNone: to no window.
enum TPopupMode { pmNone, pmAuto };
enum TFormBorderStyle { fbsNone = bsNone, fbsSingle = bsSingle, fbsSizeable = bsSizeable, fbsDialog = bsDialog,
                        fbsToolWindow = bsToolWindow, fbsSizeToolWin = bsSizeToolWin };
enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = TSetOf<TBorderIcon>;
using TCloseEvent = std::function<void(TObject*, TCloseAction&)>;
using TCloseQueryEvent = std::function<void(TObject*, bool&)>;
using TShortCut = Word;
constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
TShortCut ShortCut(Word Key, TShiftState Shift);

class TCustomForm : public TWinControl {
  FW_CLASS(TCustomForm, TWinControl)
 public:
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // Outer size = client + the fixed decoration of the border style (caption, frame, menu).
  TRect GetClientRect() const override;
  void SetClientWidth(Integer V) override;
  void SetClientHeight(Integer V) override;
  TPoint ClientOrigin() const override;
  TSize DecorationSize() const;
  // Only a sizeable border lets the person resize the window; every other keeps the size the
  // program gives it.
  bool Sizeable() const { return FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin; }
  // Brings the window's frame hints (caption buttons, stay-on-top) up to date with the border
  // style and icons before the window shows: the icons may change after the window is made.
  void ApplyBorderHints();
  // A detail the window's title shows after the caption ("Pellmora - Ann Peel"): whose window it
  // is. The caption, which other programs find the window by, stays as it is. Empty: none.
  void SetTitleDetail(const std::string& Detail);
  // The menu bar the form's window draws above its client area: its height (0 when the form shows
  // none), the visible top items with their places in the bar, painting it, and opening an item as
  // a click or its access key does (the item's click first, then its drop-down).
  Integer MenuBarHeight() const;
  std::vector<std::pair<TMenuItem*, TRect>> MenuBarItems() const;
  void PaintMenuBar(HDC DC, Integer Width);
  // Opens a top item's drop-down; opened from the keyboard (its access key), the drop-down's first
  // item is highlighted, so that Enter chooses it and the arrows move from it.
  // In a drop-down opened here, Left and Right open the neighbouring top item's (wrapping).
  void OpenMenuBarItem(TMenuItem* Item, bool ByKeyboard = false);
  // F10, or Alt pressed and released alone, selects the bar's first item without opening it: then
  // Left and Right move along the bar, Down, Up or Enter open the item, an access key opens its
  // item, and Escape (F10, Alt, a mouse press, another window) leaves the bar. nullptr leaves it.
  void SelectMenuBar(TMenuItem* Item);
  TMenuItem* MenuBarSelected() const { return FMenuBarSelected; }
  // The top item whose drop-down is open now, or nullptr.
  TMenuItem* MenuBarOpen() const { return FMenuBarOpen; }
  // F10 and a lone Alt: select the bar's first item, or leave the bar. False without a bar.
  bool ToggleMenuBarSelection();
  // A top item changed: the bar and the decoration follow.
  void MenuBarChanged();
  // The border of a form is the window manager's decoration, never a frame the layer draws.
  Integer FrameWidth() const override { return 0; }
  // The child controls owned by Root; when the form is the root, then also the components it owns
  // that have no parent (data sets, menus, dialogs: not controls and not menu items).
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle V);
  TBorderIcons BorderIcons{biSystemMenu, biMinimize, biMaximize};
  TPosition Position = poDesigned;
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle V);
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState V);
  bool KeyPreview = false;
  // Escape closes the window when nothing on it takes the key first (a Cancel button, a list that
  // is down, an edit a grid can undo): for windows without a Cancel button.
  bool CloseOnEscape = false;
  TPopupMode PopupMode = pmNone;
  bool Scaled = false;
  Integer PixelsPerInch = 96;
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* V);

  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* V);
  // The control that last had CM_ENTER.
  TWinControl* FocusedControl() const { return FFocusedControl; }
  void FocusControl(TWinControl* Control);
  // Called from WM_SETFOCUS: CM_EXIT to the controls losing the focus (an exception vetoes and the
  // focus goes back), then CM_ENTER to the ones gaining it.
  virtual bool SetFocusedControl(TWinControl* Control);
  bool Active() const { return FActive; }
  TCanvas* Canvas() const { return FCanvas.get(); }
  // Runs once after construction (CreateForm, or the first Show/ShowModal): Loaded on the form and
  // its components, then OnCreate.
  void AfterConstruction();

  void SetVisible(bool V) override;
  // A top-level form the program places or sizes stays within the work area of the screen (the
  // screen less the panels of the desktop): larger than it, it is made as large as it is; beyond
  // its edges, it is moved inside. Moves and sizes the user makes through the window manager are
  // left as they are.
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  // Where the window manager (the user) put the form.
  void SetBoundsFromWindowManager(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);
  virtual void Close();
  virtual bool CloseQuery();
  // Disables the other forms and runs a nested loop until ModalResult is set or the form closes.
  virtual Integer ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult V) { FModalResult = V; }
  bool Modal() const { return FModal; }
  // Frees the form after the current message (posts CM_RELEASE).
  void Release();
  // Main-menu (and popup) shortcuts: runs the item and answers true.
  virtual bool IsShortCut(Word Key, TShiftState Shift);
  void SetFocus() override;
  bool CanFocus() const override;

  TNotifyEvent OnCreate, OnDestroy, OnShow, OnHide, OnActivate, OnDeactivate, OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  std::function<void(TObject*, TShortCut, bool&)> OnShortCut;
  // WM_QUERYENDSESSION: Result 1 allows the session to end (the default when unset).
  std::function<void(TMessage&)> OnQueryEndSession;

  // Activation (called by the layer when this form becomes the application's active form).
  void Activate();
  void Deactivate();

  void Dispatch(TMessage& Message) override;
  void CMDialogKey(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void CMShowingChanged(TMessage& M) override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void DestroyWnd() override;

 protected:
  std::string WindowTitle() const override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void DoCreate();
  void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  virtual void DoClose(TCloseAction& Action);
  void Loaded() override;
  void PaintWindow(HDC DC) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CloseModal();
  void ApplyFormGeometry();

 private:
  // Makes the form's window transient for Owner's (none: for no window of the program's own).
  void SetTransientOwner(TCustomForm* Owner);
  // The window a form opened now belongs to: the modal form on top (a box opened from a box), else
  // the active form, else the main form; nullptr when none of them is visible.
  TCustomForm* Opener() const;
  // Whether the window is a dialog to the window system: modal, or shown as a pmAuto popup.
  bool OwnedWindow() const { return FModal || FPopupShown; }
  bool FPopupShown = false;
  friend class TApplication;
  friend class TScreen;
  std::shared_ptr<bool> FAlive;
  std::string FTitleDetail;
  std::unique_ptr<TControlCanvas> FCanvas;
  TBorderStyle FBorderStyle = bsSizeable;
  TFormStyle FFormStyle = fsNormal;
  TWindowState FWindowState = wsNormal;
  bool FFromWindowManager = false;
  TMainMenu* FMenu = nullptr;
  TMenuItem* FMenuBarOpen = nullptr;  // the top item whose drop-down is open
  TMenuItem* FMenuBarSelected = nullptr;  // the top item selected from the keyboard, not open
  TMenuItem* MenuBarNeighbour(TMenuItem* Item, int Step) const;
  bool MenuBarKey(Word Key, TShiftState Shift);
  TWinControl* FActiveControl = nullptr;
  TWinControl* FFocusedControl = nullptr;
  // The control being told it loses the focus, and whether it asked for the focus back meanwhile.
  TWinControl* FExiting = nullptr;
  bool FExitRefocused = false;
  bool FActive = false;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  bool FClosing = false;
  bool FCreated = false;
};

class TForm : public TCustomForm {
  FW_CLASS(TForm, TCustomForm)
 public:
  explicit TForm(TComponent* AOwner);
};

// A named container of non-visual components; no window.
class TDataModule : public TComponent {
  FW_CLASS(TDataModule, TComponent)
 public:
  explicit TDataModule(TComponent* AOwner);
  ~TDataModule() override;
  TNotifyEvent OnCreate, OnDestroy;
  void AfterConstruction();

 private:
  bool FCreated = false;
};

// A name scope for "A.B" references; a window control without decoration.
class TFrame : public TWinControl {
  FW_CLASS(TFrame, TWinControl)
 public:
  explicit TFrame(TComponent* AOwner);
};

// The screen: forms, activation, the cursor, size.
class TScreen : public TComponent {
  FW_CLASS(TScreen, TComponent)
 public:
  explicit TScreen(TComponent* AOwner);
  ~TScreen() override;
  Integer FormCount() const { return static_cast<Integer>(FForms.size()); }
  TCustomForm* Forms(Integer Index) const { return FForms.at(static_cast<size_t>(Index)); }
  Integer DataModuleCount() const { return static_cast<Integer>(FDataModules.size()); }
  TDataModule* DataModules(Integer Index) const { return FDataModules.at(static_cast<size_t>(Index)); }
  TCustomForm* ActiveForm() const { return FActiveForm; }
  TWinControl* ActiveControl() const;
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor V);
  Integer Width() const;
  Integer Height() const;
  Integer PixelsPerInch() const { return 96; }
  TRect WorkAreaRect() const;
  // Font names (the substituted families and the names the forms use).
  std::vector<std::string> Fonts() const;
  // Whether a face is in Fonts() or installed on the machine, and whether the font system lists it
  // as a symbol font.
  bool IsFontInstalled(const std::string& Face) const;
  bool IsSymbolFont(const std::string& Face) const;
  // The form that modal loops are running for, innermost last.
  const std::vector<TCustomForm*>& ModalStack() const { return FModalStack; }

  // Makes Form the active form (OnDeactivate of the old one, OnActivate of the new one, focus).
  void SetActiveForm(TCustomForm* Form);

 private:
  friend class TCustomForm;
  friend class TDataModule;
  friend class TApplication;
  std::vector<TCustomForm*> FForms;
  std::vector<TDataModule*> FDataModules;
  std::vector<TCustomForm*> FModalStack;
  TCustomForm* FActiveForm = nullptr;
  TCursor FCursor = crDefault;
};

class TApplication : public TComponent {
  FW_CLASS(TApplication, TComponent)
 public:
  explicit TApplication(TComponent* AOwner);
  ~TApplication() override;

  void Initialize();
  // Makes the form or data module (owned by the application); the first TForm becomes MainForm.
  template <class T>
  T* CreateForm() {
    T* f = new T(this);
    AfterCreateForm(f);
    return f;
  }
  void AfterCreateForm(TComponent* Instance);
  // Runs the main loop until Terminate (or MainForm closes). Returns at once after an early Terminate.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles what is pending (input, paints, posted messages, due timers, deferred deletes); re-entrant.
  // Returns at once after Terminate.
  void ProcessMessages();
  // One turn of the loop, waiting for something to happen.
  void HandleMessage();
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* F) { FMainForm = F; }
  std::string Title;
  std::string ExeName() const;
  Integer ExitCode = 0;

  // Every exception that escapes a handler comes here: OnException when set, else ShowException
  // (EAbort is never shown).
  void HandleException(TObject* Sender);
  std::function<void(TObject*, Exception&)> OnException;
  void ShowException(Exception& E);
  // Exceptions that reached HandleException, oldest first (for tests and the automation driver).
  std::vector<std::string> ExceptionLog;

  Integer MessageBox(const std::string& Text, const std::string& Caption, Integer Flags);

  // Hints.
  bool ShowHint = true;
  Integer HintPause = 500;
  Integer HintHidePause = 2500;
  Integer HintShortPause = 50;
  TColor HintColor = clInfoBk;
  std::string Hint;
  TNotifyEvent OnHint;
  void SetHint(const std::string& V);
  void CancelHint() {}

  TNotifyEvent OnIdle;
  TNotifyEvent OnActivate, OnDeactivate;
  // Sends WM_QUERYENDSESSION to every top-level form (topmost first) and, when all allow it, closes
  // them and terminates. Answers whether the session may end.
  bool QueryEndSession();
  // Installs SIGTERM/SIGHUP handling: the signal becomes QueryEndSession on the UI thread, then a quit.
  void InstallSessionSignals();

  // Runs inside every loop turn (the automation driver uses it).
  std::function<void()> OnLoopTurn;

 private:
  bool FTerminated = false;
  TCustomForm* FMainForm = nullptr;
  bool FRunning = false;
};

extern TApplication* Application;
extern TScreen* Screen;
// Makes Application and Screen (and the Qt application object) when they do not exist yet.
void InitApplication();
// Makes Application and Screen only, without the window system (started later by the first form,
// box, drawing or message loop): what a data module needs.
void InitApplicationObjects();
// The same from the program's command line: the window layer takes its own options out of it (the
// window system's, such as -platform and -display, and the automation seam's --automation SOCKET
// and --virtual-clock); what is left are the program's parameters.
void InitApplication(int argc, char** argv);
void InitApplication(const std::vector<std::string>& Args);
// The program's parameters: ParamStr(0) the program, 1 .. ParamCount() the arguments ("" beyond).
Integer ParamCount();
std::string ParamStr(Integer Index);
// Frees the application and the screen (tests make a fresh one per case).
void DoneApplication();

TCustomForm* GetParentForm(const TControl* Control);
// True while the focus moves because of an arrow key (radio buttons check themselves then).
bool FocusByArrowKey();
// The owner-path name of a component ("frmSummary.Logs1"), for the automation driver.
std::string ComponentPath(const TComponent* C);
