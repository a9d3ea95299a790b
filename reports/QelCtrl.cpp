/*
 * Prints the labels of a report band: text, variables, lines, pictures and dividers.
 * EvaluatePrintWhen prepares a label, GetPrintBottom measures it, and PrintAndGetBottom draws it
 * on the page's canvas and returns the bottom it reached. Stretching text may need several such
 * calls; FLinesPrinted and FFirstPart carry its progress from one to the next until the done flag
 * is set. Drawing goes through the virtual DrawOnCanvas, except that multi-line text printed by
 * PrintAndGetBottom goes straight to PrintLines.
 */
#include "reports/QelCtrl.h"

#include <algorithm>
#include <cstdlib>

#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"
#include "reports/OlmImg.h"
#include "reports/OlmOut.h"

namespace {

// Right and bottom lie one past the last pixel filled, so a one-pixel bar at x runs from x to x +
// 1. The canvas brush is left solid black.
void Bar(TOlmCanvas* Canvas, Integer L, Integer T, Integer R, Integer B) {
  Canvas->Brush->SetColor(clBlack);
  Canvas->Brush->SetStyle(bsSolid);
  Canvas->FillRect(TRect{L, T, R, B});
}

}  // namespace

// While painting, any border but btSingle shows as a dotted outline of the label. On output
// btSingle gets four bars, btUnderLine the bottom one alone, and other values draw nothing.
void DrawBorder(TOlmCanvas* Canvas, const TRect& R, TQelBorderType Border, bool Painting) {
  if (Painting && Border != btSingle) {
    Canvas->Pen->SetColor(clBlack);
    Canvas->Pen->SetWidth(1);
    Canvas->Pen->SetStyle(psDot);
    Canvas->MoveTo(R.Left, R.Top);
    Canvas->LineTo(R.Right, R.Top);
    Canvas->LineTo(R.Right, R.Bottom);
    Canvas->LineTo(R.Left, R.Bottom);
    Canvas->LineTo(R.Left, R.Top);
    Canvas->Pen->SetStyle(psSolid);
    return;
  }
  if (Border == btSingle) {
    Bar(Canvas, R.Left, R.Top, R.Right + 1, R.Top + 1);
    Bar(Canvas, R.Right, R.Top, R.Right + 1, R.Bottom + 1);
    Bar(Canvas, R.Left, R.Top, R.Left + 1, R.Bottom + 1);
  }
  if (Border == btSingle || Border == btUnderLine) Bar(Canvas, R.Left, R.Bottom, R.Right + 1, R.Bottom + 1);
  // Bar left a solid black brush, which must not fill the background of what is drawn next.
  Canvas->Brush->SetStyle(bsClear);
}

// ---- base label --------------------------------------------------------------------------------

TQelLabel::TQelLabel(TComponent* AOwner)
    : TGraphicControl(AOwner), FBrush(std::make_unique<TBrush>()), FPen(std::make_unique<TPen>()) {
  SetBounds(Left(), Top(), 65, 17);
}

// Band and page were both told of this label in SetParent, so both must drop it before it is gone.
TQelLabel::~TQelLabel() {
  if (TQelBand* band = Band()) band->RemoveLabel(this);
  if (FPage) FPage->RemoveLabel(this);
}

// Takes a band or null; another parent aborts before anything has changed. The label leaves its
// old band and page before the base call, because Band() is asked again afterwards for the new
// one. A band without a page leaves FPage null.
void TQelLabel::SetParent(TWinControl* AParent) {
  if (AParent == Parent()) return;
  if (AParent && !dynamic_cast<TQelBand*>(AParent)) Abort();
  if (TQelBand* band = Band()) band->RemoveLabel(this);
  if (FPage) FPage->RemoveLabel(this);
  FPage = nullptr;
  TGraphicControl::SetParent(AParent);
  if (TQelBand* band = Band()) {
    band->AddLabel(this);
    if ((FPage = band->Page())) FPage->AddLabel(this);
  }
}

void TQelLabel::SetWrapText(bool Value) {
  FWrapText = Value;
  // Wrapping turns stretching on, but not during loading, where it could overwrite a stretch value
  // already read. Turning wrapping off leaves FStretch alone.
  if (Value && !ComponentState().Contains(csLoading)) FStretch = true;
}

