// The GPU canvas in the application: putting it in when the window has a GPU context, refreshing the
// shown document through it every frame, and the one-way switch to the CPU canvas when the device
// fails (a real fault or the control port's simulated one), with its log line, notice and status.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "gpu/health/health.hpp"
#include "ui/gpu_canvas.hpp"

namespace qv::ui {

struct AppState;

// Makes the GPU canvas on the current context (the preferred tile from the preferences, the
// environment's `QUORVANE_GPU_TILE` and `QUORVANE_CANVAS_F16`) and puts it into the state; the
// canvas then draws on the GPU. False (the CPU canvas stays) when the context cannot host it.
bool install_gpu_canvas(AppState& state);

// Once per frame: a fault on the GPU canvas's health record switches to the CPU canvas.
void poll_gpu_status(AppState& state);
// The switch: drops the GPU canvas for the rest of the run, logs, records the fault in the status and
// tells the user their documents are unchanged.
void fall_back_to_cpu(AppState& state, const gpu::GpuFault& fault);

// Brings the GPU texture of document `index` up to date; true when the GPU canvas draws it this
// frame (false: the CPU canvas does).
bool refresh_gpu_canvas(AppState& state, size_t index);

// "ui.gpu.simulateLoss": records a loss (or an error) on the GPU canvas's health record as the driver
// would and lets the switch happen now. {"gpuInfo": …, "wasActive": whether a GPU canvas was there}.
nlohmann::json simulate_gpu_loss(AppState& state, bool error);

}  // namespace qv::ui
