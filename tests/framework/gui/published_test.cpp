/*
 * Checks that control properties can be read and written by name through the run-time type
 * functions. A table of object, property and expected ordinal is read back first; then writes by
 * name are confirmed through the ordinary getters.
 */
#include "GuiTestSupport.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/TypInfo.h"

namespace {

using PublishedTest = GuiTest;

// Code that handles any control reads these by name ("does it have a BorderStyle, and is it bsNone?").
TEST_F(PublishedTest, ControlsAnswerTheirPropertiesByName) {
  auto* f = new TForm(Application);
  auto* edit = new TEdit(f);
  auto* memo = new TMemo(f);
  auto* label = new TLabel(f);
  auto* speed = new TSpeedButton(f);
  edit->SetBorderStyle(bsNone);
  memo->ScrollBars = ssVertical;
  memo->WantReturns = false;
  label->SetTransparent(true);
  speed->SetFlat(true);

  // Names are matched without regard to case, as the "borderstyle" row shows. Enumerations and
  // booleans both come back as Int64, so one table serves them all.
  struct TCase {
    TObject* Obj;
    const char* Prop;
    Int64 Value;
  } cases[] = {{edit, "BorderStyle", bsNone},   {edit, "borderstyle", bsNone}, {memo, "ScrollBars", ssVertical},
               {memo, "WantReturns", 0},        {memo, "AutoSize", 1},         {label, "Transparent", 1},
               {label, "AutoSize", 1},          {speed, "Flat", 1},            {f, "BorderStyle", bsSizeable},
               {edit, "Modified", 0},           {edit, "TabStop", 1},          {label, "Visible", 1}};
  for (const TCase& c : cases) EXPECT_EQ(GetOrdProp(c.Obj, c.Prop), c.Value) << c.Prop;
  EXPECT_FALSE(IsPublishedProp(label, "BorderStyle"));
  EXPECT_FALSE(IsPublishedProp(speed, "WantReturns"));
  // An unknown name raises instead of answering 0; IsPublishedProp above asks without raising.
  EXPECT_THROW(GetOrdProp(label, "DataField"), EPropertyError);

  SetOrdProp(edit, "Modified", 1);
  EXPECT_TRUE(edit->Modified());
  SetStrProp(edit, "Text", "abc");
  EXPECT_EQ(edit->Text(), "abc");
  SetOrdProp(speed, "Flat", 0);
  EXPECT_FALSE(speed->Flat());
  EXPECT_EQ(GetObjectProp(edit, "Font"), edit->Font());
}

}  // namespace
