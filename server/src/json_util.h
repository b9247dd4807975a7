#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace devserver {

// {"error": {"message": text}}, the error body of the mail service.
QJsonObject errorBody(const QString &message);
// Decodes a request body that must be one JSON object; nullopt for anything else.
std::optional<QJsonObject> parseObject(const QByteArray &body);
QByteArray compact(const QJsonObject &object);

}  // namespace devserver
