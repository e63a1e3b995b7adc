#include "ui/canvas/render/gpu_status.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "compose/tiles.hpp"
#include "edit/color/proof_setup.hpp"
#include "i18n/i18n.hpp"
#include "prefs/pref_rules.hpp"
#include "ui/state/app_state.hpp"
#include "ui/canvas/view/display.hpp"
#include "ui/canvas/view/frame.hpp"
#include "ui/canvas/render/dialog_previews.hpp"
#include "ui/state/snapshots.hpp"

namespace qv::ui {

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::optional<std::string>(v) : std::nullopt;
}

std::string trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

}  // namespace

namespace {

// The status follows the canvas's compositor choice; a change (a new preference) is logged once.
void note_compositor(AppState& state, const GpuCanvas& canvas, bool log) {
  const CompositorChoice choice = canvas.compositor();
  GpuStatus& status = state.gpu_status;
  const std::string_view name = canvas_compositor_name(choice.compositor);
  if (status.compositor == name && status.compositor_reason == choice.reason) return;
  status.compositor = std::string(name);
  status.compositor_reason = choice.reason;
  if (log) spdlog::info("canvas compositor: {} ({})", name, choice.reason);
}

// The previews a canvas drew for its documents: the canvas that takes over draws them again.
void forget_canvas_previews(AppState& state) {
  state.canvas.adjust_layer_preview.rendered = false;
  state.canvas.filter_preview = {};
  if (state.adjust_preview) state.adjust_preview->gpu_proxy_generation = 0;
}

}  // namespace

uint64_t open_document_pixels(const AppState& state) {
  uint64_t total = 0;
  for (const engine::DocumentSlot& slot : state.engine.slots)
    if (slot.document) total += uint64_t{slot.document->width} * slot.document->height;
  return total;
}

bool install_gpu_canvas(AppState& state, bool software_renderer) {
  gpu::GpuHealth health;
  (void)health.install();
  GpuCanvas::Options o;
  o.preferred_tile = state.engine.preferences.performance.cache_tile_size;
  o.tile_env = env_text("QUORVANE_GPU_TILE");
  o.f16_env = env_text("QUORVANE_CANVAS_F16");
  o.software_renderer = software_renderer;
  o.picture_cache = env_text("QUORVANE_CANVAS_CACHE") != "0";
  std::unique_ptr<GpuCanvas> canvas = GpuCanvas::create(std::move(health), o);
  if (!canvas) return false;
  canvas->set_use_gpu_preference(state.engine.preferences.performance.use_gpu);
  // The page catches up beneath its coarse picture in the pauses of the edits (the panels' quiet), on
  // the clock the window loop starts paced work by. No longest wait: the coarse picture shows every
  // key, so a part started while the keys go on would only take cores from the frames that show them.
  canvas->set_catch_up_pace(WorkPace{kPanelWorkPace.quiet_ms, 0}, [s = &state] { return s->work_clock(); });
  state.gpu_status.compositor.clear();
  note_compositor(state, *canvas, true);
  state.gpu_canvas = std::move(canvas);
  state.gpu_canvas_software = software_renderer;
  (void)push_canvas_display_settings(state);
  state.gpu_status.canvas = "gpu";
  state.gpu.canvas_kind = "gpu";
  return true;
}

void fall_back_to_cpu(AppState& state, const gpu::GpuFault& fault) {
  std::shared_ptr<GpuCanvas> canvas = std::move(state.gpu_canvas);
  state.gpu_canvas.reset();
  if (!canvas) return;
  const std::string text = gpu_event_text(fault);
  spdlog::error("{}; using the CPU renderer for the rest of the session", text);
  canvas->release_gpu_canvas();
  forget_canvas_previews(state);
  PerfTiming& perf = state.canvas.perf;
  perf.gpu = false;
  perf.gpu_fallback = text;
  state.gpu_status.canvas = "cpu";
  state.gpu_status.lost = text;
  state.gpu_status.compositor = "cpu";
  state.gpu_status.compositor_reason = text;
  state.gpu.canvas_kind = "cpu";
  using enum gpu::GpuFault::Kind;
  const i18n::Phrase title = i18n::phrase(
      fault.kind == OutOfMemory ? "The graphics card ran out of memory; using the CPU renderer."
      : fault.kind == Timeout   ? "The graphics card did not finish its work in time; using the CPU renderer."
      : fault.kind == Error     ? "GPU error; using the CPU renderer."
                                : "GPU device was lost; using the CPU renderer.");
  // The detail lines stay in English here and read translated where the card draws them; the driver's
  // own words are not the catalogue's and stay as they came.
  std::vector<std::string> lines;
  if (std::string m = trimmed(fault.message); !m.empty()) lines.push_back(std::move(m));
  // A device that ran short of memory, or that was still busy with more work than it finishes in time,
  // still works: it is tried again once documents are closed, which takes that work away. A device lost
  // or broken stays out until a restart.
  const bool overloaded = fault.kind == OutOfMemory || fault.kind == Timeout;
  if (overloaded) state.gpu_retry_pixels = open_document_pixels(state);
  lines.emplace_back(overloaded ? i18n::deferred("Your documents are unchanged. The GPU is tried again once you close documents.")
                                : i18n::deferred("Your documents are unchanged. Save your work; the GPU is used again after a restart."));
  add_notice(state.ui, title, std::move(lines), true);
  say_status(state.ui, title, true);
}

