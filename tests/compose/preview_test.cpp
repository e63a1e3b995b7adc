// Previews, downscaling, output conversion and proxy documents.
#include "compose/preview.hpp"

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>

#include "cms/builtin.hpp"
#include "cms/transform.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/composite.hpp"
#include "compose/proxy.hpp"
#include "fixture.hpp"

namespace qv::compose::preview_test {
namespace {

using test::make_doc;
using test::solid_layer;

TEST(Downscaled, SizesProxyChoiceAndFullSizeShortcut) {
  // Sizes only: the composite of an empty document is cheap at any size.
  EXPECT_EQ(render_layer_preview(make_doc(4000, 3000), 256).rect, (geom::Rect{0, 0, 256, 192}));
  EXPECT_EQ(render_layer_preview(make_doc(0, 0), 256).rect, (geom::Rect{0, 0, 1, 1}));
  doc::Document d = make_doc(30, 20);
  d.layers.push_back(test::pattern_layer({0, 0, 30, 20}, 5));
  const RgbaBuffer full = composite_region(d, {0, 0, 30, 20});
  EXPECT_EQ(render_layer_preview(d, 1000).pixels, full.pixels);
  const RgbaBuffer region = composite_downscaled(d, 30, 20, geom::Rect{3, 4, 17, 9});
  EXPECT_EQ(region.pixels, composite_region(d, {3, 4, 17, 9}).pixels);
}

TEST(Downscaled, TransparentPixelsDiluteAlphaNotColour) {
  doc::Document d = make_doc(4, 4);
  d.layers.push_back(
      solid_layer({0, 0, 4, 2}, {0.2f, 0.4f, 0.6f, 1.0f}, test::rgba(raster::SampleType::F32)));
  const RgbaBuffer b = composite_downscaled(d, 1, 1);
  ASSERT_EQ(b.pixel_count(), 1u);
  EXPECT_FLOAT_EQ(b.px(0)[0], 0.2f);
  EXPECT_FLOAT_EQ(b.px(0)[2], 0.6f);
  EXPECT_FLOAT_EQ(b.px(0)[3], 0.5f);
  // Full height: every output row is one source row.
  const RgbaBuffer rows = composite_downscaled(d, 2, 4);
  EXPECT_EQ(rows.px(0)[3], 1.0f);
  EXPECT_EQ(rows.px(2 * 2)[3], 0.0f);
}

TEST(Downscaled, StripsAndTilesDoNotChangeTheResult) {
  // Taller than one strip of a narrow document, so several strips feed one accumulator.
  doc::Document d = make_doc(64, 140000 / 64 + 300);
  d.layers.push_back(test::pattern_layer({0, 0, 64, static_cast<int32_t>(d.height)}, 8));
  const RgbaBuffer a = composite_downscaled(d, 7, 333);
  tbb::task_arena one(1);
  const RgbaBuffer b = one.execute([&] { return composite_downscaled(d, 7, 333); });
  EXPECT_EQ(a.pixels, b.pixels);
}

TEST(Downscaled, APreviewComposedInSmallStripsIsTheOneStripPicture) {
  // Wide enough that a preview's strips are a tile row each while the downscale's one strip holds the
  // whole page; boxes of 5 x 5 and 4 x 4 rows straddle the strips' edges; layers overlap off the grid.
  doc::Document d = make_doc(1500, 1100);
  d.layers.push_back(test::pattern_layer({0, 0, 1500, 1100}, 3));
  d.layers.push_back(test::pattern_layer({130, 250, 1400, 790}, 11));
  d.layers.back().opacity = 0.6f;
  d.layers.push_back(test::pattern_layer({-40, 500, 700, 1180}, 17));
  for (const uint32_t edge : {300u, 375u, 1000u}) {
    SCOPED_TRACE(edge);
    const RgbaBuffer preview = render_layer_preview(d, edge, 1);
    const RgbaBuffer whole = composite_downscaled(d, preview.rect.x1, preview.rect.y1);
    EXPECT_EQ(preview.rect, whole.rect);
    EXPECT_TRUE(preview.pixels == whole.pixels);
  }
}

TEST(Rgba8, RoundsAndClamps) {
  RgbaBuffer b(geom::Rect{0, 0, 1, 1});
  b.pixels = {0.5f, -0.2f, 1.7f, std::nanf("")};
  EXPECT_EQ(rgba_to_rgba8(b).bytes, (std::vector<uint8_t>{128, 0, 255, 0}));
  // Every byte's rounding boundaries, a step to each side, and the values outside 0..1: the bytes of
  // rounding half up after clamping, NaN as 0.
  std::vector<float> values = {-0.0f, -1e-30f, 1e-30f, INFINITY, -INFINITY, 1.0f, 2.0f};
  for (int q = 0; q < 256; ++q) {
    const float edge = (static_cast<float>(q) + 0.5f) / 255.0f;
    values.insert(values.end(), {static_cast<float>(q) / 255.0f, edge, std::nextafter(edge, 0.0f),
                                 std::nextafter(edge, 2.0f)});
  }
  while (values.size() % 4 != 0) values.push_back(0.25f);
  RgbaBuffer many(geom::Rect{0, 0, static_cast<int32_t>(values.size() / 4), 1});
  many.pixels.assign(values.begin(), values.end());
  const std::vector<uint8_t> bytes = rgba_to_rgba8(many).bytes;
  ASSERT_EQ(bytes.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(bytes[i], static_cast<uint8_t>(std::floor(std::clamp(values[i], 0.0f, 1.0f) * 255.0f + 0.5f)))
        << "value " << values[i];
  const RgbaBuffer flat = flatten_over_color(b, {1, 1, 1});
  EXPECT_EQ(flat.px(0)[3], 1.0f);
}

TEST(CompositeToSurface, GreyAndLabChannelsAndNoDefaultTiles) {
  doc::Document d = make_doc(300, 10);
  d.layers.push_back(
      solid_layer({0, 0, 10, 10}, {0.5f, 0.5f, 0.5f, 1.0f}, test::rgba(raster::SampleType::F32)));
  const raster::Surface grey =
      composite_to_surface(d, {raster::ColorMode::Grayscale, raster::SampleType::F32, true});
  std::array<float, 2> ga{};
  raster::sample_pixel(grey, 3, 3, ga);
  EXPECT_NEAR(ga[0], 0.5f, 1e-6f);
  EXPECT_EQ(ga[1], 1.0f);
  EXPECT_EQ(grey.tiles.size(), 1u);  // the transparent tile right of x = 256 matches the default
  const raster::Surface lab =
      composite_to_surface(d, {raster::ColorMode::Lab, raster::SampleType::F32, false});
  std::array<float, 3> l{};
  raster::sample_pixel(lab, 3, 3, l);
  EXPECT_NEAR(l[0], 0.534f, 0.002f);
  EXPECT_NEAR(l[1], 128.0f / 255, 0.002f);
}

TEST(CompositeToSurface, CmykUsesDocumentProfileNotTheCallersTransform) {
  doc::Document d = make_doc(4, 4, raster::ColorMode::Cmyk);
  d.layers.push_back(
      solid_layer({0, 0, 4, 4}, {0.9f, 0.3f, 0.1f, 1.0f}, test::rgba(raster::SampleType::F32)));
  const raster::PixelFormat cmyk{raster::ColorMode::Cmyk, raster::SampleType::F32, false};
  const raster::Surface plain = composite_to_surface(d, cmyk);
  // The caller holds a pair of another rendering intent: the document's own conversion must not change.
  const auto srgb = cms::build_builtin_profile(cms::BuiltinProfile::Srgb);
  const auto coated = cms::build_builtin_profile(cms::BuiltinProfile::CoatedCmyk);
  auto to = cms::create_transform(*coated, *srgb, cms::TransformOptions::from_word(0x00000));
  auto from = cms::create_transform(*srgb, *coated, cms::TransformOptions::from_word(0x00000));
  ASSERT_TRUE(to && from);
  auto pair = std::make_shared<color::DisplayTransform>(color::DisplayTransform{*to, *from, 1});
  const color::DisplayTransformScope scope(pair);
  const color::Cmyk other = color::rgb_to_cmyk({0.9f, 0.3f, 0.1f});
  const raster::Surface held = composite_to_surface(d, cmyk);
  EXPECT_EQ(held, plain);
  std::array<float, 4> v{};
  raster::sample_pixel(held, 1, 1, v);
  EXPECT_GT(std::fabs(v[0] - other[0]) + std::fabs(v[3] - other[3]), 1e-4f);  // the held pair would differ
  EXPECT_EQ(color::current_display_transform().get(), pair.get());
}

// An artboard paints its background inside its rectangle only: canvas tiles that read the same (no)
// source tiles but lie on either side of its edge must not share one composite.
TEST(CompositeToSurface, TilesAcrossAnArtboardEdgeAreCompositedApart) {
  doc::Document d = make_doc(600, 300);
  doc::Layer g = doc::new_layer("board", doc::GroupContent{});
  g.group()->artboard = doc::Artboard{{100, 0, 300, 300}, doc::ArtboardBackground::White{}, ""};
  d.layers = {g};
  const raster::Surface flat =
      composite_to_surface(d, {raster::ColorMode::Rgb, raster::SampleType::F32, true});
  for (const int32_t x : {50, 120, 280, 299, 300, 400, 590}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(color::pixel_rgba_at(flat, x, 10)[3], x >= 100 && x < 300 ? 1.0f : 0.0f);
  }
}

TEST(Proxy, SizesSamplingAndArtboards) {
  doc::Document d = make_doc(1001, 1000);
  doc::Layer l = solid_layer({}, {});
  raster::write_pixel(std::get<raster::Surface>(l.content), 3, 5, std::vector<float>{1, 0, 0, 1});
  raster::write_pixel(std::get<raster::Surface>(l.content), -3, 5, std::vector<float>{0, 1, 0, 1});
  doc::Layer g = doc::new_layer("board", doc::GroupContent{});
  g.group()->artboard = doc::Artboard{{1, 1, 101, 101}, {}, ""};
  d.layers = {l, g};
  d.selection = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  const doc::Document p = build_proxy_document(d, 2);
  EXPECT_EQ(p.width, 501u);
  EXPECT_EQ(p.height, 500u);
  EXPECT_FALSE(p.selection);
  EXPECT_EQ(p.layers[1].group()->artboard->rect, (geom::Rect{1, 1, 51, 51}));
  const raster::Surface& s = std::get<raster::Surface>(p.layers[0].content);
  EXPECT_EQ(color::pixel_rgba_at(s, 1, 2)[3], 0.0f);  // (3, 5) is not on the sampling grid
  EXPECT_EQ(color::pixel_rgba_at(s, -2, 2)[3], 0.0f);
  EXPECT_EQ(raster::surface_content_bounds(s), geom::Rect{});
  raster::Surface one = raster::new_surface(test::rgba());
  raster::write_pixel(one, 4, 6, std::vector<float>{1, 0, 0, 1});
  EXPECT_EQ(raster::surface_content_bounds(downsample_surface(one, 2)), (geom::Rect{2, 3, 3, 4}));
  EXPECT_EQ(build_proxy_document(d, 1).width, 1001u);
}

TEST(Proxy, PointSamplesEveryRowAcrossTilesAndRowBlocks) {
  // Content over several tiles and more destination rows than one gathered block, with negative
  // coordinates and a factor that does not divide the tile size.
  const geom::Rect r{-300, -20, 700, 600};
  const doc::Layer l = test::pattern_layer(r, 5);
  const raster::Surface& src = std::get<raster::Surface>(l.content);
  for (uint32_t f : {3u, 7u}) {
    const raster::Surface out = downsample_surface(src, f);
    const geom::Rect b = raster::surface_content_bounds(out);
    EXPECT_GE(b.x0, -300 / static_cast<int32_t>(f) - 1);
    EXPECT_LE(b.y1, 600 / static_cast<int32_t>(f) + 1);
    for (int32_t Y = b.y0; Y < b.y1; Y += 5) {
      for (int32_t X = b.x0; X < b.x1; X += 3) {
        ASSERT_EQ(color::pixel_rgba_at(out, X, Y),
                  color::pixel_rgba_at(src, X * static_cast<int32_t>(f), Y * static_cast<int32_t>(f)))
            << f << ": " << X << "," << Y;
      }
    }
  }
}

TEST(Proxy, SparseContentFarApartKeepsBothSamples) {
  // Two pixels 1.2 million columns apart make one very wide destination row block.
  raster::Surface s = raster::new_surface(test::rgba());
  raster::write_pixel(s, -600000, 4, std::vector<float>{1, 0, 0, 1});
  raster::write_pixel(s, 600000, 6, std::vector<float>{0, 0, 1, 1});
  const raster::Surface out = downsample_surface(s, 2);
  EXPECT_EQ(raster::surface_content_bounds(out), (geom::Rect{-300000, 2, 300001, 4}));
  EXPECT_EQ(color::pixel_rgba_at(out, -300000, 2)[0], 1.0f);
  EXPECT_EQ(color::pixel_rgba_at(out, 300000, 3)[2], 1.0f);
}

TEST(Proxy, APartSamplesOnlyWhatLiesInsideIt) {
  // The samples of the part are the full reduction's; those outside it are never read.
  const doc::Layer l = test::pattern_layer({0, 0, 400, 300}, 5);
  const raster::Surface& src = std::get<raster::Surface>(l.content);
  const raster::Surface whole = downsample_surface(src, 4);
  const raster::Surface part = downsample_surface(src, 4, geom::Rect{100, 40, 220, 180});
  EXPECT_EQ(raster::surface_content_bounds(part), (geom::Rect{25, 10, 55, 45}));
  for (int32_t Y = 10; Y < 45; ++Y)
    for (int32_t X = 25; X < 55; ++X)
      ASSERT_EQ(color::pixel_rgba_at(part, X, Y), color::pixel_rgba_at(whole, X, Y)) << X << "," << Y;
  // A part off the content keeps nothing.
  EXPECT_TRUE(
      raster::surface_content_bounds(downsample_surface(src, 4, geom::Rect{500, 500, 600, 600})).empty());
}

// Every pixel surface of a proxy, in a fixed order.
std::vector<const raster::Surface*> proxy_surfaces(const doc::Document& d) {
  std::vector<const raster::Surface*> out;
  for (const doc::Layer& l : d.layers) {
    if (const auto* s = std::get_if<raster::Surface>(&l.content)) out.push_back(s);
    if (l.mask) out.push_back(&l.mask->surface);
  }
  for (const doc::Channel& c : d.channels) out.push_back(&c.surface);
  return out;
}

TEST(Proxy, KeptReducedCopiesAreExactlyAFreshReductionThroughEditsUndoAndOtherKeys) {
  // A page over several tiles, an edited layer with a mask, and a spot channel; each step builds the
  // proxy with the copies kept from the steps before and compares it, tile for tile, with a fresh one.
  doc::Document a = make_doc(1300, 1100);
  a.layers.push_back(test::pattern_layer({0, 0, 1300, 1100}, 3));
  doc::Layer edited = test::pattern_layer({40, 30, 1250, 1000}, 9);
  edited.mask = doc::Mask{};
  edited.mask->surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(edited.mask->surface, {0, 0, 700, 700}, std::vector<float>{0.5f}));
  a.layers.push_back(edited);
  doc::Channel spot;
  spot.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(spot.surface, {100, 100, 1200, 300}, std::vector<float>{1.0f}));
  a.channels.push_back(spot);
  // Content left of and above the origin, over tiles the factors 3 and 4 do not divide evenly.
  a.layers.push_back(test::pattern_layer({-300, -20, 700, 600}, 5));
  const auto paint = [](doc::Document d, int32_t x, int32_t y) {
    raster::write_pixel(std::get<raster::Surface>(d.layers[1].content), x, y, std::vector<float>{1, 0, 1, 1});
    return d;
  };
  // An edit of one pixel: one source tile replaced.
  const doc::Document b = paint(a, 600, 500);
  // Another document holding the same tiles with another edit.
  const doc::Document other = paint(a, 1200, 1050);
  // The same tile map over another default pixel: the map's version alone does not make the copy.
  doc::Document tinted = a;
  std::get<raster::Surface>(tinted.layers[1].content).default_pixel = {255, 0, 0, 255};
  const size_t surfaces = proxy_surfaces(a).size();
  ASSERT_EQ(surfaces, 5u);
  struct Step {
    const char* what;
    const doc::Document* d;
    uint32_t factor;
    std::optional<geom::Rect> only;
    int64_t surfaces_kept;  // -1: not checked
  };
  const geom::Rect part{300, 200, 900, 800};
  const Step steps[] = {
      {"first", &a, 4, std::nullopt, 0},
      {"again", &a, 4, std::nullopt, static_cast<int64_t>(surfaces)},
      {"a pixel edited", &b, 4, std::nullopt, static_cast<int64_t>(surfaces) - 1},
      {"undone", &a, 4, std::nullopt, static_cast<int64_t>(surfaces) - 1},
      {"another document", &other, 4, std::nullopt, static_cast<int64_t>(surfaces) - 1},
      {"another factor", &other, 2, std::nullopt, 0},
      {"a part", &other, 2, part, 0},
      {"another part", &other, 2, geom::Rect{500, 100, 1300, 700}, 0},
      {"the whole again", &other, 2, std::nullopt, 0},
      {"a factor that does not divide the tile", &other, 3, std::nullopt, 0},
      {"the first document at 2", &a, 2, std::nullopt, -1},
      {"another default pixel", &tinted, 2, std::nullopt, static_cast<int64_t>(surfaces) - 1},
  };
  ReducedCopies kept;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const doc::Document fresh = build_proxy_document(*s.d, s.factor, s.only);
    const doc::Document reused = build_proxy_document(*s.d, s.factor, s.only, &kept);
    const auto want = proxy_surfaces(fresh), got = proxy_surfaces(reused);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(*got[i] == *want[i]) << "surface " << i;
    if (s.surfaces_kept >= 0) {
      EXPECT_EQ(kept.last().surfaces_kept, static_cast<uint64_t>(s.surfaces_kept));
    }
  }
}

