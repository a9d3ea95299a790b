// The library's check box: painted by the control itself (glyph from the frame-control drawing or
// an image list, caption that may follow the state, an optional edit frame, transparency), a
// data-aware layer mapping a field's value to the three states through ";"-separated value lists,
// and the indent object it shares with the radio button.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/common/Xqtypes.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Exceptions.h"

class TControlCanvas;
class TCustomGrid;
class TCustomImageList;
class TDataSource;
class TField;
class TFieldDataLink;
class TxqEditFrame;

// ---- shared by the check box and the radio button ----

// Runs the framework's handling of a mouse enter or leave with Event held back, so that the control
// fires it itself afterwards.
void WithEventHeldBack(TNotifyEvent& Event, const std::function<void()>& Handling);
// Fires a mouse enter or leave event; False when it raised (the exception ends the handling).
bool FireMouseEvent(const TNotifyEvent& Event, TObject* Sender);
// A glyph of Width x Height centred at CenterX and half the control's Height, moved by OffsetY.
TRect CenteredGlyphRect(Integer Width, Integer Height, Integer CenterX, Integer ControlHeight, Integer OffsetY);
// Draws a button's caption on a transparent background in Color, or embossed in the grey-text
// colour when the button is disabled.
void DrawButtonCaption(HDC DC, const std::string& Text, TRect Rect, Integer Format, bool Enabled, TColor Color);

// Offsets of a button's glyph and text; every change repaints the owner.
class TxqWinButtonIndents : public TPersistent {
  FW_CLASS(TxqWinButtonIndents, TPersistent)
 public:
  explicit TxqWinButtonIndents(TWinControl* Owner) : FOwner(Owner) {}
  Integer ButtonX() const { return FButtonX; }
  void SetButtonX(Integer Value);
  Integer ButtonY() const { return FButtonY; }
  void SetButtonY(Integer Value);
  Integer TextX() const { return FTextX; }
  void SetTextX(Integer Value);
  Integer TextY() const { return FTextY; }
  void SetTextY(Integer Value);
  virtual void Refresh();
  void Assign(TPersistent* Source) override;

 protected:
  TWinControl* FOwner;

 private:
  Integer FButtonX = 0, FButtonY = 0, FTextX = 0, FTextY = 0;
};

class TxqCustomCheckBox : public TCustomCheckBox {
  FW_CLASS(TxqCustomCheckBox, TCustomCheckBox)
 public:
  explicit TxqCustomCheckBox(TComponent* AOwner);
  ~TxqCustomCheckBox() override;

  TxqEditFrame* Frame() const { return FFrame.get(); }
  TxqWinButtonIndents* Indents() const { return FIndents.get(); }
  bool AlwaysTransparent = false;
  const std::string& ValueChecked() const { return FValueChecked; }
  void SetValueChecked(const std::string& Value);
  const std::string& ValueUnchecked() const { return FValueUnchecked; }
  void SetValueUnchecked(const std::string& Value);
  // The caption texts of the two states; read back as the value lists while empty.
  std::string DisplayValueChecked() const { return FDisplayValueChecked.empty() ? FValueChecked : FDisplayValueChecked; }
  void SetDisplayValueChecked(const std::string& Value);
  std::string DisplayValueUnchecked() const {
    return FDisplayValueUnchecked.empty() ? FValueUnchecked : FDisplayValueUnchecked;
  }
  void SetDisplayValueUnchecked(const std::string& Value);
  bool ShowFocusRect = true;
  bool DynamicCaption() const { return FDynamicCaption; }
  void SetDynamicCaption(bool Value);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  bool Modified() const { return FModified; }
  bool ShowAsButton = false;
  TCheckBoxState NullAndBlankState = cbUnchecked;
  bool ShowText = true;

