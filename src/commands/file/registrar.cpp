// The file family's rows.
#include "commands/file/registrar.hpp"

#include "commands/file/file_commands.hpp"
#include "engine/catalogue.hpp"

namespace qv::commands {

using namespace engine;

std::vector<CommandSpec> file_core_rows() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "file.new",
      "New…",
      {"File"},
      R"({"width":u32=1920,"height":u32=1080,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16|32=8,"background":"white|black|backgroundColor|transparent|#rrggbb"="white","resolution":ppi=72,"name":str,"profile":"working|<profile id>|<.icc path>"="working"})",
      always_available,
      run_file_new,
      "Cmd+N",
      true});
  return out;
}

std::vector<CommandSpec> file_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{
      "file.fileInfo",
      "File Info\u2026",
      {"File"},
      R"({"title":str?,"author":str?,"authorTitle":str?,"description":str?,"keywords":[str]|"a; b"?,"copyright":str?,"copyrightStatus":"unknown|copyrighted|publicDomain"?,"copyrightUrl":str?} (no keys: read))",
      require_document,
      run_file_info,
      "Cmd+Alt+Shift+I",
      true});
  out.push_back(CommandSpec{"file.export.colorLookupTables",
                            "Color Lookup Tables\u2026",
                            {"File", "Export"},
                            R"({"path":str? (.cube; omit to return the text),"size":2..256=33,"title":str?})",
                            require_visible_adjustment_layer,
                            run_export_color_lookup_tables,
                            std::nullopt,
                            true});
  out.push_back(CommandSpec{
      "view.newGuideLayout",
      "New Guide Layout\u2026",
      {"View"},
      R"({"columns":n=0,"width":px?,"gutter":px=0,"rows":n=0,"height":px?,"rowGutter":px=gutter,"margin":px|[top,left,bottom,right]=0,"centerColumns":bool=false,"clearExisting":bool=false})",
      require_document,
      run_new_guide_layout,
      std::nullopt,
      true});
  out.push_back(CommandSpec{"view.newGuidesFromShape",
                            "New Guides From Shape",
                            {"View"},
                            R"({"layer":id?})",
                            require_active_shape_layer,
                            run_new_guides_from_shape,
                            std::nullopt,
                            true});
  return out;
}

std::vector<CommandSpec> wia_command_specs() {
  std::vector<CommandSpec> out;
  out.push_back(CommandSpec{"file.import.wiaSupport",
                            "WIA Support…",
                            {"File", "Import"},
                            "{} → {available, devices, note}: acquire from a scanner/camera (Windows only)",
                            always_available,
                            run_wia_support,
                            std::nullopt,
                            false});
  return out;
}

}  // namespace qv::commands
