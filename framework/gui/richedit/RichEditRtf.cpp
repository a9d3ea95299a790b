/*
 * Converts between the RTF model (TRtfDocument) and a QTextDocument. Reading parses the bytes into
 * the model, then turns its paragraphs into blocks and its items into text runs or single object
 * characters; writing walks the blocks of a range, rebuilds the model and hands it to the RTF
 * writer. The helpers come in pairs, one storing as format properties what the other reads back,
 * so a property changed on one side needs the same change on the other. The code page travels
 * between the two directions as a dynamic property of the document.
 */
#include "framework/gui/richedit/RichEditRtf.h"

#include <QTextBlock>
#include <QImage>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

#include "framework/gui/QtBridge.h"
#include "framework/gui/richedit/RichEditFormat.h"
#include "framework/gui/richedit/Rtf.h"

using namespace RichEditFormat;

namespace {

// The dynamic property of a document that holds the code page of the RTF it was read from.
constexpr const char* kCodePageProperty = "rtfCodePage";

// Both directions pass the length explicitly, so picture data containing zero bytes is copied
// whole.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string String(const QByteArray& b) { return std::string(b.constData(), static_cast<size_t>(b.size())); }

// Automatic colours are expressed by setting no brush at all. The model's size is in half points:
// 24 becomes 12 points, and the clamp keeps the result between 1 and 1638 points.
QTextCharFormat CharFormatOf(const TRtfCharFormat& F) {
  QTextCharFormat f;
  if (!F.FaceName.empty()) f.setFontFamilies(QStringList{QStringFromCp1252(F.FaceName)});
  f.setProperty(Charset, static_cast<int>(F.Charset));
  // Pitch takes the low two bits and family starts at bit 4: pitch 2 with family 1 gives 18, which
  // ModelFormatOf splits again.
  f.setProperty(PitchAndFamily, static_cast<int>((F.Pitch & 3) | (F.Family << 4)));
  f.setFontPointSize(std::clamp(F.Size, 2, 3276) / 2.0);
  f.setFontWeight(F.Bold ? QFont::Bold : QFont::Normal);
  f.setFontItalic(F.Italic);
  f.setFontUnderline(F.Underline);
  f.setFontStrikeOut(F.StrikeOut);
  if (F.Protected) f.setProperty(Protected, true);
  if (F.Color) f.setForeground(QColorFromColorRef(*F.Color));
  if (F.Background) f.setBackground(QColorFromColorRef(*F.Background));
  return f;
}

// Own is merged over Def, so whatever a run leaves unset is written with the default format's
// value.
TRtfCharFormat ModelFormatOf(const QTextCharFormat& Def, const QTextCharFormat& Own) {
  QTextCharFormat f = Def;
  f.merge(Own);
  TRtfCharFormat m;
  QStringList fams = f.fontFamilies().toStringList();
  // 31 characters is what szFaceName[32] holds beside its terminating zero.
  if (!fams.isEmpty()) m.FaceName = Cp1252FromQString(fams.first()).substr(0, 31);
  m.Charset = static_cast<uint8_t>(f.hasProperty(Charset) ? f.intProperty(Charset) : 0);
  int pf = f.intProperty(PitchAndFamily);
  m.Pitch = static_cast<uint8_t>(pf & 3);
  m.Family = static_cast<uint8_t>(std::min(7, (pf >> 4) & 0xF));
  m.Size = std::clamp(static_cast<int32_t>(std::lround(f.fontPointSize() * 2)), 2, 3276);
  // The model knows only bold or not, so weights from DemiBold up count as bold and lighter ones
  // as normal.
  m.Bold = f.fontWeight() >= QFont::DemiBold;
  m.Italic = f.fontItalic();
  m.Underline = f.fontUnderline();
  m.StrikeOut = f.fontStrikeOut();
  m.Protected = f.boolProperty(Protected);
  // The property is tested first because an unset brush also answers black; without the test,
  // automatic colour would be written as explicit black.
  if (f.hasProperty(QTextFormat::ForegroundBrush)) m.Color = ColorRefFromQRgb(f.foreground().color().rgb() & 0xFFFFFF);
  if (f.hasProperty(QTextFormat::BackgroundBrush))
    m.Background = ColorRefFromQRgb(f.background().color().rgb() & 0xFFFFFF);
  return m;
}

QTextBlockFormat BlockFormatOf(const TRtfParagraph& P) {
  QTextBlockFormat f;
  // The model keeps \li and \fi (first line relative to the others); the control the first line's
  // indent and the others' offset from it.
  f.setProperty(StartIndent, P.LeftIndent + P.FirstIndent);
  // With a left indent of 720 and a first indent of -360, StartIndent is 360 and Offset 360;
  // ModelParagraphOf gets back -360 and 360 + 360 = 720.
  f.setProperty(Offset, -P.FirstIndent);
  f.setProperty(RightIndent, P.RightIndent);
  if (P.Bullet) f.setProperty(Bullet, true);
  f.setProperty(SpaceBefore, P.SpaceBefore);
  f.setProperty(SpaceAfter, P.SpaceAfter);
  f.setProperty(LineRule, static_cast<int>(P.LineSpacingRule));
  f.setProperty(LineSpacing, P.LineSpacing);
  QVariantList tabs;
  for (int32_t t : P.Tabs) tabs.append(t);
  f.setProperty(Tabs, tabs);
  // AlignAbsolute keeps left and right fixed to their sides in right-to-left paragraphs, where Qt
  // would otherwise swap them.
  switch (P.Alignment) {
    case TRtfAlignment::Right: f.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case TRtfAlignment::Center: f.setAlignment(Qt::AlignHCenter); break;
    case TRtfAlignment::Justify: f.setAlignment(Qt::AlignJustify); break;
    default: f.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
  }
  // Has to follow the properties above, since Qt's margins, spacing and tabs are derived from
  // them.
  ApplyParagraphLayout(f);
  return f;
}

TRtfParagraph ModelParagraphOf(const QTextBlockFormat& F) {
  TRtfParagraph p;
  int start = F.intProperty(StartIndent), offset = F.intProperty(Offset);
  p.FirstIndent = -offset;
  p.LeftIndent = start + offset;
  p.RightIndent = F.intProperty(RightIndent);
  p.Bullet = F.boolProperty(Bullet);
  p.SpaceBefore = F.intProperty(SpaceBefore);
  p.SpaceAfter = F.intProperty(SpaceAfter);
  p.LineSpacingRule = static_cast<uint8_t>(F.intProperty(LineRule));
  p.LineSpacing = F.intProperty(LineSpacing);
  for (const QVariant& v : F.property(Tabs).toList()) p.Tabs.push_back(v.toInt());
  Qt::Alignment a = F.alignment();
  p.Alignment = (a & Qt::AlignJustify)   ? TRtfAlignment::Justify
                : (a & Qt::AlignHCenter) ? TRtfAlignment::Center
                : (a & Qt::AlignRight)   ? TRtfAlignment::Right
                                         : TRtfAlignment::Left;
  return p;
}

// The size a picture is shown at: its goal size scaled, else its own size in pixels.
QSizeF ShownSize(const TRtfItem& I) {
  double w = 0, h = 0;
  // Both goals must be positive to be used. A goal of 1440 twips gives 96 pixels, and a scale of
  // 50 then makes it 48.
  if (I.WidthGoal > 0 && I.HeightGoal > 0) {
    w = I.WidthGoal / static_cast<double>(TwipsPerPixel);
    h = I.HeightGoal / static_cast<double>(TwipsPerPixel);
  } else {
    QImage img;
    if ((I.PictureFormat == TRtfPictureFormat::Png || I.PictureFormat == TRtfPictureFormat::Jpeg) &&
        img.loadFromData(reinterpret_cast<const uchar*>(I.PictureData.data()), static_cast<int>(I.PictureData.size()))) {
      w = img.width();
      h = img.height();
    } else if (I.PictureFormat == TRtfPictureFormat::Wmf || I.PictureFormat == TRtfPictureFormat::Emf) {
      // A metafile's \picw and \pich are its extent in hundredths of a millimetre.
      w = I.PicWidth * ScreenPixelsPerInch / 2540.0;
      h = I.PicHeight * ScreenPixelsPerInch / 2540.0;
    } else {
      w = I.PicWidth;
      h = I.PicHeight;
    }
  }
  // The scale is a percentage held to 1..1000, so a scale of 0 counts as 1 percent.
  w = w * std::clamp(I.ScaleX, 1, 1000) / 100.0;
  h = h * std::clamp(I.ScaleY, 1, 1000) / 100.0;
  // An object without a picture, or a picture of no size, still shows as a small box.
  if (w < 1 || h < 1) w = h = 16;
  // Each side is capped on its own: 8000 by 1000 shows as 4000 by 1000.
  return QSizeF(std::min(w, 4000.0), std::min(h, 4000.0));
}

// Width and height carry the computed display size, while the item's own numbers and bytes are
// stored beside them, so ModelItemOf returns the original values and not the scaled ones.
QTextCharFormat ItemFormatOf(const TRtfItem& I) {
  QTextImageFormat f;
  f.merge(CharFormatOf(I.Format));
  QSizeF size = ShownSize(I);
  f.setName(QStringLiteral("rich-item"));
  f.setWidth(size.width());
  f.setHeight(size.height());
  f.setProperty(ItemKind, static_cast<int>(I.Kind));
  f.setProperty(ItemPictureFormat, static_cast<int>(I.PictureFormat));
  f.setProperty(ItemPictureData, Bytes(I.PictureData));
  f.setProperty(ItemSource, Bytes(I.Source));
  f.setProperty(ItemPicWidth, I.PicWidth);
  f.setProperty(ItemPicHeight, I.PicHeight);
  f.setProperty(ItemWidthGoal, I.WidthGoal);
  f.setProperty(ItemHeightGoal, I.HeightGoal);
  f.setProperty(ItemScaleX, I.ScaleX);
  f.setProperty(ItemScaleY, I.ScaleY);
  return f;
}

TRtfItem ModelItemOf(const QTextCharFormat& Def, const QTextCharFormat& F) {
  TRtfItem i;
  i.Format = ModelFormatOf(Def, F);
  i.Kind = static_cast<TRtfItemKind>(F.intProperty(ItemKind));
  i.PictureFormat = static_cast<TRtfPictureFormat>(F.intProperty(ItemPictureFormat));
  i.PictureData = String(F.property(ItemPictureData).toByteArray());
  i.Source = String(F.property(ItemSource).toByteArray());
  i.PicWidth = F.intProperty(ItemPicWidth);
  i.PicHeight = F.intProperty(ItemPicHeight);
  i.WidthGoal = F.intProperty(ItemWidthGoal);
  i.HeightGoal = F.intProperty(ItemHeightGoal);
  // A missing property would read as 0, so an absent scale is taken as 100 percent.
  i.ScaleX = F.hasProperty(ItemScaleX) ? F.intProperty(ItemScaleX) : 100;
  i.ScaleY = F.hasProperty(ItemScaleY) ? F.intProperty(ItemScaleY) : 100;
  return i;
}

}  // namespace

