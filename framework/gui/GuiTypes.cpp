/*
 * Stateless helpers for rectangle arithmetic, rounded scaling and logical-font face names, working
 * directly on the caller's records.
 */
#include "framework/gui/GuiTypes.h"

#include <algorithm>
#include <cstring>

bool IntersectRect(TRect& Dst, const TRect& A, const TRect& B) {
  // Built in a local first, so Dst may be the same object as A or B.
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
          std::min(A.Bottom, B.Bottom)};
  if (r.IsEmpty()) {
    Dst = TRect{};
    return false;
  }
  Dst = r;
  return true;
}

bool UnionRect(TRect& Dst, const TRect& A, const TRect& B) {
  // An empty operand is left out, since its coordinates would otherwise stretch the union.
  if (A.IsEmpty()) {
    Dst = B;
  } else if (B.IsEmpty()) {
    Dst = A;
  } else {
    Dst = TRect{std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                std::max(A.Bottom, B.Bottom)};
  }
  if (Dst.IsEmpty()) {
    Dst = TRect{};
    return false;
  }
  return true;
}

void OffsetRect(TRect& R, Integer DX, Integer DY) {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
}

void InflateRect(TRect& R, Integer DX, Integer DY) {
  R.Left -= DX;
  R.Right += DX;
  R.Top -= DY;
  R.Bottom += DY;
}

bool PtInRect(const TRect& R, TPoint P) { return R.Contains(P); }

Integer MulDiv(Integer a, Integer b, Integer c) {
  if (c == 0) return -1;
  Int64 p = static_cast<Int64>(a) * b;
  bool neg = (p < 0) != (c < 0);
  UInt64 n = p < 0 ? static_cast<UInt64>(-p) : static_cast<UInt64>(p);
  UInt64 d = c < 0 ? static_cast<UInt64>(-static_cast<Int64>(c)) : static_cast<UInt64>(c);
  // For -11 * 72 / 96, (792 + 48) / 96 gives 8, returned as -8.
  UInt64 q = (n + d / 2) / d;  // half away from zero
  // -1 marks overflow or a zero divisor, but can also be a genuine result.
  if (q > 0x7FFFFFFFull) return -1;
  return neg ? -static_cast<Integer>(q) : static_cast<Integer>(q);
}

std::string LogFontFaceName(const TLogFont& lf) {
  // The length is bounded because a name filling the array has no terminator.
  return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
}

void SetLogFontFaceName(TLogFont& lf, const std::string& name) {
  // Clears the old name's tail and supplies the terminator, as the copy stops one byte short.
  std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  std::memcpy(lf.lfFaceName, name.data(), std::min<size_t>(name.size(), LF_FACESIZE - 1));
}
