/*
 * Draws bar codes and simple shapes with GDI on whatever device context the caller passes, and
 * answers small questions about devices and texts. A bar code's Draw gets its element widths in
 * pixels from Widths, then calls Element once per bar or space; Element moves the running
 * position, so the order of the calls is the layout. Width computes the same total by formula, so
 * a change to the elements drawn must be made in both. The engine's messages are looked up by
 * number in OlmString, from which ConfirmAbort builds its question.
 */
#include "reports/output/OlmUtil.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/Components.h"
#include "framework/rtl/SysUtils.h"

// ---- Bar codes ----------------------------------------------------------------------------------------

void TOlmBarCode::DrawOnCanvas(TCanvas* Canvas, Integer X, Integer Y, const std::string& Text) {
  // The bars take the canvas's current brush, so its colour must be set before the call.
  Draw(Canvas->Handle(), Canvas->Brush()->Handle(), X, Y, Text);
}

void TOlmBarCode::Widths(HDC DC, Integer& Narrow, Integer& Wide) const {
  Narrow = NarrowBarWidth;
  Wide = WideBarWidth;
  if (Thousandths) {
    // The widths run along Y in a vertical code, so the vertical resolution applies there. The
    // division truncates: 13 thousandths at 600 pixels per inch give 7800 / 1000 = 7 pixels.
    // BarHeight and BarLength are not converted.
    const Integer Ppi = GetDeviceCaps(DC, Vertical ? LOGPIXELSY : LOGPIXELSX);
    Narrow = Narrow * Ppi / 1000;
    Wide = Wide * Ppi / 1000;
  }
}

void TOlmBarCode::Element(HDC DC, HBRUSH Brush, Integer& X, Integer& Y, Integer W, bool Bar) const {
  // W is the extent along the code; the extent across it is BarLength when vertical and BarHeight
  // otherwise. A space only advances the position. FillRect leaves out the right and bottom edges,
  // so neighbouring elements do not overlap.
  if (Vertical) {
    if (Bar) FillRect(DC, TRect{X, Y, X + BarLength, Y + W}, Brush);
    Y += W;
  } else {
    if (Bar) FillRect(DC, TRect{X, Y, X + W, Y + BarHeight}, Brush);
    X += W;
  }
}

namespace {

// The published Code 39 table: 9 elements per character, bar first, '1' wide.
constexpr const char* Code39Set = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
constexpr const char* Code39Patterns[44] = {
    "100100001", "001100001", "101100000", "000110001", "100110000", "001110000", "000100101", "100100100",
    "001100100", "000110100", "100001001", "001001001", "101001000", "000011001", "100011000", "001011000",
    "000001101", "100001100", "001001100", "000011100", "100000011", "001000011", "101000010", "000010011",
    "100010010", "001010010", "000000111", "100000110", "001000110", "000010110", "110000001", "011000001",
    "111000000", "010010001", "110010000", "011010000", "010000101", "110000100", "011000100", "010010100",
    "010101000", "010100010", "010001010", "000101010"};

// Interleaved 2 of 5: five elements per digit, '1' wide.
constexpr const char* I25Patterns[10] = {"00110", "10001", "01001", "11000", "00101",
                                         "10100", "01100", "00011", "10010", "01010"};

}  // namespace

Integer TOlm3of9BarCode::Width(HDC DC, const std::string& Text) {
  Integer N, W;
  Widths(DC, N, W);
  // Each character has 3 wide and 6 narrow elements plus a narrow gap, and the 2 added characters
  // are the start and stop marks. Four characters with N = 2 and W = 5 take 6 * (15 + 14) = 174
  // pixels.
  return (static_cast<Integer>(Text.size()) + 2) * (3 * W + 7 * N);
}

void TOlm3of9BarCode::Draw(HDC DC, HBRUSH Brush, Integer X, Integer Y, const std::string& Text) {
  if (Text.empty()) return;
  Integer N, W;
  Widths(DC, N, W);
  std::string Code = "*" + UpperCase(Text) + "*";
  for (char C : Code) {
    const char* Hit = std::strchr(Code39Set, C);
    // strchr also finds the terminating zero, which would index one past the 44 patterns, hence
    // the test of C. A character outside the set is left out of the drawing.
    if (C == 0 || !Hit) continue;
    const char* Pat = Code39Patterns[Hit - Code39Set];
    // Even elements are bars and odd ones spaces, which makes 5 bars and 4 spaces. The narrow
    // space after them separates this character from the next.
    for (int I = 0; I < 9; ++I) Element(DC, Brush, X, Y, Pat[I] == '1' ? W : N, I % 2 == 0);
    Element(DC, Brush, X, Y, N, false);
  }
}

