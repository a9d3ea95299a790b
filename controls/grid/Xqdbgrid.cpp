/*
 * Registers the grid's and its layout settings' properties for access by name, works out where the
 * column layout is stored, and carries the grid through loading, window creation, link changes and
 * destruction. The form's name is taken in Loaded, or failing that in CreateWnd, because the
 * layout section is named after it. The first window creation reads the stored layout and the
 * destructor writes it back while the columns still exist. The fixed-column methods share
 * FFixedColsValue, which counts data columns only, so IndicatorOffset is added wherever a grid
 * column is meant.
 */
#include "controls/grid/Xqdbgrid.h"

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/Xqstr.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/rtl/Lists.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

template <class E>
Variant SetToVariant(TSetOf<E> s) {
  // The whole bit mask travels as one Integer, so reordering the enumerators would change what an
  // already stored number means.
  return Variant(static_cast<Integer>(s.Bits));
}
template <class E>
TSetOf<E> VariantToSet(const Variant& v) {
  TSetOf<E> s;
  // Bits without a matching enumerator are taken over unchecked.
  s.Bits = static_cast<unsigned>(v.AsInteger());
  return s;
}

// The constant exists for its initializer, which runs during static initialization and so
// registers everything without an explicit call.
const bool kGridPublished = [] {
  TPublisher<TxqIniAttributes>()
      .Prop("Enabled", tkEnumeration, [](TxqIniAttributes& a) { return Variant(a.Enabled()); },
            [](TxqIniAttributes& a, const Variant& v) { a.SetEnabled(v.AsBoolean()); })
      .Field("SaveToRegistry", &TxqIniAttributes::SaveToRegistry)
      .Prop("FileName", tkLString, [](TxqIniAttributes& a) { return Variant(a.FileName()); },
            [](TxqIniAttributes& a, const Variant& v) { a.SetFileName(v.AsString()); })
      .Prop("SectionName", tkLString, [](TxqIniAttributes& a) { return Variant(a.SectionName()); },
            [](TxqIniAttributes& a, const Variant& v) { a.SetSectionName(v.AsString()); })
      .Prop("Delimiter", tkLString, [](TxqIniAttributes& a) { return Variant(a.Delimiter()); },
            [](TxqIniAttributes& a, const Variant& v) { a.SetDelimiter(v.AsString()); })
      .Field("CheckNewFields", &TxqIniAttributes::CheckNewFields);
  // IniAttributes and ExportOptions get no setter because the grid owns them for its whole life;
  // only their own properties change. Where there is a setter, the dynamic_cast turns an object of
  // the wrong class into nullptr.
  TPublisher<TxqDBGrid>()
      .Prop("FixedCols", tkInteger, [](TxqDBGrid& g) { return Variant(g.FixedCols()); },
            [](TxqDBGrid& g, const Variant& v) { g.SetFixedCols(v.AsInteger()); })
      .Object("DataSource", [](TxqDBGrid& g) -> TObject* { return g.DataSource(); },
              [](TxqDBGrid& g, TObject* v) { g.SetDataSource(dynamic_cast<TDataSource*>(v)); })
      .Prop("MemoAttributes", tkSet, [](TxqDBGrid& g) { return SetToVariant(g.MemoAttributes()); },
            [](TxqDBGrid& g, const Variant& v) { g.SetMemoAttributes(VariantToSet<TxqMemoAttribute>(v)); })
      .Object("IniAttributes", [](TxqDBGrid& g) -> TObject* { return g.IniAttributes(); })
      .Object("ExportOptions", [](TxqDBGrid& g) -> TObject* { return g.ExportOptions(); })
      .Prop("TitleColor", tkInteger, [](TxqDBGrid& g) { return Variant(static_cast<Integer>(g.TitleColor())); },
            [](TxqDBGrid& g, const Variant& v) { g.SetTitleColor(static_cast<TColor>(v.AsInteger())); })
      .Field("LoadAllRTF", &TxqDBGrid::LoadAllRTF)
      .Object("Selected", [](TxqDBGrid& g) -> TObject* { return g.Selected(); },
              [](TxqDBGrid& g, TObject* v) { g.SetSelected(dynamic_cast<TStrings*>(v)); })
      .Object("ControlType", [](TxqDBGrid& g) -> TObject* { return g.ControlType(); },
              [](TxqDBGrid& g, TObject* v) { g.SetControlType(dynamic_cast<TStrings*>(v)); })
      .Object("PictureMasks", [](TxqDBGrid& g) -> TObject* { return g.PictureMasks(); },
              [](TxqDBGrid& g, TObject* v) { g.SetPictureMasks(dynamic_cast<TStrings*>(v)); })
      .Event("OnExportField", &TxqDBGrid::OnExportField)
      .Event("OnMemoOpen", &TxqDBGrid::OnMemoOpen)
      .Event("OnMemoClose", &TxqDBGrid::OnMemoClose)
      .Event("OnMultiSelectRecord", &TxqDBGrid::OnMultiSelectRecord)
      .Event("OnMultiSelectAllRecords", &TxqDBGrid::OnMultiSelectAllRecords)
      .Event("OnCreateDateTimePicker", &TxqDBGrid::OnCreateDateTimePicker)
      .Event("OnColWidthChanged", &TxqDBGrid::OnColWidthChanged);
  RegisterClass<TxqDBGrid>();
  return true;
}();

}  // namespace

