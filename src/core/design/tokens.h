#pragma once
// Design tokens: the eighteen colour roles in a light and a dark set, the twelve text styles with
// the font fallback list, the panel shadows and the shared menu styles.
//
// Every value here is an immutable value type; QML reads them through the Theme singleton
// (theme.h), which holds the current set and blends between the two when the theme changes.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace zilo::design {

// Blend of two colours at t, channel by channel (alpha, red, green, blue).
QColor lerpColor(const QColor& a, const QColor& b, qreal t);

// The colour roles. Fields in their fixed order; light() and dark() are the two sets.
class ZiloColors {
    Q_GADGET
    QML_VALUE_TYPE(ziloColors)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor surfaceRaised MEMBER surfaceRaised CONSTANT)
    Q_PROPERTY(QColor surfaceMuted MEMBER surfaceMuted CONSTANT)
    Q_PROPERTY(QColor selection MEMBER selection CONSTANT)
    Q_PROPERTY(QColor border MEMBER border CONSTANT)
    Q_PROPERTY(QColor borderStrong MEMBER borderStrong CONSTANT)
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor textMuted MEMBER textMuted CONSTANT)
    Q_PROPERTY(QColor textFaint MEMBER textFaint CONSTANT)
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor accentHover MEMBER accentHover CONSTANT)
    Q_PROPERTY(QColor onAccent MEMBER onAccent CONSTANT)
    Q_PROPERTY(QColor danger MEMBER danger CONSTANT)
    Q_PROPERTY(QColor success MEMBER success CONSTANT)
    Q_PROPERTY(QColor warning MEMBER warning CONSTANT)
    Q_PROPERTY(QColor unread MEMBER unread CONSTANT)
    Q_PROPERTY(QColor star MEMBER star CONSTANT)

public:
    QColor background;
    QColor surface;
    QColor surfaceRaised;
    QColor surfaceMuted;
    QColor selection;
    QColor border;
    QColor borderStrong;
    QColor text;
    QColor textMuted;
    QColor textFaint;
    QColor accent;
    QColor accentHover;
    QColor onAccent;
    QColor danger;
    QColor success;
    QColor warning;
    QColor unread;
    QColor star;

    static ZiloColors light();
    static ZiloColors dark();

    // The blend of this set and other at t, role by role. When other does not hold a
    // ZiloColors, the result is this set unchanged.
    ZiloColors lerp(const QVariant& other, qreal t) const;
    ZiloColors lerp(const ZiloColors& other, qreal t) const;

    // The eighteen roles in field order, with their names (for tests and the gallery).
    QList<QColor> roles() const;
    static QStringList roleNames();

    friend bool operator==(const ZiloColors& a, const ZiloColors& b) { return a.roles() == b.roles(); }
    friend bool operator!=(const ZiloColors& a, const ZiloColors& b) { return !(a == b); }
};

// The font fallback list, in order. No primary family is named.
QStringList fontFallbackFamilies();
// Replaces the fallback list for this process (empty: back to the list above). Screenshots and
// tests pin one family so that their pixels do not depend on the fonts a machine has.
void setFontFamiliesOverride(const QStringList& families);

// One text style: size and letter spacing in logical pixels, height as a multiple of the size.
// `font` carries families, size, weight and spacing, ready to assign to a QML Text's font.
class ZiloTextStyle {
    Q_GADGET
    QML_VALUE_TYPE(ziloTextStyle)
    Q_PROPERTY(qreal size MEMBER size CONSTANT)
    Q_PROPERTY(int weight MEMBER weight CONSTANT)
    Q_PROPERTY(qreal letterSpacing MEMBER letterSpacing CONSTANT)
    Q_PROPERTY(qreal height MEMBER height CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QFont font READ font CONSTANT)

public:
    qreal size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    qreal height = 1.0;
    QColor color;
    qreal scale = 1.0;  // the system text scale, already clamped by the root view

    // The style as a font. QML fonts take whole pixel sizes only, so the size is given in points
    // at the screen's logical resolution, which keeps fractional sizes such as 14.5.
    QFont font() const;

    friend bool operator==(const ZiloTextStyle& a, const ZiloTextStyle& b) {
        return a.size == b.size && a.weight == b.weight && a.letterSpacing == b.letterSpacing &&
               a.height == b.height && a.color == b.color && a.scale == b.scale;
    }
};

// Converts a size in logical pixels into points as Qt's text layout reads them back.
qreal pixelsToPoints(qreal pixels);

