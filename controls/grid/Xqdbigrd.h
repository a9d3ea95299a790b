// The core of every data grid of the library: TxqCustomDBGrid, a view of a data set over the
// framework's base grid (one fixed title row, an optional indicator column, one data column per
// mapped field, the data link's buffered window of records as rows), with its data link
// TxqGridDataLink, its column objects TxqColumn, the cell hint window and the unit state shared by
// all grids (indicator images, the thread keyboard hook).
//
// The unit is split by concern:
//   Xqdbigrd.cpp         data link, shared images and hook, construction, column model, editing hooks
//   XqdbigrdPaint.cpp    the painting pass, cell drawing, lines, titles, pad area and footer
//   XqdbigrdRecords.cpp  records, row count, scrolling, focus entry and exit, sizing
//   XqdbigrdInput.cpp    keyboard navigation, Tab and Enter, Insert, Delete, Escape, F2
//
// The column list `Selected`: one line per column, "FieldName TAB DisplayWidth TAB Title TAB
// ReadOnly [TAB Group]". A column is DisplayWidth x (width of "0" in the grid font) + 4 pixels wide;
// "~" separates title lines; "T" makes a column read-only; adjacent columns of one group share a
// group header. Every write of a line goes through one writer (WriteSelectedLine), which writes the
// group part only when it is not empty.
//
// Painting: every layer of a paint goes into the grid's own paint bitmap, which is copied to the
// screen once at the end. While cells are drawn the grid's Canvas brush and font and its Font colour
// are the cell's: an OnCalcCellColors handler may write them instead of its arguments. A change of
// the grid font's colour alone never re-lays the grid out nor schedules another paint.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/common/Xqtypes.h"
#include "controls/common/xqpaintoptions.h"
#include "framework/db/DataSet.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/Hints.h"

class TStringList;
class TCustomImageList;
class TxqCustomDBGrid;
class TxqColumn;

enum TxqGridLineStyle { glsSingle, gls3D, glsDynamic };
enum TxqPadColumnStyle { pcsPlain, pcsPadHeader, pcsPadHeaderAndData };
enum TIndicatorColorType { icBlack, icYellow };

struct TxqTitleImageAttributes {
  Integer ImageIndex = -1;
  TAlignment Alignment = taRightJustify;
  Integer Margin = 3;
};

using TxqDrawDataCellEvent = std::function<void(TObject* Sender, const TRect& Rect, TField* Field,
                                                TGridDrawState State)>;
using TCalcCellColorsEvent = std::function<void(TObject* Sender, TField* Field, TGridDrawState State,
                                                bool Highlight, TFont* AFont, TBrush* ABrush)>;
using TCalcTitleAttributesEvent = std::function<void(TObject* Sender, const std::string& AFieldName, TFont* AFont,
                                                     TBrush* ABrush, TAlignment& ATitleAlignment)>;
using TxqDrawTitleCellEvent = std::function<void(TObject* Sender, TCanvas* Canvas, TField* Field, const TRect& Rect,
                                                 bool& DefaultDrawing)>;
using TxqDrawGroupHeaderCellEvent = std::function<void(TObject* Sender, TCanvas* Canvas,
                                                       const std::string& GroupHeaderName, const TRect& Rect,
                                                       bool& DefaultDrawing)>;
using TxqCalcTitleImageEvent = std::function<void(TObject* Sender, TField* Field,
                                                  TxqTitleImageAttributes& TitleImageAttributes)>;
using TDrawFooterCellEvent = std::function<void(TObject* Sender, TCanvas* Canvas, const TRect& FooterCellRect,
                                                TField* Field, const std::string& FooterText,
                                                bool& DefaultDrawing)>;
using TTitleButtonClickEvent = std::function<void(TObject* Sender, const std::string& AFieldName)>;
using TxqLeftColChangedEvent = std::function<void(TObject* Sender, Integer NewLeftCol)>;
using TxqFieldChangedEvent = std::function<void(TObject* Sender, TField* Field)>;
using TxqCheckValueEvent = std::function<void(TObject* Sender, bool PassedPictureCheck)>;
using TxqCreateGridHintWindowEvent =
    std::function<void(TObject* Sender, THintWindow* HintWindow, TField* AField, const TRect& R, bool& WordWrap,
                       Integer& MaxWidth, Integer& MaxHeight, bool& DoDefault)>;
// The record could not be put into edit for a key typed into a cell (E says why). True when the
// handler has dealt with it (told the user); false leaves the grid's own warning with E's text.
using TxqEditFailedEvent = std::function<bool(TObject* Sender, const Exception& E)>;
// A data-set step the user's input started failed (E says why): a key, a click, the wheel or the
// scroll bar could not post the row the cursor would leave (a full disk, a folder that cannot be
// reached) or read the row it would go to. True when the handler has dealt with it (told the
// user, or knows the user was told already); false leaves the grid's own warning with E's text.
using TxqInputFailedEvent = std::function<bool(TObject* Sender, const Exception& E)>;
using TxqGridURLOpenEvent = std::function<void(TObject* Sender, std::string& URLLink, TField* Field, bool& UseDefault)>;

// ---- line colours -------------------------------------------------------------------------------
// Colours of the grid lines; OnChange fires only on a real change.
class TxqGridLineColors : public TPersistent {
  FW_CLASS(TxqGridLineColors, TPersistent)
 public:
  void Assign(TPersistent* Source) override;
  TColor DataColor() const { return FDataColor; }
  void SetDataColor(TColor Value) { Set(FDataColor, Value); }
  TColor HighlightColor() const { return FHighlightColor; }
  void SetHighlightColor(TColor Value) { Set(FHighlightColor, Value); }
  TColor ShadowColor() const { return FShadowColor; }
  void SetShadowColor(TColor Value) { Set(FShadowColor, Value); }
  TColor FixedColor() const { return FFixedColor; }
  void SetFixedColor(TColor Value) { Set(FFixedColor, Value); }
  TNotifyEvent OnChange;

