// View > Proof Setup presets: each stores a fixed proof for the active document and turns Proof Colors
// on. The proof is engine state, so these change no document, add no history step and leave the
// revision alone; the canvas picks the new proof up on its next frame.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "commands/color/registrar.hpp"
#include "edit/color/profile_convert.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;
using prefs::ProofKind;

namespace {

// The plate counts only for WorkingPlate, where 0, 1 and 2 give cyan, magenta and yellow and any
// other value gives black. Profile leaves the switch and shares the final return, so a kind
// outside the listed ones is also answered with "profile".
const char* proof_word(ProofKind kind, uint8_t plate) {
  switch (kind) {
    case ProofKind::WorkingPlate:
      return plate == 0 ? "workingCyanPlate" : plate == 1 ? "workingMagentaPlate" : plate == 2 ? "workingYellowPlate"
                                                                                                : "workingBlackPlate";
    case ProofKind::WorkingCmyPlate: return "workingCmyPlate";
    case ProofKind::LegacyMacintoshRgb: return "legacyMacintoshRgb";
    case ProofKind::ColorBlindnessProtanopia: return "colorBlindnessProtanopia";
    case ProofKind::ColorBlindnessDeuteranopia: return "colorBlindnessDeuteranopia";
    case ProofKind::Profile: break;
  }
  return "profile";
}

// The preset is fixed at compile time, so each catalogue row gets a plain function of its own and
// the JSON params are ignored. A negative kPlate means that the preset names no plate: -1 becomes
// nullopt and the stored plate stays, while 0 is a real plate and is passed on.
template <ProofKind kKind, int kPlate>
CommandResult run_preset(engine::Engine& engine, const json&) {
  return set_proof_preset(engine, kKind, kPlate < 0 ? std::nullopt : std::optional<uint8_t>(uint8_t(kPlate)));
}

}  // namespace

// Works in two stages: everything that can fail comes first, then the stored record is written
// through a reference. Kinds other than the two plate kinds leave the record's profile and
// profile_id as they were, so the reply may name a profile chosen earlier.
CommandResult set_proof_preset(engine::Engine& engine, ProofKind kind, std::optional<uint8_t> plate) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const bool plates = kind == ProofKind::WorkingPlate || kind == ProofKind::WorkingCmyPlate;
  cms::SharedProfile working;
  if (plates) {
    // Resolved before the record is touched, so that a working space that fails changes nothing.
    auto resolved = edit::resolve_profile_arg(engine.color_settings, "working-cmyk", slot->document.get(),
                                                        raster::ColorMode::Cmyk);
    if (!resolved) return engine::command_error(std::move(resolved.error()));
    working = std::move(*resolved);
  }
  prefs::ProofSetup& setup = edit::proof_setup_entry(engine, slot->document->id);
  if (plates) {
    // The profile and its id are set together, so that the id keeps describing the profile held
    // beside it.
    setup.profile = std::move(working);
    setup.profile_id = "working-cmyk";
  }
  setup.kind = kind;
  // Without a plate the earlier number survives. After the magenta preset (1), the CMY preset
  // leaves plate at 1, which proof_word does not read for that kind.
  if (plate) setup.plate = *plate;
  setup.proof_colors = true;
  // Built from the record after the writes, so kind 'WorkingPlate' with plate 1 answers
  // "workingMagentaPlate". A record without a profile gives an empty description.
  json reply{{"proof", proof_word(setup.kind, setup.plate)},
             {"profile", setup.profile ? setup.profile->description : std::string()},
             {"proofColors", true}};
  if (plates)
    edit::note_withheld_working_space(reply, engine.color_settings, "working-cmyk", slot->document.get(),
                                      raster::ColorMode::Cmyk);
  return reply;
}

// An empty result means available; a string is the reason for refusing. The slot is tested first
// because the depth is read through it.
engine::Availability thirty_two_bit_preview_available(const engine::Engine& engine) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return std::string("no document open");
  if (slot->document->depth != raster::SampleType::F32)
    return std::string("32-bit Preview Options apply to 32-bit documents");
  return std::nullopt;
}

