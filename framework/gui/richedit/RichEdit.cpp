/*
 * Implements a rich edit control over a QTextDocument that answers the Windows EM_ and WM_
 * messages. Most public methods send a message with Perform; DefaultHandler decodes it and calls
 * Impl, which owns the document, the caret cursor, the scroll position and the caches. Edits pass
 * through Replace, InsertDocument, LoadDocument, Drop, Undo or a format setter, and these finish
 * in Changed, which drops cached links, refreshes the scroll bars and sends the notifications the
 * event mask asks for. Painting and printing share DrawLine, which takes positions from Qt's
 * layout and draws with GDI calls. Positions count a paragraph break as one character throughout,
 * though text handed out may spell it CR LF.
 */
#include "framework/gui/richedit/RichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "framework/gui/AppInternal.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/DragDrop.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/GdiMetafile.h"
#include "framework/gui/Printers.h"
#include "framework/gui/QtBridge.h"
#include "framework/gui/richedit/RichEditFormat.h"
#include "framework/gui/richedit/RichEditRtf.h"
#include "framework/gui/richedit/Rtf.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/Streams.h"

using namespace RichEditFormat;

// ==== Formats in the document ==========================================================================
namespace RichEditFormat {

// Derives Qt's margins, line height and tab stops from the twip values kept as custom block
// properties. Those properties stay the source of truth, so this has to run again after one of
// them changes. With a start of 720 and an offset of -360 the left margin is 360 twips and the
// first line goes 360 further in; with 0 and 360 the margin is 360 and the first line hangs back
// by 360.
void ApplyParagraphLayout(QTextBlockFormat& F) {
  const double px = TwipsPerPixel;
  int start = F.intProperty(StartIndent), offset = F.intProperty(Offset);
  bool bullet = F.boolProperty(Bullet);
  // Other lines start at start + offset, the first at start; a bulleted paragraph's first line
  // starts with the others and its bullet sits at the start indent.
  double left = std::max(0, start + offset) / px;
  // Qt measures the text indent from the left margin, so the margin is subtracted from the
  // absolute start. A bulleted paragraph gets 0 because DrawLine draws its bullet separately at
  // the start indent.
  double first = bullet ? 0.0 : std::max(0, start) / px - left;
  F.setLeftMargin(left);
  F.setTextIndent(first);
  F.setRightMargin(std::max(0, F.intProperty(RightIndent)) / px);
  F.setTopMargin(std::max(0, F.intProperty(SpaceBefore)) / px);
  F.setBottomMargin(std::max(0, F.intProperty(SpaceAfter)) / px);
  // Rules 3 and 4 take the spacing as twips, a minimum and an exact height; rule 5 takes it in
  // twentieths of a line. A spacing of 30 under rule 5 gives 30 * 100 / 20 = 150 percent, the same
  // as rule 1.
  int rule = F.intProperty(LineRule), spacing = F.intProperty(LineSpacing);
  switch (rule) {
    case 1: F.setLineHeight(150, QTextBlockFormat::ProportionalHeight); break;
    case 2: F.setLineHeight(200, QTextBlockFormat::ProportionalHeight); break;
    case 3: F.setLineHeight(std::abs(spacing) / px, QTextBlockFormat::MinimumHeight); break;
    case 4: F.setLineHeight(std::abs(spacing) / px, QTextBlockFormat::FixedHeight); break;
    // At least 1 here, since a zero or negative spacing would ask for lines of no height.
    case 5: F.setLineHeight(std::max(1, spacing) * 100.0 / 20.0, QTextBlockFormat::ProportionalHeight); break;
    default: F.setLineHeight(100, QTextBlockFormat::ProportionalHeight); break;
  }
  // The stops are rebuilt whole, so a paragraph whose list became empty goes back to the
  // document's default tab distance.
  QList<QTextOption::Tab> tabs;
  for (const QVariant& v : F.property(Tabs).toList()) tabs.append(QTextOption::Tab(v.toInt() / px, QTextOption::LeftTab));
  F.setTabPositions(tabs);
}

// Ties the document's layout to a fixed screen resolution, so that line breaks do not depend on
// the device drawn on. Each document that is measured here needs this call, the temporary ones for
// RTF and the clone for printing included; otherwise their widths could differ from the control's.
void UseLayoutDevice(QTextDocument& Doc) {
  static QImage device = [] {
    QImage img(1, 1, QImage::Format_RGB32);
    // Images state their resolution in dots per metre, and an inch is 0.0254 m: 96 pixels an inch
    // would give 3779.5, rounded to 3780.
    int dpm = static_cast<int>(std::lround(ScreenPixelsPerInch / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    return img;
  }();
  // The layout keeps the pointer and not a copy. The image is static so that it outlives the
  // documents that refer to it.
  Doc.documentLayout()->setPaintDevice(&device);
}

}  // namespace RichEditFormat

namespace {

// Size of the buffer offered to a stream callback at a time. StreamIn and StreamOut allocate by
// it, so it must stay positive; the setter sees to that.
Integer GChunkSize = 4096;

// Decodes code page 1252 text for insertion into the document. A break in any of the three
// spellings ends as one character, so "a\r\nb\rc" becomes five characters and the length of the
// result matches the number of document positions it fills.
QString QTextFromCp1252(const std::string& s) {
  // Paragraph breaks (CR LF, CR or LF) become block separators, VT a line break inside the paragraph.
  std::string t;
  t.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\r') {
      // Skips the LF of a pair, which would otherwise count as a second, empty paragraph.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      t += '\n';
    } else {
      t += c;
    }
  }
  QString q = QStringFromCp1252(t);
  // Done after decoding, because the line separator is a Unicode character with no byte in the
  // code page.
  q.replace(QChar(0x0B), QChar(QChar::LineSeparator));
  return q;
}

// The text of a document range as the rich edit gives it: a paragraph break as CR LF (Crlf) or CR.
std::string Cp1252FromDocText(const QString& q, bool Crlf) {
  QString t;
  t.reserve(q.size());
  // A cursor's selected text marks paragraph breaks with U+2029. Each character yields one
  // character, an embedded object a blank, except that a break yields two with Crlf. Without Crlf,
  // offsets into the result therefore match document offsets.
  for (QChar c : q) {
    if (c == QChar::ParagraphSeparator || c == QChar('\n')) t += Crlf ? QStringLiteral("\r\n") : QStringLiteral("\r");
    else if (c == QChar::LineSeparator) t += QChar(0x0B);
    else if (c == QChar::ObjectReplacementCharacter || c == QChar(QChar::Nbsp) ) t += c == QChar::Nbsp ? c : QChar(' ');
    else t += c;
  }
  return Cp1252FromQString(t);
}

// The mask drops the alpha byte that QColor::rgb sets, leaving the plain 24-bit colour for the
// conversion.
COLORREF BrushColor(const QBrush& b) { return ColorRefFromQRgb(b.color().rgb() & 0xFFFFFF); }

// The apostrophe counts as part of a word, so "don't" is one word for Ctrl+arrow, double-click and
// whole-word search alike.
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QChar('_') || c == QChar('\''); }

// One laid-out line of a document.
struct TLine {
  Integer Start = 0;   // first character
  Integer Length = 0;  // characters, without the paragraph break
  // True on the last laid-out line of a paragraph. A line where this is false was wrapped, and its
  // end position is also the next line's start, which CharFromPoint and the End key have to tell
  // apart.
  bool ParaEnd = false;
  double Top = 0, Bottom = 0, Left = 0;  // document coordinates
  // Block and line-in-block number, from which the Qt line is looked up again when needed. No
  // pointer into the layout is kept, since an edit could invalidate it.
  int BlockNumber = 0, LineNumber = 0;
};

// Flattens the blocks into one list of visual lines in document order, so Start rises from entry
// to entry; LineOfPos depends on that. A paragraph wrapped into three lines gives three entries,
// and line numbers in the EM_ messages are indexes into this list.
std::vector<TLine> BuildLines(QTextDocument& D) {
  std::vector<TLine> out;
  QAbstractTextDocumentLayout* lay = D.documentLayout();
  (void)lay->documentSize();  // lays the whole document out
  for (QTextBlock b = D.begin(); b.isValid(); b = b.next()) {
    QRectF br = lay->blockBoundingRect(b);
    QTextLayout* tl = b.layout();
    int n = tl ? tl->lineCount() : 0;
    // A block without laid-out lines still gets an entry, so that its positions belong to a line
    // and the list is not missing a paragraph.
    if (n == 0) {
      TLine l;
      l.Start = b.position();
      // A block's length includes its paragraph separator, which a line's length leaves out.
      l.Length = b.length() - 1;
      l.ParaEnd = true;
      l.Top = br.top();
      l.Bottom = br.bottom();
      l.BlockNumber = b.blockNumber();
      out.push_back(l);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      QTextLine ql = tl->lineAt(i);
      TLine l;
      // Qt counts a line's start from its block; adding the block's position makes it a document
      // position.
      l.Start = b.position() + ql.textStart();
      l.Length = ql.textLength();
      l.ParaEnd = i == n - 1;
      l.Top = br.top() + ql.y();
      l.Bottom = l.Top + ql.height();
      l.Left = br.left() + ql.x();
      l.BlockNumber = b.blockNumber();
      l.LineNumber = i;
      out.push_back(l);
    }
  }
  return out;
}

// The index of the line holding position P (the last line for positions past the end).
Integer LineOfPos(const std::vector<TLine>& Lines, Integer P) {
  auto it = std::upper_bound(Lines.begin(), Lines.end(), P, [](Integer v, const TLine& l) { return v < l.Start; });
  if (it == Lines.begin()) return 0;
  return static_cast<Integer>(it - Lines.begin()) - 1;
}

// The character format in effect at a fragment: the document's defaults under the fragment's own.
struct TCharProps {
  std::string Face;
  // Font size in twentieths of a point: 200 is 10 points.
  Integer Twips = 200;
  // Link is not read from the format by PropsOf; GetCharFormat fills it in from the detected
  // links.
  bool Bold = false, Italic = false, Underline = false, Strike = false, Protect = false, Link = false;
  // Set when the format has no brush of its own. The colour field then means nothing and the
  // drawing code chooses the colour.
  bool AutoColor = true, AutoBack = true;
  COLORREF Color = 0, Back = 0;
  Integer Charset = 1, PitchFamily = 0, YOffset = 0, Weight = 400;
};

// Lays Own over Def, so a property the fragment does not set comes from the default. Passing an
// empty format on either side gives the values of the other alone, which SetCharFormat uses to
// compare runs with the old defaults.
TCharProps PropsOf(const QTextCharFormat& Def, const QTextCharFormat& Own) {
  QTextCharFormat f = Def;
  f.merge(Own);
  TCharProps p;
  QStringList fams = f.fontFamilies().toStringList();
  p.Face = fams.isEmpty() ? std::string() : Cp1252FromQString(fams.first());
  // Rounded rather than cut, so that 10.5 points gives 210 even if the floating-point product
  // falls slightly short.
  p.Twips = static_cast<Integer>(std::lround(f.fontPointSize() * 20));
  p.Weight = f.fontWeight();
  // A weight counts as bold from DemiBold up, so weights between the two usual ones still map to a
  // plain yes or no.
  p.Bold = p.Weight >= QFont::DemiBold;
  p.Italic = f.fontItalic();
  p.Underline = f.fontUnderline();
  p.Strike = f.fontStrikeOut();
  p.Protect = f.boolProperty(Protected);
  p.AutoColor = !f.hasProperty(QTextFormat::ForegroundBrush);
  if (!p.AutoColor) p.Color = BrushColor(f.foreground());
  p.AutoBack = !f.hasProperty(QTextFormat::BackgroundBrush);
  if (!p.AutoBack) p.Back = BrushColor(f.background());
  p.Charset = f.hasProperty(Charset) ? f.intProperty(Charset) : 1;
  p.PitchFamily = f.intProperty(PitchAndFamily);
  p.YOffset = f.intProperty(YOffset);
  return p;
}

}  // namespace

// Zero or a negative size restores the default instead of producing an empty buffer, with which
// streaming could not move on.
void SetRichEditStreamChunkSize(Integer Bytes) { GChunkSize = Bytes > 0 ? Bytes : 4096; }
Integer RichEditStreamChunkSize() { return GChunkSize; }

// ==== The document ==================================================================================
struct TCustomRichEdit::Impl {
  explicit Impl(TCustomRichEdit* O) : Owner(O) {
    EnsureGuiApplication();
    UseLayoutDevice(Doc);
    // Without a margin, layout coordinates start at the text itself, and the formatting rectangle
    // alone decides the distance from the window's edge.
    Doc.setDocumentMargin(0);
    Doc.setUndoRedoEnabled(true);
    QTextOption opt = Doc.defaultTextOption();
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The default tab distance is 720 twips, half an inch, turned into layout pixels.
    opt.setTabStopDistance(720.0 / TwipsPerPixel);
    Doc.setDefaultTextOption(opt);
    Cur = QTextCursor(&Doc);
    // Runs on changes of text and of formats. It marks the cached lines as stale and moves
    // Revision on, by which FormatRange notices that its print layout is out of date. Links are
    // not reset here but in Changed and the few other places that affect them.
    QObject::connect(&Doc, &QTextDocument::contentsChange, [this](int, int, int) {
      LinesValid = false;
      ++Revision;
    });
  }

  // The control this belongs to, not owned. It must stay declared before Bars, whose initialiser
  // reads it.
  TCustomRichEdit* Owner;
  QTextDocument Doc;
  // Caret and selection in one: position() is the caret and anchor() the fixed end, which may lie
  // after it. Its character format also holds what was chosen for the next typed text.
  QTextCursor Cur;
  QTextCharFormat Def;  // the default character format (SCF_DEFAULT)
  double TopY = 0;      // vertical scroll position in document pixels
  double LeftX = 0;     // horizontal scroll position (only without word wrap)
  Integer WheelRest = 0;  // wheel delta not yet turned into lines
  // The width last laid out for: -1 stands for lines that do not wrap, -2 for no layout yet.
  // Setting it to -2 makes the next Layout call do its work whatever the width is.
  double LayoutWidth = -2;
  // The rectangle set by EM_SETRECT. It means something only while HasFormatRect is true.
  TRect FormatRect;
  bool HasFormatRect = false;
  // The ENM_ bits asked for. A notification whose bit is missing is not sent, and without
  // ENM_PROTECTED a change to protected text is refused outright.
  DWORD EventMask = 0;
  bool AutoUrl = false;
  // While true the system's window colour is painted and Back is ignored.
  bool SysBack = true;
  COLORREF Back = 0;
  bool Modified = false;
  // False when LineCache no longer matches the document or its width. Lines() rebuilds the cache
  // on its next call.
  bool LinesValid = false;
  int Revision = 0;  // counts changes of text and formats
  std::vector<TLine> LineCache;
  std::vector<std::pair<Integer, Integer>> Links;  // detected links [start, end)
  bool LinksValid = false;
  double DesiredX = -1;  // the column Up and Down keep
  // The selection last seen by SelChanged, so that setting the same range again notifies nobody.
  // -1 cannot be a real position, which makes the first comparison differ.
  Integer LastSelStart = -1, LastSelEnd = -1;
  // The text height last reported by RequestResize; -1 lets the first report through.
  double LastHeight = -1;
  // Dragging the selection: pressed inside it, then moved.
  bool DragPending = false, Dragging = false;
  // Where the button went down inside the selection. The mouse has to leave a small area around it
  // before the press counts as dragging.
  TPoint DragFrom;
  Integer DropPos = 0;
  // Drops from other programs, through the window layer's drag and drop.
  std::unique_ptr<IDropTarget> DropTarget;
  bool DropAccepts = false;  // what is dragged over the window holds text this control takes
  Integer DropCaret = -1;    // where a drop would go, shown while dragging (-1: none)
  // What the last copy put on the clipboard, and the clipboard's sequence number after it.
  DWORD ClipSequence = 0;
  Integer ClipChars = 0, ClipObjects = 0;
  TWindowScrollBars Bars{Owner};
  // A scroll bar has the mouse: moves and the release go to it until the button comes up.
  bool BarMouse = false;
  // Guards UpdateBars against being entered again while it changes the bars.
  bool UpdatingBars = false;
  // The layout EM_FORMATRANGE pages through, kept until a range of nil frees it.
  std::unique_ptr<QTextDocument> PrintDoc;
  // Lines, revision and width belonging to PrintDoc. They are replaced together, and FormatRange
  // lays out anew when the revision or the width differs.
  std::vector<TLine> PrintLines;
  int PrintRevision = -1;
  double PrintWidth = -1;

  // Qt counts a final paragraph separator that cannot be removed. Leaving it out gives the last
  // valid caret position: 0 for an empty document.
  Integer Len() const { return Doc.characterCount() - 1; }

  // Editing, notifications, formats, streams and drawing (below the control's methods).
  bool AskProtected(Integer A, Integer B, UINT Msg, WPARAM W, LPARAM L);
  bool Replace(Integer A, Integer B, const QString& Text, bool User, UINT Msg = 0, WPARAM W = 0, LPARAM L = 0);
  bool InsertDocument(Integer A, Integer B, QTextDocument& From, bool FinalMark, bool User);
  void Changed();
  void SelChanged();
  void RequestResize(bool Always);
  void SetSel(Integer Anchor, Integer Caret);
  void ScrollCaret();
  void ScrollLines(Integer Count);
  // The widest line: what scrolls horizontally when lines do not wrap.
  double ContentWidth() { Layout(); return Doc.idealWidth(); }
  // One step of the horizontal bar's arrows: the default font's average character width.
  Integer CharWidth() const {
    // Measured against the layout's paint device, so that the step has the same scale as the
    // laid-out text.
    QFontMetricsF fm(Def.font(), Doc.documentLayout()->paintDevice());
    return std::max(1, static_cast<Integer>(std::lround(fm.averageCharWidth())));
  }
  QChar At(Integer P) const { return Doc.characterAt(P); }
  Integer NextWord(Integer P) const;
  Integer PrevWord(Integer P) const;
  void KeyDown(TMessage& M);
  void Char(TMessage& M);
  void Mouse(TMessage& M);
  void Drop(Integer At, bool Copy);
  void DragOver(DWORD Keys, TPoint ScreenPt, DWORD& Effect);
  void DropData(const TDataObject& Data, DWORD Keys, TPoint ScreenPt, DWORD& Effect);
  // Repaints only when the position differs, because this is called for each mouse move of a drag.
  // -1 takes the mark away.
  void SetDropCaret(Integer P) {
    if (P == DropCaret) return;
    DropCaret = P;
    Owner->Invalidate();
  }
  Integer CharFromPoint(TPoint P);
  TPoint PointFromChar(Integer P);
  void GetCharFormat(CHARFORMAT2A& F, WPARAM Scope);
  bool SetCharFormat(const CHARFORMAT2A& F, WPARAM Scope);
  void GetParaFormat(PARAFORMAT2& F);
  bool SetParaFormat(const PARAFORMAT2& F);
  LRESULT StreamIn(UINT Kind, EDITSTREAM& Es);
  LRESULT StreamOut(UINT Kind, EDITSTREAM& Es);
  LRESULT FormatRange(bool Render, FORMATRANGE* R);
  Integer Find(WPARAM Flags, const FINDTEXTA& Ft);
  void Copy();
  void Paste();
  void Undo(bool Redo);
  void LoadDocument(const std::function<void()>& Fill);
  void LoadText(const QString& Text);
  void Paint(HDC DC);
  void UpdateBars();
  // Anchor and caret can stand in either order, so the smaller of the two is the start.
  Integer SelStart() const { return std::min(Cur.anchor(), Cur.position()); }
  Integer SelEnd() const { return std::max(Cur.anchor(), Cur.position()); }

  // Text of A .. B with both ends clamped. B is held at A or above, so a reversed range gives an
  // empty string rather than the text between.
  std::string Range(Integer A, Integer B, bool Crlf) const {
    A = std::clamp(A, 0, Len());
    B = std::clamp(B, A, Len());
    if (A == B) return std::string();
    // A cursor can only be made on a non-const document; this one is used for reading alone.
    QTextCursor c(const_cast<QTextDocument*>(&Doc));
    c.setPosition(A);
    c.setPosition(B, QTextCursor::KeepAnchor);
    return Cp1252FromDocText(c.selectedText(), Crlf);
  }

