// TxqCustomDBGrid painting: one pass into the grid's paint bitmap (backgrounds, cells, pad area,
// lines and titles, focus mark, footer) copied to the screen once; the cell drawing with the
// application's colours; the line styles; title and footer geometry.
#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "controls/common/Xqintl.h"
#include "controls/common/Xqstr.h"
#include "controls/common/xqbitmap.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/ImgList.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"

namespace {

// Strict comparisons make rectangles that share only an edge count as apart: {0,0,10,10} and
// {10,0,20,10} fail on 10 < 10. An empty rectangle strictly inside another still counts, so
// DrawCellRange tests the cell's size before it asks NeedsDrawing.
bool Intersects(const TRect& A, const TRect& B) {
  return A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom;
}

// Gives the zero rectangle when the two do not overlap, so that Paint can test the result with
// IsEmpty() instead of a separate flag.
TRect IntersectOf(const TRect& A, const TRect& B) {
  TRect r;
  return IntersectRect(r, A, B) ? r : TRect{0, 0, 0, 0};
}

TRect UnionOf(const TRect& A, const TRect& B) {
  TRect r;
  UnionRect(r, A, B);
  return r;
}

bool IsPureWhite(TColor C) { return ColorToRGB(C) == 0xFFFFFFu; }

// The canvas's device context with the canvas's font and text colour in it, for text drawn or
// measured on the context directly (a changed font style makes a new font the context lacks).
HDC TextDC(TCanvas* C) {
  HDC dc = C->Handle();
  SelectObject(dc, C->Font()->Handle());
  SetTextColor(dc, ColorToRGB(C->Font()->Color()) & 0xFFFFFF);
  return dc;
}

// Restores a data link's active record when a cell or hint is done with a row.
struct ActiveRecordGuard {
  // Not owned; the link has to outlive the guard.
  TDataLink* Link;
  Integer Saved;
  // The active record is read here, so the guard must be created before SetActiveRecord is called.
  // The destructor then puts the record back on early returns and exceptions alike, which keeps a
  // paint or a hint from moving the data link's current row.
  explicit ActiveRecordGuard(TDataLink* L) : Link(L), Saved(L->ActiveRecord()) {}
  ~ActiveRecordGuard() { Link->SetActiveRecord(Saved); }
};

}  // namespace

// ==== geometry =======================================================================================

TRect TxqCustomDBGrid::GetClientRect() const {
  // Takes the footer's height off the inherited client area, so code here that asks for the client
  // rectangle gets the part above the footer. With FFooterHeight 0 and a font height of 16 the
  // footer is 16 + 6 = 22 pixels, or 24 with dgFooter3DCells; an inherited bottom of 300 becomes
  // 278 or 276. The bottom never rises above the top, however small the window. GetFooterRect and
  // GetFooterExtent repeat this height rule and have to be changed along with it.
  TRect r = TCustomGrid::GetClientRect();
  if (FOptions.Contains(dgShowFooter)) {
    Integer f = FFooterHeight;
    if (f == 0) f = const_cast<TxqCustomDBGrid*>(this)->FontHeightW(Font()) + 6;
    if (FOptions.Contains(dgFooter3DCells)) f += 2;
    r.Bottom = std::max(r.Top, r.Bottom - f);
  }
  return r;
}

// The grid's own GetClientRect already ends where the footer begins, so its bottom is the footer's
// top. Without dgShowFooter the rectangle is placed 3 pixels below the inherited client area's
// height, which is out of the drawn part. The footer runs from x 0 to the client's right edge;
// DrawFooter sets its own right edge afterwards.
void TxqCustomDBGrid::GetFooterRect(TRect& R) {
  const TRect c = GetClientRect();
  Integer f = FFooterHeight;
  if (f == 0) f = FontHeightW(Font()) + 6;
  if (FOptions.Contains(dgFooter3DCells)) f += 2;
  const Integer top = FOptions.Contains(dgShowFooter) ? c.Bottom : TCustomGrid::GetClientRect().Height() + 3;
  R = TRect{0, top, c.Right, top + f};
}

// The height the footer takes from the grid, with one pixel more than GetFooterRect's rectangle: a
// 22 pixel footer gives 23. Zero without dgShowFooter.
Integer TxqCustomDBGrid::GetFooterExtent() {
  if (!FOptions.Contains(dgShowFooter)) return 0;
  Integer f = FFooterHeight;
  if (f == 0) f = FontHeightW(Font()) + 6;
  if (FOptions.Contains(dgFooter3DCells)) f += 2;
  return f + 1;
}

// Only the top left corner is used from CellRect for a data row: the right edge comes from the
// column's width and the bottom from DefaultRowHeight. A title row keeps the bottom that CellRect
// gave it.
void TxqCustomDBGrid::GetCellRect(Integer ACol, Integer ARow, TRect& R) {
  R = CellRect(ACol, ARow);
  // A cell without a rectangle stays empty instead of getting a width from its column; callers
  // such as the focus mark test Width() > 0 to see whether there is anything to draw.
  if (R.Width() == 0 && R.Height() == 0) return;
  R.Right = R.Left + ColWidths(ACol);
  if (ARow >= FTitleOffset) R.Bottom = R.Top + DefaultRowHeight();
}

// If either coordinate is negative both become -1, so a caller never gets a valid column paired
// with an invalid row.
TGridCoord TxqCustomDBGrid::CellFromPoint(Integer X, Integer Y) {
  TGridCoord c = MouseCoord(X, Y);
  if (c.X < 0 || c.Y < 0) return TGridCoord{-1, -1};
  return c;
}

Integer TxqCustomDBGrid::GetDataBottom(const TGridDrawInfo& Info) { return Info.Vert.FullVisBoundary; }

// The part of a title cell that holds the column's own title. When the column's entry in FSelected
// names a group (part 4), that is the lower half: a title from 0 to 40 gives 20 to 40.
// GetGroupHeaderRect returns the upper half with the same division, so the two meet without a gap.
// A column without a field looks its name up through GetColumnFieldName.
void TxqCustomDBGrid::GetTitleRect(Integer ACol, Integer ARow, TRect& R) {
  GetCellRect(ACol, ARow, R);
  const TField* f = GetColumnField(ACol - FIndicatorOffset);
  const std::string name = f ? f->FieldName() : GetColumnFieldName(ACol);
  if (!name.empty() && !GetSelectedEntryPart(FSelected.get(), name, 4).empty()) R.Top += R.Height() / 2;
}

// Finds the run of neighbouring columns that carry the same group text as ACol and returns the
// upper half of the title row across them, with the run's ends in FirstCol and LastCol. Without a
// group the result is the whole cell and both ends are ACol. Equal group texts that are separated
// by another column form separate headers, because the search stops at the first difference.
void TxqCustomDBGrid::GetGroupHeaderRect(Integer ACol, Integer ARow, TRect& R, bool VisibleOnly, Integer& LastCol,
                                         Integer& FirstCol) {
  GetCellRect(ACol, ARow, R);
  FirstCol = LastCol = ACol;
  const auto group = [&](Integer C) { return GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(C), 4); };
  const std::string g = group(ACol);
  if (g.empty()) return;
  const Integer firstVisible = VisibleOnly ? std::max<Integer>(LeftCol(), FIndicatorOffset) : FIndicatorOffset;
  // LeftCol() + VisibleColCount() is the column just after the counted ones, so a column that is
  // only partly in view can still belong to the header.
  const Integer lastVisible = VisibleOnly ? std::min(ColCount() - 1, LeftCol() + VisibleColCount()) : ColCount() - 1;
  while (FirstCol - 1 >= FIndicatorOffset && group(FirstCol - 1) == g && (!VisibleOnly || FirstCol - 1 >= firstVisible))
    --FirstCol;
  while (LastCol + 1 <= lastVisible && group(LastCol + 1) == g) ++LastCol;
  // Without dgColLines the columns touch, so no line width may be added between them.
  const Integer line = FOptions.Contains(dgColLines) ? GridLineWidth() : 0;
  Integer left = R.Left;
  // Both edges are measured from ACol's left edge. With columns 50 wide, lines of 1, a group over
  // columns 2 to 4 and ACol 3 starting at 100, left becomes 100 - 51 = 49 and right becomes 100 +
  // 51 + 50 = 201. The line after the last column is left out, since it lies outside the header.
  for (Integer c = FirstCol; c < ACol; ++c) left -= ColWidths(c) + line;
  Integer right = R.Left;
  for (Integer c = ACol; c <= LastCol; ++c) right += ColWidths(c) + (c < LastCol ? line : 0);
  R.Left = left;
  R.Right = right;
  R.Bottom = R.Top + R.Height() / 2;
}

// The title part under the mouse height Y: the group header across its visible columns for the
// upper half, the column's own title for the lower half, and the whole cell for a column without a
// group. R stays empty when the grid shows no titles.
void TxqCustomDBGrid::GetTitleHitRect(Integer ACol, TRect& R, Integer Y) {
  R = TRect{};
  if (!FOptions.Contains(dgTitles)) return;
  GetCellRect(ACol, 0, R);
  if (GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(ACol), 4).empty()) return;
  const Integer half = R.Top + R.Height() / 2;
  if (Y < half) {
    TRect g;
    Integer last = 0, first = 0;
    GetGroupHeaderRect(ACol, 0, g, true, last, first);
    R.Left = g.Left;
    R.Right = g.Right;
  } else {
    R.Top = half;
  }
}

TCanvas* TxqCustomDBGrid::GetPaintCanvas() { return FPaintBitmap->Canvas(); }

// Calls nest through FRedrawLock: only the first sends WM_SETREDRAW off, and only the matching
// last EnableRedraw sends it on. Each call needs its EnableRedraw, on the exception path too, as
// in WMHScroll. Without a handle, or while the grid is not showing, nothing is counted.
void TxqCustomDBGrid::DisableRedraw() {
  if (!HandleAllocated() || !Showing()) return;
  if (FRedrawLock++ == 0) Perform(WM_SETREDRAW, 0, 0);
}

void TxqCustomDBGrid::EnableRedraw(bool Repaint) {
  // The zero test lets an EnableRedraw pass harmlessly when its DisableRedraw was not counted
  // because the grid had no handle or was not showing at that time.
  if (!HandleAllocated() || !Showing() || FRedrawLock == 0) return;
  if (--FRedrawLock == 0) {
    Perform(WM_SETREDRAW, 1, 0);
    if (Repaint) Invalidate();
  }
}

void TxqCustomDBGrid::InvalidateCurrentRow() {
  if (HandleAllocated()) InvalidateArea(BoxRectOfRow(Row()));
}

void TxqCustomDBGrid::Invalidate() {
  // While invalidation is held the request is only noted in FInvalidateHeld; the holder has to act
  // on that flag afterwards, since neither the window nor FFullPaintPending is touched here.
  if (FHoldInvalidate) {
    FInvalidateHeld = true;
    return;
  }
  // Tells Paint to ignore the window's separate repaint rectangles and to use one rectangle for
  // the whole update area. Paint clears the flag when it ends.
  FFullPaintPending = true;
  TCustomGrid::Invalidate();
}

void TxqCustomDBGrid::ScrollBarsChanged(bool Redraw) {
  // The inherited method is told not to redraw, and only the strips right of and below the
  // inherited client area are invalidated instead. The cells therefore stay as they are when a
  // scroll bar changes. The inherited client area is used because the grid's own would also leave
  // out the footer.
  TCustomGrid::ScrollBarsChanged(false);
  if (!Redraw || !HandleAllocated()) return;
  const TRect c = TCustomGrid::GetClientRect();
  InvalidateArea(TRect{c.Right, 0, Width(), Height()});
  InvalidateArea(TRect{0, c.Bottom, Width(), Height()});
}

// Works on FUpdateRects, which Paint fills before it draws cells and clears at its end; outside a
// painting pass the answer is therefore false.
bool TxqCustomDBGrid::NeedsDrawing(const TRect& CellR) const {
  for (const TRect& r : FUpdateRects)
    if (Intersects(CellR, r)) return true;
  return false;
}

// ==== colours ========================================================================================

TColor TxqCustomDBGrid::GetHighlightColor() const {
  // clNone stands for "no active record colour chosen" and falls back to the system highlight.
  const TColor c = FPaintOptions->ActiveRecordColor();
  return c == clNone ? clHighlight : c;
}

bool TxqCustomDBGrid::IsCellHighlighted(Integer DataCol, Integer DataRow, TGridDrawState State,
                                        const std::string& Text) {
  (void)Text;
  // A cell counts as highlighted when the grid's selection covers it, or when it lies on the
  // current row and an active record colour is set. DataRow counts from the first data row, so the
  // title offset is taken off Row() before comparing.
  bool h = State.Contains(gdSelected) ||
           (DataRow == Row() - FTitleOffset && FPaintOptions->ActiveRecordColor() != clNone);
  // Without dgAlwaysShowSelection the highlight follows the focus alone and goes away when the
  // grid loses it.
  if (h && !FOptions.Contains(dgAlwaysShowSelection)) h = FFocused;
  // Multi-selection overrides all of the above for data cells: the current row is then not
  // highlighted unless it is one of the selected rows. Fixed cells and the indicator column keep
  // the earlier answer.
  if (FOptions.Contains(dgMultiSelect) && !State.Contains(gdFixed) && DataCol >= 0) return IsRowSelected(DataRow);
  return h;
}

