// The layer walk and its entry points: tiling independence, clipping, groups, artboards, adjustment
// quantisation, Dissolve, channel restrictions and the per-thread colour state around a composite.
#include "compose/composite.hpp"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>
#include <sys/resource.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>

#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/layer_list.hpp"
#include "compose/pixel.hpp"
#include "compose/tiles.hpp"
#include "fixture.hpp"

namespace qv::compose::composite_test {
namespace {

using test::make_doc;
using test::pattern_layer;
using test::solid_layer;

vector::Path rect_path(double x0, double y0, double x1, double y1, bool inverted = false) {
  vector::Path p;
  vector::Subpath sp;
  sp.closed = true;
  for (auto [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
    const geom::Point pt{x, y};
    sp.knots.push_back({pt, pt, pt, false});
  }
  p.subpaths.push_back(sp);
  p.inverted = inverted;
  return p;
}

// A document that exercises every path of the walk whose result could depend on the tiling: layers
// spanning tile seams, an isolated group with a feathered mask, a pass-through group with a clipped
// layer, Dissolve, an adjustment layer, a vector mask and a layer at partial opacity.
doc::Document busy_document(raster::ColorMode mode) {
  doc::Document d = make_doc(700, 530, mode);
  d.layers.push_back(pattern_layer({0, 0, 700, 530}, 1));
  doc::Layer mult = pattern_layer({40, 30, 650, 500}, 2);
  mult.blend = BlendMode::Multiply;
  mult.opacity = 0.7f;
  d.layers.push_back(mult);

  doc::Layer group = doc::new_layer("group", doc::GroupContent{});
  group.blend = BlendMode::Normal;
  group.group()->children.push_back(solid_layer({100, 90, 420, 400}, {0.9f, 0.2f, 0.1f, 0.8f}));
  doc::Layer inner = pattern_layer({250, 200, 600, 520}, 3);
  inner.blend = BlendMode::Overlay;
  group.group()->children.push_back(inner);
  doc::Mask m = doc::new_white_mask();
  if (!raster::fill_region(m.surface, {0, 0, 300, 530}, std::vector<float>{0.0f})) std::abort();
  m.feather = 6.0f;
  group.mask = m;
  d.layers.push_back(group);

  doc::Layer pass = doc::new_layer("pass", doc::GroupContent{});
  pass.group()->children.push_back(solid_layer({300, 10, 690, 300}, {0.1f, 0.5f, 0.9f, 0.6f}));
  pass.opacity = 0.8f;
  d.layers.push_back(pass);
  doc::Layer clipped = pattern_layer({0, 0, 700, 530}, 4);
  clipped.clipped = true;
  clipped.blend = BlendMode::Screen;
  d.layers.push_back(clipped);

  doc::Layer dissolve = solid_layer({10, 300, 520, 520}, {0.2f, 0.9f, 0.3f, 0.5f});
  dissolve.blend = BlendMode::Dissolve;
  dissolve.vector_mask = vector::VectorMask{rect_path(20.5, 310.25, 480.75, 515.5)};
  d.layers.push_back(dissolve);

  doc::Layer adj = doc::new_layer("invert", doc::Adjustment{doc::Invert{}});
  adj.opacity = 0.35f;
  d.layers.push_back(adj);
  return d;
}

void expect_bit_identical(const RgbaBuffer& a, const RgbaBuffer& b, const std::string& what) {
  ASSERT_EQ(a.rect, b.rect) << what;
  ASSERT_EQ(a.pixels.size(), b.pixels.size()) << what;
  size_t diff = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    if (std::memcmp(&a.pixels[i], &b.pixels[i], sizeof(float)) != 0) ++diff;
  EXPECT_EQ(diff, 0u) << what;
}

TEST(CompositeTiling, SameBitsForAnyTileEdgeAndPoolSize) {
  for (raster::ColorMode mode : {raster::ColorMode::Rgb, raster::ColorMode::Lab}) {
    const doc::Document d = busy_document(mode);
    const geom::Rect all{0, 0, 700, 530};
    tbb::task_arena one(1);
    const RgbaBuffer ref = one.execute([&] { return composite_region(d, all, 256); });
    // A composite that actually blends something, not an empty canvas.
    ASSERT_GT(ref.pixels[4 * (200 * 700 + 350) + 3], 0.5f);
    for (int threads : {1, 16}) {
      tbb::task_arena arena(threads);
      for (int32_t edge : {256, 97, 1000}) {
        const RgbaBuffer got = arena.execute([&] { return composite_region(d, all, edge); });
        expect_bit_identical(ref, got,
                             "mode " + std::to_string(int(mode)) + " threads " + std::to_string(threads) +
                                 " edge " + std::to_string(edge));
      }
    }
    // A sub-rectangle is the same pixels as the matching part of the whole.
    const geom::Rect sub{123, 77, 611, 402};
    const RgbaBuffer part = composite_region(d, sub, 97);
    for (int32_t y = sub.y0; y < sub.y1; y += 37) {
      for (int32_t x = sub.x0; x < sub.x1; x += 41) {
        const float* p = part.px(static_cast<size_t>((y - sub.y0) * sub.width() + (x - sub.x0)));
        const float* q = ref.px(static_cast<size_t>(y * 700 + x));
        EXPECT_EQ(std::memcmp(p, q, 16), 0) << x << "," << y;
      }
    }
  }
}

TEST(CompositeTiling, CmykAndMultichannelDocumentsAreTilingIndependentToo) {
  doc::Document cmyk = make_doc(600, 300, raster::ColorMode::Cmyk);
  const raster::PixelFormat cmyk8{raster::ColorMode::Cmyk, raster::SampleType::U8, true};
  cmyk.layers.push_back(pattern_layer({0, 0, 600, 300}, 11, cmyk8));
  doc::Layer over = pattern_layer({100, 50, 500, 280}, 12, cmyk8);
  over.blend = BlendMode::Multiply;
  cmyk.layers.push_back(over);
  doc::Document multi = make_doc(600, 300, raster::ColorMode::Multichannel);
  multi.channels.push_back(doc::Channel{
      "spot", raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false})});
  multi.channels.back().spot = doc::SpotColor{{raster::ColorMode::Rgb, {0, 0.6f, 0.9f, 0}, 1.0f}, 0.5f};
  if (!raster::fill_region(multi.channels.back().surface, {0, 0, 300, 300}, std::vector<float>{0.7f}))
    std::abort();
  multi.layers.push_back(solid_layer({400, 0, 600, 300}, {1, 0, 0, 0.5f}));
  for (const doc::Document* d : {&cmyk, &multi}) {
    tbb::task_arena one(1), many(16);
    const RgbaBuffer ref = one.execute([&] { return composite_region(*d, {0, 0, 600, 300}, 256); });
    for (int32_t edge : {97, 1000})
      expect_bit_identical(ref, many.execute([&] {
        return composite_region(*d, {0, 0, 600, 300}, edge);
      }),
                           "edge");
  }
  // Multichannel: where no layer covers the canvas, the ink base shows (opaque), not transparency.
  const RgbaBuffer m = composite_region(multi, {0, 0, 600, 300});
  EXPECT_EQ(m.px(10 * 600 + 350)[3], 1.0f);
}

TEST(CompositeTiling, PixelLayerRowPathEqualsBufferedPath) {
  // An empty visible clipped layer changes no pixel but sends its base through the buffered path.
  for (BlendMode mode : {BlendMode::Normal, BlendMode::Screen}) {
    doc::Document d = busy_document(raster::ColorMode::Rgb);
    d.layers.resize(2);
    d.layers[1].blend = mode;
    doc::Document buffered = d;
    doc::Layer empty = solid_layer({}, {});
    empty.clipped = true;
    buffered.layers.push_back(empty);
    expect_bit_identical(composite_region(d, {0, 0, 700, 530}), composite_region(buffered, {0, 0, 700, 530}),
                         "row path");
  }
}

// The composite of `rect` put together from pieces of at most one tile edge, each drawn by the layer
// walk into its own buffer: the reference the direct stack path is held to.
RgbaBuffer composite_by_walk(const doc::Document& d, const geom::Rect& rect) {
  RgbaBuffer out(rect);
  for (int32_t y = rect.y0; y < rect.y1; y += 100) {
    for (int32_t x = rect.x0; x < rect.x1; x += 100) {
      const geom::Rect piece{x, y, std::min(x + 100, rect.x1), std::min(y + 100, rect.y1)};
      const RgbaBuffer p = composite_region(d, piece);
      for (int32_t r = piece.y0; r < piece.y1; ++r)
        std::memcpy(out.px(static_cast<size_t>((r - rect.y0) * rect.width() + (piece.x0 - rect.x0))),
                    p.px(static_cast<size_t>((r - piece.y0) * piece.width())),
                    static_cast<size_t>(piece.width()) * 4 * sizeof(float));
    }
  }
  return out;
}

// Layers of a plain 8-bit stack: one whose empty tiles show a coloured default pixel, one at partial
// opacity and one at partial fill opacity, starting and ending inside surface tiles and on them.
struct StackLayers {
  doc::Layer tinted, half, faint;
};
StackLayers stack_layers() {
  doc::Layer tinted = pattern_layer({300, 260, 420, 500}, 7);
  std::get<raster::Surface>(tinted.content).default_pixel = {200, 40, 90, 77};
  doc::Layer half = pattern_layer({0, 0, 700, 530}, 8);
  half.opacity = 0.45f;
  doc::Layer faint = pattern_layer({90, 17, 611, 333}, 9);
  faint.fill_opacity = 0.6f;
  return {tinted, half, faint};
}

TEST(CompositeTiling, StackOfPlainEightBitLayersDrawnStraightIntoTheOutput) {
  // Stacks the direct path takes: layers that start and end inside surface tiles, a layer whose empty
  // tiles show a coloured default pixel, partial and zero opacity, a hidden base with a visible clipped
  // layer, a hidden clipped layer, and no layers at all; over rectangles at and off the tile grid.
  const auto [tinted, half, faint] = stack_layers();
  doc::Layer none = pattern_layer({0, 0, 700, 530}, 10);
  none.opacity = 0.0f;
  doc::Layer hidden = pattern_layer({0, 0, 700, 530}, 11);
  hidden.visible = false;
  doc::Layer clipped = solid_layer({0, 0, 700, 530}, {1, 0, 0, 1});
  clipped.clipped = true;
  doc::Layer hidden_clipped = clipped;
  hidden_clipped.visible = false;
  const std::vector<std::vector<doc::Layer>> stacks = {
      {pattern_layer({13, 5, 650, 511}, 1), half, faint},
      {tinted, pattern_layer({257, 0, 700, 255}, 2), none},
      {hidden, clipped, faint, hidden_clipped, tinted},
      {},
  };
  const geom::Rect rects[] = {{0, 0, 700, 530}, {37, 11, 661, 529}, {-40, -3, 300, 280}};
  tbb::task_arena many(16);
  for (size_t i = 0; i < stacks.size(); ++i) {
    doc::Document d = make_doc(700, 530);
    d.layers = stacks[i];
    ASSERT_TRUE(plain_rgba8_stack(d.layers, new_composite_context(d, nullptr)).has_value()) << "stack " << i;
    for (const geom::Rect& rect : rects) {
      expect_bit_identical(composite_by_walk(d, rect),
                           many.execute([&] { return composite_region(d, rect); }),
                           "stack " + std::to_string(i) + " at " + std::to_string(rect.x0));
    }
  }
  // Anything else goes through the layer walk.
  doc::Layer masked = pattern_layer({0, 0, 700, 530}, 3);
  masked.mask = doc::new_white_mask();
  doc::Layer multiply = pattern_layer({0, 0, 700, 530}, 4);
  multiply.blend = BlendMode::Multiply;
  doc::Layer wide = pattern_layer({0, 0, 70, 53}, 5, test::rgba(raster::SampleType::U16));
  doc::Layer group = doc::new_layer("group", doc::GroupContent{});
  for (const doc::Layer& odd : {masked, multiply, wide, group, clipped}) {
    doc::Document d = make_doc(700, 530);
    d.layers = {pattern_layer({0, 0, 700, 530}, 6), odd};
    if (odd.clipped) d.layers.push_back(odd);
    EXPECT_FALSE(plain_rgba8_stack(d.layers, new_composite_context(d, nullptr)).has_value());
  }
}

// FNV-1a of a buffer's float bytes.
uint64_t pixel_hash(const RgbaBuffer& b) {
  uint64_t h = 1469598103934665603u;
  const auto* p = reinterpret_cast<const unsigned char*>(b.pixels.data());
  for (size_t i = 0; i < b.pixels.size() * sizeof(float); ++i) h = (h ^ p[i]) * 1099511628211u;
  return h;
}

TEST(CompositeTiling, StackOfPlainEightBitLayersKeepsItsPinnedBits) {
  // The direct stack path and the layer walk are held to each other above; this holds both to the bits
  // they gave when pinned, so a change of rounding in either (a divide traded for a reciprocal, the
  // operations reordered) fails here even when it changes both alike. Every alpha byte, partial
  // opacities, and a layer whose empty tiles show a coloured default pixel.
  const auto [tinted, half, faint] = stack_layers();
  doc::Document d = make_doc(700, 530);
  d.layers = {pattern_layer({13, 5, 650, 511}, 1), half, tinted, faint, pattern_layer({0, 0, 700, 530}, 2)};
  tbb::task_arena many(16);
  const struct {
    geom::Rect rect;
    uint64_t hash;
  } cases[] = {{{0, 0, 700, 530}, 9982053096672936475u},
               {{37, 11, 661, 529}, 14392571551832214540u},
               {{0, 0, 60, 70}, 14486917418183802444u}};
  for (const auto& c : cases) {
    const RgbaBuffer out = many.execute([&] { return composite_region(d, c.rect); });
    EXPECT_EQ(pixel_hash(out), c.hash) << "at " << c.rect.x0 << ", " << c.rect.y0;
  }
}

TEST(CompositeTiling, CollectsVisibleEffectLayersGroupFirst) {
  doc::DropShadow ds;
  ds.size = 4;
  doc::Layer hidden_base = solid_layer({0, 0, 10, 10}, {1, 1, 1, 1});
  hidden_base.visible = false;
  doc::Layer clipped_fx = solid_layer({0, 0, 10, 10}, {1, 1, 1, 1});
  clipped_fx.clipped = true;
  clipped_fx.effects.items.push_back(ds);
  doc::Layer group = doc::new_layer("g", doc::GroupContent{});
  group.effects.items.push_back(ds);
  doc::Layer child = solid_layer({0, 0, 10, 10}, {1, 1, 1, 1});
  child.effects.items.push_back(ds);
  group.group()->children = {solid_layer({0, 0, 5, 5}, {1, 1, 1, 1}), child};
  const std::vector<doc::Layer> layers{hidden_base, clipped_fx, group};
  std::vector<const doc::Layer*> out;
  collect_effect_layers(layers, {0, 0, 100, 100}, 0, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], &layers[2]);
  EXPECT_EQ(out[1], &layers[2].group()->children[1]);
}

