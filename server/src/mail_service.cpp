/*
 * Answers the mail API, static assets and a development control endpoint, choosing by the first
 * path segments. API requests first exchange their bearer token for an account; folders are then
 * looked up within that account, and the handlers work on the folder they are given. Drafts and
 * sent mail share one path: parseCompose checks the JSON, fillContent sets content, date and id,
 * buildMessage makes the bytes, and parseMessage reads them back before a transaction stores them.
 * The control endpoint changes clock, fault and token settings in the shared context, which
 * affects later requests.
 */
#include "mail_service.h"

#include "html_tools.h"
#include "json_util.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace devserver {

namespace {

// Failures take this route so that clients see one body shape. A 401 also carries the Bearer
// challenge, because HTTP requires WWW-Authenticate on that status.
HttpResponse error(int status, const QString &message) {
    HttpResponse r = HttpResponse::json(status, errorBody(message));
    if (status == 401)
        r.addHeader("WWW-Authenticate", "Bearer realm=\"zilo\", error=\"invalid_token\"");
    return r;
}

HttpResponse ok(const QJsonObject &body) { return HttpResponse::json(200, body); }

// Also the base of the single-message answer, where message() adds the body fields to it. A key
// added or renamed here therefore changes the lists, the search results and the full message
// together.
QJsonObject summaryJson(const Summary &s) {
    return QJsonObject{{QStringLiteral("uid"), s.uid},
                       {QStringLiteral("folder"), s.folder},
                       {QStringLiteral("subject"), s.subject},
                       {QStringLiteral("from"), s.from},
                       {QStringLiteral("to"), s.to},
                       {QStringLiteral("date"), s.date},
                       {QStringLiteral("preview"), s.preview},
                       {QStringLiteral("size"), s.size},
                       {QStringLiteral("seen"), s.flags.seen},
                       {QStringLiteral("flagged"), s.flags.flagged},
                       {QStringLiteral("answered"), s.flags.answered},
                       {QStringLiteral("draft"), s.flags.draft},
                       {QStringLiteral("hasAttachment"), s.hasAttachment},
                       {QStringLiteral("messageId"), s.messageId},
                       {QStringLiteral("threadId"), s.threadId}};
}

QJsonArray summariesJson(const QList<Summary> &list) {
    QJsonArray out;
    for (const Summary &s : list)
        out.append(summaryJson(s));
    return out;
}

// The id and the path are the same value: clients send it back as the folder segment of a URL, and
// api() looks it up as a path.
QJsonObject folderJson(const Folder &f) {
    return QJsonObject{{QStringLiteral("id"), f.path},         {QStringLiteral("name"), f.name},
                       {QStringLiteral("path"), f.path},       {QStringLiteral("role"), f.role},
                       {QStringLiteral("total"), f.total},     {QStringLiteral("unread"), f.unread},
                       {QStringLiteral("selectable"), f.selectable}};
}

// A uid in a path: decimal digits only, no sign, no leading zero.
std::optional<qint64> parseUid(const QString &text) {
    // At most 16 digits stays far below the qint64 limit of about 9.2e18, so the conversion below
    // cannot overflow. "0", "007" and "+5" are all refused.
    static const QRegularExpression re(QStringLiteral("^[1-9][0-9]{0,15}$"));
    if (!re.match(text).hasMatch())
        return std::nullopt;
    return text.toLongLong();
}

// "true"/"false" (and "1"/"0"); absent means false; anything else is bad input.
std::optional<bool> boolParam(const HttpRequest &req, const QString &name) {
    const auto v = req.param(name);
    if (!v)
        return false;
    if (*v == QStringLiteral("true") || *v == QStringLiteral("1"))
        return true;
    if (*v == QStringLiteral("false") || *v == QStringLiteral("0"))
        return false;
    // Matching is case-sensitive, so "True" or an empty value ends up here. Callers must test the
    // optional itself before reading the bool in it.
    return std::nullopt;
}

// An absent parameter gives the fallback; a malformed or out-of-range one gives nullopt rather
// than being clamped. With a range of 1 to 200, "0", "201", "-5" and "" are all refused. Twelve
// digits cannot overflow qint64.
std::optional<qint64> intParam(const HttpRequest &req, const QString &name, qint64 fallback, qint64 min, qint64 max) {
    const auto v = req.param(name);
    if (!v)
        return fallback;
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,12}$"));
    if (!re.match(*v).hasMatch())
        return std::nullopt;
    const qint64 n = v->toLongLong();
    if (n < min || n > max)
        return std::nullopt;
    return n;
}

// A decoded compose request. Recipients are still unparsed text, because drafts and sending treat
// bad addresses differently; message ids are already stripped of their angle brackets. The two
// replyTo fields name the message that send() marks as answered.
struct Compose {
    QStringList to, cc, bcc;
    QString subject, text, html, inReplyTo;
    QStringList references;
    std::optional<QString> replyToFolder;
    std::optional<qint64> replyToUid;
};

// An absent or null key is fine and leaves the list as it was. On false the list may already hold
// the elements before the bad one, so the caller must discard it.
bool readStringList(const QJsonObject &o, const QString &key, QStringList &out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray())
        return false;
    for (const QJsonValue &e : v.toArray()) {
        if (!e.isString())
            return false;
        out.append(e.toString());
    }
    return true;
}

