// Internal to framework/gui: RTF in and out of the rich edit's document.
#pragma once

#include <QTextCharFormat>
#include <QTextDocument>

#include <string>

// Reads RTF Bytes into Doc, replacing what it held; false when Bytes are not RTF (they do not begin,
// after blanks, with "{\rtf"). Def is the control's default character format, which text without
// formats of its own takes.
bool ReadRtfIntoDocument(const std::string& Bytes, QTextDocument& Doc, const QTextCharFormat& Def);
// The characters From .. To of Doc as RTF.
std::string WriteRtfFromDocument(const QTextDocument& Doc, int From, int To, const QTextCharFormat& Def);
// True when Bytes begin, after blanks, with "{\rtf": what ReadRtfIntoDocument accepts.
bool LooksLikeRtf(const std::string& Bytes);
