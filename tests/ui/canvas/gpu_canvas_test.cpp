// The GPU canvas: its pure rules (tile size, texture format, tile layout, mip regions, filter choice,
// pixel packing), then on Mesa's software rasteriser through the toolkit's own renderer into an
// offscreen framebuffer: both canvases show the CPU composite within one step of 8 bits, a still
// document uploads nothing, a device loss falls back to the CPU canvas, the switches pick their path,
// closed documents free their textures, and colour management (monitor conversion, soft proof, gamut
// warning, 32-bit preview, checkerboard) shows the same pixels on both canvases. The GL cases fail,
// never skip, without a context.
#include <backends/imgui_impl_opengl3.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <limits>

#include "cms/builtin.hpp"
#include "compose/composite.hpp"
#include "edit/color/proof_setup.hpp"
#include "compose/preview.hpp"
#include "engine/engine.hpp"
#include "raster/surface.hpp"
#include "support/offscreen_gl.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/state/app_state.hpp"
#include "ui/shell/canvas_imgui.hpp"
#include "ui/canvas/render/pack.hpp"
#include "ui/canvas/render/texture.hpp"
#include "ui/menus/command_entry.hpp"
#include "ui/shell/control_methods.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"
#include "ui/canvas/render/gpu_status.hpp"
#include "ui/shell/router.hpp"
#include "ui/menus/rows.hpp"

namespace qv::ui::gpu_canvas_test {
namespace {

// ---------------------------------------------------------------- rules without a device

TEST(GpuCanvasRules, TileSizeFromTheEnvironmentThePreferenceAndTheDevice) {
  struct Case {
    std::optional<std::string_view> env;
    std::optional<uint32_t> preferred;
    uint32_t expected;
  };
  for (const Case& c : {Case{"+512", 1024, 512}, Case{"20", 1024, 64}, Case{"99999", 1024, 16384},
                        Case{"abc", 1024, 1024}, Case{"-5", 1024, 1024}, Case{"", 1024, 1024}, Case{"+", 1024, 1024},
                        Case{"4294967296", 1024, 1024}, Case{std::nullopt, std::nullopt, 8192},
                        Case{"300x", std::nullopt, 8192}})
    EXPECT_EQ(canvas_tile_size(c.env, c.preferred, 16384), c.expected) << (c.env ? *c.env : "unset");
}

TEST(GpuCanvasRules, TheCompositorFollowsTheVariableThenThePreferenceThenTheRenderer) {
  using enum CanvasCompositor;
  struct Case {
    std::optional<std::string_view> env;
    bool use_gpu, software;
    CanvasCompositor expected;
    std::string_view reason;
  };
  const std::string soft = "software renderer (llvmpipe): the CPU compositor is faster there";
  for (const Case& c : {
           // The variable is the user's word for this launch, over the preference and the renderer.
           Case{"0", false, true, Gpu, "QUORVANE_CPU_COMPOSE=0"},
           Case{"1", true, false, Cpu, "disabled by QUORVANE_CPU_COMPOSE"},
           Case{"", true, false, Cpu, "disabled by QUORVANE_CPU_COMPOSE"},
           Case{" 0", true, false, Cpu, "disabled by QUORVANE_CPU_COMPOSE"},
           Case{std::nullopt, false, false, Cpu, "the GPU is turned off in the preferences (performance.useGpu)"},
           Case{std::nullopt, true, true, Cpu, soft},
           Case{std::nullopt, true, false, Gpu, "llvmpipe"},
       }) {
    const CompositorChoice got = choose_canvas_compositor(c.env, c.use_gpu, c.software, "llvmpipe");
    EXPECT_EQ(got.compositor, c.expected) << (c.env ? *c.env : "unset") << c.use_gpu << c.software;
    EXPECT_EQ(got.reason, c.reason);
  }
  EXPECT_EQ(choose_canvas_compositor(std::nullopt, true, false, "").reason, "unknown renderer");
}

TEST(GpuCanvasRules, HalfFloatModeAndTextureFormat) {
  EXPECT_EQ(canvas_f16_mode(std::nullopt, true), CanvasF16Mode::Budget);
  EXPECT_EQ(canvas_f16_mode("1", true), CanvasF16Mode::Always);
  EXPECT_EQ(canvas_f16_mode("0", true), CanvasF16Mode::Off);
  EXPECT_EQ(canvas_f16_mode("yes", true), CanvasF16Mode::Budget);
  EXPECT_EQ(canvas_f16_mode("1", false), CanvasF16Mode::Off);
  EXPECT_EQ(canvas_format_for(CanvasF16Mode::Budget, true, 10000, 10000), CanvasFormat::Rgba16Float);
  EXPECT_EQ(canvas_format_for(CanvasF16Mode::Budget, true, 10001, 10000), CanvasFormat::Rgba8Unorm);
  EXPECT_EQ(canvas_format_for(CanvasF16Mode::Always, true, 10001, 10000), CanvasFormat::Rgba16Float);
  EXPECT_EQ(canvas_format_for(CanvasF16Mode::Always, false, 10, 10), CanvasFormat::Rgba8Unorm);
  EXPECT_EQ(canvas_format_for(CanvasF16Mode::Off, true, 10, 10), CanvasFormat::Rgba8Unorm);
}

TEST(GpuCanvasRules, TilesInRowOrderWithWholeMipChains) {
  const auto t = canvas_tile_layout(1000, 600, 512);
  ASSERT_EQ(t.size(), 4u);
  const std::array<std::array<int32_t, 5>, 4> want{{{0, 0, 512, 512, 10}, {512, 0, 488, 512, 10},
                                                    {0, 512, 512, 88, 10}, {512, 512, 488, 88, 9}}};
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ((std::array<int32_t, 5>{t[i].x, t[i].y, t[i].width, t[i].height, static_cast<int32_t>(t[i].levels)}),
              want[i]);
  ASSERT_EQ(canvas_tile_layout(1, 1, 512).size(), 1u);
  EXPECT_EQ(canvas_tile_layout(1, 1, 512)[0].levels, 1u);
  EXPECT_TRUE(canvas_tile_layout(0, 5, 512).empty());
}

TEST(GpuCanvasRules, FullRefreshBandsAreBoundedInBytes) {
  EXPECT_EQ(canvas_band_rows(4000), 2304);
  EXPECT_EQ(canvas_band_rows(8192), 1024);
  EXPECT_EQ(canvas_band_rows(8'388'608), 256);
  EXPECT_EQ(canvas_band_rows(10'000'000), 256);
  EXPECT_EQ(canvas_band_rows(1), 8'388'608);
}

TEST(GpuCanvasRules, MipRegionsGrowByATexelALevelAndStayInside) {
  const geom::Rect r{10, 10, 11, 11};
  EXPECT_EQ(canvas_mip_region(r, 512, 512, 1), (geom::Rect{4, 4, 7, 7}));
  EXPECT_EQ(canvas_mip_region(r, 512, 512, 2), (geom::Rect{1, 1, 5, 5}));
  EXPECT_EQ(canvas_mip_region(r, 512, 512, 3), (geom::Rect{0, 0, 4, 4}));
  EXPECT_EQ(canvas_mip_region({0, 0, 9, 9}, 9, 9, 3), (geom::Rect{0, 0, 1, 1}));
}

TEST(GpuCanvasRules, FilterByScaleAndEventTexts) {
  EXPECT_EQ(canvas_filter(0.5f), (std::pair{0, 1.0f}));
  EXPECT_EQ(canvas_filter(0.9995f).first, 2);
  EXPECT_EQ(canvas_filter(1.5f).first, 1);
  EXPECT_EQ(canvas_filter(2.5f).first, 2);
  using K = gpu::GpuFault::Kind;
  EXPECT_EQ(gpu_event_text({K::Lost, ""}), "GPU device lost");
  EXPECT_EQ(gpu_event_text({K::Lost, "reset"}), "GPU device lost: reset");
  EXPECT_EQ(gpu_event_text({K::Error, " bad\n"}), "GPU error:  bad\n");
  EXPECT_EQ(gpu_event_text({K::OutOfMemory, ""}), "GPU out of memory");
  EXPECT_EQ(gpu_event_text({K::OutOfMemory, "GL_OUT_OF_MEMORY in glTexImage2D"}),
            "GPU out of memory: GL_OUT_OF_MEMORY in glTexImage2D");
  // Work the device did not finish in time is a timeout, not a lost device.
  EXPECT_EQ(gpu_event_text({K::Timeout, "GPU work did not finish in time"}),
            "GPU timeout: GPU work did not finish in time");
  EXPECT_EQ(gpu_event_text({K::Timeout, ""}), "GPU timeout");
}

TEST(CanvasPack, PremultipliedBytesAndHalves) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> px{2.0f, 0.5f, -1.0f, 0.5f,  100000.0f, 0.0f, 0.0f, 1.0f,
                              nan,  0.5f, 0.5f,  1.0f,  0.5f,      0.5f, 0.5f, nan};
  std::vector<uint8_t> out{1, 2, 3};
  pack_canvas_pixels(CanvasFormat::Rgba8Unorm, px, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{128, 64, 0, 128, 255, 0, 0, 255, 0, 128, 128, 255, 0, 0, 0, 0}));
  pack_canvas_pixels(CanvasFormat::Rgba16Float, px, out);
  ASSERT_EQ(out.size(), 32u);
  auto half = [&](size_t i) { return static_cast<uint16_t>(out[2 * i] | (out[2 * i + 1] << 8)); };
  // 1.0, 0.25, 0, 0.5; 65504 (saturated), 0, 0, 1; a NaN colour and a NaN alpha pack as 0.
  const std::vector<uint16_t> want{0x3c00, 0x3400, 0, 0x3800, 0x7bff, 0, 0, 0x3c00, 0, 0x3800, 0x3800, 0x3c00, 0, 0, 0, 0};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(half(i), want[i]) << i;
  pack_canvas_pixels(CanvasFormat::Rgba8Unorm, {}, out);
  EXPECT_TRUE(out.empty());
}

