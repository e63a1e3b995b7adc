// Colour settings, profile assignment, profile information and the proof setup.
#include <fmt/format.h>

#include <cmath>

#include "cms/error.hpp"
#include "cms/write.hpp"
#include "commands/color/registrar.hpp"
#include "compose/pixel.hpp"
#include "edit/color/color_settings.hpp"
#include "edit/color/display_state.hpp"
#include "edit/color/profile_convert.hpp"
#include "edit/color/proof_setup.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "prefs/prefs_read.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

// Changes are made on a copy of the settings, which replaces the engine's copy only after it has
// been parsed and validated, so a refused command leaves the current settings as they were. The
// reply is built from the stored settings afterwards, so a call that changes nothing still reports
// the present state.
CommandResult run_color_settings(engine::Engine& engine, const json& params) {
  constexpr std::string_view kId = "edit.colorSettings";
  auto next = edit::apply_color_settings_params(engine.color_settings, params);
  if (!next) return engine::command_error(CommandError::invalid_params(kId, next.error()));
  if (auto wrong = edit::validate_color_settings(*next))
    return engine::command_error(CommandError::invalid_params(kId, *wrong));
  // Equal settings skip this block, so the revision counter moves only on a real change. The
  // compositor is given the text gamma by a separate call; storing the settings alone would not
  // pass it on.
  if (!(*next == engine.color_settings)) {
    compose::set_text_gamma(next->blend_text_gamma);
    engine.color_settings = std::move(*next);
    ++engine.prefs_revision;
  }
  const prefs::ColorSettings& s = engine.color_settings;
  const cms::SharedProfile monitor = edit::monitor_profile(engine);
  json settings = prefs::color_settings_to_value(s);
  // A setting that names a profile file is the user's: a control client is not told where it lies, and
  // its commands use the family's built-in in its place (edit::working_space_withheld), which it is told.
  json notes = json::array();
  // Withholding edits `settings`, the JSON copy made for the reply, so the paths held by the
  // engine stay intact. The note is made from the key alone, so the path does not slip out through
  // it.
  for (std::string_view key : prefs::kProfileSettingKeys)
    if (auto it = settings.find(key);
        it != settings.end() && it->is_string() && edit::working_space_withheld(it->get_ref<const std::string&>())) {
      *it = nullptr;
      notes.push_back(prefs::withheld_working_space_note(key));
    }
  json out{{"settings", std::move(settings)},
           {"working", edit::working_space_descriptions(s)},
           {"monitor", monitor ? monitor->description : std::string()},
           {"monitorDetected", edit::platform_monitor_icc(engine) != nullptr}};
  if (!notes.empty()) out["notes"] = std::move(notes);
  return out;
}

// Resolves the profile against the active document first and commits an edit only if that
// succeeds. The edit replaces the document's profile and leaves its sample values alone, so the
// same numbers are from then on read under another profile.
CommandResult run_assign_profile(engine::Engine& engine, const json& params) {
  constexpr std::string_view kId = "edit.assignProfile";
  const auto text = params.is_object() ? params.find("profile") : params.end();
  if (!params.is_object() || text == params.end() || !text->is_string())
    return engine::command_error(CommandError::invalid_params(kId, "missing `profile`"));
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const std::string& name = text->get_ref<const std::string&>();
  // Stays null for "none", and a null profile is what the edit stores to leave the document
  // without one.
  cms::SharedProfile profile;
  if (name != "none") {
    auto resolved =
        edit::resolve_profile_for_mode(engine.color_settings, name, slot->document.get(), slot->document->mode, kId);
    if (!resolved) return engine::command_error(std::move(resolved.error()));
    profile = std::move(*resolved);
  }
  // The reply is finished before the commit, while `slot` still shows the document the name was
  // resolved against.
  json reply{{"profile", profile ? profile->description : std::string("none")}};
  edit::note_withheld_working_space(reply, engine.color_settings, name, slot->document.get(), slot->document->mode);
  return engine::commit_edit(engine, [&](doc::Document& copy) -> engine::EditOutcome {
    copy.icc_profile = profile;
    return engine::edit_result("Assign Profile", std::nullopt, reply);
  });
}

namespace {

// "perceptual", "relative", "saturation", "absolute" as the profile's reverse tables allow them; all
// four for a profile without such tables.
json supported_intents(const cms::Profile& p) {
  // With no reverse table at all the profile is not limited by them, so each intent is offered.
  // Otherwise an intent needs its own table, and absolute shares slot 1 with relative: a profile
  // with only b2a[1] yields ["relative", "absolute"], one with only b2a[0] yields ["perceptual"].
  const bool any = p.b2a[0] || p.b2a[1] || p.b2a[2];
  json out = json::array();
  const bool has[4] = {!any || bool(p.b2a[0]), !any || bool(p.b2a[1]), !any || bool(p.b2a[2]), !any || bool(p.b2a[1])};
  const char* names[4] = {"perceptual", "relative", "saturation", "absolute"};
  for (int i = 0; i < 4; ++i)
    if (has[i]) out.push_back(names[i]);
  return out;
}

// Loads the profile's ICC bytes just to measure them; a profile that gives no bytes counts as 0.
size_t icc_size(const cms::Profile& p) {
  const cms::IccBytes bytes = cms::load_icc_profile(p);
  return bytes ? bytes->size() : 0;
}

}  // namespace

