/*
 * Implements a scrolling cell grid with fixed rows and columns, an editor that floats over the
 * current cell, and a string grid that keeps its text in a sparse map. CalcDrawInfo turns cell
 * sizes and the top-left cell into pixel boundaries, and painting, hit testing and scrolling work
 * from them. User moves of the current cell pass through MoveCurrent, which asks SelectCell,
 * scrolls and repaints. FInplaceCol and FInplaceRow name the cell the editor's text belongs to,
 * and HideEdit writes the text back there before clearing them. Mouse drags run as a state in
 * FGridState from MouseDown to MouseUp.
 */
#include "framework/gui/grids/Grids.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "framework/gui/CaretInternal.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/TextMetrics.h"

namespace {

// Half the width of the zone around a cell border where a press starts sizing.
constexpr Integer SizingGrab = 3;
// The timer that scrolls while the mouse is held beyond the cells (selecting, moving).
constexpr UINT ScrollTimerId = 1;
// Each tick scrolls by at most one cell per axis, so a held drag moves about 16 cells a second.
constexpr UINT ScrollTimerMs = 60;

// It throws and does not return, so code after a failed range check is not reached and the vector
// lookups can use the index as it stands.
[[noreturn]] void IndexError() { throw EInvalidGridOperation("Grid index out of range"); }

}  // namespace

// ==== TInplaceEdit ===================================================================================

TInplaceEdit::TInplaceEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {
  // An owner that is not a grid leaves FGrid null. The methods below test for that and then act as
  // a plain edit or do nothing.
  FGrid = dynamic_cast<TCustomGrid*>(AOwner);
  Ctl3D = false;
  SetVisible(false);
  SetTabStop(false);
  SetBorderStyle(bsNone);
  AutoSelect = false;
  AutoSize = false;
}

void TInplaceEdit::CreateParams(TCreateParams& P) {
  TCustomMaskEdit::CreateParams(P);
  // Wrapping and sideways scrolling exclude each other: a multi-line edit with ES_AUTOHSCROLL
  // keeps each line whole. PaintWindow tests the same bit to choose its drawing path, so the two
  // methods must agree on it.
  P.Style &= ~(ES_WANTRETURN | ES_AUTOVSCROLL);
  if (FWordWrap) {
    P.Style |= ES_MULTILINE | ES_AUTOVSCROLL;
    P.Style &= ~ES_AUTOHSCROLL;
  }
}

void TInplaceEdit::SetWordWrap(bool V) {
  FWordWrap = V;
  // The wrap flag only takes effect through the styles set in CreateParams, so the window has to
  // be made again.
  RecreateWnd();
}

void TInplaceEdit::PaintWindow(HDC DC) {
  // A multi-line window that scrolls horizontally does not wrap: it shows its text on one line.
  if (!IsMultiLine() || (WindowStyle() & ES_AUTOHSCROLL)) {
    TCustomMaskEdit::PaintWindow(DC);
    return;
  }
  // A wrapping editor: the text broken at blanks to the formatting width (hard breaks kept), with
  // the selection highlighted and the caret, as the single-line edit shows them.
  TRect r = ClientRect();
  HBRUSH b = CreateSolidBrush(ColorToRGB(Color()));
  FillRect(DC, r, b);
  DeleteObject(b);
  TRect fr = FormattingRect();
  struct TPiece {
    Integer Start;
    std::string Text;
  };
  std::vector<TPiece> pieces;
  std::string t = WindowText();
  // The loop has no condition because an empty text must still pass once, and a text that ends in
  // a newline must yield a last empty line. In "ab\r\ncd" the first line is "ab" at offset 0 and
  // the second is "cd" at offset 4, as offsets count the carriage return and newline.
  for (size_t at = 0;;) {
    size_t nl = t.find('\n', at);
    std::string hard = t.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!hard.empty() && hard.back() == '\r') hard.pop_back();
    Integer start = static_cast<Integer>(at);
    // Start offsets are built by adding up piece lengths, so they are right only while the pieces
    // WrapLine returns join up to the full line, blanks at the breaks included. The selection and
    // the caret are placed by these offsets.
    for (std::string& p : WrapLine(Font(), hard, fr.Width())) {
      // Read before p is moved from, since its size cannot be relied on afterwards.
      Integer len = static_cast<Integer>(p.size());
      pieces.push_back({start, std::move(p)});
      start += len;
    }
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  Integer saved = SaveDC(DC);
  // Pieces are drawn down to the last one with no test against the bottom, so this clip is what
  // keeps them inside the formatting rectangle. RestoreDC at the end takes it off again.
  IntersectClipRect(DC, fr.Left, fr.Top, fr.Right, fr.Bottom);
  HGDIOBJ oldFont = SelectObject(DC, Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  Integer h = TextMetrics().Metrics(Font()->LogFont()).tmHeight;
  auto fill = [&](const TRect& R, TColor C) {
    HBRUSH fb = CreateSolidBrush(ColorToRGB(C));
    FillRect(DC, R, fb);
    DeleteObject(fb);
  };
  Integer selFrom = SelStart(), selTo = SelStart() + SelLength();
  bool focused = Focused();
  bool showSel = SelLength() > 0 && (focused || !HideSelection);
  Integer caret = CaretPos();
  bool caretDrawn = false;
  COLORREF textColor = ColorToRGB(Enabled() ? Font()->Color() : clGrayText);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TPiece& p = pieces[i];
    Integer y = fr.Top + static_cast<Integer>(i) * h;
    Integer end = p.Start + static_cast<Integer>(p.Text.size());
    // Measures the part of the piece before index, so index must lie between p.Start and end. A
    // smaller one would wrap around when cast to size_t.
    auto xAt = [&](Integer index) {
      return fr.Left + TextMetrics().TextWidth(Font()->LogFont(), p.Text.substr(0, static_cast<size_t>(index - p.Start)));
    };
    ::SetTextColor(DC, textColor);
    ::TextOut(DC, fr.Left, y, p.Text);
    // Cuts the selection down to this piece. With pieces at 0 to 6 and 6 to 11 and a selection
    // from 3 to 8, the first piece highlights 3 to 6 and the second 6 to 8; a piece outside the
    // selection gets a >= z and is skipped.
    Integer a = std::max(selFrom, p.Start), z = std::min(selTo, end);
    if (showSel && a < z) {
      Integer x1 = xAt(a);
      fill(Rect(x1, y, xAt(z), y + h), clHighlight);
      ::SetTextColor(DC, ColorToRGB(clHighlightText));
      ::TextOut(DC, x1, y, p.Text.substr(static_cast<size_t>(a - p.Start), static_cast<size_t>(z - a)));
    }
    // The caret at a wrap point stands at the start of the next piece.
    bool last = i + 1 == pieces.size() || pieces[i + 1].Start != end;
    // With pieces at 0 to 6 and 6 to 11, caret 6 is not drawn after the first piece, because the
    // next one starts there. Before a newline the next piece starts later than end, so the caret
    // is drawn behind the last character. caretDrawn keeps empty pieces that share an offset from
    // showing a second caret.
    if (focused && !caretDrawn && caret >= p.Start && (caret < end || (caret == end && last)) &&
        CaretShownIn(Handle())) {
      Integer x = xAt(caret);
      SetCaretPos(x, y);
      fill(Rect(x, y, x + 1, y + h), clWindowText);
      caretDrawn = true;
    }
  }
  SelectObject(DC, oldFont);
  RestoreDC(DC, saved);
}

void TInplaceEdit::BoundsChanged() {
  TCustomMaskEdit::BoundsChanged();
  // The text sits 2 pixels in from the left, top and right. A width below 4 would put the right
  // edge left of the left one, so it stops at 2 and the rectangle is empty.
  TRect r = Rect(2, 2, std::max(2, Width() - 2), Height());
  Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
  Perform(EM_SCROLLCARET, 0, 0);
}

// Loads the current cell into the editor. The text is emptied before the mask changes so that the
// old cell's text is not held against the new cell's mask. FLoading makes Change ignore these
// steps, which would otherwise write to the cell being loaded, and it is cleared on a throw too,
// or later typing would not reach the grid.
void TInplaceEdit::UpdateContents() {
  if (!FGrid) return;
  FLoading = true;
  try {
    SetText("");
    SetEditMask(FGrid->GetEditMask(FGrid->Col(), FGrid->Row()));
    FLoadedText = FGrid->GetEditText(FGrid->Col(), FGrid->Row());
    SetText(FLoadedText);
    MaxLength = FGrid->GetEditLimit();
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
  // Permission to modify was given for the previous contents, so AllowModify has to ask the grid
  // again for the newly loaded cell.
  FModifyGranted = false;
}

void TInplaceEdit::Move(const TRect& Loc) {
  HandleNeeded();
  SetBounds(Loc.Left, Loc.Top, Loc.Width(), Loc.Height());
  SetVisible(true);
  // Focus is taken only when the grid holds it, so showing the editor does not pull the focus away
  // from another control.
  if (FGrid && FGrid->Focused() && CanFocus()) SetFocus();
}

void TInplaceEdit::Hide() {
  if (!Visible()) return;
  // Must be read before the editor is hidden, because a hidden window no longer holds the focus
  // and the grid would not get it back.
  bool hadFocus = Focused();
  SetVisible(false);
  if (FGrid) {
    // The base class version is named on purpose: the editor's bounds are already real window
    // coordinates, and the grid's own InvalidateArea would mirror them a second time in a
    // right-to-left grid.
    FGrid->TCustomControl::InvalidateArea(BoundsRect());
    if (hadFocus && FGrid->CanFocus()) FGrid->SetFocus();
  }
}

// Puts back the text remembered by UpdateContents. FLoading is not set here, so a Change raised by
// this call carries the restored text to the cell, which typing may already have altered.
void TInplaceEdit::Revert() {
  if (!FGrid) return;
  SetText(FLoadedText);
  SelectAll();
}

// Equal start and end make an empty selection, which leaves the caret behind the last character.
void TInplaceEdit::Deselect() { Perform(EM_SETSEL, static_cast<WPARAM>(Text().size()), static_cast<LPARAM>(Text().size())); }

void TInplaceEdit::Change() {
  TCustomMaskEdit::Change();
  // Text that UpdateContents sets came from the grid, so it is not sent back. After loading, each
  // change goes straight to the cell, without waiting for the editor to close.
  if (!FGrid || FLoading) return;
  // The cell the text was loaded from (the current cell unless the grid is moving).
  bool loaded = FGrid->FInplaceCol >= 0 && FGrid->FInplaceRow >= 0;
  FGrid->SetEditText(loaded ? FGrid->FInplaceCol : FGrid->Col(), loaded ? FGrid->FInplaceRow : FGrid->Row(), Text());
}

// A yes is remembered until the next UpdateContents, so CanEditModify is asked once per loaded
// cell. A no is not remembered: the next attempt asks again.
bool TInplaceEdit::AllowModify() {
  if (FModifyGranted) return true;
  if (!FGrid) return true;
  FModifyGranted = FGrid->CanEditModify();
  return FModifyGranted;
}

Integer TInplaceEdit::DialogCode() {
  Integer c = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS;
  // Without goTabs the Tab key is left to the form, which uses it to move between controls.
  if (FGrid && FGrid->Options().Contains(goTabs)) c |= DLGC_WANTTAB;
  return c;
}

void TInplaceEdit::WMSetFocus(TMessage& M) {
  // The grid stays the form's active control while its editor holds the focus: focus moving
  // between the two is no exit from the grid, and code that asks for the active control finds
  // the grid.
  TCustomForm* f = GetParentForm();
  // When the form refuses the change of active control, the message ends here and the edit's own
  // focus handling does not run.
  if (f && FGrid && !f->SetFocusedControl(FGrid)) return;
  if (!f || !FGrid) {
    TCustomMaskEdit::WMSetFocus(M);
    return;
  }
  DefaultHandler(M);
}

void TInplaceEdit::WndProc(TMessage& M) {
  // The flag is set by the grid's WMLButtonDown when the editor is visible after a press. The
  // first left press here uses it up, and a right press or a key cancels it, so only an unbroken
  // pair of clicks within the system time becomes a double click.
  if (M.Msg == WM_LBUTTONDOWN && FClickPending) {
    // The first click went to the grid and brought this editor up over the cell, so the second
    // one lands here: together they are a double click on the cell.
    if (GetMessageTime() - FClickTime <= GetDoubleClickTime()) M.Msg = WM_LBUTTONDBLCLK;
    FClickPending = false;
  } else if (M.Msg == WM_LBUTTONDOWN || M.Msg == WM_RBUTTONDOWN || M.Msg == WM_KEYDOWN) {
    FClickPending = false;
  }
  if (FGrid && (M.Msg == WM_RBUTTONDOWN || M.Msg == WM_RBUTTONUP || M.Msg == WM_RBUTTONDBLCLK)) {
    // The right button is the grid's (its pop-up menu, its mouse events), also over the cell
    // the editor covers.
    TWMMouse m{M};
    // The two windows have different origins, so the point goes from editor client to screen and
    // from there to grid client coordinates before the message is passed on.
    const TPoint p = FGrid->ScreenToClient(ClientToScreen(m.Pos()));
    M.Result = FGrid->Perform(M.Msg, M.WParam, MakeLParam(p.X, p.Y));
    return;
  }
  TCustomMaskEdit::WndProc(M);
}

void TInplaceEdit::DblClick() {
  TCustomMaskEdit::DblClick();
  if (FGrid) FGrid->DblClick();
}

void TInplaceEdit::WMPaste(TMessage& M) {
  if (!AllowModify()) return;
  TCustomMaskEdit::WMPaste(M);
}

void TInplaceEdit::DefaultHandler(TMessage& M) {
  // Cutting, clearing and undoing change the text: the grid is asked first, as for typing.
  if ((M.Msg == WM_CUT || M.Msg == WM_CLEAR || M.Msg == WM_UNDO) && !AllowModify()) return;
  TCustomMaskEdit::DefaultHandler(M);
}

// Decides whether a key belongs to the grid or to the text. Keys that leave the cell go to the
// grid and are then set to 0, so the edit does not act on them too. Left and Right leave only with
// Ctrl or from the matching end of the text with nothing selected; elsewhere they move the caret.
void TInplaceEdit::KeyDown(Word& Key, TShiftState Shift) {
  auto sendToGrid = [&] {
    if (FGrid) FGrid->KeyDown(Key, Shift);
    Key = 0;
  };
  Integer len = static_cast<Integer>(Text().size());
  bool ctrl = Shift.Contains(ssCtrl);
  bool caretAtStart = SelStart() == 0 && SelLength() == 0;
  bool caretAtEnd = SelStart() == len && SelLength() == 0;
  bool allSelected = SelStart() == 0 && SelLength() == len;
  switch (Key) {
    case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_ESCAPE: case VK_TAB: case VK_RETURN:
      sendToGrid();
      break;
    case VK_LEFT:
      if (ctrl || caretAtStart || (allSelected && len == 0)) sendToGrid();
      break;
    case VK_RIGHT:
      if (ctrl || caretAtEnd) sendToGrid();
      break;
    case VK_HOME: case VK_END:
      if (ctrl) sendToGrid();
      break;
    case VK_DELETE:
      if (ctrl) sendToGrid();
      else if (!AllowModify()) Key = 0;
      break;
    case VK_INSERT:
      // Shift+Insert pastes, so it needs the grid's permission like typing. Insert without Shift
      // changes no text and passes.
      if (Shift.Contains(ssShift) && !AllowModify()) Key = 0;
      break;
    default: break;
  }
  if (Key != 0) {
    // Only the grid's event handler is called for keys the edit keeps. TCustomGrid::KeyDown would
    // also move the current cell on Home, End and the arrows.
    if (FGrid && FGrid->OnKeyDown) FGrid->OnKeyDown(FGrid, Key, Shift);
  }
  if (Key != 0) TCustomMaskEdit::KeyDown(Key, Shift);
}

void TInplaceEdit::KeyPress(char& Key) {
  if (FGrid) FGrid->KeyPress(Key);
  // Read after the grid has had the key, because its KeyPress may set Key to 0, for example when
  // Enter closes the editor, and case 0 then ends the work. The cast keeps characters above 127
  // from becoming negative and failing the k >= 32 tests.
  unsigned char k = static_cast<unsigned char>(Key);
  if (k >= 32 && FGrid && !FGrid->CanEditAcceptKey(Key)) {
    Key = 0;
    MessageBeep(0);
  }
  switch (k) {
    case 0: break;
    case 9: case 27: Key = 0; break;
    case 13:
      // Enter switches between the whole text selected and the caret at its end, for the cases
      // where the grid did not take the key.
      if (SelStart() == 0 && SelLength() == static_cast<Integer>(Text().size())) Deselect();
      else SelectAll();
      Key = 0;
      break;
    case 8: case 22: case 24:
      if (!AllowModify()) Key = 0;
      break;
    default:
      if (k >= 32 && !AllowModify()) Key = 0;
      break;
  }
  if (Key != 0) TCustomMaskEdit::KeyPress(Key);
}

void TInplaceEdit::KeyUp(Word& Key, TShiftState Shift) {
  if (FGrid && FGrid->OnKeyUp) FGrid->OnKeyUp(FGrid, Key, Shift);
  if (Key != 0) TCustomMaskEdit::KeyUp(Key, Shift);
}

// ==== TCustomGrid: construction and properties =========================================================

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = {csCaptureMouse, csOpaque, csDoubleClicks, csClickEvents};
  SetBounds(Left(), Top(), 320, 120);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);
}

