#pragma once
// The user's preferences as one immutable record.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zilo::app {

enum class ThemeMode { System, Light, Dark };

// "system", "light" or "dark".
QString themeModeName(ThemeMode mode);
// The mode with exactly this name (case counts); nullopt for any other text.
std::optional<ThemeMode> themeModeFromName(const QString& name);

class Settings {
    Q_GADGET
    QML_VALUE_TYPE(ziloSettings)
    Q_PROPERTY(QString themeMode READ themeModeText CONSTANT)
    Q_PROPERTY(bool blockRemoteImages MEMBER blockRemoteImages CONSTANT)
    Q_PROPERTY(bool threadedView MEMBER threadedView CONSTANT)
    Q_PROPERTY(QString signature MEMBER signature CONSTANT)
    Q_PROPERTY(bool notificationsEnabled MEMBER notificationsEnabled CONSTANT)
    Q_PROPERTY(QStringList trustedImageSenders MEMBER trustedImageSenders CONSTANT)

public:
    ThemeMode themeMode = ThemeMode::System;
    bool blockRemoteImages = true;
    bool threadedView = true;
    QString signature;
    bool notificationsEnabled = true;
    // Insertion-ordered, without duplicates.
    QStringList trustedImageSenders;

    struct Changes {
        std::optional<ThemeMode> themeMode = std::nullopt;
        std::optional<bool> blockRemoteImages = std::nullopt;
        std::optional<bool> threadedView = std::nullopt;
        std::optional<QString> signature = std::nullopt;
        std::optional<bool> notificationsEnabled = std::nullopt;
        std::optional<QStringList> trustedImageSenders = std::nullopt;
    };
    // A copy with the given fields replaced: settings.copyWith({.threadedView = false}).
    Settings copyWith(const Changes& changes) const;

    // Whether remote images from this sender are always shown: the trimmed, lower-cased address
    // is one of the trusted entries. Whole addresses only; no domain or partial match.
    Q_INVOKABLE bool trustsImagesFrom(const QString& address) const;

    QString themeModeText() const { return themeModeName(themeMode); }

    friend bool operator==(const Settings& a, const Settings& b) {
        return a.themeMode == b.themeMode && a.blockRemoteImages == b.blockRemoteImages &&
               a.threadedView == b.threadedView && a.signature == b.signature &&
               a.notificationsEnabled == b.notificationsEnabled &&
               a.trustedImageSenders == b.trustedImageSenders;
    }
    friend bool operator!=(const Settings& a, const Settings& b) { return !(a == b); }
};

}  // namespace zilo::app
