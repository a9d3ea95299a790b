/*
 * Checks an RTF reader and writer by turning RTF text into a TRtfDocument and back. Input comes
 * from fixture files, from literal strings or from documents built in code; helpers flatten a
 * document to plain text or find one run, so that a test can compare text and formatting
 * separately. The recurring check is a round trip: read, write, read again, and expect an equal
 * document. Further tests pin the writer's exact bytes, the clamping of values, behaviour on cut
 * or damaged input, and the code page used for each font's bytes. The tests share no mutable state
 * and may run in any order.
 */
#include "framework/gui/richedit/Rtf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Ends in a slash because file names are appended directly. FixtureNames lists this same
// directory, so a file added here also joins the round trip test and the test that cuts each
// fixture at every length.
const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/fuzz/corpus/rtf_fuzz/";

// Binary mode keeps line ends and raw \bin bytes as they are on disk. A file that cannot be opened
// gives an empty string, which RtfRead refuses, so Read then reports a failure.
std::string ReadFixture(const std::string& Name) {
  std::ifstream In(kFixtures + Name, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

// Directory order is unspecified, so the names are sorted to make runs repeatable. Each entry is
// taken whatever its extension, and a missing directory throws.
std::vector<std::string> FixtureNames() {
  std::vector<std::string> Names;
  for (const auto& E : std::filesystem::directory_iterator(kFixtures))
    Names.push_back(E.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

// The check is not fatal: after a failed read the test goes on with whatever Doc holds. Callers
// therefore assert the number of paragraphs where a wrong count would make their indexing run out
// of range.
TRtfDocument Read(const std::string& Rtf) {
  TRtfDocument Doc;
  EXPECT_TRUE(RtfRead(Rtf, Doc)) << Rtf.substr(0, 60);
  return Doc;
}

// All the text of a document, paragraphs joined by "\n", objects and pictures as "*".
std::u16string PlainText(const TRtfDocument& Doc) {
  // The separator goes before each paragraph but the first, so a final paragraph mark leaves no
  // trace here. Tests that care about it look at FinalParagraphMark.
  std::u16string T;
  for (size_t P = 0; P < Doc.Paragraphs.size(); ++P) {
    if (P) T += u'\n';
    for (const TRtfItem& I : Doc.Paragraphs[P].Items)
      T += I.Kind == TRtfItemKind::Text ? I.Text : u"*";
  }
  return T;
}

// The run holding a text, failing the test when there is none.
const TRtfItem& RunWith(const TRtfDocument& Doc, const std::u16string& Text) {
  // Returns the first run that contains Text anywhere, so a search word must not occur earlier in
  // another run. The result refers into Doc, so Doc must be a named document that outlives it, not
  // a temporary.
  for (const TRtfParagraph& P : Doc.Paragraphs)
    for (const TRtfItem& I : P.Items)
      if (I.Kind == TRtfItemKind::Text && I.Text.find(Text) != std::u16string::npos) return I;
  // ADD_FAILURE does not leave the function, so a default item with static lifetime gives the
  // caller something valid to refer to.
  ADD_FAILURE() << "no run holds the text";
  static TRtfItem None;
  return None;
}

// Lossy: every UTF-16 unit from 0x80 up becomes one '#', so a surrogate pair gives two. That is
// enough for ASCII fixtures and trace labels, but not for checking other characters.
std::string Utf8(const std::u16string& S) {
  std::string Out;
  for (char16_t C : S) Out += C < 0x80 ? static_cast<char>(C) : '#';
  return Out;
}

// The first output is not compared with the fixture, since the writer has its own layout. What
// must hold is that writing loses nothing the reader found, and that reading our own output and
// writing it again gives the same bytes.
TEST(RtfTest, FixturesSurviveReadWriteReadAndOurOutputIsByteStable) {
  const auto Names = FixtureNames();
  // Without this an empty directory would let the loop pass with nothing checked.
  ASSERT_FALSE(Names.empty());
  for (const std::string& Name : Names) {
    SCOPED_TRACE(Name);
    const TRtfDocument First = Read(ReadFixture(Name));
    const std::string Written = RtfWrite(First);
    const TRtfDocument Second = Read(Written);
    EXPECT_EQ(First, Second) << Written;
    EXPECT_EQ(RtfWrite(Second), Written);
  }
}

TEST(RtfTest, CharacterEffectsAndPlainReset) {
  const TRtfDocument Doc = Read(ReadFixture("effects.rtf"));
  ASSERT_EQ(Doc.Paragraphs.size(), 1u);
  EXPECT_TRUE(Doc.FinalParagraphMark);
  EXPECT_EQ(Utf8(PlainText(Doc)), "plain bold italic under struck all end");
  // The flags are bold, italic, underline and strikeout. "all" combines the first three, and "end"
  // shows that they are all off again afterwards.
  struct Case {
    std::u16string Text;
    bool B, I, U, S;
  } Cases[] = {{u"plain", 0, 0, 0, 0}, {u"bold", 1, 0, 0, 0}, {u"italic", 0, 1, 0, 0},
               {u"under", 0, 0, 1, 0}, {u"struck", 0, 0, 0, 1}, {u"all", 1, 1, 1, 0},
               {u"end", 0, 0, 0, 0}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf8(C.Text));
    const TRtfCharFormat& F = RunWith(Doc, C.Text).Format;
    EXPECT_EQ(F.Bold, C.B);
    EXPECT_EQ(F.Italic, C.I);
    EXPECT_EQ(F.Underline, C.U);
    EXPECT_EQ(F.StrikeOut, C.S);
    EXPECT_EQ(F.FaceName, "Arial");
    // Sizes are in half points, so 20 is 10 pt.
    EXPECT_EQ(F.Size, 20);
  }
}

TEST(RtfTest, FontTableGivesFacesCharsetsAndPitch) {
  const TRtfDocument Doc = Read(ReadFixture("fonts.rtf"));
  // Charset, Pitch and Family are the numbers behind the font table words: the writer's golden
  // output below shows family 1 as \froman, family 2 as \fswiss and pitch 2 as \fprq2. A font
  // number absent from the table gives the whole Arial entry, not just its name.
  struct Case {
    std::u16string Text;
    std::string Face;
    int Charset, Pitch, Family, Size;
  } Cases[] = {
      {u"Arial", "Arial", 0, 2, 2, 20},
      {u"Times", "Times New Roman", 0, 2, 1, 24},
      {u"Courier", "Courier New", 0, 1, 3, 16},
      {u"Symbol", "Symbol", 2, 2, 0, 16},
      {u"Cyrillic", "Arial CYR", 204, 2, 2, 28},
      {u"long", "A Face Name Much Longer Than Th", 0, 0, 0, 28},  // cut at 31 letters
      {u"missing", "Arial", 0, 2, 2, 28},                          // \f9 is not in the table
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf8(C.Text));
    const TRtfCharFormat& F = RunWith(Doc, C.Text).Format;
    EXPECT_EQ(F.FaceName, C.Face);
    EXPECT_EQ(F.Charset, C.Charset);
    EXPECT_EQ(F.Pitch, C.Pitch);
    EXPECT_EQ(F.Family, C.Family);
    EXPECT_EQ(F.Size, C.Size);
  }
}

TEST(RtfTest, ColourTableWithAutoEntryAndHighlights) {
  const TRtfDocument Doc = Read(ReadFixture("colors.rtf"));
  using C = std::optional<uint32_t>;
  // Colours keep red in the lowest byte: \red255\green0\blue0 is 0x0000FF and pure blue is
  // 0xFF0000. An empty optional means automatic, which must stay distinct from black, whose value
  // is 0.
  struct Case {
    std::u16string Text;
    C Color, Background;
  } Cases[] = {
      {u"auto", {}, {}},
      {u"red", 0x0000FF, {}},
      {u"green", 0x008000, {}},
      {u"autoentry", {}, {}},  // an empty entry is automatic
      {u"missing", {}, {}},    // no entry 9
      {u"blue-marked", {}, 0xFF0000},
      {u"cb", {}, 0x0000FF},
      {u"chcbpat", {}, 0x008000},
  };
  for (const Case& K : Cases) {
    SCOPED_TRACE(Utf8(K.Text));
    const TRtfCharFormat& F = RunWith(Doc, K.Text).Format;
    EXPECT_EQ(F.Color, K.Color);
    EXPECT_EQ(F.Background, K.Background);
  }
}

TEST(RtfTest, ParagraphProperties) {
  const TRtfDocument Bullets = Read(ReadFixture("bullets.rtf"));
  ASSERT_EQ(Bullets.Paragraphs.size(), 4u);
  EXPECT_EQ(Utf8(PlainText(Bullets)), "before\nfirst\nsecond\nafter");  // \pntext is not text
  const bool IsBullet[] = {false, true, true, false};
  for (int I = 0; I < 4; ++I) EXPECT_EQ(Bullets.Paragraphs[I].Bullet, IsBullet[I]) << I;
  // Indents are in twips, 1440 to the inch. The first line's indent is relative to the left one,
  // so 720 and -720 start the bullet line at 0 and the lines after it half an inch in.
  EXPECT_EQ(Bullets.Paragraphs[2].LeftIndent, 720);
  EXPECT_EQ(Bullets.Paragraphs[2].FirstIndent, -720);

  const TRtfDocument Indents = Read(ReadFixture("indents.rtf"));
  ASSERT_EQ(Indents.Paragraphs.size(), 4u);
  const TRtfParagraph& P0 = Indents.Paragraphs[0];
  EXPECT_EQ(P0.Alignment, TRtfAlignment::Center);
  EXPECT_EQ(P0.LeftIndent, 1440);
  EXPECT_EQ(P0.RightIndent, 720);
  EXPECT_EQ(P0.FirstIndent, -360);
  EXPECT_EQ(P0.SpaceBefore, 120);
  EXPECT_EQ(P0.SpaceAfter, 240);
  EXPECT_EQ(Indents.Paragraphs[1].Alignment, TRtfAlignment::Right);
  EXPECT_EQ(Indents.Paragraphs[1].LeftIndent, 0);  // \pard resets
  EXPECT_EQ(Indents.Paragraphs[2].Alignment, TRtfAlignment::Justify);
  // 31680 twips are 22 inches (22 * 1440), the largest indent the reader keeps in either
  // direction.
  EXPECT_EQ(Indents.Paragraphs[2].LeftIndent, 31680);
  EXPECT_EQ(Indents.Paragraphs[2].FirstIndent, -31680);
  // A negative left indent is valid and is kept, not raised to zero.
  EXPECT_EQ(Indents.Paragraphs[3].LeftIndent, -567);

  const TRtfDocument Tabs = Read(ReadFixture("tabs.rtf"));
  ASSERT_EQ(Tabs.Paragraphs.size(), 2u);
  EXPECT_EQ(Tabs.Paragraphs[0].Tabs, (std::vector<int32_t>{720, 2880, 4320, 31680}));
  // Seven characters cover just the first paragraph: four letters and the three tabs between them.
  EXPECT_EQ(Utf8(PlainText(Tabs)).substr(0, 7), "a\tb\tc\td");
  // The size is asserted first because back() on an empty vector is undefined.
  ASSERT_EQ(Tabs.Paragraphs[1].Tabs.size(), 32u);
  EXPECT_EQ(Tabs.Paragraphs[1].Tabs.back(), 32);

  const TRtfDocument Spacing = Read(ReadFixture("linespacing.rtf"));
  ASSERT_EQ(Spacing.Paragraphs.size(), 6u);
  // Pairs of rule and value. Rule 5 counts twentieths of a line, so 30 is one and a half lines, 40
  // is double and 25 is 1.25. Rules 3 and 4 hold a distance in twips; the writer tells them apart
  // by the sign of \sl.
  const std::pair<int, int> Rules[] = {{0, 0}, {5, 30}, {5, 40}, {3, 300}, {4, 300}, {5, 25}};
  for (int I = 0; I < 6; ++I) {
    EXPECT_EQ(Spacing.Paragraphs[I].LineSpacingRule, Rules[I].first) << I;
    EXPECT_EQ(Spacing.Paragraphs[I].LineSpacing, Rules[I].second) << I;
  }
}

// These documents are built in code because rules 1 and 2 do not come back from a round trip:
// their words are the ones rule 5 uses. One line is \sl240, so rule 5 with 25 gives 25 * 240 / 20
// = 300, while rule 1 gives 360 and rule 2 gives 480. Their Value plays no part, which is why it
// is 0 here.
TEST(RtfTest, WriterLineSpacingWords) {
  // Rules 1 and 2 are written as their multiple of a line, like rule 5.
  struct Case {
    uint8_t Rule;
    int32_t Value;
    std::string Words;
  } Cases[] = {{1, 0, "\\sl360\\slmult1"},   {2, 0, "\\sl480\\slmult1"},
               {3, 300, "\\sl300\\slmult0"}, {4, 300, "\\sl-300\\slmult0"},
               {5, 25, "\\sl300\\slmult1"}};
  for (const Case& C : Cases) {
    TRtfDocument Doc;
    Doc.Paragraphs.resize(1);
    Doc.Paragraphs[0].LineSpacingRule = C.Rule;
    Doc.Paragraphs[0].LineSpacing = C.Value;
    const std::string Out = RtfWrite(Doc);
    // Searching with \pard before and \f0 after proves that the spacing words are complete and
    // that no other paragraph property is written beside them.
    EXPECT_NE(Out.find("\\pard" + C.Words + "\\f0"), std::string::npos) << Out;
  }
}

TEST(RtfTest, CharactersHexAndUnicode) {
  const TRtfDocument Hex = Read(ReadFixture("hex.rtf"));
  // Byte 0x81 has no character in Windows-1252 and reads as U+0081. A line break inside a
  // paragraph is the character \v, so it does not begin a new paragraph.
  EXPECT_EQ(PlainText(Hex), u"caf\u00e9 \u20ac \u201cquoted\u201d \u0081 back\\slash {braces} "
                            u"nb\u00a0sp\u2014\ttab\vline");
  const TRtfDocument Uni = Read(ReadFixture("unicode.rtf"));
  EXPECT_EQ(PlainText(Uni), u"greek \u03b1\u03b2 cjk \u9297  \u20ac \u2022 surrogates "
                            u"\U0001F60A end");
  // What Windows-1252 lacks is written as \uN? with N signed; the rest as \'hh.
  const std::string Out = RtfWrite(Uni);
  EXPECT_NE(Out.find("greek \\u945?\\u946? cjk \\u-28009?  \\'80 \\'95 surrogates "
                     "\\u-10179?\\u-8694? end\\par"),
            std::string::npos)
      << Out;
}

TEST(RtfTest, PicturesAndKeptObjects) {
  const std::string Source = ReadFixture("picture.rtf");
  const TRtfDocument Doc = Read(Source);
  ASSERT_EQ(Doc.Paragraphs.size(), 1u);
  EXPECT_EQ(PlainText(Doc), u"png * dib * wmf * bin * end");
  const auto& Items = Doc.Paragraphs[0].Items;
  // The pointers refer into Doc, which must stay unchanged while they are used.
  std::vector<const TRtfItem*> Pictures;
  for (const TRtfItem& I : Items)
    if (I.Kind == TRtfItemKind::Picture) Pictures.push_back(&I);
  ASSERT_EQ(Pictures.size(), 4u);
  EXPECT_EQ(Pictures[0]->PictureFormat, TRtfPictureFormat::Png);
  // A PNG file starts with the byte 0x89, so the readable letters begin at index 1.
  EXPECT_EQ(Pictures[0]->PictureData.substr(1, 3), "PNG");
  EXPECT_EQ(Pictures[0]->PictureData.size(), 73u);
  EXPECT_EQ(Pictures[0]->WidthGoal, 300);
  EXPECT_EQ(Pictures[0]->ScaleX, 50);
  EXPECT_EQ(Pictures[0]->ScaleY, 100);
  EXPECT_EQ(Pictures[1]->PictureFormat, TRtfPictureFormat::Dib);
  EXPECT_EQ(Pictures[1]->PictureData.size(), 48u);
  // A metafile is kept byte for byte, its bytes also read for showing.
  EXPECT_EQ(Pictures[2]->PictureFormat, TRtfPictureFormat::Wmf);
  // The length is given because the data holds zero bytes; without it the string would end after
  // the first byte.
  EXPECT_EQ(Pictures[2]->PictureData, std::string("\x01\x00\x09\x00\x00\x03", 6));
  EXPECT_EQ(Pictures[2]->Source, "{\\pict\\wmetafile8\\picw100\\pich100\\picwgoal57\\pichgoal57 010009000003}");
  // The writer puts Source out verbatim, which is how a picture kept this way survives without
  // being encoded again.
  EXPECT_NE(RtfWrite(Doc).find(Pictures[2]->Source), std::string::npos);
  // \bin data is taken as it is, braces included.
  EXPECT_EQ(Pictures[3]->PictureFormat, TRtfPictureFormat::Jpeg);
  // These four bytes would close a group or start an escape if they were parsed. The count after
  // \bin has to be honoured before any byte is looked at as RTF.
  EXPECT_EQ(Pictures[3]->PictureData, "{}\\}");

  const TRtfDocument Obj = Read(ReadFixture("object.rtf"));
  EXPECT_EQ(PlainText(Obj), u"before * after");
  // Item 0 is the text before the object, so the object is item 1.
  const TRtfItem& O = Obj.Paragraphs[0].Items[1];
  ASSERT_EQ(O.Kind, TRtfItemKind::Object);
  // Source holds the whole group from its own opening brace, nested groups included.
  EXPECT_EQ(O.Source.substr(0, 24), "{\\object\\objemb{\\*\\objcl");
  EXPECT_EQ(O.Source.substr(O.Source.size() - 4), "2}}}");  // ends with the object's own brace
  EXPECT_EQ(O.PictureFormat, TRtfPictureFormat::Png);     // its \result is what shows
  EXPECT_EQ(O.WidthGoal, 30);
  // The text follows the object's closing brace directly. The space belongs to " after", since a
  // brace, unlike a control word, needs no delimiter.
  EXPECT_NE(RtfWrite(Obj).find(O.Source + " after\\par"), std::string::npos);
}

TEST(RtfTest, WordOutputSkipsItsTablesAndKeepsItsText) {
  const TRtfDocument Doc = Read(ReadFixture("word.rtf"));
  // The text of list items and links is kept while the tables around it are not. The star is the
  // picture, alone in the last paragraph.
  EXPECT_EQ(PlainText(Doc), u"Word text bold red\nA list item\na link after link\n*");
  const TRtfCharFormat& Bold = RunWith(Doc, u"bold red").Format;
  EXPECT_TRUE(Bold.Bold);
  EXPECT_EQ(Bold.Color, 0x0000FFu);
  EXPECT_EQ(Bold.FaceName, "Times New Roman");
  EXPECT_EQ(Bold.Size, 24);
  EXPECT_TRUE(RunWith(Doc, u"a link").Format.Underline);
  EXPECT_EQ(Doc.Paragraphs[3].Items[0].PictureFormat, TRtfPictureFormat::Png);  // not the wmf
}

// Three documents and the writer's exact output.
TEST(RtfTest, GoldenWriterOutput) {
  TRtfCharFormat Arial;
  Arial.FaceName = "Arial";
  Arial.Family = 2;
  Arial.Size = 20;

  TRtfDocument Empty;
  Empty.Paragraphs.resize(1);
  // An empty paragraph has no runs, so the \f0\fs20 in the output can come only from the format of
  // its mark.
  Empty.Paragraphs[0].MarkFormat = Arial;
  // No colour is used, so no \colortbl is written.
  EXPECT_EQ(RtfWrite(Empty),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs20\\par\r\n"
            "}\r\n");

  TRtfDocument Styled;
  Styled.Paragraphs.resize(2);
  TRtfItem Plain;
  Plain.Format = Arial;
  Plain.Text = u"Hello ";
  // Copied from Plain so that only bold, the colours and the text differ; the writer should then
  // emit just those changes between the two runs.
  TRtfItem Red = Plain;
  Red.Format.Bold = true;
  Red.Format.Color = 0x0000FF;
  Red.Format.Background = 0x00FFFF;
  Red.Text = u"{red} \\ \u20ac\u03a9";
  TRtfItem Times = Plain;
  Times.Format.FaceName = "Times New Roman";
  Times.Format.Family = 1;
  Times.Format.Pitch = 2;
  Times.Format.Size = 24;
  Times.Text = u"\tTimes";
  Styled.Paragraphs[0].Items = {Plain, Red};
  Styled.Paragraphs[0].MarkFormat = Red.Format;
  Styled.Paragraphs[1].Alignment = TRtfAlignment::Center;
  Styled.Paragraphs[1].LeftIndent = 720;
  Styled.Paragraphs[1].Tabs = {1440};
  Styled.Paragraphs[1].Items = {Times};
  Styled.Paragraphs[1].MarkFormat = Times.Format;
  EXPECT_EQ(RtfWrite(Styled),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
            "{\\f1\\froman\\fprq2\\fcharset0 Times New Roman;}}\r\n"
            "{\\colortbl ;\\red255\\green0\\blue0;\\red255\\green255\\blue0;}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs20 Hello \\cf1\\highlight2\\b\\{red\\} \\\\ \\'80\\u937?\\par\r\n"
            "\\pard\\qc\\li720\\tx1440\\cf0\\highlight0\\b0\\f1\\fs24\\tab Times\\par\r\n"
            "}\r\n");

  TRtfDocument Bullets;
  Bullets.Paragraphs.resize(3);
  // Two bulleted paragraphs with the same indents, then a plain one, show what the writer repeats
  // and what it leaves out.
  for (int I = 0; I < 3; ++I) {
    TRtfItem Item = Plain;
    Item.Text = I == 2 ? u"after" : u"item";
    Bullets.Paragraphs[I].Items = {Item};
    Bullets.Paragraphs[I].MarkFormat = Arial;
    Bullets.Paragraphs[I].Bullet = I < 2;
    Bullets.Paragraphs[I].FirstIndent = I < 2 ? -360 : 0;
    Bullets.Paragraphs[I].LeftIndent = I < 2 ? 360 : 0;
  }
  Bullets.FinalParagraphMark = false;
  // Bullets bring the Symbol font into the table although no run uses it. The second item has the
  // same properties as the first, so it gets only its \pntext and no new \pard; the third needs
  // \pard to end the list. With no final paragraph mark, "after" is followed by the closing brace
  // instead of \par.
  EXPECT_EQ(RtfWrite(Bullets),
            "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
            "{\\f1\\fnil\\fprq2\\fcharset2 Symbol;}}\r\n"
            "\\viewkind4\\uc1\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}"
            "\\fi-360\\li360\\f0\\fs20 item\\par\r\n"
            "{\\pntext\\f1\\'B7\\tab}item\\par\r\n"
            "\\pard after}\r\n");
}

TEST(RtfTest, SelectionWritesOnlyItsCharacters) {
  const TRtfDocument Doc = Read(ReadFixture("effects.rtf") );
  // "plain bold italic ..." : positions 6..10 are "bold".
  const TRtfDocument Bold = Read(RtfWrite(Doc, 6, 4));
  EXPECT_EQ(PlainText(Bold), u"bold");
  // The selection stops inside the paragraph, so it does not take the paragraph's mark with it.
  EXPECT_FALSE(Bold.FinalParagraphMark);
  EXPECT_TRUE(Bold.Paragraphs[0].Items[0].Format.Bold);

  const TRtfDocument Two = Read("{\\rtf1 one\\par two\\par three\\par}");
  // Start and Length count characters, each paragraph mark being one. A Length of -1 runs to the
  // end, and a range past the end is cut: from 10 with 99, only "ree" and the last mark remain.
  // Position 13 is that mark alone, and a start of 99 selects nothing.
  struct Case {
    int32_t Start, Length;
    std::u16string Text;
    bool Mark;
  } Cases[] = {
      {0, -1, u"one\ntwo\nthree", true}, {0, 4, u"one\n", true},  {2, 3, u"e\nt", false},
      {4, 4, u"two\n", true},            {10, 99, u"ree", true},   {13, 1, u"", true},
      {5, 0, u"", false},                {99, 5, u"", false},
  };
  // "one", "two" and "three" with a mark each: 4 + 4 + 6.
  EXPECT_EQ(RtfDocumentLength(Two), 14);
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Start);
    const TRtfDocument Part = Read(RtfWrite(Two, C.Start, C.Length));
    std::u16string Text = PlainText(Part);
    // PlainText leaves out the final mark, so it is added here to tell "one" from "one" with its
    // mark.
    if (Part.FinalParagraphMark) Text += u'\n';
    std::u16string Want = C.Text;
    // The table writes the final newline in some cases and not in others; adding it where it is
    // missing lets both forms match.
    if (C.Mark && (Want.empty() || Want.back() != u'\n')) Want += u'\n';
    EXPECT_EQ(Text, Want);
    EXPECT_EQ(Part.FinalParagraphMark, C.Mark);
  }
}

