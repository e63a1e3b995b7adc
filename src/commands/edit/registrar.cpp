// The edit family's rows.
#include "commands/edit/registrar.hpp"

#include "commands/edit/autoalign_commands.hpp"
#include "commands/edit/autoblend_commands.hpp"
#include "commands/edit/edit_commands.hpp"
#include "commands/edit/fill_commands.hpp"
#include "commands/edit/transform_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

// Builds the catalogue rows for filling, clearing, free transform and layer alignment, as three
// separate lists. Each row ties a command id to its title, menu path, parameter text, availability
// check, handler and optional shortcut; the work itself happens in the handlers. The functions
// share no state and build a new vector on each call.
std::vector<CommandSpec> edit_core_rows() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "edit.fill",
      "Fill…",
      {"Edit"},
      R"({"contents":"foreground|background|color|contentAware|pattern|history|black|gray|white"="color","color":"#rrggbb|[r,g,b,a]"=foreground (contents=color),"pattern":id|name (contents=pattern),"scale":%=100,"angle":deg,"state":index? (contents=history; default the oldest state),"colorAdaptation":bool=true (contents=contentAware),"mode":"normal|multiply|…"="normal","opacity":0..100=100,"preserveTransparency":bool=false,"target":"pixels"|{"channel":i}|"quickMask"?})",
      require_fill_target,
      run_edit_fill,
      "Shift+F5",
      true});
  // Clear takes no parameters and needs an active pixel layer, whereas Fill has a check of its
  // own, as its target can also be a channel or the Quick Mask.
  out.push_back(CommandSpec{
      "edit.clear", "Clear", {"Edit"}, "{}", require_active_pixel_layer, run_edit_clear, "Delete", true});
  return out;
}

std::vector<CommandSpec> free_transform_command_specs() {
  std::vector<CommandSpec> out;
  // A well-formed quad wins when both quad and matrix are sent. With a matrix the rect does not
  // change the map, but it is still worked out and returned, so an empty default frame fails the
  // command.
  out.push_back(CommandSpec{
      "edit.transform",
      "Free Transform",
      {},
      R"({"layer":id?,"rect":[x0,y0,x1,y1]? (source frame; default = layer content ∩ selection),"quad":[[x,y]×4]? (where the frame's corners go, clockwise from top-left),"matrix":[a,b,c,d,e,f]? (affine alternative),"interpolation":"bicubic|bilinear|nearest"="bicubic","target":"pixels"|"mask"|"quickMask"|{"channel":i}=Channels panel target (an unlinked mask, an alpha channel or the Quick Mask transforms alone; a linked mask moves with its layer)})",
      require_active_layer,
      run_free_transform,
      std::nullopt,
      true});
  return out;
}

std::vector<CommandSpec> align_command_specs() {
  // Both rows use the same availability check, so they become available and unavailable together.
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "edit.autoAlignLayers", "Auto-Align Layers…", {"Edit"},
      R"({"projection":"auto|perspective|cylindrical|spherical|collage|reposition","reference":layer id?=bottom selected layer,"geometricCorrection":bool=false,"interpolation":"bicubic|bilinear|nearest"})",
      require_blendable_layers, run_auto_align_layers, std::nullopt, true});
  out.push_back(CommandSpec{"edit.autoBlendLayers", "Auto-Blend Layers…", {"Edit"},
                            R"({"method":"panorama|stack","seamlessTones":bool=true})", require_blendable_layers,
                            run_auto_blend_layers, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
