// OlmMemoU: multi-line text of report labels. TOlmMemo wraps a text to a width (break after the last
// blank that fits, blanks stay at the line's end, an over-long word breaks where it overflows; LF or
// CR LF ends a paragraph; a tab reaches the next half-inch stop), lays out each line with tab
// segments and draws it left, centred, right or justified; the text-line drawing (DrawTextLine,
// JustifiedTextOut) serves the printer directly and record 37 of page files at playback.
// All measuring goes through the text-metrics service at -MulDiv(size, PixelsPerInch, 72).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/Streams.h"

class TOlmCanvas;
class TForm;

// The hidden form "OLM_Invisible_Form" (1000 × 1000, invisible), made on first use and kept for the
// run of the program; the report model parents its data-aware memo to it.
TForm* OlmInvisibleForm();
void FreeOlmInvisibleForm();

struct TOlmTabStringPos {
  Integer Position = 0;
  std::string Text;
  Integer Width = 0;
};

class TOlmMemo {
 public:
  TOlmMemo();
  virtual ~TOlmMemo();
  virtual void SetFont(TFont* AFont);
  void SetText(TStream* Stream);
  void SetText(const std::string& Text);
  void Format();
  void Draw(TOlmCanvas* Canvas, Integer X, Integer Y);
  void DrawLine(TOlmCanvas* Canvas, const std::string& Text, Integer LineIndex, const TRect& Rect);
  void SplitTabs(const std::string& Text);
  // The width of a text with its tabs laid out, in the memo's font.
  Integer MeasureText(const std::string& Text);

  Integer PixelsPerInch;
  std::unique_ptr<TFont> Font;
  Integer Width;
  Integer LineSpacing = 100;
  bool WrapText = true;
  std::vector<Integer> ParagraphEnds;
  std::unique_ptr<TStringList> Lines;
  Integer LineCount = 0;
  TMemoryStream Text;
  Integer Alignment = 0;  // 0 left, 1 centred, 2 right, 3 justified
  Integer LineHeight = 10;
  std::vector<TOlmTabStringPos> TabSegments;
  Integer FirstLine = -1, LastLine = -1;
  Integer LineWidth = 0;
  bool TextOutOnly = false;
  bool SuppressBlankLines = false;
  bool SuppressWhiteSpace = false;

 private:
  TLogFont MeasureFont() const;
  std::vector<std::string> Wrap(const std::string& Paragraph);
};

// The number of spaces in Text less its leading and trailing ones.
Integer InnerSpaceCount(const std::string& Text);
// The width of the first Count characters on the device context.
Integer TextWidth(HDC DC, const std::string& Text, Integer Count);
void JustifiedTextOut(HDC DC, Integer X, Integer Y, Integer AvailableWidth, const std::string& Text);
void DrawTextLine(HDC DC, const TRect& A, Integer X, const TRect& B, Integer NoJustify, const std::string& Text,
                  Integer Y);
