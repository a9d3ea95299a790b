// TxqDBGrid, the data grid the forms place: the grid core with fixed data columns, controls placed
// over the current cell, the in-place date picker, memo, rich-text and check-box cells, a selection
// of records by bookmarks, the stored column layout (TxqIniAttributes) and the export
// (TxqExportOptions, unit xqexport). The memo dialog component TxqMemoDialog lives here too; its
// window is TxqMemoDlg (unit Xqmemo).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/grid/Xqdbigrd.h"
#include "controls/grid/xqexport.h"
#include "framework/gui/Controls.h"

class TxqDBGrid;
class TxqMemoDialog;
class TxqMemoDlg;
class TFieldDataLink;
class TMemo;

enum TxqMemoAttribute { mSizeable, mWordWrap, mGridShow, mDisableDialog, mViewOnly };
using TxqMemoAttributes = TSetOf<TxqMemoAttribute>;

using TxqExportFieldEvent = std::function<void(TObject* Grid, TField* Field, bool& Accept)>;
using TxqMemoOpenEvent = std::function<void(TxqDBGrid* Grid, TxqMemoDialog* MemoDialog)>;
using TxqMemoCloseEvent = std::function<void(TxqDBGrid* Grid, bool Cancel)>;
// The record refused the memo dialog's text (E says why). True when the handler has dealt with it
// (told the user): the dialog then closes without the text, as if cancelled. False leaves the
// grid's own handling: Reason (E's message unless the handler words it otherwise) is shown and the
// dialog opens again with the text.
using TxqMemoWriteFailedEvent = std::function<bool(TxqDBGrid* Grid, const Exception& E, std::string& Reason)>;
using TxqSelectRecordEvent = std::function<void(TxqDBGrid* Grid, bool Selecting, bool& Accept)>;
using TxqSelectAllRecordEvent = std::function<void(TxqDBGrid* Grid, bool Selecting, bool& Accept)>;
using TxqCreateDTPEvent = std::function<void(TObject* Sender, TWinControl* ADateTimePicker)>;
using TxqColWidthChangedEvent = std::function<void(TObject* Sender, Integer Column)>;

using TxqOnInitMemoDlgEvent = std::function<void(TxqMemoDlg* Dialog)>;
using TxqMemoUserButtonEvent = std::function<void(TxqMemoDlg* Dialog, TMemo* Memo)>;

// A modal memo editor on a text field of a data set (or on its own Lines): Execute shows the
// editor and, when the user confirms, writes the text into the field (the data set enters edit;
// the caller posts). When entering edit or writing the field fails, the typed text stays in Lines
// and the error propagates.
class TxqMemoDialog : public TComponent {
  FW_CLASS(TxqMemoDialog, TComponent)
 public:
  explicit TxqMemoDialog(TComponent* AOwner);
  ~TxqMemoDialog() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  std::string DataField() const;
  void SetDataField(const std::string& Value);
  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* Value);
  TxqMemoAttributes MemoAttributes{mSizeable, mWordWrap};
  std::string Caption;
  TStrings* Lines() const { return FLines.get(); }
  void SetLines(TStrings* Value);
  Integer DlgLeft = 0, DlgTop = 0, DlgWidth = 561, DlgHeight = 396;
  std::string UserButton1Caption, UserButton2Caption;
  // The most characters the field takes (0: no limit): a longer text confirmed is refused as a
  // text the field cannot take (EDatabaseError), and stays in Lines.
  Integer MaxLength = 0;
  TxqOnInitMemoDlgEvent OnInitDialog, OnCloseDialog;
  TxqMemoUserButtonEvent OnUserButton1Click, OnUserButton2Click;

  // The editor while it is open.
  TxqMemoDlg* EditorForm() const { return FEditorForm; }
  void SetEditorForm(TxqMemoDlg* Form) { FEditorForm = Form; }
  virtual void DoInitDialog();
  virtual void DoCloseDialog();
  // Shows the editor; True when the user confirmed with OK.
  virtual bool Execute();
  // The last Execute could not write the confirmed text into the field: Lines hold it, and the
  // next Execute starts from them, ready to be confirmed again.
  bool HoldsTypedText() const { return FHoldsTypedText; }
  // The caller could not keep the text the last Execute wrote into the field: the next Execute
  // starts from Text, ready to be confirmed again.
  void HoldTypedText(const std::string& Text);
  // The text held (see HoldsTypedText), and the held text let go once the caller wrote it itself.
  const std::string& TypedText() const { return FTypedText; }
  void ForgetTypedText() { FHoldsTypedText = false; }

 private:
  std::unique_ptr<TFieldDataLink> FDataLink;
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TStrings> FLines;
  TxqMemoDlg* FEditorForm = nullptr;
  bool FHoldsTypedText = false;
  std::string FTypedText;
};

