// The layer-style commands: one effect at a time, clearing, global light, Scale Effects, Create Layers
// and blending options; one undo step each through the commit.
#include "commands/layer/style_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "base/json_quote.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"
#include "color/blend.hpp"
#include "commands/layer/layer_commands.hpp"
#include "compose/bounds.hpp"
#include "doc/effect_params.hpp"
#include "doc/effects.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/copies.hpp"
#include "engine/engine.hpp"
#include "engine/json_args.hpp"
#include "engine/params.hpp"
#include "engine/pattern_overlay.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// The number under `key` when it is a finite one.
std::optional<double> finite_number(const json& params, const char* key) {
  // A command may be called with null parameters, so the type is checked before the lookup. A
  // missing key, a value of another type and a non-finite number all come back empty, which lets
  // each caller supply its own fallback through value_or.
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

}  // namespace

// An empty result means the command is available; otherwise the text is the reason it is not. When
// there is no layer to look at, the lookup's own error becomes that reason.
Availability require_enabled_effect(const Engine& engine) {
  auto layer = active_layer(engine);
  if (!layer) return std::move(layer.error());
  if (!doc::effects_visible((*layer)->effects)) return "the layer has no layer effects";
  return std::nullopt;
}

CommandResult set_global_light(Engine& engine, const json& params) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::GlobalLight& current = slot->document->global_light;
  double angle = finite_number(params, "angle").value_or(current.angle);
  double altitude = finite_number(params, "altitude").value_or(current.altitude);
  // The fallback taken from the document is not filtered by finite_number, so a stored angle or
  // altitude can itself be non-finite. In that case the value of a default GlobalLight takes its
  // place before any arithmetic.
  if (!std::isfinite(angle)) angle = doc::GlobalLight{}.angle;
  if (!std::isfinite(altitude)) altitude = doc::GlobalLight{}.altitude;
  // Wraps the angle into [-180, 180). fmod keeps the sign of its left operand, which is why a
  // negative remainder gets another 360. For 190: 370 leaves 10, giving -170. For -200: -20
  // becomes 340, giving 160. Exactly 180 becomes -180.
  angle = std::fmod(angle + 180.0, 360.0);
  if (angle < 0) angle += 360.0;
  angle -= 180.0;
  // The altitude is clamped rather than wrapped, so 120 is stored as 90. Both values are narrowed
  // to float here, and the command's result reports these same floats.
  const doc::GlobalLight light{static_cast<float>(angle), static_cast<float>(std::clamp(altitude, 0.0, 90.0))};
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    d.global_light = light;
    return edit_result("Global Light", std::nullopt, json{{"angle", light.angle}, {"altitude", light.altitude}});
  });
}

CommandResult scale_layer_effects(Engine& engine, const json& params) {
  // The percentage is clamped before it is divided: 250 gives a factor of 2.5, 0 is raised to 1
  // and gives 0.01, and a missing scale gives 1.
  const float factor = static_cast<float>(std::clamp(finite_number(params, "scale").value_or(100.0), 1.0, 1000.0) / 100.0);
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    doc::scale_effects(layer->effects, factor);
    // The kept file block no longer says what the effects are, at any factor.
    layer->effects.psd_raw.reset();
    layer->effects.psd_import.reset();
    return edit_result("Scale Effects");
  });
}

