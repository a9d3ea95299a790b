/*
 * Pins the exact bytes of the password field, field descriptors and index directories, and the
 * rules for type numbers and enum names. The layout tests encode into a buffer, check bytes at
 * fixed offsets and decode them again, so an error mirrored in encoder and decoder still shows.
 * The level argument picks the layout: 1 and 2 use the short descriptor, 3 a longer one. The tests
 * share no state, so their order is free.
 */
#include "engine/storage/VmxTableFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// EncodeFieldDesc gets a bare pointer without a length, so the buffer must be sized for the same
// level. It starts zeroed, so a byte the encoder leaves alone reads as 0.
std::vector<Byte> Field(const TVmxFieldDesc& D, int Level) {
  std::vector<Byte> b(std::size_t(FieldDescSize(Level)));
  EncodeFieldDesc(D, Level, b.data());
  return b;
}

TEST(TableFormatPassword, StoredReversedAndInverted) {
  Byte f[VmxPasswordFieldSize];
  EncodePassword("abc", f);
  // The Byte casts are needed: ~'c' is a negative int, which braces would reject as narrowing. The
  // array f starts uninitialized, so the trailing zeros must come from EncodePassword.
  const std::vector<Byte> expected = {3, Byte(~'c'), Byte(~'b'), Byte(~'a'), 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<Byte>(f, f + 11), expected);
  EXPECT_EQ(DecodePassword(f), "abc");
  // The transform is its own inverse.
  TransformPassword(f);
  EXPECT_EQ(f[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f + 1), 3), "abc");
}

TEST(TableFormatPassword, EdgeLengths) {
  Byte f[VmxPasswordFieldSize];
  EncodePassword("", f);
  EXPECT_EQ(std::vector<Byte>(f, f + 11), std::vector<Byte>(11, 0));
  EXPECT_EQ(DecodePassword(f), "");
  EncodePassword("0123456789XYZ", f);  // cut to 10
  EXPECT_EQ(f[0], 10);
  EXPECT_EQ(f[1], Byte(~'9'));
  EXPECT_EQ(f[10], Byte(~'0'));
  EXPECT_EQ(DecodePassword(f), "0123456789");
  // A damaged length byte never makes the transform leave the 11 bytes (ASan watches).
  std::vector<Byte> damaged(11, 0x41);
  // The length claims 255 characters where only 10 fit, so both the transform and the decoder have
  // to clamp it.
  damaged[0] = 0xFF;
  TransformPassword(damaged.data());
  EXPECT_EQ(DecodePassword(damaged.data()).size(), 10u);
}

TEST(TableFormatDescriptor, Level12Bytes) {
  TVmxFieldDesc d;
  d.Marker = 1;
  d.FieldNo = 2;
  d.Name = "Age";
  d.Size = 2;
  d.Width = 2;
  d.FieldType = vftSmallInt;
  d.Flags = vffNullMarker;
  std::vector<Byte> expected(46, 0);
  expected[0] = 1;
  expected[1] = 2;
  expected[2] = 3;
  expected[3] = 'A';
  expected[4] = 'g';
  expected[5] = 'e';
  expected[43] = 2;
  expected[44] = 2;
  expected[45] = 0x82;  // type in the low nibble, flags in the high one
  EXPECT_EQ(Field(d, 2), expected);
  TVmxFieldDesc back;
  // The bytes match the level 2 encoding but are read as level 1, which works because both levels
  // share this 46-byte layout.
  DecodeFieldDesc(expected.data(), 1, back);
  EXPECT_EQ(back.Name, "Age");
  EXPECT_EQ(back.FieldType, vftSmallInt);
  EXPECT_EQ(back.Flags, vffNullMarker);
  EXPECT_EQ(back.Size, 2);
}

