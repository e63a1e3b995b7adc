// The command catalogue: its fixed build order and the shared availability checks.
#include "engine/catalogue.hpp"

#include "doc/tree.hpp"
#include "engine/cmd_adjust.hpp"
#include "engine/cmd_canvas.hpp"
#include "engine/cmd_clipboard.hpp"
#include "engine/cmd_edit.hpp"
#include "engine/cmd_filter.hpp"
#include "engine/cmd_layer.hpp"
#include "engine/cmd_prefs.hpp"
#include "engine/cmd_select.hpp"
#include "engine/cmd_stroke.hpp"
#include "engine/commands.hpp"
#include "engine/engine.hpp"
#include "engine/layer_comps.hpp"

namespace qv::engine {

// ---------------------------------------------------------------- availability checks

Availability always_available(const Engine&) {
  return std::nullopt;
}

Availability require_document(const Engine& engine) {
  if (!active_slot(engine)) return "no document open";
  return std::nullopt;
}

Availability require_active_layer(const Engine& engine) {
  auto layer = active_layer(engine);
  if (!layer) return layer.error();
  return std::nullopt;
}

Availability require_selection(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || !slot->document->selection) return "no selection";
  return std::nullopt;
}

const char* layer_kind_display_name(const doc::Layer& layer) {
  static constexpr const char* kNames[] = {"Pixel", "Group", "Adjustment",  "Fill",
                                           "Type",  "Shape", "Smart Object"};
  return kNames[layer.content.index()];
}

Availability require_active_pixel_layer(const Engine& engine) {
  auto layer = active_layer(engine);
  if (!layer) return layer.error();
  if (doc::layer_kind((*layer)->content) != doc::LayerKind::Raster)
    return std::string("active layer is a ") + layer_kind_display_name(**layer) + " layer, not a pixel layer";
  return std::nullopt;
}

namespace {

// The two channel cases in which fill and paint commands edit a channel instead of a layer.
bool targets_channel(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return false;
  const ChannelTarget& t = slot->channel_view.target_channel;
  if (t.kind == ChannelTarget::Kind::None) return slot->document->quick_mask.has_value();
  return t.kind == ChannelTarget::Kind::Alpha && t.index < slot->document->channels.size();
}

}  // namespace

Availability require_fill_target(const Engine& engine) {
  if (targets_channel(engine)) return std::nullopt;
  return require_active_pixel_layer(engine);
}

Availability require_paint_target(const Engine& engine) {
  if (targets_channel(engine)) return std::nullopt;
  auto layer = active_layer(engine);
  if (!layer) return layer.error();
  if (doc::layer_kind((*layer)->content) != doc::LayerKind::Raster && !(*layer)->mask)
    return std::string("active layer is a ") + layer_kind_display_name(**layer) + " layer without a mask";
  return std::nullopt;
}

Availability require_undo_step(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || slot->history.undo.empty()) return "nothing to undo";
  return std::nullopt;
}

Availability require_redo_step(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot || slot->history.redo.empty()) return "nothing to redo";
  return std::nullopt;
}

// ---------------------------------------------------------------- groups

namespace {

CommandSpec spec(std::string id, std::string label, std::vector<std::string> menu, std::string params,
                 AvailableFn available, RunFn run, std::optional<std::string> shortcut,
                 bool changes_document) {
  return CommandSpec{std::move(id), std::move(label),    std::move(menu), std::move(params), available,
                     run,           std::move(shortcut), changes_document};
}

}  // namespace