// Like readStringList, absent and null count as success and keep the default; false means the key
// holds another JSON type, such as a number.
bool readString(const QJsonObject &o, const QString &key, QString &out) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// "<a@b>" becomes "a@b". The brackets go only as a pair; a lone one stays and makes validMessageId
// refuse the id.
QString cleanMessageId(QString id) {
    id = id.trimmed();
    if (id.startsWith(u'<') && id.endsWith(u'>'))
        id = id.mid(1, id.size() - 2);
    return id;
}

// Expects an id that has been through cleanMessageId, since brackets fail the match. The ranges
// '!' to ';', '=' and '?' to '~' leave out just '<' and '>' from the visible ASCII characters.
bool validMessageId(const QString &id) {
    static const QRegularExpression re(QStringLiteral("^[!-;=?-~]{1,500}$"));  // printable, no < > or blanks
    return re.match(id).hasMatch();
}

// On nullopt, the problem text is ready to be sent to the client as the 400 message. Addresses are
// not checked here: send() refuses a bad one, while saveDraft() leaves it out of the header
// fields.
std::optional<Compose> parseCompose(const QByteArray &body, QString &problem) {
    auto o = parseObject(body);
    if (!o) {
        problem = QStringLiteral("The request body must be a JSON object.");
        return std::nullopt;
    }
    Compose c;
    if (!readStringList(*o, QStringLiteral("to"), c.to) || !readStringList(*o, QStringLiteral("cc"), c.cc) ||
        !readStringList(*o, QStringLiteral("bcc"), c.bcc)) {
        problem = QStringLiteral("\"to\", \"cc\" and \"bcc\" must be lists of addresses.");
        return std::nullopt;
    }
    if (!readString(*o, QStringLiteral("subject"), c.subject) || !readString(*o, QStringLiteral("text"), c.text) ||
        !readString(*o, QStringLiteral("html"), c.html) || !readString(*o, QStringLiteral("inReplyTo"), c.inReplyTo) ||
        !readStringList(*o, QStringLiteral("references"), c.references)) {
        problem = QStringLiteral("A field of the message has the wrong kind.");
        return std::nullopt;
    }
    // The limit covers the three lists together, so 300 in "to" and 201 in "bcc" is too many.
    // Blank and repeated entries count as well, since nothing has been parsed yet.
    if (c.to.size() + c.cc.size() + c.bcc.size() > 500) {
        problem = QStringLiteral("A message can have at most 500 recipients.");
        return std::nullopt;
    }
    if (c.subject.size() > 2000) {
        problem = QStringLiteral("The subject is too long.");
        return std::nullopt;
    }
    // A subject must stay on one header line. Each run of line breaks and tabs becomes a single
    // space, so "a\r\nb" turns into "a b".
    c.subject.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    c.inReplyTo = cleanMessageId(c.inReplyTo);
    if (!c.inReplyTo.isEmpty() && !validMessageId(c.inReplyTo)) {
        problem = QStringLiteral("\"inReplyTo\" is not a message id.");
        return std::nullopt;
    }
    if (c.references.size() > 200) {
        problem = QStringLiteral("Too many references.");
        return std::nullopt;
    }
    // Unlike inReplyTo, where empty means there is no parent, an empty entry in this list fails
    // the pattern and refuses the request.
    for (QString &r : c.references) {
        r = cleanMessageId(r);
        if (!validMessageId(r)) {
            problem = QStringLiteral("\"references\" holds something that is not a message id.");
            return std::nullopt;
        }
    }
    const QJsonValue folder = o->value(QStringLiteral("replyToFolder"));
    if (folder.isString())
        c.replyToFolder = folder.toString();
    else if (!folder.isUndefined() && !folder.isNull()) {
        problem = QStringLiteral("\"replyToFolder\" must be a text.");
        return std::nullopt;
    }
    const QJsonValue uid = o->value(QStringLiteral("replyToUid"));
    // JSON numbers arrive as doubles. Below 1e15 each whole number is represented exactly, so the
    // cast cannot land on a neighbouring uid. Zero, negative numbers and texts fall through to the
    // error.
    if (uid.isDouble() && uid.toDouble() >= 1 && uid.toDouble() < 1e15)
        c.replyToUid = qint64(uid.toDouble());
    else if (!uid.isUndefined() && !uid.isNull()) {
        problem = QStringLiteral("\"replyToUid\" must be a positive number.");
        return std::nullopt;
    }
    return c;
}

QString messageIdFor(const Account &a) {
    return randomToken(18).replace(u'-', u'x').replace(u'_', u'y') + u'@' + a.email.section(u'@', 1);
}

// The written part of an outgoing message (drafts and sent mail alike), dated now on the
// service's clock and given a fresh Message-ID of the sender's domain.
void fillContent(OutgoingMessage &out, const Compose &c, const Account &a, qint64 nowMs) {
    // Sender and recipients are left alone: both callers fill them in beforehand, each by its own
    // rules for texts that do not parse.
    out.subject = c.subject;
    out.text = c.text;
    out.html = c.html;
    // A zero offset writes the date in UTC, whatever time zone the server runs in.
    out.date = QDateTime::fromMSecsSinceEpoch(nowMs).toOffsetFromUtc(0);
    out.messageId = messageIdFor(a);
    out.inReplyTo = c.inReplyTo;
    out.references = c.references;
}

