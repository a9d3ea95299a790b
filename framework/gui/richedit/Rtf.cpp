/*
 * Turns RTF source into paragraphs of formatted text, pictures and objects, and turns such
 * paragraphs back into RTF. For reading, TReader walks the bytes once, keeps a state per open
 * brace group and resolves that state through the font and colour tables as text arrives, so the
 * tables must precede the text that uses them. For writing, Slice cuts out the wanted range, then
 * TWriter collects fonts and colours, writes both tables and emits the changes between runs.
 * Positions count a UTF-16 unit, a picture, an object and a paragraph mark as one each. A separate
 * pass over the source strips highlight words.
 */
#include "framework/gui/richedit/Rtf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string_view>

#include "framework/gui/richedit/RtfCodePage.h"
#include "framework/os/CodePage.h"

namespace {

// ----- limits of the reader

constexpr size_t kMaxGroupDepth = 1000;  // deeper groups are flattened into their ancestor
constexpr int kMaxWordLetters = 32;      // longer control words are skipped
// Has to fit TabCount, a uint8_t; \tx words beyond this number are dropped.
constexpr size_t kMaxTabs = 32;
constexpr int32_t kMaxIndent = 31680;    // 22 inches
constexpr int32_t kMinSize = 2;          // half points: 1 pt
constexpr int32_t kMaxSize = 3276;       // half points: 1638 pt
constexpr size_t kMaxFaceName = 31;

// Lo must not exceed Hi, as the upper bound is applied last and would win.
int32_t Clamp(int32_t V, int32_t Lo, int32_t Hi) { return std::min(std::max(V, Lo), Hi); }

bool IsHexDigit(char C) {
  return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'f') || (C >= 'A' && C <= 'F');
}

// Needs a character that IsHexDigit accepts, since whatever is neither 0-9 nor a-f is taken for
// A-F: 'b' gives 98 - 97 + 10 = 11.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return C - 'A' + 10;
}

bool IsLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// ----- reader state

enum class TDest : uint8_t {
  Text,        // characters of the document
  Skip,        // an ignored destination: everything up to its closing brace
  FontTable,   // \fonttbl and its entries
  ColorTable,  // \colortbl
  Pict,        // \pict: picture properties and data
  Object,      // \object outside its \result: ignored, kept as source
  Result,      // an object's \result: its picture is what the object shows
  Pn,          // \*\pn: the paragraph's numbering
};

// Character properties as the RTF words set them; resolved into a TRtfCharFormat against the font
// and colour tables when text is added.
struct TCharState {
  int32_t Font = -1;  // -1: the default font (\deff)
  // Half points, so 24 is 12 pt; \plain and an \fs without a number come back to it.
  int32_t Size = 24;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false, Protected = false;
  int32_t Color = 0;       // colour table index, 0 automatic
  int32_t Background = 0;  // colour table index, 0 none
  bool operator==(const TCharState&) const = default;
};

// Paragraph properties in effect in a group. EndParagraph copies them at the paragraph mark, so a
// word anywhere before \par shapes the whole paragraph. They stay in force for the next paragraph
// until \pard restores these defaults.
struct TParaState {
  TRtfAlignment Alignment = TRtfAlignment::Left;
  int32_t LeftIndent = 0, RightIndent = 0, FirstIndent = 0, SpaceBefore = 0, SpaceAfter = 0;
  // Keeps its sign, which picks the spacing rule in EndParagraph together with Multiple; 0 means
  // no line spacing was asked for.
  int32_t LineSpacing = 0;  // \sl
  bool Multiple = false;    // \slmult1
  bool Bullet = false;
  uint8_t TabCount = 0;
  std::array<int32_t, kMaxTabs> Tabs{};
};

// What a brace group can change. OpenGroup copies the parent's state into the new group and
// CloseGroup drops it, which gives RTF its scoping: a \b inside braces ends at the closing one.
struct TGroup {
  TDest Dest = TDest::Text;
  TCharState Chr;
  TParaState Para;
  int32_t Uc = 1;          // characters that stand for a \u character
  size_t Start = 0;        // offset of the group's "{"
  bool PictOwner = false;  // this group opened the picture being read
  bool ObjectOwner = false;
  // An index rather than a pointer, because pushing a group may move the elements of Stack.
  size_t PnParent = 0;     // Pn: the group whose paragraph the numbering belongs to
};

struct TFontEntry {
  std::string Name;
  uint8_t Charset = 0, Pitch = 0, Family = 0;
  bool CharsetGiven = false;  // without \fcharset the document's code page applies
  // Once set, more text for this entry is ignored until an \f starts an entry afresh.
  bool Named = false;  // the ";" that ends the name was seen
};

// Non-starred destinations whose content is not document text.
bool IsSkippedDestination(std::string_view W) {
  static constexpr std::string_view kSkipped[] = {
      "stylesheet", "info",     "header",  "headerl",  "headerr",  "headerf", "footer",
      "footerl",    "footerr",  "footerf", "footnote", "pntext",   "listtext", "fldinst",
      "filetbl",    "revtbl",   "nonshppict", "shprslt", "annotation", "atnid", "atnauthor",
      "comment",    "author",   "title",   "subject",  "operator", "doccomm", "keywords",
      "xe",         "tc",       "txe",     "private",  "pnseclvl", "objdata", "objclass",
      "objname",    "template", "buptim",  "creatim",  "printim",  "revtim",  "company",
      "category",   "manager",  "hlinkbase", "rxe",    "upr"};
  for (std::string_view S : kSkipped)
    if (S == W) return true;
  return false;
}

// Reads one source into one document and keeps references to both, so they must outlive it. Run
// must start at a "{", because Top() needs a group on the stack before text or a control word is
// handled.
class TReader {
 public:
  TReader(const std::string& Src, TRtfDocument& Doc) : S(Src), Doc(Doc) {}
  void Run(size_t Begin);

 private:
  const std::string& S;
  TRtfDocument& Doc;
  // Still on the brace while OpenGroup and CloseGroup run, which their source offsets rely on, but
  // already past a control word when ControlWord runs, which is where BinaryData expects its
  // bytes.
  size_t Pos = 0;
  std::vector<TGroup> Stack;
  // Equals Stack.size() while braces are read, until kMaxGroupDepth is reached; the excess is the
  // number of flattened groups, whose closing braces must pop nothing.
  size_t Depth = 0;  // open groups, flattened ones included
  int32_t SkipChars = 0;  // characters still to skip after a \u
  // Set by "\*" and used up by the control word after it.
  bool Starred = false;
  // Nothing but "\*" read yet in the current group: a picture or an object kept as source must
  // begin its group, or the source would repeat what was read before it.
  bool Fresh = false;
  int32_t DefaultFont = 0;
  std::map<int32_t, TFontEntry> Fonts;
  int32_t CurrentFont = 0;  // the font table entry being read
  bool HaveFontEntry = false;
  std::vector<std::optional<uint32_t>> Colors;
  int32_t Red = 0, Green = 0, Blue = 0;
  bool ColorGiven = false;
  TRtfParagraph Para;
  bool SawPar = false;
  TGroup Outer;  // the outermost group's state when it closed
  // The picture being read, and the object it may belong to.
  TRtfItem Pict;
  bool InPict = false;
  // First hex digit of a picture byte while the second is awaited, otherwise -1.
  int PictNibble = -1;
  TRtfItem Obj;
  bool InObject = false;
  // Resolved format of the last character state, so text does not look up the tables per character.
  TCharState CachedState;
  TRtfCharFormat CachedFormat;
  int32_t CachedPage = 1252;  // the code page the cached state's bytes are read in
  // Must be cleared whenever the font table, the colour table, the default font or the code page
  // changes, because a cache hit is decided by comparing the character state alone.
  bool CacheValid = false;
  // The lead byte of a double-byte character waiting for its second byte (-1: none), and its page.
  int PendingLead = -1;
  int32_t PendingPage = 0;

