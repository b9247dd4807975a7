/*
 * Takes a parsed HTTP request at one entry point and returns a complete response, with private
 * handlers for reading, changing, searching, drafting and sending mail. Account, folder and
 * message uid reach those handlers as arguments where needed, so no field holds per-request state.
 * The object keeps just a borrowed context and a table of assets.
 */
#pragma once
#include "context.h"
#include "http_server.h"

#include <QHash>

namespace devserver {

// The mail service under /api/v1, the pictures newsletters load from /assets/, and (when enabled)
// the control endpoints under /_dev/.
class MailService {
public:
    explicit MailService(Context &ctx) : m_ctx(ctx) {}
    HttpResponse handle(const HttpRequest &req);
    void setAssets(QHash<QString, QPair<QByteArray, QByteArray>> assets) { m_assets = std::move(assets); }

private:
    HttpResponse api(const HttpRequest &req, const QStringList &seg);
    HttpResponse control(const HttpRequest &req);
    HttpResponse folders(const Account &a);
    HttpResponse messages(const Account &a, const HttpRequest &req);
    HttpResponse message(const Account &a, const Folder &f, qint64 uid, const HttpRequest &req);
    HttpResponse messageAction(const Account &a, const Folder &f, qint64 uid, const QString &action,
                               const HttpRequest &req);
    HttpResponse remove(const Account &a, const Folder &f, qint64 uid);
    HttpResponse attachment(const Folder &f, qint64 uid, const QString &id);
    HttpResponse search(const Account &a, const HttpRequest &req);
    HttpResponse suggest(const Account &a, const HttpRequest &req);
    HttpResponse saveDraft(const Account &a, const HttpRequest &req, const Folder *folder, qint64 uid);
    HttpResponse deleteDraft(const Account &a, const Folder &f, qint64 uid);
    HttpResponse send(const Account &a, const HttpRequest &req);

    // Borrowed, so the context must outlive the service. Values filled in after construction are
    // seen here too.
    Context &m_ctx;
    QHash<QString, QPair<QByteArray, QByteArray>> m_assets;
};

}  // namespace devserver