// ==== stored layout settings ========================================================================

std::string TxqIniAttributes::FileName() const {
  if (!FFileName.empty()) return FFileName;
  TxqIntl* intl = LibraryIntl();
  if (!intl->Connected()) return "";
  if (!intl->IniFileName.empty()) return intl->IniFileName;
  // The published getter reads through this method, so at design time the program-derived name
  // never shows up as if it were a stored value.
  const bool designing = FOwner && FOwner->ComponentState().Contains(csDesigning);
  if (SaveToRegistry || designing) return "";
  return GetFileNameNoExt(Application->ExeName()) + ".ini";
}

std::string TxqIniAttributes::SectionName() const {
  if (!FSectionName.empty()) return FSectionName;
  if (!FOwner || FOwner->ComponentState().Contains(csDesigning)) return "";
  // The parts are joined without a separator: form "Orders" and grid "Grid1" give "OrdersGrid1".
  // Until the form name has been set, the result is the grid's name alone.
  return FFormName + FOwner->Name();
}

// ==== the grid ======================================================================================

TxqDBGrid::TxqDBGrid(TComponent* AOwner) : TxqCustomDBGrid(AOwner) {
  FIniAttributes = std::make_unique<TxqIniAttributes>(this);
  FExportOptions = std::make_unique<TxqExportOptions>(this);
  // A grid made in code is never loaded from a form description: it counts as loaded at once.
  FLoaded = !ComponentState().Contains(csLoading);
}

TxqDBGrid::~TxqDBGrid() {
  // Set before anything else, because LinkActive reads it to tell a closing grid from an ordinary
  // link change.
  FDestroying = true;
  // An export walking this grid's records ends at its next record and frees its options itself.
  if (FExportOptions->Running()) {
    // A running export still uses its options object, so ownership is given up with release;
    // otherwise the unique_ptr would delete the object under it.
    FExportOptions->GridGone();
    (void)FExportOptions.release();
  }
  if (FIniAttributes->Enabled()) SaveToIniFile();
  FSelectedBookmarks.clear();
  SetRangeAnchor(TBookmark());
  // The core drops the link after this body: the layout is not saved a second time then.
  FIniAttributes->SetEnabled(false);
}

void TxqDBGrid::Loaded() {
  // Taken before the inherited Loaded, so that whatever that call sets off already finds the
  // complete section name.
  if (TCustomForm* form = GetParentForm()) FIniAttributes->SetFormName(form->Name());
  TxqCustomDBGrid::Loaded();
  FLoaded = true;
  if (!FControlsAttached) {
    AttachCustomControls();
    LayoutChanged();
  }
}

void TxqDBGrid::CreateWnd() {
  TxqCustomDBGrid::CreateWnd();
  // The flag starts true and is cleared before loading, even when the settings are disabled. A
  // window created again later therefore does not read the layout a second time over the widths
  // the user has set since.
  if (!FLayoutLoadPending) return;
  FLayoutLoadPending = false;
  if (FIniAttributes->Enabled()) {
    // A grid made in code is never streamed: its form's name is taken here.
    if (FIniAttributes->FormName().empty())
      if (TCustomForm* form = GetParentForm()) FIniAttributes->SetFormName(form->Name());
    LoadFromIniFile();
  }
}

void TxqDBGrid::LinkActive(bool Active) {
  FInLinkChange = true;
  // The destructor resets FInLinkChange on every way out, including an exception from the
  // inherited call or from applying the settings.
  struct Clear {
    bool& Flag;
    ~Clear() { Flag = false; }
  } clear{FInLinkChange};
  if (FDestroying && FIniAttributes->Enabled()) SaveToIniFile();
  // The date picker lets go of its field before the inherited code handles the change, so it is
  // not left bound to a field of the previous data set.
  if (FInPlaceDatePicker) SetDataFieldProp(FInPlaceDatePicker, "");
  TxqCustomDBGrid::LinkActive(Active);
  if (Active) ApplyLinkedSettings();
}