// The type comes from the message, so only a bare type/subtype is passed on, in lower case:
// "Image/PNG" gives "image/png". Anything with parameters, such as "text/html; charset=x", has
// characters outside the pattern and falls back to the generic binary type.
QString safeContentType(const QString &type) {
    static const QRegularExpression re(QStringLiteral("^[a-z0-9!#$&^_.+-]{1,64}/[a-z0-9!#$&^_.+-]{1,128}$"));
    return re.match(type.toLower()).hasMatch() ? type.toLower() : QStringLiteral("application/octet-stream");
}

// Sends the name twice: an ASCII form for old clients and a percent-encoded UTF-8 form for the
// rest. "é.pdf" gives filename="_.pdf" and filename*=UTF-8''%C3%A9.pdf. Quotes, backslashes and
// control characters become '_' because they would break the quoted form.
QByteArray contentDisposition(const QString &filename) {
    QString ascii;
    for (QChar c : filename)
        ascii += (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != u'"' && c != u'\\') ? c : u'_';
    return "attachment; filename=\"" + ascii.toLatin1() + "\"; filename*=UTF-8''" + QUrl::toPercentEncoding(filename);
}

}  // namespace

HttpResponse MailService::handle(const HttpRequest &req) {
    const QStringList &seg = req.segments;
    // The two prefix segments are dropped, so inside api() seg[0] is the resource name, such as
    // "folders".
    if (seg.size() >= 2 && seg[0] == QStringLiteral("api") && seg[1] == QStringLiteral("v1"))
        return api(req, seg.mid(2));
    if (seg.size() == 2 && seg[0] == QStringLiteral("assets") && req.method == QStringLiteral("GET")) {
        auto it = m_assets.constFind(seg[1]);
        if (it == m_assets.constEnd())
            return error(404, QStringLiteral("Not found."));
        // An asset entry is a pair of content type and bytes, in the order the response takes
        // them.
        HttpResponse r{200, it->first, it->second, {}};
        return r;
    }
    // The method is not looked at here; control() does its own checks, including whether it is
    // switched on at all.
    if (!seg.isEmpty() && seg[0] == QStringLiteral("_dev"))
        return control(req);
    return error(404, QStringLiteral("Not found."));
}

HttpResponse MailService::api(const HttpRequest &req, const QStringList &seg) {
    // Every endpoint needs a valid, unexpired, unrevoked bearer token.
    const QByteArray authorization = req.header("Authorization");
    if (!authorization.toLower().startsWith("bearer "))
        return error(401, QStringLiteral("Sign in to continue."));
    // Seven is the length of "bearer " with its space. The scheme was compared in lower case, but
    // the token is cut from the original header because its case matters.
    const QString token = QString::fromLatin1(authorization.mid(7).trimmed());
    // The store is asked by hash, so the token itself is not handed to it. An empty token is
    // refused on the next line, whatever the lookup found.
    const auto owner = m_ctx.store.validAccessToken(secretHash(token));
    if (token.isEmpty() || !owner)
        return error(401, QStringLiteral("Your session has expired. Sign in again."));
    // If the token is still valid but its account cannot be found, the client gets the same 401
    // and is sent back to sign in.
    const auto account = m_ctx.store.accountById(owner->accountId);
    if (!account)
        return error(401, QStringLiteral("Your session has expired. Sign in again."));
    const Account &a = *account;
    const QString &m = req.method;
    const bool get = m == QStringLiteral("GET"), post = m == QStringLiteral("POST");
    auto wrongMethod = [] { return error(405, QStringLiteral("This method is not allowed here.")); };
    const qsizetype n = seg.size();

    if (n == 2 && seg[0] == QStringLiteral("auth") && seg[1] == QStringLiteral("me")) {
        if (!get)
            return wrongMethod();
        return ok(QJsonObject{{QStringLiteral("email"), a.email},
                              {QStringLiteral("displayName"), a.displayName},
                              {QStringLiteral("subject"), QStringLiteral("acct-%1").arg(a.id)},
                              {QStringLiteral("mailDomain"), a.email.section(u'@', 1)}});
    }
    if (n == 2 && seg[0] == QStringLiteral("auth") && seg[1] == QStringLiteral("logout")) {
        if (!post)
            return wrongMethod();
        // Logging out acts on the session the token belongs to, not on the presented token alone.
        m_ctx.store.revokeSession(owner->sessionId);
        return HttpResponse::noContent();
    }
    if (n == 1 && seg[0] == QStringLiteral("folders"))
        return get ? folders(a) : wrongMethod();
    if (n == 1 && seg[0] == QStringLiteral("messages"))
        return get ? messages(a, req) : wrongMethod();
    // This cannot hide a folder called "send": paths that name a folder have at least three
    // segments, and this one has exactly two.
    if (n == 2 && seg[0] == QStringLiteral("messages") && seg[1] == QStringLiteral("send"))
        return post ? send(a, req) : wrongMethod();
    if (n == 1 && seg[0] == QStringLiteral("search"))
        return get ? search(a, req) : wrongMethod();
    if (n == 2 && seg[0] == QStringLiteral("contacts") && seg[1] == QStringLiteral("suggest"))
        return get ? suggest(a, req) : wrongMethod();
    if (n == 1 && seg[0] == QStringLiteral("drafts"))
        return post ? saveDraft(a, req, nullptr, 0) : wrongMethod();

    if ((n >= 3 && n <= 5 && seg[0] == QStringLiteral("messages")) || (n == 3 && seg[0] == QStringLiteral("drafts"))) {
        // The lookup is tied to the caller's account. Handlers below receive just the folder and
        // uid, and some ignore the account, so this line is what keeps them inside the caller's
        // own mailbox. A new route must get its folder the same way.
        const auto folder = m_ctx.store.folderByPath(a.id, seg[1]);
        const auto uid = parseUid(seg[2]);
        if (!uid)
            return error(400, QStringLiteral("A message uid is a positive whole number."));
        if (!folder)
            return error(404, QStringLiteral("That folder does not exist."));
        if (seg[0] == QStringLiteral("drafts")) {
            // The pointer leads into the local optional and is valid only during this call. For
            // saveDraft a null pointer means a new draft, a folder means replacing an existing
            // one.
            if (m == QStringLiteral("PUT"))
                return saveDraft(a, req, &*folder, *uid);
            if (m == QStringLiteral("DELETE"))
                return deleteDraft(a, *folder, *uid);
            return wrongMethod();
        }
        if (n == 3) {
            if (get)
                return message(a, *folder, *uid, req);
            if (m == QStringLiteral("DELETE"))
                return remove(a, *folder, *uid);
            return wrongMethod();
        }
        if (n == 4) {
            static const QStringList actions{QStringLiteral("read"), QStringLiteral("unread"), QStringLiteral("star"),
                                             QStringLiteral("unstar"), QStringLiteral("move")};
            // The action name is checked before the method, so a GET on an unknown action is a 404
            // while a GET on "read" is a 405. messageAction relies on this list and does not check
            // the name again.
            if (!actions.contains(seg[3]))
                return error(404, QStringLiteral("Not found."));
            return post ? messageAction(a, *folder, *uid, seg[3], req) : wrongMethod();
        }
        // Three and four segments have returned by now, so seg[4] exists. Any other word in seg[3]
        // falls through to the final 404.
        if (seg[3] == QStringLiteral("attachments"))
            return get ? attachment(*folder, *uid, seg[4]) : wrongMethod();
    }
    return error(404, QStringLiteral("Not found."));
}

