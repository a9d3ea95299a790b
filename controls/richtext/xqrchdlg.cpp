/*
 * Builds two modal dialogs over a rich edit and converts between its twips and the measurement
 * texts that the user sees. RunParagraphDialog and RunTabDialog follow the same path: read the
 * paragraph through the IxqRichParagraphEditor interface, format the values into the fields, show
 * the form, and parse the texts back only when it closes with mrOk. The measurement functions at
 * the top are shared by both, and all of them take the unit as a flag, which must be the same when
 * a text is written and when it is read. The OK handlers check the fields before the dialog may
 * close, so the parsing after ShowModal works on texts that passed that check.
 */
#include "controls/richtext/xqrchdlg.h"

#include <cmath>
#include <memory>

#include "controls/common/Xqintl.h"
#include "controls/common/xqSystem.h"
#include "framework/gui/Dialogs.h"
#include "framework/rtl/FloatConv.h"

// ---- Measurements ----------------------------------------------------------------------------------

namespace {

constexpr double kTwipsPerInch = 1440.0;
// Multiplies on the way to a text and divides on the way back, so both directions must use this
// one factor. 720 twips are 0.5 inch, shown as 1.27 cm, and 1.27 * 1440 / 2.537 = 720.8 is cut
// back to 720.
constexpr double kCentimetresPerInch = 2.537;
constexpr Integer kMaxTabs = 32;

// A measurement text's twips, 0 when it is empty.
Integer TwipsOrZero(const std::string& Text, bool Centimeters) {
  // The empty case is taken out first because MeasurementToTwips raises an exception when no
  // number is left. A text holding nothing but a unit, such as " cm", counts as empty too.
  return CutMeasurementUnit(Text).empty() ? 0 : MeasurementToTwips(Text, Centimeters);
}

}  // namespace

double TwipsToMeasurement(Integer Twips, bool Centimeters) {
  // The division is done in floating point, since kTwipsPerInch is a double. 180 twips give 0.125
  // inch, which the rounding to hundredths turns into 0.12; FormatMeasurementSnapped brings such a
  // value back to 0.125.
  const double Inches = Twips / kTwipsPerInch;
  // nearbyint rounds halves to even in the default rounding mode.
  return std::nearbyint(Inches * (Centimeters ? kCentimetresPerInch : 1.0) * 100) / 100;
}

std::string FormatMeasurement(double Value, bool Centimeters) {
  return FloatToStr(Value) + (Centimeters ? " cm" : "''");
}

std::string FormatMeasurementSnapped(Integer Divisions, double Value, bool Centimeters) {
  // Zero or a negative count selects the unit's own grid. The indents use it, while the spacings
  // pass 100 and so keep their hundredths.
  if (Divisions <= 0) Divisions = Centimeters ? 20 : 8;
  // The push away from zero is two thirds of a division, so a value rounded slightly below a grid
  // line still reaches it. In eighths of an inch, 0.12 becomes 0.2033, or 203 thousandths, and 203
  // / 125 * 125 = 125 gives 0.125. Zero becomes 83 thousandths and falls back to 0.
  const double Moved = Value + (Value < 0 ? -1 : 1) / (Divisions * 1.5);
  const long long Thousandths = static_cast<long long>(std::trunc(Moved * 1000));
  // The grid is counted in whole thousandths: 125 for eighths, 50 for twentieths, 10 for
  // hundredths. The lower bound of 1 keeps the next line from dividing by zero when Divisions is
  // above 1000.
  const long long Step = std::max<long long>(1000 / Divisions, 1);
  return FormatMeasurement(static_cast<double>(Thousandths / Step * Step) / 1000, Centimeters);
}

std::string CutMeasurementUnit(const std::string& Text) {
  // Cuts from the end only, one character at a time, so "1.5 cm" leaves "1.5" and "cm" leaves
  // nothing. The letters do not choose the unit: the caller's flag decides whether the number is
  // read as inches or centimetres.
  size_t End = Text.size();
  while (End > 0 && std::string_view(" 'CMcm").find(Text[End - 1]) != std::string_view::npos) --End;
  return Text.substr(0, End);
}

