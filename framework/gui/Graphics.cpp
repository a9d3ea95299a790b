/*
 * Drawing layer that offers canvases, drawing objects and loadable pictures through Windows-style
 * calls, with pixels held in Qt images. Fonts, pens and brushes create their handles on demand and
 * report changes; a canvas selects them into its DC, sets colours and modes before a drawing call,
 * and wraps the call in change notifications. A bitmap's canvas draws straight into the bitmap's
 * image, so code that replaces the image must release that DC first. Loaders read the rest of a
 * stream, check and decode it, and only then replace the object's state. A picture chooses its
 * graphic class from the leading bytes and keeps the loaded bytes for saving until its graphic
 * changes.
 */
#include "framework/gui/Graphics.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>

#include "framework/gui/GdiDc.h"
#include "framework/gui/GdiMetafile.h"
#include "framework/gui/Jpeg.h"
#include "framework/gui/QtBridge.h"
#include "framework/rtl/Endian.h"
#include "framework/rtl/Streams.h"
#include "framework/rtl/SysUtils.h"

// ---- Colours ------------------------------------------------------------------------------------

COLORREF GetSysColor(Integer Index) {
  // The classic Windows scheme, fixed.
  static const COLORREF table[] = {
      0xC0C0C0,  // 0 scroll bar
      0x808000,  // 1 background (desktop)
      0x800000,  // 2 active caption (0,0,128)
      0x808080,  // 3 inactive caption
      0xC0C0C0,  // 4 menu
      0xFFFFFF,  // 5 window
      0x000000,  // 6 window frame
      0x000000,  // 7 menu text
      0x000000,  // 8 window text
      0xFFFFFF,  // 9 caption text
      0xC0C0C0,  // 10 active border
      0xC0C0C0,  // 11 inactive border
      0x808080,  // 12 application workspace
      0x800000,  // 13 highlight (0,0,128)
      0xFFFFFF,  // 14 highlight text
      0xC0C0C0,  // 15 button face
      0x808080,  // 16 button shadow
      0x808080,  // 17 gray text
      0x000000,  // 18 button text
      0xC0C0C0,  // 19 inactive caption text
      0xFFFFFF,  // 20 button highlight
      0x000000,  // 21 3-D dark shadow
      0xC0C0C0,  // 22 3-D light
      0x000000,  // 23 info text
      0xE1FFFF,  // 24 info background (255,255,225)
  };
  // An index outside the table gives 0, which is black, so callers get no sign that the index was
  // unknown.
  if (Index < 0 || Index >= static_cast<Integer>(sizeof table / sizeof table[0])) return 0;
  return table[Index];
}

// A negative value names a system colour, and its low byte is the index: a low byte of 13 selects
// 0x800000, red 0, green 0, blue 128. Other values pass through with their high byte intact, which
// is why callers mask the result with 0xFFFFFF before handing it to a DC.
COLORREF ColorToRGB(TColor Color) {
  if (Color < 0) return GetSysColor(Color & 0xFF);
  return static_cast<COLORREF>(Color);
}

namespace {
struct ColorName {
  TColor Value;
  const char* Name;
};
const ColorName kColorNames[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"}, {clMedGray, "clMedGray"},
    {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"}, {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"}, {clMenu, "clMenu"}, {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"}, {clMenuText, "clMenuText"}, {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"}, {clActiveBorder, "clActiveBorder"}, {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"}, {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clGrayText, "clGrayText"}, {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"}, {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"}, {clInfoText, "clInfoText"}, {clInfoBk, "clInfoBk"},
    {clNone, "clNone"}, {clDefault, "clDefault"},
};
}  // namespace

// The first table entry with the same value wins. A colour without a name becomes a dollar sign
// and eight hexadecimal digits.
std::string ColorToString(TColor Color) {
  for (const ColorName& n : kColorNames)
    if (n.Value == Color) return n.Name;
  return "$" + IntToHex(static_cast<unsigned>(Color), 8);
}

TColor StringToColor(const std::string& S) {
  for (const ColorName& n : kColorNames)
    if (SameText(n.Name, S)) return n.Value;
  // Names were compared without regard to case; text that matches none goes to StrToInt, so that
  // function decides which number forms are accepted and how bad text fails.
  return StrToInt(S);
}

// ---- Graphics objects -----------------------------------------------------------------------------

void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

// A negative height asks for a character height in pixels. Eight points at 96 pixels per inch are
// 8 * 96 / 72 = 10.67, so the height becomes -11.
TFont::TFont() : FName(DefaultFontName), FHeight(-MulDiv(8, ScreenPixelsPerInch, 72)) {}

TFont::~TFont() { FreeHandle(); }

// Clears the field so that the next Handle() call builds a new object from the current properties.
// Calling it without a handle does nothing.
void TFont::FreeHandle() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    if (f == this) return;
    // The colour is not part of the font object: a change of colour alone keeps the handle.
    const bool sameFont = FName == f->FName && FHeight == f->FHeight && FStyle == f->FStyle && FPitch == f->FPitch &&
                          FCharset == f->FCharset && FPixelsPerInch == f->FPixelsPerInch;
    const bool same = sameFont && FColor == f->FColor;
    FName = f->FName;
    FHeight = f->FHeight;
    FPixelsPerInch = f->FPixelsPerInch;
    FColor = f->FColor;
    FStyle = f->FStyle;
    FPitch = f->FPitch;
    FCharset = f->FCharset;
    // The handle goes before Changed() runs, because a canvas listening for the change calls
    // Handle() at once. In the opposite order it would select the old object, which would then be
    // deleted under it. All fields are already copied, so a listener sees the complete new font.
    if (!sameFont) FreeHandle();
    if (!same) Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

// Shared body of the setters whose value is part of the font object. An equal value returns early
// and raises no notification; a new one drops the handle first and notifies second, as the canvas
// listener asks for the new handle immediately.
#define FONT_SETTER(Setter, Field, Type) \
  void TFont::Setter(Type Value) {       \
    if (Field == Value) return;          \
    Field = Value;                       \
    FreeHandle();                        \
    Changed();                           \
  }
FONT_SETTER(SetName, FName, const std::string&)
FONT_SETTER(SetHeight, FHeight, Integer)
FONT_SETTER(SetStyle, FStyle, TFontStyles)
FONT_SETTER(SetPitch, FPitch, TFontPitch)
FONT_SETTER(SetCharset, FCharset, TFontCharset)
#undef FONT_SETTER

void TFont::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;  // the colour is not part of the font object
  Changed();
}

// Points are converted with the font's own resolution: 10 points at 96 pixels per inch give a
// height of -13. SetHeight then does the comparing, handle release and notification.
void TFont::SetSize(Integer Value) { SetHeight(-MulDiv(Value, FPixelsPerInch, 72)); }

void TFont::SetPixelsPerInch(Integer Value) {
  // Zero and negative values are ignored. The stored pixel height stays as it is, so the handle
  // remains valid; the new resolution takes effect at the next SetSize.
  if (Value <= 0 || Value == FPixelsPerInch) return;
  FPixelsPerInch = Value;
  Changed();
}

