#include "controls/common/Xqkeycb.h"

#include <algorithm>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "framework/db/Fields.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// A data set of the framework's database layer over the BDE (not a client data set).
bool IsBDEDataSet(TDataSet* DataSet) {
  return DataSet->InheritsFrom("TBDEDataSet") && !DataSet->InheritsFrom("TClientDataSet");
}

// The search keys: Backspace, Space, Delete, digits, letters and the numeric pad, and the codes
// above the lock keys.
bool IsSearchKey(Word Key) { return Key == VK_BACK || Key == VK_SPACE || Key == VK_DELETE || (Key >= 0x30 && Key <= 0x6F) || Key > 0x91; }

std::string FirstName(const std::string& Names) { return Trim(Names.substr(0, Names.find(';'))); }

}  // namespace

TxqIncrementalSearch::TxqIncrementalSearch(TComponent* AOwner)
    : TCustomEdit(AOwner),
      FDataLink(std::make_unique<TDataLink>()),
      FSearchTimer(std::make_unique<TTimer>(nullptr)),
      FFrame(std::make_unique<TxqEditFrame>(this)) {
  FSearchTimer->SetEnabled(false);
  FSearchTimer->SetInterval(FDefaultInterval);
  FSearchTimer->OnTimer = [this](TObject*) { SearchTimerTick(); };
  SetText(std::string());
}

TxqIncrementalSearch::~TxqIncrementalSearch() {
  FSearchTimer.reset();
  FDataLink->SetDataSource(nullptr);
}

void TxqIncrementalSearch::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomEdit::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == FDataLink->DataSource()) FDataLink->SetDataSource(nullptr);
}

void TxqIncrementalSearch::Clear() {
  TCustomEdit::Clear();
  FLastSearchText.clear();
  FTypedUnsearched = false;
}

// ==== keys and the timer ===============================================================================

void TxqIncrementalSearch::KeyUp(Word& Key, TShiftState Shift) {
  TCustomEdit::KeyUp(Key, Shift);
  if (Text() == FLastSearchText || !IsSearchKey(Key)) return;
  TDataSet* ds = FDataLink->DataSet();
  if (ShowMatchText && (Key == VK_BACK || Key == VK_DELETE)) {
    // The key removed the selected completion: no search. A narrowed framework table is widened
    // again once the box is empty.
    IxqFrameworkTable* ft = ds ? AsFrameworkTable(ds) : nullptr;
    if (ft && ft->NarrowSearch() && Text().empty()) ft->CancelRange();
    return;
  }
  FSearchTimer->SetEnabled(false);
  if (!DataSource()) {
    MessageDlg("DataSource not defined - object " + Name(), mtWarning, mbOK, 0);
    return;
  }
  if (!ds) {
    MessageDlg("Dataset not defined for DataSource", mtWarning, mbOK, 0);
    return;
  }
  if (SearchDelay != 0) {
    FSearchTimer->SetInterval(static_cast<Cardinal>(SearchDelay));
  } else if (ds->Active() && IsBDEDataSet(ds)) {
    IxqFrameworkTable* ft = AsFrameworkTable(ds);
    if (!(ft && ft->IsSQLBased())) FSearchTimer->SetInterval(FDefaultInterval / 2);
  }
  FSearchTimer->SetEnabled(true);
}

void TxqIncrementalSearch::SearchTimerTick() {
  if (!FSearchTimer->Enabled()) return;
  FSearchTimer->SetEnabled(false);
  if (Text() == FLastSearchText) return;
  try {
    DoSearch();
  } catch (const Exception& E) {
    // The data set stays where it was; the same text searches again at the next key or Enter.
    if (!(OnSearchFailed && OnSearchFailed(this, E))) throw;
    return;
  }
  FLastSearchText = Text();
  FTypedUnsearched = false;
}

void TxqIncrementalSearch::KeyPress(char& Key) {
  TCustomEdit::KeyPress(Key);
  if (Key == 0) return;
  // A character typed: until its key is let go the timer does not run, and an Enter pressed
  // before that (fast typing rolls from the last letter onto Enter) still searches for it.
  if (static_cast<unsigned char>(Key) >= 32) FTypedUnsearched = true;
  if (!PictureMask.empty()) {
    if (ApplyPictureKey(this, PictureMask, PictureMaskAutoFill, Key)) Key = 0;
    return;
  }
  if (!PictureMaskFromField || !FDataLink->DataSet()) return;
  std::string mask;
  bool autoFill = true, useMask = true;
  GetFieldPictureMask(FDataLink->DataSet(), GetSearchFieldName(), false, mask, autoFill, useMask);
  if (!mask.empty() && ApplyPictureKey(this, mask, autoFill, Key)) Key = 0;
}

