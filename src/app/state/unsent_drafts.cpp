#include "app/state/unsent_drafts.h"

#include "data/api/mail_api.h"
#include "data/http/http_client.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <atomic>

using namespace Qt::StringLiterals;

namespace zilo::app {

namespace {

Q_LOGGING_CATEGORY(lcUnsent, "zilo.drafts.unsent", QtWarningMsg)

constexpr int kFormat = 1;
constexpr auto kLongestRetry = std::chrono::minutes(15);

QJsonArray toArray(const QStringList& list) { return QJsonArray::fromStringList(list); }

// A value that is no array gives an empty list, and items that are not strings are dropped.
QStringList toList(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (item.isString()) list.append(item.toString());
    }
    return list;
}

// Optional fields are written only when set, so a missing key is how fromJson() learns that one
// was empty. Uids become JSON numbers, handled as doubles here and exact up to 2^53.
QJsonObject toJson(const domain::ComposeDraft& d) {
    QJsonObject o{{u"to"_s, toArray(d.to)},       {u"cc"_s, toArray(d.cc)},     {u"bcc"_s, toArray(d.bcc)},
                  {u"subject"_s, d.subject},       {u"text"_s, d.text},          {u"references"_s, toArray(d.references)}};
    if (d.inReplyTo) o.insert(u"inReplyTo"_s, *d.inReplyTo);
    if (d.replyToFolder) o.insert(u"replyToFolder"_s, *d.replyToFolder);
    if (d.replyToUid) o.insert(u"replyToUid"_s, double(*d.replyToUid));
    if (d.draftFolder) o.insert(u"draftFolder"_s, *d.draftFolder);
    if (d.draftUid) o.insert(u"draftUid"_s, double(*d.draftUid));
    return o;
}

// Reads leniently: a missing or mistyped text becomes an empty string and a mistyped optional
// stays unset, so one odd field does not cost the rest of the draft.
domain::ComposeDraft fromJson(const QJsonObject& o) {
    domain::ComposeDraft d;
    d.to = toList(o.value("to"_L1));
    d.cc = toList(o.value("cc"_L1));
    d.bcc = toList(o.value("bcc"_L1));
    d.subject = o.value("subject"_L1).toString();
    d.text = o.value("text"_L1).toString();
    d.references = toList(o.value("references"_L1));
    if (o.value("inReplyTo"_L1).isString()) d.inReplyTo = o.value("inReplyTo"_L1).toString();
    if (o.value("replyToFolder"_L1).isString()) d.replyToFolder = o.value("replyToFolder"_L1).toString();
    if (o.value("replyToUid"_L1).isDouble()) d.replyToUid = qint64(o.value("replyToUid"_L1).toDouble());
    // A saved copy is named by both or by neither.
    if (o.value("draftFolder"_L1).isString() && o.value("draftUid"_L1).isDouble()) {
        d.draftFolder = o.value("draftFolder"_L1).toString();
        d.draftUid = qint64(o.value("draftUid"_L1).toDouble());
    }
    return d;
}

// mkpath() also succeeds for a folder that exists, so the permissions are set again on each call.
// The owner's execute right is what lets the folder be entered.
bool makePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path)) return false;
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The time a draft is kept, in milliseconds, later than any kept before by this process: the
// files are named by it and delivered in the order of their names, and two drafts kept within
// the same millisecond would otherwise be named by the same time and go in a random order.
qint64 keptStamp() {
    static std::atomic<qint64> last{0};
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = last.load();
    qint64 next = 0;
    do {
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

}  // namespace

UnsentDrafts::UnsentDrafts(QString root, QObject* parent) : QObject(parent), root_(std::move(root)) {
    retry_.setSingleShot(true);
    retry_.setTimerType(Qt::VeryCoarseTimer);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (api_ && !running_) run(serial_);
    });
}

// Trimming and lowercasing come before the hash, so spellings that differ in case or outer spaces
// share one folder. Of the 64 hex digits of SHA-256 the first 32 are kept, which is 128 bits.
QString UnsentDrafts::accountKey(const QString& account) {
    const QByteArray hash = QCryptographicHash::hash(account.trimmed().toLower().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex().left(32));
}

QString UnsentDrafts::folderOf(const QString& account) const { return root_ + u'/' + accountKey(account); }

bool UnsentDrafts::keep(const QString& account, const domain::ComposeDraft& draft) {
    if (account.isEmpty() || root_.isEmpty()) return false;
    // The root too: it names which accounts have kept drafts.
    if (!makePrivateFolder(root_) || !makePrivateFolder(folderOf(account))) {
        qCWarning(lcUnsent) << "the folder for unsent drafts could not be made";
        return false;
    }
    const qint64 keptAt = keptStamp();
    const QJsonObject record{
        {u"format"_s, kFormat},
        {u"account"_s, account},
        {u"keptAt"_s, QDateTime::fromMSecsSinceEpoch(keptAt, Qt::UTC).toString(Qt::ISODateWithMs)},
        {u"draft"_s, toJson(draft)}};
    // Names sort by the time they were kept, so delivery goes oldest first.
    const QString name = u"%1-%2.json"_s.arg(keptAt, 13, 10, QLatin1Char('0'))
                             .arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    QSaveFile file(folderOf(account) + u'/' + name);
    // Created with the user's rights alone, before any byte is written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(QJsonDocument(record).toJson(QJsonDocument::Compact)) < 0 || !file.commit()) {
        qCWarning(lcUnsent) << "an unsent draft could not be written:" << file.errorString();
        return false;
    }
    qCInfo(lcUnsent) << "kept an unsent draft on this computer";
    return true;
}

