/*
 * Turns mail summaries into rows for a QML list, and holds the search, tab and label logic around
 * that list. MessageListModel shows one source at a time, either a folder's controller or an async
 * search result. Every new set of rows goes through setRows, which compares it with the current
 * one and announces the smallest change it can find, so the view keeps its delegates and scroll
 * position. MessageListLogic keeps no query of its own: it reads and writes the shared mailbox
 * state and turns that state's signals into its own.
 */
#include "features/mail/message_list.h"

#include "app/providers/async_value.h"
#include "app/providers/provider_container.h"

#include <QHash>
#include <QLocale>
#include <QSet>
#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace zilo::features {

QString tabName(ListTab tab) {
    switch (tab) {
    case ListTab::All: return u"all"_s;
    case ListTab::Unread: return u"unread"_s;
    case ListTab::Mentions: return u"mentions"_s;
    case ListTab::Attachments: return u"attachments"_s;
    }
    return {};
}

// Inverse of tabName, found by trying each tab in the written-out list. A tab missing from that
// list cannot be chosen by name; an unknown name gives nullopt.
std::optional<ListTab> tabFromName(const QString& name) {
    for (ListTab tab : {ListTab::All, ListTab::Unread, ListTab::Mentions, ListTab::Attachments}) {
        if (tabName(tab) == name) return tab;
    }
    return std::nullopt;
}

// The numbers carry no digit grouping, so 50 of 1200 reads "1–50 of 1200". An empty list has no
// label, since "1–0" would make no sense.
QString listRangeLabel(qint64 count, qint64 total) {
    if (count == 0) return {};
    return u"1\u2013"_s + QString::number(count) + u" of "_s + QString::number(total);
}

QString resultsLabel(std::optional<qint64> count) {
    if (!count) return {};
    if (*count == 1) return u"1 result"_s;
    return QString::number(*count) + u" results"_s;
}

// Unread and Attachments each clear the other's flag, so currentTab can read the tab back from the
// query. Both also fix the folder: a query without one is narrowed to folderPath. All keeps a text
// or starred search and only drops the two filters; with neither, it returns an empty query, which
// means plain folder browsing. Mentions leaves the query as it was.
app::SearchQuery applyTab(const app::SearchQuery& query, ListTab tab, const QString& folderPath) {
    // An empty folder text counts as set: the query then searches without a folder.
    const QString folder = query.folder.value_or(folderPath);
    switch (tab) {
    case ListTab::All:
        if (!query.text.isEmpty() || query.starredOnly) {
            return query.copyWith({.unreadOnly = false, .hasAttachment = false});
        }
        return app::SearchQuery{};
    case ListTab::Unread: return query.copyWith({.folder = folder, .unreadOnly = true, .hasAttachment = false});
    case ListTab::Mentions: return query;
    case ListTab::Attachments: return query.copyWith({.folder = folder, .unreadOnly = false, .hasAttachment = true});
    }
    return query;
}

// The tab is derived from the query's flags, not stored. An attachment filter wins over an unread
// one, and Mentions is never reported because applyTab leaves no trace of it in the query.
ListTab currentTab(const app::SearchQuery& query) {
    if (query.hasAttachment) return ListTab::Attachments;
    if (query.unreadOnly) return ListTab::Unread;
    return ListTab::All;
}

// Seen from Wednesday 12 March 2025, 6 March is 6 days back and reads "Thu", 5 March is 7 days
// back and reads "Mar 5", and 30 December reads "12/30/2024". The week is tested before the year,
// so a message from late December still shows its weekday in the first days of January.
QString relativeDate(const QDateTime& date, const QDateTime& now) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date();
    const QDate today = now.toLocalTime().date();
    if (day == today) return local.toString(u"HH:mm"_s);
    // Whole calendar days, so that a day of 23 or 25 hours (a clock change) still counts as one.
    const qint64 d = day.daysTo(today);
    if (d == 1) return u"Yesterday"_s;
    if (d < 7) return us.toString(day, u"ddd"_s);
    if (day.year() == today.year()) return us.toString(day, u"MMM d"_s);
    return us.toString(day, u"M/d/yyyy"_s);
}

// ---- MessageListModel ----

