/*
 * Carries the variables between the engine and a dialog's field map. Opening takes a snapshot
 * through a query, fills in absent settings and pushes it as "__variables" in a new dialog. The
 * submit reads that key back and replays it as commands under one DialogSubmitSteps. Those
 * commands share their ids with the ones that open the dialog, and parameters tell them apart: the
 * submit's calls carry some, so the opener would decline them.
 */
#include "ui/dialogs/variables/variables_submit.hpp"

#include <string>
#include <utility>

#include "engine/command_error.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/dialogs/submit/submit_steps.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

// The fallback stands in only for an absent key or a non-object: a member that is present comes
// back as it is, even null or of another type.
json member_or(const json& object, const char* key, json fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it == object.end() ? fallback : *it;
}

// An empty array is not bare, only null and {} are.
bool bare(const json& params) { return params.is_null() || (params.is_object() && params.empty()); }

}  // namespace

bool is_variables_dialog(const json& fields) { return fields.is_object() && fields.contains("__variables"); }

json variables_to_json(AppState& state) {
  json out{{"defs", json::array()}, {"dataSets", json::array()}};
  // Without a document the dialog still opens, over two empty lists.
  if (!engine::active_slot(state.engine)) return out;
  // The engine's own summary, read without a log entry or an undo step.
  const engine::CommandResult listed = engine::execute_command(state.engine, "variables.list", json::object(), false);
  if (!listed) return out;
  const json& summary = engine::result_value(listed);
  for (json def : member_or(summary, "defs", json::array())) {
    if (!def.is_object()) continue;
    // Only absent keys are filled: {"name": "a", "clip": true} gains "fit" and "center" and keeps
    // its true.
    for (const auto& [key, fallback] : {std::pair{"method", json("fit")}, std::pair{"align", json("center")}, std::pair{"clip", json(false)}})
      if (!def.contains(key)) def[key] = fallback;
    out["defs"].push_back(std::move(def));
  }
  const json sets = member_or(summary, "dataSets", json::array());
  if (sets.is_array()) out["dataSets"] = sets;
  return out;
}

std::optional<json> open_variables_dialog_command(AppState& state, std::string_view id, const json& params) {
  const bool define = id == "image.variables.define";
  if ((!define && id != "image.variables.dataSets" && id != "image.applyDataSet") || !bare(params)) return std::nullopt;
  const uint64_t dialog =
      push_dialog(state, DialogKind::Command,
                  json{{"__variables", variables_to_json(state)}, {"__page", define ? "define" : "dataSets"}, {"__label", "Variables"}});
  return json{{"dialog", dialog}};
}

base::expected<json, std::string> submit_variables_dialog(AppState& state, const json& fields) {
  const json model = member_or(fields, "__variables", json::object());
  const json defs = member_or(model, "defs", json::array());
  const json sets = member_or(model, "dataSets", json::array());
  // The definitions, the data sets and the applied set make one undo step together, and a refusal
  // part-way stores nothing of the dialog.
  DialogSubmitSteps steps(state, "variables.dialog");
  if (auto defined = steps.run("image.variables.define", json{{"defs", defs}}); !defined)
    return steps.fail(std::move(defined.error()));
  if (auto stored = steps.run("image.variables.dataSets", json{{"dataSets", sets}}); !stored)
    return steps.fail(std::move(stored.error()));
  const json apply = member_or(fields, "__apply", json());
  // Without "__apply" this is null and the step is skipped; an empty string still runs it.
  if (apply.is_string()) {
    auto applied = steps.run("image.applyDataSet", json{{"name", apply}});
    if (!applied) return steps.fail(std::move(applied.error()));
    // The caller gets the apply command's own result here, not {"defined": true}.
    return applied;
  }
  return json{{"defined", true}};
}

}  // namespace qv::ui
