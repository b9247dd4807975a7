#pragma once
// A local copy of what the user last saw of the mailbox, so that a returning user sees the inbox
// at once, before the service answers: the account, the folder list with its counts and the
// first page of the folders shown recently (the last one first). Message bodies are never kept.
//
// The copy is private data: one file in the user's cache folder, in a folder of its own for the
// account (named after a hash of the address), readable by the user alone (0700 folders, a 0600
// file), at most kMaxBytes long (the oldest pages are left out until it fits). The file starts
// with a magic text, the format version, the length and the SHA-256 of what follows; a copy that
// is missing, of another format version, damaged, cut short, too large or of another account
// than its folder names is ignored, never trusted.
//
// Writes are coalesced and run on a worker thread of their own (one at a time, in order), into a
// temporary file renamed over the old one: a write that fails (a full disk) leaves the previous
// copy or none, and the application goes on without it. forgetAll() (sign-out) drops what is
// waiting to be written and deletes every account's copy before it returns.

#include "domain/models.h"

#include <QByteArray>
#include <QFileInfoList>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace zilo::app {

struct MailboxSnapshot {
    struct Page {
        QString folder;
        QList<domain::MessageSummary> messages;
        qint64 total = 0;
        qint64 unread = 0;
        bool hasMore = false;
    };

    domain::MailAccount account;
    QList<domain::MailFolder> folders;
    // The first page of each folder shown recently, the most recently shown first.
    QList<Page> pages;

    const Page* page(const QString& folder) const {
        for (const auto& p : pages) {
            if (p.folder == folder) return &p;
        }
        return nullptr;
    }
};

class MailboxCopy : public QObject {
    Q_OBJECT

public:
    static constexpr quint32 kFormatVersion = 1;
    // The largest file written or read; a copy of the first pages of a few folders is far smaller.
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;
    // Folders whose first page is kept, and rows kept of each.
    static constexpr qsizetype kMaxPages = 6;
    static constexpr qsizetype kMaxRows = 50;
    static constexpr auto kFileName = "mailbox-copy";

    // folder: where the accounts' copies live (an "accounts" folder is made under it); an empty
    // folder keeps no copy at all (nothing is read or written).
    explicit MailboxCopy(QString folder, QObject* parent = nullptr);
    ~MailboxCopy() override;

    bool enabled() const { return !root_.isEmpty(); }
    // The folder of the account's copy.
    QString accountFolder(const QString& email) const;
    QString filePath(const QString& email) const;

    // The newest valid copy of any account, read now (a small file, read once at start-up).
    std::optional<MailboxSnapshot> readLatest() const;
    // Whether there is a copy of any account to read (without reading it).
    bool anyExists() const;
    // The account's copy, if there is a valid one.
    std::optional<MailboxSnapshot> read(const QString& email) const;

    // Makes the snapshot to write: called when the write is due, so that it holds what is shown
    // then; nothing is written when it gives nothing.
    using Builder = std::function<std::optional<MailboxSnapshot>()>;
    // Writes the snapshot of build after a short pause (a newer build given meanwhile replaces it).
    void schedule(Builder build);
    // Writes what is scheduled now and waits until every write has ended (for a closing program
    // and for tests).
    void flush();
    // Drops the scheduled write, waits for one that is running, and deletes every account's copy.
    void forgetAll();

    // The file's bytes for snapshot (pages beyond the size limit left out), and back. decode
    // answers nothing for anything but a whole, valid copy of the format version for expectEmail
    // (any account when empty).
    static QByteArray encode(const MailboxSnapshot& snapshot);
    static std::optional<MailboxSnapshot> decode(const QByteArray& bytes, const QString& expectEmail = {});

    // The pause between a snapshot and its write.
    void setDelay(std::chrono::milliseconds delay) { timer_.setInterval(delay); }

signals:
    // A write ended (ok false when it failed; the previous copy, if any, stays). From the worker
    // thread, delivered queued.
    void written(bool ok);

private:
    void writeScheduled();
    QString accountsFolder() const;
    // The copy file in each account's folder, unread.
    QFileInfoList copyFiles() const;

    QString root_;
    Builder scheduled_;
    QTimer timer_;
    std::unique_ptr<QThreadPool> writer_;
};

}  // namespace zilo::app
