// Registration of the platform services with an engine, as the host does it before start-up.

#include "core/platform/platform_services.h"

#include <QQmlEngine>
#include <QTest>

using namespace zilo::platform;
using namespace Qt::StringLiterals;

// Registers services by name on a QQmlEngine and reads them back through PlatformServices::of,
// which hands out the one registry belonging to that engine.
class PlatformServicesTest : public QObject {
    Q_OBJECT

private slots:
    void registersEveryServiceInOrder() {
        QCOMPARE(serviceRegistrationOrder(),
                 QStringList({u"secure_storage"_s, u"well_known_folders"_s, u"sharing"_s,
                              u"preferences"_s, u"url_opener"_s}));
        QQmlEngine engine;
        // Registration follows the published order, and a failure prints the service name with its
        // error text.
        for (const QString& name : serviceRegistrationOrder()) {
            QString error;
            QVERIFY2(registerService(&engine, name, &error), qPrintable(name + u": "_s + error));
        }
        PlatformServices* services = PlatformServices::of(&engine);
        QVERIFY(services->secureStorage);
        QVERIFY(services->wellKnownFolders);
        QVERIFY(services->preferences);
        QVERIFY(services->urlOpener);
        QCOMPARE(PlatformServices::of(&engine), services);  // one registry per engine
    }

    void unknownServiceFailsAndLeavesOthers() {
        QQmlEngine engine;
        QString error;
        QVERIFY(registerService(&engine, u"url_opener"_s, &error));
        // An unknown name must return false and name itself in the error. The service registered
        // before it stays available, and nothing else gets registered as a side effect.
        QVERIFY(!registerService(&engine, u"telepathy"_s, &error));
        QVERIFY(error.contains(u"telepathy"_s));
        QVERIFY(PlatformServices::of(&engine)->urlOpener);
        QVERIFY(!PlatformServices::of(&engine)->secureStorage);
    }

    void enginesAreSeparate() {
        QQmlEngine a, b;
        QString error;
        QVERIFY(registerService(&a, u"preferences"_s, &error));
        QVERIFY(PlatformServices::of(&a)->preferences);
        // The registry of an engine with no registrations can still be asked for, and its services
        // test as unset. A registry shared by the whole process would fail here.
        QVERIFY(!PlatformServices::of(&b)->preferences);
    }
};

QTEST_GUILESS_MAIN(PlatformServicesTest)
#include "tst_platform_services.moc"
