/*
 * Reduces RTF to plain text in a single pass and draws that text with GDI, one rectangle at a
 * time. LoadFromStream fills Text and TextLength; the caller then sets Handle and Rect and calls
 * Draw, again with a new rectangle as long as StartPos is below TextLength. Loading does not move
 * StartPos, so Reset belongs before the load of another text; it leaves Rect and Font as they are.
 */
#include "reports/OlmRtfC.h"

#include <algorithm>
#include <cctype>

#include "reports/OlmMemoU.h"

std::string RtfPlainText(const std::string& Rtf) {
  std::string Out;
  // Depth of groups whose text is skipped (font and colour tables, stylesheets, \* destinations).
  std::vector<bool> Skip{false};
  size_t I = 0;
  const size_t N = Rtf.size();
  auto Skipping = [&] { return Skip.back(); };
  while (I < N) {
    const char C = Rtf[I];
    if (C == '{') {
      // A group starts with its parent's state, so groups nested in a skipped table are skipped
      // too, and the closing brace brings the outer state back.
      Skip.push_back(Skipping());
      ++I;
      // "{\*" and the well-known tables are destinations whose text is not shown.
      if (I + 1 < N && Rtf[I] == '\\' && Rtf[I + 1] == '*') Skip.back() = true;
      for (const char* Dest : {"\\fonttbl", "\\colortbl", "\\stylesheet", "\\info", "\\pict", "\\object"}) {
        const std::string D = Dest;
        if (Rtf.compare(I, D.size(), D) == 0) Skip.back() = true;
      }
    } else if (C == '}') {
      // The bottom entry stays even when there are too many closing braces, since Skipping reads
      // the last entry.
      if (Skip.size() > 1) Skip.pop_back();
      ++I;
    } else if (C == '\\') {
      ++I;
      if (I >= N) break;
      const char D = Rtf[I];
      if (D == '\\' || D == '{' || D == '}') {
        if (!Skipping()) Out += D;
        ++I;
      } else if (D == '\'') {
        // In \'e9 the index stands on the quote: the two digits give the byte 0xE9 and 3
        // characters are passed. Without two hex digits just the quote is dropped.
        if (I + 2 < N && std::isxdigit(static_cast<unsigned char>(Rtf[I + 1])) &&
            std::isxdigit(static_cast<unsigned char>(Rtf[I + 2]))) {
          if (!Skipping()) Out += static_cast<char>(std::stoi(Rtf.substr(I + 1, 2), nullptr, 16));
          I += 3;
        } else {
          ++I;
        }
      } else if (std::isalpha(static_cast<unsigned char>(D))) {
        size_t J = I;
        while (J < N && std::isalpha(static_cast<unsigned char>(Rtf[J]))) ++J;
        const std::string Word = Rtf.substr(I, J - I);
        // For "\fs24 Hi" the word is "fs", the number 24 is passed over, and the one blank after
        // it ends the control word, so the text goes on at "Hi".
        if (J < N && (Rtf[J] == '-' || std::isdigit(static_cast<unsigned char>(Rtf[J])))) {
          ++J;
          while (J < N && std::isdigit(static_cast<unsigned char>(Rtf[J]))) ++J;
        }
        if (J < N && Rtf[J] == ' ') ++J;
        I = J;
        if (!Skipping()) {
          if (Word == "par" || Word == "line") Out += "\r\n";
          else if (Word == "tab") Out += '\t';
        }
      } else {
        ++I;  // control symbols such as \~ and \- draw nothing here
      }
    } else if (C == '\r' || C == '\n') {
      ++I;
    } else {
      if (!Skipping()) Out += C;
      ++I;
    }
  }
  return Out;
}

TOlmRtfDraw::TOlmRtfDraw() : Font(std::make_unique<TFont>()) { Reset(); }
TOlmRtfDraw::~TOlmRtfDraw() = default;

void TOlmRtfDraw::Reset() {
  StartPos = 0;
  Handle = nullptr;
  TextLength = 0;
  Text.clear();
  XPixelsPerInch = YPixelsPerInch = 0;
  FirstChar = LastChar = -1;
  UseFont = false;
}

