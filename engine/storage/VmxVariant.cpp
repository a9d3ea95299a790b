/*
 * Sets, copies and converts the engine's value cells. The setters first run VmxVarClear, then
 * write the tag and only the payload their type uses, so an unused data word may hold an older
 * value. VmxVarToBuffer and VmxVarFromBuffer carry cells to and from the field-buffer form through
 * the little-endian helpers at the top. The trip is not exact for every tag: a null cell arrives
 * as empty, and a String cell as a WideString.
 */
#include "engine/storage/VmxVariant.h"

#include <cstring>

#include "framework/os/CodePage.h"

namespace {

// Shifting an unsigned copy out byte by byte gives the same file order on any host and avoids
// shifting a negative number.
void PutInt32(Byte* P, Integer V) {
  uint32_t u = static_cast<uint32_t>(V);
  for (int i = 0; i < 4; ++i) P[i] = static_cast<Byte>(u >> (8 * i));
}

Integer GetInt32(const Byte* P) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(P[i]) << (8 * i);
  return static_cast<Integer>(u);
}

void PutDouble(Byte* P, Double X) {
  // memcpy moves the bit pattern without converting the number, so NaNs and signed zeros pass
  // through as well.
  uint64_t u;
  std::memcpy(&u, &X, sizeof u);
  for (int i = 0; i < 8; ++i) P[i] = static_cast<Byte>(u >> (8 * i));
}

