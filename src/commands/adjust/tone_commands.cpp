// Shadows/Highlights, Replace Color and Match Color edit the current pixel target inside the
// selection through run_quick_pixel_op's whole-area form; HDR Toning flattens the image into one
// "Background" layer.
#include "commands/adjust/tone_commands.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "algo/coverage.hpp"
#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "commands/adjust/adjust_commands.hpp"
#include "compose/composite.hpp"
#include "compose/tiles.hpp"
#include "doc/layer.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Turns JSON parameters into plain structs and runs each tone adjustment as one edit. The readers
// replace unusable numbers with defaults and clamp the rest, while a bad colour or flag stops the
// command before an edit starts. Three commands hand a callback to run_quick_pixel_op, and Match
// Color measures its source document first so that the callback needs only the finished
// statistics. HDR Toning instead composites, tone maps and replaces the layers inside a background
// edit. The rows at the end tie the ids to these functions.
constexpr std::string_view kMatchColorId = "image.adjustments.matchColor";

// A JSON number under `key`, pulled into lo..hi; `def` for a missing key or any other type.
float clamped_number(const json& params, std::string_view key, float def, float lo, float hi) {
  // Parameters that are not an object, such as null, give the default without a lookup.
  const std::optional<double> v = params.is_object() ? number_param(params, key) : std::nullopt;
  // A NaN would pass through std::clamp unchanged, because every comparison with it is false, so
  // it counts as missing.
  if (!v || std::isnan(*v)) return def;
  // Clamps as a double before narrowing, so a huge value such as 1e300 becomes the upper bound
  // instead of overflowing a float.
  return static_cast<float>(std::clamp(*v, static_cast<double>(lo), static_cast<double>(hi)));
}

// A missing key and a value that json_index rejects both give nullopt, so callers cannot tell them
// apart. For Match Color a malformed "source" therefore means no source.
std::optional<uint64_t> index_param(const json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  const auto it = params.find(key);
  return it == params.end() ? std::nullopt : json_index(&*it);
}

// Fails when `pixels` pixels of `bytes_per_pixel` each would not fit in memory.
base::expected<void, CommandError> room_for(std::string_view what, uint64_t pixels, uint64_t bytes_per_pixel) {
  // A product that overflows 64 bits is treated as the largest possible request, so it is reported
  // as a shortage instead of wrapping round to a small size that seems to fit.
  if (auto short_of = base::memory_shortfall(what, base::checked_mul(pixels, bytes_per_pixel).value_or(UINT64_MAX)))
    return base::unexpected(CommandError::failed(*short_of));
  return {};
}

// Widens the width before multiplying: 70000 x 70000 is 4,900,000,000, more than 32 bits can hold.
uint64_t canvas_pixels(const doc::Document& d) { return uint64_t{d.width} * d.height; }

}  // namespace

algo::ShadowsHighlightsParams parse_shadows_highlights_params(const json& params) {
  algo::ShadowsHighlightsParams p;
  p.shadow_amount = clamped_number(params, "shadowAmount", 35, 0, 100);
  p.shadow_tone = clamped_number(params, "shadowTone", 50, 0, 100);
  p.shadow_radius = clamped_number(params, "shadowRadius", 30, 0, 2500);
  p.highlight_amount = clamped_number(params, "highlightAmount", 0, 0, 100);
  p.highlight_tone = clamped_number(params, "highlightTone", 50, 0, 100);
  p.highlight_radius = clamped_number(params, "highlightRadius", 30, 0, 2500);
  p.color = clamped_number(params, "color", 20, -100, 100);
  p.midtone = clamped_number(params, "midtone", 0, -100, 100);
  p.black_clip = clamped_number(params, "blackClip", 0.01f, 0, 50);
  p.white_clip = clamped_number(params, "whiteClip", 0.01f, 0, 50);
  return p;
}

