#pragma once
// SecureStorage over qtkeychain: the Secret Service on Linux, the Credential Manager on Windows.
// There is no plain-text fallback: without a credential store every operation fails.

#include "core/platform/secure_storage.h"

#include <chrono>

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

private:
    QString service_;
    std::chrono::milliseconds timeout_;
};

}  // namespace zilo::platform
