// Effect maps made on the GPU, held to the CPU compositor's own maps on Mesa's software rasteriser.
#include "gpu/fx/effect_maps.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>

#include "compose/composite.hpp"
#include "compose/fx_cache.hpp"
#include "compose/fx_maps.hpp"
#include "compose/pattern.hpp"
#include "compose/records.hpp"
#include "gpu/fx/settings_text.hpp"
#include "gpu/gl_harness.hpp"
#include "gpu/lib/compositor.hpp"
#include "gpu/random_document.hpp"

namespace qv::gpu::effect_maps_test {
namespace {

// The largest difference between the GPU's maps of `layer` and the CPU's; -1 when the GPU refused.
float map_error(GpuCompositor& gc, const doc::Document& d, const doc::Layer& layer, std::string* where = nullptr) {
  auto gpu = read_effect_maps(gc, d, layer);
  EXPECT_TRUE(gpu) << (gpu ? "" : gpu.error());
  if (!gpu) return -1.0f;
  const compose::PatternCache patterns = compose::new_pattern_cache(d.patterns);
  const compose::CompositeContext ctx = compose::new_composite_context(d, &patterns);
  const auto cpu = compose::render_fx_maps(layer, ctx);
  EXPECT_EQ(gpu->region, cpu->rect);
  float worst = 0.0f;
  EXPECT_EQ(gpu->maps.size(), cpu->maps.size());
  for (size_t e = 0; e < std::min(gpu->maps.size(), cpu->maps.size()); ++e) {
    for (size_t k = 0; k < cpu->maps[e].size(); ++k) {
      if (k >= gpu->maps[e].size()) {
        ADD_FAILURE() << "effect " << e << " lacks map " << k;
        continue;
      }
      const auto& a = gpu->maps[e][k];
      const auto& b = cpu->maps[e][k].values;
      EXPECT_EQ(a.size(), b.size());
      for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const float diff = std::isnan(a[i]) != std::isnan(b[i]) ? INFINITY : std::fabs(a[i] - b[i]);
        if (diff > worst) {
          worst = diff;
          if (where)
            *where = "effect " + std::to_string(e) + " map " + std::to_string(k) + " pixel " + std::to_string(i) +
                     ": gpu " + std::to_string(a[i]) + " cpu " + std::to_string(b[i]);
        }
      }
    }
  }
  return worst;
}

// A W × H RGB float document of one layer of colour `rgb` under `effects`, its alpha at each pixel
// from `alpha`(x, y).
doc::Document layer_document(int32_t W, int32_t H, std::array<float, 3> rgb,
                             const std::function<float(int32_t, int32_t)>& alpha,
                             std::vector<doc::Effect> effects) {
  doc::Document d =
      doc::new_document("fx", uint32_t(W), uint32_t(H), raster::ColorMode::Rgb, raster::SampleType::F32);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true});
  std::vector<float> v(size_t(W) * size_t(H) * 4);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      float* p = v.data() + (size_t(y) * size_t(W) + size_t(x)) * 4;
      // Transparent pixels are stored as zeros, so the layer's bounds are those of what it shows.
      const float a = alpha(x, y);
      const float k = a > 0.0f ? 1.0f : 0.0f;
      p[0] = rgb[0] * k, p[1] = rgb[1] * k, p[2] = rgb[2] * k, p[3] = a;
    }
  EXPECT_TRUE(raster::write_region(s, {0, 0, W, H}, v));
  doc::Layer l = doc::new_layer("styled", std::move(s));
  l.effects.items = std::move(effects);
  d.layers.push_back(std::move(l));
  return d;
}

// A soft disc and a hard square with the random documents' pattern: edges of every coverage, a corner,
// and room for the effects to reach.
doc::Document styled_document(std::vector<doc::Effect> effects, int32_t H = 72) {
  doc::Document d = layer_document(
      96, H, {0.8f, 0.3f, 0.2f},
      [H](int32_t x, int32_t y) {
        float a =
            std::clamp(14.0f - std::hypot(float(x) + 0.5f - 34.0f, float(y) + 0.5f - 30.0f), 0.0f, 1.0f);
        if (x >= 58 && x < 80 && y >= 38 && y < 60) a = 1.0f;
        // Tall layers: faint stripes far down, across every band boundary of their fields.
        if (H > 200 && x >= 10 && x < 50 && y >= 150 && y < H - 50 && (y / 5) % 2 == 0) a = 0.6f;
        return a;
      },
      std::move(effects));
  test::RandomDocs rd(5);
  d.patterns.push_back(rd.pattern());
  return d;
}

