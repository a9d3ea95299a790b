// The data-aware rich edit: field link, loading on demand, editing, keys shared with a hosting grid,
// copy painting, and the factory the grid makes its hidden rich edit with.
#include <algorithm>
#include <memory>
#include <string>

#include "controls/common/Xqcommon.h"
#include "controls/common/xqframe.h"
#include "controls/richtext/xqriched.h"
#include "framework/db/DataSet.h"
#include "framework/db/Fields.h"
#include "framework/gui/DBCtrls.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The initializer runs while the program's static objects are built, so the factory and the
// published names are in place before a grid asks for its hidden rich edit. The constant exists
// only to carry that call.
[[maybe_unused]] const bool gxqrichedDataRegistered = [] {
  EditControlFactories().CreateRichEdit = [](TComponent* Owner) -> TWinControl* {
    return new TxqDBRichEdit(Owner);
  };
  TPublisher<TxqDBRichEdit>()
      .Prop(
          "DataField", tkLString, [](TxqDBRichEdit& c) { return Variant(c.DataField()); },
          [](TxqDBRichEdit& c, const Variant& v) { c.SetDataField(v.AsString()); })
      .Prop(
          "AutoDisplay", tkEnumeration, [](TxqDBRichEdit& c) { return Variant(c.AutoDisplay()); },
          [](TxqDBRichEdit& c, const Variant& v) { c.SetAutoDisplay(v.AsBoolean()); });
  return true;
}();

