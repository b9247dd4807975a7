#pragma once
#include "faults.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrlQuery>
#include <functional>

namespace devserver {

struct HttpRequest {
    QString method;      // "GET", "POST", ...
    QString path;        // still percent-encoded
    QStringList segments;  // the path split at "/" and then decoded, one entry per segment
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress remote;

    QByteArray header(const QByteArray &name) const;
    // The value of a query parameter, fully decoded; nullopt when absent.
    std::optional<QString> param(const QString &name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    void addHeader(const QByteArray &name, const QByteArray &value) { headers.append(qMakePair(name, value)); }
    static HttpResponse json(int status, const QJsonObject &object);
    static HttpResponse noContent();
    static HttpResponse html(int status, const QString &page);
    static HttpResponse redirect(const QUrl &location);
};

using Handler = std::function<HttpResponse(const HttpRequest &)>;

// A loopback HTTP server that hands each complete request to one handler. Staged faults and
// artificial latency apply to every request; answers are written on the socket directly so that a
// delayed answer or a dropped connection can be staged.
class HttpServer : public QAbstractHttpServer {
public:
    HttpServer(Handler handler, Faults &faults, qint64 maxBodyBytes, QObject *parent = nullptr);
    // Writes one line per request to stderr: method, path (never the query or any header), status.
    bool logRequests = false;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    Handler m_handler;
    Faults &m_faults;
    qint64 m_maxBodyBytes;
};

QByteArray reasonPhrase(int status);

}  // namespace devserver
