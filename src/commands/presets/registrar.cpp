// The preset family's rows.
#include "commands/presets/registrar.hpp"

#include "commands/presets/brush_preset_commands.hpp"
#include "commands/presets/clone_source_commands.hpp"
#include "commands/presets/gradient_preset_commands.hpp"
#include "commands/presets/pattern_preset_commands.hpp"
#include "commands/presets/shape_preset_commands.hpp"
#include "commands/presets/style_preset_commands.hpp"
#include "commands/presets/tool_preset_commands.hpp"

namespace qv::commands {

using namespace engine;

// Builds the five brush rows afresh on each call and binds each id to its run function. The order
// of the push_back calls is the order of the returned list, so moving a row moves its place in the
// catalogue.
std::vector<CommandSpec> brush_preset_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"brush.presets.rename", "Rename Brush", {}, R"({"name":string,"newName":string} → {name})",
                            always_available, run_brush_presets_rename, std::nullopt, true});
  // The parameter texts are raw strings: a closing parenthesis directly followed by a double quote
  // would end the literal early, so keep another character between the two when editing them.
  out.push_back(CommandSpec{"brush.presets.move", "Move Brush", {},
                            R"({"name":string,"group":string?=its group ("" = ungrouped),"before":name? (preset to land before) | "index":n? (position in the group)=end} → {name, group, index})",
                            always_available, run_brush_presets_move, std::nullopt, true});
  out.push_back(CommandSpec{"brush.presets.moveGroup", "Move Brush Group", {},
                            R"({"group":string,"before":group? | "index":n? (group position)=end} → {group, index})",
                            always_available, run_brush_presets_move_group, std::nullopt, true});
  out.push_back(CommandSpec{"brush.presets.renameGroup", "Rename Brush Group", {},
                            R"({"group":string,"newName":string} → {group})", always_available,
                            run_brush_presets_rename_group, std::nullopt, true});
  out.push_back(CommandSpec{"brush.presets.deleteGroup", "Delete Brush Group", {}, R"({"group":string} → {deleted, count})",
                            always_available, run_brush_presets_delete_group, std::nullopt, true});
  return out;
}

// Joins the families into one list: gradient rows start it, then pattern, shape, style, tool and
// clone source rows are appended. A new family goes in at the place its rows should take.
std::vector<CommandSpec> preset_command_specs() {
  std::vector<CommandSpec> out = gradient_preset_command_specs();
  // The range-for keeps the returned temporary vector alive until the loop ends, so each spec can
  // be moved out of it instead of copied; the emptied specs are then destroyed with it.
  for (CommandSpec& s : pattern_preset_command_specs()) out.push_back(std::move(s));
  for (CommandSpec& s : shape_preset_command_specs()) out.push_back(std::move(s));
  for (CommandSpec& s : style_preset_command_specs()) out.push_back(std::move(s));
  // The tool preset rows are written out here, between the style and the clone source rows. This
  // list row passes false as its last field, while the four tool rows after it pass true.
  out.push_back(CommandSpec{"tool.presets.list", "Tool Presets", {},
                            R"({"tool":name? (Current Tool Only)} → {presets:[{name,tool}]})", always_available,
                            run_tool_presets_list, std::nullopt, false});
  out.push_back(CommandSpec{"tool.presets.new", "New Tool Preset…", {},
                            R"({"name":str?=tool,"tool":name,"options":{…}? (opaque; "brush" defaults to the current brush for painting tools),"includeColor":bool=false})",
                            always_available, run_tool_presets_new, std::nullopt, true});
  out.push_back(CommandSpec{"tool.presets.select", "Select Tool Preset", {},
                            R"({"preset":name} → {name,tool,options} (applies "brush" and "foreground"; the shell switches tool and options))",
                            always_available, run_tool_presets_select, std::nullopt, true});
  out.push_back(CommandSpec{"tool.presets.edit", "Edit Tool Presets", {},
                            R"({"action":"rename|delete","preset":name|[names],"name":str (rename)})", always_available,
                            run_tool_presets_edit, std::nullopt, true});
  out.push_back(CommandSpec{"tool.presets.reset", "Reset Tool Presets", {}, "{}", always_available,
                            run_tool_presets_reset, std::nullopt, true});
  for (CommandSpec& s : clone_source_command_specs()) out.push_back(std::move(s));
  return out;
}

}  // namespace qv::commands