 private:
  void Set(TColor& Field, TColor Value);
  TColor FDataColor = clSilver;
  TColor FHighlightColor = clBtnHighlight;
  TColor FShadowColor = clBtnShadow;
  TColor FFixedColor = clBlack;
};

// ---- data link ----------------------------------------------------------------------------------
class TxqGridDataLink : public TDataLink {
  FW_CLASS(TxqGridDataLink, TDataLink)
 public:
  explicit TxqGridDataLink(TxqCustomDBGrid* AGrid);
  ~TxqGridDataLink() override;

  // Appends the field to the map; false, with nothing appended, when the data set lacks it.
  // EInvalidGridOperation past 16380 entries.
  bool AddFieldMapping(const std::string& FieldName);
  void ClearFieldMap();
  TField* GetMappedField(Integer Index) const;
  bool UsesDefaultFields() const;
  void MarkModified() { FModified = true; }
  // Escape: throws typed text away, or asks before cancelling a modified record.
  void RevertEdit();
  Integer FieldCount() const { return FFieldCount; }
  Integer FieldMapSize() const { return FFieldMapSize; }
  bool Modified() const { return FModified; }
  bool InUpdateData() const { return FInUpdateData; }
  // The link's own data-set moves, as the framework's link gives them.
  using TDataLink::ActiveRecord;
  using TDataLink::SetActiveRecord;
  Integer MoveBy(Integer Distance);

 protected:
  void ActiveChanged() override;
  void DataSetChanged() override;
  void DataSetScrolled(Integer Distance) override;
  void EditingChanged() override;
  void FocusControl(TField** Field) override;
  void LayoutChanged() override;
  void RecordChanged(TField* Field) override;
  void UpdateData() override;

 private:
  friend class TxqCustomDBGrid;
  TxqCustomDBGrid* FGrid;
  Integer FFieldCount = 0;
  Integer FFieldMapSize = 0;
  bool FModified = false;
  bool FInUpdateData = false;
  std::unique_ptr<Integer[]> FFieldMap;
};

// ---- hint window ---------------------------------------------------------------------------------
class TxqGridHintWindow : public THintWindow {
  FW_CLASS(TxqGridHintWindow, THintWindow)
 public:
  explicit TxqGridHintWindow(TComponent* AOwner) : THintWindow(AOwner) {}
  TField* Field = nullptr;
  bool WordWrap = false;
  TAlignment Alignment = taLeftJustify;

 protected:
  void Paint() override;
};

// ---- columns -------------------------------------------------------------------------------------
class TxqColumn : public TObject {
  FW_CLASS(TxqColumn, TObject)
 public:
  TxqColumn(TxqCustomDBGrid* AGrid, const std::string& AFieldName) : FieldName(AFieldName), Grid(AGrid) {}
  std::string FieldName;
  TxqCustomDBGrid* Grid;
  const std::string& FooterValue() const { return FFooterValue; }
  void SetFooterValue(const std::string& Text);
  Integer GetDisplayWidth() const;
  void SetDisplayWidth(Integer N);
  std::string GetDisplayLabel() const;
  bool GetReadOnly() const;
  std::string GetGroupName() const;
  bool IsDummy() const;

 private:
  friend class TxqCustomDBGrid;
  std::string FFooterValue;
};

class TxqCacheColInfoItem : public TObject {
  FW_CLASS(TxqCacheColInfoItem, TObject)
 public:
  TWinControl* Control = nullptr;
  std::string ControlType;
  std::string Params;
  bool PaintAlways = false;
  bool WhiteBackground = true;
};

// The parts of a Selected line: 0 field name, 1 width, 2 title, 3 read-only, 4 group. The line is
// found by FieldName ignoring case, or given by LineIndex (-1: search). A missing line reads empty;
// writing to a missing line does nothing.
std::string GetSelectedEntryPart(TStrings* List, const std::string& FieldName, Integer Part);
void SetSelectedEntryPart(TStrings* List, const std::string& FieldName, const std::string& Value,
                          Integer LineIndex, Integer Part);
// The one writer of a Selected line: field, width, title, read-only ("F" when missing) and the
// group only when not empty.
std::string FormatSelectedLine(const std::string& FieldName, const std::string& Width, const std::string& Title,
                               const std::string& ReadOnly, const std::string& Group);

// ---- unit state ----------------------------------------------------------------------------------
void AcquireGridImages();
void ReleaseGridImages();
// Live grids (the shared images exist while above 0).
Integer GridImagesReferenceCount();
// The five indicator images (arrow, edit, insert, multi-select mark, multi-select arrow); nil while
// no grid lives.
TBitmap* GridIndicatorImage(Integer Index);
// The two title arrows of a column drag (0 right, 1 left); nil while no grid lives.
TBitmap* GridTitleArrowImage(Integer Index);
// The raster operation of a "Bitmap" cell's copy mode ("Source Copy", "Merge Paint" ...); any other
// name copies.
DWORD RasterOpFromName(const std::string& Name);
[[noreturn]] void RaiseInvalidGridOperation(const std::string& Message);
LRESULT GridKeyboardHookProc(Integer Code, WPARAM Key, LPARAM Flags);
bool GridKeyboardHookInstalled();
void InstallGridKeyboardHook();
void RemoveGridKeyboardHook();
bool IsCaretAtStart(TWinControl* Edit);
bool IsCaretAtEnd(TWinControl* Edit);

