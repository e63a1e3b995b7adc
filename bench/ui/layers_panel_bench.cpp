// BM_LayersPanelFrame: the Layers panel's list (the tree flattened, the rows filtered and drawn) in one
// headless toolkit frame, 20 rows in view, over 500 layers (10 nested groups, every fifth pixel layer
// masked, as many with a drop shadow, 3 alpha channels) and over 10,000 laid out the same way. Targets:
// 0.5 ms and 0.7 ms, and no allocation once steady ("allocs_per_frame").
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <string>

#include "support/alloc_count.hpp"
#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "ui/panels/layers/layer_row.hpp"
#include "ui/panels/layers/layers_list.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widget_state.hpp"

using namespace qv;

namespace {

constexpr float kListWidth = 290, kRows = 20, kRowHeight = 32;

doc::Layer pixel_layer(int i) {
  raster::Surface s = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const float px[4] = {static_cast<float>(i % 7) / 7.0f, 0.5f, 0.25f, 1};
  raster::insert_tile(s, {0, 0}, raster::new_filled_tile(s, px));
  doc::Layer l = doc::new_layer("Layer " + std::to_string(i), std::move(s));
  if (i % 5 == 0) l.mask = doc::Mask{};
  if (i % 5 == 1) l.effects.items.push_back(doc::DropShadow{});
  return l;
}

// `total` layers: ten groups nested one in the next at the top of the stack, the innermost holding 40
// pixel layers, and the rest pixel layers under them.
doc::Document layered(int total) {
  doc::Document d = doc::new_document("layers", 512, 512, raster::ColorMode::Rgb, raster::SampleType::U8);
  int n = 0;
  for (; n < total - 50; ++n) d.layers.push_back(pixel_layer(n));
  std::vector<doc::Layer> inner;
  for (int i = 0; i < 40; ++i) inner.push_back(pixel_layer(n++));
  for (int g = 0; g < 10; ++g) {
    doc::GroupContent group;
    group.children = std::move(inner);
    inner.clear();
    inner.push_back(doc::new_layer("Group " + std::to_string(10 - g), std::move(group)));
  }
  d.layers.push_back(std::move(inner.front()));
  for (int c = 0; c < 3; ++c) d.channels.push_back(doc::Channel{"Alpha " + std::to_string(c + 1),
                                                                raster::new_surface({raster::ColorMode::Grayscale, raster::SampleType::U8, false})});
  return d;
}

void BM_LayersPanelFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  engine::add_document(state->engine, layered(static_cast<int>(st.range(0))));
  engine::DocumentSlot& slot = state->engine.slots[0];
  slot.active_layer_id = slot.document->layers.back().id;
  slot.selected_layers = {*slot.active_layer_id};
  std::vector<ui::LayerListRow> rows;
  size_t drawn = 0;
  const auto frame = [&] {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kListWidth, kRows * kRowHeight + 40));
    ImGui::Begin("layers", nullptr, ImGuiWindowFlags_NoDecoration);
    if (ImGui::BeginChild("layers-list", ImVec2(0, kRows * kRowHeight), false)) {
      const doc::LayerIndex& index = ui::layer_index_of(state->layer_index, slot.document);
      ui::flatten_layer_rows(index, false, rows);
      ui::LayersListInput in;
      in.rows = rows;
      in.document = slot.document.get();
      in.index = &index;
      in.isolated = slot.isolated_layers;
      in.selected = slot.selected_layers;
      in.active = slot.active_layer_id;
      ui::PendingCommands pending;
      ui::layers_list_body(*state, in, pending);
      benchmark::DoNotOptimize(pending.data());
    }
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    drawn = ui::drawn_rows(state->widget_memory).size();
  };
  for (int i = 0; i < 10; ++i) frame();
  const uint64_t before = bench::t_allocs;
  bench::t_trace = true;  // with QV_ALLOC_TRACE set, where each allocation came from
  for (auto _ : st) frame();
  bench::t_trace = false;
  st.counters["allocs_per_frame"] =
      static_cast<double>(bench::t_allocs - before) / static_cast<double>(std::max<int64_t>(st.iterations(), 1));
  st.counters["rows_drawn"] = static_cast<double>(drawn);
  st.counters["rows_listed"] = static_cast<double>(rows.size());
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_LayersPanelFrame)->Arg(500)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
