/*
 * Hosts a Qt Quick view inside a native window and lets a separately loaded module fill it.
 * OnCreate loads the module, finds its two entry points, registers the services on the view's
 * engine and only then starts the application on it. The view becomes the native window's child
 * content, and the first frame it presents makes the outer window visible.
 */
#include "engine_window.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>

namespace zilo::win {

namespace {

using RegisterServiceFn = bool (*)(QQmlEngine*, const char*);
using AppStartFn = bool (*)(QQmlEngine*, QQuickWindow*, int, const char* const*);

// The platform services in the order the module expects them.
constexpr const char* kServices[] = {"secure_storage", "well_known_folders", "sharing", "preferences",
                                     "url_opener"};

}  // namespace

EngineWindow::EngineWindow(EngineProject project) : project_(std::move(project)) {}

// Called here and not left to the base destructor, where virtual calls would no longer reach this
// class's OnDestroy.
EngineWindow::~EngineWindow() { Destroy(); }

bool EngineWindow::OnCreate() {
    if (!Win32Window::OnCreate()) return false;

    module_.setFileName(QString::fromStdWString(project_.module_path));
    if (!module_.load()) {
        last_error_ = QStringLiteral("cannot load the application module %1: %2")
                          .arg(module_.fileName(), module_.errorString());
        return false;
    }
    // resolve() gives an untyped address, so the casts must match the module's real signatures;
    // nothing checks them.
    auto register_service = reinterpret_cast<RegisterServiceFn>(module_.resolve("zilo_register_platform_service"));
    auto start = reinterpret_cast<AppStartFn>(module_.resolve("zilo_app_start"));
    if (!register_service || !start) {
        last_error_ = QStringLiteral("the application module %1 lacks its entry points").arg(module_.fileName());
        return false;
    }

    const RECT area = GetClientArea();
    view_ = std::make_unique<QQuickView>();
    view_->setFlags(Qt::FramelessWindowHint);
    view_->resize(area.right - area.left, area.bottom - area.top);
    for (const char* service : kServices) register_service(view_->engine(), service);

    // The pointers borrow from project_.arguments, and the array itself ends with OnCreate. The
    // first entry is the first real argument: there is no program name and no closing null.
    std::vector<const char*> argv;
    for (const std::string& argument : project_.arguments) argv.push_back(argument.c_str());
    if (!start(view_->engine(), view_.get(), static_cast<int>(argv.size()), argv.data())) {
        last_error_ = QStringLiteral("the main window cannot be created");
        view_.reset();
        return false;
    }

    SetChildContent(reinterpret_cast<HWND>(view_->winId()));

    // The main window stays hidden until the engine has presented its first frame.
    QObject::connect(
        view_.get(), &QQuickWindow::frameSwapped, view_.get(),
        [this] {
            // Runs after every frame, so the visibility test makes it do nothing once the window
            // shows. frameSwapped may come from the render thread; the queued connection brings
            // the call to the view's thread.
            if (GetHandle() && !IsWindowVisible(GetHandle())) Show();
        },
        Qt::QueuedConnection);
    view_->show();
    view_->requestUpdate();
    return true;
}

void EngineWindow::OnDestroy() { view_.reset(); }

LRESULT EngineWindow::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_FONTCHANGE) {
        // Re-resolve the application font so that text picks up newly installed fonts.
        QGuiApplication::setFont(QFont());
    }
    return Win32Window::MessageHandler(window, message, wparam, lparam);
}

}  // namespace zilo::win