// Where and how a grid keeps its column layout between runs: one section of an ini file (or of
// the registry emulation), one entry per column, "FieldName=Width<Delimiter>Title<Delimiter>ReadOnly
// [<Delimiter>Group]".
class TxqIniAttributes : public TPersistent {
  FW_CLASS(TxqIniAttributes, TPersistent)
 public:
  explicit TxqIniAttributes(TxqDBGrid* AOwner) : FOwner(AOwner) {}

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  bool SaveToRegistry = false;
  // The stored name; else, with the library options connected, their IniFileName, and when that
  // is empty too (ini file, run time) the program's name without folder and extension + ".ini";
  // empty when the options are not connected (the ini layer then uses the user's "win.ini").
  std::string FileName() const;
  void SetFileName(const std::string& Value) { FFileName = Value; }
  // The stored name; else, at run time, the form name followed by the grid's name.
  std::string SectionName() const;
  void SetSectionName(const std::string& Value) { FSectionName = Value; }
  const std::string& Delimiter() const { return FDelimiter; }
  void SetDelimiter(const std::string& Value) { FDelimiter = Value; }
  bool CheckNewFields = false;

  TxqDBGrid* Owner() const { return FOwner; }
  const std::string& FormName() const { return FFormName; }
  void SetFormName(const std::string& Value) { FFormName = Value; }

 private:
  TxqDBGrid* FOwner;
  bool FEnabled = false;
  std::string FFileName;
  std::string FSectionName;
  std::string FDelimiter = ";;";
  std::string FFormName;
};

class TxqDBGrid : public TxqCustomDBGrid {
  FW_CLASS(TxqDBGrid, TxqCustomDBGrid)
  // The export reads cells through the colour and title hooks.
  friend class TxqExportOptions;

 public:
  explicit TxqDBGrid(TComponent* AOwner);
  ~TxqDBGrid() override;

  // ---- published ----
  // Data columns (the indicator not counted) that stay fixed at the left.
  Integer FixedCols() const { return FFixedColsValue; }
  void SetFixedCols(Integer Value);
  TDataSource* DataSource() const { return GetDataSource(); }
  TxqMemoAttributes MemoAttributes() const { return FMemoAttributes; }
  void SetMemoAttributes(TxqMemoAttributes Value);
  // The memo dialog's MaxLength (0: no limit).
  Integer MemoMaxLength = 0;
  TxqIniAttributes* IniAttributes() const { return FIniAttributes.get(); }
  TxqExportOptions* ExportOptions() const { return FExportOptions.get(); }
  bool LoadAllRTF = false;
  TxqExportFieldEvent OnExportField;
  TxqMemoOpenEvent OnMemoOpen;
  TxqMemoCloseEvent OnMemoClose;
  TxqMemoWriteFailedEvent OnMemoWriteFailed;
  TxqSelectRecordEvent OnMultiSelectRecord;
  TxqSelectAllRecordEvent OnMultiSelectAllRecords;
  TxqCreateDTPEvent OnCreateDateTimePicker;
  // After the user resized a column with the mouse: the grid column left of the border dragged.
  TxqColWidthChangedEvent OnColWidthChanged;

  // ---- public operations ----
  void UpdateColumnWidths() override;
  virtual void DoExportField(TField* Field, bool& Accept);
  // The grid's row count and the current data row (current grid row less one with titles): what
  // the expand buttons and the export read.
  Integer GetRowCount() const override { return RowCount(); }
  Integer GetCurrentDataRow() const override;
  TWinControl* InPlaceDatePicker() const { return FInPlaceDatePicker; }

  // ---- controls over the current cell ----
  // Posts the pending text, then lets a visible control over the current cell write its value.
  void CommitEdit() override;
  // After a paint: the in-place editor, or the control placed over the current cell (shown, and
  // focused under dgAlwaysShowEditor).
  virtual void ShowCurrentEditor();
  // Binds the current cell's control (or the in-place date picker of a date-time field) to the
  // grid, its data source and the current field, and places it over the cell.
  virtual void UpdateCellControl();
  virtual TWinControl* CreateDateTimePicker();
  virtual void DoCreateDateTimePicker();
  void HideCustomControls() override;
  void Scroll(Integer Distance) override;