TCustomGrid::~TCustomGrid() {
  // The editor goes first, while the grid it talks to is still whole.
  if (TInplaceEdit* e = FInplaceEdit) {
    // Cleared before the delete, so that Notification does not match the dying editor. The
    // editor's FGrid is cleared as well, so nothing it does while closing down calls into a grid
    // that is half destroyed.
    FInplaceEdit = nullptr;
    e->FGrid = nullptr;
    delete e;
  }
}

void TCustomGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // An editor freed by other code must not leave a dangling pointer. With the pointer null,
  // UpdateEdit makes a new editor the next time one may show.
  if (Operation == opRemove && AComponent == FInplaceEdit) {
    FInplaceEdit = nullptr;
    FEditorMode = false;
  }
}

void TCustomGrid::CreateParams(TCreateParams& P) {
  TCustomControl::CreateParams(P);
  P.Style |= WS_TABSTOP;
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) P.Style |= WS_VSCROLL;
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) P.Style |= WS_HSCROLL;
  // Assigned, not added with |=, so this is the only class style left. Without it the window would
  // get no double-click messages.
  P.WindowClass.style = CS_DBLCLKS;
  if (FBorderStyle == bsSingle) {
    if (Ctl3D) P.ExStyle |= WS_EX_CLIENTEDGE;
    else P.Style |= WS_BORDER;
  }
}

void TCustomGrid::CreateWnd() {
  TCustomControl::CreateWnd();
  UpdateScrollRange();
}

void TCustomGrid::Loaded() {
  TCustomControl::Loaded();
  UpdateScrollRange();
}

// Applies new counts, which the callers have made at least 1 and larger than the fixed counts. The
// order matters: sizes and counts first, then the editor, the current cell and the scroll
// position, and only then SizeChanged, where a descendant drops its data. The editor is brought
// back last, when the cells it reads from are settled.
void TCustomGrid::ChangeSize(Integer NewColCount, Integer NewRowCount) {
  Integer oldCols = FColCount, oldRows = FRowCount;
  // An empty vector stands for "all at the default", so it stays empty here. Only a vector that
  // already holds separate values is brought to the new length.
  if (!FColWidths.empty()) FColWidths.resize(static_cast<size_t>(NewColCount), FDefaultColWidth);
  if (!FTabStops.empty()) FTabStops.resize(static_cast<size_t>(NewColCount), true);
  if (!FRowHeights.empty()) FRowHeights.resize(static_cast<size_t>(NewRowCount), FDefaultRowHeight);
  FColCount = NewColCount;
  FRowCount = NewRowCount;
  auto clamp = [&](TGridCoord& c) {
    // Shrinking from 10 to 4 columns with 1 fixed moves a current column of 7 to 3, the last one.
    c.X = std::clamp(c.X, std::min(FFixedCols, FColCount - 1), FColCount - 1);
    c.Y = std::clamp(c.Y, std::min(FFixedRows, FRowCount - 1), FRowCount - 1);
  };
  // The editor stays over its cell while the current cell keeps its place (a data grid's row count
  // goes past the visible rows and back on every refresh): hiding it would take the focus from it
  // and repaint it for nothing.
  const bool editing = FEditorMode;
  TGridCoord current = FCurrent;
  // Tried on a copy first, to learn whether the current cell has to move before the editor is
  // touched. FCurrent itself is clamped only after HideEdit has run.
  clamp(current);
  if (editing && (current.X != FCurrent.X || current.Y != FCurrent.Y || FInplaceCol >= FColCount || FInplaceRow >= FRowCount))
    HideEdit();
  clamp(FCurrent);
  clamp(FAnchor);
  clamp(FTopLeft);
  TGridCoord maxTl = CalcMaxTopLeft();
  if (FTopLeft.X > maxTl.X || FTopLeft.Y > maxTl.Y) MoveTopLeft(std::min(FTopLeft.X, maxTl.X), std::min(FTopLeft.Y, maxTl.Y));
  SizeChanged(oldCols, oldRows);
  UpdateScrollRange();
  InvalidateGrid();
  if (editing || FOptions.Contains(goAlwaysShowEditor)) UpdateEdit();
}

void TCustomGrid::SetColCount(Integer V) {
  V = std::max(V, 1);
  if (V == FColCount) return;
  // At least one scrolling column must remain: with 3 fixed columns and a new count of 2, the
  // fixed count drops to 1.
  if (V <= FFixedCols) FFixedCols = V - 1;
  ChangeSize(V, FRowCount);
}

void TCustomGrid::SetRowCount(Integer V) {
  V = std::max(V, 1);
  if (V == FRowCount) return;
  if (V <= FFixedRows) FFixedRows = V - 1;
  ChangeSize(FColCount, V);
}

void TCustomGrid::SetFixedCols(Integer V) {
  if (V < 0) IndexError();
  if (V >= FColCount) throw EInvalidGridOperation("Fixed column count must be less than column count");
  if (V == FFixedCols) return;
  FFixedCols = V;
  FCurrent.X = std::max(FCurrent.X, V);
  FAnchor.X = std::max(FAnchor.X, V);
  // The view returns to the first scrolling column, because the old left column may now be a fixed
  // one. The current cell and the anchor are pushed out of the fixed part for the same reason.
  FTopLeft.X = V;
  UpdateScrollRange();
  InvalidateGrid();
  if (FEditorMode) UpdateEdit();
}

void TCustomGrid::SetFixedRows(Integer V) {
  if (V < 0) IndexError();
  if (V >= FRowCount) throw EInvalidGridOperation("Fixed row count must be less than row count");
  if (V == FFixedRows) return;
  FFixedRows = V;
  FCurrent.Y = std::max(FCurrent.Y, V);
  FAnchor.Y = std::max(FAnchor.Y, V);
  FTopLeft.Y = V;
  UpdateScrollRange();
  InvalidateGrid();
  if (FEditorMode) UpdateEdit();
}

void TCustomGrid::SetDefaultColWidth(Integer V) {
  // Setting the same default again is not idle when columns have widths of their own: the call
  // goes on and clears them, so all columns return to the default.
  if (V == FDefaultColWidth && FColWidths.empty()) return;
  FDefaultColWidth = V;
  FColWidths.clear();
  ColWidthsChanged();
  InvalidateGrid();
}

void TCustomGrid::SetDefaultRowHeight(Integer V) {
  if (V == FDefaultRowHeight && FRowHeights.empty()) return;
  FDefaultRowHeight = V;
  FRowHeights.clear();
  RowHeightsChanged();
  InvalidateGrid();
}

Integer TCustomGrid::ColWidths(Integer Index) const {
  if (Index < 0 || Index >= FColCount) IndexError();
  return FColWidths.empty() ? FDefaultColWidth : FColWidths[static_cast<size_t>(Index)];
}

void TCustomGrid::SetColWidths(Integer Index, Integer V) {
  if (Index < 0 || Index >= FColCount) IndexError();
  // The first width that is set separately fills the vector with the default for all columns.
  // Until then ColWidths answers from FDefaultColWidth alone.
  if (FColWidths.empty()) FColWidths.assign(static_cast<size_t>(FColCount), FDefaultColWidth);
  if (FColWidths[static_cast<size_t>(Index)] == V) return;
  FColWidths[static_cast<size_t>(Index)] = V;
  ColWidthsChanged();
}

Integer TCustomGrid::RowHeights(Integer Index) const {
  if (Index < 0 || Index >= FRowCount) IndexError();
  return FRowHeights.empty() ? FDefaultRowHeight : FRowHeights[static_cast<size_t>(Index)];
}

void TCustomGrid::SetRowHeights(Integer Index, Integer V) {
  if (Index < 0 || Index >= FRowCount) IndexError();
  if (FRowHeights.empty()) FRowHeights.assign(static_cast<size_t>(FRowCount), FDefaultRowHeight);
  if (FRowHeights[static_cast<size_t>(Index)] == V) return;
  FRowHeights[static_cast<size_t>(Index)] = V;
  RowHeightsChanged();
}

bool TCustomGrid::TabStops(Integer Index) const {
  if (Index < 0 || Index >= FColCount) IndexError();
  return FTabStops.empty() || FTabStops[static_cast<size_t>(Index)];
}

void TCustomGrid::SetTabStops(Integer Index, bool V) {
  if (Index < 0 || Index >= FColCount) IndexError();
  if (FTabStops.empty()) FTabStops.assign(static_cast<size_t>(FColCount), true);
  FTabStops[static_cast<size_t>(Index)] = V;
}

void TCustomGrid::SetGridLineWidth(Integer V) {
  V = std::max(V, 0);
  if (V == FGridLineWidth) return;
  FGridLineWidth = V;
  UpdateScrollRange();
  InvalidateGrid();
}

Integer TCustomGrid::GridWidth() {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  // This is how far the cells reach within the client area, not the sum of all columns: it stops
  // at the client edge when more columns follow.
  return d.Horz.GridBoundary;
}

