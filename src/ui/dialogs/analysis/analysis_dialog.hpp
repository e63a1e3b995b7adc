// The body of the analysis dialogs (measurement scale, scale marker, data points) inside the one dialog
// window, and what their OK runs. The fields live in the dialog's map under the marker "__analysis",
// which holds the kind; the openers are the analysis command handler's.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace qv::ui {

struct AppState;

bool is_analysis_dialog(const nlohmann::json& fields);

// One data-point column: its key and the English label its box shows.
struct DataPointColumn {
  std::string_view key, label;
};
// The columns offered for a source ("selection", "ruler", "count"), in the column table's order: the
// seven common ones, then the source's own.
std::vector<DataPointColumn> data_point_columns(std::string_view source);

// The list after a box of `key` changed: every occurrence taken out, then appended when it is now checked.
void toggle_data_point(std::vector<std::string>& keys, std::string_view key, bool checked);

// The line under the scale rows: "{pixels} pixels = {logical, 4 decimals} {units}" of the fields when
// custom, else "1 pixels = 1.0000 pixels".
std::string scale_summary(const nlohmann::json& fields);
// The same text into `out`, which keeps its storage; returns its text.
std::string_view scale_summary_into(std::string& out, const nlohmann::json& fields);

// The kind's rows over the fields (edited in place). Widgets: "qv-analysis.{key}" for each field row,
// "qv-analysis.{source}.{key}" for a data-point box.
void analysis_dialog_body(nlohmann::json& fields);

// What OK runs: the kind's command with its fields through the command entry; its failure is the
// dialog's error.
base::expected<nlohmann::json, std::string> submit_analysis_dialog(AppState& state, const nlohmann::json& fields);

}  // namespace qv::ui
