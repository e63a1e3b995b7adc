// Seam energy, the dynamic-programming seam search, seam removal and insertion in batches.
#include "algo/seam.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/fault.hpp"
#include "base/numeric.hpp"

namespace qv::algo {

namespace {

constexpr float kProtect = 10000.0f;

// The plane padded (with 0) or cut to width x height, so it can travel with the image's seams.
std::vector<float> full_plane(std::span<const float> plane, size_t count) {
  std::vector<float> out(count, 0.0f);
  std::copy_n(plane.begin(), std::min(plane.size(), count), out.begin());
  return out;
}

void add_protection(std::vector<float>& energy, std::span<const float> protection) {
  for (size_t i = 0; i < std::min(energy.size(), protection.size()); ++i) {
    const float p = protection[i];
    energy[i] += kProtect * (p >= 1.0f ? 1.0f : (p > 0.0f ? p : 0.0f));  // NaN counts as unprotected
  }
}

void report(const InpaintHooks& hooks, double f) {
  if (hooks.progress && std::isfinite(f)) hooks.progress(static_cast<float>(std::clamp(f, 0.0, 1.0)));
}

bool cancelled(const InpaintHooks& hooks) { return hooks.cancelled && hooks.cancelled(); }

// The cheapest of the three costs above column x (straight down wins ties, then left) and its step
// (0 left, 1 straight, 2 right): the one rule of the full search and of the updates below.
inline float cheapest_above(const float* prev, size_t x, size_t w, uint8_t& d) {
  float best = prev[x];
  d = 1;
  if (x > 0 && prev[x - 1] < best) {
    best = prev[x - 1];
    d = 0;
  }
  if (x + 1 < w && prev[x + 1] < best) {
    best = prev[x + 1];
    d = 2;
  }
  return best;
}

inline uint32_t float_bits(float v) { return std::bit_cast<uint32_t>(v); }

// The image, its protection, energy and cumulative seam costs, kept across removals. Removing a seam
// changes the energy only beside it, and the costs below it only as far as a changed cost actually
// reaches, so each removal recomputes that much instead of the whole image. Every value comes from
// the same expressions as `seam_energy` and `find_vertical_seam` on the same inputs, so the seams are
// bit for bit those of the full search.
// The pixels never move: each row keeps which source columns are left, and that list, the energies
// and the costs close up over a removed pixel from whichever side is shorter (a row's first live
// entry moves right when its left part is shorter). The step of each cost is not stored: it is the
// cheapest of the three costs above, which stay as they were whenever the cost itself is not
// recomputed.
class SeamRemover {
 public:
  SeamRemover(uint32_t width, uint32_t height, uint32_t channels, std::vector<float> image,
              std::vector<float> protection)
      : stride_(width), w_(width), h_(height), ch_(channels), img_(std::move(image)), prot_(std::move(protection)),
        start_(height, 0) {
    energy_ = seam_energy(width, height, channels, img_);
    if (!prot_.empty()) add_protection(energy_, prot_);
    cost_.resize(w_ * h_);
    column_.resize(w_ * h_);
    for (size_t y = 0; y < h_; ++y)
      for (size_t x = 0; x < w_; ++x) column_[y * w_ + x] = static_cast<uint32_t>(x);
    std::copy_n(energy_.begin(), w_, cost_.begin());
    for (size_t y = 1; y < h_; ++y) {
      const float* prev = cost_.data() + (y - 1) * w_;
      for (size_t x = 0; x < w_; ++x) {
        uint8_t d;
        cost_[y * w_ + x] = cheapest_above(prev, x, w_, d) + energy_[y * w_ + x];
      }
    }
  }

  uint32_t width() const { return static_cast<uint32_t>(w_); }

  // The minimal-cost seam: the leftmost of equal bottom minima (total float order), traced up.
  Seam seam() const {
    Seam seam(h_, 0);
    if (w_ == 0 || h_ == 0) return seam;
    const float* last = cost_.data() + row(h_ - 1);
    size_t x = 0;
    for (size_t i = 1; i < w_; ++i)
      if (base::total_order_key(last[i]) < base::total_order_key(last[x])) x = i;
    for (size_t y = h_; y-- > 0;) {
      seam[y] = static_cast<uint32_t>(x);
      if (y == 0) break;
      uint8_t d;
      (void)cheapest_above(cost_.data() + row(y - 1), x, w_, d);
      if (d == 0) --x;
      else if (d == 2) ++x;
    }
    return seam;
  }

