/*
 * Stretches the tones of the active raster layer by measuring it first and mapping it second. The
 * command resolves the layer, then hands a job to the engine that finds it again, samples its
 * display colours into three histograms, turns those into black, white and gamma values, and
 * rewrites the pixels through them. The histogram and Levels steps are pure functions of their
 * arguments; only the job writes pixels.
 */
#include "edit/adjust/auto_levels.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/tiles.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "edit/adjust/map_surface.hpp"
#include "edit/layers/walk.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface.hpp"

namespace qv::edit {

using engine::CommandError;

namespace {

uint64_t isqrt(uint64_t v) {
  // The double square root can round either way for large values, so the loops settle r on the
  // exact floor.
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

float median_of(const Histogram& h) {
  uint64_t total = 0;
  for (uint64_t c : h) total += c;
  uint64_t sum = 0;
  for (int i = 0; i < 256; ++i) {
    sum += h[i];
    // Doubling the sum avoids halving an odd total: of 5 samples, the third decides. An empty
    // histogram returns 0 at the first bin.
    if (2 * sum >= total) return static_cast<float>(i) / 255.0f;
  }
  return 1.0f;
}

// The measured region: the selection's content bounds on the canvas, else the canvas.
geom::Rect measured_region(const doc::Document& d) {
  const geom::Rect canvas = doc::canvas_rect(d);
  if (!d.selection) return canvas;
  // Only the bounds count here: pixels inside them that the selection leaves out are still
  // measured.
  const geom::Rect r = geom::rect_intersect(raster::surface_content_bounds(*d.selection), canvas);
  return r.empty() ? geom::Rect{} : r;
}

}  // namespace

BlackWhite histogram_points(const Histogram& h) {
  uint64_t total = 0;
  for (uint64_t c : h) total += c;
  if (total == 0) return {};
  // Truncated, so 10500 samples allow 10 to be clipped, and fewer than 1000 allow none.
  const auto clip = static_cast<uint64_t>(static_cast<double>(total) * 0.001);
  int lo = -1;
  uint64_t sum = 0;
  // Stopping at 253 leaves room for a white point above. If nearly everything sits in bins 254 and
  // 255, the pair becomes 254 and 255.
  for (int i = 0; i <= 253; ++i) {
    sum += h[i];
    if (sum > clip) {
      lo = i;
      break;
    }
  }
  int hi = 0;
  if (lo < 0) {
    lo = 254;
    hi = 255;
  } else {
    // Fallback when no higher bin passes the clip count: samples all at 100 give 100 and 101.
    hi = lo + 1;
    sum = 0;
    for (int k = 255; k >= lo + 2; --k) {
      sum += h[k];
      if (sum > clip) {
        hi = k;
        break;
      }
    }
  }
  return {static_cast<float>(lo) / 255.0f, static_cast<float>(hi) / 255.0f};
}

doc::Levels auto_levels_from_histograms(const std::array<Histogram, 3>& rgb, std::string_view mode) {
  std::array<BlackWhite, 3> points;
  if (mode == "contrast") {
    // One joint histogram gives all three channels the same points, so they are stretched alike.
    Histogram joint{};
    for (const Histogram& h : rgb)
      for (size_t i = 0; i < 256; ++i) joint[i] += h[i];
    points.fill(histogram_points(joint));
  } else {
    for (size_t c = 0; c < 3; ++c) points[c] = histogram_points(rgb[c]);
  }
  std::array<float, 3> gamma{1.0f, 1.0f, 1.0f};
  if (mode == "color") {
    const std::array<float, 3> medians{median_of(rgb[0]), median_of(rgb[1]), median_of(rgb[2])};
    const float target = (medians[0] + medians[1] + medians[2]) / 3.0f;
    for (size_t c = 0; c < 3; ++c) {
      const float range = std::max(points[c].white - points[c].black, 0.001f);
      const float nm = std::clamp((medians[c] - points[c].black) / range, 0.02f, 0.98f);
      const float nt = std::clamp((target - points[c].black) / range, 0.02f, 0.98f);
      // Solves nm^(1/gamma) = nt: a median at 0.25 with the target at 0.5 gives gamma 2. The
      // clamps above keep both logarithms finite and the divisor nonzero.
      gamma[c] = std::clamp(std::log(nm) / std::log(nt), 0.1f, 9.99f);
    }
  }
  doc::Levels levels;
  for (size_t c = 0; c < 3; ++c) levels.per_channel[c] = {points[c].black, points[c].white, gamma[c], 0.0f, 1.0f};
  return levels;
}

std::array<Histogram, 3> measure_layer_histograms(const doc::Document& document, const raster::Surface& pixels) {
  std::array<Histogram, 3> out{};
  const geom::Rect region = measured_region(document);
  // The zero histograms lead to points 0 and 1 and gamma 1 in every mode.
  if (region.empty()) return out;
  const uint64_t w = static_cast<uint64_t>(region.width());
  const uint64_t h = static_cast<uint64_t>(region.height());
  // Below 16 million pixels s is 1 and every pixel is read; 8000 x 6000 gives isqrt(12) = 3. The
  // minimum of 1 keeps the loops advancing.
  const uint64_t s = isqrt(std::max<uint64_t>(1, w * h / 4000000));
  const color::DisplayTransformScope scope(compose::document_display_transform(document));
  std::vector<uint32_t> row(w);
  // 64-bit, so adding the step cannot overflow near the int32_t limit.
  for (int64_t y = region.y0; y < region.y1; y += static_cast<int64_t>(s)) {
    const auto yy = static_cast<int32_t>(y);
    color::read_region_rgba8(pixels, {region.x0, yy, region.x1, yy + 1}, row);
    for (uint64_t x = 0; x < w; x += s) {
      uint8_t px[4];
      std::memcpy(px, &row[x], 4);
      if (px[3] == 0) continue;
      ++out[0][px[0]];
      ++out[1][px[1]];
      ++out[2][px[2]];
    }
  }
  return out;
}

engine::CommandResult apply_auto_levels(engine::Engine& engine, std::string_view mode) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || !slot->active_layer_id) return engine::command_error(CommandError::failed("no active layer"));
  const doc::LayerId id = *slot->active_layer_id;
  const doc::Layer* layer = doc::find_layer(*slot->document, id);
  const raster::Surface* pixels = layer ? layer_pixel_surface(*layer) : nullptr;
  if (!pixels) return engine::command_error(CommandError::failed("the active layer has no pixels"));
  const char* label = mode == "contrast" ? "Auto Contrast" : mode == "color" ? "Auto Color" : "Auto Tone";
  // The layer's histograms and a pass over its pixels, a second or more on a large canvas: a background
  // job when the caller allows one.
  return engine::commit_edit_in_background(
      engine, label,
      [id, label, mode = std::string(mode)](doc::Document& d) -> base::expected<engine::EditResult, CommandError> {
        // Looked up again by id because the job edits the document it is passed, not the one
        // checked above. The mode is captured as a string since the caller's view may not outlive
        // the call.
        doc::Layer* target = doc::find_layer(d, id);
        if (!target || doc::layer_kind(target->content) != doc::LayerKind::Raster)
          return base::unexpected(CommandError::no_such_layer(id));
        auto& surface = std::get<raster::Surface>(target->content);
        // Must precede the mapping, which overwrites the pixels being measured.
        const doc::Levels levels = auto_levels_from_histograms(measure_layer_histograms(d, surface), mode);
        const raster::Surface* mask = d.selection ? &*d.selection : nullptr;
        if (auto done = map_surface_rgba(surface, raster::surface_content_bounds(surface), levels, mask, d); !done)
          return base::unexpected(done.error());
        return engine::edit_result(label);
      });
}

}  // namespace qv::edit