TEST(Proxy, AnEditReducesOnlyTheTilesItReplaced) {
  // A 2048² layer at 4 is 2 × 2 reduced tiles, each from 4 × 4 source tiles; a pixel edit in one source
  // tile samples one reduced tile again and takes the three others (and the untouched page) as they were.
  doc::Document a = make_doc(2048, 2048);
  a.layers.push_back(test::pattern_layer({0, 0, 2048, 2048}, 1));
  a.layers.push_back(test::pattern_layer({0, 0, 2048, 2048}, 2));
  ReducedCopies kept;
  (void)build_proxy_document(a, 4, std::nullopt, &kept);
  EXPECT_EQ(kept.last().tiles_made, 8u);
  doc::Document b = a;
  raster::write_pixel(std::get<raster::Surface>(b.layers[1].content), 1500, 300, std::vector<float>{0, 0, 0, 1});
  const doc::Document reused = build_proxy_document(b, 4, std::nullopt, &kept);
  EXPECT_EQ(kept.last().surfaces_kept, 1u);
  EXPECT_EQ(kept.last().tiles_kept, 3u);
  EXPECT_EQ(kept.last().tiles_made, 1u);
  const doc::Document fresh = build_proxy_document(b, 4);
  EXPECT_TRUE(std::get<raster::Surface>(reused.layers[1].content) == std::get<raster::Surface>(fresh.layers[1].content));
  // The pixel itself lies on the sampling grid, so the copy shows the edit.
  EXPECT_EQ(color::pixel_rgba_at(std::get<raster::Surface>(reused.layers[1].content), 375, 75)[0], 0.0f);
  // Then edits of the two layers in turn: each build takes the other layer whole, which keeps its
  // tiles, so an edit of that one later still samples only the tile it replaced.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const size_t layer = static_cast<size_t>(i % 2);
    raster::write_pixel(std::get<raster::Surface>(b.layers[layer].content), 100 + 300 * i, 1700,
                        std::vector<float>{0, 0, 0, 1});
    const doc::Document again = build_proxy_document(b, 4, std::nullopt, &kept);
    EXPECT_EQ(kept.last().surfaces_kept, 1u);
    EXPECT_EQ(kept.last().tiles_kept, 3u);
    EXPECT_EQ(kept.last().tiles_made, 1u);
    EXPECT_TRUE(std::get<raster::Surface>(again.layers[layer].content) ==
                std::get<raster::Surface>(build_proxy_document(b, 4).layers[layer].content));
  }
}

