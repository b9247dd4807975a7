// The compose form against the reference service with its fault control, at the real pause of
// 3 seconds: a save the service refuses is shown as not saved and retried by the next change; a
// resize across 1280, a draft replaced by a new one and a normal close of the window each store
// what was typed; a message sent after its draft was saved leaves Drafts, is in Sent and reaches
// the recipient's Inbox.

#include "devserver_screen.h"
#include "app/providers/provider_container.h"
#include "core/platform/memory_preferences.h"
#include "core/platform/memory_secure_storage.h"
#include "devserver_process.h"
#include "features/compose/compose_form.h"
#include "quick_items.h"
#include "scripted_identity.h"

#include <QJsonArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Types text into the window's focused item, one key per character.
void typeText(QWindow* window, const QString& text) {
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

struct Screen : DevServerScreen {
    Screen(devtest::DevServer& server, const QString& accessToken, int width)
        : DevServerScreen(server, accessToken, QSize(width, 800), std::nullopt) {}
    QString text(const QString& name) {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : u"<none>"_s;
    }
    void click(QQuickItem* target) {
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    bool mailbox() {
        return QTest::qWaitFor([&] { return container->router()->route() == u"mail"_s; }, 10000) &&
               waitItem(u"mailShell"_s);
    }
    // A new message by the shell's C key, with a subject and the start of a text.
    bool compose(const QString& subject) {
        item(u"mailShell"_s)->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_C);
        QQuickItem* field = waitItem(u"composeSubject"_s);
        if (!field) return false;
        click(field);
        typeText(view.get(), subject);
        return true;
    }
    void typeInto(const QString& name, const QString& text) {
        QQuickItem* field = waitItem(name);
        QVERIFY(field);
        click(field);
        typeText(view.get(), text);
    }
};

}  // namespace

class ComposeServiceTest : public QObject {
    Q_OBJECT
    devtest::DevServer server;
    QString token;

    QJsonObject api(const QString& pathAndQuery, const QString& as = {}) {
        return server.api("GET", pathAndQuery, as.isEmpty() ? token : as).json();
    }
    // The messages of a folder whose subject is subject.
    QList<QJsonObject> find(const QString& folder, const QString& subject, const QString& as = {}) {
        QList<QJsonObject> found;
        for (const QJsonValue& m : api(u"/messages?limit=200&folder="_s + folder, as).value(u"messages"_s).toArray()) {
            if (m.toObject().value(u"subject"_s).toString() == subject) found.append(m.toObject());
        }
        return found;
    }
    // The text of the one draft with this subject; "<none>" or "<several>" otherwise.
    QString draftText(const QString& subject) {
        const QList<QJsonObject> drafts = find(u"Drafts"_s, subject);
        if (drafts.size() != 1) return drafts.isEmpty() ? u"<none>"_s : u"<several>"_s;
        const qint64 uid = drafts[0].value(u"uid"_s).toInteger();
        return api(u"/messages/Drafts/"_s + QString::number(uid)).value(u"text"_s).toString().trimmed();
    }

private slots:
    void initTestCase() {
        QVERIFY(server.start({u"--seed"_s, u"demo"_s, u"--messages"_s, u"20"_s, u"--auto-approve"_s, u"demo@zilo.test"_s}));
        token = server.accessToken();
        QVERIFY(!token.isEmpty());
    }
    void cleanup() { server.control(u"/_dev/faults"_s, {}, "DELETE"); }

    void refusedSaveIsShownAndRetried() {
        Screen s(server, token, 1280);
        QVERIFY(s.mailbox());
        QCOMPARE(server.control(u"/_dev/faults"_s, {{u"path"_s, u"/api/v1/drafts"_s}, {u"method"_s, u"POST"_s},
                                                      {u"status"_s, 503}, {u"count"_s, 1}}).status, 204);
        QVERIFY(s.compose(u"Refused once"_s));
        s.typeInto(u"composeBody"_s, u"first part"_s);
        QTRY_COMPARE_WITH_TIMEOUT(s.text(u"composeSaveStatus"_s), u"Draft not saved"_s, 8000);
        QCOMPARE(draftText(u"Refused once"_s), u"<none>"_s);
        typeText(s.view.get(), u", second part"_s);
        QTRY_COMPARE_WITH_TIMEOUT(s.text(u"composeSaveStatus"_s), u"Draft saved"_s, 8000);
        QCOMPARE(draftText(u"Refused once"_s), u"first part, second part"_s);
    }

