// The framework's graphics classes: colours (with the fixed classic system-colour table), fonts,
// brushes, pens, the canvas, and the graphic classes (TGraphic, TBitmap, TIcon, TMetafile,
// TPicture). A canvas draws through a device context of GdiDc.h; a control's canvas gets the DC of
// its paint event, a bitmap's canvas a DC on the bitmap's pixels, and a test may give any canvas a
// recording DC.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/gui/GuiTypes.h"
#include "framework/rtl/Components.h"
#include "framework/rtl/Exceptions.h"

class TStream;

// ---- Colours ----------------------------------------------------------------------------------------
// 0x00BBGGRR. System colours are clSystemColor | COLOR_* index and resolve through one fixed table
// (never the desktop theme), because colours reach stored page files.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clLtGray = 0xC0C0C0,
                 clDkGray = 0x808080, clWhite = 0xFFFFFF, clMoneyGreen = 0xC0DCC0, clSkyBlue = 0xF0CAA6,
                 clCream = 0xF0FBFF, clMedGray = 0xA4A0A0;

constexpr Integer COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2,
                  COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6,
                  COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10,
                  COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13,
                  COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_BTNSHADOW = 16, COLOR_GRAYTEXT = 17,
                  COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20,
                  COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23, COLOR_INFOBK = 24;

constexpr TColor clScrollBar = clSystemColor | COLOR_SCROLLBAR, clBackground = clSystemColor | COLOR_BACKGROUND,
                 clActiveCaption = clSystemColor | COLOR_ACTIVECAPTION,
                 clInactiveCaption = clSystemColor | COLOR_INACTIVECAPTION, clMenu = clSystemColor | COLOR_MENU,
                 clWindow = clSystemColor | COLOR_WINDOW, clWindowFrame = clSystemColor | COLOR_WINDOWFRAME,
                 clMenuText = clSystemColor | COLOR_MENUTEXT, clWindowText = clSystemColor | COLOR_WINDOWTEXT,
                 clCaptionText = clSystemColor | COLOR_CAPTIONTEXT,
                 clActiveBorder = clSystemColor | COLOR_ACTIVEBORDER,
                 clInactiveBorder = clSystemColor | COLOR_INACTIVEBORDER,
                 clAppWorkSpace = clSystemColor | COLOR_APPWORKSPACE, clHighlight = clSystemColor | COLOR_HIGHLIGHT,
                 clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT, clBtnFace = clSystemColor | COLOR_BTNFACE,
                 clBtnShadow = clSystemColor | COLOR_BTNSHADOW, clGrayText = clSystemColor | COLOR_GRAYTEXT,
                 clBtnText = clSystemColor | COLOR_BTNTEXT,
                 clInactiveCaptionText = clSystemColor | COLOR_INACTIVECAPTIONTEXT,
                 clBtnHighlight = clSystemColor | COLOR_BTNHIGHLIGHT, cl3DDkShadow = clSystemColor | COLOR_3DDKSHADOW,
                 cl3DLight = clSystemColor | COLOR_3DLIGHT, clInfoText = clSystemColor | COLOR_INFOTEXT,
                 clInfoBk = clSystemColor | COLOR_INFOBK;

// The RGB value (0x00BBGGRR) of a system colour index from the fixed classic table; 0 for an unknown index.
COLORREF GetSysColor(Integer Index);
// System colours resolved; other values unchanged (clNone stays clNone).
COLORREF ColorToRGB(TColor Color);
inline COLORREF RGB(Byte R, Byte G, Byte B) { return R | (G << 8) | (static_cast<DWORD>(B) << 16); }
inline Byte GetRValue(COLORREF C) { return C & 0xFF; }
inline Byte GetGValue(COLORREF C) { return (C >> 8) & 0xFF; }
inline Byte GetBValue(COLORREF C) { return (C >> 16) & 0xFF; }
// "clRed", "clBtnFace" ... for named colours, otherwise "$00BBGGRR"; and back ("$..", decimal or a name;
// EConvertError "'%s' is not a valid integer value" otherwise).
std::string ColorToString(TColor Color);
TColor StringToColor(const std::string& S);

