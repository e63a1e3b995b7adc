// The Layer Style dialog's field map, its plan of commands, the preview and the submission.
#include "ui/dialogs/layer_style/layer_style.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_set>

#include "base/hash.hpp"
#include "base/json.hpp"
#include "color/blend.hpp"
#include "color/color.hpp"
#include "doc/patterns.hpp"
#include "doc/tree.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/stack.hpp"
#include "ui/dialogs/submit/submit_steps.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/dialog_target.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

// Turns a layer's effects into a flat field map and the edited map back into layer commands. The
// map holds a count per kind ("n:") and, per instance, a switch ("on:"), parameters ("p:") and the
// layer effect it came from ("o:"); a snapshot of the opened switches and parameters sits under
// kOpenedKey. The plan compares the two and yields commands for what differs, so values rounded
// for display do not overwrite exact ones. Submission and preview run the same plan in the same
// order, one on the document as a single undo step, the other on a scratch engine whose result is
// cached.
constexpr std::array<EffectKindRow, 10> kKinds{{
    {"bevelEmboss", "Bevel & Emboss"},
    {"stroke", "Stroke"},
    {"innerShadow", "Inner Shadow"},
    {"innerGlow", "Inner Glow"},
    {"satin", "Satin"},
    {"colorOverlay", "Color Overlay"},
    {"gradientOverlay", "Gradient Overlay"},
    {"patternOverlay", "Pattern Overlay"},
    {"outerGlow", "Outer Glow"},
    {"dropShadow", "Drop Shadow"},
}};

// A mode without a display name is shown as "Normal".
std::string blend_name(color::BlendMode m) {
  const std::string_view name = color::blend_mode_display_name(static_cast<size_t>(m));
  return std::string(name.empty() ? "Normal" : name);
}

// A fraction of 0.756 becomes 76. A value that is not finite becomes null, which equals itself
// when compared with the snapshot; NaN does not, and would look like an edit each time.
json percent(float fraction) {
  const double v = std::round(static_cast<double>(fraction) * 100.0);
  return std::isfinite(v) ? json(v) : json();
}
// Passes the value on unrounded, with the same null for one that is not finite.
json number(float v) { return std::isfinite(v) ? json(static_cast<double>(v)) : json(); }

std::string color_hex(const color::Color& c) { return hex_rgb(color::color_to_rgb(c)); }

// Null when the paint is not a plain colour. The pointer leads into the paint and lives no longer
// than it does.
const color::Color* solid(const vector::FxPaint& paint) {
  const auto* c = std::get_if<vector::FxPaint::Color>(&paint.value);
  return c ? &c->color : nullptr;
}

// The last branch takes whatever the others leave, so an alternative added to doc::Effect needs a
// branch of its own here or it is listed as a bevel.
std::string_view kind_key_of(const doc::Effect& e) {
  return std::visit(
      [](const auto& fx) -> std::string_view {
        using T = std::decay_t<decltype(fx)>;
        if constexpr (std::is_same_v<T, doc::DropShadow>) return "dropShadow";
        else if constexpr (std::is_same_v<T, doc::InnerShadow>) return "innerShadow";
        else if constexpr (std::is_same_v<T, doc::OuterGlow>) return "outerGlow";
        else if constexpr (std::is_same_v<T, doc::InnerGlow>) return "innerGlow";
        else if constexpr (std::is_same_v<T, doc::StrokeFx>) return "stroke";
        else if constexpr (std::is_same_v<T, doc::ColorOverlay>) return "colorOverlay";
        else if constexpr (std::is_same_v<T, doc::GradientOverlay>) return "gradientOverlay";
        else if constexpr (std::is_same_v<T, doc::PatternOverlay>) return "patternOverlay";
        else if constexpr (std::is_same_v<T, doc::Satin>) return "satin";
        else return "bevelEmboss";
      },
      e);
}

// Both shadows store the same spread; the caller's key names it "spread" for a drop shadow and
// "choke" for an inner one. Opacity and spread become whole percents, while angle, distance and
// size stay unrounded.
void shadow_fields(json& o, const doc::Shadow& s, const char* spread_key) {
  o["blend"] = blend_name(s.common.blend);
  o["color"] = color_hex(s.color);
  o["opacity"] = percent(s.common.opacity);
  o["angle"] = number(s.angle);
  o["distance"] = number(s.distance);
  o[spread_key] = percent(s.spread);
  o["size"] = number(s.size);
}

