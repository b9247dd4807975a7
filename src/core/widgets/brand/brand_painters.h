#pragma once
// The painters of the brand marks: the logo (three gradient shapes) and the hill landscape
// behind the promotional card. Both are drawn in code, anti-aliased.

#include <QPainterPath>
#include <QPolygonF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

namespace zilo::design {

// The logo's geometry on a w × h canvas.
struct LogoGeometry {
    qreal radius;     // corner radius of both bars, 0.1·w
    QRectF leftBar;   // (0, t) to (c, h), with c = 0.3·w and t = 0.06·h
    QRectF rightBar;  // (w − c, 0) to (w, 0.94·h)
    QPolygonF band;   // (0, t) → (c, t) → (w, 0.94·h) → (w − c, 0.94·h)

    static LogoGeometry forSize(qreal w, qreal h);
};

// Paints the logo. Its drawing depends only on its size.
class LogoPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ZiloLogoPainter)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

public:
    explicit LogoPainter(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    static void paintLogo(QPainter* painter, qreal w, qreal h);
    int paintCount() const { return paintCount_; }

signals:
    void painted();

private:
    int paintCount_ = 0;
};

// Paints the sky, two ridges and the fade of the promotional card. Its colours depend only on
// `isDark`; it repaints when that or its size changes.
class LandscapePainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ZiloLandscapePainter)
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY isDarkChanged)
    // The box's corner radius: the landscape is cut to the rounded shape (anti-aliased).
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(int paintCount READ paintCount NOTIFY painted)

public:
    explicit LandscapePainter(QQuickItem* parent = nullptr);
    bool isDark() const { return isDark_; }
    void setIsDark(bool dark);
    qreal cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(qreal radius);
    void paint(QPainter* painter) override;
    static void paintLandscape(QPainter* painter, qreal w, qreal h, bool dark, qreal cornerRadius = 0);
    // The closed ridge path: bottom-left, the points scaled to the canvas, bottom-right.
    static QPainterPath ridge(const QList<QPointF>& points, qreal w, qreal h);
    int paintCount() const { return paintCount_; }

signals:
    void isDarkChanged();
    void cornerRadiusChanged();
    void painted();

private:
    bool isDark_ = false;
    qreal cornerRadius_ = 0;
    int paintCount_ = 0;
};

}  // namespace zilo::design