MessageListModel::MessageListModel(QObject* parent)
    : QAbstractListModel(parent), clock_([] { return QDateTime::currentDateTime(); }) {
    // Single shot, because the time to the next midnight is worked out afresh after each firing; a
    // fixed 24-hour interval would drift on days with a clock change.
    midnight_.setSingleShot(true);
    // "Today" becomes "Yesterday" at midnight: the date texts are worked out again then.
    connect(&midnight_, &QTimer::timeout, this, [this] {
        if (!rows_.isEmpty()) emit dataChanged(index(0), index(int(rows_.size()) - 1), {DateTextRole});
        scheduleMidnight();
    });
    scheduleMidnight();
}

// Aims half a second past midnight, so that the clock already shows the new day when the texts are
// worked out. The wait is at least one second: at 23:59:59.800 the sum is 700 ms and becomes 1000.
// Calling it again restarts the same timer.
void MessageListModel::scheduleMidnight() {
    const QDateTime now = clock_();
    const QDateTime next(now.date().addDays(1), QTime(0, 0));
    midnight_.start(std::chrono::milliseconds(std::max<qint64>(1000, now.msecsTo(next) + 500)));
}

// The clock must be callable, since scheduleMidnight calls it at once; the wait is worked out
// again because the new clock may stand at another time of day.
void MessageListModel::setClock(std::function<QDateTime()> clock) {
    clock_ = std::move(clock);
    scheduleMidnight();
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {{UidRole, "uid"},
            {FolderRole, "folder"},
            {SenderRole, "sender"},
            {SenderAddressRole, "senderAddress"},
            {InitialsRole, "initials"},
            {SubjectRole, "subject"},
            {PreviewRole, "preview"},
            {DateTextRole, "dateText"},
            {SeenRole, "seen"},
            {FlaggedRole, "flagged"},
            {AnsweredRole, "answered"},
            {HasAttachmentRole, "hasAttachment"},
            {AccessibleLabelRole, "accessibleLabel"}};
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // Rows are dereferenced without a null check below, so rows_ must never hold a null entry, not
    // even halfway through an update.
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const domain::MessageSummary& s = *rows_[index.row()];
    switch (role) {
    case UidRole: return s.uid;
    case FolderRole: return s.folder;
    case SenderRole: return s.primaryFrom().display();
    case SenderAddressRole: return s.primaryFrom().address;
    case InitialsRole: return s.primaryFrom().initials();
    case SubjectRole: return s.displaySubject();
    case PreviewRole: return s.preview;
    case DateTextRole: return relativeDate(s.date, clock_());
    case SeenRole: return s.seen;
    case FlaggedRole: return s.flagged;
    case AnsweredRole: return s.answered;
    case HasAttachmentRole: return s.hasAttachment;
    case AccessibleLabelRole: {
        QString label = s.primaryFrom().display() + u", "_s + s.displaySubject() + u", "_s +
                        (s.seen ? u"read"_s : u"unread"_s);
        if (s.hasAttachment) label += u", has attachment"_s;
        return label;
    }
    }
    return {};
}

// Controller and results exclude each other, and share sourceConnection_, so the old source can no
// longer push rows once the new one is set. The early return also requires that no results are
// shown: passing a null controller while results are up still has to clear them. Both change
// signals come after the rows are in place.
void MessageListModel::setController(app::MessageListController* controller) {
    if (controller == controller_ && !results_) return;
    QObject::disconnect(sourceConnection_);
    const bool hadResults = results_;
    results_ = nullptr;
    controller_ = controller;
    if (controller_) {
        sourceConnection_ = connect(controller_, &app::MessageListController::stateChanged, this,
                                    [this] { setRows(controller_->rows()); });
    }
    setRows(controller_ ? controller_->rows() : QList<app::SummaryRow>());
    emit controllerChanged();
    if (hadResults) emit resultsChanged();
}

// Without results, store or a value yet, there are no rows. Otherwise the keys are resolved
// through the store, so the rows carry its current summaries and leave out what it hides.
QList<app::SummaryRow> MessageListModel::resultRows() const {
    if (!results_ || !store_) return {};
    if (const auto* keys = results_->value<QList<app::MessageKey>>()) return store_->visibleRows(*keys);
    return {};
}

void MessageListModel::showResults() {
    // While a search runs again the previous rows stay until its answer.
    if (results_ && results_->status() != app::LoadState::Ready) return;
    setRows(resultRows());
}

