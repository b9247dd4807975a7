/*
 * Turns the open mail message into what a reading pane shows, and carries out the pane's actions
 * on it: reply, forward, remove, star, save attachments. Plain functions build texts, drafts and
 * layout numbers; ReaderLogic ties them to shared state. Its update() is the centre: signals from
 * the mailbox state, the settings and the watched entry lead there, it picks the copy to load,
 * caches the result for QML and emits changed(). Actions mostly write to the mailbox state,
 * settings or mail actions and let those signals bring the result back. Neighbouring messages are
 * loaded ahead in a few slots once the open one is shown. AttachmentPreview, a painted item,
 * decodes image attachments on a worker thread.
 */
#include "features/mail/message_reader.h"

#include "app/providers/async_value.h"
#include "app/providers/provider_container.h"
#include "core/files/file_saver.h"
#include "data/api/mail_api.h"
#include "features/compose/compose_screen.h"
#include "features/mail/html/html_view.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QThreadPool>
#include <QUrl>
#include <QLoggingCategory>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace zilo::features {

namespace {

// What the reader shows and does, for the end-to-end steps ("zilo.mailbox.reader.debug=true").
Q_LOGGING_CATEGORY(lcReader, "zilo.mailbox.reader", QtWarningMsg)

const QLocale& us() {
    // Built on the first call and shared after that. With a fixed locale, month and day names stay
    // English whatever the system's language.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

bool sameAddress(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QStringList addressTexts(const QList<domain::MailAddress>& list) {
    QStringList out;
    for (const auto& a : list) out.append(a.toString());
    return out;
}

}  // namespace

// ---- quoting and drafts ----

QString replySubject(const QString& subject) {
    // A prefix in any case counts, so answering an answer does not pile up prefixes: "RE: Lunch"
    // stays as it is, while " Lunch" becomes "Re: Lunch".
    const QString trimmed = subject.trimmed();
    return trimmed.toLower().startsWith(u"re:"_s) ? trimmed : u"Re: "_s + trimmed;
}

QString forwardSubject(const QString& subject) {
    const QString trimmed = subject.trimmed();
    return trimmed.toLower().startsWith(u"fwd:"_s) ? trimmed : u"Fwd: "_s + trimmed;
}

QString quoteDate(const QDateTime& date) {
    // Converted to local time first: the quote shows the hour of the person replying, not the one
    // of the stored date's zone.
    const QDateTime local = date.toLocalTime();
    return us().toString(local, u"MMM d, yyyy"_s) + u' ' + us().toString(local, u"HH:mm"_s);
}

QString quote(const domain::MailMessage& message) {
    // Empty lines get the marker too, so "a\n\nb" becomes "> a", "> ", "> b". An empty text still
    // splits into one empty line and gives a single "> ".
    QStringList lines = message.text.split(u'\n');
    for (QString& line : lines) line.prepend(u"> "_s);
    return u"\n\nOn "_s + quoteDate(message.summary.date) + u", "_s + message.summary.primaryFrom().display() +
           u" wrote:\n"_s + lines.join(u'\n');
}

QString forwardQuote(const domain::MailMessage& message) {
    // Unlike quote(), the original text follows a header block unchanged, without markers. The
    // sender and recipients are given in full through toString(), not by display name alone.
    return u"\n\n---------- Forwarded message ----------\nFrom: "_s + message.summary.primaryFrom().toString() +
           u"\nDate: "_s + quoteDate(message.summary.date) + u"\nSubject: "_s + message.summary.displaySubject() +
           u"\nTo: "_s + addressTexts(message.summary.to).join(u", "_s) + u"\n\n"_s + message.text;
}

// Builds the answer from the loaded message: the sender goes in To, and with `all` the other
// recipients go in Cc. Sender A, To {me, B}, Cc {C, A} gives To A and Cc {B, C}.
domain::ComposeDraft replyDraft(const domain::MailMessage& message, const std::optional<domain::MailAccount>& account,
                                bool all) {
    const domain::MessageSummary& s = message.summary;
    const domain::MailAddress sender = s.primaryFrom();
    domain::ComposeDraft draft;
    draft.to = {sender.address};
    if (all) {
        for (const auto& a : s.to + message.cc) {
            // The user's own address is left out of Cc. Without an account it is not known, so
            // nothing is dropped here.
            if (account && sameAddress(a.address, account->email)) continue;
            // The sender is in To already and must not be addressed a second time.
            if (sameAddress(a.address, sender.address)) continue;
            draft.cc.append(a.address);
        }
    }
    draft.subject = replySubject(s.subject);
    draft.text = quote(message);
    draft.inReplyTo = s.messageId;
    // Mail threading needs the answered message's chain followed by its own id, in this order. A
    // message without an id adds nothing, as an empty entry would break the chain.
    draft.references = message.references;
    if (!s.messageId.isEmpty()) draft.references.append(s.messageId);
    // Folder and uid name the answered message within the mailbox, beside the message id that
    // identifies it in mail headers.
    draft.replyToFolder = s.folder;
    draft.replyToUid = s.uid;
    return draft;
}

// A forward starts a conversation of its own: recipients and the reply fields keep the draft's
// defaults.
domain::ComposeDraft forwardDraft(const domain::MailMessage& message) {
    domain::ComposeDraft draft;
    draft.subject = forwardSubject(message.summary.subject);
    draft.text = forwardQuote(message);
    return draft;
}

// ---- what the reader shows ----

QString recipientsSummary(const domain::MailMessage& message, const std::optional<domain::MailAccount>& account) {
    // To and Cc are counted as one list, To first. The account's address anywhere in it takes the
    // lead as "me": {B, me, C} gives "to me and 2 others", while {B, C} gives B's display name
    // "and 1 other".
    const QList<domain::MailAddress> list = message.summary.to + message.cc;
    if (list.isEmpty()) return u"to undisclosed recipients"_s;
    bool me = false;
    if (account) {
        for (const auto& a : list) me = me || a.address.compare(account->email, Qt::CaseInsensitive) == 0;
    }
    const QString lead = me ? u"me"_s : list.first().display();
    const qsizetype n = list.size();
    if (n == 1) return u"to "_s + lead;
    if (n == 2) return u"to "_s + lead + u" and 1 other"_s;
    return u"to "_s + lead + u" and "_s + QString::number(n - 1) + u" others"_s;
}

QString headerDate(const QDateTime& date, const QDateTime& now) {
    // Days are compared in local time, since a message sent late in the evening UTC may belong to
    // the next local day.
    const QDate d = date.toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    const QDateTime local = date.toLocalTime();
    if (d == today) return us().toString(local, u"HH:mm"_s);
    // The test is the calendar year, not the age: a message of 31 December read on 1 January shows
    // its year and no time.
    if (d.year() == today.year()) return us().toString(local, u"MMM d"_s) + u' ' + us().toString(local, u"HH:mm"_s);
    return us().toString(local, u"MMM d, yyyy"_s);
}

QString detailsDate(const QDateTime& date) {
    const QDateTime local = date.toLocalTime();
    return us().toString(local, u"dddd, MMMM d, yyyy"_s) + u' ' + us().toString(local, u"HH:mm"_s);
}

QString blockedImagesText(qint64 count) {
    if (count == 1) return u"1 remote image was blocked to protect your privacy"_s;
    return QString::number(count) + u" remote images were blocked to protect your privacy"_s;
}

bool isOpenableLink(const QString& url) {
    // Strict parsing refuses malformed addresses that the default mode would repair. A text
    // without a scheme, such as "page.html", is relative and refused as well.
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative()) return false;
    const QString scheme = parsed.scheme().toLower();
    // A closed list: any other scheme, "file" for example, is not handed to the system. The scheme
    // was lowered above, so "HTTPS" matches.
    return scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s;
}

bool openLink(platform::UrlOpener& opener, const QString& url) {
    // The result is true even for an address that is not opened. The address is parsed exactly as
    // in isOpenableLink(), so what is opened is what was checked.
    if (isOpenableLink(url)) opener.open(QUrl(url.trimmed(), QUrl::StrictMode));
    return true;
}

DesignedSize designedSize(qint64 htmlWidth, qreal availableWidth) {
    // Content that fits, or has no known width, takes the available width at scale 1; a negative
    // width becomes 0. Wider content keeps its own width and is scaled down: 600 in 300 gives
    // width 600 at scale 0.5.
    if (htmlWidth <= 0 || htmlWidth <= availableWidth || availableWidth <= 0) return {std::max<qreal>(0, availableWidth), 1};
    return {qreal(htmlWidth), availableWidth / qreal(htmlWidth)};
}

// ---- attachments ----

FileKind FileKind::of(const QString& contentType) {
    // The order of the tests decides, because types overlap:
    // "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" contains both "sheet"
    // and "document", and is a grid because that test comes first. Unknown or empty types end as a
    // plain file.
    const QString t = contentType.toLower();
    if (t.startsWith(u"image/"_s)) return {u"image"_s, QColor(0xFF2F80ED)};
    if (t.startsWith(u"audio/"_s)) return {u"audio"_s, QColor(0xFF8E5CD9)};
    if (t.startsWith(u"video/"_s)) return {u"video"_s, QColor(0xFFD9468F)};
    if (t.contains(u"pdf"_s)) return {u"pdf"_s, QColor(0xFFE5484D)};
    if (t.contains(u"zip"_s) || t.contains(u"compressed"_s)) return {u"zip"_s, QColor(0xFFD08A0B)};
    if (t.contains(u"sheet"_s) || t.contains(u"excel"_s)) return {u"grid"_s, QColor(0xFF1E9E5A)};
    if (t.contains(u"word"_s) || t.contains(u"document"_s)) return {u"document"_s, QColor(0xFF2F6FEB)};
    return {u"file"_s, QColor(0xFF6B7A94)};
}

bool isPreviewable(const domain::MailAttachment& attachment) {
    // A size exactly at the limit still counts as previewable; a larger image is offered as a file
    // without a picture.
    return attachment.contentType.toLower().startsWith(u"image/"_s) && attachment.size <= kMaxPreviewBytes;
}

int attachmentColumns(qreal width) {
    // A second column needs a width of 204 and a third one 312: at 300, 312 / 108 is 2.9 and gives
    // 2. The clamp keeps at least one column while the width is still 0.
    return std::clamp(int(std::floor((width + 12) / 108)), 1, 3);
}

// ---- which copy to load ----

app::MessageRef referenceToWatch(const app::MessageRef& open, const app::Settings& settings,
                                 const std::function<const domain::MailMessage*(const app::MessageRef&)>& loaded) {
    // Images are wanted when they were asked for on this opening or when blocking is switched off.
    // Then no loaded copy has to be consulted.
    const bool images = open.remoteImages || !settings.blockRemoteImages;
    app::MessageRef ref{open.folder, open.uid, images};
    if (!images) {
        // The sender is known only from a loaded message, so the copy without images comes first.
        // If it had images blocked and its sender is trusted, the copy with images is chosen; with
        // none blocked it stays, and no second load is needed. While nothing is loaded, `loaded`
        // gives null and the choice stays too.
        if (const domain::MailMessage* m = loaded(ref);
            m && m->blockedImages > 0 && settings.trustsImagesFrom(m->summary.primaryFrom().address)) {
            ref.remoteImages = true;
        }
    }
    return ref;
}

// ---- ReaderLogic ----

ReaderLogic::ReaderLogic(Deps deps, QObject* parent) : QObject(parent), mailbox_(deps.mailbox), deps_(std::move(deps)) {
    // A new open message or a changed setting can alter which copy is watched, so both run the
    // full update().
    connect(deps_.mailbox, &app::MailboxState::openMessageChanged, this, &ReaderLogic::update);
    connect(deps_.settings, &app::SettingsController::settingsChanged, this, &ReaderLogic::update);
    // The folder list affects just folderLabel(), which reads it when asked; announcing a change
    // is enough and the message is not rebuilt.
    connect(deps_.folders, &app::AsyncValue::changed, this, &ReaderLogic::changed);
    connect(deps_.data, &app::MailboxData::dataReset, this, [this] {
        // Nothing of the previous account is fetched ahead.
        restingRow_.reset();
        update();
        // Called explicitly, because update() refreshes the slots only when the message they were
        // chosen for changes, and would miss the dropped resting row.
        updatePrefetch();
    });
    connect(deps_.store, &app::MessageStore::rowsChanged, this, [this](const QList<app::MessageKey>& keys) {
        // flagged() reads the row from the store at each call, so announcing the change is enough
        // to show a star set elsewhere.
        if (status_ == app::LoadState::Ready && keys.contains(app::MessageKey{watched_.folder, watched_.uid})) emit changed();
    });
    // A message may be open already when the reader is made; no signal would come for it.
    update();
}

ReaderLogic* ReaderLogic::create(QQmlEngine* engine, QJSEngine*) {
    auto* c = app::ProviderContainer::create(engine, nullptr);
    auto* logic = new ReaderLogic({c->mailbox(), c->data(), c->messageStore(), c->mailActions(), c->folders(),
                                   c->settingsController(), c->authController(), c->notices(), c->router(),
                                   c->mailApi(), c->urlOpener(), c->wellKnownFolders()});
    // The QML engine owns the singleton and deletes it, so nobody else may.
    QJSEngine::setObjectOwnership(logic, QJSEngine::JavaScriptOwnership);
    return logic;
}

const domain::MailMessage* ReaderLogic::loadedMessage() const {
    // Null unless the last update() found the message ready. The pointer refers to the value
    // inside the entry: use it at once and take a copy for anything that outlasts the call, as
    // download() does.
    return entry_ && status_ == app::LoadState::Ready ? entry_->value<domain::MailMessage>() : nullptr;
}

QString ReaderLogic::html() const {
    const domain::MailMessage* m = loadedMessage();
    return m ? m->html : QString();
}

QString ReaderLogic::text() const {
    const domain::MailMessage* m = loadedMessage();
    return m ? m->text : QString();
}

bool ReaderLogic::flagged() const {
    const domain::MailMessage* m = loadedMessage();
    // Once the view state is gone the other dependencies may not be used either; checks of
    // mailbox_ in these methods stand for all of them.
    if (!m || !mailbox_) return false;
    // The store's entry: a star set on the message's row (or anywhere else) shows here too.
    if (const app::SummaryRow row = deps_.store->row({watched_.folder, watched_.uid})) return row->flagged;
    // Without a row in the store, the star as it was loaded with the message is used.
    return m->summary.flagged;
}

QString ReaderLogic::folderLabel() const {
    const domain::MailMessage* m = loadedMessage();
    if (!m || !mailbox_) return {};
    const auto* folders = deps_.folders->value<QList<domain::MailFolder>>();
    if (!folders) return {};
    // Empty when the folder list is not loaded or does not hold the message's folder.
    for (const auto& f : *folders) {
        if (f.path == m->summary.folder) return f.label();
    }
    return {};
}

void ReaderLogic::watch(app::AsyncValue* entry) {
    // update() calls this each time, mostly with the same entry. Returning early keeps the one
    // connection; otherwise the old one is cut first, so a message left behind no longer triggers
    // updates.
    if (entry == entry_) return;
    disconnect(entryConnection_);
    entry_ = entry;
    if (entry) entryConnection_ = connect(entry, &app::AsyncValue::changed, this, &ReaderLogic::update);
}

// Works out the state from scratch on each call, then compares it with the last one to see what is
// new. It can therefore be called for any reason and any number of times. The order matters:
// choose and watch the entry, read it, compare with the old fields, and only then overwrite them
// and emit.
void ReaderLogic::update() {
    app::LoadState::Value status = app::LoadState::Idle;
    QString error;
    std::optional<app::MessageRef> open;
    if (mailbox_) open = deps_.mailbox->openMessage();
    if (!open) {
        watch(nullptr);
        watched_ = {};
    } else {
        const app::Settings& settings = deps_.settings->settings();
        // Step 3 looks at the copy without images, which is the one step 2 watches anyway.
        const app::MessageRef ref = referenceToWatch(*open, settings, [this](const app::MessageRef& r) {
            app::AsyncValue* e = deps_.data->message(r);
            return e->status() == app::LoadState::Ready ? e->value<domain::MailMessage>() : nullptr;
        });
        watched_ = ref;
        app::AsyncValue* entry = deps_.data->message(ref);
        // Compared before watch() replaces entry_. A later change of the same entry gives false,
        // so a load that fails again is not restarted in a loop.
        const bool openedAgain = entry != entry_;
        watch(entry);
        // A message whose load failed is asked for again when it is opened again (its kept
        // failure would otherwise stand until "Try again").
        if (openedAgain && entry->status() == app::LoadState::Failed) deps_.data->reloadMessage(ref);
        // Read after the possible reload, so that a restarted load is not shown as its old
        // failure.
        status = entry_->status();
        if (status == app::LoadState::Failed) error = entry_->errorText();
    }
    // Null also when a ready entry holds no message; the reader then shows none.
    const domain::MailMessage* m = status == app::LoadState::Ready ? entry_->value<domain::MailMessage>() : nullptr;
    const std::optional<app::MessageRef> shown = m ? std::optional(watched_) : std::nullopt;
    // The body is built anew for another message, the other copy, or after a loading state; a
    // change of the same copy (its star) keeps it.
    const bool fresh = shown != shownRef_ || status != status_;
    if (fresh) ++serial_;
    shownRef_ = shown;
    // Rebuilt on each update, fresh or not, so that details such as the trusted account or the
    // date text follow; only the serial tells that the body is a new one.
    qml_ = m ? messageForQml(*m) : QVariantMap();
    if (fresh) {
        if (m) {
            qCDebug(lcReader).noquote() << "reader shows" << watched_.folder << watched_.uid << "images"
                                        << watched_.remoteImages << "blocked" << m->blockedImages << "attachments"
                                        << m->visibleAttachments().size();
        } else {
            qCDebug(lcReader).noquote() << "reader" << status;  // Idle, Loading or Failed
        }
    }
    status_ = status;
    errorText_ = error;
    // Once the open message is shown, its neighbours are fetched and laid out ahead (not before:
    // the open message goes first).
    const std::optional<app::MessageRef> base =
        m ? std::optional(app::MessageRef{watched_.folder, watched_.uid, false}) : std::nullopt;
    // The image flag is left out of `base`, so showing images does not choose the neighbours
    // again. While another message loads, the slots stay as they are; when the message is closed
    // they are worked out anew.
    if (base != prefetchedFor_ && (m || !open)) {
        prefetchedFor_ = base;
        updatePrefetch();
    }
    emit changed();
    // What counts as saving is read for the message shown.
    if (!saving_.isEmpty()) emit savingChanged();
}

QVariantMap ReaderLogic::messageForQml(const domain::MailMessage& m) const {
    std::optional<domain::MailAccount> account;
    if (mailbox_) account = deps_.session->account();
    const domain::MailAddress from = m.summary.primaryFrom();
    QVariantList attachments;
    const QList<domain::MailAttachment> visible = m.visibleAttachments();
    // The index counts visible attachments only. saveAttachment() and savingAttachments() use the
    // same list, so the three must keep to visibleAttachments().
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const auto& a = visible[i];
        const FileKind kind = FileKind::of(a.contentType);
        attachments.append(QVariantMap{{u"index"_s, int(i)},
                                       {u"id"_s, a.id},
                                       {u"filename"_s, a.filename},
                                       {u"contentType"_s, a.contentType},
                                       {u"size"_s, a.size},
                                       {u"readableSize"_s, a.readableSize()},
                                       {u"icon"_s, kind.icon},
                                       {u"color"_s, kind.color},
                                       {u"previewable"_s, isPreviewable(a)}});
    }
    return QVariantMap{
        {u"folder"_s, m.summary.folder},
        {u"uid"_s, m.summary.uid},
        {u"subject"_s, m.summary.displaySubject()},
        {u"fromName"_s, from.display()},
        {u"fromAddress"_s, from.address},
        {u"fromInitials"_s, from.initials()},
        {u"fromText"_s, from.toString()},
        {u"summary"_s, recipientsSummary(m, account)},
        {u"date"_s, headerDate(m.summary.date, QDateTime::currentDateTime())},
        {u"toLine"_s, addressTexts(m.summary.to).join(u", "_s)},
        {u"ccLine"_s, addressTexts(m.cc).join(u", "_s)},
        {u"dateLine"_s, detailsDate(m.summary.date)},
        {u"hasHtml"_s, !m.html.isEmpty()},
        {u"htmlWidth"_s, m.htmlWidth},
        {u"designed"_s, m.isDesigned()},
        {u"hasBody"_s, m.hasBody()},
        {u"blockedImages"_s, m.blockedImages},
        {u"blockedText"_s, blockedImagesText(m.blockedImages)},
        {u"attachments"_s, attachments},
    };
}

