/*
 * Connects Win32 window messages to a C++ object. Create passes the object's pointer to
 * CreateWindowExW, WndProc stores it in the window's user data at WM_NCCREATE, and later messages
 * go through it to MessageHandler. A window can end through Destroy or through a WM_DESTROY from
 * the system, and both paths clear window_handle_ and call OnDestroy. A process-wide count of
 * objects decides when the shared window class is given up; count and flag have no locking, so
 * calls belong on one thread.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "resource.h"

namespace zilo::win {

namespace {

constexpr wchar_t kWindowClassName[] = L"ZILO_MAIL_MAIN_WINDOW";
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightTheme[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr double kBaseDpi = 96.0;

// Logical to physical pixels, with the fraction dropped: at 144 DPI the scale is 1.5, so 1280
// becomes 1920 and 101 becomes 151.
int Scale(unsigned int value, double scale) { return static_cast<int>(value * scale); }

}  // namespace

int Win32Window::live_windows_ = 0;
bool Win32Window::class_registered_ = false;

const wchar_t* Win32Window::ClassName() { return kWindowClassName; }

Win32Window::Win32Window() { ++live_windows_; }

Win32Window::~Win32Window() {
    // The count drops first so that Destroy sees zero for the last object and unregisters the
    // class. OnDestroy reaches this class's own version from here, because the derived part is
    // already gone.
    --live_windows_;
    Destroy();
}

bool Win32Window::RegisterWindowClass() {
    if (class_registered_) return true;
    WNDCLASSW window_class{};
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = WndProc;
    window_class.cbClsExtra = 0;
    window_class.cbWndExtra = 0;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hIcon = LoadIconW(window_class.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = nullptr;
    window_class.lpszMenuName = nullptr;
    window_class.lpszClassName = kWindowClassName;
    // A class left registered (see UnregisterWindowClass) is used as it is.
    if (!RegisterClassW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    class_registered_ = true;
    return true;
}

void Win32Window::UnregisterWindowClass() {
    // This fails while a window of the class still exists (during its WM_DESTROY); the class then
    // stays registered until the next attempt.
    if (UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr))) class_registered_ = false;
}

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
    // One object owns at most one window, so an earlier one is torn down first. OnDestroy
    // therefore also runs before the first window exists.
    Destroy();
    if (!RegisterWindowClass()) return false;

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    const double scale = DpiForMonitorNearest(target) / kBaseDpi;

    // The style lacks WS_VISIBLE, which keeps the window hidden until Show. The last argument
    // reaches WndProc as lpCreateParams, and window_handle_ is set there before this call returns.
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  Scale(origin.x, scale), Scale(origin.y, scale),
                                  Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;
    UpdateTitleBarTheme(window);
    // If OnCreate returns false the window still exists; Destroy, the destructor or another Create
    // removes it.
    return OnCreate();
}

bool Win32Window::Show() { return ShowWindow(window_handle_, SW_SHOWNORMAL) != 0; }

void Win32Window::Destroy() {
    OnDestroy();
    if (window_handle_) {
        HWND window = window_handle_;
        // Cleared before DestroyWindow, which sends WM_DESTROY synchronously and so runs OnDestroy
        // once more. A nested Destroy from there finds no handle to destroy again.
        window_handle_ = nullptr;
        DestroyWindow(window);
    }
    if (live_windows_ == 0 && class_registered_) UnregisterWindowClass();
}

void Win32Window::EnableNonClientScaling(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    FreeLibrary(user32);
}

LRESULT CALLBACK Win32Window::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    // Messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, find null user data and
    // get default handling. WM_NCCREATE itself also goes on to DefWindowProcW, whose result
    // decides whether creation continues.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        self->window_handle_ = window;
    } else if (Win32Window* self = FromHandle(window)) {
        return self->MessageHandler(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

Win32Window* Win32Window::FromHandle(HWND window) {
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT Win32Window::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
        case WM_DESTROY:
            // When the user closes the window Destroy has not run, so the handle is dropped here
            // to keep a later Destroy from using a dead one.
            window_handle_ = nullptr;
            OnDestroy();
            if (live_windows_ == 0 && class_registered_) UnregisterWindowClass();
            if (quit_on_close_) PostQuitMessage(0);
            return 0;

        case WM_SIZE:
            if (child_content_) {
                const RECT area = GetClientArea();
                MoveWindow(child_content_, area.left, area.top, area.right - area.left,
                           area.bottom - area.top, TRUE);
            }
            return 0;

        case WM_ACTIVATE:
            if (child_content_) SetFocus(child_content_);
            return 0;

        case WM_DPICHANGED: {
            // The suggested rectangle is already in physical pixels for the new DPI, so Scale is
            // not applied. The resize then leads to WM_SIZE, which refits the child.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }

        case WM_DWMCOLORIZATIONCOLORCHANGED:
            UpdateTitleBarTheme(window);
            return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::OnCreate() { return true; }

void Win32Window::OnDestroy() {}

void Win32Window::SetChildContent(HWND content) {
    child_content_ = content;
    // Needs a created window: with a null parent, SetParent would attach the content to the
    // desktop.
    SetParent(content, window_handle_);
    const RECT area = GetClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(child_content_);
}

RECT Win32Window::GetClientArea() const {
    RECT area{};
    GetClientRect(window_handle_, &area);
    return area;
}

TitleBarMode TitleBarModeFromRegistry() {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightTheme,
                                        RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS) return TitleBarMode::Unchanged;
    return light == 0 ? TitleBarMode::Dark : TitleBarMode::Light;
}

void UpdateTitleBarTheme(HWND window) {
    const TitleBarMode mode = TitleBarModeFromRegistry();
    if (mode == TitleBarMode::Unchanged) return;
    // DWM expects a four-byte BOOL for this attribute, so a C++ bool would have the wrong size.
    const BOOL dark = mode == TitleBarMode::Dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

UINT DpiForMonitorNearest(POINT point) {
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    // GetDpiForMonitor (Windows 8.1 and later) is looked up at run time.
    if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
        using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
        auto get_dpi = reinterpret_cast<GetDpiForMonitorFn>(
            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
        UINT dpi_x = 0, dpi_y = 0;
        const bool ok = get_dpi && SUCCEEDED(get_dpi(monitor, /*MDT_EFFECTIVE_DPI*/ 0, &dpi_x, &dpi_y));
        // Released only after the call, since the function pointer is not valid once the library
        // is unloaded.
        FreeLibrary(shcore);
        if (ok && dpi_x > 0) return dpi_x;
    }
    // Falls back to the DPI of the whole screen, and then to 96, which makes the scale 1.0.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace zilo::win