// Leading blanks and line breaks are skipped. The npos test must come first, because compare
// throws for a position past the end; input shorter than the signature simply compares unequal.
bool LooksLikeRtf(const std::string& Bytes) {
  size_t i = Bytes.find_first_not_of(" \t\r\n");
  return i != std::string::npos && Bytes.compare(i, 5, "{\\rtf") == 0;
}

// Parsing finishes before the document is touched: on failure Doc and FinalMark keep their old
// contents. FinalMark may be null.
bool ReadRtfIntoDocument(const std::string& Bytes, QTextDocument& Doc, bool* FinalMark) {
  TRtfDocument m;
  if (!RtfRead(Bytes, m)) return false;
  if (FinalMark) *FinalMark = m.FinalParagraphMark;
  Doc.clear();
  // The code page goes out again with the text, so fonts without a character set keep their bytes.
  Doc.setProperty(kCodePageProperty, m.CodePage);
  QTextCursor c(&Doc);
  // Groups all insertions into one edit, so the document reports and lays out the change once.
  c.beginEditBlock();
  bool first = true;
  for (const TRtfParagraph& p : m.Paragraphs) {
    QTextCharFormat mark = CharFormatOf(p.MarkFormat);
    // A cleared document still has one empty block. The first paragraph takes it over; inserting a
    // block here would leave an empty paragraph at the top.
    if (first) {
      c.setBlockFormat(BlockFormatOf(p));
      c.setBlockCharFormat(mark);
      first = false;
    } else {
      c.insertBlock(BlockFormatOf(p), mark);
    }
    for (const TRtfItem& i : p.Items) {
      if (i.Kind == TRtfItemKind::Text) {
        QString t = QString::fromStdU16String(i.Text);
        // A line break inside a paragraph is 0x0B in the model and a line separator in Qt. The
        // replacements below turn stray paragraph-breaking characters into spaces, since
        // insertText would start new blocks at them and the blocks would no longer match the
        // model's paragraphs.
        t.replace(QChar(0x0B), QChar(QChar::LineSeparator));
        t.replace(QChar('\r'), QChar(' '));
        t.replace(QChar('\n'), QChar(' '));
        t.replace(QChar::ParagraphSeparator, QChar(' '));
        if (!t.isEmpty()) c.insertText(t, CharFormatOf(i.Format));
      } else {
        c.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), ItemFormatOf(i));
      }
    }
  }
  c.endEditBlock();
  return true;
}