TEST(Proxy, SafetyIgnoresVisibilityAndRefusesGeometryDrawnLayers) {
  doc::Document d = make_doc(10, 10);
  d.layers.push_back(solid_layer({}, {}));
  EXPECT_TRUE(is_proxy_safe(d));
  doc::Layer fx = solid_layer({}, {});
  fx.visible = false;
  fx.effects.items.push_back(doc::DropShadow{});
  d.layers.push_back(fx);
  EXPECT_FALSE(is_proxy_safe(d));
  d.layers.back().effects.enabled = false;
  EXPECT_TRUE(is_proxy_safe(d));
  doc::Layer vm = solid_layer({}, {});
  vm.vector_mask = vector::VectorMask{};
  vm.vector_mask->enabled = false;
  d.layers.push_back(vm);
  EXPECT_TRUE(is_proxy_safe(d));
  // Drawn at full size from their geometry: a text layer without a rendering, a feathered mask.
  doc::Document t = d;
  t.layers.push_back(doc::new_layer("text", doc::TextContent{}));
  EXPECT_FALSE(is_proxy_safe(t));
  doc::Document f = d;
  doc::Layer feathered = solid_layer({}, {});
  feathered.mask = doc::new_white_mask();
  feathered.mask->feather = 3.0f;
  f.layers.push_back(feathered);
  EXPECT_FALSE(is_proxy_safe(f));
}