TEST(CanvasPack, ARunPastTheSerialLimitPacksLikeItsPieces) {
  const size_t n = kPackSerialPixels + 1;
  std::vector<float> px(n * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<float>((i * 2654435761u) % 1000) / 900.0f - 0.05f;
  // Values the vector paths must treat as the scalar one does: NaN, infinities, past the half range.
  const float inf = std::numeric_limits<float>::infinity();
  const std::array<float, 12> odd{std::numeric_limits<float>::quiet_NaN(), 70000.0f, -inf, 0.5f,
                                  inf, 0.25f, 1.0f, 0.0f,  65519.0f, 65520.0f, 2.0f, 1.0f};
  std::copy(odd.begin(), odd.end(), px.begin());
  for (CanvasFormat f : {CanvasFormat::Rgba8Unorm, CanvasFormat::Rgba16Float}) {
    std::vector<uint8_t> whole, head, tail;
    pack_canvas_pixels(f, px, whole);
    pack_canvas_pixels(f, std::span<const float>(px).first(kPackSerialPixels * 4), head);
    pack_canvas_pixels(f, std::span<const float>(px).last(4), tail);
    head.insert(head.end(), tail.begin(), tail.end());
    EXPECT_EQ(whole, head);
    // Runs of four pixels a step and the pixels after them give the bytes of one pixel at a time.
    std::vector<uint8_t> one;
    for (size_t i = 0; i < 11; ++i) {
      pack_canvas_pixels(f, std::span<const float>(px).subspan(i * 4, 4), one);
      EXPECT_TRUE(std::equal(one.begin(), one.end(), whole.begin() + static_cast<ptrdiff_t>(i * one.size()))) << i;
    }
  }
}

// ---------------------------------------------------------------- on the software rasteriser

constexpr int kW = 128, kH = 96;

// The toolkit's renderer drawing frames into an offscreen framebuffer.
struct Screen {
  test::OffscreenGl gl{kW, kH};
  bool ok = false;
  Screen() {
    if (!gl.ok()) return;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(kW, kH);
    ok = ImGui_ImplOpenGL3_Init("#version 330 core");
    EXPECT_TRUE(ok);
  }
  ~Screen() {
    if (!gl.ok()) return;
    if (ok) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
  }
  // One frame of the active document's canvas; the framebuffer's pixels, top row first.
  std::vector<uint8_t> frame(AppState& s, CanvasTextureStore& store, float clear = 0) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    pump_gpu_status(s);  // as the logic pass does
    sync_document_views(s);
    draw_document_canvas(s, store, 0, CanvasRect{0, 0, kW, kH});
    ImGui::Render();
    gl.bind();
    glViewport(0, 0, kW, kH);
    glClearColor(clear, clear, clear, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    std::vector<uint8_t> px(size_t{kW} * kH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<uint8_t> top(px.size());
    for (int y = 0; y < kH; ++y)
      std::copy_n(px.begin() + y * kW * 4, kW * 4, top.begin() + (kH - 1 - y) * kW * 4);
    return top;
  }
};

constexpr uint32_t kDocW = 64, kDocH = 48;

// A gradient of colours and coverages, so rounding and blending both show.
std::unique_ptr<AppState> editor(raster::SampleType depth = raster::SampleType::U8) {
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  s->engine.preferences.interface.canvas_border = prefs::CanvasBorder::None;
  s->engine.preferences.transparency_and_gamut.grid_size = prefs::GridSize::None;
  doc::Document d = doc::new_document("t", kDocW, kDocH, raster::ColorMode::Rgb, depth);
  raster::Surface surface = raster::new_surface({raster::ColorMode::Rgb, depth, true});
  for (int32_t y = 0; y < static_cast<int32_t>(kDocH); ++y)
    for (int32_t x = 0; x < static_cast<int32_t>(kDocW); ++x)
      raster::write_pixel(surface, x, y,
                          std::array<float, 4>{static_cast<float>(x) / 63.0f, static_cast<float>(y) / 47.0f,
                                               static_cast<float>((x * 7 + y * 3) % 64) / 63.0f,
                                               0.25f + 0.75f * static_cast<float>((x + y) % 16) / 15.0f});
  d.layers.push_back(doc::new_layer("pixels", std::move(surface)));
  engine::add_document(s->engine, std::move(d));
  sync_document_views(*s);
  s->views[0].fit_pending = false;
  s->views[0].zoom = 1;
  s->views[0].center = {kDocW / 2.0f, kDocH / 2.0f};
  s->views[0].doc_size = {kDocW, kDocH};
  return s;
}

void paint_rect(AppState& s, const geom::Rect& r) {
  engine::DocumentSlot& slot = s.engine.slots[0];
  doc::Document d = *slot.document;
  auto& surface = std::get<raster::Surface>(d.layers[0].content);
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) raster::write_pixel(surface, x, y, std::array<float, 4>{0.9f, 0.1f, 0.3f, 0.6f});
  slot.document = std::make_shared<const doc::Document>(std::move(d));
  ++slot.revision;
  slot.dirty_region = r;
}

// The largest difference, in 8-bit steps, between the screen's document area and the CPU composite
// over white, taken in floats and rounded once, at zoom 1 (one screen pixel a document pixel) or 0.5 (one screen
// pixel the mean of a 2 × 2 block).
double max_error(const std::vector<uint8_t>& screen, const AppState& s, float zoom) {
  const compose::RgbaBuffer img = compose::composite_document(*s.engine.slots[0].document);
  auto over_white = [&](int x, int y, int c) {
    const float* p = img.pixels.data() + (size_t(y) * kDocW + size_t(x)) * 4;
    const double a = std::clamp(p[3], 0.0f, 1.0f);
    return 255.0 * (std::clamp(p[c], 0.0f, 1.0f) * a + (1 - a));
  };
  const int step = zoom < 1 ? 2 : 1;
  const int sw = static_cast<int>(kDocW) / step, sh = static_cast<int>(kDocH) / step;
  const int left = kW / 2 - sw / 2, top = kH / 2 - sh / 2;
  double worst = 0;
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x)
      for (int c = 0; c < 3; ++c) {
        double want = 0;
        for (int j = 0; j < step; ++j)
          for (int i = 0; i < step; ++i) want += over_white(x * step + i, y * step + j, c);
        want /= step * step;
        const int got = screen[(size_t(top + y) * kW + size_t(left + x)) * 4 + size_t(c)];
        worst = std::max(worst, std::fabs(got - std::round(want)));
      }
  return worst;
}