// Builds the record from which both the font object and the canvas's text measurements are made,
// so the two agree. Colour and resolution are not in it.
TLogFont TFont::LogFont() const {
  TLogFont lf;
  lf.lfHeight = FHeight;
  lf.lfWeight = FStyle.Contains(fsBold) ? 700 : 400;
  lf.lfItalic = FStyle.Contains(fsItalic);
  lf.lfUnderline = FStyle.Contains(fsUnderline);
  lf.lfStrikeOut = FStyle.Contains(fsStrikeOut);
  lf.lfCharSet = FCharset;
  lf.lfPitchAndFamily = static_cast<Byte>(FPitch);
  SetLogFontFaceName(lf, FName);
  return lf;
}

HFONT TFont::Handle() {
  if (!FHandle) FHandle = CreateFontIndirect(LogFont());
  return FHandle;
}

TBrush::~TBrush() { FreeHandle(); }
void TBrush::FreeHandle() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    if (b == this) return;
    if (FColor == b->FColor && FStyle == b->FStyle) return;
    FColor = b->FColor;
    FStyle = b->FStyle;
    FreeHandle();
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

// The colour also steers the style. clNone makes the brush clear, and a real colour given to a
// clear brush makes it solid again, while a hatched brush keeps its pattern. Both fields are
// compared, so a change of style alone still frees the handle and notifies.
void TBrush::SetColor(TColor Value) {
  TBrushStyle style = FStyle;
  if (Value == clNone) style = bsClear;
  else if (FStyle == bsClear) style = bsSolid;
  if (FColor == Value && style == FStyle) return;
  FColor = Value;
  FStyle = style;
  FreeHandle();
  Changed();
}

void TBrush::SetStyle(TBrushStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  FreeHandle();
  Changed();
}

HBRUSH TBrush::Handle() {
  if (!FHandle) {
    TLogBrush lb;
    lb.lbColor = ColorToRGB(FColor) & 0xFFFFFF;
    switch (FStyle) {
      case bsSolid: lb.lbStyle = BS_SOLID; break;
      case bsClear: lb.lbStyle = BS_NULL; break;
      default:
        lb.lbStyle = BS_HATCHED;
        // Hatch codes count from 0 at bsHorizontal, so this subtraction relies on the hatched
        // styles being declared in the same order as the GDI hatch codes.
        lb.lbHatch = static_cast<Integer>(FStyle) - static_cast<Integer>(bsHorizontal);
        break;
    }
    FHandle = CreateBrushIndirect(lb);
  }
  return FHandle;
}

// The table is indexed by the enumeration's position, so its order must follow TPenMode. The mask
// keeps the index within the sixteen entries.
Integer PenModeToRop2(TPenMode Mode) {
  static const Integer table[] = {R2_BLACK,       R2_WHITE,       R2_NOP,        R2_NOT,
                                  R2_COPYPEN,     R2_NOTCOPYPEN,  R2_MERGEPENNOT, R2_MASKPENNOT,
                                  R2_MERGENOTPEN, R2_MASKNOTPEN,  R2_MERGEPEN,   R2_NOTMERGEPEN,
                                  R2_MASKPEN,     R2_NOTMASKPEN,  R2_XORPEN,     R2_NOTXORPEN};
  return table[static_cast<int>(Mode) & 15];
}

TPen::~TPen() { FreeHandle(); }
void TPen::FreeHandle() {
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
}

void TPen::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    if (p == this) return;
    if (FColor == p->FColor && FWidth == p->FWidth && FStyle == p->FStyle && FMode == p->FMode) return;
    FColor = p->FColor;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    FMode = p->FMode;
    FreeHandle();
    Changed();
    return;
  }
  TGraphicsObject::Assign(Source);
}

// Shared body of the pen setters, with the handle dropped before listeners run. The mode is not
// part of the pen object; it reaches the DC through SetROP2 in TCanvas::RequiredState.
#define PEN_SETTER(Setter, Field, Type) \
  void TPen::Setter(Type Value) {       \
    if (Field == Value) return;         \
    Field = Value;                      \
    FreeHandle();                       \
    Changed();                          \
  }
PEN_SETTER(SetColor, FColor, TColor)
PEN_SETTER(SetWidth, FWidth, Integer)
PEN_SETTER(SetStyle, FStyle, TPenStyle)
PEN_SETTER(SetMode, FMode, TPenMode)
#undef PEN_SETTER

HPEN TPen::Handle() {
  if (!FHandle) {
    // Indexed directly by FStyle, so the entries must stay in the order of TPenStyle and a new
    // style needs an entry here.
    static const Integer styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
    FHandle = CreatePen(styles[FStyle], FWidth, ColorToRGB(FColor) & 0xFFFFFF);
  }
  return FHandle;
}

// ---- Canvas ---------------------------------------------------------------------------------------

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  // A drawing object that changes frees its handle, which may be the one selected into the
  // canvas's DC: the new handle is selected at once, so that drawing straight on Handle() (as
  // DrawText after a cell's font was changed) never meets the freed object.
  FFont->OnChange = [this](TObject*) {
    // Without a DC there is nothing to update, and RequiredState selects the object later. Only
    // the handle is renewed here; text colour, background and pen mode wait for the next drawing
    // call.
    if (FHandle) SelectObject(FHandle, FFont->Handle());
  };
  FPen->OnChange = [this](TObject*) {
    if (FHandle) SelectObject(FHandle, FPen->Handle());
  };
  FBrush->OnChange = [this](TObject*) {
    if (FHandle) SelectObject(FHandle, FBrush->Handle());
  };
}

TCanvas::~TCanvas() = default;

// Creates the DC on first use through the subclass's CreateHandle. If that leaves no handle the
// call throws, so callers may use the result without testing it.
HDC TCanvas::Handle() {
  if (!FHandle) CreateHandle();
  if (!FHandle) throw EInvalidOperation("Canvas does not allow drawing");
  return FHandle;
}

// Only the pointer is replaced: the former DC is not deleted here, and the drawing objects are not
// selected into the new one until RequiredState runs.
void TCanvas::SetHandle(HDC Value) {
  if (FHandle == Value) return;
  FHandle = Value;
}

