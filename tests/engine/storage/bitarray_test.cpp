#include "engine/storage/VmxBitArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

class VmxBitArrayTest : public ::testing::Test {
 protected:
  void TearDown() override { TVmxBitArray::ClearSlots(); }
};

TEST_F(VmxBitArrayTest, BitsAtByteAndWordBoundaries) {
  TVmxBitArray a(65);  // 9 bytes
  EXPECT_EQ(a.ByteCount(), 9);
  EXPECT_EQ(a.CountBits(), 0);
  const Integer bits[] = {0, 7, 8, 15, 31, 32, 63, 64};
  for (Integer n : bits) a.IncludeBit(n);
  for (Integer n : bits) EXPECT_TRUE(a.BitIsSet(n)) << n;
  EXPECT_FALSE(a.BitIsSet(1));
  EXPECT_FALSE(a.BitIsSet(33));
  EXPECT_EQ(a.CountBits(), 8);
  // Layout: bit N in byte N div 8 under 1 shl (N mod 8).
  EXPECT_EQ(a.Data()[0], 0x81);
  EXPECT_EQ(a.Data()[1], 0x81);
  EXPECT_EQ(a.Data()[3], 0x80);
  EXPECT_EQ(a.Data()[4], 0x01);
  EXPECT_EQ(a.Data()[8], 0x01);
  a.ExcludeBit(7);
  a.ExcludeBit(7);
  EXPECT_FALSE(a.BitIsSet(7));
  EXPECT_EQ(a.CountBits(), 7);
  // Beyond the array (the byte length, not the bit count, is the bound) and negative numbers.
  a.IncludeBit(72);
  a.IncludeBit(-1);
  a.ExcludeBit(-8);
  EXPECT_FALSE(a.BitIsSet(72));
  EXPECT_FALSE(a.BitIsSet(-1));
  EXPECT_FALSE(a.BitIsSet(-2147483647 - 1));
  EXPECT_EQ(a.CountBits(), 7);
  a.IncludeBit(71);  // last bit of the last byte
  EXPECT_TRUE(a.BitIsSet(71));
  a.ClearAll();
  EXPECT_EQ(a.CountBits(), 0);

  TVmxBitArray none(0);
  EXPECT_EQ(none.ByteCount(), 0);
  none.IncludeBit(0);
  EXPECT_FALSE(none.BitIsSet(0));
  TVmxBitArray negative(-5);
  EXPECT_EQ(negative.ByteCount(), 0);
}

TEST_F(VmxBitArrayTest, SetOperationsOverTheShorterLength) {
  TVmxBitArray a(80);  // 10 bytes
  TVmxBitArray b(32);  // 4 bytes
  std::memset(a.Data(), 0xF0, 10);
  std::memset(b.Data(), 0x3C, 4);
  struct Case {
    void (*Op)(TVmxBitArray*, const TVmxBitArray*);
    Byte Low;
  } cases[] = {{TVmxBitArray::Intersect, 0x30}, {TVmxBitArray::Union, 0xFC}, {TVmxBitArray::Subtract, 0xC0}};
  for (const Case& c : cases) {
    std::memset(a.Data(), 0xF0, 10);
    c.Op(&a, &b);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.Data()[i], c.Low) << i;
    for (int i = 4; i < 10; ++i) EXPECT_EQ(a.Data()[i], 0xF0) << i << ": beyond B stays";
  }
  // The short one as A: only its own bytes change.
  std::memset(b.Data(), 0x0F, 4);
  TVmxBitArray::Union(&b, &a);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.Data()[i], 0x0F | a.Data()[i]);
  TVmxBitArray::CopyBits(&a, &b);
  EXPECT_EQ(std::memcmp(a.Data(), b.Data(), 4), 0);
  EXPECT_EQ(a.Data()[4], 0xF0);
}

TEST_F(VmxBitArrayTest, WrappedBufferIsNotFreed) {
  Byte storage[3] = {0, 0, 0};
  std::unique_ptr<TVmxBitArray> w(TVmxBitArray::CreateOnBuffer(3, storage));
  EXPECT_TRUE(w->External());
  EXPECT_EQ(w->BitCount(), 24);
  w->IncludeBit(9);
  EXPECT_EQ(storage[1], 0x02);
  w.reset();  // the leak and double-free checkers watch this
  EXPECT_EQ(storage[1], 0x02);
}

TEST_F(VmxBitArrayTest, SaveSlots) {
  TVmxBitArray a(16);
  a.IncludeBit(3);
  a.SaveToSlot(17);  // slot 17 and 15 = 1
  a.ExcludeBit(3);
  a.IncludeBit(4);
  TVmxBitArray b(16);
  b.LoadFromSlot(1);
  EXPECT_TRUE(b.BitIsSet(3));
  EXPECT_FALSE(b.BitIsSet(4));
  // Saving again replaces the slot's copy.
  a.SaveToSlot(1);
  b.LoadFromSlot(1);
  EXPECT_TRUE(b.BitIsSet(4));
  EXPECT_FALSE(b.BitIsSet(3));
  // An empty slot changes nothing; a longer array loads over the shorter length.
  b.LoadFromSlot(2);
  EXPECT_TRUE(b.BitIsSet(4));
  TVmxBitArray longer(64);
  std::memset(longer.Data(), 0xFF, 8);
  longer.LoadFromSlot(1);
  EXPECT_EQ(longer.Data()[0], 0x10);
  EXPECT_EQ(longer.Data()[1], 0x00);
  EXPECT_EQ(longer.Data()[2], 0xFF);
  // Slots belong to the process: a wrapped array saves an owned copy.
  Byte storage[2] = {0x55, 0x55};
  std::unique_ptr<TVmxBitArray> w(TVmxBitArray::CreateOnBuffer(2, storage));
  w->SaveToSlot(15);
  w.reset();
  storage[0] = 0;
  TVmxBitArray c(16);
  c.LoadFromSlot(-1);  // -1 and 15 = 15
  EXPECT_EQ(c.Data()[0], 0x55);
}

}  // namespace
