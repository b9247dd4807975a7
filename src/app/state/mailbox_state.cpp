/*
 * Holds the mailbox's view state behind setters of one pattern: compare with the stored value,
 * return when equal, otherwise store and then emit. Because the value is stored before the signal
 * goes out, a slot that reads it back sees the new one.
 */
#include "app/state/mailbox_state.h"

#include <QLoggingCategory>

namespace zilo::app {

// Folder changes, for diagnostics.
Q_DECLARE_LOGGING_CATEGORY(lcFolders)
// The message opened or closed.
Q_LOGGING_CATEGORY(lcOpen, "zilo.mailbox.open", QtWarningMsg)

MailboxState::MailboxState(QObject* parent) : QObject(parent) {}

// The bounds belong to the wider layout: 599.5 gives Single, 600 gives Two, 1280 gives Three. The
// wider bound is tested first, since 1280 also passes the test for 600.
MailboxState::Layout MailboxState::layoutForWidth(qreal width) {
    if (width >= 1280) return Layout::Three;
    if (width >= 600) return Layout::Two;
    return Layout::Single;
}

void MailboxState::setSelectedFolder(const QString& folder) {
    if (folder == selectedFolder_) return;
    selectedFolder_ = folder;
    qCDebug(lcFolders).noquote() << "selected folder" << folder;
    emit selectedFolderChanged();
}

void MailboxState::setOpenMessage(std::optional<MessageRef> ref) {
    if (ref == openMessage_) return;
    openMessage_ = std::move(ref);
    if (openMessage_) {
        qCDebug(lcOpen).noquote() << "open message" << openMessage_->folder << openMessage_->uid;
    } else {
        qCDebug(lcOpen) << "message closed";
    }
    emit openMessageChanged();
}

void MailboxState::setSearchQuery(const SearchQuery& query) {
    if (query == searchQuery_) return;
    searchQuery_ = query;
    emit searchQueryChanged();
}

void MailboxState::setComposeDraft(domain::ComposeDraftRecord draft) {
    if (draft == composeDraft_) return;
    composeDraft_ = std::move(draft);
    emit composeDraftChanged();
}

// A given draft gets a record of its own, so it is announced even when its content equals the
// current one.
void MailboxState::setComposeDraft(std::optional<domain::ComposeDraft> draft) {
    setComposeDraft(draft ? std::make_shared<domain::ComposeDraft>(std::move(*draft)) : nullptr);
}

void MailboxState::setSearchFocusRequest(int value) {
    if (value == searchFocusRequest_) return;
    searchFocusRequest_ = value;
    emit searchFocusRequestChanged();
}

void MailboxState::setLayout(Layout layout) {
    if (layout == layout_) return;
    layout_ = layout;
    emit layoutChanged();
}

// Goes through the setters, so only what differs is announced. The layout and the search focus
// request keep their values.
void MailboxState::reset() {
    setSearchQuery(SearchQuery{});
    setOpenMessage(std::nullopt);
    setComposeDraft(nullptr);
    setSelectedFolder(QStringLiteral("INBOX"));
}

}  // namespace zilo::app
