// The text rules of compose and settings: recipients parsed from a field (commas and semicolons,
// blanks and empty pieces), the fragment being typed (only commas split it), the rewrite after
// choosing a suggestion (with its leading blank and the ", " after it), the trusted-senders row
// of the settings page, and the draft pause the forms start with.

#include "app/providers/provider_container.h"
#include "features/compose/compose_screen.h"
#include "features/settings/settings_screen.h"

#include <QTest>

using namespace zilo;
using namespace zilo::features;
using namespace Qt::StringLiterals;

// Pins down plain text functions with tables of input and expected output, plus one default value.
// The three recipient functions share one field text but not one idea of a separator:
// _parseAddresses cuts at commas and semicolons, while _lastFragment and _withSuggestion look at
// the last comma only. The rewrite test feeds its result back into _lastFragment, which ties the
// two together.
class ComposeRulesTest : public QObject {
    Q_OBJECT

private slots:
    void parseAddresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("parsed");
        QTest::newRow("empty") << u""_s << QStringList{};
        QTest::newRow("separators and blanks only") << u" , ; ,, "_s << QStringList{};
        QTest::newRow("one") << u"  sam@zilo.test "_s << QStringList{u"sam@zilo.test"_s};
        QTest::newRow("comma then semicolon, order kept")
            << u"c@x.com, a@x.com;b@x.com"_s << QStringList{u"c@x.com"_s, u"a@x.com"_s, u"b@x.com"_s};
        QTest::newRow("no syntax check, duplicates kept")
            << u"not an address; a@x.com,a@x.com,"_s << QStringList{u"not an address"_s, u"a@x.com"_s, u"a@x.com"_s};
        QTest::newRow("name form") << u"Sam Rivera <sam@zilo.test>"_s << QStringList{u"Sam Rivera <sam@zilo.test>"_s};
    }
    void parseAddresses() {
        QFETCH(QString, text);
        QFETCH(QStringList, parsed);
        QCOMPARE(_parseAddresses(text), parsed);
    }

    void lastFragment_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("empty") << u""_s << u""_s;
        QTest::newRow("one character after a comma") << u"a@x.com, S"_s << u"s"_s;
        QTest::newRow("trimmed and lower-cased") << u"a@x.com,  SaM "_s << u"sam"_s;
        QTest::newRow("whole text without comma") << u"Ada"_s << u"ada"_s;
        QTest::newRow("semicolon does not split") << u"a@x.com; sa"_s << u"a@x.com; sa"_s;
        QTest::newRow("after a comma and semicolon") << u"b@x.com, a@x.com; sa"_s << u"a@x.com; sa"_s;
        QTest::newRow("ends with a comma") << u"a@x.com, "_s << u""_s;
    }
    void lastFragment() {
        QFETCH(QString, text);
        QFETCH(QString, fragment);
        QCOMPARE(_lastFragment(text), fragment);
    }

    void withSuggestion_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        // The part before the last comma is empty here, yet the blank that normally follows a
        // comma is still written.
        QTest::newRow("only the fragment: leading blank") << u"sa"_s << u" sam@zilo.test, "_s;
        QTest::newRow("after a complete address") << u"a@x.com, Sa"_s << u"a@x.com, sam@zilo.test, "_s;
        QTest::newRow("after a comma without blank") << u"a@x.com,sa"_s << u"a@x.com, sam@zilo.test, "_s;
        QTest::newRow("semicolon piece replaced whole") << u"a@x.com; sa"_s << u" sam@zilo.test, "_s;
    }
    void withSuggestion() {
        QFETCH(QString, text);
        QFETCH(QString, result);
        QCOMPARE(_withSuggestion(text, u"sam@zilo.test"_s), result);
        // What follows the rewrite is a fresh, empty fragment.
        QCOMPARE(_lastFragment(result), QString());
    }

    void trustedSenders_data() {
        QTest::addColumn<QStringList>("senders");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("list");
        QTest::newRow("0") << QStringList{} << u"Images always shown from 0 senders"_s << u""_s;
        QTest::newRow("1") << QStringList{u"news@shop.example"_s} << u"Images always shown from 1 sender"_s
                           << u"news@shop.example"_s;
        // The order given is zed, amy, kim; the list comes back sorted by address, and its title
        // counts the same three.
        QTest::newRow("3, sorted") << QStringList{u"zed@b.example"_s, u"amy@c.example"_s, u"kim@a.example"_s}
                                   << u"Images always shown from 3 senders"_s
                                   << u"amy@c.example, kim@a.example, zed@b.example"_s;
    }
    void trustedSenders() {
        QFETCH(QStringList, senders);
        QFETCH(QString, title);
        QFETCH(QString, list);
        // The size of a Qt list is a qsizetype, hence the explicit narrowing to int.
        QCOMPARE(trustedSendersTitle(int(senders.size())), title);
        QCOMPARE(trustedSendersList(senders), list);
    }

    void draftPauseIsThreeSeconds() {
        // Comparing with a chrono duration makes the unit part of the check: a delay of 3000
        // seconds would fail.
        QCOMPARE(app::ProviderOptions::fromBuildSettings().composeSaveDelay, std::chrono::milliseconds(3000));
    }
};

QTEST_GUILESS_MAIN(ComposeRulesTest)
#include "tst_compose_rules.moc"
