/*
 * Turns a stream or string into wrapped, aligned lines and draws them through a TOlmCanvas. Draw
 * calls Format, which cuts Text into paragraphs, wraps each by measured width and fills Lines,
 * LineCount, LineHeight and ParagraphEnds; DrawLine reads these, and SplitTabs refreshes
 * TabSegments and LineWidth for the line in hand. Segments is the tab layout behind both wrapping
 * and drawing, so the two agree on where a tab lands. The free functions at the end work on a
 * device context alone: DrawTextLine settles the left and right limits, and JustifiedTextOut
 * spreads the spare width over blanks.
 */
#include "reports/output/OlmMemoU.h"

#include <algorithm>
#include <cstdlib>

#include "framework/gui/Forms.h"
#include "framework/gui/TextMetrics.h"
#include "reports/output/OlmOut.h"
#include "reports/output/OlmUtil.h"

namespace {
TForm* HiddenForm = nullptr;

// Forgets the hidden form when it is freed (the application frees its forms when it ends); a later
// use makes a new one.
class THiddenFormWatch : public TComponent {
 public:
  THiddenFormWatch() : TComponent(nullptr) {}
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    // Without this reset the pointer would dangle once the form is freed elsewhere, and
    // OlmInvisibleForm would hand out a dead form.
    if (Operation == opRemove && AComponent == HiddenForm) HiddenForm = nullptr;
  }
};
THiddenFormWatch* Watch() {
  static THiddenFormWatch* W = new THiddenFormWatch;  // lives as long as the process
  return W;
}
}  // namespace

TForm* OlmInvisibleForm() {
  if (!HiddenForm) {
    HiddenForm = new TForm(nullptr);
    HiddenForm->SetName("OLM_Invisible_Form");
    HiddenForm->SetVisible(false);
    HiddenForm->SetBounds(0, 0, 1000, 1000);
    HiddenForm->FreeNotification(Watch());
  }
  return HiddenForm;
}

void FreeOlmInvisibleForm() {
  delete HiddenForm;
  HiddenForm = nullptr;
}

// ---- TOlmMemo -------------------------------------------------------------------------------------------

TOlmMemo::TOlmMemo()
    : PixelsPerInch(Screen ? Screen->PixelsPerInch() : ScreenPixelsPerInch),
      Font(std::make_unique<TFont>()),
      Width(PixelsPerInch),
      Lines(std::make_unique<TStringList>()) {}

TOlmMemo::~TOlmMemo() = default;

void TOlmMemo::SetFont(TFont* AFont) { Font->Assign(AFont); }

void TOlmMemo::SetText(TStream* Stream) {
  Text.Clear();
  if (!Stream) return;
  Stream->SetPosition(0);
  Text.CopyFrom(Stream, Stream->Size());
}

void TOlmMemo::SetText(const std::string& S) {
  Text.Clear();
  if (!S.empty()) Text.WriteBuffer(S.data(), static_cast<Integer>(S.size()));
}

// The font at the memo's resolution: the point size taken at PixelsPerInch.
TLogFont TOlmMemo::MeasureFont() const {
  TLogFont Lf = Font->LogFont();
  // The negative height asks for character height without internal leading: 10 points at 96 pixels
  // per inch give -MulDiv(10, 96, 72) = -13.
  Lf.lfHeight = -MulDiv(Font->Size(), PixelsPerInch, 72);
  return Lf;
}

namespace {

// Tab segments of a line: a segment before each tab (also an empty one), then the text after the
// last tab when not empty; each tab reaches the next stop after its segment's end.
Integer Segments(const TLogFont& Lf, Integer PixelsPerInch, const std::string& Text,
                 std::vector<TOlmTabStringPos>* Out) {
  const Integer Stop = std::max(1, PixelsPerInch / 2);
  Integer Pos = 0, LineWidth = 0;
  size_t Start = 0;
  while (true) {
    const size_t Tab = Text.find('\t', Start);
    if (Tab == std::string::npos) break;
    TOlmTabStringPos Seg{Pos, Text.substr(Start, Tab - Start), 0};
    Seg.Width = TextMetrics().TextWidth(Lf, Seg.Text);
    LineWidth = Seg.Position + Seg.Width;
    // Rounds down to a stop and adds one: with stops of 48 a segment ending at 30 leads to 48, and
    // one ending exactly at 48 leads to 96.
    Pos = ((Pos + Seg.Width) / Stop) * Stop + Stop;
    if (Out) Out->push_back(std::move(Seg));
    Start = Tab + 1;
  }
  if (Start < Text.size()) {
    TOlmTabStringPos Seg{Pos, Text.substr(Start), 0};
    Seg.Width = TextMetrics().TextWidth(Lf, Seg.Text);
    LineWidth = Seg.Position + Seg.Width;
    if (Out) Out->push_back(std::move(Seg));
  }
  return LineWidth;
}

}  // namespace

