// The edit-mask language and the masked edit (TCustomMaskEdit).
//
// An edit mask has up to three fields separated by ';':
//   mask ; save-literals ; blank
// save-literals is '0' when the literal characters are not part of the value (Text), anything else
// (or nothing) when they are; blank is the character shown in unfilled positions ('_' when missing).
//
// The mask field, character by character:
//   !   directive: optional positions left unfilled show as leading blanks (the value is aligned to
//       the right) instead of trailing ones
//   >   directive: the characters that follow are made upper case (until '<')
//   <   directive: the characters that follow are made lower case (until '>'); "<>" ends case changes
//   \   the next character is a literal
//   L l a letter (required, optional)           A a a letter or a digit (required, optional)
//   C c any character (required, optional)      0 9 a digit (required, optional)
//   #   a digit, '+' or '-' (optional)
//   :   the time separator, /  the date separator (literals taken from FormatSettings)
//   _   a blank literal (a space)
//   anything else: a literal
// Each character that is not a directive is one position of the edit text. The edit text holds every
// position: literals, the blank character where nothing was entered, and the entered characters.
#pragma once

#include <string>
#include <vector>

#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Exceptions.h"

enum TMaskCharType { mcNone, mcLiteral, mcIntlLiteral, mcDirective, mcMask, mcMaskOpt, mcFieldSeparator, mcField };

constexpr char mDirReverse = '!', mDirUpperCase = '>', mDirLowerCase = '<', mDirLiteral = '\\';
constexpr char mMskAlpha = 'L', mMskAlphaOpt = 'l', mMskAlphaNum = 'A', mMskAlphaNumOpt = 'a', mMskAscii = 'C',
               mMskAsciiOpt = 'c', mMskNumeric = '0', mMskNumericOpt = '9', mMskNumSymOpt = '#',
               mMskTimeSeparator = ':', mMskDateSeparator = '/', mMskBlank = '_';
constexpr char MaskFieldSeparator = ';', MaskNoSave = '0', DefaultBlank = '_';

FW_EXCEPTION(EDBEditError, Exception)

// The type of the mask character at MaskOffset (0-based) of the whole edit mask.
TMaskCharType MaskGetCharType(const std::string& EditMask, Integer MaskOffset);
// The offset of the separator that ends the mask field, or -1.
Integer MaskGetFldSeparator(const std::string& EditMask);
// Whether the literals are part of the value (the second field is not '0').
bool MaskGetMaskSave(const std::string& EditMask);
// The blank character (the third field's first character, '_' when missing).
char MaskGetMaskBlank(const std::string& EditMask);
// The character an international literal stands for (':' the time and '/' the date separator).
char MaskIntlLiteralToChar(char IChar);
// Value formatted with the mask: a value without literals (or with them, when the mask saves them)
// laid into the positions, unfilled positions as spaces, letters cased as the mask says.
std::string FormatMaskText(const std::string& EditMask, const std::string& Value);

// One position of a parsed mask.
struct TMaskPosition {
  TMaskCharType Type = mcLiteral;  // mcLiteral (also for intl literals, already translated), mcMask, mcMaskOpt
  char Ch = 0;                     // the literal, or the mask character
  int Case = 0;                    // 0 as typed, 1 upper, 2 lower
};

class TEditMask {
 public:
  explicit TEditMask(const std::string& EditMask = std::string());
  bool Empty() const { return FPositions.empty(); }
  const std::vector<TMaskPosition>& Positions() const { return FPositions; }
  bool Reverse() const { return FReverse; }
  bool SaveLiterals() const { return FSave; }
  char Blank() const { return FBlank; }
  // Whether Ch may stand at a mask position (already cased), and the cased character.
  bool Accepts(size_t Pos, char& Ch) const;
  // Value laid into the positions (see FormatMaskText), unfilled ones as Blank.
  std::string Format(const std::string& Value, char Blank) const;
  // The value of an edit text: the entered characters (and the literals when saved), unfilled
  // positions as spaces, the blanks of the unfilled end (the start when reversed) removed.
  std::string Strip(const std::string& EditText) const;
  // The first required position left blank, or -1.
  Integer FirstMissing(const std::string& EditText) const;

 private:
  std::vector<TMaskPosition> FPositions;
  bool FReverse = false;
  bool FSave = true;
  char FBlank = DefaultBlank;
};

class TCustomMaskEdit : public TCustomEdit {
  FW_CLASS(TCustomMaskEdit, TCustomEdit)
 public:
  explicit TCustomMaskEdit(TComponent* AOwner);

  std::string EditMask() const { return FMaskText; }
  // Setting a mask keeps the value (Text) and re-lays it into the new mask.
  void SetEditMask(const std::string& Value);
  bool IsMasked() const { return !FMask.Empty(); }
  // The window's text with every position (literals and blanks).
  std::string EditText() const { return WindowText(); }
  void SetEditText(const std::string& Value);
  // Raises EDBEditError "Invalid input value.  Use escape key to abandon changes" (after a beep, with
  // the caret at the position) when a required position is blank; nothing when unmasked or unmodified.
  virtual void ValidateEdit();
  // Puts the edit text back as it was when the edit took the focus.
  void Reset();
  // Places the caret on position Pos (selecting the character there, as overwrite typing does).
  void SetCursor(Integer Pos);

  void CMEnter(TMessage& M) override;
  void CMExit(TMessage& M) override;
  void DefaultHandler(TMessage& M) override;

 protected:
  std::string GetText() const override;
  void SetTextBuf(const std::string& V) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;

 private:
  // Blanks the mask positions in [From, To); answers whether anything changed.
  bool BlankRange(Integer From, Integer To);
  // Puts characters at the caret as typing does; answers how many were taken.
  Integer TypeChars(const std::string& Chars);
  Integer NextEditable(Integer Pos) const;  // Pos itself when editable; Size() at the end
  Integer PrevEditable(Integer Pos) const;  // before Pos; -1 when none
  Integer Size() const { return static_cast<Integer>(FMask.Positions().size()); }
  void StoreEditText(const std::string& V, bool User);
  std::string FMaskText;
  TEditMask FMask;
  std::string FOldValue;
  bool FSettingEditText = false;
};

class TMaskEdit : public TCustomMaskEdit {
  FW_CLASS(TMaskEdit, TCustomMaskEdit)
 public:
  explicit TMaskEdit(TComponent* AOwner) : TCustomMaskEdit(AOwner) {}
};
