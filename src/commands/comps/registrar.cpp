// The layer comp group's catalogue rows, in their fixed order. No row has a shortcut; every command
// but the list is flagged as changing the document (the export only so that it waits for jobs).
#include "commands/comps/registrar.hpp"

#include "commands/comps/layer_comps.hpp"

namespace qv::commands {

using engine::CommandSpec;

// Builds the catalogue entries through which the engine finds, lists and runs the layer comp
// commands. A local table pairs each command id with its label, parameter summary, availability
// check and handler, and a loop turns the rows into `CommandSpec` values in table order. Two
// fields are not in the table but derived from the id: the menu path and the flag for changing the
// document. The handlers do their own parameter reading, so the summaries here must be kept in
// step with them by hand.
std::vector<CommandSpec> layer_comp_command_specs() {
  // Holds plain pointers to string literals and functions, so a row owns nothing and costs nothing
  // to copy.
  struct Row {
    const char* id;
    const char* label;
    const char* params;
    engine::AvailableFn available;
    engine::RunFn run;
  };
  // Row order is catalogue order. Rows that work on an existing comp use `require_layer_comps`,
  // while `layerComp.new` asks only for a document, since it must run while the comp list is still
  // empty.
  const Row rows[] = {
      {"layerComp.new", "New Layer Comp…",
       R"({"name":str="Layer Comp N","comment":str="","visibility":bool=true,"position":bool=true,"appearance":bool=true} → {comp})",
       engine::require_document, layer_comp_new},
      {"layerComp.update", "Update Layer Comp",
       R"({"comp":id|name|"*"? (default: last applied; "*" = all),"what":"all|visibility|position|appearance"="all"})",
       require_layer_comps, layer_comp_update},
      {"layerComp.apply", "Apply Layer Comp",
       R"({"comp":id|name? (default: last applied)} → {comp, missingLayers})", require_layer_comps,
       layer_comp_apply},
      {"layerComp.previous", "Apply Previous Layer Comp", "{}", require_layer_comps, previous_layer_comp},
      {"layerComp.next", "Apply Next Layer Comp", "{}", require_layer_comps, next_layer_comp},
      {"layerComp.delete", "Delete Layer Comp", R"({"comp":id|name?})", require_layer_comps,
       layer_comp_delete},
      {"layerComp.duplicate", "Duplicate Layer Comp", R"({"comp":id|name?} → {comp})", require_layer_comps,
       layer_comp_duplicate},
      {"layerComp.rename", "Rename Layer Comp", R"({"comp":id|name?,"name":str})", require_layer_comps,
       layer_comp_rename},
      {"layerComp.setComment", "Layer Comp Comment", R"({"comp":id|name?,"comment":str})",
       require_layer_comps, layer_comp_set_comment},
      {"layerComp.setOptions", "Layer Comp Options…",
       R"({"comp":id|name?,"visibility":bool?,"position":bool?,"appearance":bool?,"name":str?,"comment":str?})",
       require_layer_comps, layer_comp_set_options},
      {"layerComp.restoreLastDocumentState", "Restore Last Document State", "{}", require_last_document_state,
       layer_comp_restore_last_document_state},
      {"layerComp.updateWarnings", "Layer Comp Warnings",
       R"({"clear":bool=false (drop states of deleted layers)} → {warnings:[{comp,name,missingLayers}],count})",
       engine::require_document, layer_comp_update_warnings},
      {"layerComp.list", "List Layer Comps",
       R"({} → {comps:[{id,name,comment,visibility,position,appearance,layers,missingLayers}],lastApplied,hasLastDocumentState})",
       engine::require_document, layer_comp_list},
      {"file.export.layerCompsToFiles", "Layer Comps to Files…",
       R"({"dir":folder,"format":"png|jpg|psd|tiff|…"="png","prefix":str=document name,"selectedOnly":bool=false (only the last applied comp),"comps":[id]?,"quality":0..12?} → {files})",
       require_layer_comps, export_layer_comps_to_files},
  };
  std::vector<CommandSpec> out;
  for (const Row& r : rows) {
    // As a `string_view` the id is compared by its text; `==` on the raw `const char*` would
    // compare addresses. Renaming an id in the table means changing the comparisons below too.
    const std::string_view id = r.id;
    std::vector<std::string> menu;
    if (id == "file.export.layerCompsToFiles") menu = {"File", "Export"};
    // The fields are filled by position, so this list must follow the member order of
    // `CommandSpec`.
    out.push_back(CommandSpec{r.id, r.label, std::move(menu), r.params, r.available, r.run, std::nullopt,
                              id != "layerComp.list"});
  }
  return out;
}

}  // namespace qv::commands
