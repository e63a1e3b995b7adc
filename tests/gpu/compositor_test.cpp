// The GPU compositor held to the CPU compositor on Mesa's software rasteriser.
//
// Tolerance per kernel class (largest absolute difference of any channel, straight alpha):
//   exact  Dissolve and HardMix away from their thresholds, chunk-size invariance, unchanged pages;
//   1e-5   arithmetic modes (products, sums, min/max);
//   2e-4   modes with a division, a square root or a power (burns, dodges, Vivid Light, Divide,
//          Soft Light, the four HSL modes), Lab mixing and whole documents, whose layers compound;
//          adjustments that divide or raise to a power (1e-5 for the others);
//   1/1024 documents with layer effects, whose maps the GPU makes itself and keeps as half floats.
// A threshold pixel counts apart when nudging its inputs by 1e-5 flips the CPU's own result.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "color/blend.hpp"
#include "color/display_convert.hpp"
#include "compose/adjust.hpp"
#include "compose/bounds.hpp"
#include "compose/composite.hpp"
#include "compose/pixel.hpp"
#include "gpu/gl/gl_context.hpp"
#include "gpu/gl_harness.hpp"
#include "gpu/lib/compositor.hpp"
#include "gpu/random_document.hpp"
#include "raster/surface.hpp"

