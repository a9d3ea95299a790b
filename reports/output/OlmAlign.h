// OlmAlign: TOlmAlign, an object holding an empty list; the unit makes one for the whole process
// when the program starts and frees it when the program ends.
#pragma once

#include <memory>

#include "framework/rtl/Lists.h"

class TOlmAlign {
 public:
  TOlmAlign();
  ~TOlmAlign();
  TOlmAlign(const TOlmAlign&) = delete;
  TOlmAlign& operator=(const TOlmAlign&) = delete;
  TList* List() const { return FList.get(); }

 private:
  std::unique_ptr<TList> FList;
};

// The process's instance.
TOlmAlign* OlmAlign();