// Writes the half-open range From..To. Positions outside the text are clamped, and a To before
// From gives an empty range.
std::string WriteRtfFromDocument(const QTextDocument& Doc, int From, int To, const QTextCharFormat& Def) {
  TRtfDocument m;
  const QVariant page = Doc.property(kCodePageProperty);
  if (page.isValid()) m.CodePage = page.toInt();
  // characterCount includes the final paragraph separator, so an empty document has length 0 here.
  const int len = Doc.characterCount() - 1;
  From = std::clamp(From, 0, len);
  To = std::clamp(To, From, len);
  m.FinalParagraphMark = false;
  for (QTextBlock b = Doc.findBlock(From); b.isValid() && b.position() <= To; b = b.next()) {
    const int bpos = b.position(), bend = bpos + b.length() - 1;  // bend: the block's separator
    // A range ending exactly where a block starts leaves that block out: in "ab", break, "cd", the
    // range 0..3 writes only "ab" with its mark. An empty last paragraph is kept when To is the
    // document's end, and an empty range still gets its one paragraph.
    if (bpos == To && To < len && !m.Paragraphs.empty()) break;
    TRtfParagraph p = ModelParagraphOf(b.blockFormat());
    p.MarkFormat = ModelFormatOf(Def, b.charFormat());
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      QTextFragment f = it.fragment();
      // Clips the fragment to the range; fragments wholly outside are skipped.
      int a = std::max(f.position(), From), e = std::min(f.position() + f.length(), To);
      if (a >= e) continue;
      QString t = f.text().mid(a - f.position(), e - a);
      QTextCharFormat cf = f.charFormat();
      int start = 0;
      // k runs one past the end so that the text after the last object is flushed too. Each object
      // character ends the current run and becomes an item of its own.
      for (int k = 0; k <= t.size(); ++k) {
        bool object = k < t.size() && t[k] == QChar::ObjectReplacementCharacter;
        if (k == t.size() || object) {
          if (k > start) {
            TRtfItem i;
            i.Format = ModelFormatOf(Def, cf);
            QString piece = t.mid(start, k - start);
            piece.replace(QChar::LineSeparator, QChar(0x0B));
            i.Text = piece.toStdU16String();
            p.Items.push_back(std::move(i));
          }
          if (object) {
            if (cf.hasProperty(ItemKind)) {
              p.Items.push_back(ModelItemOf(Def, cf));
            } else {
              // An object character without stored item data is written as a space, which keeps
              // the character count.
              TRtfItem i;
              i.Format = ModelFormatOf(Def, cf);
              i.Text = u" ";
              p.Items.push_back(std::move(i));
            }
          }
          start = k + 1;
        }
      }
    }
    m.Paragraphs.push_back(std::move(p));
    // The paragraph mark belongs to the range when the range reaches past it (the last paragraph's
    // mark is the document's own end, taken with the whole text).
    if (To > bend || (To == len && bend == len)) {
      m.FinalParagraphMark = true;
    } else {
      // The range ends inside this paragraph, so its mark is not included and no later block can
      // belong to the range.
      m.FinalParagraphMark = false;
      break;
    }
  }
  // The writer gets at least one paragraph, even if the loop added none.
  if (m.Paragraphs.empty()) m.Paragraphs.emplace_back();
  return RtfWrite(m);
}
