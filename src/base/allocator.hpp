// The allocator's set-up for a process of many threads.
#pragma once

namespace qv::base {

// Arenas the allocator may make (glibc's M_ARENA_MAX). By default every thread that allocates while
// the others hold their arenas gets one more, up to eight per core: with the pool's workers, the job
// threads and sixteen control connections that is over a hundred heaps, each keeping its own free,
// fragmented memory after the documents that used it close, which malloc_trim cannot give back while
// one live block remains on a page. Four arenas keep allocation from contending much (tile buffers,
// the bulk of the pixels, are mapped in chunks of their own, not taken from the heaps) and keep what
// closed documents leave behind to four heaps.
inline constexpr int kAllocatorArenas = 4;
// Sets the cap; called first thing in main, before any thread but the first exists.
void limit_allocator_arenas(int arenas = kAllocatorArenas);

}  // namespace qv::base
