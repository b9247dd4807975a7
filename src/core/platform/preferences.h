#pragma once
// Persistent preferences: texts, booleans and lists of texts by key.
//
// Every value keeps its kind. Reading a key as a kind other than the one stored under it throws
// PreferenceKindMismatch, so that a caller can tell a corrupt or foreign entry from a missing one.

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace zilo::platform {

class PreferenceKindMismatch : public std::runtime_error {
public:
    PreferenceKindMismatch(const QString& key, const char* expected)
        : std::runtime_error("preference '" + key.toStdString() + "' does not hold " + expected),
          key(key) {}
    QString key;
};

class Preferences {
public:
    virtual ~Preferences() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;
    virtual bool contains(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;
    virtual void remove(const QString& key) = 0;
};

}  // namespace zilo::platform
