#include "features/mail/html/html_layout.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>

#include <exception>

namespace zilo::mail::html {

namespace {

// The worker: one thread, so that requests run in the order they came and never compete with
// each other for the machine. Owned by the application object, which waits for it when it goes.
QThreadPool* workerPool() {
    static QPointer<QThreadPool> pool;
    if (!pool) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return nullptr;
        pool = new QThreadPool(application);
        pool->setObjectName(QStringLiteral("HTML layout"));
        pool->setMaxThreadCount(1);
        // Kept for a while between messages rather than started anew for each.
        pool->setExpiryTimeout(60'000);
    }
    return pool;
}

// What the document sees of images while it is laid out on the worker: the sizes known when the
// request was made, and a record of what it asks for.
class RecordedImages final : public ImageSource {
public:
    explicit RecordedImages(const QHash<QString, QSize>& sizes) : sizes_(sizes) {}
    void requestImage(const QString& url, bool affectsLayout) override {
        for (ImageRequest& request : requests) {
            if (request.url == url) {
                request.affectsLayout = request.affectsLayout || affectsLayout;
                return;
            }
        }
        requests.append({url, affectsLayout});
    }
    QSize imageSize(const QString& url) const override { return sizes_.value(url); }
    QImage image(const QString&) const override { return {}; }

    QList<ImageRequest> requests;

private:
    const QHash<QString, QSize>& sizes_;
};

}  // namespace

void LayoutTicket::cancel() {
    LayoutResult dropped;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        dropped = std::move(result_);
    }
    if (dropped.document) LayoutWorker::dispose(std::move(dropped.document));
}

bool LayoutTicket::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

bool LayoutTicket::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void LayoutTicket::wait() const {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return finished_ || cancelled_; });
}

LayoutResult LayoutTicket::take() {
    std::lock_guard lock(mutex_);
    if (cancelled_ || !finished_) return {};
    return std::move(result_);
}

LayoutResult LayoutWorker::layOut(const LayoutRequest& request, const std::function<bool()>& cancelled) {
    LayoutResult result;
    RecordedImages images(request.imageSizes);
    auto document = std::make_unique<HtmlDocument>(&images);
    const int width = std::max(1, request.width);
    try {
        document->load(request.html, request.style, request.limits, width);
        if (cancelled && cancelled()) return result;
        document->layout(width);
        // Worked out here rather than on first use by the view.
        document->plainText();
        document->runs();
    } catch (...) {
        // The engine failed in a way the document does not handle itself: the message is one
        // that cannot be shown, and the worker goes on with the next.
        document = std::make_unique<HtmlDocument>();
        document->loadFailure(QStringLiteral("the engine failed while laying it out"), request.style);
        document->layout(width);
        document->plainText();
        document->runs();
    }
    document->setImageSource(nullptr);
    result.document = std::move(document);
    result.images = std::move(images.requests);
    return result;
}

std::shared_ptr<LayoutTicket> LayoutWorker::start(LayoutRequest request, QObject* receiver,
                                                  std::function<void(const std::shared_ptr<LayoutTicket>&)> done) {
    auto ticket = std::make_shared<LayoutTicket>();
    QThreadPool* pool = workerPool();
    // The receiver may go at any moment on its own thread, so the worker never touches it, nor
    // the pointer that watches it: it posts to a relay of its own, made here on the receiver's
    // thread, and the receiver is looked at only there, when the posted call runs. The relay is
    // freed by an event posted after that call.
    const QPointer<QObject> target(receiver);
    auto* relay = new QObject;
    if (receiver && receiver->thread() != relay->thread()) relay->moveToThread(receiver->thread());
    const int priority = request.ahead ? 0 : 1;
    auto run = [ticket, target, relay, request = std::move(request), done = std::move(done)]() mutable {
        if (!ticket->cancelled()) {
            LayoutResult result = layOut(request, [&ticket] { return ticket->cancelled(); });
            {
                std::lock_guard lock(ticket->mutex_);
                ticket->finished_ = true;
                if (!ticket->cancelled_) ticket->result_ = std::move(result);
            }
            ticket->done_.notify_all();
            // A dropped result goes here, on the worker, with `result`.
            if (!ticket->cancelled()) {
                QMetaObject::invokeMethod(
                    relay,
                    [ticket, target, done] {
                        if (!target || ticket->cancelled()) {
                            ticket->cancel();
                            return;
                        }
                        done(ticket);
                    },
                    Qt::QueuedConnection);
            }
        }
        relay->deleteLater();
    };
    if (pool) {
        pool->start(std::move(run), priority);
    } else {
        run();
    }
    return ticket;
}

void LayoutWorker::dispose(std::unique_ptr<HtmlDocument> document) {
    if (!document) return;
    QThreadPool* pool = workerPool();
    if (!pool) return;  // freed here
    auto held = std::make_shared<std::unique_ptr<HtmlDocument>>(std::move(document));
    // Before any layout waiting: freeing is quick, and memory must not pile up behind layouts.
    pool->start([held] { held->reset(); }, 2);
}

}  // namespace zilo::mail::html
