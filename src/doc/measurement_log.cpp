/*
 * Orders measurement data points and turns logged values into cell text. The key list is copied
 * once from the labelled table, and column lookup, sorting and the choice of columns all follow
 * it, so they agree on one order.
 */
#include "doc/measurement_log.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "doc/measurement_points.hpp"

namespace qv::doc {

namespace {

// The keys of the labelled table, for the callers that want keys alone.
const std::array<std::string_view, 21> kDataPoints = [] {
  std::array<std::string_view, 21> keys{};
  // The table behind this call is constexpr, so it is ready before any dynamic initialisation,
  // whatever order the source files are initialised in.
  const auto points = labelled_measurement_data_points();
  for (size_t i = 0; i < keys.size() && i < points.size(); ++i) keys[i] = points[i].key;
  return keys;
}();

}  // namespace

std::span<const std::string_view> measurement_data_points() {
  return kDataPoints;
}

std::optional<size_t> measurement_column_index(std::string_view name) {
  for (size_t i = 0; i < kDataPoints.size(); ++i)
    if (kDataPoints[i] == name) return i;
  return std::nullopt;
}

void sort_measurement_names(std::vector<std::string>& names) {
  // Unknown names take index -1 and so sort before every known one.
  auto rank = [](std::string_view name) -> std::ptrdiff_t {
    const std::optional<size_t> i = measurement_column_index(name);
    return i ? static_cast<std::ptrdiff_t>(*i) : -1;
  };
  // Stability keeps unknown names, which all share rank -1, in their given order: "area", "foo",
  // "label" becomes "foo", "label", "area".
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
}

std::vector<std::string_view> log_column_keys(std::span<const MeasurementLogRow> rows) {
  std::vector<std::string_view> keys;
  for (std::string_view key : kDataPoints)
    if (std::any_of(rows.begin(), rows.end(),
                    [&](const MeasurementLogRow& r) { return r.values.contains(key); }))
      keys.push_back(key);
  return keys;
}

std::string measurement_value_text(const MeasurementValue& value) {
  if (const auto* d = std::get_if<double>(&value)) {
    if (!std::isfinite(*d)) return {};
    // The shortest round-trip form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so 32 are enough.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
  }
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* u = std::get_if<uint64_t>(&value)) return std::to_string(*u);
  return std::to_string(std::get<std::vector<uint64_t>>(value).size());
}

}  // namespace qv::doc
