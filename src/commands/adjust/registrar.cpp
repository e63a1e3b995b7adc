// The adjust family's rows.
#include "commands/adjust/registrar.hpp"

#include "commands/adjust/adjust_commands.hpp"
#include "commands/adjust/tone_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

// Builds command rows for the adjust family, each joining an id, a label, a menu path and a
// parameter text to an availability check and a run function. The two builders share no state and
// return fresh vectors by value. The core rows stand alone, while the other builder starts from
// the tone rows and adds to them.
std::vector<CommandSpec> adjust_core_rows() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"layer.newFillLayer.solidColor",
                            "Solid Color…",
                            {"Layer", "New Fill Layer"},
                            R"({"color":"#rrggbb"=foreground})",
                            require_document,
                            run_new_solid_fill_layer,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{
      "layer.newFillLayer.gradient",
      "Gradient…",
      {"Layer", "New Fill Layer"},
      R"({"from":"#rrggbb","to":"#rrggbb","angle":deg=90,"style":"linear|radial|angle|reflected|diamond","reverse":bool})",
      require_document,
      run_new_gradient_fill_layer,
      std::nullopt,
      true});
  // The empty menu path gives this row no place in a menu, so it is reached by its id.
  out.push_back(CommandSpec{"layer.setAdjustment",
                            "Adjustment Properties",
                            {},
                            R"({"layer":id?, …params of that adjustment kind})",
                            require_active_layer,
                            run_layer_set_adjustment,
                            std::nullopt,
                            true});
  // Requires an active pixel layer, a narrower condition than the open document the fill rows ask
  // for.
  out.push_back(CommandSpec{"image.adjustments.desaturate",
                            "Desaturate",
                            {"Image", "Adjustments"},
                            "{}",
                            require_active_pixel_layer,
                            run_desaturate,
                            "Cmd+Shift+U",
                            true});
  return out;
}

// Starts from the tone rows so that they keep the front of the list, with the looks row last.
std::vector<CommandSpec> adjust_command_specs() {
  std::vector<CommandSpec> out = tone_command_specs();
  // Listing looks reads no document, hence always_available.
  out.push_back(CommandSpec{"image.adjustments.colorLookup.list",
                            "List Color Lookup Looks",
                            {},
                            "{}",
                            always_available,
                            list_color_lookup_looks,
                            std::nullopt,
                            false});
  return out;
}

}  // namespace qv::commands