TEST(CompositeTiling, LabFlagIsBackToCallerValueOnEveryThread) {
  const doc::Document d = busy_document(raster::ColorMode::Lab);
  tbb::task_arena arena(16);
  arena.execute([&] {
    (void)composite_region(d, {0, 0, 700, 530}, 97);
    std::atomic<int> set{0};
    tbb::parallel_for(0, 256, [&](int) { set += lab_document_flag() ? 1 : 0; });
    EXPECT_EQ(set.load(), 0);
  });
  {
    LabDocumentScope mine(true);
    (void)composite_region(d, {0, 0, 100, 100});  // single tile, calling thread
    EXPECT_TRUE(lab_document_flag());
  }
}

TEST(CompositeEntry, EmptyRectReadsNothingAndKeepsRect) {
  const doc::Document d = busy_document(raster::ColorMode::Rgb);
  const RgbaBuffer b = composite_region(d, {10, 10, 10, 20});
  EXPECT_TRUE(b.pixels.empty());
  EXPECT_EQ(b.rect, (geom::Rect{10, 10, 10, 20}));
  EXPECT_TRUE(composite_document(make_doc(0, 0)).pixels.empty());
  const RgbaBuffer none = composite_document(make_doc(3, 2));
  ASSERT_EQ(none.pixels.size(), 24u);
  for (float v : none.pixels) EXPECT_EQ(v, 0.0f);
}

