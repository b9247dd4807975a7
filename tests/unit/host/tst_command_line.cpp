// zilo_mail's command line as a table: each option, unknown options and arguments, service
// addresses that are accepted, and those refused (wrong shape, plain http off loopback).
#include "command_line_options.h"
#include "zilo/build_config.h"

#include <QTest>

using namespace Qt::StringLiterals;
using zilo::host::CommandLine;
using zilo::host::parseCommandLine;

// Checks parseCommandLine() against a table of argument lists, then the help and version texts on
// their own. Qt Test calls parses_data() first and then parses() once for each row it added, so a
// new case needs only a new row. Accepted rows are compared field by field, while Error rows are
// matched on a part of the message and must leave both service addresses empty. The declaration
// lets the action enum travel through the table as a column value.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // The values streamed into a row must follow the order and the types of these columns, because
    // Qt Test checks each value's type against its column when the test runs.
    void parses_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("mailService");       // as accepted; "" for the build's
        QTest::addColumn<QString>("identityProvider");  // as accepted; "" for the build's
        QTest::addColumn<bool>("quitAfterFirstFrame");
        // Matched as a substring, so the wording around it may change without breaking a row.
        QTest::addColumn<QString>("errorPart");  // a part of the error text, for Error

        using A = CommandLine::Action;
        QTest::newRow("nothing") << QStringList{} << A::Run << u""_s << u""_s << false << u""_s;
        QTest::newRow("--help") << QStringList{u"--help"_s} << A::Help << u""_s << u""_s << false << u""_s;
        QTest::newRow("-h") << QStringList{u"-h"_s} << A::Help << u""_s << u""_s << false << u""_s;
        QTest::newRow("--version") << QStringList{u"--version"_s} << A::Version << u""_s << u""_s << false << u""_s;
        QTest::newRow("-v") << QStringList{u"-v"_s} << A::Version << u""_s << u""_s << false << u""_s;
        // The order is the point: --version comes first and Help is still expected, so the result
        // does not depend on which flag is read first.
        QTest::newRow("help wins over version")
            << QStringList{u"--version"_s, u"--help"_s} << A::Help << u""_s << u""_s << false << u""_s;
        QTest::newRow("quit after first frame")
            << QStringList{u"--quit-after-first-frame"_s} << A::Run << u""_s << u""_s << true << u""_s;
        QTest::newRow("both services, separate values")
            << QStringList{u"--mail-service"_s, u"https://mail.example.com"_s, u"--identity-provider"_s,
                           u"https://id.example.com:8443"_s}
            << A::Run << u"https://mail.example.com"_s << u"https://id.example.com:8443"_s << false << u""_s;
        QTest::newRow("inline values, loopback http")
            << QStringList{u"--mail-service=http://127.0.0.1:41000"_s, u"--identity-provider=http://localhost:41001"_s}
            << A::Run << u"http://127.0.0.1:41000"_s << u"http://localhost:41001"_s << false << u""_s;
        QTest::newRow("IPv6 loopback, trailing slash")
            << QStringList{u"--mail-service"_s, u"http://[::1]:8470/"_s} << A::Run << u"http://[::1]:8470"_s << u""_s
            << false << u""_s;
        // "offscreen" has to be consumed as the value of -platform, or it would count as a stray
        // argument. -reverse takes no value, so the option after it must still be read, which the
        // expected true proves.
        QTest::newRow("Qt's options pass")
            << QStringList{u"-platform"_s, u"offscreen"_s, u"-reverse"_s, u"--quit-after-first-frame"_s} << A::Run
            << u""_s << u""_s << true << u""_s;
        // Either of the two last arguments would be an error without the "--" before it.
        QTest::newRow("after -- nothing is read")
            << QStringList{u"--"_s, u"--bogus"_s, u"text"_s} << A::Run << u""_s << u""_s << false << u""_s;

        QTest::newRow("unknown long option")
            << QStringList{u"--bogus"_s} << A::Error << u""_s << u""_s << false << u"unknown option '--bogus'"_s;
        QTest::newRow("unknown short option")
            << QStringList{u"-x"_s} << A::Error << u""_s << u""_s << false << u"unknown option '-x'"_s;
        // An option that already settled the action does not end the parse: a later bad one still
        // turns Version into Error.
        QTest::newRow("unknown after a good one")
            << QStringList{u"--version"_s, u"--verbose"_s} << A::Error << u""_s << u""_s << false
            << u"unknown option '--verbose'"_s;
        QTest::newRow("a stray argument")
            << QStringList{u"mailto:sam@zilo.test"_s} << A::Error << u""_s << u""_s << false
            << u"unexpected argument 'mailto:sam@zilo.test'"_s;
        QTest::newRow("flag with a value")
            << QStringList{u"--help=yes"_s} << A::Error << u""_s << u""_s << false << u"takes no value"_s;
        QTest::newRow("service without its URL")
            << QStringList{u"--mail-service"_s} << A::Error << u""_s << u""_s << false << u"needs a URL"_s;
        QTest::newRow("Qt option without its value")
            << QStringList{u"-platform"_s} << A::Error << u""_s << u""_s << false << u"needs a value"_s;

        const QString loopbackOnly = u"plain http is accepted only for loopback hosts"_s;
        const QString shape = u"expected a scheme and host only"_s;
        const struct {
            const char* name;
            const char* url;
            QString error;
        } refused[] = {
            {"http to a named host", "http://mail.example.com", loopbackOnly},
            {"http to a private address", "http://10.0.0.5:8470", loopbackOnly},
            {"http to a host named like loopback", "http://127.0.0.1.example.com", loopbackOnly},
            {"http to localhost's lookalike", "http://localhost.example.com", loopbackOnly},
            {"a path", "https://mail.example.com/api/v1", shape},
            {"a query", "https://mail.example.com?x=1", shape},
            {"user information", "http://user@127.0.0.1", shape},
            {"another scheme", "ftp://127.0.0.1", shape},
            {"no scheme", "127.0.0.1:8470", shape},
            {"empty", "", shape},
            {"port out of range", "https://mail.example.com:70000", u"at most 65535"_s},
        };
        // Each address is tried on both options, once as a separate argument and once after "=",
        // so the 11 entries give 22 rows and cover both ways of passing a value.
        for (const auto& r : refused) {
            QTest::addRow("mail service: %s", r.name)
                << QStringList{u"--mail-service"_s, QString::fromUtf8(r.url)} << A::Error << u""_s << u""_s << false
                << r.error;
            QTest::addRow("identity provider: %s", r.name)
                << QStringList{u"--identity-provider="_s + QString::fromUtf8(r.url)} << A::Error << u""_s << u""_s
                << false << r.error;
        }
    }

    void parses() {
        QFETCH(QStringList, arguments);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, mailService);
        QFETCH(QString, identityProvider);
        QFETCH(bool, quitAfterFirstFrame);
        QFETCH(QString, errorPart);

        const CommandLine parsed = parseCommandLine(arguments);
        QCOMPARE(parsed.action, action);
        // Error rows stop here, so their quitAfterFirstFrame column is never compared.
        if (action == CommandLine::Action::Error) {
            QVERIFY2(parsed.error.contains(errorPart), qPrintable(parsed.error));
            // A refused command line must not hand over an address, not even one that was read
            // before the error.
            QVERIFY(parsed.mailService.isEmpty() && parsed.identityProvider.isEmpty());
            return;
        }
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QCOMPARE(parsed.mailService.toString(), mailService);
        QCOMPARE(parsed.identityProvider.toString(), identityProvider);
        QCOMPARE(parsed.quitAfterFirstFrame, quitAfterFirstFrame);
    }

    // The help names every option it accepts; the version line carries the build's version.
    void helpAndVersionTexts() {
        const QString help = zilo::host::helpText(u"zilo-mail"_s);
        // The two service options are looked up together with their URL placeholder, so the help
        // must also show that they take a value. On failure the missing option is printed.
        for (const char* option : {"--help", "--version", "--mail-service URL", "--identity-provider URL",
                                   "--quit-after-first-frame"})
            QVERIFY2(help.contains(QString::fromLatin1(option)), option);
        // Compared whole, including the line end, unlike the help text.
        QCOMPARE(zilo::host::versionText(u"zilo-mail"_s), u"zilo-mail %1\n"_s.arg(QString::fromLatin1(zilo::build::kVersion)));
    }
};

// No GUI application is needed, as "-platform" and the like are only strings handed to the parser
// here.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "tst_command_line.moc"
