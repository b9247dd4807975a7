// zilo_screens: renders the whole root view in the states before the mailbox (the splash, the
// sign-in screen idle, busy and with a notice) and on the mailbox (1280 wide with the account
// menu open and with the question asked before signing out; 400 wide the narrow layout) in the
// light and the dark theme, 1280 and 400 wide, to PNG files so that people can look at them.
// Then the mailbox against the reference service with the demo mailbox, in its three layouts
// (1280, 900 and 400 wide), light and dark: the inbox, an open message and search results.
//
//   zilo_screens [output folder]      (default: screens)
//
// The reference service is the program named by ZILO_DEVSERVER, else the zilo-devserver of the
// build folder (beside tools/); it runs on free ports with a private data folder.
//
// Like the gallery it renders offscreen with the software backend and the font pinned to Noto
// Sans. The states are real: a mail service that never answers keeps the start-up on the
// splash, a browser that never comes back keeps the sign-in busy, and a short sign-in time-out
// ends in the signed-out state with its notice, and a small service that knows only the account
// keeps a stored session signed in. Any QML warning fails the run. On the mailbox also: a draft
// in the compose pane (1280) or on the compose page (400), the compose page at 1280, and the
// settings page with trusted senders and a signature.

#include "app/providers/message_list_controller.h"
#include "app/providers/provider_container.h"
#include "devserver_process.h"
#include "quick_items.h"
#include "render_setup.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "core/platform/url_opener.h"
#include "data/auth/ziloid_auth.h"
#include "features/compose/compose_screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHttpServer>
#include <QJsonArray>
#include <QJsonObject>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>

using namespace zilo;
using zilo::test::findItem;
using namespace std::chrono_literals;

namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        tools::wait(20);
    }
    return done();
}

// A service that accepts connections and never answers.
class SilentServer : public QTcpServer {
protected:
    void incomingConnection(qintptr handle) override {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
    }
};

enum class Shot { Splash, SignIn, Busy, Notice, AccountMenu, SignOutQuestion, Compose, ComposePage, Settings };

bool saveShot(QQuickView& view, const QString& file) {
    // The theme blend (200 ms), a few turns of the progress indicators and the menus' and
    // dialogs' opening transitions.
    tools::wait(400);
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(file)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(file), image.width(), image.height());
    return true;
}

QObject* singleton(QQmlEngine* engine, const char* name) {
    const int type = qmlTypeId("ZiloMail.Mail", 1, 0, name);
    return type >= 0 ? engine->singletonInstance<QObject*>(type) : nullptr;
}

