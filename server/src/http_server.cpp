/*
 * Turns each request that Qt has parsed into an HttpRequest, gets one HttpResponse for it and
 * writes that to the socket as raw HTTP/1.1 text. The answer comes from a staged fault if one
 * matches, else from the body size limit, else from the handler, which runs synchronously inside
 * handleRequest. Only the writing may be put off by a timer, so what it needs is copied and the
 * socket is watched in case the client leaves first.
 */
#include "http_server.h"

#include "json_util.h"

#include <QHttpServerRequest>
#include <QMetaObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace devserver {

// Names are compared without regard to case and the first match wins. An absent header and an
// empty one both give an empty array.
QByteArray HttpRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

std::optional<QString> HttpRequest::param(const QString &name) const {
    if (!query.hasQueryItem(name))
        return std::nullopt;
    // Percent escapes are decoded but "+" stays a plus sign, so a form-style query has to be
    // rewritten before its values are read here.
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

HttpResponse HttpResponse::json(int status, const QJsonObject &object) {
    return HttpResponse{status, "application/json", compact(object), {}};
}

HttpResponse HttpResponse::noContent() { return HttpResponse{204, {}, {}, {}}; }

HttpResponse HttpResponse::html(int status, const QString &page) {
    return HttpResponse{status, "text/html; charset=utf-8", page.toUtf8(), {}};
}

HttpResponse HttpResponse::redirect(const QUrl &location) {
    HttpResponse r{302, {}, {}, {}};
    // Fully encoded, so that spaces and non-ASCII characters in the target cannot end up raw in
    // the header line.
    r.addHeader("Location", location.toString(QUrl::FullyEncoded).toUtf8());
    return r;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

namespace {

QString methodName(QHttpServerRequest::Method m) {
    switch (m) {
    case QHttpServerRequest::Method::Get: return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post: return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put: return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete: return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head: return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Options: return QStringLiteral("OPTIONS");
    case QHttpServerRequest::Method::Patch: return QStringLiteral("PATCH");
    default: return QStringLiteral("OTHER");
    }
}

QByteArray serialize(const HttpResponse &r, bool keepAlive, bool head) {
    QByteArray out;
    out.reserve(r.body.size() + 256);
    out += "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
    if (!r.contentType.isEmpty())
        out += "Content-Type: " + r.contentType + "\r\n";
    // Counted from the body even when head leaves it out, so a HEAD answer reports the size a GET
    // would have sent.
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto &[key, value] : r.headers)
        out += key + ": " + value + "\r\n";
    out += "\r\n";
    if (!head)
        out += r.body;
    return out;
}

}  // namespace

HttpServer::HttpServer(Handler handler, Faults &faults, qint64 maxBodyBytes, QObject *parent)
    : QAbstractHttpServer(parent), m_handler(std::move(handler)), m_faults(faults), m_maxBodyBytes(maxBodyBytes) {}

bool HttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) {
    HttpRequest req;
    req.method = methodName(request.method());
    const QUrl url = request.url();
    req.path = url.path(QUrl::FullyEncoded);
    // Splitting comes before decoding so that an escaped slash stays inside its segment:
    // "/a%2Fb/c" gives "a/b" and "c", not three segments.
    for (const QString &segment : req.path.split(u'/', Qt::SkipEmptyParts))
        req.segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
    req.query = QUrlQuery(url.query(QUrl::FullyEncoded));
    req.headers = request.headers();
    req.body = request.body();
    req.remote = request.remoteAddress();

    QPointer<QTcpSocket> target(socket);
    const bool keepAlive = req.header("Connection").toLower() != "close";
    const bool head = req.method == QStringLiteral("HEAD");

    HttpResponse response;
    bool drop = false;
    // A staged fault comes first, so the handler does not run and has no side effects for a
    // request that is made to fail.
    if (auto fault = m_faults.take(req.method, req.path)) {
        drop = fault->drop;
        response = HttpResponse::json(fault->status, errorBody(QStringLiteral("Injected failure.")));
    } else if (req.body.size() > m_maxBodyBytes) {
        response = HttpResponse::json(413, errorBody(QStringLiteral("The request is too large.")));
    } else {
        try {
            response = m_handler(req);
        } catch (const std::exception &e) {
            // The exception text goes to the log only; the client gets a general message.
            qWarning("zilo-devserver: internal error: %s", e.what());
            response = HttpResponse::json(500, errorBody(QStringLiteral("Internal server error.")));
        }
    }

    if (logRequests)
        std::fprintf(stderr, "%s %s %d%s\n", qPrintable(req.method), qPrintable(req.path), response.status,
                     drop ? " (dropped)" : "");
    // Captures copies, because this may run after handleRequest has returned and its locals are
    // gone.
    auto deliver = [target, response, keepAlive, head, drop]() {
        if (!target)
            return;
        if (drop) {
            target->abort();
            return;
        }
        target->write(serialize(response, keepAlive, head));
        if (!keepAlive)
            target->disconnectFromHost();
    };
    // A drop goes through the timer even with no latency, so abort() runs from the event loop and
    // not while the caller is still working with the socket. With the socket as context object,
    // the timer does nothing once the socket is destroyed.
    if (m_faults.latencyMs > 0 || drop)
        QTimer::singleShot(std::max(0, m_faults.latencyMs), socket, deliver);
    else
        deliver();
    // True tells the base class that the request was taken, including when its answer is still
    // waiting on the timer.
    return true;
}

}  // namespace devserver
