// Draws the product logo and writes the Windows application icon: images of 16, 32 and 48
// pixels at 4, 8 and 32 bits per pixel, and one of 256 pixels at 32 bits (stored as PNG).
// With a second argument it also writes the desktop's icon theme files into that folder:
// hicolor/<N>x<N>/apps/com.zilo.mail.png at the usual sizes and hicolor/scalable/apps/com.zilo.mail.svg,
// the same logo as vector paths.
// Usage: zilo_make_icon <output.ico> [<icon theme folder>]

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cstdio>

namespace {

// The logo on a w × h canvas: two rounded bars joined by a diagonal band, each filled with a
// gradient that runs across the whole canvas from the top-left to the bottom-right corner.
void paintLogo(QPainter& p, qreal w, qreal h) {
    const qreal r = 0.1 * w, c = 0.3 * w, t = 0.06 * h;
    auto gradient = [&](QRgb from, QRgb to) {
        QLinearGradient g(0, 0, w, h);
        g.setColorAt(0, QColor::fromRgba(from));
        g.setColorAt(1, QColor::fromRgba(to));
        return QBrush(g);
    };
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QPainterPath left;
    left.addRoundedRect(QRectF(QPointF(0, t), QPointF(c, h)), r, r);
    p.fillPath(left, gradient(0xFFA9D2FF, 0xFF5CA6FF));
    QPainterPath right;
    right.addRoundedRect(QRectF(QPointF(w - c, 0), QPointF(w, 0.94 * h)), r, r);
    p.fillPath(right, gradient(0xFF2E8BFF, 0xFF0A5FD6));
    QPainterPath band;
    band.moveTo(0, t);
    band.lineTo(c, t);
    band.lineTo(w, 0.94 * h);
    band.lineTo(w - c, 0.94 * h);
    band.closeSubpath();
    p.fillPath(band, gradient(0xFF7DBBFF, 0xFF0F77FF));
}

QImage renderLogo(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // A small inset keeps the anti-aliased edges inside the square.
    const qreal inset = size >= 48 ? size / 32.0 : 0.5;
    p.translate(inset, inset);
    paintLogo(p, size - 2 * inset, size - 2 * inset);
    return image;
}

// The 16 colours of the 4-bit images: black (behind the transparent pixels), white, and the
// blues of the logo's gradients with their mid-points.
QList<QRgb> sixteenColours() {
    QList<QRgb> table{0xFF000000, 0xFFFFFFFF};
    const QRgb stops[][2] = {{0xFFA9D2FF, 0xFF5CA6FF}, {0xFF2E8BFF, 0xFF0A5FD6}, {0xFF7DBBFF, 0xFF0F77FF}};
    for (const auto& s : stops) {
        const QColor a = QColor::fromRgba(s[0]), b = QColor::fromRgba(s[1]);
        for (qreal f : {0.0, 0.33, 0.66, 1.0}) {
            table.append(qRgb(qRound(a.red() + (b.red() - a.red()) * f),
                              qRound(a.green() + (b.green() - a.green()) * f),
                              qRound(a.blue() + (b.blue() - a.blue()) * f)));
        }
    }
    table.append(0xFFD6E9FF);
    table.append(0xFF3F6FA8);
    return table;
}

void put16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

int rowBytes(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

// One icon image in the BMP form of icon files: header, palette, colour rows and the
// transparency mask, both bottom-up.
QByteArray bmpImage(const QImage& argb, int bits) {
    const int w = argb.width(), h = argb.height();
    QImage colours;
    QList<QRgb> palette;
    if (bits < 32) {
        // Low-colour images have no alpha: edge pixels are blended onto white, the rest is masked.
        QImage flat(w, h, QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, argb);
        colours = bits == 4 ? flat.convertToFormat(QImage::Format_Indexed8, sixteenColours(), Qt::ThresholdDither)
                            : flat.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
        palette = colours.colorTable();
        palette.resize(1 << bits, 0xFF000000);
    }

    QByteArray out;
    put32(out, 40);
    put32(out, quint32(w));
    put32(out, quint32(2 * h));  // colour rows plus mask rows
    put16(out, 1);
    put16(out, quint16(bits));
    put32(out, 0);  // BI_RGB
    put32(out, quint32((rowBytes(w, bits) + rowBytes(w, 1)) * h));
    put32(out, 0);
    put32(out, 0);
    put32(out, bits < 32 ? quint32(1 << bits) : 0);
    put32(out, 0);
    for (QRgb c : palette) {
        out.append(char(qBlue(c)));
        out.append(char(qGreen(c)));
        out.append(char(qRed(c)));
        out.append(char(0));
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(rowBytes(w, bits), '\0');
        for (int x = 0; x < w; ++x) {
            const bool transparent = qAlpha(argb.pixel(x, y)) < 128;
            if (bits == 32) {
                const QRgb c = argb.pixel(x, y);
                row[4 * x] = char(qBlue(c));
                row[4 * x + 1] = char(qGreen(c));
                row[4 * x + 2] = char(qRed(c));
                row[4 * x + 3] = char(qAlpha(c));
            } else {
                const int index = transparent ? 0 : colours.pixelIndex(x, y);
                if (bits == 8) {
                    row[x] = char(index);
                } else {
                    row[x / 2] = char(row[x / 2] | (x % 2 ? index : index << 4));
                }
            }
        }
        out.append(row);
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(rowBytes(w, 1), '\0');
        for (int x = 0; x < w; ++x) {
            if (qAlpha(argb.pixel(x, y)) < 128) row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        out.append(row);
    }
    return out;
}

// The logo as SVG, drawn exactly as paintLogo draws it on a 256 canvas with renderLogo's inset.
QByteArray logoSvg() {
    const double size = 256, inset = size / 32.0, w = size - 2 * inset, h = w;
    const double r = 0.1 * w, c = 0.3 * w, t = 0.06 * h;
    auto gradient = [&](const char* id, const char* from, const char* to) {
        return QStringLiteral("    <linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"%2\" y2=\"%3\">"
                              "<stop offset=\"0\" stop-color=\"%4\"/><stop offset=\"1\" stop-color=\"%5\"/></linearGradient>\n")
            .arg(QLatin1String(id)).arg(w).arg(h).arg(QLatin1String(from), QLatin1String(to));
    };
    QString svg = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
                                 "  <defs>\n");
    svg += gradient("left", "#A9D2FF", "#5CA6FF");
    svg += gradient("right", "#2E8BFF", "#0A5FD6");
    svg += gradient("band", "#7DBBFF", "#0F77FF");
    svg += QStringLiteral("  </defs>\n  <g transform=\"translate(%1 %1)\">\n").arg(inset);
    svg += QStringLiteral("    <rect x=\"0\" y=\"%1\" width=\"%2\" height=\"%3\" rx=\"%4\" ry=\"%4\" fill=\"url(#left)\"/>\n")
               .arg(t).arg(c).arg(h - t).arg(r);
    svg += QStringLiteral("    <rect x=\"%1\" y=\"0\" width=\"%2\" height=\"%3\" rx=\"%4\" ry=\"%4\" fill=\"url(#right)\"/>\n")
               .arg(w - c).arg(c).arg(0.94 * h).arg(r);
    svg += QStringLiteral("    <path d=\"M 0 %1 L %2 %1 L %3 %4 L %5 %4 Z\" fill=\"url(#band)\"/>\n")
               .arg(t).arg(c).arg(w).arg(0.94 * h).arg(w - c);
    svg += QStringLiteral("  </g>\n</svg>\n");
    return svg.toUtf8();
}

bool writeFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray pngImage(const QImage& argb) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    argb.save(&buffer, "PNG");
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: zilo_make_icon <output.ico> [<icon theme folder>]\n");
        return 2;
    }
    struct Entry {
        int size;
        int bits;
        QByteArray data;
    };
    QList<Entry> entries;
    for (int bits : {4, 8, 32}) {
        for (int size : {16, 32, 48}) entries.append({size, bits, bmpImage(renderLogo(size), bits)});
    }
    entries.append({256, 32, pngImage(renderLogo(256))});

    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1);  // icon
    put16(ico, quint16(entries.size()));
    quint32 offset = 6 + 16 * quint32(entries.size());
    for (const Entry& e : entries) {
        ico.append(char(e.size >= 256 ? 0 : e.size));
        ico.append(char(e.size >= 256 ? 0 : e.size));
        ico.append(char(e.bits == 4 ? 16 : 0));
        ico.append(char(0));
        put16(ico, 1);
        put16(ico, quint16(e.bits));
        put32(ico, quint32(e.data.size()));
        put32(ico, offset);
        offset += quint32(e.data.size());
    }
    for (const Entry& e : entries) ico.append(e.data);

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "zilo_make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3) {
        const QDir theme(QString::fromLocal8Bit(argv[2]));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QString path = theme.filePath(QStringLiteral("hicolor/%1x%1/apps/com.zilo.mail.png").arg(size));
            if (!writeFile(path, pngImage(renderLogo(size)))) {
                std::fprintf(stderr, "zilo_make_icon: cannot write %s\n", qPrintable(path));
                return 1;
            }
        }
        const QString svg = theme.filePath(QStringLiteral("hicolor/scalable/apps/com.zilo.mail.svg"));
        if (!writeFile(svg, logoSvg())) {
            std::fprintf(stderr, "zilo_make_icon: cannot write %s\n", qPrintable(svg));
            return 1;
        }
    }
    return 0;
}
