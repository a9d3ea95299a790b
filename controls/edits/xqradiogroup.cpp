/*
 * Implements a group of radio buttons built from a string list, and a variant of it bound to a
 * database field. Changes to the items pass through UpdateButtons, which matches the number of
 * buttons to the list, and ArrangeButtons, which hands them the group's settings and places them.
 * A click travels from the button through ButtonClick to Click, where the bound group turns the
 * index into a value and marks the record modified; a change in the data comes back through
 * DataChange, SetValue and SetItemIndex. The flags FUpdating, FReading and FInChange keep these
 * two directions from triggering each other.
 */
#include "controls/edits/xqradiogroup.h"

#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "controls/common/xqframe.h"
#include "framework/db/Fields.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/ImgList.h"
#include "framework/rtl/Filer.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The registration happens as a side effect of initialising this constant, before any code asks
// for the published properties.
[[maybe_unused]] const bool gxqradiogroupRegistered = [] {
  TPublisher<TxqRadioGroup>()
      .Object("Items", [](TxqRadioGroup& g) -> TObject* { return g.Items(); })
      .Object("Values", [](TxqRadioGroup& g) -> TObject* { return g.Values(); })
      .Prop("ItemIndex", tkInteger, [](TxqRadioGroup& g) { return Variant(g.ItemIndex()); },
            [](TxqRadioGroup& g, const Variant& v) { g.SetItemIndex(static_cast<Integer>(v.AsInt64())); },
            [](TxqRadioGroup& g) { return g.IsItemIndexStored(); })
      .Prop("Columns", tkInteger, [](TxqRadioGroup& g) { return Variant(g.Columns()); },
            [](TxqRadioGroup& g, const Variant& v) { g.SetColumns(static_cast<Integer>(v.AsInt64())); });
  return true;
}();

// The height of a line of text in Font, measured on the screen.
Integer LineHeight(TFont* Font) {
  HDC dc = GetDC(0);
  SelectObject(dc, Font->Handle());
  TRect r{0, 0, 0, 0};
  DrawText(dc, "0", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  ReleaseDC(0, dc);
  return r.Bottom - r.Top;
}

// Gives the grid the focus and, when it took it, Key as a posted key-down.
void PostKeyToFocusedGrid(TWinControl* Grid, Word Key) {
  if (!Grid->CanFocus()) return;
  Grid->SetFocus();
  if (Grid->Focused() && Grid->HandleAllocated()) PostMessage(Grid->Handle(), WM_KEYDOWN, Key, 0);
}

}  // namespace

// ---- TxqRGWinButtonIndents ----

TxqRGWinButtonIndents::TxqRGWinButtonIndents(TxqCustomRadioGroup* Group) : TxqWinButtonIndents(Group) {}

void TxqRGWinButtonIndents::Refresh() {
  auto* group = static_cast<TxqCustomRadioGroup*>(FOwner);
  // Reaches ArrangeButtons, which copies the changed indents into the buttons.
  group->UpdateButtons();
  if (group->Parent() && group->Parent()->InheritsFrom("TCustomGrid")) group->Parent()->Invalidate();
}

// ---- TGroupButton ----

TGroupButton::TGroupButton(TxqCustomRadioGroup* Group) : TxqRadioButton(Group) {
  // The position in FButtons is the item's index, so a new button joins at the end. It stays
  // hidden until ArrangeButtons has given it a place.
  Group->FButtons.push_back(this);
  SetVisible(false);
  SetEnabled(Group->Enabled());
  OnClick = [Group](TObject* Sender) { Group->ButtonClick(Sender); };
  SetParent(Group);
}

TGroupButton::~TGroupButton() {
  // Removing itself here is what lets the loops that delete FButtons.back() come to an end.
  if (auto* group = dynamic_cast<TxqCustomRadioGroup*>(Owner())) std::erase(group->FButtons, this);
}

TxqCustomRadioGroup* TGroupButton::Group() const { return static_cast<TxqCustomRadioGroup*>(Owner()); }

