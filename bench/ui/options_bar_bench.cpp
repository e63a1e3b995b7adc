// BM_OptionsBarFrame/{tool}: the options bar's row (Home, the tool's button, the tool's options) in one
// headless toolkit frame over a document of 500 layers, nothing edited; "allocs_per_frame" counts the
// heap allocations of a steady frame. BM_LayerFingerprint: one layer of 50,000 tiles fed to SipHash-1-3;
// BM_LayerFingerprintBuffer: the same bytes from a buffer made beforehand, the floor it is held to;
// BM_LayerFingerprintChanged: the layer's map changed before each call, so every call walks it.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/alloc_count.hpp"
#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"
#include "ui/tools/layer_fingerprint.hpp"
#include "ui/tools/options_bar.hpp"

using namespace qv;

namespace {

doc::Document five_hundred_layers() {
  doc::Document d = doc::new_document("bar", 1024, 1024, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 500; ++i) {
    raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
    const float px[4] = {static_cast<float>(i % 7) / 7.0f, 0.5f, 0.25f, 1};
    raster::insert_tile(s, {i % 4, i / 4 % 4}, raster::new_filled_tile(s, px));
    d.layers.push_back(doc::new_layer("Layer " + std::to_string(i), std::move(s)));
  }
  return d;
}

void BM_OptionsBarFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(3200, 200);
  auto state = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  state->background_jobs = false;
  engine::add_document(state->engine, five_hundred_layers());
  state->engine.slots[0].active_layer_id = state->engine.slots[0].document->layers.back().id;
  ui::sync_document_views(*state);
  state->ui.active_tool = static_cast<uint8_t>(st.range(0));
  const ui::OptionsBarColours colours = ui::options_bar_colours(ui::theme_palette(), state->ui.theme);
  const auto frame = [&] {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ui::forget_noted_widget_rects();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(3200, 42));
    ImGui::Begin("bar", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::options_bar_content(*state, colours);
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 10; ++i) frame();
  const size_t commands = state->engine.command_log.size();
  const uint64_t before = bench::t_allocs;
  for (auto _ : st) frame();
  st.counters["allocs_per_frame"] =
      static_cast<double>(bench::t_allocs - before) / static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  if (state->engine.command_log.size() != commands) std::abort();  // an untouched bar sends nothing
  st.SetLabel(std::string(ui::kToolTable[static_cast<size_t>(st.range(0))].name));
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_OptionsBarFrame)->DenseRange(0, 43)->Unit(benchmark::kMicrosecond);

doc::Layer fifty_thousand_tiles() {
  raster::Surface s = raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false});
  for (int32_t i = 0; i < 50000; ++i) {
    // Distinct tiles, so each carries its own id. The fingerprint reads no pixel: a byte each keeps
    // the bench small.
    s.tiles.emplace(raster::TileKey{i / 250, i % 250}, raster::SharedTile::zeroed(1));
  }
  return doc::new_layer("tiles", std::move(s));
}

void BM_LayerFingerprint(benchmark::State& st) {
  const doc::Layer layer = fifty_thousand_tiles();
  for (auto _ : st) {
    base::SipHasher13 h(0, 0);
    ui::layer_pixel_fingerprint(h, layer);
    benchmark::DoNotOptimize(h.finish());
  }
  st.counters["tiles"] = 50000;
}
BENCHMARK(BM_LayerFingerprint)->Unit(benchmark::kMicrosecond);

// The same bytes, written once into a buffer beforehand, then hashed in one write.
void BM_LayerFingerprintBuffer(benchmark::State& st) {
  const doc::Layer layer = fifty_thousand_tiles();
  std::vector<uint8_t> bytes;
  const auto put = [&](uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(layer.id, 8);
  put(1, 1);
  put(0x3f800000, 4);
  put(0x3f800000, 4);
  for (char c : std::string_view("Normal")) bytes.push_back(static_cast<uint8_t>(c));
  bytes.push_back(0xFF);
  for (const auto& [key, tile] : std::get<raster::Surface>(layer.content).tiles) {
    put(static_cast<uint32_t>(key.tx), 4);
    put(static_cast<uint32_t>(key.ty), 4);
    put(raster::tile_id(tile), 8);
  }
  base::SipHasher13 check(0, 0);
  ui::layer_pixel_fingerprint(check, layer);
  if (check.finish() != base::siphash13(bytes, 0, 0)) std::abort();  // the same bytes, or no comparison
  for (auto _ : st) benchmark::DoNotOptimize(base::siphash13(bytes, 0, 0));
}
BENCHMARK(BM_LayerFingerprintBuffer)->Unit(benchmark::kMicrosecond);

// The same layer with its tile map changed before each call (one tile put in or taken out), so nothing
// kept from an earlier call applies: the walk of the map and the hash together, a first fingerprint.
void BM_LayerFingerprintChanged(benchmark::State& st) {
  doc::Layer layer = fifty_thousand_tiles();
  raster::Surface& s = std::get<raster::Surface>(layer.content);
  const raster::SharedTile extra = raster::SharedTile::zeroed(1);
  bool in = false;
  for (auto _ : st) {
    if (in)
      s.tiles.erase(raster::TileKey{1000, 0});
    else
      s.tiles.emplace(raster::TileKey{1000, 0}, extra);
    in = !in;
    base::SipHasher13 h(0, 0);
    ui::layer_pixel_fingerprint(h, layer);
    benchmark::DoNotOptimize(h.finish());
  }
  st.counters["tiles"] = 50000;
}
BENCHMARK(BM_LayerFingerprintChanged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