// ---- indicator button ----------------------------------------------------------------------------
// The corner button over a grid's indicator column: placed on a data grid it becomes the grid's
// IndicatorButton, and the indicator column takes its width less 1.
class TxqIButton : public TSpeedButton {
  FW_CLASS(TxqIButton, TSpeedButton)
 public:
  explicit TxqIButton(TComponent* AOwner) : TSpeedButton(AOwner) {}
  // Left and Top are at most 0; a new size re-lays the grid out.
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;

 protected:
  void Loaded() override;
};

// ---- in-place editor ------------------------------------------------------------------------------
// The grid's cell editor: the framework's editor checking each typed character against the field's
// picture mask (literals filled in automatically, each check reported through the grid's
// OnCheckValue), handing Enter (with dgEnterToTab) and Ctrl+Delete to the grid, and wrapping words
// with dgWordWrap (never in a link column).
class TxqInplaceEdit : public TInplaceEdit {
  FW_CLASS(TxqInplaceEdit, TInplaceEdit)
 public:
  explicit TxqInplaceEdit(TComponent* AOwner);
  ~TxqInplaceEdit() override;
  IxqPictureSettings* Picture() const { return FPicture.get(); }
  // The editor has a picture mask: the field's mask applies and is not empty.
  bool HasPictureMask() const;
  // True without a mask or when Text matches it completely; fires the grid's OnCheckValue.
  bool CheckValue(const std::string& Text);
  void UpdateContents() override;
  void WMSetFocus(TMessage& M) override;
  void WMPaste(TMessage& M) override;
  // The formatting rectangle follows a new font: 2 pixels in without a border (none with one), to
  // the client width - 1 and the client height.
  void CMFontChanged(TMessage& M) override;

 protected:
  // The window is multi-line without a border or with word wrap (so the formatting rectangle
  // applies); it scrolls vertically and wraps only with word wrap, and never wants Enter.
  void CreateParams(TCreateParams& Params) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 private:
  TxqCustomDBGrid* DBGrid() const;
  void LoadPictureMask();
  std::unique_ptr<IxqPictureSettings> FPicture;
  bool FMaskEnabled = false;
};

// ---- the grid ------------------------------------------------------------------------------------
class TxqCustomDBGrid : public TCustomGrid, public IxqDBGridView {
  FW_CLASS(TxqCustomDBGrid, TCustomGrid)
 public:
  explicit TxqCustomDBGrid(TComponent* AOwner);
  ~TxqCustomDBGrid() override;

  // ---- published state ----
  TNotifyEvent OnBeforePaint;
  bool ShowHorzScrollBar() const { return FShowHorzScrollBar; }
  void SetShowHorzScrollBar(bool Value);
  bool ShowVertScrollBar() const { return FShowVertScrollBar; }
  void SetShowVertScrollBar(bool Value);
  TStringList* Selected() const { return FSelected.get(); }
  void SetSelected(TStrings* Value);
  TxqGridLineColors* LineColors() const { return FLineColors.get(); }
  TFont* TitleFont() const { return FTitleFont.get(); }
  void SetTitleFont(TFont* Value);
  TColor TitleColor() const { return FTitleColor; }
  void SetTitleColor(TColor Value);
  TColor FooterColor() const { return FFooterColor; }
  void SetFooterColor(TColor Value);
  TColor FooterCellColor() const { return FFooterCellColor; }
  void SetFooterCellColor(TColor Value);
  Integer FooterHeight() const { return FFooterHeight; }
  void SetFooterHeight(Integer Value);
  bool ReadOnly = false;
  TxqDBGridOptions Options() const override { return FOptions; }
  void SetOptions(TxqDBGridOptions Value);
  TxqDBGridKeyOptions KeyOptions{dgAllowDelete, dgAllowInsert};
  bool DefaultDrawing() const { return FDefaultDrawing; }
  void SetDefaultDrawing(bool Value) { FDefaultDrawing = Value; }
  TNotifyEvent OnColEnter, OnColExit;
  TxqDrawDataCellEvent OnDrawDataCell;
  TCalcCellColorsEvent OnCalcCellColors;
  TCalcTitleAttributesEvent OnCalcTitleAttributes;
  TxqDrawTitleCellEvent OnDrawTitleCell;
  TxqDrawGroupHeaderCellEvent OnDrawGroupHeaderCell;
  TxqCalcTitleImageEvent OnCalcTitleImage;
  TTitleButtonClickEvent OnTitleButtonClick;
  TxqCheckValueEvent OnCheckValue;
  TNotifyEvent OnTopRowChanged, OnRowChanged, OnCellChanged;
  TxqEditFailedEvent OnEditFailed;
  TxqInputFailedEvent OnInputFailed;
  // A paste into the cell editor, Text what it would put in place of the selection: false refuses
  // it whole (the handler tells the user why).
  std::function<bool(TObject* Sender, const std::string& Text)> OnEditPaste;
  TxqLeftColChangedEvent OnLeftColChanged;
  TIndicatorColorType IndicatorColor() const { return FIndicatorColor; }
  void SetIndicatorColor(TIndicatorColorType Value);
  TColor IndicatorIconColor() const { return FIndicatorIconColor; }
  void SetIndicatorIconColor(TColor Value);
  TAlignment TitleAlignment() const { return FTitleAlignment; }
  void SetTitleAlignment(TAlignment Value);
  Integer RowHeightPercent() const override { return FRowHeightPercent; }
  void SetRowHeightPercent(Integer Value) override;
  Integer TitleLines() const { return FTitleLines; }
  void SetTitleLines(Integer Value);
  bool TitleButtons() const { return FTitleButtons; }
  void SetTitleButtons(bool Value);
  bool EditCalculated = false;
  bool UseTFields() const { return FUseTFields; }
  void SetUseTFields(bool Value);
  TNotifyEvent OnUpdateFooter;
  TDrawFooterCellEvent OnDrawFooterCell;
  TxqFieldChangedEvent OnFieldChanged;
  bool HideAllLines() const { return FHideAllLines; }
  void SetHideAllLines(bool Value);
  TxqMultiSelectOptions MultiSelectOptions;
  Integer DragVertOffset = 15;
  TStringList* ControlType() const { return FControlType.get(); }
  void SetControlType(TStrings* Value);
  bool ControlInfoInDataset = true;
  TStringList* PictureMasks() const { return FPictureMasks.get(); }
  void SetPictureMasks(TStrings* Value);
  bool PictureMaskFromDataSet = true;
  TxqPadColumnStyle PadColumnStyle() const { return FPadColumnStyle; }
  void SetPadColumnStyle(TxqPadColumnStyle Value);
  TxqEditControlOptions EditControlOptions{ecoSearchOwnerForm};
  TxqGridPaintOptions* PaintOptions() const override { return FPaintOptions.get(); }
  TxqGridLineStyle LineStyle() const { return FLineStyle; }
  void SetLineStyle(TxqGridLineStyle Value);

