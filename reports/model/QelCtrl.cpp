/*
 * Measures and draws the labels of a report band: text and variable labels, lines, pictures and
 * vertical dividers. EvaluatePrintWhen opens a band print by clearing the done flag, asking the
 * print event and preparing the memo lines or the picture. GetPrintBottom then measures, and
 * PrintAndGetBottom draws at the page's print origin, mostly through PrintLabel and DrawOnCanvas.
 * RTF output goes row by row instead, with WriteRtfTab before WriteRtf, because writing may set
 * the done flag that CanPrint tests. A multi-line label also carries its count of printed lines
 * from one band part to the next. The static initialiser at the end publishes the properties and
 * registers the classes.
 */
#include "reports/model/QelCtrl.h"

#include <algorithm>
#include <cstdlib>

#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/Endian.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"
#include "reports/output/OlmImg.h"
#include "reports/output/OlmOut.h"
#include "reports/model/QelPublish.h"
#include "reports/model/QelRtf.h"

namespace {

// R and B are exclusive, so a one-pixel bar runs from N to N + 1. The canvas brush is left solid
// black, and DrawBorder clears it afterwards.
void Bar(TOlmCanvas* Canvas, Integer L, Integer T, Integer R, Integer B) {
  Canvas->Brush->SetColor(clBlack);
  Canvas->Brush->SetStyle(bsSolid);
  Canvas->FillRect(TRect{L, T, R, B});
}

}  // namespace

void DrawBorder(TOlmCanvas* Canvas, const TRect& R, TQelBorderType Border, bool Painting) {
  // On screen btUnderLine gets the dotted outline too; its bottom bar appears in output alone.
  if (Painting && Border != btSingle) {
    Canvas->Pen->SetColor(clBlack);
    Canvas->Pen->SetWidth(1);
    Canvas->Pen->SetStyle(psDot);
    Canvas->MoveTo(R.Left, R.Top);
    Canvas->LineTo(R.Right, R.Top);
    Canvas->LineTo(R.Right, R.Bottom);
    Canvas->LineTo(R.Left, R.Bottom);
    Canvas->LineTo(R.Left, R.Top);
    // The pen is shared by later drawing on this canvas, so its style goes back to solid; colour
    // and width stay as set here.
    Canvas->Pen->SetStyle(psSolid);
    return;
  }
  if (Border == btSingle) {
    // The frame lies on R.Right and R.Bottom themselves. For R = (10, 10, 50, 30) the right bar
    // covers x 50 to 51 and the bottom bar y 30 to 31.
    Bar(Canvas, R.Left, R.Top, R.Right + 1, R.Top + 1);
    Bar(Canvas, R.Right, R.Top, R.Right + 1, R.Bottom + 1);
    Bar(Canvas, R.Left, R.Top, R.Left + 1, R.Bottom + 1);
  }
  if (Border == btSingle || Border == btUnderLine) Bar(Canvas, R.Left, R.Bottom, R.Right + 1, R.Bottom + 1);
  // A brush left solid would fill the background behind text drawn next.
  Canvas->Brush->SetStyle(bsClear);
}

// ---- base label --------------------------------------------------------------------------------

TQelLabel::TQelLabel(TComponent* AOwner)
    : TGraphicControl(AOwner), FBrush(std::make_unique<TBrush>()), FPen(std::make_unique<TPen>()) {
  SetBounds(Left(), Top(), 65, 17);
}

// Band and page hold plain pointers to the label, so both lists must drop it before it goes.
TQelLabel::~TQelLabel() {
  if (TQelBand* band = Band()) band->RemoveLabel(this);
  if (FPage) FPage->RemoveLabel(this);
}

void TQelLabel::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  // The check comes before any list is touched, so a refused parent leaves the label registered
  // where it was.
  if (AParent && !dynamic_cast<TQelBand*>(AParent)) Abort();
  // Band() reads Parent(), so the old band has to be left before the base class changes the
  // parent.
  if (TQelBand* band = Band()) band->RemoveLabel(this);
  if (FPage) FPage->RemoveLabel(this);
  FPage = nullptr;
  TGraphicControl::SetParent(AParent);
  if (TQelBand* band = Band()) {
    band->AddLabel(this);
    // FPage remembers the page the label registered with, for the later removal. It stays null
    // when the band has no page yet.
    if ((FPage = band->Page())) FPage->AddLabel(this);
  }
}

void TQelLabel::SetWrapText(bool Value) {
  FWrapText = Value;
  // While a form loads, Stretch is left alone, so a label stored as wrapping but not stretching
  // stays that way. Turning wrapping off does not turn stretching off.
  if (Value && !ComponentState().Contains(csLoading)) FStretch = true;
}

void TQelLabel::SetShade(TOlmShadePercent Value) {
  FShade = Value;
  // DrawBackground tests transparency first, so a shade on a transparent label would never show.
  // Going back to spNone does not make the label transparent again.
  if (Value != spNone) FTransparent = false;
}

// At run time a font of another resolution keeps its pixel height at the label's.
void TQelLabel::Loaded() {
  TGraphicControl::Loaded();
  if (ComponentState().Contains(csDesigning)) return;
  const Integer ppi = LabelPixelsPerInch();
  if (Font()->PixelsPerInch() != ppi && !ParentFont()) {
    Font()->SetPixelsPerInch(ppi);
    Perform(CM_FONTCHANGED);
  }
}

Integer TQelLabel::LabelPixelsPerInch() const {
  if (TQelBand* band = Band(); band && band->Page()) return band->Page()->PixelsPerInch();
  return Screen->PixelsPerInch();
}

