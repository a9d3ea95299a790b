// OlmRtfC: TOlmRtfDraw draws rich text (record 40 of page files). No rich-edit control exists in this
// system, so it draws the RTF's plain text: groups such as the font and colour tables are skipped,
// \par and \line break lines, \tab is a tab and \'hh a cp1252 byte; the text is wrapped in the
// rectangle with the given font (or the device's), and StartPos continues where the last drawing
// stopped.
#pragma once

#include <memory>
#include <string>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/rtl/Streams.h"

// The plain text of an RTF text, paragraphs separated by CR LF.
std::string RtfPlainText(const std::string& Rtf);

class TOlmRtfDraw {
 public:
  TOlmRtfDraw();
  virtual ~TOlmRtfDraw();
  void Reset();
  void SetFont(TFont* AFont) { Font->Assign(AFont); }
  void SetHandle(HDC DC) { Handle = DC; }
  void LoadFromStream(TStream* Stream);
  void Draw();

  Integer StartPos = 0;
  TRect Rect;
  HDC Handle = nullptr;
  Integer TextLength = 0;
  Integer XPixelsPerInch = 0, YPixelsPerInch = 0;
  Integer FirstChar = -1, LastChar = -1;
  std::unique_ptr<TFont> Font;
  bool UseFont = false;
  std::string Text;  // the plain text loaded
};
