// Exposure factors and relative exposure values.
#include "algo/hdr.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::algo::hdr_test {
namespace {

using nlohmann::json;

TEST(Hdr, ExposureFactorsAndRelativeEv) {
  EXPECT_EQ(exposure_factors(json::parse(R"([0, 1, -1, "x", 0.5])")),
            (std::vector<double>{1, 2, 0.5, 1, std::exp2(0.5)}));
  EXPECT_TRUE(exposure_factors(json::parse("3")).empty());
  EXPECT_EQ(relative_ev(std::vector<double>{4, 1, 8}, 4), (std::vector<double>{0, -2, 1}));
}

}  // namespace
}  // namespace qv::algo::hdr_test