namespace qv::gpu::compositor_test {
namespace {

using color::BlendMode;

// Effect maps are kept as half floats: composites of styled layers hold to 1/1024.
constexpr float kEffectTolerance = 1.0f / 1024.0f;

bool any_styled(const std::vector<doc::Layer>& ls) {
  return std::any_of(ls.begin(), ls.end(), [&](const doc::Layer& l) {
    return (l.visible && compose::effects_active(l)) || (l.group() && any_styled(l.group()->children));
  });
}

bool near_threshold(BlendMode mode, const color::Rgba& b, const color::Rgba& s) {
  const compose::Rgb ref = compose::blend_with_edge(mode, {b[0], b[1], b[2]}, {s[0], s[1], s[2]});
  for (float db : {-1e-5f, 1e-5f})
    for (float ds : {-1e-5f, 1e-5f}) {
      const compose::Rgb n = compose::blend_with_edge(mode, {b[0] + db, b[1] + db, b[2] + db},
                                                      {s[0] + ds, s[1] + ds, s[2] + ds});
      if (n != ref) return true;
    }
  return false;
}

float tolerance_of(BlendMode m) {
  switch (m) {
    case BlendMode::ColorBurn:
    case BlendMode::ColorDodge:
    case BlendMode::VividLight:
    case BlendMode::Divide:
    case BlendMode::SoftLight:
    case BlendMode::Hue:
    case BlendMode::Saturation:
    case BlendMode::Color:
    case BlendMode::Luminosity: return 2e-4f;
    case BlendMode::HardMix:
    case BlendMode::Dissolve: return 0.0f;
    default: return 1e-5f;
  }
}

// Every mode over a backdrop of random and edge values, at a partial and at full opacity, in a float
// document (no rounding of samples between the two paths) of several chunks.
TEST(GpuCompositor, EveryBlendModeMatchesTheCpuWithinItsClass) {
  auto g = make_gl(48);
  ASSERT_TRUE(g);
  std::map<std::string, float> worst;
  for (int m = 0; m < color::kBlendModeCount; ++m) {
    for (float opacity : {1.0f, 0.62f}) {
      const uint32_t seed = 1000u + static_cast<uint32_t>(m) * 7u + (opacity < 1.0f ? 1u : 0u);
      SCOPED_TRACE("mode " + std::to_string(m) + " opacity " + std::to_string(opacity) + " seed " +
                   std::to_string(seed));
      test::RandomDocs rd(seed);
      doc::Document d = doc::new_document("modes", 100, 70, raster::ColorMode::Rgb, raster::SampleType::F32);
      const raster::PixelFormat fmt{raster::ColorMode::Rgb, raster::SampleType::F32, true};
      auto filled = [&] {
        raster::Surface s = raster::new_surface(fmt);
        std::vector<float> v(100 * 70 * 4);
        for (float& x : v) x = rd.sample();
        EXPECT_TRUE(raster::write_region(s, {0, 0, 100, 70}, v));
        return s;
      };
      d.layers.push_back(doc::new_layer("back", filled()));
      doc::Layer top = doc::new_layer("top", filled());
      top.blend = static_cast<BlendMode>(m);
      top.opacity = opacity;
      d.layers.push_back(std::move(top));
      const compose::RgbaBuffer cpu = compose::composite_document(d);
      const compose::RgbaBuffer gpu = render(*g, d);
      ASSERT_EQ(cpu.pixels.size(), gpu.pixels.size());
      const auto mode = static_cast<BlendMode>(m);
      const float tol = tolerance_of(mode);
      std::vector<float> back(100 * 70 * 4), src(100 * 70 * 4);
      color::read_region_rgba(std::get<raster::Surface>(d.layers[0].content), {0, 0, 100, 70}, back);
      color::read_region_rgba(std::get<raster::Surface>(d.layers[1].content), {0, 0, 100, 70}, src);
      float err = 0.0f;
      int flips = 0;
      for (size_t j = 0; j < cpu.pixel_count(); ++j) {
        float e = 0.0f;
        for (int c = 0; c < 4; ++c) e = std::max(e, std::fabs(cpu.px(j)[c] - gpu.px(j)[c]));
        if (e <= tol) {
          err = std::max(err, e);
          continue;
        }
        const color::Rgba b{back[4 * j], back[4 * j + 1], back[4 * j + 2], back[4 * j + 3]};
        const color::Rgba s{src[4 * j], src[4 * j + 1], src[4 * j + 2], src[4 * j + 3]};
        if (mode == BlendMode::HardMix && near_threshold(mode, b, s)) {
          ++flips;
          continue;
        }
        ADD_FAILURE() << "pixel " << j << " differs by " << e << " (tolerance " << tol << ")";
        break;
      }
      worst[tol == 0.0f ? "exact" : tol < 1e-4f ? "1e-5" : "2e-4"] =
          std::max(worst[tol == 0.0f ? "exact" : tol < 1e-4f ? "1e-5" : "2e-4"], err);
      EXPECT_LE(flips, 3);
    }
  }
  for (const auto& [k, v] : worst) std::printf("largest error, class %s: %.3g\n", k.c_str(), double(v));
}

// Random documents of every depth in RGB, Lab, CMYK and grey: groups, pass-through, clipping, masks,
// fills, every adjustment kind, layer effects, hidden layers and excluded channels, over several chunks.
TEST(GpuCompositor, RandomDocumentsMatchTheCpu) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  test::RandomDocOptions opt;
  for (int m = 0; m < color::kBlendModeCount; ++m)
    if (m != int(BlendMode::HardMix) && m != int(BlendMode::Dissolve) && m != 0)
      opt.modes.push_back(static_cast<BlendMode>(m));
  const raster::ColorMode modes[] = {raster::ColorMode::Rgb, raster::ColorMode::Lab, raster::ColorMode::Cmyk,
                                     raster::ColorMode::Grayscale};
  const raster::SampleType depths[] = {raster::SampleType::U8, raster::SampleType::U16, raster::SampleType::F32};
  float worst = 0.0f;
  int planned = 0, with_effects = 0;
  size_t total_flips = 0;
  for (uint32_t seed = 1; seed <= 48; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::RandomDocs rd(seed, opt);
    const auto mode = modes[seed % 4];
    const auto depth = depths[(seed / 4) % 3];
    const doc::Document d =
        rd.document(static_cast<uint32_t>(rd.uniform(30, 150)), static_cast<uint32_t>(rd.uniform(30, 150)), mode, depth);
    if (!plan_document(d)) continue;
    ++planned;
    const bool styled = any_styled(d.layers);
    if (styled) ++with_effects;
    const float tol = styled ? kEffectTolerance : 2e-4f;
    const compose::RgbaBuffer cpu = compose::composite_document(d);
    const compose::RgbaBuffer gpu = render(*g, d);
    // Integer documents round adjusted backdrops to their sample steps: a value that lands within the
    // tolerance of a rounding midpoint may round either way, one step apart. Those count apart.
    const float step = depth == raster::SampleType::U8 ? 1.0f / 255.0f : depth == raster::SampleType::U16 ? 1.0f / 32768.0f : 0.0f;
    float e = 0.0f;
    size_t flips = 0;
    for (size_t i = 0; i < cpu.pixels.size(); ++i) {
      // Half-float maps drop effect coverage far below what shows (1e-17 of a shadow): where both
      // sides are that transparent, only alpha is compared, as the colour of nothing is moot.
      const size_t a = i / 4 * 4 + 3;
      if (styled && i != a && cpu.pixels[a] < tol && gpu.pixels[a] < tol) continue;
      const float d1 = std::fabs(cpu.pixels[i] - gpu.pixels[i]);
      if (step > 0.0f && d1 > tol && d1 <= step * 1.001f) {
        ++flips;
        continue;
      }
      e = std::isnan(d1) ? INFINITY : std::max(e, d1);
    }
    worst = std::max(worst, e);
    EXPECT_LE(e, tol) << "mode " << int(mode) << " depth " << int(depth);
    EXPECT_LE(flips, cpu.pixels.size() / 1000) << "rounding flips";
    total_flips += flips;
  }
  EXPECT_GE(planned, 40);
  EXPECT_GE(with_effects, 8);
  std::printf("largest error over random documents: %.3g (%zu samples one rounding step apart; %d of %d with effects)\n",
              double(worst), total_flips, with_effects, planned);
}

// Every adjustment kind over random pixels of a float document (no sample rounding between the
// paths), several settings each. Tolerance by class: 1e-5 where the kernel only adds and multiplies,
// 2e-4 where it divides or raises to a power. A pixel whose CPU result moves by more than the
// 1e-3 when its colour is nudged by 1e-5 sits on a threshold (Threshold, Posterize, the
// primaries of Black & White, a tetrahedron's face) and is counted apart.
TEST(GpuCompositor, EveryAdjustmentKindMatchesTheCpu) {
  auto g = make_gl(40);
  ASSERT_TRUE(g);
  constexpr int32_t W = 72, H = 50;
  const raster::PixelFormat fmt{raster::ColorMode::Rgb, raster::SampleType::F32, true};
  size_t apart = 0, total = 0;
  for (int kind = 0; kind < int(doc::kAdjustmentKindCount); ++kind) {
    const float tol = (kind == 11 || kind == 1 || kind == 2 || kind == 9 || kind == 10 || kind == 15) ? 1e-5f : 2e-4f;
    float worst = 0.0f;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      const uint32_t s = 5000u + uint32_t(kind) * 16u + seed;
      SCOPED_TRACE(std::string(doc::kAdjustmentKindNames[size_t(kind)]) + " seed " + std::to_string(s));
      test::RandomDocs rd(s);
      doc::Document d = doc::new_document("adjust", W, H, raster::ColorMode::Rgb, raster::SampleType::F32);
      raster::Surface px = raster::new_surface(fmt);
      std::vector<float> v(size_t(W) * H * 4);
      for (size_t i = 0; i < v.size(); ++i) v[i] = i % 4 == 3 ? (rd.chance(0.1f) ? 0.0f : 1.0f) : rd.sample();
      ASSERT_TRUE(raster::write_region(px, {0, 0, W, H}, v));
      d.layers.push_back(doc::new_layer("pixels", std::move(px)));
      const doc::Adjustment adj = rd.adjustment(kind);
      d.layers.push_back(doc::new_layer("adjustment", adj));
      ASSERT_TRUE(plan_document(d));
      const compose::RgbaBuffer cpu = compose::composite_document(d);
      const compose::RgbaBuffer gpu = render(*g, d);
      auto cpu_at = [&](int32_t x, int32_t y, float nudge) {
        compose::RgbaBuffer one(geom::Rect{x, y, x + 1, y + 1});
        const float* b = v.data() + (size_t(y) * W + size_t(x)) * 4;
        one.pixels = {b[0] + nudge, b[1] + nudge, b[2] + nudge, b[3]};
        compose::apply_adjustment(adj, one, true, 1.0f, false, 0.0f);
        return one.pixels;
      };
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const size_t i = (size_t(y) * W + size_t(x)) * 4;
          float e = 0.0f;
          for (int c = 0; c < 4; ++c) {
            const float d1 = std::fabs(cpu.pixels[i + c] - gpu.pixels[i + c]);
            e = std::isnan(d1) ? INFINITY : std::max(e, d1);
          }
          ++total;
          if (e <= tol) {
            worst = std::max(worst, e);
            continue;
          }
          // A jump, not a slope: a 1e-5 nudge moves a continuous result by far less than 1e-3.
          const auto here = cpu_at(x, y, 0.0f);
          bool edge = false;
          for (float n : {-1e-5f, 1e-5f}) {
            const auto moved = cpu_at(x, y, n);
            for (int c = 0; c < 3; ++c) edge = edge || std::fabs(moved[size_t(c)] - here[size_t(c)]) > 1e-3f;
          }
          if (edge) {
            ++apart;
            continue;
          }
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs by " << e << " (CPU " << cpu.pixels[i] << " "
                        << cpu.pixels[i + 1] << " " << cpu.pixels[i + 2] << ", GPU " << gpu.pixels[i] << " "
                        << gpu.pixels[i + 1] << " " << gpu.pixels[i + 2] << ")";
          worst = std::max(worst, e);
        }
    }
    std::printf("%-18s largest error %.3g\n", std::string(doc::kAdjustmentKindNames[size_t(kind)]).c_str(), double(worst));
  }
  EXPECT_LE(apart, total / 200) << "threshold pixels";
  std::printf("threshold pixels counted apart: %zu of %zu\n", apart, total);
}