HttpResponse MailService::folders(const Account &a) {
    QJsonArray list;
    for (const Folder &f : m_ctx.store.folders(a.id))
        list.append(folderJson(f));
    return ok(QJsonObject{{QStringLiteral("folders"), list}});
}

HttpResponse MailService::messages(const Account &a, const HttpRequest &req) {
    const auto path = req.param(QStringLiteral("folder"));
    if (!path || path->isEmpty())
        return error(400, QStringLiteral("Say which folder to list."));
    const auto limit = intParam(req, QStringLiteral("limit"), 50, 1, 200);
    const auto offset = intParam(req, QStringLiteral("offset"), 0, 0, 999999999999);
    if (!limit || !offset)
        return error(400, QStringLiteral("\"limit\" must be 1 to 200 and \"offset\" 0 or more."));
    auto folder = m_ctx.store.folderByPath(a.id, *path);
    // The literal name is tried first, so a folder really called "A+B" wins over "A B". Only when
    // it is missing is every '+' read as a space.
    if (!folder && path->contains(u'+'))  // a client that wrote a space the form way
        folder = m_ctx.store.folderByPath(a.id, QString(*path).replace(u'+', u' '));
    if (!folder)
        return error(404, QStringLiteral("That folder does not exist."));
    if (!folder->selectable)
        return error(400, QStringLiteral("This folder cannot hold messages."));
    const QList<Summary> rows = m_ctx.store.page(folder->id, int(*limit), *offset);
    // hasMore counts the rows actually returned, so a short last page works. With a total of 120,
    // offset 50 and 50 rows give 100 < 120, true; offset 100 and 20 rows give 120 < 120, false.
    return ok(QJsonObject{{QStringLiteral("messages"), summariesJson(rows)},
                          {QStringLiteral("total"), folder->total},
                          {QStringLiteral("unread"), folder->unread},
                          {QStringLiteral("offset"), *offset},
                          {QStringLiteral("limit"), *limit},
                          {QStringLiteral("hasMore"), *offset + rows.size() < folder->total}});
}

