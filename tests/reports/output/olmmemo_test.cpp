// Memo text: wrapping, blank-line suppression, tab stops, justified, centred and right-aligned lines,
// and rich text drawn in parts. Text is measured with fixed metrics: 7 pixels a character, 14 high.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "framework/gui/GuiTestSupport.h"
#include "reports/output/OlmMemoU.h"
#include "reports/output/OlmOut.h"
#include "reports/output/OlmRtfC.h"

namespace {

class OlmMemoTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    SetTextMetrics(&Metrics);
  }
  void TearDown() override {
    SetTextMetrics(nullptr);
    GuiTest::TearDown();
  }
  TFixedTextMetrics Metrics;
};

std::vector<std::string> LinesOf(TOlmMemo& M) {
  M.Format();
  std::vector<std::string> Out;
  for (Integer I = 0; I < M.LineCount; ++I) Out.push_back(M.Lines->Strings(I));
  return Out;
}

TEST_F(OlmMemoTest, WrapsAtBlanksAndSuppressesBlankLines) {
  struct {
    const char* Name;
    std::string Text;
    Integer Width;
    bool Wrap, Blank, White;
    std::vector<std::string> Lines;
  } Cases[] = {
      {"wraps after the last blank that fits", "aaa bbb ccc", 56, true, false, false, {"aaa bbb ", "ccc"}},
      {"long word breaks where it overflows", "abcdefghij", 28, true, false, false, {"abcd", "efgh", "ij"}},
      {"no wrap prints the first line only", "aaa bbb ccc", 28, false, false, false, {"aaa "}},
      {"CR LF and LF end paragraphs", "a\r\nb\nc", 70, true, false, false, {"a", "b", "c"}},
      {"white space keeps inner blanks", "\r\n\r\na\r\n\r\n  \r\nb\r\n\r\n", 70, true, false, true, {"a", "", "  ", "b"}},
      {"blank lines go, blanks stay", "\r\na\r\n\r\n  \r\nb", 70, true, true, false, {"a", "  ", "b"}},
  };
  for (const auto& C : Cases) {
    TOlmMemo M;
    M.PixelsPerInch = 96;
    M.Width = C.Width;
    M.WrapText = C.Wrap;
    M.SuppressBlankLines = C.Blank;
    M.SuppressWhiteSpace = C.White;
    M.SetText(C.Text);
    EXPECT_EQ(LinesOf(M), C.Lines) << C.Name;
  }
}

TEST_F(OlmMemoTest, TabsReachTheNextHalfInchStop) {
  TOlmMemo M;
  M.PixelsPerInch = 96;
  M.SplitTabs("ab\tcd");
  ASSERT_EQ(M.TabSegments.size(), 2u);
  EXPECT_EQ(M.TabSegments[1].Position, 48);
  EXPECT_EQ(M.LineWidth, 48 + 14);
  M.SplitTabs("abcdefg\tx");  // 49 pixels: the stop after it is 96
  EXPECT_EQ(M.TabSegments[1].Position, 96);
  M.SplitTabs("\t");
  EXPECT_EQ(M.TabSegments.size(), 1u);
  EXPECT_EQ(M.LineWidth, 0);
}

TEST_F(OlmMemoTest, JustifiedParagraphStretchesAllButItsLastLine) {
  TOlmOutput Out;
  Out.SetDestination(odPageFile);
  Out.BeginDoc();
  TOlmMemo M;
  M.PixelsPerInch = 96;
  M.Width = 56;
  M.Alignment = 3;
  M.SetText("aaa bbb ccc ddd eee\r\nfff ggg");
  M.Draw(Out.Canvas.get(), 0, 0);
  Out.EndDoc();
  const std::string D = Out.PageFile->Dump();
  // Lines: "aaa bbb ", "ccc ddd ", "eee" (end of paragraph), "fff ggg" (end of text).
  EXPECT_NE(D.find("text=\"aaa bbb \" nojustify=0"), std::string::npos) << D;
  EXPECT_NE(D.find("text=\"ccc ddd \" nojustify=0"), std::string::npos) << D;
  EXPECT_NE(D.find("text=\"eee\" nojustify=1"), std::string::npos) << D;
  EXPECT_NE(D.find("text=\"fff ggg\" nojustify=1"), std::string::npos) << D;
}

// The left edges of the characters DrawTextLine draws, in drawing order.
std::vector<Integer> CharLefts(Integer Align, const TRect& A, Integer X, const TRect& B, Integer NoJustify,
                               const std::string& Text) {
  TDcRecorder Rec;
  HDC DC = CreateRecordingDc(&Rec, 1000, 100);
  SetTextAlign(DC, Align);
  DrawTextLine(DC, A, X, B, NoJustify, Text, 0);
  DeleteDC(DC);
  std::vector<Integer> L;
  for (const TDrawRecord& R : Rec.Texts()) L.push_back(R.Rect.Left);
  return L;
}