// The minor version sits in the high four bits of its byte, hence the shift: major 4 with minor
// 0x40 prints as "4.4". "lut" is true as soon as one forward table is present.
json profile_info_value(const cms::Profile& p) {
  return json{{"description", p.description},
              {"colorSpace", cms::debug_text(p.color_space)},
              {"class", cms::debug_text(p.device_class)},
              {"version", fmt::format("{}.{}", p.version_major, p.version_minor >> 4)},
              {"bytes", icc_size(p)},
              {"lut", p.a2b[0] || p.a2b[1] || p.a2b[2] ? true : false},
              {"intents", supported_intents(p)}};
}

// Needs no open document. A string "profile" is resolved and described; without one the active
// document's profile is described, and with neither "profile" is null. The list of built-ins is in
// each successful reply, leaving out ids for which no profile can be made.
CommandResult run_profile_info(engine::Engine& engine, const json& params) {
  json builtins = json::array();
  for (std::string_view id : edit::builtin_profile_ids())
    if (cms::SharedProfile p = cms::builtin_profile(id))
      builtins.push_back(json{{"id", id}, {"description", p->description}, {"colorSpace", cms::debug_text(p->color_space)}});
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  const doc::Document* document = slot ? slot->document.get() : nullptr;
  json profile = nullptr;
  const auto text = params.is_object() ? params.find("profile") : params.end();
  if (params.is_object() && text != params.end() && text->is_string()) {
    // No colour mode is passed on here, unlike in run_assign_profile, since this call only
    // describes a profile and does not fit it to a document.
    auto resolved = edit::resolve_profile_arg(engine.color_settings, text->get_ref<const std::string&>(), document, std::nullopt);
    if (!resolved) return engine::command_error(std::move(resolved.error()));
    profile = profile_info_value(**resolved);
    json reply{{"profile", std::move(profile)}, {"builtins", std::move(builtins)}};
    edit::note_withheld_working_space(reply, engine.color_settings, text->get_ref<const std::string&>(), document,
                                      std::nullopt);
    return reply;
  } else if (document) {
    // document_profile is relied on to give a profile even when the document carries none, so
    // "embedded" tells the two cases apart.
    profile = profile_info_value(*edit::document_profile(*document));
    profile["embedded"] = document->icc_profile != nullptr;
  }
  return json{{"profile", std::move(profile)}, {"builtins", std::move(builtins)}};
}

// Checks the profile, the intent and the flags before it touches the stored setup, so a refused
// call cannot leave it half changed. The setup is kept by the engine under the document's id and
// is written directly, not through commit_edit as a document edit is.
CommandResult run_proof_setup(engine::Engine& engine, const json& params) {
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const bool object = params.is_object();
  const auto member = [&](const char* key) -> const json* {
    if (!object) return nullptr;
    const auto it = params.find(key);
    return it == params.end() ? nullptr : &*it;
  };
  const json* p = member("profile");
  // A missing or non-string "profile" falls back to the CMYK working space. The name is resolved
  // for CMYK whatever the document's own mode is.
  const std::string name = p && p->is_string() ? p->get<std::string>() : std::string("working-cmyk");
  auto resolved = edit::resolve_profile_arg(engine.color_settings, name, slot->document.get(),
                                                      raster::ColorMode::Cmyk);
  if (!resolved) return engine::command_error(std::move(resolved.error()));
  cms::RenderingIntent intent = cms::RenderingIntent::RelativeColorimetric;
  // An intent that is absent or not a string keeps relative colorimetric, while a string that does
  // not parse is refused.
  if (const json* i = member("intent"); i && i->is_string()) {
    const auto parsed = cms::parse_rendering_intent(i->get_ref<const std::string&>());
    if (!parsed)
      return engine::command_error(CommandError::failed(fmt::format(
          "unknown intent `{}` (perceptual|relative|saturation|absolute)", i->get_ref<const std::string&>())));
    intent = *parsed;
  }
  bool bpc = true, simulate_paper = false;
  if (auto refused = engine::read_flags({"view.proofSetup", &params}, {{"bpc", &bpc}, {"simulatePaper", &simulate_paper}}))
    return engine::command_error(std::move(*refused));
  prefs::ProofSetup& setup = edit::proof_setup_entry(engine, slot->document->id);
  // The requested name is kept next to the resolved profile. `proof_colors` is left as it was and
  // merely reported in the reply, so this command does not switch proofing on or off.
  setup.profile_id = name;
  setup.profile = std::move(*resolved);
  setup.kind = prefs::ProofKind::Profile;
  setup.black_point_compensation = bpc;
  setup.simulate_paper = simulate_paper;
  setup.intent = static_cast<uint8_t>(intent);
  json reply{{"profile", setup.profile->description},
             {"intent", edit::intent_name(intent)},
             {"bpc", setup.black_point_compensation},
             {"simulatePaper", setup.simulate_paper},
             {"proofColors", setup.proof_colors}};
  edit::note_withheld_working_space(reply, engine.color_settings, name, slot->document.get(), raster::ColorMode::Cmyk);
  return reply;
}

}  // namespace qv::commands
