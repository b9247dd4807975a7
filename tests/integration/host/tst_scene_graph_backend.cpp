// The choice of the Qt Quick scene graph backend: what the user sets wins, no graphics device or a
// CPU rasteriser means the software adaptation, hardware OpenGL keeps Qt's GPU path; the probe
// context is made only where a device exists and nothing else decided.

#include "scene_graph_backend.h"

#include <QTest>

using namespace Qt::StringLiterals;
using zilo::host::GraphicsFacts;
using zilo::host::SceneGraphBackend;

// Makes the enum storable in a QVariant, which the test table columns and QFETCH need. The macro
// has to stand outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(zilo::host::SceneGraphBackend)

class SceneGraphBackendTest : public QObject {
    Q_OBJECT

private slots:
    // The renderer column is filled in even where no probe is expected, and then contradicts the
    // expected answer. With no device the probe would report a hardware name: code that asked it
    // anyway would choose Gpu instead of Software and count one probe instead of none.
    void choice_data() {
        QTest::addColumn<QByteArray>("quickBackend");
        QTest::addColumn<QByteArray>("rhiBackend");
        QTest::addColumn<QByteArray>("libglAlwaysSoftware");
        QTest::addColumn<bool>("device");
        QTest::addColumn<QByteArray>("renderer");  // what the probe answers
        QTest::addColumn<SceneGraphBackend>("expected");
        QTest::addColumn<bool>("probed");

        const QByteArray intel = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
        const QByteArray llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
        QTest::newRow("no device: software, no probe")
            << QByteArray() << QByteArray() << QByteArray() << false << intel << SceneGraphBackend::Software << false;
        QTest::newRow("device with hardware OpenGL: GPU")
            << QByteArray() << QByteArray() << QByteArray() << true << intel << SceneGraphBackend::Gpu << true;
        QTest::newRow("device, but OpenGL is llvmpipe: software")
            << QByteArray() << QByteArray() << QByteArray() << true << llvmpipe << SceneGraphBackend::Software << true;
        QTest::newRow("device, softpipe: software")
            << QByteArray() << QByteArray() << QByteArray() << true << QByteArray("softpipe") << SceneGraphBackend::Software
            << true;
        // An empty renderer name stands for a probe that could not make a context; it must count
        // as software and not as an unknown, hence hardware, name.
        QTest::newRow("device, no context: software")
            << QByteArray() << QByteArray() << QByteArray() << true << QByteArray() << SceneGraphBackend::Software << true;
        // UserChoice is an answer of its own, apart from Gpu and Software: the same value is
        // expected for rhi here and for software in the next row.
        QTest::newRow("QT_QUICK_BACKEND=rhi wins over no device")
            << QByteArray("rhi") << QByteArray() << QByteArray() << false << llvmpipe << SceneGraphBackend::UserChoice
            << false;
        QTest::newRow("QT_QUICK_BACKEND=software wins over hardware")
            << QByteArray("software") << QByteArray() << QByteArray() << true << intel << SceneGraphBackend::UserChoice
            << false;
        // Unlike QT_QUICK_BACKEND this variable leads to Gpu and not to UserChoice, and it does so
        // without a device and without a probe.
        QTest::newRow("QSG_RHI_BACKEND asks for the GPU path")
            << QByteArray() << QByteArray("opengl") << QByteArray() << false << llvmpipe << SceneGraphBackend::Gpu << false;
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE=1: software, no probe")
            << QByteArray() << QByteArray() << QByteArray("1") << true << intel << SceneGraphBackend::Software << false;
        // The value counts, not the mere presence of the variable: "0" leaves the decision to the
        // probe, which finds hardware.
        QTest::newRow("LIBGL_ALWAYS_SOFTWARE=0 is not set")
            << QByteArray() << QByteArray() << QByteArray("0") << true << intel << SceneGraphBackend::Gpu << true;
    }
    void choice() {
        QFETCH(QByteArray, quickBackend);
        QFETCH(QByteArray, rhiBackend);
        QFETCH(QByteArray, libglAlwaysSoftware);
        QFETCH(bool, device);
        QFETCH(QByteArray, renderer);
        QFETCH(SceneGraphBackend, expected);
        QFETCH(bool, probed);

        GraphicsFacts facts;
        facts.quickBackend = quickBackend;
        facts.rhiBackend = rhiBackend;
        facts.libglAlwaysSoftware = libglAlwaysSoftware;
        facts.graphicsDevice = device;
        // Counts the calls of the lambda below, which stands in for making a real OpenGL context.
        // The comparison with exactly 1 or 0 also catches a second probe, not just a missing or
        // needless one.
        int probes = 0;
        const auto choice = zilo::host::chooseSceneGraphBackend(facts, [&] {
            ++probes;
            return renderer;
        });
        QCOMPARE(choice.backend, expected);
        QCOMPARE(probes, probed ? 1 : 0);
        // The wording of the reason is left open; it only has to be there for each choice.
        QVERIFY(!choice.reason.isEmpty());
    }

    // The names are matched as parts of longer strings: "llvmpipe" is followed by version details
    // and "swrast" comes last in its string.
    void softwareRenderers_data() {
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
        QTest::newRow("softpipe") << QByteArray("softpipe") << true;
        QTest::newRow("swrast") << QByteArray("Mesa X11 swrast") << true;
        QTest::newRow("Windows software") << QByteArray("GDI Generic Software Rasterizer") << true;
        // This hardware name contains "LLVM 15.0.6" just as the llvmpipe row does, so a match on
        // "LLVM" alone would wrongly send this card to the software adaptation.
        QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)") << false;
        QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << false;
        QTest::newRow("virgl") << QByteArray("virgl (Intel(R) UHD Graphics)") << false;
    }
    void softwareRenderers() {
        QFETCH(QByteArray, renderer);
        QFETCH(bool, software);
        QCOMPARE(zilo::host::isSoftwareRenderer(renderer), software);
    }
};

// No GUI application is needed, so the tests run without a display: the facts are plain values and
// the probe is a lambda.
QTEST_GUILESS_MAIN(SceneGraphBackendTest)
#include "tst_scene_graph_backend.moc"
