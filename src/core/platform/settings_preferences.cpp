#include "core/platform/settings_preferences.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zilo::platform {

namespace {

// Values are stored as a one-element JSON array holding the value ("[true]", "[\"dark\"]"),
// because QJsonDocument reads and writes only arrays and objects at the top level.
QString encode(const QJsonValue& value) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// A text that is not our encoding (written by hand or by another program) is taken as a text
// value, which keeps such a key readable as a text and a mismatch for any other kind.
QJsonValue decode(const QVariant& raw) {
    const QString text = raw.toString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isArray() && doc.array().size() == 1) {
        return doc.array().at(0);
    }
    return QJsonValue(text);
}

}  // namespace

SettingsPreferences::SettingsPreferences()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("ZILO"), QStringLiteral("ZILO Mail"))) {}

SettingsPreferences::SettingsPreferences(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

void SettingsPreferences::sync() { settings_->sync(); }

QSettings::Status SettingsPreferences::status() const { return settings_->status(); }

QJsonValue SettingsPreferences::load(const QString& key) const {
    const QVariant raw = settings_->value(key);
    if (!raw.isValid()) return QJsonValue(QJsonValue::Undefined);
    return decode(raw);
}

void SettingsPreferences::store(const QString& key, const QJsonValue& value) {
    settings_->setValue(key, encode(value));
}

void SettingsPreferences::erase(const QString& key) { settings_->remove(key); }

}  // namespace zilo::platform