// Brings the DC in line with the canvas's font, pen and brush and returns it. Repeating this for
// each drawing call means that objects or colours set straight on the DC in between do not leak
// into the canvas's own drawing.
HDC TCanvas::RequiredState() {
  HDC dc = Handle();
  SelectObject(dc, FFont->Handle());
  SelectObject(dc, FPen->Handle());
  SelectObject(dc, FBrush->Handle());
  SetTextColor(dc, ColorToRGB(FFont->Color()) & 0xFFFFFF);
  SetBkColor(dc, ColorToRGB(FBrush->Color()) & 0xFFFFFF);
  // Only a solid brush paints the background behind text. With a clear or hatched brush the gaps
  // between letters leave the existing pixels visible.
  SetBkMode(dc, FBrush->Style() == bsSolid ? OPAQUE : TRANSPARENT);
  SetROP2(dc, PenModeToRop2(FPen->Mode()));
  return dc;
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

TRect TCanvas::ClipRect() {
  TRect r;
  GetClipBox(Handle(), &r);
  return r;
}

TPoint TCanvas::PenPos() {
  TPoint p;
  GetCurrentPositionEx(Handle(), &p);
  return p;
}

void TCanvas::SetPenPos(TPoint Value) { MoveTo(Value.X, Value.Y); }

void TCanvas::FillRect(const TRect& R) {
  Changing();
  HDC dc = RequiredState();
  ::FillRect(dc, R, FBrush->Handle());
  Changed();
}

void TCanvas::FrameRect(const TRect& R) {
  Changing();
  HDC dc = RequiredState();
  ::FrameRect(dc, R, FBrush->Handle());
  Changed();
}

// Wraps one GDI call in the notifications and the state setup. It declares dc in the enclosing
// function, so it can be used once per scope, and code after it, as in TextOut, can go on using
// dc.
#define CANVAS_DRAW(Call) \
  Changing();             \
  HDC dc = RequiredState(); \
  Call;                   \
  Changed();

void TCanvas::Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2) { CANVAS_DRAW(::Rectangle(dc, X1, Y1, X2, Y2)) }
void TCanvas::RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3) {
  CANVAS_DRAW(::RoundRect(dc, X1, Y1, X2, Y2, X3, Y3))
}
void TCanvas::Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2) { CANVAS_DRAW(::Ellipse(dc, X1, Y1, X2, Y2)) }
void TCanvas::Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  CANVAS_DRAW(::Arc(dc, X1, Y1, X2, Y2, X3, Y3, X4, Y4))
}
void TCanvas::Chord(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  CANVAS_DRAW(::Chord(dc, X1, Y1, X2, Y2, X3, Y3, X4, Y4))
}
void TCanvas::Pie(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  CANVAS_DRAW(::Pie(dc, X1, Y1, X2, Y2, X3, Y3, X4, Y4))
}
// Moves the position without notifications, since no pixel changes, and without selecting the
// drawing objects.
void TCanvas::MoveTo(Integer X, Integer Y) { ::MoveToEx(Handle(), X, Y, nullptr); }
void TCanvas::LineTo(Integer X, Integer Y) { CANVAS_DRAW(::LineTo(dc, X, Y)) }
void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  CANVAS_DRAW(::Polyline(dc, Points.data(), static_cast<Integer>(Points.size())))
}
void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  CANVAS_DRAW(::Polygon(dc, Points.data(), static_cast<Integer>(Points.size())))
}
void TCanvas::TextOut(Integer X, Integer Y, const std::string& Text) {
  CANVAS_DRAW(::ExtTextOut(dc, X, Y, 0, nullptr, Text))
  if (GetTextAlign(dc) & TA_UPDATECP) return;
  // Leaves the pen at the end of the text, so a following LineTo starts there. With TA_UPDATECP
  // set the text call moves the position itself, hence the return above.
  MoveToEx(dc, X + TextWidth(Text), Y, nullptr);
}
void TCanvas::TextRect(const TRect& R, Integer X, Integer Y, const std::string& Text) {
  Changing();
  HDC dc = RequiredState();
  Integer options = ETO_CLIPPED;
  // Unless the brush is clear, the whole rectangle is filled with the background colour before the
  // text, not just the area behind the letters. Clipping to R applies in both cases. Unlike
  // TextOut, this method does not move the pen.
  if (FBrush->Style() != bsClear) options |= ETO_OPAQUE;
  ::ExtTextOut(dc, X, Y, options, &R, Text);
  Changed();
}
#undef CANVAS_DRAW

// Measures from the font record, so no DC is created just to ask for a size. The height is that of
// the font, whatever the text, so an empty string still has a full line height.
TSize TCanvas::TextExtent(const std::string& Text) {
  TLogFont lf = FFont->LogFont();
  return {TextMetrics().TextWidth(lf, Text), TextMetrics().Metrics(lf).tmHeight};
}
Integer TCanvas::TextWidth(const std::string& Text) { return TextExtent(Text).cx; }
Integer TCanvas::TextHeight(const std::string& Text) { return TextExtent(Text).cy; }

void TCanvas::Draw(Integer X, Integer Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  // Called for its effects: it makes sure the DC exists and carries the current state. The graphic
  // then fetches the DC through the canvas itself.
  RequiredState();
  Graphic->Draw(this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
  Changed();
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  RequiredState();
  Graphic->Draw(this, R);
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
  if (!Source) return;
  Changing();
  HDC dc = RequiredState();
  // Asking the source for its DC can alter it: a bitmap with palette or one-bit pixels becomes
  // 24-bit when its canvas creates a handle.
  HDC src = Source->Handle();
  StretchBlt(dc, Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), src, SourceRect.Left, SourceRect.Top,
             SourceRect.Width(), SourceRect.Height(), CopyMode);
  Changed();
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor TransparentColor) {
  if (!Bitmap) return;
  Changing();
  HDC dc = RequiredState();
  // Works on a 32-bit copy of the requested part, so the bitmap itself keeps its pixels. The
  // colour replacement below then applies to any pixel format alike.
  QImage piece = BitmapImage(Bitmap).copy(Source.Left, Source.Top, Source.Width(), Source.Height())
                     .convertToFormat(QImage::Format_RGB32);
  // Both colours are resolved to opaque values, and the loop forces the alpha byte of each pixel
  // before comparing. The match is exact: a pixel one step away from the key in a single channel
  // is kept.
  QRgb key = QColorFromColorRef(ColorToRGB(TransparentColor) & 0xFFFFFF).rgb();
  QRgb fill = QColorFromColorRef(ColorToRGB(FBrush->Color()) & 0xFFFFFF).rgb();
  for (int y = 0; y < piece.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(piece.scanLine(y));
    for (int x = 0; x < piece.width(); ++x)
      if ((row[x] | 0xFF000000u) == key) row[x] = fill;
  }
  DrawQImage(dc, Dest, piece, SRCCOPY);
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& R) {
  Changing();
  ::DrawFocusRect(RequiredState(), R);
  Changed();
}

TColor TCanvas::Pixel(Integer X, Integer Y) { return static_cast<TColor>(::GetPixel(Handle(), X, Y)); }

void TCanvas::SetPixel(Integer X, Integer Y, TColor Color) {
  Changing();
  ::SetPixel(RequiredState(), X, Y, ColorToRGB(Color));
  Changed();
}

// ---- TGraphic -------------------------------------------------------------------------------------

void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

void TGraphic::SaveToFile(const std::string& FileName) {
  // Creating the file empties an existing one before the graphic writes. An empty bitmap, icon or
  // metafile writes no bytes, which leaves a file of zero length.
  TFileStream fs(FileName, fmCreate);
  SaveToStream(&fs);
}

void TGraphic::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Changed();
}

// Marks the graphic as modified before listeners run, so they see the flag set. Loading also comes
// through here, which is why TPicture clears the flag after a load.
void TGraphic::Changed() {
  FModified = true;
  if (OnChange) OnChange(this);
}

// ---- Little-endian helpers ------------------------------------------------------------------------