TEST(GpuCanvasScreen, BothCanvasesShowTheCompositeWithinOneStep) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  for (float zoom : {1.0f, 0.5f}) {
    auto cpu = editor();
    cpu->views[0].zoom = zoom;
    const std::vector<uint8_t> cpu_shown = screen.frame(*cpu, store);
    // Zoomed out the CPU canvas filters straight-alpha texels, which this comparison does not model.
    if (zoom == 1.0f) {
      EXPECT_LE(max_error(cpu_shown, *cpu, zoom), 1) << "CPU canvas";
    }
    auto gpu = editor();
    gpu->views[0].zoom = zoom;
    ASSERT_TRUE(install_gpu_canvas(*gpu));
    EXPECT_EQ(gpu->gpu_status.canvas, "gpu");
    const std::vector<uint8_t> shown = screen.frame(*gpu, store);
    EXPECT_EQ(gpu->canvas.perf.last_refresh, "gpu-full");
    EXPECT_TRUE(gpu->canvas.cpu_textures.empty());  // the CPU canvas made nothing
    // Zoomed out the GPU canvas draws from the mip chain.
    EXPECT_LE(max_error(shown, *gpu, zoom), 1) << "GPU canvas at " << zoom;
  }
}

// The canvas also keeps its shaded page between frames: "ui.inspect" counts what a frame shaded, none
// for a frame in which the page did not change once the picture is kept, a few pixels round an edit the
// GPU compositor wrote, and the frame is the one the straight draw makes.
TEST(GpuCanvasScreen, AStillDocumentUploadsNothingAndAnEditOnlyItsRectangle) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  auto s = editor();
  ASSERT_TRUE(install_gpu_canvas(*s));
  s->views[0].zoom = 0.5f;
  const auto shaded = [&] {
    return build_status_snapshot(*s, {float(kW), float(kH), 1.0f})["perf"]["timings"]["canvasShadedPx"].get<uint64_t>();
  };
  (void)screen.frame(*s, store);
  EXPECT_EQ(shaded(), uint64_t{kW} * kH) << "the first frame draws the view straight";
  const uint64_t writes = s->gpu_canvas->tile_writes();
  EXPECT_GT(writes, 0u);
  (void)screen.frame(*s, store);
  EXPECT_EQ(shaded(), uint64_t{kW} * kH) << "the next, unchanged, shades the view's picture";
  const std::vector<uint8_t> still = screen.frame(*s, store);
  EXPECT_EQ(shaded(), 0u);
  EXPECT_EQ(s->gpu_canvas->tile_writes(), writes);

  paint_rect(*s, {20, 10, 31, 17});
  const std::vector<uint8_t> after = screen.frame(*s, store);
  EXPECT_EQ(s->canvas.perf.last_refresh, "gpu-rect");
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 77u);
  EXPECT_GT(s->gpu_canvas->tile_writes(), writes);
  EXPECT_GT(shaded(), 0u);
  EXPECT_LE(shaded(), 30u * 30u) << "the edit's 6 x 4 device pixels and the reach of the levels read";
  // The edit reached level 0 and the mip chain: the half-size picture is the new composite.
  EXPECT_NE(after, still);
  EXPECT_LE(max_error(after, *s, 0.5f), 1);
  EXPECT_EQ(screen.frame(*s, store), after);
  EXPECT_EQ(shaded(), 0u);
  s->gpu_canvas->set_picture_cache(false);
  EXPECT_EQ(screen.frame(*s, store), after) << "the straight draw";
  EXPECT_EQ(shaded(), uint64_t{kW} * kH);
}

TEST(GpuCanvasScreen, ASimulatedLossFallsBackToTheCpuCanvasAndKeepsShowingTheDocument) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  auto s = editor();
  ASSERT_TRUE(install_gpu_canvas(*s));
  (void)screen.frame(*s, store);
  auto out = run_ui_control_method(*s, ControlRequest{nullptr, "ui.gpu.simulateLoss", nlohmann::json::object()}, {});
  ASSERT_TRUE(out);
  const auto* now = std::get_if<ReplyNow>(&*out);
  ASSERT_TRUE(now);
  const nlohmann::json reply = now->reply["result"];
  EXPECT_EQ(reply["wasActive"], true);
  EXPECT_EQ(reply["gpuInfo"]["canvas"], "cpu");
  EXPECT_EQ(reply["gpuInfo"]["lost"], "GPU device lost: simulated (ui.gpu.simulateLoss)");
  EXPECT_EQ(s->gpu_canvas, nullptr);
  ASSERT_FALSE(s->ui.notices.empty());
  EXPECT_EQ(s->ui.notices.back().title, "GPU device was lost; using the CPU renderer.");
  EXPECT_EQ(s->ui.notices.back().detail.front(), "simulated (ui.gpu.simulateLoss)");
  EXPECT_TRUE(s->ui.status_error);
  const std::vector<uint8_t> shown = screen.frame(*s, store);
  EXPECT_EQ(s->canvas.perf.last_refresh, "full");
  EXPECT_FALSE(s->canvas.cpu_textures.empty());
  EXPECT_LE(max_error(shown, *s, 1.0f), 1);
}

TEST(GpuCanvasScreen, TheSwitchNamesTheEventAndTrimsOnlyTheNoticeLine) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  auto lost = editor();
  ASSERT_TRUE(install_gpu_canvas(*lost));
  fall_back_to_cpu(*lost, {gpu::GpuFault::Kind::Lost, ""});
  EXPECT_EQ(lost->gpu_status.lost, "GPU device lost");
  ASSERT_EQ(lost->ui.notices.size(), 1u);
  EXPECT_EQ(lost->ui.notices[0].title, "GPU device was lost; using the CPU renderer.");
  EXPECT_EQ(lost->ui.notices[0].detail,
            std::vector<std::string>{"Your documents are unchanged. Save your work; the GPU is used again after a restart."});
  EXPECT_EQ(lost->ui.status_message, "GPU device was lost; using the CPU renderer.");
  // A second event finds no GPU canvas: nothing more is said.
  fall_back_to_cpu(*lost, {gpu::GpuFault::Kind::Error, "again"});
  EXPECT_EQ(lost->ui.notices.size(), 1u);

  auto error = editor();
  ASSERT_TRUE(install_gpu_canvas(*error));
  EXPECT_EQ(simulate_gpu_loss(*error, gpu::GpuFault::Kind::Error)["gpuInfo"]["lost"],
            "GPU error: simulated error (ui.gpu.simulateLoss)");
  auto spaced = editor();
  ASSERT_TRUE(install_gpu_canvas(*spaced));
  fall_back_to_cpu(*spaced, {gpu::GpuFault::Kind::Error, "  spaced\n"});
  EXPECT_EQ(spaced->gpu_status.lost, "GPU error:   spaced\n");
  EXPECT_EQ(spaced->ui.notices[0].title, "GPU error; using the CPU renderer.");
  EXPECT_EQ(spaced->ui.notices[0].detail.front(), "spaced");
}

