// The channel view's picture of one component:
// - BM_ChannelViewImage: a 4096² document with every colour channel hidden and one 8-bit alpha channel
//   shown, at step 1: its grey picture, 16 Mpx of packed words.
// - BM_ChannelViewMask: the same channel as a layer mask viewed alone.
// - BM_ChannelViewPerPixel: the reference it is held against: each pixel read on its own (a tile lookup
//   and a decode per pixel) into the same grey words, on one thread.
// - BM_ChannelViewMemcpy: a copy of a buffer the size of the picture, the floor of any way to make it.
// - BM_ChannelViewFull: the canvas's texture of a 20000 × 5000 document showing an 8-bit alpha channel
//   alone, made whole at V 5 (4000 × 1000 texels) on each run; BM_ChannelViewSourceMemcpy copies the
//   channel's 100 MB once, and the texture should take at most three times that.
// - BM_ChannelViewPartial: the same texture after one edit of a 256² region, only that region redrawn;
//   at most 2 % of BM_ChannelViewFull.
// - BM_ChannelViewSampledComposite/step: a 100000 × 20000 document with one colour channel hidden, seen
//   whole at the step: the composite is read only at the samples, so the time follows the picture's
//   size (steps below 256 composite each shown row, from 256 on each sample alone).
// The picture should run at least 8 times the reference and at most twice the copy into a warm buffer
// (BM_ChannelViewMemcpyWarm); BM_ChannelViewMemcpy copies into a fresh one, as a new picture is.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/render/channel_view.hpp"

using namespace qv;

namespace {

constexpr int32_t kSide = 4096;

raster::Surface noisy_channel() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  std::vector<float> values(size_t{kSide} * kSide);
  uint32_t x = 12345;
  for (float& v : values) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(x >> 24) / 255.0f;
  }
  if (!raster::write_region(s, {0, 0, kSide, kSide}, values)) std::abort();
  return s;
}

