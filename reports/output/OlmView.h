// OlmView: TOlmPreview, the page view of the preview window. It shows one page of a page file at a
// zoom inside a scroll box, moves between pages and prints a range of pages.
//
// Two paint boxes sit in the box: the page box, sized to the zoomed page so that it sets the scroll
// range, and the client box over the client area. Painting draws the client area into a memory
// context: the page box's extent white (where the scroll position has moved it), the rest in the
// button face colour, the page played at the same offset; then copies it to the window.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/gui/ExtCtrls.h"
#include "framework/gui/ScrollBox.h"
#include "reports/output/OlmCtrl.h"
#include "reports/output/PSetup.h"

class TOlmPreview : public TScrollBox {
  FW_CLASS(TOlmPreview, TScrollBox)
 public:
  explicit TOlmPreview(TComponent* AOwner);
  ~TOlmPreview() override;

  // Shows File (taken over by the holder) from page 1; nullptr does nothing.
  void SetFile(TOlmFile* File);
  // Reads a page file. A file that is not a page file or is damaged is reported to the user and
  // the view keeps what it showed (answers false). Otherwise the view shows the new file from page 1
  // and the file it held is freed, or only let go of when Shared (another view shows it too).
  bool LoadFromFile(const std::string& Name, bool Shared = false);
  void SaveToFile(const std::string& Name);
  // Lets go of the file without freeing it (another owner keeps it).
  void ReleaseFile() { FFiler.SetPageFile(nullptr); }
  TOlmFile* PageFile() const { return FFiler.PageFile; }

  Integer Page() const { return FPage; }
  // Acts only for another page between 1 and PageCount.
  virtual void SetPage(Integer N);
  void GoFirst() { SetPage(1); }
  void GoPrior() { SetPage(FPage - 1); }
  void GoNext() { SetPage(FPage + 1); }
  void GoLast() { SetPage(PageCount()); }
  Integer PageCount() const;
  std::string Description() const;
  // The page's stored printer setup becomes the view's and is applied to the printer.
  void ReadPageSetup();

  TOlmZoom ZoomMode() const { return FZoomMode; }
  void SetZoomMode(TOlmZoom Mode);
  Integer ZoomPercent() const { return FZoomPercent; }
  void SetZoomPercent(Integer Percent);

  // Prints pages Start to End (0 or less: the first, the last); raises "Printing in progress."
  // while a print runs.
  void Print(Integer Start, Integer End);
  bool Printing() const { return FPrinting; }
  // The whole job prints with the printer's current settings instead of each page's.
  bool UsePrinterSettings = false;
  // The printer playback while printing, and the callback it calls for every page.
  TOlmPrinter* PrinterPlayback() const { return FPrinter; }
  std::function<void(TOlmPrinter*)> OnPrintPage;

  TOlmPrinterSetup& PrinterSetupOf() { return FSetup; }
  void AssignPrinterSetup(const TOlmPrinterSetup& Setup) { FSetup.Assign(Setup); }

  TPaintBox* PageBox() const { return FPageBox; }
  TPaintBox* ClientBox() const { return FClientBox; }

  TNotifyEvent OnVertScroll, OnHorzScroll;

  void WMEraseBkgnd(TMessage& M) override;
  void WMHScroll(TMessage& M) override;
  void WMVScroll(TMessage& M) override;
  void WMSize(TMessage& M) override;
  // The arrow keys stay with the view (they scroll it) instead of moving between controls.
  Integer DialogCode() override;

 protected:
  // With the focus on the page: the arrows scroll a step, Page Up and Page Down a screen.
  void KeyDown(Word& Key, TShiftState Shift) override;
  virtual void PaintPage(TObject* Sender);

 private:
  void InstallPaint();
  void ResizePage();
  // The fitting zooms (page width, page height) for the view's outer size.
  Integer FitWidth() const;
  Integer FitHeight() const;
  TOlmFiler FFiler;
  TPaintBox* FPageBox;
  TPaintBox* FClientBox;
  TOlmDeviceContext FPlayback;
  TOlmPrinterSetup FSetup;
  TOlmPrinter* FPrinter = nullptr;
  Integer FPage = 1;
  Integer FZoomPercent = 100;
  TOlmZoom FZoomMode = az100;
  bool FPrinting = false;
  bool FPainting = false;
};
