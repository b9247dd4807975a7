/*
 * Keeps one current theme and moves it between the light and dark colour sets. The mode and the
 * desktop's preference both lead to applyTarget(), which picks the target and either switches at
 * once or starts an animation. Each animation step mixes from_ and to_ into the current colours,
 * while the dark flag and colour scheme change in a single step. Signals go out only from the
 * setters that find a real difference, so repeated calls with the same state are harmless.
 */
#include "core/design/theme.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace zilo::design {

ZiloTheme ZiloTheme::light() { return _build(ZiloColors::light(), Brightness::Light); }
ZiloTheme ZiloTheme::dark() { return _build(ZiloColors::dark(), Brightness::Dark); }

ZiloTypeScale ZiloTheme::_textTheme(const ZiloColors& colors) { return ZiloTypeScale::build(colors); }

ZiloTheme ZiloTheme::_build(const ZiloColors& colors, Brightness brightness) {
    ZiloTheme t;
    auto& s = t.colorScheme;
    s.brightness = brightness;
    s.primary = s.secondary = colors.accent;
    s.onPrimary = s.onSecondary = colors.onAccent;
    s.error = colors.danger;
    s.onError = brightness == Brightness::Light ? QColor::fromRgba(0xFFFFFFFF) : QColor::fromRgba(0xFF1A0505);
    s.surface = colors.surface;
    s.onSurface = colors.text;
    s.surfaceContainerHighest = colors.surfaceRaised;
    s.outline = s.outlineVariant = colors.border;
    t.scaffoldBackground = colors.background;
    t.canvas = colors.background;
    t.hoverColor = colors.surfaceMuted;
    t.highlightColor = QColor(Qt::transparent);
    t.inkSplash = false;
    t.textTheme = _textTheme(colors);
    t.fontFamilies = fontFallbackFamilies();
    t.colors = colors;
    return t;
}

namespace ZiloThemeContext {
ZiloColors zilo(const ZiloTheme& theme) { return theme.colors.value_or(ZiloColors::light()); }
ZiloTypeScale type(const ZiloTheme& theme) { return theme.textTheme; }
QList<ZiloShadow> panelShadow(const ZiloTheme& theme) {
    return panelShadowFor(theme.brightness() == Brightness::Dark);
}
}  // namespace ZiloThemeContext

Theme::Theme(QObject* parent) : QObject(parent) {
    current_ = ZiloTheme::light();
    from_ = to_ = ZiloColors::light();
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(200);
    animation_.setEasingCurve(QEasingCurve::Linear);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        setCurrentColors(from_.lerp(to_, v.toReal()));
        // The colours move gradually but the brightness cannot, so it flips at the middle: after
        // about 100 ms of the default 200.
        if (v.toReal() >= 0.5) setDarkNow(targetDark_);
    });
    connect(&animation_, &QAbstractAnimation::stateChanged, this, &Theme::blendingChanged);
    connect(&animation_, &QAbstractAnimation::finished, this, [this] {
        setCurrentColors(to_);
        setDarkNow(targetDark_);
    });

    // The preference is read before the first applyTarget(), which runs without a blend, so a dark
    // desktop starts dark instead of fading from light.
    systemDark_ = readSystemDark();
    applyTarget(false);
    // The whole preference is read again because the portal may now state none, and then the
    // registry or palette has to decide.
    connect(&appearance_, &SystemAppearance::changed, this, [this] { setSystemDark(readSystemDark()); });
    // A filter on the application object sees the events of its windows and other objects too, so
    // eventFilter() checks the event type first.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

bool Theme::readSystemDark() const {
    if (const auto portal = appearance_.prefersDark()) return *portal;
#ifdef Q_OS_WIN
    QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant appsLight = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // A stored 0 means dark; when the value is missing, the palette below decides.
    if (appsLight.isValid()) return appsLight.toInt() == 0;
#endif
    // Elsewhere the desktop's preference reaches Qt through the palette its platform theme
    // provides: a dark window colour means a dark preference.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < 128;
}

bool Theme::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        // Both reach every window too; read the preference once, for the application's copy or
        // the first window that reports it.
        if (watched == QCoreApplication::instance() || watched->isWindowType()) setSystemDark(readSystemDark());
    }
    return QObject::eventFilter(watched, event);
}

