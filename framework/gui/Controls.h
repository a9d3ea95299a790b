// Controls: TControl (anything placed on a form), TWinControl (a control with a window: a handle,
// children, the keyboard focus), TGraphicControl (windowless, painted by its parent) and
// TCustomControl (a window control painted through its Canvas), with the message plumbing of the
// window layer: WndProc -> Dispatch -> DefaultHandler, SendMessage/PostMessage on handles, the
// keyboard and mouse input paths, focus, mouse capture, window timers and the hook chains.
//
// Each TWinControl owns one QWidget once its handle exists. The widget only forwards Qt's events
// (as Windows messages) and shows what WM_PAINT drew; every standard behaviour runs from the messages,
// so a message that code sends or posts acts exactly like input.
//
// Message handling: Dispatch calls the named virtual handler of a message (WMPaint, CMEnter ...);
// an override does its own work and calls the base class's handler where the framework would call
// "inherited". Messages without a named handler go to DefaultHandler, the window's own (native)
// handling; a class adds handlers for other messages by overriding Dispatch.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/gui/Graphics.h"
#include "framework/gui/GuiTypes.h"
#include "framework/gui/Messages.h"
#include "framework/rtl/Components.h"

class TWinControl;
class TCustomForm;
class TPopupMenu;

template <class E>
struct TSetOf {
  unsigned Bits = 0;
  TSetOf() = default;
  TSetOf(std::initializer_list<E> l) { for (E e : l) Bits |= 1u << e; }
  bool Contains(E e) const { return (Bits >> e) & 1u; }
  TSetOf& Include(E e) { Bits |= 1u << e; return *this; }
  TSetOf& Exclude(E e) { Bits &= ~(1u << e); return *this; }
  bool operator==(const TSetOf&) const = default;
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
enum TAnchorKind { akLeft, akTop, akRight, akBottom };
using TAnchors = TSetOf<TAnchorKind>;
enum TControlStyleItem { csAcceptsControls, csCaptureMouse, csDesignInteractive, csClickEvents, csFramed,
                         csSetCaption, csOpaque, csDoubleClicks, csFixedWidth, csFixedHeight, csNoDesignVisible,
                         csReplicatable, csNoStdEvents, csDisplayDragImage, csReflector, csActionClient,
                         csMenuEvents };
using TControlStyle = TSetOf<TControlStyleItem>;
enum TControlStateItem { csLButtonDown, csClicked, csPalette, csReadingState, csAlignmentNeeded, csFocusing,
                         csCreating, csPaintCopy, csCustomPaint, csDestroyingHandle, csDocking };
using TControlState = TSetOf<TControlStateItem>;
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
enum TDragMode { dmManual, dmAutomatic };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TImeMode { imDisable, imClose, imOpen, imDontCare };

using TMouseEvent = std::function<void(TObject*, TMouseButton, TShiftState, Integer, Integer)>;
using TMouseMoveEvent = std::function<void(TObject*, TShiftState, Integer, Integer)>;
using TKeyEvent = std::function<void(TObject*, Word&, TShiftState)>;
using TKeyPressEvent = std::function<void(TObject*, char&)>;
using TMouseWheelUpDownEvent = std::function<void(TObject*, TShiftState, TPoint, bool&)>;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0, WS_POPUP = 0x80000000u, WS_CHILD = 0x40000000u, WS_VISIBLE = 0x10000000u,
                WS_DISABLED = 0x08000000u, WS_CLIPSIBLINGS = 0x04000000u, WS_CLIPCHILDREN = 0x02000000u,
                WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u, WS_DLGFRAME = 0x00400000u,
                WS_VSCROLL = 0x00200000u, WS_HSCROLL = 0x00100000u, WS_SYSMENU = 0x00080000u,
                WS_THICKFRAME = 0x00040000u, WS_TABSTOP = 0x00010000u, WS_MINIMIZEBOX = 0x00020000u,
                WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x1, WS_EX_TOPMOST = 0x8, WS_EX_TRANSPARENT = 0x20,
                WS_EX_TOOLWINDOW = 0x80, WS_EX_CLIENTEDGE = 0x200, WS_EX_RIGHT = 0x1000,
                WS_EX_APPWINDOW = 0x40000;
constexpr DWORD CS_VREDRAW = 1, CS_HREDRAW = 2, CS_DBLCLKS = 8, CS_SAVEBITS = 0x800;
constexpr DWORD ES_LEFT = 0, ES_CENTER = 1, ES_RIGHT = 2, ES_MULTILINE = 4, ES_UPPERCASE = 8, ES_LOWERCASE = 0x10,
                ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80, ES_NOHIDESEL = 0x100,
                ES_READONLY = 0x800, ES_WANTRETURN = 0x1000, ES_DISABLENOSCROLL = 0x2000;
constexpr Integer GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_ID = -12;

struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  Integer X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  struct {
    DWORD style = 0;
  } WindowClass;
  std::string WinClassName;
};

