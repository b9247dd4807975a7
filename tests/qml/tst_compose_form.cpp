// The compose form in the whole root view against a scripted mail service: a draft created after
// the pause and replaced after the next one, no save while typing goes on, empty and
// signature-only forms, recipients across "," and ";", sending (the saved copy deleted only when
// there is one, one send at a time, the notices), titles, closing with and without changes, a
// failed save shown and retried, the pane tied to its draft record, a resize across 1280, the
// compose page with its back action, and the address suggestions (two characters, stale answers
// dropped, keyboard, the rewrite).

#include "features/compose/compose_form.h"
#include "scripted_app_view.h"

#include <QAccessible>
#include <QJsonArray>
#include <QtTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Types text into the window's focused item, one key per character.
void typeText(QWindow* window, const QString& text) {
    // Each character is sent as Latin-1, so only text within that range can be typed; any other
    // character would become a null one.
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

const QByteArray kAccount = R"({"email":"ada@example.com","displayName":"Ada Lovelace"})";
const QByteArray kFolders =
    R"({"folders":[{"id":"INBOX","name":"Inbox","path":"INBOX","role":"inbox","total":0,"unread":0},)"
    R"({"id":"Drafts","name":"Drafts","path":"Drafts","role":"drafts","total":0,"unread":0}]})";
// Folder and uid together make up the address of the saved copy, so the later replacement and
// deletion go to /api/v1/drafts/Drafts/41. Changing the uid here means changing those paths and
// the expected draftUid values too.
const QByteArray kSaved = R"({"folder":"Drafts","uid":41})";

// The application with a quiet mail service: two folders, no messages, no contacts, and successful
// answers for saving, deleting and sending. A test that needs a failure or a delay registers its
// own answer before show().
struct Fixture : ScriptedAppView {
    // The pause is the time without typing after which a draft is saved, and the retry is the
    // first wait after a failed save. The defaults keep automatic saves quick; tests that must not
    // meet one pass 5 s, longer than they take to reach their checks.
    explicit Fixture(std::chrono::milliseconds pause = 400ms, std::chrono::milliseconds retry = 5s)
        : ScriptedAppView(kAccount, [pause, retry](ProviderOptions& options) {
              options.composeSaveDelay = pause;
              options.composeRetryDelay = retry;
          }) {
        server.on("GET", u"/api/v1/folders"_s, ScriptedReply::json(200, kFolders));
        server.on("GET", u"/api/v1/messages"_s,
                  ScriptedReply::json(200, QByteArray(R"({"messages":[],"total":0,"unread":0,"hasMore":false})")));
        server.on("POST", u"/api/v1/drafts"_s, ScriptedReply::json(200, kSaved));
        server.on("PUT", u"/api/v1/drafts/Drafts/41"_s, ScriptedReply::json(200, kSaved));
        server.on("DELETE", u"/api/v1/drafts/Drafts/41"_s, ScriptedReply::empty(204));
        server.on("POST", u"/api/v1/messages/send"_s,
                  ScriptedReply::json(200, QByteArray(R"({"folder":"Sent","uid":9,"messageId":"m9@zilo.test"})")));
        server.on("GET", u"/api/v1/contacts/suggest"_s, ScriptedReply::json(200, QByteArray(R"({"contacts":[]})")));
    }
    // Also waits for the empty reader, which shows that the three-pane layout is up. That pane is
    // absent in narrower windows, so a test at 1000 pixels calls showMailbox directly.
    bool show(int width) {
        return showMailbox({width, 800}) && QTest::qWaitFor([&] { return item(u"noMessageSelected"_s); }, 5000);
    }
    // A new message by the shell's C key.
    QQuickItem* compose() {
        // The shell needs the focus for its shortcut to work; in a text field the same key would
        // just type a letter. The result is null if the form does not appear in time.
        item(u"mailShell"_s)->forceActiveFocus();
        QTest::keyClick(view.get(), Qt::Key_C);
        return waitItem(u"composeForm"_s);
    }
    // Looked up afresh on each call, because a form can be replaced or closed during a test and
    // its logic object must not be kept beyond that. Null while no form is open.
    QObject* logic() {
        QQuickItem* form = item(u"composeForm"_s);
        return form ? form->property("logic").value<QObject*>() : nullptr;
    }
    void typeInto(const QString& name, const QString& text) {
        QQuickItem* field = waitItem(name);
        QVERIFY2(field, qPrintable(name));
        // A field that already has the focus is not clicked again, since a click would move the
        // cursor to where it lands and the new text could end up in the middle of the old. A
        // failing check here leaves only this helper, so the test itself runs on after it.
        if (!field->hasActiveFocus()) click(field);
        QVERIFY(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 2000));
        typeText(view.get(), text);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view.get(), k, mods); }
    // Draft creations and replacements, in order.
    QList<RecordedRequest> saves() const {
        // Counts the attempts as the server received them, refused ones included, which is what
        // the retry tests rely on. Creations match the path exactly, replacements by prefix since
        // their path holds the folder and the uid.
        QList<RecordedRequest> found;
        for (const auto& r : server.requests) {
            if ((r.method == "POST" && r.path == u"/api/v1/drafts"_s) || (r.method == "PUT" && r.path.startsWith(u"/api/v1/drafts/"_s)))
                found.append(r);
        }
        return found;
    }
    QList<RecordedRequest> sends() const { return server.requestsTo(u"/api/v1/messages/send"_s); }
    // Counts DELETE requests to any path, so a deletion of something other than the draft would be
    // noticed as well.
    int deletes() const {
        int n = 0;
        for (const auto& r : server.requests) n += r.method == "DELETE" ? 1 : 0;
        return n;
    }
    // Empty while no notice is visible, so the text of one that has already gone cannot satisfy a
    // comparison.
    QString notice() { return container->notices()->isVisible() ? container->notices()->text() : QString(); }
};

