// Tests of the Windows host's window layer, built with mingw-w64 and run under Wine.
// Usage: win32_host_tests.exe [--dpi N]   (N: the DPI the run is set up with; 96 by default)
// Prints one line per failed check and closes with "N passed, N failed".

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "resource.h"
#include "win32_window.h"

using namespace zilo::win;

namespace {

// Every check in the program adds to one of these two counters; main prints both and takes the
// exit code from failed alone.
int passed = 0;
int failed = 0;
// Set by Test for each body and printed with every failed check. The string is not copied, so it
// has to outlive the checks that run under it.
const char* current_test = "";

// A macro, so that the text of the expression and the line of the call reach the report. A failed
// check only counts and prints: the body runs on, so code that cannot go on without a value has to
// return by itself, as TestResources does.
#define CHECK(expr) check((expr), #expr, __LINE__)
void check(bool ok, const char* what, int line) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        std::printf("FAIL %s (line %d): %s\n", current_test, line, what);
    }
}

// The two types are deduced apart, so an LRESULT can be compared with a plain int. A failure shows
// the two expressions, not their values.
template <typename A, typename B>
void checkEqual(const A& actual, const B& expected, const char* what, int line) {
    check(actual == expected, what, line);
}
#define CHECK_EQ(a, b) checkEqual((a), (b), #a " == " #b, __LINE__)

// Prints both rectangles on a mismatch, because CHECK around it can only show the text of the
// call.
bool SameRect(const RECT& a, LONG left, LONG top, LONG right, LONG bottom) {
    const bool same = a.left == left && a.top == top && a.right == right && a.bottom == bottom;
    if (!same) {
        std::printf("  rect is (%ld, %ld, %ld, %ld), expected (%ld, %ld, %ld, %ld)\n", a.left, a.top,
                    a.right, a.bottom, left, top, right, bottom);
    }
    return same;
}

// Gives the outer rectangle, frame included, in screen coordinates. It stays all zeros when the
// call fails, as for a destroyed window.
RECT WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// A window that records its hooks and can be told to fail its creation.
class TestWindow : public Win32Window {
public:
    bool fail_create = false;
    int creates = 0;
    int destroys = 0;

protected:
    // Counts before deciding, so a refused creation is counted too. With fail_create set, the base
    // hook is not run at all.
    bool OnCreate() override {
        ++creates;
        return !fail_create && Win32Window::OnCreate();
    }
    void OnDestroy() override { ++destroys; }
};