void TOlmMemo::SplitTabs(const std::string& S) {
  TabSegments.clear();
  LineWidth = Segments(MeasureFont(), PixelsPerInch, S, &TabSegments);
}

Integer TOlmMemo::MeasureText(const std::string& S) {
  // A tab reaches its stop even with nothing after it.
  const TLogFont Lf = MeasureFont();
  std::vector<TOlmTabStringPos> Segs;
  Integer W = Segments(Lf, PixelsPerInch, S, &Segs);
  if (!S.empty() && S.back() == '\t' && !Segs.empty()) {
    const Integer Stop = std::max(1, PixelsPerInch / 2);
    // Segments stops at the end of the last text, so "ab" 30 wide plus a tab gives 30 there and 48
    // here.
    W = ((Segs.back().Position + Segs.back().Width) / Stop) * Stop + Stop;
  }
  return W;
}

// Breaks after the last blank that fits; a word wider than the width breaks where it overflows.
std::vector<std::string> TOlmMemo::Wrap(const std::string& Paragraph) {
  std::vector<std::string> Out;
  std::string Line = Paragraph;
  if (Width > 0) {
    while (!Line.empty() && MeasureText(Line) > Width) {
      size_t Fit = 0;
      while (Fit < Line.size() && MeasureText(Line.substr(0, Fit + 1)) <= Width) ++Fit;
      // At least one character is taken per pass; with Fit left at 0, a width narrower than the
      // first character would loop for ever.
      if (Fit == 0) Fit = 1;
      // The search starts at the first character that does not fit, so a blank there may hang over
      // the edge: in "aaa bbb" with Fit 3 the blank at index 3 gives Cut 4, leaving "aaa " and
      // "bbb". A blank at index 0 is passed over, and the line is cut at Fit instead.
      const size_t Brk = Line.rfind(' ', Fit);
      size_t Cut = (Brk != std::string::npos && Brk > 0) ? Brk + 1 : Fit;
      if (Cut > Line.size()) Cut = Line.size();
      Out.push_back(Line.substr(0, Cut));
      Line = Line.substr(Cut);
    }
  }
  // The rest goes out even when empty, so an empty paragraph still yields one blank line.
  Out.push_back(Line);
  return Out;
}

void TOlmMemo::Format() {
  Lines->Clear();
  LineCount = 0;
  ParagraphEnds.clear();
  const TLogFont Lf = MeasureFont();
  LineHeight = MulDiv(std::abs(TextMetrics().Metrics(Lf).tmHeight), LineSpacing, 100);
  // Paragraphs end at LF (a CR before it belongs to the break); a final break opens no new line.
  std::string All(static_cast<const char*>(Text.Memory()), static_cast<size_t>(Text.Size()));
  std::vector<std::string> Paragraphs;
  size_t Start = 0;
  while (Start < All.size()) {
    size_t Lf2 = All.find('\n', Start);
    size_t End = Lf2 == std::string::npos ? All.size() : Lf2;
    std::string P = All.substr(Start, End - Start);
    if (!P.empty() && P.back() == '\r') P.pop_back();
    Paragraphs.push_back(std::move(P));
    Start = Lf2 == std::string::npos ? All.size() : Lf2 + 1;
  }
  std::vector<std::string> Wrapped;
  for (const std::string& P : Paragraphs) {
    std::vector<std::string> Pieces = Wrap(P);
    Wrapped.insert(Wrapped.end(), Pieces.begin(), Pieces.end());
    // Wrapped already holds the new pieces, so its last index is the paragraph's closing line,
    // which DrawLine leaves unstretched.
    if (Alignment == 3) ParagraphEnds.push_back(static_cast<Integer>(Wrapped.size()) - 1);
  }
  auto DeleteLine = [&](size_t N) {
    Wrapped.erase(Wrapped.begin() + static_cast<std::ptrdiff_t>(N));
    const Integer Ni = static_cast<Integer>(N);
    auto It = std::find(ParagraphEnds.begin(), ParagraphEnds.end(), Ni);
    if (It != ParagraphEnds.end()) ParagraphEnds.erase(It);
    for (Integer& E : ParagraphEnds)
      if (E > Ni) --E;
  };
  if (SuppressBlankLines) {
    for (size_t I = Wrapped.size(); I-- > 0;)
      if (Wrapped[I].empty()) DeleteLine(I);
  }
  if (SuppressWhiteSpace) {
    while (!Wrapped.empty() && Wrapped.front().empty()) DeleteLine(0);
    while (!Wrapped.empty() && Wrapped.back().empty()) DeleteLine(Wrapped.size() - 1);
  }
  LineCount = static_cast<Integer>(Wrapped.size());
  // Lines still receives every wrapped line; only the count drops to 1, so Draw shows just the
  // first.
  if (LineCount > 0 && !WrapText) LineCount = 1;
  for (const std::string& L : Wrapped) Lines->Add(L);
}