Integer TCustomGrid::GridHeight() {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  return d.Vert.GridBoundary;
}

void TCustomGrid::SetLeftCol(Integer V) {
  if (V < FFixedCols || V >= FColCount) IndexError();
  // V passes the range check but may still be cut down by MoveTopLeft. With 10 equal columns, none
  // fixed, and room for 4, asking for column 9 gives 6, so that no empty space shows on the right.
  MoveTopLeft(V, FTopLeft.Y);
}

void TCustomGrid::SetTopRow(Integer V) {
  if (V < FFixedRows || V >= FRowCount) IndexError();
  MoveTopLeft(FTopLeft.X, V);
}

Integer TCustomGrid::VisibleColCount() {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  // Counts only whole cells: first column 3 and last whole column 6 give 4. CalcAxis names at
  // least one scrolling cell as whole, so the result is 1 even when that cell is cut off.
  return d.Horz.LastFullVisibleCell - FTopLeft.X + 1;
}

Integer TCustomGrid::VisibleRowCount() {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  return d.Vert.LastFullVisibleCell - FTopLeft.Y + 1;
}

TGridRect TCustomGrid::Selection() const {
  // The anchor may lie on either side of the current cell. Anchor (5, 2) and current cell (3, 4)
  // give columns 3 to 5 and rows 2 to 4.
  TGridRect r{std::min(FCurrent.X, FAnchor.X), std::min(FCurrent.Y, FAnchor.Y), std::max(FCurrent.X, FAnchor.X),
              std::max(FCurrent.Y, FAnchor.Y)};
  if (FOptions.Contains(goRowSelect)) {
    r.Left = FFixedCols;
    r.Right = FColCount - 1;
  }
  return r;
}

// Sets the two corners directly. Unlike MoveCurrent it does not ask SelectCell, scroll the cell
// into view or move the editor. Corners outside the scrolling cells are clamped to them.
void TCustomGrid::SetSelection(const TGridRect& V) {
  TGridRect old = Selection();
  FAnchor = {V.Left, V.Top};
  FCurrent = {V.Right, V.Bottom};
  FCurrent.X = std::clamp(FCurrent.X, std::min(FFixedCols, FColCount - 1), FColCount - 1);
  FCurrent.Y = std::clamp(FCurrent.Y, std::min(FFixedRows, FRowCount - 1), FRowCount - 1);
  FAnchor.X = std::clamp(FAnchor.X, std::min(FFixedCols, FColCount - 1), FColCount - 1);
  FAnchor.Y = std::clamp(FAnchor.Y, std::min(FFixedRows, FRowCount - 1), FRowCount - 1);
  InvalidateRect(old);
  InvalidateRect(Selection());
}

void TCustomGrid::SetOptions(TGridOptions V) {
  // CanEditShow refuses an editor while whole rows are selected, so the two options cannot work
  // together and row selection wins.
  if (V.Contains(goRowSelect)) V.Exclude(goAlwaysShowEditor);
  if (V == FOptions) return;
  FOptions = V;
  if (!FEditorMode) {
    if (V.Contains(goAlwaysShowEditor)) ShowEditor();
  } else if (!V.Contains(goEditing)) {
    HideEditor();
  }
  // In row selection the anchor stands in the last column and MoveCurrent puts the current cell in
  // the first scrolling one, so together they span the row.
  if (V.Contains(goRowSelect)) FAnchor.X = FColCount - 1;
  UpdateScrollRange();
  InvalidateGrid();
}

void TCustomGrid::SetScrollBars(TScrollStyle V) {
  if (V == FScrollBars) return;
  FScrollBars = V;
  if (HandleAllocated()) RecreateWnd();
  // A bar the style leaves out is emptied, which hides it.
  TScrollInfo none;
  none.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  if (V != ssHorizontal && V != ssBoth) FBars.SetInfo(SB_HORZ, none, true);
  if (V != ssVertical && V != ssBoth) FBars.SetInfo(SB_VERT, none, true);
  UpdateScrollRange();
}

void TCustomGrid::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  TCustomControl::GetChildren([&](TComponent* C) {
    // The editor is the grid's own helper, so code that lists the grid's children does not get to
    // see it.
    if (C != FInplaceEdit) Proc(C);
  }, Root);
}

void TCustomGrid::SetBorderStyle(TBorderStyle V) {
  if (V == FBorderStyle) return;
  FBorderStyle = V;
  if (HandleAllocated()) RecreateWnd();
}

void TCustomGrid::SetFixedColor(TColor V) {
  if (V == FFixedColor) return;
  FFixedColor = V;
  InvalidateGrid();
}

// ==== Geometry ================================================================================

TRect TCustomGrid::GetClientRect() const {
  // The bars are drawn by the grid inside its own window, so the base class rectangle still
  // includes them. Their room is taken off here, and a window smaller than its bars gives an empty
  // rectangle, not a negative one.
  TRect r = TCustomControl::GetClientRect();
  r.Right = std::max(r.Left, r.Right - FBars.VertWidth());
  r.Bottom = std::max(r.Top, r.Bottom - FBars.HorzHeight());
  return r;
}

// Answers from the sizes copied while the axis was calculated and asks the grid only for cells
// outside them. ShownExtents starts at FirstGridCell: with first cell 5, cell 7 is entry 2. The
// range check comes last, since copied cells are known to exist.
Integer TGridAxisDrawInfo::GetExtent(Integer Index) const {
  if (Index >= 0 && Index < static_cast<Integer>(FixedExtents.size())) return FixedExtents[static_cast<size_t>(Index)];
  if (Index >= FirstGridCell && Index - FirstGridCell < static_cast<Integer>(ShownExtents.size()))
    return ShownExtents[static_cast<size_t>(Index - FirstGridCell)];
  if (!Grid || Index < 0 || Index >= GridCellCount) IndexError();
  return Horizontal ? Grid->ColWidths(Index) : Grid->RowHeights(Index);
}

// Walks the scrolling cells of one axis from the first shown one to the end of the client area.
// The fixed boundary, the line width and the first cell must already be set, as CalcDrawInfoXY
// does before calling.
void TCustomGrid::CalcAxis(TGridAxisDrawInfo& A, Integer UseExtent) {
  A.GridExtent = UseExtent;
  A.GridBoundary = A.FixedBoundary;
  A.FullVisBoundary = A.FixedBoundary;
  A.LastFullVisibleCell = A.FirstGridCell - 1;
  A.ShownExtents.clear();
  for (Integer i = A.FirstGridCell; i < A.GridCellCount; ++i) {
    const Integer Extent = A.Horizontal ? ColWidths(i) : RowHeights(i);
    // Stored before the test below, so that a last cell which is only partly visible has its size
    // on record for hit testing and painting.
    A.ShownExtents.push_back(Extent);
    // With a fixed boundary of 65 and cells of 64 plus a line of 1, the sums are 130, 195 and 260.
    // In a client width of 259 the third cell still counts as whole, because only its line is cut
    // off. In 258 it does not, and the boundary becomes 258.
    A.GridBoundary += Extent + A.EffectiveLineWidth;
    // The trailing line of a cell may fall outside the client area; the cell still counts as whole.
    if (A.GridBoundary > A.GridExtent + A.EffectiveLineWidth) {
      A.GridBoundary = A.GridExtent;
      break;
    }
    A.LastFullVisibleCell = i;
    A.FullVisBoundary = A.GridBoundary;
  }
  A.GridBoundary = std::min(A.GridBoundary, A.GridExtent);
  // At least one scrolling cell counts as visible, so paging always moves.
  if (A.LastFullVisibleCell < A.FirstGridCell && A.FirstGridCell < A.GridCellCount) A.LastFullVisibleCell = A.FirstGridCell;
}

void TCustomGrid::CalcDrawInfoXY(TGridDrawInfo& Info, Integer UseWidth, Integer UseHeight) {
  auto setup = [&](TGridAxisDrawInfo& A, bool Horz) {
    // One line width serves the fixed and the scrolling cells, so the gap is there when either
    // kind of line is on. Paint decides later in which part the line is drawn.
    A.EffectiveLineWidth = (Horz ? (FOptions.Contains(goVertLine) || FOptions.Contains(goFixedVertLine))
                                 : (FOptions.Contains(goHorzLine) || FOptions.Contains(goFixedHorzLine)))
                               ? FGridLineWidth
                               : 0;
    A.Grid = this;
    A.Horizontal = Horz;
    A.FixedCellCount = Horz ? FFixedCols : FFixedRows;
    A.FirstGridCell = Horz ? FTopLeft.X : FTopLeft.Y;
    A.GridCellCount = Horz ? FColCount : FRowCount;
    A.FixedExtents.clear();
    A.ShownExtents.clear();
    A.FixedBoundary = 0;
    for (Integer i = 0; i < std::min(A.FixedCellCount, A.GridCellCount); ++i) {
      A.FixedExtents.push_back(Horz ? ColWidths(i) : RowHeights(i));
      A.FixedBoundary += A.FixedExtents.back() + A.EffectiveLineWidth;
    }
  };
  setup(Info.Horz, true);
  setup(Info.Vert, false);
  CalcAxis(Info.Horz, UseWidth);
  CalcAxis(Info.Vert, UseHeight);
}

void TCustomGrid::CalcDrawInfo(TGridDrawInfo& Info) {
  TRect c = GetClientRect();
  CalcDrawInfoXY(Info, c.Width(), c.Height());
}

// Finds the cell at a pixel position, or -1 when there is none. A cell's trailing line belongs to
// it: with cells of 64, a line of 1 and no scrolling, position 64 is cell 0 and 65 is cell 1.
Integer TCustomGrid::CoordAt(const TGridAxisDrawInfo& A, Integer Pos) const {
  if (Pos < 0) return -1;
  if (Pos < A.FixedBoundary) {
    Integer line = 0;
    for (Integer i = 0; i < A.FixedCellCount; ++i) {
      line += A.GetExtent(i) + A.EffectiveLineWidth;
      if (Pos < line) return i;
    }
    return -1;
  }
  Integer line = A.FixedBoundary;
  for (Integer i = A.FirstGridCell; i < A.GridCellCount; ++i) {
    line += A.GetExtent(i) + A.EffectiveLineWidth;
    if (Pos < line) return i;
    if (line > A.GridExtent) break;
  }
  return -1;
}

// Turns a window x into the left-to-right x the geometry uses, and back, since applying it twice
// gives the first value. In a window 200 wide, 0 becomes 199. The width includes the scroll bars,
// as the mapping in SetMirroredMapping does.
Integer TCustomGrid::MirrorX(Integer X) const {
  return UseRightToLeftAlignment() ? TCustomControl::GetClientRect().Width() - 1 - X : X;
}

TRect TCustomGrid::MirrorRect(const TRect& R) const {
  if (!UseRightToLeftAlignment()) return R;
  const Integer w = TCustomControl::GetClientRect().Width();
  // Right edges are exclusive, so no 1 is subtracted here as it is for a single pixel. In a width
  // of 200, the span 10 to 30 becomes 170 to 190.
  return Rect(w - R.Right, R.Top, w - R.Left, R.Bottom);
}

void TCustomGrid::InvalidateArea(const TRect& R) { TCustomControl::InvalidateArea(MirrorRect(R)); }

// Calls must come in pairs on the same DC, because switching off restores the state that switching
// on has saved. In a left-to-right grid both calls do nothing.
void TCustomGrid::SetMirroredMapping(HDC DC, bool On) {
  if (!UseRightToLeftAlignment() || !DC) return;
  if (!On) {
    RestoreDC(DC, -1);
    return;
  }
  // Device x = origin + width - (x - window origin): a cell [L, R) lands on [W - R, W - L).
  SaveDC(DC);
  TPoint vp;
  GetViewportOrgEx(DC, &vp);
  SetMapMode(DC, MM_ANISOTROPIC);
  SetWindowExtEx(DC, 1, 1, nullptr);
  SetViewportExtEx(DC, -1, 1, nullptr);
  SetViewportOrgEx(DC, vp.X + TCustomControl::GetClientRect().Width(), vp.Y, nullptr);
}

TGridCoord TCustomGrid::MouseCoord(Integer X, Integer Y) {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  X = MirrorX(X);
  TGridCoord c{CoordAt(d.Horz, X), CoordAt(d.Vert, Y)};
  // CoordAt follows a cut-off cell past the client edge, so a position at or beyond the boundary
  // is turned down here. A miss on one axis makes both values -1, and callers need to test only
  // for a usable cell.
  if (X >= d.Horz.GridBoundary) c.X = -1;
  if (Y >= d.Vert.GridBoundary) c.Y = -1;
  if (c.X < 0 || c.Y < 0) c = {-1, -1};
  return c;
}