  // ---- data ----
  TDataSource* GetDataSource() const override;
  void SetDataSource(TDataSource* Value);
  TxqGridDataLink* DataLink() const override { return FDataLink.get(); }
  bool IsDataActive() const;

  // ---- columns and fields (data column = grid column - indicator offset) ----
  Integer TitleOffset() const override { return FTitleOffset; }
  Integer IndicatorOffset() const { return FIndicatorOffset; }
  Integer GetMappedFieldCount() const;
  TField* GetColumnField(Integer DataCol) const;
  TField* FieldAtDataColumn(Integer DataCol) const;
  Integer GetCurrentDataColumn() const { return Col() - FIndicatorOffset; }
  TField* GetSelectedField() const;
  void SetSelectedField(TField* Field);
  void SelectDataColumn(Integer DataCol);
  std::string GetColumnFieldName(Integer GridCol) const;
  TxqColumn* ColumnByName(const std::string& FieldName) const;
  TxqColumn* ColumnByIndex(Integer DataCol) const;
  Integer GetColWidth(Integer GridCol) const { return ColWidths(GridCol); }
  bool RowLinesVisible() const override;
  bool IndicatorShown() const { return FOptions.Contains(dgIndicator); }
  void FreeBaseWidths();
  const std::vector<Word>& BaseWidths() const { return FBaseWidths; }
  std::string EditTextValue() const { return FEditText; }

  // ---- layout ----
  virtual void LayoutChanged();
  virtual void BuildFieldMap();
  virtual void UpdateColumnWidths();
  virtual void ResizeColumnsProportionally();
  virtual bool ProportionalResizeOn() const;
  virtual void UpdateRowHeights();
  void RestoreRowHeightPercent() override;
  Integer MinRowHeightPercent() const override { return FMinRowHeightPercent; }
  void SetRowOffset(Integer N) override;
  Integer RowOffset() const override { return FRowOffset; }
  bool Expanding() const override { return FSkipHideControls; }
  void SetExpanding(bool Value) override { FSkipHideControls = Value; }
  Integer FixedColCount() const override { return FixedCols(); }
  Integer GetRowCount() const override { return RowCount(); }
  Integer GetCurrentDataRow() const override { return Row() - FTitleOffset; }
  bool AlternatingParity() const { return FAlternatingParity; }
  // How many times the layout ran and the column widths were computed (cheap counters the tests and
  // the benchmark read to prove that painting and refreshing do not re-lay out).
  Integer LayoutCount() const { return FLayoutCount; }
  Integer WidthPassCount() const { return FWidthPassCount; }

  // ---- records, scrolling, focus ----
  virtual void LinkActive(bool Active);
  virtual void DataChanged();
  // Opt-in: a data change repaints only the visible rows whose values changed, and nothing when
  // none did, instead of the whole grid. A grid whose colour events read more than the row's own
  // values names that state in PaintStateKey: when the key changes the whole grid is repainted.
  bool RepaintChangedRowsOnly() const { return FRepaintChangedRowsOnly; }
  void SetRepaintChangedRowsOnly(bool Value);
  std::function<std::string()> PaintStateKey;
  virtual void Scroll(Integer Distance);
  void UpdateRowCount() override;
  void SyncCurrentRow();
  void UpdateVertScrollBar();
  virtual void DetectRowChange();
  virtual void RefreshFooter();
  void InvalidateIndicatorCell();
  void InvalidateRecordCells(TField* Field);
  void NotifyFieldChanged(TField* Field);
  bool TakeFocus();
  virtual bool CanEdit() const;
  virtual void ShowEditorIfWritable();
  // The grid has the focus (between its CM_ENTER and CM_EXIT; a control over a cell keeps it).
  bool GridFocused() const override { return FFocused; }
  bool ShrinkToFitRows() override;
  Integer TotalColumnWidth();
  bool HasHorzOverflow();
  bool AcquireFocus = true;
  bool WriteBackWidths = true;
  // While set, a data change leaves the controls placed over cells where they are (a cell control
  // putting the record into edit, an expand button).
  bool SkipHideControls() const { return FSkipHideControls; }
  void SetSkipHideControls(bool Value) { FSkipHideControls = Value; }

