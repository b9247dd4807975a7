// zilo_mail: creates the main window, loads the application module, registers the platform
// services, hands the module the QML engine, the window and the command-line arguments, and
// runs the event loop until the window is closed.
//
// Exit codes: 0 after a normal close; 1 when the module cannot be loaded or the main window
// cannot be created (with one line on stderr saying why).
//
// --quit-after-first-frame   quit with 0 as soon as the first frame has been presented (used by
//                            tests and the start-up benchmark). It is passed on to the module too.

#include "first_frame_reveal.h"
#include "module_loader.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>
#include <chrono>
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
    QElapsedTimer sinceStart;
    sinceStart.start();

    // The module is loaded before the GUI starts, so that a missing module is reported cleanly
    // even where no display can be opened.
    QLibrary library;
    AppModule module;
    QString error;
    if (!loadAppModule(library, defaultModulePath(argv[0]), &module, &error)) return fail(error);

    QGuiApplication app(argc, argv);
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

    for (const char* service : kServices) {
        // A failed registration is reported by the module and the start goes on.
        module.registerService(view.engine(), service);
    }

    if (!module.start(view.engine(), &view, int(arguments.size()), arguments.data())) {
        return fail(QStringLiteral("the main window cannot be created"));
    }

    // The window must not be seen before the application has drawn into it: it is shown
    // transparent and becomes opaque once the first frame has been presented.
    FirstFrameReveal reveal(&view);
    QObject::connect(&reveal, &FirstFrameReveal::firstFramePresented, &app, [&] {
        if (qEnvironmentVariableIsSet("ZILO_REPORT_FIRST_FRAME")) {
            std::fprintf(stderr, "zilo_mail: first frame after %lld ms\n",
                         static_cast<long long>(sinceStart.elapsed()));
            // A launcher that gives its launch time (ns since the epoch) gets the whole time
            // from process start, including loading the libraries before main().
            bool ok = false;
            const QByteArray launch = qgetenv("ZILO_LAUNCH_EPOCH_NS");
            const qint64 launched = launch.toLongLong(&ok);
            if (ok) {
                const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
                std::fprintf(stderr, "zilo_mail: first frame after launch %.1f ms\n",
                             (now - launched) / 1e6);
            }
        }
        if (quitAfterFirstFrame) QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    reveal.show();
    return app.exec();
}
