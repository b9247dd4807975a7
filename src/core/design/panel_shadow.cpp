#include "core/design/panel_shadow.h"

#include "core/design/tokens.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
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
    // The pixels are reached through one pointer: scanLine() on every pixel checks each time
    // whether the image must be detached, which cost more than the blur itself.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    pass(h, w, [&](int row, int x) { return bits + row * stride + x; });
    pass(w, h, [&](int column, int y) { return bits + y * stride + column; });
}

QList<ZiloShadow> shadowsOf(const QVariantList& list) {
    QList<ZiloShadow> shadows;
    for (const QVariant& v : list) {
        if (v.metaType() == QMetaType::fromType<ZiloShadow>()) shadows.append(v.value<ZiloShadow>());
    }
    return shadows;
}

// The shadow's texture and the nine pieces (or the one full-size image) drawing it.
class ShadowNode : public QSGNode {
public:
    ~ShadowNode() override { delete texture; }
    QSGTexture* texture = nullptr;
    QSize pixels;        // of the texture
    bool ninePatch = true;
};

}  // namespace

PanelShadow::PanelShadow(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
}

void PanelShadow::invalidateImage() {
    imageDirty_ = true;
    update();
}

void PanelShadow::setShadows(const QVariantList& shadows) {
    if (shadows == shadows_) return;
    shadows_ = shadows;
    emit shadowsChanged();
    invalidateImage();
}

void PanelShadow::setRadius(qreal radius) {
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    emit radiusChanged();
    invalidateImage();
}

void PanelShadow::setInset(qreal inset) {
    if (qFuzzyCompare(inset, inset_)) return;
    inset_ = inset;
    emit insetChanged();
    invalidateImage();
}

void PanelShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void PanelShadow::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemDevicePixelRatioHasChanged) invalidateImage();
    QQuickItem::itemChange(change, value);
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