TEST(RtfTest, InputThatIsNotRtfIsRefused) {
  TRtfDocument Doc;
  // The group must open with {\rtf exactly: a cut word, a space after the brace, a missing brace
  // or text in front are each refused, and Doc is left without paragraphs. White space before the
  // brace is allowed, as the check after the loop shows.
  for (const char* Text : {"", "plain text", "{\\rt", "{ \\rtf1 x}", "\\rtf1 x", "x{\\rtf1 }"}) {
    EXPECT_FALSE(RtfRead(Text, Doc)) << Text;
    EXPECT_TRUE(Doc.Paragraphs.empty());
  }
  EXPECT_TRUE(RtfRead(" \r\n\t{\\rtf1 x}", Doc));
  EXPECT_EQ(PlainText(Doc), u"x");
}

// Damaged and hostile input: every case gives a document, quickly and without a crash, and what is
// read writes out to RTF that reads back the same.
TEST(RtfTest, DamagedInputGivesADocument) {
  struct Case {
    std::string Name, Rtf, Text;
  };
  std::vector<Case> Cases = {
      {"stray close", "{\\rtf1 a}} b}", "a"},
      {"missing close", "{\\rtf1 a{\\b b", "ab"},
      {"deep groups", "{\\rtf1 " + std::string(100000, '{') + "x", "x"},
      {"deep groups closed", "{\\rtf1 " + std::string(5000, '{') + "\\b x" + std::string(5000, '}') + "y}",
       "xy"},
      {"40-digit numbers", "{\\rtf1 \\fs1234567890123456789012345678901234567890 a\\li-9999999999999999999999999999999999999999 b}",
       "ab"},
      {"huge bin", "{\\rtf1 a{\\pict\\pngblip\\bin999999999 xyz", "a*"},
      {"bin outside picture", "{\\rtf1 a\\bin3 {}}b}", "ab"},
      {"negative u", "{\\rtf1 \\u-1?a}", std::string("\xEF\xBF\xBF") + "a"},
      {"bad hex", "{\\rtf1 a\\'zzb\\'4}", "a\\'zzb\\'4"},
      {"hex at the end", "{\\rtf1 a\\'", "a\\'"},
      {"unknown destination",
       "{\\rtf1 a{\\*\\unknown " + std::string(1 << 20, 'q') + "}b}", "ab"},
      {"NUL bytes", std::string("{\\rtf1 a\0b\\'00c}", 16), "abc"},
      {"long control word", "{\\rtf1 a\\" + std::string(40, 'b') + "1 c}", "ac"},
      {"u skip over group end", "{\\rtf1 {\\uc5\\u945}bc}", "\xCE\xB1" "bc"},
      {"font and colour missing", "{\\rtf1 \\f7\\cf3\\highlight9 a}", "a"},
      {"backslash at the end", "{\\rtf1 a\\", "a"},
      {"object cut", "{\\rtf1 a{\\object{\\result{\\pict\\pngblip 8950", "a"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRtfDocument Doc;
    ASSERT_TRUE(RtfRead(C.Rtf, Doc));
    ASSERT_FALSE(Doc.Paragraphs.empty());
    std::string Text;
    // Encodes each UTF-16 unit as UTF-8 by hand: U+03B1 gives 0xC0 | 14 = 0xCE, then 0x80 | 49 =
    // 0xB1. Surrogates would not be joined, so a case must stay within the basic plane.
    for (char16_t Ch : PlainText(Doc)) {
      if (Ch < 0x80) Text += static_cast<char>(Ch);
      else if (Ch < 0x800) Text += static_cast<char>(0xC0 | Ch >> 6), Text += static_cast<char>(0x80 | (Ch & 63));
      else Text += static_cast<char>(0xE0 | Ch >> 12), Text += static_cast<char>(0x80 | (Ch >> 6 & 63)), Text += static_cast<char>(0x80 | (Ch & 63));
    }
    EXPECT_EQ(Text, C.Text);
    TRtfDocument Again;
    ASSERT_TRUE(RtfRead(RtfWrite(Doc), Again));
    EXPECT_EQ(Again, Doc);
  }
  // Clamps: sizes 1..1638 pt, indents within 22 inches.
  TRtfDocument Doc;
  // 1638 pt is 3276 half points, and \fs0 is raised to 1 pt, which is 2. \fi comes after some of
  // the text but still applies, because paragraph properties belong to the whole paragraph.
  RtfRead("{\\rtf1 \\fs99999999999 a\\fs0 b\\fi-99999 c\\par}", Doc);
  EXPECT_EQ(Doc.Paragraphs[0].Items[0].Format.Size, 3276);
  EXPECT_EQ(Doc.Paragraphs[0].Items[1].Format.Size, 2);
  EXPECT_EQ(Doc.Paragraphs[0].FirstIndent, -31680);
}

TEST(RtfTest, EveryCutOfEveryFixtureReads) {
  for (const std::string& Name : FixtureNames()) {
    SCOPED_TRACE(Name);
    const std::string Source = ReadFixture(Name);
    // The upper bound is included so that the uncut file is tested as well. Cuts fall inside
    // control words, hex pairs and binary data alike.
    for (size_t Cut = 0; Cut <= Source.size(); ++Cut) {
      TRtfDocument Doc;
      const bool Ok = RtfRead(Source.substr(0, Cut), Doc);
      // {\rtf is five bytes, so a shorter prefix is refused and any longer one must give a
      // document. This requires each fixture to begin with exactly those bytes, with no white
      // space before them.
      ASSERT_EQ(Ok, Cut >= 5) << Cut;
      if (!Ok) continue;
      TRtfDocument Again;
      ASSERT_TRUE(RtfRead(RtfWrite(Doc), Again));
      ASSERT_EQ(Again, Doc) << Cut;
    }
  }
}

TEST(RtfTest, RemoveHighlightingDeletesOnlyTheControlWords) {
  // The word goes together with its number and the one space that ends it, so "text" and "more"
  // join up. Backslashes have to be taken in pairs: after an escaped one, "highlight1" is plain
  // text. A further letter, as in \highlighting, makes it a different word, which stays.
  struct Case {
    std::string In, Out;
  } Cases[] = {
      {"\\highlight1 text\\highlight0 more", "textmore"},
      {"a\\highlight12\\b b", "a\\b b"},
      {"literal \\\\highlight1 stays", "literal \\\\highlight1 stays"},
      {"\\\\\\highlight2 x", "\\\\x"},  // an escaped backslash, then the word itself
      {"\\\\highlight1 then \\highlight3 gone", "\\\\highlight1 then gone"},
      {"\\highlighting is not the word", "\\highlighting is not the word"},
      {"end\\highlight", "end"},
  };
  for (const Case& C : Cases) EXPECT_EQ(RtfRemoveHighlighting(C.In), C.Out) << C.In;
  // Through the reader: the background goes, the rest stays.
  TRtfDocument Doc = Read(ReadFixture("colors.rtf"));
  // Removal works on RTF text, not on a document, so the fixture is written out first and the
  // result read back.
  const TRtfDocument Removed = Read(RtfRemoveHighlighting(RtfWrite(Doc)));
  EXPECT_EQ(PlainText(Removed), PlainText(Doc));
  EXPECT_FALSE(RunWith(Removed, u"blue-marked").Format.Background.has_value());
  EXPECT_EQ(RunWith(Removed, u"red").Format.Color, 0x0000FFu);
}

}  // namespace