QList<UnsentDrafts::Kept> UnsentDrafts::of(const QString& account) const {
    QList<Kept> kept;
    if (account.isEmpty()) return kept;
    const QDir folder(folderOf(account));
    const QStringList names = folder.entryList({u"*.json"_s}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.read(1 << 24), &error);
        const QJsonObject record = doc.object();
        if (error.error != QJsonParseError::NoError || !doc.isObject() || !record.value("draft"_L1).isObject()) {
            // Cut short or damaged: nothing in it can be delivered.
            qCWarning(lcUnsent) << "an unreadable unsent draft was removed";
            file.close();
            QFile::remove(path);
            continue;
        }
        if (record.value("format"_L1).toInt() != kFormat) continue;  // a later version's file
        // The folder name is a shortened hash, so the address inside the record decides. Case and
        // outer spaces are ignored, as in accountKey(); a mismatch leaves the file where it is.
        if (record.value("account"_L1).toString().trimmed().compare(account.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        kept.append({path, fromJson(record.value("draft"_L1).toObject())});
    }
    return kept;
}

// Ends the current delivery whichever account it serves, then removes the folder with everything
// in it, including files that of() skips.
void UnsentDrafts::forget(const QString& account) {
    stop();
    if (account.isEmpty() || root_.isEmpty()) return;
    QDir(folderOf(account)).removeRecursively();
}

void UnsentDrafts::deliver(const QString& account, std::shared_ptr<api::MailApi> api) {
    // Ends an earlier delivery even when this call then finds nothing to deliver.
    stop();
    nextRetry_ = firstRetry_;
    if (account.isEmpty() || !api || of(account).isEmpty()) return;
    account_ = account;
    api_ = std::move(api);
    // A delivery still under way for an earlier call sees the new serial and hands over.
    if (!running_) run(serial_);
}

// A save already sent is not interrupted: the run notices the raised serial_ at its next check,
// and a draft that was saved meanwhile still has its file removed and is reported.
void UnsentDrafts::stop() {
    ++serial_;
    retry_.stop();
    account_.clear();
    api_.reset();
}

QCoro::Task<> UnsentDrafts::run(quint64 serial) {
    QPointer<UnsentDrafts> self(this);
    running_ = true;
    // Copies, because stop() clears both members while this coroutine waits; the shared pointer
    // also keeps the api alive until the run ends.
    const QString account = account_;
    const std::shared_ptr<api::MailApi> api = api_;
    bool failed = false;
    // The session must be the account's own: drafts never go into another account's mailbox
    // (the mailbox may show an account before the service has named the session's).
    bool sessionOfAccount = false;
    try {
        const domain::MailAccount me = co_await api->me();
        sessionOfAccount = me.email.trimmed().compare(account.trimmed(), Qt::CaseInsensitive) == 0;
        if (!sessionOfAccount) qCWarning(lcUnsent) << "the session is another account's: no unsent draft is delivered";
    } catch (...) {
        failed = true;
    }
    if (!self) co_return;
    // With another account's session the list is empty and failed stays false, so no retry is
    // armed and the files wait for a later deliver(). When me() throws, the list is empty too, but
    // failed leads to a retry.
    const QList<Kept> pending = sessionOfAccount ? of(account) : QList<Kept>();
    for (const Kept& kept : pending) {
        // Handlers of delivered() run inside this loop and may call stop() or deliver(), or delete
        // this object, so both conditions are tested before each draft.
        if (!self || serial != serial_) break;
        domain::ComposeDraft draft = kept.draft;
        std::optional<QPair<QString, qint64>> saved;
        bool copyGone = false;
        try {
            saved = co_await api->saveDraft(draft);
        } catch (const http::HttpError& e) {
            // A 404 means a lost copy only when the draft named one; otherwise it is a plain
            // failure.
            copyGone = e.status() == 404 && draft.draftUid.has_value();
        } catch (...) {
        }
        if (copyGone && self) {
            // The copy it was edited from is gone from the service: it becomes a new draft.
            draft.draftFolder.reset();
            draft.draftUid.reset();
            try {
                saved = co_await api->saveDraft(draft);
            } catch (...) {
            }
        }
        if (!self) co_return;
        // Stopping here keeps the order oldest first. Delivered drafts have lost their files by
        // now, so the retry begins with this one.
        if (!saved) {
            failed = true;
            break;
        }
        QFile::remove(kept.file);
        qCInfo(lcUnsent) << "an unsent draft reached the service";
        emit delivered(saved->first, saved->second);
    }
    if (!self) co_return;
    // Cleared before the restart below, since run() sets it again at once.
    running_ = false;
    if (serial != serial_) {
        // deliver() was called again meanwhile: its delivery starts now.
        if (api_) run(serial_);
    } else if (failed) {
        // Waits starting at one minute go 1, 2, 4, 8, then 15 minutes, because 16 is cut to the
        // limit.
        retry_.start(nextRetry_);
        nextRetry_ = std::min<std::chrono::milliseconds>(nextRetry_ * 2, kLongestRetry);
    }
}

}  // namespace zilo::app