  TGroup& Top() { return Stack.back(); }
  bool Flattened() const { return Depth > Stack.size(); }
  const TRtfCharFormat& Resolve(const TCharState& C);
  void AddChar(char16_t Ch);
  void AddByte(unsigned char B);
  void FlushLead();
  void HexByte(unsigned char B);
  void AddItem(TRtfItem&& Item);
  void EndParagraph();
  void OpenGroup();
  bool CloseGroup(bool Complete);  // false when the outermost group closed
  void ControlWord(std::string_view Word, bool HasParam, int32_t Param);
  void ControlSymbol(char C);
  void Text(char C);
  void FinishFontName();
  void Hex(char16_t Ch);
  void BinaryData(int32_t Count);
};

std::string FaceName(const std::string& Name);

// Turns a character state into a finished format and also sets CachedPage, the page AddByte
// decodes with. The reference returned points at the cache, so a later call with another state
// overwrites what it refers to.
const TRtfCharFormat& TReader::Resolve(const TCharState& C) {
  if (CacheValid && CachedState == C) return CachedFormat;
  TRtfCharFormat F;
  auto Font = Fonts.find(C.Font < 0 ? DefaultFont : C.Font);
  // A font number missing from the table falls back to the default font; if that is missing too,
  // the font fields keep their defaults and the document's code page applies.
  if (Font == Fonts.end()) Font = Fonts.find(DefaultFont);
  CachedPage = Doc.CodePage;
  if (Font != Fonts.end()) {
    F.FaceName = FaceName(Font->second.Name);
    F.Charset = Font->second.Charset;
    F.Pitch = Font->second.Pitch;
    F.Family = Font->second.Family;
    if (Font->second.CharsetGiven) CachedPage = RtfCharsetCodePage(F.Charset, Doc.CodePage);
  }
  F.Size = C.Size;
  F.Bold = C.Bold;
  F.Italic = C.Italic;
  F.Underline = C.Underline;
  F.StrikeOut = C.StrikeOut;
  F.Protected = C.Protected;
  // Index 0 and indexes beyond the table leave the colour unset, so a bad \cf cannot read past the
  // end of Colors.
  if (C.Color > 0 && static_cast<size_t>(C.Color) < Colors.size()) F.Color = Colors[C.Color];
  if (C.Background > 0 && static_cast<size_t>(C.Background) < Colors.size())
    F.Background = Colors[C.Background];
  CachedState = C;
  CachedFormat = std::move(F);
  CacheValid = true;
  return CachedFormat;
}

void TReader::AddChar(char16_t Ch) {
  if (Ch == 0) return;
  const TRtfCharFormat& F = Resolve(Top().Chr);
  // Text of equal format grows the last item, and a new item starts when the format changes or a
  // picture or object stands in between. A \b directly followed by \b0 therefore does not split a
  // run.
  if (Para.Items.empty() || Para.Items.back().Kind != TRtfItemKind::Text ||
      !(Para.Items.back().Format == F)) {
    TRtfItem Item;
    Item.Format = F;
    Para.Items.push_back(std::move(Item));
  }
  Para.Items.back().Text.push_back(Ch);
}

// A byte of document text, read in the code page of the current font.
void TReader::AddByte(unsigned char B) {
  // The short way is closed while a lead byte waits, because the second byte of a pair may lie in
  // the ASCII range. In page 932, \'83 followed by a plain A must reach RtfDecodePair as 0x83 and
  // 0x41, not as a lone byte and a letter.
  if (B < 0x80 && PendingLead < 0) {  // ASCII in every page
    AddChar(B);
    return;
  }
  // Called for its effect on CachedPage, which may still belong to another state.
  Resolve(Top().Chr);
  const int32_t Page = CachedPage;
  if (PendingLead >= 0) {
    if (Page == PendingPage) {
      const unsigned char Lead = static_cast<unsigned char>(PendingLead);
      PendingLead = -1;
      AddChar(RtfDecodePair(Page, Lead, B));
      return;
    }
    FlushLead();
  }
  if (RtfIsLeadByte(Page, B)) {
    PendingLead = B;
    PendingPage = Page;
    return;
  }
  AddChar(RtfDecodeByte(Page, B));
}

// A lead byte that no second byte followed (a group, a control word or the end came first) stands
// for no character of its page.
void TReader::FlushLead() {
  if (PendingLead < 0) return;
  PendingLead = -1;
  AddChar(0xFFFD);
}

// The item takes the format of the group now on top. CloseGroup calls this after popping the
// picture's or object's own group, so the surrounding text's format applies.
void TReader::AddItem(TRtfItem&& Item) {
  Item.Format = Resolve(Top().Chr);
  Para.Items.push_back(std::move(Item));
}

// Completes Para with the properties of the group on top and appends it to the document. Needs a
// group on the stack, which is why Run puts Outer back before its last call.
void TReader::EndParagraph() {
  const TParaState& P = Top().Para;
  Para.Alignment = P.Alignment;
  Para.LeftIndent = P.LeftIndent;
  Para.RightIndent = P.RightIndent;
  Para.FirstIndent = P.FirstIndent;
  Para.SpaceBefore = P.SpaceBefore;
  Para.SpaceAfter = P.SpaceAfter;
  if (P.LineSpacing == 0) {
    Para.LineSpacingRule = 0;
    Para.LineSpacing = 0;
  } else if (P.Multiple) {
    // \sl counts 240ths of a line; the rule counts 20ths.
    Para.LineSpacingRule = 5;
    // Rounds to the nearest 20th and never gives 0: \sl276 becomes (276 + 6) / 12 = 23, that is
    // 1.15 lines, and the writer turns 23 back into 276. The sign of \sl has no meaning here.
    Para.LineSpacing = std::max((std::abs(P.LineSpacing) + 6) / 12, 1);
  } else if (P.LineSpacing > 0) {
    Para.LineSpacingRule = 3;
    Para.LineSpacing = P.LineSpacing;
  } else {
    // A negative \sl is stored as its positive size under a rule of its own: \sl-240 gives rule 4
    // with 240, which the writer negates again.
    Para.LineSpacingRule = 4;
    Para.LineSpacing = -P.LineSpacing;
  }
  Para.Tabs.assign(P.Tabs.begin(), P.Tabs.begin() + P.TabCount);
  Para.Bullet = P.Bullet;
  // The mark has a format of its own, the character state in effect at \par, even when the
  // paragraph holds no text.
  Para.MarkFormat = Resolve(Top().Chr);
  Doc.Paragraphs.push_back(std::move(Para));
  Para = TRtfParagraph();
}

