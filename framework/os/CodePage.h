// Fixed conversions between the system's 8-bit text (Windows-1252) and Unicode. These tables are the
// only road between the two; the C locale is never consulted. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control characters of the same value, as
// Windows does, so every byte 0x00-0xFF round-trips.
#pragma once

#include <string>
#include <string_view>

// One byte to its Unicode code point.
char16_t Cp1252ToUnicode(unsigned char c);
// A code point to its byte, or '?' when Windows-1252 has no such character.
char Cp1252FromUnicode(char32_t cp);

std::u16string Cp1252ToUtf16(std::string_view s);
std::string Utf16ToCp1252(std::u16string_view s);
std::string Cp1252ToUtf8(std::string_view s);
// Malformed UTF-8 sequences become '?', one per bad byte.
std::string Utf8ToCp1252(std::string_view s);
