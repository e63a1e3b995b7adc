// Result buffers that the filter driver hands back to the kernels between batches. A tile's result is
// often a megabyte or more; allocating a fresh one per tile faults in every page (and the batch's
// frees hand them back to the system), which on many threads costs more than some kernels themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "algo/filter_kernels.hpp"

namespace qv::algo::detail {

// A vector of `n` samples for a kernel that writes every one of them: a kept buffer (its samples left
// from its last use) when one is large enough, else a new zeroed one.
Samples take_result_buffer(size_t n);
// Keeps a written-back result's buffer for a later tile while the kept ones stay under 256 MiB, else
// frees it.
void recycle_result_buffer(Samples&& samples);
// How many buffers have been asked for so far (by any thread): the driver keeps a batch's buffers only
// when its kernels asked, so kernels that never reuse them do not double its memory.
uint64_t result_buffer_requests();
// Frees the buffers of `results`, on the pool: one by one on the calling thread, a batch of mapped
// buffers takes longer than many kernels.
void free_result_buffers(std::span<Samples*> results);
// Frees every kept buffer, on the pool (the driver calls it when its run ends, so nothing is held
// between runs).
void release_result_buffers();

}  // namespace qv::algo::detail
