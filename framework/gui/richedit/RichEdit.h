// The rich edit control: the window layer's own multi-line edit of formatted text, with the message
// set of the version 2 rich edit (EM_* with their Windows numbers and records), and the framework's
// TCustomRichEdit over it (Lines, SelAttributes, DefAttributes, Paragraph, FindText, Print and the
// events).
//
// The text lives in a document inside the control, not in its window: re-creating the window keeps
// it; moving the control to another parent clears it. Character positions count one per paragraph
// break; Text, SelText and Lines give CR LF between paragraphs, EM_GETTEXTRANGE and EM_GETSELTEXT a
// lone CR. Lines are the laid-out lines, soft wraps included (EM_GETLINECOUNT, EM_LINEINDEX ...).
//
// Everything runs from messages: typing from WM_CHAR and WM_KEYDOWN, the mouse from its messages,
// and the notifications (EN_CHANGE as CN_COMMAND; EN_SELCHANGE, EN_PROTECTED, EN_LINK and
// EN_REQUESTRESIZE as CN_NOTIFY) are sent to the control itself, where the framework's handlers
// turn them into the events. Only the kinds in the event mask (EM_SETEVENTMASK) are sent; the
// window's creation sets change, selection, resize and protection.
//
// Drawing goes through the device-context functions only, so the same code paints the window and
// renders EM_FORMATRANGE pages on any DC (screen, bitmap, printer, recording DC). Layout is made at
// the screen's 96 pixels per inch and scaled to the target DC's resolution.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "framework/gui/ComCtrls.h"
#include "framework/gui/Controls.h"
#include "framework/gui/ScrollBars.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Lists.h"

class TStream;

// ---- Messages ------------------------------------------------------------------------------------
// The rich edit's own messages (the plain edit messages are in Messages.h).
constexpr UINT EM_CANPASTE = WM_USER + 50, EM_EXGETSEL = WM_USER + 52, EM_EXLIMITTEXT = WM_USER + 53,
               EM_EXLINEFROMCHAR = WM_USER + 54, EM_EXSETSEL = WM_USER + 55, EM_FINDTEXT = WM_USER + 56,
               EM_FORMATRANGE = WM_USER + 57, EM_GETCHARFORMAT = WM_USER + 58, EM_GETEVENTMASK = WM_USER + 59,
               EM_GETOLEINTERFACE = WM_USER + 60, EM_GETPARAFORMAT = WM_USER + 61, EM_GETSELTEXT = WM_USER + 62,
               EM_HIDESELECTION = WM_USER + 63, EM_REQUESTRESIZE = WM_USER + 65,
               EM_SELECTIONTYPE = WM_USER + 66, EM_SETBKGNDCOLOR = WM_USER + 67,
               EM_SETCHARFORMAT = WM_USER + 68, EM_SETEVENTMASK = WM_USER + 69,
               EM_SETOLECALLBACK = WM_USER + 70, EM_SETPARAFORMAT = WM_USER + 71, EM_STREAMIN = WM_USER + 73,
               EM_STREAMOUT = WM_USER + 74, EM_GETTEXTRANGE = WM_USER + 75, EM_REDO = WM_USER + 84,
               EM_CANREDO = WM_USER + 85, EM_AUTOURLDETECT = WM_USER + 91,
               EM_SETTYPOGRAPHYOPTIONS = WM_USER + 202, EM_GETTYPOGRAPHYOPTIONS = WM_USER + 203;

// Notifications (EN_CHANGE is in Messages.h) and the event mask.
constexpr UINT EN_MSGFILTER = 0x700, EN_REQUESTRESIZE = 0x701, EN_SELCHANGE = 0x702, EN_PROTECTED = 0x704,
               EN_SAVECLIPBOARD = 0x708, EN_LINK = 0x70B;
constexpr DWORD ENM_NONE = 0, ENM_CHANGE = 0x1, ENM_UPDATE = 0x2, ENM_SCROLL = 0x4, ENM_KEYEVENTS = 0x10000,
                ENM_MOUSEEVENTS = 0x20000, ENM_REQUESTRESIZE = 0x40000, ENM_SELCHANGE = 0x80000,
                ENM_PROTECTED = 0x200000, ENM_LINK = 0x4000000;

