// The source atlas of content-aware fill, its transformed copies and the colour adaptation.
#include "algo/content_aware.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "algo/poisson.hpp"
#include "base/fault.hpp"
#include "raster/box_blur.hpp"

namespace qv::algo {

namespace {

// Wider than the 7 pixels that a patch of radius 3 spans, so at full size no patch can touch two
// copies at once.
constexpr uint32_t kGap = 8;

// An unset hook counts as not cancelled.
bool cancelled(const InpaintHooks& hooks) { return hooks.cancelled && hooks.cancelled(); }

// Non-finite progress is dropped, since clamping would let a NaN through to the caller.
void report(const InpaintHooks& hooks, float p) {
  if (hooks.progress && std::isfinite(p)) hooks.progress(std::clamp(p, 0.0f, 1.0f));
}

// Keeps a size between 1 and a billion; NaN gives 1. The upper limit matters because converting a
// float beyond the integer's range is undefined.
uint32_t round_size(float v) {
  const float r = std::round(v);
  if (!(r >= 1.0f)) return 1;
  return r >= 1e9f ? 1000000000u : static_cast<uint32_t>(r);
}

}  // namespace

std::vector<float> rotation_adaptation_angles(std::string_view level) {
  if (level == "low") return {-10, 10};
  if (level == "medium") return {-20, 20};
  if (level == "high") return {-35, 35};
  if (level == "full") return {90, 180, 270};
  return {};
}

// Works backwards: each pixel of the copy is mapped to a position in the source and sampled there
// bilinearly, so the copy has no holes between pixels. Pixels whose position or neighbours cannot
// be used keep the initial zero colour and zero validity.
SourceVariant make_source_variant(std::span<const float> image, std::span<const uint8_t> allowed, uint32_t width,
                                  uint32_t height, uint32_t channels, float angle, float scale, bool mirror) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(image.size() >= w * h * ch && allowed.size() >= w * h, "make_source_variant: size mismatch");
  const float theta = angle * -0.017453292f;
  const float c = std::cos(theta), s = std::sin(theta);
  const auto fw = static_cast<float>(width), fh = static_cast<float>(height);
  SourceVariant v;
  // The box that encloses the rotated and scaled image: 100 x 50 turned by 90 degrees at scale 1
  // gives 50 x 100. The corners it adds map outside the source and stay invalid.
  v.width = round_size(std::fabs(c) * scale * fw + std::fabs(s) * scale * fh);
  v.height = round_size(std::fabs(c) * scale * fh + std::fabs(s) * scale * fw);
  v.pixels.assign(size_t{v.width} * v.height * ch, 0.0f);
  v.valid.assign(size_t{v.width} * v.height, 0);
  if (w == 0 || h == 0) return v;
  // Centres are in pixel indices, hence the size minus 1: five columns, 0 to 4, have their centre
  // at 2.
  const float cx = (fw - 1) / 2, cy = (fh - 1) / 2;
  const float vcx = (static_cast<float>(v.width) - 1) / 2, vcy = (static_cast<float>(v.height) - 1) / 2;
  tbb::parallel_for(tbb::blocked_range<uint32_t>(0, v.height, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
    for (uint32_t j = rows.begin(); j < rows.end(); ++j)
      for (uint32_t i = 0; i < v.width; ++i) {
        // Dividing undoes the scale: in a copy at 0.8, one pixel step covers 1.25 source pixels.
        const float x = (static_cast<float>(i) - vcx) / scale, y = (static_cast<float>(j) - vcy) / scale;
        float xs = c * x - s * y + cx;
        if (mirror) xs = (fw - 1) - xs;
        const float ys = s * x + c * y + cy;
        if (!(xs >= 0 && ys >= 0 && xs <= fw - 1 && ys <= fh - 1)) continue;  // NaN stays invalid
        const auto x0 = static_cast<size_t>(std::floor(xs)), y0 = static_cast<size_t>(std::floor(ys));
        // On the last column or row the next neighbour would lie outside the image, so the edge
        // pixel is used twice; its fraction is 0 there, so the value is unaffected.
        const size_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        // One disallowed neighbour rejects the pixel, even at zero weight, so no colour from the
        // hole or from outside the sampling area is blended into a copy.
        if (!allowed[y0 * w + x0] || !allowed[y0 * w + x1] || !allowed[y1 * w + x0] || !allowed[y1 * w + x1]) continue;
        const float fx = xs - static_cast<float>(x0), fy = ys - static_cast<float>(y0);
        float* out = v.pixels.data() + (size_t{j} * v.width + i) * ch;
        for (size_t k = 0; k < ch; ++k) {
          auto at = [&](size_t px, size_t py) { return image[(py * w + px) * ch + k]; };
          const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
          const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
          out[k] = top + (bottom - top) * fy;
        }
        v.valid[size_t{j} * v.width + i] = 1;
      }
  });
  return v;
}

