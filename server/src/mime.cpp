/*
 * Converts between raw mail bytes and the service's own message structures, in both directions,
 * with GMime doing the MIME work. Reading a message and fetching one of its attachments both parse
 * the raw bytes again and walk the tree in the same order, which is what lets a plain position
 * serve as attachment id. Building goes the other way, from an outgoing message to serialized
 * bytes. Address checks for single mailboxes sit at the end. GMime must be initialized once before
 * any of the rest is used.
 */
#include "mime.h"

#include "html_tools.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gmime/gmime.h>

namespace devserver {

namespace {

// GMime returns null for an absent header or name; that becomes a null QString, which the callers
// here treat as empty.
QString fromC(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// Takes over the one reference it is given and drops it at scope end, without adding its own.
// Copying is deleted because two owners would unref twice. It suits GObject types only: the
// references list and format options below have their own free functions.
template <class T>
struct GPtr {
    T *p = nullptr;
    explicit GPtr(T *ptr) : p(ptr) {}
    ~GPtr() {
        if (p)
            g_object_unref(p);
    }
    GPtr(const GPtr &) = delete;
    operator T *() const { return p; }
};

void appendAddresses(InternetAddressList *list, QList<Addr> &out) {
    if (!list)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            appendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            Addr a;
            a.name = fromC(internet_address_get_name(ia)).trimmed();
            a.address = fromC(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia))).trimmed();
            if (!a.address.isEmpty())
                out.append(a);
        }
    }
}

// The ids come back without angle brackets, the form buildMessage expects when it writes them out
// again. An absent header gives an empty list.
QStringList parseReferences(const char *value) {
    QStringList out;
    if (!value)
        return out;
    GMimeReferences *refs = g_mime_references_parse(nullptr, value);
    if (!refs)
        return out;
    for (int i = 0; i < g_mime_references_length(refs); ++i)
        out.append(fromC(g_mime_references_get_message_id(refs, i)));
    g_mime_references_free(refs);
    return out;
}

// Writing the data wrapper, not the part, undoes the transfer encoding such as base64 and leaves
// out the part's headers. The byte array belongs to the memory stream, so the result is copied
// before the stream is released.
QByteArray decodedContent(GMimePart *part) {
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, mem);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), int(bytes->len));
}

// Unlike decodedContent, this keeps headers and transfer encodings, so the result is a complete
// MIME entity again.
QByteArray serialized(GMimeObject *object) {
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, mem);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), int(bytes->len));
}

// Lower-cased because MIME types are case-insensitive. GMime allocates the string, hence the
// g_free once it has been copied.
QByteArray mimeTypeOf(GMimeObject *object) {
    GMimeContentType *ct = g_mime_object_get_content_type(object);
    if (!ct)
        return "application/octet-stream";
    char *t = g_mime_content_type_get_mime_type(ct);
    QByteArray out = QByteArray(t).toLower();
    g_free(t);
    return out;
}

// One leaf of the MIME tree that is not a body text: an attachment or an inline image.
struct Leaf {
    // Borrowed from the message tree and valid only while the GMimeMessage lives. Both callers of
    // walk hold the message in a guard declared before their Walk.
    GMimeObject *object;
    AttachmentInfo info;
};

struct Walk {
    QString text, html;
    // Tell an empty body part from a missing one, which the strings alone cannot do.
    bool haveText = false, haveHtml = false;
    QList<Leaf> leaves;
};

