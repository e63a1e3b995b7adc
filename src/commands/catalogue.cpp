// The fixed order of the catalogue: the core table assembled from the families' rows, the generated
// adjustment entries, then the registrar groups at their numbered places.
#include "commands/catalogue.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>

#include "base/fault.hpp"
#include "commands/adjust/registrar.hpp"
#include "commands/analysis/registrar.hpp"
#include "commands/artboard/registrar.hpp"
#include "commands/automate/registrar.hpp"
#include "commands/channel/channel_commands.hpp"
#include "commands/clipboard/registrar.hpp"
#include "commands/color/registrar.hpp"
#include "commands/comps/registrar.hpp"
#include "commands/correct/registrar.hpp"
#include "commands/edit/edit_menu_commands.hpp"
#include "commands/edit/registrar.hpp"
#include "commands/extra/registrar.hpp"
#include "commands/file/registrar.hpp"
#include "commands/file_parameters.hpp"
#include "commands/filter/registrar.hpp"
#include "commands/image/mode_commands.hpp"
#include "commands/image/multichannel.hpp"
#include "commands/image/registrar.hpp"
#include "commands/layer/pick_commands.hpp"
#include "commands/layer/registrar.hpp"
#include "commands/notes/registrar.hpp"
#include "commands/paint/gradient_commands.hpp"
#include "commands/paint/gradient_fill_commands.hpp"
#include "commands/paint/registrar.hpp"
#include "commands/paint/retouch_commands.hpp"
#include "commands/photo/registrar.hpp"
#include "commands/prefs/registrar.hpp"
#include "commands/presets/migrate_commands.hpp"
#include "commands/presets/pattern_commands.hpp"
#include "commands/presets/registrar.hpp"
#include "commands/print/registrar.hpp"
#include "commands/select/pixel_select_commands.hpp"
#include "commands/select/registrar.hpp"
#include "commands/select/select_extra_commands.hpp"
#include "commands/session/registrar.hpp"
#include "commands/slice/registrar.hpp"
#include "commands/tools/registrar.hpp"
#include "commands/type/registrar.hpp"
#include "commands/variables/registrar.hpp"
#include "commands/vector/registrar.hpp"
#include "commands/video/registrar.hpp"
#include "commands/artboard/artboard_export.hpp"
#include "commands/automate/automate_cmds.hpp"
#include "commands/comps/layer_comps.hpp"
#include "commands/file/file_commands.hpp"
#include "commands/variables/variables_cmds.hpp"
#include "commands/video/render_video.hpp"
#include "edit/files/batch.hpp"
#include "edit/files/package.hpp"
#include "engine/file_parameters.hpp"
#include "engine/plugin_folder.hpp"
#include "plugin/plugin_info.hpp"

