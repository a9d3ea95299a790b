/*
 * Publishes the text groups and switches under the names that stored forms use, and keeps the one
 * instance shared by the library. Publication runs in a static initializer, before main.
 * LibraryIntl() makes the shared instance on first use and the destructor forgets it, so a later
 * call can start again. A form's instance pushes its content there through CopyToGlobal, from
 * SetConnected and again from Loaded. CreateDialogButton and GetFilterMemoSize read the shared
 * instance at each call, while DoValidationError uses the handler of the object it is called on.
 */
#include "controls/common/Xqintl.h"

#include <memory>

#include "framework/gui/Buttons.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/StdCtrls.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/TypInfo.h"

namespace {

// Does not own what it points to: the owner is Application or GUnownedIntl, and the destructor
// resets this pointer whichever of them it was.
TxqIntl* GLibraryIntl = nullptr;
// Holds the global instance while no application exists to own it.
std::unique_ptr<TxqIntl> GUnownedIntl;

// Needs a local alias Cls at the place of use. An entry such as X(FirstHint, ...) becomes
// .Field("FirstHint", &Cls::FirstHint); the default text is dropped, since the member initializer
// already sets it.
#define XQ_PUBLISH_TEXT(Name, Default) .Field(#Name, &Cls::Name)

template <class Cls>
TPublisher<Cls> Publish() {
  return TPublisher<Cls>();
}

const bool registered = [] {
  {
    using Cls = TxqUserMessagesIntl;
    Publish<Cls>() XQ_USER_MESSAGES_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqDBNavigatorIntlHints;
    Publish<Cls>() XQ_NAVIGATOR_HINTS_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqDBNavigatorIntl;
    Publish<Cls>()
        .Field("ConfirmDeleteMessage", &Cls::ConfirmDeleteMessage)
        .Object("Hints", [](Cls& o) -> TObject* { return &o.Hints; });
  }
  {
    using Cls = TxqSearchDialogIntl;
    Publish<Cls>() XQ_SEARCH_DIALOG_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqMonthCalendarIntl;
    Publish<Cls>() XQ_MONTH_CALENDAR_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqADOIntl;
    Publish<Cls>().Field("UseLocateWhenFindingValue", &Cls::UseLocateWhenFindingValue);
  }
  {
    using Cls = TxqLocateDialogIntl;
    Publish<Cls>() XQ_LOCATE_DIALOG_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqFilterDialogIntl;
    Publish<Cls>() XQ_FILTER_DIALOG_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqRichEditMenuLabels;
    Publish<Cls>() XQ_RICH_EDIT_MENU_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqRichEditPopupMenuLabels;
    Publish<Cls>() XQ_RICH_EDIT_POPUP_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqRichEditParagraphDlg;
    Publish<Cls>() XQ_PARAGRAPH_DIALOG_TEXTS(XQ_PUBLISH_TEXT).Field("HelpContext", &Cls::HelpContext);
  }
  {
    using Cls = TxqRichEditTabDlg;
    Publish<Cls>() XQ_TAB_DIALOG_TEXTS(XQ_PUBLISH_TEXT).Field("HelpContext", &Cls::HelpContext);
  }
  {
    using Cls = TxqDBRichEditIntl;
    // The lock captions are chained after the nested objects, the same order in which the class
    // declares them.
    Publish<Cls>() XQ_RICH_EDIT_HINTS_TEXTS(XQ_PUBLISH_TEXT)
        .Object("MenuLabels", [](Cls& o) -> TObject* { return &o.MenuLabels; })
        .Object("PopupMenuLabels", [](Cls& o) -> TObject* { return &o.PopupMenuLabels; })
        .Object("ParagraphDialog", [](Cls& o) -> TObject* { return &o.ParagraphDialog; })
        .Object("TabDialog", [](Cls& o) -> TObject* { return &o.TabDialog; })
        XQ_RICH_EDIT_LOCK_TEXTS(XQ_PUBLISH_TEXT);
  }
  {
    using Cls = TxqIntl;
    // Where a Prop has a third function, it tells whether the value differs from the default, so
    // its constant must agree with the member's initializer in the header.
    Publish<Cls>()
        .Object("ADO", [](Cls& o) -> TObject* { return &o.ADO; })
        .Object("Navigator", [](Cls& o) -> TObject* { return &o.Navigator; })
        .Object("SearchDialog", [](Cls& o) -> TObject* { return &o.SearchDialog; })
        .Object("LocateDialog", [](Cls& o) -> TObject* { return &o.LocateDialog; })
        .Object("MonthCalendar", [](Cls& o) -> TObject* { return &o.MonthCalendar; })
        .Object("FilterDialog", [](Cls& o) -> TObject* { return &o.FilterDialog; })
        .Object("RichEdit", [](Cls& o) -> TObject* { return &o.RichEdit; })
        .Object("UserMessages", [](Cls& o) -> TObject* { return &o.UserMessages; })
        .Field("OKCancelBitmapped", &Cls::OKCancelBitmapped)
        .Field("BtnOKCaption", &Cls::BtnOKCaption)
        .Field("BtnCancelCaption", &Cls::BtnCancelCaption)
        .Prop(
            "CheckBoxInGridStyle", tkEnumeration,
            [](Cls& o) { return Variant(static_cast<Integer>(o.CheckBoxInGridStyle())); },
            [](Cls& o, const Variant& v) {
              o.SetCheckBoxInGridStyle(static_cast<TxqCheckBoxInGridStyle>(v.AsInteger()));
            },
            [](Cls& o) { return o.CheckBoxInGridStyle() != cbStyleAuto; })
        .Field("FilterMemoSize", &Cls::FilterMemoSize)
        .Field("IniFileName", &Cls::IniFileName)
        .Prop(
            "UseLocateMethodForSearch", tkEnumeration, [](Cls& o) { return Variant(o.UseLocateMethodForSearch); },
            [](Cls& o, const Variant& v) { o.UseLocateMethodForSearch = v.AsBoolean(); },
            [](Cls& o) { return !o.UseLocateMethodForSearch; })
        .Prop(
            "DialogFontStyle", tkSet, [](Cls& o) { return Variant(static_cast<Integer>(o.DialogFontStyle.Bits)); },
            [](Cls& o, const Variant& v) { o.DialogFontStyle.Bits = static_cast<unsigned>(v.AsInteger()); })
        .Prop(
            "DefaultEpochYear", tkInteger, [](Cls& o) { return Variant(o.DefaultEpochYear); },
            [](Cls& o, const Variant& v) { o.DefaultEpochYear = v.AsInteger(); },
            [](Cls& o) { return o.DefaultEpochYear != 1950; })
        .Event("OnValidationErrorUsingMask", &Cls::OnValidationErrorUsingMask)
        .Prop(
            "Connected", tkEnumeration, [](Cls& o) { return Variant(o.Connected()); },
            [](Cls& o, const Variant& v) { o.SetConnected(v.AsBoolean()); });
    // The text groups need no such call here: they live inside a TxqIntl and are reached through
    // the Object accessors above.
    RegisterClass<TxqIntl>();
  }
  return true;
}();

#undef XQ_PUBLISH_TEXT

}  // namespace

