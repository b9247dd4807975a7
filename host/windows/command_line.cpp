/*
 * Gives a windowed program a console to print to and turns its UTF-16 command line into UTF-8
 * arguments.
 */
#include "command_line.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

namespace zilo::win {

void AttachOrCreateConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) return;
    if (!AllocConsole()) return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
}

std::string Utf8FromUtf16(const wchar_t* utf16) {
    if (utf16 == nullptr) return {};
    // The length includes the terminating NUL.
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, nullptr, 0,
                                           nullptr, nullptr);
    // 0 means that the conversion failed, 1 that the text holds nothing but its NUL.
    if (length <= 1) return {};
    std::string utf8(static_cast<size_t>(length - 1), '\0');
    // Also writes the NUL, onto the string's own terminator: "é" gives a length of 3 and a string
    // of 2 bytes.
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, -1, utf8.data(),
                                            length, nullptr, nullptr);
    if (written != length) return {};
    return utf8;
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(command_line, &count);
    if (argv == nullptr) return arguments;
    // An argument that fails to convert still takes its place, so the later ones keep their
    // positions.
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromUtf16(argv[i]));
    LocalFree(argv);
    return arguments;
}

std::vector<std::string> GetCommandLineArguments() { return ArgumentsFromCommandLine(GetCommandLineW()); }

}  // namespace zilo::win