void TReader::OpenGroup() {
  // Before the new group is pushed, so the replacement character gets the format of the group that
  // held the lead byte.
  FlushLead();
  ++Depth;
  SkipChars = 0;
  if (Stack.size() >= kMaxGroupDepth) return;  // flattened: the ancestor's state goes on
  TGroup G = Stack.empty() ? TGroup() : Top();
  G.Start = Pos;
  G.PictOwner = false;
  G.ObjectOwner = false;
  Stack.push_back(G);
}

// Pops a group and hands what it collected to its parent. Complete is false when the input ended
// before the closing brace; then there is no whole source to keep.
bool TReader::CloseGroup(bool Complete) {
  FlushLead();
  SkipChars = 0;
  if (Depth == 0) return false;
  --Depth;
  // With 1001 groups open the stack holds 1000. The first closing brace lowers Depth to 1000,
  // which is not below the stack size, so nothing is popped; the next one gives 999 and pops.
  if (Depth >= Stack.size()) return true;  // a flattened group
  TGroup G = std::move(Stack.back());
  Stack.pop_back();
  // Run may still need these properties for text that no paragraph mark ended.
  if (Stack.empty()) Outer = G;
  // Groups inside an entry that were starred have become Skip by now, so closing one of them does
  // not end the name around it.
  if (G.Dest == TDest::FontTable && HaveFontEntry) FinishFontName();  // an entry without ";"
  if (G.PictOwner) {
    const bool Known = Pict.PictureFormat == TRtfPictureFormat::Png ||
                       Pict.PictureFormat == TRtfPictureFormat::Jpeg ||
                       Pict.PictureFormat == TRtfPictureFormat::Dib;
    const bool Metafile = Pict.PictureFormat == TRtfPictureFormat::Wmf ||
                          Pict.PictureFormat == TRtfPictureFormat::Emf;
    // Formats outside Png, Jpeg and Dib keep their RTF source for writing back. Metafiles keep
    // their decoded data as well, while that of the others is dropped.
    if (!Known) {
      if (!Metafile) {
        Pict.PictureFormat = TRtfPictureFormat::Other;
        Pict.PictureData.clear();
      }
      // Pos is on the closing brace, so the + 1 takes it into the copy and the source is a
      // balanced group.
      if (Complete) Pict.Source = S.substr(G.Start, Pos + 1 - G.Start);
    }
    // A picture kept as source is written back as it came, so only a whole group is kept.
    if (Known || Complete) {
      // A picture inside an object's \result becomes what the object shows instead of an item of
      // its own. If the result has several usable pictures, the last one replaces those before it.
      if (!Stack.empty() && Top().Dest == TDest::Result && InObject) {
        if (Known || Metafile) {
          Obj.PictureFormat = Pict.PictureFormat;
          Obj.PictureData = std::move(Pict.PictureData);
          Obj.PicWidth = Pict.PicWidth;
          Obj.PicHeight = Pict.PicHeight;
          Obj.WidthGoal = Pict.WidthGoal;
          Obj.HeightGoal = Pict.HeightGoal;
          Obj.ScaleX = Pict.ScaleX;
          Obj.ScaleY = Pict.ScaleY;
        }
      } else if (!Stack.empty()) {
        Pict.Kind = TRtfItemKind::Picture;
        AddItem(std::move(Pict));
      }
    }
    Pict = TRtfItem();
    InPict = false;
  }
  // The object keeps its whole group as source, which the writer puts out unchanged; one cut off
  // by the end of the input is dropped.
  if (G.ObjectOwner) {
    if (Complete && !Stack.empty()) {
      Obj.Kind = TRtfItemKind::Object;
      Obj.Source = S.substr(G.Start, Pos + 1 - G.Start);
      AddItem(std::move(Obj));
    }
    Obj = TRtfItem();
    InObject = false;
  }
  return Depth > 0;
}

// A face name as the font table gives it: without surrounding blanks, at most 31 characters.
std::string FaceName(const std::string& Name) {
  const size_t Lead = Name.find_first_not_of(' ');
  if (Lead == std::string::npos) return std::string();
  // Cut to length before the trailing blanks go, so a blank that ends up at the cut is removed
  // too.
  std::string F = Name.substr(Lead, kMaxFaceName);
  while (!F.empty() && F.back() == ' ') F.pop_back();
  return F;
}

void TReader::FinishFontName() {
  Fonts[CurrentFont].Named = true;
  // A format resolved while the name was still being read would hold only part of it.
  CacheValid = false;
}

void TReader::Text(char C) {
  if (SkipChars > 0) {
    --SkipChars;
    return;
  }
  TGroup& G = Top();
  switch (G.Dest) {
    case TDest::Text:
      AddByte(static_cast<unsigned char>(C));
      break;
    case TDest::FontTable:
      // Characters ahead of the first \f belong to no entry.
      if (!HaveFontEntry) break;
      if (C == ';') {
        FinishFontName();
      } else if (!Fonts[CurrentFont].Named && Fonts[CurrentFont].Name.size() < 256) {
        Fonts[CurrentFont].Name.push_back(C);
      }
      break;
    case TDest::ColorTable:
      if (C == ';') {
        // An entry without components, as the usual leading ";" is, still takes a place in the
        // table; otherwise every later colour number would be off by one.
        if (ColorGiven)
          Colors.push_back(static_cast<uint32_t>(Red | (Green << 8) | (Blue << 16)));
        else
          Colors.push_back(std::nullopt);
        Red = Green = Blue = 0;
        ColorGiven = false;
        CacheValid = false;
      }
      break;
    case TDest::Pict:
      // Other characters are passed over, so blanks inside the hex data do no harm.
      if (IsHexDigit(C)) {
        if (PictNibble < 0) {
          PictNibble = HexValue(C);
        } else {
          // The first digit is the high half: '8' then '9' give 0x89.
          Pict.PictureData.push_back(static_cast<char>(PictNibble << 4 | HexValue(C)));
          PictNibble = -1;
        }
      }
      break;
    default:
      break;
  }
}

// A \'hh byte: document text in its font's code page; a font name keeps its bytes.
void TReader::HexByte(unsigned char B) {
  if (SkipChars > 0) {
    --SkipChars;
    return;
  }
  TGroup& G = Top();
  if (G.Dest == TDest::Text) {
    AddByte(B);
  } else if (G.Dest == TDest::FontTable && HaveFontEntry && !Fonts[CurrentFont].Named &&
             Fonts[CurrentFont].Name.size() < 256) {
    Fonts[CurrentFont].Name.push_back(static_cast<char>(B));
  }
}

// Takes a UTF-16 unit, not a byte, so document text gets it without a code page. Font names are
// byte strings and receive its Windows-1252 form.
void TReader::Hex(char16_t Ch) {
  FlushLead();
  if (SkipChars > 0) {
    --SkipChars;
    return;
  }
  TGroup& G = Top();
  if (G.Dest == TDest::Text) {
    AddChar(Ch);
  } else if (G.Dest == TDest::FontTable && HaveFontEntry && !Fonts[CurrentFont].Named &&
             Fonts[CurrentFont].Name.size() < 256) {
    Fonts[CurrentFont].Name.push_back(Cp1252FromUnicode(Ch));
  }
}

void TReader::BinaryData(int32_t Count) {
  // A negative count becomes 0 and a count past the end is cut to what is left, so Pos never
  // passes the end of the source.
  size_t N = std::min(static_cast<size_t>(std::max(Count, 0)), S.size() - Pos);
  if (SkipChars > 0) {
    --SkipChars;
  } else if (Top().Dest == TDest::Pict) {
    Pict.PictureData.append(S, Pos, N);
  }
  // Moves on even when the data is not kept, because raw bytes may include braces and backslashes
  // that Run would take for markup.
  Pos += N;
}