namespace {

// Whether the effect's layer goes below the layer (unclipped) rather than clipped above it.
bool renders_below(const doc::Effect& effect) {
  if (std::holds_alternative<doc::DropShadow>(effect) || std::holds_alternative<doc::OuterGlow>(effect)) return true;
  // Only a stroke outside the edge goes below. Other stroke positions cover the layer's own
  // pixels, so they have to be clipped above it.
  if (const auto* stroke = std::get_if<doc::StrokeFx>(&effect)) return stroke->position == doc::StrokePosition::Outside;
  if (const auto* bevel = std::get_if<doc::Bevel>(&effect))
    return bevel->style == doc::BevelStyle::OuterBevel || bevel->style == doc::BevelStyle::Emboss ||
           bevel->style == doc::BevelStyle::PillowEmboss;
  return false;
}

// Takes the effect's own blend mode and opacity out of it (a bevel has none of its own).
std::pair<color::BlendMode, float> take_blending(doc::Effect& effect) {
  return std::visit(
      [](auto& x) -> std::pair<color::BlendMode, float> {
        // Chosen at compile time for each effect type. Types with a common block hand over their
        // blend mode and opacity and are left at Normal and full opacity. The caller puts the pair
        // on the new layer, so leaving it in the effect as well would apply it twice, once in the
        // render and once in the stack.
        if constexpr (requires { x.common; }) {
          const auto kept = std::pair{x.common.blend, x.common.opacity};
          x.common.blend = color::BlendMode::Normal;
          x.common.opacity = 1.0f;
          return kept;
        } else {
          return {color::BlendMode::Normal, 1.0f};
        }
      },
      effect);
}

// The largest area one effect layer may render: four gigapixels, like a merge.
constexpr uint64_t kMaxEffectPixels = uint64_t{1} << 32;

}  // namespace

// Renders each enabled effect alone from a stripped clone of the layer in a scratch document,
// turns each result into a pixel layer, and then places those layers around the source. The
// document itself is not touched until every effect has been rendered.
CommandResult create_layers_from_effects(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    auto fail = [](std::string msg) { return base::unexpected(CommandError::failed(std::move(msg))); };
    const doc::Layer* source = doc::find_layer(d, *id);
    if (!source) return base::unexpected(CommandError::no_such_layer(*id));
    // Copies are taken because take_blending alters each effect and the source's own list is
    // emptied further down.
    std::vector<doc::Effect> effects;
    for (const doc::Effect& e : source->effects.items)
      if (doc::effect_enabled(e)) effects.push_back(e);
    if (effects.empty() || !source->effects.enabled) return fail("the layer has no layer effects");

    // The area starts as the canvas joined with the layer's content, so pixels lying off the
    // canvas still produce their share of the effect.
    geom::Rect rect = doc::canvas_rect(d);
    if (const raster::Surface* pixels = compose::layer_surface(*source))
      rect = geom::rect_union(rect, raster::surface_content_bounds(*pixels));
    // Leaves 256 pixels on each side for effects that reach past the content. The additions
    // saturate, so content near the limits of a 32-bit coordinate cannot wrap round and turn the
    // rectangle inside out.
    rect = {base::saturating_add_i32(rect.x0, -256), base::saturating_add_i32(rect.y0, -256),
            base::saturating_add_i32(rect.x1, 256), base::saturating_add_i32(rect.y1, 256)};
    // Tested after the margin has been added and before any effect is rendered. A 65024 by 65024
    // area grows to 65536 by 65536, which is exactly the limit and still passes.
    if (rect.area() > kMaxEffectPixels) return fail("the layer's content spans too large an area to render");

    const raster::PixelFormat format = doc::layer_format_for(d.mode, d.depth);
    std::vector<doc::Layer> below, above;
    for (doc::Effect& effect : effects) {
      const bool under = renders_below(effect);
      const auto [blend, opacity] = take_blending(effect);
      // The clone supplies the shape the effect is drawn from. Everything that would alter the
      // rendered effect is neutralised below: layer opacity, visibility, clipping, blend mode and
      // mask.
      doc::Layer render = engine::clone_layer(*source);
      render.opacity = 1.0f;
      // With fill at zero the layer's own pixels do not show while its effects still do, so the
      // render holds the effect alone.
      render.fill_opacity = 0.0f;
      render.visible = true;
      render.clipped = false;
      render.blend = color::BlendMode::Normal;
      render.mask.reset();
      render.effects.psd_raw.reset();
      render.effects.psd_import.reset();
      render.effects.enabled = true;
      // Replaces the whole cloned list, so the other effects of the layer do not leak into this
      // render.
      render.effects.items = {effect};
      // The scratch document has the same size, mode and depth as the real one. It also needs the
      // patterns and the global light, because an effect can refer to either of them instead of
      // carrying its own.
      doc::Document scratch = doc::new_document_from_str("fx", d.width, d.height, d.mode, d.depth);
      scratch.patterns = d.patterns;
      scratch.global_light = d.global_light;
      scratch.layers.push_back(std::move(render));

      // Reading source here is still sound because nothing is inserted into the document during
      // this loop. An insertion could move the layers in memory and leave the pointer dangling, so
      // all insertions wait until the loop has ended.
      doc::Layer made = doc::new_layer(source->name + "'s " + doc::effect_display_name(effect),
                                       composite_rect_to_surface(scratch, rect, format));
      made.blend = blend;
      made.opacity = opacity;
      made.clipped = !under;
      (under ? below : above).push_back(std::move(made));
    }

    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return fail("bad layer path");
    // The effects now exist as layers of their own. Left on the source as well, they would be
    // drawn twice.
    layer->effects.items.clear();
    layer->effects.psd_raw.reset();
    layer->effects.psd_import.reset();
    const size_t made = below.size() + above.size();
    // Above: each next one on top of the last; below: the first lowest, the last right under the layer.
    doc::LayerId anchor = *id;
    // The anchor moves to the layer just placed, so effects A and B over layer S end up as S, A, B
    // from bottom to top. Anchoring each one on S would reverse them.
    for (doc::Layer& l : above) anchor = doc::insert_layer(d, anchor, std::move(l));
    for (doc::Layer& l : below) {
      // Insertion puts a layer above its anchor, so each one is placed over the source and then
      // moved down one step. With A and B under S: S, A becomes A, S; then A, S, B becomes A, B,
      // S.
      const doc::LayerId placed = doc::insert_layer(d, *id, std::move(l));
      if (!doc::move_layer_by(d, placed, -1)) return fail("bad layer path");
    }
    return edit_result("Create Layers", *id, json{{"layers", made}});
  });
}