doc::CustomContour wave() {
  doc::CustomContour c;
  c.name = "wave";
  c.points = {{0.0f, 0.2f}, {0.4f, 0.9f}, {0.7f, 0.3f}, {1.0f, 1.0f}};
  return c;
}

doc::Bevel bevel(doc::BevelStyle style, doc::BevelTechnique technique) {
  doc::Bevel b;
  b.style = style;
  b.technique = technique;
  b.size = 7.0f;
  b.depth = 1.3f;
  b.angle = 130.0f;
  b.altitude = 35.0f;
  return b;
}

// Every map kernel, through every effect kind and the settings that change which passes run, against
// the CPU's maps. The maps are half floats: 1/1024.
TEST(EffectMaps, EveryKindMatchesTheCpusMaps) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  std::vector<std::pair<std::string, doc::Effect>> cases;
  {
    doc::DropShadow s;
    s.angle = 120.0f, s.distance = 10.0f, s.size = 6.0f;
    cases.emplace_back("drop shadow shifted", s);
    s.spread = 0.4f, s.contour = wave();
    cases.emplace_back("drop shadow spread, contour", s);
    s.distance = 0.0f, s.spread = 1.0f;
    cases.emplace_back("drop shadow spread 1, in place", s);
    doc::InnerShadow i;
    i.angle = -30.0f, i.distance = 5.0f, i.size = 4.0f, i.spread = 0.5f;
    cases.emplace_back("inner shadow choke", i);
    i.distance = 0.0f, i.spread = 0.0f, i.use_global_light = true;
    cases.emplace_back("inner shadow in place", i);
  }
  for (auto technique : {doc::GlowTechnique::Softer, doc::GlowTechnique::Precise}) {
    const std::string t = technique == doc::GlowTechnique::Softer ? "softer" : "precise";
    doc::OuterGlow o;
    o.technique = technique, o.size = 9.0f, o.spread = 0.3f, o.contour = wave(), o.range = 0.6f;
    cases.emplace_back("outer glow " + t, o);
    for (auto source : {doc::GlowSource::Center, doc::GlowSource::Edge}) {
      doc::InnerGlow i;
      i.technique = technique, i.size = 6.0f, i.spread = 0.2f, i.source = source, i.range = 1.0f;
      cases.emplace_back("inner glow " + t + (source == doc::GlowSource::Edge ? " edge" : " centre"), i);
    }
  }
  {
    doc::Satin s;
    s.angle = 19.0f, s.distance = 7.0f, s.size = 8.0f, s.contour = wave();
    cases.emplace_back("satin", s);
    s.invert = true, s.distance = 0.0f;
    cases.emplace_back("satin inverted, in place", s);
  }
  for (auto style : {doc::BevelStyle::OuterBevel, doc::BevelStyle::InnerBevel, doc::BevelStyle::Emboss,
                     doc::BevelStyle::PillowEmboss, doc::BevelStyle::StrokeEmboss})
    for (auto technique : {doc::BevelTechnique::Smooth, doc::BevelTechnique::ChiselHard, doc::BevelTechnique::ChiselSoft})
      cases.emplace_back("bevel " + std::to_string(int(style)) + "/" + std::to_string(int(technique)),
                         bevel(style, technique));
  {
    doc::Bevel b = bevel(doc::BevelStyle::InnerBevel, doc::BevelTechnique::Smooth);
    b.up = false, b.soften = 3.0f, b.gloss_contour = wave();
    b.contour = doc::BevelContour{wave(), 0.5f, false};
    cases.emplace_back("bevel down, softened, gloss, contour", b);
    b.contour = doc::BevelContour{doc::LinearContour{}, 1.0f, false};
    b.texture = doc::BevelTexture{"", test::kRandomPatternId, 0.7f, 0.8f, false, true, {3.0f, -2.0f}};
    cases.emplace_back("bevel textured, linear contour", b);
    b.texture->invert = true, b.texture->link = false;
    cases.emplace_back("bevel textured inverted", b);
  }
  float worst = 0.0f;
  for (const auto& [name, effect] : cases) {
    SCOPED_TRACE(name);
    const doc::Document d = styled_document({effect});
    std::string where;
    const float e = map_error(*g->compositor, d, d.layers[0], &where);
    EXPECT_GE(e, 0.0f);
    EXPECT_LE(e, 1.0f / 1024.0f) << where;
    worst = std::max(worst, e);
  }
  std::printf("largest map error over %zu effects: %.3g\n", cases.size(), double(worst));
}

