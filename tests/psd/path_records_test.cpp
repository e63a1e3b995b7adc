// Path records: layout of knots, selectors, saturation, reading runs without length records.
#include "psd/path_records.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::psd::path_records_test {
namespace {

// The incoming handle, the anchor and the outgoing handle share y 0.5 and lie 0.25 apart in x;
// points are given x first.
PsdKnot knot(double x, bool smooth = true) {
  return {{x - 0.25, 0.5}, {x, 0.5}, {x + 0.25, 0.5}, smooth};
}

TEST(PsdPathRecords, WritesSelectorsAndFixedPointKnots) {
  const std::vector<PsdSubpath> closed{{{knot(0.5), knot(0.5), knot(0.5)}, 2, true}};
  const auto records = path_records_from_subpaths(closed, 1);
  // Three leading records (selectors 6 and 8, then the subpath length) come before the three
  // knots. The second argument, 1, ends up in the selector 8 record.
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0].selector, 6);
  EXPECT_EQ(records[1].selector, 8);
  EXPECT_EQ(records[1].data[1], 1);
  EXPECT_EQ(records[2].selector, 0);
  EXPECT_EQ(records[2].data[1], 3);
  EXPECT_EQ(records[2].data[5], 1);
  // Each point is written y first as big-endian fixed point with 24 fraction bits: 0.5 is 00 80 00
  // 00 and the incoming x of 0.25 is 00 40 00 00.
  const std::array<uint8_t, 24> expected{0x00, 0x80, 0, 0, 0x00, 0x40, 0, 0, 0x00, 0x80, 0, 0,
                                         0x00, 0x80, 0, 0, 0x00, 0x80, 0, 0, 0x00, 0xC0, 0, 0};
  EXPECT_EQ(records[3], (PathRecord{1, expected}));
  const std::vector<PsdSubpath> open{{{knot(0.5, false)}, 0, false}};
  const auto o = path_records_from_subpaths(open, 0);
  EXPECT_EQ(o[2].selector, 3);
  EXPECT_EQ(o[3].selector, 5);
  // Saturation and rounding of coordinates.
  const std::vector<PsdSubpath> extreme{{{{{-0.25, 200.0}, {std::nan(""), 0}, {0, 0}, false}}, 0, false}};
  // The y of 200 is beyond the signed 8-bit whole part and clamps to 7F FF FF FF, while x -0.25
  // becomes FF C0 00 00. The bytes of the NaN anchor are not compared.
  const auto e = path_records_from_subpaths(extreme, 0);
  EXPECT_EQ(std::vector<uint8_t>(e[3].data.begin(), e[3].data.begin() + 8),
            (std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x00, 0x00}));
  const auto bytes = serialize_path_records(records);
  // A record is a 2-byte selector plus 24 data bytes; the mask payload puts 8 bytes in front of
  // them.
  EXPECT_EQ(bytes.size(), 6u * 26u);
  EXPECT_EQ(vector_mask_payload({3, 0, records}).size(), 8u + 6u * 26u);
}

TEST(PsdPathRecords, ReadsBackAndToleratesOddRuns) {
  // These coordinates are exact in fixed point, so the result can be compared for equality.
  const std::vector<PsdSubpath> paths{{{knot(0.5), knot(0.25, false)}, 2, true}, {{knot(0.125)}, 1, false}};
  auto back = subpaths_from_path_records(path_records_from_subpaths(paths, 0));
  EXPECT_EQ(back, paths);
  // Knots without a length record: one subpath with operation -1.
  auto knots_only = path_records_from_subpaths(paths, 0);
  // Drops the two leading records and the first length record; the resize then keeps just the
  // first path's two knots.
  knots_only.erase(knots_only.begin(), knots_only.begin() + 3);
  knots_only.resize(2);
  auto lone = subpaths_from_path_records(knots_only);
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(lone[0].operation, -1);
  EXPECT_EQ(lone[0].knots.size(), 2u);
  // A closed knot after an open subpath whose count is used up starts a closed subpath.
  auto mixed = path_records_from_subpaths(std::vector<PsdSubpath>{{{knot(0.5)}, 0, false}}, 0);
  // The selector 7 record adds no subpath of its own: the result is the open one and the closed
  // one begun by selector 2.
  mixed.push_back({7, {}});
  mixed.push_back({2, {}});
  auto m = subpaths_from_path_records(mixed);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_TRUE(m[1].closed);
  EXPECT_EQ(m[1].operation, -1);
  // More than 65535 knots: the count and the records stop there.
  PsdSubpath big{std::vector<PsdKnot>(70000), 0, true};
  const auto many = path_records_from_subpaths(std::vector<PsdSubpath>{big}, 0);
  // The count field has 16 bits, so of 70000 knots 65535 are written after the three leading
  // records, and count and records still agree.
  EXPECT_EQ(many.size(), 3u + 65535u);
  EXPECT_EQ(many[2].data[0], 0xFF);
  EXPECT_EQ(many[2].data[1], 0xFF);
}

}  // namespace
}  // namespace qv::psd::path_records_test
