// Rendering through lens answers: bicubic sampling, the edge modes, colour-mode rules for fringes and
// vignetting, the tile cut and the stored result.
#include "algo/lens_resample.hpp"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace qv::algo::lens_resample_test {
namespace {

using geom::Rect;
using raster::ColorMode;
using raster::SampleType;

using Answer = std::function<LensSample(double, double)>;

// Recovers the callable from the untyped context pointer. The cast holds only because mapping_of
// always puts the address of an Answer there, so a mapping built on this function must not carry
// another type.
LensSample thunk(const void* ctx, double x, double y) { return (*static_cast<const Answer*>(ctx))(x, y); }
// The mapping keeps a pointer to f and no copy, so f must outlive the render. Passing a lambda
// directly would create a temporary Answer that dies at the end of the full expression, which is
// why the tests name theirs.
LensMapping mapping_of(const Answer& f) { return LensMapping{thunk, &f}; }

// Builds a valid answer with all three channels reading the same position, so there is no fringe
// unless a test moves red or blue afterwards. The default gain of 1 leaves the colour as it is.
LensSample at(double x, double y, float gain = 1) {
  LensSample s;
  s.valid = true;
  s.green_x = s.red_x = s.blue_x = x;
  s.green_y = s.red_y = s.blue_y = y;
  s.gain = gain;
  return s;
}

const Answer kIdentity = [](double x, double y) { return at(x, y); };

// A 16 x 16 surface whose every pixel differs (a gradient in each channel), alpha varying when present.
raster::Surface pattern(raster::PixelFormat f) {
  raster::Surface s = raster::new_surface(f);
  const size_t n = raster::samples_per_pixel(f);
  std::vector<float> v(16 * 16 * n);
  // Each value is a whole number of 255ths. Pixel (15, 15) in channel 0, for example, gives 195 +
  // 105 = 300, wrapped to 44, so 44/255.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (size_t c = 0; c < n; ++c)
        v[(y * 16 + x) * n + c] = static_cast<float>((x * 13 + y * 7 + static_cast<int>(c) * 31) % 256) / 255.0f;
  // Overwrites the last channel with alpha cycling through 0.25, 0.4375, 0.625, 0.8125 and 1. It
  // never reaches 0, so colour can still be recovered after premultiplication.
  if (f.alpha)
    for (int p = 0; p < 256; ++p) v[p * n + n - 1] = 0.25f + 0.75f * static_cast<float>(p % 5) / 4.0f;
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and cannot
  // be used in a function that returns a surface.
  EXPECT_TRUE(raster::write_region(s, {0, 0, 16, 16}, v));
  return s;
}

// px holds one value per channel of f, alpha last when the format has it. Pixels outside r keep
// the surface's default.
raster::Surface solid(raster::PixelFormat f, std::vector<float> px, Rect r = {0, 0, 16, 16}) {
  raster::Surface s = raster::new_surface(f);
  EXPECT_TRUE(raster::fill_region(s, r, px));
  return s;
}

// The length follows the format of the surface passed in. A rendered surface can have one channel
// more than its source, since Transparency adds alpha.
std::vector<float> pixel(const raster::Surface& s, int x, int y) {
  std::vector<float> out(raster::samples_per_pixel(s.format));
  raster::sample_pixel(s, x, y, out);
  return out;
}

TEST(LensResample, IdentityReproducesTheSourceExactlyWithoutAlpha) {
  for (raster::PixelFormat f : {raster::PixelFormat{ColorMode::Rgb, SampleType::U8, false},
                                raster::PixelFormat{ColorMode::Cmyk, SampleType::U16, false},
                                raster::PixelFormat{ColorMode::Grayscale, SampleType::U8, false}}) {
    const raster::Surface src = pattern(f);
    // Transparency is left out because it would add an alpha channel to these formats, and the
    // format and raw bytes could then not match the source. The white fill colour passed below
    // must not show in either mode.
    for (LensEdgeMode mode : {LensEdgeMode::EdgeExtension, LensEdgeMode::FillColor}) {
      const raster::Surface out = render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 16, 16}, {mode, {1, 1, 1, 1}},
                                                             mapping_of(kIdentity));
      EXPECT_EQ(out.format, f);
      EXPECT_EQ(*raster::read_region_raw(out, {0, 0, 16, 16}), *raster::read_region_raw(src, {0, 0, 16, 16}))
          << raster::pixel_format_text(f);
    }
  }
  // With alpha the colour goes through premultiplication and back: equal to within a step.
  const raster::PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  const raster::Surface src = pattern(rgba);
  const raster::Surface out =
      render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 16, 16}, {}, mapping_of(kIdentity));
  const auto a = *raster::read_region(src, {0, 0, 16, 16}), b = *raster::read_region(out, {0, 0, 16, 16});
  // One step of an 8-bit sample is 1/255, which is the rounding allowed for multiplying by alpha
  // and dividing it out again.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1.0f / 255) << i;
}

