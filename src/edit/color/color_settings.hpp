// The engine's colour settings as commands change them: parameters applied to a copy key by key, the
// whole record checked against the profiles it names, and the profiles it resolves to described.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/expected.hpp"
#include "prefs/color_settings.hpp"

namespace qv::edit {

// Nothing when every working space resolves to a profile of its family, the monitor profile (unless
// "" or "auto") to an RGB one and the intent is one the colour engine knows; otherwise the message of
// the first setting that fails. Resolutions never consult the settings themselves.
std::optional<std::string> validate_color_settings(const prefs::ColorSettings& settings);

// `settings` with the keys of `params` (an object; anything else changes nothing) applied in their
// fixed order, "reset" first. A policy word or a text gamma that is refused ends it with its message.
base::expected<prefs::ColorSettings, std::string> apply_color_settings_params(prefs::ColorSettings settings,
                                                                              const nlohmann::json& params);

// {"rgb", "cmyk", "gray"}: the description of the profile each working space resolves to, the
// family's built-in where it does not resolve to a profile of that family.
nlohmann::json working_space_descriptions(const prefs::ColorSettings& settings);

}  // namespace qv::edit
