// libFuzzer target: any bytes as an HTML message, through the checks, the engine's parse and
// layout at two widths, painting, the readable text, selection and links. Images are answered with
// a small picture for every URL, so that the image paths run too.

#include "features/mail/html/html_document.h"

#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

using namespace zilo::mail::html;

namespace {

class AnyImage : public ImageSource {
public:
    AnyImage() : image_(7, 5, QImage::Format_ARGB32_Premultiplied) { image_.fill(Qt::blue); }
    void requestImage(const QString&, bool) override {}
    QSize imageSize(const QString& url) const override { return url.size() % 3 == 0 ? QSize() : image_.size(); }
    QImage image(const QString& url) const override { return url.size() % 3 == 0 ? QImage() : image_; }

private:
    QImage image_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz_html_document";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication application(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans")));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    AnyImage images;
    HtmlDocument document(&images);
    document.load(html);
    document.layout(600);
    document.layout(320);

    QImage canvas(320, 400, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    document.paint(&painter, QRect(0, 0, 320, 400));
    // A part further down, as a tile of a scrolled view is painted.
    painter.translate(0, -400);
    document.paint(&painter, QRect(0, 400, 320, 400));
    painter.end();

    (void)document.plainText();
    const TextPosition start = document.positionAt(QPointF(3, 3));
    const TextPosition end = document.positionAt(QPointF(300, 390));
    (void)document.textBetween(start, end);
    (void)document.rectsBetween(start, end);
    (void)document.linkAt(QPointF(10, 10));
    return 0;
}
