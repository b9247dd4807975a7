#pragma once
// Preferences over QSettings: the registry on Windows, an INI file under the user's
// configuration folder elsewhere. Each value is written as its JSON text so that its kind
// survives the INI format, which keeps only texts.

#include "core/platform/json_preferences.h"

#include <QSettings>
#include <memory>

namespace zilo::platform {

class SettingsPreferences final : public JsonValuePreferences {
public:
    // The user's preferences of ZILO Mail in the platform's native place.
    SettingsPreferences();
    // Preferences kept in the given INI file (tests, portable set-ups).
    explicit SettingsPreferences(const QString& iniFile);

    // Writes pending changes to permanent storage now (QSettings also does so by itself).
    void sync();
    QSettings::Status status() const;

protected:
    QJsonValue load(const QString& key) const override;
    void store(const QString& key, const QJsonValue& value) override;
    void erase(const QString& key) override;

private:
    std::unique_ptr<QSettings> settings_;
};

}  // namespace zilo::platform
