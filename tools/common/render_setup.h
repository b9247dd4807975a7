#pragma once
// What the PNG-rendering tools share: offscreen software rendering with one pinned font family,
// so that pictures are the same on every machine, and a count of the warnings QML prints, which
// fails a run.

#include "core/design/tokens.h"

#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <cstdio>

namespace zilo::tools {

// Warnings that came from QML (a view that failed to load, a binding that threw).
inline int qmlWarnings = 0;

inline void countingMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::fprintf(stderr, "%s\n", qPrintable(message));
    const QByteArray category(context.category ? context.category : "");
    const bool fromQml = category.startsWith("qml") || category.startsWith("js") || message.contains(".qml");
    if (type != QtDebugMsg && type != QtInfoMsg && fromQml) ++qmlWarnings;
}

// Before the application object: offscreen (unless a platform is given) and software rendering.
inline void prepareRendering() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qInstallMessageHandler(countingMessageHandler);
}

// After the application object: every text in Noto Sans.
inline void pinFont() {
    design::setFontFamiliesOverride({QStringLiteral("Noto Sans")});
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans")));
}

// Runs the event loop for ms milliseconds.
inline void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Exit code of a run: 1, with the count on stderr, when QML warned.
inline int finish() {
    if (qmlWarnings > 0) {
        std::fprintf(stderr, "%d QML warnings\n", qmlWarnings);
        return 1;
    }
    return 0;
}

}  // namespace zilo::tools
