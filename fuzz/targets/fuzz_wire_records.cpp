// Every reader of the mail service's and the identity provider's answers, fed one response body:
// the body is decoded the way the HTTP client decodes a JSON response, turned into an object the
// way MailApi does, and given to each record's fromJson, the session reader, the folder and
// search list readers and both error-text functions. Readers may refuse a body (ParseError);
// anything else (a crash, a sanitizer report, another exception) is a finding.

#include "data/api/mail_api.h"
#include "data/auth/ziloid_auth.h"
#include "data/http/http_client.h"
#include "domain/json_read.h"
#include "domain/models.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cstdint>
#include <cstdlib>

using namespace zilo;

namespace {

template <class F>
void tolerant(F&& read) {
    try {
        read();
    } catch (const domain::ParseError&) {
        // A refused body is a correct outcome.
    }
}

void readRecords(const QJsonObject& object) {
    tolerant([&] {
        const auto account = domain::MailAccount::fromJson(object);
        (void)account.address().initials();
        (void)account.address().display();
    });
    tolerant([&] {
        const auto folder = domain::MailFolder::fromJson(object);
        (void)folder.label();
    });
    tolerant([&] {
        const auto summary = domain::MessageSummary::fromJson(object);
        (void)summary.displaySubject();
        (void)summary.primaryFrom().initials();
        (void)summary.copyWith({true, false});
    });
    tolerant([&] { (void)domain::MessagePage::fromJson(object); });
    tolerant([&] {
        const auto message = domain::MailMessage::fromJson(object);
        (void)message.isDesigned();
        (void)message.hasBody();
        for (const auto& attachment : message.visibleAttachments()) (void)attachment.readableSize();
        for (const auto& address : message.cc) (void)address.toString();
    });
    tolerant([&] {
        const auto attachment = domain::MailAttachment::fromJson(object);
        (void)attachment.readableSize();
    });
    tolerant([&] {
        const auto address = domain::MailAddress::fromJson(object);
        (void)address.initials();
        (void)address.toJson();
    });
    // The folder list and the search results: one array of objects under a key.
    for (const char* key : {"folders", "messages", "contacts"}) {
        const QJsonValue list = object.value(QLatin1StringView(key));
        if (!list.isArray()) continue;
        for (const QJsonValue& value : list.toArray()) {
            if (!value.isObject()) continue;
            tolerant([&] { (void)domain::MailFolder::fromJson(value.toObject()); });
            tolerant([&] { (void)domain::MessageSummary::fromJson(value.toObject()); });
        }
    }
    // The token endpoint's answer and the stored session.
    tolerant([&] {
        const auto session = auth::AuthSession::fromJson(object);
        (void)auth::AuthSession::fromStored(session.toJson());
    });
    tolerant([&] { (void)auth::AuthSession::fromStored(object); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    http::HttpResponse response;
    response.status = 422;
    response.headers = {{"Content-Type", "application/json"}};
    response.bytes = QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    response.json = http::decodeJsonBody(response.bytes);

    // Error texts from an error body: the mail service's and the token endpoint's.
    http::HttpRequest request;
    request.path = QStringLiteral("/messages");
    const http::HttpError failure(http::HttpError::Kind::BadResponse, request, response);
    if (api::describeApiError(failure).isEmpty()) std::abort();
    if (auth::ZiloidAuth::_tokenError(failure).isEmpty()) std::abort();
    if (response.json.isString()) (void)auth::ZiloidAuth::_describe(response.json.toString());

    try {
        readRecords(api::MailApi::_asMap(response));
    } catch (const domain::ParseError&) {
    }
    return 0;
}
