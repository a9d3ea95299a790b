// The rich edit's paragraph and tab dialogs: TxqRichParagraphDialog edits the current paragraph's
// alignment, indents, spacing and line spacing, TxqRichTabDialog its tab stops. RunParagraphDialog
// and RunTabDialog create one with the application as owner, fill it from the rich edit, show it
// modally, write the result back when it is confirmed and answer whether it was.
//
// Values are shown and typed in the rich edit's measurement unit (inches or centimetres, one inch
// being 1440 twips and 2.537 cm). A measurement text may end in blanks, apostrophes and the letters
// c and m; an empty text counts as 0.
#pragma once

#include <string>
#include <vector>

#include "controls/edits/Xqdbcomb.h"
#include "framework/gui/ExtCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"

// ---- Measurements ----------------------------------------------------------------------------------

// Twips in the unit, rounded to hundredths (halves to even).
double TwipsToMeasurement(Integer Twips, bool Centimeters);
// The number as the framework formats floats, then " cm" or two apostrophes ("''").
std::string FormatMeasurement(double Value, bool Centimeters);
// The value snapped to 1/Divisions of the unit (0: eighths of an inch, twentieths of a centimetre):
// moved away from zero by 1/(Divisions * 1.5), then cut toward zero to a whole division.
std::string FormatMeasurementSnapped(Integer Divisions, double Value, bool Centimeters);
// A measurement text without its trailing blanks, apostrophes and c, m, C, M.
std::string CutMeasurementUnit(const std::string& Text);
// The text's twips (truncated); EConvertError when what is left is not a number.
Integer MeasurementToTwips(const std::string& Text, bool Centimeters);
// An empty text, or a number whose twips lie within Min .. Max.
bool IsValidMeasurementText(const std::string& Text, bool Centimeters, Integer Min = -31680,
                            Integer Max = 31680);

// ---- What the dialogs use of the rich edit ----------------------------------------------------------

// A paragraph's format as the dialogs read and write it (twips; the rich edit's PFA_ alignment).
struct TxqRichParagraphValues {
  Integer Offset = 0;       // of the following lines from the first
  Integer RightIndent = 0;
  Integer StartIndent = 0;  // of the first line
  Word Alignment = 1;       // 1 left, 2 right, 3 center, 4 justify
  Integer SpaceBefore = 0;
  Integer SpaceAfter = 0;
  Integer LineSpacing = 0;
  Byte LineSpacingRule = 0;  // 0 single, 1 1.5 lines, 2 double, 3 at least, 4 exactly, 5 multiple
  std::vector<Integer> Tabs;
};

// The rich edit the dialogs work on: its measurement unit and editor options, and its paragraph
// commands (GetIndents, GetParaFormat, SetParagraph).
class IxqRichParagraphEditor {
 public:
  virtual ~IxqRichParagraphEditor() = default;
  virtual bool MeasuresInCentimeters() = 0;  // MeasurementUnits is muCentimeters
  virtual bool ShowsHints() = 0;             // EditorOptions hold reoShowHints
  virtual bool ShowsJustifyButton() = 0;     // EditorOptions hold reoShowJustifyButton
  virtual Integer RichEditVersion() = 0;
  // The current paragraph's offset, right indent and start indent.
  virtual void GetIndents(Integer& Offset, Integer& RightIndent, Integer& StartIndent) = 0;
  // The current paragraph's full format (its spacing only from version 2 on).
  virtual TxqRichParagraphValues GetParaFormat() = 0;
  // SetParagraph with the alignment, offset, right indent, start indent, space before and after and
  // line-spacing flags; the alignment comes from its text (the library's alignment texts).
  virtual void SetParagraph(const std::string& AlignmentText, const TxqRichParagraphValues& Values) = 0;
  // SetParagraph with the tab-stops flag only.
  virtual void SetTabStops(const std::vector<Integer>& Tabs) = 0;
};

bool RunParagraphDialog(IxqRichParagraphEditor* RichEdit);
bool RunTabDialog(IxqRichParagraphEditor* RichEdit);

// ---- The dialogs -------------------------------------------------------------------------------------

class TxqRichParagraphDialog : public TForm {
  FW_CLASS(TxqRichParagraphDialog, TForm)
 public:
  explicit TxqRichParagraphDialog(TComponent* AOwner);

  TButton* OKBtn;
  TButton* CancelBtn;
  TPanel* Panel1;
  TLabel* Label4;
  TxqDBComboBox* AlignmentCombo;
  TGroupBox* GroupBox1;
  TLabel* Label1;
  TEdit* LeftEdit;
  TLabel* Label2;
  TEdit* RightEdit;
  TLabel* Label3;
  TEdit* FirstLineEdit;
  TGroupBox* SpacingGroup;
  TLabel* BeforeParagraphLabel;
  TEdit* BeforeParagraphEdit;
  TLabel* AfterParagraphLabel;
  TEdit* AfterParagraphEdit;
  TLabel* WithinParagraphLabel;
  TxqDBComboBox* LineSpacingComboBox;
  TLabel* WithinParagraphAt;
  TEdit* WithinParagraphEdit;
  TBevel* Bevel1;
  TBevel* Bevel2;
  IxqRichParagraphEditor* RichEdit = nullptr;

  void FormCreate(TObject* Sender);
  // Validates the fields in order; the first invalid one takes the focus and the dialog stays.
  void OKClick(TObject* Sender);
  void LineSpacingComboBoxClick(TObject* Sender);
  void LineSpacingComboBoxChange(TObject* Sender);
  void WithinParagraphEditKeyPress(TObject* Sender, char& Key);

 private:
  bool Centimeters() const;
  bool FFilling = false;
  Integer FLastRule = -1;
  friend bool RunParagraphDialog(IxqRichParagraphEditor* RichEdit);
};

class TxqRichTabDialog : public TForm {
  FW_CLASS(TxqRichTabDialog, TForm)
 public:
  explicit TxqRichTabDialog(TComponent* AOwner);

  TButton* OKButton;
  TGroupBox* GroupBox1;
  TEdit* Edit1;
  TListBox* ListBox1;
  TButton* Button1;  // Set
  TButton* Button2;  // Clear
  TButton* Button3;  // Cancel
  TButton* Button4;  // Clear All
  IxqRichParagraphEditor* RichEdit = nullptr;

  // Adds Edit1's position (0 .. 31680 twips) in order unless it is listed already; a 33rd stop is
  // refused with a beep.
  void SetButtonClick(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void Edit1Enter(TObject* Sender);
  void Edit1Exit(TObject* Sender);
  void Edit1KeyPress(TObject* Sender, char& Key);
  void OKButtonClick(TObject* Sender);

 private:
  bool Centimeters() const;
};
