// The measurement data points with the English labels their columns and boxes show, and which of them
// each measurement source records.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace qv::doc {

struct MeasurementDataPoint {
  std::string_view key, label;
};

// The 21 data points in the log's order (`measurement_data_points`), each with its label.
std::span<const MeasurementDataPoint> labelled_measurement_data_points();

// The data points a source ("selection", "ruler", anything else: "count") can record, in the log's
// order: the seven common ones, then the source's own.
std::vector<std::string_view> data_points_of_source(std::string_view source);

}  // namespace qv::doc
