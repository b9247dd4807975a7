/*
 * Asks QStandardPaths for the user's folders and turns an empty answer into nullopt or a fallback.
 */
#include "core/platform/well_known_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace zilo::platform {

std::optional<QString> StandardWellKnownFolders::downloads() const {
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

QString StandardWellKnownFolders::applicationDocuments() const {
    QString base = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // An empty base would otherwise give a path relative to the working directory.
    if (base.isEmpty()) base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("ZILO Mail"));
}

}  // namespace zilo::platform