namespace {

// Takes the bytes from the current position to the end, leaving the stream at its end. No bytes
// left gives an empty vector, so callers must check the size; the limit exists because ReadBuffer
// is given an Integer count.
std::vector<Byte> ReadRest(TStream* s) {
  Int64 n = s->Size() - s->Position();
  if (n <= 0) return {};
  if (n > 0x7FFFFFFF) throw EInvalidGraphic("Graphic is too large");
  std::vector<Byte> v(static_cast<size_t>(n));
  s->ReadBuffer(v.data(), static_cast<Integer>(n));
  return v;
}

// Neither reader checks bounds. The caller must have made sure that o + 2 or o + 4 bytes are
// present.
DWORD U16(const std::vector<Byte>& b, size_t o) { return GetLE16(&b[o]); }
DWORD U32(const std::vector<Byte>& b, size_t o) { return GetLE32(&b[o]); }
void W16(std::vector<Byte>& b, DWORD v) { AppendLE(b, v, 2); }
void W32(std::vector<Byte>& b, DWORD v) { AppendLE(b, v, 4); }

}  // namespace

void SkipPictureBlobHeader(TStream* Stream) {
  Int64 start = Stream->Position();
  Int64 size = Stream->Size() - start;
  // Fewer than eight bytes cannot hold the header, so the stream is left untouched.
  if (size <= 7) return;
  Byte h[8];
  Stream->ReadBuffer(h, 8);
  DWORD a = GetLE16(h), b = GetLE16(h + 2);
  Int64 n = static_cast<Integer>(GetLE32(h + 4));
  // The header counts only if its length covers exactly the rest of the stream: with 108 bytes
  // left, the length must be 100. Otherwise the position goes back to the start, so a plain image
  // file is read from its first byte.
  if (!(a == 1 && b == 256 && n == size - 8)) Stream->SetPosition(start);
}

// ---- TBitmap --------------------------------------------------------------------------------------

struct TBitmap::Impl {
  QImage Image;  // null when empty
  // Mirrors the canvas's handle. The canvas sets and clears it, and deletes the DC.
  HDC Dc = nullptr;
};

// The DC it creates works on the owner's image through a pointer, not on a copy. It can therefore
// live only as long as that image is not replaced, and methods of TBitmap that replace the image
// call ReleaseDc first. The owner must also outlive the canvas, because freeing the handle writes
// to the owner's data.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* Owner) : FOwner(Owner) {}
  ~TBitmapCanvas() override { FreeHandle(); }
  void FreeHandle() override {
    if (FHandle) DeleteDC(FHandle);
    FHandle = nullptr;
    FOwner->P->Dc = nullptr;
  }

 protected:
  void CreateHandle() override {
    TBitmap::Impl& d = *FOwner->P;
    // An empty bitmap becomes a single white pixel as soon as drawing needs a DC, so it is no
    // longer empty afterwards.
    if (d.Image.isNull()) d.Image = QImage(1, 1, QImage::Format_BGR888), d.Image.fill(Qt::white);
    // Drawing needs a direct-colour image; palette and one-bit pixels become 24-bit first.
    if (d.Image.format() == QImage::Format_Indexed8 || d.Image.format() == QImage::Format_Mono) {
      d.Image = d.Image.convertToFormat(QImage::Format_BGR888);
      FOwner->FPixelFormat = pf24bit;
    }
    FHandle = CreateDcOnImage(&d.Image);
    d.Dc = FHandle;
  }

 private:
  TBitmap* FOwner;
};

namespace {

// Formats kept in memory are fewer than the formats that can be requested. Four-bit pixels take a
// byte each, and 16-bit and device formats are held as 24-bit, whose blue, green, red byte order
// is also that of a bitmap file.
QImage::Format FormatOf(TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return QImage::Format_Mono;
    case pf4bit:
    case pf8bit: return QImage::Format_Indexed8;
    case pf32bit: return QImage::Format_RGB32;
    default: return QImage::Format_BGR888;
  }
}

// Spreads n greys evenly from black to white; n must be at least 2, because n - 1 is the divisor.
// With 256 entries, index i is simply grey level i.
QVector<QRgb> GrayTable(int n) {
  QVector<QRgb> t;
  for (int i = 0; i < n; ++i) t.push_back(qRgb(i * 255 / (n - 1), i * 255 / (n - 1), i * 255 / (n - 1)));
  return t;
}

QImage ConvertTo(const QImage& img, TPixelFormat pf) {
  QImage::Format f = FormatOf(pf);
  if (img.format() == f) return img;
  // Threshold conversion maps each pixel by its own brightness, so flat areas stay flat instead of
  // turning into a dither pattern.
  if (f == QImage::Format_Mono) return img.convertToFormat(f, Qt::ThresholdDither);
  return img.convertToFormat(f);
}

// Built on first use, so registrations made during static initialisation work whatever the order
// in which files are initialised.
std::map<std::string, std::vector<Byte>>& Resources() {
  static std::map<std::string, std::vector<Byte>> r;
  return r;
}

}  // namespace

// Names are stored in upper case and looked up the same way. Registering a name again replaces the
// earlier bytes.
void RegisterBitmapResource(const std::string& Name, std::vector<Byte> BmpFileBytes) {
  Resources()[UpperCase(Name)] = std::move(BmpFileBytes);
}

// Gives the live image, not a copy. Changes made through it raise no notification, and replacing
// the image here would bypass ReleaseDc.
QImage& BitmapImage(TBitmap* Bitmap) { return Bitmap->P->Image; }

TBitmap::TBitmap() : P(std::make_unique<Impl>()) {}

TBitmap::~TBitmap() {
  // The canvas goes first, while P still exists, because its destructor frees the DC and clears
  // P->Dc.
  FCanvas.reset();
  if (FHandle) DeleteObject(FHandle);
}

// Must run before P->Image is replaced. The canvas object survives with its font, pen and brush,
// and makes a new DC at the next drawing call.
void TBitmap::ReleaseDc() {
  if (FCanvas && FCanvas->HandleAllocated()) FCanvas->FreeHandle();
}

void TBitmap::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    if (b == this) return;
    ReleaseDc();
    // A deep copy, so drawing on one bitmap, even through a DC or row pointer obtained earlier,
    // cannot show up in the other.
    P->Image = b->P->Image.copy();
    FPixelFormat = b->FPixelFormat;
    FTransparent = b->FTransparent;
    FTransparentColor = b->FTransparentColor;
    TransparentMode = b->TransparentMode;
    Changed();
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    // A graphic that knows how to put itself into a bitmap does (keeping its pixel format and
    // transparency); any other is rendered onto a bitmap of its size.
    try {
      TPersistent::Assign(Source);
      return;
    } catch (const EConvertError&) {
    }
    SetSize(g->Width(), g->Height());
    Canvas()->Brush()->SetColor(clWhite);
    // White shows wherever the graphic leaves pixels unpainted, such as the transparent parts of
    // an icon.
    Canvas()->FillRect(Rect(0, 0, g->Width(), g->Height()));
    Canvas()->Draw(0, 0, g);
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

bool TBitmap::GetEmpty() const { return P->Image.isNull(); }
Integer TBitmap::Width() const { return P->Image.isNull() ? 0 : P->Image.width(); }
Integer TBitmap::Height() const { return P->Image.isNull() ? 0 : P->Image.height(); }
void TBitmap::SetWidth(Integer Value) { SetSize(Value, Height()); }
void TBitmap::SetHeight(Integer Value) { SetSize(Width(), Value); }