void glow_fields(json& o, const doc::Glow& g, const char* spread_key) {
  o["blend"] = blend_name(g.common.blend);
  o["opacity"] = percent(g.common.opacity);
  // A glow painted with something other than a plain colour keeps the default colour already in
  // the object. The snapshot holds the same default, so the colour is not sent unless the user
  // changes it.
  if (const color::Color* c = solid(g.paint)) o["color"] = color_hex(*c);
  o[spread_key] = percent(g.spread);
  o["size"] = number(g.size);
  o["range"] = percent(g.range);
}

}  // namespace

// The order of this table is the order of the list's rows, of the search for the first effect
// present and of the commands in a plan.
std::span<const EffectKindRow> layer_style_effect_kinds() { return kKinds; }
std::span<const std::string_view> layer_style_blend_names() {
  // Built once, up to the first index without a name. Being static, the vector outlives the span
  // handed out.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (size_t i = 0; !color::blend_mode_display_name(i).empty(); ++i) out.push_back(color::blend_mode_display_name(i));
    return out;
  }();
  return names;
}

std::vector<std::pair<uint64_t, std::string>> blend_if_channels(raster::ColorMode mode) {
  using M = raster::ColorMode;
  switch (mode) {
    case M::Grayscale:
    // The single channel here has index 1, not 0 as in the other modes; the index picks the entry
    // of the layer's blend-if ranges.
    case M::Duotone: return {{1, "Gray"}};
    case M::Indexed:
    case M::Rgb: return {{0, "Gray"}, {1, "Red"}, {2, "Green"}, {3, "Blue"}};
    case M::Cmyk: return {{0, "Gray"}, {1, "Cyan"}, {2, "Magenta"}, {3, "Yellow"}, {4, "Black"}};
    case M::Lab: return {{0, "Gray"}, {1, "Lightness"}, {2, "a"}, {3, "b"}};
    case M::Bitmap:
    case M::Multichannel: return {{0, "Gray"}};
  }
  // Reached by a value outside the enumeration.
  return {{0, "Gray"}};
}

// Gives a new instance its starting values and effect_to_fields its base. The whole numbers are
// unsigned, while fields read from a layer are floating point; the JSON library compares them by
// value, so 75 equals 75.0. An unknown kind gets an empty object.
json default_effect_fields(std::string_view kind) {
  if (kind == "dropShadow")
    return {{"blend", "Multiply"}, {"color", "#000000"}, {"opacity", 75u}, {"angle", 120u}, {"distance", 5u},
            {"spread", 0u},        {"size", 5u},         {"knocksOut", true}};
  if (kind == "innerShadow")
    return {{"blend", "Multiply"}, {"color", "#000000"}, {"opacity", 75u}, {"angle", 120u},
            {"distance", 5u},      {"choke", 0u},        {"size", 5u}};
  if (kind == "outerGlow")
    return {{"blend", "Screen"}, {"opacity", 75u}, {"color", "#ffffbe"}, {"spread", 0u}, {"size", 5u}, {"range", 50u}};
  if (kind == "innerGlow")
    return {{"blend", "Screen"}, {"opacity", 75u}, {"color", "#ffffbe"}, {"source", "edge"}, {"choke", 0u}, {"size", 5u}};
  if (kind == "stroke")
    return {{"size", 3u}, {"position", "outside"}, {"blend", "Normal"}, {"opacity", 100u}, {"color", "#000000"}};
  if (kind == "colorOverlay") return {{"blend", "Normal"}, {"color", "#ff0000"}, {"opacity", 100u}};
  if (kind == "gradientOverlay")
    return {{"blend", "Normal"}, {"opacity", 100u}, {"from", "#000000"}, {"to", "#ffffff"},
            {"reverse", false},  {"style", "linear"}, {"angle", 90u},    {"scale", 100u}};
  if (kind == "patternOverlay")
    return {{"blend", "Normal"}, {"opacity", 100u}, {"pattern", ""}, {"angle", 0u}, {"scale", 100u}, {"link", true}};
  if (kind == "satin")
    return {{"blend", "Multiply"}, {"color", "#000000"}, {"opacity", 50u}, {"angle", 19u},
            {"distance", 11u},     {"size", 14u},        {"invert", true}};
  if (kind == "bevelEmboss")
    return {{"style", "inner"}, {"depth", 100u}, {"direction", "up"}, {"size", 5u},
            {"soften", 0u},     {"angle", 120u}, {"altitude", 30u}};
  return json::object();
}

