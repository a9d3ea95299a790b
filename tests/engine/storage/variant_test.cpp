#include "engine/storage/VmxVariant.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Buffer {
  SmallInt T = -99;
  TVmxFieldBuffer B;
  Buffer() { std::memset(B, 0xCC, sizeof B); }
};

Buffer ToBuffer(const TVmxVariant& V) {
  Buffer b;
  VmxVarToBuffer(V, b.T, b.B);
  return b;
}

bool AllZeroFrom(const TVmxFieldBuffer& B, int From) {
  for (int i = From; i < VmxFieldBufferSize; ++i) {
    if (B[i] != 0) return false;
  }
  return true;
}

TEST(VmxVariant, SettersKeepOrLeaveTheDataWords) {
  TVmxVariant v;
  VmxVarSetLargeInt(v, 0x11111111, 0x22222222);
  EXPECT_EQ(v.VType, 20);
  EXPECT_EQ(v.AsInt64(), 0x2222222211111111LL);

  // The 32-bit setters and SetOrdinal change DataLo only.
  struct Case {
    void (*Set)(TVmxVariant&, Integer);
    SmallInt Tag;
  } cases[] = {{VmxVarSetMemo, 7}, {VmxVarSetBlob, 11}, {VmxVarSetInteger, 16}, {VmxVarSetWideMemo, 19}};
  for (const Case& c : cases) {
    v.DataHi = 0x33333333;
    c.Set(v, -5);
    EXPECT_EQ(v.VType, c.Tag);
    EXPECT_EQ(v.DataLo, -5);
    EXPECT_EQ(v.DataHi, 0x33333333);
  }
  VmxVarSetOrdinal(v, 5, 77);
  EXPECT_EQ(v.VType, 5);
  EXPECT_EQ(v.DataLo, 77);
  EXPECT_EQ(v.DataHi, 0x33333333);

  // Clear drops the tag and the text, not the data.
  VmxVarSetWideStr(v, u"abc");
  v.DataLo = 9;
  VmxVarClear(v);
  EXPECT_EQ(v.VType, 0);
  EXPECT_TRUE(v.Text.empty());
  EXPECT_EQ(v.DataLo, 9);

  VmxVarSetReal(v, -2.5);
  EXPECT_EQ(v.VType, 3);
  EXPECT_EQ(v.AsReal(), -2.5);
  VmxVarSetNull(v);
  EXPECT_TRUE(VmxVarIsNull(v));
  EXPECT_FALSE(VmxVarIsNull(TVmxVariant{}));

  // A setter of a scalar releases a text the cell held.
  VmxVarSetWideStr(v, u"text");
  VmxVarSetInteger(v, 1);
  EXPECT_TRUE(v.Text.empty());

  // Init touches only the tag.
  v.Text = u"kept";
  v.VType = 18;
  VmxVarInit(v);
  EXPECT_EQ(v.VType, 0);
  EXPECT_EQ(v.Text, u"kept");
}

TEST(VmxVariant, AssignCopiesEverything) {
  TVmxVariant a, b;
  VmxVarSetWideStr(a, u"Müller");
  a.DataLo = 1;
  a.DataHi = 2;
  VmxVarSetInteger(b, 5);
  VmxVarAssign(b, a);
  EXPECT_EQ(b.VType, 18);
  EXPECT_EQ(b.Text, u"Müller");
  EXPECT_EQ(b.DataLo, 1);
  EXPECT_EQ(b.DataHi, 2);
  VmxVarAssign(b, b);  // self-assignment keeps the value
  EXPECT_EQ(b.Text, u"Müller");
  TVmxWideShortString ws;
  ws.Length = 3;
  ws.Chars[0] = u'x';
  ws.Chars[1] = u'\u20AC';
  ws.Chars[2] = u'y';
  VmxVarSetWideShort(b, ws);
  EXPECT_EQ(b.VType, 18);
  EXPECT_EQ(b.Text, u"x\u20ACy");
  ws.Length = 999;  // a damaged length reads no further than the characters there are
  VmxVarSetWideShort(b, ws);
  EXPECT_EQ(b.Text.size(), 255u);
}