// ---------------------------------------------------------------- blending options

namespace {

constexpr std::string_view kBlendingId = "layer.layerStyle.blendingOptions";

CommandError blending_invalid(std::string_view msg) {
  return CommandError::invalid_params(kBlendingId, msg);
}

// Stores the entry at `index`, growing the list with neutral entries; the list never ends neutral.
void set_blend_if_range(doc::BlendIf& blend_if, size_t index, const doc::BlendIfChannel& entry) {
  // Storing at index 2 in an empty list makes three entries, the first two neutral. Storing a
  // neutral entry there instead lets the loop below strip all three, so untouched settings and
  // settings put back to neutral compare equal.
  if (blend_if.ranges.size() <= index) blend_if.ranges.resize(index + 1);
  blend_if.ranges[index] = entry;
  while (!blend_if.ranges.empty() && blend_if.ranges.back() == doc::BlendIfChannel{}) blend_if.ranges.pop_back();
}

// The Blend If channel a spec names in a document of `mode`.
base::expected<size_t, CommandError> blend_if_channel(const json& spec, raster::ColorMode mode) {
  using M = raster::ColorMode;
  // Indexed by the numeric value of the colour mode, so the order here must match the declaration
  // of ColorMode. The names are used only in the error message.
  static constexpr const char* kModeNames[] = {"Bitmap", "Grayscale", "Indexed", "Rgb",
                                               "Cmyk",   "Lab",       "Multichannel", "Duotone"};
  const bool single = mode == M::Bitmap || mode == M::Grayscale || mode == M::Duotone;
  // The highest index a number may name. Index 0 is the gray entry in modes with several channels
  // and the real channels follow from 1, hence 3 for Rgb and 4 for Cmyk. Modes with a single
  // channel use index 1 for gray.
  const size_t highest = single ? 1 : mode == M::Cmyk ? 4 : 3;
  const size_t gray = single ? 1 : 0;
  std::vector<std::string_view> named;
  if (mode == M::Rgb || mode == M::Indexed) named = {"red", "green", "blue"};
  if (mode == M::Cmyk) named = {"cyan", "magenta", "yellow", "black"};
  if (mode == M::Lab) named = {"lightness", "a", "b"};

  const json* channel = spec.is_object() && spec.contains("channel") ? &spec.at("channel") : nullptr;
  // Dereferences channel, so it may be called only from the branches that have already found it to
  // be non-null.
  auto unknown = [&] {
    return base::unexpected(blending_invalid(fmt::format("blendIf: unknown channel {} for a {} document",
                                                         base::json_for_message(*channel),
                                                         kModeNames[static_cast<size_t>(mode)])));
  };
  // A signed value is accepted as long as it is not negative, since JSON built in code may hold a
  // plain int where parsed text would hold an unsigned number. The sign is tested before the value
  // is read as unsigned, where -1 would turn into a huge index.
  if (channel && (channel->is_number_unsigned() || (channel->is_number_integer() && channel->get<int64_t>() >= 0))) {
    const uint64_t index = channel->get<uint64_t>();
    if (index > highest) return unknown();
    return static_cast<size_t>(index);
  }
  if (channel && channel->is_string()) {
    const std::string name = base::ascii_lower(channel->get_ref<const std::string&>());
    if (name == "gray" || name == "grey") return gray;
    const auto it = std::find(named.begin(), named.end(), name);
    if (it == named.end()) return unknown();
    // The names start at the first real channel while the stored list starts with gray, hence the
    // added one: "green" is at position 1 and gives index 2.
    return static_cast<size_t>(it - named.begin()) + 1;
  }
  return gray;
}

// One parsed blendIf entry. A range left empty was not named by the caller and keeps its stored
// value when the entry is applied.
struct BlendIfSpec {
  size_t index = 0;
  std::optional<doc::BlendRange> this_layer, underlying;
};

}  // namespace

