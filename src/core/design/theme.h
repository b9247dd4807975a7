#pragma once
// The theme built from a colour set, and the Theme singleton every QML view reads.
//
// ZiloTheme is the full theme value: colour scheme, global colours, the text styles and the
// attached colour set. ZiloThemeContext answers what a view asks of the current theme (`zilo`,
// `type`, `panelShadow`). The QML singleton `Theme` picks the light or dark theme from the theme
// mode and the desktop's preference, and blends from one colour set to the other over 200 ms.

#include "core/design/system_appearance.h"
#include "core/design/tokens.h"

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <optional>

namespace zilo::design {

enum class Brightness { Light, Dark };

// The toolkit colour scheme of a theme.
struct ZiloColorScheme {
    Brightness brightness = Brightness::Light;
    QColor primary, onPrimary, secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface, surfaceContainerHighest;
    QColor outline, outlineVariant;
};

struct ZiloTheme {
    ZiloColorScheme colorScheme;
    QColor scaffoldBackground;   // page background
    QColor canvas;
    QColor hoverColor;
    QColor highlightColor;       // fully transparent: pressing draws nothing
    bool inkSplash = false;      // no ripple, no splash
    ZiloTypeScale textTheme;
    QStringList fontFamilies;
    // The theme's only extension: the colour set it was built from. A theme built elsewhere may
    // carry none; views then read the light set.
    std::optional<ZiloColors> colors;

    Brightness brightness() const { return colorScheme.brightness; }

    static ZiloTheme light();
    static ZiloTheme dark();
    static ZiloTheme _build(const ZiloColors& colors, Brightness brightness);
    static ZiloTypeScale _textTheme(const ZiloColors& colors);
};

// What a view reads from the theme it is under.
namespace ZiloThemeContext {
ZiloColors zilo(const ZiloTheme& theme);
ZiloTypeScale type(const ZiloTheme& theme);
QList<ZiloShadow> panelShadow(const ZiloTheme& theme);
}  // namespace ZiloThemeContext

// The theme as QML sees it. One instance per engine.
class Theme : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    // "system", "light" or "dark"; any other text counts as "system".
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY modeChanged)
    // The desktop's light/dark preference, followed while the program runs where the platform
    // reports it. Writable so that a test or a host can state it.
    Q_PROPERTY(bool systemDark READ systemDark WRITE setSystemDark NOTIFY systemDarkChanged)
    // The brightness of the theme on screen. While the colours blend it changes half-way through,
    // as a blended theme takes the brightness of the set it is closer to.
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    Q_PROPERTY(zilo::design::ZiloColors zilo READ zilo NOTIFY ziloChanged)
    Q_PROPERTY(zilo::design::ZiloTypeScale type READ type NOTIFY typeChanged)
    Q_PROPERTY(QVariantList panelShadow READ panelShadow NOTIFY darkChanged)
    Q_PROPERTY(zilo::design::ZiloMenuStyle menuStyle READ menuStyle NOTIFY ziloChanged)
    Q_PROPERTY(zilo::design::ZiloMenuItemStyle menuItemStyle READ menuItemStyle NOTIFY ziloChanged)
    // The system text scale, kept between 0.9 and 1.3.
    Q_PROPERTY(qreal textScale READ textScale WRITE setTextScale NOTIFY typeChanged)
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT)
    Q_PROPERTY(bool blending READ blending NOTIFY blendingChanged)
    Q_PROPERTY(int blendDuration READ blendDuration WRITE setBlendDuration NOTIFY blendDurationChanged)

public:
    explicit Theme(QObject* parent = nullptr);

    QString mode() const { return mode_; }
    void setMode(const QString& mode);
    bool systemDark() const { return systemDark_; }
    void setSystemDark(bool dark);
    bool dark() const { return dark_; }
    ZiloColors zilo() const { return ZiloThemeContext::zilo(current_); }
    ZiloTypeScale type() const { return ZiloThemeContext::type(current_); }
    QVariantList panelShadow() const;
    ZiloMenuStyle menuStyle() const { return ziloMenuStyle(zilo()); }
    ZiloMenuItemStyle menuItemStyle() const { return ziloMenuItemStyle(zilo()); }
    qreal textScale() const { return textScale_; }
    void setTextScale(qreal scale);
    QStringList fontFamilies() const { return fontFallbackFamilies(); }
    bool blending() const { return animation_.state() == QAbstractAnimation::Running; }
    int blendDuration() const { return animation_.duration(); }
    void setBlendDuration(int ms);

    // The theme currently in force (mid-blend while switching).
    const ZiloTheme& current() const { return current_; }
    // Ends a running blend at its target.
    Q_INVOKABLE void finishBlend();
    // The desktop's light/dark preference as this theme follows it.
    SystemAppearance* systemAppearance() { return &appearance_; }

    Q_INVOKABLE zilo::design::ZiloMenuStyle menuStyleWith(qreal minWidth) const {
        return ziloMenuStyle(zilo(), minWidth);
    }
    // Colour a blended towards b at t.
    Q_INVOKABLE QColor blend(const QColor& a, const QColor& b, qreal t) const { return lerpColor(a, b, t); }
    // Colour c with its alpha replaced by opacity (0 to 1).
    Q_INVOKABLE QColor withOpacity(const QColor& c, qreal opacity) const;
    // A font of the fallback list at this pixel size (times the text scale), weight and spacing.
    Q_INVOKABLE QFont font(int weight, qreal pixelSize, qreal letterSpacing) const;
    Q_INVOKABLE int avatarHue(const QString& address) const { return zilo::design::avatarHue(address); }

    // Reads the desktop's preference now: the portal's answer where there is one, else the
    // platform's (the registry on Windows, the palette elsewhere). Without any report: light.
    bool readSystemDark() const;

signals:
    void modeChanged();
    void systemDarkChanged();
    void darkChanged();
    void ziloChanged();
    void typeChanged();
    void blendingChanged();
    void blendDurationChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTarget(bool animate);
    void setCurrentColors(const ZiloColors& colors);

    QString mode_ = QStringLiteral("system");
    bool systemDark_ = false;
    void setDarkNow(bool dark);

    bool dark_ = false;
    bool targetDark_ = false;
    qreal textScale_ = 1.0;
    ZiloTheme current_;
    ZiloColors from_;
    ZiloColors to_;
    QVariantAnimation animation_;
    SystemAppearance appearance_;
};

}  // namespace zilo::design
