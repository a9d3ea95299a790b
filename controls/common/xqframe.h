// Drawn edit frames: edit-type controls of the library may replace their border by a frame that
// differs between the focused and the unfocused state, and may be transparent over their parent.
// TxqEditFrame holds the settings (published by those controls as Frame); the functions here draw
// and repaint it. TxqButtonEffects (published as ButtonEffects) makes a drop-down or ellipsis
// button flat or transparent.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "framework/gui/Buttons.h"
#include "framework/gui/Controls.h"
#include "framework/gui/Graphics.h"
#include "framework/rtl/Components.h"

enum TxqEditFrameEnabledType { efLeftBorder, efTopBorder, efRightBorder, efBottomBorder };
using TxqEditFrameEnabledSet = TSetOf<TxqEditFrameEnabledType>;

enum TxqEditFocusStyle { efsFrameBox, efsFrameSunken, efsFrameRaised, efsFrameEtched, efsFrameBump, efsFrameSingle };

class TxqEditFrame : public TPersistent {
  FW_CLASS(TxqEditFrame, TPersistent)
 public:
  // The owner is the control the frame belongs to; Control is nil unless it is a windowed control.
  explicit TxqEditFrame(TControl* Owner);

  TWinControl* Control() const { return FControl; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  TxqEditFrameEnabledSet NonFocusBorders() const { return FNonFocusBorders; }
  void SetNonFocusBorders(TxqEditFrameEnabledSet Value);
  TxqEditFrameEnabledSet FocusBorders() const { return FFocusBorders; }
  void SetFocusBorders(TxqEditFrameEnabledSet Value);
  TxqEditFocusStyle FocusStyle = efsFrameBox;
  TxqEditFocusStyle NonFocusStyle() const { return FNonFocusStyle; }
  void SetNonFocusStyle(TxqEditFocusStyle Value);
  Integer NonFocusTextOffsetX = 0;
  Integer NonFocusTextOffsetY = 0;
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool EraseOnRefresh = false;
  bool MouseEnterSameAsFocus = false;
  Integer AutoSizeHeightAdjust = 0;
  TColor NonFocusTransparentFontColor = clNone;
  TColor NonFocusColor = clNone;
  TColor NonFocusFontColor = clNone;
  // Read by the owning controls when they create their window.
  bool TransparentWindow = false;

  void Assign(TPersistent* Source) override;
  void AssignFrame(TxqEditFrame* Source, bool Force);
  static bool IsThinFrameStyle(TxqEditFocusStyle Style);
  // Enabled, with a control that is not placed in a grid.
  bool IsFrameEffective() const;
  // Text offsets for the focused or unfocused state (the non-focus offsets are added in both).
  virtual void GetTextOffsets(Integer& Left, Integer& Top, bool Focused);
  // Margins of the formatting rectangle for the focused style.
  void AdjustEditRect(TRect& Rect) const;
  void AdjustHeight();
  // 1 when the frame is not in effect; else draws it on DC (the control's DC when nil) and answers 0.
  Integer PaintNonClientFrame(bool Focused, bool AlwaysTransparent, HDC DC);
  void RefreshBackground(bool WholeClient, bool ClipToText);
  void InvalidateFrame();
  void UpdateTransparentWindow();

 private:
  bool IsEditControl() const;
  TWinControl* FControl = nullptr;
  bool FEnabled = false;
  TxqEditFrameEnabledSet FNonFocusBorders{efBottomBorder};
  TxqEditFrameEnabledSet FFocusBorders{efLeftBorder, efTopBorder, efRightBorder, efBottomBorder};
  TxqEditFocusStyle FNonFocusStyle = efsFrameBox;
  bool FTransparent = false;
};

// The DrawEdge edge and flags of a style and border set.
void GetFrameEdge(TxqEditFocusStyle Style, TxqEditFrameEnabledSet Borders, Integer& Edge, Integer& Flags);
void DrawEditFrame(TWinControl* Control, TxqEditFrame* Frame, TCanvas* Canvas, bool Focused);
void DrawFrameOnDC(TWinControl* Control, TxqEditFrame* Frame, HDC DC, bool Focused);
bool IsParentTransparent(TControl* Control);
void InvalidateTransparentParents(TControl* Control);
void InvalidateControlInParents(TControl* Control, bool Erase);
TxqEditFrame* GetFrameProp(TControl* Control);
TObject* GetButtonEffectsProp(TControl* Control);
bool GetAutoSizeProp(TControl* Control);
void SetOrdPropByName(TObject* Control, const std::string& Name, Int64 Value);

class TxqButtonEffects : public TPersistent {
  FW_CLASS(TxqButtonEffects, TPersistent)
 public:
  TxqButtonEffects(TControl* Control, TControl* Button);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  TControl* Button() const { return FButton; }
  TControl* Control() const { return FControl; }
  // Repaints the button's owner; nothing here (combo-style controls override it).
  virtual void Refresh() {}

