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
        return query.copyWith({.folder = query.folder == u"all"_s ? QString(u""_s) : u"all"_s});
    }
    return query;
}

app::SearchQuery clearedFilters(const app::SearchQuery& query) {
    return query.copyWith({.folder = u""_s, .unreadOnly = false, .starredOnly = false, .hasAttachment = false});
}

SearchLogic::SearchLogic(app::ProviderContainer* container, QObject* parent)
    : QObject(parent), container_(container), lastText_(container->mailbox()->searchQuery().text) {
    connect(container->mailbox(), &app::MailboxState::searchQueryChanged, this, [this] {
        const QString now = container_->mailbox()->searchQuery().text;
        // A query whose text became empty empties the fields; the fields never fill from it.
        const bool emptied = !lastText_.isEmpty() && now.isEmpty();
        lastText_ = now;
        emit queryChanged();
        if (emptied) emit textEmptied();
    });
}

SearchLogic* SearchLogic::create(QQmlEngine* engine, QJSEngine*) {
    return new SearchLogic(app::ProviderContainer::create(engine, nullptr));
}

bool SearchLogic::queryEmpty() const { return !container_ || container_->mailbox()->searchQuery().isEmpty(); }
bool SearchLogic::currentHasFilters() const { return container_ && hasFilters(container_->mailbox()->searchQuery()); }
bool SearchLogic::unreadOnly() const { return container_ && container_->mailbox()->searchQuery().unreadOnly; }
bool SearchLogic::starredOnly() const { return container_ && container_->mailbox()->searchQuery().starredOnly; }
bool SearchLogic::hasAttachment() const { return container_ && container_->mailbox()->searchQuery().hasAttachment; }
bool SearchLogic::allFolders() const { return container_ && container_->mailbox()->searchQuery().folder == u"all"_s; }
QString SearchLogic::text() const { return container_ ? container_->mailbox()->searchQuery().text : QString(); }

void SearchLogic::setText(const QString& text) {
    if (container_) container_->mailbox()->setSearchQuery(container_->mailbox()->searchQuery().copyWith({.text = text}));
}

void SearchLogic::clear() {
    if (container_) container_->mailbox()->setSearchQuery(app::SearchQuery{});
}

void SearchLogic::toggle(const QString& option) {
    if (container_) container_->mailbox()->setSearchQuery(toggleFilter(container_->mailbox()->searchQuery(), option));
}

void SearchLogic::clearFilters() {
    if (container_) container_->mailbox()->setSearchQuery(clearedFilters(container_->mailbox()->searchQuery()));
}

void SearchLogic::requestFocus() {
    if (container_) container_->mailbox()->setSearchFocusRequest(container_->mailbox()->searchFocusRequest() + 1);
}

}  // namespace zilo::features