void MessageListModel::setResults(app::AsyncValue* results) {
    if (results == results_ && !controller_) return;
    QObject::disconnect(sourceConnection_);
    const bool hadController = controller_;
    controller_ = nullptr;
    results_ = results;
    if (results_) sourceConnection_ = connect(results_, &app::AsyncValue::changed, this, &MessageListModel::showResults);
    // Uses resultRows directly rather than showResults, which would return early while the new
    // search is loading and leave the previous source's rows standing.
    setRows(resultRows());
    emit resultsChanged();
    if (hadController) emit controllerChanged();
}

void MessageListModel::setStore(app::MessageStore* store) {
    if (store == store_) return;
    QObject::disconnect(storeConnection_);
    store_ = store;
    // A change to a message anywhere (its row in a folder, the reader) shows in the results too.
    if (store_) {
        storeConnection_ = connect(store_, &app::MessageStore::rowsChanged, this, [this] {
            if (results_) showResults();
        });
    }
    // Results may have been set before the store, when their keys could not be resolved; this
    // fills the list in that case.
    if (results_) showResults();
    emit storeChanged();
}

// Trims the rows common to both ends and handles only the middle. From A B C D to X A B D, the
// suffix is D and the middles are A B C and X A B; applyOrderedChange then removes C and inserts
// X, while A and B stay.
void MessageListModel::setRows(const QList<app::SummaryRow>& next) {
    const QList<app::SummaryRow> previous = rows_;
    const qsizetype n = previous.size();
    const qsizetype m = next.size();
    auto sameMessage = [](const app::SummaryRow& a, const app::SummaryRow& b) {
        return a == b || (a->uid == b->uid && a->folder == b->folder);
    };
    // Rows kept at the start and at the end, by message; what lies between was replaced.
    qsizetype prefix = 0;
    while (prefix < n && prefix < m && sameMessage(previous[prefix], next[prefix])) ++prefix;
    qsizetype suffix = 0;
    // The bounds keep a row from being counted in both prefix and suffix. From A B A to A, the
    // prefix already takes the only new row; without the bound the suffix would match it again and
    // inserted would become -1.
    while (suffix < n - prefix && suffix < m - prefix &&
           sameMessage(previous[n - 1 - suffix], next[m - 1 - suffix])) {
        ++suffix;
    }
    const qsizetype removed = n - prefix - suffix;
    const qsizetype inserted = m - prefix - suffix;

    // Kept rows whose summary is a new one (a star, a read mark) are announced as changed, in
    // runs, once the rows are in place.
    auto changedRuns = [&](qsizetype from, qsizetype to, qsizetype shift) {
        QList<QPair<int, int>> runs;
        for (qsizetype i = from; i < to; ++i) {
            if (previous[i] == next[i + shift]) continue;
            const int row = int(i + shift);
            if (!runs.isEmpty() && runs.last().second == row - 1) {
                runs.last().second = row;
            } else {
                runs.append({row, row});
            }
        }
        return runs;
    };
    QList<QPair<int, int>> changed = changedRuns(0, prefix, 0);
    // A row of the kept tail moves by the change in length: going from 5 rows to 7, old row 4 is
    // new row 6. The runs hold new row numbers, so they may only be announced after the structural
    // changes.
    changed += changedRuns(n - suffix, n, m - n);

    // This must be tried first, and relies on a false return meaning that nothing was changed or
    // announced; the branches below start from the untouched rows_.
    if (removed > 0 && inserted > 0 && applyOrderedChange(previous, next, prefix, n - suffix, m - suffix)) {
        // Rows taken out and rows put in between rows that stay (new mail at the top and a
        // message gone further down): announced one run at a time.
    } else if (removed > 0 && inserted > 0 && removed == inserted) {
        // Same number of rows replaced in place (a refresh that brought other messages): one
        // change for the whole block keeps the delegates.
        rows_ = next;
        changed.append({int(prefix), int(prefix + inserted - 1)});
    } else {
        if (removed > 0) {
            beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
            // Between the two steps the list is just the kept head and tail, so that rowCount
            // agrees with the removal announced before the insertion begins.
            rows_ = previous.mid(0, prefix) + previous.mid(n - suffix);
            endRemoveRows();
        }
        if (inserted > 0) {
            beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
            rows_ = next;
            endInsertRows();
        }
        // Also needed when nothing was inserted: the kept rows still hold their old summaries
        // until here.
        rows_ = next;
    }
    for (const auto& [first, last] : std::as_const(changed)) emit dataChanged(index(first), index(last));
    if (n != m) emit countChanged();
}

