#pragma once
// The search bar's rules (QML singleton `SearchLogic`): the text typed becomes the query's text
// once typing pauses, the filters menu toggles the query's conditions, and clearing resets the
// whole query.

#include "app/providers/search_query.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace zilo::app {
class MailboxState;
}

namespace zilo::features {

// Any of the three conditions, or the folder "all".
bool hasFilters(const app::SearchQuery& query);
// The query after choosing a filter option: "unread", "starred", "attachment" toggle their
// condition; "allFolders" sets the folder to "all", or to "" when it was "all".
app::SearchQuery toggleFilter(const app::SearchQuery& query, const QString& option);
// The conditions off and the folder "" (the text stays).
app::SearchQuery clearedFilters(const app::SearchQuery& query);

class SearchLogic : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SearchLogic)
    QML_SINGLETON
    Q_PROPERTY(bool queryEmpty READ queryEmpty NOTIFY queryChanged)
    Q_PROPERTY(bool hasFilters READ currentHasFilters NOTIFY queryChanged)
    Q_PROPERTY(bool unreadOnly READ unreadOnly NOTIFY queryChanged)
    Q_PROPERTY(bool starredOnly READ starredOnly NOTIFY queryChanged)
    Q_PROPERTY(bool hasAttachment READ hasAttachment NOTIFY queryChanged)
    Q_PROPERTY(bool allFolders READ allFolders NOTIFY queryChanged)
    Q_PROPERTY(QString text READ text NOTIFY queryChanged)

public:
    explicit SearchLogic(app::MailboxState* mailbox, QObject* parent = nullptr);
    static SearchLogic* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    bool queryEmpty() const;
    bool currentHasFilters() const;
    bool unreadOnly() const;
    bool starredOnly() const;
    bool hasAttachment() const;
    bool allFolders() const;
    QString text() const;

    // The query current now with its text replaced (after the pause in typing).
    Q_INVOKABLE void setText(const QString& text);
    // The empty query.
    Q_INVOKABLE void clear();
    Q_INVOKABLE void toggle(const QString& option);
    Q_INVOKABLE void clearFilters();
    // Asks the search field to take the keyboard focus.
    Q_INVOKABLE void requestFocus();

signals:
    void queryChanged();
    // The query's text went from something to nothing: the search fields empty themselves.
    void textEmptied();

private:
    QPointer<app::MailboxState> mailbox_;
    QString lastText_;
};

}  // namespace zilo::features
