// Development: encoding, orientation, white balance choices, demosaicing and thread independence.
#include "raw/develop.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "raw/colour.hpp"
#include "raw/decode.hpp"
#include "raw/demosaic.hpp"
#include "raw_fixtures.hpp"

namespace qv::raw::develop_test {
namespace {

RawSensorImage flat_cfa(uint64_t w, uint64_t h, uint16_t value) {
  RawSensorImage s;
  s.kind = CameraRawKind::Cr2;
  s.width = w;
  s.height = h;
  s.samples.assign(w * h, value);
  s.black.levels = {0};
  s.white = {1000, 1000, 1000};
  s.cfa = CfaPattern{{0, 1, 1, 2}, 2, 2, 0, 0};
  s.active_area = s.crop = {0, 0, w, h};
  return s;
}

TEST(RawEncoding, MapsLinearProPhotoThroughTheGammaTable) {
  const auto table = build_encode_table();
  EXPECT_EQ(encode_linear(table, 0.5f), 44590);
  EXPECT_EQ(encode_linear(table, 1.0f), 65535);
  EXPECT_EQ(encode_linear(table, 0.0f), 0);
  EXPECT_EQ(encode_linear(table, -0.5f), 0);
  EXPECT_EQ(encode_linear(table, NAN), 0);
}

// The row encoder runs sixteen pixels a step where it can: at every length around the step, and for
// values out of range, NaN and infinities, each word has to be the one the single-value encoder gives.
TEST(RawEncoding, RowEncodesEveryPixelAsTheSingleValueEncoder) {
  const auto table = build_encode_table();
  const std::array<float, 9> m{1.25f, -0.2f, 0.1f, 0.05f, 0.9f, 0.03f, -0.01f, 0.3f, 1.7f};
  const float special[] = {NAN, -INFINITY, INFINITY, -0.0f, 0.0f, 1.0f, 1.0001f, -1e-7f, 0.999999f, 1e-30f};
  std::vector<float> rgb(3 * 80);
  uint32_t seed = 7;
  for (size_t i = 0; i < rgb.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    rgb[i] = i % 7 == 3 ? special[(seed >> 8) % std::size(special)]
                        : float(seed >> 8) / float(1 << 24) * 1.4f - 0.2f;
  }
  for (const uint64_t count : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 80u}) {
    std::vector<uint16_t> out(3 * count + 3, 0xBEEF);
    encode_linear_row(rgb.data(), count, m, table, out.data());
    for (uint64_t x = 0; x < count; ++x)
      for (size_t c = 0; c < 3; ++c) {
        const float v = m[3 * c] * rgb[3 * x] + m[3 * c + 1] * rgb[3 * x + 1] + m[3 * c + 2] * rgb[3 * x + 2];
        ASSERT_EQ(out[3 * x + c], encode_linear(table, v))
            << "pixel " << x << " of " << count << ", channel " << c;
      }
    for (size_t k = 3 * count; k < out.size(); ++k)
      EXPECT_EQ(out[k], 0xBEEF) << "written past the row of " << count;
  }
}

// The row fill steps its pattern and black-level phases; every phase, offset and table has to land on
// the value the pixel-by-pixel reader gives.
TEST(RawMosaicRow, EqualsThePerPixelScaleAtEveryPhase) {
  struct Case {
    const char* name;
    CfaPattern cfa;
    BlackLevels black;
    SensorRect active;
    bool linearized;
  };
  const std::vector<Case> cases = {
      {"plain 2x2", CfaPattern{{0, 1, 1, 2}, 2, 2, 0, 0}, BlackLevels{{64}, {}, {}, 1, 1}, {0, 0, 37, 11}, false},
      {"repeating blacks and deltas", CfaPattern{{1, 0, 2, 1}, 2, 2, 1, 0},
       BlackLevels{{60, 61, 62, 63, 70, 71}, {1.5f, -2, 0.25f, 3}, {0.5f, 4}, 2, 3}, {3, 2, 30, 8}, false},
      {"6x6 pattern with a far origin and a table", CfaPattern{std::vector<uint8_t>(36, 3), 6, 6, 7, 5},
       BlackLevels{{10, 20}, {}, {2}, 1, 2}, {0, 1, 36, 9}, true},
      {"empty pattern and short level list", CfaPattern{{}, 0, 0, 0, 0}, BlackLevels{{5}, {}, {}, 2, 2}, {1, 0, 36, 10}, false},
      {"per-row blacks and vertical deltas", CfaPattern{{2, 1, 1, 0}, 2, 2, 0, 1},
       BlackLevels{{40, 90, 300}, {}, {0.5f, -3, 7.25f}, 3, 1}, {2, 1, 35, 10}, false},
      {"empty pattern, one level", CfaPattern{{}, 0, 0, 0, 0}, BlackLevels{{5}, {}, {}, 1, 1}, {0, 0, 37, 11}, false},
      {"one-column pattern", CfaPattern{{0, 2}, 1, 2, 0, 0}, BlackLevels{{}, {}, {}, 1, 1}, {0, 0, 37, 11}, false},
      {"black at white on some rows", CfaPattern{{0, 1, 1, 2}, 2, 2, 1, 1},
       BlackLevels{{3999.5f, 10}, {}, {}, 2, 1}, {0, 0, 37, 11}, false},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    RawSensorImage s;
    s.width = 37;
    s.height = 11;
    s.samples.resize(s.width * s.height);
    for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = static_cast<uint16_t>((i * 7919) % 4096);
    for (size_t i = 0; i < c.cfa.colours.size(); ++i) c.cfa.colours[i] = static_cast<uint8_t>((i * 5) % 4);
    s.cfa = c.cfa;
    s.black = c.black;
    s.white = {4000, 4000, 4000};
    s.active_area = s.crop = c.active;
    if (c.linearized) {
      s.linearization.emplace(3000);
      for (size_t i = 0; i < 3000; ++i) (*s.linearization)[i] = static_cast<uint16_t>(i + i / 3);
    }
    const std::array<float, 3> mul{1.75f, 1.0f, 2.5f};
    for (uint64_t y = 0; y < s.height; ++y) {
      for (const uint64_t x0 : {uint64_t{0}, uint64_t{1}, uint64_t{5}}) {
        std::vector<float> row(s.width - x0);
        scale_mosaic_row(s, y, x0, row.size(), mul, row.data());
        for (uint64_t x = 0; x < row.size(); ++x) {
          const uint8_t colour = std::min<uint8_t>(cfa_colour(*s.cfa, x0 + x, y), 2);
          const float want = std::clamp(scale_sample(s, x0 + x, y, 0) * mul[colour], 0.0f, 1.0f);
          ASSERT_EQ(row[x], want) << "x " << x0 + x << " y " << y;
        }
      }
    }
  }
}

TEST(RawOrientation, TurnsAndMirrorsByTheTiffValue) {
  base::UninitVector<uint16_t> px;
  for (uint16_t i = 0; i < 8; ++i) px.insert(px.end(), {i, i, i});  // 4 x 2, pixel value = index
  const auto six = orient_pixels(px, 4, 2, 6);
  EXPECT_EQ(six.width, 2u);
  EXPECT_EQ(six.height, 4u);
  // The first row is the first source column read bottom to top.
  EXPECT_EQ(six.pixels[0], 4);
  EXPECT_EQ(six.pixels[3], 0);
  const auto nine = orient_pixels(px, 4, 2, 9);
  EXPECT_EQ(nine.pixels, px);
  EXPECT_EQ(orient_pixels(px, 4, 2, 3).pixels[0], 7);
}

TEST(RawWhiteBalance, AppliesCustomMultipliersAndRefusesNonPositiveOnes) {
  const RawSensorImage s = flat_cfa(8, 8, 400);
  RawDevelopOptions o;
  o.white_balance.mode = WhiteBalanceChoice::Mode::Custom;
  for (const auto& m : {std::array<double, 3>{2, 1, 1.5}, std::array<double, 3>{4, 2, 3}}) {
    o.white_balance.multipliers = m;
    const auto d = develop_raw_image(s, o);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->white_balance_multipliers[0], 2, 1e-6);
    EXPECT_NEAR(d->white_balance_multipliers[1], 1, 1e-6);
    EXPECT_NEAR(d->white_balance_multipliers[2], 1.5, 1e-6);
  }
  for (const auto& m : {std::array<double, 3>{2, 0, 1}, std::array<double, 3>{20000, 1, 1}}) {
    o.white_balance.multipliers = m;
    const auto d = develop_raw_image(s, o);
    ASSERT_FALSE(d);
    EXPECT_EQ(camera_raw_error_text(d.error()), "malformed camera raw: white-balance multipliers must be positive");
  }
}

