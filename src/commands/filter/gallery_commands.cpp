// The gallery's rows, its chain reader and its catalogue. A gallery command reads and checks its
// chain, then runs as any filter does: the chain becomes the gallery kind's parameters, rendered tile
// by tile through the filter driver.
#include "commands/filter/gallery_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "commands/filter/filter_commands.hpp"
#include "commands/filter/filter_rows.hpp"
#include "commands/filter/registrar.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "vector/paint_json.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

// Requests take two routes through the readers below. The run handlers check a request and report
// its first bad value, then pass the id and the unparsed JSON to `run_filter_command`.
// `gallery_filter_spec` turns an id and JSON into a filter and reports nothing, so a bad chain has
// to be caught before it. Both routes read effects through `build_gallery_effect`. An effect's
// position in `gallery_effect_specs()` serves as its kind number and also picks its handler, so
// these orders must stay aligned.
constexpr std::string_view kGalleryId = "filter.filterGallery";
// The trailing dot belongs to the prefix: an effect's id is this text plus its key, and cutting
// the prefix off leaves exactly the key.
constexpr std::string_view kEffectPrefix = "filter.gallery.";
// The longest chain kept; elements after it are not read.
constexpr size_t kMaxChainEffects = 256;

// The range is tested on the double, because casting a value beyond the float range is undefined.
// So 1e39 gives 0, while 2.5 stays 2.5: nothing is clamped to 0..1 here.
float component(const json& v) {
  if (!v.is_number()) return 0;
  const double d = v.get<double>();
  return std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max() ? static_cast<float>(d) : 0.0f;
}

// Reads the first two characters without a length check, so the caller must supply at least two;
// later ones are ignored. "80" gives 8 * 16 + 0 = 128, then 128 / 255, about 0.502. One bad digit
// zeroes the whole pair.
float hex_pair(std::string_view s) {
  const int hi = base::hex_digit(s[0]), lo = base::hex_digit(s[1]);
  return hi < 0 || lo < 0 ? 0.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
}

// A handler receives no id, so each effect gets its own instantiation with its catalogue index K
// built in. The check must precede the run, since the reader silently passes over values it cannot
// use.
template <size_t K>
CommandResult run_gallery_effect(engine::Engine& engine, const json& params) {
  const std::string id = std::string(kEffectPrefix) + std::string(algo::gallery_effect_specs()[K].id);
  if (auto refused = check_gallery_params(id, params)) return engine::command_error(std::move(*refused));
  return run_filter_command(engine, id, params);
}

// The pack expands in index order, so entry k of the result runs effect k of the catalogue.
template <size_t... K>
constexpr std::array<engine::RunFn, sizeof...(K)> effect_runs(std::index_sequence<K...>) {
  return {&run_gallery_effect<K>...};
}
constexpr auto kEffectRuns = effect_runs(std::make_index_sequence<algo::kGalleryEffectCount>());

// Both ends of a category's range are inclusive; a kind outside every range gets an empty name.
std::string_view category_of(size_t kind) {
  for (const algo::GalleryCategory& c : algo::gallery_categories())
    if (kind >= c.first && kind <= c.last) return c.name;
  return "";
}

}  // namespace

std::optional<std::array<float, 4>> gallery_color_from_json(const json* v) {
  if (!v) return std::nullopt;
  // What a command takes reads as it does there; the rest is the older, lenient form.
  if (const auto taken = vector::read_color(*v))
    return std::array<float, 4>{taken->c[0], taken->c[1], taken->c[2], taken->alpha};
  // For an array that gets this far, [1, "x", 0.5] becomes 1, 0, 0.5 with alpha 1.
  if (v->is_array() && v->size() >= 3) {
    const json& a = *v;
    return std::array<float, 4>{component(a[0]), component(a[1]), component(a[2]),
                                a.size() >= 4 ? component(a[3]) : 1.0f};
  }
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    // The exact length keeps the three pair reads in bounds, the last one starting at index 5.
    // "#80ff0g" gives about 0.502, then 1, then 0 for the pair with the bad digit.
    if (s.size() == 7 && s[0] == '#')
      return std::array<float, 4>{hex_pair(std::string_view(s).substr(1)), hex_pair(std::string_view(s).substr(3)),
                                  hex_pair(std::string_view(s).substr(5)), 1.0f};
  }
  return std::nullopt;
}

