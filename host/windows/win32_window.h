#pragma once
// The main window of the Windows host: a top-level Win32 window that is created hidden at the
// DPI scale of its monitor, follows the system's light or dark title bar, and holds one child
// window (the UI engine's view) that fills its client area. Win32 API only.

#include <windows.h>

#include <string>

namespace zilo::win {

struct Point {
    unsigned int x;
    unsigned int y;
};

struct Size {
    unsigned int width;
    unsigned int height;
};

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();

    // Creates the window (not shown) with the title, at origin and size in logical pixels,
    // scaled by the DPI of the monitor nearest to origin. True when the window exists and
    // OnCreate succeeded.
    bool Create(const std::wstring& title, const Point& origin, const Size& size);
    // Shows the window in its normal state; true when it was visible before.
    bool Show();
    // Runs OnDestroy, destroys the window and, when no Win32Window is left, unregisters the class.
    void Destroy();

    // Makes content a child of this window, fills the client area with it and focuses it.
    void SetChildContent(HWND content);
    HWND GetHandle() const { return window_handle_; }
    HWND GetChildContent() const { return child_content_; }
    // When set, closing the window posts the quit message (code 0) and so ends the message loop.
    void SetQuitOnClose(bool quit_on_close) { quit_on_close_ = quit_on_close; }
    RECT GetClientArea() const;

    // Process-wide bookkeeping, visible for tests.
    static int LiveWindowCount() { return live_windows_; }
    static bool IsClassRegistered() { return class_registered_; }
    static const wchar_t* ClassName();

protected:
    virtual LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // Called at the end of Create; false makes Create fail.
    virtual bool OnCreate();
    // Called when the window goes away (Destroy, WM_DESTROY); must tolerate repeated calls.
    virtual void OnDestroy();

private:
    static LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window* FromHandle(HWND window);
    static void EnableNonClientScaling(HWND window);
    static bool RegisterWindowClass();
    static void UnregisterWindowClass();

    bool quit_on_close_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;

    static int live_windows_;
    static bool class_registered_;
};

// How the title bar should look according to the user's app theme setting
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, "AppsUseLightTheme").
enum class TitleBarMode { Unchanged, Light, Dark };
TitleBarMode TitleBarModeFromRegistry();
// Applies TitleBarModeFromRegistry to window (DWM immersive dark mode attribute).
void UpdateTitleBarTheme(HWND window);

// The effective DPI of the monitor nearest to point (96 when it cannot be told).
UINT DpiForMonitorNearest(POINT point);

}  // namespace zilo::win
