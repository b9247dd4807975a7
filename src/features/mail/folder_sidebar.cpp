/*
 * Turns the account's folder list into sidebar entries and writes the user's choice back to the
 * shared mailbox state. The entries are built anew on each read from the folders, the selected
 * path and the search query. The open methods change only the mailbox state; its signals come back
 * through changed, which makes the views read again. Starred is a search query rather than a
 * folder, so choosing a folder also has to empty the query.
 */
#include "features/mail/folder_sidebar.h"

#include "app/providers/async_value.h"
#include "app/providers/provider_container.h"

#include <QQmlEngine>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace zilo::features {

namespace {
int rankOf(const QString& role) {
    static const QStringList order{u"inbox"_s, u"sent"_s, u"drafts"_s, u"archive"_s, u"junk"_s, u"trash"_s};
    const qsizetype at = order.indexOf(role);
    // A role outside the list gets rank 6, one past trash at 5, so such folders come last.
    return at < 0 ? int(order.size()) : int(at);
}

QString iconFor(const QString& role) {
    if (role == u"inbox"_s) return u"inbox"_s;
    if (role == u"sent"_s) return u"send"_s;
    if (role == u"drafts"_s) return u"file"_s;
    if (role == u"archive"_s) return u"archive"_s;
    if (role == u"junk"_s) return u"report"_s;
    if (role == u"trash"_s) return u"delete"_s;
    return u"folder"_s;
}
}  // namespace

QList<domain::MailFolder> sortedFolders(const QList<domain::MailFolder>& folders) {
    QList<domain::MailFolder> list;
    for (const auto& f : folders) {
        if (f.selectable) list.append(f);
    }
    // The sort must be stable: all folders with other roles share rank 6 and would otherwise lose
    // the order they came in.
    std::stable_sort(list.begin(), list.end(), [](const domain::MailFolder& a, const domain::MailFolder& b) {
        return rankOf(a.role) < rankOf(b.role);
    });
    return list;
}

QVariantMap FolderTile::toVariant() const {
    return {{u"label"_s, label},   {u"icon"_s, icon},         {u"path"_s, path},
            {u"count"_s, count},   {u"unreadMark"_s, unreadMark}, {u"selected"_s, selected},
            {u"action"_s, action}, {u"comingSoon"_s, comingSoon}};
}

QList<FolderTile> folderTiles(const QList<domain::MailFolder>& folders, const QString& selectedPath,
                              bool starredActive, bool rail) {
    QList<FolderTile> tiles;
    for (const auto& f : sortedFolders(folders)) {
        const bool drafts = f.role == u"drafts"_s;
        FolderTile tile;
        tile.label = f.label();
        tile.icon = iconFor(f.role);
        tile.path = f.path;
        // Drafts show their total, other folders their unread count. Drafts with 4 messages show 4
        // and no mark; an inbox with 12 messages, 3 of them unread, shows 3 with the mark.
        tile.count = drafts ? f.total : f.unread;
        tile.unreadMark = f.unread >= 1 && !drafts;
        // openStarred leaves the selected folder in place, so without the second condition that
        // folder and Starred would both be drawn as selected.
        tile.selected = f.path == selectedPath && !starredActive;
        tile.action = u"folder"_s;
        tiles.append(tile);
        // These entries hang on the inbox role, so a list without such a folder has no Starred
        // entry. The values follow the field order of FolderTile; Snoozed has an empty action and
        // is therefore inert.
        if (f.role == u"inbox"_s) {
            tiles.append({u"Starred"_s, u"star"_s, QString(), 0, false, starredActive, u"starred"_s, QString()});
            if (!rail) tiles.append({u"Snoozed"_s, u"snooze"_s, QString(), 0, false, false, QString(), u"Snooze"_s});
        }
    }
    return tiles;
}

// With text present the query counts as an ordinary search, even if limited to starred mail, and
// the selected folder keeps its highlight.
bool isStarredView(const app::SearchQuery& query) { return query.starredOnly && query.text.isEmpty(); }

