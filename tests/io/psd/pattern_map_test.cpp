/*
 * Checks the conversion between document patterns and Photoshop pattern records, singly and as
 * whole .pat files. A document pattern holds its samples interleaved by pixel, whereas a record
 * has one plane per channel and a separate alpha, so the tests build one side by hand and compare
 * the raw bytes of the other. They also cover damaged records, modes that have to be changed on
 * writing, and files that are refused.
 */
#include "io/psd/pattern_map.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace qv::io::psd_pattern_map_test {
namespace {

using raster::ColorMode;
using raster::PixelFormat;
using raster::SampleType;
using Bytes = std::vector<uint8_t>;

// samples must hold exactly w * h pixels in the given format, because the surface is dereferenced
// unchecked.
doc::Pattern pattern(PixelFormat format, uint32_t w, uint32_t h, const Bytes& samples) {
  auto s = raster::surface_from_raw(format, {0, 0, int32_t(w), int32_t(h)}, samples);
  return {"id-1", "Name", w, h, std::move(*s)};
}

Bytes raw(const doc::Pattern& p) { return *raster::read_region_raw(p.surface, {0, 0, int32_t(p.width), int32_t(p.height)}); }

// Gives neighbouring samples different values, so swapped channels or pixels show. Values wrap at
// 256: with step 13 the 24th byte is 23 * 13 + 3 = 302, stored as 46.
Bytes counting(size_t n, uint8_t step) {
  Bytes out(n);
  for (size_t k = 0; k < n; ++k) out[k] = uint8_t(k * step + 3);
  return out;
}

// Nothing checks the planes against the size or the mode, which lets the tests make records with
// short, missing or surplus planes.
psd::PsdPattern record(uint32_t mode, uint32_t w, uint32_t h, std::vector<Bytes> planes, uint16_t depth = 8) {
  psd::PsdPattern r;
  r.mode = mode;
  r.width = w;
  r.height = h;
  r.depth = depth;
  r.planes = std::move(planes);
  r.name = "n";
  r.id = "i";
  return r;
}

TEST(PsdPatternMap, RecordsOfEachMode) {
  // An empty format means that the record must be refused.
  struct Case {
    const char* what;
    psd::PsdPattern r;
    std::optional<PixelFormat> format;
    Bytes samples;
  };
  // Thirty palette bytes are ten RGB entries. Index 9 is the last, at bytes 27 to 29 with values
  // 30, 31, 32, and index 10 lies past the end and turns black.
  psd::PsdPattern indexed = record(2, 4, 1, {Bytes{0, 1, 9, 10}});
  indexed.palette = counting(30, 1);
  psd::PsdPattern no_palette = record(2, 4, 1, {Bytes{0, 1, 9, 10}});
  psd::PsdPattern with_alpha = record(3, 2, 1, {Bytes{1, 2}, Bytes{3, 4}, Bytes{5, 6}, Bytes{7, 8}});
  with_alpha.alpha = Bytes{200};  // short: the rest is opaque
  // In 1-bit records a set bit is black: 0x80 gives 0 and then seven times 255, and a missing row
  // counts as clear bits, so white. Multichannel keeps its first plane alone, and the fourth plane
  // of an RGB record is ignored. CMYK is inverted, 10 becoming 245, but samples missing from a
  // plane come out as 0, no ink. Too few planes, a zero width or a missing palette refuse the
  // record.
  const Case cases[] = {
      {"1-bit", record(1, 8, 1, {Bytes{0x80}}, 1), PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
       {0, 255, 255, 255, 255, 255, 255, 255}},
      {"1-bit short plane", record(1, 8, 2, {Bytes{0x80}}, 1), PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
       {0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {"indexed, short palette", indexed, PixelFormat{ColorMode::Rgb, SampleType::U8, false},
       {3, 4, 5, 6, 7, 8, 30, 31, 32, 0, 0, 0}},
      {"indexed without palette", no_palette, std::nullopt, {}},
      {"multichannel", record(7, 2, 1, {Bytes{10, 20}, Bytes{1, 1}, Bytes{2, 2}}),
       PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, {10, 20}},
      {"duotone", record(8, 1, 1, {Bytes{77}}), PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, {77}},
      {"extra planes and a short alpha", with_alpha, PixelFormat{ColorMode::Rgb, SampleType::U8, true},
       {1, 3, 5, 200, 2, 4, 6, 255}},
      {"cmyk short plane", record(4, 1, 1, {Bytes{0}, Bytes{255}, Bytes{10}, Bytes{}}),
       PixelFormat{ColorMode::Cmyk, SampleType::U8, false}, {255, 0, 245, 0}},
      {"too few planes", record(3, 1, 1, {Bytes{1}, Bytes{2}}), std::nullopt, {}},
      {"empty", record(1, 0, 5, {Bytes{}}), std::nullopt, {}},
  };
  for (const Case& k : cases) {
    const auto p = pattern_from_psd(k.r);
    ASSERT_EQ(p.has_value(), k.format.has_value()) << k.what;
    if (!p) continue;
    EXPECT_EQ(p->surface.format, *k.format) << k.what;
    EXPECT_EQ(raw(*p), k.samples) << k.what;
    EXPECT_EQ(p->id, "i");
    EXPECT_EQ(p->name, "n");
  }
}

TEST(PsdPatternMap, PatFilesRoundTrip) {
  // One pattern for each sample depth, with and without alpha. The bytes of the last are the
  // little-endian floats 0.5 and 0.25.
  const doc::Pattern patterns[] = {
      pattern({ColorMode::Cmyk, SampleType::U8, true}, 3, 2, counting(3 * 2 * 5, 7)),
      pattern({ColorMode::Rgb, SampleType::U16, false}, 2, 2, counting(2 * 2 * 6, 13)),
      pattern({ColorMode::Grayscale, SampleType::F32, true}, 1, 1, Bytes{0, 0, 0, 0x3F, 0, 0, 0x80, 0x3E}),
  };
  const auto bytes = export_pat_file(patterns);
  ASSERT_TRUE(bytes);
  const auto back = import_pat_file(*bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*back)[i].surface.format, patterns[i].surface.format) << i;
    EXPECT_EQ(raw((*back)[i]), raw(patterns[i])) << i;
    EXPECT_EQ((*back)[i].id, "id-1");
  }
  // CMYK planes are stored inverted.
  EXPECT_EQ(pattern_to_psd(patterns[0]).planes[0][0], uint8_t(255 - 3));
}

TEST(PsdPatternMap, Lab16KeepsLightnessAndRoundsAB) {
  Bytes samples;
  // Two Lab pixels, low byte first as the surface stores them: 1234, 32896, 65535 and then 40000,
  // 1, 257.
  for (uint16_t v : {uint16_t(1234), uint16_t(32896), uint16_t(65535), uint16_t(40000), uint16_t(1), uint16_t(257)})
    samples.insert(samples.end(), {uint8_t(v), uint8_t(v >> 8)});
  const doc::Pattern lab = pattern({ColorMode::Lab, SampleType::U16, false}, 2, 1, samples);
  const psd::PsdPattern r = pattern_to_psd(lab);
  EXPECT_EQ(r.mode, 9u);
  // Planes hold the high byte first, unlike the surface. The document's neutral 32896 is 128 * 257
  // and the file's 32768 is 128 * 256, so a and b are rescaled on the way.
  EXPECT_EQ(r.planes[1][0], 0x80);  // the document's neutral a is the file's 32768
  EXPECT_EQ(r.planes[1][1], 0x00);
  const Bytes back = raw(*pattern_from_psd(r));
  for (size_t k = 0; k < 6; ++k) {
    const int a = samples[2 * k] | samples[2 * k + 1] << 8, b = back[2 * k] | back[2 * k + 1] << 8;
    // Every third value is lightness and must return exactly, while a and b may be off by one from
    // rounding in the two conversions.
    EXPECT_LE(std::abs(a - b), k % 3 == 0 ? 0 : 1) << k;
  }
}

TEST(PsdPatternMap, OtherModesAreWrittenAsRgb) {
  for (ColorMode mode : {ColorMode::Indexed, ColorMode::Duotone, ColorMode::Multichannel, ColorMode::Bitmap}) {
    const size_t channels = raster::channel_count(mode) + 1;
    // The buffer is 2 pixels of all channels plus alpha, at 2 bytes a sample. The depth survives
    // the change of mode, and alpha is kept apart from the three colour planes.
    const psd::PsdPattern r = pattern_to_psd(pattern({mode, SampleType::U16, true}, 2, 1, Bytes(2 * channels * 2, 0x40)));
    EXPECT_EQ(r.mode, 3u);
    EXPECT_EQ(r.depth, 16);
    EXPECT_EQ(r.planes.size(), 3u);
    EXPECT_TRUE(r.alpha);
  }
}

TEST(PsdPatternMap, FileErrors) {
  // An empty list is still a valid file: signature, version 1 and a count of zero.
  EXPECT_EQ(*export_pat_file({}), (Bytes{'8', 'B', 'P', 'T', 0, 1, 0, 0, 0, 0}));
  const auto bad = import_pat_file(Bytes{'8', 'B', 'P', 'X', 0, 1});
  ASSERT_FALSE(bad);
  // Only the prefix is compared, since the rest of the message is the reader's own reason.
  EXPECT_TRUE(bad.error().starts_with("not a readable .pat file: ")) << bad.error();
  // A single row keeps the buffer small while the width alone breaks the limit. The export must
  // report an error and not write a file.
  const doc::Pattern wide = pattern({ColorMode::Grayscale, SampleType::U8, false}, 30001, 1, Bytes(30001, 0));
  const auto refused = export_pat_file(std::span(&wide, 1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "limit exceeded: pattern size");
}

}  // namespace
}  // namespace qv::io::psd_pattern_map_test
