/*
 * Carries out the path commands: listing, reading, storing, deleting and renaming paths, painting
 * them as fills or strokes, and converting between paths and selections. Commands that read a path
 * get their own copy from resolve_path_arg, so they can keep it while the document is edited.
 * Commands that write check their parameters first and then change the document copy handed to
 * them by a commit. names_work_path is the one test for whether a name means the work path; other
 * names are matched against the stored paths.
 */
#include "commands/vector/path_commands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "algo/coverage.hpp"
#include "base/json.hpp"
#include "base/memory.hpp"
#include "base/text.hpp"
#include "color/blend.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "edit/pixels/color.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "paint/brush_settings.hpp"
#include "paint/stroke_engine.hpp"
#include "paint/stroke_render.hpp"
#include "raster/surface.hpp"
#include "vector/coverage.hpp"
#include "vector/paint_json.hpp"
#include "vector/path_json.hpp"
#include "vector/shape_content.hpp"
#include "vector/trace.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

constexpr std::string_view kSet = "path.set";
constexpr std::string_view kRename = "path.rename";

// A missing name and one that is not a string both give nullopt, which names_work_path treats as
// the work path. A call with name 5 therefore addresses the work path.
std::optional<std::string> name_param(const json& params) {
  if (!params.is_object()) return std::nullopt;
  const auto it = params.find("name");
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The view borrows the string's memory, so the optional passed in must outlive it. The commands
// keep `name` in a local for this reason.
std::optional<std::string_view> as_view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// A shape layer's outline, else the layer's vector mask path.
const vector::Path* layer_path(const doc::Layer& layer) {
  // The shape's outline wins when a layer has both. The pointer leads into `layer`, so
  // resolve_path_arg copies the path before handing it out.
  if (const auto* shape = std::get_if<vector::ShapeContent>(&layer.content)) return &shape->path;
  if (layer.vector_mask) return &layer.vector_mask->path;
  return nullptr;
}

// Null covers two cases, no active layer and an active id that find_layer does not find.
const doc::Layer* active_layer_of(const engine::DocumentSlot& slot) {
  return slot.active_layer_id ? doc::find_layer(*slot.document, *slot.active_layer_id) : nullptr;
}

// The total over all subpaths: one with four knots and one with three give 7.
size_t knot_count(const vector::Path& path) {
  size_t n = 0;
  for (const auto& sp : path.subpaths) n += sp.knots.size();
  return n;
}

// A missing name is reported as `work`; a given one is echoed as the caller wrote it, so `Work
// Path` comes back as `Work Path`.
json named_path_reply(std::optional<std::string_view> name, const vector::Path& path) {
  return json{{"name", name ? std::string(*name) : std::string("work")}, {"path", vector::path_to_json(path)}};
}

CommandError no_path_named(std::string_view name) {
  return CommandError::failed(fmt::format("no path named \"{}\"", name));
}

// Saturating conversion of a coordinate to a pixel edge; NaN gives 0.
int32_t saturate_i32(double v) {
  // NaN has to be caught before the clamp, because std::clamp would let it through and converting
  // NaN to an integer is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<int32_t>(std::clamp(v, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                         static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// The pixels a fill of `flat` works on: its bounds (grown by twice the feather radius) clipped to the
// canvas, or the whole canvas for an inverted path or one without segments.
geom::Rect fill_region(const vector::FlattenedPath& flat, bool inverted, float feather, const geom::Rect& canvas) {
  if (inverted || !flat.has_bounds) return canvas;
  // Edges are rounded outwards and the far one gets a further pixel. A path from x 2.3 to 5.7
  // gives x0 = 2 and x1 = 6 + 1 = 7, the half-open range of pixels 2 to 6.
  int64_t x0 = saturate_i32(std::floor(flat.min.x)), y0 = saturate_i32(std::floor(flat.min.y));
  // The saturated value is widened before 1 is added; at the largest int32 the sum would otherwise
  // overflow.
  int64_t x1 = int64_t{saturate_i32(std::ceil(flat.max.x))} + 1, y1 = int64_t{saturate_i32(std::ceil(flat.max.y))} + 1;
  if (x1 <= x0 || y1 <= y0) return {};
  if (feather > 0) {
    // Clamped in double first: a radius of 3e38 must not wrap when it becomes an integer margin.
    const int64_t margin = static_cast<int64_t>(std::min(2.0 * std::ceil(static_cast<double>(feather)), 4.0e9));
    // For a feather of 2.5 the margin is 2 * 3 = 6, so the range 2 to 7 grows to -4 to 13 before
    // it is clipped. The 64-bit edges leave room for the largest margin.
    x0 -= margin, y0 -= margin, x1 += margin, y1 += margin;
  }
  // Clipping brings the edges back inside the canvas, which is what makes the casts to int32 below
  // exact. A path wholly off the canvas ends with x1 <= x0 and gives the empty rectangle.
  x0 = std::max<int64_t>(x0, canvas.x0), y0 = std::max<int64_t>(y0, canvas.y0);
  x1 = std::min<int64_t>(x1, canvas.x1), y1 = std::min<int64_t>(y1, canvas.y1);
  if (x1 <= x0 || y1 <= y0) return {};
  return geom::Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                    static_cast<int32_t>(y1)};
}

}  // namespace

