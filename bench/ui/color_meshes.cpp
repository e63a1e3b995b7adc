// The two shaded colour fields in a bare toolkit frame: the Color panel's (a 16 × 16-cell square over
// 17 × 17 corner colours, with its swatches and hue strip) and the Color Picker's (32 × 32 cells over
// 33 × 33 corners, with its slider). Both work out every corner's colour each frame, and the hue moves
// every frame, so no frame draws the colours of the one before. Arg 0 draws the panel's field, 1 the
// picker's, 2 both. BM_ColorPickerBody draws the picker's whole body (the field and slider, the
// swatches, the value grid and its text fields) at a colour that stays: a new colour also solves its
// CMYK readout, which is not the meshes' cost. No peer.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/catalogue.hpp"
#include "ui/dialogs/color_picker/color_picker.hpp"
#include "ui/dialogs/views.hpp"
#include "ui/panels/color/color.hpp"
#include "ui/shell/imgui_ui.hpp"
#include "ui/state/app_state.hpp"

using namespace qv;

namespace {

// The picker open on the foreground colour, its field map, and the first frames drawn by `frame`.
struct Bench {
  ImGuiContext* ctx = ui::create_headless_context(1200, 800);
  std::unique_ptr<ui::AppState> state = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  nlohmann::json fields;
  size_t vertices = 0;

  Bench() {
    state->background_jobs = false;
    const uint64_t id = ui::open_color_picker(*state, "foreground");
    auto dialog = std::find_if(state->dialogs.begin(), state->dialogs.end(), [&](const ui::OpenDialog& d) { return d.id == id; });
    if (dialog != state->dialogs.end()) fields = dialog->fields;
  }
  ~Bench() {
    state.reset();
    ImGui::DestroyContext(ctx);
  }
  template <class Body>
  void frame(Body&& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("meshes", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    vertices = static_cast<size_t>(ImGui::GetWindowDrawList()->VtxBuffer.Size);
    ImGui::End();
    ImGui::Render();
  }
};

void BM_ColorMeshes(benchmark::State& st) {
  Bench b;
  if (!b.fields.is_object()) {
    st.SkipWithError("the picker did not open");
    return;
  }
  const bool panel = st.range(0) != 1, picker = st.range(0) != 0;
  std::array<float, 4> foreground{0.8f, 0.3f, 0.1f, 1}, background{1, 1, 1, 1};
  ui::HsbValue hsb{0.05f, 0.6f, 0.8f, 1};
  // The picker in its hue mode (the field shades saturation across and brightness up at the hue).
  ui::ColorPickerState picked = ui::color_picker_state(b.fields);
  int n = 0;
  const auto body = [&] {
    const float hue = static_cast<float>(n % 360);
    ++n;
    hsb.h = hue / 360.0f;
    picked.hsv[0] = hue;
    if (panel) ui::color_field(120, 16, foreground, background, hsb, "bench.hue");
    if (picker) benchmark::DoNotOptimize(ui::color_picker_field(*b.state, 'h', picked));
  };
  for (int i = 0; i < 5; ++i) b.frame(body);
  for (auto _ : st) {
    b.frame(body);
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  st.counters["vertices"] = static_cast<double>(b.vertices);
  st.SetLabel(panel && picker ? "panel and picker fields" : panel ? "panel field (17x17)" : "picker field (33x33)");
}
BENCHMARK(BM_ColorMeshes)->Arg(0)->Arg(1)->Arg(2)->ArgName("meshes")->Unit(benchmark::kMicrosecond);

void BM_ColorPickerBody(benchmark::State& st) {
  Bench b;
  if (!b.fields.is_object()) {
    st.SkipWithError("the picker did not open");
    return;
  }
  const auto body = [&] { ui::color_picker_body(*b.state, b.fields, std::nullopt); };
  for (int i = 0; i < 5; ++i) b.frame(body);
  for (auto _ : st) {
    b.frame(body);
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
  st.counters["vertices"] = static_cast<double>(b.vertices);
}
BENCHMARK(BM_ColorPickerBody)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
