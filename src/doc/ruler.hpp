// What the ruler line reads: its start, its extent, its angle and the lengths of its one or two arms,
// the first arm also in the units of the measurement scale. Numbers that are not finite are absent.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "doc/document.hpp"

namespace qv::doc {

struct RulerReadout {
  std::optional<double> x, y, w, h;
  // Degrees: of the line alone (up is positive), or between the two arms (0 … 180) with a protractor.
  std::optional<double> angle;
  std::optional<double> l1, l2;  // l2 only with a protractor
  std::optional<double> length;  // l1 in the scale's units
  std::string_view units;        // the scale's, valid while the scale lives
  bool protractor = false;
};

// The angle and lengths are rounded to 4 decimals, halves away from zero.
RulerReadout ruler_readout(const Ruler& ruler, const MeasurementScale& scale);
// {"x", "y", "w", "h", "angle", "l1", "l2", "length", "units", "protractor"}, absent numbers as null.
nlohmann::json ruler_readout_json(const Ruler& ruler, const MeasurementScale& scale);

}  // namespace qv::doc