json effect_to_fields(const doc::Effect& effect) {
  // Starting from the defaults puts in the keys that are not read from the effect below, such as a
  // gradient overlay's "from", "to" and "angle" or a bevel's "style". They show the default and,
  // being the same in the snapshot, are sent just when the user changes them.
  json o = default_effect_fields(kind_key_of(effect));
  std::visit(
      [&](const auto& fx) {
        using T = std::decay_t<decltype(fx)>;
        if constexpr (std::is_same_v<T, doc::DropShadow>) {
          shadow_fields(o, fx, "spread");
        } else if constexpr (std::is_same_v<T, doc::InnerShadow>) {
          shadow_fields(o, fx, "choke");
        } else if constexpr (std::is_same_v<T, doc::OuterGlow>) {
          glow_fields(o, fx, "spread");
        } else if constexpr (std::is_same_v<T, doc::InnerGlow>) {
          glow_fields(o, fx, "choke");
        } else if constexpr (std::is_same_v<T, doc::StrokeFx>) {
          static constexpr std::array<const char*, 3> kPositions{"outside", "inside", "center"};
          o["size"] = number(fx.size);
          // The clamp keeps a position past the table from reading out of bounds; it shows as
          // "center".
          o["position"] = kPositions[std::min<size_t>(static_cast<size_t>(fx.position), 2)];
          o["blend"] = blend_name(fx.common.blend);
          o["opacity"] = percent(fx.common.opacity);
          if (const color::Color* c = solid(fx.paint)) o["color"] = color_hex(*c);
        } else if constexpr (std::is_same_v<T, doc::ColorOverlay>) {
          o["blend"] = blend_name(fx.common.blend);
          o["color"] = color_hex(fx.color);
          o["opacity"] = percent(fx.common.opacity);
        } else if constexpr (std::is_same_v<T, doc::GradientOverlay>) {
          o["blend"] = blend_name(fx.common.blend);
          o["opacity"] = percent(fx.common.opacity);
        } else if constexpr (std::is_same_v<T, doc::PatternOverlay>) {
          o["blend"] = blend_name(fx.common.blend);
          o["opacity"] = percent(fx.common.opacity);
          // A pattern without an id is identified by its name.
          o["pattern"] = fx.id.empty() ? fx.name : fx.id;
          o["angle"] = number(fx.angle);
          o["scale"] = percent(fx.scale);
          o["link"] = fx.link;
          o["phaseX"] = number(fx.phase[0]);
          o["phaseY"] = number(fx.phase[1]);
        } else if constexpr (std::is_same_v<T, doc::Satin>) {
          o["blend"] = blend_name(fx.common.blend);
          o["color"] = color_hex(fx.color);
          o["opacity"] = percent(fx.common.opacity);
          o["angle"] = number(fx.angle);
          o["distance"] = number(fx.distance);
          o["size"] = number(fx.size);
          o["invert"] = fx.invert;
        } else {
          o["depth"] = number(fx.depth);
          o["direction"] = fx.up ? "up" : "down";
          o["size"] = number(fx.size);
          o["soften"] = number(fx.soften);
          o["angle"] = number(fx.angle);
          o["altitude"] = number(fx.altitude);
        }
      },
      effect);
  return o;
}

bool is_effect_color_key(std::string_view key) { return key == "color" || key == "from" || key == "to"; }

