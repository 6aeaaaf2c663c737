#pragma once

// The Windows side of the host. Only the Windows headers are needed to build these files;
// the Qt host calls them under Q_OS_WIN, passing its window handle (HWND) as void*.

#include <cstdint>

namespace talvora::win {

// The program icon group in the executable's resources.
inline constexpr int kProgramIconId = 101;
// DWMWA_USE_IMMERSIVE_DARK_MODE, missing from older SDK headers.
inline constexpr unsigned long kImmersiveDarkModeAttribute = 20;

// When the process cannot attach to its parent's console but a debugger is present: a new
// console, with standard output and standard error reopened onto it.
void attachConsoleForDebugger();

// COM for the UI thread as a single-threaded apartment. True when it must be undone with
// uninitializeCom() at the end.
bool initializeCom();
void uninitializeCom();

// The icon of resource 101 as the window's big and small icon.
void applyProgramIcon(void* window);

// The system's "AppsUseLightTheme" setting of the current user: 1 light, 0 dark; false
// when it cannot be read.
bool readAppsUseLightTheme(unsigned long* value);
// The title bar dark when the user's apps are dark, light otherwise; unchanged when the
// setting cannot be read. The program's own theme plays no part.
void applyDarkTitleBarRule(void* window);

// The window messages the host handles itself, given as the MSG* of the message loop.
// Colour changes re-apply the title-bar rule, and a change of DPI moves the window to the
// rectangle the system suggests. Answers true when the message needs nothing more;
// false leaves it to the default handling too.
bool handleHostMessage(const void* message, std::intptr_t* result);

} // namespace talvora::win
