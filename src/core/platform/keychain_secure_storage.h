#pragma once
// SecureStorage over qtkeychain: the Secret Service on Linux, the Credential Manager on Windows.
// There is no plain-text fallback: without a credential store every operation fails.

#include "core/platform/secure_storage.h"

#include <QFuture>
#include <chrono>
#include <memory>
#include <optional>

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
    // Looks the entry up directly in the Secret Service on a worker thread (see
    // secret_service_lookup.h). The next read of key takes its answer when it found the entry or
    // found none; any other outcome, and any read after a write or removal of key, asks the
    // keychain library as usual.
    void readAhead(QString key) override;

    // Whether the last read was answered by a read ahead (for the tests).
    bool lastReadWasAhead() const { return lastReadWasAhead_; }

private:
    struct Ahead;
    void forgetAhead(const QString& key);
    QString service_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<Ahead> ahead_;
    bool lastReadWasAhead_ = false;
};

}  // namespace zilo::platform
