// The brush tip mask, the preview keys and the cached tip and stroke pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "ui/tools/brush_previews.hpp"

namespace qv::ui::brush_previews_test {
namespace {

std::shared_ptr<const paint::GrayTile> tile(uint32_t w, uint32_t h, uint16_t fill) {
  return std::make_shared<const paint::GrayTile>(paint::GrayTile{w, h, std::vector<uint16_t>(size_t{w} * h, fill)});
}
// A tile brighter to the right and bottom, so mirroring shows.
std::shared_ptr<const paint::GrayTile> ramp(uint32_t w, uint32_t h) {
  paint::GrayTile t{w, h, std::vector<uint16_t>(size_t{w} * h)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) t.data[size_t{y} * w + x] = static_cast<uint16_t>((x * 40000u) / w + (y * 20000u) / h);
  return std::make_shared<const paint::GrayTile>(std::move(t));
}

float at(const TipMask& m, uint32_t x, uint32_t y) { return m.values[size_t{y} * m.side + x]; }

struct MaskCase {
  const char* what;
  paint::TipShape tip;
  float hardness, angle, roundness;
  bool mirror_x, mirror_y;
  uint32_t size;
};

// The fast mask is the plain one, pixel for pixel, over round and sampled tips of every shape; every
// value lies in [0, 1].
TEST(TipMask, TheFastMaskEqualsThePlainOneEverywhere) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<MaskCase> cases = {
      {"hard round", {}, 1, 0, 1, false, false, 64},
      {"soft round", {}, 0, 0, 1, false, false, 63},
      {"tilted ellipse", {}, 0.4f, 33, 0.3f, false, false, 101},
      {"needle", {}, 0.7f, -120, 0.01f, true, false, 200},
      {"tiny", {}, 0.5f, 10, 0.5f, false, false, 1},
      {"three", {}, 0.5f, 10, 0.5f, false, false, 3},
      {"clamped numbers", {}, nan, INFINITY, -3, false, false, 40},
      {"sampled", {ramp(30, 20)}, 1, 25, 0.8f, false, true, 48},
      {"large sampled", {ramp(2000, 1500)}, 1, 0, 1, true, true, 512},
      {"sampled, count wrong", {std::make_shared<const paint::GrayTile>(paint::GrayTile{4, 4, {1, 2, 3}})}, 1, 0, 1,
       false, false, 16},
      {"sampled, empty", {std::make_shared<const paint::GrayTile>(paint::GrayTile{0, 5, {}})}, 1, 0, 1, false, false, 16},
      {"sampled, tiny", {ramp(8, 8)}, 1, 0, 1, false, false, 2},
  };
  for (const MaskCase& c : cases) {
    const TipMask fast = render_tip_mask(c.tip, c.hardness, c.angle, c.roundness, c.mirror_x, c.mirror_y, c.size);
    const TipMask plain =
        render_tip_mask_reference(c.tip, c.hardness, c.angle, c.roundness, c.mirror_x, c.mirror_y, c.size);
    ASSERT_EQ(fast.side, plain.side) << c.what;
    ASSERT_EQ(fast.values.size(), size_t{fast.side} * fast.side) << c.what;
    EXPECT_EQ(fast.values, plain.values) << c.what;
    for (float v : fast.values) ASSERT_TRUE(v >= 0 && v <= 1) << c.what;
  }
  // The invalid sampled tips give an empty mask.
  const TipMask wrong = render_tip_mask(cases[9].tip, 1, 0, 1, false, false, 16);
  EXPECT_TRUE(std::all_of(wrong.values.begin(), wrong.values.end(), [](float v) { return v == 0; }));
}

TEST(TipMask, SidesHardnessRoundnessAngleAndMirroring) {
  for (auto [size, side] : {std::pair{0u, 2u}, {1u, 2u}, {2u, 2u}, {3u, 3u}, {512u, 512u}, {2000u, 512u}})
    EXPECT_EQ(render_tip_mask({}, 1, 0, 1, false, false, size).side, side) << size;

  // Hardness 1: solid inside, a soft rim a pixel wide (it may straddle two), clear in the corners.
  const TipMask hard = render_tip_mask({}, 1, 0, 1, false, false, 40);
  EXPECT_EQ(at(hard, 20, 20), 1);
  EXPECT_EQ(at(hard, 20, 3), 1);
  EXPECT_EQ(at(hard, 0, 0), 0);
  size_t soft_on_the_row = 0;
  for (uint32_t x = 0; x < 40; ++x) soft_on_the_row += at(hard, x, 20) > 0 && at(hard, x, 20) < 1;
  EXPECT_LE(soft_on_the_row, 4u) << "at most two a side";
  // Hardness 0: falls off smoothly from the middle outwards.
  const TipMask soft = render_tip_mask({}, 0, 0, 1, false, false, 40);
  EXPECT_GT(at(soft, 20, 20), 0.9f);
  for (uint32_t x = 21; x < 39; ++x) EXPECT_LE(at(soft, x, 20), at(soft, x - 1, 20)) << x;
  EXPECT_GT(at(soft, 28, 20), 0.1f);
  EXPECT_LT(at(soft, 28, 20), 0.9f);

  // Roundness below 0.01 is 0.01, above 1 is 1.
  EXPECT_EQ(render_tip_mask({}, 0.5f, 20, 0, false, false, 40).values,
            render_tip_mask({}, 0.5f, 20, 0.01f, false, false, 40).values);
  EXPECT_EQ(render_tip_mask({}, 0.5f, 20, 7, false, false, 40).values,
            render_tip_mask({}, 0.5f, 20, 1, false, false, 40).values);
  // Angle 90, roundness 0.5: the long axis is vertical.
  const TipMask upright = render_tip_mask({}, 1, 90, 0.5f, false, false, 40);
  EXPECT_GT(at(upright, 20, 3), 0.5f);
  EXPECT_EQ(at(upright, 3, 20), 0);

  // Mirroring leaves the round tip as it is and flips a sampled one.
  EXPECT_EQ(render_tip_mask({}, 0.3f, 30, 0.4f, true, true, 40).values,
            render_tip_mask({}, 0.3f, 30, 0.4f, false, false, 40).values);
  const paint::TipShape sampled{ramp(40, 40)};
  const TipMask plain = render_tip_mask(sampled, 1, 0, 1, false, false, 40);
  const TipMask flipped = render_tip_mask(sampled, 1, 0, 1, true, false, 40);
  EXPECT_NE(plain.values, flipped.values);
  for (uint32_t y = 0; y < 40; y += 7)
    for (uint32_t x = 0; x < 40; x += 3) EXPECT_NEAR(at(flipped, x, y), at(plain, 39 - x, y), 1e-5f) << x << "," << y;
}

// Keys change with what a picture shows and with nothing else.
TEST(BrushPreviewKeys, KeysFollowWhatThePictureShows) {
  const uint64_t round = tip_preview_hash({}, 1, 0, 1, false, false);
  EXPECT_NE(tip_preview_hash({}, 0.5f, 0, 1, false, false), round);
  EXPECT_NE(tip_preview_hash({}, 1, 1, 1, false, false), round);
  EXPECT_NE(tip_preview_hash({}, 1, 0, 0.5f, false, false), round);
  EXPECT_NE(tip_preview_hash({}, 1, 0, 1, true, false), round);
  EXPECT_NE(tip_preview_hash({tile(4, 4, 0)}, 1, 0, 1, false, false), round);
  EXPECT_NE(hash_tip_bitmap(*tile(4, 4, 0)), hash_tip_bitmap(*tile(2, 8, 0)));

  // A large bitmap is keyed by every ⌊count / 4096⌋-th sample: 100 × 100 by every second one.
  paint::GrayTile big = *tile(100, 100, 5);
  const uint64_t key = hash_tip_bitmap(big);
  big.data[1] = 6;
  EXPECT_EQ(hash_tip_bitmap(big), key);
  big.data[2] = 6;
  EXPECT_NE(hash_tip_bitmap(big), key);

  paint::BrushSettings s;
  const uint64_t stroke = brush_preview_hash(s);
  paint::BrushSettings same = s;
  same.color = {1, 0, 0, 1};
  same.background = {0, 1, 0, 1};
  same.mixer.wet = 0.75f;
  same.locks.texture = true;
  EXPECT_EQ(brush_preview_hash(same), stroke) << "colours, mixer and locks do not change a stroke";
  for (auto change : std::vector<void (*)(paint::BrushSettings&)>{
           [](paint::BrushSettings& b) { b.spacing_enabled = !b.spacing_enabled; },
           [](paint::BrushSettings& b) { b.size += 1; },
           [](paint::BrushSettings& b) { b.seed = 9; },
           [](paint::BrushSettings& b) { b.scattering.count = 3; },
           [](paint::BrushSettings& b) { b.tip.sampled = tile(3, 3, 1); },
           [](paint::BrushSettings& b) { b.dual_brush.tip.sampled = tile(3, 3, 1); },
           [](paint::BrushSettings& b) { b.dual_brush.spacing = 0.7f; },
           [](paint::BrushSettings& b) { b.texture.contrast = 0.5f; },
           [](paint::BrushSettings& b) { b.texture.pattern.tile = tile(3, 3, 1); },
           [](paint::BrushSettings& b) { b.texture.pattern.procedural.style = "dots"; },
       }) {
    paint::BrushSettings other = s;
    change(other);
    EXPECT_NE(brush_preview_hash(other), stroke);
  }
}

// A picture is rendered when first asked for or when its key changes under its name, never in a
// steady frame; two presets of one name share a texture name and repaint it in turn.
TEST(BrushPreviewCache, RendersOnlyWhenTheKeyChanges) {
  WidgetMemory m;
  const auto tips = [&] { return brush_preview_stats(m).tip_renders; };
  const paint::TipShape a{tile(6, 6, 30000)};
  (void)brush_tip_texture(m, "brushes-tip:Ink", a, 1, 0, 1, 36, rgb(0xffffff));
  (void)brush_tip_texture(m, "brushes-tip:Ink", a, 1, 0, 1, 36, rgb(0xffffff));
  EXPECT_EQ(tips(), 1u);
  (void)brush_tip_texture(m, "brushes-tip:Ink", paint::TipShape{tile(6, 6, 30000)}, 1, 0, 1, 36, rgb(0xffffff));
  EXPECT_EQ(tips(), 1u) << "equal samples in a new tile are the same picture";
  (void)brush_tip_texture(m, "brushes-tip:Ink", paint::TipShape{tile(6, 6, 9)}, 1, 0, 1, 36, rgb(0xffffff));
  EXPECT_EQ(tips(), 2u) << "another preset of the same name repaints it";
  (void)brush_tip_texture(m, "brushes-tip:Ink", a, 1, 0, 1, 36, rgb(0xffffff));
  EXPECT_EQ(tips(), 3u);
  (void)brush_tip_texture(m, "brushes-tip:Ink", a, 1, 0, 1, 36, rgb(0x000000));
  EXPECT_EQ(tips(), 4u) << "the colour is part of the picture";
  (void)brush_tip_texture(m, "brush-tip-grid:Ink", a, 1, 0, 1, 34, rgb(0xffffff));
  EXPECT_EQ(tips(), 5u);
  EXPECT_EQ(m.get_or_default<BrushPreviewCache>(kPreviewCacheId).entries.size(), 2u);

  const auto strokes = [&] { return brush_preview_stats(m).stroke_renders; };
  paint::BrushSettings s;
  (void)brush_stroke_texture(m, "settings-strip", s, 488, 76, rgb(0xffffff));
  (void)brush_stroke_texture(m, "settings-strip", s, 488, 76, rgb(0xffffff));
  EXPECT_EQ(strokes(), 1u);
  s.mixer.wet = 0.25f;
  s.locks.dual_brush = true;
  (void)brush_stroke_texture(m, "settings-strip", s, 488, 76, rgb(0xffffff));
  EXPECT_EQ(strokes(), 1u) << "mixer and locks do not repaint it";
  s.spacing_enabled = !s.spacing_enabled;
  (void)brush_stroke_texture(m, "settings-strip", s, 488, 76, rgb(0xffffff));
  EXPECT_EQ(strokes(), 2u);
  (void)brush_stroke_texture(m, "settings-strip", s, 488, 76, rgb(0xff0000));
  EXPECT_EQ(strokes(), 3u);
}

// A size outside 3…512 gives a picture of its mask's own side: the texture never reads past the mask.
TEST(BrushPreviewCache, TipPicturesOutsideTheSizeRangeAreTheirMasksSize) {
  for (auto [size, side] : {std::pair{0u, 3u}, {1u, 3u}, {2u, 3u}, {36u, 36u}, {2000u, 512u}}) {
    const PreviewImage img = tip_texture_image({}, 1, 0, 1, size, rgb(0xffffff));
    EXPECT_EQ(img.width, side) << size;
    EXPECT_EQ(img.height, side) << size;
    EXPECT_EQ(img.rgba.size(), size_t{side} * side * 4) << size;
  }
  // 2000 asks for the same picture as 512.
  WidgetMemory m;
  (void)brush_tip_texture(m, "brushes-tip:Big", {}, 1, 0, 1, 512, rgb(0xffffff));
  (void)brush_tip_texture(m, "brushes-tip:Big", {}, 1, 0, 1, 2000, rgb(0xffffff));
  EXPECT_EQ(brush_preview_stats(m).tip_renders, 1u);

  // Straight colour with the mask as alpha: the middle opaque, the corner clear.
  const PreviewImage img = tip_texture_image({}, 1, 0, 1, 16, Rgba8{200, 100, 50, 255});
  const size_t mid = (8 * 16 + 8) * 4;
  EXPECT_EQ(img.rgba[mid + 3], 255);
  EXPECT_EQ(img.rgba[mid], 200);
  EXPECT_EQ(img.rgba[3], 0);
  EXPECT_EQ(img.rgba[0], 200) << "straight: the colour stays where alpha is 0";
  std::vector<uint8_t> px = {200, 100, 50, 128, 10, 20, 30, 0};
  premultiply_rgba8(px);
  EXPECT_EQ(px, (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 0}));
}

