// The Windows code pages rich text is written in: the single-byte pages (874, 1250-1258, the OEM
// page 437, the Macintosh page 10000) and the Asian double-byte pages (932, 936, 949, 950, 1361).
// Characters are read and written a byte or a byte pair at a time; the tables come from the C
// library's converters (glibc iconv), built once per page on first use. Windows-1252 uses the
// system's own fixed table, so the common page needs no converter at all.
//
// The bytes 0x00-0x7F are ASCII in every page. A single-byte page's byte that the page leaves
// undefined reads as the C1 control character of the same value (as Windows-1252 does here), so
// every byte reads as something and writes back as itself. A double-byte pair the page does not
// define reads as U+FFFD.
#pragma once

#include <cstdint>
#include <string>

// True when the page is one of the above (it can be read and written).
bool RtfCodePageSupported(int32_t CodePage);
// The code page of a font's \fcharset; DocumentPage for the default and unknown character sets.
int32_t RtfCharsetCodePage(int32_t Charset, int32_t DocumentPage);
// True when the page has lead bytes and Byte is one: the character needs a second byte.
bool RtfIsLeadByte(int32_t CodePage, unsigned char Byte);
// The character of a single byte (not a lead byte), or of a lead and trail byte pair.
char16_t RtfDecodeByte(int32_t CodePage, unsigned char Byte);
char16_t RtfDecodePair(int32_t CodePage, unsigned char Lead, unsigned char Trail);
// The one or two bytes that stand for the character in the page; empty when it has none.
std::string RtfEncodeChar(int32_t CodePage, char16_t Ch);
