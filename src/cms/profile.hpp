// The in-memory ICC profile and its parser. The parser is strict about structure (bounds, counts,
// channel agreement) and lenient about content: optional tags that cannot be used count as absent.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "cms/curve.hpp"
#include "cms/error.hpp"
#include "cms/tags.hpp"

namespace qv::cms {

using IccBytes = std::shared_ptr<const std::vector<uint8_t>>;
using Matrix3 = std::array<double, 9>;  // row-major

inline constexpr XyzValue kD50{0.9642, 1.0, 0.8249};

// A 64-bit value set at most once, safely from many threads; copies carry a value already set.
class OnceU64 {
 public:
  OnceU64() = default;
  OnceU64(const OnceU64& o) { copy_from(o); }
  OnceU64& operator=(const OnceU64& o) {
    if (this != &o) copy_from(o);
    return *this;
  }

  std::optional<uint64_t> get() const {
    if (!set_.load(std::memory_order_acquire)) return std::nullopt;
    return value_;
  }
  // The stored value, computing it with `make` on first demand; concurrent first callers wait for one
  // computation.
  template <typename F>
  uint64_t get_or_init(F&& make) const {
    if (set_.load(std::memory_order_acquire)) return value_;
    std::lock_guard lock(mutex_);
    if (!set_.load(std::memory_order_relaxed)) {
      value_ = make();
      set_.store(true, std::memory_order_release);
    }
    return value_;
  }
  void reset() { set_.store(false, std::memory_order_relaxed); }

 private:
  void copy_from(const OnceU64& o) {
    if (auto v = o.get()) {
      value_ = *v;
      set_.store(true, std::memory_order_release);
    } else {
      set_.store(false, std::memory_order_relaxed);
    }
  }
  mutable std::mutex mutex_;
  mutable std::atomic<bool> set_{false};
  mutable uint64_t value_ = 0;
};

struct Profile {
  uint8_t version_major = 4;
  uint8_t version_minor = 0x30;
  ProfileClass device_class;
  IccColorSpace color_space;
  bool pcs_is_lab = false;
  uint8_t rendering_intent = 0;  // a RenderingIntent, 0..3
  XyzValue white_point = kD50;
  std::optional<XyzValue> black_point;
  std::optional<Matrix3> chromatic_adaptation;
  std::optional<Matrix3> colorant_matrix;  // rows X, Y, Z; columns red, green, blue
  std::optional<std::array<ToneCurve, 3>> rgb_trc;
  std::optional<ToneCurve> gray_trc;
  std::array<std::optional<LutPipeline>, 3> a2b;
  std::array<std::optional<LutPipeline>, 3> b2a;
  std::string description;
  std::string copyright;
  IccBytes icc_bytes;   // the whole parsed input, or a built profile's serialisation
  OnceU64 fingerprint;  // set on first demand by profile_fingerprint
};

// Parses ICC bytes (versions 2 and 4 alike). The result owns everything it holds, including a copy of
// the input.
base::expected<Profile, IccError> parse_icc_profile(std::span<const uint8_t> bytes);

}  // namespace qv::cms
