// The interface's side of the analysis commands: the Notes and Measurement Log windows shown and hidden,
// notes imported from a file the user picks, the Measurement Log written to a CSV file, the Ruler and
// Count tools chosen, measurements recorded from the active tool's source, and the three analysis
// dialogs (measurement scale, scale marker, data points) opened over their starting fields, with the
// command a confirmed one runs.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"

namespace qv::ui {

struct AppState;

using AnalysisOutcome = base::expected<nlohmann::json, std::string>;

// One link of the menu route: nothing when the id is not an analysis id this handler takes (an id with
// parameters goes on to the engine, but the two window ids), else the result or the error to show.
std::optional<AnalysisOutcome> analysis_command_handler(AppState& state, std::string_view id,
                                                        const nlohmann::json& params);

// Exports the log (the rows of `rows`, or all of it) as CSV and writes it where the user chooses
// ("Measurements.csv" suggested): {"path", "rows"}. "cancelled" when no path is chosen, "no writer
// configured" without a file writer; an export that gives no CSV text is an error and writes nothing.
// Without the system's save dialog the window's own opens ({"dialog": "save"}) and the engine writes
// the file when a path is chosen.
AnalysisOutcome export_measurement_log(AppState& state, std::optional<std::span<const uint64_t>> rows);

// The default scale-marker length in the scale's units: the largest 1, 2 or 5 times a power of ten
// not above a fifth of the document's width (in units); 1 for a width that gives no positive length.
double nice_marker_length(const doc::Document& document);

// Opens the analysis dialog of `kind` ("scale", "scaleMarker", "dataPoints") over the object's members
// (none for anything else), replacing one already open: {"dialog": kind}.
nlohmann::json open_analysis_dialog(AppState& state, std::string_view kind, const nlohmann::json& fields);

// The title of an analysis dialog: "Measurement Scale", "Select Data Points", else "Measurement Scale
// Marker".
std::string_view analysis_dialog_title(std::string_view kind);

// The command a confirmed dialog of `kind` runs with its fields (a missing field is sent as null);
// nothing for an unknown kind.
std::optional<std::pair<std::string, nlohmann::json>> analysis_dialog_command(std::string_view kind,
                                                                              const nlohmann::json& fields);

}  // namespace qv::ui
