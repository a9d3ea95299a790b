// Window messages of the window layer: the Windows message numbers and virtual-key codes the
// system's controls compare as raw numbers, the framework's own notifications (CM_*, CN_*), the
// message record with its typed views, and the keyboard-state table.
//
// Every Qt event reaches a control as one of these messages through its WndProc, so a message that
// code sends or posts acts exactly like input.
#pragma once

#include <string>

#include "framework/gui/GuiTypes.h"

// A window handle: an opaque value naming a windowed control. Handles are never reused, so a
// message posted to a window that has gone is dropped rather than delivered to a stranger.
struct HWND__;
using HWND = HWND__*;
using WPARAM = intptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using UINT = Cardinal;

// ---- Window messages (Win32 values) ----------------------------------------------------------------
constexpr UINT WM_NULL = 0x00, WM_CREATE = 0x01, WM_DESTROY = 0x02, WM_MOVE = 0x03, WM_SIZE = 0x05,
               WM_ACTIVATE = 0x06, WM_SETFOCUS = 0x07, WM_KILLFOCUS = 0x08, WM_ENABLE = 0x0A,
               WM_SETREDRAW = 0x0B, WM_SETTEXT = 0x0C, WM_GETTEXT = 0x0D, WM_GETTEXTLENGTH = 0x0E,
               WM_PAINT = 0x0F, WM_CLOSE = 0x10, WM_QUERYENDSESSION = 0x11, WM_QUIT = 0x12,
               WM_ERASEBKGND = 0x14, WM_ENDSESSION = 0x16, WM_SHOWWINDOW = 0x18, WM_CANCELMODE = 0x1F,
               WM_SETCURSOR = 0x20, WM_MOUSEACTIVATE = 0x21, WM_GETMINMAXINFO = 0x24, WM_NEXTDLGCTL = 0x28,
               WM_DRAWITEM = 0x2B, WM_MEASUREITEM = 0x2C, WM_SETFONT = 0x30, WM_GETFONT = 0x31,
               WM_WINDOWPOSCHANGED = 0x47, WM_NOTIFY = 0x4E, WM_CONTEXTMENU = 0x7B, WM_NCCREATE = 0x81,
               WM_NCDESTROY = 0x82, WM_NCCALCSIZE = 0x83, WM_NCHITTEST = 0x84, WM_NCPAINT = 0x85,
               WM_NCLBUTTONDOWN = 0xA1, WM_NCLBUTTONUP = 0xA2, WM_NCRBUTTONDOWN = 0xA4,
               WM_KEYFIRST = 0x100, WM_KEYDOWN = 0x100, WM_KEYUP = 0x101, WM_CHAR = 0x102,
               WM_DEADCHAR = 0x103, WM_SYSKEYDOWN = 0x104, WM_SYSKEYUP = 0x105, WM_SYSCHAR = 0x106,
               WM_SYSDEADCHAR = 0x107, WM_KEYLAST = 0x108, WM_COMMAND = 0x111, WM_SYSCOMMAND = 0x112,
               WM_TIMER = 0x113, WM_HSCROLL = 0x114, WM_VSCROLL = 0x115, WM_INITMENUPOPUP = 0x117,
               WM_MENUSELECT = 0x11F, WM_CTLCOLOREDIT = 0x133, WM_MOUSEFIRST = 0x200,
               WM_MOUSEMOVE = 0x200, WM_LBUTTONDOWN = 0x201, WM_LBUTTONUP = 0x202, WM_LBUTTONDBLCLK = 0x203,
               WM_RBUTTONDOWN = 0x204, WM_RBUTTONUP = 0x205, WM_RBUTTONDBLCLK = 0x206,
               WM_MBUTTONDOWN = 0x207, WM_MBUTTONUP = 0x208, WM_MBUTTONDBLCLK = 0x209, WM_MOUSEWHEEL = 0x20A,
               WM_MOUSELAST = 0x20A, WM_CAPTURECHANGED = 0x215, WM_CUT = 0x300, WM_COPY = 0x301,
               WM_PASTE = 0x302, WM_CLEAR = 0x303, WM_UNDO = 0x304, WM_USER = 0x400, WM_APP = 0x8000;

