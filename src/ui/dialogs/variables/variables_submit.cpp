#include "ui/dialogs/variables/variables_submit.hpp"

#include <utility>

#include "engine/command_error.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

namespace {

using nlohmann::json;

json member_or(const json& object, const char* key, json fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  return it == object.end() ? fallback : *it;
}

bool bare(const json& params) { return params.is_null() || (params.is_object() && params.empty()); }

}  // namespace

bool is_variables_dialog(const json& fields) { return fields.is_object() && fields.contains("__variables"); }

json variables_to_json(AppState& state) {
  json out{{"defs", json::array()}, {"dataSets", json::array()}};
  if (!engine::active_slot(state.engine)) return out;
  // The engine's own summary, read without a log entry or an undo step.
  const engine::CommandResult listed = engine::execute_command(state.engine, "variables.list", json::object(), false);
  if (!listed) return out;
  const json& summary = engine::result_value(listed);
  for (json def : member_or(summary, "defs", json::array())) {
    if (!def.is_object()) continue;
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
  // What the document holds now, to put back when the data sets are refused after the definitions went in.
  const json before = variables_to_json(state)["defs"];
  if (auto defined = run_ui_command(state, "image.variables.define", json{{"defs", defs}}); !defined) return defined;
  if (auto stored = run_ui_command(state, "image.variables.dataSets", json{{"dataSets", sets}}); !stored) {
    if (auto restored = run_ui_command(state, "image.variables.define", json{{"defs", before}}); !restored)
      return base::unexpected(stored.error() + " (the definitions could not be put back: " + restored.error() + ")");
    return stored;
  }
  const json apply = member_or(fields, "__apply", json());
  if (apply.is_string()) return run_ui_command(state, "image.applyDataSet", json{{"name", apply}});
  return json{{"defined", true}};
}

}  // namespace qv::ui