// Gives the visible rectangle of a run of cells, without the trailing line of the last one, or an
// empty rectangle when none of it shows. Both axes use the same span function, and a miss on
// either one empties the result.
TRect TCustomGrid::BoxRect(Integer ALeft, Integer ATop, Integer ARight, Integer ABottom) {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  // The start and end of a run of cells on one axis; false when none of it shows.
  auto span = [](const TGridAxisDrawInfo& A, Integer First, Integer Last, Integer& S, Integer& E) {
    auto startOf = [&](Integer Cell, Integer& P) {
      if (Cell < A.FixedCellCount) {
        P = 0;
        for (Integer i = 0; i < Cell; ++i) P += A.GetExtent(i) + A.EffectiveLineWidth;
        return true;
      }
      if (Cell < A.FirstGridCell) return false;
      P = A.FixedBoundary;
      for (Integer i = A.FirstGridCell; i < Cell; ++i) {
        P += A.GetExtent(i) + A.EffectiveLineWidth;
        if (P >= A.GridBoundary) return false;
      }
      return P < A.GridBoundary;
    };
    // A run that starts in the fixed part and ends in the scrolling part begins at the fixed cell.
    if (First >= A.FixedCellCount && First < A.FirstGridCell) First = A.FirstGridCell;
    if (Last < First) return false;
    if (!startOf(First, S)) return false;
    Integer ls = 0;
    // With 1 fixed cell and scrolling from cell 5, a run from 0 to 3 ends in scrolled-off cells,
    // so only fixed cell 0 is left. A run from 2 to 7 starts at 5. A run from 2 to 3 was already
    // rejected, since its start moved past its end.
    if (Last >= A.FixedCellCount && Last < A.FirstGridCell) Last = A.FixedCellCount - 1;
    if (!startOf(Last, ls)) {
      E = A.GridBoundary;
    } else {
      E = std::min(ls + A.GetExtent(Last), A.GridBoundary);
    }
    return E > S;
  };
  Integer l = 0, r = 0, t = 0, b = 0;
  if (!span(d.Horz, ALeft, ARight, l, r) || !span(d.Vert, ATop, ABottom, t, b)) return Rect(0, 0, 0, 0);
  return Rect(l, t, r, b);
}

TRect TCustomGrid::CellRect(Integer ACol, Integer ARow) {
  if (ACol < 0 || ACol >= FColCount || ARow < 0 || ARow >= FRowCount) return Rect(0, 0, 0, 0);
  return BoxRect(ACol, ARow, ACol, ARow);
}

// Finds the largest left column and top row that still fill the view, by walking back from the
// last cell while the one before it fits. The scroll range and MoveTopLeft both rest on this
// result.
TGridCoord TCustomGrid::CalcMaxTopLeft() {
  TRect c = GetClientRect();
  auto axis = [](Integer Count, Integer Fixed, Integer Extent, Integer Line, auto ExtentOf) {
    Integer fixedEnd = 0;
    for (Integer i = 0; i < Fixed; ++i) fixedEnd += ExtentOf(i) + Line;
    Integer room = Extent - fixedEnd;
    Integer first = Count - 1;
    Integer used = ExtentOf(first) + Line;
    // With 10 cells of 64, a line of 1, 1 fixed cell and an extent of 300, the room is 235. Cells
    // 9, 8 and 7 use 195, and cell 6 would make 260, so the result is 7. The added Line lets the
    // last cell's line fall outside, as in CalcAxis.
    while (first > Fixed && used + ExtentOf(first - 1) + Line <= room + Line) {
      --first;
      used += ExtentOf(first) + Line;
    }
    return std::max(first, Fixed);
  };
  Integer lineH = (FOptions.Contains(goVertLine) || FOptions.Contains(goFixedVertLine)) ? FGridLineWidth : 0;
  Integer lineV = (FOptions.Contains(goHorzLine) || FOptions.Contains(goFixedHorzLine)) ? FGridLineWidth : 0;
  TGridCoord r;
  r.X = FColCount > FFixedCols ? axis(FColCount, FFixedCols, c.Width(), lineH, [&](Integer i) { return ColWidths(i); })
                               : FFixedCols;
  r.Y = FRowCount > FFixedRows ? axis(FRowCount, FFixedRows, c.Height(), lineV, [&](Integer i) { return RowHeights(i); })
                               : FFixedRows;
  return r;
}

// ==== Invalidation ============================================================================

void TCustomGrid::InvalidateRect(const TGridRect& R) {
  if (!HandleAllocated()) return;
  TRect r = BoxRect(R.Left, R.Top, R.Right, R.Bottom);
  if (r.Right > r.Left && r.Bottom > r.Top) {
    // The cells' trailing lines belong to them.
    r.Right += FGridLineWidth;
    r.Bottom += FGridLineWidth;
    InvalidateArea(r);
  }
}

void TCustomGrid::InvalidateCell(Integer ACol, Integer ARow) { InvalidateRect({ACol, ARow, ACol, ARow}); }
void TCustomGrid::InvalidateRow(Integer ARow) { InvalidateRect({0, ARow, FColCount - 1, ARow}); }
void TCustomGrid::InvalidateCol(Integer ACol) { InvalidateRect({ACol, 0, ACol, FRowCount - 1}); }
void TCustomGrid::InvalidateGrid() { Invalidate(); }

// ==== Scroll bars and scrolling =================================================================

void TCustomGrid::ScrollBarsChanged(bool Redraw) {
  if (Redraw) Invalidate();
  // While UpdateScrollRange is settling the bars the counter is above 0, and the size check is
  // left to the call at its end.
  if (FScrollUpdating == 0) ClientSizeCheck();
}

void TCustomGrid::ClientSizeCheck() {
  // A bar that appears or goes changes the client area: the window hears of it as a WM_SIZE, as it
  // would when its bounds change (a descendant recounts its rows there).
  TRect c = GetClientRect();
  if (c.Width() == FLastClient.cx && c.Height() == FLastClient.cy) return;
  // Stored before the message goes out, because WMSize calls UpdateScrollRange, which comes back
  // here. If the size has not changed again, the comparison above then ends the chain; FSizeDepth
  // stops one in which bars keep appearing and going.
  FLastClient = {c.Width(), c.Height()};
  if (FSizeDepth > 2 || !HandleAllocated()) return;
  ++FSizeDepth;
  try {
    Perform(WM_SIZE, SIZE_RESTORED, MakeLParam(c.Width(), c.Height()));
  } catch (...) {
    --FSizeDepth;
    throw;
  }
  --FSizeDepth;
}

void TCustomGrid::UpdateScrollRange() {
  // Only the bars the style asks for are driven here: a descendant may drive a bar the style leaves
  // out (or override this) through SetScrollInfo.
  bool horz = FScrollBars == ssHorizontal || FScrollBars == ssBoth;
  bool vert = FScrollBars == ssVertical || FScrollBars == ssBoth;
  ++FScrollUpdating;
  // The bars take room from the client area, which changes what fits: settle in a few rounds.
  for (int round = 0; round < 3; ++round) {
    bool hv = FBars.Visible(SB_HORZ), vv = FBars.Visible(SB_VERT);
    TGridCoord maxTl = CalcMaxTopLeft();
    // Range: the first scrolling cell to the last; page: the cells that show from the largest
    // LeftCol / TopRow on, so the thumb's end position is that LeftCol / TopRow.
    auto info = [](Integer Fixed, Integer Count, Integer MaxFirst, Integer First) {
      TScrollInfo i;
      i.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
      // With 10 columns, 1 fixed and a largest left column of 7, the range is 1 to 9 and the page
      // 3, so the thumb stops at 9 - 3 + 1 = 7. When everything fits, the record goes out
      // unfilled, which empties the bar.
      if (MaxFirst > Fixed) {
        i.nMin = Fixed;
        i.nMax = Count - 1;
        i.nPage = static_cast<UINT>(Count - MaxFirst);
        i.nPos = First;
      }
      return i;
    };
    if (horz) FBars.SetInfo(SB_HORZ, info(FFixedCols, FColCount, maxTl.X, FTopLeft.X), false);
    if (vert) FBars.SetInfo(SB_VERT, info(FFixedRows, FRowCount, maxTl.Y, FTopLeft.Y), false);
    if (hv == FBars.Visible(SB_HORZ) && vv == FBars.Visible(SB_VERT)) break;
  }
  --FScrollUpdating;
  // Calculated again because the last round may have shown or hidden a bar. More room can make the
  // old scroll position too large, and it is then pulled back.
  TGridCoord maxTl = CalcMaxTopLeft();
  if (FTopLeft.X > maxTl.X || FTopLeft.Y > maxTl.Y) MoveTopLeft(std::min(FTopLeft.X, maxTl.X), std::min(FTopLeft.Y, maxTl.Y));
  Invalidate();
  ClientSizeCheck();
}

void TCustomGrid::UpdateScrollPos() {
  TScrollInfo i;
  // Only the position is sent, so range and page stay as UpdateScrollRange has set them.
  i.fMask = SIF_POS;
  i.nPos = FTopLeft.X;
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) FBars.SetInfo(SB_HORZ, i, true);
  i.nPos = FTopLeft.Y;
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) FBars.SetInfo(SB_VERT, i, true);
}

// Carries out scrolling for the bars, the keys, the timer and ClampInView. Callers may pass
// positions out of range, such as one before the first or far past the last, since both values are
// clamped here. An unchanged position returns early, without an event or a repaint.
void TCustomGrid::MoveTopLeft(Integer ALeft, Integer ATop) {
  TGridCoord maxTl = CalcMaxTopLeft();
  // The upper limit is raised to the lower one where needed, because std::clamp requires its
  // limits in order.
  ALeft = std::clamp(ALeft, std::min(FFixedCols, FColCount - 1), std::max(maxTl.X, std::min(FFixedCols, FColCount - 1)));
  ATop = std::clamp(ATop, std::min(FFixedRows, FRowCount - 1), std::max(maxTl.Y, std::min(FFixedRows, FRowCount - 1)));
  if (ALeft == FTopLeft.X && ATop == FTopLeft.Y) return;
  FTopLeft = {ALeft, ATop};
  UpdateScrollPos();
  if (HandleAllocated()) {
    TRect c = GetClientRect();
    ScrollWindowEx(Handle(), 0, 0, &c, &c, nullptr, nullptr, SW_INVALIDATE);
    Invalidate();
  }
  // Handlers run with the new position and scroll bars in place, but before the editor has
  // followed its cell.
  TopLeftChanged();
  if (FEditorMode && FInplaceEdit) UpdateEdit();
}

void TCustomGrid::ClampInView(TGridCoord Coord) {
  if (!HandleAllocated()) return;
  TGridDrawInfo d;
  CalcDrawInfo(d);
  TGridCoord tl = FTopLeft;
  // Scrolls as little as possible. A cell before the view becomes the first one, and a cell past
  // it becomes the last whole one: with rows 2 to 5 showing, none fixed, and equal heights, row 8
  // gives a top row of 5. Fixed cells and cells already whole change nothing.
  auto axis = [](const TGridAxisDrawInfo& A, Integer Cell, Integer First, Integer Fixed, auto ExtentOf) {
    if (Cell < Fixed) return First;
    if (Cell < First) return Cell;
    if (Cell <= A.LastFullVisibleCell) return First;
    // Bring the cell in as the last one that shows in full.
    Integer room = A.GridExtent - A.FixedBoundary;
    Integer f = Cell, used = ExtentOf(Cell) + A.EffectiveLineWidth;
    while (f > Fixed && used + ExtentOf(f - 1) + A.EffectiveLineWidth <= room + A.EffectiveLineWidth) {
      --f;
      used += ExtentOf(f) + A.EffectiveLineWidth;
    }
    return f;
  };
  tl.X = axis(d.Horz, Coord.X, FTopLeft.X, FFixedCols, [&](Integer i) { return ColWidths(i); });
  tl.Y = axis(d.Vert, Coord.Y, FTopLeft.Y, FFixedRows, [&](Integer i) { return RowHeights(i); });
  MoveTopLeft(tl.X, tl.Y);
}

void TCustomGrid::ModifyScrollBar(Integer Bar, Integer ScrollCode, Integer Pos) {
  bool horz = Bar == SB_HORZ;
  TGridDrawInfo d;
  CalcDrawInfo(d);
  const TGridAxisDrawInfo& A = horz ? d.Horz : d.Vert;
  Integer first = horz ? FTopLeft.X : FTopLeft.Y;
  Integer fixed = horz ? FFixedCols : FFixedRows;
  Integer count = horz ? FColCount : FRowCount;
  // A page is the number of whole cells, at least 1: first row 3 and last whole row 6 make a page
  // of 4, so paging down goes to row 7. Targets out of range are left to MoveTopLeft.
  Integer page = std::max(1, A.LastFullVisibleCell - first + 1);
  Integer to = first;
  switch (ScrollCode) {
    case SB_LINEUP: to = first - 1; break;
    case SB_LINEDOWN: to = first + 1; break;
    case SB_PAGEUP: to = first - page; break;
    case SB_PAGEDOWN: to = first + page; break;
    case SB_THUMBPOSITION: to = Pos; break;
    case SB_THUMBTRACK:
      // Without this option the view stays put while the thumb is dragged and moves on
      // SB_THUMBPOSITION.
      if (!FOptions.Contains(goThumbTracking)) return;
      to = Pos;
      break;
    case SB_TOP: to = fixed; break;
    case SB_BOTTOM: to = count - 1; break;
    default: return;
  }
  if (horz) MoveTopLeft(to, FTopLeft.Y);
  else MoveTopLeft(FTopLeft.X, to);
}

void TCustomGrid::WMHScroll(TMessage& M) {
  TWMScroll s{M};
  ModifyScrollBar(SB_HORZ, s.ScrollCode(), s.Pos());
}

