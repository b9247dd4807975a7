// KeychainSecureStorage against a real Secret Service (gnome-keyring on a private D-Bus), and
// its behaviour when no Secret Service can be reached: an error, quickly, and nothing written
// anywhere else.

#include "await_task.h"
#include "core/platform/keychain_secure_storage.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTest>

using namespace zilo::platform;
using namespace Qt::StringLiterals;

namespace {

using zilo::test::awaitTask;


// Names of every file under dir whose contents include needle.
QStringList filesContaining(const QString& dir, const QByteArray& needle) {
    QStringList hits;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.size() < 10 * 1024 * 1024 && f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) {
            hits << f.fileName();
        }
    }
    return hits;
}

}  // namespace

class SecureStorageTest : public QObject {
    Q_OBJECT

private slots:
    void withSecretService() {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") &&
                     !qgetenv("DBUS_SESSION_BUS_ADDRESS").startsWith("disabled"),
                 "run with a private session bus and keyring (the KEYRING test option)");
        KeychainSecureStorage storage(u"ZILO Mail test"_s);
        const QString key = u"ziloid_session_v1"_s;
        const QString value = uR"({"access_token":"a.b.c","refresh_token":"r-1","name":"Zoë ✓"})"_s;

        QCOMPARE(awaitTask(storage.read(key)), std::nullopt);
        awaitTask(storage.write(key, value));
        QCOMPARE(awaitTask(storage.read(key)), std::optional<QString>(value));

        // The keyring keeps it encrypted: the text is in no file under the home folder.
        QCOMPARE(filesContaining(QDir::homePath(), "a.b.c\",\"refresh_token"), QStringList());

        // Another instance (another process start) sees the same entry.
        KeychainSecureStorage again(u"ZILO Mail test"_s);
        QCOMPARE(awaitTask(again.read(key)), std::optional<QString>(value));

        awaitTask(storage.write(key, u"replaced"_s));
        QCOMPARE(awaitTask(storage.read(key)), std::optional<QString>(u"replaced"_s));

        // Entries of other services and keys are separate.
        KeychainSecureStorage other(u"Another app"_s);
        QCOMPARE(awaitTask(other.read(key)), std::nullopt);
        QCOMPARE(awaitTask(storage.read(u"other_key"_s)), std::nullopt);

        awaitTask(storage.remove(key));
        QCOMPARE(awaitTask(storage.read(key)), std::nullopt);
        awaitTask(storage.remove(key));  // removing a missing entry succeeds
    }

    void withoutSecretService() {
        QVERIFY2(qgetenv("DBUS_SESSION_BUS_ADDRESS").startsWith("disabled"),
                 "run with DBUS_SESSION_BUS_ADDRESS=disabled:");
        KeychainSecureStorage storage(u"ZILO Mail test"_s, std::chrono::seconds(3));
        const QByteArray secret = "never-stored-in-the-clear-0451";

        QElapsedTimer timer;
        timer.start();
        QVERIFY_THROWS_EXCEPTION(SecureStorageError,
                                 awaitTask(storage.write(u"ziloid_session_v1"_s, QString::fromLatin1(secret))));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.read(u"ziloid_session_v1"_s)));
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.remove(u"ziloid_session_v1"_s)));
        // Each operation gives up by its time-out at the latest.
        QVERIFY2(timer.elapsed() < 3 * 3000 + 1000, qPrintable(QString::number(timer.elapsed())));

        // No plain-text fallback: the secret is in no file under the home or config folders.
        for (const QString& dir : {QDir::homePath(), qEnvironmentVariable("XDG_CONFIG_HOME"),
                                   qEnvironmentVariable("XDG_DATA_HOME")}) {
            if (dir.isEmpty() || !QDir(dir).exists()) continue;
            QCOMPARE(filesContaining(dir, secret), QStringList());
        }
    }
};

QTEST_GUILESS_MAIN(SecureStorageTest)
#include "tst_secure_storage.moc"
