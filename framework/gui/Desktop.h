// Services of the desktop session: finding another program's top-level window by class and caption
// and bringing it to the front (single-instance checks), and opening links in the user's programs.
//
// Every form whose window exists is registered in the per-user window registry (framework/os
// InstanceRegistry.h) with its class name and its caption exactly as set; a caption change updates
// the entry and destroying the window removes it. FindWindow searches that registry, so it sees the
// forms of every program of the session (this one included), and ignores the entries of programs
// that were killed. SetForegroundWindow on another program's window sends that program a request
// over its local socket; the owner restores the window when it is minimised and raises it.
#pragma once

#include <functional>
#include <string>

#include "framework/gui/Controls.h"
#include "framework/gui/OSVersion.h"

// A handle for the first window with this class name (any case) and exactly this caption; an empty
// class name or caption matches any. nullptr when none. The handle of another program's window is
// only good for SetForegroundWindow and IsWindow-style checks in this process.
HWND FindWindow(const std::string& ClassName, const std::string& Caption);
// Brings the window to the front (restored when minimised). False when it is gone.
bool SetForegroundWindow(HWND Handle);
// True when the handle names another program's window that FindWindow answered.
bool IsForeignWindow(HWND Handle);

// For a program's start, before its application object: whether it has a screen to show its
// windows on, that is a display to open (DISPLAY or WAYLAND_DISPLAY, not empty) or a platform
// asked for explicitly (QT_QPA_PLATFORM, or "-platform" among Args, as for a test or a script that
// runs it offscreen on purpose). Without one the layer would fall back to the offscreen platform,
// which suits tests and tools that only draw, but a program would run unseen and its first box
// would wait for ever: false then, after saying on standard error that no display could be opened.
// An X display (DISPLAY, or "-display" among Args) that does not answer, where Qt's X11 platform
// would take it, is false too, after a line saying that it cannot be reached (Qt would abort).
bool DisplayAvailable(int argc, char** argv);

// ShellExecute("OPEN", link, ...): opens http, https and mailto links (scheme in any case) with the
// user's programs; anything else is refused with a beep. Answers a value above 32 on success and
// SE_ERR_ACCESSDENIED when refused, as the Windows call does.
constexpr Integer SE_ERR_FNF = 2, SE_ERR_ACCESSDENIED = 5, SE_ERR_NOASSOC = 31;
Integer ShellExecute(HWND Owner, const std::string& Operation, const std::string& File,
                     const std::string& Parameters, const std::string& Directory, Integer ShowCmd);
// The seam behind ShellExecute: tests record the link instead of opening it. nullptr restores the
// desktop opener. The opener answers whether the link was opened.
using TUrlOpener = std::function<bool(const std::string& Url)>;
void SetUrlOpener(TUrlOpener Opener);

// ---- Locale and version queries ----------------------------------------------------------------------
// GetLocaleInfo on the one locale of the process (FormatSettings): the date and time separators, the
// short date format, month and day names (LOCALE_SDAYNAME1 is Monday, as on Windows) and the first
// day of the week ("0" Monday ... "6" Sunday; SetFirstDayOfWeek changes it, Sunday by default as in
// the United States locale). Unknown items answer "".
using LCID = DWORD;
using LCTYPE = DWORD;
constexpr LCID LOCALE_USER_DEFAULT = 0x400, LOCALE_SYSTEM_DEFAULT = 0x800;
constexpr LCTYPE LOCALE_SDATE = 0x1D, LOCALE_STIME = 0x1E, LOCALE_SSHORTDATE = 0x1F, LOCALE_SLONGDATE = 0x20,
                 LOCALE_SDAYNAME1 = 0x2A, LOCALE_SABBREVDAYNAME1 = 0x31, LOCALE_SMONTHNAME1 = 0x38,
                 LOCALE_SABBREVMONTHNAME1 = 0x44, LOCALE_IFIRSTDAYOFWEEK = 0x100C;
std::string GetLocaleInfo(LCID Locale, LCTYPE Item);
// 0 = Monday ... 6 = Sunday.
void SetFirstDayOfWeek(Integer Day);

// Version answers the Parts test: the common controls are 4.71 (so styles that need 4.70 or later
// are available), the system is an NT platform of major version 5.
constexpr Integer ComCtlVersionIE4 = 0x00040046, ComCtlVersionIE401 = 0x00040047;
Integer GetComCtlVersion();  // (4 << 16) | 71