// Lets the application recolour a cell and returns whether the brush now differs from the one
// passed in. The caller has already put the highlight into Brush, so an untouched highlighted cell
// returns false; this is why callers test the highlight as well as this result before filling.
// Setting the same colour again also counts as no change.
bool TxqCustomDBGrid::CalcCellColors(TField* Field, TGridDrawState State, TBrush* Brush, TFont* AFont,
                                     bool Highlight) {
  const TColor before = Brush->Color();
  // The handler may write the grid's canvas brush and font and the grid's font colour instead of
  // its arguments: they start as the cell's and are read back afterwards.
  TCanvas* gridCanvas = Canvas();
  gridCanvas->Brush()->SetColor(Brush->Color());
  gridCanvas->Font()->Assign(AFont);
  const TColor fontColor = AFont->Color();
  const TColor gridFontColor = Font()->Color();
  // The grid's font colour is changed only so that a handler's write to it can be recognised; it
  // has to be put back below before the next cell reads it.
  Font()->SetColor(fontColor);
  const TLogFont canvasFontBefore = gridCanvas->Font()->LogFont();
  DoCalcCellColors(Field, State, Highlight, AFont, Brush);
  // A colour written to the grid canvas's brush wins over one written to the Brush argument. For
  // the font the checks run in turn, so the canvas font's colour is applied last and wins over the
  // grid font's colour.
  if (gridCanvas->Brush()->Color() != before) Brush->SetColor(gridCanvas->Brush()->Color());
  if (Font()->Color() != fontColor) AFont->SetColor(Font()->Color());
  // The next cell starts from the grid's own font colour again, not from this cell's (a
  // highlighted row would otherwise leave every cell after it in the highlight text colour).
  Font()->SetColor(gridFontColor);
  if (gridCanvas->Font()->Color() != fontColor) AFont->SetColor(gridCanvas->Font()->Color());
  // The whole font description is compared, but only the style is taken over; a size or face set
  // on the grid canvas's font does not reach the cell.
  if (!(gridCanvas->Font()->LogFont() == canvasFontBefore)) AFont->SetStyle(gridCanvas->Font()->Style());
  FWhiteBackground = ColorToRGB(Brush->Color()) == 0xFFFFFFu;
  FBrushChanged = Brush->Color() != before;
  return FBrushChanged;
}

// Leaves its outcome in FBrushChanged, which DrawCell reads straight afterwards to choose between
// a plain fill in the handler's colour and the usual title background.
void TxqCustomDBGrid::DoCalcTitleAttributes(const std::string& FieldName, TFont* AFont, TBrush* ABrush,
                                            TAlignment& Alignment) {
  const TColor before = ABrush->Color();
  if (OnCalcTitleAttributes) OnCalcTitleAttributes(this, FieldName, AFont, ABrush, Alignment);
  FBrushChanged = ABrush->Color() != before;
}

void TxqCustomDBGrid::DoDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State) {
  if (OnDrawDataCell) OnDrawDataCell(this, Rect, Field, State);
}

// Reads the field's value for whichever record the data link is on, so callers move the active
// record first and restore it with ActiveRecordGuard. A column without a field gives an empty
// text.
void TxqCustomDBGrid::GetCellDisplayText(Integer DataCol, std::string& Text) {
  TField* f = GetColumnField(DataCol);
  Text = f ? f->DisplayText() : "";
}

void TxqCustomDBGrid::WndProc(TMessage& M) {
  if (M.Msg != CM_CELLTEXT) {
    TCustomGrid::WndProc(M);
    return;
  }
  // The text the cell's paint draws for its record's field (empty outside the data rows).
  static std::string text;
  // One string serves every grid, because it is static. The pointer returned in Result stays valid
  // but its contents change with the next CM_CELLTEXT, so the receiver must copy the text it wants
  // to keep and must not free it.
  text.clear();
  const Integer dataCol = static_cast<Integer>(M.WParam) - FIndicatorOffset;
  const Integer dataRow = static_cast<Integer>(M.LParam) - FTitleOffset;
  // Active is tested before the record count is read. The row is turned into a record by adding
  // FRowOffset, the same step DrawCell uses; a row past the last record leaves the text empty.
  if (dataCol >= 0 && dataRow >= 0 && FDataLink->Active() && dataRow + FRowOffset < FDataLink->RecordCount()) {
    ActiveRecordGuard guard(FDataLink.get());
    FDataLink->SetActiveRecord(dataRow + FRowOffset);
    GetCellDisplayText(dataCol, text);
  }
  M.Result = reinterpret_cast<LRESULT>(&text);
}

void TxqCustomDBGrid::SplitURLLink(const std::string& Value, std::string& Display, std::string& Link) const {
  const size_t hash = Value.find('#');
  Display = Value.substr(0, hash);
  Link = hash == std::string::npos ? std::string() : Value.substr(hash + 1);
  if (Link.empty()) Link = Display;
}

// The control entries kept with the data set come first when ControlInfoInDataset is set; the
// grid's own list serves when there is no data set or it has no list. The returned list still
// belongs to its holder.
TStrings* TxqCustomDBGrid::GetControlTypeList() {
  if (ControlInfoInDataset && FDataLink->DataSet())
    if (TStrings* l = ::GetControlTypeList(FDataLink->DataSet())) return l;
  return FControlType.get();
}

// Entries have the form field;type;parameters. From "Photo;Bitmap;Stretch To Fit;Source And" the
// type is "Bitmap" and the parameters are "Stretch To Fit;Source And", left unsplit for the
// drawing code. Both results are empty when the field has no entry. The loop does not stop at a
// match, so the last of several entries for one field counts.
void TxqCustomDBGrid::GetControlInfo(const std::string& FieldName, std::string& TypeName, std::string& Params) {
  TypeName.clear();
  Params.clear();
  TStrings* list = GetControlTypeList();
  for (Integer i = 0; i < list->Count(); ++i) {
    const std::string line = list->Get(i);
    Integer pos = 1;
    // GetToken moves pos, which counts from 1, past the token; zero or less means nothing follows.
    // An entry that holds a field name and no type is therefore skipped.
    if (GetToken(line, ";", pos) != FieldName || pos <= 0) continue;
    TypeName = GetToken(line, ";", pos);
    Params = pos > 0 ? line.substr(static_cast<size_t>(pos - 1)).substr(0, 255) : "";
  }
}

// Looks up the control type of each column once, so that drawing a cell does not have to search
// the entries. The indicator column and columns without a field get an item too: ColumnCache
// indexes the list by grid column, and a missing item would shift those after it.
void TxqCustomDBGrid::BuildColumnCache() {
  FColumnCache.clear();
  for (Integer c = 0; c < ColCount(); ++c) {
    auto item = std::make_unique<TxqCacheColInfoItem>();
    if (TField* f = GetColumnField(c - FIndicatorOffset); f && c >= FIndicatorOffset) {
      GetControlInfo(f->FieldName(), item->ControlType, item->Params);
      if (IsCustomControlType(item->ControlType)) {
        Integer pos = 1;
        // For custom controls the parameters begin with the control's name and a flag:
        // "DateEdit;T" finds the control DateEdit and has its image painted in the cells it does
        // not cover.
        const std::string name = GetToken(item->Params, ";", pos);
        item->PaintAlways = pos > 0 && GetToken(item->Params, ";", pos) == "T";
        item->Control = FindEditControl(name);
        // An entry whose control cannot be found is cleared, and DrawCell then draws the column as
        // ordinary text.
        if (!item->Control) {
          item->PaintAlways = false;
          item->ControlType.clear();
        }
      }
    }
    FColumnCache.push_back(std::move(item));
  }
}

// Null for a column outside the cache, for example before it is built, so callers test the pointer
// before using it.
TxqCacheColInfoItem* TxqCustomDBGrid::ColumnCache(Integer GridCol) const {
  return GridCol >= 0 && GridCol < static_cast<Integer>(FColumnCache.size()) ? FColumnCache[static_cast<size_t>(GridCol)].get()
                                                                              : nullptr;
}

// Accepts a plain component name or a name of the form "A.B". The plain name is looked up on the
// form or frame. For the dotted form B is looked up inside A if A is a frame there, and otherwise
// on the owner of the grid's data set. Null comes back when nothing is found or when the component
// is not a windowed control.
TWinControl* TxqCustomDBGrid::FindEditControl(const std::string& Name) {
  if (Name.empty()) return nullptr;
  TComponent* form = EditControlOptions.Contains(ecoSearchOwnerForm) ? FindOwnerFormOrFrame(this) : ::GetParentForm(this);
  if (!form) return nullptr;
  TComponent* found = nullptr;
  const size_t dot = Name.find('.');
  if (dot == std::string::npos) {
    found = form->FindComponent(Name);
  } else {
    TComponent* a = form->FindComponent(Name.substr(0, dot));
    const std::string b = Name.substr(dot + 1);
    if (a && a->InheritsFrom("TCustomFrame"))
      found = a->FindComponent(b);
    else if (FDataLink->DataSet() && FDataLink->DataSet()->Owner())
      found = FDataLink->DataSet()->Owner()->FindComponent(b);
  }
  return dynamic_cast<TWinControl*>(found);
}

// ==== backgrounds ====================================================================================

void TxqCustomDBGrid::PaintAlternatingBackground(const TRect& R) {
  TCanvas* c = GetPaintCanvas();
  if (TxqBitmap* b = FPaintOptions->AlternatingRowBitmap()) {
    FPaintOptions->CopyRect(c, R, b);
    return;
  }
  // The brush colour is put back because the caller goes on using it as the cell's colour, for the
  // text background and for choosing the row line's style.
  const TColor saved = c->Brush()->Color();
  c->Brush()->SetColor(FPaintOptions->AlternatingRowColor());
  c->FillRect(R);
  c->Brush()->SetColor(saved);
}

// Paints by the first choice that applies: alternating row, fixed column picture, plain colour. A
// RowIndex of -1 switches alternation off, as the pad area, footer and indicator column do. With
// clNone the brush keeps the colour it has; another colour stays in the brush after the call.
void TxqCustomDBGrid::PaintFixedCellBackground(TRect R, Integer RowIndex, TColor AColor) {
  TCanvas* c = GetPaintCanvas();
  // Odd row indexes alternate while FAlternatingParity is false and even ones while it is true:
  // for row 3 the test is true != false, so it is painted; for row 2 it is false != false, so it
  // is not.
  if (FPaintOptions->AlternatingRowColor() != clNone &&
      FPaintOptions->AlternatingRowRegions().Contains(arrFixedColumns) && RowIndex >= 0 &&
      ((RowIndex % 2) != 0) != FAlternatingParity) {
    PaintAlternatingBackground(R);
  } else if (TxqBitmap* b = FPaintOptions->FixedColumnBitmap()) {
    FPaintOptions->CopyRect(c, R, b);
  } else {
    if (AColor != clNone) c->Brush()->SetColor(AColor);
    c->FillRect(R);
  }
}

void TxqCustomDBGrid::PaintDataCellBackground(TRect R, Integer RowIndex, TColor AColor) {
  TCanvas* c = GetPaintCanvas();
  if (FPaintOptions->AlternatingRowColor() != clNone &&
      FPaintOptions->AlternatingRowRegions().Contains(arrDataColumns) && RowIndex >= 0 &&
      ((RowIndex % 2) != 0) != FAlternatingParity) {
    // R is a copy, so stretching it does not move the caller's cell. The extra pixels cover the
    // spot left of the cell and, without row lines, the one below it, so that neighbouring cells
    // of the same row join up.
    if (!FOptions.Contains(dgColLinesDisableFixed)) --R.Left;
    if (!FOptions.Contains(dgRowLines) && !FOptions.Contains(dgHideBottomDataLine)) ++R.Bottom;
    PaintAlternatingBackground(R);
  } else if (FPaintOptions->HasDataCellBackground()) {
    if (!FOptions.Contains(dgRowLines) && !FOptions.Contains(dgHideBottomDataLine)) ++R.Bottom;
    FPaintOptions->CopyRect(c, R, FPaintOptions->PlainBackground());
  } else if (!OnBeforePaint) {
    // Reached only without an OnBeforePaint handler. With one, the cell is not filled here, since
    // that would wipe out what the handler painted under the cells in step 5 of Paint; the base
    // colour is already in place from step 3.
    if (AColor != clNone) c->Brush()->SetColor(AColor);
    c->FillRect(R);
  }
}

