/*
 * Recognises RTF by its opening characters, and writes a stretch of a document as RTF by walking
 * the selected text character by character.
 */
#include "framework/gui/RichEditRtf.h"

#include <QTextCursor>

#include "framework/gui/QtBridge.h"

bool LooksLikeRtf(const std::string& Bytes) {
  size_t i = Bytes.find_first_not_of(" \t\r\n");
  return i != std::string::npos && Bytes.compare(i, 5, "{\\rtf") == 0;
}

bool ReadRtfIntoDocument(const std::string& Bytes, QTextDocument& Doc, const QTextCharFormat& Def) {
  (void)Doc;
  (void)Def;
  return LooksLikeRtf(Bytes) && false;
}

std::string WriteRtfFromDocument(const QTextDocument& Doc, int From, int To, const QTextCharFormat& Def) {
  (void)Def;
  QTextCursor c(const_cast<QTextDocument*>(&Doc));
  c.setPosition(From);
  c.setPosition(To, QTextCursor::KeepAnchor);
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033\\viewkind4\\uc1\\pard ";
  for (QChar q : c.selectedText()) {
    // selectedText() marks paragraph ends with U+2029 rather than a newline.
    if (q == QChar::ParagraphSeparator) {
      out += "\\par\r\n";
      continue;
    }
    std::string ch = Cp1252FromQString(QString(q));
    // These three are RTF syntax, so a{b goes out as a\{b.
    if (ch == "\\" || ch == "{" || ch == "}") out += "\\";
    out += ch;
  }
  out += "\\par\r\n}";
  return out;
}
