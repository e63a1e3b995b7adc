// "file.automate.rizovuzeda": two or more overlapping photos aligned, warped and blended into one new
// document with one masked layer per photo, as a background job; and its pipeline.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "commands/photo/merge_sources.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "engine/jobs.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::commands {

enum class RizovuzedaLayout : uint8_t { Auto = 0, Perspective, Cylindrical, Spherical, Collage, Reposition };

struct RizovuzedaRequest {
  MergeSources sources;
  std::string name;
  std::chrono::steady_clock::time_point started;
  RizovuzedaLayout layout = RizovuzedaLayout::Auto;
  bool blend = true, vignette_removal = false, geometric_correction = false, content_aware_fill = false;
  std::optional<double> focal_length;  // 35 mm equivalent
};

// The finished document and the run's summary.
using RizovuzedaResult = std::pair<doc::Document, nlohmann::json>;

// The focal length the merge uses: the request's, else the upper median of the sources' 35 mm
// equivalents among those that have one, else none.
std::optional<double> rizovuzeda_focal(const RizovuzedaRequest& request);

// Align, check the size, warp, blend and (optionally) fill. Failed "Rizovuzeda couldn't find enough
// matching detail between the images", the panorama size message, or Cancelled.
base::expected<RizovuzedaResult, engine::CommandError> run_rizovuzeda_pipeline(const RizovuzedaRequest& request,
                                                                               engine::JobProgress& progress);
// The job body: the pipeline's result boxed for the apply step, or its error.
engine::JobMessage run_rizovuzeda_job(const RizovuzedaRequest& request, engine::JobProgress& progress);

engine::CommandResult run_rizovuzeda(engine::Engine& engine, const nlohmann::json& params);

}  // namespace qv::commands
