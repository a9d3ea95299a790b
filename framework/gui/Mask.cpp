/*
 * Parses an edit mask into a list of positions and uses it to format, filter and validate what an
 * edit control holds. Parsing splits off the save flag and the blank character, then turns the
 * rest into one entry per visible character. The control keeps its window text at full mask length
 * with the literals in place: values set from outside pass through Format, values read back
 * through Strip, and keys, pastes and deletions edit a copy that StoreEditText writes back. The
 * text remembered on entry is what Reset restores, and leaving the control with a required
 * position blank throws.
 */
#include "framework/gui/Mask.h"

#include <algorithm>
#include <cctype>

#include "framework/gui/Clipbrd.h"
#include "framework/gui/Dialogs.h"
#include "framework/rtl/FormatSettings.h"

namespace {

const char kMaskEditErr[] = "Invalid input value.  Use escape key to abandon changes";

bool IsMaskChar(char c) {
  switch (c) {
    case mMskAlpha: case mMskAlphaOpt: case mMskAlphaNum: case mMskAlphaNumOpt: case mMskAscii:
    case mMskAsciiOpt: case mMskNumeric: case mMskNumericOpt: case mMskNumSymOpt:
      return true;
    default: return false;
  }
}

bool IsOptional(char c) {
  return c == mMskAlphaOpt || c == mMskAlphaNumOpt || c == mMskAsciiOpt || c == mMskNumericOpt || c == mMskNumSymOpt;
}

// Windows-1252 letters: A-Z, a-z and the accented letters of the upper half.
bool IsLetter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit among the accented letters.
  return c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Case pairs lie 32 apart in ASCII and the upper half, but 16 apart for the three letters below
// 0xA0, so 0x9A becomes 0x8A. 0xFF has its capital at 0x9F, which fits neither distance, and is
// left alone; Lower likewise leaves 0x9F.
char Upper(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  if (u >= 0xE0 && u != 0xF7 && u != 0xFF) return static_cast<char>(u - 32);
  if (u == 0x9A || u == 0x9C || u == 0x9E) return static_cast<char>(u - 16);
  return c;
}
char Lower(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return static_cast<char>(u + 32);
  if (u == 0x8A || u == 0x8C || u == 0x8E) return static_cast<char>(u + 16);
  return c;
}

// The three fields of an edit mask: the mask, the save flag and the blank character.
struct TFields {
  std::string Mask;
  bool Save = true;
  char Blank = DefaultBlank;
};

// Missing or empty fields keep their defaults, and only the first character of each counts.
// "mask;;_" therefore saves literals and uses "_" as the blank.
TFields SplitMask(const std::string& EditMask) {
  TFields f;
  Integer sep = MaskGetFldSeparator(EditMask);
  if (sep < 0) {
    f.Mask = EditMask;
    return f;
  }
  f.Mask = EditMask.substr(0, static_cast<size_t>(sep));
  std::string rest = EditMask.substr(static_cast<size_t>(sep) + 1);
  size_t second = rest.find(MaskFieldSeparator);
  std::string save = rest.substr(0, second);
  if (!save.empty() && save[0] == MaskNoSave) f.Save = false;
  if (second != std::string::npos && second + 1 < rest.size()) f.Blank = rest[second + 1];
  return f;
}

}  // namespace

// Gives the offset of the first unescaped separator, or -1. In "A\;B;x" the one at 2 is skipped
// together with its backslash and the answer is 4.
Integer MaskGetFldSeparator(const std::string& EditMask) {
  for (size_t i = 0; i < EditMask.size(); ++i) {
    if (EditMask[i] == mDirLiteral) {
      ++i;  // an escaped character, even a ';'
      continue;
    }
    if (EditMask[i] == MaskFieldSeparator) return static_cast<Integer>(i);
  }
  return -1;
}

bool MaskGetMaskSave(const std::string& EditMask) { return SplitMask(EditMask).Save; }
char MaskGetMaskBlank(const std::string& EditMask) { return SplitMask(EditMask).Blank; }

