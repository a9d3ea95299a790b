// Grid data link, the unit's shared state (images, keyboard hook), construction, the column model
// and the editing hooks of TxqCustomDBGrid.
#include "controls/grid/Xqdbigrd.h"

#include <algorithm>
#include <cmath>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/Xqstr.h"
#include "controls/common/Xqtypes.h"
#include "controls/common/xqSystem.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/SysUtils.h"

namespace {

// Links a data set to a grid: a field map turns data columns into fields, the Selected lines
// (name, width, title, read-only, group, split by tabs) hold the column layout, and the editor's
// text is written to the current field. LayoutChanged rebuilds the field map, columns, row heights
// and widths, and FUpdateLock keeps it from running inside itself. FUpdatingWidths marks widths
// set by code, so that ColWidthsChanged does not write them back as a user's drag. Typed text
// waits in FEditText until the link's UpdateData calls StoreEditText. The indicator pictures and
// the keyboard hook are shared by the grids.
constexpr Integer MaxMappedFields = 16380;

// ---- shared images ----
Integer GridRefCount = 0;
// Filled by BuildImages and emptied when the last grid releases them; a position here is the index
// GridIndicatorImage takes.
std::vector<std::unique_ptr<TBitmap>> IndicatorImages;
std::vector<std::unique_ptr<TBitmap>> TitleArrowImages;

// The indicator and title-arrow pictures are drawn in code: 10 x 15 black shapes on white.
constexpr Integer ImageW = 10, ImageH = 15;

// Paints the ground white and leaves brush and pen black, so the shapes drawn next come out black
// without further set-up.
std::unique_ptr<TBitmap> NewImage() {
  auto b = std::make_unique<TBitmap>();
  b->SetSize(ImageW, ImageH);
  b->Canvas()->Brush()->SetColor(clWhite);
  b->Canvas()->FillRect(TRect{0, 0, ImageW, ImageH});
  b->Canvas()->Brush()->SetColor(clBlack);
  b->Canvas()->Pen()->SetColor(clBlack);
  return b;
}

// A right-pointing solid arrow head in the middle of the image, X from Left.
void Arrow(TCanvas* C, Integer Left) {
  C->Polygon({TPoint{Left, 3}, TPoint{Left + 4, 7}, TPoint{Left, 11}});
}

// Builds both sets anew. The order of the push_back calls fixes the indices callers use, so a new
// picture belongs at the end.
void BuildImages() {
  // 0 arrow, 1 edit (a pencil), 2 insert (a star), 3 multi-select mark, 4 multi-select arrow.
  auto arrow = NewImage();
  Arrow(arrow->Canvas(), 3);
  auto edit = NewImage();
  // A rising stroke two pixels wide: from (2, 11) and (3, 11) up to (8, 5) and (9, 5), the image's
  // last column; the extra pixel at (1, 12) is the tip.
  for (Integer i = 0; i < 7; ++i) {
    edit->Canvas()->SetPixel(2 + i, 11 - i, clBlack);
    edit->Canvas()->SetPixel(3 + i, 11 - i, clBlack);
  }
  edit->Canvas()->SetPixel(1, 12, clBlack);
  auto insert = NewImage();
  insert->Canvas()->MoveTo(5, 3);
  insert->Canvas()->LineTo(5, 12);
  insert->Canvas()->MoveTo(1, 7);
  insert->Canvas()->LineTo(10, 7);
  insert->Canvas()->MoveTo(2, 4);
  insert->Canvas()->LineTo(9, 11);
  insert->Canvas()->MoveTo(8, 4);
  insert->Canvas()->LineTo(1, 11);
  auto mark = NewImage();
  mark->Canvas()->FillRect(TRect{3, 5, 7, 9});
  auto markArrow = NewImage();
  Arrow(markArrow->Canvas(), 5);
  markArrow->Canvas()->FillRect(TRect{1, 5, 4, 9});
  IndicatorImages.clear();
  IndicatorImages.push_back(std::move(arrow));
  IndicatorImages.push_back(std::move(edit));
  IndicatorImages.push_back(std::move(insert));
  IndicatorImages.push_back(std::move(mark));
  IndicatorImages.push_back(std::move(markArrow));
  auto right = NewImage();
  Arrow(right->Canvas(), 3);
  auto left = NewImage();
  // The right arrow mirrored: its base is at x 7 and its tip at x 3.
  left->Canvas()->Polygon({TPoint{7, 3}, TPoint{3, 7}, TPoint{7, 11}});
  TitleArrowImages.clear();
  TitleArrowImages.push_back(std::move(right));
  TitleArrowImages.push_back(std::move(left));
}

// ---- keyboard hook ----
HHOOK KeyboardHook = nullptr;

bool IsDataSetEditing(TDataSet* DS) { return DS && (DS->State() == dsEdit || DS->State() == dsInsert); }

}  // namespace

// ==== unit state ===================================================================================

void AcquireGridImages() {
  // The first grid draws the pictures; later ones just raise the count. A call needs one
  // ReleaseGridImages to match.
  if (GridRefCount == 0) BuildImages();
  ++GridRefCount;
}

void ReleaseGridImages() {
  // A release too many is ignored, so the count cannot fall below zero and upset the next
  // AcquireGridImages.
  if (GridRefCount <= 0) return;
  if (--GridRefCount == 0) {
    IndicatorImages.clear();
    TitleArrowImages.clear();
  }
}

Integer GridImagesReferenceCount() { return GridRefCount; }

// The bitmap stays owned by the shared list: the pointer is good until the last grid releases the
// images. Null is returned while none are built and for an index out of range.
TBitmap* GridIndicatorImage(Integer Index) {
  if (Index < 0 || Index >= static_cast<Integer>(IndicatorImages.size())) return nullptr;
  return IndicatorImages[static_cast<size_t>(Index)].get();
}

TBitmap* GridTitleArrowImage(Integer Index) {
  if (Index < 0 || Index >= static_cast<Integer>(TitleArrowImages.size())) return nullptr;
  return TitleArrowImages[static_cast<size_t>(Index)].get();
}

void RaiseInvalidGridOperation(const std::string& Message) { throw EInvalidGridOperation(Message); }

namespace {

// The grid a key should go to from the active control: its own or first ancestor data grid, none
// when that grid's expanded detail grid has the focus.
TxqCustomDBGrid* FindKeyTargetGrid(TWinControl* Active) {
  // The nearest grid of whatever kind ends the search: a control inside another sort of grid gives
  // null, even if a data grid lies further out.
  for (TWinControl* c = Active; c; c = c->Parent())
    if (auto* g = dynamic_cast<TCustomGrid*>(c)) return g->InheritsFrom("TxqCustomDBGrid") ? static_cast<TxqCustomDBGrid*>(g) : nullptr;
  return nullptr;
}

bool ActiveControlParentIsGrid(TWinControl* Active) {
  return Active && Active->Parent() && dynamic_cast<TCustomGrid*>(Active->Parent()) != nullptr;
}

// Starts at the control that owns the focused window and climbs its parents, so a control placed
// inside the grid counts as well as the grid itself.
bool IsFocusInGrid(TxqCustomDBGrid* Grid) {
  HWND focus = GetFocus();
  for (TWinControl* c = FindControl(focus); c; c = c->Parent())
    if (c == Grid) return true;
  return false;
}

bool IsEditControl(TWinControl* C) { return C && C->InheritsFrom("TCustomEdit"); }

// Posted, not sent: the grid sees the key after the current message is done, outside the hook.
void PostKeyToGrid(TxqCustomDBGrid* Grid, WPARAM Key) { PostMessage(Grid->Handle(), WM_KEYDOWN, Key, 0); }

}  // namespace

// Counts as start: a caret at 0, or the whole text selected, as with 0 to 5 in a text of 5. With a
// mask, a selection of just the first character, 0 to 1, counts too.
bool IsCaretAtStart(TWinControl* Edit) {
  auto* e = dynamic_cast<TCustomEdit*>(Edit);
  if (!e) return false;
  const Integer start = e->SelStart(), end = start + e->SelLength();
  const Integer length = static_cast<Integer>(e->Text().size());
  if (start == 0 && (end == 0 || end == length)) return true;
  auto* masked = dynamic_cast<IxqMaskedEdit*>(Edit);
  return masked && masked->Masked() && start == 0 && end == 1;
}

