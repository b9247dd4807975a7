// zilo_mail: creates the main window, loads the application module, registers the platform
// services, hands the module the QML engine, the window and the command-line arguments, and
// runs the event loop until the window is closed.
//
// Exit codes: 0 after a normal close, after --help or --version, and when an instance already
// running for this user was brought to the front; 1 when the module cannot be loaded or the main
// window cannot be created (with one line on stderr saying why); 2 for a wrong command line.
//
// The command line (command_line_options.h): --help, --version, --mail-service URL,
// --identity-provider URL, and --quit-after-first-frame, which quits with 0 as soon as the first
// frame has been presented (used by tests and the start-up benchmark; such a run neither takes
// over from nor hands over to a running instance). Every argument is passed on to the module,
// which takes the service addresses from them.
//
// Desktop conventions: Ctrl+Q closes the window exactly as the window manager's close does (the
// module stores the drafts first); the window's size and position are kept in the preferences
// between runs (window_placement.h); a second start brings the running window to the front
// (single_instance.h). The desktop ending the session (SIGTERM at log-out), a closed terminal
// (SIGHUP) and Ctrl+C (SIGINT) close the window the same way, drafts stored first
// (session_end_signals.h); a second such signal ends the process at once.
//
// The Qt Quick scene graph backend is chosen before the window exists (scene_graph_backend.h);
// start-up figures are printed on request (startup_report.h).

#include "command_line_options.h"
#include "first_frame_reveal.h"
#include "module_loader.h"
#include "heap_settings.h"
#include "single_instance.h"
#include "window_placement.h"
#include "scene_graph_backend.h"
#include "session_end_signals.h"
#include "startup_report.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QKeySequence>
#include <QQuickView>
#include <QShortcut>
#include <QStringList>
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
    // First, so that every large block follows it (see heap_settings.h).
    zilo::host::configureHeap();
    const zilo::host::StartupReport report;
    report.step("main");

    // The command line first, so that --help, --version and mistakes need no display.
    QStringList given;
    for (int i = 1; i < argc; ++i) given.append(QString::fromLocal8Bit(argv[i]));
    const zilo::host::CommandLine commandLine = zilo::host::parseCommandLine(given);
    const QString program = QStringLiteral("zilo-mail");
    switch (commandLine.action) {
    case zilo::host::CommandLine::Action::Help:
        std::fputs(qPrintable(zilo::host::helpText(program)), stdout);
        return 0;
    case zilo::host::CommandLine::Action::Version:
        std::fputs(qPrintable(zilo::host::versionText(program)), stdout);
        return 0;
    case zilo::host::CommandLine::Action::Error:
        std::fprintf(stderr, "zilo_mail: %s\n", qPrintable(commandLine.error));
        return 2;
    case zilo::host::CommandLine::Action::Run:
        break;
    }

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

    // One running instance per user and configuration: a second start hands over and ends.
    const bool quitAfterFirstFrame = commandLine.quitAfterFirstFrame;
    zilo::host::SingleInstance instance(zilo::host::SingleInstance::defaultSocketPath());
    if (!quitAfterFirstFrame) {
        switch (instance.claim()) {
        case zilo::host::SingleInstance::Claim::ActivatedOther:
            std::fprintf(stderr, "zilo_mail: ZILO Mail is already running; its window was brought to the front\n");
            return 0;
        case zilo::host::SingleInstance::Claim::OtherNotAnswering:
            return fail(QStringLiteral("ZILO Mail is already running but does not answer"));
        case zilo::host::SingleInstance::Claim::First:
            break;
        }
        report.step("single instance claimed");
    }

    // The arguments after the program name, as the UTF-8 bytes the process was given (Qt's own
    // options are taken out by QGuiApplication).
    std::vector<const char*> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);

    QQuickView view;
    view.setTitle(QStringLiteral("zilo_mail"));
    view.setColor(QColor(0xF7, 0xF8, 0xFA));
    view.setGeometry(10, 10, 1280, 720);
    if (!quitAfterFirstFrame) zilo::host::restoreWindowPlacement(view);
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
    QObject::connect(&view, &QWindow::visibleChanged, &app, [&](bool visible) {
        if (visible) return;
        instance.release();
        if (!quitAfterFirstFrame) zilo::host::storeWindowPlacement(view);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    // Ctrl+Q (the platform's Quit keys) from any screen: the same close a window manager asks for.
    QShortcut quitShortcut(QKeySequence::Quit, &view);
    quitShortcut.setContext(Qt::WindowShortcut);
    QObject::connect(&quitShortcut, &QShortcut::activated, &view, [&view] { view.close(); });

    // A later start asked for the window: shown, raised and given the focus.
    QObject::connect(&instance, &zilo::host::SingleInstance::activationRequested, &view, [&view] {
        if (view.windowStates().testFlag(Qt::WindowMinimized))
            view.setWindowStates(view.windowStates() & ~Qt::WindowMinimized);
        view.raise();
        view.requestActivate();
    });

    // The session ends (log-out, shutdown, a terminal closed): the window's close, as above.
    zilo::host::SessionEndSignals sessionEnd;
    QObject::connect(&sessionEnd, &zilo::host::SessionEndSignals::endRequested, &view, [&view, &app](int number) {
        std::fprintf(stderr, "zilo_mail: signal %d: closing the window\n", number);
        if (view.isVisible()) view.close();
        else QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    reveal.show();
    report.step("window shown");
    const int code = app.exec();
    instance.release();
    // The window is closed: whatever still winds down (the engine, worker threads, a storage
    // request under way) gets a few seconds, then the process ends with the close's exit code.
    std::thread([code] {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::fprintf(stderr, "zilo_mail: shutting down took over 5 s; ending now\n");
        std::_Exit(code);
    }).detach();
    return code;
}
