// The content planner without a GPU: what it refuses (with the text the canvas shows), and the shape
// of the plans it makes where that shape is the point (slot reuse, pass-through groups, hidden bases).
#include "gpu/plan/plan.hpp"

#include <gtest/gtest.h>

#include <set>

#include "gpu/lib/compositor.hpp"

namespace qv::gpu::plan_test {
namespace {

using color::BlendMode;

doc::Layer pixels(std::string name) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  EXPECT_TRUE(raster::fill_region(s, {0, 0, 4, 4}, std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
  return doc::new_layer(std::move(name), std::move(s));
}

doc::Document rgb_doc() { return doc::new_document("d", 32, 32, raster::ColorMode::Rgb, raster::SampleType::U8); }

doc::Layer group_of(std::vector<doc::Layer> children, BlendMode mode) {
  doc::GroupContent g;
  g.children = std::move(children);
  doc::Layer l = doc::new_layer("g", std::move(g));
  l.blend = mode;
  return l;
}

TEST(PlanDocument, RefusesWhatOnlyTheCpuDoesWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(doc::Document&)> make;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"multichannel", [](doc::Document& d) { d.mode = raster::ColorMode::Multichannel; },
       "Multichannel inks (printed on the CPU)"},
      {"blend if",
       [](doc::Document& d) {
         doc::Layer l = pixels("Sky");
         l.blend_if.ranges.push_back({{{10, 20}, {255, 255}}, {}});
         d.layers.push_back(std::move(l));
       },
       "Blend If on `Sky` (composited on the CPU)"},
      {"blend if of a clipped layer",
       [](doc::Document& d) {
         d.layers.push_back(pixels("base"));
         doc::Layer l = pixels("Clip");
         l.clipped = true;
         l.blend_if.ranges.push_back({{}, {{0, 40}, {255, 255}}});
         d.layers.push_back(std::move(l));
       },
       "Blend If on `Clip` (composited on the CPU)"},
      {"levels on CMYK channels, inside a group",
       [](doc::Document& d) {
         doc::Levels lv;
         lv.space = doc::ChannelSpace::Cmyk;
         d.layers.push_back(group_of({doc::new_layer("Tones", doc::Adjustment{lv})}, BlendMode::Normal));
       },
       "Levels, on CMYK/Lab channels (evaluated on the CPU)"},
      {"curves on Lab channels, clipped",
       [](doc::Document& d) {
         doc::Curves cv;
         cv.space = doc::ChannelSpace::Lab;
         d.layers.push_back(pixels("base"));
         doc::Layer l = doc::new_layer("Tones", doc::Adjustment{cv});
         l.clipped = true;
         d.layers.push_back(std::move(l));
       },
       "Curves, on CMYK/Lab channels (evaluated on the CPU)"},
      {"a cube larger than the GPU takes",
       [](doc::Document& d) {
         doc::ColorLookup cl;
         cl.size = kMaxGpuCubeSize + 1;
         cl.lut = std::make_shared<const std::vector<float>>(size_t{3} * cl.size * cl.size * cl.size, 0.5f);
         d.layers.push_back(doc::new_layer("Look", doc::Adjustment{cl}));
       },
       "Colour lookup of 257 points on `Look` (composited on the CPU)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc::Document d = rgb_doc();
    c.make(d);
    const auto plan = plan_document(d);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), c.reason);
  }
}

TEST(PlanDocument, WhatTheCpuIgnoresDoesNotRefuse) {
  // Blend If acts only in grey, RGB and Duotone documents; effects switched off draw nothing; a hidden
  // layer is skipped with its clipped layers.
  doc::Document d = doc::new_document("d", 8, 8, raster::ColorMode::Cmyk, raster::SampleType::U8);
  doc::Layer a = pixels("a");
  a.blend_if.ranges.push_back({{{10, 20}, {255, 255}}, {}});
  doc::Layer b = pixels("b");
  b.effects.items.push_back(doc::ColorOverlay{});
  b.effects.enabled = false;
  doc::Layer hidden = pixels("hidden");
  hidden.visible = false;
  doc::Layer over_hidden = doc::new_layer("adj", doc::Adjustment{doc::Invert{}});
  over_hidden.clipped = true;
  d.layers = {a, b, hidden, over_hidden};
  EXPECT_TRUE(plan_document(d));
}