void TxqCustomDBGrid::FillTitleBackground(TRect R, TColor AColor) {
  // One pixel further left, over the place of the column line, so that the title background has no
  // gap between columns.
  --R.Left;
  TCanvas* c = GetPaintCanvas();
  if (TxqBitmap* b = FPaintOptions->TitleRowBitmap()) {
    FPaintOptions->CopyRect(c, R, b);
    return;
  }
  if (AColor != clNone) c->Brush()->SetColor(AColor);
  c->FillRect(R);
}

// ==== the painting pass ==============================================================================

void TxqCustomDBGrid::Paint() {
  // The End object below resets the paint state on each way out, including the early return that
  // serves the screen from the bitmap and an exception from a handler.
  FPainting = true;
  FCellsDrawn = 0;
  const TColor fontColorAtStart = Font()->Color();
  struct End {
    TxqCustomDBGrid* G;
    TColor FontColor;
    ~End() {
      // The cells' colour writes are undone: the grid's font colour is as before the paint.
      G->Font()->SetColor(FontColor);
      G->FPainting = false;
      G->FUpdateRects.clear();
      G->FFullPaintPending = false;
    }
  } end{this, fontColorAtStart};

  // 1. The paint bitmap: the whole grid with a footer, else the client area. Right to left the grid
  // is drawn mirrored across the window's whole width (its vertical bar stands at the left), so the
  // bitmap spans that width and its pixels lie where they go in the window.
  const TRect client = GetClientRect();
  Integer bw = FOptions.Contains(dgShowFooter) ? Width() : client.Width();
  if (UseRightToLeftAlignment()) bw = std::max(bw, TWinControl::GetClientRect().Width());
  const Integer bh = FOptions.Contains(dgShowFooter) ? Height() : client.Height();
  // Whether the bitmap holds what the screen shows (see FBitmapHoldsRows); a grown bitmap does not.
  bool bitmapHoldsRows = FBitmapHoldsRows;
  if (FPaintBitmap->Width() != bw || FPaintBitmap->Height() != bh) {
    // Only growth makes the bitmap's content incomplete; when it shrinks, the pixels that remain
    // are still the ones on the screen. Either way the size change asks for a full paint.
    if (bw > FPaintBitmap->Width() || bh > FPaintBitmap->Height()) bitmapHoldsRows = false;
    FPaintBitmap->SetSize(bw, bh);  // keeps the pixels both sizes share
    FFullPaintPending = true;
  }
  // While the data set's controls are off (a report or a search walks it), its record buffers hold
  // the walked records, not the rows on the screen: a repaint the window asks for meanwhile is served
  // from the bitmap, which holds the rows last drawn (the backgrounds are not prepared anew either,
  // which would wipe it). Turning the controls on again redraws the data.
  if (bitmapHoldsRows && FDataLink->Active() && FDataLink->DataSet()->ControlsDisabled()) {
    // Limited to the bitmap, because the window's clip area may reach beyond it, for instance over
    // a scroll bar.
    const TRect shown = IntersectOf(Canvas()->ClipRect(), TRect{0, 0, bw, bh});
    if (!shown.IsEmpty()) Canvas()->CopyRect(shown, GetPaintCanvas(), shown);
    FLastFlushRect = shown;
    // What the window asked to repaint may have been rows that changed just before the controls
    // went off again: it is drawn from the data at the next data change.
    if (!shown.IsEmpty()) FServedWhileOff = FServedWhileOff.IsEmpty() ? shown : UnionOf(FServedWhileOff, shown);
    return;
  }
  // Preparing the backgrounds wipes the bitmap: it then holds the screen only once drawn whole.
  if (FPaintOptions->Stale()) bitmapHoldsRows = false;
  // 2. Prepared backgrounds.
  FPaintOptions->PrepareBackground(false);
  // An empty clip rectangle is replaced by the whole bitmap, so that the pass still draws
  // something.
  FUpdateRect = Canvas()->ClipRect();
  if (FUpdateRect.Width() <= 0 || FUpdateRect.Height() <= 0) FUpdateRect = TRect{0, 0, bw, bh};
  // Only the cells in the window's area to repaint are drawn again: the paint bitmap keeps the rest.
  if (TRect pending; HandleAllocated() && GetUpdateRect(Handle(), &pending, false)) {
    // Narrows the clip area to what the window still has waiting for repaint. An empty overlap is
    // ignored and the clip area stays in force.
    const TRect both{std::max(FUpdateRect.Left, pending.Left), std::max(FUpdateRect.Top, pending.Top),
                     std::min(FUpdateRect.Right, pending.Right), std::min(FUpdateRect.Bottom, pending.Bottom)};
    if (both.Width() > 0 && both.Height() > 0) FUpdateRect = both;
  }
  // The area rectangle by rectangle (what the window repaints after a scroll is a few separate
  // rows, whose bounding rectangle would be most of the grid); a new bitmap is drawn whole.
  const TRect inBitmap = IntersectOf(FUpdateRect, TRect{0, 0, bw, bh});
  FUpdateRects.clear();
  // In a full paint the separate rectangles are skipped, and the next step then adds the one
  // rectangle inBitmap. The same step serves when no usable rectangle came from the window.
  if (HandleAllocated() && !FFullPaintPending)
    for (const TRect& r : GetPaintRects(Handle()))
      if (const TRect part = IntersectOf(r, inBitmap); !part.IsEmpty()) FUpdateRects.push_back(part);
  if (FUpdateRects.empty() && !inBitmap.IsEmpty()) FUpdateRects.push_back(inBitmap);
  // Right to left the bitmap is drawn mirrored, so it is drawn whole (the window's areas to
  // repaint lie on the other side of the grid's own coordinates).
  if (UseRightToLeftAlignment()) FUpdateRects.assign(1, TRect{0, 0, bw, bh});
  TCanvas* pc = GetPaintCanvas();
  // Mirroring is switched on for the drawing alone. It has to be off again before the copy to the
  // screen, because the bitmap's pixels already lie where they go in the window; the MappingOff
  // object also covers exceptions.
  SetMirroredMapping(pc->Handle(), true);
  struct MappingOff {
    TxqCustomDBGrid* G;
    HDC DC;
    bool On = true;
    void Off() {
      // Off is called before the copy and once more by the destructor; the flag makes the second
      // call do nothing.
      if (!On) return;
      On = false;
      G->SetMirroredMapping(DC, false);
    }
    ~MappingOff() { Off(); }
  } mapping{this, pc->Handle()};
  pc->Font()->Assign(Font());
  pc->Pen()->SetColor(clBlack);

  // 3. The background of what is repainted.
  for (const TRect& a : FUpdateRects) {
    // The row index -1 keeps alternating colours out of this first fill, which runs under all rows
    // at once. Cells add their own row's background later.
    if (FPaintOptions->HasDataCellBackground()) {
      PaintDataCellBackground(a, -1, clNone);
    } else {
      pc->Brush()->SetColor(Color());
      pc->FillRect(a);
    }
  }
  TGridDrawInfo info;
  CalcDrawInfo(info);
  // 4. Without data: the fixed area in TitleColor, the rest in Color.
  if (!FDataLink->Active()) {
    // The title colour goes over the whole client area first and the data block is then painted
    // over it, which leaves only the fixed strips in the title colour.
    PaintFixedCellBackground(client, -1, FTitleColor);
    PaintDataCellBackground(TRect{info.Horz.FixedBoundary, info.Vert.FixedBoundary, client.Right, client.Bottom}, -1,
                            Color());
  }
  // 5.
  if (OnBeforePaint) OnBeforePaint(this);
  // 6. Cells: corner, titles, then the fixed columns and the data block of the data rows.
  const TGridDrawState fixed{gdFixed};
  // The corner and the fixed columns start at column 0, the titles and the data at LeftCol().
  // Titles and data columns thus scroll sideways together while the fixed columns stand still. The
  // fixed state passed along gives titles and fixed columns the title font and colour.
  DrawCellRange(0, 0, 0, 0, info.Horz.FixedBoundary, info.Vert.FixedBoundary, fixed, info);
  DrawCellRange(LeftCol(), 0, info.Horz.FixedBoundary, 0, info.Horz.GridBoundary, info.Vert.FixedBoundary, fixed,
                info);
  if (FDataLink->Active()) {
    DrawCellRange(0, TopRow(), 0, info.Vert.FixedBoundary, info.Horz.FixedBoundary, info.Vert.GridBoundary, fixed,
                  info);
    DrawCellRange(LeftCol(), TopRow(), info.Horz.FixedBoundary, info.Vert.FixedBoundary, info.Horz.GridBoundary,
                  info.Vert.GridBoundary, TGridDrawState{}, info);
  }
  // 7.
  FDrawRow = Row() - FTitleOffset;
  // DrawCell and PrepareCellColors set FDrawRow and FDrawCol to the cell at hand; after the cells
  // they are set to the current cell.
  FDrawCol = Col() - FIndicatorOffset;
  // 8, 9.
  PaintPadArea(info);
  DrawLinesAndTitles();
  // 10. The focus mark: without dgAlwaysShowEditor, and on a memo cell that has no editor over it
  // (keys typed there open its dialog), so that the user sees where the keys go.
  TCustomForm* form = ::GetParentForm(this);
  // With dgAlwaysShowEditor the focus frame is left to a memo cell whose editor is not visible; in
  // other cells it would only repeat what the editor shows. With dgRowSelect the row's highlight
  // takes its place.
  const bool editorShows = InplaceEditor() && InplaceEditor()->Visible();
  if (form && form->ActiveControl() == this && FDataLink->Active() && FFocused &&
      (!FOptions.Contains(dgAlwaysShowEditor) || (IsMemoCell(Col(), Row()) && !editorShows)) &&
      !FOptions.Contains(dgRowSelect) && Col() >= FixedCols()) {
    TRect r;
    GetCellRect(Col(), Row(), r);
    if (r.Width() > 0) DrawFocusFrame(pc, r);
  }
  // 11. Footer.
  if (FOptions.Contains(dgShowFooter)) DrawFooter(info);
  // A dragged title over everything.
  DrawDragImage();
  // 12. To the screen once.
  mapping.Off();
  // The bitmap is known to match the screen if it did so before, since a partial paint keeps the
  // rest intact, or if this pass drew it whole. For a 400 by 300 bitmap that means a single
  // rectangle {0,0,400,300}. The next pass needs this to serve repaints while the data set's
  // controls are off.
  FBitmapHoldsRows = FDataLink->Active() && (bitmapHoldsRows || (FUpdateRects.size() == 1 &&
                                                                   FUpdateRects[0] == TRect{0, 0, bw, bh}));
  FLastFlushRect = TRect{0, 0, 0, 0};
  for (const TRect& r : FUpdateRects) {
    Canvas()->CopyRect(r, pc, r);
    FLastFlushRect = FLastFlushRect.IsEmpty() ? r : UnionOf(FLastFlushRect, r);
  }
}

// Draws one block of cells starting at (StartX, StartY) and stopping once a column or row would
// start at EndX or EndY, so a cell that is cut off at the edge is still drawn. Skipped cells move
// x and y on as well; with widths of 60 and lines of 1 the columns start at 0, 61 and 122.
void TxqCustomDBGrid::DrawCellRange(Integer FirstCol, Integer FirstRow, Integer StartX, Integer StartY,
                                    Integer EndX, Integer EndY, TGridDrawState State, const TGridDrawInfo& Info) {
  const Integer hl = Info.Horz.EffectiveLineWidth, vl = Info.Vert.EffectiveLineWidth;
  Integer y = StartY;
  for (Integer row = FirstRow; row < RowCount() && y < EndY; ++row) {
    const Integer h = RowHeights(row);
    Integer x = StartX;
    for (Integer col = FirstCol; col < ColCount() && x < EndX; ++col) {
      const Integer w = ColWidths(col);
      TRect r{x, y, x + w, y + h};
      // The cell is tested together with its right and bottom line, because the row line is drawn
      // with the cell: an update area that touches only the line must redraw the cell too. Hidden
      // columns and rows of size 0 are passed over.
      if (w > 0 && h > 0 && NeedsDrawing(TRect{r.Left, r.Top, r.Right + hl, r.Bottom + vl})) {
        TGridDrawState s = State;
        if (FFocused && col == Col() && row == Row()) s.Include(gdFocused);
        if (Selection().Contains(col, row)) s.Include(gdSelected);
        // The visible inplace editor covers this cell, so the cell is left undrawn.
        const bool underEditor = InplaceEditor() && EditorMode() && InplaceEditor()->Visible() && col == Col() &&
                                 row == Row() && !State.Contains(gdFixed);
        if (!underEditor) {
          if (row == 0 && FOptions.Contains(dgTitles) && row < FTitleOffset) {
            TRect tr;
            GetTitleRect(col, row, tr);
            // A different top means GetTitleRect gave the lower half, so the column belongs to a
            // group. The header is then drawn as a cell of its own across the group's visible
            // columns before the column's title. Each column of the group does this, so the header
            // is also complete when only one of them needs drawing.
            if (tr.Top != r.Top) {
              Integer last = 0, first = 0;
              TRect gr;
              GetGroupHeaderRect(col, row, gr, true, last, first);
              DrawCell(col, row, gr, s);
            }
            DrawCell(col, row, tr, s);
          } else {
            DrawCell(col, row, r, s);
          }
          // Counts grid cells, not calls: a grouped title draws twice and counts once.
          ++FCellsDrawn;
        }
      }
      x += w + hl;
    }
    y += h + vl;
  }
}

