// KeychainSecureStorage against a real Secret Service (gnome-keyring on a private D-Bus), and
// its behaviour when no Secret Service can be reached: an error, quickly, and nothing written
// anywhere else.

#include "await_task.h"
#include "core/platform/keychain_secure_storage.h"
#include "core/platform/secret_service_lookup.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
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

    // The read ahead finds what the keychain library wrote, straight from the Secret Service
    // over an encrypted session, and answers only what it is sure of.
    void readAheadWithSecretService() {
        prepareSecretLookup();
        const QString service = u"ZILO Mail read ahead"_s;
        const QString key = u"ziloid_session_v1"_s;
        const QString value = uR"({"access_token":"x.y.z","refresh_token":"r-2","name":"Zoë ✓ 日本"})"_s;
        KeychainSecureStorage storage(service);
        awaitTask(storage.write(key, value));
        awaitTask(storage.write(u"other_key"_s, u"other value"_s));

        using Outcome = SecretLookup::Outcome;
        const struct {
            const char* name;
            QString service, key;
            Outcome outcome;
            QString text;
        } cases[] = {
            {"the stored entry", service, key, Outcome::Found, value},
            {"another key of the service", service, u"other_key"_s, Outcome::Found, u"other value"_s},
            {"a key never stored", service, u"missing"_s, Outcome::Absent, {}},
            {"the key under another service", u"Another app"_s, key, Outcome::Absent, {}},
        };
        for (const auto& c : cases) {
            const SecretLookup got = secretServiceLookup(c.service, c.key, std::chrono::seconds(5));
            QVERIFY2(got.outcome == c.outcome, c.name);
            QCOMPARE(got.text, c.text);
        }
        // Every look-up finds it: one session in 256 agrees on a secret that starts with a zero
        // byte and is given up, and another takes its place. (Without that, 400 look-ups all
        // find it about one time in five.)
        for (int i = 0; i < 400; ++i) {
            const SecretLookup got = secretServiceLookup(service, key, std::chrono::seconds(5));
            QVERIFY2(got.outcome == Outcome::Found, qPrintable(QString::number(i)));
        }

        // Through the storage: the first read takes the read ahead, the next asks the keychain.
        KeychainSecureStorage ahead(service);
        ahead.readAhead(key);
        QCOMPARE(awaitTask(ahead.read(key)), std::optional<QString>(value));
        QVERIFY(ahead.lastReadWasAhead());
        QCOMPARE(awaitTask(ahead.read(key)), std::optional<QString>(value));
        QVERIFY(!ahead.lastReadWasAhead());

        // A write after the read ahead started wins over its (older) answer; so does a removal.
        ahead.readAhead(key);
        awaitTask(ahead.write(key, u"newer"_s));
        QCOMPARE(awaitTask(ahead.read(key)), std::optional<QString>(u"newer"_s));
        QVERIFY(!ahead.lastReadWasAhead());
        ahead.readAhead(key);
        awaitTask(ahead.remove(key));
        QCOMPARE(awaitTask(ahead.read(key)), std::nullopt);
        QVERIFY(!ahead.lastReadWasAhead());

        // No entry at all is a definite answer too.
        ahead.readAhead(key);
        QCOMPARE(awaitTask(ahead.read(key)), std::nullopt);
        QVERIFY(ahead.lastReadWasAhead());

        // A locked keyring is left to the keychain library (and its unlock prompt): the read
        // ahead does not answer. Last, since nothing here can unlock it again.
        awaitTask(storage.write(key, value));
        QDBusMessage lock = QDBusMessage::createMethodCall(
            u"org.freedesktop.secrets"_s, u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service"_s,
            u"Lock"_s);
        lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(u"/org/freedesktop/secrets/aliases/default"_s)});
        const QDBusMessage locked = QDBusConnection::sessionBus().call(lock);
        QCOMPARE(locked.type(), QDBusMessage::ReplyMessage);
        const SecretLookup whileLocked = secretServiceLookup(service, key, std::chrono::seconds(5));
        QVERIFY(whileLocked.outcome == Outcome::Unknown);
        QCOMPARE(whileLocked.text, QString());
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
        // The read ahead has nothing to say; the read after it fails as any read does.
        storage.readAhead(u"ziloid_session_v1"_s);
        QVERIFY_THROWS_EXCEPTION(SecureStorageError, awaitTask(storage.read(u"ziloid_session_v1"_s)));
        QVERIFY(!storage.lastReadWasAhead());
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