// "#ff8000" gives 255, 128, 0: each pair is high digit times 16 plus low digit, so "80" is 8 * 16
// + 0 = 128. A value that is not a string gives black.
std::array<uint8_t, 3> effect_color_bytes(const json& value) {
  std::array<uint8_t, 3> out{};
  if (!value.is_string()) return out;
  std::string_view t = value.get_ref<const std::string&>();
  while (t.starts_with('#')) t.remove_prefix(1);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // A pair that is missing or holds a character that is not a hex digit leaves its byte at 0, so
  // "#ff80" gives 255, 128, 0 and digits past the sixth are ignored.
  for (size_t i = 0; i < 3 && 2 * i + 1 < t.size(); ++i) {
    const int hi = digit(t[2 * i]), lo = digit(t[2 * i + 1]);
    if (hi >= 0 && lo >= 0) out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

void effect_instance_name_into(std::string& out, std::string_view kind, uint64_t n) {
  out.assign(kind);
  // The first instance carries the bare kind, "stroke", and the second is "stroke#2". Because 0
  // and 1 give the same name, a kind's key doubles as the key of its first instance.
  if (n <= 1) return;
  std::array<char, 24> digits{};
  out += '#';
  out.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr);
}

std::string effect_instance_name(std::string_view kind, uint64_t n) {
  std::string out;
  effect_instance_name_into(out, kind, n);
  return out;
}

// Builds the map in three steps whose order matters: the layer's state, a snapshot of it, then the
// switch for the section asked for.
json layer_style_fields(const doc::Layer& layer, const std::optional<std::string>& section) {
  json f = json::object();
  f["layer"] = layer.id;
  f["p:blendingOptions"] = {{"blend", blend_name(layer.blend)},
                            {"opacity", percent(layer.opacity)},
                            {"fillOpacity", percent(layer.fill_opacity)}};
  std::optional<std::string> first_present;
  for (const EffectKindRow& k : kKinds) {
    std::vector<const doc::Effect*> found;
    for (const doc::Effect& e : layer.effects.items)
      if (kind_key_of(e) == k.key) found.push_back(&e);
    if (!found.empty() && !first_present) first_present = std::string(k.key);
    // A kind the layer lacks still gets one instance, switched off and with default parameters, so
    // that it has a row to switch on.
    const uint64_t count = std::max<uint64_t>(1, found.size());
    f["n:" + std::string(k.key)] = count;
    for (uint64_t i = 1; i <= count; ++i) {
      const std::string name = effect_instance_name(k.key, i);
      const doc::Effect* e = i <= found.size() ? found[i - 1] : nullptr;
      f["on:" + name] = e ? doc::effect_enabled(*e) : false;
      f["p:" + name] = e ? effect_to_fields(*e) : default_effect_fields(k.key);
      // Ties the instance to the layer's effect of that number, counted from 1 within the kind. A
      // default row has no such entry, so switching it on adds an effect instead of changing one.
      if (e) f["o:" + name] = i;
    }
  }
  // The section asked for wins, then the first kind in table order that the layer has.
  f["selected"] = section ? *section : first_present.value_or("dropShadow");
  // What the layer had, before the section asked for is switched on: OK resends only what differs.
  json opened = json::object(), present = json::object();
  for (const auto& [key, value] : f.items())
    if (key.starts_with("on:") || key.starts_with("p:")) opened[key] = value;
  // Kept apart from "n:", which is at least 1 and changes with the user's edits. For a layer
  // without a stroke "n:stroke" is 1 while the count here is 0.
  for (const EffectKindRow& k : kKinds)
    present[std::string(k.key)] = static_cast<uint64_t>(std::count_if(layer.effects.items.begin(), layer.effects.items.end(),
                                                [&](const doc::Effect& e) { return kind_key_of(e) == k.key; }));
  opened["present"] = std::move(present);
  f[std::string(kOpenedKey)] = std::move(opened);
  // Since the snapshot holds the earlier state, this switch counts as a change when the effect was
  // off, and OK then sends it. For "blendingOptions" the entry has no effect, as the plan reads
  // switches of effect kinds alone.
  if (section) f["on:" + *section] = true;
  return f;
}

uint64_t effect_instance_count(const json& fields, std::string_view kind) {
  // Asked for every kind on every frame the list shows: the key is put together on the stack.
  std::array<char, 64> text{};
  std::string longer;
  std::string_view key;
  // The 64-character buffer leaves 62 for the kind after "n:"; a longer kind uses the heap string
  // instead.
  if (kind.size() <= text.size() - 2) {
    text[0] = 'n';
    text[1] = ':';
    std::copy(kind.begin(), kind.end(), text.begin() + 2);
    key = std::string_view(text.data(), kind.size() + 2);
  } else {
    longer.append("n:").append(kind);
    key = longer;
  }
  auto it = fields.is_object() ? fields.find(key) : fields.end();
  // A missing count, or one that is not an unsigned number, is read as one instance. Otherwise 0
  // is raised to 1 and large values are cut to kMaxEffectInstances, the bound the plan's arrays
  // depend on.
  if (!fields.is_object() || it == fields.end() || !it->is_number_unsigned()) return 1;
  return std::clamp<uint64_t>(it->get<uint64_t>(), 1, kMaxEffectInstances);
}

// "stroke#3" gives "stroke" and 3, and a name without '#' gives instance 1.
std::pair<std::string, uint64_t> split_effect_instance(std::string_view name) {
  const size_t hash = name.find('#');
  if (hash == std::string_view::npos) return {std::string(name), 1};
  std::string_view rest = name.substr(hash + 1);
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (rest.starts_with('+')) rest.remove_prefix(1);
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // An empty, zero, overflowing or partly numeric suffix falls back to 1, so "stroke#3x" means the
  // first instance.
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size() || n == 0) n = 1;
  return {std::string(name.substr(0, hash)), n};
}