// ---- Graphics objects -------------------------------------------------------------------------------
class TGraphicsObject : public TPersistent {
  FW_CLASS(TGraphicsObject, TPersistent)
 public:
  TNotifyEvent OnChange;

 protected:
  // Fires OnChange; setters call it only when a value really changed.
  virtual void Changed();
};

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
struct TFontStyles {
  unsigned Bits = 0;
  TFontStyles() = default;
  TFontStyles(std::initializer_list<TFontStyle> l) { for (TFontStyle s : l) Bits |= 1u << s; }
  bool Contains(TFontStyle s) const { return (Bits >> s) & 1u; }
  TFontStyles& Include(TFontStyle s) { Bits |= 1u << s; return *this; }
  TFontStyles& Exclude(TFontStyle s) { Bits &= ~(1u << s); return *this; }
  bool operator==(const TFontStyles&) const = default;
};
enum TFontPitch { fpDefault, fpVariable, fpFixed };
using TFontCharset = Byte;
constexpr TFontCharset ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2, OEM_CHARSET = 255;

class TFont : public TGraphicsObject {
  FW_CLASS(TFont, TGraphicsObject)
 public:
  // "MS Sans Serif", 8 points at 96 pixels per inch (Height -11), clWindowText, default charset.
  TFont();
  void Assign(TPersistent* Source) override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  // Negative: em height in pixels; positive: cell height.
  Integer Height() const { return FHeight; }
  void SetHeight(Integer Value);
  // Points: -MulDiv(Height, 72, PixelsPerInch).
  Integer Size() const { return -MulDiv(FHeight, 72, FPixelsPerInch); }
  void SetSize(Integer Value);  // Height := -MulDiv(Value, PixelsPerInch, 72)
  Integer PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(Integer Value);  // keeps Height
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  TFontPitch Pitch() const { return FPitch; }
  void SetPitch(TFontPitch Value);
  TFontCharset Charset() const { return FCharset; }
  void SetCharset(TFontCharset Value);
  // The logical font record (as the page files store it) and a font object made from it, owned
  // by this font and remade after a change.
  TLogFont LogFont() const;
  HFONT Handle();
  ~TFont() override;

 private:
  void FreeHandle();
  std::string FName;
  Integer FHeight;
  Integer FPixelsPerInch = ScreenPixelsPerInch;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  TFontPitch FPitch = fpDefault;
  TFontCharset FCharset = DEFAULT_CHARSET;
  HFONT FHandle = nullptr;
};

// The stored order of the framework.
enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TBitmap;

class TBrush : public TGraphicsObject {
  FW_CLASS(TBrush, TGraphicsObject)
 public:
  TBrush() = default;
  ~TBrush() override;
  void Assign(TPersistent* Source) override;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);  // a colour other than clNone makes a clear brush solid again
  TBrushStyle Style() const { return FStyle; }
  void SetStyle(TBrushStyle Value);
  HBRUSH Handle();

 private:
  void FreeHandle();
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
  HBRUSH FHandle = nullptr;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TPenMode { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
                pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor };
// The R2_* code of a pen mode.
Integer PenModeToRop2(TPenMode Mode);

class TPen : public TGraphicsObject {
  FW_CLASS(TPen, TGraphicsObject)
 public:
  TPen() = default;
  ~TPen() override;
  void Assign(TPersistent* Source) override;
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  Integer Width() const { return FWidth; }  // 0 is a cosmetic one-pixel pen
  void SetWidth(Integer Value);
  TPenStyle Style() const { return FStyle; }
  void SetStyle(TPenStyle Value);
  TPenMode Mode() const { return FMode; }
  void SetMode(TPenMode Value);
  HPEN Handle();