  // Brings wrap mode and text width in line with the control. It returns quickly when the width is
  // unchanged, so the methods that need measurements can call it freely.
  void Layout() {
    double w = -1;
    // At least 1, so that a window too narrow for text is not mistaken for the -1 of lines that do
    // not wrap.
    if (Owner->WordWrap()) w = std::max(1, Owner->FormattingRect().Width());
    if (w != LayoutWidth) {
      LayoutWidth = w;
      QTextOption opt = Doc.defaultTextOption();
      opt.setWrapMode(w > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
      Doc.setDefaultTextOption(opt);
      Doc.setTextWidth(w > 0 ? w : -1);
      LinesValid = false;
    }
  }
  // The way to reach the line list: it lays out first and rebuilds the cache if stale. The
  // reference is to the cache itself, so do not hold on to it, or to an element of it, across an
  // edit or a change of width.
  const std::vector<TLine>& Lines() {
    Layout();
    if (!LinesValid) {
      LineCache = BuildLines(Doc);
      LinesValid = true;
    }
    return LineCache;
  }

  // Links are found anew after every change of the text.
  const std::vector<std::pair<Integer, Integer>>& DetectedLinks() {
    if (LinksValid) return Links;
    // The flag is set before the early return below, so that with detection switched off the empty
    // list counts as found and is not worked out again.
    Links.clear();
    LinksValid = true;
    if (!AutoUrl) return Links;
    // Plain text has one character for each document position, paragraph breaks included, so
    // indexes into it serve as document positions.
    QString t = Doc.toPlainText();
    static const char* const prefixes[] = {"http://", "https://", "mailto:", "www.", "file:"};
    int i = 0, n = static_cast<int>(t.size());
    while (i < n) {
      // A link may begin at the start of the text or after a blank, an opening parenthesis, an
      // angle bracket or a quotation mark. "xwww.a.b" is therefore not a link.
      if (i > 0 && !t[i - 1].isSpace() && t[i - 1] != QChar('(') && t[i - 1] != QChar('<') && t[i - 1] != QChar('"')) {
        ++i;
        continue;
      }
      bool found = false;
      for (const char* p : prefixes) {
        QString ps = QString::fromLatin1(p);
        if (t.mid(i, ps.size()).compare(ps, Qt::CaseInsensitive) == 0 && i + ps.size() < n && !t[i + ps.size()].isSpace()) {
          int e = i + static_cast<int>(ps.size());
          while (e < n && !t[e].isSpace() && t[e] != QChar::ParagraphSeparator && t[e] != QChar::LineSeparator &&
                 t[e] != QChar('>') && t[e] != QChar('"'))
            ++e;
          // A closing punctuation mark ends a sentence rather than the link.
          while (e > i && QStringLiteral(".,;:!?)").contains(t[e - 1])) --e;
          Links.emplace_back(i, e);
          i = e;
          found = true;
          break;
        }
      }
      if (!found) ++i;
    }
    return Links;
  }
  // The end is exclusive: the position just behind a link's last character is outside it.
  bool InLink(Integer P) {
    for (auto& l : DetectedLinks())
      if (P >= l.first && P < l.second) return true;
    return false;
  }

  // The format of the character at P. A paragraph break and an empty paragraph lie in no fragment,
  // so those get the block's own character format.
  QTextCharFormat FormatAt(Integer P) const {
    QTextBlock b = Doc.findBlock(P);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment f = it.fragment();
      if (P >= f.position() && P < f.position() + f.length()) return f.charFormat();
    }
    return b.charFormat();
  }
  // Tells whether changing A .. B touches protected text. An empty range, an insertion, counts
  // only when the characters on both sides are protected, so text can still be typed directly
  // before or after a protected run.
  bool Protected(Integer A, Integer B) const {
    if (A == B) {
      // Typing inside a protected run is a change of it.
      return A > 0 && A < Len() && FormatAt(A - 1).boolProperty(RichEditFormat::Protected) &&
             FormatAt(A).boolProperty(RichEditFormat::Protected);
    }
    // Goes block by block and jumps to the start of the next one; fragments wholly outside the
    // range are passed over.
    for (Integer p = A; p < B;) {
      QTextBlock b = Doc.findBlock(p);
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        QTextFragment f = it.fragment();
        if (f.position() + f.length() <= p || f.position() >= B) continue;
        if (f.charFormat().boolProperty(RichEditFormat::Protected)) return true;
      }
      p = b.position() + b.length();
    }
    return false;
  }
};

// ==== Drops =========================================================================================
namespace {

// The effect of a drop as the control's OLE callback chose it: Ctrl and Shift would link, Ctrl copies,
// otherwise move, taken when the source allows it; else the control's own choice, a move when
// allowed, else a copy. Without embedded objects there is nothing to link to: a link copies.
DWORD DropEffect(DWORD Keys, DWORD Allowed) {
  // With copy and move allowed, Ctrl gives a copy and no key a move. Ctrl and Shift want a link;
  // if the source allows it the result is turned into a copy below, and if not the choice falls to
  // a move.
  const DWORD want = (Keys & MK_CONTROL) ? ((Keys & MK_SHIFT) ? DROPEFFECT_LINK : DROPEFFECT_COPY) : DROPEFFECT_MOVE;
  DWORD e = (Allowed & want)                 ? want
            : (Allowed & DROPEFFECT_MOVE) ? DROPEFFECT_MOVE
            : (Allowed & DROPEFFECT_COPY) ? DROPEFFECT_COPY
                                          : DROPEFFECT_NONE;
  return e == DROPEFFECT_LINK ? DROPEFFECT_COPY : e;
}

// Passes the window layer's drag events on to Impl. Impl owns this object through DropTarget, so
// the plain pointer back remains valid for as long as the object exists.
class TRichDropTarget : public IDropTarget {
 public:
  explicit TRichDropTarget(TCustomRichEdit::Impl* D) : FD(D) {}
  void DragEnter(const TDataObject& Data, DWORD Keys, TPoint Pt, DWORD& Effect) override;
  void DragOver(DWORD Keys, TPoint Pt, DWORD& Effect) override;
  void DragLeave() override;
  void Drop(const TDataObject& Data, DWORD Keys, TPoint Pt, DWORD& Effect) override;

 private:
  TCustomRichEdit::Impl* FD;
};

}  // namespace

// ==== Attributes ===================================================================================
TTextAttributes::TTextAttributes(TCustomRichEdit* AOwner, TAttributeType AttributeType)
    : FRichEdit(AOwner), FType(AttributeType) {}

// Starts from a fresh structure, because the handler looks at cbSize and writes nothing when it
// matches neither known layout. For a mixed selection the values are those of its first run, and
// dwMask names the properties that are the same all through.
void TTextAttributes::GetAttributes(CHARFORMAT2A& F) const {
  F = CHARFORMAT2A();
  FRichEdit->Perform(EM_GETCHARFORMAT, FType == atSelected ? SCF_SELECTION : SCF_DEFAULT, reinterpret_cast<LPARAM>(&F));
}
void TTextAttributes::SetAttributes(CHARFORMAT2A& F) {
  FRichEdit->Perform(EM_SETCHARFORMAT, FType == atSelected ? SCF_SELECTION : SCF_DEFAULT, reinterpret_cast<LPARAM>(&F));
}

namespace {
// Reads all attributes at once; the getters below each pick their field out of the result.
CHARFORMAT2A CharOf(const TTextAttributes* A) {
  CHARFORMAT2A f;
  A->GetAttributes(f);
  return f;
}
// Changes only the properties named by Mask. What Fill leaves alone under a mask bit is applied
// too, as its initial value, which is how an effect that is not set gets switched off.
void SetOne(TTextAttributes* A, DWORD Mask, const std::function<void(CHARFORMAT2A&)>& Fill) {
  CHARFORMAT2A f;
  f.dwMask = Mask;
  Fill(f);
  A->SetAttributes(f);
}
}  // namespace

std::string TTextAttributes::Name() const {
  CHARFORMAT2A f = CharOf(this);
  return f.szFaceName;
}
void TTextAttributes::SetName(const std::string& V) {
  // Pitch travels under the same mask bit as the face, so a new name also resets the pitch to the
  // default.
  SetOne(this, CFM_FACE, [&](CHARFORMAT2A& f) {
    std::strncpy(f.szFaceName, V.c_str(), sizeof(f.szFaceName) - 1);
    f.bPitchAndFamily = static_cast<Byte>(0);
  });
}
Integer TTextAttributes::Size() const {
  CHARFORMAT2A f = CharOf(this);
  // Twips to whole points, cutting off fractions: 210 gives 10.
  return f.yHeight / 20;
}
void TTextAttributes::SetSize(Integer V) { SetOne(this, CFM_SIZE, [&](CHARFORMAT2A& f) { f.yHeight = V * 20; }); }
// Points to pixels at the screen's resolution: at 96 pixels an inch, 12 points are 16 pixels. The
// value is positive, unlike the negative heights of a logical font.
Integer TTextAttributes::Height() const { return MulDiv(Size(), ScreenPixelsPerInch, 72); }
void TTextAttributes::SetHeight(Integer V) { SetSize(MulDiv(V, 72, ScreenPixelsPerInch)); }
TFontStyles TTextAttributes::Style() const {
  CHARFORMAT2A f = CharOf(this);
  TFontStyles s;
  if (f.dwEffects & CFE_BOLD) s.Include(fsBold);
  if (f.dwEffects & CFE_ITALIC) s.Include(fsItalic);
  if (f.dwEffects & CFE_UNDERLINE) s.Include(fsUnderline);
  if (f.dwEffects & CFE_STRIKEOUT) s.Include(fsStrikeOut);
  return s;
}
void TTextAttributes::SetStyle(TFontStyles V) {
  // All four bits are in the mask, so a style missing from V is taken away and not merely left as
  // it was.
  SetOne(this, CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT, [&](CHARFORMAT2A& f) {
    if (V.Contains(fsBold)) f.dwEffects |= CFE_BOLD;
    if (V.Contains(fsItalic)) f.dwEffects |= CFE_ITALIC;
    if (V.Contains(fsUnderline)) f.dwEffects |= CFE_UNDERLINE;
    if (V.Contains(fsStrikeOut)) f.dwEffects |= CFE_STRIKEOUT;
  });
}
TColor TTextAttributes::Color() const {
  CHARFORMAT2A f = CharOf(this);
  // Automatic colour reads as clWindowText, and SetColor turns clWindowText back into automatic.
  // Such text thus keeps following the colour used for the enabled or disabled control.
  return (f.dwEffects & CFE_AUTOCOLOR) ? clWindowText : static_cast<TColor>(f.crTextColor);
}
void TTextAttributes::SetColor(TColor V) {
  SetOne(this, CFM_COLOR, [&](CHARFORMAT2A& f) {
    if (V == clWindowText) f.dwEffects = CFE_AUTOCOLOR;
    else f.crTextColor = ColorToRGB(V);
  });
}
TFontCharset TTextAttributes::Charset() const {
  CHARFORMAT2A f = CharOf(this);
  return f.bCharSet;
}
void TTextAttributes::SetCharset(TFontCharset V) { SetOne(this, CFM_CHARSET, [&](CHARFORMAT2A& f) { f.bCharSet = V; }); }
TFontPitch TTextAttributes::Pitch() const {
  CHARFORMAT2A f = CharOf(this);
  // The low two bits hold the pitch; the rest of the byte is the font family and plays no part
  // here.
  switch (f.bPitchAndFamily & 3) {
    case 1: return fpFixed;
    case 2: return fpVariable;
    default: return fpDefault;
  }
}
void TTextAttributes::SetPitch(TFontPitch V) {
  // The pitch travels with the face.
  std::string face = Name();
  SetOne(this, CFM_FACE, [&](CHARFORMAT2A& f) {
    std::strncpy(f.szFaceName, face.c_str(), sizeof(f.szFaceName) - 1);
    f.bPitchAndFamily = static_cast<Byte>(V == fpFixed ? 1 : V == fpVariable ? 2 : 0);
  });
}
bool TTextAttributes::Protected() const {
  CHARFORMAT2A f = CharOf(this);
  return (f.dwEffects & CFE_PROTECTED) != 0;
}
void TTextAttributes::SetProtected(bool V) {
  SetOne(this, CFM_PROTECTED, [&](CHARFORMAT2A& f) { f.dwEffects = V ? CFE_PROTECTED : 0; });
}
// The bits still set in the mask after a read are the properties that do not vary within the
// selection. GetCharFormat clears the bit of a property as soon as one run differs from the first.
TConsistentAttributes TTextAttributes::ConsistentAttributes() const {
  CHARFORMAT2A f = CharOf(this);
  TConsistentAttributes r;
  if (f.dwMask & CFM_BOLD) r.Include(caBold);
  if (f.dwMask & CFM_COLOR) r.Include(caColor);
  if (f.dwMask & CFM_FACE) r.Include(caFace);
  if (f.dwMask & CFM_ITALIC) r.Include(caItalic);
  if (f.dwMask & CFM_SIZE) r.Include(caSize);
  if (f.dwMask & CFM_STRIKEOUT) r.Include(caStrikeOut);
  if (f.dwMask & CFM_UNDERLINE) r.Include(caUnderline);
  if (f.dwMask & CFM_PROTECTED) r.Include(caProtected);
  return r;
}
void TTextAttributes::Assign(TPersistent* Source) {
  if (auto* font = dynamic_cast<TFont*>(Source)) {
    CHARFORMAT2A f;
    // Protection is not in the mask: taking over a font leaves protected text protected.
    f.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_CHARSET | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
    f.yHeight = font->Size() * 20;
    if (font->Color() == clWindowText) f.dwEffects |= CFE_AUTOCOLOR;
    else f.crTextColor = ColorToRGB(font->Color());
    TFontStyles s = font->Style();
    if (s.Contains(fsBold)) f.dwEffects |= CFE_BOLD;
    if (s.Contains(fsItalic)) f.dwEffects |= CFE_ITALIC;
    if (s.Contains(fsUnderline)) f.dwEffects |= CFE_UNDERLINE;
    if (s.Contains(fsStrikeOut)) f.dwEffects |= CFE_STRIKEOUT;
    std::strncpy(f.szFaceName, font->Name().c_str(), sizeof(f.szFaceName) - 1);
    f.bCharSet = font->Charset();
    f.bPitchAndFamily = static_cast<Byte>(font->Pitch() == fpFixed ? 1 : font->Pitch() == fpVariable ? 2 : 0);
    SetAttributes(f);
    return;
  }
  if (auto* a = dynamic_cast<TTextAttributes*>(Source)) {
    CHARFORMAT2A f;
    a->GetAttributes(f);
    // The mask comes from the read, so properties that vary within the source's selection are not
    // copied and keep their values here.
    SetAttributes(f);
    return;
  }
  TPersistent::Assign(Source);
}

TParaAttributes::TParaAttributes(TCustomRichEdit* AOwner) : FRichEdit(AOwner) {}
// Like its counterpart for characters: fresh structure, then one message. Values come from the
// first selected paragraph.
void TParaAttributes::GetAttributes(PARAFORMAT2& F) const {
  F = PARAFORMAT2();
  FRichEdit->Perform(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&F));
}
void TParaAttributes::SetAttributes(PARAFORMAT2& F) {
  FRichEdit->Perform(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&F));
}

namespace {
PARAFORMAT2 ParaOf(const TParaAttributes* A) {
  PARAFORMAT2 f;
  A->GetAttributes(f);
  return f;
}
// Sets the fields Fill writes, named by Mask.
void SetPara(TParaAttributes* A, DWORD Mask, const std::function<void(PARAFORMAT2&)>& Fill) {
  // The mask restricts the change to the named fields, so the other paragraph settings survive.
  PARAFORMAT2 f;
  f.dwMask = Mask;
  Fill(f);
  A->SetAttributes(f);
}
}  // namespace

TAlignment TParaAttributes::Alignment() const {
  Word a = ParaOf(this).wAlignment;
  // Justified paragraphs read as left-aligned, there being no value for them among the three
  // returned here.
  return a == PFA_RIGHT ? taRightJustify : a == PFA_CENTER ? taCenter : taLeftJustify;
}
void TParaAttributes::SetAlignment(TAlignment V) {
  SetPara(this, PFM_ALIGNMENT, [&](PARAFORMAT2& f) {
    f.wAlignment = V == taRightJustify ? PFA_RIGHT : V == taCenter ? PFA_CENTER : PFA_LEFT;
  });
}
// Paragraph distances are twips in the document and whole points in these properties, hence the
// factor of 20 both ways.
Integer TParaAttributes::FirstIndent() const { return ParaOf(this).dxStartIndent / 20; }
void TParaAttributes::SetFirstIndent(Integer V) {
  SetPara(this, PFM_STARTINDENT, [&](PARAFORMAT2& f) { f.dxStartIndent = V * 20; });
}
// This is the offset of the further lines from the first one, not a distance from the margin. With
// a first indent of 10 and a left indent of 20, wrapped lines start at 30 points.
Integer TParaAttributes::LeftIndent() const { return ParaOf(this).dxOffset / 20; }
void TParaAttributes::SetLeftIndent(Integer V) {
  SetPara(this, PFM_OFFSET, [&](PARAFORMAT2& f) { f.dxOffset = V * 20; });
}
Integer TParaAttributes::RightIndent() const { return ParaOf(this).dxRightIndent / 20; }
void TParaAttributes::SetRightIndent(Integer V) {
  SetPara(this, PFM_RIGHTINDENT, [&](PARAFORMAT2& f) { f.dxRightIndent = V * 20; });
}
TNumberingStyle TParaAttributes::Numbering() const {
  return ParaOf(this).wNumbering == PFN_BULLET ? nsBullet : nsNone;
}
void TParaAttributes::SetNumbering(TNumberingStyle V) {
  SetPara(this, PFM_NUMBERING, [&](PARAFORMAT2& f) { f.wNumbering = V == nsBullet ? PFN_BULLET : 0; });
}
Integer TParaAttributes::Tab(Byte Index) const {
  // Stops not in use read as 0, as does an index beyond the table.
  return Index < MAX_TAB_STOPS ? ParaOf(this).rgxTabs[Index] / 20 : 0;
}
void TParaAttributes::SetTab(Byte Index, Integer V) {
  if (Index >= MAX_TAB_STOPS) return;
  // Reads the present stops first, since the message replaces the whole list.
  PARAFORMAT2 f = ParaOf(this);
  f.dwMask = PFM_TABSTOPS;
  f.rgxTabs[Index] = V * 20;
  // Setting a stop past the end lengthens the list. With one stop in use, setting index 3 makes
  // the count 4, and the two in between are 0 because the read fills unused entries with zero.
  if (f.cTabCount <= Index) f.cTabCount = static_cast<SmallInt>(Index + 1);
  SetAttributes(f);
}
Integer TParaAttributes::TabCount() const { return ParaOf(this).cTabCount; }
void TParaAttributes::SetTabCount(Integer V) {
  PARAFORMAT2 f = ParaOf(this);
  f.dwMask = PFM_TABSTOPS;
  // Clamped to the table's size; added entries start at 0 and dropped ones are lost.
  f.cTabCount = static_cast<SmallInt>(std::clamp(V, 0, MAX_TAB_STOPS));
  SetAttributes(f);
}
void TParaAttributes::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TParaAttributes*>(Source)) {
    PARAFORMAT2 f;
    p->GetAttributes(f);
    // The mask from the read is replaced, so settings that vary in the source are copied with the
    // value of its first paragraph. The relative-indent bit is left out because the indent read is
    // an absolute one.
    f.dwMask = PFM_ALL & ~PFM_OFFSETINDENT;
    SetAttributes(f);
    return;
  }
  TPersistent::Assign(Source);
}

