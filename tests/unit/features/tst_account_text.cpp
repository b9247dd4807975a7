// The account button's texts: the greeting at the boundaries of each part of the day, and the
// first name from display names with stray blanks or none at all.

#include "app/providers/account_text.h"

#include <QtTest>

using namespace zilo;
using namespace Qt::StringLiterals;

// Runs two text functions over tables of inputs and checks one provider class directly. Qt Test
// pairs a slot with the slot of the same name plus _data and runs it once for each row, so a new
// case is a new row. The column names given to addColumn must match the QFETCH names and types, or
// the test fails when it runs.
class AccountTextTest : public QObject {
    Q_OBJECT

private slots:
    void greetingFollowsTheLocalHour_data() {
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("greeting");
        QTest::newRow("0") << 0 << u"Good evening"_s;
        QTest::newRow("4") << 4 << u"Good evening"_s;
        QTest::newRow("5") << 5 << u"Good morning"_s;
        QTest::newRow("11") << 11 << u"Good morning"_s;
        QTest::newRow("12") << 12 << u"Good afternoon"_s;
        QTest::newRow("17") << 17 << u"Good afternoon"_s;
        QTest::newRow("18") << 18 << u"Good evening"_s;
        QTest::newRow("23") << 23 << u"Good evening"_s;
    }
    void greetingFollowsTheLocalHour() {
        QFETCH(int, hour);
        QFETCH(QString, greeting);
        // Minute and second 59 put the check at the end of the hour: row 11 tests 11:59:59, which
        // must still be morning, so rounding to the nearest hour would fail here.
        const QDateTime local(QDate(2026, 12, 15), QTime(hour, 59, 59), Qt::LocalTime);
        QCOMPARE(app::greetingFor(local), greeting);
        // The same moment given in UTC is still judged by the local hour.
        QCOMPARE(app::greetingFor(local.toUTC()), greeting);
    }

    void firstNameOfTheAccount_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("firstName");
        QTest::newRow("one word") << u"alex@zilo.test"_s << u"Alex"_s << u"Alex"_s;
        // Leading blanks are skipped before the cut at the next blank, and a tab counts as a blank
        // too.
        QTest::newRow("blanks around and between") << u"a@zilo.test"_s << u"  Alex \t  Morgan   Lee "_s << u"Alex"_s;
        QTest::newRow("non-Latin name") << u"m@zilo.test"_s << u"Мария Иванова"_s << u"Мария"_s;
        QTest::newRow("empty name: local part, dots kept") << u"alex.morgan@zilo.test"_s << QString() << u"alex.morgan"_s;
        QTest::newRow("blank name counts as none") << u"sam@zilo.test"_s << u"   "_s << u"sam"_s;
        QTest::newRow("no @ at all") << u"postmaster"_s << QString() << u"postmaster"_s;
        // Nothing stands before the @, so the local part would be empty; the whole address is
        // expected instead.
        QTest::newRow("@ first") << u"@zilo.test"_s << QString() << u"@zilo.test"_s;
    }
    void firstNameOfTheAccount() {
        QFETCH(QString, email);
        QFETCH(QString, displayName);
        QFETCH(QString, firstName);
        QCOMPARE(app::firstName(domain::MailAccount{email, displayName}), firstName);
    }

    void menuHeaderNamesTheAccount() {
        app::AccountText text;
        // Unlike firstName, the header keeps the full display name; only a missing name falls back
        // to the local part.
        QCOMPARE(text.headerName(u"alex.morgan@zilo.test"_s, u"Alex Morgan"_s), u"Alex Morgan"_s);
        QCOMPARE(text.headerName(u"alex.morgan@zilo.test"_s, QString()), u"alex.morgan"_s);
    }
};

QTEST_GUILESS_MAIN(AccountTextTest)
#include "tst_account_text.moc"
