#pragma once
// Paints the theme's panel shadows (box shadows with offset, blur and spread) under a rounded
// panel. The item is larger than the panel by `inset` on every side, because a shadow spills
// past the panel's edge: place it with `anchors.fill: panel; anchors.margins: -inset`.

#include <QQuickPaintedItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zilo::design {

class PanelShadow : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(ZiloPanelShadow)
    // A list of ZiloShadow values, normally Theme.panelShadow (empty on the dark theme).
    Q_PROPERTY(QVariantList shadows READ shadows WRITE setShadows NOTIFY shadowsChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(qreal inset READ inset WRITE setInset NOTIFY insetChanged)

public:
    explicit PanelShadow(QQuickItem* parent = nullptr);

    QVariantList shadows() const { return shadows_; }
    void setShadows(const QVariantList& shadows);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal inset() const { return inset_; }
    void setInset(qreal inset);

    void paint(QPainter* painter) override;

    // The shadow of a rounded box (panel rect inside an image of the given size), blurred with
    // a Gaussian of sigma = blur / 2, in the shadow's colour.
    static QImage shadowImage(const QSize& size, const QRectF& panel, qreal radius, const QColor& color,
                              qreal blur, qreal spread, qreal devicePixelRatio = 1.0);

signals:
    void shadowsChanged();
    void radiusChanged();
    void insetChanged();

private:
    QVariantList shadows_;
    qreal radius_ = 12;
    qreal inset_ = 32;
};

}  // namespace zilo::design