// A range as [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255 before rounding and
// never decreasing; none when the key is absent.
base::expected<std::optional<doc::BlendRange>, CommandError> blend_if_range_param(const json& spec, std::string_view key) {
  // A missing key is a success holding an empty optional, which callers must tell apart from an
  // error. A key that is present with null is not an array and is refused below.
  if (!spec.is_object() || !spec.contains(key)) return std::optional<doc::BlendRange>{};
  const json& v = spec.at(key);
  auto bad = [&] {
    return base::unexpected(
        blending_invalid(fmt::format("blendIf.{}: expected [black, white] or [blackLow, blackHigh, whiteLow, "
                                     "whiteHigh], 0..255, in increasing "
                                     "order (got {})",
                                     key, base::json_for_message(v))));
  };
  if (!v.is_array() || (v.size() != 2 && v.size() != 4)) return bad();
  std::array<uint8_t, 4> q{};
  for (size_t i = 0; i < v.size(); ++i) {
    if (!v[i].is_number()) return bad();
    const double x = v[i].get<double>();
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // It also guarantees that the cast to eight bits below stays in range.
    if (!(x >= 0.0 && x <= 255.0)) return bad();
    q[i] = static_cast<uint8_t>(std::round(x));
  }
  // A plain pair means no soft transition: [10, 200] becomes 10, 10, 200, 200, with both halves of
  // each end equal.
  if (v.size() == 2) q = {q[0], q[0], q[1], q[1]};
  // The order is checked after rounding and equal neighbours pass, so [10.4, 10.2] is accepted
  // because both round to 10.
  if (!std::is_sorted(q.begin(), q.end())) return bad();
  return std::optional<doc::BlendRange>{doc::BlendRange{{q[0], q[1]}, {q[2], q[3]}}};
}


