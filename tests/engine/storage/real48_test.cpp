#include "engine/storage/VmxReal48.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

namespace {

using Bytes = std::array<Byte, 6>;

Bytes Encode(Double X, bool* Ok = nullptr) {
  Bytes b{};
  bool ok = DoubleToReal48(X, b.data());
  if (Ok != nullptr) *Ok = ok;
  return b;
}

TEST(VmxReal48, ExactValuesBothWays) {
  // Hand-built: exponent byte, then the 39 fraction bits least significant first, sign in bit 7
  // of the last byte.
  struct Case {
    Double Value;
    Bytes Stored;
  } cases[] = {
      {1.0, {0x81, 0, 0, 0, 0, 0x00}},
      {-1.0, {0x81, 0, 0, 0, 0, 0x80}},
      {2.0, {0x82, 0, 0, 0, 0, 0x00}},
      {0.5, {0x80, 0, 0, 0, 0, 0x00}},
      {1.5, {0x81, 0, 0, 0, 0, 0x40}},       // fraction bit 38
      {-3.0, {0x82, 0, 0, 0, 0, 0xC0}},
      {10.0, {0x84, 0, 0, 0, 0, 0x20}},      // 1.25 * 2^3
      {100.0, {0x87, 0, 0, 0, 0, 0x48}},     // 1.5625 * 2^6
      {1.0 + std::ldexp(1.0, -39), {0x81, 0x01, 0, 0, 0, 0x00}},  // lowest fraction bit
      {std::ldexp(2.0 - std::ldexp(1.0, -39), 126), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0x00}},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Encode(c.Value, &ok), c.Stored) << c.Value;
    EXPECT_TRUE(ok) << c.Value;
    EXPECT_EQ(Real48ToDouble(c.Stored.data()), c.Value) << c.Value;
  }
  EXPECT_EQ(Real48Max, std::ldexp(2.0 - std::ldexp(1.0, -39), 126));
  EXPECT_EQ(Real48MinPositive, std::ldexp(1.0, -128));
}

TEST(VmxReal48, ZeroAndDamagedInput) {
  bool ok = false;
  EXPECT_EQ(Encode(0.0, &ok), (Bytes{0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Encode(-0.0), (Bytes{0, 0, 0, 0, 0, 0}));
  // Exponent 0 means 0 whatever the other bytes hold (a damaged or "denormal" pattern).
  const Bytes damaged[] = {{0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0, 1, 0, 0, 0, 0x80}, {0, 0, 0, 0, 0, 0x80}};
  for (const Bytes& b : damaged) EXPECT_EQ(Real48ToDouble(b.data()), 0.0);
  // Every pattern with a non-zero exponent is a finite value; never NaN or infinity.
  std::mt19937 rng(48);
  for (int i = 0; i < 10000; ++i) {
    Bytes b;
    for (Byte& x : b) x = static_cast<Byte>(rng());
    Double v = Real48ToDouble(b.data());
    ASSERT_TRUE(std::isfinite(v));
    if (b[0] != 0) {
      // ... and writes back to the same six bytes.
      ASSERT_EQ(Encode(v), b);
    }
  }
}

TEST(VmxReal48, LimitsAndRounding) {
  bool ok = true;
  // Too large: the largest value of the same sign, reported as not stored.
  EXPECT_EQ(Encode(1e39, &ok), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_FALSE(ok);
  EXPECT_EQ(Encode(-1e39, &ok), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(ok);
  EXPECT_EQ(Encode(std::numeric_limits<double>::infinity(), &ok)[0], 0xFF);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Encode(std::numeric_limits<double>::quiet_NaN(), &ok), (Bytes{0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(ok);
  // Just above the largest value, but rounding to it: stored.
  EXPECT_EQ(Encode(std::nextafter(Real48Max, 1e300), &ok), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_TRUE(ok);
  // Too small: 0, or the smallest value when nearer to it.
  EXPECT_EQ(Encode(1e-40, &ok), (Bytes{0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(ok);
  EXPECT_EQ(Encode(std::numeric_limits<double>::denorm_min()), (Bytes{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Encode(Real48MinPositive * 0.75), (Bytes{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Encode(-Real48MinPositive * 0.75), (Bytes{1, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(Encode(Real48MinPositive * 0.5), (Bytes{0, 0, 0, 0, 0, 0}));  // tie goes to 0

  // 53-bit doubles round to 39 fraction bits: to nearest, ties to even.
  const Double ulp = std::ldexp(1.0, -39);
  EXPECT_EQ(Real48ToDouble(Encode(1.0 + ulp / 2).data()), 1.0);             // tie, even stays
  EXPECT_EQ(Real48ToDouble(Encode(1.0 + 3 * ulp / 2).data()), 1.0 + 2 * ulp);  // tie, odd goes up
  EXPECT_EQ(Real48ToDouble(Encode(1.0 + ulp * 0.75).data()), 1.0 + ulp);
  EXPECT_EQ(Encode(2.0 - ulp * 0.6), (Bytes{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(Encode(2.0 - ulp / 2 + ulp / 8), (Bytes{0x82, 0, 0, 0, 0, 0}));  // carry into the exponent

  // Common decimal values: the nearest 6-byte real, within half a unit of the last place.
  for (Double v : {0.1, 1.1, 3.14159, 123456.789, -9.99, 1e-10, 1e30}) {
    Double back = Real48ToDouble(Encode(v).data());
    EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0, -40)) << v;
  }
}

}  // namespace