// Each effect kind alone and in random pairs on a soft-edged layer or a stroked shape over a
// backdrop (or clipped to it), in float and 8-bit RGB and in Lab, against the CPU; glows and strokes
// painted with colours, gradients and patterns. The maps are made on the GPU (every layer here), so
// the whole holds to the effects' 1/1024.
TEST(GpuCompositor, LayerEffectsMatchTheCpu) {
  auto g = make_gl(48);
  ASSERT_TRUE(g);
  const char* names[] = {"drop shadow", "inner shadow", "outer glow", "inner glow", "stroke", "colour overlay",
                         "satin", "bevel", "pairs", "two strokes", "gradient overlay", "pattern overlay"};
  float worst_all = 0.0f;
  for (int kind = 0; kind < 12; ++kind) {
    float worst = 0.0f;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      const uint32_t s = 7000u + uint32_t(kind) * 32u + seed;
      SCOPED_TRACE(std::string(names[kind]) + " seed " + std::to_string(s));
      test::RandomDocs rd(s);
      const auto mode = seed % 3 == 2 ? raster::ColorMode::Lab : raster::ColorMode::Rgb;
      const auto depth = seed % 2 ? raster::SampleType::F32 : raster::SampleType::U8;
      constexpr int32_t W = 90, H = 70;
      doc::Document d = doc::new_document("fx", W, H, mode, depth);
      d.patterns.push_back(rd.pattern());
      const raster::PixelFormat fmt{mode, depth, true};
      raster::Surface back = raster::new_surface(fmt);
      std::vector<float> v(size_t(W) * H * 4);
      // Every third document clips the styled layer to a backdrop with holes and soft alpha.
      const bool clipped = seed % 3 == 1;
      for (size_t i = 0; i < v.size(); ++i)
        v[i] = i % 4 != 3 ? 0.3f + 0.4f * rd.unit() : !clipped ? 1.0f : rd.chance(0.2f) ? 0.0f : rd.unit();
      ASSERT_TRUE(raster::write_region(back, {0, 0, W, H}, v));
      d.layers.push_back(doc::new_layer("back", std::move(back)));
      // A soft disc and a hard square: edges of every coverage, and a corner.
      raster::Surface blob = raster::new_surface(fmt);
      const float cx = 30 + 20 * rd.unit(), cy = 25 + 15 * rd.unit(), r = 8 + 10 * rd.unit();
      const float colour[3] = {rd.unit(), rd.unit(), rd.unit()};
      for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
          const float dist = std::hypot(float(x) + 0.5f - cx, float(y) + 0.5f - cy);
          float a = std::clamp(r - dist, 0.0f, 1.0f);
          if (x >= 60 && x < 80 && y >= 40 && y < 62) a = 1.0f;
          float* p = v.data() + (size_t(y) * W + size_t(x)) * 4;
          p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = a;
        }
      ASSERT_TRUE(raster::write_region(blob, {0, 0, W, H}, v));
      doc::Layer l = doc::new_layer("styled", std::move(blob));
      if (seed >= 5) {
        // A shape drawn as fill and stroke (seed 6 under a pixel mask): styled from both parts.
        vector::ShapeContent sh;
        vector::Subpath sp;
        sp.closed = true;
        for (auto [x, y] : {std::pair{12.0, 9.0}, {70.0, 14.0}, {62.0, 58.0}, {18.0, 50.0}})
          sp.knots.push_back({{x, y}, {x, y}, {x, y}, false});
        sh.path.subpaths.push_back(sp);
        color::Color fc;
        fc.c = {colour[0], colour[1], colour[2], 0};
        sh.fill.emplace(vector::Fill::Solid{fc});
        vector::ShapeStroke st;
        st.width = 2.0f + 4.0f * rd.unit();
        color::Color sc;
        sc.c = {rd.unit(), rd.unit(), rd.unit(), 0};
        st.paint = vector::Fill{vector::Fill::Solid{sc}};
        sh.stroke = st;
        l = doc::new_layer("styled shape", std::move(sh));
        if (seed == 6) {
          doc::Mask m;
          m.surface = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
          EXPECT_TRUE(raster::fill_region(m.surface, {0, 0, 45, H}, std::vector<float>{0.4f}));
          m.surface.default_pixel = {255};
          l.mask = std::move(m);
        }
      }
      l.opacity = seed % 3 == 0 ? 1.0f : rd.unit();
      l.fill_opacity = seed % 2 ? 1.0f : rd.unit();
      l.blend = seed < 3 ? BlendMode::Normal : rd.mode();
      l.clipped = clipped;
      if (kind < 8 || kind >= 10) {
        l.effects.items.push_back(rd.effect(kind < 8 ? kind : kind - 2));
      } else if (kind == 9) {
        // Two strokes outside the shape: the first claims the coverage they share.
        for (auto pos : {doc::StrokePosition::Outside, doc::StrokePosition::Center}) {
          doc::Effect e = rd.effect(4);
          std::get<doc::StrokeFx>(e).position = pos;
          l.effects.items.push_back(e);
        }
      } else {
        l.effects.items.push_back(rd.any_effect());
        l.effects.items.push_back(rd.any_effect());
      }
      d.layers.push_back(std::move(l));
      const auto plan = plan_document(d);
      ASSERT_TRUE(plan) << plan.error();
      const compose::RgbaBuffer cpu = compose::composite_document(d);
      ComposeStats stats;
      const compose::RgbaBuffer gpu = render(*g, d, &stats);
      EXPECT_EQ(stats.fx_layers_cpu, 0u);
      const float e = max_diff(cpu, gpu);
      EXPECT_LE(e, kEffectTolerance);
      worst = std::max(worst, e);
    }
    worst_all = std::max(worst_all, worst);
    std::printf("%-16s largest error %.3g\n", names[kind], double(worst));
  }
  std::printf("largest error over layer effects: %.3g\n", double(worst_all));
}

