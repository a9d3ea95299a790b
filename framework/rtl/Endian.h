// Little-endian reading and writing of unsigned values of 1 to 8 bytes. Stored formats keep their
// multi-byte numbers low byte first whatever the machine; these helpers move them byte by byte so that
// no code depends on the host's byte order or on casting buffers to structures.
#pragma once

#include <cstring>
#include <vector>

#include "framework/rtl/Types.h"

// The Bytes bytes at P, low byte first.
inline UInt64 GetLE(const Byte* P, int Bytes) {
  UInt64 V = 0;
  for (int I = 0; I < Bytes; ++I) V |= static_cast<UInt64>(P[I]) << (8 * I);
  return V;
}

// Stores the low Bytes bytes of V at P, low byte first.
inline void PutLE(Byte* P, UInt64 V, int Bytes) {
  for (int I = 0; I < Bytes; ++I) P[I] = static_cast<Byte>(V >> (8 * I));
}

// Appends the low Bytes bytes of V to Out, low byte first.
inline void AppendLE(std::vector<Byte>& Out, UInt64 V, int Bytes) {
  for (int I = 0; I < Bytes; ++I) Out.push_back(static_cast<Byte>(V >> (8 * I)));
}

inline Word GetLE16(const Byte* P) {
  return static_cast<Word>(GetLE(P, 2));
}
inline DWORD GetLE32(const Byte* P) {
  return static_cast<DWORD>(GetLE(P, 4));
}

// IEEE single and double values stored low byte first, bit for bit.
inline float FloatFromLE(const Byte* P) {
  const DWORD Bits = GetLE32(P);
  float F;
  std::memcpy(&F, &Bits, 4);
  return F;
}
inline void FloatToLE(float F, Byte* P) {
  DWORD Bits;
  std::memcpy(&Bits, &F, 4);
  PutLE(P, Bits, 4);
}
inline double DoubleFromLE(const Byte* P) {
  const UInt64 Bits = GetLE(P, 8);
  double D;
  std::memcpy(&D, &Bits, 8);
  return D;
}
inline void DoubleToLE(double D, Byte* P) {
  UInt64 Bits;
  std::memcpy(&Bits, &D, 8);
  PutLE(P, Bits, 8);
}
