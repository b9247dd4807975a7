#pragma once
// The HTTP layer under the service clients: requests and responses as values, one
// QNetworkAccessManager per client, three separate time-outs (connect, send, receive), one
// interceptor with a request hook and an error hook, and failures classified as HttpError so
// that the error texts can be chosen from the kind of failure alone.
//
// Nothing here writes headers or bodies to the debug output, and HttpError::what() names only the
// method and the path of the request (never its query, headers or body), so bearer tokens and
// form fields cannot leak through failures.

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace zilo::http {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;
using QueryList = QList<QPair<QString, QString>>;

// Each limit is optional; an empty one never fires.
//  - connect: from the start of the request until the connection is established (TCP and, for
//    https, the TLS handshake);
//  - send: while the request is being written, the longest pause between two written chunks;
//  - receive: after the request was sent, the longest wait for the response or between two
//    received chunks;
//  - whole: for a JSON response, the longest the whole response may take once the request was
//    sent, so that a service trickling a few bytes now and then cannot hold a request forever.
//    Byte downloads (attachments) are bounded by the pauses alone.
// Each expiry is a receive time-out (whole) or the time-out of its phase.
struct Timeouts {
    std::optional<std::chrono::milliseconds> connect;
    std::optional<std::chrono::milliseconds> send;
    std::optional<std::chrono::milliseconds> receive;
    std::optional<std::chrono::milliseconds> whole;
};

// The largest JSON response body a client accepts: a longer one is refused (HttpError Other) as
// soon as it is announced or received, so that a hostile answer cannot fill the memory.
inline constexpr qint64 kMaxJsonResponseBytes = 32 * 1024 * 1024;
// JSON answers at least this large are decoded on a worker thread rather than the caller's.
inline constexpr qint64 kDecodeAsideBytes = 32 * 1024;

enum class ResponseType {
    Json,   // decode the body as JSON when the response declares a JSON content type
    Bytes,  // keep the body as raw bytes only
};

struct HttpRequest {
    QByteArray method = "GET";
    // Appended to the client's base URL; a client without base URL takes it as a full URL.
    QString path;
    // Query parameters in order; encoded by the client.
    QueryList query;
    HeaderList headers;
    // Sent as is; no body at all when empty.
    std::optional<QByteArray> body;
    ResponseType responseType = ResponseType::Json;
    // Per-request values for the interceptor; never sent.
    QVariantMap extra;

    // Header names compare case-insensitively; setHeader replaces every earlier value.
    std::optional<QByteArray> header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
};

struct HttpResponse {
    int status = 0;
    HeaderList headers;
    QByteArray bytes;
    // The decoded body when the response declared a JSON content type and the body parsed
    // (an object, an array or a scalar); Undefined otherwise.
    QJsonValue json = QJsonValue(QJsonValue::Undefined);

    bool hasJson() const { return !json.isUndefined(); }
    // The body as UTF-8 text.
    QString text() const { return QString::fromUtf8(bytes); }
    std::optional<QByteArray> header(const QByteArray& name) const;
};

class HttpError : public std::exception {
public:
    enum class Kind {
        ConnectTimeout,
        SendTimeout,
        ReceiveTimeout,
        Connection,   // refused, unreachable, name not found, dropped
        Certificate,  // the server's certificate was not trusted
        BadResponse,  // a response came back with a status outside 200-299; see response
        Cancelled,    // aborted by its owner (the client went away)
        Other,
    };

    HttpError(Kind kind, HttpRequest request, std::optional<HttpResponse> response = std::nullopt,
              QString detail = {});

    Kind kind() const { return kind_; }
    bool isTimeout() const;
    // The response of a BadResponse failure.
    const std::optional<HttpResponse>& response() const { return response_; }
    int status() const { return response_ ? response_->status : 0; }
    // The request as it was sent (headers included; keep it out of any output).
    const HttpRequest& request() const { return request_; }
    // The network layer's own description (no URL query, no headers).
    const QString& detail() const { return detail_; }

    const char* what() const noexcept override { return what_.c_str(); }

    static const char* kindName(Kind kind);

private:
    Kind kind_;
    HttpRequest request_;
    std::optional<HttpResponse> response_;
    QString detail_;
    std::string what_;
};

// One request hook and one error hook around every request of a client.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    // Runs before every request (retries included); may change the request.
    virtual QCoro::Task<> onRequest(HttpRequest& request);
    // Runs for every failed request: returns the response that stands in for the failed one,
    // or throws (the failure itself, by default).
    virtual QCoro::Task<HttpResponse> onError(HttpError error);
};

// Whether a Content-Type header value declares JSON ("application/json", "text/json",
// "application/<anything>+json", with or without parameters).
bool isJsonContentType(const QByteArray& contentType);

// The JSON value of a response body (an object, an array or a scalar); Undefined when the body is
// empty or not one well-formed JSON value.
QJsonValue decodeJsonBody(const QByteArray& bytes);

// application/x-www-form-urlencoded: name=value pairs in order, joined by "&", every byte other
// than ASCII letters, digits and "-._~" percent-encoded, a space written as "+".
QByteArray formEncode(const QueryList& fields);

class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(QUrl baseUrl, Timeouts timeouts, QObject* parent = nullptr);
    ~HttpClient() override;

    void setInterceptor(HttpInterceptor* interceptor) { interceptor_ = interceptor; }
    // Called with every request just before it goes out (after the request hook); for
    // diagnostics and tests. Must not log headers or bodies.
    void setSendObserver(std::function<void(const HttpRequest&)> observer) {
        sendObserver_ = std::move(observer);
    }

    const QUrl& baseUrl() const { return baseUrl_; }
    const Timeouts& timeouts() const { return timeouts_; }

    // The request through the interceptor's hooks. Throws HttpError (or what the error hook
    // throws). A 2xx response is the result.
    QCoro::Task<HttpResponse> fetch(HttpRequest request);

    // The URL the request goes to (base URL + path, then the encoded query).
    QUrl urlFor(const HttpRequest& request) const;

    // Ends every request still running as cancelled and refuses new ones. For an owner that is
    // going away while coroutines still hold it: they end on the next turn of the event loop and
    // let go of it, instead of keeping it, its network manager and that manager's connection
    // thread alive until the service answers (or the program ends).
    void close();

private:
    QCoro::Task<HttpResponse> perform(HttpRequest request);

    QUrl baseUrl_;
    Timeouts timeouts_;
    QNetworkAccessManager* network_;
    HttpInterceptor* interceptor_ = nullptr;
    std::function<void(const HttpRequest&)> sendObserver_;
    bool closing_ = false;
};

}  // namespace zilo::http
