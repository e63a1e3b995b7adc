// The JSON arrays commands answer with, one small object per listed item: Blend If ranges, layers found
// by id, patterns, keyboard shortcuts and tool presets; and the shortcut in force for each command.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "engine/catalogue.hpp"

namespace qv::edit {

// Press-and-hold tool switches that are not catalogue commands but carry shortcuts.
struct TemporaryToolBinding {
  std::string_view id;
  std::string_view label;
  std::string_view shortcut;
};
inline constexpr TemporaryToolBinding kTemporaryToolBindings[] = {
    {"tools.temporary.hand", "Hand Tool (hold)", "Space"},
    {"tools.temporary.zoomIn", "Zoom In (hold, drag to scrub)", "Cmd+Space"},
    {"tools.temporary.zoomOut", "Zoom Out (hold)", "Cmd+Alt+Space"},
};

using ShortcutMap = std::map<std::string, std::string>;

// A default shortcut from outside the catalogue (the menu tables); an empty text is no shortcut.
struct DefaultShortcutRow {
  std::string_view id;
  std::string_view shortcut;
};

// (command id, shortcut) in force: catalogue commands in order, then the ids only `ahead` or `behind`
// name, then the temporary tools, each id once. An id's default is the first non-empty shortcut of
// `ahead`, the catalogue, `behind` and the temporary tools; an override wins (an empty one removes the
// shortcut). Overrides for unknown ids are ignored. The texts point into the inputs.
std::vector<std::pair<std::string_view, std::string_view>> effective_shortcuts(
    const ShortcutMap& overrides, std::span<const engine::CommandSpec> catalogue,
    std::span<const TemporaryToolBinding> temporary = kTemporaryToolBindings,
    std::span<const DefaultShortcutRow> ahead = {}, std::span<const DefaultShortcutRow> behind = {});

// One row the shortcuts listing may show.
struct ShortcutItem {
  std::string_view id;
  std::string_view label;
  std::vector<std::string> menu;
  std::optional<std::string_view> default_shortcut;
  bool hold = false;  // a temporary-tool binding
};
// The catalogue's commands, then the temporary tools under "Tools" > "Temporary".
std::vector<ShortcutItem> shortcut_items(
    std::span<const engine::CommandSpec> catalogue,
    std::span<const TemporaryToolBinding> temporary = kTemporaryToolBindings);
// {"id", "label", "menu", "default", "shortcut"(, "hold": true)} for each item `listed` keeps.
std::vector<nlohmann::json> shortcut_entries(std::span<const ShortcutItem> items,
                                             const std::function<bool(const ShortcutItem&)>& listed,
                                             const ShortcutMap& overrides);

// {"channel", "thisLayer", "underlying"} for each Blend If item that is not neutral.
std::vector<nlohmann::json> blend_if_entries(const doc::BlendIf& blend_if);
// {"layer", "name"} for each id that names a layer.
std::vector<nlohmann::json> layer_name_entries(const doc::Document& document,
                                               std::span<const doc::LayerId> ids);
// {"id", "name", "width", "height"} of the first pattern with each id; the name without its
// localisation key.
std::vector<nlohmann::json> pattern_entries(std::span<const std::string> ids,
                                            std::span<const doc::Pattern> patterns);

struct ToolPresetRef {
  std::string_view name;
  std::string_view tool;
};
// {"name", "tool"} of each preset, or of those whose normalised tool name equals `tool` when given.
std::vector<nlohmann::json> tool_preset_entries(
    std::span<const ToolPresetRef> presets, std::optional<std::string_view> tool,
    const std::function<std::string(std::string_view)>& normalize);

}  // namespace qv::edit
