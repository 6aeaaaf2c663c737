// Links every entry of the Win32 host into a Windows program. Run without arguments it
// only reads the theme setting; with "--window" it also opens a window and applies the
// icon and title-bar rule, for a look on a Windows machine.

#include "win/win_host.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    talvora::win::attachConsoleForDebugger();
    const bool com = talvora::win::initializeCom();
    unsigned long light = 1;
    const bool known = talvora::win::readAppsUseLightTheme(&light);
    std::printf("AppsUseLightTheme: %s\n", known ? (light ? "1" : "0") : "unreadable");
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0) {
        HWND window =
            ::CreateWindowExW(0, L"STATIC", L"Talvora POS", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 1280,
                              720, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        talvora::win::applyProgramIcon(window);
        talvora::win::applyDarkTitleBarRule(window);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            std::intptr_t result = 0;
            if (!talvora::win::handleHostMessage(&msg, &result)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
    }
    if (com)
        talvora::win::uninitializeCom();
    return 0;
}
