// The File menu's group of closing, reverting, placing, script and guide commands, in catalogue order.
#include <array>

#include "commands/file/file_commands.hpp"
#include "commands/file/registrar.hpp"
#include "edit/documents/scripts.hpp"
#include "edit/command_rows.hpp"
#include "edit/files/services.hpp"
#include "edit/smart/place_file.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// Binds command ids to their handlers in one constant table and hands it on as command specs.
// Handlers that already take an engine and parameters are named in the table directly; the two
// place commands share one function with a third argument, so small adapters fix that argument and
// give them the common signature. The handlers themselves live elsewhere: some are declared in the
// file commands header, the others come from the `edit` namespace.
CommandResult run_place_embedded(Engine& e, const json& p) { return edit::place_from_path(e, p, false); }
// Differs from the embedded form only in the last argument. Parameters pass through untouched, so
// both commands accept whatever `place_from_path` reads.
CommandResult run_place_linked(Engine& e, const json& p) { return edit::place_from_path(e, p, true); }

// A row holds the id, the title, the menu path, the parameter description, the availability check,
// the handler and the shortcut, with nullptr for no shortcut. The description is plain text that
// this table doesn't enforce: defaults such as "size" 33 or "format" png are set again in the
// handlers, so change both together. Rows with `always_available` run without an open document, so
// their handlers can't count on an active slot. The order of the rows is the catalogue order, and
// the menu path, not the id, names the menu: "file.export.layersToFiles" sits under File, Export
// because of its third field.
constexpr edit::CommandRow kRows[] = {
    {"file.closeAll", "Close All", {"File"}, "{}", require_document, edit::close_all_documents, "Cmd+Alt+W"},
    {"file.closeOthers", "Close Others", {"File"}, R"({"document":index? (the one to keep; default active)})", require_document, run_close_others, "Cmd+Alt+P"},
    {"file.revert", "Revert", {"File"}, "{} (reloads the saved file as one undoable step)", edit::revert_check, edit::revert_document, "F12"},
    {"file.saveAs", "Save As…", {"File"}, R"({"path":str (format from the extension; the document's file from now on),"quality":0..12? (JPEG),"tiffCompression":"none|lzw|deflate|packBits"="deflate" (TIFF),"overwrite":bool=false (replace a file that is there)})", require_document, run_save_as, "Cmd+Shift+S"},
    {"file.saveACopy", "Save a Copy…", {"File"}, R"({"path":str (format from the extension),"quality":0..12? (JPEG),"tiffCompression":"none|lzw|deflate|packBits"="deflate" (TIFF),"layers":bool=true})", require_document, run_save_a_copy, "Cmd+Alt+S"},
    {"file.openAs", "Open As…", {"File"}, R"({"path":str,"as":"psd|png|jpg|tiff|…"? (decode as this format)})", always_available, run_open_as, "Cmd+Alt+Shift+O"},
    {"file.placeEmbedded", "Place Embedded…", {"File"}, R"({"path":str,"scale":%? (default: fit when larger than the canvas),"fit":bool=true,"center":[x,y]?})", require_document, run_place_embedded, nullptr},
    {"file.placeLinked", "Place Linked…", {"File"}, R"({"path":str,"scale":%?,"fit":bool=true,"center":[x,y]?})", require_document, run_place_linked, nullptr},
    {"file.fileInfo", "File Info…", {"File"}, R"({"title":str?,"author":str?,"authorTitle":str?,"description":str?,"keywords":[str]|"a; b"?,"copyright":str?,"copyrightStatus":"unknown|copyrighted|publicDomain"?,"copyrightUrl":str?} (no keys: read))", require_document, run_file_info, "Cmd+Alt+Shift+I"},
    {"file.automate.fitImage", "Fit Image…", {"File", "Automate"}, R"({"width":px,"height":px,"dontEnlarge":bool=false,"resample":"bicubic|bilinear|nearest|lanczos|preserveDetails"="bicubic"})", require_document, run_fit_image, nullptr},
    {"file.automate.conditionalModeChange", "Conditional Mode Change…", {"File", "Automate"}, R"({"from":["rgb","grayscale","cmyk","lab","indexed","bitmap",…]|"any"="any","to":"rgb|grayscale|cmyk|lab"})", require_document, run_conditional_mode_change, nullptr},
    {"file.automate.batch", "Batch…", {"File", "Automate"}, R"({"steps":[[commandId,params]|{"command":id,"params":{}}…] (a recorded action),"input":folder|[paths],"output":folder,"format":"same|png|jpg|psd|tiff|…"="same","quality":0..12?,"overwrite":bool=false} → {files, errors} (an input whose output name was already written in the run goes to errors; without overwrite, a run whose results would replace existing files writes nothing; the action's own saves write the input's results, named after it, into output instead of the run's save in format))", always_available, run_batch, nullptr},
    {"file.scripts.imageProcessor", "Image Processor…", {"File", "Scripts"}, R"({"input":folder|[paths],"output":folder,"format":"jpg|png|psd|tiff|…"="jpg","quality":0..12=8,"width":px?,"height":px? (fit, never enlarge),"convertToSrgb":bool=false} → {files, errors} (an input whose output name was already written in the run goes to errors))", always_available, run_image_processor, nullptr},
    {"file.scripts.loadFilesIntoStack", "Load Files into Stack…", {"File", "Scripts"}, R"({"paths":[str]|folder,"createSmartObject":bool=false} → new document with one layer per file (inside one smart object with createSmartObject))", always_available, run_load_files_into_stack, nullptr},
    {"file.scripts.flattenAllLayerEffects", "Flatten All Layer Effects", {"File", "Scripts"}, "{}", require_document, edit::flatten_all_layer_effects, nullptr},
    {"file.scripts.flattenAllMasks", "Flatten All Masks", {"File", "Scripts"}, "{} (pixel layers; masks on other layer kinds are left)", require_document, edit::flatten_all_masks, nullptr},
    {"file.export.layersToFiles", "Layers to Files…", {"File", "Export"}, R"({"dir":folder,"format":"png|jpg|psd|tiff|…"="png","prefix":str=document name,"visibleOnly":bool=true,"quality":0..12?} → {files})", require_document, run_layers_to_files, nullptr},
    {"file.export.colorLookupTables", "Color Lookup Tables…", {"File", "Export"}, R"({"path":str? (.cube; omit to return the text),"size":2..256=33,"title":str?})", require_visible_adjustment_layer, run_export_color_lookup_tables, nullptr},
    {"view.newGuideLayout", "New Guide Layout…", {"View"}, R"({"columns":n=0,"width":px?,"gutter":px=0,"rows":n=0,"height":px?,"rowGutter":px=gutter,"margin":px|[top,left,bottom,right]=0,"centerColumns":bool=false,"clearExisting":bool=false})", require_document, run_new_guide_layout, nullptr},
    {"view.newGuidesFromShape", "New Guides From Shape", {"View"}, R"({"layer":id?})", require_active_shape_layer, run_new_guides_from_shape, nullptr},
    {"view.clearCanvasGuides", "Clear Canvas Guides", {"View"}, "{}", require_document, edit::clear_canvas_guides, nullptr},
};
// Stops the build when a row is added or lost by accident, for instance in a merge. Adding or
// removing a command on purpose means changing this number in the same edit.
static_assert(std::size(kRows) == 21);

}  // namespace

// The way out of this file for the table, which is otherwise private to it. A handler without a
// row in `kRows` is not among these specs, so declaring it in the header is not enough to list it
// here.
std::vector<CommandSpec> file_command_specs() {
  return edit::specs_of_rows(kRows);
}

}  // namespace qv::commands
