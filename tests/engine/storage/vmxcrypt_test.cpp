#include "engine/storage/VmxCrypt.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vmxcrypt_test {
namespace {

std::vector<Byte> Enc(std::vector<Byte> v, Cardinal key) {
  EncryptBuffer(v.data(), Word(v.size()), key);
  return v;
}

std::vector<Byte> Bytes(const std::string& s) { return std::vector<Byte>(s.begin(), s.end()); }

// Fixtures worked out from the cipher's description, independently of this implementation.
// Trace of the first one (key 0, one byte 0x00):
//   pass 1: A=0x3300 B=0x0010 -> B=0x0020, A=0x1980; low(B)=0x20 has one bit (odd): no swap;
//           x = 0x00 + 0x19 = 0x19.
//   pass 2: A=0x8625 B=0x0026 -> B=0x004C, A=0x4312; low(B)=0x4C+1=0x4D has four bits (even):
//           B=0x524D, A=0x5312, swap -> A=0x5352 B=0x124D, rotate -> A=0x29A9; x = 0x19+0x29 = 0x42.
//   pass 3: A=0x6092 B=0x9007 -> B=0x200E (bit 15 moved into A), A=0xB049; low(B)=0x0E odd;
//           x = 0x42 + 0xB0 = 0xF2.
struct CipherFixture {
  Cardinal Key;
  std::vector<Byte> Plain;
  std::vector<Byte> Cipher;
};

const CipherFixture kFixtures[] = {
    {0x00000000, {0x00}, {0xF2}},
    {0x12345678, {0x00}, {0x27}},
    {0xDEADBEEF, {'A'}, {0x9A}},
    {0x12345678, Bytes("Hello, World"),
     {0x68, 0xE9, 0x31, 0xA3, 0x2D, 0x00, 0x74, 0x40, 0x3D, 0x08, 0x9E, 0xB7}},
    {0x00010002, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
     {0x5A, 0xB5, 0x46, 0xEE, 0xD8, 0x9A, 0x6E, 0x7C, 0xE7, 0x66, 0xA4, 0x28, 0x61, 0x1E, 0x56, 0xC2}},
    {0xFFFFFFFF, {0, 0, 0, 0, 0, 0, 0, 0}, {0xCF, 0xD0, 0xDA, 0x1C, 0x02, 0x93, 0xFF, 0xA6}},
};

TEST(TableCipher, MatchesHandComputedFixturesBothWays) {
  for (const CipherFixture& f : kFixtures) {
    SCOPED_TRACE(testing::Message() << "key " << std::hex << f.Key);
    std::vector<Byte> buf = f.Plain;
    EncryptBuffer(buf.data(), Word(buf.size()), f.Key);
    EXPECT_EQ(buf, f.Cipher);
    DecryptBuffer(buf.data(), Word(buf.size()), f.Key);
    EXPECT_EQ(buf, f.Plain);
  }
}

TEST(TableCipher, RoundTripsEveryLengthClassAndOnlyWithItsKey) {
  std::mt19937 rng(7);
  for (size_t len : {1u, 2u, 3u, 255u, 256u, 511u, 512u, 513u, 4096u, 65535u}) {
    SCOPED_TRACE(len);
    std::vector<Byte> plain(len);
    for (Byte& b : plain) b = Byte(rng());
    const Cardinal key = Cardinal(rng()) | 1;
    std::vector<Byte> buf = Enc(plain, key);
    EXPECT_EQ(buf.size(), len);
    std::vector<Byte> wrong = buf;
    DecryptBuffer(wrong.data(), Word(len), key ^ 0x00010000);
    if (len >= 4) {
      EXPECT_NE(wrong, plain);
    }
    DecryptBuffer(buf.data(), Word(len), key);
    EXPECT_EQ(buf, plain);
  }
}

TEST(TableCipher, EqualRangesGiveEqualResultsAndEveryByteDependsOnLaterBytes) {
  const std::vector<Byte> a = Bytes("record number one");
  EXPECT_EQ(Enc(a, 0xCAFEBABE), Enc(a, 0xCAFEBABE));
  std::vector<Byte> b = a;
  ASSERT_FALSE(b.empty());  // also tells the optimiser that the last byte exists
  b.back() ^= 1;            // change only the last byte
  const std::vector<Byte> ea = Enc(a, 0xCAFEBABE), eb = Enc(b, 0xCAFEBABE);
  EXPECT_NE(ea.front(), eb.front());  // the backward pass carries it to the first byte
}

TEST(TableCipher, ZeroLengthLeavesTheBufferAlone) {
  Byte b = 0x55;
  EncryptBuffer(&b, 0, 0x1234);
  DecryptBuffer(&b, 0, 0x1234);
  EXPECT_EQ(b, 0x55);
}

}  // namespace
}  // namespace vmxcrypt_test