// Points of the wrong shape are skipped one by one and elements after the second are ignored.
// Unlike the numbers that follow, curve values are not clamped: [300, -20] becomes about (1.176,
// -0.078). Without a usable point the curve stays as HdrToningParams initialises it.
algo::HdrToningParams parse_hdr_toning_params(const json& params) {
  algo::HdrToningParams p;
  if (params.is_object())
    if (auto it = params.find("curve"); it != params.end() && it->is_array())
      for (const json& point : *it)
        if (point.is_array() && point.size() >= 2 && point[0].is_number() && point[1].is_number())
          p.curve.emplace_back(static_cast<float>(point[0].get<double>() / 255),
                               static_cast<float>(point[1].get<double>() / 255));
  p.radius = clamped_number(params, "radius", 30, 1, 500);
  p.strength = clamped_number(params, "strength", 0.5f, 0.1f, 4);
  p.gamma = clamped_number(params, "gamma", 1, 0.1f, 2);
  p.exposure = clamped_number(params, "exposure", 0, -5, 5);
  p.detail = clamped_number(params, "detail", 30, -100, 300);
  p.shadow = clamped_number(params, "shadow", 0, -100, 100);
  p.highlight = clamped_number(params, "highlight", 0, -100, 100);
  p.vibrance = clamped_number(params, "vibrance", 0, -100, 100);
  p.saturation = clamped_number(params, "saturation", 20, -100, 100);
  return p;
}

// The numbers cannot fail, so only read_flags can end this with an error. It writes through the
// given pointers straight into p, whose flags all start as false.
ParamResult<MatchColorParams> parse_match_color_params(const json& params) {
  MatchColorParams p;
  p.options.luminance = clamped_number(params, "luminance", 100, 1, 200);
  p.options.intensity = clamped_number(params, "intensity", 100, 1, 200);
  p.options.fade = clamped_number(params, "fade", 0, 0, 100);
  p.source = index_param(params, "source");
  p.source_layer = index_param(params, "sourceLayer");
  p.options.neutralize = false;
  if (auto refused =
          read_flags({kMatchColorId, &params}, {{"neutralize", &p.options.neutralize},
                                                {"useSelectionInSource", &p.use_selection_in_source},
                                                {"useSelectionInTarget", &p.use_selection_in_target}}))
    return base::unexpected(std::move(*refused));
  return p;
}

ParamResult<ReplaceColorParams> parse_replace_color_params(const json& params,
                                                           const std::array<float, 4>& foreground) {
  ReplaceColorParams p;
  // The colour is read with alpha, but only red, green and blue are kept for the comparison
  // colour.
  auto c = read_color_arg({"image.adjustments.replaceColor", &params}, "color", foreground);
  if (!c) return base::unexpected(std::move(c.error()));
  p.color = {(*c)[0], (*c)[1], (*c)[2]};
  p.fuzziness = clamped_number(params, "fuzziness", 40, 0, 200);
  p.hue = clamped_number(params, "hue", 0, -180, 180);
  p.saturation = clamped_number(params, "saturation", 0, -100, 100);
  p.lightness = clamped_number(params, "lightness", 0, -100, 100);
  return p;
}

// The callback owns a copy of the parameters. It passes the width and height along with the
// samples, which must therefore be the complete rectangle in row order.
CommandResult shadows_highlights_command(Engine& engine, const json& params) {
  const algo::ShadowsHighlightsParams p = parse_shadows_highlights_params(params);
  return run_quick_pixel_op(
      engine, "Shadows/Highlights",
      [p](std::span<float> rgba, const geom::Rect& rect) {
        algo::shadows_highlights(rgba, static_cast<uint64_t>(rect.width()), static_cast<uint64_t>(rect.height()), p);
      },
      params);
}

CommandResult replace_color_command(Engine& engine, const json& params) {
  // Parsing comes first so that a refused colour returns before any pixel work is started.
  const auto parsed = parse_replace_color_params(params, engine.foreground_color);
  if (!parsed) return command_error(parsed.error());
  return run_quick_pixel_op(
      engine, "Replace Color",
      [p = *parsed](std::span<float> rgba, const geom::Rect&) {
        algo::replace_color(rgba, p.color, p.fuzziness, p.hue, p.saturation, p.lightness);
      },
      params);
}

