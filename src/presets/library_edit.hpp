// The edit actions every grouped preset library shares (shapes, styles, gradients, pattern entries):
// rename, delete, move, newGroup, renameGroup and deleteGroup over a list of named groups, changed in
// place. The caller reads "action" and wraps a failure's text as its own command's error.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/expected.hpp"
#include "base/text.hpp"
#include "presets/library_records.hpp"
#include "presets/preset_lookup.hpp"

namespace qv::presets {

// What an edit gave, and whether the library changed: a delete of several names that fails late has
// already removed the earlier ones, and the caller must still count that as a change.
struct LibraryEdit {
  base::expected<nlohmann::json, std::string> result;
  bool changed = false;
};

// The name a lookup compares: a pattern entry is its own id.
inline const std::string& preset_item_name(const std::string& id) { return id; }
template <class T>
const std::string& preset_item_name(const T& item) {
  return item.name;
}

// The items of a group: every library's groups hold them as `items`, the gradient library as `presets`.
template <class T>
std::vector<T>& preset_items(PresetGroup<T>& group) {
  return group.items;
}
template <class T>
const std::vector<T>& preset_items(const PresetGroup<T>& group) {
  return group.items;
}
inline std::vector<doc::GradientPreset>& preset_items(doc::GradientPresetGroup& group) { return group.presets; }
inline const std::vector<doc::GradientPreset>& preset_items(const doc::GradientPresetGroup& group) {
  return group.presets;
}

// The index of the first group named `name`, a new empty group of that name appended when there is none;
// without a name the first group, "Presets" made when the library is empty.
template <class Group>
size_t group_index_or_create(std::vector<Group>& groups, std::optional<std::string_view> name) {
  if (!name) {
    if (groups.empty()) groups.push_back({"Presets", {}});
    return 0;
  }
  if (auto i = preset_group_index(groups, *name)) return *i;
  groups.push_back({std::string(*name), {}});
  return groups.size() - 1;
}

// The first item named `name`, searched only in groups named `group` when one is given.
template <class Group>
std::optional<std::pair<size_t, size_t>> find_preset_in(const std::vector<Group>& groups, std::string_view name,
                                                        const std::optional<std::string>& group) {
  for (size_t g = 0; g < groups.size(); ++g) {
    if (group && groups[g].name != *group) continue;
    const auto& items = preset_items(groups[g]);
    for (size_t i = 0; i < items.size(); ++i)
      if (preset_item_name(items[i]) == name) return std::pair{g, i};
  }
  return std::nullopt;
}

inline std::string no_preset_error(std::string_view name) { return "no preset \"" + std::string(name) + "\""; }
inline std::string no_group_error(std::string_view name) { return "no group \"" + std::string(name) + "\""; }

// `base` when no group has it, else "{base} 1", "{base} 2", … the first free one.
template <class Group>
std::string unique_group_name(const std::vector<Group>& groups, const std::string& base) {
  if (!preset_group_index(groups, base)) return base;
  for (uint64_t n = 1;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!preset_group_index(groups, candidate)) return candidate;
  }
}

