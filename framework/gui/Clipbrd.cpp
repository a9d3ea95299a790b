/*
 * Keeps a Windows-style clipboard on top of Qt's: contents are an ordered list of format numbers
 * with their bytes, translated to and from QMimeData. Opening takes a snapshot of the desktop's
 * contents, the calls in between change only that snapshot, and closing publishes it as a whole if
 * it was changed. One static state holds the snapshot, the last published contents and the blocks
 * handed out to callers. TClipboard adds a nesting count over the plain calls, so several formats
 * added between its outermost Open and Close reach the desktop together.
 */
#include "framework/gui/Clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "framework/gui/AppInternal.h"
#include "framework/gui/Dialogs.h"
#include "framework/gui/QtBridge.h"
#include "framework/rtl/Exceptions.h"
#include "framework/rtl/SysUtils.h"

namespace {


using TContents = std::vector<std::pair<UINT, std::string>>;

struct TClipState {
  bool Open = false;
  bool Dirty = false;
  TContents Contents;             // while open: what the clipboard holds (as changed so far)
  const QMimeData* Published = nullptr;  // what this process last put on the desktop's clipboard
  TContents PublishedContents;
  bool Publishing = false;
  bool Watching = false;
  DWORD Sequence = 1;  // counts the changes of the clipboard's contents
  std::map<UINT, HGLOBAL> Answered;  // blocks GetClipboardData gave out (owned by the clipboard)
};
TClipState& State() {
  static TClipState s;
  return s;
}

UINT HtmlFormat() { return RegisterClipboardFormat("HTML Format"); }
UINT RtfFormat() { return RegisterClipboardFormat("Rich Text Format"); }

const char kCustomPrefix[] = "application/x-inout-format;name=";

// Registered formats (0xC000 and up) count as text too: SetClipboardData cuts their bytes at the
// first NUL and GetClipboardData allocates one byte more than is stored.
bool IsTextFormat(UINT Format) { return Format == CF_TEXT || Format == CF_SYLK || Format == CF_UNICODETEXT || Format >= 0xC000; }

// Every handle GetClipboardData gave out dies here, so this runs only when changed contents are
// about to be published.
void FreeAnswered() {
  for (auto& [f, h] : State().Answered) GlobalFree(h);
  State().Answered.clear();
}

QClipboard* DesktopClipboard() {
  EnsureGuiApplication();
  QClipboard* c = QGuiApplication::clipboard();
  TClipState& s = State();
  // The signal is connected once, on first use; a second connection would count each outside
  // change twice.
  if (!s.Watching) {
    s.Watching = true;
    // Another program (or Qt itself) replaced the contents: what this process published is gone.
    QObject::connect(c, &QClipboard::dataChanged, [] {
      TClipState& st = State();
      if (st.Publishing) return;
      ++st.Sequence;
      st.Published = nullptr;
      st.PublishedContents.clear();
    });
  }
  return c;
}

// A format occurs at most once: adding it again replaces its bytes but keeps its place in the
// enumeration order.
void AddFormat(TContents& c, UINT Format, std::string Bytes) {
  for (auto& [f, b] : c) {
    if (f == Format) {
      b = std::move(Bytes);
      return;
    }
  }
  c.emplace_back(Format, std::move(Bytes));
}

// The contents of the desktop's clipboard in this layer's formats.
TContents ReadDesktop() {
  QClipboard* clip = DesktopClipboard();
  const QMimeData* md = clip->mimeData();
  TClipState& s = State();
  if (!md) return {};
  // While the desktop still holds our own data object, the kept list is answered as it was put,
  // including formats that MimeDataOfContents does not write.
  if (md == s.Published) return s.PublishedContents;
  return ContentsOfMimeData(md);
}

void Publish(const TContents& c) {
  QMimeData* md = MimeDataOfContents(c);
  QClipboard* clip = DesktopClipboard();
  TClipState& s = State();
  // setMimeData can raise dataChanged while it runs; the flag makes the handler ignore our own
  // change, which is counted once below instead.
  s.Publishing = true;
  clip->setMimeData(md);
  s.Publishing = false;
  s.Published = clip->mimeData();
  s.PublishedContents = c;
  ++s.Sequence;
}

// While the clipboard is closed the answer refers to a shared scratch list that the next call
// overwrites, so callers must not keep the reference.
const TContents& Current() {
  TClipState& s = State();
  static TContents scratch;
  if (s.Open) return s.Contents;
  scratch = ReadDesktop();
  return scratch;
}

// Guards both format maps. It is not recursive, so RegisterClipboardFormat, HtmlFormat and
// RtfFormat must not be called with it held.
std::mutex gFormatMutex;
std::map<std::string, UINT>& FormatIds() {
  static std::map<std::string, UINT> m;
  return m;
}
std::map<UINT, std::string>& FormatNames() {
  static std::map<UINT, std::string> m;
  return m;
}

std::string FormatName(UINT Format) {
  std::lock_guard<std::mutex> l(gFormatMutex);
  auto it = FormatNames().find(Format);
  return it == FormatNames().end() ? std::string() : it->second;
}

}  // namespace

