// TxqMemoDialog: the memo editor on a field or on its own lines.
#include <memory>

#include "controls/grid/Xqdbgrid.h"
#include "controls/grid/Xqmemo.h"
#include "framework/gui/DBCtrls.h"
#include "framework/db/DB.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// Runs a memo box on a data field or, with no field bound, on the dialog's own lines, and
// registers the class with its published properties at program start. Execute loads the text into
// a fresh form, shows it modally and writes changed text back after OK. Text on its way to a field
// is first held in FTypedText with FHoldsTypedText set, so that an exception from the write leaves
// it for the next Execute to open with; HoldTypedText sets up the same state from outside.
const bool kMemoDialogPublished = [] {
  TPublisher<TxqMemoDialog>()
      .Object("DataSource", [](TxqMemoDialog& d) -> TObject* { return d.DataSource(); },
              [](TxqMemoDialog& d, TObject* v) { d.SetDataSource(dynamic_cast<TDataSource*>(v)); })
      .Prop("DataField", tkLString, [](TxqMemoDialog& d) { return Variant(d.DataField()); },
            [](TxqMemoDialog& d, const Variant& v) { d.SetDataField(v.AsString()); })
      .Prop("MemoAttributes", tkSet, [](TxqMemoDialog& d) { return Variant(static_cast<Integer>(d.MemoAttributes.Bits)); },
            [](TxqMemoDialog& d, const Variant& v) { d.MemoAttributes.Bits = static_cast<unsigned>(v.AsInteger()); })
      .Field("Caption", &TxqMemoDialog::Caption)
      .Field("DlgLeft", &TxqMemoDialog::DlgLeft)
      .Field("DlgTop", &TxqMemoDialog::DlgTop)
      .Field("DlgWidth", &TxqMemoDialog::DlgWidth)
      .Field("DlgHeight", &TxqMemoDialog::DlgHeight)
      .Field("UserButton1Caption", &TxqMemoDialog::UserButton1Caption)
      .Field("UserButton2Caption", &TxqMemoDialog::UserButton2Caption);
  RegisterClass<TxqMemoDialog>();
  return true;
}();

}  // namespace

TxqMemoDialog::TxqMemoDialog(TComponent* AOwner)
    : TComponent(AOwner),
      FDataLink(std::make_unique<TFieldDataLink>()),
      FFont(std::make_unique<TFont>()),
      FLines(std::make_unique<TStringList>()) {}

// Unhooks the link from its data source while the dialog is still whole, before the members are
// destroyed.
TxqMemoDialog::~TxqMemoDialog() { FDataLink->SetDataSource(nullptr); }

TDataSource* TxqMemoDialog::DataSource() const { return FDataLink->DataSource(); }
void TxqMemoDialog::SetDataSource(TDataSource* Value) { FDataLink->SetDataSource(Value); }
std::string TxqMemoDialog::DataField() const { return FDataLink->FieldName(); }
void TxqMemoDialog::SetDataField(const std::string& Value) { FDataLink->SetFieldName(Value); }
void TxqMemoDialog::SetFont(TFont* Value) { FFont->Assign(Value); }
void TxqMemoDialog::SetLines(TStrings* Value) { FLines->Assign(Value); }

void TxqMemoDialog::HoldTypedText(const std::string& Text) {
  FLines->SetText(Text);
  FTypedText = Text;
  FHoldsTypedText = true;
}

void TxqMemoDialog::DoInitDialog() {
  if (OnInitDialog) OnInitDialog(FEditorForm);
}

void TxqMemoDialog::DoCloseDialog() {
  if (OnCloseDialog) OnCloseDialog(FEditorForm);
}

bool TxqMemoDialog::Execute() {
  // Made before forget, and locals die in reverse order: FEditorForm is cleared first and the form
  // freed after it, also when an exception leaves the method.
  std::unique_ptr<TxqMemoDlg> form = std::make_unique<TxqMemoDlg>(Application);
  struct Forget {
    TxqMemoDialog* Self;
    ~Forget() { Self->FEditorForm = nullptr; }
  } forget{this};
  bool editing = !MemoAttributes.Contains(mViewOnly);
  if (Screen && Screen->ActiveForm() && Screen->ActiveForm()->FormStyle() == fsStayOnTop)
    form->SetFormStyle(fsStayOnTop);
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  TField* field = nullptr;
  // The held text serves one showing: the flag is cleared here, so cancelling the retry brings the
  // field's own value back the next time.
  const bool retry = FHoldsTypedText;
  FHoldsTypedText = false;
  if (ds && !DataField().empty()) {
    field = ds->FieldByName(DataField());
    // Typed text goes on where the typing stopped.
    form->Memo->SetText(retry ? FTypedText : field->AsString());
    if (field->IsBlob() && field->ReadOnly()) editing = false;
  } else {
    form->Memo->Lines()->Assign(FLines.get());
  }
  // The caret after the last character: what is typed at once adds to the text, not before it.
  form->Memo->SetSelStart(static_cast<Integer>(form->Memo->Text().size()));
  form->Memo->WordWrap = MemoAttributes.Contains(mWordWrap);
  form->SetBorderStyle(MemoAttributes.Contains(mSizeable) ? bsSizeable : bsDialog);
  form->MemoFont = FFont.get();
  form->Title = Caption;
  form->Dialog = this;
  if (!editing) {
    form->CancelButton->SetVisible(false);
    form->Memo->ReadOnly = true;
  }
  // Left, top, width and height become edges: 100, 50, 400, 300 gives right 500 and bottom 350.
  form->PositionRect = TRect{DlgLeft, DlgTop, DlgLeft + DlgWidth, DlgTop + DlgHeight};
  if (DlgLeft > 0 || DlgTop > 0) form->Position = poDefault;
  form->UserButton1->SetCaption(UserButton1Caption);
  form->UserButton2->SetCaption(UserButton2Caption);
  // OK starts disabled for untouched text, but held text is still unsaved and may be confirmed as
  // it stands.
  if (editing) form->OKButton->SetEnabled(retry);
  // Text held for a box that only shows it is no change of the box's own: closing asks nothing.
  form->StartModified = retry && editing;
  const bool confirmed = form->ShowModal() == mrOk;
  // Runs on cancel too, and before the write below, so the handler is called even if the write
  // then fails.
  DoCloseDialog();
  if (!confirmed || !editing) return confirmed;
  if (!form->Memo->Modified()) return confirmed;
  if (field) {
    // What was typed stays in Lines until it is in the field: a refused edit (a record held
    // elsewhere, a read-only field) loses nothing.
    FLines->Assign(form->Memo->Lines());
    FTypedText = form->Memo->Text();
    FHoldsTypedText = true;
    // A MaxLength of 0 or less sets no limit. The check comes after the text is held, so a refused
    // text can be shortened instead of typed again.
    if (MaxLength > 0 && FTypedText.size() > std::size_t(MaxLength))
      throw EDatabaseError("The text is " + IntToStr(static_cast<Int64>(FTypedText.size())) +
                           " characters long, more than the " + IntToStr(MaxLength) +
                           " it may have. Please shorten it.");
    // Edit or the assignment may throw; the flag falls after both, so it stays set for a retry
    // unless the field took the text.
    ds->Edit();
    field->SetAsString(form->Memo->Text());
    FHoldsTypedText = false;
  } else {
    FLines->Assign(form->Memo->Lines());
  }
  return confirmed;
}
