// The data points of the measurement log in their one order.
#include "doc/measurement_log.hpp"

#include <gtest/gtest.h>

namespace qv::doc::measurement_log_test {
namespace {

// Known names are sorted by their column index. Unknown ones go first and keep the order they came
// in, so "zeta" stays ahead of "alpha". Matching is case-sensitive, which makes "Label" an unknown
// name.
TEST(MeasurementNames, KnownNamesTakeTheLogsOrderUnknownOnesGoFirst) {
  std::vector<std::string> names = {"width", "foo", "label", "area"};
  sort_measurement_names(names);
  EXPECT_EQ(names, (std::vector<std::string>{"foo", "label", "area", "width"}));

  std::vector<std::string> unknown = {"zeta", "angle", "alpha", "Label"};
  sort_measurement_names(unknown);
  EXPECT_EQ(unknown, (std::vector<std::string>{"zeta", "alpha", "Label", "angle"}));

  EXPECT_EQ(measurement_column_index("label"), 0u);
  EXPECT_EQ(measurement_column_index("angle"), 20u);
  EXPECT_EQ(measurement_column_index("Angle"), std::nullopt);
}

}  // namespace
}  // namespace qv::doc::measurement_log_test
