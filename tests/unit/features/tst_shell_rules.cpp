// The search filters' rules and the new-message draft: which queries count as filtered, what
// each filter option does to a query (All folders off leaves an empty folder, which is sent as
// no folder), clearing the filters, and the signature in a new message.

#include "features/compose/compose_screen.h"
#include "features/mail/search_bar.h"

#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::features;
using namespace Qt::StringLiterals;

class ShellRulesTest : public QObject {
    Q_OBJECT

private slots:
    void filters() {
        QVERIFY(!hasFilters(SearchQuery{.text = u"x"_s}));
        QVERIFY(!hasFilters(SearchQuery{.folder = u"Work"_s}));
        QVERIFY(hasFilters(SearchQuery{.folder = u"all"_s}));
        QVERIFY(hasFilters(SearchQuery{.starredOnly = true}));

        const SearchQuery base{.text = u"inv"_s, .folder = u"Work"_s};
        QCOMPARE(toggleFilter(base, u"unread"_s), (SearchQuery{.text = u"inv"_s, .folder = u"Work"_s, .unreadOnly = true}));
        QCOMPARE(toggleFilter(toggleFilter(base, u"starred"_s), u"starred"_s), base);
        QCOMPARE(toggleFilter(base, u"attachment"_s).hasAttachment, true);
        const SearchQuery all = toggleFilter(base, u"allFolders"_s);
        QCOMPARE(all.folder, std::optional(u"all"_s));
        // Off again: the folder becomes "" (set, but empty), not the folder it was before.
        QCOMPARE(toggleFilter(all, u"allFolders"_s).folder, std::optional(u""_s));

        const SearchQuery cleared =
            clearedFilters(SearchQuery{.text = u"inv"_s, .folder = u"all"_s, .unreadOnly = true, .starredOnly = true,
                                       .hasAttachment = true});
        QCOMPARE(cleared, (SearchQuery{.text = u"inv"_s, .folder = u""_s}));
        QVERIFY(!hasFilters(cleared));
    }

    void newMessageSignature_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("one line") << u"Alex"_s << u"\n\n--\nAlex"_s;
        QTest::newRow("blanks only are kept") << u"   "_s << u"\n\n--\n   "_s;
        QTest::newRow("two lines") << u"Alex\nZILO"_s << u"\n\n--\nAlex\nZILO"_s;
    }
    void newMessageSignature() {
        QFETCH(QString, signature);
        QFETCH(QString, text);
        Settings settings;
        settings.signature = signature;
        const domain::ComposeDraft draft = newMessageDraft(settings);
        QCOMPARE(draft.text, text);
        QVERIFY(draft.to.isEmpty() && draft.cc.isEmpty() && draft.bcc.isEmpty());
        QVERIFY(draft.subject.isEmpty());
        QVERIFY(!draft.inReplyTo && !draft.replyToUid && !draft.draftUid);
    }
};

QTEST_GUILESS_MAIN(ShellRulesTest)
#include "tst_shell_rules.moc"