// The effect maps are kept between renders by the layer's fingerprint: a group whose vector mask
// changes (and nothing else: same layer ids, same tiles) must get new maps, or its shadow would keep
// the old mask's shape. The reference is the CPU composite with the map cache off.
TEST(GpuCompositor, AGroupsVectorMaskChangeRebuildsItsEffectMaps) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  doc::Document d = doc::new_document("vm", 80, 60, raster::ColorMode::Rgb, raster::SampleType::F32);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true});
  ASSERT_TRUE(raster::fill_region(s, {10, 10, 60, 45}, std::vector<float>{0.9f, 0.5f, 0.1f, 1.0f}));
  doc::GroupContent gc;
  gc.children.push_back(doc::new_layer("child", std::move(s)));
  doc::Layer group = doc::new_layer("group", std::move(gc));
  group.blend = BlendMode::Normal;
  doc::DropShadow shadow;
  shadow.distance = 6;
  shadow.size = 4;
  group.effects.items.push_back(shadow);
  auto mask_box = [](double x0, double x1) {
    vector::Subpath sp;
    sp.closed = true;
    for (auto [x, y] : {std::pair{x0, 0.0}, {x1, 0.0}, {x1, 60.0}, {x0, 60.0}}) sp.knots.push_back({{x, y}, {x, y}, {x, y}, false});
    vector::VectorMask vm;
    vm.path.subpaths.push_back(sp);
    return vm;
  };
  group.vector_mask = mask_box(0, 30);
  d.layers.push_back(group);
  ASSERT_TRUE(plan_document(d));
  const compose::RgbaBuffer first = render(*g, d);
  d.layers[0].vector_mask = mask_box(30, 80);
  const compose::RgbaBuffer second = render(*g, d);
  ::setenv("QUORVANE_FX_NOCACHE", "1", 1);
  const compose::RgbaBuffer fresh = compose::composite_document(d);
  ::unsetenv("QUORVANE_FX_NOCACHE");
  EXPECT_GT(max_diff(first, second), 0.1f);
  EXPECT_LE(max_diff(second, fresh), kEffectTolerance);
}