// One destination pixel whose answer the case sets, beside the identity elsewhere.
struct EdgeCase {
  LensEdgeMode mode;
  double x, y;                 // the answer for destination pixel (20, 4)
  // Three values when the output has no alpha and four in Transparency. The test compares this
  // length with the rendered pixel's, so it also checks the output format.
  std::vector<float> expect;   // RGBA
};

TEST(LensResample, EdgeModesDecidePixelsBeyondTheSource) {
  // Opaque red source 16 x 16 without alpha; fill colour blue.
  const raster::PixelFormat rgb{ColorMode::Rgb, SampleType::F32, false};
  const raster::Surface src = solid(rgb, {1, 0, 0});
  // Pixel centres lie at half positions, so 15.5 is the last column's centre and 16.0 is the
  // source's border. There coverage is one half: FillColor mixes 0.5 red with 0.5 blue, while
  // Transparency keeps the colour red and lowers only alpha. At 16.5 coverage is 0, yet the stored
  // colour is still the edge's red.
  const EdgeCase cases[] = {
      {LensEdgeMode::EdgeExtension, 40.5, 4.5, {1, 0, 0}},      // the nearest edge pixel
      {LensEdgeMode::Transparency, 16.5, 4.5, {1, 0, 0, 0}},     // half a pixel out: nothing shows
      {LensEdgeMode::Transparency, 16.0, 4.5, {1, 0, 0, 0.5}},   // on the border: half covered
      {LensEdgeMode::FillColor, 30.5, 4.5, {0, 0, 1}},           // the fill colour
      {LensEdgeMode::FillColor, 16.0, 4.5, {0.5, 0, 0.5}},       // half and half
  };
  for (const EdgeCase& c : cases) {
    // The renderer asks at pixel centres, so column 20 arrives as x = 20.5. The condition ignores
    // y, so the whole column gets the case's answer, and the test reads it at row 4.
    const Answer f = [&](double x, double y) { return x > 20 && x < 21 ? at(c.x, c.y) : at(x, y); };
    const raster::Surface out = render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 32, 16},
                                                           {c.mode, {0, 0, 1, 1}}, mapping_of(f));
    const std::vector<float> got = pixel(out, 20, 4);
    // Fatal, because the loop below indexes c.expect by the rendered pixel's length.
    ASSERT_EQ(got.size(), c.expect.size()) << static_cast<int>(c.mode);
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.expect[k], 1e-6) << static_cast<int>(c.mode) << " " << k;
  }
}

TEST(LensResample, InvalidAnswersTakeTheFillValues) {
  const raster::PixelFormat rgba{ColorMode::Rgb, SampleType::F32, true};
  const raster::Surface src = solid(rgba, {0.5f, 0.5f, 0.5f, 1});
  // Columns 0 to 7 have centres below 8 and get a default answer, which does not have the valid
  // flag that at() sets.
  const Answer rejected = [](double x, double y) { return x < 8 ? LensSample{} : at(x, y); };
  // Here the valid flag is set but the position is NaN, and the result must be the same as for a
  // rejected answer.
  const Answer nan_answer = [](double x, double y) { return x < 8 ? at(NAN, y) : at(x, y); };
  for (const Answer* f : {&rejected, &nan_answer}) {
    const raster::Surface ext =
        render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 16, 16}, {LensEdgeMode::EdgeExtension, {}}, mapping_of(*f));
    // The source is opaque grey, so zeros in all four channels show that an invalid answer does
    // not fall back to extending the edge.
    EXPECT_EQ(pixel(ext, 2, 2), (std::vector<float>{0, 0, 0, 0}));
    const raster::Surface fill = render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 16, 16},
                                                            {LensEdgeMode::FillColor, {1, 1, 1, 1}}, mapping_of(*f));
    EXPECT_EQ(pixel(fill, 2, 2), (std::vector<float>{1, 1, 1, 1}));
    // Column 12 has a valid answer and must keep the source colour exactly, with no fill mixed in
    // from the invalid half.
    EXPECT_EQ(pixel(fill, 12, 2), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
  }
}

