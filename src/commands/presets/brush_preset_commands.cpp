/*
 * Renames and moves single brush presets, and moves, renames and deletes whole groups, all within
 * the engine's one flat preset list. A group has no record of its own: it is the set of presets
 * carrying the same group text, and groups are ordered by where each first appears in the list.
 * The commands read and check their parameters through shared helpers before they touch the list,
 * so a refused request leaves it as it was. A change raises the store's revision, and a preset
 * whose name or group text changes stops counting as built in.
 */
#include "commands/presets/brush_preset_commands.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "engine/params.hpp"
#include "presets/preset_lookup.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;
using paint::BrushPreset;

namespace {

constexpr std::string_view kRename = "brush.presets.rename";
constexpr std::string_view kMove = "brush.presets.move";
constexpr std::string_view kMoveGroup = "brush.presets.moveGroup";
constexpr std::string_view kRenameGroup = "brush.presets.renameGroup";
constexpr std::string_view kDeleteGroup = "brush.presets.deleteGroup";

template <class T>
using Read = base::expected<T, CommandError>;

// Counts characters and not bytes, so the limit of 255 is the same for every script: "é" takes two
// bytes in UTF-8 but counts once. Each call of utf8_next moves `i` on to the next character.
size_t scalar_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) (void)base::utf8_next(s, i);
  return n;
}

// Trims before checking, so " Soft " is taken as "Soft" and a name of nothing but spaces counts as
// missing. The limit applies to the trimmed text, and exactly 255 characters still pass.
Read<std::string> required_name_param(const json& params, std::string_view key, std::string_view id) {
  const json* v = engine::param_value(params, key);
  if (!v || !v->is_string()) return base::unexpected(CommandError::invalid_params(id, "missing `" + std::string(key) + "`"));
  const std::string_view t = base::trim_unicode_space(v->get_ref<const std::string&>());
  if (t.empty()) return base::unexpected(CommandError::invalid_params(id, "missing `" + std::string(key) + "`"));
  if (scalar_count(t) > 255)
    return base::unexpected(CommandError::invalid_params(id, "`" + std::string(key) + "` is longer than 255 characters"));
  return std::string(t);
}

// Turns a name parameter into a position in the list. The position holds only until the list is
// next changed, which matters in run_brush_presets_move.
Read<size_t> find_brush_preset_param(const Engine& engine, const json& params, std::string_view key, std::string_view id) {
  auto name = required_name_param(params, key, id);
  if (!name) return base::unexpected(std::move(name.error()));
  if (auto at = presets::find_brush_preset_position(engine.brush_presets.presets, *name)) return *at;
  return base::unexpected(CommandError::invalid_params(id, "no brush preset named `" + *name + "`"));
}

// Keeps two cases apart: a parameter that is absent gives no value, while an empty text gives an
// empty group name, which is a legal group to name.
Read<std::optional<std::string>> optional_group_param(const json& params, std::string_view key, std::string_view id) {
  const json* v = engine::param_value(params, key);
  if (!v) return std::optional<std::string>();
  if (!v->is_string() || scalar_count(v->get_ref<const std::string&>()) > 255)
    return base::unexpected(CommandError::invalid_params(
        id, "`" + std::string(key) + "` must be a group name (string, at most 255 characters)"));
  return std::optional<std::string>(std::string(base::trim_unicode_space(v->get_ref<const std::string&>())));
}

// A group exists only through its presets, so it is found by looking for at least one member. The
// callers can therefore count on the group not being empty.
Read<std::string> required_group(const Engine& engine, const json& params, std::string_view key, std::string_view id) {
  auto group = optional_group_param(params, key, id);
  if (!group) return base::unexpected(std::move(group.error()));
  // Tests whether the parameter was given, not whether its text is empty; an empty name goes on to
  // the lookup like any other.
  if (!*group) return base::unexpected(CommandError::invalid_params(id, "missing `" + std::string(key) + "`"));
  const auto& list = engine.brush_presets.presets;
  if (std::none_of(list.begin(), list.end(), [&](const BrushPreset& p) { return p.group == **group; }))
    return base::unexpected(CommandError::invalid_params(id, "no brush preset group named `" + **group + "`"));
  return **group;
}