// Visits the tree depth first and sorts each part into body text or leaf. The order of the leaves,
// and the choice of what counts as one, define the attachment ids, so a change here changes which
// part an id refers to.
void walk(GMimeObject *object, Walk &w) {
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *mp = GMIME_MULTIPART(object);
        const int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            walk(g_mime_multipart_get_part(mp, i), w);
        return;
    }
    // A forwarded message becomes a single leaf and is not descended into, so its text stays out
    // of the outer body and its own attachments are not listed. The name comes from its subject:
    // "Lunch" gives "Lunch.eml".
    if (GMIME_IS_MESSAGE_PART(object)) {
        Leaf leaf{object, {}};
        leaf.info.contentType = "message/rfc822";
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        QString subject = inner ? fromC(g_mime_message_get_subject(inner)).trimmed() : QString();
        leaf.info.filename = (subject.isEmpty() ? QStringLiteral("message") : subject) + QStringLiteral(".eml");
        leaf.info.size = inner ? serialized(GMIME_OBJECT(inner)).size() : 0;
        w.leaves.append(leaf);
        return;
    }
    if (!GMIME_IS_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    GMimeContentType *ct = g_mime_object_get_content_type(object);
    // A filename is enough to count as an attachment, so a text/plain part named notes.txt is
    // listed instead of being merged into the body.
    const bool attachment = g_mime_part_is_attachment(part) || g_mime_part_get_filename(part);
    if (!attachment && GMIME_IS_TEXT_PART(object) && ct) {
        const bool isHtml = g_mime_content_type_is_type(ct, "text", "html");
        const bool isPlain = g_mime_content_type_is_type(ct, "text", "plain");
        if (isHtml || isPlain) {
            // UTF-8 and ASCII need no conversion; other charsets go through GMime's converter.
            const QByteArray charset = QByteArray(g_mime_content_type_get_parameter(ct, "charset")).toLower();
            QString body;
            if (charset.isEmpty() || charset == "utf-8" || charset == "us-ascii" || charset == "utf8") {
                body = QString::fromUtf8(decodedContent(part));
            } else {
                char *t = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
                body = fromC(t);
                g_free(t);
            }
            body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // The first part of each kind sets the body and later ones are appended, since a
            // message can carry its text in several pieces. Plain pieces "A" and "B" become "A", a
            // blank line, then "B"; HTML pieces are joined directly.
            if (isHtml && !w.haveHtml) {
                w.html = body;
                w.haveHtml = true;
            } else if (isPlain && !w.haveText) {
                w.text = body;
                w.haveText = true;
            } else if (isPlain) {
                w.text += QStringLiteral("\n\n") + body;
            } else {
                w.html += body;
            }
            return;
        }
    }
    // Reached by every remaining part, including text that is neither plain nor HTML, such as
    // text/calendar.
    Leaf leaf{object, {}};
    leaf.info.contentType = QString::fromLatin1(mimeTypeOf(object));
    leaf.info.filename = fromC(g_mime_part_get_filename(part));
    leaf.info.contentId = fromC(g_mime_object_get_content_id(object));
    // The decoded size, which is what a download delivers: a 3000-byte picture counts as 3000, not
    // as its 4000 base64 characters.
    leaf.info.size = decodedContent(part).size();
    w.leaves.append(leaf);
}

// The caller owns the returned message and must unref it; null means nothing could be constructed.
// The format is a single message, not an mbox, so a "From " line does not start another one.
GMimeMessage *parseRaw(const QByteArray &raw) {
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    return g_mime_parser_construct_message(parser, nullptr);
}

QString stripAngles(QString s) {
    s = s.trimmed();
    if (s.startsWith(u'<') && s.endsWith(u'>'))
        s = s.mid(1, s.size() - 2);
    return s;
}

}  // namespace

// Has to run before any other function here that uses GMime; main calls it ahead of opening the
// store.
void initMime() { g_mime_init(); }

