#pragma once
// The C heap's settings for the whole process, made once at the start of main, so that every
// large block the program asks for follows them.
//
// glibc maps blocks of 128 KiB and more (a message's text, a decoded image, a tile of the
// reader) on their own, so that they go back to the system when freed. But each time such a block
// is freed it raises that threshold to the block's size, up to 32 MiB: after the first tiles and
// bodies, the same blocks are carved from the heap of the thread that asked, and that heap keeps
// their pages resident once they are freed, between and around the small blocks a laid-out
// message is made of. A mail client that stays open all day and lays out one large message after
// another then holds megabytes it no longer uses. The threshold is fixed at 128 KiB instead,
// which also stops glibc from raising the size above which a heap gives its free end back.
//
// What the user sets wins: with GLIBC_TUNABLES naming a malloc tunable, or MALLOC_MMAP_THRESHOLD_
// or MALLOC_TRIM_THRESHOLD_ set, nothing is changed. Other C libraries keep their own defaults.

namespace zilo::host {

struct HeapSettings {
    static constexpr int kMmapThreshold = 128 * 1024;
};

// Applies HeapSettings. Returns false when it changed nothing (the user's own settings, or not
// glibc).
bool configureHeap();

}  // namespace zilo::host
