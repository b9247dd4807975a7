// The list pane's rules (row dates, range labels, tabs) and the sidebar's folder order and
// entries, as plain functions; and the row model's change announcements: a page append, a star
// and a removal are precise inserts, changes and removes, never a reset.

#include "app/providers/message_list_state.h"
#include "features/mail/folder_sidebar.h"
#include "features/mail/message_list.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::features;
using namespace Qt::StringLiterals;

namespace {

// Checks the list pane in two ways: plain functions are called with fixed inputs, and a real
// MessageListModel is given whole lists through setRows while its signals are recorded. The
// helpers build folders and summary rows with just the fields the tests need. Rows are shared by
// pointer, so a list can keep the same row object from one setRows call to the next, or carry a
// new object for the same uid. The model tests rely on that difference to tell a kept row from a
// changed one.
domain::MailFolder folder(const QString& path, const QString& role, qint64 total = 0, qint64 unread = 0,
                          bool selectable = true) {
    domain::MailFolder f;
    f.name = path;
    f.path = path;
    f.role = role;
    f.total = total;
    f.unread = unread;
    f.selectable = selectable;
    return f;
}

// Gives uids from up to from + count - 1 in rising order. rows(1, 50) therefore puts uid 1 at
// index 0 and uid 50 at index 49, an offset of one that the row checks below depend on.
QList<SummaryRow> rows(int from, int count) {
    QList<SummaryRow> list;
    for (int uid = from; uid < from + count; ++uid) {
        domain::MessageSummary s;
        s.uid = uid;
        s.folder = u"INBOX"_s;
        s.subject = u"m%1"_s.arg(uid);
        list << makeRow(s);
    }
    return list;
}

}  // namespace

class MessageListRulesTest : public QObject {
    Q_OBJECT

private slots:
    void relativeDate_data() {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        // The test slot builds this same moment again for its call, so both places must change
        // together; the weekday names expected below follow from it.
        const QDateTime now(QDate(2026, 5, 20), QTime(15, 30));  // a Wednesday
        QTest::newRow("today") << QDateTime(QDate(2026, 5, 20), QTime(9, 5)) << u"09:05"_s;
        QTest::newRow("today, afternoon") << QDateTime(QDate(2026, 5, 20), QTime(14, 5)) << u"14:05"_s;
        // Days are counted by the calendar, not in blocks of 24 hours: 23:59 is less than 16 hours
        // before 15:30, but it is on the previous date.
        QTest::newRow("yesterday, late") << QDateTime(QDate(2026, 5, 19), QTime(23, 59)) << u"Yesterday"_s;
        QTest::newRow("three days ago") << QDateTime(QDate(2026, 5, 17), QTime(8, 0)) << u"Sun"_s;
        QTest::newRow("six days ago") << QDateTime(QDate(2026, 5, 14), QTime(8, 0)) << u"Thu"_s;
        // Seven days back is again a Wednesday, and a weekday name would be ambiguous with today,
        // so the month and day take over from here.
        QTest::newRow("seven days ago") << QDateTime(QDate(2026, 5, 13), QTime(8, 0)) << u"May 13"_s;
        QTest::newRow("forty days ago") << QDateTime(QDate(2026, 4, 10), QTime(8, 0)) << u"Apr 10"_s;
        QTest::newRow("last year") << QDateTime(QDate(2025, 3, 7), QTime(8, 0)) << u"3/7/2025"_s;
        // Dates ahead of now get the weekday however far off they are; the next row is 41 days
        // ahead and still reads Tue.
        QTest::newRow("tomorrow") << QDateTime(QDate(2026, 5, 21), QTime(8, 0)) << u"Thu"_s;
        QTest::newRow("next month") << QDateTime(QDate(2026, 6, 30), QTime(8, 0)) << u"Tue"_s;
    }
    void relativeDate() {
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        QCOMPARE(features::relativeDate(date, QDateTime(QDate(2026, 5, 20), QTime(15, 30))), expected);
    }

    void rangeLabels() {
        // With no rows loaded the label is empty, even though the total is 212.
        QCOMPARE(listRangeLabel(0, 212), QString());
        QCOMPARE(listRangeLabel(50, 212), u"1\u201350 of 212"_s);
        QCOMPARE(listRangeLabel(49, 211), u"1\u201349 of 211"_s);
        // No value means there is no count to show and gives an empty label, while a count of zero
        // is a result and is spelled out.
        QCOMPARE(resultsLabel(std::nullopt), QString());
        QCOMPARE(resultsLabel(0), u"0 results"_s);
        QCOMPARE(resultsLabel(1), u"1 result"_s);
        QCOMPARE(resultsLabel(12), u"12 results"_s);
    }