// The distance fields a stroke is drawn from are the CPU's as far as the stroke reaches, bit for bit. A tall
// layer's fields are computed in bands (a centre stroke reads two chamfer fields); beyond the reach they may
// only lie farther.
TEST(EffectMaps, StrokeFieldsAreTheCpusOwn) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  for (int32_t height : {72, 700}) {
    SCOPED_TRACE(height);
    doc::StrokeFx st;
    st.size = 8.0f;
    st.position = doc::StrokePosition::Center;
    const doc::Document d = styled_document({st}, height);
    auto gpu = read_effect_maps(*g->compositor, d, d.layers[0]);
    ASSERT_TRUE(gpu) << gpu.error();
    const compose::PatternCache patterns = compose::new_pattern_cache(d.patterns);
    const auto cpu = compose::render_fx_maps(d.layers[0], compose::new_composite_context(d, &patterns));
    ASSERT_TRUE(cpu->inner_distance && cpu->outer_distance);
    ASSERT_EQ(gpu->fields.size(), 2u);
    EXPECT_EQ(gpu->shape, cpu->shape.values);
    const float reach = 4.0f + 2.0f;
    size_t within = 0;
    for (const auto& [kind, ref] : {std::pair{4, &*cpu->inner_distance}, std::pair{2, &*cpu->outer_distance}}) {
      const auto& f = gpu->fields.at(static_cast<uint8_t>(kind));
      ASSERT_EQ(f.size(), ref->size());
      for (size_t i = 0; i < f.size(); ++i) {
        if ((*ref)[i] <= reach) {
          ++within;
          ASSERT_EQ(f[i], (*ref)[i]) << "field " << kind << " pixel " << i;
        } else {
          ASSERT_GT(f[i], reach) << "field " << kind << " pixel " << i;
        }
      }
    }
    EXPECT_GT(within, 1000u);
    // The bands the chain paints are drawn from those fields into half-float maps: the outer band is
    // map 0, the inner band map 1.
    ASSERT_EQ(gpu->maps.size(), 1u);
    ASSERT_EQ(gpu->maps[0].size(), 2u);
    for (const auto& [index, ref] :
         {std::pair{0, &*cpu->outer_distance}, std::pair{1, &*cpu->inner_distance}}) {
      const auto& band = gpu->maps[0][static_cast<size_t>(index)];
      ASSERT_EQ(band.size(), ref->size());
      float worst = 0.0f;
      for (size_t i = 0; i < band.size(); ++i)
        worst = std::max(worst, std::fabs(band[i] - std::clamp(4.5f - (*ref)[i], 0.0f, 1.0f)));
      EXPECT_LE(worst, 1.0f / 1024.0f) << "band " << index;
    }
    EXPECT_LE(max_diff(render(*g, d), compose::composite_document(d)), 1.0f / 1024.0f);
  }
}