// True for a caret after the last character and for a selection of the whole text; a partial
// selection that ends there, such as 2 to 5 of 5, is not enough.
bool IsCaretAtEnd(TWinControl* Edit) {
  auto* e = dynamic_cast<TCustomEdit*>(Edit);
  if (!e) return false;
  const Integer start = e->SelStart(), end = start + e->SelLength();
  const Integer length = static_cast<Integer>(e->Text().size());
  return (start == 0 || start == end) && end == length;
}

// Passes the key down the hook chain first, then decides where it goes. A result of 1 keeps the
// key from the focused control, for a key press after posting it to the grid; returning r leaves
// the key to the control. The tests run from Enter and Tab, to keys with Ctrl, to plain navigation
// and Insert.
LRESULT GridKeyboardHookProc(Integer Code, WPARAM Key, LPARAM Flags) {
  const LRESULT r = CallNextHookEx(KeyboardHook, Code, Key, Flags);
  if (Code < 0 || !Screen) return r;
  TWinControl* active = Screen->ActiveControl();
  if (!active) return r;
  TWinControl* control = active;
  // With a cell in edit the active control may be the grid while its editor has the focus; the
  // caret and focus tests below must look at the editor.
  if (auto* g = dynamic_cast<TCustomGrid*>(active))
    if (g->InplaceEditor() && g->InplaceEditor()->Focused()) control = g->InplaceEditor();
  // Bit 31 of the flags is set when the key is released.
  const bool keyUp = (static_cast<uint32_t>(Flags) & 0x80000000u) != 0;
  // A negative key state means the key is down.
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  TxqCustomDBGrid* target = FindKeyTargetGrid(active);
  const bool controlFocused = control->HandleAllocated() && GetFocus() == control->Handle();

  // Enter and Tab from a control over a cell go to the grid (Enter only with dgEnterToTab).
  if ((Key == VK_RETURN || Key == VK_TAB) && !ctrl && !alt && controlFocused && control != target) {
    if (keyUp) return target ? 1 : 0;
    if (target && (target->KeyOptions.Contains(dgEnterToTab) || Key == VK_TAB)) {
      PostKeyToGrid(target, Key);
      return 1;
    }
    return r;
  }
  const bool navigation = Key == VK_PRIOR || Key == VK_NEXT || Key == VK_LEFT || Key == VK_UP ||
                          Key == VK_RIGHT || Key == VK_DOWN;
  if (ctrl && !keyUp && (navigation || Key == VK_END || Key == VK_HOME || Key == VK_DELETE)) {
    // A control for which HasChildOutsideClient is true keeps the key; a focused grid gets it by
    // the usual route and needs no post.
    if (HasChildOutsideClient(control) || !target || control == target) return r;
    PostKeyToGrid(target, Key);
    return 1;
  }
  if (navigation || Key == VK_INSERT) {
    if (ctrl || alt || HasChildOutsideClient(control)) return r;
    if (keyUp) return 0;
    if (!target || !IsFocusInGrid(target)) return r;
    const bool arrow = Key == VK_LEFT || Key == VK_UP || Key == VK_RIGHT || Key == VK_DOWN;
    // Arrows leave a control only when it sits directly on a grid; Page Up, Page Down and Insert
    // can go from a control nested deeper too.
    if (arrow && !ActiveControlParentIsGrid(active) && control != target) return r;
    if (IsEditControl(control)) {
      // Left and Right move the caret first and change cells just when it can go no further: with
      // 5 characters and the caret at 3, Right stays in the editor, and at 5 it goes to the grid.
      if (Key == VK_LEFT && !IsCaretAtStart(control)) return r;
      if (Key == VK_RIGHT && !IsCaretAtEnd(control)) return r;
    }
    if (control == target) return r;
    PostKeyToGrid(target, Key);
    return 1;
  }
  return r;
}

bool GridKeyboardHookInstalled() { return KeyboardHook != nullptr; }

void InstallGridKeyboardHook() {
  // One hook serves the grids together; a second call while it is installed changes nothing.
  if (!KeyboardHook) KeyboardHook = SetWindowsHookEx(WH_KEYBOARD, GridKeyboardHookProc, nullptr, 0);
}

void RemoveGridKeyboardHook() {
  if (KeyboardHook) UnhookWindowsHookEx(KeyboardHook);
  KeyboardHook = nullptr;
}

// ==== line colours ==================================================================================

void TxqGridLineColors::Set(TColor& Field, TColor Value) {
  // Field is a reference to one of the colour members. Setting the colour it already has raises no
  // OnChange, and so causes no repaint.
  if (Field == Value) return;
  Field = Value;
  if (OnChange) OnChange(this);
}

void TxqGridLineColors::Assign(TPersistent* Source) {
  auto* o = dynamic_cast<TxqGridLineColors*>(Source);
  if (!o) {
    TPersistent::Assign(Source);
    return;
  }
  // Compared before copying, so that four new colours give one OnChange and an equal source none.
  const bool changed = o->FDataColor != FDataColor || o->FHighlightColor != FHighlightColor ||
                       o->FShadowColor != FShadowColor || o->FFixedColor != FFixedColor;
  FDataColor = o->FDataColor;
  FHighlightColor = o->FHighlightColor;
  FShadowColor = o->FShadowColor;
  FFixedColor = o->FFixedColor;
  if (changed && OnChange) OnChange(this);
}

// ==== data link ====================================================================================

TxqGridDataLink::TxqGridDataLink(TxqCustomDBGrid* AGrid) : FGrid(AGrid) { VisualControl = true; }

TxqGridDataLink::~TxqGridDataLink() = default;

// Appends one data column to the map. A name the data set does not know adds nothing and returns
// false, so the next field takes that place; a full map raises an exception.
bool TxqGridDataLink::AddFieldMapping(const std::string& FieldName) {
  if (FFieldCount >= MaxMappedFields) RaiseInvalidGridOperation(SGridTooManyCols);
  TDataSet* ds = DataSet();
  TField* field = ds ? ds->FindField(FieldName) : nullptr;
  if (!field) return false;
  if (FFieldMapSize == 0) {
    FFieldMap = std::make_unique<Integer[]>(8);
    FFieldMapSize = 8;
  } else if (FFieldMapSize == FFieldCount) {
    // Doubles the room: 8, 16 and so on to 8192, where 16384 would pass the limit and is cut to
    // 16380.
    Integer size = FFieldMapSize * 2;
    if (size > MaxMappedFields || size < FFieldCount) size = MaxMappedFields;
    auto grown = std::make_unique<Integer[]>(static_cast<size_t>(size));
    std::copy(FFieldMap.get(), FFieldMap.get() + FFieldCount, grown.get());
    FFieldMap = std::move(grown);
    FFieldMapSize = size;
  }
  // Keeps the field's index, not its pointer, so the map must be rebuilt when the data set's
  // fields change order.
  FFieldMap[static_cast<size_t>(FFieldCount)] = field->Index();
  ++FFieldCount;
  return true;
}

void TxqGridDataLink::ClearFieldMap() {
  FFieldMap.reset();
  FFieldMapSize = 0;
  FFieldCount = 0;
}

TField* TxqGridDataLink::GetMappedField(Integer Index) const {
  if (Index < 0 || Index >= FFieldCount || !DataSet()) return nullptr;
  const Integer i = FFieldMap[static_cast<size_t>(Index)];
  // The fields may have become fewer since the map was built; an index past the end then gives
  // null.
  return i < DataSet()->Fields()->Count() ? DataSet()->Fields()->Fields(i) : nullptr;
}

bool TxqGridDataLink::UsesDefaultFields() const { return DataSet() ? DataSet()->DefaultFields() : true; }

Integer TxqGridDataLink::MoveBy(Integer Distance) { return DataSet() ? DataSet()->MoveBy(Distance) : 0; }

