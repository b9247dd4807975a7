/*
 * Decides at start-up whether this process is the only one, with a local socket as the mark of a
 * running instance. claim() first acts as a client: it connects, sends a request line and waits
 * for the answer, and becomes the server only when no connection is made. From then on the
 * newConnection handler answers later claimants and emits activationRequested(), which needs a
 * running event loop.
 */
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <unistd.h>

namespace zilo::host {

namespace {
constexpr QByteArrayView kRequest = "activate\n";
constexpr QByteArrayView kAnswer = "ok\n";
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
}  // namespace

SingleInstance::SingleInstance(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) {
                    // Nothing longer than the request is ever sent.
                    if (socket->bytesAvailable() > 64) socket->abort();
                    return;
                }
                if (socket->readLine(64) == kRequest) {
                    socket->write(kAnswer.data(), kAnswer.size());
                    // Pushes the answer out before the signal's directly connected slots run, as a
                    // slow one would use up the claimant's wait.
                    socket->flush();
                    emit activationRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance() { release(); }

void SingleInstance::release() {
    if (server_.isListening()) server_.close();
}

SingleInstance::Claim SingleInstance::claim() {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // Held until claim() returns, so that listening is set up before the lock is freed. The wait
    // of 7000 ms equals the longest waits below: 1000 to connect, 1000 to write and 5000 for the
    // answer.
    QLockFile lock(path_ + QStringLiteral(".lock"));
    // A lock left by a process that is gone is taken over at once (QLockFile checks its owner).
    lock.tryLock(kConnectMs + kAnswerMs + 1000);

    QLocalSocket socket;
    socket.connectToServer(path_);
    if (socket.waitForConnected(kConnectMs)) {
        socket.write(kRequest.data(), kRequest.size());
        socket.waitForBytesWritten(kConnectMs);
        if (socket.waitForReadyRead(kAnswerMs) && socket.readLine(64) == kAnswer) return Claim::ActivatedOther;
        return Claim::OtherNotAnswering;
    }
    // Nobody answers: a socket file left by a program that ended abnormally is removed.
    QLocalServer::removeServer(path_);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_.listen(path_)) {
        qWarning("zilo_mail: cannot listen on %s (%s); a second start will open a second window",
                 qPrintable(path_), qPrintable(server_.errorString()));
    }
    return Claim::First;
}

QString SingleInstance::defaultSocketPath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // The NUL keeps path and user number apart: without it "/a1" with user 2 and "/a" with user 12
    // would both give "/a12".
    const QByteArray key = config.toUtf8() + '\0' + QByteArray::number(uint(::getuid()));
    // Sixteen hex digits keep 64 bits of the hash and a short name, since Unix socket paths are
    // limited to about a hundred bytes.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("zilo-mail-%1.socket").arg(hash));
}

}  // namespace zilo::host
