// The Export As dialog over a 6000 × 4000 document of full pixel tiles: the remake of its preview after
// a settings change (the export at its own size on a throw-away engine, 256-pixel cuts of it encoded for
// the estimate, the 360-pixel picture composited from it), the remake of the estimate alone, and one
// frame of the two columns while the scale changes every frame, the remakes running on the worker.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <chrono>
#include <thread>

#include "commands/catalogue.hpp"
#include "io/open_save.hpp"
#include "support/bench_surfaces.hpp"
#include "ui/dialogs/export_as/export_as.hpp"
#include "ui/shell/imgui_ui.hpp"

using namespace qv;

namespace {

std::unique_ptr<ui::AppState> big_document_state() {
  auto s = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  doc::Document d = doc::new_document("big", 6000, 4000, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("pixels", bench::full_rgba8_surface(6144)));
  engine::add_document(s->engine, std::move(d));
  s->services.encode_document = [](const doc::Document& doc, std::string_view name, std::optional<uint8_t> q)
      -> base::expected<std::pair<std::vector<uint8_t>, std::vector<std::string>>, std::string> {
    io::FlatExportOptions o;
    if (q) o.encode.quality = *q;
    auto saved = io::save_document(doc, name, o);
    if (!saved) return base::unexpected(saved.error().text());
    return std::make_pair(std::move(saved->bytes), std::move(saved->notes));
  };
  return s;
}

void BM_ExportAsPreviewRemake(benchmark::State& st) {
  auto s = big_document_state();
  const doc::Document& source = *engine::active_slot(s->engine)->document;
  nlohmann::json fields = {{"format", "png"}, {"quality", 85}, {"transparency", true}, {"scale", 100}};
  for (auto _ : st) {
    ui::ExportPreviewImage made = ui::make_export_preview(source, fields, s->engine.catalogue, s->services.encode_document);
    benchmark::DoNotOptimize(made.image.bytes.data());
  }
}
BENCHMARK(BM_ExportAsPreviewRemake)->Unit(benchmark::kMillisecond)->UseRealTime();

// A format or quality change remakes the estimate alone: the export at its own size, a grid of 16 cuts
// of 256 pixels encoded (PNG; JPEG also flattens the copy).
void BM_ExportAsEstimateRemake(benchmark::State& st) {
  auto s = big_document_state();
  const doc::Document& source = *engine::active_slot(s->engine)->document;
  const nlohmann::json fields = {
      {"format", st.range(0) ? "jpg" : "png"}, {"quality", 85}, {"transparency", true}, {"scale", 100}};
  for (auto _ : st) {
    ui::ExportPreviewImage made =
        ui::make_export_preview(source, fields, s->engine.catalogue, s->services.encode_document, false);
    benchmark::DoNotOptimize(made.estimate_bytes);
  }
}
BENCHMARK(BM_ExportAsEstimateRemake)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportAsFrameWhileDraggingScale(benchmark::State& st) {
  ImGuiContext* ctx = ui::create_headless_context(800, 600);
  auto s = big_document_state();
  s->background_jobs = true;
  const uint64_t dialog = *ui::open_export_as(*s);
  nlohmann::json fields = s->dialogs.back().fields;
  ui::MemoryTextureStore textures;
  double scale = 20;
  for (auto _ : st) {
    fields["scale"] = scale = scale >= 200 ? 20 : scale + 1;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 500));
    ImGui::Begin("export", nullptr, ImGuiWindowFlags_NoDecoration);
    std::shared_ptr<const doc::Document> d = engine::active_slot(s->engine)->document;
    ui::export_settings_column(fields, *d, ui::theme_palette().text, ui::theme_palette().text_secondary);
    ImGui::SameLine(0, 12);
    ui::export_preview_column(fields, *d, *s, textures, dialog, ui::theme_palette().text_secondary,
                              ui::theme_palette().separator);
    ImGui::End();
    ImGui::Render();
  }
  st.counters["remakes"] = static_cast<double>(textures.creates);
  // The last remake finishes before the state goes.
  while (ui::export_preview_pending(*s)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ImGui::NewFrame();
    ImGui::Begin("export");
    ui::export_preview_column(fields, *engine::active_slot(s->engine)->document, *s, textures, dialog,
                              ui::theme_palette().text_secondary, ui::theme_palette().separator);
    ImGui::End();
    ImGui::Render();
  }
  s.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ExportAsFrameWhileDraggingScale)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