Integer TOlm2of5BarCode::Width(HDC DC, const std::string& Text) {
  Integer N, W;
  Widths(DC, N, W);
  Integer L = static_cast<Integer>(Text.size());
  if (L % 2) ++L;
  // Each digit has 2 wide and 3 narrow elements. The start takes 4 narrow ones, the stop one wide
  // and 2 narrow, together W + 6 * N. Three digits with N = 1 and W = 3 count as 4: 4 * 9 + 9 =
  // 45.
  return L * (2 * W + 3 * N) + W + 6 * N;
}

void TOlm2of5BarCode::Draw(HDC DC, HBRUSH Brush, Integer X, Integer Y, const std::string& Text) {
  if (Text.empty() || !std::all_of(Text.begin(), Text.end(), [](char C) { return C >= '0' && C <= '9'; })) return;
  Integer N, W;
  Widths(DC, N, W);
  // Digits are drawn in pairs, so the count must be even: "123" becomes "0123", drawn as 01 and
  // 23. The padding also keeps Digits[P + 1] inside the text.
  std::string Digits = Text.size() % 2 ? "0" + Text : Text;
  for (int I = 0; I < 4; ++I) Element(DC, Brush, X, Y, N, I % 2 == 0);
  for (size_t P = 0; P < Digits.size(); P += 2) {
    const char* A = I25Patterns[Digits[P] - '0'];
    const char* B = I25Patterns[Digits[P + 1] - '0'];
    // The first digit of a pair sets the widths of the bars, the second those of the spaces
    // between them. For 01 the bars follow 00110 and the spaces 10001, so the pair begins with a
    // narrow bar and a wide space.
    for (int I = 0; I < 5; ++I) {
      Element(DC, Brush, X, Y, A[I] == '1' ? W : N, true);
      Element(DC, Brush, X, Y, B[I] == '1' ? W : N, false);
    }
  }
  Element(DC, Brush, X, Y, W, true);
  Element(DC, Brush, X, Y, N, false);
  Element(DC, Brush, X, Y, N, true);
}

// ---- Shapes -------------------------------------------------------------------------------------------

namespace {
constexpr Byte ShadePatterns[6][8] = {
    {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA}, {0x55, 0xBB, 0x66, 0xDD, 0x55, 0xBB, 0x66, 0xDD},
    {0xBB, 0xEE, 0x77, 0xDD, 0xBB, 0xEE, 0x77, 0xDD}, {0xFB, 0xF7, 0xBE, 0xDF, 0xFB, 0x7D, 0xEF, 0xBF},
    {0xFF, 0xFF, 0xBB, 0xFF, 0xFF, 0xFF, 0xDD, 0xFF}, {0xFF, 0xBF, 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF}};
}

void ShadeFill(HDC DC, const TRect& Rect, Integer Level) {
  if (Level == 0) return;
  // Levels outside 1 to 6, negative ones included, use pattern 4, which is row 3 of the table.
  const Byte* Rows = ShadePatterns[(Level >= 1 && Level <= 6 ? Level : 4) - 1];
  // Rows padded to 16 bits, as CreateBitmap takes them.
  Byte Data[16];
  for (int I = 0; I < 8; ++I) {
    Data[2 * I] = Rows[I];
    Data[2 * I + 1] = 0;
  }
  HBITMAP Bitmap = CreateBitmap(8, 8, 1, 1, Data);
  HBRUSH Brush = CreatePatternBrush(Bitmap);
  SetBkMode(DC, TRANSPARENT);
  FillRect(DC, Rect, Brush);
  // Deleting a pattern brush does not delete its bitmap, so each needs its own call.
  DeleteObject(Brush);
  DeleteObject(Bitmap);
}