// Edits a copy of the stored preview, or of the defaults when this document has none, and writes
// it back only at the end. A rejected method therefore leaves the stored preview untouched, and
// keys that are not given keep their values.
CommandResult set_thirty_two_bit_preview_options(engine::Engine& engine, const json& params) {
  constexpr std::string_view kId = "view.thirtyTwoBitPreviewOptions";
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const uint64_t id = slot->document->id;
  const auto stored = engine.thirty_two_bit_previews.find(id);
  prefs::ThirtyTwoBitPreview preview =
      stored != engine.thirty_two_bit_previews.end() ? stored->second : prefs::ThirtyTwoBitPreview{};
  // Returns null both for params that are not an object and for a missing key, so callers need one
  // test. The pointer refers into params and is valid only as long as they are.
  const auto value = [&](const char* key) -> const json* {
    if (!params.is_object()) return nullptr;
    const auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
  };
  // A method that is not a string is treated as absent, whereas a string outside the accepted
  // words is an error. Exposure and gamma alone can thus be changed without repeating the method.
  if (const json* method = value("method"); method && method->is_string()) {
    const std::string& word = method->get_ref<const std::string&>();
    if (word == "exposureGamma" || word == "exposureAndGamma")
      preview.method = prefs::ThirtyTwoBitMethod::ExposureGamma;
    else if (word == "highlightCompression")
      preview.method = prefs::ThirtyTwoBitMethod::HighlightCompression;
    else
      return engine::command_error(CommandError::invalid_params(
          kId, fmt::format("method `{}` (exposureGamma|highlightCompression)", word)));
  }
  // Numbers are kept as 32-bit floats; a value that is not finite as one keeps what was stored.
  const auto number = [&](const char* key, float& field, float low, float high) {
    const json* v = value(key);
    if (!v || !v->is_number()) return;
    const float f = static_cast<float>(v->get<double>());
    // The self-comparison fails only for NaN, which std::clamp would let through. Other values are
    // pulled to the nearer limit: exposure 35 is stored as 20 and gamma 0 as 0.1.
    if (f == f) field = std::clamp(f, low, high);
  };
  number("exposure", preview.exposure, -20.0f, 20.0f);
  number("gamma", preview.gamma, 0.1f, 9.99f);
  engine.thirty_two_bit_previews[id] = preview;
  // Reports the stored values, not the request, so the caller sees any clamping. Widening a float
  // to double shows its rounding: a gamma of 9.99 comes back as about 9.98999977.
  return json{{"method", preview.method == prefs::ThirtyTwoBitMethod::ExposureGamma ? "exposureGamma" : "highlightCompression"},
              {"exposure", double(preview.exposure)},
              {"gamma", double(preview.gamma)}};
}

namespace {

// Nothing is returned for a missing key or a value that is not a JSON boolean. Callers then
// toggle, so {"on":1} flips the flag just as {} does.
std::optional<bool> bool_param(const json& params, const char* key) {
  if (!params.is_object()) return std::nullopt;
  const auto it = params.find(key);
  return it != params.end() && it->is_boolean() ? std::optional<bool>(it->get<bool>()) : std::nullopt;
}

std::string profile_description(const cms::SharedProfile& profile) { return profile ? profile->description : std::string(); }

}  // namespace

CommandResult run_proof_colors(engine::Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  prefs::ProofSetup& setup = edit::proof_setup_entry(engine, slot->document->id);
  // The negated current flag is the fallback, so an explicit "on" can be repeated with the same
  // outcome, while a call without it alternates.
  setup.proof_colors = bool_param(params, "on").value_or(!setup.proof_colors);
  return json{{"on", setup.proof_colors}, {"profile", profile_description(setup.profile)}};
}

