// The settings record and its controller over the preferences store: first start, loading each
// key, values of the wrong kind, the order "publish, then write", trusted senders and clearing.

#include "app/providers/settings.h"
#include "app/providers/settings_controller.h"
#include "core/platform/memory_preferences.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>
#include <functional>

using namespace zilo::app;
using zilo::platform::MemoryPreferences;

namespace {

// Preferences that look at the controller's published state whenever a write arrives, and can
// be told to fail every write.
class WatchingPreferences final : public zilo::platform::JsonValuePreferences {
public:
    // The store itself, open to the tests so that they can check what was written without asking
    // the controller.
    QHash<QString, QJsonValue> values;
    // Counts writes and erases that went through; one refused by failWrites is not counted.
    int writes = 0;
    // Runs at the start of a store or erase, while values still holds the old content, so a test
    // can compare what the controller has published with what has not been stored yet. May be left
    // empty.
    std::function<void()> onWrite;
    bool failWrites = false;

protected:
    QJsonValue load(const QString& key) const override {
        // A missing key has to read as Undefined. A plain value(key) would return a
        // default-constructed QJsonValue, which is Null, and "never stored" would look like a
        // stored null.
        return values.value(key, QJsonValue(QJsonValue::Undefined));
    }
    void store(const QString& key, const QJsonValue& value) override {
        // The hook comes before the failure and before the insert: it sees the moment the write
        // arrives, even for a write that is about to fail.
        if (onWrite) onWrite();
        // Thrown before values is touched, so a failed write leaves the store exactly as it was.
        if (failWrites) throw std::runtime_error("disk full");
        ++writes;
        values.insert(key, value);
    }
    void erase(const QString& key) override {
        if (onWrite) onWrite();
        if (failWrites) throw std::runtime_error("disk full");
        // Counted even when the key was not there, as remove() accepts a missing key.
        ++writes;
        values.remove(key);
    }
};

// Reads the store as the next start of the application would, through a fresh controller that
// knows nothing of earlier setters. The record is returned by value because the controller ends
// with this function. A load that stops on a wrong kind shows up here as plain defaults.
Settings loadFrom(const std::shared_ptr<zilo::platform::Preferences>& prefs) {
    SettingsController controller(prefs);
    controller._load();
    return controller.settings();
}

}  // namespace

// The tests share no state: each builds the store, controller or record it needs, so they can run
// alone or in any order. A slot ending in _data only supplies rows to the test of the same name.
// The controller does not load by itself; a test that wants stored values calls _load(), and the
// ones that skip it show setters working on the defaults.
class TestSettingsController : public QObject {
    Q_OBJECT

private slots:
    void firstStartGivesDefaults() {
        auto prefs = std::make_shared<MemoryPreferences>();
        SettingsController controller(prefs);
        // Attached before _load(), so that the publication made by the load is counted.
        QSignalSpy spy(&controller, &SettingsController::settingsChanged);
        QCOMPARE(controller.settings(), Settings{});
        controller._load();
        QCOMPARE(spy.count(), 1);  // the load publishes once, even with nothing stored
        const Settings s = controller.settings();
        QCOMPARE(s.themeMode, ThemeMode::System);
        QVERIFY(s.blockRemoteImages);
        QVERIFY(s.threadedView);
        QCOMPARE(s.signature, QString());
        QVERIFY(s.notificationsEnabled);
        QVERIFY(s.trustedImageSenders.isEmpty());
        QCOMPARE(prefs->writes, 0);  // loading writes nothing
    }

    void themeModeNames_data() {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<ThemeMode>("expected");
        QTest::newRow("dark") << QJsonValue("dark") << ThemeMode::Dark;
        QTest::newRow("light") << QJsonValue("light") << ThemeMode::Light;
        QTest::newRow("system") << QJsonValue("system") << ThemeMode::System;
        // Names are compared exactly, with no trimming or change of case. An unknown text is still
        // text, so it falls back to System and the load continues, unlike a value of another kind,
        // which wrongKindStopsTheLoad covers.
        QTest::newRow("Dark (capital)") << QJsonValue("Dark") << ThemeMode::System;
        QTest::newRow("blank-padded") << QJsonValue(" dark") << ThemeMode::System;
        QTest::newRow("empty") << QJsonValue("") << ThemeMode::System;
        QTest::newRow("unknown") << QJsonValue("night") << ThemeMode::System;
    }
    void themeModeNames() {
        QFETCH(QJsonValue, stored);
        QFETCH(ThemeMode, expected);
        auto prefs = std::make_shared<MemoryPreferences>();
        prefs->values.insert("theme_mode", stored);
        // Needed because System is also the default: for "night", a load that gave up and one that
        // fell back would both show System. The default of threaded_view is true, so false can
        // only come from the store.
        prefs->values.insert("threaded_view", false);  // proves the load went on past the mode
        const Settings s = loadFrom(prefs);
        QCOMPARE(s.themeMode, expected);
        QVERIFY(!s.threadedView);
    }

