#pragma once
// A scripted HTTP server on a loopback port for tests: it records every request and answers
// each one as the test says: any status, headers and body, after a delay, never, or by dropping
// the connection. Optionally over TLS (see self_signed_certificate.h).
//
//   zilo::test::ScriptedHttpServer server;
//   server.on("GET", "/api/v1/auth/me", ScriptedReply::json(200, R"({"email":"a@b.c"})"));
//   server.enqueue("POST", "/oauth/token", ScriptedReply::json(400, R"({"error":"invalid_grant"})"));
//   QVERIFY(server.listen());
//   ... requests to server.url("/api/v1") ...
//   QCOMPARE(server.requests.size(), 2);
//
// Answer order for a request: the queue of its method and path (one reply per request, first in
// first out), then the handler of its method and path, then the fallback handler, then a 404
// with {"error": {"message": "no route"}}. A path is matched on its encoded form ("%2F" stays
// "%2F"); the method "*" matches any method.

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHash>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <memory>

namespace zilo::test {

struct RecordedRequest {
    QByteArray method;
    QString path;  // encoded, as on the wire
    QUrlQuery query;
    QString rawQuery;  // encoded, as on the wire ("" when there was none)
    bool hasQuery = false;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const {
        for (const auto& [key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        }
        return std::nullopt;
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    // The fields of a form body, decoded, in order.
    QList<QPair<QString, QString>> form() const {
        QList<QPair<QString, QString>> fields;
        for (const QByteArray& part : body.split('&')) {
            if (part.isEmpty()) continue;
            const qsizetype eq = part.indexOf('=');
            auto decode = [](QByteArray text) { return QUrl::fromPercentEncoding(text.replace('+', ' ')); };
            fields.append({decode(part.left(eq)), eq < 0 ? QString() : decode(part.mid(eq + 1))});
        }
        return fields;
    }
    QString formValue(const QString& name) const {
        for (const auto& [key, value] : form()) {
            if (key == name) return value;
        }
        return {};
    }
};

struct ScriptedReply {
    enum class Action { Answer, Drop, Hang };

    Action action = Action::Answer;
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::chrono::milliseconds delay{0};

    static ScriptedReply json(int status, const QByteArray& body) {
        return {Action::Answer, status, body, {{"Content-Type", "application/json"}}, {}};
    }
    static ScriptedReply json(int status, const QJsonObject& object) {
        return json(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static ScriptedReply text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain") {
        return {Action::Answer, status, body, {{"Content-Type", contentType}}, {}};
    }
    static ScriptedReply empty(int status) { return {Action::Answer, status, {}, {}, {}}; }
    static ScriptedReply redirect(const QUrl& location, int status = 302) {
        return {Action::Answer, status, {}, {{"Location", location.toEncoded()}}, {}};
    }
    // Closes the connection without an answer.
    static ScriptedReply drop() { return {Action::Drop, 0, {}, {}, {}}; }
    // Keeps the connection open and never answers.
    static ScriptedReply hang() { return {Action::Hang, 0, {}, {}, {}}; }

    ScriptedReply after(std::chrono::milliseconds wait) const {
        ScriptedReply copy = *this;
        copy.delay = wait;
        return copy;
    }
};

class ScriptedHttpServer : public QAbstractHttpServer {
public:
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr) : QAbstractHttpServer(parent) {}
    ~ScriptedHttpServer() override { close(); }

    // Listens on 127.0.0.1 (port 0: any free port). Returns false when the port is taken.
    bool listen(quint16 port = 0) {
        port_ = QAbstractHttpServer::listen(QHostAddress::LocalHost, port);
        return port_ != 0;
    }
    // TLS with the given certificate and key; call before listen().
    void useTls(const QSslCertificate& certificate, const QSslKey& key) {
        sslSetup(certificate, key);
        tls_ = true;
    }
    // Stops listening and drops every open connection.
    void close() {
        for (QTcpServer* server : servers()) server->close();
        for (const QPointer<QTcpSocket>& socket : std::as_const(held_)) {
            if (socket) socket->abort();
        }
        held_.clear();
    }

    quint16 port() const { return port_; }
    QUrl url(const QString& path = {}) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(tls_ ? "https" : "http").arg(port_).arg(path));
    }