    void resizeAcross1280LosesNothing() {
        Screen s(server, token, 1280);
        QVERIFY(s.mailbox());
        QVERIFY(s.compose(u"Resized"_s));
        s.typeInto(u"composeBody"_s, u"typed just before the resize"_s);
        s.view->resize(1000, 800);  // well inside the pause
        QTRY_COMPARE_WITH_TIMEOUT(draftText(u"Resized"_s), u"typed just before the resize"_s, 5000);
        s.view->resize(1300, 800);
        QVERIFY(s.waitItem(u"composeBody"_s));
        QCOMPARE(s.text(u"composeBody"_s), u"typed just before the resize"_s);
        s.click(s.item(u"composeBody"_s));
        QTest::keyClick(s.view.get(), Qt::Key_End, Qt::ControlModifier);
        typeText(s.view.get(), u"!"_s);
        s.click(s.item(u"composeClose"_s));
        QTRY_COMPARE_WITH_TIMEOUT(draftText(u"Resized"_s), u"typed just before the resize!"_s, 5000);
    }

    void replacedDraftLosesNothing() {
        Screen s(server, token, 1280);
        QVERIFY(s.mailbox());
        QVERIFY(s.compose(u"Replaced"_s));
        s.typeInto(u"composeBody"_s, u"the first draft"_s);
        // Ctrl+N in the body opens a new message in its place.
        QTest::keyClick(s.view.get(), Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(s.text(u"composeSubject"_s), QString());
        QTRY_COMPARE_WITH_TIMEOUT(draftText(u"Replaced"_s), u"the first draft"_s, 5000);
    }

    void normalCloseStoresTheDraft() {
        Screen s(server, token, 1280);
        new features::DraftCloseGuard(s.view.get(), s.container->draftSaves());
        QVERIFY(s.mailbox());
        QVERIFY(s.compose(u"Closed"_s));
        s.typeInto(u"composeBody"_s, u"written right before closing"_s);
        s.view->close();
        QTRY_VERIFY_WITH_TIMEOUT(!s.view->isVisible(), 10000);
        QCOMPARE(draftText(u"Closed"_s), u"written right before closing"_s);
    }

    void sentDraftLeavesDraftsForSentAndInbox() {
        Screen s(server, token, 1280);
        QVERIFY(s.mailbox());
        QVERIFY(s.compose(u"Hello Sam"_s));
        s.typeInto(u"composeTo"_s, u"sam@zilo.test"_s);
        s.typeInto(u"composeBody"_s, u"See you at noon."_s);
        QTRY_COMPARE_WITH_TIMEOUT(s.text(u"composeSaveStatus"_s), u"Draft saved"_s, 8000);
        QCOMPARE(draftText(u"Hello Sam"_s), u"See you at noon."_s);
        s.click(s.item(u"composeSend"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!s.container->mailbox()->composeDraft(), 8000);
        QTRY_COMPARE(s.container->notices()->text(), u"Message sent"_s);
        QTRY_COMPARE(draftText(u"Hello Sam"_s), u"<none>"_s);
        QCOMPARE(find(u"Sent"_s, u"Hello Sam"_s).size(), 1);
        // The recipient's own Inbox, seen with a token of theirs.
        server.control(u"/_dev/settings"_s, {{u"autoApprove"_s, u"sam@zilo.test"_s}});
        const QString sam = server.accessToken();
        server.control(u"/_dev/settings"_s, {{u"autoApprove"_s, u"demo@zilo.test"_s}});
        QCOMPARE(find(u"INBOX"_s, u"Hello Sam"_s, sam).size(), 1);
    }
};

QTEST_MAIN(ComposeServiceTest)
#include "tst_compose_service.moc"
