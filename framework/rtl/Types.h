// The framework's basic scalar types, with the widths the stored formats and the system's code
// assume. Text is 8-bit std::string in the Windows-1252 code page; wide text is std::u16string.
#pragma once

#include <cstdint>
#include <string>

using Byte = uint8_t;
using ShortInt = int8_t;
using Word = uint16_t;
using SmallInt = int16_t;
using Integer = int32_t;
using LongInt = int32_t;
using Cardinal = uint32_t;
using LongWord = uint32_t;
using DWORD = uint32_t;
using Int64 = int64_t;
using UInt64 = uint64_t;
using Boolean = bool;
using Double = double;
using Single = float;
using Extended = long double;
using AnsiChar = char;
using WideChar = char16_t;
using AnsiString = std::string;
using WideString = std::u16string;

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

// Fixed-point money: the value times 10000 in a 64-bit integer.
struct Currency {
  Int64 Raw = 0;  // value * 10000
  static Currency FromRaw(Int64 r) { Currency c; c.Raw = r; return c; }
  friend bool operator==(Currency a, Currency b) { return a.Raw == b.Raw; }
  friend auto operator<=>(Currency a, Currency b) { return a.Raw <=> b.Raw; }
};