TEST(RawDevelop, NotesMissingWhiteBalanceAndCalibrationAndChecksTheCrop) {
  RawSensorImage s = flat_cfa(8, 8, 400);
  RawDevelopOptions shot, automatic;
  automatic.white_balance.mode = WhiteBalanceChoice::Mode::Auto;
  const auto a = develop_raw_image(s, shot), b = develop_raw_image(s, automatic);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->pixels, b->pixels);
  EXPECT_EQ(a->notes, (std::vector<std::string>{
                          "no as-shot white balance in the file; estimated automatically (grey world)",
                          "no colour calibration for this camera; camera colours are treated as sRGB primaries"}));
  EXPECT_EQ(a->cfa_name, "RGGB");
  s.crop = {1, 0, 8, 8};
  EXPECT_EQ(camera_raw_error_text(develop_raw_image(s, shot).error()), "malformed camera raw: crop lies outside the sensor data");
  s.crop = {0, 0, 8, 8};
  s.samples_per_pixel = 2;
  s.samples.resize(128);
  EXPECT_EQ(camera_raw_error_text(develop_raw_image(s, shot).error()), "unsupported camera raw: 2 samples per pixel");
}

TEST(RawDevelop, WhiteOfTheSensorEncodesAsFullScaleWithTheSrgbFallback) {
  // White-balanced (1, 1, 1) with the sRGB fallback matrix at 0 EV is ProPhoto white.
  const RawSensorImage s = flat_cfa(6, 6, 1000);
  RawDevelopOptions o;
  o.white_balance.mode = WhiteBalanceChoice::Mode::Custom;
  const auto d = develop_raw_image(s, o);
  ASSERT_TRUE(d);
  for (const uint16_t v : d->pixels) EXPECT_GE(v, 65534);
}

