#include "app/state/mailbox_copy.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QThreadPool>
#include <algorithm>
#include <utility>

namespace zilo::app {

using namespace Qt::StringLiterals;

// Reads and writes of the copy: sizes and outcomes only, never contents or addresses.
Q_LOGGING_CATEGORY(lcCopy, "zilo.mailbox.copy", QtWarningMsg)

namespace {

// Magic, format version (4 bytes), payload length (4 bytes), SHA-256 of the payload (32 bytes).
constexpr char kMagic[8] = {'Z', 'I', 'L', 'O', 'C', 'O', 'P', 'Y'};
constexpr qsizetype kHeaderSize = 8 + 4 + 4 + 32;

QJsonArray addressesJson(const QList<domain::MailAddress>& list) {
    QJsonArray out;
    for (const auto& a : list) out.append(a.toJson());
    return out;
}

// The service's wire form of the records, so that the service's own strict readers read them back.
QJsonObject summaryJson(const domain::MessageSummary& s) {
    return QJsonObject{{u"uid"_s, s.uid},
                       {u"folder"_s, s.folder},
                       {u"subject"_s, s.subject},
                       {u"from"_s, addressesJson(s.from)},
                       {u"to"_s, addressesJson(s.to)},
                       {u"date"_s, s.date.toString(Qt::ISODateWithMs)},
                       {u"preview"_s, s.preview},
                       {u"size"_s, s.size},
                       {u"seen"_s, s.seen},
                       {u"flagged"_s, s.flagged},
                       {u"answered"_s, s.answered},
                       {u"draft"_s, s.draft},
                       {u"hasAttachment"_s, s.hasAttachment},
                       {u"messageId"_s, s.messageId},
                       {u"threadId"_s, s.threadId}};
}

QJsonObject folderJson(const domain::MailFolder& f) {
    return QJsonObject{{u"id"_s, f.path},       {u"name"_s, f.name},     {u"path"_s, f.path},
                       {u"role"_s, f.role},     {u"total"_s, f.total},   {u"unread"_s, f.unread},
                       {u"selectable"_s, f.selectable}};
}

QJsonObject pageJson(const MailboxSnapshot::Page& p) {
    QJsonArray messages;
    for (const auto& s : p.messages) messages.append(summaryJson(s));
    return QJsonObject{{u"folder"_s, p.folder}, {u"messages"_s, messages}, {u"total"_s, p.total},
                       {u"unread"_s, p.unread}, {u"hasMore"_s, p.hasMore}};
}

QByteArray payloadOf(const MailboxSnapshot& snapshot, qsizetype pages) {
    QJsonArray folders;
    for (const auto& f : snapshot.folders) folders.append(folderJson(f));
    QJsonArray list;
    for (qsizetype i = 0; i < pages; ++i) list.append(pageJson(snapshot.pages[i]));
    const QJsonObject root{{u"account"_s, QJsonObject{{u"email"_s, snapshot.account.email},
                                                      {u"displayName"_s, snapshot.account.displayName}}},
                           {u"folders"_s, folders},
                           {u"pages"_s, list}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QJsonArray arrayAt(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue v = object.value(key);
    if (!v.isArray()) throw domain::ParseError("copy: not a list");
    return v.toArray();
}

QJsonObject objectOf(const QJsonValue& v) {
    if (!v.isObject()) throw domain::ParseError("copy: not an object");
    return v.toObject();
}

bool sameAccount(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

MailboxCopy::MailboxCopy(QString folder, QObject* parent)
    : QObject(parent), root_(std::move(folder)), writer_(std::make_unique<QThreadPool>()) {
    writer_->setMaxThreadCount(1);
    // The worker thread is not kept waiting between writes.
    writer_->setExpiryTimeout(2000);
    timer_.setSingleShot(true);
    timer_.setInterval(std::chrono::milliseconds(300));
    connect(&timer_, &QTimer::timeout, this, &MailboxCopy::writeScheduled);
}

MailboxCopy::~MailboxCopy() {
    // What the user last saw is kept also when the program closes right after a load.
    flush();
}

QString MailboxCopy::accountsFolder() const { return root_.isEmpty() ? QString() : root_ + u"/accounts"_s; }

QString MailboxCopy::accountFolder(const QString& email) const {
    if (root_.isEmpty()) return {};
    // A hash, not the address: the folder's name says nothing of whose it is.
    const QByteArray id = QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return accountsFolder() + u'/' + QString::fromLatin1(id);
}

QString MailboxCopy::filePath(const QString& email) const {
    const QString folder = accountFolder(email);
    return folder.isEmpty() ? QString() : folder + u'/' + QLatin1StringView(kFileName);
}

QByteArray MailboxCopy::encode(const MailboxSnapshot& snapshot) {
    // The most recently shown folders first: the oldest pages are left out until the copy fits.
    qsizetype pages = std::min(snapshot.pages.size(), kMaxPages);
    QByteArray payload = payloadOf(snapshot, pages);
    while (payload.size() + kHeaderSize > kMaxBytes && pages > 0) payload = payloadOf(snapshot, --pages);
    if (payload.size() + kHeaderSize > kMaxBytes) return {};

    QByteArray bytes;
    bytes.reserve(kHeaderSize + payload.size());
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out.writeRawData(kMagic, sizeof kMagic);
    out << kFormatVersion << quint32(payload.size());
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    out.writeRawData(digest.constData(), int(digest.size()));
    out.writeRawData(payload.constData(), int(payload.size()));
    return bytes;
}

std::optional<MailboxSnapshot> MailboxCopy::decode(const QByteArray& bytes, const QString& expectEmail) {
    if (bytes.size() < kHeaderSize || bytes.size() > kMaxBytes) return std::nullopt;
    if (!bytes.startsWith(QByteArrayView(kMagic, sizeof kMagic))) return std::nullopt;
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::BigEndian);
    in.skipRawData(sizeof kMagic);
    quint32 version = 0, length = 0;
    in >> version >> length;
    if (version != kFormatVersion) {
        qCDebug(lcCopy) << "copy of format" << version << "ignored";
        return std::nullopt;
    }
    if (qsizetype(length) != bytes.size() - kHeaderSize) return std::nullopt;
    const QByteArray digest = bytes.mid(16, 32);
    const QByteArray payload = bytes.mid(kHeaderSize);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != digest) {
        qCDebug(lcCopy) << "damaged copy ignored";
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    try {
        const QJsonObject root = document.object();
        MailboxSnapshot snapshot;
        snapshot.account = domain::MailAccount::fromJson(objectOf(root.value("account"_L1)));
        if (snapshot.account.email.isEmpty()) return std::nullopt;
        if (!expectEmail.isEmpty() && !sameAccount(snapshot.account.email, expectEmail)) {
            qCDebug(lcCopy) << "copy of another account ignored";
            return std::nullopt;
        }
        for (const QJsonValue& f : arrayAt(root, "folders"_L1)) {
            snapshot.folders.append(domain::MailFolder::fromJson(objectOf(f)));
        }
        for (const QJsonValue& p : arrayAt(root, "pages"_L1)) {
            const QJsonObject object = objectOf(p);
            MailboxSnapshot::Page page;
            page.folder = domain::json::requiredText(object, "folder"_L1);
            page.total = domain::json::integer(object, "total"_L1);
            page.unread = domain::json::integer(object, "unread"_L1);
            page.hasMore = domain::json::boolean(object, "hasMore"_L1, false);
            for (const QJsonValue& s : arrayAt(object, "messages"_L1)) {
                domain::MessageSummary summary = domain::MessageSummary::fromJson(objectOf(s));
                if (summary.folder.isEmpty()) summary.folder = page.folder;
                // Rows of another folder than the page's are not the page's.
                if (summary.folder != page.folder) return std::nullopt;
                page.messages.append(std::move(summary));
            }
            if (page.messages.size() > kMaxRows || snapshot.page(page.folder)) return std::nullopt;
            snapshot.pages.append(std::move(page));
        }
        return snapshot;
    } catch (const std::exception&) {
        qCDebug(lcCopy) << "copy not understood, ignored";
        return std::nullopt;
    }
}

std::optional<MailboxSnapshot> MailboxCopy::read(const QString& email) const {
    if (!enabled() || email.isEmpty()) return std::nullopt;
    QFile file(filePath(email));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (file.size() > kMaxBytes) return std::nullopt;
    return decode(file.readAll(), email);
}

std::optional<MailboxSnapshot> MailboxCopy::readLatest() const {
    if (!enabled()) return std::nullopt;
    // One account is signed in at a time and sign-out deletes its copy, so there is normally one;
    // of several, the one written last.
    QFileInfoList candidates = copyFiles();
    std::sort(candidates.begin(), candidates.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    for (const QFileInfo& candidate : std::as_const(candidates)) {
        QFile file(candidate.filePath());
        if (file.size() > kMaxBytes || !file.open(QIODevice::ReadOnly)) continue;
        std::optional<MailboxSnapshot> snapshot = decode(file.readAll());
        // A copy is only taken from the folder of its own account.
        if (snapshot && accountFolder(snapshot->account.email) == candidate.absolutePath()) return snapshot;
    }
    return std::nullopt;
}

bool MailboxCopy::anyExists() const { return enabled() && !copyFiles().isEmpty(); }

QFileInfoList MailboxCopy::copyFiles() const {
    QFileInfoList files;
    QDirIterator it(accountsFolder(), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QFileInfo file(it.next() + u'/' + QLatin1StringView(kFileName));
        if (file.isFile()) files.append(file);
    }
    return files;
}

void MailboxCopy::schedule(Builder build) {
    if (!enabled() || !build) return;
    scheduled_ = std::move(build);
    if (!timer_.isActive()) timer_.start();
}

void MailboxCopy::writeScheduled() {
    timer_.stop();
    if (!scheduled_) return;
    const Builder build = std::exchange(scheduled_, nullptr);
    const std::optional<MailboxSnapshot> snapshot = build();
    if (!snapshot || snapshot->account.email.isEmpty()) return;
    const QString folder = accountFolder(snapshot->account.email);
    const QString path = filePath(snapshot->account.email);
    // Encoded here (a few hundred summaries take about a millisecond); the disk is the worker's.
    QByteArray bytes = encode(*snapshot);
    if (bytes.isEmpty()) return;
    const QString accounts = accountsFolder();
    QPointer<MailboxCopy> self(this);
    writer_->start([self, accounts, folder, path, bytes = std::move(bytes)] {
        bool ok = QDir().mkpath(folder);
        if (ok) {
            // Only the user may look into the copies, also the folders that hold them.
            const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
            QFile::setPermissions(accounts, ownerOnly);
            QFile::setPermissions(folder, ownerOnly);
            QSaveFile file(path);
            // Unbuffered: every byte goes through the file's own write and is counted. A buffered
            // write is only sent at commit, which does not notice a short write (a full disk)
            // and would put a cut-short copy in place of the last whole one.
            ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
            // The temporary file is made readable by its owner only before anything is in it.
            ok = ok && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            ok = ok && file.write(bytes) == bytes.size();
            ok = ok && file.commit();
            if (!ok) {
                qCDebug(lcCopy).noquote() << "copy not written:" << file.errorString();
                file.cancelWriting();
            }
        }
        qCDebug(lcCopy) << "copy of" << bytes.size() << "bytes" << (ok ? "written" : "not written");
        if (self) QMetaObject::invokeMethod(self, [self, ok] { if (self) emit self->written(ok); }, Qt::QueuedConnection);
    });
}

void MailboxCopy::flush() {
    if (scheduled_) writeScheduled();
    writer_->waitForDone();
}

void MailboxCopy::forgetAll() {
    timer_.stop();
    scheduled_ = nullptr;
    writer_->clear();
    writer_->waitForDone();
    if (!enabled()) return;
    QDir accounts(accountsFolder());
    if (accounts.exists() && !accounts.removeRecursively()) qCWarning(lcCopy) << "the mailbox copy could not be deleted";
}

}  // namespace zilo::app