    // Each stored value differs from its default, so a key that was not read would fail its check
    // below.
    void loadsEveryKey() {
        auto prefs = std::make_shared<MemoryPreferences>();
        prefs->values.insert("theme_mode", "light");
        prefs->values.insert("block_remote_images", false);
        prefs->values.insert("threaded_view", false);
        prefs->values.insert("signature", "-- \nAda");
        prefs->values.insert("notifications", false);
        // Stored entries are taken as they are (capitals kept), duplicates collapse to the first.
        prefs->values.insert("trusted_image_senders",
                             QJsonArray{"b@x.example", "Ada@X.example", "b@x.example", "c@x.example"});
        const Settings s = loadFrom(prefs);
        QCOMPARE(s.themeMode, ThemeMode::Light);
        QVERIFY(!s.blockRemoteImages);
        QVERIFY(!s.threadedView);
        QCOMPARE(s.signature, QStringLiteral("-- \nAda"));
        QVERIFY(!s.notificationsEnabled);
        QCOMPARE(s.trustedImageSenders, QStringList({"b@x.example", "Ada@X.example", "c@x.example"}));
        // A stored entry with capitals can never match: queries are lower-cased.
        QVERIFY(!s.trustsImagesFrom("Ada@X.example"));
        QVERIFY(s.trustsImagesFrom(" B@X.EXAMPLE "));
    }