// Parses the parameters into optionals first and then applies them in one commit, where an empty
// optional leaves its field alone. Only the Pass Through rule waits for the commit, because it
// depends on the layer found there.
CommandResult set_blending_options(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const json* blend_value = params.is_object() && params.contains("blend") ? &params.at("blend") : nullptr;
  std::optional<color::BlendMode> blend;
  if (blend_value && blend_value->is_string()) {
    blend = color::parse_blend_mode(blend_value->get_ref<const std::string&>());
    if (!blend)
      return command_error(
          blending_invalid(fmt::format("unknown blend mode `{}`", blend_value->get_ref<const std::string&>())));
  }
  // Turns a percentage into 0..1: 50 gives 0.5 and 150 gives 1. NaN is replaced first because
  // clamp would let it through. A missing or non-numeric value stays empty and leaves the layer's
  // setting as it is.
  auto percent = [&](const char* key) -> std::optional<float> {
    if (!params.is_object() || !params.contains(key) || !params.at(key).is_number()) return std::nullopt;
    const double v = params.at(key).get<double>() / 100.0;
    return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0));
  };
  const std::optional<float> opacity = percent("opacity"), fill = percent("fillOpacity");
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());

  // A null blendIf clears every stored range, whereas an empty list or object-free call leaves
  // them alone, so the two cases need separate state.
  bool reset = false;
  std::vector<BlendIfSpec> specs;
  if (params.is_object() && params.contains("blendIf")) {
    const json& v = params.at("blendIf");
    // Holds pointers into params, which outlives them. A single object is treated as a list of
    // one, so both forms go through the same loop.
    std::vector<const json*> given;
    if (v.is_null())
      reset = true;
    else if (v.is_object())
      given.push_back(&v);
    else if (v.is_array())
      for (const json& e : v) given.push_back(&e);
    else
      return command_error(blending_invalid("blendIf: expected an object, a list of objects or null"));
    for (const json* spec : given) {
      auto index = blend_if_channel(*spec, slot->document->mode);
      if (!index) return command_error(index.error());
      auto mine = blend_if_range_param(*spec, "thisLayer");
      if (!mine) return command_error(mine.error());
      auto under = blend_if_range_param(*spec, "underlying");
      if (!under) return command_error(under.error());
      specs.push_back({*index, *mine, *under});
    }
  }

  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    if (blend) {
      // Tested before the first field is written, so a refused mode leaves opacity, fill and
      // ranges unwritten.
      if (*blend == color::BlendMode::PassThrough && !layer->group())
        return base::unexpected(blending_invalid("Pass Through is for groups"));
      layer->blend = *blend;
    }
    if (opacity) layer->opacity = *opacity;
    if (fill) layer->fill_opacity = *fill;
    if (reset) layer->blend_if.ranges.clear();
    for (const BlendIfSpec& spec : specs) {
      // Starts from the stored entry, so naming only thisLayer keeps the underlying range. The
      // entry is read afresh for each spec, which lets two specs for one channel build on each
      // other. The list may be shorter than the index because trailing neutral entries are not
      // kept.
      doc::BlendIfChannel entry =
          spec.index < layer->blend_if.ranges.size() ? layer->blend_if.ranges[spec.index] : doc::BlendIfChannel{};
      if (spec.this_layer) entry.this_layer = *spec.this_layer;
      if (spec.underlying) entry.underlying = *spec.underlying;
      set_blend_if_range(layer->blend_if, spec.index, entry);
    }
    return edit_result("Blending Options");
  });
}

// ---------------------------------------------------------------- one effect, clearing

