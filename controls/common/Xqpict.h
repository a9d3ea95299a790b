// Picture masks: a small pattern language that restricts what may be typed into a field.
//
//   #  a digit            ?  a letter (A-Z, a-z, codes above 128)
//   &  a letter, upper-cased     ~  a letter, lower-cased
//   !  any character, upper-cased   @  any character
//   ;  the next picture character is a literal
//   *N element   the element exactly N times;   * element   any number of times
//   [ ... ] an optional group;   { ... } a group;   ,  separates alternatives (the first match wins)
//   anything else: a literal, matched ignoring ASCII case and stored as the picture has it
//
// A validator matches a text against its picture, converts the characters it accepts, tells
// whether the text is complete, incomplete, empty or wrong, and can append the literals that must
// come next (auto-fill).
#pragma once

#include <string>

#include "framework/rtl/Object.h"
#include "framework/rtl/Types.h"

enum TxqPicResult {
  picComplete,
  picIncomplete,
  picEmpty,
  picError,
  picSyntax,
  // Complete so far, but more input may still match.
  picAmbiguous,
  // Incomplete, and auto-fill must not run.
  picIncompleteNoFill
};

class TxqPictureValidator : public TObject {
  FW_CLASS(TxqPictureValidator, TObject)
 public:
  TxqPictureValidator(const std::string& Picture, bool AutoFill);

  // 0 when the picture passed the syntax check, 1 when it did not.
  Word Status = 0;
  // Bit 0: auto-fill.
  Word Options = 0;
  const std::string& PictureText() const { return FPicture; }

  // True unless the text is wrong for the picture (with auto-fill when the option is set and not
  // suppressed). A picture with a syntax error accepts anything.
  virtual bool IsValidInput(std::string& S, bool SuppressFill);
  // True when the text is complete or empty.
  virtual bool IsValid(const std::string& S);
  // Matches Input, converting accepted characters in place and, with AutoFill, appending the
  // literals that must follow. Answers complete, incomplete, empty, error or syntax.
  virtual TxqPicResult Picture(std::string& Input, bool AutoFill);

 private:
  bool SyntaxCheck() const;
  char PicAt(Integer K) const;
  Integer GroupEnd(Integer K, Integer Term) const;
  bool SkipToComma(Integer Term);
  Integer SkipRemainingAlternatives(Integer K, Integer Term) const;
  bool AllSkippable(Integer K, Integer Term) const;
  TxqPicResult Match(Integer Term);
  TxqPicResult Scan(Integer Term);
  TxqPicResult Iteration(Integer Term);
  TxqPicResult Group(Integer Term);
  TxqPicResult CheckComplete(TxqPicResult R, Integer Term);

  std::string FPicture;
  // Matching state: picture position, text position (both 1-based), the text, and the
  // trailing-space flag of the Match call in progress.
  Integer I = 0;
  Integer J = 0;
  std::string* FInput = nullptr;
  bool FTrailingSpace = false;
};
