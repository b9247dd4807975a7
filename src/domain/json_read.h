#pragma once
// Strict-kind readers for wire objects: a missing or null key gives the caller's default; a value
// of another kind throws ParseError, which fails the whole decode.

#include <QJsonObject>
#include <QString>
#include <stdexcept>

namespace zilo::domain {

class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// True when key is absent or null.
bool isAbsent(const QJsonObject& object, QLatin1StringView key);

QString text(const QJsonObject& object, QLatin1StringView key, const QString& fallback = {});
// A required text: absent or null throws.
QString requiredText(const QJsonObject& object, QLatin1StringView key);
// An integer: a JSON integer as it is, a real truncated toward zero (clamped to 64 bits).
qint64 integer(const QJsonObject& object, QLatin1StringView key, qint64 fallback = 0);
qint64 requiredInteger(const QJsonObject& object, QLatin1StringView key);
bool boolean(const QJsonObject& object, QLatin1StringView key, bool fallback);
// Type-tests a key whose value is not kept: absent, null or a value of the kind passes.
void checkText(const QJsonObject& object, QLatin1StringView key);
void checkNumber(const QJsonObject& object, QLatin1StringView key);

// Integer value of a JSON number (see integer()).
qint64 toInteger(const QJsonValue& value);

}  // namespace json
}  // namespace zilo::domain
