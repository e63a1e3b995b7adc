// The destructive gradient command.
#include "commands/paint/gradient_commands.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/json.hpp"
#include "base/text.hpp"
#include "color/blend.hpp"
#include "commands/paint/bucket_command.hpp"
#include "edit/gradients/gradient_paint.hpp"
#include "edit/gradients/gradient_presets.hpp"
#include "edit/pixels/target.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

// Paints a gradient between two points into the pixel target of the active document, as one edit.
// `run_paint_gradient` reads the parameters and has `gradient_stops` settle the colours first, so
// a refused parameter returns before an edit is begun. Inside the commit it narrows the area to
// the selection, resolves the target surface and paints. The command list at the end also
// registers the paint bucket, whose code lives elsewhere.
constexpr std::string_view kId = "paint.gradient";

// Gives none both for an absent key and for a malformed value, so the caller reports "missing
// from" for either. Elements after the second are ignored: [10, 20, 5] reads as (10, 20).
std::optional<std::array<float, 2>> point(const json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return std::nullopt;
  const json& v = params[key];
  if (!v.is_array() || v.size() < 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  return std::array<float, 2>{v[0].get<float>(), v[1].get<float>()};
}

// The first source present wins: a non-empty "colors" array, then a preset named by "gradient",
// then "stops", then the engine's current gradient. The last three meet in one preset that
// "transparency" may still alter; "colors" returns early and reads its opacity stops itself.
base::expected<std::vector<edit::RenderStop>, CommandError> gradient_stops(const engine::Engine& engine,
                                                                           const json& params) {
  if (const json* colors = base::json_member(params, "colors"); colors && colors->is_array() && !colors->empty()) {
    std::vector<edit::RenderStop> stops;
    const size_t n = colors->size();
    for (size_t i = 0; i < n; ++i) {
      // A null entry is the foreground colour, as an absent colour is.
      const json& one = (*colors)[i];
      auto c = one.is_null() ? engine::ParamResult<engine::Rgba>(engine.foreground_color)
                             : engine::rgba_from_param_value(kId, fmt::format("colors[{}]", i), one);
      if (!c) return base::unexpected(std::move(c.error()));
      // Spaces the colours evenly: three land at 0, 0.5 and 1. A single colour is put at 0, which
      // also avoids dividing by n - 1 = 0.
      stops.push_back({n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f, *c});
    }
    auto opacity = edit::opacity_stops_from_params(params, kId);
    if (!opacity) return base::unexpected(opacity.error());
    return edit::gradient_from_stops(std::move(stops), opacity->value_or(std::vector<vector::OpacityStop>{}));
  }
  doc::GradientPreset preset = engine.current_gradient;
  const json* name = base::json_member(params, "gradient");
  // Trimmed of Unicode white space, as every preset name the commands read.
  const std::string trimmed = name && name->is_string()
                                  ? std::string(base::trim_unicode_space(name->get_ref<const std::string&>()))
                                  : std::string();
  // A name that is blank or not a string counts as no name and falls through to "stops" or the
  // current gradient; a real name that matches nothing is an error.
  if (!trimmed.empty()) {
    const doc::GradientPreset* found = nullptr;
    // Names may repeat across groups; the first match in library order is kept, because later ones
    // fail the `!found` test.
    for (const auto& group : engine.gradient_library)
      for (const auto& p : group.presets)
        if (!found && p.name == trimmed) found = &p;
    if (!found) return base::unexpected(CommandError::invalid_params(kId, fmt::format("no gradient preset \"{}\"", trimmed)));
    preset = *found;
  } else if (base::json_member(params, "stops")) {
    auto built = edit::gradient_from_params("Custom", params, kId);
    if (!built) return base::unexpected(built.error());
    preset = std::move(*built);
  }
  auto with = edit::apply_transparency_param(std::move(preset), params, kId);
  if (!with) return base::unexpected(with.error());
  // The swatches are passed in at this point, so the stops are worked out with the colours current
  // when the command runs.
  return edit::realize_gradient(*with, engine.foreground_color, engine.background_color);
}

}  // namespace

