// The Batch form: the parameter form of its folders, format and action, and its own question before a
// run whose results would write over files that exist ("Replace" or "Cancel", once per run). The form
// remembers the run it started, so the next one opens where this one left off.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

// The marker of the Batch form; the files its question names; the action its "steps" were taken from.
inline constexpr std::string_view kBatchForm = "__batch";
inline constexpr std::string_view kBatchReplace = "__replace";
inline constexpr std::string_view kBatchStepsOf = "__stepsOf";

bool is_batch_form(const nlohmann::json& fields);

// The form's grid and, while the question stands, the files it would replace under it (the first few by
// name, then how many more).
void batch_form_body(nlohmann::json& fields);

// OK (or Replace): the steps of the action the form names now, then the files the run would write over.
// When there are such files that the user has not yet been asked about, the dialog stays, asking about
// them ({"dialog": id, "replace": [paths]}); otherwise it closes and the run starts, with "overwrite"
// when it replaces files, and the form's folders, format and action are remembered.
base::expected<nlohmann::json, std::string> submit_batch_form(AppState& state, uint64_t dialog);

}  // namespace qv::ui