CommandResult apply_layer_effect(Engine& engine, const json& params, std::string_view kind) {
  const std::string command_id = fmt::format("layer.layerStyle.{}", kind);
  // A value the effect cannot use is refused before anything changes, never taken as its default.
  auto read = doc::effect_from_command_params(kind, params);
  if (!read) return command_error(CommandError::invalid_params(command_id, read.error()));
  // There are two kinds of failure: an error for a value the effect cannot use, and an empty
  // optional for a kind that is not known. The reference points into read, which must live until
  // the commit below has run.
  std::optional<doc::Effect>& effect = *read;
  if (!effect) return command_error(CommandError::failed(fmt::format("unknown effect {}", kind)));
  // The overlay names its pattern; the document gets its own copy so that it renders and saves without
  // the library.
  bool keep = false, remove = false, add = false;
  if (auto refused = read_flags(CommandParams{command_id, &params},
                                {{"keep", &keep}, {"remove", &remove}, {"add", &add}}))
    return command_error(std::move(*refused));
  std::optional<doc::Pattern> pattern;
  // Kept in place, an overlay without "pattern" keeps the pattern it has; a removed one needs none.
  if (!remove && (!keep || params.contains("pattern"))) {
    auto resolved = resolve_pattern_overlay(engine, *effect);
    if (!resolved) return command_error(std::move(resolved.error()));
    pattern = std::move(*resolved);
  }
  // Built before the commit because the effect may be moved into the layer there, and the label is
  // still needed after that.
  const std::string label = std::string("Layer Style: ") + doc::effect_display_name(*effect);
  // Anything but a positive integer counts as 1, the first effect of the kind.
  uint64_t instance = 1;
  if (const json* n = params.is_object() && params.contains("instance") ? &params.at("instance") : nullptr;
      n && n->is_number_integer() && n->get<int64_t>() > 0)
    instance = static_cast<uint64_t>(n->get<int64_t>());
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    // Patterns are matched by id, so applying the same overlay again does not add a second copy.
    // The optional is empty when the effect is removed or keeps its current pattern.
    if (pattern && std::none_of(d.patterns.begin(), d.patterns.end(),
                                [&](const doc::Pattern& p) { return p.id == pattern->id; }))
      d.patterns.push_back(*pattern);
    doc::Effects& fx = layer->effects;
    // Replacing in place keeps the effect where the user put it in the list: the first of its kind, or
    // the one "instance" counts to (1 is the first); past the last one of the kind it is added.
    auto same = fx.items.end();
    // Counts only effects holding the same variant alternative. With shadow, stroke, shadow and
    // instance 2, the count reaches 2 at the third item. With "add" the search is skipped, so the
    // iterator stays at the end and the effect is appended.
    uint64_t seen = 0;
    if (!add)
      for (auto it = fx.items.begin(); it != fx.items.end(); ++it)
        if (it->index() == effect->index() && ++seen == instance) {
          same = it;
          break;
        }
    if (remove) {
      // Without a match there is nothing to erase, and erasing the end iterator would be
      // undefined. "add" together with "remove" is refused as well, because no search was made.
      if (add || same == fx.items.end())
        return base::unexpected(CommandError::failed(
            fmt::format("the layer has no {} {} to remove", effect_display_name(*effect), instance)));
      fx.items.erase(same);
      return edit_result(label, std::nullopt, json{{"layer", *id}});
    }
    fx.enabled = true;
    if (same != fx.items.end())
      *same = keep ? keep_unnamed_effect_values(*same, *effect, params) : std::move(*effect);
    else
      fx.items.push_back(std::move(*effect));
    return edit_result(label, std::nullopt, json{{"layer", *id}});
  });
}

CommandResult clear_layer_style(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> base::expected<EditResult, CommandError> {
    doc::Layer* layer = doc::find_layer(d, *id);
    if (!layer) return base::unexpected(CommandError::no_such_layer(*id));
    // Assigning a fresh value drops the effect list and the data kept from a file together, so
    // neither can bring the old style back.
    layer->effects = doc::Effects{};
    return edit_result("Clear Layer Style");
  });
}

}  // namespace qv::commands
