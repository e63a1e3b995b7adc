// The first full view of a 4000 × 3000 RGBA8 document of ten layers (every layer its own pixels, nine
// of them at 60 % opacity in nine different blend modes) in a 1600 × 1000 canvas on the headless GL
// context, from nothing on the GPU to the finished frame in the framebuffer (glFinish):
// - /0 the GPU canvas with the GPU compositor (`QUORVANE_CPU_COMPOSE=0`), what a software renderer
//   got before the canvas chose its compositor by the renderer;
// - /1 the GPU canvas told that the renderer is a software one: its automatic choice (the CPU
//   compositor, the result uploaded into the tiles);
// - /2 the CPU canvas (no GPU canvas: the start's software fallback or `QUORVANE_CPU_CANVAS`).
// Where the context is a hardware one, /0 and /1 take the same path as on that GPU would be a
// different question; the label names the refresh and the compositor that ran.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "support/bench_surfaces.hpp"
#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "gpu/gl/gl_context.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/shell/canvas_imgui.hpp"
#include "ui/state/app_state.hpp"

namespace {

using namespace qv;

constexpr uint32_t kDocW = 4000, kDocH = 3000;
constexpr int kScreenW = 1600, kScreenH = 1000;

const doc::Document& ten_layers() {
  static const doc::Document d = [] {
    doc::Document d = doc::new_document("ten layers", kDocW, kDocH, raster::ColorMode::Rgb, raster::SampleType::U8);
    constexpr color::BlendMode kModes[] = {
        color::BlendMode::Normal,  color::BlendMode::Multiply,   color::BlendMode::Screen,
        color::BlendMode::Overlay, color::BlendMode::SoftLight,  color::BlendMode::Darken,
        color::BlendMode::Lighten, color::BlendMode::Difference, color::BlendMode::ColorDodge,
        color::BlendMode::HardLight};
    for (int i = 0; i < 10; ++i) {
      doc::Layer layer = doc::new_layer("layer " + std::to_string(i), bench::full_rgba8_surface(4096, i * 37));
      layer.opacity = i == 0 ? 1.0f : 0.6f;
      layer.blend = kModes[i];
      d.layers.push_back(std::move(layer));
    }
    return d;
  }();
  return d;
}

struct Screen {
  std::unique_ptr<gpu::gl::HeadlessGlContext> context;
  GLuint fbo = 0, rb = 0;
  bool ok = false;
  Screen() {
    auto ctx = gpu::gl::HeadlessGlContext::create();
    if (!ctx) return;
    context = std::move(*ctx);
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kScreenW, kScreenH);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(kScreenW, kScreenH);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE && ImGui_ImplOpenGL3_Init("#version 330 core");
  }
  ~Screen() {
    if (!context) return;
    if (ok) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rb);
  }
  // One frame of the document's canvas, finished on the context.
  void frame(ui::AppState& s, ui::CanvasTextureStore& store) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ui::pump_gpu_status(s);
    ui::sync_document_views(s);
    ui::draw_document_canvas(s, store, 0, ui::CanvasRect{0, 0, kScreenW, kScreenH});
    ImGui::Render();
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, kScreenW, kScreenH);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
  }
};

void BM_FirstViewOnSoftwareGl(benchmark::State& st) {
  Screen screen;
  if (!screen.ok) {
    st.SkipWithError("no GL context");
    return;
  }
  const int64_t path = st.range(0);
  if (path == 0) setenv(ui::kCpuComposeVariable, "0", 1);
  auto s = ui::new_app_state(engine::new_engine(), ui::PlatformServices{});
  engine::add_document(s->engine, ten_layers());
  if (path != 2 && !ui::install_gpu_canvas(*s, path == 1)) {
    st.SkipWithError("no GPU canvas");
    return;
  }
  ui::GlTextureStore store;
  for (auto _ : st) {
    st.PauseTiming();
    // Nothing of the document stays on the GPU or in the CPU canvas between runs.
    if (s->gpu_canvas) s->gpu_canvas->retain_documents({});
    s->canvas.cpu_textures.clear();
    st.ResumeTiming();
    screen.frame(*s, store);
  }
  unsetenv(ui::kCpuComposeVariable);
  st.SetLabel(s->canvas.perf.last_refresh + ", " + s->gpu_status.compositor + " compositor");
  st.counters["composite_ms"] = s->canvas.perf.composite_ms;
}
BENCHMARK(BM_FirstViewOnSoftwareGl)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
