// The Brushes tab of the Brush Settings window: the size row, the search row with the grid/list view
// toggle, the presets in their groups (tiles in grid view, rows in list view), the label that follows a
// dragged preset or group, and the footer with the preset count and the Delete, New and Import
// buttons. The tiles and rows collect what they are asked to do in an action list that is carried out
// once the list is drawn.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "paint/brush_preset.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// What the tab's rows, tiles and headers ask its frame for, collected while the list is drawn and
// carried out after it (`run_preset_actions`). Groups travel by key (the preset store's name: empty for
// the presets without a group), except ToggleGroup, which names the shown group.
struct BrushesTabAction {
  enum class Kind : uint8_t { Select, ToggleGroup, Move, MoveGroup, Rename, Delete, DeleteGroup };
  Kind kind = Kind::Select;
  // The preset's name; the group's for MoveGroup and DeleteGroup, the shown group's for ToggleGroup;
  // the renamed preset's or group's for Rename.
  std::string name;
  // Move: the group it goes to; MoveGroup: the group it goes before; Rename: the new name (empty: open
  // the rename editor).
  std::string target;
  std::optional<uint64_t> index;  // Move: its place in the group; none: the group's end
  bool group = false;             // Rename: the name is a group's
  BrushesTabAction() = default;
  BrushesTabAction(Kind kind, std::string name, std::string target = {}, std::optional<uint64_t> index = std::nullopt,
               bool group = false)
      : kind(kind), name(std::move(name)), target(std::move(target)), index(index), group(group) {}
  friend bool operator==(const BrushesTabAction&, const BrushesTabAction&) = default;
};
using BrushesTabActions = std::vector<BrushesTabAction>;

// Where a preset dragged onto another lands: the target's stored group and the place in it before
// (after, with `after`) the target, counted as the list will stand once the dragged preset has left
// its old place; none when no preset is called `target`.
struct PresetMoveTarget {
  std::string group;
  uint64_t index = 0;
  friend bool operator==(const PresetMoveTarget&, const PresetMoveTarget&) = default;
};
std::optional<PresetMoveTarget> preset_move_target(std::span<const paint::BrushPreset> presets, std::string_view dragged,
                                                   std::string_view target, bool after);

// Whether a preset is the brush in use: the same hardness, spacing and tip, and equal in everything
// else but the size, the colours, the smoothing and the section locks, which the user changes freely
// while the preset stays the chosen one.
bool brush_matches(const paint::BrushSettings& preset, const paint::BrushSettings& current);
// The search text as the list filters by it: without white space around it, lower-cased.
std::string brushes_filter_text(std::string_view search);

// What is being dragged in the list: a preset (kind 0) or a group (kind 1), by name.
inline constexpr char kBrushDragPayload[] = "qv-brush-item";
struct PresetDragPayload {
  uint8_t kind = 0;
  std::string name;
};
std::optional<PresetDragPayload> dragged_brush_item();
// The floating label's text: the name, "My Brushes" (translated) for the group without a name.
std::string brush_drag_label_text(const PresetDragPayload& item);
// A group's shown name.
std::string brush_group_label(std::string_view group);

// The first preset in list order that `brush_matches` the brush.
std::optional<size_t> current_brush_preset(std::span<const paint::BrushPreset> presets,
                                           const paint::BrushSettings& brush);
// Whether a preset's name holds the filter text, letters compared without case; an empty filter
// holds every preset.
bool brush_matches_filter(std::string_view name, std::string_view filter);

// The two view buttons at the right of the search row: "Grid view" then (left of it) "List view".
void brushes_view_toggle(bool& grid);
// The grid view of one group: `indices` into `presets`, those beyond the list skipped.
void brushes_grid_tiles(AppState& state, std::span<const size_t> indices, std::span<const paint::BrushPreset> presets,
                        const paint::BrushSettings& current, BrushesTabActions& actions);
// A tile's or row's interaction, right after it was drawn: a click selects it, it drags as its preset,
// a preset dropped on it moves beside it (left or right half of a tile, upper or lower half of a row,
// marked by a line while one hovers), and its context menu renames or deletes it.
void brush_preset_item(AppState& state, const Response& item, const paint::BrushPreset& preset,
                       std::span<const paint::BrushPreset> presets, bool grid, BrushesTabActions& actions);
// The preset's context menu on the item drawn last: "Rename Brush…", "Delete Brush" and the moves to
// the other groups.
void brush_preset_context_menu(AppState& state, const paint::BrushPreset& preset,
                               std::span<const paint::BrushPreset> presets, BrushesTabActions& actions);
// A group as the tree shows it: its shown name ("My Brushes" for the presets without a group) and the
// indices of its presets.
struct BrushGroupView {
  std::string name;
  std::vector<size_t> indices;
};
// The groups in the order of their first presets; presets without a group and those of a group named
// "My Brushes" share one.
std::vector<BrushGroupView> group_brush_presets(std::span<const paint::BrushPreset> presets);
// The store's name of a shown group: the empty text for "My Brushes" unless a preset's group is
// literally called so; the shown name otherwise.
std::string brush_group_key(std::string_view shown, std::span<const paint::BrushPreset> presets);

struct BrushTreeInputs {
  std::span<const BrushGroupView> groups;
  std::string_view search;                       // lower-cased; empty: no search
  std::span<const paint::BrushPreset> presets;
  std::span<const std::string> collapsed;        // shown names of the closed groups
  bool grid = false;
  const paint::BrushSettings* current = nullptr;
};
// The tree of groups: a group with no preset left after the search is not drawn; while searching every
// group is open. A 24-point header per group (chevron, folder, name, the count shown) that a click asks
// to toggle, that drags as its group, and on which a dragged preset is moved into the group (once
// "brush.presets.move" is registered) or a dragged group placed before it; under an open header its
// presets as tiles or 44-point rows. Headers are reported as "qv-brushes-group:{shown name}".
void brush_preset_tree(AppState& state, const BrushTreeInputs& in, BrushesTabActions& actions);
// The label beside the pointer while an item is dragged.
void brushes_drag_label(std::string_view name);
// The footer row: the count, Delete, New and Import.
void brushes_footer(AppState& state);
// Runs the actions in order; a command's error text becomes the status message and the next action
// runs. A Rename with an empty new name opens the rename editor; an unchanged one only closes it.
void run_preset_actions(AppState& state, const BrushesTabActions& actions);

// The rename editor's row while it is open: the name field, "OK" and "Cancel" (Enter and Escape).
void brush_rename_row(AppState& state, BrushesTabActions& actions);

// The whole tab over the frame's edited copy of the brush (its size row changes it).
void brushes_tab_body(AppState& state, paint::BrushSettings& edited);

}  // namespace qv::ui