void Theme::setMode(const QString& mode) {
    // The match is case-sensitive, so "Dark" ends up as "system".
    const QString m = (mode == QLatin1String("light") || mode == QLatin1String("dark")) ? mode : QStringLiteral("system");
    if (m == mode_) return;
    mode_ = m;
    emit modeChanged();
    applyTarget(true);
}

void Theme::setSystemDark(bool dark) {
    if (dark == systemDark_) return;
    systemDark_ = dark;
    emit systemDarkChanged();
    applyTarget(true);
}

void Theme::setTextScale(qreal scale) {
    // A request for 2.0 is stored as 1.3; asking for 1.5 after that changes nothing and emits
    // nothing.
    const qreal s = std::clamp(scale, 0.9, 1.3);
    if (qFuzzyCompare(s, textScale_)) return;
    textScale_ = s;
    current_.textTheme = ZiloTypeScale::build(zilo(), textScale_);
    emit typeChanged();
}

void Theme::setBlendDuration(int ms) {
    // Zero is accepted and makes applyTarget() switch without a blend; negative durations are
    // ignored.
    if (ms == animation_.duration() || ms < 0) return;
    animation_.setDuration(ms);
    emit blendDurationChanged();
}

QVariantList Theme::panelShadow() const {
    QVariantList list;
    // Each shadow is wrapped as a ZiloShadow variant, the only type PanelShadow picks out of its
    // list.
    for (const auto& s : ZiloThemeContext::panelShadow(current_)) list.append(QVariant::fromValue(s));
    return list;
}

QColor Theme::withOpacity(const QColor& c, qreal opacity) const {
    QColor r = c;
    r.setAlphaF(std::clamp(opacity, 0.0, 1.0));
    return r;
}

QFont Theme::font(int weight, qreal pixelSize, qreal letterSpacing) const {
    ZiloTextStyle style;
    style.size = pixelSize;
    style.weight = weight;
    style.letterSpacing = letterSpacing;
    style.scale = textScale_;
    return style.font();
}

void Theme::finishBlend() {
    // Stopping early does not emit finished(), so the end state is set by hand here.
    animation_.stop();
    setCurrentColors(to_);
    setDarkNow(targetDark_);
}

void Theme::applyTarget(bool animate) {
    targetDark_ = mode_ == QLatin1String("dark") || (mode_ == QLatin1String("system") && systemDark_);
    const ZiloTheme target = targetDark_ ? ZiloTheme::dark() : ZiloTheme::light();
    // Reading the optional directly is fine because _build() always fills it in.
    const ZiloColors targetColors = *target.colors;
    // With the target unchanged and nothing running, this only settles the state. For example, a
    // desktop change under a fixed "light" mode starts no blend. During a blend, even the same
    // target restarts it from the present colours.
    if (targetColors == to_ && animation_.state() != QAbstractAnimation::Running) {
        setCurrentColors(targetColors);
        setDarkNow(targetDark_);
        return;
    }
    // Blend from whatever is on screen now (also mid-blend) to the new set.
    from_ = zilo();
    to_ = targetColors;
    // start() does nothing on a running animation, so it must be stopped first for the new blend
    // to begin at 0.
    animation_.stop();
    if (animate && animation_.duration() > 0) {
        animation_.start();
    } else {
        setCurrentColors(to_);
        setDarkNow(targetDark_);
    }
}

void Theme::setDarkNow(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    const ZiloTheme scheme = dark ? ZiloTheme::dark() : ZiloTheme::light();
    // Only the colour scheme is replaced; the colours and text styles belong to setCurrentColors()
    // and may still be mid-blend.
    current_.colorScheme = scheme.colorScheme;
    emit darkChanged();
}

void Theme::setCurrentColors(const ZiloColors& colors) {
    if (current_.colors && *current_.colors == colors) return;
    current_.colors = colors;
    current_.hoverColor = colors.surfaceMuted;
    current_.scaffoldBackground = current_.canvas = colors.background;
    // Text styles are built from the colours, so every blend step rebuilds them at the current
    // text scale and announces both changes.
    current_.textTheme = ZiloTypeScale::build(colors, textScale_);
    emit ziloChanged();
    emit typeChanged();
}

}  // namespace zilo::design