struct GainCase {
  ColorMode mode;
  std::vector<float> in, out;
  float gain;
};

TEST(LensResample, VignetteFollowsTheColourMode) {
  // Gain scales light. CMYK holds ink, so 0.2 becomes 1 - (1 - 0.2) * 0.5 = 0.6, darker by gaining
  // ink. RGB goes from 0.8 to 0.4 in every channel. Lab scales only its first channel, because
  // scaling the other two would shift the hue away from neutral 0.5.
  const GainCase cases[] = {
      {ColorMode::Cmyk, {0.2f, 0.2f, 0.2f, 0.2f}, {0.6f, 0.6f, 0.6f, 0.6f}, 0.5f},
      {ColorMode::Rgb, {0.8f, 0.8f, 0.8f}, {0.4f, 0.4f, 0.4f}, 0.5f},
      {ColorMode::Lab, {0.8f, 0.5f, 0.5f}, {0.4f, 0.5f, 0.5f}, 0.5f},
      {ColorMode::Grayscale, {0.8f}, {1.2f}, 1.5f},  // float samples are not clamped
  };
  for (const GainCase& c : cases) {
    const raster::PixelFormat f{c.mode, SampleType::F32, false};
    const raster::Surface src = solid(f, c.in);
    const float g = c.gain;
    const Answer vignette = [g](double x, double y) { return at(x, y, g); };
    const raster::Surface out = render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 16, 16},
                                                           {LensEdgeMode::EdgeExtension, {}}, mapping_of(vignette));
    const std::vector<float> got = pixel(out, 5, 5);
    for (size_t k = 0; k < c.out.size(); ++k) EXPECT_NEAR(got[k], c.out[k], 1e-6) << static_cast<int>(c.mode) << " " << k;
  }
  // Integer samples clamp a brightening gain.
  const raster::Surface u8 = solid({ColorMode::Grayscale, SampleType::U8, false}, {0.8f});
  // 0.8 is stored as 204/255, and 0.8 * 1.5 = 1.2 lies beyond what 8 bits can hold, so the result
  // must stop at 1.
  const Answer bright = [](double x, double y) { return at(x, y, 1.5f); };
  EXPECT_EQ(pixel(render_lens_mapped_surface(u8, {0, 0, 16, 16}, {0, 0, 16, 16}, {LensEdgeMode::EdgeExtension, {}},
                                             mapping_of(bright)),
                  3, 3)[0],
            1.0f);
}

TEST(LensResample, FringePositionsDriveRedAndBlueOnlyInRgb) {
  // Left half 0, right half 1 in every channel; red reads 4 px to the right, blue 4 px to the left.
  const Answer fringe = [](double x, double y) {
    // at() sets all three positions first, so green stays at x and only red and blue are moved.
    // The shifts are whole pixels, so each read lands on a pixel centre and the results can be
    // compared exactly.
    LensSample s = at(x, y);
    s.red_x = x + 4;
    s.blue_x = x - 4;
    return s;
  };
  // Fills only columns 8 to 15. The left half relies on the default pixel of a new surface being 0
  // in these formats without alpha.
  auto halves = [](raster::PixelFormat f) {
    raster::Surface s = raster::new_surface(f);
    std::vector<float> one(raster::samples_per_pixel(f), 1.0f);
    EXPECT_TRUE(raster::fill_region(s, {8, 0, 16, 16}, one));
    return s;
  };
  const raster::Surface rgb = halves({ColorMode::Rgb, SampleType::F32, false});
  const raster::Surface out =
      render_lens_mapped_surface(rgb, {0, 0, 16, 16}, {0, 0, 16, 16}, {LensEdgeMode::EdgeExtension, {}}, mapping_of(fringe));
  EXPECT_EQ(pixel(out, 6, 8), (std::vector<float>{1, 0, 0}));  // red from x 10
  EXPECT_EQ(pixel(out, 9, 8), (std::vector<float>{1, 1, 0}));  // blue from x 5
  const raster::Surface grey = halves({ColorMode::Grayscale, SampleType::F32, false});
  const raster::Surface g_out =
      render_lens_mapped_surface(grey, {0, 0, 16, 16}, {0, 0, 16, 16}, {LensEdgeMode::EdgeExtension, {}}, mapping_of(fringe));
  // Pixel 6 has its centre at 6.5, in the dark half. Had the grey channel followed the red
  // position, it would have read 10.5 and given 1.
  EXPECT_EQ(pixel(g_out, 6, 8)[0], 0.0f);
  const raster::Surface cmyk = halves({ColorMode::Cmyk, SampleType::F32, false});
  // The same check for CMYK: a first channel treated as red would read 1 here.
  EXPECT_EQ(pixel(render_lens_mapped_surface(cmyk, {0, 0, 16, 16}, {0, 0, 16, 16}, {LensEdgeMode::EdgeExtension, {}},
                                             mapping_of(fringe)),
                  6, 8),
            (std::vector<float>{0, 0, 0, 0}));
}

