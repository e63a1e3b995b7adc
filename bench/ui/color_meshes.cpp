// The two shaded colour fields in a bare toolkit frame: the Color panel's square (16 × 16 cells over a
// 17 × 17 grid of corner colours, with its hue strip) and the Color Picker's field (32 × 32 cells over
// 33 × 33 corners, with its slider and the rest of the picker's body). Both work out every corner's
// colour each frame; the panel's hue moves every frame. The picker's colour stays: a new colour also
// solves its CMYK readout, which is not the meshes' cost. Arg 0 draws the panel, 1 the picker, 2 both;
// no peer.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/panels/color/color.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

void BM_ColorMeshes(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1200, 800);
  auto state = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  state->background_jobs = false;
  const uint64_t id = ui::open_color_picker(*state, "foreground");
  auto dialog = std::find_if(state->dialogs.begin(), state->dialogs.end(), [&](const ui::OpenDialog& d) { return d.id == id; });
  if (dialog == state->dialogs.end()) {
    st.SkipWithError("the picker did not open");
    ImGui::DestroyContext(ctx);
    return;
  }
  nlohmann::json fields = dialog->fields;
  const bool panel = st.range(0) != 1, picker = st.range(0) != 0;
  std::array<float, 4> foreground{0.8f, 0.3f, 0.1f, 1}, background{1, 1, 1, 1};
  ui::HsbValue hsb{0.05f, 0.6f, 0.8f, 1};
  int n = 0;
  size_t vertices = 0;
  const auto frame = [&] {
    hsb.h = static_cast<float>(n % 360) / 360.0f;
    ++n;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("meshes", nullptr, ImGuiWindowFlags_NoDecoration);
    if (panel) ui::color_field(120, 16, foreground, background, hsb, "bench.hue");
    if (picker) ui::color_picker_body(*state, fields, std::nullopt);
    vertices = static_cast<size_t>(ImGui::GetWindowDrawList()->VtxBuffer.Size);
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 5; ++i) frame();
  for (auto _ : st) {
    frame();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  st.counters["vertices"] = static_cast<double>(vertices);
  st.SetLabel(panel && picker ? "panel and picker" : panel ? "panel" : "picker");
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ColorMeshes)->Arg(0)->Arg(1)->Arg(2)->ArgName("meshes")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