TEST(GpuCompositor, ChunkSizeAndThresholdModesAreExact) {
  auto small = make_gl(37);
  ASSERT_TRUE(small);
  auto big = std::make_unique<Gl>();
  auto c = GpuCompositor::build(256);
  ASSERT_TRUE(c);
  big->compositor = std::move(*c);
  for (uint32_t seed : {3u, 11u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::RandomDocs rd(seed, {{BlendMode::Dissolve, BlendMode::Normal, BlendMode::Multiply}, true, true, true});
    const doc::Document d = rd.document(120, 90, raster::ColorMode::Rgb, raster::SampleType::U8);
    const auto a = render(*small, d);
    const auto b = render(*big, d);
    EXPECT_EQ(a.pixels, b.pixels);
    // Dissolve's grain is a hash of the document pixel: the CPU's exact pixels.
    EXPECT_LE(max_diff(a, compose::composite_document(d)), any_styled(d.layers) ? kEffectTolerance : 1e-5f);
  }
}

doc::Layer pixel_layer(const geom::Rect& r, float v) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  EXPECT_TRUE(raster::fill_region(s, r, std::vector<float>{v, 1.0f - v, 0.5f, 0.8f}));
  return doc::new_layer("p", std::move(s));
}

TEST(GpuCompositor, UnchangedPagesAreNotUploadedAgain) {
  auto g = make_gl(256);
  ASSERT_TRUE(g);
  doc::Document d = doc::new_document("pages", 600, 300, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(pixel_layer({0, 0, 600, 300}, 0.2f));
  d.layers.push_back(pixel_layer({10, 10, 590, 290}, 0.7f));
  d.layers[1].blend = BlendMode::Screen;
  ComposeStats first, second, third;
  render(*g, d, &first);
  EXPECT_EQ(first.chunks, 6u);
  EXPECT_EQ(first.pages_uploaded, 12u);
  render(*g, d, &second);
  EXPECT_EQ(second.pages_uploaded, 0u);
  EXPECT_EQ(second.pages_reused, 12u);
  // One written tile (copied on write) makes only the page that holds it stale.
  auto& s = std::get<raster::Surface>(d.layers[1].content);
  ASSERT_TRUE(raster::fill_region(s, {300, 20, 301, 21}, std::vector<float>{1, 1, 1, 1}));
  const auto out = render(*g, d, &third);
  EXPECT_EQ(third.pages_uploaded, 1u);
  EXPECT_LE(max_diff(out, compose::composite_document(d)), 1e-5f);
  // A new default pixel changes no tile but every untiled pixel: the pages must follow it.
  auto& bottom = std::get<raster::Surface>(d.layers[0].content);
  bottom.tiles.erase(bottom.tiles.begin());
  render(*g, d);
  bottom.default_pixel = {200, 10, 10, 255};
  ComposeStats fourth;
  const auto recoloured = render(*g, d, &fourth);
  EXPECT_GE(fourth.pages_uploaded, 1u);
  EXPECT_LE(max_diff(recoloured, compose::composite_document(d)), 1e-5f);
  EXPECT_GT(g->compositor->page_bytes(), 0u);
  forget_document(*g->compositor, d.id);
  EXPECT_EQ(g->compositor->page_bytes(), 0u);
}

// Effect gradients are evaluated on the GPU from the CPU's layout: every style, reversed or not, at an
// angle and an offset, with stops in increasing order (interpolated), out of order (first and last
// colour only) and a single one, as an overlay of an opaque layer (so the paint shows unblended) and as
// an outside stroke's paint, whose box comes from the effect maps.
TEST(GpuCompositor, EffectGradientsMatchTheCpuInEveryStyle) {
  auto g = make_gl(32);
  ASSERT_TRUE(g);
  auto colour = [](float r, float gr, float b) {
    color::Color c;
    c.c = {r, gr, b, 0};
    return c;
  };
  const std::vector<std::vector<vector::ColorStop>> stop_lists{
      {{0.1f, colour(1, 0, 0)}, {0.6f, colour(0, 0, 1)}, {0.9f, colour(0, 1, 0)}},
      {{0.8f, colour(1, 1, 0)}, {0.2f, colour(0, 1, 1)}},
      {{0.5f, colour(0.3f, 0.6f, 0.9f)}}};
  for (int style = 0; style < 5; ++style) {
    for (size_t k = 0; k < stop_lists.size(); ++k) {
      SCOPED_TRACE("style " + std::to_string(style) + " stops " + std::to_string(k));
      doc::Document d = doc::new_document("grad", 70, 50, raster::ColorMode::Rgb, raster::SampleType::F32);
      doc::Layer l = pixel_layer({8, 6, 60, 44}, 0.3f);
      std::get<raster::Surface>(l.content) = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true});
      ASSERT_TRUE(raster::fill_region(std::get<raster::Surface>(l.content), {8, 6, 60, 44}, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
      vector::Gradient gr;
      gr.stops = stop_lists[k];
      gr.opacity_stops = {{0.0f, 0.4f}, {0.7f, 1.0f}};
      gr.style = static_cast<vector::GradientStyle>(style);
      gr.angle = 30.0f + 20.0f * float(k);
      gr.scale = 0.8f;
      gr.reverse = k == 1;
      gr.offset = {0.1f, -0.05f};
      doc::GradientOverlay go;
      go.gradient = gr;
      l.effects.items.push_back(go);
      {
        doc::Document overlay = d;
        overlay.layers.push_back(l);
        EXPECT_LE(max_diff(render(*g, overlay), compose::composite_document(overlay)), 1e-5f);
      }
      doc::StrokeFx st{{}, 4.0f, doc::StrokePosition::Outside, vector::FxPaint(gr)};
      l.effects.items.push_back(st);
      d.layers.push_back(std::move(l));
      const compose::RgbaBuffer cpu = compose::composite_document(d);
      // The stroke's band is a half-float map: its edge carries that rounding.
      EXPECT_LE(max_diff(render(*g, d), cpu), 1.0f / 1024.0f);
      // The paint varies across the layer unless it has one stop.
      float lo = INFINITY, hi = -INFINITY;
      for (int32_t y = 6; y < 44; ++y)
        for (int32_t x = 8; x < 60; ++x) {
          const float* px = cpu.pixels.data() + 4 * (size_t(y) * 70 + size_t(x));
          lo = std::min(lo, px[0] + px[1] + px[2]);
          hi = std::max(hi, px[0] + px[1] + px[2]);
        }
      if (k != 2) {
        EXPECT_GT(hi - lo, 0.05f);
      }
    }
  }
}

// Pattern overlays sample the pattern's tile on the GPU: placed at negative phases (texel indices
// below 0 wrap to the far end of the tile), between texels and on them, with a transparent texel of a
// loud colour that must not bleed; and a rotated, scaled pattern fill on the same tile (its positions
// are f32 on the GPU, f64 on the CPU, hence 1e-5). Three passes on one pattern upload it once; a
// second render uploads nothing; an edited tile is uploaded again and followed.
TEST(GpuCompositor, PatternTilesWrapAroundAndUploadOnlyWhenChanged) {
  auto g = make_gl(32);
  ASSERT_TRUE(g);
  doc::Document d = doc::new_document("pat", 50, 40, raster::ColorMode::Rgb, raster::SampleType::F32);
  doc::Pattern pat;
  pat.id = "tile";
  pat.name = "three by two";
  pat.width = 3;
  pat.height = 2;
  pat.surface = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true});
  ASSERT_TRUE(raster::write_region(pat.surface, {0, 0, 3, 2},
                                   std::vector<float>{0.9f, 0.1f, 0.2f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.2f, 0.7f, 0.3f, 0.6f,
                                                      0.1f, 0.4f, 0.9f, 0.8f, 0.5f, 0.5f, 0.0f, 1.0f, 0.3f, 0.2f, 0.8f, 0.3f}));
  d.patterns.push_back(pat);
  for (const auto& [phase, scale] : {std::pair{std::array<float, 2>{-7.25f, -2.5f}, 1.0f}, {{-4.0f, -1.0f}, 1.0f}}) {
    doc::Layer l = pixel_layer({0, 0, 50, 40}, 0.3f);
    doc::PatternOverlay po;
    po.id = "tile";
    po.link = false;
    po.phase = phase;
    po.scale = scale;
    po.common.opacity = 0.9f;
    l.effects.items.push_back(po);
    d.layers.push_back(std::move(l));
  }
  // And a pattern fill layer on the same tile, rotated and scaled, at half opacity.
  vector::Fill::Pattern pf;
  pf.id = "tile";
  pf.angle = 30.0f;
  pf.scale = 1.7f;
  pf.phase = {-3.0f, 5.5f};
  doc::Layer fill = doc::new_layer("pattern fill", vector::Fill{pf});
  fill.opacity = 0.5f;
  d.layers.push_back(std::move(fill));
  ComposeStats first, second, third;
  EXPECT_LE(max_diff(render(*g, d, &first), compose::composite_document(d)), 1e-5f);
  EXPECT_EQ(first.patterns_uploaded, 1u);
  render(*g, d, &second);
  EXPECT_EQ(second.patterns_uploaded, 0u);
  ASSERT_TRUE(raster::write_region(d.patterns[0].surface, {2, 1, 3, 2}, std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f}));
  EXPECT_LE(max_diff(render(*g, d, &third), compose::composite_document(d)), 1e-5f);
  EXPECT_EQ(third.patterns_uploaded, 1u);
}

