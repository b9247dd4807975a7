// The application module's exported entry points, called by the host program (zilo_mail):
// first zilo_register_platform_service once per platform service, then zilo_app_start.

#include "app/providers/provider_container.h"
#include "command_line_options.h"
#include "app/startup/drawn_report.h"
#include "app/startup/preloader.h"
#include "app/startup/window_activity.h"
#include "core/platform/desktop_notifications.h"
#include "data/auth/token_store.h"
#include "core/platform/platform_services.h"
#include "core/platform/startup_steps.h"
#include "core/design/cursor_blink.h"
#include "core/design/theme.h"
#include "core/design/window_frame_theme.h"
#include "features/compose/compose_form.h"

#include <QDebug>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

// Start-up diagnostics (QT_LOGGING_RULES="zilo.startup.debug=true").
Q_LOGGING_CATEGORY(lcStartup, "zilo.startup", QtWarningMsg)

#define ZILO_EXPORT extern "C" __attribute__((visibility("default")))

// Registers one platform service with the engine. Returns false (and describes the failure on
// the debug output) when the service cannot be registered; the host then goes on with the next.
ZILO_EXPORT bool zilo_register_platform_service(QQmlEngine* engine, const char* name) {
    QString error;
    if (!zilo::platform::registerService(engine, QString::fromUtf8(name), &error)) {
        qWarning().noquote() << "platform service" << name << "was not registered:" << error;
        return false;
    }
    return true;
}

// Installs the root view in window. argv holds the command-line arguments after the program
// name, as UTF-8. Returns false when the root view cannot be created.
ZILO_EXPORT bool zilo_app_start(QQmlEngine* engine, QQuickWindow* window, int argc,
                                const char* const* argv) {
    // The stored session is read first thing, on a worker thread while this one makes the root
    // view and the splash: the keyring's round trips are then over by the splash's first frame.
    if (const auto& storage = zilo::platform::PlatformServices::of(engine)->secureStorage) {
        storage->readAhead(QString::fromLatin1(zilo::auth::TokenStore::kKey));
    }

    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromUtf8(argv[i]));
    engine->setProperty("ziloArguments", arguments);
    qCDebug(lcStartup) << "arguments" << arguments;

    // Qt 6.4 does not have qrc:/qt/qml on the default import path.
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));

    // One supported locale: dates and numbers follow United States English whatever the system.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    engine->setUiLanguage(QStringLiteral("en_US"));

    // The one provider container of the process, over the platform services the host registered.
    // It lives as long as the engine, which lives until the process ends.
    // The build's service addresses, unless the command line names others (the host has
    // already refused a wrong command line; a host that did not gets the same answer here).
    zilo::app::ProviderOptions options = zilo::app::ProviderOptions::fromBuildSettings();
    const zilo::host::CommandLine commandLine = zilo::host::parseCommandLine(arguments);
    if (commandLine.action == zilo::host::CommandLine::Action::Error) {
        qWarning().noquote() << "the command line is wrong:" << commandLine.error;
        return false;
    }
    if (!commandLine.mailService.isEmpty()) {
        options.mailApiBaseUrl =
            QUrl(commandLine.mailService.toString() + QString::fromLatin1(zilo::build::kMailApiPath));
    }
    if (!commandLine.identityProvider.isEmpty()) {
        options.identityBaseUrl = commandLine.identityProvider;
        // The sign-in screen names the identity provider the user is sent to.
        options.identityHostName = commandLine.identityProvider.authority();
    }

    // What the user last saw of the mailbox is kept in the user's cache folder, so that the next
    // start shows it before the service answers.
    options.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);

    using zilo::app::ProviderContainer;
    auto* container = new ProviderContainer(
        ProviderContainer::Services::from(*zilo::platform::PlatformServices::of(engine)), options, engine);
    ProviderContainer::install(engine, container);
    // The splash is seen first: what the stored session says waits for the window's first frame.
    auto* auth = container->authController();
    auth->holdStartState();
    auto firstFrame = std::make_shared<QMetaObject::Connection>();
    *firstFrame = QObject::connect(window, &QQuickWindow::frameSwapped, auth, [auth, firstFrame] {
        QObject::disconnect(*firstFrame);
        auth->releaseStartState();
    }, Qt::QueuedConnection);

    auto* view = qobject_cast<QQuickView*>(window);
    if (!view) {
        qWarning() << "the main window is not a QQuickView";
        return false;
    }
    // The window keeps the host's title ("zilo_mail"); "ZILO Mail" is the application's name,
    // which the desktop shows from the launcher entry.
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    const QUrl rootView(QStringLiteral("qrc:/qt/qml/ZiloMail/ZiloMailApp.qml"));
    // A returning user (a local copy of the mailbox is there to show) sees the mailbox right
    // after the splash's first frame and the keyring's answer: the mailbox's types load on the
    // loader thread while this thread makes the root view and draws the splash. The root
    // view's and the splash's types are loaded here first: loading them while the loader thread
    // loads the mailbox's would have this thread wait for the loader thread's imports.
    const bool returning = container->mailboxCopy()->anyExists();
    if (returning) {
        QQmlComponent types(engine, rootView);
        QQmlComponent splash(engine, QUrl(QStringLiteral("qrc:/qt/qml/ZiloMail/router/Splash.qml")));
        zilo::platform::startupStep("root view loaded");
    }
    new zilo::app::StartupPreloader(engine, view, returning);
    view->setSource(rootView);
    if (view->status() != QQuickView::Ready) {
        for (const auto& e : view->errors()) qWarning().noquote() << e.toString();
        return false;
    }
    // On X11 the title bar drawn by the window manager follows the desktop's light/dark
    // preference for as long as the window exists, as the theme reads it.
    const int themeType = qmlTypeId("ZiloMail.Design", 1, 0, "Theme");
    auto* theme = themeType >= 0 ? engine->singletonInstance<zilo::design::Theme*>(themeType) : nullptr;
    new zilo::design::WindowFrameTheme(view, theme ? theme->systemAppearance() : nullptr, view);

    // The root view shows the splash alone; the pages after it are loaded once it is on screen.
    zilo::app::DrawnReport::startIfAsked(view);
    // A text cursor left alone stops blinking after a while: an idle window draws nothing.
    new zilo::design::CursorBlinkLimit(std::chrono::seconds(10), view);
    // A normal close first stores the drafts that still hold changes.
    new zilo::features::DraftCloseGuard(view, container->draftSaves());
    // A keyring that was locked at start may have been unlocked while the window was in the
    // background: coming back to the window reads the stored session again (not the window's
    // first activation, which follows the start's own read).
    QObject::connect(view, &QWindow::activeChanged, view, [view, container, left = false]() mutable {
        if (!view->isActive()) {
            left = true;
        } else if (left) {
            container->authController()->recheckStoredSession();
        }
    });
    // New mail comes by itself: the mailbox is checked in the background as the window's state
    // asks, and the desktop hears of new inbox mail. Set up a moment after start-up, off the way
    // to the first rows (nothing is due before the first minute anyway).
    QTimer::singleShot(std::chrono::seconds(2), view, [view, container] {
        new zilo::app::WindowActivity(view, container->refreshSchedule());
        auto* newMail = container->startNewMailNotifications(zilo::platform::desktopNotifications(),
                                                             [view] { return view->isActive(); });
        QObject::connect(newMail, &zilo::app::NewMailNotifier::windowWanted, view, [view] {
            if (view->windowStates().testFlag(Qt::WindowMinimized))
                view->setWindowStates(view->windowStates() & ~Qt::WindowMinimized);
            view->show();
            view->raise();
            view->requestActivate();
        });
    });
    return true;
}