std::vector<float> box_blur_axis(uint32_t width, uint32_t height, uint32_t radius, uint32_t channels,
                                 std::span<const float> values, bool horizontal) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(values.size() >= w * h * ch, "box_blur_axis: buffer smaller than its size");
  std::vector<float> out(w * h * ch);
  if (out.empty()) return out;
  if (horizontal) {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, h, 32), [&](const tbb::blocked_range<size_t>& rows) {
      std::vector<const float*> src(rows.size());
      std::vector<float*> dst(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        src[i] = values.data() + (rows.begin() + i) * w * ch;
        dst[i] = out.data() + (rows.begin() + i) * w * ch;
      }
      raster::box_mean_lines(src.data(), dst.data(), rows.size(), static_cast<int64_t>(w), channels, radius,
                             raster::BoxSum::F32Scaled);
    });
  } else {
    // The plane as one line whose pixels are its rows.
    const float* src = values.data();
    float* dst = out.data();
    // Passing w * ch as the channel count averages every column and channel separately: a
    // 100-pixel RGBA row becomes one pixel of 400 channels.
    raster::box_mean_lines(&src, &dst, 1, static_cast<int64_t>(h), static_cast<uint32_t>(w * ch), radius,
                           raster::BoxSum::F32Scaled);
  }
  return out;
}

// Shifts the fill's broad colour towards the membrane while keeping its texture: the local mean is
// replaced in proportion to the strength, and each pixel's deviation from that mean stays. At
// strength 1 a pixel becomes membrane + (pixel - mean), before clamping.
bool adapt_fill_colors(uint32_t width, uint32_t height, uint32_t channels, std::span<const float> image,
                       std::span<const uint8_t> hole, std::vector<float>& filled, float strength,
                       const InpaintHooks& hooks) {
  const size_t w = width, h = height, ch = channels;
  // The bounds start inverted, so x_min > x_max afterwards means that no hole pixel was found.
  size_t x_min = w, y_min = h, x_max = 0, y_max = 0;
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x)
      if (hole[y * w + x] == 1) {
        x_min = std::min(x_min, x), x_max = std::max(x_max, x);
        y_min = std::min(y_min, y), y_max = std::max(y_max, y);
      }
  const size_t extent = x_min > x_max ? 0 : std::max(x_max + 1 - x_min, y_max + 1 - y_min);
  const auto membrane = poisson_fill(width, height, channels, image, hole, [&hooks] { return cancelled(hooks); });
  // A missing membrane is reported as a cancellation, and `filled` is still untouched at this
  // point.
  if (!membrane) return true;
  report(hooks, 0.97f);
  if (cancelled(hooks)) return true;
  // The radius follows the hole's longer side: below 12 pixels it is 1, at 120 it is 20, and from
  // 192 on it stays at 32.
  const auto r = extent < 6 ? 1u : static_cast<uint32_t>(std::min<size_t>(extent / 6, 32));
  // A row pass followed by a column pass gives the mean over a square. It goes into its own
  // buffer, so the loop below can change `filled` in place without affecting later means.
  const std::vector<float> blurred =
      box_blur_axis(width, height, r, channels, box_blur_axis(width, height, r, channels, filled, true), false);
  for (size_t p = 0; p < w * h; ++p) {
    if (hole[p] != 1) continue;
    for (size_t c = 0; c < ch; ++c) {
      const size_t i = p * ch + c;
      // With membrane 0.6, mean 0.5 and strength 0.5, a pixel of 0.55 moves up by 0.05 to 0.6.
      filled[i] = std::clamp(filled[i] + ((*membrane)[i] - blurred[i]) * strength, 0.0f, 1.0f);
    }
  }
  return false;
}

// The untransformed image is not among the copies, because build_source_atlas places it itself.
std::vector<SourceVariant> make_source_variants(std::span<const float> image, std::span<const uint8_t> allowed,
                                                uint32_t width, uint32_t height, uint32_t channels,
                                                const ContentAwareFillOptions& options) {
  std::vector<SourceVariant> variants;
  if (options.mirror) variants.push_back(make_source_variant(image, allowed, width, height, channels, 0, 1, true));
  for (float angle : options.rotation_angles)
    variants.push_back(make_source_variant(image, allowed, width, height, channels, angle, 1, false));
  if (options.scale) {
    variants.push_back(make_source_variant(image, allowed, width, height, channels, 0, 0.8f, false));
    variants.push_back(make_source_variant(image, allowed, width, height, channels, 0, 1.25f, false));
  }
  return variants;
}

