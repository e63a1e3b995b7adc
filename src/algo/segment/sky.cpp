// Select Sky. The analysis runs on at most about 160000 pixels; at full resolution only tiles the
// sky's border crosses read pixels and run the filter.
#include "algo/segment/sky.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/matting/guided_filter.hpp"
#include "algo/segment/color_gmm.hpp"
#include "algo/segment/mask_components.hpp"

namespace qv::algo {

namespace {

float smoothstep(float t) {
  if (!(t > 0)) return 0.0f;  // NaN counts as 0
  t = std::min(t, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float luma(const Rgb& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

// f32 max that ignores a NaN operand.
float max_of(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

uint8_t to_byte(float v) { return uint8_t(std::clamp(std::round(255.0f * v), 0.0f, 255.0f)); }

// Negative log-likelihood, lower for a better fit, clipped so that colours far from the model keep
// a finite cost.
float cost_of(const ColorGmm& m, const Rgb& c) { return float(std::clamp(-gmm_log_likelihood(m, c), -50.0, 200.0)); }

}  // namespace

// Scores three kinds of sky separately and takes the best. Within each kind the factors are
// multiplied, so failing a single condition brings that kind to 0.
float sky_color_likelihood(float r, float g, float b) {
  const float y = 0.299f * r + 0.587f * g + 0.114f * b;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Saturation as the channel spread relative to the largest channel; near-black colours count as
  // unsaturated, which avoids dividing by about zero.
  const float s = mx > 1e-4f ? (mx - mn) / mx : 0.0f;
  // Blue must exceed red clearly, may lie slightly below green, and needs some brightness: (0.4,
  // 0.6, 0.9) passes all three factors fully and scores 1.
  const float blue =
      smoothstep((b - r - 0.02f) / 0.099999994f) * smoothstep((b - g + 0.12f) / 0.12f) * smoothstep((y - 0.18f) / 0.22f);
  // Bright, nearly colourless sky: full score from luma 0.75 up and saturation 0.12 down, none at
  // luma 0.5 or saturation 0.3.
  const float overcast = smoothstep((y - 0.5f) * 4.0f) * (1.0f - smoothstep((s - 0.12f) / 0.18f));
  // Warm sky scores at most 0.6, so a high threshold rejects it. The last factor fades out colours
  // whose green exceeds blue by more than 0.25, reaching 0 at 0.45.
  const float warm = 0.6f * smoothstep((r - b) / 0.1f) * smoothstep((y - 0.55f) * 4.0f) *
                     (1.0f - smoothstep((g - b - 0.2f - 0.05f) / 0.2f));
  return max_of(max_of(blue, overcast), warm);
}

std::vector<float> sky_score_map(const RgbImage& image) {
  const int64_t w = int64_t(image.width), h = int64_t(image.height);
  const size_t n = size_t(w * h);
  std::vector<float> y(n), grad(n);
  for (size_t i = 0; i < n; ++i) y[i] = luma(image.pixels[i]);
  auto at = [&](int64_t x, int64_t r) { return y[size_t(std::clamp<int64_t>(r, 0, h - 1) * w + std::clamp<int64_t>(x, 0, w - 1))]; };
  for (int64_t r = 0; r < h; ++r)
    for (int64_t x = 0; x < w; ++x) {
      const float gx = (at(x + 1, r - 1) + 2 * at(x + 1, r) + at(x + 1, r + 1)) -
                       (at(x - 1, r - 1) + 2 * at(x - 1, r) + at(x - 1, r + 1));
      const float gy = (at(x - 1, r + 1) + 2 * at(x, r + 1) + at(x + 1, r + 1)) -
                       (at(x - 1, r - 1) + 2 * at(x, r - 1) + at(x + 1, r - 1));
      // The Sobel weights yield 8 times the slope of an even ramp, so dividing by 8 gives the luma
      // change per pixel.
      grad[size_t(r * w + x)] = std::sqrt(gx * gx + gy * gy) / 8.0f;
    }
  const std::vector<float> smooth = box_mean(grad, size_t(w), size_t(h), 2);
  std::vector<float> score(n);
  for (size_t i = 0; i < n; ++i) {
    const Rgb& c = image.pixels[i];
    // Texture suppresses the colour score: a smoothed gradient up to 0.015 leaves it whole, and
    // one of 0.07 or more reduces it to 0.
    score[i] = (1.0f - smoothstep((smooth[i] - 0.015f) / 0.055f)) * sky_color_likelihood(c[0], c[1], c[2]);
  }
  return score;
}

std::optional<std::vector<uint8_t>> sky_lowres_mask(const RgbImage& image, float threshold) {
  const size_t w = size_t(image.width), h = size_t(image.height), n = w * h;
  if (w < 2 || h < 2) return std::nullopt;
  const std::vector<float> score = sky_score_map(image);
  // Maps the setting 0..100 to a required score of 0.12..0.72; 50 gives 0.42. Higher settings
  // select less.
  const float tau = std::clamp(threshold, 0.0f, 100.0f) / 100.0f * 0.6f + 0.12f;
  std::vector<uint8_t> flags(n, 0);
  std::vector<size_t> stack;
  // Seeds come only from the top fortieth of the rows, at least one row: a height of 400 gives 10
  // rows.
  const size_t band = std::max<size_t>(1, h / 40) * w;
  for (size_t i = 0; i < band; ++i)
    if (score[i] > tau) flags[i] = 1, stack.push_back(i);
  // Less than 5 percent of the band scoring as sky means that no sky is found; a band of 4000
  // pixels needs 200.
  if (stack.size() * 20 < band) return std::nullopt;
  while (!stack.empty()) {
    const size_t p = stack.back();
    stack.pop_back();
    const size_t x = p % w;
    const Rgb& c = image.pixels[p];
    // Each pixel is compared with the neighbour it was reached from, not with a seed, so the fill
    // follows a gradual change across the sky but stops at a sudden one. Setting the flag when
    // pushing keeps a pixel from entering the stack twice.
    auto visit = [&](size_t q) {
      if (flags[q] || !(score[q] > tau)) return;
      const Rgb& d = image.pixels[q];
      const float e0 = d[0] - c[0], e1 = d[1] - c[1], e2 = d[2] - c[2];
      if (std::sqrt(e0 * e0 + e1 * e1 + e2 * e2) < 0.12f) flags[q] = 1, stack.push_back(q);
    };
    if (x > 0) visit(p - 1);
    if (x + 1 < w) visit(p + 1);
    if (p >= w) visit(p - w);
    if (p + w < n) visit(p + w);
  }
  std::vector<Rgb> sky;
  for (size_t i = 0; i < n; ++i)
    if (flags[i]) sky.push_back(image.pixels[i]);
  // The fill cannot reach sky cut off by other objects. A colour model of the filled pixels finds
  // such pieces, which need not be connected; if the fit fails, the filled area is used alone.
  if (sky.size() >= 16) {
    auto every = [&](size_t limit) {
      const size_t stride = sky.size() <= limit ? 1 : (sky.size() + limit - 1) / limit;
      std::vector<Rgb> out;
      for (size_t i = 0; i < sky.size(); i += stride) out.push_back(sky[i]);
      return out;
    };
    if (const std::optional<ColorGmm> model = fit_gmm(every(4000), 3, 1e-4f, 3)) {
      std::vector<float> costs;
      for (const Rgb& c : every(2000)) costs.push_back(cost_of(*model, c));
      std::sort(costs.begin(), costs.end(), [](float a, float b) { return std::strong_order(a, b) < 0; });
      const size_t m = costs.size();
      // The cost at the 95th percentile of the sampled sky pixels: with 2000 costs this is index
      // 1900. The worst few are left out so that stray pixels in the fill do not loosen the limit.
      const float accept = costs[std::min(m - 1, 95 * m / 100)];
      // Added pixels must also beat the threshold by 0.1, since they lack the evidence of being
      // connected.
      for (size_t i = 0; i < n; ++i)
        if (!flags[i] && score[i] > tau + 0.1f && cost_of(*model, image.pixels[i]) <= accept) flags[i] = 1;
    }
  }
  std::vector<uint8_t> cleaned = clean_mask(flags, uint32_t(w), uint32_t(h), 0.002f, 0.01f);
  if (std::none_of(cleaned.begin(), cleaned.end(), [](uint8_t v) { return v != 0; })) return std::nullopt;
  return cleaned;
}

std::vector<uint8_t> render_sky_tile(const geom::Rect& tile, const geom::Rect& rect, const CoarseMap& map,
                                     uint32_t scale, uint32_t radius, float epsilon, float half_width,
                                     const PixelSource& source) {
  // The filter works on the tile plus a border, so pixels at the tile's edge also see their
  // neighbours outside it.
  const geom::Rect g = grown_within(tile, radius, rect);
  const size_t gw = size_t(g.width()), gh = size_t(g.height());
  std::vector<float> up(gw * gh);
  float lo = INFINITY, hi = -INFINITY;
  const int64_t cw = map.width, ch = map.height;
  for (size_t y = 0; y < gh; ++y) {
    // Maps pixel centres to map cells, measured from rect and not from the tile, so that adjacent
    // tiles sample the same surface. With scale 4 the first pixel lands at -0.375, and both rows
    // clamp to row 0.
    const float fy = (float(int64_t(g.y0) + int64_t(y) - rect.y0) + 0.5f) / float(scale) - 0.5f;
    const float r0f = std::floor(fy), ty = fy - r0f;
    const int64_t r0 = std::clamp<int64_t>(int64_t(r0f), 0, ch - 1), r1 = std::clamp<int64_t>(int64_t(r0f) + 1, 0, ch - 1);
    for (size_t x = 0; x < gw; ++x) {
      const float fx = (float(int64_t(g.x0) + int64_t(x) - rect.x0) + 0.5f) / float(scale) - 0.5f;
      const float c0f = std::floor(fx), tx = fx - c0f;
      const int64_t c0 = std::clamp<int64_t>(int64_t(c0f), 0, cw - 1), c1 = std::clamp<int64_t>(int64_t(c0f) + 1, 0, cw - 1);
      const float* m = map.values.data();
      const float v = (1 - ty) * ((1 - tx) * m[r0 * cw + c0] + tx * m[r0 * cw + c1]) +
                      ty * ((1 - tx) * m[r1 * cw + c0] + tx * m[r1 * cw + c1]);
      up[y * gw + x] = v;
      if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
  }
  const size_t tw = size_t(tile.width()), th = size_t(tile.height());
  // Tests the grown area, not just the tile, so a border that lies close outside still goes
  // through the filter. Uniform tiles finish here without reading the source.
  if (lo >= 1.0f) return std::vector<uint8_t>(tw * th, 255);
  if (hi <= 0.0f) return std::vector<uint8_t>(tw * th, 0);
  const RgbImage img = source.read_rgb(g);
  std::vector<float> guide(gw * gh);
  for (size_t i = 0; i < guide.size(); ++i) guide[i] = luma(img.pixels[i]);
  const std::vector<float> q = guided_filter(guide, up, gw, gh, radius, epsilon);
  std::vector<uint8_t> out(tw * th);
  // Filtered values are stretched over a band around 0.5: a half width of 0.08 turns 0.42 into 0
  // and 0.58 into 255, while 0.5 gives 128.
  const float lo_band = 0.5f - half_width, hi_band = 0.5f + half_width;
  for (size_t y = 0; y < th; ++y)
    for (size_t x = 0; x < tw; ++x) {
      const size_t gi = (size_t(tile.y0 - g.y0) + y) * gw + size_t(tile.x0 - g.x0) + x;
      const float t = std::clamp((q[gi] - lo_band) / (hi_band - lo_band), 0.0f, 1.0f);
      out[y * tw + x] = to_byte(t * t * (3.0f - 2.0f * t));
    }
  return out;
}

std::optional<RegionMask> select_sky(const PixelSource& source, const geom::Rect& rect, float threshold,
                                     float softness) {
  const int64_t w = rect.width(), h = rect.height();
  if (w < 4 || h < 4) return std::nullopt;
  const uint32_t factor = analysis_factor(rect, 160000);
  const RgbImage small = source.read_rgb_downsampled(rect, factor);
  const std::optional<std::vector<uint8_t>> flags = sky_lowres_mask(small, threshold);
  if (!flags) return std::nullopt;
  std::vector<float> l(flags->size());
  for (size_t i = 0; i < l.size(); ++i) l[i] = (*flags)[i] ? 1.0f : 0.0f;
  const float t = std::clamp(softness, 0.0f, 100.0f) / 100.0f;
  // The radius grows with the reduction factor because it must span the blocks of the coarse mask:
  // softness 50 and factor 8 give 16 pixels.
  const uint32_t radius = uint32_t(std::max(3.0f, std::ceil((2 * t + 1) * float(factor))));
  const float eps = 0.004f * t + 0.0001f, half = 0.42f * t + 0.08f;
  const CoarseMap map{l, uint32_t(small.width), uint32_t(small.height)};
  constexpr int64_t kTile = 256;
  const int64_t cols = (w + kTile - 1) / kTile, rows = (h + kTile - 1) / kTile;
  RegionMask out{rect, std::vector<uint8_t>(size_t(w * h), 0)};
  // Tiles cover separate parts of the output, so they can be written without locking. The source
  // is read from several threads at once and must support that.
  tbb::parallel_for(int64_t(0), cols * rows, [&](int64_t k) {
    const int32_t x0 = int32_t(rect.x0 + (k % cols) * kTile), y0 = int32_t(rect.y0 + (k / cols) * kTile);
    const geom::Rect tile{x0, y0, int32_t(std::min<int64_t>(x0 + kTile, rect.x1)), int32_t(std::min<int64_t>(y0 + kTile, rect.y1))};
    const std::vector<uint8_t> bytes = render_sky_tile(tile, rect, map, factor, radius, eps, half, source);
    const size_t tw = size_t(tile.width());
    for (int64_t y = 0; y < tile.height(); ++y)
      std::copy_n(bytes.data() + size_t(y) * tw, tw,
                  out.coverage.data() + size_t(tile.y0 - rect.y0 + y) * size_t(w) + size_t(tile.x0 - rect.x0));
  });
  return trim_mask(out);
}

}  // namespace qv::algo
