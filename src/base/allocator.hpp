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
// Fixed thresholds instead of glibc's sliding ones. After a freed mapped block the allocator raises its
// mapping threshold to that block's size (up to 32 MiB) and its trim threshold to twice that, so the
// canvas-sized temporaries of a filter or a stroke come from the heaps, and the free space at the end
// of each thread heap stays resident until it passes 64 MiB: malloc_trim gives back free chunks but
// never a thread heap's end. Closing every document then left 40 to 90 MiB resident, more or less from
// one run to the next as threads met different heaps. Blocks from 4 MiB up are mapped of their own (as
// the large-buffer store keeps them, base/uninit_buffer), and a heap's free end past 4 MiB goes back at
// once, so what closed documents leave resident stays within a few MiB per heap.
inline constexpr int kAllocatorMapThreshold = 4 << 20;
inline constexpr int kAllocatorTrimThreshold = 4 << 20;
// Sets the cap and the thresholds; called first thing in main, before any thread but the first exists.
void set_up_allocator(int arenas = kAllocatorArenas);

}  // namespace qv::base
