// The clipboard: the Windows clipboard calls with global memory blocks, and the framework's
// TClipboard over them, on the desktop's clipboard through Qt.
//
// Formats and what the desktop sees:
//   CF_TEXT 1                   text/plain (Windows-1252 inside, converted at the edge)
//   CF_SYLK 4                   application/x-sylk (bytes as they are)
//   "HTML Format" (registered)  text/html (the fragment from its first '<') and the bytes as they are
//                               under its own entry, so a paste back into the system sees the header
//   "Rich Text Format"          text/rtf
//   other registered formats    an entry of their own, bytes as they are
//   CF_BITMAP 2, CF_METAFILEPICT 3, CF_ENHMETAFILE 14
//                               only reported, when the desktop holds an image, a WMF or an EMF
// Text formats (all but unregistered binary ones) end at their first zero byte.
//
// As in the framework, the first format added inside an outermost Open/Close clears what the
// clipboard held before; later ones add to it. SetAsText outside an Open therefore replaces the
// clipboard, and several formats for one copy are put between Open and Close. Formats enumerate in
// the order they were added.
#pragma once

#include <cstddef>
#include <string>

#include "framework/gui/GlobalMemory.h"
#include "framework/gui/Messages.h"
#include "framework/rtl/Object.h"

constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_SYLK = 4, CF_UNICODETEXT = 13,
               CF_ENHMETAFILE = 14;
// A stable id >= 0xC000 per name (names compare without regard to case).
UINT RegisterClipboardFormat(const std::string& Name);

// The calls between OpenClipboard and CloseClipboard. SetClipboardData takes the block over (the
// caller must not free it); GetClipboardData answers a block the clipboard owns until it changes.
bool OpenClipboard(HWND Owner);
bool CloseClipboard();
bool EmptyClipboard();
HGLOBAL SetClipboardData(UINT Format, HGLOBAL Mem);
HGLOBAL GetClipboardData(UINT Format);
bool IsClipboardFormatAvailable(UINT Format);
Integer CountClipboardFormats();
// The format after Format in the clipboard's order (0 starts; 0 at the end).
UINT EnumClipboardFormats(UINT Format);
// Changes with every change of the clipboard's contents, by this program or another: a window
// that put data there can tell whether it still holds what it put.
DWORD GetClipboardSequenceNumber();

class TClipboard : public TObject {
  FW_CLASS(TClipboard, TObject)
 public:
  // Nestable; the outermost Close publishes what was added.
  void Open();
  void Close();
  void Clear();
  std::string AsText();
  void SetAsText(const std::string& Value);
  bool HasFormat(Word Format);
  Integer FormatCount();
  Word Formats(Integer Index);
  void SetAsHandle(Word Format, HGLOBAL Value);
  HGLOBAL GetAsHandle(Word Format);
  // Copies bytes into a block of the format (text formats get their terminating zero from Buffer).
  void SetBuffer(Word Format, const void* Buffer, size_t Size);

 private:
  void Adding();
  Integer FOpenRefCount = 0;
  bool FEmptied = false;
};

TClipboard* Clipboard();
// Before a paste of text: when the desktop's clipboard text holds characters the system's text has
// no place for, they are refused (RefuseCharacters: a beep and a message naming them) and the
// answer is true, and the caller pastes nothing; false when the text can be pasted as it is.
bool RefuseClipboardTextOutsideCp1252();