// TEditMask stores the result while parsing, so an existing mask keeps the separators that were
// set when it was built.
char MaskIntlLiteralToChar(char IChar) {
  if (IChar == mMskTimeSeparator) return FormatSettings.TimeSeparator;
  if (IChar == mMskDateSeparator) return FormatSettings.DateSeparator;
  return IChar;
}

// Offsets count raw characters of the mask text, directives and backslashes included, so they
// differ from the positions of TEditMask, which leave those out.
TMaskCharType MaskGetCharType(const std::string& EditMask, Integer MaskOffset) {
  if (MaskOffset < 0 || MaskOffset >= static_cast<Integer>(EditMask.size())) return mcNone;
  Integer sep = MaskGetFldSeparator(EditMask);
  if (sep >= 0 && MaskOffset == sep) return mcFieldSeparator;
  if (sep >= 0 && MaskOffset > sep) return mcField;
  // A character after an unescaped '\' is a literal.
  bool escaped = false;
  // Toggling handles doubled backslashes: in "\\A" the first escapes the second, so the A at
  // offset 2 counts as unescaped.
  for (Integer i = 0; i < MaskOffset; ++i) escaped = !escaped && EditMask[static_cast<size_t>(i)] == mDirLiteral;
  char c = EditMask[static_cast<size_t>(MaskOffset)];
  if (escaped) return mcLiteral;
  if (c == mDirLiteral || c == mDirReverse || c == mDirUpperCase || c == mDirLowerCase) return mcDirective;
  if (c == mMskTimeSeparator || c == mMskDateSeparator) return mcIntlLiteral;
  if (IsMaskChar(c)) return IsOptional(c) ? mcMaskOpt : mcMask;
  return mcLiteral;
}

// ==== TEditMask =================================================================================================
TEditMask::TEditMask(const std::string& EditMask) {
  TFields f = SplitMask(EditMask);
  FSave = f.Save;
  FBlank = f.Blank;
  // 0 keeps the case as typed, 1 makes capitals, 2 small letters. The mode holds for the mask
  // characters that follow, until the next case directive.
  int kase = 0;
  const std::string& m = f.Mask;
  for (size_t i = 0; i < m.size(); ++i) {
    char c = m[i];
    TMaskPosition p;
    switch (c) {
      // Applies to the whole mask wherever it stands. The continue statements act on the loop, so
      // directives add no position.
      case mDirReverse: FReverse = true; continue;
      case mDirUpperCase: kase = 1; continue;
      case mDirLowerCase:
        // The lower-case directive directly followed by the upper-case one ends case conversion;
        // both characters are consumed here.
        if (i + 1 < m.size() && m[i + 1] == mDirUpperCase) {
          kase = 0;
          ++i;
        } else {
          kase = 2;
        }
        continue;
      case mDirLiteral:
        // A backslash at the very end has nothing to escape and is dropped.
        if (i + 1 >= m.size()) continue;
        p.Ch = m[++i];
        break;
      case mMskTimeSeparator:
      case mMskDateSeparator: p.Ch = MaskIntlLiteralToChar(c); break;
      case mMskBlank: p.Ch = ' '; break;
      default:
        p.Ch = c;
        if (IsMaskChar(c)) {
          p.Type = IsOptional(c) ? mcMaskOpt : mcMask;
          p.Case = kase;
        }
        break;
    }
    FPositions.push_back(p);
  }
}