 private:
  void FreeHandle();
  TColor FColor = clBlack;
  Integer FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
  HPEN FHandle = nullptr;
};

// ---- Cursors ----------------------------------------------------------------------------------------
using TCursor = Integer;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6,
                  crSizeNS = -7, crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11,
                  crDrag = -12, crNoDrop = -13, crHSplit = -14, crVSplit = -15, crMultiDrag = -16,
                  crSQLWait = -17, crNo = -18, crAppStart = -19, crHelp = -20, crHandPoint = -21,
                  crSizeAll = -22;

// ---- Canvas -------------------------------------------------------------------------------------------
class TGraphic;

using TCopyMode = DWORD;  // a raster operation code (SRCCOPY ...)
constexpr TCopyMode cmSrcCopy = 0xCC0020;

class TCanvas : public TPersistent {
  FW_CLASS(TCanvas, TPersistent)
 public:
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The device context; a canvas without one asks CreateHandle and raises EInvalidOperation
  // "Canvas does not allow drawing" when it still has none. SetHandle does not take ownership.
  HDC Handle();
  void SetHandle(HDC Value);
  bool HandleAllocated() const { return FHandle != nullptr; }

  TFont* Font() const { return FFont.get(); }
  TBrush* Brush() const { return FBrush.get(); }
  TPen* Pen() const { return FPen.get(); }
  void SetFont(TFont* Value) { FFont->Assign(Value); }
  void SetBrush(TBrush* Value) { FBrush->Assign(Value); }
  void SetPen(TPen* Value) { FPen->Assign(Value); }
  TCopyMode CopyMode = cmSrcCopy;

  TRect ClipRect();
  TPoint PenPos();
  void SetPenPos(TPoint Value);
  void Lock() { ++FLockCount; }
  void Unlock() { if (FLockCount > 0) --FLockCount; }
  Integer LockCount() const { return FLockCount; }

  void FillRect(const TRect& R);
  void FrameRect(const TRect& R);
  void Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3);
  void Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4);
  void Chord(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4);
  void Pie(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4);
  void MoveTo(Integer X, Integer Y);
  void LineTo(Integer X, Integer Y);
  void Polyline(const std::vector<TPoint>& Points);
  void Polygon(const std::vector<TPoint>& Points);
  void TextOut(Integer X, Integer Y, const std::string& Text);
  // Draws Text at (X, Y) clipped to R; with an opaque brush (Brush.Style bsSolid) R is filled first.
  void TextRect(const TRect& R, Integer X, Integer Y, const std::string& Text);
  Integer TextWidth(const std::string& Text);
  Integer TextHeight(const std::string& Text);
  TSize TextExtent(const std::string& Text);
  void Draw(Integer X, Integer Y, TGraphic* Graphic);
  void StretchDraw(const TRect& R, TGraphic* Graphic);
  // Copies Source's rectangle with CopyMode, stretching when the sizes differ.
  void CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect);
  // Copies Bitmap's rectangle, painting pixels of TransparentColor with this canvas's brush.
  void BrushCopy(const TRect& Dest, TBitmap* Bitmap, const TRect& Source, TColor TransparentColor);
  void DrawFocusRect(const TRect& R);
  TColor Pixel(Integer X, Integer Y);
  void SetPixel(Integer X, Integer Y, TColor Color);

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  // Descendants make a DC on demand (a bitmap canvas on the bitmap's pixels).
  virtual void CreateHandle() {}
  // Forgets the DC (the owner deletes it when it made it).
  virtual void FreeHandle() { FHandle = nullptr; }
  // Selects the canvas's font, pen and brush and sets the text colour and background mode. Runs
  // before every operation, so a raw change of the DC between operations is undone.
  HDC RequiredState();
  void Changing();
  void Changed();
  HDC FHandle = nullptr;

 private:
  std::unique_ptr<TFont> FFont;
  std::unique_ptr<TPen> FPen;
  std::unique_ptr<TBrush> FBrush;
  Integer FLockCount = 0;
};

