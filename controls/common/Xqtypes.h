// The control library's shared types, and the narrow interfaces through which the grid, the
// lookup combo and the library's foundation use the edit controls (picture settings, masked edits,
// expand buttons, date-time pickers, rich edits, radio groups) without depending on their units.
// The edit-control classes implement these interfaces; pickers, rich edits and picture settings are
// made through one factory table that their units fill in. While an entry is empty the callers get
// the plain behaviour: picture settings that only hold values, no in-place picker, and no rich
// edit (rich-text cells then show the blob's text).
#pragma once

#include <functional>
#include <string>

#include "framework/gui/grids/Grids.h"
#include "framework/gui/GuiTypes.h"
#include "framework/rtl/Components.h"
#include "framework/rtl/Types.h"

class TControl;
class TWinControl;
class TField;
class TStrings;

// A stored position of a library dialog.
class TxqFormPosition : public TPersistent {
  FW_CLASS(TxqFormPosition, TPersistent)
 public:
  Integer Left = 0;
  Integer Top = 0;
  Integer Width = 0;
  Integer Height = 0;
};

// The face of a combo-style control's button.
enum TxqComboButtonStyle { cbsEllipsis, cbsDownArrow, cbsCustom };

enum TxqOnFilterOption { ofoEnabled, ofoShowHourGlass, ofoCancelOnEscape };
// A set of TxqOnFilterOption (bit n = option n).
struct TxqOnFilterOptions {
  unsigned Bits = 0;
  TxqOnFilterOptions() = default;
  TxqOnFilterOptions(std::initializer_list<TxqOnFilterOption> l) {
    for (TxqOnFilterOption o : l) Bits |= 1u << o;
  }
  bool Contains(TxqOnFilterOption o) const { return (Bits >> o) & 1u; }
  TxqOnFilterOptions& Include(TxqOnFilterOption o) { Bits |= 1u << o; return *this; }
  TxqOnFilterOptions& Exclude(TxqOnFilterOption o) { Bits &= ~(1u << o); return *this; }
  bool operator==(const TxqOnFilterOptions&) const = default;
};

// ---- the data grid's option sets ----
enum TxqDBGridOption {
  dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
  dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete, dgCancelOnExit, dgWordWrap, dgPerfectRowFit,
  dgMultiSelect, dgShowFooter, dgFooter3DCells, dgNoLimitColSize, dgTrailingEllipsis, dgShowCellHint,
  dgTabExitsOnLastCol, dgFixedResizable, dgFixedEditable, dgProportionalColResize, dgRowResize,
  dgRowLinesDisableFixed, dgColLinesDisableFixed, dgFixedProportionalResize, dgHideBottomDataLine
};
using TxqDBGridOptions = TSetOf<TxqDBGridOption>;
enum TxqDBGridKeyOption { dgEnterToTab, dgAllowDelete, dgAllowInsert };
using TxqDBGridKeyOptions = TSetOf<TxqDBGridKeyOption>;
enum TxqEditControlOption { ecoCheckboxSingleClick, ecoSearchOwnerForm, ecoDisableCustomControls,
                            ecoDisableDateTimePicker, ecoDisableEditorIfReadOnly };
using TxqEditControlOptions = TSetOf<TxqEditControlOption>;
enum TxqMultiSelectOption { msoAutoUnselect, msoShiftSelect };
using TxqMultiSelectOptions = TSetOf<TxqMultiSelectOption>;

// ---- edit controls as the grid and the lookup combo see them ----

// The picture-mask settings an edit publishes as Picture (TxqDBPicture).
class IxqPictureSettings {
 public:
  virtual ~IxqPictureSettings() = default;
  virtual std::string PictureMask() const = 0;
  virtual void SetPictureMask(const std::string& Value) = 0;
  virtual bool AutoFill() const = 0;
  virtual void SetAutoFill(bool Value) = 0;
  // Whether text failing the mask may be left in place.
  virtual bool AllowInvalidExit() const = 0;
  virtual void SetAllowInvalidExit(bool Value) = 0;
  // The mask in force (from the data set's list when the settings take it from there); empty
  // means no mask.
  virtual std::string GetPictureMask() const = 0;
};