// Edit, list box and button control messages.
constexpr UINT EM_GETSEL = 0xB0, EM_SETSEL = 0xB1, EM_GETRECT = 0xB2, EM_SETRECT = 0xB3, EM_SETRECTNP = 0xB4,
               EM_SCROLL = 0xB5, EM_LINESCROLL = 0xB6, EM_SCROLLCARET = 0xB7, EM_GETMODIFY = 0xB8,
               EM_SETMODIFY = 0xB9, EM_GETLINECOUNT = 0xBA, EM_LINEINDEX = 0xBB, EM_LINELENGTH = 0xC1,
               EM_REPLACESEL = 0xC2, EM_GETLINE = 0xC4, EM_LIMITTEXT = 0xC5, EM_CANUNDO = 0xC6, EM_UNDO = 0xC7,
               EM_LINEFROMCHAR = 0xC9, EM_EMPTYUNDOBUFFER = 0xCD, EM_GETFIRSTVISIBLELINE = 0xCE,
               EM_SETREADONLY = 0xCF, EM_POSFROMCHAR = 0xD6, EM_CHARFROMPOS = 0xD7;
constexpr UINT LB_ADDSTRING = 0x180, LB_RESETCONTENT = 0x184, LB_SETCURSEL = 0x186, LB_GETCURSEL = 0x188,
               LB_GETCOUNT = 0x18B, LB_SELECTSTRING = 0x18C, LB_GETTOPINDEX = 0x18E, LB_SETTOPINDEX = 0x197;
constexpr UINT BM_GETCHECK = 0xF0, BM_SETCHECK = 0xF1, BM_CLICK = 0xF5;
constexpr Integer BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;
constexpr Integer LBN_SELCHANGE = 1, LBN_DBLCLK = 2, BN_CLICKED = 0, EN_CHANGE = 0x300;

// Scroll codes (low word of WM_HSCROLL/WM_VSCROLL's wParam).
constexpr Integer SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2,
                  SB_PAGELEFT = 2, SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5,
                  SB_TOP = 6, SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
constexpr Integer SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2, SB_BOTH = 3;

// WM_SIZE kinds; mouse-message key flags (wParam).
constexpr Integer SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
constexpr Integer MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 0x10;
constexpr Integer WHEEL_DELTA = 120;

// The framework's notifications, numbered in a private range (nothing stores them).
constexpr UINT CM_BASE = 0xB000;
constexpr UINT CM_ACTIVATE = CM_BASE + 0, CM_DEACTIVATE = CM_BASE + 1, CM_FOCUSCHANGED = CM_BASE + 7,
               CM_PARENTFONTCHANGED = CM_BASE + 8, CM_PARENTCOLORCHANGED = CM_BASE + 9, CM_HITTEST = CM_BASE + 10,
               CM_VISIBLECHANGED = CM_BASE + 11, CM_ENABLEDCHANGED = CM_BASE + 12, CM_COLORCHANGED = CM_BASE + 13,
               CM_FONTCHANGED = CM_BASE + 14, CM_CURSORCHANGED = CM_BASE + 15, CM_CTL3DCHANGED = CM_BASE + 16,
               CM_TEXTCHANGED = CM_BASE + 18, CM_MOUSEENTER = CM_BASE + 19, CM_MOUSELEAVE = CM_BASE + 20,
               CM_MENUCHANGED = CM_BASE + 21, CM_APPKEYDOWN = CM_BASE + 22, CM_BUTTONPRESSED = CM_BASE + 24,
               CM_SHOWINGCHANGED = CM_BASE + 25, CM_ENTER = CM_BASE + 26, CM_EXIT = CM_BASE + 27,
               CM_DESIGNHITTEST = CM_BASE + 28, CM_DIALOGKEY = CM_BASE + 33, CM_DIALOGCHAR = CM_BASE + 34,
               CM_WANTSPECIALKEY = CM_BASE + 42, CM_CANCELMODE = CM_BASE + 45, CM_GETDATALINK = CM_BASE + 49,
               CM_RECREATEWND = CM_BASE + 51, CM_RELEASE = CM_BASE + 33 + 100, CM_CHILDKEY = CM_BASE + 50,
               CM_INVALIDATE = CM_BASE + 55,
               // The application's layout direction changed while the window exists (BiDiMode answers
               // the new one already).
               CM_BIDIMODECHANGED = CM_BASE + 61,
               // The automation seam asks a grid where a cell is: WParam column, LParam row; answers a
               // pointer to a static TRect in client coordinates (0: the control has no cells).
               CM_CELLRECT = CM_BASE + 60,
               // ... and what a cell shows: WParam column, LParam row; answers a pointer to a static
               // std::string (0: the control cannot tell).
               CM_CELLTEXT = CM_BASE + 62;
