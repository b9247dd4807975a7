#include "heap_settings.h"

#include <cstdlib>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace zilo::host {

namespace {

bool userSetsHeap() {
    if (const char* tunables = std::getenv("GLIBC_TUNABLES"); tunables && std::strstr(tunables, "glibc.malloc.")) {
        return true;
    }
    return std::getenv("MALLOC_MMAP_THRESHOLD_") || std::getenv("MALLOC_TRIM_THRESHOLD_");
}

}  // namespace

bool configureHeap() {
#ifdef __GLIBC__
    if (userSetsHeap()) return false;
    // A threshold the program sets is never raised by glibc afterwards.
    return mallopt(M_MMAP_THRESHOLD, HeapSettings::kMmapThreshold) == 1;
#else
    return false;
#endif
}

}  // namespace zilo::host
