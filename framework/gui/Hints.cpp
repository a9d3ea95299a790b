/*
 * Splits hint texts at the first bar and runs the application's one tooltip window on two timers.
 * When the pointer enters a control, the current tooltip goes, the long part of the hint becomes
 * the application's hint, and the short part waits with the pointer position until the show timer
 * fires. Showing creates the window on first use, measures the text, places it on the screen and
 * starts the hide timer. The window pointer, the timer ids and the pending text are file-level
 * state without locking, and the hide step stops both timers before new pending values are
 * written.
 */
#include "framework/gui/Hints.h"

#include <QWidget>

#include <algorithm>

#include "framework/gui/AppInternal.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/HintsInternal.h"

// "Save|Save the file" gives "Save" here and "Save the file" from GetLongHint. With "|text" the
// short part is empty, so no tooltip appears while the application's hint is still set.
std::string GetShortHint(const std::string& Hint) {
  size_t bar = Hint.find('|');
  return bar == std::string::npos ? Hint : Hint.substr(0, bar);
}

std::string GetLongHint(const std::string& Hint) {
  size_t bar = Hint.find('|');
  return bar == std::string::npos ? Hint : Hint.substr(bar + 1);
}

// ==== THintWindow ===============================================================================================
namespace {
THintWindow* gTooltip = nullptr;  // the application's tooltip window (owned by the application)
int gShowTimer = 0, gHideTimer = 0;
std::string gPendingText;
TPoint gPendingAt;

// Zeroing the id makes a second call a no-op.
void StopTimer(int& Id) {
  if (Id) StopLayerTimer(Id);
  Id = 0;
}
}  // namespace

THintWindow::THintWindow(TComponent* AOwner) : TCustomControl(AOwner) {
  SetColor(clInfoBk);
  SetParentFont(false);
  Font()->SetColor(clInfoText);
  Canvas()->Font()->Assign(Font());
  TControl::SetVisible(false);
}

THintWindow::~THintWindow() {
  // The owner may destroy the window first; without this the next HideTooltip would use a dangling
  // pointer.
  if (gTooltip == this) gTooltip = nullptr;
}

void THintWindow::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // A plain assignment, so the style bits set by the base class are dropped; the other two only
  // gain bits.
  Params.Style = WS_POPUP | WS_BORDER;
  Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  Params.WindowClass.style |= CS_SAVEBITS;
}

TRect THintWindow::CalcHintRect(Integer MaxWidth, const std::string& AHint, void*) {
  TRect r = Rect(0, 0, MaxWidth, 0);
  Canvas()->Font()->Assign(Font());
  HDC dc = GetDC(nullptr);
  HFONT old = static_cast<HFONT>(SelectObject(dc, Font()->Handle()));
  DrawText(dc, AHint, -1, &r, DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Paint insets the text by one pixel at each side within a one-pixel frame, which uses four of
  // the six extra columns; the two extra rows cover the frame.
  r.Right += 6;
  r.Bottom += 2;
  return r;
}

void THintWindow::ActivateHint(TRect R, const std::string& AHint) {
  SetCaption(AHint);
  Integer sw = Screen ? Screen->Width() : 1024, sh = Screen ? Screen->Height() : 768;
  // The left and top edges are corrected last, so they win for a hint larger than the screen. On a
  // 1024-pixel screen, 1000..1100 moves to 924..1024, while a hint 1100 wide ends at 0..1100.
  if (R.Right > sw) OffsetRect(R, sw - R.Right, 0);
  if (R.Left < 0) OffsetRect(R, -R.Left, 0);
  if (R.Bottom > sh) OffsetRect(R, 0, sh - R.Bottom);
  if (R.Top < 0) OffsetRect(R, 0, -R.Top);
  SetBounds(R.Left, R.Top, R.Width(), R.Height());
  HandleNeeded();
  SetWindowPos(Handle(), HWND_TOPMOST, R.Left, R.Top, R.Width(), R.Height(), SWP_NOACTIVATE | SWP_SHOWWINDOW);
  TControl::SetVisible(true);
  Invalidate();
}

void THintWindow::ReleaseHandle() {
  // The window handle is kept despite the name, so the next ActivateHint can reuse it.
  if (!Visible()) return;
  TControl::SetVisible(false);
  if (HandleAllocated()) SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE |
                                      SWP_NOZORDER | SWP_NOACTIVATE);
}

void THintWindow::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetColor(Color());
  c->FillRect(r);  // the black line around it is the window's WS_BORDER frame
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsClear);
  TRect t = r;
  InflateRect(t, -1, 0);
  c->TextHeight("0");  // selects the font
  SetTextColor(c->Handle(), ColorToRGB(Font()->Color()));
  SetBkMode(c->Handle(), TRANSPARENT);
  DrawText(c->Handle(), Caption(), -1, &t, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
  c->Brush()->SetStyle(bsSolid);
}

// ==== The application's tooltips =============================================================================
namespace {

std::string HintOf(const TControl* C) {
  for (; C; C = C->Parent())
    if (!C->Hint.empty()) return C->Hint;
  return std::string();
}

// Climbs while controls inherit the setting; the first one that does not, or the topmost parent,
// decides with its own ShowHint.
bool ShowsHints(const TControl* C) {
  for (; C; C = C->Parent())
    if (!C->ParentShowHint() || !C->Parent()) return C->ShowHint();
  return false;
}

void HideTooltip() {
  StopTimer(gShowTimer);
  StopTimer(gHideTimer);
  if (gTooltip) gTooltip->ReleaseHandle();
}

void ShowTooltipNow() {
  StopTimer(gShowTimer);
  if (!Application) return;
  if (!gTooltip) {
    gTooltip = new THintWindow(Application);
    gTooltip->SetColor(Application->HintColor);
  }
  TRect r = gTooltip->CalcHintRect(Screen ? Screen->Width() : 1024, gPendingText, nullptr);
  OffsetRect(r, gPendingAt.X, gPendingAt.Y + 20);  // below the pointer's arrow
  gTooltip->ActivateHint(r, gPendingText);
  // A pause of zero or less starts no timer, and the tooltip stays until something calls
  // HideTooltip.
  if (Application->HintHidePause > 0) {
    gHideTimer = StartLayerTimer([] { HideTooltip(); }, static_cast<UINT>(Application->HintHidePause));
  }
}

}  // namespace

void CancelTooltip() { HideTooltip(); }

std::string ShowingTooltip() { return gTooltip && gTooltip->IsHintShowing() ? gTooltip->Caption() : std::string(); }

void NoteMouseEnteredForHints(TControl* Dest, TPoint ScreenPt) {
  // The hint window itself is ignored, or a tooltip appearing under the pointer would hide itself
  // at once.
  if (!Application || dynamic_cast<THintWindow*>(Dest)) return;
  HideTooltip();
  std::string hint = HintOf(Dest);
  Application->SetHint(GetLongHint(hint));
  std::string shortHint = GetShortHint(hint);
  if (shortHint.empty() || !Application->ShowHint || !ShowsHints(Dest)) return;
  gPendingText = shortHint;
  gPendingAt = ScreenPt;
  if (Application->HintPause <= 0) ShowTooltipNow();
  else gShowTimer = StartLayerTimer([] { ShowTooltipNow(); }, static_cast<UINT>(Application->HintPause));
}