constexpr UINT CN_BASE = 0xBC00;
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND, CN_NOTIFY = CN_BASE + WM_NOTIFY,
               CN_DRAWITEM = CN_BASE + WM_DRAWITEM, CN_KEYDOWN = CN_BASE + WM_KEYDOWN, CN_KEYUP = CN_BASE + WM_KEYUP,
               CN_CHAR = CN_BASE + WM_CHAR, CN_SYSKEYDOWN = CN_BASE + WM_SYSKEYDOWN,
               CN_HSCROLL = CN_BASE + WM_HSCROLL, CN_VSCROLL = CN_BASE + WM_VSCROLL;

// What a control asks of the dialog keys, answered to WM_GETDLGCODE.
constexpr Integer DLGC_WANTARROWS = 1, DLGC_WANTTAB = 2, DLGC_WANTALLKEYS = 4, DLGC_DEFPUSHBUTTON = 0x10,
                  DLGC_UNDEFPUSHBUTTON = 0x20, DLGC_RADIOBUTTON = 0x40, DLGC_WANTCHARS = 0x80,
                  DLGC_BUTTON = 0x2000;

// ---- Virtual keys ------------------------------------------------------------------------------------
constexpr Word VK_LBUTTON = 1, VK_RBUTTON = 2, VK_CANCEL = 3, VK_MBUTTON = 4, VK_BACK = 8, VK_TAB = 9,
               VK_CLEAR = 12, VK_RETURN = 13, VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18, VK_PAUSE = 19,
               VK_CAPITAL = 20, VK_ESCAPE = 27, VK_SPACE = 32, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35,
               VK_HOME = 36, VK_LEFT = 37, VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_SELECT = 41,
               VK_PRINT = 42, VK_SNAPSHOT = 44, VK_INSERT = 45, VK_DELETE = 46, VK_HELP = 47, VK_LWIN = 0x5B,
               VK_RWIN = 0x5C, VK_APPS = 0x5D, VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A,
               VK_ADD = 0x6B, VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
               VK_F1 = 112, VK_F2 = 113, VK_F3 = 114, VK_F4 = 115, VK_F5 = 116, VK_F6 = 117, VK_F7 = 118,
               VK_F8 = 119, VK_F9 = 120, VK_F10 = 121, VK_F11 = 122, VK_F12 = 123, VK_NUMLOCK = 0x90,
               VK_SCROLL = 0x91, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
               VK_LMENU = 0xA4, VK_RMENU = 0xA5, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC,
               VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB,
               VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;

// ---- Message records ---------------------------------------------------------------------------------
// Every view below has the same layout (Msg, then the parameters, then Result), so a handler takes the
// view it needs by reference: static_cast through the helper As<T>().
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
  Word WParamLo() const { return static_cast<Word>(WParam & 0xFFFF); }
  Word WParamHi() const { return static_cast<Word>((WParam >> 16) & 0xFFFF); }
  Word LParamLo() const { return static_cast<Word>(LParam & 0xFFFF); }
  Word LParamHi() const { return static_cast<Word>((LParam >> 16) & 0xFFFF); }
};

