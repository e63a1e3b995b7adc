#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "algo/result_buffers_p.hpp"
#include "base/memory.hpp"

namespace qv::algo::detail {

namespace {

constexpr size_t kKeepBytes = size_t{256} << 20;

struct Shelf {
  std::mutex m;
  std::vector<Samples> kept;
  size_t bytes = 0;
};

std::atomic<uint64_t> g_requests{0};

Shelf& shelf() {
  static Shelf s;
  return s;
}

}  // namespace

Samples take_result_buffer(size_t n) {
  g_requests.fetch_add(1, std::memory_order_relaxed);
  Shelf& s = shelf();
  {
    std::lock_guard lock(s.m);
    for (size_t i = s.kept.size(); i-- > 0;) {
      if (s.kept[i].capacity() < n) continue;
      Samples out = std::move(s.kept[i]);
      s.kept[i] = std::move(s.kept.back());
      s.kept.pop_back();
      s.bytes -= out.capacity() * sizeof(float);
      out.resize(n);
      return out;
    }
  }
  // A whole-layer result runs to hundreds of MiB: faulted in 4 KiB at a time by the zero fill on one
  // thread, its pages cost about as much as a light kernel, so large ones are faulted in first.
  Samples out;
  base::prefault_plane(out, n);
  out.resize(n);
  return out;
}

void recycle_result_buffer(Samples&& samples) {
  const size_t bytes = samples.capacity() * sizeof(float);
  if (bytes == 0) return;
  Shelf& s = shelf();
  {
    std::lock_guard lock(s.m);
    if (s.bytes + bytes <= kKeepBytes) {
      s.bytes += bytes;
      s.kept.push_back(std::move(samples));
      return;
    }
  }
  Samples().swap(samples);
}

uint64_t result_buffer_requests() {
  return g_requests.load(std::memory_order_relaxed);
}

void free_result_buffers(std::span<Samples*> results) {
  tbb::parallel_for(tbb::blocked_range<size_t>(0, results.size(), 1),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i != r.end(); ++i) Samples().swap(*results[i]);
                    });
}

void release_result_buffers() {
  std::vector<Samples> all;
  {
    Shelf& s = shelf();
    std::lock_guard lock(s.m);
    all.swap(s.kept);
    s.bytes = 0;
  }
  std::vector<Samples*> each(all.size());
  for (size_t i = 0; i < all.size(); ++i) each[i] = &all[i];
  free_result_buffers(each);
}

}  // namespace qv::algo::detail
