// TxqInplaceEdit, the grid's cell editor: picture-mask typing with automatic literals, the checks
// reported through the grid's OnCheckValue, and the keys it hands to the grid.
#include "controls/common/Xqcommon.h"
#include "controls/grid/Xqdbigrd.h"
#include "controls/common/Xqpict.h"
#include "framework/gui/Dialogs.h"

// The mask settings made here are starting values; LoadPictureMask replaces them each time the
// editor gains focus on a field. The paste hook allows the paste when there is no grid or no
// OnEditPaste handler, and otherwise returns the handler's answer.
TxqInplaceEdit::TxqInplaceEdit(TComponent* AOwner)
    : TInplaceEdit(AOwner), FPicture(CreatePictureSettings(this)) {
  FPicture->SetAutoFill(true);
  FPicture->SetAllowInvalidExit(false);
  OnPaste = [this](TObject*, const std::string& Text) {
    TxqCustomDBGrid* g = DBGrid();
    return !g || !g->OnEditPaste || g->OnEditPaste(this, Text);
  };
}

TxqInplaceEdit::~TxqInplaceEdit() = default;

TxqCustomDBGrid* TxqInplaceEdit::DBGrid() const { return dynamic_cast<TxqCustomDBGrid*>(Grid()); }

void TxqInplaceEdit::CreateParams(TCreateParams& Params) {
  TInplaceEdit::CreateParams(Params);
  Params.Style &= ~(ES_WANTRETURN | ES_AUTOVSCROLL);
  // A borderless editor is multiline even without word wrap, because Windows honours the
  // formatting rectangle set in CMFontChanged only for multiline edit controls.
  if (BorderStyle() == bsNone || WordWrap()) Params.Style |= ES_MULTILINE;
  if (WordWrap()) {
    Params.Style |= ES_AUTOVSCROLL;
    // A multiline edit control wraps its lines only when ES_AUTOHSCROLL is absent.
    Params.Style &= ~ES_AUTOHSCROLL;
  }
}