void TQelLabel::SetShade(TOlmShadePercent Value) {
  FShade = Value;
  // DrawBackground tests transparency first, so a shade would not show while FTransparent is set.
  if (Value != spNone) FTransparent = false;
}

Integer TQelLabel::LabelPixelsPerInch() const {
  if (TQelBand* band = Band(); band && band->Page()) return band->Page()->PixelsPerInch();
  return Screen->PixelsPerInch();
}

std::string TQelLabel::GetPrintText() { return GetLabelText(); }
std::string TQelLabel::GetLabelText() { return Caption(); }

bool TQelLabel::CanPrint() {
  // A finished label is refused before LabelPrintWhen is asked; without a handler the label
  // prints.
  if (FDone) return false;
  return !LabelPrintWhen || QelAsk([this](bool& Print) { LabelPrintWhen(this, Print); });
}

void TQelLabel::DoBeforePrint() {
  if (OnBeforePrint) QelGuarded(this, [&] { OnBeforePrint(this); });
}

void TQelLabel::DoAfterPrint() {
  if (OnAfterPrint) QelGuarded(this, [&] { OnAfterPrint(this); });
}

// CanPrint is false while FDone is set, so this call cannot revive a finished label: FDone must be
// cleared before it.
void TQelLabel::EvaluatePrintWhen(TQelPage*) { FDone = !CanPrint(); }

void TQelLabel::PrintLabel(TQelPage* Page, Integer Available) {
  // LabelPrintWhen may already have run in EvaluatePrintWhen and PrintAndGetBottom, so a handler
  // should give the same answer each time it is asked for one printing.
  if (CanPrint()) {
    DoBeforePrint();
    // Label positions are relative to the page's current point: with X 100, Left 20 and Width 65
    // the rectangle runs from 120 to 185.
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
    return 0;
  }
  PrintLabel(Page, Available);
  return Top() + Height();
}

void TQelLabel::DrawOnCanvas(TOlmCanvas*, const TRect&, Integer) {}

// Screen painting is the designer's; a run draws only on its output canvas.
void TQelLabel::Paint() {}

// Transparency wins over shade, and shade over the plain colour. The work brush keeps FBrush
// unchanged, and the canvas brush ends clear so that text drawn next gets no filled box.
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

// The variable is not owned. Free notification lets Notification clear the pointer when the
// variable is destroyed first; the old variable's notification is withdrawn before the switch.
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

// Decides between the line-by-line path and the single-line one. A memo or blob variable makes a
// label multi-line even without wrapping, but a text label goes by WrapText alone.
bool TQelTVLabel::IsMultiLine() {
  if (WrapText()) return true;
  if (!FVariable || dynamic_cast<TQelTextLabel*>(this)) return false;
  const TQelDataKind kind = FVariable->GetDataKind();
  return kind == dkMemo || kind == dkBlob;
}

std::string TQelTVLabel::GetLabelText() {
  // The hints appear only while painting; in a run an empty caption gives empty text.
  if (IsTextLabel()) return !Caption().empty() ? Caption() : FPainting ? "Fill in caption." : "";
  if (FVariable) return FVariable->Name();
  return FPainting ? "Fill in variable." : "";
}