// Picture settings that hold plain values: what the grid's editor and the lookup combo need when
// the settings do not come from a data set.
class TxqPlainPictureSettings : public IxqPictureSettings {
 public:
  std::string PictureMask() const override { return FPictureMask; }
  void SetPictureMask(const std::string& Value) override { FPictureMask = Value; }
  bool AutoFill() const override { return FAutoFill; }
  void SetAutoFill(bool Value) override { FAutoFill = Value; }
  bool AllowInvalidExit() const override { return FAllowInvalidExit; }
  void SetAllowInvalidExit(bool Value) override { FAllowInvalidExit = Value; }
  std::string GetPictureMask() const override { return FPictureMask; }

 private:
  std::string FPictureMask;
  bool FAutoFill = true;
  bool FAllowInvalidExit = false;
};

// The masked data-aware edit family (TxqDBCustomEdit).
class IxqMaskedEdit {
 public:
  virtual ~IxqMaskedEdit() = default;
  virtual bool Masked() const = 0;
  // Maps a stored value to its display text; False when the control has no mapping for it.
  virtual bool GetMappedDisplayText(const std::string& Value, std::string& Text) = 0;
};

// The expand/collapse button placed in grid cells (TxqExpandButton).
class IxqExpandButton {
 public:
  virtual ~IxqExpandButton() = default;
  // The expand glyph's rectangle in the button's client coordinates.
  virtual TRect GetGlyphRect() = 0;
  // The detail row the grid expands from a click (-1 when none).
  virtual Integer PendingDetailRow() const = 0;
  virtual void SetPendingDetailRow(Integer Value) = 0;
  // The detail grid or control shown under the row; the detail is expanded while it is visible.
  virtual TWinControl* DetailControl() const = 0;
  // Set while the button toggles.
  virtual bool Busy() const = 0;
  // Set by the grid while it paints the button's image into the current cell.
  virtual bool PaintingCurrentCell() const = 0;
  virtual void SetPaintingCurrentCell(bool Value) = 0;
  // The checked (expanded) state.
  virtual bool Expanded() const = 0;
  // Shows or hides the detail and fires the expand or collapse events.
  virtual void Toggle() = 0;
};

// What a grid does for an expand button before it expands: move its current cell control over
// the current cell (TxqCustomDBGrid implements it).
class IxqCellControlHost {
 public:
  virtual ~IxqCellControlHost() = default;
  virtual void PositionCellControl() = 0;
};

class TDataLink;
class TDataSource;
class TField;
class TFont;
class TBrush;
class TxqGridPaintOptions;

// The data grid as the edit controls placed in its cells see it (TxqCustomDBGrid implements it):
// the controls size and colour themselves by it, and an expand button drives the grid's rows
// through it while it shows or hides its detail under a row. Found as the control's parent.
class IxqDBGridView : public IxqCellControlHost {
 public:
  virtual TxqDBGridOptions Options() const = 0;
  // A one-pixel line lies under every row (dgRowLines set, or dgRowLinesDisableFixed not set).
  virtual bool RowLinesVisible() const = 0;
  // Fires the grid's OnCalcCellColors, which may change the font and brush of a cell.
  virtual void DoCalcCellColors(TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                                TBrush* ABrush) = 0;
  // PaintOptions.ActiveRecordColor is clNone when not set.
  virtual TxqGridPaintOptions* PaintOptions() const = 0;
  // Grid rows before the first data row (1 with titles).
  virtual Integer TitleOffset() const = 0;
  // The rows by which an expanded detail grid shifts the data rows.
  virtual Integer RowOffset() const = 0;
  // Sets the row offset, flipping the alternating colours' parity when its parity changes.
  virtual void SetRowOffset(Integer N) = 0;
  virtual Integer RowHeightPercent() const = 0;
  virtual void SetRowHeightPercent(Integer Value) = 0;
  // The smallest row-height percent a row drag may give; RestoreRowHeightPercent returns to it
  // and lays the grid out again.
  virtual Integer MinRowHeightPercent() const = 0;
  virtual void RestoreRowHeightPercent() = 0;
  // Set by an expand button while it toggles: the grid then leaves its cell controls in place.
  virtual bool Expanding() const = 0;
  virtual void SetExpanding(bool Value) = 0;
  // The grid's data link (ActiveRecord, BufferCount, DataSet).
  virtual TDataLink* DataLink() const = 0;
  virtual TDataSource* GetDataSource() const = 0;
  // A cell's rectangle in client coordinates: the column's width and, for a data row, the
  // default row height; empty when the cell does not show.
  virtual void GetCellRect(Integer ACol, Integer ARow, TRect& R) = 0;
  // Fixed columns, the indicator column included.
  virtual Integer FixedColCount() const = 0;
  virtual Integer GetRowCount() const = 0;
  // The current row among the data rows (the current grid row less the title offset).
  virtual Integer GetCurrentDataRow() const = 0;
  // The grid has the focus (a control over one of its cells keeps it).
  virtual bool GridFocused() const = 0;
  // The current cell control when it is an expand button, else nil.
  virtual TControl* GetExpandButton() = 0;
  // Recomputes the row count from the data link (title rows plus buffered records).
  virtual void UpdateRowCount() = 0;
  // Lowers the grid's height to what its rows need when that is less; true when it shrank.
  virtual bool ShrinkToFitRows() = 0;
  // A nested redraw lock; releasing the last one redraws, and invalidates the grid when asked.
  virtual void DisableRedraw() = 0;
  virtual void EnableRedraw(bool Repaint) = 0;
};