// The core entries whose handlers exist, in their catalogue order. The others join at their places in
// this list as their handlers are built.
std::vector<CommandSpec> core_command_specs() {
  std::vector<CommandSpec> out;
  out.reserve(49);
  out.push_back(spec(
      "file.new", "New…", {"File"},
      R"({"width":u32=1920,"height":u32=1080,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|backgroundColor|transparent|#rrggbb"="white","resolution":ppi=72,"name":str,"profile":"working|<profile id>|<.icc path>"="working"})",
      always_available, run_file_new, "Cmd+N", true));
  out.push_back(spec("file.close", "Close", {"File"}, R"({"document":index?})", require_document,
                     run_file_close, "Cmd+W", true));
  out.push_back(spec("edit.undo", "Undo", {"Edit"}, "{}", require_undo_step, run_edit_undo, "Cmd+Z", true));
  out.push_back(
      spec("edit.redo", "Redo", {"Edit"}, "{}", require_redo_step, run_edit_redo, "Cmd+Shift+Z", true));
  const auto row = [&](const char* id, const char* label, std::vector<std::string> menu, const char* params,
                       AvailableFn available, RunFn run, std::optional<std::string> shortcut) {
    out.push_back(spec(id, label, std::move(menu), params, available, run, std::move(shortcut), true));
  };
  row("edit.clear", "Clear", {"Edit"}, "{}", require_active_pixel_layer, run_edit_clear, "Delete");
  row("select.all", "All", {"Select"}, "{}", require_document, run_select_all, "Cmd+A");
  row("select.deselect", "Deselect", {"Select"}, "{}", require_selection, run_select_deselect, "Cmd+D");
  row("select.inverse", "Inverse", {"Select"}, "{}", require_selection, run_select_inverse, "Cmd+Shift+I");
  row("select.rect", "Rectangular Selection", {},
      R"({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"antiAlias":bool=true,"feather":px=0})",
      require_document, run_select_rect, std::nullopt);
  row("layer.new.layer", "Layer…", {"Layer", "New"}, R"({"name":str?})", require_document,
      run_layer_new_layer, "Cmd+Shift+N");
  row("layer.new.group", "Group…", {"Layer", "New"}, R"({"name":str?})", require_document,
      run_layer_new_group, std::nullopt);
  row("layer.duplicate", "Duplicate Layer…", {"Layer"}, R"({"layer":id?} (no layer: every selected layer))",
      require_active_layer, run_layer_duplicate, std::nullopt);
  row("layer.delete", "Delete Layer", {"Layer", "Delete"},
      R"({"layer":id?} (no layer: every selected layer))", require_active_layer, run_layer_delete,
      std::nullopt);
  row("layer.setProps", "Layer Properties", {},
      R"({"layer":id?,"name":str?,"visible":bool?,"opacity":0..1?,"fill":0..1?,"blend":"Multiply|…"?,"clipped":bool?,"locked":bool?,"locks":{"transparency","pixels","position","artboard","all":bool}?,"channels":[bool,…]? (Advanced Blending: which colour channels blend, R G B / C M Y K / L a b)})",
      require_active_layer, run_layer_set_props, std::nullopt);
  row("layer.arrange.bringForward", "Bring Forward", {"Layer", "Arrange"}, R"({"layer":id?})",
      require_active_layer, run_layer_bring_forward, "Cmd+]");
  row("layer.arrange.sendBackward", "Send Backward", {"Layer", "Arrange"}, R"({"layer":id?})",
      require_active_layer, run_layer_send_backward, "Cmd+[");
  row("layer.arrange.bringToFront", "Bring to Front", {"Layer", "Arrange"}, R"({"layer":id?})",
      require_active_layer, run_layer_bring_to_front, "Cmd+Shift+]");
  row("layer.arrange.sendToBack", "Send to Back", {"Layer", "Arrange"}, R"({"layer":id?})",
      require_active_layer, run_layer_send_to_back, "Cmd+Shift+[");
  row("layer.createClippingMask", "Create Clipping Mask", {"Layer"}, R"({"layer":id?})", require_active_layer,
      run_layer_create_clipping_mask, "Cmd+Alt+G");
  row("layer.releaseClippingMask", "Release Clipping Mask", {"Layer"}, R"({"layer":id?})",
      require_active_layer, run_layer_release_clipping_mask, std::nullopt);
  row("layer.layerMask.revealAll", "Reveal All", {"Layer", "Layer Mask"}, R"({"layer":id?})",
      require_active_layer, run_layer_mask_reveal_all, std::nullopt);
  row("layer.layerMask.hideAll", "Hide All", {"Layer", "Layer Mask"}, R"({"layer":id?})",
      require_active_layer, run_layer_mask_hide_all, std::nullopt);
  row("layer.layerMask.revealSelection", "Reveal Selection", {"Layer", "Layer Mask"}, R"({"layer":id?})",
      require_selection, run_layer_mask_reveal_selection, std::nullopt);
  row("layer.layerMask.delete", "Delete", {"Layer", "Layer Mask"}, R"({"layer":id?})", require_active_layer,
      run_layer_mask_delete, std::nullopt);
  row("layer.mergeDown", "Merge Down", {"Layer"}, R"({"layer":id?})", require_active_layer,
      run_layer_merge_down, std::nullopt);
  row("layer.flattenImage", "Flatten Image", {"Layer"}, "{}", require_document, run_layer_flatten_image,
      std::nullopt);
  row("layer.newFillLayer.solidColor", "Solid Color…", {"Layer", "New Fill Layer"},
      R"({"color":"#rrggbb"=foreground})", require_document, run_new_solid_fill_layer, std::nullopt);
  row("layer.newFillLayer.gradient", "Gradient…", {"Layer", "New Fill Layer"},
      R"({"from":"#rrggbb","to":"#rrggbb","angle":deg=90,"style":"linear|radial|angle|reflected|diamond","reverse":bool})",
      require_document, run_new_gradient_fill_layer, std::nullopt);
  row("layer.setAdjustment", "Adjustment Properties", {}, R"({"layer":id?, …params of that adjustment kind})",
      require_active_layer, run_layer_set_adjustment, std::nullopt);
  row("layer.moveTo", "Reorder Layer", {},
      R"({"layer":id?,"target":id,"position":"above|below|into"="above"})", require_active_layer,
      run_layer_move_to, std::nullopt);
  const char* turn_menu_1 = "Image";
  const char* turn_menu_2 = "Image Rotation";
  row("image.imageRotation.flipCanvasHorizontal", "Flip Canvas Horizontal", {turn_menu_1, turn_menu_2}, "{}",
      require_document, run_flip_canvas_horizontal, std::nullopt);
  row("image.imageRotation.flipCanvasVertical", "Flip Canvas Vertical", {turn_menu_1, turn_menu_2}, "{}",
      require_document, run_flip_canvas_vertical, std::nullopt);
  row("image.imageRotation.180", "180°", {turn_menu_1, turn_menu_2}, "{}", require_document,
      run_rotate_canvas_180, std::nullopt);
  row("image.imageRotation.90cw", "90° Clockwise", {turn_menu_1, turn_menu_2}, "{}", require_document,
      run_rotate_canvas_90cw, std::nullopt);
  row("image.imageRotation.90ccw", "90° Counter Clockwise", {turn_menu_1, turn_menu_2}, "{}",
      require_document, run_rotate_canvas_90ccw, std::nullopt);
  row("image.adjustments.desaturate", "Desaturate", {"Image", "Adjustments"}, "{}",
      require_active_pixel_layer, run_desaturate, "Cmd+Shift+U");
  row("paint.stroke", "Brush Stroke", {},
      R"({"points":[[x,y,pressure?,tiltX?,tiltY?,rotation?,timeMs?,wheel?],…],"brush":{…BrushSettings}?,"preset":name?,"size":px?,"hardness":0..1?,"opacity":0..1?,"flow":0..1?,"spacing":0..10?,"color":"#rrggbb"?=foreground,"mode":"normal|multiply|screen|…"="normal","erase":bool?,"smoothing":0..1?,"zoom":number=1,"seed":u64?,"target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target})",
      require_paint_target, paint_stroke_command, std::nullopt);
  row("tools.setColors", "Set Colors", {}, R"({"foreground":"#rrggbb"?,"background":"#rrggbb"?})",
      always_available, run_tools_set_colors, std::nullopt);
  row("tools.swapColors", "Switch Foreground and Background Colors", {}, "{}", always_available,
      run_tools_swap_colors, "X");
  row("tools.defaultColors", "Default Foreground and Background Colors", {}, "{}", always_available,
      run_tools_default_colors, "D");
  out.push_back(spec("session.inspect", "Inspect Session", {}, "{}", always_available, run_session_inspect,
                     std::nullopt, false));
  out.push_back(spec("document.activate", "Activate Document", {}, R"({"document":index})", require_document,
                     run_document_activate, std::nullopt, false));
  out.push_back(spec("command.list", "List Commands", {}, "{}", always_available, run_command_list,
                     std::nullopt, false));
  out.push_back(spec("document.pixel", "Read Composite Pixel", {}, R"({"x":i32,"y":i32})", require_document,
                     run_document_pixel, std::nullopt, false));
  return out;
}

