/*
 * Builds, decodes and serialises JSON objects for the request handlers; an array, a bare value, an
 * empty body or a syntax error all decode to nullopt, so callers need just one check.
 */
#include "json_util.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace devserver {

QJsonObject errorBody(const QString &message) {
    return QJsonObject{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}}}};
}

std::optional<QJsonObject> parseObject(const QByteArray &body) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

}  // namespace devserver
