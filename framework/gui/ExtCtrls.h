// Timers and the simple extra controls: TTimer (on the layer's clock), TPanel, TPaintBox, TBevel and
// TImage.
#pragma once

#include <memory>
#include <string>

#include "framework/gui/Controls.h"

// A timer component: OnTimer every Interval ms of the layer's clock while Enabled. Switching it off
// and on, or setting Interval, restarts the full interval; at most one tick is pending; ticks fire
// inside modal loops too.
class TTimer : public TComponent {
  FW_CLASS(TTimer, TComponent)
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool V);
  Cardinal Interval() const { return FInterval; }
  void SetInterval(Cardinal V);
  TNotifyEvent OnTimer;

 protected:
  virtual void Timer();
  void Loaded() override;

 private:
  void UpdateTimer();
  bool FEnabled = true;
  Cardinal FInterval = 1000;
  int FId = 0;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };
using TBevelCut = TPanelBevel;

class TCustomPanel : public TCustomControl {
  FW_CLASS(TCustomPanel, TCustomControl)
 public:
  explicit TCustomPanel(TComponent* AOwner);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment V) { FAlignment = V; Invalidate(); }
  TPanelBevel BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel V) { FBevelOuter = V; Realign(); Invalidate(); }
  TPanelBevel BevelInner() const { return FBevelInner; }
  void SetBevelInner(TPanelBevel V) { FBevelInner = V; Realign(); Invalidate(); }
  Integer BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(Integer V) { FBevelWidth = V; Realign(); Invalidate(); }
  Integer BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(Integer V) { FBorderWidth = V; Realign(); Invalidate(); }
  // bsSingle: a sunken client edge (a plain border without Ctl3D) outside the client area.
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle V);
  bool FullRepaint = true;
  void AlignControls(TControl* AControl, TRect& Rect) override;

 protected:
  void Paint() override;
  void CreateParams(TCreateParams& Params) override;

 private:
  TBorderStyle FBorderStyle = bsNone;
  TAlignment FAlignment = taCenter;
  TPanelBevel FBevelOuter = bvRaised;
  TPanelBevel FBevelInner = bvNone;
  Integer FBevelWidth = 1;
  Integer FBorderWidth = 0;
};

class TPanel : public TCustomPanel {
  FW_CLASS(TPanel, TCustomPanel)
 public:
  explicit TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}
};

class TPaintBox : public TGraphicControl {
  FW_CLASS(TPaintBox, TGraphicControl)
 public:
  explicit TPaintBox(TComponent* AOwner);
  TNotifyEvent OnPaint;

 protected:
  void Paint() override;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
  FW_CLASS(TBevel, TGraphicControl)
 public:
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape = bsBox;
  TBevelStyle Style = bsLowered;

 protected:
  void Paint() override;
};

class TImage : public TGraphicControl {
  FW_CLASS(TImage, TGraphicControl)
 public:
  explicit TImage(TComponent* AOwner);
  ~TImage() override;
  TPicture* Picture() const { return FPicture.get(); }
  bool Stretch = false;
  bool Center = false;
  bool Transparent = false;
  bool AutoSize = false;

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TPicture> FPicture;
};