void TBitmap::SetSize(Integer AWidth, Integer AHeight) {
  if (AWidth < 0) AWidth = 0;
  if (AHeight < 0) AHeight = 0;
  if (AWidth == Width() && AHeight == Height()) return;
  ReleaseDc();
  // A zero side means an empty bitmap with no image at all. Otherwise new pixels start out light:
  // the last palette index, bit 1 for one-bit images, or white.
  if (AWidth == 0 || AHeight == 0) {
    P->Image = QImage();
  } else {
    QImage img(AWidth, AHeight, FormatOf(FPixelFormat));
    if (img.isNull()) throw EOutOfResources("Out of system resources");
    if (img.format() == QImage::Format_Indexed8) {
      img.setColorTable(P->Image.isNull() || P->Image.colorCount() == 0 ? GrayTable(256) : P->Image.colorTable());
      img.fill(static_cast<uint>(img.colorCount() - 1));
    } else if (img.format() == QImage::Format_Mono) {
      img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
      img.fill(1);
    } else {
      img.fill(Qt::white);
    }
    if (!P->Image.isNull()) {
      // Keep the overlapping pixels.
      int w = std::min(AWidth, P->Image.width()), h = std::min(AHeight, P->Image.height());
      int bpl = std::min<int>(static_cast<int>(img.bytesPerLine()), static_cast<int>(P->Image.bytesPerLine()));
      if (img.format() == P->Image.format() && img.depth() >= 8) {
        // Copies whole bytes of the shared columns. Going from 10 by 10 to 20 by 5 at 24 bits
        // copies 10 * 24 / 8 = 30 bytes for each of 5 rows; the rest keeps the fill.
        int bytes = std::min(bpl, w * img.depth() / 8);
        for (int y = 0; y < h; ++y) std::memcpy(img.scanLine(y), P->Image.constScanLine(y), static_cast<size_t>(bytes));
      }
    }
    P->Image = img;
  }
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == FPixelFormat) return;
  ReleaseDc();
  FPixelFormat = Value;
  if (!P->Image.isNull()) {
    P->Image = ConvertTo(P->Image, Value);
    if (Value == pf1bit) {
      // Index 0 is black and 1 white; a conversion that made 0 the light one keeps its pixels'
      // colours with its bits inverted.
      QImage& m = P->Image;
      // If index 0 was white and 1 black, a white pixel is stored as 0. Inverting makes it 1, and
      // the fixed table below maps 1 to white again.
      if (m.colorCount() == 2 && qGray(m.color(0)) > qGray(m.color(1))) m.invertPixels();
      m.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    }
  }
  Changed();
}

void TBitmap::SetMonochrome(bool Value) {
  if (Value) SetPixelFormat(pf1bit);
  else if (FPixelFormat == pf1bit) SetPixelFormat(pfDevice);
}

// Row 0 is the top row. The pointer holds until the image is replaced, and writing through it does
// not call Changed(), so listeners learn nothing of such edits.
void* TBitmap::ScanLine(Integer Row) {
  if (P->Image.isNull() || Row < 0 || Row >= P->Image.height())
    throw EInvalidGraphicOperation("Scan line index out of range");
  return P->Image.scanLine(Row);
}

Integer TBitmap::BytesPerScanLine() const {
  return P->Image.isNull() ? 0 : static_cast<Integer>(P->Image.bytesPerLine());
}

std::vector<COLORREF> TBitmap::ColorTable() const {
  std::vector<COLORREF> t;
  for (QRgb c : P->Image.colorTable()) t.push_back(ColorRefFromQRgb(c) & 0xFFFFFF);
  return t;
}

// Applies only to byte-indexed images and is silently ignored for others. Short tables are padded
// with black to 256 entries, so that any byte value in the pixels has a colour.
void TBitmap::SetColorTable(const std::vector<COLORREF>& Table) {
  if (P->Image.isNull() || P->Image.format() != QImage::Format_Indexed8) return;
  QVector<QRgb> t;
  for (COLORREF c : Table) t.push_back(QColorFromColorRef(c).rgb());
  while (t.size() < 256) t.push_back(qRgb(0, 0, 0));
  P->Image.setColorTable(t);
  Changed();
}

// Creating the canvas object does not yet create a DC, so setting its font or brush leaves an
// empty or palette image unconverted.
TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(this);
  return FCanvas.get();
}

HBITMAP TBitmap::Handle() {
  if (!FHandle) {
    FHandle = CreateBitmap(0, 0, 1, 24, nullptr);
    // The handle refers to the bitmap's own image without owning it, which works because P stays
    // at one address for the bitmap's lifetime.
    FHandle->P->External = &P->Image;
  }
  // Size and depth are refreshed at each call, since the image may have been replaced since the
  // handle was made. A handle kept by a caller shows the values of the latest call.
  FHandle->BitmapWidth = Width();
  FHandle->BitmapHeight = Height();
  FHandle->BitmapBits = P->Image.isNull() ? 24 : P->Image.depth();
  return FHandle;
}

// Uses the fixed colour if one is set, otherwise the bottom-left pixel of the image. An empty
// bitmap has no such pixel and gives clDefault.
TColor TBitmap::TransparentColor() const {
  if (TransparentMode == tmFixed && FTransparentColor != clDefault) return FTransparentColor;
  if (P->Image.isNull()) return clDefault;
  return static_cast<TColor>(ColorRefFromQRgb(P->Image.pixel(0, P->Image.height() - 1)) & 0xFFFFFF);
}

void TBitmap::SetTransparentColor(TColor Value) {
  FTransparentColor = Value;
  TransparentMode = Value == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (GetEmpty() || !ACanvas) return;
  HDC dc = ACanvas->Handle();
  // Transparent drawing skips pixels of the key colour and copies the others, ignoring the
  // canvas's CopyMode; only opaque drawing honours it.
  if (FTransparent) {
    COLORREF key = ColorToRGB(TransparentColor()) & 0xFFFFFF;
    DrawQImage(dc, Rect, P->Image, SRCCOPY, &key);
  } else {
    DrawQImage(dc, Rect, P->Image, ACanvas->CopyMode);
  }
}