void TOlmMemo::Draw(TOlmCanvas* Canvas, Integer X, Integer Y) {
  Format();
  Canvas->SetFont(Font.get());
  if (LineCount <= 0) return;
  // Negative FirstLine and LastLine mean from the start and to the end. The first line drawn sits
  // at Y whatever its index, so a long text can be drawn in portions.
  const Integer First = std::max(FirstLine, 0);
  const Integer Last = (LastLine < 0 || LastLine >= LineCount) ? LineCount - 1 : LastLine;
  for (Integer D = First; D <= Last; ++D) {
    const TRect R{X, Y + LineHeight * (D - First), X + Width, Y + LineHeight * (D - First) + LineHeight};
    DrawLine(Canvas, Lines->Strings(D), D, R);
  }
}

void TOlmMemo::DrawLine(TOlmCanvas* Canvas, const std::string& S, Integer LineIndex, const TRect& Rect) {
  const bool Justify = Alignment == 3 && LineIndex != LineCount - 1 &&
                       std::find(ParagraphEnds.begin(), ParagraphEnds.end(), LineIndex) == ParagraphEnds.end();
  Canvas->SetFont(Font.get());
  Canvas->SetTextAlign(Alignment == 1 ? TA_CENTER : Alignment == 2 ? TA_RIGHT : TA_LEFT);
  SplitTabs(S);
  for (size_t I = 0; I < TabSegments.size(); ++I) {
    const TOlmTabStringPos& Seg = TabSegments[I];
    const Integer W = Seg.Width;
    Integer X, End;
    if (Alignment == 1) {
      // X is the anchor the chosen alignment needs, here the middle of the segment: with Width 200
      // and one segment of 100, X is Left + 50 + 50.
      X = Rect.Left + Seg.Position + W / 2 + (Width - LineWidth) / 2;
      End = X + W / 2;
    } else if (Alignment == 2) {
      X = W + Rect.Left + Seg.Position + Width - LineWidth;
      End = X;
    } else {
      X = Rect.Left + Seg.Position;
      End = X + W;
    }
    // Only the last segment is stretched, because widening an earlier one would push text off its
    // tab stop.
    if (Justify && I + 1 == TabSegments.size()) {
      if (TextOutOnly) Canvas->TextOut(X, Rect.Top, Seg.Text);
      else Canvas->TextJustify(Rect, X, Rect, 0, Seg.Text, Rect.Top);
    } else if (TextOutOnly) {
      Canvas->TextOut(X, Rect.Top, Seg.Text);
    } else {
      Canvas->TextJustify(TRect{Rect.Left, Rect.Top, End, Rect.Bottom}, X, Rect, 1, Seg.Text, Rect.Top);
    }
  }
}

// ---- Text-line drawing ----------------------------------------------------------------------------------

Integer InnerSpaceCount(const std::string& Text) {
  size_t B = 0, E = Text.size();
  while (B < E && Text[B] == ' ') ++B;
  while (E > B && Text[E - 1] == ' ') --E;
  return static_cast<Integer>(std::count(Text.begin() + static_cast<std::ptrdiff_t>(B),
                                         Text.begin() + static_cast<std::ptrdiff_t>(E), ' '));
}