  // Sets the state as the window's check message does: the caption follows with DynamicCaption.
  void SetState(TCheckBoxState Value);
  void SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }

  virtual std::string GetDisplayCaption();
  virtual Integer GetGlyphIndent() { return 0; }
  virtual bool IsMouseOverGlyph();
  virtual bool ShouldFillBackground() { return true; }
  // The state to show: the framework's State here, the field's in the data-aware layer.
  virtual TCheckBoxState GetState() { return State(); }
  virtual void PaintControl();
  virtual void RefreshState() {}
  virtual TCanvas* GetPaintCanvas();
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  virtual TCustomImageList* GetImages() { return FImages; }
  virtual bool IsGlyphHidden() { return false; }
  virtual TField* GetField() { return nullptr; }
  // 1 glyph left, 0 glyph right, 2 centred.
  virtual Integer GetAlignment() { return Alignment == taRightJustify ? 1 : 0; }
  virtual TRect GetGlyphRect();

  void Dispatch(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override;
  void WMLButtonUp(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;
  void CNKeyDown(TMessage& M) override;
  void CMTextChanged(TMessage& M) override;
  void CMMouseEnter(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void PaintWindow(HDC DC) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  // The state cycle: unchecked -> grayed (when allowed) or checked; checked -> unchecked; grayed ->
  // checked.
  void StepState();
  // Whether the frame makes the control transparent (the frame's Transparent, in effect).
  bool IsTransparent() const;
  // Paints through the given context (a window paint or a copy).
  void PaintOnDC(HDC DC);
  // The caption follows the state, and what shows through is repainted.
  virtual void StateChanged();
  bool InHighlightedGridCell();
  void DrawGlyph(TCanvas* Canvas, const TRect& Rect, TCheckBoxState PaintState);

  bool FBoxAroundGlyph = false;
  bool FSpacePressed = false;
  bool FModified = false;
  // Where the pointer was last seen over the control, and whether it is still over it.
  TPoint FMousePos{};
  bool FMouseInside = false;

 private:
  std::unique_ptr<TControlCanvas> FCanvas;
  std::unique_ptr<TxqEditFrame> FFrame;
  std::unique_ptr<TxqWinButtonIndents> FIndents;
  std::string FValueChecked = "True", FValueUnchecked = "False";
  std::string FDisplayValueChecked, FDisplayValueUnchecked;
  bool FDynamicCaption = false;
  TCustomImageList* FImages = nullptr;
};

// The check box bound to a field through a data link.
class TxqDBCustomCheckBox : public TxqCustomCheckBox {
  FW_CLASS(TxqDBCustomCheckBox, TxqCustomCheckBox)
 public:
  explicit TxqDBCustomCheckBox(TComponent* AOwner);
  ~TxqDBCustomCheckBox() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  std::string DataField() const;
  void SetDataField(const std::string& Value);
  bool ReadOnly() const;
  void SetReadOnly(bool Value);
  TFieldDataLink* DataLink() const { return FDataLink.get(); }

  void Toggle() override;
  TCheckBoxState GetState() override;
  void RefreshState() override;
  TField* GetField() override;
  void CMExit(TMessage& M) override;
  void CMGetDataLink(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void KeyPress(char& Key) override;
  void PaintWindow(HDC DC) override;
  virtual void UpdateData();
  bool IsSourceBrowsing() const;

 private:
  std::unique_ptr<TFieldDataLink> FDataLink;
};

class TxqCheckBox : public TxqDBCustomCheckBox {
  FW_CLASS(TxqCheckBox, TxqDBCustomCheckBox)
 public:
  explicit TxqCheckBox(TComponent* AOwner) : TxqDBCustomCheckBox(AOwner) {}
};

// The expand button's detail grid could not be placed: the host's data set would not scroll the
// current record onto the wanted row.
class ExqExpandError : public Exception {
 public:
  using Exception::Exception;
};

// Offsets of an expand button's detail grid from its default place.
class TxqExpandGridIndents : public TPersistent {
  FW_CLASS(TxqExpandGridIndents, TPersistent)
 public:
  Integer X = 0;
  Integer Y = 0;
  void Assign(TPersistent* Source) override;
};

// A data-aware check box drawn as a small plus or minus that, as a cell control of a data grid (the
// host), opens a detail grid inside the host under the current row; collapsing undoes it. The field
// is never written by the button.
class TxqExpandButton : public TxqDBCustomCheckBox, public IxqExpandButton {
  FW_CLASS(TxqExpandButton, TxqDBCustomCheckBox)
 public:
  explicit TxqExpandButton(TComponent* AOwner);
  ~TxqExpandButton() override;

  TAlignment ButtonAlignment = taLeftJustify;
  TCustomGrid* Grid() const { return FGrid; }
  void SetGrid(TCustomGrid* Value);
  bool AutoShrink = true;
  bool AutoHideExpand = false;
  TNotifyEvent OnBeforeExpand, OnBeforeCollapse, OnAfterExpand, OnAfterCollapse;
  TxqExpandGridIndents* GridIndents() const { return FGridIndents.get(); }
  // The host row the detail was opened under (-1 while collapsed).
  Integer ExpandedRow() const { return FExpandedRow; }

  // The grid's view of the button.
  TRect GetGlyphRect() override { return TxqDBCustomCheckBox::GetGlyphRect(); }
  Integer PendingDetailRow() const override { return FDesiredRow; }
  void SetPendingDetailRow(Integer Value) override { FDesiredRow = Value; }
  TWinControl* DetailControl() const override;
  bool Busy() const override { return FToggling; }
  bool PaintingCurrentCell() const override { return FCurrentCell; }
  void SetPaintingCurrentCell(bool Value) override { FCurrentCell = Value; }
  bool Expanded() const override { return Checked(); }
  void Toggle() override;

  void Click() override;
  std::string GetDisplayCaption() override;
  Integer GetGlyphIndent() override { return 2; }
  bool ShouldFillBackground() override { return !Checked(); }
  TCheckBoxState GetState() override;
  void RefreshState() override;
  TCustomImageList* GetImages() override;
  bool IsGlyphHidden() override;
  Integer GetAlignment() override;
  void WndProc(TMessage& M) override;
  void WMEraseBkgnd(TMessage& M) override;
  void WMKillFocus(TMessage& M) override;

 protected:
  virtual void DoBeforeExpand();
  virtual void DoBeforeCollapse();
  virtual void DoAfterExpand();
  virtual void DoAfterCollapse();
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void UpdateData() override {}

 private:
  void Expand(TCustomGrid* Host, Integer RowHeight, bool Flat, Integer IncomingDesiredRow);
  void Collapse(TCustomGrid* Host, Integer RowHeight);
  void SelectHostRow(TCustomGrid* Host, Integer Row);
  // Puts the host back as it was before an expansion that failed, the button collapsed.
  void UndoExpansion(TCustomGrid* Host, Integer RowHeight);

  TCustomGrid* FGrid = nullptr;
  std::unique_ptr<TCustomImageList> FGlyphs;
  std::unique_ptr<TxqExpandGridIndents> FGridIndents;
  bool FInClick = false;
  Integer FSavedHostHeight = 0;
  Integer FSavedOuterRowHeight = 0;
  Integer FDesignHeight = 0;
  bool FCurrentCell = false;
  Integer FDesiredRow = -1;
  Integer FExpandedRow = -1;
  bool FToggling = false;
};

// The message that makes an expand button expand ("KDEXPANDBUTTONDROPDOWN").
UINT ExpandButtonDropDownMessage();