  // ---- special cells ----
  // A memo field's cell.
  bool IsMemoCell(Integer DataCol);
  // A "RichEdit" control column whose rich edit exists: F2 and a double-click open its editor.
  bool IsRichTextControlCell(Integer DataCol);
  // A "CheckBox" control-type cell, with its checked and unchecked values.
  bool IsCheckBoxCell(Integer DataCol, std::string* Checked = nullptr, std::string* Unchecked = nullptr);
  // The check-box column of a calculated field named "selected": it shows the record selection.
  bool IsSelectionCheckBoxColumn(Integer DataCol);
  // Space or a click on a check-box cell: the selection for the selection column, else the field
  // between its checked and unchecked values (an unknown value becomes the checked one).
  void ToggleCheckBox();
  // The memo dialog on the current memo cell (read-only on a read-only field or grid). A record that
  // refuses the confirmed text gives a warning and the dialog again with the text. With Typed the
  // dialog starts from that text instead of the field's, changed already, the caret at its end.
  void ShowMemoDialog(const std::string* Typed = nullptr);
  // A character typed on the current memo cell: the memo dialog opens with the character added to
  // the field's text (Backspace takes the last character off); a cell that cannot be written beeps.
  void TypeIntoMemoCell(char Key);
  void GetCellDisplayText(Integer DataCol, std::string& Text) override;
  // The column's control type and parameters; a custom control type reads as none while the custom
  // controls are disabled.
  void GetControlInfo(const std::string& FieldName, std::string& TypeName, std::string& Params) override;
  void WMLButtonDblClk(TMessage& M) override;
  void WMChar(TMessage& M) override;

  // ---- stored layout ----
  // Writes the columns into the layout section (the messages of a missing file name, folder or
  // delimiter are warning boxes; a grid going away says nothing and saves nothing then).
  // A layout the settings folder refuses is told once (a warning box), never while the grid goes.
  virtual void SaveToIniFile();
  // Reads the layout section into Selected and rebuilds the columns; an empty section changes
  // nothing, an entry without the delimiter keeps the layout the grid had.
  virtual void LoadFromIniFile();
  // Applies the Selected list (to the data set's fields with UseTFields) and rebuilds the columns.
  virtual void ApplySelected();
  void LinkActive(bool Active) override;

  // ---- the selection of records (bookmarks, independent of the current record) ----
  // Appends the current record (unless selected already or vetoed by OnMultiSelectRecord).
  void SelectRecord() override;
  // Removes the current record (unless vetoed).
  void UnselectRecord() override;
  // Clears the selection (unless vetoed by OnMultiSelectAllRecords).
  void UnselectAll() override;
  // Selects the records from B1 (the current record) to B2 (the anchor), in either order; records
  // selected already inside the range are offered for removal first, so none is listed twice.
  virtual void SelectRecordRange(const TBookmark& B1, const TBookmark& B2);
  // Offers every selected record between B1 and B2 for removal.
  virtual void UnselectRecordRange(const TBookmark& B1, const TBookmark& B2);
  // Rebuilds the flags of the buffered rows read by the painting.
  virtual void UpdateSelectedRows();
  // The current record is selected (never while the data set edits or inserts).
  bool IsRecordSelected();
  // The entry of the current record's bookmark, or nullptr.
  const TBookmark* FindSelectedBookmark();
  // Sorts the selection in data-set order.
  void SortSelectedBookmarks();
  // Drops the bookmarks the data set no longer holds (records deleted meanwhile).
  void DropInvalidBookmarks();
  // Scrolls the data set so that the current record shows on data row DataRow (as far as the
  // records allow) and makes that row the grid's current row.
  void ShowCurrentOnDataRow(Integer DataRow);
  const std::vector<TBookmark>& SelectedBookmarks() const { return FSelectedBookmarks; }
  const std::vector<bool>& RowSelectedFlags() const { return FRowSelectedFlags; }