// ==== The line view ===================================================================================
namespace {
// Presents the control's text as a list of lines without keeping a copy: each call turns into
// messages. The indexes are those of laid-out lines, so with word wrap on a long paragraph takes
// several, and resizing the control can change the count. Put, Insert and Delete move the
// selection, as they work by selecting and replacing.
class TRichEditStrings : public TStrings {
 public:
  explicit TRichEditStrings(TCustomRichEdit* R) : FRichEdit(R) {}
  Integer Count() const override {
    Integer n = static_cast<Integer>(FRichEdit->Perform(EM_GETLINECOUNT));
    // An empty last line is not counted: "a" followed by a break has two laid-out lines but counts
    // 1, and an empty control counts 0. EM_LINELENGTH wants a character position, which is why the
    // line index is converted first.
    if (n > 0 && FRichEdit->Perform(EM_LINELENGTH, FRichEdit->Perform(EM_LINEINDEX, n - 1)) == 0) --n;
    return n;
  }
  std::string Get(Integer Index) const override {
    // EM_GETLINE expects the buffer's size in its first two bytes. A line longer than 4095
    // characters comes back cut, one byte being needed for the terminating zero.
    char text[4096];
    *reinterpret_cast<Word*>(text) = sizeof(text);
    Integer l = static_cast<Integer>(FRichEdit->Perform(EM_GETLINE, Index, reinterpret_cast<LPARAM>(text)));
    // Takes off the break that EM_GETLINE appends to a paragraph's last line.
    if (l >= 2 && text[l - 2] == '\r' && text[l - 1] == '\n') l -= 2;
    else if (l >= 1 && text[l - 1] == '\r') l -= 1;
    return std::string(text, static_cast<size_t>(std::max(l, 0)));
  }
  void Put(Integer Index, const std::string& S) override {
    if (Index < 0) return;
    LRESULT start = FRichEdit->Perform(EM_LINEINDEX, Index);
    if (start == -1) return;
    // The length leaves out the break, so the line stays separated from the next one. An index
    // past the end has already returned without doing anything.
    CHARRANGE r{static_cast<Integer>(start), static_cast<Integer>(start + FRichEdit->Perform(EM_LINELENGTH, start))};
    FRichEdit->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    FRichEdit->Perform(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(S.c_str()));
  }
  void Insert(Integer Index, const std::string& S) override {
    if (Index < 0) return;
    // If a line with this index exists, the new text goes in front of it with its own break. If
    // not, the text may still go directly behind the last line, and the break comes first.
    LRESULT at = FRichEdit->Perform(EM_LINEINDEX, Index);
    std::string text;
    if (at >= 0) {
      text = S + "\r\n";
    } else {
      at = FRichEdit->Perform(EM_LINEINDEX, Index - 1);
      if (at < 0) return;
      LRESULT len = FRichEdit->Perform(EM_LINELENGTH, at);
      // An empty last line is one that Count leaves out, so an index after it is already beyond
      // the end of the list and nothing is inserted.
      if (len == 0) return;
      at += len;
      text = "\r\n" + S;
    }
    CHARRANGE r{static_cast<Integer>(at), static_cast<Integer>(at)};
    FRichEdit->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    FRichEdit->Perform(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  void Delete(Integer Index) override {
    LRESULT start = FRichEdit->Perform(EM_LINEINDEX, Index);
    if (start == -1) return;
    // Selecting up to the next line's start takes the break along. The last line has no successor,
    // so only its characters are removed and the break before it stays.
    LRESULT end = FRichEdit->Perform(EM_LINEINDEX, Index + 1);
    if (end == -1) end = start + FRichEdit->Perform(EM_LINELENGTH, start);
    CHARRANGE r{static_cast<Integer>(start), static_cast<Integer>(end)};
    FRichEdit->Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    FRichEdit->Perform(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(""));
  }
  void Clear() override { FRichEdit->Clear(); }

  // RTF, or text when the control says PlainText; an RTF load that fails is read again as text.
  void LoadFromStream(TStream* Stream) override {
    // Remembered so that data which turn out not to be RTF can be read again from the same place.
    Int64 pos = Stream->Position();
    UINT kind = FRichEdit->PlainText ? SF_TEXT : SF_RTF;
    EDITSTREAM es;
    es.dwCookie = reinterpret_cast<uintptr_t>(Stream);
    es.pfnCallback = &StreamIn;
    FRichEdit->Perform(EM_STREAMIN, kind, reinterpret_cast<LPARAM>(&es));
    if (kind == SF_RTF && es.dwError != 0) {
      Stream->SetPosition(pos);
      // The error of the first attempt has to go, or the check after the second one would still
      // see it.
      es.dwError = 0;
      FRichEdit->Perform(EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&es));
      if (es.dwError != 0) throw EOutOfResources("Failed to Load Stream");
    }
  }
  void SaveToStream(TStream* Stream) const override {
    EDITSTREAM es;
    es.dwCookie = reinterpret_cast<uintptr_t>(Stream);
    es.pfnCallback = &StreamOut;
    FRichEdit->Perform(EM_STREAMOUT, FRichEdit->PlainText ? SF_TEXT : SF_RTF, reinterpret_cast<LPARAM>(&es));
    if (es.dwError != 0) throw EOutOfResources("Failed to Save Stream");
  }

 protected:
  void SetUpdateState(bool Updating) override {
    // Drawing is held back only for a control that is showing. The end of the update repaints and
    // announces the text change once for the whole batch.
    if (FRichEdit->Showing()) FRichEdit->Perform(WM_SETREDRAW, Updating ? 0 : 1);
    if (!Updating) {
      FRichEdit->Refresh();
      FRichEdit->Perform(CM_TEXTCHANGED);
    }
  }

 private:
  // Bridges the stream classes to the callback protocol, which reports failure by a nonzero
  // result. Exceptions of the framework's type are turned into 1, which ends the transfer;
  // LoadFromStream then raises its own exception.
  static DWORD StreamIn(uintptr_t Cookie, Byte* Buffer, Integer Count, Integer* Done) {
    try {
      *Done = reinterpret_cast<TStream*>(Cookie)->Read(Buffer, Count);
      return 0;
    } catch (const Exception&) {
      *Done = 0;
      return 1;
    }
  }
  // The writing counterpart: a write that throws is reported as nothing done with error 1.
  static DWORD StreamOut(uintptr_t Cookie, Byte* Buffer, Integer Count, Integer* Done) {
    try {
      *Done = reinterpret_cast<TStream*>(Cookie)->Write(Buffer, Count);
      return 0;
    } catch (const Exception&) {
      *Done = 0;
      return 1;
    }
  }
  TCustomRichEdit* FRichEdit;
};
}  // namespace

// ==== Drawing ========================================================================================
namespace {

// Where and how DrawLine draws, which lets the same code serve the window and a printed page. The
// window uses scale 1 and an origin shifted by the scroll position; a page uses the ratio of
// printer to screen resolution and starts at the page's first line.
struct TDrawSpec {
  double ScaleX = 1, ScaleY = 1;  // device pixels per layout pixel
  double OX = 0, OY = 0; // device position of layout point (0, Y0)
  double Y0 = 0;
  Integer SelA = 0, SelB = 0;  // selection drawn highlighted (empty: none)
  Integer From = 0, Limit = 0x7FFFFFFF;  // only the characters From .. Limit are drawn
  COLORREF AutoColor = 0;
  // Borrowed from the link cache and read only while drawing. Null means that links are not
  // marked.
  const std::vector<std::pair<Integer, Integer>>* Links = nullptr;
};

// Creates each distinct font once per drawing pass and owns the handles. The destructor puts the
// context's first font back before deleting, because a font must not be deleted while selected. An
// instance must therefore end while its context is still valid, and before that context is
// restored.
class TFontCache {
 public:
  explicit TFontCache(HDC Dc) : FDc(Dc) {}
  ~TFontCache() {
    if (FOld) SelectObject(FDc, FOld);
    for (auto& f : FFonts) DeleteObject(f.second);
  }
  void Select(const TLogFont& lf) {
    // The structure's bytes are the key. A difference in bytes that carry no meaning would merely
    // cost one more font.
    std::string key(reinterpret_cast<const char*>(&lf), sizeof(lf));
    auto it = FFonts.find(key);
    HFONT f;
    if (it == FFonts.end()) {
      f = CreateFontIndirect(lf);
      FFonts.emplace(key, f);
    } else {
      f = it->second;
    }
    HGDIOBJ old = SelectObject(FDc, f);
    // Only the first replaced font is remembered; later ones are from this cache.
    if (!FOld) FOld = old;
  }

 private:
  HDC FDc;
  HGDIOBJ FOld = nullptr;
  std::map<std::string, HFONT> FFonts;
};

void FillDev(HDC Dc, const TRect& R, COLORREF C) {
  HBRUSH b = CreateSolidBrush(C);
  FillRect(Dc, R, b);
  DeleteObject(b);
}

// Builds the logical font for a run. The height is negative, which asks for a character height
// rather than a cell height: 200 twips at 96 pixels an inch and scale 1 are 13.3, giving -13, and
// scale 2 gives -27. At least 1 is used, since 0 would select a default size.
TLogFont LogFontOf(const TCharProps& P, double Scale, bool Underline) {
  TLogFont lf;
  lf.lfHeight = -std::max(1, static_cast<Integer>(std::lround(P.Twips / 20.0 * ScreenPixelsPerInch / 72.0 * Scale)));
  lf.lfWeight = P.Bold ? 700 : 400;
  lf.lfItalic = P.Italic ? 1 : 0;
  lf.lfUnderline = P.Underline || Underline ? 1 : 0;
  lf.lfStrikeOut = P.Strike ? 1 : 0;
  lf.lfCharSet = static_cast<Byte>(P.Charset);
  lf.lfPitchAndFamily = static_cast<Byte>(P.PitchFamily);
  std::strncpy(lf.lfFaceName, P.Face.c_str(), LF_FACESIZE - 1);
  return lf;
}

// Little-endian read. Going through Byte keeps values from 0x80 up from being extended with their
// sign. The caller has to make sure that the bytes exist.
Integer Le16(const QByteArray& B, int At) {
  return static_cast<Byte>(B[At]) | (static_cast<Byte>(B[At + 1]) << 8);
}
Integer Le32(const QByteArray& B, int At) { return Le16(B, At) | (Le16(B, At + 2) << 16); }

// A picture or kept object in R (device coordinates): PNG and JPEG through an image, a DIB through
// StretchDIBits when its bytes hold every row, metafiles through their players, anything else (and
// a metafile that is not one) as a frame.
void DrawItem(HDC Dc, const QTextCharFormat& F, const TRect& R) {
  const QByteArray data = F.property(ItemPictureData).toByteArray();
  const int kind = F.intProperty(ItemPictureFormat);
  if (kind == PictureFormatWmf || kind == PictureFormatEmf) {
    const auto* bytes = reinterpret_cast<const Byte*>(data.constData());
    const size_t size = static_cast<size_t>(data.size());
    // A player that returns false leaves the item to the frame at the end.
    if (kind == PictureFormatWmf ? PlayWindowsMetafile(Dc, bytes, size, R) : PlayEnhancedMetafile(Dc, bytes, size, R))
      return;
  } else if (kind == PictureFormatPng || kind == PictureFormatJpeg) {
    QImage img;
    if (img.loadFromData(data)) {
      DrawQImage(Dc, R, img, SRCCOPY);
      return;
    }
  } else if (kind == PictureFormatDib && data.size() >= 12) {
    Integer header = Le32(data, 0);
    Integer bits = 0, table = 0, w = 0, h = 0;
    // The two kinds of header differ in their fields: the 12-byte one has 16-bit sizes and colour
    // entries of 3 bytes, the longer ones 32-bit sizes and entries of 4. With 8 bits a pixel the
    // short form has a table of 256 * 3 = 768 bytes.
    if (header == 12) {
      w = Le16(data, 4);
      h = Le16(data, 6);
      bits = Le16(data, 10);
      table = (bits <= 8 ? 1 << bits : 0) * 3;
    } else if (header >= 40 && data.size() >= 40) {
      w = Le32(data, 4);
      // A negative height marks an image stored from the top row down; the size needed here is its
      // absolute value.
      h = std::abs(Le32(data, 8));
      bits = Le16(data, 14);
      Integer used = Le32(data, 32);
      // With 8 bits a pixel, 16 used colours take 64 bytes, and a count of 0 means the full 256,
      // so 1024. A 40-byte header with bit fields is followed by three masks, 12 bytes more,
      // before the pixels.
      table = (used > 0 && used <= 256 ? used : bits <= 8 ? 1 << bits : 0) * 4 + (Le32(data, 16) == BI_BITFIELDS && header == 40 ? 12 : 0);
    }
    Integer rows = header > 0 && header <= data.size() ? DibImageBytes(data.constData()) : 0;
    // Header, table and rows must all lie within the data before the pixels are handed over. The
    // sum is made in 64 bits because its terms come from the data.
    if (rows > 0 && w > 0 && h > 0 && static_cast<qint64>(header) + table + rows <= data.size()) {
      StretchDIBits(Dc, R.Left, R.Top, R.Width(), R.Height(), 0, 0, w, h, data.constData() + header + table,
                    data.constData(), DIB_RGB_COLORS, SRCCOPY);
      return;
    }
  }
  // Reached when no branch above could draw the item: its place is outlined in grey so that it
  // remains visible.
  HBRUSH b = CreateSolidBrush(ColorToRGB(clGrayText));
  FrameRect(Dc, R, b);
  DeleteObject(b);
}

// Draws one entry of a line list: the bullet if it is a paragraph's first line, then the text
// fragment by fragment. Each fragment is cut into pieces that have one background and one colour,
// and each piece is placed at the x the layout gives for it. Rounding differences between GDI and
// Qt widths thus do not add up along the line. L must come from a list built on D, as it names its
// line by block and line number.
void DrawLine(HDC Dc, QTextDocument& D, const TLine& L, const QTextCharFormat& Def, const TDrawSpec& S,
              TFontCache& Fonts) {
  QTextBlock b = D.findBlockByNumber(L.BlockNumber);
  QTextLayout* tl = b.layout();
  if (!tl || tl->lineCount() <= L.LineNumber) return;
  QTextLine ql = tl->lineAt(L.LineNumber);
  QRectF br = D.documentLayout()->blockBoundingRect(b);
  const Integer bpos = b.position();
  // Layout to device coordinates. A line's x counts from its block's left edge, and Y0 is the
  // layout height that falls on OY: the scroll position or the top of the page.
  auto devX = [&](double x) { return static_cast<Integer>(std::lround(S.OX + (br.left() + x) * S.ScaleX)); };
  auto devY = [&](double y) { return static_cast<Integer>(std::lround(S.OY + (y - S.Y0) * S.ScaleY)); };
  const double top = br.top() + ql.y(), bottom = top + ql.height(), baseline = top + ql.ascent();
  SetBkMode(Dc, TRANSPARENT);
  // Aligned on the baseline, so runs of different sizes in one line stand on the same height.
  SetTextAlign(Dc, TA_BASELINE | TA_LEFT);

  if (L.LineNumber == 0 && b.blockFormat().boolProperty(Bullet) && bpos < S.Limit) {
    // The bullet takes the format of the paragraph's first text, or that of the block when the
    // paragraph is empty.
    TCharProps p = PropsOf(Def, b.begin().atEnd() ? b.charFormat() : b.begin().fragment().charFormat());
    Fonts.Select(LogFontOf(p, S.ScaleY, false));
    ::SetTextColor(Dc, p.AutoColor ? S.AutoColor : p.Color);
    double x = std::max(0, b.blockFormat().intProperty(StartIndent)) / static_cast<double>(TwipsPerPixel);
    TextOut(Dc, devX(x), devY(baseline), "\x95");
  }

  const Integer lineEnd = std::min(L.Start + L.Length, S.Limit);
  const QString text = b.text();
  const bool justified = (b.blockFormat().alignment() & Qt::AlignJustify) != 0;
  for (auto it = b.begin(); !it.atEnd(); ++it) {
    QTextFragment f = it.fragment();
    // Keeps the part of the fragment that lies on this line and within the range to draw. The
    // range matters in printing, where a page may start or stop inside a line.
    Integer fa = std::max<Integer>({f.position(), L.Start, S.From});
    Integer fb = std::min<Integer>(f.position() + f.length(), lineEnd);
    if (fa >= fb) continue;
    TCharProps p = PropsOf(Def, f.charFormat());
    // Cut the run where the selection or a link starts or ends, and around characters not drawn.
    std::vector<Integer> cuts{fa, fb};
    for (Integer c : {S.SelA, S.SelB})
      if (c > fa && c < fb) cuts.push_back(c);
    if (S.Links)
      for (auto& l : *S.Links)
        for (Integer c : {l.first, l.second})
          if (c > fa && c < fb) cuts.push_back(c);
    // Tabs, line separators and objects become pieces of their own, because they are not drawn as
    // text and what follows them starts at a position of its own.
    for (Integer i = fa; i < fb; ++i) {
      QChar ch = text[i - bpos];
      // A justified line widens its blanks: each word is drawn where the layout placed it.
      if (ch == QChar('\t') || ch == QChar::LineSeparator || ch == QChar::ObjectReplacementCharacter ||
          (justified && ch == QChar(' '))) {
        cuts.push_back(i);
        cuts.push_back(i + 1);
      }
    }
    // Sorted and freed of duplicates, as the same boundary can come from several sources. A run 0
    // .. 10 with 3 .. 6 selected gives 0, 3, 6, 10 and so three pieces.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    for (size_t k = 0; k + 1 < cuts.size(); ++k) {
      Integer a = cuts[k], e = cuts[k + 1];
      double x1 = ql.cursorToX(a - bpos), x2 = ql.cursorToX(e - bpos);
      // Since the run was cut at both ends of the selection, a piece lies either wholly inside it
      // or wholly outside.
      bool selected = a >= S.SelA && e <= S.SelB && S.SelA < S.SelB;
      bool link = false;
      if (S.Links)
        for (auto& l : *S.Links)
          if (a >= l.first && a < l.second) link = true;
      TRect cell = Rect(devX(x1), devY(top), devX(x2), devY(bottom));
      // The highlight covers a run's own background. It is filled before the checks below, so tabs
      // and blanks inside a selection show as selected too.
      if (selected) FillDev(Dc, cell, ColorToRGB(clHighlight));
      else if (!p.AutoBack) FillDev(Dc, cell, p.Back);
      QString piece = text.mid(a - bpos, e - a);
      QChar c0 = piece.isEmpty() ? QChar() : piece[0];
      if (c0 == QChar::ObjectReplacementCharacter) {
        QTextCharFormat cf = f.charFormat();
        // Objects stand on the baseline and reach up by their height; one that is not an image is
        // given 16 layout pixels.
        double h = cf.isImageFormat() ? cf.toImageFormat().height() : 16;
        DrawItem(Dc, cf, Rect(devX(x1), devY(baseline - h), devX(x2), devY(baseline)));
        continue;
      }
      if (piece.isEmpty() || c0 == QChar('\t') || c0 == QChar::LineSeparator || c0 == QChar::ObjectReplacementCharacter)
        continue;
      Fonts.Select(LogFontOf(p, S.ScaleY, link));
      // The first that applies wins: selection, link, automatic colour, the run's own. A COLORREF
      // keeps blue in its third byte, so 0xFF0000 is blue.
      COLORREF color = selected ? ColorToRGB(clHighlightText) : link ? 0xFF0000 : p.AutoColor ? S.AutoColor : p.Color;
      ::SetTextColor(Dc, color);
      // A positive offset raises the text, while device y grows downwards; hence the subtraction.
      double y = baseline - p.YOffset / static_cast<double>(TwipsPerPixel);
      TextOut(Dc, devX(x1), devY(y), Cp1252FromQString(piece));
    }
  }
}

}  // namespace

// ==== The control ====================================================================================
TCustomRichEdit::TCustomRichEdit(TComponent* AOwner)
    : TWinControl(AOwner),
      FDoc(std::make_unique<Impl>(this)),
      FSelAttributes(std::make_unique<TTextAttributes>(this, atSelected)),
      FDefAttributes(std::make_unique<TTextAttributes>(this, atDefaultText)),
      FParagraph(std::make_unique<TParaAttributes>(this)) {
  // Made once Impl exists, as the target keeps a pointer to it. It is registered with the window
  // later, in CreateWnd.
  FDoc->DropTarget = std::make_unique<TRichDropTarget>(FDoc.get());
  ControlStyle = {csCaptureMouse, csClickEvents, csSetCaption, csDoubleClicks};
  SetTabStop(true);
  SetColor(clWindow);
  SetBounds(0, 0, 185, 89);
  SetCursor(crIBeam);
  // Brings the control's font into the document's default format. It goes through a message to
  // DefaultHandler, so FDoc and FDefAttributes must have been created before.
  FDefAttributes->Assign(Font());
}

TCustomRichEdit::~TCustomRichEdit() {
  // The registration refers to the drop target that Impl owns, so it is withdrawn while both still
  // exist.
  if (HandleAllocated()) RevokeDragDrop(Handle());
  // Going while the clipboard holds what this control copied: the owner decides whether it stays.
  if (FDoc->ClipSequence != 0 && GetClipboardSequenceNumber() == FDoc->ClipSequence) {
    ENSAVECLIPBOARD n;
    n.nmhdr.hwndFrom = HandleAllocated() ? Handle() : nullptr;
    n.nmhdr.code = EN_SAVECLIPBOARD;
    n.cObjectCount = FDoc->ClipObjects;
    n.cch = FDoc->ClipChars;
    try {
      // A nonzero answer means that the contents are not to be kept; CNNotify gives it when
      // SaveClipboard returns false.
      if (Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&n)) != 0 && OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
      }
    } catch (...) {
      HandleLoopException();  // a destructor lets nothing out
    }
  }
}

