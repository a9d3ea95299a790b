#include "framework/gui/ComCtrls.h"

#include <cmath>

#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/FormatSettings.h"

namespace {
void FillColor(HDC DC, const TRect& R, TColor C) {
  HBRUSH b = CreateSolidBrush(ColorToRGB(C));
  ::FillRect(DC, R, b);
  DeleteObject(b);
}

void DrawLine(HDC DC, TFont* F, const std::string& S, TRect R, Integer Format, TColor C) {
  SetBkMode(DC, TRANSPARENT);
  HGDIOBJ old = SelectObject(DC, F->Handle());
  ::SetTextColor(DC, ColorToRGB(C));
  DrawText(DC, S, -1, &R, Format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(DC, old);
}

constexpr Integer kHeaderRows = 2;  // month and year, then the day names
constexpr Integer kButtonWidth = 18;
}  // namespace

// ==== TPickerCalendar ==========================================================================================
TPickerCalendar::TPickerCalendar(TDateTimePicker* Picker) : TCustomControl(Picker), FPicker(Picker) {
  SetColor(clWindow);
  TControl::SetVisible(false);
  SetBounds(0, 0, 7 * CellWidth + 2, (kHeaderRows + 6) * CellHeight + 2);
}

void TPickerCalendar::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style = WS_POPUP | WS_BORDER;
  Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

void TPickerCalendar::SetMarked(TDateTime V) {
  FMarked = std::floor(V);
  Invalidate();
}

Integer TPickerCalendar::FirstCell() const {
  Word y, m, d;
  DecodeDate(FMarked, y, m, d);
  return DayOfWeek(EncodeDate(y, m, 1)) - 1;
}

TRect TPickerCalendar::DayRect(Word Day) const {
  Integer cell = FirstCell() + Day - 1;
  Integer x = (cell % 7) * CellWidth, y = (kHeaderRows + cell / 7) * CellHeight;
  return Rect(x, y, x + CellWidth, y + CellHeight);
}

void TPickerCalendar::DefaultHandler(TMessage& M) {
  Word y, m, d;
  DecodeDate(FMarked, y, m, d);
  switch (M.Msg) {
    case WM_LBUTTONDOWN: {
      TWMMouse mm{M};
      Integer col = mm.XPos() / CellWidth, row = mm.YPos() / CellHeight;
      if (mm.XPos() < 0 || col > 6 || mm.YPos() < 0) return;
      if (row == 0) {
        if (col == 0) SetMarked(IncMonth(FMarked, -1));
        if (col == 6) SetMarked(IncMonth(FMarked, 1));
        return;
      }
      Integer day = (row - kHeaderRows) * 7 + col - FirstCell() + 1;
      if (row < kHeaderRows || day < 1 || day > DaysInAMonth(y, m)) return;
      SetMarked(EncodeDate(y, m, static_cast<Word>(day)));
      FPicker->CloseUp(true);
      return;
    }
    case WM_KEYDOWN: {
      switch (static_cast<Word>(M.WParam)) {
        case VK_LEFT: SetMarked(FMarked - 1); break;
        case VK_RIGHT: SetMarked(FMarked + 1); break;
        case VK_UP: SetMarked(FMarked - 7); break;
        case VK_DOWN: SetMarked(FMarked + 7); break;
        case VK_PRIOR: SetMarked(IncMonth(FMarked, -1)); break;
        case VK_NEXT: SetMarked(IncMonth(FMarked, 1)); break;
        case VK_RETURN: FPicker->CloseUp(true); break;
        case VK_ESCAPE: FPicker->CloseUp(false); break;
        default: break;
      }
      return;
    }
    default: TCustomControl::DefaultHandler(M); return;
  }
}

void TPickerCalendar::Paint() {
  HDC dc = Canvas()->Handle();
  TRect r = ClientRect();
  FillColor(dc, r, Color());
  Word y, m, d;
  DecodeDate(FMarked, y, m, d);
  TRect head = Rect(0, 0, r.Right, CellHeight);
  FillColor(dc, head, clBtnFace);
  DrawLine(dc, Font(), "<", Rect(0, 0, CellWidth, CellHeight), DT_CENTER, clBtnText);
  DrawLine(dc, Font(), ">", Rect(6 * CellWidth, 0, 7 * CellWidth, CellHeight), DT_CENTER, clBtnText);
  DrawLine(dc, Font(), FormatSettings.LongMonthNames[m - 1] + " " + std::to_string(y), head, DT_CENTER, clBtnText);
  for (Integer i = 0; i < 7; ++i)
    DrawLine(dc, Font(), FormatSettings.ShortDayNames[i].substr(0, 2),
             Rect(i * CellWidth, CellHeight, (i + 1) * CellWidth, 2 * CellHeight), DT_CENTER, clGrayText);
  for (Word day = 1; day <= DaysInAMonth(y, m); ++day) {
    TRect cell = DayRect(day);
    bool marked = day == d;
    if (marked) FillColor(dc, cell, clHighlight);
    DrawLine(dc, Font(), std::to_string(day), cell, DT_CENTER, marked ? clHighlightText : Font()->Color());
  }
}

// ==== TDateTimePicker ==========================================================================================
TDateTimePicker::TDateTimePicker(TComponent* AOwner) : TWinControl(AOwner), FDateTime(::Date()) {
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 186, 21);
  UpdateText();
}

TDateTimePicker::~TDateTimePicker() = default;

TDateTime TDateTimePicker::Date() const { return std::floor(FDateTime); }

void TDateTimePicker::SetDate(TDateTime V) {
  FDateTime = std::floor(V) + (FDateTime - std::floor(FDateTime));
  UpdateText();
}

void TDateTimePicker::SetDateFormat(TDTDateFormat V) {
  FDateFormat = V;
  UpdateText();
}

