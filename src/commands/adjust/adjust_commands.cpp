// Fill layers, adjustment layers and the destructive adjustments. Their parameters are read by
// `parse_adjustment_params`.
#include "commands/adjust/adjust_commands.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <functional>

#include "base/memory.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "commands/adjust/registrar.hpp"
#include "commands/adjust/tone_commands.hpp"
#include "compose/adjust.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "edit/adjust/rgba_op.hpp"
#include "edit/layers/edits.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "raster/surface_geometry.hpp"
#include "raster/tile_groups.hpp"
#include "raster/uniform_tiles.hpp"

namespace qv::commands {

using namespace engine;
using namespace edit;

using nlohmann::json;

namespace {

// Each row becomes two commands in `adjustment_command_specs`: one adds a layer, the other edits
// pixels. `kind` must be spelled as in the kind table of adjust_params.cpp, because the parser
// looks it up there. The rows are in catalogue order, which differs from the variant's: row 10
// here, counted from zero, is Invert, while variant index 10 is Color Lookup. A row number must
// therefore not be used as a variant index.
constexpr AdjustmentCommandKind kKinds[] = {
    {"brightnessContrast", "Brightness/Contrast…",
     R"({"brightness":-150..150=0,"contrast":-50..100=0,"legacy":bool=false})", nullptr},
    {"levels", "Levels…",
     R"({"inBlack":0..253=0,"gamma":0.01..9.99=1,"inWhite":2..255=255,"outBlack":0..255=0,"outWhite":0..255=255,"red":json,"green":json,"blue":json} (top level = composite; per channel {"inBlack","gamma","inWhite","outBlack","outWhite"} under red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b))",
     "Cmd+L"},
    {"curves", "Curves…",
     R"({"points":json,"red":json,"green":json,"blue":json} (curves as [[in,out],…] in 0..255, 2..19 points: points = composite; red/green/blue, gray, cyan/magenta/yellow/black or lightness/a/b per channel))",
     "Cmd+M"},
    {"exposure", "Exposure…", R"({"exposure":-20..20=0,"offset":-0.5..0.5=0,"gamma":0.01..9.99=1})", nullptr},
    {"vibrance", "Vibrance…", R"({"vibrance":-100..100=0,"saturation":-100..100=0})", nullptr},
    {"hueSaturation", "Hue/Saturation…",
     R"({"hue":-180..180=0,"saturation":-100..100=0,"lightness":-100..100=0,"colorize":bool=false,"reds":json,"yellows":json,"greens":json,"cyans":json,"blues":json,"magentas":json} (per range {"hue","saturation","lightness","range":[4 hue degrees]}; colorize: hue 0..360, saturation 0..100))",
     "Cmd+U"},
    {"colorBalance", "Color Balance…",
     R"({"shadows":json,"midtones":json,"highlights":json,"preserveLuminosity":bool=true} (each tone [cyan-red, magenta-green, yellow-blue] in -100..100))",
     "Cmd+B"},
    {"blackWhite", "Black & White…",
     R"({"reds":-200..300=40,"yellows":-200..300=60,"greens":-200..300=40,"cyans":-200..300=60,"blues":-200..300=20,"magentas":-200..300=80,"tint":bool=false,"tintColor":"#rrggbb"})",
     "Cmd+Alt+Shift+B"},
    {"photoFilter", "Photo Filter…",
     R"({"filter":"warming85|warmingLBA|warming81|cooling80|coolingLBB|cooling82|red|orange|yellow|green|cyan|blue|violet|magenta|sepia|deepRed|deepBlue|deepEmerald|deepYellow|underwater","color":"#rrggbb","density":0..100=25,"preserveLuminosity":bool=true})",
     nullptr},
    {"channelMixer", "Channel Mixer…",
     R"({"red":json,"green":json,"blue":json,"gray":json,"monochrome":bool=false} (per output channel [red %, green %, blue %, constant %] in -200..200; gray = the monochrome mix))",
     nullptr},
    {"invert", "Invert", "{}", "Cmd+I"},
    {"posterize", "Posterize…", R"({"levels":2..255=4})", nullptr},
    {"threshold", "Threshold…", R"({"level":1..255=128})", nullptr},
    {"gradientMap", "Gradient Map…",
     R"({"stops":json,"reverse":bool=false,"dither":bool=false} (stops [[location 0..1, "#rrggbb"], …], 2..64))",
     nullptr},
    {"selectiveColor", "Selective Color…",
     R"({"method":"relative|absolute"="relative","colors":"reds|yellows|greens|cyans|blues|magentas|whites|neutrals|blacks"="reds","cyan":-100..100=0,"magenta":-100..100=0,"yellow":-100..100=0,"black":-100..100=0,"reds":json} (per-range [c,m,y,k] arrays: reds yellows greens cyans blues magentas whites neutrals blacks))",
     nullptr},
    {"colorLookup", "Color Lookup…",
     R"({"lut":"none|warm|cool|tealOrange|bleachBypass|fadedFilm|dayForNight|monoContrast|crossProcess"="none","file":text,"interpolation":"trilinear|tetrahedral"="trilinear","dither":bool=false,"data":json} (file: .cube/.3dl/.look path; data: file text + "fileName"))",
     nullptr},
};

// By variant index of doc::Adjustment.
constexpr std::array<std::string_view, 17> kDisplayNames{
    "Brightness/Contrast", "Levels",        "Curves",        "Exposure",     "Vibrance",
    "Hue/Saturation",      "Color Balance", "Black & White", "Photo Filter", "Channel Mixer",
    "Color Lookup",        "Invert",        "Posterize",     "Threshold",    "Gradient Map",
    "Selective Color",     "Adjustment"};

}  // namespace

std::span<const AdjustmentCommandKind> adjustment_command_kinds() {
  return kKinds;
}

namespace {

// A recorded "image.adjustments.<kind>" entry: the same pixel step as the destructive command, over the
// placed contents in their own format, read through the owner's display transform (in scope while a
// stack renders). Parameters the command would refuse yield nothing: the entry stays, passed over.
std::optional<raster::Surface> run_adjustment_entry(const doc::SmartFilter& entry, const raster::Surface& input,
                                                    const geom::Rect& canvas, const geom::Rect& region) {
  // What follows the prefix is the kind, so "image.adjustments.levels" gives "levels". An id
  // without the prefix yields nothing.
  constexpr std::string_view kPrefix = "image.adjustments.";
  const std::string_view id = entry.command;
  if (!id.starts_with(kPrefix)) return std::nullopt;
  const std::string_view kind = id.substr(kPrefix.size());
  std::optional<doc::Adjustment> adjustment;
  // Desaturate and Shadows/Highlights have no row in `kKinds`, so they are recognised before the
  // table is searched. Desaturate reads no parameters and uses the same values as
  // `run_desaturate`.
  if (kind == "desaturate") {
    doc::HueSaturation hs;
    hs.saturation = -100;
    adjustment = hs;
  } else if (kind == "shadowsHighlights") {
    // Shadows/Highlights looks at its neighbours: the whole area goes to the kernel at once.
    const algo::ShadowsHighlightsParams p = parse_shadows_highlights_params(entry.params.get());
    // The edit works on a copy, so `input` stays as it was even when the step fails and nothing is
    // returned.
    raster::Surface out = input;
    const geom::Rect content = raster::surface_content_bounds(out);
    // With content spanning x 10..50, a canvas of 0..100 and a region of 0..40, a surface with
    // alpha is processed over 10..40. Without alpha the union with the canvas widens that to
    // 0..40.
    const geom::Rect area =
        geom::rect_intersect(out.format.alpha ? content : geom::rect_union(content, canvas), region);
    // The width and height come from the rectangle handed in with the buffer, not from `area`, so
    // they describe the pixels actually in `rgba`. `p` is captured by reference and has to outlive
    // the operation.
    const auto op = [&p](std::span<float> rgba, const geom::Rect& r) {
      algo::shadows_highlights(rgba, static_cast<uint64_t>(r.width()), static_cast<uint64_t>(r.height()), p);
    };
    if (!apply_rgba_op_masked(out, area, nullptr, op, color::current_display_transform())) return std::nullopt;
    return out;
  } else if (std::ranges::any_of(kKinds, [&](const AdjustmentCommandKind& k) { return kind == k.kind; })) {
    // There is no earlier adjustment to build on, so keys missing from the entry start from the
    // kind's defaults. The colour mode is that of the input surface; it matters to Levels and
    // Curves, whose readers take it.
    auto parsed = parse_adjustment_params(kind, entry.params.get(), nullptr, input.format.mode);
    if (!parsed) return std::nullopt;
    adjustment = std::move(*parsed);
  } else {
    return std::nullopt;
  }
  raster::Surface out = input;
  // As on a layer: the content, and without alpha the whole canvas; within the stack's region.
  const geom::Rect content = raster::surface_content_bounds(out);
  const geom::Rect area =
      geom::rect_intersect(out.format.alpha ? content : geom::rect_union(content, canvas), region);
  // The null argument is the selection mask: a recorded entry is applied to its whole area.
  if (!map_surface_rgba(out, area, *adjustment, nullptr, color::current_display_transform(), input.format.sample))
    return std::nullopt;
  return out;
}

}  // namespace

std::vector<CommandSpec> adjustment_command_specs() {
  // Building the list has a side effect. It registers `run_adjustment_entry` as the "adjust"
  // runner of smart filters, which is how recorded pixel commands are applied again.
  edit::set_smart_filter_runner("adjust", run_adjustment_entry);
  std::vector<CommandSpec> out;
  // Sixteen kinds with two commands each.
  out.reserve(32);
  for (const AdjustmentCommandKind& k : kKinds) {
    // Every kind shares one runner, which finds its kind in the "__kind" parameter and falls back
    // to Invert without it. No shortcut is given here; the one in the row belongs to the pixel
    // command below.
    out.push_back(CommandSpec{std::string("layer.newAdjustmentLayer.") + k.kind,
                              k.label,
                              {"Layer", "New Adjustment Layer"},
                              k.params,
                              require_document,
                              run_new_adjustment_layer,
                              std::nullopt,
                              true});
    // This command edits existing pixels, so its precondition is `require_fill_target` and not
    // just an open document. The shortcut is tested for null because a std::string must not be
    // built from a null pointer.
    out.push_back(CommandSpec{std::string("image.adjustments.") + k.kind,
                              k.label,
                              {"Image", "Adjustments"},
                              k.params,
                              require_fill_target,
                              run_image_adjustment,
                              k.shortcut ? std::optional<std::string>(k.shortcut) : std::nullopt,
                              true});
  }
  return out;
}

std::string_view adjustment_display_name(size_t index) {
  // The fallback equals the last table entry, so an index past the end reads like an adjustment
  // kept as imported.
  return index < kDisplayNames.size() ? kDisplayNames[index] : "Adjustment";
}

json strip_routing_keys(const json& params) {
  // `run_layer_set_adjustment` uses the result to see whether any real setting was sent:
  // {"layer":3,"__kind":"exposure","gamma":1.2} leaves {"gamma":1.2}, and {"layer":3} leaves an
  // empty object. Parameters that are not an object also give an empty one.
  json out = json::object();
  if (!params.is_object()) return out;
  for (const auto& [key, value] : params.items()) {
    if (key == "layer" || key == "channel" || key == "coalesce" || key == "targetChannel" ||
        key.starts_with("__"))
      continue;
    out[key] = value;
  }
  return out;
}

namespace {

// The target a destructive adjustment edits: the parameters' "target", else what the slot targets (an
// alpha channel, the Quick Mask, or the active layer's mask), else the layer's pixels.
json quick_target(const DocumentSlot& slot, const json& params) {
  // An explicit target is passed on unchecked; `run_quick_surface_step` checks that it exists when
  // the edit runs.
  if (params.is_object())
    if (auto it = params.find("target"); it != params.end()) return *it;
  const doc::Document& d = *slot.document;
  const ChannelTarget& t = slot.channel_view.target_channel;
  // An index past the last channel does not match here. Since the kind is still Alpha, the next
  // test fails too and the result is "pixels".
  if (t.kind == ChannelTarget::Kind::Alpha && t.index < d.channels.size()) return json{{"channel", t.index}};
  // Quick Mask is tested before the layer mask, so it wins when both could be edited. Any other
  // targeted channel kind falls through to "pixels".
  if (t.kind == ChannelTarget::Kind::None) {
    if (d.quick_mask) return "quickMask";
    if (engine::active_layer_mask_target(slot)) return "mask";
  }
  return "pixels";
}

}  // namespace

namespace {

// Edits one surface of the copy (inside `mask`, the selection, when there is one).
using SurfaceStep = std::function<base::expected<void, CommandError>(raster::Surface& surface,
                                                                      const raster::Surface* mask,
                                                                      const doc::Document& document)>;

// Resolves the target first, then hands `step` the matching surface of the document being edited.
// Channels and the Quick Mask belong to the document and need no layer; masks and pixels go
// through the active layer and its locks. Both overloads of `run_quick_pixel_op` end here.
CommandResult run_quick_surface_step(Engine& engine, const std::string& label, const json& params,
                                     const SurfaceStep& step) {
  const DocumentSlot* slot = active_slot(engine);
  // Without a slot the target defaults to "pixels", which leads to the layer lookup below and its
  // error.
  const json target = slot ? quick_target(*slot, params) : json("pixels");
  const bool channel = target.is_object() && target.contains("channel");
  if (channel || target == "quickMask") {
    if (!slot) return command_error(CommandError::no_active_document());
    // The closure may run after this function has returned, so it captures copies. It finds the
    // surface again in `d` and does not use `slot`, whose document need not be the copy being
    // edited.
    return commit_edit_in_background(
        engine, label, [=](doc::Document& d) -> base::expected<EditResult, CommandError> {
          raster::Surface* s = nullptr;
          if (channel) {
            // The index may come straight from the caller's "target", so it is checked against the
            // channels of `d` before use.
            auto index = json_index(&target["channel"]);
            if (!index || *index >= d.channels.size())
              return base::unexpected(CommandError::failed("the targeted channel does not exist"));
            s = &d.channels[*index].surface;
          } else {
            if (!d.quick_mask) return base::unexpected(CommandError::failed("Quick Mask is off"));
            s = &d.quick_mask->surface;
          }
          // Without a selection the mask is null and the step covers the whole surface area it
          // chooses.
          const raster::Surface* mask = d.selection ? &*d.selection : nullptr;
          if (auto done = step(*s, mask, d); !done) return base::unexpected(done.error());
          return edit_result(label);
        });
  }
  // Null parameters are passed on purpose of the lookup: the layer is the active one, and a
  // "layer" key in `params` plays no part.
  auto id = layer_arg_or_active(engine, json());
  if (!id) return command_error(id.error());
  if (!slot) return command_error(CommandError::no_active_document());
  // Carries the resolved target instead of the caller's parameters, so a mask chosen by
  // `quick_target` is seen by `ensure_layer_unlocked` as well.
  const json edit_target{{"target", target}};
  // Every pixel of the target, seconds on a large canvas: a background job when the caller allows one.
  return commit_edit_in_background(
      engine, label, [=, id = *id](doc::Document& d) -> base::expected<EditResult, CommandError> {
        // The id is looked up again because a layer pointer taken before the edit would belong to
        // another copy of the document.
        doc::Layer* layer = doc::find_layer(d, id);
        if (!layer) return base::unexpected(CommandError::no_such_layer(id));
        // A targeted mask is edited as grey; the pixels only when the layer's locks allow it.
        auto surface = ensure_layer_unlocked(*layer, edit_target);
        if (!surface) return base::unexpected(surface.error());
        const raster::Surface* mask = d.selection ? &*d.selection : nullptr;
        if (auto done = step(**surface, mask, d); !done) return base::unexpected(done.error());
        return edit_result(label);
      });
}

}  // namespace

// For adjustments computed pixel by pixel. The closure owns the adjustment, since the edit may
// outlive the caller's arguments. `adjust_area` picks the area from the surface and document at
// the time the edit runs.
CommandResult run_quick_pixel_op(Engine& engine, const std::string& label, doc::Adjustment adjustment,
                                 const json& params) {
  return run_quick_surface_step(engine, label, params,
                                [adjustment = std::move(adjustment), label](raster::Surface& s, const raster::Surface* mask,
                                                                            const doc::Document& d) {
                                  return map_surface_rgba(s, adjust_area(s, d), adjustment, mask, d, label);
                                });
}

// Chosen by the argument type when the operation needs its neighbours or totals. `op` is copied
// into the closure, so anything it refers to must live until the edit has finished.
CommandResult run_quick_pixel_op(Engine& engine, const std::string& label, const edit::RgbaOp& op,
                                 const json& params) {
  return run_quick_surface_step(engine, label, params,
                                [op, label](raster::Surface& s, const raster::Surface* mask, const doc::Document& d) {
                                  return apply_rgba_op_masked(s, mask, op, d, label);
                                });
}

// ---------------------------------------------------------------- commands

namespace {

// Red, green and blue fill the first three components; the fourth has no meaning in RGB and is
// zero. Alpha travels separately.
vector::Color rgb_color(const Rgba& c) {
  return vector::Color{raster::ColorMode::Rgb, {c[0], c[1], c[2], 0}, c[3]};
}

// "style" in any ASCII case; absent or null is linear, any other value is refused.
ParamResult<vector::GradientStyle> parse_gradient_style(const CommandParams& p) {
  // The two arrays are matched by position, so a new style has to be added at the same place in
  // both.
  static constexpr std::string_view kStyles[] = {"linear", "radial", "angle", "reflected", "diamond"};
  static constexpr vector::GradientStyle kValues[] = {vector::GradientStyle::Linear, vector::GradientStyle::Radial,
                                                      vector::GradientStyle::Angle, vector::GradientStyle::Reflected,
                                                      vector::GradientStyle::Diamond};
  const json* v = p.get("style");
  if (!v) return vector::GradientStyle::Linear;
  if (v->is_string()) {
    const std::string s = base::ascii_lower(v->get_ref<const std::string&>());
    for (size_t i = 0; i < std::size(kStyles); ++i)
      if (s == kStyles[i]) return kValues[i];
  }
  // Reached by a value that is not a string as well as by an unknown name. "Radial" is lowered to
  // "radial" and accepted.
  return base::unexpected(p.invalid("`style` must be one of linear|radial|angle|reflected|diamond"));
}

}  // namespace

CommandResult run_new_solid_fill_layer(Engine& engine, const json& params) {
  // The colour is read before the document is looked for, so a bad colour is reported even when
  // nothing is open.
  auto c = read_color_arg({"layer.newFillLayer.solidColor", &params}, "color", engine.foreground_color);
  if (!c) return command_error(std::move(c.error()));
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Layer layer = doc::new_layer(doc::unique_layer_name(*slot->document, "Color Fill"),
                                    vector::Fill(vector::Fill::Solid{rgb_color(*c)}));
  return add_layer_above_active(engine, std::move(layer), "New Color Fill Layer");
}

CommandResult run_new_gradient_fill_layer(Engine& engine, const json& params) {
  const CommandParams p{"layer.newFillLayer.gradient", &params};
  auto from = read_color_arg(p, "from", engine.foreground_color);
  if (!from) return command_error(std::move(from.error()));
  auto to = read_color_arg(p, "to", engine.background_color);
  if (!to) return command_error(std::move(to.error()));
  float angle = 90.0f;
  if (const json* a = p.get("angle")) {
    // A value that is not a number becomes NaN, so one test refuses it together with infinities.
    // An angle of 450 is kept as it is, while 1000030 exceeds the limit and becomes 310; fmod
    // keeps the sign, so -1000030 becomes -310.
    const double d = a->is_number() ? a->get<double>() : NAN;
    if (!std::isfinite(d)) return command_error(p.invalid("`angle` must be a number"));
    // A turn more or less is the same direction; only an angle no float holds is brought round.
    angle = static_cast<float>(std::fabs(d) > 1e6 ? std::fmod(d, 360.0) : d);
  }
  auto style = parse_gradient_style(p);
  if (!style) return command_error(std::move(style.error()));
  vector::Fill::Gradient g;
  g.stops = {{0.0f, rgb_color(*from)}, {1.0f, rgb_color(*to)}};
  g.angle = angle;
  g.scale = 1.0f;
  g.style = *style;
  // The flag is written straight into `g`, so this has to happen before `g` is moved into the
  // layer.
  if (auto refused = engine::read_flags(p, {{"reverse", &g.reverse}}))
    return command_error(std::move(*refused));
  g.dither = false;
  g.align = true;
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Layer layer =
      doc::new_layer(doc::unique_layer_name(*slot->document, "Gradient Fill"), vector::Fill(std::move(g)));
  return add_layer_above_active(engine, std::move(layer), "New Gradient Fill Layer");
}

CommandResult run_layer_set_adjustment(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  // The closure borrows `params` and `id` by reference, so it has to run before this function
  // returns.
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    auto* adj = std::get_if<doc::Adjustment>(&layer->content);
    if (!adj) return base::unexpected(CommandError::failed("not an adjustment layer"));
    // An unsupported adjustment has an empty kind id and no reader, so it is refused here with a
    // message of its own.
    if (std::holds_alternative<doc::Unsupported>(*adj))
      return base::unexpected(CommandError::failed("this adjustment can't be edited (kept as imported)"));
    // The kind comes from the layer, not from the parameters, so an edit changes settings but not
    // the type of adjustment.
    const std::string_view kind = adjustment_kind_id(adj->index());
    // No settings means reset: {"layer":5} restores the defaults. Otherwise the current adjustment
    // is the starting point, so {"gamma":1.2} on an Exposure layer keeps its exposure and offset.
    // The result is assigned after parsing succeeds, which leaves the layer unchanged on an error.
    const json settings = strip_routing_keys(params);
    auto parsed = settings.empty() ? parse_adjustment_params(kind, json::object(), nullptr, d.mode)
                                   : parse_adjustment_params(kind, params, adj, d.mode);
    if (!parsed) return base::unexpected(parsed.error());
    *adj = std::move(*parsed);
    return edit_result("Modify Adjustment");
  });
}