namespace {

[[noreturn]] void BadBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

// Decodes a bitmap file held in b (starting with "BM").
QImage DecodeBmp(const std::vector<Byte>& b, TPixelFormat& pf, size_t& consumed) {
  // 26 bytes are the 14-byte file header plus the smallest info header of 12, so the fixed offsets
  // read before the header size is known are in range.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') BadBitmap();
  DWORD fileSize = U32(b, 2), offBits = U32(b, 10), hdr = U32(b, 14);
  // The declared size is trusted only if it fits the data; otherwise all bytes count as used.
  // LoadFromStream uses the result to leave the stream just behind the bitmap.
  consumed = (fileSize >= 26 && fileSize <= b.size()) ? fileSize : b.size();
  Int64 w, h;
  DWORD bits, compression = 0, clrUsed = 0;
  size_t palOff, palEntry;
  // The short header has 16-bit dimensions and palette entries of three bytes; the longer ones
  // have 32-bit dimensions and entries of four bytes.
  if (hdr == 12) {
    w = U16(b, 18);
    h = static_cast<int16_t>(U16(b, 20));
    bits = U16(b, 24);
    palOff = 26;
    palEntry = 3;
  } else if (hdr >= 40 && hdr <= 124 && b.size() >= 14 + static_cast<size_t>(hdr)) {
    w = static_cast<Integer>(U32(b, 18));
    h = static_cast<Integer>(U32(b, 22));
    bits = U16(b, 28);
    compression = U32(b, 30);
    clrUsed = U32(b, 46);
    palOff = 14 + hdr;
    palEntry = 4;
    if (compression == 3 && hdr == 40) palOff += 12;  // the three masks follow the header
  } else {
    BadBitmap();
  }
  bool topDown = h < 0;
  // A negative height means that rows are stored from the top down. The 64-bit type lets even the
  // lowest 32-bit value be negated without overflow.
  if (topDown) h = -h;
  // Limits each side to 32767 and the area to 2^26 pixels, before any image memory is requested.
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767 || w * h > (1 << 26)) BadBitmap();
  if (!(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) BadBitmap();
  if (!(compression == 0 || (compression == 3 && (bits == 16 || bits == 32)))) BadBitmap();
  QVector<QRgb> palette;
  if (bits <= 8) {
    // A count of 0 means the full palette for the depth. An 8-bit file that declares 16 colours
    // gets 240 black entries added below, so each possible index has a colour.
    DWORD n = clrUsed ? clrUsed : (1u << bits);
    if (n > 256) BadBitmap();
    if (palOff + static_cast<size_t>(n) * palEntry > b.size()) BadBitmap();
    for (DWORD i = 0; i < n; ++i) {
      size_t o = palOff + i * palEntry;
      palette.push_back(qRgb(b[o + 2], b[o + 1], b[o]));
    }
    while (palette.size() < (1 << bits)) palette.push_back(qRgb(0, 0, 0));
  }
  // Rows are padded to a multiple of four bytes: 10 pixels of 24 bits are 240 bits, and (240 + 31)
  // / 32 * 4 gives 32 bytes.
  Int64 stride = ((w * bits + 31) / 32) * 4;
  // Checks the whole pixel area once, so the row loops below can read without testing bounds.
  if (offBits < 26 || static_cast<Int64>(offBits) + stride * h > static_cast<Int64>(b.size())) BadBitmap();
  DWORD rmask = 0xFF0000, gmask = 0xFF00, bmask = 0xFF;
  if (bits == 16) rmask = 0x7C00, gmask = 0x3E0, bmask = 0x1F;
  if (compression == 3) {
    // The masks lie at offset 54 in either layout: directly behind a 40-byte header, or inside a
    // longer one.
    size_t mo = 14 + 40;
    if (mo + 12 > b.size()) BadBitmap();
    rmask = U32(b, mo), gmask = U32(b, mo + 4), bmask = U32(b, mo + 8);
  }
  auto channel = [](DWORD v, DWORD mask) -> int {
    // An absent channel reads as 0; without this test the loop that looks for the lowest set bit
    // would not end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    // Scales the field to 0..255. With mask 0x7C00 the shift is 10 and m is 31, so the value
    // 0x4210 gives x = 16 and 16 * 255 / 31 = 131.
    DWORD m = mask >> shift, x = (v & mask) >> shift;
    return static_cast<int>(x * 255 / m);
  };
  QImage img;
  if (bits == 1) {
    img = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_Mono);
    img.setColorTable(palette);
    pf = pf1bit;
  } else if (bits <= 8) {
    img = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_Indexed8);
    img.setColorTable(bits == 4 ? palette : palette);
    pf = bits == 4 ? pf4bit : pf8bit;
  } else if (bits == 32) {
    img = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
    pf = pf32bit;
  } else {
    img = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_BGR888);
    pf = bits == 16 ? pf16bit : pf24bit;
  }
  if (img.isNull()) throw EOutOfResources("Out of system resources");
  for (Int64 y = 0; y < h; ++y) {
    // Files normally store the bottom row first, so image row 0 comes from file row h - 1 unless
    // the file is top-down.
    const Byte* src = &b[offBits + static_cast<size_t>(stride * (topDown ? y : h - 1 - y))];
    Byte* dst = img.scanLine(static_cast<int>(y));
    switch (bits) {
      case 1:
        std::memcpy(dst, src, static_cast<size_t>((w + 7) / 8));
        break;
      case 4:
        // The high half of a byte is the left pixel: 0x3A gives index 3, then index 10.
        for (Int64 x = 0; x < w; ++x) dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
        break;
      case 8:
        std::memcpy(dst, src, static_cast<size_t>(w));
        break;
      case 16:
        for (Int64 x = 0; x < w; ++x) {
          DWORD v = GetLE16(src + 2 * x);
          dst[3 * x] = static_cast<Byte>(channel(v, bmask));
          dst[3 * x + 1] = static_cast<Byte>(channel(v, gmask));
          dst[3 * x + 2] = static_cast<Byte>(channel(v, rmask));
        }
        break;
      case 24:
        std::memcpy(dst, src, static_cast<size_t>(3 * w));
        break;
      case 32:
        for (Int64 x = 0; x < w; ++x) {
          DWORD v = GetLE32(src + 4 * x);
          reinterpret_cast<QRgb*>(dst)[x] = qRgb(channel(v, rmask), channel(v, gmask), channel(v, bmask));
        }
        break;
    }
  }
  // Reports the format the image is really held in. A loaded 16-bit file therefore counts as
  // 24-bit and a 4-bit one as 8-bit, and saving writes those depths.
  if (pf == pf16bit) pf = pf24bit;
  if (pf == pf4bit) pf = pf8bit;
  return img;
}

// Writes an uncompressed file with a 40-byte header. Formats without a depth of their own here go
// up to the next one held in memory: four-bit as 8, 16-bit and device as 24.
std::vector<Byte> EncodeBmp(const QImage& src, TPixelFormat pf) {
  QImage img = src;
  DWORD bits;
  if (pf == pf1bit) bits = 1;
  else if (pf == pf8bit || pf == pf4bit) bits = 8;
  else if (pf == pf32bit) bits = 32;
  else bits = 24;
  img = ConvertTo(img, bits == 1 ? pf1bit : bits == 8 ? pf8bit : bits == 32 ? pf32bit : pf24bit);
  DWORD w = static_cast<DWORD>(img.width()), h = static_cast<DWORD>(img.height());
  DWORD stride = ((w * bits + 31) / 32) * 4;
  DWORD palCount = bits <= 8 ? (1u << bits) : 0;
  // Pixels follow the headers and palette: offset 54 for direct colour, 54 + 256 * 4 = 1078 for
  // 8-bit and 62 for one-bit images.
  DWORD off = 14 + 40 + palCount * 4;
  std::vector<Byte> out;
  out.push_back('B');
  out.push_back('M');
  W32(out, off + stride * h);
  W32(out, 0);
  W32(out, off);
  W32(out, 40);
  W32(out, w);
  W32(out, h);
  W16(out, 1);
  W16(out, bits);
  W32(out, 0);
  W32(out, stride * h);
  W32(out, 3780);  // 96 pixels per inch in pixels per metre
  W32(out, 3780);
  W32(out, palCount);
  W32(out, 0);
  QVector<QRgb> table = img.colorTable();
  for (DWORD i = 0; i < palCount; ++i) {
    QRgb c = i < static_cast<DWORD>(table.size()) ? table[static_cast<int>(i)] : 0;
    out.push_back(static_cast<Byte>(qBlue(c)));
    out.push_back(static_cast<Byte>(qGreen(c)));
    out.push_back(static_cast<Byte>(qRed(c)));
    out.push_back(0);
  }
  for (DWORD y = 0; y < h; ++y) {
    // The height is written as a positive number, which means bottom row first, so the rows are
    // taken from the image in reverse.
    const Byte* row = img.constScanLine(static_cast<int>(h - 1 - y));
    size_t start = out.size();
    // The new row starts out zeroed, which also leaves the unused fourth byte of 32-bit pixels at
    // 0.
    out.resize(start + stride, 0);
    if (bits == 32) {
      for (DWORD x = 0; x < w; ++x) {
        QRgb c = reinterpret_cast<const QRgb*>(row)[x];
        out[start + 4 * x] = static_cast<Byte>(qBlue(c));
        out[start + 4 * x + 1] = static_cast<Byte>(qGreen(c));
        out[start + 4 * x + 2] = static_cast<Byte>(qRed(c));
      }
    } else {
      std::memcpy(&out[start], row, std::min<size_t>(stride, static_cast<size_t>(img.bytesPerLine())));
      // Padding bytes are zero, whatever the image holds past the pixels.
      size_t used = (static_cast<size_t>(w) * bits + 7) / 8;
      std::fill(out.begin() + static_cast<long>(start + used), out.begin() + static_cast<long>(start + stride), 0);
    }
  }
  return out;
}

}  // namespace

