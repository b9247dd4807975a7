#pragma once
// The short-lived HTTP server on 127.0.0.1 that the browser returns to after sign-in. It serves
// the first request it receives (any method, any path) with the closing page, hands that
// request's query parameters over once, and stops listening. Later requests get no answer.

#include <QAbstractHttpServer>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace zilo::auth {

using QueryParameters = QMap<QString, QString>;

// The parameters of a percent-encoded, form-style query ("+" is a space; the first value of a
// repeated name counts; a name without "=" has the empty value).
QueryParameters parseCallbackQuery(const QByteArray& query);

class LoopbackServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // pageFor(parameters) gives the HTML page answered to the first request.
    explicit LoopbackServer(std::function<QByteArray(const QueryParameters&)> pageFor, QObject* parent = nullptr);
    ~LoopbackServer() override;

    // Listens on 127.0.0.1 at port (0: any free port). Returns the bound port, or 0 when the port
    // cannot be opened.
    quint16 listenLoopback(quint16 port);
    // The parameters of the first request, once it came.
    const std::optional<QueryParameters>& parameters() const { return parameters_; }
    // Stops listening and closes every connection (after what was written to it).
    void close();

signals:
    // Sent once, after the current step, with the parameters of the first request.
    void parametersReceived(const zilo::auth::QueryParameters& parameters);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void stopListening();

    std::function<QByteArray(const QueryParameters&)> pageFor_;
    std::optional<QueryParameters> parameters_;
};

}  // namespace zilo::auth