void ReaderLogic::retry() {
    if (mailbox_ && deps_.mailbox->openMessage()) {
        // Reloads the copy being watched, which can differ from the open reference when the
        // settings or a trusted sender chose the images.
        deps_.data->reloadMessage(watched_);
    }
}

void ReaderLogic::showImages() {
    if (!mailbox_ || !deps_.mailbox->openMessage()) return;
    // Changes just the open reference: its signal runs update(), which then watches the copy with
    // images. No setting is touched, so the next opening starts without them again.
    app::MessageRef ref = *deps_.mailbox->openMessage();
    ref.remoteImages = true;
    deps_.mailbox->setOpenMessage(ref);
}

void ReaderLogic::trustSender() {
    const domain::MailMessage* m = loadedMessage();
    if (!m) return;
    const QString address = m->summary.primaryFrom().address;
    // The stored trust comes back through the settings' signal, and referenceToWatch() then picks
    // the copy with images. A blank address is not stored.
    if (!address.trimmed().isEmpty()) deps_.settings->trustImagesFrom(address);
}

void ReaderLogic::close() {
    if (mailbox_) deps_.mailbox->closeMessage();
}

void ReaderLogic::remove(std::optional<QString> role) {
    if (!loadedMessage()) return;
    // Taken before the action and close(), since closing resets watched_.
    const app::MessageKey key{watched_.folder, watched_.uid};
    deps_.actions->remove(key, std::move(role));
    close();
}