void TBitmap::LoadFromStream(TStream* Stream) {
  SkipPictureBlobHeader(Stream);
  Int64 start = Stream->Position();
  std::vector<Byte> data = ReadRest(Stream);
  TPixelFormat pf = pf24bit;
  size_t consumed = 0;
  // Decoding comes before any member changes, so a damaged file throws and leaves the bitmap and
  // its DC as they were.
  QImage img = DecodeBmp(data, pf, consumed);
  Stream->SetPosition(start + static_cast<Int64>(consumed));
  ReleaseDc();
  P->Image = img;
  FPixelFormat = pf;
  Changed();
}

void TBitmap::SaveToStream(TStream* Stream) {
  if (GetEmpty()) return;
  std::vector<Byte> out = EncodeBmp(P->Image, FPixelFormat);
  Stream->WriteBuffer(out.data(), static_cast<Integer>(out.size()));
}

void TBitmap::LoadFromResourceName(const std::string& Name) {
  auto it = Resources().find(UpperCase(Name));
  if (it == Resources().end()) throw EResNotFound("Resource " + Name + " not found");
  TMemoryStream ms;
  ms.WriteBuffer(it->second.data(), static_cast<Integer>(it->second.size()));
  ms.SetPosition(0);
  LoadFromStream(&ms);
}

// ---- TIcon ----------------------------------------------------------------------------------------

struct TIcon::Impl {
  QImage Image;
  // The file bytes as loaded. Saving writes these back unchanged, while Image serves only for
  // drawing and for the size.
  std::vector<Byte> Data;
};

// Sets the field directly instead of calling SetTransparent, so a new icon does not count as
// modified.
TIcon::TIcon() : P(std::make_unique<Impl>()) { FTransparent = true; }
TIcon::~TIcon() = default;