// ==== one cell =======================================================================================

void TxqCustomDBGrid::DrawCell(Integer ACol, Integer ARow, TRect ARect, TGridDrawState AState) {
  TDataSet* ds = FDataLink->DataSet();
  // From grid to data coordinates. With one title row and one indicator column, grid cell (3, 2)
  // is data column 2 and data row 1. The record shown there is data row + FRowOffset, the number
  // that SetActiveRecord gets below.
  const Integer dataRow = ARow - FTitleOffset, dataCol = ACol - FIndicatorOffset;
  const Integer rowIndex = FOptions.Contains(dgTitles) ? ARow - 1 : ARow;
  const bool active = FDataLink->Active() && ds && ds->Active();
  // 1. Rows past the records keep the background.
  if (dataRow >= 0 && active && !ds->IsEmpty() && dataRow >= FDataLink->RecordCount() - FRowOffset) return;
  // 2.
  FSkipLine = false;
  FDrawFocusRect = false;
  ARect.Right = std::min(ARect.Right, 2 * Width());
  TCanvas* c = GetPaintCanvas();
  // 3.
  const bool isFixed = AState.Contains(gdFixed);
  // All cells share one canvas, so font and brush are set afresh for each; otherwise a cell would
  // start with the colours the previous one left behind.
  c->Font()->Assign(isFixed ? FTitleFont.get() : Font());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(isFixed ? FTitleColor : Color());
  TField* field = dataCol >= 0 ? GetColumnField(dataCol) : nullptr;
  TxqCacheColInfoItem* cache = ColumnCache(ACol);

  // 4. Control-type cells of data rows (every mapped data cell gets its background here).
  if (dataRow >= 0 && field && active) {
    if (ACol < FixedCols()) {
      TRect b = ARect;
      --b.Left;
      if (FOptions.Contains(dgRowLinesDisableFixed) && FOptions.Contains(dgRowLines)) --b.Top;
      PaintFixedCellBackground(b, rowIndex, FTitleColor);
    } else {
      // clNone keeps the brush set above, so an ordinary cell is filled with the grid's colour.
      PaintDataCellBackground(ARect, rowIndex, clNone);
    }
    if (cache && SameText(cache->ControlType, "Bitmap")) {
      // Has to be worked out before the next lines move the active record: afterwards
      // ActiveRecord() would be this cell's own record and the comparison would hold for each row.
      const bool insertedRow = ds->State() == dsInsert && dataRow + FRowOffset == FDataLink->ActiveRecord();
      ActiveRecordGuard guard(FDataLink.get());
      FDataLink->SetActiveRecord(dataRow + FRowOffset);
      DrawBitmapCell(field, cache->Params, ARect, AState, dataCol, dataRow, insertedRow);
      DrawRowLine(ARect, ACol, AState, dataRow);
      return;
    }
    if (cache && SameText(cache->ControlType, "CheckBox")) {
      ActiveRecordGuard guard(FDataLink.get());
      FDataLink->SetActiveRecord(dataRow + FRowOffset);
      Integer pos = 1;
      // The parameters are the checked and the unchecked value: with "Yes;No" the box is ticked
      // when the cell's text is "Yes", in upper or lower case.
      const std::string checkedValue = GetToken(cache->Params, ";", pos);
      const std::string uncheckedValue = pos > 0 ? GetToken(cache->Params, ";", pos) : std::string();
      // The selection column shows the record's multi-selection, not a stored value.
      std::string text;
      if (field->Calculated() && SameText(field->FieldName(), "selected"))
        text = IsCurrentRecordSelected() ? checkedValue : uncheckedValue;
      else
        GetCellDisplayText(dataCol, text);
      // PrepareCellColors fills a highlighted cell itself and only reports a colour changed by the
      // handler, so that fill is left to the caller.
      if (PrepareCellColors(field, AState, dataCol, dataRow, ARect)) c->FillRect(ARect);
      // A 10 by 10 box in the middle of the cell: a cell from 100 to 141 gives (241 - 10) / 2 =
      // 115, so the box runs from 115 to 125. DrawCheckBoxCell draws its frame slightly outside
      // this box.
      TRect box{(ARect.Left + ARect.Right - 10) / 2, (ARect.Top + ARect.Bottom - 10) / 2, 0, 0};
      box.Right = box.Left + 10;
      box.Bottom = box.Top + 10;
      DrawCheckBoxCell(box, ACol, SameText(text, checkedValue), ARow);
      DrawRowLine(ARect, ACol, AState, dataRow);
      return;
    }
    if (cache && SameText(cache->ControlType, "ImageIndex")) {
      ActiveRecordGuard guard(FDataLink.get());
      FDataLink->SetActiveRecord(dataRow + FRowOffset);
      if (PrepareCellColors(field, AState, dataCol, dataRow, ARect)) c->FillRect(ARect);
      // The value is used as a number into FImageList; a field of another type gets only its
      // background and row line.
      const bool numeric = field->DataType() == ftSmallint || field->DataType() == ftInteger ||
                           field->DataType() == ftWord || field->DataType() == ftFloat ||
                           field->DataType() == ftAutoInc || field->DataType() == ftLargeint;
      if (numeric && FImageList) DrawImageIndexCell(field, cache->Params, ARect);
      DrawRowLine(ARect, ACol, AState, dataRow);
      return;
    }
    // A control of the form that edits the column: its image in every cell it does not cover
    // (only with PaintAlways, or for the controls that always show as themselves).
    if (cache && cache->Control && cache->Control != FDateTimePicker && IsCustomControlType(cache->ControlType)) {
      TWinControl* control = cache->Control;
      // When none of this applies the control's column goes on to step 7 and is drawn as text.
      const bool always = cache->PaintAlways || control->InheritsFrom("TxqExpandButton") ||
                          control->InheritsFrom("TxqRadioGroup") || control->InheritsFrom("TxqCheckbox") ||
                          control->InheritsFrom("TxqMonthCalendar");
      if (always) {
        ActiveRecordGuard guard(FDataLink.get());
        FDataLink->SetActiveRecord(dataRow + FRowOffset);
        // The control itself stands over this cell and shows the value, so its image is not
        // painted underneath it.
        const bool overThisCell =
            control->Visible() && control->Parent() == this && ACol == Col() && ARow == Row();
        if (!overThisCell) {
          auto* button = dynamic_cast<IxqExpandButton*>(control);
          const bool markCurrent = button && ACol == Col() && ARow == Row() && button->Expanded();
          // Set only while the image for the current cell is painted, and taken back on the
          // exception path too, or the button would go on treating later cells as the current one.
          if (markCurrent) button->SetPaintingCurrentCell(true);
          try {
            DrawCustomControlCell(control, field, ARect, AState, dataCol, dataRow);
          } catch (...) {
            if (markCurrent) button->SetPaintingCurrentCell(false);
            throw;
          }
          if (markCurrent) button->SetPaintingCurrentCell(false);
        }
        DrawRowLine(ARect, ACol, AState, dataRow);
        return;
      }
    }
  }

  // 5. Title row.
  if (dataRow < 0) {
    // The indicator's title cell, and columns beyond the fields of an open data set, get a
    // background and no text.
    if (ACol < FIndicatorOffset || (FUseTFields && dataCol >= FDataLink->FieldCount() && FDataLink->Active())) {
      FillTitleBackground(ARect, FTitleColor);
      return;
    }
    std::string name, title;
    bool hasTitlePart = false;
    if (field) name = field->FieldName();
    else name = GetColumnFieldName(ACol);
    if (FUseTFields) {
      title = field ? field->DisplayLabel() : "";
    } else {
      const Integer line = [&] {
        Integer i = -1;
        return FindSelectedLine(FSelected.get(), name, i) ? i : -1;
      }();
      if (line >= 0) {
        Integer pos = 1;
        const std::string l = FSelected->Get(line);
        // Entries in FSelected are split by tabs and the title is the third part, so two tokens
        // are read and dropped: an entry of "Name", "20" and "Customer" gives the title
        // "Customer". An entry that ends earlier falls back to the field's display label.
        for (Integer k = 0; k < 2 && pos > 0; ++k) GetToken(l, "\t", pos);
        hasTitlePart = pos > 0;
        title = hasTitlePart ? GetToken(l, "\t", pos) : "";
      }
      if (!hasTitlePart && field) title = field->DisplayLabel();
    }
    TAlignment alignment = FTitleAlignment;
    const std::string group = GetSelectedEntryPart(FSelected.get(), name, 4);
    // DrawCellRange calls twice for a grouped column. The header's rectangle starts at the top of
    // the grid and the column's own title starts halfway down, so the top tells the two calls
    // apart.
    const bool groupPart = !group.empty() && ARect.Top == 0;
    if (groupPart) {
      // OnCalcTitleAttributes then receives the group's text in place of a field name.
      name = group;
      title = group;
      alignment = taCenter;
    }
    DoCalcTitleAttributes(name, c->Font(), c->Brush(), alignment);
    if (FBrushChanged) {
      c->FillRect(ARect);
    } else {
      FillTitleBackground(ARect, FTitleColor);
    }
    // Only the half that was clicked is drawn pressed: the group header when FClickedGroupTitle is
    // set, otherwise the column's own title.
    const bool pressed = FTitleButtons && FClickedTitleCol == ACol &&
                         (FClickedGroupTitle ? groupPart : !groupPart);
    // The title's image beside (or instead of) its text.
    TRect textR = ARect;
    TxqTitleImageAttributes image;
    if (!groupPart) DoCalcTitleImage(this, field, image);
    const bool centredImage = image.ImageIndex >= 0 && FTitleImageList && image.Alignment == taCenter;
    if (image.ImageIndex >= 0 && FTitleImageList) {
      const Integer iw = FTitleImageList->Width(), ih = FTitleImageList->Height();
      const Integer shift = pressed ? 1 : 0;
      const Integer y = ARect.Top + (ARect.Height() - ih) / 2 + shift;
      if (image.Alignment == taLeftJustify) {
        FTitleImageList->Draw(c, ARect.Left + image.Margin + shift, y, image.ImageIndex);
        // The text begins after the image: in a title from 0 to 80 with margin 2 and an image 16
        // wide it starts at 18. The limit keeps it from starting beyond the cell when the image is
        // wider than the column. The right side works the same way from the other end.
        textR.Left = std::min(ARect.Right, ARect.Left + image.Margin + iw);
      } else if (image.Alignment == taRightJustify) {
        FTitleImageList->Draw(c, ARect.Right - iw - image.Margin + shift, y, image.ImageIndex);
        textR.Right = std::max(ARect.Left, ARect.Right - iw - image.Margin);
      } else {
        FTitleImageList->Draw(c, ARect.Left + (ARect.Width() - iw) / 2 + shift, y, image.ImageIndex);
      }
    }
    // A handler that clears this flag suppresses the text only; the background and the image are
    // already drawn. Columns without a field raise neither event.
    bool defaultDrawing = true;
    if (field) {
      if (groupPart) {
        if (OnDrawGroupHeaderCell) OnDrawGroupHeaderCell(this, c, group, ARect, defaultDrawing);
      } else if (OnDrawTitleCell) {
        OnDrawTitleCell(this, c, field, ARect, defaultDrawing);
      }
    }
    if (defaultDrawing && !centredImage) DrawGridText(textR, title, alignment, true, true, pressed);
    return;
  }

  // 6. Indicator column of a data row.
  if (ACol < FIndicatorOffset) {
    TRect b = ARect;
    --b.Left;
    --b.Top;
    if (!FOptions.Contains(dgHideBottomDataLine)) ++b.Bottom;
    PaintFixedCellBackground(b, -1, FTitleColor);
    if (FDataLink->Active()) {
      DrawIndicatorIcon(ARect, dataRow);
      // Remembers the grid row in which the active record was last drawn.
      if (dataRow + FRowOffset == FDataLink->ActiveRecord()) FSelectedRow = ARow;
    }
    return;
  }

  // 7. A data cell.
  if (!active || !field) return;
  // Stays in force to the end of the method, so the text, the colour handler and OnDrawDataCell
  // all work with this row's record.
  ActiveRecordGuard guard(FDataLink.get());
  FDataLink->SetActiveRecord(dataRow + FRowOffset);
  FDrawRow = dataRow;
  FDrawCol = dataCol;
  std::string text;
  GetCellDisplayText(dataCol, text);
  const bool highlight = IsCellHighlighted(dataCol, dataRow, AState, text);
  if (cache && SameText(cache->ControlType, "URL-Link")) {
    TFontStyles st = c->Font()->Style();
    st.Include(fsUnderline);
    c->Font()->SetStyle(st);
    c->Font()->SetColor(FLinkHover.X == ACol && FLinkHover.Y == ARow ? clRed : clBlue);
    std::string link;
    SplitURLLink(text, text, link);
  }
  if (highlight) {
    c->Brush()->SetColor(AState.Contains(gdFocused) && !FOptions.Contains(dgRowSelect) &&
                                 FPaintOptions->ActiveRecordColor() == clNone
                             ? clHighlight
                             : GetHighlightColor());
    // Set after the link colours, so a highlighted link has the highlight's text colour and keeps
    // its underline.
    c->Font()->SetColor(clHighlightText);
  }
  const bool recoloured = CalcCellColors(field, AState, c->Brush(), c->Font(), highlight);
  // A handler that changed the cell font's size or style replaced the font object the canvas had
  // selected: the cell font is selected again before the text is measured and drawn.
  SelectObject(c->Handle(), c->Font()->Handle());
  const TAlignment alignment = static_cast<TAlignment>(field->Alignment());
  if (dataCol < FixedCols() - FIndicatorOffset) {
    TRect b = ARect;
    if (!FOptions.Contains(dgHideBottomDataLine)) ++b.Bottom;
    if (recoloured || highlight) c->FillRect(ARect);
  } else if (FPaintOptions->HasDataCellBackground() && !(recoloured || highlight)) {
    // Painted once more so that the picture, or the alternating row, lies clean under the text
    // when neither a highlight nor a handler gave the cell a colour of its own.
    PaintDataCellBackground(ARect, rowIndex, clNone);
  }
  const bool customHidden = cache && IsCustomControlType(cache->ControlType) && cache->Control &&
                            cache->Control->Visible() && ACol == Col() && ARow == Row();
  // The background already painted is kept for an ordinary cell; a highlighted or recoloured one
  // is filled with its brush first. A visible control on the current cell shows the value itself,
  // so no text is drawn there.
  if (FDefaultDrawing && !customHidden) DrawGridText(ARect, text, alignment, !(highlight || recoloured), false, false);
  try {
    // Runs after the default text, so the handler draws on top of it.
    DoDrawDataCell(ARect, field, AState);
  } catch (const Exception&) {
    // A failing OnDrawDataCell handler leaves the cell as drawn so far.
  }
  DrawRowLine(ARect, ACol, AState, dataRow);
}