void DrawTickCross(HDC DC, const TRect& Rect, Integer Kind, Integer PenWidth, TColor Color) {
  if (Kind != 0 && Kind != 1) return;
  // For a rectangle from (0, 0) to (99, 49), W is 100 and H is 50, so Mx = 10, My = 5 and Q = 20.
  // The tick then runs from (80, 5) through (50, 45) to (30, 25). The lower limit of 2 keeps a
  // margin in very small rectangles.
  const Integer W = Rect.Right - Rect.Left + 1, H = Rect.Bottom - Rect.Top + 1;
  const Integer Mx = std::max(2, W * 10 / 100), My = std::max(2, H * 10 / 100), Q = std::max(2, W * 20 / 100);
  HPEN Pen = CreatePen(PS_SOLID, PenWidth, ColorToRGB(Color));
  HGDIOBJ Old = SelectObject(DC, Pen);
  SetROP2(DC, R2_COPYPEN);
  const Integer L = Rect.Left, T = Rect.Top;
  if (Kind == 1) {
    MoveToEx(DC, L + W - Q, T + My, nullptr);
    LineTo(DC, L + Mx + 2 * Q, T + H - My);
    LineTo(DC, L + Mx + Q, T + H / 2);
  } else {
    MoveToEx(DC, L + Mx, T + My, nullptr);
    LineTo(DC, L + W - Mx, T + H - My);
    MoveToEx(DC, L + W - Mx, T + My, nullptr);
    LineTo(DC, L + Mx, T + H - My);
  }
  // The old pen goes back first, because a pen must not be deleted while it is selected. The
  // drawing mode stays at R2_COPYPEN afterwards.
  SelectObject(DC, Old);
  DeleteObject(Pen);
}

void DrawArc(HDC DC, Integer Kind, Integer Left, Integer Top, Integer Right, Integer Bottom, Integer X3, Integer Y3,
             Integer X4, Integer Y4) {
  switch (Kind) {
    case 0: Arc(DC, Left, Top, Right, Bottom, X3, Y3, X4, Y4); break;
    case 1: Chord(DC, Left, Top, Right, Bottom, X3, Y3, X4, Y4); break;
    case 2: Pie(DC, Left, Top, Right, Bottom, X3, Y3, X4, Y4); break;
    default: break;
  }
}

void DrawPolygon(HDC DC, Integer Kind, const TPoint* Points, Integer Count) {
  // Polygon closes the figure and fills it with the current brush; Polyline leaves it open and
  // unfilled.
  if (Kind == 0) Polygon(DC, Points, Count);
  else if (Kind == 1) Polyline(DC, Points, Count);
}

// ---- Device utilities ------------------------------------------------------------------------------------

bool IsDisplayDevice(HDC DC) { return (GetDeviceCaps(DC, TECHNOLOGY) & 1) != 0; }
TPoint GetPixelsPerInch(HDC DC) { return {GetDeviceCaps(DC, LOGPIXELSX), GetDeviceCaps(DC, LOGPIXELSY)}; }
TPoint GetPhysicalOffset(HDC DC) { return {GetDeviceCaps(DC, PHYSICALOFFSETX), GetDeviceCaps(DC, PHYSICALOFFSETY)}; }
TPoint GetPrintableSize(HDC DC) { return {GetDeviceCaps(DC, HORZRES), GetDeviceCaps(DC, VERTRES)}; }
TPoint GetPhysicalSize(HDC DC) { return {GetDeviceCaps(DC, PHYSICALWIDTH), GetDeviceCaps(DC, PHYSICALHEIGHT)}; }

TRect GetPrintableRect(HDC DC) {
  // The result is in device pixels from the corner of the sheet: an offset of (100, 100) and a
  // size of 4760 by 6800 give a right edge of 4860 and a bottom of 6900.
  TPoint O = GetPhysicalOffset(DC), S = GetPrintableSize(DC);
  return TRect{O.X, O.Y, O.X + S.X, O.Y + S.Y};
}

void SetViewportOffset(HDC DC, Integer XDenominator, Integer YDenominator, Integer YOffset, Integer XOffset) {
  // An offset is a number of parts of an inch, the denominator saying how many parts make one: 25
  // with a denominator of 100 at 600 pixels per inch moves the origin by 150. Note that YOffset
  // comes before XOffset in the parameters.
  SetViewportOrgEx(DC, MulDiv(XOffset, GetDeviceCaps(DC, LOGPIXELSX), XDenominator),
                   MulDiv(YOffset, GetDeviceCaps(DC, LOGPIXELSY), YDenominator), nullptr);
}

bool IsInherited(TComponent* Component) {
  return Component && Component->ComponentState().Contains(csAncestor);
}

