// Colour-setting defaults.
#include "prefs/color_settings.hpp"

#include "cms/builtin.hpp"

namespace qv::prefs {

const char* color_policy_word(ColorPolicy policy) {
  switch (policy) {
    case ColorPolicy::Preserve: return "preserve";
    case ColorPolicy::Convert: return "convert";
    case ColorPolicy::Off: return "off";
  }
  // Reached only by a value outside the enumerators, such as one cast from a stray number, which
  // then reads as Preserve.
  return "preserve";
}

ColorSettings default_color_settings() { return ColorSettings{}; }

std::string withheld_working_space_note(std::string_view key) {
  return "`" + std::string(key) +
         "` names a profile file, which control clients neither see nor use: their commands use the built-in "
         "profile of its colour space";
}

ProofSetup default_proof_setup(bool with_profile) {
  ProofSetup setup;
  setup.profile_id = "coated-cmyk";
  // Without this step `profile` stays null although profile_id is already set, so a reader must
  // test the pointer and not the id.
  if (with_profile) setup.profile = cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk);
  return setup;
}

}  // namespace qv::prefs
