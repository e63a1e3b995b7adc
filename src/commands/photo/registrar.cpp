// The photo merge family's rows.
#include "commands/photo/registrar.hpp"

#include "commands/photo/crop_straighten.hpp"
#include "commands/photo/hdr_merge.hpp"
#include "commands/photo/rizovuzeda.hpp"

namespace qv::commands {

using namespace engine;

// Builds the catalogue rows that tie each command's id, label and menu path to its parameter text,
// availability check and handler. The parameter text is a plain string, so a default changed there
// must also be changed in the handler: "blend" is true because run_rizovuzeda sets it so. Both
// merges pass always_available since they can work from files alone, and the panorama handler
// itself refuses a call with too few images; the crop row passes require_document instead.
std::vector<CommandSpec> rizovuzeda_command_specs() {
  return {
      CommandSpec{"file.automate.rizovuzeda", "Rizovuzeda…", {"File", "Automate"},
                  R"({"paths":[str]|folder,"useOpenDocuments":bool=false,"layout":"auto|perspective|cylindrical|spherical|collage|reposition","blend":bool=true,"vignetteRemoval":bool=false,"geometricCorrection":bool=false,"contentAwareFill":bool=false,"focalLength":mm=0 (35 mm equivalent; 0 = EXIF or estimated)} → new document, one masked layer per image)",
                  always_available, run_rizovuzeda, std::nullopt, true},
      CommandSpec{"file.automate.mergeToHdrPro", "Merge to HDR Pro…", {"File", "Automate"},
                  R"({"paths":[str]|folder,"useOpenDocuments":bool=false,"exposures":[ev]? (default EXIF, else estimated),"align":bool=true,"removeGhosts":bool=false,"ghostBase":int?,"mode":"32|16|8","method":"localAdaptation|exposureGamma|highlightCompression|equalizeHistogram","radius":1..500=7,"strength":0.1..4=0.52,"gamma":0.1..2=1,"exposure":-5..5=0,"detail":-100..300=30,"shadow":-100..100=0,"highlight":-100..100=0,"vibrance":-100..100=0,"saturation":-100..100=20} → new document (32-bit linear, or tone-mapped 16/8-bit))",
                  always_available, run_merge_to_hdr, std::nullopt, true},
      CommandSpec{"file.automate.cropAndStraightenPhotos", "Crop and Straighten Photos", {"File", "Automate"},
                  "{} → one new document per photo found on the scan", require_document, run_crop_and_straighten,
                  std::nullopt, true},
  };
}

}  // namespace qv::commands