TEST(CompositeEntry, RgbDocumentRunsWithoutTransformAndLeavesCallersInPlace) {
  // An installed pair (of no real transforms) must not be used for an RGB document, and must be back
  // afterwards, also when the composite is tiled over the pool.
  auto pair = std::make_shared<color::DisplayTransform>();
  const color::DisplayTransformScope scope(pair);
  const doc::Document d = busy_document(raster::ColorMode::Rgb);
  (void)composite_region(d, {0, 0, 700, 530});
  EXPECT_EQ(color::current_display_transform().get(), pair.get());
}

RgbaBuffer one_pixel(const doc::Document& d, int32_t x, int32_t y) {
  return composite_region(d, {x, y, x + 1, y + 1});
}

TEST(LayerWalk, EveryBlendModeGivesTheBitsOfCompositePerPixel) {
  // The rows blended four pixels at a time and the rows read straight from 8-bit tiles, held to
  // composite() pixel by pixel: every mode at a partial opacity, a rectangle across both tile seams
  // whose width leaves a remainder, empty tiles showing a tinted default pixel, and a 16-bit layer read
  // through the general conversion.
  const geom::Rect rect{250, 3, 301, 270};
  const doc::Layer base = pattern_layer({0, 0, 320, 280}, 21);
  for (raster::SampleType depth : {raster::SampleType::U8, raster::SampleType::U16}) {
    doc::Layer top = pattern_layer({240, 0, 290, 260}, 22, test::rgba(depth));
    if (depth == raster::SampleType::U8) std::get<raster::Surface>(top.content).default_pixel = {200, 40, 90, 77};
    top.opacity = 0.6f;
    std::vector<float> below(static_cast<size_t>(rect.area()) * 4), above(below.size());
    color::read_region_rgba(std::get<raster::Surface>(base.content), rect, below);
    color::read_region_rgba(std::get<raster::Surface>(top.content), rect, above);
    for (int m = 0; m < color::kBlendModeCount; ++m) {
      const auto mode = static_cast<BlendMode>(m);
      if (mode == BlendMode::Dissolve) continue;  // position noise, tested on its own
      top.blend = mode;
      doc::Document d = make_doc(320, 280);
      d.layers = {base, top};
      const RgbaBuffer got = composite_region(d, rect);
      ASSERT_EQ(got.pixel_count(), static_cast<size_t>(rect.area()));
      for (size_t j = 0; j < got.pixel_count(); ++j) {
        const float* b = below.data() + 4 * j;
        const float* s = above.data() + 4 * j;
        const Rgba backdrop = composite(BlendMode::Normal, {0, 0, 0, 0}, {b[0], b[1], b[2], b[3]}, 1.0f);
        const Rgba want = s[3] > 0.0f ? composite(mode, backdrop, {s[0], s[1], s[2], s[3]}, 0.6f) : backdrop;
        ASSERT_EQ(std::memcmp(got.px(j), want.data(), sizeof want), 0)
            << "mode " << m << " depth " << static_cast<int>(depth) << " pixel " << j;
      }
    }
  }
}

