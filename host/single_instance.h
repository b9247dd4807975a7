#pragma once
// One running ZILO Mail per user and configuration: the first start listens on a local socket in
// the user's runtime folder; a second start finds it, asks it to bring its window to the front
// and ends (with 0) instead of opening a second client on the same account and keychain entry.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace zilo::host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,             // no other instance: this one listens now (or runs alone if it cannot)
        ActivatedOther,    // another instance answered and brings its window to the front
        OtherNotAnswering  // another instance holds the socket but did not answer in time
    };

    // path: the socket's full path (see defaultSocketPath).
    explicit SingleInstance(QString path, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Blocks at most a few seconds. Two starts at once are ordered by a lock file beside the socket.
    Claim claim();
    // Stops answering (the window is closed and the process winds down).
    void release();

    // <runtime folder>/zilo-mail-<hash>.socket, the hash of the user's configuration folder, so
    // that a program started with another HOME or XDG_CONFIG_HOME (tests, a second profile) is a
    // separate instance.
    static QString defaultSocketPath();

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    QString path_;
    QLocalServer server_;
};

}  // namespace zilo::host