TEST(GpuAcceptsDocument, RefusesWhatThePlanOrTheDeviceSendsToTheCpu) {
  doc::Document plain = rgb_doc();
  plain.layers.push_back(pixels("a"));
  doc::Document blend_if = plain;
  blend_if.layers[0].blend_if.ranges.push_back({{{10, 20}, {255, 255}}, {}});
  doc::Document no_pixels = plain;
  no_pixels.height = 0;
  const GpuLimits device{};
  struct Case {
    const char* what;
    const doc::Document& document;
    GpuLimits limits;
    int32_t edge;
    bool accepted;
  };
  for (const Case& c : {Case{"a plain stack", plain, device, kDefaultChunkEdge, true},
                        Case{"Blend If in RGB", blend_if, device, kDefaultChunkEdge, false},
                        Case{"OpenGL 3.3", plain, GpuLimits{33, 16384, 16}, kDefaultChunkEdge, false},
                        Case{"textures smaller than a chunk", plain, GpuLimits{46, 256, 16}, 512, false},
                        Case{"the same device with chunks that fit", plain, GpuLimits{46, 256, 16}, 256, true},
                        Case{"no pixels", no_pixels, device, kDefaultChunkEdge, false}}) {
    EXPECT_EQ(gpu_accepts_document(c.document, c.limits, c.edge), c.accepted) << c.what;
  }
}

// A blur of exactly 4096 taps (box radius 1023) still plans; one more radius does not. A disabled
// effect is never measured.
// Effect blurs of any width are planned: a layer whose blur is too wide for the map passes takes the
// CPU's maps, and the rest of the document stays on the GPU.
TEST(PlanDocument, WideEffectBlursArePlanned) {
  for (float size : {2047.0f, 2049.0f, 1e9f}) {
    SCOPED_TRACE(size);
    doc::Document d = rgb_doc();
    doc::Layer l = pixels("Halo");
    doc::OuterGlow glow;
    glow.size = size;
    l.effects.items.push_back(glow);
    d.layers.push_back(std::move(l));
    EXPECT_TRUE(plan_document(d).has_value());
  }
}

TEST(PlanDocument, EmptyDocumentIsOneClear) {
  const auto plan = plan_document(rgb_doc());
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->passes.size(), 1u);
  EXPECT_EQ(plan->passes[0].kind, PassKind::Clear);
  EXPECT_EQ(plan->output_slot, plan->passes[0].target);
  EXPECT_EQ(plan->slot_count, 1u);
}

// No pass may write a slot it reads, and every slot read was written before by another pass.
void expect_sound(const Plan& p) {
  std::set<uint32_t> written;
  for (const Pass& pass : p.passes) {
    for (auto in : {pass.a, pass.b, pass.c}) {
      if (!in) continue;
      EXPECT_NE(*in, pass.target);
      EXPECT_TRUE(written.count(*in));
    }
    written.insert(pass.target);
  }
  EXPECT_LE(p.slot_count, p.passes.size());
}

TEST(PlanDocument, PassThroughAtFullStrengthAddsNoPassAndSlotsAreReused) {
  doc::Document d = rgb_doc();
  for (int i = 0; i < 12; ++i) d.layers.push_back(pixels("l" + std::to_string(i)));
  d.layers.push_back(group_of({pixels("x"), pixels("y")}, BlendMode::PassThrough));
  const auto plan = plan_document(d);
  ASSERT_TRUE(plan);
  // Clear, then a Content and a Blend per layer; the group's children land on the backdrop directly.
  EXPECT_EQ(plan->passes.size(), 1u + 2u * 14u);
  // Three slots ping-pong a stack; the pass-through group holds its backdrop for a possible mix.
  EXPECT_LE(plan->slot_count, 4u);
  expect_sound(*plan);

  d.layers.back().opacity = 0.5f;  // now mixed back by a Lerp
  doc::Layer clip = pixels("clip");
  clip.clipped = true;
  d.layers.push_back(clip);  // and clipped: the group's isolated content, two blends and the sum
  const auto mixed = plan_document(d);
  ASSERT_TRUE(mixed);
  expect_sound(*mixed);
  size_t lerps = 0, add_diff = 0;
  for (const Pass& p : mixed->passes) {
    lerps += p.kind == PassKind::Lerp;
    add_diff += (p.flags & F_ADD_DIFF) != 0;
  }
  EXPECT_EQ(lerps, 2u);
  EXPECT_EQ(add_diff, 1u);
}

