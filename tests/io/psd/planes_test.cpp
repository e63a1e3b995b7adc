#include "io/psd/planes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace qv::io::psd_planes_test {
namespace {

using raster::SampleType;
using Bytes = std::vector<uint8_t>;
using MaybePlane = std::optional<std::span<const uint8_t>>;

TEST(PsdPlanes, InterleavesWithDefaultsForMissingAndShortPlanes) {
  const Bytes red{0x00, 0x01, 0x00, 0x02};
  const Bytes shorter{0x12, 0x34};  // one sample of two
  const std::vector<MaybePlane> planes{red, std::nullopt, shorter};
  const std::vector<Bytes> defaults{zero_sample(SampleType::U16), opaque_sample(SampleType::U16),
                                    Bytes{0xAA, 0xBB}};
  const Bytes invert{0, 1, 1};  // a default is never inverted
  const Bytes out = interleave_planes(planes, defaults, 2, SampleType::U16, invert);
  EXPECT_EQ(out, (Bytes{0x01, 0x00, 0xFF, 0xFF, 0xCB, 0xED, 0x02, 0x00, 0xFF, 0xFF, 0xAA, 0xBB}));

  const Bytes grey{0x00, 0xFF, 0x10};
  const std::vector<MaybePlane> one{grey};
  const std::vector<Bytes> def8{zero_sample(SampleType::U8)};
  EXPECT_EQ(interleave_planes(one, def8, 3, SampleType::U8, Bytes{1}), (Bytes{0xFF, 0x00, 0xEF}));
}

TEST(PsdPlanes, FloatInversionIsOneMinus) {
  const Bytes one_be{0x3F, 0x80, 0x00, 0x00};
  const std::vector<MaybePlane> planes{one_be};
  const std::vector<Bytes> defaults{zero_sample(SampleType::F32)};
  const Bytes out = interleave_planes(planes, defaults, 1, SampleType::F32, Bytes{1});
  float v = -1;
  std::memcpy(&v, out.data(), 4);
  EXPECT_EQ(v, 0.0f);
  Bytes plane;
  push_opaque_sample_be(SampleType::F32, plane);
  EXPECT_EQ(plane, one_be);
}

// Four 8-bit samples per pixel take a vector road in steps of 16 pixels and pieces of 64 Ki pixels:
// every length around those steps gives what a byte-by-byte split gives.
TEST(PsdPlanes, FourSampleSplitMatchesBytewiseSplit) {
  const Bytes invert{1, 0, 0, 1};
  for (size_t pixels : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, size_t{65536 + 19}}) {
    Bytes px(pixels * 4 + 3);  // a partial pixel at the end is ignored
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7 + i / 5);
    const auto planes = split_planes(px, 4, SampleType::U8, invert);
    ASSERT_EQ(planes.size(), 4u);
    for (size_t c = 0; c < 4; ++c) {
      ASSERT_EQ(planes[c].size(), pixels);
      for (size_t j = 0; j < pixels; ++j)
        ASSERT_EQ(planes[c][j], uint8_t(px[4 * j + c] ^ (invert[c] ? 0xFF : 0))) << pixels << " " << c << " " << j;
    }
  }
}

// Four 8-bit planes take a vector road in steps of 16 pixels over what every plane holds: around those
// steps, and with a short or missing plane, the result is a byte-by-byte interleave with defaults.
TEST(PsdPlanes, FourPlaneInterleaveMatchesBytewise) {
  const Bytes invert{1, 0, 0, 1};
  const std::vector<Bytes> defaults{Bytes{0x11}, Bytes{0x22}, Bytes{0x33}, Bytes{0x44}};
  for (size_t pixels : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33}, size_t{1005}}) {
    std::vector<Bytes> planes(4, Bytes(pixels));
    for (size_t c = 0; c < 4; ++c)
      for (size_t j = 0; j < pixels; ++j) planes[c][j] = uint8_t(j * 7 + c * 61 + j / 5);
    // All planes whole; the third short by 3 (a tail past the vector steps); the second missing.
    for (int shape = 0; shape < 3; ++shape) {
      std::vector<MaybePlane> views(planes.begin(), planes.end());
      if (shape == 1) views[2] = std::span<const uint8_t>(planes[2]).first(pixels > 3 ? pixels - 3 : 0);
      if (shape == 2) views[1] = std::nullopt;
      const Bytes out = interleave_planes(views, defaults, pixels, SampleType::U8, invert);
      ASSERT_EQ(out.size(), 4 * pixels);
      for (size_t j = 0; j < pixels; ++j)
        for (size_t c = 0; c < 4; ++c) {
          const bool held = views[c] && j < views[c]->size();
          const uint8_t want = held ? uint8_t((*views[c])[j] ^ (invert[c] ? 0xFF : 0)) : defaults[c][0];
          ASSERT_EQ(out[4 * j + c], want) << pixels << " shape " << shape << " pixel " << j << " plane " << c;
        }
    }
  }
}

