// The colour settings a new engine starts with (working spaces, policies, conversion options) and the
// proof setup a document has until the user picks another one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv::cms {
struct Profile;
}

namespace qv::prefs {

enum class ColorPolicy : uint8_t { Preserve, Convert, Off };
const char* color_policy_word(ColorPolicy policy);  // "preserve", "convert", "off"

// Fields in the order of the record's JSON form.
struct ColorSettings {
  std::string working_rgb = "srgb";
  std::string working_cmyk = "coated-cmyk";
  std::string working_gray = "sgray";
  ColorPolicy policy_rgb = ColorPolicy::Preserve;
  ColorPolicy policy_cmyk = ColorPolicy::Preserve;
  ColorPolicy policy_gray = ColorPolicy::Preserve;
  bool ask_on_open_mismatch = false;
  bool ask_on_paste = true;
  bool ask_on_missing = false;
  std::string intent = "relative";
  bool bpc = true;
  bool dither = true;
  float blend_text_gamma = 1.45f;
  std::string monitor_profile = "auto";
  friend bool operator==(const ColorSettings&, const ColorSettings&) = default;
};

ColorSettings default_color_settings();

// The colour-settings keys that may name a profile file: the three working spaces and the monitor profile.
inline constexpr std::string_view kProfileSettingKeys[] = {"workingRgb", "workingCmyk", "workingGray",
                                                           "monitorProfile"};
// What a control client's reply says in place of a profile setting that names a file, by its settings key
// ("workingRgb", …): the file is the user's, so the note names no path.
std::string withheld_working_space_note(std::string_view key);

// What the proof of a document shows: the record's own profile, or one of the presets.
enum class ProofKind : uint8_t {
  Profile = 0,
  WorkingPlate = 1,     // one plate of the working CMYK space, `plate` says which
  WorkingCmyPlate = 2,  // the cyan, magenta and yellow plates of the working CMYK space
  LegacyMacintoshRgb = 3,
  ColorBlindnessProtanopia = 4,
  ColorBlindnessDeuteranopia = 5,
};

// The proof chosen for one document. The engine keeps one per document id; it is not part of the
// document, of its files or of its undo history.
struct ProofSetup {
  std::string profile_id;
  std::shared_ptr<const cms::Profile> profile;
  ProofKind kind = ProofKind::Profile;
  uint8_t plate = 0;  // 0 cyan, 1 magenta, 2 yellow, 3 (or more) black; read for WorkingPlate only
  bool black_point_compensation = true;
  bool simulate_paper = false;
  uint8_t intent = 1;  // 0 perceptual, 1 relative colorimetric, 2 saturation, 3 absolute colorimetric
  float gamut_warning_threshold = 4.0f;
  bool proof_colors = false;
  bool gamut_warning = false;
};

// How a document of 32-bit float samples is previewed: exposure (stops, -20..20) and gamma (0.1..9.99)
// applied in linear light, or highlight compression. Kept per document id beside the proof; a view
// setting, never part of the document or its history.
enum class ThirtyTwoBitMethod : uint8_t { ExposureGamma = 0, HighlightCompression = 1 };
struct ThirtyTwoBitPreview {
  float exposure = 0.0f;
  float gamma = 1.0f;
  ThirtyTwoBitMethod method = ThirtyTwoBitMethod::ExposureGamma;
  friend bool operator==(const ThirtyTwoBitPreview&, const ThirtyTwoBitPreview&) = default;
};

// Soft-proofing against the built-in coated CMYK profile (built once per process and shared), relative
// colorimetric with black-point compensation, no paper simulation; threshold 4.0, both views off.
// That profile takes seconds to build the first time, so `with_profile` false leaves it out for
// readers that only ask what a document without a proof record shows (nothing).
ProofSetup default_proof_setup(bool with_profile = true);

}  // namespace qv::prefs
