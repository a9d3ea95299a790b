// The rich edit's commands: character and paragraph formats, measurements, state queries, find and
// replace, the built popup menu, the editor window, printing and the word-processor hooks.
#include <algorithm>
#include <cstring>
#include <string>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/richtext/xqriched.h"
#include "framework/db/Fields.h"
#include "framework/gui/Clipbrd.h"
#include "framework/gui/CommonDialogs.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/Menus.h"
#include "framework/rtl/SysUtils.h"

namespace {

// The built menu's items in their order.
enum TPopupIndex {
  // The position of each name is the item's index in FPopupItems and in kItemOption, so a new item
  // has to be added at the same place in both lists, with kSeparators and kPopupItemCount adjusted
  // to match.
  piEdit,
  piSep1,
  piCut,
  piCopy,
  piPaste,
  piSep2,
  piBold,
  piItalic,
  piUnderline,
  piSep3,
  piFont,
  piBullet,
  piParagraph,
  piTabs,
  piSep4,
  piFind,
  piReplace,
  piSep5,
  piInsertObject,
  piSpellCheck,
  piCount
};

// The built menu's items: caption property, option, and whether it is a separator.
constexpr Integer kPopupItemCount = 20;
// These are the values of piSep1 to piSep5. Inserting an item before piFont, for example, moves 14
// and 17 up by one as well as any earlier separator behind it.
constexpr Integer kSeparators[] = {1, 5, 9, 14, 17};

bool IsSeparatorIndex(Integer Index) {
  return std::find(std::begin(kSeparators), std::end(kSeparators), Index) != std::end(kSeparators);
}

// The option that shows each command item (-1 for separators).
constexpr Integer kItemOption[kPopupItemCount] = {rpoPopupEdit,
                                                  -1,
                                                  rpoPopupCut,
                                                  rpoPopupCopy,
                                                  rpoPopupPaste,
                                                  -1,
                                                  rpoPopupBold,
                                                  rpoPopupItalic,
                                                  rpoPopupUnderline,
                                                  -1,
                                                  rpoPopupFont,
                                                  rpoPopupBullet,
                                                  rpoPopupParagraph,
                                                  rpoPopupTabs,
                                                  -1,
                                                  rpoPopupFind,
                                                  rpoPopupReplace,
                                                  -1,
                                                  rpoPopupInsertObject,
                                                  rpoPopupMSWordSpellCheck};

// Drops the top byte of the COLORREF and keeps the three colour bytes, so the result is a plain
// colour and not a system colour index.
TColor ColorFromRGB(COLORREF C) {
  return static_cast<TColor>(C & 0xFFFFFF);
}

}  // namespace

// ==== Character ========================================================================================

