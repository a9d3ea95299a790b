/*
 * Creates labels, edits and bit buttons with new and returns them for further setting up; the form
 * passed as owner frees them along with itself, so the caller needs no delete.
 */
#include "receptionist/uFormParts.h"

namespace receptionist {

TLabel* NewLabel(TForm* Form, TWinControl* Parent, const std::string& Name, const std::string& Caption,
                 Integer Left, Integer Top, Integer Width, Integer Height) {
  auto* L = new TLabel(Form);
  L->SetName(Name);
  L->SetParent(Parent);
  L->SetCaption(Caption);
  // A width of 0, the default, leaves the label to size itself and Height goes unused. With a
  // positive width AutoSize goes off first, or the caption would decide the size instead of the
  // bounds.
  if (Width > 0) {
    L->SetAutoSize(false);
    L->SetBounds(Left, Top, Width, Height);
  } else {
    L->SetLeft(Left);
    L->SetTop(Top);
  }
  return L;
}

TEdit* NewEdit(TForm* Form, TWinControl* Parent, const std::string& Name, Integer Left, Integer Top, Integer Width,
               Integer MaxLength, TEditCharCase CharCase) {
  auto* E = new TEdit(Form);
  E->SetName(Name);
  E->SetParent(Parent);
  E->SetBounds(Left, Top, Width, 21);
  E->MaxLength = MaxLength;
  E->CharCase = CharCase;
  // The edit starts empty, whatever text the steps above left in it.
  E->SetText("");
  return E;
}

TBitBtn* NewBitBtn(TForm* Form, TWinControl* Parent, const std::string& Name, const std::string& Caption,
                   Integer Left, Integer Top, Integer Width, Integer Height) {
  auto* B = new TBitBtn(Form);
  B->SetName(Name);
  B->SetParent(Parent);
  B->SetBounds(Left, Top, Width, Height);
  B->SetCaption(Caption);
  return B;
}

void SetFormFont(TControl* Control, const std::string& Face, Integer Height, bool Bold) {
  TFont F;
  F.SetName(Face);
  F.SetHeight(Height);
  if (Bold) F.SetStyle(TFontStyles{fsBold});
  Control->SetFont(&F);
}

}  // namespace receptionist
