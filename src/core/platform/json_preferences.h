#pragma once
// The kind-keeping part shared by both Preferences implementations: each value is held as a
// JSON value (string, bool or array of strings), so its kind survives any storage that only
// keeps texts, such as an INI file.

#include "core/platform/preferences.h"

#include <QJsonValue>

namespace zilo::platform {

class JsonValuePreferences : public Preferences {
public:
    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;
    bool contains(const QString& key) const override;

    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void setStringList(const QString& key, const QStringList& value) override;
    void remove(const QString& key) override;

protected:
    // The stored value, or Undefined when the key is absent.
    virtual QJsonValue load(const QString& key) const = 0;
    virtual void store(const QString& key, const QJsonValue& value) = 0;
    virtual void erase(const QString& key) = 0;
};

}  // namespace zilo::platform
