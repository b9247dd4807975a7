// libFuzzer target: any bytes through the checks alone (the markup scan, the parse inside its
// memory budget, the tree walk) and the preparation of the engine's input (NUL replacement, CSS
// unit conversion, disabled CSS variables). Much faster than the whole engine, so it reaches
// deeper into these paths.

#include "features/mail/html/html_guard.h"

#include <QString>

#include <cstdint>

using namespace zilo::mail::html;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray input = engineInput(html);
    GuardLimits small;
    small.maxParserMemory = 2 * 1024 * 1024;  // also run into the budget
    small.maxDepth = 64;
    const GuardVerdict verdict = inspectHtml(input, small);
    if (verdict.ok) (void)inspectHtml(input);
    return 0;
}