// A missing field or one that is not an array gives an empty list, so a comparison with expected
// addresses fails cleanly instead of stopping the test.
QStringList texts(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& v : value.toArray()) list.append(v.toString());
    return list;
}

}  // namespace

// What should happen is awaited with the QTRY macros. Where a test shows that nothing happens, it
// waits a fixed time, chosen longer than the delay that could cause the event, and then compares
// the counts; a change to a Fixture's delays has to keep these waits in step.
class ComposeFormTest : public QObject {
    Q_OBJECT

private slots:
    void createdAfterThePauseThenReplaced() {
        Fixture f;
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        QCOMPARE(f.text(u"composeTitle"_s), u"New message"_s);
        QCOMPARE(f.text(u"composeFrom"_s), u"Ada Lovelace <ada@example.com>"_s);
        QVERIFY(!f.item(u"composeSaveStatus"_s));  // nothing said before a save
        f.typeInto(u"composeTo"_s, u"sam@zilo.test"_s);
        // Typing takes far less than the 400 ms pause, so a request at this point would mean that
        // keystrokes are saved one by one.
        QCOMPARE(f.saves().size(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.saves().size(), 1, 3000);
        const RecordedRequest created = f.saves().at(0);
        QCOMPARE(created.method, QByteArray("POST"));
        QCOMPARE(texts(created.json().value(u"to"_s)), QStringList{u"sam@zilo.test"_s});
        // The fallback "missing" tells an absent field from an empty one: the request has to carry
        // html, and it has to be an empty string.
        QCOMPARE(created.json().value(u"html"_s).toString(u"missing"_s), QString());
        QTRY_COMPARE(f.text(u"composeSaveStatus"_s), u"Draft saved"_s);
        // The uid from the answer is noted on the draft record. This is what turns the next save
        // into a PUT on the same copy instead of a second POST.
        QCOMPARE(f.container->mailbox()->composeDraft()->draftUid, std::optional<qint64>(41));

        f.typeInto(u"composeSubject"_s, u"Lunch"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.saves().size(), 2, 3000);
        const RecordedRequest replaced = f.saves().at(1);
        QCOMPARE(replaced.method, QByteArray("PUT"));
        QCOMPARE(replaced.path, u"/api/v1/drafts/Drafts/41"_s);
        QCOMPARE(replaced.json().value(u"subject"_s).toString(), u"Lunch"_s);
        QCOMPARE(f.text(u"composeSaveStatus"_s), u"Draft saved"_s);
    }

    void noSaveWhileTypingGoesOn() {
        // The pause is three times the gap between keys, which leaves room for a slow machine
        // before a gap could be taken for a pause.
        Fixture f(600ms);
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        f.typeInto(u"composeBody"_s, u"a"_s);
        // A key every 200 ms for 3 seconds: never a pause of 600 ms.
        for (int i = 0; i < 15; ++i) {
            QTest::qWait(200);
            QTest::keyClick(f.view.get(), 'b');
            QCOMPARE(f.saves().size(), 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.saves().size(), 1, 3000);
        // One save carries the entire text, the first "a" and the fifteen "b" of the loop. The
        // wait of 900 ms after it outlasts the pause and shows that a saved form does not save
        // again.
        QCOMPARE(f.saves().at(0).json().value(u"text"_s).toString(), u"a"_s + QString(15, u'b'));
        QTest::qWait(900);
        QCOMPARE(f.saves().size(), 1);
    }

    // The signature put in by the form does not count as content, and neither does text that was
    // typed and removed. Only the last row leaves something worth storing.
    void emptyAndSignatureOnlyForms_data() {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("erased");
        QTest::addColumn<int>("saves");
        QTest::newRow("empty") << u""_s << u""_s << 0 << 0;
        QTest::newRow("typed and erased") << u""_s << u"ab"_s << 2 << 0;
        QTest::newRow("signature untouched") << u"Best, Ada"_s << u""_s << 0 << 0;
        QTest::newRow("signature after an edit") << u"Best, Ada"_s << u"x"_s << 0 << 1;
    }
    void emptyAndSignatureOnlyForms() {
        QFETCH(QString, signature);
        QFETCH(QString, typed);
        QFETCH(int, erased);
        QFETCH(int, saves);
        Fixture f;
        // The signature is placed in the preferences before the window opens, so the form created
        // later starts with it in its body.
        f.preferences->values.insert(u"signature"_s, signature);
        // The container read the preferences when it was made: they are read again.
        f.container->settingsController()->_load();
        QVERIFY(f.show(1280));
        QTRY_COMPARE(f.container->settingsController()->settings().signature, signature);
        QVERIFY(f.compose());
        if (!typed.isEmpty()) {
            // Typed into the subject, so the body still holds nothing but the signature when it is
            // compared below.
            f.typeInto(u"composeSubject"_s, typed);
            for (int i = 0; i < erased; ++i) f.key(Qt::Key_Backspace);
        }
        // Ctrl+S (as the save control), then close.
        QMetaObject::invokeMethod(f.logic(), "saveDraft");
        QTest::qWait(100);
        f.click(f.item(u"composeClose"_s));
        QTRY_VERIFY(!f.container->mailbox()->composeDraft());
        QTest::qWait(700);  // longer than the pause
        // Three things could have saved by now: the explicit save, the close and the pause. The
        // row with an edit still expects exactly one request, so an unchanged form must not be
        // stored a second time.
        QCOMPARE(f.saves().size(), saves);
        if (saves > 0) {
            QCOMPARE(f.saves().at(0).json().value(u"text"_s).toString(), u"\n\n--\n"_s + signature);
            QCOMPARE(f.saves().at(0).json().value(u"subject"_s).toString(), typed);
        }
    }

    void recipientsAcrossCommasAndSemicolons() {
        Fixture f(5s);
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        // Mixes both separators and is not in alphabetical order, so the comparison shows that the
        // addresses are split at either sign, trimmed and sent in the order typed.
        f.typeInto(u"composeTo"_s, u"c@x.com, a@x.com; b@x.com"_s);
        f.typeInto(u"composeSubject"_s, u"Plan"_s);
        // The folders and the list were already requested when the mailbox opened; only requests
        // from this index on can show that they are asked for again after sending.
        const qsizetype before = f.server.requests.size();
        f.click(f.item(u"composeSend"_s));
        QTRY_COMPARE(f.sends().size(), 1);
        const QJsonObject body = f.sends().at(0).json();
        QCOMPARE(texts(body.value(u"to"_s)), (QStringList{u"c@x.com"_s, u"a@x.com"_s, u"b@x.com"_s}));
        QCOMPARE(body.value(u"subject"_s).toString(), u"Plan"_s);
        QCOMPARE(body.value(u"html"_s).toString(u"missing"_s), QString());
        // The form closes, "Message sent" shows, the counts and the list are asked for again.
        QTRY_VERIFY(!f.container->mailbox()->composeDraft());
        QTRY_COMPARE(f.notice(), u"Message sent"_s);
        // The extra parentheses keep the commas inside the lambda from being read as separate
        // macro arguments. The lambda is run again at each poll, so the two requests may arrive in
        // either order and at different times.
        QTRY_VERIFY(([&] {
            bool folders = false, list = false;
            for (qsizetype i = before; i < f.server.requests.size(); ++i) {
                folders |= f.server.requests[i].path == u"/api/v1/folders"_s;
                list |= f.server.requests[i].path == u"/api/v1/messages"_s;
            }
            return folders && list;
        }()));
    }

    void sendDeletesOnlyASavedCopy_data() {
        QTest::addColumn<bool>("savedFirst");
        QTest::newRow("after an automatic save") << true;
        QTest::newRow("before any save") << false;
    }
    void sendDeletesOnlyASavedCopy() {
        QFETCH(bool, savedFirst);
        Fixture f;
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        f.typeInto(u"composeTo"_s, u"sam@zilo.test"_s);
        // The second row skips this wait and presses Send well within the 400 ms pause, so no copy
        // exists on the server when the message goes out.
        if (savedFirst) QTRY_COMPARE_WITH_TIMEOUT(f.saves().size(), 1, 3000);
        f.click(f.item(u"composeSend"_s));
        QTRY_COMPARE(f.sends().size(), 1);
        QTRY_VERIFY(!f.container->mailbox()->composeDraft());
        QTest::qWait(800);  // longer than the pause: no late save either
        QCOMPARE(f.deletes(), savedFirst ? 1 : 0);
        QCOMPARE(f.saves().size(), savedFirst ? 1 : 0);
        if (savedFirst) {
            // The delete comes after the send.
            qsizetype sendAt = -1, deleteAt = -1;
            // Each index ends at the last match, which is unambiguous because the deletion was
            // counted above. The order is what protects the text: with the deletion first, a
            // failed send would leave neither a message nor a draft.
            for (qsizetype i = 0; i < f.server.requests.size(); ++i) {
                if (f.server.requests[i].path == u"/api/v1/messages/send"_s) sendAt = i;
                if (f.server.requests[i].method == "DELETE") deleteAt = i;
            }
            QVERIFY(sendAt >= 0 && deleteAt > sendAt);
            QCOMPARE(f.server.requests[deleteAt].path, u"/api/v1/drafts/Drafts/41"_s);
        }
    }

    void ctrlEnterWhileSendingSendsNothingMore() {
        Fixture f(5s);
        // Takes the place of the immediate answer from the constructor. The 1.5 s delay holds the
        // form in its sending state long enough for further key presses.
        f.server.on("POST", u"/api/v1/messages/send"_s,
                    ScriptedReply::json(200, QByteArray(R"({"folder":"Sent","uid":9})")).after(1500ms));
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        f.typeInto(u"composeTo"_s, u"sam@zilo.test"_s);
        f.key(Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(f.text(u"composeSend"_s), u"Sending"_s);
        QVERIFY(!f.item(u"composeSend"_s)->isEnabled());
        f.key(Qt::Key_Return, Qt::ControlModifier);
        // The main Return key and the Enter key of the keypad have different key codes, so both
        // are tried against the running send.
        f.key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!f.container->mailbox()->composeDraft(), 5000);
        QTest::qWait(300);
        QCOMPARE(f.sends().size(), 1);
    }

    void sendWithoutRecipients_data() {
        QTest::addColumn<QString>("to");
        QTest::newRow("empty") << u""_s;
        // Splitting this text leaves only blank pieces, so it has to count as no recipient
        // although the field is not empty.
        QTest::newRow("separators and blanks") << u" , ;  "_s;
    }
    void sendWithoutRecipients() {
        QFETCH(QString, to);
        Fixture f(5s);
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        if (!to.isEmpty()) f.typeInto(u"composeTo"_s, to);
        f.typeInto(u"composeSubject"_s, u"Hi"_s);
        f.key(Qt::Key_Return, Qt::ControlModifier);
        QTRY_COMPARE(f.notice(), u"Add at least one recipient."_s);
        // Gives a request sent in spite of the notice time to arrive. The button must then read
        // "Send" and not "Sending", so the refusal does not leave the form stuck.
        QTest::qWait(200);
        QCOMPARE(f.sends().size(), 0);
        QVERIFY(f.item(u"composeForm"_s));
        QCOMPARE(f.text(u"composeSend"_s), u"Send"_s);
    }

    void sendFailureKeepsTheForm() {
        Fixture f(5s);
        // The service's own message has to reach the user word for word, and the form must stay
        // usable with its recipients, so that the address can be corrected and sent again.
        f.server.on("POST", u"/api/v1/messages/send"_s,
                    ScriptedReply::json(422, QByteArray(R"({"error":{"message":"No mailbox for nobody@zilo.test."}})")));
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        f.typeInto(u"composeTo"_s, u"nobody@zilo.test"_s);
        f.click(f.item(u"composeSend"_s));
        QTRY_COMPARE(f.notice(), u"No mailbox for nobody@zilo.test."_s);
        QTRY_COMPARE(f.text(u"composeSend"_s), u"Send"_s);
        QVERIFY(f.item(u"composeSend"_s)->isEnabled());
        QCOMPARE(f.item(u"composeTo"_s)->property("text").toString(), u"nobody@zilo.test"_s);
        QVERIFY(f.container->mailbox()->composeDraft());
    }

    void titles_data() {
        QTest::addColumn<std::optional<QString>>("inReplyTo");
        QTest::addColumn<QString>("title");
        QTest::newRow("new message") << std::optional<QString>() << u"New message"_s;
        QTest::newRow("reply") << std::optional(u"<m1@zilo.test>"_s) << u"Reply"_s;
        // The title depends on whether an id is present, not on what it holds: an empty one still
        // makes a reply, while an unset optional makes a new message.
        QTest::newRow("reply with an empty id") << std::optional(u""_s) << u"Reply"_s;
    }
    void titles() {
        QFETCH(std::optional<QString>, inReplyTo);
        QFETCH(QString, title);
        Fixture f;
        QVERIFY(f.show(1280));
        domain::ComposeDraft draft;
        draft.inReplyTo = inReplyTo;
        draft.to = {u"sam@zilo.test"_s};
        draft.cc = {u"kim@zilo.test"_s};
        draft.subject = u"Re: Plan"_s;
        // Opens the form from a draft record rather than the keyboard, the way to start one with
        // fields already filled.
        f.container->mailbox()->setComposeDraft(draft);
        QVERIFY(f.waitItem(u"composeForm"_s));
        QCOMPARE(f.text(u"composeTitle"_s), title);
        // Fields start from the draft; Cc/Bcc are shown because the draft has a Cc.
        QCOMPARE(f.text(u"composeTo"_s), u"sam@zilo.test"_s);
        QCOMPARE(f.text(u"composeCc"_s), u"kim@zilo.test"_s);
        QVERIFY(f.item(u"composeBcc"_s));
        QVERIFY(!f.item(u"composeShowCcBcc"_s));
        // An opened reply is not saved until something in it changes.
        QTest::qWait(700);
        QCOMPARE(f.saves().size(), 0);
    }

    void ccBccShownOnRequest() {
        Fixture f;
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        QVERIFY(!f.item(u"composeCc"_s));
        f.click(f.item(u"composeShowCcBcc"_s));
        QVERIFY(f.waitItem(u"composeCc"_s));
        QVERIFY(f.item(u"composeBcc"_s));
        QVERIFY(!f.item(u"composeShowCcBcc"_s));
        // Typed without clicking a field first, so this works only if showing the extra fields
        // moves the focus to Cc. If it did not, the Cc comparison below would fail.
        typeText(f.view.get(), u"kim@x.com"_s);
        f.typeInto(u"composeBcc"_s, u"lee@x.com"_s);
        // Both fields are filled within one pause, so a single request has to hold the two lists,
        // each under its own name.
        QTRY_COMPARE_WITH_TIMEOUT(f.saves().size(), 1, 3000);
        QCOMPARE(texts(f.saves().at(0).json().value(u"cc"_s)), QStringList{u"kim@x.com"_s});
        QCOMPARE(texts(f.saves().at(0).json().value(u"bcc"_s)), QStringList{u"lee@x.com"_s});
    }

    void closeSavesOnlyChanges_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("saves");
        QTest::newRow("without changes") << u""_s << 0;
        QTest::newRow("with changes") << u"Notes"_s << 1;
    }
    void closeSavesOnlyChanges() {
        QFETCH(QString, typed);
        QFETCH(int, saves);
        // With a pause of 5 s an automatic save cannot come first, so a save seen here was caused
        // by closing.
        Fixture f(5s);
        QVERIFY(f.show(1280));
        domain::ComposeDraft reply;
        // The draft starts with a recipient and a reply id. Closing it untouched must still save
        // nothing: what counts is a change since opening, not whether the form has content.
        reply.inReplyTo = u"<m1@zilo.test>"_s;
        reply.to = {u"sam@zilo.test"_s};
        f.container->mailbox()->setComposeDraft(reply);
        QVERIFY(f.waitItem(u"composeForm"_s));
        if (!typed.isEmpty()) f.typeInto(u"composeSubject"_s, typed);
        const qsizetype before = f.server.requests.size();
        f.click(f.item(u"composeClose"_s));
        QTRY_VERIFY(!f.container->mailbox()->composeDraft());
        QVERIFY(f.waitItem(u"noMessageSelected"_s));  // the reader is back
        QTest::qWait(300);
        QCOMPARE(f.saves().size(), saves);
        if (saves == 0) {
            // Stricter than counting saves: no request of any method may touch a draft path, so a
            // needless deletion would fail here as well.
            for (qsizetype i = before; i < f.server.requests.size(); ++i)
                QVERIFY2(!f.server.requests[i].path.startsWith(u"/api/v1/drafts"_s), qPrintable(f.server.requests[i].path));
        } else {
            QCOMPARE(f.saves().at(0).json().value(u"subject"_s).toString(), typed);
            // The reply id is not a field of the form, so this shows that it is carried from the
            // draft record into the saved copy.
            QCOMPARE(f.saves().at(0).json().value(u"inReplyTo"_s).toString(), u"<m1@zilo.test>"_s);
        }
    }

    void failedSaveIsShownAndRetried() {
        Fixture f;
        // A queued answer is used up by one request; the next one falls back to the standing 200
        // from the constructor.
        f.server.enqueue("POST", u"/api/v1/drafts"_s,
                         ScriptedReply::json(503, QByteArray(R"({"error":{"message":"Try later."}})")));
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        f.typeInto(u"composeBody"_s, u"first"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.text(u"composeSaveStatus"_s), u"Draft not saved"_s, 3000);
        QCOMPARE(f.saves().size(), 1);
        // The form still counts as changed after the refusal. If it were marked as saved here, a
        // close would drop the text without another attempt.
        QVERIFY(f.logic()->property("dirty").toBool());
        // The next change tries again, with everything typed so far.
        typeText(f.view.get(), u" second"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.text(u"composeSaveStatus"_s), u"Draft saved"_s, 3000);
        QCOMPARE(f.saves().size(), 2);
        // The refused creation brought no uid, so the second attempt has to be a POST again. It
        // arrives within 3 s, ahead of the 5 s retry, so it is the typing that caused it.
        QCOMPARE(f.saves().at(1).method, QByteArray("POST"));
        QCOMPARE(f.saves().at(1).json().value(u"text"_s).toString(), u"first second"_s);
    }

    // A save that fails (the service unreachable, then refusing) is tried again by itself, later
    // each time, until it succeeds, without the user typing anything more: a draft written during
    // an outage reaches the service when it is back. A keystroke meanwhile saves after its pause.
    void failedSaveRetriedWithoutAChange() {
        Fixture f(300ms, 400ms);
        const auto refused = ScriptedReply::json(503, QByteArray(R"({"error":{"message":"Try later."}})"));
        // Three refusals meet the save after the pause and the first two retries; the fourth
        // attempt gets the standing 200.
        for (int i = 0; i < 3; ++i) f.server.enqueue("POST", u"/api/v1/drafts"_s, refused);
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        f.typeInto(u"composeBody"_s, u"written offline"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.text(u"composeSaveStatus"_s), u"Draft not saved"_s, 3000);
        QElapsedTimer clock;
        clock.start();
        // Retries after 400 ms and 800 ms fail, the one after a further 1600 ms succeeds.
        QTRY_COMPARE_WITH_TIMEOUT(f.text(u"composeSaveStatus"_s), u"Draft saved"_s, 8000);
        QCOMPARE(f.saves().size(), 4);
        // The waits double from 400 ms, and 400 + 800 + 1600 = 2800 ms. The clock starts slightly
        // late, when polling notices the first failure, so 2500 leaves 300 ms of slack. A fixed
        // 400 ms delay would finish after about 1200 and fail.
        QVERIFY2(clock.elapsed() >= 2500, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(f.saves().at(3).json().value(u"text"_s).toString(), u"written offline"_s);
        QVERIFY(!f.logic()->property("dirty").toBool());
        // Once saved, nothing more is sent.
        QTest::qWait(1500);
        // Still four, so success ends the chain of retries and does not merely start a longer
        // wait.
        QCOMPARE(f.saves().size(), 4);
    }

    // A close whose save the service refuses keeps the form open once, saying so; closing again
    // closes, and the changes are still stored on the way out.
    void closeWithARefusedSave() {
        Fixture f(5s);
        // Two refusals are queued, so the first two attempts fail and the third is accepted. The 5
        // s pause and retry delay keep timed saves out of this count.
        const auto refused = ScriptedReply::json(503, QByteArray(R"({"error":{"message":"Try later."}})"));
        f.server.enqueue("POST", u"/api/v1/drafts"_s, refused);
        f.server.enqueue("POST", u"/api/v1/drafts"_s, refused);
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        f.typeInto(u"composeBody"_s, u"precious"_s);
        f.click(f.item(u"composeClose"_s));
        QTRY_COMPARE(f.text(u"composeSaveStatus"_s), u"Draft not saved"_s);
        QTRY_COMPARE(f.notice(), u"Draft not saved. Close again to close without saving."_s);
        // The first close must leave the draft open, because at this point the text exists nowhere
        // but in the form.
        QVERIFY(f.container->mailbox()->composeDraft());
        f.click(f.item(u"composeClose"_s));
        QTRY_VERIFY(!f.container->mailbox()->composeDraft());
        QTRY_COMPARE(f.saves().size(), 3);
        QCOMPARE(f.saves().at(2).json().value(u"text"_s).toString(), u"precious"_s);
    }

    void paneBelongsToItsDraftRecord() {
        Fixture f(5s);
        QVERIFY(f.show(1280));
        // Held by a shared pointer so that the same record can be handed over twice. The form
        // follows the identity of the record, not equal contents.
        auto first = std::make_shared<domain::ComposeDraft>();
        first->subject = u"First"_s;
        f.container->mailbox()->setComposeDraft(first);
        // Becomes null by itself when the form is destroyed, which is how the test tells a kept
        // form from a new one of the same name.
        QPointer<QQuickItem> form = f.waitItem(u"composeForm"_s);
        QVERIFY(form);
        f.typeInto(u"composeBody"_s, u"kept"_s);
        // The same record again keeps the form and what it holds.
        f.container->mailbox()->setComposeDraft(first);
        // Lets the event loop run, so that a form scheduled for deletion would really be gone
        // before the pointer is checked.
        QTest::qWait(50);
        QVERIFY(form);
        QCOMPARE(f.text(u"composeBody"_s), u"kept"_s);
        // Another record replaces the form; the old one stores its changes on the way out.
        domain::ComposeDraft second;
        second.subject = u"Second"_s;
        f.container->mailbox()->setComposeDraft(second);
        QTRY_VERIFY(!form);
        QTRY_COMPARE(f.text(u"composeSubject"_s), u"Second"_s);
        QTRY_COMPARE(f.saves().size(), 1);
        QCOMPARE(f.saves().at(0).json().value(u"subject"_s).toString(), u"First"_s);
        QCOMPARE(f.saves().at(0).json().value(u"text"_s).toString(), u"kept"_s);
        // The old form no longer exists when the answer arrives, yet the uid still has to land on
        // its record. Otherwise reopening that draft would create a second copy.
        QTRY_COMPARE(first->draftUid, std::optional<qint64>(41));
    }

    void resizeAcross1280KeepsTheText() {
        Fixture f(5s);
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        f.typeInto(u"composeBody"_s, u"half a thought"_s);
        f.view->resize(1000, 800);
        // Below 1280 the pane has no place and the form goes away, while the draft record stays in
        // the mailbox controller and carries the text until the window is wide again.
        QTRY_VERIFY(!f.item(u"composeForm"_s));
        // Stored at once, not after the pause.
        QTRY_COMPARE_WITH_TIMEOUT(f.saves().size(), 1, 2000);
        QCOMPARE(f.saves().at(0).json().value(u"text"_s).toString(), u"half a thought"_s);
        QVERIFY(f.container->mailbox()->composeDraft());
        // Awaited before growing the window again, because the new form can only replace the
        // stored copy if the uid is already on the record.
        QTRY_COMPARE(f.container->mailbox()->composeDraft()->draftUid, std::optional<qint64>(41));
        f.view->resize(1280, 800);
        QVERIFY(f.waitItem(u"composeForm"_s));
        QCOMPARE(f.text(u"composeBody"_s), u"half a thought"_s);
        // The same copy is replaced from now on.
        f.typeInto(u"composeSubject"_s, u"S"_s);
        QMetaObject::invokeMethod(f.logic(), "saveDraft");
        QTRY_COMPARE(f.saves().size(), 2);
        // A PUT shows that the rebuilt form took over the uid; a POST here would mean a duplicate
        // draft after every such resize.
        QCOMPARE(f.saves().at(1).method, QByteArray("PUT"));
    }

    void composePageBackAction_data() {
        // Key and modifiers travel as plain integers and are cast back where they are used, which
        // spares registering the Qt enums as column types.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Esc") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Alt+Left") << int(Qt::Key_Left) << int(Qt::AltModifier);
    }
    void composePageBackAction() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f(5s);
        // At 1000 pixels writing happens on a page of its own, so the test waits for the shell and
        // not for the empty reader that show() expects.
        QVERIFY(f.showMailbox({1000, 800}));
        QVERIFY(f.waitItem(u"mailShell"_s));
        f.item(u"mailShell"_s)->forceActiveFocus();
        f.key(Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(f.container->router()->location(), u"/compose"_s);
        QVERIFY(f.waitItem(u"composeScreen"_s));
        QVERIFY(f.item(u"composeForm"_s)->width() <= 900);
        f.typeInto(u"composeTo"_s, u"sam@zilo.test"_s);
        f.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(f.container->router()->location(), u"/mail"_s);
        // Compared without waiting once the location is back, so the save has to reach the server
        // before the page is left. The 5 s pause rules out an automatic one.
        QCOMPARE(f.saves().size(), 1);
        QCOMPARE(texts(f.saves().at(0).json().value(u"to"_s)), QStringList{u"sam@zilo.test"_s});
    }

    // What a screen reader gets: each control's name and role, and the press action of the
    // compose bar's buttons doing what a click does.
    void accessibleNamesAndActions_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::newRow("close") << u"composeClose"_s << u"Close and keep the draft"_s << int(QAccessible::Button);
        QTest::newRow("save") << u"composeSave"_s << u"Save draft"_s << int(QAccessible::Button);
        QTest::newRow("send") << u"composeSend"_s << u"Send"_s << int(QAccessible::Button);
        QTest::newRow("Cc/Bcc") << u"composeShowCcBcc"_s << u"Cc/Bcc"_s << int(QAccessible::Button);
        QTest::newRow("to") << u"composeTo"_s << u"To"_s << int(QAccessible::EditableText);
        QTest::newRow("subject") << u"composeSubject"_s << u"Subject"_s << int(QAccessible::EditableText);
        QTest::newRow("body") << u"composeBody"_s << u"Message"_s << int(QAccessible::EditableText);
        QTest::newRow("title") << u"composeTitle"_s << u"New message"_s << int(QAccessible::Heading);
    }
    // Each row checks a name and a role; the save and Cc/Bcc rows also trigger the press action
    // and look for its effect.
    void accessibleNamesAndActions() {
        QFETCH(QString, item);
        QFETCH(QString, name);
        QFETCH(int, role);
        Fixture f(5s);
        QVERIFY(f.show(1280));
        QVERIFY(f.compose());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.item(item));
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), name);
        QCOMPARE(int(a->role()), role);
        if (item == u"composeSave"_s) {
            // The form needs a change first, since saving an untouched one sends nothing and the
            // press could not be told from one without effect.
            f.typeInto(u"composeSubject"_s, u"By the reader"_s);
            QVERIFY(a->actionInterface());
            a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTRY_COMPARE(f.saves().size(), 1);
        } else if (item == u"composeShowCcBcc"_s) {
            a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QVERIFY(f.waitItem(u"composeCc"_s));
        }
    }

    void suggestions() {
        Fixture f(5s);
        // Answers by the fragment asked for: "sa" slowly and with an outdated contact, "zz" with
        // an error, and anything else at once with two contacts. The slow answer therefore arrives
        // after the one to the longer fragment.
        f.server.on("GET", u"/api/v1/contacts/suggest"_s, [](const RecordedRequest& r) {
            const QString q = r.query.queryItemValue(u"q"_s);
            if (q == u"sa"_s)  // the slow answer to an older fragment
                return ScriptedReply::json(200, QByteArray(R"({"contacts":[{"address":"stale@x.com","name":"Stale"}]})")).after(700ms);
            if (q == u"zz"_s) return ScriptedReply::json(500, QByteArray(R"({"error":{"message":"down"}})"));
            return ScriptedReply::json(200, QByteArray(R"({"contacts":[{"address":"sam@zilo.test","name":"Sam Rivera"},)"
                                                       R"({"address":"samuel@x.com","name":""}]})"));
        });
        QVERIFY(f.show(1280));
        domain::ComposeDraft draft;
        draft.to = {u"ada@x.com"_s};
        f.container->mailbox()->setComposeDraft(draft);
        auto suggests = [&] { return f.server.requestsTo(u"/api/v1/contacts/suggest"_s); };
        QQuickItem* to = f.waitItem(u"composeTo"_s);
        QVERIFY(to);
        f.click(to);
        // The click puts the cursor wherever it lands, so End moves it behind the existing address
        // before more is typed.
        f.key(Qt::Key_End);
        typeText(f.view.get(), u", S"_s);
        QTest::qWait(100);
        QCOMPARE(suggests().size(), 0);  // a text set by the form and one character: no request
        typeText(f.view.get(), u"a"_s);
        QTRY_COMPARE(suggests().size(), 1);
        QCOMPARE(suggests().at(0).query.queryItemValue(u"q"_s), u"sa"_s);
        QCOMPARE(suggests().at(0).query.queryItemValue(u"limit"_s), u"8"_s);
        typeText(f.view.get(), u"M"_s);
        QTRY_COMPARE(suggests().size(), 2);
        QCOMPARE(suggests().at(1).query.queryItemValue(u"q"_s), u"sam"_s);
        QVERIFY(f.waitItem(u"composeToSuggestionList"_s));
        // The rows are numbered from 0, so this waits for the second contact, which shows that the
        // complete answer is in the list.
        QTRY_VERIFY(f.item(u"suggestion_1"_s));
        QQuickItem* list = f.item(u"composeToSuggestionList"_s);
        QVERIFY(list->window());
        QVERIFY(list->parentItem()->width() <= 340);
        QVERIFY(list->parentItem()->height() <= 220);
        // The stale answer arrives and is not shown.
        QTest::qWait(900);
        QCOMPARE(list->property("count").toInt(), 2);
        QCOMPARE(list->property("model").toList().at(0).toMap().value(u"address"_s).toString(), u"sam@zilo.test"_s);
        // Down then Enter takes the second; the rewrite keeps the first address.
        f.key(Qt::Key_Down);
        f.key(Qt::Key_Return);
        // The typed fragment "SaM" is replaced by the chosen address, and a separator is added so
        // that the next recipient can be typed straight away. The cursor therefore has to end up
        // behind it.
        QCOMPARE(f.text(u"composeTo"_s), u"ada@x.com, samuel@x.com, "_s);
        QCOMPARE(to->property("cursorPosition").toInt(), to->property("length").toInt());
        QTRY_VERIFY(!f.item(u"composeToSuggestionList"_s));
        // Escape closes a list without leaving the form; a failed request opens none.
        typeText(f.view.get(), u"sam"_s);
        QVERIFY(f.waitItem(u"composeToSuggestionList"_s));
        f.key(Qt::Key_Escape);
        QTRY_VERIFY(!f.item(u"composeToSuggestionList"_s));
        QVERIFY(f.item(u"composeForm"_s));
        QVERIFY(f.container->mailbox()->composeDraft());
        // Removes the three letters of "sam" so that the next fragment is "zz" alone and meets the
        // scripted error.
        for (int i = 0; i < 3; ++i) f.key(Qt::Key_Backspace);
        typeText(f.view.get(), u"zz"_s);
        QTRY_COMPARE(suggests().last().query.queryItemValue(u"q"_s), u"zz"_s);
        // Leaves time for the error to be handled; a failed lookup has to stay silent and must not
        // open an empty list.
        QTest::qWait(200);
        QVERIFY(!f.item(u"composeToSuggestionList"_s));
        // Every change went into the form's field: the draft holds it.
        QCOMPARE(f.logic()->property("to").toString(), u"ada@x.com, samuel@x.com, zz"_s);
    }
};

QTEST_MAIN(ComposeFormTest)
#include "tst_compose_form.moc"