// Reading a message does not mark it as seen; the client does that with the "read" action.
HttpResponse MailService::message(const Account &, const Folder &f, qint64 uid, const HttpRequest &req) {
    const auto remote = boolParam(req, QStringLiteral("remoteImages"));
    if (!remote)
        return error(400, QStringLiteral("\"remoteImages\" must be true or false."));
    auto m = m_ctx.store.message(f.id, uid);
    if (!m)
        return error(404, QStringLiteral("That message does not exist."));
    // A copy is edited, because withholdRemoteImages changes the text in place and returns how
    // many images it held back. When the client asks for remote images the HTML goes out as stored
    // and the count is 0.
    QString html = m->html;
    const int blocked = *remote ? 0 : withholdRemoteImages(html);
    QJsonObject o = summaryJson(m->summary);
    o.insert(QStringLiteral("html"), html);
    o.insert(QStringLiteral("htmlWidth"), m->htmlWidth);
    o.insert(QStringLiteral("text"), m->text);
    o.insert(QStringLiteral("cc"), m->cc);
    o.insert(QStringLiteral("bcc"), m->bcc);
    o.insert(QStringLiteral("replyTo"), m->replyTo);
    o.insert(QStringLiteral("attachments"), m->attachments);
    o.insert(QStringLiteral("references"), QJsonArray::fromStringList(m->references));
    o.insert(QStringLiteral("inReplyTo"), m->inReplyTo);
    o.insert(QStringLiteral("blockedImages"), blocked);
    return ok(o);
}

HttpResponse MailService::messageAction(const Account &a, const Folder &f, qint64 uid, const QString &action,
                                        const HttpRequest &req) {
    if (action == QStringLiteral("move")) {
        auto body = parseObject(req.body);
        if (!body || !body->value(QStringLiteral("role")).isString())
            return error(400, QStringLiteral("Send {\"role\": text} naming the destination folder's role."));
        const QString role = body->value(QStringLiteral("role")).toString();
        // The destination is a role, such as "trash", looked up in the caller's account, so a
        // client need not know the folder's path.
        const auto target = m_ctx.store.folderByRole(a.id, role);
        if (!target || !target->selectable)
            return error(400, QStringLiteral("No folder has the role \"%1\".").arg(role.left(40)));
        if (!m_ctx.store.flags(f.id, uid))
            return error(404, QStringLiteral("That message does not exist."));
        const auto newUid = m_ctx.store.move(f.id, uid, *target);
        if (!newUid)
            return error(404, QStringLiteral("That message does not exist."));
        // The message is known by another folder and uid after the move. The client must use this
        // pair from now on; the old address no longer leads to it.
        return ok(QJsonObject{{QStringLiteral("folder"), target->path}, {QStringLiteral("uid"), *newUid}});
    }
    // api() lets only five actions through and "move" has returned, so anything that is not read
    // or unread is star or unstar. The column is one of two fixed words and never text from the
    // request.
    const char *column = (action == QStringLiteral("read") || action == QStringLiteral("unread")) ? "seen" : "flagged";
    const bool value = action == QStringLiteral("read") || action == QStringLiteral("star");
    // setFlag's result is not used, so a missing message has to be found out first to get its 404.
    // Setting a flag that is already set still answers 204.
    if (!m_ctx.store.flags(f.id, uid))
        return error(404, QStringLiteral("That message does not exist."));
    m_ctx.store.setFlag(f.id, uid, column, value);
    return HttpResponse::noContent();
}

HttpResponse MailService::remove(const Account &a, const Folder &f, qint64 uid) {
    if (!m_ctx.store.flags(f.id, uid))
        return error(404, QStringLiteral("That message does not exist."));
    // Deleting moves to Trash; deleting from Trash (or when there is none) removes for good.
    const auto trash = m_ctx.store.folderByRole(a.id, QStringLiteral("trash"));
    // The comparison of ids is what lets a second delete, made from Trash, remove the message
    // instead of moving it onto itself. The answer has no body, so the uid in Trash is not
    // reported.
    if (trash && trash->id != f.id)
        m_ctx.store.move(f.id, uid, *trash);
    else
        m_ctx.store.remove(f.id, uid);
    return HttpResponse::noContent();
}

HttpResponse MailService::attachment(const Folder &f, qint64 uid, const QString &id) {
    auto m = m_ctx.store.message(f.id, uid);
    if (!m)
        return error(404, QStringLiteral("That message does not exist."));
    QString filename;
    bool known = false;
    // The id must appear in the message's stored attachment list before the raw bytes are searched
    // for it. The list also supplies the file name, which extractAttachment does not return here.
    for (const auto &v : m->attachments) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("id")).toString() == id) {
            known = true;
            filename = o.value(QStringLiteral("filename")).toString();
        }
    }
    const auto part = known ? extractAttachment(m->raw, id) : std::nullopt;
    // Covers both an id that is not listed and a listed one that could not be extracted from the
    // raw message.
    if (!part)
        return error(404, QStringLiteral("That attachment does not exist."));
    HttpResponse r{200, safeContentType(QString::fromLatin1(part->first)).toLatin1(), part->second, {}};
    // Marking the answer as an attachment makes browsers save it rather than display it within the
    // service's own origin.
    r.addHeader("Content-Disposition", contentDisposition(filename));
    return r;
}

