// The GPU canvas in the application: putting it in when the window has a GPU context, refreshing the
// shown document through it every frame, and the switch to the CPU canvas when the device fails (a
// real fault or the control port's simulated one), with its log line, notice and status; one-way but
// for graphics memory running out, after which closing documents brings the GPU canvas back.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "doc/document.hpp"
#include "gpu/health/health.hpp"
#include "prefs/preferences.hpp"
#include "ui/canvas/render/gpu_canvas.hpp"

namespace qv::ui {

struct AppState;

// Makes the GPU canvas on the current context (the preferred tile from the preferences, the
// environment's `QUORVANE_GPU_TILE` and `QUORVANE_CANVAS_F16`) and puts it into the state; the
// canvas then draws on the GPU. False (the CPU canvas stays) when the context cannot host it.
// `software_renderer`: the window's context renders in software, so the documents are composited on
// the CPU unless the environment or the preferences say otherwise (see choose_canvas_compositor);
// the status and the log say which compositor it is and why.
bool install_gpu_canvas(AppState& state, bool software_renderer = false);

// Once per frame: a fault on the GPU canvas's health record switches to the CPU canvas.
void poll_gpu_status(AppState& state);
// The switch: drops the GPU canvas, logs, records the fault in the status and tells the user their
// documents are unchanged. For the rest of the run, unless the fault was graphics memory running out or
// GPU work not finishing in time: then `retry_gpu_canvas` puts it in again once documents have been closed.
void fall_back_to_cpu(AppState& state, const gpu::GpuFault& fault);
// Once per frame, with the window's context current: after graphics memory ran out or GPU work timed out,
// the GPU canvas is put in again (once; a second fault falls back again) when the open documents' pixels are
// half those open at the fault or fewer. True when it was.
bool retry_gpu_canvas(AppState& state);
// The width x height of every open document, summed.
uint64_t open_document_pixels(const AppState& state);

// Brings the GPU texture of document `index` up to date; true when the GPU canvas draws it this
// frame (false: the CPU canvas does). `visible`: the document rectangle the canvas shows (none: all),
// which bounds the refresh of the adjustment dialog's full-resolution preview.
bool refresh_gpu_canvas(AppState& state, size_t index, std::optional<geom::Rect> visible = std::nullopt,
                        std::optional<float> scale = std::nullopt);

// Once per frame per drawn document: rebuilds and installs the document's display table only when its
// display fingerprint changed since the last build (a failed build is remembered too, so its notice
// "Color management: {error}" shows once); the answer is the display mode the canvas draws with (0
// without a GPU canvas, no table or after a failure; 1 the table; 2 the table with the gamut warning).
uint8_t refresh_display_lut(AppState& state, const doc::Document& document, uint64_t document_key);

// The checkerboard and gamut-warning appearance the preferences ask for.
CanvasDisplaySettings canvas_display_settings(const prefs::Preferences& prefs);
// Hands those settings to the GPU canvas when it has none yet or they differ from what it was last
// given (its start, then the frame's preference step); true when handed. Nothing without a GPU canvas.
bool push_canvas_display_settings(AppState& state);

// The 32-bit preview the canvases apply for a document; none when it changes nothing.
std::optional<CanvasPreview32> canvas_preview32(const AppState& state, const doc::Document& document);

// "ui.gpu.simulateLoss": records a fault of `kind` (a loss, an error, running out of memory) on the GPU
// canvas's health record as the driver would and lets the switch happen now. {"gpuInfo": …, "wasActive":
// whether a GPU canvas was there}.
nlohmann::json simulate_gpu_loss(AppState& state, gpu::GpuFault::Kind kind);

}  // namespace qv::ui