Integer TextWidth(HDC DC, const std::string& Text, Integer Count) {
  TSize S{0, 0};
  const size_t N = static_cast<size_t>(std::clamp<Integer>(Count, 0, static_cast<Integer>(Text.size())));
  if (N == 0) return 0;
  GetTextExtentPoint32(DC, Text.substr(0, N), &S);
  return S.cx;
}

void JustifiedTextOut(HDC DC, Integer X, Integer Y, Integer AvailableWidth, const std::string& Text) {
  const Integer N = InnerSpaceCount(Text);
  Integer K = 0;
  const Integer Align = GetTextAlign(DC);
  // With TA_UPDATECP each TextOut starts at the current position and moves it on, which is why the
  // calls below pass 0, 0.
  if (!(Align & TA_UPDATECP)) SetTextAlign(DC, Align | TA_UPDATECP);
  MoveToEx(DC, X, Y, nullptr);
  Integer C = X;
  const Integer Count = static_cast<Integer>(Text.size());
  std::vector<Integer> W(Text.size());
  for (Integer I = 0; I < Count; ++I) W[I] = TextWidth(DC, Text.substr(I, 1), 1);
  // Widths of the characters after each index (left to right) or before it (right to left).
  std::vector<Integer> After(Text.size() + 1, 0), Before(Text.size() + 1, 0);
  for (Integer I = Count - 1; I >= 0; --I) After[I] = After[I + 1] + W[I];
  for (Integer I = 0; I < Count; ++I) Before[I + 1] = Before[I] + W[I];
  const bool RightToLeft = (Align & TA_CENTER) == TA_RIGHT;
  for (Integer Step = 0; Step < Count; ++Step) {
    const Integer I = RightToLeft ? Count - 1 - Step : Step;
    const std::string Ch = Text.substr(I, 1);
    if (RightToLeft) {
      C -= W[I];
      ::TextOut(DC, 0, 0, Ch);
      if (Ch[0] == ' ' && K < N) {
        const Integer Used = X - C + 1;
        C -= (AvailableWidth - Used - Before[I]) / (N - K);
        MoveToEx(DC, C, Y, nullptr);
        ++K;
      }
    } else {
      C += W[I];
      ::TextOut(DC, 0, 0, Ch);
      if (Ch[0] == ' ' && K < N) {
        const Integer Used = C - X + 1;
        // Each blank takes an equal part of what is still spare, so the last one absorbs the
        // rounding. For "a b c" at 10 per character, X 0 and 100 available, the first blank adds
        // (100 - 21 - 30) / 2 = 24 and the second (100 - 65 - 10) / 1 = 25, which ends the text at
        // 99. Text wider than the space gives negative parts and narrower gaps.
        C += (AvailableWidth - Used - After[I + 1]) / (N - K);
        MoveToEx(DC, C, Y, nullptr);
        ++K;
      }
    }
  }
  SetTextAlign(DC, Align);
}

void DrawTextLine(HDC DC, const TRect& A, Integer X, const TRect& B, Integer NoJustify, const std::string& Text,
                  Integer Y) {
  // A wrapped line keeps the blank it broke after; trimming it lets the last visible character
  // reach the right edge.
  const std::string T = TrimRightBlanks(Text);
  const Integer D = TextWidth(DC, T, static_cast<Integer>(T.size()));
  Integer Left = X, Right;
  if (InnerSpaceCount(T) > 0 && NoJustify == 0) {
    Right = A.Right;
  } else {
    const Integer Align = GetTextAlign(DC);
    if ((Align & TA_CENTER) == TA_RIGHT) {
      Left = std::max(X - D, B.Left);
      Right = X;
    } else if ((Align & TA_CENTER) == TA_CENTER) {
      Left = std::max(X - D / 2, B.Left);
      Right = std::min(X + D - D / 2, B.Right);
      // The middle anchor becomes a left one, because the character loop only advances from an
      // edge: X 100 and D 50 give 75 to 125.
      X = Left;
      SetTextAlign(DC, Align & ~TA_CENTER);
    } else {
      Right = std::min(X + D, B.Right);
    }
  }
  // Both ends count, so unstretched text gets D + 1, which leaves nothing to spread; where B cut
  // the limits the gaps shrink instead.
  JustifiedTextOut(DC, X, Y, Right - Left + 1, T);
}
