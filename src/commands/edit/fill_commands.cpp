// The Fill command.
#include "commands/edit/fill_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "base/json_quote.hpp"
#include "base/memory.hpp"
#include "color/display_convert.hpp"
#include "compose/coverage.hpp"
#include "compose/pattern.hpp"
#include "doc/tree.hpp"
#include "edit/params/param_errors.hpp"
#include "edit/pixels/fill_edit.hpp"
#include "edit/pixels/target.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

// Turns the parameters of a fill request into a FillRequest and hands it to the fill edit. The
// small readers each check one parameter and return either a value or a ready error, and
// run_edit_fill stops at the first error. It then settles the target layer and the rectangle, and
// picks the source: one colour for the plain contents, or a rendered RGBA buffer for a pattern or
// a history state. Nothing in the document changes before the closing apply_fill_edit call, so an
// earlier return leaves no trace.
constexpr std::string_view kId = "edit.fill";
// The order counts: read_contents takes index 2, "color", as the default and lists the words in
// this order in its error. run_edit_fill compares against these exact spellings, so a word added
// here needs a branch there, or it falls into the closing contentAware branch.
constexpr std::array<std::string_view, 9> kContents{"foreground", "background", "color",
                                                    "contentAware", "pattern", "history",
                                                    "black", "gray", "white"};

// Folds only A to Z, by adding 32 ('A' 65 becomes 'a' 97); other bytes must match exactly. The
// sizes are compared first because std::equal is given no end for b and would read past a shorter
// one.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Returns the spelling from kContents and not the caller's text, so "BLACK" comes back as "black"
// and later comparisons can be exact. The view points at static text and stays valid after params
// is gone.
base::expected<std::string_view, CommandError> read_contents(const json& params) {
  const json* v = engine::param_value(params, "contents");
  if (!v) return kContents[2];
  if (!v->is_string())
    return base::unexpected(edit::fill_params_error(
        fmt::format("`contents` must be a string, not {}", base::json_for_message(*v))));
  const std::string& text = v->get_ref<const std::string&>();
  for (std::string_view name : kContents)
    if (equal_ascii_nocase(text, name)) return name;
  // Joins the accepted words with "|" for the message; the separator is left out while the string
  // is still empty.
  std::string names;
  for (std::string_view name : kContents) names += (names.empty() ? "" : "|") + std::string(name);
  return base::unexpected(edit::fill_params_error(fmt::format("unknown contents `{}` ({})", text, names)));
}

// A missing mode means Normal, while a value of the wrong type or an unknown name is refused and
// not replaced by the default.
base::expected<color::BlendMode, CommandError> read_mode(const json& params) {
  const json* v = engine::param_value(params, "mode");
  if (!v) return color::BlendMode::Normal;
  if (!v->is_string())
    return base::unexpected(edit::fill_params_error(
        fmt::format("`mode` must be a blend mode name, not {}", base::json_for_message(*v))));
  const std::string& text = v->get_ref<const std::string&>();
  auto mode = color::parse_blend_mode(text);
  // PassThrough is a name the parser can return, but it is refused here with the same message as
  // an unknown name.
  if (!mode || *mode == color::BlendMode::PassThrough)
    return base::unexpected(edit::fill_params_error(fmt::format("unknown blend mode `{}`", text)));
  return *mode;
}

// Takes a percentage and returns a fraction. A number out of range is clamped, not refused: 25
// gives 0.25, 150 gives 1.0 and -5 gives 0.0. A missing value means fully opaque.
base::expected<float, CommandError> read_opacity(const json& params) {
  const json* v = engine::param_value(params, "opacity");
  if (!v) return 1.0f;
  if (!v->is_number())
    return base::unexpected(edit::fill_params_error(
        fmt::format("`opacity` must be a number 0..100, not {}", base::json_for_message(*v))));
  return static_cast<float>(std::clamp(v->get<double>(), 0.0, 100.0) / 100.0);
}

// Accepts JSON booleans only, so 1 or "true" is an error. The default applies only when the key
// yields no value.
base::expected<bool, CommandError> read_flag(const json& params, std::string_view key, bool def) {
  const json* v = engine::param_value(params, key);
  if (!v) return def;
  if (!v->is_boolean())
    return base::unexpected(edit::fill_params_error(
        fmt::format("`{}` must be true or false, not {}", key, base::json_for_message(*v))));
  return v->get<bool>();
}