  // ---- input ----
  Integer DataColumnCount() const;
  // Makes data column Index current: posts the pending text, fires the column events.
  void ChangeDataColumn(Integer Index);
  // Scrolls sideways until grid column ACol shows in full (nothing when it does).
  void ScrollColumnIntoView(Integer ACol);
  // After a column change moved the first scrolling column from OldLeftCol: the full-height strip,
  // one pixel wide, that the change repaints besides what the scroll uncovered (client coordinates;
  // empty for none). The columns passed over, with their lines, are the scrolled width w (negative
  // forward), taken only when it fits the scrolling area: left to right only after a scroll back,
  // at the end of the fixed columns + w; right to left w from the client area's left edge the other
  // way, so only a forward scroll meets the window.
  TRect ColumnScrollSeam(Integer OldLeftCol);
  void NextRow();
  void PriorRow();
  void TabMove(bool Forward);
  // Ctrl+Delete: the record, after the confirmation with dgConfirmDelete.
  void DeleteCurrentRecord();
  // Opens a link cell's target: "MailTo:" goes before a bare mail address, and the shell opens
  // only web and mail links.
  void OpenURLLink(std::string Link, TField* Field);
  // A title is being dragged (inside the press that started it).
  bool DraggingColumn() const { return FDragging; }
  // The title pressed as a button (grid column, -1 when none) and whether its group header was hit.
  Integer ClickedTitleColumn() const { return FClickedTitleCol; }
  bool ClickedGroupTitle() const { return FClickedGroupTitle; }
  void ClearTitleClick();
  TxqGridURLOpenEvent OnURLOpen;
  // Range selection by mouse (msoShiftSelect): a click with Shift or Ctrl (or any click with
  // msoAutoUnselect) turns it on and makes the clicked record the anchor, unless the selection made
  // during that press set a new anchor itself (SetRangeAnchor). The published grid selects from the
  // anchor to a Shift-clicked record and ends the range selection.
  bool RangeSelecting() const { return FRangeSelecting; }
  void SetRangeSelecting(bool Value) { FRangeSelecting = Value; }
  const TBookmark& RangeAnchor() const { return FRangeAnchor; }
  void SetRangeAnchor(const TBookmark& Value);

  // ---- editing ----
  // Where the editor's picture masks come from: the data set when PictureMaskFromDataSet is set
  // and it publishes PictureMasks, else the grid itself.
  TComponent* GetPictureMaskOwner();
  virtual void StoreEditText();
  virtual void CommitEdit();
  virtual void DoValidationError(TField* Field);

  // ---- painting ----
  TCanvas* GetPaintCanvas();
  // The picture of the dragged title(s) while a column drag runs, else nil.
  TBitmap* DragImage() const { return FDragImage.get(); }
  TBitmap* PaintBitmap() const { return FPaintBitmap.get(); }
  void GetCellRect(Integer ACol, Integer ARow, TRect& R) override;
  void GetFooterRect(TRect& R);
  Integer GetFooterExtent();
  TGridCoord CellFromPoint(Integer X, Integer Y);
  void DisableRedraw() override;
  void EnableRedraw(bool Repaint) override;
  void InvalidateCurrentRow();
  TColor GetHighlightColor() const;
  virtual bool IsCellHighlighted(Integer DataCol, Integer DataRow, TGridDrawState State, const std::string& Text);
  virtual bool CalcCellColors(TField* Field, TGridDrawState State, TBrush* Brush, TFont* Font, bool Highlight);
  void GetTitleRect(Integer ACol, Integer ARow, TRect& R);
  // The part of a title a press at height Y hits: a group's whole span from its header half, the
  // column's own lower half below it, else the title cell; empty without titles.
  void GetTitleHitRect(Integer ACol, TRect& R, Integer Y);
  void GetGroupHeaderRect(Integer ACol, Integer ARow, TRect& R, bool VisibleOnly, Integer& LastCol, Integer& FirstCol);
  void SplitURLLink(const std::string& Value, std::string& Display, std::string& Link) const;
  virtual void GetControlInfo(const std::string& FieldName, std::string& TypeName, std::string& Params);
  TStrings* GetControlTypeList();
  virtual void BuildColumnCache();
  TxqCacheColInfoItem* ColumnCache(Integer GridCol) const;
  // The control named in a control-type line: on the owner form (ecoSearchOwnerForm) or the parent
  // form; "A.B" is B on frame A or on the data set's owner. Nil unless a windowed control.
  TWinControl* FindEditControl(const std::string& Name);
  // The cell being drawn (data row, data column) while a cell handler runs.
  Integer DrawingDataRow() const { return FDrawRow; }
  Integer DrawingDataCol() const { return FDrawCol; }
  // Rectangles of the last paint that reached the screen (client coordinates).
  const TRect& LastFlushedRect() const { return FLastFlushRect; }
  // Data and title cells drawn by the last paint.
  Integer CellsDrawnLastPaint() const { return FCellsDrawn; }
  void Invalidate() override;
  // A change of the vertical bar (every record move) repaints the bars only, not the cells.
  void ScrollBarsChanged(bool Redraw) override;
  TRect GetClientRect() const override;

  // ---- link hover and cell hints ----
  TxqCreateGridHintWindowEvent OnCreateHintWindow;
  // The link cell under the mouse (-1, -1 when none).
  TGridCoord HoveredLinkCell() const { return FLinkHover; }
  // Ends a link hover: the default cursor, the hovered cell repainted and forgotten.
  void ResetURLHover();
  // The cell hint showing now (nil when none) and the ticks it has shown for.
  THintWindow* CellHint() const { return FHintWindow; }
  Integer HintTicks() const { return FHintTicks; }
  virtual void HideCellHint();
  virtual THintWindow* CreateCellHint(TField* Field);
  virtual void DoCreateHintWindow(THintWindow* HintWindow, TField* Field, const TRect& R, bool& WordWrap,
                                  Integer& MaxWidth, Integer& MaxHeight, bool& DoDefault);
  void HintTimerTick();

  // ---- images ----
  // Images of "ImageIndex" cells and of titles (OnCalcTitleImage picks them); forgotten when freed.
  TCustomImageList* ImageList() const { return FImageList; }
  void SetImageList(TCustomImageList* Value);
  TCustomImageList* TitleImageList() const { return FTitleImageList; }
  void SetTitleImageList(TCustomImageList* Value);

