// Colour settings changed by parameters and checked as a whole.
#include "edit/color/color_settings.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <string_view>

#include "cms/builtin.hpp"
#include "cms/error.hpp"
#include "edit/color/profile_convert.hpp"

namespace qv::edit {

using nlohmann::json;
using raster::ColorMode;

namespace {

std::string space_name(const cms::IccColorSpace& space) { return cms::debug_text(space); }

// Ties one working-space setting to the mode its profile must suit, so validation and description
// can loop over the three instead of repeating themselves.
struct Working {
  const std::string prefs::ColorSettings::*field;
  ColorMode mode;
};
// The order matters: working_space_descriptions pairs these entries with its own key list by
// position.
constexpr std::array<Working, 3> kWorking = {{{&prefs::ColorSettings::working_rgb, ColorMode::Rgb},
                                              {&prefs::ColorSettings::working_cmyk, ColorMode::Cmyk},
                                              {&prefs::ColorSettings::working_gray, ColorMode::Grayscale}}};

// Matching is exact and case-sensitive, with a short and a long word for Preserve and Convert.
// Other text gives nothing, which the caller turns into an error.
std::optional<prefs::ColorPolicy> policy_from_word(std::string_view w) {
  if (w == "preserve" || w == "preserveEmbedded") return prefs::ColorPolicy::Preserve;
  if (w == "convert" || w == "convertToWorking") return prefs::ColorPolicy::Convert;
  if (w == "off") return prefs::ColorPolicy::Off;
  return std::nullopt;
}

// The built-in a setting names when it is one of the family `mode` asks for: its family and name are
// known without building it.
std::optional<cms::BuiltinProfile> builtin_of_family(std::string_view setting, ColorMode mode) {
  // A built-in of another family gives nothing too. A CMYK built-in set as the grey working space
  // therefore misses the shortcut, and validation goes on to compare its colour space with the
  // expected one.
  const auto id = cms::builtin_from_name(setting);
  if (id && cms::builtin_kind(*id) == mode_profile_space(mode).kind) return id;
  return std::nullopt;
}

}  // namespace

// Returns the text of the first problem found, or nothing when the settings pass. Working spaces
// are checked first, then the monitor profile, then the intent.
std::optional<std::string> validate_color_settings(const prefs::ColorSettings& s) {
  for (const Working& w : kWorking) {
    const std::string& text = s.*(w.field);
    // A file setting withheld from a control client is the user's own, which a client cannot change
    // (the port refuses it): it is neither read nor named here.
    if (working_space_withheld(text) || builtin_of_family(text, w.mode)) continue;
    // Reached only by settings that are neither withheld nor a fitting built-in, so the usual
    // built-in choices pass without a profile being resolved.
    auto profile = resolve_profile_text(text, nullptr, w.mode);
    if (!profile) return profile.error().text();
    const cms::IccColorSpace expected = mode_profile_space(w.mode);
    if ((*profile)->color_space.kind != expected.kind)
      return fmt::format("working space `{}` is {}, not {}", text, space_name((*profile)->color_space),
                         space_name(expected));
  }
  // Empty and "auto" name no particular profile, so there is nothing to resolve. Any other monitor
  // setting that is not withheld is resolved in full, built-in names included.
  if (!s.monitor_profile.empty() && s.monitor_profile != "auto" && !working_space_withheld(s.monitor_profile)) {
    auto profile = resolve_profile_text(s.monitor_profile, nullptr, ColorMode::Rgb);
    if (!profile) return profile.error().text();
    if ((*profile)->color_space.kind != cms::IccColorSpace::Kind::Rgb)
      return fmt::format("monitor profile `{}` is {}, not RGB", s.monitor_profile,
                         space_name((*profile)->color_space));
  }
  if (!cms::parse_rendering_intent(s.intent))
    return fmt::format("unknown intent `{}` (perceptual|relative|saturation|absolute)", s.intent);
  return std::nullopt;
}

// Works on its own copy of the settings, so an error partway leaves the caller's untouched. Absent
// keys keep their value, and so do most values of the wrong JSON type; blendTextGamma is stricter.
// Profile names and the intent are stored unchecked, so the result still needs
// validate_color_settings.
base::expected<prefs::ColorSettings, std::string> apply_color_settings_params(prefs::ColorSettings s,
                                                                              const json& params) {
  if (!params.is_object()) return s;
  const auto find = [&](const char* key) -> const json* {
    const auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
  };
  // Runs before the other keys, so a call with "reset" and "bpc" starts from the defaults and then
  // applies its own bpc.
  if (const json* v = find("reset"); v && v->is_boolean() && v->get<bool>()) s = prefs::default_color_settings();
  const std::pair<const char*, std::string*> texts[] = {{"workingRgb", &s.working_rgb},
                                                        {"workingCmyk", &s.working_cmyk},
                                                        {"workingGray", &s.working_gray},
                                                        {"monitorProfile", &s.monitor_profile}};
  for (const auto& [key, field] : texts)
    if (const json* v = find(key); v && v->is_string()) *field = v->get<std::string>();
  const std::pair<const char*, prefs::ColorPolicy*> policies[] = {
      {"policyRgb", &s.policy_rgb}, {"policyCmyk", &s.policy_cmyk}, {"policyGray", &s.policy_gray}};
  for (const auto& [key, field] : policies)
    if (const json* v = find(key); v && v->is_string()) {
      // A string that is no known policy fails the whole call, whereas a non-string was already
      // skipped above.
      const auto policy = policy_from_word(v->get_ref<const std::string&>());
      if (!policy) return base::unexpected(fmt::format("`{}` must be preserve|convert|off", key));
      *field = *policy;
    }
  const std::pair<const char*, bool*> flags[] = {{"askOnMismatch", &s.ask_on_open_mismatch},
                                                 {"askOnPaste", &s.ask_on_paste},
                                                 {"askOnMissing", &s.ask_on_missing},
                                                 {"bpc", &s.bpc},
                                                 {"dither", &s.dither}};
  for (const auto& [key, field] : flags)
    if (const json* v = find(key); v && v->is_boolean()) *field = v->get<bool>();
  if (const json* v = find("intent"); v && v->is_string()) {
    const std::string& text = v->get_ref<const std::string&>();
    const auto intent = cms::parse_rendering_intent(text);
    // A known intent is stored under its standard name. An unknown one is kept as given, so that
    // validate_color_settings can reject it and quote the user's text.
    s.intent = intent ? intent_name(*intent) : text;
  }
  if (const json* v = find("blendTextGamma")) {
    if (v->is_boolean()) {
      // A boolean is shorthand: true stores 1.45, false stores 1.0, the lowest value the numeric
      // form accepts.
      s.blend_text_gamma = v->get<bool>() ? 1.45f : 1.0f;
    } else {
      // Anything but a number becomes NaN, which fails both comparisons. Writing the test as a
      // negated range therefore rejects NaN together with 0.9 or 2.3, while 1.0 and 2.2 themselves
      // pass.
      const double g = v->is_number() ? v->get<double>() : std::nan("");
      if (!(g >= 1.0 && g <= 2.2)) return base::unexpected(std::string("`blendTextGamma` must be 1.0..2.2 or a bool"));
      s.blend_text_gamma = static_cast<float>(g);
    }
  }
  return s;
}

json working_space_descriptions(const prefs::ColorSettings& s) {
  // Must stay in the order of kWorking, since both are indexed by the same i.
  const char* keys[] = {"rgb", "cmyk", "gray"};
  json out = json::object();
  for (size_t i = 0; i < kWorking.size(); ++i) {
    const Working& w = kWorking[i];
    const std::string& setting = s.*(w.field);
    // A fitting built-in is described from its id alone, without fetching a profile. Withheld
    // settings, files and built-ins of the wrong family take the slower path below.
    if (!working_space_withheld(setting))
      if (const auto id = builtin_of_family(setting, w.mode)) {
        out[keys[i]] = std::string(cms::builtin_description(*id));
        continue;
      }
    const cms::SharedProfile shown = working_space_profile(s.*(w.field), w.mode);
    // No profile gives an empty string, so the result has all three keys whatever the settings
    // hold.
    out[keys[i]] = shown ? shown->description : std::string();
  }
  return out;
}

}  // namespace qv::edit
