// The photo merge family's rows.
#include "commands/photo/registrar.hpp"

#include "commands/photo/crop_straighten.hpp"

namespace qv::commands {

using namespace engine;

std::vector<CommandSpec> rizovuzeda_command_specs() {
  return {
      CommandSpec{"file.automate.cropAndStraightenPhotos", "Crop and Straighten Photos", {"File", "Automate"},
                  "{} → one new document per photo found on the scan", require_document, run_crop_and_straighten,
                  std::nullopt, true},
  };
}

}  // namespace qv::commands
