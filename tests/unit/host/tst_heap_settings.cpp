// The C heap's settings the host makes at start: large blocks stay mapped on their own after the
// first is freed (glibc would otherwise carve them from the heap and keep their pages), and the
// user's own malloc settings are left alone.
#include "heap_settings.h"

#include <QTest>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif

// Under the address sanitizer, malloc is the sanitizer's: glibc's settings do not apply.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define GLIBC_HEAP 1
#endif

class HeapSettingsTest : public QObject {
    Q_OBJECT
private slots:
    // Runs first, before any setting of the user's is put in the environment below.
    void largeBlocksStayMappedAfterOneIsFreed() {
#ifndef GLIBC_HEAP
        QSKIP("glibc's allocator only");
#else
        QVERIFY(zilo::host::configureHeap());
        // A tile of the reader (512 x 512 pixels, 4 bytes each), made and freed again and again.
        constexpr size_t kTile = 512 * 512 * 4;
        for (int round = 0; round < 3; ++round) {
            const size_t mappedBefore = mallinfo2().hblkhd;
            void* tile = std::malloc(kTile);
            QVERIFY(tile);
            static_cast<volatile char*>(tile)[0] = 1;
            // Without the fixed threshold, the second round's tile comes from the heap.
            QVERIFY2(mallinfo2().hblkhd >= mappedBefore + kTile, qPrintable(QString::number(round)));
            std::free(tile);
            QCOMPARE(mallinfo2().hblkhd, mappedBefore);
        }
#endif
    }

    void theUsersSettingsWin_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("applied");
        QTest::newRow("a malloc tunable") << QByteArray("GLIBC_TUNABLES")
                                          << QByteArray("glibc.malloc.mmap_threshold=65536") << false;
        QTest::newRow("tunables of something else") << QByteArray("GLIBC_TUNABLES")
                                                    << QByteArray("glibc.rtld.optional_static_tls=2048") << true;
        QTest::newRow("MALLOC_MMAP_THRESHOLD_") << QByteArray("MALLOC_MMAP_THRESHOLD_") << QByteArray("65536") << false;
        QTest::newRow("MALLOC_TRIM_THRESHOLD_") << QByteArray("MALLOC_TRIM_THRESHOLD_") << QByteArray("0") << false;
    }
    void theUsersSettingsWin() {
#ifndef GLIBC_HEAP
        QSKIP("glibc's allocator only");
#else
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(bool, applied);
        qputenv(variable.constData(), value);
        const bool result = zilo::host::configureHeap();
        qunsetenv(variable.constData());
        QCOMPARE(result, applied);
#endif
    }
};

QTEST_APPLESS_MAIN(HeapSettingsTest)
#include "tst_heap_settings.moc"
