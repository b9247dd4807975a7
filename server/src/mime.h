#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace devserver {

struct Addr {
    QString name;
    QString address;
};

struct AttachmentInfo {
    QString id;  // decimal position among the message's attachments, from 1
    QString filename;
    QString contentType;
    qint64 size = 0;
    bool isInline = false;
    QString contentId;
};

// The fields the API needs, read from an RFC 5322 source.
struct ParsedMessage {
    QString messageId;  // without angle brackets
    QString inReplyTo;
    QStringList references;
    QString subject;
    QList<Addr> from, to, cc, bcc, replyTo;
    std::optional<QDateTime> date;  // with the offset the message declared
    QString text;                   // plain-text body (derived from the HTML when there is none)
    QString html;                   // HTML body with inline images turned into data: URIs
    bool hasPlainText = false;
    QList<AttachmentInfo> attachments;
};

struct OutgoingAttachment {
    QString filename;
    QByteArray contentType;  // "image/png"
    QByteArray data;
    bool isInline = false;
    QString contentId;
};

struct OutgoingMessage {
    Addr from;
    QList<Addr> to, cc, bcc;
    QString subject;
    QString text;
    QString html;
    QDateTime date;
    QString messageId;  // without angle brackets
    QString inReplyTo;
    QStringList references;
    QList<OutgoingAttachment> attachments;
    QList<QPair<QByteArray, QString>> extraHeaders;
};

void initMime();
bool parseMessage(const QByteArray &raw, ParsedMessage &out);
// The decoded bytes and content type of attachment `id`, if the message has it.
std::optional<QPair<QByteArray, QByteArray>> extractAttachment(const QByteArray &raw, const QString &id);
QByteArray buildMessage(const OutgoingMessage &message);
// Parses one address text ("Name <a@b>" or "a@b"); nullopt when it is not a single valid mailbox.
std::optional<Addr> parseMailbox(const QString &text);
bool isValidAddress(const QString &address);

}  // namespace devserver