// Handles the middle ranges [from, previousEnd) and [from, nextEnd) when some messages stay in the
// same order. All checks come before the first model signal, so false leaves the model as it was
// and the caller can choose another way.
bool MessageListModel::applyOrderedChange(const QList<app::SummaryRow>& previous, const QList<app::SummaryRow>& next,
                                          qsizetype from, qsizetype previousEnd, qsizetype nextEnd) {
    auto keyOf = [](const app::SummaryRow& row) { return app::MessageKey{row->folder, row->uid}; };
    QHash<app::MessageKey, app::SummaryRow> before;
    for (qsizetype i = from; i < previousEnd; ++i) before.insert(keyOf(previous[i]), previous[i]);
    QSet<app::MessageKey> after;
    for (qsizetype j = from; j < nextEnd; ++j) after.insert(keyOf(next[j]));
    // The hash and the set collapse equal keys, so a smaller size means that a message occurs
    // twice; rows could then not be matched by key.
    if (before.size() != previousEnd - from || after.size() != nextEnd - from) return false;

    // The rows that stay must keep their order; a move is left to the caller's replacement.
    bool anyKept = false;
    // Walks both ranges together, skipping rows that only one side has, and compares the next kept
    // row of each. For A B turned into B A, nothing is skipped, A meets B and the change is
    // refused.
    for (qsizetype i = from, j = from;;) {
        while (i < previousEnd && !after.contains(keyOf(previous[i]))) ++i;
        while (j < nextEnd && !before.contains(keyOf(next[j]))) ++j;
        if (i == previousEnd || j == nextEnd) {
            if (i != previousEnd || j != nextEnd) return false;
            break;
        }
        if (!(keyOf(previous[i]) == keyOf(next[j]))) return false;
        anyKept = true;
        ++i;
        ++j;
    }
    if (!anyKept) return false;

    // Removals from the last run to the first, so that earlier indexes hold.
    QList<app::SummaryRow> current = previous;
    for (qsizetype k = previousEnd - 1; k >= from; --k) {
        if (after.contains(keyOf(current[k]))) continue;
        const qsizetype last = k;
        while (k - 1 >= from && !after.contains(keyOf(current[k - 1]))) --k;
        beginRemoveRows({}, int(k), int(last));
        current.remove(k, last - k + 1);
        // The working copy is handed over between the begin and end calls of each run, because
        // views may read the model as soon as the end call signals.
        rows_ = current;
        endRemoveRows();
    }
    // Insertions from the first run to the last: before each, the rows up to it are the new ones.
    for (qsizetype j = from; j < nextEnd;) {
        if (before.contains(keyOf(next[j]))) {
            ++j;
            continue;
        }
        const qsizetype first = j;
        while (j < nextEnd && !before.contains(keyOf(next[j]))) ++j;
        beginInsertRows({}, int(first), int(j - 1));
        // Opens the gap with null rows and fills it before rows_ takes the copy, so data() cannot
        // meet a null one.
        current.insert(first, j - first, nullptr);
        for (qsizetype k = first; k < j; ++k) current[k] = next[k];
        rows_ = current;
        endInsertRows();
    }
    // Until now kept rows had their old summaries. This brings in the new ones, also outside the
    // middle range; those are announced by setRows, the ones inside by the loop below.
    rows_ = next;
    // Rows that stayed with a new summary (a star, a read mark) change in place.
    for (qsizetype j = from; j < nextEnd; ++j) {
        const auto it = before.constFind(keyOf(next[j]));
        if (it != before.cend() && *it != next[j]) emit dataChanged(index(int(j)), index(int(j)));
    }
    return true;
}

// ---- MessageListLogic ----

MessageListLogic::MessageListLogic(Deps deps, QObject* parent) : QObject(parent), mailbox_(deps.mailbox), deps_(deps) {
    connect(deps.mailbox, &app::MailboxState::searchQueryChanged, this, &MessageListLogic::queryChanged);
    connect(deps.mailbox, &app::MailboxState::searchQueryChanged, this, &MessageListLogic::titleChanged);
    connect(deps.mailbox, &app::MailboxState::selectedFolderChanged, this, &MessageListLogic::titleChanged);
    connect(deps.folders, &app::AsyncValue::changed, this, &MessageListLogic::titleChanged);
    connect(deps.mailbox, &app::MailboxState::openMessageChanged, this, &MessageListLogic::openMessageChanged);
    connect(deps.mailbox, &app::MailboxState::searchQueryChanged, this, &MessageListLogic::watchResults);
    // The label counts visible rows in the store, so it can change while the search result itself
    // stays the same.
    connect(deps.store, &app::MessageStore::rowsChanged, this, &MessageListLogic::resultsLabelChanged);
    connect(deps.store, &app::MessageStore::removed, this, &MessageListLogic::resultsLabelChanged);
    watchResults();
}