// `WORK` matches in any case, but the two-word form has to be spelled exactly `Work Path`. When
// this returns false the name is present and not empty, and callers rely on that when they
// dereference it.
bool names_work_path(std::optional<std::string_view> name) {
  return !name || name->empty() || *name == "Work Path" || base::ascii_lower(*name) == "work";
}

// Returns the path by value, so the result stays valid when a later commit replaces the document
// it came from.
base::expected<vector::Path, CommandError> resolve_path_arg(const engine::Engine& engine,
                                                           std::optional<std::string_view> name) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  if (names_work_path(name)) {
    if (d.work_path) return *d.work_path;
    // With no stored work path, the active layer's outline or vector mask stands in, so info,
    // fill, stroke and selection work on a shape layer without a name. Delete and rename have no
    // such fallback.
    if (const doc::Layer* layer = active_layer_of(*slot))
      if (const vector::Path* p = layer_path(*layer)) return *p;
    return base::unexpected(CommandError::failed("no work path"));
  }
  // This exact, lower-case word is tested before the stored paths and reads from the active layer.
  if (*name == "layer") {
    if (const doc::Layer* layer = active_layer_of(*slot))
      if (const vector::Path* p = layer_path(*layer)) return *p;
    return base::unexpected(edit::no_shape_path_error());
  }
  // Stored names are compared exactly, including case, and the first match is returned.
  for (const doc::NamedPath& np : d.paths)
    if (np.name == *name) return np.path;
  return base::unexpected(no_path_named(*name));
}

// Without an operation, or without a path to combine with, the added path simply replaces the old
// one and its subpaths keep the operations they came with.
vector::Path combine_subpaths(std::optional<vector::SubpathOp> op, const std::optional<vector::Path>& existing,
                                 const vector::Path& added) {
  if (!op || !existing) return added;
  // Starting from a copy of the existing path keeps its path-wide settings, such as the fill rule
  // and inversion; from `added` just the subpaths are taken. Two existing subpaths and three added
  // with subtract give five, the last three marked subtract.
  vector::Path out = *existing;
  // The loop variable is a copy because its operation is overwritten while `added` must stay as it
  // was.
  for (vector::Subpath sp : added.subpaths) {
    sp.op = *op;
    out.subpaths.push_back(std::move(sp));
  }
  return out;
}

CommandResult run_path_list(engine::Engine& engine, const json&) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  json paths = json::array();
  for (const doc::NamedPath& np : d.paths)
    paths.push_back(json{{"name", np.name}, {"knots", knot_count(np.path)}, {"subpaths", np.path.subpaths.size()}});
  // Parts the document lacks are reported as null, so the reply has the same four keys in each
  // case.
  json work = nullptr;
  if (d.work_path) work = json{{"knots", knot_count(*d.work_path)}, {"subpaths", d.work_path->subpaths.size()}};
  json clipping = nullptr;
  if (d.clipping_path)
    clipping = json{{"name", d.clipping_path->name}, {"flatness", base::json_f32(d.clipping_path->flatness)}};
  // Takes the shape before the vector mask, the same order as layer_path, so the entry describes
  // the path that the name `layer` resolves to.
  json layer = nullptr;
  if (const doc::Layer* l = active_layer_of(*slot)) {
    if (const auto* shape = std::get_if<vector::ShapeContent>(&l->content)) {
      layer = json{{"kind", "shape"}, {"layer", l->id}, {"name", l->name + " Shape Path"}, {"knots", knot_count(shape->path)}};
    } else if (l->vector_mask) {
      layer = json{{"kind", "vectorMask"}, {"layer", l->id}, {"name", l->name + " Vector Mask"},
                   {"knots", knot_count(l->vector_mask->path)}};
    }
  }
  return CommandResult{json{{"paths", std::move(paths)}, {"workPath", std::move(work)}, {"clippingPath", std::move(clipping)},
                            {"layerPath", std::move(layer)}}};
}

