// Internal to framework/gui: how the rich edit keeps its formats in a QTextDocument, for the rich
// edit itself and for the conversion between RTF and documents.
//
// Lengths are laid out at 96 pixels per inch (1 pixel = 15 twips). The paragraph values of the
// rich edit (start indent, offset, right indent, spacing, line-spacing rule, tabs, bullet) are kept
// in twips as block properties, so they read back exactly; ApplyParagraphLayout derives Qt's margins
// from them. Characters keep the character set, pitch and family byte, protection and the vertical
// offset as character properties; the automatic colour is the absence of a foreground brush, the
// automatic back colour the absence of a background brush; the face is the first font family, as set.
#pragma once

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextDocument>

#include <string>
#include <vector>

namespace RichEditFormat {

constexpr int TwipsPerPixel = 15;

// Block properties (twips unless said otherwise).
enum : int {
  StartIndent = QTextFormat::UserProperty + 1,
  Offset,
  RightIndent,
  Bullet,  // bool
  SpaceBefore,
  SpaceAfter,
  LineRule,  // 0..5
  LineSpacing,
  Tabs,  // QList<int>
};
// Character properties.
enum : int {
  Charset = QTextFormat::UserProperty + 20,  // int
  PitchAndFamily,                             // int
  Protected,                                  // bool
  YOffset,                                    // twips
};

// Pictures and kept objects occupy one character (U+FFFC) with an image format of the picture's
// shown size in pixels; these character properties carry the item itself.
enum : int {
  ItemKind = QTextFormat::UserProperty + 40,  // int: TRtfItemKind
  ItemPictureFormat,                          // int: TRtfPictureFormat
  ItemPictureData,                            // QByteArray
  ItemSource,                                 // QByteArray
  ItemPicWidth,
  ItemPicHeight,
  ItemWidthGoal,
  ItemHeightGoal,
  ItemScaleX,
  ItemScaleY,
};
constexpr int PictureFormatPng = 1, PictureFormatJpeg = 2, PictureFormatDib = 3, PictureFormatWmf = 5,
              PictureFormatEmf = 6;

// Sets Qt's margins, indent, spacing, line height and tab positions from the block properties.
void ApplyParagraphLayout(QTextBlockFormat& Format);

// A layout device at 96 pixels per inch: every document of the rich edit lays out on it.
void UseLayoutDevice(QTextDocument& Doc);

}  // namespace RichEditFormat
