// zilo_gallery: renders every brand mark, state view and styled control of the design system,
// in the light and the dark theme, to PNG files so that people can look at them.
//
//   zilo_gallery [output folder]      (default: gallery)
//
// It renders offscreen with the software backend and one pinned font family, so that the
// pictures are the same on every machine. Any QML warning fails the run.

#include "render_setup.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <cstdio>

namespace {

}  // namespace

int main(int argc, char* argv[]) {
    zilo::tools::prepareRendering();
    QGuiApplication app(argc, argv);
    zilo::tools::pinFont();

    const QString outDir = app.arguments().size() > 1 ? app.arguments().at(1) : QStringLiteral("gallery");
    QDir().mkpath(outDir);

    int written = 0;
    for (const char* page : {"brand", "states", "controls", "tokens"}) {
        for (const bool dark : {false, true}) {
            QQuickView view;
            view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
            view.setResizeMode(QQuickView::SizeViewToRootObject);
            view.setInitialProperties({{"page", QString::fromLatin1(page)}, {"dark", dark}});
            view.setSource(QUrl(QStringLiteral("qrc:/gallery/Gallery.qml")));
            if (view.status() != QQuickView::Ready) {
                for (const auto& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
                return 2;
            }
            view.show();
            zilo::tools::wait(50);
            QMetaObject::invokeMethod(view.rootObject(), "openPopups");
            // Long enough for the 500 ms tooltip delay and the popups' enter transitions.
            zilo::tools::wait(900);
            const QImage image = view.grabWindow();
            const QString file = QStringLiteral("%1/%2-%3.png").arg(outDir, QString::fromLatin1(page),
                                                                    dark ? "dark" : "light");
            if (image.isNull() || !image.save(file)) {
                std::fprintf(stderr, "could not write %s\n", qPrintable(file));
                return 3;
            }
            std::printf("%s (%dx%d)\n", qPrintable(file), image.width(), image.height());
            ++written;
        }
    }
    if (const int failed = zilo::tools::finish()) return failed;
    return written == 8 ? 0 : 4;
}
