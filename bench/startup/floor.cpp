// The floor of start-up on this machine: the smallest Qt Quick program (a QQuickView showing one
// rectangle from a QML text, the same libraries loaded as zilo_mail's host before main, the same
// window size and backend choice), timed from process start to its first presented frame. What
// zilo_mail adds on top of this is the application's own start-up.
//
//   ZILO_LAUNCH_EPOCH_NS=$(date +%s%N) build/bench/zilo_bench_floor
// prints "first frame after launch X ms (processor Y ms)" and exits.

#include "scene_graph_backend.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <ctime>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    zilo::host::applySceneGraphBackend();
    QQuickView view;
    view.setGeometry(10, 10, 1280, 720);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nRectangle { color: \"#F7F8FA\"; Rectangle { anchors.centerIn: parent; "
                      "width: 24; height: 24; radius: 12; color: \"#0F77FF\" } }",
                      QUrl(QStringLiteral("qrc:/floor.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) return 1;
    root->setParentItem(view.contentItem());
    root->setSize(QSizeF(1280, 720));
    bool ok = false;
    const qint64 launch = qgetenv("ZILO_LAUNCH_EPOCH_NS").toLongLong(&ok);
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        if (ok) {
            std::fprintf(stderr, "first frame after launch %.1f ms (processor %.1f ms)\n", (now - launch) / 1e6,
                         cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
        }
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    }, Qt::SingleShotConnection);
    view.show();
    return app.exec();
}