// Streams.
constexpr UINT SF_TEXT = 0x1, SF_RTF = 0x2, SFF_SELECTION = 0x8000;

// Character formats.
constexpr DWORD CFM_BOLD = 0x1, CFM_ITALIC = 0x2, CFM_UNDERLINE = 0x4, CFM_STRIKEOUT = 0x8, CFM_PROTECTED = 0x10,
                CFM_LINK = 0x20, CFM_WEIGHT = 0x400000, CFM_BACKCOLOR = 0x4000000, CFM_CHARSET = 0x8000000,
                CFM_OFFSET = 0x10000000, CFM_FACE = 0x20000000, CFM_COLOR = 0x40000000, CFM_SIZE = 0x80000000u;
constexpr DWORD CFE_BOLD = 0x1, CFE_ITALIC = 0x2, CFE_UNDERLINE = 0x4, CFE_STRIKEOUT = 0x8, CFE_PROTECTED = 0x10,
                CFE_LINK = 0x20, CFE_AUTOBACKCOLOR = 0x4000000, CFE_AUTOCOLOR = 0x40000000;
// The mask of the short format (CHARFORMAT): everything but the back colour and weight.
constexpr DWORD CFM_ALL = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK |
                          CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_OFFSET | CFM_CHARSET;
constexpr WPARAM SCF_DEFAULT = 0, SCF_SELECTION = 1, SCF_WORD = 2, SCF_ALL = 4;

// Paragraph formats.
constexpr DWORD PFM_STARTINDENT = 0x1, PFM_RIGHTINDENT = 0x2, PFM_OFFSET = 0x4, PFM_ALIGNMENT = 0x8,
                PFM_TABSTOPS = 0x10, PFM_NUMBERING = 0x20, PFM_OFFSETINDENT = 0x80000000u,
                PFM_SPACEBEFORE = 0x40, PFM_SPACEAFTER = 0x80, PFM_LINESPACING = 0x100;
constexpr DWORD PFM_ALL = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT | PFM_TABSTOPS |
                          PFM_NUMBERING | PFM_OFFSETINDENT;
constexpr Word PFN_BULLET = 1;
constexpr Word PFA_LEFT = 1, PFA_RIGHT = 2, PFA_CENTER = 3, PFA_JUSTIFY = 4;
constexpr Integer MAX_TAB_STOPS = 32;

// Selection types, find flags, typography.
constexpr Integer SEL_EMPTY = 0, SEL_TEXT = 1, SEL_OBJECT = 2, SEL_MULTICHAR = 4, SEL_MULTIOBJECT = 8;
constexpr WPARAM FR_DOWN = 0x1, FR_WHOLEWORD = 0x2, FR_MATCHCASE = 0x4;
constexpr DWORD TO_ADVANCEDTYPOGRAPHY = 1, TO_SIMPLELINEBREAK = 2;

