// The answer to the question asked after opening a document whose profile differs from the working
// space, or that has none: keep what it has, convert it to the working space, discard its profile, or
// assign the working space. Keeping changes nothing unless the policy on open had already changed the
// document; every change is an ordinary undoable edit.
#include <fmt/format.h>

#include "commands/color/registrar.hpp"
#include "edit/color/profile_convert.hpp"
#include "engine/commit.hpp"
#include "engine/engine.hpp"

namespace qv::commands {

using engine::CommandError;
using engine::CommandResult;
using nlohmann::json;

namespace {

enum class MismatchAction { Keep, Convert, Discard, AssignWorking };

std::optional<MismatchAction> mismatch_action(std::string_view word) {
  if (word == "preserve" || word == "useEmbedded") return MismatchAction::Keep;
  if (word == "convert" || word == "convertToWorking") return MismatchAction::Convert;
  if (word == "discard" || word == "off") return MismatchAction::Discard;
  if (word == "assignWorking") return MismatchAction::AssignWorking;
  return std::nullopt;
}

}  // namespace

CommandResult run_profile_mismatch(engine::Engine& engine, const json& params) {
  std::string word = "preserve";
  if (params.is_object())
    if (auto it = params.find("action"); it != params.end() && it->is_string()) word = it->get<std::string>();
  engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot) return engine::command_error(CommandError::no_active_document());
  const std::optional<MismatchAction> action = mismatch_action(word);
  if (!action)
    return engine::command_error(CommandError::invalid_params(
        "color.profileMismatch", fmt::format("unknown action `{}` (preserve|convert|discard|assignWorking)", word)));

  // The answer replaces what the policy on open did: it starts from the document as its file held it,
  // as long as nothing has changed since. Otherwise keeping after a conversion would keep the converted
  // pixels, and converting after a discard would convert from the wrong profile.
  engine::DocumentPtr as_opened;
  if (slot->as_opened && slot->as_opened->revision == slot->revision) as_opened = slot->as_opened->document;
  const auto start = [&](doc::Document& copy) {
    if (as_opened) copy = *as_opened;
  };
  // Answered: the file's own state is no longer needed (a failed answer keeps it for another one).
  const auto answered = [&](CommandResult r) {
    if (r) slot->as_opened.reset();
    return r;
  };

  if (*action == MismatchAction::Keep) {
    if (!as_opened) return answered(json{{"action", "kept"}});
    return answered(engine::commit_edit(engine, [&](doc::Document& copy) -> engine::EditOutcome {
      start(copy);
      return engine::edit_result("Keep Profile", std::nullopt, json{{"action", "kept"}});
    }));
  }

  if (*action == MismatchAction::Discard)
    return answered(engine::commit_edit(engine, [&](doc::Document& copy) -> engine::EditOutcome {
      start(copy);
      copy.icc_profile.reset();
      return engine::edit_result("Discard Profile", std::nullopt, json{{"action", "discarded"}});
    }));

  const raster::ColorMode mode = as_opened ? as_opened->mode : slot->document->mode;
  const cms::SharedProfile working = edit::working_profile_for_mode(engine.color_settings, mode);
  json notes = json::object();
  edit::note_withheld_working_space(notes, engine.color_settings, "working", nullptr, mode);
  if (*action == MismatchAction::AssignWorking)
    return answered(engine::commit_edit(engine, [&](doc::Document& copy) -> engine::EditOutcome {
      start(copy);
      copy.icc_profile = working;
      json reply{{"action", "assigned"}, {"profile", working->description}};
      reply.update(notes);
      return engine::edit_result("Assign Profile", std::nullopt, std::move(reply));
    }));

  // Converting always uses the colour settings' intent and black-point compensation.
  auto options = edit::conversion_options(engine.color_settings, json::object());
  if (!options) return engine::command_error(std::move(options.error()));
  return answered(engine::commit_edit(engine, [&](doc::Document& copy) -> engine::EditOutcome {
    start(copy);
    if (auto done = edit::convert_document_to_profile(copy, working, options->intent, options->bpc); !done)
      return engine::edit_failure(std::move(done.error()));
    json reply{{"action", "converted"}, {"profile", working->description}};
    reply.update(notes);
    return engine::edit_result("Convert to Working RGB", std::nullopt, std::move(reply));
  }));
}

}  // namespace qv::commands
