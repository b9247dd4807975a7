#include "data/http/http_client.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QThreadPool>
#include <QCoro/QCoroFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace zilo::http {

namespace {

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

std::optional<QByteArray> findHeader(const HeaderList& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) return value;
    }
    return std::nullopt;
}

// Watches one reply through its three phases and aborts it when the limit of the current phase
// runs out. The phase in which that happened is kept, so that the abort can be told apart from a
// cancellation.
class TransferWatch : public QObject {
public:
    enum class Phase { Connecting, Sending, Receiving, Done };

    TransferWatch(QNetworkReply* reply, const Timeouts& limits, bool hasBody, std::optional<qint64> maxBody)
        : QObject(reply), reply_(reply), limits_(limits), maxBody_(maxBody) {
        // The network is read on a thread of its own, however busy this one is: with a limit,
        // the reply stops reading from the socket a little beyond it (Qt stops before a read
        // would overfill the buffer, so the margin lets the limit be crossed and seen), and a
        // huge answer never gets further than that into memory before it is aborted.
        if (maxBody_) reply->setReadBufferSize(*maxBody_ + 1024 * 1024);
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &TransferWatch::expire);
        wholeTimer_.setSingleShot(true);
        connect(&wholeTimer_, &QTimer::timeout, this, [this] {
            if (phase_ == Phase::Done) return;
            expiredIn_ = Phase::Receiving;
            phase_ = Phase::Done;
            timer_.stop();
            reply_->abort();
        });

        // The connection is up once anything beyond connecting happens on it.
        connect(reply, &QNetworkReply::encrypted, this, [this] { connected(); });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (sent <= 0) return;
            connected();
            if (phase_ != Phase::Sending) return;
            if (sent >= total) {
                requestWritten();
            } else {
                arm(limits_.send);  // progress: the pause starts again
            }
        });
        // Qt reports the request as sent once the header and the first part of the body are
        // written; with a body, the upload progress says when the last byte went out.
        connect(reply, &QNetworkReply::requestSent, this, [this, hasBody] {
            connected();
            if (!hasBody) requestWritten();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            receiving();
            const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid()) checkSize(length.toLongLong());
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            receiving();
            checkSize(reply_->bytesAvailable());
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
            if (received > 0) receiving();
            checkSize(received);
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            phase_ = Phase::Done;
            timer_.stop();
            wholeTimer_.stop();
        });
        arm(limits_.connect);
    }

    std::optional<Phase> expiredIn() const { return expiredIn_; }
    bool tooLarge() const { return tooLarge_; }

private:
    void arm(const std::optional<std::chrono::milliseconds>& limit) {
        if (limit) {
            timer_.start(*limit);
        } else {
            timer_.stop();
        }
    }
    void connected() {
        if (phase_ != Phase::Connecting) return;
        phase_ = Phase::Sending;
        arm(limits_.send);
    }
    void requestWritten() {
        if (phase_ == Phase::Connecting || phase_ == Phase::Sending) {
            phase_ = Phase::Receiving;
            arm(limits_.receive);
            startWhole();
        }
    }
    void receiving() {
        if (phase_ == Phase::Done) return;
        phase_ = Phase::Receiving;
        arm(limits_.receive);  // every sign of the response starts the wait again
        startWhole();
    }
    void startWhole() {
        if (limits_.whole && !wholeTimer_.isActive() && !wholeStarted_) {
            wholeStarted_ = true;
            wholeTimer_.start(*limits_.whole);
        }
    }
    void checkSize(qint64 bytes) {
        if (!maxBody_ || bytes <= *maxBody_ || phase_ == Phase::Done) return;
        tooLarge_ = true;
        phase_ = Phase::Done;
        timer_.stop();
        wholeTimer_.stop();
        reply_->abort();
    }
    void expire() {
        if (phase_ == Phase::Done) return;
        expiredIn_ = phase_;
        phase_ = Phase::Done;
        reply_->abort();
    }

    QNetworkReply* reply_;
    Timeouts limits_;
    std::optional<qint64> maxBody_;
    QTimer timer_;
    QTimer wholeTimer_;
    bool wholeStarted_ = false;
    bool tooLarge_ = false;
    Phase phase_ = Phase::Connecting;
    std::optional<Phase> expiredIn_;
};

// Awaits the end of a reply; the awaiting coroutine goes on from the event loop, never inside the
// reply's own `finished` signal. What the coroutine does next may end the client (its last owner
// may be waiting for this very request), and with the client its network manager, the reply and
// the watch whose timer aborted it: deleting those while they are still emitting is a
// use-after-free.
class ReplyFinished {
public:
    explicit ReplyFinished(QNetworkReply* reply) : reply_(reply) {}

    bool await_ready() const noexcept { return reply_->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
        QObject::connect(
            reply_, &QNetworkReply::finished, reply_,
            [awaiting] {
                QCoreApplication* app = QCoreApplication::instance();
                if (!app || !QMetaObject::invokeMethod(app, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection)) {
                    awaiting.resume();
                }
            },
            Qt::SingleShotConnection);
    }
    void await_resume() const noexcept {}

private:
    QNetworkReply* reply_;
};