void TReader::ControlSymbol(char C) {
  switch (C) {
    case '\\':
    case '{':
    case '}':
      // Escaped characters go through Text like plain ones, so an escaped backslash can also be
      // the second byte of a double-byte character.
      Text(C);
      break;
    case '~':
      Hex(0x00A0);
      break;
    case '_':
      Hex(u'-');
      break;
    case '*':
      // Leaves at once, as the reset at the end would lose the mark before the next control word
      // sees it.
      Starred = true;
      return;
    case '\r':
    case '\n':
      // A backslash before a line end means the same as \par.
      ControlWord("par", false, 0);
      return;
    default:  // \- (optional hyphen), \: (index entry) and the rest add nothing
      if (SkipChars > 0) --SkipChars;
      break;
  }
  Starred = false;
}

// Applies a control word to the current group. The order of the checks matters: fallback skipping
// and \bin first, then words that change the destination, then words whose meaning depends on the
// destination. N is 0 when the word had no number, so HasParam is what tells \b from \b0.
void TReader::ControlWord(std::string_view W, bool HasParam, int32_t N) {
  const bool WasStarred = Starred;
  Starred = false;
  FlushLead();
  // A control word counts as one fallback character. \bin is let through, because its data must be
  // jumped over in any case; BinaryData does the counting for it.
  if (SkipChars > 0 && W != "bin") {
    --SkipChars;
    return;
  }
  TGroup& G = Top();
  if (G.Dest == TDest::Skip) {
    // Even in ignored content the binary bytes must be stepped over, or a "}" among them would
    // close the group early.
    if (W == "bin" && HasParam) BinaryData(N);
    return;
  }
  if (W == "bin") {
    BinaryData(HasParam ? N : 0);
    return;
  }

  // Destinations change the current group (not at flattened depths, where a group has no state
  // of its own).
  if (WasStarred) {
    if (Flattened()) return;
    // Numbering describes the paragraph around its group, so the parent's flag is changed; the
    // group's own state is lost at its brace. The flag is cleared first and set again only when
    // \pnlvlblt follows.
    if (W == "pn" && G.Dest == TDest::Text && Stack.size() >= 2) {
      G.Dest = TDest::Pn;
      G.PnParent = Stack.size() - 2;
      Stack[G.PnParent].Para.Bullet = false;
    } else if (W == "shppict" && (G.Dest == TDest::Text || G.Dest == TDest::Result)) {
      // Word's picture wrapper: its \pict is read as any other.
    } else {
      // A starred destination that is not known here is dropped with everything in it, which is
      // what the star asks of a reader.
      G.Dest = TDest::Skip;
    }
    return;
  }
  if (W == "fonttbl" || W == "colortbl" || W == "pict" || W == "object" || W == "result" ||
      IsSkippedDestination(W)) {
    if (Flattened()) return;
    // When the word does not begin its group, it is ignored and the group stays what it was.
    if ((W == "pict" || W == "object") && !Fresh) return;
    if (W == "pict") {
      // A surrounding group is required because CloseGroup hands the finished picture to it.
      // InPict rejects a picture within a picture, as there is a single Pict to fill.
      if ((G.Dest == TDest::Text || G.Dest == TDest::Result) && !InPict && Stack.size() >= 2) {
        G.Dest = TDest::Pict;
        G.PictOwner = true;
        InPict = true;
        Pict = TRtfItem();
        PictNibble = -1;
      } else {
        G.Dest = TDest::Skip;
      }
    } else if (W == "object") {
      // Inside an object the destination is no longer Text, so a nested \object is skipped and
      // stays part of the outer one's source.
      if (G.Dest == TDest::Text && !InObject) {
        G.Dest = TDest::Object;
        G.ObjectOwner = true;
        InObject = true;
        Obj = TRtfItem();
      } else {
        G.Dest = TDest::Skip;
      }
    } else if (W == "result") {
      if (G.Dest == TDest::Object) G.Dest = TDest::Result;
    } else if (G.Dest != TDest::Text) {
      // Outside document text the other destinations have no place and their content is ignored.
      G.Dest = TDest::Skip;
    } else if (W == "fonttbl") {
      G.Dest = TDest::FontTable;
      HaveFontEntry = false;
    } else if (W == "colortbl") {
      G.Dest = TDest::ColorTable;
      Colors.clear();
      Red = Green = Blue = 0;
      ColorGiven = false;
      CacheValid = false;
    } else {
      G.Dest = TDest::Skip;
    }
    return;
  }

  switch (G.Dest) {
    case TDest::FontTable: {
      if (W == "f") {
        // Entries may follow each other without braces or ";", so a new \f also ends the one
        // before.
        if (HaveFontEntry) FinishFontName();
        CurrentFont = N;
        HaveFontEntry = true;
        // A number defined twice keeps the later definition.
        Fonts[N] = TFontEntry();
        CacheValid = false;
        return;
      }
      if (!HaveFontEntry) return;
      TFontEntry& F = Fonts[CurrentFont];
      static constexpr std::string_view kFamilies[] = {"fnil",   "froman", "fswiss", "fmodern",
                                                       "fscript", "fdecor", "ftech",  "fbidi"};
      // The position in the list is the Family value. TWriter::Run has the same order, so a family
      // survives reading and writing.
      for (uint8_t I = 0; I < 8; ++I)
        if (W == kFamilies[I]) F.Family = I;
      if (W == "fcharset") {
        F.Charset = static_cast<uint8_t>(Clamp(N, 0, 255));
        F.CharsetGiven = true;
      }
      if (W == "fprq") F.Pitch = static_cast<uint8_t>(Clamp(N, 0, 2));
      if (W == "u" && HasParam) {
        Hex(static_cast<char16_t>(N < 0 ? N + 65536 : N));
        // The fallback characters must not land in the name as well.
        SkipChars = G.Uc;
      }
      if (W == "uc") G.Uc = Clamp(N, 0, 1000);
      return;
    }
    case TDest::ColorTable:
      if (W == "red") Red = Clamp(N, 0, 255), ColorGiven = true;
      if (W == "green") Green = Clamp(N, 0, 255), ColorGiven = true;
      if (W == "blue") Blue = Clamp(N, 0, 255), ColorGiven = true;
      return;
    case TDest::Pict:
      if (W == "pngblip") Pict.PictureFormat = TRtfPictureFormat::Png;
      else if (W == "jpegblip") Pict.PictureFormat = TRtfPictureFormat::Jpeg;
      else if (W == "dibitmap") Pict.PictureFormat = TRtfPictureFormat::Dib;
      else if (W == "wmetafile") Pict.PictureFormat = TRtfPictureFormat::Wmf;
      else if (W == "emfblip") Pict.PictureFormat = TRtfPictureFormat::Emf;
      else if (W == "macpict" || W == "pmmetafile" || W == "wbitmap")
        Pict.PictureFormat = TRtfPictureFormat::Other;
      else if (W == "picw") Pict.PicWidth = Clamp(N, 0, 1 << 24);
      else if (W == "pich") Pict.PicHeight = Clamp(N, 0, 1 << 24);
      else if (W == "picwgoal") Pict.WidthGoal = Clamp(N, 0, 1 << 24);
      else if (W == "pichgoal") Pict.HeightGoal = Clamp(N, 0, 1 << 24);
      else if (W == "picscalex") Pict.ScaleX = Clamp(N, 1, 10000);
      else if (W == "picscaley") Pict.ScaleY = Clamp(N, 1, 10000);
      return;
    case TDest::Pn:
      // Para is the parent's, so the bullet outlasts the numbering group; PnParent is inherited by
      // groups nested in it.
      if (W == "pnlvlblt" && G.PnParent < Stack.size()) Stack[G.PnParent].Para.Bullet = true;
      return;
    case TDest::Text:
      break;
    default:
      return;  // objects and their results show no text
  }

  // Document text: characters, character and paragraph properties.
  TCharState& C = G.Chr;
  TParaState& P = G.Para;
  const bool On = !HasParam || N != 0;
  if (W == "par") {
    SawPar = true;
    EndParagraph();
  } else if (W == "tab" || W == "cell") {
    // Tables come out as plain paragraphs: each cell ends in a tab, and \row ends the paragraph.
    AddChar(u'\t');
  } else if (W == "line") {
    AddChar(u'\v');
  } else if (W == "row") {
    SawPar = true;
    EndParagraph();
  } else if (W == "u") {
    if (HasParam) {
      AddChar(static_cast<char16_t>(N < 0 ? N + 65536 : N));
      SkipChars = G.Uc;
    }
  } else if (W == "uc") {
    G.Uc = Clamp(N, 0, 1000);
  } else if (W == "emdash") {
    AddChar(0x2014);
  } else if (W == "endash") {
    AddChar(0x2013);
  } else if (W == "bullet") {
    AddChar(0x2022);
  } else if (W == "lquote") {
    AddChar(0x2018);
  } else if (W == "rquote") {
    AddChar(0x2019);
  } else if (W == "ldblquote") {
    AddChar(0x201C);
  } else if (W == "rdblquote") {
    AddChar(0x201D);
  } else if (W == "emspace") {
    AddChar(0x2003);
  } else if (W == "enspace") {
    AddChar(0x2002);
  } else if (W == "deff") {
    DefaultFont = N;
    CacheValid = false;
  } else if (W == "ansicpg" || W == "mac" || W == "pc" || W == "pca") {
    const int32_t Page = W == "mac" ? 10000 : W == "pc" ? 437 : W == "pca" ? 850 : N;
    // An unsupported page leaves the previous one in force, so there is always a page to decode
    // with.
    if (RtfCodePageSupported(Page)) Doc.CodePage = Page;
    CacheValid = false;
  } else if (W == "plain") {
    C = TCharState();
  } else if (W == "b") {
    C.Bold = On;
  } else if (W == "i") {
    C.Italic = On;
  } else if (W == "ul" || W == "uld" || W == "uldash" || W == "uldashd" || W == "uldashdd" ||
             W == "uldb" || W == "ulth" || W == "ulw" || W == "ulwave") {
    C.Underline = On;
  } else if (W == "ulnone") {
    C.Underline = false;
  } else if (W == "strike" || W == "striked") {
    C.StrikeOut = On;
  } else if (W == "protect") {
    C.Protected = On;
  } else if (W == "f") {
    // A bare \f means the default font, which Resolve looks up later, so a \deff that comes
    // afterwards still counts.
    C.Font = HasParam ? N : -1;
  } else if (W == "fs") {
    C.Size = HasParam ? Clamp(N, kMinSize, kMaxSize) : 24;
  } else if (W == "cf") {
    C.Color = std::max(N, 0);
  } else if (W == "highlight" || W == "cb" || W == "chcbpat") {
    C.Background = std::max(N, 0);
  } else if (W == "pard") {
    P = TParaState();
  } else if (W == "ql") {
    P.Alignment = TRtfAlignment::Left;
  } else if (W == "qr") {
    P.Alignment = TRtfAlignment::Right;
  } else if (W == "qc") {
    P.Alignment = TRtfAlignment::Center;
  } else if (W == "qj") {
    P.Alignment = TRtfAlignment::Justify;
  } else if (W == "li") {
    P.LeftIndent = Clamp(N, -kMaxIndent, kMaxIndent);
  } else if (W == "ri") {
    P.RightIndent = Clamp(N, -kMaxIndent, kMaxIndent);
  } else if (W == "fi") {
    P.FirstIndent = Clamp(N, -kMaxIndent, kMaxIndent);
  } else if (W == "sb") {
    P.SpaceBefore = Clamp(N, 0, kMaxIndent);
  } else if (W == "sa") {
    P.SpaceAfter = Clamp(N, 0, kMaxIndent);
  } else if (W == "sl") {
    P.LineSpacing = Clamp(N, -kMaxIndent, kMaxIndent);
  } else if (W == "slmult") {
    P.Multiple = N != 0;
  } else if (W == "tx") {
    if (P.TabCount < kMaxTabs) P.Tabs[P.TabCount++] = Clamp(N, 0, kMaxIndent);
  }
}