TEST(Proxy, APatternFillDrawnFromItsPlacementIsNotSafe) {
  // Drawn from its placement the pattern keeps its pixel size on a reduced copy, so it would show
  // larger there; a kept rendering of that very fill is reduced like any pixels, a gradient scales with
  // the page's box.
  const vector::Fill pattern{vector::Fill::Pattern{.name = "Bricks", .scale = 1, .id = "p1"}};
  doc::Document d = make_doc(10, 10);
  d.layers.push_back(doc::new_layer("fill", pattern));
  EXPECT_FALSE(is_proxy_safe(d));
  d.layers.back().fill_cache = doc::FillCache{pattern, raster::new_surface(test::rgba())};
  EXPECT_TRUE(is_proxy_safe(d));
  // A kept rendering of another fill is not this fill's.
  std::get<vector::Fill::Pattern>(std::get<vector::Fill>(d.layers.back().content).value).scale = 2;
  EXPECT_FALSE(is_proxy_safe(d));
  d.layers.back().content = vector::Fill{vector::Fill::Gradient{}};
  EXPECT_TRUE(is_proxy_safe(d));
  // Inside a group too.
  doc::Document g = make_doc(10, 10);
  doc::Layer group = doc::new_layer("group", doc::GroupContent{});
  group.group()->children.push_back(doc::new_layer("fill", pattern));
  g.layers.push_back(group);
  EXPECT_FALSE(is_proxy_safe(g));
}