void TGroupButton::SetChecked(bool Value) {
  // A click checks the button only when the group may change.
  if (Value && !Checked() && !Group()->FUpdating) {
    // CanModify may put the dataset into edit mode, and the events from that can lead back here. A
    // nested attempt to check this button is dropped.
    if (FInClick) return;
    FInClick = true;
    bool allowed;
    try {
      allowed = Group()->CanModify();
    } catch (...) {
      FInClick = false;
      throw;
    }
    FInClick = false;
    if (!allowed) return;
  }
  TxqRadioButton::SetChecked(Value);
}

bool TGroupButton::ShowsCaption() { return Group()->ShowText(); }
TColor TGroupButton::GetCaptionColor() { return Group()->CaptionColor(); }
TColor TGroupButton::GetBackgroundColor() { return Group()->CellColor(); }

Integer TGroupButton::GetCaptionImageIndex() {
  const auto& buttons = Group()->FButtons;
  // The position in the group doubles as image index and item index. A button no longer in the
  // list gets the number of buttons, which is past the last valid index.
  return static_cast<Integer>(std::find(buttons.begin(), buttons.end(), this) - buttons.begin());
}

bool TGroupButton::IsCheckedToPaint() {
  const bool copy = ControlState.Contains(csPaintCopy) || Group()->ControlState.Contains(csPaintCopy);
  auto* bound = dynamic_cast<TxqRadioGroup*>(Group());
  if (copy && bound) {
    TField* f = bound->DataLink()->Field();
    // A copy painted for a grid row must show that row's value, not the state of the live button.
    // With the values Y and N and the field text N, the second button paints as checked whatever
    // Checked() says. Without an active dataset the live state is used.
    if (f && f->DataSet() && f->DataSet()->Active()) return f->Text() == bound->GetRadioItemValue(GetCaptionImageIndex());
  }
  return Checked();
}

void TGroupButton::KeyDown(Word& Key, TShiftState Shift) {
  TxqRadioButton::KeyDown(Key, Shift);
  // The focus sits on a button, so the group sees keys just because they are passed on here. A key
  // set to 0 has been consumed and goes no further.
  if (Key != 0) Group()->KeyDown(Key, Shift);
}

void TGroupButton::KeyPress(char& Key) {
  TxqRadioButton::KeyPress(Key);
  if (Key == 0) return;
  Group()->KeyPress(Key);
  // Backspace and space are swallowed when the group may not change. Asking CanModify can itself
  // switch the dataset to edit mode.
  if ((Key == 8 || Key == ' ') && !Group()->CanModify()) Key = 0;
}

void TGroupButton::CNKeyDown(TMessage& M) {
  const Word key = static_cast<Word>(M.WParam);
  TxqCustomRadioGroup* group = Group();
  const Integer index = GetCaptionImageIndex();
  // In a group with one button both are true, so all four arrow keys leave it.
  const bool first = index == 0, last = index == group->ButtonCount() - 1;
  if (((first && (key == VK_LEFT || key == VK_UP)) || (last && (key == VK_RIGHT || key == VK_DOWN))) &&
      group->Parent() && group->Parent()->InheritsFrom("TxqDBGrid")) {
    // At the end of the group an arrow leaves it for the grid.
    PostKeyToFocusedGrid(group->Parent(), key);
    M.Result = 1;
    return;
  }
  // While Tab is being handled, WMSetFocus must not send the focus back to a button. The flag is
  // cleared on an exception too, or the group would stop forwarding the focus.
  if (key == VK_TAB) group->FTabbing = true;
  try {
    TxqRadioButton::CNKeyDown(M);
  } catch (...) {
    group->FTabbing = false;
    throw;
  }
  group->FTabbing = false;
}

// ---- TxqCustomRadioGroup ----

TxqCustomRadioGroup::TxqCustomRadioGroup(TComponent* AOwner)
    : TxqCustomTransparentGroupBox(AOwner),
      FIndents(std::make_unique<TxqRGWinButtonIndents>(this)),
      FFrame(std::make_unique<TxqEditFrame>(this)),
      FButtonFrame(std::make_unique<TxqEditFrame>(this)),
      FItems(std::make_unique<TStringList>()) {
  SetTabStop(true);
  // The buttons get no frame borders by default; ArrangeButtons copies this frame to them.
  FButtonFrame->SetFocusBorders({});
  FButtonFrame->SetNonFocusBorders({});
  ControlStyle.Include(csSetCaption);
  ControlStyle.Include(csDoubleClicks);
  FItems->OnChange = [this](TObject*) { ItemsChanged(); };
  SetBounds(Left(), Top(), 185, 105);
}

