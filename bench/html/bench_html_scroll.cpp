// Resident memory while a very tall message is scrolled in an HtmlView: the view sits in a window
// (offscreen, software rendering), the viewport moves from the top to the bottom in steps of 300
// pixels, and after each step a frame is drawn. Prints the message's height, resident memory
// before loading, after the first frame and at most while scrolling, the view's tile memory, and
// the time per scroll step.

#include "heap_settings.h"
#include "features/mail/html/html_view.h"
#include "sample_mail.h"
#include "scene_graph_backend.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

using namespace zilo::mail::html;

namespace {

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void frame(QQuickView& window) {
    QElapsedTimer wait;
    wait.start();
    bool swapped = false;
    auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window.update();
    while (!swapped && wait.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QObject::disconnect(connection);
}

}  // namespace

int main(int argc, char** argv) {
    // The heap as zilo_mail sets it up (host/heap_settings.h).
    zilo::host::configureHeap();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The scene graph backend zilo_mail would choose here (QT_QUICK_BACKEND overrides).
    const zilo::host::BackendChoice backend = zilo::host::applySceneGraphBackend();
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans")));
    std::printf("scene graph backend: %s (%s)\n",
                backend.backend == zilo::host::SceneGraphBackend::Software ? "software"
                : backend.backend == zilo::host::SceneGraphBackend::Gpu    ? "gpu"
                                                                           : "as set",
                qPrintable(backend.reason));
    const int paragraphs = argc > 1 ? std::atoi(argv[1]) : 1400;

    QQuickView window;
    window.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    window.resize(600, 800);
    QQmlComponent component(window.engine());
    component.setData("import QtQuick\nimport ZiloMail.Mail\nHtmlView { width: 600; font.family: \"Noto Sans\"; "
                      "font.pixelSize: 16; backgroundColor: \"white\" }",
                      QUrl(QStringLiteral("qrc:/bench_html_scroll.qml")));
    auto* view = qobject_cast<HtmlView*>(component.create());
    if (!view) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    view->setParentItem(window.contentItem());
    window.show();
    frame(window);

    const long before = residentKiB();
    const QString html = zilo::bench::tallMessage(paragraphs);
    QElapsedTimer timer;
    timer.start();
    view->setHtml(html);
    view->setViewport(QRectF(0, 0, 600, 800));
    view->updateNow();
    const qint64 loadMs = timer.elapsed();
    frame(window);
    const long loaded = residentKiB();
    const int height = int(view->implicitHeight());

    long peak = loaded;
    qint64 peakTiles = view->tileBytes();
    int steps = 0;
    timer.restart();
    for (int y = 0; y + 800 <= height; y += 300) {
        view->setViewport(QRectF(0, y, 600, 800));
        view->setY(-y);
        frame(window);
        peak = std::max(peak, residentKiB());
        peakTiles = std::max(peakTiles, view->tileBytes());
        ++steps;
    }
    const double stepMs = steps ? double(timer.elapsed()) / steps : 0;
    std::printf("message: %d paragraphs, %lld bytes, %d px tall at 600 px, failed=%d\n", paragraphs,
                qlonglong(html.toUtf8().size()), height, int(view->failed()));
    std::printf("load + layout + first tiles: %lld ms\n", qlonglong(loadMs));
    std::printf("resident memory: %ld KiB before loading, %ld KiB after the first frame, %ld KiB at most while "
                "scrolling\n",
                before, loaded, peak);
    std::printf("tiles: at most %.1f MiB (%d now); a single image of the whole message would take %.1f MiB\n",
                peakTiles / 1048576.0, view->tileCount(), 600.0 * height * 4 / 1048576.0);
    std::printf("scrolling: %d steps of 300 px, %.1f ms per step (tile painting and frame)\n", steps, stepMs);
    return 0;
}
