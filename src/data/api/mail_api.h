#pragma once
// The client of the mail service (MailApi) and the one function that turns any failure into the
// text a user reads (describeApiError).
//
// Every request passes one request hook (a valid session, refreshed when it expires within a
// minute, sent as the bearer token) and one error hook (after a 401: one refresh and one retry;
// when no session is left, the session-expired event).

#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"
#include "data/http/http_client.h"
#include "domain/models.h"
#include "zilo/build_config.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zilo::api {

// A JSON object body whose keys go on the wire in the order given.
struct JsonBody {
    QList<QPair<QString, QJsonValue>> fields;

    JsonBody() = default;
    JsonBody(std::initializer_list<QPair<QString, QJsonValue>> list) : fields(list) {}
    // The object's keys in the object's own (sorted) order.
    static JsonBody from(const QJsonObject& object);
    void append(const QString& key, const QJsonValue& value) { fields.append({key, value}); }
    QByteArray toJson() const;
};

// The compose body of a draft: "to", "cc", "bcc", "subject", "text", "html" (always empty),
// "inReplyTo" when there is one, "references" when the list is not empty, and, with
// includeReply, "replyToFolder" and "replyToUid" when present.
JsonBody composeBody(const domain::ComposeDraft& draft, bool includeReply);

// A folder path as one URI path segment: everything but ASCII letters, digits and
// - _ . ! ~ * ' ( ) percent-encoded ("/" becomes %2F, a space %20).
QString encodePathSegment(const QString& segment);

struct MailApiOptions {
    // Scheme and host from the build settings, then the fixed "/api/v1".
    QUrl baseUrl = QUrl(QString::fromLatin1(build::kMailApiBaseUrl) + QString::fromLatin1(build::kMailApiPath));
    // Connect 15 s, send 60 s, receive 45 s.
    // A JSON answer may take two minutes in all, however steadily it trickles in.
    http::Timeouts timeouts{std::chrono::seconds(15), std::chrono::seconds(60), std::chrono::seconds(45),
                            std::chrono::seconds(120)};
};

class MailApi : public QObject, private http::HttpInterceptor {
    Q_OBJECT
public:
    MailApi(std::shared_ptr<auth::ZiloidAuth> auth, std::shared_ptr<auth::TokenStore> tokenStore,
            MailApiOptions options = {}, QObject* parent = nullptr);
    ~MailApi() override;

    http::HttpClient* httpClient() const { return http_; }

    // Listens to the session-expired events: a request was refused with 401, the refresh gave no
    // session and the store is empty. Events arrive after the current step, possibly several in
    // a row; none after dispose().
    QMetaObject::Connection onSessionExpired(const QObject* context, std::function<void()> listener);
    // Closes the event source: current listeners are dropped and no event is sent again.
    void dispose();
    bool isDisposed() const { return disposed_; }

    // GET base URL + path with the query, the response through _asMap.
    QCoro::Task<QJsonObject> _get(QString path, http::QueryList query = {});
    // GET whose response body is taken as bytes, undecoded.
    QCoro::Task<QByteArray> _getBytes(QString path, http::QueryList query = {});
    // POST with the body as JSON ("application/json"); without a body nothing is sent. The
    // response is ignored.
    QCoro::Task<> _post(QString path, std::optional<JsonBody> body = std::nullopt);
    // POST or PUT with a JSON body whose response is wanted (through _asMap).
    QCoro::Task<QJsonObject> _send(QByteArray method, QString path, std::optional<JsonBody> body);
    // DELETE; the response is ignored.
    QCoro::Task<> _delete(QString path);

    // A JSON object body as it is; a non-empty text decoded, which must give an object (else
    // zilo::domain::ParseError); anything else (no body, an array, a number) an empty object.
    static QJsonObject _asMap(const http::HttpResponse& response);

    // The signed-in account ("/auth/me").
    QCoro::Task<domain::MailAccount> me();
    // Logs out at the service (HTTP failures ignored), then revokes the token and clears the
    // store.
    QCoro::Task<> signOut();

    // ---- mailbox operations ----
    QCoro::Task<QList<domain::MailFolder>> folders();
    QCoro::Task<domain::MessagePage> messages(QString folder, qint64 offset = 0);
    QCoro::Task<domain::MailMessage> message(QString folder, qint64 uid, bool remoteImages = false);
    QCoro::Task<> setSeen(QString folder, qint64 uid, bool seen);
    QCoro::Task<> setFlagged(QString folder, qint64 uid, bool flagged);
    QCoro::Task<> move(QString folder, qint64 uid, QString role);
    QCoro::Task<> deleteMessage(QString folder, qint64 uid);
    QCoro::Task<QList<domain::MessageSummary>> search(std::optional<QString> folder, bool hasAttachment,
                                                      bool starredOnly, QString text, bool unreadOnly);
    QCoro::Task<QList<domain::MailAddress>> suggestContacts(QString query);
    QCoro::Task<QByteArray> attachment(QString folder, qint64 uid, QString id);
    // The stored draft's (folder, uid).
    QCoro::Task<QPair<QString, qint64>> saveDraft(domain::ComposeDraft draft);
    QCoro::Task<> deleteDraft(QString folder, qint64 uid);
    QCoro::Task<> send(domain::ComposeDraft draft);

signals:
    void sessionExpired();

private:
    QCoro::Task<> onRequest(http::HttpRequest& request) override;
    QCoro::Task<http::HttpResponse> onError(http::HttpError error) override;
    QCoro::Task<std::optional<auth::AuthSession>> _validSession();
    QCoro::Task<http::HttpResponse> _fetch(http::HttpRequest request);
    void emitSessionExpired();

    std::shared_ptr<auth::TokenStore> tokenStore_;
    std::shared_ptr<auth::ZiloidAuth> auth_;
    http::HttpClient* http_;
    bool disposed_ = false;
};

// The text a user reads for any failure, first match wins: the service's own message in a JSON
// error body, the time-out, connection and certificate texts, an AuthFailure's message, and
// "Something went wrong. Please try again." for everything else.
QString describeApiError(std::exception_ptr error);
QString describeApiError(const std::exception& error);

}  // namespace zilo::api
