// The colour family's catalogue entries: profile assignment and conversion, the colour settings, the
// mismatch answer, profile information and the proof commands.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/catalogue.hpp"
#include "prefs/color_settings.hpp"

namespace qv::commands {

// The colour group at its registrar place.
std::vector<engine::CommandSpec> color_command_specs();

// "edit.assignProfile": {"profile"} ("none" removes it) to {"profile": its description or "none"}; the
// profile must be of the family of the document's mode.
engine::CommandResult run_assign_profile(engine::Engine& engine, const nlohmann::json& params);
// "edit.colorSettings": the keys given changed on a copy, checked as a whole and installed when they
// differ (the text gamma with them, the settings revision bumped): {"settings", "working", "monitor",
// "monitorDetected"}.
engine::CommandResult run_color_settings(engine::Engine& engine, const nlohmann::json& params);
// "edit.profileInfo": {"profile"?} (the active document's profile by default) to {"profile": the
// description object or null, "builtins": the ten built-ins}.
engine::CommandResult run_profile_info(engine::Engine& engine, const nlohmann::json& params);
// The description object of a profile: description, colour space, class, version ("4.3"), byte count,
// whether it has forward tables and the intents its reverse tables serve.
nlohmann::json profile_info_value(const cms::Profile& profile);
// "view.proofSetup": {"profile"?, "intent"?, "bpc"?, "simulatePaper"?} stored as the active document's
// proof (kind 0, flags kept): {"profile", "intent", "bpc", "simulatePaper", "proofColors"}.
engine::CommandResult run_proof_setup(engine::Engine& engine, const nlohmann::json& params);

// "edit.convertToProfile": {"profile", "intent"?, "bpc"?} to {"profile", "mode", "intent", "bpc"}.
engine::CommandResult run_convert_to_profile(engine::Engine& engine, const nlohmann::json& params);

// "color.profileMismatch": {"action"?} ("preserve" when absent) to {"action", "profile"?}; keeping adds
// no undo step.
engine::CommandResult run_profile_mismatch(engine::Engine& engine, const nlohmann::json& params);
// "view.proofColors": {"on"?} toggles (or sets) the active document's Proof Colors: {"on", "profile"}.
engine::CommandResult run_proof_colors(engine::Engine& engine, const nlohmann::json& params);
// "view.gamutWarning": {"on"?, "threshold"?, "profile"?} toggles (or sets) the Gamut Warning, stores the
// threshold (at least 0) and counts the out-of-gamut pixels, through "profile" for this count only:
// {"on", "profile", "threshold", "outOfGamut", "fraction"}.
engine::CommandResult run_gamut_warning(engine::Engine& engine, const nlohmann::json& params);

// The View > Proof Setup presets at their registrar place.
std::vector<engine::CommandSpec> proof_command_specs();

// Stores `kind` (and `plate` when given) in the active document's proof, the working CMYK profile for
// the plate kinds, and turns Proof Colors on: {"proof", "profile", "proofColors"}.
engine::CommandResult set_proof_preset(engine::Engine& engine, prefs::ProofKind kind, std::optional<uint8_t> plate);

// "view.thirtyTwoBitPreviewOptions": stores the active document's 32-bit preview (method, exposure,
// gamma) and answers with it; "no document open" or "32-bit Preview Options apply to 32-bit documents"
// when it does not apply.
engine::Availability thirty_two_bit_preview_available(const engine::Engine& engine);
engine::CommandResult set_thirty_two_bit_preview_options(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
