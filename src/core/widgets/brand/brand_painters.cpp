/*
 * Draws the logo and the landscape in static functions that take everything they need as
 * arguments, so they work on any QPainter without an item. The two items call them from paint()
 * with their current size and properties, then count the paint and emit painted(). The landscape's
 * setters ask for a repaint only when the value really changes.
 */
#include "core/widgets/brand/brand_painters.h"

#include <QLinearGradient>
#include <QPainter>

namespace zilo::design {

LogoGeometry LogoGeometry::forSize(qreal w, qreal h) {
    const qreal r = 0.1 * w;
    const qreal c = 0.3 * w;
    const qreal t = 0.06 * h;
    LogoGeometry g;
    g.radius = r;
    g.leftBar = QRectF(QPointF(0, t), QPointF(c, h));
    g.rightBar = QRectF(QPointF(w - c, 0), QPointF(w, 0.94 * h));
    // On a 100 × 100 canvas c is 30 and t is 6, so the band falls from the left bar's top edge,
    // (0, 6) to (30, 6), to the right bar's bottom edge, (70, 94) to (100, 94).
    g.band = QPolygonF({QPointF(0, t), QPointF(c, t), QPointF(w, 0.94 * h), QPointF(w - c, 0.94 * h)});
    return g;
}

LogoPainter::LogoPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    // Repaints only when the size changes (QQuickPaintedItem does that by itself).
}

void LogoPainter::paintLogo(QPainter* p, qreal w, qreal h) {
    if (w <= 0 || h <= 0) return;
    const LogoGeometry g = LogoGeometry::forSize(w, h);
    // Every gradient runs across the whole canvas, not across its own shape.
    auto gradient = [&](QRgb from, QRgb to) {
        QLinearGradient lg(QPointF(0, 0), QPointF(w, h));
        lg.setColorAt(0, QColor::fromRgba(from));
        lg.setColorAt(1, QColor::fromRgba(to));
        return QBrush(lg);
    };
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);
    // The order counts: the band comes last and covers the bars where they overlap.
    p->setBrush(gradient(0xFFA9D2FF, 0xFF5CA6FF));
    p->drawRoundedRect(g.leftBar, g.radius, g.radius);
    p->setBrush(gradient(0xFF2E8BFF, 0xFF0A5FD6));
    p->drawRoundedRect(g.rightBar, g.radius, g.radius);
    p->setBrush(gradient(0xFF7DBBFF, 0xFF0F77FF));
    p->drawPolygon(g.band);
    p->restore();
}

void LogoPainter::paint(QPainter* painter) {
    paintLogo(painter, width(), height());
    // Counted before the signal, so that whoever reads paintCount on painted() gets the new
    // number.
    ++paintCount_;
    emit painted();
}

LandscapePainter::LandscapePainter(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void LandscapePainter::setIsDark(bool dark) {
    if (dark == isDark_) return;
    isDark_ = dark;
    emit isDarkChanged();
    update();
}

void LandscapePainter::setCornerRadius(qreal radius) {
    // The comparison is relative, so from the initial 0 every non-zero radius counts as a change.
    if (qFuzzyCompare(radius, cornerRadius_)) return;
    cornerRadius_ = radius;
    emit cornerRadiusChanged();
    update();
}

QPainterPath LandscapePainter::ridge(const QList<QPointF>& points, qreal w, qreal h) {
    QPainterPath path(QPointF(0, h));
    // Points are fractions of the canvas with y growing downwards: on 200 × 100, (0.22, 0.30)
    // becomes (44, 30).
    for (const QPointF& pt : points) path.lineTo(pt.x() * w, pt.y() * h);
    path.lineTo(w, h);
    path.closeSubpath();
    return path;
}

void LandscapePainter::paintLandscape(QPainter* p, qreal w, qreal h, bool dark, qreal cornerRadius) {
    if (w <= 0 || h <= 0) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(Qt::NoPen);

    // Every shape is cut to the box's rounded outline by path intersection: a clip path would
    // leave the corners jagged.
    QPainterPath box;
    box.addRoundedRect(QRectF(0, 0, w, h), cornerRadius, cornerRadius);
    auto fill = [&](const QPainterPath& shape, const QBrush& brush) {
        p->setBrush(brush);
        // With no radius the costlier intersection is skipped.
        p->drawPath(cornerRadius > 0 ? shape.intersected(box) : shape);
    };

    QLinearGradient sky(QPointF(w / 2, 0), QPointF(w / 2, h));
    sky.setColorAt(0, QColor::fromRgba(dark ? 0xFF1B2A40 : 0xFFDCE8F6));
    sky.setColorAt(1, QColor::fromRgba(dark ? 0xFF121924 : 0xFFF5F8FC));
    QPainterPath whole;
    whole.addRect(QRectF(0, 0, w, h));
    fill(whole, sky);

    // The shapes go from back to front: this ridge lies over the sky, the next one over this, and
    // the fade over both.
    fill(ridge({{0, 0.42}, {0.22, 0.30}, {0.45, 0.40}, {0.70, 0.24}, {1.0, 0.36}}, w, h),
         QColor::fromRgba(dark ? 0xFF223450 : 0xFFC5D6EA));
    fill(ridge({{0, 0.52}, {0.30, 0.40}, {0.55, 0.50}, {0.82, 0.38}, {1.0, 0.46}}, w, h),
         QColor::fromRgba(dark ? 0xFF2A3F5F : 0xFFA9C1DE));

    // The fade is the sky's bottom colour, so the lower part of the ridges sinks into it.
    const QRectF fadeRect(0, 0.44 * h, w, 0.56 * h);
    QLinearGradient fade(QPointF(w / 2, fadeRect.top()), QPointF(w / 2, fadeRect.bottom()));
    // The alpha climbs from 0 to 0xF2 over the first 45 % of the fade and then stays. At a height
    // of 100 the fade starts at y = 44 and reaches its full strength at 44 + 0.45 · 56 = 69.2.
    fade.setColorAt(0.0, QColor::fromRgba(dark ? 0x00121924 : 0x00F5F8FC));
    fade.setColorAt(0.45, QColor::fromRgba(dark ? 0xF2121924 : 0xF2F5F8FC));
    fade.setColorAt(1.0, QColor::fromRgba(dark ? 0xF2121924 : 0xF2F5F8FC));
    QPainterPath fadePath;
    fadePath.addRect(fadeRect);
    fill(fadePath, fade);
    p->restore();
}

void LandscapePainter::paint(QPainter* painter) {
    paintLandscape(painter, width(), height(), isDark_, cornerRadius_);
    ++paintCount_;
    emit painted();
}

}  // namespace zilo::design
