// The per-thread display slot, the CMYK conversions that read it, and the display-transform cache.
#include "color/display_transform.hpp"

#include <utility>

#include "base/fault.hpp"
#include "color/cms_link_p.hpp"
#include "color/color.hpp"

namespace qv::color {

namespace {

thread_local DisplayTransformRef t_slot;
thread_local bool t_force_formulas = false;

float clamp01(float v) {
  if (v < 0.0f) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return v;
}

// A pair always carries both transforms; one without is a programming error, never a reason to
// fall back silently to another profile.
const cms::Transform* pair_side(const std::shared_ptr<const cms::Transform>& side) {
  QV_ASSERT(side != nullptr, "display transform pair without its transform");
  return side.get();
}

}  // namespace

const DisplayTransformRef& current_display_transform() noexcept { return t_slot; }

void set_display_transform(DisplayTransformRef pair) {
  // The old reference is released after the slot already holds the new one.
  DisplayTransformRef old = std::exchange(t_slot, std::move(pair));
}

DisplayTransformScope::DisplayTransformScope(DisplayTransformRef pair)
    : previous_(std::exchange(t_slot, std::move(pair))) {}

DisplayTransformScope::~DisplayTransformScope() { set_display_transform(std::move(previous_)); }

ForceColorFormulas::ForceColorFormulas() : previous_(std::exchange(t_force_formulas, true)) {}

ForceColorFormulas::~ForceColorFormulas() { t_force_formulas = previous_; }

bool color_formulas_forced() noexcept { return t_force_formulas; }

// Order: the thread's pair, else the default transform, else the fixed formulas.
Rgb cmyk_to_rgb(const Cmyk& cmyk) {
  if (!t_force_formulas) {
    const cms::Transform* transform =
        t_slot ? pair_side(t_slot->to_display) : cms_link::default_cmyk_to_rgb();
    if (transform) {
      Rgb out{};
      cms_link::apply(*transform, cmyk, out);
      return out;
    }
  }
  return cmyk_to_rgb_formula(cmyk);
}

Cmyk rgb_to_cmyk(const Rgb& rgb) {
  if (!t_force_formulas) {
    const cms::Transform* transform =
        t_slot ? pair_side(t_slot->from_display) : cms_link::default_rgb_to_cmyk();
    if (transform) {
      const Rgb clamped{clamp01(rgb[0]), clamp01(rgb[1]), clamp01(rgb[2])};
      Cmyk out{};
      cms_link::apply(*transform, clamped, out);
      return out;
    }
  }
  return rgb_to_cmyk_formula(rgb);
}

DisplayTransformCache::DisplayTransformCache(Builder build) : build_(std::move(build)) {}

DisplayTransformRef DisplayTransformCache::get(const IccBytesRef& icc) {
  if (!icc) return nullptr;
  std::vector<DisplayTransformRef> released;  // freed after unlocking
  {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](Entry& e) {
      if (!e.key.expired()) return false;
      released.push_back(std::move(e.value));
      return true;
    });
    // Every surviving key is alive here, so address identity cannot confuse a freed object with a
    // new one at the same address.
    for (const Entry& e : entries_) {
      if (e.key.lock().get() == icc.get()) return e.value;
    }
  }
  DisplayTransformRef built = build_(*icc);
  std::lock_guard lock(mutex_);
  entries_.push_back({icc, built});
  return built;
}

size_t DisplayTransformCache::entry_count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

DisplayTransformRef get_display_transform(const IccBytesRef& icc) {
  static DisplayTransformCache cache(cms_link::build_display_transform);
  return cache.get(icc);
}

}  // namespace qv::color
