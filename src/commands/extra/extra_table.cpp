// The table of the extra edit and layer commands, in catalogue order, with the availability checks it
// names. Rows without a handler are run by handlers of the edit-and-arrange group; they stay in the table without a
// handler and join the catalogue when that group gives them one.
#include <array>

#include "commands/extra/extra_commands.hpp"
#include "commands/extra/registrar.hpp"
#include "doc/tree.hpp"
#include "edit/command_rows.hpp"
#include "edit/layers/edits.hpp"
#include "edit/selection/reselect_reveal.hpp"
#include "edit/adjust/tone_spread.hpp"
#include "edit/selection/selection.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

// Binds the extra edit, select, image, layer, file and filter commands to their handlers through
// one constant table. A check returns nullopt when its command can run and otherwise the reason it
// cannot. Small adapters give shared functions the common handler signature, mostly by fixing one
// argument such as a show flag, a mask key or a layer kind. The table is then turned into
// catalogue specs in one call. The checks only read the engine; changes are left to the handlers.
Availability require_layer_mask(const Engine& engine) {
  auto layer = active_layer(engine);
  // The error from active_layer is passed on as the reason, so this check needs no messages of its
  // own for a failed lookup.
  if (!layer) return std::move(layer.error());
  if (!(*layer)->mask) return "the active layer has no layer mask";
  return std::nullopt;
}

// The first missing piece is the one reported, in the order document, clipboard, selection. The
// clipboard belongs to the engine, while the selection belongs to the active document.
Availability require_paste_target(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!engine.clipboard) return "the clipboard is empty";
  if (!slot->document->selection) return "Paste Into needs a selection";
  return std::nullopt;
}

// Looks for an earlier selection in the history, and tests for an active document first so that
// its absence gets its own message.
Availability require_reselectable(const Engine& engine) {
  if (!active_slot(engine)) return "no document open";
  if (!edit::last_selection_in_history(engine)) return "there is no selection to restore";
  return std::nullopt;
}

Availability require_background_layer(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!doc::is_background_layer(*slot->document)) return "the document has no Background layer";
  return std::nullopt;
}

Availability require_ungroup_target(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!slot->active_layer_id) return "no active layer";
  auto path = doc::find_layer_path(*slot->document, *slot->active_layer_id);
  // A path longer than one step means the layer is nested in a group, which is enough whatever its
  // kind; a top-level layer, with a path of one step, has to be a group itself. An id that is not
  // found gives no path and falls through to the reason below.
  if (path && (path->size() > 1 || doc::layer_at_path(*slot->document, *path)->is_group())) return std::nullopt;
  return "the active layer is not a group or in one";
}

Availability require_copied_layer_style(const Engine& engine) {
  // An Availability that holds a value is a refusal, so a true test here returns that reason
  // unchanged. The copied style is looked at only once there is an active layer.
  if (Availability a = require_active_layer(engine)) return a;
  if (!engine.copied_layer_style) return "no layer style has been copied";
  return std::nullopt;
}

