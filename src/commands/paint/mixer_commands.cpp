// The mixer brush and colour replacement strokes.
#include "commands/paint/mixer_commands.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/memory.hpp"
#include "commands/paint/stroke_commands.hpp"
#include "commands/paint/stroke_params.hpp"
#include "compose/composite.hpp"
#include "edit/pixels/target.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "paint/dab_mask.hpp"
#include "paint/replace_color.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// A percentage parameter over its default, clamped to 0..100 (no number counts as 0) and made a fraction.
float percent_param(const json& params, std::string_view key, float default_fraction) {
  const json* v = base::json_member(params, key);
  // A missing key or a value that is not a number takes the default, so a string here is not
  // refused. The default arrives as a fraction and is scaled up to share the clamp below: 0.3
  // becomes 30 and comes back as 0.3.
  const double percent = v && v->is_number() ? v->get<double>() : static_cast<double>(default_fraction) * 100.0;
  // NaN is tested first because std::clamp would hand it back unchanged. A value of 250 is cut to
  // 100 and gives 1.0; -5 gives 0.
  return static_cast<float>(std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0) / 100.0);
}

// Every visible layer composited over `rect` as RGBA floats, transparent elsewhere: the canvas colour the
// mixer picks up when it samples all layers.
base::expected<raster::Surface, CommandError> all_layers_sample(const doc::Document& document, const geom::Rect& rect) {
  raster::Surface sample = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true});
  // A stroke wholly off the canvas has nothing to composite. It gets a blank surface, not an
  // error, so the stroke still runs.
  if (rect.empty()) return sample;
  // The composite and the surface it fills, four floats a pixel each.
  if (auto short_by = base::memory_shortfall("Sampling all layers", uint64_t(rect.area()) * 32))
    return base::unexpected(CommandError::failed(*short_by));
  // Reached only once the memory check has passed. An area of 4000 by 3000 pixels asks for
  // 12,000,000 × 32 = 384,000,000 bytes, which is why the caller passes the stroke's reach and not
  // the whole canvas.
  const compose::RgbaBuffer composite = compose::composite_region(document, rect);
  if (auto written = raster::write_region(sample, rect, std::span<const float>(composite.pixels)); !written)
    return base::unexpected(CommandError::failed(written.error().message));
  return sample;
}

}  // namespace

geom::Rect mixer_sample_rect(std::span<const paint::StrokePoint> points, const paint::BrushSettings& brush,
                        const geom::Rect& canvas) {
  const bool sampled = brush.tip.sampled != nullptr;
  geom::Rect reach;
  // The dabs are laid out from the points and brush the caller will paint with, so the area
  // follows the stroke's real size and spacing. A different brush here could leave painted cells
  // without a sample.
  for (const paint::Dab& dab : paint::compute_stroke_dabs(points, brush)) {
    const geom::Rect box = paint::dab_rect(dab, sampled);
    if (box.empty()) continue;
    reach = geom::rect_union(reach, box);
  }
  // A huge brush or far-flung points reach past the canvas; nothing there can be picked up.
  return geom::rect_intersect(reach, canvas);
}

// The four amounts cannot fail, since out-of-range numbers are clamped and other types fall back
// to the brush. Only "sampleAllLayers" can make this return an error.
ParamResult<MixerStrokeOptions> mixer_stroke_options(const paint::BrushSettings& brush, const json& params) {
  MixerStrokeOptions out;
  out.amounts.wet = percent_param(params, "wet", brush.mixer.wet);
  out.amounts.load = percent_param(params, "load", brush.mixer.load);
  out.amounts.mix = percent_param(params, "mix", brush.mixer.mix);
  out.amounts.flow = percent_param(params, "flow", brush.mixer.flow);
  const auto all =
      read_bool(CommandParams{"paint.mixerBrush", &params}, "sampleAllLayers", brush.mixer.sample_all_layers);
  if (!all) return base::unexpected(all.error());
  out.sample_all_layers = *all;
  return out;
}