TEST(LayerWalk, HiddenBaseHidesItsClippedLayersAndBottomClippedLayerIsOrdinary) {
  doc::Document d = make_doc(4, 4);
  doc::Layer base = solid_layer({0, 0, 4, 4}, {0, 0, 1, 1});
  base.visible = false;
  doc::Layer clip = solid_layer({0, 0, 4, 4}, {1, 0, 0, 1});
  clip.clipped = true;
  d.layers = {base, clip};
  EXPECT_EQ(one_pixel(d, 1, 1).pixels[3], 0.0f);
  d.layers = {clip};  // clipped with nothing below: drawn as an ordinary layer
  EXPECT_EQ(one_pixel(d, 1, 1).pixels, (PixelPlane{1, 0, 0, 1}));
}

TEST(LayerWalk, ClippedLayerNeverChangesBaseAlpha) {
  doc::Document d = make_doc(8, 1);
  doc::Layer base = solid_layer({0, 0, 4, 1}, {0, 0, 1, 0.5f}, test::rgba(raster::SampleType::F32));
  doc::Layer clip = solid_layer({0, 0, 8, 1}, {1, 0, 0, 1});
  clip.clipped = true;
  d.layers = {base, clip};
  const RgbaBuffer b = composite_region(d, {0, 0, 8, 1});
  EXPECT_EQ(std::vector<float>(b.px(1), b.px(1) + 4), (std::vector<float>{1, 0, 0, 0.5f}));
  EXPECT_EQ(b.px(6)[3], 0.0f);  // where the base is transparent the clipped layer leaves no trace
}