std::string TQelLabel::GetPrintText() { return GetLabelText(); }
std::string TQelLabel::GetLabelText() { return Caption(); }

// The done flag is tested first, so a finished label does not raise its event again. Before that,
// one band print can ask several times, when evaluating, measuring and printing, so a handler must
// bear repeated calls.
bool TQelLabel::CanPrint() {
  if (FDone) return false;
  return !LabelPrintWhen || QelAsk([this](bool& Print) { LabelPrintWhen(this, Print); });
}

void TQelLabel::DoBeforePrint() {
  if (OnBeforePrint) QelGuarded(this, [&] { OnBeforePrint(this); });
}

void TQelLabel::DoAfterPrint() {
  if (OnAfterPrint) QelGuarded(this, [&] { OnAfterPrint(this); });
}

// Each band print starts the label afresh: a label done in the band's last print is asked again.
void TQelLabel::EvaluatePrintWhen(TQelPage*) {
  // CanPrint returns false while the flag is set, so it must be cleared before asking.
  FDone = false;
  FDone = !CanPrint();
}

// Prints in one go: the label is done afterwards whether or not it was drawn. The rectangle is the
// design position shifted by the print origin, so X 100, Left 20 and Width 65 give 120 to 185.
void TQelLabel::PrintLabel(TQelPage* Page, Integer Available) {
  if (CanPrint()) {
    DoBeforePrint();
    const TRect r{Page->X() + Left(), Page->Y() + Top(), Page->X() + Left() + Width(), Page->Y() + Top() + Height()};
    DrawOnCanvas(Page->Canvas(), r, Available);
    DoAfterPrint();
  }
  FDone = true;
}

Integer TQelLabel::GetPrintBottom(TQelPage*, Integer) { return Top() + Height(); }

Integer TQelLabel::PrintAndGetBottom(TQelPage* Page, Integer Available, Integer) {
  if (!CanPrint()) {
    FDone = true;
    // A bottom of 0 claims no height for a label that does not print.
    return 0;
  }
  PrintLabel(Page, Available);
  return Top() + Height();
}

void TQelLabel::DrawOnCanvas(TOlmCanvas*, const TRect&, Integer) {}

// With Left 20 and Width 65 the anchor is 20 for left, 52 for centre (65 / 2 rounds down to 32)
// and 85 for right.
Integer TQelLabel::AnchorX() const {
  switch (FAlignHorizontal) {
    case laCenter: return Left() + Width() / 2;
    case laRight: return Left() + Width();
    default: return Left();
  }
}

Integer TQelLabel::Twips(Integer X) const {
  // An inch has 1440 twips, so 48 pixels at 96 per inch give 720. The cast to double keeps the
  // division from dropping the fraction.
  return static_cast<Integer>(Round(static_cast<double>(X) / LabelPixelsPerInch() * 1440));
}

void TQelLabel::WriteRtfTab(TQelPage*, TQelRtfFile* File, Integer ARow) {
  // The stop is set in the label's own row alone. CanPrint stands last so that the print event is
  // not raised for other rows.
  if (RowOffset(ARow) == 0 && FRtfPrint && CanPrint()) File->AddTab(Twips(AnchorX()), FAlignHorizontal);
}

void TQelLabel::WriteRtfText(TQelRtfFile* File, const std::string& Text) {
  TFont plain;
  plain.Assign(Font());
  // An underlined tab would draw a line across the gap before the text.
  plain.SetStyle(TFontStyles(Font()->Style()).Exclude(fsUnderline));
  File->SelectFont(&plain);
  File->WriteTab();
  File->SelectFont(Font());
  File->WriteText(Text);
}

// A label that cannot print, or is not printed into RTF, is done at once and holds back no row.
void TQelLabel::WriteRtf(TQelPage*, TQelRtfFile* File, Integer ARow) {
  if (!CanPrint() || !FRtfPrint) {
    FDone = true;
    return;
  }
  // The label's row has not come yet. It stays undone, so a later row asks it again.
  if (RowOffset(ARow) < 0) return;
  DoBeforePrint();
  WriteRtfText(File, GetPrintText());
  DoAfterPrint();
  FDone = true;
}

// Screen painting is the designer's; a run draws only on its output canvas.
void TQelLabel::Paint() {}

// Transparency wins over shade, and shade over the label's colour. The work brush is a copy, so
// the label's own brush keeps its settings, and the canvas brush ends up clear for the text that
// follows.
void TQelLabel::DrawBackground(TOlmCanvas* Canvas, const TRect& R) {
  TBrush work;
  work.Assign(FBrush.get());
  if (FTransparent) {
    work.SetColor(clWhite);
    work.SetStyle(bsClear);
    Canvas->SetBrush(&work);
  } else if (FShade != spNone) {
    work.SetColor(clWhite);
    work.SetStyle(bsSolid);
    Canvas->SetBrush(&work);
    Canvas->ShadeRect(R, static_cast<Byte>(FShade));
  } else {
    work.SetColor(Color());
    work.SetStyle(bsSolid);
    Canvas->SetBrush(&work);
    Canvas->FillRect(R);
  }
  Canvas->Brush->SetStyle(bsClear);
}

// ---- text and variable labels ------------------------------------------------------------------

TQelTVLabel::TQelTVLabel(TComponent* AOwner)
    : TQelLabel(AOwner),
      FMemo(std::make_unique<TOlmMemo>()),
      FDataFormat(std::make_unique<TQelFormat>()),
      FLines(std::make_unique<TStringList>()) {
  FDataFormat->SetLabel(this);
}

