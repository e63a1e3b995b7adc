// The Variables dialog's opening and its OK: the working copy of the active document's variables and
// data sets the dialog edits (its field map's "__variables"), and the submit that stores both in the
// document, or neither, before it applies the data set chosen with Apply.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace qv::ui {

struct AppState;

bool is_variables_dialog(const nlohmann::json& fields);

// {"defs", "dataSets"} of the active document ({"defs": [], "dataSets": []} without one): every
// definition with "name", "layer", "type", "method", "align" and "clip" ("fit", "center" and false for
// the kinds that have none), every data set with "name" and "values".
nlohmann::json variables_to_json(AppState& state);

// "image.variables.define" opens the dialog on its Define page, "image.variables.dataSets" and
// "image.applyDataSet" on Data Sets, when they come with null or {}: {"dialog": id}. Nothing for other
// ids or with parameters (the command then runs as usual).
std::optional<nlohmann::json> open_variables_dialog_command(AppState& state, std::string_view id,
                                                            const nlohmann::json& params);

// Stores the definitions, then the data sets, then, when Apply chose a data set ("__apply"), applies it,
// all in one undo step; a refusal of any of them puts the document and its history back as they were,
// so it stores nothing. {"defined": true} without a set to apply; the first refusal's text otherwise.
base::expected<nlohmann::json, std::string> submit_variables_dialog(AppState& state, const nlohmann::json& fields);

}  // namespace qv::ui