// Splits the source into braces, control words, control symbols and plain characters, and passes
// each to its handler. Reading stops at the brace that closes the outermost group, so anything
// behind it is ignored.
void TReader::Run(size_t Begin) {
  Pos = Begin;
  const size_t End = S.size();
  bool EndFresh = false;  // the token before was neither "{" nor "\*": the group is no longer fresh
  while (Pos < End) {
    const char C = S[Pos];
    if (EndFresh) Fresh = false;
    // Takes effect one token late, so the word being read still sees the state before it: in
    // {\*\pict the \pict finds Fresh set, in {\b\pict it does not. Line ends leave it as it is.
    EndFresh = !(C == '\\' && Pos + 1 < End && S[Pos + 1] == '*') && C != '{' && C != '\r' &&
               C != '\n';
    if (C == '{') {
      Starred = false;
      OpenGroup();
      Fresh = true;
      ++Pos;
      continue;
    }
    if (C == '}') {
      Starred = false;
      const bool More = CloseGroup(true);
      ++Pos;
      if (!More) break;
      continue;
    }
    if (C == '\\') {
      if (Pos + 1 >= End) {
        ++Pos;
        break;
      }
      const char D = S[Pos + 1];
      if (IsLetter(D)) {
        size_t P = Pos + 1;
        while (P < End && IsLetter(S[P])) ++P;
        const size_t Letters = P - Pos - 1;
        std::string_view Word(S.data() + Pos + 1, Letters);
        bool HasParam = false;
        int64_t Value = 0;
        bool Negative = false;
        // The minus belongs to the word only when a digit follows; otherwise it stays as text.
        if (P + 1 < End && S[P] == '-' && IsDigit(S[P + 1])) {
          Negative = true;
          ++P;
        }
        while (P < End && IsDigit(S[P])) {
          HasParam = true;
          // Further digits are consumed without being added. The value stops at 21474836479 at
          // most, which fits int64_t, and is clamped to 32 bits below.
          if (Value <= INT32_MAX) Value = Value * 10 + (S[P] - '0');  // saturates past 32 bits
          ++P;
        }
        // One blank ends a control word and is part of it; a second blank is text.
        if (P < End && S[P] == ' ') ++P;
        // Must be set before ControlWord is called, since \bin reads on from here.
        Pos = P;
        if (Negative) Value = -Value;
        const int32_t N = static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX));
        if (Letters > kMaxWordLetters) {
          Starred = false;
          if (SkipChars > 0) --SkipChars;
          continue;
        }
        ControlWord(Word, HasParam, N);
        continue;
      }
      if (D == '\'') {
        if (Pos + 3 < End && IsHexDigit(S[Pos + 2]) && IsHexDigit(S[Pos + 3])) {
          Starred = false;
          HexByte(static_cast<unsigned char>(HexValue(S[Pos + 2]) << 4 | HexValue(S[Pos + 3])));
          Pos += 4;
        } else {
          // Not a hex escape: the two characters stay as text.
          Text('\\');
          Text('\'');
          Pos += 2;
        }
        continue;
      }
      Pos += 2;
      ControlSymbol(D);
      continue;
    }
    ++Pos;
    // Bare line ends are only layout of the source; paragraph ends come from control words.
    if (C == '\r' || C == '\n' || C == '\0') continue;
    Text(C);
  }
  FlushLead();
  // Groups left open close at the end of the input.
  while (Depth > 0) CloseGroup(false);
  // Text behind the last mark forms a paragraph without one, and a source with no mark at all
  // still gives one paragraph, if an empty one. "a\par b" gives two paragraphs without a final
  // mark, "a\par" one with it.
  if (!SawPar || !Para.Items.empty()) {
    // Properties of a paragraph without its mark are those in effect at the end.
    Stack.push_back(Outer);
    EndParagraph();
    Doc.FinalParagraphMark = false;
  } else {
    Doc.FinalParagraphMark = true;
  }
}

