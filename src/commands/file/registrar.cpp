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