  // ---- indicator button ----
  TxqIButton* IndicatorButton() const { return FIndicatorButton; }
  // Places Button over the indicator column (nil removes it); the column takes its width less 1.
  void SetIndicatorButton(TxqIButton* Button);
  // Sets the button's bounds again, so that it takes the place the direction and size ask.
  void ReapplyIndicatorButtonBounds();
  Integer IndicatorWidth() const { return FIndicatorWidth; }
  // The indicator button is stored with the form beside the grid's own children.
  void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

  // ---- cell controls ----
  // A 10 x 10 check box at R in the library's check-box style: the system check mark, or with
  // cbStyleXmark an empty box crossed in black when checked; inactive on a read-only column.
  void DrawCheckBoxCell(const TRect& R, Integer ACol, bool Checked, Integer ARow);
  // Fires OnCalcCellColors.
  void DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont, TBrush* ABrush) override;
  // The control that edits a cell: the one the first custom control-type line of the column's
  // field names (none on a record-view form), else the grid's date-time picker for a date-time
  // field. Nothing with ecoDisableCustomControls or outside the data cells of mapped fields.
  virtual bool FindCellControl(Integer ACol, Integer ARow, TWinControl*& Control);
  // Controls may show over cells: enabled, editable and without dgRowSelect.
  bool CanShowCellControls();
  // Makes the current cell's control (when controls may show, or it is an expand button) the
  // current cell control and moves it over the current cell.
  void PositionCellControl() override;
  // Cell controls cover the whole cell.
  virtual bool InsetCellControl(TWinControl* Control) { (void)Control; return false; }
  TWinControl* CurrentCellControl() const { return FCurrentCellControl; }
  TControl* GetExpandButton() override;
  // The current cell control is an expand button whose detail is showing.
  bool IsDetailExpanded();
  // Expanded, and the detail grid (or a window inside the detail control) has the focus.
  bool IsDetailGridFocused();
  // Collapses the first expand button of the grid whose detail shows (none while one toggles).
  void CollapseExpandedButton();
  // The in-place date-time picker of a published grid (nil in the core).
  TWinControl* DateTimePicker() const { return FDateTimePicker; }

  // ---- messages ----
  void WMSize(TMessage& M) override;
  // The layout direction changed: no hint stays on the old side, the prepared backgrounds and the
  // whole picture are made again, the indicator button goes to its new place.
  void CMBiDiModeChanged(TMessage& M) override;
  void WMVScroll(TMessage& M) override;
  void WMHScroll(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  void CMParentFontChanged(TMessage& M) override;
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void WMLButtonDown(TMessage& M) override;
  void WMRButtonDown(TMessage& M) override;
  // A published grid that shows with no width or height while aligned asks its parent to lay it
  // out again (unless SuppressAlignOnShow).
  void CMShowingChanged(TMessage& M) override;

 protected:
  void CreateWnd() override;
  // Answers the automation seam's question what a cell shows (CM_CELLTEXT).
  void WndProc(TMessage& M) override;
  void Paint() override;
  void DrawCell(Integer ACol, Integer ARow, TRect ARect, TGridDrawState AState) override;
  void TopLeftChanged() override;
  bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos) override;
  bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos) override;
  void ColWidthsChanged() override;
  TInplaceEdit* CreateEditor() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  // Besides the cell editor's text, a row in edit or insert (or a cell changed through its data
  // link) is an edit Escape undoes.
  bool CanCancelEdit() override;
  void KeyPress(char& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void TimedScroll(TGridScrollDirection Direction) override;
  // Runs a data-set step of the user's input; a failure is the owner's to tell (OnInputFailed),
  // else a warning box, and the step is abandoned: it never leaves the input handler.
  bool GuardInput(const std::function<void()>& Step);
  void CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                       Integer& SizingOfs, TGridDrawInfo& FixedInfo) override;
  virtual void DoTitleButtonClick(const std::string& AFieldName);
  virtual void DoURLOpen(std::string& URLLink, TField* Field, bool& UseDefault);
  virtual void SelectRecord() {}
  virtual void UnselectRecord() {}
  virtual void UnselectAll() {}
  bool IsDataCell(Integer ACol, Integer ARow);
  bool IsMemoCell(Integer ACol, Integer ARow);

  // Editing hooks of the framework grid.
  bool CanEditModify() override;
  bool CanEditAcceptKey(char Key) override;
  std::string GetEditText(Integer ACol, Integer ARow) override;
  void SetEditText(Integer ACol, Integer ARow, const std::string& Value) override;
  std::string GetEditMask(Integer ACol, Integer ARow) override;
  Integer GetEditLimit() override;

  // Event hooks.
  virtual void DoTopRowChanged();
  virtual void DoRowChanged();
  virtual void DoCellChanged();
  virtual void DoFieldChanged(TField* Field);
  virtual void DoUpdateFooter();
  virtual void DoCalcTitleAttributes(const std::string& FieldName, TFont* AFont, TBrush* ABrush,
                                     TAlignment& Alignment);
  virtual void DoDrawDataCell(const TRect& Rect, TField* Field, TGridDrawState State);
  virtual void GetCellDisplayText(Integer DataCol, std::string& Text);
  virtual void HideCustomControls() {}
  virtual bool IsRowSelected(Integer DataRow) { (void)DataRow; return false; }
  virtual bool IsCurrentRecordSelected() { return false; }
  virtual bool CancelInsertOnExit() { return true; }
  // The published grid keeps its parent from realigning it when it shows (false in the core).
  virtual bool SuppressAlignOnShow() const { return false; }
  virtual void ColEnter();
  virtual void ColExit();
  virtual bool IsControlCell(Integer ACol, Integer ARow) { (void)ACol; (void)ARow; return false; }
  virtual TColor GetColumnColor(Integer ACol) { (void)ACol; return Color(); }
  virtual void PaintDataCellBackground(TRect R, Integer RowIndex, TColor Color);
  virtual void PaintFixedCellBackground(TRect R, Integer RowIndex, TColor Color);
  virtual void PaintAlternatingBackground(const TRect& R);
  virtual void DrawLinesAndTitles();
  virtual void DrawTitleButtonDown();
  virtual void DoCalcTitleImage(TObject* Sender, TField* Field, TxqTitleImageAttributes& Attributes);

  // The control placed over the current cell (nil: none); the grid forgets it when it is freed.
  void SetCurrentCellControl(TWinControl* Control);
  void SetDateTimePicker(TWinControl* Picker);
  void Notification(TComponent* AComponent, TOperation Operation) override;

  // Paint state of the current cell.
  bool FWhiteBackground = true;
  bool FSkipLine = false;
  bool FBrushChanged = false;

 private:
  friend class TxqGridDataLink;
  friend class TxqColumn;
  friend class TxqInplaceEdit;
  friend class TxqIButton;
  void TitleFontChanged();
  void LineColorsChanged();
  void SetOptions_Framework();
  void ApplyGridOptions();
  Integer ZeroWidth();
  bool ColumnReadOnly(Integer DataCol) const;
  void DrawCellRange(Integer FirstCol, Integer FirstRow, Integer StartX, Integer StartY, Integer EndX, Integer EndY,
                     TGridDrawState State, const TGridDrawInfo& Info);
  void DrawGridText(TRect R, const std::string& Text, TAlignment Alignment, bool KeepBackground, bool Title,
                    bool Pressed);
  void FillTitleBackground(TRect R, TColor Color);
  // The cell's brush and font for the row (highlight, then the application's colours); fills a
  // highlighted cell. True when the handler changed the brush.
  bool PrepareCellColors(TField* Field, TGridDrawState State, Integer DataCol, Integer DataRow, const TRect& R,
                         bool* Highlighted = nullptr);
  // The field a "Bitmap" cell's picture comes from: the field itself, a lookup field's result
  // field on the looked-up record, a calculated field's lookup table field; nil when none.
  TField* BitmapSourceField(TField* Field);
  void DrawBitmapCell(TField* Field, const std::string& Params, const TRect& R, TGridDrawState State, Integer DataCol,
                      Integer DataRow, bool InsertedRow);
  void DrawCustomControlCell(TWinControl* Control, TField* Field, const TRect& R, TGridDrawState State,
                             Integer DataCol, Integer DataRow);
  void PaintControlImage(TWinControl* Control, const TRect& R);
  void DrawImageIndexCell(TField* Field, const std::string& Params, const TRect& R);
  void DrawIndicatorIcon(const TRect& R, Integer DataRow);
  void DrawRowLine(const TRect& R, Integer ACol, TGridDrawState State, Integer DataRow);
  void DrawColumnLines(const TGridDrawInfo& Info);
  void DrawColumnLine(Integer X, Integer Top, Integer Bottom);
  void PaintPadArea(const TGridDrawInfo& Info);
  void DrawFooter(const TGridDrawInfo& Info);
  void HLine(Integer X1, Integer X2, Integer Y, TColor Color);
  void VLine(Integer X, Integer Y1, Integer Y2, TColor Color);
  Integer GetDataBottom(const TGridDrawInfo& Info);
  Integer FontHeightW(TFont* Font);
  static TRect ShiftRect(TRect R, Integer DY);
  void ScrollPaintBitmap(const TRect& Area, Integer DY);
  TRect BoxRectOfRow(Integer ARow);
  TRect BoxRectOfCell(Integer ACol, Integer ARow);
  // Whether a cell meets the area being repainted. Every pixel of that area is drawn anew (its
  // background, the cells meeting it, the lines) and only that area goes to the window, so what the
  // paint bitmap holds elsewhere does not matter.
  bool NeedsDrawing(const TRect& CellR) const;
  void WriteWidthToSelected(Integer DataCol, Integer Width);
  void PressTitle(Integer ACol, Integer ARow, Integer X, Integer Y);
  void DataCellMouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y, TGridCoord Cell);
  void HandClickToCellControl(Integer X, Integer Y, TGridCoord Cell, Integer OldRow, Integer OldLeftCol,
                              TShiftState Shift);
  void ColumnDrag(Integer X, Integer Y);
  void CancelColumnDrag();
  // A click on a grid of an MDI child whose form is not active focuses the grid first; false when
  // the focus did not arrive (the click is then ignored).
  bool FocusOnMDIClick();
  void CMCancelMode(TMessage& M) override;
  void DragMove(Integer X, Integer Y);
  void DragDrop(Integer X, Integer Y);
  void DragScrollTick();
  void DragTarget(Integer X, Integer& Target);
  void WMTimer(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;
  void UpdateLinkHover(TGridCoord Cell);
  void UpdateCellHint(TGridCoord Cell);
  void DrawDragImage();

  // Published state.
  bool FShowHorzScrollBar = true;
  bool FShowVertScrollBar = true;
  std::unique_ptr<TStringList> FSelected;
  std::unique_ptr<TxqGridLineColors> FLineColors;
  std::unique_ptr<TFont> FTitleFont;
  TColor FTitleColor = clBtnFace;
  TColor FFooterColor = clBtnFace;
  TColor FFooterCellColor = clBtnFace;
  Integer FFooterHeight = 0;
  TxqDBGridOptions FOptions{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines,
                            dgRowLines, dgTabs, dgConfirmDelete, dgCancelOnExit, dgWordWrap};
  bool FDefaultDrawing = true;
  TIndicatorColorType FIndicatorColor = icBlack;
  TColor FIndicatorIconColor = clBlack;
  TAlignment FTitleAlignment = taLeftJustify;
  Integer FRowHeightPercent = 100;
  Integer FTitleLines = 1;
  bool FTitleButtons = false;
  bool FUseTFields = true;
  bool FHideAllLines = false;
  std::unique_ptr<TStringList> FControlType;
  std::unique_ptr<TStringList> FPictureMasks;
  TxqPadColumnStyle FPadColumnStyle = pcsPadHeaderAndData;
  std::unique_ptr<TxqGridPaintOptions> FPaintOptions;
  TxqGridLineStyle FLineStyle = glsDynamic;

  // Internal state.
  Integer FUpdatingWidths = 0;
  Byte FTitleOffset = 1;
  Byte FUpdateLock = 0;
  bool FTitleFontSelfChange = false;
  Integer FSelectedRow = -1;
  std::unique_ptr<TxqGridDataLink> FDataLink;
  std::string FEditText;
  Integer FIndicatorWidth = 11;
  Integer FPrevClientWidth = 0;
  TGridCoord FLinkHover{-1, -1};
  bool FInRowCountUpdate = false;
  Integer FDrawRow = -1, FDrawCol = -1;
  bool FDrawFocusRect = false;
  Integer FClickedTitleCol = -1, FClickedTitleRow = -1;
  bool FClickedGroupTitle = false;
  bool FSuppressCellChanged = false;
  TBookmark FRangeAnchor;
  bool FRangeSelecting = false;
  bool FAnchorSetInPress = false;
  std::vector<std::unique_ptr<TxqColumn>> FColumns;
  bool FCallColEnter = false;
  TBookmark FLastRowBookmark, FLastMasterBookmark;
  bool FHasLastRowBookmark = false, FHasLastMasterBookmark = false;
  Integer FLastCurrentCol = -1;
  bool FFooterRefreshPending = false;
  std::unique_ptr<TxqColumn> FDummyColumn;
  Integer FRedrawLock = 0;
  std::unique_ptr<TBitmap> FPaintBitmap;
  TRect FUpdateRect{};
  bool FAlternatingParity = false;
  Integer FSizingColumn = -1, FPriorSizingWidth = 0;
  Integer FRowOffset = 0;
  std::vector<std::unique_ptr<TxqCacheColInfoItem>> FColumnCache;
  Byte FIndicatorOffset = 1;
  std::vector<Word> FBaseWidths;
  bool FFocused = false;
  bool FSkipHideControls = false;
  // What the visible rows showed at the last data change (RepaintChangedRowsOnly).
  struct TShownRows {
    bool Valid = false;
    Integer TopRow = 0, LeftCol = 0, Row = 0, Col = 0, RowOffset = 0, State = 0, ActiveRecord = 0;
    std::string Key;
    std::vector<std::string> Rows;
    bool SameFrame(const TShownRows& O) const {
      return Valid && O.Valid && TopRow == O.TopRow && LeftCol == O.LeftCol && Row == O.Row && Col == O.Col &&
             RowOffset == O.RowOffset && State == O.State && ActiveRecord == O.ActiveRecord && Key == O.Key &&
             Rows.size() == O.Rows.size();
    }
  };
  bool FRepaintChangedRowsOnly = false;
  // While set, Invalidate only notes in FInvalidateHeld that it was asked for.
  bool FHoldInvalidate = false, FInvalidateHeld = false;
  TShownRows FShownRows;
  TShownRows ReadShownRows();
  // Marks the rows whose values differ from the last data change for repainting; false when the
  // whole grid must be repainted instead.
  bool InvalidateChangedRows();
  Integer FMinRowHeightPercent = 100;
  TWinControl* FCurrentCellControl = nullptr;
  TxqIButton* FIndicatorButton = nullptr;
  TCustomImageList* FImageList = nullptr;
  TCustomImageList* FTitleImageList = nullptr;
  TWinControl* FDateTimePicker = nullptr;
  bool FPainting = false;
  bool FStoreWroteNothing = false;
  bool FInColumnExit = false;
  TLogFont FLaidOutFont{};
  bool FHasLaidOutFont = false;
  Integer FLayoutCount = 0, FWidthPassCount = 0;
  TRect FLastFlushRect{};
  // During a paint: the area being repainted rectangle by rectangle, inside the paint bitmap.
  std::vector<TRect> FUpdateRects;
  bool FFullPaintPending = true;
  // The paint bitmap holds the data rows of the last paint (a paint with the data set active).
  bool FBitmapHoldsRows = false;
  // The window's area served from the bitmap while the controls were off: drawn from the data at
  // the next data change.
  TRect FServedWhileOff{};
  Integer FCellsDrawn = 0;
  // Title press and column drag.
  bool FTitleClickCancelled = false;
  bool FDragging = false;
  bool FDragGroupName = false, FDragGroupChild = false;
  Integer FDragCol = -1;
  TPoint FDragStart{0, 0};
  TPoint FDragPos{0, 0};
  bool FDragMovedRight = true;
  bool FDragStarted = false;
  Integer FDragTargetCol = -1;
  std::unique_ptr<TBitmap> FDragImage;
  // Expires with the grid: a loop running inside one of its handlers stops when it is freed.
  // Cell hints.
  TGridCoord FLastHintCell{-1, -1};
  THintWindow* FHintWindow = nullptr;
  std::unique_ptr<TTimer> FHintTimer;
  Integer FHintTicks = 0;
  bool FSkipErase = false;
  bool FLinkActive = false;
  TPoint FLastMouse{-1, -1};
  bool FMouseInside = false;
};
