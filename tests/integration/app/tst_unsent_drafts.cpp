// Drafts kept on this computer while the service cannot take them: written privately and whole,
// read back for their account only, delivered to a scripted mail service (a new draft, the saved
// copy replaced, a copy gone from the service, the service away and back), forgotten at sign-out.

#include "app/state/unsent_drafts.h"
#include "scripted_mail_api.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zilo;
using namespace zilo::app;
using namespace zilo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kAccount = u"ada@example.com"_s;

domain::ComposeDraft draftWith(const QString& subject, std::optional<qint64> savedUid = std::nullopt) {
    domain::ComposeDraft d;
    d.to = {u"bob@example.com"_s};
    d.subject = subject;
    d.text = u"Typed while the service was away.\nSecond line: ünïcode ✓"_s;
    d.inReplyTo = u"<m1@example.com>"_s;
    if (savedUid) {
        d.draftFolder = u"Drafts"_s;
        d.draftUid = *savedUid;
    }
    return d;
}

// The mail service as seen by a session of account.
void answerAccount(ScriptedMailApi& service, const QString& account = kAccount) {
    service.server.on("GET", u"/api/v1/auth/me"_s,
                      ScriptedReply::json(200, QJsonObject{{u"email"_s, account}, {u"displayName"_s, u"Ada"_s}}));
}

// The requests other than the account's, as "METHOD path".
QStringList draftRequests(const ScriptedMailApi& service) {
    QStringList made;
    for (const auto& r : service.server.requests) {
        if (r.path != u"/api/v1/auth/me"_s) made.append(QString::fromLatin1(r.method) + u' ' + r.path);
    }
    return made;
}

QStringList filesUnder(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.append(it.next());
    return files;
}

}  // namespace

class UnsentDraftsTest : public QObject {
    Q_OBJECT

private slots:
    // What is kept comes back whole, for its account only, and nothing else can read it.
    void keptPrivatelyForItsAccount() {
        QTemporaryDir dir;
        const QString root = dir.filePath(u"unsent"_s);
        UnsentDrafts kept(root);
        QVERIFY(kept.keep(kAccount, draftWith(u"First"_s)));
        QVERIFY(kept.keep(kAccount, draftWith(u"Second"_s, 41)));

        const auto back = kept.of(u"  ADA@example.com "_s);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[0].draft.subject, u"First"_s);  // oldest first
        QCOMPARE(back[0].draft.text, draftWith(u"x"_s).text);
        QCOMPARE(back[0].draft.to, QStringList{u"bob@example.com"_s});
        QCOMPARE(back[0].draft.inReplyTo, std::optional<QString>(u"<m1@example.com>"_s));
        QVERIFY(!back[0].draft.draftUid);
        QCOMPARE(back[1].draft.draftUid, std::optional<qint64>(41));
        QVERIFY(kept.of(u"eve@example.com"_s).isEmpty());

