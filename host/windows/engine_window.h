#pragma once
// The main window with the UI engine inside: a Win32Window whose only child is the Qt Quick view
// that runs the application module. Windows only.

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "win32_window.h"

class QQuickView;

namespace zilo::win {

// What the engine is started with: the application module and the entry-point arguments.
struct EngineProject {
    std::wstring data_folder;            // "data" beside the executable
    std::wstring module_path;            // data\app.so
    std::vector<std::string> arguments;  // UTF-8, without the program name
};

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(EngineProject project);
    ~EngineWindow() override;

    // Why the last Create failed, for the one line on stderr.
    const QString& lastError() const { return last_error_; }

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;

private:
    EngineProject project_;
    QLibrary module_;
    std::unique_ptr<QQuickView> view_;
    QString last_error_;
};

}  // namespace zilo::win
