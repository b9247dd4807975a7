/*
 * Converts theme modes to and from names, makes changed copies of the settings and looks up
 * trusted image senders.
 */
#include "app/providers/settings.h"

namespace zilo::app {

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::Light: return QStringLiteral("light");
    case ThemeMode::Dark: return QStringLiteral("dark");
    case ThemeMode::System: break;
    }
    return QStringLiteral("system");
}

std::optional<ThemeMode> themeModeFromName(const QString& name) {
    if (name == QLatin1String("system")) return ThemeMode::System;
    if (name == QLatin1String("light")) return ThemeMode::Light;
    if (name == QLatin1String("dark")) return ThemeMode::Dark;
    // Matching is exact, so "Dark" gives nothing and the caller picks the fallback.
    return std::nullopt;
}

Settings Settings::copyWith(const Changes& c) const {
    Settings s = *this;
    if (c.themeMode) s.themeMode = *c.themeMode;
    if (c.blockRemoteImages) s.blockRemoteImages = *c.blockRemoteImages;
    if (c.threadedView) s.threadedView = *c.threadedView;
    if (c.signature) s.signature = *c.signature;
    if (c.notificationsEnabled) s.notificationsEnabled = *c.notificationsEnabled;
    // A given list replaces the old one whole; nothing is merged.
    if (c.trustedImageSenders) s.trustedImageSenders = *c.trustedImageSenders;
    return s;
}

bool Settings::trustsImagesFrom(const QString& address) const {
    // Only the argument is normalised, so stored entries must already be trimmed and lower case to
    // match.
    return trustedImageSenders.contains(address.trimmed().toLower());
}

}  // namespace zilo::app
