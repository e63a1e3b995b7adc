// The retouching brushes' shared pieces: cropping a working copy, the commit through selection and
// opacity, the smudge dab and the stamp of a prepared source through a stroke's coverage.
#include "paint/retouch.hpp"

#include <gtest/gtest.h>

#include "paint/dab_mask.hpp"

namespace qv::paint::retouch_test {
namespace {

constexpr raster::PixelFormat kRgba8{raster::ColorMode::Rgb, raster::SampleType::U8, true};
constexpr raster::PixelFormat kRgbaF{raster::ColorMode::Rgb, raster::SampleType::F32, true};
constexpr raster::PixelFormat kGray8{raster::ColorMode::Grayscale, raster::SampleType::U8, false};

// Pixels outside `r` read back as zeros, which the tests use as transparent canvas or, in a
// selection, as unselected.
raster::Surface filled(raster::PixelFormat f, const geom::Rect& r, std::vector<float> px) {
  raster::Surface s = raster::new_surface(f);
  EXPECT_TRUE(raster::fill_region(s, r, px));
  return s;
}

std::vector<float> pixel(const raster::Surface& s, int32_t x, int32_t y) {
  // The length follows the format, so a CMYK pixel with alpha is compared on all five samples.
  std::vector<float> v(raster::samples_per_pixel(s.format));
  raster::sample_pixel(s, x, y, v);
  return v;
}

// The length of `px` sets the channel count, and pixels are stored interleaved. An empty rectangle
// gives no samples.
PixelRegion solid_region(const geom::Rect& r, std::vector<float> px) {
  PixelRegion out{{}, r, static_cast<uint32_t>(px.size())};
  for (uint64_t i = 0; i < r.area(); ++i) out.samples.insert(out.samples.end(), px.begin(), px.end());
  return out;
}

TEST(RetouchRegion, CropKeepsTheOverlapOnly) {
  PixelRegion r{{}, {0, 0, 4, 3}, 1};
  // The sample at (x, y) is y * 4 + x. The crop keeps columns 2 and 3 of rows 1 and 2, which are
  // 6, 7, 10 and 11.
  for (int i = 0; i < 12; ++i) r.samples.push_back(float(i));
  const PixelRegion c = crop_region(r, {2, 1, 10, 10});
  EXPECT_EQ(c.rect, (geom::Rect{2, 1, 4, 3}));
  EXPECT_EQ(c.samples, (std::vector<float>{6, 7, 10, 11}));
  const PixelRegion none = crop_region(r, {5, 5, 9, 9});
  // Without overlap the result is the default rectangle, not the inverted {5, 5, 4, 3} that plain
  // clipping would produce.
  EXPECT_EQ(none.rect, geom::Rect{});
  EXPECT_TRUE(none.samples.empty());
}

TEST(RetouchCommit, SelectionOpacityAndLockDecideTheMix) {
  const geom::Rect r{0, 0, 2, 1};
  raster::Surface sel = filled(kGray8, {0, 0, 1, 1}, {1.0f});  // only the left pixel selected
  struct Case {
    const char* name;
    std::vector<float> before, after;
    const raster::Surface* selection;
    float opacity;
    bool lock;
    std::vector<float> left, right;
  };
  const Case cases[] = {
      {"opacity 0 changes nothing",
       {0, 0, 1, 1},
       {1, 0, 0, 1},
       nullptr,
       0,
       false,
       {0, 0, 1, 1},
       {0, 0, 1, 1}},
      {"outside the selection stays", {0, 0, 1, 1}, {1, 0, 0, 1}, &sel, 1, false, {1, 0, 0, 1}, {0, 0, 1, 1}},
      // A transparent edit at full weight: alpha 0 and the plain mix, which is the edited colour.
      {"transparent edit", {0, 0, 1, 1}, {1, 0, 0, 0}, nullptr, 1, false, {1, 0, 0, 0}, {1, 0, 0, 0}},
      {"the lock keeps alpha", {0, 0, 1, 1}, {1, 0, 0, 0}, nullptr, 1, true, {1, 0, 0, 1}, {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    raster::Surface s = filled(kRgbaF, r, c.before);
    // `before` repeats what the surface holds, so a weight of 0 leaves each pixel at its starting
    // value. The weight is the opacity, reduced by the selection where one is given.
    commit_region(s, solid_region(r, c.before), solid_region(r, c.after), c.selection, c.opacity, c.lock);
    EXPECT_EQ(pixel(s, 0, 0), c.left) << c.name;
    EXPECT_EQ(pixel(s, 1, 0), c.right) << c.name;
  }
  // Half opacity, premultiplied: half red at alpha 1 over opaque blue.
  raster::Surface s = filled(kRgbaF, r, {0, 0, 1, 1});
  commit_region(s, solid_region(r, {0, 0, 1, 1}), solid_region(r, {1, 0, 0, 1}), nullptr, 0.5f, false);
  // Alpha is 0.5 x 1 + 0.5 x 1 = 1. Red and blue each contribute 0.5 x 1, and dividing by that
  // alpha leaves them at 0.5.
  EXPECT_EQ(pixel(s, 0, 0), (std::vector<float>{0.5f, 0, 0.5f, 1}));
}

// A stroke's dabs along a row, each with its own mask.
struct DabRun {
  PreparedBrush brush;
  std::vector<Dab> dabs;
};
// The brush and the dabs come from the same settings, so a mask rendered later fits the dabs'
// radius.
DabRun dabs_along(float size, std::vector<StrokePoint> pts) {
  BrushSettings b;
  b.size = size;
  b.hardness = 1;
  b.spacing = 0.25f;
  return {prepare_brush_tip(b), compute_stroke_dabs(pts, b)};
}

TEST(RetouchSmudge, StrengthDecidesWhatIsCarried) {
  const geom::Rect r{0, 0, 40, 10};
  PixelRegion base{{}, r, 4};
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const float v = x < 10 ? 1.0f : 0.0f;  // a white band on the left, black elsewhere
      base.samples.insert(base.samples.end(), {v, v, v, 1});
    }
  // The stroke follows row 5 from the white band into the black. Its radius is 3, so row 0 is
  // never reached.
  const DabRun run = dabs_along(6, {{5.5, 5.5}, {30.5, 5.5}});
  ASSERT_GT(run.dabs.size(), 4u);
  auto smudge = [&](float strength, std::optional<std::vector<float>> finger) {
    // Every call starts from a fresh copy and a new state, so nothing carried in one run shows up
    // in the next.
    PixelRegion work = base;
    // Alpha is announced separately from the 3 colour channels, together matching the region's 4
    // samples. The finger colour therefore has three values.
    SmudgeState st = new_smudge_state(true, 3, 6, strength, std::move(finger));
    std::vector<float> mask;
    // Order matters, since each dab works on pixels the previous ones changed and on the paint
    // held in `st`. The mask must be rendered for the same dab and rectangle that are passed on.
    for (const Dab& d : run.dabs) {
      const geom::Rect dr = dab_rect(d);
      render_dab_mask(run.brush, d, dr, mask);
      smudge_dab(st, work, d, dr, mask);
    }
    return work;
  };
  // Strength 0 changes nothing.
  EXPECT_EQ(smudge(0, std::nullopt).samples, base.samples);
  // Strength 1 with a finger colour paints it all along the stroke.
  const PixelRegion red = smudge(1, std::vector<float>{1, 0, 0});
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(red.px(25, 5)[c], c == 0 || c == 3 ? 1.0f : 0.0f, 1e-5f) << c;
  EXPECT_EQ(std::vector<float>(red.px(25, 0), red.px(25, 0) + 4), (std::vector<float>{0, 0, 0, 1}));
  // The white picked up on the left is dragged into the black.
  const PixelRegion dragged = smudge(0.8f, std::nullopt);
  // A tip centred at x = 15 reaches back only to about x = 12, short of the white that ends at x =
  // 10. The light there must have been carried through several dabs.
  EXPECT_GT(dragged.px(15, 5)[0], 0.2f);
  EXPECT_EQ(dragged.px(15, 0)[0], 0.0f);  // outside the tip
}

TEST(RetouchSmudge, TheFirstDabOfTheCanvasOnItselfChangesNothing) {
  const geom::Rect r{0, 0, 12, 12};
  PixelRegion work{{}, r, 1};
  // The period 7 does not divide the row length 12, so values differ between neighbours both
  // across and down. A pick-up shifted by one pixel would show.
  for (int i = 0; i < 144; ++i) work.samples.push_back(float(i % 7) / 7.0f);
  const PixelRegion before = work;
  const DabRun run = dabs_along(8, {{6, 6}});
  ASSERT_EQ(run.dabs.size(), 1u);
  SmudgeState st = new_smudge_state(false, 1, 8, 0.7f);
  std::vector<float> mask;
  const geom::Rect dr = dab_rect(run.dabs[0]);
  render_dab_mask(run.brush, run.dabs[0], dr, mask);
  // The first dab picks up the pixels beneath it and lays them back in place: 0.3v + 0.7v = v,
  // apart from rounding, which the tolerance of 1e-6 absorbs.
  smudge_dab(st, work, run.dabs[0], dr, mask);
  for (size_t i = 0; i < work.samples.size(); ++i)
    EXPECT_NEAR(work.samples[i], before.samples[i], 1e-6f) << i;
}

TEST(RetouchStamp, NormalAndBlendModesWithTheLock) {
  const geom::Rect r{0, 0, 2, 1};
  // Left pixel transparent, right one opaque grey.
  raster::Surface s = filled(kRgbaF, {1, 0, 2, 1}, {0.5f, 0.5f, 0.5f, 1});
  const PixelRegion src = solid_region(r, {1, 0, 0, 1});
  const std::vector<float> mask{1, 1};
  raster::Surface locked = s;
  // The stamped rectangle is returned whole, even though the lock leaves its left pixel untouched.
  EXPECT_EQ(stamp_region(locked, r, mask, 1, nullptr, true, src, color::BlendMode::Normal), r);
  // Under the lock a transparent pixel also keeps its colour samples at 0; it does not turn into
  // red at alpha 0.
  EXPECT_EQ(pixel(locked, 0, 0), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(locked, 1, 0), (std::vector<float>{1, 0, 0, 1}));
  raster::Surface multiply = s;
  stamp_region(multiply, r, mask, 1, nullptr, true, src, color::BlendMode::Multiply);
  EXPECT_EQ(pixel(multiply, 0, 0), (std::vector<float>{0, 0, 0, 0}));
  // Multiply gives 0.5 x 1 = 0.5 in red and 0.5 x 0 = 0 in green and blue.
  EXPECT_EQ(pixel(multiply, 1, 0), (std::vector<float>{0.5f, 0, 0, 1}));
  raster::Surface open = s;
  stamp_region(open, r, std::vector<float>{0.5f, 0}, 1, nullptr, false, src, color::BlendMode::Normal);
  // Half coverage over nothing gives alpha 0.5 but full red: the empty backdrop has no weight, so
  // it must not darken the colour to 0.5.
  EXPECT_EQ(pixel(open, 0, 0), (std::vector<float>{1, 0, 0, 0.5f}));
  EXPECT_EQ(pixel(open, 1, 0), (std::vector<float>{0.5f, 0.5f, 0.5f, 1}));
  // An empty rectangle with an empty mask and source is accepted and reports that nothing changed.
  EXPECT_EQ(stamp_region(open, {}, {}, 1, nullptr, false, PixelRegion{{}, {}, 4}, color::BlendMode::Normal),
            geom::Rect{});
}

TEST(RetouchStamp, ATransparentSourceInABlendModeKeepsStoredSamples) {
  // CMYK samples do not survive a trip through display RGBA (the black is generated afresh); where
  // nothing of the source lands they must stay as stored.
  constexpr raster::PixelFormat kCmyk8{raster::ColorMode::Cmyk, raster::SampleType::U8, true};
  const geom::Rect r{0, 0, 1, 1};
  raster::Surface s = filled(kCmyk8, r, {0.3f, 0.2f, 0.1f, 0.4f, 1});
  // Read back after storing, because 0.3 x 255 = 76.5 falls between two 8-bit levels and the
  // literal would not compare equal.
  const std::vector<float> before = pixel(s, 0, 0);
  // The mask is 1 but the source alpha is 0, so the combined coverage is 0 and the pixel has to be
  // left alone, not converted and written back.
  stamp_region(s, r, std::vector<float>{1}, 1, nullptr, false, solid_region(r, {0.9f, 0.5f, 0.5f, 0.1f, 0}),
               color::BlendMode::Screen);
  EXPECT_EQ(pixel(s, 0, 0), before);
}

TEST(RetouchStamp, UnreachedPixelsKeepTheirBytes) {
  const geom::Rect r{0, 0, 3, 1};
  raster::Surface s = filled(kRgba8, r, {0.2f, 0.4f, 0.6f, 0.8f});
  // Only column 1 is selected, while the mask covers all three columns.
  raster::Surface sel = filled(kGray8, {1, 0, 2, 1}, {1.0f});
  stamp_region(s, r, std::vector<float>{1, 1, 1}, 1, &sel, false, solid_region(r, {1, 1, 1, 1}),
               color::BlendMode::Normal);
  // The expected value comes from an identical fill, so both sides carry the same 8-bit rounding.
  EXPECT_EQ(pixel(s, 0, 0), pixel(filled(kRgba8, r, {0.2f, 0.4f, 0.6f, 0.8f}), 0, 0));
  EXPECT_EQ(pixel(s, 1, 0), (std::vector<float>{1, 1, 1, 1}));
}

}  // namespace
}  // namespace qv::paint::retouch_test
