// The framework's base grid: TCustomGrid, a self-painted window of cells in rows and columns with
// fixed (non-scrolling) leading rows and columns, a current cell and a selection, keyboard and mouse
// navigation, column and row sizing and moving with the mouse, its own scroll bars, and an in-place
// editor (TInplaceEdit) shown over the current cell.
//
// Geometry. Every layout question (which cells show, where a cell lies, the scroll ranges, the
// visible counts) is answered from the virtual GetClientRect, so a descendant that keeps a strip of
// the window for itself (a footer) only overrides that. Cells are laid out from the top-left corner:
// the fixed cells first, then the scrolling cells from LeftCol / TopRow on, each followed by a grid
// line of GridLineWidth when lines are drawn on that axis.
//
// Painting. Paint draws the cells through the virtual DrawCell (the base draws nothing in a cell but
// its background), the grid lines and the focus rectangle; descendants usually replace Paint. The
// scroll bars and the sizing line are drawn after Paint, so a replaced Paint keeps them.
//
// Editing. The editor is made on the first ShowEditor through CreateEditor and lives as long as the
// grid. Showing asks CanEditShow, places the editor over the current cell, loads GetEditText,
// GetEditMask and GetEditLimit, selects all and gives it the focus when the grid has it. Every change
// of the editor's text is reported through SetEditText; hiding reports the final text once more.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/Controls.h"
#include "framework/gui/Mask.h"
#include "framework/gui/ScrollBars.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Exceptions.h"

FW_EXCEPTION(EInvalidGridOperation, Exception)
// The text a grid of data columns raises EInvalidGridOperation with when asked for too many columns.
inline constexpr const char* SGridTooManyCols = "Grid requested to display more than 256 columns";

enum TGridOption { goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect, goDrawFocusSelected,
                   goRowSizing, goColSizing, goRowMoving, goColMoving, goEditing, goTabs, goRowSelect,
                   goAlwaysShowEditor, goThumbTracking };
using TGridOptions = TSetOf<TGridOption>;
enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TSetOf<TGridDrawStateItem>;
enum TGridState { gsNormal, gsSelecting, gsRowSizing, gsColSizing, gsRowMoving, gsColMoving };
enum TGridScrollDirectionItem { sdLeft, sdRight, sdUp, sdDown };
using TGridScrollDirection = TSetOf<TGridScrollDirectionItem>;

struct TGridCoord {
  Integer X = 0;
  Integer Y = 0;
  bool operator==(const TGridCoord&) const = default;
};
// Cell coordinates, inclusive on all sides.
struct TGridRect {
  Integer Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TGridRect&) const = default;
  bool Contains(Integer Col, Integer Row) const { return Col >= Left && Col <= Right && Row >= Top && Row <= Bottom; }
};

class TCustomGrid;

// The layout of one axis as the current scroll position and client size give it (pixels from the
// client's left or top edge).
struct TGridAxisDrawInfo {
  Integer EffectiveLineWidth = 0;  // GridLineWidth when lines are drawn on this axis, else 0
  Integer FixedBoundary = 0;       // end of the fixed cells (with their lines)
  Integer GridBoundary = 0;        // end of the last visible cell (at most GridExtent)
  Integer GridExtent = 0;          // the client width or height
  Integer LastFullVisibleCell = 0;
  Integer FullVisBoundary = 0;     // end of the last fully visible cell (with its line)
  Integer FixedCellCount = 0;
  Integer FirstGridCell = 0;       // LeftCol or TopRow
  Integer GridCellCount = 0;       // ColCount or RowCount
  // The width or height of a cell. The layout keeps the extents of the fixed cells and of the
  // scrolling cells from FirstGridCell to the first one reaching past the client edge (the cells
  // painting and hit-testing walk), so making it costs in proportion to the cells that show, not
  // to the row or column count; any other cell is asked of the grid.
  Integer GetExtent(Integer Index) const;

