#pragma once
// Finds and loads the application module and resolves its entry points.

#include <QLibrary>
#include <QString>

class QQmlEngine;
class QQuickWindow;

using RegisterServiceFn = bool (*)(QQmlEngine*, const char*);
using AppStartFn = bool (*)(QQmlEngine*, QQuickWindow*, int, const char* const*);

struct AppModule {
    RegisterServiceFn registerService = nullptr;
    AppStartFn start = nullptr;
};

// The folder of the running executable (argv0 is the fallback where the system cannot tell).
QString executableDir(const char* argv0);
// The path of data/app.so beside the executable.
QString defaultModulePath(const char* argv0);

// Loads the module at path into library. On failure returns false with a one-line reason.
bool loadAppModule(QLibrary& library, const QString& path, AppModule* module, QString* error);