// Kept maps: an unchanged layer records no map pass and computes no shape; a changed effect remakes its
// own maps only; a closed document's maps are released.
TEST(EffectMaps, UnchangedLayersKeepTheirMaps) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  doc::DropShadow s;
  s.distance = 4.0f, s.size = 5.0f;
  doc::Satin sa;
  sa.size = 12.0f, sa.distance = 2.0f;  // the satin reaches farthest: the region is its
  doc::Document d = styled_document({s, sa});
  ComposeStats first, second, third;
  render(*g, d, &first);
  EXPECT_EQ(first.fx_layers_gpu, 1u);
  EXPECT_EQ(first.fx_shape_updates, 1u);
  EXPECT_EQ(first.fx_plan_runs, 2u);
  EXPECT_GT(first.fx_pixels, 0u);
  render(*g, d, &second);
  EXPECT_EQ(second.fx_shape_updates, 0u);
  EXPECT_EQ(second.fx_plan_runs, 0u);
  EXPECT_EQ(second.fx_pixels, 0u);
  // Editing one effect (where it does not change how far the effects reach, so the region stays) keeps
  // the shape and remakes that effect's maps only.
  std::get<doc::DropShadow>(d.layers[0].effects.items[0]).angle = 75.0f;
  const compose::RgbaBuffer moved = render(*g, d, &third);
  EXPECT_EQ(third.fx_shape_updates, 0u);
  EXPECT_EQ(third.fx_plan_runs, 1u);
  EXPECT_LE(max_diff(moved, compose::composite_document(d)), 1.0f / 1024.0f);
  EXPECT_EQ(g->compositor->effect_entries(), 1u);
  // Turning the shadow off drops its maps and moves the satin's part down: the satin is made again.
  const uint64_t with_both = g->compositor->effect_bytes();
  std::get<doc::DropShadow>(d.layers[0].effects.items[0]).common.enabled = false;
  render(*g, d, &third);
  EXPECT_EQ(third.fx_shape_updates, 0u);
  EXPECT_EQ(third.fx_plan_runs, 1u);
  EXPECT_LT(g->compositor->effect_bytes(), with_both);
  // Edited pixels update the entry in place.
  ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(d.layers[0].content), {0, 0, 4, 4},
                                  std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
  render(*g, d, &third);
  EXPECT_EQ(third.fx_shape_updates, 1u);
  EXPECT_EQ(g->compositor->effect_entries(), 1u);
  forget_document(*g->compositor, d.id);
  EXPECT_EQ(g->compositor->effect_entries(), 0u);
}

// A layer over several tiles: discs across tile borders and a square.
doc::Document tiled_document(std::vector<doc::Effect> effects) {
  return layer_document(
      600, 540, {0.2f, 0.6f, 0.9f},
      [](int32_t x, int32_t y) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        float a = std::clamp(60.0f - std::hypot(px - 150.0f, py - 140.0f), 0.0f, 1.0f);
        a = std::max(a, std::clamp(80.0f - std::hypot(px - 420.0f, py - 300.0f), 0.0f, 0.7f));
        if (x >= 250 && x < 380 && y >= 400 && y < 500) a = 1.0f;
        return a;
      },
      std::move(effects));
}

// The changed part of a region, by tile identity: written, added and removed tiles count, clipped to
// the region; a surface seen for the first time is changed everywhere.
TEST(EffectMaps, ChangedTilesAreFoundByIdentity) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 600, 300}, std::vector<float>{0.5f}));
  const geom::Rect region{10, 20, 700, 290};
  const std::optional<raster::TileMap> before = s.tiles;
  EXPECT_TRUE(changed_tiles(std::nullopt, nullptr, region).empty());
  EXPECT_EQ(changed_tiles(std::nullopt, &s, region), region);
  EXPECT_TRUE(changed_tiles(before, &s, region).empty());
  raster::Surface edited = s;  // shares the tiles until one is written
  EXPECT_TRUE(changed_tiles(before, &edited, region).empty());
  ASSERT_TRUE(raster::fill_region(edited, {300, 10, 301, 11}, std::vector<float>{1.0f}));
  EXPECT_EQ(changed_tiles(before, &edited, region), (geom::Rect{256, 20, 512, 256}));
  edited.tiles.erase(raster::TileKey{0, 1});
  EXPECT_EQ(changed_tiles(before, &edited, region), (geom::Rect{10, 20, 512, 290}));
  raster::Surface grown = s;
  ASSERT_TRUE(raster::fill_region(grown, {800, 100, 810, 110}, std::vector<float>{1.0f}));  // a new tile
  EXPECT_TRUE(changed_tiles(before, &grown, region).empty());
  ASSERT_TRUE(raster::fill_region(grown, {0, 600, 10, 610}, std::vector<float>{1.0f}));
  EXPECT_TRUE(changed_tiles(before, &grown, {10, 20, 700, 512}).empty());
  EXPECT_EQ(changed_tiles(before, &grown, {10, 20, 700, 513}), (geom::Rect{10, 512, 256, 513}));
  // The surface gone: every tile it had.
  EXPECT_EQ(changed_tiles(before, nullptr, region), region);
}