TEST(LayerWalk, PassThroughGroupAtFullOpacityEqualsChildrenInline) {
  doc::Document flat = busy_document(raster::ColorMode::Rgb);
  flat.layers.resize(2);
  doc::Document grouped = flat;
  doc::Layer g = doc::new_layer("g", doc::GroupContent{});
  ASSERT_EQ(g.blend, BlendMode::PassThrough);
  doc::Layer top = pattern_layer({50, 50, 300, 300}, 9);
  top.blend = BlendMode::Difference;
  g.group()->children.push_back(top);
  grouped.layers.push_back(g);
  flat.layers.push_back(top);
  expect_bit_identical(composite_region(flat, {0, 0, 400, 400}), composite_region(grouped, {0, 0, 400, 400}),
                       "pass-through");
  // With fill opacity below 1 the group is isolated: PassThrough then blends like Normal.
  grouped.layers.back().fill_opacity = 0.5f;
  grouped.layers.back().opacity = 1.0f;
  doc::Document normal = grouped;
  normal.layers.back().blend = BlendMode::Normal;
  expect_bit_identical(composite_region(normal, {0, 0, 400, 400}),
                       composite_region(grouped, {0, 0, 400, 400}), "isolated pass-through");
}

TEST(LayerWalk, ArtboardClipsAndPaintsItsBackground) {
  doc::Document d = make_doc(20, 10);
  doc::Layer g = doc::new_layer("board", doc::GroupContent{});
  g.group()->artboard = doc::Artboard{{5, 0, 10, 10}, doc::ArtboardBackground::White{}, ""};
  g.group()->children.push_back(solid_layer({0, 0, 20, 5}, {1, 0, 0, 1}));
  d.layers = {g};
  const RgbaBuffer b = composite_region(d, {0, 0, 20, 10});
  EXPECT_EQ(b.px(2)[3], 0.0f);                                                            // outside the board
  EXPECT_EQ(std::vector<float>(b.px(6), b.px(6) + 4), (std::vector<float>{1, 0, 0, 1}));  // child
  EXPECT_EQ(std::vector<float>(b.px(20 * 7 + 6), b.px(20 * 7 + 6) + 4), (std::vector<float>{1, 1, 1, 1}));
  g.group()->children.clear();
  d.layers = {g};
  EXPECT_EQ(one_pixel(d, 7, 7).pixels, (PixelPlane{1, 1, 1, 1}));  // empty board is still white
}