void TxqInplaceEdit::CMFontChanged(TMessage& M) {
  // The inherited handler goes first, since a new font makes the edit control reset its formatting
  // rectangle; the inset has to be applied after that.
  TInplaceEdit::CMFontChanged(M);
  const Integer inset = BorderStyle() == bsNone ? 2 : 0;
  TRect r{inset, inset, ClientWidth() - 1, ClientHeight()};
  Perform(EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
}

bool TxqInplaceEdit::HasPictureMask() const { return FMaskEnabled && !FPicture->PictureMask().empty(); }

// Without an active mask the text passes. The handler is told of passes as well as failures, so it
// can clear a warning it showed earlier.
bool TxqInplaceEdit::CheckValue(const std::string& Text) {
  bool passes = true;
  if (HasPictureMask()) {
    TxqPictureValidator v(FPicture->PictureMask(), false);
    std::string s = Text;
    // Validation works on a copy with filling off, so no literals are added to the text. An
    // incomplete entry counts as failing here.
    passes = v.Picture(s, false) == picComplete;
  }
  if (TxqCustomDBGrid* g = DBGrid(); g && g->OnCheckValue) g->OnCheckValue(this, passes);
  return passes;
}

void TxqInplaceEdit::UpdateContents() {
  TInplaceEdit::UpdateContents();
  TxqCustomDBGrid* g = DBGrid();
  if (!g) return;
  // A link column is edited on one line.
  TxqCacheColInfoItem* cache = g->ColumnCache(g->Col());
  const bool wrap = g->Options().Contains(dgWordWrap) && !(cache && SameText(cache->ControlType, "URL-Link"));
  if (wrap != WordWrap()) SetWordWrap(wrap);
}

void TxqInplaceEdit::LoadPictureMask() {
  TxqCustomDBGrid* g = DBGrid();
  // Switching the mask off first means that every early return leaves the editor unmasked, even
  // though FPicture may still hold the previous field's mask.
  FMaskEnabled = false;
  if (!g || !g->GetDataSource() || !g->GetDataSource()->DataSet()) return;
  TField* field = g->GetSelectedField();
  if (!field) return;
  std::string mask;
  bool autoFill = true, useMask = true;
  TComponent* owner = g->GetPictureMaskOwner();
  if (auto* ds = dynamic_cast<TDataSet*>(owner))
    GetFieldPictureMask(ds, field->FieldName(), true, mask, autoFill, useMask);
  else
    GetPictureMaskEntry(g->PictureMasks(), field->FieldName(), mask, autoFill, useMask);
  FMaskEnabled = useMask;
  FPicture->SetPictureMask(mask);
  FPicture->SetAutoFill(autoFill);
  FPicture->SetAllowInvalidExit(false);
}

void TxqInplaceEdit::WMSetFocus(TMessage& M) {
  TInplaceEdit::WMSetFocus(M);
  TxqCustomDBGrid* g = DBGrid();
  if (!g) return;
  // The mask must be loaded before CheckValue runs, or the new field's text would be judged by the
  // mask of the field edited before.
  LoadPictureMask();
  // The handler hears the state the cell starts in.
  if (TField* field = g->GetSelectedField()) CheckValue(field->Text());
}

void TxqInplaceEdit::WMPaste(TMessage& M) {
  TInplaceEdit::WMPaste(M);
  // Pasted text puts the record into edit mode.
  if (TxqCustomDBGrid* g = DBGrid()) g->CanEditModify();
}

void TxqInplaceEdit::KeyDown(Word& Key, TShiftState Shift) {
  TxqCustomDBGrid* g = DBGrid();
  // A right-to-left grid that always shows its editor takes Left at the start of the text and
  // Right at its end (all of the text selected counts as both), and either with Ctrl; it moves
  // by its own mirrored rule.
  if (g && (Key == VK_LEFT || Key == VK_RIGHT) && g->UseRightToLeftAlignment() &&
      g->Options().Contains(dgAlwaysShowEditor)) {
    const Integer start = SelStart(), length = SelLength(), textLength = static_cast<Integer>(Text().size());
    // With the text "abc", Left goes to the grid from caret 0 or with all three characters
    // selected, but not with only "ab" selected. Right goes from caret 3 or with everything
    // selected, but not with only "bc" selected.
    const bool toGrid = Shift.Contains(ssCtrl) ||
                        (Key == VK_LEFT ? start == 0 && (length == 0 || length == textLength)
                                        : (start == 0 || length == 0) && start + length == textLength);
    if (toGrid) {
      Word key = Key;
      g->KeyDown(key, Shift);
      Key = 0;
      return;
    }
  }
  if (g && ((Key == VK_RETURN && g->KeyOptions.Contains(dgEnterToTab)) ||
            (Key == VK_DELETE && Shift.Contains(ssCtrl)))) {
    // Focus moves to the grid before it handles the key, and Key is zeroed afterwards so that the
    // key is not processed a second time.
    g->SetFocus();
    g->KeyDown(Key, Shift);
    Key = 0;
    Update();
    return;
  }
  TInplaceEdit::KeyDown(Key, Shift);
}

void TxqInplaceEdit::KeyUp(Word& Key, TShiftState Shift) {
  TxqCustomDBGrid* g = DBGrid();
  if (g && Key == VK_RETURN && g->KeyOptions.Contains(dgEnterToTab)) Key = VK_TAB;
  // The key is saved because the inherited KeyUp receives it by reference and may change it.
  const Word key = Key;
  TInplaceEdit::KeyUp(Key, Shift);
  // Delete produces no character message, so KeyPress does not see it; the shortened text is
  // checked when the key is released.
  if (g && key == VK_DELETE && g->OnCheckValue) CheckValue(Text());
}

void TxqInplaceEdit::KeyPress(char& Key) {
  TxqCustomDBGrid* g = DBGrid();
  // 1.
  if (g && Key == '\r' && g->KeyOptions.Contains(dgEnterToTab)) Key = '\t';
  TInplaceEdit::KeyPress(Key);
  if (Key == 0 || !g) return;
  // 2. Ctrl+Enter types no line break into a number.
  if (Key == '\n')
    if (TField* f = g->GetSelectedField(); f && (f->DataType() == ftFloat || f->DataType() == ftCurrency)) {
      Key = 0;
      return;
    }
  // 3.
  if (!HasPictureMask()) return;
  const std::string text = Text();
  const Integer p = SelStart();
  const Integer selLength = SelLength();
  const Integer L = static_cast<Integer>(text.size());
  // An empty text also counts as fully selected, since 0 == 0, which sends the caret to the end
  // after the first character.
  const bool allSelected = selLength == L;
  // 4. Backspace: the text as it will be is checked.
  if (Key == '\b') {
    if (g->OnCheckValue) {
      std::string next = text;
      // With "abcd" and the caret at 2, the checked text is "acd". Key is left alone, so the edit
      // control does the actual deletion.
      if (selLength > 0) next.erase(static_cast<size_t>(p), static_cast<size_t>(selLength));
      else if (p > 0) next.erase(static_cast<size_t>(p - 1), 1);
      CheckValue(next);
    }
    return;
  }
  // 5.
  if (static_cast<unsigned char>(Key) < 32) return;
  // 6. The text the character would make.
  const std::string before = text.substr(0, static_cast<size_t>(p));
  // The min keeps the start within the text, as substr throws when it begins past the end.
  const std::string after = text.substr(static_cast<size_t>(std::min(L, p + selLength)));
  std::string proposed = before + Key + after;
  const Integer proposedLength = static_cast<Integer>(proposed.size());
  // Text over the limit is left to the edit control with Key untouched. Replacing a selection
  // without making the text longer still goes through the mask.
  if (MaxLength > 0 && proposedLength > MaxLength && proposedLength > L) return;
  // 7.
  const bool autoFill = FPicture->AutoFill();
  TxqPictureValidator v(FPicture->PictureMask(), autoFill);
  // With autofill on, the validator may append literals to proposed, so its length is measured
  // again after this step.
  TxqPicResult r = v.Picture(proposed, autoFill);
  // 8. A space may stand where the picture wants a literal blank before the character.
  if (autoFill && r == picError && Parent() && Parent()->InheritsFrom("TxqDBGrid")) {
    std::string spaced = before + ' ' + after;
    if (v.Picture(spaced, autoFill) != picError) {
      spaced += Key;
      r = v.Picture(spaced, autoFill);
      proposed = spaced;
    }
  }
  // 9.
  bool failing = false, beeped = false;
  const Integer newLength = static_cast<Integer>(proposed.size());
  switch (r) {
    case picComplete:
      SetText(proposed);
      g->SetEditText(g->Col(), g->Row(), proposed);
      if (allSelected) SetSelStart(newLength);
      else if (newLength > L) SetSelStart(p + newLength - L);
      else SetSelStart(p + 1);
      SetSelLength(0);
      Key = 0;
      break;
    case picIncomplete:
      SetText(proposed);
      // Incomplete text is still written to the grid's cell, though the handler is told that it
      // fails.
      g->SetEditText(g->Col(), g->Row(), Text());
      SetSelStart(allSelected ? newLength : p + (newLength - L));
      SetSelLength(0);
      Key = 0;
      failing = true;
      break;
    case picError:
      if (p + selLength < L) {
        // In the middle of the text a mismatch is let through and reported as failing, because Key
        // stays set. At the end the character is dropped with a beep, and the handler is not
        // called as the text has not changed.
        failing = true;
      } else {
        Key = 0;
        MessageBeep(0);
        beeped = true;
      }
      break;
    default: break;
  }
  // 10.
  if (!beeped && g->OnCheckValue) g->OnCheckValue(this, !failing);
}

// The data set is returned only if the grid is told to use it and it has a mask list.
// LoadPictureMask tells the two results apart by casting to TDataSet.
TComponent* TxqCustomDBGrid::GetPictureMaskOwner() {
  TDataSet* ds = FDataLink->DataSet();
  if (PictureMaskFromDataSet && ds && GetPictureMasksList(ds)) return ds;
  return this;
}