// The pattern a "pattern" parameter names, by id first and then by name, among the document's patterns
// and then the library's; without one, the library's first pattern.
base::expected<const doc::Pattern*, CommandError> find_pattern_arg(const engine::Engine& engine,
                                                                   const doc::Document& document,
                                                                   const json& params) {
  // The result points into the document's or the engine's own pattern list, so it holds only as
  // long as that list is left unchanged.
  const json* v = engine::param_value(params, "pattern");
  std::string asked;
  if (v && v->is_string()) asked = v->get<std::string>();
  // The default comes from the library alone; the document's patterns are not considered when no
  // pattern is asked for.
  if (!v && !engine.patterns.empty()) return &engine.patterns.front();
  // Both lists are searched by id before either is searched by name, so a library pattern with a
  // matching id wins over a document pattern that merely has that name.
  for (auto* list : {&document.patterns, &engine.patterns})
    for (const doc::Pattern& p : *list)
      if (p.id == asked) return &p;
  for (auto* list : {&document.patterns, &engine.patterns})
    for (const doc::Pattern& p : *list)
      if (p.name == asked) return &p;
  return base::unexpected(
      edit::fill_params_error(fmt::format("no pattern \"{}\" (see pattern.list)",
                                          v ? (v->is_string() ? asked : base::json_for_message(*v)) : "")));
}

// The pattern placed from the document origin by "phase", "scale" (percent, 1..1000) and "angle".
base::expected<compose::RgbaBuffer, CommandError> pattern_source(const doc::Document& document,
                                                                 const doc::Pattern& pattern, const json& params,
                                                                 const geom::Rect& rect) {
  // A pattern without width or height has no pixels to repeat, so it is refused before any
  // rendering.
  if (pattern.width == 0 || pattern.height == 0) return base::unexpected(edit::empty_pattern_error("edit.fill"));
  vector::Fill::Pattern fill;
  fill.id = pattern.id;
  fill.name = pattern.name;
  fill.link = true;
  // The percentage is clamped and then divided by 100: 250 gives 2.5 and 0 gives 0.01, so the
  // scale cannot reach zero. Without a number the field keeps its own default.
  if (auto s = engine::json_number(engine::param_value(params, "scale"))) fill.scale = static_cast<float>(std::clamp(*s, 1.0, 1000.0) / 100.0);
  if (auto a = engine::json_number(engine::param_value(params, "angle")); a && std::isfinite(*a)) fill.angle = static_cast<float>(*a);
  // The two coordinates are read independently: [5] sets x and leaves y at its default, and an
  // entry that is not a number is passed over.
  if (const json* ph = engine::param_value(params, "phase"); ph && ph->is_array()) {
    if (ph->size() > 0 && (*ph)[0].is_number()) fill.phase.x = (*ph)[0].get<float>();
    if (ph->size() > 1 && (*ph)[1].is_number()) fill.phase.y = (*ph)[1].get<float>();
  }
  // The pattern alone, in a list of its own: an id shared with a document pattern cannot pick the other.
  std::vector<doc::Pattern> one{pattern};
  const compose::PatternCache cache = compose::new_pattern_cache(one);
  return compose::render_fill(vector::Fill(fill), rect, doc::canvas_rect(document), &cache);
}

// Reads the pixels of the same target out of an earlier document state. With three undo entries,
// states 0 to 2 pick those entries, 3 picks the document as it is now and 4 is refused. Without
// "state" the index stays 0, the first entry of the undo list, or the current document when that
// list is empty.
base::expected<compose::RgbaBuffer, CommandError> history_source(const engine::DocumentSlot& slot,
                                                                 std::optional<doc::LayerId> layer,
                                                                 const json& params, const geom::Rect& rect) {
  const size_t steps = slot.history.undo.size();
  size_t index = 0;
  if (const json* v = engine::param_value(params, "state")) {
    auto i = engine::json_index(v);
    if (!i) return base::unexpected(edit::bad_history_state_error(kId, *v));
    if (*i > steps) return base::unexpected(edit::no_history_state_error("edit.fill", *i, steps));
    index = static_cast<size_t>(*i);
  }
  const doc::Document& state = index < steps ? *slot.history.undo[index].document : *slot.document;
  // The target is resolved on a copy, so neither the stored history state nor the live document is
  // touched by the lookup.
  doc::Document copy = engine::clone_document(state);
  // The layer id comes from the current document and may not resolve in the older state; that ends
  // in an error and not in an empty source.
  auto target = edit::resolve_pixel_target(copy, layer, params);
  if (!target)
    return base::unexpected(edit::missing_history_target_error());
  compose::RgbaBuffer out(rect);
  color::read_region_rgba(*target->surface, rect, std::span<float>(out.pixels.data(), out.pixels.size()));
  return out;
}

}  // namespace