// A board over a layer below it: the board's own rectangle composited alone (the board covering the
// whole area) has the bits of the same pixels in a larger composite (the board inside it), for
// opaque, translucent and no backgrounds, in RGB and in Lab; an opaque background hides what is below.
TEST(LayerWalk, ABoardCoveringTheAreaGivesTheBitsOfTheBoardInsideALargerOne) {
  struct Case {
    const char* what;
    doc::ArtboardBackground background;
    raster::ColorMode mode;
  };
  color::Color half_blue;
  half_blue.c = {0.1f, 0.3f, 0.9f, 0};
  half_blue.alpha = 0.4f;
  const Case cases[] = {
      {"white", doc::ArtboardBackground::White{}, raster::ColorMode::Rgb},
      {"translucent", doc::ArtboardBackground::Custom{half_blue}, raster::ColorMode::Rgb},
      {"transparent", doc::ArtboardBackground::Transparent{}, raster::ColorMode::Rgb},
      {"white in Lab", doc::ArtboardBackground::White{}, raster::ColorMode::Lab},
      {"translucent in Lab", doc::ArtboardBackground::Custom{half_blue}, raster::ColorMode::Lab},
  };
  const geom::Rect board{40, 30, 340, 290};
  for (const Case& c : cases) {
    doc::Document d = make_doc(400, 320, c.mode);
    doc::Layer g = doc::new_layer("board", doc::GroupContent{});
    g.group()->artboard = doc::Artboard{board, c.background, ""};
    doc::Layer child = solid_layer({100, 60, 200, 160}, {0.8f, 0.2f, 0.1f, 0.6f});
    g.group()->children.push_back(child);
    d.layers = {solid_layer({0, 0, 400, 320}, {0.2f, 0.7f, 0.3f, 0.8f}), g};
    const RgbaBuffer whole = composite_region(d, {0, 0, 400, 320}, 512);
    const RgbaBuffer alone = composite_region(d, board, 512);
    RgbaBuffer cut(board);
    for (int32_t y = board.y0; y < board.y1; ++y)
      std::memcpy(cut.px(size_t(y - board.y0) * size_t(board.width())), whole.px(size_t(y) * 400 + board.x0),
                  size_t(board.width()) * 4 * sizeof(float));
    expect_bit_identical(alone, cut, c.what);
    const float* corner = alone.px(0);  // the background over the layer below, no child there
    if (std::holds_alternative<doc::ArtboardBackground::White>(c.background.value) &&
        c.mode == raster::ColorMode::Rgb) {
      EXPECT_EQ(std::vector<float>(corner, corner + 4), (std::vector<float>{1, 1, 1, 1})) << c.what;
    }
    if (std::holds_alternative<doc::ArtboardBackground::Transparent>(c.background.value)) {
      EXPECT_EQ(std::vector<float>(corner, corner + 4), std::vector<float>(whole.px(0), whole.px(0) + 4))
          << c.what << ": the layer below shows through";
    }
    if (std::holds_alternative<doc::ArtboardBackground::Custom>(c.background.value)) {
      EXPECT_GT(corner[2], 0.4f) << c.what << ": the blue background is over the green";
      EXPECT_GT(corner[1], 0.4f) << c.what << ": the green still shows through";
    }
  }
}

TEST(LayerWalk, AdjustmentLayersQuantiseToTheDocumentDepth) {
  struct Case {
    raster::SampleType depth;
    float step;
  };
  for (const Case c : {Case{raster::SampleType::U8, 255.0f}, Case{raster::SampleType::U16, 32768.0f},
                       Case{raster::SampleType::F32, 0.0f}}) {
    doc::Document d = make_doc(16, 16, raster::ColorMode::Rgb, c.depth);
    d.layers.push_back(solid_layer({0, 0, 16, 16}, {0.123456f, 0.654321f, 0.333333f, 0.777777f},
                                   test::rgba(raster::SampleType::F32)));
    doc::Layer adj = doc::new_layer("invert", doc::Adjustment{doc::Invert{}});
    adj.opacity = 0.0f;  // draws nothing, still quantises
    d.layers.push_back(adj);
    const RgbaBuffer b = composite_region(d, {0, 0, 16, 16});
    for (float v : std::vector<float>(b.px(0), b.px(0) + 4)) {
      if (c.step == 0.0f) {
        // Not snapped to any grid: at least one channel is off both 8- and 16-bit steps.
        EXPECT_TRUE(v * 255.0f != std::round(v * 255.0f)) << v;
      } else {
        EXPECT_EQ(v * c.step, std::round(v * c.step)) << v;
      }
    }
  }
}

TEST(LayerWalk, DissolveIsAllOrNothingAndFixedToCanvasPositions) {
  doc::Document d = make_doc(300, 300);
  doc::Layer l = solid_layer({0, 0, 300, 300}, {0.2f, 0.4f, 0.6f, 1.0f});
  l.blend = BlendMode::Dissolve;
  l.opacity = 0.5f;
  d.layers = {l};
  const RgbaBuffer whole = composite_region(d, {0, 0, 300, 300}, 64);
  size_t shown = 0;
  for (size_t j = 0; j < whole.pixel_count(); ++j) {
    const float a = whole.px(j)[3];
    ASSERT_TRUE(a == 0.0f || a == 1.0f);
    shown += a == 1.0f;
  }
  EXPECT_NEAR(double(shown) / whole.pixel_count(), 0.5, 0.02);
  const RgbaBuffer part = composite_region(d, {100, 100, 180, 130});
  for (int32_t y = 100; y < 130; ++y)
    for (int32_t x = 100; x < 180; ++x)
      ASSERT_EQ(part.px(static_cast<size_t>((y - 100) * 80 + x - 100))[3],
                whole.px(static_cast<size_t>(y * 300 + x))[3]);
}

