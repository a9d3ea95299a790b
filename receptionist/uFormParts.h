// Small builders for the controls the receptionist's dialogs place: each makes the control owned by
// the form, named, on its parent and at its place.
#pragma once

#include <string>

#include "framework/gui/Buttons.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"

namespace receptionist {

TLabel* NewLabel(TForm* Form, TWinControl* Parent, const std::string& Name, const std::string& Caption,
                 Integer Left, Integer Top, Integer Width = 0, Integer Height = 16);
TEdit* NewEdit(TForm* Form, TWinControl* Parent, const std::string& Name, Integer Left, Integer Top, Integer Width,
               Integer MaxLength, TEditCharCase CharCase = ecNormal);
TBitBtn* NewBitBtn(TForm* Form, TWinControl* Parent, const std::string& Name, const std::string& Caption,
                   Integer Left, Integer Top, Integer Width = 110, Integer Height = 30);
// A font of the given face, height in pixels (negative) and boldness.
void SetFormFont(TControl* Control, const std::string& Face, Integer Height, bool Bold);

}  // namespace receptionist
