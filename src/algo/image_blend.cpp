// Focus-stack and panorama masks, tone gains, and Laplacian pyramid blending.
#include "algo/image_blend.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/features.hpp"
#include "algo/panorama_blend.hpp"
#include "base/fault.hpp"

namespace qv::algo {

namespace {

// The enlargement's taps of target position i over a source of n samples.
struct UpTaps {
  // Three source indices and their weights. An odd target position needs two taps, so its third
  // has index 0 and weight 0, which lets the inner loops run without a branch.
  size_t a, b, c;
  float fa, fb, fc;
};

// Even positions sit on a source sample and weigh it 3/4 with 1/8 from each neighbour; odd ones
// fall halfway and average two. Indices clamp to the edge, so with n = 4, position 6 takes samples
// 2, 3, 3 and position 7 takes sample 3 twice. The weights sum to 1, which keeps flat areas flat.
// n must be at least 1.
UpTaps up_taps(size_t i, size_t n) {
  const auto at = [n](int64_t k) { return static_cast<size_t>(std::clamp<int64_t>(k, 0, static_cast<int64_t>(n) - 1)); };
  const auto k = static_cast<int64_t>(i);
  if (i % 2 == 0) return {at(i == 0 ? 0 : (k - 2) / 2), at(k / 2), at((k + 2) / 2), 0.125f, 0.75f, 0.125f};
  return {at((k - 1) / 2), at((k + 1) / 2), 0, 0.5f, 0.5f, 0.0f};
}

}  // namespace

PyramidLevel pyramid_downsample(const PyramidLevel& level, uint32_t channels) {
  return pyramid_reduce(level.width, level.height, channels, level.samples);
}

// The caller names the target size, so the result matches the finer level's dimensions and the two
// can be subtracted or added sample by sample.
PyramidLevel pyramid_upsample(const PyramidLevel& level, uint32_t channels, uint32_t target_width,
                              uint32_t target_height) {
  const size_t sw = level.width, sh = level.height, ch = channels, tw = target_width, th = target_height;
  PyramidLevel out{target_width, target_height, std::vector<float>(tw * th * ch, 0.0f)};
  // An empty source has no sample to clamp to, so this must return before up_taps is called.
  if (sw == 0 || sh == 0 || out.samples.empty()) return out;
  QV_ASSERT(level.samples.size() >= sw * sh * ch, "pyramid_upsample: samples smaller than their size");
  std::vector<UpTaps> tx(tw), ty(th);
  // The taps depend only on the column or the row, so they are worked out once and shared by the
  // parallel loops, which just read them.
  for (size_t i = 0; i < tw; ++i) tx[i] = up_taps(i, sw);
  for (size_t j = 0; j < th; ++j) ty[j] = up_taps(j, sh);
  // Rows first, to target width x source height.
  std::vector<float> rows(tw * sh * ch);
  tbb::parallel_for(size_t{0}, sh, [&](size_t y) {
    const float* in = level.samples.data() + y * sw * ch;
    float* o = rows.data() + y * tw * ch;
    for (size_t x = 0; x < tw; ++x) {
      const UpTaps& t = tx[x];
      for (size_t k = 0; k < ch; ++k)
        o[x * ch + k] = t.fa * in[t.a * ch + k] + t.fb * in[t.b * ch + k] + t.fc * in[t.c * ch + k];
    }
  });
  // Each target row mixes three whole rows of the widened image and writes only its own output
  // row, so the rows can run in parallel.
  tbb::parallel_for(size_t{0}, th, [&](size_t y) {
    const UpTaps& t = ty[y];
    const float* a = rows.data() + t.a * tw * ch;
    const float* b = rows.data() + t.b * tw * ch;
    const float* c = rows.data() + t.c * tw * ch;
    float* o = out.samples.data() + y * tw * ch;
    for (size_t i = 0; i < tw * ch; ++i) o[i] = t.fa * a[i] + t.fb * b[i] + t.fc * c[i];
  });
  return out;
}

// Level 0 is a plain copy of the input, so there is at least one level even when levels is 0.
// Reduction stops early at 1 x 1, and the result may hold fewer levels than asked for.
std::vector<PyramidLevel> build_gaussian_pyramid(uint32_t width, uint32_t height, uint32_t channels,
                                                 std::span<const float> samples, uint32_t levels) {
  QV_ASSERT(samples.size() >= size_t{width} * height * channels, "build_gaussian_pyramid: samples smaller than their size");
  std::vector<PyramidLevel> p;
  p.push_back({width, height, std::vector<float>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(
                                                                                        size_t{width} * height * channels))});
  while (p.size() < levels && (p.back().width > 1 || p.back().height > 1)) p.push_back(pyramid_downsample(p.back(), channels));
  return p;
}