bool isConnectionFailure(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:  // a handshake that failed without a certificate error
        return true;
    default:
        return false;
    }
}


bool isLoopbackHost(const QString& host) {
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace

// ---- requests and responses -------------------------------------------------------------------

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const { return findHeader(headers, name); }

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    removeHeader(name);
    headers.append({name, value});
}

void HttpRequest::removeHeader(const QByteArray& name) {
    headers.removeIf([&](const auto& h) { return sameName(h.first, name); });
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const { return findHeader(headers, name); }

// ---- failures ---------------------------------------------------------------------------------

HttpError::HttpError(Kind kind, HttpRequest request, std::optional<HttpResponse> response, QString detail)
    : kind_(kind), request_(std::move(request)), response_(std::move(response)), detail_(std::move(detail)) {
    what_ = std::string(kindName(kind_));
    if (response_) what_ += " (HTTP " + std::to_string(response_->status) + ")";
    // Method and path only: the query may carry what the user typed, and headers and bodies
    // carry tokens.
    what_ += " on " + request_.method.toStdString() + " " + request_.path.section(u'?', 0, 0).toStdString();
}

bool HttpError::isTimeout() const {
    return kind_ == Kind::ConnectTimeout || kind_ == Kind::SendTimeout || kind_ == Kind::ReceiveTimeout;
}

const char* HttpError::kindName(Kind kind) {
    switch (kind) {
    case Kind::ConnectTimeout: return "connect time-out";
    case Kind::SendTimeout: return "send time-out";
    case Kind::ReceiveTimeout: return "receive time-out";
    case Kind::Connection: return "connection failure";
    case Kind::Certificate: return "certificate failure";
    case Kind::BadResponse: return "bad response";
    case Kind::Cancelled: return "cancelled";
    case Kind::Other: return "request failure";
    }
    return "request failure";
}

QCoro::Task<> HttpInterceptor::onRequest(HttpRequest&) { co_return; }

QCoro::Task<HttpResponse> HttpInterceptor::onError(HttpError error) { throw error; co_return {}; }

// ---- helpers ----------------------------------------------------------------------------------

// QJsonDocument takes only objects and arrays; a scalar is read as the element of an array.
QJsonValue decodeJsonBody(const QByteArray& bytes) {
    const QByteArray trimmed = bytes.trimmed();
    if (trimmed.isEmpty()) return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error{};
    if (trimmed.startsWith('{') || trimmed.startsWith('[')) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError) return QJsonValue(QJsonValue::Undefined);
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    }
    const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1) {
        return QJsonValue(QJsonValue::Undefined);
    }
    return doc.array().at(0);
}

bool isJsonContentType(const QByteArray& contentType) {
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    if (mime == "application/json" || mime == "text/json") return true;
    const qsizetype slash = mime.indexOf('/');
    return slash > 0 && mime.mid(slash + 1).endsWith("+json");
}

QByteArray formEncode(const QueryList& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(name, " ").replace(' ', '+');
        out += '=';
        out += QUrl::toPercentEncoding(value, " ").replace(' ', '+');
    }
    return out;
}

// ---- the client -------------------------------------------------------------------------------

HttpClient::HttpClient(QUrl baseUrl, Timeouts timeouts, QObject* parent)
    : QObject(parent), baseUrl_(std::move(baseUrl)), timeouts_(timeouts), network_(new QNetworkAccessManager(this)) {
    // The time-outs are ours; Qt's own inactivity limit stays off.
    network_->setTransferTimeout(0);
}

HttpClient::~HttpClient() { close(); }

void HttpClient::close() {
    // Requests still running end as cancelled; their coroutines go on from the event loop, see
    // that the client is closing and stop there.
    closing_ = true;
    const auto replies = network_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) reply->abort();
    // The connections kept open for reuse close, and the manager's connection thread ends here,
    // not when the last coroutine holding this client lets go of it.
    network_->clearConnectionCache();
}

QUrl HttpClient::urlFor(const HttpRequest& request) const {
    QUrl url;
    if (baseUrl_.isEmpty()) {
        url = QUrl(request.path);
    } else {
        // Base URL and path are joined as texts: the path may hold percent-encoded segments
        // (a folder path with "/" as %2F) that must reach the wire unchanged.
        QByteArray base = baseUrl_.toEncoded();
        while (base.endsWith('/')) base.chop(1);
        url = QUrl::fromEncoded(base + request.path.toUtf8(), QUrl::StrictMode);
    }
    if (!request.query.isEmpty()) {
        QByteArray query;
        for (const auto& [name, value] : request.query) {
            if (!query.isEmpty()) query += '&';
            query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        }
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }
    return url;
}