TEST(PsdPlanes, SplitIgnoresPartialPixelsAndInvertsFlaggedChannels) {
  const Bytes seven{1, 2, 3, 4, 5, 6, 7};
  const auto planes = split_planes(seven, 3, SampleType::U8, Bytes{0, 1, 0});
  ASSERT_EQ(planes.size(), 3u);
  EXPECT_EQ(planes[0], (Bytes{1, 4}));
  EXPECT_EQ(planes[1], (Bytes{253, 250}));
  EXPECT_EQ(planes[2], (Bytes{3, 6}));

  EXPECT_EQ(split_planes(seven, 1, SampleType::U8, Bytes{1}).at(0), (Bytes{254, 253, 252, 251, 250, 249, 248}));

  // 16-bit: little-endian in, big-endian out; one trailing byte dropped.
  const Bytes le16{0x01, 0x02, 0x03, 0x04, 0x05};
  const auto wide = split_planes(le16, 2, SampleType::U16, Bytes{0, 1});
  EXPECT_EQ(wide.at(0), (Bytes{0x02, 0x01}));
  EXPECT_EQ(wide.at(1), (Bytes{0xFB, 0xFC}));

  // Channels past the last flag are not inverted.
  EXPECT_EQ(split_planes(seven, 3, SampleType::U8, Bytes{1}),
            (std::vector<Bytes>{{254, 251}, {2, 5}, {3, 6}}));
  EXPECT_EQ(split_planes(le16, 2, SampleType::U16, {}).at(1), (Bytes{0x04, 0x03}));
}

// Splitting and interleaving again gives the samples back, for every sample type, with inversions.
TEST(PsdPlanes, SplitAndInterleaveRoundTrip) {
  for (SampleType type : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    const size_t w = raster::bytes_per_sample(type), c = 4, n = 1000;
    Bytes samples(c * n * w);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = uint8_t(k * 37 + 11);
    if (type == SampleType::F32)  // finite values in 0..1 so that 1 - (1 - v) is exact
      for (size_t k = 0; k < c * n; ++k) {
        const float v = float(k % 256) / 256.0f;
        std::memcpy(samples.data() + 4 * k, &v, 4);
      }
    const Bytes invert{1, 1, 0, 1};
    const auto planes = split_planes(samples, c, type, invert);
    std::vector<MaybePlane> views(planes.begin(), planes.end());
    const std::vector<Bytes> defaults(c, zero_sample(type));
    EXPECT_EQ(interleave_planes(views, defaults, n, type, invert), samples) << int(type);
  }
}

TEST(PsdPlanes, ExtractChannelPlane) {
  const Bytes twelve{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const Bytes flags{0, 0, 1};
  struct Case {
    Bytes samples;
    size_t step, channel;
    uint64_t count;
    Bytes want;
  };
  const Case cases[] = {
      {twelve, 3, 1, 4, {1, 4, 7, 10}},
      {twelve, 3, 1, 10, {1, 4, 7, 10}},
      {Bytes{9, 9, 0, 9, 9, 200}, 3, 2, 2, {255, 55}},
      {twelve, 3, 0, 0, {}},
      {Bytes{0, 1, 2, 3, 4, 5, 6}, 3, 0, 3, {0, 3, 6}},
      {Bytes{0, 1, 2, 3, 4, 5, 6}, 3, 1, 3, {1, 4}},
      {Bytes{0, 1}, 3, 2, 3, {}},
  };
  for (const Case& k : cases)
    EXPECT_EQ(extract_channel_plane(k.samples, k.step, k.channel, k.count, flags), k.want) << k.channel;
}

TEST(PsdPlanes, LabRescale) {
  const auto le = [](std::initializer_list<uint16_t> v) {
    Bytes out;
    for (uint16_t s : v) out.insert(out.end(), {uint8_t(s), uint8_t(s >> 8)});
    return out;
  };
  Bytes px = le({1000, 32768, 65535, 7});
  rescale_lab_ab16(px, 4, LabDirection::FileToDocument);
  EXPECT_EQ(px, le({1000, 32896, 65535, 7}));
  rescale_lab_ab16(px, 4, LabDirection::DocumentToFile);
  EXPECT_EQ(px, le({1000, 32768, 65280, 7}));
  Bytes two = le({5, 32768});
  rescale_lab_ab16(two, 2, LabDirection::FileToDocument);
  EXPECT_EQ(two, le({5, 32768}));
}

}  // namespace
}  // namespace qv::io::psd_planes_test