void TxqIncrementalSearch::CNKeyDown(TMessage& M) {
  const Word key = static_cast<Word>(M.WParam);
  // Enter acts on the record found (the search dialog's default button returns to the board on
  // it): a search still waiting for its timer, the letters typed faster than the timer's pause,
  // runs first, so that Enter finds the record those letters name; so do letters whose keys are
  // still down.
  if (key == VK_RETURN && FDataLink->DataSet() != nullptr &&
      (FSearchTimer->Enabled() || (FTypedUnsearched && Text() != FLastSearchText))) {
    FSearchTimer->SetEnabled(true);
    SearchTimerTick();
  }
  // A multi-line (borderless) box hands Enter and Escape to its parent too, so the form's default
  // and cancel buttons react.
  if (!ComponentState().Contains(csDesigning) && (WindowStyle() & ES_MULTILINE) && (key == VK_RETURN || key == VK_ESCAPE) &&
      Parent())
    Parent()->Perform(CN_KEYDOWN, M.WParam, M.LParam);
  TCustomEdit::CNKeyDown(M);
}

// ==== the search ===========================================================================================

std::string TxqIncrementalSearch::ResolveSearchField(bool ForSearch, bool& CaseSensitive) {
  CaseSensitive = false;
  TDataSet* ds = FDataLink->DataSet();
  std::string name = SearchField;
  if (!ds) return name;
  if (!IsBDEDataSet(ds)) {
    auto* defs = IsPublishedProp(ds, "IndexDefs") ? dynamic_cast<TIndexDefs*>(GetObjectProp(ds, "IndexDefs")) : nullptr;
    const std::string indexName = IsPublishedProp(ds, "IndexName") ? GetStrProp(ds, "IndexName") : std::string();
    if (defs && !indexName.empty()) {
      const Integer i = defs->IndexOf(indexName);
      if (i >= 0) {
        TIndexDef* def = defs->Items(i);
        CaseSensitive = !def->Options.Contains(ixCaseInsensitive);
        if (name.empty()) name = FirstName(def->Fields);
      }
    }
  } else if (IxqFrameworkTable* ft = AsFrameworkTable(ds)) {
    // Framework BDE tables: the first index field when the table has one.
    if (ft->IndexDefs() && ft->IndexDefs()->Count() == 0 && !ft->HasQueryText()) ft->UpdateIndexDefs();
    if (name.empty() && ft->IndexFieldCount() > 0) name = ft->IndexField(0)->FieldName();
  }
  if (name.empty() && ForSearch) {
    const std::string fieldNames = IsPublishedProp(ds, "IndexFieldNames") ? GetStrProp(ds, "IndexFieldNames") : "";
    if (!fieldNames.empty()) name = FirstName(fieldNames);
  }
  if (name.empty() && ds->Fields()->Count() > 0) name = ds->Fields()->Fields(0)->FieldName();
  return name;
}

std::string TxqIncrementalSearch::GetSearchFieldName() {
  bool caseSensitive = false;
  return ResolveSearchField(false, caseSensitive);
}

void TxqIncrementalSearch::DoSearch() {
  TDataSet* ds = FDataLink->DataSet();
  if (!DataSource() || !ds || !ds->Active()) return;
  const std::string text = Text();
  if (!IsBDEDataSet(ds) && text.empty()) {
    ds->First();
    return;
  }
  bool caseSensitive = false;
  const std::string name = ResolveSearchField(true, caseSensitive);
  TField* field = ds->FindField(name);
  bool match = false;
  IxqFrameworkTable* bdeTable = IsBDEDataSet(ds) ? AsFrameworkTable(ds) : nullptr;
  const std::string exprField = bdeTable ? ExpressionIndexSearchField(ds, SearchField) : std::string();
  if (!exprField.empty()) {
    // A dBase table's expression index: the nearest key for the text in the searched field; a
    // text that does not suit that field ends the search without the event.
    bool accepted = false;
    match = FindNearestOnExpressionIndex(ds, exprField, text, accepted);
    if (!accepted) return;
    field = ds->FindField(exprField);
  } else if (field && IsValidTextForField(field, text)) {
    auto findValue = [&] { return LocateIfDifferent(ds, text, name, 1, false); };
    if (bdeTable) {
      // The framework's tables search their current index (by the record search without one).
      if (bdeTable->IndexFieldCount() == 0) {
        match = findValue();
      } else {
        Integer pos = 0;
        for (Integer i = 0; i < bdeTable->IndexFieldCount(); ++i)
          if (SameText(bdeTable->IndexField(i)->FieldName(), SearchField)) pos = i;
        match = FindValueOnIndex(ds, text, pos);
      }
    } else if (!LibraryIntl()->UseLocateMethodForSearch) {
      match = findValue();
    } else if (ds->InheritsFrom("TxqQuery")) {
      // The library's query: its own index test, with the record search as the fallback.
      try {
        match = findValue();
      } catch (Exception&) {
        match = findValue();
      }
    } else {
      TLocateOptions options{loPartialKey};
      if (!caseSensitive || IsBDEDataSet(ds)) options.Include(loCaseInsensitive);
      if (Screen) Screen->SetCursor(crHourGlass);
      try {
        match = ds->Locate(name, Variant(text), options);
      } catch (...) {
        if (Screen) Screen->SetCursor(crDefault);
        throw;
      }
      if (Screen) Screen->SetCursor(crDefault);
    }
  }
  if (OnAfterSearch) OnAfterSearch(this, match);
  if (match && ShowMatchText) {
    const std::string typed = text;
    SetText(field->AsString());
    SetSelStart(static_cast<Integer>(typed.size()));
    SetSelLength(static_cast<Integer>(Text().size() - typed.size()));
  }
}