// Checks the shared settings before it looks for a document, so a bad parameter is reported even
// with nothing open. The contents word then decides which further parameters are read.
CommandResult run_edit_fill(engine::Engine& engine, const json& params) {
  auto contents = read_contents(params);
  if (!contents) return engine::command_error(contents.error());
  auto mode = read_mode(params);
  if (!mode) return engine::command_error(mode.error());
  auto opacity = read_opacity(params);
  if (!opacity) return engine::command_error(opacity.error());
  auto preserve = read_flag(params, "preserveTransparency", false);
  if (!preserve) return engine::command_error(preserve.error());
  // Read whatever the contents: a colour sent is never dropped in silence.
  auto colour = engine::read_color_arg({"edit.fill", &params}, "color", engine.foreground_color);
  if (!colour) return engine::command_error(std::move(colour.error()));

  const edit::PixelTarget target = edit::parse_pixel_target(params);
  // Only these two kinds belong to a layer. For other targets the layer stays unset, and no active
  // layer is demanded.
  const bool layer_target =
      target.kind == edit::PixelTarget::Kind::LayerPixels || target.kind == edit::PixelTarget::Kind::LayerMask;
  std::optional<doc::LayerId> layer;
  if (layer_target) {
    auto id = engine::layer_arg_or_active(engine, params);
    if (!id) return engine::command_error(id.error());
    layer = *id;
  }
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& document = *slot->document;
  const geom::Rect canvas = doc::canvas_rect(document);
  // Without a selection the whole canvas is filled. With one, the rectangle is the bounds of the
  // selection's content cut to the canvas, which can leave it empty.
  geom::Rect rect = canvas;
  if (document.selection) rect = geom::rect_intersect(raster::surface_content_bounds(*document.selection), canvas);

  edit::FillRequest request;
  request.layer = layer;
  // Later steps receive an object in any case, even when the caller sent null or another JSON
  // type.
  request.params = params.is_object() ? params : json::object();
  request.settings.mode = *mode;
  request.settings.opacity = *opacity;
  request.settings.preserve_transparency = *preserve;
  json value = json::object();
  value["contents"] = std::string(*contents);

  const std::string_view c = *contents;
  // A pattern or history source is rendered over the whole rectangle as float RGBA first.
  const auto source_shortfall = [&] { return base::memory_shortfall("Fill", rect.area() * 16); };
  if (c == "foreground") {
    request.source = engine.foreground_color;
  } else if (c == "background") {
    request.source = engine.background_color;
  } else if (c == "color") {
    request.source = *colour;
  } else if (c == "black") {
    request.source = edit::Rgba4{0, 0, 0, 1};
  } else if (c == "white") {
    request.source = edit::Rgba4{1, 1, 1, 1};
  } else if (c == "gray") {
    // Mid gray as the 8-bit level 128, about 0.502, and not exactly 0.5.
    constexpr float g = 128.0f / 255.0f;
    request.source = edit::Rgba4{g, g, g, 1};
  } else if (c == "pattern") {
    auto pattern = find_pattern_arg(engine, document, params);
    if (!pattern) return engine::command_error(pattern.error());
    // Asked before rendering, so a shortage becomes an error message and not a failed allocation.
    // The estimate is four floats of four bytes per pixel: 1000 by 1000 pixels need 16,000,000
    // bytes.
    if (auto short_of = source_shortfall()) return engine::command_error(CommandError::failed(*short_of));
    auto pixels = pattern_source(document, **pattern, params, rect);
    if (!pixels) return engine::command_error(pixels.error());
    request.source = std::move(*pixels);
    // Reports the id of the pattern actually used, which the caller may have asked for by name or
    // left to the default.
    value["pattern"] = (*pattern)->id;
  } else if (c == "history") {
    if (auto short_of = source_shortfall()) return engine::command_error(CommandError::failed(*short_of));
    auto pixels = history_source(*slot, layer, request.params, rect);
    if (!pixels) return engine::command_error(pixels.error());
    request.source = std::move(*pixels);
    // Set for a history source only; it tells the fill edit that these pixels are a restored state
    // and not ordinary paint.
    request.settings.restore = true;
  } else {  // contentAware
    // The requirements are tested from the general to the particular, so the caller learns of a
    // missing selection or a wrong target before hearing that the fill is unavailable.
    if (!document.selection) return engine::command_error(CommandError::failed("Content-Aware fill needs a selection"));
    if (target.kind != edit::PixelTarget::Kind::LayerPixels)
      return engine::command_error(CommandError::failed("Content-Aware fill works on layer pixels only"));
    if (auto flag = read_flag(params, "colorAdaptation", true); !flag) return engine::command_error(flag.error());
    // Reading the optional layer is sound here: the check above let only LayerPixels through, and
    // for that kind the layer was set.
    const doc::Layer* found = doc::find_layer(document, *layer);
    if (!found || !std::holds_alternative<raster::Surface>(found->content))
      return engine::command_error(CommandError::failed("Content-Aware fill needs a pixel layer"));
    // The reconstruction itself belongs to the retouching algorithms, which this build does not have
    // yet: say so rather than fill with something else.
    return engine::command_error(CommandError::failed("Content-Aware fill is not available in this build"));
  }

  // Nothing to paint (a selection wholly off the canvas): no edit and no undo step.
  if (rect.empty()) return engine::CommandValue(std::move(value));
  request.rect = rect;
  return edit::apply_fill_edit(engine, request, std::move(value));
}

}  // namespace qv::commands
