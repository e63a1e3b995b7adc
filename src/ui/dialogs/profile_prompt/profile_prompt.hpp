// The question after opening a document whose embedded profile differs from the working space, or that
// has none, when the colour settings ask for it. The colour policy has already acted when the question
// is shown; the prompt offers the other treatments and, on OK, sends a changed choice to the engine as
// "color.profileMismatch", so the change is an undoable step like any edit. Cancel, or OK without a
// change, leaves the document as the policy left it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The prompt's fields for a report: "message", "action" and "applied" (the treatment in force:
// "convert" after a conversion, "discard" after a discard, else "preserve") and "missing".
nlohmann::json profile_prompt_fields(const nlohmann::json& report);

// Pushes the prompt for `report` about the open document `document` (its id) onto the dialog stack; the
// prompt's id.
uint64_t open_profile_prompt(AppState& state, const nlohmann::json& report, uint64_t document);

// The prompt's choices in the order shown: (value, English label).
std::vector<std::pair<std::string, std::string>> profile_prompt_choices(bool missing);

bool is_profile_prompt(const OpenDialog& dialog);
// OK on a prompt that is already off the stack: nothing runs when the choice is the treatment in force
// ({"action": choice}) and the file's own state kept for the answer is let go; otherwise the prompt's document becomes the active one (prompts of several
// opened files wait on the stack together, and each answer belongs to its own file) and
// "color.profileMismatch" runs with the choice, answering its result or error. A document closed in
// the meantime fails with "the document is no longer open".
base::expected<nlohmann::json, std::string> submit_profile_prompt(AppState& state, const nlohmann::json& fields);

// Where the topmost prompt's controls were drawn in the last frame.
struct ProfilePromptLayout {
  uint64_t dialog = 0;
  std::vector<std::pair<std::string, CanvasRect>> choices;
  CanvasRect ok, cancel;
};

// Draws every prompt on the stack; a choice clicked becomes the prompt's "action", OK submits it and
// Cancel (or Escape, for the topmost one) closes it, leaving the document as the policy left it. The
// layout of the topmost prompt drawn.
std::optional<ProfilePromptLayout> draw_profile_prompts(AppState& state, bool escape);

}  // namespace qv::ui