CommandResult run_path_info(engine::Engine& engine, const json& params) {
  const auto name = name_param(params);
  auto path = resolve_path_arg(engine, as_view(name));
  if (!path) return engine::command_error(std::move(path.error()));
  return CommandResult{named_path_reply(as_view(name), *path)};
}

// The path JSON and the operation are checked before the commit, so a malformed call never reaches
// the document.
CommandResult run_path_set(engine::Engine& engine, const json& params) {
  if (!params.is_object() || !params.contains("path"))
    return engine::command_error(CommandError::invalid_params(kSet, "missing `path`"));
  auto added = vector::path_from_json(params.at("path"));
  if (!added) return engine::command_error(CommandError::invalid_params(kSet, added.error()));
  const auto name = name_param(params);
  std::optional<vector::SubpathOp> op;
  // An `op` that is not a string is ignored and the path is replaced; an unknown string is
  // refused.
  if (const auto it = params.find("op"); it != params.end() && it->is_string()) {
    const auto& text = it->get_ref<const std::string&>();
    op = vector::path_op_from_name(text);
    if (!op) return engine::command_error(CommandError::invalid_params(kSet, fmt::format("unknown op `{}`", text)));
  }
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  // When `work` is false the name is known to be present, which the dereferences of `name` below
  // depend on.
  const bool work = names_work_path(as_view(name));
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    const vector::Path* stored = nullptr;
    if (work) {
      // combine_subpaths builds a separate path and returns it, so reading the old work path and
      // assigning over it in one statement is sound.
      d.work_path = combine_subpaths(op, d.work_path, *added);
      stored = &*d.work_path;
    } else {
      auto it = std::find_if(d.paths.begin(), d.paths.end(), [&](const doc::NamedPath& np) { return np.name == *name; });
      if (it != d.paths.end()) {
        it->path = combine_subpaths(op, it->path, *added);
        stored = &it->path;
      } else {
        // There is nothing to combine with under a new name, so the operation has no effect. The
        // pointer is taken after push_back, which may move the vector's elements.
        d.paths.push_back(doc::NamedPath{*name, *added, std::nullopt});
        stored = &d.paths.back().path;
      }
    }
    return engine::edit_result(work ? "Work Path" : "Save Path", std::nullopt, named_path_reply(as_view(name), *stored));
  });
}

CommandResult run_path_delete(engine::Engine& engine, const json& params) {
  const auto name = name_param(params);
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    // Just the stored work path can be deleted here: a path that belongs to the active layer is
    // not touched, and the command fails instead.
    if (names_work_path(as_view(name))) {
      if (!d.work_path) return engine::edit_failure(CommandError::failed("no work path"));
      d.work_path.reset();
    } else {
      const size_t before = d.paths.size();
      // Removes all paths with this name. The size comparison that follows is how a name without a
      // match is noticed.
      std::erase_if(d.paths, [&](const doc::NamedPath& np) { return np.name == *name; });
      if (d.paths.size() == before) return engine::edit_failure(no_path_named(*name));
      // The clipping path refers to a stored path by name, so it has to go too, or it would name a
      // path that no longer exists.
      if (d.clipping_path && d.clipping_path->name == *name) d.clipping_path.reset();
    }
    return engine::edit_result("Delete Path");
  });
}

CommandResult run_path_rename(engine::Engine& engine, const json& params) {
  const auto name = name_param(params);
  // `to` must be a non-empty string; absent, empty and wrongly typed values share one error.
  const json* to_param = params.is_object() && params.contains("to") ? &params.at("to") : nullptr;
  if (!to_param || !to_param->is_string() || to_param->get_ref<const std::string&>().empty())
    return engine::command_error(CommandError::invalid_params(kRename, "missing `to`"));
  const std::string to = to_param->get<std::string>();
  // names_work_path claims these names before the stored paths are searched, so a path stored
  // under one of them could not be reached by it.
  if (names_work_path(to)) return engine::command_error(CommandError::invalid_params(kRename, "`to` cannot name the work path"));
  const bool from_work = names_work_path(as_view(name));
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    // Tested before anything is changed. Renaming a path to the name it already has is refused as
    // well, since the search finds the path itself.
    if (std::any_of(d.paths.begin(), d.paths.end(), [&](const doc::NamedPath& np) { return np.name == to; }))
      return engine::edit_failure(CommandError::failed(fmt::format("a path named \"{}\" already exists", to)));
    if (from_work) {
      if (!d.work_path) return engine::edit_failure(CommandError::failed("no work path"));
      // Moving from the optional's value leaves the optional engaged, so without the reset the
      // document would keep a hollow work path beside the newly named one.
      d.paths.push_back(doc::NamedPath{to, std::move(*d.work_path), std::nullopt});
      d.work_path.reset();
    } else {
      auto it = std::find_if(d.paths.begin(), d.paths.end(), [&](const doc::NamedPath& np) { return np.name == *name; });
      if (it == d.paths.end()) return engine::edit_failure(no_path_named(*name));
      it->name = to;
      // Keeps the clipping path's reference by name in step with the stored path.
      if (d.clipping_path && d.clipping_path->name == *name) d.clipping_path->name = to;
    }
    return engine::edit_result(from_work ? "Save Path" : "Rename Path", std::nullopt, json{{"name", to}});
  });
}

