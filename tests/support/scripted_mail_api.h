#pragma once
// A mail service client against a scripted HTTP server on loopback, with a valid session ("tok",
// an hour left) already in its token store: the set-up of the tests that look at what the client
// and the controllers above it send and do with the answers.
//
//   zilo::test::ScriptedMailApi f;
//   f.server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, ...));
//   awaitTask(f.api->folders());

#include "await_task.h"
#include "core/platform/memory_secure_storage.h"
#include "data/api/mail_api.h"
#include "data/auth/token_store.h"
#include "data/auth/ziloid_auth.h"
#include "scripted_http_server.h"

#include <chrono>
#include <memory>

namespace zilo::test {

struct ScriptedMailApi {
    ScriptedHttpServer server;
    std::shared_ptr<auth::TokenStore> store =
        std::make_shared<auth::TokenStore>(std::make_shared<platform::MemorySecureStorage>());
    std::shared_ptr<auth::ZiloidAuth> ziloid;
    std::shared_ptr<api::MailApi> api;

    // timeout: connect, send and receive alike.
    explicit ScriptedMailApi(std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
        if (!server.listen()) qFatal("no loopback port");
        auth::ZiloidAuthOptions options;
        options.baseUrl = server.url();
        ziloid = std::make_shared<auth::ZiloidAuth>(store, options);
        api::MailApiOptions apiOptions;
        apiOptions.baseUrl = server.url(QStringLiteral("/api/v1"));
        apiOptions.timeouts = {timeout, timeout, timeout};
        api = std::make_shared<api::MailApi>(ziloid, store, apiOptions);
        auth::AuthSession s;
        s.accessToken = QStringLiteral("tok");
        s.expiresAt = auth::now() + std::chrono::hours(1);
        awaitTask(store->save(s));
    }

    // The number of requests to path (encoded, as on the wire).
    int requestsTo(const QString& path) const {
        int n = 0;
        for (const auto& r : server.requests) n += r.path == path ? 1 : 0;
        return n;
    }
};

}  // namespace zilo::test
