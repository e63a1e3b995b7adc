// The channel view's picture: when the canvas shows it instead of the composite, what each mode of the
// view paints, the sampling grid, the size it refuses, and the 8-bit row path against a per-pixel
// reference.
#include "ui/canvas/render/channel_view.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <random>

#include "compose/composite.hpp"
#include "doc/effects.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/editor_fixture.hpp"

namespace qv::ui::channel_view_test {
namespace {

using raster::ColorMode;

// Red sits in the lowest byte and alpha in the highest, so word(204, 0, 0, 255) is 0xff0000cc.
// Each byte is widened to 32 bits before its shift, because a promoted int would overflow on an
// alpha of 255 shifted by 24.
constexpr uint32_t word(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

// No pixel is written: every position reads as the surface's default, whatever the document's
// size, and a test fills just the areas that differ. F32 keeps values that 8 bits would round or
// clamp, such as 0.25 or -0.3.
raster::Surface grey(float value, raster::SampleType type = raster::SampleType::U8) {
  return raster::new_surface_with_default({ColorMode::Grayscale, type, false}, std::vector<float>{value});
}

// The value vector has one entry, so this fits one-component surfaces such as those from grey(). A
// failed ASSERT here leaves this helper but not the test that called it.
void fill(raster::Surface& s, const geom::Rect& r, float v) {
  ASSERT_TRUE(raster::fill_region(s, r, std::vector<float>{v}));
}

// Colour, opacity and what the colour indicates stay at the defaults of doc::Channel. The quick
// mask test counts on them: red at 50 % over the masked areas, where the channel is 0.
doc::Channel alpha(std::string name, raster::Surface surface) {
  doc::Channel c;
  c.name = std::move(name);
  c.surface = std::move(surface);
  return c;
}

// 8 × 4 RGB: one opaque layer of (0.8, 0.4, 0.2).
doc::Document rgb_document(uint32_t w = 8, uint32_t h = 4) {
  doc::Document d = doc::new_document("t", w, h, ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({ColorMode::Rgb, raster::SampleType::U8, true});
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
  EXPECT_TRUE(raster::fill_region(px, doc::canvas_rect(d), std::vector<float>{0.8f, 0.4f, 0.2f, 1}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

// Each byte within one of the expected word's: the composite's floats round either way at a half.
::testing::AssertionResult near(uint32_t got, uint32_t want) {
  for (int i = 0; i < 4; ++i) {
    // Signed ints let the difference go below zero; unsigned bytes widened to uint32_t would wrap
    // to a huge distance instead.
    const int a = static_cast<int>((got >> (8 * i)) & 0xff), b = static_cast<int>((want >> (8 * i)) & 0xff);
    if (std::abs(a - b) > 1)
      return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

std::vector<uint32_t> words(const ChannelViewImage& image) { return {image.pixels.begin(), image.pixels.end()}; }

// The result has two layers: an error, and an optional that is empty when the composite itself is
// to be shown. An error fails the test here before it becomes nullopt, so
// EXPECT_FALSE(view_of(...)) can't pass on a refused request.
std::optional<ChannelViewImage> view_of(const doc::Document& d, const engine::ChannelViewState& v, bool colour = false,
                                        uint32_t step = 1) {
  auto r = channel_view_image(d, v, doc::canvas_rect(d), step, colour);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : std::nullopt;
}

// One flag per colour component, true meaning hidden. The list may be shorter than the component
// count: {true} on an RGB document hides red and leaves green and blue shown.
engine::ChannelViewState hidden(std::vector<bool> h) {
  engine::ChannelViewState v;
  v.hidden_components = std::move(h);
  return v;
}

TEST(ChannelViewImage, ThePlainCompositeNeedsNoPicture) {
  doc::Document d = rgb_document();
  d.channels.push_back(alpha("Alpha 1", grey(1)));
  EXPECT_FALSE(view_of(d, {}));
  // Flags that are all false mean the same as no flags: nothing is hidden, so the composite
  // serves.
  EXPECT_FALSE(view_of(d, hidden({false, false, false})));
  // Every colour hidden and no alpha shown leaves nothing to show, even with a quick mask.
  d.quick_mask = alpha("Quick Mask", grey(0));
  EXPECT_FALSE(view_of(d, hidden({true, true, true})));
  // A request that misses the document shows nothing either.
  engine::ChannelViewState v = hidden({true, false, false});
  // The document is 8 × 4, so this rectangle doesn't touch it. The outer result still holds a
  // value and the inner optional is empty: a miss is not an error.
  auto far = channel_view_image(d, v, {1000, 1000, 2000, 2000}, 1, false);
  ASSERT_TRUE(far);
  EXPECT_FALSE(*far);
}

TEST(ChannelViewImage, HiddenColoursShowTheRestOverWhite) {
  const doc::Document d = rgb_document();
  // Red alone: the grey of the red values; with the colour display, red alone.
  auto red = view_of(d, hidden({false, true, true}));
  ASSERT_TRUE(red);
  // 0.8 × 255 = 204. One visible component is copied to all three colours unless the colour
  // display is asked for.
  EXPECT_TRUE(near(red->pixels[0], word(204, 204, 204, 255)));
  auto red_colour = view_of(d, hidden({false, true, true}), true);
  ASSERT_TRUE(red_colour);
  EXPECT_TRUE(near(red_colour->pixels[0], word(204, 0, 0, 255)));
  // Red hidden: green and blue as they are.
  auto cyan = view_of(d, hidden({true}));
  ASSERT_TRUE(cyan);
  // Green is 0.4 × 255 = 102 and blue 0.2 × 255 = 51. The layer fills the canvas evenly, so pixel
  // 5 stands for the rest.
  EXPECT_TRUE(near(cyan->pixels[5], word(0, 102, 51, 255)));
  // A transparent document is flattened over white first.
  doc::Document empty = doc::new_document("e", 4, 4, ColorMode::Rgb, raster::SampleType::U8);
  // Green alone is visible here, and the green of white is 1, so the grey comes out as 255 in each
  // colour.
  auto white = view_of(empty, hidden({true, false, true}));
  ASSERT_TRUE(white);
  EXPECT_EQ(white->pixels[0], word(255, 255, 255, 255));
}

TEST(ApplyChannelVisibility, CmykLabAndRgbRules) {
  // One pixel through the visibility rule. `visible` must list exactly the indices whose `hidden`
  // flag is false, since the function takes both forms.
  struct Case {
    const char* what;
    raster::PixelFormat format;
    std::vector<bool> hidden;
    std::vector<size_t> visible;
    // Input and output are RGB with alpha in each mode: {1, 1, 1, 1} is white for CMYK and Lab
    // too, not four inks or a lightness. The function has to work out the ink or lightness from
    // the shown colour.
    std::array<float, 4> in;
    std::array<float, 4> out;
  };
  const raster::PixelFormat rgb{ColorMode::Rgb, raster::SampleType::U8, true};
  const raster::PixelFormat cmyk{ColorMode::Cmyk, raster::SampleType::U8, true};
  const raster::PixelFormat lab{ColorMode::Lab, raster::SampleType::U8, true};
  // The second case starts at alpha 0.5 and ends at 1: the colour is taken as it stands and the
  // result is opaque.
  const Case cases[] = {
      {"red hidden: white loses its red", rgb, {true, false, false}, {1, 2}, {1, 1, 1, 1}, {0, 1, 1, 1}},
      {"green alone: the grey of green", rgb, {true, false, true}, {1}, {0.2f, 0.6f, 0.9f, 0.5f}, {0.6f, 0.6f, 0.6f, 1}},
      {"cyan alone, no cyan ink: white", cmyk, {false, true, true, true}, {0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
      {"lightness hidden: black", lab, {true, false, false}, {1, 2}, {1, 1, 1, 1}, {0, 0, 0, 1}},
      {"a and b hidden: the grey of lightness", lab, {false, true, true}, {0}, {1, 1, 1, 1}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    std::array<float, 4> px = c.in;
    // std::vector<bool> packs its flags into bits and has no array of bool to point a span at, so
    // they are copied into a real one.
    const auto flags = std::make_unique<bool[]>(c.hidden.size());
    std::copy(c.hidden.begin(), c.hidden.end(), flags.get());
    apply_channel_visibility(std::span(&px, 1), c.format, raster::channel_count(c.format.mode),
                             std::span<const bool>(flags.get(), c.hidden.size()), c.visible, false);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(px[i], c.out[i], 0.02) << c.what << " component " << i;
  }
  // Full cyan shows well below white.
  std::array<float, 4> cyan{0, 1, 1, 1};
  const bool cyan_hidden[] = {false, true, true, true};
  const size_t cyan_only[] = {0};
  apply_channel_visibility(std::span(&cyan, 1), cmyk, 4, cyan_hidden, cyan_only, false);
  EXPECT_LT(cyan[0], 0.5f);
}

TEST(ChannelViewImage, AlphaChannelsShowInGreyThenOverlaidInTheirColour) {
  doc::Document d = rgb_document(4, 2);
  // Alpha 1 is white in columns 0 and 1 and black in columns 2 and 3, so pixels 0 and 3 test the
  // two extremes.
  raster::Surface a1 = grey(0);
  fill(a1, {0, 0, 2, 2}, 1);
  d.channels.push_back(alpha("Alpha 1", a1));
  d.channels.push_back(alpha("Alpha 2", grey(1)));
  d.channels[1].color = color::Color{ColorMode::Rgb, {0, 0, 1, 0}, 1};
  d.channels[1].opacity = 0.5f;
  // With SelectedAreas the colour goes where the channel is 1, here everywhere. Under the default,
  // masked areas, this all-white channel would add no colour at all.
  d.channels[1].indicates = doc::ChannelIndicates::SelectedAreas;
  engine::ChannelViewState v = hidden({true, true, true});
  v.visible_alphas = {true};
  auto one = view_of(d, v);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->pixels[0], word(255, 255, 255, 255));
  EXPECT_EQ(one->pixels[3], word(0, 0, 0, 255));
  v.visible_alphas = {true, true};
  auto two = view_of(d, v);
  ASSERT_TRUE(two);
  // Alpha 2 selects everything at half strength in blue: over white (128, 128, 255), over black (0, 0, 128).
  EXPECT_EQ(two->pixels[0], word(128, 128, 255, 255));
  // No red appears although Alpha 1 is 0 here and its default colour is red: the first visible
  // alpha stays the grey base, and just the second is laid over it. Half blue over black is 0.5 ×
  // 255, rounded to 128.
  EXPECT_EQ(two->pixels[3], word(0, 0, 128, 255));
}

TEST(ChannelViewImage, QuickMaskAndLayerMaskOverlays) {
  doc::Document d = rgb_document(4, 1);
  // The quick mask is 0 in columns 0 and 1 and 1 in columns 2 and 3, so the colour belongs on the
  // left half.
  raster::Surface qm = grey(0);
  fill(qm, {2, 0, 4, 1}, 1);
  d.quick_mask = alpha("Quick Mask", qm);  // red, 50 %, colour shows masked areas
  auto overlay = view_of(d, {});
  ASSERT_TRUE(overlay);
  // With no colour hidden the picture is the overlay by itself, with premultiplied colour: full
  // red at half strength is 128 in both red and alpha, not 255 and 128. Unmasked pixels are wholly
  // transparent.
  EXPECT_EQ(words(*overlay), (std::vector<uint32_t>{word(128, 0, 0, 128), word(128, 0, 0, 128), 0, 0}));
  // The quick mask must go before the layer mask is viewed, or its red would mix into the expected
  // values below.
  d.quick_mask.reset();

  // F32 holds 0.25 and 0.5 exactly. In 8 bits 0.25 would be stored as 64 / 255, and its overlay
  // would land on 95.5, where rounding could go either way.
  raster::Surface m = grey(1, raster::SampleType::F32);
  fill(m, {0, 0, 1, 1}, 0);
  fill(m, {1, 0, 2, 1}, 0.25f);
  fill(m, {2, 0, 3, 1}, 0.5f);
  d.layers[0].mask = doc::new_white_mask();
  d.layers[0].mask->surface = m;
  engine::ChannelViewState v;
  v.mask_target_layer = d.layers[0].id;
  v.mask_target = engine::kMaskViewGray;
  auto gray = view_of(d, v);
  ASSERT_TRUE(gray);
  // The mask values times 255, rounded: 0.25 gives 63.75, so 64, and 0.5 gives 127.5, so 128. The
  // fourth pixel keeps the mask's default of 1.
  EXPECT_EQ(words(*gray), (std::vector<uint32_t>{word(0, 0, 0, 255), word(64, 64, 64, 255), word(128, 128, 128, 255),
                                                  word(255, 255, 255, 255)}));
  // The grey mask wins over hidden colours; as an overlay with nothing else it is red where it hides.
  v.hidden_components = {true};
  auto still_gray = view_of(d, v);
  ASSERT_TRUE(still_gray);
  EXPECT_EQ(still_gray->pixels, gray->pixels);
  v.hidden_components.clear();
  v.mask_target = engine::kMaskViewOverlay;
  auto red = view_of(d, v);
  ASSERT_TRUE(red);
  // Each red and alpha is (1 - mask) × 0.5 × 255: 127.5, 95.6, 63.75 and 0 for masks of 0, 0.25,
  // 0.5 and 1.
  EXPECT_EQ(words(*red), (std::vector<uint32_t>{word(128, 0, 0, 128), word(96, 0, 0, 96), word(64, 0, 0, 64), 0}));
  // With a colour hidden too the overlay goes over that picture.
  v.hidden_components = {true, false, false};
  auto both = view_of(d, v);
  ASSERT_TRUE(both);
  // The mask is 1 at pixel 3, so no overlay falls there and what remains is the layer's colour
  // without its red.
  EXPECT_TRUE(near(both->pixels[3], word(0, 102, 51, 255)));
  // The layer's own mask hides its left pixel: white there, less its red, under the half-strength red.
  EXPECT_TRUE(near(both->pixels[0], word(128, 128, 128, 255)));
}

TEST(ChannelViewImage, SamplesEveryStepFromTheCellsTopLeft) {
  doc::Document d = rgb_document(101, 3);
  raster::Surface a = grey(0);
  for (int32_t x = 0; x < 101; x += 2) fill(a, {x, 0, x + 1, 3}, 1);  // even columns white
  d.channels.push_back(alpha("Alpha 1", a));
  engine::ChannelViewState v = hidden({true, true, true});
  v.visible_alphas = {true};
  // At step 2 the samples fall on columns 0, 2, … 100, all white. Averaging each cell would mix in
  // the black odd columns and give grey, so a result of pure white proves that single pixels are
  // read.
  auto image = view_of(d, v, false, 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 51u) << "101 pixels at step 2";
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->pixels.size(), 102u);
  for (uint32_t p : image->pixels) EXPECT_EQ(p, word(255, 255, 255, 255));
  // The size rounds up, so the last partial cell counts: 101 / 2 gives 51.
  EXPECT_EQ(channel_view_size({0, 0, 101, 1}, 2), (std::array<uint32_t, 2>{51, 1}));
  // A step of 0 counts as 1 rather than dividing by zero.
  EXPECT_EQ(channel_view_size({0, 0, 100, 1}, 0), (std::array<uint32_t, 2>{100, 1}));
}

// The composite under a partial channel view, sampled at a few steps on either side of the point from
// which each sample is composited alone: the same pixels as the whole composite read at each cell's
// top-left, effects, masks and blend modes included.
TEST(CompositeOverWhite, EveryStepReadsTheWholeCompositeAtTheCellCorners) {
  doc::Document d = doc::new_document("t", 300, 140, ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface below = raster::new_surface({ColorMode::Rgb, raster::SampleType::U8, true});
  // Colour and alpha vary from pixel to pixel, so a sample read one pixel off, or flattened with
  // the wrong alpha, shows up as a difference.
  std::vector<float> px(size_t{300} * 140 * 4);
  for (size_t i = 0; i < px.size() / 4; ++i) {
    const float x = static_cast<float>(i % 300) / 300.0f, y = static_cast<float>(i / 300) / 140.0f;
    px[i * 4] = x;
    px[i * 4 + 1] = y;
    px[i * 4 + 2] = 1.0f - x * y;
    px[i * 4 + 3] = 0.25f + 0.75f * y;
  }
  ASSERT_TRUE(raster::write_region(below, doc::canvas_rect(d), px));
  d.layers.push_back(doc::new_layer("Ramp", std::move(below)));
  raster::Surface above = raster::new_surface({ColorMode::Rgb, raster::SampleType::U8, true});
  ASSERT_TRUE(raster::fill_region(above, {40, 20, 260, 110}, std::vector<float>{0.9f, 0.2f, 0.1f, 1}));
  doc::Layer top = doc::new_layer("Box", std::move(above));
  top.blend = color::BlendMode::Multiply;
  // A blurred shadow makes a pixel depend on its neighbours, so a sample composited alone must
  // still take in the shape around it.
  doc::DropShadow shadow;
  shadow.size = 9;
  top.effects.items.push_back(shadow);
  top.mask = doc::new_white_mask();
  // The mask's edge at column 150 cuts through the box, which spans columns 40 to 260, so samples
  // fall on both sides of it.
  ASSERT_TRUE(raster::fill_region(top.mask->surface, {0, 0, 150, 140}, std::vector<float>{0.3f}));
  d.layers.push_back(std::move(top));

  const compose::RgbaBuffer whole = compose::composite_region(d, doc::canvas_rect(d));
  // The origin (7, 3) lies off the step grids, so cells counted from the document's corner instead
  // of the rectangle's would read other pixels.
  const geom::Rect rect{7, 3, 300, 140};
  // The two middle steps sit directly on either side of the switch between the two ways of
  // compositing, where a disagreement would show as a jump in the picture.
  for (uint32_t step : {3u, kPointwiseCompositeStep - 1, kPointwiseCompositeStep, 100u}) {
    const std::vector<float> got = composite_over_white(d, rect, step);
    const auto [w, h] = channel_view_size(rect, step);
    ASSERT_EQ(got.size(), size_t{w} * h * 4) << step;
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t k = 0; k < w; ++k) {
        // `whole` starts at the document's origin and is 300 pixels wide, so the cell's corner is
        // turned back into document coordinates before indexing.
        const size_t at = (size_t{rect.y0 + r * step} * 300 + rect.x0 + k * step) * 4;
        const float a = whole.pixels[at + 3];
        // The composite's colour is not premultiplied, so laying it over white is a × colour + (1
        // - a) × 1.
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(got[(size_t{r} * w + k) * 4 + c], a * whole.pixels[at + c] + 1 - a, 1e-5f)
              << "step " << step << " at " << k << ", " << r;
        ASSERT_EQ(got[(size_t{r} * w + k) * 4 + 3], 1.0f);
      }
  }
}

// A 300000² document viewed at step 1 would need terabytes: refused before anything is made, while the
// same view of the part in view works.
TEST(ChannelViewImage, AnOversizedRequestIsRefusedAndTheVisiblePartIsShown) {
  doc::Document d = doc::new_document("huge", 300000, 300000, ColorMode::Rgb, raster::SampleType::U8);
  d.channels.push_back(alpha("Alpha 1", grey(0.5f)));
  engine::ChannelViewState v = hidden({true, true, true});
  v.visible_alphas = {true};
  // The width of this rectangle, INT32_MAX - INT32_MIN, does not fit in an int32_t. It has to be
  // clipped to the document, or measured in wider integers, before any size is worked out.
  auto whole = channel_view_image(d, v, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 1, false);
  ASSERT_FALSE(whole);
  EXPECT_NE(whole.error().find("too large"), std::string::npos) << whole.error();
  // This request sticks out above and to the right; the picture reports the clipped rectangle, 10
  // × 10 pixels, not the one asked for.
  auto part = channel_view_image(d, v, {299990, -5, 300010, 10}, 1, false);
  ASSERT_TRUE(part) << part.error();
  ASSERT_TRUE(*part);
  EXPECT_EQ((*part)->rect, (geom::Rect{299990, 0, 300000, 10}));
  EXPECT_EQ((*part)->width, 10u);
  EXPECT_EQ((*part)->pixels[0], word(128, 128, 128, 255));
}

TEST(ChannelGrayRows, BytesClampAndTheEightBitPathMatchesAPerPixelRead) {
  raster::Surface f = grey(0.5f, raster::SampleType::F32);
  fill(f, {1, 0, 2, 1}, 1.2f);
  fill(f, {2, 0, 3, 1}, -0.3f);
  std::vector<uint32_t> row(3);
  // The arguments after the surface are the origin, the step and the row, counted in steps; the
  // length of the output sets how many columns are read. 1.2 clamps to 255 and -0.3 to 0.
  channel_gray_rows(f, 0, 0, 1, 0, row);
  EXPECT_EQ(row, (std::vector<uint32_t>{word(128, 128, 128, 255), word(255, 255, 255, 255), word(0, 0, 0, 255)}));
  std::vector<uint32_t> over(1);
  mask_overlay_rows(grey(0.25f, raster::SampleType::F32), 0, 0, 1, {1, 0, 0}, 0, over);
  // (1 - 0.25) × 0.5 × 255 = 95.6, so 96 in red and alpha: the half strength is built in, as no
  // opacity is passed.
  EXPECT_EQ(over[0], word(96, 0, 0, 96));

  // Random 8-bit tiles with gaps, read across tile edges from a negative origin at several steps.
  raster::Surface s = grey(0.2f);
  // A fixed seed gives the same tiles on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int32_t ty = -1; ty <= 1; ++ty)
    for (int32_t tx = -1; tx <= 2; ++tx) {
      // Skips the four tiles whose indices add up to 0 or 3, such as (0, 0) and (2, 1). They are
      // left unwritten and must read as the default 0.2.
      if ((tx + ty) % 3 == 0) continue;
      std::vector<float> values(256 * 256);
      for (float& v : values) v = static_cast<float>(rng() % 256) / 255.0f;
      ASSERT_TRUE(raster::write_region(s, {tx * 256, ty * 256, tx * 256 + 256, ty * 256 + 256}, values));
    }
  for (const uint32_t step : {1u, 3u, 7u}) {
    const int32_t x0 = -300, y0 = -260;
    const uint32_t w = 900 / step;
    // Every thirteenth row keeps the per-pixel reference affordable while still reaching several
    // rows of tiles.
    for (uint32_t r = 0; r < 520 / step; r += 13) {
      std::vector<uint32_t> fast(w);
      channel_gray_rows(s, x0, y0, step, r, fast);
      for (uint32_t k = 0; k < w; ++k) {
        float v = 0;
        // The offsets are cast to signed before they are added: a negative origin plus a uint32_t
        // would be computed as unsigned and wrap.
        raster::sample_pixel(s, x0 + static_cast<int32_t>(k * step), y0 + static_cast<int32_t>(r * step), std::span(&v, 1));
        const uint8_t g = channel_view_byte(v);
        ASSERT_EQ(fast[k], word(g, g, g, 255)) << "step " << step << " row " << r << " column " << k;
      }
    }
  }
}

// The canvas's texture of the view: the whole document at 1/V, V from the texture side.
TEST(ChannelViewTexture, FactorFollowsTheTextureSideHeldWithin256And4096) {
  // The factor is the document's longer side over the held texture side, rounded up: 20000 / 4096
  // = 4.9 gives 5, and 20000 / 256 = 78.1 gives 79.
  EXPECT_EQ(channel_view_factor(8192, 20000, 5000), 5u) << "the side is capped at 4096";
  EXPECT_EQ(channel_view_factor(200, 20000, 5000), 79u) << "a side of at most 256 counts as 256";
  EXPECT_EQ(channel_view_factor(0, 100, 100), 1u);
  EXPECT_EQ(channel_view_factor(4096, 4096, 1), 1u);
  EXPECT_EQ(channel_view_factor(4096, 4097, 1), 2u);
  // An empty document still gets 1, so the factor can be used as a divisor.
  EXPECT_EQ(channel_view_factor(4096, 0, 0), 1u);
}

TEST(ChannelViewTexture, KeyTextNamesEverySettingAndTheMaskModeChangesTheHash) {
  engine::ChannelViewState v;
  v.hidden_components = {true, false, false};
  v.visible_alphas = {true};
  v.target_channel = {engine::ChannelTarget::Kind::Alpha, 0};
  EXPECT_EQ(channel_view_key_text(v, false),
            R"({"target":{"index":0,"kind":"alpha"},"colorHidden":[true,false,false],"alphaVisible":[true],)"
            R"("quickMaskHidden":false,"layerMask":null,"colorDisplay":false})");
  v.mask_target_layer = 7;
  v.mask_target = engine::kMaskViewOverlay;
  // Just the mask mode differs between this hash and the next. If both modes shared a hash, the
  // key could not tell the overlay's picture from the grey one.
  const uint64_t overlay = channel_view_key_hash(channel_view_key_text(v, false));
  v.mask_target = engine::kMaskViewGray;
  EXPECT_NE(channel_view_key_hash(channel_view_key_text(v, false)), overlay);
  EXPECT_NE(channel_view_key_hash(channel_view_key_text(v, true)), channel_view_key_hash(channel_view_key_text(v, false)));
  EXPECT_EQ(channel_view_key_hash(""), 1u);
  EXPECT_EQ(channel_view_key_hash("a"), 0x100000001b3ull + 'a') << "bytes are added, not xored";
}

// A document whose only view is its alpha channel, shown alone: the texture is that channel in grey.
struct AlphaViewFixture {
  std::unique_ptr<AppState> s;
  MemoryTextureStore store;
  AlphaViewFixture(uint32_t w, uint32_t h, uint32_t max_side) {
    // The painted rectangle is empty, so the layer adds nothing and the alpha channel is what the
    // tests look at.
    s = testing::painted_editor(w, h, {0, 0, 0, 0});
    store.max_side = max_side;
    engine::DocumentSlot& slot = s->engine.slots[0];
    // The slot holds a shared pointer to a const document, so an edit copies it, changes the copy
    // and swaps the pointer.
    doc::Document d = *slot.document;
    d.channels.push_back(alpha("Alpha 1", grey(0)));
    slot.document = std::make_shared<const doc::Document>(std::move(d));
    slot.channel_view.hidden_components = {true, true, true};
    slot.channel_view.visible_alphas = {true};
  }
  // One edit of the channel: `r` painted white, one revision on, its changed region recorded.
  void paint(const geom::Rect& r, std::optional<geom::Rect> dirty, uint64_t revisions = 1) {
    engine::DocumentSlot& slot = s->engine.slots[0];
    doc::Document d = *slot.document;
    fill(d.channels[0].surface, geom::rect_intersect(r, doc::canvas_rect(d)), 1.0f);
    slot.document = std::make_shared<const doc::Document>(std::move(d));
    // The step in revisions is what tells the texture code whether `dirty` covers everything since
    // its last picture: 1 means it does, while 2 stands for an edit in between that it doesn't
    // describe.
    slot.revision += revisions;
    slot.dirty_region = dirty;
  }
  uint8_t texel(const ChannelViewTexture& t, uint32_t x, uint32_t y) const {
    // The red byte is enough, since the channel is shown in grey. at() throws on a texel outside
    // the texture instead of reading past its end.
    return t.texture->pixels.at((size_t{y} * t.texture->width + x) * 4);
  }
};

TEST(ChannelViewTexture, WholeDocumentOnceThenOnlyTheChangedRegionAlignedToTexels) {
  AlphaViewFixture f(1001, 40, 256);  // V = 4: 251 × 10 texels
  auto t = channel_view_texture(*f.s, f.store, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->rect, (geom::Rect{0, 0, 1001, 40}));
  ASSERT_EQ(t->texture->width, 251u);
  ASSERT_EQ(t->texture->height, 10u);
  EXPECT_EQ(t->texture->name, "channel-view-" + std::to_string(f.s->engine.slots[0].document->id));
  EXPECT_EQ(f.store.creates, 1u);
  ASSERT_TRUE(channel_view_texture(*f.s, f.store, 0));
  EXPECT_EQ(f.store.creates + f.store.updates, 1u) << "the same revision: the same texture";

  // Partly off the document: clipped to (0, 0, 5, 5), widened to (0, 0, 8, 8), two texels a side.
  f.paint({0, 0, 5, 5}, geom::Rect{-10, -10, 5, 5});
  t = channel_view_texture(*f.s, f.store, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(f.store.creates, 1u);
  EXPECT_EQ(f.store.updates, 1u);
  EXPECT_EQ(f.texel(*t, 0, 0), 255);
  // Texel (1, 1) samples pixel (4, 4), the last one painted; texel (2, 2) samples (8, 8), which
  // the edit didn't reach.
  EXPECT_EQ(f.texel(*t, 1, 1), 255);
  EXPECT_EQ(f.texel(*t, 2, 2), 0);
  // At the last, partial texel column: the write stays inside the texture.
  f.paint({999, 0, 1001, 4}, geom::Rect{999, 0, 1001, 4});
  t = channel_view_texture(*f.s, f.store, 0);
  EXPECT_EQ(f.store.updates, 2u) << "the region fitted the texture";
  // Texel 250 samples pixel 1000, the last column. A full texel would reach pixel 1004, but the
  // document ends at 1001.
  EXPECT_EQ(f.texel(*t, 250, 0), 255);
  EXPECT_EQ(f.texel(*t, 249, 0), 0) << "texel 249 samples pixel 996, not painted";

  // Two edits between frames, or an edit of unknown extent: the whole document again.
  f.paint({100, 0, 104, 4}, geom::Rect{100, 0, 104, 4}, 2);
  t = channel_view_texture(*f.s, f.store, 0);
  EXPECT_EQ(f.store.updates, 3u);
  // Pixel 100 at 1/4 is texel 25.
  EXPECT_EQ(f.texel(*t, 25, 0), 255);
  f.paint({200, 0, 204, 4}, std::nullopt);
  t = channel_view_texture(*f.s, f.store, 0);
  EXPECT_EQ(f.store.updates, 4u);
  // With no region recorded, the new white at pixel 200, texel 50, can appear just by drawing the
  // whole document again.
  EXPECT_EQ(f.texel(*t, 50, 0), 255);
  EXPECT_EQ(f.store.creates, 1u) << "the texture of the same size is rewritten in place";
}

TEST(ChannelViewTexture, CompositeAndBackReusesAResizedDocumentRendersAnew) {
  AlphaViewFixture f(64, 32, 4096);
  ASSERT_TRUE(channel_view_texture(*f.s, f.store, 0));
  engine::DocumentSlot& slot = f.s->engine.slots[0];
  slot.channel_view.hidden_components = {false, false, false};
  slot.channel_view.visible_alphas = {false};
  // Going back to the composite returns no texture but must not discard the kept one, which the
  // next request expects to find.
  EXPECT_FALSE(channel_view_texture(*f.s, f.store, 0)) << "the composite";
  slot.channel_view.hidden_components = {true, true, true};
  slot.channel_view.visible_alphas = {true};
  ASSERT_TRUE(channel_view_texture(*f.s, f.store, 0));
  EXPECT_EQ(f.store.creates + f.store.updates, 1u) << "the same view without an edit: the kept texture";

  // One revision on, but the document is larger now: its changed region cannot patch the old texture.
  doc::Document d = *slot.document;
  d.width = 80;
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  ++slot.revision;
  // The region lies inside both the old and the new size, so the region and the revision alone
  // would allow a patch; the changed size is what has to prevent it.
  slot.dirty_region = geom::Rect{0, 0, 4, 4};
  const auto t = channel_view_texture(*f.s, f.store, 0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->texture->width, 80u);
  EXPECT_EQ(f.store.creates, 2u);
  EXPECT_FALSE(channel_view_texture(*f.s, f.store, 1)) << "no such slot";
}

TEST(ChannelViewTexture, HidingRedTurnsARedAreaBlack) {
  auto s = testing::painted_editor(64, 32, {0, 0, 64, 32}, {1, 0, 0, 1});
  MemoryTextureStore store;
  // Hides component 0, red, through the command rather than by setting the slot's flags, so the
  // path from the command to the picture is covered too.
  ASSERT_TRUE(run_ui_command(*s, "channel.setVisible", {{"channel", {{"color", 0}}}, {"visible", false}}));
  const auto t = channel_view_texture(*s, store, 0);
  ASSERT_TRUE(t);
  ASSERT_GE(t->texture->pixels.size(), 4u);
  // Pure red has no green or blue, so nothing is left once red is hidden. Two colours remain
  // visible, so there is no turn to grey, and the picture stays opaque.
  EXPECT_EQ(t->texture->pixels[0], 0);
  EXPECT_EQ(t->texture->pixels[1], 0);
  EXPECT_EQ(t->texture->pixels[2], 0);
  EXPECT_EQ(t->texture->pixels[3], 255);
}

}  // namespace
}  // namespace qv::ui::channel_view_test
