#pragma once
// In-memory Preferences for tests. `values` may be filled directly, also with values of a
// kind the interface never writes (a number, say), to stage a corrupt store.

#include "core/platform/json_preferences.h"

#include <QHash>

namespace zilo::platform {

class MemoryPreferences final : public JsonValuePreferences {
public:
    QHash<QString, QJsonValue> values;
    int writes = 0;

protected:
    QJsonValue load(const QString& key) const override {
        return values.value(key, QJsonValue(QJsonValue::Undefined));
    }
    void store(const QString& key, const QJsonValue& value) override {
        ++writes;
        values.insert(key, value);
    }
    void erase(const QString& key) override {
        ++writes;
        values.remove(key);
    }
};

}  // namespace zilo::platform
