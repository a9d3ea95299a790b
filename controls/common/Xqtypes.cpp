/*
 * Connects the grid and lookup combo to edit controls through interfaces found by dynamic_cast and
 * through a table of creator functions. A control lacking the interface, or an empty table entry,
 * leads to a plain default instead of an error. It also publishes the form position's fields by
 * name when the program starts.
 */
#include "controls/common/Xqtypes.h"

#include "framework/gui/Controls.h"
#include "framework/rtl/TypInfo.h"

namespace {

const bool registered = [] {
  TPublisher<TxqFormPosition>()
      .Field("Left", &TxqFormPosition::Left)
      .Field("Top", &TxqFormPosition::Top)
      .Field("Width", &TxqFormPosition::Width)
      .Field("Height", &TxqFormPosition::Height);
  return true;
}();

}  // namespace

void SetButtonExpanded(TControl* Button, bool Expand) {
  auto* button = dynamic_cast<IxqExpandButton*>(Button);
  // Toggle only flips the state, so a button already in the wanted state must be left alone.
  if (!button || button->Expanded() == Expand) return;
  if (Expand) {
    TWinControl* parent = Button->Parent();
    // The cell control is moved before Toggle, so the button is in place when the detail opens.
    if (parent && parent->InheritsFrom("TxqDBGrid"))
      if (auto* host = dynamic_cast<IxqCellControlHost*>(parent)) host->PositionCellControl();
  }
  button->Toggle();
}

bool IsButtonExpanded(TControl* Button) {
  auto* button = dynamic_cast<IxqExpandButton*>(Button);
  return button && button->Expanded();
}

std::string GetRadioItemValue(TControl* RadioGroup, Integer Index) {
  auto* items = dynamic_cast<IxqRadioItems*>(RadioGroup);
  return items ? items->GetRadioItemValue(Index) : std::string();
}

std::string GetRadioDisplayText(TControl* RadioGroup, const std::string& Value) {
  auto* items = dynamic_cast<IxqRadioItems*>(RadioGroup);
  return items ? items->GetRadioDisplayText(Value) : std::string();
}

TxqEditControlFactories& EditControlFactories() {
  // Built on first use, so it is ready even when called during another unit's static
  // initialisation.
  static TxqEditControlFactories factories;
  return factories;
}

IxqPictureSettings* CreatePictureSettings(TComponent* Edit) {
  // A creator may answer null, as for the lookup combo; plain settings are then made, so the
  // result is not null.
  if (const auto& create = EditControlFactories().CreatePicture)
    if (IxqPictureSettings* p = create(Edit)) return p;
  return new TxqPlainPictureSettings;
}

TWinControl* CreateCellDateTimePicker(TComponent* Owner) {
  const auto& create = EditControlFactories().CreateDateTimePicker;
  return create ? create(Owner) : nullptr;
}

TWinControl* CreateCellRichEdit(TComponent* Owner) {
  const auto& create = EditControlFactories().CreateRichEdit;
  return create ? create(Owner) : nullptr;
}
