#include "commands/vector/combine_commands.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "algo/coverage.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "commands/vector/layer_edit.hpp"
#include "commands/vector/shape_commands.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "vector/coverage.hpp"
#include "vector/path_json.hpp"
#include "vector/shape_content.hpp"
#include "vector/trace.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

// Samples per document pixel along each axis when a merge measures the combined region.
constexpr double kMergeScale = 4;
constexpr uint64_t kMaxMergeSamples = 400'000'000;

int64_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

int32_t clamp_i32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

CommandResult combine_with(engine::Engine& engine, const json& params, const char* op) {
  return run_shape_edit(engine, params_with_key(params, "op", op));
}

// The merged outline of `path`: its combined region measured on the four-times grid and traced back
// into plain outlines. An inverted path is traced as its plain region and stays inverted, so the
// merge never turns "everything outside" into "everything".
base::expected<vector::Path, CommandError> merged_outline(const vector::Path& path, double tolerance) {
  vector::Path plain = vector::transform_path(path, geom::Affine::scale(kMergeScale, kMergeScale));
  plain.inverted = false;
  const vector::FlattenedPath flat = vector::flatten_path(plain, 0.01);
  vector::Path out;
  out.fill_rule = path.fill_rule;
  out.inverted = path.inverted;
  if (!flat.has_bounds) return out;
  int64_t x0 = saturate_i32(std::floor(flat.min.x)), y0 = saturate_i32(std::floor(flat.min.y));
  int64_t x1 = saturate_i32(std::ceil(flat.max.x)) + 1, y1 = saturate_i32(std::ceil(flat.max.y)) + 1;
  if (x1 <= x0 || y1 <= y0) return out;
  const geom::Rect rect{clamp_i32(x0 - 2), clamp_i32(y0 - 2), clamp_i32(x1 + 2), clamp_i32(y1 + 2)};
  if (rect.area() > kMaxMergeSamples) return base::unexpected(CommandError::failed("shape too large to merge"));
  // The coverage is measured and traced band by band: a few bands of rows are held at a time, not the
  // whole grid (1.6 GB at the largest size).
  const uint64_t band_bytes = uint64_t(rect.width()) * 32 * sizeof(float) * std::max(1u, std::thread::hardware_concurrency());
  if (auto shortfall = base::memory_shortfall("Merge Shape Components", band_bytes))
    return base::unexpected(CommandError::failed(*shortfall));
  vector::Path traced = vector::trace_coverage_rows(
      rect, 0.0f, kMergeScale * std::clamp(tolerance, 0.05, 10.0), [&](int64_t r0, int64_t r1, std::span<float> out) {
        const geom::Rect band{rect.x0, clamp_i32(rect.y0 + r0), rect.x1, clamp_i32(rect.y0 + r1)};
        vector::flattened_coverage_into(flat, band, out);
      });
  traced = vector::transform_path(traced, geom::Affine::scale(1 / kMergeScale, 1 / kMergeScale));
  traced.inverted = path.inverted;
  return traced;
}

}  // namespace

json params_with_key(const json& params, std::string_view key, json value) {
  json out = params.is_object() ? params : json::object();
  out[std::string(key)] = std::move(value);
  return out;
}

CommandResult run_combine_unite(engine::Engine& engine, const json& params) { return combine_with(engine, params, "combine"); }
CommandResult run_combine_subtract(engine::Engine& engine, const json& params) { return combine_with(engine, params, "subtract"); }
CommandResult run_combine_intersect(engine::Engine& engine, const json& params) { return combine_with(engine, params, "intersect"); }
CommandResult run_combine_exclude(engine::Engine& engine, const json& params) { return combine_with(engine, params, "exclude"); }

CommandResult merge_shape_components(engine::Engine& engine, const json& params) {
  const double tolerance = engine::number_param(params, "tolerance").value_or(0.1);
  return edit_param_layer(engine, params, [&](doc::Document& d, doc::Layer& layer, doc::LayerId id) -> engine::EditOutcome {
    auto shape = shape_content_of(&layer, id);
    if (!shape) return engine::edit_failure(std::move(shape.error()));
    vector::ShapeContent& s = **shape;
    auto merged = merged_outline(s.path, tolerance);
    if (!merged) return engine::edit_failure(std::move(merged.error()));
    s.path = std::move(*merged);
    s.live.reset();
    s.psd_raw.reset();
    render_shape_cache(d, s);
    auto info = shape_info_json_of(d, id);
    if (!info) return engine::edit_failure(std::move(info.error()));
    return engine::edit_result("Merge Shape Components", std::nullopt, std::move(*info));
  });
}

