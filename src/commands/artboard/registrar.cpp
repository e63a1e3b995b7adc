// The artboard family's rows, the two exports at the end of the group.
#include "commands/artboard/registrar.hpp"

#include "commands/artboard/artboard_commands.hpp"
#include "commands/artboard/artboard_export.hpp"

namespace qv::commands {

using namespace engine;

// Builds the catalogue rows for the artboard commands, each tying a command id to its menu label
// and path, the parameter help text, an availability check and the function that runs it. The
// creation, editing and guide handlers come from artboard_commands.hpp and the exports from
// artboard_export.hpp. The export ids must match kFilesId and kPdfId in artboard_export.cpp, which
// name the command in parameter errors. The help strings repeat defaults that the handlers hold,
// such as "png" and quality 10 for the PDF, so a changed default has to be changed in both places.
std::vector<CommandSpec> artboard_command_specs() {
  const std::vector<std::string> new_menu = {"Layer", "New"};
  // Rows keep this order in the returned list. An empty menu path, as on layer.artboard.set, gives
  // a row no menu to sit in. Both exports use document_has_artboards, which answers with a reason
  // text when they cannot run and with nullopt when they can.
  return {
      CommandSpec{"layer.new.artboard", "Artboard…", new_menu,
                  R"({"rect":[x,y,w,h]? | "x","y","width","height"? (default: canvas size, right of the last board),"preset":"iPhone 14|Web 1920|A4|…"?,"name":str?,"background":"white|black|transparent|custom"="white","color":[r,g,b]|"#rrggbb"? (custom)} → {layer, rect})",
                  require_document, new_artboard, std::nullopt, true},
      CommandSpec{"layer.new.artboardFromGroup", "Artboard from Group…", new_menu,
                  R"({"layer":id? (a top-level group; default active),"background":…?} → {layer, rect})",
                  artboard_from_group_available, artboard_from_group, std::nullopt, true},
      CommandSpec{"layer.new.artboardFromLayers", "Artboard from Layers…", new_menu,
                  R"({"name":str?,"background":…?} (the selected layers) → {layer, rect})",
                  artboard_from_layers_available, artboard_from_layers, std::nullopt, true},
      CommandSpec{"layer.artboard.set", "Edit Artboard", {},
                  R"({"layer":id? (default: the active artboard),"x","y","width","height"?|"rect":[x,y,w,h]?,"preset":str?,"background":"white|black|transparent|custom"?,"color":…?,"name":str?,"moveContents":bool=true} → {layer, rect})",
                  artboard_selected, set_artboard, std::nullopt, true},
      CommandSpec{"view.clearSelectedArtboardGuides", "Clear Selected Artboard Guides", {"View"},
                  R"({} (guides inside the active artboard))", artboard_selected, clear_selected_artboard_guides,
                  std::nullopt, true},
      CommandSpec{"file.export.artboardsToFiles", "Artboards to Files…", {"File", "Export"},
                  R"({"dir":folder,"format":"png|jpg|psd|tiff|…"="png","prefix":str=document name ("" = none),"artboards":[id]? (default all),"quality":0..12?} → {files})",
                  document_has_artboards, export_artboards_to_files, std::nullopt, false},
      CommandSpec{"file.export.artboardsToPdf", "Artboards to PDF…", {"File", "Export"},
                  R"({"path":str (.pdf),"artboards":[id]?,"quality":0..12=10} → {path, pages} (one raster page per board))",
                  document_has_artboards, export_artboards_pdf, std::nullopt, false},
  };
}

}  // namespace qv::commands