void TxqCustomDBGrid::DrawCheckBoxCell(const TRect& R, Integer ACol, bool Checked, Integer ARow) {
  (void)ARow;
  const TxqCheckBoxInGridStyle style = LibraryIntl()->CheckBoxInGridStyle();
  HDC dc = GetPaintCanvas()->Handle();
  // Grows the 10 pixel box to a 13 by 13 frame: 115 to 125 becomes 114 to 127.
  TRect frame{R.Left - 1, R.Top - 1, R.Right + 2, R.Bottom + 2};
  Integer state = DFCS_BUTTONCHECK;
  if (ColumnReadOnly(ACol - FIndicatorOffset)) state |= DFCS_INACTIVE;
  if (style != cbStyleXmark) {
    // The system check mark (the desktop has new-style controls, so cbStyleAuto shows it too).
    if (Checked) state |= DFCS_CHECKED;
    if (style == cbStyleCheckmarkFlat) state |= DFCS_FLAT;
    DrawFrameControl(dc, &frame, DFC_BUTTON, state);
    return;
  }
  DrawFrameControl(dc, &frame, DFC_BUTTON, state);
  if (!Checked) return;
  // A black cross between the box's corners, each diagonal two pixels thick.
  TCanvas* c = GetPaintCanvas();
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetWidth(1);
  // For a box from 115 to 125 and 23 to 33 the first strokes run from (116,24) towards (124,32)
  // and from (123,24) towards (115,32). LineTo leaves out its end point, so both stay inside the
  // box; the second round repeats them one pixel to the right.
  for (Integer dx = 0; dx < 2; ++dx) {
    c->MoveTo(R.Left + 1 + dx, R.Top + 1);
    c->LineTo(R.Right - 1 + dx, R.Bottom - 1);
    c->MoveTo(R.Right - 2 + dx, R.Top + 1);
    c->LineTo(R.Left + dx, R.Bottom - 1);
  }
}

// Names are compared exactly, capitals included. An unknown or empty name gives a plain copy.
DWORD RasterOpFromName(const std::string& Name) {
  static const std::pair<const char*, DWORD> ops[] = {
      {"Source Copy", SRCCOPY},       {"Source Paint", SRCPAINT},         {"Source And", SRCAND},
      {"Source Invert", SRCINVERT},   {"Source Erase", SRCERASE},         {"Not Source Copy", NOTSRCCOPY},
      {"Not Source Erase", NOTSRCERASE}, {"Merge Paint", MERGEPAINT}};
  for (const auto& [name, op] : ops)
    if (Name == name) return op;
  return SRCCOPY;
}

// Finds the field that actually holds the picture; null means the cell is drawn without one. For a
// lookup field this may move the lookup data set to another record, so the result is good only
// until the next search there.
TField* TxqCustomDBGrid::BitmapSourceField(TField* Field) {
  if (Field->Lookup()) {
    // The lookup data set's result field on the record the key leads to.
    TDataSet* lookup = Field->LookupDataSet();
    TField* key = Field->DataSet()->FindField(Field->KeyFields);
    // Without a key, or with a closed lookup data set, there is no record to search for.
    if (!lookup || !key || !lookup->Active()) return nullptr;
    if (!LocateIfDifferent(lookup, key->Text(), Field->LookupKeyFields, 0, false)) return nullptr;
    return lookup->FindField(Field->LookupResultField);
  }
  if (Field->Calculated()) {
    // The lookup table field the calculated field shows through the data set's lookup links.
    std::string link;
    TField* shown = nullptr;
    // A link that leads back to the field itself is refused, because a calculated field has no
    // stored picture of its own to read.
    if (!FindLookupRecordForField(Field, link, shown) || shown == Field) return nullptr;
    return shown;
  }
  return Field;
}

void TxqCustomDBGrid::DrawBitmapCell(TField* Field, const std::string& Params, const TRect& R, TGridDrawState State,
                                     Integer DataCol, Integer DataRow, bool InsertedRow) {
  TCanvas* c = GetPaintCanvas();
  // 1.-2. The picture from the source field's blob (the row being inserted has none yet); a blob
  // that is no picture leaves the cell without one.
  auto picture = std::make_unique<TBitmap>();
  TField* source = InsertedRow ? nullptr : BitmapSourceField(Field);
  if (source && source->IsBlob() && !source->IsNull()) {
    try {
      std::unique_ptr<TStream> stream(source->DataSet()->CreateBlobStream(source, bmRead));
      picture->LoadFromStream(stream.get());
    } catch (const Exception&) {
      // Replaced by a fresh bitmap, so that nothing half loaded is drawn.
      picture = std::make_unique<TBitmap>();
    }
  }
  bool highlight = false;
  // Without a picture the cell still needs its colours and highlight, and the frame below still
  // depends on them.
  if (picture->Empty() || picture->Width() <= 0 || picture->Height() <= 0) {
    PrepareCellColors(Field, State, DataCol, DataRow, R, &highlight);
  } else {
    // 3.
    Integer pos = 1;
    const std::string stretchMode = GetToken(Params, ";", pos);
    const std::string copyMode = pos > 0 ? GetToken(Params, ";", pos) : std::string();
    const TCopyMode savedMode = c->CopyMode;
    c->CopyMode = RasterOpFromName(copyMode);
    // Comes before the picture is copied, because copy modes such as "Source And" combine the
    // picture with what is already in the cell, including the highlight.
    PrepareCellColors(Field, State, DataCol, DataRow, R, &highlight);
    const Integer W = R.Width(), H = R.Height(), w = picture->Width(), h = picture->Height();
    TCanvas* src = picture->Canvas();
    if (stretchMode == "Original Size") {
      // Cut off rather than scaled: in a cell of 100 by 20 a picture of 32 by 32 shows its top
      // left 32 by 19 pixels, one pixel in from the cell's corner.
      const Integer cw = std::min(w, W - 1), ch = std::min(h, H - 1);
      if (cw > 0 && ch > 0) c->CopyRect(TRect{R.Left + 1, R.Top + 1, R.Left + 1 + cw, R.Top + 1 + ch}, src,
                                        TRect{0, 0, cw, ch});
    } else if (stretchMode == "Stretch To Fit") {
      c->CopyRect(R, src, TRect{0, 0, w, h});
    } else if (stretchMode == "Fit Height" || stretchMode == "Fit Width") {
      // One side fills the cell; the other is scaled alike and, when it comes out longer than the
      // cell, only the part of the picture that fits is drawn.
      const bool byHeight = stretchMode == "Fit Height";
      // In a cell 100 wide and 20 high, "Fit Height" scales a 64 by 32 picture to 64 * 20 / 32 =
      // 40 pixels and shows all of it. A 400 by 32 picture comes to 250, more than the 100
      // available, so only 400 * 100 / 250 = 160 of its columns are copied. The divisors cannot be
      // zero, as empty pictures were sorted out above.
      const Integer scaled = byHeight ? w * H / h : W * h / w;
      const Integer cell = byHeight ? W : H, side = byHeight ? w : h;
      const Integer length = std::min(scaled, cell), srcLength = scaled > cell ? side * cell / scaled : side;
      const TRect dest = byHeight ? TRect{R.Left + 1, R.Top, R.Left + length, R.Top + H - 1}
                                  : TRect{R.Left + 1, R.Top, R.Left + W, R.Top + length - 1};
      if (dest.Width() > 1 && dest.Height() > 1)
        c->CopyRect(dest, src, byHeight ? TRect{0, 0, srcLength, h} : TRect{0, 0, w, srcLength});
    }
    c->CopyMode = savedMode;
  }
  // 4. A highlighted picture cell is framed instead of underlined.
  if (highlight) {
    c->Brush()->SetColor(clHighlight);
    c->FrameRect(R);
    // DrawCell calls DrawRowLine after this method; the flag makes that call return at once, so no
    // line is drawn across the frame.
    FSkipLine = true;
  }
}

// Shared by the bitmap, check box, image and control cells. The caller must already have moved the
// active record to the row. It leaves the cell's final colours in the paint canvas, fills R only
// when highlighted, and returns whether the handler changed the brush. Highlighted may be null
// when the caller does not need to know.
bool TxqCustomDBGrid::PrepareCellColors(TField* Field, TGridDrawState State, Integer DataCol, Integer DataRow,
                                        const TRect& R, bool* Highlighted) {
  TCanvas* c = GetPaintCanvas();
  c->Brush()->SetColor(State.Contains(gdFixed) ? FTitleColor : Color());
  FDrawRow = DataRow;
  FDrawCol = DataCol;
  std::string text;
  GetCellDisplayText(DataCol, text);
  const bool highlight = IsCellHighlighted(DataCol, DataRow, State, text);
  if (highlight) {
    c->Brush()->SetColor(State.Contains(gdFocused) && !FOptions.Contains(dgRowSelect) ? clHighlight
                                                                                       : GetHighlightColor());
    c->Font()->SetColor(clHighlightText);
  }
  const bool changed = CalcCellColors(Field, State, c->Brush(), c->Font(), highlight);
  // Filled after CalcCellColors, so that a handler's colour for a highlighted row is the one that
  // shows.
  if (highlight) c->FillRect(R);
  if (Highlighted) *Highlighted = highlight;
  return changed;
}

void TxqCustomDBGrid::DrawCustomControlCell(TWinControl* Control, TField* Field, const TRect& R,
                                            TGridDrawState State, Integer DataCol, Integer DataRow) {
  // The real control is resized, not a copy, because PaintTo draws it at its present size. The
  // comparison avoids a resize for each cell when the size already fits.
  if (Control->Width() != R.Width() || Control->Height() != R.Height())
    Control->SetBounds(Control->Left(), Control->Top(), R.Width(), R.Height());
  TCanvas* c = GetPaintCanvas();
  const bool changed = PrepareCellColors(Field, State, DataCol, DataRow, R);
  try {
    // The handler runs before the control's image, which is then painted over whatever it drew.
    DoDrawDataCell(R, Field, State);
  } catch (const Exception&) {
    // A failing handler leaves the cell without the control's image.
    return;
  }
  if (changed) c->FillRect(R);
  PaintControlImage(Control, R);
}

void TxqCustomDBGrid::DoCalcTitleImage(TObject* Sender, TField* Field, TxqTitleImageAttributes& Attributes) {
  if (OnCalcTitleImage) OnCalcTitleImage(Sender, Field, Attributes);
}