// Float documents keep values beyond the range of half floats (65504) through their pages.
TEST(GpuCompositor, FloatPagesKeepValuesBeyondHalfRange) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  doc::Document d = doc::new_document("hdr", 40, 40, raster::ColorMode::Rgb, raster::SampleType::F32);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::F32, true});
  ASSERT_TRUE(raster::fill_region(s, {0, 0, 40, 40}, std::vector<float>{1e5f, 2.0f, 0.5f, 1.0f}));
  d.layers.push_back(doc::new_layer("bright", std::move(s)));
  const auto gpu = render(*g, d);
  EXPECT_EQ(gpu.px(0)[0], 1e5f);
  EXPECT_EQ(gpu.pixels, compose::composite_document(d).pixels);
}

TEST(GpuCompositor, AFaultIsKeptAndRefusesLaterRenders) {
  auto g = make_gl(64);
  ASSERT_TRUE(g);
  // An error another user of the context left behind (with its messages going elsewhere) is not this
  // device's fault.
  GpuHealth quiet;
  ASSERT_TRUE(gl::install_debug_output([](gl::GlMessageLevel, std::string_view) {}));
  glEnable(0x1234);
  doc::Document one = doc::new_document("one", 8, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
  EXPECT_TRUE(gpu_compose(*g->compositor, quiet, one, {0, 0, 8, 8}, [](const geom::Rect&, std::span<const float>) {}));
  EXPECT_FALSE(quiet.fault());
  ASSERT_TRUE(g->health.install());
  EXPECT_TRUE(g->health.poll());
  EXPECT_TRUE(g->health.wait(1'000'000'000));
  g->health.record({GpuFault::Kind::Lost, "GPU device lost"});
  g->health.record({GpuFault::Kind::Error, "later"});
  ASSERT_TRUE(g->health.fault());
  EXPECT_EQ(g->health.fault()->message, "GPU device lost");
  doc::Document d = doc::new_document("f", 10, 10, raster::ColorMode::Rgb, raster::SampleType::U8);
  bool called = false;
  auto r = gpu_compose(*g->compositor, g->health, d, {0, 0, 10, 10},
                       [&](const geom::Rect&, std::span<const float>) { called = true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "GPU device lost");
  EXPECT_FALSE(called);
  // A driver error reaches a fresh record through the debug output.
  GpuHealth fresh;
  ASSERT_TRUE(fresh.install());
  glEnable(0x1234);
  ASSERT_TRUE(fresh.fault());
  EXPECT_EQ(fresh.fault()->kind, GpuFault::Kind::Error);
}

// Running out of graphics memory is told apart from a broken device, whether the pending error or the
// driver's message says it first (with the debug output on, the message comes first and is kept).
TEST(GpuHealthFaults, MemoryIsToldApartFromOtherErrors) {
  using K = GpuFault::Kind;
  EXPECT_EQ(gl_error_fault(GL_NO_ERROR), std::nullopt);
  EXPECT_EQ(gl_error_fault(GL_OUT_OF_MEMORY), (GpuFault{K::OutOfMemory, ""}));
  EXPECT_EQ(gl_error_fault(GL_CONTEXT_LOST), (GpuFault{K::Lost, "GPU device lost"}));
  EXPECT_EQ(gl_error_fault(GL_INVALID_OPERATION), (GpuFault{K::Error, "GPU error 1282"}));
  struct Case {
    std::string_view text;
    K kind;
  };
  for (const Case& c : {Case{"GL_OUT_OF_MEMORY in glTexStorage2D", K::OutOfMemory},
                        Case{"GL_OUT_OF_MEMORY error generated. Failed to allocate memory for texture.", K::OutOfMemory},
                        Case{"Texture allocation failed: out of memory", K::OutOfMemory},
                        Case{"GL_INVALID_ENUM in glEnable(0x1234)", K::Error}, Case{"", K::Error}}) {
    const GpuFault f = driver_message_fault(c.text);
    EXPECT_EQ(f.kind, c.kind) << c.text;
    EXPECT_NE(f.message.find(c.text), std::string::npos) << "the driver's words are kept: " << c.text;
  }
  GpuHealth h;
  h.record(driver_message_fault("GL_OUT_OF_MEMORY in glTexImage2D"));
  h.record({K::Error, "later"});
  EXPECT_EQ(h.fault()->kind, K::OutOfMemory);
}

}  // namespace
}  // namespace qv::gpu::compositor_test