SourceAtlas build_source_atlas(std::span<const float> image, std::span<const uint8_t> allowed, uint32_t width,
                               uint32_t height, uint32_t channels, std::span<const SourceVariant> variants) {
  const size_t w = width, h = height, ch = channels;
  size_t aw = w, ah = h, stacked = 0, widest = 0;
  for (const SourceVariant& v : variants) {
    // Every variant brings a gap below it, the last one too. A 100 x 80 image with copies of 80 x
    // 64 and 125 x 100 needs a width of 100 + 8 + 125 = 233 and a height of max(80, 72 + 108) =
    // 180.
    stacked += size_t{v.height} + kGap;
    widest = std::max<size_t>(widest, v.width);
  }
  if (!variants.empty()) {
    aw = w + kGap + widest;
    ah = std::max(h, stacked);
  }
  SourceAtlas atlas;
  atlas.width = aw;
  atlas.height = ah;
  atlas.pixels.assign(aw * ah * ch, 0.0f);
  // Everything starts as not a source, and the copying below clears only usable pixels. Gaps and
  // the space beside or below smaller copies therefore need no handling of their own.
  atlas.mask.assign(aw * ah, 1);
  for (size_t y = 0; y < h; ++y) {
    std::copy_n(image.data() + y * w * ch, w * ch, atlas.pixels.data() + y * aw * ch);
    for (size_t x = 0; x < w; ++x) atlas.mask[y * aw + x] = allowed[y * w + x] ? 0 : 1;
  }
  size_t top = 0;
  for (const SourceVariant& v : variants) {
    for (size_t y = 0; y < v.height; ++y) {
      const size_t row = (top + y) * aw + w + kGap;
      std::copy_n(v.pixels.data() + y * v.width * ch, size_t{v.width} * ch, atlas.pixels.data() + row * ch);
      for (size_t x = 0; x < v.width; ++x) atlas.mask[row + x] = v.valid[y * v.width + x] ? 0 : 1;
    }
    // Must advance by the same amount as the height sum above, or the copies would overlap or run
    // past the atlas.
    top += size_t{v.height} + kGap;
  }
  return atlas;
}

// Builds the atlas, inpaints it, copies the hole back from its top left part and then adapts the
// colours. Cancellation is checked between the stages as well as inside them, and no partial
// result is ever returned.
std::optional<std::vector<float>> content_aware_fill(uint32_t width, uint32_t height, uint32_t channels,
                                                     std::span<const float> image, std::span<const uint8_t> hole,
                                                     std::span<const uint8_t> sampling,
                                                     const ContentAwareFillOptions& options,
                                                     const InpaintHooks& hooks) {
  const size_t w = width, h = height, ch = channels;
  QV_ASSERT(image.size() == w * h * ch, "content_aware_fill: image length does not match its size");
  QV_ASSERT(hole.size() == w * h, "content_aware_fill: hole mask length does not match the image");
  QV_ASSERT(sampling.size() == w * h, "content_aware_fill: sampling mask length does not match the image");
  std::vector<float> result(image.begin(), image.end());
  if (std::none_of(hole.begin(), hole.end(), [](uint8_t b) { return b != 0; })) return result;
  std::vector<uint8_t> allowed(w * h);
  // Hole pixels are excluded even where the sampling mask covers them, so the content being
  // replaced cannot serve as its own source.
  for (size_t p = 0; p < w * h; ++p) allowed[p] = sampling[p] != 0 && hole[p] == 0 ? 1 : 0;

  const SourceAtlas atlas =
      build_source_atlas(image, allowed, width, height, channels,
                         make_source_variants(image, allowed, width, height, channels, options));
  if (cancelled(hooks)) return std::nullopt;

  InpaintParams params;
  params.patch_radius = 3;
  params.coarse_iterations = 8;
  params.min_iterations = 2;
  params.passes = 2;
  params.large_extent = 96;
  params.seed = static_cast<size_t>(options.seed);
  InpaintHooks forward;
  forward.cancelled = [&hooks] { return cancelled(hooks); };
  // The inpainter's progress is squeezed into 0 to 0.9, leaving the rest for the colour
  // adaptation, which reports 0.97, and the final 1.
  forward.progress = [&hooks](float p) { report(hooks, 0.9f * p); };
  const size_t aw = atlas.width;
  InpaintOutcome outcome = inpaint_multiscale(aw, atlas.height, ch, atlas.pixels, atlas.mask, params, forward);
  switch (outcome.status) {
    case InpaintStatus::Cancelled: return std::nullopt;
    // With nothing to copy from, the hole gets the smooth membrane instead; it still passes
    // through the colour adaptation below.
    case InpaintStatus::NoSource: {
      auto membrane = poisson_fill(width, height, channels, image, hole, [&hooks] { return cancelled(hooks); });
      if (!membrane) return std::nullopt;
      result = std::move(*membrane);
      break;
    }
    case InpaintStatus::Filled:
      // The image sits at the atlas origin, so x and y carry over and only the row stride differs.
      // Reading just the hole pixels discards whatever the inpainter put in gaps, invalid cells or
      // pixels outside the sampling area.
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
          if (hole[y * w + x] != 0)
            std::copy_n(outcome.pixels.data() + (y * aw + x) * ch, ch, result.data() + (y * w + x) * ch);
      break;
  }
  if (cancelled(hooks)) return std::nullopt;
  // A strength of 0, below 0 or NaN skips the step. A true return means cancelled, so the
  // half-finished result is dropped.
  if (options.color_adaptation > 0.0f &&
      adapt_fill_colors(width, height, channels, image, hole, result, options.color_adaptation, hooks))
    return std::nullopt;
  report(hooks, 1.0f);
  return result;
}

}  // namespace qv::algo
