/*
 * Applies one adjustment in place to a buffer of RGBA float pixels. apply_adjustment picks the
 * branch for the type held in the variant, prepares tables or programs once where the type needs
 * them, and hands a range function to run_pixels, which runs it inline or splits it over the task
 * pool. Most branches reach a plain RGB formula through each_pixel, which skips pixels without
 * alpha and leaves alpha as it is; tone tables take whole ranges instead. No formula reads a
 * neighbouring pixel, and only dithering depends on position, so ranges can run in any order.
 */
#include "compose/adjust.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "color/display_transform.hpp"
#include "compose/hsl.hpp"
#include "compose/hue_sat.hpp"
#include "compose/levels_curves.hpp"
#include "compose/lookup.hpp"

namespace qv::compose {

namespace {

using Rgb = std::array<float, 3>;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// ---------------------------------------------------------------- closed per-pixel formulas

Rgb brightness_contrast(const doc::BrightnessContrast& bc, Rgb v) {
  if (bc.legacy) {
    // The cap at 99 keeps the divisor below from reaching zero. Contrast 50 gives k = 2 and -50
    // gives 0.5, both turning about mid-grey; brightness counts in steps of 1/255.
    const float c = std::clamp(bc.contrast, -100.0f, 99.0f);
    const float k = c >= 0.0f ? 1.0f / (1.0f - c / 100.0f) : 1.0f + c / 100.0f;
    for (float& x : v) x = clamp01((x - 0.5f) * k + 0.5f + bc.brightness / 255.0f);
    return v;
  }
  const float b = bc.brightness, c = bc.contrast;
  for (float& x : v) {
    if (b != 0.0f) {
      // A line of slope s bent back to (1, 1) by the power term.
      const float s = std::pow(1.375f, b / 50.0f);
      // The exponent shapes the bend, and the two weights in the sum add up to 1, so white stays
      // white. Brightness 50 gives s = 1.375 and p = 3.85, which takes 0.5 to about 0.66.
      const float p = b >= 0.0f ? std::max(4.5f - 0.013f * b, 2.0f) : 5.0f - 0.072f * b;
      const float u = clamp01(x);
      x = clamp01(s * u + (1.0f - s) * std::pow(u, p));
    }
    if (c != 0.0f) {
      // Cubic Hermite S-curve, point-symmetric about (0.5, 0.5): slope 1 − c/128 at the ends, 1 + c/128
      // at the pivot.
      const float u = clamp01(x);
      const float k = c / 128.0f, e = 1.0f - k, m = 1.0f + k;
      // The upper half is mirrored onto the lower, so one cubic serves both. With contrast 64,
      // 0.25 gives t = 0.5 and h = 0.1875, and 0.75 comes out as 1 - 0.1875 = 0.8125.
      const float t = u <= 0.5f ? 2.0f * u : 2.0f * (1.0f - u);
      const float t2 = t * t, t3 = t2 * t;
      const float h = 0.5f * e * (t3 - 2.0f * t2 + t) + 0.5f * (3.0f * t2 - 2.0f * t3) + 0.5f * m * (t3 - t2);
      x = u <= 0.5f ? h : 1.0f - h;
    }
    x = clamp01(x);
  }
  return v;
}

// Raising to `g` decodes the value, gain, offset and gamma act on the decoded value, and 1/g
// encodes it again. The max calls keep negative bases away from pow, which would give NaN, and the
// floor on gamma prevents a division by zero. One stop up with g = 2.2, no offset and gamma 1
// takes 0.5 to about 0.685.
Rgb exposure(const doc::Exposure& ex, float g, Rgb v) {
  const float e = std::pow(2.0f, ex.exposure);
  const float gamma = std::max(ex.gamma, 0.01f);
  for (float& c : v) {
    const float x = std::max(e * std::pow(std::max(c, 0.0f), g) + ex.offset, 0.0f);
    const float y = std::max(std::pow(x, 1.0f / gamma), 0.0f);
    c = clamp01(std::pow(y, 1.0f / g));
  }
  return v;
}

// The vibrance boost shrinks as saturation nears 1. At vibrance 100, a saturation of 0.5 gains
// 0.25 and one of 0.9 gains 0.09; the 0.1 floor still gives faint colours a visible push.
Rgb vibrance(const doc::Vibrance& vb, Rgb v) {
  const Hsl hsl = rgb_to_hsl(v[0], v[1], v[2]);
  // A grey has no hue to strengthen: boosting its saturation would paint every neutral with the
  // stand-in hue 0 (red), so achromatic pixels only take the saturation factor, which leaves them grey.
  const float boost = hsl.s > 0.0f ? (vb.vibrance / 100.0f) * (1.0f - hsl.s) * std::max(hsl.s, 0.1f) : 0.0f;
  const float s = clamp01(hsl.s * (1.0f + vb.saturation / 100.0f) + boost);
  return hsl_to_rgb(hsl.h, s, hsl.l);
}

Rgb color_balance(const doc::ColorBalance& cb, Rgb v) {
  const float l = luma(v[0], v[1], v[2]);
  // The three weights add up to 1, and shadows and highlights are never both above zero. A luma of
  // 0.25 gives 0.5 shadows and 0.5 midtones, so a shadow setting of 100 alone moves its channel by
  // 0.25.
  const float ws = clamp01(1.0f - 2.0f * l), wh = clamp01(2.0f * l - 1.0f), wm = 1.0f - ws - wh;
  Rgb out;
  for (int i = 0; i < 3; ++i)
    out[i] = clamp01(v[i] + (ws * cb.shadows[i] + wm * cb.midtones[i] + wh * cb.highlights[i]) / 100.0f * 0.5f);
  if (cb.preserve_luminosity) {
    // Scaling by l / l2 brings the original luma back, and the floor avoids dividing by zero on
    // black. Channels clamped at 1 afterwards can leave the result darker than the original.
    const float l2 = std::max(luma(out[0], out[1], out[2]), 1e-6f);
    for (float& c : out) c = clamp01(c * l / l2);
  }
  return out;
}

Rgb black_white(const doc::BlackWhite& bw, Rgb v) {
  const float r = v[0], g = v[1], b = v[2];
  const float mx = std::max(std::max(r, g), b), mn = std::min(std::min(r, g), b);
  const float mid = r + g + b - mx - mn;
  // Weights run red, yellow, green, cyan, blue, magenta: the largest channel picks the primary,
  // the smallest the secondary opposite it. (0.8, 0.5, 0.2) takes red and yellow; with weights 40
  // and 60 the grey is 0.2 + 0.3 * 0.6 + 0.3 * 0.4 = 0.5. Ties need no care, since the difference
  // multiplied by the doubtful weight is then zero.
  const int primary = (r >= g && r >= b) ? 0 : (g >= b ? 2 : 4);
  const int secondary = (b <= r && b <= g) ? 1 : (r <= g ? 3 : 5);
  const float grey =
      clamp01(mn + (mid - mn) * bw.weights[secondary] / 100.0f + (mx - mid) * bw.weights[primary] / 100.0f);
  if (!bw.tint) return {grey, grey, grey};
  Rgb out;
  // A tint channel of 0.5 leaves the grey as it is; higher values lift that channel and lower ones
  // darken it.
  for (int i = 0; i < 3; ++i) out[i] = 0.5f * grey + 0.5f * clamp01(2.0f * grey * (*bw.tint)[i]);
  return out;
}

Rgb photo_filter(const doc::PhotoFilter& pf, Rgb v) {
  const float d = pf.density;
  Rgb out;
  // Density is a fraction from the plain value to the value times the filter colour: density 0.25
  // with a colour channel of 0.4 scales by 0.85. Without luminosity preservation the result is not
  // clamped.
  for (int i = 0; i < 3; ++i) out[i] = v[i] * (1.0f - d) + v[i] * pf.color[i] * d;
  if (pf.preserve_luminosity) {
    const float l = luma(v[0], v[1], v[2]);
    const float l2 = std::max(luma(out[0], out[1], out[2]), 1e-6f);
    for (float& c : out) c = clamp01(c * l / l2);
  }
  return out;
}

Rgb channel_mixer(const doc::ChannelMixer& cm, Rgb v) {
  auto row = [&](int i) {
    const auto& m = cm.matrix[i];
    return clamp01(m[0] * v[0] + m[1] * v[1] + m[2] * v[2] + m[3]);
  };
  // Monochrome reads the first matrix row only and ignores the other two.
  if (cm.monochrome) {
    const float g = row(0);
    return {g, g, g};
  }
  return {row(0), row(1), row(2)};
}

Rgb posterize(uint32_t levels, Rgb v) {
  // At least 2 levels, so `n - 1` below is never zero as a divisor.
  const float n = static_cast<float>(std::min<uint32_t>(levels < 3 ? 2 : levels, 255));
  for (float& c : v) {
    // All in float: a NaN stays NaN instead of reaching an integer conversion.
    const float x = std::floor(clamp01(c) * 255.0f + 0.5f);
    // With 4 levels, 0.5 becomes step 128, falls into band 2 and is written as 170 / 255.
    const float q = std::min(std::floor(x * n / 256.0f), n - 1.0f);
    c = std::floor(q * 255.0f / (n - 1.0f)) / 255.0f;
  }
  return v;
}

Rgb threshold(float level, Rgb v) {
  // Level and luma are rounded to the same 1/255 steps, so a luma equal to the level counts as
  // white: 0.5 gives 128 on both sides.
  const float t = std::floor(level * 255.0f + 0.5f);
  const float x = std::floor(255.0f * luma(v[0], v[1], v[2]) + 0.5f) >= t ? 1.0f : 0.0f;
  return {x, x, x};
}

// ---------------------------------------------------------------- the pixel loop

struct Frame {
  int64_t x0 = 0, y0 = 0, w = 1;
};

template <class F>
void each_pixel(std::span<float> px, size_t begin, size_t end, F&& f) {
  for (size_t i = begin; i < end; ++i) {
    float* p = px.data() + 4 * i;
    // Written as a negation so that a NaN alpha is skipped too.
    if (!(p[3] > 0.0f)) continue;
    const Rgb out = f(i, Rgb{p[0], p[1], p[2]});
    p[0] = out[0];
    p[1] = out[1];
    p[2] = out[2];
  }
}

// Work on [begin, end) pixels of the buffer for one prepared adjustment.
using RangeFn = std::function<void(size_t, size_t)>;

// Splits big buffers over the task pool. Results do not depend on the split: every pixel is computed
// from its own values and position. Each task carries the caller's CMYK display state, which pool
// threads do not inherit.
void run_pixels(size_t count, const RangeFn& fn) {
  // Compositor tiles (256 × 256) run inline on the tile's own worker; only larger buffers (destructive
  // commands on whole layers) are split.
  constexpr size_t kGrain = 32768;
  // The limit equals four such tiles, 262144 pixels.
  if (count <= 4 * 65536) {
    fn(0, count);
    return;
  }
  // Read here on the calling thread; inside the loop body a pool thread would see its own state
  // instead.
  const color::DisplayTransformRef pair = color::current_display_transform();
  const bool forced = color::color_formulas_forced();
  // Isolation keeps this thread, while it waits for the loop, from picking up unrelated outer
  // tasks in the middle of the caller's work.
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, count, kGrain), [&](const tbb::blocked_range<size_t>& r) {
      color::DisplayTransformScope scope(pair);
      std::optional<color::ForceColorFormulas> force;
      if (forced) force.emplace();
      fn(r.begin(), r.end());
    });
  });
}

}  // namespace