// Colour, opacity, mode, feather and target are settled first; the commit then reads the affected
// region as floats, blends the colour in by coverage and writes the region back.
CommandResult run_path_fill(engine::Engine& engine, const json& params) {
  const auto name = name_param(params);
  auto path = resolve_path_arg(engine, as_view(name));
  if (!path) return engine::command_error(std::move(path.error()));
  const auto read = engine::read_color_arg({"path.fill", &params}, "color", engine.foreground_color);
  if (!read) return engine::command_error(read.error());
  const color::Color paint{color::ColorMode::Rgb, {(*read)[0], (*read)[1], (*read)[2], 0}, (*read)[3]};
  const color::Rgb rgb = color::color_to_rgb(paint);
  const float alpha = paint.alpha;
  // Given in percent: 50 becomes 0.5 and 250 is held to 1. Without the parameter the fill is fully
  // opaque.
  const auto opacity_in = engine::number_param(params, "opacity");
  // Clamped in double: 1e39 percent is full opacity, not an infinity.
  const float opacity = opacity_in ? static_cast<float>(std::clamp(*opacity_in / 100.0, 0.0, 1.0)) : 1.0f;
  // A missing or unknown mode name falls back to Normal without an error.
  color::BlendMode mode = color::BlendMode::Normal;
  if (const json* m = engine::CommandParams{{}, &params}.get("mode"); m && m->is_string())
    mode = color::parse_blend_mode(m->get_ref<const std::string&>()).value_or(color::BlendMode::Normal);
  // Zero and negative values mean no feathering, as the code below tests for feather > 0. The
  // upper clamp bounds the value before it is narrowed to float.
  const auto feather_in = engine::number_param(params, "feather");
  const float feather = feather_in ? static_cast<float>(std::clamp(*feather_in, -1.0, 1.0e6)) : 0.0f;
  const auto anti_alias_read = engine::read_bool({"path.fill", &params}, "antiAlias", true);
  if (!anti_alias_read) return engine::command_error(anti_alias_read.error());
  const bool anti_alias = *anti_alias_read;
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(std::move(target.error()));
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  const doc::LayerId id = *target;

  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    // The target is checked even when nothing will be painted, so a fill that misses the canvas is not
    // recorded against a layer that could never take it.
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return engine::edit_failure(CommandError::no_such_layer(id));
    auto* surface = std::get_if<raster::Surface>(&layer->content);
    if (!surface) return engine::edit_failure(CommandError::failed("Fill Path needs a pixel layer"));

    const vector::FlattenedPath flat = vector::flatten_path(*path, 0.01);
    const geom::Rect region = fill_region(flat, path->inverted, feather, doc::canvas_rect(d));
    // A path that misses the canvas skips the painting yet still returns a successful edit.
    if (!region.empty()) {
      const auto w = static_cast<uint32_t>(region.width()), h = static_cast<uint32_t>(region.height());
      // The memory estimate counts four bytes per sample and four per coverage value. With four
      // samples per pixel that is 16 + 4 = 20 bytes a pixel, or 24 with the feathered copy.
      const size_t spp = raster::samples_per_pixel(surface->format);
      // Coverage, its feathered copy and the region's samples, all f32: refused up front when they
      // cannot fit rather than failing halfway through an inverted path over a huge canvas.
      if (auto shortfall = base::memory_shortfall("Fill Path", region.area() * (4 * spp + (feather > 0 ? 8 : 4))))
        return engine::edit_failure(CommandError::failed(*shortfall));
      vector::CoverageBuffer raw = vector::flattened_coverage(flat, region);
      // The threshold comes before the feather, so a fill without anti-aliasing can still have a
      // soft edge when feathering is asked for.
      if (!anti_alias)
        for (float& c : raw) c = c >= 0.5f ? 1.0f : 0.0f;
      std::vector<float> feathered;
      if (feather > 0) feathered = algo::feather_mask(raw, w, h, feather);
      // The span borrows whichever buffer applies, so both vectors have to stay alive and
      // unresized until the loop is done.
      const std::span<const float> coverage = feather > 0 ? std::span<const float>(feathered) : std::span<const float>(raw);
      auto values = raster::read_region(*surface, region);
      if (!values) return engine::edit_failure(CommandError::failed("Fill Path could not read the layer"));
      const raster::PixelFormat format = surface->format;
      // Read once before the parallel loop, whose tasks share it without changing it.
      const bool keep_alpha = layer->locks.transparency;
      // Rows on the pool; CMYK conversions read the calling thread's display transform, so each task
      // carries it (and the formula switch) along.
      const color::DisplayTransformRef transform = color::current_display_transform();
      const bool formulas = color::color_formulas_forced();
      float* samples = values->data();
      // Tasks take separate blocks of rows and each pixel writes its own samples, so no locking is
      // needed. Coverage and the other inputs are just read.
      tbb::parallel_for(tbb::blocked_range<uint32_t>(0, h, 16), [&](const tbb::blocked_range<uint32_t>& rows) {
        const color::DisplayTransformScope scope(transform);
        // The switch is held in an optional so that it is constructed when the calling thread had
        // it on, and lasts for this task's rows.
        std::optional<color::ForceColorFormulas> force;
        if (formulas) force.emplace();
        for (uint32_t y = rows.begin(); y < rows.end(); ++y)
          for (size_t i = size_t(y) * w, end = i + w; i < end; ++i) {
            // Coverage holds one value per pixel, samples hold spp. In a region 10 pixels wide,
            // the pixel at column 3 of row 2 has i = 23, and with four samples it starts at sample
            // 92.
            const float c = coverage[i];
            // Written this way the test also skips NaN. Skipped pixels avoid the trip to RGB and
            // back, which could alter their values.
            if (!(c > 0)) continue;
            std::span<float> px(samples + i * spp, spp);
            const color::Rgba backdrop = color::pixel_to_rgba(format, px);
            // The source alpha is the product of three factors: coverage 0.5, colour alpha 0.8 and
            // opacity 0.5 give 0.2.
            color::Rgba out = color::blend_over(mode, backdrop, {rgb[0], rgb[1], rgb[2], c * alpha * opacity});
            // With transparency locked the blended colour is kept but the pixel's former alpha is
            // put back.
            if (keep_alpha) out[3] = backdrop[3];
            // `px` views the region buffer, so encoding into it stores the result there; the layer
            // itself changes at write_region.
            edit::encode_color_for_mode(format.alpha, format.mode, out[0], out[1], out[2], out[3], px);
          }
      });
      if (!raster::write_region(*surface, region, *values))
        return engine::edit_failure(CommandError::failed("Fill Path could not write the layer"));
      raster::drop_default_tiles(*surface);
    }
    return engine::edit_result("Fill Path");
  });
}