// ---- TControl -------------------------------------------------------------------------------------
class TControl : public TComponent {
  FW_CLASS(TControl, TComponent)
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);

  Integer Left() const { return FLeft; }
  Integer Top() const { return FTop; }
  Integer Width() const { return FWidth; }
  Integer Height() const { return FHeight; }
  void SetLeft(Integer V) { SetBounds(V, FTop, FWidth, FHeight); }
  void SetTop(Integer V) { SetBounds(FLeft, V, FWidth, FHeight); }
  void SetWidth(Integer V) { SetBounds(FLeft, FTop, V, FHeight); }
  void SetHeight(Integer V) { SetBounds(FLeft, FTop, FWidth, V); }
  virtual void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight);
  TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
  void SetBoundsRect(const TRect& R) { SetBounds(R.Left, R.Top, R.Width(), R.Height()); }
  // The client area in client coordinates (the grid subtracts its footer).
  virtual TRect GetClientRect() const;
  TRect ClientRect() const { return GetClientRect(); }
  Integer ClientWidth() const { return GetClientRect().Width(); }
  Integer ClientHeight() const { return GetClientRect().Height(); }
  virtual void SetClientWidth(Integer V);
  virtual void SetClientHeight(Integer V);
  // Screen position of the client area's origin.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign V);
  TAnchors Anchors{akLeft, akTop};
  // Size limits as the forms state them; kept, not applied (no form of the system relies on them).
  struct TSizeConstraints {
    Integer MaxHeight = 0, MaxWidth = 0, MinHeight = 0, MinWidth = 0;
  } Constraints;

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool V);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return FEnabled; }
  // Whether the control paints as enabled: it and every parent are enabled (a disabled panel or
  // group box greys the controls it holds, as it takes their input away).
  bool ShowsEnabled() const;
  virtual void SetEnabled(bool V);

  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* V) { FFont->Assign(V); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool V);
  TColor Color() const { return FColor; }
  void SetColor(TColor V);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool V);
  // Caption and Text are the same value (WM_SETTEXT / WM_GETTEXT for window controls).
  std::string Caption() const { return GetText(); }
  void SetCaption(const std::string& V) { SetText(V); }
  std::string Text() const { return GetText(); }
  void SetText(const std::string& V);
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor V);
  std::string Hint;
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool V) { FShowHint = V; FParentShowHint = false; }
  bool ParentShowHint() const { return FParentShowHint; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* V);
  // Right to left when the application lays its windows out right to left (Qt's layout direction).
  TBiDiMode BiDiMode() const;
  bool UseRightToLeftAlignment() const { return BiDiMode() == bdRightToLeft; }
  TDragMode DragMode = dmManual;
  TCursor DragCursor = -12;
  bool IsRightToLeft() const { return BiDiMode() != bdLeftToRight; }

  TControlStyle ControlStyle;
  TControlState ControlState;

  // Painting.
  virtual void Invalidate();
  // Paints pending areas now.
  virtual void Update();
  virtual void Repaint();
  void Refresh() { Repaint(); }
  // Renders the control into Canvas at Rect's origin, as copy painting does (csPaintCopy set meanwhile).
  virtual void PaintTo(HDC DC, Integer X, Integer Y);

  // Messages.
  LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);
  virtual void WndProc(TMessage& Message);
  virtual void Dispatch(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);

  // Input.
  virtual void Click();
  virtual void DblClick();
  bool MouseCapture() const;
  void SetMouseCapture(bool V);
  bool Showing() const;
  virtual bool ExecuteAction(TObject*) { return false; }
  virtual bool UpdateAction(TObject*) { return false; }
  void BringToFront();
  void SendToBack();
  // The form this control is on (nullptr when not on one).
  TCustomForm* GetParentForm() const;

  TNotifyEvent OnClick, OnDblClick, OnResize, OnMouseEnter, OnMouseLeave;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // The handler set: every message Dispatch knows.
  virtual void WMPaint(TMessage& M);
  virtual void WMEraseBkgnd(TMessage& M) { DefaultHandler(M); }
  virtual void WMSize(TMessage& M) { DefaultHandler(M); }
  virtual void WMMove(TMessage& M) { DefaultHandler(M); }
  virtual void WMLButtonDown(TMessage& M);
  virtual void WMLButtonUp(TMessage& M);
  virtual void WMLButtonDblClk(TMessage& M);
  virtual void WMRButtonDown(TMessage& M);
  virtual void WMRButtonUp(TMessage& M);
  virtual void WMRButtonDblClk(TMessage& M);
  virtual void WMMButtonDown(TMessage& M);
  virtual void WMMButtonUp(TMessage& M);
  virtual void WMMouseMove(TMessage& M);
  virtual void WMMouseWheel(TMessage& M);
  virtual void WMContextMenu(TMessage& M);
  virtual void WMCancelMode(TMessage& M);
  virtual void WMTimer(TMessage& M) { DefaultHandler(M); }
  virtual void WMHScroll(TMessage& M) { DefaultHandler(M); }
  virtual void WMVScroll(TMessage& M) { DefaultHandler(M); }
  virtual void WMSetCursor(TMessage& M);
  virtual void CMEnabledChanged(TMessage& M);
  virtual void CMVisibleChanged(TMessage& M);
  virtual void CMShowingChanged(TMessage& M) { DefaultHandler(M); }
  virtual void CMFontChanged(TMessage& M);
  virtual void CMParentFontChanged(TMessage& M);
  virtual void CMColorChanged(TMessage& M);
  virtual void CMParentColorChanged(TMessage& M);
  virtual void CMTextChanged(TMessage& M);
  virtual void CMMouseEnter(TMessage& M);
  virtual void CMMouseLeave(TMessage& M);
  virtual void CMCancelMode(TMessage& M) { DefaultHandler(M); }
  virtual void CMGetDataLink(TMessage& M) { M.Result = 0; }
  virtual void CMDesignHitTest(TMessage& M) { M.Result = 0; }
  virtual void CMHitTest(TMessage& M) { M.Result = 1; }
  virtual void CMCtl3DChanged(TMessage& M) { DefaultHandler(M); }
  // The layout direction changed: the control repaints the other way round; one that keeps
  // something laid out for a direction lays it out again.
  virtual void CMBiDiModeChanged(TMessage&) { Invalidate(); }

 protected:
  virtual std::string GetText() const { return FText; }
  virtual void SetTextBuf(const std::string& V);
  // The virtual input methods; each fires its On... event.
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual void MouseMove(TShiftState Shift, Integer X, Integer Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  virtual bool DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);
  virtual void Resize();
  virtual void Changed() {}
  // Called when the control's position or size changed (before OnResize).
  virtual void BoundsChanged() {}
  virtual void RequestAlign();
  void Notification(TComponent* AComponent, TOperation Operation) override;
  virtual void VisibleChanging() {}
  void SendCancelMode(TControl* Sender);
  void FontChanged(TObject* Sender);
  // Paints only when the control is windowless: draws itself into DC (the parent's paint DC with
  // its origin at this control's top-left).
  virtual void PaintWindowless(HDC DC) { (void)DC; }

  TMouseWheelUpDownEvent OnMouseWheelDown, OnMouseWheelUp;
  bool FMouseInControl = false;

 private:
  friend class TWinControl;
  friend struct TInput;
  TWinControl* FParent = nullptr;
  Integer FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TAlign FAlign = alNone;
  bool FVisible = true;
  bool FEnabled = true;
  std::unique_ptr<TFont> FFont;
  bool FParentFont = true;
  TColor FColor = clWindow;
  bool FParentColor = false;
  std::string FText;
  TCursor FCursor = crDefault;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TPopupMenu* FPopupMenu = nullptr;
  Integer FWheelAccumulator = 0;
  Integer FContextPopups = 0;
};