// How many pixels of column x are painted.
size_t painted_in_column(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, uint32_t x) {
  size_t n = 0;
  for (uint32_t y = 0; y < height; ++y) n += rgba[(size_t{y} * width + x) * 4 + 3] > 0;
  return n;
}

TEST(StrokePreview, TheBrushFitsTheStripAndEveryBrushShowsPaint) {
  const std::array<float, 4> white{1, 1, 1, 1};
  paint::BrushSettings s;
  s.hardness = 1;
  s.pressure_size = false;
  s.size = 300;  // drawn at 0.55 × 36 = 19.8
  const std::vector<uint8_t> big = render_stroke_preview(s, 170, 36, white);
  ASSERT_EQ(big.size(), 170u * 36 * 4);
  EXPECT_NEAR(static_cast<double>(painted_in_column(big, 170, 36, 85)), 20.0, 3.0);
  s.size = 10;  // kept
  const std::vector<uint8_t> small = render_stroke_preview(s, 170, 36, white);
  EXPECT_NEAR(static_cast<double>(painted_in_column(small, 170, 36, 85)), 10.0, 3.0);
  EXPECT_EQ(render_stroke_preview(s, 170, 36, white), small) << "the same settings, the same picture";
  // The wave rises above the middle first.
  size_t above = 0, below = 0;
  for (uint32_t y = 0; y < 36; ++y) (y < 18 ? above : below) += small[(size_t{y} * 170 + 52) * 4 + 3] > 0;
  EXPECT_GT(above, below);
  // Painted in the colour, straight.
  const std::vector<uint8_t> red = render_stroke_preview(s, 170, 36, {1, 0, 0, 1});
  for (uint32_t y = 0; y < 36; ++y) {
    const size_t p = (size_t{y} * 170 + 85) * 4;
    if (red[p + 3] == 255) {
      EXPECT_EQ(red[p], 255);
      EXPECT_EQ(red[p + 1], 0);
    }
  }
  // An eraser still shows paint; build-up shows no accumulation.
  paint::BrushSettings eraser = s;
  eraser.erase = true;
  EXPECT_EQ(render_stroke_preview(eraser, 170, 36, white), small);
  paint::BrushSettings build = s;
  build.build_up = true;
  EXPECT_EQ(render_stroke_preview(build, 170, 36, white), small);
  EXPECT_TRUE(render_stroke_preview(s, 0, 36, white).empty());
}

}  // namespace
}  // namespace qv::ui::brush_previews_test
