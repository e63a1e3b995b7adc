/*
 * Writes a canvas refresh's figures into the timing record and turns that record into JSON for the
 * status snapshot.
 */
#include "ui/state/canvas_state.hpp"

#include <nlohmann/json.hpp>

namespace qv::ui {

void set_refresh_status(PerfTiming& perf, std::string_view label, uint64_t pixels, double first_ms, double second_ms) {
  perf.last_refresh = std::string(label);
  perf.last_refresh_px = pixels;
  perf.composite_ms = first_ms;
  perf.upload_ms = second_ms;
  // Each branch leaves the other's field alone: after "rect" the fall-back reason stays readable,
  // and a "gpu" label does not raise the upload count.
  if (label.starts_with("gpu"))
    perf.gpu_fallback.reset();
  else
    perf.gpu_uploads = 0;
}

nlohmann::json perf_timing_json(const PerfTiming& perf) {
  // Starting from an object makes an empty map come out as {} instead of null.
  nlohmann::json spans = nlohmann::json::object();
  for (const auto& [name, ms] : perf.spans) spans[name] = ms;
  return {{"spans", std::move(spans)},
          {"compositeMs", perf.composite_ms},
          {"uploadMs", perf.upload_ms},
          {"lastRefresh", perf.last_refresh},
          {"lastRefreshPx", perf.last_refresh_px},
          {"behindPx", perf.behind_px},
          {"gpu", perf.gpu},
          {"gpuUploads", perf.gpu_uploads},
          {"gpuFallback", perf.gpu_fallback ? nlohmann::json(*perf.gpu_fallback) : nlohmann::json()},
          {"gpuBudgetMb", perf.gpu_budget_mb}};
}

}  // namespace qv::ui