// Graphics memory running out (many large documents), or GPU work that did not finish in time, is said
// as that, not as a broken device, on the notice, the status line and the GPU record the control port
// reads; once documents are closed (taking their work away) the GPU canvas comes back, and draws the
// document that is left.
TEST(GpuCanvasScreen, RunningOutOfGraphicsMemoryOrTimeIsSaidAsSuchAndClosingDocumentsBringsTheGpuBack) {
  struct Row {
    const char* param;
    const char* lost;
    const char* title;
  };
  const Row rows[] = {
      {"memory", "GPU out of memory: simulated shortage (ui.gpu.simulateLoss)",
       "The graphics card ran out of memory; using the CPU renderer."},
      {"timeout", "GPU timeout: simulated timeout (ui.gpu.simulateLoss)",
       "The graphics card did not finish its work in time; using the CPU renderer."},
  };
  Screen screen;
  ASSERT_TRUE(screen.ok);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.param);
    GlTextureStore store;
    auto s = editor();
    engine::add_document(s->engine, *s->engine.slots[0].document);  // a second one as large
    sync_document_views(*s);
    ASSERT_TRUE(install_gpu_canvas(*s));
    (void)screen.frame(*s, store);
    auto out =
        run_ui_control_method(*s, ControlRequest{nullptr, "ui.gpu.simulateLoss", {{row.param, true}}}, {});
    ASSERT_TRUE(out);
    const auto* now = std::get_if<ReplyNow>(&*out);
    ASSERT_TRUE(now);
    const nlohmann::json info = now->reply["result"]["gpuInfo"];
    EXPECT_EQ(info["canvas"], "cpu");
    EXPECT_EQ(info["lost"], row.lost);
    EXPECT_EQ(s->gpu_canvas, nullptr);
    ASSERT_EQ(s->ui.notices.size(), 1u);
    EXPECT_EQ(s->ui.notices[0].title, row.title);
    EXPECT_EQ(s->ui.status_message, row.title);
    EXPECT_TRUE(s->ui.status_error);
    EXPECT_EQ(s->ui.notices[0].detail.back(),
              "Your documents are unchanged. The GPU is tried again once you close documents.");
    (void)screen.frame(*s, store);
    EXPECT_FALSE(retry_gpu_canvas(*s)) << "with every document still open the GPU canvas stays out";
    EXPECT_EQ(s->gpu_canvas, nullptr);
    ASSERT_FALSE(s->canvas.cpu_textures.empty());
    s->engine.active_document = 1;
    (void)engine::close_document(s->engine, 1);
    sync_document_views(*s);
    ASSERT_TRUE(retry_gpu_canvas(*s));
    ASSERT_NE(s->gpu_canvas, nullptr);
    EXPECT_EQ(s->gpu_status.canvas, "gpu");
    EXPECT_EQ(s->gpu_status.lost, std::nullopt);
    EXPECT_TRUE(s->canvas.cpu_textures.empty()) << "the CPU canvas's textures are handed back";
    EXPECT_EQ(s->ui.status_message, "Documents were closed; the canvas draws on the GPU again.");
    EXPECT_FALSE(s->ui.status_error);
    const std::vector<uint8_t> again = screen.frame(*s, store);
    EXPECT_TRUE(s->canvas.perf.gpu);
    EXPECT_TRUE(s->canvas.cpu_textures.empty()) << "the GPU canvas draws it";
    EXPECT_LE(max_error(again, *s, 1.0f), 1);
    EXPECT_FALSE(retry_gpu_canvas(*s)) << "tried once: nothing more to do";
  }
  // A device lost or broken is not tried again, whatever is closed.
  auto lost = editor();
  ASSERT_TRUE(install_gpu_canvas(*lost));
  fall_back_to_cpu(*lost, {gpu::GpuFault::Kind::Error, "bad"});
  (void)engine::close_document(lost->engine, 0);
  EXPECT_FALSE(retry_gpu_canvas(*lost));
  EXPECT_EQ(lost->gpu_canvas, nullptr);
  // What the driver said, as a pending error would record it, reaches the notice the same way.
  auto polled = editor();
  ASSERT_TRUE(install_gpu_canvas(*polled));
  polled->gpu_canvas->health().record(*gpu::gl_error_fault(GL_OUT_OF_MEMORY));
  poll_gpu_status(*polled);
  EXPECT_EQ(polled->gpu_status.lost, "GPU out of memory");
  ASSERT_EQ(polled->ui.notices.size(), 1u);
  EXPECT_EQ(polled->ui.notices[0].title, "The graphics card ran out of memory; using the CPU renderer.");
}

TEST(GpuCanvasScreen, AFaultSeenByARefreshReportsLostAndTheFrameDrawsOnTheCpu) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  auto s = editor();
  ASSERT_TRUE(install_gpu_canvas(*s));
  s->gpu_canvas->health().record({gpu::GpuFault::Kind::Error, "bad"});
  const RefreshReport r = s->gpu_canvas->refresh_document_texture(s->engine.slots[0].document->id,
                                                                  *s->engine.slots[0].document, std::nullopt);
  EXPECT_EQ(r.mode, "lost");
  EXPECT_EQ(r.message, "GPU error: bad");
  EXPECT_EQ(r.pixels, 0u);
  EXPECT_EQ(s->gpu_canvas->texture_count(), 0u);
  const std::vector<uint8_t> shown = screen.frame(*s, store);  // the frame's poll switches to the CPU canvas
  EXPECT_EQ(s->gpu_status.canvas, "cpu");
  EXPECT_EQ(s->gpu_status.lost, "GPU error: bad");
  EXPECT_LE(max_error(shown, *s, 1.0f), 1);
}

TEST(GpuCanvasScreen, TheStartIsConfirmedOnceTheGpuCanvasHasRefreshedOrAtFrame120) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  for (bool drawn : {true, false}) {
    auto s = editor();
    ASSERT_TRUE(install_gpu_canvas(*s));
    uint64_t ran_at = 0;
    s->deferred_startup_action = [&](AppState& st) { ran_at = st.frame_count; };
    for (int i = 0; i < 130 && !ran_at; ++i) {
      FrameRequests r;
      logic_pass(*s, FrameInput{}, r);
      if (drawn && i == 4) (void)refresh_gpu_canvas(*s, 0);
    }
    EXPECT_EQ(ran_at, drawn ? 6u : 120u);
  }
}

