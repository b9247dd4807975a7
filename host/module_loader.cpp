/*
 * Locates the application module relative to the executable, loads it and fills AppModule with its
 * two entry points, reporting the first step that fails.
 */
#include "module_loader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString executableDir(const char* argv0) {
#if defined(Q_OS_LINUX)
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // Resolves the link and drops the file name: /opt/zilo/zilo-mail gives /opt/zilo, whatever the
    // current directory is.
    if (self.exists()) return self.canonicalFilePath().section(u'/', 0, -2);
#endif
    return QFileInfo(QString::fromLocal8Bit(argv0)).absolutePath();
}

QString defaultModulePath(const char* argv0) {
    return QDir(executableDir(argv0)).filePath(QStringLiteral("data/app.so"));
}

bool loadAppModule(QLibrary& library, const QString& path, AppModule* module, QString* error) {
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("the application module %1 does not exist").arg(path);
        return false;
    }
    library.setFileName(path);
    if (!library.load()) {
        *error = QStringLiteral("cannot load the application module %1: %2").arg(path, library.errorString());
        return false;
    }
    // A missing symbol resolves to null, which is checked below. The casts are unchecked: the
    // function types must match what the module exports.
    module->registerService =
        reinterpret_cast<RegisterServiceFn>(library.resolve("zilo_register_platform_service"));
    module->start = reinterpret_cast<AppStartFn>(library.resolve("zilo_app_start"));
    if (!module->registerService || !module->start) {
        *error = QStringLiteral("the application module %1 lacks its entry points").arg(path);
        return false;
    }
    return true;
}
