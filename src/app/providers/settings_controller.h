#pragma once
// Holds the current Settings, loads them once from the preferences store and writes every change
// back without waiting for the write.

#include "app/providers/settings.h"
#include "core/platform/preferences.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <memory>

namespace zilo::app {

// The preference keys of the settings. The key of notificationsEnabled is "notifications".
namespace settings_keys {
inline constexpr auto kThemeMode = "theme_mode";
inline constexpr auto kBlockRemoteImages = "block_remote_images";
inline constexpr auto kThreadedView = "threaded_view";
inline constexpr auto kSignature = "signature";
inline constexpr auto kNotifications = "notifications";
inline constexpr auto kTrustedImageSenders = "trusted_image_senders";
}  // namespace settings_keys

class SettingsController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsController)
    QML_UNCREATABLE("SettingsController is created by the provider container")
    Q_PROPERTY(zilo::app::Settings settings READ settings NOTIFY settingsChanged)

public:
    // Starts with the default record; nothing is read until _load runs.
    explicit SettingsController(std::shared_ptr<platform::Preferences> preferences, QObject* parent = nullptr);

    const Settings& settings() const { return state_; }

    // Reads the six keys and publishes them as one new record. Called once, by the provider that
    // creates the controller. A value of the wrong kind under any key stops the load: nothing is
    // published and the defaults stay in force.
    QCoro::Task<> _load();

    // Each setter publishes the changed record at once, then writes the key; the write is not
    // waited for and its failure is not reported.
    void setThemeMode(ThemeMode mode);
    Q_INVOKABLE void setThemeMode(const QString& modeName);
    Q_INVOKABLE void setBlockRemoteImages(bool value);
    Q_INVOKABLE void setThreadedView(bool value);
    Q_INVOKABLE void setNotifications(bool value);
    Q_INVOKABLE void setSignature(const QString& value);
    // Adds the trimmed, lower-cased address at the end of the trusted senders (if not already
    // there) and writes the whole list.
    Q_INVOKABLE void trustImagesFrom(const QString& address);
    // Empties the trusted senders and removes the key (no empty list is written).
    Q_INVOKABLE void clearTrustedImageSenders();

signals:
    void settingsChanged();

private:
    void publish(const Settings& next);
    template <typename Write>
    void write(const char* key, Write&& action);

    std::shared_ptr<platform::Preferences> preferences_;
    Settings state_;
};

}  // namespace zilo::app
