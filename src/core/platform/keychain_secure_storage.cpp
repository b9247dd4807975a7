#include "core/platform/keychain_secure_storage.h"

#include "core/platform/secret_service_lookup.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <qt6keychain/keychain.h>

#ifdef ZILO_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#endif

namespace zilo::platform {

namespace {

// Runs a started keychain job to its end or until the time-out. A job that times out is left
// to finish on its own and deletes itself then; its late answer is ignored.
QCoro::Task<QKeychain::Job*> awaitJob(QKeychain::Job* job, std::chrono::milliseconds timeout,
                                      const char* what) {
    job->setAutoDelete(false);
    QPointer<QKeychain::Job> guard(job);
    // Listen before starting: a job may finish (with an error) inside start() itself.
    auto pending = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    auto finished = co_await std::move(pending);
    if (!finished) {
        if (guard) {
            QObject::connect(guard, &QKeychain::Job::finished, guard, &QObject::deleteLater);
        }
        throw SecureStorageError(std::string("secure storage did not answer in time (") + what + ")");
    }
    co_return job;
}

std::string describe(const QKeychain::Job* job, const char* what) {
    return std::string("secure storage ") + what + " failed: " + job->errorString().toStdString();
}

// Whether the Secret Service holds the entry in a locked collection. A lookup of a locked entry
// whose unlock prompt cannot be shown (or is dismissed) answers as if there were no entry; asked
// directly, the service lists it among its locked items, so a locked keyring is not taken for an
// empty one. False wherever that cannot be asked.
QCoro::Task<bool> lockedEntryExists(QString service, QString key, std::chrono::milliseconds timeout) {
#ifdef ZILO_HAVE_DBUS
    static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
    Q_UNUSED(registered);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("SearchItems"));
    call << QVariant::fromValue(keychainEntryAttributes(service, key));
    QDBusPendingCallWatcher watcher(bus.asyncCall(call, int(timeout.count())));
    if (!watcher.isFinished()) co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
    co_return reply.isValid() && !reply.argumentAt<1>().isEmpty();
#else
    Q_UNUSED(service);
    Q_UNUSED(key);
    Q_UNUSED(timeout);
    co_return false;
#endif
}

}  // namespace

struct KeychainSecureStorage::Ahead {
    QString key;
    QFuture<SecretLookup> answer;
    // Set when key is written or removed after the read ahead started: its answer is stale.
    bool stale = false;
};

KeychainSecureStorage::KeychainSecureStorage(QString service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

void KeychainSecureStorage::forgetAhead(const QString& key) {
    if (!ahead_ || ahead_->key != key) return;
    ahead_->stale = true;
    ahead_.reset();
}

void KeychainSecureStorage::readAhead(QString key) {
    if (!secretLookupSupported()) return;
    prepareSecretLookup();
    auto promise = std::make_shared<QPromise<SecretLookup>>();
    promise->start();
    ahead_ = std::make_shared<Ahead>(Ahead{key, promise->future()});
    QThreadPool::globalInstance()->start([promise, service = service_, key, timeout = timeout_] {
        promise->addResult(secretServiceLookup(service, key, timeout));
        promise->finish();
    });
}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    lastReadWasAhead_ = false;
    if (ahead_ && ahead_->key == key) {
        // The first read of the key takes the read ahead; later reads ask the keyring again.
        const std::shared_ptr<Ahead> ahead = ahead_;
        const SecretLookup answer = co_await ahead->answer;
        if (ahead_ == ahead) ahead_.reset();
        if (!ahead->stale && answer.outcome != SecretLookup::Outcome::Unknown) {
            lastReadWasAhead_ = true;
            if (answer.outcome == SecretLookup::Outcome::Absent) co_return std::nullopt;
            co_return answer.text;
        }
    }
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    co_await awaitJob(job, timeout_, "read");
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    if (job->error() == QKeychain::EntryNotFound) {
        if (co_await lockedEntryExists(service_, key, timeout_)) throw SecureStorageError("secure storage is locked");
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw SecureStorageError(describe(job, "read"));
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value) {
    forgetAhead(key);
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    co_await awaitJob(job, timeout_, "write");
    std::unique_ptr<QKeychain::WritePasswordJob> owned(job);
    if (job->error() != QKeychain::NoError) {
        throw SecureStorageError(describe(job, "write"));
    }
}

QCoro::Task<> KeychainSecureStorage::remove(QString key) {
    forgetAhead(key);
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    co_await awaitJob(job, timeout_, "remove");
    std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw SecureStorageError(describe(job, "remove"));
    }
}

}  // namespace zilo::platform