// No role means plain deletion; the other two name the role of the folder the message goes to.
void ReaderLogic::deleteMessage() { remove(std::nullopt); }
void ReaderLogic::archive() { remove(u"archive"_s); }
void ReaderLogic::spam() { remove(u"junk"_s); }

void ReaderLogic::markUnread() {
    if (!loadedMessage()) return;
    // The key is built before close() clears watched_, as in remove().
    deps_.actions->setSeen(app::MessageKey{watched_.folder, watched_.uid}, false);
    close();
}

void ReaderLogic::toggleStar() {
    if (!loadedMessage()) return;
    // Negates what flagged() shows, the store's value first, so a second click undoes the first
    // even though the loaded message still holds the old star.
    deps_.actions->setFlagged(app::MessageKey{watched_.folder, watched_.uid}, !flagged());
}

void ReaderLogic::reply(bool all) {
    const domain::MailMessage* m = loadedMessage();
    if (!m) return;
    // A draft is a value of its own and stays valid when opening the compose form changes the
    // reader's message.
    const domain::ComposeDraft draft = replyDraft(*m, deps_.session->account(), all);
    qCDebug(lcReader).noquote() << "compose" << draft.subject;
    openCompose(*deps_.mailbox, *deps_.router, draft);
}

void ReaderLogic::forward() {
    const domain::MailMessage* m = loadedMessage();
    if (!m) return;
    const domain::ComposeDraft draft = forwardDraft(*m);
    qCDebug(lcReader).noquote() << "compose" << draft.subject;
    openCompose(*deps_.mailbox, *deps_.router, draft);
}