TEST(Demosaic, KeepsAUniformPlaneUniformWithEveryMethod) {
  for (const uint64_t side : {1u, 5u, 40u}) {
    CfaPlane p = new_cfa_plane(side, side);
    for (uint64_t y = 0; y < side; ++y)
      for (uint64_t x = 0; x < side; ++x) p.row(y + kCfaBorder)[x + kCfaBorder] = 0.5f;
    mirror_cfa_border(p);
    for (const DemosaicMethod m : {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd}) {
      const auto rgb = demosaic(p, m, {0, 1, 1, 2}, srgb_to_xyz_d50());
      for (const float v : rgb) ASSERT_FLOAT_EQ(v, 0.5f) << demosaic_method_name(m) << " " << side;
    }
  }
}

// A plane of w x h samples in 0..1 from a linear congruential sequence, its border mirrored.
CfaPlane noise_plane(uint64_t w, uint64_t h, uint32_t seed) {
  CfaPlane p = new_cfa_plane(w, h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      p.row(y + kCfaBorder)[x + kCfaBorder] = float((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1p-24f;
  mirror_cfa_border(p);
  return p;
}

// Every 2 x 2 block order, odd widths (a row ending on its first colour), rows shorter and longer than
// a vector of sixteen with odd tails, one pixel, and a block with no green in a row: each site keeps
// its sample and takes the mean of its nearest neighbours of each other colour, the same bits as the
// per-pixel formula.
void bilinear_matches_formula(uint64_t w, uint64_t h) {
  const CfaPlane p = noise_plane(w, h, 17);
  const int64_t s = int64_t(p.stride);
  for (const std::array<uint8_t, 4> block :
       {std::array<uint8_t, 4>{0, 1, 1, 2}, {1, 0, 2, 1}, {2, 1, 1, 0}, {1, 2, 0, 1}, {0, 2, 1, 1}}) {
    const auto rgb = demosaic(p, DemosaicMethod::Bilinear, block, srgb_to_xyz_d50());
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const float* q = p.row(y + kCfaBorder) + kCfaBorder + x;
        const uint8_t c = block[(y % 2) * 2 + x % 2], k = block[(y % 2) * 2 + (x + 1) % 2];
        float want[3] = {0, 0, 0};
        if (c == 1) {
          want[1] = q[0];
          want[k] = (q[-1] + q[1]) * 0.5f;
          want[2 - k] = (q[-s] + q[s]) * 0.5f;
        } else {
          want[c] = q[0];
          want[1] = (q[-1] + q[1] + q[-s] + q[s]) * 0.25f;
          want[2 - c] = (q[-s - 1] + q[-s + 1] + q[s - 1] + q[s + 1]) * 0.25f;
        }
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_EQ(rgb[(y * w + x) * 3 + size_t(ch)], want[ch])
              << int(block[0]) << int(block[1]) << int(block[2]) << int(block[3]) << " " << w << "x" << h
              << " at " << x << "," << y << " channel " << ch;
      }
  }
}

TEST(Demosaic, BilinearTakesTheNeighboursOfEverySiteForEveryBlock) {
  for (const auto& [w, h] : {std::pair<uint64_t, uint64_t>{7, 5}, {1, 1}, {16, 3}, {33, 4}, {50, 3}, {99, 2}})
    bilinear_matches_formula(w, h);
}


// Heights of one short band, whole bands and a short last band: every row is handed over once, at its
// place, with the whole image's bits.
TEST(Demosaic, BandsHandOverEveryRowOnceWithTheWholeImagesValues) {
  for (const auto& size : {std::pair<uint64_t, uint64_t>{9, 5}, {37, 64}, {45, 70}}) {
    const uint64_t w = size.first, h = size.second;
    const CfaPlane p = noise_plane(w, h, 29);
    const Mat3 cam{0.43, 0.36, 0.14, 0.22, 0.72, 0.06, 0.01, 0.1, 0.71};
    for (const DemosaicMethod m : {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd}) {
      const auto whole = demosaic(p, m, {1, 0, 2, 1}, cam);
      std::vector<float> banded(w * h * 3, -1.0f);
      std::vector<std::atomic<int>> handed(h);
      demosaic_bands(p, m, {1, 0, 2, 1}, cam, [&](uint64_t y0, uint64_t n, const float* rgb) {
        ASSERT_LE(y0 + n, h);
        std::copy_n(rgb, n * w * 3, banded.begin() + ptrdiff_t(y0 * w * 3));
        for (uint64_t y = y0; y < y0 + n; ++y) ++handed[y];
      });
      for (uint64_t y = 0; y < h; ++y)
        ASSERT_EQ(handed[y].load(), 1) << demosaic_method_name(m) << " row " << y;
      EXPECT_TRUE(std::equal(whole.begin(), whole.end(), banded.begin()))
          << demosaic_method_name(m) << " " << w << "x" << h;
    }
  }
}

// An AHD pixel depends on the plane within five samples of it only. A window of a larger plane, taken
// at an offset that moves its 32-row bands and 256-column tiles onto other pixels, gives the larger
// plane's values at every pixel five or more samples from its edges: a seam that read a stale or
// missing sample would differ on one side.
TEST(Demosaic, AhdPixelsFollowTheirNeighbourhoodWhereverBandsAndTilesStart) {
  const uint64_t W = 620, H = 90, ox = 122, oy = 14, w = 400, h = 60;
  const CfaPlane big = noise_plane(W, H, 29);
  CfaPlane win = new_cfa_plane(w, h);
  for (uint64_t y = 0; y < h; ++y)
    std::copy_n(big.row(y + oy + kCfaBorder) + kCfaBorder + ox, w, win.row(y + kCfaBorder) + kCfaBorder);
  mirror_cfa_border(win);
  const Mat3 cam{0.43, 0.36, 0.14, 0.22, 0.72, 0.06, 0.01, 0.1, 0.71};
  const auto whole = demosaic(big, DemosaicMethod::Ahd, {0, 1, 1, 2}, cam);
  const auto part = demosaic(win, DemosaicMethod::Ahd, {0, 1, 1, 2}, cam);
  for (uint64_t y = 5; y + 5 < h; ++y)
    for (uint64_t x = 5; x + 5 < w; ++x)
      for (uint64_t c = 0; c < 3; ++c)
        ASSERT_EQ(part[(y * w + x) * 3 + c], whole[((y + oy) * W + x + ox) * 3 + c])
            << x << "," << y << " " << c;
}

// Development encodes the demosaiced image as it comes, band by band: the same bytes as scaling the
// mosaic, demosaicing it whole and encoding every row.
TEST(RawDevelop, EncodesTheDemosaicedImageRowForRow) {
  const uint64_t w = 41, h = 75;
  RawSensorImage s = flat_cfa(w, h, 0);
  uint32_t seed = 5;
  for (auto& v : s.samples) v = uint16_t(((seed = seed * 1664525u + 1013904223u) >> 16) % 1001);
  const Mat3 cam = srgb_to_xyz_d50();
  const Mat3 to_out = mat3_mul(xyz_d50_to_prophoto(), cam);
  std::array<float, 9> om;
  for (size_t i = 0; i < 9; ++i) om[i] = float(to_out[i]);
  const std::vector<float> table = build_encode_table();
  CfaPlane p = new_cfa_plane(w, h);
  for (uint64_t y = 0; y < h; ++y)
    scale_mosaic_row(s, y, 0, w, {1, 1, 1}, p.row(y + kCfaBorder) + kCfaBorder);
  mirror_cfa_border(p);
  for (const DemosaicMethod m : {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd}) {
    const auto rgb = demosaic(p, m, {0, 1, 1, 2}, cam);
    std::vector<uint16_t> want(w * h * 3);
    for (uint64_t y = 0; y < h; ++y)
      encode_linear_row(rgb.data() + y * w * 3, w, om, table, want.data() + y * w * 3);
    RawDevelopOptions o;
    o.demosaic = m;
    o.white_balance.mode = WhiteBalanceChoice::Mode::Custom;
    o.white_balance.multipliers = {1, 1, 1};
    const auto d = develop_raw_image(s, o);
    ASSERT_TRUE(d);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), d->pixels.begin(), d->pixels.end()))
        << demosaic_method_name(m);
  }
}

