/*
 * Rewrites RGBA float pixels in place and skips those whose alpha is not above zero. Each
 * adjustment first measures the whole image, then changes each pixel from those measurements.
 * hdr_tone_map builds a log luma plane, its blurred base and their settings for hdr_toning_pass;
 * shadows_highlights weighs pixels by blurred luma, then may stretch levels from a histogram;
 * replace_color fills a closeness mask before it recolours. lab_color_stats gathers the statistics
 * that match_color_apply takes for both target and source, so it has to run first.
 */
#include "algo/tone.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/filter_region.hpp"
#include "algo/pixel_rows_p.hpp"
#include "color/color.hpp"

namespace qv::algo {
namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float smooth(float u) {
  u = clamp01(u);
  return u * u * (3 - 2 * u);
}
float luma601(const float* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; }

// Gives the body the pixel's index in the whole image, so it can look up planes of the same
// layout. Rows may run at the same time, so a body may write only to what belongs to its own
// index.
template <class Body>
void for_pixels(std::span<float> px, uint64_t width, Body body) {
  for_pixel_rows(px, width, [&](uint64_t y, std::span<float> row, uint64_t n) {
    const uint64_t first = y * std::max<uint64_t>(width, 1);
    for (uint64_t x = 0; x < n; ++x) body(first + x, row.data() + 4 * x);
  });
}

}  // namespace

void hdr_toning_pass(std::span<float> px, const HdrToningInputs& in) {
  for_pixels(px, in.width, [&](uint64_t i, float* p) {
    if (!(p[3] > 0)) return;
    // The offset matches the one in log_luma. With detail, compression, exposure and gamma all at
    // 1, v equals E and a pixel within 0..1 keeps its brightness.
    const float E = std::max(luma601(p), 0.0f) + 0.0001f;
    // Splits log luma in two: the difference from the blurred base is scaled by detail, while the
    // base is pulled towards mu. Strength 0.5 gives compression 0.667, so a base 3 above mu ends 2
    // above it.
    const float v = std::exp((in.log_luma[i] - in.base[i]) * in.detail + ((in.base[i] - in.mu) * in.compression + in.mu));
    float I = std::pow(std::max(v * in.exposure, 0.0f), in.gamma);
    // The cubes confine each term to its end of the range. With shadow 1 and highlight 0, I = 0.2
    // gains 0.5 * 0.512 and becomes 0.456.
    I = clamp01(I + 0.5f * in.shadow * (1 - I) * (1 - I) * (1 - I) - 0.5f * in.highlight * I * I * I);
    const auto& c = in.curve;
    if (c.size() >= 2) {
      if (I <= c[0].first) {
        I = c[0].second;
      } else {
        // Finds the first point not below I, which needs the points sorted by x. Past the last
        // point its output is held, as the first one's is below the range.
        size_t k = 1;
        while (k < c.size() && !(I <= c[k].first)) ++k;
        I = k < c.size() ? c[k - 1].second + (I - c[k - 1].first) * (c[k].second - c[k - 1].second) /
                                                  std::max(c[k].first - c[k - 1].first, 0.000001f)
                         : c.back().second;
      }
    }
    // One factor for all three channels keeps their ratios, so hue survives the change of
    // brightness.
    const float f = I / E;
    p[0] *= f, p[1] *= f, p[2] *= f;
    const float L = luma601(p), mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
    const float s = mx > 0 ? (mx - mn) / mx : 0.0f;
    // Vibrance acts more on dull pixels: saturation 0.2, vibrance 0.5 and s = 0.4 give 1.5. The
    // floor at 0 stops at grey instead of flipping to the opposite colour.
    const float P = std::max(0.0f, in.saturation + 1 + in.vibrance * (1 - s));
    for (int k = 0; k < 3; ++k) p[k] = clamp01(L + (p[k] - L) * P);
  });
}