void TxqCustomDBGrid::DrawImageIndexCell(TField* Field, const std::string& Params, const TRect& R) {
  TCanvas* c = GetPaintCanvas();
  const Integer iw = FImageList->Width(), ih = FImageList->Height();
  TBitmap image;
  image.SetSize(iw, ih);
  // The icon is drawn on a patch of the cell's present brush colour, so its transparent parts
  // match a highlighted or recoloured cell.
  image.Canvas()->Brush()->SetColor(c->Brush()->Color());
  image.Canvas()->FillRect(TRect{0, 0, iw, ih});
  if (!Field->IsNull()) {
    // The fraction is dropped, so 2.7 picks image 2. Null and negative values leave the plain
    // patch.
    const Integer index = static_cast<Integer>(Field->AsFloat());
    if (index >= 0) FImageList->Draw(image.Canvas(), 0, 0, index);
  }
  // Centred, but not to the left of the cell: a 32 pixel image in a cell from 100 to 120 would
  // start at 94 and is moved to 100.
  const Integer left = std::max(R.Left, (R.Left + R.Right - iw) / 2);
  const Integer top = std::max(R.Top, (R.Top + R.Bottom - ih) / 2);
  if (SameText(Params, "Shrink To Fit")) {
    // Each side is reduced on its own to the cell's size, so a cell that is only too low flattens
    // the image. The other mode below cuts the image off instead.
    c->CopyRect(TRect{left, top, left + std::min(iw, R.Width()), top + std::min(ih, R.Height())}, image.Canvas(),
                TRect{0, 0, iw, ih});
  } else {
    const Integer w = std::min(R.Width() - 2, iw), h = std::min(R.Height() - 2, ih);
    if (w > 0 && h > 0) c->CopyRect(TRect{left, top, left + w, top + h}, image.Canvas(), TRect{0, 0, w, h});
  }
}

void TxqCustomDBGrid::PaintControlImage(TWinControl* Control, const TRect& R) {
  if (R.Width() <= 0 || R.Height() <= 0) return;
  // The control paints as a copy (data-aware controls then show the active record's value) into
  // a bitmap of the cell, which goes into the cell: the paint canvas keeps its own drawing state.
  TCanvas* c = GetPaintCanvas();
  TBitmap image;
  image.SetSize(R.Width(), R.Height());
  // The cell as drawn so far is copied in first, so that places the control leaves unpainted show
  // the cell's background.
  image.Canvas()->CopyRect(TRect{0, 0, R.Width(), R.Height()}, c, R);
  const Integer border = HasBorderProp(Control) ? 1 : 0;
  Control->PaintTo(image.Canvas()->Handle(), border, border);
  c->CopyRect(R, image.Canvas(), TRect{0, 0, R.Width(), R.Height()});
}

// Draws titles and data text alike. KeepBackground leaves what lies under the text, which a
// picture or alternating row needs; otherwise R is filled with the current brush. Pressed has an
// effect on titles only.
void TxqCustomDBGrid::DrawGridText(TRect R, const std::string& Text, TAlignment Alignment, bool KeepBackground,
                                   bool Title, bool Pressed) {
  TCanvas* c = GetPaintCanvas();
  Integer dx = 2, dy;
  Integer format = DT_NOPREFIX | DT_EXPANDTABS;
  std::string text = Text;
  if (Title) {
    if (Pressed) ++dx;
    // A '~' starts a new line in a title. "Order~Date" counts as two lines, so with a height of 40
    // and a text height of 13 the text starts at 20 - 13 = 7, centred as a block. With FTitleLines
    // at 1 the position is worked out for a single line.
    const Integer lines = FTitleLines == 1 ? 1 : static_cast<Integer>(std::count(Text.begin(), Text.end(), '~')) + 1;
    dy = static_cast<Integer>(R.Height() / 2.0 - c->TextHeight("W") * lines / 2.0);
    if (Pressed) ++dy;
    text = ReplaceCharWithString(Text, '~', "\r\n");
    format |= DT_END_ELLIPSIS;
    // Titles that do not come from the fields may use '&' to underline the next letter.
    if (!FUseTFields) format &= ~DT_NOPREFIX;
  } else {
    dy = RowLinesVisible() ? 2 : 1;
    if (FOptions.Contains(dgWordWrap)) {
      format |= DT_WORDBREAK;
      if (FOptions.Contains(dgTrailingEllipsis)) format |= DT_END_ELLIPSIS;
    } else if (FOptions.Contains(dgTrailingEllipsis)) {
      format |= DT_END_ELLIPSIS;
    }
  }
  // The text rectangle inside the cell by alignment (a mirrored canvas places it mirrored: text
  // aligned left starts at the cell's right end on the screen).
  TRect t;
  switch (Alignment) {
    case taRightJustify: t = TRect{dx, dy, R.Width() - 2, R.Height() - 1}; format |= DT_RIGHT; break;
    // A pressed title has dx 3. Moving only the left bound by 2 moves the centre by 1, the same
    // one pixel shift that left-aligned text gets from dx.
    case taCenter: t = TRect{dx < 3 ? 0 : 2, dy, R.Width(), R.Height() - 1}; format |= DT_CENTER; break;
    default: t = TRect{dx, dy, R.Width(), R.Height() - 1}; break;
  }
  t.Left += R.Left;
  t.Right += R.Left;
  t.Top += R.Top;
  t.Bottom += R.Top;
  c->Brush()->SetStyle(bsSolid);
  if (!KeepBackground) c->FillRect(R);
  HDC dc = TextDC(c);
  // Wrapping is given up when an ellipsis is wanted or when the text counts as a single line; the
  // text then stays on one line.
  if ((format & DT_WORDBREAK) && ((format & DT_END_ELLIPSIS) || IsSingleLineRect(dc, t, format))) format &= ~DT_WORDBREAK;
  SetBkMode(dc, TRANSPARENT);
  DrawText(dc, text, -1, &t, format);
}

void TxqCustomDBGrid::DrawIndicatorIcon(const TRect& R, Integer DataRow) {
  TDataSet* ds = FDataLink->DataSet();
  // The state pictures 0, 1, 2 and 4 belong to the active row: plain, editing, inserting, and
  // selected. Other rows get picture 3 if selected and otherwise keep index -1. Editing and
  // inserting take precedence over the selection.
  const bool activeRow = DataRow + FRowOffset == FDataLink->ActiveRecord();
  Integer index = -1;
  if (activeRow) {
    if (ds && ds->State() == dsEdit) index = 1;
    else if (ds && ds->State() == dsInsert) index = 2;
    else index = FOptions.Contains(dgMultiSelect) && IsRowSelected(DataRow) ? 4 : 0;
  } else if (FOptions.Contains(dgMultiSelect) && IsRowSelected(DataRow)) {
    index = 3;
  }
  TBitmap* image = GridIndicatorImage(index);
  if (!image) return;
  TBitmap icon;
  // Recolouring works on this copy, so the image that GridIndicatorImage returned keeps its black
  // pixels.
  icon.Assign(image);
  if (FIndicatorIconColor != clBlack)
    for (Integer y = 0; y < icon.Height(); ++y)
      for (Integer x = 0; x < icon.Width(); ++x)
        if (icon.Canvas()->Pixel(x, y) == clBlack) icon.Canvas()->SetPixel(x, y, FIndicatorIconColor);
  icon.SetTransparent(true);
  icon.SetTransparentColor(clWhite);
  // Centred for a column that starts at x 0, since only the right edge enters the sum. Vertically
  // the default row height is used, not the height of R.
  const Integer x = (R.Right - icon.Width()) / 2 + 1;
  const Integer y = R.Top + (DefaultRowHeight() - icon.Height()) / 2;
  GetPaintCanvas()->Draw(x, y, &icon);
}

// ==== lines ==========================================================================================

void TxqCustomDBGrid::HLine(Integer X1, Integer X2, Integer Y, TColor AColor) {
  // LineTo does not draw its end point, so X2 is the first pixel left out. Callers that want the
  // right edge included pass right + 1. VLine treats Y2 the same way.
  TCanvas* c = GetPaintCanvas();
  c->Pen()->SetColor(AColor);
  c->MoveTo(X1, Y);
  c->LineTo(X2, Y);
}

void TxqCustomDBGrid::VLine(Integer X, Integer Y1, Integer Y2, TColor AColor) {
  TCanvas* c = GetPaintCanvas();
  c->Pen()->SetColor(AColor);
  c->MoveTo(X, Y1);
  c->LineTo(X, Y2);
}

void TxqCustomDBGrid::DrawRowLine(const TRect& R, Integer ACol, TGridDrawState State, Integer DataRow) {
  // DrawCell clears FSkipLine for each cell. It is set again here or by a framed picture cell, so
  // a cell gets its line at most once.
  if (FSkipLine || FHideAllLines) return;
  const bool fixedCell = State.Contains(gdFixed) || ACol < FixedCols();
  // Fixed columns follow dgRowLinesDisableFixed. Without dgRowLines they still pass this point, so
  // that their background is noted in the column cache, and leave before anything is drawn.
  if (fixedCell && FOptions.Contains(dgRowLinesDisableFixed)) return;
  if (!fixedCell && !FOptions.Contains(dgRowLines)) return;
  FSkipLine = true;
  TCanvas* c = GetPaintCanvas();
  // The dynamic style looks at the brush the cell has just been drawn with, so this must run after
  // the cell's colours are settled and before the next cell resets them. White cells get one thin
  // line and coloured ones a dark and a light line.
  bool white = FLineStyle == glsDynamic ? IsPureWhite(c->Brush()->Color()) : IsPureWhite(Color());
  if (FPaintOptions->HasDataCellBackground()) white = true;
  if (!fixedCell && IsPureWhite(Color()) &&
      (c->Brush()->Color() == clHighlight || c->Brush()->Color() == FPaintOptions->ActiveRecordColor()))
    white = true;
  // Only the first data row writes its result to the column's cache item, as the value for the
  // whole column.
  if (DataRow == 0)
    if (TxqCacheColInfoItem* item = ColumnCache(ACol)) item->WhiteBackground = white;
  if (ACol < FIndicatorOffset) return;
  if (!FOptions.Contains(dgRowLines)) return;
  if (FLineStyle == glsSingle || (FLineStyle == glsDynamic && white)) {
    HLine(R.Left, R.Right + 1, R.Bottom, FLineColors->DataColor());
  } else {
    HLine(R.Left, R.Right + 1, R.Bottom, FLineColors->ShadowColor());
    const bool currentRow = DataRow == Row() - FTitleOffset;
    // The light line at the top is left out on a current row with a full-width highlight, as it
    // would cut across the highlight's upper edge.
    const bool skipTop = currentRow && (FFocused || FOptions.Contains(dgAlwaysShowEditor)) &&
                         (FOptions.Contains(dgRowSelect) || FPaintOptions->ActiveRecordColor() != clNone);
    if (!skipTop) HLine(R.Left, R.Right + 1, R.Top, FLineColors->HighlightColor());
  }
}

void TxqCustomDBGrid::DrawColumnLine(Integer X, Integer Top, Integer Bottom) {
  if (!FDataLink->Active()) return;
  // Unlike the row lines, this goes by the grid's own colour and not by the cells' brushes,
  // because one line runs through all rows.
  if (FLineStyle == glsSingle || (FLineStyle == glsDynamic && (IsPureWhite(Color()) || FPaintOptions->HasDataCellBackground()))) {
    VLine(X, Top, Bottom, FLineColors->DataColor());
  } else {
    VLine(X, Top, Bottom, FLineColors->ShadowColor());
    VLine(X + 1, Top, Bottom, FLineColors->HighlightColor());
  }
}

void TxqCustomDBGrid::DrawColumnLines(const TGridDrawInfo& Info) {
  if (!FOptions.Contains(dgColLines) || FHideAllLines) return;
  const Integer top = FOptions.Contains(dgTitles) ? RowHeights(0) : 0;
  // One more than the data's bottom, since VLine leaves out its end point.
  const Integer bottom = GetDataBottom(Info) + 1;
  const Integer clientW = ClientWidth();
  // Starts behind the fixed columns, whose edges DrawLinesAndTitles draws. With the boundary at
  // 12, widths of 50 and lines of 1, the lines fall at 62 and 113.
  Integer x = Info.Horz.FixedBoundary;
  for (Integer col = LeftCol(); col < ColCount(); ++col) {
    x += ColWidths(col);
    if (x > clientW) break;
    DrawColumnLine(x, top, bottom);
    x += Info.Horz.EffectiveLineWidth;
  }
}