// An initialised variable in a run returns its formatted display data at once. Otherwise the
// variable is initialised if needed and its data used when active, with the label text standing in
// for blobs, memos and graphics. Inactive data falls through to the caption, then the first of
// FLines, then the label text.
std::string TQelTVLabel::GetPrintText() {
  if (FVariable) {
    const bool design = ComponentState().Contains(csDesigning);
    if (design || !FVariable->Initialised()) {
      if (!FVariable->Initialised()) FVariable->InitVariable();
      if (FVariable->IsDataActive()) {
        const TQelDataKind kind = FVariable->GetDataKind();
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
  SetDone(!CanPrint());
  // For rich text output, a label without RtfPrint counts as done and is left out.
  if (!Done() && !RtfPrint() && Page && Page->OutputType() == otRichText) SetDone(true);
  if (Done()) return;
  FLinesPrinted = 0;
  FFirstPart = true;
  FormatLines();
}

// Lays the whole text out anew for each measuring and printing. FLinesPrinted is an index into
// this layout, so the width, font and text must stay the same between two parts of one label.
void TQelTVLabel::FormatLines() {
  TOlmMemo& memo = *FMemo;
  memo.PixelsPerInch = LabelPixelsPerInch();
  memo.SetFont(Font());
  memo.Width = Width() - 2 * BorderMargin();
  memo.WrapText = WrapText();
  memo.LineSpacing = FWrapHeightPercent;
  memo.SuppressBlankLines = SuppressBlankLines;
  memo.SuppressWhiteSpace = SuppressWhiteSpace;
  // Justifying wins over the horizontal alignment: 3 is justified, 2 right, 1 centred and 0 left.
  memo.Alignment = JustifyMemo ? 3 : AlignHorizontal() == laCenter ? 1 : AlignHorizontal() == laRight ? 2 : 0;
  const bool active = FVariable && FVariable->IsDataActive();
  const TQelDataKind kind = active ? FVariable->GetDataKind() : dkUnknown;
  // Memo and blob content goes in as it is, without FDataFormat.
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
  Canvas->SetTextAngle(0);
  FormatLines();
  const Integer lineHeight = std::max<Integer>(FMemo->LineHeight, 1);
  const Integer count = FMemo->LineCount;
  const Integer margin = BorderMargin();
  Integer n, height;
  if (Stretch()) {
    // With 100 available, a margin of 2 and lines of 15, 6 lines fit. Of 10 lines the first part
    // prints 6 with a height of 94, or the label's height if that is larger; the next prints 4
    // with a height of 64 and sets the done flag.
    n = (Available - 2 * margin) / lineHeight;
    // One line is taken even when none fits, so that the first part makes progress.
    if (FFirstPart) n = std::max<Integer>(n, 1);
    n = std::max<Integer>(0, std::min(n, count - FLinesPrinted));
    height = n * lineHeight + 2 * margin;
    if (FFirstPart) height = std::max(height, Height());
    if (count == 0 || FLinesPrinted + n >= count) SetDone(true);
    // On a later part where no line fits, the whole rest is used up and the label stays
    // unfinished, to go on at the next call.
    if (n == 0 && FLinesPrinted < count) height = Available;
  } else {
    height = Height();
    // Without stretching the height is fixed: lines beyond it are not printed, and the label is
    // done after this one part.
    n = std::min(count, std::max<Integer>(1, (Height() - 2 * margin) / lineHeight));
    SetDone(true);
  }
  DrawBackground(Canvas, TRect{R.Left, R.Top, R.Left + Width(), R.Top + height - 1});
  if (n > 0) {
    FMemo->FirstLine = FLinesPrinted;
    // LastLine is inclusive, hence the - 1.
    FMemo->LastLine = FLinesPrinted + n - 1;
    FMemo->Draw(Canvas, R.Left + margin, R.Top + margin);
  }
  DrawBorder(Canvas, TRect{R.Left, R.Top, R.Left + Width(), R.Top + height}, BorderType(), FPainting);
  FLinesPrinted += n;
  return height;
}

// Starts again from the first line. Available counts from the top of the band, so multi-line text,
// which begins at Top(), has that much less.
void TQelTVLabel::PrintLabel(TQelPage* Page, Integer Available) {
  FLinesPrinted = 0;
  FFirstPart = true;
  if (IsMultiLine()) Available -= Top();
  TQelLabel::PrintLabel(Page, Available);
}

Integer TQelTVLabel::PrintAndGetBottom(TQelPage* Page, Integer Available, Integer) {
  if (!CanPrint()) {
    SetDone(true);
    return 0;
  }
  Integer result;
  if (IsMultiLine()) {
    TRect r;
    // The first part starts at Top() inside the band. Later parts start one pixel below the page's
    // current Y and ignore Top(), so their space is not reduced by it. OnBeforePrint runs with the
    // first part, OnAfterPrint with the one that finishes the text.
    if (FFirstPart) {
      DoBeforePrint();
      r = TRect{Page->X() + Left(), Page->Y() + Top(), Page->X() + Left() + Width(), Page->Y() + Top() + Height()};
      result = PrintLines(Page->Canvas(), r, Available - Top()) + Top();
    } else {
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
  // Measuring changes state here: blank lines at the start of a continued part are passed over for
  // good, and PrintLines then begins after them.
  if (!FFirstPart && SuppressWhiteSpace)
    while (FLinesPrinted < FMemo->LineCount && Trim(FMemo->Lines->Strings(FLinesPrinted)).empty()) ++FLinesPrinted;
  if (!Stretch()) return Top() + Height();
  const Integer remaining = FMemo->LineCount - FLinesPrinted;
  const Integer margin = BorderMargin();
  if (FFirstPart) {
    // Too little room for the label's own height: the bottom returned lies beyond Available. With
    // Top 10, Height 40 and 45 available it is 50.
    if (Available - Top() < Height()) return Top() + Height();
    Integer bottom = Top() + std::min(remaining, std::max<Integer>(0, (Available - Top() - 2 * margin) / lineHeight)) *
                                 lineHeight +
                     2 * margin;
    // A short text still takes the label's own height: 3 lines of 15 with Top 10 and margin 2 end
    // at 59, but a Height of 80 makes it 90.
    if (bottom < Top() + Height() && Available >= Top() + Height()) bottom = Top() + Height();
    return bottom;
  }
  // The extra 1 matches the pixel by which PrintAndGetBottom moves later parts down.
  return std::min(remaining, std::max<Integer>(0, (Available - 2 * margin) / lineHeight)) * lineHeight + 2 * margin + 1;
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
    // A repeated value leaves the place empty: the return comes before background and border are
    // drawn.
    if (SuppressRepeats && FVariable->GetData()->GetAsString() == FVariable->PreviousText()) return;
    auto* db = dynamic_cast<TQelDBVar*>(FVariable);
    text = UseDisplayText && db ? db->DisplayText() : GetPrintText();
  } else {
    text = GetPrintText();
  }
  DrawBackground(Canvas, R);
  Canvas->SetFont(Font());
  const Integer margin = BorderMargin();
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
    case laMiddle: y = R.Top + Height() / 2; align |= TA_BASELINE; break;
    case laBottom: y = R.Top + Height() - margin; align |= TA_BOTTOM; break;
    // The text keeps its top alignment and y is moved instead, taking 4/3 of the font height as
    // the line: Height 40 and font height 12 give (40 - 16) / 2 = 12.
    case laCenterVert: y = R.Top + (Height() - std::abs(Font()->Height()) * 4 / 3) / 2; break;
    default: break;
  }
  Canvas->SetTextAlign(align);
  Canvas->SetTextAngle(RotateFont());
  TQelPage* page = Band() ? Band()->Page() : nullptr;
  // The label's own setting decides; the page's ClipLabels counts only for ctDefault.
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
  // Horizontal and vertical lines are filled rectangles as thick as the pen is wide; diagonals are
  // drawn with the pen itself.
  auto solid = [&](Integer L, Integer T, Integer W, Integer H) {
    TBrush b;
    b.SetColor(Pen()->Color());
    b.SetStyle(bsSolid);
    Canvas->SetBrush(&b);
    Canvas->FillRect(TRect{L, T, L + W, T + H});
  };
  switch (FLineType) {
    case ltHorizontal: {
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

// Drops the earlier picture and decodes the variable's bytes if its kind is graphic or blob. No
// bytes or an empty graphic leave FLoaded null, and Loaded() then falls back to FPicture. The
// variable is initialised here only while painting.
void TQelImageLabel::LoadPicture() {
  FLoaded.reset();
  const TQelDataKind kind = FVariable ? FVariable->GetDataKind() : dkUnknown;
  if (kind == dkGraphic || kind == dkBlob) {
    if (FPainting && !FVariable->Initialised()) FVariable->InitVariable();
    if (FPainting && !FVariable->IsDataActive()) return;
    TMemoryStream* bytes = FVariable->GetDisplayData()->GetAsBlob();
    if (bytes && bytes->Size() > 0) FLoaded = LoadGraphic(bytes);
    if (FLoaded && FLoaded->Empty()) FLoaded.reset();
  }
}

// The graphic still belongs to the label, and one from FLoaded is valid only until the next
// LoadPicture.
TGraphic* TQelImageLabel::Loaded() const {
  if (FLoaded) return FLoaded.get();
  TGraphic* g = FPicture->Graphic();
  return g && !g->Empty() ? g : nullptr;
}

// An unstretched picture counts with its own height, which may exceed the label's.
// EvaluatePrintWhen loads it beforehand so that GetPrintBottom measures the current picture.
Integer TQelImageLabel::PictureHeight() const {
  if (Stretch()) return Height();
  TGraphic* g = Loaded();
  return g ? g->Height() : Height();
}

void TQelImageLabel::EvaluatePrintWhen(TQelPage*) {
  SetDone(!CanPrint());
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
  if (!FLoaded) LoadPicture();
  DrawBackground(Canvas, R);
  TGraphic* g = Loaded();
  TRect frame = R;
  if (g) {
    if (Stretch()) {
      Canvas->StretchDraw(R, g);
    } else {
      Integer x = R.Left, y = R.Top;
      if (Center) {
        // A picture larger than the label gets a negative offset: 140 wide in a label of 100
        // starts 20 to the left and sticks out equally on both sides.
        x += (Width() - g->Width()) / 2;
        y += (Height() - g->Height()) / 2;
      }
      Canvas->Draw(x, y, g);
      // On output the border follows the picture as drawn; while painting it stays on the label's
      // rectangle.
      if (!FPainting) frame = TRect{x, y, x + g->Width() + 1, y + g->Height() + 1};
    }
  }
  DrawBorder(Canvas, frame, BorderType(), FPainting);
}

TQelVerticalDivider::TQelVerticalDivider(TComponent* AOwner) : TQelLabel(AOwner) { SetBounds(Left(), 1, 2, 1000); }

// Only the left position is taken from the caller. The top is 1, the width comes from the divider
// and the height from the band, or 1000 without one, so SetDividerWidth can call this just to
// recompute.
void TQelVerticalDivider::SetBounds(Integer ALeft, Integer, Integer, Integer) {
  auto* band = dynamic_cast<TQelBand*>(Parent());
  TQelLabel::SetBounds(ALeft, 1, FDividerWidth + 1, band ? band->Height() - 1 : 1000);
}

void TQelVerticalDivider::SetDividerWidth(Integer Value) {
  FDividerWidth = Value;
  SetBounds(Left(), Top(), Width(), Height());
}

// The band's final height is passed on as Available, so it must be known by now. Returning 0 keeps
// the divider from adding to the band's height.
Integer TQelVerticalDivider::PrintAndGetBottom(TQelPage* Page, Integer, Integer BandHeight) {
  PrintLabel(Page, BandHeight);
  return 0;
}

void TQelVerticalDivider::DrawOnCanvas(TOlmCanvas* Canvas, const TRect& R, Integer Available) {
  if (FDividerWidth > 0) {
    TBrush b;
    b.SetColor(FDividerColor);
    b.SetStyle(bsSolid);
    Canvas->SetBrush(&b);
    // The label sits at top 1, so R.Top - 1 is the band's top edge; with a band height of 50 the
    // fill covers exactly those 50 pixels.
    Canvas->FillRect(TRect{R.Left, R.Top - 1, R.Left + FDividerWidth, R.Top - 1 + Available});
    Canvas->Brush->SetStyle(bsClear);
  } else {
    TPen p;
    p.SetColor(FDividerColor);
    // A pen of width 0 draws one pixel wide at any resolution.
    p.SetWidth(0);
    Canvas->SetPen(&p);
    Canvas->MoveTo(R.Left, R.Top - 1);
    Canvas->LineTo(R.Left, R.Top + Available);
  }
}

namespace {

// The constant exists to run these calls during static initialisation, so that the classes can be
// found by name when a form is loaded from a stream.
const bool registered = [] {
  RegisterClass<TQelvarlabel>();
  RegisterClass<TQelTextLabel>();
  RegisterClass<TQelLine>();
  RegisterClass<TQelImageLabel>();
  RegisterClass<TQelVerticalDivider>();
  return true;
}();

}  // namespace
