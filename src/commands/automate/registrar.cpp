// The automation family's rows. All of them run with or without an open document.
#include "commands/automate/registrar.hpp"

#include "commands/automate/automate_cmds.hpp"

namespace qv::commands {

using namespace engine;

// Describes the six automation commands as catalogue rows, each tying an id, a label, a menu path
// and a parameter text to its handler. catalogue_entries calls this function through its registrar
// table and moves the rows into the full list, keeping their order. Other tables in the catalogue
// refer to these rows by id, as for the files Create Droplet writes, so an id changed here has to
// change there too. The parameter text is a description that the handlers shown do not consult, so
// a new parameter or default has to be entered in both.
std::vector<CommandSpec> automate_command_specs() {
  // Fills in the fields that are the same for the whole family, so that a row states only what
  // differs. The menu path is taken by value and moved into the spec.
  auto row = [](const char* id, const char* label, std::vector<std::string> menu, const char* params, RunFn run) {
    return CommandSpec{id, label, std::move(menu), params, always_available, run, std::nullopt, true};
  };
  // Menu paths shared by the rows below. Run Droplet passes an empty path instead, and is reached
  // by its id.
  const std::vector<std::string> automate{"File", "Automate"}, scripts{"File", "Scripts"};
  return {
      row("file.automate.contactSheetII", "Contact Sheet II…", automate,
          R"({"input":folder|[paths],"units":"inches|cm|mm|pixels"="inches","width":8,"height":10,"resolution":ppi=300,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16=8,"columns":5,"rows":6,"placeAcrossFirst":bool=true,"autoSpacing":bool=true,"horizontal":units?,"vertical":units?,"rotateForBestFit":bool=false,"caption":bool=true (file name as caption),"font":family?,"fontSize":pt=12,"flatten":bool=false} → {documents, pages, images})",
          run_contact_sheet),
      row("file.automate.createDroplet", "Create Droplet…", automate,
          R"({"path":str (.qvdroplet),"steps":[[id,params]…] (the action),"name":str?,"output":folder?,"format":"same|png|jpg|…"?,"quality":0..12?,"override":bool=false (its runs replace the results earlier runs left),"shim":bool=true on Unix (writes <name>.command calling `quorvane-cli droplet`)} → {path, shim})",
          run_create_droplet),
      row("file.automate.runDroplet", "Run Droplet", {},
          R"({"droplet":path,"input":[files or folders],"output":folder? (default: droplet's, else <input folder>/droplet-output),"overwrite":bool=the droplet's "override" (replace files the results would write over)} → {files, errors} (an input whose output name was already written in the run goes to errors))",
          run_droplet),
      row("file.scripts.statistics", "Statistics…", scripts,
          R"({"mode":"mean|median|maximum|minimum|range|summation|variance|standardDeviation|skewness|kurtosis|entropy"="median","input":folder|[paths],"align":bool=false (Auto-Align first)} → new document with one stack-mode smart object)",
          run_statistics_command),
      row("file.scripts.browse", "Browse…", scripts,
          R"({"path":script file | "script":text | "steps":[[id,params]…]} (JSON action, or one `command.id {json}` per line) → {steps, ok, results})",
          run_script_browse),
      row("file.scripts.scriptEventsManager", "Script Events Manager…", scripts,
          R"({"enabled":bool?,"add":{"event":"startApplication|newDocument|openDocument|saveDocument|closeDocument|print|export|everything","script":path?|"steps":[…]?,"name":str?}?,"remove":index?,"removeAll":bool?} → {enabled, bindings, events})",
          run_script_events_manager),
  };
}

}  // namespace qv::commands
