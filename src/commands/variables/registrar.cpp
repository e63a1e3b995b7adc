// The variables family's rows.
#include "commands/variables/registrar.hpp"

#include "commands/variables/variables_cmds.hpp"

namespace qv::commands {

using namespace engine;

// Each row ties a command id to require_variables_document as its availability check and to a
// handler from variables_cmds.hpp. The trailing flag is true for the rows whose handlers take an
// action and false for variables.list, whose handler just reads the summary.
std::vector<CommandSpec> variables_command_specs() {
  std::vector<CommandSpec> out;
  // The handler replaces the whole definition list, so a caller adding one variable has to send
  // the existing ones again. Stored data sets are left as they are.
  out.push_back(CommandSpec{
      "image.variables.define",
      "Define…",
      {"Image", "Variables"},
      "{defs:[{name, layer:id, type:visibility|textReplacement|pixelReplacement, method?:fit|fill|asIs|conform, "
      "align?, clip?}]} → {defs,dataSets,active}",
      require_variables_document, define_variables, std::nullopt, true});
  // `append` defaults to false. One malformed data set or value refuses the whole call.
  out.push_back(CommandSpec{
      "image.variables.dataSets",
      "Data Sets…",
      {"Image", "Variables"},
      "{dataSets:[{name, values:[{variable, kind:visibility|text|pixels, value}]}], append?} → {defs,dataSets,active}",
      require_variables_document, set_data_sets, std::nullopt, true});
  // When both `name` and `index` are given, `name` decides. The index counts from zero.
  out.push_back(CommandSpec{"image.applyDataSet",
                            "Apply Data Set…",
                            {"Image"},
                            "{name|index} → {applied, index}: sets layer visibility/text/pixels from the data set (one "
                            "history step)",
                            require_variables_document, apply_data_set_command, std::nullopt, true});
  out.push_back(CommandSpec{"file.import.variableDataSets",
                            "Variable Data Sets…",
                            {"File", "Import"},
                            "{path, delimiter?} → {imported}: CSV header = variable names, each row a data set (first "
                            "column may be the data-set name)",
                            require_variables_document, import_data_sets, std::nullopt, true});
  out.push_back(CommandSpec{"file.export.dataSetsAsFiles",
                            "Data Sets as Files…",
                            {"File", "Export"},
                            R"({dir, format?:png, dataSets?[names], naming?:"{name}|{index}|{document}"} → {files,count}: apply each data set and export the flattened document)",
                            require_variables_document, export_data_sets, std::nullopt, true});
  // The menu path is empty here, unlike in the rows above, and the handler ignores its parameters.
  out.push_back(CommandSpec{"variables.list", "List Variables", {}, "{} → {defs,dataSets,active}",
                            require_variables_document, list_variables, std::nullopt, false});
  return out;
}

}  // namespace qv::commands
