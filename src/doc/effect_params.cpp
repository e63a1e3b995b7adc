// Effect readers shared by the layer-style commands and the shadow and glow tools.
#include "doc/effect_params.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/json_quote.hpp"
#include "base/text.hpp"
#include "vector/paint_json.hpp"

namespace qv::doc {

using nlohmann::json;

namespace {

// The pointer leads into `params`, so it lasts only as long as that object stays alive and
// unchanged. A key holding JSON null still gives a pointer: callers that ask whether a field was
// named count it as named.
const json* find_key(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// A JSON number as f32; the default for anything else and for what does not stay finite as f32 (a huge
// double overflows), so no infinity or NaN reaches the renderer.
float number(const json& params, std::string_view key, float fallback) {
  const json* v = find_key(params, key);
  if (!v || !v->is_number()) return fallback;
  const float f = static_cast<float>(v->get<double>());
  return std::isfinite(f) ? f : fallback;
}

// Strict about type: 1 or "true" is no boolean here and gives the fallback.
bool boolean(const json& params, std::string_view key, bool fallback) {
  const json* v = find_key(params, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

color::Color rgb(float r, float g, float b) {
  return color::Color{color::ColorMode::Rgb, {r, g, b, 0.0f}, 1.0f};
}

// Gives -1 for a character that is no hex digit, which lenient_color tests for before combining
// two digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

doc::Contour linear() {
  return doc::LinearContour{};
}

// Takes hex text or an array of at least three entries and falls back to the given r, g, b for
// anything else, a null pointer included. It reports no error, so a caller that has to refuse bad
// input checks the value first, as FieldReader::colour does.
color::Color lenient_color(const json* v, float r, float g, float b) {
  if (v && v->is_string()) {
    std::string_view text = v->get_ref<const std::string&>();
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Short forms are not expanded: "#fff" has three digits left after the mark and gives the
    // default. Text beyond the sixth digit is ignored.
    if (text.size() < 6) return rgb(r, g, b);
    std::array<float, 3> c{};
    for (size_t i = 0; i < 3; ++i) {
      const int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
      // A bad digit costs only its own channel: "ff8000" gives 1, 128/255 and 0, while "ffzz00"
      // gives 1, 0 and 0.
      c[i] = hi < 0 || lo < 0 ? 0.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return rgb(c[0], c[1], c[2]);
  }
  // Array entries are used as they stand, neither divided by 255 nor clamped, so 1 is full
  // strength. An entry that is not a number, or not finite as f32, becomes 0, and entries after
  // the third are ignored.
  if (v && v->is_array() && v->size() >= 3) {
    std::array<float, 3> c{};
    for (size_t i = 0; i < 3; ++i) {
      const json& e = (*v)[i];
      const float x = e.is_number() ? static_cast<float>(e.get<double>()) : 0.0f;
      c[i] = std::isfinite(x) ? x : 0.0f;
    }
    return rgb(c[0], c[1], c[2]);
  }
  return rgb(r, g, b);
}

using Words = std::span<const std::string_view>;

// The words of each choice, the field's default first, in the order of the values they stand for.
constexpr std::array<std::string_view, 5> kGradientStyles{"linear", "radial", "angle", "reflected", "diamond"};
// glow() tests these two lists for place 1 and takes everything else as the first word, so a
// further word would read as the default until glow() handles it.
constexpr std::array<std::string_view, 2> kGlowTechniques{"softer", "precise"};
constexpr std::array<std::string_view, 2> kGlowSources{"edge", "center"};
// The place found here indexes kPositions in stroke(), so the two lists must change together. The
// bevel's style and technique words are tied to kStyles and kTechniques in the same way.
constexpr std::array<std::string_view, 3> kStrokePositions{"outside", "inside", "center"};
constexpr std::array<std::string_view, 5> kBevelStyles{"inner", "outer", "emboss", "pillow", "stroke"};
constexpr std::array<std::string_view, 3> kBevelTechniques{"smooth", "chiselHard", "chiselSoft"};
constexpr std::array<std::string_view, 2> kDirections{"up", "down"};

// The place of `text` among `words`, compared exactly or ignoring ASCII case.
std::optional<size_t> word_place(std::string_view text, Words words, bool ignore_case) {
  // Both sides are lowered when case is ignored, since a list may itself hold capitals, as
  // "chiselHard" does.
  const std::string wanted = ignore_case ? base::ascii_lower(text) : std::string(text);
  for (size_t i = 0; i < words.size(); ++i)
    if ((ignore_case ? base::ascii_lower(words[i]) : std::string(words[i])) == wanted) return i;
  return std::nullopt;
}

// Reads one effect's fields. Either way a value it cannot use gives the field's default; checking, it
// also keeps the first such value's refusal (a value that is present and not null), so a command can
// refuse what saved presets must still load through.
struct FieldReader {
  // Held by reference, so a reader must not outlive the JSON it was built on. The functions below
  // use it up within a single call.
  const json& params;
  // Off for the tolerant readers; effect_from_command_params turns it on.
  bool checking = false;
  std::optional<std::string> refusal = {};

  // The value under `key`; none when absent, and when null for a command (null is its default).
  const json* get(std::string_view key) const {
    // When not checking, a null is passed on, and the readers below treat it as a value of the
    // wrong type, which ends in the same default.
    const json* v = find_key(params, key);
    return checking && v && v->is_null() ? nullptr : v;
  }
  void refuse(std::string message) {
    // The first refusal stays, so the order in which fields are read decides which message a
    // command gets. A shadow with both a bad `opacity` and a bad `distance` is refused for
    // `opacity`, because common() runs first.
    if (checking && !refusal) refusal = std::move(message);
  }

  float num(std::string_view key, float fallback) {
    // Only the type is checked. A number too large for f32 is not refused; number() then gives the
    // fallback.
    if (const json* v = get(key); v && !v->is_number()) refuse(fmt::format("`{}` must be a number", key));
    return number(params, key, fallback);
  }
  bool flag(std::string_view key, bool fallback) {
    if (const json* v = get(key); v && !v->is_boolean()) refuse(fmt::format("`{}` must be true or false", key));
    return boolean(params, key, fallback);
  }
  // The place of the text under `key` among `words` (compared exactly, or ignoring ASCII case), else 0,
  // the field's default.
  size_t word(std::string_view key, Words words, bool ignore_case = false) {
    const json* v = get(key);
    if (!v) return 0;
    if (v->is_string())
      if (const auto place = word_place(v->get_ref<const std::string&>(), words, ignore_case)) return *place;
    // Reached both by a value that is not text and by text that is not in the list.
    refuse(fmt::format("`{}` must be one of {}", key, fmt::join(words, "|")));
    return 0;
  }
  color::Color colour(std::string_view key, float r, float g, float b) {
    const json* v = get(key);
    // The strict parser only decides on a refusal; the colour returned comes from lenient_color in
    // both modes. After a refusal that colour does not matter, since effect_from_command_params
    // discards the whole effect.
    if (v && checking)
      if (const auto c = vector::read_color(*v); !c) refuse(vector::color_fault_message(c.error(), key));
    return lenient_color(find_key(params, key), r, g, b);
  }
  // A pattern named by its id or name: text, else nothing.
  std::optional<std::string> name(std::string_view key) {
    // Empty text counts as a name here. bevel() takes it as no texture, while pattern_overlay()
    // stores it.
    const json* v = get(key);
    if (v && v->is_string()) return v->get<std::string>();
    if (v) refuse(fmt::format("`{}` must be a pattern id or name", key));
    return std::nullopt;
  }

  // Reads the switch, blend mode and opacity shared by the effects other than the bevel. The
  // caller passes its effect's defaults, with `opacity` as a fraction from 0 to 1, although the
  // parameter itself is in percent.
  doc::FxCommon common(color::BlendMode blend, float opacity) {
    doc::FxCommon c;
    c.enabled = flag("enabled", true);
    c.blend = blend;
    if (const json* v = get("blend")) {
      const auto mode = v->is_string() ? color::parse_blend_mode(v->get_ref<const std::string&>()) : std::nullopt;
      if (mode) c.blend = *mode;
      else refuse(fmt::format("`blend` must be a blend mode name, not {}", base::json_for_message(*v)));
    }
    // NaN marks an absent or unusable value, as number() lets no NaN through from the JSON. The
    // default is already a fraction and must skip the division: 40 gives 0.4, 250 is clamped to 1,
    // and an absent key with a default of 0.75 gives 0.75.
    const float percent = num("opacity", std::numeric_limits<float>::quiet_NaN());
    c.opacity = std::clamp(std::isnan(percent) ? opacity : percent / 100.0f, 0.0f, 1.0f);
    return c;
  }

  // Builds a plain two-colour gradient, black to white unless `from` or `to` says otherwise. The
  // overlay and the stroke share it, so both answer to the same keys.
  vector::Gradient gradient() {
    vector::Gradient g;
    g.stops = {vector::ColorStop{0.0f, colour("from", 0, 0, 0)}, vector::ColorStop{1.0f, colour("to", 1, 1, 1)}};
    g.opacity_stops.clear();
    // The place is cast straight to the enum, so kGradientStyles must keep the order of
    // GradientStyle's values. There is no table in between as there is for stroke positions.
    g.style = static_cast<vector::GradientStyle>(word("style", kGradientStyles, true));
    g.angle = num("angle", 90.0f);
    g.scale = num("scale", 100.0f) / 100.0f;
    g.reverse = flag("reverse", false);
    g.align = true;
    g.offset = {};
    return g;
  }

  // Serves both shadow kinds. `inner` changes the key that fills `spread` and whether knocking out
  // applies; the defaults are the same.
  doc::Shadow shadow(bool inner) {
    doc::Shadow s;
    s.common = common(color::BlendMode::Multiply, 0.75f);
    s.color = colour("color", 0, 0, 0);
    s.angle = num("angle", 120.0f);
    s.use_global_light = flag("useGlobalLight", true);
    s.distance = num("distance", 5.0f);
    // An inner shadow reads `choke` and a drop shadow `spread` into the same field, in percent: 20
    // is stored as 0.2.
    s.spread = num(inner ? "choke" : "spread", 0.0f) / 100.0f;
    s.size = num("size", 5.0f);
    s.contour = linear();
    s.anti_alias = false;
    s.noise = num("noise", 0.0f) / 100.0f;
    // For an inner shadow the test stops at `!inner`, so `knocksOut` is not read and a bad value
    // there causes no refusal.
    s.knocks_out = !inner && flag("knocksOut", true);
    return s;
  }

  // Serves both glow kinds, with the same choice between `choke` and `spread` as shadow(). The
  // colour is stored as a solid paint.
  doc::Glow glow(bool inner) {
    doc::Glow g;
    g.common = common(color::BlendMode::Screen, 0.75f);
    g.paint = vector::FxPaint::Color{colour("color", 1, 1, 190.0f / 255.0f)};
    g.technique = word("technique", kGlowTechniques) == 1 ? doc::GlowTechnique::Precise
                                                                 : doc::GlowTechnique::Softer;
    g.spread = num(inner ? "choke" : "spread", 0.0f) / 100.0f;
    g.size = num("size", 5.0f);
    g.contour = linear();
    g.anti_alias = false;
    g.range = num("range", 50.0f) / 100.0f;
    g.jitter = 0.0f;
    g.noise = 0.0f;
    // Read for an outer glow too, so a command's bad `source` is refused there as well, though
    // keep_glow carries the field over only for an inner glow.
    g.source = word("source", kGlowSources) == 1 ? doc::GlowSource::Center : doc::GlowSource::Edge;
    return g;
  }

  doc::StrokeFx stroke() {
    doc::StrokeFx s;
    s.common = common(color::BlendMode::Normal, 1.0f);
    s.size = num("size", 3.0f);
    static constexpr doc::StrokePosition kPositions[] = {doc::StrokePosition::Outside, doc::StrokePosition::Inside,
                                                         doc::StrokePosition::Center};
    s.position = kPositions[word("position", kStrokePositions)];
    // The gradient's keys are read either way, so a command's are checked for a solid stroke too.
    vector::Gradient g = gradient();
    // `from` alone decides the kind of paint: with it the stroke gets the gradient, and with `to`
    // but no `from` it stays solid. `color` is read only for the solid paint.
    if (find_key(params, "from"))
      s.paint = std::move(g);
    else
      s.paint = vector::FxPaint::Color{colour("color", 1, 0, 0)};
    return s;
  }

  doc::PatternOverlay pattern_overlay() {
    doc::PatternOverlay p;
    p.common = common(color::BlendMode::Normal, 1.0f);
    // The text goes into `name` whether it is an id or a name, and `id` is left empty.
    if (auto n = name("pattern")) p.name = std::move(*n);
    p.id.clear();
    // Percent to a fraction, then held to 0.01 to 10: 100 gives 1, 0 gives 0.01 and 5000 gives 10.
    p.scale = std::clamp(num("scale", 100.0f) / 100.0f, 0.01f, 10.0f);
    p.angle = num("angle", 0.0f);
    p.link = flag("link", true);
    p.phase = {num("phaseX", 0.0f), num("phaseY", 0.0f)};
    return p;
  }

  // Does not go through common(): a bevel has its own `enabled`, and its highlight and shadow each
  // carry a blend mode and opacity, set to fixed values here. `blend` and `opacity` are therefore
  // not read for this kind.
  doc::Bevel bevel() {
    using St = doc::BevelStyle;
    doc::Bevel b;
    b.enabled = flag("enabled", true);
    static constexpr St kStyles[] = {St::InnerBevel, St::OuterBevel, St::Emboss, St::PillowEmboss, St::StrokeEmboss};
    b.style = kStyles[word("style", kBevelStyles)];
    static constexpr doc::BevelTechnique kTechniques[] = {
        doc::BevelTechnique::Smooth, doc::BevelTechnique::ChiselHard, doc::BevelTechnique::ChiselSoft};
    b.technique = kTechniques[word("technique", kBevelTechniques)];
    // Kept within what the bevel renderer and the PSD writer take (1 % to 1000 %).
    b.depth = std::clamp(num("depth", 100.0f) / 100.0f, 0.01f, 10.0f);
    // Place 0 is "up" and also what word() gives for an absent or unknown direction, so only
    // "down" clears this.
    b.up = word("direction", kDirections) == 0;
    b.size = num("size", 5.0f);
    b.soften = num("soften", 0.0f);
    b.angle = num("angle", 120.0f);
    b.altitude = num("altitude", 30.0f);
    b.use_global_light = flag("useGlobalLight", true);
    b.gloss_contour = linear();
    b.highlight = doc::FxCommon{true, color::BlendMode::Screen, 0.75f};
    b.highlight_color = rgb(1, 1, 1);
    b.shadow = doc::FxCommon{true, color::BlendMode::Multiply, 0.75f};
    b.shadow_color = rgb(0, 0, 0);
    // The contour's and texture's settings are read with or without them: kept in place they change the
    // bevel's own, so a command's are checked either way.
    const float range = std::clamp(num("contourRange", 50.0f) / 100.0f, 0.01f, 1.0f);
    // The clamped range is used only when `contour` is true; otherwise no contour is set, whatever
    // `contourRange` holds.
    if (flag("contour", false)) b.contour = doc::BevelContour{linear(), range, false};
    doc::BevelTexture t;
    t.scale = std::clamp(num("textureScale", 100.0f) / 100.0f, 0.01f, 10.0f);
    // Unlike the scale, the depth may be negative: -50 is stored as -0.5, and the limits are -10
    // and 10.
    t.depth = std::clamp(num("textureDepth", 100.0f) / 100.0f, -10.0f, 10.0f);
    t.invert = flag("textureInvert", false);
    t.link = flag("textureLink", true);
    t.phase = {0.0f, 0.0f};
    // The settings gathered in `t` are kept only with a non-empty name; without one they have been
    // checked and are dropped.
    if (auto texture = name("texture"); texture && !texture->empty()) {
      // Assignment runs from the right: `id` takes over the text and `name` gets a copy, so both
      // hold the same string.
      t.name = t.id = std::move(*texture);
      b.texture = std::move(t);
    }
    return b;
  }

  doc::Satin satin() {
    doc::Satin s;
    s.common = common(color::BlendMode::Multiply, 0.5f);
    s.color = colour("color", 0, 0, 0);
    s.angle = num("angle", 19.0f);
    s.distance = num("distance", 11.0f);
    s.size = num("size", 14.0f);
    s.contour = linear();
    // Satin differs from shadows and glows in its fixed smoothing, and `invert` is on unless the
    // parameters turn it off.
    s.anti_alias = true;
    s.invert = flag("invert", true);
    return s;
  }

  // Maps a kind's name, compared exactly, to its reader. An unknown kind gives nothing and records
  // no refusal, so callers have to tell that case apart from a bad field.
  std::optional<doc::Effect> effect(std::string_view kind) {
    if (kind == "dropShadow") return doc::DropShadow{shadow(false)};
    if (kind == "innerShadow") return doc::InnerShadow{shadow(true)};
    if (kind == "outerGlow") return doc::OuterGlow{glow(false)};
    if (kind == "innerGlow") return doc::InnerGlow{glow(true)};
    if (kind == "stroke") return stroke();
    // Braced initialisers are evaluated left to right, so the common fields are read, and can be
    // refused, before the colour.
    if (kind == "colorOverlay")
      return doc::ColorOverlay{common(color::BlendMode::Normal, 1.0f), colour("color", 1, 0, 0)};
    if (kind == "gradientOverlay")
      return doc::GradientOverlay{common(color::BlendMode::Normal, 1.0f), gradient(), false};
    if (kind == "patternOverlay") return pattern_overlay();
    if (kind == "bevelEmboss") return bevel();
    if (kind == "satin") return satin();
    return std::nullopt;
  }
};

}  // namespace

// Like the other `_from_params` functions here, this uses a reader that is not checking, so
// unusable values turn into defaults without a message.
doc::FxCommon effect_common_from_params(const json& params, color::BlendMode blend, float opacity) {
  return FieldReader{params}.common(blend, opacity);
}

color::Color effect_color_param(const json& params, std::string_view key, float r, float g, float b) {
  return lenient_color(find_key(params, key), r, g, b);
}

vector::GradientStyle gradient_style_from_name(std::string_view name) {
  // An unknown name gives place 0, linear. Case is ignored, so "Radial" and "radial" both give
  // place 1.
  return static_cast<vector::GradientStyle>(word_place(name, kGradientStyles, true).value_or(0));
}

vector::Gradient effect_gradient_from_params(const json& params) {
  return FieldReader{params}.gradient();
}

doc::Shadow shadow_from_params(const json& params, bool inner) {
  return FieldReader{params}.shadow(inner);
}

doc::Glow glow_from_params(const json& params, bool inner) {
  return FieldReader{params}.glow(inner);
}

std::optional<doc::Effect> effect_from_params(std::string_view kind, const json& params) {
  return FieldReader{params}.effect(kind);
}

// The strict counterpart of effect_from_params, with three outcomes: an error message for the
// first bad field, an empty optional for an unknown kind, or the effect.
base::expected<std::optional<doc::Effect>, std::string> effect_from_command_params(std::string_view kind,
                                                                                 const json& params) {
  FieldReader reader{params, true};
  std::optional<doc::Effect> effect = reader.effect(kind);
  // The refusal is looked at only after the whole effect has been read, and it wins over the
  // effect, which holds defaults in place of the bad values.
  if (reader.refusal) return base::unexpected(std::move(*reader.refusal));
  return effect;
}

namespace {

// One key of the parameters names the field: copy it from the freshly read effect.
template <class T>
void take(const json& params, std::string_view key, T& into, const T& from) {
  // Being named is what counts, not having a usable value. `from` must have been read from the
  // same `params`, so it already holds the default for a bad value: on a shadow of size 9,
  // {"size": null} sets the default 5, while {} leaves 9.
  if (find_key(params, key)) into = from;
}

void keep_common(const json& params, doc::FxCommon& into, const doc::FxCommon& from) {
  take(params, "enabled", into.enabled, from.enabled);
  take(params, "blend", into.blend, from.blend);
  take(params, "opacity", into.opacity, from.opacity);
}

// A gradient edited through its two-stop keys: a custom one keeps every stop until "from" or "to" is set.
void keep_gradient(const json& params, vector::Gradient& into, const vector::Gradient& from) {
  if (find_key(params, "from") || find_key(params, "to")) {
    // Both stops are replaced even if one key is named, and the opacity stops go with them. {"to":
    // "#ff0000"} therefore gives black to red, black being the default of `from`.
    into.stops = from.stops;
    into.opacity_stops = from.opacity_stops;
  }
  take(params, "style", into.style, from.style);
  take(params, "angle", into.angle, from.angle);
  take(params, "scale", into.scale, from.scale);
  take(params, "reverse", into.reverse, from.reverse);
}

// Fields without a key of their own, such as the contour and the anti-alias flag, are not touched
// and keep the existing shadow's values. `inner` must match the kind `from` was read as, because
// it picks the same keys as FieldReader::shadow.
void keep_shadow(const json& params, doc::Shadow& into, const doc::Shadow& from, bool inner) {
  keep_common(params, into.common, from.common);
  take(params, "color", into.color, from.color);
  take(params, "angle", into.angle, from.angle);
  take(params, "useGlobalLight", into.use_global_light, from.use_global_light);
  take(params, "distance", into.distance, from.distance);
  take(params, inner ? "choke" : "spread", into.spread, from.spread);
  take(params, "size", into.size, from.size);
  take(params, "noise", into.noise, from.noise);
  if (!inner) take(params, "knocksOut", into.knocks_out, from.knocks_out);
}

void keep_glow(const json& params, doc::Glow& into, const doc::Glow& from, bool inner) {
  keep_common(params, into.common, from.common);
  // The whole paint is replaced, so whatever paint the glow had stays until `color` is named.
  take(params, "color", into.paint, from.paint);
  take(params, "technique", into.technique, from.technique);
  take(params, inner ? "choke" : "spread", into.spread, from.spread);
  take(params, "size", into.size, from.size);
  take(params, "range", into.range, from.range);
  take(params, "jitter", into.jitter, from.jitter);
  take(params, "noise", into.noise, from.noise);
  if (inner) take(params, "source", into.source, from.source);
}

}  // namespace

// Merges an edit into an effect: `fresh` is the effect read from `params`, and only the fields
// that `params` names are taken from it. If the two differ in kind there is nothing to merge and
// `fresh` is returned whole.
doc::Effect keep_unnamed_effect_values(const doc::Effect& existing, const doc::Effect& fresh, const json& params) {
  if (existing.index() != fresh.index()) return fresh;
  doc::Effect out = existing;
  // The visitor changes `out`, a copy, in place, so a field that no branch mentions keeps its
  // existing value.
  std::visit(
      [&](auto& into) {
        using T = std::decay_t<decltype(into)>;
        // Cannot throw: the index comparison above has shown that both variants hold the same
        // alternative.
        const T& from = std::get<T>(fresh);
        if constexpr (std::is_same_v<T, doc::DropShadow> || std::is_same_v<T, doc::InnerShadow>) {
          keep_shadow(params, into, from, std::is_same_v<T, doc::InnerShadow>);
        } else if constexpr (std::is_same_v<T, doc::OuterGlow> || std::is_same_v<T, doc::InnerGlow>) {
          keep_glow(params, into, from, std::is_same_v<T, doc::InnerGlow>);
        } else if constexpr (std::is_same_v<T, doc::StrokeFx>) {
          keep_common(params, into.common, from.common);
          take(params, "size", into.size, from.size);
          take(params, "position", into.position, from.position);
          // Either key replaces the whole paint, so an edit can turn a gradient stroke solid or a
          // solid one into a gradient.
          if (find_key(params, "color") || find_key(params, "from")) {
            into.paint = from.paint;
          } else if (auto* g = std::get_if<vector::Gradient>(&into.paint.value)) {
            if (const auto* f = std::get_if<vector::Gradient>(&from.paint.value)) keep_gradient(params, *g, *f);
          }
        } else if constexpr (std::is_same_v<T, doc::ColorOverlay>) {
          keep_common(params, into.common, from.common);
          take(params, "color", into.color, from.color);
        } else if constexpr (std::is_same_v<T, doc::GradientOverlay>) {
          keep_common(params, into.common, from.common);
          keep_gradient(params, into.gradient, from.gradient);
        } else if constexpr (std::is_same_v<T, doc::PatternOverlay>) {
          keep_common(params, into.common, from.common);
          // Name and id are replaced together; otherwise the id of the former pattern would remain
          // beside the new name.
          if (find_key(params, "pattern")) {
            into.name = from.name;
            into.id = from.id;
          }
          take(params, "scale", into.scale, from.scale);
          take(params, "angle", into.angle, from.angle);
          take(params, "link", into.link, from.link);
          // The two axes are taken separately, so naming only `phaseX` leaves the vertical offset
          // as it was.
          if (find_key(params, "phaseX")) into.phase[0] = from.phase[0];
          if (find_key(params, "phaseY")) into.phase[1] = from.phase[1];
        } else if constexpr (std::is_same_v<T, doc::Satin>) {
          keep_common(params, into.common, from.common);
          take(params, "color", into.color, from.color);
          take(params, "angle", into.angle, from.angle);
          take(params, "distance", into.distance, from.distance);
          take(params, "size", into.size, from.size);
          take(params, "invert", into.invert, from.invert);
        } else {
          // This last branch handles the bevel, which has its own `enabled` instead of the common
          // fields. Its highlight and shadow settings have no keys and stay as they are.
          take(params, "enabled", into.enabled, from.enabled);
          take(params, "style", into.style, from.style);
          take(params, "technique", into.technique, from.technique);
          take(params, "depth", into.depth, from.depth);
          take(params, "direction", into.up, from.up);
          take(params, "size", into.size, from.size);
          take(params, "soften", into.soften, from.soften);
          take(params, "angle", into.angle, from.angle);
          take(params, "altitude", into.altitude, from.altitude);
          take(params, "useGlobalLight", into.use_global_light, from.use_global_light);
          // The contour and texture switch with their own keys; their settings alone change a kept one.
          if (find_key(params, "contour")) into.contour = from.contour;
          else if (into.contour && find_key(params, "contourRange"))
            into.contour->range = std::clamp(number(params, "contourRange", into.contour->range * 100.0f) / 100.0f, 0.01f, 1.0f);
          // Naming a texture replaces it with all its settings, which take their defaults unless
          // they are named too. Empty text removes it, since bevel() then leaves `fresh` without a
          // texture.
          if (find_key(params, "texture")) {
            into.texture = from.texture;
          } else if (into.texture) {
            doc::BevelTexture& t = *into.texture;
            // The settings are read from `params` again because `fresh` has no texture when
            // `texture` is not named. The fallback is the current value turned back into percent:
            // at a scale of 1.5 an unusable value reads as 150 and gives 1.5 again.
            if (find_key(params, "textureScale"))
              t.scale = std::clamp(number(params, "textureScale", t.scale * 100.0f) / 100.0f, 0.01f, 10.0f);
            if (find_key(params, "textureDepth"))
              t.depth = std::clamp(number(params, "textureDepth", t.depth * 100.0f) / 100.0f, -10.0f, 10.0f);
            // With the current value as the fallback, an absent key changes nothing, so no test
            // for the key is needed.
            t.invert = boolean(params, "textureInvert", t.invert);
            t.link = boolean(params, "textureLink", t.link);
          }
        }
      },
      out);
  return out;
}

// Returns a string literal, so the caller owns nothing and the pointer stays valid for the life of
// the program.
const char* effect_display_name(const doc::Effect& effect) {
  static constexpr const char* kNames[] = {"Drop Shadow",     "Inner Shadow",  "Outer Glow",       "Inner Glow",
                                           "Stroke",          "Color Overlay", "Gradient Overlay", "Pattern Overlay",
                                           "Satin",           "Bevel & Emboss"};
  // Catches a kind added without a name, but not a change of order: the names must follow the
  // order of the variant's alternatives, since index() picks them.
  static_assert(std::size(kNames) == doc::kEffectKindCount);
  return kNames[effect.index()];
}

}  // namespace qv::doc
