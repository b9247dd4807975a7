#pragma once
// Draws the theme's panel shadows (box shadows with offset, blur and spread) under a rounded
// panel. The item is larger than the panel by `inset` on every side, because a shadow spills
// past the panel's edge: place it with `anchors.fill: panel; anchors.margins: -inset`.
//
// Along an edge, away from the corners, a box shadow does not change, so it is drawn as a
// nine-patch: the shadow of a small panel (corners, and one line of each edge that is stretched
// along the edge) in one small texture, whatever the panel's size. The middle, which the panel
// covers, is not drawn. A panel too small for that gets the shadow drawn at its full size.

#include <QImage>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace zilo::design {

class PanelShadow : public QQuickItem {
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

    // The shadow of a rounded box (panel rect inside an image of the given size), blurred with
    // a Gaussian of sigma = blur / 2, in the shadow's colour.
    static QImage shadowImage(const QSize& size, const QRectF& panel, qreal radius, const QColor& color,
                              qreal blur, qreal spread, qreal devicePixelRatio = 1.0);
    // Every shadow of shadows, one over the other, under a panel `inset` inside an image of the
    // given size.
    static QImage shadowsImage(const QVariantList& shadows, const QSize& size, qreal radius, qreal inset,
                               qreal devicePixelRatio = 1.0);
    // The side of the square image whose shadows make the nine-patch: its middle line is as far
    // from every corner as the shadows reach.
    // The nine-patch image of shadows for a square of side, made once per process for each style.
    static QImage cachedNinePatch(const QVariantList& shadows, int side, qreal radius, qreal inset, qreal dpr);
    static int ninePatchSide(const QVariantList& shadows, qreal radius, qreal inset);

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

signals:
    void shadowsChanged();
    void radiusChanged();
    void insetChanged();

private:
    void invalidateImage();

    QVariantList shadows_;
    // Made again when the shadows, radius, inset or pixel ratio change (or, for a panel too
    // small for the nine-patch, its size).
    bool imageDirty_ = true;
    qreal radius_ = 12;
    qreal inset_ = 32;
};

}  // namespace zilo::design
