/*
 * Tracks each image URL a message asks for from request to decoded picture or failure, in one hash
 * of entries keyed by URL. requestImage sorts a new URL by scheme: data: bytes go straight to
 * decode, remote ones go through fetch first or wait as Blocked until setAllowRemote(true).
 * Decoding runs on the global thread pool and touches no loader state; its result is posted back
 * to finishDecode, which fills the entry and starts the batch timer behind imagesArrived. Network
 * handlers and decode results arrive late, so they carry the generation they began in and are
 * ignored once clear() has raised it.
 */
#include "features/mail/html/html_images.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>
#include <QUrl>
#include <QtMath>

namespace zilo::mail::html {

namespace {

// Expects lower case, which decodeImage provides. An empty format, meaning no decoder recognised
// the content, is refused too.
bool acceptedFormat(const QByteArray& format) {
    return format == "png" || format == "jpeg" || format == "jpg" || format == "gif" || format == "webp" ||
           format == "bmp";
}

enum class Scheme { Data, Remote, Other };

Scheme schemeOf(const QString& url) {
    if (url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return Scheme::Data;
    if (url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        const QUrl parsed(url, QUrl::StrictMode);
        if (parsed.isValid() && !parsed.host().isEmpty()) return Scheme::Remote;
    }
    return Scheme::Other;
}

}  // namespace

// Checks run from cheap to costly: byte count, format, stated size, and only then the pixels. A
// non-empty problem is the sign of failure, and the other fields count only without it.
DecodedImage decodeImage(const QByteArray& bytes, const ImageLimits& limits) {
    DecodedImage result;
    if (bytes.isEmpty()) {
        result.problem = QStringLiteral("no data");
        return result;
    }
    if (bytes.size() > limits.maxBytes) {
        result.problem = QStringLiteral("larger than %1 bytes").arg(limits.maxBytes);
        return result;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes decide the format, so a media type in a data: URL or a server's content type has
    // no influence here.
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format().toLower();
    if (!acceptedFormat(format)) {
        result.problem = QStringLiteral("not an accepted image format");
        return result;
    }
    // The stated size is checked before read(), so an image with a side out of range never has its
    // pixels decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > limits.maxDimension ||
        size.height() > limits.maxDimension) {
        result.problem = QStringLiteral("image size missing or out of range");
        return result;
    }
    result.naturalSize = size;
    // Multiplied in 64 bits because maxDimension can be set higher: 50000 x 50000 would overflow
    // an int.
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels > limits.maxDecodedPixels) {
        // Both sides shrink by the square root of the excess, which keeps the proportions. With
        // the default limit of 16777216 pixels, 8192 x 8192 gives a factor of 0.5 and is decoded
        // at 4096 x 4096, while naturalSize stays 8192 x 8192. The floor of 1 keeps a very thin
        // image from rounding down to an empty size.
        const qreal factor = std::sqrt(qreal(limits.maxDecodedPixels) / qreal(pixels));
        reader.setScaledSize(QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor))));
    }
    // A single read() yields the first frame of an animated image.
    QImage image = reader.read();
    if (image.isNull()) {
        result.problem = reader.errorString();
        return result;
    }
    result.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return result;
}

std::optional<QByteArray> dataUrlBytes(const QString& url, qint64 maxBytes) {
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0) return std::nullopt;
    // The 5 skips "data:". In "data:image/png;base64,AAAA" the comma is at 21, so the header is
    // the 16 characters "image/png;base64" and the payload is "AAAA".
    const QStringView header = QStringView(url).mid(5, comma - 5);
    const QStringView payload = QStringView(url).mid(comma + 1);
    const bool base64 = header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive);
    QByteArray bytes;
    if (base64) {
        // Estimates the decoded size before allocating it; the 3 spare bytes allow for padding.
        // With maxBytes 10, 16 characters give 12 and pass, as they may hold just 10 bytes, while
        // 20 give 15 and are refused. The exact check follows after decoding.
        if (payload.size() / 4 * 3 > maxBytes + 3) return std::nullopt;
        bytes = QByteArray::fromBase64(payload.toLatin1());
    } else {
        // A byte takes at most three characters ("%41" is one byte), so a longer payload must
        // exceed maxBytes once decoded.
        if (payload.size() > maxBytes * 3) return std::nullopt;
        bytes = QByteArray::fromPercentEncoding(payload.toUtf8());
    }
    if (bytes.isEmpty() || bytes.size() > maxBytes) return std::nullopt;
    return bytes;
}