  std::vector<Integer> FixedExtents;  // of cells 0 .. FixedCellCount - 1
  std::vector<Integer> ShownExtents;  // of cells FirstGridCell on
  const TCustomGrid* Grid = nullptr;
  bool Horizontal = false;
};
struct TGridDrawInfo {
  TGridAxisDrawInfo Horz, Vert;
};


using TDrawCellEvent = std::function<void(TObject*, Integer, Integer, TRect, TGridDrawState)>;
using TSelectCellEvent = std::function<void(TObject*, Integer, Integer, bool&)>;
using TMovedEvent = std::function<void(TObject*, Integer, Integer)>;

// ---- TInplaceEdit -------------------------------------------------------------------------------
// A masked edit: the cell's GetEditMask applies to typing (an empty mask edits plain text).
class TInplaceEdit : public TCustomMaskEdit {
  FW_CLASS(TInplaceEdit, TCustomMaskEdit)
 public:
  explicit TInplaceEdit(TComponent* AOwner);
  TCustomGrid* Grid() const { return FGrid; }

  // Loads the current cell: mask, text and limit from the grid; remembers the text for Escape.
  virtual void UpdateContents();
  // Places the editor over Loc (grid client coordinates) and shows it; takes the focus when the
  // grid has it.
  void Move(const TRect& Loc);
  // Hides the editor; the grid takes the focus back when the editor had it.
  void Hide();
  // Puts the text loaded by UpdateContents back (reported through SetEditText) and selects it.
  void Revert();
  void Deselect();
  // Word wrap: a multi-line window that wraps (the window is made anew).
  bool WordWrap() const { return FWordWrap; }
  virtual void SetWordWrap(bool V);

  void WndProc(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void WMPaste(TMessage& M) override;
  void DefaultHandler(TMessage& M) override;
  Integer DialogCode() override;
  // A double click in the editor is the grid's double click.
  void DblClick() override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  // Multi-line when its window was made so (word wrap); such an editor shows its text wrapped.
  bool IsMultiLine() const override { return (WindowStyle() & ES_MULTILINE) != 0; }
  void PaintWindow(HDC DC) override;
  // Sets the formatting rectangle for the new size and keeps the caret in view.
  void BoundsChanged() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void Change() override;
  // Asks the grid before a change of the text (once per loaded cell while it agrees).
  bool AllowModify();

 private:
  friend class TCustomGrid;
  TCustomGrid* FGrid = nullptr;
  std::string FLoadedText;
  bool FWordWrap = false;
  bool FModifyGranted = false;
  bool FLoading = false;
  // When the grid's last left press showed or kept this editor over the cell: a press in the
  // editor soon after is the second click of a double click on the cell.
  DWORD FClickTime = 0;
  bool FClickPending = false;
};

// ---- TCustomGrid --------------------------------------------------------------------------------
class TCustomGrid : public TCustomControl, public TScrollBarHost {
  FW_CLASS(TCustomGrid, TCustomControl)
 public:
  explicit TCustomGrid(TComponent* AOwner);
  ~TCustomGrid() override;

  // Counts. ColCount and RowCount are at least 1 and always above the fixed counts.
  Integer ColCount() const { return FColCount; }
  void SetColCount(Integer V);
  Integer RowCount() const { return FRowCount; }
  void SetRowCount(Integer V);
  Integer FixedCols() const { return FFixedCols; }
  void SetFixedCols(Integer V);
  Integer FixedRows() const { return FFixedRows; }
  void SetFixedRows(Integer V);

  // Extents.
  Integer DefaultColWidth() const { return FDefaultColWidth; }
  void SetDefaultColWidth(Integer V);
  Integer DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(Integer V);
  Integer ColWidths(Integer Index) const;
  void SetColWidths(Integer Index, Integer V);
  Integer RowHeights(Integer Index) const;
  void SetRowHeights(Integer Index, Integer V);
  bool TabStops(Integer Index) const;
  void SetTabStops(Integer Index, bool V);
  Integer GridLineWidth() const { return FGridLineWidth; }
  void SetGridLineWidth(Integer V);
  Integer GridWidth();
  Integer GridHeight();