  void remove(const Seam& seam) {
    QV_ASSERT(w_ > 0 && seam.size() >= h_, "SeamRemover: seam of another size");
    for (size_t y = 0; y < h_; ++y) {
      const size_t s = seam[y], at = row(y);
      QV_ASSERT(s < w_, "SeamRemover: seam outside the row");
      if (s < w_ - 1 - s) {
        close_from_left(column_.data() + at, s);
        close_from_left(energy_.data() + at, s);
        close_from_left(cost_.data() + at, s);
        ++start_[y];
      } else {
        close_from_right(column_.data() + at, s, w_);
        close_from_right(energy_.data() + at, s, w_);
        close_from_right(cost_.data() + at, s, w_);
      }
    }
    --w_;
    if (w_ == 0) return;
    const auto last = static_cast<int64_t>(w_) - 1;
    // A pixel's energy changes where a neighbour is now another pixel: beside the seam in its own row
    // and between the seam's columns in the rows above and below.
    auto seam_span = [&](size_t y, int64_t& lo, int64_t& hi) {
      lo = hi = seam[y];
      if (y > 0) lo = std::min<int64_t>(lo, seam[y - 1]), hi = std::max<int64_t>(hi, seam[y - 1]);
      if (y + 1 < h_) lo = std::min<int64_t>(lo, seam[y + 1]), hi = std::max<int64_t>(hi, seam[y + 1]);
    };
    int64_t changed_lo = 1, changed_hi = 0;  // costs of the row above that changed (none)
    for (size_t y = 0; y < h_; ++y) {
      int64_t elo, ehi;
      seam_span(y, elo, ehi);
      elo = std::max<int64_t>(elo - 1, 0);
      ehi = std::min(ehi, last);
      float* e = energy_.data() + row(y);
      for (int64_t x = elo; x <= ehi; ++x) e[x] = energy_at(static_cast<size_t>(x), y);
      float* c = cost_.data() + row(y);
      if (y == 0) {
        for (int64_t x = elo; x <= ehi; ++x) c[x] = e[x];
        changed_lo = elo, changed_hi = ehi;
        continue;
      }
      // Costs to recompute: where the energy changed, below a changed cost, and where the three
      // pixels above are no longer the same ones (about the seam's columns in this row and the last).
      int64_t lo = std::min<int64_t>(elo, std::min(seam[y], seam[y - 1])) - 2;
      int64_t hi = std::max<int64_t>(ehi, std::max(seam[y], seam[y - 1])) + 1;
      if (changed_lo <= changed_hi) lo = std::min(lo, changed_lo - 1), hi = std::max(hi, changed_hi + 1);
      lo = std::max<int64_t>(lo, 0);
      hi = std::min(hi, last);
      const float* prev = cost_.data() + row(y - 1);
      update_costs(prev, e, c, lo, hi, changed_lo, changed_hi);
    }
  }

  // The pixels left, row by row.
  std::vector<float> image() const {
    std::vector<float> out(w_ * h_ * ch_);
    float* o = out.data();
    for (size_t y = 0; y < h_; ++y) {
      const uint32_t* cols = column_.data() + row(y);
      const float* src = img_.data() + y * stride_ * ch_;
      for (size_t x = 0; x < w_; ++x, o += ch_) std::copy_n(src + size_t{cols[x]} * ch_, ch_, o);
    }
    return out;
  }

 private:
  size_t row(size_t y) const { return y * stride_ + start_[y]; }

