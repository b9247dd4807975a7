#pragma once
// Opens URLs outside the application: web pages in the external browser, mailto: in the mail
// handler, file: URLs with the desktop's application for the file.

#include <QUrl>
#include <functional>

namespace zilo::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether the desktop accepted the URL (it does not tell whether a page loaded).
    virtual bool open(const QUrl& url) = 0;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

// For tests: records every URL and answers with `handler` (true when there is none). The
// handler may act like a browser, for example by following the URL over HTTP.
class MemoryUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        opened.append(url);
        return handler ? handler(url) : true;
    }
    QList<QUrl> opened;
    std::function<bool(const QUrl&)> handler;
};

}  // namespace zilo::platform
