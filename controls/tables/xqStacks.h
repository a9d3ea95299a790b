// Two small stacks of the text-filter parser: one of accepted symbols (texts) and one of condition
// tree nodes. Neither owns what it holds.
#pragma once

#include <string>
#include <vector>

#include "framework/rtl/Types.h"

struct TNode;

class TStackStr {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  void Push(const std::string& Value) { FItems.push_back(Value); }
  // The last text, removed; empty when the stack is empty.
  std::string Pop();

 private:
  std::vector<std::string> FItems;
};

class TStackPtr {
 public:
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  void Push(TNode* Value) { FItems.push_back(Value); }
  // The last node, removed; nil when the stack is empty.
  TNode* Pop();

 private:
  std::vector<TNode*> FItems;
};