// ---- TWinControl ---------------------------------------------------------------------------------
class TWinControl : public TControl {
  FW_CLASS(TWinControl, TControl)
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The handle; made on first need (with the parent's).
  HWND Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded() { (void)Handle(); }
  // Destroys and makes the window again so CreateParams/CreateWnd overrides run anew.
  void RecreateWnd();
  void SetParent(TWinControl* AParent) override;

  // Children in creation order.
  Integer ControlCount() const { return static_cast<Integer>(FControls.size()); }
  TControl* Controls(Integer Index) const { return FControls.at(static_cast<size_t>(Index)); }
  bool ContainsControl(const TControl* Control) const;
  // The windowless child at a client point (topmost first), or nullptr.
  TControl* ControlAtPos(TPoint Pos, bool AllowDisabled, bool AllowWinControls = false) const;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  void Broadcast(TMessage& Message);

  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool V) { FTabStop = V; }
  Integer TabOrder() const;
  void SetTabOrder(Integer V);
  virtual void SetFocus();
  virtual bool CanFocus() const;
  bool Focused() const;
  // The next control in tab order after CurControl (wrapping), or nullptr.
  TWinControl* FindNextControl(TWinControl* CurControl, bool GoForward, bool CheckTabStop, bool CheckParent) const;
  void SelectNext(TWinControl* CurControl, bool GoForward, bool CheckTabStop);
  // All windowed descendants in tab order.
  void GetTabOrderList(std::vector<TWinControl*>& List) const;

