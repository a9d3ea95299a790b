// What the receptionist's printed pages and lists put into the preview, read back as text.
#pragma once

#include <string>
#include <vector>

#include "framework/gui/Forms.h"
#include "reports/output/OlmFile.h"
#include "reports/output/OlmPrev.h"
#include "reports/output/OlmView.h"

namespace apptest {

// The text dump of a page file a preview shows (empty for another kind of file).
inline std::string PageText(TOlmFile* File) {
  auto* Pages = dynamic_cast<TOlmOlmFile*>(File);
  return Pages ? Pages->Dump() : std::string();
}

// The preview windows open now, oldest first.
inline std::vector<TOlmViewer*> OpenViewers() {
  std::vector<TOlmViewer*> Out;
  for (Integer I = 0; I < Application->ComponentCount(); ++I)
    if (auto* V = dynamic_cast<TOlmViewer*>(Application->Components(I))) Out.push_back(V);
  return Out;
}

}  // namespace apptest