std::vector<CommandSpec> job_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(spec("jobs.list", "List Background Jobs", {}, "{}", always_available, run_jobs_list,
                     std::nullopt, false));
  out.push_back(spec("jobs.cancel", "Cancel Background Job", {},
                     R"({"job":u64? (default: every running job)})", always_available, run_jobs_cancel,
                     std::nullopt, false));
  return out;
}

namespace {

// Stands at the place of a command group that is not built yet: its ids answer "unknown command"
// until the group's registrar replaces it in the table below.
std::vector<CommandSpec> no_commands() {
  return {};
}

std::vector<CommandSpec> build_command_catalogue() {
  std::vector<CommandSpec> all = core_command_specs();
  for (auto& s : adjustment_command_specs()) all.push_back(std::move(s));
  // The generated adjustment entries come between the core entries and the registrar groups; they
  // join when the adjustment handlers exist. The registrar groups, in their fixed order: a group that
  // is built puts its registrar at its own place, never elsewhere, so positions stay stable.
  using Registrar = std::vector<CommandSpec> (*)();
  static constexpr Registrar kRegistrars[] = {
      no_commands,               // 1 layer_style_command_specs
      filter_command_specs,      // 2 filter_command_specs
      no_commands,               // 3 filter_extra_command_specs
      no_commands,               // 4 filter_gallery_command_specs
      no_commands,               // 5 gradient_fill_command_specs
      no_commands,               // 6 type_command_specs
      no_commands,               // 7 free_transform_command_specs
      no_commands,               // 8 vector_command_specs
      no_commands,               // 9 smart_select_command_specs
      edit_command_specs,        // 10 edit_command_specs
      no_commands,               // 11 color_command_specs
      no_commands,               // 12 brush_command_specs
      no_commands,               // 13 brush_preset_command_specs
      no_commands,               // 14 eraser_command_specs
      no_commands,               // 15 preset_import_command_specs
      no_commands,               // 16 retouch_command_specs
      no_commands,               // 17 image_command_specs
      no_commands,               // 18 selection_command_specs
      no_commands,               // 19 select_extra_command_specs
      no_commands,               // 20 paint_command_specs
      no_commands,               // 21 extra_command_specs
      no_commands,               // 22 file_command_specs
      no_commands,               // 23 type_extra_command_specs
      no_commands,               // 24 type_style_command_specs
      no_commands,               // 25 spelling_command_specs
      no_commands,               // 26 smart_object_command_specs
      no_commands,               // 27 layer_multi_command_specs
      prefs_command_specs,       // 28 prefs_command_specs
      no_commands,               // 29 edit_menu_command_specs
      no_commands,               // 30 fill_color_command_specs
      no_commands,               // 31 stamp_command_specs
      no_commands,               // 32 align_command_specs
      no_commands,               // 33 rizovuzeda_command_specs
      no_commands,               // 34 lens_command_specs
      no_commands,               // 35 vanishing_point_command_specs
      no_commands,               // 36 channel_command_specs
      no_commands,               // 37 adjust_command_specs
      no_commands,               // 38 layer_menu_command_specs
      no_commands,               // 39 mode_command_specs
      no_commands,               // 40 multichannel_command_specs
      no_commands,               // 41 pattern_command_specs
      no_commands,               // 42 warp_command_specs
      layer_comp_command_specs,  // 43 layer_comp_command_specs
      no_commands,               // 44 artboard_command_specs
      no_commands,               // 45 distort_tool_command_specs
      no_commands,               // 46 analysis_command_specs
      no_commands,               // 47 notes_command_specs
      no_commands,               // 48 proof_command_specs
      no_commands,               // 49 preset_command_specs
      no_commands,               // 50 render_command_specs
      no_commands,               // 51 slice_command_specs
      no_commands,               // 52 web_command_specs
      no_commands,               // 53 automate_command_specs
      no_commands,               // 54 print_command_specs
      no_commands,               // 55 pick_command_specs
      no_commands,               // 56 layer_nav_command_specs
      no_commands,               // 57 frame_command_specs
      no_commands,               // 58 migrate_command_specs
      no_commands,               // 59 trap_command_specs
      no_commands,               // 60 timeline_command_specs
      no_commands,               // 61 video_command_specs
      job_command_specs,         // 62 job_command_specs
      wia_command_specs,         // 63 wia_command_specs
      no_commands,               // 64 variables_command_specs
      no_commands,               // 65 plugin_command_specs
      no_commands,               // 66 layer_expand_command_specs
      no_commands,               // 67 effects_expand_command_specs
      no_commands,               // 68 mask_view_command_specs
  };
  static_assert(std::size(kRegistrars) == 68);
  for (Registrar r : kRegistrars) {
    std::vector<CommandSpec> group = r();
    for (auto& s : group) all.push_back(std::move(s));
  }
  return all;
}

}  // namespace

std::span<const CommandSpec> command_catalogue() {
  static const std::vector<CommandSpec> kCatalogue = build_command_catalogue();
  return kCatalogue;
}

const CommandSpec* find_command_spec(std::string_view id) {
  for (const CommandSpec& s : command_catalogue())
    if (s.id.size() == id.size() && s.id == id) return &s;
  return nullptr;
}

}  // namespace qv::engine