// Sets an environment variable for one scope.
struct ScopedEnv {
  const char* name;
  ScopedEnv(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
  ~ScopedEnv() { unsetenv(name); }
};

TEST(GpuCanvasScreen, TheSwitchesPickTheirPaths) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  auto s = editor(raster::SampleType::U16);
  {
    ScopedEnv tile("QUORVANE_GPU_TILE", "+40");
    ScopedEnv f16("QUORVANE_CANVAS_F16", "0");
    ASSERT_TRUE(install_gpu_canvas(*s));
  }
  EXPECT_EQ(s->gpu_canvas->tile(), 64u);
  EXPECT_EQ(s->gpu_canvas->f16_mode(), CanvasF16Mode::Off);
  const doc::Document& d = *s->engine.slots[0].document;
  {
    ScopedEnv cpu("QUORVANE_CPU_COMPOSE", "");
    const RefreshReport r = s->gpu_canvas->refresh_document_texture(d.id, d, std::nullopt);
    EXPECT_EQ(r.mode, "full");
    EXPECT_EQ(r.message, "disabled by QUORVANE_CPU_COMPOSE");
    EXPECT_EQ(s->gpu_canvas->tile_writes(), 1u);  // a 64 × 48 document is one 64-pixel tile, one band
    const RefreshReport part = s->gpu_canvas->refresh_document_texture(d.id, d, geom::Rect{1, 1, 3, 3});
    EXPECT_EQ(part.mode, "rect");
    EXPECT_EQ(part.pixels, 4u);
  }
  EXPECT_EQ(s->gpu_canvas->document_texture_format(d.id), CanvasFormat::Rgba8Unorm);  // 16-bit, but Off
  EXPECT_EQ(s->gpu_canvas->refresh_document_texture(d.id, d, std::nullopt).mode, "gpu-full");
  EXPECT_EQ(s->gpu_canvas->refresh_document_texture(d.id, d, geom::Rect{500, 500, 600, 600}).mode, "rect");
  EXPECT_EQ(s->gpu_canvas->refresh_document_texture(d.id, d, std::nullopt, true).message, "preview texture");

  auto budget = editor(raster::SampleType::U16);
  ASSERT_TRUE(install_gpu_canvas(*budget));
  const doc::Document& b = *budget->engine.slots[0].document;
  EXPECT_EQ(budget->gpu_canvas->refresh_document_texture(b.id, b, std::nullopt).mode, "gpu-full");
  EXPECT_EQ(budget->gpu_canvas->document_texture_format(b.id), CanvasFormat::Rgba16Float);
  GlTextureStore store;
  EXPECT_LE(max_error(screen.frame(*budget, store), *budget, 1.0f), 1);
}

// A canvas told that its context renders in software composites on the CPU and shows the same
// picture; the variable and the preference still decide, frame by frame, and the status follows.
TEST(GpuCanvasScreen, ASoftwareRendererCompositesOnTheCpuUnlessTheUserSaysOtherwise) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  auto s = editor();
  ASSERT_TRUE(install_gpu_canvas(*s, true));
  EXPECT_EQ(s->gpu_status.compositor, "cpu");
  EXPECT_TRUE(s->gpu_status.compositor_reason.starts_with("software renderer (")) << s->gpu_status.compositor_reason;
  const std::vector<uint8_t> shown = screen.frame(*s, store);
  EXPECT_EQ(s->canvas.perf.last_refresh, "full");
  EXPECT_EQ(s->canvas.perf.gpu_fallback, s->gpu_status.compositor_reason);
  EXPECT_EQ(s->gpu_status.canvas, "gpu");  // the tiles and the drawing stay on the GPU
  EXPECT_LE(max_error(shown, *s, 1.0f), 1);
  const std::vector<std::string> lines = gpu_backend_readout(s->gpu_status);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Compositor: CPU (" + s->gpu_status.compositor_reason + ")"),
            lines.end());

  paint_rect(*s, {20, 10, 31, 17});
  (void)screen.frame(*s, store);
  EXPECT_EQ(s->canvas.perf.last_refresh, "rect");
  {
    ScopedEnv gpu("QUORVANE_CPU_COMPOSE", "0");
    paint_rect(*s, {2, 2, 5, 5});
    (void)screen.frame(*s, store);
    EXPECT_EQ(s->canvas.perf.last_refresh, "gpu-rect");
    EXPECT_EQ(s->gpu_status.compositor, "gpu");
    EXPECT_EQ(s->gpu_status.compositor_reason, "QUORVANE_CPU_COMPOSE=0");
  }
  // A hardware renderer with the preference turned off composites on the CPU too.
  auto hw = editor();
  hw->engine.preferences.performance.use_gpu = false;
  ASSERT_TRUE(install_gpu_canvas(*hw, false));
  EXPECT_EQ(hw->gpu_status.compositor, "cpu");
  (void)screen.frame(*hw, store);
  EXPECT_EQ(hw->canvas.perf.last_refresh, "full");
  hw->engine.preferences.performance.use_gpu = true;
  paint_rect(*hw, {2, 2, 5, 5});
  (void)screen.frame(*hw, store);
  EXPECT_EQ(hw->canvas.perf.last_refresh, "gpu-rect");
  EXPECT_EQ(hw->gpu_status.compositor, "gpu");
}

