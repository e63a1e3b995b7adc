// One headless frame of the Properties panel over a 4096 × 4096 document: the document's own page
// (Background layer active) and the page of a raster layer painted over 16 × 16 tiles, whose size the
// bounds cache answers once the first frame has measured it.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "raster/surface.hpp"
#include "ui/panels/properties/properties.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"

namespace {

using namespace qv;

// Builds a one-layer document in a fresh app state; `layer` changes only the layer's name and its
// two locks, so both pages are timed over the same pixels.
std::unique_ptr<ui::AppState> editor(bool layer) {
  constexpr uint32_t kSide = 4096;
  auto state = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  state->background_jobs = false;
  doc::Document d = doc::new_document("bench", kSide, kSide, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float px[4] = {0.2f, 0.4f, 0.6f, 1};
  for (int ty = 0; ty < 16; ++ty)
    for (int tx = 0; tx < 16; ++tx) raster::insert_tile(s, {tx, ty}, raster::new_filled_tile(s, px));
  doc::Layer l = doc::new_layer(layer ? "Layer 1" : "Background", std::move(s));
  // Both locks take `!layer`: set for "Background", clear for "Layer 1".
  l.locks.transparency = l.locks.position = !layer;
  // The id is copied out here because `l` is moved into the document before the slot below needs
  // it.
  const doc::LayerId id = l.id;
  d.layers.push_back(std::move(l));
  engine::add_document(state->engine, std::move(d));
  // Index 0 relies on the new engine holding no other document; the layer is made both active and
  // the sole selection.
  state->engine.slots[0].active_layer_id = id;
  state->engine.slots[0].selected_layers = {id};
  return state;
}

// Needs a current ImGui context, so `run` creates one first. Position and size apply to the next
// `Begin`, hence their place before it.
void frame(ui::AppState& state) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(300, 800));
  ImGui::Begin("properties", nullptr, ImGuiWindowFlags_NoDecoration);
  ui::properties_panel(state);
  ImGui::End();
  ImGui::Render();
}

void run(benchmark::State& st, bool layer) {
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  auto state = editor(layer);
  // Untimed, so window creation and the first bounds measurement stay out of the loop's figures.
  frame(*state);
  for (auto _ : st) frame(*state);
  // Reset by hand, since the local `state` would otherwise outlive the context destroyed on the
  // next line.
  state.reset();
  ImGui::DestroyContext(ctx);
}

void BM_PropertiesDocumentPage(benchmark::State& st) { run(st, false); }
BENCHMARK(BM_PropertiesDocumentPage)->Unit(benchmark::kMicrosecond);

void BM_PropertiesLayerPage(benchmark::State& st) { run(st, true); }
BENCHMARK(BM_PropertiesLayerPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