Integer MeasurementToTwips(const std::string& Text, bool Centimeters) {
  double Value = StrToFloat(CutMeasurementUnit(Text)) * kTwipsPerInch;
  if (Centimeters) Value /= kCentimetresPerInch;
  // The clamp comes before the cast because converting a double that does not fit the integer type
  // is undefined. Fractions of a twip are dropped toward zero, so 2.54 cm, 1441.7 twips, becomes
  // 1441.
  return static_cast<Integer>(std::trunc(std::clamp(Value, -2e9, 2e9)));
}

bool IsValidMeasurementText(const std::string& Text, bool Centimeters, Integer Min, Integer Max) {
  const std::string Number = CutMeasurementUnit(Text);
  // An empty field is accepted here because the callers read it as 0 or skip it. The float check
  // must come before the conversion, which would raise an exception on a text that is not a
  // number.
  if (Number.empty()) return true;
  if (!IsValidFloatText(Number)) return false;
  const Integer Twips = MeasurementToTwips(Number, Centimeters);
  // Both limits are included and are compared after truncation: 22.0005 inches are 31680.72 twips,
  // cut to 31680, and still pass an upper limit of 31680.
  return Twips >= Min && Twips <= Max;
}

// ---- Paragraph dialog --------------------------------------------------------------------------------