// Turns each subpath into a list of stroke points and renders the lists one after another with a
// brush derived from the current tool settings and the parameters.
CommandResult run_path_stroke(engine::Engine& engine, const json& params) {
  const auto name = name_param(params);
  auto path = resolve_path_arg(engine, as_view(name));
  if (!path) return engine::command_error(std::move(path.error()));
  std::string tool = "brush";
  if (const json* t = engine::CommandParams{{}, &params}.get("tool"); t && t->is_string()) tool = t->get<std::string>();
  // Changes are made to a clone, so the parameters of this command do not leak into the user's
  // tool settings.
  paint::BrushSettings brush = paint::clone_brush_settings(engine.tool_settings.settings);
  // A value that does not fit a float (1e39) is not taken: the brush keeps its own.
  const auto f32_param = [&](const char* key) -> std::optional<float> {
    const auto v = engine::number_param(params, key);
    if (!v) return std::nullopt;
    const float f = static_cast<float>(*v);
    return std::isfinite(f) ? std::optional<float>(f) : std::nullopt;
  };
  if (const auto v = f32_param("size")) brush.size = *v;
  if (const auto v = f32_param("hardness")) brush.hardness = *v;
  // Opacity arrives in percent, 40 becoming 0.4, while size and hardness are taken unscaled.
  if (const auto v = f32_param("opacity")) brush.opacity = *v / 100.0f;
  const auto read = engine::read_color_arg({"path.stroke", &params}, "color", engine.foreground_color);
  if (!read) return engine::command_error(read.error());
  brush.color = *read;
  brush.erase = tool == "eraser";
  brush.smoothing.amount = 0;
  // Has to follow the reading of `hardness`: the pencil is hard whatever value was sent.
  if (tool == "pencil") brush.hardness = 1.0f;
  // A misspelled tool is refused before the commit. A `tool` that is not a string was ignored
  // above and leaves `brush`.
  if (tool != "brush" && tool != "pencil" && tool != "eraser")
    return engine::command_error(
        CommandError::invalid_params("path.stroke", fmt::format("unknown tool `{}` (brush|pencil|eraser)", tool)));
  std::vector<std::vector<paint::StrokePoint>> strokes;
  for (const vector::Subpath& sp : path->subpaths) {
    const vector::FlatSubpath flat = vector::flatten_subpath(sp, 0.1);
    // A subpath without points adds no stroke, which also keeps the front() call below valid.
    if (flat.points.empty()) continue;
    std::vector<paint::StrokePoint> points;
    points.reserve(flat.points.size() + 1);
    for (const geom::Point& p : flat.points) points.push_back(paint::StrokePoint{p.x, p.y, 0, 1, 0, 0, 0, 1});
    // Repeating the first point brings the stroke back to its start: four points become five. The
    // extra place was reserved above.
    if (sp.closed) points.push_back(points.front());
    strokes.push_back(std::move(points));
  }
  auto target = engine::layer_arg_or_active(engine, params);
  if (!target) return engine::command_error(std::move(target.error()));
  if (!engine::active_slot(engine)) return engine::command_error(CommandError::no_active_document());
  const doc::LayerId id = *target;
  const auto background = engine.background_color;
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    // Holds its own copy of the selection for the length of the edit. Without a selection a null
    // mask is passed to the renderer.
    const std::optional<raster::Surface> mask = d.selection;
    doc::Layer* layer = doc::find_layer(d, id);
    if (!layer) return engine::edit_failure(CommandError::no_such_layer(id));
    auto* surface = std::get_if<raster::Surface>(&layer->content);
    if (!surface) return engine::edit_failure(CommandError::failed("Stroke Path needs a pixel layer"));
    const bool keep_alpha = layer->locks.transparency;
    // Erasing would lower alpha, which the lock forbids, so the eraser paints with the background
    // colour instead.
    if (keep_alpha && brush.erase) {
      brush.erase = false;
      brush.color = background;
    }
    geom::Rect damage{};
    // Strokes land on the same surface in subpath order, so a later one is drawn over what earlier
    // ones left. Each call gets a fresh clone of the brush.
    for (const auto& points : strokes) {
      const geom::Rect r = paint::render_stroke_to_surface(*surface, paint::clone_brush_settings(brush), points,
                                                           mask ? &*mask : nullptr, keep_alpha, 1.0);
      // An empty rectangle must stay out of the union, since its coordinates would stretch the
      // result. For the rest, damage from x 10 to 20 joined with 30 to 40 becomes 10 to 40.
      if (r.empty()) continue;
      if (damage.empty()) {
        damage = r;
      } else {
        damage = geom::Rect{std::min(damage.x0, r.x0), std::min(damage.y0, r.y0), std::max(damage.x1, r.x1),
                            std::max(damage.y1, r.y1)};
      }
    }
    return engine::edit_result("Stroke Path", std::nullopt,
                               json{{"damage", json::array({damage.x0, damage.y0, damage.width(), damage.height()})}});
  });
}

