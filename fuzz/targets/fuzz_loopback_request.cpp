// The sign-in loopback server, fed one raw request over a real loopback connection: the HTTP
// request parsing in front of it and the callback-query parsing behind it. The first input bytes
// are the request as the browser would send it. A second, cheaper pass gives the same bytes to
// the query parser alone, which also checks its one promise: the first value of a name counts.

#include "data/auth/loopback_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <cstdint>
#include <cstdlib>
#include <sys/socket.h>

using namespace zilo;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The query parser alone.
    const auth::QueryParameters parameters = auth::parseCallbackQuery(bytes);
    const qsizetype firstAmp = bytes.indexOf('&');
    const QByteArray first = bytes.left(firstAmp < 0 ? bytes.size() : firstAmp);
    if (!first.isEmpty()) {
        const auth::QueryParameters alone = auth::parseCallbackQuery(first);
        for (auto it = alone.begin(); it != alone.end(); ++it) {
            if (parameters.value(it.key()) != it.value()) std::abort();
        }
    }

    // The whole server: one connection, the bytes, then wait for the answer or the close.
    auth::LoopbackServer server([](const auth::QueryParameters& p) {
        return p.contains(QStringLiteral("code")) ? QByteArray("<p>ok</p>") : QByteArray("<p>no</p>");
    });
    const quint16 port = server.listenLoopback(0);
    if (port == 0) return 0;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(1000)) return 0;
    socket.write(bytes);
    socket.waitForBytesWritten(1000);
    // The end of the request: what was sent is all the server will get.
    ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && !server.parameters() && clock.elapsed() < 20) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    socket.abort();
    server.close();
    QCoreApplication::processEvents();
    // No event loop runs here, so objects whose deletion was deferred are deleted by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