TEST(PlanDocument, AdjustmentsInIntegerDocumentsAreQuantised) {
  struct Case {
    raster::SampleType depth;
    bool clipped;
    float steps;  // 0: no quantising pass
  };
  for (const Case& c : {Case{raster::SampleType::U8, false, 255.0f}, Case{raster::SampleType::U16, false, 32768.0f},
                        Case{raster::SampleType::F32, false, 0.0f}, Case{raster::SampleType::U8, true, 0.0f}}) {
    SCOPED_TRACE(std::to_string(int(c.depth)) + (c.clipped ? " clipped" : ""));
    doc::Document d = doc::new_document("d", 8, 8, raster::ColorMode::Rgb, c.depth);
    doc::Layer adj = doc::new_layer("inv", doc::Adjustment{doc::Invert{}});
    adj.clipped = c.clipped;
    d.layers = {pixels("a"), adj};
    const auto plan = plan_document(d);
    ASSERT_TRUE(plan);
    expect_sound(*plan);
    std::vector<float> quant;
    for (const Pass& p : plan->passes)
      if (p.flags & F_QUANT) quant.push_back(p.p0[0]);
    EXPECT_EQ(quant, c.steps > 0 ? std::vector<float>{c.steps} : std::vector<float>{});
    if (c.steps > 0) {
      EXPECT_TRUE(plan->passes.back().flags & F_QUANT);
    }
  }
}

TEST(PlanDocument, LabDocumentsMixNormalInLab) {
  doc::Document d = doc::new_document("d", 8, 8, raster::ColorMode::Lab, raster::SampleType::U16);
  d.layers = {pixels("a"), pixels("b")};
  const auto plan = plan_document(d);
  ASSERT_TRUE(plan);
  for (const Pass& p : plan->passes) EXPECT_TRUE(p.flags & F_LAB);
}

