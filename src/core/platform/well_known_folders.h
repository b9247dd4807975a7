#pragma once
// The user's well-known folders that the application writes to.

#include <QString>
#include <optional>

namespace zilo::platform {

class WellKnownFolders {
public:
    virtual ~WellKnownFolders() = default;
    // The Downloads folder, or nothing when the platform has none.
    virtual std::optional<QString> downloads() const = 0;
    // The application's documents folder (created on demand by whoever writes there).
    virtual QString applicationDocuments() const = 0;
};

class StandardWellKnownFolders final : public WellKnownFolders {
public:
    std::optional<QString> downloads() const override;
    QString applicationDocuments() const override;
};

class MemoryWellKnownFolders final : public WellKnownFolders {
public:
    std::optional<QString> downloads() const override { return downloadsPath; }
    QString applicationDocuments() const override { return documentsPath; }
    std::optional<QString> downloadsPath;
    QString documentsPath;
};

}  // namespace zilo::platform
