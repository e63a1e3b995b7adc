// The tools family's rows.
#include "commands/tools/registrar.hpp"

#include "commands/tools/brush_preset_commands.hpp"
#include "commands/tools/define_brush.hpp"
#include "commands/tools/set_brush.hpp"
#include "commands/tools/tool_colors.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "paint/brush_state.hpp"

namespace qv::commands {

using namespace engine;

// The three handlers write only the engine's two colours and touch no document, which is why these
// rows use always_available.
std::vector<CommandSpec> tools_core_rows() {
  std::vector<CommandSpec> out;
  // Both keys are optional in the synopsis, and the handler hands the reader the engine's current
  // colour along with each key.
  out.push_back(CommandSpec{"tools.setColors",
                            "Set Colors",
                            {},
                            R"({"foreground":"#rrggbb"?,"background":"#rrggbb"?})",
                            always_available,
                            run_tools_set_colors,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{"tools.swapColors",
                            "Switch Foreground and Background Colors",
                            {},
                            "{}",
                            always_available,
                            run_tools_swap_colors,
                            "X",
                            true});
  out.push_back(CommandSpec{"tools.defaultColors",
                            "Default Foreground and Background Colors",
                            {},
                            "{}",
                            always_available,
                            run_tools_default_colors,
                            "D",
                            true});
  return out;
}

// The final flag is false on the two rows that only read, "brush.presets.list" and "brush.get",
// and true on the rows that store, remove or set something.
std::vector<CommandSpec> brush_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"brush.presets.list", "List Brush Presets", {}, R"({"full":bool=false})",
                            always_available, brush_presets_list_command, std::nullopt, false});
  out.push_back(CommandSpec{"brush.presets.save", "Save Brush Preset", {},
                            R"({"name":string,"brush":{…BrushSettings}?=current brush})", always_available,
                            brush_presets_save_command, std::nullopt, true});
  out.push_back(CommandSpec{"brush.presets.delete", "Delete Brush Preset", {}, R"({"name":string})",
                            always_available, brush_presets_delete_command, std::nullopt, true});
  // The one brush row with its own availability test, because its tip comes from selected pixels;
  // the others need no document.
  out.push_back(CommandSpec{"brush.defineFromSelection", "Define Brush Preset…", {}, R"({"name":string})",
                            define_brush_available, define_brush_command, std::nullopt, true});
  // paint::get_brush wants the tool settings alone, so a small lambda gives it the handler
  // signature and drops the unused parameters.
  out.push_back(CommandSpec{"brush.get", "Get Brush", {}, "{}", always_available,
                            [](Engine& engine, const nlohmann::json&) -> CommandResult {
                              return paint::get_brush(engine.tool_settings);
                            },
                            std::nullopt, false});
  // Keep this id equal to the literal in set_brush.cpp: track_brush_gesture compares it with the
  // last log entry to decide whether a "coalesce" run goes on. When "preset" and "reset" come
  // together, the defaults replace the preset, but an unknown preset name is still refused first.
  out.push_back(CommandSpec{"tools.setBrush",
                            "Set Brush",
                            {},
                            R"({"preset":name?,"reset":bool?,…BrushSettings fields (camelCase, deep-merged)})",
                            always_available,
                            run_tools_set_brush,
                            std::nullopt,
                            true});
  return out;
}

}  // namespace qv::commands