json pattern_list(const AppState& state) {
  json out = json::array();
  // The views point at the ids inside the engine's patterns, which stay in place while the list is
  // built, so no id is copied for the check.
  std::unordered_set<std::string_view> seen;
  const auto add = [&](const doc::Pattern& p) {
    if (!seen.insert(p.id).second) return;
    out.push_back({p.id, std::string(doc::strip_zstring_key(p.name))});
  };
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // The document's patterns come first, so one of them hides a library pattern with the same id.
  if (slot && slot->document)
    for (const doc::Pattern& p : slot->document->patterns) add(p);
  for (const doc::Pattern& p : state.engine.patterns) add(p);
  return out;
}

namespace {
// A value's type and contents fed to the hash as they are, without writing it out as text: the hash is
// taken on every frame the dialog shows.
void style_hash_feed(uint64_t& h, std::string_view bytes) {
  h = base::fnv1a64(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), h);
}
template <typename T>
void style_hash_feed_bits(uint64_t& h, const T& value) {
  // Feeds the value's bytes as they lie in memory, so a hash is comparable within the running
  // program and should not be stored.
  style_hash_feed(h, std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}
void style_hash_feed_value(uint64_t& h, const json& v) {
  // The type goes in first, so false, null and an empty string differ. An unsigned 5 and a
  // floating 5.0 also hash differently although they compare equal; the cost is one needless
  // rebuild of the preview.
  style_hash_feed_bits(h, static_cast<uint8_t>(v.type()));
  switch (v.type()) {
    case json::value_t::object:
      style_hash_feed_bits(h, v.size());
      for (auto it = v.begin(); it != v.end(); ++it) {
        // Lengths precede contents so that neighbouring texts cannot run together: without them
        // "ab" then "c" would feed the same bytes as "a" then "bc".
        style_hash_feed_bits(h, it.key().size());
        style_hash_feed(h, it.key());
        style_hash_feed_value(h, *it);
      }
      break;
    case json::value_t::array:
      style_hash_feed_bits(h, v.size());
      for (const json& e : v) style_hash_feed_value(h, e);
      break;
    case json::value_t::string: {
      const std::string& text = v.get_ref<const std::string&>();
      style_hash_feed_bits(h, text.size());
      style_hash_feed(h, text);
      break;
    }
    case json::value_t::boolean:
      style_hash_feed_bits(h, v.get<bool>());
      break;
    case json::value_t::number_integer:
      style_hash_feed_bits(h, v.get<int64_t>());
      break;
    case json::value_t::number_unsigned:
      style_hash_feed_bits(h, v.get<uint64_t>());
      break;
    case json::value_t::number_float:
      style_hash_feed_bits(h, v.get<double>());
      break;
    // Null adds nothing beyond its type.
    default:
      break;
  }
}
}  // namespace

// Entries such as "selected" and "patternList" are skipped, so moving between pages does not
// rebuild the preview. The JSON library keeps keys sorted, so the order in which entries were
// added does not affect the result.
uint64_t layer_style_fields_hash(const json& fields) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a's offset basis
  if (!fields.is_object()) return h;
  const auto feed = [&](std::string_view bytes) { style_hash_feed(h, bytes); };
  for (const auto& [key, value] : fields.items()) {
    // Only what changes the look: the edited layer, the effects' counts, switches and parameters.
    if (key != "layer" && !key.starts_with("on:") && !key.starts_with("p:") && !key.starts_with("n:") &&
        !key.starts_with("o:"))
      continue;
    feed(key);
    style_hash_feed_value(h, value);
  }
  return h;
}

std::pair<bool, uint64_t> open_layer_style_dialog(AppState& state, const std::optional<std::string>& section) {
  const engine::DocumentSlot* slot = engine::active_slot(state.engine);
  // Without an active document and layer nothing is opened, and the result is false with id 0.
  if (!slot || !slot->document || !slot->active_layer_id) return {false, 0};
  const doc::Document& d = *slot->document;
  const doc::Layer* layer = doc::find_layer(d, *slot->active_layer_id);
  if (!layer) return {false, 0};
  json fields = layer_style_fields(*layer, section);
  fields["patternList"] = pattern_list(state);
  json blend_if = json::array(), channels = json::array();
  for (const auto& [index, name] : blend_if_channels(d.mode)) {
    // A layer may store fewer ranges than the mode has channels; the ones it lacks show the
    // default range.
    const doc::BlendIfChannel entry =
        index < layer->blend_if.ranges.size() ? layer->blend_if.ranges[index] : doc::BlendIfChannel{};
    const auto range = [](const doc::BlendRange& r) {
      return json::array({r.black[0], r.black[1], r.white[0], r.white[1]});
    };
    blend_if.push_back({{"channel", index}, {"thisLayer", range(entry.this_layer)}, {"underlying", range(entry.underlying)}});
    channels.push_back({index, name});
  }
  if (fields["p:blendingOptions"].is_object()) {
    fields["p:blendingOptions"]["blendIf"] = std::move(blend_if);
    // The snapshot was taken before "blendIf" was added, so it needs the same value. Otherwise
    // untouched blending options would differ from it and be sent on every OK.
    fields[std::string(kOpenedKey)]["p:blendingOptions"] = fields["p:blendingOptions"];
  }
  fields["blendIfChannels"] = std::move(channels);
  return {true, push_dialog(state, DialogKind::LayerStyle, std::move(fields))};
}