Read<std::optional<size_t>> index_param(const json& params, std::string_view id) {
  const json* v = engine::param_value(params, "index");
  if (!v) return std::optional<size_t>();
  if (auto n = json_index(v)) return std::optional<size_t>(static_cast<size_t>(*n));
  return base::unexpected(CommandError::invalid_params(id, "`index` must be a non-negative integer"));
}

// The group names of `list` in order of first appearance.
std::vector<std::string> group_order(const std::vector<BrushPreset>& list) {
  std::vector<std::string> out;
  for (const BrushPreset& p : list)
    if (std::find(out.begin(), out.end(), p.group) == out.end()) out.push_back(p.group);
  return out;
}

}  // namespace

CommandResult run_brush_presets_rename(Engine& engine, const json& params) {
  auto at = find_brush_preset_param(engine, params, "name", kRename);
  if (!at) return base::unexpected(std::move(at.error()));
  auto new_name = required_name_param(params, "newName", kRename);
  if (!new_name) return base::unexpected(std::move(new_name.error()));
  auto& list = engine.brush_presets.presets;
  // A hit on the preset itself is no clash, so renaming a preset to the name it already has
  // succeeds, and the test below then leaves the mark and the revision alone.
  if (auto other = presets::find_brush_preset_position(list, *new_name); other && *other != *at)
    return base::unexpected(CommandError::invalid_params(kRename, "a brush preset named `" + *new_name + "` already exists"));
  if (list[*at].name != *new_name) {
    list[*at].name = *new_name;
    list[*at].builtin = false;
    ++engine.brush_presets.revision;
  }
  return CommandValue(json{{"name", *new_name}});
}

// Takes the preset out, works out its new place in the shortened list and puts it back in. The
// place comes from `before` if given, else from `index` counted within the target group, else it
// is the end of that group.
CommandResult run_brush_presets_move(Engine& engine, const json& params) {
  auto& list = engine.brush_presets.presets;
  auto moving = find_brush_preset_param(engine, params, "name", kMove);
  if (!moving) return base::unexpected(std::move(moving.error()));
  std::optional<size_t> before;
  if (engine::param_value(params, "before")) {
    auto b = find_brush_preset_param(engine, params, "before", kMove);
    if (!b) return base::unexpected(std::move(b.error()));
    if (*b == *moving) return base::unexpected(CommandError::invalid_params(kMove, "`before` names the preset being moved"));
    before = *b;
  }
  auto index = index_param(params, kMove);
  if (!index) return base::unexpected(std::move(index.error()));
  auto group = optional_group_param(params, "group", kMove);
  if (!group) return base::unexpected(std::move(group.error()));
  // The target group is the one named, else that of `before`, else the preset's own. The check
  // that follows is needed only when both are given, since they could then disagree.
  const std::string target = *group ? **group : before ? list[*before].group : list[*moving].group;
  if (*group && before && list[*before].group != target)
    return base::unexpected(CommandError::invalid_params(kMove, "`before` is not in group `" + target + "`"));

  // Remembered by name because the erase shifts positions: with the preset at 1 moved before the
  // one at 3, the latter stands at 2 afterwards. The later lookup must find it, as `before` was
  // refused if it named the moving preset.
  const std::string before_name = before ? list[*before].name : std::string();
  BrushPreset preset = std::move(list[*moving]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*moving));
  // Reordering within a group keeps the built-in mark; only a change of group clears it.
  if (preset.group != target) {
    preset.group = target;
    preset.builtin = false;
  }
  // The end of the list is the place for a target group that has no other members, such as one
  // that comes into being with this move.
  size_t place = list.size();
  if (before) {
    place = *presets::find_brush_preset_position(list, before_name);
  } else {
    // Positions are collected without the moving preset. With members at 2, 3 and 4, index 1 gives
    // place 3, while index 9 is past the last and gives place 5, right behind the group.
    std::vector<size_t> members;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].group == target) members.push_back(i);
    if (*index && **index < members.size()) place = members[**index];
    else if (!members.empty()) place = members.back() + 1;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), std::move(preset));
  ++engine.brush_presets.revision;
  // Counts the members of the group ahead of the preset, so the reply gives its actual zero-based
  // place there even when the requested index was too large.
  size_t in_group = 0;
  for (size_t i = 0; i < place; ++i) in_group += list[i].group == target;
  return CommandValue(json{{"name", list[place].name}, {"group", target}, {"index", in_group}});
}

