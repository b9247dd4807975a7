#pragma once
// The message list pane's rules and the row model behind its lists.
//
// - listRangeLabel, applyTab, currentTab and relativeDate: the texts and query changes of the
//   pane, as plain functions.
// - MessageListModel: the rows of a folder's list controller (or of a search result) for a
//   ListView. Each new state is compared with the one it replaces by row identity, and the model
//   announces exactly what changed: appended pages as inserts, removals as removes, star and read
//   changes as data changes. Delegates of unchanged rows are kept.
// - MessageListLogic (QML singleton `MessageListLogic`): the pane's actions on the mailbox's
//   view state: the current tab, choosing a tab, opening a message, the title and range label.

#include "app/providers/async_value.h"
#include "app/providers/message_list_controller.h"
#include "app/providers/search_query.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zilo::app {
class MailActions;
class MailboxData;
class MailboxState;
}  // namespace zilo::app

namespace zilo::features {

enum class ListTab { All, Unread, Mentions, Attachments };

QString tabName(ListTab tab);                    // "all", "unread", "mentions", "attachments"
std::optional<ListTab> tabFromName(const QString& name);

// "" for no rows, else "1–<count> of <total>" (with an en dash).
QString listRangeLabel(qint64 count, qint64 total);
// "" while the search runs or failed (no count), "1 result", else "<n> results".
QString resultsLabel(std::optional<qint64> count);
// The query after choosing tab in the folder at folderPath.
app::SearchQuery applyTab(const app::SearchQuery& query, ListTab tab, const QString& folderPath);
// Attachments when the query asks for attachments, else Unread when for unread, else All.
ListTab currentTab(const app::SearchQuery& query);
// A row's date: "HH:mm" today, "Yesterday", the weekday within a week (also for dates ahead),
// "MMM d" this year, "M/d/yyyy" before; US English whatever the system's language.
QString relativeDate(const QDateTime& date, const QDateTime& now);

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageListModel)
    // The list controller whose rows are shown (a folder list).
    Q_PROPERTY(zilo::app::MessageListController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // Or a search result: the asynchronous value of a search (keys into the store, in the order
    // the search returned them), shown from this store.
    Q_PROPERTY(zilo::app::AsyncValue* results READ results WRITE setResults NOTIFY resultsChanged)
    Q_PROPERTY(zilo::app::MessageStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        UidRole = Qt::UserRole + 1,
        FolderRole,
        SenderRole,
        SenderAddressRole,
        InitialsRole,
        SubjectRole,
        PreviewRole,
        DateTextRole,
        SeenRole,
        FlaggedRole,
        AnsweredRole,
        HasAttachmentRole,
        AccessibleLabelRole,
    };

    explicit MessageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    app::MessageListController* controller() const { return controller_; }
    void setController(app::MessageListController* controller);
    app::AsyncValue* results() const { return results_; }
    void setResults(app::AsyncValue* results);
    app::MessageStore* store() const { return store_; }
    void setStore(app::MessageStore* store);
    int count() const { return int(rows_.size()); }

    const QList<app::SummaryRow>& rows() const { return rows_; }
    // Shows rows, announcing the difference to the rows shown before.
    void setRows(const QList<app::SummaryRow>& rows);

    // The clock the date texts are worked out against (tests set one).
    void setClock(std::function<QDateTime()> clock);

signals:
    void controllerChanged();
    void resultsChanged();
    void storeChanged();
    void countChanged();

private:
    void scheduleMidnight();
    // Between from and the two ends, rows were taken out and others put in while the rows that
    // stay kept their order: announces each run of removals and insertions, and the rows that
    // stayed with a new summary. False, with nothing announced, when that is not the change.
    bool applyOrderedChange(const QList<app::SummaryRow>& previous, const QList<app::SummaryRow>& next,
                            qsizetype from, qsizetype previousEnd, qsizetype nextEnd);
    // The rows of the search result, read from the store.
    QList<app::SummaryRow> resultRows() const;
    void showResults();

    QPointer<app::MessageListController> controller_;
    QPointer<app::AsyncValue> results_;
    QPointer<app::MessageStore> store_;
    QMetaObject::Connection sourceConnection_;
    QMetaObject::Connection storeConnection_;
    QList<app::SummaryRow> rows_;
    std::function<QDateTime()> clock_;
    QTimer midnight_;
};

class MessageListLogic : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MessageListLogic)
    QML_SINGLETON
    // "all", "unread" or "attachments".
    Q_PROPERTY(QString currentTab READ currentTabName NOTIFY queryChanged)
    // The query is not empty: the pane shows search results instead of the folder.
    Q_PROPERTY(bool searching READ searching NOTIFY queryChanged)
    // The results of the current query (an empty list, without a request, when it is empty).
    Q_PROPERTY(zilo::app::AsyncValue* results READ results NOTIFY queryChanged)
    // The range label while searching: "" while the search runs or after it failed, else
    // "1 result" or "<n> results".
    Q_PROPERTY(QString resultsLabel READ currentResultsLabel NOTIFY resultsLabelChanged)
    // The pane's title when it shows one: "Starred", or the selected folder's label unless it is
    // the inbox; "" for none.
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    // The open message (empty folder when none).
    Q_PROPERTY(QString openFolder READ openFolder NOTIFY openMessageChanged)
    Q_PROPERTY(qint64 openUid READ openUid NOTIFY openMessageChanged)

public:
    // What the list's logic reads and changes: the view state, the families (search results),
    // the message store, the actions and the folder list (for the title).
    struct Deps {
        app::MailboxState* mailbox = nullptr;
        app::MailboxData* data = nullptr;
        app::MessageStore* store = nullptr;
        app::MailActions* actions = nullptr;
        app::AsyncValue* folders = nullptr;
    };
    explicit MessageListLogic(Deps deps, QObject* parent = nullptr);
    static MessageListLogic* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QString currentTabName() const;
    bool searching() const;
    app::AsyncValue* results() const;
    QString title() const;
    QString openFolder() const;
    qint64 openUid() const;

    // Sets the query to applyTab of the current query, the tab and the selected folder.
    Q_INVOKABLE void chooseTab(const QString& tab);
    // The range label of the wide tab bar for a folder list of count rows of total.
    Q_INVOKABLE QString rangeLabel(qint64 count, qint64 total) const { return listRangeLabel(count, total); }
    QString currentResultsLabel() const;
    // Closes a compose form in the shell, opens the message, and marks it read when unread.
    Q_INVOKABLE void openMessage(const QString& folder, qint64 uid, bool seen);
    // Discards the current query's kept results, which starts the search again.
    Q_INVOKABLE void retrySearch();

signals:
    void queryChanged();
    void resultsLabelChanged();
    void titleChanged();
    void openMessageChanged();

private:
    void watchResults();

    // Every dependency lives as long as the view state (they are made and dropped together).
    QPointer<app::MailboxState> mailbox_;
    Deps deps_;
    QMetaObject::Connection resultsConnection_;
};

}  // namespace zilo::features
