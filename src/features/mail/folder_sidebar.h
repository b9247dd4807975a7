#pragma once
// The folder sidebar's rules: the fixed order of the folders, the entries drawn for them, and
// choosing a folder or the starred view (QML singleton `FolderSidebarLogic`).

#include "app/state/load_state.h"
#include "domain/models.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zilo::app {
class AsyncValue;
class AuthController;
class MailboxState;
struct SearchQuery;
}  // namespace zilo::app

namespace zilo::features {

// Selectable folders only, ordered by role: inbox, sent, drafts, archive, junk, trash, then every
// other; folders of one rank keep the service's order.
QList<domain::MailFolder> sortedFolders(const QList<domain::MailFolder>& folders);

// One entry of the folder list.
struct FolderTile {
    QString label;
    QString icon;   // the icon's name in the icon set
    QString path;   // the folder's path; "" for Starred and Snoozed
    qint64 count = 0;
    bool unreadMark = false;
    bool selected = false;
    // "folder", "starred" or "" (inert).
    QString action;
    // The feature name of the coming-soon marker that wraps the entry, or "".
    QString comingSoon;

    QVariantMap toVariant() const;
};

// The entries for the sorted folders: Starred (and, unless rail, Snoozed) right after the inbox.
QList<FolderTile> folderTiles(const QList<domain::MailFolder>& folders, const QString& selectedPath,
                              bool starredActive, bool rail);

// The starred view: a starred-only query with no text.
bool isStarredView(const app::SearchQuery& query);

class FolderSidebarLogic : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FolderSidebarLogic)
    QML_SINGLETON
    // Loading (the first load, or again after a change of the auth state: the skeleton), Failed
    // ("Folders unavailable") or Ready.
    Q_PROPERTY(zilo::app::LoadState::Value status READ status NOTIFY changed)
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
    Q_PROPERTY(QVariantList railTiles READ railTiles NOTIFY changed)
    // The unread count of the first folder with the role "inbox"; 0 while the list loads.
    Q_PROPERTY(qint64 inboxUnread READ inboxUnread NOTIFY changed)

public:
    // folders: the account's folder list; session: its changes show the loading state again.
    FolderSidebarLogic(app::AsyncValue* folders, app::MailboxState* mailbox, app::AuthController* session,
                       QObject* parent = nullptr);
    static FolderSidebarLogic* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    app::LoadState::Value status() const;
    QVariantList tiles() const { return tilesFor(false); }
    QVariantList railTiles() const { return tilesFor(true); }
    qint64 inboxUnread() const;

    // Shows the folder's list: empties the search and closes the open message.
    Q_INVOKABLE void openFolder(const QString& path);
    // Shows starred mail of all folders; the selected folder stays.
    Q_INVOKABLE void openStarred();
    // The bottom navigation's Inbox: the inbox folder (or "INBOX" without one), with the search
    // emptied.
    Q_INVOKABLE void openInbox();

signals:
    void changed();

private:
    QVariantList tilesFor(bool rail) const;

    QPointer<app::AsyncValue> folders_;
    QPointer<app::MailboxState> mailbox_;
};

}  // namespace zilo::features
