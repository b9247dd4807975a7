/*
 * Turns mail files on disk into stored messages. importPath looks at the path to tell a Maildir, a
 * tree of .eml files, an mbox and a single message apart, then feeds raw bytes to addOne, which
 * parses, drops duplicates and counts the outcome. An mbox is first cut into messages by
 * importMbox. The whole import runs inside one store transaction, and one ImportResult collects
 * the counts.
 */
#include "importer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace devserver {

namespace {

const qint64 kMaxMessageBytes = 64LL * 1024 * 1024;

// Gives the first header of that name, matched without regard to case, or an empty array. The
// search stops at the first blank line, so body text cannot pass for a header. Folded continuation
// lines are not joined.
QByteArray headerValue(const QByteArray &raw, const QByteArray &name) {
    const qsizetype end = raw.indexOf("\n\n") >= 0 ? raw.indexOf("\n\n") : raw.indexOf("\r\n\r\n");
    const QByteArray head = end >= 0 ? raw.left(end) : raw;
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

bool addOne(Store &store, const Folder &folder, const QByteArray &raw, Flags flags, ImportResult &result) {
    ParsedMessage parsed;
    // The empty test also catches unreadable or oversized files, because readFile returns no bytes
    // for them, so they count as skipped.
    if (raw.trimmed().isEmpty() || raw.size() > kMaxMessageBytes || !parseMessage(raw, parsed)) {
        ++result.skipped;
        return false;
    }
    if (store.hasMessageId(folder.id, parsed.messageId)) {  // imported before: importing again adds nothing
        ++result.skipped;
        return false;
    }
    store.addMessage(folder, raw, parsed, flags);
    ++result.imported;
    return true;
}

void importMbox(Store &store, const Folder &folder, const QByteArray &data, ImportResult &result) {
    QList<QByteArray> current;
    auto flush = [&] {
        if (current.isEmpty())
            return;
        QByteArray raw = current.join('\n');
        current.clear();
        const QByteArray status = headerValue(raw, "Status");
        const QByteArray xstatus = headerValue(raw, "X-Status");
        Flags f;
        f.seen = status.contains('R');
        f.flagged = xstatus.contains('F');
        f.answered = xstatus.contains('A');
        f.draft = xstatus.contains('T');
        addOne(store, folder, raw, f, result);
    };
    const QList<QByteArray> lines = data.split('\n');
    // Starts true so that a "From " line at the very top counts as a separator.
    bool previousBlank = true;
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A "From " line straight after text stays in the body; only one after a blank line starts
        // a new message.
        if (line.startsWith("From ") && previousBlank) {
            flush();
            previousBlank = false;
            continue;  // the separator line is not part of the message
        }
        // Undo the ">From " quoting of mboxrd files.
        qsizetype i = 0;
        while (i < line.size() && line[i] == '>')
            ++i;
        // One '>' is removed per line, so ">>From x" becomes ">From x".
        if (i > 0 && line.mid(i).startsWith("From "))
            line.remove(0, 1);
        current.append(line);
        previousBlank = line.isEmpty();
    }
    // No separator follows the last message, so it is stored here.
    flush();
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    // The cap is 16 times the message limit, 1 GiB, since an mbox holds many messages.
    if (f.size() > kMaxMessageBytes * 16 || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

}  // namespace

ImportResult importPath(Store &store, const Folder &folder, const QString &path) {
    ImportResult result;
    const QFileInfo info(path);
    store.db().transaction([&] {
        if (info.isDir()) {
            const QDir dir(path);
            if (dir.exists(QStringLiteral("cur")) || dir.exists(QStringLiteral("new"))) {
                for (const QString &sub : {QStringLiteral("new"), QStringLiteral("cur")}) {
                    const QDir d(dir.filePath(sub));
                    for (const QFileInfo &file : d.entryInfoList(QDir::Files, QDir::Name)) {
                        Flags f;
                        const QString name = file.fileName();
                        // For "17.host:2,FS" the letters are "FS": flagged and seen.
                        const qsizetype at = name.indexOf(QStringLiteral(":2,"));
                        if (at >= 0) {
                            const QString letters = name.mid(at + 3);
                            f.seen = letters.contains(u'S');
                            f.flagged = letters.contains(u'F');
                            f.answered = letters.contains(u'R');
                            f.draft = letters.contains(u'D');
                            if (letters.contains(u'T'))  // marked for deletion
                                continue;
                        }
                        addOne(store, folder, readFile(file.filePath()), f, result);
                    }
                }
            } else {
                QDirIterator it(path, {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
                QStringList found;
                while (it.hasNext())
                    found << it.next();
                // Directory iteration has no fixed order; sorting makes the order of adding
                // repeatable.
                found.sort();
                for (const QString &file : found)
                    addOne(store, folder, readFile(file), Flags{true, false, false, false}, result);
            }
            return;
        }
        const QByteArray data = readFile(path);
        if (data.startsWith("From "))
            importMbox(store, folder, data, result);
        else
            addOne(store, folder, data, Flags{true, false, false, false}, result);
    });
    return result;
}

}  // namespace devserver