QCoro::Task<HttpResponse> HttpClient::fetch(HttpRequest request) {
    QPointer<HttpClient> self(this);
    if (interceptor_) co_await interceptor_->onRequest(request);
    if (!self || closing_) throw HttpError(HttpError::Kind::Cancelled, request);

    std::optional<HttpError> failure;
    try {
        co_return co_await perform(request);
    } catch (const HttpError& error) {
        failure = error;
    }
    if (!self || closing_ || !interceptor_) throw *failure;
    co_return co_await interceptor_->onError(std::move(*failure));
}

QCoro::Task<HttpResponse> HttpClient::perform(HttpRequest request) {
    const QUrl url = urlFor(request);
    if (!url.isValid() || url.scheme().isEmpty()) {
        throw HttpError(HttpError::Kind::Other, request, std::nullopt, u"invalid URL"_s);
    }
    // Tokens travel in headers and bodies: plain http only where it never leaves the machine.
    if (url.scheme() == u"http"_s && !isLoopbackHost(url.host())) {
        throw HttpError(HttpError::Kind::Other, request, std::nullopt, u"plain http to a remote host"_s);
    }
    if (sendObserver_) sendObserver_(request);

    QNetworkRequest netRequest(url);
    // HTTP/1.1 only: the phases of the time-outs are observed on an HTTP/1 connection.
    netRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A redirect never takes the bearer token or a form with secrets to another origin.
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : request.headers) netRequest.setRawHeader(name, value);

    QNetworkReply* reply = request.body ? network_->sendCustomRequest(netRequest, request.method, *request.body)
                                        : network_->sendCustomRequest(netRequest, request.method);
    auto sslErrors = std::make_shared<QList<QSslError>>();
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [sslErrors](const QList<QSslError>& errors) { *sslErrors += errors; });
    const bool json = request.responseType == ResponseType::Json;
    Timeouts limits = timeouts_;
    if (!json) limits.whole.reset();
    auto* watch = new TransferWatch(reply, limits, request.body && !request.body->isEmpty(),
                                    json ? std::optional<qint64>(kMaxJsonResponseBytes) : std::nullopt);

    QPointer<HttpClient> self(this);
    co_await ReplyFinished(reply);
    if (!self || closing_) {
        throw HttpError(HttpError::Kind::Cancelled, request);
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owner(reply, [](QNetworkReply* r) { r->deleteLater(); });

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    const QString detail = error == QNetworkReply::NoError ? QString() : reply->errorString().section(u" - "_s, -1);

    if (watch->tooLarge()) {
        throw HttpError(HttpError::Kind::Other, request, std::nullopt, u"response body too large"_s);
    }
    if (const auto phase = watch->expiredIn()) {
        const auto kind = *phase == TransferWatch::Phase::Connecting ? HttpError::Kind::ConnectTimeout
                          : *phase == TransferWatch::Phase::Sending  ? HttpError::Kind::SendTimeout
                                                                     : HttpError::Kind::ReceiveTimeout;
        throw HttpError(kind, request);
    }

    HttpResponse response;
    if (statusAttribute.isValid()) {
        response.status = statusAttribute.toInt();
        response.headers = reply->rawHeaderPairs();
        response.bytes = reply->readAll();
        // An error's body is read as JSON also where the answer was expected as bytes, so that the
        // service's own error text reaches the user.
        const bool failed = response.status < 200 || response.status > 299;
        if ((request.responseType == ResponseType::Json || failed) &&
            isJsonContentType(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray())) {
            if (response.bytes.size() >= kDecodeAsideBytes) {
                // A large answer (a message with its body) is decoded on a worker thread: the
                // window's thread goes on drawing meanwhile.
                auto promise = std::make_shared<QPromise<QJsonValue>>();
                QFuture<QJsonValue> decoded = promise->future();
                promise->start();
                QThreadPool::globalInstance()->start([promise, bytes = response.bytes] {
                    promise->addResult(decodeJsonBody(bytes));
                    promise->finish();
                });
                response.json = co_await std::move(decoded);
                if (!self || closing_) throw HttpError(HttpError::Kind::Cancelled, request);
            } else {
                response.json = decodeJsonBody(response.bytes);
            }
        }
        if (response.status < 200 || response.status > 299) {
            throw HttpError(HttpError::Kind::BadResponse, request, std::move(response), detail);
        }
    }

    if (error == QNetworkReply::NoError) {
        if (!statusAttribute.isValid()) throw HttpError(HttpError::Kind::Other, request, std::nullopt, u"no status"_s);
        co_return response;
    }
    if (error == QNetworkReply::OperationCanceledError) throw HttpError(HttpError::Kind::Cancelled, request);
    if (error == QNetworkReply::TimeoutError || error == QNetworkReply::ProxyTimeoutError) {
        throw HttpError(HttpError::Kind::ConnectTimeout, request, std::nullopt, detail);
    }
    if (error == QNetworkReply::SslHandshakeFailedError && !sslErrors->isEmpty()) {
        throw HttpError(HttpError::Kind::Certificate, request, std::nullopt, detail);
    }
    if (isConnectionFailure(error)) throw HttpError(HttpError::Kind::Connection, request, std::nullopt, detail);
    throw HttpError(HttpError::Kind::Other, request, std::nullopt, detail);
}

}  // namespace zilo::http
