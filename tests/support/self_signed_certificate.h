#pragma once
// A throw-away self-signed certificate for 127.0.0.1, made with the openssl command at test time
// (nothing secret is kept in the repository). Trusted by nobody, which is the point: a client
// that connects to a server using it must refuse the connection.

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <optional>

namespace zilo::test {

struct SelfSignedCertificate {
    QSslCertificate certificate;
    QSslKey key;

    // Nothing when openssl is missing or fails.
    static std::optional<SelfSignedCertificate> make() {
        QTemporaryDir dir;
        if (!dir.isValid()) return std::nullopt;
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath, QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
            return std::nullopt;
        }
        QFile keyFile(keyPath), certFile(certPath);
        if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly)) return std::nullopt;
        SelfSignedCertificate result{QSslCertificate(certFile.readAll(), QSsl::Pem),
                                     QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
        if (result.certificate.isNull() || result.key.isNull()) return std::nullopt;
        return result;
    }
};

}  // namespace zilo::test