bool retry_gpu_canvas(AppState& state) {
  if (state.gpu_canvas || !state.gpu_retry_pixels) return false;
  // Half the pixels or fewer: the textures that did not fit have room now, with a margin, so the canvas
  // does not go back and forth at every document closed.
  if (open_document_pixels(state) > *state.gpu_retry_pixels / 2) return false;
  state.gpu_retry_pixels.reset();
  if (!install_gpu_canvas(state, state.gpu_canvas_software)) return false;
  spdlog::info("documents were closed after the GPU was overloaded; the canvas draws on the GPU again");
  // The CPU canvas's textures are graphics memory too; the GPU canvas draws every document from now on.
  state.canvas.cpu_textures.clear();
  forget_canvas_previews(state);
  state.canvas.perf.gpu_fallback.reset();
  state.gpu_status.lost.reset();
  say_status(state.ui, i18n::phrase("Documents were closed; the canvas draws on the GPU again."), false);
  return true;
}

void poll_gpu_status(AppState& state) {
  if (!state.gpu_canvas) return;
  if (auto f = state.gpu_canvas->health().fault()) fall_back_to_cpu(state, *f);
}

uint8_t refresh_display_lut(AppState& state, const doc::Document& document, uint64_t key) {
  if (!state.gpu_canvas) return 0;
  GpuCanvas& g = *state.gpu_canvas;
  const uint64_t fingerprint = edit::display_transform_fingerprint(state.engine, document);
  if (const auto memo = g.display_lut_memo(key); memo && memo->fingerprint == fingerprint) return memo->mode;
  constexpr uint32_t kEdge = 33;
  const prefs::ProofSetup proof = edit::proof_setup_for_document(state.engine, document.id);
  // The canvas applies the 32-bit preview itself, before the table.
  auto lut = edit::build_display_lut(state.engine, document, kEdge, false);
  uint8_t mode = 0;
  if (!lut) {
    say_status(state.ui, i18n::phrase("Color management: {error}", {{"error", i18n::name_phrase(lut.error().text())}}),
               true);
    g.set_display_lut(key, kEdge, std::nullopt);
  } else if (!*lut) {
    g.set_display_lut(key, kEdge, std::nullopt);
  } else {
    g.set_display_lut(key, (*lut)->size, std::span<const uint8_t>((*lut)->rgba));
    mode = proof.gamut_warning ? 2 : 1;
  }
  g.set_display_lut_memo(key, {fingerprint, mode});
  return mode;
}

