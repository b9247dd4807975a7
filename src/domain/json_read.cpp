/*
 * Each typed reader looks its key up once, gives the fallback for undefined or null, and tests the
 * kind before converting, so a mismatch leaves through wrongKind as a ParseError. The required
 * readers put an isAbsent test in front of the optional ones, and the check functions run a reader
 * and drop its result.
 */
#include "domain/json_read.h"

#include <QJsonValue>
#include <QVariant>
#include <cmath>
#include <limits>

namespace zilo::domain::json {

namespace {

// The view carries its own length and need not end in a zero byte, so the string is built from
// pointer and size. The text reads like "uid" is not a number.
[[noreturn]] void wrongKind(QLatin1StringView key, const char* expected) {
    throw ParseError(std::string("\"") + std::string(key.data(), key.size()) + "\" is not " + expected);
}

}  // namespace

bool isAbsent(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue v = object.value(key);
    return v.isUndefined() || v.isNull();
}

QString text(const QJsonObject& object, QLatin1StringView key, const QString& fallback) {
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isString()) wrongKind(key, "a text");
    return v.toString();
}

QString requiredText(const QJsonObject& object, QLatin1StringView key) {
    if (isAbsent(object, key)) wrongKind(key, "present");
    return text(object, key);
}

// Integers held as 64 bits are returned without passing through double, which would turn
// 9007199254740993 into 9007199254740992. Other numbers lose their fraction, so -7.9 gives -7.
qint64 toInteger(const QJsonValue& value) {
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int) {
        return variant.toLongLong();
    }
    const double d = std::trunc(value.toDouble());
    // 2^63 is exactly representable as a double; anything at or beyond it is clamped.
    constexpr double limit = 9223372036854775808.0;
    if (d >= limit) return std::numeric_limits<qint64>::max();
    // The test is strict because -2^63 itself fits, while +2^63 does not. Casting an out-of-range
    // double would be undefined behaviour.
    if (d < -limit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(d);
}

qint64 integer(const QJsonObject& object, QLatin1StringView key, qint64 fallback) {
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isDouble()) wrongKind(key, "a number");
    return toInteger(v);
}

qint64 requiredInteger(const QJsonObject& object, QLatin1StringView key) {
    if (isAbsent(object, key)) wrongKind(key, "present");
    return integer(object, key);
}

bool boolean(const QJsonObject& object, QLatin1StringView key, bool fallback) {
    const QJsonValue v = object.value(key);
    if (v.isUndefined() || v.isNull()) return fallback;
    if (!v.isBool()) wrongKind(key, "a boolean");
    return v.toBool();
}

void checkText(const QJsonObject& object, QLatin1StringView key) { (void)text(object, key); }

void checkNumber(const QJsonObject& object, QLatin1StringView key) { (void)integer(object, key); }

}  // namespace zilo::domain::json