TStrings* TCustomRichEdit::Lines() const {
  // Created on first use and owned by the control. The view needs a non-const control because it
  // edits through it.
  if (!FLines) FLines = std::make_unique<TRichEditStrings>(const_cast<TCustomRichEdit*>(this));
  return FLines.get();
}

void TCustomRichEdit::CreateParams(TCreateParams& P) {
  // The base class fills in the common parameters first; the bits below are added to them.
  // Properties that appear here as style bits take effect on the window only when it is created,
  // which is why their setters recreate it.
  TWinControl::CreateParams(P);
  P.Style |= ES_MULTILINE | ES_AUTOVSCROLL;
  if (WantReturns) P.Style |= ES_WANTRETURN;
  if (!FWordWrap) P.Style |= ES_AUTOHSCROLL;
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) P.Style |= WS_VSCROLL;
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) P.Style |= WS_HSCROLL;
  if (FBorderStyle == bsSingle) {
    if (Ctl3D) P.ExStyle |= WS_EX_CLIENTEDGE;
    else P.Style |= WS_BORDER;
  }
  if (FReadOnly) P.Style |= ES_READONLY;
  if (!FHideSelection) P.Style |= ES_NOHIDESEL;
  if (!HideScrollBars) P.Style |= ES_DISABLENOSCROLL;
}

void TCustomRichEdit::CreateWnd() {
  // The window must exist before the rest. All of this runs again whenever the window is
  // recreated, so the event mask goes back to these four bits; link notifications have to be asked
  // for again after that.
  TWinControl::CreateWnd();
  Perform(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE | ENM_REQUESTRESIZE | ENM_PROTECTED);
  Perform(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Color())));
  FDoc->UpdateBars();
  // Text dragged in from other programs drops here (the registration ends with the window).
  RegisterDragDrop(Handle(), FDoc->DropTarget.get());
}

void TCustomRichEdit::SetParent(TWinControl* AParent) {
  // The window goes with its old parent and its text with it: the control starts empty.
  bool clear = HandleAllocated() && Parent() && AParent != Parent();
  // Whether to clear was decided before this call, because it changes Parent().
  TWinControl::SetParent(AParent);
  if (clear) {
    FDoc->Doc.clear();
    // A new cursor at the start drops the old selection and any pending format along with the
    // text. The undo history goes too, so the old text cannot be brought back.
    FDoc->Cur = QTextCursor(&FDoc->Doc);
    FDoc->Doc.clearUndoRedoStacks();
    FDoc->LinksValid = false;
  }
}

void TCustomRichEdit::SetHideSelection(bool V) {
  FHideSelection = V;
  Invalidate();
}
void TCustomRichEdit::SetWordWrap(bool V) {
  if (V == FWordWrap) return;
  FWordWrap = V;
  // Forces the next Layout call to run, even if the new width should equal the last one.
  FDoc->LayoutWidth = -2;
  if (HandleAllocated()) RecreateWnd();
  Invalidate();
}
void TCustomRichEdit::SetScrollBars(TScrollStyle V) {
  if (V == FScrollBars) return;
  FScrollBars = V;
  // The internal bars follow at once; the style bits follow with the new window.
  FDoc->UpdateBars();
  if (HandleAllocated()) RecreateWnd();
}
// This and the next three go through the same messages a program could send directly, so the state
// has one place where it changes.
void TCustomRichEdit::SetMaxLength(Integer V) { Perform(EM_EXLIMITTEXT, 0, V); }
void TCustomRichEdit::SetReadOnly(bool V) { Perform(EM_SETREADONLY, V ? 1 : 0); }
bool TCustomRichEdit::Modified() { return Perform(EM_GETMODIFY) != 0; }
void TCustomRichEdit::SetModified(bool V) { Perform(EM_SETMODIFY, V ? 1 : 0); }
void TCustomRichEdit::SetBorderStyle(TBorderStyle V) {
  if (V == FBorderStyle) return;
  FBorderStyle = V;
  if (HandleAllocated()) RecreateWnd();
}

Integer TCustomRichEdit::SelStart() {
  CHARRANGE r;
  Perform(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  return r.cpMin;
}
void TCustomRichEdit::SetSelStart(Integer V) {
  CHARRANGE r{V, V};
  // Equal ends: setting the start also collapses the selection to a caret.
  Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
}
Integer TCustomRichEdit::SelLength() {
  CHARRANGE r;
  Perform(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  // Counts a paragraph break as one character, whereas SelText spells it CR LF. For "a", a break
  // and "b" the length is 3 and the text has 4 characters.
  return r.cpMax - r.cpMin;
}
void TCustomRichEdit::SetSelLength(Integer V) {
  CHARRANGE r;
  Perform(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&r));
  // Keeps the start and moves the end. The handler clamps an end beyond the text.
  r.cpMax = r.cpMin + V;
  Perform(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
}
std::string TCustomRichEdit::SelText() { return FDoc->Range(FDoc->SelStart(), FDoc->SelEnd(), true); }
void TCustomRichEdit::SetSelText(const std::string& V) { Perform(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(V.c_str())); }
// A negative end stands for the end of the text.
void TCustomRichEdit::SelectAll() { Perform(EM_SETSEL, 0, -1); }
void TCustomRichEdit::Clear() { SetText(""); }
// A length in document positions, with one for each paragraph break, so it can be smaller than the
// size of GetText.
Integer TCustomRichEdit::GetTextLen() { return FDoc->Len(); }

Integer TCustomRichEdit::FindText(const std::string& SearchStr, Integer StartPos, Integer Length, TSearchTypes Options) {
  FINDTEXTA ft;
  ft.chrg.cpMin = StartPos;
  // The end bounds the whole match and not just its start: with a start of 0 and a length of 5, a
  // three-letter word beginning at 3 is not found. The result is -1 when there is no match.
  ft.chrg.cpMax = StartPos + Length;
  ft.lpstrText = SearchStr.c_str();
  WPARAM flags = FR_DOWN;
  if (Options.Contains(stWholeWord)) flags |= FR_WHOLEWORD;
  if (Options.Contains(stMatchCase)) flags |= FR_MATCHCASE;
  return static_cast<Integer>(Perform(EM_FINDTEXT, flags, reinterpret_cast<LPARAM>(&ft)));
}

Integer TCustomRichEdit::DialogCode() {
  // Tells the dialog handling which keys to leave to the control. Arrows and characters are
  // claimed regardless; Enter and Tab depend on the two properties, which Impl::Char checks as
  // well.
  Integer c = DLGC_WANTARROWS | DLGC_WANTCHARS;
  if (WantReturns) c |= DLGC_WANTALLKEYS;
  if (WantTabs) c |= DLGC_WANTTAB;
  return c;
}

// The rectangle text is laid out and drawn in, in window coordinates. Without one set by
// EM_SETRECT it is the client area less one pixel on each side. A vertical bar on the left shifts
// either of them to the right.
TRect TCustomRichEdit::FormattingRect() const {
  TRect r = ClientRect();
  if (FDoc->HasFormatRect) r = FDoc->FormatRect;
  else InflateRect(r, -1, -1);
  if (FDoc->Bars.VertAtLeft()) OffsetRect(r, FDoc->Bars.VertWidth(), 0);
  return r;
}

void TCustomRichEdit::BoundsChanged() {
  TWinControl::BoundsChanged();
  // A new size can change the wrap width and with it the lines, so the cache is dropped before the
  // bars are measured again.
  FDoc->LinesValid = false;
  FDoc->UpdateBars();
  Invalidate();
}

// The whole text with CR LF for each paragraph break.
std::string TCustomRichEdit::GetText() const { return FDoc->Range(0, FDoc->Len(), true); }

void TCustomRichEdit::SetTextBuf(const std::string& V) {
  FDoc->LoadText(QTextFromCp1252(V));
}

void TCustomRichEdit::Change() {
  if (OnChange) OnChange(this);
}
void TCustomRichEdit::SelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}
void TCustomRichEdit::RequestSize(const TRect& Rect) {
  if (OnResizeRequest) OnResizeRequest(this, Rect);
}
bool TCustomRichEdit::ProtectChange(Integer StartPos, Integer EndPos) {
  // Refuses by default: without a handler that allows it, protected text stays unchanged.
  bool allow = false;
  if (OnProtectChange) OnProtectChange(this, StartPos, EndPos, allow);
  return allow;
}
bool TCustomRichEdit::SaveClipboard(Integer NumObj, Integer NumChars) {
  // Keeps the clipboard by default; a handler has to say otherwise.
  bool save = true;
  if (OnSaveClipboard) OnSaveClipboard(this, NumObj, NumChars, save);
  return save;
}

void TCustomRichEdit::CNCommand(TMessage& M) {
  // EN_CHANGE, which Impl::Changed sends to the control itself, is turned into the event here.
  if (HiWord(static_cast<DWORD>(M.WParam)) == EN_CHANGE) {
    Change();
    return;
  }
  TWinControl::CNCommand(M);
}

void TCustomRichEdit::CNNotify(TMessage& M) {
  auto* h = reinterpret_cast<NMHDR*>(M.LParam);
  if (!h) return TWinControl::CNNotify(M);
  // The notifications Impl sends through CN_NOTIFY arrive here and go on to the event methods. For
  // the two that ask a question a result of 0 means yes: the change is allowed, or the clipboard
  // is kept. AskProtected and the destructor read it that way.
  switch (h->code) {
    case EN_SELCHANGE: SelectionChange(); return;
    case EN_REQUESTRESIZE: RequestSize(reinterpret_cast<REQRESIZE*>(h)->rc); return;
    case EN_SAVECLIPBOARD: {
      auto* c = reinterpret_cast<ENSAVECLIPBOARD*>(h);
      M.Result = SaveClipboard(c->cObjectCount, c->cch) ? 0 : 1;
      return;
    }
    case EN_PROTECTED: {
      auto* p = reinterpret_cast<ENPROTECTED*>(h);
      M.Result = ProtectChange(p->chrg.cpMin, p->chrg.cpMax) ? 0 : 1;
      return;
    }
    default: TWinControl::CNNotify(M); return;
  }
}

void TCustomRichEdit::CMFontChanged(TMessage& M) {
  TWinControl::CMFontChanged(M);
  // The control's font doubles as the document's default format. Text that had the old default
  // values is carried along; see SetCharFormat.
  FDefAttributes->Assign(Font());
}

void TCustomRichEdit::CMColorChanged(TMessage& M) {
  TWinControl::CMColorChanged(M);
  Perform(EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(ColorToRGB(Color())));
}

void TCustomRichEdit::PaintWindow(HDC DC) {
  // The text first and the bars after it, so that the bars lie on top. They are placed by the full
  // client area, including the strip they occupy themselves.
  FDoc->Paint(DC);
  TRect w = TWinControl::GetClientRect();
  FDoc->Bars.Paint(DC, w.Width(), w.Height());
}

// The client area without the scroll bars. The size is reduced but the origin stays, even with the
// vertical bar on the left; ClientAreaInWindow adds that shift. Sides are kept from crossing when
// the window is smaller than a bar.
TRect TCustomRichEdit::GetClientRect() const {
  TRect r = TWinControl::GetClientRect();
  if (FDoc) {
    r.Right = std::max(r.Left, r.Right - FDoc->Bars.VertWidth());
    r.Bottom = std::max(r.Top, r.Bottom - FDoc->Bars.HorzHeight());
  }
  return r;
}
// Where the text area really lies in the window, for hit tests and for filling the background.
TRect TCustomRichEdit::ClientAreaInWindow() const {
  TRect r = GetClientRect();
  if (FDoc && FDoc->Bars.VertAtLeft()) OffsetRect(r, FDoc->Bars.VertWidth(), 0);
  return r;
}
TWindowScrollBars* TCustomRichEdit::WindowScrollBars() { return &FDoc->Bars; }
void TCustomRichEdit::ScrollBarsChanged(bool Redraw) {
  if (Redraw) Invalidate();
}

// Presses on a scroll bar go to the bar; everything else to the edit.
void TCustomRichEdit::WMLButtonDown(TMessage& M) {
  TWMMouse m{M};
  TRect w = TWinControl::GetClientRect();
  FDoc->BarMouse = false;
  // The bar is tried only for a press outside the text area. If it takes the press but does not
  // track the mouse, nothing more is to be done and the capture is left alone.
  if (!ClientAreaInWindow().Contains(m.Pos()) && FDoc->Bars.MouseDown(m.XPos(), m.YPos(), w.Width(), w.Height())) {
    FDoc->BarMouse = FDoc->Bars.Tracking();
    if (FDoc->BarMouse) SetMouseCapture(true);
    return;
  }
  TWinControl::WMLButtonDown(M);
}
void TCustomRichEdit::WMLButtonDblClk(TMessage& M) {
  TWMMouse m{M};
  TRect w = TWinControl::GetClientRect();
  // The second press of a quick pair arrives as a double-click. On a bar it has to act like an
  // ordinary press, or fast clicking on an arrow would lose every other step.
  if (!ClientAreaInWindow().Contains(m.Pos()) && FDoc->Bars.MouseDown(m.XPos(), m.YPos(), w.Width(), w.Height())) {
    FDoc->BarMouse = FDoc->Bars.Tracking();
    if (FDoc->BarMouse) SetMouseCapture(true);
    return;
  }
  TWinControl::WMLButtonDblClk(M);
}
void TCustomRichEdit::WMMouseMove(TMessage& M) {
  if (FDoc->BarMouse) {
    TWMMouse m{M};
    TRect w = TWinControl::GetClientRect();
    FDoc->Bars.MouseMove(m.XPos(), m.YPos(), w.Width(), w.Height());
    return;
  }
  TWinControl::WMMouseMove(M);
}
void TCustomRichEdit::WMLButtonUp(TMessage& M) {
  if (FDoc->BarMouse) {
    TWMMouse m{M};
    // Cleared before the capture is given up, so that mouse messages after this point go to the
    // text again.
    FDoc->BarMouse = false;
    SetMouseCapture(false);
    TRect w = TWinControl::GetClientRect();
    FDoc->Bars.MouseUp(m.XPos(), m.YPos(), w.Width(), w.Height());
    return;
  }
  TWinControl::WMLButtonUp(M);
}

namespace {
// The position a scroll bar's message asks for (SB_LINEUP/LEFT ... SB_THUMBTRACK), not yet clamped.
double ScrolledTo(WPARAM W, double Pos, double Line, double Page, double End) {
  // Takes pixels in the document and gives back pixels; the callers clamp. A thumb position comes
  // in the upper 16 bits of the parameter.
  switch (LoWord(static_cast<DWORD>(W))) {
    case SB_LINEUP: return Pos - Line;
    case SB_LINEDOWN: return Pos + Line;
    case SB_PAGEUP: return Pos - Page;
    case SB_PAGEDOWN: return Pos + Page;
    case SB_TOP: return 0;
    case SB_BOTTOM: return End;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return HiWord(static_cast<DWORD>(W));
    default: return Pos;
  }
}
}  // namespace

void TCustomRichEdit::WMMouseWheel(TMessage& M) {
  TWMMouseWheel w{M};
  TShiftState s;
  if (w.Keys() & MK_SHIFT) s.Include(ssShift);
  if (w.Keys() & MK_CONTROL) s.Include(ssCtrl);
  M.Result = 1;
  // The event comes first; when it reports the wheel as handled the text does not scroll.
  if (DoMouseWheel(s, w.WheelDelta(), {w.XPos(), w.YPos()})) return;
  // Three lines a notch (120); finer wheels add up to whole lines, a third of a notch each.
  FDoc->WheelRest += w.WheelDelta();
  // A line is worth 120 / 3 = 40. One delta of 120 gives three lines. Four deltas of 30 give 0, 1,
  // 1 and 1, with rests of 30, 20, 10 and 0, so a finer wheel travels the same distance.
  const Integer lines = FDoc->WheelRest / (WHEEL_DELTA / 3);
  FDoc->WheelRest -= lines * (WHEEL_DELTA / 3);
  // Turning the wheel away from the user is a positive delta and moves towards the start, hence
  // the minus.
  if (lines != 0) FDoc->ScrollLines(-lines);
}

// Gives meaning to the messages that the rest of the class and its users send. Cases that change
// text hand over to Impl, which does the checks and notifications; cases that answer a question
// fill M.Result. Messages not listed go to the base class.
void TCustomRichEdit::DefaultHandler(TMessage& M) {
  Impl& d = *FDoc;
  switch (M.Msg) {
    case WM_KEYDOWN: d.KeyDown(M); return;
    case WM_CHAR: d.Char(M); return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE: d.Mouse(M); return;
    case WM_CUT:
      if (d.SelStart() == d.SelEnd()) return;
      if (FReadOnly) {
        MessageBeep(0);
        return;
      }
      // The text is copied before the removal. If the removal is then refused because of
      // protection, the copy remains on the clipboard.
      d.Copy();
      d.Replace(d.SelStart(), d.SelEnd(), QString(), true, WM_CUT);
      return;
    case WM_COPY: d.Copy(); return;
    case WM_PASTE: d.Paste(); return;
    case WM_CLEAR:
      if (d.SelStart() != d.SelEnd()) d.Replace(d.SelStart(), d.SelEnd(), QString(), true, WM_CLEAR);
      return;
    case WM_UNDO:
    case EM_UNDO: d.Undo(false); M.Result = 1; return;
    case EM_REDO: d.Undo(true); M.Result = 1; return;
    case EM_CANUNDO: M.Result = d.Doc.isUndoAvailable() ? 1 : 0; return;
    case EM_CANREDO: M.Result = d.Doc.isRedoAvailable() ? 1 : 0; return;
    case EM_EMPTYUNDOBUFFER: d.Doc.clearUndoRedoStacks(); return;
    case WM_VSCROLL: {
      const auto& lines = d.Lines();
      double page = std::max(1, FormattingRect().Height());
      // One line step is the height of the line with the caret, which can differ from line to
      // line.
      double line = lines.empty() ? 16 : lines[static_cast<size_t>(LineOfPos(lines, d.Cur.position()))].Bottom -
                                             lines[static_cast<size_t>(LineOfPos(lines, d.Cur.position()))].Top;
      double maxY = std::max(0.0, d.Doc.size().height() - page);
      d.TopY = std::clamp(ScrolledTo(M.WParam, d.TopY, line, page, maxY), 0.0, maxY);
      d.UpdateBars();
      Invalidate();
      return;
    }
    case WM_HSCROLL: {
      // Sideways only when lines do not wrap; UpdateBars keeps the position in range.
      const double page = std::max(1, FormattingRect().Width());
      // There is no exact right end at hand here, so a large number stands in for it and
      // UpdateBars cuts it back to the real one.
      d.LeftX = ScrolledTo(M.WParam, d.LeftX, d.CharWidth(), page, 1e9);
      d.UpdateBars();
      Invalidate();
      return;
    }
    case EM_GETSEL: {
      DWORD s = static_cast<DWORD>(d.SelStart()), e = static_cast<DWORD>(d.SelEnd());
      if (M.WParam) *reinterpret_cast<DWORD*>(M.WParam) = s;
      if (M.LParam) *reinterpret_cast<DWORD*>(M.LParam) = e;
      // The result packs both ends into 16 bits each. Callers with longer texts should use the two
      // pointers, which receive the full values.
      M.Result = static_cast<LRESULT>(MakeLParam(static_cast<Integer>(s), static_cast<Integer>(e)));
      return;
    }
    case EM_SETSEL: {
      Integer s = static_cast<Integer>(M.WParam), e = static_cast<Integer>(M.LParam);
      // A start of -1 removes the selection and leaves the caret where it is; a negative end
      // selects up to the end of the text.
      if (s == -1) d.SetSel(d.Cur.position(), d.Cur.position());
      else d.SetSel(s, e < 0 ? d.Len() : e);
      return;
    }
    case EM_EXGETSEL: {
      auto* r = reinterpret_cast<CHARRANGE*>(M.LParam);
      if (r) {
        r->cpMin = d.SelStart();
        r->cpMax = d.SelEnd();
      }
      return;
    }
    case EM_EXSETSEL: {
      auto* r = reinterpret_cast<const CHARRANGE*>(M.LParam);
      if (!r) return;
      if (r->cpMin < 0) d.SetSel(d.Cur.position(), d.Cur.position());
      else d.SetSel(r->cpMin, r->cpMax < 0 ? d.Len() : r->cpMax);
      // The end after clamping, which can be less than what was asked for.
      M.Result = d.SelEnd();
      return;
    }
    case EM_REPLACESEL: {
      const char* t = reinterpret_cast<const char*>(M.LParam);
      // Not counted as user input, so neither read-only nor the length limit stops it. Protection
      // is still checked.
      d.Replace(d.SelStart(), d.SelEnd(), QTextFromCp1252(t ? t : ""), false, EM_REPLACESEL, M.WParam, M.LParam);
      d.ScrollCaret();
      return;
    }
    case EM_GETSELTEXT: {
      // Breaks come as a single CR here. The caller's buffer must have room for the text and a
      // terminating zero, as no size is passed.
      std::string t = d.Range(d.SelStart(), d.SelEnd(), false);
      if (char* buf = reinterpret_cast<char*>(M.LParam)) std::memcpy(buf, t.c_str(), t.size() + 1);
      M.Result = static_cast<LRESULT>(t.size());
      return;
    }
    case EM_GETTEXTRANGE: {
      auto* r = reinterpret_cast<TEXTRANGEA*>(M.LParam);
      if (!r || !r->lpstrText) return;
      // A negative end means the end of the text. As with the selection, the receiving buffer has
      // to hold the range and a zero.
      Integer b = r->chrg.cpMax < 0 ? d.Len() : r->chrg.cpMax;
      std::string t = d.Range(r->chrg.cpMin, b, false);
      std::memcpy(r->lpstrText, t.c_str(), t.size() + 1);
      M.Result = static_cast<LRESULT>(t.size());
      return;
    }
    case EM_SCROLLCARET: d.ScrollCaret(); return;
    case EM_GETLINECOUNT: M.Result = static_cast<LRESULT>(d.Lines().size()); return;
    case EM_LINEINDEX: {
      const auto& lines = d.Lines();
      Integer i = static_cast<Integer>(M.WParam);
      // -1 asks for the line with the caret. An index past the last line gives -1, by which the
      // line view recognises the end.
      if (i == -1) i = LineOfPos(lines, d.Cur.position());
      M.Result = i >= 0 && i < static_cast<Integer>(lines.size()) ? lines[static_cast<size_t>(i)].Start : -1;
      return;
    }
    case EM_LINELENGTH: {
      const auto& lines = d.Lines();
      // The parameter is a character position on the line, not a line number.
      Integer p = static_cast<Integer>(M.WParam);
      if (p == -1) {
        // The characters of the selection's lines that are not selected.
        const TLine& a = lines[static_cast<size_t>(LineOfPos(lines, d.SelStart()))];
        const TLine& b = lines[static_cast<size_t>(LineOfPos(lines, d.SelEnd()))];
        // For a line covering 0 .. 10 with 3 .. 7 selected this is 3 in front plus 3 behind, so 6.
        // With several lines selected the first line gives the front part and the last one the
        // back part.
        M.Result = (d.SelStart() - a.Start) + std::max(0, b.Start + b.Length - d.SelEnd());
        return;
      }
      if (p < 0 || p > d.Len()) {
        M.Result = 0;
        return;
      }
      M.Result = lines[static_cast<size_t>(LineOfPos(lines, p))].Length;
      return;
    }
    case EM_LINEFROMCHAR:
    case EM_EXLINEFROMCHAR: {
      Integer p = static_cast<Integer>(M.Msg == EM_LINEFROMCHAR ? M.WParam : M.LParam);
      M.Result = LineOfPos(d.Lines(), p < 0 ? d.Cur.position() : p);
      return;
    }
    case EM_GETLINE: {
      const auto& lines = d.Lines();
      Integer i = static_cast<Integer>(M.WParam);
      char* buf = reinterpret_cast<char*>(M.LParam);
      M.Result = 0;
      if (!buf || i < 0 || i >= static_cast<Integer>(lines.size())) return;
      // The caller puts the buffer's size into its first two bytes; it has to be read before the
      // text overwrites it.
      Integer size = *reinterpret_cast<const Word*>(buf);
      if (size <= 0) return;
      const TLine& l = lines[static_cast<size_t>(i)];
      std::string t = d.Range(l.Start, l.Start + l.Length, false);
      // A CR marks a paragraph's end. Wrapped lines and the last line of the text have none.
      if (l.ParaEnd && i + 1 < static_cast<Integer>(lines.size())) t += '\r';
      // The line is cut to leave room for the terminating zero.
      Integer n = std::min(static_cast<Integer>(t.size()), size - 1);
      // With a size of 5 and the line "hello", four characters and a zero are written and the
      // result is 4.
      std::memcpy(buf, t.data(), static_cast<size_t>(n));
      buf[n] = 0;
      M.Result = n;
      return;
    }
    case EM_GETFIRSTVISIBLELINE: {
      const auto& lines = d.Lines();
      Integer i = 0;
      while (i + 1 < static_cast<Integer>(lines.size()) && lines[static_cast<size_t>(i)].Bottom <= d.TopY) ++i;
      M.Result = i;
      return;
    }
    case EM_LINESCROLL:
      // The sideways position is changed first; ScrollLines then clamps both directions through
      // UpdateBars.
      d.LeftX += static_cast<Integer>(M.WParam) * d.CharWidth();  // characters sideways
      d.ScrollLines(static_cast<Integer>(M.LParam));
      M.Result = 1;
      return;
    case EM_SCROLL: Perform(WM_VSCROLL, M.WParam, 0); M.Result = 1; return;
    case EM_CHARFROMPOS: {
      auto* p = reinterpret_cast<const TPoint*>(M.LParam);
      M.Result = p ? d.CharFromPoint(*p) : 0;
      return;
    }
    case EM_POSFROMCHAR: {
      TPoint p = d.PointFromChar(static_cast<Integer>(M.LParam));
      // The point comes back through WParam. It refers to the top of the character's line and lies
      // outside the window for text scrolled out of view.
      if (auto* out = reinterpret_cast<TPoint*>(M.WParam)) *out = p;
      return;
    }
    case EM_GETRECT:
      if (M.LParam) {
        TRect r = FormattingRect();
        // Takes off the shift for a bar on the left that FormattingRect adds. Setting the returned
        // rectangle again then leaves everything in place.
        if (d.Bars.VertAtLeft()) OffsetRect(r, -d.Bars.VertWidth(), 0);
        *reinterpret_cast<TRect*>(M.LParam) = r;
      }
      return;
    case EM_SETRECT:
    case EM_SETRECTNP:
      if (M.LParam) {
        d.FormatRect = *reinterpret_cast<const TRect*>(M.LParam);
        d.HasFormatRect = true;
      } else {
        d.HasFormatRect = false;
      }
      // Both forms change the room for lines; EM_SETRECTNP differs only in not repainting.
      d.LinesValid = false;
      if (M.Msg == EM_SETRECT) Invalidate();
      return;
    case EM_SELECTIONTYPE: {
      Integer a = d.SelStart(), b = d.SelEnd();
      if (a == b) {
        M.Result = SEL_EMPTY;
        return;
      }
      Integer objects = 0, chars = 0;
      // Embedded objects take one position each and are counted apart from ordinary characters.
      // The flags for several of a kind need at least two.
      for (Integer p = a; p < b; ++p) (d.At(p) == QChar::ObjectReplacementCharacter ? objects : chars)++;
      Integer r = 0;
      if (chars) r |= SEL_TEXT;
      if (chars > 1) r |= SEL_MULTICHAR;
      if (objects) r |= SEL_OBJECT;
      if (objects > 1) r |= SEL_MULTIOBJECT;
      M.Result = r;
      return;
    }
    case EM_EXLIMITTEXT: FMaxLength = std::max<Integer>(0, static_cast<Integer>(M.LParam)); return;
    case EM_LIMITTEXT: FMaxLength = std::max<Integer>(0, static_cast<Integer>(M.WParam)); return;
    case EM_SETREADONLY:
      FReadOnly = M.WParam != 0;
      M.Result = 1;
      return;
    case EM_GETMODIFY: M.Result = d.Modified ? 1 : 0; return;
    case EM_SETMODIFY: d.Modified = M.WParam != 0; return;
    case EM_SETEVENTMASK:
      // Hands back the previous mask, so that a caller can put it back later.
      M.Result = static_cast<LRESULT>(d.EventMask);
      d.EventMask = static_cast<DWORD>(M.LParam);
      return;
    case EM_GETEVENTMASK: M.Result = static_cast<LRESULT>(d.EventMask); return;
    case EM_AUTOURLDETECT:
      d.AutoUrl = M.WParam != 0;
      // Switching detection changes the answer for text that is already there, so the cached links
      // are dropped.
      d.LinksValid = false;
      Invalidate();
      M.Result = 0;
      return;
    case EM_SETBKGNDCOLOR: {
      // The result is the colour in effect until now. A nonzero WParam then selects the system's
      // window colour, and the colour passed along is stored but not used.
      M.Result = static_cast<LRESULT>(d.SysBack ? ColorToRGB(clWindow) : d.Back);
      d.SysBack = M.WParam != 0;
      d.Back = static_cast<COLORREF>(M.LParam);
      Invalidate();
      return;
    }
    case EM_SETTYPOGRAPHYOPTIONS: M.Result = 1; return;
    case EM_GETTYPOGRAPHYOPTIONS: M.Result = TO_ADVANCEDTYPOGRAPHY; return;
    case EM_GETOLEINTERFACE:
    case EM_SETOLECALLBACK: M.Result = 0; return;
    case EM_HIDESELECTION:
      FHideSelection = M.WParam != 0;
      Invalidate();
      return;
    case EM_CANPASTE: {
      UINT rtf = RegisterClipboardFormat("Rich Text Format");
      UINT f = static_cast<UINT>(M.WParam);
      // A format of 0 asks whether there is anything to paste at all; otherwise the named format
      // must be one of the two that Paste reads and be present.
      if (f == 0) M.Result = IsClipboardFormatAvailable(CF_TEXT) || IsClipboardFormatAvailable(rtf) ? 1 : 0;
      else M.Result = (f == CF_TEXT || f == rtf) && IsClipboardFormatAvailable(f) ? 1 : 0;
      return;
    }
    case EM_REQUESTRESIZE: d.RequestResize(true); return;
    case EM_GETCHARFORMAT: {
      auto* f = reinterpret_cast<CHARFORMAT2A*>(M.LParam);
      // The size tells the short structure from the long one. With the short one GetCharFormat
      // leaves the extra fields alone, as they lie beyond the caller's memory; any other size is
      // ignored.
      if (!f || (f->cbSize != sizeof(CHARFORMATA) && f->cbSize != sizeof(CHARFORMAT2A))) return;
      d.GetCharFormat(*f, M.WParam);
      M.Result = static_cast<LRESULT>(f->dwMask);
      return;
    }
    case EM_SETCHARFORMAT: {
      auto* f = reinterpret_cast<const CHARFORMAT2A*>(M.LParam);
      if (!f || (f->cbSize != sizeof(CHARFORMATA) && f->cbSize != sizeof(CHARFORMAT2A))) return;
      M.Result = d.SetCharFormat(*f, M.WParam) ? 1 : 0;
      return;
    }
    case EM_GETPARAFORMAT: {
      auto* f = reinterpret_cast<PARAFORMAT2*>(M.LParam);
      // The same rule as for characters: two sizes are known, and the long one's extra fields are
      // touched only when it was passed.
      if (!f || (f->cbSize != sizeof(PARAFORMAT) && f->cbSize != sizeof(PARAFORMAT2))) return;
      d.GetParaFormat(*f);
      M.Result = static_cast<LRESULT>(f->dwMask);
      return;
    }
    case EM_SETPARAFORMAT: {
      auto* f = reinterpret_cast<const PARAFORMAT2*>(M.LParam);
      if (!f || (f->cbSize != sizeof(PARAFORMAT) && f->cbSize != sizeof(PARAFORMAT2))) return;
      M.Result = d.SetParaFormat(*f) ? 1 : 0;
      return;
    }
    case EM_FINDTEXT: {
      auto* f = reinterpret_cast<const FINDTEXTA*>(M.LParam);
      M.Result = f ? d.Find(M.WParam, *f) : -1;
      return;
    }
    case EM_FORMATRANGE: M.Result = d.FormatRange(M.WParam != 0, reinterpret_cast<FORMATRANGE*>(M.LParam)); return;
    case EM_STREAMIN: {
      auto* es = reinterpret_cast<EDITSTREAM*>(M.LParam);
      M.Result = es ? d.StreamIn(static_cast<UINT>(M.WParam), *es) : 0;
      return;
    }
    case EM_STREAMOUT: {
      auto* es = reinterpret_cast<EDITSTREAM*>(M.LParam);
      M.Result = es ? d.StreamOut(static_cast<UINT>(M.WParam), *es) : 0;
      return;
    }
    default: TWinControl::DefaultHandler(M); return;
  }
}

// ==== Editing ========================================================================================
bool TCustomRichEdit::Impl::AskProtected(Integer A, Integer B, UINT Msg, WPARAM W, LPARAM L) {
  // Without the event nobody could give permission, so the answer is no.
  if (!(EventMask & ENM_PROTECTED)) return false;
  ENPROTECTED p;
  p.nmhdr.hwndFrom = Owner->HandleAllocated() ? Owner->Handle() : nullptr;
  p.nmhdr.code = EN_PROTECTED;
  p.msg = Msg;
  p.wParam = W;
  p.lParam = L;
  p.chrg.cpMin = A;
  p.chrg.cpMax = B;
  // The notification goes to the control itself and comes back through CNNotify; 0 means that the
  // change may go ahead.
  return Owner->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&p)) == 0;
}