bool OlmMoveTo(HDC DC, Integer X, Integer Y) { return MoveToEx(DC, X, Y, nullptr); }
bool OlmLineTo(HDC DC, Integer X, Integer Y) { return LineTo(DC, X, Y); }
Integer OlmGetObject(HGDIOBJ Obj, Integer Size, void* Buffer) { return GetObject(Obj, Size, Buffer); }

// ---- Text utilities --------------------------------------------------------------------------------------

bool IsBlank(const std::string& Text) {
  // An empty text counts as blank; a tab or line break does not.
  return std::all_of(Text.begin(), Text.end(), [](char C) { return C == ' '; });
}

std::string TrimRightBlanks(const std::string& Text) {
  size_t N = Text.size();
  while (N > 0 && Text[N - 1] == ' ') --N;
  return Text.substr(0, N);
}

bool OlmSameBytes(const void* A, const void* B, Integer Count) {
  // A count of zero or less compares equal without touching either pointer.
  return Count <= 0 || std::memcmp(A, B, static_cast<size_t>(Count)) == 0;
}

std::string IntToText(Integer Number) { return std::to_string(Number); }

std::string OlmVersion() { return "1.25a"; }

std::string OlmString(Integer Id) {
  // The table is built on the first call and kept. Entries with %s are templates that the caller
  // passes through Format, as TOlmPreview::LoadFromFile does with 56488.
  static const std::map<Integer, std::string> Table = {
      {56413, "Circular variable reference for variable: %s"},
      {56415, "Invalid access to totalvar: %s"},
      // The destination dialogs.
      {56420, "Report Destination"},
      {56421, "Destination"},
      {56422, "P&rinter"},
      {56423, "Scr&een"},
      {56424, "Range"},
      {56425, "All"},
      {56426, "Pages"},
      {56427, "From"},
      {56428, "To"},
      {56429, "&Print"},
      {56430, "&Cancel"},
      {56431, "Printer &Setup"},
      {56432, "Copies"},
      {56433, "Collate"},
      // The status windows.
      {56441, "Printing, Please Wait..."},
      {56442, "Generating, Please Wait ..."},
      {56443, "Page:"},
      {56444, "Abort"},
      {56445, "Print Status"},
      {56450, "Yes      - Discard Report"},
      {56451, "No       - Retain partial report"},
      {56452, "Cancel - Continue generating report"},
      {56453, "Abort Report?"},
      // The preview window, its print dialog and its go-to dialog.
      {56460, "&File"},
      {56461, "&Options"},
      {56462, "&Navigate"},
      {56463, "&Open"},
      {56464, "&Close"},
      {56465, "&Save"},
      {56466, "Printer Setup"},
      {56467, "Print"},
      {56468, "&Exit"},
      {56469, "&Synchronize"},
      {56470, "&Toolbar"},
      {56471, "Two Pa&ge"},
      {56472, "Next Page"},
      {56473, "Previous Page"},
      {56474, "First Page"},
      {56475, "Last Page"},
      {56476, "Jump To Page"},
      {56477, "Close the Preview Window"},
      {56478, "Send To Printer, Right-Click to skip prompt"},
      {56479, "Abort Report"},
      {56480, "Double Click Toolbar for Zoom Toggle between Page/100%"},
      {56481, "Double Click for Jump to specific page"},
      {56482, "Olm Viewer"},
      {56483, "GoTo Page:"},
      {56484, "Page Movement"},
      {56485, "&Go"},
      {56486, "Current Page"},
      {56487, "Printing in progress."},
      {56488, "\"%s\" is not a page file."},
  };
  auto It = Table.find(Id);
  return It == Table.end() ? std::string() : It->second;
}

Integer ConfirmAbort() {
  // The three lines of the message explain the Yes, No and Cancel buttons in that order. Acting on
  // the answer is left to the caller.
  return ApplicationMessageBox(OlmString(56450) + "\r" + OlmString(56451) + "\r" + OlmString(56452),
                               OlmString(56453), MB_YESNOCANCEL);
}

bool ReadTypedNumbers(const std::function<void()>& Read) {
  try {
    // Only EConvertError is held back; other exceptions pass through. Whatever Read stored before
    // the failing number stays stored, so a caller should discard the values on false.
    Read();
  } catch (EConvertError& E) {
    if (Application) Application->ShowException(E);
    return false;
  }
  return true;
}
