// One headless frame of the preset tree (a 260 × 600-point panel, its scroll area at the top, the
// toolkit's own frame work and vertex output included) over 2,000 presets in 20 groups of 100, each
// cell painted by a painter that fills it, as the gradient cells do. Arguments: every group open (1) or
// only the first (0), and list mode (1) or a 40-point grid (0).
#include "ui/panels/presets/preset_tree.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <optional>
#include <set>

#include <string>
#include <vector>

#include "support/alloc_count.hpp"
#include "ui/shell/imgui_ui.hpp"

namespace {

using namespace qv;

void BM_PresetTreeFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  const bool all_open = st.range(0) != 0, list_mode = st.range(1) != 0;
  std::vector<ui::PresetGroupView> groups;
  for (int g = 0; g < 20; ++g) {
    ui::PresetGroupView& v = groups.emplace_back(ui::PresetGroupView{"Group " + std::to_string(g), {}});
    for (int p = 0; p < 100; ++p) {
      const std::string key = "g" + std::to_string(g) + "-p" + std::to_string(p);
      v.presets.push_back({key, "Preset " + std::to_string(p)});
    }
  }
  std::set<std::string, std::less<>> toggled;
  if (all_open)
    for (size_t g = 1; g < groups.size(); ++g) toggled.insert(ui::preset_group_key("patterns", groups[g].name));
  const ui::ThumbnailPainter painter = [](ui::RectF r, size_t, size_t j) {
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1), IM_COL32(j % 256, 90, 140, 255));
  };
  ui::PresetTreeInputs in;
  in.groups = groups;
  in.list = ui::find_preset_list_kind("patterns");
  in.list_mode = list_mode;
  in.thumb_size = list_mode ? 20 : 40;
  const std::string selected = "g0-p3";
  in.selected = selected;
  in.colors = ui::preset_tree_colors(ui::theme_palette());
  in.painter = &painter;
  ui::PresetActions events;
  std::vector<ui::GroupHeaderHit> hits;
  std::optional<ui::PresetDrop> drop;
  std::optional<ui::PendingRename> rename;
  const auto frame = [&] {
    ui::forget_noted_widget_rects();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(260, 600));
    ImGui::Begin("presets", nullptr, ImGuiWindowFlags_NoDecoration);
    events.clear();
    hits.clear();
    drop.reset();
    if (ImGui::BeginChild("preset-scrollpatterns", ImVec2(0, 560), false)) {
      ui::PresetTreeOutputs out{events, hits, drop, toggled, rename};
      ui::preset_group_tree(in, out);
    }
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  };
  for (int i = 0; i < 5; ++i) frame();
  const uint64_t before = qv::bench::t_allocs;
  for (auto _ : st) frame();
  st.counters["allocs_per_frame"] = benchmark::Counter(
      static_cast<double>(qv::bench::t_allocs - before) / static_cast<double>(st.iterations()));
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_PresetTreeFrame)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
