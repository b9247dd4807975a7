/*
 * Saves bytes under a cleaned, unused name in the Downloads folder, or in the documents folder if
 * there is none. saveFileNow() does the work in order: choose and create the folder, clean the
 * name, create a new file, write it and force it to disk. A failure is reported as a FileSaveError
 * with a readable text, and a partly written file is removed first.
 */
#include "core/files/file_saver.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>
#include <limits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

using namespace Qt::StringLiterals;

namespace zilo::files {

namespace {

// The text for a folder that would not take a new file, or would not take all of its bytes.
QString cannotSaveText(const QString& folder, const QString& name, qint64 needed, const QString& detail) {
    // The causes are tested in turn and the system's own message is the last resort. A needed size
    // of 0 skips the free space test, as when the file could not even be created.
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.isReadOnly())
        return u"The Downloads folder is read-only, so %1 was not saved."_s.arg(name);
    if (!QFileInfo(folder).isWritable())
        return u"The Downloads folder cannot be written to, so %1 was not saved."_s.arg(name);
    if (storage.isValid() && needed > 0 && storage.bytesAvailable() < needed)
        return u"There is not enough free space in the Downloads folder to save %1."_s.arg(name);
    // Passing both values in one arg() call keeps a "%2" inside the file name from being replaced
    // by the detail.
    return u"Could not save %1: %2"_s.arg(name, detail);
}

// The stem ends at the first dot, so "nul.tar.gz" is reserved too. "COM1" matches, but "COM10"
// does not, because the stem must have four characters.
bool isReservedDeviceName(const QString& name) {
    // Windows reserves these names in every folder, with or without an extension.
    const QString stem = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList fixed{u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s, u"CONIN$"_s, u"CONOUT$"_s};
    if (fixed.contains(stem)) return true;
    if (stem.size() == 4 && (stem.startsWith(u"COM"_s) || stem.startsWith(u"LPT"_s))) {
        const QChar d = stem.at(3);
        return d >= u'0' && d <= u'9';
    }
    return false;
}

}  // namespace

QString safeFileName(const QString& name) {
    // Both separators count on every platform. With neither present the result is -1 and mid(0)
    // keeps the whole name.
    const qsizetype cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    QString last = name.mid(cut + 1);
    QString out;
    out.reserve(last.size());
    for (const QChar c : std::as_const(last)) {
        const char16_t u = c.unicode();
        // The format category includes invisible direction marks, which can make a name display in
        // a different order from its real one.
        const bool control = u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0) || c.category() == QChar::Other_Format;
        const bool forbidden = QStringView(u"<>:\"|?*").contains(c);
        out.append(control || forbidden ? u'_' : c);
    }
    // Windows drops trailing dots and blanks, which would make "a.txt." and "a.txt" one file.
    while (!out.isEmpty() && (out.endsWith(u'.') || out.endsWith(u' '))) out.chop(1);
    // Also reached by "..", whose dots were all chopped, and by a name ending in a separator.
    if (out.isEmpty()) return u"attachment"_s;
    if (isReservedDeviceName(out)) out.prepend(u'_');
    // Keep the name within what common file systems take (255 bytes of UTF-8), the extension kept.
    while (out.toUtf8().size() > 200) {
        const qsizetype dot = out.lastIndexOf(u'.');
        // An extension of up to 16 characters, dot included, is kept by removing the character
        // before the dot; otherwise the name shrinks from its end. 300 letters plus ".pdf" become
        // 196 letters plus ".pdf". Stopping at 200 bytes leaves room for a number added later.
        const qsizetype keep = dot > 0 && out.size() - dot <= 16 ? dot : out.size();
        out.remove(keep - 1, 1);
    }
    return out;
}

QString numberedName(const QString& name, int n) {
    if (n == 0) return name;
    // Only the last dot counts, and a leading one does not: "a.tar.gz" with 1 gives "a.tar
    // (1).gz", and ".profile" gives ".profile (1)".
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    return base + u" ("_s + QString::number(n) + u")"_s + extension;
}

std::unique_ptr<QFile> createUniqueFile(const QString& folder, const QString& name) {
    const QDir dir(folder);
    for (int n = 0;; ++n) {
        auto file = std::make_unique<QFile>(dir.filePath(numberedName(name, n)));
        // NewOnly checks and creates in one step, so two saves cannot claim the same name. The
        // file is returned open. The symlink test below matters because exists() follows links and
        // reports a dangling one as missing, although its name is taken.
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) return file;
        // NewOnly fails for an existing file; any other failure ends the search.
        if (!QFileInfo::exists(file->fileName()) && !QFileInfo(file->fileName()).isSymLink()) {
            throw FileSaveError(cannotSaveText(folder, name, 0, file->errorString()).toStdString());
        }
        if (n == std::numeric_limits<int>::max()) throw FileSaveError("Could not find a free file name.");
    }
}

// May return an empty string, which saveFileNow() rejects.
QString saveFolder(const platform::WellKnownFolders& folders) {
    if (auto downloads = folders.downloads(); downloads && !downloads->isEmpty()) return *downloads;
    return folders.applicationDocuments();
}

SavedFile saveFileNow(const platform::WellKnownFolders& folders, const QString& name, const QByteArray& bytes) {
    const QString folder = saveFolder(folders);
    if (folder.isEmpty() || !QDir().mkpath(folder)) throw FileSaveError("Could not open the Downloads folder.");
    std::unique_ptr<QFile> file = createUniqueFile(folder, safeFileName(name));
    // A short write counts as failure. flush() must come before the sync below, which only covers
    // data already handed to the system.
    bool ok = file->write(bytes) == bytes.size() && file->flush();
#ifdef Q_OS_UNIX
    ok = ok && ::fsync(file->handle()) == 0;
#elif defined(Q_OS_WIN)
    ok = ok && ::_commit(file->handle()) == 0;
#endif
    // Read before close(), which resets the error.
    const QString error = file->errorString();
    file->close();
    if (!ok) {
        // Nothing half-written stays behind; the space it took is free again for the check below.
        file->remove();
        throw FileSaveError(cannotSaveText(folder, QFileInfo(file->fileName()).fileName(), bytes.size(), error).toStdString());
    }
    // The name is taken from the file actually created, so it may be "report (1).pdf" where
    // "report.pdf" was asked for.
    const QString path = QFileInfo(file->fileName()).absoluteFilePath();
    return SavedFile{QFileInfo(path).fileName(), path};
}

// Nothing is awaited, so the write blocks the thread running the coroutine. The parameters are
// taken by value so that the coroutine owns them.
QCoro::Task<SavedFile> saveFile(std::shared_ptr<platform::WellKnownFolders> folders, QString name, QByteArray bytes) {
    SavedFile saved = saveFileNow(*folders, name, bytes);
    co_return saved;
}

void revealFile(platform::UrlOpener& opener, const SavedFile& file) {
    opener.open(QUrl::fromLocalFile(file.path));
}

}  // namespace zilo::files