// Sets a flag for the lifetime of the object and puts the old value back.
class TFlagGuard {
 public:
  // FSaved copies the flag before the body sets it. Nested guards on one flag therefore unwind
  // correctly: the inner one puts back true and only the outermost restores false.
  explicit TFlagGuard(bool& Flag) : FFlag(Flag), FSaved(Flag) { Flag = true; }
  ~TFlagGuard() { FFlag = FSaved; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

// Hands a key to the grid that hosts the edit. Key is zeroed even when the grid cannot take the
// focus, so the caller must treat it as consumed. The saved copy is sent only once the grid really
// has the focus.
void KeyToGrid(TWinControl* Grid, Word& Key, TShiftState Shift) {
  const Word key = Key;
  Key = 0;
  (void)Shift;
  if (!Grid->CanFocus()) return;
  Grid->SetFocus();
  if (Grid->Focused()) Grid->Perform(WM_KEYDOWN, key, 0);
}

// The field's whole value as bytes: through the data set's blob stream for blobs.
std::string FieldBytes(TField* Field) {
  // Other fields have no stream to read, so their string value is the whole content. For blobs the
  // stream is read in blocks of 64 KB until a read returns zero or less; a data set that gives no
  // stream counts as an empty value.
  if (!Field->IsBlob()) return Field->AsString();
  std::unique_ptr<TStream> s(Field->DataSet()->CreateBlobStream(Field, bmRead));
  if (!s) return std::string();
  std::string bytes;
  char buf[65536];
  for (;;) {
    const Integer n = s->Read(buf, sizeof(buf));
    if (n <= 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

}  // namespace

TxqDBRichEdit::TxqDBRichEdit(TComponent* AOwner)
    : TxqCustomRichEdit(AOwner), FDataLink(std::make_unique<TFieldDataLink>()) {
  ControlStyle.Include(csReplicatable);
  FDataLink->Control = this;
  // The three handlers capture this object, which is why the destructor detaches them before it
  // releases the link.
  FDataLink->OnDataChange = [this](TObject* S) { DataChange(S); };
  FDataLink->OnEditingChange = [this](TObject* S) { EditingChange(S); };
  FDataLink->OnUpdateData = [this](TObject* S) { DoUpdateData(S); };
  SetOleOptions({reoAdjustPopupMenu});
  SetGutterWidth(3);
}

TxqDBRichEdit::~TxqDBRichEdit() {
  // The handlers go first so that tearing down the link cannot call back into a half-destroyed
  // control. The reset then leaves FDataLink null, a state that GetField and Notification test
  // for.
  FDataLink->OnDataChange = nullptr;
  FDataLink->OnEditingChange = nullptr;
  FDataLink->OnUpdateData = nullptr;
  FDataLink.reset();
  // The copy edit was created without an owner, so nothing but this destructor frees it.
  delete FPaintCopyEdit;
  FPaintCopyEdit = nullptr;
}

TDataSource* TxqDBRichEdit::DataSource() const {
  return FDataLink->DataSource();
}

void TxqDBRichEdit::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  // Asks to be told when the source is destroyed; Notification then drops the reference, which
  // would otherwise dangle.
  if (Value) Value->FreeNotification(this);
}

std::string TxqDBRichEdit::DataField() const {
  return FDataLink->FieldName();
}

void TxqDBRichEdit::SetDataField(const std::string& Value) {
  if (!Value.empty() && Value != FDataLink->FieldName()) {
    // A control bound to a field starts locked. EditingChange unlocks it once the link is editing
    // and the field's content is loaded.
    TCustomRichEdit::SetReadOnly(true);
    FHasDataField = true;
  } else if (Value.empty()) {
    TCustomRichEdit::SetReadOnly(GetReadOnly());
    FHasDataField = false;
  }
  FDataLink->SetFieldName(Value);
}

void TxqDBRichEdit::SetReadOnly(bool Value) {
  // With a field present, the control's own read-only state follows the editing state through
  // EditingChange, so only the link takes the new value here.
  if (!FDataLink->Field()) TCustomRichEdit::SetReadOnly(Value);
  FDataLink->SetReadOnly(Value);
}

void TxqDBRichEdit::SetAutoDisplay(bool Value) {
  if (!FDataLink->Field() || Value == FAutoDisplay) return;
  FAutoDisplay = Value;
  // Loads at once instead of waiting for a paint; LoadMemo returns without work if the content is
  // already there.
  if (Value) LoadMemo();
}

bool TxqDBRichEdit::IsBlobField() {
  TField* f = FDataLink->Field();
  return f && f->InheritsFrom("TBlobField");
}

TField* TxqDBRichEdit::GetField() {
  return FDataLink ? FDataLink->Field() : nullptr;
}

bool TxqDBRichEdit::GetReadOnly() {
  // The order of the tests matters. An unbound control answers with its own property, then the
  // link's setting decides, then the data set and last the field. A field name that has no field
  // yet gives false unless the link is read-only.
  if (!FDataLink->Field() && FDataLink->FieldName().empty()) return TCustomRichEdit::ReadOnly();
  if (FDataLink->ReadOnly()) return true;
  TField* f = FDataLink->Field();
  if (ComponentState().Contains(csDesigning) || !f || !FDataLink->DataSet()) return false;
  if (!f->DataSet()->CanModify()) return true;
  return f->ReadOnly();
}

void TxqDBRichEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TxqCustomRichEdit::Notification(AComponent, Operation);
  if (Operation == opRemove && FDataLink && AComponent == DataSource()) SetDataSource(nullptr);
}

void TxqDBRichEdit::CMGetDataLink(TMessage& M) {
  // The result is a bare pointer to the link, which this control goes on owning; the receiver must
  // not free it. Zero means that no field is bound.
  M.Result = FDataLink->Field() ? reinterpret_cast<LRESULT>(FDataLink.get()) : 0;
}

// ---- Showing the field -------------------------------------------------------------------------------

void TxqDBRichEdit::DataChange(TObject*) {
  TField* f = FDataLink->Field();
  // A record or field change lets a failed load run again.
  FLoadFailed = false;
  if (!f) {
    // Loading keeps Change from taking this text for a user's edit and putting the data set into
    // edit mode.
    TFlagGuard loading(Loading);
    SetText(ComponentState().Contains(csDesigning) ? Name() : std::string());
    FFieldLoaded = false;
    return;
  }
  if (!f->IsBlob()) {
    FFieldLoaded = false;
    TFlagGuard loading(Loading);
    // A focused, modifiable field shows its editable form, others the formatted one. CMEnter and
    // CMExit therefore update Focused before they reset the link.
    SetText(Focused && FDataLink->CanModify() ? f->Text() : f->DisplayText());
    FFieldLoaded = true;
    return;
  }
  if (FAutoDisplay || (FDataLink->Editing() && FFieldLoaded)) {
    // StartEdit holds the blob's text in FSavedFieldText while it calls Edit. A change reported in
    // that time with the same text must not reload, as that would discard the caret and selection
    // just as the user begins to type. An empty blob does not take this shortcut.
    if (!FSavedFieldText.empty() && FSavedFieldText == f->AsString()) return;
    FFieldLoaded = false;
    // A hidden control stays marked as not loaded, so PaintWindow can load it when it is first
    // shown.
    if (Visible()) LoadMemo();
    return;
  }
  FFieldLoaded = false;
  TFlagGuard loading(Loading);
  // Stands in for content that is not loaded: a field labelled Notes shows (Notes). With
  // FFieldLoaded false, UpdateData cannot write this text to the field.
  SetText("(" + f->DisplayLabel() + ")");
}

void TxqDBRichEdit::EditingChange(TObject*) {
  // Both conditions are needed: without the loaded test, a user could type over a placeholder or
  // an error message while the record is being edited.
  if (FDataLink->Field()) TCustomRichEdit::SetReadOnly(!(FDataLink->Editing() && FFieldLoaded));
}

// Any failure to load (damaged text, a blob that cannot be read, no memory) shows its message in
// parentheses and leaves the edit read-only for this record, with nothing to write back. It is not
// retried until the record or field changes, so a paint does not run it again and again.
void TxqDBRichEdit::LoadMemo() {
  TField* f = FDataLink->Field();
  if (!f || !f->IsBlob() || FFieldLoaded || FLoadFailed) return;
  const bool savedLoading = Loading;
  const TCursor savedCursor = Screen ? Screen->Cursor() : crDefault;
  TRichEditProtectChange savedProtect = OnProtectChange;
  Loading = true;
  try {
    // Protected ranges in the old document would otherwise let the handler refuse its replacement.
    // Each way out of the load puts the saved handler back.
    OnProtectChange = [](TObject*, Integer, Integer, bool& Allow) { Allow = true; };
    // Set before the load so that a nested call to LoadMemo returns at its first test. The
    // handlers below take it back on failure.
    FFieldLoaded = true;
    LoadFromBlobField(f);
    OnProtectChange = savedProtect;
    // An empty blob carries no formatting, so the numbering, alignment and colour left by the
    // previous record are reset here. Paint copies skip this step.
    if (!ControlState.Contains(csPaintCopy) && f->AsString().empty()) {
      Paragraph()->SetNumbering(nsNone);
      Paragraph()->SetAlignment(taLeftJustify);
      DefAttributes()->SetColor(Font()->Color());
    }
  } catch (const Exception& e) {
    OnProtectChange = savedProtect;
    FFieldLoaded = false;
    FLoadFailed = true;
    SetText("(" + e.Message + ")");
  } catch (const std::exception& e) {
    OnProtectChange = savedProtect;
    FFieldLoaded = false;
    FLoadFailed = true;
    SetText("(" + std::string(e.what()) + ")");
  }
  if (Screen) Screen->SetCursor(savedCursor);
  Loading = savedLoading;
  // Sets the read-only state again now that FFieldLoaded is settled, since the data set may have
  // entered edit mode before the load.
  EditingChange(this);
  // Loading is no edit; a modified flag left on would let UpdateData write the content, or an
  // error message, back to the field.
  SetModified(false);
}

void TxqDBRichEdit::LoadFromBlobField(TField* Field) {
  const bool savedLoading = Loading;
  // PaintCopy calls this on the copy edit directly, without LoadMemo around it, so the flag is set
  // here too. Errors pass to the caller, which shows them as text.
  Loading = true;
  try {
    TxqRichMemoryStream s;
    const std::string bytes = FieldBytes(Field);
    if (!bytes.empty()) s.Write(bytes.data(), static_cast<Integer>(bytes.size()));
    // Writing left the position at the end, and loading from there would find nothing.
    s.SetPosition(0);
    RichLines()->Clear();
    RichLines()->LoadFromStream(&s);
  } catch (...) {
    Loading = savedLoading;
    throw;
  }
  Loading = savedLoading;
}

void TxqDBRichEdit::LoadFieldPreview(TField* Field, Integer ChunkLimit) {
  std::unique_ptr<TStream> stream;
  // Blobs are streamed so that a long value need not be fetched whole for a short preview. Without
  // a stream the string value takes its place.
  if (Field->IsBlob() && Field->DataSet()) stream.reset(Field->DataSet()->CreateBlobStream(Field, bmRead));
  if (!stream) stream = std::make_unique<TStringStream>(Field->AsString());
  if (PlainText) {
    LoadFromStreamLimited(stream.get(), false, ChunkLimit);
  } else {
    // The beginning of the source, read as the limited load reads it, then taken as RTF. The
    // source is not laid out as text on the way.
    TStringStream source(ReadLimitedChunks(stream.get(), ChunkLimit));
    RichLines()->Clear();
    LoadFromStreamLimited(&source, true, 0);
  }
  // A preview may be cut short. Leaving it marked as not loaded keeps Change and UpdateData from
  // ever storing the shortened text over the full value.
  FFieldLoaded = false;
}

// ---- Editing -------------------------------------------------------------------------------------------

void TxqDBRichEdit::StartEdit() {
  TField* f = FDataLink->Field();
  if (!f) return;
  if (!FDataLink->Editing()) {
    // Remembered for DataChange, which compares it with the field's text to tell a mere switch to
    // edit mode from a real change of content.
    if (f->IsBlob()) FSavedFieldText = f->AsString();
    try {
      TDataSource* ds = FDataLink->DataSource();
      // Edit mode is entered only from browsing and only if the source allows automatic editing;
      // in other cases the call leaves the state alone.
      if (ds && ds->State() == dsBrowse && ds->AutoEdit) FDataLink->Edit();
    } catch (...) {
      FSavedFieldText.clear();
      throw;
    }
    // Must be cleared on both paths. A leftover text would make DataChange skip the load of a
    // later record that happened to hold the same value.
    FSavedFieldText.clear();
  }
  if (HasGridParent(this) && !GetReadOnly() && FDataLink->Editing()) FDataLink->Modified();
}

void TxqDBRichEdit::UpdateData() {
  TField* f = FDataLink->Field();
  // Modified keeps untouched text from being rewritten, and FFieldLoaded keeps out placeholders,
  // previews and error messages.
  if (!f || !Modified() || !FFieldLoaded) return;
  if (f->IsBlob()) {
    TxqRichMemoryStream s;
    // Blobs receive the document as the rich lines save it, byte for byte, while other fields
    // receive the plain text.
    RichLines()->SaveToStream(&s);
    std::string bytes(static_cast<size_t>(s.Size()), '\0');
    s.SetPosition(0);
    if (!bytes.empty()) s.Read(bytes.data(), static_cast<Integer>(bytes.size()));
    f->SetAsString(bytes);
  } else {
    f->SetAsString(Text());
  }
}

void TxqDBRichEdit::DoUpdateData(TObject*) {
  UpdateData();
}

void TxqDBRichEdit::Change() {
  if (IsTransparent() && !Focused) {
    Frame()->RefreshBackground(false, true);
    if (!IsParentTransparent(this) && Parent()) Parent()->Update();
  }
  // Only a user's change to loaded content counts. Loads set Loading, and a change of parent sets
  // FReparenting because the window layer empties the document then; neither may start an edit.
  if (FDataLink->Field() && FFieldLoaded && !Loading && !FReparenting && !GetReadOnly()) {
    StartEdit();
    FDataLink->Modified();
  }
  TxqCustomRichEdit::Change();
}

void TxqDBRichEdit::WMCut(TMessage& M) {
  // The edit has to start before the base class acts, because the control stays read-only until
  // EditingChange has unlocked it. WMPaste follows the same order.
  if (FDataLink->Field()) StartEdit();
  TxqCustomRichEdit::WMCut(M);
}

void TxqDBRichEdit::WMPaste(TMessage& M) {
  if (FDataLink->Field()) StartEdit();
  TxqCustomRichEdit::WMPaste(M);
}

void TxqDBRichEdit::WMLButtonDblClk(TMessage& M) {
  // On content not yet loaded, a double click asks for the load and is not passed on to the base
  // class.
  if (FDataLink->Field() && !FFieldLoaded) {
    LoadMemo();
    return;
  }
  TxqCustomRichEdit::WMLButtonDblClk(M);
}

// ---- Keys ------------------------------------------------------------------------------------------------

void TxqDBRichEdit::KeyDown(Word& Key, TShiftState Shift) {
  if (auto* grid = dynamic_cast<TCustomGrid*>(Parent())) {
    const bool alt = Shift.Contains(ssAlt), ctrl = Shift.Contains(ssCtrl);
    bool passes = false;
    switch (Key) {
      case VK_ESCAPE:
        // Escape reaches the grid only if nothing was typed; with changes pending it stays here.
        // Up, Down and the page keys go to the grid unless Alt is held, while Home and End go
        // there only with Ctrl.
        passes = !Modified();
        break;
      case VK_PRIOR:
      case VK_NEXT:
      case VK_UP:
      case VK_DOWN:
        passes = !alt;
        break;
      case VK_HOME:
      case VK_END:
        passes = ctrl;
        break;
      default:
        break;
    }
    if (passes) {
      KeyToGrid(grid, Key, Shift);
      return;
    }
  }
  TxqCustomRichEdit::KeyDown(Key, Shift);
  if (Key == VK_F2 && PopupOptions.Contains(rpoPopupEdit)) {
    ExecuteEditor();
    Key = 0;
    return;
  }
  const bool paste = (Key == VK_INSERT && Shift.Contains(ssShift)) || (Key == 'V' && Shift.Contains(ssCtrl));
  // With nothing to paste the key is swallowed before StartEdit, so a useless paste does not put
  // the record into edit mode.
  if (paste && !CanPaste()) {
    Key = 0;
    return;
  }
  if (!FDataLink->Field() || !FFieldLoaded) return;
  const bool cut = Key == 'X' && Shift.Contains(ssCtrl);
  // These keys alter the text, so the record must be editing before the control handles them.
  // Plain characters take the same step in KeyPress.
  if (Key == VK_DELETE || Key == VK_BACK || paste || cut) {
    StartEdit();
  } else if (Key == VK_RETURN) {
    if (WantReturns) {
      StartEdit();
    } else {
      // Where Enter makes no new line, it moves the caret to the start, drops the selection and is
      // consumed.
      SetSelStart(0);
      SetSelLength(0);
      Key = 0;
    }
  }
}

void TxqDBRichEdit::KeyPress(char& Key) {
  if (Key == '\t' && !WantTabs) {
    Key = 0;
    return;
  }
  TxqCustomRichEdit::KeyPress(Key);
  TField* f = FDataLink->Field();
  if (!f || Key == 0) return;
  if (FFieldLoaded) {
    const auto c = static_cast<unsigned char>(Key);
    // Codes up to 31 skip the field's check, so Backspace and Enter work even in a field that
    // accepts digits alone.
    if (c > 31 && !f->IsValidChar(Key)) {
      MessageBeep(0);
      Key = 0;
      return;
    }
    if (Key == '\b' || Key == '\t' || Key == '\n' || Key == '\r' || Key == 22 || Key == 24 || c >= 32) {
      StartEdit();
    } else if (Key == 27) {
      FDataLink->Reset();
    }
    return;
  }
  // On content not yet loaded, Enter loads it and all other characters are dropped, so the
  // placeholder cannot be edited.
  if (Key == '\r') LoadMemo();
  Key = 0;
}

// ---- Focus, parent ---------------------------------------------------------------------------------------

void TxqDBRichEdit::CMEnter(TMessage& M) {
  Focused = true;
  if (FDataLink->Field() && !FDataLink->Field()->IsBlob()) FDataLink->Reset();
  TxqCustomRichEdit::CMEnter(M);
  TxqEditFrame* frame = Frame();
  if (IsTransparent()) {
    UpdateEditRect();
    Invalidate();
  }
  // Takes back the colour that CMExit saved before it applied NonFocusColor.
  if (frame->Enabled() && !IsTransparent() && !IsPaintCopyInGrid(this) && frame->NonFocusColor != clNone &&
      SavedColor != clNone && !ComponentState().Contains(csDesigning))
    SetColor(SavedColor);
  if (frame->Enabled()) Invalidate();
  if (AutoSelect) SelectAll();
}

void TxqDBRichEdit::CMExit(TMessage& M) {
  if (FDataLink->Field()) {
    try {
      // Runs while Focused is still true. If the field refuses the value, the focus returns and
      // the exception leaves before any exit step has run, so the control stays in its focused
      // state.
      FDataLink->UpdateRecord();
    } catch (...) {
      if (CanFocus()) SetFocus();
      throw;
    }
  }
  Focused = false;
  if (FDataLink->Field() && !FDataLink->Field()->IsBlob()) FDataLink->Reset();
  TxqCustomRichEdit::CMExit(M);
  TxqEditFrame* frame = Frame();
  if (!IsTransparent() && !IsPaintCopyInGrid(this) && frame->Enabled() && frame->NonFocusColor != clNone) {
    SavedColor = Color();
    SetColor(frame->NonFocusColor);
  }
  if (IsTransparent()) frame->RefreshBackground(true, false);
  if (frame->Enabled()) Invalidate();
}

// The window layer clears the document when the parent changes; the field is loaded again.
void TxqDBRichEdit::SetParent(TWinControl* AParent) {
  // Setting the same parent again does not invalidate the loaded content, so the flags are left
  // alone.
  if (AParent == Parent()) {
    TxqCustomRichEdit::SetParent(AParent);
    return;
  }
  FReparenting = true;
  try {
    TxqCustomRichEdit::SetParent(AParent);
  } catch (...) {
    FReparenting = false;
    throw;
  }
  FReparenting = false;
  // Clearing both flags lets the next paint load a blob again, even one that failed under the old
  // parent.
  FFieldLoaded = false;
  FLoadFailed = false;
}

// ---- Painting -------------------------------------------------------------------------------------------

void TxqDBRichEdit::PaintWindow(HDC DC) {
  if (ControlState.Contains(csPaintCopy) && FDataLink->Field()) {
    PaintCopy(DC);
    return;
  }
  if (FDataLink->Field() && !FFieldLoaded && !FLoadFailed) {
    const TCursor saved = Screen ? Screen->Cursor() : crDefault;
    if (Screen) Screen->SetCursor(crHourGlass);
    try {
      LoadMemo();
    } catch (...) {
      if (Screen) Screen->SetCursor(saved);
      throw;
    }
    if (Screen) Screen->SetCursor(saved);
  }
  // Tested after the load, so a suspended control still fetches its content and skips only the
  // drawing.
  if (PaintSuspended) return;
  PaintInherited(DC);
  TWinControl* p = Parent();
  if (p && p->InheritsFrom("TxqDBGrid") && p->Focused()) {
    TRect r = ClientAreaInWindow();
    HBRUSH brush = CreateSolidBrush(ColorToRGB(clHighlight));
    FrameRect(DC, r, brush);
    DeleteObject(brush);
    SetTextColor(DC, ColorToRGB(clHighlightText));
    SetBkColor(DC, ColorToRGB(clHighlight));
    DrawFocusRect(DC, r);
  }
  if (Frame()->IsFrameEffective()) DrawFrameOnDC(this, Frame(), DC, Focused);
}

// A row that is not the current one: its field's text drawn on the grid's context by a hidden copy
// edit. The copy keeps the document it laid out for a record and field value, so repainting the same
// cell parses and lays out nothing again.
void TxqDBRichEdit::PaintCopy(HDC DC) {
  TField* f = FDataLink->Field();
  if (!FPaintCopyEdit) {
    FPaintCopyEdit = new TxqDBRichEdit(nullptr);
    FPaintCopyEdit->SetVisible(false);
  }
  TxqDBRichEdit* copy = FPaintCopyEdit;
  copy->SetGutterWidth(GutterWidth());
  copy->SetBounds(Left(), Top(), Width(), Height());
  TFont* font = Font();
  TFont* copyFont = copy->Font();
  // The font is assigned only on a difference, so an ordinary repaint leaves the copy's laid-out
  // document untouched.
  if (copyFont->Name() != font->Name() || copyFont->Height() != font->Height() ||
      copyFont->Style() != font->Style() || copyFont->Color() != font->Color() ||
      copyFont->Charset() != font->Charset())
    copyFont->Assign(font);
  const std::string key = FieldVersionKey(f);
  if (key != FPaintCopyKey) {
    // Cleared before the load so that an exception which escapes the handler leaves no key behind,
    // and the next paint tries again. A failure caught here does store the key, and its message is
    // then redrawn without another load.
    FPaintCopyKey.clear();
    try {
      copy->LoadFromBlobField(f);
    } catch (const Exception& e) {
      copy->SetText("(" + e.Message + ")");
    }
    FPaintCopyKey = key;
  }
  TRect fr = FormattingRect();
  const Integer ppi = std::max(ScreenPixelsPerInch(), 1);
  // Converts pixels to twips, 1440 to the inch: at 96 pixels per inch, 10 pixels give 150.
  auto tw = [ppi](Integer Px) { return Px * 1440 / ppi; };
  FORMATRANGE range;
  range.hdc = DC;
  range.hdcTarget = DC;
  // Wrapped text ends one pixel inside the right edge, while unwrapped text gets 50 pixels more.
  // At 96 pixels per inch a right edge of 200 becomes 2985 twips wrapped and 3750 unwrapped.
  range.rc =
      TRect{tw(fr.Left), tw(fr.Top), tw(WordWrap() ? fr.Right - 1 : fr.Right + 50), tw(ClientHeight() + 25)};
  range.rcPage = TRect{0, 0, 0, 0};
  TPoint origin{0, 0};
  // Drawing begins with the character at the copy's top left corner; a cpMax of -1 runs to the end
  // of the text.
  range.chrg.cpMin =
      static_cast<Integer>(copy->Perform(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&origin)));
  range.chrg.cpMax = -1;
  // The copy's format cache is its laid-out document: kept while the record, the field's value and
  // the width stay the same, so repainting a cell lays nothing out again.
  copy->Perform(EM_FORMATRANGE, 1, reinterpret_cast<LPARAM>(&range));
  if (Frame()->IsFrameEffective()) DrawFrameOnDC(this, Frame(), DC, false);
}

std::string TxqDBRichEdit::FieldVersionKey(TField* Field) {
  TDataSet* ds = Field->DataSet();
  // The key joins the field name, the data set's address and the full value. It holds no record
  // number, so rows with equal values share one layout. Each paint still reads the whole value,
  // but parses it only when the key differs.
  std::string key = Field->FieldName();
  key += '\x01';
  key += std::to_string(reinterpret_cast<uintptr_t>(ds));
  key += '\x01';
  key += FieldBytes(Field);
  return key;
}