  // Costs lo..hi of a row from the costs above and the row's energies; [now_lo, now_hi] becomes the
  // span of costs whose bits changed (empty: now_lo > now_hi). Four at a time away from the row's
  // ends, with the comparisons, selections and additions of `cheapest_above` in its order.
  void update_costs(const float* prev, const float* e, float* c, int64_t lo, int64_t hi, int64_t& now_lo,
                    int64_t& now_hi) const {
    now_lo = 1, now_hi = 0;
    auto note = [&](int64_t x) {
      if (now_lo > now_hi) now_lo = x;
      now_hi = x;
    };
    auto one = [&](int64_t x) {
      uint8_t step;
      const float v = cheapest_above(prev, static_cast<size_t>(x), w_, step) + e[x];
      if (float_bits(v) != float_bits(c[x])) {
        note(x);
        c[x] = v;
      }
    };
    int64_t x = lo;
    if (x == 0 && x <= hi) one(x++);
#if defined(__SSE2__)
    // Blocks whose right neighbours all exist: x + 4 <= w - 1.
    const int64_t vector_end = std::min(hi + 1, static_cast<int64_t>(w_) - 1);
    for (; x + 4 <= vector_end; x += 4) {
      const __m128 left = _mm_loadu_ps(prev + x - 1), right = _mm_loadu_ps(prev + x + 1);
      __m128 best = _mm_loadu_ps(prev + x);
      const __m128 take_left = _mm_cmplt_ps(left, best);
      best = _mm_or_ps(_mm_and_ps(take_left, left), _mm_andnot_ps(take_left, best));
      const __m128 take_right = _mm_cmplt_ps(right, best);
      best = _mm_or_ps(_mm_and_ps(take_right, right), _mm_andnot_ps(take_right, best));
      const __m128 v = _mm_add_ps(best, _mm_loadu_ps(e + x));
      const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(v), _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + x)));
      const int changed = ~_mm_movemask_ps(_mm_castsi128_ps(same)) & 0xF;
      if (changed != 0) {
        note(x + __builtin_ctz(static_cast<unsigned>(changed)));
        now_hi = x + 31 - __builtin_clz(static_cast<unsigned>(changed));
        _mm_storeu_ps(c + x, v);
      }
    }
#endif
    for (; x <= hi; ++x) one(x);
  }

  template <class T>
  static void close_from_left(T* live, size_t at) {
    std::copy_backward(live, live + at, live + at + 1);
  }
  template <class T>
  static void close_from_right(T* live, size_t at, size_t end) {
    std::copy(live + at + 1, live + end, live + at);
  }

  // `seam_energy` of one pixel of the current image, plus its protection as `add_protection` adds it.
  float energy_at(size_t x, size_t y) const {
    const size_t up = y == 0 ? 0 : y - 1, down = std::min(y + 1, h_ - 1);
    const size_t left = x == 0 ? 0 : x - 1, right = std::min(x + 1, w_ - 1);
    const uint32_t* cols = column_.data() + row(y);
    auto at = [&](size_t yy, size_t col) { return img_.data() + (yy * stride_ + col) * ch_; };
    const float* here = at(y, cols[x]);
    const float* l = at(y, cols[left]);
    const float* r = at(y, cols[right]);
    const float* u = at(up, column_[row(up) + x]);
    const float* d = at(down, column_[row(down) + x]);
    float sum = 0.0f;
    for (size_t c = 0; c < ch_; ++c) {
      const float v = here[c];
      sum += std::fabs(v - l[c]) + std::fabs(r[c] - v) + std::fabs(v - u[c]) + std::fabs(d[c] - v);
    }
    float e = 0.5f * sum;
    if (!prot_.empty()) {
      const float p = prot_[y * stride_ + cols[x]];
      e += kProtect * (p >= 1.0f ? 1.0f : (p > 0.0f ? p : 0.0f));
    }
    return e;
  }

  size_t stride_, w_, h_, ch_;
  std::vector<float> img_, prot_, energy_, cost_;
  std::vector<uint32_t> column_;  // the source column of each live pixel
  std::vector<size_t> start_;     // where each row's live entries begin
};

}  // namespace

std::vector<float> seam_energy(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(image.size() >= w * h * ch, "seam_energy: image smaller than its size");
  std::vector<float> e(w * h, 0.0f);
  for (size_t y = 0; y < h; ++y) {
    const size_t up = y == 0 ? 0 : y - 1, down = std::min(y + 1, h - 1);
    for (size_t x = 0; x < w; ++x) {
      const size_t left = x == 0 ? 0 : x - 1, right = std::min(x + 1, w - 1);
      float sum = 0.0f;
      for (size_t c = 0; c < ch; ++c) {
        const float v = image[(y * w + x) * ch + c];
        sum += std::fabs(v - image[(y * w + left) * ch + c]) + std::fabs(image[(y * w + right) * ch + c] - v) +
               std::fabs(v - image[(up * w + x) * ch + c]) + std::fabs(image[(down * w + x) * ch + c] - v);
      }
      e[y * w + x] = 0.5f * sum;
    }
  }
  return e;
}

Seam find_vertical_seam(uint32_t width, uint32_t height, std::span<const float> energy) {
  const size_t w = width, h = height;
  Seam seam(h, 0);
  if (w == 0 || h == 0) return seam;
  QV_ASSERT(energy.size() >= w * h, "find_vertical_seam: energy smaller than its size");
  std::vector<float> prev(energy.begin(), energy.begin() + static_cast<std::ptrdiff_t>(w)), cur(w);
  std::vector<uint8_t> dir(w * h, 1);
  for (size_t y = 1; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      uint8_t d;
      cur[x] = cheapest_above(prev.data(), x, w, d) + energy[y * w + x];
      dir[y * w + x] = d;
    }
    std::swap(prev, cur);
  }
  size_t end = 0;
  for (size_t x = 1; x < w; ++x)
    if (base::total_order_key(prev[x]) < base::total_order_key(prev[end])) end = x;
  size_t x = end;
  for (size_t y = h; y-- > 0;) {
    seam[y] = static_cast<uint32_t>(x);
    if (y == 0) break;
    const uint8_t d = dir[y * w + x];
    if (d == 0) --x;
    else if (d == 2) ++x;
  }
  return seam;
}