void TCustomGrid::WMVScroll(TMessage& M) {
  TWMScroll s{M};
  ModifyScrollBar(SB_VERT, s.ScrollCode(), s.Pos());
}

void TCustomGrid::WMSize(TMessage& M) {
  TRect c = GetClientRect();
  // Recorded first, so that the ClientSizeCheck reached through UpdateScrollRange sends another
  // WM_SIZE only if a bar has since changed the area.
  FLastClient = {c.Width(), c.Height()};
  TCustomControl::WMSize(M);
  UpdateScrollRange();
  if (FEditorMode && FInplaceEdit) UpdateEdit();
}

void TCustomGrid::CMBiDiModeChanged(TMessage& M) {
  TCustomControl::CMBiDiModeChanged(M);
  // A change of reading direction puts the cell on the other side of the window, so a visible
  // editor has to be placed again.
  if (FInplaceEdit && FInplaceEdit->Visible()) UpdateEdit();
}

// ==== Current cell, selection, moving ==========================================================

bool TCustomGrid::SelectCell(Integer ACol, Integer ARow) {
  bool ok = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, ok);
  return ok;
}

// Moves the current cell, and changes nothing when SelectCell says no. MoveAnchor false extends
// the selection from the old anchor, if goRangeSelect is on. Show scrolls the cell into view;
// mouse drags leave it off and let the timer scroll.
void TCustomGrid::MoveCurrent(Integer ACol, Integer ARow, bool MoveAnchor, bool Show) {
  if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount) IndexError();
  if (!SelectCell(ACol, ARow)) return;
  // Taken before the change, so the cells that lose their highlight can be repainted below.
  TGridRect oldSel = Selection();
  TGridCoord oldCur = FCurrent;
  FCurrent = {ACol, ARow};
  // FCurrent already names the new cell here, but the editor's text is still written to the old
  // one, because HideEdit goes by FInplaceCol and FInplaceRow.
  if (!FOptions.Contains(goAlwaysShowEditor)) HideEditor();
  if (MoveAnchor || !FOptions.Contains(goRangeSelect)) {
    FAnchor = FCurrent;
    if (FOptions.Contains(goRowSelect)) FAnchor.X = FColCount - 1;
  }
  // The column that was asked for is dropped in row selection. The current cell goes to the first
  // scrolling column, and the anchor in the last one completes the row.
  if (FOptions.Contains(goRowSelect)) FCurrent.X = FFixedCols;
  if (Show) ClampInView(FCurrent);
  InvalidateRect(oldSel);
  InvalidateCell(oldCur.X, oldCur.Y);
  InvalidateRect(Selection());
  InvalidateCell(FCurrent.X, FCurrent.Y);
  if (FEditorMode || FOptions.Contains(goAlwaysShowEditor)) UpdateEdit();
}

void TCustomGrid::MoveColRow(Integer ACol, Integer ARow, bool MoveAnchor, bool Show) {
  MoveCurrent(ACol, ARow, MoveAnchor, Show);
}

void TCustomGrid::FocusCell(Integer ACol, Integer ARow, bool MoveAnchor) {
  MoveCurrent(ACol, ARow, MoveAnchor, true);
  UpdateEdit();
  Click();
}

namespace {
// To is the item's index in the finished order, because the item is taken out before it is put
// back: moving entry 1 of A B C D to 3 gives A C D B. An empty vector means default sizes, which
// need no moving.
template <class T>
void MoveItem(std::vector<T>& V, Integer From, Integer To) {
  if (V.empty()) return;
  T item = V[static_cast<size_t>(From)];
  V.erase(V.begin() + From);
  V.insert(V.begin() + To, item);
}
// Where an index lands when the item at From moves to To.
Integer MovedIndex(Integer I, Integer From, Integer To) {
  // Moving 1 to 3 sends 1 to 3, 2 to 1 and 3 to 2, while 0 and 4 stay. The current cell and the
  // anchor use this to stay with their contents.
  if (I == From) return To;
  if (From < To && I > From && I <= To) return I - 1;
  if (From > To && I >= To && I < From) return I + 1;
  return I;
}
}  // namespace

void TCustomGrid::MoveColumn(Integer FromIndex, Integer ToIndex) {
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= FColCount || ToIndex >= FColCount) IndexError();
  if (FromIndex == ToIndex) return;
  bool editing = FEditorMode;
  // HideEdit writes the text back while the column numbers are still the old ones. It leaves
  // FEditorMode set, unlike HideEditor, so the editor can return after the move.
  if (editing) HideEdit();
  MoveItem(FColWidths, FromIndex, ToIndex);
  if (!FTabStops.empty()) {
    std::vector<bool> t(FTabStops.begin(), FTabStops.end());
    bool item = t[static_cast<size_t>(FromIndex)];
    t.erase(t.begin() + FromIndex);
    t.insert(t.begin() + ToIndex, item);
    FTabStops = t;
  }
  FCurrent.X = std::max(MovedIndex(FCurrent.X, FromIndex, ToIndex), FFixedCols);
  FAnchor.X = std::max(MovedIndex(FAnchor.X, FromIndex, ToIndex), FFixedCols);
  // Descendants move their data here, as TStringGrid does with its cells. It has to happen before
  // UpdateEdit below, which loads the editor from that data.
  ColumnMoved(FromIndex, ToIndex);
  InvalidateGrid();
  if (editing || FOptions.Contains(goAlwaysShowEditor)) {
    // With -1 the remembered cell matches none, so UpdateEdit loads the text afresh even when the
    // current column kept its number but now holds other contents.
    FInplaceCol = -1;
    UpdateEdit();
  }
}

void TCustomGrid::MoveRow(Integer FromIndex, Integer ToIndex) {
  if (FromIndex < 0 || ToIndex < 0 || FromIndex >= FRowCount || ToIndex >= FRowCount) IndexError();
  if (FromIndex == ToIndex) return;
  bool editing = FEditorMode;
  if (editing) HideEdit();
  MoveItem(FRowHeights, FromIndex, ToIndex);
  FCurrent.Y = std::max(MovedIndex(FCurrent.Y, FromIndex, ToIndex), FFixedRows);
  FAnchor.Y = std::max(MovedIndex(FAnchor.Y, FromIndex, ToIndex), FFixedRows);
  // As with columns, data held by a descendant has to follow before the editor loads its text
  // again.
  RowMoved(FromIndex, ToIndex);
  InvalidateGrid();
  if (editing || FOptions.Contains(goAlwaysShowEditor)) {
    FInplaceRow = -1;
    UpdateEdit();
  }
}

// ==== Notifications =====================================================================================

void TCustomGrid::ColWidthsChanged() {
  UpdateScrollRange();
  InvalidateGrid();
  if (FEditorMode && FInplaceEdit) UpdateEdit();
}

void TCustomGrid::RowHeightsChanged() {
  UpdateScrollRange();
  InvalidateGrid();
  if (FEditorMode && FInplaceEdit) UpdateEdit();
}

void TCustomGrid::TopLeftChanged() {
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

void TCustomGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  if (OnColumnMoved) OnColumnMoved(this, FromIndex, ToIndex);
}

void TCustomGrid::RowMoved(Integer FromIndex, Integer ToIndex) {
  if (OnRowMoved) OnRowMoved(this, FromIndex, ToIndex);
}

void TCustomGrid::SizeChanged(Integer, Integer) {}

// Scrolls one cell in each given direction. While selecting, it also stretches the selection to
// the cell at that edge, as the pointer is outside the cells and MouseMove finds none.
void TCustomGrid::TimedScroll(TGridScrollDirection Direction) {
  TGridCoord tl = FTopLeft;
  if (Direction.Contains(sdLeft)) --tl.X;
  if (Direction.Contains(sdRight)) ++tl.X;
  if (Direction.Contains(sdUp)) --tl.Y;
  if (Direction.Contains(sdDown)) ++tl.Y;
  MoveTopLeft(tl.X, tl.Y);
  if (FGridState == gsSelecting) {
    TGridDrawInfo d;
    // Calculated after the scroll, so the last whole cell is that of the new view. If the last
    // whole row goes from 9 to 10, the selection is extended to row 10.
    CalcDrawInfo(d);
    TGridCoord c = FCurrent;
    if (Direction.Contains(sdLeft)) c.X = FTopLeft.X;
    if (Direction.Contains(sdRight)) c.X = d.Horz.LastFullVisibleCell;
    if (Direction.Contains(sdUp)) c.Y = FTopLeft.Y;
    if (Direction.Contains(sdDown)) c.Y = d.Vert.LastFullVisibleCell;
    c.X = std::clamp(c.X, FFixedCols, FColCount - 1);
    c.Y = std::clamp(c.Y, FFixedRows, FRowCount - 1);
    if (!(c == FCurrent)) MoveCurrent(c.X, c.Y, false, false);
  }
}

void TCustomGrid::WMTimer(TMessage& M) {
  TWMTimer t{M};
  // Other timers, and a tick that arrives after the drag has ended, go to the base class.
  if (static_cast<UINT>(t.TimerID()) != ScrollTimerId ||
      (FGridState != gsSelecting && FGridState != gsColMoving && FGridState != gsRowMoving)) {
    TCustomControl::WMTimer(M);
    return;
  }
  TGridDrawInfo d;
  CalcDrawInfo(d);
  TGridScrollDirection dir;
  bool cols = FGridState != gsRowMoving, rows = FGridState != gsColMoving;
  if (cols) {
    // The last known pointer position is used, because a pointer held still outside the window
    // sends no more mouse moves. It is mirrored so that left and right mean lower and higher
    // columns in both reading directions.
    const Integer x = MirrorX(FLastMouse.X);
    if (x < d.Horz.FixedBoundary && FTopLeft.X > FFixedCols) dir.Include(sdLeft);
    else if (x >= d.Horz.GridExtent && d.Horz.LastFullVisibleCell < FColCount - 1) dir.Include(sdRight);
  }
  if (rows) {
    if (FLastMouse.Y < d.Vert.FixedBoundary && FTopLeft.Y > FFixedRows) dir.Include(sdUp);
    else if (FLastMouse.Y >= d.Vert.GridExtent && d.Vert.LastFullVisibleCell < FRowCount - 1) dir.Include(sdDown);
  }
  if (!dir.Bits) return;
  TimedScroll(dir);
  // The pointer has not moved but the cells beneath it have, so the drop target must be found
  // again.
  if (FGridState == gsColMoving || FGridState == gsRowMoving) UpdateMovePos(FLastMouse.X, FLastMouse.Y);
}

// ==== Painting ==================================================================================

void TCustomGrid::DrawCell(Integer ACol, Integer ARow, TRect ARect, TGridDrawState AState) {
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
}