// Painting one pixel rebuilds the maps over that pixel's tile only, grown by how far each step
// reaches: an outside stroke of size 3 asks field 2 for a reach of 5, which is recomputed over the tile
// grown by 5 + 3, and its band pass (level 8) is drawn over the same rectangle.
TEST(EffectMaps, OnePaintedPixelRebuildsAroundItsTile) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  doc::StrokeFx st;
  st.size = 3.0f;
  st.position = doc::StrokePosition::Outside;
  doc::Document d = tiled_document({st});
  ComposeStats first, edit;
  render(*g, d, &first);
  ASSERT_EQ(first.fx_layers_gpu, 1u);
  ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(d.layers[0].content), {300, 300, 301, 301},
                                  std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
  const compose::RgbaBuffer gpu = render(*g, d, &edit);
  const auto maps = read_effect_maps(*g->compositor, d, d.layers[0]);
  ASSERT_TRUE(maps) << maps.error();
  const geom::Rect around = geom::rect_intersect(geom::rect_grown({256, 256, 512, 512}, 8), maps->region);
  EXPECT_EQ(edit.fx_shape_updates, 1u);
  EXPECT_EQ(edit.fx_plan_runs, 1u);
  EXPECT_EQ(edit.fx_pixels, 2 * around.area());
  EXPECT_LT(edit.fx_pixels * 2, first.fx_pixels);
  EXPECT_LE(max_diff(gpu, compose::composite_document(d)), 1.0f / 1024.0f);
}

// Maps kept through edits of a layer's pixels and of its mask equal the maps built afresh, value for
// value, for every kind of map pass and field; a feathered mask (blurred over the canvas) is followed
// whole.
TEST(EffectMaps, MapsUpdatedInPlaceEqualMapsBuiltAfresh) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  auto fresh = GpuCompositor::build(64);
  ASSERT_TRUE(fresh) << fresh.error();
  std::vector<doc::Effect> effects;
  {
    doc::DropShadow ds;
    ds.angle = 120.0f, ds.distance = 10.0f, ds.size = 6.0f, ds.spread = 0.4f;
    effects.push_back(ds);
    doc::InnerShadow is;
    is.angle = -30.0f, is.distance = 5.0f, is.size = 4.0f, is.spread = 0.5f;
    effects.push_back(is);
    doc::OuterGlow og;
    og.technique = doc::GlowTechnique::Precise, og.size = 9.0f, og.spread = 0.3f;
    effects.push_back(og);
    doc::InnerGlow ig;
    ig.size = 6.0f, ig.spread = 0.2f;
    effects.push_back(ig);
    doc::Satin sa;
    sa.size = 8.0f, sa.distance = 5.0f;
    effects.push_back(sa);
    effects.push_back(bevel(doc::BevelStyle::InnerBevel, doc::BevelTechnique::ChiselSoft));
    doc::StrokeFx st;
    st.size = 6.0f;
    st.position = doc::StrokePosition::Center;
    effects.push_back(st);
  }
  doc::Document d = tiled_document(effects);
  doc::Layer& l = d.layers[0];
  auto& pixels = std::get<raster::Surface>(l.content);
  const std::vector<std::pair<std::string, std::function<void()>>> edits{
      {"a block painted",
       [&] {
         ASSERT_TRUE(
             raster::fill_region(pixels, {300, 200, 310, 215}, std::vector<float>{0.1f, 0.1f, 0.1f, 1.0f}));
       }},
      {"a tile removed",
       [&] {
         pixels.tiles.erase(raster::TileKey{1, 1});
       }},
      {"a mask added", [&] { l.mask = doc::new_white_mask(); }},
      {"the mask painted",
       [&] {
         ASSERT_TRUE(raster::fill_region(l.mask->surface, {100, 100, 200, 160}, std::vector<float>{0.3f}));
       }},
      {"the mask feathered", [&] { l.mask->feather = 3.0f; }},
      {"the feathered mask painted",
       [&] {
         ASSERT_TRUE(raster::fill_region(l.mask->surface, {380, 250, 420, 270}, std::vector<float>{0.0f}));
       }},
  };
  render(*g, d);
  for (const auto& [name, edit] : edits) {
    SCOPED_TRACE(name);
    edit();
    const auto kept = read_effect_maps(*g->compositor, d, l);
    forget_document(**fresh, d.id);
    const auto made = read_effect_maps(**fresh, d, l);
    ASSERT_TRUE(kept && made);
    ASSERT_EQ(kept->region, made->region);
    EXPECT_EQ(kept->shape, made->shape);
    ASSERT_EQ(kept->maps.size(), made->maps.size());
    for (size_t e = 0; e < kept->maps.size(); ++e) {
      ASSERT_EQ(kept->maps[e].size(), made->maps[e].size());
      for (size_t k = 0; k < kept->maps[e].size(); ++k)
        EXPECT_EQ(kept->maps[e][k], made->maps[e][k]) << e << " " << k;
    }
  }
  EXPECT_LE(max_diff(render(*g, d), compose::composite_document(d)), 1.0f / 1024.0f);
}

