#pragma once
// Drafts with changes that could not reach the service, kept on this computer until they can:
// a window closed while the service was away, a session that ended (revoked, expired beyond
// refresh) while a form held changes. Each is written at once to a private file of its account
// and delivered to the service as a draft the next time that account is signed in; a delivered
// draft's file is removed. Signing out removes the account's kept drafts.
//
// Files: <root>/<account key>/<random name>.json, the folder readable by the user alone (0700),
// each file 0600 and written whole or not at all. The account key is a hash of the address, so
// no address shows in a path. A file that cannot be read, of another format version or of
// another account is left out (and removed when it cannot be read at all).

#include "domain/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>

namespace zilo::api {
class MailApi;
}

namespace zilo::app {

class UnsentDrafts : public QObject {
    Q_OBJECT

public:
    struct Kept {
        QString file;
        domain::ComposeDraft draft;
    };

    // root: the folder that holds every account's kept drafts.
    explicit UnsentDrafts(QString root, QObject* parent = nullptr);

    // Writes the draft for account; false when it could not be written (a full disk, a folder
    // that cannot be made): the caller has nothing else to keep it with.
    bool keep(const QString& account, const domain::ComposeDraft& draft);
    // The account's kept drafts, oldest first.
    QList<Kept> of(const QString& account) const;
    // Removes every kept draft of account (sign-out).
    void forget(const QString& account);

    // Delivers the account's kept drafts through api, oldest first, each as a draft (the saved
    // copy it was edited from replaced, or a new draft when that copy is gone). Stops at the
    // first failure and tries again later (after one minute, then twice as long each time, at
    // most 15 minutes) until all are delivered or stop() is called. Emits delivered for each.
    void deliver(const QString& account, std::shared_ptr<api::MailApi> api);
    // Stops trying (the account was signed out).
    void stop();

    // The first wait before another delivery after a failure (tests shorten it).
    void setRetryDelay(std::chrono::milliseconds delay) { firstRetry_ = delay; }

    static QString accountKey(const QString& account);

signals:
    // A kept draft reached the service as the draft (folder, uid).
    void delivered(const QString& folder, qint64 uid);

private:
    QCoro::Task<> run(quint64 serial);
    QString folderOf(const QString& account) const;

    QString root_;
    QTimer retry_;
    std::chrono::milliseconds firstRetry_ = std::chrono::minutes(1);
    std::chrono::milliseconds nextRetry_ = std::chrono::minutes(1);
    // The delivery asked for last; empty once stopped.
    QString account_;
    std::shared_ptr<api::MailApi> api_;
    quint64 serial_ = 0;
    bool running_ = false;
};

}  // namespace zilo::app
