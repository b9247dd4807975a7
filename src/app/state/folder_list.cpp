#include "app/state/folder_list.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>
#include <QVariantMap>

namespace zilo::app {

// Folder changes and folder counts as they arrive, for diagnostics.
Q_LOGGING_CATEGORY(lcFolders, "zilo.mailbox.folders", QtWarningMsg)

namespace {
bool sameFolders(const QList<domain::MailFolder>& a, const QList<domain::MailFolder>& b) {
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto& x, const auto& y) {
        return x.name == y.name && x.path == y.path && x.role == y.role && x.total == y.total &&
               x.unread == y.unread && x.selectable == y.selectable;
    });
}
}  // namespace

FolderList::FolderList(MailApiSource mailApi, SignedIn signedIn, QObject* parent)
    : QObject(parent), mailApi_(std::move(mailApi)), signedIn_(std::move(signedIn)), value_(new AsyncValue(this)) {
    rebuild(false);
}

void FolderList::reload(bool keepShown) {
    ++epoch_;
    rebuild(keepShown);
}

void FolderList::showCopy(QList<domain::MailFolder> folders) {
    ++epoch_;
    copied_ = folders;
    value_->setData({std::move(folders)});
}

QCoro::Task<bool> FolderList::check() {
    if (!signedIn_() || dirty_ || value_->status() != LoadState::Ready || value_->isReloading()) co_return true;
    QPointer<FolderList> self(this);
    const quint64 epoch = epoch_;
    const auto api = mailApi_();
    QList<domain::MailFolder> list;
    try {
        list = co_await api->folders();
    } catch (...) {
        co_return false;
    }
    if (!self || epoch != epoch_ || dirty_ || value_->status() != LoadState::Ready || value_->isReloading()) {
        co_return true;
    }
    const auto* shown = value_->value<QList<domain::MailFolder>>();
    if (shown && sameFolders(*shown, list)) co_return true;
    qCDebug(lcFolders) << "folders changed";
    value_->patchData({std::move(list)});
    co_return true;
}

void FolderList::invalidate() {
    if (dirty_) return;
    // Rebuilt from the event loop, with the auth state current by then: sign-out invalidates the
    // folders just before it announces the signed-out state, and a rebuild right away would still
    // ask the service for the folders of the account that is going away.
    dirty_ = true;
    QMetaObject::invokeMethod(
        this, [this] {
            if (dirty_) rebuild(true);
        },
        Qt::QueuedConnection);
}

void FolderList::rebuild(bool keepShown) {
    dirty_ = false;
    if (!signedIn_()) {
        value_->setData({QList<domain::MailFolder>()});
        return;
    }
    const auto api = mailApi_();
    // The first load after the local copy's folders were shown falls back on them: a service
    // that cannot be reached leaves the copy's folders on screen (the background checks try
    // again), not "Folders unavailable" beside the copy's rows.
    std::optional<QList<domain::MailFolder>> fallback = std::exchange(copied_, std::nullopt);
    auto loader = [api, fallback]() -> QCoro::Task<AsyncValue::Result> {
        QList<domain::MailFolder> list;
        std::exception_ptr failure;
        try {
            list = co_await api->folders();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (!fallback) std::rethrow_exception(failure);
            qCDebug(lcFolders) << "folders unavailable; the local copy's stay";
            co_return AsyncValue::Result{*fallback};
        }
        if (lcFolders().isDebugEnabled()) {
            QStringList counts;
            for (const auto& f : list) counts << QStringLiteral("%1 %2/%3").arg(f.path).arg(f.unread).arg(f.total);
            qCDebug(lcFolders).noquote() << "folders" << counts.join(QStringLiteral(", "));
        }
        co_return AsyncValue::Result{std::move(list)};
    };
    if (keepShown) {
        value_->reload(std::move(loader));
    } else {
        value_->load(std::move(loader));
    }
}

void FolderList::moveCounts(const QString& path, qint64 unreadDelta, qint64 totalDelta) {
    const auto* shown = value_->value<QList<domain::MailFolder>>();
    if (!shown) return;
    QList<domain::MailFolder> list = *shown;
    bool found = false;
    for (auto& f : list) {
        if (f.path != path) continue;
        f.unread = std::max<qint64>(0, f.unread + unreadDelta);
        f.total = std::max<qint64>(0, f.total + totalDelta);
        found = true;
    }
    if (found) value_->patchData({std::move(list)});
}

}  // namespace zilo::app
