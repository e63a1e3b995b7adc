// One headless frame of the Glyphs window's grid (a 300-point window, the grid's 260-point scroll area
// at the middle of the list, the toolkit's own frame work and vertex output included) over 1,024 and
// 65,536 glyphs: only the rows in view are laid out, so the two should cost about the same. And the
// window's whole headless frame with Notes, Measurement Log, Modifier Keys and Glyphs open (a document
// with three notes), beside the same frame without them, with the allocations each frame makes.
#include "ui/panels/glyphs/glyph_grid.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "commands/catalogue.hpp"
#include "engine/dispatch.hpp"
#include "support/alloc_count.hpp"
#include "support/headless_frames.hpp"
#include "ui/shell/imgui_ui.hpp"

namespace {

using namespace qv;

void BM_GlyphGrid(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1280, 800);
  std::vector<char32_t> glyphs(static_cast<size_t>(st.range(0)));
  std::iota(glyphs.begin(), glyphs.end(), char32_t{0x21});
  const auto frame = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(320, 320));
    ImGui::Begin("glyphs", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::GlyphGrid grid = ui::glyph_grid_layout(glyphs, 0, ImGui::GetContentRegionAvail().x, 1);
    grid.selected = std::string("A");
    if (ImGui::BeginChild("glyph-grid", ImVec2(0, ui::kGlyphGridMaxHeight), false)) {
      // The middle of the list, where a scroll through it spends its time.
      ImGui::SetScrollY(static_cast<float>(grid.rows / 2) * (grid.cell + ImGui::GetStyle().ItemSpacing.y));
      const ImRect clip = ImGui::GetCurrentWindow()->InnerClipRect;
      ui::glyph_rows_viewport(ui::RectF{clip.Min.x, clip.Min.y, clip.Max.x, clip.Max.y}, grid);
    }
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
  };
  for (int i = 0; i < 3; ++i) frame();  // the windows' first frames measure and settle
  for (auto _ : st) frame();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_GlyphGrid)->Arg(1024)->Arg(65536)->Unit(benchmark::kMicrosecond);

// `open`: 1 with the four windows shown, 0 without.
void BM_AnalysisWindowsFrame(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto state = ui::new_app_state(engine::new_engine(commands::full_catalogue()), ui::PlatformServices{});
  state->background_jobs = false;
  doc::Document d = doc::new_document("bench", 1920, 1080, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (int i = 0; i < 3; ++i) {
    doc::Note n;
    n.author = "author";
    n.text = std::string(200, 'n');
    d.notes.push_back(std::move(n));
  }
  engine::add_document(state->engine, std::move(d));
  ui::ExtraPanels& x = state->ui.extra;
  x.notes = x.measurement_log = x.modifier_keys = x.glyphs = st.range(0) != 0;
  bench::time_headless_frames(st, *state, bench::t_allocs, 5);
  state.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_AnalysisWindowsFrame)->Arg(0)->Arg(1)->ArgName("open")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
