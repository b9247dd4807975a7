/*
 * Turns the argument list into one CommandLine value and builds the help and version texts.
 * parseCommandLine walks the list once, left to right, and returns at the first mistake. A service
 * address goes through serviceUrlProblem for the error text, then through serviceUrl for the value
 * that is stored; both drop the optional slash with the same helper, so what was checked is what
 * is kept. Nothing here prints or exits: the caller acts on the returned action.
 */
#include "command_line_options.h"

#include "zilo/build_config.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace zilo::host {

namespace {

// Qt's window-system options that zilo_mail leaves to Qt: those taking a value, then flags.
const QStringList kQtOptionsWithValue{u"-platform"_s, u"-display"_s, u"-name"_s,
                                      u"-qwindowgeometry"_s, u"-qwindowtitle"_s};
const QStringList kQtFlags{u"-reverse"_s};

// Expects the host as written in the URL, brackets included, because "[::1]" is compared with
// them. The anchors keep out names that merely begin like a loopback address, such as
// 127.0.0.1.example.com.
bool isLoopbackHost(const QString& host) {
    static const QRegularExpression ipv4(u"^127\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"_s);
    return ipv4.match(host).hasMatch() || host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 ||
           host == u"[::1]"_s;
}

QString withoutTrailingSlash(const QString& text) {
    return text.endsWith(u'/') && !text.endsWith(u"//"_s) ? text.chopped(1) : text;
}

}  // namespace

QString serviceUrlProblem(const QString& input) {
    const QString text = withoutTrailingSlash(input);
    static const QRegularExpression https(u"^https://([^/?#@ :]+|\\[[^\\]/]+\\])(:([0-9]{1,5}))?$"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression http(u"^http://([^/?#@ :]+|\\[[^\\]/]+\\])(:([0-9]{1,5}))?$"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const QString shape = u"expected a scheme and host only, such as https://mail.example.com"_s;
    // Both patterns number their groups alike (1 the host, 3 the port digits), so the checks below
    // serve whichever matched; secure remembers which one it was.
    QRegularExpressionMatch m = https.match(text);
    const bool secure = m.hasMatch();
    if (!secure) m = http.match(text);
    if (!m.hasMatch()) return shape;
    // Five digits still allow numbers beyond the port range: 70000 passes the pattern and is
    // caught here, with a more precise message than the general one.
    if (!m.captured(3).isEmpty() && m.captured(3).toInt() > 65535) return u"the port must be at most 65535"_s;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return shape;
    if (!secure && !isLoopbackHost(m.captured(1)))
        return u"plain http is accepted only for loopback hosts (127.0.0.1, localhost, [::1]); use https"_s;
    return {};
}

QUrl serviceUrl(const QString& text) {
    if (!serviceUrlProblem(text).isEmpty()) return {};
    return QUrl(withoutTrailingSlash(text), QUrl::StrictMode);
}

CommandLine parseCommandLine(const QStringList& arguments) {
    CommandLine result;
    // Builds a fresh CommandLine, so options read before the mistake do not reach the caller.
    auto fail = [&](const QString& error) {
        CommandLine failed;
        failed.action = CommandLine::Action::Error;
        failed.error = error;
        return failed;
    };
    bool help = false, version = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // What follows "--" is the module's alone and is not read here.
        if (arg == u"--"_s) break;
        // "--name=value" or "--name value".
        QString name = arg, value;
        // Tells "--mail-service=" (an empty value, refused by the URL check) from "--mail-service"
        // with nothing attached, which takes the next argument.
        bool inlineValue = false;
        if (arg.startsWith(u"--"_s) && arg.contains(u'=')) {
            name = arg.section(u'=', 0, 0);
            // Takes everything after the first "=", so later ones stay in the value: "--name=a=b"
            // gives "a=b".
            value = arg.section(u'=', 1);
            inlineValue = true;
        }
        // Advances i past the value so that the loop does not read it again as an option. The next
        // argument is taken even when it starts with a dash: "--mail-service --help" fails as a
        // bad URL.
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= arguments.size()) return false;
            value = arguments[++i];
            return true;
        };
        if (name == u"-h"_s || name == u"--help"_s) {
            if (inlineValue) return fail(u"%1 takes no value"_s.arg(name));
            help = true;
        } else if (name == u"-v"_s || name == u"--version"_s) {
            if (inlineValue) return fail(u"%1 takes no value"_s.arg(name));
            version = true;
        } else if (name == u"--quit-after-first-frame"_s) {
            if (inlineValue) return fail(u"%1 takes no value"_s.arg(name));
            result.quitAfterFirstFrame = true;
        } else if (name == u"--mail-service"_s || name == u"--identity-provider"_s) {
            if (!takeValue()) return fail(u"%1 needs a URL, such as https://mail.example.com"_s.arg(name));
            const QString problem = serviceUrlProblem(value);
            if (!problem.isEmpty()) return fail(u"%1 '%2': %3"_s.arg(name, value, problem));
            (name == u"--mail-service"_s ? result.mailService : result.identityProvider) = serviceUrl(value);
        } else if (kQtOptionsWithValue.contains(arg)) {
            if (i + 1 >= arguments.size()) return fail(u"%1 needs a value"_s.arg(arg));
            // Skips the value unread; otherwise "offscreen" in "-platform offscreen" would be
            // refused as an unexpected argument.
            ++i;
        } else if (kQtFlags.contains(arg)) {
            // left to Qt
        } else if (arg.startsWith(u'-')) {
            return fail(u"unknown option '%1' (see --help)"_s.arg(arg));
        } else {
            return fail(u"unexpected argument '%1' (see --help)"_s.arg(arg));
        }
    }
    // Decided after the loop, so a mistake anywhere before "--" outranks help, and help outranks
    // version in either order.
    if (help) result.action = CommandLine::Action::Help;
    else if (version) result.action = CommandLine::Action::Version;
    return result;
}

// The values go into one arg() call, which fills the placeholders in a single pass, so a percent
// sign inside a URL is not taken for another placeholder.
QString helpText(const QString& program) {
    return uR"(Usage: %1 [options]
ZILO Mail, a desktop mail client for the ZILO mail service.

Options:
  -h, --help                   Show this help and exit.
  -v, --version                Show the version and exit.
  --mail-service URL           Use the mail service at URL instead of %2.
  --identity-provider URL      Use the identity provider at URL instead of %3.
  --quit-after-first-frame     Quit as soon as the first frame is drawn (for tests and
                               start-up measurements).

A service URL is a scheme and host with an optional port: https, or plain http on a loopback
host only (127.0.0.1, localhost, [::1]).

Starting the program while it already runs for this user brings its window to the front.
Qt's window-system options -platform, -display, -name, -qwindowgeometry, -qwindowtitle and
-reverse are passed on to Qt. Arguments after -- are handed to the application unread.

Exit status: 0 after a normal close, 1 when the program cannot start, 2 for a wrong command line.
)"_s.arg(program, QString::fromLatin1(build::kMailApiBaseUrl), QString::fromLatin1(build::kIdentityBaseUrl));
}

QString versionText(const QString& program) {
    return u"%1 %2\n"_s.arg(program, QString::fromLatin1(build::kVersion));
}

}  // namespace zilo::host