// ---- Graphics -----------------------------------------------------------------------------------------
class TGraphic : public TPersistent {
  FW_CLASS(TGraphic, TPersistent)
 public:
  virtual bool GetEmpty() const = 0;
  bool Empty() const { return GetEmpty(); }
  virtual Integer Width() const = 0;
  virtual Integer Height() const = 0;
  virtual void SetWidth(Integer Value) = 0;
  virtual void SetHeight(Integer Value) = 0;
  virtual void LoadFromStream(TStream* Stream) = 0;
  virtual void SaveToStream(TStream* Stream) = 0;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // The clipboard formats of graphics are not exchanged by this layer: both do nothing.
  virtual void LoadFromClipboardFormat(Word, void*, void*) {}
  virtual void SaveToClipboardFormat(Word&, void*&, void*&) {}
  virtual bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  TNotifyEvent OnChange;

  // Paints the graphic into Rect of the canvas (stretching when the sizes differ).
  virtual void Draw(TCanvas* ACanvas, const TRect& Rect) = 0;

 protected:
  virtual void Changed();
  bool FTransparent = false;
  bool FModified = false;
};

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

FW_EXCEPTION(EInvalidGraphic, Exception)
FW_EXCEPTION(EInvalidGraphicOperation, Exception)
FW_EXCEPTION(EResNotFound, Exception)
FW_EXCEPTION(EOutOfResources, Exception)

class TBitmapCanvas;

class TBitmap : public TGraphic {
  FW_CLASS(TBitmap, TGraphic)
 public:
  TBitmap();
  ~TBitmap() override;
  void Assign(TPersistent* Source) override;

  bool GetEmpty() const override;
  Integer Width() const override;
  Integer Height() const override;
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  // New pixels are white; existing ones are kept where the sizes overlap.
  void SetSize(Integer AWidth, Integer AHeight);

  // pfDevice and pf24bit keep pixels as 24-bit B, G, R rows padded to 4 bytes; pf32bit as B, G, R, 0;
  // pf8bit with a 256-entry colour table; pf1bit black and white. Changing it converts the pixels.
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat Value);
  bool Monochrome() const { return FPixelFormat == pf1bit; }
  void SetMonochrome(bool Value);
  // The bytes of row Row (top-down), laid out as the pixel format says. EInvalidGraphicOperation
  // "Scan line index out of range" for a bad row.
  void* ScanLine(Integer Row);
  Integer BytesPerScanLine() const;
  // pf8bit colour table, entries 0x00BBGGRR.
  std::vector<COLORREF> ColorTable() const;
  void SetColorTable(const std::vector<COLORREF>& Table);

  TCanvas* Canvas();
  // A bitmap object of the DC emulation sharing these pixels (select it into a memory DC to draw).
  HBITMAP Handle();
  bool HandleAllocated() const { return FHandle != nullptr; }

  TColor TransparentColor() const;  // tmAuto: the bottom-left pixel
  void SetTransparentColor(TColor Value);
  TTransparentMode TransparentMode = tmAuto;

  // The bitmap file form: 14-byte file header, then a 40-byte info header or a 12-byte core header;
  // 1, 4, 8, 24 and 32 bits; negative (top-down) heights. A picture-blob header (u16 1, u16 256,
  // i32 size - 8) in front is skipped. Damaged data raises EInvalidGraphic "Bitmap image is not valid".
  void LoadFromStream(TStream* Stream) override;
  // Saves 24-bit (pf1bit/pf8bit with their colour tables, pf32bit as 32-bit), bottom-up.
  void SaveToStream(TStream* Stream) override;
  // Loads a bitmap compiled into the program (RegisterBitmapResource); EResNotFound
  // "Resource %s not found" when there is none by that name (names ignore case).
  void LoadFromResourceName(const std::string& Name);
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  void Dormant() {}
  void FreeImage() {}

  struct Impl;
  std::unique_ptr<Impl> P;

 private:
  void ReleaseDc();
  friend class TBitmapCanvas;
  TPixelFormat FPixelFormat = pfDevice;
  std::unique_ptr<TBitmapCanvas> FCanvas;
  HBITMAP FHandle = nullptr;
  TColor FTransparentColor = clDefault;
};