void TCustomGrid::Paint() {
  TCanvas* c = Canvas();
  SetMirroredMapping(c->Handle(), true);
  // Undoes the mapping on every way out of Paint, also when an OnDrawCell handler throws.
  // Otherwise the DC would stay mirrored for the bars and marks drawn later.
  struct TMappingOff {
    TCustomGrid* G;
    HDC DC;
    ~TMappingOff() { G->SetMirroredMapping(DC, false); }
  } mappingOff{this, c->Handle()};
  TGridDrawInfo d;
  CalcDrawInfo(d);
  TRect client = GetClientRect();
  TGridRect sel = Selection();
  // The editor is a child window that takes the focus from the grid, so the grid still counts as
  // focused while its editor has it.
  bool focused = Focused() || (FInplaceEdit && FInplaceEdit->Focused());
  // Background: the whole client area in Color; the cells paint over it.
  c->Brush()->SetColor(Color());
  c->FillRect(client);
  // Draws one of the four regions. X1 and Y1 only limit where a cell may start, so a cell at the
  // edge is drawn in full size and runs past it. ColEnd and RowEnd are exclusive.
  auto drawBlock = [&](Integer Col0, Integer Row0, Integer X0, Integer Y0, Integer X1, Integer Y1, Integer ColEnd,
                       Integer RowEnd, bool Fixed) {
    Integer y = Y0;
    for (Integer r = Row0; r < RowEnd && y < Y1; ++r) {
      Integer h = RowHeights(r);
      Integer x = X0;
      for (Integer col = Col0; col < ColEnd && x < X1; ++col) {
        Integer w = ColWidths(col);
        TRect cell = Rect(x, y, x + w, y + h);
        TGridDrawState st;
        bool fixedCell = Fixed || col < FFixedCols || r < FFixedRows;
        if (fixedCell) st.Include(gdFixed);
        if (focused && col == FCurrent.X && r == FCurrent.Y) st.Include(gdFocused);
        if (!fixedCell && sel.Contains(col, r)) st.Include(gdSelected);
        // A cell under the visible editor is left out, as the editor's window covers it. If it
        // were painted, that would be wasted work and OnDrawCell would be called for nothing.
        bool underEditor = FEditorMode && FInplaceEdit && FInplaceEdit->Visible() && col == FCurrent.X && r == FCurrent.Y;
        if (cell.Right > cell.Left && cell.Bottom > cell.Top && !underEditor) {
          if (DefaultDrawing) {
            TColor bg = fixedCell ? FFixedColor : Color();
            // The focused cell of a selection keeps the normal colour, so it stands out from the
            // highlighted ones, unless goDrawFocusSelected or goRowSelect is on.
            if (st.Contains(gdSelected) && !(st.Contains(gdFocused) && !FOptions.Contains(goDrawFocusSelected) &&
                                             !FOptions.Contains(goRowSelect)))
              bg = clHighlight;
            c->Brush()->SetColor(bg);
            c->FillRect(cell);
            // Set again for each cell, so that a font or colour an OnDrawCell handler leaves
            // behind does not carry over to the next cell.
            c->Font()->Assign(Font());
            if (st.Contains(gdSelected) && bg == clHighlight) c->Font()->SetColor(clHighlightText);
          }
          DrawCell(col, r, cell, st);
          if (DefaultDrawing && fixedCell && Ctl3D &&
              (FOptions.Contains(goFixedVertLine) && FOptions.Contains(goFixedHorzLine))) {
            TRect e = cell;
            DrawEdge(c->Handle(), &e, BDR_RAISEDINNER, BF_BOTTOM | BF_RIGHT);
            DrawEdge(c->Handle(), &e, BDR_RAISEDINNER, BF_TOP | BF_LEFT);
          }
          if (DefaultDrawing && st.Contains(gdFocused) && !FOptions.Contains(goRowSelect)) c->DrawFocusRect(cell);
        }
        x += w + d.Horz.EffectiveLineWidth;
      }
      y += h + d.Vert.EffectiveLineWidth;
    }
  };
  // Fixed corner, fixed rows, fixed columns, then the scrolling cells.
  drawBlock(0, 0, 0, 0, d.Horz.FixedBoundary, d.Vert.FixedBoundary, FFixedCols, FFixedRows, true);
  // Header cells start at the same left column as the data, so they scroll sideways with it but
  // not up or down. The fixed columns below do the reverse.
  drawBlock(FTopLeft.X, 0, d.Horz.FixedBoundary, 0, d.Horz.GridBoundary, d.Vert.FixedBoundary, FColCount, FFixedRows, true);
  drawBlock(0, FTopLeft.Y, 0, d.Vert.FixedBoundary, d.Horz.FixedBoundary, d.Vert.GridBoundary, FFixedCols, FRowCount, true);
  drawBlock(FTopLeft.X, FTopLeft.Y, d.Horz.FixedBoundary, d.Vert.FixedBoundary, d.Horz.GridBoundary, d.Vert.GridBoundary,
            FColCount, FRowCount, false);
  // Grid lines after each cell, in the fixed and in the scrolling parts.
  if (FGridLineWidth > 0) {
    // Draws the lines across one axis. Positions advance by the line width even where drawing is
    // off, so the gaps keep the background colour and the cells stay in place. With cells of 64
    // and a line of 1, lines fall at 64 and 129.
    auto lines = [&](const TGridAxisDrawInfo& A, bool Vertical, bool FixedOn, bool DataOn, TColor FixedColor) {
      Integer pos = 0;
      auto draw = [&](Integer P, bool Fixed) {
        if (!(Fixed ? FixedOn : DataOn)) return;
        c->Brush()->SetColor(Fixed ? FixedColor : clSilver);
        // A line along a fixed axis spans the whole other extent of the cells.
        TRect r = Vertical ? Rect(P, 0, P + FGridLineWidth, d.Vert.GridBoundary)
                           : Rect(0, P, d.Horz.GridBoundary, P + FGridLineWidth);
        c->FillRect(r);
      };
      for (Integer i = 0; i < A.FixedCellCount; ++i) {
        pos += A.GetExtent(i);
        draw(pos, true);
        pos += A.EffectiveLineWidth;
      }
      for (Integer i = A.FirstGridCell; i < A.GridCellCount && pos < A.GridBoundary; ++i) {
        pos += A.GetExtent(i);
        draw(pos, false);
        pos += A.EffectiveLineWidth;
      }
    };
    if (d.Horz.EffectiveLineWidth > 0)
      lines(d.Horz, true, FOptions.Contains(goFixedVertLine), FOptions.Contains(goVertLine), clBlack);
    if (d.Vert.EffectiveLineWidth > 0)
      lines(d.Vert, false, FOptions.Contains(goFixedHorzLine), FOptions.Contains(goHorzLine), clBlack);
  }
  // A row selection shows its focus around the whole row.
  if (focused && FOptions.Contains(goRowSelect) && DefaultDrawing) {
    TRect r = BoxRect(FFixedCols, FCurrent.Y, FColCount - 1, FCurrent.Y);
    if (r.Right > r.Left) c->DrawFocusRect(r);
  }
}

void TCustomGrid::DrawSizingLine() {
  // The line is part of the picture while the state is a sizing one; a repaint shows or clears it.
  if (HandleAllocated()) Invalidate();
}

void TCustomGrid::PaintSizingLine(HDC DC) {
  TRect client = GetClientRect();
  // A dotted inverted line: every other pixel along it.
  if (FGridState == gsColSizing) {
    // FSizingPos is kept in left-to-right coordinates, and the mirrored mapping of Paint is no
    // longer in force here, so the position is mirrored by hand.
    const Integer x = MirrorX(FSizingPos);
    for (Integer y = 0; y < client.Height(); y += 2) InvertRect(DC, Rect(x, y, x + 1, y + 1));
  } else if (FGridState == gsRowSizing) {
    const TRect area = ClientAreaInWindow();
    for (Integer x = area.Left; x < area.Right; x += 2) InvertRect(DC, Rect(x, FSizingPos, x + 1, FSizingPos + 1));
  }
}

void TCustomGrid::DrawMoveMark(HDC DC) {
  if (FMovePos < 0) return;
  if (FGridState == gsColMoving) {
    TRect r = CellRect(FMovePos, 0);
    if (r.Right <= r.Left) return;
    // The mark shows where the column will land. Dragging column 2 to 5 puts it behind 5, so the
    // right edge is marked; dragging it to 1 puts it before 1, so the left edge is.
    Integer x = FMovePos > FMoveIndex ? r.Right : r.Left;
    InvertRect(DC, MirrorRect(Rect(x - 1, 0, x + 1, GetClientRect().Height())));
  } else if (FGridState == gsRowMoving) {
    TRect r = CellRect(0, FMovePos);
    if (r.Bottom <= r.Top) return;
    Integer y = FMovePos > FMoveIndex ? r.Bottom : r.Top;
    InvertRect(DC, MirrorRect(Rect(0, y - 1, GetClientRect().Width(), y + 1)));
  }
}

void TCustomGrid::PaintWindow(HDC DC) {
  // The cells come first, since the bars, the sizing line and the move mark have to lie on top of
  // them. The last two invert what is already there.
  TCustomControl::PaintWindow(DC);
  TRect w = TCustomControl::GetClientRect();
  FBars.Paint(DC, w.Width(), w.Height());
  if (FGridState == gsColSizing || FGridState == gsRowSizing) PaintSizingLine(DC);
  if (FGridState == gsColMoving || FGridState == gsRowMoving) DrawMoveMark(DC);
}

// ==== Sizing ====================================================================================

void TCustomGrid::CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                                  Integer& SizingOfs, TGridDrawInfo& FixedInfo) {
  // Looks for a cell border near the point. Without a hit the state is gsNormal, the index is -1,
  // and SizingPos and SizingOfs keep what the caller passed in.
  State = gsNormal;
  Index = -1;
  X = MirrorX(X);
  auto axisState = [&](const TGridAxisDrawInfo& A, Integer Pos, TGridState NewState) {
    auto hit = [&](Integer Line, Integer Cell) {
      // A border at 65 is caught from 62 to 68. The offset keeps it from jumping when the drag
      // starts: a press at 63 stores 2, and a pointer at 80 later puts the border at 82.
      if (Pos >= Line - SizingGrab && Pos <= Line + SizingGrab) {
        State = NewState;
        SizingPos = Line;
        SizingOfs = Line - Pos;
        Index = Cell;
        return true;
      }
      return false;
    };
    Integer line = 0;
    for (Integer i = 0; i < A.FixedCellCount; ++i) {
      line += A.GetExtent(i);
      if (hit(line, i)) return;
      line += A.EffectiveLineWidth;
    }
    for (Integer i = A.FirstGridCell; i < A.GridCellCount; ++i) {
      line += A.GetExtent(i);
      // A cell cut off by the client edge has its border out of sight, so it cannot be grabbed.
      if (line > A.GridBoundary) break;
      if (hit(line, i)) return;
      line += A.EffectiveLineWidth;
    }
  };
  // Columns are sized only from within the fixed rows, and rows only from within the fixed
  // columns. A grid without fixed rows has a boundary of 0 there, so it offers no column sizing.
  if (FOptions.Contains(goColSizing) && Y >= 0 && Y < FixedInfo.Vert.FixedBoundary && X >= 0 &&
      X < FixedInfo.Horz.GridExtent)
    axisState(FixedInfo.Horz, X, gsColSizing);
  else if (FOptions.Contains(goRowSizing) && X >= 0 && X < FixedInfo.Horz.FixedBoundary && Y >= 0 &&
           Y < FixedInfo.Vert.GridExtent)
    axisState(FixedInfo.Vert, Y, gsRowSizing);
}

void TCustomGrid::WMSetCursor(TMessage& M) {
  TWMSetCursor s{M};
  TCursor want = crDefault;
  if (s.HitTest() == 1 /* HTCLIENT */ && FGridState == gsNormal) {
    TGridDrawInfo d;
    CalcDrawInfo(d);
    TGridState st = gsNormal;
    Integer idx = -1, pos = 0, ofs = 0;
    // The message carries no position, so the point stored by WMMouseMove is used. That is why
    // WMMouseMove stores it before it sends WM_SETCURSOR.
    CalcSizingState(FLastMouse.X, FLastMouse.Y, st, idx, pos, ofs, d);
    if (st == gsColSizing) want = crHSplit;
    else if (st == gsRowSizing) want = crVSplit;
  }
  if (FGridState == gsColSizing) want = crHSplit;
  if (FGridState == gsRowSizing) want = crVSplit;
  if (want != crDefault) {
    // Over a border the split cursor shows; the control's own cursor comes back when the pointer leaves it.
    if (!FSplitShown) FCursorBeforeSplit = Cursor();
    // While this is set the saved cursor is left alone. Otherwise a second message over the border
    // would save the split cursor as the one to go back to.
    FSplitShown = true;
    SetCursor(want);
    M.Result = 1;
    return;
  }
  if (FSplitShown) {
    FSplitShown = false;
    SetCursor(FCursorBeforeSplit);
  }
  TCustomControl::WMSetCursor(M);
}

// ==== Mouse =====================================================================================

void TCustomGrid::WMLButtonDown(TMessage& M) {
  TWMMouse m{M};
  TRect w = TCustomControl::GetClientRect();
  FBarMouse = false;
  // The bars lie inside the window but outside the cell area, so they get the press first. Only a
  // press that starts tracking captures the mouse, and moves and the release then go to the bar
  // through FBarMouse.
  if (!ClientAreaInWindow().Contains(m.Pos()) && FBars.MouseDown(m.XPos(), m.YPos(), w.Width(), w.Height())) {
    FBarMouse = FBars.Tracking();
    if (FBarMouse) SetMouseCapture(true);
    return;
  }
  TCustomControl::WMLButtonDown(M);
  // Tested after the base class has handled the press, as that may have brought the editor up. The
  // time and the flag let TInplaceEdit::WndProc join this click with the next one.
  if (FInplaceEdit && FInplaceEdit->Visible()) {
    FInplaceEdit->FClickTime = GetMessageTime();
    FInplaceEdit->FClickPending = true;
  }
}

void TCustomGrid::WndProc(TMessage& M) {
  if (M.Msg == CM_CELLRECT) {
    // The result is a pointer, so the rectangle must outlive the call. It is shared by all grids
    // and overwritten by the next such message, so a caller has to copy it at once.
    static TRect r;
    r = CellRect(static_cast<Integer>(M.WParam), static_cast<Integer>(M.LParam));
    M.Result = reinterpret_cast<LRESULT>(&r);
    return;
  }
  TCustomControl::WndProc(M);
}

void TCustomGrid::WMLButtonDblClk(TMessage& M) {
  // A double click on a bar is two presses of it.
  TWMMouse m{M};
  if (!ClientAreaInWindow().Contains(m.Pos())) {
    TRect w = TCustomControl::GetClientRect();
    if (FBars.MouseDown(m.XPos(), m.YPos(), w.Width(), w.Height())) {
      FBarMouse = FBars.Tracking();
      if (FBarMouse) SetMouseCapture(true);
      return;
    }
  }
  TCustomControl::WMLButtonDblClk(M);
}

void TCustomGrid::WMMouseMove(TMessage& M) {
  TWMMouse m{M};
  if (FBarMouse) {
    TRect w = TCustomControl::GetClientRect();
    FBars.MouseMove(m.XPos(), m.YPos(), w.Width(), w.Height());
    return;
  }
  // Stored before the cursor message below, because WMSetCursor and the scroll timer read the
  // position from here.
  FLastMouse = {m.XPos(), m.YPos()};
  if (HandleAllocated())
    Perform(WM_SETCURSOR, reinterpret_cast<WPARAM>(Handle()),
            MakeLParam(ClientAreaInWindow().Contains(m.Pos()) ? 1 : 0, static_cast<Integer>(WM_MOUSEMOVE)));
  TCustomControl::WMMouseMove(M);
}

