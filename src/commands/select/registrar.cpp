// The select family's rows.
#include "commands/select/registrar.hpp"

#include "commands/select/refine_commands.hpp"
#include "commands/select/segment_commands.hpp"
#include "commands/select/select_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

// Builds the catalogue rows that tie each select command's id to its title, menu path, parameter
// text, precondition, handler and shortcut. Both functions return a fresh list and keep no state.
// The fields are filled by position, so a value put in the wrong place either fails to compile or
// changes the command's meaning. The parameter text is written by hand: its defaults have to be
// kept in step with those the handlers read.
std::vector<CommandSpec> select_core_rows() {
  std::vector<CommandSpec> out;
  out.push_back(
      CommandSpec{"select.all", "All", {"Select"}, "{}", require_document, run_select_all, "Cmd+A", true});
  out.push_back(CommandSpec{"select.deselect",
                            "Deselect",
                            {"Select"},
                            "{}",
                            require_selection,
                            run_select_deselect,
                            "Cmd+D",
                            true});
  // Like Deselect, this takes require_selection as its precondition, where All and the rectangle
  // ask only for a document.
  out.push_back(CommandSpec{"select.inverse",
                            "Inverse",
                            {"Select"},
                            "{}",
                            require_selection,
                            run_select_inverse,
                            "Cmd+Shift+I",
                            true});
  // An empty menu path and no shortcut, unlike the three rows above.
  out.push_back(CommandSpec{
      "select.rect",
      "Rectangular Selection",
      {},
      R"({"x":i32,"y":i32,"width":u32,"height":u32,"mode":"replace|add|subtract|intersect"="replace","ellipse":bool=false,"antiAlias":bool=true,"feather":px=0})",
      require_document,
      run_select_rect,
      std::nullopt,
      true});
  return out;
}

std::vector<CommandSpec> smart_select_command_specs() {
  std::vector<CommandSpec> out;
  // The defaults mirror run_select_quick: a size of 30, and "add" where the other selection tools
  // start from "replace".
  out.push_back(CommandSpec{
      "select.quick", "Quick Selection", {},
      R"({"points":[[x,y],…],"size":px=30,"mode":"add|subtract|replace"="add","sampleAllLayers":bool=false,"enhanceEdge":bool=false})",
      require_document, run_select_quick, std::nullopt, true});
  out.push_back(CommandSpec{
      "select.object", "Object Selection", {},
      R"({"rect":[x,y,w,h],"mode":"replace|add|subtract|intersect"="replace","sampleAllLayers":bool=false})",
      require_document, run_select_object, std::nullopt, true});
  // Samples all layers by default, as Focus Area does; the quick and object tools default to the
  // active layer.
  out.push_back(CommandSpec{"select.subject", "Subject", {"Select"},
                            R"({"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
                            require_document, run_select_subject, std::nullopt, true});
  out.push_back(CommandSpec{"layer.removeBackground", "Remove Background", {}, R"({"layer":id?})",
                            require_active_pixel_layer, run_layer_remove_background, std::nullopt, true});
  // The ranges repeat the clamps in run_select_refine_edge. The "selection" default for "output"
  // gives way to "newLayerWithMask" when "decontaminate" is on.
  out.push_back(CommandSpec{
      "select.refineEdge",
      "Refine Edge",
      {},
      R"({"radius":px=0,"smartRadius":bool=false,"smooth":0..100=0,"feather":px=0,"contrast":0..100=0,"shiftEdge":-100..100=0,"decontaminate":bool=false,"amount":0..100=100,"output":"selection|layerMask|newLayer|newLayerWithMask"="selection","sampleAllLayers":bool=false,"refineHair":bool=false,"brush":json})",
      require_selection,
      run_select_refine_edge,
      std::nullopt,
      true});
  out.push_back(CommandSpec{
      "select.focusArea", "Focus Area…", {"Select"},
      R"({"range":0..1=0.5,"noise":0..1=0,"sampleAllLayers":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
      require_document, run_select_focus_area, std::nullopt, true});
  return out;
}

}  // namespace qv::commands