void TDateTimePicker::UpdateText() {
  TControl::SetTextBuf(FDateFormat == dfShort ? DateToStr(FDateTime)
                                              : FormatDateTime(FormatSettings.LongDateFormat, FDateTime));
  Invalidate();
}

void TDateTimePicker::DropDown() {
  if (DroppedDown()) return;
  if (!FCalendar) FCalendar = new TPickerCalendar(this);
  if (OnDropDown) OnDropDown(this);
  FCalendar->SetMarked(FDateTime);
  FCalendar->Font()->Assign(Font());
  TPoint p = ClientToScreen({0, Height()});
  TRect r = Rect(p.X, p.Y, p.X + FCalendar->Width(), p.Y + FCalendar->Height());
  // Above the edit when there is no room below it.
  if (Screen && r.Bottom > Screen->Height()) OffsetRect(r, 0, -(FCalendar->Height() + Height()));
  FCalendar->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  FCalendar->HandleNeeded();
  SetWindowPos(FCalendar->Handle(), HWND_TOPMOST, r.Left, r.Top, r.Width(), r.Height(),
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  FCalendar->SetVisible(true);
}

void TDateTimePicker::CloseUp(bool Pick) {
  if (!DroppedDown()) return;
  FCalendar->SetVisible(false);
  TDateTime picked = FCalendar->Marked();
  if (Pick && picked != Date()) {
    SetDate(picked);
    if (OnChange) OnChange(this);
  }
  if (OnCloseUp) OnCloseUp(this);
}

Integer TDateTimePicker::DialogCode() {
  // While the calendar is open Enter and Escape belong to it, not to the form's buttons.
  return DLGC_WANTARROWS | (DroppedDown() ? DLGC_WANTALLKEYS : 0);
}

void TDateTimePicker::WMKillFocus(TMessage& M) {
  CloseUp(false);
  TWinControl::WMKillFocus(M);
}

void TDateTimePicker::DefaultHandler(TMessage& M) {
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
      if (CanFocus() && !Focused()) SetFocus();
      if (TWMMouse{M}.XPos() >= ClientWidth() - kButtonWidth) {
        if (DroppedDown()) CloseUp(false);
        else DropDown();
      }
      return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      Word k = static_cast<Word>(M.WParam);
      if (DroppedDown()) {
        // Keys go on to the open calendar.
        if (k == VK_F4 || ((k == VK_UP || k == VK_DOWN) && GetKeyState(VK_MENU) < 0)) CloseUp(true);
        else FCalendar->Perform(WM_KEYDOWN, M.WParam, M.LParam);
        return;
      }
      if (k == VK_F4 || (k == VK_DOWN && GetKeyState(VK_MENU) < 0)) DropDown();
      return;
    }
    default: TWinControl::DefaultHandler(M); return;
  }
}

void TDateTimePicker::PaintWindow(HDC DC) {
  TRect r = ClientRect();
  FillColor(DC, r, Color());
  TRect e = r;
  DrawEdge(DC, &e, EDGE_SUNKEN, BF_RECT);
  TRect button = Rect(r.Right - kButtonWidth, 2, r.Right - 2, r.Bottom - 2);
  DrawFrameControl(DC, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (Enabled() ? 0 : DFCS_INACTIVE));
  TRect tr = Rect(4, 2, r.Right - kButtonWidth - 2, r.Bottom - 2);
  DrawLine(DC, Font(), Text(), tr, DT_LEFT, Enabled() ? Font()->Color() : clGrayText);
}

// ==== TStatusBar ==============================================================================================
void TStatusPanel::SetText(const std::string& V) {
  if (V == FText) return;
  FText = V;
  Changed(false);
}
void TStatusPanel::SetWidth(Integer V) {
  FWidth = V;
  Changed(true);
}
void TStatusPanel::SetBevel(TStatusPanelBevel V) {
  FBevel = V;
  Changed(false);
}
void TStatusPanel::SetAlignment(TAlignment V) {
  FAlignment = V;
  Changed(false);
}

TStatusPanels::TStatusPanels(TStatusBar* Bar)
    : TOwnedCollection(Bar, CollectionItemClass<TStatusPanel>()), FBar(Bar) {
  PropName = "Panels";
}

void TStatusPanels::Update(TCollectionItem* Item) {
  TOwnedCollection::Update(Item);
  FBar->Invalidate();
}

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner), FPanels(std::make_unique<TStatusPanels>(this)) {
  SetColor(clBtnFace);
  SetBounds(0, 0, 200, 19);
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() { FPanels.reset(); }

TRect TStatusBar::PanelRect(Integer Index) const {
  TRect c = ClientRect();
  Integer left = 0;
  for (Integer i = 0; i < Index; ++i) left += FPanels->Items(i)->Width() + 2;
  Integer right = Index == FPanels->Count() - 1 ? c.Right : left + FPanels->Items(Index)->Width();
  return Rect(left, 2, std::min(right, c.Right), c.Bottom);
}

void TStatusBar::PaintWindow(HDC DC) {
  FillColor(DC, ClientRect(), Color());
  for (Integer i = 0; i < FPanels->Count(); ++i) {
    TStatusPanel* p = FPanels->Items(i);
    TRect r = PanelRect(i);
    if (r.Left >= r.Right) break;
    if (p->Bevel() != pbNone) {
      TRect e = r;
      DrawEdge(DC, &e, p->Bevel() == pbLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
    TRect t = Rect(r.Left + 2, r.Top + 1, r.Right - 2, r.Bottom - 1);
    Integer align = p->Alignment() == taCenter ? DT_CENTER : p->Alignment() == taRightJustify ? DT_RIGHT : DT_LEFT;
    DrawLine(DC, Font(), p->Text(), t, align, Font()->Color());
  }
}
