// A stroke's cost to the Layers panel's thumbnail: one tile of the layer changes (a pixel written, so
// the tile gets a new id) and the 64 × 64 thumbnail is brought up to date, on a 4096 × 4096 layer of 256
// tiles, where the tile covers 4 × 4 thumbnail pixels, and on a 256 × 256 layer, where its one tile
// covers the whole thumbnail. The texture calls are stand-ins: the upload is the window's, not counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "ui/toolkit/thumbnails.hpp"

namespace {

using namespace qv;

struct Painted {
  doc::Document document;
  doc::Layer layer;
  int32_t tiles_per_side;
};

Painted painted(uint32_t side) {
  Painted p{doc::new_document("bench", side, side, raster::ColorMode::Rgb, raster::SampleType::U8),
            doc::new_layer("L", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})),
            static_cast<int32_t>(side / raster::kTileSize)};
  auto& s = std::get<raster::Surface>(p.layer.content);
  const float px[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  for (int32_t ty = 0; ty < p.tiles_per_side; ++ty)
    for (int32_t tx = 0; tx < p.tiles_per_side; ++tx) raster::insert_tile(s, {tx, ty}, raster::new_filled_tile(s, px));
  return p;
}

ui::ThumbnailTextures stand_in_textures() {
  ui::ThumbnailTextures t;
  t.create = [](std::string_view, const ui::PreviewImage&) { return std::make_shared<const gpu::gl::Texture>(0u, 64u, 64u); };
  t.replace = [](const gpu::gl::TextureHandle&, const ui::PreviewImage& image) { benchmark::DoNotOptimize(image.rgba.data()); };
  return t;
}

void stroke_thumbnail(benchmark::State& st, uint32_t side) {
  Painted p = painted(side);
  const ui::ThumbnailTextures textures = stand_in_textures();
  ui::ThumbnailCache cache;
  auto& s = std::get<raster::Surface>(p.layer.content);
  const float red[4] = {1, 0, 0, 1};
  // The first rendering, then the first edit, which keeps the pixels for the edits that follow.
  (void)ui::layer_thumbnail(cache, textures, p.document, p.layer);
  raster::write_pixel(s, 0, 0, red);
  (void)ui::layer_thumbnail(cache, textures, p.document, p.layer);
  int32_t n = 0;
  const uint64_t before = cache.rendered_pixels;
  for (auto _ : st) {
    const int32_t t = n++ % (p.tiles_per_side * p.tiles_per_side);
    raster::write_pixel(s, (t % p.tiles_per_side) * raster::kTileSize + 7, (t / p.tiles_per_side) * raster::kTileSize + 9, red);
    if (!ui::layer_thumbnail(cache, textures, p.document, p.layer)) std::abort();
  }
  st.counters["pixels_per_edit"] = static_cast<double>(cache.rendered_pixels - before) / static_cast<double>(std::max<int64_t>(st.iterations(), 1));
}

void BM_StrokeThumbnail(benchmark::State& st) { stroke_thumbnail(st, 4096); }
BENCHMARK(BM_StrokeThumbnail)->Unit(benchmark::kMicrosecond);

void BM_StrokeThumbnailOneTile(benchmark::State& st) { stroke_thumbnail(st, 256); }
BENCHMARK(BM_StrokeThumbnailOneTile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