// ==== window and painting ====================================================================================

bool TxqIncrementalSearch::Transparent() const {
  return FFrame->Transparent() && FFrame->Enabled() && !ComponentState().Contains(csDesigning);
}

void TxqIncrementalSearch::CreateParams(TCreateParams& Params) {
  TCustomEdit::CreateParams(Params);
  if (BorderStyle() == bsNone) Params.Style = (Params.Style | ES_MULTILINE) & ~(ES_WANTRETURN | ES_AUTOVSCROLL);
  if (FFrame->Enabled()) Params.ExStyle &= ~WS_EX_CLIENTEDGE;
  if (Transparent() && FFrame->TransparentWindow) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TxqIncrementalSearch::CreateWnd() {
  TCustomEdit::CreateWnd();
  if (BorderStyle() == bsNone && AutoSize) FFrame->AdjustHeight();
  SetEditRect();
  if (Transparent() && Parent()) RemoveClipChildrenStyle(Parent());
}

void TxqIncrementalSearch::SetEditRect() {
  if (!FFrame->Enabled()) return;
  TRect r{0, 0, ClientWidth() - 1, ClientHeight() + 1};
  FFrame->AdjustEditRect(r);
  Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

void TxqIncrementalSearch::CMEnter(TMessage& M) {
  SetEditRect();
  FFocused = true;
  TCustomEdit::CMEnter(M);
  if (AutoSelect && GetKeyState(VK_LBUTTON) >= 0) SelectAll();
  if (Transparent()) FFrame->TransparentWindow = false;
  if (FFrame->Enabled()) Invalidate();
}

void TxqIncrementalSearch::CMExit(TMessage& M) {
  TCustomEdit::CMExit(M);
  FFocused = false;
  if (Transparent()) FFrame->TransparentWindow = true;
  if (FFrame->Enabled()) {
    Invalidate();
    InvalidateTransparentParents(this);
  }
}

void TxqIncrementalSearch::WMEraseBkgnd(TMessage& M) {
  if (Transparent() && !FFocused) {
    M.Result = 1;
    return;
  }
  TCustomEdit::WMEraseBkgnd(M);
}

void TxqIncrementalSearch::PaintWindow(HDC DC) {
  if (!FFrame->Enabled() || FFocused) {
    TCustomEdit::PaintWindow(DC);
    if (FFrame->Enabled()) DrawFrameOnDC(this, FFrame.get(), DC, FFocused);
    return;
  }
  if (!FPaintCanvas) FPaintCanvas = std::make_unique<TControlCanvas>();
  TControlCanvas& c = *FPaintCanvas;
  c.Control = this;
  c.BindDC(DC);
  c.Font()->Assign(Font());
  c.Brush()->SetColor(Color());
  c.Brush()->SetStyle(bsSolid);
  if (!Enabled() && Color() != clInactiveCaption) c.Font()->SetColor(clInactiveCaption);
  if (!FFrame->Transparent() && FFrame->NonFocusColor != clNone) {
    c.Brush()->SetColor(FFrame->NonFocusColor);
    c.FillRect(ClientRect());
  }
  if (FFrame->Transparent() && FFrame->NonFocusTransparentFontColor != clNone)
    c.Font()->SetColor(FFrame->NonFocusTransparentFontColor);
  else if (FFrame->NonFocusFontColor != clNone)
    c.Font()->SetColor(FFrame->NonFocusFontColor);
  Integer left = 2, top = 1;
  FFrame->GetTextOffsets(left, top, false);
  TRect r = ClientRect();
  InflateRect(r, -1, -1);
  DrawControlText(&c, r, left - 1, top - 1, Text(), taLeftJustify, FFrame->Transparent() ? 0x10 : 0);
  DrawEditFrame(this, FFrame.get(), &c, false);
  c.Unbind();
}
