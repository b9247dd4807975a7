// zilo_mail on Windows: the console rule, COM, the engine project from "data", the arguments
// as UTF-8, the main window at (10, 10) with 1280 × 720 logical pixels, and the message loop.
// Exit codes: 0 after the window is closed, 1 when it cannot be created.

#include <windows.h>

#include <objbase.h>

#include <QGuiApplication>
#include <cstdio>
#include <filesystem>

#include "command_line.h"
#include "engine_window.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    zilo::win::AttachOrCreateConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    wchar_t exe_path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe_path, MAX_PATH);
    const std::filesystem::path data = std::filesystem::path(exe_path).parent_path() / L"data";

    zilo::win::EngineProject project;
    project.data_folder = data.wstring();
    project.module_path = (data / L"app.so").wstring();
    project.arguments = zilo::win::GetCommandLineArguments();

    // Qt wants argc/argv; it reads the real command line itself on Windows.
    int qt_argc = 1;
    char program[] = "zilo_mail";
    char* qt_argv[] = {program, nullptr};
    QGuiApplication app(qt_argc, qt_argv);
    QGuiApplication::setApplicationName(QStringLiteral("ZILO Mail"));
    QGuiApplication::setOrganizationName(QStringLiteral("ZILO"));

    auto* window = new zilo::win::EngineWindow(project);
    if (!window->Create(L"zilo_mail", zilo::win::Point{10, 10}, zilo::win::Size{1280, 720})) {
        std::fprintf(stderr, "zilo_mail: %s\n", qPrintable(window->lastError()));
        delete window;
        CoUninitialize();
        return 1;
    }
    window->SetQuitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    delete window;
    return 0;
}