// ----- writer

struct TFontKey {
  std::string Name;
  uint8_t Charset, Pitch, Family;
  bool operator==(const TFontKey&) const = default;
};

// Fonts that differ only in charset, pitch or family get entries of their own, as the table stores
// those per font.
TFontKey KeyOf(const TRtfCharFormat& F) { return {F.FaceName, F.Charset, F.Pitch, F.Family}; }

int32_t ItemLength(const TRtfItem& I) {
  return I.Kind == TRtfItemKind::Text ? static_cast<int32_t>(I.Text.size()) : 1;
}

int32_t ParagraphLength(const TRtfParagraph& P) {
  int32_t N = 0;
  for (const TRtfItem& I : P.Items) N += ItemLength(I);
  return N;
}

// The part of the document between two character positions.
TRtfDocument Slice(const TRtfDocument& Doc, int32_t From, int32_t To) {
  TRtfDocument Out;
  Out.FinalParagraphMark = false;
  Out.CodePage = Doc.CodePage;
  int32_t Pos = 0;
  // Pos is where the paragraph starts and End is behind its mark, if it has one. For "abc", mark,
  // "de" the range 2 to 5 gives "c" with its mark and then "d", the latter without one.
  for (size_t I = 0; I < Doc.Paragraphs.size(); ++I) {
    const TRtfParagraph& P = Doc.Paragraphs[I];
    const int32_t Len = ParagraphLength(P);
    const bool HasMark = I + 1 < Doc.Paragraphs.size() || Doc.FinalParagraphMark;
    const int32_t End = Pos + Len + (HasMark ? 1 : 0);
    if (End > From && Pos < To) {
      // Copied whole first to keep the paragraph's properties, then refilled with just the items
      // in range.
      TRtfParagraph Part = P;
      Part.Items.clear();
      int32_t At = Pos;
      for (const TRtfItem& Item : P.Items) {
        const int32_t L = ItemLength(Item);
        const int32_t A = std::max(At, From), B = std::min(At + L, To);
        if (A < B) {
          if (Item.Kind == TRtfItemKind::Text) {
            TRtfItem Cut = Item;
            Cut.Text = Item.Text.substr(A - At, B - A);
            Part.Items.push_back(std::move(Cut));
          } else {
            Part.Items.push_back(Item);
          }
        }
        At += L;
      }
      Out.Paragraphs.push_back(std::move(Part));
      // Set anew for each paragraph, so the last one taken decides. The mark sits at Pos + Len and
      // counts only when the range covers it: 0 to 3 of "abc" leaves it out.
      Out.FinalParagraphMark = HasMark && Pos + Len >= From && Pos + Len < To;
    }
    Pos = End;
  }
  // An empty range at a paragraph's start matches nothing, yet the result must hold a paragraph;
  // the last mark's format serves for it.
  if (Out.Paragraphs.empty()) {
    TRtfParagraph Empty;
    if (!Doc.Paragraphs.empty()) Empty.MarkFormat = Doc.Paragraphs.back().MarkFormat;
    Out.Paragraphs.push_back(std::move(Empty));
  }
  return Out;
}

// Writes one document, which must outlive it. The table indexes used in the text come from the
// same lists that were written as tables, so each format has to be registered before the header
// goes out.
class TWriter {
 public:
  explicit TWriter(const TRtfDocument& Doc)
      : Doc(Doc), DocPage(RtfCodePageSupported(Doc.CodePage) ? Doc.CodePage : 1252) {}
  std::string Run();

 private:
  const TRtfDocument& Doc;
  const int32_t DocPage;  // the document's code page as the reader will take it
  std::string Out;
  std::vector<TFontKey> Fonts;
  std::vector<uint32_t> Colors;
  int SymbolFont = -1;
  // True after a control word, when a literal character needs a blank before it: without one, \b
  // and "x" would run together into another word. Braces, backslashes and hex escapes end a word
  // by themselves.
  bool NeedDelim = false;
  // What the reader holds at this point of the output.
  bool HaveChar = false;
  int CurFont = -1;
  TRtfCharFormat Cur;

  int FontIndex(const TRtfCharFormat& F);
  int ColorIndex(const std::optional<uint32_t>& C);
  void Word(std::string_view W) {
    Out += '\\';
    Out += W;
    NeedDelim = true;
  }
  void Word(std::string_view W, int64_t N) {
    Word(W);
    Out += std::to_string(N);
  }
  void Literal(char C) {
    if (NeedDelim) Out += ' ';
    NeedDelim = false;
    Out += C;
  }
  void HexByte(unsigned char B) {
    static const char kDigits[] = "0123456789abcdef";
    Out += "\\'";
    Out += kDigits[B >> 4];
    Out += kDigits[B & 15];
    NeedDelim = false;
  }
  void CharFormat(const TRtfCharFormat& F);
  void ParagraphFormat(const TRtfParagraph& P);
  void Bullet();
  void Characters(const std::u16string& T, int32_t Page);
  void Picture(const TRtfItem& I);
};

int TWriter::FontIndex(const TRtfCharFormat& F) {
  TFontKey K = KeyOf(F);
  auto It = std::find(Fonts.begin(), Fonts.end(), K);
  if (It != Fonts.end()) return static_cast<int>(It - Fonts.begin());
  Fonts.push_back(std::move(K));
  return static_cast<int>(Fonts.size()) - 1;
}

// Numbers start at 1 because entry 0 of the table is the automatic colour, which an unset colour
// maps to. The top byte is masked off, so values differing only there share an entry.
int TWriter::ColorIndex(const std::optional<uint32_t>& C) {
  if (!C) return 0;
  auto It = std::find(Colors.begin(), Colors.end(), *C & 0xFFFFFFu);
  if (It != Colors.end()) return static_cast<int>(It - Colors.begin()) + 1;
  Colors.push_back(*C & 0xFFFFFFu);
  return static_cast<int>(Colors.size());
}