bool ReaderLogic::openLink(const QString& url) {
    // Gives the same answer as a handled link, without reaching for the opener.
    if (!mailbox_) return true;
    return features::openLink(*deps_.urlOpener, url);
}

void ReaderLogic::saveAttachment(int index) {
    const domain::MailMessage* m = loadedMessage();
    if (!m) return;
    const QList<domain::MailAttachment> visible = m->visibleAttachments();
    // The index comes from QML and may belong to a message that was replaced meanwhile, so it is
    // checked against the present list.
    if (index < 0 || index >= visible.size()) return;
    // Not awaited: the coroutine works on its own copies and goes on after this call returns.
    download(*m, visible[index]);
}

void ReaderLogic::saveAll() {
    const domain::MailMessage* m = loadedMessage();
    if (!m) return;
    downloadAll(*m);
}

namespace {
QString savingKey(const domain::MailMessage& m, const QString& attachmentId = {}) {
    // Keys look like "INBOX/42/2" for one attachment and "INBOX/42" for the whole message, so both
    // kinds live in one set. The test is for a null id, not an empty one: an empty but non-null id
    // still adds its slash.
    QString key = m.summary.folder + u'/' + QString::number(m.summary.uid);
    if (!attachmentId.isNull()) key += u'/' + attachmentId;
    return key;
}
}  // namespace

