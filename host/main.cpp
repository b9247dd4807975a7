// zilo_mail: creates the main window, loads the application module, registers the platform
// services, hands the module the QML engine, the window and the command-line arguments, and
// runs the event loop until the window is closed.
//
// Exit codes: 0 after a normal close; 1 when the module cannot be loaded or the main window
// cannot be created (with one line on stderr saying why).
//
// --quit-after-first-frame   quit with 0 as soon as the first frame has been presented (used by
//                            tests and the start-up benchmark). It is passed on to the module too.
//
// The Qt Quick scene graph backend is chosen before the window exists (scene_graph_backend.h);
// start-up figures are printed on request (startup_report.h).

#include "first_frame_reveal.h"
#include "module_loader.h"
#include "scene_graph_backend.h"
#include "startup_report.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <vector>

namespace {

int fail(const QString& message) {
    std::fprintf(stderr, "zilo_mail: %s\n", qPrintable(message));
    return 1;
}

// The platform services, in the order the module expects them to be registered.
constexpr const char* kServices[] = {"secure_storage", "well_known_folders", "sharing",
                                     "preferences", "url_opener"};

}  // namespace

int main(int argc, char* argv[]) {
    const zilo::host::StartupReport report;
    report.step("main");

    // The module is loaded before the GUI starts, so that a missing module is reported cleanly
    // even where no display can be opened.
    QLibrary library;
    AppModule module;
    QString error;
    if (!loadAppModule(library, defaultModulePath(argv[0]), &module, &error)) return fail(error);
    report.step("module loaded");

    QGuiApplication app(argc, argv);
    report.step("application made");
    const zilo::host::BackendChoice backend = zilo::host::applySceneGraphBackend();
    report.step("scene graph backend chosen");
    report.note(QStringLiteral("scene graph backend %1 (%2)")
                    .arg(backend.backend == zilo::host::SceneGraphBackend::Software ? QStringLiteral("software")
                         : backend.backend == zilo::host::SceneGraphBackend::Gpu ? QStringLiteral("gpu")
                                                                                  : QStringLiteral("as set"),
                         backend.reason));
    QGuiApplication::setApplicationName(QStringLiteral("ZILO Mail"));
    QGuiApplication::setOrganizationName(QStringLiteral("ZILO"));

    // The arguments after the program name, as the UTF-8 bytes the process was given.
    std::vector<const char*> arguments;
    bool quitAfterFirstFrame = false;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
        if (qstrcmp(argv[i], "--quit-after-first-frame") == 0) quitAfterFirstFrame = true;
    }

    QQuickView view;
    view.setTitle(QStringLiteral("zilo_mail"));
    view.setColor(QColor(0xF7, 0xF8, 0xFA));
    view.setGeometry(10, 10, 1280, 720);
    report.step("window made");

    for (const char* service : kServices) {
        // A failed registration is reported by the module and the start goes on.
        module.registerService(view.engine(), service);
    }

    if (!module.start(view.engine(), &view, int(arguments.size()), arguments.data())) {
        return fail(QStringLiteral("the main window cannot be created"));
    }
    report.step("module started");

    // The window must not be seen before the application has drawn into it: it is shown
    // transparent and becomes opaque once the first frame has been presented.
    FirstFrameReveal reveal(&view);
    QObject::connect(&reveal, &FirstFrameReveal::firstFramePresented, &app, [&] {
        report.firstFrame();
        if (quitAfterFirstFrame) QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    // Every presented frame, counted on the thread that presents it.
    std::atomic<int> frames{0};
    if (report.reportsFrames()) {
        QObject::connect(&view, &QQuickWindow::frameSwapped, &view,
                         [&] { report.framePresented(++frames); }, Qt::DirectConnection);
    }

    // A close the window accepted (after the module stored its drafts) hides it and ends the
    // event loop at once: Qt's own quit on the last window closed is skipped while anything holds the
    // application open, and the window must never be gone while the process stays.
    QObject::connect(&view, &QWindow::visibleChanged, &app, [&app](bool visible) {
        if (!visible) QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    reveal.show();
    report.step("window shown");
    const int code = app.exec();
    // The window is closed: whatever still winds down (the engine, worker threads, a storage
    // request under way) gets a few seconds, then the process ends with the close's exit code.
    std::thread([code] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::fprintf(stderr, "zilo_mail: shutting down took over 5 s; ending now\n");
        std::_Exit(code);
    }).detach();
    return code;
}