// Runs the message loop until WM_QUIT or until no message arrives for a while; returns the quit
// code, or -1 when the loop did not end.
int RunLoop() {
    // A timer without a window posts WM_TIMER to this thread's queue, which wakes GetMessageW even
    // when nothing else arrives. It is set once and not restarted by other messages, so the whole
    // loop has 5 seconds.
    const UINT_PTR timer = SetTimer(nullptr, 0, 5000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
        // The id is compared as well, so timers that belong to others are still dispatched.
        if (msg.message == WM_TIMER && msg.wParam == timer) {
            KillTimer(nullptr, timer);
            return -1;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
    // GetMessageW returns 0 only for WM_QUIT, whose wParam carries the code given to
    // PostQuitMessage.
    return static_cast<int>(msg.wParam);
}

void Test(const char* name, const std::function<void()>& body) {
    current_test = name;
    body();
}

// ---- window ---------------------------------------------------------------------------------

void TestCreationAtDpi(UINT dpi) {
    Test("created hidden at the monitor's scale", [dpi] {
        TestWindow window;
        CHECK(window.Create(L"zilo_mail", Point{10, 10}, Size{1280, 720}));
        HWND handle = window.GetHandle();
        CHECK(handle != nullptr);
        CHECK(!IsWindowVisible(handle));
        CHECK_EQ(window.creates, 1);
        CHECK_EQ(DpiForMonitorNearest(POINT{10, 10}), dpi);
        // Position and size are both given in units of 1/96 inch. At 144 DPI the scale is 1.5: the
        // origin 10 becomes 15, the size 1280 x 720 becomes 1920 x 1080, and the expected
        // rectangle is (15, 15, 1935, 1095). Each product is cut to a whole number before the sum.
        const double scale = dpi / 96.0;
        CHECK(SameRect(WindowRect(handle), LONG(10 * scale), LONG(10 * scale),
                       LONG(10 * scale) + LONG(1280 * scale), LONG(10 * scale) + LONG(720 * scale)));
        wchar_t title[64] = {};
        GetWindowTextW(handle, title, 64);
        CHECK(std::wstring(title) == L"zilo_mail");
        CHECK(Win32Window::IsClassRegistered());
        wchar_t class_name[64] = {};
        GetClassNameW(handle, class_name, 64);
        CHECK(std::wstring(class_name) == Win32Window::ClassName());
        // WS_OVERLAPPEDWINDOW is several bits together, so the masked value is compared with the
        // full set; a test for non-zero would pass with just one of them.
        CHECK((GetWindowLongW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);
    });
}

void TestShowAndChildContent() {
    Test("show and child content", [] {
        TestWindow window;
        CHECK(window.Create(L"zilo_mail", Point{10, 10}, Size{640, 480}));
        HWND handle = window.GetHandle();
        CHECK(!window.Show());  // was hidden
        CHECK(IsWindowVisible(handle));
        CHECK(window.Show());  // now visible

        // Starts under the desktop and at 10 x 10, so the checks below can only pass if
        // SetChildContent both moves it under the window and resizes it. A WS_CHILD window needs
        // some parent from the start.
        HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                     GetDesktopWindow(), nullptr, GetModuleHandleW(nullptr), nullptr);
        CHECK(child != nullptr);
        window.SetChildContent(child);
        CHECK(GetParent(child) == handle);
        RECT client = window.GetClientArea();
        RECT child_rect{};
        GetClientRect(child, &child_rect);
        CHECK(SameRect(child_rect, 0, 0, client.right, client.bottom));

        // The child follows every resize of the window.
        SetWindowPos(handle, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
        // SetWindowPos delivers the size messages before it returns, so no message loop is needed
        // before reading the new areas.
        client = window.GetClientArea();
        GetClientRect(child, &child_rect);
        CHECK(SameRect(child_rect, 0, 0, client.right, client.bottom));
        // The old outer width was 640, so a client area wider than that shows that the window
        // itself grew and the check above did not just compare two unchanged sizes.
        CHECK(client.right > 640);
    });
}

void TestDpiChangeMovesToSuggestedRect() {
    Test("DPI change uses the suggested rectangle", [] {
        TestWindow window;
        CHECK(window.Create(L"zilo_mail", Point{10, 10}, Size{640, 480}));
        // 960 x 720, which is 640 x 480 at 144 / 96 = 1.5, at a position the window did not have
        // before. SendMessageW returns only after the message is handled, so a local variable can
        // be passed by address.
        RECT suggested{100, 120, 1060, 840};
        const LRESULT result = SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                                            reinterpret_cast<LPARAM>(&suggested));
        CHECK_EQ(result, 0);
        CHECK(SameRect(WindowRect(window.GetHandle()), 100, 120, 1060, 840));
        CHECK_EQ(SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
    });
}

void TestCloseEndsLoop() {
    Test("closing the window ends the loop with 0", [] {
        {
            TestWindow window;
            CHECK(window.Create(L"zilo_mail", Point{10, 10}, Size{320, 240}));
            window.SetQuitOnClose(true);
            window.Show();
            // Posted, not sent, so that the close is handled inside RunLoop and the quit message
            // ends that loop.
            PostMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
            CHECK_EQ(RunLoop(), 0);
            CHECK(window.GetHandle() == nullptr);
            CHECK(window.destroys >= 1);
            // The count follows the C++ objects, not the window handles: the handle is already
            // null here, but the object lives until the end of this block.
            CHECK_EQ(Win32Window::LiveWindowCount(), 1);
        }
        // With the last window object gone the class is unregistered.
        CHECK_EQ(Win32Window::LiveWindowCount(), 0);
        CHECK(!Win32Window::IsClassRegistered());
        // Asks Windows itself, besides the class's own answer above.
        WNDCLASSW info{};
        CHECK(!GetClassInfoW(GetModuleHandleW(nullptr), Win32Window::ClassName(), &info));
    });
    Test("without quit-on-close no quit message", [] {
        TestWindow window;
        CHECK(window.Create(L"zilo_mail", Point{10, 10}, Size{320, 240}));
        DestroyWindow(window.GetHandle());
        MSG msg;
        // The filter lets through WM_QUIT alone. DestroyWindow has already run the destroy
        // handling, so a quit message would be waiting by now.
        CHECK(!PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
        CHECK(window.GetHandle() == nullptr);
    });
}

void TestFailedCreation() {
    Test("a failing creation hook fails Create", [] {
        TestWindow window;
        window.fail_create = true;
        CHECK(!window.Create(L"zilo_mail", Point{10, 10}, Size{320, 240}));
        CHECK_EQ(window.creates, 1);
        // Creating again replaces the first window.
        window.fail_create = false;
        // Has to be read before the second Create, which puts a new handle in its place.
        HWND first = window.GetHandle();
        CHECK(window.Create(L"zilo_mail", Point{10, 10}, Size{320, 240}));
        CHECK(window.GetHandle() != first);
        CHECK(!IsWindow(first));
    });
}

// ---- title bar theme ------------------------------------------------------------------------

void TestTitleBarTheme() {
    Test("title bar follows AppsUseLightTheme", [] {
        const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
        const wchar_t* value = L"AppsUseLightTheme";
        struct Case {
            const char* name;
            int kind;  // 0: absent, 1: DWORD, 2: text
            DWORD number;
            TitleBarMode expected;
        };
        const Case cases[] = {
            {"absent", 0, 0, TitleBarMode::Unchanged},
            {"0 is dark", 1, 0, TitleBarMode::Dark},
            {"1 is light", 1, 1, TitleBarMode::Light},
            {"any other number is light", 1, 2, TitleBarMode::Light},
            {"a text value is not read", 2, 0, TitleBarMode::Unchanged},
        };
        for (const Case& c : cases) {
            // Replaces the name given to Test, so a failure names the case.
            current_test = c.name;
            // Each case starts without the value, so none depends on what the one before it, or
            // the user's own setting, left behind.
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value);
            if (c.kind == 1) {
                RegSetKeyValueW(HKEY_CURRENT_USER, key, value, REG_DWORD, &c.number, sizeof(c.number));
            } else if (c.kind == 2) {
                const wchar_t text[] = L"0";
                // REG_SZ data is sized in bytes with its terminator: two characters of 2 bytes
                // make 4, as many as a DWORD. Only the type tells them apart; read as a number,
                // this text would be 48 and count as light.
                RegSetKeyValueW(HKEY_CURRENT_USER, key, value, REG_SZ, text, sizeof(text));
            }
            CHECK(TitleBarModeFromRegistry() == c.expected);
            // Applying it to a real window never fails, whatever the DWM supports.
            TestWindow window;
            CHECK(window.Create(L"zilo_mail", Point{10, 10}, Size{320, 240}));
            UpdateTitleBarTheme(window.GetHandle());
        }
        RegDeleteKeyValueW(HKEY_CURRENT_USER, key, value);
    });
}

// ---- command line ---------------------------------------------------------------------------

void TestArguments() {
    Test("arguments as UTF-8 without the program name", [] {
        const std::vector<std::string> args = ArgumentsFromCommandLine(
            L"C:\\apps\\zilo_mail.exe first \"two words\" caf\u00e9 \u4e2d\u6587 \U0001F600 --flag=1");
        // Written as bytes to pin the encoding: U+00E9 becomes c3 a9, and U+1F600, a surrogate
        // pair in the UTF-16 input, becomes the four bytes f0 9f 98 80. The quotes group two words
        // and are removed.
        const std::vector<std::string> expected = {"first", "two words", "caf\xc3\xa9", "\xe4\xb8\xad\xe6\x96\x87",
                                                   "\xf0\x9f\x98\x80", "--flag=1"};
        CHECK(args == expected);
        CHECK(ArgumentsFromCommandLine(L"zilo_mail.exe").empty());
    });
    Test("an argument that is not valid UTF-16 becomes empty", [] {
        std::wstring line = L"zilo_mail.exe before bad";
        line.push_back(wchar_t(0xD800));  // a lone high surrogate
        line += L"x after";
        const std::vector<std::string> args = ArgumentsFromCommandLine(line.c_str());
        // The whole argument "bad...x" turns empty but keeps its place, so the positions of later
        // arguments do not shift.
        const std::vector<std::string> expected = {"before", "", "after"};
        CHECK(args == expected);
        CHECK(Utf8FromUtf16(nullptr).empty());
        CHECK(Utf8FromUtf16(L"").empty());
    });
    Test("this process's own arguments", [] {
        // The runner starts this program with "--dpi N" only.
        const std::vector<std::string> args = GetCommandLineArguments();
        // The size comes first, so args[0] is not read from an empty list. This holds only when
        // the option is really passed, although main falls back to 96 without it.
        CHECK(args.size() == 2 && args[0] == "--dpi");
    });
}

// ---- resources ------------------------------------------------------------------------------

#pragma pack(push, 2)
struct GroupIconEntry {
    // The layout must match the resource byte for byte. Packed to 2, an entry takes 14 bytes; by
    // default it would be padded to 16 and every entry after the first would be read from the
    // wrong place.
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits;
    DWORD bytes;
    // The id of the RT_ICON resource that holds this picture.
    WORD id;
};
// Six bytes, followed directly by count entries.
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

// Gives an empty string when the resource is not there. The length comes from SizeofResource
// because resource data need not end in a zero.
std::string ResourceText(LPCWSTR name, LPCWSTR type) {
    HRSRC info = FindResourceW(nullptr, name, type);
    if (!info) return {};
    HGLOBAL data = LoadResource(nullptr, info);
    return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(nullptr, info));
}

void TestResources() {
    Test("icon group 101", [] {
        HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(IDI_APP_ICON), RT_GROUP_ICON);
        CHECK(info != nullptr);
        if (!info) return;
        const auto* header = static_cast<const GroupIconHeader*>(LockResource(LoadResource(nullptr, info)));
        CHECK_EQ(header->type, 1);
        const auto* entries = reinterpret_cast<const GroupIconEntry*>(header + 1);
        std::set<std::pair<int, int>> found;
        for (WORD i = 0; i < header->count; ++i) {
            // Width is a single byte, so 256 does not fit and is stored as 0.
            const int size = entries[i].width == 0 ? 256 : entries[i].width;
            found.insert({size, entries[i].bits});
            CHECK(FindResourceW(nullptr, MAKEINTRESOURCEW(entries[i].id), RT_ICON) != nullptr);
        }
        // Compared as a set, so the order of the pictures in the group does not matter, but a
        // missing or an additional size and depth does.
        const std::set<std::pair<int, int>> expected = {{16, 4},  {32, 4},  {48, 4},  {16, 8},  {32, 8},
                                                        {48, 8},  {16, 32}, {32, 32}, {48, 32}, {256, 32}};
        CHECK(found == expected);
        // Finding the entries does not show that a picture can be used; this makes Windows pick
        // one and build an icon from it.
        HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP_ICON), IMAGE_ICON, 32, 32, 0);
        CHECK(icon != nullptr);
    });
    Test("version block", [] {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
        CHECK(size > 0);
        if (size == 0) return;
        std::vector<char> block(size);
        CHECK(GetFileVersionInfoW(path, 0, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The pointer leads into block and is not freed; it is valid as long as block is.
        CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        if (fixed) {
            CHECK_EQ(fixed->dwFileVersionMS, DWORD((0 << 16) | 3));
            CHECK_EQ(fixed->dwFileVersionLS, DWORD((0 << 16) | 5));
        }
        const std::pair<const wchar_t*, const wchar_t*> strings[] = {
            {L"FileDescription", L"zilo_mail"},      {L"InternalName", L"zilo_mail"},
            {L"ProductName", L"zilo_mail"},          {L"OriginalFilename", L"zilo_mail.exe"},
            {L"FileVersion", L"0.3.0+5"},            {L"ProductVersion", L"0.3.0+5"},
        };
        for (const auto& [name, expected] : strings) {
            wchar_t* text = nullptr;
            // The strings lie under language and code page in hexadecimal: 0409 is US English,
            // 04e4 is code page 1252. A block compiled under another pair would not be found.
            const std::wstring query = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
            const bool found = VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length);
            CHECK(found && text && std::wstring(text) == expected);
        }
    });
    Test("manifest", [] {
        // Type 24 is RT_MANIFEST, and 1 is the id Windows uses for a program's own manifest. If it
        // is missing the text is empty and all the searches below fail.
        const std::string manifest = ResourceText(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        // A plain text search, so quotes and spacing in the manifest have to be exactly these.
        CHECK(manifest.find("level=\"asInvoker\"") != std::string::npos);
        CHECK(manifest.find("uiAccess=\"false\"") != std::string::npos);
        CHECK(manifest.find(">PerMonitorV2<") != std::string::npos);
        CHECK(manifest.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}") != std::string::npos);
    });
}

}  // namespace

int main(int argc, char** argv) {
    UINT dpi = 96;
    // Stops one short of the end, so argv[i + 1] is always an argument; a last "--dpi" without a
    // number is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--dpi") == 0) dpi = static_cast<UINT>(std::atoi(argv[i + 1]));
    }
    TestCreationAtDpi(dpi);
    // The other tests expect fixed pixel sizes or do not depend on the DPI, so a run at another
    // DPI checks creation only.
    if (dpi == 96) {
        TestShowAndChildContent();
        TestDpiChangeMovesToSuggestedRect();
        TestCloseEndsLoop();
        TestFailedCreation();
        TestTitleBarTheme();
        TestArguments();
        TestResources();
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
