// The Custom filter's kernel readers.
#include "commands/filter/filter_params.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace qv::commands::filter_params_test {
namespace {

using nlohmann::json;

// Reads JSON arrays into kernel weights within -999 to 999 and checks the identity kernel.
TEST(FilterParams, KernelEntriesClampedAndNeverPadded) {
  EXPECT_EQ(kernel_from_json(json::parse("[5000, -5000, null]"), 25), (std::vector<float>{999, -999, 0}));
  // The second argument caps the length: of four entries, two are kept.
  EXPECT_EQ(kernel_from_json(json::parse("[1, 2, 3, 1e300]"), 2), (std::vector<float>{1, 2}));
  EXPECT_EQ(kernel_from_json(json::parse("[1e300]"), 1), (std::vector<float>{999}));
  // Index 12 is the centre of a 5 by 5 kernel, 2 * 5 + 2.
  const auto k = identity_kernel();
  EXPECT_EQ(k[12], 1.0f);
  EXPECT_EQ(std::count(k.begin(), k.end(), 0.0f), 24);
}

}  // namespace
}  // namespace qv::commands::filter_params_test
