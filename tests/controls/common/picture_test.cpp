/*
 * Runs picture masks over sample texts and checks both the verdict and the text left behind,
 * because Picture edits the string it is given. A table covers the mask language; further tests
 * cover the constructor's status and options, the check made while typing against the check of a
 * finished text, and repetitions that can match nothing. The tests share no validator, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include "controls/common/Xqpict.h"

namespace {

// Gives verdicts a readable name, so a failed comparison prints words instead of numbers.
const char* ResultName(TxqPicResult r) {
  switch (r) {
    case picComplete: return "complete";
    case picIncomplete: return "incomplete";
    case picEmpty: return "empty";
    case picError: return "error";
    case picSyntax: return "syntax";
    case picAmbiguous: return "ambiguous";
    case picIncompleteNoFill: return "incomplete-no-fill";
  }
  return "?";
}

TEST(PictureValidator, MatchesTheLanguageTable) {
  struct Case {
    const char* Picture;
    const char* Text;
    bool AutoFill;
    TxqPicResult Result;
    const char* After;  // nullptr: unchanged
  };
  // With "###-####" and filling on, "555" uses up three digit places and gains the literal dash,
  // giving "555-", still incomplete for want of four digits. A trailing space is turned into a
  // literal even without filling, so "1 " becomes "1-" under "#-#", while the space inside "1 2"
  // is an error.
  const Case cases[] = {
      {"###-####", "555", true, picIncomplete, "555-"},
      {"###-####", "555-1234", false, picComplete, nullptr},
      {"###-####", "555-123", false, picIncomplete, nullptr},
      {"###-####", "555-12345", false, picError, nullptr},
      {"###-####", "5551234", false, picError, nullptr},
      {"#-#", "1 ", false, picIncomplete, "1-"},
      {"#-#", "1 2", false, picError, nullptr},
      {"&&", "ab", false, picComplete, "AB"},
      {"~~", "AB", false, picComplete, "ab"},
      {"!@", "x1", false, picComplete, "X1"},
      {"#[#]", "1", false, picComplete, nullptr},
      {"*3#", "12", false, picIncomplete, nullptr},
      {"*2[#]", "1", false, picComplete, nullptr},
      {"*2#", "1", false, picIncomplete, nullptr},
      {"*#", "123", false, picComplete, nullptr},
      {"*[&]", "abc", false, picComplete, "ABC"},
      {"{Yes,No}", "n", true, picComplete, "No"},
      {"{Yes,No}", "x", false, picError, nullptr},
      {"{#,##}", "12", false, picError, nullptr},
      {"[(###) ]###-####", "555-1234", false, picComplete, nullptr},
      {"[(###) ]###-####", "(555) 555-1234", false, picComplete, nullptr},
      {"#;*#", "1*2", false, picComplete, nullptr},
      {"#;*#", "1", true, picIncomplete, "1*"},
      {"##:## {AM,PM}", "12:30 a", true, picComplete, "12:30 AM"},
      {"#{-#,#}", "1", false, picIncomplete, nullptr},
      {"#{,#}", "1", false, picComplete, nullptr},
      {"###-####", "", true, picEmpty, nullptr},
      {"{Yes,No}", "", false, picEmpty, nullptr},
      {"*", "a", false, picSyntax, nullptr},
      {"[#", "1", false, picSyntax, nullptr},
      {"#;", "1", false, picSyntax, nullptr},
      {"", "1", false, picSyntax, nullptr},
      // Letters: codes above 128 count, 128 itself does not.
      {"?", "\xE9", false, picComplete, nullptr},
      {"?", "\x80", false, picError, nullptr},
      {"?", "1", false, picError, nullptr},
      // A typed trailing space that matched a literal space cannot stand in for another literal
      // of the same match: the second alternative must not turn it into "-".
      {"{ a,-b}", " ", false, picIncomplete, " "},
      {"#--#", "1 ", false, picIncomplete, "1-"},
      {"#-", "1", true, picComplete, "1-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Picture) + " / " + c.Text + (c.AutoFill ? " fill" : ""));
    TxqPictureValidator v(c.Picture, false);
    std::string text = c.Text;
    const TxqPicResult r = v.Picture(text, c.AutoFill);
    EXPECT_STREQ(ResultName(r), ResultName(c.Result));
    EXPECT_EQ(text, c.After ? c.After : c.Text);
  }
}

TEST(PictureValidator, StatusAndTheTwoChecks) {
  // An unclosed bracket gives status 1. Typing is then let through, but the finished text is
  // refused.
  TxqPictureValidator bad("[#", true);
  EXPECT_EQ(bad.Status, 1);
  EXPECT_EQ(bad.Options, 5);
  std::string s = "anything";
  EXPECT_TRUE(bad.IsValidInput(s, false));
  EXPECT_FALSE(bad.IsValid("1"));

  TxqPictureValidator phone("###-####", true);
  EXPECT_EQ(phone.Status, 0);
  EXPECT_EQ(phone.PictureText(), "###-####");
  std::string typed = "555";
  EXPECT_TRUE(phone.IsValidInput(typed, false));
  EXPECT_EQ(typed, "555-");
  typed = "555";
  // With the second argument true the text is checked without the dash being added.
  EXPECT_TRUE(phone.IsValidInput(typed, true));
  EXPECT_EQ(typed, "555");
  typed = "55a";
  EXPECT_FALSE(phone.IsValidInput(typed, false));
  // Empty text passes here although Picture reports it as picEmpty.
  EXPECT_TRUE(phone.IsValid(""));
  EXPECT_TRUE(phone.IsValid("555-1234"));
  EXPECT_FALSE(phone.IsValid("555-123"));

  TxqPictureValidator plain("#", false);
  EXPECT_EQ(plain.Options, 4);
}

TEST(PictureValidator, RepetitionsThatConsumeNothingEnd) {
  // These masks allow a round that uses up no character, through an optional group, an empty
  // alternative or a nested repetition. A loop that stopped only at its count would go round
  // 999999999 times on the fourth.
  const char* pictures[] = {"*[#]", "*{[#]}", "*[*[#]]", "*999999999[#]", "**#", "*{,}"};
  for (const char* p : pictures) {
    SCOPED_TRACE(p);
    TxqPictureValidator v(p, true);
    for (const char* t : {"x", "12x", "123"}) {
      std::string text = t;
      // The verdict is ignored: the test passes by returning.
      v.Picture(text, true);
    }
  }
}

}  // namespace
