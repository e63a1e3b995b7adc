// The measurement commands' handlers and the records and readers they share: the scale's description,
// the count groups and their description, the marker lookup, the Measurement Log's CSV and columns,
// the data points of each source and the selection measurement.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/measure.hpp"
#include "doc/document.hpp"
#include "doc/measurement_log.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

// Logical units per pixel: logical length over pixel length, 1 when the pixel length is not positive.
double measurement_scale_factor(const doc::MeasurementScale& scale);
// {"default", "factor", "logicalLength", "pixelLength", "text", "units"}.
nlohmann::json measurement_scale_json(const doc::MeasurementScale& scale);
// Multiplied by 10000, rounded half away from zero, divided again.
double round4(double value);
// [x, y], a coordinate that is not finite as null.
nlohmann::json json_from_f64_pair(const doc::PointF64& p);

// The six colours new count groups take in turn.
std::span<const std::array<float, 3>> count_group_palette();
doc::CountGroup new_count_group(size_t index, std::optional<std::string> name,
                                std::optional<std::array<float, 3>> color);
// {"activeGroup", "groups": [{"color", "count", "labelSize", "markerSize", "name", "points",
// "visible"}], "total"}.
nlohmann::json count_result_json(const doc::Measurement& measurement);
// The (group, marker) that "index" (with "group") or "x"/"y" (with "radius") name in the active
// document.
base::expected<std::pair<size_t, size_t>, engine::CommandError> find_count_marker(const engine::Engine& engine,
                                                                                const nlohmann::json& params,
                                                                                std::string_view command);


// Record Measurements of a ruler source without a ruler line.
engine::CommandError no_ruler_line_error();
std::string measurement_log_csv(std::span<const doc::MeasurementLogRow> rows);
nlohmann::json measurement_row_to_json(const doc::MeasurementLogRow& row);

// The keys a source ("selection", "ruler"; anything else is "count") can record.
std::vector<std::string> available_data_points(std::string_view source);

// A selection measured against the composite: the summary and the features in feature order.
struct SelectionMeasurement {
  algo::MeasurementFeature summary;
  std::vector<algo::MeasurementFeature> features;
};
// "the selection is empty" when nothing of the canvas is selected.
base::expected<SelectionMeasurement, std::string> measure_selection(const doc::Document& document);
// The selection data points of `feature` into `values`: counts as whole numbers, the rest rounded to 4
// decimals in the scale's units (`factor` logical units per pixel).
void fill_measurement_values(std::map<std::string, doc::MeasurementValue, std::less<>>& values,
                             const algo::MeasurementFeature& feature, uint64_t count, double factor);

engine::Availability require_ruler_line(const engine::Engine& engine);
engine::Availability measurement_log_not_empty(const engine::Engine& engine);

engine::CommandResult set_measurement_scale(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult ruler_tool(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult count_tool(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult count_add(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult count_remove(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult count_move(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult count_clear(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult count_new_group(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult count_delete_group(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult count_set_group(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult straighten_layer(engine::Engine& engine, const nlohmann::json& params);
// A length as the scale marker's label writes it: whole numbers without a fraction, else shortest.
std::string scale_length_text(double value);
engine::CommandResult place_scale_marker_command(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult analysis_info(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult measurement_log_list(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult measurement_log_delete(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult measurement_log_export(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult select_data_points(engine::Engine& engine, const nlohmann::json& params);
engine::CommandResult record_measurements(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
