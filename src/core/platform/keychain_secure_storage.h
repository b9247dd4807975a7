#pragma once
// SecureStorage over qtkeychain: the Secret Service on Linux, the Credential Manager on Windows.
// There is no plain-text fallback: without a credential store every operation fails.

#include "core/platform/secure_storage.h"

#include <chrono>
#include <memory>

namespace zilo::platform {

class KeychainSecureStorage final : public SecureStorage {
public:
    // service: the name the entries are filed under. timeout: how long one operation may take
    // before it is reported as failed (a locked keyring may otherwise wait for a prompt forever).
    explicit KeychainSecureStorage(QString service = QStringLiteral("ZILO Mail"),
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
    // Reads key on a thread of its own, with its own event loop: the keyring's round trips (a
    // session with the Secret Service, the search, the secret) then go on while the window's
    // thread builds the first screen, instead of each waiting for that thread's next turn.
    void prefetch(QString key) override;

    ~KeychainSecureStorage() override;

private:
    struct Prefetch;
    // A write or remove makes a read started ahead out of date.
    void dropPrefetch();
    QString service_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<Prefetch> prefetch_;
};

}  // namespace zilo::platform
