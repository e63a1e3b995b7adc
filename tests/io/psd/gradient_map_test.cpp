// The "grdm" block: exact layout of one stop, clamping, flags, and the fixed tail.
#include "io/psd/gradient_map.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "psd/stream.hpp"

namespace qv::io::psd_gradient_map_test {
namespace {

TEST(PsdGradientMap, LayoutOfOneStop) {
  const doc::GradientMapStop stop{0.5f, {1.0f, 0.5f, 0.0f}};
  // The two flags land in bytes 2 and 3 in argument order. The name's length of 7 counts its
  // terminating zero, and the head ends with the number of stops.
  const auto b = build_gradient_map_block({&stop, 1}, true, false);
  const std::vector<uint8_t> head{0, 1, 1, 0, 0, 0, 0, 7, 0, 'C', 0, 'u', 0, 's', 0, 't', 0, 'o', 0, 'm', 0, 0, 0, 1};
  ASSERT_GE(b.size(), head.size() + 20);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + long(head.size())), head);
  // Location 0.5 becomes 0.5 * 4096 = 2048, and the component 0.5 becomes 32767.5, rounded to
  // 0x8000.
  const std::vector<uint8_t> stop_bytes{0, 0, 8, 0, 0, 0, 0, 50, 0, 0, 0xFF, 0xFF, 0x80, 0x00, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(head.size()), b.begin() + long(head.size()) + 20), stop_bytes);
  const std::vector<uint8_t> tail{0, 2, 0, 0, 0, 0, 0, 0, 0, 50, 0, 255, 0, 0, 16, 0, 0, 0, 0, 50, 0, 255,
                                  0, 2, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 3,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0, 0, 0};
  // The exact total proves that nothing sits between the stop and the tail.
  EXPECT_EQ(b.size(), head.size() + 20 + tail.size());
  EXPECT_EQ(std::vector<uint8_t>(b.end() - long(tail.size()), b.end()), tail);
}

TEST(PsdGradientMap, ClampsAndWritesNaNAsZero) {
  const std::vector<doc::GradientMapStop> stops{{1.2f, {-0.1f, 2.0f, std::nanf("")}}, {std::nanf(""), {0, 0, 0}}};
  const auto b = build_gradient_map_block(stops, false, true);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 1);
  // The head takes 24 bytes and each stop 20, with its components from offset 10. Location 1.2
  // clamps to 4096; the second stop's NaN location, at byte 44, becomes 0. Converting NaN to an
  // integer is undefined in C++, so it needs its own handling.
  const size_t first = 24;
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + first, b.begin() + first + 4)), (std::vector<uint8_t>{0, 0, 16, 0}));
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + first + 10, b.begin() + first + 16)),
            (std::vector<uint8_t>{0, 0, 0xFF, 0xFF, 0, 0}));
  EXPECT_EQ((std::vector<uint8_t>(b.begin() + first + 20, b.begin() + first + 24)), (std::vector<uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qv::io::psd_gradient_map_test