// Moves a whole group to stand before another one or at a given place among the groups, and to the
// end of the list when neither is given.
CommandResult run_brush_presets_move_group(Engine& engine, const json& params) {
  auto group = required_group(engine, params, "group", kMoveGroup);
  if (!group) return base::unexpected(std::move(group.error()));
  std::optional<std::string> before;
  if (engine::param_value(params, "before")) {
    auto b = required_group(engine, params, "before", kMoveGroup);
    if (!b) return base::unexpected(std::move(b.error()));
    if (*b == *group) return base::unexpected(CommandError::invalid_params(kMoveGroup, "`before` names the group being moved"));
    before = *b;
  }
  auto index = index_param(params, kMoveGroup);
  if (!index) return base::unexpected(std::move(index.error()));

  auto& list = engine.brush_presets.presets;
  std::vector<BrushPreset> block, rest;
  // Both parts keep their order. Members that were scattered over the list end up side by side in
  // `block`, so moving a group also gathers it. The presets are moved out, so `list` is unusable
  // until it is replaced below.
  for (BrushPreset& p : list) (p.group == *group ? block : rest).push_back(std::move(p));
  size_t place = rest.size();
  const auto first_of = [&](const std::string& g) {
    return static_cast<size_t>(std::find_if(rest.begin(), rest.end(), [&](const BrushPreset& p) { return p.group == g; }) -
                               rest.begin());
  };
  if (before) {
    place = first_of(*before);
  } else if (*index) {
    // The index counts the groups without the one being moved. With A, B and C, moving A to index
    // 1 looks at B and C and lands before C, which gives B, A, C. An index past the last group
    // leaves the place at the end.
    const std::vector<std::string> groups = group_order(rest);
    if (**index < groups.size()) place = first_of(groups[**index]);
  }
  rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(place), std::make_move_iterator(block.begin()),
              std::make_move_iterator(block.end()));
  list = std::move(rest);
  ++engine.brush_presets.revision;
  // The order is worked out anew from the finished list, so the reply shows where the group really
  // landed.
  const std::vector<std::string> groups = group_order(list);
  const size_t at = static_cast<size_t>(std::find(groups.begin(), groups.end(), *group) - groups.begin());
  return CommandValue(json{{"group", *group}, {"index", at}});
}

// Rewrites the group text of each member, since that text is all there is to a group. Taking the
// name of another existing group is refused, as the two would otherwise merge with nothing left to
// tell them apart.
CommandResult run_brush_presets_rename_group(Engine& engine, const json& params) {
  auto group = required_group(engine, params, "group", kRenameGroup);
  if (!group) return base::unexpected(std::move(group.error()));
  auto new_name = required_name_param(params, "newName", kRenameGroup);
  if (!new_name) return base::unexpected(std::move(new_name.error()));
  auto& list = engine.brush_presets.presets;
  // Has to come before the search for an existing group, which would find this very group and
  // report a clash. Nothing changed, so the revision stays as it is.
  if (*new_name == *group) return CommandValue(json{{"group", *new_name}});
  if (std::any_of(list.begin(), list.end(), [&](const BrushPreset& p) { return p.group == *new_name; }))
    return base::unexpected(CommandError::invalid_params(kRenameGroup, "a group named `" + *new_name + "` already exists"));
  for (BrushPreset& p : list)
    if (p.group == *group) {
      p.group = *new_name;
      p.builtin = false;
    }
  ++engine.brush_presets.revision;
  return CommandValue(json{{"group", *new_name}});
}

// Removes every preset of the group, built-in ones included. `deleted` is at least 1, because
// required_group refuses a group without members, and `count` is the number of presets left in the
// whole list.
CommandResult run_brush_presets_delete_group(Engine& engine, const json& params) {
  auto group = required_group(engine, params, "group", kDeleteGroup);
  if (!group) return base::unexpected(std::move(group.error()));
  auto& list = engine.brush_presets.presets;
  const size_t removed = static_cast<size_t>(std::erase_if(list, [&](const BrushPreset& p) { return p.group == *group; }));
  ++engine.brush_presets.revision;
  return CommandValue(json{{"deleted", removed}, {"count", list.size()}});
}

}  // namespace qv::commands
