/*
 * Runs the server as a child process and drives its mail and identity services through blocking
 * HTTP calls. start() has to succeed first: it reads both base URLs from the line the server
 * prints, and the request helpers build their addresses from them. Those helpers end in send(),
 * which spins a local event loop until the reply finishes and copies the result into a plain
 * value. Sign-in chains the pieces: a random verifier is hashed into a challenge, authorize yields
 * a code, and the token endpoint takes the code together with the verifier.
 */
#pragma once
// Starts zilo-devserver (path in the environment variable ZILO_DEVSERVER) on free loopback ports
// with a private data folder, and talks to it synchronously. Each test program starts its own
// server, so tests never share state and run safely in parallel.
#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace devtest {

// Given to the server at start and sent in the OAuth requests by default, so both sides agree on
// it.
inline const QString kClientId = QStringLiteral("zilo-mail-desktop-0001");
// Nothing has to listen here: send() does not follow redirects, and code() reads the answer from
// the Location header.
inline const QString kRedirect = QStringLiteral("http://127.0.0.1:53682/callback");

struct Reply {
    int status = 0;  // 0: no HTTP answer (connection failure)
    // Qt also sets this for HTTP answers such as 404, so only status tells a refused request from
    // a failed connection.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;

    // A body that is not a JSON object gives an empty object, so lookups on it yield empty values.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // HTTP header names ignore case, hence the comparison; the first match wins, and a missing
    // header gives a null array.
    QByteArray header(const QByteArray &name) const {
        for (const auto &[k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
    // The message of an error body {"error": {"message": text}}; empty when the body has another shape.
    QString errorMessage() const {
        return json().value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    }
};

inline QString base64Url(const QByteArray &b) {
    return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The argument counts random bytes, not characters: 16 bytes become 22 characters, 64 become 86.
inline QString randomUrlSafe(int bytes) {
    QByteArray raw;
    for (int i = 0; i < bytes; ++i)
        raw.append(char(QRandomGenerator::global()->bounded(256)));
    return base64Url(raw);
}

// The S256 method of PKCE: the hash covers the verifier's text, not the bytes it was encoded from.
// The 32-byte digest always becomes 43 characters.
inline QString challengeFor(const QString &verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

class DevServer {
public:
    ~DevServer() { stop(); }

    // Starts the server; extra arguments are added to the defaults (free ports, test control on
    // unless `faultControl` is false).
    bool start(const QStringList &extra = {}, bool faultControl = true) {
        const QString program = qEnvironmentVariable("ZILO_DEVSERVER");
        if (program.isEmpty() || !m_dir.isValid())
            return false;
        // Port 0 leaves the choice to the server, so the real ports are known only from the line
        // it prints.
        QStringList args{QStringLiteral("--data"), m_dir.path(), QStringLiteral("--mail-port"), QStringLiteral("0"),
                         QStringLiteral("--id-port"), QStringLiteral("0"), QStringLiteral("--client-id"), kClientId,
                         QStringLiteral("--web-callback"), QStringLiteral("http://127.0.0.1:8470")};
        if (faultControl)
            args << QStringLiteral("--fault-control");
        args << extra;
        m_process.setProgram(program);
        m_process.setArguments(args);
        // Standard error goes straight to the test's own, which keeps log text out of the output
        // parsed below.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression line(
            QStringLiteral(R"re(^listening mail=(http://127\.0\.0\.1:\d+) id=(http://127\.0\.0\.1:\d+)\s*$)re"));
        QByteArray out;
        // The line may arrive in pieces, so output is collected up to the first newline. The 60 s
        // limit applies to each wait, not to the whole loop.
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(60000))
                return false;
            out += m_process.readAllStandardOutput();
        }
        const auto m = line.match(QString::fromUtf8(out.left(out.indexOf('\n') + 1)));
        if (!m.hasMatch())
            return false;
        mail = QUrl(m.captured(1));
        id = QUrl(m.captured(2));
        return true;
    }

    // Asks the process to end and kills it after 5 s. It does nothing when no process runs, so a
    // test may call it before the destructor does. The data folder stays, so a later start() works
    // on the same data.
    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    QString dataDir() const { return m_dir.path(); }

    Reply send(const QByteArray &method, const QUrl &url, const QByteArray &body = {},
               const QList<QPair<QByteArray, QByteArray>> &headers = {}) {
        QNetworkRequest request(url);
        // Keeps the redirect itself as the reply; following it would lose the Location header that
        // code() needs.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // A stalled transfer is aborted after 30 s, which also emits finished and so ends the loop
        // below.
        request.setTransferTimeout(30000);
        for (const auto &[k, v] : headers)
            request.setRawHeader(k, v);
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply r;
        // Without an HTTP answer the attribute is unset and converts to 0.
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.error = reply->error();
        r.body = reply->readAll();
        r.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return r;
    }

    // A call to the mail service under /api/v1 with a bearer token (none when empty).
    Reply api(const QByteArray &method, const QString &pathAndQuery, const QString &token,
              const QByteArray &jsonBody = {}) {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!token.isEmpty())
            headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toLatin1()));
        // Null means no body; an empty but non-null array still gets the content type.
        if (!jsonBody.isNull())
            headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        return send(method, QUrl(mail.toString() + QStringLiteral("/api/v1") + pathAndQuery), jsonBody, headers);
    }

    // Paths start at the root of the mail service, without the /api/v1 prefix, and no token is
    // sent.
    Reply control(const QString &path, const QJsonObject &body, const QByteArray &method = "POST") {
        return send(method, QUrl(mail.toString() + path), QJsonDocument(body).toJson(),
                    {{"Content-Type", "application/json"}});
    }

    Reply form(const QString &path, const QList<QPair<QString, QString>> &fields) {
        QUrlQuery q;
        QStringList parts;
        // Encoding both sides keeps separators inside values apart from real ones: "a+b c" is sent
        // as "a%2Bb%20c", so the plus cannot be read as a space.
        for (const auto &[k, v] : fields)
            parts << QString::fromLatin1(QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v));
        return send("POST", QUrl(id.toString() + path), parts.join(u'&').toLatin1(),
                    {{"Content-Type", "application/x-www-form-urlencoded"}});
    }

    // The query of an authorize request with valid values; `overrides` replace or (with an empty
    // value) remove single parameters.
    QUrl authorizeUrl(const QString &challenge, const QString &state,
                      const QList<QPair<QString, QString>> &overrides = {}) const {
        QList<QPair<QString, QString>> p{{QStringLiteral("response_type"), QStringLiteral("code")},
                                         {QStringLiteral("client_id"), kClientId},
                                         {QStringLiteral("redirect_uri"), kRedirect},
                                         {QStringLiteral("scope"), QStringLiteral("openid profile email")},
                                         {QStringLiteral("state"), state},
                                         {QStringLiteral("nonce"), randomUrlSafe(16)},
                                         {QStringLiteral("code_challenge"), challenge},
                                         {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
        for (const auto &[k, v] : overrides) {
            // Stepping back after a removal keeps the entry that moved into the gap from being
            // skipped.
            for (qsizetype i = 0; i < p.size(); ++i)
                if (p[i].first == k)
                    p.removeAt(i--);
            // Only a null value leaves the parameter out; an empty non-null one is sent as
            // "name=". A replaced parameter moves to the end.
            if (!v.isNull())
                p.append({k, v});
        }
        QStringList parts;
        for (const auto &[k, v] : p)
            parts << QString::fromLatin1(QUrl::toPercentEncoding(k) + '=' + QUrl::toPercentEncoding(v));
        QUrl url(id.toString() + QStringLiteral("/oauth/authorize"));
        // The parts are already percent-encoded, so strict mode is used to take them without
        // correction.
        url.setQuery(parts.join(u'&'), QUrl::StrictMode);
        return url;
    }

    // Runs authorize (auto-approved) and returns the code; empty when none came back.
    QString code(const QString &verifier, const QString &redirect = kRedirect) {
        const Reply r = send("GET", authorizeUrl(challengeFor(verifier), QStringLiteral("s1"),
                                                 {{QStringLiteral("redirect_uri"), redirect}}));
        // Fully decoded because form() encodes the code again when it is redeemed. Without a
        // Location header the result is empty.
        return QUrlQuery(QUrl(QString::fromUtf8(r.header("Location")))).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }

    // The verifier and redirect must be those given to code() for the exchange to match; other
    // values let a test try a mismatch.
    Reply redeem(const QString &code, const QString &verifier, const QString &redirect = kRedirect,
                 const QString &clientId = kClientId) {
        return form(QStringLiteral("/oauth/token"), {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                                     {QStringLiteral("code"), code},
                                                     {QStringLiteral("redirect_uri"), redirect},
                                                     {QStringLiteral("client_id"), clientId},
                                                     {QStringLiteral("code_verifier"), verifier}});
    }

    Reply refresh(const QString &refreshToken) {
        return form(QStringLiteral("/oauth/token"), {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                     {QStringLiteral("refresh_token"), refreshToken},
                                                     {QStringLiteral("client_id"), kClientId}});
    }

    // A full sign-in of the auto-approved account: the token endpoint's answer.
    QJsonObject signIn() {
        const QString verifier = randomUrlSafe(64);
        return redeem(code(verifier), verifier).json();
    }
    // Each call runs a whole new sign-in; the result is empty when the answer holds no token.
    QString accessToken() { return signIn().value(QStringLiteral("access_token")).toString(); }

    // Base URLs without a path, empty until start() has succeeded.
    QUrl mail, id;

private:
    // Declared before the process so that it is destroyed after it; the folder outlives the server
    // using it.
    QTemporaryDir m_dir;
    QProcess m_process;
    QNetworkAccessManager m_nam;
};

}  // namespace devtest
