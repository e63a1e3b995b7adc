// The Layer Style dialog drawn frame after frame in a bare toolkit context (no renderer), over the
// active layer of a 500-layer document: the five repeatable kinds with three instances each, and the
// Blending Options page with its Blend If sliders shown. The dialog redraws every frame it is open, so
// both columns together should stay well under a frame; the allocations per frame are counted.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "commands/catalogue.hpp"
#include "raster/surface.hpp"
#include "support/alloc_count.hpp"
#include "ui/dialogs/layer_style/effect_list.hpp"
#include "ui/dialogs/layer_style/layer_style.hpp"
#include "ui/dialogs/frame/dialog_frame.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/shell/imgui_ui.hpp"

using namespace qv;

namespace {

void BM_LayerStyleDialogFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  doc::Document d = doc::new_document("bench", 2048, 2048, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 500; ++i)
    d.layers.push_back(doc::new_layer("layer " + std::to_string(i),
                                      raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true})));
  const doc::LayerId active = d.layers.back().id;
  const size_t slot = engine::add_document(state->engine, std::move(d));
  state->engine.slots[slot].active_layer_id = active;
  if (!ui::open_layer_style_dialog(*state, std::string("blendingOptions")).first) {
    st.SkipWithError("the dialog did not open");
    return;
  }
  nlohmann::json& fields = state->dialogs.back().fields;
  for (const char* kind : {"stroke", "innerShadow", "colorOverlay", "gradientOverlay", "dropShadow"})
    for (int n = 0; n < 2; ++n) ui::add_effect_instance(fields, kind, 1);
  fields["selected"] = "blendingOptions";
  ui::MemoryTextureStore textures;
  const auto frame = [&] {
    ImGui::NewFrame();
    ui::draw_open_dialogs(*state, textures, false);
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();
  const uint64_t before = bench::t_allocs;
  bench::t_trace = true;
  for (auto _ : st) frame();
  bench::t_trace = false;
  const double n = static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  st.counters["allocs_per_frame"] = static_cast<double>(bench::t_allocs - before) / n;
  st.counters["instances"] = static_cast<double>(ui::effect_instance_count(fields, "dropShadow"));
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_LayerStyleDialogFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