TxqCustomRadioGroup::~TxqCustomRadioGroup() {
  // Detached first so that no late change to the items rebuilds buttons. The buttons are deleted
  // here, while FButtons still exists for them to remove themselves from.
  FItems->OnChange = nullptr;
  while (!FButtons.empty()) delete FButtons.back();
}

TStrings* TxqCustomRadioGroup::Items() const { return FItems.get(); }

void TxqCustomRadioGroup::SetItems(TStrings* Value) { FItems->Assign(Value); }

void TxqCustomRadioGroup::ItemsChanged() {
  if (FReading) return;
  // Keeps the index inside the shortened list: with index 4 and three items left it becomes 2, and
  // with no items it becomes -1.
  if (FItemIndex >= FItems->Count()) FItemIndex = FItems->Count() - 1;
  UpdateButtons();
}

void TxqCustomRadioGroup::SetItemIndex(Integer Value) {
  if (FReading) {
    // While the component is being read the buttons may not exist yet, so the value is stored
    // unchecked and ReadState brings it into range later.
    FItemIndex = Value;
    return;
  }
  // With three buttons, 7 becomes 2 and -5 becomes -1, which stands for no selection. With no
  // buttons the range is just -1.
  Value = std::clamp(Value, Integer{-1}, ButtonCount() - 1);
  if (Value == FItemIndex) return;
  // With FUpdating set, the buttons skip the CanModify question and ButtonClick ignores them, so a
  // change from code is not taken for a user's click.
  FUpdating = true;
  if (FItemIndex >= 0 && FItemIndex < ButtonCount()) Buttons(FItemIndex)->SetChecked(false);
  FItemIndex = Value;
  if (FItemIndex >= 0) Buttons(FItemIndex)->SetChecked(true);
  FUpdating = false;
}

void TxqCustomRadioGroup::SetColumns(Integer Value) {
  // The lower limit matters most, because ArrangeButtons divides by the number of columns.
  Value = std::clamp(Value, Integer{1}, Integer{16});
  if (Value == FColumns) return;
  FColumns = Value;
  ArrangeButtons();
  Invalidate();
}

void TxqCustomRadioGroup::SetShowBorder(bool Value) {
  FShowBorder = Value;
  ArrangeButtons();
  Invalidate();
}

void TxqCustomRadioGroup::SetShowGroupCaption(bool Value) {
  FShowGroupCaption = Value;
  ArrangeButtons();
  Invalidate();
}

void TxqCustomRadioGroup::SetImages(TCustomImageList* Value) {
  FImages = Value;
  if (Value) Value->FreeNotification(this);
  UpdateButtons();
}

void TxqCustomRadioGroup::SetGlyphImages(TCustomImageList* Value) {
  FGlyphImages = Value;
  if (Value) Value->FreeNotification(this);
  UpdateButtons();
}

void TxqCustomRadioGroup::SetShowText(bool Value) {
  FShowText = Value;
  Invalidate();
  // The text does not affect the layout, so a repaint is enough. The buttons are separate windows
  // and have to be invalidated one by one.
  for (TGroupButton* b : FButtons) b->Invalidate();
}

void TxqCustomRadioGroup::SetWordWrap(bool Value) {
  FWordWrap = Value;
  ArrangeButtons();
}

void TxqCustomRadioGroup::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  ArrangeButtons();
}

void TxqCustomRadioGroup::SetNoSpacing(bool Value) {
  FNoSpacing = Value;
  ArrangeButtons();
}

void TxqCustomRadioGroup::Notification(TComponent* AComponent, TOperation Operation) {
  TxqCustomTransparentGroupBox::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FImages) FImages = nullptr;
  if (AComponent == FGlyphImages) FGlyphImages = nullptr;
}