TQelTVLabel::~TQelTVLabel() = default;

bool TQelTVLabel::IsTextLabel() const { return dynamic_cast<const TQelTextLabel*>(this) != nullptr; }

// The variable is not owned. The free notification lets Notification clear the pointer when the
// variable is destroyed first, and the old variable is released from it before the new one is
// taken.
void TQelTVLabel::SetVariable(TQelVar* Value) {
  if (FVariable == Value) return;
  if (FVariable) FVariable->RemoveFreeNotification(this);
  FVariable = Value;
  if (Value) Value->FreeNotification(this);
}

void TQelTVLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TQelLabel::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FVariable) FVariable = nullptr;
}

// Stored forms may carry an "AutoSize" entry for label classes that do not publish it: it is read
// and dropped, so such a form still loads.
void TQelTVLabel::DefineProperties(TFiler* Filer) {
  TQelLabel::DefineProperties(Filer);
  // TQelTextLabel publishes AutoSize, so there the value takes the normal property route. The
  // false below keeps the dropped entry from being written back.
  if (IsPublishedProp(ClassInfo(), "AutoSize")) return;
  Filer->DefineProperty("AutoSize", [](TReader* R) { R->ReadVariant(); }, [](TWriter*) {}, false);
}

// Chooses between the two ways of measuring, drawing and writing RTF. A memo or blob variable is
// multi-line even without wrapping, except on a text label, where WrapText alone decides.
bool TQelTVLabel::IsMultiLine() {
  if (WrapText()) return true;
  if (!FVariable || dynamic_cast<TQelTextLabel*>(this)) return false;
  const TQelDataKind kind = FVariable->GetDataKind();
  return kind == dkMemo || kind == dkBlob;
}

std::string TQelTVLabel::GetLabelText() {
  if (IsTextLabel()) return !Caption().empty() ? Caption() : FPainting ? "Fill in caption." : "";
  if (FVariable) return FVariable->Name();
  return FPainting ? "Fill in variable." : "";
}

std::string TQelTVLabel::GetPrintText() {
  if (FVariable) {
    const bool design = ComponentState().Contains(csDesigning);
    // A variable that is not yet initialised is initialised on demand here. If it then has no
    // active data, the text falls through to the caption, the first of the lines and at last the
    // label text.
    if (design || !FVariable->Initialised()) {
      if (!FVariable->Initialised()) FVariable->InitVariable();
      if (FVariable->IsDataActive()) {
        const TQelDataKind kind = FVariable->GetDataKind();
        // Memo, blob and picture data are not formatted as a single line; the label text, normally
        // the variable's name, stands for them.
        if (kind == dkBlob || kind == dkMemo || kind == dkGraphic) return GetLabelText();
        return FDataFormat->FormatData(FVariable->GetData());
      }
    } else {
      return FDataFormat->FormatData(FVariable->GetDisplayData());
    }
  }
  if (!Caption().empty()) return Caption();
  if (FLines->Count() > 0) return FLines->Strings(0);
  return GetLabelText();
}

void TQelTVLabel::EvaluatePrintWhen(TQelPage* Page) {
  TQelLabel::EvaluatePrintWhen(Page);
  // In a rich text run a label excluded from RTF is done at once, before any formatting.
  if (!Done() && !RtfPrint() && Page && Page->OutputType() == otRichText) SetDone(true);
  if (Done()) return;
  FLinesPrinted = 0;
  FFirstPart = true;
  // WriteRtfTab and WriteRtf read the memo's lines without formatting them, so the layout must be
  // ready from here on.
  FormatLines();
}

// Runs again for each measuring and each printed part. FLinesPrinted is an index into this layout,
// so changing font, width or text between two parts of one label would move the place where it
// continues.
void TQelTVLabel::FormatLines() {
  TOlmMemo& memo = *FMemo;
  memo.PixelsPerInch = LabelPixelsPerInch();
  memo.SetFont(Font());
  // The margin is taken off both sides: Width 200 with margin 2 leaves 196 for text.
  memo.Width = Width() - 2 * BorderMargin();
  memo.WrapText = WrapText();
  memo.LineSpacing = FWrapHeightPercent;
  memo.SuppressBlankLines = SuppressBlankLines;
  memo.SuppressWhiteSpace = SuppressWhiteSpace;
  // The memo's codes are 0 left, 1 centre, 2 right and 3 justified; justifying overrides the
  // horizontal alignment.
  memo.Alignment = JustifyMemo ? 3 : AlignHorizontal() == laCenter ? 1 : AlignHorizontal() == laRight ? 2 : 0;
  const bool active = FVariable && FVariable->IsDataActive();
  const TQelDataKind kind = active ? FVariable->GetDataKind() : dkUnknown;
  // The first source that has something wins: active variable, caption, lines, label text. Memo
  // and blob data go in unformatted, and FLines goes in whole, where GetPrintText takes its first
  // line.
  if (active && (kind == dkMemo || kind == dkBlob)) {
    memo.SetText(FVariable->GetAsBlob());
  } else if (active) {
    memo.SetText(FDataFormat->FormatToStream(FVariable->GetData()));
  } else if (!Caption().empty()) {
    memo.SetText(Caption());
  } else if (FLines->Count() > 0) {
    memo.SetText(FLines->Text());
  } else {
    memo.SetText(GetLabelText());
  }
  memo.Format();
}