// `use_doc_gamma` and `doc_gamma` matter to exposure only, `quantize` and `quant_max` to levels
// only. An empty buffer returns early.
void apply_adjustment(const doc::Adjustment& adjustment, RgbaBuffer& buffer, bool use_doc_gamma, float doc_gamma,
                      bool quantize, float quant_max) {
  std::span<float> px(buffer.pixels);
  const size_t count = px.size() / 4;
  if (count == 0) return;
  const geom::Rect& rect = buffer.rect;
  Frame fr{rect.x0, rect.y0, std::max<int64_t>(rect.width(), 1)};
  auto position_dither = [fr](size_t i) {
    const int64_t n = static_cast<int64_t>(i);
    // Positions are absolute rather than relative to the buffer, so the dither pattern continues
    // across neighbouring tiles. In a rect starting at x 256 and 256 wide, pixel 300 lies at x =
    // 300, one row down.
    return bayer_dither(fr.x0 + n % fr.w, fr.y0 + n / fr.w);
  };

  auto simple = [&](auto&& f) {
    run_pixels(count, [&](size_t b, size_t e) { each_pixel(px, b, e, [&](size_t, Rgb v) { return f(v); }); });
  };

  std::visit(
      [&](const auto& adj) {
        using T = std::decay_t<decltype(adj)>;
        if constexpr (std::is_same_v<T, doc::BrightnessContrast>) {
          simple([&](Rgb v) { return brightness_contrast(adj, v); });
        } else if constexpr (std::is_same_v<T, doc::Levels>) {
          // Fetched once before the split; all ranges read the same tables. Offsets are multiplied
          // by 4 because ranges count pixels while the span counts floats.
          const auto t = shared_tone_tables(adj, quantize, quant_max);
          run_pixels(count, [&](size_t b, size_t e) { apply_tone_tables(*t, adj.space, px.subspan(4 * b, 4 * (e - b))); });
        } else if constexpr (std::is_same_v<T, doc::Curves>) {
          const auto t = shared_tone_tables(adj);
          run_pixels(count, [&](size_t b, size_t e) { apply_tone_tables(*t, adj.space, px.subspan(4 * b, 4 * (e - b))); });
        } else if constexpr (std::is_same_v<T, doc::Exposure>) {
          const float g = use_doc_gamma ? doc_gamma : 2.2f;
          simple([&](Rgb v) { return exposure(adj, g, v); });
        } else if constexpr (std::is_same_v<T, doc::Vibrance>) {
          simple([&](Rgb v) { return vibrance(adj, v); });
        } else if constexpr (std::is_same_v<T, doc::HueSaturation>) {
          const HueSatProgram prog(adj);
          simple([&](Rgb v) { return prog(v[0], v[1], v[2]); });
        } else if constexpr (std::is_same_v<T, doc::ColorBalance>) {
          simple([&](Rgb v) { return color_balance(adj, v); });
        } else if constexpr (std::is_same_v<T, doc::BlackWhite>) {
          simple([&](Rgb v) { return black_white(adj, v); });
        } else if constexpr (std::is_same_v<T, doc::PhotoFilter>) {
          simple([&](Rgb v) { return photo_filter(adj, v); });
        } else if constexpr (std::is_same_v<T, doc::ChannelMixer>) {
          simple([&](Rgb v) { return channel_mixer(adj, v); });
        } else if constexpr (std::is_same_v<T, doc::ColorLookup>) {
          // The size check is overflow-safe: a hostile size never passes on a short table.
          if (!doc::color_lookup_usable(adj)) return;
          const std::span<const float> table(*adj.lut);
          run_pixels(count, [&](size_t b, size_t e) {
            each_pixel(px, b, e, [&](size_t i, Rgb v) {
              Rgb out = lut3d_sample(table, adj.size, v[0], v[1], v[2], adj.tetrahedral);
              if (adj.dither) {
                const float d = position_dither(i);
                // One offset goes to all three channels, after the lookup, so the clamp is needed
                // again.
                for (float& c : out) c = clamp01(c + d);
              }
              return out;
            });
          });
        } else if constexpr (std::is_same_v<T, doc::Invert>) {
          // Not clamped: a channel above 1 comes out negative.
          simple([](Rgb v) { return Rgb{1.0f - v[0], 1.0f - v[1], 1.0f - v[2]}; });
        } else if constexpr (std::is_same_v<T, doc::Posterize>) {
          simple([&](Rgb v) { return posterize(adj.levels, v); });
        } else if constexpr (std::is_same_v<T, doc::Threshold>) {
          simple([&](Rgb v) { return threshold(adj.level, v); });
        } else if constexpr (std::is_same_v<T, doc::GradientMap>) {
          run_pixels(count, [&](size_t b, size_t e) {
            each_pixel(px, b, e, [&](size_t i, Rgb v) {
              // Luma is the position along the gradient, and reversing mirrors that position
              // rather than the stops.
              float t = luma(v[0], v[1], v[2]);
              if (adj.reverse) t = 1.0f - t;
              Rgb out = gradient_map_color(adj.stops, t);
              if (adj.dither) {
                const float d = position_dither(i);
                for (float& c : out) c = clamp01(c + d);
              }
              return out;
            });
          });
        } else if constexpr (std::is_same_v<T, doc::SelectiveColor>) {
          simple([&](Rgb v) { return selective_color(v[0], v[1], v[2], adj.relative, adj.adjustments); });
        } else {
          // A new adjustment type without a branch of its own fails to compile here. Unsupported
          // ones leave the pixels unchanged.
          static_assert(std::is_same_v<T, doc::Unsupported>);
        }
      },
      adjustment);
}

}  // namespace qv::compose