// Finds the shown message in the list it was opened from, the search results or the selected
// folder, and returns the row `step` places on: 1 is the next, -1 the one before. Nothing comes
// back while no message is shown, at either end, or when that row is not loaded yet.
std::optional<app::MessageRef> ReaderLogic::neighbour(int step) const {
    if (!mailbox_ || !shownRef_) return std::nullopt;
    app::MailboxState* mailbox = deps_.mailbox;
    QList<app::SummaryRow> rows;
    if (!mailbox->searchQuery().isEmpty()) {
        const app::AsyncValue* results = deps_.data->searchResults(mailbox->searchQuery());
        const auto* keys = results->status() == app::LoadState::Ready ? results->value<QList<app::MessageKey>>() : nullptr;
        if (keys) rows = deps_.store->visibleRows(*keys);
    } else {
        rows = deps_.data->messageList(mailbox->selectedFolder())->rows();
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Rows may be null where a summary is missing; those are skipped before they are read.
        if (!rows[i] || rows[i]->uid != shownRef_->uid || rows[i]->folder != shownRef_->folder) continue;
        const qsizetype at = i + step;
        if (at < 0 || at >= rows.size() || !rows[at]) return std::nullopt;
        // Always the plain reference without images; which copy is loaded is decided later.
        return app::MessageRef{rows[at]->folder, rows[at]->uid, false};
    }
    return std::nullopt;
}

