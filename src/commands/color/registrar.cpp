// The colour family's rows and the Convert to Profile handler.
#include "commands/color/registrar.hpp"

#include "edit/color/profile_convert.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

// Checks the params, then the document, then resolves the profile and options, and only then
// starts the edit. A request that fails in any of these steps never reaches commit_edit. When both
// the profile key and the document are missing, the params error is the one reported.
CommandResult run_convert_to_profile(engine::Engine& engine, const json& params) {
  constexpr std::string_view kId = "edit.convertToProfile";
  // Params that are not an object have no keys to look up, so the iterator is set to the end and
  // must not be dereferenced.
  const auto text = params.is_object() ? params.find("profile") : params.end();
  // The order of the tests matters: the type is read through the iterator only after the end has
  // been ruled out. An empty string passes here and is left to the profile lookup.
  if (!params.is_object() || text == params.end() || !text->is_string())
    return engine::command_error(CommandError::invalid_params(kId, "missing `profile`"));
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  // No colour mode is passed, unlike in the proof commands, which ask for CMYK: the destination
  // may belong to another mode than the document's.
  auto destination = edit::resolve_profile_arg(engine.color_settings, text->get_ref<const std::string&>(),
                                                         slot->document.get(), std::nullopt);
  if (!destination) return engine::command_error(std::move(destination.error()));
  // The request's own params go in beside the colour settings, whereas the mismatch answer passes
  // an empty object to keep to the settings alone.
  auto options = edit::conversion_options(engine.color_settings, params);
  if (!options) return engine::command_error(std::move(options.error()));
  // Gathered before the edit, from the document as it stands, and kept in a separate object until
  // the reply exists inside the edit.
  json notes = json::object();
  edit::note_withheld_working_space(notes, engine.color_settings, text->get_ref<const std::string&>(),
                                    slot->document.get(), std::nullopt);
  // The lambda changes only the copy it is handed. It borrows the destination, options and notes
  // by reference, so these locals have to outlive the commit.
  return engine::commit_edit(engine, [&](doc::Document& copy) -> engine::EditOutcome {
    // A failed conversion ends the edit with its error, before any reply or step name is produced.
    if (auto done = edit::convert_document_to_profile(copy, *destination, options->intent, options->bpc); !done)
      return engine::edit_failure(std::move(done.error()));
    // The mode is read from the copy after the conversion, so an RGB document converted to a CMYK
    // profile is reported with its new mode. Intent and bpc are the resolved values, which tells
    // the caller what was used when the request left them out.
    json reply{{"profile", (*destination)->description},
               {"mode", raster::color_mode_name(copy.mode)},
               {"intent", edit::intent_name(options->intent)},
               {"bpc", options->bpc}};
    // Merged last, so a note would replace a reply entry that has the same key.
    reply.update(notes);
    return engine::edit_result("Convert to Profile", std::nullopt, std::move(reply));
  });
}

// Only the colour settings and the profile information can run without a document; the other rows
// require one. An empty menu list gives an entry no menu path, as for the mismatch answer. The
// params strings are descriptive text, so a change to a handler's keys, ranges or defaults has to
// be repeated here by hand.
std::vector<engine::CommandSpec> color_command_specs() {
  return {
      engine::CommandSpec{
          "edit.assignProfile", "Assign Profile…", {"Edit"},
          R"({"profile":"working|srgb|display-p3|oprgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50|coated-cmyk|none" (or a path to an .icc file)})",
          engine::require_document, run_assign_profile, std::nullopt, true},
      engine::CommandSpec{
          "edit.convertToProfile", "Convert to Profile…", {"Edit"},
          R"({"profile":"srgb|display-p3|oprgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50|coated-cmyk|working" (or a path to an .icc file),"intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true})",
          engine::require_document, run_convert_to_profile, std::nullopt, true},
      engine::CommandSpec{
          "edit.colorSettings", "Color Settings…", {"Edit"},
          R"({"workingRgb":"srgb|display-p3|oprgb-compat|prophoto-compat|linear-srgb|rec2020","workingCmyk":"coated-cmyk","workingGray":"sgray|gray-gamma-2.2","policyRgb":"preserve|convert|off","policyCmyk":"preserve|convert|off","policyGray":"preserve|convert|off","askOnMismatch":bool=false,"askOnPaste":bool=true,"askOnMissing":bool=false,"intent":"relative|perceptual|saturation|absolute","blendTextGamma":1.0..2.2|bool=1.45,"bpc":bool=true,"dither":bool=true,"monitorProfile":"auto|srgb|display-p3|oprgb-compat|prophoto-compat|rec2020","reset":bool=false} (working spaces and the monitor profile also accept .icc paths; monitor `auto` = the main display's profile when the platform provides it, else sRGB))",
          engine::always_available, run_color_settings, "Cmd+Shift+K", true},
      engine::CommandSpec{"color.profileMismatch", "Embedded Profile Mismatch", {},
                          R"({"action":"preserve|convert|discard|assignWorking"})", engine::require_document,
                          run_profile_mismatch, std::nullopt, true},
      engine::CommandSpec{"edit.profileInfo", "Profile Info", {},
                          R"({"profile":"<builtin id>|document|/path/to/profile.icc"=document})",
                          engine::always_available, run_profile_info, std::nullopt, false},
      engine::CommandSpec{
          "view.proofSetup", "Proof Setup…", {},
          R"({"profile":"working-cmyk|srgb|display-p3|oprgb-compat|prophoto-compat|linear-srgb|rec2020|gray-gamma-2.2|sgray|lab-d50|coated-cmyk" (or a path to an .icc file)="working-cmyk","intent":"perceptual|relative|saturation|absolute"="relative","bpc":bool=true,"simulatePaper":bool=false})",
          engine::require_document, run_proof_setup, std::nullopt, false},
      engine::CommandSpec{"view.proofColors", "Proof Colors", {"View"}, R"({"on":bool=toggle})",
                          engine::require_document, run_proof_colors, "Cmd+Y", false},
      engine::CommandSpec{"view.gamutWarning", "Gamut Warning", {"View"},
                          R"({"on":bool=toggle,"threshold":deltaE=4,"profile":"<proof profile override>"})",
                          engine::require_document, run_gamut_warning, "Cmd+Shift+Y", false},
  };
}

}  // namespace qv::commands