// Ch is both input and output: an accepted character comes back in the case the position asks for,
// a refused one unchanged. Literal positions and those past the end refuse everything.
bool TEditMask::Accepts(size_t Pos, char& Ch) const {
  if (Pos >= FPositions.size() || FPositions[Pos].Type == mcLiteral) return false;
  const TMaskPosition& p = FPositions[Pos];
  unsigned char u = static_cast<unsigned char>(Ch);
  bool ok = false;
  switch (p.Ch) {
    case mMskAlpha: case mMskAlphaOpt: ok = IsLetter(u); break;
    case mMskAlphaNum: case mMskAlphaNumOpt: ok = IsLetter(u) || IsDigit(u); break;
    // Compared as unsigned, so the upper half of the code page passes and only control characters
    // are refused.
    case mMskAscii: case mMskAsciiOpt: ok = u >= 32; break;
    case mMskNumeric: case mMskNumericOpt: ok = IsDigit(u); break;
    case mMskNumSymOpt: ok = IsDigit(u) || u == '+' || u == '-'; break;
    default: break;
  }
  if (!ok) return false;
  if (p.Case == 1) Ch = Upper(Ch);
  if (p.Case == 2) Ch = Lower(Ch);
  return true;
}

// Starts from blanks with the literals filled in, then drops the value's characters into place.
// One that its position refuses is skipped and leaves the blank, so the result has the mask's
// length whatever the value is.
std::string TEditMask::Format(const std::string& Value, char BlankCh) const {
  const size_t n = FPositions.size();
  std::string out(n, BlankCh);
  for (size_t i = 0; i < n; ++i)
    if (FPositions[i].Type == mcLiteral) out[i] = FPositions[i].Ch;
  auto put = [&](size_t pos, char c) {
    if (c == ' ' || c == FBlank) return;  // a space stands for an unfilled position
    if (Accepts(pos, c)) out[pos] = c;
  };
  if (FSave) {
    // The value carries the literals: position by position, from the right when reversed.
    if (!FReverse) {
      // Value and mask advance together, so a character that falls on a literal is passed over
      // without being compared with it.
      for (size_t i = 0, v = 0; i < n && v < Value.size(); ++i, ++v) {
        if (FPositions[i].Type != mcLiteral) put(i, Value[v]);
      }
    } else {
      size_t v = Value.size();
      // The test comes before the decrement, so the unsigned index does not wrap inside the body.
      // The last character of the value lands on the last position.
      for (size_t i = n; i-- > 0 && v > 0;) {
        --v;
        if (FPositions[i].Type != mcLiteral) put(i, Value[v]);
      }
    }
    return out;
  }
  // Without saved literals the value holds only what was typed, so it is matched to the editable
  // positions alone. With five of them, "123" fills the first three, or the last three when
  // reversed.
  std::vector<size_t> maskSlots;
  for (size_t i = 0; i < n; ++i)
    if (FPositions[i].Type != mcLiteral) maskSlots.push_back(i);
  if (!FReverse) {
    for (size_t k = 0; k < maskSlots.size() && k < Value.size(); ++k) put(maskSlots[k], Value[k]);
  } else {
    size_t v = Value.size();
    for (size_t k = maskSlots.size(); k-- > 0 && v > 0;) put(maskSlots[k], Value[--v]);
  }
  return out;
}

// The inverse of Format. Take three digits, a literal "-" and two digits, with "_" as the blank:
// "12_-4_" gives "12 -4 " when literals are saved and "12 4" when not. The inner gap stays as a
// space, so the 4 returns to its own position when formatted again.
std::string TEditMask::Strip(const std::string& EditText) const {
  std::string out;
  for (size_t i = 0; i < FPositions.size(); ++i) {
    char c = i < EditText.size() ? EditText[i] : FBlank;
    if (FPositions[i].Type == mcLiteral) {
      if (FSave) out += FPositions[i].Ch;
      continue;
    }
    out += c == FBlank ? ' ' : c;
  }
  if (FSave) return out;
  // The unfilled end (the start when reversed) is not part of the value.
  if (FReverse) out.erase(0, out.find_first_not_of(' ') == std::string::npos ? out.size() : out.find_first_not_of(' '));
  else out.erase(out.find_last_not_of(' ') == std::string::npos ? 0 : out.find_last_not_of(' ') + 1);
  return out;
}

