// Parameter, attribute and name filters.
#include "engine/param_filters.hpp"

#include <algorithm>

#include "base/json.hpp"

namespace qv::engine {
namespace {

bool internal_key(std::string_view key) {
  return key.size() >= 2 && key[0] == '_' && key[1] == '_';
}

// Builds a fresh object and leaves `params` untouched. Only top-level keys are filtered; nested
// objects are copied whole, including any "__" keys inside them.
nlohmann::json without(const nlohmann::json& params, std::initializer_list<std::string_view> dropped) {
  nlohmann::json out = nlohmann::json::object();
  if (!params.is_object()) return out;
  for (auto it = params.begin(); it != params.end(); ++it) {
    const std::string& k = it.key();
    if (internal_key(k) || std::find(dropped.begin(), dropped.end(), k) != dropped.end()) continue;
    out[k] = *it;
  }
  return out;
}

// Takes the map by value so that kept values can be moved, not copied. `keep` sees each value
// before it is moved, and must not hold on to it. A map that is not an object gives {}.
template <typename Keep>
nlohmann::json keep_entries(nlohmann::json a, Keep keep) {
  nlohmann::json out = nlohmann::json::object();
  if (!a.is_object()) return out;
  for (auto it = a.begin(); it != a.end(); ++it)
    if (keep(it.key(), *it)) out[it.key()] = std::move(*it);
  return out;
}

// Bytes outside A to Z must match exactly, so accented letters that differ in case count as
// different, unlike in lower_case_name.
bool equal_ascii_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

// "id" and "target" survive here, while plugin_params drops them; the two lists are not
// interchangeable.
nlohmann::json stored_adjustment_params(const nlohmann::json& params) {
  return without(params, {"layer", "channel", "coalesce", "targetChannel"});
}

// "coalesce" and "targetChannel" are kept, as they may be parameters of the plugin itself.
nlohmann::json plugin_params(const nlohmann::json& params) {
  return without(params, {"id", "layer", "target", "channel"});
}

nlohmann::json attributes_differing_from(nlohmann::json a, const nlohmann::json& b) {
  return keep_entries(std::move(a), [&](const std::string& k, const nlohmann::json& v) {
    // With nothing to compare against, every entry of `a` counts as differing;
    // attributes_shared_with then returns none.
    if (!b.is_object()) return true;
    auto it = b.find(k);
    return it == b.end() || !base::json_strict_equal(*it, v);
  });
}

nlohmann::json attributes_shared_with(nlohmann::json a, const nlohmann::json& b) {
  return keep_entries(std::move(a), [&](const std::string& k, const nlohmann::json& v) {
    // Equal "style_sheet" entries therefore show up neither here nor in attributes_differing_from.
    // Any other entry of `a` lands in exactly one of the two results.
    if (k == "style_sheet" || !b.is_object()) return false;
    auto it = b.find(k);
    return it != b.end() && base::json_strict_equal(*it, v);
  });
}

// Looks at keys alone, so an entry is dropped whatever its value.
nlohmann::json attributes_outside(nlohmann::json a, const std::set<std::string, std::less<>>& keys) {
  return keep_entries(std::move(a),
                      [&](const std::string& k, const nlohmann::json&) { return !keys.contains(k); });
}

std::vector<std::string> hidden_builtin_names(std::span<const std::string> builtin_names,
                                              std::span<const std::string> preset_names) {
  // Compares each built-in name with the presets in turn. With no presets at all, every built-in
  // name is returned as hidden.
  std::vector<std::string> out;
  for (const std::string& name : builtin_names)
    if (std::none_of(preset_names.begin(), preset_names.end(),
                     [&](const std::string& p) { return equal_ascii_fold(p, name); }))
      out.push_back(name);
  return out;
}

std::vector<std::pair<std::string, vector::Path>> built_in_shape_paths(
    std::vector<std::pair<std::string, std::string>> shapes, const ShapePathParser& parse) {
  std::vector<std::pair<std::string, vector::Path>> out;
  for (auto& [name, data] : shapes)
    if (auto path = parse(data)) out.emplace_back(std::move(name), std::move(*path));
  return out;
}

}  // namespace qv::engine