// Returns false only when no message can be constructed; absent headers just leave empty fields.
// The address and attachment lists are appended to, so out should be freshly constructed.
bool parseMessage(const QByteArray &raw, ParsedMessage &out) {
    GMimeMessage *message = parseRaw(raw);
    if (!message)
        return false;
    GPtr<GMimeMessage> guard(message);

    out.messageId = stripAngles(fromC(g_mime_message_get_message_id(message)));
    out.subject = fromC(g_mime_message_get_subject(message));
    appendAddresses(g_mime_message_get_from(message), out.from);
    appendAddresses(g_mime_message_get_to(message), out.to);
    appendAddresses(g_mime_message_get_cc(message), out.cc);
    appendAddresses(g_mime_message_get_bcc(message), out.bcc);
    appendAddresses(g_mime_message_get_reply_to(message), out.replyTo);
    const QStringList inReplyTo = parseReferences(g_mime_object_get_header(GMIME_OBJECT(message), "In-Reply-To"));
    // Only the first id is kept; value(0) gives an empty string when there is none.
    out.inReplyTo = inReplyTo.value(0);
    out.references = parseReferences(g_mime_object_get_header(GMIME_OBJECT(message), "References"));

    // Keeps the sender's UTC offset along with the instant. GLib reports the offset in
    // microseconds, so +02:00 arrives as 7200000000 and becomes 7200 seconds. Without a usable
    // date, out.date is left untouched.
    if (GDateTime *dt = g_mime_message_get_date(message)) {
        const qint64 secs = g_date_time_to_unix(dt);
        const int offset = int(g_date_time_get_utc_offset(dt) / G_TIME_SPAN_SECOND);
        out.date = QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
    }

    Walk w;
    if (GMimeObject *body = g_mime_message_get_mime_part(message))
        walk(body, w);

    int index = 0;
    for (Leaf &leaf : w.leaves) {
        // Ids count from 1 in walk order; extractAttachment maps them back by the same count.
        leaf.info.id = QString::number(++index);
        // A Content-ID alone does not make a leaf inline: the HTML must actually refer to it.
        // Otherwise it stays an ordinary attachment.
        if (!leaf.info.contentId.isEmpty() && w.haveHtml &&
            w.html.contains(QStringLiteral("cid:") + leaf.info.contentId, Qt::CaseInsensitive)) {
            leaf.info.isInline = true;
            // Inline pictures travel inside the HTML, so the reader needs no further request.
            if (GMIME_IS_PART(leaf.object) && leaf.info.size <= 8 * 1024 * 1024) {
                const QByteArray bytes = decodedContent(GMIME_PART(leaf.object));
                const QString uri = QStringLiteral("data:") + leaf.info.contentType + QStringLiteral(";base64,") +
                                    QString::fromLatin1(bytes.toBase64());
                w.html.replace(QStringLiteral("cid:") + leaf.info.contentId, uri, Qt::CaseInsensitive);
            }
        }
        if (leaf.info.filename.isEmpty())
            leaf.info.filename = QStringLiteral("attachment");
        out.attachments.append(leaf.info);
    }
    // Comes after the loop so the returned HTML includes the embedded pictures. An HTML-only
    // message still gets text, derived from its HTML, and hasPlainText false tells that apart from
    // a real plain part.
    out.html = w.haveHtml ? stripScripts(w.html) : QString();
    out.hasPlainText = w.haveText;
    out.text = w.haveText ? w.text : (w.haveHtml ? htmlToText(w.html) : QString());
    return true;
}

// Finds the attachment by repeating the parse and walk of parseMessage, so id must come from the
// same raw bytes. An unparsable message or unknown id gives nullopt.
std::optional<QPair<QByteArray, QByteArray>> extractAttachment(const QByteArray &raw, const QString &id) {
    GMimeMessage *message = parseRaw(raw);
    if (!message)
        return std::nullopt;
    GPtr<GMimeMessage> guard(message);
    Walk w;
    if (GMimeObject *body = g_mime_message_get_mime_part(message))
        walk(body, w);
    bool ok = false;
    const int index = id.toInt(&ok);
    // Converting the number back admits only the spelling parseMessage hands out: "2" passes,
    // while "02" and "+2" are refused although toInt accepts them.
    if (!ok || index < 1 || index > w.leaves.size() || QString::number(index) != id)
        return std::nullopt;
    const Leaf &leaf = w.leaves.at(index - 1);
    if (GMIME_IS_MESSAGE_PART(leaf.object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(leaf.object));
        // An embedded message is returned whole, headers included. If GMime holds no inner message
        // the call still succeeds, with empty bytes.
        return qMakePair(QByteArray("message/rfc822"), inner ? serialized(GMIME_OBJECT(inner)) : QByteArray());
    }
    return qMakePair(leaf.info.contentType.toLatin1(), decodedContent(GMIME_PART(leaf.object)));
}

