#include "data/auth/loopback_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace zilo::auth {

QueryParameters parseCallbackQuery(const QByteArray& query) {
    // Form-style query: "+" is a space; the first value of a repeated name counts.
    QueryParameters parameters;
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty()) continue;
        const qsizetype eq = part.indexOf('=');
        auto decode = [](QByteArray text) { return QUrl::fromPercentEncoding(text.replace('+', ' ')); };
        const QString key = decode(part.left(eq < 0 ? part.size() : eq));
        if (!parameters.contains(key)) parameters.insert(key, eq < 0 ? QString() : decode(part.mid(eq + 1)));
    }
    return parameters;
}

LoopbackServer::LoopbackServer(std::function<QByteArray(const QueryParameters&)> pageFor, QObject* parent)
    : QAbstractHttpServer(parent), pageFor_(std::move(pageFor)) {}

LoopbackServer::~LoopbackServer() { close(); }

quint16 LoopbackServer::listenLoopback(quint16 port) {
    // A server of our own, so that a taken port is a plain "no" rather than a logged failure.
    auto* tcp = new QTcpServer(this);
    if (!tcp->listen(QHostAddress::LocalHost, port)) {
        delete tcp;
        return 0;
    }
    bind(tcp);
    return tcp->serverPort();
}

void LoopbackServer::stopListening() {
    for (QTcpServer* server : servers()) server->close();
}

void LoopbackServer::close() {
    stopListening();
    for (QTcpServer* server : servers()) {
        const auto sockets = server->findChildren<QTcpSocket*>();
        for (QTcpSocket* socket : sockets) {
            socket->flush();
            socket->disconnectFromHost();
        }
    }
}

bool LoopbackServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (parameters_) {
        // Only the first request is served.
        socket->abort();
        return true;
    }
    const QueryParameters parameters =
        parseCallbackQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
    parameters_ = parameters;

    QHttpServerResponder responder = makeResponder(request, socket);
    responder.write(pageFor_(parameters), "text/html; charset=utf-8");
    socket->flush();
    stopListening();
    // After this step: whoever waits may close the server, which must not happen while it is
    // still inside this handler.
    QMetaObject::invokeMethod(
        this, [this, parameters] { emit parametersReceived(parameters); }, Qt::QueuedConnection);
    return true;
}

void LoopbackServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

}  // namespace zilo::auth
