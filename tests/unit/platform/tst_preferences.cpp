// Preferences keep each value's kind, in the INI-backed store as in the test double.

#include "core/platform/memory_preferences.h"
#include "core/platform/settings_preferences.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

using namespace zilo::platform;
using namespace Qt::StringLiterals;

// Runs the same expectations against two implementations of Preferences, one writing an INI file
// and one holding values in memory, and then checks behaviour specific to each. Rows carry the
// store's name, which make() turns into a fresh instance. The INI tests all use one path in a
// temporary directory, so init() has to clear that file between them.
class PreferencesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString iniPath() const { return dir_.filePath(u"prefs.ini"_s); }

    // Any name other than "ini" gives the in-memory store, so a mistyped row name would silently
    // test that one.
    std::unique_ptr<Preferences> make(const QString& kind) {
        if (kind == "ini"_L1) return std::make_unique<SettingsPreferences>(iniPath());
        return std::make_unique<MemoryPreferences>();
    }

private slots:
    // Qt Test calls this before each test function and each data row. Without it, a theme_mode
    // left by an earlier run would break the check that the key is absent at first.
    void init() { QFile::remove(iniPath()); }

    void roundTrip_data() {
        QTest::addColumn<QString>("store");
        QTest::newRow("ini") << u"ini"_s;
        QTest::newRow("memory") << u"memory"_s;
    }
    void roundTrip() {
        QFETCH(QString, store);
        auto prefs = make(store);
        // A missing key reads as nullopt and does not throw; the exception is kept for values of
        // another kind.
        QCOMPARE(prefs->getString(u"theme_mode"_s), std::nullopt);
        QVERIFY(!prefs->contains(u"theme_mode"_s));

        prefs->setString(u"theme_mode"_s, u"dark"_s);
        // Line break, quotes, comma, equals sign, semicolon and brackets all have a meaning in INI
        // syntax, so they must be escaped on writing and restored on reading.
        prefs->setString(u"signature"_s, u"Line 1\nLine \"2\", = ; [x]"_s);
        // An empty text is still a stored value: reading it back must give an empty string, not
        // nullopt.
        prefs->setString(u"empty"_s, QString());
        prefs->setBool(u"block_remote_images"_s, false);
        // The second entry contains a comma, so a store that joined entries with commas would read
        // back three.
        prefs->setStringList(u"trusted"_s, {u"a@x.org"_s, u"b, c@y.org"_s});
        // Lists of one and of no entries are the ones a plain INI value can confuse with a single
        // text or with nothing.
        prefs->setStringList(u"one"_s, {u"only"_s});
        prefs->setStringList(u"none"_s, {});
        prefs->setString(u"text_true"_s, u"true"_s);
        prefs->setString(u"text_list"_s, u"[\"a\"]"_s);

        QCOMPARE(prefs->getString(u"theme_mode"_s), u"dark"_s);
        QCOMPARE(prefs->getString(u"signature"_s), u"Line 1\nLine \"2\", = ; [x]"_s);
        QCOMPARE(prefs->getString(u"empty"_s), QString(u""_s));
        QCOMPARE(prefs->getBool(u"block_remote_images"_s), false);
        QCOMPARE(prefs->getStringList(u"trusted"_s), QStringList({u"a@x.org"_s, u"b, c@y.org"_s}));
        QCOMPARE(prefs->getStringList(u"one"_s), QStringList({u"only"_s}));
        QCOMPARE(prefs->getStringList(u"none"_s), QStringList());
        // Texts that look like other kinds stay texts.
        QCOMPARE(prefs->getString(u"text_true"_s), u"true"_s);
        QCOMPARE(prefs->getString(u"text_list"_s), u"[\"a\"]"_s);

        prefs->remove(u"theme_mode"_s);
        QVERIFY(!prefs->contains(u"theme_mode"_s));
        QCOMPARE(prefs->getString(u"theme_mode"_s), std::nullopt);
    }

    void kindMismatch_data() {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("read");
        // Two stores times the six pairs of differing kinds make 12 rows. Equal kinds are skipped
        // because roundTrip covers them.
        for (const char* store : {"ini", "memory"}) {
            for (const char* written : {"text", "bool", "list"}) {
                for (const char* read : {"text", "bool", "list"}) {
                    if (qstrcmp(written, read) == 0) continue;
                    QTest::addRow("%s: %s read as %s", store, written, read)
                        << QString::fromLatin1(store) << QString::fromLatin1(written) << QString::fromLatin1(read);
                }
            }
        }
    }
    void kindMismatch() {
        QFETCH(QString, store);
        QFETCH(QString, written);
        QFETCH(QString, read);
        auto prefs = make(store);
        const QString key = u"k"_s;
        // Each kind holds a form of "true", so a store that converted leniently would return a
        // value here instead of throwing.
        if (written == "text"_L1) prefs->setString(key, u"true"_s);
        if (written == "bool"_L1) prefs->setBool(key, true);
        if (written == "list"_L1) prefs->setStringList(key, {u"true"_s});

        bool threw = false;
        try {
            if (read == "text"_L1) prefs->getString(key);
            if (read == "bool"_L1) prefs->getBool(key);
            if (read == "list"_L1) prefs->getStringList(key);
        } catch (const PreferenceKindMismatch& e) {
            threw = true;
            QCOMPARE(e.key, key);
        }
        QVERIFY2(threw, "reading a value as another kind must be reported");
    }

    void iniPersistsAcrossInstances() {
        {
            // The inner scope destroys the first instance before the second opens the file, so the
            // values read below do not come from the first object.
            SettingsPreferences prefs(iniPath());
            prefs.setString(u"theme_mode"_s, u"light"_s);
            prefs.setBool(u"notifications"_s, true);
            prefs.setStringList(u"trusted_image_senders"_s, {u"news@shop.example"_s});
            prefs.sync();
            QCOMPARE(prefs.status(), QSettings::NoError);
        }
        SettingsPreferences again(iniPath());
        QCOMPARE(again.getString(u"theme_mode"_s), u"light"_s);
        QCOMPARE(again.getBool(u"notifications"_s), true);
        QCOMPARE(again.getStringList(u"trusted_image_senders"_s), QStringList({u"news@shop.example"_s}));
    }

    void iniForeignValues() {
        // Entries written by hand or by another program: a bare text is a text, and nothing else.
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // QSettings keeps keys without a group under [General], which is where the store looks for
        // them.
        file.write("[General]\ntheme_mode=dark\nnotifications=true\nplain_number=3\ncount=[3]\n");
        file.close();
        SettingsPreferences prefs(iniPath());
        QCOMPARE(prefs.getString(u"theme_mode"_s), u"dark"_s);
        // A bare true has no mark of being a bool, so it reads only as a text and asking for a
        // bool throws.
        QVERIFY_THROWS_EXCEPTION(PreferenceKindMismatch, prefs.getBool(u"notifications"_s));
        // INI keeps only texts, so a bare 3 is a text; an encoded number is none of the three kinds.
        QCOMPARE(prefs.getString(u"plain_number"_s), u"3"_s);
        QVERIFY_THROWS_EXCEPTION(PreferenceKindMismatch, prefs.getBool(u"count"_s));
        QVERIFY_THROWS_EXCEPTION(PreferenceKindMismatch, prefs.getString(u"count"_s));
        QVERIFY_THROWS_EXCEPTION(PreferenceKindMismatch, prefs.getStringList(u"count"_s));
    }

    void memoryListWithNonTexts() {
        MemoryPreferences prefs;
        // Writes to the backing values directly, because setStringList accepts only strings and
        // could not produce this mixed array.
        prefs.values.insert(u"trusted"_s, QJsonArray{u"a@x.org"_s, 3});
        // One entry that is not a text spoils the whole list: it is neither dropped nor turned
        // into "3".
        QVERIFY_THROWS_EXCEPTION(PreferenceKindMismatch, prefs.getStringList(u"trusted"_s));
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