Integer TQelTVLabel::PrintLines(TOlmCanvas* Canvas, const TRect& R, Integer Available) {
  // A single-line label leaves its rotation set on the canvas; multi-line text is drawn unrotated.
  Canvas->SetTextAngle(0);
  FormatLines();
  // At least 1, because the height is divided by it below.
  const Integer lineHeight = std::max<Integer>(FMemo->LineHeight, 1);
  const Integer count = FMemo->LineCount;
  const Integer margin = BorderMargin();
  Integer n, height;
  if (Stretch()) {
    // With 100 available, margin 2, line height 15 and 10 lines, the first part takes 96 / 15 = 6
    // lines and 94 pixels. The next part with the same room takes the other 4 lines and 64 pixels,
    // and the label is done.
    n = (Available - 2 * margin) / lineHeight;
    // The first part prints at least one line, if there is one, even where none fits.
    if (FFirstPart) n = std::max<Integer>(n, 1);
    n = std::max<Integer>(0, std::min(n, count - FLinesPrinted));
    height = n * lineHeight + 2 * margin;
    // A short or empty text still fills the design height, but continued parts are as high as
    // their lines.
    if (FFirstPart) height = std::max(height, Height());
    if (count == 0 || FLinesPrinted + n >= count) SetDone(true);
    // Not one further line fits a continued part. The label claims all the room and stays undone,
    // so its text goes on in the next part.
    if (n == 0 && FLinesPrinted < count) height = Available;
  } else {
    height = Height();
    // Without stretching the design height sets the limit: Height 40, margin 2 and line height 15
    // give 36 / 15 = 2 lines. Further lines are left out and the label is done.
    n = std::min(count, std::max<Integer>(1, (Height() - 2 * margin) / lineHeight));
    SetDone(true);
  }
  DrawBackground(Canvas, TRect{R.Left, R.Top, R.Left + Width(), R.Top + height - 1});
  if (n > 0) {
    FMemo->FirstLine = FLinesPrinted;
    FMemo->LastLine = FLinesPrinted + n - 1;
    FMemo->Draw(Canvas, R.Left + margin, R.Top + margin);
  }
  DrawBorder(Canvas, TRect{R.Left, R.Top, R.Left + Width(), R.Top + height}, BorderType(), FPainting);
  FLinesPrinted += n;
  return height;
}

void TQelTVLabel::PrintLabel(TQelPage* Page, Integer Available) {
  FLinesPrinted = 0;
  FFirstPart = true;
  // PrintLines expects the room below the label's own top. This route starts at the first line and
  // ends with the label done; text continuing over several parts goes through PrintAndGetBottom.
  if (IsMultiLine()) Available -= Top();
  TQelLabel::PrintLabel(Page, Available);
}

Integer TQelTVLabel::PrintAndGetBottom(TQelPage* Page, Integer Available, Integer) {
  if (!CanPrint()) {
    SetDone(true);
    return 0;
  }
  Integer result;
  // PrintLabel is bypassed here because it would mark the label done after one part. PrintLines
  // sets the flag once the last line is out, so OnBeforePrint fires with the first part and
  // OnAfterPrint with the last.
  if (IsMultiLine()) {
    TRect r;
    if (FFirstPart) {
      DoBeforePrint();
      r = TRect{Page->X() + Left(), Page->Y() + Top(), Page->X() + Left() + Width(), Page->Y() + Top() + Height()};
      result = PrintLines(Page->Canvas(), r, Available - Top()) + Top();
    } else {
      // A continued part ignores Top() and starts one pixel below the top of the band part, with
      // the whole height available.
      r = TRect{Page->X() + Left(), Page->Y() + 1, Page->X() + Left() + Width(), Page->Y() + 1 + Height()};
      result = PrintLines(Page->Canvas(), r, Available);
    }
    if (Done()) DoAfterPrint();
  } else {
    TQelLabel::PrintLabel(Page, Available);
    result = Top() + Height();
  }
  FFirstPart = false;
  return result;
}

Integer TQelTVLabel::GetPrintBottom(TQelPage*, Integer Available) {
  if (!CanPrint()) return 0;
  if (!IsMultiLine()) return Top() + Height();
  FormatLines();
  const Integer lineHeight = std::max<Integer>(FMemo->LineHeight, 1);
  // Measuring has a side effect here: blank lines at the head of a continued part are skipped for
  // good by moving FLinesPrinted. The part must therefore be measured before it is printed.
  if (!FFirstPart && SuppressWhiteSpace)
    while (FLinesPrinted < FMemo->LineCount && Trim(FMemo->Lines->Strings(FLinesPrinted)).empty()) ++FLinesPrinted;
  if (!Stretch()) return Top() + Height();
  const Integer remaining = FMemo->LineCount - FLinesPrinted;
  const Integer margin = BorderMargin();
  if (FFirstPart) {
    // When the design height does not fit, it is asked for all the same. Top 10, Height 17 and
    // Available 20 return 27, more than there is, which shows the caller that the label does not
    // fit.
    if (Available - Top() < Height()) return Top() + Height();
    // Only whole lines count. Top 10, Available 110, margin 2, line height 15 and 10 lines left
    // give 96 / 15 = 6 lines, and a bottom of 10 + 90 + 4 = 104.
    Integer bottom = Top() + std::min(remaining, std::max<Integer>(0, (Available - Top() - 2 * margin) / lineHeight)) *
                                 lineHeight +
                     2 * margin;
    if (bottom < Top() + Height() && Available >= Top() + Height()) bottom = Top() + Height();
    return bottom;
  }
  // The extra pixel is the offset at which PrintAndGetBottom starts a continued part. Four lines
  // of 15 with margin 2 give 60 + 4 + 1 = 65.
  return std::min(remaining, std::max<Integer>(0, (Available - 2 * margin) / lineHeight)) * lineHeight + 2 * margin + 1;
}

