// OlmUtil: the drawing pieces the output canvas and the page playback share (bar codes, pattern
// shading, ticks and crosses, arcs and polygons), device and text utilities, the report engine's
// string table (entries 56400 to 56493) and the question asked when the user aborts a report.
#pragma once

#include <functional>
#include <string>

#include "framework/gui/Controls.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"

// ---- Bar codes ----------------------------------------------------------------------------------------
class TOlmBarCode {
 public:
  virtual ~TOlmBarCode() = default;
  // The width of the whole code on the device.
  virtual Integer Width(HDC DC, const std::string& Text) = 0;
  void DrawOnCanvas(TCanvas* Canvas, Integer X, Integer Y, const std::string& Text);
  // Bars are rectangles filled with Brush, starting at (X, Y).
  virtual void Draw(HDC DC, HBRUSH Brush, Integer X, Integer Y, const std::string& Text) = 0;

  Integer NarrowBarWidth = 1;
  Integer WideBarWidth = 3;
  bool Vertical = false;
  Integer BarHeight = 0;
  Integer BarLength = 0;
  bool Thousandths = false;

 protected:
  // The element widths in device pixels.
  void Widths(HDC DC, Integer& Narrow, Integer& Wide) const;
  // Draws elements alternately bar and space from Pos; each element is narrow (false) or wide.
  void Element(HDC DC, HBRUSH Brush, Integer& X, Integer& Y, Integer W, bool Bar) const;
};

// Code 39: upper-cased text between "*" start and stop characters.
class TOlm3of9BarCode : public TOlmBarCode {
 public:
  Integer Width(HDC DC, const std::string& Text) override;
  void Draw(HDC DC, HBRUSH Brush, Integer X, Integer Y, const std::string& Text) override;
};

// Interleaved 2 of 5: digits only, a leading "0" for an odd count.
class TOlm2of5BarCode : public TOlmBarCode {
 public:
  Integer Width(HDC DC, const std::string& Text) override;
  void Draw(HDC DC, HBRUSH Brush, Integer X, Integer Y, const std::string& Text) override;
};

// ---- Shapes -------------------------------------------------------------------------------------------
// Level 0 draws nothing, 1 to 6 the shading patterns, any other level pattern 4. 0 bits take the
// text colour, 1 bits the background colour; the background mode is left TRANSPARENT.
void ShadeFill(HDC DC, const TRect& Rect, Integer Level);
// Kind 1 a tick, 0 a cross, others nothing; the rectangle's right and bottom are inclusive.
void DrawTickCross(HDC DC, const TRect& Rect, Integer Kind, Integer PenWidth, TColor Color);
// Kind 0 Arc, 1 Chord, 2 Pie; others nothing.
void DrawArc(HDC DC, Integer Kind, Integer Left, Integer Top, Integer Right, Integer Bottom, Integer X3, Integer Y3,
             Integer X4, Integer Y4);
// Kind 0 Polygon, 1 Polyline; others nothing.
void DrawPolygon(HDC DC, Integer Kind, const TPoint* Points, Integer Count);

// ---- Device utilities ------------------------------------------------------------------------------------
bool IsDisplayDevice(HDC DC);
TPoint GetPixelsPerInch(HDC DC);
TPoint GetPhysicalOffset(HDC DC);
TPoint GetPrintableSize(HDC DC);
TPoint GetPhysicalSize(HDC DC);
TRect GetPrintableRect(HDC DC);
void SetViewportOffset(HDC DC, Integer XDenominator, Integer YDenominator, Integer YOffset, Integer XOffset);
bool IsInherited(TComponent* Component);
bool OlmMoveTo(HDC DC, Integer X, Integer Y);
bool OlmLineTo(HDC DC, Integer X, Integer Y);
Integer OlmGetObject(HGDIOBJ Obj, Integer Size, void* Buffer);

// ---- Text utilities --------------------------------------------------------------------------------------
bool IsBlank(const std::string& Text);
std::string TrimRightBlanks(const std::string& Text);
// (SameBytes; the engine has a function of that name.)
bool OlmSameBytes(const void* A, const void* B, Integer Count);
std::string IntToText(Integer Number);
std::string OlmVersion();

// The report engine's string-table text of Id (56400 to 56493); empty for an unknown entry.
std::string OlmString(Integer Id);
// A named control of a form built in code: owned by Owner, placed on Parent at (Left, Top), Width by
// Height.
template <class T>
T* OlmPlace(TComponent* Owner, TWinControl* Parent, const char* Name, Integer Left, Integer Top, Integer Width,
            Integer Height) {
  T* C = new T(Owner);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(Left, Top, Width, Height);
  return C;
}

// Asks "Abort Report?" with Yes, No and Cancel; answers IDYES, IDNO or IDCANCEL.
Integer ConfirmAbort();

// Runs Read, which takes the numbers typed into one of the engine's dialogs, and answers whether
// they were all numbers. A text that is no number is shown as the application shows any error and
// the dialog's command stops there, but the error goes no further: a program whose handler of
// stray errors ends it (the in/out board's does) must not end over a slip of the keys.
bool ReadTypedNumbers(const std::function<void()>& Read);
