// The memory estimate that work sized by outside input is checked against before it starts: a whole-
// canvas edit that would need more new memory than the system can give is refused with a message
// instead of failing halfway as an allocation fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::base {

// Bytes the system can still give this process: the kernel's estimate of available memory where it
// has one, else the physical memory, and never more than the address space its RLIMIT_AS leaves; the
// largest 64-bit value when none is known.
uint64_t available_memory_bytes();

// "{N} MB" below 1 GB, else "{N.N} GB".
std::string size_text(uint64_t bytes);
// Bytes an unprivileged writer can still put on the file system holding `folder`; the largest 64-bit
// value when that cannot be told.
uint64_t free_disk_bytes(const std::string& folder);

// Nothing when `bytes` of new data fit in `available`; otherwise the user's message: "{what} needs
// about {N} of memory, but only {M} is available" with both sizes in MB or GB.
std::optional<std::string> memory_shortfall(std::string_view what, uint64_t bytes,
                                            uint64_t available = available_memory_bytes());

// Hands memory held free back to the system: the large buffers kept for reuse of their size, and the
// allocator's free memory (malloc_trim on glibc). After a large command fails or its documents close,
// or a one-off job such as a camera raw development ends, the freed buffers would otherwise stay
// resident, counted against this process, and the next large allocation could fail.
void return_free_memory();

// Hands the whole pages inside [first, first + bytes) back to the system: memory whose values are no
// longer needed (rows of a picture already copied elsewhere) stops counting against the process before
// its buffer is freed. The range stays valid; what it reads afterwards is unspecified (zeros on Linux).
void discard_pages(void* first, size_t bytes);

// Planes from this size up are faulted in on the pool (16 MiB).
inline constexpr size_t kPrefaultBytes = size_t{1} << 24;

// Makes room for n values in an empty `values` without filling it. Large planes are backed by huge
// pages where the system allows and faulted in on the pool, so the fill that follows runs over
// resident memory; small ones are left to the fill. prefault_memory does the advice and the faulting
// over `bytes` already allocated at `first`.
void prefault_memory(void* first, size_t bytes);
template <class T, class Allocator>
void prefault_plane(std::vector<T, Allocator>& values, size_t n) {
  if (n * sizeof(T) < kPrefaultBytes || values.capacity() >= n) return;
  values.reserve(n);
  prefault_memory(values.data(), n * sizeof(T));
}

}  // namespace qv::base