  // Position.
  Integer Col() const { return FCurrent.X; }
  void SetCol(Integer V) { FocusCell(V, FCurrent.Y, true); }
  Integer Row() const { return FCurrent.Y; }
  void SetRow(Integer V) { FocusCell(FCurrent.X, V, true); }
  Integer LeftCol() const { return FTopLeft.X; }
  void SetLeftCol(Integer V);
  Integer TopRow() const { return FTopLeft.Y; }
  void SetTopRow(Integer V);
  // Scrolling cells that fit wholly in the client area from LeftCol / TopRow on.
  Integer VisibleColCount();
  Integer VisibleRowCount();
  TGridRect Selection() const;
  void SetSelection(const TGridRect& V);

  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions V);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle V);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle V);
  // The child controls owned by Root, never the in-place editor (it belongs to the grid).
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;
  TColor FixedColor() const { return FFixedColor; }
  void SetFixedColor(TColor V);
  bool DefaultDrawing = true;
  bool SaveCellExtents = true;

  // The editor.
  bool EditorMode() const { return FEditorMode; }
  void SetEditorMode(bool V);
  TInplaceEdit* InplaceEditor() const { return FInplaceEdit; }
  void ShowEditor();
  void HideEditor();
  // Reloads the editor's text from the cell and removes its selection.
  void InvalidateEditor();

  // State of a mouse operation in progress.
  TGridState FGridState = gsNormal;
  Integer SizingIndex() const { return FSizingIndex; }
  Integer SizingPos() const { return FSizingPos; }
  Integer SizingOfs() const { return FSizingOfs; }

  // Geometry.
  TRect GetClientRect() const override;
  void CalcDrawInfo(TGridDrawInfo& Info);
  // As CalcDrawInfo for a client area of UseWidth x UseHeight.
  void CalcDrawInfoXY(TGridDrawInfo& Info, Integer UseWidth, Integer UseHeight);
  // The cell's rectangle in the grid's own coordinates (those it paints in); empty when it does not
  // show. Left to right they are the client coordinates; right to left (UseRightToLeftAlignment)
  // the grid is drawn mirrored, and MirrorRect gives a rectangle's place in the client area.
  TRect CellRect(Integer ACol, Integer ARow);
  // The cell under a client point; -1 on an axis where there is none.
  TGridCoord MouseCoord(Integer X, Integer Y);
  // Between client and grid coordinates: the same left to right; right to left mirrored across the
  // window's whole width, so that the grid's left edge is the window's right edge and the vertical
  // scroll bar stands at the left, past the grid's right edge.
  Integer MirrorX(Integer X) const;
  TRect MirrorRect(const TRect& R) const;
  // The client area in client coordinates: GetClientRect's size, right of a vertical bar at the left.
  TRect ClientAreaInWindow() const override { return MirrorRect(GetClientRect()); }
  // Invalidates an area given in grid coordinates.
  void InvalidateArea(const TRect& R);

  void InvalidateCell(Integer ACol, Integer ARow);
  void InvalidateRow(Integer ARow);
  void InvalidateCol(Integer ACol);
  void InvalidateGrid();

  // Moves the current cell (SelectCell may refuse). MoveAnchor also collapses the selection to it;
  // Show scrolls it into view.
  void MoveColRow(Integer ACol, Integer ARow, bool MoveAnchor, bool Show);
  // MoveColRow with Show, then Click.
  void FocusCell(Integer ACol, Integer ARow, bool MoveAnchor);
  // Moves a column (widths, tab stops; the descendant's cells in ColumnMoved) and the current cell
  // with it. MoveRow likewise.
  void MoveColumn(Integer FromIndex, Integer ToIndex);
  void MoveRow(Integer FromIndex, Integer ToIndex);

  TDrawCellEvent OnDrawCell;
  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;
  TMovedEvent OnColumnMoved, OnRowMoved;

  // TScrollBarHost.
  TWindowScrollBars* WindowScrollBars() override { return &FBars; }
  bool VertScrollBarAtLeft() const override { return UseRightToLeftAlignment(); }
  void ScrollBarsChanged(bool Redraw) override;

  // Messages.
  void WMSize(TMessage& M) override;
  void WMHScroll(TMessage& M) override;
  // The other direction: the bar changes sides, the cells and the editor go to their mirrored places.
  void CMBiDiModeChanged(TMessage& M) override;
  void WMVScroll(TMessage& M) override;
  void WMTimer(TMessage& M) override;
  void WMSetCursor(TMessage& M) override;
  void WMLButtonDown(TMessage& M) override;
  void WMLButtonUp(TMessage& M) override;
  void WndProc(TMessage& M) override;
  void WMLButtonDblClk(TMessage& M) override;
  void WMMouseMove(TMessage& M) override;
  void WMChar(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override { M.Result = 1; }
  void CMCancelMode(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;
  Integer DialogCode() override;

 protected:
  friend class TInplaceEdit;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void PaintWindow(HDC DC) override;
  void Paint() override;
  // Draws one cell; the base leaves drawing to OnDrawCell.
  virtual void DrawCell(Integer ACol, Integer ARow, TRect ARect, TGridDrawState AState);

  // Sizing hit test: a point within 3 pixels of a column's right edge in the fixed rows starts
  // column sizing (goColSizing); of a row's bottom edge in the fixed columns, row sizing.
  virtual void CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                               Integer& SizingOfs, TGridDrawInfo& FixedInfo);

  // Notifications.
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  virtual void TopLeftChanged();
  virtual void ColumnMoved(Integer FromIndex, Integer ToIndex);
  virtual void RowMoved(Integer FromIndex, Integer ToIndex);
  virtual void TimedScroll(TGridScrollDirection Direction);
  virtual void SizeChanged(Integer OldColCount, Integer OldRowCount);
  virtual bool SelectCell(Integer ACol, Integer ARow);
  // Keeps the scroll bars in step with the counts, the extents and LeftCol / TopRow.
  virtual void UpdateScrollRange();
  virtual void UpdateScrollPos();

  // Input.
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  // Whether the grid takes a key for itself (navigation keys, F2, Tab with goTabs).
  virtual bool AcceptsKey(Word Key, TShiftState Shift);
  // Whether Escape has an edit of the grid's to undo: text typed into the cell editor. Without one
  // Escape is the window's, as a dialog key (its Cancel button, or the window closing on Escape).
  virtual bool CanCancelEdit();
  // Hands Escape to the window as a dialog key.
  void EscapeToForm();
  void CMWantSpecialKey(TMessage& M) override;

  // Editor hooks.
  virtual TInplaceEdit* CreateEditor();
  virtual bool CanEditShow();
  virtual bool CanEditModify();
  virtual bool CanEditAcceptKey(char Key);
  virtual std::string GetEditText(Integer ACol, Integer ARow);
  virtual void SetEditText(Integer ACol, Integer ARow, const std::string& Value);
  virtual std::string GetEditMask(Integer ACol, Integer ARow);
  virtual Integer GetEditLimit();
  // Shows or moves the editor over the current cell (when it may show).
  void UpdateEdit();
  // Writes the editor's text to the cell it was loaded from.
  void UpdateText();

  // Scrolls the current cell into view.
  void ClampInView(TGridCoord Coord);
  void MoveTopLeft(Integer ALeft, Integer ATop);
  // The largest LeftCol / TopRow at which the last column / row still shows in full.
  TGridCoord CalcMaxTopLeft();
  // Shows or takes away the dotted sizing line at SizingPos (it is drawn over the cells while
  // a column or row is being sized); a descendant that sizes by itself calls it around its moves.
  void DrawSizingLine();
  // Right to left: switches DC's mapping to the mirrored one (grid to client coordinates) or back
  // to the one it had. Each On is paired with an Off.
  void SetMirroredMapping(HDC DC, bool On);

  // The column or row being sized, the pointer's sizing position and its offset from the border
  // (set by CalcSizingState through MouseDown); the column or row being moved and its target.
  Integer FSizingIndex = -1, FSizingPos = 0, FSizingOfs = 0;
  Integer FMoveIndex = -1, FMovePos = -1;

 private:
  void ChangeSize(Integer NewColCount, Integer NewRowCount);
  void HideEdit();
  void UpdateEditor();
  void MoveCurrent(Integer ACol, Integer ARow, bool MoveAnchor, bool Show);
  void InvalidateRect(const TGridRect& R);
  void ModifyScrollBar(Integer Bar, Integer ScrollCode, Integer Pos);
  void PaintSizingLine(HDC DC);
  void DrawMoveMark(HDC DC);
  TRect BoxRect(Integer ALeft, Integer ATop, Integer ARight, Integer ABottom);
  void CalcAxis(TGridAxisDrawInfo& A, Integer UseExtent);
  Integer CoordAt(const TGridAxisDrawInfo& A, Integer Pos) const;
  void UpdateMovePos(Integer X, Integer Y);
  void ClientSizeCheck();

  Integer FColCount = 5, FRowCount = 5, FFixedCols = 1, FFixedRows = 1;
  Integer FDefaultColWidth = 64, FDefaultRowHeight = 24;
  std::vector<Integer> FColWidths, FRowHeights;  // empty: every cell has the default
  std::vector<bool> FTabStops;                   // empty: every column is a tab stop
  Integer FGridLineWidth = 1;
  TGridCoord FCurrent{1, 1}, FAnchor{1, 1}, FTopLeft{1, 1};
  TGridOptions FOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect};
  TScrollStyle FScrollBars = ssBoth;
  TBorderStyle FBorderStyle = bsSingle;
  TColor FFixedColor = clBtnFace;
  TWindowScrollBars FBars{this};
  bool FEditorMode = false;
  TInplaceEdit* FInplaceEdit = nullptr;
  Integer FInplaceCol = -1, FInplaceRow = -1;
  TPoint FLastMouse{0, 0};
  bool FBarMouse = false;
  bool FSplitShown = false;
  TSize FLastClient{-1, -1};
  Integer FScrollUpdating = 0, FSizeDepth = 0;
  TCursor FCursorBeforeSplit = crDefault;
};