TEST(TableFormatDescriptor, Level3Bytes) {
  TVmxFieldDesc d;
  d.Marker = 1;
  d.FieldNo = 7;
  d.Name = "Title";
  d.Size = 511;
  d.Width = 40;
  d.FieldType = vftWideString;
  d.Flags = vffFormula;
  std::vector<Byte> expected(54, 0);
  expected[0] = 1;
  expected[1] = 7;
  expected[2] = 5;
  for (int i = 0; i < 5; ++i) expected[std::size_t(3 + i)] = Byte("Title"[i]);
  // Size takes two bytes here, low byte first: 511 is 0x01FF, stored as FF 01. Type and flags have
  // a byte each, so type 18 fits without sharing a nibble.
  expected[43] = 0xFF;
  expected[44] = 0x01;
  expected[45] = 40;
  expected[47] = 18;
  expected[48] = 1;
  EXPECT_EQ(Field(d, 3), expected);
  TVmxFieldDesc back;
  expected[50] = 0xAA;  // reserved bytes are ignored
  DecodeFieldDesc(expected.data(), 3, back);
  EXPECT_EQ(back.Size, 511);
  EXPECT_EQ(back.Width, 40);
  EXPECT_EQ(back.FieldType, vftWideString);
  EXPECT_EQ(back.Flags, vffFormula);
}

TEST(TableFormatDescriptor, LinkBookkeepingInBytes38To42) {
  TVmxFieldDesc d;
  d.Marker = 1;
  d.FieldNo = 1;
  d.Name = "Customer(Customers)";
  d.Size = 3;
  d.Width = 1;
  d.FieldType = vftLink;
  d.LinkHandle = 0x0103;
  d.LinkValue2 = 0x0204;
  d.LinkValue3 = 5;
  d.LinkValue4 = -2;
  const auto b = Field(d, 1);
  // Only the low byte of LinkHandle is stored: 0x0103 leaves 0x03 and decodes as 3. LinkValue2 is
  // cut the same way, while LinkValue4 keeps two bytes, so -2 becomes FE FF and survives the round
  // trip.
  EXPECT_EQ(b[38], 0x03);
  EXPECT_EQ(b[39], 0x04);
  EXPECT_EQ(b[40], 5);
  EXPECT_EQ(b[41], 0xFE);
  EXPECT_EQ(b[42], 0xFF);
  EXPECT_EQ(b[45], 10);
  TVmxFieldDesc back;
  DecodeFieldDesc(b.data(), 1, back);
  EXPECT_EQ(back.Name, "Customer(Customers)");
  EXPECT_EQ(back.LinkHandle, 3);
  EXPECT_EQ(back.LinkValue4, -2);
  // A name longer than 35 characters would run into the bookkeeping: it is cut.
  d.Name = std::string(40, 'x');
  // The name starts at byte 3, so 35 characters end at byte 37, just before the bookkeeping. The
  // temporary vector lives until the end of the full statement, so its pointer stays valid during
  // the decode.
  DecodeFieldDesc(Field(d, 2).data(), 2, back);
  EXPECT_EQ(back.Name, std::string(35, 'x'));
}

TEST(TableFormatDescriptor, IntegerAtLevel2KeepsFlagsIntact) {
  TVmxFieldDesc d;
  d.Name = "Count";
  d.Size = 4;
  d.Width = 2;
  d.FieldType = vftInteger;
  d.Flags = vffNullMarker | vffRange;
  const auto b = Field(d, 2);
  // The type has only four bits in this byte, so a type number above 15 must not spill into the
  // flags half.
  EXPECT_EQ(b[45] >> 4, vffNullMarker | vffRange);
  TVmxFieldDesc back;
  DecodeFieldDesc(b.data(), 2, back);
  EXPECT_EQ(back.FieldType, vftInteger);
  EXPECT_EQ(back.Flags, vffNullMarker | vffRange);
}

TEST(TableFormatIndexDirectory, Level3) {
  std::vector<Byte> dir(VmxIndexDirSize23);
  Byte cin[VmxIndexNameFileSize];
  // The result is false because both names fit in the directory, so nothing goes to cin.
  EXPECT_FALSE(EncodeIndexDirectory({"Name.ind", std::string(50, 'q')}, 3, dir.data(), cin));
  EXPECT_EQ(dir[0], 2);
  EXPECT_EQ(dir[1], 0);
  EXPECT_EQ(dir[2], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&dir[3]), 8), "Name.ind");
  EXPECT_EQ(dir[47], 44);  // second entry at 2 + 45, cut to 44 characters
  EXPECT_EQ(dir[48], 'q');
  EXPECT_EQ(dir[47 + 45], 0);
  std::vector<std::string> names;
  DecodeIndexDirectory(dir.data(), 3, nullptr, names);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], std::string(44, 'q'));
  // Only the low four bits of the count word count.
  dir[0] = 0xF2;
  dir[1] = 0x7F;
  // The word is now 0x7FF2, whose low four bits still give 2. The vector already held two names,
  // so a size of 2 also shows that decoding replaces its contents.
  DecodeIndexDirectory(dir.data(), 3, nullptr, names);
  EXPECT_EQ(names.size(), 2u);
}

