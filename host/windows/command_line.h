#pragma once
// Process start helpers of the Windows host: the console rule and the command-line arguments.
// Win32 API only.

#include <string>
#include <vector>

namespace zilo::win {

// Attaches to the parent process's console; when there is none and a debugger is present,
// creates a console and points the standard output and error streams at it.
void AttachOrCreateConsole();

// UTF-8 of a NUL-terminated UTF-16 text; an empty text when it is not valid UTF-16.
std::string Utf8FromUtf16(const wchar_t* utf16);

// The arguments of command_line after the program name, as UTF-8; an argument that is not valid
// UTF-16 becomes empty; an empty list when the line cannot be split.
std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line);

// ArgumentsFromCommandLine of this process's command line.
std::vector<std::string> GetCommandLineArguments();

}  // namespace zilo::win