// There are three cases. Text typed but not yet stored is dropped by repainting from the record,
// and the data set stays in its state. A record with stored changes is cancelled only after the
// user agrees. Otherwise the data set is cancelled without asking.
void TxqGridDataLink::RevertEdit() {
  if (FModified) {
    RecordChanged(nullptr);
    return;
  }
  TDataSet* ds = DataSet();
  if (!ds) return;
  if (IsDataSetEditing(ds) && ds->Modified()) {
    if (MessageDlg(LibraryIntl()->UserMessages.xqDBGridDiscardChanges, mtConfirmation, mbYesNo, 0) == mrYes)
      ds->Cancel();
    return;
  }
  ds->Cancel();
}

void TxqGridDataLink::ActiveChanged() { FGrid->LinkActive(Active()); }

void TxqGridDataLink::DataSetChanged() {
  FGrid->DataChanged();
  // Cleared after the grid has taken in the new data: from here on there is no typed text waiting
  // to be stored.
  FModified = false;
}

void TxqGridDataLink::DataSetScrolled(Integer Distance) { FGrid->Scroll(Distance); }

void TxqGridDataLink::EditingChanged() {
  FGrid->InvalidateIndicatorCell();
  if (DataSource() && (DataSource()->State() == dsEdit || DataSource()->State() == dsInsert))
    FGrid->FFooterRefreshPending = true;
}

// Setting *Field to null tells the data set that the request was met. It is done just when the
// field's column became the current one and the grid took the focus; otherwise another control on
// the same field may still answer.
void TxqGridDataLink::FocusControl(TField** Field) {
  if (!Field || !*Field) return;
  FGrid->SetSelectedField(*Field);
  if (FGrid->GetSelectedField() == *Field && FGrid->TakeFocus()) *Field = nullptr;
}

void TxqGridDataLink::LayoutChanged() { FGrid->LayoutChanged(); }

void TxqGridDataLink::RecordChanged(TField* Field) {
  // While UpdateData runs, a change of one field is the grid's own write: the cells are not
  // invalidated and FModified is left for UpdateData to settle. A change of the whole record
  // (null) goes through even then.
  if (!(Field && FInUpdateData)) {
    FGrid->InvalidateRecordCells(Field);
    FModified = false;
  }
  // The grid is told of the field even during its own write, as long as the record is in edit or
  // insert state.
  if (Field && IsDataSetEditing(DataSet())) FGrid->NotifyFieldChanged(Field);
}

void TxqGridDataLink::UpdateData() {
  // Marks the grid's own store for RecordChanged, and is lowered on each way out. FModified falls
  // only after a store that neither threw nor refused, so refused text is tried again at the next
  // commit.
  FInUpdateData = true;
  try {
    if (FModified) {
      FGrid->FStoreWroteNothing = false;
      FGrid->StoreEditText();
      // A mask failure writes nothing: the text stays pending in the editor.
      if (FGrid->FStoreWroteNothing) {
        FInUpdateData = false;
        return;
      }
    }
    FModified = false;
  } catch (...) {
    FInUpdateData = false;
    throw;
  }
  FInUpdateData = false;
}

// ==== hint window ==================================================================================

void TxqGridHintWindow::Paint() {
  TRect r = ClientRect();
  r.Left += 1;
  r.Top += 2;
  Canvas()->Font()->SetColor(clInfoText);
  DrawControlText(Canvas(), r, 0, 0, Text(), Alignment, WordWrap ? 4 : 0);
}

// ==== Selected lines ===============================================================================

namespace {

// GetToken moves pos past the part it returns and leaves it below 1 after the last, so a line with
// no tab gives one part.
std::vector<std::string> SplitPickLine(const std::string& Line) {
  std::vector<std::string> parts;
  Integer pos = 1;
  while (pos > 0) parts.push_back(GetToken(Line, "\t", pos));
  return parts;
}

Integer FindLine(TStrings* List, const std::string& FieldName) {
  Integer index = -1;
  return FindSelectedLine(List, FieldName, index) ? index : -1;
}

std::string Part(const std::vector<std::string>& Parts, size_t I) { return I < Parts.size() ? Parts[I] : ""; }

}  // namespace

// City, 20 and Town give the parts City, 20, Town and F between tabs. Read-only defaults to F, and
// the group is added only when there is one, so a line has four or five parts.
std::string FormatSelectedLine(const std::string& FieldName, const std::string& Width, const std::string& Title,
                               const std::string& ReadOnly, const std::string& Group) {
  std::string line = FieldName + "\t" + Width + "\t" + Title + "\t" + (ReadOnly.empty() ? "F" : ReadOnly);
  if (!Group.empty()) line += "\t" + Group;
  return line;
}

// Parts count from 0: name, width, title, read-only, group. A missing line or a line too short
// gives an empty string, so callers need no check of their own.
std::string GetSelectedEntryPart(TStrings* List, const std::string& FieldName, Integer PartIndex) {
  const Integer i = FindLine(List, FieldName);
  if (i < 0 || PartIndex < 0) return "";
  return Part(SplitPickLine(List->Get(i)), static_cast<size_t>(PartIndex));
}

// A LineIndex of 0 or more picks the line and FieldName is not looked at; with -1 the line is
// found by name. No line found, or a part outside 0 to 4, changes nothing.
void SetSelectedEntryPart(TStrings* List, const std::string& FieldName, const std::string& Value,
                          Integer LineIndex, Integer PartIndex) {
  const Integer i = LineIndex >= 0 ? LineIndex : FindLine(List, FieldName);
  if (i < 0 || i >= List->Count() || PartIndex < 0 || PartIndex > 4) return;
  std::vector<std::string> parts = SplitPickLine(List->Get(i));
  // A short line is filled up with empty parts: City and 20 with part 1 set to 30 is written back
  // as City, 30, an empty title and F.
  parts.resize(5);
  parts[static_cast<size_t>(PartIndex)] = Value;
  List->Put(i, FormatSelectedLine(parts[0], parts[1], parts[2], parts[3], parts[4]));
}

// ==== columns ======================================================================================

bool TxqColumn::IsDummy() const { return Grid == nullptr || this == Grid->FDummyColumn.get(); }

Integer TxqColumn::GetDisplayWidth() const {
  if (IsDummy()) return 0;
  Integer n = 0;
  TryStrToInt(GetSelectedEntryPart(Grid->Selected(), FieldName, 1), n);
  return n;
}

void TxqColumn::SetDisplayWidth(Integer N) {
  if (IsDummy()) return;
  {
    // Changing the field's width may call LayoutChanged; the raised lock makes that return at
    // once. The lock ends with this block, and the widths are then worked out once.
    ++Grid->FUpdateLock;
    struct Lower {
      Byte& L;
      ~Lower() { --L; }
    } lower{Grid->FUpdateLock};
    SetSelectedEntryPart(Grid->Selected(), FieldName, IntToStr(N), -1, 1);
    if (Grid->UseTFields() && Grid->DataLink()->DataSet())
      if (TField* f = Grid->DataLink()->DataSet()->FindField(FieldName)) f->SetDisplayWidth(N);
  }
  Grid->UpdateColumnWidths();
}

// With UseTFields the field's own label wins; the Selected line's title serves otherwise, also
// when the field is not found.
std::string TxqColumn::GetDisplayLabel() const {
  if (IsDummy()) return "";
  if (Grid->UseTFields() && Grid->DataLink()->DataSet())
    if (TField* f = Grid->DataLink()->DataSet()->FindField(FieldName)) return f->DisplayLabel();
  return GetSelectedEntryPart(Grid->Selected(), FieldName, 2);
}

bool TxqColumn::GetReadOnly() const {
  return !IsDummy() && GetSelectedEntryPart(Grid->Selected(), FieldName, 3) == "T";
}

std::string TxqColumn::GetGroupName() const {
  return IsDummy() ? "" : GetSelectedEntryPart(Grid->Selected(), FieldName, 4);
}

void TxqColumn::SetFooterValue(const std::string& Text) {
  // An equal text costs no paint, and without a window there is no footer area to invalidate yet.
  if (IsDummy() || Text == FFooterValue) return;
  FFooterValue = Text;
  if (Grid->HandleAllocated()) {
    TRect r;
    Grid->GetFooterRect(r);
    Grid->InvalidateArea(r);
  }
}