namespace {

// The selection a path makes on its own: its 8-bit coverage measured one row of tiles at a time on
// the pool and written straight into the selection's tiles, leaving out tiles with nothing selected
// (the bytes are those the float coverage rounds to). Without anti-aliasing, half covered or more is
// selected. None when nothing is.
std::optional<raster::Surface> selection_tiles_from_path(const vector::FlattenedPath& flat, const geom::Rect& canvas,
                                                         bool anti_alias) {
  raster::Surface out = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  if (canvas.empty() || !flat.has_bounds) return std::nullopt;
  const int32_t t = raster::kTileSize;
  // The first index rounds down and the end index rounds up, so partly covered tiles count. If
  // tiles were 256 pixels, a canvas from 0 to 600 would give rows 0, 1 and 2, as (600 + 255) >> 8
  // is 3. The sum is widened so a large edge cannot overflow.
  const int64_t row0 = canvas.y0 >> raster::kTileShift, row1 = (int64_t(canvas.y1) + t - 1) >> raster::kTileShift;
  const int64_t col0 = canvas.x0 >> raster::kTileShift, col1 = (int64_t(canvas.x1) + t - 1) >> raster::kTileShift;
  // One list per tile row: a task fills just the lists of its own rows, so the tasks need no lock.
  std::vector<std::vector<std::pair<raster::TileKey, raster::SharedTile>>> rows(static_cast<size_t>(row1 - row0));
  tbb::parallel_for(tbb::blocked_range<int64_t>(row0, row1, 1), [&](const tbb::blocked_range<int64_t>& r) {
    std::vector<uint8_t> band;
    for (int64_t ty = r.begin(); ty != r.end(); ++ty) {
      // The first and last rows are cut to the canvas, so a band may be lower than a tile.
      const int32_t y0 = std::max<int32_t>(canvas.y0, int32_t(ty * t)), y1 = std::min<int32_t>(canvas.y1, int32_t((ty + 1) * t));
      const geom::Rect band_rect{canvas.x0, y0, canvas.x1, y1};
      const size_t w = size_t(canvas.width()), h = size_t(y1 - y0);
      band.resize(w * h);
      vector::flattened_coverage_a8_into(flat, band_rect, band);
      // Byte 128 corresponds to the float threshold of 0.5, as 0.5 * 255 = 127.5 rounds to 128.
      // Thus 127 becomes 0 and 128 becomes 255.
      if (!anti_alias)
        for (uint8_t& c : band) c = c >= 128 ? 255 : 0;
      auto& tiles = rows[size_t(ty - row0)];
      for (int64_t tx = col0; tx < col1; ++tx) {
        const int32_t x0 = std::max<int32_t>(canvas.x0, int32_t(tx * t)), x1 = std::min<int32_t>(canvas.x1, int32_t((tx + 1) * t));
        // `off` is the tile's first column within the band, and `tw` its width after cutting to
        // the canvas.
        const size_t off = size_t(x0 - canvas.x0), tw = size_t(x1 - x0);
        bool any = false;
        for (size_t j = 0; j < h && !any; ++j) {
          const uint8_t* p = band.data() + j * w + off;
          any = std::any_of(p, p + tw, [](uint8_t b) { return b != 0; });
        }
        if (!any) continue;
        // Tiles start at multiples of the tile size; the canvas may begin inside one.
        const uint32_t dx = uint32_t(x0 - tx * t), dy = uint32_t(y0 - ty * t);
        // When the canvas begins inside the tile, the copy below leaves the pixels above or to the
        // left unwritten, so the tile has to start with default contents.
        raster::SharedTile tile = (dx == 0 && dy == 0) ? raster::new_tile_for_overwrite(out, uint32_t(tw), uint32_t(h))
                                                        : raster::new_default_tile(out);
        std::span<uint8_t> bytes = raster::unshare_tile(tile);
        // Source rows are a canvas width apart, destination rows a tile width. Band row j goes to
        // tile row dy + j, starting at column dx.
        for (size_t j = 0; j < h; ++j)
          std::copy_n(band.data() + j * w + off, tw, bytes.data() + (dy + j) * size_t(t) + dx);
        tiles.emplace_back(raster::tile_key_of(x0, y0), std::move(tile));
      }
    }
  });
  // Insertion waits until the parallel loop has ended, because it changes the tile map that
  // belongs to all rows.
  for (auto& row : rows)
    for (auto& [key, tile] : row) raster::insert_tile(out, key, std::move(tile));
  // An empty result is given as no selection at all, which is what the `selected` flag in the
  // reply reports.
  if (out.tiles.empty()) return std::nullopt;
  return out;
}

}  // namespace

