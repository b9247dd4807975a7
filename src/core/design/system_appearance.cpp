/*
 * Turns each value the desktop setting delivers into an optional dark flag and emits changed()
 * only when that flag differs from the last one.
 */
#include "core/design/system_appearance.h"

#include <QVariant>

namespace zilo::design {

SystemAppearance::SystemAppearance(QObject* parent)
    : QObject(parent),
      colorScheme_(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme")) {
    connect(&colorScheme_, &platform::DesktopSetting::valueChanged, this, &SystemAppearance::apply);
}

std::optional<bool> SystemAppearance::fromColorScheme(const QVariant& value) {
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    // Text or another value that is no number counts as no preference, as 0 does.
    if (!ok) return std::nullopt;
    if (scheme == 1) return true;
    if (scheme == 2) return false;
    return std::nullopt;
}

void SystemAppearance::apply(const QVariant& value) {
    const auto next = fromColorScheme(value);
    if (next == prefersDark_) return;
    prefersDark_ = next;
    emit changed();
}

}  // namespace zilo::design