// A layer whose effect region is larger than the texture limit has its maps made page by page, each
// page's part of the region grown by how far the maps reach: the composite is the CPU's, an unchanged
// layer makes nothing again, a render of part of the document keeps the pages it does not show, and a
// painted pixel remakes the pages around it only.
TEST(EffectMaps, LargeRegionsAreMadePageByPage) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  g->compositor->set_texture_limit(256);
  doc::DropShadow ds;
  ds.angle = 120.0f, ds.distance = 10.0f, ds.size = 6.0f, ds.spread = 0.4f;
  doc::StrokeFx st;
  st.size = 6.0f;
  st.position = doc::StrokePosition::Center;
  doc::Satin sa;
  sa.size = 8.0f, sa.distance = 5.0f;
  doc::Document d =
      tiled_document({ds, st, sa, bevel(doc::BevelStyle::OuterBevel, doc::BevelTechnique::ChiselHard)});
  ComposeStats first, second, painted;
  const compose::RgbaBuffer gpu = render(*g, d, &first);
  EXPECT_EQ(first.fx_layers_gpu, 1u);
  EXPECT_EQ(first.fx_layers_cpu, 0u);
  EXPECT_LE(max_diff(gpu, compose::composite_document(d)), 1.0f / 1024.0f);
  const size_t pages = g->compositor->effect_entries();
  EXPECT_EQ(pages, 9u);  // the 600 × 540 canvas over cells of 256
  EXPECT_EQ(first.fx_shape_updates, pages);
  render(*g, d, &second);
  EXPECT_EQ(second.fx_shape_updates, 0u);
  EXPECT_EQ(second.fx_plan_runs, 0u);
  auto shown = gpu_compose(*g->compositor, g->health, d, {0, 0, 100, 100},
                           [](const geom::Rect&, std::span<const float>) {});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_EQ(shown->fx_plan_runs, 0u);
  EXPECT_EQ(g->compositor->effect_entries(), pages);
  ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(d.layers[0].content), {150, 140, 151, 141},
                                  std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
  const compose::RgbaBuffer after = render(*g, d, &painted);
  // The pixel's tile is page (0, 0); the parts of pages (1, 0), (0, 1) and (1, 1) reach over it.
  EXPECT_EQ(painted.fx_shape_updates, 4u);
  EXPECT_LE(max_diff(after, compose::composite_document(d)), 1.0f / 1024.0f);
  // A mask changes what the shape is made from: every page is made anew and the old ones go.
  d.layers[0].mask = doc::new_white_mask();
  render(*g, d);
  EXPECT_EQ(g->compositor->effect_entries(), pages);
}

// A layer moved whole keeps its maps and only takes its new place: no shape is made and no plan runs,
// except a bevel texture's, which lies over the document and not over the layer.
TEST(EffectMaps, AMovedLayerKeepsItsMaps) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  const auto disc_at = [](float cx, float cy) {
    return [=](int32_t x, int32_t y) {
      return std::clamp(20.0f - std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy), 0.0f, 1.0f);
    };
  };
  doc::DropShadow ds;
  ds.distance = 3.0f, ds.size = 4.0f;
  doc::Bevel b = bevel(doc::BevelStyle::InnerBevel, doc::BevelTechnique::Smooth);
  b.texture = doc::BevelTexture{"", test::kRandomPatternId, 0.7f, 0.8f, false, false, {3.0f, -2.0f}};
  doc::Document d = layer_document(160, 120, {0.5f, 0.4f, 0.3f}, disc_at(60, 50), {ds, b});
  test::RandomDocs rd(5);
  d.patterns.push_back(rd.pattern());
  render(*g, d);
  const auto before = read_effect_maps(*g->compositor, d, d.layers[0]);
  ASSERT_TRUE(before);
  d.layers[0].content = layer_document(160, 120, {0.5f, 0.4f, 0.3f}, disc_at(69, 55), {}).layers[0].content;
  ComposeStats stats;
  const compose::RgbaBuffer gpu = render(*g, d, &stats);
  EXPECT_EQ(stats.fx_shape_updates, 0u);
  EXPECT_EQ(stats.fx_plan_runs, 1u);
  const auto after = read_effect_maps(*g->compositor, d, d.layers[0]);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->region, geom::rect_translated(before->region, 9, 5));
  EXPECT_EQ(after->maps[0], before->maps[0]);
  EXPECT_LE(max_diff(gpu, compose::composite_document(d)), 1.0f / 1024.0f);
}