TFormatContents ContentsOfMimeData(const QMimeData* md) {
  TContents c;
  if (!md) return c;
  for (const QString& mime : md->formats()) {
    std::string m = mime.toStdString();
    if (m == "text/plain") {
      AddFormat(c, CF_TEXT, Cp1252FromQString(md->text()));
    } else if (m == "application/x-sylk") {
      QByteArray b = md->data(mime);
      AddFormat(c, CF_SYLK, std::string(b.constData(), static_cast<size_t>(b.size())));
    } else if (m == "text/html") {
      bool haveRaw = false;
      // The raw "HTML Format" bytes win over text/html in either order: found earlier they stop
      // this conversion, found later AddFormat overwrites its result.
      for (const auto& [f, b] : c) haveRaw |= f == HtmlFormat();
      if (!haveRaw) AddFormat(c, HtmlFormat(), Cp1252FromQString(md->html()));
    } else if (m == "text/rtf" || m == "application/rtf") {
      QByteArray b = md->data(mime);
      AddFormat(c, RtfFormat(), std::string(b.constData(), static_cast<size_t>(b.size())));
    } else if (m.compare(0, sizeof kCustomPrefix - 1, kCustomPrefix) == 0) {
      std::string name = m.substr(sizeof kCustomPrefix - 1);
      // Strips the quotes MimeDataOfContents puts around the name: 13 characters with quotes leave
      // substr(1, 11). The size check keeps a lone quote from counting as both ends.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      QByteArray b = md->data(mime);
      AddFormat(c, RegisterClipboardFormat(name), std::string(b.constData(), static_cast<size_t>(b.size())));
    } else if (m == "image/x-wmf" || m == "image/wmf") {
      // Pictures are listed with empty bytes: their format can be found and enumerated, but no
      // picture data is carried over.
      AddFormat(c, CF_METAFILEPICT, std::string());
    } else if (m == "image/x-emf" || m == "image/emf") {
      AddFormat(c, CF_ENHMETAFILE, std::string());
    } else if (m.compare(0, 6, "image/") == 0 || m == "application/x-qt-image") {
      AddFormat(c, CF_BITMAP, std::string());
    }
  }
  return c;
}