// ---- FolderSidebarLogic ----

FolderSidebarLogic::FolderSidebarLogic(app::AsyncValue* folders, app::MailboxState* mailbox,
                                       app::AuthController* session, QObject* parent)
    : QObject(parent), folders_(folders), mailbox_(mailbox) {
    // One signal serves all the properties, so a change in any of these four sources makes the
    // views read status, tiles and unread count again.
    connect(folders, &app::AsyncValue::changed, this, &FolderSidebarLogic::changed);
    connect(mailbox, &app::MailboxState::selectedFolderChanged, this, &FolderSidebarLogic::changed);
    connect(mailbox, &app::MailboxState::searchQueryChanged, this, &FolderSidebarLogic::changed);
    connect(session, &app::AuthController::stateChanged, this, &FolderSidebarLogic::changed);
}

FolderSidebarLogic* FolderSidebarLogic::create(QQmlEngine* engine, QJSEngine*) {
    auto* c = app::ProviderContainer::create(engine, nullptr);
    return new FolderSidebarLogic(c->folders(), c->mailbox(), c->authController());
}

app::LoadState::Value FolderSidebarLogic::status() const {
    return folders_ ? folders_->status() : app::LoadState::Loading;
}

QVariantList FolderSidebarLogic::tilesFor(bool rail) const {
    QVariantList list;
    if (!folders_ || !mailbox_) return list;
    // The status is not checked here: the tiles follow whatever value is held, and a null pointer
    // gives an empty list.
    const auto* folders = folders_->value<QList<domain::MailFolder>>();
    if (!folders) return list;
    for (const auto& tile : folderTiles(*folders, mailbox_->selectedFolder(),
                                        isStarredView(mailbox_->searchQuery()), rail)) {
        list.append(tile.toVariant());
    }
    return list;
}

void FolderSidebarLogic::openFolder(const QString& path) {
    if (!folders_ || !mailbox_) return;
    mailbox_->setSelectedFolder(path);
    // The empty query ends a search or the starred view; with the starred query still set, the
    // chosen folder would not be marked as selected.
    mailbox_->setSearchQuery(app::SearchQuery{});
    mailbox_->setOpenMessage(std::nullopt);
}

namespace {
// The result points into the given list, so it must not be used after that list is changed or
// released. The first match wins, and null means no list or no inbox.
const domain::MailFolder* inboxOf(const QList<domain::MailFolder>* folders) {
    if (!folders) return nullptr;
    for (const auto& f : *folders) {
        if (f.role == u"inbox"_s) return &f;
    }
    return nullptr;
}
}  // namespace

qint64 FolderSidebarLogic::inboxUnread() const {
    // Unlike the tiles, the count needs the Ready status, so a failed load also gives 0.
    if (!folders_ || folders_->status() != app::LoadState::Ready) return 0;
    const auto* inbox = inboxOf(folders_->value<QList<domain::MailFolder>>());
    return inbox ? inbox->unread : 0;
}

void FolderSidebarLogic::openInbox() {
    if (!folders_ || !mailbox_) return;
    const auto* inbox = inboxOf(folders_->value<QList<domain::MailFolder>>());
    // Works before the folders have loaded too: inboxOf then returns null and the name IMAP
    // reserves for the inbox is used.
    mailbox_->setSelectedFolder(inbox ? inbox->path : u"INBOX"_s);
    mailbox_->setSearchQuery(app::SearchQuery{});
}

void FolderSidebarLogic::openStarred() {
    if (!folders_ || !mailbox_) return;
    // The selected folder is not touched, so its tile is marked again as soon as the query is
    // emptied.
    mailbox_->setSearchQuery(app::SearchQuery{.text = QString(), .folder = u"all"_s, .starredOnly = true});
    mailbox_->setOpenMessage(std::nullopt);
}

}  // namespace zilo::features