// ==== construction ==================================================================================

TxqCustomDBGrid::TxqCustomDBGrid(TComponent* AOwner) : TCustomGrid(AOwner) {
  // Pairs with ReleaseGridImages in the destructor.
  AcquireGridImages();
  TCustomGrid::DefaultDrawing = false;
  SetOptions_Framework();
  SetScrollBars(ssHorizontal);
  SetColCount(2);
  SetRowCount(2);
  SaveCellExtents = false;
  FDataLink = std::make_unique<TxqGridDataLink>(this);
  SetColor(clWindow);
  SetParentColor(false);
  FTitleFont = std::make_unique<TFont>();
  FTitleFont->OnChange = [this](TObject*) { TitleFontChanged(); };
  FSelected = std::make_unique<TStringList>();
  FControlType = std::make_unique<TStringList>();
  FPictureMasks = std::make_unique<TStringList>();
  // Stands in for a column that is not found, so that ColumnByName has an object to return.
  // TxqColumn's methods recognise it through IsDummy and then do nothing or give empty values.
  FDummyColumn = std::make_unique<TxqColumn>(this, "");
  FPaintBitmap = std::make_unique<TBitmap>();
  // 32-bit pixels: the painter draws on them natively and they reach the window without conversion.
  FPaintBitmap->SetPixelFormat(pf32bit);
  // Gets a plain pointer to the paint bitmap, which must therefore exist first.
  FPaintOptions = std::make_unique<TxqGridPaintOptions>(this, FPaintBitmap.get());
  FPaintOptions->TitleColor = FTitleColor;
  FPaintOptions->FixedColumnColor = FTitleColor;
  FLineColors = std::make_unique<TxqGridLineColors>();
  FLineColors->OnChange = [this](TObject*) { LineColorsChanged(); };
}

void TxqCustomDBGrid::SetOptions_Framework() {
  TCustomGrid::SetOptions(TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goColSizing,
                                       goColMoving, goEditing, goTabs});
}

TxqCustomDBGrid::~TxqCustomDBGrid() {
  HideCellHint();
  if (GridKeyboardHookInstalled()) RemoveGridKeyboardHook();
  ReleaseGridImages();
  // The link goes first: its data source must not call back into a grid that is half gone.
  FDataLink->SetDataSource(nullptr);
  FDataLink.reset();
}

// ==== published state ================================================================================

void TxqCustomDBGrid::SetSelected(TStrings* Value) { FSelected->Assign(Value); }
void TxqCustomDBGrid::SetControlType(TStrings* Value) { FControlType->Assign(Value); }
void TxqCustomDBGrid::SetPictureMasks(TStrings* Value) { FPictureMasks->Assign(Value); }

void TxqCustomDBGrid::SetTitleFont(TFont* Value) { FTitleFont->Assign(Value); }

// FPaintOptions keeps two copies of this colour, for titles and for fixed columns; both must
// follow, and the options are marked stale before the repaint.
void TxqCustomDBGrid::SetTitleColor(TColor Value) {
  if (Value == FTitleColor) return;
  FTitleColor = Value;
  FPaintOptions->TitleColor = Value;
  FPaintOptions->FixedColumnColor = Value;
  FPaintOptions->MarkStale();
  Invalidate();
}

void TxqCustomDBGrid::SetFooterColor(TColor Value) {
  if (Value == FFooterColor) return;
  FFooterColor = Value;
  LayoutChanged();
}

void TxqCustomDBGrid::SetFooterCellColor(TColor Value) {
  if (Value == FFooterCellColor) return;
  FFooterCellColor = Value;
  LayoutChanged();
}

void TxqCustomDBGrid::SetFooterHeight(Integer Value) {
  // A negative height is taken as 0.
  if (Value < 0) Value = 0;
  if (Value == FFooterHeight) return;
  FFooterHeight = Value;
  LayoutChanged();
}

// Builds the framework's option set from nothing, so an option taken out of FOptions disappears
// there as well. dgRowSelect shuts editing out even when dgEditing is set.
void TxqCustomDBGrid::ApplyGridOptions() {
  TGridOptions o;
  if (FOptions.Contains(dgColLines)) o.Include(goFixedVertLine).Include(goVertLine);
  if (FOptions.Contains(dgRowLines)) o.Include(goHorzLine);
  // This option works the other way round: the horizontal lines of fixed cells stay unless it is
  // set, even without dgRowLines.
  if (!FOptions.Contains(dgRowLinesDisableFixed)) o.Include(goFixedHorzLine);
  // One option gives the user both sizing and moving of columns.
  if (FOptions.Contains(dgColumnResize)) o.Include(goColSizing).Include(goColMoving);
  if (FOptions.Contains(dgRowResize)) o.Include(goRowSizing);
  if (FOptions.Contains(dgTabs)) o.Include(goTabs);
  if (FOptions.Contains(dgRowSelect)) o.Include(goRowSelect);
  if (FOptions.Contains(dgEditing) && !FOptions.Contains(dgRowSelect)) o.Include(goEditing);
  if (FOptions.Contains(dgAlwaysShowEditor)) o.Include(goAlwaysShowEditor);
  TCustomGrid::SetOptions(o);
}

void TxqCustomDBGrid::SetOptions(TxqDBGridOptions Value) {
  if (Value == FOptions) return;
  const TxqDBGridOptions old = FOptions;
  const auto changed = [&](TxqDBGridOption o) { return old.Contains(o) != Value.Contains(o); };
  // Stored before ApplyGridOptions, which reads FOptions; old keeps the former set for the
  // comparisons.
  FOptions = Value;
  ApplyGridOptions();
  if (changed(dgWordWrap)) {
    if (InplaceEditor()) InplaceEditor()->SetWordWrap(Value.Contains(dgWordWrap));
    Invalidate();
  }
  bool layout = false;
  // A change to an option outside this list is stored and passed on without a new layout.
  for (TxqDBGridOption o : {dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColLines, dgRowLines, dgRowSelect,
                            dgAlwaysShowSelection, dgPerfectRowFit, dgShowFooter, dgProportionalColResize})
    layout = layout || changed(o);
  if (layout) LayoutChanged();
}

void TxqCustomDBGrid::SetShowHorzScrollBar(bool Value) {
  // There is no early return on an equal value: LayoutChanged calls this again with the stored
  // setting to take the bar away once proportional resizing is on.
  FShowHorzScrollBar = Value;
  const bool vert = ScrollBars() == ssVertical || ScrollBars() == ssBoth;
  // With proportional resizing the columns always fill the width: no horizontal bar.
  const bool horz = Value && !ProportionalResizeOn();
  // Changes the horizontal half and keeps the vertical: without the horizontal bar, ssBoth becomes
  // ssVertical and ssHorizontal becomes ssNone.
  const TScrollStyle wanted = horz ? (vert ? ssBoth : ssHorizontal) : (vert ? ssVertical : ssNone);
  if (wanted != ScrollBars()) SetScrollBars(wanted);
}

void TxqCustomDBGrid::SetShowVertScrollBar(bool Value) {
  if (Value == FShowVertScrollBar) return;
  FShowVertScrollBar = Value;
  const bool horz = ScrollBars() == ssHorizontal || ScrollBars() == ssBoth;
  const TScrollStyle wanted = Value ? (horz ? ssBoth : ssVertical) : (horz ? ssHorizontal : ssNone);
  if (wanted != ScrollBars()) SetScrollBars(wanted);
  UpdateVertScrollBar();
  if (UseRightToLeftAlignment()) ReapplyIndicatorButtonBounds();
  Invalidate();
}

void TxqCustomDBGrid::SetIndicatorColor(TIndicatorColorType Value) {
  FIndicatorColor = Value;
  SetIndicatorIconColor(Value == icYellow ? clYellow : clBlack);
}

void TxqCustomDBGrid::SetIndicatorIconColor(TColor Value) {
  if (Value == FIndicatorIconColor) return;
  FIndicatorIconColor = Value;
  Invalidate();
}

void TxqCustomDBGrid::SetTitleAlignment(TAlignment Value) {
  if (Value == FTitleAlignment) return;
  FTitleAlignment = Value;
  Invalidate();
}

