#pragma once
// The reader of one message.
//
// - The rules as plain functions: the subjects and quoted bodies of replies and forwards, the
//   reply and forward drafts, the recipients summary, the dates, the blocked-images text, the
//   file kinds of attachments, which links may leave the application, the designed body's size.
// - ReaderLogic (QML singleton `Reader`): follows the open message reference and the settings,
//   chooses which copy of the message to load (with or without remote images), and carries out
//   the reader's actions (list changes through the folder's list controller, replies and
//   forwards through openCompose, links through the URL opener, attachment downloads into the
//   Downloads folder with their notices).
// - AttachmentPreview (QML `AttachmentPreview`): the picture of an image attachment, decoded at
//   the width it is shown at, on a thread of its own; it holds the attachment's bytes only while it exists.

#include "app/providers/message_ref.h"
#include "app/providers/settings.h"
#include "app/state/load_state.h"
#include "app/state/mailbox_data.h"
#include "domain/models.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSet>
#include <QVariantMap>
#include <array>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace zilo::app {
class AsyncValue;
class AuthController;
class MailActions;
class MailboxState;
class MessageStore;
class Notices;
class Router;
class SettingsController;
}  // namespace zilo::app
namespace zilo::api {
class MailApi;
}
namespace zilo::platform {
class UrlOpener;
class WellKnownFolders;
}

