#pragma once
// A page of the mail service's message list, as its JSON answer, made from summaries: for the
// tests that script the service's first page.

#include "domain/models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zilo::test {

// rows in order; total: the folder's message count; unread: counted from the rows.
inline QByteArray messagePageJson(const QList<domain::MessageSummary>& rows, qint64 total, bool hasMore) {
    using namespace Qt::StringLiterals;
    QJsonArray messages;
    qint64 unread = 0;
    for (const domain::MessageSummary& s : rows) {
        unread += s.seen ? 0 : 1;
        messages.append(QJsonObject{{u"uid"_s, s.uid},
                                    {u"folder"_s, s.folder},
                                    {u"subject"_s, s.subject},
                                    {u"from"_s, QJsonArray{s.from[0].toJson()}},
                                    {u"date"_s, s.date.toString(Qt::ISODate)},
                                    {u"preview"_s, s.preview},
                                    {u"seen"_s, s.seen}});
    }
    return QJsonDocument(QJsonObject{{u"messages"_s, messages},
                                     {u"total"_s, total},
                                     {u"unread"_s, unread},
                                     {u"hasMore"_s, hasMore}})
        .toJson(QJsonDocument::Compact);
}

}  // namespace zilo::test