TEST(TableFormatIndexDirectory, Level1SevenNamesSpillIntoCin) {
  std::vector<std::string> in;
  for (int i = 1; i <= 7; ++i) in.push_back("IDX" + std::to_string(i) + ".ind");
  in[6] = "M\xE4rz.ind";  // a-umlaut is 0xE4 in Windows-1252 and 0x84 in code page 850
  std::vector<Byte> dir(VmxIndexDirSize1);
  Byte cin[VmxIndexNameFileSize];
  ASSERT_TRUE(EncodeIndexDirectory(in, 1, dir.data(), cin));
  EXPECT_EQ(dir[0], 7);  // the full count
  EXPECT_EQ(dir[2], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&dir[3]), 8), "IDX1.ind");
  // Level 1 entries take 13 bytes, a length and up to 12 characters, after the two-byte count. The
  // fifth starts at 2 + 52 = 54; names six and seven go to cin at offsets 0 and 13.
  EXPECT_EQ(dir[2 + 13 * 4], 8);  // fifth and last entry of the header
  EXPECT_EQ(cin[0], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&cin[1]), 8), "IDX6.ind");
  EXPECT_EQ(cin[13], 8);
  EXPECT_EQ(cin[15], 0x84);
  // A zero length follows the last spilled name; cin was not initialized, so the encoder must
  // write it.
  EXPECT_EQ(cin[26], 0);
  std::vector<std::string> names;
  DecodeIndexDirectory(dir.data(), 1, cin, names);
  EXPECT_EQ(names, in);
  DecodeIndexDirectory(dir.data(), 1, nullptr, names);  // the ".cin" could not be read
  EXPECT_EQ(names.size(), 5u);
}

TEST(TableFormatTypes, SizesLevelsAndNullMarkers) {
  struct Case {
    int Type, Level1Size, Level3Size, MinLevel;
    bool Null;
  };
  // Only vftFloat changes size with the level. Size 0 occurs for strings and relations as well as
  // for the bare numbers 14, 15 and 22, but only those three also have minimum level 0.
  const Case cases[] = {
      {vftChar, 1, 1, 1, false},     {vftString, 0, 0, 1, false},   {vftSmallInt, 2, 2, 1, true},
      {vftFloat, 6, 8, 1, true},     {vftByte, 1, 1, 1, true},      {vftBoolean, 1, 1, 1, true},
      {vftDate, 4, 4, 1, true},      {vftMemo, 4, 4, 1, false},     {vftEnum, 1, 1, 1, true},
      {vftAutoInc, 4, 4, 1, true},   {vftLink, 4, 4, 1, false},     {vftBlob, 4, 4, 1, false},
      {vftRelation, 0, 0, 1, false}, {vftTime, 2, 2, 1, true},      {14, 0, 0, 0, false},
      {15, 0, 0, 0, false},          {vftInteger, 4, 4, 2, true},   {vftDateTime, 8, 8, 3, true},
      {vftWideString, 0, 0, 3, false}, {vftWideMemo, 4, 4, 3, false}, {vftLargeInt, 8, 8, 3, true},
      {vftGUID, 16, 16, 3, true},    {22, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Type);
    EXPECT_EQ(FieldTypeSize(c.Type, 1), c.Level1Size);
    EXPECT_EQ(FieldTypeSize(c.Type, 3), c.Level3Size);
    EXPECT_EQ(FieldTypeMinLevel(c.Type), c.MinLevel);
    EXPECT_EQ(FieldTypeAllowsNull(c.Type), c.Null);
  }
}

TEST(TableFormatEnum, ValueNames) {
  EXPECT_EQ(EnumValueName("In Office"), "In_Office");
  // The caret is dropped, and trailing spaces vanish instead of turning into underscores, so a
  // lone space gives an empty name.
  EXPECT_EQ(EnumValueName("A^B  "), "AB");
  EXPECT_EQ(EnumValueName(" "), "");
}

}  // namespace
