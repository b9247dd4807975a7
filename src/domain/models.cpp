/*
 * Decodes JSON objects from the wire into plain value records and derives the texts and flags
 * shown for them. Scalars go through the strict json readers, while lists skip elements of the
 * wrong kind. A ParseError inside a nested record is not caught here, so one bad summary or
 * attachment fails the whole page or message. MailMessage reads its summary from the same object
 * as its body, and the address and date parsers are shared by the records.
 */
#include "domain/models.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace zilo::domain {

using namespace Qt::StringLiterals;

namespace {

// The value of a list key that must be a JSON array when present.
QJsonArray arrayOrEmpty(const QJsonObject& json, QLatin1StringView key) {
    // Stricter than parseAddressList: a text or object under the key throws instead of counting as
    // an empty list.
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isArray()) throw ParseError("\"" + std::string(key.data(), key.size()) + "\" is not a list");
    return v.toArray();
}

// The part of address before the first "@" when "@" is not its first character.
QString localPart(const QString& address) {
    const qsizetype at = address.indexOf(u'@');
    return at > 0 ? address.left(at) : address;
}

QString firstCodePoints(const QString& piece, int count) {
    // Counting in UCS-4 keeps a character outside the basic plane whole, where cutting UTF-16
    // units could split its surrogate pair. The min is needed because first() must not be asked
    // for more than the list holds.
    const QList<uint> points = piece.toUcs4();
    const QList<uint> head = points.first(std::min<qsizetype>(count, points.size()));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(head.constData()), head.size());
}

}  // namespace

// ---- MailAddress ----------------------------------------------------------------------------

MailAddress MailAddress::fromJson(const QJsonObject& json) {
    // Both keys may be absent; an empty address is accepted here and dropped by parseAddressList.
    return {json::text(json, "address"_L1), json::text(json, "name"_L1)};
}

QJsonObject MailAddress::toJson() const {
    QJsonObject o;
    o.insert("address"_L1, address);
    o.insert("name"_L1, name);
    return o;
}

QString MailAddress::display() const {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty()) return trimmed;
    return localPart(address);
}

QString MailAddress::initials() const {
    QString source = name.trimmed();
    if (source.isEmpty()) source = localPart(address);
    // Compiled once and reused. "Ann Maria Lee" gives "AM" from the first two pieces, and a lone
    // "ann" gives "AN" from its first two characters. "@" is among the separators because
    // localPart can return an address that starts with it.
    static const QRegularExpression separators(u"[\\s.@_-]+"_s,
                                               QRegularExpression::UseUnicodePropertiesOption);
    const QStringList pieces = source.split(separators, Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return u"?"_s;
    if (pieces.size() == 1) return firstCodePoints(pieces[0], 2).toUpper();
    return (firstCodePoints(pieces[0], 1) + firstCodePoints(pieces[1], 1)).toUpper();
}

QString MailAddress::toString() const {
    if (!name.isEmpty()) return name + u" <"_s + address + u">"_s;
    return address;
}

QList<MailAddress> parseAddressList(const QJsonObject& json, QLatin1StringView key) {
    QList<MailAddress> out;
    const QJsonValue v = json.value(key);
    if (!v.isArray()) return out;
    for (const QJsonValue& element : v.toArray()) {
        if (!element.isObject()) continue;
        // Skipping stops at the object: an element whose address or name is, say, a number still
        // throws. The empty test comes after parsing, so that also holds for an element that would
        // be dropped.
        MailAddress address = MailAddress::fromJson(element.toObject());
        if (!address.address.isEmpty()) out.append(std::move(address));
    }
    return out;
}

// ---- MailAccount, MailFolder ----------------------------------------------------------------

MailAccount MailAccount::fromJson(const QJsonObject& json) {
    MailAccount account{json::text(json, "email"_L1), json::text(json, "displayName"_L1)};
    // These two values are not kept, but a wrong kind in either still fails the account.
    json::checkText(json, "subject"_L1);
    json::checkText(json, "mailDomain"_L1);
    return account;
}

MailFolder MailFolder::fromJson(const QJsonObject& json) {
    // The id is not stored; it is required because it stands in for an absent or null name or
    // path. A name sent as "" stays empty.
    const QString id = json::requiredText(json, "id"_L1);
    MailFolder folder;
    folder.name = json::text(json, "name"_L1, id);
    folder.path = json::text(json, "path"_L1, id);
    folder.role = json::text(json, "role"_L1);
    folder.total = json::integer(json, "total"_L1);
    folder.unread = json::integer(json, "unread"_L1);
    folder.selectable = json::boolean(json, "selectable"_L1, true);
    return folder;
}

QString MailFolder::label() const {
    // Roles match exactly, including case; an empty or unlisted role falls through to the name.
    if (role == "inbox"_L1) return u"Inbox"_s;
    if (role == "sent"_L1) return u"Sent"_s;
    if (role == "drafts"_L1) return u"Drafts"_s;
    if (role == "trash"_L1) return u"Trash"_s;
    if (role == "junk"_L1) return u"Spam"_s;
    if (role == "archive"_L1) return u"Archive"_s;
    return name;
}

// ---- Dates ----------------------------------------------------------------------------------

QDateTime parseIsoDateTime(const QString& text) {
    // Groups 1 to 3 are the date, 4 to 6 the time, 7 the fraction and 8 the zone. The pattern
    // checks only digit counts, so ranges are tested further down.
    static const QRegularExpression iso(
        uR"(^(\d{4})-(\d{2})-(\d{2})(?:[Tt ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)?)"
        uR"(\s*([Zz]|[+-]\d{2}(?::?\d{2})?)?$)"_s);
    const QRegularExpressionMatch m = iso.match(text.trimmed());
    if (!m.hasMatch()) return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Rejects dates that fit the pattern but not the calendar, such as 2023-02-30.
    if (!date.isValid()) return {};
    const bool hasTime = m.capturedLength(4) > 0;
    const QString zone = m.captured(8);
    if (!hasTime && !zone.isEmpty()) return {};  // a zone needs a time of day

    // Parts left out stay zero. A fraction is padded or cut to three digits: "5" becomes 500 ms
    // and "1239" becomes 123 ms.
    int hour = 0, minute = 0, second = 0, msec = 0;
    if (hasTime) {
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.capturedLength(6) ? m.captured(6).toInt() : 0;
        // Milliseconds from the first three fraction digits; finer digits are dropped.
        msec = m.capturedLength(7) ? m.captured(7).left(3).leftJustified(3, u'0').toInt() : 0;
    }
    bool endOfDay = false;
    if (hour == 24 && minute == 0 && second == 0 && msec == 0) {  // 24:00 is the next midnight
        hour = 0;
        endOfDay = true;
    }
    // Only an exact 24:00 was rewritten above, so 24:00:01 still has hour 24 and fails here, as
    // does second 60.
    const QTime time(hour, minute, second, msec);
    if (!time.isValid()) return {};

    // Without a zone the text is taken as local wall-clock time and needs no conversion.
    if (zone.isEmpty()) {
        QDateTime local(date, time, Qt::LocalTime);
        return endOfDay ? local.addDays(1) : local;
    }
    int offsetSeconds = 0;
    if (zone != "Z"_L1 && zone != "z"_L1) {
        // Dropping the colon gives "+05:30" and "+0530" the same digits, "0530", hence 5 * 3600 +
        // 30 * 60 = 19800 seconds. "-08" has no minutes and gives -28800.
        const QString digits = QString(zone.mid(1)).remove(u':');
        const int offsetHours = digits.left(2).toInt();
        const int offsetMinutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (offsetHours > 23 || offsetMinutes > 59) return {};
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == u'-' ? -1 : 1);
    }
    QDateTime utc(date, time, Qt::UTC);
    if (endOfDay) utc = utc.addDays(1);
    // The fields were read as if they were UTC, so the offset is subtracted: 12:00+05:30 is 06:30
    // UTC. Only then is the moment turned into local time.
    return utc.addSecs(-offsetSeconds).toLocalTime();
}

