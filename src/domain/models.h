#pragma once
// The records of mail data with their JSON wire form, and the draft being written.
//
// Wire records are immutable values built by fromJson; a wrong kind under a type-tested key or a
// missing required key throws ParseError. Only MailAddress compares by value; the other wire
// records are compared by nobody.

#include "domain/json_read.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QMetaType>
#include <memory>
#include <optional>

namespace zilo::domain {

struct MailAddress {
    QString address;
    QString name;

    static MailAddress fromJson(const QJsonObject& json);
    // {"address": ..., "name": ...}, in that order, empty texts included.
    QJsonObject toJson() const;

    // The trimmed name, else the local part of the address, else the whole address.
    QString display() const;
    // One or two upper-case letters for an avatar; "?" when there is nothing to take them from.
    QString initials() const;
    // "name <address>" when there is a name, else the address.
    QString toString() const;

    // Addresses compare case-insensitively; names are ignored.
    friend bool operator==(const MailAddress& a, const MailAddress& b) {
        return a.address.toLower() == b.address.toLower();
    }
};

inline size_t qHash(const MailAddress& a, size_t seed = 0) { return ::qHash(a.address.toLower(), seed); }

struct MailAccount {
    QString email;
    QString displayName;

    static MailAccount fromJson(const QJsonObject& json);
    MailAddress address() const { return {email, displayName}; }
};

struct MailFolder {
    QString name;
    QString path;
    QString role;
    qint64 total = 0;
    qint64 unread = 0;
    bool selectable = true;

    static MailFolder fromJson(const QJsonObject& json);
    // The fixed label of a special-use folder, else the service's name.
    QString label() const;
};

struct MessageSummary {
    qint64 uid = 0;
    QString folder;
    QString subject;
    QList<MailAddress> from;
    QList<MailAddress> to;
    QDateTime date;
    QString preview;
    qint64 size = 0;
    bool seen = false;
    bool flagged = false;
    bool answered = false;
    bool draft = false;
    bool hasAttachment = false;
    QString messageId;
    QString threadId;

    static MessageSummary fromJson(const QJsonObject& json);

    struct Changes {
        std::optional<bool> seen;
        std::optional<bool> flagged;
    };
    // A copy with the given flags replaced: summary.copyWith({.seen = true}).
    MessageSummary copyWith(const Changes& changes) const;

    // The trimmed subject, or "(no subject)".
    QString displaySubject() const;
    // The first sender, or the address "unknown" when there is none.
    MailAddress primaryFrom() const;
};

struct MessagePage {
    QList<MessageSummary> messages;
    qint64 total = 0;
    qint64 unread = 0;
    bool hasMore = false;

    static MessagePage fromJson(const QJsonObject& json);
};

struct MailAttachment {
    QString id;
    QString filename = QStringLiteral("attachment");
    QString contentType = QStringLiteral("application/octet-stream");
    qint64 size = 0;
    bool inline_ = false;  // "inline" on the wire: part of the HTML body, not for the user

    static MailAttachment fromJson(const QJsonObject& json);
    // "512 B", "2 KB", "1.5 MB": rounded to the nearest, ties away from zero.
    QString readableSize() const;
};

struct MailMessage {
    MessageSummary summary;
    QString html;
    qint64 htmlWidth = 0;
    QString text;
    QList<MailAddress> cc;
    QList<MailAttachment> attachments;
    QStringList references;
    qint64 blockedImages = 0;

    static MailMessage fromJson(const QJsonObject& json);

    // The attachments meant for the user (inline parts of the HTML left out), in order.
    QList<MailAttachment> visibleAttachments() const;
    // The HTML brings its own layout and colours (a newsletter).
    bool isDesigned() const;
    bool hasBody() const;
};

// The message being written. The compose form fills in the content fields before every save and
// send; the draft store sets draftFolder and draftUid after the first successful save.
struct ComposeDraft {
    QStringList to;
    QStringList cc;
    QStringList bcc;
    QString subject;
    QString text;
    std::optional<QString> inReplyTo;
    QStringList references;
    std::optional<QString> replyToFolder;
    std::optional<qint64> replyToUid;
    std::optional<QString> draftFolder;
    std::optional<qint64> draftUid;

    bool isEmpty() const;
    bool canSend() const;
};

// One draft record, shared by whoever opened it and the form that shows it. Its identity (the
// pointer) is what ties a compose pane to it.
using ComposeDraftRecord = std::shared_ptr<ComposeDraft>;

// Parses "date" by the wire's date rule: ISO-8601 (date only, or date and time with optional
// fraction and zone), converted to local time; missing, empty or unparseable gives now.
QDateTime parseWireDate(const QJsonObject& json, QLatin1StringView key);
// The ISO-8601 part of the rule: an invalid QDateTime when text is not such a date.
QDateTime parseIsoDateTime(const QString& text);

// The address-list rule: a non-array gives an empty list; non-object elements are skipped;
// addresses that are empty are dropped.
QList<MailAddress> parseAddressList(const QJsonObject& json, QLatin1StringView key);

}  // namespace zilo::domain

Q_DECLARE_METATYPE(zilo::domain::ComposeDraftRecord)