        const QFile::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        for (const QString& path : filesUnder(root)) {
            QVERIFY2(!path.contains(u"ada"_s), qPrintable(path));  // no address in a path
            QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), owner);
        }
        for (const QString& folder : {root, QFileInfo(back[0].file).path()}) {
            const QFile::Permissions p = QFileInfo(folder).permissions();
            QVERIFY2(!(p & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)), qPrintable(folder));
        }

        kept.forget(kAccount);
        QVERIFY(kept.of(kAccount).isEmpty());
        QVERIFY(filesUnder(root).isEmpty());
    }

    // Drafts kept one right after another (within the same millisecond, most of them) come back
    // in the order they were kept.
    void keptInQuickSuccessionComeBackInOrder() {
        QTemporaryDir dir;
        UnsentDrafts kept(dir.filePath(u"unsent"_s));
        QStringList subjects;
        for (int i = 0; i < 20; ++i) {
            subjects.append(u"Draft %1"_s.arg(i));
            QVERIFY(kept.keep(kAccount, draftWith(subjects.last())));
        }
        QStringList back;
        for (const auto& k : kept.of(kAccount)) back.append(k.draft.subject);
        QCOMPARE(back, subjects);
    }

    // Files that cannot be delivered as this account's drafts are left out; damaged ones go.
    void strangeFilesAreLeftOut_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("removed");
        QTest::newRow("cut short") << QByteArray("{\"format\":1,\"account\":\"ada@exa") << true;
        QTest::newRow("not an object") << QByteArray("[1,2]") << true;
        QTest::newRow("no draft") << QByteArray("{\"format\":1,\"account\":\"ada@example.com\"}") << true;
        QTest::newRow("another account") << QByteArray("{\"format\":1,\"account\":\"eve@example.com\",\"draft\":{}}") << false;
        QTest::newRow("a later format") << QByteArray("{\"format\":2,\"account\":\"ada@example.com\",\"draft\":{}}") << false;
    }
    void strangeFilesAreLeftOut() {
        QFETCH(QByteArray, content);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        UnsentDrafts kept(dir.path());
        QVERIFY(kept.keep(kAccount, draftWith(u"Good"_s)));
        const QString folder = QFileInfo(kept.of(kAccount).first().file).path();
        QFile strange(folder + u"/0000000000000-strange.json"_s);
        QVERIFY(strange.open(QIODevice::WriteOnly));
        strange.write(content);
        strange.close();

        const auto back = kept.of(kAccount);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].draft.subject, u"Good"_s);
        QCOMPARE(!strange.exists(), removed);
    }

    // Nowhere to write (the root is a file, as a full or broken disk would also refuse): keep
    // says so, and nothing is left behind.
    void nowhereToWrite() {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(u"unsent"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        UnsentDrafts kept(blocker.fileName());
        QVERIFY(!kept.keep(kAccount, draftWith(u"Lost?"_s)));
        QVERIFY(kept.of(kAccount).isEmpty());
        UnsentDrafts none{QString()};
        QVERIFY(!none.keep(kAccount, draftWith(u"Nowhere"_s)));
    }

    // Delivery: each kept draft becomes the service's draft, then its file goes.
    void delivered_data() {
        QTest::addColumn<std::optional<qint64>>("savedUid");
        QTest::addColumn<QStringList>("script");  // "METHOD status" answered in turn
        QTest::addColumn<QStringList>("expected");  // requests made, "METHOD path"
        QTest::newRow("a new draft") << std::optional<qint64>() << QStringList{u"POST 200"_s}
                                     << QStringList{u"POST /api/v1/drafts"_s};
        QTest::newRow("its saved copy replaced")
            << std::optional<qint64>(7) << QStringList{u"PUT 200"_s} << QStringList{u"PUT /api/v1/drafts/Drafts/7"_s};
        QTest::newRow("its saved copy gone: a new draft")
            << std::optional<qint64>(7) << QStringList{u"PUT 404"_s, u"POST 200"_s}
            << QStringList{u"PUT /api/v1/drafts/Drafts/7"_s, u"POST /api/v1/drafts"_s};
    }
    void delivered() {
        QFETCH(std::optional<qint64>, savedUid);
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        ScriptedMailApi service;
        for (const QString& step : script) {
            const QStringList parts = step.split(u' ');
            const QString path = parts[0] == u"PUT"_s ? u"/api/v1/drafts/Drafts/7"_s : u"/api/v1/drafts"_s;
            const int status = parts[1].toInt();
            service.server.enqueue(parts[0].toLatin1(), path,
                                   status == 200 ? ScriptedReply::json(200, QByteArray("{\"folder\":\"Drafts\",\"uid\":12}"))
                                                 : ScriptedReply::json(status, QByteArray("{}")));
        }
        answerAccount(service);
        UnsentDrafts kept(dir.path());
        QVERIFY(kept.keep(kAccount, draftWith(u"Kept subject"_s, savedUid)));
        QSignalSpy delivered(&kept, &UnsentDrafts::delivered);

        kept.deliver(kAccount, service.api);
        QVERIFY(delivered.wait(3000));
        QCOMPARE(delivered.first(), (QVariantList{u"Drafts"_s, qint64(12)}));
        QCOMPARE(draftRequests(service), expected);
        const QJsonObject body = QJsonDocument::fromJson(service.server.requests.last().body).object();
        QCOMPARE(body.value("subject"_L1).toString(), u"Kept subject"_s);
        QCOMPARE(body.value("text"_L1).toString(), draftWith(u"x"_s).text);
        QTRY_VERIFY(kept.of(kAccount).isEmpty());
    }

    // The service away: the drafts stay, in order, and go once it answers again; a sign-out
    // meanwhile stops the tries.
    void serviceAwayThenBack() {
        QTemporaryDir dir;
        ScriptedMailApi service;
        answerAccount(service);
        service.server.enqueue("POST", u"/api/v1/drafts"_s, ScriptedReply::json(503, QByteArray("{}")));
        service.server.enqueue("POST", u"/api/v1/drafts"_s, ScriptedReply::json(200, QByteArray("{\"folder\":\"Drafts\",\"uid\":1}")));
        service.server.enqueue("POST", u"/api/v1/drafts"_s, ScriptedReply::json(200, QByteArray("{\"folder\":\"Drafts\",\"uid\":2}")));
        UnsentDrafts kept(dir.path());
        kept.setRetryDelay(1s);
        QVERIFY(kept.keep(kAccount, draftWith(u"One"_s)));
        QTest::qWait(2);
        QVERIFY(kept.keep(kAccount, draftWith(u"Two"_s)));
        QSignalSpy delivered(&kept, &UnsentDrafts::delivered);
        const auto subjects = [&service] {
            QStringList list;
            for (const auto& r : service.server.requestsTo(u"/api/v1/drafts"_s))
                list.append(QJsonDocument::fromJson(r.body).object().value("subject"_L1).toString());
            return list;
        };

        kept.deliver(kAccount, service.api);
        QTRY_COMPARE(draftRequests(service).size(), 1);
        QTest::qWait(50);
        QCOMPARE(kept.of(kAccount).size(), 2);  // nothing lost, and the second not tried yet
        QCOMPARE(draftRequests(service).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 8000);
        QCOMPARE(subjects(), (QStringList{u"One"_s, u"One"_s, u"Two"_s}));
        QVERIFY(kept.of(kAccount).isEmpty());

        // Away again, then signed out: no more tries, and the draft goes with the account.
        service.server.enqueue("POST", u"/api/v1/drafts"_s, ScriptedReply::json(503, QByteArray("{}")));
        QVERIFY(kept.keep(kAccount, draftWith(u"Three"_s)));
        kept.deliver(kAccount, service.api);
        QTRY_COMPARE(draftRequests(service).size(), 4);
        kept.forget(kAccount);
        QTest::qWait(1500);  // beyond the first retry
        QCOMPARE(draftRequests(service).size(), 4);
        QVERIFY(kept.of(kAccount).isEmpty());
    }

    // A session of another account (the mailbox showed an account before the service named the
    // session's): nothing is sent, and the drafts stay for their own account.
    void neverIntoAnotherAccount() {
        QTemporaryDir dir;
        ScriptedMailApi service;
        answerAccount(service, u"eve@example.com"_s);
        service.server.on("POST", u"/api/v1/drafts"_s, ScriptedReply::json(200, QByteArray("{\"folder\":\"Drafts\",\"uid\":1}")));
        UnsentDrafts kept(dir.path());
        QVERIFY(kept.keep(kAccount, draftWith(u"Ada's own"_s)));
        kept.deliver(kAccount, service.api);
        QTRY_COMPARE(service.server.requestsTo(u"/api/v1/auth/me"_s).size(), 1);
        QTest::qWait(200);
        QVERIFY(draftRequests(service).isEmpty());
        QCOMPARE(kept.of(kAccount).size(), 1);
    }
};

QTEST_GUILESS_MAIN(UnsentDraftsTest)
#include "tst_unsent_drafts.moc"
