#include "reports/output/OlmAlign.h"

TOlmAlign::TOlmAlign() : FList(std::make_unique<TList>()) {}
TOlmAlign::~TOlmAlign() = default;

namespace {
// Made with the program's static objects and freed with them.
TOlmAlign TheAlign;
}  // namespace

TOlmAlign* OlmAlign() {
  return &TheAlign;
}