Double GetDouble(const Byte* P) {
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(P[i]) << (8 * i);
  Double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// TVmxWideShortString layout in a buffer: 16-bit length, then the characters, little-endian.
void PutWideShort(Byte* P, const WideString& S) {
  // With 255 characters the form takes 2 + 2 * 255 = 512 bytes, exactly one TVmxFieldBuffer. The
  // limit also keeps the length in its low byte.
  size_t n = S.size() > 255 ? 255 : S.size();
  P[0] = static_cast<Byte>(n);
  P[1] = 0;
  for (size_t i = 0; i < n; ++i) {
    P[2 + 2 * i] = static_cast<Byte>(S[i]);
    P[3 + 2 * i] = static_cast<Byte>(S[i] >> 8);
  }
}

WideString GetWideShort(const Byte* P) {
  size_t n = static_cast<size_t>(P[0]) | static_cast<size_t>(P[1]) << 8;
  if (n > 255) n = 255;  // a damaged length never reads past the buffer
  WideString s(n, u'\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char16_t>(P[2 + 2 * i] | P[3 + 2 * i] << 8);
  return s;
}

}  // namespace

Double TVmxVariant::AsReal() const {
  // The cast to uint32_t stops a negative DataLo from sign-extending over the high half. 1.0 is
  // DataLo 0 and DataHi 0x3FF00000.
  uint64_t u = static_cast<uint64_t>(static_cast<uint32_t>(DataLo)) |
               static_cast<uint64_t>(static_cast<uint32_t>(DataHi)) << 32;
  Double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// Only the data words change; the caller sets VType, as VmxVarSetReal does.
void TVmxVariant::SetRealBits(Double X) {
  uint64_t u;
  std::memcpy(&u, &X, sizeof u);
  DataLo = static_cast<Integer>(static_cast<uint32_t>(u));
  DataHi = static_cast<Integer>(static_cast<uint32_t>(u >> 32));
}

Int64 TVmxVariant::AsInt64() const {
  // DataLo -1 with DataHi 0 gives 4294967295; without the unsigned step the result would be -1.
  return static_cast<Int64>(static_cast<uint64_t>(static_cast<uint32_t>(DataLo)) |
                            static_cast<uint64_t>(static_cast<uint32_t>(DataHi)) << 32);
}

void TVmxVariant::SetInt64Bits(Int64 X) {
  uint64_t u = static_cast<uint64_t>(X);
  DataLo = static_cast<Integer>(static_cast<uint32_t>(u));
  DataHi = static_cast<Integer>(static_cast<uint32_t>(u >> 32));
}

void VmxVarInit(TVmxVariant& V) { V.VType = vtVmxEmpty; }

void VmxVarClear(TVmxVariant& V) {
  V.VType = vtVmxEmpty;
  // Emptying the text and then asking for its memory back keeps a reused cell from holding on to a
  // long string.
  V.Text.clear();
  V.Text.shrink_to_fit();
}

void VmxVarDone(TVmxVariant&) {}

void VmxVarAssign(TVmxVariant& Dest, const TVmxVariant& Source) {
  // Without this test, assigning a cell to itself would clear the source before it is copied.
  if (&Dest == &Source) return;
  VmxVarClear(Dest);
  Dest.VType = Source.VType;
  Dest.Text = Source.Text;
  Dest.DataLo = Source.DataLo;
  Dest.DataHi = Source.DataHi;
}

bool VmxVarIsNull(const TVmxVariant& V) { return V.VType == vtVmxNull; }

void VmxVarSetNull(TVmxVariant& V) {
  VmxVarClear(V);
  V.VType = vtVmxNull;
}

void VmxVarSetReal(TVmxVariant& V, Double X) {
  VmxVarClear(V);
  V.VType = vtVmxReal;
  V.SetRealBits(X);
}

// Because DataHi is left alone, AsReal and AsInt64 mean nothing on an ordinal cell that held a
// Real or LargeInt before.
void VmxVarSetOrdinal(TVmxVariant& V, SmallInt T, Integer I) {
  VmxVarClear(V);
  V.VType = T;
  V.DataLo = I;
}

void VmxVarSetMemo(TVmxVariant& V, Integer I) { VmxVarSetOrdinal(V, vtVmxMemo, I); }
void VmxVarSetBlob(TVmxVariant& V, Integer I) { VmxVarSetOrdinal(V, vtVmxBlob, I); }
void VmxVarSetInteger(TVmxVariant& V, Integer I) { VmxVarSetOrdinal(V, vtVmxInteger, I); }
void VmxVarSetWideMemo(TVmxVariant& V, Integer I) { VmxVarSetOrdinal(V, vtVmxWideMemo, I); }

void VmxVarSetLargeInt(TVmxVariant& V, Integer Lo, Integer Hi) {
  VmxVarClear(V);
  V.VType = vtVmxLargeInt;
  V.DataLo = Lo;
  V.DataHi = Hi;
}

// S must not be V's own Text, since the clear empties it before the copy.
void VmxVarSetWideStr(TVmxVariant& V, const WideString& S) {
  VmxVarClear(V);
  V.VType = vtVmxWideString;
  V.Text = S;
}

void VmxVarSetWideShort(TVmxVariant& V, const TVmxWideShortString& S) {
  // The explicit count bounds the read of Chars and keeps any zero characters inside the text.
  size_t n = S.Length > 255 ? 255 : S.Length;
  VmxVarSetWideStr(V, WideString(S.Chars, n));
}

void VmxVarToBuffer(const TVmxVariant& V, SmallInt& T, TVmxFieldBuffer& Buffer) {
  // Clearing first means short forms leave no bytes of an earlier value behind them.
  std::memset(Buffer, 0, VmxFieldBufferSize);
  switch (V.VType) {
    case vtVmxNull:
    case vtVmxEmpty:
      T = vtVmxEmpty;
      return;
    case vtVmxString: {
      std::string s = Utf16ToCp1252(V.Text);
      // The cut comes after the conversion because the single length byte counts code page 1252
      // bytes, not wide characters.
      if (s.size() > 255) s.resize(255);
      T = vtVmxString;
      Buffer[0] = static_cast<Byte>(s.size());
      std::memcpy(Buffer + 1, s.data(), s.size());
      return;
    }
    case vtVmxReal:
      T = vtVmxReal;
      PutDouble(Buffer, V.AsReal());
      return;
    case vtVmxWideString:
      T = vtVmxWideString;
      PutWideShort(Buffer, V.Text);
      return;
    case vtVmxLargeInt:
      T = vtVmxLargeInt;
      PutInt32(Buffer, V.DataLo);
      PutInt32(Buffer + 4, V.DataHi);
      return;
    case vtVmxObject:
      T = vtVmxObject;
      // A Double holds every 32-bit integer exactly, so the handle loses nothing here.
      PutDouble(Buffer, static_cast<Double>(V.DataLo));
      return;
    default:
      T = V.VType;
      if (V.VType >= vtVmxFirstScriptClass) {
        PutDouble(Buffer, static_cast<Double>(V.DataLo));
      } else {
        // Memo, Blob, Integer, WideMemo, and ordinals of the other field types.
        PutInt32(Buffer, V.DataLo);
      }
      return;
  }
}

void VmxVarFromBuffer(TVmxVariant& V, SmallInt T, const TVmxFieldBuffer& Buffer) {
  // As an unsigned word, T = -1 becomes 65535 and reaches the default branch, which stores the
  // original T as the tag.
  Word code = static_cast<Word>(T);
  switch (code) {
    case 0:
      VmxVarClear(V);
      return;
    case 1: {
      // The length is one byte, so the text ends at buffer byte 255 at the latest and needs no
      // check.
      size_t n = Buffer[0];
      std::string s(reinterpret_cast<const char*>(Buffer + 1), n);
      VmxVarSetWideStr(V, Cp1252ToUtf16(s));
      return;
    }
    case 3:
      VmxVarSetReal(V, GetDouble(Buffer));
      return;
    case 7:
    case 11:
    case 16:
    case 19:
      VmxVarSetOrdinal(V, static_cast<SmallInt>(code), GetInt32(Buffer));
      return;
    case 18:
      VmxVarSetWideStr(V, GetWideShort(Buffer));
      return;
    case 20:
      VmxVarSetLargeInt(V, GetInt32(Buffer), GetInt32(Buffer + 4));
      return;
    default:
      VmxVarSetOrdinal(V, T, GetInt32(Buffer));
      return;
  }
}
