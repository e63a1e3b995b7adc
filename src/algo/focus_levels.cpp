// The shelf of focus-map blur levels: entries most recently kept first, bounded in bytes, emptied when
// the last hold goes.
#include "algo/focus_levels.hpp"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>

namespace qv::algo {

namespace {

constexpr size_t kShelfBytes = size_t{256} << 20;

struct Shelf {
  std::mutex m;
  size_t holds = 0;
  size_t bytes = 0;
  std::list<std::shared_ptr<const detail::FocusLevels>> kept;
};

Shelf& shelf() {
  static Shelf s;
  return s;
}

bool same_region(const detail::FocusLevels& e, const geom::Rect& rect, uint32_t channels, bool has_alpha) {
  return e.rect == rect && e.channels == channels && e.has_alpha == has_alpha;
}

}  // namespace

std::shared_ptr<const void> hold_focus_levels() {
  Shelf& s = shelf();
  {
    std::lock_guard lock(s.m);
    ++s.holds;
  }
  // The deleter never touches the pointer: the hold is its lifetime alone.
  return std::shared_ptr<const void>(&s, [](const void*) {
    Shelf& sh = shelf();
    std::list<std::shared_ptr<const detail::FocusLevels>> dropped;
    std::lock_guard lock(sh.m);
    if (--sh.holds == 0) {
      dropped.swap(sh.kept);
      sh.bytes = 0;
    }
  });
}

namespace detail {

const std::vector<float>* FocusLevels::level(float sigma) const {
  for (const auto& [s, plane] : blurred)
    if (s == sigma) return plane.get();
  return nullptr;
}

size_t FocusLevels::bytes() const {
  size_t n = (input ? input->size() : 0) + (base ? base->size() : 0);
  for (const auto& b : blurred) n += b.second->size();
  return n * sizeof(float);
}

bool focus_levels_kept(const geom::Rect& bounds, uint32_t channels) {
  if (bounds.empty() || channels == 0) return false;
  {
    Shelf& s = shelf();
    std::lock_guard lock(s.m);
    if (s.holds == 0) return false;
  }
  const uint64_t planes = 8;
  const uint64_t per_plane = bounds.area() * channels * sizeof(float);
  return per_plane <= kShelfBytes / planes;
}

std::shared_ptr<FocusLevels> find_focus_levels(const SourceRegion& in, bool has_alpha) {
  Shelf& s = shelf();
  std::shared_ptr<const FocusLevels> same;
  {
    std::lock_guard lock(s.m);
    for (const auto& e : s.kept)
      if (same_region(*e, in.rect, in.channels, has_alpha)) {
        same = e;
        break;
      }
  }
  // Entries never change once kept, so the samples are compared outside the lock, every tile at once.
  // Bits, not values: a NaN sample is the same input as itself.
  if (same && same->input->size() == in.samples.size() &&
      std::memcmp(same->input->data(), in.samples.data(), in.samples.size() * sizeof(float)) == 0)
    return std::make_shared<FocusLevels>(*same);
  auto fresh = std::make_shared<FocusLevels>();
  fresh->rect = in.rect;
  fresh->channels = in.channels;
  fresh->has_alpha = has_alpha;
  fresh->input = std::make_shared<const std::vector<float>>(in.samples);
  return fresh;
}

void keep_focus_levels(std::shared_ptr<const FocusLevels> levels) {
  if (!levels) return;
  Shelf& s = shelf();
  std::list<std::shared_ptr<const FocusLevels>> dropped;  // freed outside the lock
  std::lock_guard lock(s.m);
  if (s.holds == 0) return;
  for (auto it = s.kept.begin(); it != s.kept.end(); ++it)
    if (same_region(**it, levels->rect, levels->channels, levels->has_alpha)) {
      s.bytes -= (*it)->bytes();
      dropped.splice(dropped.end(), s.kept, it);
      break;
    }
  s.bytes += levels->bytes();
  s.kept.push_front(std::move(levels));
  while (s.bytes > kShelfBytes && !s.kept.empty()) {
    s.bytes -= s.kept.back()->bytes();
    dropped.splice(dropped.end(), s.kept, std::prev(s.kept.end()));
  }
}

size_t kept_focus_level_bytes() {
  Shelf& s = shelf();
  std::lock_guard lock(s.m);
  return s.bytes;
}

}  // namespace detail
}  // namespace qv::algo