namespace {

// An instance's parameters as a command takes them: where it goes ("add", "instance", "keep") and the
// step it joins are the plan's to say, whatever a script stored in the instance's object.
json effect_params(const json* p) {
  // A missing entry or one that is not an object gives an empty set of parameters.
  json out = p && p->is_object() ? *p : json::object();
  for (const char* key : {"add", "instance", "keep", "coalesce"}) out.erase(key);
  return out;
}

// Clear, then every switched-on instance from its fields: for a map that does not tell what the layer had.
void full_plan(const json& f, const json& layer, LayerStylePlan& plan) {
  plan.clear = json{{"layer", layer}};
  for (const EffectKindRow& k : kKinds) {
    bool applied = false;
    const uint64_t count = effect_instance_count(f, k.key);
    for (uint64_t n = 1; n <= count; ++n) {
      const std::string name = effect_instance_name(k.key, n);
      auto on = f.find("on:" + name);
      if (on == f.end() || !on->is_boolean() || !on->get<bool>()) continue;
      // An instance whose parameters a script replaced by something else than an object uses the defaults.
      json params = effect_params(base::json_member(f, "p:" + name));
      params["layer"] = layer;
      // The first switched-on instance of a kind goes without "add" and the later ones carry it.
      // With instance 1 off and 2 and 3 on, 2 goes plain and 3 with "add".
      if (applied) params["add"] = true;
      plan.effects.emplace_back("layer.layerStyle." + std::string(k.key), std::move(params));
      applied = true;
    }
  }
}

// Two missing entries are equal, and a missing one differs from a present one: with at least one
// pointer null, comparing the pointers gives exactly that.
bool same_value(const json* a, const json* b) { return a && b ? *a == *b : a == b; }

// The entries of `now` that differ from `then` or that it lacks: the values the user changed. The
// others were rounded for the dialog (whole percents, 8-bit colours) and are not sent back.
json changed_entries(const json& now, const json* then) {
  if (!now.is_object()) return json::object();
  // With no earlier object to compare with, everything counts as changed. An entry that was
  // removed since is not reported, because the loop walks the current entries.
  if (!then || !then->is_object()) return now;
  json out = json::object();
  for (const auto& [key, value] : now.items())
    if (!same_value(&value, base::json_member(*then, key))) out[key] = value;
  return out;
}

}  // namespace