// Each level but the last becomes its difference from the enlarged next one; the last stays a
// plain reduced image and carries the overall brightness and colour.
std::vector<PyramidLevel> build_laplacian_pyramid(uint32_t width, uint32_t height, uint32_t channels,
                                                  std::span<const float> samples, uint32_t levels) {
  std::vector<PyramidLevel> p = build_gaussian_pyramid(width, height, channels, samples, levels);
  // Finest first: each level still needs the next coarser one as it was.
  for (size_t i = 0; i + 1 < p.size(); ++i) {
    const PyramidLevel up = pyramid_upsample(p[i + 1], channels, p[i].width, p[i].height);
    for (size_t j = 0; j < p[i].samples.size(); ++j) p[i].samples[j] -= up.samples[j];
  }
  return p;
}

// Inverts build_laplacian_pyramid up to rounding: it uses the same enlargement, so what was
// subtracted there is added back here.
std::vector<float> collapse_laplacian_pyramid(const std::vector<PyramidLevel>& levels, uint32_t channels) {
  if (levels.empty()) return {};
  PyramidLevel img = levels.back();
  // Runs from the second coarsest level down to 0; with a single level the body is skipped and
  // that level is returned as it is.
  for (size_t i = levels.size() - 1; i-- > 0;) {
    PyramidLevel up = pyramid_upsample(img, channels, levels[i].width, levels[i].height);
    for (size_t j = 0; j < up.samples.size(); ++j) up.samples[j] += levels[i].samples[j];
    img = std::move(up);
  }
  return std::move(img.samples);
}

// The shorter side is halved only while it is at least 18, so it stays at 9 or more. For 100 it
// goes 50, 25, 12 and gives 5 levels; the cap of 10 is reached from 2304.
uint32_t blend_levels(uint32_t width, uint32_t height) {
  uint32_t m = std::min(width, height);
  if (m < 9) return 1;
  uint32_t levels = 2;
  while (m >= 18 && levels < 10) {
    m /= 2;
    ++levels;
  }
  return levels;
}

uint32_t stack_blend_radius(uint32_t width, uint32_t height) {
  // One 64th of the shorter side: 640 gives 10, anything under 192 gives 2 and 768 or more gives
  // 12.
  return std::clamp<uint32_t>(std::min(width, height) >> 6, 2, 12);
}

// Per pixel, the layer with the strongest local detail gets 1 and the others 0. Layers beyond the
// shorter of the two lists are ignored.
std::vector<Plane> stack_blend_masks(uint32_t width, uint32_t height, std::span<const Plane> luminance,
                                     std::span<const Plane> alpha) {
  const size_t n = size_t{width} * height;
  const size_t layers = std::min(luminance.size(), alpha.size());
  const uint32_t radius = stack_blend_radius(width, height);
  std::vector<Plane> detail(layers);
  for (size_t k = 0; k < layers; ++k) {
    const Plane& l = luminance[k];
    QV_ASSERT(l.size() >= n && alpha[k].size() >= n, "a plane shorter than its rectangle");
    Plane lap(n);
    tbb::parallel_for(uint32_t{0}, height, [&](uint32_t y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Neighbours outside the image repeat the edge pixel, so the border itself does not count
        // as detail.
        auto at = [&](int64_t xx, int64_t yy) {
          xx = std::clamp<int64_t>(xx, 0, width - 1);
          yy = std::clamp<int64_t>(yy, 0, height - 1);
          return l[size_t(yy) * width + size_t(xx)];
        };
        // Absolute four-neighbour Laplacian: a pixel of 0.5 among neighbours of 0.4 gives 0.4, a
        // flat area or an even ramp 0.
        lap[size_t{y} * width + x] =
            std::abs(4 * at(x, y) - at(int64_t{x} - 1, y) - at(int64_t{x} + 1, y) - at(x, int64_t{y} - 1) - at(x, int64_t{y} + 1));
      }
    });
    // The detail around each pixel, or -1 where the image has nothing, so that any covering image wins.
    const auto blurred = box_blur(width, height, lap, radius);
    detail[k].assign(blurred.begin(), blurred.end());
    // The negated test also treats a NaN alpha as not covered.
    for (size_t i = 0; i < n; ++i)
      if (!(alpha[k][i] > 0.5f)) detail[k][i] = -1.0f;
  }
  std::vector<Plane> masks(layers, Plane(n, 0.0f));
  if (layers == 0) return masks;
  tbb::parallel_for(size_t{0}, n, [&](size_t i) {
    size_t best = 0;
    // The strict comparison leaves ties to the earliest layer. Where no layer covers the pixel,
    // all hold -1 and layer 0 is chosen, so the masks still sum to 1 everywhere.
    for (size_t k = 1; k < layers; ++k)
      if (detail[k][i] > detail[best][i]) best = k;
    masks[best][i] = 1.0f;
  });
  return masks;
}