HttpResponse MailService::search(const Account &a, const HttpRequest &req) {
    SearchFilter filter;
    filter.accountId = a.id;
    const auto unread = boolParam(req, QStringLiteral("unread"));
    const auto starred = boolParam(req, QStringLiteral("starred"));
    const auto attach = boolParam(req, QStringLiteral("hasAttachment"));
    const auto limit = intParam(req, QStringLiteral("limit"), 50, 1, 200);
    if (!unread || !starred || !attach)
        return error(400, QStringLiteral("\"unread\", \"starred\" and \"hasAttachment\" must be true or false."));
    if (!limit)
        return error(400, QStringLiteral("\"limit\" must be 1 to 200."));
    filter.unread = *unread;
    filter.starred = *starred;
    filter.hasAttachment = *attach;
    filter.limit = int(*limit);
    const QString folder = req.param(QStringLiteral("folder")).value_or(QString());
    // With no folder, an empty one or "all", folderId keeps its default and the search is bounded
    // by the account alone.
    if (!folder.isEmpty() && folder != QStringLiteral("all")) {
        auto f = m_ctx.store.folderByPath(a.id, folder);
        if (!f && folder.contains(u'+'))
            f = m_ctx.store.folderByPath(a.id, QString(folder).replace(u'+', u' '));
        if (!f)
            return error(404, QStringLiteral("That folder does not exist."));
        filter.folderId = f->id;
    }
    const QString q = req.param(QStringLiteral("q")).value_or(QString());
    if (q.size() > 500)
        return error(400, QStringLiteral("The search text is too long."));
    // Blank text leaves ftsQuery empty, and the search then goes by the other filters, for example
    // all unread mail.
    if (!q.trimmed().isEmpty()) {
        filter.ftsQuery = ftsQueryFor(q);
        // This return is needed because an empty ftsQuery passed to the store would look exactly
        // like no search text. A query such as "!!!" would then list messages instead of finding
        // none.
        if (filter.ftsQuery.isEmpty())  // only punctuation: nothing can match
            return ok(QJsonObject{{QStringLiteral("messages"), QJsonArray()}});
    }
    return ok(QJsonObject{{QStringLiteral("messages"), summariesJson(m_ctx.store.search(filter))}});
}

HttpResponse MailService::suggest(const Account &a, const HttpRequest &req) {
    const auto limit = intParam(req, QStringLiteral("limit"), 8, 1, 50);
    if (!limit)
        return error(400, QStringLiteral("\"limit\" must be 1 to 50."));
    const QString q = req.param(QStringLiteral("q")).value_or(QString()).trimmed();
    if (q.size() > 200)
        return error(400, QStringLiteral("The text is too long."));
    QJsonArray contacts;
    // Empty text skips the store and answers with an empty list, not with an error, so a client
    // can call this as the user clears the field.
    if (!q.isEmpty())
        for (const Addr &c : m_ctx.store.suggest(a.id, q, int(*limit)))
            contacts.append(QJsonObject{{QStringLiteral("address"), c.address}, {QStringLiteral("name"), c.name}});
    return ok(QJsonObject{{QStringLiteral("contacts"), contacts}});
}

namespace {

// Recipient texts as typed (an address, or "Name <address>"); a text that is no address is reported.
bool parseRecipients(const QStringList &texts, QList<Addr> &out, QString &bad) {
    // Blank texts are passed over. The first bad one stops the loop, and it is cut to 200
    // characters so that the error message stays short. On false, the output may already hold
    // earlier addresses.
    for (const QString &t : texts) {
        if (t.trimmed().isEmpty())
            continue;
        auto a = parseMailbox(t);
        if (!a) {
            bad = t.trimmed().left(200);
            return false;
        }
        out.append(*a);
    }
    return true;
}

}  // namespace

// Serves both creating (null folder, uid 0) and replacing (a folder and uid from the URL). Each
// save gets a new date and Message-ID from fillContent, so neither can serve to recognise a draft
// between saves; the uid does that.
HttpResponse MailService::saveDraft(const Account &a, const HttpRequest &req, const Folder *folder, qint64 uid) {
    const auto drafts = m_ctx.store.folderByRole(a.id, QStringLiteral("drafts"));
    if (!drafts)
        return error(409, QStringLiteral("This mailbox has no Drafts folder."));
    // When replacing, the target must lie in Drafts and carry the draft flag. Otherwise a PUT
    // could overwrite received or sent mail; such a target is reported as missing.
    if (folder) {
        const auto flags = m_ctx.store.flags(folder->id, uid);
        if (folder->id != drafts->id || !flags || !flags->draft)
            return error(404, QStringLiteral("That draft does not exist."));
    }
    QString problem;
    const auto c = parseCompose(req.body, problem);
    if (!c)
        return error(400, problem);
    OutgoingMessage out;
    out.from = Addr{a.displayName, a.email};
    // A draft keeps whatever was typed; only texts that parse as addresses become header fields.
    auto keep = [](const QStringList &texts, QList<Addr> &list) {
        for (const QString &t : texts)
            if (auto addr = parseMailbox(t))
                list.append(*addr);
    };
    keep(c->to, out.to);
    keep(c->cc, out.cc);
    keep(c->bcc, out.bcc);
    fillContent(out, *c, a, m_ctx.clock.nowMs());
    const QByteArray raw = buildMessage(out);
    ParsedMessage parsed;
    // The store takes the raw bytes together with their parsed form, so the message just built is
    // read back to get fields that match those bytes.
    if (!parseMessage(raw, parsed))
        return error(500, QStringLiteral("The draft could not be stored."));
    // The draft flag matters later: replacing and deleting both refuse a message without it.
    const Flags flags{true, false, false, true};
    // A replaced draft is reported under the uid it was addressed by; only a new one gets its uid
    // from the store.
    qint64 storedUid = uid;
    m_ctx.store.db().transaction([&] {
        if (folder)
            m_ctx.store.replaceMessage(*drafts, uid, raw, parsed, flags);
        else
            storedUid = m_ctx.store.addMessage(*drafts, raw, parsed, flags);
    });
    return ok(QJsonObject{{QStringLiteral("folder"), drafts->path}, {QStringLiteral("uid"), storedUid}});
}