std::vector<float> remove_vertical_seam(uint32_t width, uint32_t height, uint32_t channels,
                                        std::span<const float> image, const Seam& seam) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(w > 0 && seam.size() >= h && image.size() >= w * h * ch, "remove_vertical_seam: size mismatch");
  std::vector<float> out;
  out.reserve((w - 1) * h * ch);
  for (size_t y = 0; y < h; ++y) {
    QV_ASSERT(seam[y] < w, "remove_vertical_seam: seam outside the row");
    const float* row = image.data() + y * w * ch;
    out.insert(out.end(), row, row + size_t{seam[y]} * ch);
    out.insert(out.end(), row + (size_t{seam[y]} + 1) * ch, row + w * ch);
  }
  return out;
}

std::vector<float> transpose_image(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(image.size() >= w * h * ch, "transpose_image: image smaller than its size");
  std::vector<float> out(w * h * ch);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      for (size_t c = 0; c < ch; ++c) out[(x * h + y) * ch + c] = image[(y * w + x) * ch + c];
  return out;
}

std::vector<float> resize_bilinear(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image,
                                   uint32_t target_width, uint32_t target_height) {
  const size_t ch = channels;
  std::vector<float> out(size_t{target_width} * target_height * ch, 0.0f);
  if (width == 0 || height == 0 || target_height == 0 || target_width == 0) return out;
  QV_ASSERT(image.size() >= size_t{width} * height * ch, "resize_bilinear: image smaller than its size");
  auto source = [](uint32_t i, uint32_t src, uint32_t dst, uint32_t& a, uint32_t& b, float& f) {
    const float s = std::clamp((static_cast<float>(i) + 0.5f) * static_cast<float>(src) / static_cast<float>(dst) - 0.5f,
                               0.0f, static_cast<float>(src - 1));
    a = static_cast<uint32_t>(std::floor(s));
    f = s - static_cast<float>(a);
    b = std::min(a + 1, src - 1);
  };
  for (uint32_t i = 0; i < target_height; ++i) {
    uint32_t y0, y1;
    float fy;
    source(i, height, target_height, y0, y1, fy);
    for (uint32_t j = 0; j < target_width; ++j) {
      uint32_t x0, x1;
      float fx;
      source(j, width, target_width, x0, x1, fx);
      for (size_t c = 0; c < ch; ++c) {
        auto at = [&](uint32_t x, uint32_t y) { return image[(size_t{y} * width + x) * ch + c]; };
        const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
        const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
        out[(size_t{i} * target_width + j) * ch + c] = top + (bottom - top) * fy;
      }
    }
  }
  return out;
}

std::vector<float> skin_tone_mask(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image) {
  const size_t count = size_t{width} * height;
  std::vector<float> out(count, 0.0f);
  if (channels < 3) return out;
  QV_ASSERT(image.size() >= count * channels, "skin_tone_mask: image smaller than its size");
  for (size_t p = 0; p < count; ++p) {
    const float r = image[p * channels] * 255.0f, g = image[p * channels + 1] * 255.0f,
                b = image[p * channels + 2] * 255.0f;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (r > 95 && g > 40 && b > 20 && mx - mn > 15 && r > b && r > g && std::fabs(r - g) > 15) out[p] = 1.0f;
  }
  return out;
}

uint32_t seam_batch_size(uint32_t current, uint32_t target) {
  return current >= target ? 0 : std::min(std::max(current / 2, 1u), target - current);
}