// Works in two stages: source statistics are computed here, on the caller's thread, and target
// statistics inside the callback. Without a source, source_stats stays empty and match_color_apply
// gets only the target statistics and the options.
CommandResult match_color_command(Engine& engine, const json& params) {
  const auto read = parse_match_color_params(params);
  if (!read) return command_error(read.error());
  const MatchColorParams& p = *read;
  std::optional<algo::LabColorStats> source_stats;
  if (p.source) {
    // The source is a position in engine.slots, so it must be checked before the slot is
    // dereferenced. It may be the active document itself.
    if (*p.source >= engine.slots.size())
      return command_error(CommandError::invalid_params(kMatchColorId, fmt::format("no document {}", *p.source)));
    const doc::Document& src = *engine.slots[*p.source].document;
    const geom::Rect rect = doc::canvas_rect(src);
    // The 20 bytes a pixel cover four floats of rendered colour and alpha (16) and one float of
    // selection weight (4). A 4000 x 3000 source asks for 240,000,000 bytes.
    if (auto room = room_for("Match Color's source", canvas_pixels(src), 20); !room)
      return command_error(room.error());
    compose::RgbaBuffer pixels;
    // A named layer is rendered by itself over the whole canvas; otherwise the merged image is the
    // source. Both fill the same rectangle, so the selection weights below line up with either.
    if (p.source_layer) {
      const std::optional<doc::LayerPath> path = doc::find_layer_path(src, *p.source_layer);
      if (!path) return command_error(CommandError::no_such_layer(*p.source_layer));
      pixels = compose::render_layer_region(*doc::layer_at_path(src, *path), rect);
    } else {
      pixels = compose::composite_region(src, rect);
    }
    std::vector<float> weights;
    // When the flag is set but the source has no selection, the weights stay empty and the whole
    // source is measured.
    if (p.use_selection_in_source && src.selection) weights = algo::mask_region_f32(&*src.selection, rect);
    // Empty weights are passed as nullopt, which means unweighted, and not as a span of length
    // zero.
    source_stats = algo::lab_color_stats(
        pixels.pixels, weights.empty() ? std::nullopt : std::optional<std::span<const float>>(weights));
    // Statistics without a usable pixel are refused here, while an error can still be returned
    // before the edit begins.
    if (!source_stats->valid)
      return command_error(CommandError::invalid_params(kMatchColorId, "the source has no opaque pixels"));
  }
  std::optional<raster::Surface> target_selection;
  // Copies the selection as it is now, so the callback does not depend on the slot still holding
  // it later.
  if (const DocumentSlot* slot = active_slot(engine); slot && p.use_selection_in_target && slot->document->selection)
    target_selection = *slot->document->selection;
  return run_quick_pixel_op(
      engine, "Match Color",
      // Held by value: the step may run on a job's thread after this returns.
      [p, source_stats, target_selection](std::span<float> rgba, const geom::Rect& rect) {
        std::vector<float> weights;
        // The weights are built for the rectangle the callback receives, so that weight i belongs
        // to pixel i of rgba.
        if (target_selection) weights = algo::mask_region_f32(&*target_selection, rect);
        // The selection weights affect only the measurement; match_color_apply still receives the
        // whole buffer.
        const algo::LabColorStats target = algo::lab_color_stats(
            rgba, target_selection ? std::optional<std::span<const float>>(weights) : std::nullopt);
        // With no valid target statistics the pixels are left as they are and no error is raised.
        if (target.valid) algo::match_color_apply(rgba, target, source_stats, p.options);
      },
      params);
}