    void on(const QByteArray& method, const QString& path, Handler handler) { handlers_[key(method, path)] = std::move(handler); }
    void on(const QByteArray& method, const QString& path, const ScriptedReply& reply) {
        on(method, path, [reply](const RecordedRequest&) { return reply; });
    }
    void enqueue(const QByteArray& method, const QString& path, const ScriptedReply& reply) {
        queues_[key(method, path)].append(reply);
    }
    void setFallback(Handler handler) { fallback_ = std::move(handler); }

    QList<RecordedRequest> requests;

    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> matching;
        for (const RecordedRequest& r : requests) {
            if (r.path == path) matching.append(r);
        }
        return matching;
    }
    // Runs the event loop until at least count requests have arrived.
    bool waitForRequests(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return QTest::qWaitFor([&] { return requests.size() >= count; }, int(timeout.count()));
    }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        RecordedRequest recorded;
        recorded.method = methodName(request.method());
        recorded.path = request.url().path(QUrl::FullyEncoded);
        recorded.hasQuery = request.url().hasQuery();
        recorded.rawQuery = request.url().query(QUrl::FullyEncoded);
        recorded.query = request.query();
        recorded.headers = request.headers();
        recorded.body = request.body();
        requests.append(recorded);

        const ScriptedReply reply = answerFor(recorded);
        QPointer<QTcpSocket> guard(socket);
        held_.append(guard);
        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        auto act = [this, reply, guard, responder] {
            if (!guard) return;
            switch (reply.action) {
            case ScriptedReply::Action::Drop:
                guard->abort();
                return;
            case ScriptedReply::Action::Hang:
                hung_.append(responder);  // kept alive, never written
                return;
            case ScriptedReply::Action::Answer:
                break;
            }
            responder->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
            responder->writeHeader("Content-Length", QByteArray::number(reply.body.size()));
            for (const auto& [name, value] : reply.headers) responder->writeHeader(name, value);
            responder->writeBody(reply.body);
        };
        if (reply.delay.count() > 0) {
            QTimer::singleShot(reply.delay, this, act);
        } else {
            act();
        }
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    static QString key(const QByteArray& method, const QString& path) { return QString::fromLatin1(method) + u' ' + path; }

    ScriptedReply answerFor(const RecordedRequest& r) {
        for (const QByteArray& method : {r.method, QByteArray("*")}) {
            auto queue = queues_.find(key(method, r.path));
            if (queue != queues_.end() && !queue->isEmpty()) return queue->takeFirst();
        }
        for (const QByteArray& method : {r.method, QByteArray("*")}) {
            auto handler = handlers_.constFind(key(method, r.path));
            if (handler != handlers_.constEnd()) return (*handler)(r);
        }
        if (fallback_) return fallback_(r);
        return ScriptedReply::json(404, QByteArray(R"({"error":{"message":"no route"}})"));
    }

    static QByteArray methodName(QHttpServerRequest::Method method) {
        switch (method) {
        case QHttpServerRequest::Method::Get: return "GET";
        case QHttpServerRequest::Method::Put: return "PUT";
        case QHttpServerRequest::Method::Delete: return "DELETE";
        case QHttpServerRequest::Method::Post: return "POST";
        case QHttpServerRequest::Method::Head: return "HEAD";
        case QHttpServerRequest::Method::Options: return "OPTIONS";
        case QHttpServerRequest::Method::Patch: return "PATCH";
        case QHttpServerRequest::Method::Connect: return "CONNECT";
        case QHttpServerRequest::Method::Trace: return "TRACE";
        default: return "UNKNOWN";
        }
    }

    quint16 port_ = 0;
    bool tls_ = false;
    QHash<QString, Handler> handlers_;
    QHash<QString, QList<ScriptedReply>> queues_;
    Handler fallback_;
    QList<QPointer<QTcpSocket>> held_;
    QList<std::shared_ptr<QHttpServerResponder>> hung_;
};

// A TCP listener that accepts connections and then neither reads nor writes: a peer that never
// completes a TLS handshake, or never takes a request body.
class SilentTcpServer : public QTcpServer {
public:
    bool listenLoopback() { return listen(QHostAddress::LocalHost, 0); }
    QUrl url(const QString& scheme, const QString& path = {}) const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(serverPort()).arg(path));
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setReadBufferSize(1);  // take (almost) nothing, so the sender's buffers fill up
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    }
};

// A loopback port on which nothing listens (it was free a moment ago).
inline quint16 unusedLoopbackPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace zilo::test