CommandResult run_paint_gradient(engine::Engine& engine, const json& params) {
  const auto from = point(params, "from");
  if (!from) return engine::command_error(CommandError::invalid_params(kId, "missing from"));
  const auto to = point(params, "to");
  if (!to) return engine::command_error(CommandError::invalid_params(kId, "missing to"));
  edit::GradientPaint paint{(*from)[0], (*from)[1], (*to)[0], (*to)[1]};
  if (const json* s = base::json_member(params, "style"); s && s->is_string()) {
    constexpr std::string_view kStyles[] = {"linear", "radial", "angle", "reflected", "diamond"};
    // The index becomes the enum value, so this list must keep the order of
    // `vector::GradientStyle`: "angle" is 2. An unknown style leaves the default in place.
    for (size_t i = 0; i < std::size(kStyles); ++i)
      if (*s == kStyles[i]) paint.style = static_cast<vector::GradientStyle>(i);
  }
  auto stops = gradient_stops(engine, params);
  if (!stops) return engine::command_error(stops.error());
  const engine::CommandParams p{kId, &params};
  // Unlike style, opacity and mode, which keep their defaults when the value has the wrong type,
  // an error from `read_bool` ends the command.
  const auto reverse = engine::read_bool(p, "reverse", paint.reverse);
  if (!reverse) return engine::command_error(reverse.error());
  paint.reverse = *reverse;
  // A percentage becomes a fraction: 50 gives 0.5.
  if (const json* v = base::json_member(params, "opacity"); v && v->is_number()) paint.opacity = v->get<float>() / 100.0f;
  // Pass Through parses as a mode but is turned down here like an unknown name, and the default
  // stays.
  if (const json* v = base::json_member(params, "mode"); v && v->is_string())
    if (auto m = color::parse_blend_mode(v->get<std::string>()); m && *m != color::BlendMode::PassThrough) paint.mode = *m;
  const auto dither = engine::read_bool(p, "dither", paint.dither);
  if (!dither) return engine::command_error(dither.error());
  paint.dither = *dither;

  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const std::optional<doc::LayerId> layer = slot->active_layer_id;
  return engine::commit_edit(engine, [&](doc::Document& d) -> base::expected<engine::EditResult, CommandError> {
    const geom::Rect canvas = doc::canvas_rect(d);
    // The area starts as the whole canvas and shrinks to the part of the selection's bounds that
    // lies on it. When that part is empty the canvas is kept, and the selection is still handed to
    // the painter.
    geom::Rect rect = canvas;
    if (d.selection) {
      const geom::Rect bounds = geom::rect_intersect(raster::surface_content_bounds(*d.selection), canvas);
      if (!bounds.empty()) rect = bounds;
    }
    // Copied before the target is resolved, since that call gets the document as mutable; the
    // painter then reads this copy while it writes a surface of the same document.
    const std::optional<raster::Surface> selection = d.selection;
    auto target = edit::resolve_pixel_target(d, layer, params);
    if (!target) return base::unexpected(target.error());
    edit::paint_gradient_region(*target->surface, rect, paint, *stops, selection ? &*selection : nullptr);
    return engine::edit_result("Gradient");
  });
}

std::vector<engine::CommandSpec> paint_command_specs() {
  std::vector<engine::CommandSpec> out;
  out.push_back(engine::CommandSpec{
      "paint.gradient",
      "Gradient",
      {},
      R"({"from":[x,y],"to":[x,y],"style":"linear|radial|angle|reflected|diamond"="linear","colors":["#rrggbb",…]? (evenly spaced),"gradient":preset name?,"stops":[[t,"#rrggbb"|"foreground"|"background"],…]?,"transparency":[[t,0..100],…]? (default: the current gradient, see gradient.presets.select),"reverse":bool=false,"dither":bool=true,"opacity":1..100=100,"mode":"normal|multiply|…"="normal","target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})",
      engine::require_paint_target,
      run_paint_gradient,
      std::nullopt,
      true});
  out.push_back(engine::CommandSpec{
      "paint.bucket",
      "Paint Bucket",
      {},
      R"({"x":px,"y":px,"tolerance":0..255=32,"contiguous":bool=true,"antiAlias":bool=true,"contents":"foreground|pattern"="foreground","color":"#rrggbb"=foreground,"pattern":id|name (contents=pattern),"scale":%=100,"angle":deg,"opacity":1..100=100,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})",
      engine::require_fill_target,
      run_paint_bucket,
      std::nullopt,
      true});
  return out;
}

}  // namespace qv::commands