TEST_F(OlmMemoTest, TextLineAlignments) {
  const TRect Box{10, 0, 200, 14};
  // Justified: the one inner gap takes the free width (190 - 3 chars).
  EXPECT_EQ(CharLefts(TA_LEFT, Box, 10, Box, 0, "a b"), (std::vector<Integer>{10, 17, 193}));
  // Centred around x when it fits.
  EXPECT_EQ(CharLefts(TA_CENTER, Box, 100, Box, 1, "abcd"), (std::vector<Integer>{86, 93, 100, 107}));
  // Right-aligned and too wide: the spaces shrink so the line starts at the box's left side.
  const std::vector<Integer> Narrow = CharLefts(TA_RIGHT, Box, 30, Box, 1, "aa bb");
  EXPECT_NEAR(*std::min_element(Narrow.begin(), Narrow.end()), 10, 1);
  // Without spaces it runs from its right end past the left side.
  const std::vector<Integer> Past = CharLefts(TA_RIGHT, Box, 30, Box, 1, "abcde");
  EXPECT_EQ(*std::min_element(Past.begin(), Past.end()), -5);
  EXPECT_EQ(InnerSpaceCount("  a b  "), 1);
}

// Rich text keeps its runs: the bold run drawn bold after the plain one, the coloured run in its
// colour after that. On a device at the drawing's own resolution the rectangle's bottom is no limit
// (all three paragraphs at once); on a zoomed display the lines that fit are drawn, scaled to the
// zoom, and the next drawing goes on from the first character not drawn.
TEST_F(OlmMemoTest, RichTextRunsAndContinuation) {
  TStringStream S("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs20 "
                  "plain {\\b bold} {\\cf1 red}\\par two\\par three}");
  const auto texts = [](const TDcRecorder& Rec) {
    std::vector<std::string> out;
    for (const TDrawRecord& r : Rec.Texts())
      if (!r.Text.empty()) out.push_back(r.Text);
    return out;
  };
  struct Case {
    Integer Ppi;
    std::vector<std::vector<std::string>> Drawings;  // the words each drawing shows
  };
  std::map<std::string, TDrawRecord> at96;
  for (const Case& c : {Case{96, {{"plain", "bold", "red", "two", "three"}}},
                        Case{48, {{"plain", "bold", "red"}, {"two"}, {"three"}}}}) {
    SCOPED_TRACE(c.Ppi);
    TOlmRtfDraw R;
    R.LoadFromStream(&S);
    EXPECT_EQ(R.TextLength, 24);  // a paragraph break counts one
    TDcRecorder Rec;
    HDC DC = CreateRecordingDc(&Rec, 1000, 1000);
    R.SetHandle(DC);
    R.XPixelsPerInch = R.YPixelsPerInch = c.Ppi;
    // 10-point text: a line is about 16 pixels at 96 per inch, 8 at 48; the box holds one line.
    R.Rect = TRect{10, 20, 400, 30};
    std::map<std::string, TDrawRecord> words;
    for (const std::vector<std::string>& drawing : c.Drawings) {
      Rec.Clear();
      R.Draw();
      std::vector<std::string> shown;
      for (const TDrawRecord& r : Rec.Texts()) {
        std::istringstream in(r.Text);
        for (std::string w; in >> w;) {
          shown.push_back(w);
          words[w] = r;
        }
      }
      EXPECT_EQ(shown, drawing) << ::testing::PrintToString(texts(Rec));
    }
    EXPECT_EQ(R.StartPos, R.TextLength);
    DeleteDC(DC);
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(words["plain"].FontWeight, 400);
    EXPECT_EQ(words["bold"].FontWeight, 700);
    EXPECT_EQ(words["red"].TextColor, 0x0000FFu);
    EXPECT_EQ(words["plain"].TextColor, 0u);
    EXPECT_LT(words["plain"].Rect.Left, words["bold"].Rect.Left);
    EXPECT_LT(words["bold"].Rect.Left, words["red"].Rect.Left);
    EXPECT_EQ(words["plain"].Rect.Left, 10);
    EXPECT_EQ(words["two"].Rect.Left, 10);
    if (c.Ppi == 96) {
      EXPECT_LT(words["plain"].Rect.Top, words["two"].Rect.Top);
      at96 = words;
    } else {
      // Half the size of the drawing at 96, from the same corner; each part at the box's top.
      for (const char* w : {"bold", "red"}) EXPECT_NEAR(words[w].Rect.Left - 10, (at96[w].Rect.Left - 10) / 2, 1) << w;
      EXPECT_NEAR(words["plain"].Rect.Height(), at96["plain"].Rect.Height() / 2, 1);
      EXPECT_EQ(words["two"].Rect.Top, words["plain"].Rect.Top);
    }
  }
}

}  // namespace