// Replaces A .. B by Text; typing, deleting, EM_REPLACESEL and plain-text pasting go through here.
// With User set, read-only and the length limit apply and a refusal beeps; protection is checked
// in either case. Returns false when nothing was changed. On success the caret stands behind the
// new text and Changed has sent the notifications, so handlers may already have run when this
// returns.
bool TCustomRichEdit::Impl::Replace(Integer A, Integer B, const QString& Text, bool User, UINT Msg, WPARAM W, LPARAM L) {
  A = std::clamp(A, 0, Len());
  B = std::clamp(B, A, Len());
  if (User && Owner->FReadOnly) {
    MessageBeep(0);
    return false;
  }
  if (Protected(A, B) && !AskProtected(A, B, Msg, W, L)) {
    if (User) MessageBeep(0);
    return false;
  }
  QString t = Text;
  if (User && Owner->FMaxLength > 0) {
    // Characters removed make room for new ones. With a limit of 10, a length of 8 and 3 replaced,
    // room is 10 - 5 = 5, and a text of 7 is cut to 5.
    Integer room = Owner->FMaxLength - (Len() - (B - A));
    if (room < static_cast<Integer>(t.size())) {
      // A deletion has no text and passes even when the content is already over the limit, so it
      // can still be shortened.
      if (room <= 0 && !t.isEmpty()) {
        MessageBeep(0);
        return false;
      }
      t.truncate(std::max(room, 0));
    }
  }
  if (A == B && t.isEmpty()) return false;
  // The new text takes the format typing would: the pending insertion format at the caret, else
  // that of the first replaced character, else that of the character before.
  QTextCharFormat fmt;
  if (A == B && Cur.position() == A && !Cur.hasSelection()) fmt = Cur.charFormat();
  else if (A < B) fmt = FormatAt(A);
  else fmt = A > 0 ? FormatAt(A - 1) : FormatAt(A);
  // An empty document has no neighbour to take a format from: the defaults are used, with whatever
  // was chosen at the caret laid over them.
  if (Len() == 0) {
    fmt = Def;
    fmt.merge(Cur.charFormat());
  }
  QTextCursor c(&Doc);
  c.setPosition(A);
  c.setPosition(B, QTextCursor::KeepAnchor);
  // One edit block makes removal and insertion a single step for undo.
  c.beginEditBlock();
  if (c.hasSelection()) c.removeSelectedText();
  if (!t.isEmpty()) c.insertText(t, fmt);
  c.endEditBlock();
  // The cursor stands behind the inserted text after the edit, and so becomes the caret.
  Cur = c;
  Cur.clearSelection();
  DesiredX = -1;
  Modified = true;
  // Last, because the notifications it sends can lead a handler to read the caret, the text or
  // Modified.
  Changed();
  return true;
}

// Inserts another document with its formats in place of A .. B. FinalMark says whether the
// source's last paragraph break belongs to the content: without it the text behind the insertion
// continues in the same paragraph.
bool TCustomRichEdit::Impl::InsertDocument(Integer A, Integer B, QTextDocument& From, bool FinalMark, bool User) {
  A = std::clamp(A, 0, Len());
  B = std::clamp(B, A, Len());
  if (User && Owner->FReadOnly) {
    MessageBeep(0);
    return false;
  }
  if (Protected(A, B) && !AskProtected(A, B, EM_STREAMIN, 0, 0)) return false;
  // The source's count includes its final break: "ab" counts 3, so 2 are inserted without the mark
  // and 3 with it.
  Integer n = From.characterCount() - (FinalMark ? 0 : 1);
  if (User && Owner->FMaxLength > 0 && Len() - (B - A) + n > Owner->FMaxLength) {
    // Too long to take whole: the text that fits comes in without its formats.
    return Replace(A, B, From.toPlainText(), User);
  }
  QTextCursor c(&Doc);
  c.setPosition(A);
  c.setPosition(B, QTextCursor::KeepAnchor);
  c.beginEditBlock();
  if (c.hasSelection()) c.removeSelectedText();
  QTextCursor all(&From);
  all.select(QTextCursor::Document);
  c.insertFragment(QTextDocumentFragment(all));
  // A fragment does not carry the last break, so it is added with the last paragraph's formats.
  if (FinalMark) c.insertBlock(From.lastBlock().blockFormat(), From.lastBlock().charFormat());
  c.endEditBlock();
  Cur = c;
  Cur.clearSelection();
  Modified = true;
  Changed();
  return true;
}

// Frame for replacing the whole content: Fill writes the document, and everything that referred to
// the old one is reset.
void TCustomRichEdit::Impl::LoadDocument(const std::function<void()>& Fill) {
  // Disabling undo also empties its history, so a load cannot be undone and nothing before it can
  // return. Fill's own steps are not recorded either.
  Doc.setUndoRedoEnabled(false);
  Fill();
  Doc.setUndoRedoEnabled(true);
  Cur = QTextCursor(&Doc);
  TopY = 0;
  DesiredX = -1;
  // Cleared before Changed, so that a handler of the change event sees freshly loaded text as
  // unmodified.
  Modified = false;
  Changed();
}

void TCustomRichEdit::Impl::LoadText(const QString& Text) {
  LoadDocument([&] {
    Doc.clear();
    QTextCursor c(&Doc);
    // The format is set on the cursor as well, so the default is in place even when Text is empty.
    c.setCharFormat(Def);
    c.insertText(Text, Def);
  });
}

// Brings scroll position and bars into agreement with text and window. It clamps TopY and LeftX,
// so other methods may set them beyond the ends and call this afterwards.
void TCustomRichEdit::Impl::UpdateBars() {
  if (UpdatingBars) return;
  UpdatingBars = true;
  const TScrollStyle st = Owner->FScrollBars;
  const bool vert = st == ssVertical || st == ssBoth, horz = st == ssHorizontal || st == ssBoth;
  const UINT keep = Owner->HideScrollBars ? 0 : SIF_DISABLENOSCROLL;
  // A bar that comes or goes changes the other's room: settle in a few rounds.
  for (int round = 0; round < 3; ++round) {
    // Each round starts with a layout, since a bar that appeared in the last one has narrowed the
    // rectangle and may have changed the wrapping.
    Layout();
    const TRect fr = Owner->FormattingRect();
    const double page = std::max(1, fr.Height()), pageX = std::max(1, fr.Width());
    const double height = Doc.size().height();
    TopY = std::clamp(TopY, 0.0, std::max(0.0, height - page));
    const double width = Owner->FWordWrap ? 0.0 : ContentWidth() + 1;  // room for the caret at a line's end
    LeftX = std::clamp(LeftX, 0.0, std::max(0.0, width - pageX));
    TScrollInfo vi, hi;
    vi.fMask = hi.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (vert) {
      vi.fMask |= keep;
      // The range is inclusive. With a height of 500 and a page of 200 it is 0 .. 499, and the
      // last thumb position is 499 - 200 + 1 = 300, the same limit TopY is clamped to.
      vi.nMax = static_cast<Integer>(std::ceil(height)) - 1;
      vi.nPage = static_cast<UINT>(page);
      vi.nPos = static_cast<Integer>(std::lround(TopY));
    }
    if (horz) {
      hi.fMask |= keep;
      // Wrapped text has a width of 0 here, so the horizontal bar keeps an empty range.
      if (width > 0) {
        hi.nMax = static_cast<Integer>(std::ceil(width)) - 1;
        hi.nPage = static_cast<UINT>(pageX);
        hi.nPos = static_cast<Integer>(std::lround(LeftX));
      }
    }
    const bool beforeV = Bars.Visible(SB_VERT), beforeH = Bars.Visible(SB_HORZ);
    Bars.SetInfo(SB_VERT, vi, true);
    Bars.SetInfo(SB_HORZ, hi, true);
    // Unchanged visibility means that the measurements of this round hold. The limit of three
    // rounds ends the case where a bar's presence keeps undoing its own reason.
    if (Bars.Visible(SB_VERT) == beforeV && Bars.Visible(SB_HORZ) == beforeH) break;
    // A bar took or gave back room: lay out again at the new size.
    LinesValid = false;
    Owner->Invalidate();
  }
  UpdatingBars = false;
}

