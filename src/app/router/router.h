#pragma once
// The screen routes, the sign-in redirect and the router that QML shows.
//
// Routes: "/" (splash), "/sign-in", "/auth/callback" (given its query parameters), "/mail" with
// its child "settings" ("/mail/settings", shown above the mail shell), and "/compose" (given the
// navigation's extra value). "go" replaces the whole stack of pages with the target location;
// "push" stacks a page with an extra value. The redirect runs on every navigation and on every
// refresh (a change of the auth state); at most five redirects are followed in a row.

#include "app/providers/auth_state.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace zilo::app {

// The redirect of the sign-in guard for the matched path of a navigation's target:
// 1. AuthUnknown: none. 2. "/auth/callback": none. 3. not signed in and not "/sign-in":
// "/sign-in". 4. signed in and "/sign-in": "/mail". 5. none.
std::optional<QString> authRedirect(AuthState::Kind state, const QString& path);

// The pages a path shows, outermost first; empty when no route matches.
// "/mail/settings" gives {"mail", "mailSettings"}; "/" gives {"splash"}.
QStringList matchRoute(const QString& path);

// The text of the not-found page for a location.
QString notFoundText(const QString& location);

// One page on the router's stack, as QML reads it.
class RoutePage {
    Q_GADGET
    QML_VALUE_TYPE(routePage)
    // "splash", "signIn", "authCallback", "mail", "mailSettings", "compose", "notFound" or
    // "error".
    Q_PROPERTY(QString route MEMBER route CONSTANT)
    Q_PROPERTY(QString location MEMBER location CONSTANT)
    Q_PROPERTY(QString path MEMBER path CONSTANT)
    // The query parameters of the location (text to text).
    Q_PROPERTY(QVariantMap parameters MEMBER parameters CONSTANT)
    // The extra value of a push (a ComposeDraft for "/compose"), or nothing.
    Q_PROPERTY(QVariant extra MEMBER extra CONSTANT)
    // The page's text, for the not-found and the error page.
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    // A page stacked by push, or a child route, stays above the pages below it.
    Q_PROPERTY(int key MEMBER key CONSTANT)

public:
    QString route;
    QString location;
    QString path;
    QVariantMap parameters;
    QVariant extra;
    QString text;
    int key = 0;

    friend bool operator==(const RoutePage& a, const RoutePage& b) { return a.key == b.key; }
};

// The router's pages as a list model for the root view: pages that stay on the stack keep their
// rows (and so their views) when pages above them come or go.
class RoutePageModel : public QAbstractListModel {
    Q_OBJECT
    QML_NAMED_ELEMENT(RoutePageModel)
    QML_UNCREATABLE("Owned by the router")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { RouteRole = Qt::UserRole + 1, LocationRole, PathRole, ParametersRole, ExtraRole, TextRole, KeyRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(pages_.size()); }

    // Keeps the rows both lists share from the bottom, removes the rest and appends the new.
    void update(const QList<RoutePage>& pages);

signals:
    void countChanged();

private:
    QList<RoutePage> pages_;
};

class Router : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Router)
    QML_UNCREATABLE("The router is created by the provider container")
    // The location of the top page ("/mail/settings", "/auth/callback?code=...").
    Q_PROPERTY(QString location READ location NOTIFY pagesChanged)
    // The route of the top page.
    Q_PROPERTY(QString route READ route NOTIFY pagesChanged)
    // Every page on the stack, bottom first (a list of RoutePage).
    Q_PROPERTY(QVariantList pages READ pagesForQml NOTIFY pagesChanged)
    Q_PROPERTY(zilo::app::RoutePageModel* pageModel READ pageModel CONSTANT)

public:
    using Redirect = std::function<std::optional<QString>(const QString& path)>;
    static constexpr int kRedirectLimit = 5;

    // Starts at initialLocation (navigation rules apply, redirect included).
    explicit Router(Redirect redirect, QString initialLocation = QStringLiteral("/"), QObject* parent = nullptr);

    // Replaces the stack with the pages of location.
    Q_INVOKABLE void go(const QString& location);
    // Stacks the pages of location on top, carrying extra.
    Q_INVOKABLE void push(const QString& location, const QVariant& extra = QVariant());
    // Drops the top pushed page; false when there is nothing to go back to.
    Q_INVOKABLE bool pop();
    // Runs the redirect again for the current location (the refresh signal).
    Q_INVOKABLE void refresh();

    QString location() const;
    QString route() const;
    const QList<RoutePage>& pages() const { return pages_; }
    QVariantList pagesForQml() const;
    RoutePageModel* pageModel() { return &model_; }
    // How many navigations the redirect changed since the router was made (for tests).
    int redirectCount() const { return redirects_; }

signals:
    void pagesChanged();

private:
    // One navigation: the stack to keep under the new pages, the location and its extra value.
    void navigate(QList<RoutePage> base, QString location, QVariant extra);
    QList<RoutePage> pagesFor(const QString& location, const QVariant& extra, const QString& errorText);

    Redirect redirect_;
    QList<RoutePage> pages_;
    RoutePageModel model_;
    // Where each push started, so that pop returns to the stack below.
    QList<qsizetype> pushMarks_;
    int nextKey_ = 1;
    int redirects_ = 0;
};

}  // namespace zilo::app
