// The GPU canvas's mip chains rebuilt over a patch: by the mip pass on the GPU or, for small patches
// on a software rasteriser, on the CPU; both must leave the same bytes in every level of every tile,
// in 8-bit and half-float tiles, at tile seams and at odd edges. The GL cases fail, never skip,
// without a context.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/image/convert.hpp"
#include "doc/document.hpp"
#include "gpu/gl/gl_context.hpp"
#include "ui/canvas/render/pack.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"

namespace qv::ui::gpu_canvas_mips_test {
namespace {

// Large patches (split into bands of rows) and the unclamped run inside a row give each texel the mean
// its four clamped sources give it alone: odd sizes, a footprint read from inside a larger level, a
// region off the level's left edge, and a buffer that held a larger patch before.
TEST(CanvasMipPatch, LargePatchesGiveEachTexelItsOwnClampedMean) {
  struct Case {
    int32_t bw, bh;     // the level below
    geom::Rect below;   // the part of it held
    geom::Rect region;  // the texels made
  };
  const Case cases[] = {
      {517, 301, {0, 0, 517, 301}, {0, 0, 259, 151}},      // both edges odd: the last column and row repeat
      {1024, 700, {0, 0, 1024, 700}, {0, 0, 512, 350}},
      {900, 640, {100, 40, 900, 640}, {50, 20, 450, 320}}, // a footprint inside the level, to its far edge
      {300, 90, {0, 0, 300, 90}, {3, 1, 150, 45}},
  };
  std::vector<uint8_t> out(size_t{1} << 22, 0xee);  // a larger patch's bytes before
  for (const Case& c : cases) {
    std::vector<uint8_t> below(static_cast<size_t>(c.below.area()) * 4);
    for (size_t i = 0; i < below.size(); ++i) below[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    canvas_mip_patch(CanvasFormat::Rgba8Unorm, below, c.below, c.bw, c.bh, c.region, out);
    ASSERT_EQ(out.size(), static_cast<size_t>(c.region.area()) * 4);
    const auto at = [&](int32_t x, int32_t y, int ch) {
      x = std::min(x, c.bw - 1);
      y = std::min(y, c.bh - 1);
      return unsigned{below[(static_cast<size_t>(y - c.below.y0) * c.below.width() + (x - c.below.x0)) * 4 + ch]};
    };
    size_t wrong = 0;
    for (int32_t y = c.region.y0; y < c.region.y1; ++y)
      for (int32_t x = c.region.x0; x < c.region.x1; ++x)
        for (int ch = 0; ch < 4; ++ch) {
          const unsigned want = (at(2 * x, 2 * y, ch) + at(2 * x + 1, 2 * y, ch) + at(2 * x, 2 * y + 1, ch) +
                                 at(2 * x + 1, 2 * y + 1, ch) + 2) / 4;
          const size_t i = (static_cast<size_t>(y - c.region.y0) * c.region.width() + (x - c.region.x0)) * 4 + ch;
          wrong += out[i] != want;
        }
    EXPECT_EQ(wrong, 0u) << c.bw << "x" << c.bh;
  }
}

TEST(CanvasMipPatch, MeansOfTwoByTwoBlocksRoundHalfUpAndRepeatAOneTexelEdge) {
  struct Case {
    std::vector<uint8_t> below;  // one channel a texel, spread over all four
    int32_t w, h;
    geom::Rect region;
    std::vector<uint8_t> want;
  };
  const Case cases[] = {
      {{1, 2, 1, 2}, 2, 2, {0, 0, 1, 1}, {2}},            // 1.5 rounds up
      {{0, 1, 0, 0}, 2, 2, {0, 0, 1, 1}, {0}},            // 0.25 rounds down
      {{3, 4, 4, 4}, 2, 2, {0, 0, 1, 1}, {4}},            // 3.75
      {{10, 20, 255}, 3, 1, {0, 0, 1, 1}, {15}},          // one row: repeated; the odd third column unread
      {{7}, 1, 1, {0, 0, 1, 1}, {7}},                     // the last level of a 1 × 1 chain
      {{0, 4, 8, 12, 16, 20, 24, 28}, 4, 2, {1, 0, 2, 1}, {18}},  // the second texel only: 8, 12, 24, 28
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> below;
    for (uint8_t v : c.below) below.insert(below.end(), {v, v, v, v});
    std::vector<uint8_t> out;
    canvas_mip_patch(CanvasFormat::Rgba8Unorm, below, {0, 0, c.w, c.h}, c.w, c.h, c.region, out);
    std::vector<uint8_t> want;
    for (uint8_t v : c.want) want.insert(want.end(), {v, v, v, v});
    EXPECT_EQ(out, want) << c.w << "x" << c.h << " first " << int(c.below[0]);
  }
  // Half floats: the mean of the four values, above 1 kept.
  std::vector<uint8_t> halves(16 * 2);
  const float v[4] = {0.5f, 1.5f, 3.0f, 1.0f};
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 4; ++c) {
      const uint16_t h = canvas_half(v[k]);
      std::memcpy(halves.data() + (k * 4 + c) * 2, &h, 2);
    }
  std::vector<uint8_t> out;
  canvas_mip_patch(CanvasFormat::Rgba16Float, halves, {0, 0, 2, 2}, 2, 2, {0, 0, 1, 1}, out);
  ASSERT_EQ(out.size(), 8u);
  uint16_t h = 0;
  std::memcpy(&h, out.data(), 2);
  EXPECT_EQ(codecs::half_to_float(h), 1.5f);
}

// Random texels of a format: bytes, or halves from 0 to 2 packed as the canvas packs composites.
std::vector<uint8_t> random_texels(CanvasFormat format, size_t pixels, uint32_t seed) {
  std::vector<float> px(pixels * 4);
  uint32_t s = seed;
  for (float& f : px) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    f = static_cast<float>(s % 4096) / (format == CanvasFormat::Rgba16Float ? 2047.0f : 4095.0f);
  }
  for (size_t i = 0; i < pixels; ++i) px[i * 4 + 3] = std::min(1.0f, px[i * 4 + 3]);
  std::vector<uint8_t> out;
  pack_canvas_pixels(format, px, out);
  return out;
}

// A canvas of 64-texel tiles on the current context.
std::unique_ptr<GpuCanvas> canvas_of_small_tiles() {
  GpuCanvas::Options o;
  o.tile_env = "64";
  return GpuCanvas::create(gpu::GpuHealth{}, o);
}

TEST(CanvasMipPatch, TheCpuPatchesHoldTheGpuPassBytesInEveryLevel) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  auto on_gpu = canvas_of_small_tiles();
  auto on_cpu = canvas_of_small_tiles();
  ASSERT_TRUE(on_gpu && on_cpu);
  EXPECT_EQ(on_gpu->cpu_mip_patch_limit(), gpu::gl::current_gl_info().software() ? kCpuMipPatchTexels : 0u);
  on_gpu->set_cpu_mip_patch_limit(0);
  // 150 × 100 in 64-texel tiles: tiles of 64, 22 and 36 texels across, odd levels at the edges.
  constexpr uint32_t kWidth = 150, kHeight = 100;
  const geom::Rect patches[] = {
      {10, 10, 11, 11},    // one texel
      {60, 58, 70, 69},    // over the seams of four tiles
      {140, 90, 150, 100},  // the bottom-right corner
      {149, 0, 150, 100},  // the last column, all rows
      {0, 0, 150, 100},    // everything
  };
  for (const auto depth : {raster::SampleType::U8, raster::SampleType::U16}) {
    const doc::Document d = doc::new_document("m", kWidth, kHeight, raster::ColorMode::Rgb, depth);
    for (GpuCanvas* g : {on_gpu.get(), on_cpu.get()}) {
      g->set_cpu_mip_patch_limit(0);
      (void)g->refresh_document_texture(d.id, d, std::nullopt);
    }
    const CanvasFormat format = *on_gpu->document_texture_format(d.id);
    ASSERT_EQ(format, depth == raster::SampleType::U8 ? CanvasFormat::Rgba8Unorm : CanvasFormat::Rgba16Float);
    const std::vector<uint8_t> base = random_texels(format, size_t{kWidth} * kHeight, 7);
    for (GpuCanvas* g : {on_gpu.get(), on_cpu.get()}) ASSERT_TRUE(g->write_texture_rect(d.id, 0, 0, kWidth, kHeight, base));
    on_cpu->set_cpu_mip_patch_limit(UINT64_MAX);
    uint32_t seed = 11;
    for (const geom::Rect& r : patches) {
      const auto w = static_cast<uint32_t>(r.width()), h = static_cast<uint32_t>(r.height());
      const std::vector<uint8_t> patch = random_texels(format, size_t{w} * h, ++seed);
      const uint64_t cpu_before = on_cpu->cpu_mip_patches();
      for (GpuCanvas* g : {on_gpu.get(), on_cpu.get()})
        ASSERT_TRUE(g->write_texture_rect(d.id, static_cast<uint32_t>(r.x0), static_cast<uint32_t>(r.y0), w, h, patch));
      EXPECT_GT(on_cpu->cpu_mip_patches(), cpu_before);
      EXPECT_EQ(on_gpu->cpu_mip_patches(), 0u);
      const std::vector<CanvasTile> tiles = canvas_tile_layout(kWidth, kHeight, 64);
      for (size_t t = 0; t < tiles.size(); ++t)
        for (uint32_t level = 0; level < tiles[t].levels; ++level) {
          const std::vector<uint8_t> want = on_gpu->read_tile_level(d.id, t, level);
          ASSERT_FALSE(want.empty());
          EXPECT_EQ(on_cpu->read_tile_level(d.id, t, level), want)
              << canvas_format_name(format) << " patch " << r.x0 << "," << r.y0 << " tile " << t << " level " << level;
        }
    }
  }
}

TEST(CanvasMipPatch, ThePassMeansTheBytesExactly) {
  auto ctx = gpu::gl::HeadlessGlContext::create();
  ASSERT_TRUE(ctx) << ctx.error();
  auto g = canvas_of_small_tiles();
  ASSERT_TRUE(g);
  g->set_cpu_mip_patch_limit(0);
  const doc::Document d = doc::new_document("m", 64, 64, raster::ColorMode::Rgb, raster::SampleType::U8);
  (void)g->refresh_document_texture(d.id, d, std::nullopt);
  const std::vector<uint8_t> base = random_texels(CanvasFormat::Rgba8Unorm, 64 * 64, 3);
  ASSERT_TRUE(g->write_texture_rect(d.id, 0, 0, 64, 64, base));
  std::vector<uint8_t> want;
  canvas_mip_patch(CanvasFormat::Rgba8Unorm, base, {0, 0, 64, 64}, 64, 64, {0, 0, 32, 32}, want);
  EXPECT_EQ(g->read_tile_level(d.id, 0, 1), want);
}

}  // namespace
}  // namespace qv::ui::gpu_canvas_mips_test
