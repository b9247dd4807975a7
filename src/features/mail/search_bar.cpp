/*
 * Turns input from the search controls into new queries and tells the views when the query
 * changes. The free functions derive a changed query without touching shared state; the
 * SearchLogic methods take the mailbox's current query, change a copy and hand it to
 * setSearchQuery. Only the last seen text is kept here, so the getters read the mailbox on each
 * call and answer as for an empty query once it is gone.
 */
#include "features/mail/search_bar.h"

#include "app/providers/provider_container.h"

using namespace Qt::StringLiterals;

namespace zilo::features {

bool hasFilters(const app::SearchQuery& query) {
    return query.unreadOnly || query.starredOnly || query.hasAttachment || query.folder == u"all"_s;
}

app::SearchQuery toggleFilter(const app::SearchQuery& query, const QString& option) {
    if (option == u"unread"_s) return query.copyWith({.unreadOnly = !query.unreadOnly});
    if (option == u"starred"_s) return query.copyWith({.starredOnly = !query.starredOnly});
    if (option == u"attachment"_s) return query.copyWith({.hasAttachment = !query.hasAttachment});
    if (option == u"allFolders"_s) {
        // The folder chosen before is not remembered: from "inbox" the first toggle gives "all"
        // and the second gives "", not "inbox".
        return query.copyWith({.folder = query.folder == u"all"_s ? QString(u""_s) : u"all"_s});
    }
    // An unknown option leaves the query as it was.
    return query;
}

app::SearchQuery clearedFilters(const app::SearchQuery& query) {
    return query.copyWith({.folder = u""_s, .unreadOnly = false, .starredOnly = false, .hasAttachment = false});
}

// The mailbox must not be null here, although the other methods tolerate its later destruction.
SearchLogic::SearchLogic(app::MailboxState* mailbox, QObject* parent)
    : QObject(parent), mailbox_(mailbox), lastText_(mailbox->searchQuery().text) {
    connect(mailbox, &app::MailboxState::searchQueryChanged, this, [this] {
        const QString now = mailbox_->searchQuery().text;
        // A query whose text became empty empties the fields; the fields never fill from it.
        const bool emptied = !lastText_.isEmpty() && now.isEmpty();
        // Stored before the signals, so a slot that changes the query again is compared with this
        // text. "inv" to "" emits both signals; toggling a filter while the text is "" emits only
        // queryChanged.
        lastText_ = now;
        emit queryChanged();
        if (emptied) emit textEmptied();
    });
}

SearchLogic* SearchLogic::create(QQmlEngine* engine, QJSEngine*) {
    return new SearchLogic(app::ProviderContainer::create(engine, nullptr)->mailbox());
}

bool SearchLogic::queryEmpty() const { return !mailbox_ || mailbox_->searchQuery().isEmpty(); }
bool SearchLogic::currentHasFilters() const { return mailbox_ && hasFilters(mailbox_->searchQuery()); }
bool SearchLogic::unreadOnly() const { return mailbox_ && mailbox_->searchQuery().unreadOnly; }
bool SearchLogic::starredOnly() const { return mailbox_ && mailbox_->searchQuery().starredOnly; }
bool SearchLogic::hasAttachment() const { return mailbox_ && mailbox_->searchQuery().hasAttachment; }
bool SearchLogic::allFolders() const { return mailbox_ && mailbox_->searchQuery().folder == u"all"_s; }
QString SearchLogic::text() const { return mailbox_ ? mailbox_->searchQuery().text : QString(); }

void SearchLogic::setText(const QString& text) {
    if (mailbox_) mailbox_->setSearchQuery(mailbox_->searchQuery().copyWith({.text = text}));
}

void SearchLogic::clear() {
    if (mailbox_) mailbox_->setSearchQuery(app::SearchQuery{});
}

void SearchLogic::toggle(const QString& option) {
    if (mailbox_) mailbox_->setSearchQuery(toggleFilter(mailbox_->searchQuery(), option));
}

void SearchLogic::clearFilters() {
    if (mailbox_) mailbox_->setSearchQuery(clearedFilters(mailbox_->searchQuery()));
}

void SearchLogic::requestFocus() {
    // A counter makes each request a new value, so asking twice still registers as a change.
    if (mailbox_) mailbox_->setSearchFocusRequest(mailbox_->searchFocusRequest() + 1);
}

}  // namespace zilo::features