// Expands or collapses an expand button (a control implementing IxqExpandButton). Nothing when
// its state already equals Expand; before expanding in a "TxqDBGrid" the grid positions its cell
// control first.
void SetButtonExpanded(TControl* Button, bool Expand);
// The button's expanded state (False for a control that is no expand button).
bool IsButtonExpanded(TControl* Button);

// The date-time picker the grid places over date cells (TxqDBDateTimePicker). DataSource,
// DataField, Ctl3D and BorderStyle are set through published properties.
class IxqDateTimePicker {
 public:
  virtual ~IxqDateTimePicker() = default;
  // Read-only state of the picker's field data link and of the edit itself.
  virtual void SetReadOnly(bool Value) = 0;
};

// Called when the user tries to change protected text of a rich edit.
using TxqProtectChangeEvent =
    std::function<void(TObject* Sender, Integer StartPos, Integer EndPos, bool& AllowChange)>;

// The hidden rich edit a grid keeps to turn rich-text cells into plain text (TxqDBRichEdit).
class IxqCellRichEdit {
 public:
  virtual ~IxqCellRichEdit() = default;
  virtual TStrings* Lines() = 0;
  // The plain text.
  virtual std::string Text() = 0;
  virtual void SetOnProtectChange(TxqProtectChangeEvent Value) = 0;
  // Loads the whole contents of a blob field.
  virtual void LoadFromBlobField(TField* Field) = 0;
  // Loads only the first ChunkLimit chunks of a field's rich text.
  virtual void LoadFieldPreview(TField* Field, Integer ChunkLimit) = 0;
};

// The radio group's items (TxqRadioGroup).
class IxqRadioItems {
 public:
  virtual ~IxqRadioItems() = default;
  // Values[Index] when present and not empty, else Items[Index], else empty.
  virtual std::string GetRadioItemValue(Integer Index) = 0;
  // The caption of the radio button whose stored value equals Value exactly; empty when none.
  virtual std::string GetRadioDisplayText(const std::string& Value) = 0;
};

// Free-function forms over any control; empty answers for a control that is no radio group.
std::string GetRadioItemValue(TControl* RadioGroup, Integer Index);
std::string GetRadioDisplayText(TControl* RadioGroup, const std::string& Value);

// The factory table the edit-control units fill in. The made objects belong to the caller (picture
// settings) or to Owner (controls).
struct TxqEditControlFactories {
  // TxqDBPicture for an edit (nil for the lookup combo).
  std::function<IxqPictureSettings*(TComponent* Edit)> CreatePicture;
  // TxqDBDateTimePicker owned by Owner; the control implements IxqDateTimePicker.
  std::function<TWinControl*(TComponent* Owner)> CreateDateTimePicker;
  // TxqDBRichEdit owned by Owner; the control implements IxqCellRichEdit.
  std::function<TWinControl*(TComponent* Owner)> CreateRichEdit;
};

TxqEditControlFactories& EditControlFactories();

// Picture settings for Edit: the registered class's, else plain values. The caller frees them.
IxqPictureSettings* CreatePictureSettings(TComponent* Edit);
// A date-time picker for grid cells, or nil when none is registered (date cells are then edited
// as text).
TWinControl* CreateCellDateTimePicker(TComponent* Owner);
// A rich edit for rich-text cells, or nil when none is registered (the cells show the blob's text).
TWinControl* CreateCellRichEdit(TComponent* Owner);
