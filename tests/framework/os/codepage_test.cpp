/*
 * Checks conversions between Windows-1252, UTF-16 and UTF-8: lossless round trips for all 256
 * bytes, exact results for chosen characters, and question marks for input that cannot be
 * converted.
 */
#include <gtest/gtest.h>

#include "framework/os/CodePage.h"

TEST(CodePage, EveryByteRoundTripsThroughUtf16AndUtf8) {
  for (int b = 0; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(one)), one) << b;
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
  }
}

TEST(CodePage, KnownCharacters) {
  // Windows-1252 assigns no character to 0x81; mapping it to the equal code point lets it
  // round-trip too.
  struct Case { unsigned char byte; char16_t cp; } cases[] = {
      {0x41, u'A'}, {0x80, 0x20AC}, {0x8A, 0x0160}, {0x9F, 0x0178},
      {0xE4, 0x00E4}, {0xDF, 0x00DF}, {0x81, 0x0081}, {0xFF, 0x00FF}};
  for (auto c : cases) EXPECT_EQ(Cp1252ToUnicode(c.byte), c.cp) << int(c.byte);
  EXPECT_EQ(Cp1252ToUtf8("\x80"), "\xE2\x82\xAC");
  // A path of plain ASCII, and one with a single accented letter after a long ASCII run.
  EXPECT_EQ(Cp1252ToUtf8("/data/EventLog.dat"), "/data/EventLog.dat");
  EXPECT_EQ(Cp1252ToUtf8("/data/Caf\xE9.dat"), "/data/Caf\xC3\xA9.dat");
  // The explicit length 3 keeps the NUL and the byte after it.
  EXPECT_EQ(Cp1252ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CodePage, UnmappableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(Utf16ToCp1252(u"a\u4E2Db"), "a?b");
  EXPECT_EQ(Utf16ToCp1252(u"EventLog\u20AC\u00E9x"), "EventLog\x80\xE9x");
  // U+1F600 takes two UTF-16 units, a surrogate pair, yet gives one question mark.
  EXPECT_EQ(Utf16ToCp1252(u"ab\U0001F600c"), "ab?c");
  // The literal is split because b is a hex digit and would extend the \xFF escape.
  EXPECT_EQ(Utf8ToCp1252("a\xFF" "b"), "a?b");
  EXPECT_EQ(Utf8ToCp1252("\xC0\x80"), "??");       // overlong NUL
  EXPECT_EQ(Utf8ToCp1252("\xE2\x82"), "??");       // truncated sequence
}
