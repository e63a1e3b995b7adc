// The Batch form: the parameter form of its folders, format and action, and the question every form
// asks before a run whose results would write over files that exist ("Replace" or "Cancel", once per
// run). The form remembers the run it started, so the next one opens where this one left off.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "ui/dialogs/form.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The marker of the Batch form; the action its "steps" were taken from (the files its question names are
// `kBatchReplace`'s).
inline constexpr std::string_view kBatchForm = "__batch";
inline constexpr std::string_view kBatchStepsOf = "__stepsOf";

bool is_batch_form(const nlohmann::json& fields);

// The form's grid and, while the question stands, the files it would replace under it (the first few by
// name, then how many more). `cell` draws the value cells it takes (the path fields' Browse… buttons).
// The Steps row reads "{n} steps: " and the steps' names, and follows the action picked: "steps" and
// "__stepsOf" become the steps of the action of that name in the state's actions as soon as it is picked.
// When the action the form names saves (a recorded Save As or Save a Copy), its saves write the results
// and the format is theirs: the Format row says so instead of offering a choice that would do nothing.
void batch_form_body(const AppState& state, nlohmann::json& fields, const FormCell& cell = {});
// The Steps row's text: "1 step: Desaturate", "3 steps: Invert, Desaturate, Invert" (the command ids a
// catalogue does not know as themselves), one short line.
std::string batch_steps_text(const nlohmann::json& steps, const engine::Catalogue& catalogue);
// Whether the action the form names (else the form's own steps) saves the document it runs on.
bool batch_action_saves(const AppState& state, const nlohmann::json& fields);
// The question alone, under any form's grid while it stands.
void replace_question_body(const nlohmann::json& fields);

// Before a form's OK runs `command` with `params`: when the run would write over files the form has not
// asked about, the form asks about them and stays open ({"dialog": id, "replace": [paths]}); otherwise
// nothing, and "overwrite" goes into `params` when the run replaces files the user has agreed to.
std::optional<nlohmann::json> ask_before_replacing(AppState& state, OpenDialog& dialog, std::string_view command,
                                                   nlohmann::json& params);

// OK (or Replace): the steps of the action the form names now, then the files the run would write over.
// When there are such files that the user has not yet been asked about, the dialog stays, asking about
// them ({"dialog": id, "replace": [paths]}); otherwise it closes and the run starts, with "overwrite"
// when it replaces files, and the form's folders, format and action are remembered.
base::expected<nlohmann::json, std::string> submit_batch_form(AppState& state, uint64_t dialog);

// The value a form that remembers its last run (Batch, Image Processor) had for `key` then; null when
// it has none.
nlohmann::json remembered_form_value(const AppState& state, std::string_view command, std::string_view key);
// Keeps what the form of `command` ran with, for a form that remembers its last run; nothing otherwise.
void remember_form_run(AppState& state, std::string_view command, const nlohmann::json& params);

}  // namespace qv::ui
