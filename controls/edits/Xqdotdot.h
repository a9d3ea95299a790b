// The drop-down button combo: a data-aware edit with a button at its right edge that opens and
// closes a drop-down (by default it only fires OnCustomDlg, as a dialog button). The button is a
// speed button carried by a small child window over the edit's client area (the host the other
// combo-style edits use too); it looks like an ellipsis, a down arrow or a glyph of the
// application's, optionally flat or transparent. F4 and Alt+Up/Down toggle, Enter and Escape close
// an open drop-down. The combo box derives from it and replaces the drop-down and close-up with its
// list.
#pragma once

#include <memory>

#include "controls/common/Xqcommon.h"
#include "controls/edits/xqdbedit.h"
#include "controls/common/xqframe.h"
#include "framework/gui/Buttons.h"

class TxqDBCustomCombo;

// The combo's button: it paints the combo's look and toggles the drop-down.
class TxqComboDlgButton : public TSpeedButton {
  FW_CLASS(TxqComboDlgButton, TSpeedButton)
 public:
  explicit TxqComboDlgButton(TxqDBCustomCombo* Combo);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  TxqDBCustomCombo* FCombo;
};

class TxqDBCustomCombo : public TxqDBCustomEdit {
  FW_CLASS(TxqDBCustomCombo, TxqDBCustomEdit)
 public:
  explicit TxqDBCustomCombo(TComponent* AOwner);
  ~TxqDBCustomCombo() override;

  TBtnWinControl* ButtonHost() const { return FButtonHost; }
  TxqComboDlgButton* Button() const { return FButton; }
  TxqComboButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TxqComboButtonStyle Value);
  TxqComboButtonEffects* ButtonEffects() const { return FButtonEffects.get(); }
  Integer ButtonWidth() const { return FButtonWidth; }
  void SetButtonWidth(Integer Value);
  TBitmap* ButtonGlyph() const;
  void SetButtonGlyph(TBitmap* Value);
  bool LimitEditRect() const { return FLimitEditRect; }
  void SetLimitEditRect(bool Value);
  // Fired by the base drop-down (a dialog button).
  TNotifyEvent OnCustomDlg;
  // The base drop-down starts an edit first when a data set is bound.
  bool AutoEnableEdit = true;
  // 1: no typing, and a click on the text toggles (the base's IsTextEditable and click test).
  Byte ComboStyle = 0;
  bool MouseInButton() const { return FMouseInButton; }
  // Set while the parent repaints what lies behind the button.
  bool RepaintingBackground() const { return FButtonHost->Repainting(); }

  bool GetShowButton() override;
  void SetShowButton(bool Value) override;
  bool GetDroppedDown() override { return FDroppedDown; }
  bool IsTextEditable() override;
  void SetEditRect() override;
  Integer GetButtonWidth() override;
  Integer GetTextAreaRight() override;

  virtual bool IsButtonGlyphStored() { return FButtonStyle == cbsCustom; }
  virtual void PaintButton(TCanvas* Canvas, const TRect& Rect, TxqButtonState ButtonState, Word ControlState,
                           bool& DefaultPaint);
  virtual bool ClicksReachText() { return ComboStyle != 1; }
  virtual void CloseUp(bool Accept);
  virtual void DropDown();

  // F4 and Alt+Up/Down toggle; Enter and Escape close an open drop-down. Consumes what it handles.
  void HandleDropDownKeys(Word& Key, TShiftState Shift);
  // Closes when open (accepting), else opens.
  void ToggleDropDown();
  // The button's OnClick: toggles after the combo took the focus.
  void ButtonClick();
  // Invalidates the parent behind a flat or transparent button, then repaints the button.
  void RefreshButtonArea();
  // Places the button's window at the right edge and sets the edit rectangle.
  void AdjustButtonHost();
  // Loads "XQDROPDOWN" as the glyph of a flat or transparent down-arrow button.
  void UpdateButtonGlyph();

  void WMPaint(TMessage& M) override;
  void WMSize(TMessage& M) override;
  void WMSetFocus(TMessage& M) override;
  void WMLButtonDown(TMessage& M) override;
  void WMLButtonUp(TMessage& M) override;
  void WMLButtonDblClk(TMessage& M) override;
  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void CMEnabledChanged(TMessage& M) override;
  // The layout direction changed: an open drop-down closes without taking anything, and the
  // window is made again with the new direction's styles (multi-line right to left) once Qt has
  // told every window (the notification posts itself again with WParam 1 for that).
  void CMBiDiModeChanged(TMessage& M) override;

 protected:
  void Loaded() override;
  void CreateParams(TCreateParams& Params) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  // The text-area click that toggles instead of reaching the text.
  void ToggleFromTextClick(TMessage& M);
  bool FDroppedDown = false;

 private:
  friend class TxqComboDlgButton;
  TBtnWinControl* FButtonHost = nullptr;
  TxqComboDlgButton* FButton = nullptr;
  TxqComboButtonStyle FButtonStyle = cbsEllipsis;
  bool FMouseInButton = false;
  bool FLimitEditRect = false;
  std::unique_ptr<TxqComboButtonEffects> FButtonEffects;
  Integer FButtonWidth = 0;
};

// The default width of a combo's button: the scroll bar's width, at least 15.
Integer DefaultComboButtonWidth();
