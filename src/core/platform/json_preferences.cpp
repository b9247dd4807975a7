/*
 * Translates between typed preferences and JSON values. Getters fetch through load and check the
 * kind before converting; setters wrap the value and pass it to store. Where values are kept is
 * left to the subclass.
 */
#include "core/platform/json_preferences.h"

#include <QJsonArray>

namespace zilo::platform {

std::optional<QString> JsonValuePreferences::getString(const QString& key) const {
    const QJsonValue v = load(key);
    if (v.isUndefined()) return std::nullopt;
    // Only Undefined means absent: a stored JSON null gets this far and throws.
    if (!v.isString()) throw PreferenceKindMismatch(key, "a text");
    return v.toString();
}

std::optional<bool> JsonValuePreferences::getBool(const QString& key) const {
    const QJsonValue v = load(key);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isBool()) throw PreferenceKindMismatch(key, "a boolean");
    return v.toBool();
}

std::optional<QStringList> JsonValuePreferences::getStringList(const QString& key) const {
    const QJsonValue v = load(key);
    if (v.isUndefined()) return std::nullopt;
    if (!v.isArray()) throw PreferenceKindMismatch(key, "a list of texts");
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        // One element of another kind rejects the whole list. An empty array gives an empty list,
        // not nullopt.
        if (!e.isString()) throw PreferenceKindMismatch(key, "a list of texts");
        out.append(e.toString());
    }
    return out;
}

// Also true for a value whose kind the getters would reject.
bool JsonValuePreferences::contains(const QString& key) const { return !load(key).isUndefined(); }

void JsonValuePreferences::setString(const QString& key, const QString& value) { store(key, value); }

void JsonValuePreferences::setBool(const QString& key, bool value) { store(key, value); }

void JsonValuePreferences::setStringList(const QString& key, const QStringList& value) {
    store(key, QJsonArray::fromStringList(value));
}

void JsonValuePreferences::remove(const QString& key) { erase(key); }

}  // namespace zilo::platform
