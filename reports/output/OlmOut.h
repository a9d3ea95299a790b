// OlmOut: the output object of a report run (TOlmOutput) and its drawing interface (TOlmCanvas).
// The canvas draws on the printer at once, records every call into a page file (odPageFile,
// odPreview) or does nothing at all (odNone, the measuring pass). Coordinates are device pixels at
// the canvas's resolution; on the printer logical (0, 0) is the physical corner of the paper.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/gui/GdiDc.h"
#include "framework/gui/Graphics.h"
#include "framework/gui/Printers.h"
#include "reports/output/OlmFile.h"
#include "reports/output/OlmPSet.h"

enum TOlmDestination : Byte { odPrinter = 0, odPageFile = 1, odPreview = 2, odNone = 3 };

class TOlmOutput;

class TOlmCanvas {
 public:
  explicit TOlmCanvas(TOlmOutput* AOutput);
  virtual ~TOlmCanvas();
  TOlmCanvas(const TOlmCanvas&) = delete;
  TOlmCanvas& operator=(const TOlmCanvas&) = delete;

  void SetHandle(HDC DC);
  HDC Handle() const { return FHandle; }

  void SetFont(TFont* AFont);
  void SetBrush(TBrush* ABrush);
  void SetPen(TPen* APen);
  void SetTextAlign(Integer Align);
  void TextOut(Integer X, Integer Y, const std::string& Text);
  void MoveTo(Integer X, Integer Y);
  void LineTo(Integer X, Integer Y);
  void TextRect(const TRect& R, Integer X, Integer Y, const std::string& Text);
  void FillRect(const TRect& R);
  void Draw(Integer X, Integer Y, TGraphic* Picture);
  void StretchDraw(const TRect& R, TGraphic* Picture);
  void ShadeRect(const TRect& R, Byte Level);
  void TextJustify(const TRect& A, Integer X, const TRect& B, Byte NoJustify, const std::string& Text, Integer Y);
  void DrawBitmap(Integer X, Integer Y, TStream* Bitmap);
  void StretchDrawBitmap(const TRect& R, TStream* Bitmap);
  void SetTextAngle(Integer Degrees);
  void SetLogFont(const TLogFont& Lf);
  void SelectFont();

  TOlmOutput* Output;
  std::unique_ptr<TFont> Font;
  std::unique_ptr<TBrush> Brush;
  std::unique_ptr<TPen> Pen;
  TOlmDestination Destination = odPrinter;
  Integer XPixelsPerInch, YPixelsPerInch;
  TLogFont LogFont;
  TLogBrush LogBrush;
  TLogPen LogPen;

 private:
  void FontChanged(TObject*);
  void BrushChanged(TObject*);
  void PenChanged(TObject*);
  void DropFont();
  void DropPen();
  void DropBrush();
  void WireEvents(bool On);
  bool Recording() const;
  TOlmOlmFile* File() const;
  HDC FHandle = nullptr;
  HFONT FFontHandle = nullptr;
  HBRUSH FBrushHandle = nullptr;
  HPEN FPenHandle = nullptr;
};

class TOlmOutput {
 public:
  TOlmOutput();
  virtual ~TOlmOutput();
  TOlmOutput(const TOlmOutput&) = delete;
  TOlmOutput& operator=(const TOlmOutput&) = delete;

  void SetDestination(TOlmDestination Kind);
  virtual HDC GetHandle();
  void SetPrinterSetup(const TOlmPrinterSetup& Setup) { PrinterSetup->Assign(Setup); }
  void SetMapping();
  virtual void BeginDoc();
  virtual void EndPage();
  virtual void StartPage();
  void NewPage();
  virtual void EndDoc();
  virtual void AbortDoc();
  // Takes the page file over (the caller frees it); the output forgets it.
  TOlmOlmFile* ReleasePageFile() { return PageFile.release(); }

  TPrinter* Printer;
  TOlmDestination Destination = odPrinter;
  std::unique_ptr<TOlmCanvas> Canvas;
  HDC Handle = nullptr;
  std::string FileName;
  std::unique_ptr<TOlmOlmFile> PageFile;
  std::unique_ptr<TOlmPrinterSetup> PrinterSetup;
  Integer XPixelsPerInch, YPixelsPerInch;
  float PercentDone = 0;
  void* Viewer = nullptr;  // the live preview window (odPreview), not owned
  std::string Title;
  bool SaveOnEndDoc = true;
};

// The live preview (odPreview): the preview unit installs these so the output can open a viewer on
// the page file being recorded and tell it when generation ends. ShowLive answers the viewer; it takes
// the page file over at EndDoc.
struct TOlmLivePreview {
  std::function<void*(TOlmOutput* Output, TOlmOlmFile* File)> ShowLive;
  std::function<void(void* Viewer, TOlmOlmFile* File)> GenerationEnded;
};
void SetOlmLivePreview(const TOlmLivePreview& Hooks);