namespace zilo::features {

// ---- quoting and drafts ----

// Trimmed; "Re: " in front unless it already begins with "re:" in any letter case.
QString replySubject(const QString& subject);
// Trimmed; "Fwd: " in front unless it already begins with "fwd:" in any letter case.
QString forwardSubject(const QString& subject);
// The date of quotes: "Mar 5, 2025 14:05" (US English, local time).
QString quoteDate(const QDateTime& date);
// "\n\nOn <date>, <sender> wrote:\n" and every line of the plain text after "> ".
QString quote(const domain::MailMessage& message);
// "\n\n---------- Forwarded message ----------\nFrom: …\nDate: …\nSubject: …\nTo: …\n\n" + text.
QString forwardQuote(const domain::MailMessage& message);
// The reply (or reply-all) draft; the account's own address and the sender's are left out of
// the copies of a reply all.
domain::ComposeDraft replyDraft(const domain::MailMessage& message, const std::optional<domain::MailAccount>& account,
                                bool all);
domain::ComposeDraft forwardDraft(const domain::MailMessage& message);

// ---- what the reader shows ----

// "to undisclosed recipients", "to me", "to Ada and 1 other", "to me and 2 others".
QString recipientsSummary(const domain::MailMessage& message, const std::optional<domain::MailAccount>& account);
// The date beside the summary: the time on the same day, month, day and time in the same year,
// else month, day and year.
QString headerDate(const QDateTime& date, const QDateTime& now);
// "Wednesday, March 5, 2025 14:05".
QString detailsDate(const QDateTime& date);
// "1 remote image was blocked …" or "<n> remote images were blocked …".
QString blockedImagesText(qint64 count);
// A link may leave the application only as http, https or mailto (any letter case).
bool isOpenableLink(const QString& url);
// _openLink: hands an openable link to the opener; always answers true (the tap is handled).
bool openLink(platform::UrlOpener& opener, const QString& url);

// The designed body: the width its HTML is laid out at and the scale it is drawn with.
struct DesignedSize {
    qreal layoutWidth = 0;
    qreal scale = 1;
};
DesignedSize designedSize(qint64 htmlWidth, qreal availableWidth);

// ---- attachments ----

struct FileKind {
    QString icon;  // name in the icon set
    QColor color;
    // The first row whose test matches the lower-cased content type.
    static FileKind of(const QString& contentType);
};
inline constexpr qint64 kMaxPreviewBytes = 5242880;
// An image of at most kMaxPreviewBytes is previewed (and only then are its bytes requested).
bool isPreviewable(const domain::MailAttachment& attachment);
// Columns of the attachment grid for a width: floor((W + 12) / 108), between 1 and 3.
int attachmentColumns(qreal width);

// ---- which copy to load ----

// The reference to watch for the open reference: with images when asked for or when the
// settings do not block them; switched to the copy with images when the copy without them is
// loaded, reports blocked images and comes from a trusted sender. loaded answers the cached
// message of a reference, if it holds one.
app::MessageRef referenceToWatch(const app::MessageRef& open, const app::Settings& settings,
                                 const std::function<const domain::MailMessage*(const app::MessageRef&)>& loaded);

class ReaderLogic : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Reader)
    QML_SINGLETON
    // Idle (nothing open), Loading, Failed or Ready (the message is shown).
    Q_PROPERTY(zilo::app::LoadState::Value status READ status NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The loaded message as the views read it (see messageForQml); empty without one. Its HTML
    // and plain text are properties of their own, so that reading the map never copies them.
    Q_PROPERTY(QVariantMap message READ message NOTIFY changed)
    Q_PROPERTY(QString html READ html NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // Grows whenever a different message (or the other copy of it) is shown: the body is rebuilt.
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    Q_PROPERTY(bool flagged READ flagged NOTIFY changed)
    Q_PROPERTY(bool remoteImages READ remoteImages NOTIFY changed)
    Q_PROPERTY(QString folderLabel READ folderLabel NOTIFY changed)
    // The indexes of the shown message's visible attachments whose download runs, and whether
    // "Download all" runs for it.
    Q_PROPERTY(QList<int> savingAttachments READ savingAttachments NOTIFY savingChanged)
    Q_PROPERTY(bool savingAll READ savingAll NOTIFY savingChanged)
    // The messages laid out ahead of being opened, so that opening one shows it in the next
    // frame: the rows after and before the open message in the list shown (a folder's list or
    // the search results), and a row the pointer rests on (see prefetchRow). Always
    // kPrefetchSlots maps, each empty or {key, html, htmlWidth, hasHtml, designed, hasBody} of a
    // message with HTML that is fetched already; a slot keeps its place while the others change.
    // The copy fetched is the one the reader would show first (with remote images only when the
    // settings do not block them); fetching a message never marks it read, and the views that
    // lay these out never load a remote image.
    Q_PROPERTY(QVariantList prefetched READ prefetched NOTIFY prefetchedChanged)

public:
    // What the reader reads and changes. The objects live as long as the view state (they are
    // made and dropped together); the services are shared.
    struct Deps {
        app::MailboxState* mailbox = nullptr;
        app::MailboxData* data = nullptr;
        app::MessageStore* store = nullptr;
        app::MailActions* actions = nullptr;
        // The folder list (the heading's folder name, the move menu).
        app::AsyncValue* folders = nullptr;
        app::SettingsController* settings = nullptr;
        // The signed-in account (the reply's own address).
        app::AuthController* session = nullptr;
        app::Notices* notices = nullptr;
        // Replies and forwards open on a page of their own in the narrower layouts.
        app::Router* router = nullptr;
        std::shared_ptr<api::MailApi> mailApi;
        std::shared_ptr<platform::UrlOpener> urlOpener;
        std::shared_ptr<platform::WellKnownFolders> wellKnownFolders;
    };
    explicit ReaderLogic(Deps deps, QObject* parent = nullptr);
    static ReaderLogic* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    app::LoadState::Value status() const { return status_; }
    QString errorText() const { return errorText_; }
    QVariantMap message() const { return qml_; }
    int serial() const { return serial_; }
    QString html() const;
    QString text() const;
    bool flagged() const;
    bool remoteImages() const { return watched_.remoteImages; }
    QString folderLabel() const;
    // The reference watched now (valid while a message is open).
    app::MessageRef watchedReference() const { return watched_; }
    const domain::MailMessage* loadedMessage() const;

    Q_INVOKABLE void retry();
    Q_INVOKABLE void showImages();
    Q_INVOKABLE void trustSender();
    Q_INVOKABLE void close();
    Q_INVOKABLE void deleteMessage();
    Q_INVOKABLE void archive();
    Q_INVOKABLE void spam();
    Q_INVOKABLE void markUnread();
    Q_INVOKABLE void toggleStar();
    // The draft opens where the mailbox's layout puts drafts (see openCompose).
    Q_INVOKABLE void reply(bool all);
    Q_INVOKABLE void forward();
    Q_INVOKABLE bool openLink(const QString& url);
    // Saves the visible attachment at index; it counts as saving meanwhile, and its notice shows
    // only while its message is still the one shown.
    Q_INVOKABLE void saveAttachment(int index);
    // Saves every visible attachment, one after another, stopping at the first failure.
    Q_INVOKABLE void saveAll();

    // The steps behind saveAttachment and saveAll, for callers that wait for them.
    QCoro::Task<> download(domain::MailMessage message, domain::MailAttachment attachment);
    QCoro::Task<> downloadAll(domain::MailMessage message);

    QList<int> savingAttachments() const;
    bool savingAll() const;

    static constexpr int kPrefetchSlots = 3;  // next, previous, the row the pointer rests on
    QVariantList prefetched() const { return prefetched_; }
    // Opens the row after (or before) the open message in the list shown, as opening it from
    // the list does (an unread message is marked read).
    Q_INVOKABLE void openNext() { openNeighbour(1); }
    Q_INVOKABLE void openPrevious() { openNeighbour(-1); }
    // The pointer rests on a row: its message is fetched and laid out ahead, in place of the
    // last row it rested on.
    Q_INVOKABLE void prefetchRow(const QString& folder, qint64 uid);

signals:
    void changed();
    void savingChanged();
    void prefetchedChanged();

private:
    void update();
    void watch(app::AsyncValue* entry);
    void remove(std::optional<QString> role);
    QVariantMap messageForQml(const domain::MailMessage& message) const;
    // The message is the one shown now.
    bool isShown(const domain::MailMessage& message) const;
    // The row step rows after the open message in the list shown (negative: before).
    std::optional<app::MessageRef> neighbour(int step) const;
    void openNeighbour(int step);
    // Fetches the messages of the prefetch slots (the open message's neighbours, the resting
    // row) and publishes those that are ready.
    void updatePrefetch();
    void publishPrefetched();

    // Null once the view state is gone (with every other object of Deps).
    QPointer<app::MailboxState> mailbox_;
    Deps deps_;
    QPointer<app::AsyncValue> entry_;
    QMetaObject::Connection entryConnection_;
    app::MessageRef watched_;
    app::LoadState::Value status_ = app::LoadState::Idle;
    QString errorText_;
    QVariantMap qml_;
    std::optional<app::MessageRef> shownRef_;
    int serial_ = 0;
    // Downloads running: "<folder>/<uid>/<attachment id>", and "<folder>/<uid>" for "all".
    QSet<QString> saving_;
    // The message whose neighbours were last fetched ahead, and the prefetch slots.
    std::optional<app::MessageRef> prefetchedFor_;
    std::optional<app::MessageRef> restingRow_;
    std::array<std::optional<app::MessageRef>, kPrefetchSlots> prefetchRefs_;
    std::array<QPointer<app::AsyncValue>, kPrefetchSlots> prefetchEntries_;
    QList<QMetaObject::Connection> prefetchConnections_;
    QVariantList prefetched_;
};

// The picture of an image attachment, filling the item (cropped, centred), decoded at the item's
// width times the device pixel ratio, on a worker thread. Holds the attachment's bytes while it
// exists; not `ready` while they load or decode, or when they could not be (the card then shows
// its placeholder).
class AttachmentPreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(AttachmentPreview)
    Q_PROPERTY(QString folder MEMBER folder_ NOTIFY sourceChanged)
    Q_PROPERTY(qint64 uid MEMBER uid_ NOTIFY sourceChanged)
    Q_PROPERTY(QString attachmentId MEMBER attachmentId_ NOTIFY sourceChanged)
    // Where the attachment's bytes come from.
    Q_PROPERTY(zilo::app::MailboxData* mailboxData MEMBER mailboxData_ NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY stateChanged)
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY stateChanged)

public:
    explicit AttachmentPreview(QQuickItem* parent = nullptr);
    ~AttachmentPreview() override;
    bool ready() const { return !image_.isNull(); }
    QSize decodedSize() const { return image_.size(); }
    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void stateChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void start();
    void decode();
    void finishDecode(quint64 generation, int width, const QImage& decoded);

    QString folder_;
    qint64 uid_ = 0;
    QString attachmentId_;
    QPointer<app::MailboxData> mailboxData_;
    std::shared_ptr<app::AsyncValue> bytes_;
    QImage image_;
    int decodedWidth_ = 0;
    // The width being decoded on the worker (0: none), and the number of the latest request.
    int decodingWidth_ = 0;
    quint64 generation_ = 0;
};

}  // namespace zilo::features
