// The memory estimate that work sized by outside input is checked against before it starts: a whole-
// canvas edit that would need more new memory than the system can give is refused with a message
// instead of failing halfway as an allocation fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::base {

// Bytes the system can still give this process: the kernel's estimate of available memory where it
// has one, else the physical memory; the largest 64-bit value when neither is known.
uint64_t available_memory_bytes();

// Nothing when `bytes` of new data fit in `available`; otherwise the user's message: "{what} needs
// about {N} of memory, but only {M} is available" with both sizes in MB or GB.
std::optional<std::string> memory_shortfall(std::string_view what, uint64_t bytes,
                                            uint64_t available = available_memory_bytes());

}  // namespace qv::base