CommandResult convert_selection_to_shape(engine::Engine& engine, const json& params) {
  const double tolerance = engine::number_param(params, "tolerance").value_or(2.0);
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  const raster::Surface* selection = d.selection ? &*d.selection : nullptr;
  // Only where the selection holds something is traced: a small selection on a huge canvas is not a
  // walk over every row. Outside its stored pixels a selection whose default is empty covers nothing.
  const bool empty_default =
      !selection || std::ranges::all_of(selection->default_pixel, [](uint8_t b) { return b == 0; });
  const geom::Rect canvas = doc::canvas_rect(d);
  const geom::Rect area = selection && empty_default
                              ? geom::rect_intersect(canvas, raster::surface_content_bounds(*selection))
                              : canvas;
  // The shape paints at most the traced area: what its cached picture holds is known before the trace,
  // which on a canvas of the largest size is minutes of work.
  if (auto refusal = shape_cache_refusal("Convert Selection to Shape", d, area))
    return engine::command_error(CommandError::failed(std::move(*refusal)));
  auto shape = new_shape_layer(engine, "path", params);
  if (!shape) return engine::command_error(std::move(shape.error()));
  // Seconds on a large canvas: the trace and the new layer's picture are a background job when the caller
  // allows one.
  return engine::commit_edit_in_background(
      engine, "Convert Selection to Shape",
      engine::ProgressEditFn([area, tolerance, shape = std::move(*shape)](
                                 doc::Document& copy, engine::JobProgress& progress) -> engine::EditOutcome {
        const raster::Surface* selection = copy.selection ? &*copy.selection : nullptr;
        const double rows = std::max(1.0, double(area.height()));
        // The selection is read band by band as it is traced: no canvas-sized copy of it is made.
        vector::Path traced = vector::trace_coverage_rows(
            area, 0.0f, std::clamp(tolerance, 0.5, 10.0), [&](int64_t r0, int64_t r1, std::span<float> out) {
              const std::vector<float> band = algo::mask_region_f32(
                  selection, geom::Rect{area.x0, clamp_i32(area.y0 + r0), area.x1, clamp_i32(area.y0 + r1)});
              const size_t n = std::min(band.size(), out.size());
              std::copy_n(band.begin(), n, out.begin());
              std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0.0f);
              // The trace is most of the work; the picture that follows is the rest.
              engine::report_job_progress(progress, float(0.8 * double(r1) / rows), {});
            });
        if (progress.cancelled()) return engine::edit_failure(CommandError::cancelled());
        return insert_shape_layer(copy, shape, std::move(traced), std::nullopt);
      }));
}

CommandResult rasterize_shape_layer(engine::Engine& engine, const json& params) {
  return edit_param_layer(engine, params, [](doc::Document& d, doc::Layer& target, doc::LayerId id) -> engine::EditOutcome {
    doc::Layer* layer = &target;
    auto* shape = std::get_if<vector::ShapeContent>(&layer->content);
    if (!shape) return engine::edit_failure(CommandError::failed(fmt::format("layer {} is not a shape layer", id)));
    if (!shape->cache) render_shape_cache(d, *shape);
    raster::Surface pixels = std::move(*shape->cache);
    const raster::PixelFormat want = doc::layer_pixel_format(d);
    if (pixels.format.sample != want.sample || pixels.format.mode != want.mode || !pixels.format.alpha)
      pixels = color::convert_surface_format(pixels, want);
    layer->content = std::move(pixels);
    static constexpr std::array<std::string_view, 8> kVectorBlocks{"vscg", "vogk", "vmsk", "vsms",
                                                                   "vstk", "GdFl", "PtFl", "SoCo"};
    std::erase_if(layer->psd_blocks, [](const doc::PsdBlock& b) {
      const std::string_view key(b.key.data(), b.key.size());
      return std::find(kVectorBlocks.begin(), kVectorBlocks.end(), key) != kVectorBlocks.end();
    });
    return engine::edit_result("Rasterize Shape", std::nullopt, json{{"layer", id}});
  });
}

}  // namespace qv::commands
