/*
 * Turns mailbox operations into HTTP requests and the JSON answers into domain objects. An
 * operation builds its path, query or body and hands it to a small request helper, which goes
 * through _fetch to the one HttpClient. That client calls back into onRequest, which adds the
 * token, and onError, which deals with a 401. Coroutines that need the token store or the
 * authentication after a wait hold their own shared pointers, because the MailApi may be destroyed
 * meanwhile. Failures reach the caller as exceptions, and describeApiError makes them readable.
 */
#include "data/api/mail_api.h"

#include "domain/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace zilo::api {

namespace {

// Key in a request's extra values that marks it as a retry, which limits onError to one retry.
const QString kRetried = u"retried"_s;

QByteArray bearer(const QString& token) { return "Bearer " + token.toUtf8(); }

// Encoding the folder keeps a slash in its name from splitting the path: folder "A/B" with uid 7
// gives /messages/A%2FB/7.
QString messagePath(const QString& folder, qint64 uid) {
    return u"/messages/"_s + encodePathSegment(folder) + u'/' + QString::number(uid);
}

// The array under key: missing or null gives an empty array; another kind a type error when
// required, an empty array when not.
QJsonArray arrayOf(const QJsonObject& object, QLatin1StringView key, bool required) {
    const QJsonValue value = object.value(key);
    if (value.isArray()) return value.toArray();
    // With required set, a missing or null value throws too. Without it, those two give the empty
    // array and any other kind throws.
    if (required || !(value.isUndefined() || value.isNull())) {
        throw domain::ParseError(std::string("\"") + std::string(key.data(), key.size()) + "\" is not an array");
    }
    return {};
}

}  // namespace

// ---- bodies and paths -------------------------------------------------------------------------

JsonBody JsonBody::from(const QJsonObject& object) {
    JsonBody body;
    for (auto it = object.begin(); it != object.end(); ++it) body.append(it.key(), it.value());
    return body;
}

QByteArray JsonBody::toJson() const {
    // Each member is encoded by QJsonDocument; only the order of the members is ours.
    QByteArray out = "{";
    for (const auto& [key, value] : fields) {
        // A size above 1 means that a member already follows the opening brace.
        if (out.size() > 1) out += ',';
        const QByteArray pair = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
        // The pair was encoded as an object of its own, so its braces are cut off: {"a":1} becomes
        // "a":1. Without any fields the result is {}.
        out += pair.mid(1, pair.size() - 2);
    }
    return out + "}";
}

// The six fields in the list are sent even when empty; the ones appended below are left out when
// there is nothing to say.
JsonBody composeBody(const domain::ComposeDraft& draft, bool includeReply) {
    JsonBody body{
        {u"to"_s, QJsonArray::fromStringList(draft.to)},
        {u"cc"_s, QJsonArray::fromStringList(draft.cc)},
        {u"bcc"_s, QJsonArray::fromStringList(draft.bcc)},
        {u"subject"_s, draft.subject},
        {u"text"_s, draft.text},
        {u"html"_s, u""_s},
    };
    if (draft.inReplyTo) body.append(u"inReplyTo"_s, *draft.inReplyTo);
    if (!draft.references.isEmpty()) body.append(u"references"_s, QJsonArray::fromStringList(draft.references));
    // saveDraft passes false and send passes true, so only a sent message names the one it
    // answers.
    if (includeReply) {
        if (draft.replyToFolder) body.append(u"replyToFolder"_s, *draft.replyToFolder);
        if (draft.replyToUid) body.append(u"replyToUid"_s, *draft.replyToUid);
    }
    return body;
}

QString encodePathSegment(const QString& segment) {
    // The second argument lists characters to leave alone besides those Qt already keeps. Others
    // are encoded as UTF-8 bytes, so "é" becomes %C3%A9. The result is pure ASCII, which makes
    // fromLatin1 lossless.
    return QString::fromLatin1(QUrl::toPercentEncoding(segment, "!*'()"));
}

// ---- construction and events ------------------------------------------------------------------

MailApi::MailApi(std::shared_ptr<auth::ZiloidAuth> auth, std::shared_ptr<auth::TokenStore> tokenStore,
                 MailApiOptions options, QObject* parent)
    : QObject(parent),
      tokenStore_(std::move(tokenStore)),
      auth_(std::move(auth)),
      http_(new http::HttpClient(options.baseUrl, options.timeouts, this)) {
    http_->setInterceptor(this);
}

MailApi::~MailApi() {
    disposed_ = true;
    // The client must not call hooks of an object that is being destroyed.
    http_->setInterceptor(nullptr);
}

