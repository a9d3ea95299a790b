#include "framework/rtl/Endian.h"

#include <gtest/gtest.h>

// Each width stores low byte first, and bytes with the top bit set never sign-extend into the
// bytes above them when read back.
TEST(Endian, WidthsRoundTripLowByteFirstWithoutSignExtension) {
  const struct {
    int Bytes;
    UInt64 Value;
    std::vector<Byte> Stored;
  } Cases[] = {
      {1, 0xFE, {0xFE}},
      {2, 0x80FF, {0xFF, 0x80}},
      {4, 0xFFFFFFFEu, {0xFE, 0xFF, 0xFF, 0xFF}},
      {8, 0x8001020304050687ull, {0x87, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x80}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Bytes);
    std::vector<Byte> Appended{0xAA};
    AppendLE(Appended, C.Value, C.Bytes);
    EXPECT_EQ(std::vector<Byte>(Appended.begin() + 1, Appended.end()), C.Stored);

    Byte Buf[9] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    PutLE(Buf, C.Value, C.Bytes);
    EXPECT_EQ(Buf[C.Bytes], 0x11) << "wrote past the value";
    EXPECT_EQ(GetLE(Buf, C.Bytes), C.Value);
  }
  const Byte High[4] = {0x00, 0x80, 0xFF, 0xFF};
  EXPECT_EQ(GetLE16(High), 0x8000u);
  EXPECT_EQ(GetLE32(High), 0xFFFF8000u);
  // A wider value keeps only its low bytes.
  Byte Two[2];
  PutLE(Two, 0x12345678, 2);
  EXPECT_EQ(GetLE16(Two), 0x5678u);
}