// Takes one of two routes. A replacement without feathering writes bytes straight into tiles; the
// other cases build float coverage for the whole canvas and combine it with the current selection.
CommandResult run_path_to_selection(engine::Engine& engine, const json& params) {
  const auto name = name_param(params);
  auto path = resolve_path_arg(engine, as_view(name));
  if (!path) return engine::command_error(std::move(path.error()));
  const auto feather_in = engine::number_param(params, "feather");
  const float feather = feather_in ? static_cast<float>(std::clamp(*feather_in, -1.0, 1.0e6)) : 0.0f;
  const auto anti_alias_read = engine::read_bool({"path.toSelection", &params}, "antiAlias", true);
  if (!anti_alias_read) return engine::command_error(anti_alias_read.error());
  const bool anti_alias = *anti_alias_read;
  // A missing or unknown mode name means Replace.
  algo::SelectionMode mode = algo::SelectionMode::Replace;
  if (const json* m = engine::CommandParams{{}, &params}.get("mode"); m && m->is_string()) {
    const auto& text = m->get_ref<const std::string&>();
    if (text == "add") mode = algo::SelectionMode::Add;
    else if (text == "subtract") mode = algo::SelectionMode::Subtract;
    else if (text == "intersect") mode = algo::SelectionMode::Intersect;
  }
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  // The estimate below counts bytes per canvas pixel: four for coverage and one for the selection
  // make 5, and the feathered copy adds four more for 9.
  const geom::Rect canvas = doc::canvas_rect(*slot->document);
  // The coverage, its feathered copy and the new selection cover the whole canvas.
  if (auto shortfall = base::memory_shortfall("Make Selection", canvas.area() * (feather > 0 ? 9 : 5)))
    return engine::command_error(CommandError::failed(*shortfall));
  const vector::FlattenedPath flat = vector::flatten_path(*path, 0.01);
  if (mode == algo::SelectionMode::Replace && !(feather > 0)) {
    // A plain replacement: the coverage is measured straight into the selection's bytes, a quarter of
    // the floats' size and one pass fewer (the bytes are the ones the floats would round to).
    std::optional<raster::Surface> selection = selection_tiles_from_path(flat, canvas, anti_alias);
    // A path that selects nothing puts nullopt here, which clears the previous selection.
    return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
      d.selection = std::move(selection);
      return engine::edit_result("Make Selection", std::nullopt, json{{"selected", d.selection.has_value()}});
    });
  }
  vector::CoverageBuffer raw = vector::flattened_coverage(flat, canvas);
  // As in the fill, the cut to full or no coverage happens before feathering, so the feather still
  // softens the edge.
  if (!anti_alias)
    for (float& c : raw) c = c >= 0.5f ? 1.0f : 0.0f;
  std::vector<float> feathered;
  if (feather > 0)
    feathered = algo::feather_mask(raw, static_cast<uint32_t>(canvas.width()), static_cast<uint32_t>(canvas.height()), feather);
  const std::span<const float> coverage = feather > 0 ? std::span<const float>(feathered) : std::span<const float>(raw);
  return engine::commit_edit(engine, [&](doc::Document& d) -> engine::EditOutcome {
    // The old selection is passed by pointer, null when there is none, and the combined result is
    // complete before it is assigned over it.
    d.selection = algo::combine_selection(d.selection ? &*d.selection : nullptr, coverage, canvas, mode);
    return engine::edit_result("Make Selection", std::nullopt, json{{"selected", d.selection.has_value()}});
  });
}

