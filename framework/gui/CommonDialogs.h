// The common dialogs besides the file dialogs: font, print, page setup (modal, through the dialog
// service) and find and replace (modeless).
//
// The modal ones describe their settings to the service as "Key=Value" fields separated by ';' in
// the request's Value, and take back the fields the answer's Value gives (a scripted answer names
// only what it changes):
//   font        Name, Size (points), Style (letters of B I U S), Color (decimal TColor)
//   print       Copies, Collate (0/1), Range (All, Selection, Pages), From, To
//   page setup  Left, Top, Right, Bottom (margins in the dialog's units)
// Find and replace dialogs stay open while the user works: each press of one of their buttons is a
// Submit (the Qt window's buttons call it; a scripted run calls it directly), which sets FindText
// (and ReplaceText), the options, and fires OnFind or OnReplace.
#pragma once

#include <map>
#include <string>

#include "framework/gui/Dialogs.h"
#include "framework/gui/Graphics.h"

// "Key=Value;Key=Value" and back (later keys win; blanks around keys are not allowed).
std::string FormatDialogFields(const std::map<std::string, std::string>& Fields);
std::map<std::string, std::string> ParseDialogFields(const std::string& Text);

// ---- Font ------------------------------------------------------------------------------------------
enum TFontDialogOption { fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel,
                         fdNoOEMFonts, fdNoSimulations, fdNoSizeSel, fdNoStyleSel, fdNoVectorFonts, fdShowHelp,
                         fdWysiwyg, fdLimitSize, fdScalableOnly, fdApplyButton };
enum TFontDialogDevice { fdScreen, fdPrinter, fdBoth };

class TFontDialog : public TComponent {
  FW_CLASS(TFontDialog, TComponent)
 public:
  explicit TFontDialog(TComponent* AOwner);
  ~TFontDialog() override;
  TFont* Font() const { return FFont.get(); }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  unsigned Options = 1u << fdEffects;  // bits of TFontDialogOption
  TFontDialogDevice Device = fdScreen;
  Integer MinFontSize = 0, MaxFontSize = 0;
  // True when the user chose a font (Font then holds it).
  virtual bool Execute();

 private:
  std::unique_ptr<TFont> FFont;
};

// ---- Print and page setup ---------------------------------------------------------------------------
enum TPrintRange { prAllPages, prSelection, prPageNums };
enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };

class TPrintDialog : public TComponent {
  FW_CLASS(TPrintDialog, TComponent)
 public:
  explicit TPrintDialog(TComponent* AOwner) : TComponent(AOwner) {}
  Integer Copies = 1;
  bool Collate = false;
  TPrintRange PrintRange = prAllPages;
  Integer FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
  unsigned Options = 0;  // bits of TPrintDialogOption
  virtual bool Execute();
};

// Chooses the printer and edits its device mode (orientation, paper, bin, copies) on the process's
// printer; OK selects the chosen printer and applies the changed device mode (the driver then
// normalises what it does not support). The answer's fields: Printer (a name of Printer()->Printers),
// Orientation ("Portrait"/"Landscape"), Paper and Bin (the paper and bin codes) and Copies.
class TPrinterSetupDialog : public TComponent {
  FW_CLASS(TPrinterSetupDialog, TComponent)
 public:
  explicit TPrinterSetupDialog(TComponent* AOwner) : TComponent(AOwner) {}
  virtual bool Execute();
};

enum TPageMeasureUnits { pmDefault, pmMillimeters, pmInches };
enum TPageSetupDialogOption { psoDefaultMinMargins, psoDisableMargins, psoDisableOrientation,
                              psoDisablePagePainting, psoDisablePaper, psoDisablePrinter, psoMargins,
                              psoMinMargins, psoShowHelp, psoWarning, psoNoNetworkButton };

// Margins are in thousandths of an inch (pmInches, and pmDefault here) or hundredths of a millimetre.
// Unless psoDisablePaper is set, the dialog also offers the paper (Paper: a device mode's paper
// number, DMPAPER_LETTER 1, DMPAPER_A4 9 ...) and the orientation (a device mode's 1 portrait,
// 2 landscape); the answer's fields are Paper and Orientation ("Portrait"/"Landscape").
class TPageSetupDialog : public TComponent {
  FW_CLASS(TPageSetupDialog, TComponent)
 public:
  explicit TPageSetupDialog(TComponent* AOwner) : TComponent(AOwner) {}
  Integer MarginLeft = 1000, MarginTop = 1000, MarginRight = 1000, MarginBottom = 1000;
  Integer Paper = 1;
  Integer Orientation = 1;
  TPageMeasureUnits Units = pmDefault;
  unsigned Options = (1u << psoDefaultMinMargins);  // bits of TPageSetupDialogOption
  virtual bool Execute();
};

// ---- Find and replace -----------------------------------------------------------------------------
enum TFindOption { frDown, frFindNext, frHideMatchCase, frHideWholeWord, frHideUpDown, frMatchCase,
                   frDisableMatchCase, frDisableUpDown, frDisableWholeWord, frReplace, frReplaceAll, frWholeWord,
                   frShowHelp };
using TFindOptions = unsigned;  // bits of TFindOption
inline bool HasFindOption(TFindOptions O, TFindOption F) { return (O >> F) & 1u; }
inline TFindOptions FindOptionBit(TFindOption F) { return 1u << F; }

class TFindDialog : public TComponent {
  FW_CLASS(TFindDialog, TComponent)
 public:
  explicit TFindDialog(TComponent* AOwner);
  ~TFindDialog() override;
  std::string FindText;
  TFindOptions Options = FindOptionBit(frDown);
  TNotifyEvent OnFind, OnClose, OnShow;
  // Opens the dialog (it stays open); answers true.
  virtual bool Execute();
  void CloseDialog();
  bool Showing() const { return FShowing; }
  virtual bool IsReplace() const { return false; }

  // One press of a button of the open dialog. Button frFindNext fires OnFind; frReplace and
  // frReplaceAll (replace dialogs) fire OnReplace. Options is what the dialog's boxes say; the
  // button's bit is added, the other button bits are cleared.
  void Submit(TFindOption Button, const std::string& AFindText, TFindOptions AOptions,
              const std::string& AReplaceText = std::string());

 protected:
  virtual void DoFind() {
    if (OnFind) OnFind(this);
  }
  virtual void DoReplace() {}
  bool FShowing = false;
};

class TReplaceDialog : public TFindDialog {
  FW_CLASS(TReplaceDialog, TFindDialog)
 public:
  explicit TReplaceDialog(TComponent* AOwner) : TFindDialog(AOwner) {}
  std::string ReplaceText;
  TNotifyEvent OnReplace;
  bool IsReplace() const override { return true; }

 protected:
  void DoReplace() override {
    if (OnReplace) OnReplace(this);
  }
  friend class TFindDialog;
};
