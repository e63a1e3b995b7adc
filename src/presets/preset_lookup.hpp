// The one place where preset commands compare a name they were given with the names of a list: each
// lookup walks the list from its front and stops at the first match. Group, shape and table names
// match byte for byte (no case folding, trimming or normalisation); brush preset names fold ASCII
// letters, as every brush preset command does.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "paint/brush_library.hpp"
#include "presets/library_records.hpp"

namespace qv::presets {

// The index of the first group named exactly `name`; any group list (its elements have a `name`).
template <class Group>
std::optional<size_t> preset_group_index(std::span<const Group> groups, std::string_view name) {
  for (size_t i = 0; i < groups.size(); ++i)
    if (groups[i].name == name) return i;
  return std::nullopt;
}
template <class Group>
std::optional<size_t> preset_group_index(const std::vector<Group>& groups, std::string_view name) {
  return preset_group_index(std::span<const Group>(groups), name);
}

inline std::optional<size_t> find_string_position(std::span<const std::string> list, std::string_view text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] == text) return i;
  return std::nullopt;
}

inline std::optional<size_t> find_brush_preset_position(std::span<const paint::BrushPreset> presets,
                                                        std::string_view name) {
  for (size_t i = 0; i < presets.size(); ++i)
    if (paint::brush_names_match(presets[i].name, name)) return i;
  return std::nullopt;
}

inline const CustomShape* find_custom_shape(std::span<const CustomShape> shapes, std::string_view name) {
  for (const CustomShape& s : shapes)
    if (s.name == name) return &s;
  return nullptr;
}

// A static table of entries that each have a `name` (static text) beside their data.
template <class Entry>
const Entry* find_named_entry(std::span<const Entry> table, std::string_view name) {
  for (const Entry& e : table)
    if (std::string_view(e.name) == name) return &e;
  return nullptr;
}

// The first item of any group whose own name is exactly `name`: the group's index and the item's.
template <class Group>
std::optional<std::pair<size_t, size_t>> find_preset(const std::vector<Group>& groups, std::string_view name) {
  for (size_t g = 0; g < groups.size(); ++g)
    for (size_t i = 0; i < groups[g].items.size(); ++i)
      if (groups[g].items[i].name == name) return std::pair{g, i};
  return std::nullopt;
}

}  // namespace qv::presets