void TxqCustomRichEdit::SetSelEffect(Integer Effect, bool On) {
  // Effect indexes this table: 0 bold, 1 italic, 2 underline, 3 strikeout. Other values are
  // ignored without a message.
  static constexpr DWORD bits[] = {CFM_BOLD, CFM_ITALIC, CFM_UNDERLINE, CFM_STRIKEOUT};
  if (Effect < 0 || Effect > 3) return;
  CHARFORMAT2A f;
  Perform(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  f.cbSize = 84;
  // The mask names one effect, so the control changes that one and leaves the others as they are,
  // even where they vary across the selection.
  f.dwMask = bits[Effect];
  if (On)
    f.dwEffects |= bits[Effect];
  else
    f.dwEffects &= ~bits[Effect];
  Perform(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
}

// StartEdit is called here because SetSelEffect does not call it. A new caller of SetSelEffect has
// to do the same.
void TxqCustomRichEdit::SetBold(bool On) {
  StartEdit();
  SetSelEffect(0, On);
}
void TxqCustomRichEdit::SetItalic(bool On) {
  StartEdit();
  SetSelEffect(1, On);
}
void TxqCustomRichEdit::SetUnderline(bool On) {
  StartEdit();
  SetSelEffect(2, On);
}

// Applies face, size, character set and all four styles to the selection in one message. It does
// not call StartEdit; FontDialog does that before coming here.
void TxqCustomRichEdit::SetSelFont(const std::string& FaceName, Integer Size, TColor Color,
                                   TFontStyles Style) {
  CHARFORMAT2A f;
  f.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_CHARSET | CFM_FACE | CFM_SIZE;
  // With clNone the colour stays out of the mask, so text in several colours keeps them all when
  // just the face or size changes.
  if (Color != clNone) {
    f.dwMask |= CFM_COLOR;
    f.crTextColor = static_cast<COLORREF>(ColorToRGB(Color));
  }
  // The record holds 31 characters and the terminator.
  const size_t n = std::min<size_t>(FaceName.size(), sizeof(f.szFaceName) - 1);
  std::memcpy(f.szFaceName, FaceName.data(), n);
  f.szFaceName[n] = '\0';
  f.bCharSet = CharsetOfFont(FaceName);
  // yHeight is in twips, twenty to the point: a size of 12 becomes 240.
  f.yHeight = Size * 20;
  // All four styles are in the mask, so a style missing from Style is switched off for the
  // selection rather than left alone.
  if (Style.Contains(fsBold)) f.dwEffects |= CFE_BOLD;
  if (Style.Contains(fsItalic)) f.dwEffects |= CFE_ITALIC;
  if (Style.Contains(fsUnderline)) f.dwEffects |= CFE_UNDERLINE;
  if (Style.Contains(fsStrikeOut)) f.dwEffects |= CFE_STRIKEOUT;
  Perform(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
}

// A symbol face gets the symbol set, another installed face the Western one; a face that is not
// installed keeps the control font's set.
TFontCharset TxqCustomRichEdit::CharsetOfFont(const std::string& FaceName) {
  // The symbol test has to come first, because an installed symbol font would pass the second test
  // too and be given the Western set. Without a Screen neither test can run and the control font
  // decides.
  if (Screen) {
    if (Screen->IsSymbolFont(FaceName)) return SYMBOL_CHARSET;
    if (Screen->IsFontInstalled(FaceName)) return ANSI_CHARSET;
  }
  return Font()->Charset();
}

bool TxqCustomRichEdit::FontDialog() {
  // The dialog is made in CreateFindDialogs, which skips design time, so it can be null here.
  if (!FFontDialog) return false;
  TTextAttributes* a = SelAttributes();
  TFont* f = FFontDialog->Font();
  f->SetName(a->Name());
  f->SetStyle(a->Style());
  // The starting colour is kept so that an untouched colour can be told from a chosen one after
  // the dialog closes.
  const TColor before = a->Color();
  f->SetColor(before);
  f->SetSize(a->Size());
  f->SetPitch(a->Pitch());
  // Set again on each call, since the printer width setting may have changed since the dialog was
  // last shown.
  if (UsesPrinterWidth())
    FFontDialog->Options |= 1u << fdWysiwyg;
  else
    FFontDialog->Options &= ~(1u << fdWysiwyg);
  if (!FFontDialog->Execute()) return false;
  // Reached after OK alone, so a cancelled dialog neither starts an edit nor changes the text.
  StartEdit();
  // An unchanged colour is passed as clNone, which makes SetSelFont leave the colours of the
  // selection untouched.
  const TColor color = f->Color() == before ? clNone : f->Color();
  SetSelFont(f->Name(), f->Size(), color, f->Style());
  return true;
}

void TxqCustomRichEdit::SetHighlightColor(TColor Color) {
  // The value -1 means no highlight. It is handled before the version test, by rewriting the
  // selection's RTF instead of setting a back colour.
  if (Color == -1) {
    RemoveHighlighting();
    return;
  }
  // Back colour belongs to the character format of rich edit 2.0 and later, so older controls
  // ignore the call.
  if (FRichEditVersion < 2) return;
  CHARFORMAT2A f;
  f.dwMask = CFM_BACKCOLOR;
  f.crBackColor = static_cast<COLORREF>(ColorToRGB(Color));
  Perform(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  // Collapses the selection, so the new colour is not hidden under the selection bar. A caller
  // that needs the range afterwards has to save it first.
  SetSelLength(0);
}

TColor TxqCustomRichEdit::GetHighlightColor() {
  if (FRichEditVersion < 2) return clWhite;
  CHARFORMAT2A f;
  Perform(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&f));
  return ColorFromRGB(f.crBackColor);
}

void TxqCustomRichEdit::RemoveHighlighting() {
  // Takes the selection out as RTF, strips the highlight from that text and streams the result
  // back in over the selection.
  TMemoryStream out;
  StreamOutSelectionRtf(this, &out);
  std::string rtf(static_cast<size_t>(out.Size()), '\0');
  // Writing left the position at the end of the stream; without the rewind the read would get
  // nothing.
  out.SetPosition(0);
  if (!rtf.empty()) out.Read(rtf.data(), static_cast<Integer>(rtf.size()));
  const std::string edited = RemoveRtfHighlight(rtf);
  TMemoryStream in;
  if (!edited.empty()) in.Write(edited.data(), static_cast<Integer>(edited.size()));
  StreamInSelectionRtf(this, &in);
}

// ==== Paragraph =======================================================================================

void TxqCustomRichEdit::GetIndents(Integer& Offset, Integer& RightIndent, Integer& StartIndent) {
  // All three are cleared first, so a caller gets zeros and not stale values when there is no
  // window handle yet.
  Offset = RightIndent = StartIndent = 0;
  if (!HandleAllocated()) return;
  PARAFORMAT2 f;
  // 156 is the size of the first PARAFORMAT record, which already holds the indents, so every
  // control version accepts it.
  f.cbSize = 156;
  Perform(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
  Offset = f.dxOffset;
  RightIndent = f.dxRightIndent;
  StartIndent = f.dxStartIndent;
}

void TxqCustomRichEdit::GetParaFormat(PARAFORMAT2& Format) {
  Format = PARAFORMAT2();
  // The control tells the record's version by its size: 156 for the old form, 188 for the 2.0 form
  // with the spacing fields.
  Format.cbSize = FRichEditVersion < 2 ? 156 : 188;
  // Without a handle the caller gets the cleared record, with just its size filled in.
  if (HandleAllocated()) Perform(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&Format));
}

TxqRichParagraphValues TxqCustomRichEdit::GetParaFormat() {
  PARAFORMAT2 f;
  GetParaFormat(f);
  TxqRichParagraphValues v;
  v.Offset = f.dxOffset;
  v.RightIndent = f.dxRightIndent;
  v.StartIndent = f.dxStartIndent;
  // Zero is not one of the alignment codes, so it is reported as left. This also covers the
  // cleared record of a control without a handle.
  v.Alignment = f.wAlignment == 0 ? PFA_LEFT : f.wAlignment;
  // The spacing fields lie beyond the first 156 bytes, so an old control does not fill them and
  // the defaults of v stay.
  if (f.cbSize >= 188) {
    v.SpaceBefore = f.dySpaceBefore;
    v.SpaceAfter = f.dySpaceAfter;
    v.LineSpacing = f.dyLineSpacing;
    v.LineSpacingRule = f.bLineSpacingRule;
  }
  // The clamp keeps a count outside 0 to MAX_TAB_STOPS from reading past the end of rgxTabs.
  for (Integer i = 0; i < std::clamp<Integer>(f.cTabCount, 0, MAX_TAB_STOPS); ++i)
    v.Tabs.push_back(f.rgxTabs[i]);
  return v;
}

void TxqCustomRichEdit::SetParagraph(TxqParagraphMask Mask, const std::string& AlignmentText, bool Bullet,
                                     Integer Offset, Integer RightIndent, Integer StartIndent,
                                     Integer TabCount, const Integer* Tabs, Integer SpaceBefore,
                                     Integer SpaceAfter, Integer LineSpacing, Byte LineSpacingRule) {
  // The other paragraph setters end up here, apart from switching bullets off. The record is
  // filled in full, but the control applies just the parts named in Mask, so arguments outside the
  // mask can be dummies.
  StartEdit();
  PARAFORMAT2 f;
  f.cbSize = FRichEditVersion < 2 ? 156 : 188;
  // The entries must stand in the order of the TxqParagraphMaskFlag values up to pmLineSpacing,
  // because the flag's number is used as the index.
  static constexpr DWORD bits[] = {PFM_ALIGNMENT,   PFM_NUMBERING,   PFM_OFFSET,
                                   PFM_RIGHTINDENT, PFM_STARTINDENT, PFM_TABSTOPS,
                                   PFM_SPACEBEFORE, PFM_SPACEAFTER,  PFM_LINESPACING};
  for (Integer i = 0; i <= pmLineSpacing; ++i)
    if (Mask.Contains(static_cast<TxqParagraphMaskFlag>(i))) f.dwMask |= bits[i];
  f.wNumbering = Bullet ? PFN_BULLET : 0;
  f.dxStartIndent = StartIndent;
  f.dxRightIndent = RightIndent;
  f.dxOffset = Offset;
  f.dySpaceBefore = SpaceBefore;
  f.dySpaceAfter = SpaceAfter;
  // Rules 1 and 2, one and a half and double spacing, are sent as rule 5, which counts in
  // twentieths of a line: 30 / 20 = 1.5 lines and 40 / 20 = 2 lines. The LineSpacing argument is
  // ignored for these two; other rules go through with it unchanged.
  if (LineSpacingRule == 1) {
    f.bLineSpacingRule = 5;
    f.dyLineSpacing = 30;
  } else if (LineSpacingRule == 2) {
    f.bLineSpacingRule = 5;
    f.dyLineSpacing = 40;
  } else {
    f.bLineSpacingRule = LineSpacingRule;
    f.dyLineSpacing = LineSpacing;
  }
  // The alignment arrives as the translated caption from the dialog texts. Text that matches none
  // of the three, the empty string included, ends as centred, so callers with no alignment to set
  // must leave pmAlignment out of Mask.
  const TxqRichEditParagraphDlg& texts = LibraryIntl()->RichEdit.ParagraphDialog;
  if (AlignmentText == texts.AlignLeft)
    f.wAlignment = PFA_LEFT;
  else if (AlignmentText == texts.AlignRight)
    f.wAlignment = PFA_RIGHT;
  else if (AlignmentText == texts.AlignJustify)
    f.wAlignment = PFA_JUSTIFY;
  else
    f.wAlignment = PFA_CENTER;
  if (Mask.Contains(pmTabStops)) {
    // Stops beyond MAX_TAB_STOPS are dropped. A null Tabs with a positive count gives stops at
    // zero.
    const Integer n = std::clamp<Integer>(TabCount, 0, MAX_TAB_STOPS);
    f.cTabCount = static_cast<SmallInt>(n);
    for (Integer i = 0; i < n; ++i) f.rgxTabs[i] = Tabs ? Tabs[i] : 0;
  }
  Perform(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&f));
}

// Numbering and tab stops are not in this mask, so Values.Tabs is not applied and existing bullets
// stay; use SetTabStops for the stops.
void TxqCustomRichEdit::SetParagraph(const std::string& AlignmentText, const TxqRichParagraphValues& Values) {
  SetParagraph(
      {pmAlignment, pmOffset, pmRightIndent, pmStartIndent, pmSpaceBefore, pmSpaceAfter, pmLineSpacing},
      AlignmentText, false, Values.Offset, Values.RightIndent, Values.StartIndent, 0, nullptr,
      Values.SpaceBefore, Values.SpaceAfter, Values.LineSpacing, Values.LineSpacingRule);
}

void TxqCustomRichEdit::SetTabStops(const std::vector<Integer>& Tabs) {
  // An empty vector sends a count of 0 with pmTabStops in the mask, which clears the paragraph's
  // own stops. The data pointer is not read in that case.
  SetParagraph({pmTabStops}, "", false, 0, 0, 0, static_cast<Integer>(Tabs.size()), Tabs.data(), 0, 0, 0, 0);
}

void TxqCustomRichEdit::SetBullets(bool On) {
  // Needed for the off branch, which bypasses SetParagraph; the on branch would get it there
  // anyway.
  StartEdit();
  if (On)
    SetParagraph({pmNumbering, pmOffset}, "", true, 720, 0, 0, 0, nullptr, 0, 0, 0, 0);
  else
    Paragraph()->SetNumbering(nsNone);
}

bool TxqCustomRichEdit::ParagraphDialog() {
  return RunParagraphDialog(this);
}
bool TxqCustomRichEdit::TabsDialog() {
  return RunTabDialog(this);
}

// ==== Measurements ====================================================================================

std::string TxqCustomRichEdit::FormatMeasurement(double Value) const {
  // The leading :: selects the free function. Without it the name would resolve to this member,
  // which takes a different argument list.
  return ::FormatMeasurement(Value, MeasurementUnits == muCentimeters);
}
std::string TxqCustomRichEdit::FormatMeasurementSnapped(Integer Divisions, double Value) const {
  return ::FormatMeasurementSnapped(Divisions, Value, MeasurementUnits == muCentimeters);
}
Integer TxqCustomRichEdit::MeasurementToTwips(const std::string& Text) const {
  return ::MeasurementToTwips(Text, MeasurementUnits == muCentimeters);
}
double TxqCustomRichEdit::TwipsToMeasurement(Integer Twips) const {
  return ::TwipsToMeasurement(Twips, MeasurementUnits == muCentimeters);
}

// ==== State queries ==================================================================================

bool TxqCustomRichEdit::CanPaste() {
  // A read-only control answers no to EM_CANPASTE, so the flag is lifted for the question and put
  // back after it. PopupMenuPopup applies the read-only state itself.
  const bool ro = TCustomRichEdit::ReadOnly();
  if (ro) TCustomRichEdit::SetReadOnly(false);
  bool result = Perform(EM_CANPASTE) != 0;
  if (ro) TCustomRichEdit::SetReadOnly(true);
  // The clipboard formats can overrule the control's answer. A bitmap turns it to false, but a
  // metafile found before or after the bitmap returns true at once: bitmap alone gives false,
  // bitmap and enhanced metafile give true.
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
    if (f == CF_BITMAP) result = false;
    if (f == CF_METAFILEPICT || f == CF_ENHMETAFILE) return true;
  }
  return result;
}
bool TxqCustomRichEdit::CanUndo() {
  return Perform(EM_CANUNDO) != 0;
}
bool TxqCustomRichEdit::CanRedo() {
  return Perform(EM_CANREDO) != 0;
}
bool TxqCustomRichEdit::HasSelection() {
  return !SelText().empty();
}

// ==== Find and replace ================================================================================

void TxqCustomRichEdit::CreateFindDialogs() {
  // At design time neither the dialogs nor the menu exist, which is why the methods that use them
  // test for null or for the item count.
  if (ComponentState().Contains(csDesigning)) return;
  FFindDialog = new TFindDialog(this);
  FFindDialog->Options = FindOptionBit(frHideUpDown) | FindOptionBit(frReplace) | FindOptionBit(frReplaceAll);
  FFindDialog->OnFind = [this](TObject* S) { FindDialogFind(S); };
  FFindDialog->OnClose = [this](TObject* S) { FindDialogClose(S); };
  FReplaceDialog = new TReplaceDialog(this);
  FReplaceDialog->OnReplace = [this](TObject* S) { ReplaceDialogReplace(S); };
  // The replace dialog shares the find handlers, which works because it is itself a TFindDialog
  // and passes the cast in FindDialogFind.
  FReplaceDialog->OnFind = [this](TObject* S) { FindDialogFind(S); };
  FReplaceDialog->OnClose = [this](TObject* S) { FindDialogClose(S); };
  FFontDialog = new TFontDialog(this);
  FFontDialog->Device = fdBoth;
  BuildPopupMenu();
  // A menu already assigned to the control is kept; the built one is then still there but not
  // attached.
  if (!PopupMenu()) SetPopupMenu(FPopupMenu);
}

namespace {
// The selected text when it is one line, else the last find text.
std::string InitialFindText(TxqCustomRichEdit* Edit, const std::string& Last) {
  // A selection holding a carriage return spans lines and is no sensible search text, so the last
  // text is offered instead.
  const std::string sel = Edit->SelText();
  return !sel.empty() && sel.find('\r') == std::string::npos ? sel : Last;
}
}  // namespace

void TxqCustomRichEdit::PrepareFind() {
  if (!FFindDialog) return;
  FFindDialog->FindText = InitialFindText(this, FLastFindText);
  // FFindWrapped and FFindStartPos mark one round through the text: where it began and whether it
  // has passed the end. FindNextMatch relies on both being reset here.
  FFindWrapped = false;
  FFindStartPos = SelStart();
  // The selection must stay visible while the dialog has the focus, or a match would not be seen.
  // FindDialogClose puts the saved setting back.
  FSavedHideSelection = HideSelection();
  SetHideSelection(false);
  FFindDialog->Execute();
}

void TxqCustomRichEdit::PrepareReplace() {
  if (!FReplaceDialog) return;
  FReplaceDialog->FindText = InitialFindText(this, FLastFindText);
  FFindWrapped = false;
  FFindStartPos = SelStart();
  FSavedHideSelection = HideSelection();
  SetHideSelection(false);
  FReplaceDialog->Execute();
}

void TxqCustomRichEdit::FindDialogClose(TObject*) {
  SetHideSelection(FSavedHideSelection);
}

void TxqCustomRichEdit::FindDialogFind(TObject* Sender) {
  auto* dialog = dynamic_cast<TFindDialog*>(Sender);
  if (!dialog) return;
  FLastFindText = dialog->FindText;
  // ExecuteFind searches with FFindDialog, so text typed in the replace dialog has to be copied
  // there first.
  if (FFindDialog) FFindDialog->FindText = FLastFindText;
  ExecuteFind();
}

void TxqCustomRichEdit::ReplaceDialogReplace(TObject*) {
  if (!FReplaceDialog) return;
  FLastFindText = FReplaceDialog->FindText;
  ExecuteReplace();
}

void TxqCustomRichEdit::ExecuteFind() {
  if (FFindDialog) FindNextMatch(FFindDialog, false, "");
}

void TxqCustomRichEdit::ExecuteReplace() {
  if (FReplaceDialog) FindNextMatch(FReplaceDialog, true, FReplaceDialog->ReplaceText);
}

void TxqCustomRichEdit::FindNextMatch(TFindDialog* Dialog, bool DoReplace, const std::string& ReplaceWith) {
  const std::string& text = Dialog->FindText;
  const Integer findLen = static_cast<Integer>(text.size());
  // An empty search text has no match to step over, so the search ends before the loop.
  if (findLen == 0) return;
  // Runs once for a plain find or replace. With frReplaceAll set it repeats until no match is
  // left, and the return below the message is then the way out.
  do {
    TSearchTypes options;
    if (HasFindOption(Dialog->Options, frMatchCase)) options.Include(stMatchCase);
    if (HasFindOption(Dialog->Options, frWholeWord)) options.Include(stWholeWord);
    if (DoReplace) {
      const Integer at = FindText(text, SelStart(), GetTextLen(), options);
      // Replaces just when the selection is itself a match of the right length. Pressing Replace
      // with something else selected therefore only moves to the next match, and the following
      // press replaces it.
      if (at == SelStart() && SelLength() == findLen) {
        // After wrapping, the replaced text lies before the starting point, so that point moves
        // with the change in length: replacing "cat" with "horse" shifts it by 5 - 3 = 2.
        if (FFindWrapped) FFindStartPos += static_cast<Integer>(ReplaceWith.size()) - findLen;
        SetSelText(ReplaceWith);
      }
    }
    // Starts one character further on, so the match now selected is not found again.
    Integer match = FindText(text, SelStart() + 1, GetTextLen(), options);
    // Once wrapped, a match beyond the starting point was already visited in the first part of the
    // round.
    if (FFindWrapped && match > FFindStartPos) match = -1;
    // Goes back to the top once per round, and not when the search already began at position 0,
    // since nothing lies before that.
    if (!FFindWrapped && match < 0 && SelStart() > 0) {
      match = FindText(text, 0, GetTextLen(), options);
      FFindWrapped = true;
      if (match > FFindStartPos) match = -1;
    }
    if (match < 0) {
      MessageDlg(LibraryIntl()->UserMessages.LocateNoMoreMatches, mtInformation, {mbOK}, 0);
      // Ends the round and makes the current position the start of the next, so pressing Find
      // again searches the whole text once more.
      FFindStartPos = SelStart();
      FFindWrapped = false;
      return;
    }
    SetSelStart(match);
    SetSelLength(findLen);
  } while (HasFindOption(Dialog->Options, frReplaceAll));
}

bool TxqCustomRichEdit::ReplaceText(const std::string& FindWhat, const std::string& ReplaceWith,
                                    TSearchTypes Options) {
  // Searches from the caret to the end without wrapping or showing a message; false means no match
  // and no change.
  const Integer at = FindText(FindWhat, SelStart(), GetTextLen(), Options);
  if (at < 0) return false;
  SetSelStart(at);
  SetSelLength(static_cast<Integer>(FindWhat.size()));
  SetSelText(ReplaceWith);
  // Puts the caret behind the new text, so repeated calls move forward and do not match inside
  // their own replacement: replacing "a" with "aa" still comes to an end.
  SetSelStart(at + static_cast<Integer>(ReplaceWith.size()));
  return true;
}

// ==== Popup menu ======================================================================================

void TxqCustomRichEdit::BuildPopupMenu() {
  FPopupMenu = new TPopupMenu(this);
  FPopupItems.clear();
  // Every item is created, hidden or not, so the indexes of TPopupIndex stay valid. PopupMenuPopup
  // later decides which ones show.
  for (Integer i = 0; i < kPopupItemCount; ++i) {
    auto* item = new TMenuItem(FPopupMenu);
    if (IsSeparatorIndex(i)) item->Caption = "-";
    FPopupMenu->Items()->Add(item);
    FPopupItems.push_back(item);
  }
  // Builds a click handler that sends the opposite of the item's check mark to a setter. The marks
  // are refreshed from the selection in PopupMenuPopup, so the click reverses what the user saw on
  // opening the menu.
  auto toggle = [this](Integer Index, void (TxqCustomRichEdit::*Set)(bool)) {
    return [this, Index, Set](TObject*) {
      TMenuItem* item = FPopupItems[static_cast<size_t>(Index)];
      (this->*Set)(!item->Checked);
      item->Checked = !item->Checked;
    };
  };
  FPopupItems[piEdit]->OnClick = [this](TObject*) { ExecuteEditor(); };
  FPopupItems[piCut]->OnClick = [this](TObject*) { CutToClipboard(); };
  FPopupItems[piCopy]->OnClick = [this](TObject*) { CopyToClipboard(); };
  FPopupItems[piPaste]->OnClick = [this](TObject*) { PasteFromClipboard(); };
  FPopupItems[piBold]->OnClick = toggle(piBold, &TxqCustomRichEdit::SetBold);
  FPopupItems[piItalic]->OnClick = toggle(piItalic, &TxqCustomRichEdit::SetItalic);
  FPopupItems[piUnderline]->OnClick = toggle(piUnderline, &TxqCustomRichEdit::SetUnderline);
  FPopupItems[piFont]->OnClick = [this](TObject*) { FontDialog(); };
  FPopupItems[piBullet]->OnClick = toggle(piBullet, &TxqCustomRichEdit::SetBullets);
  FPopupItems[piParagraph]->OnClick = [this](TObject*) { ParagraphDialog(); };
  FPopupItems[piTabs]->OnClick = [this](TObject*) { TabsDialog(); };
  FPopupItems[piFind]->OnClick = [this](TObject*) { PrepareFind(); };
  FPopupItems[piReplace]->OnClick = [this](TObject*) { PrepareReplace(); };
  FPopupItems[piInsertObject]->OnClick = [this](TObject*) { InsertObjectDialog(); };
  FPopupItems[piSpellCheck]->OnClick = [this](TObject*) { DoSpelling(); };
  SetPopupCaptions();
  FPopupMenu->OnPopup = [this](TObject* S) { PopupMenuPopup(S); };
}

// Gives null for an index out of range, and for every index while the menu has not been built.
TMenuItem* TxqCustomRichEdit::PopupItem(Integer Index) const {
  return Index >= 0 && Index < static_cast<Integer>(FPopupItems.size())
             ? FPopupItems[static_cast<size_t>(Index)]
             : nullptr;
}

void TxqCustomRichEdit::SetPopupCaptions() {
  // Nothing is done until the full menu exists. Separators are not touched below, since their
  // caption "-" is what makes them separators.
  if (FPopupItems.size() != static_cast<size_t>(kPopupItemCount)) return;
  const TxqRichEditPopupMenuLabels& l = LibraryIntl()->RichEdit.PopupMenuLabels;
  FPopupItems[piEdit]->Caption = l.EditCaption;
  FPopupItems[piCut]->Caption = l.CutCaption;
  FPopupItems[piCopy]->Caption = l.CopyCaption;
  FPopupItems[piPaste]->Caption = l.PasteCaption;
  FPopupItems[piBold]->Caption = l.BoldCaption;
  FPopupItems[piItalic]->Caption = l.ItalicCaption;
  FPopupItems[piUnderline]->Caption = l.UnderlineCaption;
  FPopupItems[piFont]->Caption = l.FontCaption;
  FPopupItems[piBullet]->Caption = l.BulletStyleCaption;
  FPopupItems[piParagraph]->Caption = l.ParagraphCaption;
  FPopupItems[piTabs]->Caption = l.TabsCaption;
  FPopupItems[piFind]->Caption = l.FindCaption;
  FPopupItems[piReplace]->Caption = l.ReplaceCaption;
  FPopupItems[piInsertObject]->Caption = l.InsertObjectCaption;
  FPopupItems[piSpellCheck]->Caption = l.SpellCheckCaption;
}

void TxqCustomRichEdit::PopupMenuPopup(TObject*) {
  if (FPopupItems.size() != static_cast<size_t>(kPopupItemCount)) return;
  FMouseWentDown = false;
  // Works on a copy, so the exclusions below last for this opening of the menu and do not alter
  // the property.
  TxqRichEditPopupOptions o = PopupOptions;
  // Spell checking is offered for one class and its descendants, recognised by name.
  if (!InheritsFromClassName(ClassInfo(), "TxqDBRichEditMSWord")) o.Exclude(rpoPopupMSWordSpellCheck);
  const bool ro = GetReadOnly();
  const TxqRichEditPopupMenuLabels& l = LibraryIntl()->RichEdit.PopupMenuLabels;
  if (ro) {
    // Read-only text keeps at most these five commands, and of them just those the options already
    // allowed. The first item then reads as View instead of Edit.
    TxqRichEditPopupOptions kept;
    for (TxqRichEditPopupOption k : {rpoPopupEdit, rpoPopupCut, rpoPopupCopy, rpoPopupPaste, rpoPopupFind})
      if (o.Contains(k)) kept.Include(k);
    o = kept;
    FPopupItems[piEdit]->Caption = l.ViewCaption;
  } else {
    // Put back each time, because the control may have been read-only when the menu last opened.
    FPopupItems[piEdit]->Caption = l.EditCaption;
  }
  // Embedded objects cannot be inserted on this platform.
  const bool insertAllowed = false;
  for (Integer i = 0; i < kPopupItemCount; ++i) {
    // Separators have no option of their own; they are set further down from the groups around
    // them.
    if (kItemOption[i] < 0) continue;
    bool visible = o.Contains(static_cast<TxqRichEditPopupOption>(kItemOption[i]));
    if (i == piInsertObject) visible = visible && insertAllowed;
    FPopupItems[static_cast<size_t>(i)]->SetVisible(visible);
  }
  auto any = [&o](std::initializer_list<TxqRichEditPopupOption> L) {
    for (auto k : L)
      if (o.Contains(k)) return true;
    return false;
  };
  // True when an option from the bold group or any later group is set; fromFont does the same from
  // the font group on. Together they tell a separator whether something follows. With just Cut and
  // Find set, piSep2 shows between them and piSep3 stays hidden, as no style option is set.
  const bool fromBold =
      any({rpoPopupBold, rpoPopupItalic, rpoPopupUnderline, rpoPopupFont, rpoPopupBullet, rpoPopupParagraph,
           rpoPopupTabs, rpoPopupFind, rpoPopupReplace, rpoPopupInsertObject, rpoPopupMSWordSpellCheck});
  const bool fromFont = any({rpoPopupFont, rpoPopupBullet, rpoPopupParagraph, rpoPopupTabs, rpoPopupFind,
                             rpoPopupReplace, rpoPopupInsertObject, rpoPopupMSWordSpellCheck});
  const bool others = any({rpoPopupCut, rpoPopupCopy, rpoPopupPaste}) || fromBold;
  FPopupItems[piSep1]->SetVisible(o.Contains(rpoPopupEdit) && others);
  FPopupItems[piSep2]->SetVisible(any({rpoPopupCut, rpoPopupCopy, rpoPopupPaste}) && fromBold);
  FPopupItems[piSep3]->SetVisible(any({rpoPopupBold, rpoPopupItalic, rpoPopupUnderline}) && fromFont);
  FPopupItems[piSep4]->SetVisible(
      any({rpoPopupFont, rpoPopupBullet, rpoPopupParagraph, rpoPopupTabs}) &&
      (any({rpoPopupFind, rpoPopupReplace, rpoPopupMSWordSpellCheck}) || insertAllowed));
  FPopupItems[piSep5]->SetVisible(any({rpoPopupFind, rpoPopupReplace}) && insertAllowed);
  const bool sel = HasSelection();
  FPopupItems[piCut]->Enabled = sel && !ro;
  FPopupItems[piCopy]->Enabled = sel;
  FPopupItems[piPaste]->Enabled = CanPaste() && !ro;
  // These check marks are more than display: the toggle handlers read them to decide between on
  // and off.
  FPopupItems[piBullet]->Checked = Paragraph()->Numbering() != nsNone;
  const TFontStyles style = SelAttributes()->Style();
  FPopupItems[piBold]->Checked = style.Contains(fsBold);
  FPopupItems[piItalic]->Checked = style.Contains(fsItalic);
  FPopupItems[piUnderline]->Checked = style.Contains(fsUnderline);
}

// ==== Objects, word processor ========================================================================

bool TxqCustomRichEdit::InsertObjectDialog() {
  return false;
}
bool TxqCustomRichEdit::ObjectPropertiesDialog() {
  return false;
}
bool TxqCustomRichEdit::DoSpelling() {
  return true;
}

bool TxqCustomRichEdit::PrintThroughWord(const std::string& FileName) {
  (void)FileName;
  MessageDlg(LibraryIntl()->UserMessages.RichEditMSWordNotFound, mtInformation, {mbOK}, 0);
  return false;
}

void TxqCustomRichEdit::DoInitDialog(TForm* Form) {
  if (OnInitDialog) OnInitDialog(Form);
}
void TxqCustomRichEdit::DoCloseDialog(TForm* Form) {
  if (OnCloseDialog) OnCloseDialog(Form);
}
// ExecuteEditor calls this just before the editor window is shown, and DoCloseDialog once it has
// closed, whichever button ended it.
void TxqCustomRichEdit::DoCreateDialog(TForm* Form) {
  if (OnCreateDialog) OnCreateDialog(Form);
}

// ==== Editor window ===================================================================================

bool TxqCustomRichEdit::ExecuteEditor() {
  // Builds the editor form through the registered hooks, puts a second rich edit on it, shows it
  // modally and writes the result back after OK. The result is true for OK even when nothing was
  // changed, and false when the hooks supply no form.
  const TxqRichEditorHooks& hooks = RichEditorHooks();
  if (!hooks.CreateForm) return false;
  TForm* form = hooks.CreateForm(Application, this);
  if (!form) return false;
  FEditorForm = form;
  // Asks to be told if the form is destroyed from elsewhere while FEditorForm still points to it.
  form->FreeNotification(this);
  // Saved before the try block, so the error path can restore it too.
  const TCursor savedCursor = Screen ? Screen->Cursor() : crDefault;
  bool ok = false;
  TxqCustomRichEdit* inner = nullptr;
  try {
    if (Screen) Screen->SetCursor(crHourGlass);
    LoadMemo();
    // The height pushes the inner edit down by the same amount; without a ruler hook it is 0 and
    // the edit starts at 62.
    const Integer rulerHeight = hooks.BuildRuler ? hooks.BuildRuler(form, this) : 0;
    inner = NewInstance(form);
    FInnerEdit = inner;
    inner->SetOleOptions(FOleOptions);
    inner->SetScrollBars(ssVertical);
    inner->SetWordWrap(WordWrap());
    inner->SetParent(form);
    inner->SetBounds(0, rulerHeight + 62, 595, 330);
    inner->SetHideSelection(false);
    inner->SetTabOrder(3);
    inner->WantTabs = true;
    // The Edit command is left out, so the inner control's menu offers no second editor window.
    inner->PopupOptions = {rpoPopupCut,  rpoPopupCopy,   rpoPopupPaste,
                           rpoPopupFont, rpoPopupBullet, rpoPopupParagraph};
    inner->EditorCaption = "Edit Rich Text";
    inner->PrintMargins()->Top = inner->PrintMargins()->Bottom = 1.0;
    inner->PrintMargins()->Left = inner->PrintMargins()->Right = 1.0;
    inner->SetName("RichEdit1");
    if (hooks.SetInnerEdit) hooks.SetInnerEdit(form, inner);
    form->SetActiveControl(inner);
    form->SetCaption(EditorCaption);
    inner->Font()->Assign(Font());
    // The default attributes are set one by one from the same font as the control, so text without
    // a format of its own looks as it does outside the editor.
    TTextAttributes* d = inner->DefAttributes();
    d->SetName(Font()->Name());
    d->SetStyle(Font()->Style());
    d->SetColor(Font()->Color());
    d->SetSize(Font()->Size());
    d->SetPitch(Font()->Pitch());
    inner->WantReturns = true;
    inner->MeasurementUnits = MeasurementUnits;
    inner->OnInitDialog = OnInitDialog;
    inner->PrintMargins()->Assign(FPrintMargins.get());
    inner->SetEditWidth(FEditWidth);
    inner->SetPrintPageSize(FPrintPageSize);
    inner->HighlightColor = HighlightColor;
    if (EditorOptions.Contains(reoUseBackColor)) inner->SetColor(Color());
    if (inner->UsesPrinterWidth() && inner->FFontDialog) inner->FFontDialog->Options |= 1u << fdWysiwyg;
    if (ComponentState().Contains(csDesigning)) {
      TxqRichEditOptions all;
      // Switches on every option at design time. The loop relies on reoShowLoad being the first
      // value and reoShowJustifyButton the last, so new options belong between them.
      for (Integer o = reoShowLoad; o <= reoShowJustifyButton; ++o)
        all.Include(static_cast<TxqRichEditOption>(o));
      inner->EditorOptions = all;
      inner->SetReadOnly(false);
    } else {
      inner->EditorOptions = EditorOptions;
      inner->SetReadOnly(GetReadOnly());
    }
    inner->SetMaxLength(MaxLength());
    inner->SetSelStart(SelStart());
    inner->SetAutoURLDetect(FAutoURLDetect);
    inner->OnURLOpen = OnURLOpen;
    // Placement in the work area.
    const TRect work = Screen ? Screen->WorkAreaRect() : TRect{0, 0, 1024, 768};
    if (FEditorPosition->Width > 0) form->SetWidth(FEditorPosition->Width);
    if (FEditorPosition->Height > 0) form->SetHeight(FEditorPosition->Height);
    const Integer ppi = std::max(form->PixelsPerInch, 1);
    // A position below 1 means centre the form. The width is scaled from 96 dpi first: 600 at 144
    // dpi counts as 900, which in a work area 1920 wide gives an offset of (1920 - 900) / 2 = 510.
    if (FEditorPosition->Left < 1)
      form->SetLeft(work.Left + (work.Width() - form->Width() * ppi / 96) / 2);
    else
      form->SetLeft(FEditorPosition->Left);
    if (FEditorPosition->Top < 1)
      form->SetTop(work.Top + (work.Height() - form->Height() * ppi / 96) / 2);
    else
      form->SetTop(FEditorPosition->Top);
    DoCreateDialog(form);
    // The hourglass has to go before ShowModal, which does not return until the user closes the
    // window.
    if (Screen) Screen->SetCursor(savedCursor);
    ok = form->ShowModal() == mrOk;
    if (ok) {
      if (inner->Modified()) {
        StartEdit();
        TField* field = GetField();
        // A blob field receives the stream's bytes directly; with no field at all the text is
        // copied into this control.
        if (field && field->InheritsFrom("TBlobField")) {
          TxqRichMemoryStream s;
          inner->RichLines()->SaveToStream(&s);
          std::string bytes(static_cast<size_t>(s.Size()), '\0');
          s.SetPosition(0);
          if (!bytes.empty()) s.Read(bytes.data(), static_cast<Integer>(bytes.size()));
          field->SetAsString(bytes);
        } else if (!field) {
          CopyRichText(inner, this);
        }
        DoCloseDialog(form);
        SetModified(true);
      } else {
        DoCloseDialog(form);
      }
      // Margins and page size are taken over on every OK, also when the text itself was not
      // modified.
      FPrintMargins->Assign(inner->PrintMargins());
      SetPrintPageSize(inner->PrintPageSize());
    } else {
      DoCloseDialog(form);
    }
  } catch (...) {
    // Both pointers are cleared before the form is deleted, so nothing can reach the form or the
    // inner edit through them while they are being destroyed. The normal path below keeps the same
    // order.
    FEditorForm = nullptr;
    FInnerEdit = nullptr;
    if (Screen) Screen->SetCursor(savedCursor);
    if (inner) inner->Clear();
    delete form;
    throw;
  }
  FEditorForm = nullptr;
  FInnerEdit = nullptr;
  if (Screen) Screen->SetCursor(savedCursor);
  if (inner) inner->Clear();
  delete form;
  return ok;
}

void CopyRichText(TxqCustomRichEdit* Source, TCustomRichEdit* Dest) {
  const TCursor savedCursor = Screen ? Screen->Cursor() : crDefault;
  // The old value is saved instead of assuming false, so a copy made while the source is already
  // loading does not end that state early.
  const bool savedLoading = Source->Loading;
  auto restore = [&] {
    Source->Loading = savedLoading;
    if (Screen) Screen->SetCursor(savedCursor);
  };
  if (Screen) Screen->SetCursor(crHourGlass);
  Source->Loading = true;
  try {
    // A bound source that has not read its field yet holds no usable text. A TxqDBRichEdit target
    // can load the field directly, and the source stays unloaded; for other targets the source
    // loads first and is then copied.
    if (TField* f = Source->GetField(); f && !Source->IsFieldLoaded()) {
      if (auto* d = dynamic_cast<TxqDBRichEdit*>(Dest)) {
        d->LoadFromBlobField(f);
        restore();
        return;
      }
      Source->LoadMemo();
    }
    TxqRichMemoryStream s;
    Source->RichLines()->SaveToStream(&s);
    // Saving left the position at the end, and loading starts at the current position, so the
    // stream has to be rewound.
    s.SetPosition(0);
    // Loads are never cut at MaxLength; the window layer's stream-in takes the whole text.
    Dest->Lines()->LoadFromStream(&s);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}