std::optional<std::vector<float>> seam_carve_width(uint32_t width, uint32_t height, uint32_t channels,
                                                   std::span<const float> image, std::span<const float> protection,
                                                   uint32_t target_width, const InpaintHooks& hooks) {
  const size_t h = height, ch = channels;
  const uint32_t t = std::max(target_width, 1u);
  const uint32_t w0 = width;
  QV_ASSERT(image.size() >= size_t{width} * h * ch, "seam_carve_width: image smaller than its size");
  std::vector<float> img(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size_t{width} * h * ch));
  if (height == 0 || width == 0 || width == t) return img;
  const bool has_protection = !protection.empty();
  std::vector<float> prot = has_protection ? full_plane(protection, size_t{width} * h) : std::vector<float>{};
  uint32_t cur = width;
  if (t < w0) {
    SeamRemover carver(width, height, channels, std::move(img), std::move(prot));
    for (; cur > t; --cur) {
      if (cancelled(hooks)) return std::nullopt;
      report(hooks, static_cast<double>(w0 - cur) / static_cast<double>(w0 - t));
      carver.remove(carver.seam());
    }
    return carver.image();
  }
  while (cur < t) {
    const uint32_t k = seam_batch_size(cur, t);
    std::vector<std::vector<uint32_t>> columns(h), chosen(h);
    for (auto& row : columns) {
      row.resize(cur);
      for (uint32_t x = 0; x < cur; ++x) row[x] = x;
    }
    SeamRemover work(cur, height, channels, img, prot);
    uint32_t l = cur;
    for (uint32_t s = 0; s < k && l > 0; ++s) {
      if (cancelled(hooks)) return std::nullopt;
      report(hooks, static_cast<double>(std::max<int64_t>(2 * int64_t{cur} - l - w0, 0)) / static_cast<double>(t - w0));
      const Seam seam = work.seam();
      for (size_t y = 0; y < h; ++y) {
        chosen[y].push_back(columns[y][seam[y]]);
        columns[y].erase(columns[y].begin() + seam[y]);
      }
      work.remove(seam);
      --l;
    }
    const auto n = static_cast<uint32_t>(chosen[0].size());
    const uint32_t wide = cur + n;
    std::vector<float> grown(size_t{wide} * h * ch);
    std::vector<float> grown_prot(has_protection ? size_t{wide} * h : 0);
    for (size_t y = 0; y < h; ++y) {
      std::sort(chosen[y].begin(), chosen[y].end());
      size_t o = 0, next = 0;
      for (uint32_t x = 0; x < cur; ++x) {
        const float* p = img.data() + (y * cur + x) * ch;
        const float* q = img.data() + (y * cur + std::min(x + 1, cur - 1)) * ch;
        std::copy_n(p, ch, grown.data() + (y * wide + o) * ch);
        if (has_protection) grown_prot[y * wide + o] = prot[y * cur + x];
        ++o;
        for (; next < chosen[y].size() && chosen[y][next] == x; ++next, ++o) {
          for (size_t c = 0; c < ch; ++c) grown[(y * wide + o) * ch + c] = (p[c] + q[c]) * 0.5f;
          if (has_protection) grown_prot[y * wide + o] = prot[y * cur + x];
        }
      }
    }
    img = std::move(grown);
    prot = std::move(grown_prot);
    cur = wide;
    if (n == 0) break;  // nothing could be chosen: keep what exists instead of looping
  }
  return img;
}

std::optional<std::vector<float>> seam_carve(uint32_t width, uint32_t height, uint32_t channels,
                                             std::span<const float> image, std::span<const float> protection,
                                             uint32_t target_width, uint32_t target_height, const InpaintHooks& hooks) {
  const uint32_t tw = std::max(target_width, 1u), th = std::max(target_height, 1u);
  if (width == 0 || height == 0) return std::vector<float>(size_t{tw} * th * channels, 0.0f);
  const double dw = std::fabs(double(width) - tw), dh = std::fabs(double(height) - th);
  const double weight = dw + dh > 0 ? dw / (dw + dh) : 1.0;
  InpaintHooks first;
  first.cancelled = hooks.cancelled;
  if (hooks.progress)
    first.progress = [&hooks, weight](float p) { report(hooks, weight * static_cast<double>(p)); };
  auto wide = seam_carve_width(width, height, channels, image, protection, tw, first);
  if (!wide) return std::nullopt;
  if (height == th) return wide;
  std::vector<float> prot;
  if (!protection.empty()) {
    const std::vector<float> plane = full_plane(protection, size_t{width} * height);
    prot = transpose_image(tw, height, 1, resize_bilinear(width, height, 1, plane, tw, height));
  }
  InpaintHooks second;
  second.cancelled = hooks.cancelled;
  if (hooks.progress)
    second.progress = [&hooks, weight](float p) { report(hooks, weight + (1 - weight) * static_cast<double>(p)); };
  const std::vector<float> turned = transpose_image(tw, height, channels, *wide);
  auto tall = seam_carve_width(height, tw, channels, turned, prot, th, second);
  if (!tall) return std::nullopt;
  return transpose_image(th, tw, channels, *tall);
}

}  // namespace qv::algo
