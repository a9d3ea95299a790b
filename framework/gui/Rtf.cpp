/*
 * Reading resets the document to its default state and answers false; highlighting removal hands
 * its text back unchanged.
 */
#include "framework/gui/Rtf.h"

bool RtfRead(const std::string&, TRtfDocument& Doc) {
  Doc = TRtfDocument();
  return false;
}

std::string RtfWrite(const TRtfDocument&, int32_t, int32_t) { return std::string(); }

int32_t RtfDocumentLength(const TRtfDocument&) { return 0; }

std::string RtfRemoveHighlighting(const std::string& Rtf) { return Rtf; }