 private:
  TControl* FControl;
  TControl* FButton;
  bool FTransparent = false;
  bool FFlat = false;
};

// The button effects of a combo-style control: a change of the look calls OnRefresh, which loads
// the button's glyph again.
class TxqComboButtonEffects : public TxqButtonEffects {
  FW_CLASS(TxqComboButtonEffects, TxqButtonEffects)
 public:
  TxqComboButtonEffects(TControl* Control, TControl* Button, std::function<void()> OnRefresh)
      : TxqButtonEffects(Control, Button), FOnRefresh(std::move(OnRefresh)) {}
  void Refresh() override {
    if (FOnRefresh) FOnRefresh();
  }

 private:
  std::function<void()> FOnRefresh;
};

class TCustomEdit;

// The window at the right edge of a combo-style edit (the lookup combo, the date-time picker) that
// carries its drop-down button, and the layout of both. Under a transparent frame the host lets the
// edit's parent show through; while it has that parent repaint under a pressed flat or transparent
// button, Repainting is set and the button paints nothing.
class TBtnWinControl : public TWinControl {
  FW_CLASS(TBtnWinControl, TWinControl)
 public:
  explicit TBtnWinControl(TCustomEdit* Edit);
  // The edit's button, frame and button effects, once it has made them.
  void Attach(TSpeedButton* Button, TxqEditFrame* Frame, TxqButtonEffects* Effects);
  TCustomEdit* Edit() const { return FEdit; }
  bool Repainting() const { return FRepainting; }
  // A transparent frame in effect (not while the form is designed).
  bool HasTransparentFrame() const;
  // For flat or transparent effects the host's rectangle in the edit's parent is invalidated
  // without erasing; then the button repaints.
  void InvalidateButtonArea();
  // Places the host at the edit's right edge (inside an effective frame's margin) and the button
  // in it, showing the host when Show; then the edit's formatting rectangle follows.
  void Layout(bool Show);
  void WMEraseBkgnd(TMessage& M) override;
  void CMMouseLeave(TMessage& M) override;

 private:
  TCustomEdit* FEdit;
  TSpeedButton* FButton = nullptr;
  TxqEditFrame* FFrame = nullptr;
  TxqButtonEffects* FEffects = nullptr;
  bool FRepainting = false;
};

// The left and top of a combo-style edit's formatting rectangle R: 2, 2 without a border inside a
// grid (InGrid; top 1 in the library's TxqDBGrid when it draws no row lines); the frame's margins
// when it is in effect; 0, 0 with a border; 1, 1 without.
void PlaceEditRect(TCustomEdit* Edit, TxqEditFrame* Frame, bool InGrid, TRect& R);

// For the thread mouse hook of an open drop-down: whether the hooked message (Code, WParam, LParam)
// is a left press, in a client or non-client area, outside both the drop-down's and the edit's
// window rectangles.
bool IsPressOutside(Integer Code, WPARAM WParam, LPARAM LParam, TWinControl* DropDown, TWinControl* Edit);
