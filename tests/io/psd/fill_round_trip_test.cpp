// Fill layers keep their look through a PSD save and open: in every colour mode and depth, for every
// blend mode and for solid, gradient and pattern fills, the document's composite after reopening is the
// composite before saving within one level of the document's own samples.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "color/display_convert.hpp"
#include "compose/composite.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"

namespace qv::io::fill_round_trip_test {
namespace {

using color::BlendMode;
using raster::ColorMode;
using raster::SampleType;

constexpr int32_t kW = 24, kH = 6;

color::Color rgb(uint8_t r, uint8_t g, uint8_t b) {
  return color::Color{ColorMode::Rgb, {r / 255.0f, g / 255.0f, b / 255.0f, 0}, 1.0f};
}

// The backdrop every fill blends over: black in the top row, then a ramp of colours from dark to light.
raster::Surface backdrop(const doc::Document& d) {
  auto s = raster::new_surface(doc::layer_pixel_format(d));
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const float t = y == 0 ? 0.0f : float(x) / (kW - 1);
      const color::Rgba c{t, 0.2f + 0.6f * t * t, 1.0f - t * (0.3f + 0.1f * float(y)), 1.0f};
      const auto px = color::rgba_to_pixel(s.format, c);
      raster::write_pixel(s, x, y, px.span());
    }
  return s;
}

enum class Kind { Solid, Gradient, Pattern };

vector::Fill fill_of(Kind kind) {
  switch (kind) {
    case Kind::Solid: return vector::Fill::Solid{rgb(0xb1, 0x90, 0x44)};
    case Kind::Gradient: {
      vector::Fill::Gradient g;
      g.stops = {{0.0f, rgb(0x10, 0x60, 0xe0)}, {0.5f, rgb(0xf0, 0xd0, 0x20)}, {1.0f, rgb(0xc0, 0x20, 0x40)}};
      g.opacity_stops = {{0.0f, 1.0f}, {1.0f, 0.7f}};
      g.angle = 20;
      return g;
    }
    case Kind::Pattern: return vector::Fill::Pattern{"Checks", 1, "pat-checks"};
  }
  return {};
}

// A 4 x 4 pattern of four colours in the document's own format.
doc::Pattern checks(const doc::Document& d) {
  doc::Pattern p{"pat-checks", "Checks", 4, 4, raster::new_surface(doc::layer_pixel_format(d))};
  const color::Rgba colors[4] = {{0.9f, 0.1f, 0.2f, 1}, {0.1f, 0.8f, 0.3f, 1}, {0.2f, 0.3f, 0.9f, 1}, {1, 1, 0.6f, 1}};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      const auto px = color::rgba_to_pixel(p.surface.format, colors[(x / 2 + y / 2 * 2) % 4]);
      raster::write_pixel(p.surface, x, y, px.span());
    }
  return p;
}

// How the fill sits in the document: alone over the backdrop, or inside a group of another mode.
enum class Nest { Alone, LinearLightGroup, PassThroughWithAdjustment };

doc::Document fill_document(ColorMode mode, SampleType depth, Kind kind, BlendMode blend, Nest nest) {
  auto d = doc::new_document("f", kW, kH, mode, depth);
  d.patterns.push_back(checks(d));
  d.layers.push_back(doc::new_layer("Backdrop", backdrop(d)));
  auto fill = doc::new_layer("Fill", fill_of(kind));
  fill.blend = blend;
  fill.opacity = 0.8f;  // 204 / 255: the file holds opacity as a byte
  if (nest == Nest::Alone) {
    d.layers.push_back(std::move(fill));
    return d;
  }
  doc::GroupContent g;
  g.children.push_back(std::move(fill));
  if (nest == Nest::PassThroughWithAdjustment) g.children.push_back(doc::new_layer("Invert", doc::Adjustment(doc::Invert{})));
  auto group = doc::new_layer("Group", std::move(g));
  group.blend = nest == Nest::LinearLightGroup ? BlendMode::LinearLight : BlendMode::PassThrough;
  d.layers.push_back(std::move(group));
  return d;
}

// The composite's pixels as the document's own samples, 0..255 per level, alpha left out.
std::vector<float> levels_of(const doc::Document& d, const compose::RgbaBuffer& b) {
  const auto format = doc::layer_pixel_format(d);
  const size_t channels = raster::samples_per_pixel(format) - 1;
  std::vector<float> out;
  for (size_t j = 0; j < b.pixel_count(); ++j) {
    const float* p = b.px(j);
    const auto s = color::rgba_to_pixel(format, {p[0], p[1], p[2], p[3]});
    for (size_t c = 0; c < channels; ++c) out.push_back(255.0f * std::clamp(s[c], 0.0f, 1.0f));
  }
  return out;
}

struct Worst {
  float diff = 0;
  size_t at = 0;
  float before = 0, after = 0;
};

Worst compare(const std::vector<float>& a, const std::vector<float>& b) {
  Worst w;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (const float d = std::fabs(a[i] - b[i]); d > w.diff) w = {d, i, a[i], b[i]};
  return w;
}

const char* mode_name(ColorMode m) {
  switch (m) {
    case ColorMode::Grayscale: return "Gray";
    case ColorMode::Rgb: return "RGB";
    case ColorMode::Cmyk: return "CMYK";
    case ColorMode::Lab: return "Lab";
    default: return "?";
  }
}