// The twelve text styles, each drawn in one colour (the set's `text`).
class ZiloTypeScale {
    Q_GADGET
    QML_VALUE_TYPE(ziloTypeScale)
    Q_PROPERTY(zilo::design::ZiloTextStyle displaySmall MEMBER displaySmall CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle headlineMedium MEMBER headlineMedium CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle headlineSmall MEMBER headlineSmall CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle titleLarge MEMBER titleLarge CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle titleMedium MEMBER titleMedium CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle titleSmall MEMBER titleSmall CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle bodyLarge MEMBER bodyLarge CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle bodyMedium MEMBER bodyMedium CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle bodySmall MEMBER bodySmall CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle labelLarge MEMBER labelLarge CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle labelMedium MEMBER labelMedium CONSTANT)
    Q_PROPERTY(zilo::design::ZiloTextStyle labelSmall MEMBER labelSmall CONSTANT)

public:
    ZiloTextStyle displaySmall, headlineMedium, headlineSmall, titleLarge, titleMedium, titleSmall,
        bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall;

    // The scale in `colors.text`, with sizes multiplied by textScale.
    static ZiloTypeScale build(const ZiloColors& colors, qreal textScale = 1.0);
    QList<ZiloTextStyle> styles() const;
    static QStringList styleNames();

    friend bool operator==(const ZiloTypeScale& a, const ZiloTypeScale& b) {
        return a.styles() == b.styles();
    }
};

// A box shadow: colour, offset, blur radius and spread.
class ZiloShadow {
    Q_GADGET
    QML_VALUE_TYPE(ziloShadow)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(qreal dx MEMBER dx CONSTANT)
    Q_PROPERTY(qreal dy MEMBER dy CONSTANT)
    Q_PROPERTY(qreal blur MEMBER blur CONSTANT)
    Q_PROPERTY(qreal spread MEMBER spread CONSTANT)

public:
    QColor color;
    qreal dx = 0, dy = 0, blur = 0, spread = 0;
    friend bool operator==(const ZiloShadow& a, const ZiloShadow& b) {
        return a.color == b.color && a.dx == b.dx && a.dy == b.dy && a.blur == b.blur && a.spread == b.spread;
    }
};

// Two soft shadows under the shell's panels on the light theme; none on the dark theme.
QList<ZiloShadow> panelShadowFor(bool dark);

// The shared style of drop-down menus: no shadow, no tint, flat, with a hairline edge.
class ZiloMenuStyle {
    Q_GADGET
    QML_VALUE_TYPE(ziloMenuStyle)
    Q_PROPERTY(QColor background MEMBER background CONSTANT)
    Q_PROPERTY(QColor shadowColor MEMBER shadowColor CONSTANT)
    Q_PROPERTY(QColor surfaceTint MEMBER surfaceTint CONSTANT)
    Q_PROPERTY(qreal elevation MEMBER elevation CONSTANT)
    Q_PROPERTY(qreal padding MEMBER padding CONSTANT)
    Q_PROPERTY(qreal minWidth MEMBER minWidth CONSTANT)
    Q_PROPERTY(qreal minHeight MEMBER minHeight CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(QColor borderColor MEMBER borderColor CONSTANT)
    Q_PROPERTY(qreal borderWidth MEMBER borderWidth CONSTANT)

public:
    QColor background;
    QColor shadowColor = Qt::transparent;
    QColor surfaceTint = Qt::transparent;
    qreal elevation = 0;
    qreal padding = 6;
    qreal minWidth = 220;
    qreal minHeight = 0;
    qreal radius = 12;
    QColor borderColor;
    qreal borderWidth = 1;
};

// The style of one menu entry: a hover/focus overlay, padding and a minimum height.
class ZiloMenuItemStyle {
    Q_GADGET
    QML_VALUE_TYPE(ziloMenuItemStyle)
    Q_PROPERTY(QColor hoverOverlay MEMBER hoverOverlay CONSTANT)
    Q_PROPERTY(qreal horizontalPadding MEMBER horizontalPadding CONSTANT)
    Q_PROPERTY(qreal verticalPadding MEMBER verticalPadding CONSTANT)
    Q_PROPERTY(qreal minWidth MEMBER minWidth CONSTANT)
    Q_PROPERTY(qreal minHeight MEMBER minHeight CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)

public:
    QColor hoverOverlay;  // drawn while hovered or focused, nothing otherwise
    qreal horizontalPadding = 10;
    qreal verticalPadding = 0;
    qreal minWidth = 0;
    qreal minHeight = 38;
    qreal radius = 9;

    // The overlay for an entry in the given state: surfaceMuted or fully transparent.
    Q_INVOKABLE QColor overlayFor(bool hovered, bool focused) const;
};

ZiloMenuStyle ziloMenuStyle(const ZiloColors& colors, qreal minWidth = 220);
ZiloMenuItemStyle ziloMenuItemStyle(const ZiloColors& colors);

// The avatar hue for an address: one of eight fixed hues, chosen by a hash of the address text
// exactly as given (FNV-1a over its UTF-8 bytes), so it is the same on every run and platform.
quint32 avatarHash(const QString& address);
int avatarHue(const QString& address);
const QList<int>& avatarHues();

}  // namespace zilo::design
