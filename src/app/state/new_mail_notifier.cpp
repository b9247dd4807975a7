/*
 * Turns arrivals in the inbox into desktop notifications, and a press on one into an open message.
 * Each notification gets a key of its own, and opens_ maps that key to the message it should open,
 * which is how onActivated finds its way back. Entries stay after a press and are forgotten only
 * by reset.
 */
#include "app/state/new_mail_notifier.h"

#include <QLoggingCategory>
#include <algorithm>

namespace zilo::app {

Q_DECLARE_LOGGING_CATEGORY(lcRefresh)

namespace {
const QString kInbox = QStringLiteral("INBOX");
// At most this many messages are named in a summary; the rest are counted.
constexpr int kNamedInSummary = 3;
}  // namespace

NewMailNotifier::NewMailNotifier(Inputs inputs, std::shared_ptr<platform::DesktopNotifications> desktop,
                                 QObject* parent)
    : QObject(parent), in_(std::move(inputs)), desktop_(std::move(desktop)) {
    if (desktop_) {
        connect(desktop_.get(), &platform::DesktopNotifications::activated, this, &NewMailNotifier::onActivated);
    }
}

// Five messages give the title "5 new messages", three lines of sender and subject, and "and 2
// more". With exactly three there is no closing line, and no rows give empty texts.
NewMailNotifier::Texts NewMailNotifier::textsFor(const QList<SummaryRow>& rows) {
    if (rows.isEmpty()) return {};
    if (rows.size() == 1) return {rows.first()->primaryFrom().display(), rows.first()->displaySubject()};
    QStringList lines;
    for (qsizetype i = 0; i < rows.size() && i < kNamedInSummary; ++i) {
        lines << QStringLiteral("%1: %2").arg(rows[i]->primaryFrom().display(), rows[i]->displaySubject());
    }
    if (rows.size() > kNamedInSummary) lines << QStringLiteral("and %1 more").arg(rows.size() - kNamedInSummary);
    return {QStringLiteral("%1 new messages").arg(rows.size()), lines.join(QLatin1Char('\n'))};
}

void NewMailNotifier::onArrived(const QString& folder, const QList<MessageKey>& keys) {
    if (!desktop_ || folder != kInbox || !in_.store) return;
    // A callback that is not set does not hold a notification back: without signedIn or enabled
    // the check is passed over, and without windowFocused the inbox never counts as in view.
    if (in_.signedIn && !in_.signedIn()) return;
    if (in_.enabled && !in_.enabled()) return;
    // The user is looking at the inbox: the rows themselves show what came.
    const bool inboxInView = in_.mailbox && in_.mailbox->selectedFolder() == kInbox &&
                             in_.mailbox->searchQuery().isEmpty() && in_.windowFocused && in_.windowFocused();
    if (inboxInView) return;
    QList<SummaryRow> unread;
    for (const auto& key : keys) {
        // The row includes changes still on their way, so a message just marked read is left out,
        // as is one the store does not hold.
        const SummaryRow row = in_.store->row(key);
        if (row && !row->seen) unread.append(row);
    }
    if (unread.isEmpty()) return;
    // Newest first: a summary opens the newest message.
    std::sort(unread.begin(), unread.end(), [](const SummaryRow& a, const SummaryRow& b) { return a->uid > b->uid; });
    const Texts texts = textsFor(unread);
    // The serial is not set back by reset, so a late press on an old notification cannot match a
    // newer one.
    const QString key = QStringLiteral("new-mail-%1").arg(++serial_);
    // Entered before show, so that the target is known by the time a press can arrive.
    opens_.insert(key, MessageKey{unread.first()->folder.isEmpty() ? kInbox : unread.first()->folder,
                                  unread.first()->uid});
    qCDebug(lcRefresh) << "notifying of" << unread.size() << "new messages";
    desktop_->show(key, texts.title, texts.body);
}

void NewMailNotifier::reset() {
    opens_.clear();
    if (desktop_) desktop_->withdrawAll();
}

void NewMailNotifier::onActivated(const QString& key) {
    const auto it = opens_.constFind(key);
    if (it == opens_.cend() || !in_.mailbox) return;
    if (in_.signedIn && !in_.signedIn()) return;
    // Copied because the setters below emit signals, and a slot that led to reset would empty
    // opens_ under the iterator.
    const MessageKey message = *it;
    // As a row of the inbox opens it: the inbox shown, the search left, the message open and
    // marked read.
    in_.mailbox->setSearchQuery(SearchQuery{});
    in_.mailbox->setSelectedFolder(message.folder);
    in_.mailbox->setComposeDraft(std::nullopt);
    in_.mailbox->setOpenMessage(MessageRef{message.folder, message.uid, false});
    const SummaryRow row = in_.store ? in_.store->row(message) : nullptr;
    // A message the store does not hold is marked read as well, since its state is unknown here;
    // one known to be read is left alone.
    if (in_.actions && (!row || !row->seen)) in_.actions->setSeen(message, true);
    emit windowWanted();
}

}  // namespace zilo::app