void expect_round_trip(ColorMode mode, SampleType depth, Kind kind, BlendMode blend, Nest nest) {
  const auto d = fill_document(mode, depth, kind, blend, nest);
  const auto before = levels_of(d, compose::composite_document(d));
  const auto saved = save_document(d, "f.psd");
  ASSERT_TRUE(saved) << saved.error().text();
  const auto opened = open_document("f.psd", saved->bytes);
  ASSERT_TRUE(opened) << opened.error().text();
  const auto after = levels_of(opened->document, compose::composite_document(opened->document));
  ASSERT_EQ(before.size(), after.size());
  const Worst w = compare(before, after);
  EXPECT_LE(w.diff, 1.0f) << fmt::format("{} {}-bit, fill {}, blend {}, nest {}: sample {} was {} and is {}",
                                         mode_name(mode), 8 * int(raster::bytes_per_sample(depth)), int(kind),
                                         int(blend), int(nest), w.at, w.before, w.after);
}

struct ModeDepth {
  ColorMode mode;
  SampleType depth;
};

constexpr ModeDepth kModes[] = {
    {ColorMode::Grayscale, SampleType::U8}, {ColorMode::Grayscale, SampleType::U16}, {ColorMode::Grayscale, SampleType::F32},
    {ColorMode::Rgb, SampleType::U8},       {ColorMode::Rgb, SampleType::U16},       {ColorMode::Rgb, SampleType::F32},
    {ColorMode::Cmyk, SampleType::U8},      {ColorMode::Cmyk, SampleType::U16},      {ColorMode::Cmyk, SampleType::F32},
    {ColorMode::Lab, SampleType::U8},       {ColorMode::Lab, SampleType::U16},       {ColorMode::Lab, SampleType::F32},
};

TEST(PsdFillRoundTrip, EveryBlendModeColourModeAndDepthComesBackWithinALevel) {
  for (const auto [mode, depth] : kModes)
    for (const Kind kind : {Kind::Solid, Kind::Gradient, Kind::Pattern})
      for (int b = 1; b < color::kBlendModeCount; ++b) expect_round_trip(mode, depth, kind, BlendMode(b), Nest::Alone);
}

// The cases the review met: a fill inside a group that blends in its own mode, and a fill with an
// adjustment above it in a pass-through group.
TEST(PsdFillRoundTrip, FillsInsideGroupsComeBackWithinALevel) {
  for (const auto [mode, depth] : kModes)
    for (const Kind kind : {Kind::Solid, Kind::Gradient, Kind::Pattern})
      for (const BlendMode blend : {BlendMode::Normal, BlendMode::ColorDodge, BlendMode::HardLight, BlendMode::Color}) {
        expect_round_trip(mode, depth, kind, blend, Nest::LinearLightGroup);
        expect_round_trip(mode, depth, kind, blend, Nest::PassThroughWithAdjustment);
      }
}

}  // namespace
}  // namespace qv::io::fill_round_trip_test

namespace qv::io::fill_round_trip_test {
namespace {

// Layer samples of a 32-bit document come back through a PSD save and open bit for bit, tiny, large and
// out-of-range values too. CMYK inks are stored inverted (1 - v in f32), which keeps them only to the
// spacing of f32 values near 1: within 2^-24, never the fraction of a level a drift would show.
TEST(PsdFloatLayers, SamplesComeBackBitForBitAndInvertedInksWithinTheirRounding) {
  const float values[] = {0.0f, 1.0f, 0.5f, 1e-9f, 3e-5f, 0.123456789f, 0.99999994f, 0.2f, 0.7f, 1.5f, -0.25f, 0.0039215f};
  for (const ColorMode mode : {ColorMode::Cmyk, ColorMode::Rgb, ColorMode::Grayscale}) {
    SCOPED_TRACE(int(mode));
    auto d = doc::new_document("f", 7, 5, mode, SampleType::F32);
    auto s = raster::new_surface(doc::layer_pixel_format(d));
    const size_t spp = raster::samples_per_pixel(s.format);
    std::vector<float> px(spp);
    size_t k = 0;
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        for (size_t c = 0; c < spp; ++c) px[c] = c + 1 == spp ? 1.0f : values[k++ % std::size(values)];
        raster::write_pixel(s, x, y, px);
      }
    d.layers.push_back(doc::new_layer("L", s));
    const auto saved = save_document(d, "f.psd");
    ASSERT_TRUE(saved) << saved.error().text();
    const auto opened = open_document("f.psd", saved->bytes);
    ASSERT_TRUE(opened) << opened.error().text();
    const auto& back = std::get<raster::Surface>(opened->document.layers.at(0).content);
    std::vector<float> a(spp), b(spp);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        raster::sample_pixel(s, x, y, a);
        raster::sample_pixel(back, x, y, b);
        for (size_t c = 0; c < spp; ++c)
          if (mode == ColorMode::Cmyk && c + 1 < spp)
            ASSERT_NEAR(a[c], b[c], 0x1p-24f) << x << "," << y << " " << c;
          else
            ASSERT_EQ(std::bit_cast<uint32_t>(a[c]), std::bit_cast<uint32_t>(b[c])) << x << "," << y << " " << c << ": " << a[c] << " " << b[c];
      }
  }
}

}  // namespace
}  // namespace qv::io::fill_round_trip_test