namespace {

std::string kind_param(const json& params) {
  if (params.is_object())
    if (auto it = params.find("__kind"); it != params.end() && it->is_string()) return it->get<std::string>();
  // Invert reads no parameters, so the fallback can be parsed from any object.
  return "invert";
}

raster::ColorMode active_mode(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  // Without a document the mode is a placeholder that lets the parameters be checked first.
  return slot ? slot->document->mode : raster::ColorMode::Rgb;
}

}  // namespace

CommandResult run_new_adjustment_layer(Engine& engine, const json& params) {
  auto adjustment = parse_adjustment_params(kind_param(params), params, nullptr, active_mode(engine));
  if (!adjustment) return command_error(adjustment.error());
  // The name points into a static table, so it stays valid after the adjustment is moved into the
  // layer below. It serves both as the base of the layer name and in the undo label.
  const std::string_view name = adjustment_display_name(adjustment->index());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  doc::Layer layer = doc::new_layer(doc::unique_layer_name(*slot->document, name), std::move(*adjustment));
  return add_layer_above_active(engine, std::move(layer), fmt::format("New {} Layer", name));
}

CommandResult run_image_adjustment(Engine& engine, const json& params) {
  // The settings are read in the document's colour mode, even when the target later turns out to
  // be a mask or channel.
  auto adjustment = parse_adjustment_params(kind_param(params), params, nullptr, active_mode(engine));
  if (!adjustment) return command_error(adjustment.error());
  const std::string label(adjustment_display_name(adjustment->index()));
  return run_quick_pixel_op(engine, label, std::move(*adjustment), params);
}

CommandResult run_desaturate(Engine& engine, const json&) {
  // The caller's parameters are ignored and null is passed on, so the target is whatever the slot
  // currently points at.
  doc::HueSaturation hs;
  hs.saturation = -100;
  return run_quick_pixel_op(engine, "Desaturate", hs, json());
}

}  // namespace qv::commands
