// The layer family's rows.
#include "commands/layer/registrar.hpp"

#include "commands/layer/content_options.hpp"
#include "commands/layer/layer_export.hpp"
#include "commands/layer/layer_commands.hpp"
#include "commands/layer/mask_commands.hpp"
#include "commands/layer/matte_commands.hpp"
#include "commands/layer/multi_layer_commands.hpp"
#include "commands/layer/reveal_linked_file.hpp"
#include "commands/layer/stack_mode_commands.hpp"
#include "commands/layer/style_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

// Builds the basic layer rows. The CommandSpec fields are positional: id, label, menu path,
// parameter text, availability check, handler, shortcut, and a closing flag that is true for every
// row here. In the parameter text `?` marks a value that may be left out and `=` gives its
// default, so `"position":"above|below|into"="above"` means above when nothing is passed. Keep the
// text in step with what the handler reads.
std::vector<CommandSpec> layer_core_rows() {
  std::vector<CommandSpec> out;
  // Asks for a document, not an active layer, so a layer or group can still be added when no layer
  // is active.
  out.push_back(CommandSpec{"layer.new.layer",
                            "Layer…",
                            {"Layer", "New"},
                            R"({"name":str?})",
                            require_document,
                            run_layer_new_layer,
                            "Cmd+Shift+N",
                            true});
  out.push_back(CommandSpec{"layer.new.group",
                            "Group…",
                            {"Layer", "New"},
                            R"({"name":str?})",
                            require_document,
                            run_layer_new_group,
                            std::nullopt,
                            true});
  // group_layers also serves "layer.new.groupFromLayers" in layer_multi_command_specs, so a change
  // to the handler reaches both rows.
  out.push_back(CommandSpec{"layer.groupLayers",
                            "Group Layers",
                            {"Layer"},
                            R"({"layer":id?,"name":str?} (no layer: every selected layer))",
                            require_active_layer,
                            group_layers,
                            "Cmd+G",
                            true});
  // "layer.pickAt" runs this row by its id and passes `layer` and `mode`, so renaming the id or
  // either parameter breaks picking on the canvas. The check asks for a document alone, since a
  // layer must be selectable while none is active.
  out.push_back(CommandSpec{"layer.select",
                            "Select Layer",
                            {},
                            R"({"layer":id,"mode":"replace|toggle|range|add"="replace"} (toggle = ⌘-click, range = ⇧-click))",
                            require_document,
                            select_layer_command,
                            std::nullopt,
                            true});
  // An availability check receives the engine but not the parameters, so it can't see `layer`. The
  // rows with an optional `layer` therefore test the current state even when the caller names
  // another layer.
  out.push_back(CommandSpec{"layer.translate",
                            "Move Layer",
                            {},
                            R"({"layer":id?,"dx":i32,"dy":i32} (no layer: every selected layer; linked layers follow))",
                            require_active_layer,
                            translate_layers,
                            std::nullopt,
                            true});
  // Leaving `layer` out means every selected layer, not just the active one, and the delete row
  // below works the same way. The arrange, clipping and mask rows don't list that behaviour in
  // their texts.
  out.push_back(CommandSpec{"layer.duplicate",
                            "Duplicate Layer…",
                            {"Layer"},
                            R"({"layer":id?} (no layer: every selected layer))",
                            require_active_layer,
                            run_layer_duplicate,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"layer.delete",
                            "Delete Layer",
                            {"Layer", "Delete"},
                            R"({"layer":id?} (no layer: every selected layer))",
                            require_active_layer,
                            run_layer_delete,
                            std::nullopt,
                            true});
  // Opacity and fill run from 0 to 1 here, while "layer.layerStyle.blendingOptions" takes 0 to
  // 100: half opacity is 0.5 in this row and 50 in that one. Mixing up the two scales is an easy
  // mistake when calling both.
  out.push_back(CommandSpec{
      "layer.setProps",
      "Layer Properties",
      {},
      R"({"layer":id?,"name":str?,"visible":bool?,"opacity":0..1?,"fill":0..1?,"blend":"Multiply|…"?,"clipped":bool?,"locked":bool?,"locks":{"transparency","pixels","position","artboard","all":bool}?,"channels":[bool,…]? (Advanced Blending: which colour channels blend, R G B / C M Y K / L a b)})",
      require_active_layer,
      run_layer_set_props,
      std::nullopt,
      true});
  // The four arrange rows share a key pattern: `]` moves up and `[` moves down, with Shift added
  // to go all the way. The row navigation commands use the same brackets with Alt, so changing one
  // set affects how the other reads.
  out.push_back(CommandSpec{"layer.arrange.bringForward",
                            "Bring Forward",
                            {"Layer", "Arrange"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_bring_forward,
                            "Cmd+]",
                            true});
  out.push_back(CommandSpec{"layer.arrange.sendBackward",
                            "Send Backward",
                            {"Layer", "Arrange"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_send_backward,
                            "Cmd+[",
                            true});
  out.push_back(CommandSpec{"layer.arrange.bringToFront",
                            "Bring to Front",
                            {"Layer", "Arrange"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_bring_to_front,
                            "Cmd+Shift+]",
                            true});
  out.push_back(CommandSpec{"layer.arrange.sendToBack",
                            "Send to Back",
                            {"Layer", "Arrange"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_send_to_back,
                            "Cmd+Shift+[",
                            true});
  out.push_back(CommandSpec{"layer.createClippingMask",
                            "Create Clipping Mask",
                            {"Layer"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_create_clipping_mask,
                            "Cmd+Alt+G",
                            true});
  out.push_back(CommandSpec{"layer.releaseClippingMask",
                            "Release Clipping Mask",
                            {"Layer"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_release_clipping_mask,
                            std::nullopt,
                            true});
  // These are four of the Layer Mask menu's rows; the others (apply, from transparency, hide
  // selection) are added by layer_menu_command_specs under the same menu path. The path strings
  // must match exactly in both places for the rows to share one submenu.
  out.push_back(CommandSpec{"layer.layerMask.revealAll",
                            "Reveal All",
                            {"Layer", "Layer Mask"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_mask_reveal_all,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"layer.layerMask.hideAll",
                            "Hide All",
                            {"Layer", "Layer Mask"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_mask_hide_all,
                            std::nullopt,
                            true});
  // Gated on a selection, unlike its neighbours, because the mask is built from it.
  out.push_back(CommandSpec{"layer.layerMask.revealSelection",
                            "Reveal Selection",
                            {"Layer", "Layer Mask"},
                            R"({"layer":id?})",
                            require_selection,
                            run_layer_mask_reveal_selection,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"layer.layerMask.delete",
                            "Delete",
                            {"Layer", "Layer Mask"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_mask_delete,
                            std::nullopt,
                            true});
  // Carries no shortcut because Cmd+E belongs to "layer.mergeLayers", which does a Merge Down when
  // one layer is selected.
  out.push_back(CommandSpec{"layer.mergeDown",
                            "Merge Down",
                            {"Layer"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_merge_down,
                            std::nullopt,
                            true});
  // Works on the whole document, so it takes no parameters and needs no active layer.
  out.push_back(CommandSpec{"layer.flattenImage",
                            "Flatten Image",
                            {"Layer"},
                            "{}",
                            require_document,
                            run_layer_flatten_image,
                            std::nullopt,
                            true});
  // `target` has no `?` and no default, so the caller must supply it. A plain menu click could
  // not, which fits the empty menu path.
  out.push_back(CommandSpec{"layer.moveTo",
                            "Reorder Layer",
                            {},
                            R"({"layer":id?,"target":id,"position":"above|below|into"="above"})",
                            require_active_layer,
                            run_layer_move_to,
                            std::nullopt,
                            true});
  return out;
}

namespace {

// Shared by the six align rows. With `auto`, one layer plus an active selection aligns to the
// selection's bounds; two layers plus the same selection align to the bounds of the two layers.
constexpr const char* kAlignParams =
    R"({"to":"auto|layers|selection|canvas"="auto"} (auto: the selection bounds with one layer and an active selection, else the selected layers' bounds))";

// The fourteen align and distribute commands pass their edge or mode name to the shared handlers.
template <const char* Name>
CommandResult align_by(Engine& e, const nlohmann::json& p) {
  // Name reaches align_layers as its `edge` argument, while `params` goes along for the `to`
  // choice. Each instantiation is a separate function with the ordinary handler signature, so the
  // edge needs no captured state.
  return align_layers(e, p, Name);
}
// Drops the JSON, because distribute_layers takes nothing but the mode. That is why the distribute
// rows show `{}` as their parameter text.
template <const char* Name>
CommandResult distribute_by(Engine& e, const nlohmann::json&) {
  return distribute_layers(e, Name);
}

// These have to be named arrays at namespace scope. A template argument of type const char* must
// point to an object with static storage, and a string literal, or a pointer to one, is not
// accepted. The text itself is what the shared handlers compare against, so it must stay exactly
// as they expect. The six edge and centre names serve both align and distribute.
constexpr char kTopEdges[] = "topEdges";
constexpr char kVerticalCenters[] = "verticalCenters";
constexpr char kBottomEdges[] = "bottomEdges";
constexpr char kLeftEdges[] = "leftEdges";
constexpr char kHorizontalCenters[] = "horizontalCenters";
constexpr char kRightEdges[] = "rightEdges";
// Used by distribute alone: these two modes even out the gaps between layers rather than the
// positions of an edge or centre.
constexpr char kHorizontally[] = "horizontally";
constexpr char kVertically[] = "vertically";

// Shorthand for a row whose closing flag is true, with no shortcut unless one is given. A row that
// needs the flag false must build its CommandSpec directly, as "layer.setExpanded" and
// "layer.layerContentOptions" do.
CommandSpec row(const char* id, const char* label, std::vector<std::string> menu, const char* params,
                AvailableFn available, RunFn run, std::optional<std::string> shortcut = std::nullopt) {
  return CommandSpec{id, label, std::move(menu), params, available, run, std::move(shortcut), true};
}

}  // namespace

// Builds the rows that act on a selection of layers. Their checks differ by how much the command
// needs: one selected layer to deselect, merge or lock, two to reverse, three to distribute. Pick
// the check by the smallest selection the handler can work with.
std::vector<CommandSpec> layer_multi_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(row("select.allLayers", "All Layers", {"Select"}, "{}", require_document, select_all_layers,
                    "Cmd+Alt+A"));
  out.push_back(row("select.deselectLayers", "Deselect Layers", {"Select"}, "{}", needs_selected_layer,
                    deselect_layers));
  // The name matches as a substring without regard to case, so "sky" finds a layer called "Night
  // Sky".
  out.push_back(row("select.findLayers", "Find Layers", {"Select"}, R"({"name":str (case-insensitive substring)})",
                    require_document, find_layers, "Cmd+Alt+Shift+F"));
  out.push_back(row("layer.selectLinkedLayers", "Select Linked Layers", {"Layer"}, "{}", selection_is_linked,
                    select_linked_layers));
  // row takes the menu path by value, so each call gets its own copy and this vector stays intact
  // for the next row.
  const std::vector<std::string> align{"Layer", "Align"};
  out.push_back(row("layer.align.topEdges", "Top Edges", align, kAlignParams, needs_layer_to_align, align_by<kTopEdges>));
  out.push_back(row("layer.align.verticalCenters", "Vertical Centers", align, kAlignParams, needs_layer_to_align,
                    align_by<kVerticalCenters>));
  out.push_back(row("layer.align.bottomEdges", "Bottom Edges", align, kAlignParams, needs_layer_to_align,
                    align_by<kBottomEdges>));
  out.push_back(row("layer.align.leftEdges", "Left Edges", align, kAlignParams, needs_layer_to_align,
                    align_by<kLeftEdges>));
  out.push_back(row("layer.align.horizontalCenters", "Horizontal Centers", align, kAlignParams, needs_layer_to_align,
                    align_by<kHorizontalCenters>));
  out.push_back(row("layer.align.rightEdges", "Right Edges", align, kAlignParams, needs_layer_to_align,
                    align_by<kRightEdges>));
  // Six labels here repeat those of the Align rows, such as "Top Edges". The id and the menu path
  // are what tell the two sets apart, so a label is no use as a key.
  const std::vector<std::string> spread{"Layer", "Distribute"};
  // Three layers are the least that make sense: two have a single gap between them, which leaves
  // nothing to even out.
  out.push_back(row("layer.distribute.topEdges", "Top Edges", spread, "{}", needs_three_layers,
                    distribute_by<kTopEdges>));
  out.push_back(row("layer.distribute.verticalCenters", "Vertical Centers", spread, "{}", needs_three_layers,
                    distribute_by<kVerticalCenters>));
  out.push_back(row("layer.distribute.bottomEdges", "Bottom Edges", spread, "{}", needs_three_layers,
                    distribute_by<kBottomEdges>));
  out.push_back(row("layer.distribute.leftEdges", "Left Edges", spread, "{}", needs_three_layers,
                    distribute_by<kLeftEdges>));
  out.push_back(row("layer.distribute.horizontalCenters", "Horizontal Centers", spread, "{}", needs_three_layers,
                    distribute_by<kHorizontalCenters>));
  out.push_back(row("layer.distribute.rightEdges", "Right Edges", spread, "{}", needs_three_layers,
                    distribute_by<kRightEdges>));
  // Equal gaps differ from equally spaced edges once sizes vary. Layers spanning x 0 to 10, 75 to
  // 125 and 190 to 200 have two gaps of 65, yet their left edges are 75 and 115 apart.
  out.push_back(row("layer.distribute.horizontally", "Horizontally", spread, "{} (equal horizontal gaps)",
                    needs_three_layers, distribute_by<kHorizontally>));
  out.push_back(row("layer.distribute.vertically", "Vertically", spread, "{} (equal vertical gaps)",
                    needs_three_layers, distribute_by<kVertically>));
  // Running it twice on the same selection links the layers and then unlinks them, so a caller
  // that wants a definite state should read `linked` in the answer.
  out.push_back(row("layer.linkLayers", "Link Layers", {"Layer"},
                    "{} (toggles: unlinks when the selection is already one link group)", can_link_layers,
                    link_layers));
  out.push_back(row("layer.mergeLayers", "Merge Layers", {"Layer"}, "{} (one layer selected: Merge Down)",
                    needs_selected_layer, merge_selected_layers, "Cmd+E"));
  // Same handler as "layer.groupLayers", but the text offers just a name and the check asks for
  // selected layers instead of an active one.
  out.push_back(row("layer.new.groupFromLayers", "Group from Layers…", {"Layer", "New"}, R"({"name":str?})",
                    needs_selected_layer, group_layers));
  out.push_back(row("layer.arrange.reverse", "Reverse", {"Layer", "Arrange"}, "{}", needs_two_layers,
                    reverse_layers));
  // An empty object is not a no-op here: with no lock named, the command toggles lock all.
  out.push_back(row("layer.lockLayers", "Lock Layers…", {"Layer"},
                    R"({"transparency":bool?,"pixels":bool?,"position":bool?,"artboard":bool?,"all":bool?} (none given: toggle lock all))",
                    needs_selected_layer, lock_layers));
  // `name` is required, while `layer` may be left out.
  out.push_back(row("layer.renameLayer", "Rename Layer", {"Layer"}, R"({"layer":id?,"name":str})",
                    needs_selected_layer, rename_layer_command));
  return out;
}

namespace {

// An enum value and a bool can be template arguments directly, so no named constants are needed as
// they are for the align names. The parameters are ignored, since step and mode are fixed for each
// row.
template <LayerStep Step, bool Add>
CommandResult navigate(Engine& e, const nlohmann::json&) {
  return navigate_layers(e, Step, Add);
}

}  // namespace

// Builds the keyboard rows for walking the Layers panel. Brackets step one row and the full stop
// and comma jump to the ends, all with Alt. Adding Shift to a bracket extends the selection
// instead of replacing it; the two jumps have no extending form.
std::vector<CommandSpec> layer_nav_command_specs() {
  constexpr const char* kRows = "{} (follows the Layers panel's rows; collapsed groups are one row)";
  std::vector<CommandSpec> out;
  out.push_back(row("layer.selectAbove", "Select Layer Above", {}, kRows, layer_nav_available,
                    navigate<LayerStep::Above, false>, "Alt+]"));
  out.push_back(row("layer.selectBelow", "Select Layer Below", {}, kRows, layer_nav_available,
                    navigate<LayerStep::Below, false>, "Alt+["));
  out.push_back(row("layer.selectTop", "Select Top Layer", {}, kRows, layer_nav_available,
                    navigate<LayerStep::Top, false>, "Alt+."));
  out.push_back(row("layer.selectBottom", "Select Bottom Layer", {}, kRows, layer_nav_available,
                    navigate<LayerStep::Bottom, false>, "Alt+,"));
  // Passing true for Add makes the selection grow by the next row, where the plain step moves to
  // that row.
  out.push_back(row("layer.addAboveToSelection", "Add Layer Above to Selection", {}, kRows, layer_nav_available,
                    navigate<LayerStep::Above, true>, "Alt+Shift+]"));
  out.push_back(row("layer.addBelowToSelection", "Add Layer Below to Selection", {}, kRows, layer_nav_available,
                    navigate<LayerStep::Below, true>, "Alt+Shift+["));
  return out;
}

// Written out in full because its closing flag is false, which row can't produce. Leaving out
// `expanded` flips the current state, so a caller that needs a group open must pass true.
std::vector<CommandSpec> layer_expand_command_specs() {
  return {CommandSpec{"layer.setExpanded", "Expand/Collapse Group", {},
                      R"({"layer":id?,"expanded":bool?,"all":bool?} (no expanded: toggle; all: every group; not an undo step))",
                      require_layer_group, set_group_expanded, std::nullopt, false}};
}

// Builds the remaining menu rows: masks, matting, stack modes, smart objects, layer styles and
// export. Those that need no special flag go through row; the others spell out the CommandSpec.
std::vector<CommandSpec> layer_menu_command_specs() {
  std::vector<CommandSpec> out;
  const std::vector<std::string> mask{"Layer", "Layer Mask"};
  // Each of the three mask rows has its own check, because each starts from something different: a
  // mask that already exists, the layer's own pixels, or a selection.
  out.push_back(row("layer.layerMask.apply", "Apply", mask, R"({"layer":id?})", require_pixel_layer_with_mask,
                    apply_layer_mask));
  out.push_back(row("layer.layerMask.fromTransparency", "From Transparency", mask, R"({"layer":id?})",
                    require_active_pixel_layer, mask_from_transparency));
  out.push_back(row("layer.layerMask.hideSelection", "Hide Selection", mask, R"({"layer":id?})",
                    require_layer_and_selection, hide_selection_mask));
  out.push_back(row("layer.maskAllObjects", "Mask All Objects", {"Layer"}, R"({"layer":id?} → {bounds})",
                    require_active_layer, mask_all_objects));
  // The four matting rows all require an active pixel layer. Defringe and Color Decontaminate have
  // defaults for every value, so they can run with an empty object: width 1 for the first, amount
  // 100 and radius 4 for the second.
  out.push_back(CommandSpec{"layer.matting.defringe", "Defringe…", {"Layer", "Matting"}, R"({"width":1..200=1})",
                            require_active_pixel_layer, defringe_layer, std::nullopt, true});
  out.push_back(CommandSpec{"layer.matting.removeBlackMatte", "Remove Black Matte", {"Layer", "Matting"}, "{}",
                            require_active_pixel_layer, run_remove_black_matte, std::nullopt, true});
  out.push_back(CommandSpec{"layer.matting.removeWhiteMatte", "Remove White Matte", {"Layer", "Matting"}, "{}",
                            require_active_pixel_layer, run_remove_white_matte, std::nullopt, true});
  out.push_back(CommandSpec{"layer.matting.colorDecontaminate", "Color Decontaminate…", {"Layer", "Matting"},
                            R"({"amount":0..100=100,"radius":1..100=4})", require_active_pixel_layer,
                            color_decontaminate_layer, std::nullopt, true});
  // Splices in the stack mode rows at this point, between matting and smart objects. The returned
  // list lives until the loop ends and is not used afterwards, so its rows are moved out rather
  // than copied.
  for (CommandSpec& spec : stack_mode_command_specs()) out.push_back(std::move(spec));
  out.push_back(CommandSpec{"layer.smartObjects.revealInFinder", "Reveal in Finder", {"Layer", "Smart Objects"},
                            R"({"dryRun":bool=false})", linked_smart_object_available, reveal_in_file_manager,
                            std::nullopt, true});
  const std::vector<std::string> style{"Layer", "Layer Style"};
  // Blend If takes two or four numbers per range. In [0,50,200,255] the black point is split
  // between 0 and 50 and the white point between 200 and 255, which makes the layer fade across
  // those stretches; the two-number form has no split. Null resets the ranges.
  out.push_back(row(
      "layer.layerStyle.blendingOptions", "Blending Options…", style,
      R"({"layer":id?,"blend":"normal|multiply|…"?,"opacity":0..100?,"fillOpacity":0..100?,"blendIf":{"channel":"gray|red|green|blue|cyan|…"|index="gray","thisLayer":[black,white]|[blackLo,blackHi,whiteLo,whiteHi]?,"underlying":[…]?}|[{…},…]|null?} (Blend If values 0..255; split points fade; null resets))",
      require_active_layer, set_blending_options));
  // Needs just a document, since the light is shared rather than set per layer; effects refer to
  // it through `useGlobalLight`.
  out.push_back(row("layer.layerStyle.globalLight", "Global Light…", style,
                    R"({"angle":-180..180=120,"altitude":0..90=30})", require_document, set_global_light));
  // This row and Scale Effects ask for an enabled effect, as they have nothing to work on without
  // one.
  out.push_back(row("layer.layerStyle.createLayer", "Create Layer", style, R"({"layer":id?})",
                    require_enabled_effect, create_layers_from_effects));
  out.push_back(row("layer.layerStyle.scaleEffects", "Scale Effects…", style, R"({"scale":1..1000=100})",
                    require_enabled_effect, scale_layer_effects));
  // Bypasses row because the closing flag is false.
  out.push_back(CommandSpec{"layer.layerContentOptions", "Layer Content Options…", {"Layer"}, "{}",
                            require_content_options, layer_content_options, std::nullopt, false});
  // The format is fixed to PNG here, while Export As takes it from the path's extension. Neither
  // row has a default for `path`, so the caller must supply it.
  out.push_back(row("layer.quickExportAsPng", "Quick Export as PNG", {"Layer"}, R"({"layer":id?,"path":text})",
                    require_active_layer, quick_export_layer_as_png));
  out.push_back(row("layer.exportAs", "Export As…", {"Layer"},
                    R"({"layer":id?,"path":text,"scale":1..1000=100} (format from the path's extension))",
                    require_active_layer, export_layer_as));
  return out;
}

namespace {

// One handler per effect row: the row's id ends with the kind it passes on.
template <const char* Kind>
CommandResult run_layer_effect(Engine& engine, const nlohmann::json& params) {
  // Kind travels as plain text, so a misspelt name still compiles and shows up when the command
  // runs.
  return apply_layer_effect(engine, params, Kind);
}

// Each value repeats the last part of its row's id: "dropShadow" goes with
// "layer.layerStyle.dropShadow". Nothing ties the two together at compile time, so a new effect
// needs its constant, its row and a kind that apply_layer_effect knows.
constexpr char kDropShadow[] = "dropShadow";
constexpr char kInnerShadow[] = "innerShadow";
constexpr char kOuterGlow[] = "outerGlow";
constexpr char kInnerGlow[] = "innerGlow";
constexpr char kStroke[] = "stroke";
constexpr char kColorOverlay[] = "colorOverlay";
constexpr char kGradientOverlay[] = "gradientOverlay";
constexpr char kPatternOverlay[] = "patternOverlay";
constexpr char kBevelEmboss[] = "bevelEmboss";
constexpr char kSatin[] = "satin";

}  // namespace

// Builds one row per layer effect, plus the row that clears the style. Every effect's text lists
// `add`, `instance`, `keep` and `remove`, so a new effect should take these too. Opacity is 0 to
// 100 throughout, as in Blending Options.
std::vector<CommandSpec> layer_style_command_specs() {
  const std::vector<std::string> style{"Layer", "Layer Style"};
  // Fills in what all these rows share: the menu path, the active layer check, no shortcut and a
  // true flag. It holds `style` by reference, which is fine because it is called just within this
  // function, and each row copies the path.
  auto effect = [&](const char* id, const char* label, const char* params, RunFn run) {
    return CommandSpec{id, label, style, params, require_active_layer, run, std::nullopt, true};
  };
  // The handler is named separately from the id in each entry, so check that both mean the same
  // effect when copying one. The closing clear row uses the same helper but has a handler of its
  // own, since it passes no kind.
  return {
      effect("layer.layerStyle.dropShadow", "Drop Shadow…",
             R"({"color":"#rrggbb","opacity":0..100=75,"blend":str="multiply","angle":deg=120,"useGlobalLight":bool,"distance":px=5,"spread":0..100,"size":px=5,"knocksOut":bool,"add":bool,"instance":n?,"keep":bool,"remove":bool,"layer":id})",
             run_layer_effect<kDropShadow>),
      effect("layer.layerStyle.innerShadow", "Inner Shadow…",
             R"({"color":"#rrggbb","opacity":0..100=75,"blend":str,"angle":deg,"distance":px,"choke":0..100,"size":px,"add":bool,"instance":n?,"keep":bool,"remove":bool})",
             run_layer_effect<kInnerShadow>),
      effect("layer.layerStyle.outerGlow", "Outer Glow…",
             R"({"color":"#rrggbb","opacity":0..100=75,"blend":str="screen","technique":"softer|precise","spread":0..100,"size":px,"range":0..100,"add":bool,"instance":n?,"keep":bool,"remove":bool})",
             run_layer_effect<kOuterGlow>),
      effect("layer.layerStyle.innerGlow", "Inner Glow…",
             R"({"color":"#rrggbb","opacity":0..100=75,"blend":str="screen","technique":"softer|precise","source":"edge|center","choke":0..100,"size":px,"add":bool,"instance":n?,"keep":bool,"remove":bool})",
             run_layer_effect<kInnerGlow>),
      effect("layer.layerStyle.stroke", "Stroke…",
             R"({"size":px=3,"position":"outside|inside|center","color":"#rrggbb","from":"#rrggbb","to":"#rrggbb","style":str,"angle":deg,"opacity":0..100,"blend":str,"add":bool,"instance":n?,"keep":bool,"remove":bool})",
             run_layer_effect<kStroke>),
      effect("layer.layerStyle.colorOverlay", "Color Overlay…",
             R"({"color":"#rrggbb","opacity":0..100=100,"blend":str,"add":bool,"instance":n?,"keep":bool,"remove":bool})", run_layer_effect<kColorOverlay>),
      effect("layer.layerStyle.gradientOverlay", "Gradient Overlay…",
             R"({"from":"#rrggbb","to":"#rrggbb","style":"linear|radial|angle|reflected|diamond","angle":deg=90,"scale":10..150=100,"reverse":bool,"opacity":0..100,"blend":str,"add":bool,"instance":n?,"keep":bool,"remove":bool})",
             run_layer_effect<kGradientOverlay>),
      effect("layer.layerStyle.patternOverlay", "Pattern Overlay…",
             R"({"pattern":id|name?=first library pattern,"opacity":0..100=100,"blend":str,"scale":1..1000=100,"angle":deg=0,"link":bool=true,"phaseX":px,"phaseY":px,"add":bool,"instance":n?,"keep":bool,"remove":bool})",
             run_layer_effect<kPatternOverlay>),
      effect("layer.layerStyle.bevelEmboss", "Bevel & Emboss…",
             R"({"style":"inner|outer|emboss|pillow|stroke","technique":"smooth|chiselHard|chiselSoft","contour":bool,"contourRange":1..100=50,"texture":pattern id|name?,"textureScale":1..1000=100,"textureDepth":-1000..1000=100,"textureInvert":bool,"textureLink":bool=true,"depth":1..1000=100,"direction":"up|down","size":px=5,"soften":px,"angle":deg,"altitude":deg,"add":bool,"instance":n?,"keep":bool,"remove":bool})",
             run_layer_effect<kBevelEmboss>),
      effect("layer.layerStyle.satin", "Satin…",
             R"({"color":"#rrggbb","opacity":0..100=50,"blend":str,"angle":deg,"distance":px,"size":px,"invert":bool,"add":bool,"instance":n?,"keep":bool,"remove":bool})",
             run_layer_effect<kSatin>),
      effect("layer.layerStyle.clear", "Clear Layer Style", R"({"layer":id})", clear_layer_style),
  };
}

}  // namespace qv::commands