// Removes the draft for good, without the stop in Trash that remove() makes. The folder and flag
// tests keep this route from being used on ordinary messages.
HttpResponse MailService::deleteDraft(const Account &a, const Folder &f, qint64 uid) {
    const auto drafts = m_ctx.store.folderByRole(a.id, QStringLiteral("drafts"));
    const auto flags = m_ctx.store.flags(f.id, uid);
    if (!drafts || f.id != drafts->id || !flags || !flags->draft)
        return error(404, QStringLiteral("That draft does not exist."));
    m_ctx.store.remove(f.id, uid);
    return HttpResponse::noContent();
}

// Every check that can refuse the request comes before the transaction, so a refused send stores
// nothing. A malformed body is a 400; a well-formed one with unusable recipients is a 422.
HttpResponse MailService::send(const Account &a, const HttpRequest &req) {
    QString problem;
    const auto c = parseCompose(req.body, problem);
    if (!c)
        return error(400, problem);
    OutgoingMessage out;
    out.from = Addr{a.displayName, a.email};
    QString bad;
    // The lists are parsed in order and the first failure ends the chain, so the error names the
    // first bad text in to, cc, bcc order.
    if (!parseRecipients(c->to, out.to, bad) || !parseRecipients(c->cc, out.cc, bad) ||
        !parseRecipients(c->bcc, out.bcc, bad))
        return error(422, QStringLiteral("\"%1\" is not a valid address.").arg(bad));
    const QList<Addr> everyone = out.to + out.cc + out.bcc;
    if (everyone.isEmpty())
        return error(422, QStringLiteral("Add at least one recipient."));

    // Addresses of this service's domains must name an existing mailbox; the reserved domain
    // .invalid never receives mail; other domains are taken as relayed to the outside world.
    const QSet<QString> localDomains = m_ctx.store.localDomains();
    QList<Account> localRecipients;
    // One undeliverable recipient refuses the whole message; there is no partial delivery.
    for (const Addr &r : everyone) {
        const QString domain = r.address.section(u'@', 1).toLower();
        // The leading dot matters: "mx.invalid" is refused, while "notinvalid" is an ordinary
        // domain.
        if (domain == QStringLiteral("invalid") || domain.endsWith(QStringLiteral(".invalid")))
            return error(422, QStringLiteral("Mail to %1 cannot be delivered.").arg(r.address));
        if (localDomains.contains(domain)) {
            const auto account = m_ctx.store.accountByEmail(r.address);
            if (!account)
                return error(422, QStringLiteral("There is no mailbox %1.").arg(r.address));
            // Someone named in both To and Cc gets one copy. Accounts are compared by id, not by
            // address text, so two spellings that lead to the same account also count once.
            bool seen = false;
            for (const Account &l : localRecipients)
                seen |= l.id == account->id;
            if (!seen)
                localRecipients.append(*account);
        }
    }
    // Looked up before anything is built, since the sender's own copy needs a place to go.
    const auto sent = m_ctx.store.folderByRole(a.id, QStringLiteral("sent"));
    if (!sent)
        return error(409, QStringLiteral("This mailbox has no Sent folder."));

    fillContent(out, *c, a, m_ctx.clock.nowMs());
    // The parent's id belongs at the end of the reference chain so that mail programs can thread
    // the reply. References [a] with parent b become [a, b]; a parent already listed is not added
    // again.
    if (!out.inReplyTo.isEmpty() && !out.references.contains(out.inReplyTo))
        out.references.append(out.inReplyTo);
    const QByteArray sentRaw = buildMessage(out);
    // The copy is taken after fillContent, so the sender's and the recipients' versions share one
    // date and Message-ID. Calling fillContent for each would make them two different messages.
    OutgoingMessage delivered = out;
    delivered.bcc.clear();  // recipients never see the Bcc list
    const QByteArray deliveredRaw = buildMessage(delivered);
    ParsedMessage sentParsed, deliveredParsed;
    if (!parseMessage(sentRaw, sentParsed) || !parseMessage(deliveredRaw, deliveredParsed))
        return error(500, QStringLiteral("The message could not be built."));

    qint64 sentUid = 0;
    // The sent copy, the deliveries and the answered mark go in as one unit.
    m_ctx.store.db().transaction([&] {
        sentUid = m_ctx.store.addMessage(*sent, sentRaw, sentParsed, Flags{true, false, false, false});
        // Recipients on other domains are not in this list, so nothing is stored for them beyond
        // the sent copy. A sender who writes to their own address gets a second copy in the inbox.
        for (const Account &r : localRecipients)
            if (auto inbox = m_ctx.store.folderByRole(r.id, QStringLiteral("inbox")))
                m_ctx.store.addMessage(*inbox, deliveredRaw, deliveredParsed, Flags{});
        // Both fields are needed to find the original. If its folder is gone, the mark is skipped
        // and the send still succeeds.
        if (c->replyToFolder && c->replyToUid)
            if (auto folder = m_ctx.store.folderByPath(a.id, *c->replyToFolder))
                m_ctx.store.setFlag(folder->id, *c->replyToUid, "answered", true);
    });
    return ok(QJsonObject{{QStringLiteral("folder"), sent->path},
                          {QStringLiteral("uid"), sentUid},
                          {QStringLiteral("messageId"), out.messageId}});
}