TxqIntl::TxqIntl(TComponent* AOwner) : TComponent(AOwner) {}

TxqIntl::~TxqIntl() {
  // A form's instance fails both tests, so freeing it leaves the shared one, with any content
  // already copied there, as it is.
  if (GLibraryIntl == this) GLibraryIntl = nullptr;
  // Freed by someone else while held without an owner: the holder must not free it again.
  if (GUnownedIntl.get() == this) (void)GUnownedIntl.release();
}

void TxqIntl::SetCheckBoxInGridStyle(TxqCheckBoxInGridStyle Value) {
  // Stored first, so the object keeps its own style even when nothing is forwarded. The test
  // against GLibraryIntl below stops a connected global instance from calling itself without end.
  FCheckBoxInGridStyle = Value;
  // A connected form instance keeps the global style in step; nothing else is propagated.
  if (FConnected && GLibraryIntl != this) LibraryIntl()->SetCheckBoxInGridStyle(Value);
}

void TxqIntl::SetConnected(bool Value) {
  FConnected = Value;
  // Setting true again repeats the copy, which carries over fields changed since the last one.
  // Setting false leaves the global content as it is.
  if (Value) CopyToGlobal();
}

void TxqIntl::Loaded() {
  TComponent::Loaded();
  // Connected may have been set while other properties were still to be read; copying again here
  // brings those into the global instance too.
  if (FConnected) CopyToGlobal();
}

