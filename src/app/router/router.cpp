/*
 * Turns location strings into a stack of pages, after letting the redirect change the target.
 * Construction, go, push and refresh all end in navigate, which settles the location, builds its
 * pages, stores the stack, updates the model and then signals; pop only shortens the stack. From
 * construction on the stack holds at least one page. The push marks are sizes of the current
 * stack, so they must be cleared whenever it is replaced.
 */
#include "app/router/router.h"

#include "core/platform/startup_steps.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace zilo::app {

std::optional<QString> authRedirect(AuthState::Kind state, const QString& path) {
    // While the state is unknown the page stays where it is; a later refresh asks again once the
    // state has changed.
    if (state == AuthState::Kind::Unknown) return std::nullopt;
    // Let through in either state, since a redirect would replace the location and drop its query
    // parameters.
    if (path == QLatin1String("/auth/callback")) return std::nullopt;
    const bool signedIn = state == AuthState::Kind::SignedIn;
    if (!signedIn && path != QLatin1String("/sign-in")) return QStringLiteral("/sign-in");
    if (signedIn && path == QLatin1String("/sign-in")) return QStringLiteral("/mail");
    return std::nullopt;
}

// Matches whole paths, case included. The length check keeps "/" itself from being chopped to
// nothing, while "/mail/settings/" loses its last slash and gives the mail page with its settings
// child.
QStringList matchRoute(const QString& path) {
    // A trailing slash names the same page ("/mail/" is "/mail"), as browsers and links write it.
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    if (p == QLatin1String("/")) return {QStringLiteral("splash")};
    if (p == QLatin1String("/sign-in")) return {QStringLiteral("signIn")};
    if (p == QLatin1String("/auth/callback")) return {QStringLiteral("authCallback")};
    if (p == QLatin1String("/mail")) return {QStringLiteral("mail")};
    if (p == QLatin1String("/mail/settings")) return {QStringLiteral("mail"), QStringLiteral("mailSettings")};
    if (p == QLatin1String("/compose")) return {QStringLiteral("compose")};
    return {};
}

QString notFoundText(const QString& location) { return QStringLiteral("Page not found: ") + location; }

namespace {

// The path part of a location, as the routes match it.
QString pathOf(const QString& location) {
    const QUrl url(location, QUrl::TolerantMode);
    const QString path = url.path(QUrl::FullyDecoded);
    // A location with no path, such as "?a=1", counts as "/" and so shows the splash page.
    return path.isEmpty() ? QStringLiteral("/") : path;
}

QVariantMap parametersOf(const QString& location) {
    QVariantMap map;
    const QUrl url(location, QUrl::TolerantMode);
    const QUrlQuery query(url);
    // A repeated key keeps its last value: "a=1&a=2" gives a = "2".
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) map.insert(key, value);
    return map;
}

}  // namespace

int RoutePageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(pages_.size()); }

QVariant RoutePageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= pages_.size()) return {};
    const RoutePage& p = pages_.at(index.row());
    switch (role) {
    case RouteRole: return p.route;
    case LocationRole: return p.location;
    case PathRole: return p.path;
    case ParametersRole: return p.parameters;
    case ExtraRole: return p.extra;
    case TextRole: return p.text;
    case KeyRole: return p.key;
    }
    return {};
}

QHash<int, QByteArray> RoutePageModel::roleNames() const {
    return {{RouteRole, "route"}, {LocationRole, "location"}, {PathRole, "path"}, {ParametersRole, "parameters"},
            {ExtraRole, "extra"}, {TextRole, "text"}, {KeyRole, "key"}};
}

// Pages are compared by key alone, so a page's content must not change under the same key or its
// row would stay stale. Going from keys 1, 2, 3 to 1, 4 shares one row, removes rows 1 to 2 and
// inserts row 1. The list must change between the begin and end calls, as the attached views rely
// on that order.
void RoutePageModel::update(const QList<RoutePage>& pages) {
    qsizetype shared = 0;
    while (shared < pages_.size() && shared < pages.size() && pages_[shared].key == pages[shared].key) ++shared;
    const int before = count();
    if (shared < pages_.size()) {
        beginRemoveRows(QModelIndex(), int(shared), int(pages_.size() - 1));
        pages_.resize(shared);
        endRemoveRows();
    }
    if (shared < pages.size()) {
        beginInsertRows(QModelIndex(), int(shared), int(pages.size() - 1));
        pages_.append(pages.mid(shared));
        endInsertRows();
    }
    // Replacing one page by another leaves the count equal, so only the row signals tell of it.
    if (count() != before) emit countChanged();
}

Router::Router(Redirect redirect, QString initialLocation, QObject* parent)
    : QObject(parent), redirect_(std::move(redirect)) {
    // The redirect is already called here, so whatever it reads must be ready before the router is
    // made.
    navigate({}, std::move(initialLocation), QVariant());
}