HtmlImageLoader::HtmlImageLoader(QObject* parent) : QObject(parent) {
    batch_.setSingleShot(true);
    batch_.setInterval(30);
    connect(&batch_, &QTimer::timeout, this, [this] {
        // The flag is copied and reset before the signal, so whatever a receiver sets off through
        // the loader counts towards the next notification.
        const bool layout = layoutNeeded_;
        layoutNeeded_ = false;
        emit imagesArrived(layout);
    });
}

HtmlImageLoader::~HtmlImageLoader() {
    // clear() emits countsChanged; blocking signals first keeps receivers from being called by a
    // loader that is being destroyed.
    blockSignals(true);
    clear();
}

void HtmlImageLoader::setNetworkAccessManager(QNetworkAccessManager* manager) { manager_ = manager; }

QNetworkAccessManager* HtmlImageLoader::manager() {
    // manager_ is a QPointer and turns null when an outside manager is deleted, which leads to the
    // loader's own one, made once as its child.
    if (manager_) return manager_;
    if (!ownManager_) ownManager_ = new QNetworkAccessManager(this);
    return ownManager_;
}

void HtmlImageLoader::clear() {
    // Makes every outstanding network handler and decode result stale, even if the next message
    // asks for the same URL. The limits and allowRemote_ are kept.
    ++generation_;
    QList<QPointer<QNetworkReply>> replies;
    for (Entry& entry : entries_) {
        if (entry.reply) replies.append(entry.reply);
    }
    entries_.clear();
    for (const QPointer<QNetworkReply>& reply : std::as_const(replies)) {
        if (!reply) continue;
        // abort() emits finished at once, so the connections are cut first; otherwise the handler
        // would run in the middle of clearing.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    remoteRequests_ = 0;
    layoutNeeded_ = false;
    batch_.stop();
    emit countsChanged();
}

void HtmlImageLoader::setAllowRemote(bool allow) {
    if (allowRemote_ == allow) return;
    allowRemote_ = allow;
    // Entries are changed in place and none is added or removed, which keeps the iterator valid.
    // Loaded and Failed entries stay as they are.
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        Entry& entry = it.value();
        if (allow && entry.state == State::Blocked) {
            fetch(it.key(), entry);
        } else if (!allow && entry.state == State::Loading && schemeOf(it.key()) == Scheme::Remote) {
            // The reply is already null when the transfer has finished and the bytes are being
            // decoded.
            if (entry.reply) {
                disconnect(entry.reply, nullptr, this, nullptr);
                entry.reply->abort();
                entry.reply->deleteLater();
            }
            entry.reply = nullptr;
            entry.data.clear();
            entry.state = State::Blocked;
        }
    }
    emit countsChanged();
}

void HtmlImageLoader::requestImage(const QString& url, bool affectsLayout) {
    auto found = entries_.find(url);
    if (found != entries_.end()) {
        // The flag can only rise: once one use of the image affects layout, it stays so. A
        // repeated request starts nothing, so a failed URL is not tried again before clear().
        found->affectsLayout = found->affectsLayout || affectsLayout;
        return;
    }
    // Taken before the new entry is inserted: with maxImages 200, the 200th URL sees 199 entries
    // and loads, the 201st sees 200 and is recorded as Failed.
    const bool overLimit = entries_.size() >= limits_.maxImages;
    Entry& entry = entries_[url];
    entry.affectsLayout = affectsLayout;
    if (overLimit) {
        entry.state = State::Failed;
        emit countsChanged();
        return;
    }
    switch (schemeOf(url)) {
    case Scheme::Data: {
        const std::optional<QByteArray> bytes = dataUrlBytes(url, limits_.maxBytes);
        if (!bytes) {
            entry.state = State::Failed;
        } else {
            entry.state = State::Loading;
            decode(url, *bytes);
        }
        break;
    }
    case Scheme::Remote:
        // The Blocked entry is what setAllowRemote(true) later finds and fetches.
        if (allowRemote_) fetch(url, entry);
        else entry.state = State::Blocked;
        break;
    case Scheme::Other:
        // Relative references (there is no base), cid:, file: and the rest are never loaded.
        entry.state = State::Failed;
        break;
    }
    emit countsChanged();
}