TEST(VmxVariant, ToBufferByTag) {
  TVmxVariant v;
  // Null and empty give the same buffer: type 0, all zeros.
  VmxVarSetNull(v);
  Buffer null = ToBuffer(v);
  EXPECT_EQ(null.T, 0);
  EXPECT_TRUE(AllZeroFrom(null.B, 0));
  VmxVarClear(v);
  v.DataLo = 42;
  Buffer empty = ToBuffer(v);
  EXPECT_EQ(empty.T, 0);
  EXPECT_EQ(std::memcmp(null.B, empty.B, sizeof null.B), 0);

  // String: Windows-1252 bytes with a length byte.
  v.VType = 1;
  v.Text = u"Gr\u00FC\u00DFe \u20AC";
  Buffer s = ToBuffer(v);
  EXPECT_EQ(s.T, 1);
  const Byte expected[] = {7, 'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80};
  EXPECT_EQ(std::memcmp(s.B, expected, sizeof expected), 0);
  EXPECT_TRUE(AllZeroFrom(s.B, sizeof expected));

  VmxVarSetReal(v, 1.5);
  Buffer r = ToBuffer(v);
  EXPECT_EQ(r.T, 3);
  const Byte onePointFive[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  EXPECT_EQ(std::memcmp(r.B, onePointFive, 8), 0);

  VmxVarSetInteger(v, 0x01020304);
  Buffer i = ToBuffer(v);
  EXPECT_EQ(i.T, 16);
  const Byte le[] = {4, 3, 2, 1};
  EXPECT_EQ(std::memcmp(i.B, le, 4), 0);
  EXPECT_TRUE(AllZeroFrom(i.B, 4));

  VmxVarSetWideStr(v, u"A\u20AC");
  Buffer w = ToBuffer(v);
  EXPECT_EQ(w.T, 18);
  const Byte wide[] = {2, 0, 'A', 0, 0xAC, 0x20};
  EXPECT_EQ(std::memcmp(w.B, wide, sizeof wide), 0);

  VmxVarSetLargeInt(v, -1, 0x7F000000);
  Buffer l = ToBuffer(v);
  EXPECT_EQ(l.T, 20);
  const Byte large[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x7F};
  EXPECT_EQ(std::memcmp(l.B, large, 8), 0);

  // Object handles go out as Doubles.
  for (SmallInt tag : {SmallInt(32), SmallInt(1000), SmallInt(1234)}) {
    VmxVarSetOrdinal(v, tag, 7);
    Buffer o = ToBuffer(v);
    EXPECT_EQ(o.T, tag);
    const Byte seven[] = {0, 0, 0, 0, 0, 0, 0x1C, 0x40};
    EXPECT_EQ(std::memcmp(o.B, seven, 8), 0) << tag;
  }
  // A tag without a form of its own: its number and DataLo.
  VmxVarSetOrdinal(v, 5, 3);
  Buffer ord = ToBuffer(v);
  EXPECT_EQ(ord.T, 5);
  EXPECT_EQ(ord.B[0], 3);
  EXPECT_TRUE(AllZeroFrom(ord.B, 4));
}

TEST(VmxVariant, TextIsCutTo255ForBothTextTags) {
  TVmxVariant v;
  for (SmallInt tag : {SmallInt(1), SmallInt(18)}) {
    v.VType = tag;
    v.Text = WideString(300, u'x');
    Buffer b = ToBuffer(v);
    EXPECT_EQ(b.T, tag);
    EXPECT_EQ(b.B[0], 255) << tag;
    EXPECT_EQ(b.B[1], tag == 1 ? 'x' : 0) << tag;
    EXPECT_EQ(v.Text.size(), 300u);  // the cell itself is not changed
    TVmxVariant back;
    VmxVarFromBuffer(back, b.T, b.B);
    EXPECT_EQ(back.VType, 18);
    EXPECT_EQ(back.Text, WideString(255, u'x'));
  }
}

TEST(VmxVariant, RoundTripsThroughTheBuffer) {
  TVmxVariant cells[8];
  VmxVarSetReal(cells[0], -123.456);
  VmxVarSetMemo(cells[1], 17);
  VmxVarSetBlob(cells[2], -3);
  VmxVarSetInteger(cells[3], 2147483647);
  VmxVarSetWideStr(cells[4], u"\u0391\u03B2\u03B3 text");
  VmxVarSetWideMemo(cells[5], 99);
  VmxVarSetLargeInt(cells[6], 0x89ABCDEF, -2);
  VmxVarSetOrdinal(cells[7], 12, 4);
  for (const TVmxVariant& c : cells) {
    Buffer b = ToBuffer(c);
    TVmxVariant back;
    VmxVarSetWideStr(back, u"old");
    VmxVarFromBuffer(back, b.T, b.B);
    EXPECT_EQ(back.VType, c.VType);
    EXPECT_EQ(back.Text, c.Text);
    EXPECT_EQ(back.DataLo, c.DataLo);
    if (c.VType == 3 || c.VType == 20) {
      EXPECT_EQ(back.DataHi, c.DataHi);
    }
  }
}

TEST(VmxVariant, FromBuffer) {
  TVmxFieldBuffer b{};
  TVmxVariant v;
  // A String buffer always becomes a WideString cell.
  const Byte text[] = {4, 'c', 'a', 'f', 0xE9};
  std::memcpy(b, text, sizeof text);
  VmxVarFromBuffer(v, 1, b);
  EXPECT_EQ(v.VType, 18);
  EXPECT_EQ(v.Text, u"caf\u00E9");
  // Type 0 clears.
  VmxVarFromBuffer(v, 0, b);
  EXPECT_EQ(v.VType, 0);
  EXPECT_TRUE(v.Text.empty());
  // A damaged wide length never reads past the buffer.
  std::memset(b, 0, sizeof b);
  b[0] = 0xFF;
  b[1] = 0xFF;
  VmxVarFromBuffer(v, 18, b);
  EXPECT_EQ(v.VType, 18);
  EXPECT_EQ(v.Text.size(), 255u);
  // Object tags come back through the ordinal path: the Double's low word, not the handle.
  TVmxVariant obj;
  VmxVarSetOrdinal(obj, 32, 7);
  Buffer ob = ToBuffer(obj);
  VmxVarFromBuffer(v, ob.T, ob.B);
  EXPECT_EQ(v.VType, 32);
  EXPECT_EQ(v.DataLo, 0);
  // -1 has no buffer form of its own: the ordinal path stores the tag as given, with the integer.
  std::memset(b, 0, sizeof b);
  b[0] = 1;
  VmxVarFromBuffer(v, -1, b);
  EXPECT_EQ(v.VType, -1);
  EXPECT_EQ(v.DataLo, 1);
}

}  // namespace
