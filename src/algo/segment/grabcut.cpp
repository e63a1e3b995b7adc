// GrabCut rounds. Models are fitted on at most 40000 samples per side, taken at an even stride.
#include "algo/segment/grabcut.hpp"

#include <algorithm>
#include <vector>

#include <cmath>

#include "algo/segment/graph_cut.hpp"
#include "algo/segment/mask_components.hpp"
#include "algo/segment/upscale.hpp"

namespace qv::algo {

namespace {

constexpr size_t kMaxSamples = 40000;

// The stride is rounded up so the result stays within the limit: 100000 samples give a stride of 3
// and 33334 kept.
std::vector<Rgb> thin(std::vector<Rgb> samples) {
  if (samples.size() <= kMaxSamples) return samples;
  const size_t stride = (samples.size() + kMaxSamples - 1) / kMaxSamples;
  std::vector<Rgb> out;
  out.reserve(samples.size() / stride + 1);
  for (size_t i = 0; i < samples.size(); i += stride) out.push_back(samples[i]);
  return out;
}

}  // namespace

// Alternates between fitting the two colour models and cutting the image with them, updating
// `trimap` in place. Its codes are 0 for fixed background, 1 for fixed foreground, 2 for probable
// background and 3 for probable foreground. It must hold at least one entry per image pixel.
std::optional<std::pair<ColorGmm, ColorGmm>> grabcut_iterate(const RgbImage& image, std::span<uint8_t> trimap,
                                                             size_t max_iterations) {
  const size_t n = image.pixels.size();
  const float beta = contrast_beta(image);
  std::vector<uint8_t> seeds(n);
  // The cut uses its own seed codes: 1 for fixed foreground, 2 for fixed background and 0 for the
  // pixels it may decide.
  for (size_t i = 0; i < n; ++i) seeds[i] = trimap[i] == 1 ? 1 : trimap[i] == 0 ? 2 : 0;
  std::optional<std::pair<ColorGmm, ColorGmm>> models;
  std::vector<float> fg_cost(n), bg_cost(n);
  for (size_t it = 0; it < std::max<size_t>(max_iterations, 1); ++it) {
    std::vector<Rgb> fg_samples, bg_samples;
    for (size_t i = 0; i < n; ++i) (trimap[i] == 1 || trimap[i] == 3 ? fg_samples : bg_samples).push_back(image.pixels[i]);
    fg_samples = thin(std::move(fg_samples));
    bg_samples = thin(std::move(bg_samples));
    ColorGmm fg, bg;
    if (!models) {
      std::optional<ColorGmm> f = fit_gmm(fg_samples, 5, 2e-5f, 3), b = fit_gmm(bg_samples, 5, 2e-5f, 3);
      // The first round has no earlier model to fall back on, so a side without samples ends the
      // whole run.
      if (!f || !b) return std::nullopt;
      fg = std::move(*f), bg = std::move(*b);
    } else {
      std::optional<ColorGmm> f = refit_gmm_hard(models->first, fg_samples),
                              b = refit_gmm_hard(models->second, bg_samples);
      // A side that can no longer be refitted, for instance because the last cut left it no
      // pixels, keeps its previous model.
      fg = f ? std::move(*f) : models->first;
      bg = b ? std::move(*b) : models->second;
    }
    const std::vector<std::array<float, 2>> costs = gmm_data_costs(image.pixels, fg, bg);
    for (size_t i = 0; i < n; ++i) fg_cost[i] = costs[i][0], bg_cost[i] = costs[i][1];
    const std::vector<uint8_t> labels = graph_cut_labels(image, fg_cost, bg_cost, seeds, 50.0f, beta);
    size_t changes = 0;
    for (size_t i = 0; i < n; ++i) {
      // Fixed pixels never change. For the others label 0 becomes code 2 and label 1 becomes code
      // 3.
      if (trimap[i] != 2 && trimap[i] != 3) continue;
      const uint8_t v = uint8_t(2 + labels[i]);
      if (v != trimap[i]) trimap[i] = v, ++changes;
    }
    models = std::make_pair(std::move(fg), std::move(bg));
    // Stops once fewer than one pixel in 2000 changed, which is under 500 for a million pixels.
    // The models are stored before this test, so the pair returned is the one behind the final
    // labels.
    if (changes * 2000 < n) break;
  }
  return models;
}

std::optional<RegionMask> select_object_in_rect(const PixelSource& source, const geom::Rect& bounds,
                                                const geom::Rect& rect, size_t pixel_budget) {
  geom::Rect r = geom::rect_intersect(rect, bounds);
  if (r.empty()) r = {};
  if (r.width() < 2 || r.height() < 2) return std::nullopt;
  // The margin brings in surroundings that serve as background samples: 15% of the longer side, at
  // least 8 pixels. A side of 1010 gives 152 and a side of 40 gives 8.
  const int64_t margin = std::max<int64_t>(8, int64_t(std::ceil(0.15f * float(std::max(r.width(), r.height())))));
  const geom::Rect region = grown_within(r, margin, bounds);
  const uint32_t factor = analysis_factor(region, pixel_budget);
  const RgbImage image = source.read_rgb_downsampled(region, factor);
  const size_t w = size_t(image.width), h = size_t(image.height);
  std::vector<uint8_t> trimap(w * h);
  bool outside = false;
  for (size_t i = 0; i < h; ++i)
    for (size_t j = 0; j < w; ++j) {
      // Tests the middle of each reduced pixel's block in document coordinates. With region.x0 =
      // 10 and a factor of 4, column 2 is tested at 10 + 2 + 8 = 20.
      const int64_t px = region.x0 + int64_t(factor / 2) + int64_t(factor) * int64_t(j);
      const int64_t py = region.y0 + int64_t(factor / 2) + int64_t(factor) * int64_t(i);
      const bool in = px >= r.x0 && px < r.x1 && py >= r.y0 && py < r.y1;
      trimap[i * w + j] = in ? 3 : 0;
      outside = outside || !in;
    }
  // When the rectangle fills the whole region there would be no background samples and the first
  // fit would fail. A border band, a fiftieth of the shorter side and at least 1 pixel, is
  // therefore declared background: 10 pixels for a side of 500.
  if (!outside) {
    const size_t band = std::max<size_t>(1, std::min(w, h) / 2 / 25);
    for (size_t i = 0; i < h; ++i)
      for (size_t j = 0; j < w; ++j)
        if (i < band || i + band >= h || j < band || j + band >= w) trimap[i * w + j] = 0;
  }
  const std::optional<std::pair<ColorGmm, ColorGmm>> models = grabcut_iterate(image, trimap, 8);
  if (!models) return std::nullopt;
  std::vector<uint8_t> bits(w * h);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = trimap[i] == 1 || trimap[i] == 3;
  const std::vector<uint8_t> cleaned = clean_mask(bits, uint32_t(w), uint32_t(h), 0.1f, 0.002f);
  return upscale_labels_refined(region, source, factor, cleaned, uint32_t(w), uint32_t(h), models);
}

}  // namespace qv::algo