// Bitmap resources compiled into the program, looked up by name.
void RegisterBitmapResource(const std::string& Name, std::vector<Byte> BmpFileBytes);

class TIcon : public TGraphic {
  FW_CLASS(TIcon, TGraphic)
 public:
  TIcon();
  ~TIcon() override;
  void Assign(TPersistent* Source) override;
  bool GetEmpty() const override;
  Integer Width() const override;
  Integer Height() const override;
  // An icon's size comes from its image: EInvalidGraphicOperation "Cannot change the size of an icon".
  void SetWidth(Integer Value) override;
  void SetHeight(Integer Value) override;
  // .ico data; kept byte for byte for saving. EInvalidGraphic "Icon image is not valid" when damaged.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;
  struct Impl;
  std::unique_ptr<Impl> P;
};

// A Windows metafile or enhanced metafile: recognised, sized from its header, kept byte for byte,
// and drawn by the metafile players (GdiMetafile.h) stretched into the rectangle.
class TMetafile : public TGraphic {
  FW_CLASS(TMetafile, TGraphic)
 public:
  void Assign(TPersistent* Source) override;
  bool GetEmpty() const override { return FData.empty(); }
  Integer Width() const override { return FWidth; }
  Integer Height() const override { return FHeight; }
  void SetWidth(Integer Value) override { FWidth = Value; }
  void SetHeight(Integer Value) override { FHeight = Value; }
  bool Enhanced() const { return FEnhanced; }
  // EInvalidGraphic "Metafile is not valid" when the header is neither kind.
  void LoadFromStream(TStream* Stream) override;
  void SaveToStream(TStream* Stream) override;
  void Draw(TCanvas* ACanvas, const TRect& Rect) override;

 private:
  std::vector<Byte> FData;
  Integer FWidth = 0, FHeight = 0;
  bool FEnhanced = false;
};

// Which graphic class a stream's first bytes belong to: "BM" bitmap; enhanced metafile (u32 1 and
// " EMF" at offset 40, more than 100 bytes); placeable metafile (key 0x9AC6CDD7, more than 22 bytes);
// icon (u16 at offset 2 below 2); anything else is tried as JPEG.
enum TGraphicKind { gkBitmapKind, gkMetafileKind, gkEnhMetafileKind, gkIconKind, gkJpegKind };
TGraphicKind DetectGraphicKind(const std::vector<Byte>& Data);

class TPicture : public TPersistent {
  FW_CLASS(TPicture, TPersistent)
 public:
  TPicture();
  ~TPicture() override;
  void Assign(TPersistent* Source) override;
  TGraphic* Graphic() const { return FGraphic.get(); }
  void SetGraphic(TGraphic* Value);  // copies Value (nullptr clears)
  TBitmap* Bitmap();                 // replaces a non-bitmap graphic with an empty bitmap
  TIcon* Icon();
  Integer Width() const { return FGraphic ? FGraphic->Width() : 0; }
  Integer Height() const { return FGraphic ? FGraphic->Height() : 0; }
  // Reads a graphic of any known kind (after a picture-blob header) and keeps the original bytes,
  // so SaveToStream writes them back unchanged.
  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  TNotifyEvent OnChange;

 private:
  void Changed();
  std::unique_ptr<TGraphic> FGraphic;
  std::vector<Byte> FOriginal;
};

// Skips the picture-blob header (u16 1, u16 256, i32 size - 8) at the stream's position when present.
void SkipPictureBlobHeader(TStream* Stream);