// The mailbox on the demo mailbox of a real reference service: for each theme and width the
// inbox, the inbox with its first message open, and the results of a search. Returns the
// number of failures.
int shootMailbox(const QString& outDir) {
    if (!qEnvironmentVariableIsSet("ZILO_DEVSERVER")) {
        qputenv("ZILO_DEVSERVER", QFile::encodeName(QCoreApplication::applicationDirPath() + QStringLiteral("/../zilo-devserver")));
    }
    devtest::DevServer server;
    if (!server.start({QStringLiteral("--seed"), QStringLiteral("demo"), QStringLiteral("--auto-approve"),
                       QStringLiteral("demo@zilo.test")})) {
        std::fprintf(stderr, "mailbox: the reference service did not start (%s)\n", qgetenv("ZILO_DEVSERVER").constData());
        return 1;
    }
    const QString token = server.accessToken();
    if (token.isEmpty()) {
        std::fprintf(stderr, "mailbox: no token from the reference service\n");
        return 1;
    }
    int failed = 0;
    for (const bool dark : {false, true}) {
        for (const int width : {1280, 900, 400}) {
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            auto preferences = std::make_shared<platform::MemoryPreferences>();
            preferences->values.insert(QStringLiteral("theme_mode"), theme);
            auto storage = std::make_shared<platform::MemorySecureStorage>();
            auth::AuthSession session;
            session.accessToken = token;
            session.expiresAt = auth::now() + 1h;
            storage->entries.insert(QStringLiteral("ziloid_session_v1"), QString::fromUtf8(session.toJsonText()));
            app::ProviderOptions options = app::ProviderOptions::fromBuildSettings();
            options.mailApiBaseUrl = QUrl(server.mail.toString() + QStringLiteral("/api/v1"));
            options.identityBaseUrl = server.id;
            app::ProviderContainer container({storage, nullptr, preferences, std::make_shared<platform::MemoryUrlOpener>()},
                                             options);
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
            app::ProviderContainer::install(view.engine(), &container);
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(width, width == 400 ? 760 : 800);
            view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/ZiloMail/ZiloMailApp.qml")));
            if (view.status() != QQuickView::Ready) {
                for (const auto& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
                return failed + 1;
            }
            view.show();
            const QString base = QStringLiteral("%1/mailbox-%2-%3").arg(outDir, theme).arg(width);
            app::MessageListController* inbox = container.data()->messageList(QStringLiteral("INBOX"));
            if (!waitFor([&] {
                    return inbox->count() > 0 && !inbox->loading() && findItem(view.contentItem(), QStringLiteral("folderTile_INBOX"));
                }, 10000) && width != 400) {
                std::fprintf(stderr, "%s: the inbox was not shown\n", qPrintable(base));
                ++failed;
                continue;
            }
            if (!saveShot(view, base + QStringLiteral(".png"))) ++failed;

            // The first message of the inbox, opened as a click on its row would.
            QObject* logic = singleton(view.engine(), "MessageListLogic");
            const auto& first = inbox->rows().first();
            if (!logic || !QMetaObject::invokeMethod(logic, "openMessage", Q_ARG(QString, QStringLiteral("INBOX")),
                                                     Q_ARG(qint64, first->uid), Q_ARG(bool, first->seen))) {
                std::fprintf(stderr, "%s: cannot open a message\n", qPrintable(base));
                ++failed;
                continue;
            }
            tools::wait(600);  // the message is fetched
            if (!saveShot(view, base + QStringLiteral("-message.png"))) ++failed;
            container.mailbox()->closeMessage();

            // A search over the demo mailbox: the text in the search field, then the query the
            // bar makes of it after its pause.
            QObject* search = singleton(view.engine(), "SearchLogic");
            if (QQuickItem* field = findItem(view.contentItem(), QStringLiteral("searchField"))) {
                field->setProperty("text", QStringLiteral("invoice"));
            }
            if (!search || !QMetaObject::invokeMethod(search, "setText", Q_ARG(QString, QStringLiteral("invoice")))) {
                std::fprintf(stderr, "%s: cannot search\n", qPrintable(base));
                ++failed;
                continue;
            }
            tools::wait(900);
            if (!saveShot(view, base + QStringLiteral("-search.png"))) ++failed;
            QMetaObject::invokeMethod(search, "clear");
            tools::wait(50);
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char* argv[]) {
    tools::prepareRendering();
    QGuiApplication app(argc, argv);
    tools::pinFont();

    const QString outDir = app.arguments().size() > 1 ? app.arguments().at(1) : QStringLiteral("screens");
    QDir().mkpath(outDir);

    SilentServer silent;
    if (!silent.listen(QHostAddress::LocalHost)) return 2;
    const QString silentUrl = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
    // The signed-in account for the mailbox shots; everything else is not found.
    QHttpServer accountService;
    accountService.route(QStringLiteral("/api/v1/auth/me"), [] {
        return QHttpServerResponse(QJsonObject{{QStringLiteral("email"), QStringLiteral("alex.morgan@zilo.test")},
                                               {QStringLiteral("displayName"), QStringLiteral("Alex Morgan")}});
    });
    const int accountPort = accountService.listen(QHostAddress::LocalHost, 0);
    if (accountPort == 0) return 2;
    const QString accountUrl = QStringLiteral("http://127.0.0.1:%1").arg(accountPort);

    const QList<std::pair<Shot, const char*>> shots{
        {Shot::Splash, "splash"}, {Shot::SignIn, "sign-in"}, {Shot::Busy, "sign-in-busy"}, {Shot::Notice, "sign-in-notice"},
        {Shot::AccountMenu, "mail-account-menu"}, {Shot::SignOutQuestion, "mail-sign-out"},
        {Shot::Compose, "compose"}, {Shot::ComposePage, "compose-page"}, {Shot::Settings, "settings"}};
    const bool onMailbox[] = {false, false, false, false, true, true, true, true, true};
    int written = 0;
    for (const auto& [shot, name] : shots) {
        for (const bool dark : {false, true}) {
            for (const int width : {1280, 400}) {
                // The account menu and its sign-out question belong to the wide layout; at 400
                // the narrow mailbox (header, pills, bottom navigation) is shot once instead.
                const bool menuShot = shot == Shot::AccountMenu || shot == Shot::SignOutQuestion;
                const bool narrowMailbox = menuShot && width == 400;
                if (narrowMailbox && shot == Shot::SignOutQuestion) {
                    ++written;
                    continue;
                }
                auto preferences = std::make_shared<platform::MemoryPreferences>();
                preferences->values.insert(QStringLiteral("theme_mode"), dark ? "dark" : "light");
                if (shot == Shot::Settings) {
                    preferences->values.insert(QStringLiteral("signature"), QStringLiteral("Alex Morgan\nZILO Corp"));
                    preferences->values.insert(QStringLiteral("trusted_image_senders"),
                                               QJsonArray{QStringLiteral("news@shop.example"), QStringLiteral("deals@travel.example")});
                }
                auto storage = std::make_shared<platform::MemorySecureStorage>();
                const bool mailbox = onMailbox[int(shot)];
                if (shot == Shot::Splash || mailbox) {
                    // A stored session, which the silent service never confirms.
                    auth::AuthSession session;
                    session.accessToken = QStringLiteral("screens");
                    session.expiresAt = auth::now() + 1h;
                    storage->entries.insert(QStringLiteral("ziloid_session_v1"), QString::fromUtf8(session.toJsonText()));
                }
                auto opener = std::make_shared<platform::MemoryUrlOpener>();
                opener->handler = [](const QUrl&) { return true; };  // a browser that never returns

                app::ProviderOptions options = app::ProviderOptions::fromBuildSettings();
                options.mailApiBaseUrl = QUrl((mailbox ? accountUrl : silentUrl) + QStringLiteral("/api/v1"));
                options.identityBaseUrl = QUrl(silentUrl);
                options.loopbackPorts = {0};
                options.signInTimeout = shot == Shot::Notice ? 50ms : 60s;
                app::ProviderContainer container({storage, nullptr, preferences, opener}, options);

                QQuickView view;
                view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
                app::ProviderContainer::install(view.engine(), &container);
                view.setResizeMode(QQuickView::SizeRootObjectToView);
                view.resize(width, width == 1280 ? 800 : 760);
                view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/ZiloMail/ZiloMailApp.qml")));
                if (view.status() != QQuickView::Ready) {
                    for (const auto& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
                    return 2;
                }
                view.show();
                const QString wanted = shot == Shot::Splash ? QStringLiteral("splash")
                                       : mailbox            ? QStringLiteral("mail")
                                                            : QStringLiteral("signIn");
                if (!waitFor([&] { return container.router()->route() == wanted; }, 5000)) {
                    std::fprintf(stderr, "%s: the router is on %s\n", name, qPrintable(container.router()->location()));
                    return 3;
                }
                if (shot == Shot::Busy || shot == Shot::Notice) container.authController()->startSignIn();
                if (shot == Shot::Notice &&
                    !waitFor([&] { return !container.authController()->messageText().isEmpty(); }, 5000)) {
                    std::fprintf(stderr, "%s: no sign-in failure\n", name);
                    return 3;
                }
                if (shot == Shot::Compose || shot == Shot::ComposePage) {
                    domain::ComposeDraft draft;
                    draft.to = {QStringLiteral("sam@zilo.test")};
                    draft.subject = QStringLiteral("Lunch on Friday");
                    draft.text = QStringLiteral("Hi Sam,\n\nShall we meet at noon by the river?\n\n--\nAlex Morgan");
                    waitFor([&] { return container.account().has_value(); }, 5000);
                    if (shot == Shot::Compose) {
                        container.mailbox()->setLayout(app::MailboxState::layoutForWidth(width));
                        features::openCompose(*container.mailbox(), *container.router(), draft);
                    } else {
                        container.router()->push(QStringLiteral("/compose"),
                                                 QVariant::fromValue(std::make_shared<domain::ComposeDraft>(draft)));
                    }
                    waitFor([&] { return findItem(view.contentItem(), QStringLiteral("composeForm")) != nullptr; }, 5000);
                } else if (shot == Shot::Settings) {
                    container.router()->push(QStringLiteral("/mail/settings"));
                    waitFor([&] { return findItem(view.contentItem(), QStringLiteral("settingsScreen")) != nullptr; }, 5000);
                } else if (mailbox && !narrowMailbox) {
                    QQuickItem* account = nullptr;
                    if (!waitFor([&] { return (account = findItem(view.contentItem(), QStringLiteral("accountMenuButton"))) != nullptr; }, 5000)) {
                        std::fprintf(stderr, "%s: no account button\n", name);
                        return 3;
                    }
                    QMetaObject::invokeMethod(account, "toggleMenu");
                    if (shot == Shot::SignOutQuestion) {
                        QQuickItem* signOut = nullptr;
                        waitFor([&] { return (signOut = findItem(view.contentItem(), QStringLiteral("accountMenuSignOut"))) != nullptr; }, 2000);
                        if (!signOut || !QMetaObject::invokeMethod(signOut, "triggered")) {
                            std::fprintf(stderr, "%s: no sign-out entry\n", name);
                            return 3;
                        }
                    }
                }
                const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(outDir,
                                                                        narrowMailbox ? QStringLiteral("mail") : QString::fromLatin1(name),
                                                                        dark ? "dark" : "light").arg(width);
                if (!saveShot(view, file)) return 3;
                ++written;
                // The sign-in under way ends with its view; nothing of it may outlive this shot.
                container.authController()->dispose();
            }
        }
    }
    if (written != int(shots.size()) * 4) return 4;
    if (shootMailbox(outDir) != 0) return 5;
    return tools::finish();
}
