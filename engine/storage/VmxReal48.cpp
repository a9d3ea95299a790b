#include "engine/storage/VmxReal48.h"

#include <cmath>
#include <cstring>

// Real48 exponent e stands for 2^(e - 129); e runs from 1 to 255.
const Double Real48Max = std::ldexp(2.0 - std::ldexp(1.0, -39), 126);
const Double Real48MinPositive = std::ldexp(1.0, -128);

Double Real48ToDouble(const Byte* Src) {
  Byte e = Src[0];
  if (e == 0) return 0.0;
  uint64_t f = 0;
  for (int i = 0; i < 4; ++i) f |= static_cast<uint64_t>(Src[1 + i]) << (8 * i);
  f |= static_cast<uint64_t>(Src[5] & 0x7F) << 32;
  // 1 + f / 2^39 has 40 significant bits and the exponent range lies inside the double's normal range,
  // so the product is exact.
  Double v = std::ldexp(static_cast<Double>((uint64_t{1} << 39) | f), static_cast<int>(e) - 129 - 39);
  return (Src[5] & 0x80) ? -v : v;
}

namespace {

void WriteParts(Byte* Dest, int e, uint64_t f, bool negative) {
  Dest[0] = static_cast<Byte>(e);
  for (int i = 0; i < 4; ++i) Dest[1 + i] = static_cast<Byte>(f >> (8 * i));
  Dest[5] = static_cast<Byte>(((f >> 32) & 0x7F) | (negative ? 0x80 : 0));
}

void WriteZero(Byte* Dest) { std::memset(Dest, 0, Real48Size); }

}  // namespace

bool DoubleToReal48(Double X, Byte* Dest) {
  if (std::isnan(X)) {
    WriteZero(Dest);
    return false;
  }
  bool negative = std::signbit(X);
  Double a = std::fabs(X);
  const uint64_t fracMask = (uint64_t{1} << 39) - 1;
  if (std::isinf(a)) {
    WriteParts(Dest, 255, fracMask, negative);
    return false;
  }
  if (a == 0.0) {
    WriteZero(Dest);
    return true;
  }
  int exp2;
  Double m = std::frexp(a, &exp2);  // a = m * 2^exp2, 0.5 <= m < 1
  // A 40-bit significand with its leading bit at 2^39: a = sig * 2^(exp2 - 40), sig in [2^39, 2^40).
  // Doubles have 53 bits, so the scaled value may carry a fraction; round it to nearest, ties to even.
  // Subnormal doubles are far below the smallest 6-byte real and end as 0 below.
  Double scaled = std::ldexp(m, 40);
  Double whole = std::floor(scaled);
  Double rest = scaled - whole;
  uint64_t sig = static_cast<uint64_t>(whole);
  if (rest > 0.5 || (rest == 0.5 && (sig & 1))) ++sig;
  int e = exp2 - 1 + 129;  // leading bit 2^(exp2 - 1)
  if (sig == (uint64_t{1} << 40)) {
    sig >>= 1;
    ++e;
  }
  if (e < 1) {
    // Below 2^-128: the nearer of 0 and the smallest value (a tie goes to 0).
    if (e == 0 && a > Real48MinPositive / 2) {
      WriteParts(Dest, 1, 0, negative);
      return true;
    }
    WriteZero(Dest);
    return true;
  }
  if (e > 255) {
    WriteParts(Dest, 255, fracMask, negative);
    return false;
  }
  WriteParts(Dest, e, sig & fracMask, negative);
  return true;
}