QMimeData* MimeDataOfContents(const TFormatContents& c) {
  auto* md = new QMimeData;
  for (const auto& [f, b] : c) {
    if (f == CF_TEXT) {
      md->setText(QStringFromCp1252(b));
    } else if (f == CF_SYLK) {
      md->setData("application/x-sylk", QByteArray(b.data(), static_cast<qsizetype>(b.size())));
    } else if (f == RtfFormat()) {
      md->setData("text/rtf", QByteArray(b.data(), static_cast<qsizetype>(b.size())));
    } else if (f >= 0xC000) {
      if (f == HtmlFormat()) {
        // text/html gets only the part from the first '<', dropping any header before it; the full
        // bytes also go out under the custom type below, so they can be read back unchanged.
        size_t lt = b.find('<');
        md->setHtml(QStringFromCp1252(lt == std::string::npos ? std::string() : b.substr(lt)));
      }
      std::string mime = std::string(kCustomPrefix) + "\"" + FormatName(f) + "\"";
      md->setData(QString::fromStdString(mime), QByteArray(b.data(), static_cast<qsizetype>(b.size())));
    }
    // Predefined picture formats are never put by this layer.
  }
  return md;
}

// ---- Clipboard calls ------------------------------------------------------------------------------------------
UINT RegisterClipboardFormat(const std::string& Name) {
  if (Name.empty()) return 0;
  UINT id = RegisterWindowMessage(Name);
  std::lock_guard<std::mutex> l(gFormatMutex);
  // Keyed in upper case: a later spelling that differs only in case adds no entry, and FormatName
  // keeps answering the first one.
  std::string key = UpperCase(Name);
  if (!FormatIds().count(key)) {
    FormatIds()[key] = id;
    FormatNames()[id] = Name;
  }
  return id;
}

bool OpenClipboard(HWND) {
  TClipState& s = State();
  // Opening does not nest at this level, not even within the process; TClipboard counts its own
  // nested opens.
  if (s.Open) return false;
  s.Contents = ReadDesktop();
  s.Open = true;
  s.Dirty = false;
  return true;
}

DWORD GetClipboardSequenceNumber() {
  // Watches for changes by other programs from now on (but starts no application while the
  // program is going).
  if (QGuiApplication::instance()) DesktopClipboard();
  return State().Sequence;
}

bool CloseClipboard() {
  TClipState& s = State();
  if (!s.Open) return false;
  s.Open = false;
  // Closing without a change publishes nothing and leaves the blocks given out valid. After
  // EmptyClipboard alone, an empty list is published.
  if (s.Dirty) {
    s.Dirty = false;
    FreeAnswered();
    Publish(s.Contents);
  }
  s.Contents.clear();
  return true;
}

bool EmptyClipboard() {
  TClipState& s = State();
  if (!s.Open) return false;
  s.Contents.clear();
  s.Dirty = true;
  return true;
}

HGLOBAL SetClipboardData(UINT Format, HGLOBAL Mem) {
  TClipState& s = State();
  const void* p = GlobalLock(Mem);
  if (!s.Open || Format == 0 || !p) return nullptr;
  std::string bytes(static_cast<const char*>(p), GlobalSize(Mem));
  GlobalUnlock(Mem);
  if (IsTextFormat(Format)) {
    size_t z = bytes.find('\0');
    if (z != std::string::npos) bytes.resize(z);
  }
  AddFormat(s.Contents, Format, std::move(bytes));
  s.Dirty = true;
  GlobalFree(Mem);  // the clipboard owns the block now; its bytes are kept above
  return Mem;
}

HGLOBAL GetClipboardData(UINT Format) {
  for (const auto& [f, b] : Current()) {
    if (f != Format) continue;
    size_t n = b.size() + (IsTextFormat(f) ? 1 : 0);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    if (!h) return nullptr;
    std::copy(b.begin(), b.end(), static_cast<char*>(GlobalLock(h)));
    GlobalUnlock(h);
    // One block is kept per format, so asking for the same format again frees the block answered
    // before.
    auto& slot = State().Answered[Format];
    GlobalFree(slot);
    slot = h;
    return h;
  }
  return nullptr;
}

bool IsClipboardFormatAvailable(UINT Format) {
  for (const auto& [f, b] : Current())
    if (f == Format) return true;
  return false;
}

Integer CountClipboardFormats() { return static_cast<Integer>(Current().size()); }