// Parameters are read and refused first, then the reservoir copy is prepared, then the edit is
// committed, and only after that is the engine's reservoir replaced. An early return at any step
// before the last leaves engine.mixer untouched.
CommandResult mixer_brush_command(Engine& engine, const json& params) {
  constexpr std::string_view id = "paint.mixerBrush";
  auto points = read_stroke_points(params, id);
  if (!points) return command_error(points.error());
  auto brush = resolve_stroke_brush(engine, params, id);
  if (!brush) return command_error(brush.error());
  if (auto checked = check_final_stroke_brush(*brush, id); !checked) return command_error(checked.error());
  auto colour = read_color_arg({id, &params}, "color", engine.foreground_color);
  if (!colour) return command_error(std::move(colour.error()));
  const auto options_read = mixer_stroke_options(*brush, params);
  if (!options_read) return command_error(options_read.error());
  const MixerStrokeOptions options = *options_read;
  // Both default to true, so a plain call starts with a full reservoir of the chosen colour and
  // ends with no pickup. read_flags writes through these pointers only for the switches it is
  // given.
  bool clean_after = true, load_after = true;
  if (auto refused =
          read_flags({id, &params}, {{"cleanAfterStroke", &clean_after}, {"loadAfterStroke", &load_after}}))
    return command_error(std::move(*refused));

  // Worked on a copy: the engine's reservoir changes only when the stroke is installed.
  paint::MixerState reservoir = engine.mixer;
  // This happens before the stroke is painted. With "loadAfterStroke" false and a reservoir
  // already loaded, the colour and level left by the previous stroke carry on, and the colour read
  // above has no effect.
  if (load_after || !reservoir.loaded) {
    reservoir.reservoir_color = *colour;
    reservoir.loaded = true;
    reservoir.reservoir_level = 1.0f;
  }
  // The brush is moved away here, so later code must use where->brush. The mixer options, which
  // read the brush's own defaults, therefore have to be worked out earlier.
  auto where = resolve_stroke_target(engine, params, std::move(*brush));
  if (!where) return command_error(where.error());

  geom::Rect damage;
  // The callback returns only an edit outcome, so the painted area leaves it through the captured
  // `damage`, which is read once the commit has succeeded.
  CommandResult result = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    std::optional<raster::Surface> selection;
    // The stroke gets its own copy of the selection, held apart from the document whose surface it
    // is changing.
    if (d.selection) selection = *d.selection;
    std::optional<raster::Surface> sample;
    if (options.sample_all_layers) {
      // Built before the stroke paints, so the colours picked up from all layers are those of the
      // canvas as it was, without this stroke's own paint.
      auto built = all_layers_sample(d, mixer_sample_rect(*points, where->brush, doc::canvas_rect(d)));
      if (!built) return edit_failure(built.error());
      sample = std::move(*built);
    }
    auto target = edit::resolve_pixel_target(d, where->layer, params);
    if (!target) return edit_failure(target.error());
    // A null sample means that "sampleAllLayers" is off, and a null selection that the document
    // has none. The reservoir passed is the local copy.
    damage = paint::mixer_stroke(*target->surface, sample ? &*sample : nullptr, *points, where->brush,
                                 options.amounts, reservoir, selection ? &*selection : nullptr,
                                 target->preserve_transparency);
    return edit_result("Mixer Brush");
  });
  if (!result) return result;
  // Only the picked-up colour is dropped; the reservoir's colour and level stay for a later stroke
  // that does not reload. It waits until here because the stroke itself needs its pickup.
  if (clean_after) reservoir.has_pickup = false;
  engine.mixer = reservoir;
  return CommandValue(record_stroke_damage(engine, damage));
}

// All parameters are checked before the commit, so a refused one creates no undo step. Unlike the
// mixer brush, nothing is kept in the engine between strokes apart from the recorded damage.
CommandResult color_replacement_command(Engine& engine, const json& params) {
  constexpr std::string_view id = "paint.colorReplacement";
  auto points = read_stroke_points(params, id);
  if (!points) return command_error(points.error());
  auto brush = resolve_stroke_brush(engine, params, id);
  if (!brush) return command_error(brush.error());
  if (auto checked = check_final_stroke_brush(*brush, id); !checked) return command_error(checked.error());

  paint::ReplaceColorParams replace;
  // Each a variant name, matched exactly; any other value (null too) is refused with the reader's reason.
  const auto variant = [&](std::string_view key, auto reader, auto& field) -> base::expected<void, CommandError> {
    const json* v = base::json_member(params, key);
    // An absent key leaves the field at the default set in ReplaceColorParams.
    if (!v) return {};
    auto read = reader(*v);
    if (!read) return base::unexpected(CommandError::invalid_params(id, "`" + std::string(key) + "`: " + read.error()));
    field = *read;
    return {};
  };
  if (auto r = variant("mode", paint::replacement_mode_from_value, replace.mode); !r) return command_error(r.error());
  if (auto r = variant("sampling", paint::eraser_sampling_from_value, replace.sampling); !r) return command_error(r.error());
  if (auto r = variant("limits", paint::eraser_limits_from_value, replace.limits); !r) return command_error(r.error());
  // The default is a fraction, so 0.3 here is the documented tolerance of 30.
  replace.tolerance = percent_param(params, "tolerance", 0.3f);
  const auto anti_alias = read_bool({id, &params}, "antiAlias", true);
  if (!anti_alias) return command_error(anti_alias.error());
  replace.anti_alias = *anti_alias;
  // The paint colour comes from the resolved brush, while the background swatch is taken from the
  // engine as it stands when the command runs.
  replace.color = brush->color;
  replace.background = engine.background_color;

  auto layer = layer_arg_or_active(engine, params);
  if (!layer) return command_error(layer.error());
  // The brush paints a layer's own colours: a mask or channel target of the Channels panel is not its.
  json pixels = params.is_object() ? params : json::object();
  // Changed in a copy, as the caller's parameters are const. Parameters that are not an object
  // were replaced by an empty one above, because a string key on a JSON array or number would
  // throw.
  pixels["target"] = "pixels";

  geom::Rect damage;
  CommandResult result = commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    std::optional<raster::Surface> selection;
    if (d.selection) selection = *d.selection;
    // Must be given `pixels` and not `params`, or a "target" sent by the caller would count again.
    auto target = edit::resolve_pixel_target(d, *layer, pixels);
    if (!target) return edit_failure(target.error());
    damage = paint::replace_color_stroke(*target->surface, *points, *brush, replace,
                                         selection ? &*selection : nullptr, target->preserve_transparency);
    return edit_result("Color Replacement");
  });
  if (!result) return result;
  return CommandValue(record_stroke_damage(engine, damage));
}

}  // namespace qv::commands
