// The correction filters' shared layer step, the selection blend and the smart-filter re-render.
#include "commands/correct/filter_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "base/memory.hpp"
#include "base/messages.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "commands/correct/camera_raw_commands.hpp"
#include "commands/correct/correct_params.hpp"
#include "commands/correct/lens_commands.hpp"
#include "commands/correct/wide_angle_commands.hpp"
#include "doc/tree.hpp"
#include "edit/smart/filters.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::commands {

using engine::CommandError;
using nlohmann::json;

namespace {

// A value that is not a non-negative integer, such as -1 or 2.0, reads as absent, so the callers
// fall back to the active layer.
std::optional<doc::LayerId> layer_member(const json& params) { return non_negative_integer(params, "layer"); }

}  // namespace

engine::CommandResult apply_filter_to_layer(engine::Engine& engine, std::string_view command_id,
                                            const std::string& label, const json& params, bool convert_background,
                                            LayerOperation operation, json reply) {
  // The fixed operation and reply are wrapped in a prepare step that ignores the canvas, so both
  // overloads share one path. The explicit PrepareFilter type selects the other overload.
  return apply_filter_to_layer(engine, command_id, label, params, convert_background,
                               PrepareFilter([operation = std::move(operation), reply = std::move(reply)](
                                                 const geom::Rect&) { return PreparedFilter{operation, reply}; }));
}

engine::CommandResult apply_filter_to_layer(engine::Engine& engine, std::string_view command_id,
                                            const std::string& label, const json& params, bool convert_background,
                                            PrepareFilter prepare) {
  engine::DocumentSlot* slot = engine::active_slot(engine);
  std::optional<doc::LayerId> target = layer_member(params);
  // Without a named layer, a missing document and a missing active layer both answer "no active
  // layer". The missing document error below is reached only when a layer was named.
  if (!target) {
    if (!slot || !slot->active_layer_id) return engine::command_error(CommandError::failed("no active layer"));
    target = *slot->active_layer_id;
  }
  if (!slot) return engine::command_error(CommandError::no_active_document());
  // The id is dropped from what a smart filter stores, since it names the target of this one call
  // and is not a setting of the filter.
  json stored = params;
  if (stored.is_object()) stored.erase("layer");
  const doc::LayerId id = *target;

  // Everything the edit needs is captured by value, because the work may run on another thread
  // after this function has returned.
  return engine::commit_edit_in_background(
      engine, label,
      engine::EditFn([command_id = std::string(command_id), label, stored = std::move(stored), id, convert_background,
                      prepare = std::move(prepare)](doc::Document& copy) -> engine::EditOutcome {
    // The clock starts before `prepare`, so "ms" includes the canvas solve as well as the layer
    // work.
    const auto start = std::chrono::steady_clock::now();
    PreparedFilter prepared = prepare(doc::canvas_rect(copy));
    json& reply = prepared.reply;
    reply["layer"] = id;
    const auto answer = [&] {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      reply["ms"] = std::isfinite(ms) ? json(ms) : json(nullptr);
      return engine::edit_result(label, std::nullopt, std::move(reply));
    };
    // The selection is copied out first, so the pointer given to the smart filter step does not
    // point into the document that step is changing.
    const std::optional<raster::Surface> selection = copy.selection;
    doc::Layer* layer = doc::find_layer(copy, id);
    if (!layer) return engine::edit_failure(CommandError::no_such_layer(id));
    // Smart objects are handled before the lock and pixel layer tests, which concern only layers
    // whose pixels are rewritten here.
    if (doc::layer_kind(layer->content) == doc::LayerKind::Smart) {
      // The filter renders later, when the object's stack renders, from what is stored here.
      doc::SmartFilter entry;
      entry.command = command_id;
      entry.params = base::JsonValue(stored);
      if (auto added = edit::apply_filter_as_smart_filter(copy, id, std::move(entry), selection ? &*selection : nullptr);
          !added)
        return engine::edit_failure(std::move(added.error()));
      return answer();
    }
    if (layer->locks.locks_pixels())
      return engine::edit_failure(
          CommandError::failed(base::compose(base::msg::kLayerLocked, {{"name", layer->name}})));
    // This runs after the lock test, so a background with locked pixels is refused and not
    // converted. The changes are made to the copy, and a failure further down ends the edit
    // without committing them.
    if (convert_background && doc::is_background_layer(*layer)) {
      layer->locks.position = false;
      layer->locks.transparency = false;
      layer->name = "Layer 0";
    }
    auto* surface = std::get_if<raster::Surface>(&layer->content);
    if (!surface) return engine::edit_failure(CommandError::failed(label + " needs a pixel layer"));
    // The filtered copy covers the canvas with tiles of its own, and the blend through a selection makes
    // another: refused before either is made when they cannot fit.
    const std::optional<uint64_t> result =
        raster::touched_tile_bytes(surface->format, doc::canvas_rect(copy));
    // A selection doubles the need: 300 MB of tiles for the filtered surface becomes 600 MB with
    // the blended one. A size that could not be worked out is passed as UINT64_MAX, so it counts
    // as too large and not as zero.
    const std::optional<uint64_t> need = result && selection ? base::checked_mul(*result, 2) : result;
    if (auto short_of = base::memory_shortfall(label, need.value_or(UINT64_MAX)))
      return engine::edit_failure(CommandError::failed(*short_of));
    // The result stays apart from the layer's surface because the blend still needs the unfiltered
    // pixels.
    raster::Surface filtered = prepared.operation(*surface, doc::canvas_rect(copy));
    *surface = selection ? blend_through_selection(*surface, filtered, *selection) : std::move(filtered);
    return answer();
  }));
}