void TxqCustomRadioGroup::DoCreateRadioButton(TxqRadioButton* Button) {
  // Called by ArrangeButtons for each button on every new layout, not just after creation. A
  // handler must therefore bear being run repeatedly for the same button.
  if (OnCreateRadioButton) OnCreateRadioButton(this, Button);
}

bool TxqCustomRadioGroup::IsBorderShown() {
  // Inside a grid the cell takes the place of the border, so it is left out whatever ShowBorder
  // says.
  return FShowBorder && !(Parent() && Parent()->InheritsFrom("TCustomGrid"));
}

bool TxqCustomRadioGroup::IsTransparent() {
  return TxqCustomTransparentGroupBox::IsTransparent() || (FFrame->Enabled() && FFrame->Transparent() && !FFocused);
}

void TxqCustomRadioGroup::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // The buttons are not written out with the form, since UpdateButtons creates them again from
    // the items.
    if (dynamic_cast<TxqCustomRadioButton*>(c)) break;
    if (c->Owner() == Root) Proc(c);
  }
}

void TxqCustomRadioGroup::ReadState(TReader* Reader) {
  // The item index arrives before or after the items; the buttons follow once all is read.
  FReading = true;
  try {
    Reader->ReadComponentData(this);
  } catch (...) {
    // A failed read still leaves buttons that match the items read so far, and then the error goes
    // on to the caller.
    FReading = false;
    FItemIndex = std::clamp(FItemIndex, Integer{-1}, FItems->Count() - 1);
    UpdateButtons();
    throw;
  }
  FReading = false;
  // A stored index past the items selects nothing rather than a button that is not there.
  FItemIndex = std::clamp(FItemIndex, Integer{-1}, FItems->Count() - 1);
  UpdateButtons();
}

void TxqCustomRadioGroup::Loaded() {
  TxqCustomTransparentGroupBox::Loaded();
  UpdateButtons();
}

void TxqCustomRadioGroup::SetParent(TWinControl* AParent) {
  TxqCustomTransparentGroupBox::SetParent(AParent);
  if (AParent) ArrangeButtons();
}

void TxqCustomRadioGroup::WMSize(TMessage& M) {
  TxqCustomTransparentGroupBox::WMSize(M);
  ArrangeButtons();
}

void TxqCustomRadioGroup::CMFontChanged(TMessage& M) {
  TxqCustomTransparentGroupBox::CMFontChanged(M);
  ArrangeButtons();
}

void TxqCustomRadioGroup::CMBiDiModeChanged(TMessage& M) {
  TxqCustomTransparentGroupBox::CMBiDiModeChanged(M);
  ArrangeButtons();
}

// Buttons are added and removed at the end, so the remaining ones keep their index, and a button's
// state is set anew from FItemIndex. The layout comes last because it needs the final number of
// buttons.
void TxqCustomRadioGroup::UpdateButtons() {
  while (ButtonCount() < FItems->Count()) new TGroupButton(this);
  while (ButtonCount() > FItems->Count()) delete FButtons.back();
  FUpdating = true;
  for (Integer i = 0; i < ButtonCount(); ++i) {
    Buttons(i)->SetCaption(FItems->Strings(i));
    Buttons(i)->SetChecked(i == FItemIndex);
  }
  FUpdating = false;
  ArrangeButtons();
  Invalidate();
}