void TWriter::CharFormat(const TRtfCharFormat& F) {
  // Only what differs from the reader's state is written; at the start the reader holds no
  // colour, no highlight and no effects, and the font and size are always given.
  const int Font = FontIndex(F);
  const int Color = ColorIndex(F.Color), Background = ColorIndex(F.Background);
  if (Color != (HaveChar ? ColorIndex(Cur.Color) : 0)) Word("cf", Color);
  if (Background != (HaveChar ? ColorIndex(Cur.Background) : 0)) Word("highlight", Background);
  // With nothing written yet the old value counts as off, so a format without effects writes no
  // words for them.
  auto Flag = [&](bool New, bool Old, std::string_view OnWord, std::string_view OffWord) {
    if (New != (HaveChar && Old)) Word(New ? OnWord : OffWord);
  };
  Flag(F.Bold, Cur.Bold, "b", "b0");
  Flag(F.Italic, Cur.Italic, "i", "i0");
  Flag(F.Underline, Cur.Underline, "ul", "ulnone");
  Flag(F.StrikeOut, Cur.StrikeOut, "strike", "strike0");
  Flag(F.Protected, Cur.Protected, "protect", "protect0");
  if (!HaveChar || Font != CurFont) Word("f", Font);
  if (!HaveChar || F.Size != Cur.Size) Word("fs", F.Size);
  // Cur stays right across pictures, objects and bullet text, since these are whole groups whose
  // settings end at their brace, and \pard does not touch character properties.
  HaveChar = true;
  CurFont = Font;
  Cur = F;
}

// The bullet as plain text for readers that do not know \pn. This reader skips \pntext and relies
// on the numbering group that ParagraphFormat writes.
void TWriter::Bullet() {
  Out += "{\\pntext\\f" + std::to_string(SymbolFont) + "\\'B7\\tab}";
  NeedDelim = false;
}

// \pard puts all properties back to their defaults, so only values that differ from them follow.
void TWriter::ParagraphFormat(const TRtfParagraph& P) {
  Word("pard");
  if (P.Bullet) {
    Bullet();
    Out += "{\\*\\pn\\pnlvlblt\\pnf" + std::to_string(SymbolFont) + "\\pnindent0{\\pntxtb\\'B7}}";
  }
  switch (P.Alignment) {
    case TRtfAlignment::Right: Word("qr"); break;
    case TRtfAlignment::Center: Word("qc"); break;
    case TRtfAlignment::Justify: Word("qj"); break;
    default: break;
  }
  if (P.FirstIndent) Word("fi", P.FirstIndent);
  if (P.LeftIndent) Word("li", P.LeftIndent);
  if (P.RightIndent) Word("ri", P.RightIndent);
  if (P.SpaceBefore) Word("sb", P.SpaceBefore);
  if (P.SpaceAfter) Word("sa", P.SpaceAfter);
  switch (P.LineSpacingRule) {
    // Rules 1 and 2 are written as multiples, 360 and 480 being 1.5 and 2 lines in 240ths; read
    // back, they arrive as rule 5 with 30 and 40.
    case 1: Word("sl", 360); Word("slmult", 1); break;
    case 2: Word("sl", 480); Word("slmult", 1); break;
    case 3: Word("sl", P.LineSpacing); Word("slmult", 0); break;
    case 4: Word("sl", -static_cast<int64_t>(P.LineSpacing)); Word("slmult", 0); break;
    case 5: Word("sl", static_cast<int64_t>(P.LineSpacing) * 12); Word("slmult", 1); break;
    default: break;
  }
  for (int32_t T : P.Tabs) Word("tx", T);
}

void TWriter::Characters(const std::u16string& T, int32_t Page) {
  for (char16_t Ch : T) {
    if (Ch == u'\t') {
      Word("tab");
    } else if (Ch == u'\v') {
      Word("line");
    } else if (Ch == u'\\' || Ch == u'{' || Ch == u'}') {
      Out += '\\';
      Out += static_cast<char>(Ch);
      NeedDelim = false;
    } else if (Ch >= 0x20 && Ch < 0x7F) {
      Literal(static_cast<char>(Ch));
    } else if (Ch < 0x80) {
      HexByte(static_cast<unsigned char>(Ch));
    } else {
      // Page has to be the one the reader will pick for this font. Both sides get it from
      // RtfCharsetCodePage, and the table gives \fcharset for every font.
      const std::string Bytes = RtfEncodeChar(Page, Ch);
      if (!Bytes.empty()) {
        for (char B : Bytes) HexByte(static_cast<unsigned char>(B));
      } else {
        Word("u", static_cast<int16_t>(Ch));
        Out += '?';
        NeedDelim = false;
      }
    }
  }
}

void TWriter::Picture(const TRtfItem& I) {
  const bool Metafile = I.PictureFormat == TRtfPictureFormat::Wmf || I.PictureFormat == TRtfPictureFormat::Emf;
  // Other formats, and metafiles whose source was kept, go out as they were read; the rest is
  // rebuilt from the data and the size fields.
  if ((I.PictureFormat != TRtfPictureFormat::Png && I.PictureFormat != TRtfPictureFormat::Jpeg &&
       I.PictureFormat != TRtfPictureFormat::Dib && !Metafile) ||
      (Metafile && !I.Source.empty())) {
    Out += I.Source;
    NeedDelim = false;
    return;
  }
  Out += '{';
  Word("pict");
  if (I.PictureFormat == TRtfPictureFormat::Png) Word("pngblip");
  else if (I.PictureFormat == TRtfPictureFormat::Jpeg) Word("jpegblip");
  else if (I.PictureFormat == TRtfPictureFormat::Wmf) Word("wmetafile", 8);
  else if (I.PictureFormat == TRtfPictureFormat::Emf) Word("emfblip");
  else Word("dibitmap", 0);
  Word("picw", I.PicWidth);
  Word("pich", I.PicHeight);
  Word("picwgoal", I.WidthGoal);
  Word("pichgoal", I.HeightGoal);
  if (I.ScaleX != 100) Word("picscalex", I.ScaleX);
  if (I.ScaleY != 100) Word("picscaley", I.ScaleY);
  static const char kDigits[] = "0123456789abcdef";
  for (size_t K = 0; K < I.PictureData.size(); ++K) {
    // 64 bytes a line. The break before the first byte is also needed: a hex digit right behind
    // \pichgoal300 would be read as part of its number.
    if (K % 64 == 0) Out += "\r\n";
    const unsigned char B = static_cast<unsigned char>(I.PictureData[K]);
    Out += kDigits[B >> 4];
    Out += kDigits[B & 15];
  }
  Out += '}';
  NeedDelim = false;
}

