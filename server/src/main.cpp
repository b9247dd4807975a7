// zilo-devserver: the reference mail service and identity provider, on 127.0.0.1.
#include "context.h"
#include "demo.h"
#include "http_server.h"
#include "identity.h"
#include "importer.h"
#include "mail_service.h"
#include "mime.h"
#include "options.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace devserver;

namespace {
// Index 0 is the end the event loop watches, index 1 the end the signal handler writes to.
int g_signalPipe[2] = {-1, -1};
// A signal may arrive in the middle of any call, so the handler is limited to write(), which is
// async-signal-safe. The byte's value is irrelevant: its arrival wakes the notifier in main, which
// then quits from ordinary event loop code.
void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zilo-devserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZILO_VERSION));
    const Options options = parseOptions(app.arguments());

    // Stop cleanly on SIGINT/SIGTERM so the database is closed properly.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
    }

    if (!QDir().mkpath(options.dataDir)) {
        std::fprintf(stderr, "zilo-devserver: cannot create the data folder %s\n", qPrintable(options.dataDir));
        return 1;
    }
    const QString dbPath = QDir(options.dataDir).filePath(QStringLiteral("devserver.sqlite"));
    // In WAL mode SQLite keeps recent commits in the -wal file, so all three names go together.
    // This has to happen before the store opens the database.
    if (options.reset)
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(dbPath + suffix);

    initMime();
    Clock clock;
    Store store(clock);
    Faults faults;
    faults.latencyMs = options.latencyMs;
    try {
        store.open(dbPath);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zilo-devserver: %s\n", e.what());
        return 1;
    }

    // The two base URLs start empty because the ports are not known yet. Locals are destroyed in
    // reverse order, so the servers go before the services their lambdas refer to, and those
    // before the context.
    Context ctx{const_cast<Options &>(options), store, clock, faults, {}, {}, options.tokenLifetime,
                !options.keepRefreshTokens};
    MailService mail(ctx);
    IdentityProvider identity(ctx);
    HttpServer mailServer([&](const HttpRequest &r) { return mail.handle(r); }, faults, options.maxBodyBytes);
    HttpServer idServer([&](const HttpRequest &r) { return identity.handle(r); }, faults, options.maxBodyBytes);
    mailServer.logRequests = idServer.logRequests = options.logRequests;
    const quint16 mailPort = mailServer.listen(QHostAddress::LocalHost, options.mailPort);
    // A port of 0 from listen() means failure. Otherwise the returned port, not the requested one,
    // goes into the base URL.
    if (!mailPort) {
        std::fprintf(stderr, "zilo-devserver: cannot listen on 127.0.0.1:%d (mail)\n", options.mailPort);
        return 1;
    }
    const quint16 idPort = idServer.listen(QHostAddress::LocalHost, options.idPort);
    if (!idPort) {
        std::fprintf(stderr, "zilo-devserver: cannot listen on 127.0.0.1:%d (identity)\n", options.idPort);
        return 1;
    }
    // Must come before seeding, which receives the mail base URL, and before the line on stdout
    // that reports both URLs.
    ctx.mailBase = QStringLiteral("http://127.0.0.1:%1").arg(mailPort);
    ctx.idBase = QStringLiteral("http://127.0.0.1:%1").arg(idPort);

    try {
        // Runs only while the store has no accounts, so a restart on an existing database keeps
        // its contents. Accounts are created for every seed setting; the generated mail is added
        // just for "demo".
        if (store.accounts().isEmpty()) {
            QElapsedTimer timer;
            timer.start();
            store.db().transaction([&] {
                demo::createAccounts(store);
                if (options.seed == QStringLiteral("demo"))
                    demo::seed(store, ctx.mailBase, options.messages);
            });
            store.db().exec("ANALYZE");
            if (options.seed == QStringLiteral("demo"))
                std::fprintf(stderr, "zilo-devserver: demo mailbox generated in %.1f s\n", double(timer.elapsed()) / 1000.0);
        }
        // Imports come after seeding so that the accounts created above can be their target. A
        // missing account and a missing folder take the same exit, as does a folder that is not
        // selectable.
        for (const QString &path : options.imports) {
            const auto account = store.accountByEmail(options.importAccount);
            const auto folder = account ? store.folderByPath(account->id, options.importFolder) : std::nullopt;
            if (!folder || !folder->selectable) {
                std::fprintf(stderr, "zilo-devserver: no folder %s of %s to import into\n",
                             qPrintable(options.importFolder), qPrintable(options.importAccount));
                return 1;
            }
            const ImportResult r = importPath(store, *folder, path);
            std::fprintf(stderr, "zilo-devserver: imported %d messages from %s (%d skipped)\n", r.imported,
                         qPrintable(path), r.skipped);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "zilo-devserver: %s\n", e.what());
        return 1;
    }
    // Statistics affect query speed, not results, so a failure here is ignored and startup goes
    // on. After an import the full ANALYZE runs, since the row counts may have changed a lot.
    try {
        // Fresh statistics let the query planner pick the small filter indexes.
        store.db().exec(options.imports.isEmpty() ? "PRAGMA optimize" : "ANALYZE");
    } catch (const std::exception &) {
    }
    // Checked this late because on a first run the accounts exist only after seeding. The exit
    // code is 2 here, against 1 for the failures above.
    if (!options.autoApprove.isEmpty() && !store.accountByEmail(options.autoApprove)) {
        std::fprintf(stderr, "zilo-devserver: --auto-approve names no account: %s\n", qPrintable(options.autoApprove));
        return 2;
    }
    mail.setAssets(demo::assets());

    // The only line main prints to stdout; its diagnostics go to stderr. The flush matters when
    // stdout is a pipe, where the line would otherwise sit in the buffer while the event loop
    // runs.
    std::printf("listening mail=%s id=%s\n", qPrintable(ctx.mailBase), qPrintable(ctx.idBase));
    std::fflush(stdout);
    return app.exec();
}