QString Router::location() const { return pages_.isEmpty() ? QString() : pages_.last().location; }
QString Router::route() const { return pages_.isEmpty() ? QString() : pages_.last().route; }

QVariantList Router::pagesForQml() const {
    QVariantList list;
    for (const auto& page : pages_) list.append(QVariant::fromValue(page));
    return list;
}

// Navigations on the debug output (off unless enabled with QT_LOGGING_RULES="zilo.router.debug=true").
// Only the path is written: the query of "/auth/callback" carries a sign-in code.
Q_LOGGING_CATEGORY(lcRouter, "zilo.router", QtWarningMsg)

void Router::go(const QString& location) {
    pushMarks_.clear();
    navigate({}, location, QVariant());
}

void Router::push(const QString& location, const QVariant& extra) {
    // The mark is the stack size before the push. Pushing "/mail/settings" onto one page makes
    // three, and pop cuts back to one, dropping parent and child together. If the push is
    // redirected to "/sign-in" instead, the size is still one and no mark is kept.
    const auto mark = pages_.size();
    navigate(pages_, location, extra);
    // A redirected push replaces the stack; only a push that landed keeps its way back.
    if (pages_.size() > mark) pushMarks_.append(mark);
}

bool Router::pop() {
    // Pages opened by go have no mark, so a settings page reached that way cannot be popped.
    if (pushMarks_.isEmpty()) return false;
    pages_.resize(pushMarks_.takeLast());
    model_.update(pages_);
    qCDebug(lcRouter).noquote() << "location" << pages_.last().path;
    emit pagesChanged();
    return true;
}

void Router::refresh() {
    if (pages_.isEmpty()) return;
    // A copy, because navigate replaces the list this page lives in.
    const RoutePage top = pages_.last();
    if (top.route == QLatin1String("error")) return;
    // With no redirect the stack is left alone, so a refresh does not close pushed pages or remake
    // their views.
    if (!redirect_ || !redirect_(top.path)) return;
    pushMarks_.clear();
    navigate({}, top.location, top.extra);
}

void Router::navigate(QList<RoutePage> base, QString location, QVariant extra) {
    QString errorText;
    QStringList chain{location};
    for (int hops = 0; redirect_; ++hops) {
        const auto target = redirect_(pathOf(location));
        // A target equal to the current path means the navigation has arrived. Breaking here also
        // keeps the query, which the bare target would lose.
        if (!target || *target == pathOf(location)) break;
        // Hops 0 to 4 follow five redirects; a sixth target, at hop 5, ends in the error page and
        // is not added to the chain.
        if (hops == kRedirectLimit) {
            // The redirect keeps sending the navigation on: stop and say so instead of looping.
            errorText = QStringLiteral("Too many redirects: ") + chain.join(QStringLiteral(" -> "));
            qWarning().noquote() << "router:" << errorText;
            break;
        }
        ++redirects_;
        location = *target;
        chain.append(location);
        // A redirected push must not leave the earlier pages under its new target, so the base
        // goes together with the marks.
        base.clear();
        pushMarks_.clear();
    }
    base.append(pagesFor(location, extra, errorText));
    pages_ = std::move(base);
    // The model is brought up to date before pagesChanged, so handlers find the list and the model
    // in step.
    model_.update(pages_);
    if (pages_.last().route == QLatin1String("mail")) platform::startupStep("mailbox page made");
    qCDebug(lcRouter).noquote() << "location" << pathOf(location);
    emit pagesChanged();
}

// Gives at least one page in every case, which lets navigate and pop read the last page unchecked.
// Each page takes a new key, so going to the current location again still makes new rows.
QList<RoutePage> Router::pagesFor(const QString& location, const QVariant& extra, const QString& errorText) {
    RoutePage page;
    page.location = location;
    page.path = pathOf(location);
    page.parameters = parametersOf(location);
    page.extra = extra;
    if (!errorText.isEmpty()) {
        page.route = QStringLiteral("error");
        page.text = errorText;
        page.key = nextKey_++;
        return {page};
    }
    const QStringList routes = matchRoute(page.path);
    if (routes.isEmpty()) {
        page.route = QStringLiteral("notFound");
        page.text = notFoundText(location);
        page.key = nextKey_++;
        return {page};
    }
    QList<RoutePage> result;
    for (const QString& route : routes) {
        RoutePage p = page;
        p.route = route;
        p.key = nextKey_++;
        // The parent of a child route shows without the child's parameters and extra.
        if (route != routes.last()) {
            // For "/mail/settings" the lower page gets "/mail" as its location and the child keeps
            // the full one. The next line can reuse it as the path because it has no query.
            p.location = route == QLatin1String("mail") ? QStringLiteral("/mail") : p.location;
            p.path = p.location;
            p.parameters.clear();
            p.extra = QVariant();
        }
        result.append(p);
    }
    return result;
}

}  // namespace zilo::app