void TOlmRtfDraw::LoadFromStream(TStream* Stream) {
  std::string Rtf;
  if (Stream) {
    Stream->SetPosition(0);
    Rtf.resize(static_cast<size_t>(Stream->Size()));
    // Cut to the bytes really read, so a short read leaves no zero bytes at the end.
    if (!Rtf.empty()) Rtf.resize(static_cast<size_t>(Stream->Read(Rtf.data(), static_cast<Integer>(Rtf.size()))));
  }
  Text = RtfPlainText(Rtf);
  TextLength = static_cast<Integer>(Text.size());
}

void TOlmRtfDraw::Draw() {
  if (!Handle || StartPos >= TextLength) return;
  const Integer Saved = SaveDC(Handle);
  TFont F;
  F.Assign(Font.get());
  const Integer Ppi = YPixelsPerInch > 0 ? YPixelsPerInch : GetDeviceCaps(Handle, LOGPIXELSY);
  TLogFont Lf = UseFont ? F.LogFont() : TFont().LogFont();
  // A negative height asks for character height, not cell height: 10 points at 600 pixels per inch
  // give -83.
  Lf.lfHeight = -MulDiv(UseFont ? F.Size() : 10, Ppi, 72);
  HFONT H = CreateFontIndirect(Lf);
  SelectObject(Handle, H);
  SetBkMode(Handle, TRANSPARENT);
  SetTextAlign(Handle, TA_LEFT | TA_TOP);
  const Integer From = std::max(StartPos, FirstChar);
  const Integer To = LastChar < 0 ? TextLength : std::min(LastChar, TextLength);
  TTextMetric Tm;
  GetTextMetrics(Handle, &Tm);
  const Integer LineH = std::max(1, Tm.tmHeight);
  const Integer Width = Rect.Right - Rect.Left + 1;
  Integer Y = Rect.Top, Pos = std::max(From, 0);
  // Lay the text out line by line; a line that does not fit in the rectangle is left for the next
  // drawing, which starts from it.
  while (Pos < To) {
    size_t Eol = Text.find("\r\n", static_cast<size_t>(Pos));
    const Integer ParaEnd = Eol == std::string::npos ? To : std::min<Integer>(static_cast<Integer>(Eol), To);
    std::string Para = Text.substr(static_cast<size_t>(Pos), static_cast<size_t>(ParaEnd - Pos));
    // Longest prefix that fits, broken after a blank when one fits.
    size_t Fit = Para.size();
    TSize S{0, 0};
    GetTextExtentPoint32(Handle, Para, &S);
    if (S.cx > Width) {
      Fit = 0;
      while (Fit < Para.size()) {
        GetTextExtentPoint32(Handle, Para.substr(0, Fit + 1), &S);
        if (S.cx > Width) break;
        ++Fit;
      }
      // The search includes the character that overflowed: if "ab" fits in "ab cd", the blank at 2
      // is found and "ab " is taken, leaving "cd". With no usable blank the word is cut, by one
      // character at least, so that the loop moves on.
      const size_t Brk = Para.rfind(' ', Fit);
      if (Brk != std::string::npos && Brk > 0) Fit = Brk + 1;
      if (Fit == 0) Fit = 1;
    }
    // The first line is drawn even in a rectangle lower than one line; otherwise StartPos would
    // stand still and repeated calls would not end.
    if (Y + LineH > Rect.Bottom + 1 && Y > Rect.Top) break;
    std::string Piece = Para.substr(0, Fit);
    for (char& Ch : Piece)
      if (Ch == '\t') Ch = ' ';
    ::TextOut(Handle, Rect.Left, Y, Piece);
    Y += LineH;
    Pos += static_cast<Integer>(Fit);
    // Step over the CR LF. An empty paragraph comes here with Fit 0 and so takes up one blank
    // line.
    if (Pos == ParaEnd && Eol != std::string::npos && ParaEnd < To) Pos += 2;
  }
  StartPos = Pos;
  // The restore deselects the new font, which has to happen before it is deleted.
  RestoreDC(Handle, Saved);
  DeleteObject(H);
}
