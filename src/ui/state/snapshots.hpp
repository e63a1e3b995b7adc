// Two records reported as JSON by commands and the control server: the free-transform session in
// progress and the facts about this run's GPU.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qv::ui {

struct TransformSession {
  uint64_t session = 0;
  uint64_t layer = 0;
  std::array<double, 4> rect{};                 // x0, y0, x1, y1 as the session began
  std::array<std::array<double, 2>, 4> quad{};  // current corners
  std::array<double, 2> pivot{};
  std::string interpolation = "bicubic";
  std::optional<nlohmann::json> warp;  // the warp being edited, in its JSON form
  bool selection = false;              // the selection outline, not pixels
  std::optional<nlohmann::json> target;  // channel or mask target; absent for the layer's pixels
  bool copy = false;
  // The job applying the session: it stays on the canvas until the job's answer, and ends only on success.
  std::optional<uint64_t> applying_job;
};

// A new session over the rectangle: its corners clockwise from the top-left, the pivot at its centre.
TransformSession new_transform_session(uint64_t session, uint64_t layer, std::array<double, 4> rect);
// Null without a session; coordinates that are not finite are null.
nlohmann::json transform_session_json(const std::optional<TransformSession>& session);

struct GpuStatus {
  std::string adapter, backend, device_type, driver, preference, selected;
  std::optional<std::string> fallback;
  std::string canvas = "cpu";  // "gpu" while the GPU draws the canvas
  std::optional<std::string> lost;
  // Who composites the documents the canvas shows, "gpu" or "cpu", and why.
  std::string compositor = "cpu";
  std::string compositor_reason = "the canvas draws on the CPU";
};
nlohmann::json gpu_status_json(const GpuStatus& status);
// The GPU status as the lines the Preferences window's Performance page shows, in the interface
// language; a missing adapter name or driver reads "unknown".
std::vector<std::string> gpu_backend_readout(const GpuStatus& status);

}  // namespace qv::ui