void TxqCustomRadioGroup::ArrangeButtons() {
  if (FReading || FButtons.empty()) return;
  const Integer count = ButtonCount();
  // Rounds up so that the last column takes the shortfall: seven items in three columns give (7 +
  // 2) / 3 = 3 rows, filled 3, 3 and 1.
  const Integer perColumn = (count + FColumns - 1) / FColumns;
  const bool border = IsBorderShown();
  Integer w = Width() - (border ? 7 : 0) - (FButtonFrame->Enabled() ? 0 : 4);
  Integer buttonWidth;
  if (FNoSpacing) {
    if (FFrame->Enabled()) w -= 2;
    buttonWidth = w / FColumns;
  } else {
    // With a border, both frames disabled and a width of 185, w is 185 - 7 - 4 = 174. Three
    // columns then get 173 / 3 - 1 = 56 each.
    buttonWidth = (w - 1) / FColumns - 1 - (FFrame->Enabled() ? 2 : 0);
  }
  const Integer textHeight = LineHeight(Font());
  Integer h, topMargin;
  if (border && FShowGroupCaption) {
    // The pixels left over by the division are split above and below the rows. At height 105, text
    // height 13 and four rows, h is 87, the remainder 3 adds 1 to the margin, and rows 21 high
    // start at 15.
    h = Height() - textHeight - 5;
    topMargin = (h % perColumn) / 2 + textHeight + 1;
  } else if (border) {
    h = Height() - 5;
    topMargin = (h % perColumn) / 2 + 2;
  } else {
    h = (FNoSpacing ? Height() : Height() - 3) - (FFrame->Enabled() ? 2 : 0);
    topMargin = 2;
  }
  const Integer buttonHeight = h / perColumn;
  const bool inGrid = Parent() && Parent()->InheritsFrom("TCustomGrid");
  const bool transparent = Transparent();
  // The buttons move in one batch: the group repaints once, not once per button.
  HDWP batch = BeginDeferWindowPos(count);
  try {
    for (Integer i = 0; i < count; ++i) {
      TGroupButton* b = Buttons(i);
      // The shared settings are copied first, since the lines below then switch parts of the frame
      // on for grids and transparent groups. The button's own transparency depends on its frame
      // being in effect.
      b->Frame()->AssignFrame(FButtonFrame.get(), true);
      b->SetWordWrap(FWordWrap);
      b->Alignment = FAlignment;
      if (inGrid || transparent) b->Frame()->SetEnabled(true);
      if (transparent) b->Frame()->SetTransparent(true);
      if (TransparentActiveItem && transparent) b->AlwaysTransparent = true;
      b->SetImages(FImages);
      b->ShowFocusRect = ShowFocusRect;
      b->SetGlyphImages(FGlyphImages);
      b->Indents()->Assign(FIndents.get());
      // Runs after the group's settings have been applied, so a handler can override them, and
      // before the button is placed.
      DoCreateRadioButton(b);
      const Integer column = i / perColumn, row = i % perColumn;
      Integer x = column * buttonWidth + 9;
      if (!border && b->Frame()->Enabled()) x += 1;
      if (FButtonFrame->Enabled()) x -= 4;
      if (!border) x -= 4;
      // Mirrors the position for right-to-left reading: with a client width of 185 and buttons 56
      // wide, x 9 becomes 120.
      if (BiDiMode() == bdRightToLeft) x = ClientWidth() - x - buttonWidth;
      // Without spacing the last column absorbs the rounding: 175 pixels in three columns give 58,
      // 58 and 59. The last row of a column does the same with the height.
      const Integer width = FNoSpacing && column == FColumns - 1 ? w - (FColumns - 1) * buttonWidth : buttonWidth;
      // The last column may be shorter than the others. With seven items at three per column,
      // column 2 gives 7 - 6 - 1 = 0, so its first row is also its last.
      const Integer lastInColumn = std::min(count, (column + 1) * perColumn) - column * perColumn - 1;
      const Integer height = FNoSpacing && row == lastInColumn ? h - (perColumn - 1) * buttonHeight : buttonHeight;
      const Integer y = row * buttonHeight + topMargin;
      // A button without a window cannot join the batch and takes its bounds directly.
      if (b->HandleAllocated())
        DeferWindowPos(batch, b->Handle(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      else
        b->SetBounds(x, y, width, height);
      b->SetVisible(true);
    }
  } catch (...) {
    // The batch is closed before the error is passed on, so that its handle is not left open.
    EndDeferWindowPos(batch);
    throw;
  }
  EndDeferWindowPos(batch);
}

void TxqCustomRadioGroup::ButtonClick(TObject* Sender) {
  if (FUpdating) return;
  const auto it = std::find(FButtons.begin(), FButtons.end(), Sender);
  if (it == FButtons.end()) return;
  // Set directly, as the button is already checked. It has to come before Click, which the bound
  // group uses to read the new index.
  FItemIndex = static_cast<Integer>(it - FButtons.begin());
  Changed();
  Click();
  if (Transparent()) Invalidate();
}

void TxqCustomRadioGroup::WMPaint(TMessage& M) {
  HDC dc = reinterpret_cast<HDC>(M.WParam);
  // A grid painting a copy of the group has put the row's text colour into the DC. It is kept for
  // the buttons' captions; in an ordinary paint clNone leaves them their own colour.
  FCaptionColor = dc && IsPaintCopyInGrid(this) ? static_cast<TColor>(GetTextColor(dc)) : clNone;
  TxqCustomTransparentGroupBox::WMPaint(M);
}

void TxqCustomRadioGroup::WMEraseBkgnd(TMessage& M) {
  // The erase is skipped when PaintGroup is about to fill the area with the unfocused colour, as
  // doing both would flicker.
  if (!FFrame->Enabled() || FFrame->NonFocusColor == clNone || FFocused) {
    TxqCustomTransparentGroupBox::WMEraseBkgnd(M);
    return;
  }
  M.Result = 1;
}

void TxqCustomRadioGroup::Paint() { PaintGroup(); }

void TxqCustomRadioGroup::PaintGroup() {
  TCanvas* canvas = Canvas();
  const TRect client = ClientRect();
  if (FFrame->Enabled() && !IsTransparent() && !FFocused && FFrame->NonFocusColor != clNone) {
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(FFrame->NonFocusColor);
    canvas->FillRect(client);
  } else if (!IsTransparent() && FCellColor == clNone) {
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    canvas->FillRect(client);
  }
  if (IsBorderShown()) {
    canvas->Font()->Assign(Font());
    const std::string caption = FShowGroupCaption ? Caption() : std::string();
    // The top line runs through the middle of the caption: a text height of 13 puts it at 6 - 1 =
    // 5. With the caption switched off, the 2 puts it at 0.
    const Integer ch = FShowGroupCaption ? canvas->TextHeight("0") : 2;
    const Integer top = ch / 2 - 1;
    const Integer right = Width() - 1, bottom = Height() - 1;
    const Integer captionWidth = caption.empty() ? 0 : canvas->TextWidth(caption);
    const bool rtl = BiDiMode() == bdRightToLeft;
    // The outline leaves a gap for the caption: a caption 40 wide leaves x 8 to 48 open, or starts
    // at 137 in a right-to-left group 185 wide. Without a caption both ends meet at 8 and the
    // outline closes.
    const Integer gapLeft = caption.empty() ? 8 : rtl ? Width() - 8 - captionWidth : 8;
    const Integer gapRight = caption.empty() ? 8 : gapLeft + captionWidth;
    auto line = [&](Integer dx, Integer dy, TColor color) {
      canvas->Pen()->SetColor(color);
      canvas->Polyline({TPoint{gapLeft + dx, top + dy}, TPoint{dx, top + dy}, TPoint{dx, bottom - 1 + dy},
                        TPoint{right - 1 + dx, bottom - 1 + dy}, TPoint{right - 1 + dx, top + dy},
                        TPoint{gapRight + dx, top + dy}});
    };
    // The light outline is drawn one pixel down and right and the dark one over it, which gives
    // the etched look.
    if (Ctl3D) {
      line(1, 1, clBtnHighlight);
      line(0, 0, clBtnShadow);
    } else {
      line(0, 0, clWindowFrame);
    }
    if (!caption.empty()) {
      canvas->Brush()->SetStyle(bsClear);
      canvas->TextOut(gapLeft, 0, caption);
      canvas->Brush()->SetStyle(bsSolid);
    }
  } else if (FFrame->Enabled()) {
    DrawEditFrame(this, FFrame.get(), canvas, FFocused);
  }
}

void TxqCustomRadioGroup::WMSetFocus(TMessage& M) {
  TxqCustomTransparentGroupBox::WMSetFocus(M);
  if (FTabbing || FButtons.empty()) return;
  // The focus belongs on a button: the selected one, or the first when nothing is selected. This
  // relies on FItemIndex staying below the number of buttons.
  TGroupButton* target = FItemIndex >= 0 ? Buttons(FItemIndex) : Buttons(0);
  if (target->CanFocus()) target->SetFocus();
}

void TxqCustomRadioGroup::CMEnter(TMessage& M) {
  // Set before the inherited call so that transparency and background are already judged by the
  // new state.
  FFocused = true;
  TxqCustomTransparentGroupBox::CMEnter(M);
  if (FFrame->Enabled()) Invalidate();
}

void TxqCustomRadioGroup::CMExit(TMessage& M) {
  FFocused = false;
  TxqCustomTransparentGroupBox::CMExit(M);
  if (FFrame->Enabled()) Invalidate();
}

void TxqCustomRadioGroup::KeyDown(Word& Key, TShiftState Shift) {
  TxqCustomTransparentGroupBox::KeyDown(Key, Shift);
  TWinControl* parent = Parent();
  if (!parent) return;
  // Enter hands the focus to any kind of parent, F2 just to a data grid. Key is left as it is, so
  // the caller still sees it.
  if (Key == VK_RETURN || (Key == VK_F2 && parent->InheritsFrom("TxqDBGrid"))) {
    if (parent->CanFocus()) parent->SetFocus();
  }
}

// ---- TxqRadioGroup ----

TxqRadioGroup::TxqRadioGroup(TComponent* AOwner)
    : TxqCustomRadioGroup(AOwner),
      FDataLink(std::make_unique<TFieldDataLink>()),
      FValues(std::make_unique<TStringList>()) {
  FDataLink->Control = this;
  FDataLink->OnDataChange = [this](TObject*) { DataChange(); };
  FDataLink->OnUpdateData = [this](TObject*) { UpdateData(); };
}

TxqRadioGroup::~TxqRadioGroup() {
  // The callbacks point into this object, so they are detached before the link goes. Notification
  // checks for the null link that remains.
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
  FDataLink.reset();
}

TDataSource* TxqRadioGroup::DataSource() const { return FDataLink->DataSource(); }

void TxqRadioGroup::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  if (Value) Value->FreeNotification(this);
}

std::string TxqRadioGroup::DataField() const { return FDataLink->FieldName(); }
void TxqRadioGroup::SetDataField(const std::string& Value) { FDataLink->SetFieldName(Value); }
bool TxqRadioGroup::ReadOnly() const { return FDataLink->ReadOnly(); }
void TxqRadioGroup::SetReadOnly(bool Value) { FDataLink->SetReadOnly(Value); }
TStrings* TxqRadioGroup::Values() const { return FValues.get(); }

void TxqRadioGroup::SetValues(TStrings* Value) {
  FValues->Assign(Value);
  DataChange();
}

void TxqRadioGroup::SetItems(TStrings* Value) {
  TxqCustomRadioGroup::SetItems(Value);
  DataChange();
}

void TxqRadioGroup::Notification(TComponent* AComponent, TOperation Operation) {
  TxqCustomRadioGroup::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == DataSource()) SetDataSource(nullptr);
}