Integer TEditMask::FirstMissing(const std::string& EditText) const {
  for (size_t i = 0; i < FPositions.size(); ++i) {
    // Optional positions may stay blank; only required ones are reported.
    if (FPositions[i].Type != mcMask) continue;
    char c = i < EditText.size() ? EditText[i] : FBlank;
    if (c == FBlank || c == ' ') return static_cast<Integer>(i);
  }
  return -1;
}

std::string FormatMaskText(const std::string& EditMask, const std::string& Value) {
  return TEditMask(EditMask).Format(Value, ' ');
}

// ==== TCustomMaskEdit ============================================================================================
TCustomMaskEdit::TCustomMaskEdit(TComponent* AOwner) : TCustomEdit(AOwner) {}

std::string TCustomMaskEdit::GetText() const {
  if (!IsMasked()) return TCustomEdit::GetText();
  return FMask.Strip(WindowText());
}

void TCustomMaskEdit::SetTextBuf(const std::string& V) {
  // The flag says that the text is already in display form, so a call made while it is set passes
  // through without being formatted twice.
  if (!IsMasked() || FSettingEditText) {
    TCustomEdit::SetTextBuf(V);
    return;
  }
  FSettingEditText = true;
  try {
    TCustomEdit::SetTextBuf(FMask.Format(V, FMask.Blank()));
  } catch (...) {
    // If the flag stayed set after an exception, later values would bypass the mask.
    FSettingEditText = false;
    throw;
  }
  FSettingEditText = false;
}

