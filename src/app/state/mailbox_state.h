#pragma once
// What the mailbox shows, as one object: the selected folder, the open message, the search
// query, the draft in the reading pane, the search field's focus requests and the shell's
// layout. Views bind to it (QML `Providers.mailbox`); controllers change it. The sign-out reset
// puts it back to its first state.

#include "app/providers/message_ref.h"
#include "app/providers/search_query.h"
#include "domain/models.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zilo::app {

class MailboxState : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MailboxState)
    QML_UNCREATABLE("The mailbox state is made by the provider container")
    Q_PROPERTY(QString selectedFolder READ selectedFolder WRITE setSelectedFolder NOTIFY selectedFolderChanged)
    Q_PROPERTY(bool hasOpenMessage READ hasOpenMessage NOTIFY openMessageChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY searchQueryChanged)
    Q_PROPERTY(bool hasComposeDraft READ hasComposeDraft NOTIFY composeDraftChanged)
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest WRITE setSearchFocusRequest NOTIFY searchFocusRequestChanged)
    // The shell's arrangement for the window's width; the shell states it, and compose opens in
    // the reading pane only in the three-pane arrangement.
    Q_PROPERTY(Layout layout READ layout WRITE setLayout NOTIFY layoutChanged)

public:
    // Below 600 logical pixels one column, from 600 the folder rail and one panel, from 1280
    // the sidebar, the list and the reading pane.
    enum class Layout { Single, Two, Three };
    Q_ENUM(Layout)
    static Layout layoutForWidth(qreal width);
    Q_INVOKABLE zilo::app::MailboxState::Layout layoutFor(qreal width) const { return layoutForWidth(width); }

    explicit MailboxState(QObject* parent = nullptr);

    QString selectedFolder() const { return selectedFolder_; }
    void setSelectedFolder(const QString& folder);
    const std::optional<MessageRef>& openMessage() const { return openMessage_; }
    void setOpenMessage(std::optional<MessageRef> ref);
    Q_INVOKABLE void closeMessage() { setOpenMessage(std::nullopt); }
    bool hasOpenMessage() const { return openMessage_.has_value(); }
    const SearchQuery& searchQuery() const { return searchQuery_; }
    void setSearchQuery(const SearchQuery& query);
    QString searchText() const { return searchQuery_.text; }
    // The draft record of the reading pane (null when none). Only a different record announces
    // a change: the form fills its record in place.
    const domain::ComposeDraftRecord& composeDraft() const { return composeDraft_; }
    void setComposeDraft(domain::ComposeDraftRecord draft);
    // A new record holding draft, or none.
    void setComposeDraft(std::optional<domain::ComposeDraft> draft);
    bool hasComposeDraft() const { return composeDraft_ != nullptr; }
    int searchFocusRequest() const { return searchFocusRequest_; }
    void setSearchFocusRequest(int value);
    Layout layout() const { return layout_; }
    void setLayout(Layout layout);

    // The first state (sign-out): the inbox, nothing open, no query, no draft.
    void reset();

signals:
    void selectedFolderChanged();
    void openMessageChanged();
    void searchQueryChanged();
    void composeDraftChanged();
    void searchFocusRequestChanged();
    void layoutChanged();

private:
    QString selectedFolder_ = QStringLiteral("INBOX");
    std::optional<MessageRef> openMessage_;
    SearchQuery searchQuery_;
    domain::ComposeDraftRecord composeDraft_;
    int searchFocusRequest_ = 0;
    Layout layout_ = Layout::Three;
};

}  // namespace zilo::app
