// Saving into a Downloads folder that cannot take the file: a small file system of its own (a
// size-limited tmpfs, mounted in a private mount namespace, so nothing outside this process sees
// it) that is full, nearly full or read-only. The save fails with a text that says why, no
// partial file is left behind, what was there stays, and a save that fits still works.
// Mounting needs root (CI runs as root); elsewhere the test is skipped and says so.

#include "core/files/file_saver.h"
#include "core/platform/well_known_folders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zilo;
using files::FileSaveError;

class FileSaverFullDiskTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString mounted_;

    // A fresh 64 KiB file system at <root>/Downloads-<n>, mounted with options.
    QString mountSmallFolder(const QByteArray& options) {
        static int serial = 0;
        const QString path = root_.filePath(u"Downloads-%1"_s.arg(++serial));
        if (!QDir().mkpath(path)) return {};
        if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) != 0) {
            qWarning("mount: %s", std::strerror(errno));
            return {};
        }
        mounted_ = path;
        return path;
    }

    static QStringList filesIn(const QString& folder) {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    static QString saveError(const QString& folder, const QString& name, const QByteArray& bytes) {
        platform::MemoryWellKnownFolders folders;
        folders.downloadsPath = folder;
        try {
            files::saveFileNow(folders, name, bytes);
        } catch (const FileSaveError& e) {
            return QString::fromStdString(e.what());
        }
        return {};
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system in a private mount namespace (CI runs as root)");
        if (::unshare(CLONE_NEWNS) != 0)
            QSKIP(qPrintable(u"no private mount namespace here: %1"_s.arg(QString::fromLocal8Bit(std::strerror(errno)))));
        // Mounts made from now on stay in this process's namespace.
        QVERIFY2(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, std::strerror(errno));
        QVERIFY(root_.isValid());
    }

    void cleanup() {
        if (!mounted_.isEmpty()) ::umount2(QFile::encodeName(mounted_).constData(), MNT_DETACH);
        mounted_.clear();
    }

    void folderThatCannotTakeTheFile_data() {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<int>("alreadyThere");  // bytes of a file saved before
        QTest::addColumn<int>("size");           // bytes of the file to save
        QTest::addColumn<QString>("expected");  // the start of the text, or "" when it is saved
        QTest::newRow("larger than the whole folder") << QByteArray("size=64k") << 0 << 200'000
            << u"There is not enough free space in the Downloads folder to save report.pdf."_s;
        QTest::newRow("larger than what is left") << QByteArray("size=64k") << 40'000 << 30'000
            << u"There is not enough free space in the Downloads folder to save report.pdf."_s;
        QTest::newRow("fits what is left") << QByteArray("size=64k") << 40'000 << 8'000 << QString();
        QTest::newRow("read-only") << QByteArray("size=64k,ro") << 0 << 10
            << u"The Downloads folder is read-only, so report.pdf was not saved."_s;
    }

    void folderThatCannotTakeTheFile() {
        QFETCH(QByteArray, options);
        QFETCH(int, alreadyThere);
        QFETCH(int, size);
        QFETCH(QString, expected);
        const bool readOnly = options.contains(",ro");
        const QString folder = mountSmallFolder(readOnly ? options.replace(",ro", "") : options);
        QVERIFY(!folder.isEmpty());
        const QByteArray before(alreadyThere, 'k');
        if (alreadyThere > 0) QCOMPARE(saveError(folder, u"earlier.bin"_s, before), QString());
        if (readOnly) {
            QVERIFY2(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0,
                     std::strerror(errno));
        }
        const QStringList filesBefore = filesIn(folder);

        const QByteArray bytes(size, 'x');
        QCOMPARE(saveError(folder, u"report.pdf"_s, bytes), expected);
        if (!expected.isEmpty()) {
            // Nothing half-written is left, and the earlier file is whole.
            QCOMPARE(filesIn(folder), filesBefore);
        } else {
            QFile saved(QDir(folder).filePath(u"report.pdf"_s));
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QCOMPARE(saved.readAll(), bytes);
        }
        if (alreadyThere > 0) {
            QFile earlier(QDir(folder).filePath(u"earlier.bin"_s));
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), before);
        }
        // A save that fits still works once the folder takes files again.
        if (readOnly) {
            QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT, nullptr) == 0);
        }
        QCOMPARE(saveError(folder, u"small.txt"_s, QByteArray(1000, 's')), QString());
        QVERIFY(filesIn(folder).contains(u"small.txt"_s));
    }
};

QTEST_GUILESS_MAIN(FileSaverFullDiskTest)
#include "tst_file_saver_full_disk.moc"
