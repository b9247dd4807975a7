// The application-wide notices: the time-out of a plain notice, a notice with an action that stays
// until dismissed and runs its action once, a new notice replacing the one on screen, and error
// notices in the words of describeApiError.

#include "app/providers/notices.h"
#include "data/auth/ziloid_auth.h"
#include "domain/json_read.h"

#include <QSignalSpy>
#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class NoticesTest : public QObject {
    Q_OBJECT

private slots:
    void plainNoticeGoesAwayAfterTheTimeout() {
        Notices notices;
        QCOMPARE(notices.timeout(), 4000ms);
        notices.setTimeout(100ms);
        notices.show(u"Message sent."_s);
        QVERIFY(notices.isVisible());
        QCOMPARE(notices.text(), u"Message sent."_s);
        QCOMPARE(notices.actionText(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isVisible(), 1000);
    }

    void noticeWithActionStaysUntilDismissed() {
        Notices notices;
        notices.setTimeout(50ms);
        int undone = 0;
        notices.show(u"Moved to Trash."_s, u"Undo"_s, [&] { ++undone; });
        QTest::qWait(200);
        QVERIFY(notices.isVisible());
        notices.triggerAction();
        QCOMPARE(undone, 1);
        QVERIFY(!notices.isVisible());
        notices.triggerAction();  // nothing on screen: the action does not run again
        QCOMPARE(undone, 1);

        notices.show(u"Moved to Trash."_s, u"Undo"_s, [&] { ++undone; });
        notices.dismiss();
        QVERIFY(!notices.isVisible());
        notices.triggerAction();
        QCOMPARE(undone, 1);
    }

    void newNoticeReplacesTheOneOnScreen() {
        Notices notices;
        notices.setTimeout(150ms);
        int undone = 0;
        notices.show(u"Moved to Trash."_s, u"Undo"_s, [&] { ++undone; });
        const int first = notices.serial();
        notices.show(u"Message sent."_s);
        QVERIFY(notices.serial() > first);
        QCOMPARE(notices.actionText(), QString());
        notices.triggerAction();  // the replaced notice's action is gone
        QCOMPARE(undone, 0);
        // The new notice has a time-out of its own, although the old one had none.
        notices.show(u"Message sent."_s);
        QTRY_VERIFY_WITH_TIMEOUT(!notices.isVisible(), 1000);
    }

    void errorNoticesUseTheUserText() {
        Notices notices;
        notices.showError(std::make_exception_ptr(auth::AuthFailure(u"Sign-in timed out."_s)));
        QCOMPARE(notices.text(), u"Sign-in timed out."_s);
        notices.showError(domain::ParseError("uid has the wrong kind"));
        QCOMPARE(notices.text(), u"Something went wrong. Please try again."_s);
    }
};

QTEST_GUILESS_MAIN(NoticesTest)
#include "tst_notices.moc"