void TIcon::Assign(TPersistent* Source) {
  if (auto* i = dynamic_cast<TIcon*>(Source)) {
    P->Image = i->P->Image;
    P->Data = i->P->Data;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

bool TIcon::GetEmpty() const { return P->Image.isNull(); }
Integer TIcon::Width() const { return P->Image.isNull() ? 0 : P->Image.width(); }
Integer TIcon::Height() const { return P->Image.isNull() ? 0 : P->Image.height(); }
void TIcon::SetWidth(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(Integer) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::LoadFromStream(TStream* Stream) {
  std::vector<Byte> data = ReadRest(Stream);
  // The first word must be 0, the second at most 2, and the third, the number of images, not 0.
  if (data.size() < 6 || U16(data, 0) != 0 || U16(data, 2) > 2 || U16(data, 4) == 0)
    throw EInvalidGraphic("Icon image is not valid");
  EnsureGuiApplication();
  QImage img;
  QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
  img.loadFromData(bytes, "ICO");
  if (img.isNull()) throw EInvalidGraphic("Icon image is not valid");
  // The 32-bit format with alpha keeps the icon's transparency for drawing. The members are
  // assigned only after decoding succeeded, so a bad icon leaves the old one in place.
  P->Image = img.convertToFormat(QImage::Format_ARGB32);
  P->Data = std::move(data);
  Changed();
}

void TIcon::SaveToStream(TStream* Stream) {
  if (!P->Data.empty()) Stream->WriteBuffer(P->Data.data(), static_cast<Integer>(P->Data.size()));
}

void TIcon::Draw(TCanvas* ACanvas, const TRect& Rect) {
  if (GetEmpty() || !ACanvas) return;
  DrawQImage(ACanvas->Handle(), Rect, P->Image, SRCCOPY);
}

// ---- TMetafile ------------------------------------------------------------------------------------

void TMetafile::Assign(TPersistent* Source) {
  if (auto* m = dynamic_cast<TMetafile*>(Source)) {
    FData = m->FData;
    FWidth = m->FWidth;
    FHeight = m->FHeight;
    FEnhanced = m->FEnhanced;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

namespace {

// Screen pixels of an extent given in units of which UnitsPerInch make an inch, rounded as MulDiv
// rounds; an extent too large for the result gives the largest size.
Integer ExtentPixels(Int64 Extent, Integer UnitsPerInch) {
  if (Extent < 0) Extent = -Extent;
  // An A4 width of 21000 hundredths of a millimetre, at 2540 to the inch and 96 pixels per inch,
  // gives 793.7, rounded to 794.
  if (Extent <= std::numeric_limits<Integer>::max()) return MulDiv(Integer(Extent), ScreenPixelsPerInch, UnitsPerInch);
  const Int64 Pixels = (Extent * ScreenPixelsPerInch + UnitsPerInch / 2) / UnitsPerInch;
  return Integer(std::min<Int64>(Pixels, std::numeric_limits<Integer>::max()));
}

}  // namespace

void TMetafile::LoadFromStream(TStream* Stream) {
  std::vector<Byte> data = ReadRest(Stream);
  // Detection also proves the length: more than 100 bytes for the enhanced kind and more than 22
  // for the other, so the fixed offsets read below are in range.
  TGraphicKind k = DetectGraphicKind(data);
  if (k == gkEnhMetafileKind) {
    // rclFrame in hundredths of a millimetre, at offset 24. The extents are taken in 64 bits: the
    // frame of a damaged file may span more than a 32-bit number holds.
    auto s32 = [&](size_t o) { return static_cast<Int64>(static_cast<int32_t>(U32(data, o))); };
    FWidth = ExtentPixels(s32(32) - s32(24), 2540);
    FHeight = ExtentPixels(s32(36) - s32(28), 2540);
    FEnhanced = true;
  } else if (k == gkMetafileKind) {
    auto s16 = [&](size_t o) { return static_cast<Integer>(static_cast<int16_t>(U16(data, o))); };
    Integer inch = static_cast<Integer>(U16(data, 14));
    // A header without a scale is taken as 1440 units per inch. A box 2880 units wide is then two
    // inches, or 192 pixels at 96 pixels per inch.
    if (inch == 0) inch = 1440;
    FWidth = MulDiv(std::abs(s16(10) - s16(6)), ScreenPixelsPerInch, inch);
    FHeight = MulDiv(std::abs(s16(12) - s16(8)), ScreenPixelsPerInch, inch);
    FEnhanced = false;
  } else {
    throw EInvalidGraphic("Metafile is not valid");
  }
  FData = std::move(data);
  Changed();
}

void TMetafile::Draw(TCanvas* ACanvas, const TRect& Rect) {
  // The stored records are played at each drawing, scaled into Rect; no rendered image is kept.
  if (GetEmpty() || !ACanvas) return;
  HDC DC = ACanvas->Handle();
  if (FEnhanced)
    PlayEnhancedMetafile(DC, FData.data(), FData.size(), Rect);
  else
    PlayWindowsMetafile(DC, FData.data(), FData.size(), Rect);
}

void TMetafile::SaveToStream(TStream* Stream) {
  if (!FData.empty()) Stream->WriteBuffer(FData.data(), static_cast<Integer>(FData.size()));
}

// The order of the tests matters, because the icon test is loose. An enhanced metafile starts with
// the 32-bit value 1, so its second word is 0 and it would pass as an icon if that test came
// first. Whatever matches nothing, including empty data, is called JPEG, and it is left to that
// loader to accept or reject it.
TGraphicKind DetectGraphicKind(const std::vector<Byte>& d) {
  if (d.size() >= 2 && d[0] == 'B' && d[1] == 'M') return gkBitmapKind;
  if (d.size() > 100 && U32(d, 0) == 1 && std::memcmp(&d[40], " EMF", 4) == 0) return gkEnhMetafileKind;
  if (d.size() > 22 && U32(d, 0) == 0x9AC6CDD7u) {
    DWORD sum = 0;
    // The first ten words combined by exclusive or must equal the eleventh. The signature alone is
    // not enough to count as a metafile.
    for (size_t i = 0; i < 10; ++i) sum ^= U16(d, 2 * i);
    if (sum == U16(d, 20)) return gkMetafileKind;
  }
  if (d.size() >= 4 && U16(d, 2) < 2) return gkIconKind;
  return gkJpegKind;
}

// ---- TPicture -------------------------------------------------------------------------------------

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

namespace {
// Classes derived from one of these four give an object of the listed class. An unknown class
// gives nullptr, which SetGraphic turns into an exception.
std::unique_ptr<TGraphic> NewGraphicLike(const TGraphic* g) {
  if (dynamic_cast<const TBitmap*>(g)) return std::make_unique<TBitmap>();
  if (dynamic_cast<const TIcon*>(g)) return std::make_unique<TIcon>();
  if (dynamic_cast<const TMetafile*>(g)) return std::make_unique<TMetafile>();
  if (dynamic_cast<const TJPEGImage*>(g)) return std::make_unique<TJPEGImage>();
  return nullptr;
}
}  // namespace

void TPicture::Changed() {
  if (OnChange) OnChange(this);
}

// Stores a copy, so the caller keeps ownership of Value. The copy is finished before FGraphic is
// replaced, which lets Value be the picture's own graphic and keeps the old graphic if copying
// throws.
void TPicture::SetGraphic(TGraphic* Value) {
  FOriginal.clear();
  if (!Value) {
    FGraphic.reset();
  } else {
    std::unique_ptr<TGraphic> g = NewGraphicLike(Value);
    if (!g) throw EInvalidGraphic("Unsupported graphic class " + Value->ClassName());
    g->Assign(Value);
    // Set separately because not each class's Assign carries the flag over; the icon's and
    // metafile's do not.
    g->SetTransparent(Value->Transparent());
    FGraphic = std::move(g);
    // Connected after the copy is complete, so filling it raises no notification. A later edit
    // drops the stored file bytes, so that saving writes the edited graphic.
    FGraphic->OnChange = [this](TObject*) {
      FOriginal.clear();
      Changed();
    };
  }
  Changed();
}

void TPicture::Assign(TPersistent* Source) {
  if (!Source) {
    SetGraphic(nullptr);
    return;
  }
  if (auto* p = dynamic_cast<TPicture*>(Source)) {
    if (p == this) return;
    SetGraphic(p->FGraphic.get());
    // Must come after SetGraphic, which clears the stored bytes. With them, a copied picture saves
    // the same bytes as its source.
    FOriginal = p->FOriginal;
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(g);
    return;
  }
  TPersistent::Assign(Source);
}

// Asking for the bitmap while the picture holds another kind, or nothing, replaces the content
// with an empty bitmap and notifies. The pointer belongs to the picture and ends with the next
// change of graphic.
TBitmap* TPicture::Bitmap() {
  if (!dynamic_cast<TBitmap*>(FGraphic.get())) {
    TBitmap empty;
    SetGraphic(&empty);
  }
  return static_cast<TBitmap*>(FGraphic.get());
}

TIcon* TPicture::Icon() {
  if (!dynamic_cast<TIcon*>(FGraphic.get())) {
    TIcon empty;
    SetGraphic(&empty);
  }
  return static_cast<TIcon*>(FGraphic.get());
}

void TPicture::LoadFromStream(TStream* Stream) {
  SkipPictureBlobHeader(Stream);
  // Consumes the stream to its end whatever the kind, whereas TBitmap's own loader stops behind
  // its image.
  std::vector<Byte> data = ReadRest(Stream);
  std::unique_ptr<TGraphic> g;
  switch (DetectGraphicKind(data)) {
    case gkBitmapKind: g = std::make_unique<TBitmap>(); break;
    case gkMetafileKind:
    case gkEnhMetafileKind: g = std::make_unique<TMetafile>(); break;
    case gkIconKind: g = std::make_unique<TIcon>(); break;
    case gkJpegKind: g = std::make_unique<TJPEGImage>(); break;
  }
  TMemoryStream ms;
  if (!data.empty()) ms.WriteBuffer(data.data(), static_cast<Integer>(data.size()));
  ms.SetPosition(0);
  g->LoadFromStream(&ms);
  // The old graphic is replaced only once the new one has loaded, so a failed load leaves the
  // picture unchanged.
  FGraphic = std::move(g);
  FGraphic->SetModified(false);
  // Keeping the bytes lets an unedited picture be saved exactly as it was read. A 16-bit bitmap,
  // for example, would otherwise be written as 24-bit.
  FOriginal = std::move(data);
  FGraphic->OnChange = [this](TObject*) {
    FOriginal.clear();
    Changed();
  };
  Changed();
}

void TPicture::SaveToStream(TStream* Stream) {
  // Stored bytes take precedence, and they exist only while the graphic is unchanged since
  // loading. With neither bytes nor a graphic, nothing is written.
  if (!FOriginal.empty()) {
    Stream->WriteBuffer(FOriginal.data(), static_cast<Integer>(FOriginal.size()));
  } else if (FGraphic) {
    FGraphic->SaveToStream(Stream);
  }
}

void TPicture::LoadFromFile(const std::string& FileName) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

void TPicture::SaveToFile(const std::string& FileName) {
  TFileStream fs(FileName, fmCreate);
  SaveToStream(&fs);
}
