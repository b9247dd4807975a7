/*
 * Keeps the desktop's text scale as an optional factor, read once at construction on Windows and
 * updated by apply when the desktop setting reports a value. Both paths go through fromValue.
 */
#include "app/providers/platform_text_scale.h"

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace zilo::app {

PlatformTextScale::PlatformTextScale(QObject* parent)
    : QObject(parent),
      scaling_(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor")) {
#ifdef Q_OS_WIN
    QSettings accessibility(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Accessibility"),
                            QSettings::NativeFormat);
    const QVariant percent = accessibility.value(QStringLiteral("TextScaleFactor"));
    // The stored value is a percentage, so 150 becomes 1.5.
    if (percent.isValid()) factor_ = fromValue(percent.toDouble() / 100.0);
#endif
    connect(&scaling_, &platform::DesktopSetting::valueChanged, this, &PlatformTextScale::apply);
}

std::optional<qreal> PlatformTextScale::fromValue(const QVariant& value) {
    bool ok = false;
    const qreal factor = value.toDouble(&ok);
    // Infinity passes the comparison with 0, so it needs the finite check.
    if (!ok || !(factor > 0) || !qIsFinite(factor)) return std::nullopt;
    return factor;
}

void PlatformTextScale::apply(const QVariant& value) {
    const auto next = fromValue(value);
    // Two empty optionals are equal, so repeated unusable values emit nothing.
    if (next == factor_) return;
    factor_ = next;
    emit changed();
}

}  // namespace zilo::app