std::string TQelTVLabel::SingleLineText() {
  auto* db = dynamic_cast<TQelDBVar*>(FVariable);
  return UseDisplayText && db && db->IsDataActive() ? db->DisplayText() : GetPrintText();
}

void TQelTVLabel::WriteRtfTab(TQelPage* Page, TQelRtfFile* File, Integer ARow) {
  if (!IsMultiLine()) {
    TQelLabel::WriteRtfTab(Page, File, ARow);
    return;
  }
  const Integer line = RowOffset(ARow);
  if (!RtfPrint() || line < 0 || line >= FMemo->LineCount || !CanPrint()) return;
  // WriteRtf splits the same line in the same way, so the stops set here match the tabs written
  // there one for one.
  FMemo->SplitTabs(FMemo->Lines->Strings(line));
  const auto& segments = FMemo->TabSegments;
  const Integer margin = BorderMargin();
  for (size_t i = 0; i < segments.size(); ++i) {
    const TOlmTabStringPos& seg = segments[i];
    Integer x;
    switch (AlignHorizontal()) {
      case laCenter:
        // A line without tabs is centred on the whole label; otherwise each segment is centred on
        // its own middle.
        x = segments.size() == 1 ? Left() + Width() / 2 : Left() + margin + seg.Position + seg.Width / 2;
        break;
      case laRight:
        x = i + 1 == segments.size() ? Left() + Width() - 1 - margin
                                     : Left() + Width() - 1 + seg.Position + seg.Width - margin - Width();
        break;
      // Left 20, margin 2 and a segment at 50 give pixel 73, which is 1095 twips at 96 pixels per
      // inch.
      default: x = Left() + 1 + margin + seg.Position; break;
    }
    File->AddTab(Twips(x), AlignHorizontal());
  }
}

void TQelTVLabel::WriteRtf(TQelPage*, TQelRtfFile* File, Integer ARow) {
  if (!IsMultiLine()) {
    if (!CanPrint() || !RtfPrint()) {
      SetDone(true);
      return;
    }
    if (RowOffset(ARow) < 0) return;
    DoBeforePrint();
    WriteRtfText(File, SingleLineText());
    DoAfterPrint();
    SetDone(true);
    return;
  }
  const Integer line = RowOffset(ARow);
  if (!CanPrint() || !RtfPrint() || FMemo->LineCount == 0) {
    SetDone(true);
    return;
  }
  if (line < 0) return;
  // Both events fire for each memo line here, where PrintAndGetBottom fires each once per label.
  DoBeforePrint();
  // Rows must come one by one in rising order. The label is done after its last line, and CanPrint
  // then stops later rows before the index passes the end of the memo.
  FMemo->SplitTabs(FMemo->Lines->Strings(line));
  TFont plain;
  plain.Assign(Font());
  plain.SetStyle(TFontStyles(Font()->Style()).Exclude(fsUnderline));
  // This covers the leading tab; tabs between segments are written in the label's font, underline
  // included.
  File->SelectFont(&plain);
  for (const TOlmTabStringPos& seg : FMemo->TabSegments) {
    File->WriteTab();
    File->SelectFont(Font());
    File->WriteText(seg.Text);
  }
  DoAfterPrint();
  if (line + 1 >= FMemo->LineCount) SetDone(true);
}

void TQelTVLabel::DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer Available) {
  if (IsMultiLine()) {
    PrintLines(Canvas, R, Available);
    return;
  }
  bool active = false;
  if (FVariable) {
    if (FPainting && !FVariable->Initialised()) FVariable->InitVariable();
    active = FVariable->IsDataActive();
  }
  std::string text;
  if (active) {
    // A repeated value returns before background and border, so its place stays empty. The label
    // still counts as printed and keeps its height.
    if (SuppressRepeats && FVariable->GetData()->GetAsString() == FVariable->PreviousText()) return;
    auto* db = dynamic_cast<TQelDBVar*>(FVariable);
    text = UseDisplayText && db ? db->DisplayText() : GetPrintText();
  } else {
    text = GetPrintText();
  }
  DrawBackground(Canvas, R);
  Canvas->SetFont(Font());
  const Integer margin = BorderMargin();
  // The anchor and the GDI alignment flag must change together. R.Left 100, Width 65 and margin 2
  // put x at 102 for left, 132 for centre and 163 for right.
  Integer x = R.Left + margin, align = TA_LEFT;
  if (AlignHorizontal() == laCenter) {
    x = R.Left + Width() / 2;
    align = TA_CENTER;
  } else if (AlignHorizontal() == laRight) {
    x = R.Left + Width() - margin;
    align = TA_RIGHT;
  }
  Integer y = R.Top + margin;
  switch (AlignVertical()) {
    // The baseline lies on the middle, so the text stands above it; laCenterVert centres the text
    // itself.
    case laMiddle: y = R.Top + Height() / 2; align |= TA_BASELINE; break;
    case laBottom: y = R.Top + Height() - margin; align |= TA_BOTTOM; break;
    // The text height is estimated as 4/3 of the font height, which may be negative. Height 40 and
    // font height -12 give 16, so the text starts 12 below the top.
    case laCenterVert: y = R.Top + (Height() - std::abs(Font()->Height()) * 4 / 3) / 2; break;
    default: break;
  }
  Canvas->SetTextAlign(align);
  Canvas->SetTextAngle(RotateFont());
  TQelPage* page = Band() ? Band()->Page() : nullptr;
  // ctDefault leaves the choice to the page, and without a page nothing is clipped.
  const bool clip = ClipType() == ctClip || (ClipType() == ctDefault && page && page->ClipLabels());
  if (clip) {
    Canvas->TextRect(R, x, y, text);
  } else {
    Canvas->TextOut(x, y, text);
  }
  DrawBorder(Canvas, R, BorderType(), FPainting);
}