void TCustomGrid::WMLButtonUp(TMessage& M) {
  TWMMouse m{M};
  if (FBarMouse) {
    FBarMouse = false;
    SetMouseCapture(false);
    TRect w = TCustomControl::GetClientRect();
    FBars.MouseUp(m.XPos(), m.YPos(), w.Width(), w.Height());
    return;
  }
  TCustomControl::WMLButtonUp(M);
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FLastMouse = {X, Y};
  if (CanFocus() && !Focused() && !(FInplaceEdit && FInplaceEdit->Focused())) {
    SetFocus();
    // The focus may be refused, for example by a control that will not let it go. The press is
    // then dropped and the capture released, so that no selection or drag starts.
    if (!Focused()) {
      SetMouseCapture(false);
      return;
    }
  }
  if (Button == mbLeft && Shift.Contains(ssDouble)) {
    // Double clicks reach DblClick through the window's own handling.
  } else if (Button == mbLeft) {
    TGridDrawInfo d;
    CalcDrawInfo(d);
    // Writes straight into the drag fields, so a hit on a border already sets the sizing state.
    // The test comes before cell selection, since borders lie on top of header cells.
    CalcSizingState(X, Y, FGridState, FSizingIndex, FSizingPos, FSizingOfs, d);
    if (FGridState != gsNormal) {
      Invalidate();
      TCustomControl::MouseDown(Button, Shift, X, Y);
      return;
    }
    TGridCoord hit = MouseCoord(X, Y);
    if (hit.X >= FFixedCols && hit.Y >= FFixedRows) {
      // With goEditing a click moves to the cell, or opens the editor when the cell is already
      // current, and no drag selection starts. Without it the grid enters gsSelecting, and the
      // timer scrolls when the pointer leaves the cells.
      if (FOptions.Contains(goEditing)) {
        if (hit == FCurrent) ShowEditor();
        else {
          MoveCurrent(hit.X, hit.Y, true, true);
          UpdateEdit();
        }
        Click();
      } else {
        FGridState = gsSelecting;
        SetTimer(Handle(), ScrollTimerId, ScrollTimerMs, nullptr);
        // Shift with goRangeSelect keeps the anchor where it is, so the selection reaches from
        // there to the clicked cell.
        MoveCurrent(hit.X, hit.Y, !(Shift.Contains(ssShift) && FOptions.Contains(goRangeSelect)), true);
      }
    } else if (FOptions.Contains(goRowMoving) && hit.X >= 0 && hit.X < FFixedCols && hit.Y >= FFixedRows) {
      // Start and target are equal at first, so a release without a drag moves nothing.
      FMoveIndex = FMovePos = hit.Y;
      FGridState = gsRowMoving;
      SetTimer(Handle(), ScrollTimerId, ScrollTimerMs, nullptr);
      Invalidate();
    } else if (FOptions.Contains(goColMoving) && hit.Y >= 0 && hit.Y < FFixedRows && hit.X >= FFixedCols) {
      FMoveIndex = FMovePos = hit.X;
      FGridState = gsColMoving;
      SetTimer(Handle(), ScrollTimerId, ScrollTimerMs, nullptr);
      Invalidate();
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

// Finds the drop target. The position is first pulled into the area the cells cover, so a pointer
// outside picks the cell at the edge. A fixed cell is then replaced by the first scrolling one,
// which keeps moved cells out of the fixed part.
void TCustomGrid::UpdateMovePos(Integer X, Integer Y) {
  TGridDrawInfo d;
  CalcDrawInfo(d);
  Integer to = -1;
  if (FGridState == gsColMoving) {
    to = CoordAt(d.Horz, std::clamp(MirrorX(X), 0, std::max(0, d.Horz.GridBoundary - 1)));
    if (to >= 0) to = std::max(to, FFixedCols);
  } else {
    to = CoordAt(d.Vert, std::clamp(Y, 0, std::max(0, d.Vert.GridBoundary - 1)));
    if (to >= 0) to = std::max(to, FFixedRows);
  }
  if (to >= 0 && to != FMovePos) {
    FMovePos = to;
    Invalidate();
  }
}

void TCustomGrid::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  FLastMouse = {X, Y};
  switch (FGridState) {
    case gsSelecting: {
      TGridCoord hit = MouseCoord(X, Y);
      // MouseCoord gives -1 outside the cells, which fails these tests, so extending the selection
      // out there is left to the timer. The anchor stays, and the view does not scroll.
      if (hit.X >= FFixedCols && hit.Y >= FFixedRows && !(hit == FCurrent)) MoveCurrent(hit.X, hit.Y, false, false);
      break;
    }
    case gsColSizing: case gsRowSizing: {
      Integer p = (FGridState == gsColSizing ? MirrorX(X) : Y) + FSizingOfs;
      if (p != FSizingPos) {
        FSizingPos = p;
        Invalidate();
      }
      break;
    }
    case gsColMoving: case gsRowMoving: UpdateMovePos(X, Y); break;
    default: break;
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  FLastMouse = {X, Y};
  TGridState state = FGridState;
  // Reset before the work below, so that a handler that throws or pumps messages finds no drag in
  // progress. The old state is kept in a local to choose the case.
  FGridState = gsNormal;
  try {
    switch (state) {
      case gsSelecting:
        KillTimer(Handle(), ScrollTimerId);
        MouseMove(Shift, X, Y);
        UpdateEdit();
        Click();
        break;
      case gsColSizing: case gsRowSizing: {
        Integer pos = (state == gsColSizing ? MirrorX(X) : Y) + FSizingOfs;
        if (FSizingIndex >= 0) {
          TRect cell = state == gsColSizing ? BoxRect(FSizingIndex, 0, FSizingIndex, 0) : BoxRect(0, FSizingIndex, 0, FSizingIndex);
          Integer start = state == gsColSizing ? cell.Left : cell.Top;
          // The new size runs from the cell's start to the dragged border: a start of 65 and a
          // border at 140 give 75. Dragging past the start gives 1, so the column stays visible.
          Integer size = std::max(pos - start, 1);
          if (cell.Right > cell.Left || cell.Bottom > cell.Top) {
            if (state == gsColSizing) SetColWidths(FSizingIndex, size);
            else SetRowHeights(FSizingIndex, size);
          }
        }
        Invalidate();
        break;
      }
      case gsColMoving: case gsRowMoving:
        KillTimer(Handle(), ScrollTimerId);
        // A descendant that moved the column itself leaves nothing to do here.
        if (FMoveIndex >= 0 && FMovePos >= 0 && FMoveIndex != FMovePos) {
          if (state == gsColMoving && FMoveIndex < FColCount && FMovePos < FColCount) MoveColumn(FMoveIndex, FMovePos);
          if (state == gsRowMoving && FMoveIndex < FRowCount && FMovePos < FRowCount) MoveRow(FMoveIndex, FMovePos);
        }
        FMoveIndex = FMovePos = -1;
        Invalidate();
        break;
      default: UpdateEdit(); break;
    }
  } catch (...) {
    // Handlers and SetEditText may throw from the calls above. The base class must still see the
    // release before the exception goes on.
    TCustomControl::MouseUp(Button, Shift, X, Y);
    throw;
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

// Gives up a running drag without applying it: sizes and order stay as they were, and the scroll
// timer is stopped.
void TCustomGrid::CMCancelMode(TMessage& M) {
  if (FGridState != gsNormal) {
    if (HandleAllocated()) KillTimer(Handle(), ScrollTimerId);
    FGridState = gsNormal;
    FMoveIndex = FMovePos = -1;
    Invalidate();
  }
  TCustomControl::CMCancelMode(M);
}

bool TCustomGrid::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  if (TCustomControl::DoMouseWheelDown(Shift, MousePos)) return true;
  // The wheel moves the current cell by one row, not just the view. The result is true at the last
  // row as well, so the message counts as handled.
  if (FCurrent.Y < FRowCount - 1) SetRow(FCurrent.Y + 1);
  return true;
}

bool TCustomGrid::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  if (TCustomControl::DoMouseWheelUp(Shift, MousePos)) return true;
  if (FCurrent.Y > FFixedRows) SetRow(FCurrent.Y - 1);
  return true;
}

// ==== Keyboard ==================================================================================

Integer TCustomGrid::DialogCode() {
  Integer c = DLGC_WANTARROWS;
  if (FOptions.Contains(goTabs)) c |= DLGC_WANTTAB;
  if (FOptions.Contains(goEditing)) c |= DLGC_WANTCHARS;
  return c;
}

bool TCustomGrid::AcceptsKey(Word Key, TShiftState Shift) {
  switch (Key) {
    case VK_UP: case VK_DOWN: case VK_LEFT: case VK_RIGHT: case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
      return true;
    case VK_TAB: return FOptions.Contains(goTabs) && !Shift.Contains(ssAlt);
    case VK_F2: return FOptions.Contains(goEditing);
    // Outside editor mode Escape is not the grid's, and KeyDown leaves it untouched.
    case VK_ESCAPE: return FEditorMode;
    default: return false;
  }
}

// There is something to take back only while the text differs from what was loaded. This gives
// Escape two steps: the first restores the text, and the next goes to the form through
// EscapeToForm.
bool TCustomGrid::CanCancelEdit() {
  return FEditorMode && FInplaceEdit && FInplaceEdit->Text() != FInplaceEdit->FLoadedText;
}

void TCustomGrid::EscapeToForm() {
  if (TCustomForm* f = GetParentForm()) f->Perform(CM_DIALOGKEY, VK_ESCAPE, 0);
}

void TCustomGrid::CMWantSpecialKey(TMessage& M) {
  // A result of 1 claims Escape for the grid, so the form does not act on it while an edit can
  // still be undone.
  M.Result = M.WParam == VK_ESCAPE && CanCancelEdit() ? 1 : 0;
}

void TCustomGrid::KeyDown(Word& Key, TShiftState Shift) {
  // The base class comes first, and a handler that sets Key to 0 stops the grid from moving.
  TCustomControl::KeyDown(Key, Shift);
  if (Key == 0 || !AcceptsKey(Key, Shift)) return;
  TGridDrawInfo d;
  CalcDrawInfo(d);
  Integer pageRows = std::max(1, d.Vert.LastFullVisibleCell - FTopLeft.Y + 1);
  TGridCoord to = FCurrent;
  TGridCoord tl = FTopLeft;
  bool ctrl = Shift.Contains(ssCtrl);
  bool rowSelect = FOptions.Contains(goRowSelect);
  bool tabbing = false;
  switch (Key) {
    case VK_UP: --to.Y; break;
    case VK_DOWN: ++to.Y; break;
    case VK_LEFT:
      // The current column does not move in row selection, so the sideways keys scroll the view
      // instead.
      if (rowSelect) tl.X = FTopLeft.X - 1;
      else if (ctrl) to.X = FTopLeft.X;
      else --to.X;
      break;
    case VK_RIGHT:
      if (rowSelect) tl.X = FTopLeft.X + 1;
      else if (ctrl) to.X = d.Horz.LastFullVisibleCell;
      else ++to.X;
      break;
    case VK_PRIOR:
      if (ctrl) to.Y = FTopLeft.Y;
      else {
        // Cell and view move by the same amount, which keeps the cell at its place on the screen.
        // With row 5, top row 3 and a page of 10 rows, Page Up's counterpart leads to row 15 and
        // top row 13. Values out of range are clamped after the switch.
        to.Y -= pageRows;
        tl.Y -= pageRows;
      }
      break;
    case VK_NEXT:
      if (ctrl) to.Y = d.Vert.LastFullVisibleCell;
      else {
        to.Y += pageRows;
        tl.Y += pageRows;
      }
      break;
    case VK_HOME:
      if (ctrl) to = {FFixedCols, FFixedRows};
      else to.X = FFixedCols;
      break;
    case VK_END:
      if (ctrl) to = {FColCount - 1, FRowCount - 1};
      else to.X = FColCount - 1;
      break;
    case VK_TAB: {
      tabbing = true;
      // The next (or previous) column that is a tab stop, wrapping to the next row.
      bool back = Shift.Contains(ssShift);
      TGridCoord c = FCurrent;
      bool found = false;
      // Tab stops are set per column, so a walk of two rows is sure to meet one if there is any.
      // The limit ends the search when no column is a stop, and reaching the starting cell ends it
      // earlier.
      for (Integer guard = 0; guard < FColCount * 2 + 2; ++guard) {
        if (back) {
          if (--c.X < FFixedCols) {
            c.X = FColCount - 1;
            if (--c.Y < FFixedRows) c.Y = FRowCount - 1;
          }
        } else {
          if (++c.X >= FColCount) {
            c.X = FFixedCols;
            // Past the last cell the search goes on at the first scrolling one, and going back it
            // wraps the other way.
            if (++c.Y >= FRowCount) c.Y = FFixedRows;
          }
        }
        if (c == FCurrent) break;
        if (TabStops(c.X)) {
          found = true;
          break;
        }
      }
      if (found) to = c;
      Key = 0;
      break;
    }
    case VK_F2:
      SetEditorMode(true);
      Key = 0;
      return;
    case VK_ESCAPE:
      Key = 0;
      if (CanCancelEdit())
        FInplaceEdit->Revert();
      else
        EscapeToForm();
      return;
    default: return;
  }
  Integer minCol = std::min(FFixedCols, FColCount - 1), minRow = std::min(FFixedRows, FRowCount - 1);
  to.X = std::clamp(to.X, minCol, FColCount - 1);
  to.Y = std::clamp(to.Y, minRow, FRowCount - 1);
  // The view moves before the cell, so ClampInView in MoveCurrent starts from the new view and
  // corrects it only where the cell still does not fit.
  if (!(tl == FTopLeft)) MoveTopLeft(tl.X, tl.Y);
  if (!(to == FCurrent)) {
    // With Tab, Shift means going back, so it must not extend the selection as it does with the
    // other keys.
    bool extend = Shift.Contains(ssShift) && FOptions.Contains(goRangeSelect) && !tabbing;
    MoveCurrent(to.X, to.Y, !extend, true);
    UpdateEdit();
    Click();
  }
}

void TCustomGrid::KeyPress(char& Key) {
  TCustomControl::KeyPress(Key);
  // Enter opens and closes the editor. TInplaceEdit::KeyPress passes its keys through here first,
  // so this also works while the editor holds the focus. Key is set to 0 so that nothing else
  // handles it.
  if (Key == '\r' && !FOptions.Contains(goAlwaysShowEditor) && FOptions.Contains(goEditing)) {
    if (FEditorMode) HideEditor();
    else ShowEditor();
    Key = 0;
  }
}

void TCustomGrid::WMChar(TMessage& M) {
  Byte ch = static_cast<Byte>(M.WParam);
  if (FOptions.Contains(goEditing) && (ch == 8 || ch >= 32) && !FEditorMode) {
    // A typed character opens the editor, which then takes the character (replacing the selection).
    ShowEditor();
    // Opening may have been refused by CanEditShow, so the state is tested again. The character
    // then takes the ordinary path.
    if (FEditorMode && FInplaceEdit && FInplaceEdit->Visible()) {
      FInplaceEdit->Perform(WM_CHAR, M.WParam, M.LParam);
      return;
    }
  }
  TCustomControl::WMChar(M);
}

void TCustomGrid::WMSetFocus(TMessage& M) {
  TCustomControl::WMSetFocus(M);
  if (FInplaceEdit && FEditorMode && FInplaceEdit->Visible() && FInplaceEdit->CanFocus()) {
    // The editor holds the focus while it shows.
    FInplaceEdit->SetFocus();
  }
  // The focus rectangle and the gdFocused state depend on the focus, so the current cell is
  // repainted when it comes and, in WMKillFocus, when it goes.
  InvalidateCell(FCurrent.X, FCurrent.Y);
}

void TCustomGrid::WMKillFocus(TMessage& M) {
  TCustomControl::WMKillFocus(M);
  InvalidateCell(FCurrent.X, FCurrent.Y);
}

void TCustomGrid::CMMouseLeave(TMessage& M) {
  if (FSplitShown && FGridState == gsNormal) {
    FSplitShown = false;
    SetCursor(FCursorBeforeSplit);
  }
  TCustomControl::CMMouseLeave(M);
}

void TCustomGrid::CMFontChanged(TMessage& M) {
  if (FInplaceEdit) FInplaceEdit->SetFont(Font());
  TCustomControl::CMFontChanged(M);
}

// ==== Editor ====================================================================================

TInplaceEdit* TCustomGrid::CreateEditor() { return new TInplaceEdit(this); }

// UpdateEdit shows an editor only when this agrees. A read-only grid, row selection and a current
// cell in the fixed part all rule it out.
bool TCustomGrid::CanEditShow() {
  return FOptions.Contains(goEditing) && (FEditorMode || FOptions.Contains(goAlwaysShowEditor)) &&
         !FOptions.Contains(goRowSelect) && FCurrent.X >= FFixedCols && FCurrent.Y >= FFixedRows;
}

bool TCustomGrid::CanEditModify() { return FOptions.Contains(goEditing); }
bool TCustomGrid::CanEditAcceptKey(char) { return true; }
// The base grid stores no text, so reading gives an empty string and writing does nothing. A
// descendant with data overrides both, as TStringGrid does.
std::string TCustomGrid::GetEditText(Integer, Integer) { return ""; }
void TCustomGrid::SetEditText(Integer, Integer, const std::string&) {}
std::string TCustomGrid::GetEditMask(Integer, Integer) { return ""; }
Integer TCustomGrid::GetEditLimit() { return 0; }

void TCustomGrid::SetEditorMode(bool V) {
  if (V) ShowEditor();
  else HideEditor();
}

// The mode is set first because CanEditShow asks for it. If no editor came up and none is allowed,
// the mode is taken back; if the cell is only scrolled out of view, it stays on.
void TCustomGrid::ShowEditor() {
  FEditorMode = true;
  UpdateEdit();
  if (!FInplaceEdit || !FInplaceEdit->Visible()) FEditorMode = FEditorMode && CanEditShow();
}

// Ends editor mode. HideEdit by itself only puts the window away, which callers use when the
// editor is to come back.
void TCustomGrid::HideEditor() {
  FEditorMode = false;
  HideEdit();
}

// Writes the text to the cell it was loaded from and hides the editor. If the write throws, the
// cell numbers are cleared and the editor is hidden all the same; otherwise the next attempt to
// leave the cell would send the refused text again.
void TCustomGrid::HideEdit() {
  if (!FInplaceEdit) return;
  try {
    UpdateText();
  } catch (...) {
    FInplaceCol = FInplaceRow = -1;
    FInplaceEdit->Hide();
    throw;
  }
  FInplaceCol = FInplaceRow = -1;
  FInplaceEdit->Hide();
}

void TCustomGrid::UpdateText() {
  if (FInplaceEdit && FInplaceCol >= 0 && FInplaceRow >= 0) SetEditText(FInplaceCol, FInplaceRow, FInplaceEdit->Text());
}

void TCustomGrid::UpdateEditor() {
  // The cell is recorded before loading, so changes made later are written to the right place. The
  // editor must exist when this is called.
  FInplaceCol = FCurrent.X;
  FInplaceRow = FCurrent.Y;
  FInplaceEdit->UpdateContents();
  FInplaceEdit->SelectAll();
}

// Brings the editor in line with the current cell: creates it on first use, loads it again when
// the cell has changed, and places it. It does nothing when no editor may show, so callers use it
// freely after a move, a scroll or a resize.
void TCustomGrid::UpdateEdit() {
  if (!CanEditShow()) return;
  if (!FInplaceEdit) {
    FInplaceEdit = CreateEditor();
    FInplaceEdit->FGrid = this;
    FInplaceEdit->SetFont(Font());
    FInplaceEdit->SetParent(this);
    UpdateEditor();
  } else if (FCurrent.X != FInplaceCol || FCurrent.Y != FInplaceRow) {
    // Saves the old cell's text before the new one is loaded. This may run handlers, which is why
    // CanEditShow is asked a second time below.
    HideEdit();
    UpdateEditor();
  }
  if (CanEditShow()) {
    // The editor is a child window placed in real coordinates, so the rectangle is mirrored for
    // it. A cell scrolled out of view only hides the window: the cell numbers stay, and the text
    // is still there when the cell comes back.
    TRect r = CellRect(FCurrent.X, FCurrent.Y);
    if (r.Right > r.Left && r.Bottom > r.Top) FInplaceEdit->Move(MirrorRect(r));
    else FInplaceEdit->Hide();
  }
}

void TCustomGrid::InvalidateEditor() {
  // Cleared without writing, because the cell has a new value the editor does not know. HideEdit
  // would otherwise put the editor's old text back over it. UpdateEdit then sees a different cell
  // and loads the new value.
  FInplaceCol = FInplaceRow = -1;
  UpdateEdit();
  if (FInplaceEdit && FInplaceEdit->Visible()) FInplaceEdit->Deselect();
}

// ==== TStringGrid ===============================================================================

void TStringGrid::CheckCell(Integer ACol, Integer ARow) const {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) IndexError();
}

std::string TStringGrid::Cells(Integer ACol, Integer ARow) const {
  CheckCell(ACol, ARow);
  // Only cells with text are in the map, so a missing entry reads as an empty string.
  auto it = FCells.find({ACol, ARow});
  return it == FCells.end() ? std::string() : it->second;
}

void TStringGrid::SetCells(Integer ACol, Integer ARow, const std::string& Value) {
  CheckCell(ACol, ARow);
  // Storing an empty string removes the entry, which keeps the map limited to cells with text.
  if (Value.empty()) FCells.erase({ACol, ARow});
  else FCells[{ACol, ARow}] = Value;
  InvalidateCell(ACol, ARow);
  // The editor over that cell shows the new text.
  if (EditorMode() && InplaceEditor() && ACol == Col() && ARow == Row()) InvalidateEditor();
}

void TStringGrid::DrawCell(Integer ACol, Integer ARow, TRect ARect, TGridDrawState AState) {
  if (DefaultDrawing) {
    auto it = FCells.find({ACol, ARow});
    // The 2 pixel inset is the one TInplaceEdit::BoundsChanged uses. The base class call below
    // raises OnDrawCell, so a handler can draw over this text.
    Canvas()->TextRect(ARect, ARect.Left + 2, ARect.Top + 2, it == FCells.end() ? std::string() : it->second);
  }
  TCustomGrid::DrawCell(ACol, ARow, ARect, AState);
}

namespace {
// Moves the entry at From to To along one axis (Axis 0: columns, 1: rows), shifting those between.
void MoveCells(std::map<std::pair<Integer, Integer>, std::string>& Cells, int Axis, Integer From, Integer To) {
  std::map<std::pair<Integer, Integer>, std::string> moved;
  for (auto& [k, v] : Cells) {
    Integer i = Axis == 0 ? k.first : k.second;
    // Moving 0 to 2 renumbers 0 to 2, 1 to 0 and 2 to 1. The entries go into a second map because
    // keys in a map cannot be changed, and shifting them one at a time would overwrite neighbours
    // not yet moved.
    Integer n = i;
    if (i == From) n = To;
    else if (From < To && i > From && i <= To) n = i - 1;
    else if (From > To && i >= To && i < From) n = i + 1;
    moved[Axis == 0 ? std::make_pair(n, k.second) : std::make_pair(k.first, n)] = std::move(v);
  }
  Cells = std::move(moved);
}
}  // namespace

void TStringGrid::ColumnMoved(Integer FromIndex, Integer ToIndex) {
  // The cells are renumbered before the base class raises OnColumnMoved, so a handler already
  // reads them in the new order.
  MoveCells(FCells, 0, FromIndex, ToIndex);
  TCustomGrid::ColumnMoved(FromIndex, ToIndex);
}

void TStringGrid::RowMoved(Integer FromIndex, Integer ToIndex) {
  MoveCells(FCells, 1, FromIndex, ToIndex);
  TCustomGrid::RowMoved(FromIndex, ToIndex);
}

void TStringGrid::SizeChanged(Integer OldColCount, Integer OldRowCount) {
  // Only a shrink drops cells, and only those beyond the new counts. The map is ordered by column,
  // then row, so the cells to drop are one range per column: a grid that grows (filled row by row,
  // one row at a time) looks at no cell at all.
  constexpr Integer First = std::numeric_limits<Integer>::min();
  if (ColCount() < OldColCount) {
    // Going from 5 to 3 columns, this finds the first key in column 3 or later. As columns sort
    // first, everything from there to the end can go.
    auto From = FCells.lower_bound({ColCount(), First});
    FCellVisits += static_cast<size_t>(std::distance(From, FCells.end()));
    FCells.erase(From, FCells.end());
  }
  if (RowCount() < OldRowCount) {
    for (auto It = FCells.begin(); It != FCells.end();) {
      const Integer C = It->first.first;
      // Within column C the entries to drop run from the new row count up to the first key of a
      // later column. The erase returns that later key even when the range is empty, so each turn
      // goes on to the next column that has cells.
      auto From = FCells.lower_bound({C, RowCount()});
      auto To = FCells.lower_bound({C + 1, First});
      FCellVisits += 1 + static_cast<size_t>(std::distance(From, To));
      It = FCells.erase(From, To);
    }
  }
  TCustomGrid::SizeChanged(OldColCount, OldRowCount);
}

std::string TStringGrid::GetEditText(Integer ACol, Integer ARow) { return Cells(ACol, ARow); }

void TStringGrid::SetEditText(Integer ACol, Integer ARow, const std::string& Value) {
  // Looks into the map without CheckCell, because ChangeSize may hide the editor when its cell is
  // already past the new counts and the check would throw. Equal text is not stored or repainted
  // again, which matters since the editor writes on each change and once more when it closes.
  auto it = FCells.find({ACol, ARow});
  if ((it == FCells.end() ? std::string() : it->second) != Value) {
    if (Value.empty()) FCells.erase({ACol, ARow});
    else FCells[{ACol, ARow}] = Value;
    InvalidateCell(ACol, ARow);
  }
  TCustomGrid::SetEditText(ACol, ARow, Value);
}
