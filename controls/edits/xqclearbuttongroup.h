// A group box that can let its parent show through.
#pragma once

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/StdCtrls.h"

class TxqCustomTransparentGroupBox : public TCustomGroupBox {
  FW_CLASS(TxqCustomTransparentGroupBox, TCustomGroupBox)
 public:
  explicit TxqCustomTransparentGroupBox(TComponent* AOwner) : TCustomGroupBox(AOwner) {}

  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  // Transparent, not being designed, and not inside a grid.
  virtual bool IsTransparent();
  // The bevels drawn over a transparent box (whose own background does not show).
  TPanelBevel BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel Value);
  TPanelBevel BevelInner() const { return FBevelInner; }
  void SetBevelInner(TPanelBevel Value);
  Integer BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(Integer Value);
  Integer BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(Integer Value);
  // A transparent box repaints what lies behind its pending area in the parent first.
  void Invalidate() override;

  void WMEraseBkgnd(TMessage& M) override;
  void WMMove(TMessage& M) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void Paint() override;

 private:
  bool FTransparent = false;
  TPanelBevel FBevelOuter = bvNone;
  TPanelBevel FBevelInner = bvNone;
  Integer FBevelWidth = 1;
  Integer FBorderWidth = 0;
};