TEST(GpuCanvasScreen, RectangleWritesMustFitAndClosedDocumentsFreeTheirTextures) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  auto s = editor();
  engine::add_document(s->engine, doc::new_document("b", 16, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  sync_document_views(*s);
  ASSERT_TRUE(install_gpu_canvas(*s));
  EXPECT_TRUE(refresh_gpu_canvas(*s, 0));
  EXPECT_TRUE(refresh_gpu_canvas(*s, 1));
  GpuCanvas& g = *s->gpu_canvas;
  EXPECT_EQ(g.texture_count(), 2u);
  const uint64_t key = s->engine.slots[1].document->id;
  const uint64_t writes = g.tile_writes();
  EXPECT_FALSE(g.write_texture_rect(key, 0, 0, 2, 2, std::vector<uint8_t>(17)));  // one byte too many
  EXPECT_FALSE(g.write_texture_rect(key, 15, 0, 2, 1, std::vector<uint8_t>(8)));  // one texel past the edge
  EXPECT_TRUE(g.write_texture_rect(key, 3, 3, 0, 2, {}));
  EXPECT_EQ(g.tile_writes(), writes);
  EXPECT_TRUE(g.write_texture_rect(key, 0, 0, 2, 2, std::vector<uint8_t>(16)));
  EXPECT_FALSE(g.write_texture_rect(999999, 0, 0, 1, 1, std::vector<uint8_t>(4)));

  (void)engine::close_document(s->engine, 0);
  sync_document_views(*s);
  EXPECT_EQ(g.texture_count(), 1u);
  EXPECT_TRUE(g.has_document_texture(key, 16, 8));
  g.release_gpu_canvas();
  EXPECT_EQ(g.texture_count(), 0u);
  EXPECT_EQ(g.failure(), "GPU canvas released");
  const doc::Document& d = *s->engine.slots[0].document;
  const RefreshReport r = g.refresh_document_texture(d.id, d, std::nullopt);
  EXPECT_EQ(r.mode, "full");
  EXPECT_EQ(r.message, "GPU canvas released");
}

// ---------------------------------------------------------------- colour management

// The table's alpha at a colour, trilinear between its cells as both canvases sample it.
float table_alpha(const edit::DisplayLutBytes& lut, std::array<float, 3> c) {
  const uint32_t n = lut.size;
  size_t i0[3];
  float f[3];
  for (int k = 0; k < 3; ++k) {
    const float x = std::clamp(c[k], 0.0f, 1.0f) * float(n - 1);
    const float lo = std::min(std::floor(x), float(n - 2));
    i0[k] = size_t(lo);
    f[k] = x - lo;
  }
  float a = 0;
  for (int corner = 0; corner < 8; ++corner) {
    const size_t r = i0[0] + (corner & 1), g = i0[1] + (corner >> 1 & 1), b = i0[2] + (corner >> 2 & 1);
    const float w = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
    a += w * float(lut.rgba[((b * n + g) * n + r) * 4 + 3]) / 255.0f;
  }
  return a;
}

// The largest difference, in 8-bit steps, between the screen's page and the composite shown through
// the document's colour management over the checkerboard (or white), taken in floats and rounded
// once, at zoom 1. `premultiplied_bytes`: the canvas looks the colour up from premultiplied 8-bit
// texels divided by their alpha (the GPU canvas's 8-bit tiles), not from the composite's floats.
// Colours whose gamut mark lies within 1/32 of the threshold are left out: there the filtering
// precision may decide either way.
double max_managed_error(const std::vector<uint8_t>& screen, const AppState& s, bool premultiplied_bytes = false) {
  const doc::Document& d = *s.engine.slots[0].document;
  const compose::RgbaBuffer img = compose::composite_document(d);
  const auto lut = edit::build_display_lut(s.engine, d, 33, false);
  EXPECT_TRUE(lut);
  const CanvasDisplaySettings settings = canvas_display_settings(s.engine.preferences);
  const bool warning = edit::proof_setup_for_document(s.engine, d.id).gamut_warning;
  const uint8_t mode = lut && *lut ? (warning ? 2 : 1) : 0;
  const std::span<const uint8_t> table = mode ? std::span<const uint8_t>((*lut)->rgba) : std::span<const uint8_t>();
  const CanvasPreview32 preview = canvas_preview32(s, d).value_or(CanvasPreview32{});
  const int left = kW / 2 - int(kDocW) / 2, top = kH / 2 - int(kDocH) / 2;
  double worst = 0;
  for (int y = 0; y < int(kDocH); ++y)
    for (int x = 0; x < int(kDocW); ++x) {
      const float* p = img.pixels.data() + (size_t(y) * kDocW + size_t(x)) * 4;
      const double a = std::clamp(p[3], 0.0f, 1.0f);
      std::array<float, 3> rgb{p[0], p[1], p[2]};
      if (premultiplied_bytes && a > 0) {
        const float alpha8 = std::round(float(a) * 255.0f);
        for (float& v : rgb) v = std::round(std::clamp(v, 0.0f, 1.0f) * float(a) * 255.0f) / alpha8;
      }
      if (mode == 2) {
        std::array<float, 3> exposed = canvas_display_color(rgb, preview, {}, 0, 0, settings);
        if (std::fabs(table_alpha(**lut, exposed) - 0.5f) < 1.0f / 32) continue;
      }
      const std::array<float, 3> shown =
          canvas_display_color(rgb, preview, table, mode ? (*lut)->size : 0, mode, settings);
      std::array<float, 3> checker{1, 1, 1};
      if (settings.checker_size > 0) {
        const int cell = int(std::floor(x / settings.checker_size)) + int(std::floor(y / settings.checker_size));
        checker = cell % 2 ? settings.checker_dark : settings.checker_light;
      }
      for (int c = 0; c < 3; ++c) {
        const double want = 255.0 * (std::clamp(shown[c], 0.0f, 1.0f) * a + checker[c] * (1 - a));
        const int got = screen[(size_t(top + y) * kW + size_t(left + x)) * 4 + size_t(c)];
        worst = std::max(worst, std::fabs(got - std::round(want)));
      }
    }
  return worst;
}

TEST(GpuCanvasColor, BothCanvasesShowTheManagedComposite) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  const struct {
    const char* name;
    raster::SampleType depth;
    std::function<void(AppState&)> set;
  } cases[] = {
      {"wide monitor", raster::SampleType::U8, [](AppState& s) { s.engine.color_settings.monitor_profile = "p3"; }},
      {"gamut warning in red over the checkerboard", raster::SampleType::U8,
       [](AppState& s) {
         edit::proof_setup_entry(s.engine, s.engine.slots[0].document->id).gamut_warning = true;
         s.engine.preferences.transparency_and_gamut.gamut_warning_color = "#ff0000";
         s.engine.preferences.transparency_and_gamut.gamut_warning_opacity = 75;
         s.engine.preferences.transparency_and_gamut.grid_size = prefs::GridSize::Small;
       }},
      {"proof colours", raster::SampleType::U8,
       [](AppState& s) { edit::proof_setup_entry(s.engine, s.engine.slots[0].document->id).proof_colors = true; }},
      {"32-bit exposure and gamma", raster::SampleType::F32,
       [](AppState& s) {
         s.engine.thirty_two_bit_previews[s.engine.slots[0].document->id] = {1.5f, 2.2f,
                                                                             prefs::ThirtyTwoBitMethod::ExposureGamma};
       }},
  };
  for (const auto& c : cases) {
    auto plain = editor(c.depth);
    const std::vector<uint8_t> unmanaged = screen.frame(*plain, store);
    auto cpu = editor(c.depth);
    c.set(*cpu);
    const std::vector<uint8_t> cpu_shown = screen.frame(*cpu, store);
    EXPECT_GT(max_managed_error(unmanaged, *cpu), 8) << c.name << ": the management shows";
    EXPECT_LE(max_managed_error(cpu_shown, *cpu), 1) << c.name << " on the CPU canvas";
    auto gpu = editor(c.depth);
    c.set(*gpu);
    ASSERT_TRUE(install_gpu_canvas(*gpu));
    const std::vector<uint8_t> gpu_shown = screen.frame(*gpu, store);
    EXPECT_TRUE(gpu->canvas.cpu_textures.empty()) << c.name;
    EXPECT_LE(max_managed_error(gpu_shown, *gpu, c.depth == raster::SampleType::U8), 1) << c.name << " on the GPU canvas";
  }
}

TEST(GpuCanvasColor, TheGamutWarningPaintsOnlyMarkedColours) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  auto s = editor();
  // One opaque pure blue pixel (outside coated CMYK) and one mid grey (inside).
  {
    engine::DocumentSlot& slot = s->engine.slots[0];
    doc::Document d = *slot.document;
    auto& surface = std::get<raster::Surface>(d.layers[0].content);
    raster::write_pixel(surface, 10, 10, std::array<float, 4>{0, 0, 1, 1});
    raster::write_pixel(surface, 20, 10, std::array<float, 4>{0.5f, 0.5f, 0.5f, 1});
    slot.document = std::make_shared<const doc::Document>(std::move(d));
    ++slot.revision;
  }
  edit::proof_setup_entry(s->engine, s->engine.slots[0].document->id).gamut_warning = true;
  s->engine.preferences.transparency_and_gamut.gamut_warning_color = "#00ff00";
  ASSERT_TRUE(install_gpu_canvas(*s));
  const std::vector<uint8_t> shown = screen.frame(*s, store);
  const int left = kW / 2 - int(kDocW) / 2, top = kH / 2 - int(kDocH) / 2;
  const auto at = [&](int x, int y) {
    const uint8_t* p = shown.data() + (size_t(top + y) * kW + size_t(left + x)) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(10, 10), (std::array<int, 3>{0, 255, 0}));
  const auto grey = at(20, 10);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(grey[k], 128, 1);
}