void TxqDBGrid::SetFixedCols(Integer Value) {
  if (ComponentState().Contains(csDesigning)) {
    TDataSet* ds = DataLink()->DataSet();
    const bool active = ds && ds->Active();
    // One column must stay unfixed: with an indicator offset of 1 and 5 grid columns, 3 passes (4
    // < 5) and 4 is refused (5 >= 5). The upper limit is tested only on an active data set. At run
    // time the value is stored as given, and ApplyFixedCols decides whether it can be used.
    if (Value < 0 || (active && Value + IndicatorOffset() >= ColCount())) {
      MessageDlg("Invalid value for FixedCols", mtWarning, TMsgDlgButtons{mbOK}, 0);
      return;
    }
  }
  FFixedColsValue = Value;
  LayoutChanged();
}

void TxqDBGrid::SetMemoAttributes(TxqMemoAttributes Value) {
  FMemoAttributes = Value;
  ApplyLinkedSettings();
}

void TxqDBGrid::UpdateColumnWidths() {
  // The passes below depend on their order, since the last one to touch a tab stop wins: a fixed
  // calculated column with an attached control ends up with its tab stop on.
  ApplyFixedCols();
  TxqCustomDBGrid::UpdateColumnWidths();
  // The core's width pass gives every writable column its tab stop back: fixed data columns lose it
  // again. Without any, the first data column beside the indicator keeps its own.
  if (DataLink()->Active() && FFixedColsValue > 0 && TCustomGrid::FixedCols() == IndicatorOffset() + FFixedColsValue)
    DisableFixedTabStops();
  // Calculated columns edited through a control (or showing a picture or the selection) keep a
  // tab stop.
  if (DataLink()->Active())
    for (Integer dataCol = 0; dataCol < DataColumnCount(); ++dataCol) {
      TField* f = GetColumnField(dataCol);
      if (!f || !f->Calculated()) continue;
      std::string type, params;
      GetControlInfo(f->FieldName(), type, params);
      // The control's name is the first part of the parameters: "Combo1;T" gives "Combo1". Without
      // a semicolon find returns npos and substr keeps the whole string.
      const bool control = IsCustomControlType(type) && FindEditControl(params.substr(0, params.find(';')));
      if (control || IsSelectionCheckBoxColumn(dataCol) || SameText(type, "Bitmap") || SameText(type, "ImageIndex"))
        SetTabStops(dataCol + IndicatorOffset(), true);
    }
  // Comes last so that the control over the current cell is placed by the final widths.
  UpdateCellControl();
}

void TxqDBGrid::DisableFixedTabStops() {
  const Integer last = IndicatorOffset() + FFixedColsValue;
  for (Integer i = 0; i <= last && i < ColCount(); ++i) SetTabStops(i, false);
}

void TxqDBGrid::ApplyFixedCols() {
  const Integer sum = IndicatorOffset() + FFixedColsValue;
  TDataSet* ds = DataLink()->DataSet();
  // Nothing happens when the count is already right, the data set is closed or the value does not
  // fit the present columns; the core then keeps its previous fixed count. FFixedColsValue stays
  // stored, so a later width pass can still apply it.
  if (sum == TCustomGrid::FixedCols() || !ds || !ds->Active() || sum >= ColCount() || FFixedColsValue < 0) return;
  TCustomGrid::SetFixedCols(sum);
  // Fixed columns that may be edited: the first data column is the current one.
  if (Options().Contains(dgFixedEditable) && LeftCol() == TCustomGrid::FixedCols()) SelectDataColumn(0);
  DisableFixedTabStops();
}

// With FFixedColsValue at 2, columns 0 to 2 take the title colour and column 3 onwards the grid's
// own.
TColor TxqDBGrid::GetColumnColor(Integer ACol) { return ACol > FFixedColsValue ? Color() : TitleColor(); }

void TxqDBGrid::DoExportField(TField* Field, bool& Accept) {
  // Without a handler Accept keeps the value the caller passed in.
  if (OnExportField) OnExportField(this, Field, Accept);
}

// With titles shown, grid row 0 is the title row, so grid row 1 is data row 0.
Integer TxqDBGrid::GetCurrentDataRow() const { return Row() - (Options().Contains(dgTitles) ? 1 : 0); }