// ---- lines and dividers ------------------------------------------------------------------------

void TQelLine::DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer) {
  DrawBackground(Canvas, R);
  Canvas->SetPen(Pen());
  Canvas->SetBrush(LabelBrush());
  const Integer pw = Pen()->Width();
  // Horizontal and vertical lines are filled bars in the pen's colour and width, so the pen's
  // style shows in the diagonals alone.
  auto solid = [&](Integer L, Integer T, Integer W, Integer H) {
    TBrush b;
    b.SetColor(Pen()->Color());
    b.SetStyle(bsSolid);
    Canvas->SetBrush(&b);
    Canvas->FillRect(TRect{L, T, L + W, T + H});
  };
  switch (FLineType) {
    case ltHorizontal: {
      // At the bottom the bar is moved up by its width to stay inside: Bottom 30 with pen width 3
      // fills y 27 to 30.
      const Integer y = AlignVertical() == laTop      ? R.Top
                        : AlignVertical() == laBottom ? R.Bottom - pw
                                                      : R.Top + Height() / 2;
      solid(R.Left, y, R.Right - R.Left + 1, pw);
      break;
    }
    case ltVertical: {
      const Integer x = AlignHorizontal() == laLeft    ? R.Left
                        : AlignHorizontal() == laRight ? R.Right - pw
                                                       : R.Left + Width() / 2;
      solid(x, R.Top, pw, R.Bottom - R.Top + 1);
      break;
    }
    case ltDiagonalLeft:
      Canvas->MoveTo(R.Left, R.Top);
      Canvas->LineTo(R.Right, R.Bottom);
      break;
    case ltDiagonalRight:
      Canvas->MoveTo(R.Right, R.Top);
      Canvas->LineTo(R.Left, R.Bottom);
      break;
  }
  Canvas->Brush->SetStyle(bsClear);
  DrawBorder(Canvas, R, BorderType(), FPainting);
}

// ---- pictures ----------------------------------------------------------------------------------

TQelImageLabel::TQelImageLabel(TComponent* AOwner) : TQelLabel(AOwner), FPicture(std::make_unique<TPicture>()) {}

TQelImageLabel::~TQelImageLabel() = default;

std::string TQelImageLabel::GetLabelText() { return FVariable ? FVariable->Name() : "Fill in variable."; }

// A picture already loaded from the old variable stays until the next LoadPicture, which
// EvaluatePrintWhen calls.
void TQelImageLabel::SetVariable(TQelVar* Value) {
  if (FVariable == Value) return;
  if (FVariable) FVariable->RemoveFreeNotification(this);
  FVariable = Value;
  if (Value) Value->FreeNotification(this);
}

void TQelImageLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TQelLabel::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FVariable) FVariable = nullptr;
}

// Everything is dropped first, so a record without a picture cannot show the previous one. The
// outcome is a bitmap drawn from FBytes, a graphic in FLoaded, or neither, in which case
// LoadedGraphic falls back on the fixed picture.
void TQelImageLabel::LoadPicture() {
  FLoaded.reset();
  FBitmap.reset();
  FBytes.Clear();
  const TQelDataKind kind = FVariable ? FVariable->GetDataKind() : dkUnknown;
  if (kind == dkGraphic || kind == dkBlob) {
    if (FPainting && !FVariable->Initialised()) FVariable->InitVariable();
    if (FPainting && !FVariable->IsDataActive()) return;
    TMemoryStream* bytes = FVariable->GetDisplayData()->GetAsBlob();
    if (!bytes || bytes->Size() == 0) return;
    // A stored picture starts with a header (1, 256, size - 8) that the bytes go without.
    Int64 from = 0;
    if (bytes->Size() > 8) {
      Byte head[8];
      bytes->SetPosition(0);
      bytes->ReadBuffer(head, 8);
      // All three little-endian fields must match before 8 bytes are skipped: a stream of 1008
      // bytes needs 1000 in the last field. Otherwise the bytes are taken whole.
      if (GetLE16(head) == 1 && GetLE16(head + 2) == 256 && static_cast<Int64>(GetLE32(head + 4)) == bytes->Size() - 8)
        from = 8;
    }
    bytes->SetPosition(from);
    FBytes.CopyFrom(bytes, bytes->Size() - from);
  } else if (TGraphic* g = FPicture->Graphic(); g && !g->Empty()) {
    // The fixed picture takes the same route through FBytes, so a bitmap in it is also drawn from
    // its bytes.
    g->SaveToStream(&FBytes);
  }
  if (FBytes.Size() == 0) return;
  FBytes.SetPosition(0);
  if (FBytes.Size() >= 2 && GetLE16(static_cast<const Byte*>(FBytes.Memory())) == 19778) {
    FBitmap = std::make_unique<TOlmBitmap>();
    FBitmap->LoadFromStream(&FBytes);
    // A bitmap that comes out empty is given up, and the general loader gets its turn.
    if (!FBitmap->Empty()) return;
    FBitmap.reset();
  }
  FLoaded = LoadGraphic(&FBytes);
  if (FLoaded && FLoaded->Empty()) FLoaded.reset();
}

