// Switches and tree edits on layers: visibility, the mask's enabled and linked flags, ungrouping, and
// deleting every hidden or empty layer. Each is one undo step.
#include "commands/extra/extra_commands.hpp"
#include "doc/tree.hpp"
#include "edit/layers/edits.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

using Edit = base::expected<EditResult, CommandError>;

// Changes flags on layers and reshapes the layer tree. Edits of a single layer settle its id from
// the parameters or the active layer, then find the layer again by that id inside the commit, in
// the document the edit is given. Ungrouping and deleting also choose the next active layer,
// because the old one may be gone. Both delete commands share one helper and differ only in label
// and test.
CommandResult set_layer_visibility(Engine& engine, const json& params, bool show) {
  const bool names_layer = params.is_object() && params.contains("layer");
  // The whole selection is switched only when no layer is named and more than one is selected;
  // otherwise a single layer changes.
  if (!names_layer)
    if (const DocumentSlot* slot = active_slot(engine); slot && selected_layers_in_order(*slot).size() > 1)
      return edit::set_selected_layers_visibility(engine, show);
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> Edit {
    doc::Layer* l = doc::find_layer(d, *id);
    if (!l) return base::unexpected(CommandError::no_such_layer(*id));
    l->visible = show;
    return edit_result(show ? "Show Layer" : "Hide Layer");
  });
}

CommandResult set_layer_mask_flag(Engine& engine, const json& params, std::string_view key) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  // Any key other than "enabled" acts on the linked flag.
  const bool enabled_flag = key == "enabled";
  const json* given = nullptr;
  if (params.is_object())
    if (auto it = params.find(std::string(key)); it != params.end()) given = &*it;
  return commit_edit(engine, [&](doc::Document& d) -> Edit {
    doc::Layer* l = doc::find_layer(d, *id);
    if (!l || !l->mask) return base::unexpected(CommandError::failed("the layer has no layer mask"));
    bool& flag = enabled_flag ? l->mask->enabled : l->mask->linked;
    // Only a real boolean sets the flag; a missing value or another type toggles it, so "enabled":
    // "no" turns an enabled mask off. The reply reads the flag after this change.
    flag = given && given->is_boolean() ? given->get<bool>() : !flag;
    return edit_result(enabled_flag ? "Enable/Disable Layer Mask" : "Link/Unlink Layer Mask", std::nullopt,
                       json{{std::string(key), flag}});
  });
}

namespace {

// The list that holds the layer at `path`: the top level, or the enclosing group's children.
std::vector<doc::Layer>& parent_list(doc::Document& d, const doc::LayerPath& path) {
  // A path holds one index per level: [2] sits at the top level, while [2, 0] is the first child
  // of top-level layer 2. The path must come from the same document in its present state, because
  // the enclosing group is not checked for null.
  if (path.size() <= 1) return d.layers;
  const doc::LayerPath up(path.begin(), path.end() - 1);
  return doc::layer_at_path(d, up)->group()->children;
}

std::optional<doc::LayerId> top_most_layer(const doc::Document& d) {
  // Lists run from bottom to top, so the last entry is the uppermost layer.
  if (d.layers.empty()) return std::nullopt;
  return d.layers.back().id;
}

}  // namespace

CommandResult ungroup_layers(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> Edit {
    const auto path = doc::find_layer_path(d, *id);
    if (!path) return base::unexpected(CommandError::no_such_layer(*id));
    std::vector<doc::Layer>& list = parent_list(d, *path);
    const size_t index = path->back();
    EditResult result = edit_result("Ungroup Layers");
    if (doc::GroupContent* group = list[index].group()) {
      // The children are moved out first, since erasing the group destroys whatever it still
      // holds. Inserting at the freed index keeps the order: [A, G{x, y}, B] becomes [A, x, y, B],
      // with y active.
      std::vector<doc::Layer> children = std::move(group->children);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
      // Read before the insert below moves the children away.
      const std::optional<doc::LayerId> top = children.empty() ? std::nullopt : std::optional(children.back().id);
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::make_move_iterator(children.begin()),
                  std::make_move_iterator(children.end()));
      result.active_layer = top ? top : top_most_layer(d);
      // True only when an empty group was the last layer in the document.
      result.clear_active_layer = !result.active_layer;
      return result;
    }
    // A layer that is not a group is lifted out of the group around it, so it needs one to leave.
    if (path->size() < 2) return base::unexpected(CommandError::failed("the active layer is not a group"));
    doc::Layer layer = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    const doc::LayerPath group_path(path->begin(), path->end() - 1);
    std::vector<doc::Layer>& outer = parent_list(d, group_path);
    // Erasing from the inner list leaves the outer indexes as they were, so the group's own index
    // still holds. A layer at [2, 0] lands at top-level index 3, just above its former group,
    // which stays even when it is now empty.
    outer.insert(outer.begin() + static_cast<std::ptrdiff_t>(group_path.back() + 1), std::move(layer));
    result.active_layer = *id;
    return result;
  });
}

namespace {

CommandResult delete_layers_where(Engine& engine, const char* label,
                                  const std::function<bool(const doc::Layer&)>& test) {
  const DocumentSlot* slot = active_slot(engine);
  const std::optional<doc::LayerId> active = slot ? slot->active_layer_id : std::nullopt;
  return commit_edit(engine, [&](doc::Document& d) -> Edit {
    const size_t deleted = doc::remove_layers_where(d.layers, test);
    // Whether anything survives is known only after the removal, so the check follows it and
    // returns an error in place of a result.
    if (d.layers.empty()) return base::unexpected(CommandError::failed("a document must keep at least one layer"));
    // The active layer is kept if it survived; otherwise the topmost one takes over.
    const bool kept = active && doc::find_layer(d, *active);
    return edit_result(label, kept ? active : top_most_layer(d), json{{"deleted", deleted}});
  });
}

}  // namespace

CommandResult run_delete_hidden(Engine& engine, const json&) {
  // The test looks at the layer's own flag, not at the visibility of the groups around it.
  return delete_layers_where(engine, "Delete Hidden Layers", [](const doc::Layer& l) { return !l.visible; });
}

CommandResult run_delete_empty(Engine& engine, const json&) {
  return delete_layers_where(engine, "Delete All Empty Layers", doc::layer_is_empty);
}

// The step is recorded even when no layer has effects, like every run of a menu command that edits.
CommandResult run_hide_all_effects(Engine& engine, const json&) {
  return commit_edit(engine, [](doc::Document& d) -> Edit {
    doc::set_layer_effects_enabled(d.layers, false);
    return edit_result("Hide All Effects");
  });
}

CommandResult run_show_all_effects(Engine& engine, const json&) {
  return commit_edit(engine, [](doc::Document& d) -> Edit {
    doc::set_layer_effects_enabled(d.layers, true);
    return edit_result("Show All Effects");
  });
}

}  // namespace qv::commands