QMetaObject::Connection MailApi::onSessionExpired(const QObject* context, std::function<void()> listener) {
    // After dispose() the caller gets an empty connection, which tests as false.
    if (disposed_) return {};
    // The connection also ends when context is destroyed, so a listener may use context freely.
    return connect(this, &MailApi::sessionExpired, context, std::move(listener));
}

void MailApi::dispose() {
    disposed_ = true;
    disconnect(this, &MailApi::sessionExpired, nullptr, nullptr);
}

void MailApi::emitSessionExpired() {
    if (disposed_) return;
    // After the current step: the failing request reaches its caller first.
    QMetaObject::invokeMethod(
        this, [this] {
            // Tested again because dispose() may have run between queueing and delivery. If the
            // object itself is destroyed first, Qt drops the queued call.
            if (!disposed_) emit sessionExpired();
        },
        Qt::QueuedConnection);
}

// ---- hooks ------------------------------------------------------------------------------------

QCoro::Task<std::optional<auth::AuthSession>> MailApi::_validSession() {
    // The copies keep both objects alive across the waits. No member is touched after the first
    // co_await, so this coroutine can finish even when the MailApi is gone.
    const auto store = tokenStore_;
    const auto auth = auth_;
    std::optional<auth::AuthSession> session = co_await store->read();
    // A refresh that gives nothing leaves session empty, and onRequest then adds no Authorization
    // header.
    if (session && session->isExpired()) session = co_await auth->refresh();
    co_return session;
}

QCoro::Task<> MailApi::onRequest(http::HttpRequest& request) {
    QPointer<MailApi> self(this);
    const std::optional<auth::AuthSession> session = co_await _validSession();
    // The MailApi was destroyed during the wait, so the request ends as cancelled instead of going
    // out.
    if (!self) throw http::HttpError(http::HttpError::Kind::Cancelled, request);
    if (session) request.setHeader("Authorization", bearer(session->accessToken));
}

QCoro::Task<http::HttpResponse> MailApi::onError(http::HttpError error) {
    // Only a 401 on a request that was not retried yet goes on. A failure without any response,
    // such as a lost connection, is passed on as it is, and so is the second 401.
    if (!error.response() || error.status() != 401 || error.request().extra.value(kRetried).toBool()) {
        throw error;
    }
    QPointer<MailApi> self(this);
    const auto store = tokenStore_;
    const auto auth = auth_;
    const std::optional<auth::AuthSession> session = co_await auth->refresh();
    // http_ may be used only while the MailApi exists; otherwise the caller gets the first error.
    if (!self) throw error;
    if (session) {
        // A copy of the failed request, so path, query and body are the same; only the mark and
        // the token differ.
        http::HttpRequest retry = error.request();
        retry.extra.insert(kRetried, true);
        retry.setHeader("Authorization", bearer(session->accessToken));
        // Through the client again, so the retry passes both hooks; its failure replaces ours.
        co_return co_await http_->fetch(std::move(retry));
    }
    // An empty refresh result alone does not count as an expired session: the event is sent only
    // when the store holds none either. self is tested again because this read was another wait.
    const std::optional<auth::AuthSession> left = co_await store->read();
    if (!left && self) emitSessionExpired();
    throw error;
}

// ---- requests ---------------------------------------------------------------------------------

QCoro::Task<http::HttpResponse> MailApi::_fetch(http::HttpRequest request) {
    co_return co_await http_->fetch(std::move(request));
}

QJsonObject MailApi::_asMap(const http::HttpResponse& response) {
    if (response.json.isObject()) return response.json.toObject();
    // A JSON string is decoded once more, so a body that is the string "{\"a\":1}" gives the
    // object {"a":1}. Other JSON kinds count as empty text, while a body that is not JSON is taken
    // as plain text.
    const QString text = response.hasJson() ? (response.json.isString() ? response.json.toString() : QString())
                                            : response.text();
    if (text.isEmpty()) return {};
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    // Text that parses to something else is refused as well: the text [1] throws here, although an
    // array that arrived as JSON gives an empty object above.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        throw domain::ParseError("the response is not a JSON object");
    }
    return doc.object();
}

// Parameters are taken by value because a coroutine keeps its own copies in its frame; a reference
// to a caller's temporary could dangle after the first wait.
QCoro::Task<QJsonObject> MailApi::_get(QString path, http::QueryList query) {
    http::HttpRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    co_return _asMap(co_await _fetch(std::move(request)));
}

QCoro::Task<QByteArray> MailApi::_getBytes(QString path, http::QueryList query) {
    http::HttpRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    request.responseType = http::ResponseType::Bytes;
    const http::HttpResponse response = co_await _fetch(std::move(request));
    co_return response.bytes;
}