// Returns null while a bitmap is loaded, since that is drawn from FBytes. The graphic stays owned
// by the label.
TGraphic* TQelImageLabel::LoadedGraphic() const {
  if (FLoaded) return FLoaded.get();
  if (FBitmap) return nullptr;
  TGraphic* g = FPicture->Graphic();
  return g && !g->Empty() ? g : nullptr;
}

Integer TQelImageLabel::BitmapWidth() const {
  // Scales by resolution: 300 pixels at 300 per inch become 96 on a label at 96 per inch. FBitmap
  // must be set.
  return MulDiv(FBitmap->BitmapWidth, LabelPixelsPerInch(), FBitmap->ResolutionX());
}

Integer TQelImageLabel::BitmapHeight() const {
  // A bitmap file stored top-down has a negative height.
  return MulDiv(std::abs(FBitmap->BitmapHeight), LabelPixelsPerInch(), FBitmap->ResolutionY());
}

// Without stretching the picture's own height counts, so the printed bottom can lie above or below
// the design height.
Integer TQelImageLabel::PictureHeight() const {
  if (Stretch()) return Height();
  if (FBitmap) return BitmapHeight();
  TGraphic* g = LoadedGraphic();
  return g ? g->Height() : Height();
}

void TQelImageLabel::EvaluatePrintWhen(TQelPage* Page) {
  TQelLabel::EvaluatePrintWhen(Page);
  // Loading happens before measuring, because GetPrintBottom needs the picture's size.
  if (!Done()) LoadPicture();
}

Integer TQelImageLabel::GetPrintBottom(TQelPage*, Integer) { return CanPrint() ? Top() + PictureHeight() : 0; }

Integer TQelImageLabel::PrintAndGetBottom(TQelPage* Page, Integer Available, Integer) {
  if (!CanPrint()) {
    SetDone(true);
    return 0;
  }
  PrintLabel(Page, Available);
  return Top() + PictureHeight();
}

void TQelImageLabel::DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer) {
  // Covers drawing without a preceding EvaluatePrintWhen, and tries again when nothing was loaded.
  if (!FLoaded && !FBitmap) LoadPicture();
  DrawBackground(Canvas, R);
  TGraphic* g = LoadedGraphic();
  TRect frame = R;
  if (FBitmap) {
    if (Stretch()) {
      Canvas->StretchDrawBitmap(R, &FBytes);
    } else {
      const Integer w = BitmapWidth(), h = BitmapHeight();
      Integer x = R.Left, y = R.Top;
      if (Center) {
        // The offset turns negative for a picture wider than the label: Width 100 and w 140 shift
        // it 20 to the left.
        x += (Width() - w) / 2;
        y += (Height() - h) / 2;
      }
      Canvas->DrawBitmap(x, y, &FBytes);
      // In a run the border follows the picture as drawn; on screen it stays on the label's design
      // rectangle.
      if (!FPainting) frame = TRect{x, y, x + w + 1, y + h + 1};
    }
  } else if (g) {
    if (Stretch()) {
      Canvas->StretchDraw(R, g);
    } else {
      Integer x = R.Left, y = R.Top;
      if (Center) {
        x += (Width() - g->Width()) / 2;
        y += (Height() - g->Height()) / 2;
      }
      Canvas->Draw(x, y, g);
      if (!FPainting) frame = TRect{x, y, x + g->Width() + 1, y + g->Height() + 1};
    }
  }
  DrawBorder(Canvas, frame, BorderType(), FPainting);
}

TQelVerticalDivider::TQelVerticalDivider(TComponent* AOwner) : TQelLabel(AOwner) { SetBounds(Left(), 1, 2, 1000); }

// Only the left position is taken from the caller. Top is fixed at 1, a divider width of 1 gives a
// width of 2, and a band 40 high gives a height of 39.
void TQelVerticalDivider::SetBounds(Integer ALeft, Integer, Integer, Integer) {
  auto* band = dynamic_cast<TQelBand*>(Parent());
  TQelLabel::SetBounds(ALeft, 1, FDividerWidth + 1, band ? band->Height() - 1 : 1000);
}

void TQelVerticalDivider::SetDividerWidth(Integer Value) {
  FDividerWidth = Value;
  // Runs the bounds through SetBounds again so that the width follows the new divider width.
  SetBounds(Left(), Top(), Width(), Height());
}

Integer TQelVerticalDivider::PrintAndGetBottom(TQelPage* Page, Integer, Integer BandHeight) {
  // The band's height is passed on as the available height and becomes the length of the bar. The
  // returned 0 keeps the divider from adding to the band's height.
  PrintLabel(Page, BandHeight);
  return 0;
}

void TQelVerticalDivider::DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer Available) {
  if (FDividerWidth > 0) {
    TBrush b;
    b.SetColor(FDividerColor);
    b.SetStyle(bsSolid);
    Canvas->SetBrush(&b);
    // The 1 taken off undoes the fixed Top of 1. With the print origin at 50 and 200 available,
    // the bar runs from 50 to 250.
    Canvas->FillRect(TRect{R.Left, R.Top - 1, R.Left + FDividerWidth, R.Top - 1 + Available});
    Canvas->Brush->SetStyle(bsClear);
  } else {
    TPen p;
    p.SetColor(FDividerColor);
    // GDI draws a pen of width 0 one pixel wide.
    p.SetWidth(0);
    Canvas->SetPen(&p);
    Canvas->MoveTo(R.Left, R.Top - 1);
    Canvas->LineTo(R.Left, R.Top + Available);
  }
}

