// The rows of a document's measurement log: each recording appends rows with an id and the values of
// the data points it took, keyed by data-point name; and which of the fixed data points a log shows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::doc {

// A number (a value that is not finite stands for no value), a text (label, date, document, units), a
// histogram's counts, or a whole count (written without a fraction).
using MeasurementValue = std::variant<double, std::string, std::vector<uint64_t>, uint64_t>;

struct MeasurementLogRow {
  uint64_t id = 0;
  std::map<std::string, MeasurementValue, std::less<>> values;
  friend bool operator==(const MeasurementLogRow&, const MeasurementLogRow&) = default;
};

// The 21 data points in the order a log lists them.
std::span<const std::string_view> measurement_data_points();

// A data point's place in that list (exact, case-sensitive); none for any other name.
std::optional<size_t> measurement_column_index(std::string_view name);

// Sorts names into the list's order, stably; names the list lacks come first, in their own order, so a
// caller that let an unknown name through still gets every known one in place.
void sort_measurement_names(std::vector<std::string>& names);

// The data points of that list that occur in at least one row, in the list's order; keys outside the
// list are not columns.
std::vector<std::string_view> log_column_keys(std::span<const MeasurementLogRow> rows);

// A value as a log cell shows it: numbers shortest round-trip (no number: empty), whole counts in
// decimal, texts as they are, histograms as their count of bins.
std::string measurement_value_text(const MeasurementValue& value);

}  // namespace qv::doc