void TxqCustomDBGrid::DrawLinesAndTitles() {
  if (FHideAllLines) return;
  TGridDrawInfo info;
  CalcDrawInfo(info);
  // 1. Column lines.
  DrawColumnLines(info);
  const Integer titleH = FOptions.Contains(dgTitles) ? RowHeights(0) : 0;
  // The y of the title row's dark bottom line. With row lines it is the line's own pixel just
  // below the row; without them it is the last pixel of the row itself: a height of 20 gives 20 or
  // 19.
  const Integer titleBottom = titleH - (FOptions.Contains(dgRowLines) ? 0 : 1);
  // 3. Fixed columns: a dark right edge and a highlight line beside it.
  if (FDataLink->Active() && FixedCols() > 0 && !FOptions.Contains(dgColLinesDisableFixed)) {
    const Integer dataBottom = GetDataBottom(info) - (FOptions.Contains(dgRowLines) ? 1 : 0);
    Integer x = 0;
    for (Integer col = 0; col < FixedCols(); ++col) {
      if (col == 0 && FIndicatorOffset) VLine(0, titleH, dataBottom, FLineColors->HighlightColor());
      x += ColWidths(col);
      // With column lines the dark edge takes the line's own pixel after the column; without them
      // it takes the column's last pixel.
      const Integer edge = FOptions.Contains(dgColLines) ? x : x - 1;
      VLine(edge, titleH, dataBottom, FLineColors->FixedColor());
      VLine(edge + 1, titleH, dataBottom, FLineColors->HighlightColor());
      x += info.Horz.EffectiveLineWidth;
    }
  }
  // 4. Title edges: highlight along the top and left, dark along the right and bottom.
  if (FOptions.Contains(dgTitles)) {
    const Integer clientW = ClientWidth();
    Integer x = 0;
    Integer lastRight = 0;
    const auto drawTitle = [&](Integer col, Integer left) {
      const Integer right = left + ColWidths(col);
      const std::string group = GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(col), 4);
      // Tells whether a neighbouring column continues the same group. The vertical edges between
      // such columns then start at half height, so the group header above them is not cut through.
      const auto sameGroup = [&](Integer other) {
        return !group.empty() && other >= FIndicatorOffset && other < ColCount() &&
               GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(other), 4) == group;
      };
      const Integer half = titleH / 2;
      HLine(left, right + 1, 0, FLineColors->HighlightColor());
      VLine(left, sameGroup(col - 1) ? half : 0, titleBottom, FLineColors->HighlightColor());
      VLine(right, sameGroup(col + 1) ? half : 0, titleBottom + 1, FLineColors->FixedColor());
      HLine(left, right + 1, titleBottom, FLineColors->FixedColor());
      if (!group.empty()) {
        // One more pixel bridges the column line up to the next title of the group, so the line
        // under the header has no gaps.
        const Integer extra = sameGroup(col + 1) ? 1 : 0;
        HLine(left, right + 1 + extra, half - 1, FLineColors->FixedColor());
        HLine(left, right + 1 + extra, half, FLineColors->HighlightColor());
      }
      // The extra shadow inside the right and bottom edge makes title buttons look raised. It is
      // left out while a title is held down, and for a title that does not fit in the client area.
      if (FTitleButtons && FClickedTitleCol < 0 && right <= clientW) {
        VLine(right - 1, sameGroup(col + 1) ? half + 1 : 1, titleBottom, FLineColors->ShadowColor());
        HLine(left + 1, right, titleBottom - 1, FLineColors->ShadowColor());
      }
      // Kept for the lines below, which continue the title row's edges from the last title to the
      // end of the client area.
      lastRight = right;
    };
    for (Integer col = 0; col < FixedCols(); ++col) {
      drawTitle(col, x);
      x += ColWidths(col) + info.Horz.EffectiveLineWidth;
    }
    for (Integer col = LeftCol(); col < ColCount() && x < clientW; ++col) {
      drawTitle(col, x);
      x += ColWidths(col) + info.Horz.EffectiveLineWidth;
    }
    if (FPadColumnStyle != pcsPlain || FPaintOptions->HasDataCellBackground())
      HLine(lastRight, clientW, 0, FLineColors->HighlightColor());
    if (FPadColumnStyle == pcsPadHeader) HLine(lastRight, clientW, titleBottom, FLineColors->FixedColor());
  }
  // 5.
  if (!FDataLink->Active()) return;
  // 7.
  DrawTitleButtonDown();
  // 8. The bottom of the data with a pad style that paints below it.
  if (FPadColumnStyle == pcsPadHeaderAndData || FPaintOptions->HasDataCellBackground()) {
    // The line where the data ends: normally the bottom of the fully visible rows, but below the
    // last record when the records do not fill them. With 3 records and one title row that is the
    // bottom of grid row 3.
    Integer y = GetDataBottom(info);
    const Integer records = FDataLink->RecordCount();
    if (records < VisibleRowCount()) {
      const TRect after = CellRect(0, std::min(RowCount() - 1, records + FTitleOffset - 1));
      y = after.Bottom + info.Vert.EffectiveLineWidth;
    }
    const bool white = IsPureWhite(Color()) || FPaintOptions->HasDataCellBackground();
    HLine(0, info.Horz.FixedBoundary, y - 1, FLineColors->FixedColor());
    HLine(info.Horz.FixedBoundary, ClientWidth(), y - 1, white ? FLineColors->DataColor() : FLineColors->ShadowColor());
    VLine(0, y, GetClientRect().Bottom, FLineColors->HighlightColor());
    HLine(0, ClientWidth(), y, FLineColors->HighlightColor());
    if (FPadColumnStyle == pcsPadHeaderAndData)
      PaintFixedCellBackground(TRect{1, y + 1, ClientWidth(), GetClientRect().Bottom}, -1, FTitleColor);
  }
}

void TxqCustomDBGrid::DrawTitleButtonDown() {
  // A negative column means no title is held down. Once the title is being dragged the sunken look
  // is dropped.
  if (FClickedTitleCol < 0 || !FTitleButtons || !FOptions.Contains(dgTitles) || FDragStarted) return;
  TRect r;
  if (FClickedGroupTitle) {
    Integer last = 0, first = 0;
    GetGroupHeaderRect(FClickedTitleCol, 0, r, true, last, first);
    --r.Bottom;
  } else {
    GetTitleRect(FClickedTitleCol, 0, r);
  }
  if (r.Width() <= 0) return;
  // Without row lines the title's dark bottom line lies within the row, so the button ends above
  // it.
  if (!FOptions.Contains(dgRowLines)) r.Bottom -= 2;
  // The sunken button: dark along the left and top, gray inside them.
  const TColor gray = RGB(128, 128, 128);
  HLine(r.Left, r.Right, r.Top, clBlack);
  VLine(r.Left, r.Top, r.Bottom, clBlack);
  VLine(r.Left + 1, r.Top + 1, r.Bottom, gray);
  if (!FClickedGroupTitle) HLine(r.Left + 1, r.Right, r.Bottom - 1, gray);
}

void TxqCustomDBGrid::PaintPadArea(const TGridDrawInfo& Info) {
  // Only when the last column shows in full.
  if (Info.Horz.LastFullVisibleCell != ColCount() - 1) return;
  // Where the last column ends. The strip from here to the client's right edge holds no cells and
  // so has to be painted separately; it is drawn before the lines, which then lie on top.
  Integer left = Info.Horz.FullVisBoundary;
  if (!FOptions.Contains(dgColLines)) --left;
  const TRect client = GetClientRect();
  if (left >= client.Right) return;
  if (FPadColumnStyle == pcsPadHeaderAndData || FPaintOptions->HasDataCellBackground()) {
    PaintFixedCellBackground(TRect{left, 0, client.Right + (FHideAllLines ? 1 : 0), client.Bottom}, -1, FTitleColor);
    if (!FHideAllLines) VLine(left, 0, client.Bottom, FLineColors->HighlightColor());
  } else if (FPadColumnStyle == pcsPadHeader && FOptions.Contains(dgTitles)) {
    // Only the title's height is padded in the title colour; the strip beside the data rows gets
    // the grid's colour. The plain style reaches neither branch and keeps the background from step
    // 3.
    const Integer titleH = RowHeights(0) + (FOptions.Contains(dgRowLines) ? 1 : 0);
    PaintFixedCellBackground(TRect{left, 0, client.Right, titleH}, -1, FTitleColor);
    TCanvas* c = GetPaintCanvas();
    c->Brush()->SetColor(Color());
    c->FillRect(TRect{left, titleH, client.Right, client.Bottom});
    if (FOptions.Contains(dgColLines) && !FHideAllLines) VLine(left, 0, titleH, FLineColors->HighlightColor());
  }
}

void TxqCustomDBGrid::DrawFooter(const TGridDrawInfo& Info) {
  TRect r;
  GetFooterRect(r);
  // The plain style ends the footer with the last column, or at the client's edge if that comes
  // first; the padded styles run it across the whole client width.
  r.Right = FPadColumnStyle == pcsPlain ? std::min(Info.Horz.GridBoundary, ClientWidth()) : ClientWidth();
  PaintFixedCellBackground(r, -1, FFooterColor);
  // The frame: raised inside a black edge when the footer stands alone (plain style, or a padded
  // title on a bordered grid); always a black bottom line.
  VLine(r.Left, r.Top, r.Bottom, FLineColors->HighlightColor());
  if (FPadColumnStyle == pcsPlain || (FPadColumnStyle == pcsPadHeader && BorderStyle() == bsSingle)) {
    HLine(r.Left, r.Right, r.Top - 1, clBlack);
    VLine(r.Right - 1, r.Top - 1, r.Bottom, clBlack);
    HLine(r.Left, r.Right - 1, r.Top, FLineColors->HighlightColor());
    HLine(r.Left, r.Right - 1, r.Bottom - 2, clBlack);
  }
  HLine(r.Left, r.Right, r.Bottom - 1, clBlack);
  if (!FDataLink->Active()) return;
  TCanvas* c = GetPaintCanvas();
  Integer x = 0;
  // Draws one column's footer value in a sunken cell. The colour and font are set before the
  // handler is called, so the handler starts from them and may change them.
  const auto cell = [&](Integer col, Integer left) {
    const Integer d = col - FIndicatorOffset;
    TField* f = GetColumnField(d);
    if (!f) return;
    const std::string text = ColumnByName(f->FieldName())->FooterValue();
    TRect fr{left, r.Top + 2, left + ColWidths(col), r.Bottom - 2};
    c->Brush()->SetColor(FFooterCellColor);
    c->Font()->Assign(Font());
    bool defaultDrawing = true;
    if (OnDrawFooterCell) OnDrawFooterCell(this, c, fr, f, text, defaultDrawing);
    // A column without a footer value gets no sunken cell, only the footer's background; the
    // handler has still been called for it.
    if (!defaultDrawing || text.empty()) return;
    // The last column's cell reaches one pixel further when a padded strip follows it.
    const bool padAfter = col == ColCount() - 1 && FPadColumnStyle != pcsPlain && fr.Right < ClientWidth();
    c->FillRect(TRect{fr.Left - 1, r.Top + 1, fr.Right + (padAfter ? 1 : 0), r.Bottom - 1});
    HLine(fr.Left, fr.Right, fr.Top, FLineColors->ShadowColor());
    VLine(fr.Left, fr.Top, fr.Bottom, FLineColors->ShadowColor());
    HLine(fr.Left, fr.Right, fr.Bottom - 1, FLineColors->HighlightColor());
    VLine(fr.Right - 1, fr.Top, fr.Bottom, FLineColors->HighlightColor());
    if (FOptions.Contains(dgFooter3DCells)) {
      // Sunken: black inside the shadow, button face inside the highlight.
      HLine(fr.Left + 1, fr.Right - 1, fr.Top + 1, clBlack);
      VLine(fr.Left + 1, fr.Top + 1, fr.Bottom - 1, clBlack);
      HLine(fr.Left + 1, fr.Right - 1, fr.Bottom - 2, clBtnFace);
      VLine(fr.Right - 2, fr.Top + 1, fr.Bottom - 1, clBtnFace);
    }
    TRect t{fr.Left + 5, fr.Top, fr.Right - 7, fr.Bottom};
    const Integer h = c->TextHeight("A");
    // Centred by hand because the text is drawn with wrapping allowed: a height of 18 and a text
    // height of 16 move it down by 1.
    t.Top = fr.Top + (fr.Height() - h) / 2;
    SetBkMode(c->Handle(), TRANSPARENT);
    Integer format = DT_NOPREFIX | DT_WORDBREAK;
    if (f->Alignment() == taRightJustify) format |= DT_RIGHT;
    if (f->Alignment() == taCenter) format |= DT_CENTER;
    DrawText(TextDC(c), text, -1, &t, format);
  };
  // Walks the columns as the titles do, fixed ones first and then from LeftCol(), so each value
  // stays under its column when the grid is scrolled sideways.
  for (Integer col = 0; col < FixedCols(); ++col) {
    cell(col, x);
    x += ColWidths(col) + Info.Horz.EffectiveLineWidth;
  }
  for (Integer col = LeftCol(); col < ColCount() && x < ClientWidth(); ++col) {
    cell(col, x);
    x += ColWidths(col) + Info.Horz.EffectiveLineWidth;
  }
}

void TxqCustomDBGrid::CMShowingChanged(TMessage& M) {
  TCustomGrid::CMShowingChanged(M);
  // A grid that becomes visible with no width or height asks for a new alignment, provided it is
  // aligned at all and SuppressAlignOnShow() does not object.
  if (InheritsFrom("TxqDBGrid") && Showing() && (Width() == 0 || Height() == 0) && Align() != alNone &&
      !SuppressAlignOnShow())
    RequestAlign();
}

// ==== scrolling sideways ==============================================================================