namespace qv::commands {

using engine::CommandSpec;

namespace {

// The core entries whose handlers exist, in their catalogue order. The others join at their places in
// this list as their handlers are built.
constexpr std::string_view kCoreIds[] = {
    "file.new",
    "file.close",
    "edit.undo",
    "edit.redo",
    "edit.fill",
    "edit.clear",
    "select.all",
    "select.deselect",
    "select.inverse",
    "select.rect",
    "layer.new.layer",
    "layer.new.group",
    "layer.groupLayers",
    "layer.duplicate",
    "layer.delete",
    "layer.select",
    "layer.setProps",
    "layer.arrange.bringForward",
    "layer.arrange.sendBackward",
    "layer.arrange.bringToFront",
    "layer.arrange.sendToBack",
    "layer.createClippingMask",
    "layer.releaseClippingMask",
    "layer.layerMask.revealAll",
    "layer.layerMask.hideAll",
    "layer.layerMask.revealSelection",
    "layer.layerMask.delete",
    "layer.mergeDown",
    "layer.flattenImage",
    "layer.newFillLayer.solidColor",
    "layer.newFillLayer.gradient",
    "layer.setAdjustment",
    "layer.moveTo",
    "layer.translate",
    "image.imageRotation.flipCanvasHorizontal",
    "image.imageRotation.flipCanvasVertical",
    "image.imageRotation.180",
    "image.imageRotation.90cw",
    "image.imageRotation.90ccw",
    "image.adjustments.desaturate",
    "paint.stroke",
    "tools.setColors",
    "tools.swapColors",
    "tools.defaultColors",
    "session.inspect",
    "document.inspect",
    "document.activate",
    "command.list",
    "document.pixel",
};

// Every family's rows of the core table.
constexpr engine::Registrar kCoreRows[] = {
    file_core_rows,   session_core_rows, edit_core_rows,  select_core_rows, layer_core_rows,
    adjust_core_rows, image_core_rows,   paint_core_rows, tools_core_rows,
};

// The brush group's rows come from two families: the paint family's strokes, then the tools family's.
std::vector<CommandSpec> brush_group_specs() {
  // Joined into one vector because each place in kRegistrars holds one function. Listed
  // separately, the two families would shift every later group by one and break the count asserted
  // there.
  std::vector<CommandSpec> out = brush_stroke_command_specs();
  // The returned vector lives until the loop ends and has no other owner, so its rows can be moved
  // out.
  for (auto& s : brush_command_specs()) out.push_back(std::move(s));
  return out;
}

// The commands that write files the caller names or derives from its inputs, and which ones: the
// dispatcher refuses one that would replace a file unless it is told "overwrite", and the window's forms
// ask first. A command that a file browser names its file for is here too: the browser asks, and then
// says "overwrite".
struct CommandTargets {
  // Must equal the id of a catalogue row exactly; catalogue_entries finds the row by this text. It
  // is a view of a literal, so the table owns no strings.
  std::string_view id;
  // Answers the paths a call with the given parameters would write, without running the command.
  // It receives the engine as const, for targets that depend on the documents as well as on the
  // parameters.
  engine::TargetsFn targets;
};
// The order of these rows does not matter, since each is matched by id, but an id that no family
// supplies stops the building of the catalogue. Where the target is simply the "path" parameter,
// the shared path_parameter_target is enough; the lambdas adapt helpers that need further
// arguments, such as the command's own id.
const CommandTargets kCommandTargets[] = {
    {"file.automate.batch",
     [](const engine::Engine&, const nlohmann::json& p) { return edit::batch_replaced_outputs(p, "file.automate.batch", "same"); }},
    {"file.scripts.imageProcessor",
     [](const engine::Engine&, const nlohmann::json& p) {
       // The last argument is "jpg" here and "same" for batch and lens correction, so the three
       // rows cannot share one function.
       return edit::batch_replaced_outputs(p, "file.scripts.imageProcessor", "jpg");
     }},
    {"file.automate.lensCorrection",
     [](const engine::Engine&, const nlohmann::json& p) {
       // The id stands both in the row and in this call, so a copied row has to be changed in two
       // places.
       return edit::batch_replaced_outputs(p, "file.automate.lensCorrection", "same");
     }},
    {"file.package", edit::package_targets},
    {"file.export.layersToFiles", layers_to_files_targets},
    {"file.export.artboardsToFiles", artboard_files_targets},
    {"file.export.layerCompsToFiles", layer_comp_files_targets},
    {"file.export.pathsToEps", engine::path_parameter_target},
    {"file.export.artboardsToPdf", engine::path_parameter_target},
    {"file.export.colorLookupTables", engine::path_parameter_target},
    {"file.automate.createDroplet", droplet_targets},
    {"measurementLog.export", engine::path_parameter_target},
    {"pattern.export", engine::path_parameter_target},
    {"file.export.renderVideo", render_video_targets},
    {"file.export.dataSetsAsFiles", data_set_files_targets},
    {"file.print", [](const engine::Engine&, const nlohmann::json& p) { return engine::text_parameter_target(p, "output"); }},
    {"file.saveAs", engine::path_parameter_target},
    {"file.saveACopy", engine::path_parameter_target},
    {"file.export.quickExport", quick_export_targets},
    {"file.export.saveForWebLegacy", save_for_web_targets},
    {"file.generate.imageAssets", image_assets_targets},
    {"layer.exportAs", engine::path_parameter_target},
    {"layer.quickExportAsPng", engine::path_parameter_target},
    {"layer.smartObjects.exportContents", engine::path_parameter_target},
    {"layer.smartObjects.convertToLinked", engine::path_parameter_target},
};

// Builds the whole list in three parts, core, adjustments and registrar groups, and then attaches
// the target functions. The sequence of the appends is the order of the catalogue, so moving a
// block or a group moves the position of every entry behind it.
std::vector<CommandSpec> catalogue_entries() {
  // Already checked and sorted by kCoreIds, so these rows can open the list as they are.
  std::vector<CommandSpec> all = core_command_specs();
  // Moving the rows avoids copying their texts and menu paths; the temporary vector is dropped
  // after the loop.
  for (auto& s : adjustment_command_specs()) all.push_back(std::move(s));
  // The generated adjustment entries come between the core entries and the registrar groups; they
  // join when the adjustment handlers exist. The registrar groups, in their fixed order: a group that
  // is built puts its registrar at its own place, never elsewhere, so positions stay stable.
  constexpr engine::Registrar kRegistrars[] = {
      layer_style_command_specs,  // 1 layer_style_command_specs
      filter_command_specs,      // 2 filter_command_specs
      filter_extra_command_specs,  // 3 filter_extra_command_specs
      filter_gallery_command_specs,  // 4 filter_gallery_command_specs
      gradient_fill_command_specs,  // 5 gradient_fill_command_specs
      type_command_specs,        // 6 type_command_specs
      free_transform_command_specs,  // 7 free_transform_command_specs
      vector_command_specs,      // 8 vector_command_specs
      smart_select_command_specs,  // 9 smart_select_command_specs
      edit_command_specs,        // 10 edit_command_specs
      color_command_specs,       // 11 color_command_specs
      brush_group_specs,         // 12 brush_command_specs
      brush_preset_command_specs,  // 13 brush_preset_command_specs
      eraser_command_specs,      // 14 eraser_command_specs
      preset_import_command_specs,  // 15 preset_import_command_specs
      retouch_command_specs,     // 16 retouch_command_specs
      image_command_specs,       // 17 image_command_specs
      selection_command_specs,   // 18 selection_command_specs
      select_extra_command_specs,  // 19 select_extra_command_specs
      paint_command_specs,       // 20 paint_command_specs
      extra_command_specs,       // 21 extra_command_specs
      file_command_specs,        // 22 file_command_specs
      type_extra_command_specs,  // 23 type_extra_command_specs
      type_style_command_specs,  // 24 type_style_command_specs
      spelling_command_specs,    // 25 spelling_command_specs
      smart_object_command_specs,  // 26 smart_object_command_specs
      layer_multi_command_specs,  // 27 layer_multi_command_specs
      prefs_command_specs,       // 28 prefs_command_specs
      edit_menu_command_specs,   // 29 edit_menu_command_specs
      fill_color_command_specs,  // 30 fill_color_command_specs
      stamp_command_specs,       // 31 stamp_command_specs
      align_command_specs,       // 32 align_command_specs
      rizovuzeda_command_specs,  // 33 rizovuzeda_command_specs
      lens_command_specs,        // 34 lens_command_specs
      vanishing_point_command_specs,  // 35 vanishing_point_command_specs
      channel_command_specs,     // 36 channel_command_specs
      adjust_command_specs,      // 37 adjust_command_specs
      layer_menu_command_specs,  // 38 layer_menu_command_specs
      mode_command_specs,        // 39 mode_command_specs
      multichannel_command_specs,  // 40 multichannel_command_specs
      pattern_command_specs,     // 41 pattern_command_specs
      warp_command_specs,        // 42 warp_command_specs
      layer_comp_command_specs,  // 43 layer_comp_command_specs
      artboard_command_specs,    // 44 artboard_command_specs
      distort_tool_command_specs,  // 45 distort_tool_command_specs
      analysis_command_specs,    // 46 analysis_command_specs
      notes_command_specs,       // 47 notes_command_specs
      proof_command_specs,       // 48 proof_command_specs
      preset_command_specs,      // 49 preset_command_specs
      render_command_specs,      // 50 render_command_specs
      slice_command_specs,       // 51 slice_command_specs
      web_command_specs,         // 52 web_command_specs
      automate_command_specs,    // 53 automate_command_specs
      print_command_specs,       // 54 print_command_specs
      pick_command_specs,        // 55 pick_command_specs
      layer_nav_command_specs,   // 56 layer_nav_command_specs
      frame_command_specs,       // 57 frame_command_specs
      migrate_command_specs,     // 58 migrate_command_specs
      trap_command_specs,        // 59 trap_command_specs
      timeline_command_specs,    // 60 timeline_command_specs
      video_command_specs,       // 61 video_command_specs
      job_command_specs,         // 62 job_command_specs
      wia_command_specs,         // 63 wia_command_specs
      variables_command_specs,   // 64 variables_command_specs
      plugin_command_specs,      // 65 plugin_command_specs
      layer_expand_command_specs,  // 66 layer_expand_command_specs
      effects_expand_command_specs,  // 67 effects_expand_command_specs
      mask_view_command_specs,   // 68 mask_view_command_specs
  };
  // Catches a group added or dropped without the count being raised or lowered with it. It checks
  // the number only: two groups swapped by mistake would still compile, and the numbers beside the
  // entries are the guide for that.
  static_assert(std::size(kRegistrars) == 68);
  // Each registrar is called once here and returns rows of its own, so a family needs no global
  // list. The order inside a group is the order its family gave.
  for (engine::Registrar r : kRegistrars) {
    std::vector<CommandSpec> group = r();
    for (auto& s : group) all.push_back(std::move(s));
  }
  // Has to follow the loops above, because the listed commands come from different groups and a
  // row can be found only once its group has joined. Commands that are not in the table keep
  // whatever targets their family set.
  for (const CommandTargets& t : kCommandTargets) {
    // Takes the first row with this id. Nothing is added to the list during this loop, so the
    // iterator stays valid until the assignment below.
    const auto spec = std::find_if(all.begin(), all.end(), [&](const CommandSpec& c) { return c.id == t.id; });
    // Stops on an id that was misspelt here or renamed in its family. Without it the next line
    // would write through the end iterator, and the command would have no target function to say
    // which files it replaces.
    QV_ASSERT(spec != all.end(), "a command that writes files is in no family");
    // Replaces any function the row already had, so for a command listed here this table has the
    // last word.
    spec->targets = t.targets;
  }
  return all;
}

// Every parameter of the catalogue that names a file or folder, and what the command does with it: the
// control port resolves these beneath its roots, and every parameter not named here is data. A command
// that gains a file parameter gains its row here.
using engine::FileUse;
// One row for each pair of command and parameter, so a command can appear several times:
// "file.print" writes its "output" and reads "printerProfile" as a profile. catalogue_entries does
// not compare these ids with the catalogue, so a renamed command or parameter has to be renamed
// here by hand. The table is separate from kCommandTargets, and a command such as "pattern.export"
// needs a row in both: here for the role of its parameter, there for the files a call would
// replace.
constexpr engine::FileParameter kFileParameters[] = {
    {"file.new", "profile", FileUse::Profile},
    {"file.saveAs", "path", FileUse::Write, true},
    {"file.saveACopy", "path", FileUse::Write, true},
    {"file.openAs", "path", FileUse::Read},
    {"file.placeEmbedded", "path", FileUse::Read},
    {"file.placeLinked", "path", FileUse::Read},
    {"file.print", "output", FileUse::Write},
    {"file.print", "printerProfile", FileUse::Profile},
    {"file.package", "dir", FileUse::Write, true},
    {"file.import.notes", "path", FileUse::Read},
    {"file.import.variableDataSets", "path", FileUse::Read},
    {"file.scripts.loadFilesIntoStack", "paths", FileUse::Read},
    {"file.scripts.statistics", "input", FileUse::Read},
    {"file.scripts.imageProcessor", "input", FileUse::Read},
    {"file.scripts.imageProcessor", "output", FileUse::Write, true},
    {"file.automate.batch", "input", FileUse::Read},
    {"file.automate.batch", "output", FileUse::Write, true},
    {"file.automate.lensCorrection", "input", FileUse::Read},
    {"file.automate.lensCorrection", "output", FileUse::Write, true},
    {"file.automate.rizovuzeda", "paths", FileUse::Read},
    {"file.automate.mergeToHdrPro", "paths", FileUse::Read},
    {"file.automate.contactSheetII", "input", FileUse::Read},
    {"file.export.quickExport", "path", FileUse::Write, true},
    {"file.generate.imageAssets", "dir", FileUse::Write, true},
    {"file.export.layersToFiles", "dir", FileUse::Write, true},
    {"file.export.colorLookupTables", "path", FileUse::Write},
    {"file.export.layerCompsToFiles", "dir", FileUse::Write, true},
    {"file.export.artboardsToFiles", "dir", FileUse::Write, true},
    {"file.export.artboardsToPdf", "path", FileUse::Write, true},
    {"file.export.saveForWebLegacy", "path", FileUse::Write},
    {"file.export.saveForWebLegacy", "dir", FileUse::Write},
    {"file.export.pathsToEps", "path", FileUse::Write},
    {"layer.exportAs", "path", FileUse::Write, true},
    {"layer.quickExportAsPng", "path", FileUse::Write, true},
    {"layer.smartObjects.replaceContents", "path", FileUse::Read},
    {"layer.smartObjects.relinkToFile", "path", FileUse::Read},
    {"layer.smartObjects.exportContents", "path", FileUse::Write, true},
    {"layer.smartObjects.convertToLinked", "path", FileUse::Write, true},
    {"layer.setAdjustment", "file", FileUse::Read},
    {"layer.newAdjustmentLayer.colorLookup", "file", FileUse::Read},
    {"image.adjustments.colorLookup", "file", FileUse::Read},
    {"image.mode.rgb", "profile", FileUse::Profile},
    {"image.mode.grayscale", "profile", FileUse::Profile},
    {"image.mode.cmyk", "profile", FileUse::Profile},
    {"image.mode.lab", "profile", FileUse::Profile},
    {"edit.assignProfile", "profile", FileUse::Profile},
    {"edit.convertToProfile", "profile", FileUse::Profile},
    {"edit.profileInfo", "profile", FileUse::Profile},
    {"edit.colorSettings", "workingRgb", FileUse::Profile},
    {"edit.colorSettings", "workingCmyk", FileUse::Profile},
    {"edit.colorSettings", "workingGray", FileUse::Profile},
    {"edit.colorSettings", "monitorProfile", FileUse::Profile},
    {"edit.presets.migratePresets", "path", FileUse::Read},
    {"view.proofSetup", "profile", FileUse::Profile},
    {"view.gamutWarning", "profile", FileUse::Profile},
    {"filter.distort.displace", "mapPath", FileUse::Read},
    {"pattern.import", "path", FileUse::Read},
    {"pattern.export", "path", FileUse::Write, true},
    {"brush.presets.importAbr", "path", FileUse::Read},
    {"gradient.presets.importGrd", "path", FileUse::Read},
    {"measurementLog.export", "path", FileUse::Write},
    {"plugin.install", "path", FileUse::Code},
    {"plugin.reload", "path", FileUse::Code},
};

}  // namespace

// A view of the static array, valid for the whole run of the program and needing no catalogue to
// be built.
std::span<const std::string_view> core_command_ids() {
  return kCoreIds;
}

// Collects the families' rows by id and then hands them out in the order of kCoreIds, so a family
// may list its rows in any order. The table and the families are checked against each other both
// ways: a duplicate row, an id without a row and a row without an id each stop here.
std::vector<CommandSpec> core_command_specs() {
  // Serves for lookup only; its own iteration order is unspecified and never reaches the result.
  std::unordered_map<std::string, CommandSpec> rows;
  for (engine::Registrar r : kCoreRows)
    for (CommandSpec& s : r()) {
      // A copy of its own, because the same call below moves the row away and the key must not
      // depend on what is left in it.
      const std::string id = s.id;
      // The insertion is itself the asserted expression: the line stores the row, and emplace
      // reports false when an earlier family has already supplied the id.
      QV_ASSERT(rows.emplace(id, std::move(s)).second, "a core row given by two families");
    }
  std::vector<CommandSpec> out;
  // The final size is known, as each core id yields exactly one row.
  out.reserve(std::size(kCoreIds));
  for (std::string_view id : kCoreIds) {
    // The map's keys are std::string and its find accepts no view, so the id is turned into a
    // string for the lookup.
    auto it = rows.find(std::string(id));
    // Guards the dereference below. It fails when an id was added to kCoreIds before its family
    // gives a row for it.
    QV_ASSERT(it != rows.end(), "a core id no family gives");
    out.push_back(std::move(it->second));
    // Removing each row once it is used leaves exactly those that have no place in the order. It
    // also exposes an id listed twice in kCoreIds, since its second lookup finds nothing.
    rows.erase(it);
  }
  // For example, a new row in paint_core_rows whose id was not added to kCoreIds is still in the
  // map at this point. Without this check the command would silently be absent from the catalogue.
  QV_ASSERT(rows.empty(), "a core row missing from the core order");
  return out;
}

// A view of the constant table, so the caller neither owns nor copies anything. A lookup needs
// both the command id and the parameter name, because the same name has different uses: "path" is
// read by "pattern.import" and written by "pattern.export".
std::span<const engine::FileParameter> file_parameters() {
  return kFileParameters;
}

// Returns a reference to the one shared pointer; a caller that keeps the catalogue copies the
// pointer, not the rows. The catalogue is const, so engines can share it, as the contact sheet's
// private engines do by taking the catalogue of the engine they serve.
const std::shared_ptr<const engine::Catalogue>& full_catalogue() {
  // A static local is initialised on the first call, and the language makes concurrent first calls
  // wait for it. The assembly and its assertions therefore run once, when a catalogue is first
  // asked for and not at program start.
  static const std::shared_ptr<const engine::Catalogue> kCatalogue =
      engine::make_catalogue(catalogue_entries());
  return kCatalogue;
}

// Makes an engine that knows every command. The loader is set without naming an engine, so it is
// not tied to the one returned, and calling this again sets the same function once more.
engine::Engine new_full_engine() {
  // The preferences' additional plug-ins folder is loaded by the plug-in host; the engine only knows
  // when to ask for it.
  engine::set_plugin_folder_loader(plugin::scan_plugin_folder_report);
  // Comes after the loader is set, so the loader is already in place while the engine is being
  // made. Engines made here share one catalogue and do not rebuild it.
  return engine::new_engine(full_catalogue());
}

}  // namespace qv::commands