void ReaderLogic::openNeighbour(int step) {
    const std::optional<app::MessageRef> to = neighbour(step);
    if (!to || !mailbox_) return;
    // A message missing from the store counts as read, so no change is sent for it.
    bool seen = true;
    const app::MessageKey key{to->folder, to->uid};
    if (const app::SummaryRow row = deps_.store->row(key)) seen = row->seen;
    // The draft is dropped before the message is opened, so the pane is free for the message.
    deps_.mailbox->setComposeDraft(std::nullopt);
    deps_.mailbox->setOpenMessage(*to);
    if (!seen) deps_.actions->setSeen(key, true);
}

void ReaderLogic::prefetchRow(const QString& folder, qint64 uid) {
    const app::MessageRef row{folder, uid, false};
    // The same row reported again costs nothing; the slots are worked out only for another one.
    if (restingRow_ == row) return;
    restingRow_ = row;
    updatePrefetch();
}

void ReaderLogic::updatePrefetch() {
    // Old connections go first. Otherwise entries that left the slots would go on triggering
    // publishPrefetched().
    for (const auto& connection : std::as_const(prefetchConnections_)) disconnect(connection);
    prefetchConnections_.clear();
    std::array<std::optional<app::MessageRef>, kPrefetchSlots> refs;
    if (mailbox_) {
        // The copy the reader would ask for first.
        const bool images = !deps_.settings->settings().blockRemoteImages;
        const std::optional<app::MessageRef> open = deps_.mailbox->openMessage();
        // Drops the open message, which is loaded anyway, and turns a row into the copy that the
        // settings ask for.
        auto copy = [&](const std::optional<app::MessageRef>& r) -> std::optional<app::MessageRef> {
            if (!r || (open && open->folder == r->folder && open->uid == r->uid)) return std::nullopt;
            return app::MessageRef{r->folder, r->uid, images};
        };
        if (prefetchedFor_) {
            // Slots 0 and 1 are the next and the previous row, slot 2 the resting row. The order
            // is also the priority when the documents are limited in publishPrefetched().
            refs[0] = copy(neighbour(1));
            refs[1] = copy(neighbour(-1));
        }
        refs[2] = copy(restingRow_);
        // If the resting row is a neighbour as well, its slot stays empty, so that no message is
        // laid out twice.
        if (refs[2] && (refs[2] == refs[0] || refs[2] == refs[1])) refs[2].reset();
    }
    prefetchRefs_ = refs;
    for (int i = 0; i < kPrefetchSlots; ++i) {
        prefetchEntries_[size_t(i)] = refs[size_t(i)] ? deps_.data->message(*refs[size_t(i)]) : nullptr;
        if (app::AsyncValue* entry = prefetchEntries_[size_t(i)]) {
            prefetchConnections_.append(connect(entry, &app::AsyncValue::changed, this, &ReaderLogic::publishPrefetched));
        }
    }
    // Entries that were loaded earlier send no signal now, so they are published at once.
    publishPrefetched();
}

void ReaderLogic::publishPrefetched() {
    QVariantList entries;
    // Laid out, a message holds tens of bytes per character of its HTML (a 100 KB newsletter
    // about 6 MB): the messages laid out ahead stay within the documents' bound together, taken
    // in the order of the slots (the next row first), and one beyond it alone is not laid out.
    qsizetype characters = 0;
    for (int i = 0; i < kPrefetchSlots; ++i) {
        const app::AsyncValue* entry = prefetchEntries_[size_t(i)];
        const domain::MailMessage* m =
            entry && entry->status() == app::LoadState::Ready ? entry->value<domain::MailMessage>() : nullptr;
        // A slot that is not ready, has no HTML or does not fit becomes an empty map, so positions
        // stay the same. It uses up nothing: with a bound of 10, sizes 6, 5 and 3 keep the first
        // and the third.
        if (!m || m->html.isEmpty() || characters + m->html.size() > mail::html::HtmlView::maxKeptCharacters) {
            entries.append(QVariantMap());
            continue;
        }
        characters += m->html.size();
        // A message here implies an entry, and an entry was made only for a set reference, so the
        // optional holds a value.
        const app::MessageRef& ref = *prefetchRefs_[size_t(i)];
        entries.append(QVariantMap{{u"key"_s, u"%1/%2"_s.arg(ref.folder).arg(ref.uid)},
                                   {u"html"_s, m->html},
                                   {u"htmlWidth"_s, m->htmlWidth},
                                   {u"hasHtml"_s, true},
                                   {u"designed"_s, m->isDesigned()},
                                   {u"hasBody"_s, m->hasBody()}});
    }
    // Entries signal for reasons that leave the list equal; without this test QML would be told of
    // a change each time.
    if (entries == prefetched_) return;
    prefetched_ = entries;
    emit prefetchedChanged();
}

bool ReaderLogic::isShown(const domain::MailMessage& message) const {
    // Compares folder and uid but not the image flag, so a download begun before the images were
    // shown still counts as belonging to the message.
    const domain::MailMessage* m = loadedMessage();
    return m && m->summary.uid == message.summary.uid && m->summary.folder == message.summary.folder;
}