// ---- Records ---------------------------------------------------------------------------------------
// Laid out as the Windows records (the sizes in cbSize tell the short forms from the long ones).
struct CHARRANGE {
  Integer cpMin = 0;
  Integer cpMax = 0;
};
struct TEXTRANGEA {
  CHARRANGE chrg;
  char* lpstrText = nullptr;
};
struct FINDTEXTA {
  CHARRANGE chrg;
  const char* lpstrText = nullptr;
};
// The stream callback: fill (stream in) or take (stream out) up to Count bytes at Buffer and store
// the number of bytes in *Done. A non-zero answer is an error: the transfer stops and the answer is
// kept in dwError.
using EDITSTREAMCALLBACK = DWORD (*)(uintptr_t Cookie, Byte* Buffer, Integer Count, Integer* Done);
struct EDITSTREAM {
  uintptr_t dwCookie = 0;
  DWORD dwError = 0;
  EDITSTREAMCALLBACK pfnCallback = nullptr;
};
// Rectangles in twips on the DC's device.
struct FORMATRANGE {
  HDC hdc = nullptr;
  HDC hdcTarget = nullptr;
  TRect rc;
  TRect rcPage;
  CHARRANGE chrg;
};
struct CHARFORMATA {
  UINT cbSize = 60;
  DWORD dwMask = 0;
  DWORD dwEffects = 0;
  Integer yHeight = 0;  // twips
  Integer yOffset = 0;  // twips, positive raises
  COLORREF crTextColor = 0;
  Byte bCharSet = 0;
  Byte bPitchAndFamily = 0;
  char szFaceName[32] = {};
};
struct CHARFORMAT2A : CHARFORMATA {
  CHARFORMAT2A() { cbSize = 84; }
  Word wWeight = 0;
  SmallInt sSpacing = 0;
  COLORREF crBackColor = 0;
  DWORD lcid = 0;
  DWORD dwReserved = 0;
  SmallInt sStyle = 0;
  Word wKerning = 0;
  Byte bUnderlineType = 0;
  Byte bAnimation = 0;
  Byte bRevAuthor = 0;
  Byte bReserved1 = 0;
};
struct PARAFORMAT {
  UINT cbSize = 156;
  DWORD dwMask = 0;
  Word wNumbering = 0;
  Word wEffects = 0;
  Integer dxStartIndent = 0;  // twips, absolute (relative to the previous with PFM_OFFSETINDENT)
  Integer dxRightIndent = 0;
  Integer dxOffset = 0;  // the other lines relative to the first
  Word wAlignment = 0;
  SmallInt cTabCount = 0;
  Integer rgxTabs[MAX_TAB_STOPS] = {};
};
struct PARAFORMAT2 : PARAFORMAT {
  PARAFORMAT2() { cbSize = 188; }
  Integer dySpaceBefore = 0;
  Integer dySpaceAfter = 0;
  Integer dyLineSpacing = 0;
  SmallInt sStyle = 0;
  Byte bLineSpacingRule = 0;  // 0 single, 1 one and a half, 2 double, 3 at least, 4 exactly, 5 multiple
  Byte bOutlineLevel = 0;
  Word wShadingWeight = 0, wShadingStyle = 0, wNumberingStart = 0, wNumberingStyle = 0, wNumberingTab = 0,
       wBorderSpace = 0, wBorderWidth = 0, wBorders = 0;
};
static_assert(sizeof(CHARFORMATA) == 60 && sizeof(CHARFORMAT2A) == 84, "character format records");
static_assert(sizeof(PARAFORMAT) == 156 && sizeof(PARAFORMAT2) == 188, "paragraph format records");

struct SELCHANGE {
  NMHDR nmhdr;
  CHARRANGE chrg;
  Word seltyp = 0;
};
struct ENPROTECTED {
  NMHDR nmhdr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  CHARRANGE chrg;
};
struct ENLINK {
  NMHDR nmhdr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  CHARRANGE chrg;
};
// Sent when the control is destroyed while the clipboard still holds what it copied: an answer
// of 0 keeps the clipboard's data, anything else empties the clipboard.
struct ENSAVECLIPBOARD {
  NMHDR nmhdr;
  Integer cObjectCount = 0;
  Integer cch = 0;
};
struct REQRESIZE {
  NMHDR nmhdr;
  TRect rc;
};

// The bytes EM_STREAMIN asks its callback for at a time, and EM_STREAMOUT hands over at most at a
// time (4096). Tests change it to show that results do not depend on where chunks end; 0 restores.
void SetRichEditStreamChunkSize(Integer Bytes);
Integer RichEditStreamChunkSize();

// ---- The framework's rich edit ------------------------------------------------------------------------
class TCustomRichEdit;
enum TAttributeType { atSelected, atDefaultText };
enum TConsistentAttribute { caBold, caColor, caFace, caItalic, caSize, caStrikeOut, caUnderline, caProtected };
using TConsistentAttributes = TSetOf<TConsistentAttribute>;