namespace {

template <class C>
void PublishCaption(TPublisher<C>& P) {
  QelPublishSimple<C, std::string>(
      P, "Caption", [](C& O) { return O.Caption(); }, [](C& O, std::string V) { O.SetCaption(V); }, std::string());
}

// Runs during static initialisation; the constant exists for the sake of the call. The last
// argument of each QEL_PUBLISH line equals the member's initial value in the header, and the two
// must be changed together.
const bool registered = [] {
  TPublisher<TQelLabel> label;
  label.Event("LabelPrintWhen", &TQelLabel::LabelPrintWhen)
      .Event("OnBeforePrint", &TQelLabel::OnBeforePrint)
      .Event("OnAfterPrint", &TQelLabel::OnAfterPrint);
  QEL_PUBLISH(label, TQelLabel, Row, Integer, 0);
  QEL_PUBLISH(label, TQelLabel, RtfPrint, bool, true);

  TPublisher<TQelTVLabel> tv;
  QEL_PUBLISH(tv, TQelTVLabel, Transparent, bool, true);
  QEL_PUBLISH(tv, TQelTVLabel, ClipType, TQelClipTypes, ctDefault);
  QEL_PUBLISH(tv, TQelTVLabel, AlignVertical, TQelVerticalAlign, laBottom);
  QEL_PUBLISH(tv, TQelTVLabel, AlignHorizontal, TQelHorizontalAlign, laLeft);
  QEL_PUBLISH(tv, TQelTVLabel, BorderType, TQelBorderType, btNone);
  QEL_PUBLISH(tv, TQelTVLabel, RotateFont, Integer, 0);
  QEL_PUBLISH(tv, TQelTVLabel, Shade, TOlmShadePercent, spNone);
  QEL_PUBLISH(tv, TQelTVLabel, BorderMargin, Integer, 2);
  QEL_PUBLISH(tv, TQelTVLabel, WrapText, bool, false);
  QEL_PUBLISH(tv, TQelTVLabel, Stretch, bool, false);
  QEL_PUBLISH(tv, TQelTVLabel, WrapHeightPercent, Integer, 100);
  QEL_PUBLISH_FIELD(tv, TQelTVLabel, JustifyMemo, bool, false);
  // The setter copies the strings into the label's own list and ignores an object of another type.
  tv.Object("Lines", [](TQelTVLabel& O) -> TObject* { return O.Lines(); },
            [](TQelTVLabel& O, TObject* V) {
              if (auto* lines = dynamic_cast<TStrings*>(V)) O.Lines()->Assign(lines);
            });
  QEL_PUBLISH_FIELD(tv, TQelTVLabel, SuppressBlankLines, bool, false);
  QEL_PUBLISH_FIELD(tv, TQelTVLabel, SuppressWhiteSpace, bool, false);

  TPublisher<TQelvarlabel> var;
  QelPublishRef<TQelvarlabel, TQelVar>(var, "Variable", &TQelvarlabel::Variable, &TQelvarlabel::SetVariable);
  var.Object("DataFormat", [](TQelvarlabel& O) -> TObject* { return O.DataFormat(); });
  QEL_PUBLISH_FIELD(var, TQelvarlabel, SuppressRepeats, bool, false);
  PublishCaption(var);
  QEL_PUBLISH_FIELD(var, TQelvarlabel, UseDisplayText, bool, false);
  TPublisher<TQelTextLabel> text;
  PublishCaption(text);
  // Publishing AutoSize here is what makes DefineProperties skip its reading of the entry for text
  // labels.
  QEL_PUBLISH_FIELD(text, TQelTextLabel, AutoSize, bool, false);

  TPublisher<TQelLine> line;
  line.Object("Pen", [](TQelLine& O) -> TObject* { return O.Pen(); },
              [](TQelLine& O, TObject* V) {
                if (auto* pen = dynamic_cast<TPen*>(V)) O.Pen()->Assign(pen);
              });
  QEL_PUBLISH(line, TQelLine, AlignVertical, TQelVerticalAlign, laBottom);
  QEL_PUBLISH(line, TQelLine, AlignHorizontal, TQelHorizontalAlign, laLeft);
  QEL_PUBLISH(line, TQelLine, LineType, TQelLineType, ltHorizontal);
  QEL_PUBLISH(line, TQelLine, Transparent, bool, true);

  TPublisher<TQelImageLabel> image;
  image.Object("Picture", [](TQelImageLabel& O) -> TObject* { return O.Picture(); },
               [](TQelImageLabel& O, TObject* V) {
                 if (auto* picture = dynamic_cast<TPicture*>(V)) O.SetPicture(picture);
               });
  QEL_PUBLISH_FIELD(image, TQelImageLabel, Center, bool, false);
  QelPublishRef<TQelImageLabel, TQelVar>(image, "Variable", &TQelImageLabel::Variable,
                                         &TQelImageLabel::SetVariable);
  QEL_PUBLISH(image, TQelImageLabel, Stretch, bool, false);
  QEL_PUBLISH(image, TQelImageLabel, BorderType, TQelBorderType, btNone);

  TPublisher<TQelVerticalDivider> divider;
  QEL_PUBLISH(divider, TQelVerticalDivider, DividerWidth, Integer, 1);
  QEL_PUBLISH(divider, TQelVerticalDivider, DividerColor, TColor, clBlack);

  // The concrete classes are registered, so that a stored form can create them by name; TQelLabel
  // and TQelTVLabel serve as bases.
  RegisterClass<TQelvarlabel>();
  RegisterClass<TQelTextLabel>();
  RegisterClass<TQelLine>();
  RegisterClass<TQelImageLabel>();
  RegisterClass<TQelVerticalDivider>();
  return true;
}();

}  // namespace