TEST(LayerWalk, ExcludedRedKeepsBackdropRedAndLetsAlphaChange) {
  doc::Document d = make_doc(2, 1);
  d.layers.push_back(
      solid_layer({0, 0, 2, 1}, {0.25f, 0.25f, 0.25f, 0.5f}, test::rgba(raster::SampleType::F32)));
  doc::Layer top = solid_layer({0, 0, 2, 1}, {1, 1, 1, 1});
  top.excluded_channels = 1;
  d.layers.push_back(top);
  const RgbaBuffer b = composite_region(d, {0, 0, 2, 1});
  EXPECT_FLOAT_EQ(b.px(0)[0], 0.25f);
  EXPECT_FLOAT_EQ(b.px(0)[1], 1.0f);
  EXPECT_FLOAT_EQ(b.px(0)[3], 1.0f);
  // Ignored in CMYK documents.
  d.mode = raster::ColorMode::Lab;
  EXPECT_NEAR(composite_region(d, {0, 0, 2, 1}).px(0)[0], 1.0f, 1e-3f);
}

TEST(LayerWalk, OpacityZeroLayerLeavesBackdropUnchanged) {
  doc::Document d = make_doc(4, 4);
  d.layers.push_back(
      solid_layer({0, 0, 4, 4}, {0.2f, 0.3f, 0.4f, 0.6f}, test::rgba(raster::SampleType::F32)));
  const RgbaBuffer before = composite_region(d, {0, 0, 4, 4});
  doc::Layer top = solid_layer({0, 0, 4, 4}, {1, 0, 0, 1});
  top.opacity = 0.0f;
  top.blend = BlendMode::Screen;
  d.layers.push_back(top);
  expect_bit_identical(before, composite_region(d, {0, 0, 4, 4}), "opacity 0");
}

// A drop shadow a billion pixels wide on a 16 × 16 document: the blur's scratch follows the map, not
// the radius (a widened line would take gigabytes per thread), and the layer's 64 pixels of coverage
// spread that thin leave the picture as the layer alone draws it.
TEST(LayerWalk, ShadowWiderThanTheDocumentCompositesInBoundedMemory) {
  doc::Document d = make_doc(16, 16, raster::ColorMode::Rgb, raster::SampleType::F32);
  doc::Layer l = solid_layer({4, 4, 12, 12}, {1, 1, 1, 1}, test::rgba(raster::SampleType::F32));
  doc::DropShadow ds;
  ds.size = 1e9f;
  l.effects.items.push_back(ds);
  d.layers = {l};
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const RgbaBuffer got = composite_document(d);
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak resident growth in KiB";
  d.layers[0].effects.items.clear();
  const RgbaBuffer want = composite_document(d);
  ASSERT_EQ(got.pixels.size(), want.pixels.size());
  for (size_t i = 0; i < got.pixels.size(); ++i) ASSERT_NEAR(got.pixels[i], want.pixels[i], 1e-6f) << i;
}

TEST(RenderLayerRegion, HiddenLayerIsTransparentAndVisibleLayerIsItsPixels) {
  doc::Layer l = solid_layer({0, 0, 4, 4}, {0.5f, 0.5f, 0.5f, 1});
  const RgbaBuffer shown = render_layer_region(l, {0, 0, 2, 2});
  EXPECT_NEAR(shown.px(3)[0], 0.5f, 1.0f / 255);
  l.visible = false;
  for (float v : render_layer_region(l, {0, 0, 2, 2}).pixels) EXPECT_EQ(v, 0.0f);
}

TEST(RenderLayerRegion, PatternFillsHaveNoPatternsWithoutADocument) {
  doc::Pattern bricks{"p1", "Bricks", 2, 2, raster::new_surface(test::rgba(raster::SampleType::F32))};
  ASSERT_TRUE(raster::fill_region(bricks.surface, {0, 0, 2, 2}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f}));
  const vector::Fill fill{vector::Fill::Pattern{"Bricks", 1.0f, "p1"}};
  const doc::Layer l = doc::new_layer("fill", fill);
  for (float v : render_layer_region(l, {0, 0, 3, 3}).pixels) EXPECT_EQ(v, 0.0f);
  // The exporter's entry resolves the same fill through the patterns it is given.
  const RgbaBuffer painted = render_fill_layer_region(l, fill, {0, 0, 3, 3}, std::span(&bricks, 1));
  ASSERT_EQ(painted.pixel_count(), 9u);
  EXPECT_NEAR(painted.px(4)[2], 0.6f, 1e-5f);
  EXPECT_NEAR(painted.px(4)[3], 1.0f, 1e-5f);
}