std::string TxqRadioGroup::GetRadioItemValue(Integer Index) {
  // An empty or absent value falls back to the item's text. With the items Red, Green, Blue and
  // the values R and an empty one, the results are R, Green and Blue; an index outside the items
  // gives an empty string.
  if (Index >= 0 && Index < FValues->Count() && !FValues->Strings(Index).empty()) return FValues->Strings(Index);
  if (Index >= 0 && Index < Items()->Count()) return Items()->Strings(Index);
  return std::string();
}

std::string TxqRadioGroup::GetRadioDisplayText(const std::string& Value) {
  for (Integer i = 0; i < Items()->Count(); ++i)
    if (GetRadioItemValue(i) == Value) return i < ButtonCount() ? Buttons(i)->Caption() : Items()->Strings(i);
  return std::string();
}

bool TxqRadioGroup::IsItemIndexStored() { return DataSource() != nullptr; }

bool TxqRadioGroup::CanModify() {
  if (ReadOnly()) return false;
  // A question with a side effect: with a dataset attached, the answer comes from trying to switch
  // it to edit mode. An unbound group may change unless it is read-only.
  return !FDataLink->DataSet() || FDataLink->Edit();
}

void TxqRadioGroup::SetValue(const std::string& Value) {
  if (Value == FValue) return;
  // Mutes Click while the buttons follow the value, so that data arriving from the field does not
  // mark the record as modified.
  FInChange = true;
  // A value that matches no item leaves -1 and unchecks the buttons, but it is still stored in
  // FValue. Among items with equal values the first is chosen.
  Integer index = -1;
  for (Integer i = 0; i < ButtonCount() && index < 0; ++i)
    if (GetRadioItemValue(i) == Value) index = i;
  try {
    SetItemIndex(index);
  } catch (...) {
    FInChange = false;
    throw;
  }
  // Stored after the buttons have followed, so a failure above leaves the old value and the same
  // value can be tried again.
  FValue = Value;
  FInChange = false;
  Change();
}

