/*
 * Keeps one Settings record in memory and mirrors it to the preferences store, one key per field.
 * A load fills a fresh record and hands it to publish, which swaps it in and signals. Each setter
 * publishes a changed copy first and calls write second, so listeners see the new value before the
 * store is touched. A load replaces the whole record, so it belongs before the first setter call:
 * a change whose write failed would be lost to the stored value.
 */
#include "app/providers/settings_controller.h"

#include <QDebug>

namespace zilo::app {

using namespace settings_keys;

SettingsController::SettingsController(std::shared_ptr<platform::Preferences> preferences, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)) {}

QCoro::Task<> SettingsController::_load() {
    // Without a store the defaults stand and no signal is emitted.
    if (!preferences_) co_return;
    // Filled apart from state_, so an exception halfway through the reads cannot leave a
    // half-loaded record in force.
    Settings loaded;
    try {
        const auto mode = preferences_->getString(kThemeMode);
        // There are two fallbacks: a missing key reads as "system", and a stored text that is no
        // exact mode name, such as "Dark", gives nullopt and so ThemeMode::System.
        loaded.themeMode = themeModeFromName(mode.value_or(QStringLiteral("system"))).value_or(ThemeMode::System);
        loaded.blockRemoteImages = preferences_->getBool(kBlockRemoteImages).value_or(true);
        loaded.threadedView = preferences_->getBool(kThreadedView).value_or(true);
        loaded.signature = preferences_->getString(kSignature).value_or(QString());
        loaded.notificationsEnabled = preferences_->getBool(kNotifications).value_or(true);
        // Stored entries are taken as they are; only duplicates collapse to the first.
        QStringList senders;
        for (const QString& entry : preferences_->getStringList(kTrustedImageSenders).value_or(QStringList())) {
            if (!senders.contains(entry)) senders.append(entry);
        }
        loaded.trustedImageSenders = senders;
    } catch (const platform::PreferenceKindMismatch& e) {
        qDebug().noquote() << "settings: stored value of the wrong kind, keeping the defaults:" << e.what();
        co_return;
    } catch (const std::exception& e) {
        qDebug().noquote() << "settings: the preferences could not be read, keeping the defaults:" << e.what();
        co_return;
    }
    publish(loaded);
}

// Assigns before emitting, so that a handler reading settings() gets the new record. It does not
// compare the two, so setting an unchanged value signals too.
void SettingsController::publish(const Settings& next) {
    state_ = next;
    emit settingsChanged();
}

// The key serves only the log text; the action names its own key, so the two must be kept the same
// in each setter. Without a store the change lives in memory only.
template <typename Write>
void SettingsController::write(const char* key, Write&& action) {
    if (!preferences_) return;
    try {
        action(*preferences_);
    } catch (const std::exception& e) {
        // A failed write goes unnoticed by the user: the new value stays in force for this run.
        qDebug().noquote() << "settings: writing" << key << "failed:" << e.what();
    } catch (...) {
        qDebug().noquote() << "settings: writing" << key << "failed";
    }
}

void SettingsController::setThemeMode(ThemeMode mode) {
    publish(state_.copyWith({.themeMode = mode}));
    write(kThemeMode, [&](auto& p) { p.setString(kThemeMode, themeModeName(mode)); });
}

void SettingsController::setThemeMode(const QString& modeName) {
    const auto mode = themeModeFromName(modeName);
    // An unknown name changes neither the record nor the store.
    if (!mode) {
        qWarning().noquote() << "settings: unknown theme mode" << modeName;
        return;
    }
    setThemeMode(*mode);
}

void SettingsController::setBlockRemoteImages(bool value) {
    publish(state_.copyWith({.blockRemoteImages = value}));
    write(kBlockRemoteImages, [&](auto& p) { p.setBool(kBlockRemoteImages, value); });
}

void SettingsController::setThreadedView(bool value) {
    publish(state_.copyWith({.threadedView = value}));
    write(kThreadedView, [&](auto& p) { p.setBool(kThreadedView, value); });
}

void SettingsController::setNotifications(bool value) {
    publish(state_.copyWith({.notificationsEnabled = value}));
    write(kNotifications, [&](auto& p) { p.setBool(kNotifications, value); });
}

void SettingsController::setSignature(const QString& value) {
    publish(state_.copyWith({.signature = value}));
    write(kSignature, [&](auto& p) { p.setString(kSignature, value); });
}

void SettingsController::trustImagesFrom(const QString& address) {
    QStringList senders = state_.trustedImageSenders;  // a new list, never the current one changed
    const QString entry = address.trimmed().toLower();
    // A blank address names no sender; trusting it would make every blank query match.
    if (entry.isEmpty()) return;
    // A repeated address leaves the list as it was, but the record is still published and the list
    // written again.
    if (!senders.contains(entry)) senders.append(entry);
    publish(state_.copyWith({.trustedImageSenders = senders}));
    write(kTrustedImageSenders, [&](auto& p) { p.setStringList(kTrustedImageSenders, senders); });
}

void SettingsController::clearTrustedImageSenders() {
    publish(state_.copyWith({.trustedImageSenders = QStringList()}));
    // The next load reads the missing key as an empty list, which matches the record published
    // here.
    write(kTrustedImageSenders, [&](auto& p) { p.remove(kTrustedImageSenders); });
}

}  // namespace zilo::app