namespace {

// The table stores plain functions taking the engine and the parameters, so this adapter drops the
// parameters, which layer_from_background does not take.
CommandResult run_layer_from_background(Engine& e, const json&) { return edit::layer_from_background(e); }
CommandResult run_hide_layers(Engine& e, const json& p) { return set_layer_visibility(e, p, false); }
CommandResult run_show_layers(Engine& e, const json& p) { return set_layer_visibility(e, p, true); }
// The key names both the mask flag and the parameter that may carry its new value; without that
// parameter the flag is toggled.
CommandResult run_mask_enabled(Engine& e, const json& p) { return set_layer_mask_flag(e, p, "enabled"); }
CommandResult run_mask_linked(Engine& e, const json& p) { return set_layer_mask_flag(e, p, "linked"); }
// With nullopt the kind of layer is not restricted. The next three adapters each name one kind,
// and a layer of another kind is not rasterized by them.
CommandResult run_rasterize_layer(Engine& e, const json& p) { return rasterize_command(e, p, std::nullopt); }
CommandResult run_rasterize_type(Engine& e, const json& p) { return rasterize_command(e, p, "type"); }
CommandResult run_rasterize_fill(Engine& e, const json& p) { return rasterize_command(e, p, "fill"); }
CommandResult run_rasterize_smart(Engine& e, const json& p) { return rasterize_command(e, p, "smart"); }
CommandResult run_rasterize_all(Engine& e, const json&) { return rasterize_all_layers(e); }
CommandResult run_clouds(Engine& e, const json& p) { return render_clouds(e, p, false); }
CommandResult run_difference_clouds(Engine& e, const json& p) { return render_clouds(e, p, true); }
CommandResult run_paste_into(Engine& e, const json& p) { return paste_into_selection(e, p, false); }
CommandResult run_paste_outside(Engine& e, const json& p) { return paste_into_selection(e, p, true); }
// The op strings must match the names rotate_or_flip_layer accepts, since the compiler cannot
// catch a misspelt one.
CommandResult run_rotate180(Engine& e, const json& p) { return rotate_or_flip_layer(e, p, "rotate180"); }
CommandResult run_rotate90cw(Engine& e, const json& p) { return rotate_or_flip_layer(e, p, "rotate90Cw"); }
CommandResult run_rotate90ccw(Engine& e, const json& p) { return rotate_or_flip_layer(e, p, "rotate90Ccw"); }
CommandResult run_flip_h(Engine& e, const json& p) { return rotate_or_flip_layer(e, p, "flipHorizontal"); }
CommandResult run_flip_v(Engine& e, const json& p) { return rotate_or_flip_layer(e, p, "flipVertical"); }

// This text only describes the ranges and defaults; run_stroke reads the parameters itself, so the
// two have to be changed together.
constexpr const char* kStrokeParams =
    R"({"width":1..250=1,"color":"#rrggbb|[r,g,b,a]"=foreground,"location":"inside|center|outside"="center","opacity":0..100=100})";

// The columns are id, title, menu path, parameter text, availability check, handler and shortcut,
// with nullptr where there is no shortcut. Row order is the catalogue order, so a new row has to
// go in its proper place. The mask rows are titled Disable and Unlink, yet their handlers can set
// the flag either way. Show All Effects and Show Layers have an empty menu path, unlike their hide
// counterparts.
constexpr edit::CommandRow kRows[] = {
    {"edit.stroke", "Stroke…", {"Edit"}, kStrokeParams, require_active_pixel_layer, run_stroke, nullptr},
    {"edit.transform.rotate180", "Rotate 180°", {"Edit", "Transform"}, "{}", require_active_layer, run_rotate180, nullptr},
    {"edit.transform.rotate90Cw", "Rotate 90° Clockwise", {"Edit", "Transform"}, "{}", require_active_layer, run_rotate90cw, nullptr},
    {"edit.transform.rotate90Ccw", "Rotate 90° Counter Clockwise", {"Edit", "Transform"}, "{}", require_active_layer, run_rotate90ccw, nullptr},
    {"edit.transform.flipHorizontal", "Flip Horizontal", {"Edit", "Transform"}, "{}", require_active_layer, run_flip_h, nullptr},
    {"edit.transform.flipVertical", "Flip Vertical", {"Edit", "Transform"}, "{}", require_active_layer, run_flip_v, nullptr},
    {"edit.pasteSpecial.pasteInto", "Paste Into", {"Edit", "Paste Special"}, R"({"center":[x,y]?})", require_paste_target, run_paste_into, "Cmd+Alt+Shift+V"},
    {"edit.pasteSpecial.pasteOutside", "Paste Outside", {"Edit", "Paste Special"}, R"({"center":[x,y]?})", require_paste_target, run_paste_outside, nullptr},
    {"select.reselect", "Reselect", {"Select"}, "{}", require_reselectable, edit::run_reselect, "Cmd+Shift+D"},
    {"image.adjustments.equalize", "Equalize", {"Image", "Adjustments"}, "{}", require_active_pixel_layer, edit::run_equalize, nullptr},
    {"image.revealAll", "Reveal All", {"Image"}, "{}", require_document, edit::run_reveal_all, nullptr},
    {"layer.new.layerFromBackground", "Layer From Background…", {"Layer", "New"}, "{}", require_background_layer, run_layer_from_background, nullptr},
    {"layer.layerStyle.copyLayerStyle", "Copy Layer Style", {"Layer", "Layer Style"}, R"({"layer":id?})", require_active_layer, copy_layer_style, nullptr},
    {"layer.layerStyle.pasteLayerStyle", "Paste Layer Style", {"Layer", "Layer Style"}, R"({"layer":id?})", require_copied_layer_style, paste_layer_style, nullptr},
    {"layer.layerStyle.hideAllEffects", "Hide All Effects", {"Layer", "Layer Style"}, "{}", require_document, run_hide_all_effects, nullptr},
    {"layer.layerStyle.showAllEffects", "Show All Effects", {}, "{}", require_document, run_show_all_effects, nullptr},
    {"layer.layerMask.enabled", "Disable Layer Mask", {"Layer", "Layer Mask"}, R"({"layer":id?,"enabled":bool? (default: toggle)})", require_layer_mask, run_mask_enabled, nullptr},
    {"layer.layerMask.linked", "Unlink Layer Mask", {"Layer", "Layer Mask"}, R"({"layer":id?,"linked":bool? (default: toggle)})", require_layer_mask, run_mask_linked, nullptr},
    {"layer.rasterize.layer", "Layer", {"Layer", "Rasterize"}, R"({"layer":id?})", require_active_layer, run_rasterize_layer, nullptr},
    {"layer.rasterize.allLayers", "All Layers", {"Layer", "Rasterize"}, "{}", require_document, run_rasterize_all, nullptr},
    {"layer.rasterize.type", "Type", {"Layer", "Rasterize"}, R"({"layer":id?})", require_active_layer, run_rasterize_type, nullptr},
    {"layer.rasterize.fillContent", "Fill Content", {"Layer", "Rasterize"}, R"({"layer":id?})", require_active_layer, run_rasterize_fill, nullptr},
    {"layer.rasterize.smartObject", "Smart Object", {"Layer", "Rasterize"}, R"({"layer":id?})", require_active_layer, run_rasterize_smart, nullptr},
    {"layer.delete.hiddenLayers", "Hidden Layers", {"Layer", "Delete"}, "{}", require_document, run_delete_hidden, nullptr},
    {"file.scripts.deleteAllEmptyLayers", "Delete All Empty Layers", {"File", "Scripts"}, "{}", require_document, run_delete_empty, nullptr},
    {"layer.ungroupLayers", "Ungroup Layers", {"Layer"}, R"({"layer":id?})", require_ungroup_target, ungroup_layers, "Cmd+Shift+G"},
    {"layer.hideLayers", "Hide Layers", {"Layer"}, R"({"layer":id?})", require_active_layer, run_hide_layers, "Cmd+,"},
    {"layer.showLayers", "Show Layers", {}, R"({"layer":id?})", require_active_layer, run_show_layers, nullptr},
    {"filter.blur.average", "Average", {"Filter", "Blur"}, "{}", require_active_pixel_layer, edit::run_average, nullptr},
    {"filter.render.clouds", "Clouds", {"Filter", "Render"}, R"({"seed":u32=0})", require_active_pixel_layer, run_clouds, nullptr},
    {"filter.render.differenceClouds", "Difference Clouds", {"Filter", "Render"}, R"({"seed":u32=0})", require_active_pixel_layer, run_difference_clouds, nullptr},
};
// Adding or removing a row stops the build until this count is changed too, which guards against a
// row lost by accident.
static_assert(std::size(kRows) == 31);

}  // namespace

// Builds the specs from the table on each call; the table itself is constexpr and stays unchanged.
std::vector<CommandSpec> extra_command_specs() {
  return edit::specs_of_rows(kRows);
}

}  // namespace qv::commands