// The character attributes of the selection or the default ones, read and written through
// EM_GETCHARFORMAT / EM_SETCHARFORMAT.
class TTextAttributes : public TPersistent {
  FW_CLASS(TTextAttributes, TPersistent)
 public:
  TTextAttributes(TCustomRichEdit* AOwner, TAttributeType AttributeType);
  void Assign(TPersistent* Source) override;
  std::string Name() const;
  void SetName(const std::string& V);
  Integer Size() const;  // points
  void SetSize(Integer V);
  Integer Height() const;  // pixels at the screen's resolution
  void SetHeight(Integer V);
  TFontStyles Style() const;
  void SetStyle(TFontStyles V);
  TColor Color() const;  // clWindowText for the automatic colour
  void SetColor(TColor V);
  TFontCharset Charset() const;
  void SetCharset(TFontCharset V);
  TFontPitch Pitch() const;
  void SetPitch(TFontPitch V);
  bool Protected() const;
  void SetProtected(bool V);
  // The attributes that are the same across the whole selection.
  TConsistentAttributes ConsistentAttributes() const;
  // The whole record as EM_GETCHARFORMAT answers it, and EM_SETCHARFORMAT of one.
  void GetAttributes(CHARFORMAT2A& Format) const;
  void SetAttributes(CHARFORMAT2A& Format);

 private:
  TCustomRichEdit* FRichEdit;
  TAttributeType FType;
};

enum TNumberingStyle { nsNone, nsBullet };

// The paragraph attributes of the selection (EM_GETPARAFORMAT / EM_SETPARAFORMAT). Indents in
// points, as the framework has them.
class TParaAttributes : public TPersistent {
  FW_CLASS(TParaAttributes, TPersistent)
 public:
  explicit TParaAttributes(TCustomRichEdit* AOwner);
  void Assign(TPersistent* Source) override;
  TAlignment Alignment() const;
  void SetAlignment(TAlignment V);
  Integer FirstIndent() const;
  void SetFirstIndent(Integer V);
  Integer LeftIndent() const;
  void SetLeftIndent(Integer V);
  Integer RightIndent() const;
  void SetRightIndent(Integer V);
  TNumberingStyle Numbering() const;
  void SetNumbering(TNumberingStyle V);
  Integer Tab(Byte Index) const;
  void SetTab(Byte Index, Integer V);
  Integer TabCount() const;
  void SetTabCount(Integer V);
  void GetAttributes(PARAFORMAT2& Format) const;
  void SetAttributes(PARAFORMAT2& Format);

 private:
  TCustomRichEdit* FRichEdit;
};

enum TSearchType { stWholeWord, stMatchCase };
using TSearchTypes = TSetOf<TSearchType>;

using TRichEditResizeEvent = std::function<void(TObject*, TRect)>;
using TRichEditProtectChange = std::function<void(TObject*, Integer StartPos, Integer EndPos, bool& AllowChange)>;
using TRichEditSaveClipboard =
    std::function<void(TObject*, Integer NumObjects, Integer NumChars, bool& SaveClipboard)>;

class TCustomRichEdit : public TWinControl, public TScrollBarHost {
  FW_CLASS(TCustomRichEdit, TWinControl)
 public:
  explicit TCustomRichEdit(TComponent* AOwner);
  ~TCustomRichEdit() override;

  // The line view: laid-out lines (soft wraps included), without their line breaks. Count leaves
  // out an empty last line. LoadFromStream/SaveToStream move RTF, or text with PlainText.
  TStrings* Lines() const;
  TTextAttributes* SelAttributes() const { return FSelAttributes.get(); }
  void SetSelAttributes(TTextAttributes* V) { FSelAttributes->Assign(V); }
  TTextAttributes* DefAttributes() const { return FDefAttributes.get(); }
  void SetDefAttributes(TTextAttributes* V) { FDefAttributes->Assign(V); }
  TParaAttributes* Paragraph() const { return FParagraph.get(); }

  Integer SelStart();
  void SetSelStart(Integer V);
  Integer SelLength();
  void SetSelLength(Integer V);
  std::string SelText();
  void SetSelText(const std::string& V);
  void SelectAll();
  void ClearSelection() { SetSelText(""); }
  void Clear();
  // Character positions, one per paragraph break.
  Integer GetTextLen();
  void CutToClipboard() { Perform(WM_CUT); }
  void CopyToClipboard() { Perform(WM_COPY); }
  void PasteFromClipboard() { Perform(WM_PASTE); }
  void Undo() { Perform(EM_UNDO); }
  // Finds SearchStr in StartPos .. StartPos + Length; -1 when absent.
  Integer FindText(const std::string& SearchStr, Integer StartPos, Integer Length, TSearchTypes Options);
  // Prints the whole text on the process's printer, page after page, in PageRect (printer pixels;
  // the whole page when empty).
  virtual void Print(const std::string& Caption);
  TRect PageRect;