TEST(LensResample, TransparentSourcePixelsGiveZeroColour) {
  const raster::PixelFormat rgba{ColorMode::Rgb, SampleType::F32, true};
  raster::Surface src = solid(rgba, {0.7f, 0.7f, 0.7f, 1});
  // Makes the top half fully transparent but leaves a bright 0.9 in its colour channels, so the
  // test can tell whether hidden colour survives the render.
  ASSERT_TRUE(raster::fill_region(src, {0, 0, 16, 8}, std::array<float, 4>{0.9f, 0.9f, 0.9f, 0}));
  const raster::Surface out = render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 16, 16},
                                                         {LensEdgeMode::Transparency, {}}, mapping_of(kIdentity));
  // Premultiplying turns 0.9 * 0 into 0, and with zero alpha there is nothing to divide back out,
  // so colour is stored as 0 too.
  EXPECT_EQ(pixel(out, 4, 2), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(out, 4, 13), (std::vector<float>{0.7f, 0.7f, 0.7f, 1}));
}

TEST(LensResample, SurfaceFormatTilesAndStoredArea) {
  const raster::PixelFormat rgb{ColorMode::Rgb, SampleType::U8, false};
  const raster::Surface src = solid(rgb, {1, 1, 1});
  // An empty destination and, on the next line, an empty source each give a surface with no tiles.
  EXPECT_TRUE(render_lens_mapped_surface(src, {0, 0, 16, 16}, {}, {}, mapping_of(kIdentity)).tiles.empty());
  EXPECT_TRUE(render_lens_mapped_surface(src, {}, {0, 0, 16, 16}, {}, mapping_of(kIdentity)).tiles.empty());
  // Default edge settings mean Transparency, which adds alpha to an RGB source. EdgeExtension
  // below keeps the source's format.
  EXPECT_TRUE(render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 16, 16}, {}, mapping_of(kIdentity)).format.alpha);
  EXPECT_FALSE(render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 16, 16}, {LensEdgeMode::EdgeExtension, {}},
                                          mapping_of(kIdentity))
                   .format.alpha);

  // Tiles are at most 128 pixels a side and listed row by row. Width 300 splits into 128, 128 and
  // 44 and height 130 into 128 and 2, so there are six: index 2 ends the first row and index 5 is
  // the 44 x 2 corner.
  const std::vector<Rect> tiles = lens_tiles({0, 0, 300, 130});
  ASSERT_EQ(tiles.size(), 6u);
  EXPECT_EQ(tiles[2], (Rect{256, 0, 300, 128}));
  EXPECT_EQ(tiles[5], (Rect{256, 128, 300, 130}));

  // Only the source's 16 x 16 corner is covered in Transparency: the other three surface tiles of a
  // 600 x 300 output are all default pixel and are not stored.
  const raster::Surface out = render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 600, 300}, {}, mapping_of(kIdentity));
  ASSERT_EQ(out.tiles.size(), 1u);
  EXPECT_TRUE(out.tiles.contains({0, 0}));
}

