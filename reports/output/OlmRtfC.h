// OlmRtfC: TOlmRtfDraw draws rich text (record 40 of page files) through a hidden rich edit control
// on the hidden form: the control loads the RTF and renders a character range into a rectangle of
// any device context with EM_FORMATRANGE; StartPos continues where the last drawing stopped.
#pragma once

#include <memory>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/rtl/Streams.h"

class TRichEdit;

class TOlmRtfDraw {
 public:
  TOlmRtfDraw();
  virtual ~TOlmRtfDraw();
  void Reset();
  void SetFont(TFont* AFont) { Font->Assign(AFont); }
  void SetHandle(HDC DC) { Handle = DC; }
  // The control is emptied and loads the RTF text from the start of Stream; StartPos stays.
  void LoadFromStream(TStream* Stream);
  // Draws from StartPos (or FirstChar when later) to LastChar into Rect of Handle, as much as fits;
  // StartPos becomes the first character not drawn.
  void Draw();

  std::unique_ptr<TRichEdit> RichEdit;
  Integer StartPos = 0;
  TRect Rect;
  HDC Handle = nullptr;
  Integer TextLength = 0;
  Integer XPixelsPerInch = 0, YPixelsPerInch = 0;
  Integer FirstChar = -1, LastChar = -1;
  std::unique_ptr<TFont> Font;
  bool UseFont = false;
};