QCoro::Task<QJsonObject> MailApi::_send(QByteArray method, QString path, std::optional<JsonBody> body) {
    http::HttpRequest request;
    request.method = std::move(method);
    request.path = std::move(path);
    // Without a body the Content-Type header is left out too.
    if (body) {
        request.setHeader("Content-Type", "application/json");
        request.body = body->toJson();
    }
    co_return _asMap(co_await _fetch(std::move(request)));
}

QCoro::Task<> MailApi::_post(QString path, std::optional<JsonBody> body) {
    http::HttpRequest request;
    request.method = "POST";
    request.path = std::move(path);
    if (body) {
        request.setHeader("Content-Type", "application/json");
        request.body = body->toJson();
    }
    // The response is dropped but still awaited, so that an HTTP error reaches the caller.
    co_await _fetch(std::move(request));
}

QCoro::Task<> MailApi::_delete(QString path) {
    http::HttpRequest request;
    request.method = "DELETE";
    request.path = std::move(path);
    co_await _fetch(std::move(request));
}

// ---- account ----------------------------------------------------------------------------------

QCoro::Task<domain::MailAccount> MailApi::me() { co_return domain::MailAccount::fromJson(co_await _get(u"/auth/me"_s)); }

QCoro::Task<> MailApi::signOut() {
    const auto auth = auth_;
    try {
        // This comes before the local sign-out, while there is still a session to authorise the
        // call.
        co_await _post(u"/auth/logout"_s);
    } catch (const http::HttpError&) {
        // The service may be unreachable; the session is revoked and forgotten all the same.
    }
    co_await auth->signOut();
}

// ---- mailbox operations -----------------------------------------------------------------------
//
// Arguments are built before the co_await throughout: g++ 12 mishandles braced lists and some
// temporaries inside a co_await expression.

QCoro::Task<QList<domain::MailFolder>> MailApi::folders() {
    const QJsonObject response = co_await _get(u"/folders"_s);
    QList<domain::MailFolder> result;
    // The list itself must be there, but entries that are not objects are skipped.
    for (const QJsonValue& value : arrayOf(response, "folders"_L1, true)) {
        if (value.isObject()) result.append(domain::MailFolder::fromJson(value.toObject()));
    }
    co_return result;
}

QCoro::Task<domain::MessagePage> MailApi::messages(QString folder, qint64 offset) {
    // Pages hold up to 50 messages, so the third one is asked for with offset 100.
    http::QueryList query{{u"folder"_s, folder}, {u"limit"_s, u"50"_s}, {u"offset"_s, QString::number(offset)}};
    co_return domain::MessagePage::fromJson(co_await _get(u"/messages"_s, std::move(query)));
}

QCoro::Task<domain::MailMessage> MailApi::message(QString folder, qint64 uid, bool remoteImages) {
    http::QueryList query;
    // Sent only when true; otherwise the query stays empty.
    if (remoteImages) query.append({u"remoteImages"_s, u"true"_s});
    co_return domain::MailMessage::fromJson(co_await _get(messagePath(folder, uid), query));
}

QCoro::Task<> MailApi::setSeen(QString folder, qint64 uid, bool seen) {
    // The state is part of the path: for uid 7 in INBOX, true posts to /messages/INBOX/7/read and
    // false to /messages/INBOX/7/unread.
    QString path = messagePath(folder, uid) + (seen ? u"/read"_s : u"/unread"_s);
    co_await _post(std::move(path));
}

QCoro::Task<> MailApi::setFlagged(QString folder, qint64 uid, bool flagged) {
    QString path = messagePath(folder, uid) + (flagged ? u"/star"_s : u"/unstar"_s);
    co_await _post(std::move(path));
}

QCoro::Task<> MailApi::move(QString folder, qint64 uid, QString role) {
    JsonBody body{{u"role"_s, role}};
    co_await _post(messagePath(folder, uid) + u"/move"_s, std::move(body));
}

QCoro::Task<> MailApi::deleteMessage(QString folder, qint64 uid) { co_await _delete(messagePath(folder, uid)); }

QCoro::Task<QList<domain::MessageSummary>> MailApi::search(std::optional<QString> folder, bool hasAttachment,
                                                           bool starredOnly, QString text, bool unreadOnly) {
    http::QueryList query;
    // Filters that are off are left out rather than sent as false. With none set, the query is
    // just limit=50. No offset is sent, so a caller cannot page further.
    if (!text.isEmpty()) query.append({u"q"_s, text});
    if (folder && !folder->isEmpty()) query.append({u"folder"_s, *folder});
    if (unreadOnly) query.append({u"unread"_s, u"true"_s});
    if (starredOnly) query.append({u"starred"_s, u"true"_s});
    if (hasAttachment) query.append({u"hasAttachment"_s, u"true"_s});
    query.append({u"limit"_s, u"50"_s});
    const QJsonObject response = co_await _get(u"/search"_s, query);
    QList<domain::MessageSummary> result;
    // Unlike in folders(), a missing list is accepted and means no hits.
    for (const QJsonValue& value : arrayOf(response, "messages"_L1, false)) {
        if (value.isObject()) result.append(domain::MessageSummary::fromJson(value.toObject()));
    }
    co_return result;
}