TEST(GpuCanvasColor, TheTableIsRebuiltOnlyWhenTheFingerprintChangesAndAFailureShowsOnce) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  auto s = editor();
  engine::add_document(s->engine, doc::new_document("b", 16, 8, raster::ColorMode::Rgb, raster::SampleType::U8));
  sync_document_views(*s);
  ASSERT_TRUE(install_gpu_canvas(*s));
  GpuCanvas& g = *s->gpu_canvas;
  const doc::Document& a = *s->engine.slots[0].document;
  const doc::Document& b = *s->engine.slots[1].document;
  // Nothing to convert: no table, mode 0.
  EXPECT_EQ(refresh_display_lut(*s, a, a.id), 0);
  EXPECT_EQ(g.display_lut_uploads(), 0u);

  prefs::ProofSetup& proof = edit::proof_setup_entry(s->engine, a.id);
  proof.proof_colors = true;
  EXPECT_EQ(refresh_display_lut(*s, a, a.id), 1);
  EXPECT_EQ(refresh_display_lut(*s, a, a.id), 1);
  EXPECT_EQ(g.display_lut_uploads(), 1u) << "an unchanged frame builds nothing";
  proof.gamut_warning = true;
  EXPECT_EQ(refresh_display_lut(*s, a, a.id), 2);
  EXPECT_EQ(g.display_lut_uploads(), 2u);
  // The other document keeps its own state.
  EXPECT_EQ(refresh_display_lut(*s, b, b.id), 0);
  EXPECT_TRUE(g.has_display_lut(a.id));
  EXPECT_FALSE(g.has_display_lut(b.id));

  proof.kind = prefs::ProofKind::WorkingPlate;
  proof.profile = cms::builtin_profile("srgb");
  EXPECT_EQ(refresh_display_lut(*s, a, a.id), 0);
  EXPECT_EQ(s->ui.status_message, "Color management: plate previews need a CMYK proof profile");
  EXPECT_FALSE(g.has_display_lut(a.id));
  s->ui.status_message.clear();
  EXPECT_EQ(refresh_display_lut(*s, a, a.id), 0);
  (void)screen.frame(*s, store);
  EXPECT_EQ(s->ui.status_message, "") << "a failed build is not retried every frame";
  proof.kind = prefs::ProofKind::Profile;
  proof.profile = prefs::default_proof_setup().profile;
  EXPECT_EQ(refresh_display_lut(*s, a, a.id), 2);

  // Closing a document drops its table and memo (the document itself goes with its slot).
  const uint64_t closed = a.id;
  (void)engine::close_document(s->engine, 0);
  sync_document_views(*s);
  EXPECT_FALSE(g.has_display_lut(closed));
  EXPECT_FALSE(g.display_lut_memo(closed));
}

TEST(GpuCanvasColor, TheCpuCanvasRemembersItsTableAndAFailure) {
  auto s = editor();
  MemoryTextureStore store;
  prefs::ProofSetup& proof = edit::proof_setup_entry(s->engine, s->engine.slots[0].document->id);
  proof.proof_colors = true;
  proof.kind = prefs::ProofKind::WorkingPlate;
  proof.profile = cms::builtin_profile("srgb");
  const auto first = cpu_canvas_texture(*s, store, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(s->ui.status_message, "Color management: plate previews need a CMYK proof profile");
  const std::vector<uint8_t> unmanaged = first->texture->pixels;
  s->ui.status_message.clear();
  (void)cpu_canvas_texture(*s, store, 0);
  EXPECT_EQ(s->ui.status_message, "");
  EXPECT_EQ(store.creates + store.updates, 1u) << "an unchanged frame composites nothing";
  // A proof that builds: the texture is made again through it.
  proof.kind = prefs::ProofKind::Profile;
  proof.profile = prefs::default_proof_setup().profile;
  const auto proofed = cpu_canvas_texture(*s, store, 0);
  EXPECT_EQ(store.creates + store.updates, 2u);
  EXPECT_NE(proofed->texture->pixels, unmanaged);
}

TEST(GpuCanvasScreen, TheShadowFallsBelowThePageOnLightThemesOnly) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  const int left = kW / 2 - int(kDocW) / 2, top = kH / 2 - int(kDocH) / 2;
  const auto frame = [&](prefs::Theme theme, prefs::CanvasBorder border) {
    auto s = editor();
    s->engine.preferences.interface.canvas_border = border;
    s->engine.preferences.interface.theme = theme;
    EXPECT_TRUE(install_gpu_canvas(*s));
    // A light screen beneath, so that the shadow shows.
    std::vector<uint8_t> f = screen.frame(*s, store, 1.0f);
    EXPECT_LE(max_error(f, *s, 1.0f), 1) << "the page itself is untouched";
    return f;
  };
  const int below = top + int(kDocH) + 3, x = left + int(kDocW) / 2;
  const auto red = [&](const std::vector<uint8_t>& f, int px, int py) { return int(f[(size_t(py) * kW + size_t(px)) * 4]); };
  const auto light = frame(prefs::Theme::StudioLight, prefs::CanvasBorder::None);
  const auto shadowed = frame(prefs::Theme::StudioLight, prefs::CanvasBorder::DropShadow);
  EXPECT_LT(red(shadowed, x, below) + 10, red(light, x, below)) << "darker under the page";
  EXPECT_EQ(red(shadowed, 1, 1), red(light, 1, 1)) << "far from the page nothing falls";
  const auto dark = frame(prefs::Theme::Pro, prefs::CanvasBorder::None);
  EXPECT_EQ(frame(prefs::Theme::Pro, prefs::CanvasBorder::DropShadow), dark) << "no shadow on a dark theme";
}

// The shadow's coverage at a pixel centre, as its fragment program works it out (the page's box in
// device pixels blurred by the two Gaussians), in floats.
float shadow_alpha(float px, float py, std::array<float, 4> page) {
  const auto erf = [](float x) {
    const float a = std::fabs(x);
    const float t = 1.0f + 0.278393f * a + 0.230389f * a * a + 0.078108f * a * a * a * a;
    const float t2 = t * t;
    return std::copysign(1.0f - 1.0f / (t2 * t2), x);
  };
  const auto box = [&](float qx, float qy, float sigma) {
    const float k = 0.70710678f / sigma;
    return (erf((qx - page[0]) * k) - erf((qx - page[2]) * k)) * 0.5f *
           ((erf((qy - page[1]) * k) - erf((qy - page[3]) * k)) * 0.5f);
  };
  const float ambient = box(px, py - 7.0f, 16.0f) * 0.40f;
  const float contact = box(px, py - 0.75f, 1.25f) * 0.30f;
  return 1.0f - (1.0f - ambient) * (1.0f - contact);
}