LayerStylePlan layer_style_plan(const json& fields) {
  LayerStylePlan plan;
  // Static so that the reference below has an empty object to bind to when the fields are not an
  // object.
  static const json kNone = json::object();
  const json& f = fields.is_object() ? fields : kNone;
  const json layer = f.contains("layer") ? f["layer"] : json();
  const json* opened = base::json_member(f, std::string(kOpenedKey));
  const json* present = opened && opened->is_object() ? base::json_member(*opened, "present") : nullptr;
  if (auto b = f.find("p:blendingOptions"); b != f.end() && b->is_object()) {
    // Untouched blending options are not sent again: their numbers were rounded for the dialog.
    const json* then = opened && present && present->is_object() ? base::json_member(*opened, "p:blendingOptions") : nullptr;
    // With an earlier value, just the changed entries are sent; without one, the whole object is.
    if (!then || !same_value(&*b, then)) {
      json p = changed_entries(*b, then);
      p["layer"] = layer;
      plan.blending = std::move(p);
    }
  }
  // Without the counts from opening there is no telling which layer effects the instances stand
  // for, so the effects are cleared and rebuilt from the map.
  if (!present || !present->is_object()) {
    full_plan(f, layer, plan);
    return plan;
  }
  // Each instance the user left as it opened keeps the layer's own effect, with everything the dialog
  // does not show (its gradient, contour, texture, exact colour and opacity); a changed one changes in
  // place only what the user changed, a new one is added, an effect switched off stays, switched off,
  // and the effects whose instances were deleted go, one by one.
  for (const EffectKindRow& k : kKinds) {
    const std::string kind(k.key);
    const json* had_value = base::json_member(*present, kind);
    // Capped because it bounds the indices into the arrays below, which have room for 1 to
    // kMaxEffectInstances. Layer effects past the cap are left alone.
    const uint64_t had = had_value && had_value->is_number_unsigned() ? std::min<uint64_t>(had_value->get<uint64_t>(), kMaxEffectInstances) : 0;
    const uint64_t count = effect_instance_count(f, kind);
    // The layer effect each instance came from ("o:"): increasing and within what the layer had, so a
    // script's numbers can at worst make an instance new.
    std::array<uint64_t, kMaxEffectInstances + 1> origin{};
    std::array<bool, kMaxEffectInstances + 1> kept{};
    uint64_t last = 0;
    for (uint64_t n = 1; n <= count; ++n) {
      const json* o = base::json_member(f, "o:" + effect_instance_name(kind, n));
      // A negative number must be turned away before the unsigned read below, where it would wrap
      // to a huge value.
      if (!o || !o->is_number_integer() || (!o->is_number_unsigned() && o->get<int64_t>() < 1)) continue;
      const uint64_t from = o->get<uint64_t>();
      // Origins of 1, 3, 2 keep the first two; the 2 is not above the last accepted 3, so that
      // instance counts as new and layer effect 2 as deleted.
      if (from <= last || from > had) continue;
      origin[n] = last = from;
      kept[last] = true;
    }
    const std::string id = "layer.layerStyle." + kind;
    // Deleted ones go from the last, so the numbers of those before stay as they are.
    for (uint64_t j = had; j >= 1; --j)
      if (!kept[j]) plan.effects.emplace_back(id, json{{"layer", layer}, {"instance", j}, {"remove", true}});
    std::array<uint64_t, kMaxEffectInstances + 1> rank{};
    // The number each kept effect has once the removals have run. If the second of three was
    // deleted, the ranks are 1, 0 and 2, so the layer's third effect is addressed as instance 2.
    for (uint64_t j = 1, r = 0; j <= had; ++j) rank[j] = kept[j] ? ++r : 0;
    for (uint64_t n = 1; n <= count; ++n) {
      const std::string name = effect_instance_name(kind, n);
      const json* on = base::json_member(f, "on:" + name);
      const json* p = base::json_member(f, "p:" + name);
      const bool switched_on = on && on->is_boolean() && on->get<bool>();
      json params;
      // Zero means the instance did not come from the layer, which works because effects are
      // numbered from 1.
      if (const uint64_t j = origin[n]) {
        const std::string was = effect_instance_name(kind, j);
        // Looked up under the number the instance had on opening, not the one it has now: an
        // instance shown as 2 that was 3 is compared with "p:stroke#3".
        const json* p_was = base::json_member(*opened, "p:" + was);
        if (same_value(on, base::json_member(*opened, "on:" + was)) && same_value(p, p_was)) continue;
        // In place: only what the user changed; the effect keeps the rest exactly as the layer has it.
        const json changed = p && p->is_object() ? changed_entries(*p, p_was) : json::object();
        params = effect_params(&changed);
        params["instance"] = rank[j];
        params["keep"] = true;
      } else {
        // A row that was added or shown by default and is switched off at the end sends nothing.
        if (!switched_on) continue;
        params = effect_params(p);
        params["add"] = true;
      }
      params["layer"] = layer;
      // An existing effect that was switched off is thus kept on the layer in a disabled state.
      params["enabled"] = switched_on;
      plan.effects.emplace_back(id, std::move(params));
    }
  }
  return plan;
}

// Runs blending options, then the clear if the plan has one, then the effects in plan order.
// Clearing after the effects would wipe what they had just set. Success returns null.
base::expected<json, std::string> submit_layer_style_dialog(AppState& state, const json& fields) {
  LayerStylePlan plan = layer_style_plan(fields);
  // Every command of the plan makes one undo step together; a refusal part-way stores none of them.
  DialogSubmitSteps steps(state, "layerStyle.dialog");
  if (plan.blending)
    if (auto r = steps.run("layer.layerStyle.blendingOptions", std::move(*plan.blending)); !r)
      return steps.fail(std::move(r.error()));
  if (plan.clear)
    (void)steps.run("layer.layerStyle.clear", std::move(*plan.clear));  // a failing clear leaves the effects to be replaced
  for (auto& [id, params] : plan.effects)
    if (auto r = steps.run(id, std::move(params)); !r) return steps.fail(std::move(r.error()));
  steps.finish("Layer Style");
  return json();
}

