// The reference service's HTML cleaning and remote-image blocking, fed one HTML text. The cleaning
// reads markup as a browser's tokenizer does, so a script or handler left behind would be removed
// by a second cleaning: cleaning twice must change nothing. After withholding, nothing remote may
// be left: a second pass must find nothing more to withhold and change nothing.

#include "html_tools.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace devserver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString cleaned = stripScripts(input);
    if (stripScripts(cleaned) != cleaned) {
        std::fprintf(stderr, "a script or handler survived the cleaning\n");
        std::abort();
    }
    (void)htmlToText(cleaned);
    (void)declaredWidth(cleaned);
    (void)previewOf(input);

    QString blocked = cleaned;
    withholdRemoteImages(blocked);
    QString again = blocked;
    if (withholdRemoteImages(again) != 0 || again != blocked) {
        std::fprintf(stderr, "a remote image survived the blocking\n");
        std::abort();
    }
    return 0;
}