// The packing's edges: clamps and roundings done on the host, and the tables a kind uploads.
TEST(AdjustmentOp, PacksEdgesAndTablesAsTheKernelReadsThem) {
  auto cube = [](uint32_t n, size_t values) {
    doc::ColorLookup cl;
    cl.size = n;
    cl.lut = std::make_shared<const std::vector<float>>(values, 0.25f);
    return cl;
  };
  doc::HueSaturation ranged;
  ranged.ranges[2].saturation = 30.0f;
  doc::HueSaturation colorized = ranged;
  colorized.colorize = true;
  struct Case {
    const char* what;
    doc::Adjustment adj;
    int32_t kind;
    Vec4 p0;
    size_t rows;
  };
  const std::vector<Case> cases{
      {"threshold 0.5 rounds 127.5 up", doc::Threshold{0.5f}, 2, {128, 0, 0, 0}, 0},
      {"posterize 0 is 2 levels", doc::Posterize{0}, 3, {2, 0, 0, 0}, 0},
      {"posterize 300 is 255 levels", doc::Posterize{300}, 3, {255, 0, 0, 0}, 0},
      {"legacy contrast 100 is clamped to 99", doc::BrightnessContrast{10, 100, true}, 4, {10.0f / 255.0f, 1.0f / (1.0f - 99.0f / 100.0f), 0, 0}, 0},
      {"legacy contrast -100 flattens", doc::BrightnessContrast{0, -100, true}, 4, {0, 0, 0, 0}, 0},
      {"exposure gamma 0 is 0.01", doc::Exposure{1, 0.1f, 0}, 6, {2, 0.1f, 0.01f, 2.2f}, 0},
      {"levels upload three rows", doc::Levels{}, 7, {0, 0, 0, 0}, 3},
      {"hue/saturation without ranges uploads none", doc::HueSaturation{}, 8, {0, 0, 0, 0}, 0},
      {"hue ranges upload three rows", ranged, 8, {0, 0, 0, 0}, 3},
      {"colorize ignores the ranges", colorized, 8, {0, 0, 0, 1}, 0},
      {"a cube of 17 is 4 rows", cube(17, 3 * 17 * 17 * 17), 16, {17, 0, 0, 0}, 4},
      {"a cube of 1 changes nothing", cube(1, 3), 0, {0, 0, 0, 0}, 0},
      {"a short cube changes nothing", cube(4, 3 * 4 * 4 * 4 - 1), 0, {0, 0, 0, 0}, 0},
      {"a cube whose 32-bit count would wrap changes nothing", cube(1u << 22, 3), 0, {0, 0, 0, 0}, 0},
      {"unsupported changes nothing", doc::Unsupported{}, 0, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const AdjustmentOp op = adjustment_op(c.adj, std::nullopt, false, 0.0f);
    EXPECT_EQ(op.kind, c.kind);
    EXPECT_EQ(op.p0, c.p0);
    EXPECT_EQ(op.lut.size(), c.rows * kLutRow);
  }
  // The transfer gamma the planner passes wins over 2.2.
  EXPECT_EQ(adjustment_op(doc::Exposure{}, 1.732f, true, 255.0f).p0[3], 1.732f);
  // Gradient map stops travel as count, then location and colour.
  doc::GradientMap gm;
  gm.stops = {{0.25f, {1, 0, 0}}, {0.25f, {0, 1, 0}}};
  const AdjustmentOp op = adjustment_op(gm, std::nullopt, false, 0.0f);
  ASSERT_EQ(op.lut.size(), kLutRow);
  EXPECT_EQ(std::vector<float>(op.lut.begin(), op.lut.begin() + 10),
            (std::vector<float>{2, 0.25f, 1, 0, 0, 0.25f, 0, 1, 0, 0}));
  EXPECT_TRUE(lut_rows_from_values({}).empty());
  EXPECT_EQ(lut_rows_from_values(std::vector<float>(kLutRow + 1, 1.0f)).size(), 2 * kLutRow);
}

TEST(CheckGpuSupport, RefusesDevicesThePlanCannotRun) {
  doc::Document d = rgb_doc();
  d.layers.push_back(pixels("a"));
  const auto plan = plan_document(d);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(check_gpu_support(*plan, GpuLimits{}));
  EXPECT_EQ(check_gpu_support(*plan, GpuLimits{33, 16384, 16}), "OpenGL 4.3 is needed (this device offers 3.3)");
  EXPECT_EQ(check_gpu_support(*plan, GpuLimits{46, 256, 16}, 512),
            "chunks of 512 pixels exceed this device's textures (256)");
  Plan effect = *plan;
  effect.passes.back().kind = static_cast<PassKind>(kPassKindCount);  // a kind without a kernel
  EXPECT_TRUE(check_gpu_support(effect, GpuLimits{}));
  // Lookup rows stack up the texture's height: 12 rows fit a 16-texel-high device, 17 do not.
  Plan tables = *plan;
  tables.passes.back().lut = std::make_shared<const std::vector<float>>(12 * kLutRow, 0.0f);
  EXPECT_FALSE(check_gpu_support(tables, GpuLimits{43, 16, 16}, 16));
  tables.passes.back().lut = std::make_shared<const std::vector<float>>(17 * kLutRow, 0.0f);
  EXPECT_EQ(check_gpu_support(tables, GpuLimits{43, 16, 16}, 16),
            "a lookup table of 17 rows exceeds this device's textures (16)");
}

TEST(EstimatePageBytes, CountsEachLayersPagesOnce) {
  doc::Document d = rgb_doc();
  doc::Layer a = pixels("a");
  a.mask = doc::Mask{};
  ASSERT_TRUE(raster::fill_region(a.mask->surface, {0, 0, 2, 2}, std::vector<float>{0.5f}));
  d.layers = {a, pixels("b")};
  const auto plan = plan_document(d);
  ASSERT_TRUE(plan);
  // Two colour pages and one mask page per chunk; 1000 x 600 in chunks of 512 is 2 x 2 chunks.
  EXPECT_EQ(estimate_page_bytes(*plan, {0, 0, 1000, 600}, 512), 4ull * 512 * 512 * (2 * 16 + 4));
  EXPECT_EQ(estimate_page_bytes(*plan, {}, 512), 0u);
}

}  // namespace
}  // namespace qv::gpu::plan_test