TEST(ReducedPreview, TheFactorHoldsTwiceThePreviewASideOnProxySafePagesOfAnySize) {
  struct Case {
    uint32_t w, h, edge;
    bool effects;
    uint32_t factor;
  };
  const Case cases[] = {
      {2480, 3508, 512, false, 3},  // an A4 page at 300 ppi: 1170 rows for a 512-row picture
      {4096, 100, 512, false, 4},
      {2047, 1000, 512, false, 1},  // below twice the picture at 2: the page itself
      {2048, 1000, 512, false, 2},
      {2480, 3508, 512, true, 1},   // not proxy-safe
      {0, 0, 512, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    doc::Document d = make_doc(c.w, c.h);
    doc::Layer l = solid_layer({}, {});
    if (c.effects) l.effects.items.push_back(doc::DropShadow{});
    d.layers.push_back(l);
    EXPECT_EQ(reduced_preview_factor(d, c.edge), c.factor);
  }
}

TEST(ReducedPreview, EditsAndUndoGiveAFreshPicturesPixelsAndAPartIsTheWholesOwn) {
  // A page of 2100 × 1300 at factor 2 (two layers over several tiles), with the copies kept from one
  // picture to the next: after an edit, its undo and another edit, the whole picture and the part over
  // the edit are those a fresh proxy gives, and the edit samples again only the tile it replaced.
  doc::Document a = make_doc(2100, 1300);
  a.layers.push_back(test::pattern_layer({0, 0, 2100, 1300}, 3));
  a.layers.push_back(test::pattern_layer({200, 100, 1900, 1200}, 8));
  ASSERT_EQ(reduced_preview_factor(a, 512), 2u);
  const auto paint = [](doc::Document d, const geom::Rect& r) {
    EXPECT_TRUE(raster::fill_region(std::get<raster::Surface>(d.layers[1].content), r, std::vector<float>{1, 0, 1, 1}));
    return d;
  };
  const geom::Rect edit{610, 400, 630, 420}, other{1300, 900, 1340, 1000};
  const doc::Document b = paint(a, edit), c = paint(a, other);
  const auto fresh = [](const doc::Document& d) { return composite_downscaled(build_proxy_document(d, 2), 512, 317); };
  // One chain of pictures of parts, one of whole pictures, as two Navigator records would make them.
  ReducedCopies kept, kept_whole;
  const RgbaBuffer first = reduced_preview(a, 512, 2, kept);
  ASSERT_EQ(first.rect, (geom::Rect{0, 0, 512, 317}));
  EXPECT_EQ(first.pixels, fresh(a).pixels);
  EXPECT_EQ(reduced_preview(a, 512, 2, kept_whole).pixels, first.pixels);
  struct Step {
    const char* what;
    const doc::Document* d;
    geom::Rect changed;
  };
  const Step steps[] = {{"edited", &b, edit}, {"undone", &a, edit}, {"edited elsewhere", &c, other}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const RgbaBuffer part = reduced_preview(*s.d, 512, 2, kept, s.changed);
    // One source tile of the edited layer replaced: one reduced tile made again, the rest kept.
    EXPECT_EQ(kept.last().surfaces_kept, 1u);
    EXPECT_EQ(kept.last().tiles_made, 1u);
    EXPECT_GT(kept.last().tiles_kept, 0u);
    const RgbaBuffer whole = reduced_preview(*s.d, 512, 2, kept_whole);
    EXPECT_EQ(kept_whole.last().tiles_made, 1u);
    EXPECT_EQ(whole.pixels, fresh(*s.d).pixels);
    ASSERT_FALSE(part.rect.empty());
    EXPECT_LT(part.rect.area(), whole.rect.area() / 50);
    for (int32_t y = part.rect.y0; y < part.rect.y1; ++y)
      for (int32_t x = part.rect.x0; x < part.rect.x1; ++x)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(part.px(static_cast<size_t>(y - part.rect.y0) * part.rect.width() + (x - part.rect.x0))[k],
                    whole.px(static_cast<size_t>(y) * 512 + x)[k])
              << x << "," << y;
  }
}

}  // namespace
}  // namespace qv::compose::preview_test