TEST(Demosaic, MirrorsTheBorderWithoutRepeatingTheEdge) {
  CfaPlane p = new_cfa_plane(5, 1);
  for (uint64_t x = 0; x < 5; ++x) p.row(kCfaBorder)[x + kCfaBorder] = float(x);
  mirror_cfa_border(p);
  EXPECT_EQ(p.row(kCfaBorder)[kCfaBorder - 1], 1.0f);
  EXPECT_EQ(p.row(kCfaBorder)[kCfaBorder + 5], 3.0f);
  EXPECT_EQ(p.row(0)[kCfaBorder + 2], 2.0f);
}

TEST(RawDevelop, GivesTheSameBytesOnOneAndSixteenThreads) {
  test::DngSpec spec;
  spec.width = 300;
  spec.height = 70;  // several AHD bands and row chunks
  spec.colour_matrix = true;
  const auto file = test::make_dng(spec, test::gradient_samples(spec.width, spec.height));
  std::vector<base::UninitVector<uint16_t>> out;
  for (const int threads : {1, 16}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, size_t(threads));
    const auto sensor = decode_camera_raw(file, RawLimits{});
    ASSERT_TRUE(sensor);
    for (const DemosaicMethod m : {DemosaicMethod::Bilinear, DemosaicMethod::Mhc, DemosaicMethod::Ahd}) {
      RawDevelopOptions o;
      o.demosaic = m;
      const auto d = develop_raw_image(*sensor, o);
      ASSERT_TRUE(d);
      out.push_back(d->pixels);
    }
  }
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(out[i], out[i + 3]);
}

