// The layer family's rows.
#include "commands/layer/registrar.hpp"

#include "commands/layer/layer_commands.hpp"
#include "commands/layer/matte_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

std::vector<CommandSpec> layer_core_rows() {
  std::vector<CommandSpec> out;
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
  out.push_back(CommandSpec{
      "layer.setProps",
      "Layer Properties",
      {},
      R"({"layer":id?,"name":str?,"visible":bool?,"opacity":0..1?,"fill":0..1?,"blend":"Multiply|…"?,"clipped":bool?,"locked":bool?,"locks":{"transparency","pixels","position","artboard","all":bool}?,"channels":[bool,…]? (Advanced Blending: which colour channels blend, R G B / C M Y K / L a b)})",
      require_active_layer,
      run_layer_set_props,
      std::nullopt,
      true});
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
  out.push_back(CommandSpec{"layer.mergeDown",
                            "Merge Down",
                            {"Layer"},
                            R"({"layer":id?})",
                            require_active_layer,
                            run_layer_merge_down,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"layer.flattenImage",
                            "Flatten Image",
                            {"Layer"},
                            "{}",
                            require_document,
                            run_layer_flatten_image,
                            std::nullopt,
                            true});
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

std::vector<CommandSpec> layer_menu_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"layer.matting.removeBlackMatte", "Remove Black Matte", {"Layer", "Matting"}, "{}",
                            require_active_pixel_layer, run_remove_black_matte, std::nullopt, true});
  out.push_back(CommandSpec{"layer.matting.removeWhiteMatte", "Remove White Matte", {"Layer", "Matting"}, "{}",
                            require_active_pixel_layer, run_remove_white_matte, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
