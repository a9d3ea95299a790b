// OlmPrev: TOlmViewer, the preview window: a menu, a toolbar (print, close, zoom, page movement, a
// progress meter and a stop button) and two page views side by side with a divider between them. It
// shows a page file while a report generates it or after it was opened from disk, saves it, prints
// it through its print dialog and frees it when it closes.
#pragma once

#include <functional>
#include <memory>

#include "framework/gui/Buttons.h"
#include "framework/gui/CommonDialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Menus.h"
#include "framework/gui/StdCtrls.h"
#include "reports/output/OlmMeter.h"
#include "reports/output/OlmView.h"

class TOlmViewer : public TForm {
  FW_CLASS(TOlmViewer, TForm)
 public:
  explicit TOlmViewer(TComponent* AOwner);
  ~TOlmViewer() override;

  // Shows the page file being generated in the current view.
  void StartGeneration(TOlmFile* File);
  void SelectZoom(TOlmZoom Zoom);
  void SetGenerating(bool Value);
  bool Generating() const { return FGenerating; }
  bool PrintingNow() const { return FPrintingBit; }
  // The meter, the page display, the caption; ends the generating state once the file is complete.
  void RefreshStatus();
  TOlmPreview* Current() const { return FCurrent; }
  // Called by Stop and by closing while generating.
  std::function<void()> OnAbort;

  // Handlers (named as the window's commands).
  void Open1Click(TObject* Sender);
  void Save1Click(TObject* Sender);
  void PrintSetup1Click(TObject* Sender);
  void btnCloseClick(TObject* Sender);
  void ViewToolbarClick(TObject* Sender);
  void TwoPagesClick(TObject* Sender);
  void LeftPreviewClick(TObject* Sender);
  void RightPreviewClick(TObject* Sender);
  void FormCreate(TObject* Sender);
  void firstpageClick(TObject* Sender);
  void PreviousPageClick(TObject* Sender);
  void NextPageClick(TObject* Sender);
  void LastPageClick(TObject* Sender);
  void DividerMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void DividerMouseMove(TObject* Sender, TShiftState Shift, Integer X, Integer Y);
  void DividerMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void Close1Click(TObject* Sender);
  void ZoomValuesChange(TObject* Sender);
  void SynchronizedClick(TObject* Sender);
  void LeftPreviewVertScroll(TObject* Sender);
  void LeftPreviewHorzScroll(TObject* Sender);
  void RightPreviewVertScroll(TObject* Sender);
  void RightPreviewHorzScroll(TObject* Sender);
  void sendprinterClick(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);
  void StopClick(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void GotoPage1Click(TObject* Sender);
  void ToolBarMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void sendprinterMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, Integer X, Integer Y);
  void ToolBarDblClick(TObject* Sender);

  TOlmPreview* LeftPreview;
  TOlmPreview* RightPreview;
  TPanel* Divider;
  TPanel* CursorPosition;
  TPanel* ToolBar;
  TSpeedButton* sendprinter;
  TButton* btnClose;
  TComboBox* ZoomValues;
  TSpeedButton* firstpage;
  TSpeedButton* PreviousPage;
  TLabel* PageNum;
  TSpeedButton* NextPage;
  TSpeedButton* LastPage;
  TOlmMeter* LoadMeter;
  TSpeedButton* Stop;
  TMainMenu* MainMenu1;
  TMenuItem *File1, *Open1, *Close1, *Save1, *PrintSetup1, *Print1, *mitemExit;
  TMenuItem *Options1, *Synchronized, *ViewToolbar, *TwoPages;
  TMenuItem *Navigate1, *Next1, *Back1, *FirstPage1, *LastPage1, *GotoPage1;
  TOpenDialog* OpenFileDialog;
  TSaveDialog* SaveFileDialog;
  TPrinterSetupDialog* PrinterSetup;

 private:
  void SetTexts();
  void UpdateCommands();
  void MakeCurrent(TOlmPreview* Preview);
  TOlmPreview* Other() const { return FCurrent == LeftPreview ? RightPreview : LeftPreview; }
  // Prints from the current view; with Prompt the print dialog asks first.
  void PrintCurrent(bool Prompt);
  void SyncScroll(TOlmPreview* From, bool Vertical);
  TOlmPreview* FCurrent = nullptr;
  bool FGenerating = false;
  bool FGeneratingBit = false;
  bool FPrintingBit = false;
  bool FFirstPaint = true;
  bool FDragging = false;
};

// Settings of the whole process read when a viewer is made: the first folder of its file dialogs,
// and a hook called with each new viewer at the end of its creation. Nothing in this system sets them.
struct TOlmViewerSettings {
  std::string InitialDir;
  std::function<void(TOlmViewer*)> OnCreateViewer;
};
TOlmViewerSettings& OlmViewerSettings();
