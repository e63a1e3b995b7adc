// The Equalize and Average pipeline and kernels.
#include "edit/tone_spread.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "color/display_convert.hpp"
#include "doc/tree.hpp"
#include "edit/pixel_color.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::edit {

using namespace engine;
using nlohmann::json;

namespace {

constexpr size_t kGrain = 4096;

size_t bin_of(float v) { return static_cast<size_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

using Kernel = void (*)(std::span<float>, std::span<const float>);

CommandResult run_tone_pass(Engine& engine, const char* label, Kernel kernel) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!slot->active_layer_id) return command_error(CommandError::failed("no active layer"));
  const doc::LayerId id = *slot->active_layer_id;
  return commit_edit(engine, [&](doc::Document& copy) -> base::expected<EditResult, CommandError> {
    geom::Rect area{0, 0, static_cast<int32_t>(copy.width), static_cast<int32_t>(copy.height)};
    if (copy.selection) {
      const geom::Rect b = raster::surface_content_bounds(*copy.selection);
      area = {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, area.x1), std::min(b.y1, area.y1)};
    }
    doc::Layer* layer = doc::find_layer(copy, id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(id));
    if (layer->locks.locks_pixels())
      return base::unexpected(CommandError::failed(fmt::format(doc::kLayerLockedMessage, layer->name)));
    auto* surface = std::get_if<raster::Surface>(&layer->content);
    if (!surface) return base::unexpected(CommandError::failed("not a pixel layer"));
    if (area.empty()) return edit_result(label);

    auto samples = raster::read_region(*surface, area);
    if (!samples) return base::unexpected(CommandError::failed(samples.error().message));
    const raster::PixelFormat f = surface->format;
    const size_t spp = raster::samples_per_pixel(f);
    const size_t n = area.area();
    std::vector<float> weights(n, 1.0f);
    if (copy.selection) {
      auto w = raster::read_region(*copy.selection, area);
      if (!w) return base::unexpected(CommandError::failed(w.error().message));
      weights = std::move(*w);
    }
    std::vector<float> rgba(n * 4);
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        const color::Rgba c = color::pixel_to_rgba(f, {&(*samples)[i * spp], spp});
        std::copy(c.begin(), c.end(), &rgba[i * 4]);
      }
    });
    std::vector<float> result = rgba;
    kernel(result, weights);
    const bool keep_alpha = layer->locks.transparency;
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) {
        const float w = weights[i];
        if (!(w > 0)) continue;
        const float* o = &rgba[i * 4];
        const float* k = &result[i * 4];
        std::array<float, 4> c{};
        for (size_t ch = 0; ch < 4; ++ch) c[ch] = o[ch] + w * (k[ch] - o[ch]);
        if (keep_alpha) c[3] = o[3];
        encode_color_for_mode(f.alpha, f.mode, c[0], c[1], c[2], c[3], {&(*samples)[i * spp], spp});
      }
    });
    if (auto written = raster::write_region(*surface, area, *samples); !written)
      return base::unexpected(CommandError::failed(written.error().message));
    raster::drop_default_tiles(*surface);
    return edit_result(label);
  });
}

}  // namespace

void equalize_colors(std::span<float> rgba, std::span<const float> weights) {
  const size_t n = weights.size();
  using Histogram = std::array<uint64_t, 256>;
  const Histogram hist = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, n, kGrain), Histogram{},
      [&](const tbb::blocked_range<size_t>& r, Histogram h) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const float* p = &rgba[i * 4];
          if (!(weights[i] > 0) || !(p[3] > 0)) continue;
          ++h[bin_of(p[0])], ++h[bin_of(p[1])], ++h[bin_of(p[2])];
        }
        return h;
      },
      [](Histogram a, const Histogram& b) {
        for (size_t k = 0; k < 256; ++k) a[k] += b[k];
        return a;
      });
  uint64_t total = 0, low = 0;
  for (uint64_t c : hist) {
    if (low == 0) low = c;
    total += c;
  }
  if (total == 0) return;
  std::array<float, 256> lut{};
  uint64_t cumulative = 0;
  for (size_t k = 0; k < 256; ++k) {
    cumulative += hist[k];
    lut[k] = total > low ? std::clamp(static_cast<float>(static_cast<double>(cumulative - std::min(cumulative, low)) /
                                                         static_cast<double>(total - low)),
                                      0.0f, 1.0f)
                         : static_cast<float>(k) / 255.0f;
  }
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i)
      for (size_t ch = 0; ch < 3; ++ch) rgba[i * 4 + ch] = lut[bin_of(rgba[i * 4 + ch])];
  });
}

void average_colors(std::span<float> rgba, std::span<const float> weights) {
  const size_t n = weights.size();
  using Sums = std::array<double, 5>;  // Σ a·w, Σ R·a·w, Σ G·a·w, Σ B·a·w, Σ w
  const Sums sums = tbb::parallel_reduce(
      tbb::blocked_range<size_t>(0, n, kGrain), Sums{},
      [&](const tbb::blocked_range<size_t>& r, Sums s) {
        for (size_t i = r.begin(); i != r.end(); ++i) {
          const float* p = &rgba[i * 4];
          const double w = weights[i], aw = double(p[3]) * w;
          s[0] += aw, s[1] += p[0] * aw, s[2] += p[1] * aw, s[3] += p[2] * aw, s[4] += w;
        }
        return s;
      },
      [](Sums a, const Sums& b) {
        for (size_t k = 0; k < 5; ++k) a[k] += b[k];
        return a;
      });
  if (!(sums[0] > 0)) return;
  const std::array<float, 4> mean{static_cast<float>(sums[1] / sums[0]), static_cast<float>(sums[2] / sums[0]),
                                  static_cast<float>(sums[3] / sums[0]),
                                  static_cast<float>(sums[0] / std::max(sums[4], 1e-9))};
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, kGrain), [&](const tbb::blocked_range<size_t>& r) {
    for (size_t i = r.begin(); i != r.end(); ++i) std::copy(mean.begin(), mean.end(), &rgba[i * 4]);
  });
}

CommandResult run_equalize(Engine& engine, const json&) { return run_tone_pass(engine, "Equalize", equalize_colors); }
CommandResult run_average(Engine& engine, const json&) { return run_tone_pass(engine, "Average", average_colors); }

}  // namespace qv::edit
