#include "core/design/panel_shadow.h"

#include "core/design/tokens.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <cmath>

namespace zilo::design {

namespace {

// One pass of a box blur of the given radius over an 8-bit alpha image, rows then columns.
void boxBlur(QImage& image, int radius) {
    if (radius < 1) return;
    const int w = image.width();
    const int h = image.height();
    const int window = 2 * radius + 1;
    QList<int> line;
    auto pass = [&](int count, int length, auto at) {
        line.resize(length);
        for (int i = 0; i < count; ++i) {
            int sum = 0;
            for (int k = -radius; k <= radius; ++k) sum += (k >= 0 && k < length) ? *at(i, k) : 0;
            for (int j = 0; j < length; ++j) {
                line[j] = sum / window;
                const int out = j - radius;
                const int in = j + radius + 1;
                if (out >= 0) sum -= *at(i, out);
                if (in < length) sum += *at(i, in);
            }
            for (int j = 0; j < length; ++j) *at(i, j) = static_cast<uchar>(line[j]);
        }
    };
    pass(h, w, [&](int row, int x) { return image.scanLine(row) + x; });
    pass(w, h, [&](int column, int y) { return image.scanLine(y) + column; });
}

}  // namespace

PanelShadow::PanelShadow(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void PanelShadow::setShadows(const QVariantList& shadows) {
    if (shadows == shadows_) return;
    shadows_ = shadows;
    emit shadowsChanged();
    update();
}

void PanelShadow::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void PanelShadow::setInset(qreal inset) {
    if (qFuzzyCompare(inset, inset_)) return;
    inset_ = inset;
    emit insetChanged();
    update();
}

QImage PanelShadow::shadowImage(const QSize& size, const QRectF& panel, qreal radius, const QColor& color,
                                qreal blur, qreal spread, qreal dpr) {
    const QSize pixels = (QSizeF(size) * dpr).toSize();
    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        const QRectF box = panel.adjusted(-spread, -spread, spread, spread);
        p.drawRoundedRect(box, radius + spread, radius + spread);
    }
    // Three box blurs approximate a Gaussian of that sigma.
    const qreal sigma = blur / 2.0 * dpr;
    const int boxRadius = static_cast<int>(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0));
    for (int i = 0; i < 3; ++i) boxBlur(mask, boxRadius);

    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(color);
    QPainter p(&shadow);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
    p.end();
    shadow.setDevicePixelRatio(dpr);
    return shadow;
}

void PanelShadow::paint(QPainter* painter) {
    const QRectF panel(inset_, inset_, width() - 2 * inset_, height() - 2 * inset_);
    if (panel.width() <= 0 || panel.height() <= 0) return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    for (const QVariant& v : std::as_const(shadows_)) {
        if (v.metaType() != QMetaType::fromType<ZiloShadow>()) continue;
        const ZiloShadow s = v.value<ZiloShadow>();
        const QImage image = shadowImage(QSize(qCeil(width()), qCeil(height())), panel.translated(s.dx, s.dy),
                                         radius_, s.color, s.blur, s.spread, dpr);
        painter->drawImage(QPointF(0, 0), image);
    }
}

}  // namespace zilo::design