// Updates the stored flag and threshold first, then counts pixels with a private copy of the
// proof. Both are already stored when the profile is resolved and the count runs, so an error from
// either step does not roll them back.
CommandResult run_gamut_warning(engine::Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const doc::Document& document = *slot->document;
  prefs::ProofSetup& setup = edit::proof_setup_entry(engine, document.id);
  setup.gamut_warning = bool_param(params, "on").value_or(!setup.gamut_warning);
  // A negative threshold is raised to 0, so -3 is stored as 0; a missing or non-numeric one keeps
  // the stored value.
  if (params.is_object())
    if (const auto it = params.find("threshold"); it != params.end() && it->is_number())
      setup.gamut_warning_threshold = static_cast<float>(std::max(it->get<double>(), 0.0));
  // The count may go through another profile; the stored record keeps its own.
  prefs::ProofSetup counted = setup;
  if (params.is_object())
    if (const auto it = params.find("profile"); it != params.end() && it->is_string()) {
      auto resolved = edit::resolve_profile_arg(engine.color_settings, it->get_ref<const std::string&>(), &document, raster::ColorMode::Cmyk);
      if (!resolved) return engine::command_error(std::move(resolved.error()));
      counted.profile = std::move(*resolved);
    }
  auto marked = edit::count_out_of_gamut(document, counted, setup.gamut_warning_threshold);
  if (!marked) return engine::command_error(std::move(marked.error()));
  const double threshold = setup.gamut_warning_threshold;
  // Widening the first factor makes the product 64-bit. A 70000 by 70000 document has 4.9 billion
  // pixels, more than 32 bits can hold.
  const uint64_t area = uint64_t{document.width} * document.height;
  // An empty area divides by 1 instead of 0. For example, 50 marked pixels in a 200 by 100
  // document give 50 / 20000 = 0.0025.
  const double fraction = double(*marked) / double(area == 0 ? 1 : area);
  // JSON has no infinity or NaN, so a threshold or fraction that is not finite is written as null.
  // The profile named is the one counted with, which can differ from the stored proof's.
  json reply{{"on", setup.gamut_warning},
             {"profile", profile_description(counted.profile)},
             {"threshold", std::isfinite(threshold) ? json(threshold) : json(nullptr)},
             {"outOfGamut", *marked},
             {"fraction", std::isfinite(fraction) ? json(fraction) : json(nullptr)}};
  if (params.is_object())
    if (const auto it = params.find("profile"); it != params.end() && it->is_string())
      edit::note_withheld_working_space(reply, engine.color_settings, it->get_ref<const std::string&>(), &document,
                                        raster::ColorMode::Cmyk);
  return reply;
}

// Preset rows share the menu path, the params text and the open-document check. The 32-bit preview
// row is written out because it has its own menu, params and availability test.
std::vector<engine::CommandSpec> proof_command_specs() {
  const std::vector<std::string> menu = {"View", "Proof Setup"};
  constexpr const char* kParams = "{} (sets the proof and turns Proof Colors on)";
  // Captures the menu and params text by reference, which holds because the lambda is used only
  // while the list below is being built.
  auto row = [&](const char* id, const char* label, engine::RunFn run) {
    return engine::CommandSpec{id, label, menu, kParams, engine::require_document, run, std::nullopt, false};
  };
  return {
      row("view.proofSetup.workingCyanPlate", "Working Cyan Plate", run_preset<ProofKind::WorkingPlate, 0>),
      row("view.proofSetup.workingMagentaPlate", "Working Magenta Plate", run_preset<ProofKind::WorkingPlate, 1>),
      row("view.proofSetup.workingYellowPlate", "Working Yellow Plate", run_preset<ProofKind::WorkingPlate, 2>),
      row("view.proofSetup.workingBlackPlate", "Working Black Plate", run_preset<ProofKind::WorkingPlate, 3>),
      row("view.proofSetup.workingCmyPlate", "Working CMY Plate", run_preset<ProofKind::WorkingCmyPlate, -1>),
      row("view.proofSetup.legacyMacintoshRgb", "Legacy Macintosh RGB", run_preset<ProofKind::LegacyMacintoshRgb, 2>),
      row("view.proofSetup.colorBlindnessProtanopia", "Color Blindness — Protanopia-type",
          run_preset<ProofKind::ColorBlindnessProtanopia, -1>),
      row("view.proofSetup.colorBlindnessDeuteranopia", "Color Blindness — Deuteranopia-type",
          run_preset<ProofKind::ColorBlindnessDeuteranopia, -1>),
      engine::CommandSpec{
          "view.thirtyTwoBitPreviewOptions", "32-bit Preview Options…", {"View"},
          R"({"method":"exposureGamma|highlightCompression"="exposureGamma","exposure":-20..20=0,"gamma":0.1..9.99=1})",
          thirty_two_bit_preview_available, set_thirty_two_bit_preview_options, std::nullopt, false},
  };
}

}  // namespace qv::commands
