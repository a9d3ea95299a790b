/*
 * Keeps one 256-byte key-state table per thread and answers keyboard queries from it, converts
 * between virtual keys and characters of one fixed US layout, and hands out ids for named
 * messages. SetKeyDown edits the live table, while a TKeyStateScope swaps in the key snapshot and
 * time of a message and puts the earlier values back when it is destroyed. Scopes can nest, but
 * must end in the reverse order of their start, because each one restores what it found.
 */
#include "framework/gui/Messages.h"

#include <cstring>
#include <map>
#include <mutex>

#include "framework/gui/MessagesInternal.h"
#include "framework/rtl/Clock.h"

namespace {

thread_local Byte tKeyState[256] = {};
thread_local DWORD tMessageTime = 0;
thread_local bool tHaveMessageTime = false;

// The unshifted and shifted characters of the US layout's punctuation keys.
struct TOemKey {
  Word VK;
  char Plain;
  char Shifted;
};
constexpr TOemKey kOemKeys[] = {
    {VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},  {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},    {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},
};
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

}  // namespace

SmallInt GetKeyState(Integer VKey) {
  if (VKey < 0 || VKey > 255) return 0;
  Byte b = tKeyState[VKey];
  // The down bit becomes the sign: 0xFF80 is -128 as a SmallInt, so callers test for a value below
  // zero. A held key with its toggle bit set gives -127.
  SmallInt r = (b & 0x80) ? static_cast<SmallInt>(0xFF80) : 0;
  if (b & 1) r |= 1;
  return r;
}

void GetKeyboardState(Byte* KeyState256) { std::memcpy(KeyState256, tKeyState, 256); }
void SetKeyboardState(const Byte* KeyState256) { std::memcpy(tKeyState, KeyState256, 256); }

TShiftState KeyboardStateToShiftState() {
  TShiftState s;
  if (tKeyState[VK_SHIFT] & 0x80) s.Include(ssShift);
  if (tKeyState[VK_CONTROL] & 0x80) s.Include(ssCtrl);
  if (tKeyState[VK_MENU] & 0x80) s.Include(ssAlt);
  if (tKeyState[VK_LBUTTON] & 0x80) s.Include(ssLeft);
  if (tKeyState[VK_RBUTTON] & 0x80) s.Include(ssRight);
  if (tKeyState[VK_MBUTTON] & 0x80) s.Include(ssMiddle);
  return s;
}

TShiftState KeyDataToShiftState(Integer KeyData) {
  TShiftState s;
  if (GetKeyState(VK_SHIFT) < 0) s.Include(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s.Include(ssCtrl);
  // Alt comes from bit 29 of the message's own key data, whereas Shift and Ctrl come from the
  // table.
  if (KeyData & 0x20000000) s.Include(ssAlt);
  return s;
}

Integer KeyboardStateToMouseKeys() {
  Integer k = 0;
  if (tKeyState[VK_LBUTTON] & 0x80) k |= MK_LBUTTON;
  if (tKeyState[VK_RBUTTON] & 0x80) k |= MK_RBUTTON;
  if (tKeyState[VK_MBUTTON] & 0x80) k |= MK_MBUTTON;
  if (tKeyState[VK_SHIFT] & 0x80) k |= MK_SHIFT;
  if (tKeyState[VK_CONTROL] & 0x80) k |= MK_CONTROL;
  return k;
}

UINT MapVirtualKey(UINT Code, UINT MapType) {
  if (MapType != MAPVK_VK_TO_CHAR) return 0;
  if ((Code >= '0' && Code <= '9') || (Code >= 'A' && Code <= 'Z')) return Code;
  if (Code == VK_SPACE) return ' ';
  if (Code >= VK_NUMPAD0 && Code <= VK_NUMPAD9) return '0' + (Code - VK_NUMPAD0);
  switch (Code) {
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    default: break;
  }
  for (const TOemKey& k : kOemKeys)
    if (k.VK == Code) return static_cast<unsigned char>(k.Plain);
  return 0;
}

SmallInt VkKeyScan(char Ch) {
  unsigned char c = static_cast<unsigned char>(Ch);
  if (c >= 'a' && c <= 'z') return static_cast<SmallInt>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<SmallInt>(0x100 | c);
  if (c >= '0' && c <= '9') return static_cast<SmallInt>(c);
  if (c == ' ') return VK_SPACE;
  if (c == 8) return VK_BACK;
  if (c == 9) return VK_TAB;
  if (c == 13) return VK_RETURN;
  if (c == 27) return VK_ESCAPE;
  // The index in kShiftedDigits is the digit on the same key: '@' stands at index 2 and gives
  // 0x100 | '2' = 0x132.
  for (int i = 0; i < 10; ++i)
    if (kShiftedDigits[i] == Ch) return static_cast<SmallInt>(0x100 | ('0' + i));
  for (const TOemKey& k : kOemKeys) {
    if (k.Plain == Ch) return static_cast<SmallInt>(k.VK);
    if (k.Shifted == Ch) return static_cast<SmallInt>(0x100 | k.VK);
  }
  return -1;
}

UINT RegisterWindowMessage(const std::string& Name) {
  static std::mutex lock;
  static std::map<std::string, UINT> ids;
  std::string key;
  // Only ASCII letters are folded, so "Foo" and "FOO" share one id.
  for (char c : Name) key += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  std::lock_guard<std::mutex> g(lock);
  auto it = ids.find(key);
  if (it != ids.end()) return it->second;
  // Names are never removed, so the map's size is the next free offset: the first name gets
  // 0xC000, the second 0xC001.
  UINT id = 0xC000 + static_cast<UINT>(ids.size());
  ids.emplace(key, id);
  return id;
}

DWORD GetMessageTime() { return tHaveMessageTime ? tMessageTime : GetTickCount(); }
UINT GetDoubleClickTime() { return 500; }


// ---- internal ----

TKeyStateScope::TKeyStateScope(const TKeyStateSnapshot* Snapshot, DWORD Time) {
  std::memcpy(FSaved, tKeyState, 256);
  FSavedTime = tMessageTime;
  FSavedHave = tHaveMessageTime;
  if (Snapshot) std::memcpy(tKeyState, Snapshot->Keys, 256);
  tMessageTime = Time;
  tHaveMessageTime = true;
  // Without a snapshot the scope changes only the message time, and the destructor must then leave
  // the key table alone.
  FRestoreKeys = Snapshot != nullptr;
}

TKeyStateScope::~TKeyStateScope() {
  // The live table keeps changes that input made meanwhile only when no snapshot was installed.
  if (FRestoreKeys) std::memcpy(tKeyState, FSaved, 256);
  tMessageTime = FSavedTime;
  tHaveMessageTime = FSavedHave;
}

TKeyStateSnapshot TakeKeyStateSnapshot() {
  TKeyStateSnapshot s;
  std::memcpy(s.Keys, tKeyState, 256);
  return s;
}

void SetKeyDown(Integer VKey, bool Down) {
  if (VKey < 0 || VKey > 255) return;
  if (Down) {
    // The toggle flips only when the key was up, so auto-repeat does not disturb it. From 0x00 a
    // press gives 0x81, a repeat keeps 0x81, release leaves 0x01 and the next press gives 0x80.
    if (!(tKeyState[VKey] & 0x80)) tKeyState[VKey] ^= 1;  // toggle on each press
    tKeyState[VKey] |= 0x80;
  } else {
    tKeyState[VKey] &= 0x7F;
  }
}
