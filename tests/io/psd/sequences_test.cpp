/*
 * Checks helpers that turn flat lists and byte buffers into points, colour entries and channel
 * planes, with attention to input shorter than asked for. Zipping and the colour table give fewer
 * entries, while the plane splitter keeps one slot per channel and leaves it empty when its bytes
 * do not fit. Most inputs are counting sequences, so an expected value shows the index it was read
 * from.
 */
#include "io/psd/sequences.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <vector>

namespace qv::io::psd_sequences_test {
namespace {

TEST(PsdSequences, ZipStopsAtTheShorterList) {
  std::vector<double> xs(16), ys(15);
  std::iota(xs.begin(), xs.end(), 0.0);
  std::iota(ys.begin(), ys.end(), 100.0);
  const auto points = zip_point_list(xs, ys);
  ASSERT_EQ(points.size(), 15u);
  EXPECT_EQ(points[14], (geom::Point{14, 114}));
  EXPECT_TRUE(zip_point_list({}, ys).empty());
}

TEST(PsdSequences, PlanarColourTable) {
  std::vector<uint8_t> data(768);
  for (size_t i = 0; i < 256; ++i) {
    data[i] = uint8_t(i);
    data[256 + i] = uint8_t(255 - i);
    data[512 + i] = uint8_t(i / 2);
  }
  const auto table = planar_color_table(data, 0, 256);
  ASSERT_EQ(table.size(), 256u);
  EXPECT_EQ(table[0], (std::array<uint8_t, 3>{0, 255, 0}));
  EXPECT_EQ(table[255], (std::array<uint8_t, 3>{255, 0, 127}));
  // Short data gives the entries whose blue it holds, never a read past the end.
  EXPECT_EQ(planar_color_table(std::span(data).first(600), 0, 256).size(), 88u);
  // Blue starts at byte 512, so 600 bytes hold 600 - 512 = 88 entries and 512 bytes hold none.
  EXPECT_TRUE(planar_color_table(std::span(data).first(512), 0, 256).empty());
}

TEST(PsdSequences, ChannelPlanesInsideTheBufferOnly) {
  std::vector<uint8_t> data(250);
  std::iota(data.begin(), data.end(), uint8_t(0));
  const auto planes = split_channel_planes(data, 100, 0, 3);
  ASSERT_EQ(planes.size(), 3u);
  ASSERT_TRUE(planes[0] && planes[1]);
  EXPECT_EQ(planes[1]->data(), data.data() + 100);  // a view, not a copy
  EXPECT_EQ(planes[1]->size(), 100u);
  EXPECT_FALSE(planes[2]);

  // first is included and last is not: one-byte channels 249 to 251 give two slots, byte 249 being
  // the final one of the buffer and 250 past it. Two planes of 125 bytes fill the 250 exactly.
  struct Case {
    uint64_t size;
    uint32_t first, last;
    std::vector<bool> present;
  };
  const uint64_t huge = std::numeric_limits<uint64_t>::max() / 2 + 1;
  const Case cases[] = {
      {125, 0, 3, {true, true, false}},
      {125, 2, 2, {}},
      {251, 0, 1, {false}},
      {huge, 0, 2, {false, false}},  // 2 * huge wraps to 0 in 64 bits
      {0, 0, 2, {true, true}},
      {1, 249, 251, {true, false}},
  };
  for (const Case& c : cases) {
    std::vector<bool> present;
    for (const auto& p : split_channel_planes(data, c.size, c.first, c.last))
      present.push_back(p.has_value());
    EXPECT_EQ(present, c.present) << c.size << " " << c.first;
  }
}

}  // namespace
}  // namespace qv::io::psd_sequences_test