  bool PlainText = false;
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool V);
  bool HideScrollBars = true;
  bool WantReturns = true;
  bool WantTabs = false;
  bool WordWrap() const { return FWordWrap; }
  void SetWordWrap(bool V);
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle V);
  // Limits typing and pasting (0: no limit); loads are never cut.
  Integer MaxLength() const { return FMaxLength; }
  void SetMaxLength(Integer V);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool V);
  bool Modified();
  void SetModified(bool V);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle V);

  TNotifyEvent OnChange, OnSelectionChange;
  TRichEditProtectChange OnProtectChange;
  TRichEditResizeEvent OnResizeRequest;
  TRichEditSaveClipboard OnSaveClipboard;

  // The formatting rectangle (EM_SETRECT); the client area inset by one pixel when unset. In the
  // window's coordinates: right of a vertical bar at the left edge, the rectangle set lies moved
  // right by the bar's width (EM_GETRECT answers it as set).
  TRect FormattingRect() const;
  // The client area less the scroll bars that show: the vertical one with ScrollBars ssVertical or
  // ssBoth when the text is taller than the formatting rectangle, the horizontal one with
  // ssHorizontal or ssBoth when WordWrap is off and a line is wider. With HideScrollBars off the
  // bars of the style show, disabled, also when nothing scrolls.
  TRect GetClientRect() const override;
  // Right to left the vertical bar stands at the left edge and the text right of it.
  TRect ClientAreaInWindow() const override;
  bool VertScrollBarAtLeft() const override { return UseRightToLeftAlignment(); }
  TWindowScrollBars* WindowScrollBars() override;
  void ScrollBarsChanged(bool Redraw) override;
  void WMLButtonDown(TMessage& M) override;
  void WMLButtonDblClk(TMessage& M) override;
  void WMMouseMove(TMessage& M) override;
  void WMLButtonUp(TMessage& M) override;
  // The wheel scrolls three lines a notch, unless OnMouseWheelUp/Down handled it.
  void WMMouseWheel(TMessage& M) override;
  // Keys a rich edit wants of the dialog keys.
  Integer DialogCode() override;
  void SetParent(TWinControl* AParent) override;

  void DefaultHandler(TMessage& M) override;
  void CNCommand(TMessage& M) override;
  void CNNotify(TMessage& M) override;
  void CMFontChanged(TMessage& M) override;
  void CMColorChanged(TMessage& M) override;

  struct Impl;
  Impl* Doc() const { return FDoc.get(); }

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void PaintWindow(HDC DC) override;
  void BoundsChanged() override;
  std::string GetText() const override;
  void SetTextBuf(const std::string& V) override;
  virtual void Change();
  virtual void SelectionChange();
  virtual void RequestSize(const TRect& Rect);
  virtual bool ProtectChange(Integer StartPos, Integer EndPos);
  virtual bool SaveClipboard(Integer NumObj, Integer NumChars);

 private:
  std::unique_ptr<Impl> FDoc;
  std::unique_ptr<TTextAttributes> FSelAttributes, FDefAttributes;
  std::unique_ptr<TParaAttributes> FParagraph;
  mutable std::unique_ptr<TStrings> FLines;
  bool FHideSelection = true;
  bool FWordWrap = true;
  TScrollStyle FScrollBars = ssNone;
  Integer FMaxLength = 0;
  bool FReadOnly = false;
  TBorderStyle FBorderStyle = bsSingle;
};

class TRichEdit : public TCustomRichEdit {
  FW_CLASS(TRichEdit, TCustomRichEdit)
 public:
  explicit TRichEdit(TComponent* AOwner) : TCustomRichEdit(AOwner) {}
};