algo::GalleryEffect build_gallery_effect(uint8_t kind, const json& params, const json* fallback) {
  algo::GalleryEffect e = algo::gallery_effect_defaults(kind);
  // The loop follows the kind's own fields, not the keys of `params`, so unknown keys have no
  // effect and a missing key leaves the default in place.
  for (const base::SpecField& f : algo::gallery_param_specs(kind)) {
    const json* v = base::json_member(params, f.key);
    if (!v) continue;
    // Text counts only for a choice field; text given for a number or flag leaves the default.
    if (v->is_string()) {
      if (std::holds_alternative<base::SpecChoice>(f.kind))
        algo::set_gallery_param_choice(e, f.key, v->get_ref<const std::string&>());
    } else if (v->is_boolean()) {
      algo::set_gallery_param_number(e, f.key, v->get<bool>() ? 1.0f : 0.0f);
    } else if (v->is_number()) {
      const double d = v->get<double>();
      // Beyond the float range a number is pulled to the nearest end, which the setter clamps.
      const float value = d > std::numeric_limits<float>::max()    ? std::numeric_limits<float>::max()
                          : d < -std::numeric_limits<float>::max() ? -std::numeric_limits<float>::max()
                                                                   : static_cast<float>(d);
      algo::set_gallery_param_number(e, f.key, value);
    }
  }
  const auto colour = [&](std::string_view key, std::array<float, 4>& out) {
    // A colour is looked up in the effect's own parameters, then in `fallback`, and otherwise
    // keeps the kind's default. An own colour that does not read also moves on to `fallback`.
    if (auto c = gallery_color_from_json(base::json_member(params, key))) out = *c;
    else if (auto f = fallback ? gallery_color_from_json(base::json_member(*fallback, key)) : std::nullopt) out = *f;
  };
  colour("foreground", e.foreground);
  colour("background", e.background);
  colour("glowColor", e.glow);
  return e;
}

std::optional<CommandError> check_gallery_params(std::string_view id, const json& params) {
  static constexpr std::array<std::string_view, 3> kKeys{"foreground", "background", "glowColor"};
  // The colours, then the values of the effect `kind` (none when it names no effect).
  const auto check = [&](const json& object, std::optional<uint8_t> kind,
                         std::string_view prefix) -> std::optional<CommandError> {
    // These are the same three keys `build_gallery_effect` reads; a colour key added there needs
    // adding here too.
    for (std::string_view key : kKeys)
      if (auto refused = engine::color_param_refusal(id, object, key, fmt::format("{}{}", prefix, key)))
        return refused;
    if (!kind) return std::nullopt;
    return spec_value_refusal(id, algo::gallery_param_specs(*kind), object, prefix, true);
  };
  // Taking the smaller length keeps `substr` from throwing on an id shorter than the prefix.
  if (id != kGalleryId)
    return check(params, algo::gallery_effect_from_name(id.substr(std::min(id.size(), kEffectPrefix.size()))), "");
  // The top-level colours are checked too, since they are the fallback for each element of the
  // chain.
  if (auto refused = check(params, std::nullopt, "")) return refused;
  const json* effects = base::json_member(params, "effects");
  // An `effects` that is missing or no array passes here; the chain then reads as empty, and
  // `run_filter_gallery` refuses that.
  if (!effects || !effects->is_array()) return std::nullopt;
  for (size_t i = 0; i < effects->size(); ++i) {
    const json& element = (*effects)[i];
    const json* own = base::json_member(element, "params");
    // Anything else in its place would leave the element's own keys as its parameters.
    if (own && !own->is_null() && !own->is_object())
      return CommandError::invalid_params(id, fmt::format("`effects[{}].params` must be an object", i));
    // This must pick the same object as `parse_gallery_effects` does, or the check would look at
    // values other than those the effect is built from.
    const bool nested = own && own->is_object();
    const json* filter = base::json_member(element, "filter");
    const std::optional<uint8_t> kind = filter && filter->is_string()
                                            ? algo::gallery_effect_from_name(filter->get_ref<const std::string&>())
                                            : std::nullopt;
    // With a `params` object, a bad colour in the second element is named
    // `effects[1].params.foreground`; without one, `effects[1].foreground`.
    if (auto refused = check(nested ? *own : element, kind, fmt::format("effects[{}].{}", i, nested ? "params." : "")))
      return refused;
  }
  return std::nullopt;
}

base::expected<std::vector<algo::GalleryEffect>, std::string> parse_gallery_effects(const json& params) {
  std::vector<algo::GalleryEffect> out;
  const json* effects = base::json_member(params, "effects");
  if (!effects || !effects->is_array()) return out;
  // The limit counts kept effects, so hidden elements do not use it up.
  for (size_t i = 0; i < effects->size() && out.size() < kMaxChainEffects; ++i) {
    const json& element = (*effects)[i];
    if (!element.is_object()) return base::unexpected(fmt::format("effect {}: missing `filter`", i));
    // Visibility is tested before the filter name, so a hidden element with an unknown filter does
    // not fail the chain. A `visible` that is no boolean counts as shown.
    if (const json* visible = base::json_member(element, "visible"); visible && visible->is_boolean() && !visible->get<bool>())
      continue;
    const json* filter = base::json_member(element, "filter");
    if (!filter || !filter->is_string()) return base::unexpected(fmt::format("effect {}: missing `filter`", i));
    const std::string& name = filter->get_ref<const std::string&>();
    const std::optional<uint8_t> kind = algo::gallery_effect_from_name(name);
    if (!kind) return base::unexpected(fmt::format("effect {}: unknown gallery filter `{}`", i, name));
    const json* own = base::json_member(element, "params");
    // The whole request is passed as the fallback, which lets one top-level "foreground" serve
    // each effect that has none of its own.
    out.push_back(build_gallery_effect(*kind, own && own->is_object() ? *own : element, &params));
  }
  return out;
}