CanvasDisplaySettings canvas_display_settings(const prefs::Preferences& prefs) {
  const prefs::TransparencyAndGamut& t = prefs.transparency_and_gamut;
  CanvasDisplaySettings s;
  const auto unit = [](const Rgb8& c) {
    return std::array<float, 3>{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
  };
  const auto cell = transparency_grid_cell(t.grid_size);
  s.checker_size = cell.value_or(0.0f);
  const auto [light, dark] = transparency_grid_colors(t);
  s.checker_light = unit(light);
  s.checker_dark = unit(dark);
  s.gamut_color = unit(prefs::parse_hex_color(t.gamut_warning_color).value_or(Rgb8{128, 128, 128}));
  s.gamut_opacity = static_cast<float>(std::clamp<uint32_t>(t.gamut_warning_opacity, 0, 100)) / 100.0f;
  return s;
}

bool push_canvas_display_settings(AppState& state) {
  if (!state.gpu_canvas) return false;
  return state.gpu_canvas->set_display_settings(canvas_display_settings(state.engine.preferences));
}

std::optional<CanvasPreview32> canvas_preview32(const AppState& state, const doc::Document& document) {
  const auto p = edit::thirty_two_bit_preview_for_document(state.engine, document);
  if (!p) return std::nullopt;
  return CanvasPreview32{std::exp2(p->exposure), 1.0f / p->gamma};
}

bool refresh_gpu_canvas(AppState& state, size_t index, std::optional<geom::Rect> visible,
                        std::optional<float> scale) {
  if (!state.gpu_canvas || index >= state.engine.slots.size()) return false;
  GpuCanvas& g = *state.gpu_canvas;
  const engine::DocumentSlot& slot = state.engine.slots[index];
  if (!slot.document) return false;
  const doc::Document& slot_doc = *slot.document;
  const DisplayedDocument shown = displayed_document(state, index);
  const doc::Document& document = *shown.document;
  const color::DisplayTransformRef transform = compose::document_display_transform(document);
  const uint64_t identity = transform ? transform->fingerprint : 0;
  const uint64_t combined = shown.key ^ identity;
  const uint64_t key = slot_doc.id;
  refresh_display_lut(state, slot_doc, key);
  g.set_preview32(key, canvas_preview32(state, slot_doc));
  g.set_use_gpu_preference(state.engine.preferences.performance.use_gpu);
  g.set_background_work(state.background_jobs);
  note_compositor(state, g, true);
  PerfTiming& perf = state.canvas.perf;
  // While parts of the page are behind, the frame their composite's end wakes takes each; without
  // a thread for it, the next frame composites the next part. A part waiting for a pause in the edits
  // is started by the window loop once due, without a frame.
  const auto note_behind = [&] {
    perf.behind_px = g.behind_pixels(key) + g.mips_behind_pixels(key);
    if (perf.behind_px == 0 || g.composing_behind(key)) return;
    if (const auto due = g.catch_up_due_ms(key)) note_work_due(state, WantAnswer{false, due});
    else state.canvas.repaint_within(0);
  };
  AdjustDialogPreview* dialog = adjust_dialog_preview(state, index);
  std::optional<geom::Rect> change;
  // What a document too large to hold whole is composited for: the part shown, at the view's scale.
  std::optional<CanvasViewRequest> request;
  if (scale)
    request = CanvasViewRequest{visible.value_or(geom::Rect{0, 0, static_cast<int32_t>(document.width),
                                                            static_cast<int32_t>(document.height)}),
                                *scale};
  if (const auto prev = g.shown_state(key); prev && g.has_document_texture(key, document.width, document.height)) {
    if (prev->first == slot.revision && prev->second == combined && !g.window_stale(key, request)) {
      // The picture is the one shown, but parts of it may still be behind: what the view shows of them
      // now, the rest as it is composited.
      if (request) {
        const RefreshReport r = g.keep_up(key, shown.document, *request);
        if (auto f = g.health().fault()) {
          perf.gpu_fallback = gpu_event_text(*f);
          return false;
        }
        if (!r.mode.empty()) set_refresh_status(perf, r.mode, r.pixels, r.first_ms, r.second_ms);
        note_behind();
      }
      // The texture is current, but the adjustment dialog's full-resolution preview may have come
      // into view where it was not refreshed yet: that part alone.
      if (visible)
        if (const auto part = adjust_preview_refresh_rect(state, key, shown.key, *visible)) {
          const RefreshReport r = g.refresh_document_texture(key, document, *part, shown.key != 0, request);
          if (r.mode == "lost") {
            perf.gpu_fallback = r.message;
            return false;
          }
          set_refresh_status(perf, r.mode, r.pixels, r.first_ms, r.second_ms);
        }
      return true;
    }
    change = display_change_rect({prev->first, prev->second, slot.revision, shown.key, identity, slot_edit_rect(slot),
                                  key, tree_effects_reach(document.layers)},
                                 state.canvas.move_preview ? &*state.canvas.move_preview : nullptr,
                                 state.canvas.tools.stroke && state.canvas.tools.live ? &*state.canvas.tools.live : nullptr,
                                 dialog);
    // Showing the adjustment dialog's full-resolution preview of this revision: only its visible part
    // is brought over now; the rest follows as it comes into view.
    if (visible && prev->first == slot.revision && dialog && dialog->produced() && dialog->revision == slot.revision &&
        dialog->display_key == shown.key && dialog->area) {
      const geom::Rect part = geom::rect_intersect(*dialog->area, *visible);
      change = part.empty() ? geom::Rect{} : part;
      dialog->refreshed = *change;
    }
  }
  const RefreshReport r = g.refresh_document_texture(key, document, change, shown.key != 0, request, shown.document);
  if (r.mode == "lost") {
    perf.gpu_fallback = r.message;
    return false;  // the poll switches to the CPU canvas; this frame draws it already
  }
  set_refresh_status(perf, r.mode, r.pixels, r.first_ms, r.second_ms);
  note_behind();
  perf.gpu = true;
  perf.gpu_uploads = r.gpu_uploads;
  if (r.message != perf.gpu_fallback) {
    if (r.message) spdlog::info("{}; using the CPU compositor", *r.message);
    perf.gpu_fallback = r.message;
  }
  g.set_shown_state(key, slot.revision, combined);
  return g.has_document_texture(key, document.width, document.height);
}

nlohmann::json simulate_gpu_loss(AppState& state, gpu::GpuFault::Kind kind) {
  using enum gpu::GpuFault::Kind;
  const std::string message = kind == Error         ? "simulated error (ui.gpu.simulateLoss)"
                              : kind == OutOfMemory ? "simulated shortage (ui.gpu.simulateLoss)"
                              : kind == Timeout     ? "simulated timeout (ui.gpu.simulateLoss)"
                                                    : "simulated (ui.gpu.simulateLoss)";
  const bool active = state.gpu_canvas != nullptr;
  if (active) state.gpu_canvas->health().record({kind, message});
  poll_gpu_status(state);
  return {{"gpuInfo", gpu_status_json(state.gpu_status)}, {"wasActive", active}};
}

}  // namespace qv::ui