QImage PanelShadow::shadowsImage(const QVariantList& shadows, const QSize& size, qreal radius, qreal inset,
                                 qreal dpr) {
    QImage image((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    const QRectF panel(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset);
    if (panel.width() <= 0 || panel.height() <= 0) return image;
    QPainter p(&image);
    for (const ZiloShadow& s : shadowsOf(shadows)) {
        p.drawImage(QPointF(0, 0),
                    shadowImage(size, panel.translated(s.dx, s.dy), radius, s.color, s.blur, s.spread, dpr));
    }
    return image;
}

// Every panel with the same shadows, corners and pixel ratio draws the same nine-patch: it is
// blurred once per process (the mailbox's panels, cards and fields share a few), not per item.
QImage PanelShadow::cachedNinePatch(const QVariantList& shadows, int side, qreal radius, qreal inset, qreal dpr) {
    QString key = QStringLiteral("%1/%2/%3/%4").arg(side).arg(radius).arg(inset).arg(dpr);
    for (const ZiloShadow& s : shadowsOf(shadows)) {
        key += QStringLiteral("|%1,%2,%3,%4,%5").arg(s.color.rgba()).arg(s.dx).arg(s.dy).arg(s.blur).arg(s.spread);
    }
    static QMutex mutex;
    static QHash<QString, QImage> images;
    {
        const QMutexLocker lock(&mutex);
        if (const auto found = images.constFind(key); found != images.cend()) return *found;
    }
    QImage image = shadowsImage(shadows, QSize(side, side), radius, inset, dpr);
    const QMutexLocker lock(&mutex);
    // A handful of shadow styles exist; a bound keeps a changing pixel ratio from piling up.
    if (images.size() >= 32) images.clear();
    images.insert(key, image);
    return image;
}

int PanelShadow::ninePatchSide(const QVariantList& shadows, qreal radius, qreal inset) {
    // How far along an edge a corner shows: the corner's curve, then the offset, spread and the
    // blur (three box blurs reach three times the box radius, about 1.5 times the blur).
    qreal reach = radius;
    for (const ZiloShadow& s : shadowsOf(shadows)) {
        reach = std::max(reach, radius + std::abs(s.spread) + std::max(std::abs(s.dx), std::abs(s.dy)) +
                                    std::ceil(1.5 * s.blur));
    }
    return 2 * qCeil(inset + reach + 2) + 1;
}

QSGNode* PanelShadow::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*) {
    auto* node = static_cast<ShadowNode*>(oldNode);
    const QSizeF itemSize = size();
    if (shadowsOf(shadows_).isEmpty() || itemSize.width() <= 2 * inset_ || itemSize.height() <= 2 * inset_ ||
        !window()) {
        delete node;
        return nullptr;
    }
    const qreal dpr = window()->effectiveDevicePixelRatio();
    const int side = ninePatchSide(shadows_, radius_, inset_);
    const bool ninePatch = itemSize.width() >= side && itemSize.height() >= side;
    if (!node) node = new ShadowNode;
    // A full-size image follows the item's size; the nine-patch's image does not.
    if (imageDirty_ || !node->texture || node->ninePatch != ninePatch || !ninePatch) {
        const QSize imageSize = ninePatch ? QSize(side, side) : QSize(qCeil(itemSize.width()), qCeil(itemSize.height()));
        const QImage image = ninePatch ? cachedNinePatch(shadows_, side, radius_, inset_, dpr)
                                       : shadowsImage(shadows_, imageSize, radius_, inset_, dpr);
        delete node->texture;
        node->texture = window()->createTextureFromImage(image);
        node->pixels = image.size();
        node->ninePatch = ninePatch;
        imageDirty_ = false;
        while (QSGNode* child = node->firstChild()) {
            node->removeChildNode(child);
            delete child;
        }
    }

    // The pieces: corners as they are, the middle line of each edge stretched along it.
    struct Piece {
        QRectF target;
        QRectF source;
    };
    QList<Piece> pieces;
    const qreal w = itemSize.width(), h = itemSize.height();
    if (node->ninePatch) {
        const int c = (node->pixels.width() - 1) / 2;  // corner, in pixels
        const qreal k = c / dpr;                       // corner, in the item's units
        pieces = {{{0, 0, k, k}, {0, 0, qreal(c), qreal(c)}},
                  {{w - k, 0, k, k}, {qreal(c + 1), 0, qreal(c), qreal(c)}},
                  {{0, h - k, k, k}, {0, qreal(c + 1), qreal(c), qreal(c)}},
                  {{w - k, h - k, k, k}, {qreal(c + 1), qreal(c + 1), qreal(c), qreal(c)}},
                  {{k, 0, w - 2 * k, k}, {qreal(c), 0, 1, qreal(c)}},
                  {{k, h - k, w - 2 * k, k}, {qreal(c), qreal(c + 1), 1, qreal(c)}},
                  {{0, k, k, h - 2 * k}, {0, qreal(c), qreal(c), 1}},
                  {{w - k, k, k, h - 2 * k}, {qreal(c + 1), qreal(c), qreal(c), 1}}};
    } else {
        pieces = {{{0, 0, node->pixels.width() / dpr, node->pixels.height() / dpr},
                   {0, 0, qreal(node->pixels.width()), qreal(node->pixels.height())}}};
    }
    if (node->childCount() != pieces.size()) {
        while (QSGNode* child = node->firstChild()) {
            node->removeChildNode(child);
            delete child;
        }
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QSGImageNode* image = window()->createImageNode();
            image->setTexture(node->texture);
            image->setFiltering(QSGTexture::Nearest);
            node->appendChildNode(image);
        }
    }
    qsizetype i = 0;
    for (QSGNode* child = node->firstChild(); child; child = child->nextSibling(), ++i) {
        auto* image = static_cast<QSGImageNode*>(child);
        image->setRect(pieces[i].target);
        image->setSourceRect(pieces[i].source);
    }
    return node;
}

}  // namespace zilo::design