// A fill layer blends the colour it shows, which is what a pixel layer of the document's format holding
// its paint shows: in Grayscale, CMYK and Lab its RGB paint is taken into the mode (and stored at the
// depth) first. The review's case: #b19044 in HardLight over black in an 8-bit Grayscale document shows
// grey 145, and 145 in HardLight over 0 is 35, not the 49 its RGB gives.
TEST(FillLayerComposite, BlendsTheColourAPixelLayerOfItsPaintShows) {
  const color::Color paint{raster::ColorMode::Rgb, {0xb1 / 255.0f, 0x90 / 255.0f, 0x44 / 255.0f, 0}, 1.0f};
  for (const auto mode : {raster::ColorMode::Grayscale, raster::ColorMode::Cmyk, raster::ColorMode::Lab})
    for (const auto depth : {raster::SampleType::U8, raster::SampleType::U16})
      for (const BlendMode blend : {BlendMode::Normal, BlendMode::HardLight, BlendMode::ColorDodge,
                                    BlendMode::Difference, BlendMode::Luminosity}) {
        SCOPED_TRACE(testing::Message() << int(mode) << " " << int(depth) << " " << int(blend));
        doc::Document d = make_doc(3, 2, mode, depth);
        const raster::PixelFormat format = doc::layer_pixel_format(d);
        auto black = raster::new_surface(format);
        ASSERT_TRUE(raster::fill_region(black, {0, 0, 3, 2}, color::rgba_to_pixel(format, {0, 0, 0, 1}).span()));
        d.layers.push_back(doc::new_layer("black", std::move(black)));
        doc::Document as_pixels = d;
        doc::Layer fill = doc::new_layer("fill", vector::Fill{vector::Fill::Solid{paint}});
        fill.blend = blend;
        d.layers.push_back(fill);
        const color::Rgb rgb = color::color_to_rgb(paint);
        auto stored = raster::new_surface(format);
        ASSERT_TRUE(raster::fill_region(stored, {0, 0, 3, 2},
                                        color::rgba_to_pixel(format, {rgb[0], rgb[1], rgb[2], 1}).span()));
        doc::Layer pixels = doc::new_layer("pixels", std::move(stored));
        pixels.blend = blend;
        as_pixels.layers.push_back(std::move(pixels));
        const RgbaBuffer a = composite_document(d), b = composite_document(as_pixels);
        for (size_t i = 0; i < a.pixels.size(); ++i) ASSERT_EQ(a.pixels[i], b.pixels[i]) << i;
        if (mode == raster::ColorMode::Grayscale && depth == raster::SampleType::U8 && blend == BlendMode::HardLight) {
          EXPECT_EQ(raster::encode_u8(a.px(0)[0]), 35);
        }
      }
}

TEST(StrokeGradientFrame, FindsTheBoxOfTheStrokesOwnReach) {
  doc::Document d = make_doc(64, 64);
  doc::Layer l = solid_layer({20, 20, 40, 40}, {1, 1, 1, 1});
  vector::Gradient g;
  g.stops = {{0.0f, color::Color{}}, {1.0f, color::Color{}}};
  auto stroke = [&](doc::StrokePosition pos, float size, vector::FxPaint paint) {
    doc::StrokeFx s;
    s.position = pos;
    s.size = size;
    s.paint = std::move(paint);
    return s;
  };
  const doc::StrokeFx outside = stroke(doc::StrokePosition::Outside, 6, g);
  const doc::StrokeFx center = stroke(doc::StrokePosition::Center, 6, g);
  const doc::StrokeFx inside = stroke(doc::StrokePosition::Inside, 6, g);
  const doc::StrokeFx solid = stroke(doc::StrokePosition::Outside, 6, vector::FxPaint::Color{});
  l.effects.items = {outside, center, inside, solid};
  d.layers.push_back(l);
  using Box = std::array<float, 4>;
  // Boxes grow from the shape's bounds by ceil(reach) - 1: 5 for reach 6, 2 for reach 3, none for 0.
  EXPECT_EQ(stroke_gradient_frame(d, l, outside), (Box{15, 15, 45, 45}));
  EXPECT_EQ(stroke_gradient_frame(d, l, center), (Box{18, 18, 42, 42}));
  EXPECT_EQ(stroke_gradient_frame(d, l, inside), (Box{20, 20, 40, 40}));
  EXPECT_EQ(stroke_gradient_frame(d, l, solid), std::nullopt);
  // A reach no gradient stroke of the layer has finds nothing.
  EXPECT_EQ(stroke_gradient_frame(d, l, stroke(doc::StrokePosition::Outside, 2, g)), std::nullopt);
  l.effects.enabled = false;
  EXPECT_EQ(stroke_gradient_frame(d, l, outside), std::nullopt);
}

}  // namespace
}  // namespace qv::compose::composite_test