// The shadow is the page's blurred box everywhere round the page, once: every pixel within its reach
// outside the page is darkened by that coverage over the canvas colour, within a step (no seam, gap or
// pixel drawn twice where the pieces it is drawn as meet), the page is untouched, and nothing falls
// beyond its reach; at 100 % and at half size, on a page with transparency.
TEST(GpuCanvasScreen, TheShadowIsTheBlurredPageAllRoundAndOnce) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  for (const float zoom : {1.0f, 0.5f}) {
    const auto frame = [&](prefs::CanvasBorder border) {
      auto s = editor();
      s->views[0].zoom = zoom;
      s->engine.preferences.interface.canvas_border = border;
      s->engine.preferences.interface.theme = prefs::Theme::StudioLight;
      EXPECT_TRUE(install_gpu_canvas(*s));
      std::vector<uint8_t> f = screen.frame(*s, store, 1.0f);
      EXPECT_LE(max_error(f, *s, zoom), 1) << "the page itself is untouched at zoom " << zoom;
      return f;
    };
    const std::vector<uint8_t> bare = frame(prefs::CanvasBorder::None);
    const std::vector<uint8_t> shadowed = frame(prefs::CanvasBorder::DropShadow);
    const int w = static_cast<int>(static_cast<float>(kDocW) * zoom), h = static_cast<int>(static_cast<float>(kDocH) * zoom);
    const int left = kW / 2 - w / 2, top = kH / 2 - h / 2;
    const std::array<float, 4> page{float(left), float(top), float(left + w), float(top + h)};
    int worst = 0, darkened = 0, beyond = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (x >= left && x < left + w && y >= top && y < top + h) continue;
        const size_t at = (size_t(y) * kW + size_t(x)) * 4;
        const bool near = x >= left - 64 && x < left + w + 64 && y >= top - 64 && y < top + h + 64;
        if (!near) {
          beyond += shadowed[at] != bare[at];
          continue;
        }
        const float a = shadow_alpha(float(x) + 0.5f, float(y) + 0.5f, page);
        const int want = static_cast<int>(std::lround(float(bare[at]) * (1.0f - a)));
        worst = std::max(worst, std::abs(int(shadowed[at]) - want));
        darkened += shadowed[at] < bare[at];
      }
    EXPECT_LE(worst, 1) << "zoom " << zoom;
    EXPECT_GT(darkened, 2 * (w + h)) << "zoom " << zoom;
    EXPECT_EQ(beyond, 0) << "zoom " << zoom;
  }
}

// An adjustment edit of a document of more than 5,000,000 pixels shows through a proxy at half size
// on the GPU, composited once per picture: a new layer or a new revision with the same parameters is a
// new picture; without the edit the document's own tiles show.
TEST(GpuCanvasScreen, ALargeDocumentPreviewsAnAdjustmentEditThroughItsProxy) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  GlTextureStore store;
  auto s = new_app_state(engine::new_engine(), PlatformServices{});
  s->engine.preferences.interface.canvas_border = prefs::CanvasBorder::None;
  constexpr uint32_t kBigW = 2500, kBigH = 2100;  // 5,250,000 pixels: proxy factor 2
  doc::Document d = doc::new_document("big", kBigW, kBigH, raster::ColorMode::Rgb, raster::SampleType::U8);
  auto grey = [](float v) { return vector::Fill{vector::Fill::Solid{{raster::ColorMode::Rgb, {v, v, v, 0}, 1}}}; };
  d.layers.push_back(doc::new_layer("fill", grey(0.8f)));
  d.layers.push_back(doc::new_layer("t1", doc::Adjustment{doc::Threshold{}}));
  d.layers.push_back(doc::new_layer("t2", doc::Adjustment{doc::Threshold{}}));
  const doc::LayerId t1 = d.layers[1].id, t2 = d.layers[2].id;
  const uint64_t id = d.id;
  engine::add_document(s->engine, std::move(d));
  sync_document_views(*s);
  s->views[0] = CanvasView{0.04f, {kBigW / 2.0f, kBigH / 2.0f}, {kBigW, kBigH}, false};
  ASSERT_TRUE(install_gpu_canvas(*s));
  GpuCanvas& g = *s->gpu_canvas;
  const uint64_t preview_key = adjustment_preview_texture_key(id);
  auto centre = [&](const std::vector<uint8_t>& px) { return px[(size_t(kH / 2) * kW + kW / 2) * 4]; };

  s->pending_adjustment_edit = PendingAdjustmentEdit{t1, {{"level", 250}}};
  EXPECT_EQ(centre(screen.frame(*s, store)), 0);  // 204 is below 250
  EXPECT_EQ(s->canvas.perf.last_refresh, "proxy");
  EXPECT_EQ(s->canvas.perf.last_refresh_px, 1250u * 1050u);
  EXPECT_TRUE(g.has_document_texture(preview_key, 1250, 1050));
  EXPECT_FALSE(g.has_document_texture(id, kBigW, kBigH));  // the document itself was not composited
  const uint64_t writes = g.tile_writes();
  (void)screen.frame(*s, store);
  EXPECT_EQ(g.tile_writes(), writes);  // an unchanged edit uploads nothing

  // The same parameters on the second layer: the first is back at 128 (white), the second keeps white.
  s->pending_adjustment_edit = PendingAdjustmentEdit{t2, {{"level", 250}}};
  EXPECT_EQ(centre(screen.frame(*s, store)), 255);
  EXPECT_GT(g.tile_writes(), writes);

  // A new revision with the same edit: the darker fill goes black at the first threshold.
  engine::DocumentSlot& slot = s->engine.slots[0];
  doc::Document darker = *slot.document;
  darker.layers[0].content = grey(0.3f);
  slot.document = std::make_shared<const doc::Document>(std::move(darker));
  ++slot.revision;
  slot.dirty_region.reset();
  EXPECT_EQ(centre(screen.frame(*s, store)), 0);
  EXPECT_EQ(s->canvas.perf.last_refresh, "proxy");

  // A document whose look a proxy would not keep (an enabled vector mask) shows the edit at full size.
  doc::Document masked = *slot.document;
  masked.layers[2].vector_mask = vector::VectorMask{};
  slot.document = std::make_shared<const doc::Document>(std::move(masked));
  ++slot.revision;
  EXPECT_EQ(centre(screen.frame(*s, store)), 0);
  EXPECT_NE(s->canvas.perf.last_refresh, "proxy");
  EXPECT_TRUE(g.has_document_texture(id, kBigW, kBigH));

  // The edit dropped: the document's own tiles.
  s->pending_adjustment_edit.reset();
  EXPECT_EQ(centre(screen.frame(*s, store)), 0);
  EXPECT_NE(s->canvas.perf.last_refresh, "proxy");
}

TEST(ProofViews, TheMenuMarksFollowTheActiveDocument) {
  auto s = editor();
  EXPECT_EQ(menu_check_state(menu_state_of(*s), "view.proofColors"), CheckState::Off);
  prefs::ProofSetup& proof = edit::proof_setup_entry(s->engine, s->engine.slots[0].document->id);
  proof.gamut_warning = true;
  EXPECT_EQ(menu_check_state(menu_state_of(*s), "view.proofColors"), CheckState::Off);
  EXPECT_EQ(menu_check_state(menu_state_of(*s), "view.gamutWarning"), CheckState::On);
  proof.proof_colors = true;
  EXPECT_EQ(menu_check_state(menu_state_of(*s), "view.proofColors"), CheckState::On);
}

TEST(GpuCanvasColor, TablesOfTheWrongSizeAreIgnored) {
  Screen screen;
  ASSERT_TRUE(screen.ok);
  auto s = editor();
  ASSERT_TRUE(install_gpu_canvas(*s));
  GpuCanvas& g = *s->gpu_canvas;
  g.set_display_lut_memo(7, {1, 1});
  g.set_display_lut(7, 33, std::vector<uint8_t>(143748));
  EXPECT_TRUE(g.has_display_lut(7));
  EXPECT_FALSE(g.display_lut_memo(7));
  EXPECT_EQ(g.display_lut_uploads(), 1u);
  g.set_display_lut(7, 33, std::vector<uint8_t>(143747));
  g.set_display_lut(7, 1, std::vector<uint8_t>(4));
  EXPECT_EQ(g.display_lut_uploads(), 1u);
  EXPECT_TRUE(g.has_display_lut(7)) << "the old table stays";
  g.set_display_lut(7, 33, std::nullopt);
  EXPECT_FALSE(g.has_display_lut(7));
}

}  // namespace
}  // namespace qv::ui::gpu_canvas_test
