/*
 * Holds the table of measurement data points and picks from it the keys a source can record.
 * Selection keys are one run from the start of the table; other sources take the common run and
 * then their own entries by index.
 */
#include "doc/measurement_points.hpp"

#include <array>

namespace qv::doc {

namespace {

// Row order matters: the index constants below point into this table and the log copies its order,
// so inserting a row means adjusting them.
constexpr std::array<MeasurementDataPoint, 21> kPoints{{
    {"label", "Label"},
    {"dateTime", "Date and Time"},
    {"document", "Document"},
    {"source", "Source"},
    {"scale", "Scale"},
    {"scaleUnits", "Scale Units"},
    {"scaleFactor", "Scale Factor"},
    {"count", "Count"},
    {"area", "Area"},
    {"perimeter", "Perimeter"},
    {"circularity", "Circularity"},
    {"height", "Height"},
    {"width", "Width"},
    {"grayMin", "Gray Value (Minimum)"},
    {"grayMax", "Gray Value (Maximum)"},
    {"grayMean", "Gray Value (Mean)"},
    {"grayMedian", "Gray Value (Median)"},
    {"integratedDensity", "Integrated Density"},
    {"histogram", "Histogram"},
    {"length", "Length"},
    {"angle", "Angle"},
}};
constexpr size_t kCommon = 7;        // label .. scaleFactor
constexpr size_t kSelectionEnd = 19;  // .. histogram
constexpr size_t kCount = 7, kLength = 19, kAngle = 20;

}  // namespace

std::span<const MeasurementDataPoint> labelled_measurement_data_points() { return kPoints; }

std::vector<std::string_view> data_points_of_source(std::string_view source) {
  std::vector<std::string_view> keys;
  // A selection gets places 0 to 18, count included; a ruler gets 0 to 6, then 19 and 20, nine
  // keys in all.
  const size_t end = source == "selection" ? kSelectionEnd : kCommon;
  for (size_t i = 0; i < end; ++i) keys.push_back(kPoints[i].key);
  if (source == "ruler") {
    keys.push_back(kPoints[kLength].key);
    keys.push_back(kPoints[kAngle].key);
  } else if (source != "selection") {
    keys.push_back(kPoints[kCount].key);
  }
  return keys;
}

}  // namespace qv::doc