// Takes display text, not a value. It is cut or padded to the mask's length and its literals are
// rewritten, so callers cannot damage them. Equal text returns early, without a change message.
// User marks an edit made by the user: it sets Modified and puts the selection back after the text
// was replaced.
void TCustomMaskEdit::StoreEditText(const std::string& V, bool User) {
  std::string t = V;
  if (IsMasked()) {
    // Always every position, literals in place.
    t.resize(FMask.Positions().size(), FMask.Blank());
    for (size_t i = 0; i < t.size(); ++i)
      if (FMask.Positions()[i].Type == mcLiteral) t[i] = FMask.Positions()[i].Ch;
  }
  if (t == WindowText()) return;
  Integer selStart = SelStart(), selLength = SelLength();
  FSettingEditText = true;
  try {
    TCustomEdit::SetTextBuf(t);
  } catch (...) {
    FSettingEditText = false;
    throw;
  }
  FSettingEditText = false;
  if (User) {
    SetModified(true);
    SetSelStart(selStart);
    SetSelLength(selLength);
  }
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TCustomMaskEdit::SetEditText(const std::string& Value) { StoreEditText(Value, false); }

void TCustomMaskEdit::SetEditMask(const std::string& Value) {
  if (Value == FMaskText) return;
  // Must be read before FMask is replaced, because GetText strips the window text by the current
  // mask. The plain value is then laid out by the new one.
  std::string value = GetText();
  FMaskText = Value;
  FMask = TEditMask(Value);
  FSettingEditText = true;
  try {
    TCustomEdit::SetTextBuf(IsMasked() ? FMask.Format(value, FMask.Blank()) : value);
  } catch (...) {
    FSettingEditText = false;
    throw;
  }
  FSettingEditText = false;
  Invalidate();
}

// Pos itself counts if it is editable. Size() means that nothing editable follows, and SetCursor
// accepts that as the end position.
Integer TCustomMaskEdit::NextEditable(Integer Pos) const {
  const auto& p = FMask.Positions();
  while (Pos < Size() && p[static_cast<size_t>(Pos)].Type == mcLiteral) ++Pos;
  return std::min(Pos, Size());
}

// Looks strictly left of Pos and answers -1 when there is nothing editable there.
Integer TCustomMaskEdit::PrevEditable(Integer Pos) const {
  const auto& p = FMask.Positions();
  for (Integer i = Pos - 1; i >= 0; --i)
    if (p[static_cast<size_t>(i)].Type != mcLiteral) return i;
  return -1;
}

// Selects the one character at the caret, so the caret shows as a block. A selection length of 1
// is therefore the normal state, which is why the key and paste code tests for more than 1 to find
// a range chosen by the user.
void TCustomMaskEdit::SetCursor(Integer Pos) {
  Pos = std::clamp<Integer>(Pos, 0, Size());
  SetSelStart(Pos);
  SetSelLength(Pos < Size() ? 1 : 0);
}

// Literals in the range are left alone, and the text is stored once at the end, so a range without
// filled positions causes no change message.
bool TCustomMaskEdit::BlankRange(Integer From, Integer To) {
  std::string t = WindowText();
  bool changed = false;
  for (Integer i = std::max<Integer>(From, 0); i < To && i < Size(); ++i) {
    if (FMask.Positions()[static_cast<size_t>(i)].Type == mcLiteral) continue;
    changed |= t[static_cast<size_t>(i)] != FMask.Blank();
    t[static_cast<size_t>(i)] = FMask.Blank();
  }
  if (changed) StoreEditText(t, true);
  return changed;
}

// Fills positions from the caret on and answers how many were filled. For two digits, a literal
// "/" and two digits, pasting "12/34" at 0 fills 0 and 1, steps over the "/" and fills 3 and 4,
// which gives 4. The work is done on a copy, so with nothing filled both text and caret stay as
// they were.
Integer TCustomMaskEdit::TypeChars(const std::string& Chars) {
  Integer taken = 0;
  Integer pos = SelStart();
  std::string t = WindowText();
  for (char c : Chars) {
    // A character equal to the literal at the caret steps over it (pasted formatted values).
    if (pos < Size() && FMask.Positions()[static_cast<size_t>(pos)].Type == mcLiteral &&
        FMask.Positions()[static_cast<size_t>(pos)].Ch == c) {
      ++pos;
      continue;
    }
    pos = NextEditable(pos);
    if (pos >= Size()) break;
    char ch = c;
    if (!FMask.Accepts(static_cast<size_t>(pos), ch)) {
      // A literal of the mask in a pasted, formatted value is passed over.
      bool literal = std::any_of(FMask.Positions().begin(), FMask.Positions().end(),
                                 [c](const TMaskPosition& p) { return p.Type == mcLiteral && p.Ch == c; });
      // Only text of several characters may contain stray literals; a single typed one that does
      // not fit is refused.
      if (literal && Chars.size() > 1) continue;
      // Stops at the first unfit character but keeps those already placed.
      break;
    }
    t[static_cast<size_t>(pos)] = ch;
    ++pos;
    ++taken;
  }
  if (taken > 0) {
    StoreEditText(t, true);
    SetCursor(NextEditable(pos));
  }
  return taken;
}

void TCustomMaskEdit::KeyDown(Word& Key, TShiftState Shift) {
  TCustomEdit::KeyDown(Key, Shift);
  // Tested after the base call, which receives Key by reference and may have used it up.
  if (!IsMasked() || Key == 0) return;
  // Escape is consumed only when there is something to restore; otherwise it travels on.
  if (Key == VK_ESCAPE && Modified()) {
    Reset();
    Key = 0;
    return;
  }
  if (Shift.Contains(ssShift) || Shift.Contains(ssCtrl)) return;  // selection keys stay the edit's
  switch (Key) {
    case VK_LEFT: {
      Integer p = PrevEditable(SelStart());
      // At the first editable position there is none to the left, so the caret stays on it instead
      // of moving onto a leading literal.
      SetCursor(p < 0 ? NextEditable(0) : p);
      break;
    }
    case VK_RIGHT: SetCursor(NextEditable(SelStart() + 1)); break;
    case VK_HOME: SetCursor(NextEditable(0)); break;
    case VK_END: SetCursor(Size()); break;
    case VK_DELETE:
      if (ReadOnly) break;
      // At least one position is cleared even without a selection.
      BlankRange(SelStart(), SelStart() + std::max<Integer>(1, SelLength()));
      SetCursor(SelStart());
      break;
    default: return;
  }
  // Reached by the keys handled above; clearing Key keeps the edit from also moving the caret or
  // deleting text itself.
  Key = 0;
}

void TCustomMaskEdit::KeyPress(char& Key) {
  TCustomEdit::KeyPress(Key);
  if (!IsMasked() || Key == 0) return;
  unsigned char u = static_cast<unsigned char>(Key);
  // Backspace clears a longer selection, or else the nearest editable position to the left,
  // jumping over literals. Nothing shifts: the characters to the right keep their places. Key is
  // cleared before the read-only test, so the edit does not see it either way.
  if (u == 8) {
    Key = 0;
    if (ReadOnly) return;
    if (SelLength() > 1) {
      Integer s = SelStart();
      BlankRange(s, s + SelLength());
      SetCursor(NextEditable(s));
      return;
    }
    Integer p = PrevEditable(SelStart());
    if (p < 0) return;
    BlankRange(p, p + 1);
    SetCursor(p);
    return;
  }
  if (u < 32) return;  // Enter, Escape, Tab and the Ctrl keys go on to the edit
  Key = 0;
  if (ReadOnly) {
    MessageBeep(0);
    return;
  }
  Integer s = SelStart();
  if (SelLength() > 1) {
    BlankRange(s, s + SelLength());
    SetCursor(s);
  }
  if (TypeChars(std::string(1, static_cast<char>(u))) == 0) MessageBeep(0);
}

void TCustomMaskEdit::DefaultHandler(TMessage& M) {
  if (IsMasked()) {
    switch (M.Msg) {
      case WM_PASTE: {
        if (ReadOnly || RefuseClipboardTextOutsideCp1252()) return;
        std::string t = Clipboard()->AsText();
        // Only the first line of the clipboard text is used.
        size_t e = t.find_first_of("\r\n");
        if (e != std::string::npos) t.resize(e);
        if (!PasteTaken(t)) return;
        if (SelLength() > 1) BlankRange(SelStart(), SelStart() + SelLength());
        if (TypeChars(t) == 0 && !t.empty()) MessageBeep(0);
        return;
      }
      case WM_CUT:
        if (SelLength() == 0) return;
        // Copying comes first because the fall-through then blanks the range. In a read-only
        // control the text stays, so a cut acts as a copy.
        Perform(WM_COPY);
        [[fallthrough]];
      case WM_CLEAR:
        if (!ReadOnly) BlankRange(SelStart(), SelStart() + SelLength());
        return;
      // Goes back to the text held on entry, not one step.
      case WM_UNDO:
        Reset();
        return;
      default: break;
    }
  }
  TCustomEdit::DefaultHandler(M);
}

void TCustomMaskEdit::CMEnter(TMessage& M) {
  // Kept as display text, blanks and literals included, because Reset hands it to StoreEditText.
  FOldValue = WindowText();
  TCustomEdit::CMEnter(M);
  if (IsMasked() && !AutoSelect) SetCursor(NextEditable(0));
}

void TCustomMaskEdit::CMExit(TMessage& M) {
  // A required position left blank keeps the focus here (the exception vetoes the change).
  if (IsMasked() && !ComponentState().Contains(csDesigning)) ValidateEdit();
  TCustomEdit::CMExit(M);
}

void TCustomMaskEdit::ValidateEdit() {
  // Text the user has not changed is not checked, so an untouched blank field can be left.
  if (!IsMasked() || !Modified()) return;
  Integer missing = FMask.FirstMissing(WindowText());
  if (missing < 0) return;
  // The caret moves to the missing position before the throw, so the user lands where input is
  // needed.
  SetCursor(missing);
  MessageBeep(0);
  throw EDBEditError(kMaskEditErr);
}

void TCustomMaskEdit::Reset() {
  if (!Modified()) return;
  // Stored as a non-user change so that Modified is not set again; it is cleared on the next line.
  StoreEditText(FOldValue, false);
  SetModified(false);
  SelectAll();
}