// Closing step of the edits. Links are dropped before anything can ask for them, then the bars are
// settled, and only then do the notifications go out: change, size, selection. A handler thus
// finds layout and scroll position up to date.
void TCustomRichEdit::Impl::Changed() {
  LinksValid = false;
  UpdateBars();
  Owner->Invalidate();
  if (EventMask & ENM_CHANGE) Owner->Perform(CN_COMMAND, MakeWParam(0, EN_CHANGE), 0);
  RequestResize(false);
  SelChanged();
}

void TCustomRichEdit::Impl::RequestResize(bool Always) {
  if (!(EventMask & ENM_REQUESTRESIZE)) return;
  Layout();
  double h = Doc.size().height();
  // Reports a height once; Always, used for EM_REQUESTRESIZE, reports it again even if unchanged.
  if (!Always && h == LastHeight) return;
  LastHeight = h;
  REQRESIZE r;
  r.nmhdr.hwndFrom = Owner->HandleAllocated() ? Owner->Handle() : nullptr;
  r.nmhdr.code = EN_REQUESTRESIZE;
  r.rc = Owner->FormattingRect();
  // The rectangle keeps its place and width and gets the height the text needs, rounded up so that
  // the last line is not cut.
  r.rc.Bottom = r.rc.Top + static_cast<Integer>(std::ceil(h));
  Owner->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&r));
}

void TCustomRichEdit::Impl::SelChanged() {
  Integer a = SelStart(), b = SelEnd();
  if (a == LastSelStart && b == LastSelEnd) return;
  // Stored before the notification, so a handler that sets the same selection again causes no
  // further one. It is stored without the event bit too, which keeps the comparison correct if the
  // bit is set later.
  LastSelStart = a;
  LastSelEnd = b;
  if (!(EventMask & ENM_SELCHANGE)) return;
  SELCHANGE s;
  s.nmhdr.hwndFrom = Owner->HandleAllocated() ? Owner->Handle() : nullptr;
  s.nmhdr.code = EN_SELCHANGE;
  s.chrg.cpMin = a;
  s.chrg.cpMax = b;
  s.seltyp = static_cast<Word>(Owner->Perform(EM_SELECTIONTYPE));
  Owner->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&s));
}

// Anchor and caret are clamped to the text and may come in either order. The remembered column is
// dropped; KeyDown puts it back itself after a vertical move.
void TCustomRichEdit::Impl::SetSel(Integer Anchor, Integer Caret) {
  Anchor = std::clamp(Anchor, 0, Len());
  Caret = std::clamp(Caret, 0, Len());
  Cur.setPosition(Anchor);
  Cur.setPosition(Caret, QTextCursor::KeepAnchor);
  DesiredX = -1;
  Owner->Invalidate();
  SelChanged();
}

void TCustomRichEdit::Impl::ScrollCaret() {
  const auto& lines = Lines();
  if (lines.empty()) return;
  const TLine& l = lines[static_cast<size_t>(LineOfPos(lines, Cur.position()))];
  const TRect fr = Owner->FormattingRect();
  double page = std::max(1, fr.Height());
  // Scrolls by the least amount that shows the caret's line: to the top edge when it is above, to
  // the bottom edge when it is below.
  if (l.Top < TopY) TopY = l.Top;
  else if (l.Bottom > TopY + page) TopY = l.Bottom - page;
  if (!Owner->FWordWrap) {
    // Lines that do not wrap scroll sideways: a caret leaving the rectangle brings a quarter of
    // the width into view beyond it.
    const double w = std::max(1, fr.Width());
    // PointFromChar gives a window position with the scrolling taken off; this turns it back into
    // a distance from the start of the text.
    const double x = PointFromChar(Cur.position()).X - fr.Left + LeftX;
    // With a width of 200 and nothing scrolled, a caret at 250 gives 250 - 200 + 1 + 50 = 101, so
    // the caret lands 50 pixels inside the right edge.
    if (x < LeftX) LeftX = std::max(0.0, x - w / 4);
    else if (x > LeftX + w - 1) LeftX = x - w + 1 + w / 4;
  }
  UpdateBars();
  Owner->Invalidate();
}

void TCustomRichEdit::Impl::ScrollLines(Integer Count) {
  const auto& lines = Lines();
  if (lines.empty()) return;
  Integer first = 0;
  while (first + 1 < static_cast<Integer>(lines.size()) && lines[static_cast<size_t>(first)].Bottom <= TopY) ++first;
  // Counts from the first line that is at least partly visible and puts the target's top at the
  // window's top, so scrolling ends on whole lines. Near the end of the text UpdateBars pulls the
  // position back.
  Integer to = std::clamp(first + Count, 0, static_cast<Integer>(lines.size()) - 1);
  TopY = lines[static_cast<size_t>(to)].Top;
  UpdateBars();
  Owner->Invalidate();
}

// The start of the next word: the word or single sign at P is passed, then the blanks behind it.
// In "foo  bar" position 0 leads to 5. A paragraph break is a step of its own, so the movement
// stops at each line end.
Integer TCustomRichEdit::Impl::NextWord(Integer P) const {
  Integer n = Len();
  if (P >= n) return n;
  QChar c = At(P);
  if (c == QChar::ParagraphSeparator) return P + 1;
  if (IsWordChar(c)) {
    while (P < n && IsWordChar(At(P))) ++P;
  } else if (!c.isSpace()) {
    ++P;
  }
  while (P < n && At(P).isSpace() && At(P) != QChar::ParagraphSeparator) ++P;
  return P;
}

// The start of the word before P. It goes back over blanks and paragraph breaks alike, then to the
// word's first letter: in "foo bar" position 4 leads to 0. A sign that is not part of a word is a
// stop by itself.
Integer TCustomRichEdit::Impl::PrevWord(Integer P) const {
  if (P <= 0) return 0;
  --P;
  while (P > 0 && At(P).isSpace()) --P;
  if (IsWordChar(At(P))) {
    while (P > 0 && IsWordChar(At(P - 1))) --P;
  }
  return P;
}

// Works out the target position for a movement key and moves the caret at the end in one place;
// Delete and Insert act directly and return.
void TCustomRichEdit::Impl::KeyDown(TMessage& M) {
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  const Integer caret = Cur.position(), a = SelStart(), b = SelEnd(), n = Len();
  Integer to = -1;
  bool vertical = false;
  switch (M.WParam) {
    case VK_LEFT:
      // Without Shift and Ctrl, Left on a selection goes to its start rather than one character
      // back; Right goes to its end in the same way.
      to = ctrl ? PrevWord(caret) : (shift || a == b) ? std::max(caret - 1, 0) : a;
      break;
    case VK_RIGHT:
      to = ctrl ? NextWord(caret) : (shift || a == b) ? std::min(caret + 1, n) : b;
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      const auto& lines = Lines();
      Integer li = LineOfPos(lines, caret);
      const TLine& cl = lines[static_cast<size_t>(li)];
      // Taken at the first vertical step only. Later ones go on using it, so passing through a
      // short line does not pull the caret to the left for good.
      if (DesiredX < 0) DesiredX = PointFromChar(caret).X;
      double page = std::max(1, Owner->FormattingRect().Height());
      Integer target = li;
      if (M.WParam == VK_UP) target = li - 1;
      else if (M.WParam == VK_DOWN) target = li + 1;
      else {
        // A page key looks for the line one window height away, and the view is moved by the same
        // amount, so the caret stays at about the same height on the screen.
        double y = M.WParam == VK_PRIOR ? cl.Top - page : cl.Top + page;
        target = li;
        while (target > 0 && lines[static_cast<size_t>(target)].Top > y) --target;
        while (target + 1 < static_cast<Integer>(lines.size()) && lines[static_cast<size_t>(target)].Bottom <= y) ++target;
        TopY = std::clamp(TopY + (M.WParam == VK_PRIOR ? -page : page), 0.0,
                          std::max(0.0, Doc.size().height() - page));
      }
      // Up on the first line goes to the start of the text, Down on the last one to its end.
      if (target < 0) to = 0;
      else if (target >= static_cast<Integer>(lines.size())) to = n;
      else {
        const TLine& tl = lines[static_cast<size_t>(target)];
        TRect fr = Owner->FormattingRect();
        // Aims at the middle of the target line at the remembered column and lets CharFromPoint
        // find the character. The y is taken relative to TopY, which a page key has just changed.
        to = CharFromPoint(TPoint{static_cast<Integer>(DesiredX), fr.Top + static_cast<Integer>(std::lround((tl.Top + tl.Bottom) / 2 - TopY))});
      }
      vertical = true;
      break;
    }
    case VK_HOME:
      if (ctrl) to = 0;
      else to = Lines()[static_cast<size_t>(LineOfPos(Lines(), caret))].Start;
      break;
    case VK_END:
      if (ctrl) to = n;
      else {
        const TLine& l = Lines()[static_cast<size_t>(LineOfPos(Lines(), caret))];
        to = l.Start + l.Length;
        // A soft-wrapped line ends before its trailing blank's successor, not at the next line.
        if (!l.ParaEnd && to > l.Start) --to;
      }
      break;
    case VK_DELETE: {
      // Shift+Delete is the older key for cutting, as Shift+Insert is for pasting and Ctrl+Insert
      // for copying.
      if (shift) {
        Owner->Perform(WM_CUT);
        return;
      }
      Integer da = a, db = b;
      if (a == b) {
        if (caret >= n) return;
        // Ctrl deletes to the start of the next word, blanks included. When text is selected, just
        // the selection goes.
        db = ctrl ? NextWord(caret) : caret + 1;
      }
      Replace(da, db, QString(), true, WM_KEYDOWN, M.WParam, M.LParam);
      ScrollCaret();
      return;
    }
    case VK_INSERT:
      if (shift) Owner->Perform(WM_PASTE);
      else if (ctrl) Owner->Perform(WM_COPY);
      return;
    default: return;
  }
  // Up and Down keep the column they started from.
  double column = vertical ? DesiredX : -1;
  if (shift) SetSel(Cur.anchor(), to);
  else SetSel(to, to);
  DesiredX = column;
  ScrollCaret();
}

void TCustomRichEdit::Impl::Char(TMessage& M) {
  // Ctrl with a letter arrives as the letter's place in the alphabet: 3 for C, 22 for V, 24 for X,
  // 25 for Y and 26 for Z. The clipboard and undo cases go back through messages, so they meet the
  // same checks as when a program sends them.
  Byte ch = static_cast<Byte>(M.WParam);
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  switch (ch) {
    case 1: SetSel(0, Len()); return;  // Ctrl+A
    case 3: Owner->Perform(WM_COPY); return;
    case 22: Owner->Perform(WM_PASTE); return;
    case 24: Owner->Perform(WM_CUT); return;
    case 26: Owner->Perform(EM_UNDO); return;
    case 25: Owner->Perform(EM_REDO); return;
    case 8:
    case 127: {
      Integer a = SelStart(), b = SelEnd();
      if (a == b) {
        if (a == 0) return;
        // Backspace takes one character, and 127, which Ctrl+Backspace produces, goes back to the
        // start of the word. At the start of the text there is nothing to take.
        a = ch == 127 ? PrevWord(a) : a - 1;
      }
      Replace(a, b, QString(), true, WM_CHAR, M.WParam, M.LParam);
      ScrollCaret();
      return;
    }
    case 13:
    case 10:
      // A control that leaves Enter to the dialog still takes it with Ctrl; Tab works the same way
      // below.
      if (!Owner->WantReturns && !ctrl) return;
      Replace(SelStart(), SelEnd(), QStringLiteral("\n"), true, WM_CHAR, M.WParam, M.LParam);
      ScrollCaret();
      return;
    case 9:
      if (!Owner->WantTabs && !ctrl) return;
      Replace(SelStart(), SelEnd(), QStringLiteral("\t"), true, WM_CHAR, M.WParam, M.LParam);
      ScrollCaret();
      return;
    default:
      // Remaining control characters have no text to insert.
      if (ch < 32) return;
      Replace(SelStart(), SelEnd(), QStringFromCp1252(std::string(1, static_cast<char>(ch))), true, WM_CHAR, M.WParam,
              M.LParam);
      ScrollCaret();
      return;
  }
}

void TCustomRichEdit::Impl::Mouse(TMessage& M) {
  // Handles pressing, moving, releasing and double-clicking over the text. A press outside the
  // selection starts selecting, a press inside waits to see whether the text is to be dragged.
  TWMMouse m{M};
  Integer p = CharFromPoint(m.Pos());
  // Mouse moves do not report links. For buttons the control is told first, and a nonzero answer
  // means that it has dealt with the message.
  if (AutoUrl && (EventMask & ENM_LINK) && M.Msg != WM_MOUSEMOVE) {
    for (auto& l : DetectedLinks()) {
      if (p < l.first || p >= l.second) continue;
      ENLINK e;
      e.nmhdr.hwndFrom = Owner->HandleAllocated() ? Owner->Handle() : nullptr;
      e.nmhdr.code = EN_LINK;
      e.msg = M.Msg;
      e.wParam = M.WParam;
      e.lParam = M.LParam;
      e.chrg.cpMin = l.first;
      e.chrg.cpMax = l.second;
      if (Owner->Perform(CN_NOTIFY, 0, reinterpret_cast<LPARAM>(&e)) != 0) return;
      break;
    }
  }
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
      // The flag tells the focus handling that a mouse press is the cause. It is taken back on
      // both ways out, also when SetFocus throws.
      Owner->ControlState.Include(csLButtonDown);
      try {
        if (Owner->CanFocus() && !Owner->Focused()) Owner->SetFocus();
      } catch (...) {
        Owner->ControlState.Exclude(csLButtonDown);
        throw;
      }
      Owner->ControlState.Exclude(csLButtonDown);
      DesiredX = -1;
      Dragging = false;
      // A press inside the selection may start dragging it; the selection stays until the release.
      DragPending = !(M.WParam & MK_SHIFT) && SelStart() < SelEnd() && p >= SelStart() && p < SelEnd();
      // Kept for the threshold test in the move case.
      DragFrom = m.Pos();
      if (DragPending) return;
      if (M.WParam & MK_SHIFT) SetSel(Cur.anchor(), p);
      else SetSel(p, p);
      return;
    case WM_MOUSEMOVE:
      if (!(M.WParam & MK_LBUTTON)) return;
      if (DragPending) {
        // More than 2 pixels in either direction starts the drag. It stays a drag afterwards, even
        // if the mouse comes back to where it began.
        if (std::abs(m.XPos() - DragFrom.X) > 2 || std::abs(m.YPos() - DragFrom.Y) > 2) Dragging = true;
        DropPos = p;
        if (Dragging) SetDropCaret(p);
        return;
      }
      // Selecting goes on only while the control holds the mouse; scrolling to the caret lets the
      // selection grow beyond the window.
      if (Owner->MouseCapture()) {
        SetSel(Cur.anchor(), p);
        ScrollCaret();
      }
      return;
    case WM_LBUTTONUP:
      if (DragPending) {
        // Cleared first, since the calls below send notifications.
        DragPending = false;
        if (Dragging) {
          Dragging = false;
          SetDropCaret(-1);
          // Source and target are the same control, so all effects are open: Ctrl copies, with or
          // without Shift, and otherwise the text moves.
          const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
          Drop(p, DropEffect(static_cast<DWORD>(M.WParam), all) == DROPEFFECT_COPY);
        } else {
          // A click inside the selection that did not become a drag acts now as the plain click it
          // was: caret there, selection gone.
          SetSel(p, p);
        }
      }
      return;
    case WM_LBUTTONDBLCLK: {
      // The word under the mouse with the blanks after it.
      Integer a = p, b = p;
      if (p < Len() && IsWordChar(At(p))) {
        while (a > 0 && IsWordChar(At(a - 1))) --a;
        b = NextWord(p);
      } else if (p < Len()) {
        b = p + 1;
      }
      SetSel(a, b);
      return;
    }
    default: return;
  }
}

// Moves or copies the selection within the document and selects it at its new place. Both ends of
// the old selection count as inside it, so a drop there just places the caret.
void TCustomRichEdit::Impl::Drop(Integer At, bool Copy) {
  const Integer a = SelStart(), b = SelEnd();
  // Dropped onto itself: nothing moves.
  if (At >= a && At <= b) {
    SetSel(At, At);
    return;
  }
  if (Owner->FReadOnly) {
    MessageBeep(0);
    return;
  }
  // A move changes two places, and each needs permission if protected. Both are asked before
  // anything is touched, so a refusal leaves the text whole.
  if ((!Copy && Protected(a, b) && !AskProtected(a, b, WM_LBUTTONUP, 0, 0)) ||
      (Protected(At, At) && !AskProtected(At, At, WM_LBUTTONUP, 0, 0)))
    return;
  const Integer n = b - a;
  // A move does not change the length; only a copy can go over the limit.
  if (Copy && Owner->FMaxLength > 0 && Len() + n > Owner->FMaxLength) {
    MessageBeep(0);
    return;
  }
  QTextCursor from(&Doc);
  from.setPosition(a);
  from.setPosition(b, QTextCursor::KeepAnchor);
  // Taken out as a copy with its formats before the source is removed.
  QTextDocumentFragment moved = from.selection();
  QTextCursor c(&Doc);
  c.beginEditBlock();
  Integer to = At;
  if (!Copy && At > b) {
    // Moving forwards inserts first, while At is still right. In "abcdef", moving "ab" to 4 gives
    // "abcdabef", then "cdabef", and the text now starts at 4 - 2 = 2.
    c.setPosition(At);
    c.insertFragment(moved);
    from.removeSelectedText();
    to = At - n;
  } else {
    // Moving backwards can remove first, because text behind At does not shift it. A copy removes
    // nothing.
    if (!Copy) from.removeSelectedText();
    c.setPosition(At);
    c.insertFragment(moved);
  }
  // The block joins both halves, so one undo brings the text back to its old place.
  c.endEditBlock();
  Modified = true;
  Cur.setPosition(to);
  Cur.setPosition(to + n, QTextCursor::KeepAnchor);
  Changed();
}

void TRichDropTarget::DragEnter(const TDataObject& Data, DWORD Keys, TPoint Pt, DWORD& Effect) {
  const UINT rtf = RegisterClipboardFormat("Rich Text Format");
  // Decided once on entering, because the moves that follow carry no data. Rich text alone is
  // enough unless the control is plain.
  FD->DropAccepts = Data.HasFormat(CF_TEXT) || (!FD->Owner->PlainText && Data.HasFormat(rtf));
  FD->DragOver(Keys, Pt, Effect);
}
void TRichDropTarget::DragOver(DWORD Keys, TPoint Pt, DWORD& Effect) { FD->DragOver(Keys, Pt, Effect); }
void TRichDropTarget::DragLeave() {
  // The drag is over for this control: it forgets what it accepted and takes the drop mark away.
  FD->DropAccepts = false;
  FD->SetDropCaret(-1);
}
void TRichDropTarget::Drop(const TDataObject& Data, DWORD Keys, TPoint Pt, DWORD& Effect) {
  // DropData asks DragOver again, which reads DropAccepts, so the flag may be cleared only
  // afterwards.
  FD->DropData(Data, Keys, Pt, Effect);
  FD->DropAccepts = false;
}

void TCustomRichEdit::Impl::DragOver(DWORD Keys, TPoint ScreenPt, DWORD& Effect) {
  const Integer p = CharFromPoint(Owner->ScreenToClient(ScreenPt));
  // The cases in which a drop could not succeed are shown to the user already while dragging.
  if (!DropAccepts || Owner->FReadOnly || !Owner->Enabled() || Protected(p, p)) {
    Effect = DROPEFFECT_NONE;
    SetDropCaret(-1);
    return;
  }
  // Effect carries the source's permitted effects in and the chosen one out.
  Effect = DropEffect(Keys, Effect);
  SetDropCaret(Effect == DROPEFFECT_NONE ? -1 : p);
}