std::string TWriter::Run() {
  // The tables first: fonts in order of first use (the bullet font last), colours likewise.
  bool Bullets = false;
  // Registers each format the text below will use, so CharFormat finds every index in tables that
  // are already written.
  for (const TRtfParagraph& P : Doc.Paragraphs) {
    for (const TRtfItem& I : P.Items) {
      FontIndex(I.Format);
      ColorIndex(I.Format.Color);
      ColorIndex(I.Format.Background);
    }
    FontIndex(P.MarkFormat);
    ColorIndex(P.MarkFormat.Color);
    ColorIndex(P.MarkFormat.Background);
    Bullets = Bullets || P.Bullet;
  }
  // Needs its entry even when no text uses the font, because the bullet groups refer to it by
  // number.
  if (Bullets) {
    TRtfCharFormat Symbol;
    Symbol.FaceName = "Symbol";
    Symbol.Charset = 2;
    Symbol.Pitch = 2;
    SymbolFont = FontIndex(Symbol);
  }
  static constexpr std::string_view kFamilies[] = {"fnil",   "froman", "fswiss", "fmodern",
                                                   "fscript", "fdecor", "ftech",  "fbidi"};
  Out = "{\\rtf1\\ansi\\ansicpg" + std::to_string(Doc.CodePage) + "\\deff0\\deflang1033{\\fonttbl";
  for (size_t I = 0; I < Fonts.size(); ++I) {
    const TFontKey& F = Fonts[I];
    // The mask keeps the index within the eight names, whatever Family holds.
    Out += "{\\f" + std::to_string(I) + "\\" + std::string(kFamilies[F.Family & 7]);
    if (F.Pitch) Out += "\\fprq" + std::to_string(F.Pitch);
    Out += "\\fcharset" + std::to_string(F.Charset) + " ";
    NeedDelim = false;
    for (char C : F.Name) {
      // A raw ";" would end the name early and a brace would close the entry. Written as \'3b, a
      // ";" comes back through HexByte as part of the name.
      if (C == '\\' || C == '{' || C == '}' || C == ';' || static_cast<unsigned char>(C) >= 0x80 ||
          static_cast<unsigned char>(C) < 0x20)
        HexByte(static_cast<unsigned char>(C));
      else
        Out += C;
    }
    Out += ";}";
  }
  Out += "}\r\n";
  if (!Colors.empty()) {
    // The lone ";" is entry 0, which explains why ColorIndex counts from 1. Red is the lowest
    // byte: 0x0000FF gives \red255\green0\blue0.
    Out += "{\\colortbl ;";
    for (uint32_t C : Colors)
      Out += "\\red" + std::to_string(C & 0xFF) + "\\green" + std::to_string((C >> 8) & 0xFF) +
             "\\blue" + std::to_string((C >> 16) & 0xFF) + ";";
    Out += "}\r\n";
  }
  NeedDelim = false;
  Word("viewkind", 4);
  Word("uc", 1);
  const TRtfParagraph* Prev = nullptr;
  for (size_t K = 0; K < Doc.Paragraphs.size(); ++K) {
    const TRtfParagraph& P = Doc.Paragraphs[K];
    // Properties carry over from one paragraph to the next, so equal neighbours need no new \pard;
    // only the bullet's visible text is repeated.
    const bool Same = Prev && P.Alignment == Prev->Alignment && P.LeftIndent == Prev->LeftIndent &&
                      P.RightIndent == Prev->RightIndent && P.FirstIndent == Prev->FirstIndent &&
                      P.SpaceBefore == Prev->SpaceBefore && P.SpaceAfter == Prev->SpaceAfter &&
                      P.LineSpacingRule == Prev->LineSpacingRule &&
                      P.LineSpacing == Prev->LineSpacing && P.Tabs == Prev->Tabs &&
                      P.Bullet == Prev->Bullet;
    if (!Same)
      ParagraphFormat(P);
    else if (P.Bullet)
      Bullet();
    Prev = &P;
    for (const TRtfItem& I : P.Items) {
      CharFormat(I.Format);
      if (I.Kind == TRtfItemKind::Text)
        Characters(I.Text, RtfCharsetCodePage(I.Format.Charset, DocPage));
      else if (I.Kind == TRtfItemKind::Picture)
        Picture(I);
      else {
        Out += I.Source;
        NeedDelim = false;
      }
    }
    // Written before \par, as the reader takes the mark's format from the state in effect there.
    // It is also written for a last paragraph without a mark.
    CharFormat(P.MarkFormat);
    if (K + 1 < Doc.Paragraphs.size() || Doc.FinalParagraphMark) {
      Word("par");
      Out += "\r\n";
      NeedDelim = false;
    }
  }
  Out += "}\r\n";
  return Out;
}

}  // namespace

// Doc is emptied before the check, so a false return leaves it without paragraphs, whereas after
// success it has at least one.
bool RtfRead(const std::string& Source, TRtfDocument& Doc) {
  Doc = TRtfDocument();
  Doc.Paragraphs.clear();
  size_t P = 0;
  while (P < Source.size() &&
         (Source[P] == ' ' || Source[P] == '\t' || Source[P] == '\r' || Source[P] == '\n'))
    ++P;
  // P is at most the source's size, which compare accepts, so an empty or all-blank source simply
  // gives false.
  if (Source.compare(P, 5, "{\\rtf") != 0) return false;
  TReader(Source, Doc).Run(P);
  return true;
}

// A negative SelLength means the whole document, whatever SelStart is, unless there are no
// paragraphs; then Slice supplies an empty one to write. The sums are done in 64 bits, so a large
// start plus a large length cannot overflow before being clamped.
std::string RtfWrite(const TRtfDocument& Doc, int32_t SelStart, int32_t SelLength) {
  if (SelLength < 0 && !Doc.Paragraphs.empty()) return TWriter(Doc).Run();
  const int64_t Length = RtfDocumentLength(Doc);
  const int64_t From = std::clamp<int64_t>(SelStart, 0, Length);
  const int64_t To = SelLength < 0 ? Length : std::clamp<int64_t>(From + SelLength, From, Length);
  TRtfDocument Part = Slice(Doc, static_cast<int32_t>(From), static_cast<int32_t>(To));
  return TWriter(Part).Run();
}

// Counts a mark for each paragraph and takes one off when the last has none: "abc" and "de"
// without a final mark give 4 + 3 - 1 = 6.
int32_t RtfDocumentLength(const TRtfDocument& Doc) {
  int32_t N = 0;
  for (const TRtfParagraph& P : Doc.Paragraphs) N += ParagraphLength(P) + 1;
  if (!Doc.Paragraphs.empty() && !Doc.FinalParagraphMark) --N;
  return N;
}

std::string RtfRemoveHighlighting(const std::string& Rtf) {
  static constexpr std::string_view kWord = "\\highlight";
  std::string Out;
  Out.reserve(Rtf.size());
  size_t From = 0;
  for (;;) {
    const size_t At = Rtf.find(kWord, From);
    if (At == std::string::npos) break;
    // A backslash escaped by the one before it is literal text: count the run of backslashes.
    size_t Slashes = 0;
    while (At > Slashes && Rtf[At - 1 - Slashes] == '\\') ++Slashes;
    size_t End = At + kWord.size();
    // An odd run of backslashes before the match means its own backslash is escaped text, as in
    // \\highlight, while in \\\highlight3 the run is two and the word is real. A letter behind it
    // makes a longer, different word. Either way the match is copied and the search goes on behind
    // it.
    if (Slashes % 2 == 1 || (End < Rtf.size() && IsLetter(Rtf[End]))) {
      Out.append(Rtf, From, End - From);
      From = End;
      continue;
    }
    Out.append(Rtf, From, At - From);
    if (End < Rtf.size() && Rtf[End] == '-') ++End;
    while (End < Rtf.size() && IsDigit(Rtf[End])) ++End;
    if (End < Rtf.size() && Rtf[End] == ' ') ++End;
    From = End;
  }
  Out.append(Rtf, From, std::string::npos);
  return Out;
}