// Gives each pixel to the covering image whose centre is nearest; centres[k] belongs to alpha[k].
// Unlike stack_blend_masks, a pixel that no image covers stays 0 in all masks.
std::vector<Plane> nearest_centre_masks(uint32_t width, uint32_t height, std::span<const Plane> alpha,
                                        std::span<const std::array<double, 2>> centres) {
  const size_t n = size_t{width} * height;
  std::vector<Plane> masks(alpha.size(), Plane(n, 0.0f));
  tbb::parallel_for(uint32_t{0}, height, [&](uint32_t y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = size_t{y} * width + x;
      // The count of masks stands for "none found yet", so the first covering image is accepted at
      // whatever distance.
      size_t best = masks.size();
      double best_d = 0;
      for (size_t k = 0; k < masks.size(); ++k) {
        if (!(alpha[k][i] > 0.0f)) continue;
        // Distances are measured from the middle of the pixel, so column 0 lies at 0.5. Squared
        // distances order the same way and need no root.
        const double dx = x + 0.5 - centres[k][0], dy = y + 0.5 - centres[k][1];
        const double d = dx * dx + dy * dy;
        if (best == masks.size() || d < best_d) best = k, best_d = d;
      }
      if (best < masks.size()) masks[best][i] = 1.0f;
    }
  });
  return masks;
}

// Blends each frequency band with a mask blurred to match: fine detail switches over abruptly,
// coarse tones over a wide zone. The masks need not sum to 1, since the weights are divided out
// per level.
Plane pyramid_blend(uint32_t width, uint32_t height, uint32_t channels, std::span<const Plane> images,
                    std::span<const Plane> masks, uint32_t levels) {
  QV_ASSERT(images.size() == masks.size(), "pyramid_blend: one mask per image");
  const size_t n = size_t{width} * height;
  levels = std::max(levels, 1u);
  if (n == 0 || images.empty()) return Plane(n * channels, 0.0f);
  // One colour and one weight accumulator for the whole blend; each image's own pyramids go before the
  // next image's are made.
  std::vector<PyramidLevel> colour, weight;
  for (size_t k = 0; k < images.size(); ++k) {
    const std::vector<PyramidLevel> bands = build_laplacian_pyramid(width, height, channels, images[k], levels);
    const std::vector<PyramidLevel> w = build_gaussian_pyramid(width, height, 1, masks[k], levels);
    // The first image sets the accumulators' shapes; the later ones have the same size and level
    // count, so their pyramids line up with it.
    if (colour.empty())
      for (size_t i = 0; i < bands.size(); ++i) {
        colour.push_back({bands[i].width, bands[i].height, Plane(bands[i].samples.size(), 0.0f)});
        weight.push_back({w[i].width, w[i].height, Plane(w[i].samples.size(), 0.0f)});
      }
    for (size_t i = 0; i < std::min({bands.size(), w.size(), colour.size()}); ++i) {
      float* c = colour[i].samples.data();
      float* t = weight[i].samples.data();
      const float* b = bands[i].samples.data();
      const float* m = w[i].samples.data();
      // Images are taken one after another and only the pixels of a level run in parallel, so no
      // two tasks add to the same sum.
      tbb::parallel_for(size_t{0}, w[i].samples.size(), [&](size_t p) {
        t[p] += m[p];
        for (uint32_t ch = 0; ch < channels; ++ch) c[p * channels + ch] += b[p * channels + ch] * m[p];
      });
    }
  }
  for (size_t i = 0; i < colour.size(); ++i) {
    float* c = colour[i].samples.data();
    const float* t = weight[i].samples.data();
    tbb::parallel_for(size_t{0}, weight[i].samples.size(), [&](size_t p) {
      // Band values 0.2 and -0.1 with weights 0.6 and 0.2 sum to 0.1, and dividing by 0.8 gives
      // 0.125. Weights of 1e-6 or less give 0 rather than a division by almost nothing.
      for (uint32_t ch = 0; ch < channels; ++ch) c[p * channels + ch] = t[p] > 1e-6f ? c[p * channels + ch] / t[p] : 0.0f;
    });
  }
  Plane img = collapse_laplacian_pyramid(colour, channels);
  // Bands mixed from different images can add up to values outside 0..1 near seams.
  for (float& v : img) v = std::clamp(v, 0.0f, 1.0f);
  // Where no mask reaches at full size the coarser bands would still leave a glow: nothing there.
  const Plane& covered = weight.front().samples;
  // Level 0 of the weights is the sum of the unblurred masks, so this test finds exactly the
  // pixels they leave out, and clears all their channels.
  for (size_t p = 0; p < n; ++p)
    if (!(covered[p] > 1e-6f)) std::fill_n(img.begin() + static_cast<std::ptrdiff_t>(p * channels), channels, 0.0f);
  return img;
}

}  // namespace qv::algo