// Replaces all layers of the document with one. Everything that can fail comes before the first
// change to d, so an early return leaves the layers and selection as they were.
CommandResult hdr_toning_command(Engine& engine, const json& params) {
  const algo::HdrToningParams p = parse_hdr_toning_params(params);
  return commit_edit_in_background(engine, "HDR Toning", [p](doc::Document& d) -> EditOutcome {
    // The new layer's format follows the document's mode and depth, and its pixel size also enters
    // the memory estimate.
    const raster::PixelFormat format = doc::layer_format_for(d.mode, d.depth);
    // The composite, the two log planes of the tone map and the new layer's tiles (the samples go in
    // one band at a time).
    if (auto room = room_for("HDR Toning", canvas_pixels(d), 16 + 8 + raster::bytes_per_pixel(format)); !room)
      return edit_failure(room.error());
    const geom::Rect canvas = doc::canvas_rect(d);
    compose::RgbaBuffer image = compose::composite_region(d, canvas);
    const uint64_t n = image.pixel_count();
    // Each task writes only its own range of pixels, so the loop needs no locking.
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, n, 4096), [&](const tbb::blocked_range<uint64_t>& r) {
      for (uint64_t i = r.begin(); i < r.end(); ++i) {
        float* c = image.pixels.data() + 4 * i;
        const float a = c[3];
        // Lays the image over white: a component of 0.2 at alpha 0.5 becomes 0.1 + 0.5 = 0.6, and
        // a fully transparent pixel becomes 1. Alpha is kept in a local because all three
        // components need it before it is set to 1.
        for (int k = 0; k < 3; ++k) c[k] = c[k] * a + 1 - a;
        c[3] = 1;
      }
    });
    // Tone maps the whole image in place. This must follow the white backing and precede the
    // conversion, which reads the same buffer.
    algo::hdr_tone_map(image.pixels, n, d.width, d.height, p);

    raster::Surface surface = raster::new_surface(format);
    const size_t spp = raster::samples_per_pixel(format);
    const color::DisplayTransformRef transform = compose::document_display_transform(d);
    // Converting 256 rows at a time keeps the temporary sample buffer small compared with the full
    // canvas.
    constexpr int32_t kBand = 256;
    for (int32_t y0 = 0; y0 < canvas.y1; y0 += kBand) {
      // The last band may be shorter: a height of 600 gives rows 0 to 256, 256 to 512 and 512 to
      // 600.
      const geom::Rect band{0, y0, canvas.x1, std::min(canvas.y1, y0 + kBand)};
      // Here first is the index in the full image of the band's first pixel, so row 256 of a
      // 1000-pixel-wide canvas starts at 256,000. The sample buffer is indexed from the start of
      // the band.
      const uint64_t first = static_cast<uint64_t>(y0) * d.width, count = static_cast<uint64_t>(band.area());
      std::vector<float> samples(static_cast<size_t>(count * spp));
      tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count, 4096), [&](const tbb::blocked_range<uint64_t>& r) {
        // Opened inside the task so that the scope exists on whichever thread performs the
        // conversions.
        const color::DisplayTransformScope scope(transform);
        for (uint64_t i = r.begin(); i < r.end(); ++i) {
          const float* c = image.pixels.data() + 4 * (first + i);
          const color::PixelSamples s = color::rgba_to_pixel(format, {c[0], c[1], c[2], c[3]});
          // Takes only as many values as the format stores, packed without gaps for write_region.
          std::copy_n(s.values.data(), spp, samples.data() + i * spp);
        }
      });
      if (auto written = raster::write_region(surface, band, samples); !written)
        return edit_failure(CommandError::failed(written.error().message));
    }
    doc::Layer layer = doc::new_layer("Background", std::move(surface));
    // Clears whatever locks new_layer set, then locks transparency alone.
    layer.locks = doc::Locks{};
    layer.locks.transparency = true;
    // The id is read before the layer is moved into the document, because the result needs it
    // afterwards.
    const doc::LayerId id = layer.id;
    // The old layers can go only now, since the composite above was made from them.
    d.layers.clear();
    d.layers.push_back(std::move(layer));
    d.selection.reset();
    return edit_result("HDR Toning", id);
  });
}

// The ranges and defaults in these parameter texts repeat the literals in the readers above.
// Nothing in the code links the two, so change them together.
std::vector<CommandSpec> tone_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "image.adjustments.shadowsHighlights", "Shadows/Highlights…", {"Image", "Adjustments"},
      R"({"shadowAmount":0..100=35,"shadowTone":0..100=50,"shadowRadius":0..2500=30,"highlightAmount":0..100=0,"highlightTone":0..100=50,"highlightRadius":0..2500=30,"color":-100..100=20,"midtone":-100..100=0,"blackClip":0..50=0.01,"whiteClip":0..50=0.01})",
      require_fill_target, shadows_highlights_command, std::nullopt, true});
  out.push_back(CommandSpec{
      "image.adjustments.replaceColor", "Replace Color…", {"Image", "Adjustments"},
      R"({"color":json,"fuzziness":0..200=40,"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0} (color: "#rrggbb", default the foreground colour))",
      require_fill_target, replace_color_command, std::nullopt, true});
  out.push_back(CommandSpec{
      "image.adjustments.matchColor", "Match Color…", {"Image", "Adjustments"},
      R"({"source":doc,"sourceLayer":json,"luminance":1..200=100,"intensity":1..200=100,"fade":0..100=0,"neutralize":bool=false,"useSelectionInSource":bool=false,"useSelectionInTarget":bool=false} (source: document index; sourceLayer: layer id, default the merged image))",
      require_fill_target, match_color_command, std::nullopt, true});
  out.push_back(CommandSpec{
      "image.adjustments.hdrToning", "HDR Toning…", {"Image", "Adjustments"},
      R"({"radius":1..500=30,"strength":0.1..4=0.5,"gamma":0.1..2=1,"exposure":-5..5=0,"detail":-100..300=30,"shadow":-100..100=0,"highlight":-100..100=0,"vibrance":-100..100=0,"saturation":-100..100=20,"curve":[[in,out],…] 0..255} (flattens the image))",
      require_document, hdr_toning_command, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