// Keys and characters: CharCode is the VK (or the character for WM_CHAR), KeyData the repeat count in
// bits 0-15, bit 29 = Alt down, bit 31 = key-up.
struct TWMKey {
  TMessage& M;
  Word CharCode() const { return M.WParamLo(); }
  void SetCharCode(Word V) { M.WParam = V; }
  Integer KeyData() const { return static_cast<Integer>(M.LParam); }
};
// Mouse: Keys (MK_*), XPos/YPos in client coordinates (signed 16-bit each).
struct TWMMouse {
  TMessage& M;
  Integer Keys() const { return static_cast<Integer>(M.WParam); }
  SmallInt XPos() const { return static_cast<SmallInt>(M.LParam & 0xFFFF); }
  SmallInt YPos() const { return static_cast<SmallInt>((M.LParam >> 16) & 0xFFFF); }
  TPoint Pos() const { return {XPos(), YPos()}; }
};
// Wheel: Keys in the low word, the signed delta in the high word of wParam; the point in screen
// coordinates.
struct TWMMouseWheel {
  TMessage& M;
  Integer Keys() const { return M.WParamLo(); }
  SmallInt WheelDelta() const { return static_cast<SmallInt>(M.WParamHi()); }
  SmallInt XPos() const { return static_cast<SmallInt>(M.LParam & 0xFFFF); }
  SmallInt YPos() const { return static_cast<SmallInt>((M.LParam >> 16) & 0xFFFF); }
};
struct TWMScroll {
  TMessage& M;
  Integer ScrollCode() const { return M.WParamLo(); }
  SmallInt Pos() const { return static_cast<SmallInt>(M.WParamHi()); }
  HWND ScrollBar() const { return reinterpret_cast<HWND>(M.LParam); }
};
struct TWMSize {
  TMessage& M;
  Integer SizeType() const { return static_cast<Integer>(M.WParam); }
  Word Width() const { return M.LParamLo(); }
  Word Height() const { return M.LParamHi(); }
};
// WM_PAINT/WM_ERASEBKGND: a DC given by the sender (0 = the window's own paint DC).
struct TWMPaint {
  TMessage& M;
  HDC DC() const { return reinterpret_cast<HDC>(M.WParam); }
};
struct TWMSetCursor {
  TMessage& M;
  HWND CursorWnd() const { return reinterpret_cast<HWND>(M.WParam); }
  SmallInt HitTest() const { return static_cast<SmallInt>(M.LParamLo()); }
  Word MouseMsg() const { return M.LParamHi(); }
};
struct TWMTimer {
  TMessage& M;
  Integer TimerID() const { return static_cast<Integer>(M.WParam); }
};
struct TWMCommand {
  TMessage& M;
  Word ItemID() const { return M.WParamLo(); }
  Word NotifyCode() const { return M.WParamHi(); }
  HWND Ctl() const { return reinterpret_cast<HWND>(M.LParam); }
};
struct TWMFocus {  // WM_SETFOCUS / WM_KILLFOCUS: the other window
  TMessage& M;
  HWND FocusedWnd() const { return reinterpret_cast<HWND>(M.WParam); }
};

inline LPARAM MakeLParam(Integer Lo, Integer Hi) {
  return static_cast<LPARAM>(static_cast<DWORD>((Lo & 0xFFFF) | ((Hi & 0xFFFF) << 16)));
}
inline WPARAM MakeWParam(Integer Lo, Integer Hi) { return static_cast<WPARAM>(MakeLParam(Lo, Hi)); }
inline Word LoWord(DWORD V) { return static_cast<Word>(V & 0xFFFF); }
inline Word HiWord(DWORD V) { return static_cast<Word>(V >> 16); }

// A queued message as PeekMessage answers it.
struct TMsg {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  TPoint pt;
};

// ---- Shift state ---------------------------------------------------------------------------------------
enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
struct TShiftState {
  unsigned Bits = 0;
  TShiftState() = default;
  TShiftState(std::initializer_list<TShiftStateItem> l) { for (auto s : l) Bits |= 1u << s; }
  bool Contains(TShiftStateItem s) const { return (Bits >> s) & 1u; }
  TShiftState& Include(TShiftStateItem s) { Bits |= 1u << s; return *this; }
  TShiftState& Exclude(TShiftStateItem s) { Bits &= ~(1u << s); return *this; }
  bool Empty() const { return Bits == 0; }
  bool operator==(const TShiftState&) const = default;
};
enum TMouseButton { mbLeft, mbRight, mbMiddle };

// ---- Keyboard state --------------------------------------------------------------------------------
// One 256-byte table per thread: bit 7 = down, bit 0 = toggled (Caps Lock, Num Lock). While a key
// message is handled, the table holds the state at the time that message was made (input and posted
// key messages carry a snapshot), so GetKeyState answers as of that message.
SmallInt GetKeyState(Integer VKey);
void GetKeyboardState(Byte* KeyState256);
void SetKeyboardState(const Byte* KeyState256);
// The shift state the table gives (Shift, Alt, Ctrl and the mouse buttons).
TShiftState KeyboardStateToShiftState();
TShiftState KeyDataToShiftState(Integer KeyData);
// The MK_* flags of the table.
Integer KeyboardStateToMouseKeys();

// One fixed US layout. MapVirtualKey with MAPVK_VK_TO_CHAR (2) gives the unshifted character of a
// VK (0 when none); VkKeyScan gives VK in the low byte and 1 (Shift) in the high byte, -1 when none.
constexpr UINT MAPVK_VK_TO_VSC = 0, MAPVK_VSC_TO_VK = 1, MAPVK_VK_TO_CHAR = 2;
UINT MapVirtualKey(UINT Code, UINT MapType);
SmallInt VkKeyScan(char Ch);

// Registered messages: a stable id >= 0xC000 per name (names compare case-insensitively).
UINT RegisterWindowMessage(const std::string& Name);

// Message-time helpers: the tick of the message being handled (the clock's tick when none) and the
// fixed double-click time.
DWORD GetMessageTime();
UINT GetDoubleClickTime();