namespace {

// Returns a part whose single reference belongs to the caller. The content type is split at the
// slash, so "image/png" gives "image" and "png".
GMimeObject *attachmentPart(const OutgoingAttachment &a) {
    const QList<QByteArray> kind = a.contentType.split('/');
    GMimePart *part = g_mime_part_new_with_type(kind.value(0, "application").constData(),
                                                kind.value(1, "octet-stream").constData());
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(a.data.constData(), size_t(a.data.size())));
    // The default encoding marks the data as not yet encoded; the base64 set on the part below is
    // applied when the message is written.
    GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper);
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    if (!a.filename.isEmpty())
        g_mime_part_set_filename(part, a.filename.toUtf8().constData());
    g_mime_object_set_disposition(GMIME_OBJECT(part), a.isInline ? "inline" : "attachment");
    if (!a.contentId.isEmpty())
        g_mime_object_set_content_id(GMIME_OBJECT(part), a.contentId.toUtf8().constData());
    return GMIME_OBJECT(part);
}

// GMime chooses the charset parameter to fit the text. As with attachmentPart, the caller owns the
// result.
GMimeObject *textPart(const char *subtype, const QString &text) {
    GMimeTextPart *part = g_mime_text_part_new_with_subtype(subtype);
    g_mime_text_part_set_text(part, text.toUtf8().constData());
    return GMIME_OBJECT(part);
}

}  // namespace