QList<int> ReaderLogic::savingAttachments() const {
    QList<int> indexes;
    const domain::MailMessage* m = loadedMessage();
    if (!m || saving_.isEmpty()) return indexes;
    const QList<domain::MailAttachment> visible = m->visibleAttachments();
    for (int i = 0; i < visible.size(); ++i) {
        // Checks single downloads only; saving everything uses another key and is reported by
        // savingAll().
        if (saving_.contains(savingKey(*m, visible[i].id))) indexes.append(i);
    }
    return indexes;
}

bool ReaderLogic::savingAll() const {
    const domain::MailMessage* m = loadedMessage();
    return m && saving_.contains(savingKey(*m));
}

// Message and attachment are taken by value, because the caller's objects may be gone while the
// coroutine waits for the service. The reader itself may go too, hence the guarded pointer.
QCoro::Task<> ReaderLogic::download(domain::MailMessage message, domain::MailAttachment attachment) {
    QPointer<ReaderLogic> self(this);
    const QString key = savingKey(message, attachment.id);
    // A second request for an attachment still being saved ends here, so the file is not written
    // twice.
    if (saving_.contains(key)) co_return;
    saving_.insert(key);
    emit savingChanged();
    // Read into locals before waiting: members may not be touched afterwards until `self` has been
    // checked.
    const auto api = deps_.mailApi;
    const auto folders = deps_.wellKnownFolders;
    std::optional<files::SavedFile> saved;
    std::exception_ptr failure;
    QString saveFailure;
    try {
        const QString folder = message.summary.folder;
        const qint64 uid = message.summary.uid;
        const QString id = attachment.id;
        QByteArray bytes = co_await api->attachment(folder, uid, id);
        saved = files::saveFileNow(*folders, attachment.filename, bytes);
    } catch (const files::FileSaveError& e) {
        // The folder's own reason (full, read-only), not the service's vocabulary.
        saveFailure = QString::fromStdString(e.what());
    } catch (...) {
        failure = std::current_exception();
    }
    // This must come before any use of a member. After it the key is removed in every case,
    // success or failure, as the attachment could otherwise not be saved again.
    if (!self) co_return;
    saving_.remove(key);
    emit savingChanged();
    if (saved) qCDebug(lcReader).noquote() << "saved" << saved->path;
    // The file is saved even if the user has moved on; only the notice is withheld, since it would
    // speak of a message no longer shown.
    if (!mailbox_ || !isShown(message)) co_return;
    if (saved) {
        const files::SavedFile file = *saved;
        // The notice's action may run long after this coroutine ended, so it holds its own copies.
        const auto opener = deps_.urlOpener;
        deps_.notices->show(u"Saved "_s + file.name + u" to Downloads"_s, u"Open"_s,
                                    [opener, file] { files::revealFile(*opener, file); });
    } else if (!saveFailure.isEmpty()) {
        deps_.notices->show(saveFailure);
    } else {
        deps_.notices->showError(failure);
    }
}

QCoro::Task<> ReaderLogic::downloadAll(domain::MailMessage message) {
    QPointer<ReaderLogic> self(this);
    // The key differs from those of single attachments, so saving all and saving one of them can
    // run side by side.
    const QString key = savingKey(message);
    if (saving_.contains(key)) co_return;
    saving_.insert(key);
    emit savingChanged();
    const auto api = deps_.mailApi;
    const auto folders = deps_.wellKnownFolders;
    const QList<domain::MailAttachment> visible = message.visibleAttachments();
    std::exception_ptr failure;
    QString saveFailure;
    for (const auto& attachment : visible) {
        try {
            const QString folder = message.summary.folder;
            const qint64 uid = message.summary.uid;
            const QString id = attachment.id;
            // One attachment after another: the next is requested after the one before was
            // written, so the bytes of one file at a time are held.
            QByteArray bytes = co_await api->attachment(folder, uid, id);
            files::saveFileNow(*folders, attachment.filename, bytes);
        } catch (const files::FileSaveError& e) {
            saveFailure = QString::fromStdString(e.what());
        } catch (...) {
            failure = std::current_exception();
        }
        // The first failure stops the rest. Files written before it stay where they are, and the
        // failure is what gets reported.
        if (failure || !saveFailure.isEmpty()) break;
    }
    if (!self) co_return;
    saving_.remove(key);
    emit savingChanged();
    if (!mailbox_ || !isShown(message)) co_return;
    if (!saveFailure.isEmpty()) {
        deps_.notices->show(saveFailure);
    } else if (failure) {
        deps_.notices->showError(failure);
    } else {
        // Reached only when the loop ran to its end without failure, so the full count is right.
        deps_.notices->show(u"Saved "_s + QString::number(visible.size()) + u" attachments to Downloads"_s);
    }
}

// ---- AttachmentPreview ----

AttachmentPreview::AttachmentPreview(QQuickItem* parent) : QQuickPaintedItem(parent) {
    connect(this, &AttachmentPreview::sourceChanged, this, [this] {
        // While the item is being created its properties arrive one by one. Waiting for completion
        // avoids starting with half of the source set.
        if (isComponentComplete()) start();
    });
}

AttachmentPreview::~AttachmentPreview() = default;

void AttachmentPreview::componentComplete() {
    QQuickPaintedItem::componentComplete();
    start();
}

