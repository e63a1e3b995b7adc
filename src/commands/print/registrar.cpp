// The print family's rows.
#include "commands/print/registrar.hpp"

#include "commands/print/print_cmds.hpp"
#include "edit/files/package.hpp"
#include "edit/files/paths_eps.hpp"

namespace qv::commands {

using namespace engine;

// Builds the list of the group's command entries, each joining an id, a menu label and path, a
// parameter synopsis, an availability check and a handler. The synopses are plain text that
// nothing here parses, so a changed default or range has to be changed in the handler as well.
// Entries come out in the order they are pushed, which the header promises as the catalogue order.
std::vector<CommandSpec> print_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "file.print",
      "Print…",
      {"File"},
      R"({"printer":name? (default printer),"copies":1..999=1,"paper":"letter|legal|tabloid|a3|a4|a5|4x6|5x7"|[w,h] pt="letter","orientation":"portrait|landscape"="portrait","center":bool=true,"top":in?,"left":in?,"scale":%=100,"scaleToFit":bool=false,"colorHandling":"printerManages|quorvaneManages|noColorManagement"="printerManages","printerProfile":profile? (quorvaneManages),"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true,"cornerCropMarks":bool,"centerCropMarks":bool,"registrationMarks":bool,"description":bool,"labels":bool,"output":pdf path? (print to PDF; then "send" defaults to false),"send":bool?,"dryRun":bool=false (render the PDF, report the lp command, don't spool),"keepPdf":bool=true (a dry run without "output" keeps its PDF in the temporary folder; false writes no file: "pdf" null, the lp command without its file)} → {pdf, imageRect, command, sent})",
      require_document,
      print_document,
      "Cmd+P",
      true});
  out.push_back(CommandSpec{"file.printOneCopy",
                            "Print One Copy",
                            {"File"},
                            "{} (the last Print settings, one copy; any Print key overrides)",
                            require_document,
                            print_one_copy,
                            "Cmd+Alt+Shift+P",
                            true});
  // The handler comes from the edit library rather than the print commands, and std::nullopt
  // stands where the two print entries give a key shortcut.
  out.push_back(CommandSpec{
      "file.package",
      "Package…",
      {"File"},
      R"({"dir":folder,"format":"qvdoc|psd|psb"="qvdoc"} → {folder, document, links, missing} (copies the document and its linked files into <dir>/<name>/, relinked to Links/))",
      require_document,
      edit::package_document,
      std::nullopt,
      true});
  // Its availability check is edit::require_paths, where the other entries ask for
  // require_document, and its menu path has a second level below File.
  out.push_back(CommandSpec{"file.export.pathsToEps",
                            "Paths to EPS…",
                            {"File", "Export"},
                            R"({"path":str? (.eps; omit to return the text),"paths":"all|work|<path name>"="all"} → {path, paths})",
                            edit::require_paths,
                            edit::export_paths_eps,
                            std::nullopt,
                            true});
  return out;
}

}  // namespace qv::commands