QCoro::Task<QList<domain::MailAddress>> MailApi::suggestContacts(QString query) {
    http::QueryList parameters{{u"q"_s, query}, {u"limit"_s, u"8"_s}};
    const QJsonObject response = co_await _get(u"/contacts/suggest"_s, std::move(parameters));
    QList<domain::MailAddress> result;
    for (const QJsonValue& value : arrayOf(response, "contacts"_L1, false)) {
        if (!value.isObject()) continue;
        const QJsonObject object = value.toObject();
        domain::MailAddress address{domain::json::text(object, "address"_L1), domain::json::text(object, "name"_L1)};
        // An entry without an address is useless as a recipient and is left out; an empty name is
        // kept.
        if (!address.address.isEmpty()) result.append(address);
    }
    co_return result;
}

QCoro::Task<QByteArray> MailApi::attachment(QString folder, qint64 uid, QString id) {
    // The id goes in as the service gave it.
    QString path = messagePath(folder, uid) + u"/attachments/"_s + id;
    co_return co_await _getBytes(std::move(path));
}

QCoro::Task<QPair<QString, qint64>> MailApi::saveDraft(domain::ComposeDraft draft) {
    const JsonBody body = composeBody(draft, false);
    QJsonObject response;
    // Both halves of the key are needed to replace a stored draft with PUT. If either is missing,
    // a new draft is created with POST.
    if (draft.draftFolder && draft.draftUid) {
        QString path = u"/drafts/"_s + encodePathSegment(*draft.draftFolder) + u'/' + QString::number(*draft.draftUid);
        response = co_await _send("PUT", std::move(path), body);
    } else {
        response = co_await _send("POST", u"/drafts"_s, body);
    }
    // The key comes from the answer, after a PUT as well, so the caller should use the returned
    // pair for the next save or delete and not the one it passed in.
    const QString folder = domain::json::requiredText(response, "folder"_L1);
    const qint64 uid = domain::json::requiredInteger(response, "uid"_L1);
    co_return QPair<QString, qint64>{folder, uid};
}

QCoro::Task<> MailApi::deleteDraft(QString folder, qint64 uid) {
    // The same address that saveDraft uses for its PUT.
    QString path = u"/drafts/"_s + encodePathSegment(folder) + u'/' + QString::number(uid);
    co_await _delete(std::move(path));
}

QCoro::Task<> MailApi::send(domain::ComposeDraft draft) {
    JsonBody body = composeBody(draft, true);
    co_await _post(u"/messages/send"_s, std::move(body));
}

// ---- error texts ------------------------------------------------------------------------------

QString describeApiError(const std::exception& error) {
    if (const auto* http = dynamic_cast<const http::HttpError*>(&error)) {
        if (http->response() && http->response()->json.isObject()) {
            // The service's own text comes first: {"error":{"message":"Mailbox full"}} gives
            // "Mailbox full". A message that is missing, empty or not a text falls through to the
            // texts below.
            const QJsonValue inner = http->response()->json.toObject().value("error"_L1);
            if (inner.isObject()) {
                const QJsonValue message = inner.toObject().value("message"_L1);
                if (message.isString() && !message.toString().isEmpty()) return message.toString();
            }
        }
        if (http->isTimeout()) return u"The server took too long to respond."_s;
        if (http->kind() == http::HttpError::Kind::Connection) return u"No connection. Check your network."_s;
        if (http->kind() == http::HttpError::Kind::Certificate) return u"The server certificate could not be trusted."_s;
    }
    // An HttpError that matched nothing above passes this test too and ends at the general text.
    if (const auto* failure = dynamic_cast<const auth::AuthFailure*>(&error)) return failure->message();
    return u"Something went wrong. Please try again."_s;
}

QString describeApiError(std::exception_ptr error) {
    try {
        // A null pointer throws nothing and gets the general text, as does an exception that is
        // not a std::exception.
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference, e keeps its real type, which the dynamic_casts in the other
        // overload depend on.
        return describeApiError(e);
    } catch (...) {
    }
    return u"Something went wrong. Please try again."_s;
}

}  // namespace zilo::api