// A field asked to reach farther than it was built for is built again: a tall layer's bands would
// otherwise leave the wider stroke's far side as the narrow one saw it.
TEST(EffectMaps, AFieldIsRebuiltForALongerReach) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  doc::StrokeFx st;
  st.size = 2.0f;
  doc::OuterGlow reach;  // the effects' reach, and so the region, stay the glow's
  reach.size = 14.0f;
  doc::Document d = styled_document({st, reach}, 700);
  render(*g, d);
  std::get<doc::StrokeFx>(d.layers[0].effects.items[0]).size = 9.0f;
  ComposeStats stats;
  const compose::RgbaBuffer wide = render(*g, d, &stats);
  EXPECT_EQ(stats.fx_shape_updates, 0u);
  EXPECT_GT(stats.fx_pixels, 0u);
  EXPECT_LE(max_diff(wide, compose::composite_document(d)), 1.0f / 1024.0f);
}

// Maps of other documents stay until the budget is exceeded; then the oldest go, never the current
// render's.
TEST(EffectMaps, TheBudgetReleasesTheOldestMaps) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  doc::DropShadow s;
  s.size = 4.0f;
  const doc::Document a = styled_document({s}), b = styled_document({s}), c = styled_document({s});
  render(*g, a);
  render(*g, b);
  EXPECT_EQ(g->compositor->effect_entries(), 2u);
  const uint64_t two = g->compositor->effect_bytes();
  g->compositor->set_effect_budget(two);
  render(*g, c);
  EXPECT_EQ(g->compositor->effect_entries(), 2u);  // a's went
  g->compositor->set_effect_budget(0);
  render(*g, a);
  EXPECT_EQ(g->compositor->effect_entries(), 1u);  // only the current render's are left
  EXPECT_GT(g->compositor->effect_bytes(), 0u);
}

// A stroke painted with a gradient is laid out in the box of its reach around the shape: that box
// comes with the GPU's maps, and the CPU's maps are not built at all.
TEST(EffectMaps, GradientStrokesNeedNoCpuMaps) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  doc::StrokeFx st;
  st.size = 5.0f;
  vector::Gradient grad;
  grad.stops = {{0.0f, color::Color{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1}},
                {1.0f, color::Color{raster::ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  grad.angle = 30.0f;
  st.paint = vector::FxPaint(grad);
  const doc::Document d = styled_document({st});
  compose::purge_effect_cache();
  ComposeStats stats;
  const compose::RgbaBuffer gpu = render(*g, d, &stats);
  EXPECT_EQ(stats.fx_layers_gpu, 1u);
  EXPECT_EQ(compose::effect_cache_entries(), 0u);
  EXPECT_LE(max_diff(gpu, compose::composite_document(d)), 1.0f / 1024.0f);
}

// A blur too wide for one lookup row is refused as map passes before any weight is made; that layer's
// maps come from the CPU and the document still composites on the GPU.
TEST(EffectMaps, TooWideBlursTakeTheCpusMaps) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  doc::OuterGlow glow;
  glow.size = 5000.0f;
  doc::Document d = styled_document({glow});
  const auto refused = read_effect_maps(*g->compositor, d, d.layers[0]);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "an effect blur of radius 5000 is too wide for the GPU");
  ComposeStats stats;
  const compose::RgbaBuffer gpu = render(*g, d, &stats);
  EXPECT_EQ(stats.fx_layers_cpu, 1u);
  EXPECT_EQ(stats.fx_layers_gpu, 0u);
  EXPECT_LE(max_diff(gpu, compose::composite_document(d)), 2e-4f);
}

}  // namespace
}  // namespace qv::gpu::effect_maps_test