struct Fixture {
  doc::Document document = doc::new_document("d", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  engine::ChannelViewState view;
  Fixture() {
    doc::Channel c;
    c.name = "Alpha 1";
    c.surface = noisy_channel();
    document.channels.push_back(std::move(c));
    view.hidden_components = {true, true, true};
    view.visible_alphas = {true};
  }
};

void BM_ChannelViewImage(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    auto image = ui::channel_view_image(f.document, f.view, {0, 0, kSide, kSide}, 1, false);
    if (!image || !*image) {
      state.SkipWithError("no picture");
      return;
    }
    benchmark::DoNotOptimize((*image)->pixels.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ChannelViewImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelViewMask(benchmark::State& state) {
  Fixture f;
  doc::Layer layer = doc::new_layer("L", raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true}));
  layer.mask = doc::new_white_mask();
  layer.mask->surface = f.document.channels[0].surface;
  engine::ChannelViewState view;
  view.mask_target_layer = layer.id;
  view.mask_target = engine::kMaskViewGray;
  f.document.layers.push_back(std::move(layer));
  for (auto _ : state) {
    auto image = ui::channel_view_image(f.document, view, {0, 0, kSide, kSide}, 1, false);
    if (!image || !*image) {
      state.SkipWithError("no picture");
      return;
    }
    benchmark::DoNotOptimize((*image)->pixels.data());
  }
}
BENCHMARK(BM_ChannelViewMask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelViewPerPixel(benchmark::State& state) {
  Fixture f;
  const raster::Surface& s = f.document.channels[0].surface;
  for (auto _ : state) {
    std::vector<uint32_t> out(size_t{kSide} * kSide);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x) {
        float v = 0;
        raster::sample_pixel(s, x, y, std::span(&v, 1));
        const uint32_t g = ui::channel_view_byte(v);
        out[size_t{static_cast<uint32_t>(y)} * kSide + static_cast<uint32_t>(x)] = g | g << 8 | g << 16 | 0xff000000u;
      }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ChannelViewPerPixel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelViewMemcpy(benchmark::State& state) {
  const std::vector<uint32_t> from(size_t{kSide} * kSide, 0x80808080u);
  for (auto _ : state) {
    std::vector<uint32_t> to(from.size());
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_ChannelViewMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The copy into a buffer already in memory: no page is faulted in.
void BM_ChannelViewMemcpyWarm(benchmark::State& state) {
  const std::vector<uint32_t> from(size_t{kSide} * kSide, 0x80808080u);
  std::vector<uint32_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(uint32_t));
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_ChannelViewMemcpyWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint32_t kWide = 20000, kHigh = 5000;

// The wide document with its alpha channel shown alone, in an application state of its own.
struct WideFixture {
  std::unique_ptr<ui::AppState> state = ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
  ui::MemoryTextureStore store;
  WideFixture() {
    doc::Document d = doc::new_document("wide", kWide, kHigh, raster::ColorMode::Rgb, raster::SampleType::U8);
    raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
    std::vector<float> row(size_t{kWide} * 100);
    uint32_t x = 12345;
    for (float& v : row) {
      x = x * 1664525u + 1013904223u;
      v = static_cast<float>(x >> 24) / 255.0f;
    }
    for (uint32_t y = 0; y < kHigh; y += 100)
      if (!raster::write_region(s, {0, static_cast<int32_t>(y), static_cast<int32_t>(kWide), static_cast<int32_t>(y + 100)}, row))
        std::abort();
    doc::Channel c;
    c.name = "Alpha 1";
    c.surface = std::move(s);
    d.channels.push_back(std::move(c));
    engine::add_document(state->engine, std::move(d));
    engine::DocumentSlot& slot = state->engine.slots[0];
    slot.channel_view.hidden_components = {true, true, true};
    slot.channel_view.visible_alphas = {true};
    store.max_side = 8192;
  }
};

void BM_ChannelViewFull(benchmark::State& state) {
  WideFixture f;
  for (auto _ : state) {
    ++f.state->engine.slots[0].revision;
    f.state->engine.slots[0].dirty_region.reset();
    const auto t = ui::channel_view_texture(*f.state, f.store, 0);
    if (!t || t->texture->width != kWide / 5) {
      state.SkipWithError("no texture at V 5");
      return;
    }
    benchmark::DoNotOptimize(t->texture->pixels.data());
  }
}
BENCHMARK(BM_ChannelViewFull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelViewPartial(benchmark::State& state) {
  WideFixture f;
  if (!ui::channel_view_texture(*f.state, f.store, 0)) {
    state.SkipWithError("no texture");
    return;
  }
  for (auto _ : state) {
    engine::DocumentSlot& slot = f.state->engine.slots[0];
    ++slot.revision;
    slot.dirty_region = geom::Rect{9000, 2000, 9256, 2256};
    const auto t = ui::channel_view_texture(*f.state, f.store, 0);
    benchmark::DoNotOptimize(t->texture->pixels.data());
  }
}
BENCHMARK(BM_ChannelViewPartial)->Unit(benchmark::kMillisecond)->UseRealTime();

// One copy of the wide channel's bytes into a fresh buffer.
void BM_ChannelViewSourceMemcpy(benchmark::State& state) {
  const std::vector<uint8_t> from(size_t{kWide} * kHigh, 0x80);
  for (auto _ : state) {
    std::vector<uint8_t> to(from.size());
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
  }
}
BENCHMARK(BM_ChannelViewSourceMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelViewSampledComposite(benchmark::State& state) {
  doc::Document d = doc::new_document("wide", 100000, 20000, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer(
      "grey", raster::new_surface_with_default({raster::ColorMode::Rgb, raster::SampleType::U8, true},
                                               std::vector<float>{0.5f, 0.25f, 0.75f, 1})));
  engine::ChannelViewState view;
  view.hidden_components = {true};
  const auto step = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    auto image = ui::channel_view_image(d, view, doc::canvas_rect(d), step, false);
    if (!image || !*image) {
      state.SkipWithError("no picture");
      return;
    }
    benchmark::DoNotOptimize((*image)->pixels.data());
  }
  const auto [w, h] = ui::channel_view_size(doc::canvas_rect(d), step);
  state.counters["samples"] = static_cast<double>(uint64_t{w} * h);
}
BENCHMARK(BM_ChannelViewSampledComposite)->Arg(32)->Arg(128)->Arg(255)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
