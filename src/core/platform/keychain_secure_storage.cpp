#include "core/platform/keychain_secure_storage.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <qt6keychain/keychain.h>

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

}  // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service, std::chrono::milliseconds timeout)
    : service_(std::move(service)), timeout_(timeout) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    co_await awaitJob(job, timeout_, "read");
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw SecureStorageError(describe(job, "read"));
    }
    co_return job->textData();
}

QCoro::Task<> KeychainSecureStorage::write(QString key, QString value) {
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
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    co_await awaitJob(job, timeout_, "remove");
    std::unique_ptr<QKeychain::DeletePasswordJob> owned(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw SecureStorageError(describe(job, "remove"));
    }
}

}  // namespace zilo::platform