QDateTime parseWireDate(const QJsonObject& json, QLatin1StringView key) {
    // A value that is not a text throws; the fallback to now covers only missing, empty or
    // unparseable texts. Decoding the same object twice can then give two different dates.
    const QString text = json::text(json, key);
    QDateTime parsed = text.isEmpty() ? QDateTime() : parseIsoDateTime(text);
    return parsed.isValid() ? parsed : QDateTime::currentDateTime();
}

// ---- MessageSummary, MessagePage ------------------------------------------------------------

MessageSummary MessageSummary::fromJson(const QJsonObject& json) {
    MessageSummary s;
    // The only required key of a summary; without it the decode fails, while the other keys have
    // defaults.
    s.uid = json::requiredInteger(json, "uid"_L1);
    s.folder = json::text(json, "folder"_L1);
    s.subject = json::text(json, "subject"_L1);
    s.from = parseAddressList(json, "from"_L1);
    s.to = parseAddressList(json, "to"_L1);
    s.date = parseWireDate(json, "date"_L1);
    s.preview = json::text(json, "preview"_L1);
    s.size = json::integer(json, "size"_L1);
    s.seen = json::boolean(json, "seen"_L1, false);
    s.flagged = json::boolean(json, "flagged"_L1, false);
    s.answered = json::boolean(json, "answered"_L1, false);
    s.draft = json::boolean(json, "draft"_L1, false);
    s.hasAttachment = json::boolean(json, "hasAttachment"_L1, false);
    s.messageId = json::text(json, "messageId"_L1);
    s.threadId = json::text(json, "threadId"_L1);
    return s;
}

MessageSummary MessageSummary::copyWith(const Changes& changes) const {
    MessageSummary copy = *this;
    // Tests whether a value was given, not what it is, so {.seen = false} marks the copy unseen
    // and an unset field keeps the old flag.
    if (changes.seen) copy.seen = *changes.seen;
    if (changes.flagged) copy.flagged = *changes.flagged;
    return copy;
}

QString MessageSummary::displaySubject() const {
    const QString trimmed = subject.trimmed();
    return trimmed.isEmpty() ? u"(no subject)"_s : trimmed;
}

