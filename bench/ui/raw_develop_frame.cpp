// Raw Develop open over a 6000 × 4000 layer of full tiles: each iteration moves the Exposure slider (the
// settings changed as the slider changes them) and runs the one headless frame that follows, in which
// the editor develops its reduced copy, puts it through the document's display table and replaces the
// preview's picture in the texture store. What this leaves out of the move reaching the screen is the
// upload of that picture (the window's GPU store) and the present. The dialog's own render time is
// reported beside the frame's; with most stages on as well as with the defaults. No peer: peer_threads
// is 0.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <tbb/global_control.h>

#include <memory>
#include <string>

#include "commands/catalogue.hpp"
#include "engine/engine.hpp"
#include "support/bench_surfaces.hpp"
#include "support/camera_raw_settings.hpp"
#include "support/headless_frames.hpp"
#include "support/thread_pair.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/dialogs/raw_develop/raw_develop.hpp"
#include "ui/state/app_state.hpp"

namespace {

using namespace qv;

constexpr uint32_t kW = 6000, kH = 4000;

// Args: the worker threads, and the settings (0 the defaults, 1 most stages on).
void BM_RawDevelopSliderFrame(benchmark::State& st) {
  const tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<size_t>(st.range(0)));
  ImGuiContext* ctx = ui::create_headless_context(1600, 1000);
  auto s = ui::new_app_state(commands::new_full_engine(), ui::PlatformServices{});
  s->background_jobs = false;
  doc::Document d = doc::new_document("big", kW, kH, raster::ColorMode::Rgb, raster::SampleType::U8);
  d.layers.push_back(doc::new_layer("photo", bench::full_rgba8_surface(6144)));
  engine::add_document(s->engine, std::move(d));
  s->engine.slots[0].active_layer_id = s->engine.slots[0].document->layers.back().id;
  ui::sync_document_views(*s);
  bench::HeadlessFrameRunner frame(*s);
  frame();
  if (auto opened = ui::open_camera_raw(*s); !opened || !s->camera_raw) {
    st.SkipWithError("Raw Develop did not open");
    s.reset();
    ImGui::DestroyContext(ctx);
    return;
  }
  if (st.range(1)) s->camera_raw->settings = bench::busy_camera_raw_settings();
  for (int i = 0; i < 10; ++i) frame();
  const bench::ThreadPair pair(static_cast<int>(st.range(0)), 0);
  double render_ms = 0;
  int n = 0;
  for (auto _ : st) {
    s->camera_raw->settings.exposure = 0.25f * static_cast<float>(1 + n++ % 2) + (st.range(1) ? 0.05f : 0.0f);
    s->camera_raw->dirty = true;
    frame();
    render_ms += s->camera_raw->render_ms;
    if (s->camera_raw->dirty) st.SkipWithError("the move was not developed in its frame");
  }
  pair.report(st);
  st.counters["dialog_render_ms"] = n ? render_ms / n : 0;
  st.SetLabel("proxy " + std::to_string(s->camera_raw->proxy_width) + " x " +
              std::to_string(s->camera_raw->proxy_height) + ", " + std::to_string(st.range(0)) + " threads" +
              (st.range(1) ? ", most stages on" : ", default settings"));
  s.reset();
  ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_RawDevelopSliderFrame)->ArgsProduct({{16, 1}, {0, 1}})->ArgNames({"threads", "busy"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