raster::Surface blend_through_selection(const raster::Surface& unfiltered, const raster::Surface& filtered,
                                        const raster::Surface& selection) {
  const geom::Rect a = raster::surface_content_bounds(unfiltered), b = raster::surface_content_bounds(filtered);
  // The union matters because a filter can move content: pixels it vacated and pixels it newly
  // filled both need mixing. An empty side is left out of the union.
  const geom::Rect rect = a.empty() ? b : b.empty() ? a : geom::rect_union(a, b);
  raster::Surface out = filtered;
  if (rect.empty()) return out;
  // Both sides must have the same sample layout, since the loop below steps through the two
  // buffers with one pixel stride.
  const raster::Surface converted =
      unfiltered.format == filtered.format ? unfiltered : color::convert_surface_format(unfiltered, filtered.format);
  const raster::PixelFormat f = filtered.format;
  const size_t n = raster::samples_per_pixel(f);
  const size_t cc = raster::channel_count(f.mode);
  const uint32_t w = static_cast<uint32_t>(rect.width());
  // A band of rows at a time, so that a large layer never needs whole-layer float copies.
  constexpr int32_t kBand = 64;
  // The 64-bit counter keeps y0 + 64 from overflowing near the int32_t limit. Rows 0 to 150 are
  // handled as 0–64, 64–128 and 128–150.
  for (int64_t y0 = rect.y0; y0 < rect.y1; y0 += kBand) {
    const geom::Rect band{rect.x0, static_cast<int32_t>(y0), rect.x1,
                          static_cast<int32_t>(std::min<int64_t>(y0 + kBand, rect.y1))};
    auto o = raster::read_region(converted, band);
    auto v = raster::read_region(filtered, band);
    if (!o || !v) continue;
    const std::vector<float> m = raster::first_channel_values(selection, band.x0, band.y0, w, 0, band.area());
    std::vector<float>& fv = *v;
    const std::vector<float>& ov = *o;
    for (size_t p = 0; p < band.area(); ++p) {
      const float cover = std::clamp(m[p], 0.0f, 1.0f);
      float* fp = fv.data() + p * n;
      const float* op = ov.data() + p * n;
      if (f.alpha) {
        const float oa = op[n - 1], fa = fp[n - 1];
        // Colour is weighted by alpha before mixing, then divided by the mixed alpha. With colour
        // 0.2 at alpha 1, filtered to 0.8 at alpha 0.5, and cover 0.5, alpha is 0.75 and colour is
        // (0.2 + 0.2 * 0.5) / 0.75 = 0.4, where a plain mix would give 0.5. A mixed alpha of 0
        // writes colour 0 and avoids the division.
        const float alpha = oa + (fa - oa) * cover;
        for (size_t k = 0; k < cc; ++k)
          fp[k] = alpha > 0 ? (op[k] * oa + (fp[k] * fa - op[k] * oa) * cover) / alpha : 0.0f;
        fp[n - 1] = alpha;
      } else {
        // Without alpha the mix is linear: from 0.4 to 0.8 at cover 0.25 gives 0.5.
        for (size_t k = 0; k < cc; ++k) fp[k] = op[k] + (fp[k] - op[k]) * cover;
      }
    }
    if (!raster::write_region(out, band, fv)) continue;
  }
  raster::drop_default_tiles(out);
  return out;
}

std::optional<raster::Surface> rerender_correction_filter(std::string_view command_id, const json& params,
                                                          const raster::Surface& surface, const geom::Rect& rect) {
  // A filter that goes through apply_filter_to_layer on a smart object needs a case here, or its
  // stored entry yields nullopt when the stack renders.
  if (command_id == "filter.lensCorrection") return rerender_lens_correction(params, surface, rect);
  if (command_id == "filter.cameraRaw") return rerender_camera_raw(params, surface, rect);
  if (command_id == "filter.adaptiveWideAngle") return rerender_adaptive_wide_angle(params, surface, rect);
  return std::nullopt;
}

}  // namespace qv::commands