    void wrongKindStopsTheLoad_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("text as boolean") << "block_remote_images" << QJsonValue("no");
        // Zero is not taken for false: kinds are not converted into each other.
        QTest::newRow("number as boolean") << "notifications" << QJsonValue(0);
        QTest::newRow("boolean as text") << "signature" << QJsonValue(true);
        QTest::newRow("boolean as mode") << "theme_mode" << QJsonValue(false);
        QTest::newRow("text as list") << "trusted_image_senders" << QJsonValue("a@x.example");
        // The right kind of container is not enough; the items of the list have to be text too.
        QTest::newRow("list of numbers") << "trusted_image_senders" << QJsonValue(QJsonArray{1, 2});
    }
    void wrongKindStopsTheLoad() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        auto prefs = std::make_shared<MemoryPreferences>();
        // Valid values everywhere else: none of them may be published.
        prefs->values.insert("theme_mode", "dark");
        prefs->values.insert("block_remote_images", false);
        prefs->values.insert("threaded_view", false);
        prefs->values.insert("signature", "Ada");
        prefs->values.insert("notifications", false);
        prefs->values.insert("trusted_image_senders", QJsonArray{"a@x.example"});
        // Has to come after the valid values, as it replaces the one under the same key. In the
        // "boolean as mode" row, "dark" becomes false while the other five stay valid.
        prefs->values.insert(key, value);
        SettingsController controller(prefs);
        QSignalSpy spy(&controller, &SettingsController::settingsChanged);
        controller._load();
        // No publication at all, whereas a load from an empty store publishes once. The record is
        // taken over whole or not at all, so a half-read one is never seen.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(controller.settings(), Settings{});
        // Setters still work for the rest of the run.
        controller.setThreadedView(false);
        QVERIFY(!controller.settings().threadedView);
    }

    // Each row gives the key, the value expected in the store, the setter call and a check on the
    // published record. The values differ from the defaults, so the check cannot pass before the
    // setter has run.
    void settersPublishThenWrite_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("written");
        QTest::addColumn<std::function<void(SettingsController&)>>("action");
        QTest::addColumn<std::function<bool(const Settings&)>>("published");
        using Act = std::function<void(SettingsController&)>;
        using Check = std::function<bool(const Settings&)>;
        // The wrapping in QJsonValue, Act and Check matters: QTest compares the type of each item
        // with that of its column, and a bare lambda has a type of its own.
        QTest::newRow("theme mode") << "theme_mode" << QJsonValue("dark")
            << Act([](auto& c) { c.setThemeMode(ThemeMode::Dark); })
            << Check([](const Settings& s) { return s.themeMode == ThemeMode::Dark; });
        // The overload taking a name ends in the same stored text as the one taking the enum.
        QTest::newRow("theme mode by name") << "theme_mode" << QJsonValue("light")
            << Act([](auto& c) { c.setThemeMode(QStringLiteral("light")); })
            << Check([](const Settings& s) { return s.themeMode == ThemeMode::Light; });
        QTest::newRow("block images") << "block_remote_images" << QJsonValue(false)
            << Act([](auto& c) { c.setBlockRemoteImages(false); })
            << Check([](const Settings& s) { return !s.blockRemoteImages; });
        QTest::newRow("threaded view") << "threaded_view" << QJsonValue(false)
            << Act([](auto& c) { c.setThreadedView(false); })
            << Check([](const Settings& s) { return !s.threadedView; });
        QTest::newRow("notifications") << "notifications" << QJsonValue(false)
            << Act([](auto& c) { c.setNotifications(false); })
            << Check([](const Settings& s) { return !s.notificationsEnabled; });
        // A signature is stored character for character, blanks included, while a sender address
        // is normalized, as the next row shows.
        QTest::newRow("blank signature kept unchanged") << "signature" << QJsonValue("   ")
            << Act([](auto& c) { c.setSignature(QStringLiteral("   ")); })
            << Check([](const Settings& s) { return s.signature == QStringLiteral("   "); });
        QTest::newRow("trusted sender trimmed and lower-cased") << "trusted_image_senders"
            << QJsonValue(QJsonArray{"ada@example.com"})
            << Act([](auto& c) { c.trustImagesFrom(QStringLiteral("  Ada@Example.COM ")); })
            << Check([](const Settings& s) { return s.trustedImageSenders == QStringList{"ada@example.com"}; });
    }
    void settersPublishThenWrite() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, written);
        QFETCH(std::function<void(SettingsController&)>, action);
        QFETCH(std::function<bool(const Settings&)>, published);
        auto prefs = std::make_shared<WatchingPreferences>();
        SettingsController controller(prefs);
        controller._load();
        // Created after _load(), whose own publication would otherwise make the count 2 when the
        // write arrives.
        QSignalSpy spy(&controller, &SettingsController::settingsChanged);
        bool publishedBeforeWrite = false;
        // Evaluated inside the write. For "theme mode" the record must already say Dark and the
        // signal must have been emitted once before "dark" reaches the store. The flag also stays
        // false when no write arrives.
        prefs->onWrite = [&] { publishedBeforeWrite = published(controller.settings()) && spy.count() == 1; };
        action(controller);
        // Checked straight after the call, with no event loop in between: the setter has to
        // publish and write before it returns.
        QVERIFY(publishedBeforeWrite);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(prefs->values.value(key), written);
        QCOMPARE(prefs->writes, 1);
        // What was written loads back as the same record.
        QCOMPARE(loadFrom(prefs), controller.settings());
    }

    void trustedSenders() {
        auto prefs = std::make_shared<MemoryPreferences>();
        SettingsController controller(prefs);
        controller._load();
        controller.trustImagesFrom("  Ada@Example.COM ");
        controller.trustImagesFrom("bob@example.com");
        const Settings s = controller.settings();
        QVERIFY(s.trustsImagesFrom("ada@example.com"));
        QVERIFY(s.trustsImagesFrom(" ADA@EXAMPLE.COM  "));
        QVERIFY(!s.trustsImagesFrom("eve@example.com"));  // same domain, other address
        // Entries are compared with the whole address, so the domain part of a trusted one does
        // not match.
        QVERIFY(!s.trustsImagesFrom("example.com"));
        QCOMPARE(prefs->values.value("trusted_image_senders"), QJsonValue(QJsonArray{"ada@example.com", "bob@example.com"}));

        // Trusting again publishes a new record with the same entries and writes the list again.
        const int writes = prefs->writes;
        QSignalSpy spy(&controller, &SettingsController::settingsChanged);
        controller.trustImagesFrom("ADA@example.com");
        QCOMPARE(spy.count(), 1);
        QCOMPARE(controller.settings().trustedImageSenders, QStringList({"ada@example.com", "bob@example.com"}));
        QCOMPARE(prefs->writes, writes + 1);
        // The record handed out before is a value: it did not change.
        QCOMPARE(s.trustedImageSenders.size(), 2);
    }

    void domainEntryNeverMatchesAnAddress() {
        // copyWith takes the list as given, which allows an entry that is not an address.
        Settings s = Settings{}.copyWith({.trustedImageSenders = QStringList{"example.com"}});
        QVERIFY(!s.trustsImagesFrom("ada@example.com"));
        // Lower-cased, the query equals the entry in full; that is the one way an entry matches.
        QVERIFY(s.trustsImagesFrom("Example.com"));
    }

    void blankAddressIsNotTrusted() {
        auto prefs = std::make_shared<MemoryPreferences>();
        SettingsController controller(prefs);
        // Nothing is left after trimming, so the call adds no entry and creates no key.
        controller.trustImagesFrom("   ");
        QVERIFY(controller.settings().trustedImageSenders.isEmpty());
        QVERIFY(!controller.settings().trustsImagesFrom(""));
        QVERIFY(!prefs->values.contains("trusted_image_senders"));
    }

    void clearRemovesTheKey() {
        auto prefs = std::make_shared<MemoryPreferences>();
        prefs->values.insert("trusted_image_senders", QJsonArray{"a@x.example", "b@x.example"});
        SettingsController controller(prefs);
        controller._load();
        QCOMPARE(controller.settings().trustedImageSenders.size(), 2);
        controller.clearTrustedImageSenders();
        QVERIFY(controller.settings().trustedImageSenders.isEmpty());
        QVERIFY(!prefs->values.contains("trusted_image_senders"));  // removed, not an empty list
        QVERIFY(loadFrom(prefs).trustedImageSenders.isEmpty());
    }

    // Publishing comes first and is not taken back when the write fails. The setters are called
    // without a try block, so the controller has to keep the store's exception to itself; one that
    // escaped would fail the test.
    void failedWriteKeepsTheNewValue() {
        auto prefs = std::make_shared<WatchingPreferences>();
        prefs->failWrites = true;
        SettingsController controller(prefs);
        controller.setSignature("Ada");
        controller.trustImagesFrom("a@x.example");
        // Goes through erase rather than store, so both ways of failing are covered.
        controller.clearTrustedImageSenders();
        controller.setThemeMode(ThemeMode::Dark);
        QCOMPARE(controller.settings().signature, QStringLiteral("Ada"));
        QCOMPARE(controller.settings().themeMode, ThemeMode::Dark);
        QVERIFY(prefs->values.isEmpty());
    }

    // The slot is a direct connection in the same thread and reads the record during each
    // emission. Signals that were delayed or merged would show "Abc" repeated, or fewer than three
    // entries.
    void settersPublishInCallOrder() {
        auto prefs = std::make_shared<MemoryPreferences>();
        SettingsController controller(prefs);
        QStringList seen;
        connect(&controller, &SettingsController::settingsChanged, this,
                [&] { seen << controller.settings().signature; });
        controller.setSignature("A");
        controller.setSignature("Ab");
        controller.setSignature("Abc");
        QCOMPARE(seen, QStringList({"A", "Ab", "Abc"}));
        QCOMPARE(prefs->values.value("signature").toString(), QStringLiteral("Abc"));
    }

    void copyWithReplacesOnlyTheGivenFields() {
        // A field given as false counts as given and replaces the default true. Designated
        // initializers must follow the order in which the fields are declared, so reordering those
        // fields breaks calls like this one.
        const Settings base = Settings{}.copyWith({.signature = QStringLiteral("x"), .notificationsEnabled = false});
        const Settings next = base.copyWith({.themeMode = ThemeMode::Dark});
        QCOMPARE(next.themeMode, ThemeMode::Dark);
        QCOMPARE(next.signature, QStringLiteral("x"));
        QVERIFY(!next.notificationsEnabled);
        QVERIFY(next.blockRemoteImages);
        // copyWith returns a new record and leaves the one it is called on alone.
        QCOMPARE(base.themeMode, ThemeMode::System);
        QCOMPARE(base.copyWith({}), base);
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because a
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettingsController)
#include "tst_settings_controller.moc"