void TxqCustomDBGrid::SetRowHeightPercent(Integer Value) {
  // A value of 0 or less stores 100 and leaves the floor as it was.
  if (Value <= 0) {
    FRowHeightPercent = 100;
    return;
  }
  // The value is also the floor a row drag cannot go below.
  FMinRowHeightPercent = Value;
  if (Value == FRowHeightPercent) return;
  FRowHeightPercent = Value;
  LayoutChanged();
}

void TxqCustomDBGrid::SetTitleLines(Integer Value) {
  if (Value < 1) Value = 1;
  if (Value == FTitleLines) return;
  FTitleLines = Value;
  LayoutChanged();
}

void TxqCustomDBGrid::SetTitleButtons(bool Value) {
  if (Value == FTitleButtons) return;
  FTitleButtons = Value;
  Invalidate();
}

void TxqCustomDBGrid::SetUseTFields(bool Value) {
  if (Value == FUseTFields) return;
  FUseTFields = Value;
  // Base widths belong to columns from the Selected lines; once dropped, they are filled anew from
  // those lines when proportional resizing next runs.
  FreeBaseWidths();
  LayoutChanged();
}

void TxqCustomDBGrid::SetHideAllLines(bool Value) {
  if (Value == FHideAllLines) return;
  FHideAllLines = Value;
  Invalidate();
}

void TxqCustomDBGrid::SetPadColumnStyle(TxqPadColumnStyle Value) {
  if (Value == FPadColumnStyle) return;
  FPadColumnStyle = Value;
  Invalidate();
}

void TxqCustomDBGrid::SetLineStyle(TxqGridLineStyle Value) {
  if (Value == FLineStyle) return;
  FLineStyle = Value;
  Invalidate();
}

void TxqCustomDBGrid::LineColorsChanged() {
  // Cell handlers write line colours while the grid paints; that paint uses them already.
  if (!FPainting) Invalidate();
}

void TxqCustomDBGrid::TitleFontChanged() {
  // A title font set by the owner breaks the tie to the parent's font. A font being loaded, or
  // copied in by CMParentFontChanged, must not break it.
  if (!FTitleFontSelfChange && !(ComponentState().Contains(csLoading))) SetParentFont(false);
  if (FOptions.Contains(dgTitles)) LayoutChanged();
}

// Compares with the font LayoutChanged last used; before the first layout there is none, and the
// message goes through.
void TxqCustomDBGrid::CMFontChanged(TMessage& M) {
  // A change of colour alone (what cell handlers do on every cell) needs no layout and no paint.
  if (FHasLaidOutFont && Font()->LogFont() == FLaidOutFont) return;
  TCustomGrid::CMFontChanged(M);
  LayoutChanged();
}

void TxqCustomDBGrid::CMParentFontChanged(TMessage& M) {
  TCustomGrid::CMParentFontChanged(M);
  if (ParentFont()) {
    // TitleFontChanged runs inside the Assign and would switch ParentFont off; the flag tells it
    // that the change comes from here. Reset lowers it even if Assign throws.
    FTitleFontSelfChange = true;
    struct Reset {
      bool& F;
      ~Reset() { F = false; }
    } reset{FTitleFontSelfChange};
    FTitleFont->Assign(Font());
  }
  LayoutChanged();
}

// ==== data ==========================================================================================

TDataSource* TxqCustomDBGrid::GetDataSource() const { return FDataLink->DataSource(); }

void TxqCustomDBGrid::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  // Applies the link's state to the grid directly after the switch, whether or not the new source
  // is open.
  LinkActive(FDataLink->Active());
}

bool TxqCustomDBGrid::IsDataActive() const {
  return FDataLink->Active() && FDataLink->DataSet() && FDataLink->DataSet()->Active();
}

// ==== columns and fields ============================================================================

Integer TxqCustomDBGrid::GetMappedFieldCount() const { return FDataLink->FieldCount(); }

TField* TxqCustomDBGrid::GetColumnField(Integer DataCol) const { return FDataLink->GetMappedField(DataCol); }

// Stricter than GetColumnField: an inactive link gives null even while the map still has entries.
TField* TxqCustomDBGrid::FieldAtDataColumn(Integer DataCol) const {
  if (DataCol < 0 || DataCol >= FDataLink->FieldCount() || !FDataLink->Active()) return nullptr;
  return FDataLink->GetMappedField(DataCol);
}

TField* TxqCustomDBGrid::GetSelectedField() const {
  const Integer c = GetCurrentDataColumn();
  return c >= 0 && c < FDataLink->FieldCount() ? FDataLink->GetMappedField(c) : nullptr;
}

// A field without a column leaves the selection alone. Were a field mapped twice, its last column
// would win, as the loop does not stop at a match.
void TxqCustomDBGrid::SetSelectedField(TField* Field) {
  if (!Field) return;
  Integer match = -1;
  for (Integer i = 0; i < FDataLink->FieldCount(); ++i)
    if (FDataLink->GetMappedField(i) == Field) match = i;
  if (match >= 0) SelectDataColumn(match);
}

void TxqCustomDBGrid::SelectDataColumn(Integer DataCol) {
  const Integer col = DataCol + FIndicatorOffset;
  if (col >= ColCount()) return;
  // Data columns from here on scroll and take the ordinary route with ColExit and ColEnter. With
  // FixedCols 3 and an indicator, data columns 0 and 1 are fixed; for those MoveColRow puts the
  // current cell there instead of SetCol.
  if (DataCol >= FixedCols() - FIndicatorOffset) {
    if (col != Col()) {
      ColExit();
      SetCol(col);
      ColEnter();
    }
    return;
  }
  HideCustomControls();
  MoveColRow(col, Row(), true, false);
  InvalidateEditor();
  ColEnter();
}

// With data the name comes from the mapped field; without, from the Selected line at the same
// place, so that a closed grid can still name its columns. The indicator column gives an empty
// name.
std::string TxqCustomDBGrid::GetColumnFieldName(Integer GridCol) const {
  const Integer d = GridCol - FIndicatorOffset;
  if (d < 0) return "";
  if (FDataLink->Active()) {
    TField* f = FDataLink->GetMappedField(d);
    return f ? f->FieldName() : "";
  }
  if (d >= FSelected->Count()) return "";
  Integer pos = 1;
  return GetToken(FSelected->Get(d), "\t", pos);
}

// An unknown name gives the dummy column and not null. A pointer to a real column is good until
// BuildFieldMap next replaces FColumns.
TxqColumn* TxqCustomDBGrid::ColumnByName(const std::string& FieldName) const {
  for (const auto& c : FColumns)
    if (SameText(c->FieldName, FieldName)) return c.get();
  return FDummyColumn.get();
}

TxqColumn* TxqCustomDBGrid::ColumnByIndex(Integer DataCol) const {
  TField* f = GetColumnField(DataCol);
  return f ? ColumnByName(f->FieldName()) : FDummyColumn.get();
}

// Tells what the Selected line says, and only an exact T counts; CanEditModify tests the field's
// own state apart from this.
bool TxqCustomDBGrid::ColumnReadOnly(Integer DataCol) const {
  TField* f = GetColumnField(DataCol);
  return f && GetSelectedEntryPart(FSelected.get(), f->FieldName(), 3) == "T";
}

bool TxqCustomDBGrid::RowLinesVisible() const {
  return FOptions.Contains(dgRowLines) || !FOptions.Contains(dgRowLinesDisableFixed);
}

// Empty base widths tell UpdateColumnWidths to start over from the widths in characters.
void TxqCustomDBGrid::FreeBaseWidths() { FBaseWidths.clear(); }

// Needs the Selected lines, because the resized widths are written back there.
bool TxqCustomDBGrid::ProportionalResizeOn() const {
  return FOptions.Contains(dgProportionalColResize) && !FUseTFields;
}

// ==== layout =========================================================================================

Integer TxqCustomDBGrid::ZeroWidth() {
  // Measures on the paint bitmap, which needs no window; the bitmap's font is left set to the
  // grid's.
  TCanvas* c = FPaintBitmap->Canvas();
  c->SetFont(Font());
  return c->TextWidth("0");
}