 protected:
  virtual void ApplyFixedCols();
  TColor GetColumnColor(Integer ACol) override;
  bool CancelInsertOnExit() override { return true; }
  // Until its first window has loaded the stored layout, the grid does not ask its parent to
  // realign it when it shows.
  bool SuppressAlignOnShow() const override { return FLayoutLoadPending; }
  void Loaded() override;
  void CreateWnd() override;
  bool IsControlCell(Integer ACol, Integer ARow) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  bool IsRowSelected(Integer DataRow) override;
  bool IsCurrentRecordSelected() override;
  bool CanEditShow() override;
  void Paint() override;
  void DrawCell(Integer ACol, Integer ARow, TRect ARect, TGridDrawState AState) override;
  void WMPaint(TMessage& M) override;
  void CMCtl3DChanged(TMessage& M) override;
  void ColEnter() override;
  void ColExit() override;
  void TopLeftChanged() override;
  void ColumnMoved(Integer FromIndex, Integer ToIndex) override;
  void DoExit() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // With dgFixedResizable the fixed data columns are sized from their title boundaries too (never
  // the indicator); without it a fixed column keeps its width.
  void CalcSizingState(Integer X, Integer Y, TGridState& State, Integer& Index, Integer& SizingPos,
                       Integer& SizingOfs, TGridDrawInfo& FixedInfo) override;
  // Ends the sizing of a fixed data column: the new width when it is above one pixel.
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void CMDesignHitTest(TMessage& M) override;

  // Restores the link's active record on every way out.
  struct TActiveRecordGuard {
    TxqGridDataLink* Link;
    Integer Saved;
    explicit TActiveRecordGuard(TxqGridDataLink* L) : Link(L), Saved(L->ActiveRecord()) {}
    ~TActiveRecordGuard() { Link->SetActiveRecord(Saved); }
  };

 private:
  void DisableFixedTabStops();
  // Writes the count columns into the layout section; raises EIniFileException when refused.
  void WriteLayout(Integer count, const std::string& delim);
  // Hands Key to Control as a key press, the key (and Alt) held down meanwhile.
  static void ReplayKey(TWinControl* Control, Word Key, bool AltHeld);
  // After the link becomes active (and after a change of the memo settings): the controls named
  // in the control-type lines are attached and the column list applied.
  void ApplyLinkedSettings();
  void AttachCustomControls();
  // Parents Control to the grid on the grid's data source and FieldName, flat and borderless.
  void BindCellControl(TWinControl* Control, const std::string& FieldName);
  // Control over the cell rectangle R (only when its left or right edge differs).
  void PlaceControl(TWinControl* Control, TRect R);
  // The row of a cell drawn in State shows highlighted.
  bool IsHighlightedRow(Integer ARow, TGridDrawState State);
  // A control over the current cell may show: controls may show here, or it is an expand button.
  TWinControl* CurrentCellControlToShow();
  // Repaints the focused in-place editor after a paint of the grid, but only when its place, text
  // or colours changed since it was last repainted so: the grid paints on every data refresh and
  // every record move, and the editor over a cell that did not change has nothing new to show.
  void RefreshFocusedEditor(TInplaceEdit* Editor);

  Integer FFixedColsValue = 0;
  // The grid column a mouse resize started on (under the press, 8 pixels further left).
  Integer FColumnBeingSized = -1;
  TxqMemoAttributes FMemoAttributes{mSizeable, mWordWrap};
  std::unique_ptr<TxqIniAttributes> FIniAttributes;
  std::unique_ptr<TxqExportOptions> FExportOptions;
  TWinControl* FInPlaceDatePicker = nullptr;
  TWinControl* FHiddenRichEdit = nullptr;
  bool FLayoutLoadPending = true;
  bool FLoaded = false;
  bool FControlsAttached = false;
  bool FApplyingLinked = false;
  bool FInDrawCell = false;
  bool FControlPlaced = false;
  bool FTopRowGuard = false;
  bool FDestroying = false;
  bool FInLinkChange = false;
  // A layout the settings folder refused has been told.
  bool FLayoutNotSavedTold = false;
  // What the editor showed when RefreshFocusedEditor last repainted it.
  struct TEditorLook {
    TInplaceEdit* Editor = nullptr;
    TRect Bounds;
    std::string Text;
    TColor Color = clNone, FontColor = clNone;
    std::string FontName;
    Integer FontHeight = 0;
    TFontStyles FontStyle;
    bool operator==(const TEditorLook&) const = default;
  };
  TEditorLook FEditorLook;
  std::vector<TBookmark> FSelectedBookmarks;
  std::vector<bool> FRowSelectedFlags;
};