  bool Ctl3D = true;
  TImeMode ImeMode = imDontCare;
  std::string ImeName;
  void FlipChildren(bool) {}
  void PaintHandler(TMessage& M);
  void Invalidate() override;
  // Invalidates a rectangle of the client area.
  void InvalidateArea(const TRect& R);
  // What the control wants of the dialog keys (as WM_GETDLGCODE): DLGC_WANTARROWS 1, DLGC_WANTTAB 2,
  // DLGC_WANTALLKEYS 4, DLGC_WANTCHARS 0x80.
  virtual Integer DialogCode() { return 0; }
  void Update() override;
  void Repaint() override;
  // Lays the aligned children out in the client area.
  virtual void AlignControls(TControl* AControl, TRect& Rect);
  void Realign();
  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  // Paints the windowless children over DC (client coordinates).
  void PaintControls(HDC DC, TControl* First);
  void PaintTo(HDC DC, Integer X, Integer Y) override;
  // The child controls owned by Root, in creation order.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

  TNotifyEvent OnEnter, OnExit;
  TKeyEvent OnKeyDown, OnKeyUp;
  TKeyPressEvent OnKeyPress;

  // Handlers of window messages.
  void WMPaint(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override;
  // Tells the form, which sends CM_EXIT/CM_ENTER.
  virtual void WMSetFocus(TMessage& M);
  virtual void WMKillFocus(TMessage& M) { DefaultHandler(M); }
  virtual void WMKeyDown(TMessage& M);
  virtual void WMSysKeyDown(TMessage& M);
  virtual void WMKeyUp(TMessage& M);
  virtual void WMSysKeyUp(TMessage& M);
  virtual void WMChar(TMessage& M);
  virtual void WMSetRedraw(TMessage& M);
  virtual void WMNCDestroy(TMessage& M) { DefaultHandler(M); }
  // WParam is a DC in window coordinates (origin at the frame's corner); the default draws the frame.
  virtual void WMNCPaint(TMessage& M) { DefaultHandler(M); }
  virtual void WMCommand(TMessage& M);
  virtual void WMCut(TMessage& M) { DefaultHandler(M); }
  virtual void WMCopy(TMessage& M) { DefaultHandler(M); }
  virtual void WMPaste(TMessage& M) { DefaultHandler(M); }
  virtual void WMClear(TMessage& M) { DefaultHandler(M); }
  virtual void WMUndo(TMessage& M) { DefaultHandler(M); }
  virtual void CMEnter(TMessage& M);
  virtual void CMExit(TMessage& M);
  virtual void CNKeyDown(TMessage& M);
  virtual void CNKeyUp(TMessage& M) { M.Result = 0; }
  virtual void CNChar(TMessage& M) { M.Result = 0; }
  virtual void CNCommand(TMessage& M) { DefaultHandler(M); }
  virtual void CNNotify(TMessage& M) { DefaultHandler(M); }
  virtual void CMDialogKey(TMessage& M);
  virtual void CMDialogChar(TMessage& M);
  virtual void CMWantSpecialKey(TMessage& M) { M.Result = 0; }
  virtual void CMChildKey(TMessage& M) { M.Result = 0; }
  void CMShowingChanged(TMessage& M) override;
  void CMVisibleChanged(TMessage& M) override;
  void CMEnabledChanged(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  void CMColorChanged(TMessage& M) override;
  void Dispatch(TMessage& Message) override;
  void DefaultHandler(TMessage& Message) override;

  // Window creation: CreateParams fills the parameters, CreateWnd makes the window, DestroyWnd
  // destroys it (and the children's). Overrides call the base.
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  virtual void DestroyWnd();
  virtual void CreateHandle();
  void DestroyHandle();
  // The frame drawn around the client area, outside it: 1 pixel for WS_BORDER, 2 for
  // WS_EX_CLIENTEDGE (3 with both). The client area, its origin, child placement, mouse coordinates
  // and the paint origin all lie inside it. Before the window exists the bits come from CreateParams.
  virtual Integer FrameWidth() const;
  TRect GetClientRect() const override;
  // Where the client area lies in client coordinates, which include the window's own scroll bars:
  // GetClientRect, unless a vertical bar stands left of the area (a right-to-left grid's). Windowless
  // children show and take the mouse only inside it.
  virtual TRect ClientAreaInWindow() const { return GetClientRect(); }
  TPoint ClientOrigin() const override;
  // Stored style bits (GetWindowLong/SetWindowLong).
  DWORD WindowStyle() const { return FStyle; }
  DWORD WindowExStyle() const { return FExStyle; }
  DWORD ClassStyle() const { return FClassStyle; }

  struct Impl;
  Impl* WindowImpl() const { return FImpl.get(); }

 protected:
  void SetTextBuf(const std::string& V) override;
  // The title a top-level window shows the desktop: its text, without the blanks a Windows title
  // bar needed before it (the text itself, which other programs find the window by, keeps them).
  virtual std::string WindowTitle() const;
  // Gives the window the title WindowTitle answers now.
  void UpdateWindowTitle();
  void BoundsChanged() override;
  void Loaded() override;
  virtual bool DoKeyDown(TMessage& M);
  virtual bool DoKeyUp(TMessage& M);
  bool DoKeyMessage(TMessage& M, bool (TWinControl::*Preview)(TMessage&),
                    void (TWinControl::*Handler)(Word&, TShiftState));
  virtual bool DoKeyPress(TMessage& M);
  virtual void KeyDown(Word& Key, TShiftState Shift);
  virtual void KeyUp(Word& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void DoEnter();
  virtual void DoExit();
  // Paints the window: erase, then (TCustomControl) Paint, then the windowless children.
  virtual void PaintWindow(HDC DC);
  // Called after the style bits changed through SetWindowLong.
  virtual void StyleChanged() {}
  // Places the window (a form's with its menu bar) where the control's bounds say.
  void ApplyGeometry();
  bool FAutoSize = false;

 private:
  friend class TControl;
  friend struct TInput;
  friend struct TWindowAccess;
  void UpdateShowing();
  void CreateChildHandles();
  std::vector<TControl*> FControls;      // all children, creation order
  std::vector<TWinControl*> FTabList;    // windowed children, tab order
  HWND FHandle = nullptr;
  std::unique_ptr<Impl> FImpl;
  bool FTabStop = false;
  Integer FAlignLevel = 0;
  bool FShowing = false;
  DWORD FStyle = 0, FExStyle = 0, FClassStyle = 0;
  Integer FRedrawOff = 0;
  bool FTopLevelWhileChild = false;
 public:
  // SetParent(h, nullptr): a top-level window while Parent stays (drop-downs).
  bool TopLevelWhileChild() const { return FTopLevelWhileChild; }
  void SetTopLevelWhileChild(bool V);
};

// ---- TGraphicControl, TCustomControl, TControlCanvas ------------------------------------------------
class TControlCanvas : public TCanvas {
  FW_CLASS(TControlCanvas, TCanvas)
 public:
  TControl* Control = nullptr;
  // Binds the canvas to a given DC (not owned) until FreeHandle.
  void BindDC(HDC DC) { SetHandle(DC); }
  void Unbind() { FreeHandle(); }
  // Runs Paint with the canvas locked and bound to DC, drawing in the font AFont and, when given,
  // with the brush colour BrushColor; unbinds and unlocks it afterwards, also when Paint raises.
  void PaintOn(HDC DC, TFont* AFont, std::optional<TColor> BrushColor, const std::function<void()>& Paint);
};

class TGraphicControl : public TControl {
  FW_CLASS(TGraphicControl, TControl)
 public:
  explicit TGraphicControl(TComponent* AOwner);
  ~TGraphicControl() override;
  TCanvas* Canvas() const { return FCanvas.get(); }
  void WMPaint(TMessage& M) override;

 protected:
  virtual void Paint() {}
  void PaintWindowless(HDC DC) override;

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
};

class TCustomControl : public TWinControl {
  FW_CLASS(TCustomControl, TWinControl)
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;
  TCanvas* Canvas() const { return FCanvas.get(); }

 protected:
  virtual void Paint() {}
  void PaintWindow(HDC DC) override;

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
};

// ---- Handles and the message functions --------------------------------------------------------------
// The control behind a handle (nullptr when it is gone).
TWinControl* FindControl(HWND Handle);
// Whether Key (a letter or digit, either case) is the access key of Caption: the character after a
// single '&' ("&&" shows an ampersand).
bool IsAccel(Word Key, const std::string& Caption);
bool IsWindow(HWND Handle);
// Synchronous: runs the window's WndProc and answers Result (0 for a dead handle).
LRESULT SendMessage(HWND Handle, UINT Msg, WPARAM WParam, LPARAM LParam);
// Queued, FIFO, delivered after the current handler returns; dropped when the window has gone by then.
// A null handle posts a thread message (WM_QUIT ends the running loop).
bool PostMessage(HWND Handle, UINT Msg, WPARAM WParam, LPARAM LParam);
void PostQuitMessage(Integer ExitCode);
// PM_REMOVE takes the message off the queue. Only queued messages are seen (nothing is dispatched).
constexpr UINT PM_NOREMOVE = 0, PM_REMOVE = 1, PM_NOYIELD = 2;
bool PeekMessage(TMsg* Msg, HWND Handle, UINT FilterMin, UINT FilterMax, UINT RemoveMsg);
LRESULT DispatchMessage(const TMsg* Msg);
// Removes only a queued Escape key-down (the Escape tests while a long operation runs).
bool RemovePendingEscape();

Integer GetWindowLong(HWND Handle, Integer Index);
Integer SetWindowLong(HWND Handle, Integer Index, Integer Value);

// Focus and capture.
HWND GetFocus();
HWND SetFocus(HWND Handle);
HWND GetCapture();
HWND SetCapture(HWND Handle);
bool ReleaseCapture();
TControl* GetCaptureControl();
void SetCaptureControl(TControl* Control);
bool IsChild(HWND Parent, HWND Child);
HWND GetParent(HWND Handle);
// Re-parents the window: a null parent makes it top-level while the control's Parent stays.
HWND SetParent(HWND Child, HWND NewParent);

// Geometry.
bool GetWindowRect(HWND Handle, TRect* R);
bool GetClientRect(HWND Handle, TRect* R);
bool ClientToScreen(HWND Handle, TPoint* P);
bool ScreenToClient(HWND Handle, TPoint* P);
Integer MapWindowPoints(HWND From, HWND To, TPoint* Points, UINT Count);
// The windowed control under a screen point (the deepest enabled visible one), or nullptr.
HWND WindowFromPoint(TPoint P);
HWND ChildWindowFromPoint(HWND Parent, TPoint ClientPoint);
bool IsWindowVisible(HWND Handle);
bool IsWindowEnabled(HWND Handle);
bool EnableWindow(HWND Handle, bool Enable);
bool ShowWindow(HWND Handle, Integer CmdShow);
constexpr Integer SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3,
                  SW_SHOWNOACTIVATE = 4, SW_SHOW = 5, SW_MINIMIZE = 6, SW_SHOWNA = 8, SW_RESTORE = 9;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
constexpr UINT SWP_NOSIZE = 1, SWP_NOMOVE = 2, SWP_NOZORDER = 4, SWP_NOREDRAW = 8, SWP_NOACTIVATE = 0x10,
               SWP_FRAMECHANGED = 0x20, SWP_SHOWWINDOW = 0x40, SWP_HIDEWINDOW = 0x80;
bool SetWindowPos(HWND Handle, HWND InsertAfter, Integer X, Integer Y, Integer CX, Integer CY, UINT Flags);
// A batch of placements applied in the order they were added by EndDeferWindowPos (a window that has
// gone by then is skipped). DeferWindowPos answers the batch (nullptr for a bad batch).
struct TDeferBatch;
using HDWP = TDeferBatch*;
HDWP BeginDeferWindowPos(Integer NumWindows);
HDWP DeferWindowPos(HDWP WinPosInfo, HWND Handle, HWND InsertAfter, Integer X, Integer Y, Integer CX, Integer CY,
                    UINT Flags);
bool EndDeferWindowPos(HDWP WinPosInfo);
// Painting.
bool InvalidateRect(HWND Handle, const TRect* R, bool Erase);
bool ValidateRect(HWND Handle, const TRect* R);
bool UpdateWindow(HWND Handle);
bool GetUpdateRect(HWND Handle, TRect* R, bool Erase);
// A DC on the window's current image (drawing shows after the next paint); release with ReleaseDC.
HDC GetDC(HWND Handle);
Integer ReleaseDC(HWND Handle, HDC DC);

// Window timers: WM_TIMER with the id every Elapse ms of the layer's clock; at most one pending tick.
UINT SetTimer(HWND Handle, UINT IDEvent, UINT Elapse, void* TimerFunc);
bool KillTimer(HWND Handle, UINT IDEvent);

// Hooks: one chain per kind, most recent first, run for keyboard and mouse *input* only (never for
// sent or posted messages). A non-zero answer swallows the input.
constexpr Integer WH_KEYBOARD = 2, WH_MOUSE = 7;
constexpr Integer HC_ACTION = 0, HC_NOREMOVE = 3;
struct THookRec;
using HHOOK = THookRec*;
// Keyboard: (code, VK, key data). Mouse: (code, message, pointer to TMouseHookStruct).
using THookProc = std::function<LRESULT(Integer Code, WPARAM WParam, LPARAM LParam)>;
struct TMouseHookStruct {
  TPoint pt;  // screen
  HWND hwnd = nullptr;
  UINT wHitTestCode = 0;
};
HHOOK SetWindowsHookEx(Integer IdHook, THookProc Proc, void* Module, DWORD ThreadId);
LRESULT CallNextHookEx(HHOOK Hook, Integer Code, WPARAM WParam, LPARAM LParam);
bool UnhookWindowsHookEx(HHOOK Hook);

// System metrics (fixed classic values) and parameters.
constexpr Integer SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
                  SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9,
                  SM_CXHTHUMB = 10, SM_CYMENU = 15, SM_CXFRAME = 32, SM_CYFRAME = 33, SM_CXDOUBLECLK = 36,
                  SM_CYDOUBLECLK = 37;
Integer GetSystemMetrics(Integer Index);
constexpr UINT SPI_GETNONCLIENTMETRICS = 41, SPI_GETWORKAREA = 48;
// SPI_GETWORKAREA fills a TRect; SPI_GETNONCLIENTMETRICS fills a TLogFont (the menu font).
bool SystemParametersInfo(UINT Action, UINT Param, void* PvParam, UINT WinIni);
// The screen size and work area (settable for tests; default from the platform's primary screen).
void SetScreenSize(Integer Width, Integer Height);
void SetWorkArea(const TRect& R);