    void tabs_data() {
        QTest::addColumn<SearchQuery>("query");
        QTest::addColumn<QString>("tab");
        QTest::addColumn<SearchQuery>("expected");
        QTest::addColumn<QString>("currentAfter");
        const SearchQuery empty;
        // The query has no folder, so the filter takes the one passed as the last argument of
        // applyTab, here Work.
        QTest::newRow("unread in Work") << empty << u"unread"_s
                                        << SearchQuery{.folder = u"Work"_s, .unreadOnly = true} << u"unread"_s;
        // Once the filter is gone, neither text nor star is left to search for, so the folder is
        // dropped too and the query equals a default one.
        QTest::newRow("then all: the plain folder")
            << SearchQuery{.folder = u"Work"_s, .unreadOnly = true} << u"all"_s << empty << u"all"_s;
        QTest::newRow("all keeps a text search")
            << SearchQuery{.text = u"inv"_s, .unreadOnly = true, .hasAttachment = false} << u"all"_s
            << SearchQuery{.text = u"inv"_s} << u"all"_s;
        // Starred is a search of its own, not a tab filter, so it survives together with its
        // folder, and only the attachment filter goes.
        QTest::newRow("all keeps starred")
            << SearchQuery{.folder = u"all"_s, .starredOnly = true, .hasAttachment = true} << u"all"_s
            << SearchQuery{.folder = u"all"_s, .starredOnly = true} << u"all"_s;
        // The tab filters exclude one another: choosing attachments clears unreadOnly, while the
        // text and the folder "all" stay.
        QTest::newRow("attachments keep a set folder")
            << SearchQuery{.text = u"x"_s, .folder = u"all"_s, .unreadOnly = true} << u"attachments"_s
            << SearchQuery{.text = u"x"_s, .folder = u"all"_s, .hasAttachment = true} << u"attachments"_s;
        QTest::newRow("an empty folder counts as set")
            << SearchQuery{.folder = u""_s, .starredOnly = true} << u"unread"_s
            << SearchQuery{.folder = u""_s, .unreadOnly = true, .starredOnly = true} << u"unread"_s;
        // The current tab is worked out from the query alone. Mentions leaves no trace in it, so
        // the tab afterwards reads as "all".
        QTest::newRow("mentions changes nothing")
            << SearchQuery{.text = u"a"_s} << u"mentions"_s << SearchQuery{.text = u"a"_s} << u"all"_s;
    }
    void tabs() {
        QFETCH(SearchQuery, query);
        QFETCH(QString, tab);
        QFETCH(SearchQuery, expected);
        QFETCH(QString, currentAfter);
        // The result of tabFromName is dereferenced without a check, so the table may use only tab
        // names that it knows.
        const SearchQuery result = applyTab(query, *tabFromName(tab), u"Work"_s);
        QCOMPARE(result.text, expected.text);
        QCOMPARE(result.folder, expected.folder);
        QCOMPARE(result.unreadOnly, expected.unreadOnly);
        QCOMPARE(result.starredOnly, expected.starredOnly);
        QCOMPARE(result.hasAttachment, expected.hasAttachment);
        QCOMPARE(tabName(currentTab(result)), currentAfter);
    }

    void folderOrderAndEntries() {
        // The folders are out of display order on purpose of the check: Hidden is not selectable
        // and gets no tile, known roles come in a fixed order, and A and B follow in the order
        // given. Six tiles from folders plus Starred and Snoozed make the eight expected.
        const QList<domain::MailFolder> folders{
            folder(u"Trash"_s, u"trash"_s),        folder(u"A"_s, u""_s, 4, 2),
            folder(u"INBOX"_s, u"inbox"_s, 10, 0), folder(u"Hidden"_s, u""_s, 1, 1, false),
            folder(u"B"_s, u"custom"_s),           folder(u"Drafts"_s, u"drafts"_s, 3, 1),
            folder(u"Sent"_s, u"sent"_s)};
        auto labels = [](const QList<FolderTile>& tiles) {
            QStringList list;
            for (const auto& t : tiles) list << t.label;
            return list;
        };
        const QList<FolderTile> full = folderTiles(folders, u"A"_s, false, false);
        QCOMPARE(labels(full), (QStringList{u"Inbox"_s, u"Starred"_s, u"Snoozed"_s, u"Sent"_s, u"Drafts"_s,
                                            u"Trash"_s, u"A"_s, u"B"_s}));
        // Drafts: the total as count and no unread mark; the inbox without unread has no count.
        QCOMPARE(full[4].count, 3);
        QVERIFY(!full[4].unreadMark);
        QCOMPARE(full[0].count, 0);
        QVERIFY(!full[0].unreadMark);
        // A has 4 messages and 2 unread, and an ordinary folder counts the unread ones, unlike
        // Drafts above.
        QCOMPARE(full[6].count, 2);
        QVERIFY(full[6].unreadMark);
        QVERIFY(full[6].selected);
        // Snoozed carries a comingSoon text and an empty action, whereas Starred has an action to
        // run.
        QCOMPARE(full[2].comingSoon, u"Snooze"_s);
        QVERIFY(full[2].action.isEmpty());
        QCOMPARE(full[1].action, u"starred"_s);

        // The starred view selects Starred and no folder; the rail has no Snoozed.
        const QList<FolderTile> rail = folderTiles(folders, u"A"_s, true, true);
        QCOMPARE(labels(rail), (QStringList{u"Inbox"_s, u"Starred"_s, u"Sent"_s, u"Drafts"_s, u"Trash"_s, u"A"_s, u"B"_s}));
        QVERIFY(rail[1].selected);
        // A is still passed as the current folder, so this proves that the starred view overrides
        // it and leaves a single selected tile.
        for (const auto& t : rail) QVERIFY(t.label == u"Starred"_s || !t.selected);

        QVERIFY(isStarredView(SearchQuery{.folder = u"all"_s, .starredOnly = true}));
        QVERIFY(!isStarredView(SearchQuery{.text = u"x"_s, .starredOnly = true}));
        // Without folders even Starred and Snoozed are left out, so the sidebar has no tiles at
        // all.
        QVERIFY(folderTiles({}, u"INBOX"_s, false, false).isEmpty());
    }