HttpResponse MailService::control(const HttpRequest &req) {
    // When the option is off the answer is the same 404 as for an unknown path, so the endpoint
    // seems not to exist.
    if (!m_ctx.options.faultControl)
        return error(404, QStringLiteral("Not found."));
    if (!req.remote.isLoopback())
        return error(403, QStringLiteral("Control is open to loopback callers only."));
    const QString path = req.path;
    if (path == QStringLiteral("/_dev/faults") && req.method == QStringLiteral("DELETE")) {
        m_ctx.faults.clear();
        return HttpResponse::noContent();
    }
    if (path == QStringLiteral("/_dev/faults") && req.method == QStringLiteral("POST")) {
        auto body = parseObject(req.body);
        if (!body || !body->value(QStringLiteral("path")).isString())
            return error(400, QStringLiteral("Send {\"path\", \"status\", \"count\", \"method\", \"drop\"}."));
        // Only the path is required. {"path": "/x"} alone gives a rule with status 500, a count of
        // 1 and no drop. The defaults also stand in for values of the wrong type, such as a text
        // for "status".
        FaultRule rule;
        rule.path = body->value(QStringLiteral("path")).toString();
        rule.method = body->value(QStringLiteral("method")).toString();
        rule.status = body->value(QStringLiteral("status")).toInt(500);
        rule.remaining = body->value(QStringLiteral("count")).toInt(1);
        rule.drop = body->value(QStringLiteral("drop")).toBool(false);
        if (rule.status < 200 || rule.status > 599 || rule.remaining < 1)
            return error(400, QStringLiteral("\"status\" must be 200 to 599 and \"count\" at least 1."));
        m_ctx.faults.add(rule);
        return HttpResponse::noContent();
    }
    // Only the keys present are changed, so posting {} changes nothing and just reads the current
    // settings.
    if (path == QStringLiteral("/_dev/settings") && req.method == QStringLiteral("POST")) {
        auto body = parseObject(req.body);
        if (!body)
            return error(400, QStringLiteral("The request body must be a JSON object."));
        // Held between 0 and 600000 ms, ten minutes. A value that is not a number reads as 0 and
        // turns the delay off.
        if (body->contains(QStringLiteral("latencyMs")))
            m_ctx.faults.latencyMs = std::clamp(body->value(QStringLiteral("latencyMs")).toInt(), 0, 600000);
        // Held between 1 and 2592000 seconds, which is 30 days, so zero or a negative number
        // becomes 1.
        if (body->contains(QStringLiteral("tokenLifetime")))
            m_ctx.tokenLifetime = std::clamp(body->value(QStringLiteral("tokenLifetime")).toInt(), 1, 30 * 24 * 3600);
        if (body->contains(QStringLiteral("rotateRefreshTokens")))
            m_ctx.rotateRefreshTokens = body->value(QStringLiteral("rotateRefreshTokens")).toBool();
        if (body->contains(QStringLiteral("autoApprove"))) {
            const QString email = body->value(QStringLiteral("autoApprove")).toString();
            // An empty text is allowed without a lookup because it switches automatic approval
            // off; any other must name an existing account.
            if (!email.isEmpty() && !m_ctx.store.accountByEmail(email))
                return error(400, QStringLiteral("No such account."));
            m_ctx.options.autoApprove = email;
        }
        // Adds to the offset instead of setting it: sending 60 twice moves the clock 120 seconds.
        // Multiplying before the cast keeps fractions, so 1.5 adds 1500 ms, and a negative number
        // moves the clock back.
        if (body->contains(QStringLiteral("advanceClockSeconds")))
            m_ctx.clock.offsetMs += qint64(body->value(QStringLiteral("advanceClockSeconds")).toDouble() * 1000);
        int revoked = 0;
        if (body->contains(QStringLiteral("revokeSessionsOf"))) {
            // What an account's security page does when the user signs out every device.
            const auto account = m_ctx.store.accountByEmail(body->value(QStringLiteral("revokeSessionsOf")).toString());
            if (!account)
                return error(400, QStringLiteral("No such account."));
            revoked = m_ctx.store.revokeSessionsOf(account->id);
        }
        // The settings are read back after the changes, so the client sees clamped values and the
        // total clock offset. revokedSessions is 0 when no revocation was asked for.
        return ok(QJsonObject{{QStringLiteral("revokedSessions"), revoked},{QStringLiteral("latencyMs"), m_ctx.faults.latencyMs},
                              {QStringLiteral("tokenLifetime"), m_ctx.tokenLifetime},
                              {QStringLiteral("rotateRefreshTokens"), m_ctx.rotateRefreshTokens},
                              {QStringLiteral("autoApprove"), m_ctx.options.autoApprove},
                              {QStringLiteral("clockOffsetSeconds"), double(m_ctx.clock.offsetMs) / 1000.0}});
    }
    return error(404, QStringLiteral("Not found."));
}

}  // namespace devserver