void TxqRadioGroup::Change() {
  if (OnChange) OnChange(this);
}

void TxqRadioGroup::DataChange() {
  TField* f = FDataLink->Field();
  SetValue(f ? f->Text() : std::string());
}

void TxqRadioGroup::UpdateData() {
  // Writes the stored value and not the selected item's, so a field text that matches no item is
  // not lost on an update.
  if (TField* f = FDataLink->Field()) f->SetText(FValue);
}

void TxqRadioGroup::Click() {
  if (FInChange) return;
  TxqCustomRadioGroup::Click();
  // The button is already selected, so this mainly records the value and fires the change event.
  // Modified follows, so the link is told once FValue is up to date.
  if (ItemIndex() >= 0) SetValue(GetRadioItemValue(ItemIndex()));
  if (FDataLink->Editing()) FDataLink->Modified();
}

void TxqRadioGroup::KeyPress(char& Key) {
  TxqCustomRadioGroup::KeyPress(Key);
  switch (Key) {
    case 8:
    // Keys arrive here from the focused button. Backspace and space ask for edit mode, and Escape
    // (27) discards the change by resetting the link.
    case ' ': FDataLink->Edit(); break;
    case 27: FDataLink->Reset(); break;
    default: break;
  }
}

void TxqRadioGroup::CMExit(TMessage& M) {
  try {
    // Writes a pending change while the group can still refuse to be left. If it fails, the
    // inherited handler is not reached and FFocused stays true, in line with the focus going back.
    FDataLink->UpdateRecord();
  } catch (...) {
    // The record keeps its error: the focus goes back to the selected button.
    if (ButtonCount() > 0) {
      TGroupButton* target = ItemIndex() >= 0 ? Buttons(ItemIndex()) : Buttons(0);
      if (target->CanFocus()) target->SetFocus();
    }
    throw;
  }
  TxqCustomRadioGroup::CMExit(M);
}

