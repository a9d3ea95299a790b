/*
 * Implements a rich edit control together with its line list, RTF helpers, print margins and a
 * memory stream that grows in large steps. Text moves through EM_STREAMIN and EM_STREAMOUT
 * callbacks, which find their stream or limit record in the cookie and turn exceptions into error
 * codes. Layout and link setters keep their value until a window exists; CreateWnd then applies it
 * and calls UpdateEditRect, which works out the text rectangle from gutter, frame or printer page.
 * During form loading, ReadState and the property readers share PlainText, FDataRead and
 * FRichEditVersion, so their order matters. Several message handlers behave differently when the
 * parent is a grid.
 */
#include "controls/richtext/xqriched.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "controls/common/Xqcommon.h"
#include "controls/common/Xqintl.h"
#include "controls/common/xqframe.h"
#include "framework/gui/Buttons.h"
#include "framework/gui/CommonDialogs.h"
#include "framework/gui/Desktop.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/Forms.h"
#include "framework/gui/GdiDc.h"
#include "framework/gui/grids/Grids.h"
#include "framework/gui/Menus.h"
#include "framework/gui/Messages.h"
#include "framework/gui/Printers.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/FloatConv.h"
#include "framework/rtl/SysUtils.h"
#include "framework/rtl/TypInfo.h"

namespace {

// The initializer runs during static initialization, so the properties are published before main
// starts; the bool exists only to give the lambda a place to run.
[[maybe_unused]] const bool gRegistered = [] {
  using E = TxqCustomRichEdit;
  // Properties whose change affects the window go through their setters (SetGutterWidth,
  // SetEditWidth, SetAutoURLDetect, SetPrintPageSize); the others are plain fields. Enumerations
  // travel as their ordinal, so reordering an enum changes the meaning of stored values.
  TPublisher<E>()
      .Prop(
          "AutoURLDetect", tkEnumeration, [](E& c) { return Variant(c.AutoURLDetect()); },
          [](E& c, const Variant& v) { c.SetAutoURLDetect(v.AsBoolean()); })
      .Prop(
          "AutoSelect", tkEnumeration, [](E& c) { return Variant(c.AutoSelect); },
          [](E& c, const Variant& v) { c.AutoSelect = v.AsBoolean(); })
      .Prop(
          "GutterWidth", tkInteger, [](E& c) { return Variant(c.GutterWidth()); },
          [](E& c, const Variant& v) { c.SetGutterWidth(v.AsInteger()); })
      .Prop(
          "EditorCaption", tkLString, [](E& c) { return Variant(c.EditorCaption); },
          [](E& c, const Variant& v) { c.EditorCaption = v.AsString(); })
      .Prop(
          "EditWidth", tkEnumeration, [](E& c) { return Variant(static_cast<Integer>(c.EditWidth())); },
          [](E& c, const Variant& v) { c.SetEditWidth(static_cast<TxqRichEditWidth>(v.AsInteger())); })
      .Prop(
          "MeasurementUnits", tkEnumeration,
          [](E& c) { return Variant(static_cast<Integer>(c.MeasurementUnits)); },
          [](E& c, const Variant& v) {
            c.MeasurementUnits = static_cast<TxqMeasurementUnits>(v.AsInteger());
          })
      .Prop(
          "PrintPageSize", tkInteger, [](E& c) { return Variant(c.PrintPageSize()); },
          [](E& c, const Variant& v) { c.SetPrintPageSize(v.AsInteger()); })
      .Prop(
          "PrintJobName", tkLString, [](E& c) { return Variant(c.PrintJobName); },
          [](E& c, const Variant& v) { c.PrintJobName = v.AsString(); })
      .Prop(
          "HighlightColor", tkInteger, [](E& c) { return Variant(static_cast<Integer>(c.HighlightColor)); },
          [](E& c, const Variant& v) { c.HighlightColor = static_cast<TColor>(v.AsInteger()); })
      .Prop(
          "Title", tkLString, [](E& c) { return Variant(c.Title); },
          [](E& c, const Variant& v) { c.Title = v.AsString(); });
  return true;
}();

constexpr Int64 kRichStreamStep = 131072;

// Hands the key to the grid: it takes the focus and, when it has it, the key.
void KeyToGrid(TWinControl* Grid, Word Key) {
  if (!Grid->CanFocus()) return;
  Grid->SetFocus();
  // Focus is tested again because SetFocus can run handlers that move it elsewhere; the key is
  // then dropped rather than sent to a grid that is not active.
  if (Grid->Focused()) Grid->Perform(WM_KEYDOWN, Key, 0);
}

// The hourglass while an object lives; the cursor before it is put back.
class THourGlass {
 public:
  THourGlass() : FSaved(Screen ? Screen->Cursor() : crDefault) {
    if (Screen) Screen->SetCursor(crHourGlass);
  }
  ~THourGlass() {
    if (Screen) Screen->SetCursor(FSaved);
  }
  // Not copyable: a second object would put the saved cursor back a second time, possibly while
  // another hourglass is still wanted.
  THourGlass(const THourGlass&) = delete;
  THourGlass& operator=(const THourGlass&) = delete;