// ---- TStringGrid ------------------------------------------------------------------------------
// A grid that keeps a string per cell. Cells move with moved columns and rows, those beyond the
// counts go when the grid shrinks, the editor edits them and default drawing writes them.
class TStringGrid : public TCustomGrid {
  FW_CLASS(TStringGrid, TCustomGrid)
 public:
  explicit TStringGrid(TComponent* AOwner) : TCustomGrid(AOwner) {}
  // The cell's text; EInvalidGridOperation "Grid index out of range" outside the counts.
  std::string Cells(Integer ACol, Integer ARow) const;
  void SetCells(Integer ACol, Integer ARow, const std::string& Value);

 protected:
  // Default drawing writes the text 2 pixels in from the cell's top-left corner, then OnDrawCell runs.
  void DrawCell(Integer ACol, Integer ARow, TRect ARect, TGridDrawState AState) override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void RowMoved(Integer FromIndex, Integer ToIndex) override;
  void SizeChanged(Integer OldColCount, Integer OldRowCount) override;
  std::string GetEditText(Integer ACol, Integer ARow) override;
  void SetEditText(Integer ACol, Integer ARow, const std::string& Value) override;
  // The cell entries (and columns) the size changes have looked at so far: the work a resize costs.
  size_t CellVisits() const { return FCellVisits; }

 private:
  void CheckCell(Integer ACol, Integer ARow) const;
  std::map<std::pair<Integer, Integer>, std::string> FCells;  // (col, row) -> text; empty cells absent
  size_t FCellVisits = 0;
};