// Runs the plan on a scratch engine, so the open document and its history are not touched. It
// keeps the submission's order and ignores a failing clear in the same way, so both reach the same
// look. Any other refused command gives no preview.
std::optional<doc::Document> layer_style_preview(const doc::Document& document,
                                                 const std::vector<doc::Pattern>& library_patterns,
                                                 const std::shared_ptr<const engine::Catalogue>& catalogue,
                                                 const json& fields) {
  engine::Engine scratch = engine::new_engine(catalogue);
  scratch.patterns = library_patterns;
  engine::add_document(scratch, document);
  // The scratch engine holds a single document, so index 0 is the one just added; the commands and
  // the lookup at the end act on the active one.
  if (!scratch.active_document) scratch.active_document = 0;
  LayerStylePlan plan = layer_style_plan(fields);
  if (plan.blending && !engine::execute_command_and_wait(scratch, "layer.layerStyle.blendingOptions", *plan.blending))
    return std::nullopt;
  if (plan.clear) (void)engine::execute_command_and_wait(scratch, "layer.layerStyle.clear", *plan.clear);
  for (const auto& [id, params] : plan.effects)
    if (!engine::execute_command_and_wait(scratch, id, params)) return std::nullopt;
  const engine::DocumentSlot* slot = engine::active_slot(scratch);
  if (!slot || !slot->document) return std::nullopt;
  return *slot->document;
}

// Returns the styled document for one tab, or null when the tab should show its own. The shared
// pointer lets a caller go on using a preview after the cache has moved to a newer one.
std::shared_ptr<const doc::Document> layer_style_preview_document(AppState& state, size_t index) {
  LayerStylePreviewCache& cache = state.layer_style_preview;
  const auto dialog = std::find_if(state.dialogs.begin(), state.dialogs.end(),
                                   [](const OpenDialog& d) { return d.kind == DialogKind::LayerStyle; });
  const DialogTarget target =
      dialog == state.dialogs.end() ? DialogTarget{} : dialog_target(state, dialog->kind, dialog->fields);
  if (dialog == state.dialogs.end() || target.loss != TargetLoss::None || !target.slot) {
    // With the dialog closed or its target gone, the cache is emptied, which also releases its
    // hold on the preview document.
    cache = {};
    return nullptr;
  }
  // Only the tab of the document the dialog was opened on shows its style.
  if (*target.slot != index) return nullptr;
  const engine::DocumentSlot* slot = &state.engine.slots[index];
  if (!slot->document) return nullptr;
  const uint64_t hash = layer_style_fields_hash(dialog->fields);
  // The revision makes edits to the document itself rebuild the preview as well. "built" is
  // separate from the document pointer because a refused plan stores null, and that result should
  // not be computed again on each call.
  if (!cache.built || cache.fields_hash != hash || cache.document_id != slot->document->id ||
      cache.revision != slot->revision) {
    std::optional<doc::Document> shown =
        layer_style_preview(*slot->document, state.engine.patterns, state.engine.catalogue, dialog->fields);
    // Lives outside the cache, so emptying the cache does not restart the count and a later
    // preview does not repeat an earlier key.
    static uint64_t previews = 0;
    cache.fields_hash = hash;
    cache.document_id = slot->document->id;
    cache.revision = slot->revision;
    cache.built = true;
    cache.key = kLayerStylePreviewKeyBase + ++previews;
    cache.document = shown ? std::make_shared<const doc::Document>(std::move(*shown)) : nullptr;
  }
  return cache.document;
}

std::optional<base::expected<json, std::string>> run_layer_style_menu_command(AppState& state, std::string_view id,
                                                                              const json& params) {
  constexpr std::string_view kPrefix = "layer.layerStyle.";
  const bool bare = params.is_null() || (params.is_object() && params.empty());
  // No value means the command is not handled here: it has parameters of its own or lies outside
  // the layer style family.
  if (!bare || !id.starts_with(kPrefix)) return std::nullopt;
  const std::string_view section = id.substr(kPrefix.size());
  // "layer.layerStyle.stroke" opens the dialog on "stroke", while "layer.layerStyle.clear" names
  // no page and is passed over.
  const bool known = section == "blendingOptions" ||
                     std::any_of(kKinds.begin(), kKinds.end(), [&](const EffectKindRow& k) { return k.key == section; });
  if (!known) return std::nullopt;
  const auto [opened, dialog] = open_layer_style_dialog(state, std::string(section));
  // Unlike the returns above, this one claims the command and reports an error, so it is not taken
  // for one that was passed over.
  if (!opened) return base::expected<json, std::string>(base::unexpected(std::string("no active layer")));
  return json{{"dialog", dialog}};
}

}  // namespace qv::ui