Integer TxqCustomDBGrid::FontHeightW(TFont* AFont) {
  TCanvas* c = FPaintBitmap->Canvas();
  c->SetFont(AFont);
  return c->TextHeight("W");
}

// Does nothing while loading, without a window or under FUpdateLock. The lock it raises itself
// makes the calls that its own steps set off return at once.
void TxqCustomDBGrid::LayoutChanged() {
  if (ComponentState().Contains(csLoading) || !HandleAllocated() || FUpdateLock != 0) return;
  ++FUpdateLock;
  struct Lower {
    Byte& L;
    ~Lower() { --L; }
  } lower{FUpdateLock};
  ++FLayoutCount;
  FLaidOutFont = Font()->LogFont();
  FHasLaidOutFont = true;
  FPrevClientWidth = ClientWidth();
  // Keeps ColWidthsChanged from taking the widths set below for a user's drag and writing them
  // back to the column list.
  ++FUpdatingWidths;
  FTitleOffset = 0;
  if (FShowHorzScrollBar && ProportionalResizeOn() && (ScrollBars() == ssHorizontal || ScrollBars() == ssBoth))
    SetShowHorzScrollBar(FShowHorzScrollBar);
  if (FOptions.Contains(dgTitles)) FTitleOffset = 1;
  UpdateRowHeights();
  FIndicatorOffset = FOptions.Contains(dgIndicator) ? 1 : 0;

  // Cleared for a closed data set as well: the column count then comes from the Selected lines.
  FDataLink->ClearFieldMap();
  if (FDataLink->Active()) BuildFieldMap();

  Integer n = FDataLink->FieldCount();
  if (!FUseTFields && n == 0) n = FSelected->Count();
  // The framework grid keeps at least one scrolling column beside the fixed ones.
  if (FIndicatorOffset == 0 && FixedCols() > 0) SetFixedCols(0);
  // 5 columns with an indicator give 6, and no columns give 2. The count is set before FixedCols
  // is raised, which must stay smaller; a fixed column no longer wanted was taken away just
  // before, for the same reason.
  SetColCount(std::max<Integer>(n + FIndicatorOffset, FIndicatorOffset + 1));
  if (FIndicatorOffset > 0) {
    if (FixedCols() < 1) SetFixedCols(1);
    SetColWidths(0, FIndicatorWidth);
    // The current cell must not stay on the indicator.
    if (Col() == 0 && ColCount() > 1) SetCol(1);
  }

  HideCustomControls();
  UpdateRowCount();
  const Integer visible = VisibleRowCount();
  UpdateColumnWidths();
  // New widths can bring or remove the horizontal bar and so change the rows that fit, in which
  // case the count is done over.
  if (VisibleRowCount() != visible) UpdateRowCount();
  RefreshFooter();
  --FUpdatingWidths;

  SyncCurrentRow();
  ResetURLHover();
  Invalidate();
  FPaintOptions->TitleColor = FTitleColor;
  FPaintOptions->FixedColumnColor = FTitleColor;
}

// Maps the visible fields in data set order, or the Selected lines in line order, then makes one
// TxqColumn for each mapped field.
void TxqCustomDBGrid::BuildFieldMap() {
  TDataSet* ds = FDataLink->DataSet();
  if (!ds) return;
  if (FUseTFields) {
    for (Integer i = 0; i < ds->Fields()->Count(); ++i) {
      TField* f = ds->Fields()->Fields(i);
      if (f->Visible()) FDataLink->AddFieldMapping(f->FieldName());
    }
  } else {
    Integer i = 0;
    while (i < FSelected->Count()) {
      Integer pos = 1;
      const std::string name = GetToken(FSelected->Get(i), "\t", pos);
      if (FDataLink->Active() && !ds->FindField(name)) {
        // A line whose field is gone is deleted, not skipped, because line i must stay data column
        // i: UpdateColumnWidths and WriteWidthToSelected use one number for both. i stays put, as
        // the next line has moved into its place.
        FSelected->Delete(i);
        continue;
      }
      FDataLink->AddFieldMapping(name);
      ++i;
    }
  }
  std::vector<std::unique_ptr<TxqColumn>> columns;
  for (Integer i = 0; i < FDataLink->FieldCount(); ++i) {
    const std::string name = FDataLink->GetMappedField(i)->FieldName();
    auto c = std::make_unique<TxqColumn>(this, name);
    // The footer text is carried over from the old column of the same name, so FColumns must stay
    // in place until the loop is done. A column that is new takes the dummy's text.
    c->FFooterValue = ColumnByName(name)->FFooterValue;
    columns.push_back(std::move(c));
  }
  FColumns = std::move(columns);
}

// Turns widths in characters into pixels, sets the tab stops and, when proportional, hands over to
// ResizeColumnsProportionally. Without a data source and data set the widths stay as they are.
void TxqCustomDBGrid::UpdateColumnWidths() {
  TDataSet* ds = FDataLink->DataSet();
  if (!GetDataSource() || !ds) return;
  ++FWidthPassCount;
  const Integer n = FUseTFields ? FDataLink->FieldCount() : FSelected->Count();
  const bool proportional = ProportionalResizeOn();
  bool fillBase = false;
  if (proportional) {
    // With base widths at hand, this pass takes the columns' present pixel widths as the new base;
    // an empty list is filled from the character widths in the loop below instead.
    if (!FBaseWidths.empty()) {
      FBaseWidths.assign(static_cast<size_t>(n + 1), 0);
      for (Integer i = 0; i < n && i + FIndicatorOffset < ColCount(); ++i)
        FBaseWidths[static_cast<size_t>(i)] = static_cast<Word>(ColWidths(i + FIndicatorOffset));
    } else {
      FBaseWidths.assign(static_cast<size_t>(n + 1), 0);
      fillBase = true;
    }
  }
  // A column takes its characters times the width of a 0, plus 4 pixels: 10 characters at 7 pixels
  // make 74.
  const Integer w0 = ZeroWidth();
  ++FUpdatingWidths;
  struct Lower {
    Integer& L;
    ~Lower() { --L; }
  } lower{FUpdatingWidths};
  for (Integer i = 0; i < n; ++i) {
    TField* field = nullptr;
    std::vector<std::string> parts;
    if (FUseTFields) {
      field = FDataLink->GetMappedField(i);
    } else {
      parts = SplitPickLine(FSelected->Get(i));
      field = ds->FindField(Part(parts, 0));
    }
    Integer width;
    if (FUseTFields)
      width = field ? field->DisplayWidth() * w0 + 4 : 64;
    else
      width = StrToInt(Part(parts, 1)) * w0 + 4;
    // A title wider than its data widens the column, unless dgNoLimitColSize is set or the widths
    // are proportional. A ~ in the title breaks it into lines, so for Last~name the wider of the
    // two words counts.
    if (!proportional && FOptions.Contains(dgTitles) && !FOptions.Contains(dgNoLimitColSize)) {
      std::string title;
      if (FUseTFields)
        title = field ? field->DisplayLabel() : "";
      else if (parts.size() > 2)
        title = parts[2];
      else if (field)
        title = field->DisplayLabel();
      TCanvas* c = FPaintBitmap->Canvas();
      c->SetFont(FTitleFont.get());
      Integer widest = 0, pos = 1;
      while (pos > 0) widest = std::max(widest, c->TextWidth(GetToken(title, "~", pos)));
      width = std::max(width, widest + 4);
    }
    const Integer col = i + FIndicatorOffset;
    if (fillBase)
      FBaseWidths[static_cast<size_t>(i)] = static_cast<Word>(width);
    else if (!proportional && col < ColCount())
      SetColWidths(col, width);
    // Tab skips a read-only column, and a calculated one unless EditCalculated is on. With
    // UseTFields parts is empty, so the T of the Selected line plays no role there.
    if (field && col < ColCount())
      SetTabStops(col, !field->ReadOnly() && Part(parts, 3) != "T" && (EditCalculated || !field->Calculated()));
  }
  if (proportional && n > 0) {
    // The first pass only filled the base widths: the columns start at them.
    if (fillBase)
      for (Integer i = 0; i < n && i + FIndicatorOffset < ColCount(); ++i)
        SetColWidths(i + FIndicatorOffset, FBaseWidths[static_cast<size_t>(i)]);
    ResizeColumnsProportionally();
  }
  BuildColumnCache();
  FPrevClientWidth = ClientWidth();
}