 private:
  TCursor FSaved;
};

// Sets a flag for the lifetime of the object and puts the old value back.
class TFlagScope {
 public:
  // FSaved is read in the initializer list, before the body overwrites the flag. Putting back the
  // old value instead of false lets scopes on the same flag nest: an inner one ending leaves the
  // flag set for the outer one.
  TFlagScope(bool& Flag, bool Value) : FFlag(Flag), FSaved(Flag) { Flag = Value; }
  ~TFlagScope() { FFlag = FSaved; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

// The record a limited stream-in works on.
struct TLimitedStreamRecord {
  TStream* Stream = nullptr;
  Integer Count = 0;
  Integer Limit = 0;
};

// Hands the rich edit at most half its buffer of source bytes per chunk (line breaks expand to CR
// LF and may double it). With a limit, the input ends after Limit div 2 + Limit mod 2 chunks; when
// the counter reaches the limit inside a chunk, the text is closed after "\pard" at the next "{",
// which becomes "}", so that the part read is a document of its own.
DWORD LimitedStreamInCallback(uintptr_t Cookie, Byte* Buffer, Integer Size, Integer* Done) {
  // The record lives on the caller's stack and carries the counter from one call to the next, so
  // it must outlast the whole streaming operation.
  auto* rec = reinterpret_cast<TLimitedStreamRecord*>(Cookie);
  *Done = 0;
  try {
    // Zero bytes with result 0 is the normal end of input, so the control sees a finished document
    // and not an error.
    if (rec->Limit > 0 && rec->Count >= rec->Limit) return 0;
    // Half the buffer is enough room for the worst case: with Size 4096, 2048 bytes are read, and
    // if each were a bare LF the expanded text would fill exactly 4096.
    std::string chunk(static_cast<size_t>(std::max(Size / 2, 0)), '\0');
    const Integer got = rec->Stream->Read(chunk.data(), static_cast<Integer>(chunk.size()));
    if (got <= 0) return 0;
    chunk.resize(static_cast<size_t>(got));
    // A CR at the chunk's end is dropped: the LF that starts the next chunk makes the break.
    if (!chunk.empty() && chunk.back() == '\r') chunk.pop_back();
    std::string text = ExpandLineBreaks(chunk);
    if (rec->Limit > 0) {
      // The counter goes up here and again after the copy, two per chunk. With Limit 5 it is 1, 3
      // and 5 at this point, so the third chunk is the last and gets closed. With Limit 4 it is 1
      // and 3 here and reaches 4 only after the second copy, so input ends without the closing
      // step.
      ++rec->Count;
      if (rec->Count >= rec->Limit) {
        const size_t pard = text.find("\\pard");
        if (pard != std::string::npos) {
          const size_t brace = text.find('{', pard);
          if (brace != std::string::npos) {
            // Everything after the replaced brace is cut off: "\pard abc{\b x}" becomes "\pard
            // abc}". If either "\pard" or a later "{" is absent, the chunk is passed on whole.
            text[brace] = '}';
            text.resize(brace + 1);
          }
        }
      }
    }
    const Integer n = std::min(static_cast<Integer>(text.size()), Size);
    std::memcpy(Buffer, text.data(), static_cast<size_t>(n));
    *Done = n;
    if (rec->Limit > 0) ++rec->Count;
    return 0;
  } catch (...) {
    *Done = 0;
    // An exception must not travel through the control's native streaming code, so it is reported
    // as a non-zero result, which stops the operation and sets dwError.
    return 1;
  }
}

DWORD StreamOutCallback(uintptr_t Cookie, Byte* Buffer, Integer Count, Integer* Done) {
  // The same rule as for reading applies: a failing Write becomes an error result instead of an
  // exception crossing the window procedure.
  try {
    *Done = reinterpret_cast<TStream*>(Cookie)->Write(Buffer, Count);
    return 0;
  } catch (...) {
    *Done = 0;
    return 1;
  }
}

DWORD StreamInCallback(uintptr_t Cookie, Byte* Buffer, Integer Count, Integer* Done) {
  try {
    auto* s = reinterpret_cast<TStream*>(Cookie);
    // The request is cut to what the stream still holds, so the last partial chunk is no error:
    // with 100 bytes left and Count 4096, want is 100. At the end want is 0, which finishes the
    // input; only a read shorter than want counts as failure.
    const Integer want =
        static_cast<Integer>(std::min<Int64>(Count, std::max<Int64>(s->Size() - s->Position(), 0)));
    *Done = s->Read(Buffer, want);
    return *Done < want ? 1 : 0;
  } catch (...) {
    *Done = 0;
    return 1;
  }
}

}  // namespace

// ==== Unit-level routines ==============================================================================

// Deletes every "\highlightN" control word (with one following blank) from RTF text; an escaped
// "\\highlight" is literal text and stays.
std::string RemoveRtfHighlight(const std::string& Rtf) {
  static const std::string word = "\\highlight";
  std::string out;
  size_t i = 0;
  while (i < Rtf.size()) {
    const size_t at = Rtf.find(word, i);
    if (at == std::string::npos) break;
    // Count the backslashes in front of the word's own: an odd run escapes it.
    size_t backslashes = 0;
    // The count runs back through the original text and not the output. In "\\highlight2" one
    // backslash precedes the match, so it is literal; in "\\\highlight2" two precede it, an
    // escaped backslash followed by a real control word.
    for (size_t k = at; k > 0 && Rtf[k - 1] == '\\'; --k) ++backslashes;
    if (backslashes % 2 == 1) {
      // The literal word is copied in full and the search resumes behind it, so the same match is
      // not found again.
      out.append(Rtf, i, at + word.size() - i);
      i = at + word.size();
      continue;
    }
    out.append(Rtf, i, at - i);
    // Skips an optional minus sign, the digits and one blank, since a single blank after a control
    // word is its delimiter and not text. "{\highlight7 abc}" becomes "{abc}", while a second
    // blank would stay.
    size_t e = at + word.size();
    if (e < Rtf.size() && Rtf[e] == '-') ++e;
    while (e < Rtf.size() && Rtf[e] >= '0' && Rtf[e] <= '9') ++e;
    if (e < Rtf.size() && Rtf[e] == ' ') ++e;
    i = e;
  }
  // Copies the tail behind the last match, or the whole text when there was none. The min keeps
  // the start within the string when a control word ended the text.
  out.append(Rtf, std::min(i, Rtf.size()), std::string::npos);
  return out;
}

std::string ExpandLineBreaks(const std::string& Text) {
  std::string out;
  out.reserve(Text.size() + Text.size() / 8);
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    // CR LF counts as one break and a lone CR or LF as one each, so text that already has CR LF
    // comes out unchanged. "a\rb\nc" gives two breaks, and "\r\r\n" gives two as well.
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Appends at the stream's current position and does not rewind; StreamInSelectionRtf sets the
// position to 0 itself, so the two can be used one after the other on the same stream.
void StreamOutSelectionRtf(TCustomRichEdit* Edit, TMemoryStream* Stream) {
  EDITSTREAM es;
  es.dwCookie = reinterpret_cast<uintptr_t>(Stream);
  es.pfnCallback = &StreamOutCallback;
  Edit->Perform(EM_STREAMOUT, SF_RTF | SFF_SELECTION, reinterpret_cast<LPARAM>(&es));
}

void StreamInSelectionRtf(TCustomRichEdit* Edit, TMemoryStream* Stream) {
  Stream->SetPosition(0);
  EDITSTREAM es;
  es.dwCookie = reinterpret_cast<uintptr_t>(Stream);
  es.pfnCallback = &StreamInCallback;
  // SFF_SELECTION makes the streamed text replace the current selection and leaves the rest of the
  // document alone.
  Edit->Perform(EM_STREAMIN, SF_RTF | SFF_SELECTION, reinterpret_cast<LPARAM>(&es));
}

TxqRichEditorHooks& RichEditorHooks() {
  // A function-local static is built on first use, so hooks can be registered during start-up
  // without depending on the initialization order of other units.
  static TxqRichEditorHooks hooks;
  return hooks;
}

std::string ReadLimitedChunks(TStream* Stream, Integer ChunkLimit) {
  // Runs the limited callback in a loop the way the control would, so the result is the text a
  // limited load feeds into the window, with line breaks expanded and the closing brace in place.
  // An error result is raised as an exception here.
  TLimitedStreamRecord rec;
  rec.Stream = Stream;
  rec.Limit = ChunkLimit;
  const Integer size = RichEditStreamChunkSize();
  std::string out, buffer(static_cast<size_t>(size), '\0');
  for (;;) {
    Integer done = 0;
    if (LimitedStreamInCallback(reinterpret_cast<uintptr_t>(&rec), reinterpret_cast<Byte*>(buffer.data()),
                                size, &done) != 0)
      throw EOutOfResources("Failed to Load Stream");
    if (done <= 0) break;
    out.append(buffer, 0, static_cast<size_t>(done));
  }
  return out;
}

// ==== TxqPrintMargins, TxqRichMemoryStream ============================================================

void TxqPrintMargins::Assign(TPersistent* Source) {
  // A source of another type, or null, is ignored without an error and the margins keep their
  // values.
  auto* m = dynamic_cast<TxqPrintMargins*>(Source);
  if (!m) return;
  Top = m->Top;
  Bottom = m->Bottom;
  Left = m->Left;
  Right = m->Right;
}

void TxqRichMemoryStream::Realloc(Int64 NewCapacity) {
  // Rounds up to whole steps of 131072 bytes: 1 gives 131072, 131072 stays, and 131073 gives
  // 262144. Many small writes thus cause few reallocations.
  if (NewCapacity > 0) NewCapacity = (NewCapacity + kRichStreamStep - 1) / kRichStreamStep * kRichStreamStep;
  // This routine only grows the buffer; a smaller request leaves the capacity as it is.
  if (NewCapacity <= Capacity()) return;
  try {
    SetCapacity(NewCapacity);
  } catch (const std::bad_alloc&) {
    throw EStreamError("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EStreamError("Out of memory while expanding memory stream");
  }
}

Integer TxqRichMemoryStream::Write(const void* Buffer, Integer Count) {
  // Room is made before the inherited write, so that growth happens in the large steps of Realloc
  // and running out of memory surfaces as EStreamError.
  if (Count > 0) Realloc(Position() + Count);
  return TMemoryStream::Write(Buffer, Count);
}

void TxqRichMemoryStream::SetSize(Int64 NewSize) {
  Realloc(NewSize);
  TMemoryStream::SetSize(NewSize);
}

// ==== The line view ==================================================================================

Integer TxqRichEditStrings::Count() const {
  return FRichEdit->RichLines()->Count();
}
std::string TxqRichEditStrings::Get(Integer Index) const {
  return FRichEdit->RichLines()->Get(Index);
}
void TxqRichEditStrings::Put(Integer Index, const std::string& S) {
  FRichEdit->RichLines()->Put(Index, S);
}
void TxqRichEditStrings::Insert(Integer Index, const std::string& S) {
  FRichEdit->RichLines()->Insert(Index, S);
}
void TxqRichEditStrings::Delete(Integer Index) {
  FRichEdit->RichLines()->Delete(Index);
}
void TxqRichEditStrings::Clear() {
  FRichEdit->Clear();
}

void TxqRichEditStrings::AddStrings(const TStrings* Strings) {
  // One selection-change event per line would be of no use to anybody.
  TNotifyEvent saved = std::move(FRichEdit->OnSelectionChange);
  // The handler is cleared explicitly because a moved-from object need not be empty. Both the
  // normal and the exception path put it back; otherwise the control would stay silent for good.
  FRichEdit->OnSelectionChange = nullptr;
  try {
    TStrings::AddStrings(Strings);
  } catch (...) {
    FRichEdit->OnSelectionChange = std::move(saved);
    throw;
  }
  FRichEdit->OnSelectionChange = std::move(saved);
}

void TxqRichEditStrings::LoadFromFile(const std::string& FileName) {
  FRichEdit->RichLines()->LoadFromFile(FileName);
}
void TxqRichEditStrings::LoadFromStream(TStream* Stream) {
  FRichEdit->RichLines()->LoadFromStream(Stream);
}
void TxqRichEditStrings::SaveToFile(const std::string& FileName) const {
  FRichEdit->RichLines()->SaveToFile(FileName);
}
void TxqRichEditStrings::SaveToStream(TStream* Stream) const {
  FRichEdit->RichLines()->SaveToStream(Stream);
}

void TxqRichEditStrings::SetTextStr(const std::string& Value) {
  const DWORD mask = static_cast<DWORD>(FRichEdit->Perform(EM_GETEVENTMASK));
  // Without ENM_CHANGE the control sends no change notification for text set through the line
  // list. The full earlier mask is restored afterwards, also when SetText throws.
  FRichEdit->Perform(EM_SETEVENTMASK, 0, mask & ~ENM_CHANGE);
  try {
    FRichEdit->SetText(Value);
  } catch (...) {
    FRichEdit->Perform(EM_SETEVENTMASK, 0, mask);
    throw;
  }
  FRichEdit->Perform(EM_SETEVENTMASK, 0, mask);
}

void TxqRichEditStrings::SetUpdateState(bool Updating) {
  // Redrawing is switched only while the control shows. When the update ends, the control is
  // repainted once and CM_TEXTCHANGED is sent, standing in for what was held back.
  if (FRichEdit->Showing()) FRichEdit->Perform(WM_SETREDRAW, Updating ? 0 : 1);
  if (!Updating) {
    FRichEdit->Refresh();
    FRichEdit->Perform(CM_TEXTCHANGED);
  }
}

// ==== TxqCustomRichEdit: construction, window ==========================================================

TxqCustomRichEdit::TxqCustomRichEdit(TComponent* AOwner) : TCustomRichEdit(AOwner) {
  FPrintMargins = std::make_unique<TxqPrintMargins>();
  SetWordWrap(true);
  CreateFindDialogs();
  // Screen and Application may be null here; 96 pixels per inch is the fallback on which all later
  // twips conversions rest.
  FScreenLogPixels = Screen ? Screen->PixelsPerInch() : 96;
  FEditorPosition = std::make_unique<TxqFormPosition>();
  if (Application) PrintJobName = Application->Title;
  FLines = std::make_unique<TxqRichEditStrings>(this);
  FFrame = std::make_unique<TxqEditFrame>(this);
}

TxqCustomRichEdit::~TxqCustomRichEdit() {
  // Goes through the setters so that buttons outliving this control drop their free notification
  // to it.
  SetUserSpeedButton1(nullptr);
  SetUserSpeedButton2(nullptr);
}

void TxqCustomRichEdit::SetLines(TStrings* Value) {
  RichLines()->Assign(Value);
}

void TxqCustomRichEdit::SetAutoURLDetect(bool Value) {
  if (Value == FAutoURLDetect) return;
  FAutoURLDetect = Value;
  // Without a window only the flag is kept, and CreateWnd applies it later. Detection and ENM_LINK
  // belong together: without the mask bit the control would mark links but send no EN_LINK for
  // CNNotify to handle.
  if (!HandleAllocated()) return;
  Perform(EM_AUTOURLDETECT, Value ? 1 : 0);
  const DWORD mask = static_cast<DWORD>(Perform(EM_GETEVENTMASK));
  Perform(EM_SETEVENTMASK, 0, Value ? (mask | ENM_LINK) : (mask & ~ENM_LINK));
}

void TxqCustomRichEdit::SetGutterWidth(Integer Value) {
  if (Value == FGutterWidth) return;
  FGutterWidth = Value;
  if (HandleAllocated()) UpdateEditRect();
}

// Without embedded objects the option only is kept (and stored); the window is the same.
void TxqCustomRichEdit::SetOleOptions(TxqRichEditOleOptions Value) {
  FOleOptions = Value;
}

void TxqCustomRichEdit::SetEditWidth(TxqRichEditWidth Value) {
  if (Value == FEditWidth) return;
  FEditWidth = Value;
  if (HandleAllocated()) UpdateEditRect();
}

void TxqCustomRichEdit::SetPrintPageSize(Integer Value) {
  FPrintPageSize = Value;
  // Only a control that sits on a form and uses the printer's width takes the new size at once;
  // otherwise the number is just stored.
  if (::GetParentForm(this) && UsesPrinterWidth()) {
    ApplyPrintPageSize();
    UpdateEditRect();
  }
}

void TxqCustomRichEdit::SetUserSpeedButton1(TSpeedButton* Value) {
  if (Value == FUserSpeedButton1) return;
  // The link to the old button is dropped before the new one is stored. The free notification on
  // the new button lets Notification clear the pointer when that button is destroyed first.
  if (FUserSpeedButton1) FUserSpeedButton1->RemoveFreeNotification(this);
  FUserSpeedButton1 = Value;
  if (Value) {
    Value->FreeNotification(this);
    Value->SetVisible(false);
  }
}

void TxqCustomRichEdit::SetUserSpeedButton2(TSpeedButton* Value) {
  if (Value == FUserSpeedButton2) return;
  if (FUserSpeedButton2) FUserSpeedButton2->RemoveFreeNotification(this);
  FUserSpeedButton2 = Value;
  if (Value) {
    Value->FreeNotification(this);
    Value->SetVisible(false);
  }
}

void TxqCustomRichEdit::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomRichEdit::Notification(AComponent, Operation);
  // Each pointer to a component that is going away is cleared here, so later code can test it for
  // null. Any further component pointer kept by this class needs its own line.
  if (Operation != opRemove) return;
  if (AComponent == FUserSpeedButton1) FUserSpeedButton1 = nullptr;
  if (AComponent == FUserSpeedButton2) FUserSpeedButton2 = nullptr;
  if (AComponent == FPopupMenu) {
    FPopupMenu = nullptr;
    FPopupItems.clear();
  }
  if (AComponent == FFindDialog) FFindDialog = nullptr;
  if (AComponent == FReplaceDialog) FReplaceDialog = nullptr;
  if (AComponent == FFontDialog) FFontDialog = nullptr;
  if (AComponent == FEditorForm) {
    FEditorForm = nullptr;
    // The editor window owns the inner edit, so both pointers have to go together.
    FInnerEdit = nullptr;
  }
}

void TxqCustomRichEdit::SetRichEditVersion(Integer Value) {
  FRichEditVersion = Value;
}

Integer TxqCustomRichEdit::TwipsToScreenPixels(Integer Twips) const {
  // An inch has 1440 twips: 720 twips at 96 pixels per inch give 48 pixels. The multiplication
  // comes first, as dividing first would lose the fraction; the result is truncated.
  return Twips * FScreenLogPixels / 1440;
}

bool TxqCustomRichEdit::UsesPrinterWidth() const {
  // With no printer installed the layout falls back to the window's width, which also keeps
  // UpdateEditRect from asking for a printer handle.
  return FEditWidth == rewPrinterSize && Printer()->Printers()->Count() > 0;
}

bool TxqCustomRichEdit::IsTransparent() {
  return FFrame->Transparent() && FFrame->IsFrameEffective() && !ComponentState().Contains(csDesigning);
}

void TxqCustomRichEdit::CreateParams(TCreateParams& Params) {
  TCustomRichEdit::CreateParams(Params);
  if (FRichEditVersion > 1 && IsTransparent()) Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TxqCustomRichEdit::CreateWnd() {
  {
    TFlagScope loading(Loading, true);
    TCustomRichEdit::CreateWnd();
  }
  // Advanced typography is what lets the control do full justification; it exists only from
  // version 2 on and has to be set for each new window.
  if (FRichEditVersion > 1) Perform(EM_SETTYPOGRAPHYOPTIONS, TO_ADVANCEDTYPOGRAPHY, TO_ADVANCEDTYPOGRAPHY);
  // The document lives in the control: a kept copy is only there when a caller saved one.
  if (FContentSaved && FKeptContent) {
    TFlagScope loading(Loading, true);
    FKeptContent->SetPosition(0);
    const Integer max = MaxLength();
    // The limit is raised by one for the time of the load and put back on both the normal and the
    // exception path. FContentSaved is cleared only after the load succeeded.
    if (max > 0) SetMaxLength(max + 1);
    try {
      RichLines()->LoadFromStream(FKeptContent.get());
    } catch (...) {
      if (max > 0) SetMaxLength(max);
      throw;
    }
    if (max > 0) SetMaxLength(max);
    FContentSaved = false;
  }
  if (FAutoURLDetect) {
    // A new window starts with detection off, so a setting made before it existed, or on an
    // earlier window, is sent again here.
    Perform(EM_AUTOURLDETECT, 1);
    Perform(EM_SETEVENTMASK, 0, static_cast<DWORD>(Perform(EM_GETEVENTMASK)) | ENM_LINK);
  }
  if (IsTransparent()) RemoveClipChildrenStyle(this);
  UpdateEditRect();
  if (!IsTransparent() && !IsPaintCopyInGrid(this) && FFrame->Enabled() && !Focused &&
      FFrame->NonFocusColor != clNone && !ComponentState().Contains(csDesigning)) {
    // The current colour is kept before the unfocused one replaces it; swapping these two lines
    // would lose the original colour.
    SavedColor = Color();
    SetColor(FFrame->NonFocusColor);
  }
}

// The window layer keeps the document when the window is re-created, so nothing is saved here.
void TxqCustomRichEdit::DestroyWnd() {
  FContentSaved = false;
  TCustomRichEdit::DestroyWnd();
}

void TxqCustomRichEdit::UpdateEditRect() {
  if (!HandleAllocated()) return;
  TFlagScope loading(Loading, true);
  TRect r;
  if (UsesPrinterWidth()) {
    HDC dc = Printer()->Handle();
    TPoint phys{0, 0};
    Escape(dc, GETPHYSPAGESIZE, 0, nullptr, &phys);
    const Integer lx = std::max(GetDeviceCaps(dc, LOGPIXELSX), 1),
                  ly = std::max(GetDeviceCaps(dc, LOGPIXELSY), 1);
    // The margins are in the control's measurement units and are converted through text to twips,
    // then to inches, so they can be subtracted from the page width in inches.
    const double margins = (MeasurementToTwips(FormatFloat("0.####", FPrintMargins->Left)) +
                            MeasurementToTwips(FormatFloat("0.####", FPrintMargins->Right))) /
                           1440.0;
    r.Left = FGutterWidth + 10;
    r.Top = 0;
    // Paper width in inches less both margins, scaled to screen pixels: 5100 dots at 600 per inch
    // are 8.5 inches, two 1-inch margins leave 6.5, and at 96 pixels per inch that is 624, plus
    // the gutter and 4.
    r.Right = static_cast<Integer>((static_cast<double>(phys.X) / lx - margins) * FScreenLogPixels) +
              FGutterWidth + 4;
    if (ScrollBars() == ssVertical || ScrollBars() == ssBoth) {
      TScrollInfo si;
      si.fMask = SIF_RANGE;
      // Room for the scroll bar is taken off only when the bar has a range, meaning there is
      // something to scroll.
      if (GetScrollInfo(Handle(), SB_VERT, &si) && si.nMax != 0) r.Right -= GetSystemMetrics(SM_CXHTHUMB) + 5;
    }
    // Printer dots become screen pixels: 6600 dots at 600 per inch give 1056 pixels at 96.
    r.Bottom = Printer()->PageHeight() * FScreenLogPixels / ly;
  } else {
    // Bottom and Right are preset from the window because the frame's AdjustEditRect and the
    // branches below work on these values.
    r.Bottom = Height();
    r.Right = ClientWidth() - 2;
    if (BorderStyle() == bsNone && HasDataInspectorParent(this)) {
      r.Top = 0;
      r.Left = FGutterWidth - 2;
    } else if (BorderStyle() == bsNone && dynamic_cast<TCustomGrid*>(Parent())) {
      r.Top = 1;
      r.Left = FGutterWidth - 1;
    } else if (FFrame->Enabled()) {
      FFrame->AdjustEditRect(r);
      r.Left += FGutterWidth - 2;
      if (FFrame->TransparentWindow) r.Top -= 1;
      r.Bottom -= 2;
    } else {
      r.Top = 2;
      r.Left = FGutterWidth - 2;
      r.Bottom -= 2;
      r.Right = ClientWidth() - 2;
    }
  }
  Perform(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
}

void TxqCustomRichEdit::WMSize(TMessage& M) {
  TCustomRichEdit::WMSize(M);
  // The printer-based rectangle does not depend on the window's size, so only the other layout is
  // worked out again.
  if (!UsesPrinterWidth()) UpdateEditRect();
}

// ==== Streams =========================================================================================

void TxqCustomRichEdit::LoadFromStreamLimited(TStream* Stream, bool IntoSelection, Integer ChunkLimit) {
  TLimitedStreamRecord rec;
  rec.Stream = Stream;
  rec.Limit = ChunkLimit;
  // Remembered so that a failed RTF load can start over from the same place, which need not be the
  // start of the stream.
  const Int64 pos = Stream->Position();
  EDITSTREAM es;
  es.dwCookie = reinterpret_cast<uintptr_t>(&rec);
  es.pfnCallback = &LimitedStreamInCallback;
  UINT kind = PlainText ? SF_TEXT : SF_RTF;
  if (IntoSelection) kind |= SFF_SELECTION;
  Perform(EM_STREAMIN, kind, reinterpret_cast<LPARAM>(&es));
  // A whole document that is not valid RTF is read once more as plain text. Position, counter and
  // error are all reset first; a counter left over would use up the chunk limit before the second
  // pass began.
  if (!PlainText && !IntoSelection && es.dwError != 0) {
    Stream->SetPosition(pos);
    rec.Count = 0;
    es.dwError = 0;
    Perform(EM_STREAMIN, SF_TEXT, reinterpret_cast<LPARAM>(&es));
    if (es.dwError != 0) throw EOutOfResources("Failed to Load Stream");
  }
}

Integer TxqCustomRichEdit::SearchText(const std::string& Text, Integer StartPos, Integer Length,
                                      TSearchTypes Options) {
  // Tells WndProc to leave the flags of this EM_FINDTEXT alone, so just the options built below
  // reach the control. The result is a character position, or -1 when nothing matches.
  TFlagScope own(FOwnSearchRunning, true);
  FINDTEXTA ft;
  ft.chrg.cpMin = StartPos;
  ft.chrg.cpMax = StartPos + Length;
  ft.lpstrText = Text.c_str();
  WPARAM flags = 0;
  if (Options.Contains(stWholeWord)) flags |= FR_WHOLEWORD;
  if (Options.Contains(stMatchCase)) flags |= FR_MATCHCASE;
  return static_cast<Integer>(Perform(EM_FINDTEXT, flags, reinterpret_cast<LPARAM>(&ft)));
}

// ==== Storage in form files ===========================================================================

void TxqCustomRichEdit::DefineProperties(TFiler* Filer) {
  TCustomRichEdit::DefineProperties(Filer);
  // The version is stored always, but "Data" only when no field supplies the text, so a data-bound
  // control does not write record contents into the form file.
  Filer->DefineProperty(
      "RichEditVersion", [this](TReader* R) { ReadVersion(R); }, [this](TWriter* W) { WriteVersion(W); },
      true);
  Filer->DefineProperty(
      "Data", [this](TReader* R) { ReadData(R); }, [this](TWriter* W) { WriteData(W); },
      GetField() == nullptr);
}

void TxqCustomRichEdit::ReadVersion(TReader* Reader) {
  const Integer v = Reader->ReadVariant().AsInteger();
  const bool changed = v != FRichEditVersion;
  FRichEditVersion = v;
  // The version influences the window style and typography set at creation, so an existing window
  // has to be built again, but only when the value really changed.
  if (changed && HandleAllocated()) RecreateWnd();
}

void TxqCustomRichEdit::WriteVersion(TWriter* Writer) {
  // Saving always stores version 2. ReadState starts from 1, so a form file without this property
  // loads as version 1.
  FRichEditVersion = 2;
  Writer->WriteVariant(Variant(static_cast<Integer>(2)));
}

// "Data" is the text as the line list saves it (RTF unless PlainText), written as a counted string.
void TxqCustomRichEdit::ReadData(TReader* Reader) {
  // ReadState has switched PlainText on for the other properties; "Data" holds RTF, so it must be
  // off before the load below.
  PlainText = false;
  const std::string bytes = Reader->ReadVariant().AsString();
  if (!bytes.empty() && GetField() == nullptr) {
    TStringStream s(bytes);
    RichLines()->LoadFromStream(&s);
  }
  // Set even for empty data or a bound field: it tells ReadState that the stored text was dealt
  // with and that the text from Lines needs no conversion.
  FDataRead = true;
}

void TxqCustomRichEdit::WriteData(TWriter* Writer) {
  TxqRichMemoryStream s;
  RichLines()->SaveToStream(&s);
  std::string bytes(static_cast<size_t>(s.Size()), '\0');
  // Saving leaves the position at the end, so without this rewind the read would return nothing.
  s.SetPosition(0);
  if (!bytes.empty()) s.Read(bytes.data(), static_cast<Integer>(bytes.size()));
  Writer->WriteVariant(Variant(bytes));
}

void TxqCustomRichEdit::ReadState(TReader* Reader) {
  // Set before any property is read, so that ReadVersion can override it.
  FRichEditVersion = 1;
  auto* db = dynamic_cast<TxqDBRichEdit*>(this);
  // A field name already known means the text comes from the data, so neither the plain-text
  // handling nor the conversion applies.
  if (db && !db->DataField().empty()) {
    Reader->ReadComponentData(this);
    return;
  }
  THourGlass hourglass;
  FDataRead = false;
  // While properties are read, text from Lines goes in literally. Each way out of this routine
  // puts PlainText back to false, the exception path included.
  PlainText = true;
  try {
    Reader->ReadComponentData(this);
  } catch (...) {
    PlainText = false;
    throw;
  }
  // A data-aware control whose field name was read shows its field, not stored text.
  if (db && !db->DataField().empty()) {
    PlainText = false;
    return;
  }
  if (!FDataRead) {
    // Text given through Lines is taken as RTF when it is RTF.
    TMemoryStream s;
    // Saved while PlainText is still true, so RTF source typed into Lines comes out as raw
    // characters; reloading with PlainText off then parses it.
    RichLines()->SaveToStream(&s);
    PlainText = false;
    s.SetPosition(0);
    RichLines()->LoadFromStream(&s);
  }
  PlainText = false;
}

void TxqCustomRichEdit::Loaded() {
  TCustomRichEdit::Loaded();
  if (TCustomForm* f = ::GetParentForm(this); f && !f->ComponentState().Contains(csDesigning)) {
    if (!Visible() && HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    SetPopupCaptions();
  }
}

// ==== Messages ==========================================================================================

void TxqCustomRichEdit::WndProc(TMessage& M) {
  switch (M.Msg) {
    case EM_FINDTEXT:
      // Searches not started by SearchText are forced to run forward; newer versions of the
      // control search backward without FR_DOWN.
      if (!FOwnSearchRunning) M.WParam |= FR_DOWN;
      break;
    case WM_LBUTTONDOWN:
      if (Parent() && Parent()->InheritsFrom("TxqDBGrid")) {
        // The first click of a double-click may go to the grid, so the control sees only the
        // second. With GridClickTime 1000, a press at 1300 and a double-click time of 500, 300 is
        // below 500 and the press becomes a double-click, which DblClick answers by opening the
        // editor. The time is cleared so that it counts once.
        if (GridClickTime != 0 && GetMessageTime() - GridClickTime < GetDoubleClickTime())
          M.Msg = WM_LBUTTONDBLCLK;
        GridClickTime = 0;
      }
      break;
    default:
      break;
  }
  TCustomRichEdit::WndProc(M);
}

void TxqCustomRichEdit::CNNotify(TMessage& M) {
  auto* h = reinterpret_cast<NMHDR*>(M.LParam);
  if (h && h->code == EN_LINK) {
    HandleLink(*reinterpret_cast<ENLINK*>(h));
    M.Result = 0;
    return;
  }
  TCustomRichEdit::CNNotify(M);
}

void TxqCustomRichEdit::HandleLink(const ENLINK& Link) {
  if (Link.msg == WM_LBUTTONDOWN && (Link.wParam & MK_LBUTTON)) {
    FLinkPressed = true;
    // The press position rides in the message; a press outside the link's characters is no click.
    TPoint p{static_cast<SmallInt>(Link.lParam & 0xFFFF),
             static_cast<SmallInt>((Link.lParam >> 16) & 0xFFFF)};
    const Integer at = static_cast<Integer>(Perform(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&p)));
    if (at < Link.chrg.cpMin || at >= Link.chrg.cpMax) FLinkPressed = false;
    return;
  }
  if (Link.msg == WM_LBUTTONUP && FLinkPressed) {
    FLinkPressed = false;
    // One byte more than the link's length is needed for the terminating zero; the returned count
    // leaves it out, and the string is cut to that count.
    std::string text(static_cast<size_t>(std::max(Link.chrg.cpMax - Link.chrg.cpMin, 0)) + 1, '\0');
    TEXTRANGEA tr;
    tr.chrg = Link.chrg;
    tr.lpstrText = text.data();
    const LRESULT n = Perform(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    text.resize(static_cast<size_t>(std::max<LRESULT>(n, 0)));
    bool useDefault = true;
    // The event handler comes first and can clear useDefault to open the link itself; only
    // otherwise does the shell open it.
    DoURLOpen(text, useDefault);
    if (useDefault) {
      THourGlass hourglass;
      ShellExecute(HandleAllocated() ? Handle() : nullptr, "OPEN", text, "", "", SW_SHOWNORMAL);
    }
  }
}

void TxqCustomRichEdit::DoURLOpen(const std::string& URLLink, bool& UseDefault) {
  if (OnURLOpen) OnURLOpen(this, URLLink, UseDefault);
}

void TxqCustomRichEdit::CNKeyDown(TMessage& M) {
  if (!ComponentState().Contains(csDesigning)) {
    const Word key = static_cast<Word>(M.WParam);
    auto* grid = dynamic_cast<TCustomGrid*>(Parent());
    const TShiftState shift = KeyDataToShiftState(static_cast<Integer>(M.LParam));
    const bool ctrl = shift.Contains(ssCtrl);
    // Enter stays in the text when WantReturns is set, but Ctrl+Enter still goes to the grid. Tab
    // goes there only if the grid has goTabs. Result 1 marks the key as handled, so the edit does
    // not act on it too.
    if (grid && (key == VK_TAB || key == VK_RETURN) && !(key == VK_RETURN && WantReturns && !ctrl) &&
        (key != VK_TAB || grid->Options().Contains(goTabs))) {
      KeyToGrid(grid, key);
      M.Result = 1;
      return;
    }
  }
  TCustomRichEdit::CNKeyDown(M);
}

void TxqCustomRichEdit::WMChar(TMessage& M) {
  // Tab also arrives as a character after its key-down; swallowing it keeps a tab out of the text
  // while the control sits in a grid.
  if (M.WParam == VK_TAB && dynamic_cast<TCustomGrid*>(Parent())) return;
  TCustomRichEdit::WMChar(M);
}

void TxqCustomRichEdit::WMVScroll(TMessage& M) {
  if (IsTransparent() && CanFocus() && !TWinControl::Focused()) SetFocus();
  TCustomRichEdit::WMVScroll(M);
}

// The context menu comes once, from the framework's handling of the right-button release.
void TxqCustomRichEdit::WMRButtonUp(TMessage& M) {
  TCustomRichEdit::WMRButtonUp(M);
}

void TxqCustomRichEdit::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  (void)Button;
  FMouseWentDown = true;
  TCustomRichEdit::MouseDown(mbLeft, Shift, X, Y);
}

// A right-click keeps the selection (there are no embedded objects a click could select first);
// every button is reported as the left one.
void TxqCustomRichEdit::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  (void)Button;
  // Guards against the inherited handling leading back into this method. Both flags are reset on
  // the exception path as well, or later releases would be ignored.
  if (FInMouseUp) return;
  FInMouseUp = true;
  try {
    TCustomRichEdit::MouseUp(mbLeft, Shift, X, Y);
  } catch (...) {
    FLinkPressed = false;
    FInMouseUp = false;
    throw;
  }
  FLinkPressed = false;
  FInMouseUp = false;
}

void TxqCustomRichEdit::DblClick() {
  TCustomRichEdit::DblClick();
  if (Parent() && Parent()->InheritsFrom("TxqDBGrid")) ExecuteEditor();
}

void TxqCustomRichEdit::WMEraseBkgnd(TMessage& M) {
  const bool copy = ControlState.Contains(csPaintCopy);
  // Result 1 claims the background is already erased. This covers transparent paint copies, copies
  // drawn in a grid, and erase requests that arrive while PaintInherited is running.
  if ((copy && IsTransparent()) || IsPaintCopyInGrid(this) || FPainting) {
    M.Result = 1;
    return;
  }
  TCustomRichEdit::WMEraseBkgnd(M);
}

void TxqCustomRichEdit::PaintInherited(HDC DC) {
  TFlagScope painting(FPainting, true);
  TCustomRichEdit::PaintWindow(DC);
}

void TxqCustomRichEdit::PaintWindow(HDC DC) {
  if (PaintSuspended) return;
  PaintInherited(DC);
}

void TxqCustomRichEdit::SelectionChange() {
  TCustomRichEdit::SelectionChange();
  if (!FFrame->Enabled() || !Focused || !HandleAllocated()) return;
  TRect r;
  Perform(EM_GETRECT, 0, reinterpret_cast<LPARAM>(&r));
  TPoint p{r.Left + 1, r.Top + 1};
  // The character at the top left corner of the text rectangle changes when the text scrolls; a
  // changed line count shows that lines were added or removed.
  const Integer first = static_cast<Integer>(Perform(EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&p)));
  const Integer lines = static_cast<Integer>(Perform(EM_GETLINECOUNT));
  if (first != FFirstVisibleChar || lines != FLastLineCount) {
    if (r.Left > 2) {
      // Only the strip left of the text is repainted, without erasing: with r.Left at 12 it covers
      // x from 2 to 12. At 2 or less there is no strip.
      TRect strip{2, r.Top, r.Left, r.Bottom};
      InvalidateRect(Handle(), &strip, false);
    }
  }
  FFirstVisibleChar = first;
  FLastLineCount = lines;
}

void TxqCustomRichEdit::CMFontChanged(TMessage& M) {
  // Calls TWinControl's handler directly, passing over the one in TCustomRichEdit; the default
  // attributes are brought into line below instead.
  TWinControl::CMFontChanged(M);
  TTextAttributes* d = DefAttributes();
  TFont* f = Font();
  // Each attribute is set only if it differs, so a font change does not send needless format
  // messages for the ones that stayed the same.
  if (d->Name() != f->Name()) d->SetName(f->Name());
  if (d->Size() != f->Size()) d->SetSize(f->Size());
  if (d->Style() != f->Style()) d->SetStyle(f->Style());
  if (d->Color() != f->Color()) d->SetColor(f->Color());
  if (d->Charset() != f->Charset()) d->SetCharset(f->Charset());
  if (d->Pitch() != f->Pitch()) d->SetPitch(f->Pitch());
}

void TxqCustomRichEdit::CMShowingChanged(TMessage& M) {
  TCustomRichEdit::CMShowingChanged(M);
  // An aligned parent that still has no width or height when this control appears has not been
  // laid out yet, so alignment is asked for again.
  if (Showing() && Parent() && Parent()->Align() != alNone &&
      (Parent()->Width() == 0 || Parent()->Height() == 0))
    RequestAlign();
}