namespace {

// A document with one font of the given \fcharset (none when Charset is negative) in the given
// document code page, whose text is Body.
std::string InPage(int DocPage, int Charset, const std::string& Body) {
  // A negative Charset leaves \fcharset out altogether, which is not the same as charset 0: the
  // first takes the document's page, the second means Windows-1252.
  std::string Font = "{\\f0\\fnil";
  if (Charset >= 0) Font += "\\fcharset" + std::to_string(Charset);
  Font += " Face;}";
  // Font 1 is Greek in every document, for bodies that switch with \f1. The space after \f0 ends
  // that control word, so Body starts as text.
  return "{\\rtf1\\ansi\\ansicpg" + std::to_string(DocPage) + "\\deff0{\\fonttbl" + Font +
         "{\\f1\\fnil\\fcharset161 Greek;}}\\f0 " + Body + "}";
}

}  // namespace

TEST(RtfTest, TextBytesAreReadInTheirFontsCodePage) {
  struct Case {
    const char* Name;
    std::string Rtf;
    std::u16string Text;
  };
  const Case Cases[] = {
      {"cyrillic font", InPage(1251, 204, "\\'c6\\'e8\\'e7\\'ed\\'fc"), u"\u0416\u0438\u0437\u043d\u044c"},
      {"font without a charset takes the document's page", InPage(1251, -1, "\\'c6\\'e8"), u"\u0416\u0438"},
      {"literal bytes too", InPage(1251, -1, "\xc6\xe8"), u"\u0416\u0438"},
      {"an ANSI font is Windows-1252 whatever the document", InPage(1251, 0, "\\'c6"), u"\u00c6"},
      {"each font its own page", InPage(1252, 0, "\\'e1\\f1\\'e1\\f0\\'e1"), u"\u00e1\u03b1\u00e1"},
      {"Shift-JIS pairs", InPage(932, 128, "\\'93\\'fa\\'96\\'7b"), u"\u65e5\u672c"},
      {"a trail byte written as an escaped symbol", InPage(932, 128, "\\'95\\\\ \\'96\\{"), u"\u8868 \u672c"},
      {"a literal trail byte", InPage(932, 128, "\\'93\xfa"), u"\u65e5"},
      {"half-width katakana is one byte", InPage(932, 128, "\\'b1A"), u"\uff71A"},
      {"GBK", InPage(936, 134, "\\'d6\\'d0\\'ce\\'c4"), u"\u4e2d\u6587"},
      {"Hangul", InPage(949, 129, "\\'c7\\'d1\\'b1\\'b9"), u"\ud55c\uad6d"},
      {"Big5", InPage(950, 136, "\\'a4\\'a4\\'a4\\'e5"), u"\u4e2d\u6587"},
      {"a lead byte cut off by a control word", InPage(932, 128, "\\'93\\b x"), u"\ufffdx"},
      {"a lead byte cut off by a group", InPage(932, 128, "\\'93{x}"), u"\ufffdx"},
      {"\\u skips both bytes of its fallback", InPage(932, 128, "\\uc2\\u26085\\'93\\'fa!"), u"\u65e5!"},
      {"an unknown document page reads as Windows-1252", InPage(99999, -1, "\\'c6"), u"\u00c6"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(PlainText(Read(C.Rtf)), C.Text);
  }
  EXPECT_EQ(Read(InPage(1251, 204, "x")).CodePage, 1251);
  // The fallback is stored as the document's page, and the Cyrillic font does not change it.
  EXPECT_EQ(Read(InPage(99999, 204, "x")).CodePage, 1252);
  EXPECT_EQ(Read("{\\rtf1\\mac x}").CodePage, 10000);
}

TEST(RtfTest, DocumentsInOtherCodePagesRoundTrip) {
  // Each page's own characters go out as its bytes; a Thai letter, which none of them has, as \u.
  struct Case {
    int Page, Charset;
    std::u16string Text;
    std::string Bytes;
  };
  // The bytes come from the font's charset, not the document's page: the Greek run in a 1252
  // document is still written in Greek bytes. In the Japanese case the trail byte 0x5C must go out
  // as \'5c, since a bare backslash would start a control word, and the half-width letter takes a
  // single byte.
  const Case Cases[] = {
      {1251, 204, u"\u0416\u0438\u0437\u043d\u044c", "\\'c6\\'e8\\'e7\\'ed\\'fc"},
      {1251, 1, u"\u0416\u0438", "\\'c6\\'e8"},  // the default character set: the document's page
      {1252, 161, u"\u03b1\u03b2", "\\'e1\\'e2"},
      {1250, 238, u"\u0159\u0161", "\\'f8\\'9a"},
      {932, 128, u"\u65e5\u672c\u8868\uff71", "\\'93\\'fa\\'96\\'7b\\'95\\'5c\\'b1"},
      {936, 134, u"\u4e2d\u6587", "\\'d6\\'d0\\'ce\\'c4"},
      {949, 129, u"\ud55c\uad6d", "\\'c7\\'d1\\'b1\\'b9"},
      {950, 136, u"\u4e2d\u6587", "\\'a4\\'a4\\'a4\\'e5"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Page);
    TRtfDocument Doc;
    Doc.CodePage = C.Page;
    TRtfParagraph P;
    TRtfItem Run;
    Run.Format.FaceName = "Face";
    Run.Format.Charset = static_cast<uint8_t>(C.Charset);
    Run.Text = C.Text + u"\u0e01";
    P.Items.push_back(Run);
    // The document read back must equal this one, so the mark has the same format as the run it
    // follows.
    P.MarkFormat = Run.Format;
    Doc.Paragraphs.push_back(P);
    const std::string Out = RtfWrite(Doc);
    EXPECT_NE(Out.find("\\ansicpg" + std::to_string(C.Page)), std::string::npos) << Out;
    EXPECT_NE(Out.find(C.Bytes + "\\u3585?"), std::string::npos) << Out;
    const TRtfDocument Again = Read(Out);
    EXPECT_EQ(Again, Doc);
    EXPECT_EQ(RtfWrite(Again), Out);
  }
}