void hdr_tone_map(std::span<float> px, uint64_t pixels, uint64_t W, uint64_t H, const HdrToningParams& p) {
  pixels = std::min<uint64_t>({pixels, px.size() / 4, W * H});
  if (pixels == 0) return;
  const std::span<float> image = px.first(pixels * 4);
  HdrToningInputs in;
  in.width = W;
  in.log_luma.resize(pixels);
  in.base.resize(pixels);
  for_pixels(image, W, [&](uint64_t i, float* c) {
    in.base[i] = in.log_luma[i] = std::log(std::max(luma601(c), 0.0f) + 0.0001f);
  });
  // The blur needs a complete plane. For a partial image base stays equal to log_luma, so the
  // detail term is zero and only compression acts.
  if (pixels == W * H)
    gaussian_blur_plane(in.base, static_cast<uint32_t>(W), static_cast<uint32_t>(H), 1, std::max(p.radius, 1.0f) * 0.5f);
  // The mean in double, summed by rows in a fixed order so the result never depends on the threads.
  const uint64_t w = std::max<uint64_t>(W, 1), rows = (pixels + w - 1) / w;
  // Each row adds into its own slot, so rows running together share no total. Ten pixels at width
  // 4 give (10 + 3) / 4 = 3 rows, the last holding two.
  std::vector<double> row_sum(rows, 0.0);
  std::vector<uint64_t> row_count(rows, 0);
  for_pixel_rows(image, W, [&](uint64_t y, std::span<float> row, uint64_t n) {
    for (uint64_t x = 0; x < n; ++x)
      if (row[4 * x + 3] > 0) row_sum[y] += in.base[y * w + x], ++row_count[y];
  });
  double sum = 0;
  uint64_t count = 0;
  for (uint64_t y = 0; y < rows; ++y) sum += row_sum[y], count += row_count[y];
  in.mu = static_cast<float>(sum / static_cast<double>(std::max<uint64_t>(count, 1)));
  in.compression = 1 / (std::max(p.strength, 0.0f) + 1);
  in.detail = p.detail / 100 + 1;
  in.exposure = std::exp2(p.exposure);
  in.gamma = std::clamp(p.gamma, 0.1f, 4.0f);
  in.shadow = p.shadow / 100, in.highlight = p.highlight / 100;
  in.vibrance = p.vibrance / 100, in.saturation = p.saturation / 100;
  in.curve = p.curve;
  // The pass searches by ascending x; stability keeps points with equal x in the order given.
  std::stable_sort(in.curve.begin(), in.curve.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  hdr_toning_pass(image, in);
}

// Reads W * H pixels without checking, so the span must hold that many.
std::vector<float> blurred_luma_plane(std::span<const float> px, uint64_t W, uint64_t H, float radius) {
  std::vector<float> plane(W * H);
  for (uint64_t i = 0; i < W * H; ++i) plane[i] = luma601(px.data() + 4 * i);
  gaussian_blur_plane(plane, static_cast<uint32_t>(W), static_cast<uint32_t>(H), 1, std::max(radius, 0.0f) * 0.5f);
  return plane;
}

void shadows_highlights(std::span<float> px, uint64_t W, uint64_t H, const ShadowsHighlightsParams& p) {
  if (px.empty() || W * H == 0) return;
  // Both planes must come from the untouched pixels, hence before the loop below writes any.
  const auto S = blurred_luma_plane(px, W, H, p.shadow_radius);
  const auto Hp = std::fabs(p.highlight_radius - p.shadow_radius) < 0.001f ? S
                                                                          : blurred_luma_plane(px, W, H, p.highlight_radius);
  const float sa = p.shadow_amount / 100, st = std::max(p.shadow_tone / 100, 0.01f);
  const float ha = p.highlight_amount / 100, ht = std::max(p.highlight_tone / 100, 0.01f);
  const float col = p.color / 100, mid = p.midtone / 100;
  for_pixels(px, W, [&](uint64_t i, float* c) {
    if (!(c[3] > 0)) return;
    // With both tones at 50, ws falls from 1 at black to 0 at luma 0.5, and wh climbs from 0 there
    // to 1 at white. A blurred luma of 0.25 gives ws = 0.5.
    const float ws = 1 - smooth(clamp01(S[i] / st)), wh = smooth(clamp01((Hp[i] - (1 - ht)) / ht));
    if (ws > 0 && sa > 0) {
      // An exponent below 1 brightens: amount 35 at full weight gives 1 / 1.7 = 0.588, lifting 0.2
      // to about 0.39. The highlight branch mirrors this curve about 1 to darken.
      const float e = 1 / (2 * sa * ws + 1);
      for (int k = 0; k < 3; ++k) c[k] = std::pow(std::max(c[k], 0.0f), e);
    }
    if (wh > 0 && ha > 0) {
      const float e = 1 / (2 * ha * wh + 1);
      for (int k = 0; k < 3; ++k) c[k] = 1 - std::pow(1 - std::min(c[k], 1.0f), e);
    }
    if (mid != 0) {
      const float P = clamp01(1 - ws - wh) * mid + 1;
      for (int k = 0; k < 3; ++k) c[k] = (c[k] - 0.5f) * P + 0.5f;
    }
    if (const float w = std::min(wh * ha + ws * sa, 1.0f); w > 0 && col != 0) {
      const float Y = luma601(c);
      for (int k = 0; k < 3; ++k) c[k] = Y + (c[k] - Y) * (w * col + 1);
    }
    for (int k = 0; k < 3; ++k) c[k] = clamp01(c[k]);
  });
  if (!(p.black_clip > 0) && !(p.white_clip > 0)) return;
  std::vector<uint64_t> hist(1024, 0);
  uint64_t n = 0;
  for (uint64_t i = 0; i < W * H; ++i) {
    const float* c = px.data() + 4 * i;
    if (!(c[3] > 0)) continue;
    ++hist[static_cast<size_t>(std::round(clamp01(luma601(c)) * 1023))];
    ++n;
  }
  if (n == 0) return;
  // The number of pixels that may fall beyond each end. A clip of 25 over 1000 pixels gives 250,
  // so low is the bin of the 251st darkest; a clip of 0 picks the outermost occupied bin.
  const uint64_t kb = static_cast<uint64_t>(std::clamp(p.black_clip, 0.0f, 50.0f) / 100 * static_cast<float>(n));
  const uint64_t kw = static_cast<uint64_t>(std::clamp(p.white_clip, 0.0f, 50.0f) / 100 * static_cast<float>(n));
  float low = 1, high = 0;
  uint64_t run = 0;
  for (size_t j = 0; j < 1024; ++j)
    if ((run += hist[j]) > kb) {
      low = static_cast<float>(j) / 1023;
      break;
    }
  run = 0;
  for (size_t k = 1024; k-- > 0;)
    if ((run += hist[k]) > kw) {
      high = static_cast<float>(k) / 1023;
      break;
    }
  // A flat image, or clips large enough to cross, would divide by almost nothing or invert the
  // tones.
  if (!(high - low >= 0.001f)) return;
  for (uint64_t i = 0; i < W * H; ++i) {
    float* c = px.data() + 4 * i;
    if (!(c[3] > 0)) continue;
    for (int k = 0; k < 3; ++k) c[k] = clamp01((c[k] - low) / (high - low));
  }
}

void replace_color(std::span<float> px, const std::array<float, 3>& t, float fuzz, float hs, float sat, float light) {
  const uint64_t n = px.size() / 4;
  std::vector<float> mask(n, 0.0f);
  for (uint64_t i = 0; i < n; ++i) {
    const float* c = px.data() + 4 * i;
    if (!(c[3] > 0)) continue;
    const float d = std::max({std::fabs(c[0] - t[0]) * 255, std::fabs(c[1] - t[1]) * 255, std::fabs(c[2] - t[2]) * 255});
    // Distance is the largest channel difference in 1/255 steps. Fuzziness 40 gives 1 at the
    // target, 0.5 at 20.5 and 0 from 41 on.
    mask[i] = clamp01(1 - d / (std::max(fuzz, 0.0f) + 1));
  }
  for (uint64_t i = 0; i < n; ++i) {
    const float m = mask[i];
    if (!(m > 0)) continue;
    float* c = px.data() + 4 * i;
    const float R = c[0], G = c[1], B = c[2];
    const float mx = std::max({R, G, B}), mn = std::min({R, G, B}), D = mx - mn;
    float L = (mx + mn) / 2, hue = 0, s = 0;
    if (D > 0) {
      s = D / std::max(1 - std::fabs(2 * L - 1), 0.0000001f);
      const float h = hue_sextants(R, G, B, mx, D);
      hue = h / 6;
    }
    float S = std::min(s, 1.0f);
    // Positive values close part of the gap to 1, negative ones scale down: S = 0.4 becomes 0.7 at
    // +50 and 0.2 at -50.
    S = sat >= 0 ? S + (1 - S) * sat / 100 : S * (1 + sat / 100);
    L = light >= 0 ? L + (1 - L) * light / 100 : L * (1 + light / 100);
    float H = std::fmod(hue + hs / 360, 1.0f);
    if (H < 0) H += 1;
    // Adding 1 to a tiny negative hue can round to exactly 1, which would select a seventh sector;
    // the second wrap turns it into 0.
    H = std::fmod(H, 1.0f);
    if (H < 0) H += 1;
    L = clamp01(L);
    S = clamp01(S);
    const float C = (1 - std::fabs(2 * L - 1)) * S, J = H * 6;
    float jm = std::fmod(J, 2.0f);
    if (jm < 0) jm += 2;
    const float X = C * (1 - std::fabs(jm - 1)), m0 = L - C / 2;
    const std::array<float, 3> o = sector_colour(static_cast<int>(J), C, X);
    for (int k = 0; k < 3; ++k) c[k] = clamp01(c[k] + (o[static_cast<size_t>(k)] + m0 - c[k]) * m);
  }
}

LabColorStats lab_color_stats(std::span<const float> px, std::optional<std::span<const float>> mask) {
  double sw = 0, sl = 0, sa = 0, sb = 0, sl2 = 0, sa2 = 0, sb2 = 0;
  const uint64_t n = px.size() / 4;
  for (uint64_t i = 0; i < n; ++i) {
    const float* c = px.data() + 4 * i;
    // Alpha times mask is the weight; pixels beyond the end of a short mask count as zero.
    const double w = mask ? (i < mask->size() ? double{c[3]} * (*mask)[i] : 0.0) : double{c[3]};
    if (!(w > 0)) continue;
    const color::Lab lab = color::srgb_to_lab({c[0], c[1], c[2]});
    sw += w;
    sl += w * lab[0], sa += w * lab[1], sb += w * lab[2];
    sl2 += w * lab[0] * lab[0], sa2 += w * lab[1] * lab[1], sb2 += w * lab[2] * lab[2];
  }
  LabColorStats s;
  if (!(sw > 0)) return s;
  const double ml = sl / sw, ma = sa / sw, mb = sb / sw;
  s.valid = true;
  s.mean_l = static_cast<float>(ml), s.mean_a = static_cast<float>(ma), s.mean_b = static_cast<float>(mb);
  // Variance as mean square minus squared mean; rounding can push it just below zero, which the
  // max catches before the root.
  s.std_l = static_cast<float>(std::sqrt(std::max(sl2 / sw - ml * ml, 0.0)));
  s.std_a = static_cast<float>(std::sqrt(std::max(sa2 / sw - ma * ma, 0.0)));
  s.std_b = static_cast<float>(std::sqrt(std::max(sb2 / sw - mb * mb, 0.0)));
  return s;
}

void match_color_apply(std::span<float> px, const LabColorStats& t, const std::optional<LabColorStats>& source,
                       const MatchColorOptions& o) {
  // Without a source the target's own statistics are used, so the transfer changes nothing and
  // only the options act.
  LabColorStats s = source.value_or(t);
  // A nearly uniform target channel keeps ratio 1, as dividing by its tiny deviation would blow up
  // noise.
  const float kL = t.std_l > 0.0001f ? s.std_l / t.std_l : 1, ka = t.std_a > 0.0001f ? s.std_a / t.std_a : 1,
              kb = t.std_b > 0.0001f ? s.std_b / t.std_b : 1;
  if (o.neutralize) s.mean_a = s.mean_b = 0;
  const float f = clamp01(o.fade / 100);
  const uint64_t n = px.size() / 4;
  for (uint64_t i = 0; i < n; ++i) {
    float* c = px.data() + 4 * i;
    if (!(c[3] > 0)) continue;
    const color::Lab lab = color::srgb_to_lab({c[0], c[1], c[2]});
    const float L = std::clamp(((lab[0] - t.mean_l) * kL + s.mean_l) * o.luminance / 100, 0.0f, 100.0f);
    const float a = ((lab[1] - t.mean_a) * ka + s.mean_a) * o.intensity / 100;
    const float b = ((lab[2] - t.mean_b) * kb + s.mean_b) * o.intensity / 100;
    const color::Rgb out = color::lab_to_srgb({L, a, b});
    // Fade blends back to the original: 0 keeps the match in full, 100 restores the pixel.
    for (int k = 0; k < 3; ++k) c[k] = clamp01(out[static_cast<size_t>(k)] + (c[k] - out[static_cast<size_t>(k)]) * f);
  }
}

}  // namespace qv::algo