void TxqIntl::CopyToGlobal() {
  TxqIntl* g = LibraryIntl();
  // Reached when the global instance itself is connected; it already holds the content.
  if (g == this) return;
  g->FilterDialog = FilterDialog;
  g->RichEdit = RichEdit;
  g->SearchDialog = SearchDialog;
  g->MonthCalendar = MonthCalendar;
  g->LocateDialog = LocateDialog;
  g->ADO.UseLocateWhenFindingValue = ADO.UseLocateWhenFindingValue;
  g->Navigator = Navigator;
  g->OKCancelBitmapped = OKCancelBitmapped;
  g->UserMessages = UserMessages;
  g->BtnOKCaption = BtnOKCaption;
  g->BtnCancelCaption = BtnCancelCaption;
  // The property holds a name without extension; the global one carries the file's full name.
  if (IniFileName.empty() || IniFileName == ".ini")
    g->IniFileName.clear();
  else
    g->IniFileName = IniFileName + ".ini";
  // Goes through the setter because the field is private state behind it; on the global instance
  // the setter stores the value and forwards nothing.
  g->SetCheckBoxInGridStyle(FCheckBoxInGridStyle);
  g->OnValidationErrorUsingMask = OnValidationErrorUsingMask;
  g->DialogFontStyle = DialogFontStyle;
  g->UseLocateMethodForSearch = UseLocateMethodForSearch;
  g->ReopenSQLTablesOnRefresh = ReopenSQLTablesOnRefresh;
  g->DefaultEpochYear = DefaultEpochYear;
  g->FilterMemoSize = FilterMemoSize;
}

void TxqIntl::DoValidationError(TObject* Sender, TField* Field) {
  std::string msg = SxqInvalidInputValue;
  bool doDefault = true;
  // The handler may rewrite msg, clear doDefault or do both. With doDefault cleared the method
  // returns normally and msg is discarded, so a caller must be ready for both a return and an
  // exception.
  if (OnValidationErrorUsingMask) OnValidationErrorUsingMask(Sender, Field, msg, doDefault);
  if (!doDefault) return;
  MessageBeep(0);
  throw EInvalidOperation(msg);
}

TxqIntl* LibraryIntl() {
  if (!GLibraryIntl) {
    if (Application) {
      GLibraryIntl = new TxqIntl(Application);
    } else {
      // An instance made here stays the shared one even if Application is created later, because
      // the pointer is then already set.
      GUnownedIntl = std::make_unique<TxqIntl>(nullptr);
      GLibraryIntl = GUnownedIntl.get();
    }
  }
  return GLibraryIntl;
}

TButton* CreateDialogButton(TWinControl* Owner, Byte Kind) {
  // Sizes below are given for 96 pixels per inch and scaled with integer division: at 120, the
  // width 77 becomes 9240 / 96 = 96 and the height 24 becomes 30.
  const Integer ppi = Screen ? Screen->PixelsPerInch() : 96;
  TxqIntl* intl = LibraryIntl();
  TBitBtn* bit = nullptr;
  TButton* button;
  if (intl->OKCancelBitmapped)
    button = bit = new TBitBtn(Owner);
  else
    button = new TButton(Owner);
  button->SetParent(Owner);
  button->SetVisible(false);
  button->SetWidth(77 * ppi / 96);
  button->SetHeight(24 * ppi / 96);
  if (bit) {
    bit->Margin = 2;
    // Kind is cast unchanged, so the numbers 1 to 3 used below must keep matching the TBitBtnKind
    // values.
    bit->SetKind(static_cast<TBitBtnKind>(Kind));
    bit->Layout = blGlyphLeft;
    bit->SetNumGlyphs(2);
    bit->Spacing = -1;
    bit->SetWidth(77 * ppi / 96);
    bit->SetHeight(27 * ppi / 96);
    bit->Font()->SetColor(clWindowText);
    bit->Font()->SetHeight(-11);
    bit->Font()->SetName("MS Sans Serif");
    bit->Font()->SetStyle(intl->DialogFontStyle);
  }
  // Runs after SetKind, so the library's caption and result replace whatever the kind has set.
  // Another Kind gets neither from this switch.
  switch (Kind) {
    case 1:
      button->SetCaption(intl->BtnOKCaption);
      button->ModalResult = mrOk;
      break;
    case 2:
      button->SetCaption(intl->BtnCancelCaption);
      button->ModalResult = mrCancel;
      button->Cancel = true;
      break;
    case 3:
      button->SetCaption("Help");
      break;
    default:
      break;
  }
  return button;
}

// Reads the global value afresh, so a form connected later changes what the next call returns.
Integer GetFilterMemoSize() { return LibraryIntl()->FilterMemoSize; }