// A drop from another program: its rich text when it offers some and the control is not plain,
// else its text, inserted where it was dropped and selected, as pasting would (read-only, length
// limit and protection as for a paste). Embedded objects in dropped rich text are left out.
void TCustomRichEdit::Impl::DropData(const TDataObject& Data, DWORD Keys, TPoint ScreenPt, DWORD& Effect) {
  // Works out effect and position afresh for the point of release, by the same rules as while
  // dragging.
  DragOver(Keys, ScreenPt, Effect);
  // Read before the mark is taken away, which resets it.
  const Integer at = DropCaret;
  SetDropCaret(-1);
  if (Effect == DROPEFFECT_NONE || at < 0) return;
  const Integer before = Len();
  Integer offered = 0;
  bool done = false, inserted = false;
  const UINT rtf = RegisterClipboardFormat("Rich Text Format");
  if (!Owner->PlainText && Data.HasFormat(rtf)) {
    QTextDocument tmp;
    UseLayoutDevice(tmp);
    bool mark = false;
    // Read into a separate document first, so objects can be taken out before anything reaches the
    // control. If it fails, the plain text below is tried.
    if (ReadRtfIntoDocument(Data.GetData(rtf), tmp, &mark)) {
      // Positions are gathered first, as removing text would upset the iteration over the
      // fragments.
      std::vector<int> objects;
      for (QTextBlock b = tmp.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
          const QTextCharFormat cf = it.fragment().charFormat();
          if (cf.hasProperty(ItemKind) && cf.intProperty(ItemKind) == static_cast<int>(TRtfItemKind::Object))
            for (int k = 0; k < it.fragment().length(); ++k) objects.push_back(it.fragment().position() + k);
        }
      // From back to front, so that the positions still to come stay right.
      for (auto o = objects.rbegin(); o != objects.rend(); ++o) {
        QTextCursor c(&tmp);
        c.setPosition(*o);
        c.setPosition(*o + 1, QTextCursor::KeepAnchor);
        c.removeSelectedText();
      }
      done = true;
      offered = tmp.characterCount() - (mark ? 0 : 1);
      inserted = InsertDocument(at, at, tmp, mark, true);
    }
  }
  if (!done && Data.HasFormat(CF_TEXT)) {
    std::string text = Data.GetData(CF_TEXT);
    // Clipboard text ends at its first zero; what follows in the block is not part of it.
    text.resize(strnlen(text.data(), text.size()));
    const QString q = QTextFromCp1252(text);
    offered = static_cast<Integer>(q.size());
    inserted = Replace(at, at, q, true, WM_PASTE);
  }
  // Refused, be it for protection, read-only or lack of room: the source is told that nothing was
  // taken and keeps its text.
  if (!inserted) {
    Effect = DROPEFFECT_NONE;
    return;
  }
  // Cut short by the length limit: the source must keep its text, so the move becomes a copy.
  const Integer taken = Len() - before;
  // With 50 characters offered and room for 30, 30 are taken and the effect becomes a copy.
  if (taken < offered && Effect == DROPEFFECT_MOVE) Effect = DROPEFFECT_COPY;
  // The dropped text is left selected, as after a drag within the control.
  SetSel(at, at + taken);
  ScrollCaret();
}

// The character position nearest to a point in the window. Points above the text fall on the first
// line and points below on the last, so a drag out of the window still gives a usable position.
Integer TCustomRichEdit::Impl::CharFromPoint(TPoint P) {
  const auto& lines = Lines();
  if (lines.empty()) return 0;
  TRect fr = Owner->FormattingRect();
  // Window to document coordinates: off with the rectangle's corner, on with the scrolling.
  // PointFromChar does the reverse.
  double y = P.Y - fr.Top + TopY, x = P.X - fr.Left + LeftX;
  size_t i = 0;
  while (i + 1 < lines.size() && lines[i].Bottom <= y) ++i;
  const TLine& l = lines[i];
  QTextBlock b = Doc.findBlockByNumber(l.BlockNumber);
  QTextLayout* tl = b.layout();
  // With no line in the layout to ask, the line's first position is the best answer.
  if (!tl || tl->lineCount() <= l.LineNumber) return l.Start;
  QRectF br = Doc.documentLayout()->blockBoundingRect(b);
  Integer p = b.position() + tl->lineAt(l.LineNumber).xToCursor(x - br.left());
  // A soft-wrapped line's end belongs to it, not to the next line.
  if (!l.ParaEnd && p >= l.Start + l.Length && l.Length > 0) p = l.Start + l.Length - 1;
  return std::clamp(p, 0, Len());
}

// The top left of position P in window coordinates. A position shared by a wrapped line's end and
// the next line's start gives the latter, as LineOfPos does.
TPoint TCustomRichEdit::Impl::PointFromChar(Integer P) {
  const auto& lines = Lines();
  TRect fr = Owner->FormattingRect();
  if (lines.empty()) return TPoint{fr.Left, fr.Top};
  P = std::clamp(P, 0, Len());
  const TLine& l = lines[static_cast<size_t>(LineOfPos(lines, P))];
  QTextBlock b = Doc.findBlockByNumber(l.BlockNumber);
  QTextLayout* tl = b.layout();
  double x = 0;
  QRectF br = Doc.documentLayout()->blockBoundingRect(b);
  if (tl && tl->lineCount() > l.LineNumber) x = tl->lineAt(l.LineNumber).cursorToX(P - b.position());
  return TPoint{fr.Left + static_cast<Integer>(std::lround(br.left() + x - LeftX)),
                fr.Top + static_cast<Integer>(std::lround(l.Top - TopY))};
}

// Searches forwards only and returns the position of the first match that lies wholly within the
// range, or -1. An empty search text matches nothing.
Integer TCustomRichEdit::Impl::Find(WPARAM Flags, const FINDTEXTA& Ft) {
  if (!Ft.lpstrText || !*Ft.lpstrText) return -1;
  QString hay = Doc.toPlainText();
  // Breaks in the search text become single characters, as in the document's plain text, so a
  // match can run across paragraphs.
  QString needle = QTextFromCp1252(Ft.lpstrText);
  Integer from = std::clamp(Ft.chrg.cpMin, 0, Len());
  Integer to = Ft.chrg.cpMax < 0 ? Len() : std::clamp(Ft.chrg.cpMax, 0, Len());
  Qt::CaseSensitivity cs = (Flags & FR_MATCHCASE) ? Qt::CaseSensitive : Qt::CaseInsensitive;
  // The end is checked against the whole match. A match rejected by the word test is followed by a
  // search from the next character on, so an overlapping one is not missed.
  for (qsizetype i = hay.indexOf(needle, from, cs); i >= 0 && i + needle.size() <= to; i = hay.indexOf(needle, i + 1, cs)) {
    if (Flags & FR_WHOLEWORD) {
      // The start and end of the text count as word boundaries.
      bool before = i > 0 && IsWordChar(hay[i - 1]);
      bool after = i + needle.size() < hay.size() && IsWordChar(hay[i + needle.size()]);
      if (before || after) continue;
    }
    return static_cast<Integer>(i);
  }
  return -1;
}

// Puts the selection on the clipboard as text and as RTF, and remembers what the destructor needs
// for its question. With nothing selected the clipboard is left as it is.
void TCustomRichEdit::Impl::Copy() {
  Integer a = SelStart(), b = SelEnd();
  if (a == b) return;
  // Both forms are made before the clipboard is opened, so a failure in making them does not leave
  // it open.
  std::string text = Range(a, b, true);
  std::string rtf = WriteRtfFromDocument(Doc, a, b, Def);
  TClipboard* c = Clipboard();
  c->Open();
  try {
    c->SetBuffer(CF_TEXT, text.c_str(), text.size() + 1);
    c->SetBuffer(static_cast<Word>(RegisterClipboardFormat("Rich Text Format")), rtf.c_str(), rtf.size() + 1);
  } catch (...) {
    c->Close();
    throw;
  }
  c->Close();
  // Read after closing, when the writes of this copy are done; a later difference then means that
  // something else has written.
  ClipSequence = GetClipboardSequenceNumber();
  ClipObjects = 0;
  for (Integer p = a; p < b; ++p)
    if (At(p) == QChar::ObjectReplacementCharacter) ++ClipObjects;
  ClipChars = b - a - ClipObjects;
}

void TCustomRichEdit::Impl::Paste() {
  if (Owner->FReadOnly) {
    MessageBeep(0);
    return;
  }
  Word rtf = static_cast<Word>(RegisterClipboardFormat("Rich Text Format"));
  TClipboard* c = Clipboard();
  // Rich text is preferred unless the control is plain. If the data cannot be read as RTF, the
  // plain text is used instead.
  if (!Owner->PlainText && c->HasFormat(rtf)) {
    std::string bytes;
    c->Open();
    if (HGLOBAL h = c->GetAsHandle(rtf)) {
      const char* p = static_cast<const char*>(GlobalLock(h));
      // The memory block can be larger than its contents, so the text ends at the first zero or at
      // the block's size, whichever comes first.
      if (p) bytes.assign(p, strnlen(p, GlobalSize(h)));
      GlobalUnlock(h);
    }
    c->Close();
    QTextDocument tmp;
    UseLayoutDevice(tmp);
    bool mark = false;
    if (ReadRtfIntoDocument(bytes, tmp, &mark)) {
      // Pasting counts as user input, so the length limit applies; too long a document comes in as
      // plain text that fits.
      InsertDocument(SelStart(), SelEnd(), tmp, mark, true);
      ScrollCaret();
      return;
    }
  }
  if (!c->HasFormat(CF_TEXT)) return;
  Replace(SelStart(), SelEnd(), QTextFromCp1252(c->AsText()), true, WM_PASTE);
  ScrollCaret();
}

void TCustomRichEdit::Impl::Undo(bool Redo) {
  // Taking back an edit is a change as well, so a read-only control refuses it.
  if (Owner->FReadOnly) return;
  if (Redo ? !Doc.isRedoAvailable() : !Doc.isUndoAvailable()) return;
  // The cursor is handed over so that Qt places it at the change, and the view then scrolls there.
  if (Redo) Doc.redo(&Cur);
  else Doc.undo(&Cur);
  Modified = true;
  Changed();
  ScrollCaret();
}

// ==== Formats ==========================================================================================
namespace {

Word AlignmentOf(const QTextBlockFormat& F) {
  Qt::Alignment a = F.alignment();
  // Justify is asked first and left is what remains when no other flag is set.
  if (a & Qt::AlignJustify) return PFA_JUSTIFY;
  if (a & Qt::AlignHCenter) return PFA_CENTER;
  if (a & Qt::AlignRight) return PFA_RIGHT;
  return PFA_LEFT;
}

// The fragments (cut at link boundaries) of the characters A .. B.
struct TRun {
  Integer A, B;
  QTextCharFormat Format;
};
// One entry for each piece of uniform format between A and B, with its own copy of the format, so
// the list stays usable while the document's formats are being changed. Paragraph breaks lie in no
// fragment: a range of just a break gives an empty list.
std::vector<TRun> RunsOf(const QTextDocument& D, Integer A, Integer B) {
  std::vector<TRun> out;
  for (QTextBlock b = D.findBlock(A); b.isValid() && b.position() < B; b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment f = it.fragment();
      Integer fa = std::max<Integer>(f.position(), A), fb = std::min<Integer>(f.position() + f.length(), B);
      if (fa < fb) out.push_back({fa, fb, f.charFormat()});
    }
  }
  return out;
}

// Writes the fields of F named by Mask into f and leaves the other properties as they are. Long
// must be false for the short structure, whose memory ends before the weight and background
// fields.
void ApplyCharFormat(QTextCharFormat& f, const CHARFORMAT2A& F, DWORD Mask, bool Long) {
  if (Mask & CFM_BOLD) f.setFontWeight((F.dwEffects & CFE_BOLD) ? QFont::Bold : QFont::Normal);
  // An exact weight counts only when bold is not being set as well; otherwise the two could
  // contradict each other.
  if (Long && (Mask & CFM_WEIGHT) && !(Mask & CFM_BOLD) && F.wWeight > 0)
    f.setFontWeight(std::clamp<int>(F.wWeight, 1, 1000));
  if (Mask & CFM_ITALIC) f.setFontItalic((F.dwEffects & CFE_ITALIC) != 0);
  if (Mask & CFM_UNDERLINE) f.setFontUnderline((F.dwEffects & CFE_UNDERLINE) != 0);
  if (Mask & CFM_STRIKEOUT) f.setFontStrikeOut((F.dwEffects & CFE_STRIKEOUT) != 0);
  if (Mask & CFM_PROTECTED) {
    if (F.dwEffects & CFE_PROTECTED) f.setProperty(Protected, true);
    else f.clearProperty(Protected);
  }
  // Sizes from 1 to 1638 points.
  if (Mask & CFM_SIZE) f.setFontPointSize(std::clamp(F.yHeight, 20, 1638 * 20) / 20.0);
  if (Mask & CFM_OFFSET) f.setProperty(YOffset, std::clamp(F.yOffset, -31680, 31680));
  if (Mask & CFM_COLOR) {
    // Automatic is stored as the absence of a brush, which is what PropsOf looks for.
    if (F.dwEffects & CFE_AUTOCOLOR) f.clearForeground();
    else f.setForeground(QColorFromColorRef(F.crTextColor));
  }
  if (Long && (Mask & CFM_BACKCOLOR)) {
    if (F.dwEffects & CFE_AUTOBACKCOLOR) f.clearBackground();
    else f.setBackground(QColorFromColorRef(F.crBackColor));
  }
  if (Mask & CFM_FACE) {
    // The name may fill its array without a terminating zero, so the length is bounded.
    std::string face(F.szFaceName, strnlen(F.szFaceName, sizeof(F.szFaceName) - 1));
    f.setFontFamilies(QStringList{QStringFromCp1252(face)});
    f.setProperty(PitchAndFamily, static_cast<int>(F.bPitchAndFamily));
  }
  if (Mask & CFM_CHARSET) f.setProperty(Charset, static_cast<int>(F.bCharSet));
}

// The mask bits in which two sets of properties differ.
DWORD Differences(const TCharProps& a, const TCharProps& b) {
  DWORD d = 0;
  if (a.Bold != b.Bold) d |= CFM_BOLD;
  if (a.Weight != b.Weight) d |= CFM_WEIGHT;
  if (a.Italic != b.Italic) d |= CFM_ITALIC;
  if (a.Underline != b.Underline) d |= CFM_UNDERLINE;
  if (a.Strike != b.Strike) d |= CFM_STRIKEOUT;
  if (a.Protect != b.Protect) d |= CFM_PROTECTED;
  if (a.Link != b.Link) d |= CFM_LINK;
  if (a.Twips != b.Twips) d |= CFM_SIZE;
  if (a.YOffset != b.YOffset) d |= CFM_OFFSET;
  // Two automatic colours are equal whatever the colour field holds; the values are compared only
  // when both are explicit.
  if (a.AutoColor != b.AutoColor || (!a.AutoColor && a.Color != b.Color)) d |= CFM_COLOR;
  if (a.AutoBack != b.AutoBack || (!a.AutoBack && a.Back != b.Back)) d |= CFM_BACKCOLOR;
  if (a.Face != b.Face || a.PitchFamily != b.PitchFamily) d |= CFM_FACE;
  if (a.Charset != b.Charset) d |= CFM_CHARSET;
  return d;
}

}  // namespace

// Describes the format of the default, the insertion point or the selection. The values are those
// of the first piece, and dwMask keeps the bits of the properties that all pieces share.
void TCustomRichEdit::Impl::GetCharFormat(CHARFORMAT2A& F, WPARAM Scope) {
  const bool isLong = F.cbSize == sizeof(CHARFORMAT2A);
  // Background and weight exist only in the long structure, so they are offered only there.
  const DWORD all = isLong ? CFM_ALL | CFM_BACKCOLOR | CFM_WEIGHT : CFM_ALL;
  std::vector<TCharProps> props;
  Integer a = SelStart(), b = SelEnd();
  if (Scope == SCF_DEFAULT) {
    props.push_back(PropsOf(Def, QTextCharFormat()));
  } else if (a == b) {
    props.push_back(PropsOf(Def, Cur.charFormat()));
    // At a caret the character before it decides, as it does for the format of typed text.
    props.back().Link = a > 0 && InLink(a - 1);
  } else {
    for (const TRun& r : RunsOf(Doc, a, b)) {
      // A run is cut where a link starts or ends, so each piece has one link state.
      std::vector<Integer> cuts{r.A, r.B};
      for (auto& l : DetectedLinks())
        for (Integer c : {l.first, l.second})
          if (c > r.A && c < r.B) cuts.push_back(c);
      std::sort(cuts.begin(), cuts.end());
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        props.push_back(PropsOf(Def, r.Format));
        props.back().Link = InLink(cuts[k]);
      }
    }
    // A selection of nothing but paragraph breaks has no runs; the cursor's format answers for it.
    if (props.empty()) props.push_back(PropsOf(Def, Cur.charFormat()));
  }
  const TCharProps& p = props.front();
  DWORD mask = all;
  // A bold run followed by a plain one clears the bits for bold and weight. The effects still say
  // bold, from the first run, so a caller has to look at the mask before trusting a value.
  for (size_t i = 1; i < props.size(); ++i) mask &= ~Differences(p, props[i]);
  DWORD effects = 0;
  if (p.Bold) effects |= CFE_BOLD;
  if (p.Italic) effects |= CFE_ITALIC;
  if (p.Underline) effects |= CFE_UNDERLINE;
  if (p.Strike) effects |= CFE_STRIKEOUT;
  if (p.Protect) effects |= CFE_PROTECTED;
  if (p.Link) effects |= CFE_LINK;
  if (p.AutoColor) effects |= CFE_AUTOCOLOR;
  if (isLong && p.AutoBack) effects |= CFE_AUTOBACKCOLOR;
  F.dwMask = mask;
  F.dwEffects = effects;
  F.yHeight = p.Twips;
  F.yOffset = p.YOffset;
  F.crTextColor = p.AutoColor ? 0 : p.Color;
  F.bCharSet = static_cast<Byte>(p.Charset);
  F.bPitchAndFamily = static_cast<Byte>(p.PitchFamily);
  // Cleared first, so that the copied name always ends with a zero.
  std::memset(F.szFaceName, 0, sizeof(F.szFaceName));
  std::strncpy(F.szFaceName, p.Face.c_str(), sizeof(F.szFaceName) - 1);
  if (isLong) {
    F.wWeight = static_cast<Word>(p.Weight >= QFont::DemiBold ? 700 : 400);
    F.crBackColor = p.AutoBack ? 0 : p.Back;
  }
}

// Applies F to the default, to the insertion point, to the selection or, with SCF_ALL, to the
// whole text. Returns false only when the owner refuses a change to protected text.
bool TCustomRichEdit::Impl::SetCharFormat(const CHARFORMAT2A& F, WPARAM Scope) {
  const bool isLong = F.cbSize == sizeof(CHARFORMAT2A);
  // The link state comes from detection and cannot be set.
  const DWORD mask = F.dwMask & (isLong ? CFM_ALL | CFM_BACKCOLOR | CFM_WEIGHT : CFM_ALL) & ~CFM_LINK;
  if (Scope == SCF_DEFAULT) {
    // Text that has the old default value of a property takes the new one.
    TCharProps old = PropsOf(Def, QTextCharFormat());
    ApplyCharFormat(Def, F, mask, isLong);
    TCharProps now = PropsOf(Def, QTextCharFormat());
    DWORD changed = Differences(old, now) & mask;
    QFont font = Doc.defaultFont();
    font.setKerning(false);
    // The document's own default font has to follow as well, as Qt measures with it where a format
    // names no font or size.
    if (Def.hasProperty(QTextFormat::FontPointSize)) font.setPointSizeF(Def.fontPointSize());
    QStringList fams = Def.fontFamilies().toStringList();
    if (!fams.isEmpty()) font.setFamilies(fams);
    Doc.setDefaultFont(font);
    ++Revision;
    // Say the default goes from 10 to 12 points: a run that names 10 points is changed to 12, one
    // with 16 stays. A run that names no size is not rewritten, as it takes the default anyway.
    if (changed && Len() > 0) {
      QTextCursor c(&Doc);
      c.beginEditBlock();
      for (const TRun& r : RunsOf(Doc, 0, Len())) {
        DWORD same = changed & ~Differences(old, PropsOf(Def, r.Format)) ;
        // Differences against the new defaults tell nothing; compare with the old ones.
        same = changed & ~Differences(old, PropsOf(QTextCharFormat(), r.Format));
        if (!same) continue;
        QTextCharFormat f = r.Format;
        ApplyCharFormat(f, F, same, isLong);
        c.setPosition(r.A);
        c.setPosition(r.B, QTextCursor::KeepAnchor);
        c.setCharFormat(f);
      }
      c.endEditBlock();
    }
    // In an empty document the caret holds the only format, so it is brought in line for the first
    // text typed.
    if (Len() == 0) {
      QTextCharFormat f = Cur.charFormat();
      ApplyCharFormat(f, F, mask, isLong);
      Cur.setCharFormat(f);
    }
    // New defaults can change line heights and breaks even when no run was rewritten.
    LinesValid = false;
    Owner->Invalidate();
    return true;
  }
  Integer a = SelStart(), b = SelEnd();
  if (Scope & SCF_ALL) {
    a = 0;
    b = Len();
  }
  if (a == b) {
    // The format typing takes next.
    QTextCharFormat f = Cur.charFormat();
    ApplyCharFormat(f, F, mask, isLong);
    Cur.setCharFormat(f);
    return true;
  }
  if (Protected(a, b) && !AskProtected(a, b, EM_SETCHARFORMAT, Scope, reinterpret_cast<LPARAM>(&F))) return false;
  QTextCursor c(&Doc);
  c.beginEditBlock();
  for (const TRun& r : RunsOf(Doc, a, b)) {
    // Starts from the run's own format, since setCharFormat replaces everything. Working run by
    // run keeps the differences that the mask does not name.
    QTextCharFormat f = r.Format;
    ApplyCharFormat(f, F, mask, isLong);
    c.setPosition(r.A);
    c.setPosition(r.B, QTextCursor::KeepAnchor);
    c.setCharFormat(f);
  }
  c.endEditBlock();
  Modified = true;
  Changed();
  return true;
}

