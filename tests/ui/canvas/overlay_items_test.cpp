// The overlay items: the brush square on pixel centres and corners, byte sizes, the dot tile, the Move
// tool's transform box and its press band, and the transform preview's halved levels and textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "commands/catalogue.hpp"
#include "raster/surface.hpp"
#include "ui/state/app_state.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/editor_fixture.hpp"
#include "ui/canvas/overlays/overlay_items.hpp"
#include "ui/canvas/render/transform_textures.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui::overlay_items_test {
namespace {

const CanvasMapping kIdentity{{0, 0, 200, 200}, 1, {100, 100}, false};

TEST(BrushSquare, OddSizesSitOnPixelCentresEvenOnesOnCorners) {
  EXPECT_EQ(brush_square_rect(kIdentity, 10.7, 3.2, 1, 1), (CanvasRect{10, 3, 11, 4}));
  EXPECT_EQ(brush_square_rect(kIdentity, 10.7, 3.2, 2, 1), (CanvasRect{10, 2, 12, 4}));
  EXPECT_EQ(brush_square_rect(kIdentity, 10.7, 3.2, 0, 1), brush_square_rect(kIdentity, 10.7, 3.2, 1, 1));
  EXPECT_EQ(brush_square_rect(kIdentity, 10.7, 3.2, NAN, 1), brush_square_rect(kIdentity, 10.7, 3.2, 1, 1));
  const CanvasRect huge = brush_square_rect(kIdentity, 0, 0, 250000, 1);
  EXPECT_EQ(huge.right - huge.left, 100000);
  // At 150 % on a display of 2 device pixels per point the edges land on half points, and a flipped
  // view still gives min before max.
  const CanvasMapping zoomed{{0, 0, 200, 200}, 1.5f, {100, 100}, true};
  const CanvasRect r = brush_square_rect(zoomed, 10.2, 10.2, 3, 2);
  EXPECT_LT(r.left, r.right);
  EXPECT_EQ(r.right - r.left, 4.5f);
  EXPECT_EQ(std::fmod(r.left * 2, 1.0f), 0.0f);
}

TEST(ByteSize, GigaMegaAndShortestKilo) {
  const std::pair<double, const char*> cases[] = {{1572864, "1.5M"}, {3221225472.0, "3.00G"}, {10, "1K"},
                                                  {1536, "1.5K"},    {1025, "1.0009765625K"},  {1073741823, "1024.0M"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(format_byte_size(bytes), text) << bytes;
}

TEST(Captions, TheCompactThemesEndThemWithOneColon) {
  EXPECT_EQ(caption_text("Mode", false), "Mode");
  EXPECT_EQ(caption_text("Mode", true), "Mode:");
  EXPECT_EQ(caption_text("Mode:", true), "Mode:");
  EXPECT_EQ(caption_text("", true), ":");
}

TEST(CanvasDots, OneSoftDotPremultipliedAndOneTilePerTheme) {
  const std::vector<uint8_t> px = canvas_dots_image({46, 46, 50});
  ASSERT_EQ(px.size(), 22u * 22 * 4);
  auto pixel = [&](int x, int y) { return std::array<uint8_t, 4>{px[(y * 22 + x) * 4], px[(y * 22 + x) * 4 + 1], px[(y * 22 + x) * 4 + 2], px[(y * 22 + x) * 4 + 3]}; };
  EXPECT_EQ(pixel(11, 11), (std::array<uint8_t, 4>{46, 46, 50, 255}));
  EXPECT_EQ(pixel(12, 11), (std::array<uint8_t, 4>{20, 20, 22, 110}));  // 46 × 110 / 255 = 19.8
  EXPECT_EQ(pixel(11, 12), pixel(12, 11));
  EXPECT_EQ(pixel(12, 12), (std::array<uint8_t, 4>{11, 11, 12, 60}));
  size_t lit = 0;
  for (size_t i = 3; i < px.size(); i += 4) lit += px[i] != 0;
  EXPECT_EQ(lit, 4u);

  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  MemoryTextureStore store;
  set_theme_palette(ThemePalette{});
  const CanvasTextureRef a = canvas_dots_texture(*s, store);
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->sampling.repeat);
  EXPECT_EQ(canvas_dots_texture(*s, store), a);
  EXPECT_EQ(store.creates, 1u);
  ThemePalette classic;
  classic.classic = true;
  classic.index = 4;
  set_theme_palette(classic);
  EXPECT_FALSE(canvas_dots_texture(*s, store));
  set_theme_palette(ThemePalette{});
}

TEST(MoveControls, TheBoxFollowsTheLayerAndItsBandStartsATransform) {
  auto s = testing::painted_editor(200, 200, {40, 20, 100, 60});
  const doc::LayerId id = *s->engine.slots[0].active_layer_id;
  s->ui.active_tool = static_cast<uint8_t>(Tool::Move);
  const CanvasMapping map{{0, 0, 400, 400}, 2, {100, 100}, false};
  EXPECT_FALSE(move_controls_box(*s, map));  // the option is off
  s->ui.tool_options.move_show_transform = true;
  ASSERT_EQ(move_controls_box(*s, map), (CanvasRect{80, 40, 200, 120}));

  int begun = 0;
  // The hook installs the session it starts, as the transform tool's does.
  s->begin_transform = [&](AppState& st) -> base::expected<TransformSession, std::string> {
    ++begun;
    st.transform_edit = new_transform_session(7, id, {40, 20, 100, 60});
    return *st.transform_edit;
  };
  EXPECT_FALSE(move_controls_press(*s, {203, 100}, map));  // 3 points outside, far from a handle
  EXPECT_TRUE(move_controls_press(*s, {212, 80}, map));   // 12 outside: the band
  ASSERT_TRUE(s->transform_edit);
  EXPECT_EQ(s->transform_edit->session, 7u);
  EXPECT_FALSE(move_controls_box(*s, map));  // a transform is on the canvas now
  s->transform_edit.reset();
  EXPECT_TRUE(move_controls_press(*s, {205, 45}, map));  // near the top-right corner handle
  EXPECT_EQ(begun, 2);
  s->transform_edit.reset();
  s->begin_transform = [](AppState&) -> base::expected<TransformSession, std::string> {
    return base::unexpected(std::string("Could not transform: nothing is selected"));
  };
  EXPECT_FALSE(move_controls_press(*s, {212, 80}, map));
  EXPECT_FALSE(s->transform_edit);
  EXPECT_EQ(s->ui.status_message, "Could not transform: nothing is selected") << "a refusal is shown";
  struct Case { std::array<float, 2> p; bool hit; };
  for (const Case& c : {Case{{140, 80}, false}, Case{{120, 35}, false}, Case{{140, 30}, true}, Case{{140, 22}, true},
                        Case{{140, 21.9f}, false}, Case{{85, 45}, true}, Case{{86, 47}, false}, Case{{60, 140}, false}})
    EXPECT_EQ(move_controls_hit({80, 40, 200, 120}, c.p), c.hit) << c.p[0] << "," << c.p[1];
}

PremultipliedImage image(uint32_t w, uint32_t h) {
  PremultipliedImage im;
  im.width = w;
  im.height = h;
  im.bytes.resize(size_t{w} * h * 4);
  for (size_t i = 0; i < im.bytes.size(); ++i) im.bytes[i] = static_cast<uint8_t>(i * 37 % 251);
  return im;
}

TEST(TransformTextures, HalvingRoundsSizesUpAndMeansBlocks) {
  auto px = [](const PremultipliedImage& im, uint32_t x, uint32_t y, int c) { return int{im.bytes[(y * im.width + x) * 4 + c]}; };
  // Widths below, at and past the four-pixel runs of the vector path, odd ones repeating their last
  // column; the bytes span 0 … 255 so a sum of four 255s must still round to 255.
  struct Size { uint32_t w, h; };
  for (const Size sz : {Size{5, 3}, Size{8, 2}, Size{9, 5}, Size{15, 4}, Size{16, 1}, Size{17, 3}, Size{39, 6}}) {
    PremultipliedImage src = image(sz.w, sz.h);
    for (size_t i = 0; i < src.bytes.size(); ++i) src.bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : i * 97 % 256);
    const PremultipliedImage half = halve_image(src);
    ASSERT_EQ(half.width, (sz.w + 1) / 2);
    ASSERT_EQ(half.height, (sz.h + 1) / 2);
    for (uint32_t j = 0; j < half.height; ++j)
      for (uint32_t i = 0; i < half.width; ++i)
        for (int c = 0; c < 4; ++c) {
          const uint32_t x0 = std::min(2 * i, sz.w - 1), x1 = std::min(2 * i + 1, sz.w - 1);
          const uint32_t y0 = std::min(2 * j, sz.h - 1), y1 = std::min(2 * j + 1, sz.h - 1);
          ASSERT_EQ(px(half, i, j, c), (px(src, x0, y0, c) + px(src, x1, y0, c) + px(src, x0, y1, c) + px(src, x1, y1, c) + 2) / 4)
              << sz.w << "x" << sz.h << " at " << i << "," << j << " channel " << c;
        }
  }
  // Several halvings in one pass equal as many single ones, across band edges, odd sizes at every
  // level, images that reach 1 × 1 before the count runs out and a short buffer.
  struct Many { uint32_t w, h, times; };
  for (const Many m : {Many{37, 29, 2}, Many{64, 64, 3}, Many{301, 77, 3}, Many{300, 1, 4}, Many{1, 300, 5},
                       Many{9, 7, 9}, Many{1, 1, 3}, Many{130, 45, 0}, Many{1000, 19, 4}}) {
    PremultipliedImage src = image(m.w, m.h);
    PremultipliedImage chained = src;
    for (uint32_t k = 0; k < m.times; ++k) chained = halve_image(chained);
    const PremultipliedImage once = halve_image(src, m.times);
    EXPECT_EQ(once.width, chained.width) << m.w << "x" << m.h << " " << m.times;
    EXPECT_EQ(once.height, chained.height) << m.w << "x" << m.h << " " << m.times;
    EXPECT_TRUE(once.bytes == chained.bytes) << m.w << "x" << m.h << " " << m.times;
  }
  PremultipliedImage cut = image(40, 40);
  cut.bytes.resize(cut.bytes.size() / 3);
  EXPECT_TRUE(halve_image(cut, 3).bytes == halve_image(halve_image(halve_image(cut))).bytes);
  PremultipliedImage white = image(12, 2);
  std::fill(white.bytes.begin(), white.bytes.end(), uint8_t{255});
  const PremultipliedImage w = halve_image(white);
  EXPECT_TRUE(std::all_of(w.bytes.begin(), w.bytes.end(), [](uint8_t b) { return b == 255; }));
  // A buffer shorter than its size reads zeros past its end instead of past the allocation.
  PremultipliedImage short_src = image(4, 4);
  short_src.bytes.resize(20);
  const PremultipliedImage z = halve_image(short_src);
  EXPECT_EQ(z.bytes[4 * 3], 0);
}

TEST(TransformTextures, LevelsAndFiltersFollowTheScale) {
  MemoryTextureStore store;
  auto t = new_transform_textures(store, "transform-3", image(5, 3), {1, 1.5f});
  EXPECT_EQ(t->uv0, (std::array<float, 2>{1, 1}));
  EXPECT_EQ(store.creates, 1u);
  struct Case { float x, a; bool nearest_requested; uint32_t level; bool nearest; };
  for (const Case& c : {Case{1, 1, false, 0, false}, Case{1, 1, true, 0, true}, Case{2, 1, false, 0, true},
                        Case{2, 1.1f, false, 0, false}, Case{0, 1, true, 0, false}, Case{NAN, 1, true, 0, false},
                        Case{0.25f, 1, false, 2, false}, Case{1e-4f, 1, false, 12, false}, Case{0.5f, 1, false, 0, false}}) {
    const TransformTexture got = transform_texture_for_scale(*t, store, c.x, c.a, c.nearest_requested);
    ASSERT_TRUE(got.texture) << c.x;
    const std::string want = "transform-3-" + std::to_string(c.level) + (c.nearest ? "-nearest" : "-linear");
    EXPECT_EQ(got.texture->name, want) << c.x << " " << c.a;
    EXPECT_EQ(got.texture->sampling.nearest, c.nearest);
  }
  // 5 × 3 → 3 × 2 → 2 × 1 → 1 × 1, then no further level; level 12 shows the 1 × 1 one.
  ASSERT_EQ(t->levels.size(), 4u);
  EXPECT_EQ(t->levels[3]->width, 1u);
  EXPECT_EQ(t->textures.back().texture->width, 1u);
  const size_t made = store.creates;
  (void)transform_texture_for_scale(*t, store, 0.25f, 1, false);
  EXPECT_EQ(store.creates, made);  // asked again: the same texture
  // Level 1 of a 5-wide image covers 5 / (2 × 3) of its texture.
  const TransformTexture l1 = transform_texture_for_scale(*t, store, 0.4f, 1, false);
  EXPECT_EQ(l1.texture->name, "transform-3-1-linear");
  EXPECT_NEAR(l1.uv[0], 5.0 / 6.0, 1e-6);
  EXPECT_NEAR(l1.uv[1], 3.0 / 4.0, 1e-6);
  // Levels made straight from a finer one, skipping those between, hold what halving step by step gives.
  auto big = new_transform_textures(store, "transform-4", image(70, 50), {1, 1});
  for (const float x : {0.1f, 0.26f, 0.02f}) (void)transform_texture_for_scale(*big, store, x, 1, false);
  PremultipliedImage step = image(70, 50);
  for (size_t k = 1; k < big->levels.size(); ++k) {
    step = halve_image(step);
    if (big->levels[k]) {
      EXPECT_TRUE(big->levels[k]->bytes == step.bytes) << "level " << k;
    }
  }
  EXPECT_TRUE(big->levels[3] && big->levels[1] && big->levels[5]) << "levels 3, 1 and 5 were asked for";
  EXPECT_FALSE(big->levels[2]) << "level 2 was never shown";
}

}  // namespace
}  // namespace qv::ui::overlay_items_test