// Finds the line by number, so the empty field name is not used; the title, read-only and group
// parts keep their values.
void TxqCustomDBGrid::WriteWidthToSelected(Integer DataCol, Integer Width) {
  if (DataCol < 0 || DataCol >= FSelected->Count()) return;
  SetSelectedEntryPart(FSelected.get(), "", IntToStr(Width), DataCol, 1);
}

// Shares the free width A among the columns by their base widths, T being the sum still to serve.
// With no column being dragged it covers the data columns; during a drag, those right of
// FSizingColumn. A drag on the last column of a group first spreads its change over that group.
void TxqCustomDBGrid::ResizeColumnsProportionally() {
  const Integer dataCols = ColCount() - FIndicatorOffset;
  if (FBaseWidths.empty() || static_cast<Integer>(FBaseWidths.size()) < dataCols || FUseTFields ||
      FSelected->Count() == 0)
    return;
  const Integer L = FOptions.Contains(dgColLines) ? 1 : 0;
  const Integer w0 = std::max<Integer>(ZeroWidth(), 1);
  // The least width is two characters plus the 4 pixels: 18 at 7 a character. The last column in
  // the sharing loop is exempt, as it takes what is left.
  const Integer wmin = 2 * w0 + 4;
  const auto base = [&](Integer GridCol) -> Integer {
    const Integer d = GridCol - FIndicatorOffset;
    return d >= 0 && d < static_cast<Integer>(FBaseWidths.size()) ? FBaseWidths[static_cast<size_t>(d)] : 0;
  };
  Integer S = 0, T = -1;
  if (FSizingColumn < 0) {
    for (Integer j = FIndicatorOffset; j < ColCount(); ++j) T += base(j) + L;
  } else {
    S = FSizingColumn;
    const Integer D = FSizingColumn;
    const std::string group = GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(D), 4);
    if (!group.empty()) {
      // F and G become the ends of the run of neighbours that share the group name; a column of
      // that group further off, with another between, is not part of it.
      Integer F = D, G = D;
      while (F - 1 >= FIndicatorOffset &&
             GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(F - 1), 4) == group)
        --F;
      while (G + 1 < ColCount() && GetSelectedEntryPart(FSelected.get(), GetColumnFieldName(G + 1), 4) == group) ++G;
      if (D == G) {
        // The change is passed on column by column. Take two columns of 50 with lines of 1, the
        // second dragged to 70: the first gets 50 * 122 / 102 = 59, which leaves 11 of the 20, and
        // the second gets 61, together 120.
        Integer delta = ColWidths(D) - FPriorSizingWidth;
        Integer sum = 0;
        for (Integer j = F; j <= G; ++j) sum += (j == G ? FPriorSizingWidth : base(j)) + L;
        ++FUpdatingWidths;
        for (Integer j = F; j <= G && sum > 0; ++j) {
          const Integer b = j == G ? FPriorSizingWidth : base(j);
          const Integer w = std::max(wmin, j == G ? FPriorSizingWidth + delta : b * (sum + delta) / sum);
          SetColWidths(j, w);
          delta += b - w;
          sum -= b;
        }
        --FUpdatingWidths;
      }
    }
    for (Integer j = D + 1; j < ColCount(); ++j) T += base(j) + L;
  }
  // With no width to share out there is nothing to do, and the division below needs T above 0.
  if (T <= 0) return;
  Integer A;
  if (FSizingColumn < 0 && FIndicatorOffset == 0) {
    A = ClientWidth() - 2;
  } else {
    const TRect r = CellRect(S, 0);
    // The width already taken on the left: the indicator with its line, or everything up to the
    // right edge of the dragged column.
    const Integer right = FSizingColumn < 0 ? (FIndicatorOffset ? ColWidths(0) + L : 0) : r.Right;
    A = ClientWidth() - right - 2;
  }
  // Room for the vertical bar is set aside when the client area is nearly as wide as the grid,
  // that is, while the bar takes none.
  if (FShowVertScrollBar && Width() - ClientWidth() <= 9) A -= GetSystemMetrics(SM_CXHTHUMB) + 1;
  ++FUpdatingWidths;
  struct Lower {
    Integer& L;
    ~Lower() { --L; }
  } lower{FUpdatingWidths};
  // Sizing starts at the first data column or, during a drag, at the column after the dragged one.
  const Integer first = S + (FSizingColumn < 0 ? FIndicatorOffset : 1);
  for (Integer j = first; j < ColCount() && T > 0; ++j) {
    Integer width;
    if (j == ColCount() - 1) {
      // The last column takes the rest, so the rounding of the others leaves no gap at the right;
      // it gets 0 when nothing is left.
      width = std::max<Integer>(A, 0);
    } else {
      // With base widths 100 and 100, lines of 1, A 300 and T 201: 101 * 300 / 201 is 150, which
      // holds 20 characters of 7, so the width is 144. That leaves 155 for the last column. Whole
      // characters are used because Selected stores widths that way.
      const Integer w = (base(j) + L) * A / T;
      const Integer chars = (w - 4) / w0;
      width = std::max(wmin, chars * w0 + 4);
    }
    SetColWidths(j, width);
    WriteWidthToSelected(j - FIndicatorOffset, (width - 4) / w0);
    // A and T shrink together, so the next column gets its part of what really remains and the
    // rounding does not pile up.
    A -= width + L;
    T -= base(j) + L;
  }
}

void TxqCustomDBGrid::UpdateRowHeights() {
  // 1. A detail grid open under a row closes before the rows change height.
  if (TControl* b = GetExpandButton()) SetButtonExpanded(b, false);
  const Integer h = FontHeightW(Font());
  const Integer line = RowLinesVisible() ? 1 : 0;
  // A text height of 16 with row lines gives 19; at 150 percent the row is 28 high, the half pixel
  // being cut off.
  const Integer r = h + 2 + line;
  const Integer rowHeight = r * FRowHeightPercent / 100;
  if (rowHeight != DefaultRowHeight()) SetDefaultRowHeight(rowHeight);
  if (FOptions.Contains(dgTitles) && RowCount() > 0) {
    Integer title;
    // In a grid placed inside another grid the title is as high as that many rows plus the lines
    // between: 2 title lines at 19 give 39. FTitleFont is not measured there.
    if (Parent() && dynamic_cast<TCustomGrid*>(Parent()))
      title = FTitleLines * r + FTitleLines - 1;
    else
      title = FontHeightW(FTitleFont.get()) * FTitleLines + 4;
    if (!RowLinesVisible()) ++title;
    // 5. The indicator button sets the least height of the title row.
    if (FOptions.Contains(dgIndicator) && FIndicatorButton)
      title = std::max(title, FIndicatorButton->Height()) + (RowLinesVisible() ? -1 : 1);
    SetRowHeights(0, title);
  }
}

// Takes the rows back to the floor that SetRowHeightPercent stored, undoing a greater height.
void TxqCustomDBGrid::RestoreRowHeightPercent() {
  FRowHeightPercent = FMinRowHeightPercent;
  LayoutChanged();
}

void TxqCustomDBGrid::SetRowOffset(Integer N) {
  // An odd shift flips the parity, so that a record keeps its side of the alternation as it moves:
  // 3 to 4 flips, 2 to 4 does not. Comparing with 0 holds for negative offsets too, whose
  // remainder is -1.
  if ((N % 2 != 0) != (FRowOffset % 2 != 0)) FAlternatingParity = !FAlternatingParity;
  FRowOffset = N;
}