// 0 asks for the first format; the last one, or one not in the list, answers 0. With CF_TEXT and
// CF_SYLK held, the calls give CF_TEXT, CF_SYLK, then 0.
UINT EnumClipboardFormats(UINT Format) {
  const TContents& c = Current();
  if (Format == 0) return c.empty() ? 0 : c.front().first;
  for (size_t i = 0; i + 1 < c.size(); ++i)
    if (c[i].first == Format) return c[i + 1].first;
  return 0;
}

// ---- TClipboard ------------------------------------------------------------------------------------------------
void TClipboard::Open() {
  if (FOpenRefCount == 0) {
    // Throws before the count is raised, so a failed Open needs no Close.
    if (!OpenClipboard(nullptr)) throw Exception("Cannot open clipboard");
    FEmptied = false;
  }
  ++FOpenRefCount;
}

void TClipboard::Close() {
  if (FOpenRefCount == 0) return;
  if (--FOpenRefCount == 0) CloseClipboard();
}

void TClipboard::Clear() {
  Open();
  EmptyClipboard();
  Close();
}

// The first format added in an open session drops the old contents; later ones join it. Clear's
// own Open and Close only move the count from 1 to 2 and back here, so nothing is published yet.
void TClipboard::Adding() {
  if (FOpenRefCount != 0 && !FEmptied) {
    Clear();
    FEmptied = true;
  }
}

std::string TClipboard::AsText() {
  Open();
  std::string out;
  for (const auto& [f, b] : Current())
    if (f == CF_TEXT) out = b;
  Close();
  return out;
}

// The size includes the terminator, which SetClipboardData cuts off again: "abc" is passed as 4
// bytes and stored as 3. Text after an embedded NUL is lost.
void TClipboard::SetAsText(const std::string& Value) { SetBuffer(CF_TEXT, Value.c_str(), Value.size() + 1); }

bool TClipboard::HasFormat(Word Format) { return IsClipboardFormatAvailable(Format); }

Integer TClipboard::FormatCount() { return CountClipboardFormats(); }

Word TClipboard::Formats(Integer Index) {
  Open();
  UINT f = 0;
  for (Integer i = 0; i <= Index; ++i) {
    f = EnumClipboardFormats(f);
    if (f == 0) break;
  }
  Close();
  return static_cast<Word>(f);
}

// Called outside an Open, this is a session of its own and replaces the whole clipboard. On
// success the block belongs to the clipboard and the caller must not free it.
void TClipboard::SetAsHandle(Word Format, HGLOBAL Value) {
  Open();
  try {
    Adding();
    if (!SetClipboardData(Format, Value)) throw Exception("Cannot set clipboard data");
  } catch (...) {
    Close();
    throw;
  }
  Close();
}

// The block stays the clipboard's: the caller must not free it, and should copy the bytes before
// the clipboard changes or the format is asked for again.
HGLOBAL TClipboard::GetAsHandle(Word Format) {
  Open();
  HGLOBAL h = GetClipboardData(Format);
  Close();
  return h;
}

void TClipboard::SetBuffer(Word Format, const void* Buffer, size_t Size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, Size);
  if (!h) throw std::bad_alloc();
  std::copy_n(static_cast<const char*>(Buffer), Size, static_cast<char*>(GlobalLock(h)));
  GlobalUnlock(h);
  try {
    SetAsHandle(Format, h);
  } catch (...) {
    GlobalFree(h);  // not taken over
    throw;
  }
}

bool RefuseClipboardTextOutsideCp1252() {
  QClipboard* board = QGuiApplication::clipboard();
  if (board == nullptr) return false;
  // Reads Qt's Unicode text directly, since the layer's own contents have already been converted
  // to code page 1252. True means RefuseCharacters was called.
  const std::vector<char32_t> refused = CharactersOutsideCp1252(board->text());
  if (refused.empty()) return false;
  RefuseCharacters(refused);
  return true;
}

TClipboard* Clipboard() {
  static TClipboard* c = new TClipboard;
  return c;
}
