/*
 * Takes items off the filter parser's stacks; an empty stack gives a blank value, not an error.
 */
#include "controls/tables/xqStacks.h"

std::string TStackStr::Pop() {
  if (FItems.empty()) return std::string();
  std::string Value = std::move(FItems.back());
  FItems.pop_back();
  return Value;
}

TNode* TStackPtr::Pop() {
  if (FItems.empty()) return nullptr;
  TNode* Value = FItems.back();
  FItems.pop_back();
  return Value;
}