CommandResult run_selection_to_work_path(engine::Engine& engine, const json& params) {
  // Without the parameter the tolerance is 2; a value of 50 is held to 10 and 0 is raised to 0.5.
  const double tolerance = std::clamp(engine::number_param(params, "tolerance").value_or(2.0), 0.5, 10.0);
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& current = *slot->document;
  if (!current.selection) return engine::command_error(CommandError::failed("no selection"));
  const geom::Rect canvas = doc::canvas_rect(current);
  if (auto shortfall = base::memory_shortfall("Make Work Path", canvas.area() * sizeof(float)))
    return engine::command_error(CommandError::failed(*shortfall));
  // Tracing the outline of a selection as large as a big canvas takes most of a second: a background
  // job when the caller allows one.
  return engine::commit_edit_in_background(
      engine, "Make Work Path", engine::EditFn([tolerance, canvas](doc::Document& d) -> engine::EditOutcome {
        // Tested again on the copy the job receives, because the dereference below needs it. The
        // lambda captures its values by copy, so it does not depend on this function's locals if
        // it runs later.
        if (!d.selection) return engine::edit_failure(CommandError::failed("no selection"));
        // One float per canvas pixel, the amount the memory check above asked for.
        const std::vector<float> coverage = algo::mask_region_f32(&*d.selection, canvas);
        vector::Path traced = vector::trace_bitmap(coverage, canvas, 0.0f, tolerance);
        // The counts are taken before `traced` is moved into the document. An existing work path
        // is replaced, and the selection stays.
        json reply{{"knots", knot_count(traced)}, {"subpaths", traced.subpaths.size()}};
        d.work_path = std::move(traced);
        return engine::edit_result("Make Work Path", std::nullopt, std::move(reply));
      }));
}

}  // namespace qv::commands