std::optional<algo::FilterSpec> gallery_filter_spec(std::string_view id, const json& params) {
  if (id == kGalleryId) {
    auto effects = parse_gallery_effects(params);
    // A chain with one bad element becomes empty as a whole, not shortened, and the message is
    // dropped here.
    return algo::FilterSpec{algo::filters::FilterGallery{effects ? std::move(*effects) : std::vector<algo::GalleryEffect>{}}};
  }
  if (!id.starts_with(kEffectPrefix)) return std::nullopt;
  const std::optional<uint8_t> kind = algo::gallery_effect_from_name(id.substr(kEffectPrefix.size()));
  if (!kind) return std::nullopt;
  // There is no fallback, because `params` is already the top level of the request.
  return algo::FilterSpec{algo::filters::FilterGallery{{build_gallery_effect(*kind, params, nullptr)}}};
}

json gallery_catalogue() {
  json categories = json::array();
  for (const algo::GalleryCategory& c : algo::gallery_categories()) categories.push_back(c.name);
  json filters = json::array();
  const auto specs = algo::gallery_effect_specs();
  for (size_t k = 0; k < specs.size(); ++k)
    filters.push_back({{"key", specs[k].id},
                       {"name", specs[k].name},
                       {"category", category_of(k)},
                       {"command", std::string(kEffectPrefix) + std::string(specs[k].id)},
                       {"params", specs[k].spec}});
  return json{{"categories", std::move(categories)}, {"filters", std::move(filters)}};
}

namespace {

// The gallery's own flags, "list" and each effect's "visible": a value that is no boolean is refused rather
// than read as "not listing" or "shown".
base::expected<bool, CommandError> read_gallery_flags(const json& params) {
  const engine::CommandParams p{kGalleryId, &params};
  const auto list = engine::read_bool(p, "list", false);
  if (!list) return list;
  // The flag's value is discarded; the read is made only for its refusal. It happens even when
  // "list" is true.
  if (const json* effects = p.get("effects"); effects && effects->is_array())
    for (size_t i = 0; i < effects->size(); ++i)
      if (auto visible = engine::read_nested_bool(p, (*effects)[i], "visible",
                                                  fmt::format("effects[{}].visible", i), true);
          !visible)
        return base::unexpected(std::move(visible.error()));
  return *list;
}

}  // namespace

CommandResult run_filter_gallery(engine::Engine& engine, const json& params) {
  auto list = read_gallery_flags(params);
  if (!list) return engine::command_error(std::move(list.error()));
  // Listing returns before the chain is checked, so it needs no `effects`.
  if (*list) return gallery_catalogue();
  if (auto refused = check_gallery_params(kGalleryId, params))
    return engine::command_error(std::move(*refused));
  // The chain is parsed here only for its error message and the emptiness test; the runner gets
  // the original JSON.
  auto effects = parse_gallery_effects(params);
  if (!effects) return engine::command_error(CommandError::failed(effects.error()));
  // A chain whose elements are all hidden is empty too and is refused the same way.
  if (effects->empty())
    return engine::command_error(CommandError::failed(
        R"(filter.filterGallery needs `effects`: [{"filter": "<key>", "params": {...}}] (pass {"list": true} for the catalogue))"));
  return run_filter_command(engine, kGalleryId, params);
}

std::vector<engine::CommandSpec> filter_gallery_command_specs() {
  std::vector<engine::CommandSpec> out;
  out.reserve(1 + algo::kGalleryEffectCount);
  out.push_back(engine::CommandSpec{std::string(kGalleryId), "Filter Gallery…", {"Filter"},
                                    R"({"effects":json,"foreground":json,"background":json,"list":bool})",
                                    require_filter_target, run_filter_gallery, std::nullopt, true});
  const auto specs = algo::gallery_effect_specs();
  // One index picks the id, label, parameter text and handler, so each command runs the effect it
  // is named after.
  for (size_t k = 0; k < specs.size(); ++k)
    out.push_back(engine::CommandSpec{std::string(kEffectPrefix) + std::string(specs[k].id), std::string(specs[k].name),
                                      {}, std::string(specs[k].spec), require_filter_target, kEffectRuns[k],
                                      std::nullopt, true});
  return out;
}

}  // namespace qv::commands
