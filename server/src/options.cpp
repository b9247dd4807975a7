/*
 * Turns the command line into a checked Options value, or ends the process. One option table
 * drives parsing, help text and defaults; the values are then read out one by one, with most whole
 * numbers going through a shared range check. A refusal prints one line to stderr and exits with
 * 2, while help and version go to stdout and exit with 0, so a caller gets an Options only when
 * the checks here have passed.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

namespace devserver {

namespace {
// Since this never returns, the checks below need no else branch: code after a failed test can
// rely on the tested condition.
[[noreturn]] void fail(const QString &message) {
    std::fprintf(stderr, "zilo-devserver: %s\n", qPrintable(message));
    std::exit(2);
}

// Text that is not a whole number, such as "12x" or an empty value, clears ok; both ends of the
// range are accepted. Option defaults pass through here too, so a default outside its own range
// would stop the program even when the option is not given.
int intValue(const QCommandLineParser &p, const QString &name, int min, int max) {
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max)
        fail(QStringLiteral("--%1 must be a whole number from %2 to %3").arg(name).arg(min).arg(max));
    return v;
}
}  // namespace

Options parseOptions(const QStringList &arguments) {
    Options o;
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "ZILO reference mail service and identity provider on 127.0.0.1.\n"
        "Once both services listen it prints one line:\n"
        "  listening mail=http://127.0.0.1:PORT id=http://127.0.0.1:PORT"));
    const QCommandLineOption helpOption = p.addHelpOption();
    const QCommandLineOption versionOption = p.addVersionOption();
    const QString defaultData =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/zilo-devserver");
    // The defaults in this table win over the initializers in Options, because value() returns the
    // table's default for an absent option and the result is assigned below. To change one, edit
    // its help text, its default string and the struct together; 12582912 is the struct's 12 *
    // 1024 * 1024 written out.
    p.addOptions({
        {QStringLiteral("data"), QStringLiteral("Folder of the database file devserver.sqlite (default %1).").arg(defaultData),
         QStringLiteral("DIR"), defaultData},
        {QStringLiteral("mail-port"), QStringLiteral("Port of the mail service, 0 picks a free one (default 8470)."),
         QStringLiteral("PORT"), QStringLiteral("8470")},
        {QStringLiteral("id-port"), QStringLiteral("Port of the identity provider, 0 picks a free one (default 8471)."),
         QStringLiteral("PORT"), QStringLiteral("8471")},
        {QStringLiteral("client-id"), QStringLiteral("The one registered OAuth client id (default %1).").arg(QStringLiteral(ZILO_DEFAULT_CLIENT_ID)),
         QStringLiteral("ID"), QStringLiteral(ZILO_DEFAULT_CLIENT_ID)},
        {QStringLiteral("web-callback"),
         QStringLiteral("Base URL of the browser-hosted app; BASE/auth/callback is accepted as redirect URI besides "
                        "http://127.0.0.1:PORT/callback (default %1).").arg(QStringLiteral(ZILO_DEFAULT_WEB_CALLBACK_BASE)),
         QStringLiteral("URL"), QStringLiteral(ZILO_DEFAULT_WEB_CALLBACK_BASE)},
        {QStringLiteral("seed"),
         QStringLiteral("What an empty database is filled with: 'demo' (the demo mailbox of demo@zilo.test and "
                        "sam@zilo.test) or 'none' (the two accounts with empty folders). Default demo."),
         QStringLiteral("KIND"), QStringLiteral("demo")},
        {QStringLiteral("messages"),
         QStringLiteral("Number of messages the demo generator puts in demo@zilo.test's Inbox (default 120)."),
         QStringLiteral("N"), QStringLiteral("120")},
        {QStringLiteral("reset"), QStringLiteral("Delete the database first and start from scratch.")},
        {QStringLiteral("import"),
         QStringLiteral("Import an .eml file, an mbox file or a Maildir folder (repeatable)."), QStringLiteral("PATH")},
        {QStringLiteral("import-account"), QStringLiteral("Account that receives imported mail (default demo@zilo.test)."),
         QStringLiteral("EMAIL"), QStringLiteral("demo@zilo.test")},
        {QStringLiteral("import-folder"), QStringLiteral("Folder path that receives imported mail (default INBOX)."),
         QStringLiteral("PATH"), QStringLiteral("INBOX")},
        {QStringLiteral("auto-approve"),
         QStringLiteral("Approve every sign-in at once as this account, without the sign-in page."),
         QStringLiteral("EMAIL")},
        {QStringLiteral("token-lifetime"), QStringLiteral("Access token lifetime in seconds (default 3600)."),
         QStringLiteral("SECONDS"), QStringLiteral("3600")},
        {QStringLiteral("code-lifetime"), QStringLiteral("Authorization code lifetime in seconds (default 60)."),
         QStringLiteral("SECONDS"), QStringLiteral("60")},
        {QStringLiteral("keep-refresh-tokens"),
         QStringLiteral("Do not rotate refresh tokens: the refresh grant answers without refresh_token and the old "
                        "one stays valid.")},
        {QStringLiteral("latency"), QStringLiteral("Delay every answer by this many milliseconds (default 0)."),
         QStringLiteral("MS"), QStringLiteral("0")},
        {QStringLiteral("fault-control"),
         QStringLiteral("Enable the test control endpoints /_dev/faults and /_dev/settings on the mail port "
                        "(loopback callers only): staged statuses and dropped connections, latency, token "
                        "lifetime, refresh rotation and the server clock.")},
        {QStringLiteral("log"), QStringLiteral("Write one line per request to stderr (method, path, status; never queries, bodies or tokens).")},
        {QStringLiteral("max-body"), QStringLiteral("Largest accepted request body in bytes (default 12582912)."),
         QStringLiteral("BYTES"), QStringLiteral("12582912")},
    });
    // A wrong command line ends with 2, as every other refusal here does.
    if (!p.parse(arguments))
        fail(p.errorText() + QStringLiteral(" (see --help)"));
    // parse() only records these two flags, unlike process(), so they are answered here. --help
    // beside an unknown option still ends with 2, because the parse check comes first, but it
    // works beside a bad port number.
    if (p.isSet(helpOption)) {
        std::fputs(qPrintable(p.helpText()), stdout);
        std::exit(0);
    }
    if (p.isSet(versionOption)) {
        std::printf("zilo-devserver %s\n", qPrintable(QCoreApplication::applicationVersion()));
        std::exit(0);
    }
    // --import takes one path for each use: in "--import a b" the b is a positional argument and
    // is refused here.
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("unexpected argument '%1' (see --help)").arg(p.positionalArguments().first()));

    // A relative folder is resolved against the working directory at this moment, so a later
    // change of directory does not move the database.
    o.dataDir = QDir(p.value(QStringLiteral("data"))).absolutePath();
    // The upper limit of 65535 makes the narrowing to quint16 lossless.
    o.mailPort = quint16(intValue(p, QStringLiteral("mail-port"), 0, 65535));
    o.idPort = quint16(intValue(p, QStringLiteral("id-port"), 0, 65535));
    o.clientId = p.value(QStringLiteral("client-id"));
    if (o.clientId.isEmpty())
        fail(QStringLiteral("--client-id must not be empty"));
    o.webCallbackBase = p.value(QStringLiteral("web-callback"));
    // Trailing slashes go so that appending /auth/callback gives a single slash: "BASE//" becomes
    // "BASE". An empty value ends the loop at once.
    while (o.webCallbackBase.endsWith(u'/'))
        o.webCallbackBase.chop(1);
    o.seed = p.value(QStringLiteral("seed"));
    if (o.seed != QStringLiteral("demo") && o.seed != QStringLiteral("none"))
        fail(QStringLiteral("--seed must be 'demo' or 'none'"));
    o.messages = intValue(p, QStringLiteral("messages"), 0, 2000000);
    o.reset = p.isSet(QStringLiteral("reset"));
    // Paths keep their command-line order, and the list is empty without --import.
    o.imports = p.values(QStringLiteral("import"));
    o.importAccount = p.value(QStringLiteral("import-account"));
    o.importFolder = p.value(QStringLiteral("import-folder"));
    o.autoApprove = p.value(QStringLiteral("auto-approve"));
    // The upper limit is thirty days, 2592000 seconds; zero is refused.
    o.tokenLifetime = intValue(p, QStringLiteral("token-lifetime"), 1, 30 * 24 * 3600);
    o.codeLifetime = intValue(p, QStringLiteral("code-lifetime"), 1, 3600);
    o.keepRefreshTokens = p.isSet(QStringLiteral("keep-refresh-tokens"));
    o.latencyMs = intValue(p, QStringLiteral("latency"), 0, 600000);
    o.faultControl = p.isSet(QStringLiteral("fault-control"));
    o.logRequests = p.isSet(QStringLiteral("log"));
    bool ok = false;
    // Read as 64 bits and not through intValue(), so sizes above the int range are accepted; only
    // a lower limit applies.
    o.maxBodyBytes = p.value(QStringLiteral("max-body")).toLongLong(&ok);
    if (!ok || o.maxBodyBytes < 1024)
        fail(QStringLiteral("--max-body must be at least 1024"));
    return o;
}

}  // namespace devserver
