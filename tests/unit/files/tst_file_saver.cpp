// Saving attachments: free names by numbering (report (1).pdf, names without a dot, dot-files),
// names from mail kept inside the folder (path parts, "..", control characters, reserved device
// names), exclusive creation so that saves of one name never share a file, the documents folder
// when there is no Downloads folder, and a folder that cannot be written.

#include "await_task.h"
#include "core/files/file_saver.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

using namespace zilo;
using namespace zilo::files;
using zilo::test::awaitTask;
using namespace Qt::StringLiterals;

namespace {

// Exercises file saving on a real disk, from choosing a free name up to the complete save in its
// direct and coroutine forms. Each test that writes does so in a temporary directory of its own,
// which is removed when the test ends, and the in-memory folders object points the saver there
// instead of at the user's folders. Files are read back through the helper below, so that contents
// are checked as well as names.
QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives a marker text, so it is not mistaken for an empty file in
    // a comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class FileSaverTest : public QObject {
    Q_OBJECT

private slots:
    void numbering_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("report.pdf") << u"report.pdf"_s
                                    << QStringList{u"report.pdf"_s, u"report (1).pdf"_s, u"report (2).pdf"_s};
        QTest::newRow("no dot") << u"README"_s << QStringList{u"README"_s, u"README (1)"_s, u"README (2)"_s};
        // The leading dot does not start an extension, so the number goes at the end of the name.
        QTest::newRow("dot-file") << u".bashrc"_s << QStringList{u".bashrc"_s, u".bashrc (1)"_s};
        // Only the part after the last dot counts as the extension, so the number lands between
        // "tar" and "gz".
        QTest::newRow("two dots") << u"a.tar.gz"_s << QStringList{u"a.tar.gz"_s, u"a.tar (1).gz"_s};
    }
    void numbering() {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QStringList got;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // The file comes back already open for writing. It is released at the end of each
            // pass, which closes it and flushes its bytes before the check below reads them.
            auto file = createUniqueFile(dir.path(), name);
            // Each file holds its own index, so the first one must still read "0" after the later
            // saves.
            file->write(QByteArray::number(i));
            got.append(QFileInfo(file->fileName()).fileName());
        }
        QCOMPARE(got, expected);
        // Nothing was overwritten.
        QCOMPARE(readAll(dir.filePath(expected.first())), QByteArray("0"));
    }

    void safeNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << u"report.pdf"_s << u"report.pdf"_s;
        QTest::newRow("folders") << u"a/b/report.pdf"_s << u"report.pdf"_s;
        QTest::newRow("absolute") << u"/etc/passwd"_s << u"passwd"_s;
        // Backslashes separate folders on every platform, not just on Windows, since the name
        // comes from the sender's system.
        QTest::newRow("backslashes") << u"C:\\Windows\\evil.exe"_s << u"evil.exe"_s;
        QTest::newRow("up and out") << u"../../.ssh/authorized_keys"_s << u"authorized_keys"_s;
        QTest::newRow("dot-dot") << u".."_s << u"attachment"_s;
        QTest::newRow("dot") << u"."_s << u"attachment"_s;
        // Nothing is left after the last slash, so the fallback name is used.
        QTest::newRow("trailing slash") << u"dir/"_s << u"attachment"_s;
        QTest::newRow("empty") << u""_s << u"attachment"_s;
        // The literal operator receives the length, so the zero character in the middle does not
        // cut the name short. Each control character becomes one underscore.
        QTest::newRow("control characters") << u"a\nb\tc\u0000d.txt"_s << u"a_b_c_d.txt"_s;
        // U+202E makes the text after it display from right to left, so this name would look as if
        // it ended in "exe.pdf" while really being an .exe.
        QTest::newRow("direction override") << u"invoice\u202Efdp.exe"_s << u"invoice_fdp.exe"_s;
        // Windows reserves such names even with an extension, so the underscore goes in front of
        // the stem.
        QTest::newRow("reserved device") << u"CON.txt"_s << u"_CON.txt"_s;
        QTest::newRow("reserved lower case") << u"lpt1"_s << u"_lpt1"_s;
        QTest::newRow("colon and star") << u"a:b*c?.txt"_s << u"a_b_c_.txt"_s;
        QTest::newRow("trailing dots") << u"report.pdf. . "_s << u"report.pdf"_s;
        QTest::newRow("dot-file kept") << u".profile"_s << u".profile"_s;
    }
    void safeNames() {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(safeFileName(name), safe);
    }

    void longNamesKeepTheirExtension() {
        // 304 bytes go in and at most 200 may come out, counted in UTF-8 rather than in
        // characters. The cut has to come out of the stem so that ".pdf" survives.
        const QString safe = safeFileName(QString(300, u'x') + u".pdf"_s);
        QVERIFY(safe.toUtf8().size() <= 200);
        QVERIFY(safe.endsWith(u".pdf"_s));
    }

    void savesIntoDownloadsOnly() {
        QTemporaryDir root;
        platform::MemoryWellKnownFolders folders;
        // Only the root exists at this point, so the first save also has to create the Downloads
        // folder.
        folders.downloadsPath = root.filePath(u"Downloads"_s);
        folders.documentsPath = root.filePath(u"Documents"_s);
        const SavedFile first = saveFileNow(folders, u"../../report.pdf"_s, "one");
        // The first name was reduced to "report.pdf" before the search for a free name, so this
        // one collides with it and is numbered.
        const SavedFile second = saveFileNow(folders, u"report.pdf"_s, "two");
        QCOMPARE(first.name, u"report.pdf"_s);
        QCOMPARE(second.name, u"report (1).pdf"_s);
        QCOMPARE(QFileInfo(first.path).absolutePath(), QDir(root.filePath(u"Downloads"_s)).absolutePath());
        QCOMPARE(readAll(first.path), QByteArray("one"));
        QCOMPARE(readAll(second.path), QByteArray("two"));
        // Nothing may land next to the Downloads folder, where a name with ".." could have led.
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{});
        // The coroutine form answers the same way.
        const SavedFile third = awaitTask(saveFile(std::make_shared<platform::MemoryWellKnownFolders>(folders),
                                                   u"report.pdf"_s, "three"));
        // The copied folders object has the same paths, so the numbering goes on from the two
        // files already there.
        QCOMPARE(third.name, u"report (2).pdf"_s);
    }

    void documentsWithoutDownloads() {
        QTemporaryDir root;
        platform::MemoryWellKnownFolders folders;
        // The downloads path is left unset, which is what sends the save to the documents folder.
        folders.documentsPath = root.filePath(u"Documents"_s);
        const SavedFile saved = saveFileNow(folders, u"notes.txt"_s, "x");
        QCOMPARE(QFileInfo(saved.path).absolutePath(), QDir(folders.documentsPath).absolutePath());
    }

    // Many saves of one name, as several cards and a "Download all" can run at once: every file
    // gets a name of its own and its own bytes.
    void exclusiveCreation() {
        QTemporaryDir dir;
        // The files stay open through the loop, so each new name has to be told apart from files
        // that are still in use.
        std::vector<std::unique_ptr<QFile>> open;
        QSet<QString> names;
        for (int i = 0; i < 20; ++i) {
            open.push_back(createUniqueFile(dir.path(), u"photo.jpg"_s));
            names.insert(open.back()->fileName());
        }
        // The 20 names are photo.jpg and photo (1).jpg to photo (19).jpg, which makes 20 the next
        // free number.
        QCOMPARE(names.size(), 20);
        // A file that appears under the next free name between two saves is skipped, not reused.
        QFile squatter(dir.filePath(u"photo (20).jpg"_s));
        QVERIFY(squatter.open(QIODevice::WriteOnly));
        squatter.write("keep");
        squatter.close();
        auto next = createUniqueFile(dir.path(), u"photo.jpg"_s);
        QCOMPARE(QFileInfo(next->fileName()).fileName(), u"photo (21).jpg"_s);
        QCOMPARE(readAll(squatter.fileName()), QByteArray("keep"));
    }

    void unwritableFolder() {
        QTemporaryDir root;
        QFile blocker(root.filePath(u"Downloads"_s));  // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        platform::MemoryWellKnownFolders folders;
        folders.downloadsPath = blocker.fileName();
        // The folder cannot be created where a file already has its name. The failure must reach
        // the caller as an exception, not as a SavedFile that points nowhere.
        QVERIFY_THROWS_EXCEPTION(FileSaveError, saveFileNow(folders, u"a.txt"_s, "x"));
    }

    void reveal() {
        platform::MemoryUrlOpener opener;
        // The path need not exist, because the opener only records what it is given. The blank in
        // the name checks that the path is turned into a proper file URL.
        revealFile(opener, SavedFile{u"a b.pdf"_s, u"/tmp/x/a b.pdf"_s});
        QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(u"/tmp/x/a b.pdf"_s)});
    }
};

QTEST_GUILESS_MAIN(FileSaverTest)
#include "tst_file_saver.moc"