MailAddress MessageSummary::primaryFrom() const {
    // The word goes into the address with an empty name; having no "@", it comes back whole from
    // display().
    if (from.isEmpty()) return {u"unknown"_s, QString()};
    return from.first();
}

MessagePage MessagePage::fromJson(const QJsonObject& json) {
    MessagePage page;
    for (const QJsonValue& element : arrayOrEmpty(json, "messages"_L1)) {
        // Non-objects are skipped, but an object without a uid throws and no page is returned. The
        // total below is the wire's own number and is not reduced by skipped elements.
        if (element.isObject()) page.messages.append(MessageSummary::fromJson(element.toObject()));
    }
    page.total = json::integer(json, "total"_L1);
    page.unread = json::integer(json, "unread"_L1);
    json::checkNumber(json, "offset"_L1);
    page.hasMore = json::boolean(json, "hasMore"_L1, false);
    return page;
}

// ---- MailAttachment, MailMessage ------------------------------------------------------------

MailAttachment MailAttachment::fromJson(const QJsonObject& json) {
    MailAttachment a;
    // The id has no default, unlike the other keys. The filename and type defaults apply to absent
    // or null, not to an empty text.
    a.id = json::requiredText(json, "id"_L1);
    a.filename = json::text(json, "filename"_L1, u"attachment"_s);
    a.contentType = json::text(json, "contentType"_L1, u"application/octet-stream"_s);
    a.size = json::integer(json, "size"_L1);
    a.inline_ = json::boolean(json, "inline"_L1, false);
    json::checkText(json, "contentId"_L1);
    return a;
}

QString MailAttachment::readableSize() const {
    // Also takes zero and negative sizes, so the rounding below sees positive numbers only.
    if (size < 1024) return QString::number(size) + u" B"_s;
    // Integer arithmetic, so that ties are exact: round half away from zero (size is positive).
    const __int128 bytes = size;
    // Adding half the divisor before dividing rounds to the nearest: 1535 bytes give 4094 / 2048 =
    // 1 KB, and 1536 give 4096 / 2048 = 2 KB. The top of this range, 1048575, shows as 1024 KB.
    if (size < 1048576) {
        const qint64 kb = static_cast<qint64>((bytes * 2 + 1024) / 2048);
        return QString::number(kb) + u" KB"_s;
    }
    // Counts tenths of a megabyte: 1572864 bytes give 32505856 / 2097152 = 15, shown as "1.5 MB".
    // The 128-bit operand keeps bytes * 20 from overflowing for very large sizes.
    const qint64 tenths = static_cast<qint64>((bytes * 20 + 1048576) / (2 * 1048576));
    return QString::number(tenths / 10) + u'.' + QString::number(tenths % 10) + u" MB"_s;
}

MailMessage MailMessage::fromJson(const QJsonObject& json) {
    MailMessage m;
    m.summary = MessageSummary::fromJson(json);
    m.html = json::text(json, "html"_L1);
    m.htmlWidth = json::integer(json, "htmlWidth"_L1);
    m.text = json::text(json, "text"_L1);
    // The two lists after cc are parsed and discarded, so a malformed address object in them still
    // fails the message.
    m.cc = parseAddressList(json, "cc"_L1);
    (void)parseAddressList(json, "bcc"_L1);
    (void)parseAddressList(json, "replyTo"_L1);
    for (const QJsonValue& element : arrayOrEmpty(json, "attachments"_L1)) {
        if (element.isObject()) m.attachments.append(MailAttachment::fromJson(element.toObject()));
    }
    for (const QJsonValue& element : arrayOrEmpty(json, "references"_L1)) {
        if (element.isString()) m.references.append(element.toString());
    }
    m.blockedImages = json::integer(json, "blockedImages"_L1);
    return m;
}

QList<MailAttachment> MailMessage::visibleAttachments() const {
    QList<MailAttachment> out;
    for (const MailAttachment& a : attachments) {
        if (!a.inline_) out.append(a);
    }
    return out;
}

bool MailMessage::isDesigned() const {
    if (html.isEmpty()) return false;
    // A positive width settles it; otherwise the lower-case text "background-color" anywhere in
    // the HTML is enough, and other spellings do not count.
    if (htmlWidth > 0) return true;
    return html.contains(u"background-color"_s, Qt::CaseSensitive);
}

// HTML counts as soon as it is non-empty, while plain text must hold more than white space.
bool MailMessage::hasBody() const { return !html.isEmpty() || !text.trimmed().isEmpty(); }

// ---- ComposeDraft ---------------------------------------------------------------------------

bool ComposeDraft::isEmpty() const {
    // Only content counts: a reply with its references set but nothing typed is still empty, and
    // storeDraft skips it.
    return to.isEmpty() && cc.isEmpty() && bcc.isEmpty() && subject.trimmed().isEmpty() &&
           text.trimmed().isEmpty();
}

// One entry in any of the three lists is enough; subject and text may be empty. The lists must be
// current, which is why sendTask copies the form fields into the draft before asking.
bool ComposeDraft::canSend() const { return !to.isEmpty() || !cc.isEmpty() || !bcc.isEmpty(); }

}  // namespace zilo::domain