// The group keeps ownership of the link; the caller gets a plain pointer that lasts as long as the
// group.
void TxqRadioGroup::CMGetDataLink(TMessage& M) { M.Result = reinterpret_cast<LRESULT>(FDataLink.get()); }

void TxqRadioGroup::Paint() {
  // Cleared on every paint, because PaintGroup and the buttons take any other value as the
  // background already in place.
  FCellColor = clNone;
  TWinControl* parent = Parent();
  const bool copy = ControlState.Contains(csPaintCopy);
  if (parent && parent->InheritsFrom("TCustomGrid") && parent->Focused() && !copy) {
    TCanvas* canvas = Canvas();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(Color());
    const bool highlighted = parent->InheritsFrom("TxqDBGrid");
    if (highlighted) {
      canvas->Brush()->SetColor(clHighlight);
      canvas->Font()->SetColor(clHighlightText);
      // Lets the grid adjust the highlight colours for this field's cell, starting from those just
      // set.
      if (auto* grid = dynamic_cast<TxqCustomDBGrid*>(parent); grid && FDataLink->Field())
        grid->CalcCellColors(FDataLink->Field(), TGridDrawState{}, canvas->Brush(), canvas->Font(), true);
    }
    canvas->FillRect(ClientRect());
    // Read after the grid's adjustment and before the brush is reused for the frame below. The
    // buttons fill their background with it, so they blend into the cell.
    FCellColor = canvas->Brush()->Color();
    if (highlighted) {
      canvas->Brush()->SetColor(clHighlight);
      canvas->FrameRect(ClientRect());
      canvas->Font()->SetColor(clHighlightText);
      canvas->DrawFocusRect(ClientRect());
    }
  }
  TxqCustomRadioGroup::Paint();
}
