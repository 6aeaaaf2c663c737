#include "win_host.h"

// Windows 10 declarations (per-monitor DPI messages); older systems simply never send them.
#ifndef WINVER
#define WINVER 0x0A00
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <dwmapi.h>
#include <io.h>
#include <objbase.h>

#include <cstdio>
#include <cwchar>
#include <iostream>

namespace talvora::win {

namespace {

constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kLightThemeValue[] = L"AppsUseLightTheme";

// Onto the new console; when that fails, the descriptor follows standard output.
void reopenOnConsole(FILE* stream, int descriptor) {
    if (!std::freopen("CONOUT$", "w", stream))
        _dup2(_fileno(stdout), descriptor);
}

HWND handleOf(void* window) {
    return static_cast<HWND>(window);
}

} // namespace

void attachConsoleForDebugger() {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent()) {
        ::AllocConsole();
        reopenOnConsole(stdout, 1);
        reopenOnConsole(stderr, 2);
        std::ios::sync_with_stdio();
    }
}

bool initializeCom() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already initialised on this thread, still to be balanced.
    return hr == S_OK || hr == S_FALSE;
}

void uninitializeCom() {
    ::CoUninitialize();
}

void applyProgramIcon(void* window) {
    const HWND hwnd = handleOf(window);
    if (!hwnd)
        return;
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    const auto load = [module](int metricX, int metricY) {
        return static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                               ::GetSystemMetrics(metricX), ::GetSystemMetrics(metricY),
                                               LR_DEFAULTCOLOR | LR_SHARED));
    };
    if (HICON big = load(SM_CXICON, SM_CYICON))
        ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    // Not "small": the RPC headers make that a macro.
    if (HICON little = load(SM_CXSMICON, SM_CYSMICON))
        ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(little));
}

bool readAppsUseLightTheme(unsigned long* value) {
    DWORD data = 0;
    DWORD size = sizeof(data);
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue,
                                          RRF_RT_REG_DWORD, nullptr, &data, &size);
    if (status != ERROR_SUCCESS)
        return false;
    *value = data;
    return true;
}

void applyDarkTitleBarRule(void* window) {
    const HWND hwnd = handleOf(window);
    unsigned long light = 1;
    if (!hwnd || !readAppsUseLightTheme(&light))
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(hwnd, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

bool handleHostMessage(const void* message, std::intptr_t* /*result*/) {
    const MSG* msg = static_cast<const MSG*>(message);
    if (!msg || !msg->hwnd)
        return false;
    switch (msg->message) {
    case WM_DPICHANGED: {
        // The rectangle the system suggests for the new DPI, without a change of Z order or
        // activation; the toolkit then rescales its contents.
        const RECT* suggested = reinterpret_cast<const RECT*>(msg->lParam);
        if (suggested) {
            ::SetWindowPos(msg->hwnd, nullptr, suggested->left, suggested->top,
                           suggested->right - suggested->left, suggested->bottom - suggested->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return false;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyDarkTitleBarRule(msg->hwnd);
        return false;
    case WM_SETTINGCHANGE: {
        // Switching apps between light and dark announces "ImmersiveColorSet".
        const auto* area = reinterpret_cast<const wchar_t*>(msg->lParam);
        if (area && std::wcscmp(area, L"ImmersiveColorSet") == 0)
            applyDarkTitleBarRule(msg->hwnd);
        return false;
    }
    default:
        return false;
    }
}

} // namespace talvora::win