// Moves the single results connection to the current query's value, and has to run on each query
// change, or the label would keep following the earlier search. The label is announced even
// without a search, so that it empties.
void MessageListLogic::watchResults() {
    QObject::disconnect(resultsConnection_);
    // The results of an empty query are not asked for (nor kept) just to be watched.
    if (mailbox_ && !mailbox_->searchQuery().isEmpty()) {
        resultsConnection_ = connect(results(), &app::AsyncValue::changed, this, &MessageListLogic::resultsLabelChanged);
    }
    emit resultsLabelChanged();
}

MessageListLogic* MessageListLogic::create(QQmlEngine* engine, QJSEngine*) {
    auto* c = app::ProviderContainer::create(engine, nullptr);
    // The dependencies are passed by position, so their order must match the fields of Deps.
    return new MessageListLogic({c->mailbox(), c->data(), c->messageStore(), c->mailActions(), c->folders()});
}

QString MessageListLogic::currentTabName() const {
    return mailbox_ ? tabName(currentTab(mailbox_->searchQuery())) : tabName(ListTab::All);
}

bool MessageListLogic::searching() const { return mailbox_ && !mailbox_->searchQuery().isEmpty(); }

app::AsyncValue* MessageListLogic::results() const {
    return mailbox_ ? deps_.data->searchResults(mailbox_->searchQuery()) : nullptr;
}

// A starred search without text takes the title first; a search with text keeps the folder's
// title. The inbox yields an empty title, as does a folder list that has not loaded or lacks the
// selected path.
QString MessageListLogic::title() const {
    if (!mailbox_) return {};
    const app::SearchQuery& query = mailbox_->searchQuery();
    if (query.starredOnly && query.text.isEmpty()) return u"Starred"_s;
    if (const auto* folders = deps_.folders->value<QList<domain::MailFolder>>()) {
        for (const auto& folder : *folders) {
            if (folder.path == mailbox_->selectedFolder()) {
                return folder.role == u"inbox"_s ? QString() : folder.label();
            }
        }
    }
    return {};
}

QString MessageListLogic::openFolder() const {
    return mailbox_ && mailbox_->openMessage() ? mailbox_->openMessage()->folder : QString();
}

qint64 MessageListLogic::openUid() const {
    return mailbox_ && mailbox_->openMessage() ? mailbox_->openMessage()->uid : 0;
}

// Unknown names are ignored. The tab is not stored here: the new query goes to the mailbox, whose
// change signal then drives the title, the label and the watched results.
void MessageListLogic::chooseTab(const QString& name) {
    const auto tab = tabFromName(name);
    if (!mailbox_ || !tab) return;
    mailbox_->setSearchQuery(applyTab(mailbox_->searchQuery(), *tab, mailbox_->selectedFolder()));
}

// Empty without a query and until the results are ready. With 12 keys of which the store hides 2,
// it reads "10 results"; a ready result that holds no key list counts as 0.
QString MessageListLogic::currentResultsLabel() const {
    if (!mailbox_) return {};
    const app::SearchQuery& query = mailbox_->searchQuery();
    if (query.isEmpty()) return {};
    const app::AsyncValue* value = deps_.data->searchResults(query);
    if (value->status() != app::LoadState::Ready) return resultsLabel(std::nullopt);
    const auto* keys = value->value<QList<app::MessageKey>>();
    // Results being moved or deleted no longer count.
    return resultsLabel(keys ? deps_.store->visibleRows(*keys).size() : 0);
}

// Opening a message also ends any compose draft. The caller passes the seen state, and only an
// unseen message is marked, which avoids a needless action for one already read.
void MessageListLogic::openMessage(const QString& folder, qint64 uid, bool seen) {
    if (!mailbox_) return;
    mailbox_->setComposeDraft(std::nullopt);
    mailbox_->setOpenMessage(app::MessageRef{folder, uid, false});
    if (!seen) deps_.actions->setSeen(app::MessageKey{folder, uid}, true);
}

void MessageListLogic::retrySearch() {
    if (mailbox_) deps_.data->discardSearchResults(mailbox_->searchQuery());
}

}  // namespace zilo::features
