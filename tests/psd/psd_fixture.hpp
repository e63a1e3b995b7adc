// Layered PSD and PSB files made with our own writer: two layers with channels in all four
// compressions, a parsed mask with parameters and a real part, name and colour blocks, resources, a
// global block and an RLE merged image.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "psd/records.hpp"

namespace qv::psd::test {

inline Buffer share(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

inline PsdBytes bytes_of(std::initializer_list<uint8_t> b) {
  return PsdBytes(std::vector<uint8_t>(b));
}
inline PsdBytes text_bytes(std::string_view s) {
  return PsdBytes(std::vector<uint8_t>(s.begin(), s.end()));
}

// Deterministic plane with runs and noise, so every compression has something to do.
inline std::vector<uint8_t> plane_bytes(uint64_t size, uint32_t seed) {
  // Wraparound in this unsigned arithmetic is well defined, so one seed gives the same bytes on
  // every platform.
  std::vector<uint8_t> out(size);
  uint32_t x = seed * 2654435761u + 1;
  // The pattern repeats every 21 positions: seven copies of the seed, then fourteen noise bytes.
  // The generator steps during runs too, so a byte depends only on seed and index, and a shorter
  // plane is a prefix of a longer one with the same seed.
  for (uint64_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the lowest bits of a power-of-two congruential generator
    // cycle very quickly.
    out[i] = (i / 7) % 3 == 0 ? uint8_t(seed) : uint8_t(x >> 16);
  }
  return out;
}

inline ChannelData encoded_channel(int16_t id, CompressionKind kind, const PsdRect& r, uint16_t depth,
                                   bool psb, uint32_t seed) {
  const ChannelLayout layout{1, uint64_t(r.width()), uint64_t(r.height()), depth, psb};
  const auto raw = plane_bytes(*decoded_size(layout), seed);
  auto enc = encode_channel_data(Compression::of(kind), raw, layout);
  EXPECT_TRUE(enc.has_value());
  return {id, Compression::of(kind), PsdBytes(std::move(*enc))};
}

inline PsdFile layered_file(bool psb, uint16_t depth = 8) {
  PsdFile f;
  f.header.is_psb = psb;
  f.header.channels = 3;
  f.header.width = 19;
  f.header.height = 11;
  f.header.depth = depth;
  f.header.color_mode = PsdColorMode::from_code(3);
  f.image_resources.push_back(
      {os_type("8BIM"), 1005, PsdBytes(), bytes_of({0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1})});
  // Signature, name and payload all differ from the resource above; the three data bytes also make
  // an odd length, which the format pads to even.
  f.image_resources.push_back({os_type("MeSa"), 7000, text_bytes("odd"), bytes_of({1, 2, 3})});

  LayerInfo info;
  LayerRecord a;
  a.rect = {1, 2, 9, 15};
  const CompressionKind kinds[] = {CompressionKind::Raw, CompressionKind::Rle, CompressionKind::Zip,
                                   CompressionKind::ZipPrediction};
  // Ids -1 to 2 index kinds 0 to 3, one compression each, and the seeds 9 to 12 keep the four
  // planes distinct.
  for (int16_t id = -1; id < 3; ++id)
    a.channels.push_back(encoded_channel(id, kinds[id + 1], a.rect, depth, psb, uint32_t(id + 10)));
  LayerMask m;
  m.rect = {2, 3, 6, 8};
  m.default_color = 255;
  m.flags = 0x10;
  m.params = MaskParams{0x03, 200, 2.5, std::nullopt, std::nullopt};
  m.real = RealMask{1, 0, {0, 0, 4, 4}};
  m.real_first = false;
  a.mask = m;
  // Channel -2 holds the mask's samples, so it is sized by the mask rectangle (5 x 4) and not by
  // the layer's (13 x 8).
  a.channels.push_back(encoded_channel(-2, CompressionKind::Rle, m.rect, depth, psb, 77));
  a.blend_mode = PsdBlendMode::of(color::BlendMode::Multiply);
  a.opacity = 200;
  a.flags = 8;
  a.blending_ranges = bytes_of({0, 0, 255, 255, 0, 0, 255, 255});
  a.name = text_bytes("Layer one");
  a.blocks.push_back(make_luni_block("Layer \xC3\xA9"));
  a.blocks.push_back(make_lclr_block(3));
  // The record is copied here, so later changes to it would not reach the file; the same holds for
  // info below.
  info.layers.push_back(a);

  LayerRecord b;
  b.rect = {0, 0, 0, 0};
  // Two forms of an empty channel: one without even a compression code, the next with a code and
  // no samples.
  b.channels.push_back({-1, std::nullopt, PsdBytes()});
  b.channels.push_back({0, Compression::of(CompressionKind::Raw), PsdBytes()});
  b.blend_mode.key = os_type("xxxx");
  b.name = text_bytes("</Layer group>");
  b.blocks.push_back(make_lsct_block(3, std::nullopt, std::nullopt));
  info.layers.push_back(b);
  f.layer_info = info;
  f.global_mask = bytes_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  f.global_blocks.push_back({os_type("8BIM"), os_type("Patt"), bytes_of({1, 2, 3}), std::nullopt});

  // These numbers must agree with the header above, and the RLE test in pixels_test.cpp rebuilds
  // the same planes from 3 * 19 * 11 and seed 5; change them together.
  const ChannelLayout merged{3, 19, 11, depth, psb};
  auto enc = encode_channel_data(Compression::of(CompressionKind::Rle), plane_bytes(*decoded_size(merged), 5),
                                 merged);
  f.merged = {Compression::of(CompressionKind::Rle), PsdBytes(std::move(*enc))};
  return f;
}

// A failed write is recorded as a test failure and yields an empty vector, so the caller goes on
// running; the error text is only evaluated on failure.
inline std::vector<uint8_t> written(const PsdFile& f) {
  auto bytes = write_psd(f);
  EXPECT_TRUE(bytes.has_value()) << bytes.error().text();
  return bytes ? std::move(*bytes) : std::vector<uint8_t>{};
}

}  // namespace qv::psd::test