void TxqCustomDBGrid::TopLeftChanged() {
  // The hint and an expanded button belong to a cell's old place, so both go before the inherited
  // method deals with the new position.
  HideCellHint();
  CollapseExpandedButton();
  TCustomGrid::TopLeftChanged();
  if (OnLeftColChanged) OnLeftColChanged(this, LeftCol());
  if (!HandleAllocated()) return;
  // The titles, and below the footer, are invalidated here explicitly so that they are redrawn for
  // the new left column.
  InvalidateArea(TRect{0, 0, Width(), FOptions.Contains(dgTitles) ? RowHeights(0) : 0});
  if (FOptions.Contains(dgShowFooter)) {
    TRect r;
    GetFooterRect(r);
    ++r.Bottom;
    InvalidateArea(r);
  }
}

// ==== link hover and cell hints ========================================================================

void TxqCustomDBGrid::ResetURLHover() {
  if (Cursor() == crHandPoint) SetCursor(crDefault);
  FLinkActive = false;
  // The old cell must be invalidated while FLinkHover still names it; DrawCell then finds no match
  // and draws the link in its normal colour again.
  if (FLinkHover.X >= 0 && HandleAllocated()) InvalidateArea(BoxRectOfCell(FLinkHover.X, FLinkHover.Y));
  FLinkHover = {-1, -1};
}

void TxqCustomDBGrid::UpdateLinkHover(TGridCoord Cell) {
  TxqCacheColInfoItem* cache = Cell.Y >= FTitleOffset ? ColumnCache(Cell.X) : nullptr;
  if (cache && Cell.X >= FIndicatorOffset && SameText(cache->ControlType, "URL-Link")) {
    // Moving within the same link cell changes nothing, which avoids a repaint on each mouse move.
    if (Cell == FLinkHover) return;
    SetCursor(crHandPoint);
    FLinkActive = true;
    // Both cells have to be repainted: the one just left returns to blue and the new one turns
    // red.
    if (FLinkHover.X >= 0) InvalidateArea(BoxRectOfCell(FLinkHover.X, FLinkHover.Y));
    FLinkHover = Cell;
    InvalidateArea(BoxRectOfCell(Cell.X, Cell.Y));
    return;
  }
  // The cursor is reset only if this method set it, which FLinkActive records; a hand cursor that
  // the application chose stays.
  if (Cursor() == crHandPoint && FLinkActive) ResetURLHover();
}

void TxqCustomDBGrid::CMMouseLeave(TMessage& M) {
  TCustomGrid::CMMouseLeave(M);
  // HintTimerTick reads this flag and takes down an open cell hint at its next tick.
  FMouseInside = false;
  ResetURLHover();
}

// UpdateCellHint keeps the window in FHintWindow, and HideCellHint deletes it.
THintWindow* TxqCustomDBGrid::CreateCellHint(TField* Field) {
  auto* hint = new TxqGridHintWindow(this);
  hint->SetColor(clInfoBk);
  hint->Canvas()->Brush()->SetColor(clInfoBk);
  hint->Canvas()->Font()->Assign(Font());
  hint->Canvas()->Font()->SetColor(clInfoText);
  hint->Canvas()->Pen()->SetColor(clBlack);
  hint->Field = Field;
  return hint;
}

void TxqCustomDBGrid::DoCreateHintWindow(THintWindow* HintWindow, TField* Field, const TRect& R, bool& WordWrap,
                                         Integer& MaxWidth, Integer& MaxHeight, bool& DoDefault) {
  if (OnCreateHintWindow) OnCreateHintWindow(this, HintWindow, Field, R, WordWrap, MaxWidth, MaxHeight, DoDefault);
}

void TxqCustomDBGrid::HideCellHint() {
  FHintTicks = 0;
  if (FHintWindow) {
    // Set only while the hint window is being destroyed; the small Reset object clears it even if
    // the destructor throws.
    FSkipErase = true;
    struct Reset {
      bool& F;
      ~Reset() { F = false; }
    } reset{FSkipErase};
    delete FHintWindow;
    FHintWindow = nullptr;
  }
  // The timer is only stopped, not destroyed, because HintTimerTick calls this method from within
  // the timer's own event.
  if (FHintTimer) FHintTimer->SetEnabled(false);
}

void TxqCustomDBGrid::UpdateCellHint(TGridCoord Cell) {
  if (!FOptions.Contains(dgShowCellHint) || !FDataLink->Active()) return;
  // 1.
  if (Cell == FLastHintCell) return;
  // Remembered before the tests below, so a cell that turns out to need no hint is not measured
  // again until the mouse has been elsewhere.
  FLastHintCell = Cell;
  HideCellHint();
  FHintTimer.reset();
  // 2. Not over the editor, the titles or the indicator column.
  if (Cell.X < FIndicatorOffset || Cell.Y < FTitleOffset) return;
  // An editor or control that covers the current cell already shows its text, and a hint would lie
  // over it.
  if (Cell.X == Col() && Cell.Y == Row() &&
      ((InplaceEditor() && InplaceEditor()->Visible()) || (FCurrentCellControl && FCurrentCellControl->Visible())))
    return;
  const Integer dataCol = Cell.X - FIndicatorOffset;
  TField* field = GetColumnField(dataCol);
  if (!field) return;
  // 3. The row's text.
  std::string text;
  {
    // The guard ends with this block, so the data link is back on its own record before the hint
    // window is created.
    ActiveRecordGuard guard(FDataLink.get());
    const Integer record = Cell.Y - FTitleOffset + FRowOffset;
    if (record >= FDataLink->RecordCount()) return;
    FDataLink->SetActiveRecord(record);
    // Of the binary fields only memos have readable text; pictures and the like get no hint.
    if (field->IsBlob() && field->DataType() != ftMemo && field->DataType() != ftOraBlob) return;
    GetCellDisplayText(dataCol, text);
  }
  if (text.empty()) return;
  // 4. Only text that does not fit its cell.
  TRect cellR;
  GetCellRect(Cell.X, Cell.Y, cellR);
  TCanvas* pc = GetPaintCanvas();
  pc->Font()->Assign(Font());
  pc->Brush()->SetColor(Color());
  CalcCellColors(field, TGridDrawState{}, pc->Brush(), pc->Font(), false);
  // DT_CALCRECT only measures and draws nothing, so the paint canvas can be used here although no
  // painting pass is running.
  UINT format = DT_CALCRECT | DT_NOPREFIX;
  if (FOptions.Contains(dgWordWrap)) format |= DT_WORDBREAK | DT_EDITCONTROL;
  if (text.find('\t') != std::string::npos) format |= DT_EXPANDTABS;
  TRect measured{0, 0, cellR.Width() - 4, 0};
  DrawText(TextDC(pc), text, -1, &measured, format);
  // For a cell 100 wide and 17 high there is no hint while the text measures at most 17 high and
  // less than 99 wide.
  if (measured.Height() <= cellR.Height() && measured.Width() < cellR.Width() - 1) return;
  // 5.
  auto* hint = CreateCellHint(field);
  FHintWindow = hint;
  hint->Canvas()->Font()->Assign(pc->Font());
  FHintTimer = std::make_unique<TTimer>(nullptr);
  FHintTimer->SetInterval(250);
  FHintTimer->OnTimer = [this](TObject*) { HintTimerTick(); };
  // 6.
  auto* gridHint = dynamic_cast<TxqGridHintWindow*>(hint);
  const TAlignment alignment = static_cast<TAlignment>(field->Alignment());
  if (gridHint) gridHint->Alignment = alignment;
  bool wordWrap = true, doDefault = true;
  Integer maxHeight = cellR.Height() - 2;
  Integer maxWidth = Screen ? Screen->Width() : 1024;
  // Compared again below to learn whether the handler asked for another height; only then does the
  // hint grow beyond the cell.
  const Integer maxHeightBefore = maxHeight;
  hint->SetText(text);
  DoCreateHintWindow(hint, field, cellR, wordWrap, maxWidth, maxHeight, doDefault);
  // A handler cannot make the hint narrower than the text area of its cell.
  maxWidth = std::max(maxWidth, cellR.Width() - 4);
  if (gridHint) gridHint->WordWrap = wordWrap;
  // 7.
  if (!doDefault || FHintWindow != hint) return;
  TRect r = cellR;
  r.Bottom -= 2;
  // Measured as the hint window lays its text out (its canvas has no window yet).
  const TRect m = hint->CalcHintRect(wordWrap ? maxWidth : 0x7FFF, text, nullptr);
  const Integer measuredW = m.Width();
  const Integer w = std::min(m.Width(), maxWidth);
  const Integer h = std::min(m.Height(), maxHeight);
  if (maxHeight != maxHeightBefore) r.Bottom = std::max(r.Bottom, r.Top + h);
  // 8. The width, kept within MaxWidth and on the screen.
  const Integer screenW = Screen ? Screen->Width() : 1024;
  // For right-aligned and centred text the hint keeps the cell's right edge and grows to the left:
  // a 200 pixel text in a cell ending at 380 starts at 380 - 208 = 172. Left-aligned text keeps
  // the left edge and grows to the right.
  if (alignment == taRightJustify || alignment == taCenter) {
    r.Left = r.Right - w - 8;
  } else if (w + 8 <= maxWidth) {
    r.Right = r.Left + w + 8;
  } else if (maxWidth != 0) {
    const TPoint origin = ClientToScreen(TPoint{r.Left, r.Top});
    if (origin.X + measuredW + 8 > screenW) r.Left = r.Right - w - 8;
    else r.Right = r.Left + measuredW + 8;
  }
  // Never wider than MaxWidth, and moved left rather than past the screen's right edge.
  if (r.Width() > maxWidth + 8) r.Right = r.Left + maxWidth + 8;
  // 9. On the screen, one pixel up.
  r = MirrorRect(r);
  const TPoint topLeft = ClientToScreen(TPoint{r.Left, r.Top - 1});
  TRect screenR{topLeft.X, topLeft.Y, topLeft.X + r.Width(), topLeft.Y + r.Height()};
  // Pushed back onto the screen at full width: on a screen 1024 wide, a hint from 900 to 1108
  // moves left by 84 to 816 to 1024.
  if (screenR.Right > screenW) {
    const Integer shift = screenR.Right - screenW;
    screenR.Left -= shift;
    screenR.Right -= shift;
  }
  hint->ActivateHint(screenR, text);
}

void TxqCustomDBGrid::HintTimerTick() {
  if (!FHintWindow) return;
  TRect cell;
  GetCellRect(FLastHintCell.X, FLastHintCell.Y, cell);
  cell = MirrorRect(cell);
  // One pixel of tolerance on each side, so the hint does not vanish while the mouse is on the
  // cell's border.
  cell.Left -= 1;
  cell.Top -= 1;
  cell.Right += 1;
  cell.Bottom += 1;
  if (FMouseInside && cell.Contains(FLastMouse) && ClientAreaInWindow().Contains(FLastMouse)) {
    ++FHintTicks;
    // The pause is counted in ticks of 250 ms, with a minimum of 16: a pause of 2500 gives 10 and
    // is raised to 16, so the hint goes at the 17th tick, after about 4.25 seconds. A pause of
    // 5000 gives 20.
    const Integer pause = Application ? Application->HintHidePause : 2500;
    if (FHintTicks > std::max<Integer>(pause / 250, 16)) HideCellHint();
    return;
  }
  HideCellHint();
  // Forgetting the cell lets its hint appear again when the mouse returns. After a timeout, above,
  // the cell stays remembered, so the hint does not come straight back under a resting mouse.
  FLastHintCell = {0, 0};
}

// ==== scrolling sideways over a background picture ===================================================

void TxqCustomDBGrid::WMHScroll(TMessage& M) {
  // Scrolled pixels can be moved as they are unless a picture lies under the cells.
  if (!FPaintOptions->HasDataCellBackground() || static_cast<Integer>(M.WParam & 0xFFFF) == SB_ENDSCROLL) {
    TCustomGrid::WMHScroll(M);
    return;
  }
  if (FCurrentCellControl) {
    // Moved out of view before it is released, so that it does not stay at its old place over the
    // scrolled cells.
    FCurrentCellControl->SetLeft(ClientWidth() + 10);
    SetCurrentCellControl(nullptr);
  }
  if (!TakeFocus()) return;
  // A picture stays still while the cells move over it, so scrolling the old pixels would drag the
  // picture along. Redrawing is therefore off during the scroll and the whole grid is painted
  // afterwards.
  DisableRedraw();
  try {
    TCustomGrid::WMHScroll(M);
  } catch (...) {
    // Keeps the redraw count balanced; otherwise the grid would stay frozen after a failed scroll.
    EnableRedraw(false);
    throw;
  }
  // An editor whose cell scrolled away to the left goes out of sight.
  if (InplaceEditor() && Col() >= FixedCols() && Col() < LeftCol()) InplaceEditor()->SetLeft(Width() + 10);
  // No repaint is requested here because the Invalidate that follows asks for it in each case,
  // including when DisableRedraw was not counted.
  EnableRedraw(false);
  Invalidate();
}
