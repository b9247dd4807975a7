#pragma once
// A stand-in for the system browser in tests: plugged into a MemoryUrlOpener, it loads every URL
// it is asked to open over HTTP and follows redirects like a browser, keeping the last page.
//
//   auto opener = std::make_shared<zilo::platform::MemoryUrlOpener>();
//   zilo::test::ScriptedBrowser browser;
//   browser.attach(*opener);            // or browser.refuse = true: the desktop says no

#include "core/platform/url_opener.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <chrono>

namespace zilo::test {

class ScriptedBrowser : public QObject {
public:
    struct Page {
        QUrl url;  // after redirects
        int status = 0;
        QByteArray contentType;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    // Whether the browser pretends to open (and loads) URLs; false: the desktop refuses.
    bool accept = true;
    // Whether it loads the URL at all (false: a browser that was opened and then closed).
    bool load = true;
    QList<Page> pages;

    void attach(platform::MemoryUrlOpener& opener) {
        opener.handler = [this](const QUrl& url) {
            if (!accept) return false;
            if (load) open(url);
            return true;
        };
    }

    void open(const QUrl& url) {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QNetworkReply* reply = network_.get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            Page page;
            page.url = reply->url();
            page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            page.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            page.body = reply->readAll();
            page.error = reply->error();
            pages.append(page);
            reply->deleteLater();
        });
    }

    bool waitForPages(qsizetype count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return QTest::qWaitFor([&] { return pages.size() >= count; }, int(timeout.count()));
    }

private:
    QNetworkAccessManager network_;
};

}  // namespace zilo::test