// Values of the first selected paragraph, with a mask of what all selected paragraphs have in
// common. With no selection that is the caret's paragraph.
void TCustomRichEdit::Impl::GetParaFormat(PARAFORMAT2& F) {
  const bool isLong = F.cbSize == sizeof(PARAFORMAT2);
  DWORD all = (PFM_ALL & ~PFM_OFFSETINDENT) | (isLong ? PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING : 0);
  QTextBlock first = Doc.findBlock(SelStart()), last = Doc.findBlock(SelEnd());
  QTextBlockFormat f0 = first.blockFormat();
  auto tabsOf = [](const QTextBlockFormat& f) { return f.property(Tabs).toList(); };
  DWORD mask = all;
  // Each further paragraph is compared with the first and strikes out the bits in which it
  // differs. Rule and spacing of lines share a bit, as neither means anything without the other.
  for (QTextBlock b = first.next(); b.isValid() && b.blockNumber() <= last.blockNumber(); b = b.next()) {
    QTextBlockFormat f = b.blockFormat();
    if (f.intProperty(StartIndent) != f0.intProperty(StartIndent)) mask &= ~PFM_STARTINDENT;
    if (f.intProperty(Offset) != f0.intProperty(Offset)) mask &= ~PFM_OFFSET;
    if (f.intProperty(RightIndent) != f0.intProperty(RightIndent)) mask &= ~PFM_RIGHTINDENT;
    if (AlignmentOf(f) != AlignmentOf(f0)) mask &= ~PFM_ALIGNMENT;
    if (f.boolProperty(Bullet) != f0.boolProperty(Bullet)) mask &= ~PFM_NUMBERING;
    if (tabsOf(f) != tabsOf(f0)) mask &= ~PFM_TABSTOPS;
    if (f.intProperty(SpaceBefore) != f0.intProperty(SpaceBefore)) mask &= ~PFM_SPACEBEFORE;
    if (f.intProperty(SpaceAfter) != f0.intProperty(SpaceAfter)) mask &= ~PFM_SPACEAFTER;
    if (f.intProperty(LineRule) != f0.intProperty(LineRule) || f.intProperty(LineSpacing) != f0.intProperty(LineSpacing))
      mask &= ~PFM_LINESPACING;
  }
  F.dwMask = mask & all;
  F.wNumbering = f0.boolProperty(Bullet) ? PFN_BULLET : 0;
  F.wEffects = 0;
  F.dxStartIndent = f0.intProperty(StartIndent);
  F.dxOffset = f0.intProperty(Offset);
  F.dxRightIndent = f0.intProperty(RightIndent);
  F.wAlignment = AlignmentOf(f0);
  QVariantList tabs = tabsOf(f0);
  F.cTabCount = static_cast<SmallInt>(std::min<qsizetype>(tabs.size(), MAX_TAB_STOPS));
  // Unused entries are set to 0, on which SetTab and SetTabCount rely when they lengthen the list.
  for (Integer i = 0; i < MAX_TAB_STOPS; ++i) F.rgxTabs[i] = i < F.cTabCount ? tabs[i].toInt() : 0;
  if (isLong) {
    F.dySpaceBefore = f0.intProperty(SpaceBefore);
    F.dySpaceAfter = f0.intProperty(SpaceAfter);
    F.bLineSpacingRule = static_cast<Byte>(f0.intProperty(LineRule));
    F.dyLineSpacing = f0.intProperty(LineSpacing);
  }
}

// Changes the twip properties of every paragraph the selection touches, including one where it
// merely ends, and then derives Qt's layout values from them.
bool TCustomRichEdit::Impl::SetParaFormat(const PARAFORMAT2& F) {
  const bool isLong = F.cbSize == sizeof(PARAFORMAT2);
  DWORD mask = F.dwMask & (PFM_ALL | (isLong ? PFM_SPACEBEFORE | PFM_SPACEAFTER | PFM_LINESPACING : 0));
  auto indent = [](Integer v) { return std::clamp(v, -31680, 31680); };
  QTextBlock first = Doc.findBlock(SelStart()), last = Doc.findBlock(SelEnd());
  QTextCursor c(&Doc);
  c.beginEditBlock();
  for (QTextBlock b = first; b.isValid() && b.blockNumber() <= last.blockNumber(); b = b.next()) {
    QTextBlockFormat f = b.blockFormat();
    // An absolute indent wins over a relative one. The relative form adds to each paragraph's own
    // value, so paragraphs with different indents stay different.
    if (mask & PFM_STARTINDENT) f.setProperty(StartIndent, indent(F.dxStartIndent));
    else if (mask & PFM_OFFSETINDENT) f.setProperty(StartIndent, indent(f.intProperty(StartIndent) + F.dxStartIndent));
    if (mask & PFM_OFFSET) f.setProperty(Offset, indent(F.dxOffset));
    if (mask & PFM_RIGHTINDENT) f.setProperty(RightIndent, indent(F.dxRightIndent));
    if (mask & PFM_ALIGNMENT) {
      switch (F.wAlignment) {
        // AlignAbsolute keeps right as right in text that runs from right to left, where Qt would
        // otherwise swap the sides.
        case PFA_RIGHT: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
        case PFA_CENTER: f.setAlignment(Qt::AlignHCenter); break;
        case PFA_JUSTIFY: f.setAlignment(Qt::AlignJustify); break;
        default: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
      }
    }
    if (mask & PFM_NUMBERING) {
      if (F.wNumbering == PFN_BULLET) f.setProperty(Bullet, true);
      else f.clearProperty(Bullet);
    }
    if (mask & PFM_TABSTOPS) {
      QVariantList tabs;
      // The lower 24 bits of an entry are its position; the top byte is dropped. The count comes
      // from the caller and is held to the table's size.
      for (Integer i = 0; i < std::clamp<Integer>(F.cTabCount, 0, MAX_TAB_STOPS); ++i)
        tabs.append(std::clamp(F.rgxTabs[i] & 0xFFFFFF, 0, 31680));
      f.setProperty(Tabs, tabs);
    }
    if (mask & PFM_SPACEBEFORE) f.setProperty(SpaceBefore, std::clamp(F.dySpaceBefore, 0, 31680));
    if (mask & PFM_SPACEAFTER) f.setProperty(SpaceAfter, std::clamp(F.dySpaceAfter, 0, 31680));
    if (mask & PFM_LINESPACING) {
      f.setProperty(LineRule, std::clamp<int>(F.bLineSpacingRule, 0, 5));
      f.setProperty(LineSpacing, std::clamp(F.dyLineSpacing, -31680, 31680));
    }
    // Needed after any of the changes above, or the stored twips and the margins Qt lays out with
    // would disagree.
    ApplyParagraphLayout(f);
    c.setPosition(b.position());
    c.setBlockFormat(f);
  }
  c.endEditBlock();
  Modified = true;
  Changed();
  return true;
}

// ==== Streams ===========================================================================================
namespace {
constexpr DWORD StreamFormatError = 0x80004005u;  // the data are not in the format asked for
}

// Reads the whole stream first and changes the document only when it has arrived without error.
// With SFF_SELECTION it replaces the selection, otherwise the entire content. The result is a
// count of characters, 0 on failure, with the reason in dwError.
LRESULT TCustomRichEdit::Impl::StreamIn(UINT Kind, EDITSTREAM& Es) {
  if (!Es.pfnCallback) return 0;
  std::string bytes;
  std::vector<Byte> buf(static_cast<size_t>(GChunkSize));
  for (;;) {
    Integer done = 0;
    // Asks until the callback delivers nothing: 10000 bytes in chunks of 4096 take three calls and
    // a fourth that gives 0.
    DWORD err = Es.pfnCallback(Es.dwCookie, buf.data(), GChunkSize, &done);
    if (err) {
      // Nothing of a failed transfer is taken.
      Es.dwError = err;
      return 0;
    }
    if (done <= 0) break;
    // Never more than the buffer holds is taken, whatever count the callback reports.
    bytes.append(reinterpret_cast<const char*>(buf.data()), static_cast<size_t>(std::min(done, GChunkSize)));
  }
  const bool sel = (Kind & SFF_SELECTION) != 0;
  if (Kind & SF_RTF) {
    // Checked before anything is replaced, so the old text survives; LoadFromStream reacts to this
    // error by reading the data as text.
    if (!LooksLikeRtf(bytes)) {
      Es.dwError = StreamFormatError;
      return 0;
    }
    if (sel) {
      QTextDocument tmp;
      UseLayoutDevice(tmp);
      bool mark = false;
      ReadRtfIntoDocument(bytes, tmp, &mark);
      InsertDocument(SelStart(), SelEnd(), tmp, mark, false);
      return tmp.characterCount() - (mark ? 0 : 1);
    }
    // Replaces the content by way of LoadDocument, so the undo history is emptied and the text
    // counts as unmodified.
    LoadDocument([&] { ReadRtfIntoDocument(bytes, Doc); });
    return Len();
  }
  QString text = QTextFromCp1252(bytes);
  if (sel) {
    Replace(SelStart(), SelEnd(), text, false, EM_STREAMIN);
    return static_cast<LRESULT>(text.size());
  }
  LoadText(text);
  return Len();
}

// Makes the complete output first, then hands it over in chunks. The result is the number of bytes
// the callback has taken, which is less than the whole when dwError is set.
LRESULT TCustomRichEdit::Impl::StreamOut(UINT Kind, EDITSTREAM& Es) {
  if (!Es.pfnCallback) return 0;
  Integer a = 0, b = Len();
  if (Kind & SFF_SELECTION) {
    a = SelStart();
    b = SelEnd();
  }
  std::string out = (Kind & SF_RTF) ? WriteRtfFromDocument(Doc, a, b, Def) : Range(a, b, true);
  size_t pos = 0;
  std::vector<Byte> buf(static_cast<size_t>(GChunkSize));
  while (pos < out.size()) {
    Integer n = static_cast<Integer>(std::min(out.size() - pos, static_cast<size_t>(GChunkSize)));
    std::memcpy(buf.data(), out.data() + pos, static_cast<size_t>(n));
    Integer done = 0;
    DWORD err = Es.pfnCallback(Es.dwCookie, buf.data(), n, &done);
    if (err) {
      Es.dwError = err;
      break;
    }
    // A callback that takes nothing without reporting an error would keep the loop going for ever.
    if (done <= 0) {
      Es.dwError = StreamFormatError;
      break;
    }
    // The callback may take part of a chunk; the next one begins with the first byte not taken.
    pos += static_cast<size_t>(std::min(done, n));
  }
  return static_cast<LRESULT>(pos);
}

// ==== Printing ==========================================================================================
void TCustomRichEdit::Print(const std::string& Caption) {
  // Prints page by page: EM_FORMATRANGE draws what fits and returns where the next page begins.
  TPrinter* p = Printer();
  p->SetTitle(Caption);
  p->BeginDoc();
  try {
    HDC dc = p->Handle();
    Integer lx = std::max(1, GetDeviceCaps(dc, LOGPIXELSX)), ly = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
    FORMATRANGE r;
    r.hdc = r.hdcTarget = dc;
    if (PageRect.Right <= PageRect.Left || PageRect.Bottom <= PageRect.Top) {
      // Pixels to twips, 1440 to the inch: a page 4800 pixels wide at 600 an inch is 4800 * 1440 /
      // 600 = 11520 twips. Without a usable PageRect the whole page is taken.
      r.rc = Rect(0, 0, MulDiv(p->PageWidth(), 1440, lx), MulDiv(p->PageHeight(), 1440, ly));
    } else {
      r.rc = Rect(MulDiv(PageRect.Left, 1440, lx), MulDiv(PageRect.Top, 1440, ly), MulDiv(PageRect.Right, 1440, lx),
                  MulDiv(PageRect.Bottom, 1440, ly));
    }
    r.rcPage = r.rc;
    Integer last = GetTextLen();
    r.chrg.cpMax = -1;
    r.chrg.cpMin = 0;
    do {
      r.chrg.cpMin = static_cast<Integer>(Perform(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&r)));
      // A new page is started only when text is left, so there is no blank sheet at the end. An
      // empty text ends after the first call, with one page.
      if (r.chrg.cpMin < last) p->NewPage();
    } while (r.chrg.cpMin < last);
    p->EndDoc();
  } catch (...) {
    // Frees the print layout, here and after a normal end; the job is aborted only if it is still
    // running.
    Perform(EM_FORMATRANGE, 0, 0);
    if (p->Printing()) p->Abort();
    throw;
  }
  Perform(EM_FORMATRANGE, 0, 0);
}

// ==== Pages ===============================================================================================
LRESULT TCustomRichEdit::Impl::FormatRange(bool Render, FORMATRANGE* R) {
  // A null range frees the kept layout. Otherwise one page is laid out from cpMin and, with
  // Render, drawn; the result is the first character that did not fit.
  if (!R) {
    PrintDoc.reset();
    PrintLines.clear();
    return 0;
  }
  const Integer len = Len();
  Integer cpMin = std::clamp(R->chrg.cpMin, 0, len);
  Integer cpMax = R->chrg.cpMax < 0 || R->chrg.cpMax > len ? len : R->chrg.cpMax;
  // The rectangle comes in twips, the layout works in screen pixels. A width of at least one pixel
  // is kept, as Qt takes other values to mean no wrapping.
  double width = std::max(1.0, (R->rc.Right - R->rc.Left) / static_cast<double>(TwipsPerPixel));
  double height = (R->rc.Bottom - R->rc.Top) / static_cast<double>(TwipsPerPixel);
  // Paging calls this once for each page with the same width, so the layout is made for the first
  // page and reused. An edit or another width makes a new one.
  if (!PrintDoc || PrintRevision != Revision || PrintWidth != width) {
    // A copy, because the page's width differs from the window's and the control's own layout must
    // not change.
    PrintDoc.reset(Doc.clone());
    UseLayoutDevice(*PrintDoc);
    PrintDoc->setDocumentMargin(0);
    PrintDoc->setDefaultFont(Doc.defaultFont());
    QTextOption opt = Doc.defaultTextOption();
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    PrintDoc->setDefaultTextOption(opt);
    PrintDoc->setTextWidth(width);
    PrintLines = BuildLines(*PrintDoc);
    PrintRevision = Revision;
    PrintWidth = width;
  }
  // An empty range is finished: returning its end lets a caller's loop stop.
  if (PrintLines.empty() || cpMin >= cpMax) return cpMax;
  // Whole lines from the one holding cpMin while they fit; always one, so every call moves on.
  size_t first = static_cast<size_t>(LineOfPos(PrintLines, cpMin)), k = first;
  // The first line's top is the zero height of this page; the lines after it are measured from
  // there.
  const double top = PrintLines[first].Top;
  while (k < PrintLines.size() && PrintLines[k].Start < cpMax &&
         (k == first || PrintLines[k].Bottom - top <= height + 0.01))
    ++k;
  // The start of the first line left over, or the end of the text, but not beyond the range asked
  // for.
  Integer next = k < PrintLines.size() ? PrintLines[k].Start : len;
  next = std::min(next, cpMax);
  if (Render && R->hdc) {
    Integer dpiX = GetDeviceCaps(R->hdc, LOGPIXELSX), dpiY = GetDeviceCaps(R->hdc, LOGPIXELSY);
    if (dpiX <= 0) dpiX = ScreenPixelsPerInch;
    if (dpiY <= 0) dpiY = ScreenPixelsPerInch;
    TDrawSpec s;
    // The layout is in screen pixels, so it is enlarged by the ratio of the resolutions: 600 to 96
    // gives 6.25.
    s.ScaleX = dpiX / static_cast<double>(ScreenPixelsPerInch);
    s.ScaleY = dpiY / static_cast<double>(ScreenPixelsPerInch);
    // The page's corner goes from twips straight to device pixels, not through the layout's scale.
    s.OX = R->rc.Left * dpiX / 1440.0;
    s.OY = R->rc.Top * dpiY / 1440.0;
    s.Y0 = top;
    // A range may begin or end inside a line. The line is still laid out whole, and these limits
    // keep characters outside the range from being drawn.
    s.From = cpMin;
    s.Limit = next;
    s.AutoColor = 0;
    s.Links = AutoUrl ? &DetectedLinks() : nullptr;
    Integer saved = SaveDC(R->hdc);
    {
      TFontCache fonts(R->hdc);
      // The font cache ends with its block, so its fonts are out of the context before RestoreDC
      // runs.
      for (size_t i = first; i < k; ++i) DrawLine(R->hdc, *PrintDoc, PrintLines[i], Def, s, fonts);
    }
    RestoreDC(R->hdc, saved);
  }
  return next;
}

// ==== Painting ============================================================================================
void TCustomRichEdit::Impl::Paint(HDC DC) {
  TRect cr = Owner->ClientAreaInWindow();
  // The whole text area is filled first, including the border outside the formatting rectangle,
  // where no text is drawn.
  FillDev(DC, cr, SysBack ? ColorToRGB(clWindow) : Back);
  const auto& lines = Lines();
  TRect fr = Owner->FormattingRect();
  Integer saved = SaveDC(DC);
  // Lines partly scrolled out of view are drawn whole; the clipping keeps them inside the
  // rectangle.
  IntersectClipRect(DC, fr.Left, fr.Top, fr.Right, fr.Bottom);
  TDrawSpec s;
  // Scrolling sideways moves the origin to the left, scrolling down is expressed through Y0.
  s.OX = fr.Left - LeftX;
  s.OY = fr.Top;
  s.Y0 = TopY;
  const bool focused = Owner->Focused();
  // Without the focus the selection is shown only when HideSelection is off; otherwise SelA and
  // SelB stay equal and nothing is highlighted.
  if (focused || !Owner->FHideSelection) {
    s.SelA = SelStart();
    s.SelB = SelEnd();
  }
  s.AutoColor = ColorToRGB(Owner->Enabled() ? clWindowText : clGrayText);
  s.Links = AutoUrl ? &DetectedLinks() : nullptr;
  {
    TFontCache fonts(DC);
    for (const TLine& l : lines) {
      // The lines run from top to bottom, so those above the window are skipped and the first one
      // below it ends the loop.
      if (l.Bottom <= TopY) continue;
      if (l.Top >= TopY + fr.Height()) break;
      DrawLine(DC, Doc, l, Def, s, fonts);
    }
  }
  // The mark for a drop is two pixels wide, which sets it apart from the caret, and as tall as the
  // line it stands in.
  if (DropCaret >= 0 && !lines.empty()) {
    const TLine& l = lines[static_cast<size_t>(LineOfPos(lines, DropCaret))];
    TPoint p = PointFromChar(DropCaret);
    FillDev(DC, Rect(p.X, p.Y, p.X + 2, p.Y + std::max(1, static_cast<Integer>(std::lround(l.Bottom - l.Top)))),
            ColorToRGB(clWindowText));
  }
  // The caret is part of the painting, so it moves with the next repaint. It shows only with the
  // focus and without a selection.
  if (focused && SelStart() == SelEnd() && !lines.empty()) {
    const TLine& l = lines[static_cast<size_t>(LineOfPos(lines, Cur.position()))];
    TPoint p = PointFromChar(Cur.position());
    FillDev(DC, Rect(p.X, p.Y, p.X + 1, p.Y + std::max(1, static_cast<Integer>(std::lround(l.Bottom - l.Top)))),
            ColorToRGB(clWindowText));
  }
  RestoreDC(DC, saved);
}