void HtmlImageLoader::fetch(const QString& url, Entry& entry) {
    QNetworkRequest request{QUrl(url)};
    // Redirects may go from http to https but not back from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Mail images are a common way to track readers: no cookies either way.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Accept", "image/png,image/jpeg,image/gif,image/webp,image/bmp");
    request.setTransferTimeout(limits_.transferTimeoutMs);
    QNetworkReply* reply = manager()->get(request);
    // Counts requests started, whatever becomes of them; fetching an image again after blocking
    // and allowing counts again.
    ++remoteRequests_;
    entry.state = State::Loading;
    entry.reply = reply;
    entry.data.clear();

    const quint64 generation = generation_;
    // Looks the entry up anew for each signal, since a reference into a QHash does not survive
    // insertions. Comparing the reply rejects a transfer that a newer one for the same URL has
    // replaced.
    auto current = [this, url, reply, generation]() -> Entry* {
        if (generation != generation_) return nullptr;
        auto found = entries_.find(url);
        if (found == entries_.end() || found->reply != reply) return nullptr;
        return &found.value();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, url, current] {
        if (!current()) return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // Stops early when the server announces too much; a missing or understated length is
        // caught by the count in the readyRead handler.
        if (length.isValid() && length.toLongLong() > limits_.maxBytes) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            reply->deleteLater();
            fail(url);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, url, current] {
        Entry* entry = current();
        if (!entry) return;
        // Asks for one byte more than the limit leaves, so that exactly maxBytes passes and one
        // more is noticed, while the buffer never grows beyond maxBytes + 1.
        entry->data += reply->read(limits_.maxBytes + 1 - entry->data.size());
        if (entry->data.size() > limits_.maxBytes) {
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
            reply->deleteLater();
            fail(url);
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, current] {
        // Comes before the check of current(), so that a stale reply is freed as well.
        reply->deleteLater();
        Entry* entry = current();
        if (!entry) return;
        entry->reply = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            fail(url);
            return;
        }
        // Picks up what arrived after the last readyRead, under the same cap.
        entry->data += reply->read(limits_.maxBytes + 1 - entry->data.size());
        if (entry->data.size() > limits_.maxBytes) {
            fail(url);
            return;
        }
        const QByteArray bytes = std::exchange(entry->data, QByteArray());
        decode(url, bytes);
    });
}

void HtmlImageLoader::decode(const QString& url, const QByteArray& bytes) {
    const quint64 generation = generation_;
    const ImageLimits limits = limits_;
    // The job holds a QPointer instead of this, as the loader may be gone before decoding ends.
    // The pointer is tested only in the posted call, not on the pool thread.
    const QPointer<HtmlImageLoader> self(this);
    QThreadPool::globalInstance()->start([self, url, bytes, limits, generation] {
        const DecodedImage decoded = decodeImage(bytes, limits);
        // Back on the thread of the application object, where the loader lives.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [self, url, generation, decoded] {
                if (self) self->finishDecode(url, generation, decoded);
            },
            Qt::QueuedConnection);
    });
}

void HtmlImageLoader::finishDecode(const QString& url, quint64 generation, const DecodedImage& decoded) {
    if (generation != generation_) return;
    auto found = entries_.find(url);
    // An entry set to Blocked while its image was being decoded does not take the result.
    if (found == entries_.end() || found->state != State::Loading) return;
    if (!decoded.problem.isEmpty()) {
        fail(url);
        return;
    }
    found->state = State::Loaded;
    found->image = decoded.image;
    found->naturalSize = decoded.naturalSize;
    layoutNeeded_ = layoutNeeded_ || found->affectsLayout;
    // A running timer is not restarted, so steady arrivals cannot put the notification off: images
    // at 0, 10 and 25 ms share the one at 30 ms.
    if (!batch_.isActive()) batch_.start();
    emit countsChanged();
}

// Ends an entry as Failed and drops its partial data. Only countsChanged is emitted, as there is
// no new picture to announce.
void HtmlImageLoader::fail(const QString& url) {
    auto found = entries_.find(url);
    if (found == entries_.end()) return;
    found->state = State::Failed;
    found->reply = nullptr;
    found->data.clear();
    emit countsChanged();
}

// An invalid size means not loaded, whatever the reason; image() answers with a null image in the
// same cases.
QSize HtmlImageLoader::imageSize(const QString& url) const {
    const auto found = entries_.constFind(url);
    return found != entries_.constEnd() && found->state == State::Loaded ? found->naturalSize : QSize();
}

QImage HtmlImageLoader::image(const QString& url) const {
    const auto found = entries_.constFind(url);
    return found != entries_.constEnd() && found->state == State::Loaded ? found->image : QImage();
}

QHash<QString, QSize> HtmlImageLoader::loadedSizes() const {
    QHash<QString, QSize> sizes;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (it->state == State::Loaded) sizes.insert(it.key(), it->naturalSize);
    }
    return sizes;
}

QHash<QString, QImage> HtmlImageLoader::loadedImages() const {
    QHash<QString, QImage> images;
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it) {
        if (it->state == State::Loaded) images.insert(it.key(), it->image);
    }
    return images;
}

int HtmlImageLoader::count(State state) const {
    int n = 0;
    for (const Entry& entry : entries_) n += entry.state == state ? 1 : 0;
    return n;
}

}  // namespace zilo::mail::html
