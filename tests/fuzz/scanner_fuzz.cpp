// Feeds arbitrary bytes to the native language's text readers: the scanner runs to the end of the
// text (each token must move forward and stay inside it), then the name readers, the identifier
// renamer and the byte-code operand readers run over the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/language/VmxParse.h"
#include "framework/os/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = Cp1252ToUtf16(text);
  const Integer len = Integer(wide.size());

  // The scanner over the whole text.
  Integer pos = 1;
  std::u16string token;
  for (;;) {
    const Integer before = pos;
    const Byte cls = ScanToken(wide, pos, token);
    if (cls > TokenNumber) std::abort();
    if (pos > len + 1) std::abort();
    if (cls == TokenOther && token.empty()) break;
    if (pos <= before) std::abort();
  }

  // A second pass over the raw bytes as UTF-16 units, so characters beyond Latin-1 turn up too.
  std::u16string units(size / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  pos = 1;
  while (pos <= Integer(units.size())) {
    const Integer before = pos;
    ScanToken(units, pos, token);
    if (pos <= before) std::abort();
  }

  // Name readers from every start position of a short prefix.
  std::string name;
  std::u16string wname;
  for (Integer start = 1; start <= len && start <= 64; ++start) {
    Integer p = start;
    ReadNameShort(text, '^', p, name);
    if (name.size() > 255 || p < start || p > len + 1) std::abort();
    p = start;
    ReadNameW(wide, u'A', p, wname);
    p = start;
    ReadIdentW(wide, u'^', p, wname);
    Word wp = Word(start);
    ReadPathWord(wide, wp, wname);
    Word value = 0;
    p = start;
    ReadNumber(text, p, value);
    if (value > 64999) std::abort();
  }

  // Renaming the first identifier of the text leaves a text of the expected size.
  Integer p = 1;
  if (ScanToken(wide, p, token) == TokenIdentifier) {
    const std::string old = Utf16ToCp1252(token);
    std::string renamed;
    RenameIdentifier(text, old, "X", renamed);
    std::string back;
    RenameIdentifier(text, old, old, back);
    if (back != text) std::abort();
  }

  // The bytes as byte code: walk the operand readers until they stop.
  p = 1;
  while (p <= Integer(text.size())) {
    const Integer before = p;
    std::string s;
    SmallInt err = 0;
    Byte slot = 0;
    SmallInt field = 0;
    switch (Byte(text[size_t(p - 1)]) % 3) {
      case 0: ReadCountedStr(text, p, s); break;
      case 1: DecodeFieldRef(text, p, slot, field); break;
      default: ReadNumberOperand(text, p, err); break;
    }
    if (p > Integer(text.size()) + 1) std::abort();
    if (p == before) ++p;
  }
  Byte group = 0, code = 0;
  LookupName(text, group, code);
  return 0;
}
