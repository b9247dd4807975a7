#pragma once
#include <QString>
#include <QStringList>

namespace devserver {

struct Options {
    QString dataDir;
    quint16 mailPort = 8470;
    quint16 idPort = 8471;
    QString clientId;
    QString webCallbackBase;
    QString seed;  // "demo" or "none"
    int messages = 120;
    bool reset = false;
    QStringList imports;
    QString importAccount = QStringLiteral("demo@zilo.test");
    QString importFolder = QStringLiteral("INBOX");
    QString autoApprove;
    int tokenLifetime = 3600;
    int codeLifetime = 60;
    bool keepRefreshTokens = false;
    int latencyMs = 0;
    bool faultControl = false;
    bool logRequests = false;
    qint64 maxBodyBytes = 12 * 1024 * 1024;
};

// Parses the command line; prints help or errors and exits itself when needed.
Options parseOptions(const QStringList &arguments);

}  // namespace devserver
