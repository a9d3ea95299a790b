// Internal to framework/gui: RTF in and out of the rich edit's document.
#pragma once

#include <QTextCharFormat>
#include <QTextDocument>

#include <string>

// Reads RTF Bytes into Doc, replacing what it held; false, with Doc untouched, when Bytes are not
// RTF (they do not begin, after blanks, with "{\rtf"). *FinalMark (when given) tells whether the
// last paragraph ends with a paragraph mark, which a document's final block stands for; inserted
// elsewhere, that mark is a paragraph break of its own.
bool ReadRtfIntoDocument(const std::string& Bytes, QTextDocument& Doc, bool* FinalMark = nullptr);
// The characters From .. To of Doc as RTF.
std::string WriteRtfFromDocument(const QTextDocument& Doc, int From, int To, const QTextCharFormat& Def);
// True when Bytes begin, after blanks, with "{\rtf": what ReadRtfIntoDocument accepts.
bool LooksLikeRtf(const std::string& Bytes);
