// A group box that can let its parent show through.
#pragma once

#include "framework/gui/StdCtrls.h"

class TxqCustomTransparentGroupBox : public TCustomGroupBox {
  FW_CLASS(TxqCustomTransparentGroupBox, TCustomGroupBox)
 public:
  explicit TxqCustomTransparentGroupBox(TComponent* AOwner) : TCustomGroupBox(AOwner) {}

  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  // Transparent, not being designed, and not inside a grid.
  virtual bool IsTransparent();

  void WMEraseBkgnd(TMessage& M) override;
  void WMMove(TMessage& M) override;
  void AlignControls(TControl* AControl, TRect& Rect) override;

 protected:
  void CreateParams(TCreateParams& Params) override;

 private:
  bool FTransparent = false;
};
