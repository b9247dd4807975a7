#pragma once
// The folders of the signed-in account with their counters (an AsyncValue holding a
// QList<domain::MailFolder>); the empty list in every other state. A change to the auth state
// loads it anew; an invalidation (after a message was moved, deleted or marked) fetches it again
// from the event loop while the list shown stays; the mailbox's own changes move the counters at
// once, before the service's counters arrive.

#include "app/providers/async_value.h"
#include "data/api/mail_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace zilo::app {

class FolderList : public QObject {
    Q_OBJECT

public:
    using MailApiSource = std::function<std::shared_ptr<api::MailApi>()>;
    using SignedIn = std::function<bool()>;

    FolderList(MailApiSource mailApi, SignedIn signedIn, QObject* parent = nullptr);

    AsyncValue* value() const { return value_; }
    // Loads the list for the auth state current now (loading shown, or the empty list). With
    // keepShown, a list shown stays on screen until the answer replaces it.
    void reload(bool keepShown = false);
    // Shows the folders of the local copy of the last session until the service's list arrives.
    void showCopy(QList<domain::MailFolder> folders);
    // Fetches the list again from the event loop (several invalidations make one fetch).
    void invalidate();
    // Fetches the list without being seen: a new list replaces the one shown only when it differs,
    // and a failure leaves the list shown as it is. A load or reload that is running, or one that
    // starts meanwhile, makes it give way. True unless the service failed to answer.
    QCoro::Task<bool> check();
    // Moves the counters of the folder at path in the list shown.
    void moveCounts(const QString& path, qint64 unreadDelta, qint64 totalDelta);

private:
    void rebuild(bool keepShown);

    MailApiSource mailApi_;
    SignedIn signedIn_;
    AsyncValue* value_;
    bool dirty_ = false;
    // The folders of the local copy, until the first load after they were shown.
    std::optional<QList<domain::MailFolder>> copied_;
    // Counts the loads for a new auth state; a check's answer for an earlier one is dropped.
    quint64 epoch_ = 0;
};

}  // namespace zilo::app