namespace {

TLabel* MakeLabel(TWinControl* Parent, TComponent* Owner, const char* Name, Integer Left, Integer Top) {
  // Owner and Parent are separate arguments because a control inside a group box or panel is still
  // owned by the dialog, while its bounds count from the box that holds it.
  auto* L = new TLabel(Owner);
  L->SetName(Name);
  L->SetParent(Parent);
  L->SetBounds(Left, Top, 80, 13);
  return L;
}

TEdit* MakeEdit(TWinControl* Parent, TComponent* Owner, const char* Name, Integer Left, Integer Top) {
  auto* E = new TEdit(Owner);
  E->SetName(Name);
  E->SetParent(Parent);
  E->SetBounds(Left, Top, 73, 21);
  return E;
}

TxqDBComboBox* MakeList(TWinControl* Parent, TComponent* Owner, const char* Name, Integer Left, Integer Top,
                        Integer Width) {
  auto* C = new TxqDBComboBox(Owner);
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetStyle(csDropDownList);
  C->SetBounds(Left, Top, Width, 21);
  return C;
}

TGroupBox* MakeGroup(TWinControl* Parent, TComponent* Owner, const char* Name, TRect R) {
  auto* G = new TGroupBox(Owner);
  G->SetName(Name);
  G->SetParent(Parent);
  G->SetBounds(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
  return G;
}

void SetHint(TControl* C, const std::string& Hint, bool Show) {
  // Without hints the control is left as it was, neither its text nor its ShowHint flag being
  // touched.
  if (!Show) return;
  C->Hint = Hint;
  C->SetShowHint(true);
}

// The line-spacing item texts: each its default when the library's text is empty.
std::string SpacingText(const std::string& Text, const char* Default) { return Text.empty() ? Default : Text; }

}  // namespace

TxqRichParagraphDialog::TxqRichParagraphDialog(TComponent* AOwner) : TForm(AOwner) {
  SetName("xqRichParagraphDialog");
  SetCaption("Paragraph");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientWidth(331);
  SetClientHeight(229);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetCaption("");
  Panel1->SetBounds(8, 8, 225, 41);
  Label4 = MakeLabel(Panel1, this, "Label4", 8, 14);
  AlignmentCombo = MakeList(Panel1, this, "AlignmentCombo", 96, 10, 121);
  GroupBox1 = MakeGroup(this, this, "GroupBox1", TRect{8, 56, 233, 136});
  Label1 = MakeLabel(GroupBox1, this, "Label1", 8, 20);
  LeftEdit = MakeEdit(GroupBox1, this, "LeftEdit", 8, 36);
  Label2 = MakeLabel(GroupBox1, this, "Label2", 84, 20);
  RightEdit = MakeEdit(GroupBox1, this, "RightEdit", 84, 36);
  Label3 = MakeLabel(GroupBox1, this, "Label3", 160, 20);
  FirstLineEdit = MakeEdit(GroupBox1, this, "FirstLineEdit", 160, 36);
  FirstLineEdit->SetWidth(65);
  SpacingGroup = MakeGroup(this, this, "SpacingGroup", TRect{8, 140, 323, 221});
  BeforeParagraphLabel = MakeLabel(SpacingGroup, this, "BeforeParagraphLabel", 8, 20);
  BeforeParagraphEdit = MakeEdit(SpacingGroup, this, "BeforeParagraphEdit", 8, 36);
  AfterParagraphLabel = MakeLabel(SpacingGroup, this, "AfterParagraphLabel", 84, 20);
  AfterParagraphEdit = MakeEdit(SpacingGroup, this, "AfterParagraphEdit", 84, 36);
  WithinParagraphLabel = MakeLabel(SpacingGroup, this, "WithinParagraphLabel", 160, 20);
  LineSpacingComboBox = MakeList(SpacingGroup, this, "LineSpacingComboBox", 160, 36, 89);
  WithinParagraphAt = MakeLabel(SpacingGroup, this, "WithinParagraphAt", 254, 20);
  WithinParagraphEdit = MakeEdit(SpacingGroup, this, "WithinParagraphEdit", 254, 36);
  WithinParagraphEdit->SetWidth(53);
  Bevel1 = new TBevel(this);
  Bevel1->SetName("Bevel1");
  Bevel1->SetParent(this);
  Bevel1->SetBounds(240, 8, 2, 128);
  Bevel2 = new TBevel(this);
  Bevel2->SetName("Bevel2");
  Bevel2->SetParent(this);
  Bevel2->SetBounds(8, 52, 225, 2);
  OKBtn = new TButton(this);
  OKBtn->SetName("OKBtn");
  OKBtn->SetParent(this);
  OKBtn->SetBounds(248, 8, 75, 25);
  OKBtn->SetDefault(true);
  OKBtn->ModalResult = mrOk;
  // The button's ModalResult would close the dialog; OKClick runs on the same click and can set
  // the result back to mrNone to keep it open.
  OKBtn->OnClick = [this](TObject* S) { OKClick(S); };
  CancelBtn = new TButton(this);
  CancelBtn->SetName("CancelBtn");
  CancelBtn->SetParent(this);
  CancelBtn->SetBounds(248, 40, 75, 25);
  CancelBtn->Cancel = true;
  CancelBtn->ModalResult = mrCancel;
  // A choice in the open list is handled when the list closes, and a cancelled list changes
  // nothing. Accepting the rule that was already set runs both handlers as well, which puts that
  // rule's default value back into the edit.
  LineSpacingComboBox->OnCloseUp = [this](TxqDBComboBox*, bool Accept) {
    if (!Accept) return;
    LineSpacingComboBoxClick(LineSpacingComboBox);
    LineSpacingComboBoxChange(LineSpacingComboBox);
  };
  LineSpacingComboBox->OnChange = [this](TObject* S) {
    // A choice by the keyboard in the closed box: the same as through the list.
    if (FFilling || LineSpacingComboBox->ListVisible() || LineSpacingComboBox->ItemIndex() == FLastRule) return;
    LineSpacingComboBoxClick(S);
    LineSpacingComboBoxChange(S);
  };
  WithinParagraphEdit->OnKeyPress = [this](TObject* S, char& K) { WithinParagraphEditKeyPress(S, K); };
  FormCreate(this);
}

void TxqRichParagraphDialog::FormCreate(TObject*) {}

bool TxqRichParagraphDialog::Centimeters() const { return RichEdit && RichEdit->MeasuresInCentimeters(); }

void TxqRichParagraphDialog::OKClick(TObject*) {
  const bool Cm = Centimeters();
  // The order of this list decides which field takes the focus when several are wrong. The default
  // limits of -31680 to 31680 apply, so a negative first-line indent, a hanging paragraph, is
  // accepted.
  for (TEdit* E : {LeftEdit, FirstLineEdit, RightEdit, BeforeParagraphEdit, AfterParagraphEdit, WithinParagraphEdit}) {
    if (IsValidMeasurementText(E->Text(), Cm)) continue;
    E->SetFocus();
    SetModalResult(mrNone);
    return;
  }
}

void TxqRichParagraphDialog::LineSpacingComboBoxClick(TObject*) { WithinParagraphEdit->SetText(""); }

void TxqRichParagraphDialog::LineSpacingComboBoxChange(TObject*) {
  const Integer Rule = LineSpacingComboBox->ItemIndex();
  // Remembering the rule lets the OnChange handler recognise a change that has already been dealt
  // with and leave the edit alone.
  FLastRule = Rule;
  // Rules 3 and 4 need a height, so a usual line of one sixth of an inch is offered: 0.1666 is cut
  // to 0.16'' and 2.537 / 6 = 0.4228 to 0.42 cm. Rule 5 takes a count of lines and starts with
  // one; the other rules take no value.
  if (Rule == 3 || Rule == 4) {
    // One sixth of an inch, cut to hundredths.
    const double Sixth = (Centimeters() ? kCentimetresPerInch : 1.0) / 6;
    WithinParagraphEdit->SetText(FormatMeasurement(std::trunc(Sixth * 100) / 100, Centimeters()));
  } else if (Rule == 5) {
    WithinParagraphEdit->SetText("1");
  } else {
    WithinParagraphEdit->SetText("");
  }
}

void TxqRichParagraphDialog::WithinParagraphEditKeyPress(TObject*, char& Key) {
  // Escape and Enter belong to the dialog's buttons and must not change the rule.
  if (Key == 0 || Key == 27 || Key == 13) return;
  // Single, 1.5 lines and double carry no value, so typing one switches the rule to Multiple. Key
  // is not altered and still goes into the edit as the first character of the number.
  if (LineSpacingComboBox->ItemIndex() >= 0 && LineSpacingComboBox->ItemIndex() <= 2) {
    // While FFilling is set, the OnChange handler returns at once. Without it the new index would
    // write "1" into the edit ahead of the character being typed. FLastRule is then set by hand
    // because the handler did not do it.
    FFilling = true;
    LineSpacingComboBox->SetItemIndex(5);
    FFilling = false;
    FLastRule = 5;
  }
}

bool RunParagraphDialog(IxqRichParagraphEditor* RichEdit) {
  const TxqRichEditParagraphDlg& T = LibraryIntl()->RichEdit.ParagraphDialog;
  // Freed on every way out, an exception included.
  const std::unique_ptr<TxqRichParagraphDialog> D(new TxqRichParagraphDialog(Application));
  D->RichEdit = RichEdit;
  const bool Cm = RichEdit->MeasuresInCentimeters();
  const bool Hints = RichEdit->ShowsHints();
  D->SetCaption(T.ParagraphDlgCaption);
  D->OKBtn->SetCaption(LibraryIntl()->BtnOKCaption);
  D->CancelBtn->SetCaption(LibraryIntl()->BtnCancelCaption);
  D->GroupBox1->SetCaption(T.IndentationGroupBoxCaption);
  D->Label1->SetCaption(T.LeftEditCaption);
  D->Label2->SetCaption(T.RightEditCaption);
  D->Label3->SetCaption(T.FirstLineEditCaption);
  D->Label4->SetCaption(T.AlignmentCaption);
  D->SpacingGroup->SetCaption(T.SpacingGroupCaption);
  D->BeforeParagraphLabel->SetCaption(T.BeforeParagraphCaption);
  D->AfterParagraphLabel->SetCaption(T.AfterParagraphCaption);
  D->WithinParagraphLabel->SetCaption(T.WithinParagraphCaption);
  D->WithinParagraphAt->SetCaption(T.WithinParagraphAtCaption);
  SetHint(D->LeftEdit, T.LeftEditHint, Hints);
  SetHint(D->RightEdit, T.RightEditHint, Hints);
  SetHint(D->FirstLineEdit, T.FirstLineEditHint, Hints);
  SetHint(D->AlignmentCombo, T.AlignmentHint, Hints);
  // Everything up to the matching reset fills the lists and fields from code, and the line-spacing
  // handler must not take that for the user's choice and overwrite the value read from the
  // paragraph.
  D->FFilling = true;
  TxqComboStringList* Align = D->AlignmentCombo->Items();
  Align->Add(T.AlignLeft);
  Align->Add(T.AlignCenter);
  Align->Add(T.AlignRight);
  if (RichEdit->ShowsJustifyButton()) Align->Add(T.AlignJustify);
  D->AlignmentCombo->SetListDirty();
  // The order of these items is the numbering of LineSpacingRule, 0 to 5, because the item index
  // is stored as the rule. New entries cannot be put in between.
  TxqComboStringList* Spacing = D->LineSpacingComboBox->Items();
  Spacing->Add(SpacingText(T.SpacingSingle, "Single"));
  Spacing->Add(SpacingText(T.Spacing1_5, "1.5 Lines"));
  Spacing->Add(SpacingText(T.SpacingDouble, "Double"));
  Spacing->Add(SpacingText(T.SpacingAtLeast, "At least"));
  Spacing->Add(SpacingText(T.SpacingExactly, "Exactly"));
  Spacing->Add(SpacingText(T.SpacingMultiple, "Multiple"));
  D->LineSpacingComboBox->SetListDirty();

  Integer Offset = 0, Right = 0, Start = 0;
  RichEdit->GetIndents(Offset, Right, Start);
  // The rich edit stores the first line's indent and the following lines' offset from it, while
  // the dialog shows the left indent of the body and the first line relative to it. Start 360 and
  // Offset 360 give a left indent of 720 twips, 0.5'', and a first line of -360, -0.25''.
  D->LeftEdit->SetText(FormatMeasurementSnapped(0, TwipsToMeasurement(Start + Offset, Cm), Cm));
  D->FirstLineEdit->SetText(FormatMeasurementSnapped(0, TwipsToMeasurement(-Offset, Cm), Cm));
  D->RightEdit->SetText(FormatMeasurementSnapped(0, TwipsToMeasurement(Right, Cm), Cm));
  const TxqRichParagraphValues Format = RichEdit->GetParaFormat();
  if (RichEdit->RichEditVersion() >= 2) {
    D->BeforeParagraphEdit->SetText(FormatMeasurementSnapped(100, TwipsToMeasurement(Format.SpaceBefore, Cm), Cm));
    D->AfterParagraphEdit->SetText(FormatMeasurementSnapped(100, TwipsToMeasurement(Format.SpaceAfter, Cm), Cm));
    // A rule above 5 is shown as Multiple, since the list has no item beyond it. Its LineSpacing
    // is in twentieths of a line, so 30 shows as 1.5, while rules 3 and 4 hold twips.
    const Integer Rule = std::min<Integer>(Format.LineSpacingRule, 5);
    D->LineSpacingComboBox->SetItemIndex(Rule);
    D->FLastRule = Rule;
    if (Rule == 5)
      D->WithinParagraphEdit->SetText(FloatToStr(Format.LineSpacing / 20.0));
    else if (Rule == 3 || Rule == 4)
      D->WithinParagraphEdit->SetText(
          FormatMeasurementSnapped(100, TwipsToMeasurement(Format.LineSpacing, Cm), Cm));
    else
      D->WithinParagraphEdit->SetText("");
  }
  switch (Format.Alignment) {
    case 4: D->AlignmentCombo->SetText(T.AlignJustify); break;
    case 2: D->AlignmentCombo->SetText(T.AlignRight); break;
    case 3: D->AlignmentCombo->SetText(T.AlignCenter); break;
    default: D->AlignmentCombo->SetText(T.AlignLeft); break;
  }
  // The index is looked up by text because the alignment numbers do not follow the list: 3 is
  // centre but stands second, and 2 is right but stands third.
  D->AlignmentCombo->SetItemIndex(Align->IndexOf(D->AlignmentCombo->Text()));
  // Before version 2 the format carries no spacing, so the fields show fixed values and are
  // disabled. They still hold texts that the code after ShowModal can read, giving zero spacing
  // and rule 0.
  if (RichEdit->RichEditVersion() < 2) {
    for (TEdit* E : {D->BeforeParagraphEdit, D->AfterParagraphEdit}) {
      E->SetText("0");
      E->SetEnabled(false);
    }
    D->WithinParagraphEdit->SetText("");
    D->WithinParagraphEdit->SetEnabled(false);
    D->LineSpacingComboBox->SetItemIndex(0);
    D->FLastRule = 0;
    D->LineSpacingComboBox->SetEnabled(false);
  }
  // Has to happen before ShowModal, or the user's keyboard choices in the closed line-spacing box
  // would be ignored.
  D->FFilling = false;

  if (D->ShowModal() == mrOk) {
    const Integer L = TwipsOrZero(D->LeftEdit->Text(), Cm);
    const Integer F = TwipsOrZero(D->FirstLineEdit->Text(), Cm);
    TxqRichParagraphValues V;
    V.RightIndent = TwipsOrZero(D->RightEdit->Text(), Cm);
    // Reverses the split made when filling. Left 720 and first line -360 give Offset min(360, 720)
    // = 360 and StartIndent 360, the values started from. A first line of +360 gives Offset -360
    // and StartIndent 1080. The min keeps the offset from exceeding the left indent.
    V.Offset = std::min(-F, L);
    V.StartIndent = F + L;
    V.SpaceBefore = TwipsOrZero(D->BeforeParagraphEdit->Text(), Cm);
    V.SpaceAfter = TwipsOrZero(D->AfterParagraphEdit->Text(), Cm);
    // With nothing selected the index is -1, which becomes rule 0 before it is cast to a byte.
    const Integer Rule = std::max<Integer>(D->LineSpacingComboBox->ItemIndex(), 0);
    V.LineSpacingRule = static_cast<Byte>(Rule);
    if (Rule == 5) {
      // Lines, in twentieths; an empty or unreadable text is one line.
      double Lines = 0;
      const std::string Text = CutMeasurementUnit(D->WithinParagraphEdit->Text());
      V.LineSpacing = !Text.empty() && TryStrToFloat(Text, Lines)
                          ? static_cast<Integer>(std::trunc(std::clamp(Lines * 20, -1e9, 1e9)))
                          : 20;
    } else {
      V.LineSpacing = TwipsOrZero(D->WithinParagraphEdit->Text(), Cm);
    }
    // Alignment and tabs are carried over as they were read. The user's alignment travels
    // separately, as the combo's text in the first argument of SetParagraph.
    V.Alignment = Format.Alignment;
    V.Tabs = Format.Tabs;
    RichEdit->SetParagraph(D->AlignmentCombo->Text(), V);
    return true;
  }
  return false;
}

// ---- Tab dialog ---------------------------------------------------------------------------------------

TxqRichTabDialog::TxqRichTabDialog(TComponent* AOwner) : TForm(AOwner) {
  SetName("xqRichTabDialog");
  SetCaption("Tabs");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  SetClientWidth(257);
  SetClientHeight(192);
  GroupBox1 = MakeGroup(this, this, "GroupBox1", TRect{8, 8, 161, 184});
  Edit1 = MakeEdit(GroupBox1, this, "Edit1", 8, 20);
  Edit1->SetWidth(137);
  ListBox1 = new TListBox(this);
  ListBox1->SetName("ListBox1");
  ListBox1->SetParent(GroupBox1);
  ListBox1->SetBounds(8, 44, 137, 124);
  auto MakeButton = [this](const char* Name, Integer Top) {
    auto* B = new TButton(this);
    B->SetName(Name);
    B->SetParent(this);
    B->SetBounds(172, Top, 75, 25);
    return B;
  };
  OKButton = MakeButton("OKButton", 12);
  OKButton->SetDefault(true);
  OKButton->ModalResult = mrOk;
  Button3 = MakeButton("Button3", 44);
  Button3->Cancel = true;
  Button3->ModalResult = mrCancel;
  Button1 = MakeButton("Button1", 88);
  Button2 = MakeButton("Button2", 120);
  Button4 = MakeButton("Button4", 152);
  Button1->OnClick = [this](TObject* S) { SetButtonClick(S); };
  Button2->OnClick = [this](TObject* S) { Button2Click(S); };
  Button4->OnClick = [this](TObject* S) { Button4Click(S); };
  OKButton->OnClick = [this](TObject* S) { OKButtonClick(S); };
  Edit1->OnEnter = [this](TObject* S) { Edit1Enter(S); };
  Edit1->OnExit = [this](TObject* S) { Edit1Exit(S); };
  Edit1->OnKeyPress = [this](TObject* S, char& K) { Edit1KeyPress(S, K); };
}

bool TxqRichTabDialog::Centimeters() const { return RichEdit && RichEdit->MeasuresInCentimeters(); }

void TxqRichTabDialog::SetButtonClick(TObject*) {
  const std::string Number = CutMeasurementUnit(Edit1->Text());
  // An unusable text is ignored without a message and stays in the edit, where it can be
  // corrected. Tab positions cannot be negative, so the lower limit is 0 here.
  if (Number.empty() || !IsValidMeasurementText(Number, Centimeters(), 0, 31680)) return;
  const double Value = StrToFloat(Number);
  // Rewriting the number in one form makes the duplicate search work on plain texts: "1.50", "1.5"
  // and "1.5''" all become "1.5''".
  const std::string Text = FormatMeasurement(Value, Centimeters());
  TStringList* Lines = ListBox1->Items();
  if (Lines->IndexOf(Text) >= 0) return;
  if (Lines->Count() >= kMaxTabs) {
    // A paragraph holds no more stops.
    MessageBeep(0);
    return;
  }
  // Finds the first stop that lies beyond the new one, comparing numbers because as texts "10"
  // would sort before "2". With 1'' and 2'' listed, 1.5'' goes in at index 1.
  Integer At = 0;
  while (At < Lines->Count() && StrToFloatDef(CutMeasurementUnit(Lines->Get(At)), 0) <= Value) ++At;
  Lines->Insert(At, Text);
  Edit1->SetText("");
}

void TxqRichTabDialog::Button2Click(TObject*) {
  // The list selects one line at a time: the selected line goes.
  const Integer I = ListBox1->ItemIndex();
  if (I >= 0 && I < ListBox1->Items()->Count()) ListBox1->Items()->Delete(I);
}

void TxqRichTabDialog::Button4Click(TObject*) { ListBox1->Clear(); }

// While the edit has the focus, Enter should add the typed stop, so OK gives up being the default
// button; Edit1Exit hands the role back.
void TxqRichTabDialog::Edit1Enter(TObject*) { OKButton->SetDefault(false); }

void TxqRichTabDialog::Edit1Exit(TObject*) { OKButton->SetDefault(true); }

void TxqRichTabDialog::Edit1KeyPress(TObject*, char& Key) {
  if (Key != 13) return;
  // The key is used up here, so the edit does not see it as well. With text waiting, Enter adds a
  // stop and the dialog stays; with an empty edit it confirms the dialog.
  Key = 0;
  if (!Edit1->Text().empty())
    SetButtonClick(Button1);
  else
    SetModalResult(mrOk);
}

void TxqRichTabDialog::OKButtonClick(TObject*) {
  if (Edit1->Text().empty()) return;
  // A stop outside 0 .. 22 inches is refused here, where it can be corrected.
  if (!IsValidMeasurementText(Edit1->Text(), Centimeters(), 0, 31680)) {
    Edit1->SetFocus();
    SetModalResult(mrNone);
    return;
  }
  // A position typed but not yet added is still taken when the user goes straight to OK.
  SetButtonClick(Button1);
}

bool RunTabDialog(IxqRichParagraphEditor* RichEdit) {
  const TxqRichEditTabDlg& T = LibraryIntl()->RichEdit.TabDialog;
  // Freed on every way out, an exception included.
  const std::unique_ptr<TxqRichTabDialog> D(new TxqRichTabDialog(Application));
  D->RichEdit = RichEdit;
  const bool Cm = RichEdit->MeasuresInCentimeters();
  const bool Hints = RichEdit->ShowsHints();
  D->SetCaption(T.TabDlgCaption);
  D->GroupBox1->SetCaption(T.TabGroupBoxCaption);
  D->OKButton->SetCaption(LibraryIntl()->BtnOKCaption);
  D->Button3->SetCaption(LibraryIntl()->BtnCancelCaption);
  D->Button1->SetCaption(T.SetTabButtonCaption);
  D->Button2->SetCaption(T.ClearTabButtonCaption);
  D->Button4->SetCaption(T.ClearAllButtonCaption);
  SetHint(D->Edit1, T.TabPositionEditHint, Hints);
  SetHint(D->ListBox1, T.ListBoxHint, Hints);
  SetHint(D->Button1, T.SetButtonHint, Hints);
  SetHint(D->Button2, T.ClearButtonHint, Hints);
  SetHint(D->Button4, T.ClearAllButtonHint, Hints);
  // The stops are listed in the order in which the paragraph holds them; SetButtonClick relies on
  // that order being ascending when it looks for a place.
  for (Integer Tab : RichEdit->GetParaFormat().Tabs)
    D->ListBox1->Items()->Add(FormatMeasurement(TwipsToMeasurement(Tab, Cm), Cm));
  if (D->ShowModal() == mrOk) {
    std::vector<Integer> Tabs;
    TStringList* Lines = D->ListBox1->Items();
    // Each line was written by FormatMeasurement, so the conversion finds a number in it. The
    // limit also covers a paragraph that came with more than 32 stops.
    for (Integer I = 0; I < Lines->Count() && I < kMaxTabs; ++I)
      Tabs.push_back(MeasurementToTwips(Lines->Get(I), Cm));
    RichEdit->SetTabStops(Tabs);
    return true;
  }
  return false;
}
