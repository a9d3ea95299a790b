// The rich text document and its RTF reader and writer. The rich edit keeps its text in this model
// when it loads or saves: RTF comes in through RtfRead, goes out through RtfWrite, and the control
// converts the model to and from its own document. No toolkit type appears here.
//
// Text is UTF-16 (std::u16string), one unit per character position, as the rich edit counts them.
// A document is a list of paragraphs; each paragraph break counts one character position, and so
// does each picture or object item. Inside a run's text U+0009 is a tab and U+000B a line break
// (\line); no run holds a paragraph break.
//
// Measurements are twips (1440 per inch); font sizes are half points (\fs); colours are COLORREF
// values (0x00BBGGRR).
//
// Reading is lenient after a valid start: whatever follows "{\rtf" (after leading blanks) gives a
// document, however damaged, in time and memory proportional to the input. The reader never
// recurses: groups nested deeper than 1,000 are flattened, control words longer than 32 letters are
// skipped, numbers are clamped to 32 bits and then to sane ranges, \bin and hex data are cut at the
// end of the input, a missing font or colour entry gives the default, and missing closing braces
// close at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Paragraph alignment, with the rich edit's PFA_ numbers.
enum class TRtfAlignment : uint8_t { Left = 1, Right = 2, Center = 3, Justify = 4 };

// The character format of a run (and of a paragraph mark).
struct TRtfCharFormat {
  std::string FaceName;          // Windows-1252, at most 31 characters
  uint8_t Charset = 0;           // \fcharset
  uint8_t Pitch = 0;             // \fprq: 0 default, 1 fixed, 2 variable
  uint8_t Family = 0;            // 0 \fnil, 1 \froman, 2 \fswiss, 3 \fmodern, 4 \fscript, 5 \fdecor, 6 \ftech, 7 \fbidi
  int32_t Size = 24;             // half points (\fs), 2..3276
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  bool Protected = false;        // \protect: a change asks the control's protection event first
  bool Link = false;             // a detected link; not stored in RTF (the control detects links again)
  std::optional<uint32_t> Color;       // none: automatic (the window text colour)
  std::optional<uint32_t> Background;  // none: no highlight
  bool operator==(const TRtfCharFormat&) const = default;
};

enum class TRtfItemKind : uint8_t {
  Text,     // Text holds the characters
  Picture,  // one character: a picture (PNG, JPEG, DIB and metafiles shown; others kept in Source)
  Object,   // one character: an embedded object kept in Source; its \result picture is shown
};

// Metafiles (\wmetafile: a Windows metafile without its placeable header; \emfblip) are kept as
// their source, like Other, and their bytes are kept in PictureData as well for showing.
enum class TRtfPictureFormat : uint8_t { None, Png, Jpeg, Dib, Other, Wmf, Emf };

struct TRtfItem {
  TRtfItemKind Kind = TRtfItemKind::Text;
  TRtfCharFormat Format;
  std::u16string Text;  // Text items only
  // Pictures, and the picture an object's \result shows (PictureFormat None when it shows none).
  TRtfPictureFormat PictureFormat = TRtfPictureFormat::None;
  std::string PictureData;  // the picture's bytes (PNG or JPEG file, DIB without its file header)
  int32_t PicWidth = 0;     // \picw, \pich: pixels of the picture
  int32_t PicHeight = 0;
  int32_t WidthGoal = 0;    // \picwgoal, \pichgoal: shown size in twips (0: the picture's own)
  int32_t HeightGoal = 0;
  int32_t ScaleX = 100;     // \picscalex, \picscaley: percent
  int32_t ScaleY = 100;
  // Objects and pictures of other formats: the whole group as read, from "{" to "}", written back
  // byte for byte.
  std::string Source;
  bool operator==(const TRtfItem&) const = default;
};

struct TRtfParagraph {
  TRtfAlignment Alignment = TRtfAlignment::Left;
  int32_t LeftIndent = 0;   // \li
  int32_t RightIndent = 0;  // \ri
  int32_t FirstIndent = 0;  // \fi: first line, relative to LeftIndent
  int32_t SpaceBefore = 0;  // \sb
  int32_t SpaceAfter = 0;   // \sa
  // The rich edit's line-spacing rules: 0 single, 1 one and a half, 2 double, 3 at least LineSpacing
  // twips, 4 exactly LineSpacing twips, 5 LineSpacing twentieths of a line.
  uint8_t LineSpacingRule = 0;
  int32_t LineSpacing = 0;
  std::vector<int32_t> Tabs;  // at most 32 positions, 0..31680
  bool Bullet = false;        // bulleted (PFN_BULLET)
  std::vector<TRtfItem> Items;
  TRtfCharFormat MarkFormat;  // the format of the paragraph mark (what an empty paragraph shows)
  bool operator==(const TRtfParagraph&) const = default;
};

struct TRtfDocument {
  // Never empty after a read: a document has at least one paragraph.
  std::vector<TRtfParagraph> Paragraphs;
  // The last paragraph ends with a paragraph mark (\par). A whole document written by the control
  // always does; a selection ending inside a paragraph does not, and is inserted without a break.
  bool FinalParagraphMark = true;
  // The document's code page (\ansicpg, or \mac, \pc, \pca): bytes of a font without a character
  // set of its own are read in it. A page the reader does not know reads as Windows-1252.
  int32_t CodePage = 1252;
  bool operator==(const TRtfDocument&) const = default;
};

// Reads RTF. Text bytes (\'hh and literal ones) are read in the code page of their font's
// \fcharset, or the document's page when the font gives none (see RtfCodePage.h); a lead byte of a
// double-byte page and the byte after it make one character. False, with Doc left empty, when the input does not begin (after blanks) with "{\rtf";
// anything after such a start is read leniently and gives True.
bool RtfRead(const std::string& Source, TRtfDocument& Doc);

// Writes the document in the version 2 rich edit's shape (with the document's code page):
//   {\rtf1\ansi\ansicpg1252\deff0\deflang1033{\fonttbl...}
//   {\colortbl ;...}
//   \viewkind4\uc1\pard ...\par
//   }
// Characters are written as bytes of their font's code page; one the page lacks is written as
// \uN followed by "?" for readers that do not know \u.
// With SelLength >= 0 only the characters SelStart .. SelStart + SelLength are written (clamped to
// the document); the result ends with \par only when the range takes in a paragraph mark.
std::string RtfWrite(const TRtfDocument& Doc, int32_t SelStart = 0, int32_t SelLength = -1);

// The number of character positions of the document (paragraph marks included, the last one only
// when FinalParagraphMark is set).
int32_t RtfDocumentLength(const TRtfDocument& Doc);

// Deletes every \highlightN control word (with its digits and one following blank) from RTF text;
// a "\highlight" that is literal text (behind an escaping backslash) stays.
std::string RtfRemoveHighlighting(const std::string& Rtf);