namespace library_edit_detail {

inline const nlohmann::json* member(const nlohmann::json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it == params.end() ? nullptr : &*it;
}

// A text parameter trimmed of Unicode white space; none when absent, not a text or blank.
inline std::optional<std::string> trimmed_text(const nlohmann::json& params, std::string_view key) {
  const nlohmann::json* v = member(params, key);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view t = base::trim_unicode_space(v->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

inline base::expected<std::string, std::string> required_text(const nlohmann::json& params, std::string_view key) {
  if (auto t = trimmed_text(params, key)) return std::move(*t);
  return base::unexpected("missing `" + std::string(key) + "`");
}

}  // namespace library_edit_detail

// Carries out one action over `groups`. "group" (trimmed, when a non-blank text) narrows the preset
// lookups of rename, delete and move; renameGroup and deleteGroup require it. Rename keeps item names
// unique over the whole library; group names need not be unique, and every lookup takes the first.
template <class Group>
LibraryEdit edit_preset_library(std::vector<Group>& groups, std::string_view action, const nlohmann::json& params) {
  using namespace library_edit_detail;
  using nlohmann::json;
  using T = typename std::remove_reference_t<decltype(preset_items(groups.front()))>::value_type;
  const std::optional<std::string> filter = trimmed_text(params, "group");
  const auto failed = [](std::string message, bool changed = false) {
    return LibraryEdit{base::unexpected(std::move(message)), changed};
  };
  if (action == "move") {
    auto preset = required_text(params, "preset");
    if (!preset) return failed(preset.error());
    auto to = required_text(params, "to");
    if (!to) return failed(to.error());
    const auto at = find_preset_in(groups, *preset, filter);
    if (!at) return failed(no_preset_error(*preset));
    auto& from = preset_items(groups[at->first]);
    T item = std::move(from[at->second]);
    from.erase(from.begin() + static_cast<ptrdiff_t>(at->second));
    auto& target = preset_items(groups[group_index_or_create(groups, std::optional<std::string_view>(*to))]);
    size_t position = target.size();
    if (const json* index = member(params, "index")) {
      if (index->is_number_unsigned())
        position = std::min<uint64_t>(index->get<uint64_t>(), target.size());
      else if (index->is_number_integer() && index->get<int64_t>() >= 0)
        position = std::min<uint64_t>(static_cast<uint64_t>(index->get<int64_t>()), target.size());
    }
    target.insert(target.begin() + static_cast<ptrdiff_t>(position), std::move(item));
    return {json{{"group", *to}}, true};
  }
  if (action == "rename") {
    auto preset = required_text(params, "preset");
    if (!preset) return failed(preset.error());
    auto name = required_text(params, "name");
    if (!name) return failed(name.error());
    const auto at = find_preset_in(groups, *preset, filter);
    if (!at) return failed(no_preset_error(*preset));
    T& item = preset_items(groups[at->first])[at->second];
    if (*name != preset_item_name(item) && find_preset_in(groups, *name, std::nullopt))
      return failed("a preset named \"" + *name + "\" already exists");
    if constexpr (std::is_same_v<T, std::string>)
      item = *name;
    else
      item.name = *name;
    return {json{{"name", *name}}, true};
  }
  if (action == "delete") {
    std::vector<std::string> names;
    if (const json* list = member(params, "preset"); list && list->is_array()) {
      for (const json& e : *list)
        if (e.is_string()) names.push_back(e.get<std::string>());
    } else {
      auto one = required_text(params, "preset");
      if (!one) return failed(one.error());
      names.push_back(std::move(*one));
    }
    bool removed = false;
    for (const std::string& name : names) {
      const auto at = find_preset_in(groups, name, filter);
      if (!at) return failed(no_preset_error(name), removed);
      auto& items = preset_items(groups[at->first]);
      items.erase(items.begin() + static_cast<ptrdiff_t>(at->second));
      removed = true;
    }
    return {json{{"deleted", names.size()}}, true};
  }
  if (action == "newGroup") {
    const std::string name = unique_group_name(groups, trimmed_text(params, "name").value_or("Group"));
    groups.push_back({name, {}});
    return {json{{"group", name}}, true};
  }
  if (action == "renameGroup" || action == "deleteGroup") {
    auto group = required_text(params, "group");
    if (!group) return failed(group.error());
    std::optional<std::string> name;
    if (action == "renameGroup") {
      auto n = required_text(params, "name");
      if (!n) return failed(n.error());
      name = std::move(*n);
    }
    const auto at = preset_group_index(groups, *group);
    if (!at) return failed(no_group_error(*group));
    if (name) {
      groups[*at].name = *name;
      return {json{{"group", *name}}, true};
    }
    const size_t count = preset_items(groups[*at]).size();
    groups.erase(groups.begin() + static_cast<ptrdiff_t>(*at));
    return {json{{"deleted", count}, {"group", *group}}, true};
  }
  return failed("unknown action " + std::string(action));
}

}  // namespace qv::presets