TEST(LensResample, EdgeExtensionRepeatsTheEdgeInTilesWhollyBeyondTheSource) {
  // Every position lies 100 px right of the source: each tile's read would be empty without clamping.
  const raster::PixelFormat rgb{ColorMode::Rgb, SampleType::U8, false};
  raster::Surface src = solid(rgb, {0.2f, 0.4f, 0.6f});
  const Answer far = [](double x, double y) { return at(116 + x, y); };
  const raster::Surface out = render_lens_mapped_surface(src, {0, 0, 16, 16}, {0, 0, 256, 16},
                                                         {LensEdgeMode::EdgeExtension, {}}, mapping_of(far));
  // The columns fall on both sides of the tile cut at 128, so both tiles of the 256-pixel output
  // are checked.
  for (int x : {0, 130, 255}) {
    const std::vector<float> got = pixel(out, x, 8);
    EXPECT_NEAR(got[0], 0.2f, 1e-6) << x;
    EXPECT_NEAR(got[2], 0.6f, 1e-6) << x;
  }
}

TEST(LensResample, BytesDoNotDependOnTheThreadCount) {
  const raster::PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  raster::Surface src = raster::new_surface(rgba);
  std::vector<float> v(700 * 500 * 4);
  // Multiplying the index by a large odd constant scatters the values, which run from 0 to 1 in
  // steps of 1/999. Alpha varies as well, so premultiplication is exercised.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 2654435761u) % 1000) / 999.0f;
  ASSERT_TRUE(raster::write_region(src, {0, 0, 700, 500}, v));
  LensSettings settings;
  settings.distortion = 40;
  settings.red_cyan = 50;
  settings.angle = 3;
  const LensCorrection lens = build_lens_correction(settings, {0, 0, 700, 500});
  // Renders the same input each time it is called. The destination starts at (3, 5), away from the
  // source's corner, and the settings combine distortion, fringe and rotation, so the channels
  // read different, fractional positions.
  auto render = [&] {
    return render_lens_mapped_surface(src, {0, 0, 700, 500}, {3, 5, 700, 500}, {LensEdgeMode::FillColor, {1, 0, 0, 1}},
                                      lens_model_mapping(lens));
  };
  const raster::Surface many = render();
  raster::Surface one;
  {
    // The limit holds only while this object lives, hence the inner block. The surface is declared
    // outside it so that it survives for the comparison.
    tbb::global_control serial(tbb::global_control::max_allowed_parallelism, 1);
    one = render();
  }
  // Compares stored bytes, so a difference of a single step in one sample fails.
  EXPECT_EQ(*raster::read_region_raw(many, {3, 5, 700, 500}), *raster::read_region_raw(one, {3, 5, 700, 500}));
}

TEST(LensResample, BicubicSampleClampsPositionsAndTaps) {
  // A 4 x 1 row 0, 1, 2, 3 read over its full width.
  const std::vector<float> row{0, 1, 2, 3};
  const LensSampleWindow w{{0, 0, 4, 1}, {0, 0, 4, 1}, row.data(), 4, 1};
  // 1.5 is the centre of pixel 1, so only that sample counts.
  EXPECT_FLOAT_EQ(sample_channel_bicubic(w, 0, 1.5, 0.5), 1.0f);
  // 2.0 lies midway between the centres of pixels 1 and 2. Symmetric weights over 0, 1, 2, 3 give
  // their mean, 1.5.
  EXPECT_FLOAT_EQ(sample_channel_bicubic(w, 0, 2.0, 0.5), 1.5f);  // linear data stays linear
  EXPECT_FLOAT_EQ(sample_channel_bicubic(w, 0, -50, 0.5), 0.0f);
  // A position this large does not fit an integer type, so it has to be clamped before it becomes
  // a pixel index. It reads the last pixel.
  EXPECT_FLOAT_EQ(sample_channel_bicubic(w, 0, 1e300, 0.5), 3.0f);
  // NaN compares false with every bound, so an ordinary clamp can let it through. Here it must
  // resolve to the first pixel.
  EXPECT_FLOAT_EQ(sample_channel_bicubic(w, 0, NAN, NAN), 0.0f);
}

}  // namespace
}  // namespace qv::algo::lens_resample_test
