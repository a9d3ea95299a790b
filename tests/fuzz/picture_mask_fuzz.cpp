// Feeds random pictures and texts to the picture-mask validator: the input is split at its first
// zero byte into a picture and a text. Every match must end, answer one of the five public results,
// and leave a text that only grew by auto-filled literals; a picture that failed the syntax check
// must answer syntax for every text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "controls/common/Xqpict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t zero = all.find('\0');
  const std::string picture = all.substr(0, zero);
  const std::string text = zero == std::string::npos ? std::string() : all.substr(zero + 1);
  // Pictures are short in practice; a bound keeps the nesting depth of the matcher reasonable.
  if (picture.size() > 512 || text.size() > 512) return 0;

  for (bool autoFill : {false, true}) {
    TxqPictureValidator v(picture, autoFill);
    if (v.Status > 1) std::abort();
    std::string s = text;
    const TxqPicResult r = v.Picture(s, autoFill);
    if (r > picSyntax) std::abort();
    if (v.Status == 1 && r != picSyntax) std::abort();
    if (r == picSyntax && s != text) std::abort();
    if (s.size() < text.size()) std::abort();
    if (s.size() > text.size() && !autoFill) std::abort();
    if (s.size() > text.size() + picture.size()) std::abort();
    std::string again = text;
    v.IsValidInput(again, false);
    v.IsValid(text);
  }
  return 0;
}
