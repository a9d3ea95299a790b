// The 6-byte real of level-1 tables (field values and value ranges).
//
// Byte 0 is the exponent e (bias 129; e = 0 means the value 0 whatever the other bytes hold); bytes
// 1 to 4 and bits 0-6 of byte 5 are the 39 fraction bits, least significant first; bit 7 of byte 5
// is the sign. Value = (-1)^s * 2^(e - 129) * (1 + f / 2^39).
//
// Every 6-byte real is exactly a double, so reading is exact. Writing rounds the 52-bit fraction of
// a double to 39 bits (to nearest, ties to even).
#pragma once

#include "framework/rtl/Types.h"

constexpr int Real48Size = 6;

// Largest magnitude a 6-byte real holds: 2^126 * (2 - 2^-39), about 1.7e38.
extern const Double Real48Max;
// Smallest non-zero magnitude: 2^-128, about 2.9e-39.
extern const Double Real48MinPositive;

Double Real48ToDouble(const Byte* Src);

// Writes X as a 6-byte real. Magnitudes that round below the smallest become 0 (all bytes zero);
// magnitudes above the largest, infinities and NaN do not fit: the result is False and the largest
// value of X's sign (0 for NaN) is written. True when X was stored (exactly or rounded).
bool DoubleToReal48(Double X, Byte* Dest);
