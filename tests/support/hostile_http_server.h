#pragma once
// A raw HTTP server on loopback that misbehaves on purpose: it reads each request (head and body)
// and then lets a script write whatever bytes it likes, whenever it likes (a truncated answer, endless
// headers-then-silence, a trickle, a body of any size written as the socket drains, a dropped
// connection). Unlike ScriptedHttpServer it speaks no HTTP of its own, so nothing in between can
// tidy an answer up.
//
//   HostileHttpServer server;
//   server.script = [](HostileHttpServer::Connection& c) { c.write("HTTP/1.1 200 OK\r\n"); };
//   QVERIFY(server.listen());

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace zilo::test {

class HostileHttpServer : public QObject {
public:
    // One accepted connection whose request head has arrived.
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray head;  // request line and headers, up to the blank line

        void write(const QByteArray& bytes) {
            if (socket) socket->write(bytes);
        }
        void close() {
            if (socket) socket->disconnectFromHost();
        }
        // Writes `total` bytes made by `chunk(offset)` as fast as the peer reads them, never
        // holding more than one chunk in the socket's buffer; closes when done or when the peer
        // goes away.
        void stream(qint64 total, std::function<QByteArray(qint64)> chunk) {
            if (!socket) return;
            auto written = std::make_shared<qint64>(0);
            QTcpSocket* s = socket;
            auto next = [s, written, total, chunk] {
                if (s->bytesToWrite() > 0) return;
                if (*written >= total) {
                    s->disconnectFromHost();
                    return;
                }
                QByteArray piece = chunk(*written);
                if (*written + piece.size() > total) piece.truncate(total - *written);
                *written += piece.size();
                s->write(piece);
            };
            QObject::connect(s, &QTcpSocket::bytesWritten, s, next);
            next();
        }
        // Writes one piece of `bytes` every `interval`, `step` bytes at a time; closes at the end.
        void trickle(QByteArray bytes, int step, std::chrono::milliseconds interval) {
            if (!socket) return;
            auto* timer = new QTimer(socket);
            auto offset = std::make_shared<qsizetype>(0);
            QTcpSocket* s = socket;
            QObject::connect(timer, &QTimer::timeout, s, [s, timer, offset, bytes, step] {
                if (*offset >= bytes.size()) {
                    timer->stop();
                    s->disconnectFromHost();
                    return;
                }
                s->write(bytes.mid(*offset, step));
                *offset += step;
            });
            timer->start(interval);
        }
    };

    std::function<void(Connection&)> script;
    // The head of every request received, in order.
    QList<QByteArray> heads;

    explicit HostileHttpServer(QObject* parent = nullptr) : QObject(parent) {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) accept(socket);
        });
    }
    ~HostileHttpServer() override { close(); }

    bool listen(const QHostAddress& address = QHostAddress::LocalHost) { return server_.listen(address, 0); }
    void close() {
        server_.close();
        for (const QPointer<QTcpSocket>& s : std::as_const(sockets_)) {
            if (s) s->abort();
        }
    }
    QUrl url(const QString& path = {}) const {
        return QUrl(QStringLiteral("http://%1:%2%3").arg(server_.serverAddress().toString()).arg(server_.serverPort()).arg(path));
    }
    // Whether any request carried an Authorization header.
    bool sawAuthorization() const {
        for (const QByteArray& head : heads) {
            if (head.toLower().contains("\r\nauthorization:")) return true;
        }
        return false;
    }

private:
    void accept(QTcpSocket* socket) {
        sockets_.append(socket);
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // Every complete request (head and, by its Content-Length, body) goes to the script;
            // a client may send the next one on the same connection.
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                const QByteArray head = buffer->left(end + 2);
                qint64 length = 0;
                for (const QByteArray& line : head.split('\n')) {
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
                }
                if (buffer->size() < end + 4 + length) return;
                buffer->remove(0, end + 4 + length);
                Connection connection{socket, head};
                heads.append(head);
                if (script) script(connection);
                if (!socket->isOpen()) return;
            }
        });
    }

    QTcpServer server_;
    QList<QPointer<QTcpSocket>> sockets_;
};

}  // namespace zilo::test