    // The model announces exactly what changed.
    void modelAnnouncements() {
        MessageListModel model;
        // The tester follows the model's signals and checks that row counts and indexes agree with
        // them. It has to be attached before the first setRows to cover every change in this test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        QList<SummaryRow> list = rows(1, 50);
        model.setRows(list);
        QCOMPARE(inserted.size(), 1);
        // The recorded arguments of rowsInserted are parent, first and last, so [1] and [2] are
        // the ends of an inclusive range.
        QCOMPARE(inserted[0][1].toInt(), 0);
        QCOMPARE(inserted[0][2].toInt(), 49);

        // A page appended: one insert at the end.
        list += rows(51, 50);
        model.setRows(list);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted[1][1].toInt(), 50);
        QCOMPARE(inserted[1][2].toInt(), 99);
        // The first 50 rows are the same objects as before, so the append must not report them as
        // changed.
        QVERIFY(changed.isEmpty());

        // A star on row 7: one change of that row only.
        domain::MessageSummary starred = *list[7];
        starred.flagged = true;
        // Row 7 holds uid 8. The copy keeps that uid but becomes a new row object, which the model
        // must report as a change in place, not as a remove and an insert.
        list[7] = makeRow(starred);
        model.setRows(list);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0][0].value<QModelIndex>().row(), 7);
        QCOMPARE(changed[0][1].value<QModelIndex>().row(), 7);
        QCOMPARE(model.data(model.index(7), MessageListModel::FlaggedRole).toBool(), true);

        // A removal of row 20: one remove.
        list.removeAt(20);
        model.setRows(list);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][1].toInt(), 20);
        QCOMPARE(removed[0][2].toInt(), 20);
        QCOMPARE(model.rowCount(), 99);
        // Its rollback: one insert at the same place.
        list.insert(20, rows(21, 1)[0]);
        // The row put back is a new object with uid 21, the uid that stood at index 20 before the
        // removal.
        model.setRows(list);
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(inserted[2][1].toInt(), 20);
        QCOMPARE(model.data(model.index(20), MessageListModel::UidRole).toLongLong(), 21);
        QCOMPARE(resets.size(), 0);
        // Still the one change from the star: the removal and its rollback did not report rows
        // that merely moved.
        QCOMPARE(changed.size(), 1);
    }

    // A change with rows taken out and others put in around rows that stay (new mail at the top
    // while a message further down went away) is announced run by run, so that the rows that
    // stay keep their delegates and a scrolled list does not move; a change that reorders rows
    // falls back to replacing the block between the rows kept at both ends.
    void mixedChanges_data() {
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QStringList>("announced");  // "+first-last", "-first-last", "~first-last"
        // Removals are announced first, with row numbers of the old list: uid 3 leaves row 2,
        // giving 5, 4, 2, 1. Then 7 and 6 go in at rows 0 to 1.
        QTest::newRow("new at the top, one gone below")
            << QList<int>{5, 4, 3, 2, 1} << QList<int>{7, 6, 5, 4, 2, 1} << QStringList{u"-2-2"_s, u"+0-1"_s};
        QTest::newRow("new at the top, the last gone")
            << QList<int>{5, 4, 3} << QList<int>{6, 5, 4} << QStringList{u"-2-2"_s, u"+0-0"_s};
        // Removal runs from the back, so rows 5, 3 and 1 keep their old numbers and leave 9, 7, 5.
        // Insertion runs from the front: 11 at row 0 gives 11, 9, 7, 5, and then 10 lands at row
        // 2, its final place.
        QTest::newRow("two runs out, two runs in")
            << QList<int>{9, 8, 7, 6, 5, 4} << QList<int>{11, 9, 10, 7, 5} << QStringList{u"-5-5"_s, u"-3-3"_s, u"-1-1"_s, u"+0-0"_s, u"+2-2"_s};
        // The change comes last and uses the final numbering: uid 2 was at row 1 and is at row 2
        // once 1 has left and 4 has arrived.
        QTest::newRow("starred while new mail came")
            << QList<int>{3, 2, 1} << QList<int>{4, 3, -2} << QStringList{u"-2-2"_s, u"+0-0"_s, u"~2-2"_s};
        // Uids 1 and 4 stay at the ends, and the block between them has two rows before and after,
        // so a change of rows 1 to 2 is enough.
        QTest::newRow("reordered: the block is replaced")
            << QList<int>{1, 2, 3, 4} << QList<int>{1, 3, 2, 4} << QStringList{u"~1-2"_s};
        QTest::newRow("nothing kept, fewer rows")
            << QList<int>{1, 2, 3} << QList<int>{7, 8} << QStringList{u"-0-2"_s, u"+0-1"_s};
    }
    void mixedChanges() {
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(QStringList, announced);
        // A negative uid in `after` is that message with a star: the same message, a new summary.
        auto build = [](const QList<int>& uids, const QList<SummaryRow>& reuse) {
            QList<SummaryRow> list;
            for (int uid : uids) {
                // A positive uid already in reuse gives back the same row object, meaning an
                // unchanged message. A negative one matches nothing there, so a new object is
                // built from its absolute value.
                const auto it = std::find_if(reuse.cbegin(), reuse.cend(), [&](const SummaryRow& r) { return r->uid == uid; });
                if (it != reuse.cend()) {
                    list << *it;
                    continue;
                }
                domain::MessageSummary s;
                s.uid = std::abs(uid);
                s.folder = u"INBOX"_s;
                s.subject = u"m%1"_s.arg(s.uid);
                s.flagged = uid < 0;
                list << makeRow(s);
            }
            return list;
        };
        const QList<SummaryRow> first = build(before, {});
        const QList<SummaryRow> second = build(after, first);

        MessageListModel model;
        // The first fill happens before the signals are connected, so its insert does not end up
        // in seen.
        model.setRows(first);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList seen;
        auto note = [&](const char* sign) {
            // The returned lambda outlives the call to note, so it copies sign but refers to seen,
            // which lives until the test ends.
            return [&seen, sign](const QModelIndex&, int a, int b) { seen << u"%1%2-%3"_s.arg(QLatin1String(sign)).arg(a).arg(b); };
        };
        connect(&model, &QAbstractItemModel::rowsInserted, this, note("+"));
        connect(&model, &QAbstractItemModel::rowsRemoved, this, note("-"));
        connect(&model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& a, const QModelIndex& b) {
            seen << u"~%1-%2"_s.arg(a.row()).arg(b.row());
        });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setRows(second);
        // The lists are compared in order, so the same announcements in another sequence would
        // fail; each row number is valid only after the steps before it.
        QCOMPARE(seen, announced);
        QCOMPARE(resets.size(), 0);
        QList<int> shown;
        for (int i = 0; i < model.rowCount(); ++i) {
            const qint64 uid = model.data(model.index(i), MessageListModel::UidRole).toLongLong();
            // The star is folded back into the sign, as in the table, so one comparison covers
            // order, uids and stars.
            shown << int(model.data(model.index(i), MessageListModel::FlaggedRole).toBool() ? -uid : uid);
        }
        QCOMPARE(shown, after);
    }

    void accessibleLabel() {
        MessageListModel model;
        domain::MessageSummary s;
        s.uid = 1;
        s.subject = u"  Budget  "_s;
        s.from = {domain::MailAddress{u"ada@example.com"_s, u"Ada Lovelace"_s}};
        s.hasAttachment = true;
        // The copy keeps the sender, so the two labels differ only by subject, read state and
        // attachment.
        domain::MessageSummary t = s;
        t.uid = 2;
        t.seen = true;
        t.subject = QString();
        t.hasAttachment = false;
        model.setRows({makeRow(s), makeRow(t)});
        // The blanks around the subject are trimmed. An empty subject gets a placeholder, and
        // without an attachment the last part is left out, not replaced.
        QCOMPARE(model.data(model.index(0), MessageListModel::AccessibleLabelRole).toString(),
                 u"Ada Lovelace, Budget, unread, has attachment"_s);
        QCOMPARE(model.data(model.index(1), MessageListModel::AccessibleLabelRole).toString(),
                 u"Ada Lovelace, (no subject), read"_s);
    }
};

QTEST_GUILESS_MAIN(MessageListRulesTest)
#include "tst_message_list_rules.moc"
