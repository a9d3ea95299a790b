// The screen colour dialog TfrmPikColors: three rows of eleven colour panels (the board's background,
// the highlight of people who are not in, the font) around a sample of the board painted with the
// colours being tried. Accept writes them to the per-PC colour file; Reset Default writes the
// defaults; closing without accepting leaves the file as it was.
#pragma once

#include <array>

#include "controls/common/Xqdatsrc.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "receptionist/MainForm.h"

namespace receptionist {

class TfrmPikColors : public TForm {
  FW_CLASS(TfrmPikColors, TForm)
 public:
  explicit TfrmPikColors(TComponent* AOwner);
  ~TfrmPikColors() override;

  // The eleven colours of every row, left to right.
  static const std::array<TColor, 11> PanelColors;

  TxqDataSource* dsAbrelo;
  TBoardGrid* theGrid;
  // Panels of the background, highlight and font rows, left to right.
  std::array<TPanel*, 11> BackgroundPanels{}, HighlightPanels{}, FontPanels{};
  TBitBtn* BitBtn1;  // Accept These Changes
  TBitBtn* BitBtn2;  // Reset Default
  TBitBtn* BitBtn3;  // Close

  // The colours being tried.
  TColor WorkHighlightColor = DefaultHighlightBrushColor;
  TColor WorkBackgroundColor = DefaultHighlightBackGroundColor;
  TColor WorkFontColor = DefaultHighlightFontColor;

  void FormCreate(TObject* Sender);
  // Reads the three colours of the file into the working colours, each defaulting to the saved one.
  void GetColors();
  // Saved colours := working colours, written to the file; a failed write is reported.
  void SetColors();
  void AcceptClick();
  void ResetDefaultClick();
  void theGridCalcCellColors(TObject* Sender, TField* Field, TGridDrawState State, bool Highlight, TFont* AFont,
                             TBrush* ABrush);

 private:
  void AddPanelRow(std::array<TPanel*, 11>& Row, const char* const Names[11], TColor& Target, Integer Top,
                   const std::string& Caption);
};

}  // namespace receptionist
