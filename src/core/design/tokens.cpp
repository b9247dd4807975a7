/*
 * Supplies fixed colour sets, text styles, shadows, menu styles and avatar hues, mostly as plain
 * values built afresh on request. Blending two sets runs role by role through lerpColor, which
 * rounds every channel to 8 bits. A type scale takes its text colour from a colour set, and each
 * style turns into a QFont only when font() is called, using the font family list and screen
 * resolution of that moment. The family override is the one piece of changeable state here.
 */
#include "core/design/tokens.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace zilo::design {

namespace {

// Rounds to the nearest integer, then clamps, so a t outside 0 to 1 cannot push a channel out of
// its byte. From 247 to 10 at t = 0.5 the sum is 128.5, which rounds to 129.
int blendChannel(int a, int b, qreal t) {
    return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

// Takes 0xAARRGGBB and keeps the alpha byte; QColor's own QRgb constructor would make every colour
// opaque, including the faint panel shadows.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

}  // namespace

QColor lerpColor(const QColor& a, const QColor& b, qreal t) {
    // The channels are blended without premultiplying by alpha, so a transparent end still
    // contributes its red, green and blue.
    const QRgb x = a.rgba();
    const QRgb y = b.rgba();
    return QColor::fromRgba(qRgba(blendChannel(qRed(x), qRed(y), t), blendChannel(qGreen(x), qGreen(y), t),
                                  blendChannel(qBlue(x), qBlue(y), t), blendChannel(qAlpha(x), qAlpha(y), t)));
}

ZiloColors ZiloColors::light() {
    ZiloColors c;
    c.background = argb(0xFFF7F9FD);
    c.surface = argb(0xFFFFFFFF);
    c.surfaceRaised = argb(0xFFFFFFFF);
    c.surfaceMuted = argb(0xFFF1F5FB);
    c.selection = argb(0xFFEBF3FF);
    c.border = argb(0xFFD9E0ED);
    c.borderStrong = argb(0xFFBCC8DC);
    c.text = argb(0xFF061427);
    c.textMuted = argb(0xFF5F6E8C);
    c.textFaint = argb(0xFF8C99B0);
    c.accent = argb(0xFF0F77FF);
    c.accentHover = argb(0xFF0A68E6);
    c.onAccent = argb(0xFFFFFFFF);
    c.danger = argb(0xFFCE2222);
    c.success = argb(0xFF11834B);
    c.warning = argb(0xFFB25E02);
    c.unread = argb(0xFF0F77FF);
    c.star = argb(0xFFE8A013);
    return c;
}

ZiloColors ZiloColors::dark() {
    ZiloColors c;
    c.background = argb(0xFF0A0F17);
    c.surface = argb(0xFF121924);
    c.surfaceRaised = argb(0xFF1A2330);
    c.surfaceMuted = argb(0xFF1B2532);
    c.selection = argb(0xFF16304F);
    c.border = argb(0xFF243043);
    c.borderStrong = argb(0xFF33425A);
    c.text = argb(0xFFE8EDF5);
    c.textMuted = argb(0xFF8A99B4);
    c.textFaint = argb(0xFF6B7A94);
    c.accent = argb(0xFF4D9BFF);
    c.accentHover = argb(0xFF6FAEFF);
    c.onAccent = argb(0xFF04101F);
    c.danger = argb(0xFFFF6B6B);
    c.success = argb(0xFF3ECF8E);
    c.warning = argb(0xFFFFB454);
    c.unread = argb(0xFF4D9BFF);
    c.star = argb(0xFFFFC451);
    return c;
}

// The type must match exactly. Without this check value() would return a default set whose colours
// are all invalid, and the blend would run on those.
ZiloColors ZiloColors::lerp(const QVariant& other, qreal t) const {
    if (!other.isValid() || other.metaType() != QMetaType::fromType<ZiloColors>()) return *this;
    return lerp(other.value<ZiloColors>(), t);
}

// Each role is written out by hand: one left out here would come back as an invalid QColor at
// every t, even 0.
ZiloColors ZiloColors::lerp(const ZiloColors& o, qreal t) const {
    ZiloColors c;
    c.background = lerpColor(background, o.background, t);
    c.surface = lerpColor(surface, o.surface, t);
    c.surfaceRaised = lerpColor(surfaceRaised, o.surfaceRaised, t);
    c.surfaceMuted = lerpColor(surfaceMuted, o.surfaceMuted, t);
    c.selection = lerpColor(selection, o.selection, t);
    c.border = lerpColor(border, o.border, t);
    c.borderStrong = lerpColor(borderStrong, o.borderStrong, t);
    c.text = lerpColor(text, o.text, t);
    c.textMuted = lerpColor(textMuted, o.textMuted, t);
    c.textFaint = lerpColor(textFaint, o.textFaint, t);
    c.accent = lerpColor(accent, o.accent, t);
    c.accentHover = lerpColor(accentHover, o.accentHover, t);
    c.onAccent = lerpColor(onAccent, o.onAccent, t);
    c.danger = lerpColor(danger, o.danger, t);
    c.success = lerpColor(success, o.success, t);
    c.warning = lerpColor(warning, o.warning, t);
    c.unread = lerpColor(unread, o.unread, t);
    c.star = lerpColor(star, o.star, t);
    return c;
}

// Equality of two sets compares these lists, so a role missing here would not count as a
// difference. The order must match roleNames() index by index.
QList<QColor> ZiloColors::roles() const {
    return {background, surface, surfaceRaised, surfaceMuted, selection, border,
            borderStrong, text, textMuted, textFaint, accent, accentHover,
            onAccent, danger, success, warning, unread, star};
}

QStringList ZiloColors::roleNames() {
    return {"background", "surface", "surfaceRaised", "surfaceMuted", "selection", "border",
            "borderStrong", "text", "textMuted", "textFaint", "accent", "accentHover",
            "onAccent", "danger", "success", "warning", "unread", "star"};
}

namespace {
QStringList& familiesOverride() {
    static QStringList families;
    return families;
}
}  // namespace

// Affects fonts built from now on; a QFont that font() has already returned keeps its old
// families.
void setFontFamiliesOverride(const QStringList& families) { familiesOverride() = families; }

QStringList fontFallbackFamilies() {
    if (!familiesOverride().isEmpty()) return familiesOverride();
    return {"Segoe UI Variable", "Segoe UI", ".SF Pro Text", "SF Pro Text",
            "Roboto", "Noto Sans", "Helvetica Neue", "Arial"};
}

// Inverts pixels = points * dpi / 72. At 96 dpi, 14.5 pixels become 10.875 points, which lay out
// as 14.5 pixels again. The dpi stays 100 when there is no GUI application or no primary screen.
qreal pixelsToPoints(qreal pixels) {
    // The same resolution QFont uses to turn points back into pixels.
    int dpi = 100;
    // The attribute wins over the screen's own resolution, so it has to be tested first.
    if (QCoreApplication::instance() && QCoreApplication::testAttribute(Qt::AA_Use96Dpi)) {
        dpi = 96;
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            dpi = qRound(screen->logicalDotsPerInchY());
    }
    return pixels * 72.0 / dpi;
}

// A QFont has no place for the line height or the colour, so whoever draws the text must apply
// those two separately.
QFont ZiloTextStyle::font() const {
    QFont f;
    f.setFamilies(fontFallbackFamilies());
    // Only the size is scaled; letter spacing stays in absolute pixels. Size 24 at scale 1.5 gives
    // 36 pixels, or 27 points at 96 dpi, with the spacing still -0.3.
    f.setPointSizeF(pixelsToPoints(size * scale));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// The text scale is stored in each style and multiplied in by font(), so size keeps its unscaled
// value: at scale 2, bodyLarge still reports 14.5 while its font is 29 pixels.
ZiloTypeScale ZiloTypeScale::build(const ZiloColors& colors, qreal textScale) {
    auto style = [&](qreal size, int weight, qreal spacing, qreal height) {
        ZiloTextStyle s;
        s.size = size;
        s.weight = weight;
        s.letterSpacing = spacing;
        s.height = height;
        s.color = colors.text;
        s.scale = textScale;
        return s;
    };
    ZiloTypeScale t;
    t.displaySmall = style(24, 600, -0.3, 1.25);
    t.headlineMedium = style(20, 600, -0.2, 1.3);
    t.headlineSmall = style(18, 600, -0.2, 1.35);
    t.titleLarge = style(16, 600, -0.1, 1.4);
    t.titleMedium = style(14.5, 600, 0, 1.4);
    t.titleSmall = style(13.5, 600, 0, 1.4);
    t.bodyLarge = style(14.5, 400, 0, 1.5);
    t.bodyMedium = style(13.5, 400, 0, 1.45);
    t.bodySmall = style(12.5, 400, 0, 1.4);
    t.labelLarge = style(13.5, 500, 0.1, 1.2);
    t.labelMedium = style(12.5, 500, 0.1, 1.2);
    t.labelSmall = style(11.5, 500, 0.2, 1.2);
    return t;
}

// Equality of two scales goes through this list, and its order must match styleNames().
QList<ZiloTextStyle> ZiloTypeScale::styles() const {
    return {displaySmall, headlineMedium, headlineSmall, titleLarge, titleMedium, titleSmall,
            bodyLarge,    bodyMedium,     bodySmall,     labelLarge, labelMedium, labelSmall};
}

QStringList ZiloTypeScale::styleNames() {
    return {"displaySmall", "headlineMedium", "headlineSmall", "titleLarge", "titleMedium", "titleSmall",
            "bodyLarge",    "bodyMedium",     "bodySmall",     "labelLarge", "labelMedium", "labelSmall"};
}

QList<ZiloShadow> panelShadowFor(bool dark) {
    if (dark) return {};
    // The values after the colour are dx, dy, blur and spread. The alphas 0x0D and 0x0A are about
    // 5% and 4%.
    return {ZiloShadow{argb(0x0D0B2545), 0, 8, 24, 0}, ZiloShadow{argb(0x0A0B2545), 0, 1, 2, 0}};
}

QColor ZiloMenuItemStyle::overlayFor(bool hovered, bool focused) const {
    return (hovered || focused) ? hoverOverlay : QColor(Qt::transparent);
}

ZiloMenuStyle ziloMenuStyle(const ZiloColors& colors, qreal minWidth) {
    ZiloMenuStyle s;
    s.background = colors.surfaceRaised;
    s.minWidth = minWidth;
    s.borderColor = colors.border;
    return s;
}

ZiloMenuItemStyle ziloMenuItemStyle(const ZiloColors& colors) {
    ZiloMenuItemStyle s;
    s.hoverOverlay = colors.surfaceMuted;
    return s;
}

// The multiplication is meant to wrap modulo 2^32, which unsigned arithmetic defines. An empty
// address returns the start value.
quint32 avatarHash(const QString& address) {
    quint32 h = 2166136261u;
    for (const char byte : address.toUtf8()) {
        // Where char is signed, a byte from 0x80 up would be sign-extended and flip the upper 24
        // bits as well; the cast keeps the hash equal on all platforms.
        h ^= static_cast<quint8>(byte);
        h *= 16777619u;
    }
    return h;
}

// The length must stay equal to the modulus 8 in avatarHue(), and reordering the entries changes
// the hue of existing addresses.
const QList<int>& avatarHues() {
    static const QList<int> hues{210, 260, 330, 20, 150, 180, 45, 290};
    return hues;
}

// Only the low three bits of the hash choose the hue. For "a" they are 4, which gives hue 150.
int avatarHue(const QString& address) { return avatarHues().at(static_cast<int>(avatarHash(address) % 8u)); }

}  // namespace zilo::design
