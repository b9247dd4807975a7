#pragma once
// The command line of zilo_mail: what the program is asked to do, and where the services are.
// The host reads it before anything else (so that --help, --version and mistakes are answered
// without a display), and the application module reads the same arguments for the service
// addresses, so both agree on one set of rules.

#include <QString>
#include <QStringList>
#include <QUrl>

namespace zilo::host {

struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    // For Error: what is wrong, one line without the program name.
    QString error;
    // Scheme, host and port of another mail service or identity provider; empty for the build's.
    QUrl mailService;
    QUrl identityProvider;
    bool quitAfterFirstFrame = false;
};

// Parses the arguments after the program name. Qt's own window-system options (-platform,
// -display, -name, -qwindowgeometry, -qwindowtitle, -reverse) are accepted and left to Qt.
CommandLine parseCommandLine(const QStringList& arguments);

// What is wrong with a service base URL, or "" when it is acceptable: https with a host, or plain
// http on a loopback host only (127.0.0.0/8, localhost, [::1]), and nothing after the host and
// port but an optional "/". The same rule the build settings follow.
QString serviceUrlProblem(const QString& text);

// The URL as accepted (without the trailing "/"); empty when serviceUrlProblem finds fault.
QUrl serviceUrl(const QString& text);

QString helpText(const QString& program);
QString versionText(const QString& program);

}  // namespace zilo::host
