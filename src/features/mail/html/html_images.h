#pragma once
// The images of one HTML message, as the view allows them: data: URLs always, http and https
// only while remote images are allowed (and then only on request of the document), never any
// other scheme. Each image is capped in bytes and in decoded pixels, the number of images per
// message is capped, and images are decoded off the UI thread with Qt's decoders for PNG, JPEG,
// GIF, WebP and BMP only. Arrivals are gathered into one notification, so that a message with many
// images is laid out again once rather than once per image.

#include "features/mail/html/html_document.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace zilo::mail::html {

struct ImageLimits {
    qint64 maxBytes = 10 * 1024 * 1024;  // encoded, per image
    int maxImages = 200;                  // distinct URLs per message
    qint64 maxDecodedPixels = 4096 * 4096;  // larger images are decoded scaled down
    int maxDimension = 30000;             // either side, as the file states it
    int transferTimeoutMs = 30000;
};

struct DecodedImage {
    QImage image;       // possibly scaled down
    QSize naturalSize;  // as the file states it; what layout uses
    QString problem;    // why decoding failed (empty on success)
};

// Decodes an image in one of the accepted formats within the limits. Thread-safe.
DecodedImage decodeImage(const QByteArray& bytes, const ImageLimits& limits = {});

// The bytes of a data: URL (base64 or percent-encoded), or nothing when the URL is malformed
// or its data is larger than maxBytes.
std::optional<QByteArray> dataUrlBytes(const QString& url, qint64 maxBytes);

class HtmlImageLoader : public QObject, public ImageSource {
    Q_OBJECT

public:
    enum class State { Blocked, Loading, Loaded, Failed };

    explicit HtmlImageLoader(QObject* parent = nullptr);
    ~HtmlImageLoader() override;

    // The manager requests go through; without one (or after it is gone) the loader makes its own.
    void setNetworkAccessManager(QNetworkAccessManager* manager);
    void setLimits(const ImageLimits& limits) { limits_ = limits; }

    // Remote images are fetched only while allowed. Allowing them fetches those the document has
    // asked for so far.
    void setAllowRemote(bool allow);
    bool allowRemote() const { return allowRemote_; }

    // Forgets every image and stops every transfer (a new message).
    void clear();

    void requestImage(const QString& url, bool affectsLayout) override;
    QSize imageSize(const QString& url) const override;
    QImage image(const QString& url) const override;

    int count(State state) const;
    // Images arrived that have not been announced yet (imagesArrived follows shortly).
    bool arrivalsPending() const { return batch_.isActive(); }
    // The natural sizes of the images loaded so far, by URL (what a layout elsewhere needs).
    QHash<QString, QSize> loadedSizes() const;
    QHash<QString, QImage> loadedImages() const;
    // Remote requests started since the last clear().
    int remoteRequests() const { return remoteRequests_; }

signals:
    // Images arrived since the last notification; layoutNeeded when one of them sizes its element.
    void imagesArrived(bool layoutNeeded);
    void countsChanged();

private:
    struct Entry {
        State state = State::Failed;
        bool affectsLayout = false;
        QImage image;
        QSize naturalSize;
        QPointer<QNetworkReply> reply;
        QByteArray data;
    };

    QNetworkAccessManager* manager();
    void fetch(const QString& url, Entry& entry);
    void decode(const QString& url, const QByteArray& bytes);
    void finishDecode(const QString& url, quint64 generation, const DecodedImage& decoded);
    void fail(const QString& url);

    ImageLimits limits_;
    QHash<QString, Entry> entries_;
    QPointer<QNetworkAccessManager> manager_;
    QNetworkAccessManager* ownManager_ = nullptr;
    bool allowRemote_ = false;
    quint64 generation_ = 0;
    int remoteRequests_ = 0;
    bool layoutNeeded_ = false;
    QTimer batch_;
};

}  // namespace zilo::mail::html
