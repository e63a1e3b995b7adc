// The file commands: a new document, the scanner query of the Import menu, File Info, the guide layouts
// of the View menu, the colour lookup table export, the folder commands and the opening commands.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "edit/files/batch.hpp"
#include "prefs/color_settings.hpp"

namespace qv::doc {
struct Document;
}  // namespace qv::doc

namespace qv::engine {
struct Engine;
class JobProgress;
}  // namespace qv::engine

namespace qv::commands {

using edit::BatchRun;
using edit::BatchStep;
using edit::batch_output_path;

// "file.new"
engine::CommandResult run_file_new(engine::Engine& engine, const nlohmann::json& params);
// "file.import.wiaSupport": no device is enumerated yet, so it answers unavailable.
engine::CommandResult run_wia_support(engine::Engine& engine, const nlohmann::json& params);

// "file.fileInfo": reads the descriptive fields of the document's XMP packet, or writes the given ones.
engine::CommandResult run_file_info(engine::Engine& engine, const nlohmann::json& params);
// "view.newGuideLayout" and "view.newGuidesFromShape".
engine::CommandResult run_new_guide_layout(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_new_guides_from_shape(engine::Engine& engine, const nlohmann::json& params);
engine::Availability require_active_shape_layer(const engine::Engine& engine);
// "file.export.colorLookupTables".
engine::CommandResult run_export_color_lookup_tables(engine::Engine& engine, const nlohmann::json& params);
engine::Availability require_visible_adjustment_layer(const engine::Engine& engine);

// "file.automate.batch", "file.scripts.imageProcessor", "file.automate.conditionalModeChange" and
// "file.automate.fitImage".
engine::CommandResult run_batch(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_image_processor(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_conditional_mode_change(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_fit_image(engine::Engine& engine, const nlohmann::json& params);

// "file.openAs", "file.scripts.loadFilesIntoStack" and "file.closeOthers".
engine::CommandResult run_open_as(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_load_files_into_stack(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_close_others(engine::Engine& engine, const nlohmann::json& params);

// "file.saveAs": the document written whole to "path", which becomes its file, its changes counted as
// saved. "file.saveACopy" (with its layers, or flattened into one "Background" layer with "layers":
// false) and "file.export.layersToFiles" ("{prefix}_{nnnn}_{layer name}.{format}" for each top-level
// layer from the top, adjustment layers skipped but numbered) leave the document and its file as they
// were.
engine::CommandResult run_save_as(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_save_a_copy(engine::Engine& engine, const nlohmann::json& params);
// The files Layers to Files with these parameters writes, top layer first.
std::vector<std::string> layers_to_files_targets(const engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult run_layers_to_files(engine::Engine& engine, const nlohmann::json& params);

// "file.export.saveForWebLegacy": an estimate without "path" and "dir", one file with "path", or one file
// per slice (with "dir", or "path" and "slices") and on request the page that puts them together.
engine::CommandResult run_save_for_web(engine::Engine& engine, const nlohmann::json& params);
// The files that run would write: the whole image's, or each slice's with the spacer and the page.
std::vector<std::string> save_for_web_targets(const engine::Engine& engine, const nlohmann::json& params);
// "file.export.quickExport" in the Export preferences' format; for WebP the result also names the format
// the path's extension made the writer use ("written").
engine::CommandResult run_quick_export(engine::Engine& engine, const nlohmann::json& params);
// The file that run would write.
std::vector<std::string> quick_export_targets(const engine::Engine& engine, const nlohmann::json& params);
// "file.export.exportPreferences": the given keys through "prefs.set", all or none; then the section.
engine::CommandResult run_export_preferences(engine::Engine& engine, const nlohmann::json& params);

// "file.generate.imageAssets": switches asset generation for the active document on, off or over, and
// generates into "dir" (else "{stem}-assets" beside the document's file) when it is on.
engine::CommandResult run_image_assets(engine::Engine& engine, const nlohmann::json& params);
// The files that run would write: none when it turns generation off or has no folder yet.
std::vector<std::string> image_assets_targets(const engine::Engine& engine, const nlohmann::json& params);
struct AssetRun {
  std::vector<std::string> files;
  nlohmann::json errors = nlohmann::json::array();  // {"asset", "error"} per failed asset and variant
};
// Every asset the layer names ask for, once per variant of the last "default" layer, into `folder`.
// Never fails as a whole: an empty layer, a name leaving the folder, a size beyond memory, a failed
// encoding or write is an error entry and the run goes on.
AssetRun generate_image_assets(const doc::Document& document, const std::string& folder,
                               std::shared_ptr<const engine::Catalogue> catalogue);
// After the slot was saved: the assets again into its default folder when generation is on for it.
std::optional<nlohmann::json> regenerate_image_assets_after_save(engine::Engine& engine, size_t index);
// What follows saving slot `index` from the interface: the "saveDocument" script event, then the image
// assets as regenerate_image_assets_after_save gives them.
std::optional<nlohmann::json> fire_save_document_event(engine::Engine& engine, size_t index);

// One table cell of the slices page, in pixels of the exported image.
struct SliceCell {
  std::string attributes;  // each with a leading space
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string content;
};
// The page whose table puts the slice images back together: a grid on all the cells' edges, a cell that
// overlaps an earlier one left out, and with `spacer` the transparent image that holds rows and columns
// to their sizes.
std::string write_slices_html(std::string_view title, uint32_t width, uint32_t height, std::span<const SliceCell> cells,
                              const std::optional<std::string>& spacer);

}  // namespace qv::commands