// Development that may let the sensor's samples go gives the same image and leaves a mosaic's
// samples released (the raw open's memory does not hold them through demosaicing).
TEST(RawDevelop, ReleasingTheSamplesGivesTheSameImage) {
  test::DngSpec spec;
  spec.width = 64;
  spec.height = 40;
  spec.colour_matrix = true;
  const auto file = test::make_dng(spec, test::gradient_samples(spec.width, spec.height));
  auto sensor = decode_camera_raw(file, RawLimits{});
  ASSERT_TRUE(sensor);
  const auto kept = develop_raw_image(*sensor, RawDevelopOptions{});
  ASSERT_TRUE(kept);
  EXPECT_FALSE(sensor->samples.empty());
  const auto released = develop_raw_image(std::move(*sensor), RawDevelopOptions{});
  ASSERT_TRUE(released);
  EXPECT_TRUE(sensor->samples.empty());
  EXPECT_EQ(released->pixels, kept->pixels);
  EXPECT_EQ(released->notes, kept->notes);
}

TEST(RawColour, NormalisesNeutralsAndEstimatesTemperatures) {
  EXPECT_EQ(normalize_neutral({2, 4, 1}), (Vec3{0.5, 1, 0.25}));
  EXPECT_FALSE(normalize_neutral({1, 0.0001, 1}));
  EXPECT_NEAR(mccamy_cct(0.3127, 0.3290), 6504, 5);
  EXPECT_EQ(mccamy_cct(0.6, 0.4), 2000);
  RawSensorImage s;
  ColourCalibration a, b;
  a.temperature = 2856;
  b.temperature = 6504;
  a.colour_matrix = kIdentity3;
  b.colour_matrix = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  s.calibrations = {a, b};
  const auto c = interpolate_calibration(s, 4000);
  ASSERT_TRUE(c);
  const double w = (1 / 4000.0 - 1 / 6504.0) / (1 / 2856.0 - 1 / 6504.0);
  EXPECT_NEAR(c->xyz_to_camera[0], w + 2 * (1 - w), 1e-12);
  EXPECT_EQ(interpolate_calibration(s, 2000)->xyz_to_camera[0], 1);
  EXPECT_EQ(interpolate_calibration(s, 10000)->xyz_to_camera[0], 2);
}

}  // namespace
}  // namespace qv::raw::develop_test