void TxqCustomDBGrid::ColWidthsChanged() {
  TCustomGrid::ColWidthsChanged();
  // A user resize writes every width back (in characters) to the column list or the fields.
  if (FUpdatingWidths > 0 || FUpdateLock > 0 || !WriteBackWidths || !FDataLink->Active() || !HandleAllocated())
    return;
  {
    // SetDisplayWidth may call LayoutChanged, which would set the columns anew while they are
    // still being read; the lock holds it off until the call at the end.
    ++FUpdateLock;
    struct Lower {
      Byte& L;
      ~Lower() { --L; }
    } lower{FUpdateLock};
    const Integer z = std::max<Integer>(ZeroWidth(), 1);
    // The reverse of characters times z plus 4. At z 7 nothing is added, and 74 pixels give 10.
    // Wider characters are rounded up a little: at z 10 two pixels are added, so 102 to 111 pixels
    // count as 10 characters.
    const auto chars = [&](Integer Pixels) { return (Pixels - 4 + std::max<Integer>(0, z / 2 - 3)) / z; };
    const Integer n = ColCount() - FIndicatorOffset;
    if (FUseTFields) {
      for (Integer d = 0; d < n; ++d)
        if (TField* f = GetColumnField(d)) f->SetDisplayWidth(chars(ColWidths(d + FIndicatorOffset)));
    } else {
      for (Integer d = 0; d < n && d < FSelected->Count(); ++d) {
        // The line is split and put together again with just the width replaced; a missing
        // read-only part becomes F.
        const std::vector<std::string> parts = SplitPickLine(FSelected->Get(d));
        FSelected->Put(d, FormatSelectedLine(Part(parts, 0), IntToStr(chars(ColWidths(d + FIndicatorOffset))),
                                             Part(parts, 2), Part(parts, 3), Part(parts, 4)));
      }
    }
    NotifyFormDesigner(this);
  }
  // Runs after the lock is lowered; under it the call would do nothing.
  LayoutChanged();
}

// ==== editing hooks ==================================================================================

std::string TxqCustomDBGrid::GetEditText(Integer ACol, Integer ARow) {
  (void)ARow;
  // Emptied first, so that a closed link or a column without a field does not show the text of the
  // cell edited before.
  FEditText.clear();
  if (FDataLink->Active())
    if (TField* f = GetColumnField(ACol - FIndicatorOffset)) FEditText = f->Text();
  return FEditText;
}

void TxqCustomDBGrid::SetEditText(Integer ACol, Integer ARow, const std::string& Value) {
  (void)ACol;
  (void)ARow;
  // Nothing reaches the field here: the text waits for UpdateData, which calls StoreEditText.
  FEditText = Value;
}

std::string TxqCustomDBGrid::GetEditMask(Integer ACol, Integer ARow) {
  (void)ARow;
  if (FDataLink->Active())
    if (TField* f = GetColumnField(ACol - FIndicatorOffset)) return f->EditMask();
  return "";
}

// A result of 0 means no limit. String fields give their size; the other types leave the length to
// their own conversion.
Integer TxqCustomDBGrid::GetEditLimit() {
  TField* f = GetSelectedField();
  return f && f->DataType() == ftString ? f->Size() : 0;
}

bool TxqCustomDBGrid::CanEditAcceptKey(char Key) {
  TField* f = GetSelectedField();
  return FDataLink->Active() && FDataLink->FieldCount() > 0 && f && f->IsValidChar(Key);
}

bool TxqCustomDBGrid::CanEditModify() {
  TDataSet* ds = FDataLink->DataSet();
  // Bof and Eof together mean an empty data set, where typing would begin a new record; without
  // dgAllowInsert the key is refused. An insert already begun is not in dsBrowse and passes this
  // test.
  if (GetDataSource() && ds && !KeyOptions.Contains(dgAllowInsert) && ds->Bof() && ds->Eof() &&
      GetDataSource()->State() == dsBrowse)
    return false;
  if (ReadOnly || !FDataLink->Active() || FDataLink->ReadOnly() || FDataLink->FieldCount() == 0) return false;
  TField* f = GetSelectedField();
  if (!f) return false;
  // A calculated or lookup field may report that it cannot be modified; EditCalculated lets it
  // through unless it is marked read-only.
  if (!f->CanModify() && !(EditCalculated && (f->Calculated() || f->Lookup()) && !f->ReadOnly())) return false;
  if (ColumnReadOnly(GetCurrentDataColumn())) return false;
  bool editing = false;
  try {
    // Comes after the plain tests because it has an effect: it may put the record into edit state,
    // which a refused key must not do.
    editing = FDataLink->Edit();
  } catch (const Exception& E) {
    // Another program holds the row (or the data set refuses): the key is refused, the next one
    // tries again, and the user is told why (by the owner's handler when it takes the case).
    if (!(OnEditFailed && OnEditFailed(this, E))) MessageDlg(E.Message, mtWarning, TMsgDlgButtons{mbOK}, 0);
    return false;
  }
  // Without this mark UpdateData would take the typed text for unchanged and not store it.
  if (editing) FDataLink->MarkModified();
  return editing;
}

// Goes through the link, which sets FInUpdateData around the store and clears FModified after it;
// calling StoreEditText directly would skip both.
void TxqCustomDBGrid::CommitEdit() { FDataLink->UpdateData(); }

void TxqCustomDBGrid::DoValidationError(TField* Field) { LibraryIntl()->DoValidationError(this, Field); }

void TxqCustomDBGrid::StoreEditText() {
  TDataSet* ds = FDataLink->DataSet();
  // 1. A picture mask the text fails: report it and write nothing.
  if (auto* editor = InplaceEditor(); editor && FDataLink->Modified() && ds)
    if (auto* pictured = dynamic_cast<TxqInplaceEdit*>(editor))
      if (IxqPictureSettings* pic = pictured->Picture(); pic && pictured->HasPictureMask()) {
        // AllowInvalidExit turns the refusal off: the text then goes on to the conversions below
        // though it fails the mask.
        const std::string mask = pic->PictureMask();
        if (!IsTextValidForMask(mask, editor->Text()) && !pic->AllowInvalidExit()) {
          // Tells UpdateData that this return was a refusal, so that it keeps FModified.
          FStoreWroteNothing = true;
          TField* f = GetSelectedField();
          // A handler found for the data set takes the place of the default report.
          if (TxqInvalidValueEvent handler = GetOnInvalidValueEvent(ds))
            handler(ds, f);
          else
            DoValidationError(f);
          return;
        }
      }
  if (FDataLink->FieldCount() == 0) return;
  TField* field = GetSelectedField();
  if (!field) return;
  // A copy, since writing the field notifies the grid, and GetEditText may refill FEditText
  // meanwhile.
  const std::string text = FEditText;
  // 3. A date alone, read by the library's scanner (two-digit years by the epoch).
  if (field->InheritsFrom("TDateTimeField") && IsValidDateText(text)) {
    TDateTime date = 0;
    if (ScanDateText(text, date)) field->SetAsDateTime(date);
    return;
  }
  // 4. A formatted number.
  const bool isFloat = field->DataType() == ftFloat || field->DataType() == ftCurrency || field->DataType() == ftBCD;
  const bool isInteger = field->DataType() == ftInteger || field->DataType() == ftSmallint ||
                         field->DataType() == ftWord || field->DataType() == ftAutoInc;
  // An empty text is no number; it goes to the field's own conversion at the end.
  if ((isFloat || isInteger) && !text.empty()) {
    auto* numeric = dynamic_cast<TNumericField*>(field);
    const std::string format = numeric ? numeric->DisplayFormat() : "";
    Extended value = 0;
    // Without a display format, or when the parse fails, the text falls through to the field's own
    // conversion.
    if (!format.empty() && ParseFormattedFloat(text, value, format)) {
      // Whole-number fields take the nearest value, halves going away from zero: 2.5 is stored as
      // 3.
      if (isFloat)
        field->SetAsFloat(static_cast<double>(value));
      else
        field->SetAsInteger(static_cast<Integer>(std::llround(static_cast<double>(value))));
      return;
    }
  }
  // 5. The field's own conversion (raises on bad input; the text stays in the editor).
  field->SetText(text);
}

// ==== in-place editor ================================================================================

TInplaceEdit* TxqCustomDBGrid::CreateEditor() {
  // Handed back as a plain pointer with the grid as its owner. It takes the present word-wrap
  // setting, and SetOptions passes later changes on to it.
  auto* editor = new TxqInplaceEdit(this);
  editor->SetWordWrap(FOptions.Contains(dgWordWrap));
  return editor;
}