// Sets the headers first, then builds the body tree from the inside out and serializes it. The
// guard owns the message. Each part made here starts with one reference, and adding it to a
// container takes another, so every add is followed by an unref.
QByteArray buildMessage(const OutgoingMessage &m) {
    GMimeMessage *message = g_mime_message_new(TRUE);
    GPtr<GMimeMessage> guard(message);
    if (!m.from.address.isEmpty())
        g_mime_message_add_mailbox(message, GMIME_ADDRESS_TYPE_FROM, m.from.name.toUtf8().constData(),
                                   m.from.address.toUtf8().constData());
    auto add = [&](GMimeAddressType type, const QList<Addr> &list) {
        for (const Addr &a : list)
            g_mime_message_add_mailbox(message, type, a.name.isEmpty() ? nullptr : a.name.toUtf8().constData(),
                                       a.address.toUtf8().constData());
    };
    add(GMIME_ADDRESS_TYPE_TO, m.to);
    add(GMIME_ADDRESS_TYPE_CC, m.cc);
    add(GMIME_ADDRESS_TYPE_BCC, m.bcc);
    g_mime_message_set_subject(message, m.subject.toUtf8().constData(), nullptr);
    // The instant is built in UTC and then moved to the sender's offset, so the header shows local
    // time with its zone. This mirrors how parseMessage reads the date.
    if (m.date.isValid()) {
        GTimeZone *tz = g_time_zone_new_offset(m.date.offsetFromUtc());
        GDateTime *utc = g_date_time_new_from_unix_utc(m.date.toSecsSinceEpoch());
        GDateTime *dt = g_date_time_to_timezone(utc, tz);
        g_mime_message_set_date(message, dt);
        g_date_time_unref(dt);
        g_date_time_unref(utc);
        g_time_zone_unref(tz);
    }
    if (!m.messageId.isEmpty())
        g_mime_message_set_message_id(message, m.messageId.toUtf8().constData());
    if (!m.inReplyTo.isEmpty())
        g_mime_object_set_header(GMIME_OBJECT(message), "In-Reply-To",
                                 ("<" + m.inReplyTo + ">").toUtf8().constData(), nullptr);
    if (!m.references.isEmpty()) {
        QStringList wrapped;
        for (const QString &r : m.references)
            wrapped.append(u'<' + r + u'>');
        g_mime_object_set_header(GMIME_OBJECT(message), "References", wrapped.join(u' ').toUtf8().constData(),
                                 nullptr);
    }
    // Setting a header replaces an existing one of the same name, so an entry here overrides what
    // was set above.
    for (const auto &[name, value] : m.extraHeaders)
        g_mime_object_set_header(GMIME_OBJECT(message), name.constData(), value.toUtf8().constData(), nullptr);

    // Body: text, or text + HTML as alternatives; inline pictures beside the HTML; then attachments.
    GMimeObject *body = nullptr;
    // With text, HTML, one inline picture and one PDF the result is mixed(alternative(plain,
    // related(html, picture)), PDF). Containers that would hold nothing extra are left out, so
    // plain text alone is a single part.
    if (m.html.isEmpty()) {
        body = textPart("plain", m.text);
    } else {
        // Plain comes first and HTML last because mail readers show the last alternative they can
        // handle.
        GMimeMultipart *alt = g_mime_multipart_new_with_subtype("alternative");
        GMimeObject *plain = textPart("plain", m.text);
        g_mime_multipart_add(alt, plain);
        g_object_unref(plain);
        GMimeObject *html = textPart("html", m.html);
        bool haveInline = false;
        for (const auto &a : m.attachments)
            haveInline |= a.isInline;
        if (haveInline) {
            GMimeMultipart *related = g_mime_multipart_new_with_subtype("related");
            g_mime_multipart_add(related, html);
            g_object_unref(html);
            for (const auto &a : m.attachments) {
                if (!a.isInline)
                    continue;
                GMimeObject *p = attachmentPart(a);
                g_mime_multipart_add(related, p);
                g_object_unref(p);
            }
            // From here html stands for the whole related group, so the lines below add and
            // release it just like a bare HTML part.
            html = GMIME_OBJECT(related);
        }
        g_mime_multipart_add(alt, html);
        g_object_unref(html);
        body = GMIME_OBJECT(alt);
    }
    bool haveAttachments = false;
    for (const auto &a : m.attachments)
        haveAttachments |= !a.isInline;
    // The body built so far goes in first, so readers meet the text before the attached files.
    if (haveAttachments) {
        GMimeMultipart *mixed = g_mime_multipart_new_with_subtype("mixed");
        g_mime_multipart_add(mixed, body);
        g_object_unref(body);
        for (const auto &a : m.attachments) {
            if (a.isInline)
                continue;
            GMimeObject *p = attachmentPart(a);
            g_mime_multipart_add(mixed, p);
            g_object_unref(p);
        }
        body = GMIME_OBJECT(mixed);
    }
    g_mime_message_set_mime_part(message, body);
    g_object_unref(body);

    GMimeFormatOptions *options = g_mime_format_options_new();
    // Mail uses CRLF line endings on the wire, whatever the platform's own convention.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(GMIME_OBJECT(message), options, mem);
    g_mime_format_options_free(options);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
    return QByteArray(reinterpret_cast<const char *>(bytes->data), int(bytes->len));
}

// Accepts at most 254 characters, with up to 64 before the @, and needs a dot in the domain, so
// "ann@localhost" fails. Domain labels run from 1 to 63 characters. The pattern lets dots stand
// anywhere in the local part, which is why a leading dot and ".." are tested separately.
bool isValidAddress(const QString &address) {
    static const QRegularExpression re(QStringLiteral(
        R"re(^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)+$)re"));
    return address.size() <= 254 && re.match(address).hasMatch() && !address.startsWith(u'.') &&
           !address.contains(QStringLiteral("..")) && address.indexOf(u'@') <= 64;
}

std::optional<Addr> parseMailbox(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(u'\r') || trimmed.contains(u'\n'))
        return std::nullopt;
    InternetAddressList *list = internet_address_list_parse(nullptr, trimmed.toUtf8().constData());
    if (!list)
        return std::nullopt;
    QList<Addr> out;
    appendAddresses(list, out);
    g_object_unref(list);
    if (out.size() != 1 || !isValidAddress(out.first().address))
        return std::nullopt;
    return out.first();
}

}  // namespace devserver
