#pragma once
// Draws one icon of the outlined set: SVG path data on a 24 × 24 grid, stroked with round caps
// and joins (and optionally filled), anti-aliased with QPainter on every scene graph backend.

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace zilo::design {

// Parses SVG path data (M, L, H, V, C, S, Q, T, A, Z, absolute and relative). Parsing stops at
// the first malformed command; what was read until then is kept.
QPainterPath parseSvgPath(const QString& data);

class IconPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ZiloIconPainter)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool filled READ filled WRITE setFilled NOTIFY filledChanged)
    // In grid units (the grid is 24 wide, whatever the item's size).
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)

public:
    explicit IconPainter(QQuickItem* parent = nullptr);

    QString path() const { return pathData_; }
    void setPath(const QString& path);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool filled() const { return filled_; }
    void setFilled(bool filled);
    qreal strokeWidth() const { return strokeWidth_; }
    void setStrokeWidth(qreal width);

    void paint(QPainter* painter) override;

signals:
    void pathChanged();
    void colorChanged();
    void filledChanged();
    void strokeWidthChanged();

private:
    QString pathData_;
    QPainterPath path_;
    QColor color_ = Qt::black;
    bool filled_ = false;
    qreal strokeWidth_ = 1.75;
};

}  // namespace zilo::design