void AttachmentPreview::start() {
    image_ = {};
    decodedWidth_ = 0;
    decodingWidth_ = 0;
    // A decode still running for the old source carries an older number, and finishDecode() drops
    // its result.
    ++generation_;
    bytes_.reset();
    if (!mailboxData_ || attachmentId_.isEmpty()) return;
    bytes_ = mailboxData_->attachmentBytes(app::AttachmentKey{folder_, attachmentId_, uid_});
    connect(bytes_.get(), &app::AsyncValue::changed, this, &AttachmentPreview::decode);
    // The bytes may be there already, in which case no change signal would follow.
    decode();
}

void AttachmentPreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Height has no part in the decoded size, so a change of height alone needs no new decode;
    // paint() crops anew.
    if (newGeometry.width() != oldGeometry.width()) decode();
}

namespace {

// The picture in `bytes` decoded at `width` pixels wide, its height in proportion; null when it
// cannot be read or would be too large.
QImage decodePreview(const QByteArray& bytes, int width) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Asks for the size without decoding the pixels, which lets the scaled size be set before
    // read().
    const QSize original = reader.size();
    if (!original.isValid() || original.width() <= 0) return {};
    // Decoded straight at the shown width: a large photo never exists at full size here.
    const int height = std::max(1, int(std::lround(qreal(original.height()) * width / original.width())));
    // Multiplied in 64 bits so that the product cannot overflow before it is compared. An
    // extremely tall picture is refused here, before memory is taken for it.
    if (qint64(width) * height > 64LL * 1024 * 1024) return {};
    reader.setScaledSize(QSize(width, height));
    return reader.read();
}

// The thread that decodes attachment pictures: one, kept between messages, so that the photos
// of a message are decoded one after another beside the window's thread and never crowd the
// threads that decode service answers. Owned by the application object; none without one.
QThreadPool* previewDecoder() {
    // The guarded pointer becomes null when the application deletes the pool, so a later call does
    // not use a dangling one.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return nullptr;
        pool = new QThreadPool(application);
        pool->setObjectName(u"Attachment previews"_s);
        pool->setMaxThreadCount(1);
    }
    return pool;
}

}  // namespace

void AttachmentPreview::decode() {
    const QByteArray* bytes = bytes_ ? bytes_->value<QByteArray>() : nullptr;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // In device pixels: an item 120 wide on a screen with ratio 1.5 is decoded at 180, which keeps
    // the picture sharp.
    const int target = int(std::lround(width() * dpr));
    if (!bytes || target <= 0) {
        // Makes a decode in flight obsolete. Missing bytes also clear the picture, while a width
        // of 0 keeps it, so an item that is briefly collapsed does not lose it.
        ++generation_;
        decodingWidth_ = 0;
        if (!image_.isNull() && !bytes) {
            image_ = {};
            emit stateChanged();
        }
        return;
    }
    // Nothing to do when the picture has this width already or is being decoded at it. A failed
    // decode leaves decodedWidth_ at 0, so a later call may try again.
    if ((target == decodedWidth_ && !image_.isNull()) || target == decodingWidth_) return;
    // Decoded on a worker thread: a few photos take milliseconds each, which the window's thread
    // would spend while the message is being opened. Only the latest request is taken.
    decodingWidth_ = target;
    const quint64 generation = ++generation_;
    QThreadPool* decoder = previewDecoder();
    if (!decoder) {
        // Without an application object there is no worker thread, and the picture is decoded in
        // place.
        finishDecode(generation, target, decodePreview(*bytes, target));
        return;
    }
    const QPointer<AttachmentPreview> self(this);
    // The byte array is captured by value, so the worker's data stays valid when start() drops the
    // entry in the meantime.
    decoder->start([self, data = *bytes, target, generation] {
        QImage decoded = decodePreview(data, target);
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        // Sent to the application object, not to the item, which may be deleted while the worker
        // runs. The guarded pointer is looked at only in the queued call, on the application's
        // thread.
        QMetaObject::invokeMethod(
            application,
            [self, decoded = std::move(decoded), target, generation] {
                if (self) self->finishDecode(generation, target, decoded);
            },
            Qt::QueuedConnection);
    });
}

void AttachmentPreview::finishDecode(quint64 generation, int width, const QImage& decoded) {
    // If the width goes from 100 to 120 during a decode, the first carries number 5 and the second
    // 6: result 5 is dropped when it arrives, and only 6 is taken.
    if (generation != generation_) return;
    decodingWidth_ = 0;
    image_ = decoded;
    // A null picture is taken too: it replaces the old one, and width 0 marks it as not decoded.
    decodedWidth_ = decoded.isNull() ? 0 : width;
    emit stateChanged();
    update();
}

void AttachmentPreview::paint(QPainter* painter) {
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    // Scaled to fill the area, cropped, centred.
    const QSizeF src = image_.size();
    // The larger ratio fills both directions, and the excess is cut evenly. A 200 x 100 picture in
    // a 100 x 100 item has scale 1; the part drawn is 100 x 100, starting at x = 50. The divisions
    // rely on the test for an empty picture and item above.
    const qreal scale = std::max(width() / src.width(), height() / src.height());
    const QSizeF shown(width() / scale, height() / scale);
    const QRectF source((src.width() - shown.width()) / 2, (src.height() - shown.height()) / 2, shown.width(),
                        shown.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), image_, source);
}

}  // namespace zilo::features
